/*
 * Distributes one incoming payment over the unpaid contracts and services of an organisation. The
 * statement supplies the documents, Fill turns them into rows in memory, and PayDoc, PayAll and
 * TypeAmount change how much of this payment goes to a row. Store copies the result back into a
 * dataset for display, while SaveChanges writes it to the database. The loaded amount,
 * SummaryThisOld, is kept beside the current SummaryThis, and the difference between them decides
 * what counts as changed and what is saved.
 */
#include "club/PayDoc.h"

#include "club/PaymentJoins.h"
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "datamodule/Statements.h"
#include "db/FbClient.h"

#include <memory>

// Full payment is tested first, so a settled document shows V even when this payment has a share
// in it. The status column of the statement follows the same order, and the two must stay in step
// because Store overwrites that column.
QString TPayDocRow::Status() const
{
    if (SummaryDoc == SummaryPay) return QStringLiteral("V");
    if (SummaryThis != Currency()) return QStringLiteral("+");
    return QString();
}

// A document is listed when it has a remainder or when this payment is already joined to it. A
// contract of 100 paid in full by other payments is left out, but stays if 40 of the 100 came from
// this one, so that share can still be changed. Services tied to a contract are excluded, as are
// cancelled ones. For a payment without joins summary_this is 0, not null, thanks to coalesce.
QString PayDocStatement()
{
    const QString j = PaymentJoinAmountSQL(QStringLiteral("j"));
    return QStringLiteral(
               "select c.id, c.date_doc, c.number_doc, c.id_storage, o.name as name_storage, c.comments, c.pay_deadline, c.type_doc, "
               "c.type_doc_name, c.summary_doc, cast(c.summary_pay as numeric(18,4)) as summary_pay, "
               "cast(c.summary_this as numeric(18,4)) as summary_this, cast(c.summary_this as numeric(18,4)) as summary_this_old, "
               "cast(c.summary_doc - c.summary_pay as numeric(18,4)) as summary_balance, "
               "cast(c.summary_pay - c.summary_this as numeric(18,4)) as summary_pay_other, "
               "cast(case when c.summary_doc = c.summary_pay then 'V' when c.summary_this <> 0 then '+' else '' end as varchar(1)) as status\n"
               "from (select a.id, a.date_doc, cast(a.number_doc as varchar(100)) as number_doc, a.id_storage, "
               "cast(substring(a.comments from 1 for 1000) as varchar(1000)) as comments, a.pay_deadline, "
               "cast(2 as smallint) as type_doc, cast('Договор' as varchar(300)) as type_doc_name, a.summary as summary_doc, "
               "(select coalesce(sum(%1),0) from in_payment_joins j where j.id_out_orgs_contracts = a.id) as summary_pay, "
               "(select coalesce(sum(%1),0) from in_payment_joins j where j.id_out_orgs_contracts = a.id and j.id_in_payments = :ID_PAY) "
               "as summary_this from out_orgs_contracts a where a.id_orgs = :ID_ORG and a.summary > 0\n"
               "union all\n"
               "select b.id, a.date_doc, cast(null as varchar(100)) as number_doc, a.id_storage, "
               "cast(coalesce(b.info, a.info) as varchar(1000)) as comments, b.pay_deadline, cast(3 as smallint) as type_doc, "
               "cast('Услуга: ' || coalesce(s.name, '') as varchar(300)) as type_doc_name, b.summary as summary_doc, "
               "(select coalesce(sum(%1),0) from in_payment_joins j where j.id_service_job_journal_cl = b.id) as summary_pay, "
               "(select coalesce(sum(%1),0) from in_payment_joins j where j.id_service_job_journal_cl = b.id and j.id_in_payments = :ID_PAY) "
               "as summary_this from service_job_journal_cl b join service_job_journal a on a.id = b.id_service_job_journal "
               "left join service_jobs s on s.id = a.id_service_jobs "
               "where b.id_orgs = :ID_ORG and b.id_out_orgs_contracts is null and b.summary > 0 and a.cancelled_dt is null) c\n"
               "left join orgs o on o.id = c.id_storage\n"
               "where c.summary_this <> 0 or c.summary_doc - c.summary_pay <> 0\n"
               "order by 2,3,1")
        .arg(j);
}

void TPayDocModel::Load(TStatements& S, int64_t Org, int64_t Payment, int PreType, int64_t PreId)
{
    TClientDataSet d;
    S.ReadQueryByName(&d, PayDocStatement(), {QStringLiteral("ID_ORG"), QStringLiteral("ID_PAY")}, {Variant(Org), Variant(Payment)});
    Fill(d, PreType, PreId);
}

