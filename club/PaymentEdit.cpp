/*
 * Loads one payment into TPaymentValues and writes it back together with its joins to documents.
 * SavePayment first checks the values and asks its question, then opens a transaction, locks a
 * stored row, writes the payment, adjusts the joins and commits. The joins come after the payment
 * row because they need its ID and because the join functions read the amount from the table. The
 * same transaction is handed to each step, so payment and joins are stored or dropped together.
 */
#include "club/PaymentEdit.h"

#include "club/PaymentJoins.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "datamodule/DocStamp.h"
#include "datamodule/Statements.h"
#include "db/FbClient.h"
#include "core/Parsers.h"

#include <memory>

QStringList PaymentTypeNames(TStatements& S)
{
    QStringList names;
    for (int i = 0; i < 100; ++i) {
        const Variant v = S.QueryValue(QStringLiteral("select get_payment_type_doc_name(:ID) from db_vars"), {Variant(int64_t(i))});
        // The first empty name ends the list, which keeps the position equal to the type number.
        // The bound of 100 ends the loop if no empty name comes.
        if (v.IsEmptyOrNull() || v.ToString().isEmpty()) break;
        names << v.ToString();
    }
    return names;
}

bool ReadPayment(TStatements& S, bool IsIn, int64_t Id, TPaymentValues& V)
{
    // The order of the columns is the order of the indexes r[0] to r[8] below. JoinType, JoinDoc
    // and NotAuto are not stored with the payment and keep what the caller put there.
    const TVariantDynArray r = S.QueryValues(
        QStringLiteral("select type_doc, summary, id_orgs, date_doc, number_doc, id_storage, comments, is_without_joins, sid from ") +
            (IsIn ? QStringLiteral("in_payments") : QStringLiteral("out_payments")) + QStringLiteral(" where id = :id"),
        {Variant(Id)});
    // Returns before V is touched, so the caller's values survive a missing row.
    if (r.empty()) return false;
    V.IsIn = IsIn;
    V.Id = Id;
    V.TypeDoc = r[0].IsEmptyOrNull() ? -1 : int(r[0].ToInt64());
    V.Summary = r[1].IsEmptyOrNull() ? Currency() : r[1].ToCurrency();
    V.Org = r[2].IsEmptyOrNull() ? 0 : r[2].ToInt64();
    V.Date = r[3].IsEmptyOrNull() ? QDate() : DateTimeToQDate(r[3].ToDateTime());
    V.Number = r[4].IsEmptyOrNull() ? QString() : r[4].ToString();
    V.Storage = r[5].IsEmptyOrNull() ? 0 : r[5].ToInt64();
    V.Comments = r[6].IsEmptyOrNull() ? QString() : r[6].ToString();
    V.WithoutJoins = !r[7].IsEmptyOrNull() && r[7].ToInt64() != 0;
    V.Stamp = r[8].IsEmptyOrNull() ? 0 : r[8].ToInt64();
    return true;
}

QString CheckPayment(const TPaymentValues& V)
{
    // The order of the checks decides which warning is shown first. Only zero is refused here; a
    // negative amount passes.
    if (V.Summary == Currency()) return QStringLiteral("Необходимо указать сумму");
    if (V.Org == 0) return QStringLiteral("Необходимо указать клиента");
    if (!V.Date.isValid()) return QStringLiteral("Необходимо указать дату");
    return QString();
}

// A contract of 1000 with joins of 300 and 200 gives 500. The result is negative when the joins
// exceed the amount, and zero for another join kind or a document that is not found.
Currency OpenAmountOfDocument(TStatements& S, int JoinType, int64_t DocId)
{
    QString sql;
    if (JoinType == pjContract)
        sql = QStringLiteral("select c.summary - (select coalesce(sum(%1),0) from in_payment_joins j where j.id_out_orgs_contracts = c.id) "
                             "from out_orgs_contracts c where c.id = :id");
    else if (JoinType == pjService)
        sql = QStringLiteral("select b.summary - (select coalesce(sum(%1),0) from in_payment_joins j where j.id_service_job_journal_cl = b.id) "
                             "from service_job_journal_cl b where b.id = :id");
    else
        return Currency();
    // The amount expression is the one the join functions use, so both count a join without a
    // stored summary alike.
    const Variant v = S.QueryValue(sql.arg(PaymentJoinAmountSQL(QStringLiteral("j"))), {Variant(DocId)});
    return v.IsEmptyOrNull() ? Currency() : v.ToCurrency();
}

QString ExcessQuestion(Currency Open)
{
    return QStringLiteral("Сумма больше остатка по документу (%1). Привязать излишек к другим документам?")
        .arg(FormatFloat(QStringLiteral(",0.00"), Open.ToDouble()));
}

