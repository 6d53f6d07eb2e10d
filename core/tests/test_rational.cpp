/*
 * Checks TRational, a fraction with a 64-bit numerator and a 32-bit denominator that keeps results
 * unreduced while they fit. Many tests therefore compare the stored parts with expectParts and not
 * the value, since 1/2 and 2/4 are equal but not the same record. Further tests cover display,
 * parsing of text and numbers, and rounding. The last three read case files from the test data
 * directory and check that enough rows were seen.
 */
#include "core/Exceptions.h"
#include "core/MathUtils.h"
#include "core/Rational.h"
#include "core/Variant.h"
#include <gtest/gtest.h>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

TRational R(int64_t n, int32_t d) { return TRational(n, d); }

// Compares the two stored parts as they are, without reducing; the optional text names the case in
// a failure message.
void expectParts(const TRational& r, int64_t n, int32_t d, const std::string& what = {})
{
    EXPECT_EQ(r.Numerator, n) << what;
    EXPECT_EQ(r.Denominator, d) << what;
}

// The decimal display flag belongs to the whole process, so a test that changes it holds this
// guard to put the old value back.
struct Pow10Guard {
    bool saved = GetPow10AsDecimal();
    ~Pow10Guard() { SetPow10AsDecimal(saved); }
};

}  // namespace

TEST(Rational, ArithmeticKeepsUnreducedForms)
{
    // When one denominator is a multiple of the other, the larger is kept: 2/6 + 1/6 = 3/6.
    expectParts(R(1, 3) + R(1, 6), 3, 6);
    expectParts(R(1, 6) + R(1, 3), 3, 6);
    expectParts(R(1, 2) + R(1, 3), 5, 6);
    // Otherwise the denominators are multiplied: 6/24 + 4/24 = 10/24, though 12 would do.
    expectParts(R(1, 4) + R(1, 6), 10, 24);
    expectParts(R(7, 3) + R(1, 3), 8, 3);
    expectParts(R(1, 2) * R(2, 1), 2, 2);
    expectParts(R(1, 2) - R(1, 3), 1, 6);
    // Cross multiplication gives 4/-6, and the sign is moved to the numerator.
    expectParts(R(1, 2) / R(-3, 4), -4, 6);
    expectParts(R(5, 0) + R(1, 0), 6, 1);  // a zero denominator reads as 1
    expectParts(-R(3, 0), -3, 0);          // negation keeps the denominator
    TRational a = R(1, 2);
    a += 1;
    expectParts(a, 3, 2);
    expectParts(2 * R(1, 3), 2, 3);
}

TEST(Rational, DivisionByZeroIsZero)
{
    // Division by zero raises nothing; the result is the record 0/0, which the checks below show
    // to behave as an ordinary zero.
    const TRational q = R(1, 2) / R(0, 5);
    expectParts(q, 0, 0);
    EXPECT_EQ(q.AsNormString(0, false), QStringLiteral("0"));
    EXPECT_TRUE(q.DNMR_VAR().IsNull());
    EXPECT_TRUE(q == 0);
}

TEST(Rational, OverflowAndRange)
{
    // The denominator would be 2^32, past 32 bits, and 1/2^32 cannot be reduced.
    EXPECT_THROW(R(1, 65536) * R(1, 65536), EIntOverflow);
    EXPECT_THROW(R(1, 65536) + R(1, 65537), EIntOverflow);
    EXPECT_THROW(R(INT64_MAX, 1) + R(1, 1), EIntOverflow);
    EXPECT_THROW(R(INT64_MIN, 1) - R(1, 1), EIntOverflow);
    EXPECT_THROW(-R(INT64_MIN, 1), EIntOverflow);
    EXPECT_THROW(R(INT64_MAX, 1) * R(2, 1), EIntOverflow);
    // In a division the new denominator is the left one times a 64-bit numerator. Here that passes
    // 64 bits; in the next check it fits 64 bits but not 32, and the error type differs.
    EXPECT_THROW(R(1, 2) / R(INT64_MIN, 1), EIntOverflow);
    EXPECT_THROW(R(1, 3) / R(INT64_C(1) << 31, 1), ERangeError);  // denominator 3 * 2^31
    // A negative denominator from text cannot trap the division step.
    EXPECT_THROW(R(0, 1) + R(INT64_MIN, -1), EIntOverflow);
    // Operands stay unchanged when an operator raises.
    TRational a = R(INT64_MAX, 1);
    EXPECT_THROW(a += 1, EIntOverflow);
    expectParts(a, INT64_MAX, 1);
}

