// The rate and price an imported row gives the incoming invoice.
#include "docs_in/ImportMakeInvoice.h"

#include <gtest/gtest.h>

TEST(ImportMakeInvoice, VatRateFromAFigureOrFromTheVatSum)
{
    EXPECT_EQ(ImportNdsToPercent(0.2), 20);  // one fifth
    EXPECT_EQ(ImportNdsToPercent(0.1), 10);
    EXPECT_EQ(ImportNdsToPercent(20), 20);
    EXPECT_EQ(ImportNdsToPercent(9.6), 10);
    EXPECT_EQ(ImportNdsToPercent(0), 0);

    struct Case {
        TImportPriceSource Row;
        double SummaryNds;
        bool IsNDSOut;
        int Rate;
    };
    const Case cases[] = {
        {{0, 100, 0, 0, 0, 1}, 20, false, 20},    // over the price without VAT
        {{100, 0, 0, 0, 0, 2}, 20, true, 10},     // the price is without VAT
        {{120, 0, 0, 0, 0, 2}, 40, false, 20},    // out of the price with VAT
        {{0, 0, 110, 0, 0, 1}, 10, true, 10},     // out of the given price with VAT
        {{0, 0, 0, 0, 0, 0}, 10, false, 0},       // no quantity
        {{0, 0, 0, 0, 500, 5}, 10, false, 0},     // no price
    };
    for (const Case& c : cases) EXPECT_EQ(ImportRateFromVatSum(c.Row, c.SummaryNds, c.IsNDSOut), c.Rate);
}

TEST(ImportMakeInvoice, PriceComesFromTheFirstSourceTheRowHas)
{
    struct Case {
        TImportPriceSource Row;
        int Rate;
        bool IsNDSOut;
        double Price;
    };
    const Case cases[] = {
        {{12.5, 100, 0, 0, 0, 1}, 20, false, 12.5},   // the price as given
        {{0, 100, 0, 0, 0, 1}, 20, false, 120},       // without VAT, VAT added
        {{0, 100, 0, 0, 0, 1}, 20, true, 100},
        {{0, 0, 120, 0, 0, 1}, 20, true, 100},        // with VAT, VAT taken off
        {{0, 0, 120, 0, 0, 1}, 20, false, 120},
        {{0, 0, 0, 100, 0, 2}, 10, false, 55},        // the sum without VAT over the quantity
        {{0, 0, 0, 0, 120, 4}, 20, false, 30},        // the sum alone, whatever the VAT setting
        {{0, 0, 0, 0, 120, 4}, 20, true, 30},
        {{0, 0, 0, 0, 10, 3}, 0, false, 3.3333},      // rounded to 4 decimals
        {{0, 0, 0, 0, 0, 0}, 20, false, 0},
        {{0, 0, 0, 0, 0, 1}, -100, false, 0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(ImportRowPrice(c.Row, c.Rate, c.IsNDSOut).ToDouble(), c.Price);
}
