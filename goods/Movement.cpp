/*
 * Builds the query for the movement of one goods item and does the arithmetic over its loaded
 * rows. One template, selectPart, writes both the incoming and the outgoing select from a TSide of
 * differing parts, which keeps their columns in step for the union. BuildMovementSQL adds the
 * filters to both halves under separate parameter names. Balances and totals are not computed in
 * SQL: the rows, once turned into TMoveRow, go through RunningBalances and MovementTotals, whose
 * result depends on the order and shipping state of the rows.
 */
#include "goods/Movement.h"

namespace {
// The columns both selects share, with the parts that differ filled in.
struct TSide {
    const char* Po;
    const char* IdInvoices;
    const char* NumberDocOrgs;
    const char* Consign;      // id of the consignor / consignee
    const char* SourceOrgs;   // invoice alias giving the source of finance
    // Only null or not null matters here and in QuantityOut: selectPart never writes the text
    // itself, so "x" merely switches the column on.
    const char* QuantityIn;   // a text or null
    const char* QuantityOut;
    const char* PriceOutFrom; // alias of price_out / nds_out
    const char* IdOutRows;    // the outgoing rows the incoming row came from
    const char* IdInRows;
    const char* MarksTable, *MarksKey;
    // A bare pointer, so the caller's buffer must live until selectPart returns.
    const char* From;
};

QString quantityText(bool pow10, const char* alias)
{
    return QStringLiteral("get_rational_norm_string(ir.quantity,ir.quantity_dnmr,1,%1) as %2")
        .arg(pow10 ? QStringLiteral("1") : QStringLiteral("0"), QString::fromLatin1(alias));
}

// UNION ALL pairs columns by position, so a column added here reaches both halves in the same
// place. The From part must declare the aliases used below, among them i, ir, g, c, o, oc, osf and
// those of kCommonJoins.
QString selectPart(const TSide& s, bool pow10)
{
    const QString nullText = QStringLiteral("cast(null as varchar(100)) as ");
    QString q;
    q += QStringLiteral("select %1 as po, 0 as other_card, %2 as id_invoices,\n").arg(QString::fromLatin1(s.Po), QString::fromLatin1(s.IdInvoices));
    q += QStringLiteral(" i.date_doc, i.time_doc, i.date_shipping, i.number_doc, %1 as number_doc_orgs,\n").arg(QString::fromLatin1(s.NumberDocOrgs));
    q += QStringLiteral(" i.id_storage, i.id_doc_reasons, dr.name as name_doc_reasons, dr.code as code_doc_reasons,\n"
                        " i.id_orgs, o.name as name_orgs,\n");
    q += QStringLiteral(" %1 as id_orgs_consign, oc.name as name_orgs_consign,\n").arg(QString::fromLatin1(s.Consign));
    q += QStringLiteral(" i.id_orgs_agent, oa.name as name_orgs_agents,\n");
    q += QStringLiteral(" %1.id_orgs_source_of_finance, osf.name as name_orgs_source_of_finance,\n").arg(QString::fromLatin1(s.SourceOrgs));
    // In quantity_pack a missing denominator counts as 1, so 20 with no denominator and a
    // place_cap of 10 gives 2. A zero denominator, or a place_cap of zero or NULL, gives NULL
    // instead of a division error.
    q += QStringLiteral(" i.id_db_users, u.name as name_id_db_users, os.name as name_storage,\n"
                        " i.sid, i.stid, i.regdt, i.pay_deadline, i.doc_status, i.cash_serial_num, i.cash_session,"
                        " i.cash_number_doc, i.info_org, i.info_storage, i.info_reason,\n"
                        " ir.id, ir.quantity, ir.quantity_dnmr, ir.place_cap,\n"
                        " ir.Quantity/nullif(coalesce(ir.Quantity_dnmr,1),0)/nullif(ir.place_cap,0) as quantity_pack,\n");
    // Each half fills one of the two texts from ir and gives the other as a typed NULL, so a row
    // shows its quantity on one side only.
    q += QStringLiteral(" %1,\n %2,\n")
             .arg(s.QuantityIn ? quantityText(pow10, "quantity_in_string") : nullText + QStringLiteral("quantity_in_string"),
                  s.QuantityOut ? quantityText(pow10, "quantity_out_string") : nullText + QStringLiteral("quantity_out_string"));
    q += QStringLiteral(" ir.price, %1.price_out, %1.nds_out, c.price as price_sup, c.nds as nds_sup, ir.nds,\n").arg(QString::fromLatin1(s.PriceOutFrom));
    q += QStringLiteral(" ir.id_db_users as id_db_users_rows, ur.name as name_id_db_users_rows, ir.sid as sid_rows,"
                        " ir.stid as stid_rows, ir.regdt as regdt_rows,\n"
                        " c.barcode, c.GTIN, c.name_original, c.seria, c.price_first, c.price_registry, c.certificate,"
                        " c.analize, c.shelf_life, c.shelf_life_certificate, c.id_producers, c.id_certifiers,"
                        " c.id_certifiers_analize,\n"
                        " p.name as name_producers, g.isliveneed, ");
    // The first character of Po tells the halves apart: an incoming row carries its card itself,
    // an outgoing row takes it from the incoming row it was issued from (iir).
    q += QString::fromLatin1(s.Po)[0] == u'0' ? QStringLiteral("ir.id_cards,\n") : QStringLiteral("iir.id_cards,\n");
    q += QStringLiteral(" (select price from get_registry_price(ir.id_goods,c.id_producers,c.barcode,c.gtin,"
                        "coalesce(c.date_producer_out,c.date_doc,i.date_doc,current_date),g.isliveneed)) as price_registry_ref,\n");
    q += QStringLiteral(" %1 as id_out_invoices_rows,\n %2 as id_in_invoices_rows,\n")
             .arg(QString::fromLatin1(s.IdOutRows), QString::fromLatin1(s.IdInRows));
    // Empty columns of fixed type, which give the loaded rows fields for balances; the query
    // itself puts no figures in them.
    q += QStringLiteral(" cast('' as varchar(100)) as balance_string, cast('' as varchar(100)) as balance_storage_string,"
                        " cast('' as varchar(100)) as balance_cards_string,\n"
                        " cast(null as bigint) as balance, cast(null as integer) as balance_dnmr,"
                        " cast(null as bigint) as balance_storage, cast(null as integer) as balance_storage_dnmr,"
                        " cast(null as bigint) as balance_cards, cast(null as integer) as balance_cards_dnmr,\n");
    // Joins the marks of a row into one text, a carriage return between marks. Each part is
    // guarded by iif because concatenating a NULL would make the whole mark NULL and LIST would
    // leave it out. A mark with barcode 123 and box number 9 reads "123 SSCC: 9".
    q += QStringLiteral(" cast((select list(iif(m.barcode is not null,m.barcode||' ','')||iif(m.SGTIN is not null,'SGTIN: '||m.sgtin||' ','')"
                        "||iif(m.boxnumber is not null,'SSCC: '||m.boxnumber,''), ascii_char(13)) from %1 m where m.%2 = ir.id)"
                        " as varchar(8000)) as marks_barcodes\n")
             .arg(QString::fromLatin1(s.MarksTable), QString::fromLatin1(s.MarksKey));
    q += QString::fromLatin1(s.From);
    return q;
}

// These joins refer to i, ir and c, so they must come after the joins that introduce those
// aliases.
const char* kCommonJoins =
    " left join doc_reasons dr on dr.id = i.id_doc_reasons\n"
    " left join orgs o on o.id = i.id_orgs\n"
    " left join orgs oa on oa.id = i.id_orgs_agent\n"
    " left join orgs os on os.id = i.id_storage\n"
    " left join db_users u on u.id = i.id_db_users\n"
    " left join db_users ur on ur.id = ir.id_db_users\n"
    " left join producers p on p.id = c.id_producers\n";
}  // namespace