int64_t SavePayment(TStatements& S, TPaymentValues& V, const std::function<bool(Currency Open)>& AskExcess,
                    const std::function<void(int64_t Payment, TFbTransaction* Tr)>& Spread)
{
    const QString check = CheckPayment(V);
    if (!check.isEmpty()) throw Exception(check);
    // Asked before anything is written, so that no transaction waits on the user.
    bool spreadExcess = false;
    Currency open;
    // Repeats the conditions under which the transaction below joins to the given document; change
    // both together, or the question would be asked for a save that ignores the answer.
    const bool forDocument = V.IsIn && !V.WithoutJoins && !Spread && !V.NotAuto && V.JoinType != 0 && V.JoinDoc != 0;
    // Invoice rows get no question, since OpenAmountOfDocument knows no such kind. They go on to
    // SummaryJoinDoc, which refuses them, and the save is rolled back.
    if (forDocument && V.JoinType != pjInvoiceRow) {
        open = OpenAmountOfDocument(S, V.JoinType, V.JoinDoc);
        // For 1500 against an open 1000, yes joins 1000 here and spreads 500, and no joins the
        // full 1500. With nothing open, or without AskExcess, the whole amount goes to the
        // document.
        if (V.Summary > open && open > Currency() && AskExcess) spreadExcess = AskExcess(open);
    }
    std::unique_ptr<TFbTransaction> tr(S.CreateTransaction(nullptr, true, false));
    tr->StartTransaction();
    try {
        const QString table = V.IsIn ? QStringLiteral("in_payments") : QStringLiteral("out_payments");
        // A new payment has no stored row to lock or compare.
        if (V.Id)
            LockDocForSave(tr.get(), table, V.Id, V.Stamp,
                           DocCaption(V.IsIn ? QStringLiteral("получение средств") : QStringLiteral("выплата средств"), V.Number,
                                      QDateToDateTime(V.Date), V.Id));
        // A null ID matches no stored row, so a new payment is inserted, and its ID comes back
        // through the returning clause. Empty texts and a zero storage are written as null, which
        // ReadPayment turns back into empty and zero.
        const Variant id = S.ExecSQL(
            QStringLiteral("update or insert into %1 (id,type_doc,date_doc,number_doc,summary,id_storage,id_orgs,comments,is_without_joins) "
                           "values (:id,:type_doc,:date_doc,:number_doc,:summary,:id_storage,:id_orgs,:comments,:is_without_joins) "
                           "matching(id) returning (ID)")
                .arg(table),
            {V.Id ? Variant(V.Id) : Variant::Null(), Variant(int64_t(V.TypeDoc)), Variant::FromDateTime(QDateToDateTime(V.Date)),
             V.Number.isEmpty() ? Variant::Null() : Variant(V.Number), Variant(V.Summary), V.Storage ? Variant(V.Storage) : Variant::Null(),
             Variant(V.Org), V.Comments.isEmpty() ? Variant::Null() : Variant(V.Comments), Variant(int64_t(V.WithoutJoins ? 1 : 0))},
            tr.get());
        const int64_t payment = id.ToInt64();
        // WithoutJoins wins even when Spread is given. NotAuto without Spread leaves the existing
        // joins as they are.
        if (V.IsIn) {
            if (V.WithoutJoins)
                S.ExecSQL(QStringLiteral("delete from in_payment_joins where id_in_payments=:ID"), {Variant(payment)}, tr.get());
            else if (Spread)
                Spread(payment, tr.get());
            else if (!V.NotAuto && V.JoinType != 0 && V.JoinDoc != 0) {
                if (spreadExcess) {
                    SummaryJoinDoc(S, true, payment, V.JoinType, V.JoinDoc, open, tr.get());
                    // Must follow the join to the document: it spreads only what the payment's
                    // joins do not cover yet.
                    SummaryJoin(S, true, payment, tr.get());
                } else {
                    SummaryJoinDoc(S, true, payment, V.JoinType, V.JoinDoc, V.Summary, tr.get());
                }
            } else if (!V.NotAuto)
                SummaryJoin(S, true, payment, tr.get());
        }
        // Read inside the transaction, so it is the stamp of this save and not of a later one made
        // elsewhere.
        const int64_t stamp = ReadDocStamp(tr.get(), table, payment).Stamp;
        tr->Commit();
        // V changes only after the commit, so a failed save leaves the ID and stamp as they were.
        V.Id = payment;
        V.Stamp = stamp;
        return payment;
    } catch (...) {
        if (tr->Active()) tr->Rollback();
        throw;
    }
}
