// The engine's run-time library: strings, numbers, dates, conversions,
// variants and formatting.
#include "scripting/ScriptImpl.h"
#include "core/DateTime.h"
#include "core/DateZones.h"
#include "core/FormatSettings.h"
#include <QDateTime>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>
#include <cmath>
#include <limits>

namespace fs {
namespace {

using H = TfsMethodHelper;

// These readers fetch an argument by zero-based position and convert it. The position must match
// the parameter order in the declaration text of kEntries: in "Pos(SubStr, S)" index 0 is SubStr
// and index 1 is S.
inline QString StdLibS(H& h, int i) { return h.GetVParam(i).ToString(); }
inline int64_t StdLibI(H& h, int i) { return h.GetVParam(i).ToInt64(); }
inline double D(H& h, int i) { return h.GetVParam(i).ToDouble(); }

// Being noreturn, it lets a caller use its parsed value right after a failed-parse check, because
// control cannot come back with that value unset.
[[noreturn]] void convErr(const QString& msg) { throw EConvertError(msg); }

// Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. The result is still
// a double; fRound does the range check before it casts.
double roundHalfEven(double x)
{
    const double r = std::nearbyint(x);  // default rounding mode: to nearest, ties to even
    return r;
}

// Picks the narrowest integer kind that holds the value: 2147483647 comes back as a 32-bit
// Integer, 2147483648 as an Int64. Arithmetic helpers compute in 64 bits and pass the result
// through here, so a script value widens instead of wrapping at 32 bits.
Variant intResult(int64_t v)
{
    if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) return Variant(int32_t(v));
    return Variant(v);
}

// Integer text as the dialect's Val reads it: leading blanks, one sign, decimal
// or hexadecimal ("$", "0x") digits and nothing after them. Decimal values
// must fit the width; hexadecimal ones fill its bits ("$FFFFFFFF" is -1 as
// an Integer).
bool parseInt(const QString& text, int64_t& out, bool int32 = false)
{
    const int n = int(text.size());
    int i = 0;
    while (i < n && (text[i] == u' ' || text[i] == u'\t')) ++i;
    // The sign is consumed whether it is plus or minus, but only minus sets neg. A second sign is
    // then met by the digit loop, which rejects it.
    bool neg = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) neg = text[i++] == u'-';
    int base = 10;
    if (i < n && text[i] == u'$') {
        // The prefix may follow a sign, so "-$10" reads as -16. For "0x" two characters are
        // skipped, and the bounds test on i + 1 keeps a plain "0" decimal.
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // Nothing is left after the blanks, sign or prefix, so "", "-" and "$" fail here instead of
    // reading as 0.
    if (i >= n) return false;
    // The largest magnitude that may be accumulated. A negative decimal gets one more than a
    // positive one, so "-2147483648" passes in 32-bit mode while "2147483648" does not.
    // Hexadecimal may use the full width, since its top bit becomes the sign.
    const uint64_t limit = base == 16 ? (int32 ? 0xFFFFFFFFull : ~0ull)
                                      : (int32 ? (neg ? 0x80000000ull : 0x7FFFFFFFull) : (neg ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull));
    uint64_t v = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        int d;
        if (c >= u'0' && c <= u'9') d = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f') d = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F') d = c - u'A' + 10;
        else return false;
        // Tests before multiplying, so v never overflows. With limit 2147483647 and v = 214748364,
        // digit 7 gives (limit - 7) / 10 = 214748364 and passes, while digit 8 gives 214748363 and
        // the text is rejected.
        if (v > (limit - uint64_t(d)) / uint64_t(base)) return false;
        v = v * uint64_t(base) + uint64_t(d);
    }
    // In 32-bit mode the hexadecimal bits are narrowed and then sign-extended: "$FFFFFFFF" becomes
    // -1 here, and "$7FFFFFFF" stays 2147483647.
    int64_t r = base == 16 && int32 ? int64_t(int32_t(uint32_t(v))) : int64_t(v);
    // The negation is done on unsigned values because the lowest Int64 has no positive
    // counterpart; negating it as a signed number would be undefined behaviour.
    out = neg ? int64_t(0 - uint64_t(r)) : r;
    return true;
}

// Reads a number in the decimal separator of the format settings, with surrounding white space
// dropped. The early returns leave out untouched, so callers must look at the result before they
// use the value.
bool parseFloat(const QString& text, double& out)
{
    QString s = text.trimmed();
    if (s.isEmpty()) return false;
    const QChar dec = FormatSettings().DecimalSeparator;
    if (dec != u'.') {
        if (s.contains(u'.') && s.contains(dec)) return false;
        s.replace(dec, u'.');
    }
    bool ok;
    out = s.toDouble(&ok);
    return ok;
}

// Arrays are counted from their bounds, so 1..3 gives 3 and the empty range 0..-1 gives 0. Null
// and Empty count as 0 before any conversion to text; other values are measured by their text
// form, in UTF-16 units.
Variant fLength(H& h)
{
    const Variant& v = h.GetVParam(0);
    if (v.IsArray()) return Variant(v.HighBound() - v.LowBound() + 1);
    if (v.IsEmptyOrNull()) return Variant(0);
    return Variant(int(v.ToString().size()));
}

// Works on two kinds of value with different index bases. For arrays Index is a zero-based
// position in the stored items, for text it is one-based: Copy of [10, 20, 30] from 1 for 2 gives
// [20, 30], while Copy of 'abc' from 1 for 2 gives 'ab'.
Variant fCopy(H& h)
{
    const Variant& v = h.GetVParam(0);
    // An Empty count means "to the end" and is replaced by the largest Integer; the code below
    // cuts it down to what is there.
    int64_t idx = StdLibI(h, 1), cnt = h.GetVParam(2).IsEmpty() ? std::numeric_limits<int32_t>::max() : StdLibI(h, 2);
    if (v.IsArray()) {
        const auto& it = v.ArrayData()->items;
        std::vector<Variant> out;
        // A negative index starts at 0 and does not shorten the count. The loop ends at whichever
        // comes first, the end of the items or a count of zero, so a zero or negative count gives
        // an empty array.
        for (int64_t k = std::max<int64_t>(idx, 0); k < int64_t(it.size()) && cnt > 0; ++k, --cnt) out.push_back(it[size_t(k)]);
        return Variant::ArrayOf(out);
    }
    const QString s = v.ToString();
    if (idx < 1) idx = 1;
    if (idx > s.size() || cnt <= 0) return Variant(QString());
    // The count is cut to the text length while still 64 bits wide, so the cast to int cannot
    // change a huge count into a negative one. QString::mid then stops at the end of the text by
    // itself.
    return Variant(s.mid(int(idx - 1), int(std::min<int64_t>(cnt, s.size()))));
}

// Case-sensitive search with a one-based result. indexOf returns -1 when nothing matches, and
// adding 1 turns that into 0, the "not found" value.
Variant fPos(H& h)
{
    const QString sub = StdLibS(h, 0), s = StdLibS(h, 1);
    // Qt finds an empty string at index 0, which would be reported as position 1; the test makes
    // it "not found".
    if (sub.isEmpty()) return Variant(0);
    return Variant(int(s.indexOf(sub)) + 1);
}

// Offset is one-based and defaults to 1. The result counts from the start of S, not from Offset:
// 'a' in 'banana' from 3 gives 4. An offset outside the text gives 0.
Variant fPosEx(H& h)
{
    const QString sub = StdLibS(h, 0), s = StdLibS(h, 1);
    const int64_t off = h.GetVParam(2).IsEmpty() ? 1 : StdLibI(h, 2);
    if (sub.isEmpty() || off < 1 || off > s.size()) return Variant(0);
    return Variant(int(s.indexOf(sub, int(off - 1))) + 1);
}

// Changes a var parameter: the edited text goes back through SetVParam(0), so the declaration must
// keep S as its first parameter and mark it var.
Variant fDelete(H& h)
{
    QString s = StdLibS(h, 0);
    const int64_t idx = StdLibI(h, 1), cnt = StdLibI(h, 2);
    // An index outside the text or a count below 1 removes nothing. A count running past the end
    // removes the tail: 'hello' from 4 for 99 leaves 'hel'.
    if (idx >= 1 && idx <= s.size() && cnt > 0) s.remove(int(idx - 1), int(std::min<int64_t>(cnt, s.size())));
    h.SetVParam(0, Variant(s));
    return Variant();
}

// The text to change is the second parameter here, so the result is written to index 1, unlike in
// fDelete.
Variant fInsert(H& h)
{
    const QString sub = StdLibS(h, 0);
    QString s = StdLibS(h, 1);
    int64_t idx = StdLibI(h, 2);
    // The index is clamped instead of refused: below 1 inserts at the front, beyond the length
    // appends. For 'abc' the highest useful index is 4, which becomes Qt position 3, the end.
    if (idx < 1) idx = 1;
    if (idx > s.size() + 1) idx = s.size() + 1;
    s.insert(int(idx - 1), sub);
    h.SetVParam(1, Variant(s));
    return Variant();
}

// Full Unicode case mapping, registered under the Ansi names; the plain UpperCase and LowerCase go
// to the ASCII versions below. The result may differ in length from the input, for example when a
// German sharp s becomes "SS".
Variant fUpper(H& h) { return Variant(StdLibS(h, 0).toUpper()); }
Variant fLower(H& h) { return Variant(StdLibS(h, 0).toLower()); }

// Changes a to z and leaves accented and non-Latin letters as they are. The two cases lie 32 apart
// in ASCII, so the length never changes.
Variant fUpperAscii(H& h)
{
    QString s = StdLibS(h, 0);
    for (QChar& c : s)
        if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 32);
    return Variant(s);
}

Variant fLowerAscii(H& h)
{
    QString s = StdLibS(h, 0);
    for (QChar& c : s)
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
    return Variant(s);
}

