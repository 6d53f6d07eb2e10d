#include "core/Parsers.h"
#include "core/FormatSettings.h"
#include <QDateTime>
#include <charconv>
#include <cmath>

namespace {

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

int hexValue(QChar c)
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
    if (i >= n) return false;
    uint64_t v = 0;
    if (hex) {
        int digits = 0;
        for (; i < n; ++i) {
            const int h = hexValue(text[i]);
            if (h < 0) return false;
            if (v == 0 && h == 0) continue;  // leading zeros
            if (++digits > bits / 4) return false;
            v = (v << 4) | uint64_t(h);
        }
        int64_t s = bits == 32 ? int64_t(int32_t(uint32_t(v))) : int64_t(v);
        out = neg ? int64_t(uint64_t(0) - uint64_t(s)) : s;
        if (bits == 32) out = int32_t(uint32_t(uint64_t(out)));
        return true;
    }
    const uint64_t limit = neg ? (uint64_t(1) << (bits - 1)) : (uint64_t(1) << (bits - 1)) - 1;
    for (; i < n; ++i) {
        if (!isAsciiDigit(text[i])) return false;
        const uint64_t d = uint64_t(text[i].unicode() - u'0');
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

bool scanNumber(const QString& s, int& pos, int& number, int& charCount)
{
    scanBlanks(s, pos);
    int i = pos;
    int n = 0;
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
    if (sym.isEmpty()) return false;
    scanBlanks(s, pos);
    if (QStringView(s).mid(pos).startsWith(sym, Qt::CaseInsensitive)) {
        pos += int(sym.size());
        return true;
    }
    return false;
}

enum class DateOrder { DMY, MDY, YMD };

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
        y = currentYear;
        yearLen = 4;
        if (order == DateOrder::DMY) { d = n1; m = n2; }
        else { m = n1; d = n2; }
    }
    scanChar(s, pos, fs.DateSeparator);
    scanBlanks(s, pos);
    if (yearLen <= 2) {
        const int centuryBase = currentYear - fs.TwoDigitYearCenturyWindow;
        y += centuryBase / 100 * 100;
        if (fs.TwoDigitYearCenturyWindow > 0 && y < centuryBase) y += 100;
    }
    return TryEncodeDate(y, m, d, out);
}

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
    if (baseHour < 0) {
        if (scanString(s, pos, fs.TimeAMString) || scanString(s, pos, QStringLiteral("AM"))) baseHour = 0;
        else if (scanString(s, pos, fs.TimePMString) || scanString(s, pos, QStringLiteral("PM"))) baseHour = 12;
    }
    if (baseHour >= 0) {
        if (hour == 0 || hour > 12) return false;
        if (hour == 12) hour = 0;
        hour += baseHour;
    }
    scanBlanks(s, pos);
    return TryEncodeTime(hour, minute, sec, msec, out);
}

TDateTime combine(TDateTime date, TDateTime time) { return date >= 0 ? date + time : date - time; }

// Removes characters from the ends until the text begins and ends with a digit.
void stripToDigits(QString& s)
{
    while (!s.isEmpty() && !(isAsciiDigit(s.front()) && isAsciiDigit(s.back()))) {
        if (isAsciiDigit(s.front())) s.chop(1);
        else s.remove(0, 1);
    }
}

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
    auto part = [&](int from, int len) { return StrToIntProtected(s.mid(from - 1, len), 0); };
    auto at = [&](int pos1) { return pos1 <= n ? s[pos1 - 1] : QChar(); };
    int year, month, day;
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
        minute = part(14, 2);
        if (n >= 17 && isAsciiDigit(at(16)) && isAsciiDigit(at(17))) sec = part(16, 2);
    }
    // Zone offset: "+hh[:mm]" is ahead of UTC, so it is subtracted.
    int offsetSecs = 0;
    const QString tail = s.mid(13);
    qsizetype sign = tail.indexOf(QLatin1Char('+'));
    int dir = -1;
    if (sign < 0) {
        sign = tail.indexOf(QLatin1Char('-'));
        dir = 1;
    }
    if (sign >= 0) {
        const int p = int(sign) + 14;  // 1-based position of the sign in S
        const int offHours = part(p + 1, 2);
        int offMinutes = 0;
        if (n - p > 3) {
            if (isIsoTimeSep(at(p + 3), fs)) offMinutes = part(p + 4, 2);
            else if (isAsciiDigit(at(p + 3)) && isAsciiDigit(at(p + 4))) offMinutes = part(p + 3, 2);
        }
        offsetSecs = dir * (offHours * 3600 + offMinutes * 60);
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, sec, msec);
    if (year > 9999 || !date.isValid() || !time.isValid()) return false;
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
    out = int(v);
    return true;
}

bool TryStrToInt64(const QString& text, int64_t& out) { return readInteger(text, 64, out); }

