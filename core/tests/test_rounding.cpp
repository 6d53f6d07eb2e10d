/*
 * Pins how doubles, long doubles and Currency amounts are rounded, then checks small numeric
 * helpers for markup, coalescing, searching and base 36. Small tables hold chosen edge cases,
 * while rows from data files supply volume. Each file-driven test parses a row, rounds it,
 * compares for exact equality and finally demands a minimum row count, so an empty data file
 * cannot pass unnoticed. The default rounding mode is process-wide state, so the test that changes
 * it holds a guard that puts it back.
 */
#include "core/Exceptions.h"
#include "core/MathUtils.h"
#include "core/StringList.h"
#include <gtest/gtest.h>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// A failed open is recorded but does not stop the test, because EXPECT_TRUE carries on. The caller
// then gets a stream that yields no rows, and its row-count check fails as well.
std::ifstream openData(const char* name)
{
    std::ifstream in(std::filesystem::path(ORV_TEST_DATA_DIR) / name);
    EXPECT_TRUE(in.good()) << name;
    return in;
}

// Restores the program-wide default mode after a test changes it.
struct DefaultModeGuard {
    // The mode is read when the guard is constructed, so the guard has to be declared before the
    // first SetDefaultRoundMode call. The destructor also covers an early return from the test.
    int saved = DefaultRoundMode();
    ~DefaultModeGuard() { SetDefaultRoundMode(saved); }
};

// Prices and expected results both pass through this conversion, so the money tests compare whole
// ten-thousandths: 49.99 becomes 499900 on either side.
Currency rub(double roubles) { return Currency::FromDouble(roubles); }

}  // namespace

TEST(Rounding, ModesAtTiesAndTolerance)
{
    // digit is the power of ten of the rounding step: -2 means hundredths, 0 whole units and 2
    // hundreds.
    struct Case { double value; int digit; int mode; double expected; };
    // rpUp and rpDown differ from rpNearest at ties: rpUp moves 2.5 away from zero to 3, rpDown
    // moves it to 2 but still takes 2.6 to 3, and rpNearest picks the even neighbour. The rows
    // near 1e15 limit the tolerance. Doubles there are 0.125 apart, so 1e15 + 0.5 is a real half,
    // and truncation must drop it rather than take it for noise below the next integer.
    const Case cases[] = {
        {2.5, 0, rpNearest, 2}, {3.5, 0, rpNearest, 4}, {-2.5, 0, rpNearest, -2},
        {2.5, 0, rpUp, 3}, {-2.5, 0, rpUp, -3},
        {2.5, 0, rpDown, 2}, {2.6, 0, rpDown, 3}, {-2.5, 0, rpDown, -2},
        {2.99, 0, rpTruncate, 2}, {-2.99, 0, rpTruncate, -2},
        // Values that binary floating point cannot hold round as the decimal they stand for.
        {1.005, -2, rpUp, 1.01}, {2.675, -2, rpUp, 2.68}, {1.15, -1, rpTruncate, 1.1},
        {2.9999999999999996, 0, rpTruncate, 3},
        // Tens and hundreds.
        {1250, 2, rpNearest, 1200}, {1350, 2, rpNearest, 1400}, {-1250, 2, rpUp, -1300}, {1299, 2, rpTruncate, 1200},
        // Any other mode rounds like rpNearest.
        {2.5, 0, 7, 2}, {0.125, -2, -5, 0.12},
        // Far from zero the value stays as it is.
        {1e18, 0, rpTruncate, 1e18}, {1e18, 0, rpUp, 1e18}, {123456789012345.0, 0, rpNearest, 123456789012345.0},
        {9007199254740991.0, 0, rpTruncate, 9007199254740991.0}, {1e15 + 0.5, 0, rpTruncate, 1e15},
        {1e15 + 0.5, 0, rpUp, 1e15 + 1}, {1e15 + 0.5, 0, rpDown, 1e15}, {1e15 + 1.5, 0, rpNearest, 1e15 + 2},
        {-(1e15 + 0.25), 0, rpTruncate, -1e15}, {1e15 + 0.25, 0, rpUp, 1e15},
    };
    // Equality is exact on purpose: the result must be the very double that the expected literal
    // denotes, not one close to it.
    for (const Case& c : cases)
        EXPECT_EQ(znRoundTo(c.value, c.digit, c.mode), c.expected) << c.value << " digit " << c.digit << " mode " << c.mode;
}

