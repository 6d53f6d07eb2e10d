/*
 * Pins down the forgiving text readers and the formatters for numbers, money, dates and byte
 * counts. The readers take a default and return it for text they cannot read, so most tests run a
 * table of texts with the default -1 among the expected values. Formatters are compared character
 * by character, including no-break spaces between digit groups. Two process-wide settings affect
 * results: FormatSettings, which one test changes and puts back, and the time zone, which tests
 * set through ZoneGuard before any conversion between local time and UTC.
 */
#include "core/Parsers.h"
#include "core/FormatSettings.h"
#include "core/StrUtils.h"
#include "core/tests/Utf8Text.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <ctime>

namespace {

// Sets the process time zone for one test (POSIX rule text, no tz database needed).
class ZoneGuard {
public:
    // Changes the zone for the whole process and calls tzset so that the C library takes the new
    // rule. The old value is copied into a string first, because the pointer from getenv may not
    // survive setenv.
    explicit ZoneGuard(const char* tz)
    {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        if (old) m_old = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    // Restores the zone or removes the variable if there was none: an unset TZ and an empty one
    // mean different things. Guards may nest, since they are destroyed in reverse order and each
    // puts back what it found.
    ~ZoneGuard()
    {
        if (m_had) setenv("TZ", m_old.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};
}  // namespace

TEST(Parsers, IntegerReading)
{
    struct Case { const char* text; int expected; };
    // Blanks around a number are dropped, but one inside makes it unreadable. Both $ and 0x start
    // a hexadecimal number, and a sign may come before: -$10 is -16. Decimal 2147483648 is one
    // past the range and gives the default instead of wrapping.
    const Case cases[] = {
        {" 42 ", 42}, {"-17", -17}, {"+5", 5}, {"$FF", 255}, {"0x1f", 31}, {"-$10", -16},
        {"2147483647", 2147483647}, {"$FFFFFFFF", -1},
        // Unreadable: the default.
        {"", -1}, {"abc", -1}, {"12a", -1}, {"1.5", -1}, {"2147483648", -1}, {"$", -1}, {"0x", -1}, {"1 2", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(StrToIntProtected(Q(c.text), -1), c.expected) << c.text;
    EXPECT_EQ(StrToInt64Protected(QStringLiteral("9223372036854775807"), 0), INT64_MAX);
    EXPECT_EQ(StrToInt64Protected(QStringLiteral("-9223372036854775808"), 0), INT64_MIN);
    // One past the largest value; 7 as the default cannot be mistaken for a wrapped or zero
    // result.
    EXPECT_EQ(StrToInt64Protected(QStringLiteral("9223372036854775808"), 7), 7);
    EXPECT_EQ(StrToInt64Protected(QStringLiteral("$7FFFFFFFFFFFFFFF"), 0), INT64_MAX);
}

TEST(Parsers, FloatReadingTakesRightmostSeparatorAsDecimal)
{
    struct Case { const char* text; double expected; };
    // The last separator is the decimal one and earlier ones are dropped, so "12.345.678" reads as
    // 12345.678. A minus between digits counts as a separator ("1-2" is 1.2), while a trailing one
    // is ignored. Text after the number may go, as in "150 р.", but an unfinished exponent or one
    // too large for a double gives the default.
    const Case cases[] = {
        {" 1 234,50 ", 1234.5}, {"1234.5", 1234.5}, {"1,234.56", 1234.56}, {"1.234,56", 1234.56},
        {"12.345.678", 12345.678}, {"1\xC2\xA0" "234,5", 1234.5}, {"150 р.", 150}, {"-12", -12}, {"12-", 12},
        {"1e-5", 0.00001}, {"2,5E+3", 2500}, {"1-2", 1.2}, {"0", 0}, {",5", 0.5},
        // Nothing readable: the default.
        {"abc", -1}, {"", -1}, {"-", -1}, {".", -1}, {"1e", -1}, {"1e999", -1},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(StrToFloatProtected(Q(c.text), -1), c.expected) << c.text;
}

TEST(Parsers, FloatReadingFollowsTheLocaleSeparator)
{
    // A full copy, put back at the end, because later tests in this process expect the comma. The
    // checks in between are of the kind that goes on after a failure, so the restoring line is
    // still reached.
    TFormatSettings saved = FormatSettings();
    FormatSettings().DecimalSeparator = QLatin1Char('.');
    // A comma must be understood even when the locale separator is a dot.
    EXPECT_DOUBLE_EQ(StrToFloatProtected(QStringLiteral("1 234,50"), 0), 1234.5);
    EXPECT_DOUBLE_EQ(StrToFloatProtected(QStringLiteral("1234.5"), 0), 1234.5);
    EXPECT_DOUBLE_EQ(StrToFloatProtected(QStringLiteral("7."), 0), 7);
    FormatSettings() = saved;
}

TEST(Parsers, BoolReading)
{
    // The words that mean false, in any letter case and with blanks around them. Whatever is not
    // in this list is true, even a lone "x" or "2".
    for (const char* f : {"", "0", "-", " нет ", "НЕТ", "false", "Ложь", "no", "none", "NULL"})
        EXPECT_FALSE(StrToBoolProtected(Q(f))) << f;
    for (const char* t : {"1", "2", "да", "x", "true", "yes"}) EXPECT_TRUE(StrToBoolProtected(Q(t))) << t;
}

TEST(Parsers, DateReading)
{
    struct Case { const char* text; int y, m, d; };
    // Parts may be split by dots, slashes, dashes or a blank, with the year first or last and the
    // month as a number or a Russian name. A missing day becomes 1, so "05.2024" is 1 May, and the
    // two-digit year 24 becomes 2024. Words around the date are skipped.
    const Case cases[] = {
        {"12.01.2024", 2024, 1, 12}, {" 12/01/2024 ", 2024, 1, 12}, {"12-янв-2024", 2024, 1, 12},
        {"12.января.2024", 2024, 1, 12}, {"январь.2024", 2024, 1, 1}, {"марта 2024", 2024, 3, 1},
        {"05.2024", 2024, 5, 1}, {"2024/05/31", 2024, 5, 31}, {"2024-05-31", 2024, 5, 31},
        {"Дата: 1.мая.2024 г.", 2024, 5, 1}, {"3-МАЯ-2023", 2023, 5, 3}, {"12.01.24", 2024, 1, 12},
    };
    for (const Case& c : cases) EXPECT_EQ(StrToDateProtected(Q(c.text), -1), EncodeDate(c.y, c.m, c.d)) << c.text;
    // Blanks go before month names are replaced, so "12 января 2024" merges into one
    // number; "МАРТА" turns into "03" and a stray letter, a fourth part here.
    for (const char* bad : {"", "abc", "31.02.2024", "12", "1.2.3.4", "12 января 2024", "12.марта.2024"}) EXPECT_EQ(StrToDateProtected(Q(bad), -1), -1) << bad;
}

TEST(Parsers, TimeReading)
{
    // A time is a fraction of a day, 7:05 being 425/1440, so -1 cannot be confused with a result.
    EXPECT_DOUBLE_EQ(StrToTimeProtected(QStringLiteral(" 10:20:30 "), -1), EncodeTime(10, 20, 30, 0));
    EXPECT_DOUBLE_EQ(StrToTimeProtected(QStringLiteral("7:05"), -1), EncodeTime(7, 5, 0, 0));
    EXPECT_DOUBLE_EQ(StrToTimeProtected(QStringLiteral("10:20:30.250"), -1), EncodeTime(10, 20, 30, 250));
    EXPECT_DOUBLE_EQ(StrToTimeProtected(QStringLiteral("1:15 PM"), -1), EncodeTime(13, 15, 0, 0));
    // A stray letter spoils the whole text: "10:20x" is not read as 10:20.
    for (const char* bad : {"", "25:00", "10:61", "ab", "10:20x"}) EXPECT_EQ(StrToTimeProtected(Q(bad), -1), -1) << bad;
}

TEST(Parsers, DateTimeReadingIsoWithZones)
{
    // POSIX rules count the offset westwards, so -3 means three hours ahead of UTC.
    ZoneGuard zone("MSK-3");
    const TDateTime local = EncodeDate(2024, 3, 5) + EncodeTime(10, 20, 30, 0);
    struct Case { const char* text; TDateTime expected; };
    // A text without a zone is taken as UTC, so 07:20:30 becomes 10:20:30 local. Other offsets are
    // first brought to UTC: 15:50:30 at +08:30 is 07:20:30Z, the same instant. The T and Z may be
    // lower case, the colons may be absent, and the day may come first.
    const Case cases[] = {
        {"2024-03-05T10:20:30+03:00", local},
        {"2024-03-05T07:20:30Z", local},
        {"2024-03-05T07:20:30", local},
        {"2024-03-05t07:20:30z", local},
        {"2024-03-05T10:20:30+0300", local},
        {"2024-03-05T05:20:30-02:00", local},
        {"2024-03-05T15:50:30+08:30", local},
        {"05-03-2024T07:20:30Z", local},
        {"2024-03-05T072030", local},
        {"2024-03-05T07:20:30.125Z", local + EncodeTime(0, 0, 0, 125)},
        {"2024-03-05T07:20", local - EncodeTime(0, 0, 30, 0)},
        {"2024-02-30T10:00:00", -1}, {"2024-13-05T10:00:00", -1}, {"2024-03-05T25:00:00", -1},
        {"0000-03-05T10:00:00", -1}, {"2024_03_05T10:00:00", -1},
    };
    // The tolerance of 1e-9 days is about 0.09 ms, fine enough for the case with 125 milliseconds.
    for (const Case& c : cases) EXPECT_NEAR(StrToDateTimeProtected(Q(c.text), -1), c.expected, 1e-9) << c.text;
}

TEST(Parsers, DateTimeReadingOtherForms)
{
    const TDateTime d = EncodeDate(2024, 1, 12);
    struct Case { const char* text; TDateTime expected; };
    // These forms have no T, and their time is taken as it stands with no shift from UTC. A date
    // alone means midnight, and a time alone gives just the fraction of a day.
    const Case cases[] = {
        {"12.01.2024", d}, {"12.01.2024 10:20", d + EncodeTime(10, 20, 0, 0)},
        {"12.01.2024  10:20:30", d + EncodeTime(10, 20, 30, 0)}, {"12/01/2024 10:20", d + EncodeTime(10, 20, 0, 0)},
        {"2024/01/12 10:20", d + EncodeTime(10, 20, 0, 0)}, {"01.2024", EncodeDate(2024, 1, 1)},
        {"10:20", EncodeTime(10, 20, 0, 0)}, {"", -1}, {"abc", -1}, {"32.01.2024", -1},
    };
    for (const Case& c : cases) EXPECT_NEAR(StrToDateTimeProtected(Q(c.text), -1), c.expected, 1e-9) << c.text;
}

TEST(Parsers, IsValidInteger)
{
    // Blank text passes as valid, so a caller that needs a number has to test for emptiness
    // itself.
    EXPECT_TRUE(IsValidInteger(QStringLiteral("  ")));
    EXPECT_TRUE(IsValidInteger(QStringLiteral("  -9223372036854775808")));
    EXPECT_FALSE(IsValidInteger(QStringLiteral("12,5")));
    EXPECT_FALSE(IsValidInteger(QStringLiteral("9223372036854775808")));
    try {
        // The second argument turns the answer "no" into an exception with a message for the user.
        IsValidInteger(QStringLiteral("x1"), true);
        FAIL() << "no exception";
    } catch (const MyNumberConvError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Неправильный формат целого"));
    }
}

TEST(Parsers, FormatFloatPictures)
{
    struct Case { const char* format; double value; const char* expected; };
    // Sections split by semicolons serve positive, negative and zero values. The zero section is
    // chosen after rounding: 0.01 under "0.0;;-" rounds to nothing and prints "-". Exact halves
    // round away from zero (0.125 gives 0,13), but 2.675 gives 2,67 because the nearest double
    // lies just below it. A negative value that rounds to zero loses its minus.
    const Case cases[] = {
        {"0.00", 1234.567, "1234,57"}, {",0.00", 1234567.891, "1\u00A0234\u00A0567,89"}, {"#.##", 0.5, ",5"},
        {"0.##", 1, "1"}, {"0.##", 1.5, "1,5"}, {"000", 7, "007"}, {"#,##0", 999, "999"}, {"#,##0", 1000, "1\u00A0000"},
        {"0.00", 0.125, "0,13"}, {"0.00", 2.675, "2,67"}, {"0", -0.4, "0"}, {"0.0", -2.25, "-2,3"},
        {"0.00;(0.00)", -5, "(5,00)"}, {"0.00;(0.00);\"ноль\"", 0, "ноль"}, {"0.0;;-", 0.01, "-"},
        {"\"Итого: \"0", 42, "Итого: 42"}, {"0.00E+00", 1234, "1,23E+03"}, {"0.0E-0", 0.00015, "1,5E-4"},
        {"00", 12345, "12345"}, {"", 1.5, "1,5"}, {"#.00; ; ;", -2.5, " "}, {"#.00;-#.00; ;", 0, " "},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatFloat(Q(c.format), c.value), Q(c.expected)) << c.format << " " << c.value;
    // This variant writes a dot for decimals whatever the locale says, yet keeps the locale's
    // group separator.
    EXPECT_EQ(znFormatFloat(QStringLiteral(",0.00"), 1234.5), QString::fromUtf8("1\u00A0234.50"));
}

TEST(Parsers, FixedNumberAndMoneyFormats)
{
    struct FCase { double value; const char* expected; };
    // Fifteen significant digits and no exponent: 0.30000000000000004 shows as 0.3, 1e-7 is
    // written out in full, and a value as small as 1e-20 becomes 0. Negative zero loses its sign.
    const FCase floats[] = {
        {100, "100"}, {0.1, "0.1"}, {0, "0"}, {-0.0, "0"}, {-12.5, "-12.5"}, {1.0 / 3, "0.333333333333333"},
        {123456789.123, "123456789.123"}, {1e-7, "0.0000001"}, {1e-20, "0"}, {0.30000000000000004, "0.3"},
    };
    for (const FCase& c : floats) EXPECT_EQ(znFloatToStr(c.value), Q(c.expected)) << c.value;

    EXPECT_EQ(CurrToStrDot(Currency::FromDouble(1234.5)), QStringLiteral("1234.50"));
    // A half cent rounds away from zero, for negative amounts too.
    EXPECT_EQ(CurrToStrDot(Currency::FromDouble(-1234567.125)), QStringLiteral("-1234567.13"));
    EXPECT_EQ(CurrToStrDot(Currency()), QStringLiteral("0.00"));
    const Currency v = Currency::FromDouble(1234567.891);
    EXPECT_EQ(znCurrToStrF(v), QString::fromUtf8("1\u00A0234\u00A0567,89 ₽"));
    EXPECT_EQ(znCurrToStrF(v, QStringLiteral("."), QString(), QStringLiteral(" ")), QStringLiteral("1 234 567.89"));
    // With an empty decimal separator the digits run together: 1234567.89 becomes 123456789.
    EXPECT_EQ(znCurrToStrF(v, QString(), QStringLiteral("руб."), QString(), 2), QString::fromUtf8("123456789 руб."));
    // Of the two characters given as separator just the dot appears, and -1 digits yields the
    // usual two.
    EXPECT_EQ(znCurrToStrF(-v, QStringLiteral(".,"), QString(), QString(), -1), QStringLiteral("-1234567.89"));
    // With no decimals the amount is rounded, not cut, and no separator is left at the end.
    EXPECT_EQ(znCurrToStrF(v, QStringLiteral("."), QString(), QString(), 0), QStringLiteral("1234568"));
}

TEST(Parsers, ByteCounts)
{
    struct Case { int64_t value; const char* expected; };
    // Steps of 1000 with three significant digits and no trailing zeros: 1540000 is 1,54M, while
    // 9999 rounds to 10,0 and prints as 10K. A negative count is printed in full without a suffix.
    const Case cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1K"}, {1540000, "1,54M"}, {1500000, "1,5M"}, {15500000, "15,5M"},
        {123456789, "123M"}, {9999, "10K"}, {INT64_MAX, "9,22E"}, {-5000, "-5000"},
    };
    for (const Case& c : cases) EXPECT_EQ(BitesToStrGOST(c.value), Q(c.expected)) << c.value;
}

TEST(Parsers, DateTimeFormats)
{
    const TDateTime d = EncodeDate(2024, 3, 5) + EncodeTime(10, 20, 30, 0);
    // The slash in a picture stands for the date separator, a dot by default; the last argument
    // replaces it in the next check.
    EXPECT_EQ(znFormatDateTime(QStringLiteral("dd/mm/yyyy"), d), QStringLiteral("05.03.2024"));
    EXPECT_EQ(znFormatDateTime(QStringLiteral("dd/mm/yyyy"), d, QString(), QLatin1Char('-')), QStringLiteral("05-03-2024"));
    // A zero date means "no date" and yields the replacement text.
    EXPECT_EQ(znFormatDateTime(QStringLiteral("dd/mm/yyyy"), 0, QStringLiteral("нет")), QStringLiteral("нет"));
    EXPECT_EQ(UTCDateToStr(d), QStringLiteral("2024-03-05"));
    EXPECT_EQ(DateToUTCString(d, false), QStringLiteral("2024-03-05"));
    // Text that is not a date comes back unchanged.
    EXPECT_EQ(FormatISODateTimeStr(QStringLiteral("не дата")), QStringLiteral("не дата"));

    ZoneGuard zone("MSK-3");
    EXPECT_EQ(DateTimeToUTCString(d), QStringLiteral("2024-03-05T10:20:30+03:00"));
    EXPECT_EQ(DateTimeToUTCString(d, false), QStringLiteral("2024-03-05T07:20:30Z"));
    // An instant given in UTC is shown in local time with the day first.
    EXPECT_EQ(FormatISODateTimeStr(QStringLiteral("2024-03-05T07:20:30Z")), QStringLiteral("05-03-2024 10:20:30"));
    // Written and read back: the same instant.
    EXPECT_NEAR(StrToDateTimeProtected(DateTimeToUTCString(d), 0), d, 1e-9);
    EXPECT_NEAR(StrToDateTimeProtected(DateTimeToUTCString(d, false), 0), d, 1e-9);
}

TEST(Parsers, UtcOffsetIsTheOneInForceAtTheValue)
{
    // Central Europe: +01:00 in winter, +02:00 in summer, whatever today is.
    ZoneGuard zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const TDateTime winter = EncodeDate(2024, 1, 15) + EncodeTime(12, 0, 0, 0);
    const TDateTime summer = EncodeDate(2024, 7, 15) + EncodeTime(12, 0, 0, 0);
    EXPECT_EQ(DateTimeToUTCString(winter), QStringLiteral("2024-01-15T12:00:00+01:00"));
    EXPECT_EQ(DateTimeToUTCString(summer), QStringLiteral("2024-07-15T12:00:00+02:00"));
    EXPECT_EQ(DateTimeToUTCString(winter, false), QStringLiteral("2024-01-15T11:00:00Z"));
    EXPECT_EQ(DateTimeToUTCString(summer, false), QStringLiteral("2024-07-15T10:00:00Z"));
    // Reading must use the summer offset as well; the winter one would give 11:00.
    EXPECT_NEAR(StrToDateTimeProtected(QStringLiteral("2024-07-15T10:00:00Z"), 0), summer, 1e-9);

    // Covers the CET guard until the end of the test. Here the offset is west of Greenwich, so the
    // sign in the text must be a minus.
    ZoneGuard west("EST5EDT,M3.2.0,M11.1.0");
    EXPECT_EQ(DateTimeToUTCString(winter), QStringLiteral("2024-01-15T12:00:00-05:00"));
    ZoneGuard utc("UTC0");
    // In local form a zero offset is written as +00:00, not as Z.
    EXPECT_EQ(DateTimeToUTCString(winter), QStringLiteral("2024-01-15T12:00:00+00:00"));
}
