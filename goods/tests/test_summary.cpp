// Totals by VAT rate.
#include "core/ClientDataSet.h"
#include "goods/Summary.h"
#include "goods/tests/GoodsScriptRun.h"

#include <climits>
#include <gtest/gtest.h>

namespace {
Currency AsMoney(double v) { return Currency::FromDouble(v); }
TPricingRules plainRules()
{
    TPricingSnapshot s;
    return TPricingRules(s);
}
}  // namespace

TEST(Summary, RowsGoToTheirRateCells)
{
    // The constructor adds the INT_MAX slot after the given rates; it collects the rows whose rate
    // is not in the list.
    TSummary s(nullptr, QStringLiteral("Док"), {0, 10, 20}, plainRules());
    EXPECT_EQ(s.Rates(), (QList<int>{0, 10, 20, INT_MAX}));
    // Quantity 2 at 60.00, sale rate 20, supplier rate 0.
    s.CurrQuantity = TRational(2);
    s.CurrPriceOut = AsMoney(60);
    s.CurrNDSOut = 20;
    // With no sum given, Add takes price x quantity, 60 * 2 = 120, and the VAT inside it, 120 * 20
    // / 120 = 20.
    s.Add();
    // The first argument is the sale rate and the second the supplier rate; leaving the second
    // out, as below, adds up all supplier rates.
    EXPECT_EQ(s.GetSummaryOut(20, 0), AsMoney(120));
    EXPECT_EQ(s.GetSummaryNDSOUT(20, 0), AsMoney(20));
    EXPECT_EQ(s.GetSummaryOut(10), Currency());
    EXPECT_EQ(s.GetSummaryWoNDSOut(), AsMoney(100));
    // A given sum is kept even without a price; a given VAT part too.
    s.CurrQuantity = TRational(int64_t(1), 2);
    s.CurrSummaryOut = AsMoney(110);
    s.CurrSummaryNDSOut = AsMoney(7);
    s.CurrNDSOut = 10;
    s.CurrPriceSup = AsMoney(50);
    s.CurrNDSSup = 10;
    s.Add();
    EXPECT_EQ(s.GetSummaryOut(10, 10), AsMoney(110));
    EXPECT_EQ(s.GetSummaryNDSOUT(10), AsMoney(7));
    // The supplier's VAT from price x quantity: 25.00 with 10/110 inside.
    EXPECT_EQ(s.GetSummarySup(10, 10), AsMoney(25));
    EXPECT_EQ(s.GetSummaryNDSSup(10, 10), AsMoney(2.2727));
    // Without arguments the getters add up all the cells: 120 + 110 = 230. Only the second row has
    // a supplier sum, so the margin is 230 - 25 = 205.
    EXPECT_EQ(s.GetSummaryOut(), AsMoney(230));
    EXPECT_EQ(s.GetSummaryMargin(), AsMoney(205));
    // The percent is the margin over the supplier sum at that rate: (110 - 25) / 25 = 340.
    EXPECT_EQ(s.GetSummaryPercent(10), AsMoney(340));
    // Quantities are added as fractions, 2 + 1/2 = 5/2, so no rounding creeps in.
    EXPECT_EQ(s.GetQuantity(), TRational(int64_t(5), 2));
    EXPECT_EQ(s.GetRecordCount(), 2);
}