TEST(Rounding, NonFiniteAndExtremeDigits)
{
    // NaN compares unequal to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(znRoundTo(NAN, -2, rpNearest)));
    EXPECT_EQ(znRoundTo(INFINITY, -2, rpNearest), INFINITY);
    // INT_MIN cannot be negated within an int, and this digit is refused with an exception, while
    // the large but ordinary -100000 is accepted.
    EXPECT_THROW(znRoundTo(1.5, INT_MIN, rpNearest), EIntOverflow);
    EXPECT_EQ(znRoundTo(1.25, -100000, rpNearest), 1.25);  // more decimals than the value has
    EXPECT_EQ(znRoundTo(1.25, 100000, rpUp), 0);           // a step above any value
    // Since -0.0 == 0.0, an equality check would miss a negative zero; the sign bit has to be
    // read. All four modes take -0.4 to zero.
    for (int mode : {rpDown, rpNearest, rpUp, rpTruncate})
        EXPECT_FALSE(std::signbit(znRoundTo(-0.4, 0, mode))) << mode;  // zero, not -0
}

TEST(Rounding, DefaultModeFollowsProcessSetting)
{
    DefaultModeGuard guard;
    EXPECT_EQ(znRoundTo(2.5), 2);  // rpNearest at start
    SetDefaultRoundMode(rpUp);
    EXPECT_EQ(znRoundTo(2.5), 3);
    EXPECT_EQ(znRoundTo(2.5, 0, rpNearest), 2);  // an explicit mode wins
    SetDefaultRoundMode(rpDown);
    EXPECT_EQ(znRoundTo(2.5, 0, rpDefault), 2);
    EXPECT_EQ(znRoundTo(-2.6, 0, rpDefault), -3);
    SetDefaultRoundMode(rpTruncate);
    EXPECT_EQ(znRoundTo(2.7), 2);
    // Both ties are needed to identify rpNearest: 3.5 to 4 would also fit rpUp, and 2.5 to 2 would
    // also fit rpDown.
    SetDefaultRoundMode(rpDefault);  // a default that is itself rpDefault rounds to nearest
    EXPECT_EQ(znRoundTo(3.5), 4);
    EXPECT_EQ(znRoundTo(2.5), 2);
}

// Exact decimal strings rounded by Python's decimal module (ROUND_HALF_EVEN,
// ROUND_HALF_DOWN, ROUND_HALF_UP, ROUND_DOWN); half of them are exact ties.
TEST(Rounding, MatchesDecimalModule)
{
    std::ifstream in = openData("round_cases.txt");
    std::string value;
    int digit, mode, n = 0;
    std::string expected;
    // Numbers are read as text first, so strtod does the conversion and a failure message can show
    // the decimal as written. Reading stops at the first row that does not parse.
    while (in >> value >> digit >> mode >> expected) {
        const double v = std::strtod(value.c_str(), nullptr);
        const double e = std::strtod(expected.c_str(), nullptr);
        EXPECT_EQ(znRoundTo(v, digit, mode), e) << value << " digit " << digit << " mode " << mode;
        ++n;
    }
    EXPECT_GT(n, 1000);
}

TEST(Rounding, ExtendedMatchesDecimalModule)
{
    std::ifstream in = openData("round_ext_cases.txt");
    std::string value, expected;
    int digit, mode, n = 0;
    while (in >> value >> digit >> mode >> expected) {
        // strtold keeps whatever extra precision long double has on the platform; going through
        // double would round the input before the function under test sees it.
        const long double v = std::strtold(value.c_str(), nullptr);
        const long double e = std::strtold(expected.c_str(), nullptr);
        // The argument order differs from znRoundTo: digit and mode come first, the value last.
        const long double r = znRoundToExt(digit, mode, v);
        EXPECT_TRUE(r == e) << value << " digit " << digit << " mode " << mode << " expected " << expected;
        ++n;
    }
    EXPECT_GT(n, 500);
}

// With drAwayFromZero any real fraction moves the value outward, not just a half: 2.01 gives 3,
// and 1e15 + 0.25 gives 1e15 + 1, where rpUp in the table above stays at 1e15. A whole value must
// stay put, even when binary error leaves it slightly short.
TEST(Rounding, DecimalRoundAwayFromZero)
{
    EXPECT_EQ(double(DecimalRound(1e15 + 0.25, 0, DoubleRoundRelErr, drAwayFromZero)), 1e15 + 1);
    EXPECT_EQ(double(DecimalRound(-(1e15 + 0.25), 0, DoubleRoundRelErr, drAwayFromZero)), -(1e15 + 1));
    EXPECT_EQ(double(DecimalRound(9007199254740991.0, 0, DoubleRoundRelErr, drAwayFromZero)), 9007199254740991.0);
    EXPECT_EQ(double(DecimalRound(2.01, 0, DoubleRoundRelErr, drAwayFromZero)), 3);
    EXPECT_EQ(double(DecimalRound(-2.01, 0, DoubleRoundRelErr, drAwayFromZero)), -3);
    EXPECT_EQ(double(DecimalRound(2.0, 0, DoubleRoundRelErr, drAwayFromZero)), 2);
    // 0.3 / 0.1 is 2.9999999999999996 in binary: still a whole 3.
    EXPECT_EQ(double(DecimalRound(0.3 / 0.1, 0, DoubleRoundRelErr, drAwayFromZero)), 3);
}

