/*
 * Keeps the join rows between payments and documents in line with the amounts. SummaryJoinDoc sets
 * the joined total of one payment and one document, while SummaryJoin brings the joins of a whole
 * payment to its amount by adding to open documents or taking back from joined ones. Both take
 * their table names from TJoinDirection, run in InJoinTransaction, and lock the payment before
 * they read any sums. Amounts are read through the expression of PaymentJoinAmountSQL and compared
 * after RoundMoney2, so that remainders below its step do not lead to extra rows.
 */
#include "club/PaymentJoins.h"

#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "core/MathUtils.h"
#include "datamodule/Statements.h"

#include <memory>
#include "club/ClubHelpers.h"

namespace {

// The names of one payment direction; the only source of table and column
// names in the statements below.
struct TJoinDirection {
    const char* Payments;        // the payment table
    const char* Joins;           // its joins
    const char* PaymentColumn;   // the payment column of the joins
    const char* Contracts;       // the other side's contracts
    const char* ContractColumn;  // the contract column of the joins
    const char* ServiceColumn;   // the service column of the joins (none outgoing)
};

// The order is fixed by Direction: outgoing first, incoming second. A payment is joined to
// contracts of the opposite direction, and the null service column is what leaves the service
// parts out of the statements for outgoing payments.
const TJoinDirection kDirections[2] = {
    {"out_payments", "out_payment_joins", "id_out_payments", "in_orgs_contracts", "id_in_orgs_contracts", nullptr},
    {"in_payments", "in_payment_joins", "id_in_payments", "out_orgs_contracts", "id_out_orgs_contracts", "id_service_job_journal_cl"},
};

const TJoinDirection& Direction(bool IsPayIn) { return kDirections[IsPayIn ? 1 : 0]; }


const QString kNoPayment = QStringLiteral(
    "Нельзя выполнить процедуру согласования без указания порядкового номера записи в документах оплаты");


// Runs Work in the caller's transaction (started when idle, never ended
// here) or in a write transaction of its own, committed at the end and
// rolled back when anything fails.
template <class F>
void InJoinTransaction(TStatements& S, TFbTransaction* Tr, F Work)
{
    // An exception from Work passes through without a rollback here, so the caller has to end the
    // transaction. SavePayment relies on that to drop the payment row together with its joins.
    if (Tr) {
        if (!Tr->Active()) Tr->StartTransaction();
        Work(Tr);
        return;
    }
    std::unique_ptr<TFbTransaction> own(S.CreateTransaction(nullptr, true, false));
    own->StartTransaction();
    try {
        Work(own.get());
        own->Commit();
    } catch (...) {
        // Checked first because the failure may have come when the transaction was already over;
        // the exception goes on to the caller either way.
        if (own->Active()) own->Rollback();
        throw;
    }
}

// The payment's row, locked against a join run of another workstation until
// this transaction ends: its amount and counterparty.
struct TPaymentRow {
    Currency Summary;
    int64_t IdOrgs = 0;
};
// Must run before the joins are summed. Otherwise two runs could read the same joined total and
// both add the missing amount.
TPaymentRow LockPayment(TStatements& S, const TJoinDirection& D, int64_t IdPayment, TFbTransaction* Tr)
{
    const TVariantDynArray row = S.QueryValues(
        QStringLiteral("select summary,id_orgs from ") + ClubL(D.Payments) + QStringLiteral(" where id = :id with lock"),
        {Variant(IdPayment)}, Tr);
    // Throwing here lets the callers take it for granted that the payment exists before they write
    // joins to it.
    if (row.empty())
        throw Exception(QStringLiteral("Не удается найти указанную запись в документах оплаты (!") + QString::number(IdPayment));
    TPaymentRow r;
    r.Summary = ClubMoneyOf(row[0]);
    r.IdOrgs = row[1].IsEmptyOrNull() ? 0 : row[1].ToInt64();
    return r;
}

}  // namespace

// A stored summary wins; without one the amount is price times quantity over quantity_dnmr, with a
// null divisor taken as 1. Price 300, quantity 5 and divisor 2 give 750. The alias A is put before
// each column, and an empty one leaves the columns bare for statements on a single table.
QString PaymentJoinAmountSQL(const QString& A)
{
    const QString p = A.isEmpty() ? QString() : A + u'.';
    return QStringLiteral("coalesce(%1summary,%1price*%1quantity/coalesce(%1quantity_dnmr,1))").arg(p);
}

