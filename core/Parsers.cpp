/*
 * Reads numbers, dates and times from text and writes them back, with separators, date order and
 * currency layout taken from a TFormatSettings. The strict Try... readers succeed when the whole
 * text fits their grammar; the tolerant ...Protected converters tidy the text first, pass it to
 * those readers or to the ISO reader, and mostly fall back on the caller's default. The scan
 * helpers share a cursor, pos, which moves past what was consumed, so the order of their calls is
 * the grammar. Floating-point output goes from a double to decimal digits, is rounded there, and
 * is then laid out by a parsed picture; Currency output stays in integer arithmetic.
 */
#include "core/Parsers.h"
#include "core/Currency.h"
#include "core/FormatSettings.h"
#include "core/StrUtils.h"
#include "core/Variant.h"
#include <QDateTime>
#include <charconv>
#include <cmath>

namespace {

// Accepts the ten ASCII digits and no other Unicode digits, because callers subtract '0' from the
// character or narrow it to char.
bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Gives 0 to 15 for either letter case and -1 for any other character, which makes readInteger
// refuse the text.
int parsersHexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

// Integer reading: leading blanks, optional sign, decimal digits or a hex
// number after "$" or "0x". Decimal values must fit in [minValue, maxValue];
// hexadecimal values may use all bits (they wrap, as the platform does).
bool readInteger(const QString& text, int bits, int64_t& out)
{
    int i = 0;
    const int n = text.size();
    while (i < n && text[i] == QLatin1Char(' ')) ++i;
    bool neg = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        neg = text[i] == QLatin1Char('-');
        ++i;
    }
    bool hex = false;
    if (i < n && text[i] == QLatin1Char('$')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0') && (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        hex = true;
        i += 2;
    }
    // A sign or prefix with nothing after it ("-", "$", "0x") fails here, as does blank text.
    if (i >= n) return false;
    uint64_t v = 0;
    if (hex) {
        int digits = 0;
        for (; i < n; ++i) {
            const int h = parsersHexValue(text[i]);
            if (h < 0) return false;
            // Leading zeros are not counted against the digit limit, so "$000000000012" still
            // reads at 32 bits.
            if (v == 0 && h == 0) continue;  // leading zeros
            // At most 8 digits for 32 bits and 16 for 64, so the shift below cannot push bits out
            // of v.
            if (++digits > bits / 4) return false;
            v = (v << 4) | uint64_t(h);
        }
        // The top bit becomes the sign: at 32 bits "$FFFFFFFF" reads as -1.
        int64_t s = bits == 32 ? int64_t(int32_t(uint32_t(v))) : int64_t(v);
        // Negated as unsigned, because negating the lowest signed value would be undefined
        // behaviour.
        out = neg ? int64_t(uint64_t(0) - uint64_t(s)) : s;
        // Folds the result back into 32 bits: "-$80000000" gives +2147483648 above and ends as
        // -2147483648.
        if (bits == 32) out = int32_t(uint32_t(uint64_t(out)));
        return true;
    }
    // The negative side reaches one further: 2147483648 after a minus at 32 bits, otherwise
    // 2147483647.
    const uint64_t limit = neg ? (uint64_t(1) << (bits - 1)) : (uint64_t(1) << (bits - 1)) - 1;
    for (; i < n; ++i) {
        if (!isAsciiDigit(text[i])) return false;
        const uint64_t d = uint64_t(text[i].unicode() - u'0');
        // Tested before multiplying, so v never overflows. With limit 2147483647 and v =
        // 214748364, a next digit 7 gives (limit - 7) / 10 = 214748364 and passes; 8 gives
        // 214748363 and is refused.
        if (v > (limit - d) / 10) return false;
        v = v * 10 + d;
    }
    out = neg ? int64_t(uint64_t(0) - v) : int64_t(v);
    return true;
}

// --- The locale's date and time readings -----------------------------------

void scanBlanks(const QString& s, int& pos)
{
    while (pos < s.size() && s[pos] == QLatin1Char(' ')) ++pos;
}

// Skips blanks, then reads digits into number; charCount also counts leading zeros, which lets
// scanDate tell the year "05" from "0005". On failure the blanks stay consumed but number and
// charCount are not set.
bool scanNumber(const QString& s, int& pos, int& number, int& charCount)
{
    scanBlanks(s, pos);
    int i = pos;
    int n = 0;
    // Stops once the value has reached four digits, so number never exceeds 9999; further digits
    // stay in the text for the next scan, which will usually fail on them.
    while (i < s.size() && isAsciiDigit(s[i]) && n < 1000) {
        n = n * 10 + (s[i].unicode() - u'0');
        ++i;
    }
    if (i == pos) return false;
    charCount = i - pos;
    pos = i;
    number = n;
    return true;
}

