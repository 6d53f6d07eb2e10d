/*
 * Builds the SQL pieces of a document list, deletes chosen documents and sums the list's money by
 * VAT rate. The filter functions append "and ..." conditions to a string list and put the values
 * into a parameter map under matching names, so both must go to the same query. The rate names
 * link the SQL side with the summing side: the names given out for the groups are also the ones by
 * which the money fields are looked up. While rows are read, the thread class gathers amounts per
 * rate in a summary of its own and copies them to the caller's summary only at the hand-over.
 */
#include "docs_common/DocsListTotals.h"

#include "core/DataSet.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "datamodule/DocDateRules.h"
#include "db/FbClient.h"
#include "db/TempIds.h"
#include "goods/PricingRules.h"
#include "goods/Summary.h"

#include <algorithm>
#include <climits>
#include <cmath>

// The name becomes part of a field name, so a minus sign cannot stay in it: 20 gives "20", -1
// gives "M1", and INT_MAX, the mark of the group for the remaining rates, gives "X".
QString DocsListRateName(int Rate)
{
    if (Rate == INT_MAX) return QStringLiteral("X");
    // Widened before the sign is turned, because the negation of the smallest int does not fit in
    // an int.
    return Rate < 0 ? u'M' + QString::number(-int64_t(Rate)) : QString::number(Rate);
}

// Appends to both lists without clearing them. Groups gets one entry more than Values, the closing
// "X": rates 10 and -1 give Values "10", "-1" and Groups "10", "M1", "X".
void DocsListRateGroups(const QList<int>& Rates, QStringList& Values, QStringList& Groups)
{
    for (int r : Rates) {
        Values << QString::number(r);
        Groups << DocsListRateName(r);
    }
    Groups << QStringLiteral("X");
}

// Wraps the sum expression of one row so that it counts for one rate group only. List names the
// rates to take, Exclude the rates to leave out; List wins when both are given, and with neither
// the plain expression comes back.
QString DocsListRateSumSQL(const TPricingRules& Rules, TSummaryType Type, const QString& Price, const QString& Q,
                           const QString& Quantity, const QString& Nds, const QString& RateColumn, const QString& List,
                           const QString& Exclude)
{
    const QString value = Rules.GetSummarySQL(Type, Price, Q, Nds, RateColumn);
    if (List.isEmpty() && Exclude.isEmpty()) return value;
    const QString test = List.isEmpty() ? RateColumn + QStringLiteral(" not in (") + Exclude + u')'
                                        : RateColumn + QStringLiteral(" in (") + List + u')';
    // A row of another rate gives 0, but a row whose own inputs are null gives null, so an unknown
    // amount does not turn into a zero. The VAT column matters to this test only when the VAT
    // itself is summed.
    QString isNull = Quantity + QStringLiteral(" is null or ") + Price + QStringLiteral(" is null");
    if (Type == stNDS) isNull += QStringLiteral(" or ") + Nds + QStringLiteral(" is null");
    return QStringLiteral("iif(") + test + u',' + value + QStringLiteral(",iif(") + isNull + QStringLiteral(",null,0))");
}

// Each piece starts with a comma, so S must already hold a column. The subquery stands as a single
// value: a document may have at most one value per name, or the statement fails. For id 7 the
// column is called AdvInfo7.
void DocsListAdvInfoColumns(QStringList& S, const QList<int64_t>& IDs, const QString& Doc)
{
    for (int64_t id : IDs)
        S << QStringLiteral(",(select fvalue from %1_adv_values where id_%1 = i.id and id_%1_adv_names=%2) as AdvInfo%2")
                 .arg(Doc)
                 .arg(id);
}

// Order is an index into the captions of DocsListOrders, so the two must change together. Index
// 13, the order by sums, has no field list here and gives an empty string, as an unknown index
// does.
QString DocsListOrderFields(int Order, const char* OrgName)
{
    const QString org = QString::fromLatin1(OrgName);
    switch (Order) {
    case 0: return QStringLiteral("DATE_DOC;NUMBER_DOC");
    case 1: return QStringLiteral("DATE_DOC DESC;NUMBER_DOC DESC");
    case 2: return QStringLiteral("DATE_SHIPPING;NUMBER_DOC");
    case 3: return QStringLiteral("DATE_SHIPPING DESC;NUMBER_DOC DESC");
    case 4: return QStringLiteral("NUMBER_DOC;DATE_DOC");
    case 5: return QStringLiteral("NUMBER_DOC DESC;DATE_DOC DESC");
    case 6: return QStringLiteral("DATE_DOC;TIME_DOC");
    case 7: return QStringLiteral("DATE_DOC DESC;TIME_DOC DESC");
    case 8: return QStringLiteral("NAME_DOC_REASON");
    case 9: return QStringLiteral("ID");
    case 10: return QStringLiteral("ID DESC");
    case 11: return QStringLiteral("NAME_STORAGE");
    case 12: return org;
    case 14: return QStringLiteral("SMALLNAME_ORGS");
    case 15: return org + QStringLiteral(";NUMBER_DOC_CONTRACT");
    default: return QString();
    }
}