TEST(RoundingMoney, Kinds)
{
    // kind selects the rounding step and up its direction, measured away from zero: -123.45 with
    // kind 4 gives -123 down and -124 up. A divNum of 0 means no division.
    struct Case { double price; int kind; bool up; int divNum; double expected; };
    // With divNum the part price is rounded and then multiplied back: 100 / 3 is 33.3333, kind 2
    // lowers it to 33.30, and three parts make 99.90. Kinds such as 10 choose the step from the
    // price itself: 9.99 drops to a multiple of 0.05, giving 9.95, while 10.07 drops to a multiple
    // of 0.10, giving 10.00.
    const Case cases[] = {
        {123.45, 4, false, 0, 123}, {123.45, 4, true, 0, 124}, {123.45, 9, false, 0, 123},
        {49.99, 9, false, 0, 49.90}, {50.00, 9, false, 0, 50.00}, {50.40, 9, false, 0, 50.00},
        {100.00, 2, false, 3, 99.90},
        {10.00, 10, false, 0, 10.00}, {9.99, 10, false, 0, 9.95}, {10.07, 10, false, 0, 10.00},
        {123.45, 0, false, 0, 123.45}, {123.45, -1, false, 0, 123.45},  // no rounding
        {123.45, 1, true, 0, 123.45}, {123.46, 1, true, 0, 123.50}, {123.46, 1, false, 0, 123.45},
        {1234.5, 5, false, 0, 1230}, {1234.5, 6, true, 0, 1240}, {1234.5, 7, false, 0, 1200}, {1234.5, 8, true, 0, 1300},
        {29.99, 11, false, 0, 29.50}, {30.00, 11, false, 0, 30}, {499.99, 13, true, 0, 500}, {49.99, 12, false, 0, 49.50},
        {-123.45, 4, false, 0, -123}, {-123.45, 4, true, 0, -124},
        {0.3, 2, false, 0, 0.3}, {0.7, 2, true, 0, 0.7},  // exact multiples of a step stay
        {100.00, 0, false, 3, 99.9999},  // the part price rounded to a ten-thousandth, times three
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetRoundingMoney(rub(c.price), c.kind, c.up, false, c.divNum), rub(c.expected))
            << c.price << " kind " << c.kind << " up " << c.up << " div " << c.divNum;
        // TrimValue changes nothing.
        EXPECT_EQ(GetRoundingMoney(rub(c.price), c.kind, c.up, true, c.divNum), rub(c.expected));
    }
}

// Prices rounded by the same rules in exact decimal arithmetic by Python, at
// everyday amounts and at 10^11 roubles and more, up to the end of the range.
TEST(RoundingMoney, MatchesDecimalModule)
{
    int n = 0, overflows = 0;
    // Both files feed the same counters, so the minimums at the end apply to their sum.
    for (const char* name : {"money_cases.txt", "money_big_cases.txt"}) {
        std::ifstream in = openData(name);
        long long raw;
        std::string expected;
        int kind, up, divNum;
        // Amounts are raw counts of ten-thousandths, read and compared as integers. Near the end
        // of the range a double could not hold them exactly. The last column is either such a
        // count or the word "overflow".
        while (in >> raw >> kind >> up >> divNum >> expected) {
            const std::string what = std::to_string(raw) + " kind " + std::to_string(kind) + " up " +
                                     std::to_string(up) + " div " + std::to_string(divNum);
            if (expected == "overflow") {
                EXPECT_THROW(GetRoundingMoney(Currency::FromRaw(raw), kind, up != 0, false, divNum), EIntOverflow)
                    << what;
                ++overflows;
            } else {
                EXPECT_EQ(GetRoundingMoney(Currency::FromRaw(raw), kind, up != 0, false, divNum).value,
                          std::stoll(expected))
                    << what;
            }
            ++n;
        }
    }
    EXPECT_GT(n, 2500);
    // Proves that the throwing branch was really exercised and not just the ordinary rows.
    EXPECT_GT(overflows, 5);
}

