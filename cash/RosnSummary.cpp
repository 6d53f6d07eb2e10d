/*
 * Builds the SQL of a sales summary and adds up its result. The inner part is a union of selects
 * over receipts, contract rows, returns and cash payments, one row per document or finer; the
 * outer part groups them by the chosen details. Payment kinds come from the reason lists in the
 * options, so RosnPaymentReasons has to fill them before BuildRosnSummaryQuery runs. The reason
 * boxes have a fixed order, and RosnTickedReasons pairs them with the ticks by position.
 * RosnSummaryTotals reads the executed query by column name.
 */
#include "cash/RosnSummary.h"

#include "core/DataSet.h"
#include "settings/MyDBIniFile.h"

namespace {

// A row's quantity as a fraction: 3 with a denominator of 10 gives 0.3. A denominator of 0 or NULL
// counts as 1, which avoids a division by zero, and the cast keeps the division from dropping the
// fraction. The rows table must have the alias r wherever this is used.
const char* const kQ = "(cast(r.quantity as double precision) / coalesce(nullif(r.quantity_dnmr, 0), 1))";

// Joins IDs for an "in (…)" list. An empty vector gives an empty text, and "in ()" is not valid
// SQL, so callers test for emptiness first.
QString rosnSummaryIdList(const std::vector<int64_t>& Ids)
{
    QStringList s;
    for (int64_t id : Ids)
        s << QString::number(id);
    return s.join(QStringLiteral(", "));
}

// The payment kind 1..4 of a receipt's or a payment's reason.
QString paymentKind(const TRosnSummaryOptions& O)
{
    // Reasons {5, 7} for the first kind and {9} for the third give "case when … in (5, 7) then 1
    // when … in (9) then 3 end". A reason listed under two kinds gets the lower number, since the
    // first matching branch wins; a reason in no list gives NULL.
    QString e;
    for (int k = 0; k < 4; ++k)
        if (!O.PaymentReasons[size_t(k)].empty())
            e += QStringLiteral(" when a.id_doc_reasons in (%1) then %2").arg(rosnSummaryIdList(O.PaymentReasons[size_t(k)])).arg(k + 1);
    // A case without branches is a syntax error, so with no reasons at all a typed NULL takes its
    // place and the column still fits the union.
    return e.isEmpty() ? QStringLiteral("cast(null as smallint)") : QStringLiteral("cast(case") + e + QStringLiteral(" end as smallint)");
}

// The payment kind of a return's reason.
QString returnKind(const TRosnSummaryOptions& O)
{
    // Here each kind has a single reason, and 0 means that none is set. As with payments, the
    // lowest kind wins when two share a reason.
    QString e;
    for (int k = 0; k < 4; ++k)
        if (O.ReturnReasons[size_t(k)] != 0)
            e += QStringLiteral(" when a.id_doc_reasons = %1 then %2").arg(O.ReturnReasons[size_t(k)]).arg(k + 1);
    return e.isEmpty() ? QStringLiteral("cast(null as smallint)") : QStringLiteral("cast(case") + e + QStringLiteral(" end as smallint)");
}

// The conditions every inner select shares; UserColumn: the creating user's column.
QStringList commonWhere(const TRosnSummaryOptions& O, const QString& UserColumn, TRosnSummaryQuery& Q)
{
    // The select using these conditions must call the document table a and the reasons table o.
    // Since this test fails for NULL, a document without a reason drops out even where doc_reasons
    // is left-joined.
    QStringList w{QStringLiteral("o.is_cash_reason = 1")};
    // Each select of the union calls this again and registers the same parameter names with the
    // same values, so one set of parameters serves the whole statement.
    if (!O.MinDate.IsEmptyOrNull()) {
        w << QStringLiteral("a.date_doc >= :MIN_DT");
        Q.Params.insert(QStringLiteral("MIN_DT"), O.MinDate);
    }
    if (!O.MaxDate.IsEmptyOrNull()) {
        w << QStringLiteral("a.date_doc <= :MAX_DT");
        Q.Params.insert(QStringLiteral("MAX_DT"), O.MaxDate);
    }
    // The time bounds apply to each day separately: 08:00 to 12:00 over a week picks the mornings
    // of all its days, not one stretch from the first morning to the last noon.
    if (!O.MinTime.IsEmptyOrNull()) {
        w << QStringLiteral("a.time_doc >= :p_min_time_interval");
        Q.Params.insert(QStringLiteral("p_min_time_interval"), O.MinTime);
    }
    if (!O.MaxTime.IsEmptyOrNull()) {
        w << QStringLiteral("a.time_doc <= :p_max_time_interval");
        Q.Params.insert(QStringLiteral("p_max_time_interval"), O.MaxTime);
    }
    // A chosen ID takes precedence over typed text. The text is a part of the name, matched
    // without regard to case by "containing"; one made of blanks sets no condition.
    if (O.User != 0) {
        w << UserColumn + QStringLiteral(" = :id_user");
        Q.Params.insert(QStringLiteral("id_user"), Variant(O.User));
    } else if (!O.UserText.trimmed().isEmpty()) {
        w << UserColumn + QStringLiteral(" in (select u.id from db_users u where u.name containing :name_user)");
        Q.Params.insert(QStringLiteral("name_user"), Variant(O.UserText.trimmed()));
    }
    // The same choice for the storage: the ID first, then a part of its name.
    if (O.Storage != 0) {
        w << QStringLiteral("a.id_storage = :id_storage");
        Q.Params.insert(QStringLiteral("id_storage"), Variant(O.Storage));
    } else if (!O.StorageText.trimmed().isEmpty()) {
        w << QStringLiteral("a.id_storage in (select s.id from orgs s where s.name containing :name_storage)");
        Q.Params.insert(QStringLiteral("name_storage"), Variant(O.StorageText.trimmed()));
    }
    // Works on top of the storage condition and not instead of it. It takes the organisation
    // itself and those directly below it; deeper levels are not followed.
    if (O.ParentOrg != 0) {
        w << QStringLiteral("(a.id_storage = :id_parent_org or a.id_storage in (select p.id from orgs p where p.id_parent_org = :id_parent_org))");
        Q.Params.insert(QStringLiteral("id_parent_org"), Variant(O.ParentOrg));
    }
    return w;
}

// The contracts a receipt row falls under (its goods with the batch's barcode, in force at the date).
QString contractsOf(const QString& Select)
{
    // The subquery is tied to the select around it through the aliases r (the sold row), c (the
    // batch's card) and a (the document), so these must be joined there. Its parentheses are part
    // of the text, which lets it serve both as a value and after "exists". A row whose batch has
    // no barcode matches no contract, as NULL equals nothing.
    return QStringLiteral("(select %1 from in_orgs_spec sp join in_orgs_contracts k on k.id = sp.id_in_orgs_contracts "
                          "where sp.id_goods = r.id_goods and sp.barcode = c.barcode "
                          "and (k.date_end is null or k.date_end >= a.date_doc) "
                          "and (k.date_start is null or k.date_start <= a.date_doc) "
                          "and (k.date_start is null or k.days_end is null or dateadd(k.days_end day to k.date_start) <= a.date_doc))")
        .arg(Select);
}

// The user who created a document: the program leaves id_db_users_create
// empty, and then the user of its only write is the one who made it.
const char* const kCreator = "coalesce(a.id_db_users_create, a.id_db_users)";

// Placeholders for figures a select does not supply. They carry a type so that the union's columns
// agree, and they are NULL and not 0 because the outer figures test for NULL to tell the sources
// apart.
const char* const kDbl = "cast(null as double precision)";
const char* const kInt = "cast(null as bigint)";

}  // namespace

