// Rules of the receipt without a database: weighted barcodes, selectors,
// time windows, the log's number forms and the price rules (vectors checked
// with Python's fractions/decimal).
#include "cash/CashModel.h"
#include "core/DateTime.h"
#include "core/Ean13.h"

#include <gtest/gtest.h>

TEST(CashRules, WeightedBarcodes)
{
    QString code;
    TRational q;
    // Prefix 22, goods code 00123, weight 01250 and its EAN-13 check digit.
    const QString twelve = QStringLiteral("220012301250");
    const QString ean = twelve + QString::number(EAN13CheckDigit(twelve));
    EXPECT_EQ(ean, QStringLiteral("2200123012500"));  // checked with the EAN-13 weights 1,3 by hand
    ASSERT_TRUE(ParseWeightedBarcode(ean, "22", 5, code, q));
    EXPECT_EQ(code, QStringLiteral("123"));
    EXPECT_EQ(q, TRational(5, 4));
    // Twelve digits work the same; a weight of three digits is whole units.
    ASSERT_TRUE(ParseWeightedBarcode(QStringLiteral("2200123000012"), "22", 7, code, q));
    EXPECT_EQ(code, QStringLiteral("12300"));
    EXPECT_EQ(q, TRational(1));
    // Not weighted: other prefix, other length, no settings.
    EXPECT_FALSE(ParseWeightedBarcode(QStringLiteral("4601234500017"), "22", 5, code, q));
    EXPECT_FALSE(ParseWeightedBarcode(QStringLiteral("22001230125"), "22", 5, code, q));
    EXPECT_FALSE(ParseWeightedBarcode(ean, "", 5, code, q));
    EXPECT_FALSE(ParseWeightedBarcode(ean, "22", 0, code, q));
}

TEST(CashRules, GroupSelectors)
{
    const auto row = [](const QString& code, int nds) {
        TCashSelectorRow r;
        r.Code = code;
        r.Nds = nds;
        r.Field = [](const QString& name) {
            return name == QLatin1String("goods_group_2") ? Variant(int64_t(15)) : Variant::Empty();
        };
        return r;
    };
    struct Case {
        const char* Selector;
        const char* Code;
        int Nds;
        bool Picks;
    } cases[] = {
        {"", "0101", 10, true},       {":N10", "0101", 10, true},   {":n10", "0101", 20, false},
        {":N-100", "0101", -100, false}, {":Nx", "0101", 0, true},   {"46", "4601", 20, true},
        {"46", "0460", 20, false},    {"2:15", "0101", 10, true},   {"2:16", "0101", 10, false},
        {"0:15", "0101", 10, false},  {":N", "0101", 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CashSelectorPicks(QString::fromUtf8(c.Selector), row(QString::fromUtf8(c.Code), c.Nds)), c.Picks)
            << c.Selector << " " << c.Code;
}

TEST(CashRules, TimeOfDayWindows)
{
    const TDateTime day = EncodeDate(2026, 12, 14);
    const TDateTime noon = day + EncodeTime(12, 0, 0, 0);
    // Only the time of day counts, never the date.
    EXPECT_TRUE(TimeOfDayInWindow(noon, EncodeDate(2001, 1, 1) + EncodeTime(8, 0, 0, 0), EncodeTime(20, 0, 0, 0)));
    EXPECT_FALSE(TimeOfDayInWindow(noon, EncodeTime(13, 0, 0, 0), EncodeTime(20, 0, 0, 0)));
    EXPECT_FALSE(TimeOfDayInWindow(noon, EncodeTime(8, 0, 0, 0), EncodeTime(11, 0, 0, 0)));
    // No end, and no wrap past midnight.
    EXPECT_TRUE(TimeOfDayInWindow(noon, EncodeTime(8, 0, 0, 0), 0));
    EXPECT_FALSE(TimeOfDayInWindow(noon, EncodeTime(22, 0, 0, 0), EncodeTime(2, 0, 0, 0)));
    EXPECT_TRUE(TimeOfDayInWindow(noon, 0, 0));
    // The edges belong to the window.
    EXPECT_TRUE(TimeOfDayInWindow(noon, EncodeTime(12, 0, 0, 0), EncodeTime(12, 0, 0, 0)));
}

TEST(CashRules, LogNumberForms)
{
    EXPECT_EQ(UserLogQuantity(TRational(3)), QStringLiteral("3"));
    EXPECT_EQ(UserLogQuantity(TRational(1, 2)), QStringLiteral("1/2"));
    EXPECT_EQ(UserLogQuantity(TRational(4, 1)), QStringLiteral("4"));
}

TEST(CashRules, PartPackAndMarginPrices)
{
    TCashPriceParams p;
    // A third of a pack whose discounted pack price is 100.00: 33.33 x 3.
    EXPECT_EQ(CashCheckPriceDivNum(3, Currency::FromInt(100), Currency::FromInt(120), p), Currency::FromDouble(99.99));
    // The base price itself is never split; whole packs stay as they are.
    EXPECT_EQ(CashCheckPriceDivNum(3, Currency::FromInt(100), Currency::FromInt(100), p), Currency::FromInt(100));
    EXPECT_EQ(CashCheckPriceDivNum(1, Currency::FromDouble(99.995), Currency::FromInt(120), p), Currency::FromDouble(99.995));
    // Minimum margin 10 % over a supplier price of 100: a 30 % discount on
    // 120 (84) becomes 110; on 105 the base price caps it.
    p.PositiveNacen = true;
    p.PositiveNacenVal = 10;
    EXPECT_EQ(CashCheckPositiveNacen(1, Currency::FromInt(84), Currency::FromInt(100), Currency::FromInt(120), p),
              Currency::FromInt(110));
    EXPECT_EQ(CashCheckPositiveNacen(1, Currency::FromDouble(73.5), Currency::FromInt(100), Currency::FromInt(105), p),
              Currency::FromInt(105));
    EXPECT_EQ(CashCheckPositiveNacen(1, Currency::FromInt(115), Currency::FromInt(100), Currency::FromInt(120), p),
              Currency::FromInt(115));
    // Without a supplier price nothing is kept.
    EXPECT_EQ(CashCheckPositiveNacen(1, Currency::FromInt(84), Currency(), Currency::FromInt(120), p), Currency::FromInt(84));
}