// The position of a caption is its order number in DocsListOrderFields; a new caption goes to the
// end, or the later cases there must be renumbered.
const QStringList& DocsListOrders()
{
    static const QStringList l = {
        QStringLiteral("Дата,Номер"),
        QStringLiteral("Дата,Номер (по убыванию)"),
        QStringLiteral("Дата отгрузки, Номер"),
        QStringLiteral("Дата отгрузки, Номер (по убыванию)"),
        QStringLiteral("Номер,Дата"),
        QStringLiteral("Номер,Дата (по убыванию)"),
        QStringLiteral("Дата,Время"),
        QStringLiteral("Дата,Время (по убыванию)"),
        QStringLiteral("Основание"),
        QStringLiteral("Хронология оформления"),
        QStringLiteral("Хронология оформления   (по убыванию)"),
        QStringLiteral("Склад"),
        QStringLiteral("Контрагент"),
        QStringLiteral("Суммы (по убыванию)"),
        QStringLiteral("Контрагент (укороченный)"),
        QStringLiteral("Контрагент, договор"),
    };
    return l;
}

namespace {
// Milliseconds are dropped, so the bounds work in whole seconds.
Variant timeParam(const QTime& t) { return Variant::FromDateTime(EncodeTime(t.hour(), t.minute(), t.second(), 0)); }
}  // namespace

// Two kinds of time limits meet here. The interval times hold on every day of the period, while
// MinTime and MaxTime refine only its first and last day. With MinDate 5 March and MinTime 10:00,
// a document of 6 March 09:00 is listed; with MinTimeInterval 10:00 it is not.
void DocsListPeriodFilter(QStringList& S, QMap<QString, Variant>& P, const TDocsListPeriod& F)
{
    if (F.MinTimeInterval) {
        S << QStringLiteral("and i.time_doc>=:p_min_time_interval");
        P[QStringLiteral("p_min_time_interval")] = timeParam(*F.MinTimeInterval);
    }
    if (F.MaxTimeInterval) {
        S << QStringLiteral("and i.time_doc<=:p_max_time_interval");
        P[QStringLiteral("p_max_time_interval")] = timeParam(*F.MaxTimeInterval);
    }
    // A document without a shipping date fails any comparison, so under ByShippingDate it leaves
    // the list as soon as one date bound is set.
    const QString D = F.ByShippingDate ? QStringLiteral("date_shipping") : QStringLiteral("date_doc");
    if (F.MinDate.isValid()) {
        // MinTime counts only together with MinDate; without a valid date it is ignored, and
        // MaxTime depends on MaxDate in the same way.
        if (F.MinTime) {
            S << QStringLiteral("and (i.%1>:p_min_date or i.%1=:p_min_date   and i.time_doc>=:p_min_time)").arg(D);
            P[QStringLiteral("p_min_time")] = timeParam(*F.MinTime);
        } else {
            S << QStringLiteral("and i.%1>=:p_min_date").arg(D);
        }
        P[QStringLiteral("p_min_date")] = Variant::FromDateTime(QDateToDateTime(F.MinDate));
    }
    if (F.MaxDate.isValid()) {
        if (F.MaxTime) {
            S << QStringLiteral("and (i.%1<:p_max_date or i.%1=:p_max_date   and i.time_doc<=:p_max_time)").arg(D);
            P[QStringLiteral("p_max_time")] = timeParam(*F.MaxTime);
        } else {
            S << QStringLiteral("and i.%1<=:p_max_date").arg(D);
        }
        P[QStringLiteral("p_max_date")] = Variant::FromDateTime(QDateToDateTime(F.MaxDate));
    }
}