// Blanks are the space and the control characters below it, tabs and line breaks included. A
// non-breaking space (160) is kept, which differs from the QString::trimmed used by parseFloat and
// strToBool.
bool isTrimChar(QChar c) { return c.unicode() <= 32; }

Variant fTrim(H& h)
{
    const QString s = StdLibS(h, 0);
    // The range b..e shrinks from both ends, and the second loop stops at b, so a text made of
    // blanks gives an empty result with b equal to e.
    int b = 0, e = int(s.size());
    while (b < e && isTrimChar(s[b])) ++b;
    while (e > b && isTrimChar(s[e - 1])) --e;
    return Variant(s.mid(b, e - b));
}

Variant fTrimLeft(H& h)
{
    const QString s = StdLibS(h, 0);
    int b = 0;
    while (b < s.size() && isTrimChar(s[b])) ++b;
    return Variant(s.mid(b));
}

Variant fTrimRight(H& h)
{
    const QString s = StdLibS(h, 0);
    int e = int(s.size());
    while (e > 0 && isTrimChar(s[e - 1])) --e;
    return Variant(s.left(e));
}

Variant fIntToStr(H& h) { return Variant(QString::number(StdLibI(h, 0))); }

// Parses in 32-bit mode, so a value out of range is reported with the same conversion error as bad
// text: "2147483648" raises, "-2147483648" does not.
Variant fStrToInt(H& h)
{
    int64_t v;
    const QString s = StdLibS(h, 0);
    if (!parseInt(s, v, true)) convErr(QStringLiteral("'%1' is not a valid integer value").arg(s));
    return Variant(int32_t(v));
}

// Bad text and values out of the 32-bit range both fall back to the default, which is itself
// narrowed to 32 bits on the way out.
Variant fStrToIntDef(H& h)
{
    int64_t v;
    if (!parseInt(StdLibS(h, 0), v, true)) return Variant(int32_t(StdLibI(h, 1)));
    return Variant(int32_t(v));
}

// In 64-bit mode hexadecimal digits fill 64 bits, so "$FFFFFFFF" is 4294967295 here but -1 in
// fStrToInt.
Variant fStrToInt64(H& h)
{
    int64_t v;
    const QString s = StdLibS(h, 0);
    if (!parseInt(s, v)) convErr(QStringLiteral("'%1' is not a valid integer value").arg(s));
    return Variant(v);
}

Variant fStrToInt64Def(H& h)
{
    int64_t v;
    if (!parseInt(StdLibS(h, 0), v)) return Variant(StdLibI(h, 1));
    return Variant(v);
}

Variant fFloatToStr(H& h) { return Variant(VarFloatToStr(D(h, 0))); }

Variant fStrToFloat(H& h)
{
    double d;
    const QString s = StdLibS(h, 0);
    if (!parseFloat(s, d)) convErr(QStringLiteral("'%1' is not a valid floating point value").arg(s));
    return Variant(d);
}

Variant fStrToFloatDef(H& h)
{
    double d;
    if (!parseFloat(StdLibS(h, 0), d)) return Variant(D(h, 1));
    return Variant(d);
}

// The text is read as a double first and then converted to Currency, so it accepts the same
// spellings as fStrToFloat and reports the same error message.
Variant fStrToCurr(H& h)
{
    double d;
    const QString s = StdLibS(h, 0);
    if (!parseFloat(s, d)) convErr(QStringLiteral("'%1' is not a valid floating point value").arg(s));
    return Variant(Currency::FromDouble(d));
}

// The argument list is handed over as one array variant, not unpacked into separate parameters;
// DelphiFormat picks the items out of it.
Variant fFormat(H& h) { return Variant(DelphiFormat(StdLibS(h, 0), h.GetVParam(1))); }
Variant fFormatFloat(H& h) { return Variant(DelphiFormatFloat(StdLibS(h, 0), D(h, 1))); }
Variant fFormatCurr(H& h) { return Variant(DelphiFormatFloat(StdLibS(h, 0), D(h, 1))); }

Variant fFloatToStrF(H& h) { return Variant(fs::FloatToStrF(D(h, 0), int(StdLibI(h, 1)), int(StdLibI(h, 2)), int(StdLibI(h, 3)))); }

Variant fFormatDateTime(H& h) { return Variant(FormatDateTime(StdLibS(h, 0), h.GetVParam(1).ToDateTime())); }

Variant fIntToHex(H& h)
{
    const int64_t v = h.GetVParam(0).IsEmptyOrNull() ? 0 : StdLibI(h, 0);  // Null reads as 0
    const int digits = int(StdLibI(h, 1));
    // A negative value within the 32-bit range is masked to 32 bits unless its variant is an
    // Int64: -1 as an Integer prints FFFFFFFF, as an Int64 sixteen F digits. Other values keep all
    // 64 bits. The unsigned cast makes the number print as bits, without a minus sign.
    QString s = QString::number(uint64_t(v) & (v < 0 && v >= std::numeric_limits<int32_t>::min() && h.GetVParam(0).Type() != VarType::Int64 ? 0xFFFFFFFFull : ~0ull), 16).toUpper();
    // Digits is a minimum width: 255 with 4 gives 00FF, while 4096 with 2 stays 1000 because
    // nothing is cut off.
    if (s.size() < digits) s = QString(digits - s.size(), u'0') + s;
    return Variant(s);
}

// Yields one UTF-16 unit made from the low 16 bits of the number.
Variant fChr(H& h) { return Variant(QString(QChar(char16_t(StdLibI(h, 0))))); }

Variant fOrd(H& h)
{
    const Variant& v = h.GetVParam(0);
    // Byte strings are handled before the general text case, so the result is the raw first byte
    // and not a decoded character. The uchar cast keeps bytes above 127 positive, giving 0..255.
    if (v.Type() == VarType::AnsiString) return Variant(v.BytesRef().isEmpty() ? 0 : int(uchar(v.BytesRef()[0])));
    if (v.IsText()) {
        const QString s = v.ToString();
        // Empty text has no first character to index, so it answers 0.
        if (s.isEmpty()) return Variant(0);
        return Variant(int(s[0].unicode()));
    }
    if (v.Type() == VarType::Boolean) return Variant(v.ToBool() ? 1 : 0);
    return intResult(v.ToInt64());
}

// The kind of the argument decides the meaning of "next". Text gives a one-character string after
// its first character, so 'AB' gives 'B', and empty text counts as character 0. Booleans flip, and
// other values go through intResult, so the successor of 2147483647 is an Int64.
Variant fSucc(H& h)
{
    const Variant& v = h.GetVParam(0);
    if (v.IsText()) return Variant(QString(QChar(char16_t(v.ToString().isEmpty() ? 1 : v.ToString()[0].unicode() + 1))));
    if (v.Type() == VarType::Boolean) return Variant(!v.ToBool());  // Succ(False) = True
    return intResult(v.ToInt64() + 1);
}

// The mirror of fSucc, with the same choice by kind. Empty text gives character 0, because there
// is no character to step back from.
Variant fPred(H& h)
{
    const Variant& v = h.GetVParam(0);
    if (v.IsText()) return Variant(QString(QChar(char16_t(v.ToString().isEmpty() ? 0 : v.ToString()[0].unicode() - 1))));
    if (v.Type() == VarType::Boolean) return Variant(!v.ToBool());  // Pred(True) = False
    return intResult(v.ToInt64() - 1);
}

// Flags is a set passed as an array of ordinals. If it is not an array, both flags stay off: one
// replacement, case-sensitive.
Variant fStringReplace(H& h)
{
    QString s = StdLibS(h, 0);
    const QString from = StdLibS(h, 1), to = StdLibS(h, 2);
    const Variant& flags = h.GetVParam(3);
    bool all = false, icase = false;
    if (flags.IsArray()) {
        for (const Variant& f : flags.ArrayData()->items) {
            // 0 and 1 are the values that the rfReplaceAll and rfIgnoreCase entries of kEntries
            // return; the two places must stay in step.
            if (f.ToInt64() == 0) all = true;
            if (f.ToInt64() == 1) icase = true;
        }
    }
    // Qt would match an empty pattern between all characters and insert the replacement there, so
    // such a call returns the text unchanged.
    if (from.isEmpty()) return Variant(s);
    const Qt::CaseSensitivity cs = icase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (all) return Variant(s.replace(from, to, cs));
    // Without the replace-all flag, only the first match is exchanged, at the position found here;
    // -1 leaves the text as it was.
    const int i = int(s.indexOf(from, 0, cs));
    if (i >= 0) s.replace(i, from.size(), to);
    return Variant(s);
}

Variant fQuotedStr(H& h)
{
    QString s = StdLibS(h, 0);
    // Inner quotes are doubled before the outer pair is added, otherwise the outer pair would be
    // doubled too: it's becomes 'it''s'.
    s.replace(QLatin1String("'"), QLatin1String("''"));
    return Variant(u'\'' + s + u'\'');
}

Variant fAnsiQuotedStr(H& h)
{
    const QString q = StdLibS(h, 1);
    // Just the first character of the second argument serves as the quote, both around the text
    // and for doubling inside it.
    const QChar quote = q.isEmpty() ? QChar() : q[0];
    QString s = StdLibS(h, 0);
    s.replace(quote, QString(2, quote));
    return Variant(quote + s + quote);
}

Variant fDequotedStr(H& h)
{
    QString s = StdLibS(h, 0);
    // The length test keeps a lone quote, which both starts and ends with a quote, from being
    // taken for a quoted text. Text without the surrounding pair is returned as it is, doubled
    // quotes included.
    if (s.size() >= 2 && s.startsWith(u'\'') && s.endsWith(u'\'')) {
        s = s.mid(1, s.size() - 2);
        s.replace(QLatin1String("''"), QLatin1String("'"));
    }
    return Variant(s);
}

