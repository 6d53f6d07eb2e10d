/*
 * Finds payments whose joins to contracts, invoice rows and service journal entries do not add up
 * to the payment or belong to another organisation, and repairs them. CheckPayStatement builds the
 * list's select, CheckPayRowOf turns its current record into a plain row, and the repair functions
 * work from that row. JoinAllPayments runs the list through three passes and needs it reloaded
 * after any pass that changed something, because the sums in it are then out of date. Incoming and
 * outgoing payments share the code, with TCheckDirection supplying the table names. The test for a
 * wrong join stands both in DirectionSelect and in RemoveWrongPaymentJoins, so the two must change
 * together.
 */
#include "club/CheckPayTovar.h"

#include "club/PaymentJoins.h"
#include "core/DataSet.h"
#include "datamodule/Statements.h"
#include "settings/RightRows.h"
#include "club/ClubHelpers.h"

// The same literal is repeated in the registered row below; the two must stay equal.
const char* const kRightCheckPaySummaries = "MONEYS:CHECKPAYSUMMARIES";

void RegisterCheckPayRights()
{
    // Static, so the rows outlive this call whether or not the registry copies them.
    static const TRightRow rows[] = {
        {"MONEYS:CHECKPAYSUMMARIES", "Проверка корректности привязок оплат к товарам, услугам, договорам",
         "Проверка корректности привязок оплат к товарам, услугам, договорам", true, 0},
    };
    RegisterRightRows(rows);
}

namespace {

// The names of one payment direction as the check reads them.
struct TCheckDirection {
    // The select writes this as type_pay, 0 for incoming and 1 for outgoing, and CheckPayRowOf
    // turns it back.
    bool In;
    const char* Dir;    // "in" / "out": the payment and joins tables
    const char* Side;   // the other side: its contracts and invoices
};
// An outgoing payment is joined to incoming documents: out_payment_joins points at
// in_orgs_contracts and in_invoices_rows. For kIn the names swap.
const TCheckDirection kOut{false, "out", "in"};
const TCheckDirection kIn{true, "in", "out"};
const TCheckDirection& DirectionOf(bool In) { return In ? kIn : kOut; }


// The sum of the payment's joins of table alias j through From, where Cond
// holds; 0 when none.
QString CheckPayTovarJoinSum(const TCheckDirection& D, const QString& From, const QString& Cond)
{
    // This is a correlated subselect: a is the payment of the outer query. From and Cond are
    // appended directly after a name, so they must begin with a space.
    return QStringLiteral("coalesce((select sum(%1) from %2_payment_joins j%3 where j.id_%2_payments = a.id%4),0)")
        .arg(PaymentJoinAmountSQL(QStringLiteral("j")), ClubL(D.Dir), From, Cond);
}

// ByOrg limits the payments themselves, while ByOrg1 only narrows which wrong joins are summed, by
// the organisation of the joined document. Each joined table that holds the organisation has the
// alias b, which lets one org1 condition serve them all.
QString DirectionSelect(const TCheckDirection& D, bool ByOrg, bool ByOrg1)
{
    const QString side = ClubL(D.Side);
    const QString org1 = ByOrg1 ? QStringLiteral(" and b.id_orgs =:ID_ORGS1") : QString();
    QString wrong = CheckPayTovarJoinSum(D, QStringLiteral(" join %1_orgs_contracts b on b.id = j.id_%1_orgs_contracts").arg(side),
                            QStringLiteral(" and b.id_orgs <> a.id_orgs") + org1) +
                    QStringLiteral("+") +
                    CheckPayTovarJoinSum(D,
                            QStringLiteral(" join %1_invoices_rows r on r.id = j.id_%1_invoices_rows join %1_invoices b on b.id = r.id_%1_invoices")
                                .arg(side),
                            QStringLiteral(" and b.id_orgs <> a.id_orgs") + org1);
    // Only incoming payments join to service journal entries. Such a join also counts as wrong
    // when the entry has an outgoing contract, even if the organisation matches.
    if (D.In)
        wrong += QStringLiteral("+") +
                 CheckPayTovarJoinSum(D, QStringLiteral(" join service_job_journal_cl b on b.id = j.id_service_job_journal_cl"),
                         QStringLiteral(" and (b.id_orgs <> a.id_orgs or b.id_out_orgs_contracts is not null)") + org1);
    // The casts give both halves of the union the same column types. A payment without a linked
    // organisation or storage shows the name typed into the payment itself.
    return QStringLiteral(
               "select a.id, a.date_doc, cast(a.number_doc as varchar(50)) as number_doc, a.is_without_joins, a.summary, a.id_orgs, "
               "a.id_storage, cast(coalesce(o.name, coalesce(a.nm_org,'') || coalesce(' ' || a.ext_org,'')) as varchar(700)) as name_org, "
               "cast(coalesce(s.name, coalesce(a.nm_storage,'') || coalesce(' ' || a.ext_storage,'')) as varchar(700)) as name_storage, "
               "a.type_doc, cast(%1 as smallint) as type_pay, cast('%2' as varchar(30)) as type_pay_name, "
               "cast(%3 as numeric(18,4)) as summary_join, cast(%4 as numeric(18,4)) as summary_join1 "
               "from %5_payments a left join orgs o on o.id = a.id_orgs left join orgs s on s.id = a.id_storage where 1=1%6")
        .arg(D.In ? QStringLiteral("0") : QStringLiteral("1"),
             D.In ? QStringLiteral("Входящая выплата") : QStringLiteral("Исходящая выплата"), CheckPayTovarJoinSum(D, QString(), QString()), wrong,
             ClubL(D.Dir), ByOrg ? QStringLiteral(" and a.id_orgs =:ID_ORGS") : QString());
}

Currency CheckPayTovarMoneyOf(const TDataSet& ClubL, const char* Name)
{
    TField* f = ClubL.FieldByName(QString::fromLatin1(Name));
    return f->IsNull() ? Currency() : f->AsCurrency();
}

}  // namespace