// The set of result columns does not depend on the options: a detail or figure that is switched
// off still appears as a typed NULL. Readers should go by name, because the order of the afternoon
// columns does change with CallSummPM.
TRosnSummaryQuery BuildRosnSummaryQuery(const TRosnSummaryOptions& O)
{
    TRosnSummaryQuery q;
    const bool box = O.DetailNNBox, section = O.DetailCashSection;
    // The inner selects group a document's rows by its ID (and the box and
    // section of a row when they are detailed): the document's own columns
    // follow from the ID, so they are taken as their max and the rows are
    // sorted on one narrow key.
    QString groupBy = QStringLiteral("group by 1");
    // The numbers are column positions: the ID is 1, the hour 9, and the box, when asked for, 10.
    // A column inserted earlier in the inner selects shifts them and must be matched here.
    if (box)
        groupBy += QStringLiteral(", 10");
    // The section follows the box at 11, or moves up to 10 when the box is not detailed.
    if (section)
        groupBy += box ? QStringLiteral(", 11") : QStringLiteral(", 10");
    // The placeholder is the creating user's column, which differs between invoices and payments.
    const QString first = QStringLiteral("a.id, max(a.date_doc) as date_doc, max(%1) as id_db_users_create, max(a.time_doc) as time_doc, "
                                         "max(a.id_doc_reasons) as id_doc_reasons, max(a.id_storage) as id_storage, ");
    const QString cashColumns = QStringLiteral("max(a.cash_serial_num) as cash_serial_num, max(a.cash_session) as cash_session, ");
    const QString hour = QStringLiteral("max(cast(extract(hour from a.time_doc) as smallint)) as dt_hour");
    const QString qty = QString::fromLatin1(kQ);

    QStringList s;
    s << QStringLiteral("select");
    // ---- the outer columns
    QStringList outer, group, joins;
    // A detail that is on is both shown and grouped by; one that is off leaves only its typed
    // NULL, so it cannot split the groups. The Empty text must not name a joined table, since u,
    // st and dr are joined only under the same switches.
    const auto detail = [&](bool On, const QString& Expr, const QString& Empty, const QString& Name) {
        outer << (On ? Expr : Empty) + QStringLiteral(" as ") + Name;
        if (On)
            group << Expr;
    };
    detail(O.DetailDates, QStringLiteral("inv.date_doc"), QStringLiteral("cast(null as date)"), QStringLiteral("DATE_DOC"));
    detail(O.DetailHours, QStringLiteral("inv.dt_hour"), QStringLiteral("cast(null as smallint)"), QStringLiteral("DT_HOUR"));
    detail(O.DetailUsers, QStringLiteral("inv.id_db_users_create"), QStringLiteral("cast(null as bigint)"), QStringLiteral("ID_DB_USERS_CREATE"));
    detail(O.DetailUsers, QStringLiteral("u.name"), QStringLiteral("cast(null as varchar(100))"), QStringLiteral("NAME_DB_USERS_CREATE"));
    detail(O.DetailStorages, QStringLiteral("inv.id_storage"), QStringLiteral("cast(null as bigint)"), QStringLiteral("ID_STORAGE"));
    detail(O.DetailStorages, QStringLiteral("st.name"), QStringLiteral("cast(null as varchar(300))"), QStringLiteral("NAME_STORAGE"));
    detail(O.DetailReasons, QStringLiteral("inv.id_doc_reasons"), QStringLiteral("cast(null as bigint)"), QStringLiteral("ID_DOC_REASONS"));
    detail(O.DetailReasons, QStringLiteral("dr.name"), QStringLiteral("cast(null as varchar(300))"), QStringLiteral("NAME_DOC_REASONS"));
    // The inner selects supply payment_type only under this same switch, as their last column.
    detail(O.DetailPayment, QStringLiteral("inv.payment_type"), QStringLiteral("cast(null as smallint)"), QStringLiteral("PAYMENT_TYPE"));
    // The caption follows from the grouped payment_type and needs no group entry of its own. A
    // reason that belongs to no kind gives a NULL caption. The trim takes off blanks that a case
    // over texts of different length can add.
    if (O.DetailPayment)
        outer << QStringLiteral("cast(trim(case inv.payment_type when 1 then 'Наличный расчет' when 2 then 'Безналичный расчет' "
                                "when 3 then 'Платежные карты' when 4 then 'Сертификаты' end) as varchar(30)) as PAYMENT_NAME");
    else
        outer << QStringLiteral("cast(null as varchar(30)) as PAYMENT_NAME");
    detail(O.DetailCashSerialNumber, QStringLiteral("inv.cash_serial_num"), QStringLiteral("cast(null as varchar(30))"), QStringLiteral("CASH_SERIAL_NUM"));
    detail(O.DetailCashSession, QStringLiteral("inv.cash_session"), QStringLiteral("cast(null as varchar(30))"), QStringLiteral("CASH_SESSION"));
    detail(box, QStringLiteral("inv.box"), QStringLiteral("cast(null as varchar(10))"), QStringLiteral("BOX"));
    detail(section, QStringLiteral("inv.cash_section"), QStringLiteral("cast(null as smallint)"), QStringLiteral("CASH_SECTION"));
    // Grouping by this in all cases keeps cash payments (1) apart from goods (0), and it also
    // means that the group clause is not empty when no detail is chosen.
    group << QStringLiteral("inv.summary_type");
    outer << QStringLiteral("inv.summary_type as SUMMARY_TYPE")
          << QStringLiteral("cast(trim(iif(inv.summary_type = 1, 'Выплаты', 'Товары')) as varchar(10)) as SUMMARY_TYPE_NAME");

    // Figures of receipts (Voz empty) or returns (Voz "_VOZ"), over all documents or after noon.
    const auto figures = [&](const QString& Voz, bool PM, const QString& Suffix) {
        // Whether the row count is NULL decides if an inner row belongs to these figures. Receipts
        // and payments set count_rows, returns set count_rows_voz, and contract rows set neither,
        // so they add to no figure here.
        const QString rows = QStringLiteral("inv.count_rows") + Voz.toLower();
        // The afternoon starts at 12:00 sharp; the hour is that of the document's time.
        const QString pm = PM ? QStringLiteral(" and inv.dt_hour >= 12") : QString();
        const auto when = [&](const QString& v) { return QStringLiteral("case when %1 is not null%2 then %3 end").arg(rows, pm, v); };
        // Distinct is needed because one document can give several inner rows when the box or
        // section is detailed. Payments have IDs from another table, but they fall into other
        // groups by summary_type.
        const QString docs = QStringLiteral("count(distinct ") + when(QStringLiteral("inv.id")) + QLatin1Char(')');
        // The divisor of the averages, kept from being zero. Two receipts with 3 and 5 rows
        // average 8 / 2 = 4; with no documents the result is 0 / 1 = 0.
        const QString n = QStringLiteral("iif(%1 = 0, 1, %1)").arg(docs);
        const QString sum = QStringLiteral("sum(") + when(QStringLiteral("inv.summary") + Voz.toLower()) + QLatin1Char(')');
        const QString in = QStringLiteral("sum(") + when(QStringLiteral("inv.summary") + Voz.toLower() + QStringLiteral("_in")) + QLatin1Char(')');
        const QString out = QStringLiteral("sum(") + when(QStringLiteral("inv.summary") + Voz.toLower() + QStringLiteral("_out")) + QLatin1Char(')');
        // The margin is the sum less the purchase value, the discount the sum less the retail
        // value: sold for 90, bought for 70 and priced at 100 gives a margin of 20 and a discount
        // of -10. For payments both values are NULL, and so are the two differences.
        outer << docs + QStringLiteral(" as COUNT_DOCS") + Voz + Suffix
              << QStringLiteral("sum(") + when(rows) + QStringLiteral(") as COUNT_ROWS") + Voz + Suffix
              << QStringLiteral("cast(coalesce(sum(%1), 0) as double precision) / %2 as AVG_COUNT_ROWS").arg(when(rows), n) + Voz + Suffix
              << QStringLiteral("coalesce(%1, 0) / %2 as AVG_SUMMARY").arg(sum, n) + Voz + Suffix
              << sum + QStringLiteral(" as SUMMARY") + Voz + Suffix
              << in + QStringLiteral(" as SUMMARY") + Voz + QStringLiteral("_IN") + Suffix
              << sum + QStringLiteral(" - ") + in + QStringLiteral(" as SUMMARY") + Voz + QStringLiteral("_MARGIN") + Suffix
              << out + QStringLiteral(" as SUMMARY") + Voz + QStringLiteral("_OUT") + Suffix
              << sum + QStringLiteral(" - ") + out + QStringLiteral(" as SUMMARY") + Voz + QStringLiteral("_DISCOUNT") + Suffix;
    };
    figures(QString(), false, QString());
    // Both sides are coalesced, since a group with receipts but no returns would otherwise have a
    // NULL balance.
    outer << QStringLiteral("coalesce(sum(inv.summary), 0) - coalesce(sum(inv.summary_voz), 0) as SUMMARY_ITOG");
    figures(QStringLiteral("_VOZ"), false, QString());
    // The day count covers the dates of returns too, while the time and date limits look only at
    // rows with a sum, that is receipts and payments. Without such rows the minimums fall back to
    // 23:59:59 and today's date; the maximums stay NULL.
    outer << QStringLiteral("count(distinct inv.date_doc) as DAYS_COUNT")
          << QStringLiteral("coalesce(min(case when inv.summary is not null then inv.time_doc end), cast('23:59:59' as time)) as MIN_TIME_DOC")
          << QStringLiteral("max(case when inv.summary is not null then inv.time_doc end) as MAX_TIME_DOC")
          << QStringLiteral("coalesce(min(case when inv.summary is not null then inv.date_doc end), current_date) as MIN_DATE_DOC")
          << QStringLiteral("max(case when inv.summary is not null then inv.date_doc end) as MAX_DATE_DOC");
    if (O.CallSummPM) {
        figures(QString(), true, QStringLiteral("_PM"));
        figures(QStringLiteral("_VOZ"), true, QStringLiteral("_PM"));
    } else {
        // These two lists must name the same columns the two afternoon calls of figures would
        // produce, with counts as bigint and the rest as double. A figure added to the lambda
        // needs its "_PM" names here.
        for (const char* n : {"COUNT_DOCS_PM", "COUNT_ROWS_PM", "COUNT_DOCS_VOZ_PM", "COUNT_ROWS_VOZ_PM"})
            outer << QString::fromLatin1(kInt) + QStringLiteral(" as ") + QLatin1String(n);
        for (const char* n : {"AVG_COUNT_ROWS_PM", "AVG_SUMMARY_PM", "SUMMARY_PM", "SUMMARY_IN_PM", "SUMMARY_MARGIN_PM", "SUMMARY_OUT_PM",
                              "SUMMARY_DISCOUNT_PM", "AVG_COUNT_ROWS_VOZ_PM", "AVG_SUMMARY_VOZ_PM", "SUMMARY_VOZ_PM", "SUMMARY_VOZ_IN_PM",
                              "SUMMARY_VOZ_MARGIN_PM", "SUMMARY_VOZ_OUT_PM", "SUMMARY_VOZ_DISCOUNT_PM"})
            outer << QString::fromLatin1(kDbl) + QStringLiteral(" as ") + QLatin1String(n);
    }
    // The afternoon balance is computed from the inner rows directly, so it is filled even when
    // the other afternoon figures are switched off.
    outer << QStringLiteral("coalesce(sum(case when inv.dt_hour >= 12 then inv.summary end), 0) - "
                            "coalesce(sum(case when inv.dt_hour >= 12 then inv.summary_voz end), 0) as SUMMARY_ITOG_PM")
          << QStringLiteral("coalesce(sum(inv.summary_contracts), 0) as SUMMARY_CONTRACTS")
          << QStringLiteral("coalesce(sum(inv.qnt_contracts), 0) as QNT_CONTRACTS")
          << QStringLiteral("coalesce(sum(inv.summary_contracts_bonus), 0) as SUMMARY_CONTRACTS_BONUS");
    // The comma is left off after the last column, so columns can be appended above without caring
    // which one ends the list.
    for (int i = 0; i < outer.size(); ++i)
        s << QStringLiteral("  ") + outer[i] + (i + 1 < outer.size() ? QStringLiteral(",") : QString());
    s << QStringLiteral("from (");

    // ---- receipts
    const QString boxCol = box ? QStringLiteral(", ga.box") : QString();
    // The box and section columns come right after the hour, at the positions the group clause
    // counts on.
    const QString sectionCol = section ? QStringLiteral(", r.cash_section") : QString();
    const QString kind = O.DetailPayment ? QStringLiteral(", ") : QString();
    // Shared pieces of the document selects: a document's columns, the empty
    // receipt and return figures, the box of the rows' goods.
    const QString docColumns = QStringLiteral("  select ") + first.arg(QString::fromLatin1(kCreator)) + cashColumns + hour + boxCol + sectionCol +
                               QStringLiteral(",");
    // With noReturns this fills the middle of a select: type, row count and three sums, then the
    // same count and sums for returns. A union pairs columns by position, so the order must match
    // the receipts select below.
    const QString noReceipts =
        QStringLiteral("    cast(0 as smallint) as summary_type, %1 as count_rows, %2 as summary, %2 as summary_in, %2 as summary_out,")
            .arg(QLatin1String(kInt), QLatin1String(kDbl));
    const QString noReturns = QStringLiteral("    %1 as count_rows_voz, %2 as summary_voz, %2 as summary_voz_in, %2 as summary_voz_out,")
                                  .arg(QLatin1String(kInt), QLatin1String(kDbl));
    // The box depends on both storage and goods, so the rows table r has to be joined before this
    // text is added.
    const QString boxJoin = QStringLiteral("  left join goods_attributes ga on ga.id_storage = a.id_storage and ga.id_goods = r.id_goods");
    // As the first select of the union, this one gives the columns their names; the outer query
    // sees only these, whatever aliases the later selects use.
    s << docColumns;
    // Counting r.id gives 0 and not NULL for a receipt without rows, so such a receipt still
    // counts as a document.
    s << QStringLiteral("    cast(0 as smallint) as summary_type, count(r.id) as count_rows,");
    s << QStringLiteral("    cast(sum(r.summary_price) as double precision) as summary,");
    // A sold row carries its batch's purchase and retail prices, so the batch
    // is read only for the contracts (its card's barcode); the supplier's
    // price of the card sums nothing shown.
    s << QStringLiteral("    cast(sum(%1 * r.batch_price) as double precision) as summary_in,").arg(qty);
    s << QStringLiteral("    cast(sum(%1 * r.batch_price_out) as double precision) as summary_out,").arg(qty);
    s << noReturns;
    s << QStringLiteral("    cast(0 as double precision) as summary_contracts, cast(0 as double precision) as qnt_contracts, "
                        "cast(0 as double precision) as summary_contracts_bonus");
    // Extends the line added last, so it must come directly after the three contract figures. The
    // other selects do the same, which keeps payment_type in the last place.
    if (O.DetailPayment)
        s.last() += kind + QStringLiteral("max(") + paymentKind(O) + QStringLiteral(") as payment_type");
    s << QStringLiteral("  from out_invoices a");
    s << QStringLiteral("  left join doc_reasons o on o.id = a.id_doc_reasons");
    s << QStringLiteral("  left join out_invoices_rows r on r.id_out_invoices = a.id");
    if (box)
        s << boxJoin;
    // Only the receipts take the reason filter.
    const auto receiptsWhere = [&] {
        QStringList w = commonWhere(O, QString::fromLatin1(kCreator), q);
        // An empty list means no filter by reason. The contract rows use these conditions as well,
        // so they cover the same receipts.
        if (!O.Reasons.empty())
            w << QStringLiteral("a.id_doc_reasons in (%1)").arg(rosnSummaryIdList(O.Reasons));
        return w;
    };
    s << QStringLiteral("  where ") + receiptsWhere().join(QStringLiteral(" and "));
    s << QStringLiteral("  ") + groupBy;

    // ---- receipt rows under suppliers' contracts
    // The period's rows are matched against the goods named in contracts in
    // one hashed pass ("+ 0" keeps the server from walking each such goods'
    // sales of all time instead); only the matches then read their batch's
    // barcode and contracts. The outer joins come after the inner ones, so
    // the batches are not read for every row of the period. Without any
    // goods in contracts the server skips the pass on its first condition.
    if (O.CallSummContracts) {
        s << QStringLiteral("  union all");
        s << docColumns;
        // The rows read here were already summed as receipts. Leaving their sales figures NULL
        // keeps them from being counted twice; only the three contract figures are filled.
        s << noReceipts;
        s << noReturns;
        s << QStringLiteral("    cast(sum(r.summary_price) as double precision) as summary_contracts,");
        s << QStringLiteral("    cast(sum(%1) as double precision) as qnt_contracts,").arg(qty);
        // "first 1" keeps the subquery to one value when several contracts match, as more than one
        // row there is an error. A row of 200 under a contract with 5 percent adds 200 * 5 / 100 =
        // 10; a contract without a percent adds nothing.
        s << QStringLiteral("    cast(sum(r.summary_price * %1 / 100) as double precision) as summary_contracts_bonus")
                 .arg(contractsOf(QStringLiteral("first 1 k.bonus_percent")));
        if (O.DetailPayment)
            s.last() += kind + QStringLiteral("max(") + paymentKind(O) + QStringLiteral(") as payment_type");
        s << QStringLiteral("  from out_invoices a");
        s << QStringLiteral("  join doc_reasons o on o.id = a.id_doc_reasons");
        s << QStringLiteral("  join out_invoices_rows r on r.id_out_invoices = a.id");
        s << QStringLiteral("  join (select distinct g.id_goods from in_orgs_spec g) cg on cg.id_goods = r.id_goods + 0");
        // the batch's barcode names the contract's goods
        s << QStringLiteral("  left join in_invoices_rows iir on iir.id = r.id_in_invoices_rows");
        s << QStringLiteral("  left join cards c on c.id = iir.id_cards");
        if (box)
            s << boxJoin;
        QStringList cw{QStringLiteral("exists (select 1 from in_orgs_spec)")};
        // The join above only finds goods named in some contract. This final test also demands the
        // batch's barcode and the contract's dates, with the same text the bonus uses, so both
        // agree on what matches.
        cw << receiptsWhere() << QStringLiteral("exists ") + contractsOf(QStringLiteral("1"));
        s << QStringLiteral("  where ") + cw.join(QStringLiteral(" and "));
        s << QStringLiteral("  ") + groupBy;
    }

    // ---- returns
    s << QStringLiteral("  union all");
    s << docColumns;
    s << noReceipts;
    s << QStringLiteral("    count(r.id) as count_rows_voz,");
    s << QStringLiteral("    cast(sum(r.summary_price) as double precision) as summary_voz,");
    // A return is valued at purchase by its own card's price, and at retail by the price kept on
    // the sold row it is linked to.
    s << QStringLiteral("    cast(sum(%1 * c.price) as double precision) as summary_voz_in,").arg(qty);
    s << QStringLiteral("    cast(sum(%1 * sr.batch_price_out) as double precision) as summary_voz_out,").arg(qty);
    s << QStringLiteral("    cast(0 as double precision) as summary_contracts, cast(0 as double precision) as qnt_contracts, "
                        "cast(0 as double precision) as summary_contracts_bonus");
    // Returns have their own reasons, so the kind is looked up in ReturnReasons and not in the
    // lists used for sales.
    if (O.DetailPayment)
        s.last() += kind + QStringLiteral("max(") + returnKind(O) + QStringLiteral(") as payment_type");
    s << QStringLiteral("  from in_invoices a");
    s << QStringLiteral("  left join doc_reasons o on o.id = a.id_doc_reasons");
    s << QStringLiteral("  left join in_invoices_rows r on r.id_in_invoices = a.id");
    s << QStringLiteral("  left join cards c on c.id = r.id_cards");
    // The link to the sold row is optional: a return without one is still counted and summed, and
    // only its retail value stays empty.
    s << QStringLiteral("  left join in_invoices_rows_join j on j.id_in_invoices_rows = r.id");
    s << QStringLiteral("  left join out_invoices_rows sr on sr.id = j.id_out_invoices_rows");
    if (box)
        s << boxJoin;
    s << QStringLiteral("  where ") + commonWhere(O, QString::fromLatin1(kCreator), q).join(QStringLiteral(" and "));
    s << QStringLiteral("  ") + groupBy;

    // ---- cash payments
    if (O.CallPayments) {
        s << QStringLiteral("  union all");
        // Payments have no rows, register or shift columns here, so typed NULLs hold the places of
        // serial number, session, box and section. The user is taken from id_db_users alone, and
        // the conditions below filter on that same column.
        s << QStringLiteral("  select ") + first.arg(QStringLiteral("a.id_db_users")) +
                 QStringLiteral("cast(null as varchar(30)), cast(null as varchar(30)), ") + hour +
                 (box ? QStringLiteral(", cast(null as varchar(10))") : QString()) +
                 (section ? QStringLiteral(", cast(null as smallint)") : QString()) + QStringLiteral(",");
        // The constant 1 makes a payment count as one document with one row and, not being NULL,
        // lets its sum into the receipt figures of its own group.
        s << QStringLiteral("    cast(1 as smallint) as summary_type, cast(1 as bigint) as count_rows,");
        s << QStringLiteral("    cast(sum(a.summary) as double precision) as summary, %1 as summary_in, %1 as summary_out,")
                 .arg(QLatin1String(kDbl));
        // No return figures: a return is a row whose count_rows_voz is set.
        s << noReturns;
        s << QStringLiteral("    cast(0 as double precision) as summary_contracts, cast(0 as double precision) as qnt_contracts, "
                            "cast(0 as double precision) as summary_contracts_bonus");
        if (O.DetailPayment)
            s.last() += kind + QStringLiteral("max(") + paymentKind(O) + QStringLiteral(") as payment_type");
        s << QStringLiteral("  from in_payments a");
        s << QStringLiteral("  left join doc_reasons o on o.id = a.id_doc_reasons");
        s << QStringLiteral("  where ") + commonWhere(O, QStringLiteral("a.id_db_users"), q).join(QStringLiteral(" and "));
        // The ID alone is enough, since the box and section are constants in this select.
        s << QStringLiteral("  group by 1");
    }
    s << QStringLiteral(") inv");
    // Names are joined after the union, and only when shown. The left join keeps documents whose
    // user no longer has a row, with an empty name.
    if (O.DetailUsers)
        joins << QStringLiteral("left join db_users u on u.id = inv.id_db_users_create");
    if (O.DetailStorages)
        joins << QStringLiteral("left join orgs st on st.id = inv.id_storage");
    if (O.DetailReasons)
        joins << QStringLiteral("left join doc_reasons dr on dr.id = inv.id_doc_reasons");
    s << joins;
    // The details are repeated here as the same expressions that stand in the column list, which
    // the server requires of columns outside an aggregate.
    s << QStringLiteral("group by ") + group.join(QStringLiteral(", "));
    q.SQL = s.join(QLatin1Char('\n'));
    return q;
}