// QString::compare promises just the sign of its result, not its size, so the value is reduced to
// -1, 0 or 1 for scripts that test for an exact number.
int stdLibSign(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }
Variant fCompareText(H& h) { return Variant(stdLibSign(QString::compare(StdLibS(h, 0), StdLibS(h, 1), Qt::CaseInsensitive))); }
// Compares by character code, not by the rules of a language: 'Z' sorts before 'a'. The Ansi names
// in kEntries point to these same functions.
Variant fCompareStr(H& h) { return Variant(stdLibSign(QString::compare(StdLibS(h, 0), StdLibS(h, 1), Qt::CaseSensitive))); }
Variant fSameText(H& h) { return Variant(QString::compare(StdLibS(h, 0), StdLibS(h, 1), Qt::CaseInsensitive) == 0); }
Variant fSameStr(H& h) { return Variant(StdLibS(h, 0) == StdLibS(h, 1)); }

// Uses the first character of the argument. An empty character or a count below 1 gives empty
// text.
Variant fStringOfChar(H& h)
{
    const QString c = StdLibS(h, 0);
    const int64_t n = StdLibI(h, 1);
    if (c.isEmpty() || n <= 0) return Variant(QString());
    // The limit of 100 million characters is tested before the allocation and before the cast to
    // int, so an excessive count ends as a script error.
    if (n > 100000000) throw EScriptError(QStringLiteral("Out of memory"));
    return Variant(QString(int(n), c[0]));
}

Variant fDupeString(H& h)
{
    const int64_t n = StdLibI(h, 1);
    if (n <= 0) return Variant(QString());
    const QString s = StdLibS(h, 0);
    // Here the limit applies to the finished length, so a long text reaches it with a small count:
    // 1000 characters may be repeated at most 100000 times.
    if (n * s.size() > 100000000) throw EScriptError(QStringLiteral("Out of memory"));
    return Variant(s.repeated(int(n)));
}

// Qt's left and right return the whole text for a negative count, so the count is raised to 0
// first to give empty text instead.
Variant fLeftStr(H& h) { return Variant(StdLibS(h, 0).left(int(std::max<int64_t>(0, StdLibI(h, 1))))); }
Variant fRightStr(H& h) { return Variant(StdLibS(h, 0).right(int(std::max<int64_t>(0, StdLibI(h, 1))))); }
// Shares the one-based index and the optional count of fCopy.
Variant fMidStr(H& h) { return fCopy(h); }

Variant fReverseString(H& h)
{
    QString s = StdLibS(h, 0);
    std::reverse(s.begin(), s.end());
    return Variant(s);
}

// Returns one character even for longer text: 'abc' gives 'A'. Letters outside a to z are passed
// through.
Variant fUpCase(H& h)
{
    const QString s = StdLibS(h, 0);
    if (s.isEmpty()) return Variant(s);
    QChar c = s[0];
    if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 32);
    return Variant(QString(c));
}

// The argument order differs within this group. The Contains functions take the text first, while
// the Starts and Ends functions below take the searched part first, so those call the Qt method on
// parameter 1.
Variant fContainsText(H& h) { return Variant(StdLibS(h, 0).contains(StdLibS(h, 1), Qt::CaseInsensitive)); }
Variant fContainsStr(H& h) { return Variant(StdLibS(h, 0).contains(StdLibS(h, 1), Qt::CaseSensitive)); }
Variant fStartsText(H& h) { return Variant(StdLibS(h, 1).startsWith(StdLibS(h, 0), Qt::CaseInsensitive)); }
Variant fEndsText(H& h) { return Variant(StdLibS(h, 1).endsWith(StdLibS(h, 0), Qt::CaseInsensitive)); }
Variant fStartsStr(H& h) { return Variant(StdLibS(h, 1).startsWith(StdLibS(h, 0), Qt::CaseSensitive)); }
Variant fEndsStr(H& h) { return Variant(StdLibS(h, 1).endsWith(StdLibS(h, 0), Qt::CaseSensitive)); }

// Treats the first argument as a set of characters and scans backwards. For '.:' and 'a.b:c' it
// stops at the colon and returns 4; 0 means that none of them occurs.
Variant fLastDelimiter(H& h)
{
    const QString delims = StdLibS(h, 0), s = StdLibS(h, 1);
    for (int i = int(s.size()) - 1; i >= 0; --i)
        if (delims.contains(s[i])) return Variant(i + 1);
    return Variant(0);
}

// The short forms are -1 and 0, both of which strToBool reads back, as it does the words.
Variant fBoolToStr(H& h)
{
    const bool b = h.GetVParam(0).ToBool();
    if (h.GetVParam(1).ToBool()) return Variant(b ? QStringLiteral("True") : QStringLiteral("False"));
    return Variant(b ? QStringLiteral("-1") : QStringLiteral("0"));
}

// Tries the words and the fixed forms 1, -1 and 0 first, then any number parseFloat accepts: "2"
// is true and "0.0" is false. On failure out is left unset, so the result must be checked.
bool strToBool(const QString& text, bool& out)
{
    const QString s = text.trimmed();
    if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1") || s == QLatin1String("-1")) {
        out = true;
        return true;
    }
    if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || s == QLatin1String("0")) {
        out = false;
        return true;
    }
    double d;
    if (parseFloat(s, d)) {
        out = d != 0;
        return true;
    }
    return false;
}

Variant fStrToBool(H& h)
{
    bool b;
    // The argument is fetched again for the message, so the error quotes the script's text as
    // passed, with its blanks.
    if (!strToBool(StdLibS(h, 0), b)) convErr(QStringLiteral("'%1' is not a valid boolean value").arg(StdLibS(h, 0)));
    return Variant(b);
}

Variant fStrToBoolDef(H& h)
{
    bool b;
    if (!strToBool(StdLibS(h, 0), b)) return Variant(h.GetVParam(1).ToBool());
    return Variant(b);
}

// Numbers.
Variant fAbs(H& h)
{
    const Variant& v = h.GetVParam(0);
    // The kind is kept where it matters: integers stay integers and Currency stays Currency,
    // without passing through a double.
    switch (v.Type()) {
    case VarType::Integer:
    // The absolute value is taken in 64 bits, so -2147483648 becomes 2147483648 and is returned as
    // an Int64.
    case VarType::Int64: return intResult(std::llabs(v.ToInt64()));
    case VarType::Currency: {
        const Currency c = v.ToCurrency();
        return Variant(c.value < 0 ? -c : c);
    }
    default: return Variant(std::fabs(v.ToDouble()));
    }
}

Variant fSqr(H& h)
{
    const Variant& v = h.GetVParam(0);
    // Ordinals are multiplied as 64-bit integers, which keeps the product exact and whole: 50000
    // gives 2500000000 as an Int64. Everything else goes through double.
    if (v.IsOrdinal()) return intResult(v.ToInt64() * v.ToInt64());
    return Variant(v.ToDouble() * v.ToDouble());
}

Variant fSqrt(H& h)
{
    const double x = D(h, 0);
    // std::sqrt would return NaN and let the script go on; raising stops it at the bad argument.
    // fLn does the same for zero and negative numbers.
    if (x < 0) throw Exception(QStringLiteral("Invalid floating point operation"));
    return Variant(std::sqrt(x));
}

Variant fSin(H& h) { return Variant(std::sin(D(h, 0))); }
Variant fCos(H& h) { return Variant(std::cos(D(h, 0))); }
Variant fTan(H& h) { return Variant(std::tan(D(h, 0))); }
Variant fArcTan(H& h) { return Variant(std::atan(D(h, 0))); }
Variant fExp(H& h) { return Variant(std::exp(D(h, 0))); }

Variant fLn(H& h)
{
    const double x = D(h, 0);
    if (x <= 0) throw Exception(QStringLiteral("Invalid floating point operation"));
    return Variant(std::log(x));
}

Variant fLog10(H& h) { return Variant(std::log10(D(h, 0))); }
Variant fPi(H&) { return Variant(M_PI); }

Variant fRound(H& h)
{
    const Variant& v = h.GetVParam(0);
    // An ordinal is returned as it came, with its own kind, so large Int64 values do not lose
    // digits in a double.
    if (v.IsOrdinal()) return v;
    const double r = roundHalfEven(v.ToDouble());
    // The cast to int64_t is undefined for NaN, infinity and values beyond its range. 9.2e18 lies
    // just under the Int64 maximum of about 9.22e18, so what passes this test fits.
    if (!std::isfinite(r) || std::fabs(r) > 9.2e18) throw Exception(QStringLiteral("Invalid floating point operation"));
    return intResult(int64_t(r));
}

// Cuts towards zero: 2.7 gives 2 and -2.7 gives -2. The range test before the cast is the one used
// by fRound.
Variant fTrunc(H& h)
{
    const double r = std::trunc(D(h, 0));
    if (!std::isfinite(r) || std::fabs(r) > 9.2e18) throw Exception(QStringLiteral("Invalid floating point operation"));
    return intResult(int64_t(r));
}

// Cuts towards zero like fTrunc but keeps the result a double, so it needs no range test.
Variant fInt(H& h) { return Variant(std::trunc(D(h, 0))); }

// The fraction keeps the sign of the number, -1.25 giving -0.25, so the results of fInt and fFrac
// add up to the argument.
Variant fFrac(H& h)
{
    const double x = D(h, 0);
    return Variant(x - std::trunc(x));
}

// Ceil and Floor differ from Trunc on the sign: -1.5 gives -1 with Ceil and -2 with Floor.
Variant fCeil(H& h) { return intResult(int64_t(std::ceil(D(h, 0)))); }
Variant fFloor(H& h) { return intResult(int64_t(std::floor(D(h, 0)))); }
Variant fPower(H& h) { return Variant(std::pow(D(h, 0), D(h, 1))); }

// Testing the lowest bit works for negative numbers too, where the remainder of -3 by 2 would be
// -1 and not 1.
Variant fOdd(H& h) { return Variant((StdLibI(h, 0) & 1) != 0); }

