// The journal's statement computes a row's value only in its own rate's
// column; on the demo shop, with rows of every rate group, rows without a
// batch, a document without batches and rows without a rate, it gives the same columns and rows as the
// statement that multiplied every row's value by the rate test, for every
// kind of filter.
#include "docs_common/dbtests/DocsDbFixture.h"
#include "db/demo/DemoData.h"
#include "docs_out/dbtests/OutInvoicesListSinglePassSQL.h"
#include "goods/Summary.h"

class OutInvoicesListRowsDbTest : public DocsDmTest {
public:
    static void SetUpTestSuite()
    {
        DocsDmTest::SetUpTestSuite();
        FillDemoShop(DB());
        // A document of several rates: one outside the enumeration (the "X"
        // columns), one without a rate, one without a batch.
        TFbTransaction tr(nullptr, DB());
        tr.SetParams(true, false, false);
        tr.StartTransaction();
        const QString doc = QStringLiteral("(select first 1 id_out_invoices from out_invoices_rows group by id_out_invoices "
                                           "having count(*) > 1 order by id_out_invoices)");
        for (const QString& nds : {QStringLiteral("18"), QStringLiteral("null")})
            DB()->ExecuteImmediate(QStringLiteral("insert into out_invoices_rows (id_out_invoices, id_in_invoices_rows, id_goods, "
                                                  "quantity, quantity_dnmr, price, nds) select first 1 id_out_invoices, "
                                                  "id_in_invoices_rows, id_goods, 3, 2, price + 1.37, %1 from out_invoices_rows "
                                                  "where id_out_invoices = %2 order by id")
                                       .arg(nds, doc),
                                   &tr);
        DB()->ExecuteImmediate(QStringLiteral("insert into out_invoices_rows (id_out_invoices, id_goods, quantity, quantity_dnmr, "
                                              "price, nds) select first 1 id_out_invoices, id_goods, 7, 1, price, 10 "
                                              "from out_invoices_rows where id_out_invoices = %1 order by id desc")
                                   .arg(doc),
                               &tr);
        // A document none of whose rows has a batch: its batch sums are NULL.
        DB()->ExecuteImmediate(QStringLiteral("update out_invoices_rows set id_in_invoices_rows = null where id_out_invoices = "
                                              "(select max(id_out_invoices) from out_invoices_rows)"),
                               &tr);
        tr.Commit();
    }

protected:
    static Variant value(const QString& sql) { return DM()->Statements().QueryValue(sql); }
};

TEST_F(OutInvoicesListRowsDbTest, EveryFilterGivesTheRowsAndColumnsOfTheOnePassStatement)
{
    ASSERT_GT(value(QStringLiteral("select count(*) from out_invoices_rows where nds = 18")).ToInt(), 0);
    ASSERT_GT(value(QStringLiteral("select count(*) from out_invoices_rows where id_in_invoices_rows is null")).ToInt(), 0);
    const QString goods = value(QStringLiteral("select first 1 g.name from out_invoices_rows r join goods g on g.id = r.id_goods "
                                               "order by r.id"))
                              .ToString();
    TPricingSnapshot rounded = CurrentPricingSnapshot();
    rounded.Params.RoundNDS = 1;
    struct Case {
        const char* Name;
        std::function<void(TOutInvoicesListFilter&)> Set;
        QList<int> Rates = SummaryEnumRates();
        TPricingRules Rules = TPricingRules();
    };
    const Case cases[] = {
        {"every document", [](TOutInvoicesListFilter&) {}},
        {"a goods by name", [&](TOutInvoicesListFilter& f) { f.GoodsText = goods.left(6); }},
        {"goods groups with a bound, generated documents",
         [](TOutInvoicesListFilter& f) {
             f.GoodsGroupsCond = QStringLiteral("mod(goods.id,2)=0");
             f.MinGoodsGroupSummary = 0.01;
             f.ShowGeneratedInInvoices = true;
         }},
        {"a storage, legal buyers, one period",
         [](TOutInvoicesListFilter& f) {
             f.StoragesTree = QStringLiteral("i.id_storage in (select id from orgs)");
             f.UR = 1;
             f.MinDate = QDate::currentDate().addYears(-3);
             f.MaxDate = QDate::currentDate();
         }},
        {"one listed rate", [](TOutInvoicesListFilter&) {}, {10}},
        {"no listed rates", [](TOutInvoicesListFilter&) {}, {}},
        {"rounded VAT", [](TOutInvoicesListFilter&) {}, SummaryEnumRates(), TPricingRules(rounded)},
    };
    TFbTransaction tr(nullptr, DB());
    tr.SetParams(false, false, false);
    tr.StartTransaction();
    for (const Case& c : cases) {
        TOutInvoicesListFilter f;
        c.Set(f);
        f.Order = 9;  // by the document's ID: the n-th rows belong together
        const TStatementRowsComparison r =
            CompareStatementRows(tr, BuildOutInvoicesListSinglePassSQL(f, c.Rates, c.Rules), BuildOutInvoicesListSQL(f, c.Rates, c.Rules));
        EXPECT_GT(r.Rows, 0) << c.Name;
        EXPECT_EQ(r.Differences, 0) << c.Name << ": " << r.First.toStdString();
    }
    tr.Commit();
}