QString MovementSQLIn(bool Pow10AsDecimal)
{
    static const QString from = QStringLiteral(
                                    "from in_invoices i\n"
                                    " join in_invoices_rows ir on ir.id_in_invoices = i.id\n"
                                    " join goods g on g.id = ir.id_goods\n"
                                    " left join cards c on c.id = ir.id_cards\n"
                                    " left join orgs oc on oc.id = i.id_orgs_consignor\n"
                                    " left join orgs osf on osf.id = i.id_orgs_source_of_finance\n") +
                                QString::fromLatin1(kCommonJoins);
    // Holds the bytes that s.From points to; a temporary here would leave the pointer dangling.
    const QByteArray f = from.toUtf8();
    // The whole list of outgoing rows: a long transfer chain must not be cut.
    const TSide s{"0", "ir.id_in_invoices", "i.number_doc_orgs", "i.id_orgs_consignor", "i",
                  "x", nullptr, "ir",
                  "cast((select list(distinct j.id_out_invoices_rows) from in_invoices_rows_join j"
                  " where j.id_in_invoices_rows = ir.id) as varchar(8000))",
                  "ir.id", "in_invoices_marks", "id_in_invoices_rows", f.constData()};
    return selectPart(s, Pow10AsDecimal);
}

// An outgoing row has no card of its own: it is reached through the source incoming row (iir).
// From the card the joins go on to the incoming row it names (irc) and that row's invoice (ii),
// which gives the source of finance and the organisation's document number. These are left joins,
// so an issue without a source row is still listed, with NULLs there.
QString MovementSQLOut(bool Pow10AsDecimal)
{
    static const QString from = QStringLiteral(
                                    "from out_invoices i\n"
                                    " join out_invoices_rows ir on ir.id_out_invoices = i.id\n"
                                    " join goods g on g.id = ir.id_goods\n"
                                    " left join in_invoices_rows iir on iir.id = ir.id_in_invoices_rows\n"
                                    " left join cards c on c.id = iir.id_cards\n"
                                    " left join in_invoices_rows irc on irc.id = c.id_in_invoices_rows\n"
                                    " left join in_invoices ii on ii.id = irc.id_in_invoices\n"
                                    " left join orgs oc on oc.id = i.id_orgs_consignee\n"
                                    " left join orgs osf on osf.id = ii.id_orgs_source_of_finance\n") +
                                QString::fromLatin1(kCommonJoins);
    const QByteArray f = from.toUtf8();
    const TSide s{"1", "ir.id_out_invoices", "ii.number_doc_orgs", "i.id_orgs_consignee", "ii",
                  nullptr, "x", "iir", "cast(null as varchar(8000))", "ir.id_in_invoices_rows",
                  "out_invoices_marks", "id_out_invoices_rows", f.constData()};
    return selectPart(s, Pow10AsDecimal);
}