// Two ordinals are compared as integers and give an integer. If either one is not ordinal, both
// become doubles, so Max(2, 1.5) returns 2 as a floating-point value.
Variant fMax(H& h)
{
    const Variant &a = h.GetVParam(0), &b = h.GetVParam(1);
    if (a.IsOrdinal() && b.IsOrdinal()) return intResult(std::max(a.ToInt64(), b.ToInt64()));
    return Variant(std::max(a.ToDouble(), b.ToDouble()));
}

Variant fMin(H& h)
{
    const Variant &a = h.GetVParam(0), &b = h.GetVParam(1);
    if (a.IsOrdinal() && b.IsOrdinal()) return intResult(std::min(a.ToInt64(), b.ToInt64()));
    return Variant(std::min(a.ToDouble(), b.ToDouble()));
}

Variant fRandom(H& h)
{
    const int64_t range = h.GetVParam(0).IsEmpty() ? 0 : StdLibI(h, 0);
    // Without a range, or with one of zero or less, the result is a fraction from 0 up to but not
    // including 1. A range of 6 gives the whole numbers 0 to 5.
    if (range <= 0) return Variant(QRandomGenerator::global()->generateDouble());
    return intResult(int64_t(QRandomGenerator::global()->bounded(quint64(range))));
}

// Qt's global generator is already seeded, so there is nothing to do; the entry lets scripts that
// call Randomize resolve the name.
Variant fRandomize(H&) { return Variant(); }

// RoundTo: the value divided by 10^Digits, rounded half to even (Round),
// times 10^Digits. SimpleRoundTo: halves away from zero. Neither adds a
// tolerance: a value stored just below a half rounds down.
static double powerOfTen(int d)
{
    // Multiplies up to the power and inverts it for a negative exponent: 2 gives 100 and -2 gives
    // 1 / 100. Positive powers are exact in a double up to 10^22, while their inverses are not,
    // which matters to the callers that scale with it.
    double r = 1;
    for (int k = 0; k < std::abs(d); ++k) r *= 10;
    return d < 0 ? 1 / r : r;
}

// Passes on to the global ScriptRoundTo, so scripts and C++ callers get the same rounding and the
// same limits on Digits.
Variant fRoundTo(H& h) { return Variant(ScriptRoundTo(D(h, 0), int(StdLibI(h, 1)))); }

Variant fSimpleRoundTo(H& h)
{
    const double v = D(h, 0);
    // The exponent is negated so that the usual negative Digits scales by a whole power: -2 gives
    // a factor of 100.
    const double f = powerOfTen(-int(StdLibI(h, 1)));
    const double x = v * f;
    // Moves half a unit away from zero and then cuts: 1.125 with -2 becomes 112.5, then 113, then
    // 1.13, and -1.125 gives -1.13. The sign decides the direction of the shift because trunc cuts
    // towards zero.
    return Variant((v < 0 ? std::trunc(x - 0.5) : std::trunc(x + 0.5)) / f);
}

Variant fSign(H& h)
{
    const double x = D(h, 0);
    return Variant(x > 0 ? 1 : x < 0 ? -1 : 0);
}

// Text ends at its length, arrays at their upper bound. Empty is treated as empty text, so
// together with fLow it gives the range 1..0 and a loop over it does not run. Other values report
// the Integer maximum, whatever their own kind.
Variant fHigh(H& h)
{
    const Variant& v = h.GetVParam(0);
    if (v.IsArray()) return Variant(v.HighBound());
    if (v.IsText() || v.IsEmpty()) return Variant(int(v.ToString().size()));
    return Variant(std::numeric_limits<int32_t>::max());
}

Variant fLow(H& h)
{
    const Variant& v = h.GetVParam(0);
    if (v.IsArray()) return Variant(v.LowBound());
    if (v.IsText() || v.IsEmpty()) return Variant(1);
    return Variant(std::numeric_limits<int32_t>::min());
}

Variant fSetLength(H& h)
{
    const Variant& v = h.GetVParam(0);
    const int64_t n = StdLibI(h, 1);
    // Checked before anything is allocated; it also ensures that the int casts below keep the
    // value.
    if (n < 0 || n > 100000000) throw ERangeError(QStringLiteral("Range check error"));
    if (v.IsText()) {
        QString s = v.ToString();
        // Text that grows is filled with spaces, and text that shrinks loses its tail.
        s.resize(int(n), u' ');
        h.SetVParam(0, Variant(s));
        return Variant();
    }
    // The array is built anew with bounds 0..n-1, whatever lower bound the old one had. A value
    // that is neither text nor array, such as Empty, becomes an array of n fresh elements. A
    // length of 0 gives the empty range 0..-1.
    Variant a = Variant::CreateArray(0, int(n) - 1);
    if (v.IsArray()) {
        const auto& old = v.ArrayData()->items;
        for (size_t i = 0; i < old.size() && i < size_t(n); ++i) a.At(int(i)) = old[i];
        // New elements take the kind of the existing ones.
        if (!old.empty())
            for (size_t i = old.size(); i < size_t(n); ++i) {
                // The first old element decides for all new ones. Kinds other than these three
                // leave the new elements as CreateArray made them.
                const VarType t = old[0].Type();
                if (t == VarType::Integer) a.At(int(i)) = Variant(0);
                else if (t == VarType::String) a.At(int(i)) = Variant(QString());
                else if (t == VarType::Double) a.At(int(i)) = Variant(0.0);
            }
    }
    // Written back last: v and old refer to the current value of parameter 0, so replacing it
    // earlier would pull the items away during the copy.
    h.SetVParam(0, a);
    return Variant();
}

// Dates.
Variant fNow(H&) { return Variant::FromDateTime(Now()); }
Variant fDate(H&) { return Variant::FromDateTime(Date()); }
Variant fTime(H&) { return Variant::FromDateTime(Time()); }
Variant fEncodeDate(H& h) { return Variant::FromDateTime(EncodeDate(int(StdLibI(h, 0)), int(StdLibI(h, 1)), int(StdLibI(h, 2)))); }
Variant fEncodeTime(H& h) { return Variant::FromDateTime(EncodeTime(int(StdLibI(h, 0)), int(StdLibI(h, 1)), int(StdLibI(h, 2)), int(StdLibI(h, 3)))); }

Variant fDecodeDate(H& h)
{
    int y, m, d;
    DecodeDate(h.GetVParam(0).ToDateTime(), y, m, d);
    // The parts go into the var parameters 1 to 3, in the order of the declaration, after the date
    // in parameter 0 has been read.
    h.SetVParam(1, Variant(y));
    h.SetVParam(2, Variant(m));
    h.SetVParam(3, Variant(d));
    return Variant();
}

Variant fDecodeTime(H& h)
{
    int hh, mm, ss, ms;
    DecodeTime(h.GetVParam(0).ToDateTime(), hh, mm, ss, ms);
    h.SetVParam(1, Variant(hh));
    h.SetVParam(2, Variant(mm));
    h.SetVParam(3, Variant(ss));
    h.SetVParam(4, Variant(ms));
    return Variant();
}

Variant fDateToStr(H& h) { return Variant(DateToStr(h.GetVParam(0).ToDateTime())); }
Variant fTimeToStr(H& h) { return Variant(TimeToStr(h.GetVParam(0).ToDateTime())); }
Variant fDateTimeToStr(H& h) { return Variant(DateTimeToStr(h.GetVParam(0).ToDateTime())); }

Variant fStrToDate(H& h)
{
    TDateTime d;
    if (!TryStrToDate(StdLibS(h, 0), d)) convErr(QStringLiteral("'%1' is not a valid date").arg(StdLibS(h, 0)));
    return Variant::FromDateTime(d);
}

Variant fStrToDateTime(H& h)
{
    TDateTime d;
    if (!TryStrToDateTime(StdLibS(h, 0), d)) convErr(QStringLiteral("'%1' is not a valid date and time").arg(StdLibS(h, 0)));
    return Variant::FromDateTime(d);
}

Variant fStrToTime(H& h)
{
    TDateTime d;
    if (!TryStrToTime(StdLibS(h, 0), d)) convErr(QStringLiteral("'%1' is not a valid time").arg(StdLibS(h, 0)));
    return Variant::FromDateTime(d);
}

// Serves both StrToDateDef and StrToDateTimeDef. It parses with TryStrToDateTime, so a time in the
// text is accepted and kept under either name.
Variant fStrToDateDef(H& h)
{
    TDateTime d;
    if (!TryStrToDateTime(StdLibS(h, 0), d)) return Variant::FromDateTime(h.GetVParam(1).ToDateTime());
    return Variant::FromDateTime(d);
}

// Dates are counted in days, so an Empty second argument adds one day and a fraction adds part of
// one: 0.5 moves the moment by twelve hours.
Variant fIncDay(H& h) { return Variant::FromDateTime(h.GetVParam(0).ToDateTime() + (h.GetVParam(1).IsEmpty() ? 1 : D(h, 1))); }

Variant fIncMonth(H& h)
{
    const TDateTime dt = h.GetVParam(0).ToDateTime();
    const int n = h.GetVParam(1).IsEmpty() ? 1 : int(StdLibI(h, 1));
    // QDate::addMonths falls back to the last day of a shorter month: 31 January plus one month is
    // 28 or 29 February.
    const QDate d = DateTimeToQDate(dt).addMonths(n);
    // QDate carries no time, so the part of dt above its floor is added back: a moment at .75 of
    // its day stays at 18:00.
    return Variant::FromDateTime(QDateToDateTime(d) + (dt - std::floor(dt)));
}

Variant fIncYear(H& h)
{
    const TDateTime dt = h.GetVParam(0).ToDateTime();
    const int n = h.GetVParam(1).IsEmpty() ? 1 : int(StdLibI(h, 1));
    // The 29th of February moved to a year without that day becomes the 28th.
    const QDate d = DateTimeToQDate(dt).addYears(n);
    return Variant::FromDateTime(QDateToDateTime(d) + (dt - std::floor(dt)));
}