// A result that does not fit as it stands but fits reduced is given reduced;
// comparisons are exact however large the cross products.
TEST(Rational, ReducedResultsThatFit)
{
    expectParts(R(1, 65536) * R(65536, 1), 65536, 65536);  // fits as it stands
    // 4/2^32 does not fit as it stands, but divided by 4 it does.
    expectParts(R(4, 65536) * R(1, 65536), 1, 1 << 30);
    // The product 3 * INT64_MAX passes 64 bits on the way, yet the reduced result fits because
    // INT64_MAX is divisible by 7.
    expectParts(R(INT64_MAX, 3) * R(3, 7), INT64_MAX / 7, 1);
    expectParts(R(INT64_MIN, 2) * R(3, 2), INT64_MIN / 4 * 3, 1);
    expectParts(R(INT64_C(1) << 32, 3) / R(INT64_C(1) << 31, 1), 2, 3);
    // INT64_MIN has no positive counterpart, so the negation works just because the fraction can
    // be halved first.
    expectParts(-R(INT64_MIN, 2), INT64_C(1) << 62, 1);
    // The result fits although negating the right operand alone would not, so subtraction cannot
    // be done as adding the negated value.
    expectParts(R(-1, 1) - R(INT64_MIN, 1), INT64_MAX, 1);
    // Over the common denominator 196608 the numerator is 4 * INT64_MAX; dividing both by 4 leaves
    // 49152 below.
    expectParts(R(INT64_MAX, 65536) + R(INT64_MAX, 65536 * 3), INT64_MAX, 65536 * 3 / 4);
    // A zero whose denominator does not fit is 0/1.
    expectParts(R(3, 150000) - R(7, 350000), 0, 1);

    // The cross product 3 * INT64_MAX does not fit 64 bits; a wrapped product could turn the
    // answer round.
    EXPECT_TRUE(R(INT64_MAX, 2) > R(1, 3));
    EXPECT_TRUE(R(INT64_MIN, 3) > R(INT64_MIN, 2));
    EXPECT_TRUE(R(INT64_MAX, INT32_MAX) == R(INT64_MAX, INT32_MAX));
    EXPECT_TRUE(R(INT64_MAX - 1, INT32_MAX - 1) > R(INT64_MAX - 2, INT32_MAX));
    // A denominator below zero (text gives one) counts with its sign.
    EXPECT_TRUE(R(1, -2) < 0);
    EXPECT_TRUE(R(1, -2) == R(-1, 2));
    EXPECT_TRUE(R(-1, -3) > R(1, 4));
}

TEST(Rational, Comparison)
{
    // A zero denominator reads as 1 in comparisons too.
    EXPECT_TRUE(R(5, 0) == R(5, 1));
    EXPECT_TRUE(R(1, 2) == R(2, 4));
    EXPECT_TRUE(R(1, 3) < R(1, 2));
    EXPECT_TRUE(R(-1, 2) < 0);
    EXPECT_TRUE(R(3, 2) >= 1);
    EXPECT_TRUE(R(3, 2) != 1);
    EXPECT_TRUE(R(4, 2) <= 2);
    EXPECT_TRUE(R(4, 2) > R(3, 2));
    // Min gives the second and Max the first of equal values.
    expectParts(TRational::Min(R(1, 2), R(2, 4)), 2, 4);
    expectParts(TRational::Max(R(1, 2), R(2, 4)), 1, 2);
    expectParts(TRational::Min(R(1, 3), R(1, 2)), 1, 3);
    expectParts(TRational::Max(R(-1, 3), 0), 0, 1);
}