// Consumes c when it comes next after blanks. A mismatch still leaves pos behind the blanks, which
// is harmless to the callers because every scan skips blanks anyway.
bool scanChar(const QString& s, int& pos, QChar c)
{
    scanBlanks(s, pos);
    if (pos < s.size() && s[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

bool scanString(const QString& s, int& pos, const QString& sym)
{
    // An empty marker must not match: every text starts with the empty string, so scanTime would
    // otherwise take any time as AM.
    if (sym.isEmpty()) return false;
    scanBlanks(s, pos);
    if (QStringView(s).mid(pos).startsWith(sym, Qt::CaseInsensitive)) {
        pos += int(sym.size());
        return true;
    }
    return false;
}

// Tells scanDate which of the scanned numbers is the day, the month and the year.
enum class DateOrder { DMY, MDY, YMD };

// The first D, M or Y in the format decides, in either case: "dd.mm.yyyy" gives DMY and
// "yyyy/mm/dd" gives YMD. A format with none of these letters counts as DMY.
DateOrder dateOrderOf(const QString& shortDateFormat)
{
    for (QChar c : shortDateFormat) {
        const QChar u = c.toUpper();
        if (u == QLatin1Char('D')) return DateOrder::DMY;
        if (u == QLatin1Char('M')) return DateOrder::MDY;
        if (u == QLatin1Char('Y')) return DateOrder::YMD;
    }
    return DateOrder::DMY;
}

// Reads two or three numbers parted by the date separator and leaves pos behind any blanks that
// follow, so callers can test for the end of the text or go on with a time.
bool scanDate(const QString& s, int& pos, TDateTime& out, const TFormatSettings& fs)
{
    int n1, n2, n3, l1, l2, l3;
    const DateOrder order = dateOrderOf(fs.ShortDateFormat);
    if (!(scanNumber(s, pos, n1, l1) && scanChar(s, pos, fs.DateSeparator) && scanNumber(s, pos, n2, l2))) return false;
    const int currentYear = QDate::currentDate().year();
    int y, m, d, yearLen = 0;
    if (scanChar(s, pos, fs.DateSeparator)) {
        if (!scanNumber(s, pos, n3, l3)) return false;
        switch (order) {
        case DateOrder::MDY: y = n3; yearLen = l3; m = n1; d = n2; break;
        case DateOrder::DMY: y = n3; yearLen = l3; m = n2; d = n1; break;
        default: y = n1; yearLen = l1; m = n2; d = n3; break;
        }
    } else {
        // Without a third number the date falls in the current year. A yearLen of 4 keeps that
        // year out of the century step below.
        y = currentYear;
        yearLen = 4;
        if (order == DateOrder::DMY) { d = n1; m = n2; }
        else { m = n1; d = n2; }
    }
    // One separator after the date is accepted. StrToDateTimeProtected relies on this, as it may
    // turn the blank between date and time into a date separator.
    scanChar(s, pos, fs.DateSeparator);
    scanBlanks(s, pos);
    // A year of one or two characters is put into the window that starts TwoDigitYearCenturyWindow
    // years back. With current year 2025 and window 50 the base is 1975: 80 becomes 1980, while 30
    // becomes 1930, lies below the base and moves to 2030. With window 0 the year stays in the
    // current century.
    if (yearLen <= 2) {
        const int centuryBase = currentYear - fs.TwoDigitYearCenturyWindow;
        y += centuryBase / 100 * 100;
        if (fs.TwoDigitYearCenturyWindow > 0 && y < centuryBase) y += 100;
    }
    return TryEncodeDate(y, m, d, out);
}

// Reads an hour with optional minutes, seconds and milliseconds; the hour alone is enough, but a
// separator must be followed by a number. An AM or PM marker may stand before or after the time,
// in the wording of the settings or in English.
bool scanTime(const QString& s, int& pos, TDateTime& out, const TFormatSettings& fs)
{
    int baseHour = -1;
    if (scanString(s, pos, fs.TimeAMString) || scanString(s, pos, QStringLiteral("AM"))) baseHour = 0;
    else if (scanString(s, pos, fs.TimePMString) || scanString(s, pos, QStringLiteral("PM"))) baseHour = 12;
    if (baseHour >= 0) scanBlanks(s, pos);
    int hour, minute = 0, sec = 0, msec = 0, junk;
    if (!scanNumber(s, pos, hour, junk)) return false;
    if (scanChar(s, pos, fs.TimeSeparator)) {
        if (!scanNumber(s, pos, minute, junk)) return false;
        if (scanChar(s, pos, fs.TimeSeparator)) {
            if (!scanNumber(s, pos, sec, junk)) return false;
            if (scanChar(s, pos, fs.DecimalSeparator) || scanChar(s, pos, QLatin1Char('.'))) {
                if (!scanNumber(s, pos, msec, junk)) return false;
            }
        }
    }
    // A marker behind the time is looked for when none stood in front.
    if (baseHour < 0) {
        if (scanString(s, pos, fs.TimeAMString) || scanString(s, pos, QStringLiteral("AM"))) baseHour = 0;
        else if (scanString(s, pos, fs.TimePMString) || scanString(s, pos, QStringLiteral("PM"))) baseHour = 12;
    }
    if (baseHour >= 0) {
        // On the 12-hour clock the hour runs from 1 to 12, and 12 counts as 0 before the half-day
        // is added: 12 AM gives 0, 12 PM gives 12 and 3 PM gives 15.
        if (hour == 0 || hour > 12) return false;
        if (hour == 12) hour = 0;
        hour += baseHour;
    }
    scanBlanks(s, pos);
    return TryEncodeTime(hour, minute, sec, msec, out);
}

// In a negative TDateTime the fraction still counts forward within its day, so the time is
// subtracted: day -1 at 06:00 is -1.25, not -0.75.
TDateTime combine(TDateTime date, TDateTime time) { return date >= 0 ? date + time : date - time; }

// Removes characters from the ends until the text begins and ends with a digit.
void stripToDigits(QString& s)
{
    // Once the front is a digit the back is shortened, otherwise the front is. Text without digits
    // ends up empty, which the callers answer with their default.
    while (!s.isEmpty() && !(isAsciiDigit(s.front()) && isAsciiDigit(s.back()))) {
        if (isAsciiDigit(s.front())) s.chop(1);
        else s.remove(0, 1);
    }
}

// Copies the settings with the year put first. Just the letter order of this format matters to
// scanDate; the separator it expects is still fs.DateSeparator, not the slash.
TFormatSettings withYmdOrder(const TFormatSettings& fs)
{
    TFormatSettings f = fs;
    f.ShortDateFormat = QStringLiteral("yyyy/mm/dd");
    return f;
}

bool isIsoDateSep(QChar c, const TFormatSettings& fs)
{
    return c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char('/') || c == fs.DateSeparator;
}

bool isIsoTimeSep(QChar c, const TFormatSettings& fs) { return c == QLatin1Char(':') || c == fs.TimeSeparator; }

// ISO 8601 text (the 11th character is "T"), S already trimmed and upper-cased.
bool readIsoDateTime(const QString& s, const TFormatSettings& fs, TDateTime& out)
{
    const int n = int(s.size());
    // Positions are 1-based. A part that is missing or not a number reads as 0, which the date
    // check below takes as failure and the time parts take as zero.
    auto part = [&](int from, int len) { return StrToIntProtected(s.mid(from - 1, len), 0); };
    // Gives a null character past the end, so the separator and digit tests below need no length
    // check of their own.
    auto at = [&](int pos1) { return pos1 <= n ? s[pos1 - 1] : QChar(); };
    int year, month, day;
    // Two date layouts are known, "2024-05-06T" and "06.05.2024T". Both are ten characters long,
    // so the hour starts at position 12 in either.
    if (isIsoDateSep(at(5), fs) && isIsoDateSep(at(8), fs)) {
        year = part(1, 4); month = part(6, 2); day = part(9, 2);
    } else if (isIsoDateSep(at(3), fs) && isIsoDateSep(at(6), fs)) {
        day = part(1, 2); month = part(4, 2); year = part(7, 4);
    } else {
        return false;
    }
    if (year == 0 || month == 0 || day == 0) return false;
    const int hour = part(12, 2);
    int minute = 0, sec = 0, msec = 0;
    if (n >= 15 && isIsoTimeSep(at(14), fs)) {
        minute = part(15, 2);
        if (n > 17 && isIsoTimeSep(at(17), fs)) {
            sec = part(18, 2);
            if (n > 19 && at(20) == QLatin1Char('.')) msec = part(21, 3);
        }
    } else if (isAsciiDigit(at(14)) && isAsciiDigit(at(15))) {
        // Compact time such as "T123045": minutes at 14 and 15, seconds at 16 and 17.
        minute = part(14, 2);
        if (n >= 17 && isAsciiDigit(at(16)) && isAsciiDigit(at(17))) sec = part(16, 2);
    }
    // Zone offset: "+hh[:mm]" is ahead of UTC, so it is subtracted.
    int offsetSecs = 0;
    // The search starts behind the hour, at 1-based position 14, so hyphens inside the date are
    // not taken for the sign of an offset.
    const QString tail = s.mid(13);
    qsizetype sign = tail.indexOf(QLatin1Char('+'));
    // The direction is the one that leads back to UTC: "T12:00+03:00" gives -10800 seconds and so
    // 09:00 UTC, while "-03:00" adds three hours.
    int dir = -1;
    if (sign < 0) {
        sign = tail.indexOf(QLatin1Char('-'));
        dir = 1;
    }
    if (sign >= 0) {
        const int p = int(sign) + 14;  // 1-based position of the sign in S
        const int offHours = part(p + 1, 2);
        int offMinutes = 0;
        // Offset minutes may follow with or without a separator ("+03:30", "+0330"); "+03" alone
        // leaves them at 0.
        if (n - p > 3) {
            if (isIsoTimeSep(at(p + 3), fs)) offMinutes = part(p + 4, 2);
            else if (isAsciiDigit(at(p + 3)) && isAsciiDigit(at(p + 4))) offMinutes = part(p + 3, 2);
        }
        offsetSecs = dir * (offHours * 3600 + offMinutes * 60);
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, sec, msec);
    if (year > 9999 || !date.isValid() || !time.isValid()) return false;
    // Text without an offset has offsetSecs 0 and is therefore taken as UTC too. The result handed
    // out is local time in every case.
    const QDateTime utc = QDateTime(date, time, Qt::UTC).addSecs(offsetSecs);
    const QDateTime local = utc.toLocalTime();
    if (!local.isValid()) return false;
    out = QDateTimeToDateTime(local);
    return true;
}

}  // namespace

// --- Strict readers ------------------------------------------------------------

bool TryStrToInt(const QString& text, int& out)
{
    int64_t v;
    if (!readInteger(text, 32, v)) return false;
    // The cast loses nothing, since readInteger has kept the value within 32 bits. On failure out
    // stays untouched.
    out = int(v);
    return true;
}

bool TryStrToInt64(const QString& text, int64_t& out) { return readInteger(text, 64, out); }

// Checks the grammar itself and copies the accepted characters into ASCII text with "." as decimal
// point, then lets std::from_chars convert it independently of the locale. The check is needed
// because from_chars would also accept "inf" and "nan" and would stop quietly at trailing
// characters.
bool TryStrToFloat(const QString& text, double& out, const TFormatSettings& fs)
{
    const QString s = Trim(text);
    const int n = int(s.size());
    std::string ascii;
    ascii.reserve(size_t(n));
    int i = 0;
    if (i < n && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) {
        if (s[i] == QLatin1Char('-')) ascii += '-';
        // A plus sign is skipped rather than copied, because from_chars does not accept one in
        // front.
        ++i;
    }
    int mantissaDigits = 0;
    while (i < n && isAsciiDigit(s[i])) { ascii += char(s[i].unicode()); ++i; ++mantissaDigits; }
    if (i < n && s[i] == fs.DecimalSeparator) {
        ascii += '.';
        ++i;
        while (i < n && isAsciiDigit(s[i])) { ascii += char(s[i].unicode()); ++i; ++mantissaDigits; }
    }
    // Digits on one side of the separator are enough, so with a comma as separator both ",5" and
    // "5," read, but "," alone does not.
    if (mantissaDigits == 0) return false;
    if (i < n && (s[i] == QLatin1Char('E') || s[i] == QLatin1Char('e'))) {
        ascii += 'e';
        ++i;
        if (i < n && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) { ascii += char(s[i].unicode()); ++i; }
        int expDigits = 0;
        while (i < n && isAsciiDigit(s[i])) { ascii += char(s[i].unicode()); ++i; ++expDigits; }
        if (expDigits == 0) return false;
    }
    // Anything left over fails, thousand separators included; StrToFloatProtected removes those
    // beforehand.
    if (i != n) return false;
    // Puts a zero before a bare point, behind the minus if there is one: "-.5" becomes "-0.5".
    if (ascii.front() == '.' || (ascii.size() > 1 && ascii[0] == '-' && ascii[1] == '.'))
        ascii.insert(ascii.front() == '-' ? 1 : 0, 1, '0');
    double v = 0;
    const auto res = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    if (res.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow does not read.
        const auto e = ascii.find('e');
        // Reading e + 1 stays inside the text, because an exponent without digits was refused
        // above.
        if (e != std::string::npos && ascii[e + 1] == '-') { out = 0; return true; }
        return false;
    }
    if (res.ec != std::errc() || res.ptr != ascii.data() + ascii.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool TryStrToFloat(const QString& text, double& out) { return TryStrToFloat(text, out, FormatSettings()); }

bool TryStrToDate(const QString& text, TDateTime& out, const TFormatSettings& fs)
{
    int pos = 0;
    // The whole text must be used up. Trailing blanks do no harm, as scanDate has already skipped
    // them.
    return scanDate(text, pos, out, fs) && pos >= text.size();
}

bool TryStrToTime(const QString& text, TDateTime& out, const TFormatSettings& fs)
{
    int pos = 0;
    return scanTime(text, pos, out, fs) && pos >= text.size();
}

// Accepts a date, a date with a time, or a time alone. Whatever stands between the date and the
// next digit is skipped.
bool TryStrToDateTime(const QString& text, TDateTime& out, const TFormatSettings& fs)
{
    int pos = 0;
    TDateTime date;
    if (scanDate(text, pos, date, fs)) {
        while (pos < text.size() && !isAsciiDigit(text[pos])) ++pos;
        // No digit follows, so the result is the date at midnight.
        if (pos >= text.size()) { out = date; return true; }
        TDateTime time;
        if (scanTime(text, pos, time, fs) && pos >= text.size()) {
            out = combine(date, time);
            return true;
        }
    }
    // Reached when no date could be read or the rest was not a time; the whole text is tried again
    // as a time, so "10:20" works here.
    return TryStrToTime(text, out, fs);
}

// --- Tolerant converters ---------------------------------------------------------

int StrToIntProtected(const QString& Value, int Default)
{
    int v;
    // Trimmed first because readInteger skips leading blanks but refuses trailing ones.
    // Hexadecimal text passes as well: "$1F" gives 31.
    return TryStrToInt(Trim(Value), v) ? v : Default;
}

int64_t StrToInt64Protected(const QString& Value, int64_t Default)
{
    int64_t v;
    return TryStrToInt64(Trim(Value), v) ? v : Default;
}

// Accepts numbers with blanks or no-break spaces between groups and with either kind of separator.
// With a comma as decimal separator "1.234,50 р." loses its blank, then "." and "р" from the end;
// the comma is kept as decimal separator, the point to its left is dropped, and "1234,50" reads as
// 1234.5.
double StrToFloatProtected(const QString& Value, double Default)
{
    const TFormatSettings& fs = FormatSettings();
    QString s = Trim(Value);
    s.remove(QLatin1Char(' '));
    s.remove(QChar(0x00A0));
    s = Trim(s);
    // From the right: the rightmost separator inside the number becomes the
    // decimal separator, separators to its left are dropped, and trailing
    // non-digits are dropped.
    bool placed = false;
    // Going from right to left means that a removal shifts just the characters already visited, so
    // i stays valid.
    for (qsizetype i = s.size() - 1; i >= 0; --i) {
        const QChar c = s[i];
        if (isAsciiDigit(c)) continue;
        // A sign survives at the very front or right after an exponent letter; elsewhere it is
        // handled like a separator.
        if ((c == QLatin1Char('+') || c == QLatin1Char('-')) &&
            (i == 0 || s[i - 1] == QLatin1Char('E') || s[i - 1] == QLatin1Char('e')))
            continue;
        if (c == QLatin1Char('E') || c == QLatin1Char('e')) continue;
        if (i == s.size() - 1) {
            s.remove(i, 1);
            // A decimal separator at the end still counts as placed: with a comma, "1.234," drops
            // the point as a group mark and gives 1234, not 1.234.
            if (c == fs.DecimalSeparator) placed = true;
        } else if (!placed) {
            s[i] = fs.DecimalSeparator;
            placed = true;
        } else {
            s.remove(i, 1);
        }
    }
    if (s.isEmpty()) return Default;
    double v;
    return TryStrToFloat(s, v, fs) ? v : Default;
}

// Whatever is not in the list is true, even "00" or an unknown word. Blank text matches the first
// entry and is false.
bool StrToBoolProtected(const QString& Value)
{
    static const char16_t* const falseTexts[] = {u"", u"0", u"-", u"FALSE", u"НЕТ", u"ЛОЖЬ", u"NO", u"NONE", u"NULL"};
    const QString s = Trim(Value);
    for (const char16_t* f : falseTexts)
        if (s.compare(QString::fromUtf16(f), Qt::CaseInsensitive) == 0) return false;
    return true;
}

// Turns month names into two-digit numbers and every other non-digit into the date separator, then
// tries the strict reader: "05-мая-2024" becomes 05, 05, 2024 with the separator of the settings
// between them.
TDateTime StrToDateProtected(const QString& Value, TDateTime Default)
{
    const TFormatSettings& fs = FormatSettings();
    QString s = Trim(Value).toUpper();
    s.remove(QLatin1Char(' '));
    static const char16_t* const monthNames[3][12] = {
        {u"ЯНВАРЬ", u"ФЕВРАЛЬ", u"МАРТ", u"АПРЕЛЬ", u"МАЙ", u"ИЮНЬ", u"ИЮЛЬ", u"АВГУСТ", u"СЕНТЯБРЬ", u"ОКТЯБРЬ", u"НОЯБРЬ", u"ДЕКАБРЬ"},
        {u"ЯНВАРЯ", u"ФЕВРАЛЯ", u"МАРТА", u"АПРЕЛЯ", u"МАЯ", u"ИЮНЯ", u"ИЮЛЯ", u"АВГУСТА", u"СЕНТЯБРЯ", u"ОКТЯБРЯ", u"НОЯБРЯ", u"ДЕКАБРЯ"},
        {u"ЯНВ", u"ФЕВ", u"МАР", u"АПР", u"МАЙ", u"ИЮН", u"ИЮЛ", u"АВГ", u"СЕН", u"ОКТ", u"НОЯ", u"ДЕК"}};
    // The short names must come last. Replacing "ЯНВ" first would turn "ЯНВАРЯ" into "01АРЯ" and
    // leave letters behind.
    for (const auto& names : monthNames) {
        for (int m = 0; m < 12; ++m) {
            const QString name = QString::fromUtf16(names[m]);
            const qsizetype at = s.indexOf(name);
            if (at >= 0) s.replace(at, name.size(), QString::number(m + 1).rightJustified(2, QLatin1Char('0')));
        }
    }
    stripToDigits(s);
    int separators = 0;
    for (QChar& c : s) {
        if (!isAsciiDigit(c)) {
            c = fs.DateSeparator;
            ++separators;
        }
    }
    // A single separator is read as month and year and gets the first day of the month: "05.2024"
    // becomes "01.05.2024".
    if (separators == 1) s = QStringLiteral("01") + fs.DateSeparator + s;
    if (s.isEmpty()) return Default;
    TDateTime d;
    if (TryStrToDate(s, d, fs)) return d;
    // Second try with the year in front. With day-first settings "2024-05-06" fails above, since
    // 2024 is no day, and reads here as 6 May 2024.
    if (TryStrToDate(s, d, withYmdOrder(fs))) return d;
    return Default;
}

// Unlike the date converters this one just trims the text, so any stray character leads to the
// default.
TDateTime StrToTimeProtected(const QString& Value, TDateTime Default)
{
    const QString s = Trim(Value);
    if (s.isEmpty()) return Default;
    TDateTime t;
    return TryStrToTime(s, t, FormatSettings()) ? t : Default;
}

TDateTime StrToDateTimeProtected(const QString& Value, TDateTime Default)
{
    const TFormatSettings& fs = FormatSettings();
    QString s = Trim(Value).toUpper();
    // A "T" after ten characters settles the matter: if the ISO reading fails, the default is
    // returned and the other layouts are not tried.
    if (s.size() >= 11 && s[10] == QLatin1Char('T')) {
        TDateTime r;
        return readIsoDateTime(s, fs, r) ? r : Default;
    }
    stripToDigits(s);
    // With "." and ":" as separators "2024-05-06 10:20" becomes "2024.05.06.10:20"; scanDate
    // swallows the third point and scanTime goes on at "10:20".
    for (QChar& c : s)
        if (!isAsciiDigit(c) && c != fs.DateSeparator && c != fs.TimeSeparator) c = fs.DateSeparator;
    int separators = 0;
    for (QChar c : s) {
        if (c == fs.ListSeparator) break;
        if (c == fs.DateSeparator) ++separators;
    }
    if (separators == 1) s = QStringLiteral("01") + fs.DateSeparator + s;
    if (s.isEmpty()) return Default;
    TDateTime r;
    if (TryStrToDateTime(s, r, fs)) return r;
    if (TryStrToDateTime(s, r, withYmdOrder(fs))) return r;
    return Default;
}

// Blank text counts as valid. Other text is passed on untrimmed and must fit in 64 bits, so a
// trailing blank makes it invalid.
bool IsValidInteger(const QString& Text, bool RaiseError)
{
    if (Trim(Text).isEmpty()) return true;
    int64_t v;
    if (TryStrToInt64(Text, v)) return true;
    if (RaiseError) throw MyNumberConvError();
    return false;
}

// --- Number pictures ----------------------------------------------------------------

namespace {

// Decimal digits of |value|: value = 0.D1D2D3... x 10^exp (no leading zeros in
// D; D is "" for zero).
struct Decimal {
    // Characters '0' to '9', highest place first: 123.45 is "12345" with exp 3, and 0.05 is "5"
    // with exp -1.
    std::string digits;
    int exp = 0;
};

// Drops the sign, and gives infinity and NaN the same empty digits as zero, so callers must deal
// with those values first.
Decimal toDecimal(double value)
{
    Decimal d;
    value = std::fabs(value);
    if (value == 0 || !std::isfinite(value)) return d;
    char buf[64];
    // Writes 26 significant digits, enough for rounding to follow the stored binary value: 1.005
    // is held as 1.00499999..., so two decimals give 1.00.
    std::snprintf(buf, sizeof buf, "%.25e", value);
    const std::string s(buf);
    const size_t e = s.find('e');
    // Takes the digit before the point and those after it, skipping the point itself by position.
    d.digits = s.substr(0, 1) + s.substr(2, e - 2);
    // One is added because printf puts the point behind the first digit, while Decimal puts it in
    // front: 1.2345e+02 has exp 3.
    d.exp = std::atoi(s.c_str() + e + 1) + 1;
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    return d;
}

// Keeps the first `keep` digits, rounding half away from zero.
void roundDigits(Decimal& d, int keep)
{
    if (keep >= int(d.digits.size())) return;
    // The value lies more than a full place below the last digit kept, so it becomes zero. With
    // keep = 0 the first digit still decides: 0.006 at two decimals has exp -2 and rounds up to
    // 0.01.
    if (keep < 0) {
        d.digits.clear();
        return;
    }
    const bool up = d.digits[size_t(keep)] >= '5';
    d.digits.resize(size_t(keep));
    if (up) {
        // Carries through nines. When all of them overflow, a new leading 1 is put in and exp
        // grows: "995" with exp 1 (9.95), cut to two digits, becomes "1" with exp 2, which is 10.
        int i = keep - 1;
        while (i >= 0 && d.digits[size_t(i)] == '9') d.digits[size_t(i--)] = '0';
        if (i >= 0) ++d.digits[size_t(i)];
        else {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exp;
        }
    }
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    if (d.digits.empty()) d.exp = 0;
}

// One parsed section of a number format: the tokens in output order, plus the counts applyPicture
// needs before it can place the first digit.
struct Picture {
    enum Kind { Literal, Digit, Point, Exponent };
    struct Token {
        Kind kind = Literal;
        QString text;       // literal text, or the exponent letter
        bool zero = false;  // "0" rather than "#"
        bool plus = false;  // exponent sign always shown
        int expDigits = 0;
    };
    static Token make(Kind k, const QString& text = QString(), bool zero = false)
    {
        Token t;
        t.kind = k;
        t.text = text;
        t.zero = zero;
        return t;
    }
    std::vector<Token> tokens;
    int intPlaces = 0, fracPlaces = 0;
    // Digits shown even when they are zero. "#,##0.0#" has four integer places with intMin 1 and
    // two decimal places with fracMin 1.
    int intMin = 0, fracMin = 0;
    bool grouping = false;
    bool scientific = false;
};

Picture parsePicture(const QString& section)
{
    Picture p;
    bool afterPoint = false;
    int firstIntZero = -1;
    const qsizetype n = section.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = section[i];
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            // Quoted text is taken literally up to the same quote character; without a closing
            // quote it runs to the end of the section.
            qsizetype j = i + 1;
            while (j < n && section[j] != c) ++j;
            p.tokens.push_back(Picture::make(Picture::Literal, section.mid(i + 1, j - i - 1)));
            i = j;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            const bool zero = c == QLatin1Char('0');
            Picture::Token t = Picture::make(Picture::Digit, QString(), zero);
            if (afterPoint) {
                ++p.fracPlaces;
                if (zero) p.fracMin = p.fracPlaces;
            } else {
                if (zero && firstIntZero < 0) firstIntZero = p.intPlaces;
                ++p.intPlaces;
            }
            p.tokens.push_back(t);
        } else if (c == QLatin1Char('.')) {
            // Later points are dropped, so a picture has at most one Point token.
            if (!afterPoint && !p.scientific) {
                afterPoint = true;
                p.tokens.push_back(Picture::make(Picture::Point));
            }
        } else if (c == QLatin1Char(',')) {
            // A comma anywhere before the point switches grouping on; its position does not matter
            // and it is never printed itself.
            if (!afterPoint) p.grouping = true;
        } else if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && i + 1 < n &&
                   (section[i + 1] == QLatin1Char('+') || section[i + 1] == QLatin1Char('-')) && !p.scientific) {
            Picture::Token t = Picture::make(Picture::Exponent, QString(c));
            t.plus = section[i + 1] == QLatin1Char('+');
            i += 2;
            while (i < n && section[i] == QLatin1Char('0') && t.expDigits < 4) {
                ++t.expDigits;
                ++i;
            }
            // The loop above stopped on the first character it did not take; stepping back lets
            // the for loop's ++i land on it.
            --i;
            p.scientific = true;
            p.tokens.push_back(t);
        } else {
            p.tokens.push_back(Picture::make(Picture::Literal, QString(c)));
        }
    }
    // Every place from the first "0" up to the point must show a digit: "#0##" has four places,
    // the first zero at index 1, so intMin is 3.
    p.intMin = firstIntZero < 0 ? 0 : p.intPlaces - firstIntZero;
    return p;
}

// Formats |value| by one picture section; `zeroOut` tells whether the rounded value is 0.
QString applyPicture(const Picture& p, double value, const TFormatSettings& fs, bool& zeroOut)
{
    Decimal d = toDecimal(value);
    std::string intDigits, fracDigits;
    int exponent = 0;
    if (p.scientific) {
        // Scientific form keeps as many significant digits as there are places. For 1234.5 and
        // "0.00E+00" the digits become "123", the exponent 4 - 1 = 3, and the result is
        // "1.23E+03".
        roundDigits(d, std::max(1, p.intPlaces + p.fracPlaces));
        if (!d.digits.empty()) exponent = d.exp - p.intPlaces;
        std::string all = d.digits;
        all.resize(size_t(std::max<size_t>(all.size(), size_t(p.intPlaces + p.fracPlaces))), '0');
        intDigits = all.substr(0, size_t(p.intPlaces));
        fracDigits = all.substr(size_t(p.intPlaces));
        while (!intDigits.empty() && intDigits.front() == '0' && int(intDigits.size()) > p.intMin) intDigits.erase(0, 1);
    } else {
        // The digits to keep are those before the point plus the decimal places; a small value can
        // make this zero or negative, which roundDigits handles.
        roundDigits(d, d.exp + p.fracPlaces);
        if (!d.digits.empty()) {
            if (d.exp > 0) {
                intDigits = d.digits.substr(0, std::min(d.digits.size(), size_t(d.exp)));
                // Restores trailing zeros that toDecimal stripped: 1200 is held as "12" with exp
                // 4.
                intDigits.resize(size_t(d.exp), '0');
                if (size_t(d.exp) < d.digits.size()) fracDigits = d.digits.substr(size_t(d.exp));
            } else {
                // A negative exp stands for zeros right after the point: "5" with exp -1 gives the
                // decimals "05".
                fracDigits = std::string(size_t(-d.exp), '0') + d.digits;
            }
        }
        fracDigits.resize(size_t(p.fracPlaces), '0');
    }
    // Taken after rounding, so FormatFloat can choose the zero section and leave out the minus for
    // a value such as -0.001 at two decimals.
    zeroOut = d.digits.empty();
    while (int(fracDigits.size()) > p.fracMin && fracDigits.back() == '0') fracDigits.pop_back();
    if (int(intDigits.size()) < p.intMin) intDigits.insert(0, size_t(p.intMin - int(intDigits.size())), '0');

    QString out;
    const int L = int(intDigits.size());
    int intSeen = 0, fracSeen = 0;
    int emitted = 0;  // integer digits written so far
    // Writes the next integer digits and puts a thousand separator wherever a multiple of three
    // digits is still to come: in 1234567 after the 1 and after the 4. A null separator switches
    // grouping off.
    auto emitInt = [&](int count) {
        for (int k = 0; k < count; ++k) {
            out += QLatin1Char(intDigits[size_t(emitted++)]);
            const int left = L - emitted;
            if (p.grouping && left > 0 && left % 3 == 0 && !fs.ThousandSeparator.isNull()) out += fs.ThousandSeparator;
        }
    };
    for (const Picture::Token& t : p.tokens) {
        switch (t.kind) {
        case Picture::Literal: out += t.text; break;
        case Picture::Digit:
            if (intSeen < p.intPlaces) {
                // Integer places: the first one takes any extra leading digits.
                const int pos = intSeen++;
                const int lead = p.intPlaces - L;  // places without a digit
                // More digits than places: the first place writes the surplus too. With "00-00"
                // and 12345 it writes "12", the second place "3", and the result is "123-45". With
                // too few digits the leading places write nothing.
                if (pos == 0 && lead < 0) emitInt(1 - lead);
                else if (pos >= lead) emitInt(1);
            } else {
                // Decimals trimmed away leave their places empty, while literals between them are
                // still written.
                if (fracSeen < int(fracDigits.size())) out += QLatin1Char(fracDigits[size_t(fracSeen)]);
                ++fracSeen;
            }
            break;
        case Picture::Point:
            // Integer digits without a place of their own go in front of the point: ".00" shows
            // 12.5 as "12.50".
            if (emitted < L) emitInt(L - emitted);
            // No point without decimals: "0.##" shows 5 as "5".
            if (!fracDigits.empty() && !fs.DecimalSeparator.isNull()) out += fs.DecimalSeparator;
            break;
        case Picture::Exponent: {
            if (emitted < L) emitInt(L - emitted);
            out += t.text;
            if (exponent < 0) out += QLatin1Char('-');
            else if (t.plus) out += QLatin1Char('+');
            out += QString::number(std::abs(exponent)).rightJustified(t.expDigits, QLatin1Char('0'));
            break;
        }
        }
    }
    if (emitted < L && p.intPlaces + p.fracPlaces > 0) {
        // No integer place at all (e.g. ".00"): the integer digits go before everything else.
        // A section without any digit place (" " in "#.00; ; ;") shows its text alone.
        QString head;
        std::swap(head, out);
        emitInt(L - emitted);
        out += head;
    }
    return out;
}

}  // namespace

// Splits at semicolons outside quotes. The quotes stay in the sections because parsePicture still
// needs them, and there is always at least one section, even for empty text.
QStringList FormatFloatSections(const QString& format)
{
    QStringList r;
    QString cur;
    QChar quote;
    for (QChar c : format) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char(';')) {
            r << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    r << cur;
    return r;
}

// The sections stand for positive, negative and zero values; an empty or absent second or third
// section falls back on the first.
QString FormatFloat(const QString& Format, double Value, const TFormatSettings& fs)
{
    if (Format.isEmpty() || !std::isfinite(Value)) {
        QString s = VarFloatToStrInvariant(Value);
        if (fs.DecimalSeparator != QLatin1Char('.')) s.replace(QLatin1Char('.'), fs.DecimalSeparator);
        return s;
    }
    const QStringList sections = FormatFloatSections(Format);
    const bool negative = Value < 0;
    int index = 0;
    if (Value == 0 && sections.size() > 2 && !sections[2].isEmpty()) index = 2;
    else if (negative && sections.size() > 1 && !sections[1].isEmpty()) index = 1;
    bool zero = false;
    QString out = applyPicture(parsePicture(sections[index]), Value, fs, zero);
    // A value that rounds to zero changes to the zero section: "0.00;(0.00);-" shows 0.001 as "-".
    if (zero && index != 2 && sections.size() > 2 && !sections[2].isEmpty())
        return applyPicture(parsePicture(sections[2]), 0, fs, zero);
    // The minus is added just for the first section; a negative section gets the plain magnitude
    // and brings its own sign, so "0.00;(0.00)" shows -5 as "(5.00)".
    if (negative && index == 0 && !zero) out.prepend(QLatin1Char('-'));
    return out;
}

QString FormatFloat(const QString& Format, double Value) { return FormatFloat(Format, Value, FormatSettings()); }

// Value.value counts ten-thousandths, so rounding and splitting are done on integers and no binary
// fraction gets in.
QString CurrToStrF(Currency Value, int Digits, const TFormatSettings& fs)
{
    Digits = std::clamp(Digits, 0, 18);
    const bool negative = Value.value < 0;
    // Negated as unsigned, so even the lowest 64-bit value has a magnitude.
    uint64_t a = negative ? uint64_t(0) - uint64_t(Value.value) : uint64_t(Value.value);
    // Round the ten-thousandths half away from zero to the asked decimals.
    if (Digits < 4) {
        uint64_t step = 1;
        for (int i = Digits; i < 4; ++i) step *= 10;
        // For two decimals step is 100: 12.345 is 123450, plus 50 and cut to hundreds gives
        // 123500, shown as 12.35.
        a = (a + step / 2) / step * step;
    }
    const QString whole = QString::number(a / 10000);
    QString frac = QString::number(a % 10000).rightJustified(4, QLatin1Char('0'));
    // Currency holds four decimals, so places beyond the fourth are filled with zeros.
    frac = Digits <= 4 ? frac.left(Digits) : frac + QString(Digits - 4, QLatin1Char('0'));
    QString num;
    for (qsizetype i = 0; i < whole.size(); ++i) {
        num += whole[i];
        const qsizetype left = whole.size() - i - 1;
        if (left > 0 && left % 3 == 0 && !fs.ThousandSeparator.isNull()) num += fs.ThousandSeparator;
    }
    if (Digits > 0) {
        if (!fs.DecimalSeparator.isNull()) num += fs.DecimalSeparator;
        num += frac;
    }
    const QString& c = fs.CurrencyString;
    const bool zero = a == 0;
    // A negative amount that rounds to zero uses the positive layout and shows no minus or
    // brackets.
    if (!negative || zero) {
        switch (fs.CurrencyFormat) {
        case 0: return c + num;
        case 1: return num + c;
        case 2: return c + QLatin1Char(' ') + num;
        default: return num + QLatin1Char(' ') + c;
        }
    }
    const QString m = QStringLiteral("-");
    // Code 8 has no case of its own: it shares the default layout of minus, number, blank,
    // currency string with any unknown code.
    switch (fs.NegCurrFormat) {
    case 0: return QLatin1Char('(') + c + num + QLatin1Char(')');
    case 1: return m + c + num;
    case 2: return c + m + num;
    case 3: return c + num + m;
    case 4: return QLatin1Char('(') + num + c + QLatin1Char(')');
    case 5: return m + num + c;
    case 6: return num + m + c;
    case 7: return num + c + m;
    case 9: return m + c + QLatin1Char(' ') + num;
    case 10: return num + QLatin1Char(' ') + c + m;
    case 11: return c + QLatin1Char(' ') + num + m;
    case 12: return c + QLatin1Char(' ') + m + num;
    case 13: return num + m + QLatin1Char(' ') + c;
    case 14: return QStringLiteral("(") + c + QLatin1Char(' ') + num + QLatin1Char(')');
    case 15: return QLatin1Char('(') + num + QLatin1Char(' ') + c + QLatin1Char(')');
    default: return m + num + QLatin1Char(' ') + c;
    }
}

// --- Fixed formats ------------------------------------------------------------------

QString znFloatToStr(double Value)
{
    // From 1e15 on a number has 16 or more integer digits, and the rounding to 15 below would
    // change them.
    if (!std::isfinite(Value) || std::fabs(Value) >= 1e15) return VarFloatToStrInvariant(Value);
    Decimal d = toDecimal(Value);
    // Fifteen significant digits remove the binary noise, so 0.1 + 0.2 gives "0.3".
    roundDigits(d, 15);
    // At most 18 decimals: 1e-20 has exp -19, so keep is -1 and the result is "0".
    roundDigits(d, d.exp + 18);
    if (d.digits.empty()) return QStringLiteral("0");
    std::string intPart, fracPart;
    if (d.exp > 0) {
        intPart = d.digits.substr(0, std::min(d.digits.size(), size_t(d.exp)));
        intPart.resize(size_t(d.exp), '0');
        if (size_t(d.exp) < d.digits.size()) fracPart = d.digits.substr(size_t(d.exp));
    } else {
        intPart = "0";
        fracPart = std::string(size_t(-d.exp), '0') + d.digits;
    }
    QString r = QString::fromLatin1(intPart.c_str());
    if (!fracPart.empty()) r += QLatin1Char('.') + QString::fromLatin1(fracPart.c_str());
    return Value < 0 ? QLatin1Char('-') + r : r;
}

// Fixes the decimal point to "." and leaves the thousand separator of the settings, which shows
// when the picture contains a comma.
QString znFormatFloat(const QString& FormatStr, double Value)
{
    TFormatSettings fs = FormatSettings();
    fs.DecimalSeparator = QLatin1Char('.');
    return FormatFloat(FormatStr, Value, fs);
}

QString CurrToStrDot(Currency Value)
{
    TFormatSettings fs = FormatSettings();
    fs.DecimalSeparator = QLatin1Char('.');
    fs.ThousandSeparator = QChar();
    fs.CurrencyString.clear();
    // Some currency layouts put a blank beside the currency string; with that string empty the
    // blank would remain at the end or the front.
    return Trim(CurrToStrF(Value, 2, fs));
}

// "?" keeps the value from the settings, and -1 does the same for the decimals. An empty separator
// leaves it out altogether, so without a decimal separator 12.34 is written as "1234".
QString znCurrToStrF(Currency Value, const QString& ParDecimalSeparator, const QString& ParCurrencyString,
                     const QString& parthousandSeparator, int ParCurrencyDecimals)
{
    const QString ask = QStringLiteral("?");
    TFormatSettings fs = FormatSettings();
    auto sepOf = [](const QString& s) { return s.isEmpty() ? QChar() : s[0]; };
    if (ParDecimalSeparator != ask) fs.DecimalSeparator = sepOf(ParDecimalSeparator);
    if (ParCurrencyString != ask) fs.CurrencyString = ParCurrencyString;
    if (parthousandSeparator != ask) fs.ThousandSeparator = sepOf(parthousandSeparator);
    const int digits = ParCurrencyDecimals == -1 ? fs.CurrencyDecimals : ParCurrencyDecimals;
    return Trim(CurrToStrF(Value, digits, fs));
}

QString znFormatDateTime(const QString& Format, TDateTime DT, const QString& NullValue, QChar DateSep)
{
    // Zero stands for "no date" here, so the zero date at midnight itself cannot be shown.
    if (DT == 0) return NullValue;
    TFormatSettings fs = FormatSettings();
    if (!DateSep.isNull()) fs.DateSeparator = DateSep;
    return FormatDateTime(Format, DT, fs);
}

namespace {
QString isoText(const QDateTime& dt)
{
    return dt.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('T') + dt.toString(QStringLiteral("HH:mm:ss"));
}
}  // namespace

QString DateTimeToUTCString(TDateTime Value, bool UseOffset)
{
    // The zone offset is the one in force at Value (summer or winter time of
    // that date), not today's.
    const QDateTime local = DateTimeToQDateTime(Value);
    if (!UseOffset) return isoText(local.toUTC()) + QLatin1Char('Z');
    // Seconds east of UTC. The sign is written separately and the minutes come from the absolute
    // value: -12600 gives 210 minutes and "-03:30".
    const int offset = local.offsetFromUtc();
    const int a = std::abs(offset) / 60;
    return isoText(local) + QLatin1Char(offset < 0 ? '-' : '+') +
           QString::number(a / 60).rightJustified(2, QLatin1Char('0')) + QLatin1Char(':') +
           QString::number(a % 60).rightJustified(2, QLatin1Char('0'));
}

// Writes the calendar date as it stands, without a shift to UTC, whatever the flag says.
QString UTCDateToStr(TDateTime Value, bool) { return DateTimeToQDate(Value).toString(QStringLiteral("yyyy-MM-dd")); }
QString DateToUTCString(TDateTime Value, bool UseOffset) { return UTCDateToStr(Value, UseOffset); }

QString FormatISODateTimeStr(const QString& Text)
{
    const TDateTime v = StrToDateTimeProtected(Text, 0);
    // Zero marks text that could not be read; it is returned unchanged.
    if (v == 0) return Text;
    return FormatDateTime(QStringLiteral("dd-mm-yyyy hh:nn:ss"), v);
}

// Scales by powers of 1000, not 1024, and takes the largest unit that gives at least 1. Values
// below 1000, negative ones included, match no unit and are written as plain integers.
QString BitesToStrGOST(int64_t Value)
{
    static const struct { double scale; char letter; } scales[] = {
        {1e24, 'Y'}, {1e21, 'Z'}, {1e18, 'E'}, {1e15, 'P'}, {1e12, 'T'}, {1e9, 'G'}, {1e6, 'M'}, {1e3, 'K'}};
    for (const auto& s : scales) {
        const double q = double(Value) / s.scale;
        if (std::trunc(q) <= 0) continue;
        QString text;
        // Fewer decimals as the number grows: 1230000 gives 1.23M and 12300000 gives 12.3M, with
        // the decimal separator of the settings. From 100 on the fraction is cut, not rounded, so
        // 999999 gives 999K.
        if (q < 10) text = FormatFloat(s.letter == 'Z' ? QStringLiteral(",0.###") : QStringLiteral(",0.##"), q);
        else if (q < 100) text = FormatFloat(QStringLiteral(",0.#"), q);
        else text = QString::number(int64_t(std::trunc(q)));
        return text + QLatin1Char(s.letter);
    }
    return QString::number(Value);
}