TEST(Summary, OtherRatesSlotAndClear)
{
    TSummary s(nullptr, QString(), {0, 10, 20}, plainRules());
    s.CurrQuantity = TRational(1);
    s.CurrSummaryOut = AsMoney(107);
    s.CurrNDSOut = 7;
    s.Add();
    // A rate outside the list reads as zero when asked for by its own number; its money is found
    // under INT_MAX only.
    EXPECT_EQ(s.GetSummaryOut(7), Currency());
    EXPECT_EQ(s.GetSummaryOut(INT_MAX), AsMoney(107));
    // The VAT part follows the row's own rate.
    EXPECT_EQ(s.GetSummaryNDSOUT(INT_MAX), AsMoney(7));
    // With no supplier sum there is nothing to divide by, and the percent is 100.
    EXPECT_EQ(s.GetSummaryPercent(), AsMoney(100));
    // Four slots have indexes 0 to 3, so 4 is just past the end and raises, as does -1.
    EXPECT_THROW(s.GetValue(4), Exception);
    try {
        s.GetValue(-1);
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Неверный индекс \"-1\" для массива значений ставок НДС (Функция TSummary.GetValue)"));
    }
    // A new rate keeps the other-rates slot last.
    EXPECT_EQ(s.AddIndex(18), 3);
    EXPECT_EQ(s.GetValue(4), INT_MAX);
    // The sums move along with their slot when a rate is put in before it.
    EXPECT_EQ(s.GetSummaryOut(INT_MAX), AsMoney(107));
    TSummary copy(nullptr, QString(), {}, plainRules());
    // The copy was made with no rates of its own and takes over the cells together with the record
    // count.
    s.AssignTo(copy);
    EXPECT_EQ(copy.GetSummaryOut(INT_MAX), AsMoney(107));
    EXPECT_EQ(copy.GetRecordCount(), 1);
    s.Clear();
    EXPECT_EQ(s.GetRecordCount(), 0);
    EXPECT_EQ(s.GetSummaryOut(), Currency());
    // Clear resets the sums and the count but keeps the rates, the added 18 included: four rates
    // and the other-rates slot.
    EXPECT_EQ(s.GetIndexCount(), 5);
}

TEST(Summary, WindowRows)
{
    TSummary s(nullptr, QString(), {0, 20}, plainRules());
    s.CurrQuantity = TRational(2);
    s.CurrPriceOut = AsMoney(60);
    s.CurrPriceSup = AsMoney(50);
    s.CurrNDSOut = 20;
    s.CurrNDSSup = 20;
    s.Add();
    TClientDataSet cds;
    // The VAT columns are rounded to four decimals: 20 inside 120 less 16.6667 inside 100 leaves
    // the 3.3333 checked below.
    FillSummaryDataSet(s, cds);
    // No "ДРУГИЕ" row while its slot is empty.
    ASSERT_EQ(cds.RecordCount(), 3);
    QStringList names;
    for (cds.First(); !cds.Eof(); cds.Next())
        names << cds.FieldByName(QStringLiteral("name"))->AsString();
    EXPECT_EQ(names, (QStringList{"НДС : 0%", "НДС : 20%", "ИТОГО:"}));
    ASSERT_TRUE(cds.Locate(QStringLiteral("name"), Variant(QStringLiteral("НДС : 20%"))));
    EXPECT_EQ(cds.FieldByName(QStringLiteral("SummaryOut"))->Value().ToCurrency(), AsMoney(120));
    EXPECT_EQ(cds.FieldByName(QStringLiteral("SummaryNDSMargin"))->Value().ToCurrency(), AsMoney(3.3333));
    EXPECT_EQ(cds.FieldByName(QStringLiteral("SummarySup_20"))->Value().ToCurrency(), AsMoney(100));
    // The per-rate columns are not filled alike: SummarySup_20 has a value on the rate's row,
    // while SummaryWoNDSOut_20 is null there and holds its 100 on the total row.
    EXPECT_TRUE(cds.FieldByName(QStringLiteral("SummaryWoNDSOut_20"))->IsNull());
    cds.Last();
    EXPECT_EQ(cds.FieldByName(QStringLiteral("SummaryWoNDSOut_20"))->Value().ToCurrency(), AsMoney(100));
    // The suffix is INT_MAX. The column of the other rates exists and reads zero even though their
    // row was left out.
    EXPECT_EQ(cds.FieldByName(QStringLiteral("SummaryMargin_2147483647"))->Value().ToCurrency(), Currency());
}

// The same arithmetic reached from a script: 2 * 60 = 120 with 20 of VAT inside, and 100 percent
// because no supplier price is set.
TEST(Summary, ScriptClass)
{
    // The enumeration "nds" is not read here: 20 and the other-rates slot.
    EXPECT_EQ(RunGoodsScript(QStringLiteral(
                  "var S: TSummary;\n"
                  "begin\n"
                  "  S := TSummary.Create(nil);\n"
                  "  S.AddIndex(20);\n"
                  "  S.CurrQuantity := 2; S.CurrPriceOut := 60; S.CurrNDSOut := 20;\n"
                  "  S.Add;\n"
                  "  write(FloatToStr(S.GetSummaryOUT(20)) + ';' + FloatToStr(S.GetSummaryNDSOUT) + ';' +\n"
                  "        IntToStr(S.GetIndexCount) + ';' + FloatToStr(S.GetSummaryPercent));\n"
                  "end.")),
              "120;20;2;100");
}