// Seven words times four payment kinds give 28 boxes, ordered by word and then by kind, so a box's
// index is word * 4 + kind. Index 5 is "Diskont" with the second kind: caption "Ди Бн", suffix
// "BN", last text "VarOsnDiskontBN". Index 2 is a plain kind: caption "Кр", word "BN1", no suffix.
// The list is built on the first call and lives until the program ends, so the reference may be
// kept.
const std::vector<TRosnReasonBox>& RosnReasonBoxes()
{
    static const std::vector<TRosnReasonBox> boxes = [] {
        std::vector<TRosnReasonBox> b;
        struct W {
            const char* Word;
            const char* Caption;
        };
        const W words[] = {{"Default", ""}, {"Diskont", "Ди"}, {"Diskont1", "Ди1"}, {"Pension", "Пн"},
                           {"VIP", "Vip"},  {"Insurance", "Ст."}, {"Preq", "Зак"}};
        const char* const suffixes[] = {"", "BN", "BN1", "Sert"};
        const char* const bases[] = {"Default", "BN", "BN1", "Sert"};
        const char* const defaults[] = {"Нал", "Бн", "Кр", "Се"};
        const char* const tails[] = {"", " Бн", " Кр", " Се"};
        for (const W& w : words)
            for (int k = 0; k < 4; ++k) {
                // The plain payment kinds are keyed by the kind ("BNosnov"), the modifiers by word and kind ("DiskontosnovBN").
                if (QLatin1String(w.Word) == QLatin1String("Default"))
                    b.push_back({QString::fromUtf8(defaults[k]), QString::fromLatin1(bases[k]), QString(),
                                 QStringLiteral("VarOsn") + (k == 0 ? QStringLiteral("Nal") : QString::fromLatin1(bases[k]))});
                else
                    b.push_back({QString::fromUtf8(w.Caption) + QString::fromUtf8(tails[k]), QString::fromLatin1(w.Word),
                                 QString::fromLatin1(suffixes[k]),
                                 QStringLiteral("VarOsn") + QString::fromLatin1(w.Word) + QString::fromLatin1(suffixes[k])});
            }
        return b;
    }();
    return boxes;
}

