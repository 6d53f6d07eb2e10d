/*
 * Converts between TDateTime numbers, calendar parts, Qt date types and text. Decoding goes
 * through splitDateTime, which settles the whole days and the rounded milliseconds, so date and
 * time parts come from the same split. Formatting walks a pattern letter by letter and calls
 * itself for the patterns held in the format settings. Parsing matches a text against strict
 * expressions and hands the numbers to TryEncodeDate and TryEncodeTime, which do the range checks.
 */
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include <cmath>

namespace {
// Splits a TDateTime into whole days and milliseconds of the day.
void splitDateTime(TDateTime dt, int64_t& days, int64_t& msecs)
{
    // Round to the millisecond first, as the platform does.
    const double whole = std::trunc(dt);
    // The sign belongs to the day alone: -1.25 gives day -1 and a fraction of 0.25, which is 06:00
    // on that day, not 18:00 on day -2.
    double frac = std::fabs(dt - whole);
    int64_t ms = static_cast<int64_t>(std::llround(frac * MSecsPerDay));
    int64_t d = static_cast<int64_t>(whole);
    // Rounding can reach a full day, which no clock time can hold: 1.9999999999 rounds to 86400000
    // ms and becomes day 2 at 0 ms.
    if (ms >= static_cast<int64_t>(MSecsPerDay)) {
        ms -= static_cast<int64_t>(MSecsPerDay);
        d += (dt < 0 ? -1 : 1);
    }
    days = d;
    msecs = ms;
}
const QDate kEpoch(1899, 12, 30);

// Proleptic Gregorian calendar by arithmetic (as QDate counts it) for the
// years 1 to 9999: days since 1899-12-30.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // The year is taken to start in March, so January and February belong to the year before and
    // the leap day falls at its very end, where it shifts no other month.
    y -= m <= 2;
    // 400 Gregorian years have 146097 days, so yoe runs from 0 to 399. The y - 399 makes the
    // division round down for negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // With March as month 0, (153 * month + 2) / 5 gives the days before a month: 0 for March, 31
    // for April, 61 for May.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 moves the count from 0000-03-01 to 1970-01-01 and 25569 on to 1899-12-30. For
    // 1899-12-30 itself: era 4, yoe 299, doy 304, doe 109511, and 584388 + 109511 - 719468 + 25569
    // = 0.
    return era * 146097 + int64_t(doe) - 719468 + 25569;
}
constexpr int64_t kFirstDay = -693593;  // 0001-01-01
constexpr int64_t kLastDay = 2958465;   // 9999-12-31
void CivilFromDays(int64_t days, int& year, int& month, int& day)
{
    // Runs DaysFromCivil backwards. Day 0 becomes z 693899, era 4 and doe 109511, then yoe 299,
    // doy 304 and mp 9, which is 30 December 1899.
    const int64_t z = days - 25569 + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(int64_t(yoe) + era * 400 + (month <= 2));
}
}

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool TryEncodeDate(int year, int month, int day, TDateTime& out)
{
    static const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    // The month was checked before, so the table index stays in range. February gets its 29th day
    // here: 2000-02-29 passes, 1900-02-29 does not.
    if (day > kMonthDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0)) return false;
    out = static_cast<double>(DaysFromCivil(year, unsigned(month), unsigned(day)));
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime r;
    if (!TryEncodeDate(year, month, day, r)) throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return r;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out)
{
    if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999) {
        // 24:00:00.000 is accepted as the end of a day and encodes as 1.0, a full day rather than
        // a fraction.
        if (!(hour == 24 && min == 0 && sec == 0 && msec == 0)) return false;
    }
    out = (((hour * 60.0 + min) * 60.0 + sec) * 1000.0 + msec) / MSecsPerDay;
    return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec)
{
    TDateTime r;
    if (!TryEncodeTime(hour, min, sec, msec, r)) throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    return r;
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day)
{
    int64_t days, ms;
    splitDateTime(dt, days, ms);
    if (days >= kFirstDay && days <= kLastDay) {
        CivilFromDays(days, year, month, day);
        return;
    }
    const QDate d = kEpoch.addDays(days);
    year = d.year();
    month = d.month();
    day = d.day();
}

void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec)
{
    int64_t days, ms;
    splitDateTime(dt, days, ms);
    msec = int(ms % 1000);
    ms /= 1000;
    sec = int(ms % 60);
    ms /= 60;
    min = int(ms % 60);
    hour = int(ms / 60);
}

