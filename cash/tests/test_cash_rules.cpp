// Rules of the receipt without a database: weighted barcodes, selectors,
// time windows, the log's number forms and the price rules (vectors checked
// with Python's fractions/decimal).
#include "cash/CashModel.h"
#include "core/DateTime.h"
#include "core/Ean13.h"
#include "core/Exceptions.h"

#include <cmath>
#include <map>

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

// The payment buttons' repricing of one row; expected prices worked out with
// Python's decimal (ROUND_HALF_UP at two digits).
TEST(CashRules, ButtonRepricingTable)
{
    TCashPriceParams p;
    struct Case {
        const char* What;
        double Out, Sup;
        int Dnmr;
        double Percent, Summ, MaxDiscount, MG;
        int Round;
        double Expected;
    } cases[] = {
        {"plain -5 %", 100, 0, 1, -5, 0, NAN, 0, -1, 95.00},
        {"MAXDISCOUNT -10 holds -15 %", 100, 0, 1, -15, 0, -10, 0, -1, 90.00},
        {"a limit does not touch a markup", 100, 0, 1, 5, 0, -10, 0, -1, 105.00},
        {"a fixed sum wins over the percent", 100, 0, 1, -5, -7, NAN, 0, -1, 93.00},
        {"10-part pack 103.37 -> 10 x 10.34", 108.81, 0, 10, -5, 0, NAN, 0, -1, 103.40},
        {"margin -50 % over 60 of 100", 100, 60, 1, 0, 0, NAN, -50, -1, 80.00},
        {"no margin keeps the base price", 100, 120, 1, 0, 0, NAN, -50, -1, 100.00},
        {"rounding 1р (down unless up)", 100, 0, 1, -3.3, 0, NAN, 0, 4, 96.00},
        {"rounding off (0)", 100, 0, 1, -3.3, 0, NAN, 0, 0, 96.70},
    };
    for (const Case& c : cases) {
        TCashButtonPriceRow r;
        r.PriceOut = Currency::FromDouble(c.Out);
        r.PriceSup = Currency::FromDouble(c.Sup);
        r.Dnmr = c.Dnmr;
        r.Percent = c.Percent;
        r.Summ = c.Summ;
        r.MaxDiscount = c.MaxDiscount;
        r.PercentMG = c.MG;
        r.RoundMode = c.Round;
        EXPECT_EQ(CashButtonPrice(r, p), Currency::FromDouble(c.Expected)) << c.What;
    }
}

namespace {
QString fractionText(const TRational& r)
{
    return QString::number(r.Numerator) + QLatin1Char('/') + QString::number(r.Numerator == 0 ? 1 : r.Denominator);
}
}  // namespace