std::vector<int64_t> RosnTickedReasons(TMyDBIniFile* Ini, const std::vector<bool>& Ticked, QStringList& Unconfigured)
{
    std::vector<int64_t> ids;
    const std::vector<TRosnReasonBox>& boxes = RosnReasonBoxes();
    // Ticks and boxes are paired by index, so the caller must pass them in the order of
    // RosnReasonBoxes. If one list is longer, its surplus is ignored.
    for (size_t i = 0; i < boxes.size() && i < Ticked.size(); ++i) {
        if (!Ticked[i])
            continue;
        // A reason of 0 means that the settings have none for the box. Without settings that holds
        // for all ticked boxes, and their captions are then added to Unconfigured, which is not
        // cleared first.
        const int64_t id = Ini ? Ini->DocReasonFor(boxes[i].Word, boxes[i].Suffix) : 0;
        if (id == 0)
            Unconfigured << boxes[i].Caption;
        else
            ids.push_back(id);
    }
    return ids;
}

void RosnPaymentReasons(TMyDBIniFile* Ini, TRosnSummaryOptions& O)
{
    const char* const bases[] = {"Default", "BN", "BN1", "Sert"};
    const char* const suffixes[] = {"", "BN", "BN1", "Sert"};
    // Index k stands for payment kind k + 1, the number paymentKind and returnKind write into the
    // SQL. Both arrays here must keep that order.
    for (int k = 0; k < 4; ++k) {
        std::vector<int64_t>& r = O.PaymentReasons[size_t(k)];
        // Clearing first lets the function be called again on the same options without piling up
        // old reasons. Without settings the lists stay empty and the return reasons 0, which gives
        // a NULL payment kind.
        r.clear();
        O.ReturnReasons[size_t(k)] = Ini ? Ini->DocReasonReturnFor(QLatin1String(bases[k])) : 0;
        if (!Ini)
            continue;
        // Drops unset reasons, so a list holds only real IDs and stays empty when nothing is
        // configured, as paymentKind expects.
        const auto add = [&r](int64_t id) {
            if (id != 0)
                r.push_back(id);
        };
        // The plain kind is keyed by its own word without a suffix, the modified ones by word and
        // suffix. For the second kind that is "BN" alone, then "Diskont" with "BN" and so on,
        // seven lookups in all.
        add(Ini->DocReasonFor(QLatin1String(bases[k]), QString()));
        for (const char* w : {"Diskont", "Diskont1", "Vip", "Pension", "Insurance", "Preq"})
            add(Ini->DocReasonFor(QLatin1String(w), QLatin1String(suffixes[k])));
    }
}

