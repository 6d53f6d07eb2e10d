// The demo shop on a fresh database: what the later windows open has to be
// there, and its registers agree with its documents.
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"

namespace {

Variant One(TFbDatabase* db, const QString& sql) {
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(sql);
    q.ExecQuery();
    Variant v = q.Eof() ? Variant::Null() : q.FieldValue(0);
    tr.Commit();
    return v;
}

}  // namespace

class SchemaDemoTest : public DbTest {};

TEST_F(SchemaDemoTest, DemoShopIsCompleteAndConsistent) {
    const TDemoCounts c = FillDemoShop(DB());
    EXPECT_EQ(c.Goods, 20);
    EXPECT_EQ(c.InInvoices, 3);
    EXPECT_EQ(c.OutInvoices, 3);
    for (const char* sql : {"select count(*) from orgs where is_storage = 1", "select count(*) from orgs where is_in_orgs = 1",
                            "select count(*) from db_users where id_db_users_groups is not null",
                            "select count(*) from db_policies", "select count(*) from doc_reasons",
                            "select count(*) from goods_groups", "select count(*) from goods where barcode is not null",
                            "select count(*) from cards where id_in_invoices_rows is not null"})
        EXPECT_GT(One(DB(), QString::fromLatin1(sql)).ToInt(), 0) << sql;
    // Barcodes carry a valid EAN-13 check digit.
    EXPECT_EQ(Ean13CheckDigit("400638133393"), 1);
    // The queue has been applied and each batch's balance is its quantity less its sales.
    EXPECT_EQ(One(DB(), "select count(*) from goods_reg_curr").ToInt(), 0);
    EXPECT_EQ(One(DB(), "select count(*) from in_invoices_rows r left join in_invoices_rows_reg g on g.id_in_invoices_rows = r.id "
                        "where g.balance * 1e0 / coalesce(g.balance_dnmr, 1) is distinct from r.quantity - coalesce((select "
                        "sum(o.quantity * 1e0 / coalesce(o.quantity_dnmr, 1)) from out_invoices_rows o "
                        "where o.id_in_invoices_rows = r.id), 0)")
                  .ToInt(),
              0);
    // The all-storage register row of every goods item is the sum of its batches.
    EXPECT_EQ(One(DB(), "select count(*) from goods_registries gr where gr.id_storage is null and gr.balance * 1e0 / "
                        "coalesce(gr.balance_dnmr, 1) <> (select sum(g.balance * 1e0 / coalesce(g.balance_dnmr, 1)) "
                        "from in_invoices_rows_reg g where g.id_goods = gr.id_goods)")
                  .ToInt(),
              0);
    EXPECT_GT(One(DB(), "select count(*) from goods_registries where price_current > 0").ToInt(), 0);
}