// The conditions expect the document table under the alias i and, for the goods filter, its rows
// under ir; the query they are added to must have both. Doc is the table name from which the names
// of the value table and the id columns are made.
void DocsListCommonFilters(QStringList& S, QMap<QString, Variant>& P, const TDocsListFilter& F, const QString& Doc)
{
    if (!F.AdvFilters.isEmpty()) {
        QStringList c;
        // A document matches only through a stored value: one with no value under that name
        // satisfies neither the "yes" nor the "no" choice.
        for (const TDocsListAdvFilter& a : F.AdvFilters)
            c << QStringLiteral("exists(select id from %1_adv_values where id_%1= i.id and id_%1_adv_names=").arg(Doc) +
                     QString::number(a.ID) + QStringLiteral(" and ( fvalue in (") +
                     (a.ItemIndex == 1 ? QStringLiteral("'1','True'") : QStringLiteral("'0','False'")) +
                     QStringLiteral(")))");
        // The brackets keep an "or" between these tests from loosening the other conditions of the
        // query.
        S << QStringLiteral("and (") + c.join(F.AdvFiltersOr ? QStringLiteral(" or ") : QStringLiteral(" and ")) + u')';
    }
    // This tree condition is placed inside a subquery on orgs, so it must be written for the
    // columns of that table, while the trees passed to DocsListRefFilter go straight into the main
    // query.
    if (!F.ParentOrgsTree.isEmpty())
        S << QStringLiteral("and i.id_storage in (select id from orgs where ") + F.ParentOrgsTree + u')';
    if (F.InfoPreq == 1) S << QStringLiteral("and i.info_preq is not null");
    if (F.InfoPreq == 2) S << QStringLiteral("and i.info_preq is  null");
    DocsListPeriodFilter(S, P, F);
    if (F.ShippingStatus == 1) S << QStringLiteral("and i.date_shipping is not null");
    if (F.ShippingStatus == 2) S << QStringLiteral("and i.date_shipping is null");
    DocsListRefFilter(S, P, F.IDUser, F.UserText, QString(), QStringLiteral("and i.id_db_users="),
                      QStringLiteral("and exists(select id from db_users where id = i.id_db_users and name containing :p_username)"),
                      QStringLiteral("p_username"));
    DocsListRefFilter(S, P, F.IDAgent, F.AgentText, QString(), QStringLiteral("and i.id_orgs_agent="),
                      QStringLiteral("and exists(select id from orgs where id=i.id_orgs_agent and name containing :p_manager_name)"),
                      QStringLiteral("p_manager_name"));
    if (F.WayBillFilter == 1)
        S << QStringLiteral("and  exists(select first 1 id from waybill_rows where id_%1 = i.id)").arg(Doc);
    if (F.WayBillFilter == 2)
        S << QStringLiteral("and not exists(select first 1 id from waybill_rows where id_%1 = i.id)").arg(Doc);
    if (!F.CashSerialNum.isEmpty()) {
        S << QStringLiteral("and i.cash_serial_num = :p_cash_serial_num");
        P[QStringLiteral("p_cash_serial_num")] = F.CashSerialNum;
    }
    if (!F.CashSession.isEmpty()) {
        S << QStringLiteral("and i.cash_session = :p_cash_session");
        P[QStringLiteral("p_cash_session")] = F.CashSession;
    }
    // This condition tests a row, not the document: sums made over ir then cover only the rows
    // with the chosen goods.
    DocsListRefFilter(S, P, F.IDGoods, F.GoodsText, QString(), QStringLiteral("and ir.id_goods = "),
                      QStringLiteral("and exists(select id from goods where id=ir.id_goods and name containing :p_goods_name)"),
                      QStringLiteral("p_goods_name"));
    DocsListRefFilter(S, P, F.IDStorage, F.StorageText, F.StoragesTree, QStringLiteral("and i.id_storage = "),
                      QStringLiteral("and exists(select id from orgs where id = i.id_storage and name containing :p_nm_st)"),
                      QStringLiteral("p_nm_st"));
    DocsListRefFilter(S, P, F.IDOrg, F.OrgText, F.OrgsTree, QStringLiteral("and i.id_orgs = "),
                      QStringLiteral("and exists(select id from orgs where id = i.id_orgs and  name containing :p_nm_org)"),
                      QStringLiteral("p_nm_org"));
    DocsListRefFilter(S, P, F.IDDocReason, F.DocReasonText, F.DocReasonsTree, QStringLiteral("and i.id_doc_reasons = "),
                      QStringLiteral("and exists(select id from doc_reasons where id = i.id_doc_reasons and name containing "
                                     ":p_nm_doc_reason)"),
                      QStringLiteral("p_nm_doc_reason"));
}

