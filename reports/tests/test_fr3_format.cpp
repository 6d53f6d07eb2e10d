// The display formats of values no template shows (empty values, times,
// texts under a number format), and the format tags of expressions.
#include "core/Exceptions.h"
#include "reports/manager/FR3Format.h"
#include "reports/printed_forms/QRExpr.h"

#include <gtest/gtest.h>

#include <tuple>

// Runs one table of value, format and expected text through FR3FormatValue, then checks that a bad
// format throws, and last splits format tags off expressions with FR3SplitFormatTag. The first two
// parts build their formats with the fmt helper, which leaves the decimal separator empty unless a
// case names one.
TEST(FR3DisplayFormats, ValuesWithoutData)
{
    struct Case {
        TQREvResult Value;
        TFR3DisplayFormat Format;
        const char* Text;
    };
    // The flag is set on a date value, so the empty text must come from IsNull and not from the
    // number 0.
    TQREvResult null = TQREvResult::Dbl(0, true);
    null.IsNull = true;
    // Half a day plus 7 of its 86400 seconds: with no whole days the text is the time alone,
    // 12:00:07.
    const TQREvResult time = TQREvResult::Dbl(0.5 + 7 / 86400.0, true);
    const auto fmt = [](const char* Kind, const char* Str, const char* Dec = "") {
        return FR3DisplayFormat(QString::fromLatin1(Kind), QString::fromUtf8(Str), QString::fromLatin1(Dec));
    };
    // Day 46369 counted from 30.12.1899 is 13.12.2026, and 0.25 of a day is 6:00.
    for (const Case& c : {Case{null, {}, ""}, Case{null, fmt("fkNumeric", "%2.2f"), ""}, Case{time, {}, "12:00:07"},
                          Case{TQREvResult::Dbl(46369 + 0.25, true), {}, "13.12.2026 6:00:00"}, Case{TQREvResult::Str(QStringLiteral("12,5")), fmt("fkNumeric", "%.1f", "."), "12.5"},
                          Case{TQREvResult::Str(QStringLiteral("текст")), fmt("fkNumeric", "%2.2f"), "текст"},
                          Case{TQREvResult::Int(-1234567), fmt("fkNumeric", "%10.0n"), "-1 234 567"}, Case{TQREvResult::Bool(true), fmt("fkBoolean", "Да"), "Да"},
                          Case{TQREvResult::Bool(false), fmt("fkBoolean", "Да"), ""}, Case{TQREvResult::Int(5), fmt("fkNumeric", "%5d|%-4d|"), "    5|5   |"},
                          Case{TQREvResult::Dbl(1e-7), {}, "1E-7"}, Case{TQREvResult::Error(QStringLiteral("сбой")), fmt("fkNumeric", "%d"), "сбой"}}) {
        // Thousands are grouped with no-break spaces, which become plain ones here to match the
        // literals.
        EXPECT_EQ(FR3FormatValue(c.Value, c.Format).replace(QChar(0xA0), u' '), QString::fromUtf8(c.Text)) << c.Text;
    }
    // A format Delphi refuses is the value's error, not a text on the page.
    EXPECT_THROW(FR3FormatValue(TQREvResult::Int(1), fmt("fkNumeric", "%q")), Exception);
    // Format tags: the kind, the format and, for "%w,p", the decimal separator.
    for (const auto& [in, expr, kind, str, dec] : {std::tuple{"A #n%2,2m", "A", 'n', "%2.2m", ","}, std::tuple{"B #ddd.mm.yyyy", "B", 'd', "dd.mm.yyyy", ""},
                                                   std::tuple{"IIF(X, 'a #b', 'c') #bнет,да", "IIF(X, 'a #b', 'c')", 'b', "нет,да", ""},
                                                   std::tuple{"Line#", "Line#", '\0', "", ""}}) {
        // FR3SplitFormatTag cuts the tag off this string in place, so it needs a copy it can
        // change.
        QString e = QString::fromUtf8(in);
        TFR3DisplayFormat f;
        FR3SplitFormatTag(e, f);
        EXPECT_EQ(e, QString::fromUtf8(expr));
        EXPECT_EQ(f.Kind, QChar(kind)) << in;
        EXPECT_EQ(f.FormatStr, QString::fromUtf8(str)) << in;
        EXPECT_EQ(f.DecimalSeparator, QString::fromLatin1(dec)) << in;
    }
}
