// The hospital's settlements for its money card: wholesale sales count in the
// settlements with clients, the two contracts have payment deadlines (the
// older one passed), the hospital's payment is joined to its contracts oldest
// first, and a second invoice of an earlier day waits for its payment. Two
// later payments of the hospital disagree with their joins: one is joined to
// a club member's contract, the other joined short.
#include "db/demo/DemoData.h"

#include "db/znFib.h"

namespace {
void DemoMoneyCardRun(TFbTransaction& Tr, const char* Sql) { FibExecSQLTr(QString::fromUtf8(Sql), {}, &Tr); }
}  // namespace

void FillDemoMoneyCard(TFbDatabase* db)
{
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    DemoMoneyCardRun(tr, "update doc_reasons set is_money_client = 1 where code = 'OUT'");
    DemoMoneyCardRun(tr, "update out_orgs_contracts set pay_deadline = '2025-06-30', date_start = '2025-03-03' where number_doc = 'Д-4/25'");
    DemoMoneyCardRun(tr, "update out_orgs_contracts set pay_deadline = '2026-12-31', date_start = '2026-01-12' where number_doc = 'Д-17/26'");
    DemoMoneyCardRun(tr, "insert into in_payment_joins (id_in_payments, id_out_orgs_contracts, summary) "
            "select p.id, c.id, 15000 from in_payments p, out_orgs_contracts c "
            "where p.number_doc = 'ПП-118' and c.number_doc = 'Д-4/25'");
    DemoMoneyCardRun(tr, "insert into in_payment_joins (id_in_payments, id_out_orgs_contracts, summary) "
            "select p.id, c.id, 5000 from in_payments p, out_orgs_contracts c "
            "where p.number_doc = 'ПП-118' and c.number_doc = 'Д-17/26'");
    // An invoice of the first of the month, shipped, due in two weeks.
    DemoMoneyCardRun(tr, "insert into out_invoices (number_doc, date_doc, time_doc, id_storage, id_doc_reasons, id_orgs, number_doc_ext, "
            "doc_status, pay_deadline, info_org) values ((select coalesce(max(number_doc), 0) + 1 from out_invoices), "
            "current_date - extract(day from current_date) + 1, '10:30', (select first 1 id from orgs where code = 'ST1' order by id), "
            "(select first 1 id from doc_reasons where code = 'OUT' order by id), (select first 1 id from orgs where code = 'CL1' "
            "order by id), 'ЗР-16', 0, current_date - extract(day from current_date) + 15, 'ГБУЗ №3')");
    DemoMoneyCardRun(tr, "insert into out_invoices_rows (id_out_invoices, id_in_invoices_rows, id_goods, quantity, quantity_dnmr, price, nds, "
            "summary_price_manual, summary_nds_manual) select (select max(id) from out_invoices), r.id, r.id_goods, 1, 1, "
            "r.price_out, r.nds_out, 0, 0 from in_invoices_rows r where r.id in (select first 1 id from in_invoices_rows "
            "where id_cards is not null order by id)");
    DemoMoneyCardRun(tr, "update out_invoices set doc_status = 1, date_shipping = date_doc where id = (select max(id) from out_invoices)");
    // This month's payments for the journal of payments by day: the hospital
    // pays the invoice above at the till (a row join) today and an order on the
    // first; a buyer without a directory row pays today; a supplier is paid.
    DemoMoneyCardRun(tr, "insert into in_payments (type_doc, date_doc, number_doc, summary, id_orgs, comments) "
            "select 1, current_date, 'ПКО-77', r.price, i.id_orgs, 'оплата накладной ЗР-16' from out_invoices i "
            "join out_invoices_rows r on r.id_out_invoices = i.id where i.id = (select max(id) from out_invoices)");
    DemoMoneyCardRun(tr, "insert into in_payment_joins (id_in_payments, id_out_invoices_rows, quantity, quantity_dnmr, price) "
            "select (select max(id) from in_payments where number_doc = 'ПКО-77'), r.id, 1, 1, r.price from out_invoices_rows r "
            "where r.id_out_invoices = (select max(id) from out_invoices)");
    DemoMoneyCardRun(tr, "insert into in_payments (type_doc, date_doc, number_doc, summary, id_orgs, comments) "
            "select 0, current_date - extract(day from current_date) + 1, 'ПП-204', 3000, id, 'аванс по договору Д-17/26' "
            "from orgs where code = 'CL1'");
    DemoMoneyCardRun(tr, "insert into in_payments (type_doc, date_doc, number_doc, summary, nm_org, ext_org, comments) "
            "values (1, current_date, 'ПКО-78', 250, 'Петров П.П.', 'паспорт 4510 123456', 'наличными')");
    DemoMoneyCardRun(tr, "insert into out_payments (type_doc, date_doc, number_doc, summary, id_orgs, comments) "
            "select 0, current_date - extract(day from current_date) + 1, 'ПП-55', 12000, id, 'оплата поставки' "
            "from orgs where code = 'SUP1'");
    tr.Commit();
}

void FillDemoCheckPay(TFbDatabase* db)
{
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    // Joined in full, but to a club member's contract instead of the hospital's.
    DemoMoneyCardRun(tr, "insert into in_payments (type_doc, date_doc, number_doc, summary, id_orgs, comments) "
            "select 0, '2026-03-02', 'ПП-131', 3000, id, 'оплата по договору Д-17/26' from orgs where code = 'CL1'");
    DemoMoneyCardRun(tr, "insert into in_payment_joins (id_in_payments, id_out_orgs_contracts, summary) "
            "select p.id, c.id, 3000 from in_payments p, out_orgs_contracts c where p.number_doc = 'ПП-131' and c.number_doc = 'К-2026/2'");
    // Joined 2000 of its 5000.
    DemoMoneyCardRun(tr, "insert into in_payments (type_doc, date_doc, number_doc, summary, id_orgs, comments) "
            "select 0, '2026-03-16', 'ПП-140', 5000, id, 'оплата по договору Д-17/26' from orgs where code = 'CL1'");
    DemoMoneyCardRun(tr, "insert into in_payment_joins (id_in_payments, id_out_orgs_contracts, summary) "
            "select p.id, c.id, 2000 from in_payments p, out_orgs_contracts c where p.number_doc = 'ПП-140' and c.number_doc = 'Д-17/26'");
    tr.Commit();
}

void FillDemoClubPayments(TFbDatabase* db)
{
    FillDemoShop(db);
    FillDemoClub(db);
    FillDemoContractGoods(db);
    FillDemoInvoiceExport(db);
    FillDemoMoneyCard(db);
    FillDemoCheckPay(db);
}
