// The demo shop's incoming requests: three orders from a clinic and a
// buyer, one of them partly bound to a batch, one with a payment term gone.
#include "db/demo/DemoData.h"

#include "db/FbClient.h"

namespace {
// Adds three incoming requests with their rows and one extra named value, through a helper that
// runs one fixed statement at a time. Later statements find their request by its number_doc, so
// the requests must be inserted first and their numbers must not be in the table already. The
// organisations, goods and invoice rows are looked up and have to exist beforehand.
void demoPreqRun(TFbTransaction& tr, const char* sql)
{
    TFbQuery q(nullptr, &tr);
    // The statements hold Cyrillic text, which would be garbled if it were read as Latin-1.
    q.SetSQL(QString::fromUtf8(sql));
    q.ExecQuery();
    q.Close();
}
}  // namespace

// All the steps share one transaction, so each sees the rows added before it, and the requests are
// committed together with their contents.
void FillDemoIncomingRequests(TFbDatabase* db)
{
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    demoPreqRun(tr, "insert into in_preq_adv_names (typeid, name, isenabled) values (0, 'Комментарий курьеру', 1)");
    demoPreqRun(tr, "insert into in_preq (id_orgs, id_storage, date_doc, time_doc, number_doc, name, phone, code, status_doc, "
            "delivery_type, payment_type, pay_deadline, name_storage_external) "
            "select (select id from orgs where code = 'CL1'), (select id from orgs where code = 'ST1'), "
            "current_date - 2, '10:15:00', 'З-101', 'Заказ по телефону: перевязочные средства', '+7 916 123-45-67', "
            "'A-1001', 0, 0, 0, current_date + 5, 'Аптека на Ленина' from rdb$database");
    // The payment deadline is yesterday, counted from the current date, so this request is overdue
    // whenever the demo is filled.
    demoPreqRun(tr, "insert into in_preq (id_orgs, id_storage, date_doc, time_doc, number_doc, name, phone, code, status_doc, "
            "delivery_type, payment_type, pay_deadline, name_storage_external) "
            "select (select id from orgs where code = 'CC1'), (select id from orgs where code = 'ST2'), "
            "current_date - 1, '12:40:00', 'З-102', 'Покупатель заберет сам', 'ivanova@example.ru', 'B-2002', 1, 1, 1, "
            "current_date - 1, 'Склад аптеки' from rdb$database");
    // No pay_deadline is given here, unlike in the other two requests.
    demoPreqRun(tr, "insert into in_preq (id_orgs, id_storage, date_doc, time_doc, number_doc, name, phone, code, status_doc, "
            "delivery_type, payment_type, name_storage_external) "
            "select (select id from orgs where code = 'CL1'), (select id from orgs where code = 'ST1'), "
            "current_date, '09:05:00', 'З-103', 'Интернет-заказ', '+7 903 555-12-34', 'C-3003', 2, 1, 0, "
            "'Аптека на Ленина' from rdb$database");
    // Rows: the first goods of the catalogue at their sale prices.
    demoPreqRun(tr, "insert into in_preq_rows (id_in_preq, id_goods, quantity, quantity_dnmr, price, name_original) "
            "select p.id, g.id, 3, 1, 125.50, g.name from in_preq p, goods g where p.number_doc = 'З-101' "
            "and g.id in (select first 2 id from goods order by id)");
    // The goods come from the same invoice row that the request is bound to, so the batch and the
    // goods can't disagree. With no invoice rows, nothing is inserted.
    demoPreqRun(tr, "insert into in_preq_rows (id_in_preq, id_goods, quantity, quantity_dnmr, price, name_original, id_in_invoices_rows) "
            "select p.id, r.id_goods, 2, 1, 310.00, 'по карточке', r.id from in_preq p, "
            "(select first 1 id, id_goods from in_invoices_rows order by id) r where p.number_doc = 'З-102'");
    // Skipping two takes the third goods by id, after the two used by З-101.
    demoPreqRun(tr, "insert into in_preq_rows (id_in_preq, id_goods, quantity, quantity_dnmr, price, name_original) "
            "select p.id, g.id, 1, 2, 89.90, g.name from in_preq p, goods g where p.number_doc = 'З-103' "
            "and g.id = (select first 1 skip 2 id from goods order by id)");
    demoPreqRun(tr, "insert into in_preq_adv_values (id_in_preq_adv_names, id_in_preq, fvalue) "
            "select n.id, p.id, 'Позвонить за час' from in_preq_adv_names n, in_preq p "
            "where n.name = 'Комментарий курьеру' and p.number_doc = 'З-103'");
    tr.Commit();
}