bool TryStrToFloat(const QString& text, double& out, const TFormatSettings& fs)
{
    const QString s = text.trimmed();
    const int n = int(s.size());
    std::string ascii;
    ascii.reserve(size_t(n));
    int i = 0;
    if (i < n && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) {
        if (s[i] == QLatin1Char('-')) ascii += '-';
        ++i;
    }
    int mantissaDigits = 0;
    while (i < n && isAsciiDigit(s[i])) { ascii += char(s[i].unicode()); ++i; ++mantissaDigits; }
    if (i < n && s[i] == fs.DecimalSeparator) {
        ascii += '.';
        ++i;
        while (i < n && isAsciiDigit(s[i])) { ascii += char(s[i].unicode()); ++i; ++mantissaDigits; }
    }
    if (mantissaDigits == 0) return false;
    if (i < n && (s[i] == QLatin1Char('E') || s[i] == QLatin1Char('e'))) {
        ascii += 'e';
        ++i;
        if (i < n && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) { ascii += char(s[i].unicode()); ++i; }
        int expDigits = 0;
        while (i < n && isAsciiDigit(s[i])) { ascii += char(s[i].unicode()); ++i; ++expDigits; }
        if (expDigits == 0) return false;
    }
    if (i != n) return false;
    if (ascii.front() == '.' || (ascii.size() > 1 && ascii[0] == '-' && ascii[1] == '.'))
        ascii.insert(ascii.front() == '-' ? 1 : 0, 1, '0');
    double v = 0;
    const auto res = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    if (res.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow does not read.
        const auto e = ascii.find('e');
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
    return scanDate(text, pos, out, fs) && pos >= text.size();
}

bool TryStrToTime(const QString& text, TDateTime& out, const TFormatSettings& fs)
{
    int pos = 0;
    return scanTime(text, pos, out, fs) && pos >= text.size();
}

bool TryStrToDateTime(const QString& text, TDateTime& out, const TFormatSettings& fs)
{
    int pos = 0;
    TDateTime date;
    if (scanDate(text, pos, date, fs)) {
        while (pos < text.size() && !isAsciiDigit(text[pos])) ++pos;
        if (pos >= text.size()) { out = date; return true; }
        TDateTime time;
        if (scanTime(text, pos, time, fs) && pos >= text.size()) {
            out = combine(date, time);
            return true;
        }
    }
    return TryStrToTime(text, out, fs);
}

// --- Tolerant converters ---------------------------------------------------------

int StrToIntProtected(const QString& Value, int Default)
{
    int v;
    return TryStrToInt(Value.trimmed(), v) ? v : Default;
}

int64_t StrToInt64Protected(const QString& Value, int64_t Default)
{
    int64_t v;
    return TryStrToInt64(Value.trimmed(), v) ? v : Default;
}

double StrToFloatProtected(const QString& Value, double Default)
{
    const TFormatSettings& fs = FormatSettings();
    QString s = Value.trimmed();
    s.remove(QLatin1Char(' '));
    s.remove(QChar(0x00A0));
    s = s.trimmed();
    // From the right: the rightmost separator inside the number becomes the
    // decimal separator, separators to its left are dropped, and trailing
    // non-digits are dropped.
    bool placed = false;
    for (qsizetype i = s.size() - 1; i >= 0; --i) {
        const QChar c = s[i];
        if (isAsciiDigit(c)) continue;
        if ((c == QLatin1Char('+') || c == QLatin1Char('-')) &&
            (i == 0 || s[i - 1] == QLatin1Char('E') || s[i - 1] == QLatin1Char('e')))
            continue;
        if (c == QLatin1Char('E') || c == QLatin1Char('e')) continue;
        if (i == s.size() - 1) {
            s.remove(i, 1);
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

bool StrToBoolProtected(const QString& Value)
{
    static const char16_t* const falseTexts[] = {u"", u"0", u"-", u"FALSE", u"НЕТ", u"ЛОЖЬ", u"NO", u"NONE", u"NULL"};
    const QString s = Value.trimmed();
    for (const char16_t* f : falseTexts)
        if (s.compare(QString::fromUtf16(f), Qt::CaseInsensitive) == 0) return false;
    return true;
}

TDateTime StrToDateProtected(const QString& Value, TDateTime Default)
{
    const TFormatSettings& fs = FormatSettings();
    QString s = Value.trimmed().toUpper();
    s.remove(QLatin1Char(' '));
    static const char16_t* const monthNames[3][12] = {
        {u"ЯНВАРЬ", u"ФЕВРАЛЬ", u"МАРТ", u"АПРЕЛЬ", u"МАЙ", u"ИЮНЬ", u"ИЮЛЬ", u"АВГУСТ", u"СЕНТЯБРЬ", u"ОКТЯБРЬ", u"НОЯБРЬ", u"ДЕКАБРЬ"},
        {u"ЯНВАРЯ", u"ФЕВРАЛЯ", u"МАРТА", u"АПРЕЛЯ", u"МАЯ", u"ИЮНЯ", u"ИЮЛЯ", u"АВГУСТА", u"СЕНТЯБРЯ", u"ОКТЯБРЯ", u"НОЯБРЯ", u"ДЕКАБРЯ"},
        {u"ЯНВ", u"ФЕВ", u"МАР", u"АПР", u"МАЙ", u"ИЮН", u"ИЮЛ", u"АВГ", u"СЕН", u"ОКТ", u"НОЯ", u"ДЕК"}};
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
    if (separators == 1) s = QStringLiteral("01") + fs.DateSeparator + s;
    if (s.isEmpty()) return Default;
    TDateTime d;
    if (TryStrToDate(s, d, fs)) return d;
    if (TryStrToDate(s, d, withYmdOrder(fs))) return d;
    return Default;
}

TDateTime StrToTimeProtected(const QString& Value, TDateTime Default)
{
    const QString s = Value.trimmed();
    if (s.isEmpty()) return Default;
    TDateTime t;
    return TryStrToTime(s, t, FormatSettings()) ? t : Default;
}

TDateTime StrToDateTimeProtected(const QString& Value, TDateTime Default)
{
    const TFormatSettings& fs = FormatSettings();
    QString s = Value.trimmed().toUpper();
    if (s.size() >= 11 && s[10] == QLatin1Char('T')) {
        TDateTime r;
        return readIsoDateTime(s, fs, r) ? r : Default;
    }
    stripToDigits(s);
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
