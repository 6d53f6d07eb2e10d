// Row sums, the VAT factor, the batch-price plan and the rights table of
// incoming invoices.
#include "docs_in/InInvoiceDoc.h"

#include <gtest/gtest.h>

namespace {

Currency M(double v) { return Currency::FromDouble(v); }

TEST(docs_in_Rows, SumsRoundToTenThousandthsAndVatMinus100IsNone)
{
    struct Case { double price; TRational q; int nds; double sum, vat; };
    const Case cases[] = {
        {100, TRational(3), 10, 300, 27.2727},
        {100, TRational(1, 3), 20, 33.3333, 5.5556},
        {59.99, TRational(7, 2), 0, 209.965, 0},
        {59.99, TRational(7, 2), -100, 209.965, 0},
        {0.01, TRational(1, 3), 10, 0.0033, 0.0003},
    };
    for (const Case& c : cases) {
        // The VAT is the part contained in the sum, not added to it: 100 x 3 = 300, and 300 - 300
        // / 1.1 = 27.2727. For a third of a unit at 20, 33.3333 - 33.3333 / 1.2 gives 5.5556.
        const TRowSums s = InInvoiceRowSums(M(c.price), c.q, c.nds);
        EXPECT_EQ(s.Summary, M(c.sum)) << c.price << " " << c.nds;
        EXPECT_EQ(s.SummaryNDS, M(c.vat)) << c.price << " " << c.nds;
        // Checked as a difference, so the two parts add up to the sum exactly after rounding.
        EXPECT_EQ(s.SummaryWithoutNDS, s.Summary - s.SummaryNDS);
    }
    // The plain formula 1 + rate / 100 would give 0 for -100, which cannot be divided by.
    EXPECT_DOUBLE_EQ(InInvoiceVatFactor(-100), 1.0);
    EXPECT_DOUBLE_EQ(InInvoiceVatFactor(20), 1.2);
}

TEST(docs_in_Rows, BatchPricesAreMatchedByPosition)
{
    const QList<QPair<int64_t, Currency>> stored = {{11, M(10)}, {12, M(20)}, {13, M(30)}};
    // The one new price takes the first stored id, 11; the ids left without a partner are deleted.
    TAdvPricesPlan p = PlanAdvPrices(stored, {M(15)});
    ASSERT_EQ(p.Update.size(), 1);
    EXPECT_EQ(p.Update[0].first, 11);
    EXPECT_EQ(p.Delete, (QList<int64_t>{12, 13}));
    EXPECT_TRUE(p.Insert.isEmpty());
    // Equal prices in the same position need no update, so only the fourth is inserted.
    p = PlanAdvPrices(stored, {M(10), M(20), M(30), M(40)});
    EXPECT_TRUE(p.Update.isEmpty());
    EXPECT_TRUE(p.Delete.isEmpty());
    EXPECT_EQ(p.Insert, (QList<Currency>{M(40)}));
}

TEST(docs_in_Rows, RightsTableKeepsTheLatinC)
{
    const auto& r = InInvoiceRights();
    ASSERT_EQ(r.size(), 27);
    EXPECT_STREQ(r[0].Key, "OPER:IN_INVOICES");
    // Latin C and Cyrillic С look the same but are different characters; a retyped caption fails
    // here.
    for (const TInInvoiceRight& x : r)
        if (QString::fromLatin1(x.Key) == QLatin1String("OPER:IN_INVOICES:EDIT:BODY:NEWPRICE"))
            EXPECT_EQ(QString::fromUtf8(x.Caption).at(0), QLatin1Char('C'));
    // A right may have no hint, so code that reads the table has to accept a null pointer.
    EXPECT_EQ(r[10].Hint, nullptr);
}

}  // namespace
