// Weight bar codes as an outgoing invoice reads them.
#include "docs_out/OutInvoiceScan.h"

#include <gtest/gtest.h>

TEST(OutWeightBarcode, TakesTheGoodsCodeAndTheWeightOfAThirteenCharacterCode)
{
    struct Case {
        const char* Code;
        const char* Prefix;
        int Length;
        bool Weight;
        const char* Goods;
        TRational Quantity;
    } cases[] = {
        {"2100123012347", "21", 5, true, "123", TRational(1234, 1000)},
        {"2100123000507", "21", 5, true, "123", TRational(50, 1000)},
        {"210012301234", "21", 5, false, "", TRational(0)},    // twelve characters: a bar code
        {"2200123012347", "21", 5, false, "", TRational(0)},   // another prefix
        {"2100123012347", "", 5, false, "", TRational(0)},     // no prefix set
        {"2100123012347", "21", 0, false, "", TRational(0)},   // no code length set
    };
    for (const Case& c : cases) {
        QString goods;
        TRational q;
        EXPECT_EQ(ParseOutWeightBarcode(QString::fromLatin1(c.Code), QString::fromLatin1(c.Prefix), c.Length, goods, q), c.Weight)
            << c.Code;
        if (!c.Weight) continue;
        EXPECT_EQ(goods, QString::fromLatin1(c.Goods));
        EXPECT_EQ(q, c.Quantity) << c.Code;
    }
}
