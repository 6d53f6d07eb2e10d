// The row arithmetic of outgoing invoices: sums and VAT shares, packages and
// loose units, typed quantities, trimmed totals, status texts and the
// document quantities.
#include "docs_out/OutInvoiceDocument.h"

#include <gtest/gtest.h>

namespace {
// The raw value counts ten-thousandths, so "2.5000" becomes 25000. Rounding is needed because the
// product of a binary double may fall just below the whole number, and plain truncation would lose
// one unit.
Currency rulesMoney(const char* text) { return Currency::FromRaw(int64_t(std::llround(std::stod(text) * 10000))); }
}  // namespace

TEST(OutInvoiceRules, RowSumsAndVatShares)
{
    // Price, quantity (numerator/denominator), rate -> sum, VAT (checked with Python's decimal).
    struct Case { const char* price; int64_t num; int32_t dnmr; int nds; const char* sum; const char* vat; };
    // VAT is a share contained in the sum, not added to it: 10.00 * 3/2 = 15.00, and 15.00 * 20 /
    // 120 = 2.50. Rates of 0 and -100 give no VAT, so a negative rate must not enter this formula.
    const Case cases[] = {
        {"10.00", 3, 2, 20, "15.0000", "2.5000"},
        {"10.00", 3, 2, -100, "15.0000", "0"},
        {"10.00", 3, 2, 0, "15.0000", "0"},
        {"99.99", 1, 3, 10, "33.3300", "3.0300"},
        {"123.45", 7, 1, 18, "864.1500", "131.8195"},
        {"0.01", 1, 3, 20, "0.0033", "0.0006"},
        {"250.00", 5, 0, 20, "1250.0000", "208.3333"},  // a denominator of 0 counts as 1
    };
    for (const Case& c : cases) {
        const TOutRowSums s = OutRowSums(rulesMoney(c.price), TRational(c.num, c.dnmr), c.nds);
        EXPECT_EQ(s.Summary, rulesMoney(c.sum)) << c.price << " x " << c.num << "/" << c.dnmr;
        EXPECT_EQ(s.SummaryNDS, rulesMoney(c.vat)) << c.price << " at " << c.nds;
        // The net sum is the difference of the two rounded values, so net and VAT add up to the
        // row sum with no stray fraction.
        EXPECT_EQ(s.SummaryWithoutNDS, s.Summary - s.SummaryNDS);
    }
}

TEST(OutInvoiceRules, PlacesAndLooseUnits)
{
    // -1 is no possible result, so a call that left the output untouched would be noticed.
    int64_t places = -1;
    TRational rest;
    SplitPlaces(TRational(25), 10, places, rest);
    EXPECT_EQ(places, 2);
    EXPECT_EQ(rest, TRational(5));
    // 3.5 / 2 holds one whole pack, and 3.5 - 2 leaves 3/2. The remainder stays an exact fraction
    // and may itself be broken.
    SplitPlaces(TRational(7, 2), 2, places, rest);  // 3.5 units in packs of 2
    EXPECT_EQ(places, 1);
    EXPECT_EQ(rest, TRational(3, 2));
    // Both outputs still hold the previous answer, so this branch has to set them too, and it must
    // not divide by the capacity.
    SplitPlaces(TRational(25), 0, places, rest);  // no capacity: all loose
    EXPECT_EQ(places, 0);
    EXPECT_EQ(rest, TRational(25));
}

TEST(OutInvoiceRules, TypedQuantitiesNeverRaise)
{
    // Spaces around the text are ignored, and a fraction is kept exact as 1/2.
    EXPECT_EQ(ParseQuantityText(QStringLiteral("3")), TRational(3));
    EXPECT_EQ(ParseQuantityText(QStringLiteral(" 1/2 ")), TRational(1, 2));
    // Empty text, letters, a lone denominator and a huge exponent all count as 0. Callers can't
    // tell such input from a typed zero.
    for (const char* bad : {"", "abc", "/0", "1e999999"})
        EXPECT_EQ(ParseQuantityText(QString::fromLatin1(bad)), TRational(0)) << bad;
}

TEST(OutInvoiceRules, TrimmedTotalsAndStatusTexts)
{
    const QChar dot = QLatin1Char('.');
    // Zeros beyond the two kept decimals are dropped, so "12.340" loses one, while "12.345" has
    // none to lose. A text that ends in a currency sign stays as it is, and the last argument set
    // to false turns trimming off.
    EXPECT_EQ(TrimSummaZeros(QStringLiteral("12.340"), 2, dot, true), QStringLiteral("12.34"));
    EXPECT_EQ(TrimSummaZeros(QStringLiteral("12.345"), 2, dot, true), QStringLiteral("12.345"));
    EXPECT_EQ(TrimSummaZeros(QStringLiteral("12.340 ₽"), 2, dot, true), QStringLiteral("12.340 ₽"));
    EXPECT_EQ(TrimSummaZeros(QStringLiteral("12.340"), 2, dot, false), QStringLiteral("12.340"));
    EXPECT_EQ(OutInvoiceStatusText(0), QStringLiteral("Создается"));
    EXPECT_EQ(OutInvoiceStatusText(1), QStringLiteral("Закрыта"));
    EXPECT_EQ(OutInvoiceStatusText(2), QStringLiteral("Редактируется"));
    // An unknown status is shown with its number instead of an empty text.
    EXPECT_EQ(OutInvoiceStatusText(7), QStringLiteral("7: неизвестный статус"));
}

TEST(OutInvoiceRules, DocumentQuantities)
{
    TOutInvoiceQuantities q;
    q.Add(TOutInvoiceQuantities::kGoodsOld, 5, TRational(2));
    // Adding to the same kind and id accumulates: 2 + 1/2 = 5/2. The kind is part of the key, so
    // the 7 added under kGoods for the same id 5 stays apart.
    q.Add(TOutInvoiceQuantities::kGoodsOld, 5, TRational(1, 2));
    q.Add(TOutInvoiceQuantities::kGoods, 5, TRational(7));
    q.Add(TOutInvoiceQuantities::kBatch, 9, TRational(1));
    // The two key texts differ in their spacing around the colon. They are compared literally, so
    // tidying one of them changes the key.
    EXPECT_EQ(TOutInvoiceQuantities::Key(TOutInvoiceQuantities::kBatchOld, 9), QStringLiteral("ID OLD: 9"));
    EXPECT_EQ(TOutInvoiceQuantities::Key(TOutInvoiceQuantities::kGoods, 5), QStringLiteral("ID_GOODS : 5"));
    EXPECT_EQ(q.Get(TOutInvoiceQuantities::kGoodsOld, 5), TRational(5, 2));
    EXPECT_EQ(q.Get(TOutInvoiceQuantities::kGoods, 0), TRational(0));
    // Only the current quantities are dropped. The old ones must survive, as they are what the
    // edited document is compared with.
    q.ClearEdited();
    EXPECT_EQ(q.Get(TOutInvoiceQuantities::kGoods, 5), TRational(0));
    EXPECT_EQ(q.Get(TOutInvoiceQuantities::kBatch, 9), TRational(0));
    EXPECT_EQ(q.Get(TOutInvoiceQuantities::kGoodsOld, 5), TRational(5, 2));
}