// Stores the ids in temp_ids under Tag, so that later statements of the same transaction can pick
// them by tag instead of carrying a long list in their text.
void DocsListPutIDs(TFbTransaction& Tr, const QList<qint64>& IDs, const QString& Tag)
{
    PutTempIDs(&Tr, Tag, IDs);
}

QString DocsListDocName(const Variant& Number, const Variant& Date)
{
    return QStringLiteral("№") + Number.ToString() + QStringLiteral(" от ") +
           FormatDateTime(QStringLiteral("dd.mm.yyyy"), Date.ToDateTime());
}

// Returns an empty string on success and also for an empty list, otherwise the text to show. The
// ids, the caller's check and the delete share one transaction, so either the whole selection goes
// or nothing does.
QString DocsListDelete(TFbDatabase* DB, const QList<qint64>& IDs, const TDocsListHost& Host, const QString& Doc,
                       const QString& Right, const TDocsListDeleteCheck& Check)
{
    // A host without HasRight is treated as granting each right, while one without IsAdmin means
    // an ordinary user.
    auto right = [&](const QString& key) { return !Host.HasRight || Host.HasRight(key); };
    if (IDs.isEmpty()) return QString();
    if (!right(Right + QStringLiteral(":EDIT"))) return QStringLiteral("У данного пользователя нет доступа к данной операции");
    const bool admin = Host.IsAdmin && Host.IsAdmin();
    const TDateTime today = Host.Today != 0 ? Host.Today : Date();
    TDocDateRules rules(Host.Ini, [admin] { return admin; }, today);
    // For a user who is not an administrator, a date other than today needs the OLD_DATE right,
    // and both minimum-date rules must also pass. The rule refers to local variables of this call,
    // so Check may use it but must not keep it.
    const TDocsListDateRule dateRule = [&](TDateTime Date, const QString& Name) {
        const TDateTime date = DateOf(Date);
        if (!admin && ((date != DateOf(today) && !right(Right + QStringLiteral(":EDIT:OLD_DATE"))) ||
                       !rules.CheckMinDateDocsEdit(false, date) || !rules.CheckMinDateSeeDoc(date)))
            return QStringLiteral("Ограничение доступа к старым документам: ") + Name;
        return QString();
    };
    const QString tag = Doc.toUpper() + QStringLiteral("_DELETE");
    TFbTransaction tr(nullptr, DB);
    tr.SetParams(true, false, false);
    try {
        tr.StartTransaction();
        DocsListPutIDs(tr, IDs, tag);
        // The check runs after the ids are stored, so its queries can select by the tag, and
        // before the delete, while the documents can still be read.
        if (const QString refusal = Check(tr, tag, dateRule); !refusal.isEmpty()) {
            tr.Rollback();
            return refusal;
        }
        TFbQuery del(nullptr, &tr);
        del.SetSQL(QStringLiteral("delete from ") + Doc +
                   QStringLiteral(" where id in (select ti.id from temp_ids ti where ti.tagvalue = :TAG)"));
        del.SetParamByName(QStringLiteral("TAG"), tag);
        del.ExecQuery();
        tr.Commit();
    } catch (const Exception& e) {
        // The failure may come from the start of the transaction itself, when there is nothing to
        // roll back.
        if (tr.Active()) tr.Rollback();
        return e.Message();
    }
    return QString();
}

// Adds at most one condition, the most exact one available: the id, then the typed text, then the
// tree. Text of blanks only counts as empty. ByName must contain the parameter named in Param,
// since the text is bound and not written into the statement.
void DocsListRefFilter(QStringList& S, QMap<QString, Variant>& P, int64_t ID, const QString& Text,
                       const QString& Tree, const QString& ByID, const QString& ByName, const QString& Param)
{
    if (ID != 0) {
        S << ByID + QString::number(ID);
    } else if (!Text.trimmed().isEmpty()) {
        S << ByName;
        P[Param] = Text.trimmed();
    } else if (!Tree.isEmpty()) {
        S << QStringLiteral("and  ") + Tree;
    }
}

