/*
 * Turns moments into whole milliseconds and converts UTC and internet date texts to local time.
 * MillisecondsBetween rests on DateTimeToMilliseconds, and both conversions to local time leave
 * the zone rules to Qt. GMTToLocalDateTime first brings the text forms to one order of day, month,
 * year, time and zone, then reads that order once.
 */
#include "core/DateZones.h"
#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>

int64_t DateTimeToMilliseconds(TDateTime dt)
{
    const double whole = std::trunc(dt);
    // A fraction that rounds to a full day needs no carry here, as the sum simply moves into the
    // next day.
    return (static_cast<int64_t>(whole) + DateDelta) * static_cast<int64_t>(MSecsPerDay) +
           static_cast<int64_t>(std::llround(std::fabs(dt - whole) * MSecsPerDay));
}

int64_t MillisecondsBetween(TDateTime a, TDateTime b)
{
    // Subtracting the doubles would go wrong below zero, where the fraction runs forward: -1.75 is
    // 18:00 on day -1, so it lies 21600000 ms before 0, not 1.75 days.
    const int64_t d = DateTimeToMilliseconds(a) - DateTimeToMilliseconds(b);
    return d < 0 ? -d : d;
}

TDateTime UTCToLocalDateTime(TDateTime Value)
{
    QDateTime utc = DateTimeToQDateTime(Value);
    // Only relabels the same date and clock as UTC; toLocalTime then does the shift.
    utc.setTimeSpec(Qt::UTC);
    return QDateTimeToDateTime(utc.toLocalTime());
}

TDateTime GMTToLocalDateTime(const QString& Text)
{
    static const QStringList months = {QStringLiteral("JAN"), QStringLiteral("FEB"), QStringLiteral("MAR"), QStringLiteral("APR"),
                                       QStringLiteral("MAY"), QStringLiteral("JUN"), QStringLiteral("JUL"), QStringLiteral("AUG"),
                                       QStringLiteral("SEP"), QStringLiteral("OCT"), QStringLiteral("NOV"), QStringLiteral("DEC")};
    QString t = Text.trimmed().toUpper();
    // The weekday, with or without its comma, says nothing.
    static const QRegularExpression weekday(QStringLiteral("^(MON|TUE|WED|THU|FRI|SAT|SUN)[A-Z]*,?\\s+"));
    t.remove(weekday);
    static const QRegularExpression rfc850(QStringLiteral("^([0-9]{1,2})-([A-Z]{3})-([0-9]{2,4})\\b"));
    t.replace(rfc850, QStringLiteral("\\1 \\2 \\3"));
    QStringList p = t.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // asctime: "Nov 6 08:49:37 1994" to "6 Nov 1994 08:49:37".
    if (p.size() >= 4 && months.contains(p[0])) p = QStringList{p[1], p[0], p[3], p[2]} + p.mid(4);
    if (p.size() < 4) return 0;
    bool ok1, ok2;
    const int day = p[0].toInt(&ok1);
    // An unknown month gives -1 + 1 = 0 and is refused below.
    const int month = int(months.indexOf(p[1].left(3))) + 1;
    int year = p[2].toInt(&ok2);
    if (!ok1 || !ok2 || month < 1) return 0;
    // Two digits from 69 up mean 19xx, lower ones 20xx: 94 is 1994, 26 is 2026. Three digits count
    // from 1900.
    if (p[2].size() <= 2) year += year > 68 ? 1900 : 2000;
    else if (p[2].size() == 3) year += 1900;
    const QStringList hms = p[3].split(u':');
    if (hms.size() < 2 || hms.size() > 3) return 0;
    int parts[3] = {0, 0, 0};
    for (int i = 0; i < int(hms.size()); ++i) {
        bool ok;
        parts[i] = hms[i].toInt(&ok);
        if (!ok) return 0;
    }
    int offset = 0;  // minutes east of UTC
    if (p.size() > 4) {
        static const QHash<QString, int> names = {{QStringLiteral("GMT"), 0},    {QStringLiteral("UT"), 0},     {QStringLiteral("UTC"), 0},
                                                  {QStringLiteral("Z"), 0},      {QStringLiteral("EST"), -300}, {QStringLiteral("EDT"), -240},
                                                  {QStringLiteral("CST"), -360}, {QStringLiteral("CDT"), -300}, {QStringLiteral("MST"), -420},
                                                  {QStringLiteral("MDT"), -360}, {QStringLiteral("PST"), -480}, {QStringLiteral("PDT"), -420}};
        const QString z = p[4];
        if (names.contains(z)) {
            offset = names.value(z);
        } else if ((z.startsWith(u'+') || z.startsWith(u'-')) && z.size() == 5) {
            bool ok;
            const int v = z.mid(1).toInt(&ok);
            if (!ok) return 0;
            // +0330 is read as 330: 3 * 60 + 30 = 210 minutes; -0500 gives -300.
            offset = (v / 100 * 60 + v % 100) * (z[0] == u'-' ? -1 : 1);
        } else {
            return 0;
        }
    }
    const QDate date(year, month, day);
    const QTime time(parts[0], parts[1], parts[2]);
    // QDate and QTime check the ranges, so 31 June or 24:00 also ends in 0.
    if (!date.isValid() || !time.isValid()) return 0;
    const QDateTime moment(date, time, Qt::OffsetFromUTC, offset * 60);
    return QDateTimeToDateTime(moment.toLocalTime());
}
