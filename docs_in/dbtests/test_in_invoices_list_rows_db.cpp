// The register's statement computes a row's value only in its own rate's
// column; on the demo shop, with rows of every rate group, a row without a
// rate, a row without a card and an invoice without cards, it gives the same columns and rows as the
// statement that multiplied every row's value by the rate test, for every
// kind of filter.
#include "InInvoiceDbFixture.h"
#include "docs_in/dbtests/InInvoicesListSinglePassSQL.h"
#include "goods/Summary.h"

#include <functional>

class InInvoicesListRowsDbTest : public InInvoiceDemoTest {
public:
    static void SetUpTestSuite()
    {
        InInvoiceDemoTest::SetUpTestSuite();
        // An invoice of several rates: one outside the enumeration (the "X"
        // columns), one without a rate, one row without a card.
        TFbTransaction tr(nullptr, DB());
        tr.SetParams(true, false, false);
        tr.StartTransaction();
        const QString doc = QStringLiteral("(select first 1 id_in_invoices from in_invoices_rows group by id_in_invoices "
                                           "having count(*) > 1 order by id_in_invoices)");
        for (const QString& nds : {QStringLiteral("18"), QStringLiteral("null")})
            DB()->ExecuteImmediate(QStringLiteral("insert into in_invoices_rows (id_in_invoices, id_goods, id_cards, quantity, "
                                                  "quantity_dnmr, price, nds, price_out, nds_out) select first 1 "
                                                  "id_in_invoices, id_goods, %1, 3, 2, price + 1.37, nds, price_out + 2.11, %2 "
                                                  "from in_invoices_rows where id_in_invoices = %3 order by id")
                                       .arg(nds == QStringLiteral("null") ? QStringLiteral("null") : QStringLiteral("id_cards"),
                                            nds, doc),
                                   &tr);
        // An invoice none of whose rows has a card: its supplier sums are NULL.
        DB()->ExecuteImmediate(QStringLiteral("update in_invoices_rows set id_cards = null where id_in_invoices = "
                                              "(select max(id_in_invoices) from in_invoices_rows)"),
                               &tr);
        tr.Commit();
    }
};

TEST_F(InInvoicesListRowsDbTest, EveryFilterGivesTheRowsAndColumnsOfTheOnePassStatement)
{
    auto value = [](const QString& sql) { return DM()->Statements().QueryValue(sql); };
    ASSERT_GT(value(QStringLiteral("select count(*) from in_invoices_rows where nds_out = 18")).ToInt(), 0);
    ASSERT_GT(value(QStringLiteral("select count(*) from in_invoices_rows where nds_out is null and id_cards is null")).ToInt(), 0);
    const QString goods = value(QStringLiteral("select first 1 g.name from in_invoices_rows r join goods g on g.id = r.id_goods "
                                               "order by r.id"))
                              .ToString();
    TPricingSnapshot rounded = CurrentPricingSnapshot();
    rounded.Params.RoundNDS = 2;
    struct Case {
        const char* Name;
        std::function<void(TInInvoicesListFilter&)> Set;
        QList<int> Rates = SummaryEnumRates();
        TPricingRules Rules = TPricingRules();
    };
    const Case cases[] = {
        {"every invoice", [](TInInvoicesListFilter&) {}},
        {"a goods by name", [&](TInInvoicesListFilter& f) { f.GoodsText = goods.left(6); }},
        {"a period, accepted ones",
         [](TInInvoicesListFilter& f) {
             f.MinDate = QDate::currentDate().addYears(-3);
             f.MaxDate = QDate::currentDate();
             f.Accepted = 1;
         }},
        {"one listed rate", [](TInInvoicesListFilter&) {}, {10}},
        {"no listed rates", [](TInInvoicesListFilter&) {}, {}},
        {"rounded VAT", [](TInInvoicesListFilter&) {}, SummaryEnumRates(), TPricingRules(rounded)},
    };
    TFbTransaction tr(nullptr, DB());
    tr.SetParams(false, false, false);
    tr.StartTransaction();
    for (const Case& c : cases) {
        TInInvoicesListFilter f;
        c.Set(f);
        f.Order = 9;  // by the invoice's ID: the n-th rows belong together
        const TStatementRowsComparison r =
            CompareStatementRows(tr, BuildInInvoicesListSinglePassSQL(f, c.Rates, c.Rules), BuildInInvoicesListSQL(f, c.Rates, c.Rules));
        EXPECT_GT(r.Rows, 0) << c.Name;
        EXPECT_EQ(r.Differences, 0) << c.Name << ": " << r.First.toStdString();
    }
    tr.Commit();
}