// Replaces the rows with the dataset's contents and takes the loaded amounts as the baseline for
// later changes. Null sums become zero and null dates an invalid QDate. PreType and PreId name a
// document to be paid at once; zero in either means none, and a document not in the list is
// ignored.
void TPayDocModel::Fill(TDataSet& D, int PreType, int64_t PreId)
{
    Rows.clear();
    auto money = [&](const char* n) {
        TField* f = D.FieldByName(QString::fromLatin1(n));
        return f->IsNull() ? Currency() : f->AsCurrency();
    };
    auto date = [&](const char* n) {
        TField* f = D.FieldByName(QString::fromLatin1(n));
        return f->IsNull() ? QDate() : DateTimeToQDate(f->AsDateTime());
    };
    for (D.First(); !D.Eof(); D.Next()) {
        TPayDocRow r;
        r.Id = D.FieldByName(QStringLiteral("ID"))->AsLargeInt();
        r.TypeDoc = D.FieldByName(QStringLiteral("TYPE_DOC"))->AsInteger();
        r.TypeDocName = D.FieldByName(QStringLiteral("TYPE_DOC_NAME"))->AsString();
        r.DateDoc = date("DATE_DOC");
        r.NumberDoc = D.FieldByName(QStringLiteral("NUMBER_DOC"))->AsString();
        TField* storage = D.FieldByName(QStringLiteral("ID_STORAGE"));
        r.IdStorage = storage->IsNull() ? 0 : storage->AsLargeInt();
        r.NameStorage = D.FieldByName(QStringLiteral("NAME_STORAGE"))->AsString();
        r.Comments = D.FieldByName(QStringLiteral("COMMENTS"))->AsString();
        r.PayDeadline = date("PAY_DEADLINE");
        r.SummaryDoc = money("SUMMARY_DOC");
        r.SummaryPay = money("SUMMARY_PAY");
        r.SummaryThis = r.SummaryThisOld = money("SUMMARY_THIS");
        Rows.push_back(r);
    }
    D.First();
    Opened = true;
    ShowSummary();
    if (PreType != 0 && PreId != 0) {
        const int i = IndexOf(PreType, PreId);
        // For a row this payment has no share in, the balance is exactly the allowed maximum: with
        // a document of 100 and 60 paid by others, 40 is entered and SummaryPay becomes 100.
        // SummaryThisOld stays 0, so the row counts as changed.
        if (i >= 0) TypeAmount(size_t(i), Rows[size_t(i)].SummaryBalance());
    }
}

// The type belongs to the key, because contract and service ids come from different tables and may
// coincide.
int TPayDocModel::IndexOf(int TypeDoc, int64_t Id) const
{
    for (size_t i = 0; i < Rows.size(); ++i)
        if (Rows[i].TypeDoc == TypeDoc && Rows[i].Id == Id) return int(i);
    return -1;
}

// Works by record position and matches records through IndexOf, so the dataset may be sorted
// differently from Rows; records without a matching row are left as they are.
void TPayDocModel::Store(TDataSet& D) const
{
    if (!D.Active()) return;
    TField* id = D.FieldByName(QStringLiteral("ID"));
    TField* type = D.FieldByName(QStringLiteral("TYPE_DOC"));
    TField* fThis = D.FieldByName(QStringLiteral("SUMMARY_THIS"));
    TField* fOld = D.FieldByName(QStringLiteral("SUMMARY_THIS_OLD"));
    TField* fPay = D.FieldByName(QStringLiteral("SUMMARY_PAY"));
    TField* fBalance = D.FieldByName(QStringLiteral("SUMMARY_BALANCE"));
    TField* fOther = D.FieldByName(QStringLiteral("SUMMARY_PAY_OTHER"));
    TField* fStatus = D.FieldByName(QStringLiteral("STATUS"));
    D.DisableControls();
    for (int pos = 0; pos < D.RecordCount(); ++pos) {
        const int i = IndexOf(int(D.ValueAt(pos, type).ToInt64()), D.ValueAt(pos, id).ToInt64());
        if (i < 0) continue;
        const TPayDocRow& r = Rows[size_t(i)];
        D.SetValueAt(pos, fThis, Variant(r.SummaryThis));
        D.SetValueAt(pos, fOld, Variant(r.SummaryThisOld));
        D.SetValueAt(pos, fPay, Variant(r.SummaryPay));
        D.SetValueAt(pos, fBalance, Variant(r.SummaryBalance()));
        D.SetValueAt(pos, fOther, Variant(r.SummaryPayOther()));
        D.SetValueAt(pos, fStatus, Variant(r.Status()));
    }
    D.EnableControls();
}

void TPayDocModel::ShowSummary()
{
    Summa = SummaThis = Currency();
    for (const TPayDocRow& r : Rows) {
        Summa += r.SummaryBalance();
        SummaThis += r.SummaryThis;
    }
}