// The backslash goes in front of the special character, matching the escape clause in
// BuildMovementSQL. The text 5%_a becomes %5\%\_a%.
QString MovementLikeValue(const QString& Text)
{
    QString v;
    v.reserve(Text.size() + 4);
    for (QChar ch : Text) {
        if (ch == u'%' || ch == u'_' || ch == u'\\') v += u'\\';
        v += ch;
    }
    return u'%' + v + u'%';
}

TMovementSQL BuildMovementSQL(const TMovementFilter& F, bool Pow10AsDecimal)
{
    TMovementSQL r;
    r.SQLIn = MovementSQLIn(Pow10AsDecimal);
    r.SQLOut = MovementSQLOut(Pow10AsDecimal);
    QStringList in, out;
    // Adds a condition to both halves and binds its value twice: %1 becomes empty for the incoming
    // half and "1" for the outgoing one, giving :id_goods and :id_goods1. outCond is needed only
    // where the column sits under another alias in the outgoing half.
    auto both = [&](const QString& cond, const QString& param, const Variant& value, const QString& outCond = {}) {
        in << cond.arg(QString());
        out << (outCond.isEmpty() ? cond : outCond).arg(QStringLiteral("1"));
        r.Params.insert(param, value);
        r.Params.insert(param + u'1', value);
    };
    // The goods condition is added whatever its value, unlike the filters below, which are left
    // out when 0 or empty.
    both(QStringLiteral("and ir.id_goods=:id_goods%1"), QStringLiteral("id_goods"), Variant(F.IDGoods));
    // Both date bounds are inclusive.
    if (F.MinDate != 0) both(QStringLiteral("and i.date_doc>=:min_date%1"), QStringLiteral("min_date"), Variant::FromDateTime(F.MinDate));
    if (F.MaxDate != 0) both(QStringLiteral("and i.date_doc<=:max_date%1"), QStringLiteral("max_date"), Variant::FromDateTime(F.MaxDate));
    if (F.IDStorage != 0) both(QStringLiteral("and i.id_storage = :id_storage%1"), QStringLiteral("id_storage"), Variant(F.IDStorage));
    if (F.IDDbUser != 0) both(QStringLiteral("and i.id_db_users = :id_db_users%1"), QStringLiteral("id_db_users"), Variant(F.IDDbUser));
    // In the SQL this is a single backslash, the character MovementLikeValue escapes with.
    const QString esc = QStringLiteral(" escape '\\'");
    // The outgoing half tests iir.id_cards, the same column its select shows. A similar match
    // compares the id as text, an exact one as a number.
    if (!F.Card.isEmpty()) {
        if (F.CardLike)
            both(QStringLiteral("and cast(ir.id_cards as varchar(20)) like :card%1") + esc, QStringLiteral("card"),
                 Variant(MovementLikeValue(F.Card)), QStringLiteral("and cast(iir.id_cards as varchar(20)) like :card%1") + esc);
        else
            both(QStringLiteral("and ir.id_cards = :card%1"), QStringLiteral("card"), Variant(F.Card.toLongLong()),
                 QStringLiteral("and iir.id_cards = :card%1"));
    }
    if (!F.Seria.isEmpty()) {
        if (F.SeriaLike)
            both(QStringLiteral("and c.seria like :seria%1") + esc, QStringLiteral("seria"), Variant(MovementLikeValue(F.Seria)));
        else
            both(QStringLiteral("and c.seria= :seria%1"), QStringLiteral("seria"), Variant(F.Seria));
    }
    // One value is tried against both barcode and GTIN, and arg fills both %1 places at once. The
    // brackets keep the "or" from undoing the conditions joined by "and".
    if (!F.Barcode.isEmpty()) {
        if (F.BarcodeLike)
            both(QStringLiteral("and (c.barcode like :barcode%1") + esc + QStringLiteral(" or c.gtin like :barcode%1") + esc + u')',
                 QStringLiteral("barcode"), Variant(MovementLikeValue(F.Barcode)));
        else
            both(QStringLiteral("and (c.barcode=:barcode%1 or c.gtin = :barcode%1)"), QStringLiteral("barcode"), Variant(F.Barcode));
    }
    // "where true" lets each condition start with "and". SQLOut ends in a line break, so the
    // second "where" needs no blank before it.
    r.SQL = r.SQLIn + QStringLiteral(" where true \n") + in.join(u'\n') + QStringLiteral("\n union all \n") + r.SQLOut +
            QStringLiteral("where true\n") + out.join(u'\n');
    return r;
}