Variant fDayOfWeek(H& h)
{
    // 1 = Sunday ... 7 = Saturday
    const int64_t days = int64_t(std::floor(h.GetVParam(0).ToDateTime()));
    // Day 1 gives 1 (Sunday) and day 0 gives 7 (Saturday). In C++ the remainder of a negative
    // number is negative, -1 % 7 being -1, so 7 is added and the remainder taken again to stay
    // within 0..6.
    return Variant(int(((days - 1) % 7 + 7) % 7) + 1);
}

// Whole days between two moments counted in whole milliseconds.
Variant fDaysBetween(H& h) { return Variant(int(MillisecondsBetween(h.GetVParam(0).ToDateTime(), h.GetVParam(1).ToDateTime()) / 86400000)); }

// Shared by the functions from YearOf to SecondOf; part is the index into the array below, so the
// order there and the numbers passed by those functions must change together. 0 is the year and 5
// the second.
Variant datePart(H& h, int part)
{
    int y, m, d, hh, mm, ss, ms;
    DecodeDateTime(h.GetVParam(0).ToDateTime(), y, m, d, hh, mm, ss, ms);
    const int v[] = {y, m, d, hh, mm, ss, ms};
    return Variant(v[part]);
}
Variant fYearOf(H& h) { return datePart(h, 0); }
Variant fMonthOf(H& h) { return datePart(h, 1); }
Variant fDayOf(H& h) { return datePart(h, 2); }
Variant fHourOf(H& h) { return datePart(h, 3); }
Variant fMinuteOf(H& h) { return datePart(h, 4); }
Variant fSecondOf(H& h) { return datePart(h, 5); }
Variant fDateOf(H& h) { return Variant::FromDateTime(DateOf(h.GetVParam(0).ToDateTime())); }
// The fraction of the number with its sign: TimeOf(-1.5) is -0.5.
Variant fTimeOf(H& h)
{
    const double v = h.GetVParam(0).ToDateTime();
    return Variant::FromDateTime(v - std::trunc(v));
}

Variant fIsLeapYear(H& h) { return Variant(IsLeapYear(StdLibI(h, 0))); }

// Takes a date, not a year and month pair; the day within the month has no influence.
Variant fDaysInMonth(H& h) { return Variant(DateTimeToQDate(h.GetVParam(0).ToDateTime()).daysInMonth()); }

// Variants.
Variant fVarToStr(H& h) { return Variant(h.GetVParam(0).ToString()); }

// The default stands for Null only; Empty reads as the empty text.
Variant fVarToStrDef(H& h)
{
    // Null has to be tested before the conversion, since ToString turns both Null and Empty into
    // plain text and the difference would be lost.
    const Variant& v = h.GetVParam(0);
    if (v.IsNull()) return Variant(StdLibS(h, 1));
    return Variant(v.ToString());
}

Variant fVarIsNull(H& h) { return Variant(h.GetVParam(0).IsNull()); }
Variant fVarIsEmpty(H& h) { return Variant(h.GetVParam(0).IsEmpty()); }
// Empty, or a reference to no object (nil or freed).
Variant fVarIsClear(H& h)
{
    const Variant& v = h.GetVParam(0);
    return Variant(v.IsEmpty() || (v.IsObject() && !v.ToObject()));
}
Variant fVarIsArray(H& h) { return Variant(h.GetVParam(0).IsArray()); }
Variant fNull(H&) { return Variant::Null(); }
Variant fUnassigned(H&) { return Variant(); }

// Maps the engine's own kinds to numeric type codes. fVarAsType reads the same codes, and the var
// constants in kEntries use this numbering, so a changed number here must be changed there.
Variant fVarType(H& h)
{
    switch (h.GetVParam(0).Type()) {
    case VarType::Empty: return Variant(0);
    case VarType::Null: return Variant(1);
    case VarType::Integer: return Variant(3);
    case VarType::Double: return Variant(5);
    case VarType::Currency: return Variant(6);
    case VarType::DateTime: return Variant(7);
    // Text reports 0x102 and byte strings 0x100; fVarAsType takes either, and also 8, as a request
    // for text.
    case VarType::String: return Variant(0x102);
    case VarType::AnsiString: return Variant(0x100);
    case VarType::Boolean: return Variant(11);
    case VarType::Int64: return Variant(20);
    // The array flag 0x2000 combined with 12, the code for a variant element.
    case VarType::Array: return Variant(0x200C);
    case VarType::Object: return Variant(9);
    default: return Variant(12);
    }
}

// Bounds is a flat list of lower and upper limits: two numbers make a one-dimensional array and
// four a two-dimensional one, any other count is an error. The VarType argument is declared but
// not read.
Variant fVarArrayCreate(H& h)
{
    const Variant& b = h.GetVParam(0);
    if (!b.IsArray()) throw EVariantError(QStringLiteral("Invalid variant array bounds"));
    const auto& it = b.ArrayData()->items;
    if (it.size() == 2) {
        const int lo = it[0].ToInt(), hi = it[1].ToInt();
        // An upper bound one below the lower is allowed and makes an empty array, so [0, -1]
        // passes and [0, -2] does not. The span is computed in 64 bits because far-apart int
        // bounds would overflow the subtraction.
        if (hi < lo - 1 || int64_t(hi) - lo > 10000000) throw EVariantError(QStringLiteral("Invalid variant array bounds"));
        return Variant::CreateArray(lo, hi);
    }
    if (it.size() == 4) return Variant::CreateArray2D(it[0].ToInt(), it[1].ToInt(), it[2].ToInt(), it[3].ToInt());
    throw EVariantError(QStringLiteral("Invalid variant array bounds"));
}

Variant fVarArrayOf(H& h)
{
    const Variant& v = h.GetVParam(0);
    // The items of an array go into a new array. A single value that is not an array becomes an
    // array of one element.
    if (v.IsArray()) return Variant::ArrayOf(v.ArrayData()->items);
    return Variant::ArrayOf({v});
}

Variant fVarArrayHighBound(H& h)
{
    const Variant& v = h.GetVParam(0);
    if (!v.IsArray()) throw EVariantError(QStringLiteral("Variant is not an array"));
    // Dimensions are numbered from 1, and an Empty argument stands for the first.
    return Variant(v.HighBound(int(h.GetVParam(1).IsEmpty() ? 1 : StdLibI(h, 1))));
}

Variant fVarArrayLowBound(H& h)
{
    const Variant& v = h.GetVParam(0);
    if (!v.IsArray()) throw EVariantError(QStringLiteral("Variant is not an array"));
    return Variant(v.LowBound(int(h.GetVParam(1).IsEmpty() ? 1 : StdLibI(h, 1))));
}

Variant fVarArrayDimCount(H& h) { return Variant(h.GetVParam(0).DimCount()); }

Variant fVarAsType(H& h)
{
    const Variant& v = h.GetVParam(0);
    // Several codes share a target: 2 and 3 give an Integer, 4 and 5 a double. A code that is not
    // listed returns the value unchanged instead of raising an error.
    switch (StdLibI(h, 1)) {
    case 2:
    case 3: return Variant(v.ToInt());
    case 4:
    case 5: return Variant(v.ToDouble());
    case 6: return Variant(v.ToCurrency());
    case 7: return Variant::FromDateTime(v.ToDateTime());
    case 11: return Variant(v.ToBool());
    case 20: return Variant(v.ToInt64());
    case 0x100:
    case 0x102:
    case 8: return Variant(v.ToString());
    default: return v;
    }
}

// Objects, exceptions, control.
Variant fAssigned(H& h)
{
    const Variant& v = h.GetVParam(0);
    // Objects are judged by the pointer they yield, so a reference without an object behind it
    // counts as unassigned. The other kinds follow: Null, Empty, empty text and zero are
    // unassigned, while what remains, such as a float or an array, counts as assigned.
    if (v.IsObject()) return Variant(v.ToObject() != nullptr);
    if (v.IsEmptyOrNull()) return Variant(false);
    if (v.IsText()) return Variant(!v.ToString().isEmpty());
    if (v.IsOrdinal()) return Variant(v.ToInt64() != 0);
    return Variant(true);
}

Variant fFreeAndNil(H& h)
{
    TObject* o = h.GetVParam(0).ToObject();
    // The object is released through the script and not deleted here. The variable is then set to
    // nil even if it held no object, so the script cannot reach the released one through it.
    if (o) h.Script()->ReleaseObject(o);
    h.SetVParam(0, Variant::FromObject(nullptr));
    return Variant();
}

// Reads the text of the last exception recorded in the running script's state; fExceptionClassName
// reads the class name kept beside it.
Variant fExceptionMessage(H& h) { return Variant(h.Script()->Impl()->lastExceptionMsg); }
Variant fExceptionClassName(H& h) { return Variant(h.Script()->Impl()->lastExceptionClass); }
Variant fAbort(H&) { throw EAbort(QStringLiteral("Operation aborted")); }
// Raises under the class name "Exception" with the script's message, as a type distinct from the
// engine's own errors and from the EAbort thrown by fAbort.
Variant fRaiseException(H& h) { throw EScriptRaised(QStringLiteral("Exception"), StdLibS(h, 0)); }

Variant fSleep(H& h)
{
    int64_t ms = StdLibI(h, 0);
    TfsScriptImpl* s = h.Script()->Impl();
    while (ms > 0) {
        s->checkNow();  // a stop ends the pause (the run ends at its next statement)
        // Sleeps in slices of at most 50 ms so that the stop check above runs between them: 120 ms
        // is split into 50, 50 and 20. Zero or a negative time returns at once.
        const int64_t step = std::min<int64_t>(ms, 50);
        QThread::msleep(quint64(step));
        ms -= step;
    }
    return Variant();
}

Variant fGetTickCount(H&)
{
    // The clock starts at the first call and is shared by all scripts of the process, so the
    // numbers are useful as differences and not as time since the system started.
    static QElapsedTimer t = [] {
        QElapsedTimer x;
        x.start();
        return x;
    }();
    // Cut to 32 bits, the count wraps to 0 after about 49.7 days. It is returned as an Int64
    // because an Integer could not hold the upper half of the range.
    return Variant(int64_t(uint32_t(t.elapsed())));  // a Cardinal: 0..4294967295
}

