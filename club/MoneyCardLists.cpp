/*
 * Builds the SQL text of two opposite lookups over the payment join tables: from a document to the
 * payments joined to it, and from a payment to the documents it covers. Both functions first turn
 * the card kind into a direction that picks the join table and its key column, then fill a
 * template with them. Nothing is executed here and no state is kept; whoever runs the text binds
 * the parameter ID. Joined amounts are summed per payment or per document, ordered by date and
 * then by id.
 */
#include "club/MoneyCardLists.h"

#include "club/PaymentJoins.h"

QString PaymentsOfDocumentStatement(int Kind)
{
    // The flag means incoming payments: kinds 300, 500 and 700 are settled through in_payments.
    // Every other kind, an unknown one included, takes the outgoing tables, so the default
    // condition below still lands in a complete statement.
    const bool in = Kind == 300 || Kind == 500 || Kind == 700;
    const QString pay = in ? QStringLiteral("in_payments") : QStringLiteral("out_payments");
    const QString joins = in ? QStringLiteral("in_payment_joins") : QStringLiteral("out_payment_joins");
    const QString column = in ? QStringLiteral("id_in_payments") : QStringLiteral("id_out_payments");
    QString join, cond;
    switch (Kind) {
    case 300: cond = QStringLiteral("b.id_out_orgs_contracts = :ID"); break;
    case 400: cond = QStringLiteral("b.id_in_orgs_contracts = :ID"); break;
    // Payments are joined to invoice rows, not to the invoice, so its id is reached through the
    // rows table. A payment joined to two rows of one invoice with 30 and 20 comes out once with
    // summary_pay 50, because the grouping is by payment.
    case 500:
        join = QStringLiteral(" join out_invoices_rows c on b.id_out_invoices_rows = c.id");
        cond = QStringLiteral("c.id_out_invoices = :ID");
        break;
    case 600:
        join = QStringLiteral(" join in_invoices_rows c on b.id_in_invoices_rows = c.id");
        cond = QStringLiteral("c.id_in_invoices = :ID");
        break;
    case 700: cond = QStringLiteral("b.id_service_job_journal_cl = :ID"); break;
    // The parameter stays in the text, with a cast to give it a type, so ID can be bound as for
    // the other kinds; 1 = 0 keeps the result empty.
    default: cond = QStringLiteral("cast(:ID as bigint) is null and 1 = 0"); break;
    }
    return QStringLiteral(
               "select a.id, a.date_doc, a.summary as summary_all, sum(%1) as summary_pay, a.id_storage, a.id_orgs, "
               "o.name as name_org, s.name as name_storage, cast('' as varchar(30)) as code_doc_reason "
               "from %2 a join %3 b on b.%4 = a.id%5 left join orgs o on o.id = a.id_orgs left join orgs s on s.id = a.id_storage "
               "where %6 group by a.id, a.date_doc, a.summary, a.id_storage, a.id_orgs, o.name, s.name order by a.date_doc, a.id")
        .arg(PaymentJoinAmountSQL(QStringLiteral("b")), pay, joins, column, join, cond);
}

QString DocumentsOfPaymentStatement(int Kind)
{
    const bool in = Kind >= 200 && Kind <= 299;
    const bool out = Kind >= 100 && Kind <= 199;
    // Documents lie on the opposite side to the payment: kind 205 reads out_invoices through
    // in_payment_joins, kind 105 reads in_invoices through out_payment_joins.
    const QString side = in ? QStringLiteral("out") : QStringLiteral("in");
    const QString joins = in ? QStringLiteral("in_payment_joins") : QStringLiteral("out_payment_joins");
    // Begins with "and" because it is appended to "where 1 = 1" in each part of the union.
    const QString payCond = in ? QStringLiteral(" and b.id_in_payments = :ID")
                               : out ? QStringLiteral(" and b.id_out_payments = :ID")
                                     : QStringLiteral(" and cast(:ID as bigint) is null and 1 = 0");
    const QString amount = PaymentJoinAmountSQL(QStringLiteral("b"));
    const QString common = QStringLiteral("left join orgs o on o.id = a.id_orgs left join orgs s on s.id = a.id_storage ");
    // A union takes its column names from the first select, so the later parts must keep the same
    // order and compatible types; the casts of null serve that. type_doc tells the parts apart: 1
    // invoice, 2 contract, 3 service.
    QString sql = QStringLiteral(
                      "select a.id, a.date_doc, cast(a.number_doc as varchar(100)) as number_doc, a.summary_price as summary_all, "
                      "sum(%1) as summary_pay, a.id_storage, a.id_orgs, a.pay_deadline, o.name as name_org, s.name as name_storage, "
                      "cast(1 as smallint) as type_doc, cast('Накладная' as varchar(300)) as type_doc_name, r.name as name_doc_reason, "
                      "r.code as code_doc_reason, cast(null as bigint) as id_out_orgs_contracts "
                      "from %2_invoices a join %2_invoices_rows c on c.id_%2_invoices = a.id join %3 b on b.id_%2_invoices_rows = c.id "
                      "left join doc_reasons r on r.id = a.id_doc_reasons %4where 1 = 1%5 "
                      "group by a.id, a.date_doc, a.number_doc, a.summary_price, a.id_storage, a.id_orgs, a.pay_deadline, o.name, s.name, "
                      "r.name, r.code\n"
                      "union all\n"
                      "select a.id, a.date_doc, cast(a.number_doc as varchar(100)), a.summary, sum(b.summary), a.id_storage, a.id_orgs, "
                      "a.pay_deadline, o.name, s.name, cast(2 as smallint), cast('Договор' as varchar(300)), cast(null as varchar(300)), "
                      "cast(null as varchar(30)), cast(null as bigint) "
                      "from %2_orgs_contracts a join %3 b on b.id_%2_orgs_contracts = a.id %4where 1 = 1%5 "
                      "group by a.id, a.date_doc, a.number_doc, a.summary, a.id_storage, a.id_orgs, a.pay_deadline, o.name, s.name")
                      .arg(amount, side, joins, common, payCond);
    // Services are looked up for incoming payments only. The id, sum and deadline come from the
    // client's line p, the date and storage from its journal record a; a cancelled record drops
    // out in the join.
    if (in)
        sql += QStringLiteral(
                   "\nunion all\n"
                   "select p.id, a.date_doc, cast(null as varchar(100)), p.summary, sum(b.summary), a.id_storage, p.id_orgs, "
                   "p.pay_deadline, o.name, s.name, cast(3 as smallint), cast('Услуга: ' || coalesce(j.name, '') as varchar(300)), "
                   "cast(null as varchar(300)), cast(null as varchar(30)), p.id_out_orgs_contracts "
                   "from service_job_journal_cl p join service_job_journal a on a.id = p.id_service_job_journal and a.cancelled_dt is null "
                   "join in_payment_joins b on b.id_service_job_journal_cl = p.id left join service_jobs j on j.id = a.id_service_jobs "
                   "left join orgs o on o.id = p.id_orgs left join orgs s on s.id = a.id_storage where 1 = 1%1 "
                   "group by p.id, a.date_doc, p.summary, a.id_storage, p.id_orgs, p.pay_deadline, o.name, s.name, j.name, "
                   "p.id_out_orgs_contracts")
                   .arg(payCond);
    return sql + QStringLiteral("\norder by 2,1");
}