// Order and duplicates are kept: "12,x, 7,12" gives 12, 7, 12.
QList<int64_t> MovementIDList(const QString& Text)
{
    QList<int64_t> ids;
    for (const QString& part : Text.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int64_t id = part.trimmed().toLongLong(&ok);
        if (ok) ids << id;
    }
    return ids;
}

// Only the text before the first comma is read, so "x,7" gives 0 while MovementIDList would give
// 7.
int64_t MovementFirstID(const QString& Text)
{
    bool ok = false;
    const int64_t id = Text.section(u',', 0, 0).trimmed().toLongLong(&ok);
    return ok ? id : 0;
}

// The result has one entry per input row, at the same index. With an opening of 10, a shipped
// receipt of 5 gives 15, an unshipped issue of 3 leaves 15, and a shipped issue of 4 gives 11.
// When Grouped, rows of one key must stand together, since a key that comes back later starts
// again from Opening.
std::vector<std::optional<TRational>> RunningBalances(const std::vector<TMoveRow>& Rows, bool Grouped,
                                                      const std::function<TRational(const TMoveRow&)>& Opening)
{
    std::vector<std::optional<TRational>> out(Rows.size());
    TRational balance(0);
    bool started = false;
    int64_t key = 0;
    for (size_t i = 0; i < Rows.size(); ++i) {
        const TMoveRow& r = Rows[i];
        // Skipped before the key is looked at, so such a row neither opens a group nor breaks the
        // current one.
        if (r.OtherCard) continue;
        // started marks the first row apart, because key starts at 0 and a real key may be 0 too.
        // Without grouping the balance opens just once.
        if (!started || (Grouped && r.Key != key)) {
            balance = Opening ? Opening(r) : TRational(0);
            key = r.Key;
            started = true;
        }
        if (r.Shipped) {
            if (r.Out)
                balance -= r.Quantity;
            else
                balance += r.Quantity;
        }
        // Outside the shipped test on purpose of order: an unshipped row shows the balance as it
        // stood before it.
        out[i] = balance;
    }
    return out;
}

// Counts the same rows that move the running balance, so an ungrouped walk ends at its opening
// plus In less Out.
TMoveTotals MovementTotals(const std::vector<TMoveRow>& Rows)
{
    TMoveTotals t{TRational(0), TRational(0)};
    for (const TMoveRow& r : Rows) {
        if (r.OtherCard || !r.Shipped) continue;
        (r.Out ? t.Out : t.In) += r.Quantity;
    }
    return t;
}

// The position of a name is the Index that MovementSortFields expects, so the two must change
// together.
QStringList MovementSortNames()
{
    return {QStringLiteral("Дата - время - номер - склад"), QStringLiteral("Склад - дата - время - номер"),
            QStringLiteral("Контрагент - склад - дата - номер"), QStringLiteral("Дата - приход -номер / расход -номер"),
            QStringLiteral("Карточки")};
}

// Index 0 and unknown values share the default order. PO is 0 for receipts and 1 for issues, so in
// ascending order receipts come first among rows equal in the fields before it; in case 4 that
// puts a batch's receipt ahead of its issues.
QString MovementSortFields(int Index)
{
    switch (Index) {
    case 1: return QStringLiteral("ID_STORAGE;DATE_DOC;TIME_DOC;PO;NUMBER_DOC;id");
    case 2: return QStringLiteral("NAME_ORGS;ID_STORAGE;DATE_DOC;TIME_DOC;PO;NUMBER_DOC;ID");
    case 3: return QStringLiteral("DATE_DOC;PO;NUMBER_DOC;ID_STORAGE;TIME_DOC;id");
    case 4: return QStringLiteral("id_in_invoices_rows;PO;DATE_DOC;TIME_DOC");
    default: return QStringLiteral("DATE_DOC;Time_Doc;PO;NUMBER_DOC;ID_STORAGE;ID");
    }
}