// PO has to be one of cpAllPayments, cpOutgoing and cpIncoming, since a select is added only on a
// match.
QString CheckPayStatement(int PO, bool ByOrg, bool ByOrg1)
{
    QStringList selects;
    if (PO == cpAllPayments || PO == cpOutgoing) selects << DirectionSelect(kOut, ByOrg, ByOrg1);
    if (PO == cpAllPayments || PO == cpIncoming) selects << DirectionSelect(kIn, ByOrg, ByOrg1);
    // A payment is listed if its joined sum differs or if wrong joins remain. One of 100 with 100
    // joined, 30 of it to another organisation, has summary_bad 0 but is kept by summary_join1.
    return QStringLiteral("select t.*, cast(t.summary - t.summary_join as numeric(18,4)) as summary_bad from (") +
           selects.join(QStringLiteral(" union all ")) +
           QStringLiteral(") t where round(t.summary-t.summary_join,4)<>0 or round(t.summary_join1,4)<>0 "
                          "order by t.name_org, t.date_doc, t.id");
}

TCheckPayRow CheckPayRowOf(const TDataSet& List)
{
    TCheckPayRow r;
    r.Id = List.FieldByName(QStringLiteral("ID"))->AsLargeInt();
    r.In = List.FieldByName(QStringLiteral("TYPE_PAY"))->AsInteger() == 0;
    TField* org = List.FieldByName(QStringLiteral("ID_ORGS"));
    // A null organisation is held as 0, and RemoveWrongPaymentJoins turns 0 back into null when it
    // binds the parameter.
    r.IdOrgs = org->IsNull() ? 0 : org->AsLargeInt();
    r.WithoutJoins = List.FieldByName(QStringLiteral("IS_WITHOUT_JOINS"))->AsInteger() != 0;
    r.Summary = CheckPayTovarMoneyOf(List, "SUMMARY");
    r.SummaryJoin = CheckPayTovarMoneyOf(List, "SUMMARY_JOIN");
    r.SummaryJoin1 = CheckPayTovarMoneyOf(List, "SUMMARY_JOIN1");
    r.NameOrg = List.FieldByName(QStringLiteral("NAME_ORG"))->AsString();
    return r;
}

TCheckPayTotals CheckPayTotals(TDataSet& List)
{
    TCheckPayTotals t;
    if (!List.Active()) return t;
    // Summing moves the cursor through the whole list, so the record the user stood on is
    // remembered and restored. An empty list has no record to go back to.
    const int at = List.RecNo();
    for (List.First(); !List.Eof(); List.Next()) {
        t.Summary += CheckPayTovarMoneyOf(List, "SUMMARY");
        t.Join += CheckPayTovarMoneyOf(List, "SUMMARY_JOIN");
        t.Join1 += CheckPayTovarMoneyOf(List, "SUMMARY_JOIN1");
    }
    if (at > 0) List.SetRecNo(at);
    return t;
}