// Rounds to a multiple of 100 raw units in integer arithmetic, so no binary fraction can tip a
// tie. Raw 12350 is a tie between 12300 and 12400: truncate and down give 12300, up gives 12400,
// and nearest gives 12400 because 124 is even. Raw 12450 also becomes 12400 under nearest.
Currency RoundMoney2(Currency Value, int Mode)
{
    const int64_t raw = Value.Raw();
    int64_t whole = raw / 100;  // toward zero
    const int64_t rest = raw % 100;  // same sign as raw
    const int64_t absRest = rest < 0 ? -rest : rest;
    // One step away from zero, so a negative amount rounds as the mirror image of the positive
    // one.
    const int64_t away = raw < 0 ? -1 : 1;
    if (absRest != 0) {
        // The default mode is resolved to a concrete one first, so that the cases below can match
        // it.
        switch (ResolveRoundMode(Mode)) {
        case rpTruncate:
            break;
        // Differs from truncate: only the tie goes toward zero, and a rest above half still moves
        // away from it.
        case rpDown:
            if (absRest > 50) whole += away;
            break;
        case rpUp:
            if (absRest >= 50) whole += away;
            break;
        default:  // rpNearest: a tie goes to the even neighbour
            if (absRest > 50 || (absRest == 50 && (whole % 2 != 0))) whole += away;
            break;
        }
    }
    return Currency::FromRaw(whole * 100);
}

// Summary is the total wanted for the pair, not an amount to add. With 700 joined, a wanted 1000
// inserts 300, a wanted 500 takes 200 back, and a repeated call with the same amount changes
// nothing.
void SummaryJoinDoc(TStatements& S, bool IsPayIn, int64_t IdPayment, int TypeDoc, int64_t IdDoc, Currency Summary,
                    TFbTransaction* Tr)
{
    if (IdPayment == 0) throw Exception(kNoPayment);
    if (!IsPayIn && TypeDoc == pjService)
        throw Exception(QStringLiteral("НЕ может быть типа документа \"услуга\" для исходящих выплат"));
    if (TypeDoc == pjInvoiceRow) throw Exception(QStringLiteral("Привязка к товарам накладных пока в разработке."));
    const TJoinDirection& D = Direction(IsPayIn);
    // The document kind selects the column that gets the ID. The kinds are checked before a
    // transaction is opened, so a refused call writes nothing.
    const char* target = TypeDoc == pjService ? D.ServiceColumn : TypeDoc == pjContract ? D.ContractColumn : nullptr;
    if (!target) throw Exception(QStringLiteral("Неизвестный тип документа для увязки оплаты: ") + QString::number(TypeDoc));
    const Currency wanted = RoundMoney2(Summary, rpDefault);
    const QString joins = ClubL(D.Joins), pay = ClubL(D.PaymentColumn), doc = ClubL(target);
    // Shared by the delete and the sum: ID1 is the payment and ID2 the document, in the order of
    // ids.
    const QString pair = QStringLiteral(" where ") + pay + QStringLiteral(" = :ID1 and ") + doc + QStringLiteral(" = :ID2");
    const TVariantDynArray ids = {Variant(IdPayment), Variant(IdDoc)};

    InJoinTransaction(S, Tr, [&](TFbTransaction* tr) {
        LockPayment(S, D, IdPayment, tr);
        // Zero removes the pair's joins outright, without working out how much is joined.
        if (wanted == Currency()) {
            S.ExecSQL(QStringLiteral("delete from ") + joins + pair, ids, tr);
            return;
        }
        const Currency current = RoundMoney2(
            ClubMoneyOf(S.QueryValue(QStringLiteral("select sum(") + PaymentJoinAmountSQL() + QStringLiteral(") from ") + joins + pair,
                                 ids, tr)),
            rpDefault);
        // Only the difference is inserted, as a further join row. Rows already there keep their
        // own price and quantity, and one pair may therefore have several rows.
        if (wanted > current) {
            S.ExecSQL(QStringLiteral("insert into ") + joins + QStringLiteral(" (") + pay + u',' + doc + QStringLiteral(",summary") +
                          QStringLiteral(") VALUES (:ID1,:ID2,:SUMMARY)"),
                      {Variant(IdPayment), Variant(IdDoc), Variant(wanted - current)}, tr);
            return;
        }
        Currency excess = RoundMoney2(current - wanted, rpDefault);
        if (excess == Currency()) return;
        TClientDataSet rows;
        // The rows belong to one payment, so its date ties and the join ID decides: the highest ID
        // is given up first.
        S.ReadQuery(&rows,
                    QStringLiteral("select b.id,") + PaymentJoinAmountSQL(QStringLiteral("b")) + QStringLiteral(" as summary from ") +
                        ClubL(D.Payments) + QStringLiteral(" a join ") + joins + QStringLiteral(" b on b.") + pay +
                        QStringLiteral(" = a.id where b.") + pay + QStringLiteral(" = :ID1 and b.") + doc +
                        QStringLiteral(" = :ID2 order by a.date_doc desc,b.id desc"),
                    ids, tr);
        for (rows.First(); !rows.Eof() && excess > Currency(); rows.Next()) {
            const int64_t id = rows.Fields(0)->AsLargeInt();
            const Currency amount = ClubMoneyOf(rows.Fields(1)->Value());
            // With joins of 100 (ID 5) and 400 (ID 7) and a wanted total of 50, the excess is 450.
            // Join 7 is deleted, which leaves 50, and join 5 is cut to 50.
            if (amount <= excess) {
                S.ExecSQL(QStringLiteral("delete from ") + joins + QStringLiteral(" where id = :id"), {Variant(id)}, tr);
                excess = RoundMoney2(excess - amount, rpDefault);
            } else {
                // The stored summary takes precedence over price and quantity from now on, so the
                // reduced amount is what later sums see.
                S.ExecSQL(QStringLiteral("update ") + joins + QStringLiteral(" set summary = :summary where id = :id"),
                          {Variant(RoundMoney2(amount - excess, rpDefault)), Variant(id)}, tr);
                break;
            }
        }
    });
}