// Keeps a mask in the kind it had: an Integer stays 32 bits wide, so the value is cut to its low
// 32 bits, and an Int64 keeps all of them.
static Variant sameWidth(const Variant& like, int64_t v) { return like.Type() == VarType::Integer ? Variant(int32_t(v)) : Variant(v); }

// A set comes in two forms: a bit mask in an integer, or an array listing its members. The mask is
// changed by bit operations, the array by adding an item, and both are written back to the var
// parameter.
Variant fInclude(H& h)
{
    Variant s = h.GetVParam(0);
    if (s.Type() == VarType::Integer || s.Type() == VarType::Int64) {
        // A bit mask read back from the program stays a mask.
        const int64_t k = h.GetVParam(1).ToInt64();
        // Adding 1 to the mask 5 (binary 101) gives 7. The shift is made on an unsigned 64-bit one
        // so that bit 63 is well defined, and a number outside 0..63 leaves the mask unchanged.
        if (k >= 0 && k < 64) h.SetVParam(0, sameWidth(s, s.ToInt64() | int64_t(uint64_t(1) << k)));
        return Variant();
    }
    // Works on a copy of the members. A value that is neither integer nor array, such as Empty,
    // starts as a set without members.
    std::vector<Variant> items = s.IsArray() ? s.ArrayData()->items : std::vector<Variant>();
    const Variant& e = h.GetVParam(1);
    // A member already present ends the call before anything is written, which keeps the list free
    // of duplicates.
    for (const Variant& x : items)
        if (x.SameValue(e)) return Variant();
    items.push_back(e);
    h.SetVParam(0, Variant::ArrayOf(items));
    return Variant();
}

Variant fExclude(H& h)
{
    Variant s = h.GetVParam(0);
    if (s.Type() == VarType::Integer || s.Type() == VarType::Int64) {
        const int64_t k = h.GetVParam(1).ToInt64();
        // Clears the bit by masking with its complement: removing 2 from 5 gives 5 & ~4 = 1.
        // Clearing a bit that is not set changes nothing.
        if (k >= 0 && k < 64) h.SetVParam(0, sameWidth(s, s.ToInt64() & ~int64_t(uint64_t(1) << k)));
        return Variant();
    }
    // The list is rebuilt from the members that differ from E. The result is written in any case,
    // so a value that was not an array becomes an empty one.
    std::vector<Variant> items;
    if (s.IsArray())
        for (const Variant& x : s.ArrayData()->items)
            if (!x.SameValue(h.GetVParam(1))) items.push_back(x);
    h.SetVParam(0, Variant::ArrayOf(items));
    return Variant();
}

// Returns a reference to one handler for the whole process, so SetShowMessageHandler can assign
// through it and fShowMessage sees the change at its next call. It starts empty.
std::function<void(const QString&)>& showMessageHandler()
{
    static std::function<void(const QString&)> handler;
    return handler;
}

Variant fShowMessage(H& h)
{
    const QString msg = StdLibS(h, 0);
    // The message goes to the first receiver present: the process-wide handler, then the script's
    // own OnWrite, then stderr. The handler gets the bare text, while the other two get a line
    // break added.
    if (showMessageHandler()) {
        showMessageHandler()(msg);
        return Variant();
    }
    TfsScript* s = h.Script();
    if (s->OnWrite) s->OnWrite(msg + u'\n');
    else {
        // Written by byte count and not as a C string, so a zero character inside the message does
        // not cut it short.
        const QByteArray b = (msg + u'\n').toUtf8();
        fwrite(b.constData(), 1, size_t(b.size()), stderr);
    }
    return Variant();
}

// Script constants are functions without parameters, and these small ones serve several names:
// zero stands for rfReplaceAll, ffGeneral and varEmpty alike. Giving one name another value calls
// for a new function, not a change here.
Variant fConstZero(H&) { return Variant(0); }
Variant fConstOne(H&) { return Variant(1); }
Variant fConstTwo(H&) { return Variant(2); }
Variant fConstThree(H&) { return Variant(3); }
Variant fConstFour(H&) { return Variant(4); }
Variant fMaxInt(H&) { return Variant(std::numeric_limits<int32_t>::max()); }
Variant fCRLF(H&) { return Variant(QStringLiteral("\r\n")); }

// A variable that is not set gives empty text, so a script cannot tell it from one that is set but
// empty.
Variant fGetEnvironmentVariable(H& h) { return Variant(qEnvironmentVariable(StdLibS(h, 0).toLocal8Bit().constData())); }

// Couples a declaration in the script's own syntax with the C++ function that carries it out. The
// function sees its arguments by position alone, so a reordered declaration needs the matching
// change in the code.
struct Entry {
    const char* decl;
    BuiltinFn fn;
};