TEST(Rational, NormalizeAndFlags)
{
    TRational r = R(1, 2) * R(2, 1);
    // Normalize changes the record itself and also returns the result, hence the two checks.
    expectParts(r.Normalize(), 1, 1);
    expectParts(r, 1, 1);
    r = R(-6, 4);
    expectParts(r.Normalize(), -3, 2);
    r = R(0, 5);
    expectParts(r.Normalize(), 0, 5);  // zero is left alone
    r = R(5, 0);
    expectParts(r.Normalize(), 5, 0);
    r = R(INT64_MIN, 2);
    // The magnitude of INT64_MIN does not fit a signed 64-bit number, so finding the common
    // divisor must cope with it.
    expectParts(r.Normalize(), INT64_MIN / 2, 1);

    // The answer depends on the value and not on the denominator: 4/2 is whole.
    EXPECT_FALSE(R(4, 2).HasFrac());
    EXPECT_TRUE(R(3, 2).HasFrac());
    EXPECT_FALSE(R(3, 1).HasFrac());
    EXPECT_FALSE(R(0, 2).HasFrac());

    // A zero numerator reads as null, and so does a denominator of 0 or 1 below, which leaves a
    // whole number with no denominator to show.
    EXPECT_TRUE(R(0, 1).NUM_VAR().IsNull());
    EXPECT_TRUE(R(7, 1).NUM_VAR().Identical(Variant(int64_t(7))));
    EXPECT_TRUE(R(5, 1).DNMR_VAR().IsNull());
    EXPECT_TRUE(R(5, 0).DNMR_VAR().IsNull());
    EXPECT_TRUE(R(5, 3).DNMR_VAR().Identical(Variant(3)));
}

