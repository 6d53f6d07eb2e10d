// Binding unbound sales on the demo shop: a split keeps the bound part and
// adds the rest unbound with sums recounted, a whole binding binds all, a
// second binding and a batch made from the same sale are refused.
#include "docs_common/dbtests/DocsDbFixture.h"
#include "db/FbClient.h"
#include "db/demo/DemoData.h"
#include "docs_out/UnboundSales.h"

class UnboundSalesDbTest : public DocsDmTest {
public:
    static void SetUpTestSuite()
    {
        DocsDmTest::SetUpTestSuite();
        FillDemoShop(DB());
    }

protected:
    static Variant value(const QString& sql) { return DM()->Statements().QueryValue(sql); }
    static void exec(const QString& sql)
    {
        TFbTransaction tr(nullptr, DB());
        tr.SetParams(true, false, false);
        tr.StartTransaction();
        DB()->ExecuteImmediate(sql, &tr);
        tr.Commit();
    }
    // A new unbound row of Quantity units of the goods of the wholesale
    // invoice's first row, in that invoice.
    static int64_t unboundRow(int Quantity)
    {
        exec(QStringLiteral("insert into out_invoices_rows (id_out_invoices, id_goods, quantity, quantity_dnmr, price, nds, "
                            "summary_price_manual, summary_nds_manual, summary_price) select first 1 id_out_invoices, "
                            "id_goods, %1, 1, price, nds, 1, 0, 999 from out_invoices_rows where id_out_invoices = "
                            "(select id from out_invoices where number_doc = 3) order by id")
                 .arg(Quantity));
        return value(QStringLiteral("select max(id) from out_invoices_rows")).ToInt64();
    }
    static int64_t batchOf(int64_t row)
    {
        return value(QStringLiteral("select first 1 r.id from in_invoices_rows r join out_invoices_rows o on o.id_goods = "
                                    "r.id_goods where o.id = %1 order by r.id")
                         .arg(row))
            .ToInt64();
    }
    static int listed(int64_t row)
    {
        const auto q = BuildUnboundSalesSQL(TUnboundSalesFilter());
        TFbTransaction tr(nullptr, DB());
        tr.StartTransaction();
        TFbQuery qq(nullptr, &tr);
        qq.SetSQL(q.SQL);
        qq.ExecQuery();
        int n = 0;
        for (; !qq.Eof(); qq.Next())
            if (qq.FieldByName(QStringLiteral("ID")).ToInt64() == row) ++n;
        return n;
    }
};

TEST_F(UnboundSalesDbTest, SplitBindsThePartAndAddsTheRestUnbound)
{
    const int64_t row = unboundRow(5);
    const int64_t batch = batchOf(row);
    ASSERT_NE(batch, 0);
    EXPECT_EQ(listed(row), 1);
    const TBindPlan plan = PlanBinding(TRational(5), TRational(3));
    ASSERT_TRUE(plan.Ask);
    EXPECT_EQ(BindOutRow(DB(), row, batch, plan.Need, plan.Balance), QString());  // "Разделить"
    EXPECT_EQ(value(QStringLiteral("select id_in_invoices_rows from out_invoices_rows where id = %1").arg(row)).ToInt64(), batch);
    EXPECT_EQ(value(QStringLiteral("select quantity from out_invoices_rows where id = %1").arg(row)).ToInt(), 3);
    const int64_t rest = value(QStringLiteral("select max(id) from out_invoices_rows")).ToInt64();
    EXPECT_GT(rest, row);
    EXPECT_EQ(value(QStringLiteral("select quantity from out_invoices_rows where id = %1").arg(rest)).ToInt(), 2);
    EXPECT_TRUE(value(QStringLiteral("select id_in_invoices_rows from out_invoices_rows where id = %1").arg(rest)).IsNull());
    // Both sums follow price × quantity, not the hand-set 999 of the whole row.
    for (int64_t id : {row, rest})
        EXPECT_NEAR(value(QStringLiteral("select summary_price - price * quantity from out_invoices_rows where id = %1").arg(id))
                        .ToDouble(),
                    0.0, 0.0001);
    EXPECT_EQ(value(QStringLiteral("select doc_status from out_invoices where number_doc = 3")).ToInt(), 1);
    EXPECT_EQ(listed(row), 0);
    EXPECT_EQ(listed(rest), 1);
    // A second binding of the same row is refused.
    EXPECT_EQ(BindOutRow(DB(), row, batch, TRational(3), TRational(3)),
              QStringLiteral("Нельзя дважды провести это действие на одной строке"));
}

TEST_F(UnboundSalesDbTest, WholeBindingZeroPartAndABatchOfTheSameSale)
{
    const int64_t row = unboundRow(5);
    const int64_t batch = batchOf(row);
    // "Разделить" against a zero balance: nothing changes.
    EXPECT_EQ(BindOutRow(DB(), row, batch, TRational(5), TRational(0)), QString());
    EXPECT_TRUE(value(QStringLiteral("select id_in_invoices_rows from out_invoices_rows where id = %1").arg(row)).IsNull());
    // A batch made from this very sale.
    exec(QStringLiteral("insert into in_invoices_rows_join (id_in_invoices_rows, id_out_invoices_rows) values (%1, %2)")
             .arg(batch)
             .arg(row));
    EXPECT_EQ(BindOutRow(DB(), row, batch, TRational(5), TRational(5)),
              QStringLiteral("Нельзя привязать к карточке, поступившей с этого же расхода"));
    exec(QStringLiteral("delete from in_invoices_rows_join where id_out_invoices_rows = %1").arg(row));
    // "Привязать целиком!": the whole row.
    EXPECT_EQ(BindOutRow(DB(), row, batch, TRational(5), TRational(5)), QString());
    EXPECT_EQ(value(QStringLiteral("select quantity from out_invoices_rows where id = %1").arg(row)).ToInt(), 5);
    EXPECT_EQ(value(QStringLiteral("select id_in_invoices_rows from out_invoices_rows where id = %1").arg(row)).ToInt64(), batch);
}