// The table InitBuiltins reads. Names sharing a function are aliases. A parameter written back
// with SetVParam must be declared var, and one whose handler tests for Empty is declared Variant.
// Names should be unique regardless of case, since a later entry replaces an earlier one in the
// lookup map. Colours hold red in the lowest byte: clRed is 255 and clBlue 16711680.
const Entry kEntries[] = {
    {"function Length(S: Variant): Integer", fLength},
    {"function Copy(S: Variant; Index: Integer; Count: Variant): Variant", fCopy},
    {"function Pos(SubStr, S: string): Integer", fPos},
    {"function AnsiPos(SubStr, S: string): Integer", fPos},
    {"function PosEx(SubStr, S: string; Offset: Variant): Integer", fPosEx},
    {"procedure Delete(var S: string; Index, Count: Integer)", fDelete},
    {"procedure Insert(SubStr: string; var S: string; Index: Integer)", fInsert},
    {"function UpperCase(S: string): string", fUpperAscii},
    {"function LowerCase(S: string): string", fLowerAscii},
    {"function AnsiUpperCase(S: string): string", fUpper},
    {"function AnsiLowerCase(S: string): string", fLower},
    {"function Trim(S: string): string", fTrim},
    {"function TrimLeft(S: string): string", fTrimLeft},
    {"function TrimRight(S: string): string", fTrimRight},
    {"function IntToStr(Value: Variant): string", fIntToStr},
    {"function StrToInt(S: string): Integer", fStrToInt},
    {"function StrToIntDef(S: string; Default: Integer): Integer", fStrToIntDef},
    {"function StrToInt64(S: string): Int64", fStrToInt64},
    {"function StrToInt64Def(S: string; Default: Int64): Int64", fStrToInt64Def},
    {"function FloatToStr(Value: Extended): string", fFloatToStr},
    {"function CurrToStr(Value: Variant): string", fFloatToStr},
    {"function StrToFloat(S: string): Extended", fStrToFloat},
    {"function StrToFloatDef(S: string; Default: Extended): Extended", fStrToFloatDef},
    {"function StrToCurr(S: string): Currency", fStrToCurr},
    {"function FloatToStrF(Value: Extended; Format: Integer; Precision, Digits: Integer): string", fFloatToStrF},
    {"function Format(Fmt: string; Args: array of const): string", fFormat},
    {"function FormatFloat(Fmt: string; Value: Extended): string", fFormatFloat},
    {"function FormatCurr(Fmt: string; Value: Currency): string", fFormatCurr},
    {"function FormatDateTime(Fmt: string; DateTime: Variant): string", fFormatDateTime},
    {"function IntToHex(Value: Variant; Digits: Integer): string", fIntToHex},
    {"function Chr(X: Integer): Char", fChr},
    {"function Ord(X: Variant): Integer", fOrd},
    {"function Succ(X: Variant): Variant", fSucc},
    {"function Pred(X: Variant): Variant", fPred},
    {"function StringReplace(S, OldPattern, NewPattern: string; Flags: Variant): string", fStringReplace},
    {"function QuotedStr(S: string): string", fQuotedStr},
    {"function AnsiQuotedStr(S: string; Quote: Char): string", fAnsiQuotedStr},
    {"function DequotedStr(S: string): string", fDequotedStr},
    {"function CompareText(S1, S2: string): Integer", fCompareText},
    {"function AnsiCompareText(S1, S2: string): Integer", fCompareText},
    {"function CompareStr(S1, S2: string): Integer", fCompareStr},
    {"function AnsiCompareStr(S1, S2: string): Integer", fCompareStr},
    {"function SameText(S1, S2: string): Boolean", fSameText},
    {"function AnsiSameText(S1, S2: string): Boolean", fSameText},
    {"function SameStr(S1, S2: string): Boolean", fSameStr},
    {"function StringOfChar(Ch: Char; Count: Integer): string", fStringOfChar},
    {"function DupeString(S: string; Count: Integer): string", fDupeString},
    {"function LeftStr(S: string; Count: Integer): string", fLeftStr},
    {"function RightStr(S: string; Count: Integer): string", fRightStr},
    {"function MidStr(S: string; Index: Integer; Count: Variant): string", fMidStr},
    {"function ReverseString(S: string): string", fReverseString},
    {"function UpCase(Ch: Char): Char", fUpCase},
    {"function ContainsText(S, SubText: string): Boolean", fContainsText},
    {"function AnsiContainsText(S, SubText: string): Boolean", fContainsText},
    {"function ContainsStr(S, SubText: string): Boolean", fContainsStr},
    {"function AnsiContainsStr(S, SubText: string): Boolean", fContainsStr},
    {"function StartsText(SubText, S: string): Boolean", fStartsText},
    {"function AnsiStartsText(SubText, S: string): Boolean", fStartsText},
    {"function EndsText(SubText, S: string): Boolean", fEndsText},
    {"function AnsiEndsText(SubText, S: string): Boolean", fEndsText},
    {"function StartsStr(SubText, S: string): Boolean", fStartsStr},
    {"function AnsiStartsStr(SubText, S: string): Boolean", fStartsStr},
    {"function EndsStr(SubText, S: string): Boolean", fEndsStr},
    {"function AnsiEndsStr(SubText, S: string): Boolean", fEndsStr},
    {"function LastDelimiter(Delimiters, S: string): Integer", fLastDelimiter},
    {"function BoolToStr(B: Boolean; UseBoolStrs: Boolean = False): string", fBoolToStr},
    {"function StrToBool(S: string): Boolean", fStrToBool},
    {"function StrToBoolDef(S: string; Default: Boolean): Boolean", fStrToBoolDef},
    {"function Abs(X: Variant): Variant", fAbs},
    {"function Sqr(X: Variant): Variant", fSqr},
    {"function Sqrt(X: Extended): Extended", fSqrt},
    {"function Sin(X: Extended): Extended", fSin},
    {"function Cos(X: Extended): Extended", fCos},
    {"function Tan(X: Extended): Extended", fTan},
    {"function ArcTan(X: Extended): Extended", fArcTan},
    {"function Exp(X: Extended): Extended", fExp},
    {"function Ln(X: Extended): Extended", fLn},
    {"function Log10(X: Extended): Extended", fLog10},
    {"function Pi: Extended", fPi},
    {"function Round(X: Variant): Int64", fRound},
    {"function Trunc(X: Extended): Int64", fTrunc},
    {"function Int(X: Extended): Extended", fInt},
    {"function Frac(X: Extended): Extended", fFrac},
    {"function Ceil(X: Extended): Integer", fCeil},
    {"function Floor(X: Extended): Integer", fFloor},
    {"function Power(Base, Exponent: Extended): Extended", fPower},
    {"function IntPower(Base: Extended; Exponent: Integer): Extended", fPower},
    {"function Odd(X: Int64): Boolean", fOdd},
    {"function Max(A, B: Variant): Variant", fMax},
    {"function Min(A, B: Variant): Variant", fMin},
    {"function Random(Range: Variant): Variant", fRandom},
    {"procedure Randomize", fRandomize},
    {"function RoundTo(Value: Extended; Digits: Integer): Extended", fRoundTo},
    {"function SimpleRoundTo(Value: Extended; Digits: Integer = -2): Extended", fSimpleRoundTo},
    {"function Sign(X: Extended): Integer", fSign},
    {"function High(X: Variant): Integer", fHigh},
    {"function Low(X: Variant): Integer", fLow},
    {"procedure SetLength(var A: Variant; Len: Integer)", fSetLength},
    {"function Now: TDateTime", fNow},
    {"function Date: TDateTime", fDate},
    {"function Time: TDateTime", fTime},
    {"function EncodeDate(Year, Month, Day: Integer): TDateTime", fEncodeDate},
    {"function EncodeTime(Hour, Min, Sec, MSec: Integer): TDateTime", fEncodeTime},
    {"procedure DecodeDate(Date: TDateTime; var Year, Month, Day: Word)", fDecodeDate},
    {"procedure DecodeTime(Time: TDateTime; var Hour, Min, Sec, MSec: Word)", fDecodeTime},
    {"function DateToStr(Date: TDateTime): string", fDateToStr},
    {"function TimeToStr(Time: TDateTime): string", fTimeToStr},
    {"function DateTimeToStr(DateTime: TDateTime): string", fDateTimeToStr},
    {"function StrToDate(S: string): TDateTime", fStrToDate},
    {"function StrToDateTime(S: string): TDateTime", fStrToDateTime},
    {"function StrToTime(S: string): TDateTime", fStrToTime},
    {"function StrToDateDef(S: string; Default: TDateTime): TDateTime", fStrToDateDef},
    {"function StrToDateTimeDef(S: string; Default: TDateTime): TDateTime", fStrToDateDef},
    {"function IncDay(Date: TDateTime; NumberOfDays: Variant): TDateTime", fIncDay},
    {"function IncMonth(Date: TDateTime; NumberOfMonths: Variant): TDateTime", fIncMonth},
    {"function IncYear(Date: TDateTime; NumberOfYears: Variant): TDateTime", fIncYear},
    {"function DayOfWeek(Date: TDateTime): Integer", fDayOfWeek},
    {"function DaysBetween(A, B: TDateTime): Integer", fDaysBetween},
    {"function YearOf(Date: TDateTime): Integer", fYearOf},
    {"function MonthOf(Date: TDateTime): Integer", fMonthOf},
    {"function DayOf(Date: TDateTime): Integer", fDayOf},
    {"function HourOf(Date: TDateTime): Integer", fHourOf},
    {"function MinuteOf(Date: TDateTime): Integer", fMinuteOf},
    {"function SecondOf(Date: TDateTime): Integer", fSecondOf},
    {"function DateOf(Date: TDateTime): TDateTime", fDateOf},
    {"function TimeOf(Date: TDateTime): TDateTime", fTimeOf},
    {"function IsLeapYear(Year: Integer): Boolean", fIsLeapYear},
    {"function DaysInMonth(Date: TDateTime): Integer", fDaysInMonth},
    {"function VarToStr(V: Variant): string", fVarToStr},
    {"function VarToStrDef(V: Variant; Default: string): string", fVarToStrDef},
    {"function VarIsNull(V: Variant): Boolean", fVarIsNull},
    {"function VarIsEmpty(V: Variant): Boolean", fVarIsEmpty},
    {"function VarIsClear(V: Variant): Boolean", fVarIsClear},
    {"function VarIsArray(V: Variant): Boolean", fVarIsArray},
    {"function VarType(V: Variant): Integer", fVarType},
    {"function VarAsType(V: Variant; VarType: Integer): Variant", fVarAsType},
    {"function VarArrayCreate(Bounds: array of Integer; VarType: Integer): Variant", fVarArrayCreate},
    {"function VarArrayOf(Values: array of Variant): Variant", fVarArrayOf},
    {"function VarArrayHighBound(A: Variant; Dim: Integer): Integer", fVarArrayHighBound},
    {"function VarArrayLowBound(A: Variant; Dim: Integer): Integer", fVarArrayLowBound},
    {"function VarArrayDimCount(A: Variant): Integer", fVarArrayDimCount},
    {"function Null: Variant", fNull},
    {"function Unassigned: Variant", fUnassigned},
    {"function Assigned(Obj: Variant): Boolean", fAssigned},
    {"procedure FreeAndNil(var Obj: Variant)", fFreeAndNil},
    {"function ExceptionMessage: string", fExceptionMessage},
    {"function ExceptMessage: string", fExceptionMessage},
    {"function ExceptionClassName: string", fExceptionClassName},
    {"procedure Abort", fAbort},
    {"procedure RaiseException(Msg: string)", fRaiseException},
    {"procedure Sleep(Milliseconds: Integer)", fSleep},
    {"function GetTickCount: Cardinal", fGetTickCount},
    {"procedure Include(var S: Variant; E: Variant)", fInclude},
    {"procedure Exclude(var S: Variant; E: Variant)", fExclude},
    {"procedure ShowMessage(Msg: string)", fShowMessage},
    {"function GetEnvironmentVariable(Name: string): string", fGetEnvironmentVariable},
    {"function MaxInt: Integer", fMaxInt},
    {"function rfReplaceAll: Integer", fConstZero},
    {"function rfIgnoreCase: Integer", fConstOne},
    {"function ffGeneral: Integer", fConstZero},
    {"function ffExponent: Integer", fConstOne},
    {"function ffFixed: Integer", fConstTwo},
    {"function ffNumber: Integer", fConstThree},
    {"function ffCurrency: Integer", fConstFour},
    {"function varEmpty: Integer", fConstZero},
    {"function varNull: Integer", fConstOne},
    {"function varVariant: Integer", [](H&) { return Variant(12); }},
    {"function varInteger: Integer", fConstThree},
    {"function varDouble: Integer", [](H&) { return Variant(5); }},
    {"function varString: Integer", [](H&) { return Variant(0x100); }},
    {"function varBoolean: Integer", [](H&) { return Variant(11); }},
    {"function CRLF: string", fCRLF},
    // File modes, seek origins, modal results and colours.
    {"function fmOpenRead: Integer", [](H&) { return Variant(0); }},
    {"function fmOpenWrite: Integer", [](H&) { return Variant(1); }},
    {"function fmOpenReadWrite: Integer", [](H&) { return Variant(2); }},
    {"function fmShareCompat: Integer", [](H&) { return Variant(0); }},
    {"function fmShareExclusive: Integer", [](H&) { return Variant(16); }},
    {"function fmShareDenyWrite: Integer", [](H&) { return Variant(32); }},
    {"function fmShareDenyRead: Integer", [](H&) { return Variant(48); }},
    {"function fmShareDenyNone: Integer", [](H&) { return Variant(64); }},
    {"function fmCreate: Integer", [](H&) { return Variant(65280); }},
    {"function soFromBeginning: Integer", [](H&) { return Variant(0); }},
    {"function soFromCurrent: Integer", [](H&) { return Variant(1); }},
    {"function soFromEnd: Integer", [](H&) { return Variant(2); }},
    {"function soBeginning: Integer", [](H&) { return Variant(0); }},
    {"function soCurrent: Integer", [](H&) { return Variant(1); }},
    {"function soEnd: Integer", [](H&) { return Variant(2); }},
    {"function mrNone: Integer", [](H&) { return Variant(0); }},
    {"function mrOk: Integer", [](H&) { return Variant(1); }},
    {"function mrCancel: Integer", [](H&) { return Variant(2); }},
    {"function mrAbort: Integer", [](H&) { return Variant(3); }},
    {"function mrRetry: Integer", [](H&) { return Variant(4); }},
    {"function mrIgnore: Integer", [](H&) { return Variant(5); }},
    {"function mrYes: Integer", [](H&) { return Variant(6); }},
    {"function mrNo: Integer", [](H&) { return Variant(7); }},
    {"function mrAll: Integer", [](H&) { return Variant(8); }},
    {"function mrNoToAll: Integer", [](H&) { return Variant(9); }},
    {"function mrYesToAll: Integer", [](H&) { return Variant(10); }},
    {"function clBlack: TColor", [](H&) { return Variant(0); }},
    {"function clMaroon: TColor", [](H&) { return Variant(128); }},
    {"function clGreen: TColor", [](H&) { return Variant(32768); }},
    {"function clOlive: TColor", [](H&) { return Variant(32896); }},
    {"function clNavy: TColor", [](H&) { return Variant(8388608); }},
    {"function clPurple: TColor", [](H&) { return Variant(8388736); }},
    {"function clTeal: TColor", [](H&) { return Variant(8421376); }},
    {"function clGray: TColor", [](H&) { return Variant(8421504); }},
    {"function clSilver: TColor", [](H&) { return Variant(12632256); }},
    {"function clRed: TColor", [](H&) { return Variant(255); }},
    {"function clLime: TColor", [](H&) { return Variant(65280); }},
    {"function clYellow: TColor", [](H&) { return Variant(65535); }},
    {"function clBlue: TColor", [](H&) { return Variant(16711680); }},
    {"function clFuchsia: TColor", [](H&) { return Variant(16711935); }},
    {"function clAqua: TColor", [](H&) { return Variant(16776960); }},
    {"function clWhite: TColor", [](H&) { return Variant(16777215); }},
    {"function clLtGray: TColor", [](H&) { return Variant(12632256); }},
    {"function clDkGray: TColor", [](H&) { return Variant(8421504); }},
    {"function clMoneyGreen: TColor", [](H&) { return Variant(12639424); }},
    {"function clSkyBlue: TColor", [](H&) { return Variant(15780518); }},
    {"function clCream: TColor", [](H&) { return Variant(15793151); }},
    {"function clMedGray: TColor", [](H&) { return Variant(10789024); }},
    {"function clNone: TColor", [](H&) { return Variant(536870911); }},
    {"function clDefault: TColor", [](H&) { return Variant(536870912); }},
    {"function clScrollBar: TColor", [](H&) { return Variant(-16777216); }},
    {"function clBackground: TColor", [](H&) { return Variant(-16777215); }},
    {"function clActiveCaption: TColor", [](H&) { return Variant(-16777214); }},
    {"function clInactiveCaption: TColor", [](H&) { return Variant(-16777213); }},
    {"function clMenu: TColor", [](H&) { return Variant(-16777212); }},
    {"function clWindow: TColor", [](H&) { return Variant(-16777211); }},
    {"function clWindowFrame: TColor", [](H&) { return Variant(-16777210); }},
    {"function clMenuText: TColor", [](H&) { return Variant(-16777209); }},
    {"function clWindowText: TColor", [](H&) { return Variant(-16777208); }},
    {"function clCaptionText: TColor", [](H&) { return Variant(-16777207); }},
    {"function clActiveBorder: TColor", [](H&) { return Variant(-16777206); }},
    {"function clInactiveBorder: TColor", [](H&) { return Variant(-16777205); }},
    {"function clAppWorkSpace: TColor", [](H&) { return Variant(-16777204); }},
    {"function clHighlight: TColor", [](H&) { return Variant(-16777203); }},
    {"function clHighlightText: TColor", [](H&) { return Variant(-16777202); }},
    {"function clBtnFace: TColor", [](H&) { return Variant(-16777201); }},
    {"function clBtnShadow: TColor", [](H&) { return Variant(-16777200); }},
    {"function clGrayText: TColor", [](H&) { return Variant(-16777199); }},
    {"function clBtnText: TColor", [](H&) { return Variant(-16777198); }},
    {"function clInactiveCaptionText: TColor", [](H&) { return Variant(-16777197); }},
    {"function clBtnHighlight: TColor", [](H&) { return Variant(-16777196); }},
    {"function cl3DDkShadow: TColor", [](H&) { return Variant(-16777195); }},
    {"function cl3DLight: TColor", [](H&) { return Variant(-16777194); }},
    {"function clInfoText: TColor", [](H&) { return Variant(-16777193); }},
    {"function clInfoBk: TColor", [](H&) { return Variant(-16777192); }},
};

}  // namespace