// Money from a double is the decimal the double stands for (its shortest
// form), rounded to a ten-thousandth with ties to even, as Python's decimal
// module rounds that text; most rows are ties at the fifth decimal.
TEST(CurrencyFromDouble, MatchesDecimalModule)
{
    std::ifstream in = openData("currency_cases.txt");
    std::string value, expected;
    int n = 0;
    while (in >> value >> expected) {
        const double d = std::strtod(value.c_str(), nullptr);
        if (expected == "overflow") {
            EXPECT_THROW(Currency::FromDouble(d), EIntOverflow) << value;
        } else {
            EXPECT_EQ(Currency::FromDouble(d).value, std::stoll(expected)) << value;
        }
        ++n;
    }
    EXPECT_GT(n, 2500);
    // In ten-thousandths these are 0.5, 1.5 and -12344.5, so ties to even give 0, 2 and -12344.
    // The decision rests on the short decimal form, because the binary values lie slightly off the
    // tie.
    EXPECT_EQ(Currency::FromDouble(0.00005).value, 0);
    EXPECT_EQ(Currency::FromDouble(0.00015).value, 2);
    EXPECT_EQ(Currency::FromDouble(-1.23445).value, -12344);
    EXPECT_EQ(Currency::FromDouble(-0.0).value, 0);
    // NaN and values beyond the range raise the same exception, whereas a value too small to
    // register becomes 0.
    EXPECT_THROW(Currency::FromDouble(std::nan("")), EIntOverflow);
    EXPECT_THROW(Currency::FromDouble(1e300), EIntOverflow);
    EXPECT_EQ(Currency::FromDouble(1e-300).value, 0);
}

TEST(RoundingMoney, HugeStepOverflows)
{
    // The step of kind 40 is far larger than the price. Rounding down therefore leaves zero, while
    // rounding up would need one whole step, which does not fit in Currency.
    EXPECT_EQ(GetRoundingMoney(rub(5), 40, false), rub(0));
    EXPECT_THROW(GetRoundingMoney(rub(5), 40, true), EIntOverflow);
}

TEST(RoundingMoney, CaptionsAddedInKindOrder)
{
    TStringList list;
    list.Add(QStringLiteral("прежняя строка"));
    int changes = 0;
    // The handler is attached after the first Add, so that insertion is not counted.
    list.OnChange = [&](TObject*) { ++changes; };
    GetRoundingMoneyVariants(&list);
    EXPECT_EQ(changes, 1);  // one update bracket
    // ASSERT ends the test here, because the indexing below relies on the count. The existing line
    // shifts each caption by one: list[9] describes kind 8.
    ASSERT_EQ(list.Count(), 15);  // the list is not cleared first
    EXPECT_EQ(list[0], QStringLiteral("прежняя строка"));
    EXPECT_EQ(list[1], QStringLiteral("Без округления"));
    EXPECT_EQ(list[2], QStringLiteral("5к"));
    EXPECT_EQ(list[9], QStringLiteral("100 руб."));
    EXPECT_EQ(list[11], QStringLiteral("<10р-5к,<50р-10к,<100р-50к,ин.-1р"));
    EXPECT_EQ(list[14], QStringLiteral("<50р-10к, <500р-50к, иначе-1р"));
}

TEST(NumericHelpers, MarkupAndCoalesce)
{
    // A zero base gives 100 percent instead of a division by zero. INT_MAX as the digit switches
    // rounding off, so the last check compares with the plain formula.
    EXPECT_EQ(CalcMarkupPercent(0, 150, -2), 100);
    EXPECT_EQ(CalcMarkupPercent(100, 150, -2), 50);
    EXPECT_EQ(CalcMarkupPercent(3, 4, -2), 33.33);
    EXPECT_EQ(CalcMarkupPercent(3, 4, INT_MAX), (4.0 / 3 - 1) * 100);

    // Coalescing returns the first nonzero value in argument order, negative ones included, and 0
    // when there is none.
    EXPECT_EQ(Coalesce_Integer({0, 0, 7, 3}), 7);
    EXPECT_EQ(Coalesce_Integer({0, 0}), 0);
    EXPECT_EQ(Coalesce_Int64({0, int64_t(1) << 40}), int64_t(1) << 40);
    EXPECT_EQ(Coalesce_Double({0, -0.5, 2}), -0.5);
    EXPECT_EQ(Coalesce_Float({}), 0);
    EXPECT_EQ(CoalesceInt(0, 0), 0);
    EXPECT_EQ(CoalesceInt(0, 4), 4);
    EXPECT_EQ(CoalesceInt64(3, 4), 3);
    EXPECT_EQ(CoalesceDouble(2.5, 4), 2.5);  // A first, B only when A is 0
    EXPECT_EQ(CoalesceDouble(0, 4), 4);
    EXPECT_EQ(CoalesceExt(0, 1.5L), 1.5L);
}