// Which (0 to 3, clamped) picks only the wording of the error. "9:30" fails the form with seconds
// and passes the second one as 09:30:00; empty text throws, so an unset limit must not be sent
// here.
QTime ParseDocsListTime(const QString& Text, int Which)
{
    static const char* const prefix[] = {
        "Указано мин.время в недопустимом формате.\r\nсообщение: ",
        "Указано макс.время в недопустимом формате.\r\nсообщение: ",
        "Указано уточняющее мин.время в недопустимом формате.\r\nсообщение: ",
        "Указано уточняющее макс.время в недопустимом формате.\r\nсообщение: "};
    const QString t = Text.trimmed();
    QTime r = QTime::fromString(t, QStringLiteral("H:mm:ss"));
    if (!r.isValid()) r = QTime::fromString(t, QStringLiteral("H:mm"));
    if (!r.isValid())
        throw Exception(QString::fromUtf8(prefix[qBound(0, Which, 3)]) + u'"' + Text +
                        QStringLiteral("\" - неверное значение времени"));
    return r;
}

// Looks the fields up once, so that no names are searched for on each row. The field pointers
// belong to DS, which must outlive this object.
TDocsListRowTotals::TDocsListRowTotals(TDataSet* DS, const QList<int>& Rates, const TDocsListLayout& Layout)
    : m_layout(Layout)
{
    QList<int> rates = Rates;
    // The group for the remaining rates goes last. The order matters: the position of a group is
    // also its bit number in RATE_GROUPS.
    rates << INT_MAX;
    for (int r : rates) {
        const QString n = DocsListRateName(r);
        TGroup g;
        g.Rate = r;
        for (int i = 0; i < 3; ++i) {
            const QString suffix = QString::fromLatin1(m_layout[i].Suffix);
            // Even places hold the sums and odd places the VAT, a pair for each layout entry; the
            // other methods rely on this. A field that is not found counts as zero later.
            g.F[2 * i] = DS->FindField(QStringLiteral("SUMMARY_GOODS_NDS") + n + suffix);
            g.F[2 * i + 1] = DS->FindField(QStringLiteral("SUMMARY_NDS") + n + suffix);
        }
        m_groups.push_back(g);
    }
    m_mask = DS->FindField(QStringLiteral("RATE_GROUPS"));
}

namespace {
// Money to four decimals, as the totals keep it; 0 for null.
inline int64_t rawMoney(TField* f)
{
    if (!f) return 0;
    const Variant v = f->Value();
    // Rounded, not cut, because a decimal amount may lie just below its value as a double: 12.34
    // has to become 123400, not 123399.
    return v.IsEmptyOrNull() ? 0 : int64_t(std::llround(v.ToDouble() * 10000.0));
}
}  // namespace

// Passes one group's three sum and VAT pairs to the summary, with the layout deciding which slot
// each pair fills. The temporary values are cleared first, so slots outside the layout do not keep
// amounts of the previous call.
void TDocsListRowTotals::addValues(TSummary& Summary, int Rate, const int64_t V[6]) const
{
    Summary.ClearTMP();
    Summary.CurrNDSOut = Summary.CurrNDSSup = Summary.CurrNDSIn = Rate;
    for (int i = 0; i < 3; ++i) {
        const Currency sum = Currency::FromRaw(V[2 * i]), vat = Currency::FromRaw(V[2 * i + 1]);
        switch (m_layout[i].Slot) {
        case dlsOut: Summary.CurrSummaryOut = sum; Summary.CurrSummaryNDSOut = vat; break;
        case dlsOut1: Summary.CurrSummaryOut1 = sum; Summary.CurrSummaryNDSOut1 = vat; break;
        case dlsSup: Summary.CurrSummarySup = sum; Summary.CurrSummaryNDSSup = vat; break;
        case dlsIn: Summary.CurrSummaryIn = sum; Summary.CurrSummaryNDSIn = vat; break;
        }
    }
    Summary.Add();
}

// Adds the current row at once, all its groups included, without the mask or the pooling; a row
// added here must not go through Accumulate too, or it counts twice.
void TDocsListRowTotals::Add(TSummary& Summary) const
{
    for (const TGroup& g : m_groups) {
        int64_t v[6];
        for (int i = 0; i < 6; ++i) v[i] = rawMoney(g.F[i]);
        addValues(Summary, g.Rate, v);
    }
}