// A payment's share of a row (division by payment) is an exact fraction;
// expected parts from Python's fractions.
TEST(CashRules, DividePlanPaymentSharesAreExactFractions)
{
    std::vector<TCashDivideEntry> one{{1, Currency::FromDouble(123.45), TRational(1), TRational(0)}};
    one[0].AnyPart = true;
    EXPECT_EQ(CashDividePlan(one, 500000), 0);  // 50.0000 of 123.45
    EXPECT_EQ(fractionText(one[0].Moved), QStringLiteral("1000/2469"));
    EXPECT_EQ(fractionText(one[0].Quantity), QStringLiteral("1469/2469"));

    // 241.00 paid 100.00: the 100.00 row and the 10.00 x 3 row move whole,
    // the cheapest left (55.50 x 2) gives 22/111 of a unit.
    std::vector<TCashDivideEntry> w{{1, Currency::FromInt(10), TRational(3), TRational(0)},
                                    {2, Currency::FromInt(100), TRational(1), TRational(0)},
                                    {3, Currency::FromDouble(55.5), TRational(2), TRational(0)}};
    for (auto& e : w)
        e.AnyPart = true;
    EXPECT_EQ(CashDividePlan(w, 1410000), 0);
    std::map<int64_t, std::pair<QString, QString>> got;
    for (auto& e : w)
        got[e.ID] = {fractionText(e.Moved), fractionText(e.Quantity)};
    EXPECT_EQ(got[1].first, QStringLiteral("3/1"));
    EXPECT_EQ(got[2].first, QStringLiteral("1/1"));
    EXPECT_EQ(got[3].first, QStringLiteral("22/111"));
    EXPECT_EQ(got[3].second, QStringLiteral("200/111"));
    EXPECT_EQ(got[1].second, QStringLiteral("0/1"));

    // A price above 214 748.36: a fraction that reduces still fits; one that
    // does not is refused rather than stored wrong.
    std::vector<TCashDivideEntry> dear{{1, Currency::FromInt(300000), TRational(1), TRational(0)}};
    dear[0].AnyPart = true;
    CashDividePlan(dear, 10000);
    EXPECT_EQ(fractionText(dear[0].Moved), QStringLiteral("1/300000"));
    std::vector<TCashDivideEntry> tooDear{{1, Currency::FromInt(300000), TRational(1), TRational(0)}};
    tooDear[0].AnyPart = true;
    try {
        CashDividePlan(tooDear, 10001);
        ADD_FAILURE() << "no refusal";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), QStringLiteral("Чек не может быть разделен: слишком большая цена позиции"));
    }
}

// Goods move only in the parts they are sold in, each part worth a whole
// number of ten-thousandths; what cannot move is told back.
TEST(CashRules, DividePlanMovesGoodsInThePartsTheyAreSoldIn)
{
    struct Row {
        double Price;
        TRational Quantity, Unit;
        const char* Moved;  // expected
    };
    const struct {
        const char* What;
        std::vector<Row> Rows;
        int64_t Rest, Left;
    } cases[] = {
        // 829.00 paid 500.00: the thermometer cannot be split, the cream moves.
        {"whole packs", {{690, 1, 1, "0/1"}, {139, 1, 1, "1/1"}}, 3290000, 1900000},
        // The cheaper pack moves whole, one fifth of the dearer supplies the rest.
        {"part packs", {{64.9, 1, TRational(1, 5), "1/5"}, {27.9, 1, TRational(1, 2), "1/1"}}, 408800, 0},
        // A thirtieth of 689.00 is no whole number of ten-thousandths: tenths move.
        {"parts worth whole money", {{689, 1, TRational(1, 30), "1/10"}}, 1000000, 311000},
        // A marked pack moves whole or not at all.
        {"marked", {{249, 1, TRational(0, 1), "0/1"}, {27.9, 2, 1, "2/1"}}, 1048000, 490000},
        // Weighed goods by the gram, in steps worth whole money (2 g of 123.45).
        {"weighed", {{123.45, 1, TRational(1, 1000), "101/250"}}, 500000, 1262},
        // Whole packs of a many-pack row move in the first pass.
        {"many packs", {{20, 5, 1, "3/1"}}, 600000, 0},
        {"nothing to move", {{20, 5, 1, "0/1"}}, 0, 0},
    };
    for (const auto& c : cases) {
        std::vector<TCashDivideEntry> w;
        for (size_t i = 0; i < c.Rows.size(); ++i) {
            TCashDivideEntry e{int64_t(i), Currency::FromDouble(c.Rows[i].Price), c.Rows[i].Quantity, TRational(0)};
            e.Unit = c.Rows[i].Unit;
            w.push_back(e);
        }
        EXPECT_EQ(CashDividePlan(w, c.Rest), c.Left) << c.What;
        for (const TCashDivideEntry& e : w) {
            const Row& r = c.Rows[size_t(e.ID)];
            EXPECT_EQ(fractionText(e.Moved), QString::fromLatin1(r.Moved)) << c.What << " " << r.Price;
            EXPECT_TRUE(e.Moved + e.Quantity == r.Quantity) << c.What;
        }
    }
}