TEST(NumericHelpers, MinMaxAndSearch)
{
    // MinMoreThan takes the smallest value above the bound, FirstMoreThan the earliest one. When
    // nothing exceeds the bound, both return the bound itself.
    EXPECT_EQ(MinMoreThan({5, 1, 3}, 1), 3);
    EXPECT_EQ(FirstMoreThan({5, 1, 3}, 1), 5);
    EXPECT_EQ(MinMoreThan({1, 2}, 10), 10);
    EXPECT_EQ(FirstMoreThan({1, 2}, 10), 10);
    EXPECT_EQ(MaxFloat(-1, -2), -1);

    EXPECT_EQ(MinInt64Value({3, INT64_MIN, 5}), INT64_MIN);
    EXPECT_EQ(MaxInt64Value({3, INT64_MAX, 5}), INT64_MAX);
    // An empty list has no extreme to return, so it throws, unlike the coalescing helpers, which
    // fall back to 0.
    EXPECT_THROW(MinInt64Value({}), ERangeError);
    EXPECT_THROW(MaxInt64Value({}), ERangeError);

    const std::vector<int64_t> ids = {10, 20, 30, 20};
    // With duplicates the first position wins: 20 stands at 1 and 3, and 1 is returned.
    EXPECT_EQ(IndexOfInt64Array(ids, 20), 1);
    EXPECT_EQ(IndexOfInt64(ids, 40), -1);
    EXPECT_TRUE(Int64InArray(30, ids));
    EXPECT_FALSE(Int64InArray(31, {}));
    EXPECT_TRUE(Int64InRange(5, 5, 5));
    EXPECT_FALSE(Int64InRange(4, 5, 6));
}

TEST(NumericHelpers, PowersOfTenBase36AndCharIndex)
{
    // The second argument decides whether 1, the zeroth power, counts.
    EXPECT_TRUE(IsPowerOfTen(10, false));
    EXPECT_TRUE(IsPowerOfTen(1000000000000000000LL, false));
    EXPECT_FALSE(IsPowerOfTen(1, false));
    EXPECT_TRUE(IsPowerOfTen(1, true));
    EXPECT_FALSE(IsPowerOfTen(0, true));
    EXPECT_FALSE(IsPowerOfTen(-10, true));
    EXPECT_FALSE(IsPowerOfTen(20, false));
    EXPECT_FALSE(IsPowerOfTen(1010, false));

    // Digits are case-insensitive: "zz" is 35 * 36 + 35 = 1295. Overflow is judged by value, not
    // by length, so raising the last digit of the INT64_MAX text from 7 to 8 is enough to throw.
    EXPECT_EQ(Base36ToInt64(QStringLiteral("Z")), 35);
    EXPECT_EQ(Base36ToInt64(QStringLiteral("10")), 36);
    EXPECT_EQ(Base36ToInt64(QStringLiteral("zz")), 1295);
    EXPECT_EQ(Base36ToInt64(QString()), 0);
    EXPECT_EQ(Base36ToInt64(QStringLiteral("0000000000000000000001")), 1);  // leading zeros never overflow
    EXPECT_EQ(Base36ToInt64(QStringLiteral("1Y2P0IJ32E8E7")), INT64_MAX);
    EXPECT_THROW(Base36ToInt64(QStringLiteral("1Y2P0IJ32E8E8")), EIntOverflow);
    EXPECT_THROW(Base36ToInt64(QStringLiteral("A-1")), EConvertError);

    const QString text = QStringLiteral("abcb");
    // The pointer overload gets no length and depends on the terminating null that QString keeps
    // after its text. The cast on nullptr below selects this same overload.
    EXPECT_EQ(CharIndex(QLatin1Char('b'), text.constData()), 1);
    EXPECT_EQ(CharIndex(QLatin1Char('x'), text.constData()), -1);
    EXPECT_EQ(CharIndex(QLatin1Char('a'), static_cast<const QChar*>(nullptr)), -1);
    EXPECT_EQ(CharIndex(QLatin1Char('c'), text), 2);
}