// The sign of the balance picks the branch: a payment above its joins is spread over open
// documents, one below them gives joins back. SummaryJoinDoc may run before it in the same
// transaction, and its joins count as already covered.
void SummaryJoin(TStatements& S, bool IsPayIn, int64_t IdPayment, TFbTransaction* Tr)
{
    if (IdPayment == 0) throw Exception(kNoPayment);
    const TJoinDirection& D = Direction(IsPayIn);
    const QString joins = ClubL(D.Joins), pay = ClubL(D.PaymentColumn), contracts = ClubL(D.Contracts), contract = ClubL(D.ContractColumn);

    InJoinTransaction(S, Tr, [&](TFbTransaction* tr) {
        const TPaymentRow payment = LockPayment(S, D, IdPayment, tr);
        const Currency joined = ClubMoneyOf(S.QueryValue(QStringLiteral("select sum(") + PaymentJoinAmountSQL() + QStringLiteral(") from ") +
                                                         joins + QStringLiteral(" where ") + pay + QStringLiteral(" = :ID"),
                                                     {Variant(IdPayment)}, tr));
        const Currency balance = RoundMoney2(payment.Summary - joined, rpDefault);
        // A payment that its joins cover exactly is left alone, so a repeated run writes nothing.
        if (balance == Currency()) return;
        // Kept positive in both directions, so either loop counts down to zero.
        Currency rest = balance < Currency() ? -balance : balance;
        TClientDataSet rows;

        if (balance > Currency()) {
            // The loop below reads this list by position: field 1 is the document ID, field 2 its
            // kind and field 5 the open amount. The literal kinds 2 and 3 must match the pj
            // constants. Payments by other payers' joins count too, since the inner sum covers the
            // document's joins whatever payment they belong to.
            QString sql = QStringLiteral("select date_doc,id,type_doc,summary_doc,summary_pay,summary_doc-summary_pay as summary_balance"
                                         " from (select c.date_doc,c.id,2 as type_doc,c.summary as summary_doc,"
                                         "coalesce((select sum(") +
                          PaymentJoinAmountSQL(QStringLiteral("j")) + QStringLiteral(") from ") + joins + QStringLiteral(" j where j.") +
                          contract + QStringLiteral(" = c.id),0) as summary_pay from ") + contracts +
                          QStringLiteral(" c where c.id_orgs = :ID_ORG and c.summary > 0");
            // Participants linked to a contract are left out, since the contract is listed with
            // its own amount and they would be paid twice. Cancelled services are left out as
            // well.
            if (D.ServiceColumn)
                sql += QStringLiteral(" union all select e.date_doc,p.id,3,p.summary,coalesce((select sum(") +
                       PaymentJoinAmountSQL(QStringLiteral("j")) + QStringLiteral(") from ") + joins + QStringLiteral(" j where j.") +
                       ClubL(D.ServiceColumn) +
                       QStringLiteral(" = p.id),0) from service_job_journal_cl p join service_job_journal e on e.id = "
                                      "p.id_service_job_journal where p.id_orgs = :ID_ORG and p.id_out_orgs_contracts is null"
                                      " and p.summary > 0 and e.cancelled_dt is null");
            // Oldest document first, with the ID breaking ties. Documents paid in full or above
            // their amount are dropped, so the open amount is above zero.
            sql += QStringLiteral(") where summary_doc>summary_pay order by 1,2");
            // The incoming statement uses ID_ORG in both halves of the union; binding by name lets
            // one value serve both.
            S.ReadQueryByName(&rows, sql, {QStringLiteral("ID_ORG")}, {Variant(payment.IdOrgs)}, tr);
            for (rows.First(); !rows.Eof() && rest > Currency(); rows.Next()) {
                const Currency open = ClubMoneyOf(rows.Fields(5)->Value());
                // A balance of 1500 over documents with 1000 and 800 open inserts joins of 1000
                // and 500. If the documents run out first, the rest stays unjoined and no error is
                // raised.
                const Currency amount = open < rest ? open : rest;
                const QString target = rows.Fields(2)->AsInteger() == pjService ? ClubL(D.ServiceColumn) : contract;
                S.ExecSQL(QStringLiteral("insert into ") + joins + QStringLiteral(" (") + pay + u',' + target +
                              QStringLiteral(",summary) values (:ID1,:ID2,:SUMMARY)"),
                          {Variant(IdPayment), Variant(rows.Fields(1)->AsLargeInt()), Variant(amount)}, tr);
                rest = RoundMoney2(rest - amount, rpDefault);
            }
            return;
        }

        // Takes back from this payment's own joins. Joins to contracts whose amount is not above
        // zero are not listed and stay as they are.
        QString sql = QStringLiteral("select c.date_doc,j.id,2 as type_doc,") + PaymentJoinAmountSQL(QStringLiteral("j")) +
                      QStringLiteral(" as summary from ") + joins + QStringLiteral(" j join ") + contracts +
                      QStringLiteral(" c on c.id = j.") + contract + QStringLiteral(" where j.") + pay +
                      QStringLiteral(" = :ID and c.summary > 0");
        // Unlike the list for spreading, this one does not test for cancelled services or contract
        // links, so joins to such participants can be taken back too.
        if (D.ServiceColumn)
            sql += QStringLiteral(" union all select e.date_doc,j.id,3,") + PaymentJoinAmountSQL(QStringLiteral("j")) +
                   QStringLiteral(" from ") + joins + QStringLiteral(" j join service_job_journal_cl p on p.id = j.") +
                   ClubL(D.ServiceColumn) +
                   QStringLiteral(" join service_job_journal e on e.id = p.id_service_job_journal where j.") + pay +
                   QStringLiteral(" = :ID and p.summary > 0");
        // The reverse of the spreading order: the newest document loses its join first and the
        // oldest keeps it longest.
        sql += QStringLiteral(" order by 1 desc,2 desc");
        S.ReadQueryByName(&rows, sql, {QStringLiteral("ID")}, {Variant(IdPayment)}, tr);
        for (rows.First(); !rows.Eof() && rest > Currency(); rows.Next()) {
            const int64_t id = rows.Fields(1)->AsLargeInt();
            const Currency amount = ClubMoneyOf(rows.Fields(3)->Value());
            // A payment lowered from 1500 to 900 with joins of 1000 on an older and 500 on a newer
            // document has 600 to take back: the 500 is deleted and the 1000 is cut to 900. An
            // equal amount goes to the delete branch, so no zero join remains.
            if (amount > rest) {
                S.ExecSQL(QStringLiteral("update ") + joins + QStringLiteral(" set summary = :summary where id = :id"),
                          {Variant(RoundMoney2(amount - rest, rpDefault)), Variant(id)}, tr);
                rest = Currency();
            } else {
                S.ExecSQL(QStringLiteral("delete from ") + joins + QStringLiteral(" where id = :id"), {Variant(id)}, tr);
                rest = RoundMoney2(rest - amount, rpDefault);
            }
        }
    });
}