TEST(Rational, DisplayText)
{
    Pow10Guard guard;
    struct Case { int64_t n; int32_t d; int pow10; bool empty; const char16_t* text; };
    // With pow10 at 1 a denominator that is a power of ten gives a decimal: 12/10 is "1.2", with 0
    // it is "1 (2/10)". Zeros are padded after the point (-5/100 is "-0.05"), and the minus stays
    // although the whole part is 0. Fractions are shown unreduced, and the empty flag turns zero
    // into no text.
    const Case cases[] = {
        {12, 10, 1, false, u"1.2"}, {12, 10, 0, false, u"1 (2/10)"}, {3, 1, 1, false, u"3"},
        {0, 5, 1, true, u""}, {0, 5, 1, false, u"0"}, {5, 0, 0, true, u"5"},
        {7, 3, 1, false, u"2 (1/3)"}, {-7, 3, 1, false, u"-2 (1/3)"},
        {1, 3, 1, false, u"1/3"}, {-1, 3, 1, false, u"-1/3"},
        {1234, 1000, 1, false, u"1.234"}, {-5, 100, 1, false, u"-0.05"}, {5, 1000, 1, false, u"0.005"},
        {-1205, 100, 1, false, u"-12.05"}, {6, 4, 1, false, u"1 (2/4)"},
        {1, -2, 1, false, u"1"},  // a denominator below 1 reads as 1
        {INT64_MIN, 10, 1, false, u"-922337203685477580.8"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(R(c.n, c.d).AsNormString(c.pow10, c.empty), QString::fromUtf16(c.text)) << c.n << "/" << c.d;

    // Other values of Pow10AsDecimal follow the process-wide flag.
    SetPow10AsDecimal(false);
    EXPECT_EQ(R(15, 10).AsNormString(), QStringLiteral("1 (5/10)"));
    EXPECT_EQ(R(15, 10).ToString(), QStringLiteral("1 (5/10)"));
    SetPow10AsDecimal(true);
    // 255 is neither 0 nor 1, so the process-wide flag decides.
    EXPECT_EQ(R(15, 10).AsNormString(255, false), QStringLiteral("1.5"));
    EXPECT_EQ(QString(R(15, 10)), QStringLiteral("1.5"));

    EXPECT_TRUE(R(0, 3).AsNormStringVar(1).IsNull());
    EXPECT_TRUE(R(3, 2).AsNormStringVar(0).Identical(Variant(QStringLiteral("1 (1/2)"))));

    // The display and the float value fix a bad denominator in the record itself.
    TRational r = R(1, -2);
    r.AsNormString();
    // The bad denominator was replaced by 1, so showing a changeable record can change its value
    // from -1/2 to 1.
    expectParts(r, 1, 1);
    r = R(3, 0);
    EXPECT_EQ(r.AsFloat(), 3);
    expectParts(r, 3, 1);
    // A constant record gives the same number but keeps its zero denominator.
    const TRational c = R(3, 0);
    EXPECT_EQ(c.AsFloat(), 3);
    expectParts(c, 3, 0);
}

TEST(Rational, FloatValue)
{
    EXPECT_EQ(R(1, 3).AsFloat(), 1.0 / 3);
    // A negative first argument is the number of decimals to keep, here two.
    EXPECT_EQ(R(2, 3).AsFloat(-2, rpNearest), 0.67);
    // A tie goes to the even neighbour, 2.5 to 2, while rpUp gives 3.
    EXPECT_EQ(R(5, 2).AsFloat(0, rpNearest), 2);
    EXPECT_EQ(R(5, 2).AsFloat(0, rpUp), 3);
    EXPECT_EQ(double(R(-7, 4)), -1.75);
    // The nearest double is 2^63, so the last digits are lost.
    EXPECT_EQ(R(INT64_MAX, 1).AsFloat(), 9223372036854775807.0);
}

TEST(Rational, TextParsing)
{
    struct Case { const char16_t* text; int64_t n; int32_t d; };
    // A decimal becomes a fraction over a power of ten, with at most nine digits after the point;
    // "2,9999999999" rounds up to 30/10. Before a fraction, a blank, plus or comma splits off the
    // whole part, and its sign covers both: "-1 1/2" is -3/2. An unreadable part reads as 0, and a
    // zero denominator counts as 1 when the whole part is added, so "1 1/0" gives 2/0.
    const Case cases[] = {
        {u"1,5", 15, 10}, {u"1.5", 15, 10}, {u"-2.25", -225, 100}, {u"3", 3, 1}, {u" 12 ", 12, 1},
        {u"1 5", 0, 0}, {u"12 345", 0, 0}, {u"1:3", 1, 3}, {u"-1/2", -1, 2}, {u"+1/2", 1, 2},
        {u"1 1/2", 3, 2}, {u"1+1/2", 3, 2}, {u"1,1/2", 3, 2}, {u"-1 1/2", -3, 2}, {u"-1+1/2", -3, 2},
        {u"2 / 3", 2, 3}, {u"2/ 3", 2, 3}, {u"  1 \t 1/2 ", 3, 2}, {u"1 2:3", 5, 3},
        {u"", 0, 0}, {u"   ", 0, 0}, {u"abc", 0, 1}, {u"a/b", 0, 0}, {u"/", 0, 0}, {u"5/", 5, 0},
        {u"1 1/0", 2, 0}, {u"1/99999999999", 1, 0},  // a part that does not fit reads as 0
        {u"99999999999999999999/2", 0, 2}, {u"1 5/x", 6, 0},
        {u"2,9999999999", 30, 10}, {u"0,1234567891", 123456789, 1000000000},
        {u"2 (1/3)", 7, 3}, {u"-2 (1/3)", -7, 3}, {u"(1/3)", 1, 3},  // the display form of mixed numbers
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        // Starts from odd values, so a part that Parse left untouched would show.
        TRational r(R(77, 77));
        r.Parse(text);
        expectParts(r, c.n, c.d, text.toStdString());
        expectParts(TRational(text), c.n, c.d, text.toStdString());
    }
    expectParts(TRational("1 1/2"), 3, 2);
    // The text form reads back.
    Pow10Guard guard;
    for (const TRational& q : {R(7, 3), R(-7, 3), R(-1, 3), R(1234, 1000), R(-5, 100), R(42, 1)}) {
        for (int pow10 : {0, 1}) {
            const QString text = q.AsNormString(pow10, false);
            // Compared by value, because the text does not promise the same unreduced parts.
            EXPECT_TRUE(TRational(text) == q) << text.toStdString();
        }
    }
}

TEST(Rational, NumberParsing)
{
    struct Case { double value; int scale; int mode; int64_t n; int32_t d; };
    // The scale is the negated number of decimals. At a tie rpNearest goes to the even digit (1.25
    // to 12/10) and rpUp away from zero (-1.25 to -13/10). Trailing zeros are dropped from the
    // parts: 1.5 with nine decimals is 15/10.
    const Case cases[] = {
        {1.5, -9, rpNearest, 15, 10}, {-2.25, -9, rpNearest, -225, 100}, {3, -9, rpNearest, 3, 1},
        {0.1234567891, -9, rpNearest, 123456789, 1000000000},
        {2.9999999999, -9, rpNearest, 30, 10},  // the fraction rounds up to 1
        {1.26, 1, rpNearest, 13, 10},           // a positive scale is negated
        {1.25, -1, rpNearest, 12, 10}, {1.25, -1, rpUp, 13, 10}, {-1.25, -1, rpUp, -13, 10},
        {1.29, -1, rpTruncate, 12, 10}, {-0.5, -9, rpNearest, -5, 10}, {0.5, 0, rpNearest, 0, 1},
        {0.7, 0, rpNearest, 1, 1}, {0.000000001, -9, rpNearest, 1, 1000000000},
        {1e-10, -9, rpNearest, 0, 1}, {123456789.123, -3, rpNearest, 123456789123, 1000},
    };
    for (const Case& c : cases) {
        TRational r;
        r.Parse(c.value, c.scale, c.mode);
        expectParts(r, c.n, c.d, std::to_string(c.value));
        r = TRational();
        r.Parse(c.value, c.scale, c.mode, 1);
        expectParts(r, c.n, c.d, std::to_string(c.value));
    }
    expectParts(TRational(0.1234567891), 123456789, 1000000000);
    expectParts(TRational::Create(1.23456, 2), 123, 100);
    TRational r;
    // Ten decimals would need a denominator of 10^10, more than 32 bits hold.
    EXPECT_THROW(r.Parse(0.1234567891, -10, rpNearest), ERangeError);
    EXPECT_THROW(r.Parse(1e19, -9, rpNearest), EIntOverflow);
    // Not a number is reported as an overflow and does not become some arbitrary fraction.
    EXPECT_THROW(r.Parse(NAN, -9, rpNearest), EIntOverflow);
}

// Exact results from Python's fractions module: sums, differences, products,
// quotients and comparisons, compared by value (results are not reduced).
TEST(Rational, ArithmeticMatchesFractions)
{
    std::ifstream in(std::filesystem::path(ORV_TEST_DATA_DIR) / "rational_cases.txt");
    ASSERT_TRUE(in.good());
    std::string op, result;
    long long n1, n2;
    int d1, d2, ed, count = 0, ranges = 0;
    // Reading stops at the end or at the first row that does not parse; the counts checked after
    // the loop catch a file that broke off early.
    while (in >> op >> n1 >> d1 >> n2 >> d2 >> result >> ed) {
        const TRational a(n1, d1), b(n2, d2);
        const std::string what = op + " " + std::to_string(n1) + "/" + std::to_string(d1) + " " +
                                 std::to_string(n2) + "/" + std::to_string(d2);
        // Rows marked this way are taken to be divisions, whatever their operator says.
        if (result == "range") {
            EXPECT_THROW(a / b, ERangeError) << what;
            ++ranges;
            continue;
        }
        // For a comparison this number carries the sign of a - b, and the last column is read but
        // not used.
        const long long en = std::stoll(result);
        if (op == "cmp") {
            EXPECT_EQ(a < b, en < 0) << what;
            EXPECT_EQ(a == b, en == 0) << what;
            EXPECT_EQ(a > b, en > 0) << what;
            EXPECT_EQ(a <= b, en <= 0) << what;
            EXPECT_EQ(a >= b, en >= 0) << what;
            EXPECT_EQ(a != b, en != 0) << what;
            continue;
        }
        TRational r = op == "+" ? a + b : op == "-" ? a - b : op == "*" ? a * b : a / b;
        EXPECT_GE(r.Denominator, 0) << what;
        // A copy is reduced because the file holds reduced results while the operators may return
        // unreduced ones.
        TRational reduced = r;
        reduced.Normalize();
        // Normalize leaves zero alone, so its denominator can differ and just the numerator is
        // compared.
        if (en == 0) {
            EXPECT_EQ(reduced.Numerator, 0) << what;
        } else {
            expectParts(reduced, en, ed, what);
        }
        ++count;
    }
    EXPECT_GT(count, 5000);
    EXPECT_GT(ranges, 10);
}

// Large numerators and denominators from Python's fractions module: the
// record expected is the unreduced form when it fits, else the reduced one,
// else the error; comparisons never raise.
TEST(Rational, LargeOperandsMatchFractions)
{
    std::ifstream in(std::string(ORV_TEST_DATA_DIR) + "/rational_big_cases.txt");
    ASSERT_TRUE(in.good());
    std::string op, result;
    long long n1, n2;
    int d1, d2, ed;
    // Counts rows by kind, so the checks at the end prove that errors and values were both well
    // represented.
    std::map<std::string, int> seen;
    while (in >> op >> n1 >> d1 >> n2 >> d2 >> result >> ed) {
        const TRational a(n1, d1), b(n2, d2);
        const std::string what = op + " " + std::to_string(n1) + "/" + std::to_string(d1) + " " +
                                 std::to_string(n2) + "/" + std::to_string(d2);
        if (op == "cmp") {
            const long long c = std::stoll(result);
            EXPECT_EQ(a < b, c < 0) << what;
            EXPECT_EQ(a == b, c == 0) << what;
            EXPECT_EQ(a >= b, c >= 0) << what;
            ++seen["cmp"];
            continue;
        }
        // A lambda delays the calculation until it runs inside the check that expects or catches
        // an exception.
        auto apply = [&] { return op == "+" ? a + b : op == "-" ? a - b : op == "*" ? a * b : a / b; };
        if (result == "overflow") {
            EXPECT_THROW(apply(), EIntOverflow) << what;
        } else if (result == "range") {
            EXPECT_THROW(apply(), ERangeError) << what;
        } else {
            try {
                // No reduction here: the exact form of the record is part of what the file
                // prescribes.
                expectParts(apply(), std::stoll(result), ed, what);
            } catch (const std::exception& e) {
                // Reports the failing row and goes on; an exception let through would end the
                // whole test at the first one.
                ADD_FAILURE() << what << ": " << e.what();
            }
        }
        ++seen[result == "overflow" || result == "range" ? result : "value"];
    }
    EXPECT_GT(seen["cmp"], 2000);
    EXPECT_GT(seen["value"], 3000);
    EXPECT_GT(seen["overflow"], 1000);
    EXPECT_GT(seen["range"], 500);
}

// Numbers given as exact decimal strings, read with Python's decimal rounding.
TEST(Rational, NumberParsingMatchesDecimalModule)
{
    std::ifstream in(std::filesystem::path(ORV_TEST_DATA_DIR) / "rational_parse_cases.txt");
    ASSERT_TRUE(in.good());
    std::string value;
    int scale, mode, ed, count = 0;
    long long en;
    while (in >> value >> scale >> mode >> en >> ed) {
        TRational r;
        // The decimal string is turned into the nearest double first, so Parse receives what a
        // caller with a double would pass.
        r.Parse(std::strtod(value.c_str(), nullptr), scale, mode);
        expectParts(r, en, ed, value + " scale " + std::to_string(scale) + " mode " + std::to_string(mode));
        ++count;
    }
    EXPECT_GT(count, 1000);
}