// Walks the whole data set and leaves it at its end, so a caller that shows the same set has to
// reposition it.
TRosnSummaryTotals RosnSummaryTotals(TDataSet& R)
{
    TRosnSummaryTotals t;
    // A column that is absent or NULL adds nothing, so the afternoon totals are simply 0 when the
    // query was built without them.
    const auto dbl = [&R](const char* n) {
        TField* f = R.FindField(QLatin1String(n));
        return f && !f->IsNull() ? f->AsFloat() : 0.0;
    };
    const auto i64 = [&R](const char* n) {
        TField* f = R.FindField(QLatin1String(n));
        return f && !f->IsNull() ? f->AsLargeInt() : int64_t(0);
    };
    for (R.First(); !R.Eof(); R.Next()) {
        // Payment rows carry their sum in the same column as receipts, so they are part of this
        // total when the query includes them.
        t.Summary += dbl("SUMMARY");
        t.SummaryPM += dbl("SUMMARY_PM");
        t.SummaryVoz += dbl("SUMMARY_VOZ");
        t.SummaryVozPM += dbl("SUMMARY_VOZ_PM");
        t.Discount += dbl("SUMMARY_DISCOUNT");
        t.DiscountPM += dbl("SUMMARY_DISCOUNT_PM");
        t.Contracts += dbl("SUMMARY_CONTRACTS");
        t.ContractsBonus += dbl("SUMMARY_CONTRACTS_BONUS");
        // The counts are added per result row. With the box detailed, a receipt holding goods from
        // two boxes is counted once in each, so the total can exceed the number of receipts.
        t.CountDocs += i64("COUNT_DOCS");
        t.CountDocsPM += i64("COUNT_DOCS_PM");
        t.CountRows += i64("COUNT_ROWS");
        t.CountRowsPM += i64("COUNT_ROWS_PM");
    }
    return t;
}