// Pools the current row per rate, so the summary is called about once a group and not once a row.
// The pooled part reaches the summary only through Flush.
void TDocsListRowTotals::Accumulate(TSummary& Summary)
{
    // Without the mask field all bits are set and each group is read. A mask of 5 (binary 101)
    // reads groups 0 and 2 only; groups from 63 on have no usable bit and are always read.
    const int64_t mask = m_mask ? m_mask->Value().ToInt64() : -1;
    for (size_t n = 0; n < m_groups.size(); ++n) {
        TGroup& g = m_groups[n];
        if (n < 63 && !(mask & (int64_t(1) << n))) continue;  // no rows of that rate
        // The VAT of a rate group comes from the same rows as its sums: a
        // group without sums has nothing to add.
        int64_t v[6] = {rawMoney(g.F[0]), 0, rawMoney(g.F[2]), 0, rawMoney(g.F[4]), 0};
        if (v[0] == 0 && v[2] == 0 && v[4] == 0) continue;
        v[1] = rawMoney(g.F[1]);
        v[3] = rawMoney(g.F[3]);
        v[5] = rawMoney(g.F[5]);
        // With a positive rate a zero VAT beside a sum is worked out by the
        // summary from that row's sum: add such a row as it is.
        const bool own = g.Rate > 0 && g.Rate != INT_MAX &&
                         ((v[0] != 0 && v[1] == 0) || (v[2] != 0 && v[3] == 0) || (v[4] != 0 && v[5] == 0));
        // Pooling would hide the zero: rows of 110 with VAT 10 and 110 with VAT 0 at rate 10 would
        // become 220 with VAT 10, and the missing VAT would no longer be worked out.
        if (own) {
            addValues(Summary, g.Rate, v);
            continue;
        }
        // The sums are whole numbers of ten-thousandths, so adding many rows brings no rounding
        // error.
        for (int i = 0; i < 6; ++i) g.Acc[i] += v[i];
        g.Any = true;
    }
}

// Must follow the last Accumulate, or the pooled amounts are lost. The pools are emptied here, so
// a second call adds nothing.
void TDocsListRowTotals::Flush(TSummary& Summary)
{
    for (TGroup& g : m_groups) {
        if (g.Any) addValues(Summary, g.Rate, g.Acc);
        std::fill(std::begin(g.Acc), std::end(g.Acc), 0);
        g.Any = false;
    }
}

// The own summary is built from ndsarr because Rates has already been moved from; ndsarr must
// therefore stay declared before m_totals in the class.
TDBDocsListThread::TDBDocsListThread(QList<int> Rates, TSummary* Summary, const TDocsListLayout& Layout)
    : TDBThread(true, enUIB), ndsarr(std::move(Rates)), thSummary(Summary), m_layout(Layout),
      m_totals(std::make_unique<TSummary>(nullptr, QString(), ndsarr))
{
    DisconnectAfterExecute = true;
    // The rows go to the result as they are read, kept compactly (a long
    // list of repeating names and sums); the totals are made here.
    setProperty("orvBulkRows", true);
    setProperty("orvCompactRows", true);
}

TDBDocsListThread::~TDBDocsListThread() = default;

// Totals the rows and counts the documents in one pass, then puts the cursor back on the first
// row.
void TDBDocsListThread::DoRowsRead(TDataSet* Rows)
{
    TField* id = Rows->FindField(QStringLiteral("ID"));
    TDocsListRowTotals totals(Rows, ndsarr, m_layout);
    for (Rows->First(); !Rows->Eof(); Rows->Next()) {
        totals.Accumulate(*m_totals);
        const int64_t cur = id ? id->AsLargeInt() : 0;
        // Counts changes of the id, so the rows of one document must stand together: ids 5, 5, 7
        // give 2, but 5, 7, 5 give 3. The last id is kept in the object, so a document continued
        // in a further call is not counted again. Without an ID field the count stays as it was.
        if ((!m_anyRow && cur != 0) || (m_anyRow && cur != m_lastID)) ++QNTDocs;
        m_lastID = cur;
        m_anyRow = true;
    }
    totals.Flush(*m_totals);
    Rows->First();
}

// Replaces the contents of the caller's summary and does not add to them. It belongs after
// DoRowsRead, whose Flush completes the totals; the caller's summary must still exist then, and a
// null one means the totals are not wanted.
void TDBDocsListThread::HandOverResults()
{
    if (!thSummary) return;
    thSummary->Clear();
    m_totals->AssignTo(*thSummary);
}