// Returns true when the delete was run, which does not tell whether it removed anything. It takes
// wrong joins of every other organisation, even if the list was narrowed by ID_ORGS1.
bool RemoveWrongPaymentJoins(TStatements& S, const TCheckPayRow& Row)
{
    if (Row.SummaryJoin == Currency()) return false;
    const TCheckDirection& D = DirectionOf(Row.In);
    const QString dir = ClubL(D.Dir), side = ClubL(D.Side);
    QString sql = QStringLiteral(
                      "delete from %1_payment_joins a where a.id_%1_payments = :id_pay and ("
                      "exists (select 1 from %2_orgs_contracts b where b.id = a.id_%2_orgs_contracts and b.id_orgs <> :id_org) "
                      "or exists (select 1 from %2_invoices_rows r join %2_invoices b on b.id = r.id_%2_invoices "
                      "where r.id = a.id_%2_invoices_rows and b.id_orgs <> :id_org)")
                      .arg(dir, side);
    if (D.In)
        sql += QStringLiteral(
            " or exists (select 1 from service_job_journal_cl b where b.id = a.id_service_job_journal_cl "
            "and (b.id_orgs <> :id_org or b.id_out_orgs_contracts is not null))");
    // Closes the bracket opened after the payment condition. Without that grouping the or branches
    // would also delete joins of other payments.
    sql += u')';
    // With a null organisation the <> comparisons are never true in SQL, so only the contract test
    // on service entries can still match.
    S.ExecSQLByName(sql, {QStringLiteral("id_pay"), QStringLiteral("id_org")},
                    {Variant(Row.Id), Row.IdOrgs ? Variant(Row.IdOrgs) : Variant::Null()});
    return true;
}

void DeleteAllPaymentJoins(TStatements& S, bool In, int64_t IdPayment)
{
    const QString dir = ClubL(DirectionOf(In).Dir);
    S.ExecSQL(QStringLiteral("delete from %1_payment_joins where id_%1_payments=:id").arg(dir), {Variant(IdPayment)});
}

// Wrong joins are removed first, so SummaryJoin works only with those that may stay. A payment
// that needs no joins loses all of them instead.
void RepairPayment(TStatements& S, const TCheckPayRow& Row)
{
    RemoveWrongPaymentJoins(S, Row);
    if (Row.WithoutJoins)
        DeleteAllPaymentJoins(S, Row.In, Row.Id);
    else
        SummaryJoin(S, Row.In, Row.Id, nullptr);
}

QString CheckPayPassText(int Pass)
{
    switch (Pass) {
    case 1: return QStringLiteral(" 1/3: Идет исправление привязок с оплат, где привязки не требуются");
    case 2: return QStringLiteral(" 2/3: Идет согласование переплат");
    default: return QStringLiteral("3/3: Идет согласование недоплат");
    }
}

// Pass 1 takes joins that should not exist. Of payments that need joins, 100 with 120 joined falls
// to pass 2 and 100 with 80 to pass 3; equal sums are left alone by both.
bool CheckPayPassTouches(int Pass, const TCheckPayRow& Row)
{
    switch (Pass) {
    case 1:
        return (Row.WithoutJoins && Row.SummaryJoin != Currency()) || Row.SummaryJoin1 != Currency();
    case 2: return !Row.WithoutJoins && Row.Summary < Row.SummaryJoin;
    default: return !Row.WithoutJoins && Row.Summary > Row.SummaryJoin;
    }
}

void CheckPayPassRepair(TStatements& S, int Pass, const TCheckPayRow& Row)
{
    // Both deletes may run for one row: the conditions use the sums read from the list, which the
    // first delete does not change.
    if (Pass == 1) {
        if (Row.SummaryJoin1 != Currency()) RemoveWrongPaymentJoins(S, Row);
        if (Row.WithoutJoins && Row.SummaryJoin != Currency()) DeleteAllPaymentJoins(S, Row.In, Row.Id);
        return;
    }
    SummaryJoin(S, Row.In, Row.Id, nullptr);
}

// Returns true only when all three passes reached the end. On a false result the repairs already
// made are not undone here.
bool JoinAllPayments(TStatements& S, TDataSet& List, const TCheckPayAllHooks& Hooks)
{
    bool changed = false;
    for (int pass = 1; pass <= 3; ++pass) {
        // The next pass compares sums, so it must not run on a list read before the last repairs.
        // A missing or failed reload therefore ends the work; a pass that changed nothing needs no
        // reload.
        if (pass > 1 && changed) {
            if (!Hooks.Reload || !Hooks.Reload()) return false;
        }
        if (!List.Active()) return false;
        changed = false;
        if (Hooks.PassStarted) Hooks.PassStarted(pass, CheckPayPassText(pass));
        for (List.First(); !List.Eof(); List.Next()) {
            const TCheckPayRow row = CheckPayRowOf(List);
            if (CheckPayPassTouches(pass, row)) {
                if (Hooks.Touching) Hooks.Touching(row.NameOrg);
                CheckPayPassRepair(S, pass, row);
                changed = true;
            }
            // Called for untouched rows too, so progress and a stop request are handled on every
            // record; a stop takes effect after the current row's repair.
            if (Hooks.RowDone && !Hooks.RowDone()) return false;
        }
    }
    return true;
}