// PayType 1 pays the row, -1 removes this payment from it, 0 chooses between the two, and 2 keeps
// SummaryThis and only recomputes SummaryPay. The totals are not refreshed here, so the callers
// run ShowSummary afterwards.
void TPayDocModel::PayDoc(size_t Row, int PayType)
{
    if (Row >= Rows.size()) return;
    TPayDocRow& r = Rows[Row];
    const Currency zero;
    const bool act = PayType == 2 || (PayType == 1 && r.SummaryBalance() > zero) || (PayType == -1 && r.SummaryThis > zero) ||
                     (PayType == 0 && (r.SummaryBalance() > zero || r.SummaryThis > zero));
    if (!act) return;
    // A non-zero SummaFull is the sum to distribute; with zero the total balance of the rows
    // stands in for it.
    const Currency available = SummaFull != zero ? SummaFull : Summa;
    const Currency free = available - SummaThis;
    const Currency other = r.SummaryPayOther();
    int type = PayType;
    // The toggle pays an untouched or partly paid row while money is free, and clears a settled
    // one; with nothing free it always clears.
    if (PayType == 0) {
        if (free > zero)
            type = r.SummaryThis == zero ? 1 : (r.SummaryBalance() > zero ? 1 : -1);
        else
            type = -1;
    }
    if (type == 1) {
        // For a document of 100 with 30 paid by others the need is 70. If 50 is free, the row gets
        // 50 and SummaryPay becomes 80; if 200 is free, it gets 70 and is settled.
        const Currency need = r.SummaryDoc - other;
        r.SummaryThis = free > zero && free < need ? free : need;
    } else if (type == -1) {
        r.SummaryThis = zero;
    }
    r.SummaryPay = r.SummaryThis + other;
}

void TPayDocModel::PayAll(int PayType)
{
    for (size_t i = 0; i < Rows.size(); ++i) PayDoc(i, PayType);
    ShowSummary();
}

// Caps the typed amount at what other payments leave open: for a document of 100 with 30 paid
// elsewhere, 80 becomes 70 and the warning is returned. An accepted amount, or a row index out of
// range, gives an empty string.
QString TPayDocModel::TypeAmount(size_t Row, Currency Value)
{
    if (Row >= Rows.size()) return QString();
    TPayDocRow& r = Rows[Row];
    const Currency max = r.SummaryDoc - r.SummaryPayOther();
    QString warning;
    if (Value > max) {
        Value = max;
        warning = QStringLiteral("Оплачиваемая сумма больше допустимой в данном документе, выставлено в максимум");
    }
    // Taken before SummaryThis changes, since the share of other payments is derived from the
    // row's current sums.
    const Currency other = r.SummaryPayOther();
    r.SummaryThis = Value;
    r.SummaryPay = Value + other;
    PayDoc(Row, 2);
    ShowSummary();
    return warning;
}

int TPayDocModel::ChangedCNT() const
{
    if (!Opened) return 0;
    int n = 0;
    for (const TPayDocRow& r : Rows)
        if (r.SummaryThis != r.SummaryThisOld) ++n;
    return n;
}

// Writes the changed joins and, if SaveSummary is set, the payment's own sum in one transaction. A
// transaction that is already active is neither committed nor rolled back here; that stays with
// the caller. One that was inactive, or created here, is finished here. Errors are rethrown after
// the rollback.
void TPayDocModel::SaveChanges(TStatements& S, int64_t Payment, bool SaveSummary, TFbTransaction* Tr)
{
    if (Payment == 0) return;
    std::unique_ptr<TFbTransaction> own;
    TFbTransaction* tr = Tr;
    if (!tr) {
        own.reset(S.CreateTransaction(nullptr, true, false));
        tr = own.get();
    }
    const bool wasActive = tr->Active();
    if (!wasActive) tr->StartTransaction();
    try {
        if (SaveSummary) {
            Currency total;
            // The total covers unchanged rows too, as it replaces the payment's whole sum.
            for (const TPayDocRow& r : Rows) total += r.SummaryThis;
            // The returned id shows whether the payment still exists; without one the exception
            // prevents any join from being written.
            const Variant id = S.ExecSQL(QStringLiteral("update in_payments set summary = :summary where id = :id returning (ID)"),
                                         {Variant(total), Variant(Payment)}, tr);
            if (id.IsEmptyOrNull()) throw Exception(QStringLiteral("Не найдена запись ") + QString::number(Payment) + QStringLiteral(" в карточке контрагента"));
        }
        for (const TPayDocRow& r : Rows)
            if (r.SummaryThis != r.SummaryThisOld) SummaryJoinDoc(S, true, Payment, r.TypeDoc, r.Id, r.SummaryThis, tr);
        if (!wasActive && tr->Active()) tr->Commit();
    } catch (...) {
        if (!wasActive && tr->Active()) tr->Rollback();
        throw;
    }
    // Reached only when nothing was thrown, so after a failure the rows still count as changed and
    // a repeated save sends them again.
    for (TPayDocRow& r : Rows) r.SummaryThisOld = r.SummaryThis;
}

QString PayDocSummaryQuestion()
{
    return QStringLiteral("Сумма привязок не равна требуемой.\rИсправить требуемую сумму или игнорировать расхождение?");
}