void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec)
{
    DecodeDate(dt, year, month, day);
    DecodeTime(dt, hour, min, sec, msec);
}

// Cuts toward zero, so -1.25 gives -1, the same day splitDateTime finds. Unlike DecodeDate it does
// not round to the millisecond first.
TDateTime DateOf(TDateTime dt) { return std::trunc(dt); }
TDateTime TimeOf(TDateTime dt) { return std::fabs(dt - std::trunc(dt)); }

QDateTime DateTimeToQDateTime(TDateTime dt)
{
    int64_t days, ms;
    splitDateTime(dt, days, ms);
    return QDateTime(kEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

TDateTime QDateTimeToDateTime(const QDateTime& dt)
{
    if (!dt.isValid()) return 0;
    const double days = static_cast<double>(kEpoch.daysTo(dt.date()));
    const double frac = dt.time().msecsSinceStartOfDay() / MSecsPerDay;
    // Before day 0 the time is subtracted, the form splitDateTime expects: 06:00 on day -1 is -1 -
    // 0.25 = -1.25.
    return days >= 0 ? days + frac : days - frac;
}

QDate DateTimeToQDate(TDateTime dt) { return DateTimeToQDateTime(dt).date(); }
TDateTime QDateToDateTime(const QDate& d) { return d.isValid() ? static_cast<double>(kEpoch.daysTo(d)) : 0; }

TDateTime Now() { return QDateTimeToDateTime(QDateTime::currentDateTime()); }
TDateTime Date() { return QDateToDateTime(QDate::currentDate()); }
TDateTime Time() { return QTime::currentTime().msecsSinceStartOfDay() / MSecsPerDay; }

#include "core/FormatSettings.h"
#include <QRegularExpression>

namespace {
QString pad(int v, int width) { return QString::number(v).rightJustified(width, QLatin1Char('0')); }

void appendFormat(QString& out, const QString& fmt, TDateTime dt, const TFormatSettings& fs, int depth);

// depth counts how far a pattern from the settings is nested in another. Below 2 such patterns are
// expanded; at 2 they are not, so a ShortDateFormat that contains ddddd cannot recurse without
// end.
void appendFormatImpl(QString& out, const QString& fmt, TDateTime dt, const TFormatSettings& fs, int depth)
{
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
    const int n = fmt.size();
    bool lastWasHour = false;
    // Searched for in the whole pattern beforehand, because in "h:nn am/pm" the hour is written
    // before the marker is reached.
    bool hasAmPm = fmt.contains(QLatin1String("am/pm"), Qt::CaseInsensitive) ||
                   fmt.contains(QLatin1String("a/p"), Qt::CaseInsensitive) ||
                   fmt.contains(QLatin1String("ampm"), Qt::CaseInsensitive);
    int i = 0;
    auto count = [&](QChar c) {
        int k = 0;
        while (i + k < n && fmt[i + k].toLower() == c.toLower()) ++k;
        return k;
    };
    while (i < n) {
        const QChar c = fmt[i];
        const QChar lc = c.toLower();
        // A quoted piece is copied without its quotes and not interpreted. Without a closing quote
        // it takes the rest of the pattern, and i ends past n, which stops the loop.
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            int j = i + 1;
            while (j < n && fmt[j] != c) ++j;
            out += fmt.mid(i + 1, j - i - 1);
            i = j + 1;
            continue;
        }
        if (lc == QLatin1Char('d')) {
            // Qt numbers Monday 1 to Sunday 7; % 7 turns Sunday into 0, so the name lists are read
            // with Sunday first. A name missing from the lists comes out empty.
            int k = count(c);
            if (k == 1) out += QString::number(d);
            else if (k == 2) out += pad(d, 2);
            else if (k == 3) out += fs.ShortDayNames.value(DateTimeToQDate(dt).dayOfWeek() % 7);
            else if (k == 4) out += fs.LongDayNames.value(DateTimeToQDate(dt).dayOfWeek() % 7);
            else if (k == 5 && depth < 2) appendFormat(out, fs.ShortDateFormat, dt, fs, depth + 1);
            else if (depth < 2) appendFormat(out, fs.LongDateFormat, dt, fs, depth + 1);
            i += k;
            lastWasHour = false;
            continue;
        }
        if (lc == QLatin1Char('m')) {
            int k = count(c);
            // One or two m after an hour are minutes. Separators and quoted text leave lastWasHour
            // set, so "hh:mm" gives minutes, while in "dd.mm.yyyy" no hour came before and mm is
            // the month.
            if (lastWasHour && k <= 2) {
                out += k == 1 ? QString::number(mi) : pad(mi, 2);
            } else if (k == 1) out += QString::number(mo);
            else if (k == 2) out += pad(mo, 2);
            else if (k == 3) out += fs.ShortMonthNames.value(mo - 1);
            else out += fs.LongMonthNames.value(mo - 1);
            i += k;
            lastWasHour = false;
            continue;
        }
        if (lc == QLatin1Char('y')) {
            int k = count(c);
            out += k <= 2 ? pad(y % 100, 2) : pad(y, 4);
            i += k;
            lastWasHour = false;
            continue;
        }
        if (lc == QLatin1Char('h')) {
            int k = count(c);
            int hh = h;
            if (hasAmPm) { hh = h % 12; if (hh == 0) hh = 12; }
            out += k == 1 ? QString::number(hh) : pad(hh, 2);
            i += k;
            lastWasHour = true;
            continue;
        }
        if (lc == QLatin1Char('n')) {
            int k = count(c);
            out += k == 1 ? QString::number(mi) : pad(mi, 2);
            i += k;
            lastWasHour = false;
            continue;
        }
        if (lc == QLatin1Char('s')) {
            int k = count(c);
            out += k == 1 ? QString::number(s) : pad(s, 2);
            i += k;
            lastWasHour = false;
            continue;
        }
        if (lc == QLatin1Char('z')) {
            int k = count(c);
            out += k == 1 ? QString::number(ms) : pad(ms, 3);
            i += k;
            continue;
        }
        if (lc == QLatin1Char('t')) {
            int k = count(c);
            if (depth < 2) appendFormat(out, k == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, dt, fs, depth + 1);
            i += k;
            continue;
        }
        // At depth 2 the test fails and c is copied as a plain letter, unlike t and ddddd, which
        // then print nothing.
        if (lc == QLatin1Char('c') && depth < 2) {
            appendFormat(out, fs.ShortDateFormat, dt, fs, depth + 1);
            if (h != 0 || mi != 0 || s != 0 || ms != 0) {
                out += QLatin1Char(' ');
                appendFormat(out, fs.LongTimeFormat, dt, fs, depth + 1);
            }
            ++i;
            continue;
        }
        // am/pm and a/p print fixed lower-case texts, ampm the settings' own strings. An a that
        // starts none of the three falls through and is copied as it is.
        if (lc == QLatin1Char('a')) {
            const QString rest = fmt.mid(i);
            if (rest.startsWith(QLatin1String("am/pm"), Qt::CaseInsensitive)) {
                out += h < 12 ? QStringLiteral("am") : QStringLiteral("pm");
                i += 5;
                continue;
            }
            if (rest.startsWith(QLatin1String("a/p"), Qt::CaseInsensitive)) {
                out += h < 12 ? QStringLiteral("a") : QStringLiteral("p");
                i += 3;
                continue;
            }
            if (rest.startsWith(QLatin1String("ampm"), Qt::CaseInsensitive)) {
                out += h < 12 ? fs.TimeAMString : fs.TimePMString;
                i += 4;
                continue;
            }
        }
        if (c == QLatin1Char('/')) { out += fs.DateSeparator; ++i; continue; }
        if (c == QLatin1Char(':')) { out += fs.TimeSeparator; ++i; continue; }
        out += c;
        ++i;
    }
}

void appendFormat(QString& out, const QString& fmt, TDateTime dt, const TFormatSettings& fs, int depth)
{
    appendFormatImpl(out, fmt, dt, fs, depth);
}
}  // namespace

QString FormatDateTime(const QString& format, TDateTime dt, const TFormatSettings& fs)
{
    QString out;
    appendFormat(out, format.isEmpty() ? QStringLiteral("c") : format, dt, fs, 0);
    return out;
}

QString FormatDateTime(const QString& format, TDateTime dt) { return FormatDateTime(format, dt, FormatSettings()); }
QString DateTimeToStr(TDateTime dt) { return FormatDateTime(QStringLiteral("c"), dt); }
QString DateToStr(TDateTime dt) { return FormatDateTime(FormatSettings().ShortDateFormat, dt); }
QString TimeToStr(TDateTime dt) { return FormatDateTime(FormatSettings().LongTimeFormat, dt); }

namespace {
// Order of day, month and year in the short date format: "DMY", "MDY" or "YMD".
QString dateOrder(const TFormatSettings& fs)
{
    // Keeps the first place of each letter: "dd.MM.yyyy" gives DMY and "yyyy-mm-dd" gives YMD. A
    // pattern that lacks one of the three falls back to DMY.
    QString order;
    for (QChar c : fs.ShortDateFormat.toLower()) {
        const QChar u = c.toUpper();
        if ((u == QLatin1Char('D') || u == QLatin1Char('M') || u == QLatin1Char('Y')) && !order.contains(u)) order += u;
    }
    return order.size() == 3 ? order : QStringLiteral("DMY");
}

bool parseTimePart(const QString& t, TDateTime& out)
{
    static const QRegularExpression re(QStringLiteral("^(\\d{1,2})[:.](\\d{1,2})(?:[:.](\\d{1,2})(?:[.,](\\d{1,3}))?)?$"));
    const auto m = re.match(t.trimmed());
    if (!m.hasMatch()) return false;
    int ms = 0;
    // The fraction is filled up on the right, since .5 means 500 ms, not 5.
    if (m.capturedLength(4)) ms = m.captured(4).leftJustified(3, QLatin1Char('0')).toInt();
    return TryEncodeTime(m.captured(1).toInt(), m.captured(2).toInt(), m.capturedLength(3) ? m.captured(3).toInt() : 0, ms, out);
}

bool parseDatePart(const QString& t, TDateTime& out)
{
    const QString s = t.trimmed();
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    auto m = iso.match(s);
    if (m.hasMatch()) return TryEncodeDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), out);
    static const QRegularExpression parts(QStringLiteral("^(\\d{1,4})[./-](\\d{1,2})(?:[./-](\\d{1,4}))?$"));
    m = parts.match(s);
    if (!m.hasMatch()) return false;
    const TFormatSettings& fs = FormatSettings();
    const QString order = dateOrder(fs);
    int a = m.captured(1).toInt(), b = m.captured(2).toInt();
    bool hasThird = m.capturedLength(3) > 0;
    int c = hasThird ? m.captured(3).toInt() : 0;
    // A year written with one or two digits gets a century: 49 becomes 2049 and 50 becomes 1950.
    // The test is on the length of the text, so 0094 remains the year 94.
    int y, mo, d;
    if (!hasThird) {
        // With the current year assumed, 29 February written without a year is refused in a common
        // year.
        y = QDate::currentDate().year();
        if (order == QLatin1String("MDY")) { mo = a; d = b; }
        else if (order == QLatin1String("YMD")) { mo = a; d = b; }
        else { d = a; mo = b; }
    } else if (order == QLatin1String("MDY")) { mo = a; d = b; y = c; if (m.capturedLength(3) <= 2) y += (y < 50 ? 2000 : 1900); }
    else if (order == QLatin1String("YMD")) { y = a; mo = b; d = c; if (m.capturedLength(1) <= 2) y += (y < 50 ? 2000 : 1900); }
    else { d = a; mo = b; y = c; if (m.capturedLength(3) <= 2) y += (y < 50 ? 2000 : 1900); }
    return TryEncodeDate(y, mo, d, out);
}
}  // namespace

bool TryStrToDate(const QString& text, TDateTime& out) { return parseDatePart(text, out); }
bool TryStrToTime(const QString& text, TDateTime& out) { return parseTimePart(text, out); }

bool TryStrToDateTime(const QString& text, TDateTime& out)
{
    QString s = text.trimmed();
    if (s.isEmpty()) return false;
    // T is looked for first, then the first space. parseTimePart trims its piece, so several
    // spaces between date and time do no harm.
    int sep = s.indexOf(QLatin1Char('T'));
    if (sep < 0) sep = s.indexOf(QLatin1Char(' '));
    // A single piece is tried as a date first, because dots fit both forms. With the order DMY,
    // 10.12 is the tenth of December, while 08.49 has no month 49 and is read as 08:49.
    if (sep < 0) {
        if (parseDatePart(s, out)) return true;
        return parseTimePart(s, out);
    }
    TDateTime d, t;
    if (!parseDatePart(s.left(sep), d)) return false;
    if (!parseTimePart(s.mid(sep + 1), t)) return false;
    out = d >= 0 ? d + t : d - t;
    return true;
}