// The standard categories of the engine's own functions, as the script
// editor groups them; every other name is "ctOther".
static QString StdCategory(const QString& name)
{
    // Built once, on the first call, and then just read. The keys are upper-cased as they go in,
    // to match the lookup at the end.
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> m;
        auto put = [&m](const char* category, std::initializer_list<const char*> names) {
            for (const char* n : names) m.insert(QString::fromLatin1(n).toUpper(), QString::fromLatin1(category));
        };
        // A new entry in kEntries also needs its name in one of these lists, or it is filed under
        // the fallback category, as the VarIs functions and the colour constants are. Aliases are
        // listed one by one because the lookup goes by name, not by function.
        put("ctString", {"Length", "Copy", "Pos", "AnsiPos", "PosEx", "Delete", "Insert", "UpperCase", "LowerCase", "AnsiUpperCase",
                         "AnsiLowerCase", "Trim", "TrimLeft", "TrimRight", "StringReplace", "QuotedStr", "AnsiQuotedStr", "DequotedStr",
                         "CompareText", "AnsiCompareText", "CompareStr", "AnsiCompareStr", "SameText", "AnsiSameText", "SameStr",
                         "StringOfChar", "DupeString", "LeftStr", "RightStr", "MidStr", "ReverseString", "UpCase", "ContainsText",
                         "AnsiContainsText", "ContainsStr", "AnsiContainsStr", "StartsText", "AnsiStartsText", "EndsText", "AnsiEndsText",
                         "StartsStr", "AnsiStartsStr", "EndsStr", "AnsiEndsStr", "LastDelimiter", "CRLF"});
        put("ctConv", {"IntToStr", "StrToInt", "StrToIntDef", "StrToInt64", "StrToInt64Def", "FloatToStr", "CurrToStr", "StrToFloat",
                       "StrToFloatDef", "StrToCurr", "IntToHex", "Chr", "Ord", "BoolToStr", "StrToBool", "StrToBoolDef", "DateToStr",
                       "TimeToStr", "DateTimeToStr", "StrToDate", "StrToDateTime", "StrToTime", "StrToDateDef", "StrToDateTimeDef",
                       "VarToStr", "VarToStrDef", "VarAsType"});
        put("ctFormat", {"Format", "FormatFloat", "FormatCurr", "FormatDateTime", "FloatToStrF"});
        put("ctMath", {"Abs", "Sqr", "Sqrt", "Sin", "Cos", "Tan", "ArcTan", "Exp", "Ln", "Log10", "Pi", "Round", "Trunc", "Int", "Frac",
                       "Ceil", "Floor", "Power", "IntPower", "Odd", "Random", "Randomize", "RoundTo", "SimpleRoundTo", "Sign", "Succ",
                       "Pred", "MaxInt"});
        put("ctAggregate", {"Max", "Min"});
        put("ctDate", {"Now", "Date", "Time", "EncodeDate", "EncodeTime", "DecodeDate", "DecodeTime", "IncDay", "IncMonth", "IncYear",
                       "DayOfWeek", "DaysBetween", "YearOf", "MonthOf", "DayOf", "HourOf", "MinuteOf", "SecondOf", "DateOf", "TimeOf",
                       "IsLeapYear", "DaysInMonth"});
        return m;
    }();
    return map.value(name.toUpper(), QStringLiteral("ctOther"));
}

// Parses the declaration of each entry, so the script sees the names and parameter types written
// there. store owns the records and map finds them by upper-cased name.
void InitBuiltins(QHash<QString, NativeFn*>& map, std::deque<NativeFn>& store)
{
    for (const Entry& e : kEntries) {
        const QString text = QString::fromLatin1(e.decl);
        DeclP d = ParseDeclCached(text);
        // The record must be in store before its address is taken. A deque leaves existing
        // elements in place when it grows at the end; a vector could move them and leave the map
        // with dangling pointers.
        store.push_back(NativeFn{d, e.fn, {}, text, StdCategory(d->name), QString()});
        map.insert(d->upper, &store.back());
    }
}

const QHash<QString, NativeFn*>& Builtins()
{
    // Declared ahead of the map because the map's initialiser fills it and keeps pointers into it.
    // Both last until the process ends, so callers may hold on to the returned pointers. The first
    // call does the parsing, and later ones return the finished map.
    static std::deque<NativeFn> store;
    static const QHash<QString, NativeFn*> map = [] {
        QHash<QString, NativeFn*> m;
        InitBuiltins(m, store);
        return m;
    }();
    return map;
}

const QHash<QString, TfsClassVariable*>& BuiltinClasses()
{
    // The vector may move its unique_ptr elements as it grows, but the class objects they own stay
    // where they are on the heap, so the raw pointers in the map remain valid.
    static std::vector<std::unique_ptr<TfsClassVariable>> store;
    static const QHash<QString, TfsClassVariable*> map = [] {
        QHash<QString, TfsClassVariable*> m;
        InitBuiltinClasses(m, store);
        return m;
    }();
    return map;
}

}  // namespace fs

double ScriptRoundTo(double value, int digits)
{
    // The limits keep the loop in powerOfTen short and the factor an ordinary finite number;
    // outside them the call raises a script error.
    if (digits < -20 || digits > 20)
        throw EScriptError(QStringLiteral("RoundTo: число знаков %1 вне диапазона от -20 до 20").arg(digits));
    // Dividing by the factor brings the wanted digit to the units place, where nearbyint rounds
    // halves to even. With digits 2, 250 becomes 2.5, then 2, then 200, while 350 becomes 3.5,
    // then 4, then 400.
    const double f = fs::powerOfTen(digits);
    return std::nearbyint(value / f) * f;
}

// Replaces the handler for all scripts of the process. Passing an empty function removes it, and
// messages go to the script's OnWrite or to stderr again.
void SetShowMessageHandler(std::function<void(const QString& message)> handler) { fs::showMessageHandler() = std::move(handler); }
