#include "club/PayDoc.h"

#include "club/PaymentJoins.h"
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "datamodule/Statements.h"
#include "db/FbClient.h"

#include <memory>

QString TPayDocRow::Status() const
{
    if (SummaryDoc == SummaryPay) return QStringLiteral("V");
    if (SummaryThis != Currency()) return QStringLiteral("+");
    return QString();
}

QString PayDocStatement()
{
    const QString j = PaymentJoinAmountSQL(QStringLiteral("j"));
    return QStringLiteral(
               "select * from (select a.id, a.date_doc, cast(a.number_doc as varchar(100)) as number_doc, "
               "cast(2 as smallint) as type_doc, cast('Договор' as varchar(300)) as type_doc_name, a.summary as summary_doc, "
               "(select coalesce(sum(%1),0) from in_payment_joins j where j.id_out_orgs_contracts = a.id) as summary_pay, "
               "(select coalesce(sum(%1),0) from in_payment_joins j where j.id_out_orgs_contracts = a.id and j.id_in_payments = :ID_PAY) "
               "as summary_this from out_orgs_contracts a where a.id_orgs = :ID_ORG and a.summary > 0) c "
               "where c.summary_this <> 0 or c.summary_doc - c.summary_pay <> 0\n"
               "union all\n"
               "select * from (select b.id, a.date_doc, cast(null as varchar(100)) as number_doc, cast(3 as smallint) as type_doc, "
               "cast('Услуга: ' || coalesce(s.name, '') as varchar(300)) as type_doc_name, b.summary as summary_doc, "
               "(select coalesce(sum(%1),0) from in_payment_joins j where j.id_service_job_journal_cl = b.id) as summary_pay, "
               "(select coalesce(sum(%1),0) from in_payment_joins j where j.id_service_job_journal_cl = b.id and j.id_in_payments = :ID_PAY) "
               "as summary_this from service_job_journal_cl b join service_job_journal a on a.id = b.id_service_job_journal "
               "left join service_jobs s on s.id = a.id_service_jobs "
               "where b.id_orgs = :ID_ORG and b.id_out_orgs_contracts is null and b.summary > 0 and a.cancelled_dt is null) c "
               "where c.summary_this <> 0 or c.summary_doc - c.summary_pay <> 0\n"
               "order by 2,3,1")
        .arg(j);
}

void TPayDocModel::Load(TStatements& S, int64_t Org, int64_t Payment, int PreType, int64_t PreId)
{
    TClientDataSet d;
    S.ReadQueryByName(&d, PayDocStatement(), {QStringLiteral("ID_ORG"), QStringLiteral("ID_PAY")}, {Variant(Org), Variant(Payment)});
    Rows.clear();
    auto money = [&](const char* n) {
        TField* f = d.FieldByName(QString::fromLatin1(n));
        return f->IsNull() ? Currency() : f->AsCurrency();
    };
    for (d.First(); !d.Eof(); d.Next()) {
        TPayDocRow r;
        r.Id = d.FieldByName(QStringLiteral("ID"))->AsLargeInt();
        r.TypeDoc = d.FieldByName(QStringLiteral("TYPE_DOC"))->AsInteger();
        r.TypeDocName = d.FieldByName(QStringLiteral("TYPE_DOC_NAME"))->AsString();
        TField* date = d.FieldByName(QStringLiteral("DATE_DOC"));
        r.DateDoc = date->IsNull() ? QDate() : DateTimeToQDate(date->AsDateTime());
        r.NumberDoc = d.FieldByName(QStringLiteral("NUMBER_DOC"))->AsString();
        r.SummaryDoc = money("SUMMARY_DOC");
        r.SummaryPay = money("SUMMARY_PAY");
        r.SummaryThis = r.SummaryThisOld = money("SUMMARY_THIS");
        Rows.push_back(r);
    }
    Opened = true;
    ShowSummary();
    if (PreType != 0 && PreId != 0)
        for (size_t i = 0; i < Rows.size(); ++i)
            if (Rows[i].TypeDoc == PreType && Rows[i].Id == PreId) {
                TypeAmount(i, Rows[i].SummaryBalance());
                break;
            }
}

void TPayDocModel::ShowSummary()
{
    Summa = SummaThis = Currency();
    for (const TPayDocRow& r : Rows) {
        Summa += r.SummaryBalance();
        SummaThis += r.SummaryThis;
    }
}

void TPayDocModel::PayDoc(size_t Row, int PayType)
{
    if (Row >= Rows.size()) return;
    TPayDocRow& r = Rows[Row];
    const Currency zero;
    const bool act = PayType == 2 || (PayType == 1 && r.SummaryBalance() > zero) || (PayType == -1 && r.SummaryThis > zero) ||
                     (PayType == 0 && (r.SummaryBalance() > zero || r.SummaryThis > zero));
    if (!act) return;
    const Currency available = SummaFull != zero ? SummaFull : Summa;
    const Currency free = available - SummaThis;
    const Currency other = r.SummaryPayOther();
    int type = PayType;
    if (PayType == 0) {
        if (free > zero)
            type = r.SummaryThis == zero ? 1 : (r.SummaryBalance() > zero ? 1 : -1);
        else
            type = -1;
    }
    if (type == 1) {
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
            for (const TPayDocRow& r : Rows) total += r.SummaryThis;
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
    for (TPayDocRow& r : Rows) r.SummaryThisOld = r.SummaryThis;
}

QString PayDocSummaryQuestion()
{
    return QStringLiteral("Сумма привязок не равна требуемой.\rИсправить требуемую сумму или игнорировать расхождение?");
}
