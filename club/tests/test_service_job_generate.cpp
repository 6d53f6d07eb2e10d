// The generation of service events without a database, against what Python's
// datetime computes for the same input (fixtures/service_job_generate_oracle.py,
// run here): the events of a table of templates and periods, the dates of the
// period dialog's items for every week day of a fake clock and at month ends,
// and the durations across midnight.
#include "club/ServiceJobGenerate.h"
#include "cmake/orv_test_paths.h"
#include "core/tests/TestEvents.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <gtest/gtest.h>

namespace {
QJsonObject Oracle()
{
    // The script's output is kept after the first good run, so the tests share one Python process.
    // A failed run leaves the cache empty, and the next call starts the script again.
    static QJsonObject cached;
    if (!cached.isEmpty()) return cached;
    TTestProcess p;
    const QString script = QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/club/tests/fixtures/service_job_generate_oracle.py");
    p.start(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3"),
            {script});
    // ADD_FAILURE is used because an ASSERT macro can't stand in a function that returns a value.
    // The empty object returned here then stops each test at its own check of the number of cases.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << p.readAllStandardError().toStdString();
        return {};
    }
    cached = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    return cached;
}

// Turns a fixture time into seconds since midnight, as "01:30" into 5400. A JSON null becomes -1,
// which keeps a missing time apart from midnight, whose value is 0.
int Sec(const QJsonValue& V)
{
    if (V.isNull()) return -1;
    const QTime t = QTime::fromString(V.toString(), QStringLiteral("HH:mm"));
    return t.msecsSinceStartOfDay() / 1000;
}
// Formats seconds as a clock time and wraps at 24 hours: 90000 gives "01:00", the same as 3600.
// Comparisons through it check the time of day, not whether an end lies on the next day.
QString HM(int Sec) { return QTime(0, 0).addSecs(Sec).toString(QStringLiteral("HH:mm")); }
QDate JobDate(const QJsonValue& V) { return QDate::fromString(V.toString(), Qt::ISODate); }
}  // namespace

TEST(ServiceJobGenerate, TheEventsOfTemplatesOverPeriodsAsPythonCountsThem) {
    const QJsonArray cases = Oracle().value(QStringLiteral("generation")).toArray();
    ASSERT_GE(cases.size(), 5);
    for (const QJsonValue& cv : cases) {
        const QJsonObject c = cv.toObject();
        const std::string name = c.value(QStringLiteral("name")).toString().toStdString();
        TServiceJobTemplates templates;
        for (const QJsonValue& tv : c.value(QStringLiteral("templates")).toArray()) {
            const QJsonObject t = tv.toObject();
            TServiceJobTemplate x;
            x.TemplateID = t.value(QStringLiteral("id")).toInteger();
            // A number derived from the template's own, as 7003 for template 3, so the check of
            // ServiceID below shows that the service comes from the same template.
            x.ServiceID = 7000 + x.TemplateID;
            x.WeekDay = t.value(QStringLiteral("week_day")).toInt(0);
            x.StartSec = Sec(t.value(QStringLiteral("start")));
            x.EndSec = Sec(t.value(QStringLiteral("end")));
            // A null duration is turned into -1 by hand, since toInt() would give 0 and a missing
            // duration would look like one of no minutes.
            x.Duration = t.value(QStringLiteral("duration")).isNull() ? -1 : t.value(QStringLiteral("duration")).toInt();
            x.TemplatePerformer = t.value(QStringLiteral("perf_t")).toInteger();
            x.ServicePerformer = t.value(QStringLiteral("perf_s")).toInteger();
            x.ClientID = t.value(QStringLiteral("client")).toInteger();
            templates.Add(x);
        }
        // Events that are already there, keyed by ISO date and template ID, as "2026-03-02|5". The
        // callback given to the planner has to build the very same text, or the lookup misses.
        QSet<QString> existing;
        for (const QJsonValue& e : c.value(QStringLiteral("existing")).toArray())
            existing.insert(e.toArray()[0].toString() + u'|' + QString::number(e.toArray()[1].toInteger()));
        const auto plan = PlanServiceJobEvents(templates, JobDate(c.value(QStringLiteral("from"))), JobDate(c.value(QStringLiteral("to"))),
                                               [&](const QDate& Day, int64_t Tmpl) {
                                                   return existing.contains(Day.toString(Qt::ISODate) + u'|' + QString::number(Tmpl));
                                               });
        const QJsonArray expected = c.value(QStringLiteral("events")).toArray();
        // Asserted because the loop indexes plan by the positions of expected. Events are compared
        // position by position, so their order counts too.
        ASSERT_EQ(plan.size(), size_t(expected.size())) << name;
        for (int i = 0; i < expected.size(); ++i) {
            const QJsonArray e = expected[i].toArray();
            const TServiceJobEventPlan& p = plan[size_t(i)];
            EXPECT_EQ(p.Date.toString(Qt::ISODate), e[0].toString()) << name << " #" << i;
            EXPECT_EQ(p.Template->TemplateID, e[1].toInteger()) << name << " #" << i;
            EXPECT_EQ(p.Template->ServiceID, 7000 + e[1].toInteger()) << name << " #" << i;
            EXPECT_EQ(HM(p.StartSec), e[2].toString()) << name << " #" << i;
            EXPECT_EQ(HM(p.EndSec), e[3].toString()) << name << " #" << i;
            EXPECT_EQ(p.Performer, e[4].toInteger()) << name << " #" << i;
            EXPECT_EQ(p.ClientID, e[5].toInteger()) << name << " #" << i;
        }
    }
}

TEST(ServiceJobGenerate, ThePeriodItemsForEveryWeekDayOfAFakeClock) {
    const QStringList items = ServiceJobPeriodItems();
    ASSERT_EQ(items.size(), 7);
    EXPECT_EQ(items[0], QStringLiteral("Вручную"));
    EXPECT_EQ(items[3], QStringLiteral("На следующую неделю"));
    EXPECT_EQ(items[6], QStringLiteral("На следующий месяц"));
    const QJsonArray cases = Oracle().value(QStringLiteral("periods")).toArray();
    // Seven items less the manual one leave six with dates, and six over seven week days make 42
    // cases.
    ASSERT_GE(cases.size(), 42);
    QSet<int> weekdays;
    for (const QJsonValue& cv : cases) {
        const QJsonObject c = cv.toObject();
        const QDate today = JobDate(c.value(QStringLiteral("today")));
        weekdays.insert(today.dayOfWeek());
        EXPECT_EQ(today.dayOfWeek(), c.value(QStringLiteral("weekday")).toInt());
        QDate from, to;
        ServiceJobPeriodFor(c.value(QStringLiteral("index")).toInt(), today, from, to);
        const std::string at = c.value(QStringLiteral("today")).toString().toStdString() + " item " +
                                std::to_string(c.value(QStringLiteral("index")).toInt());
        EXPECT_EQ(from.toString(Qt::ISODate), c.value(QStringLiteral("from")).toString()) << at;
        EXPECT_EQ(to.toString(Qt::ISODate), c.value(QStringLiteral("to")).toString()) << at;
    }
    // A full set proves that the fixture reached each week day, which the number of cases alone
    // doesn't.
    EXPECT_EQ(weekdays.size(), 7);
    // "Вручную" leaves both dates, empty ones too.
    QDate from(2026, 3, 1), to;
    // One valid and one invalid date go in, and both must come out as they were, whatever today
    // is.
    ServiceJobPeriodFor(0, QDate(2026, 12, 16), from, to);
    EXPECT_EQ(from, QDate(2026, 3, 1));
    EXPECT_FALSE(to.isValid());
}

TEST(ServiceJobGenerate, DurationsAcrossMidnightAndEndTimes) {
    const QJsonArray cases = Oracle().value(QStringLiteral("durations")).toArray();
    ASSERT_GE(cases.size(), 6);
    for (const QJsonValue& cv : cases) {
        const QJsonObject c = cv.toObject();
        // Both times are seconds of one day, so a span over midnight comes with e less than s.
        const int s = Sec(c.value(QStringLiteral("start"))), e = Sec(c.value(QStringLiteral("end")));
        const int minutes = c.value(QStringLiteral("minutes")).toInt();
        EXPECT_EQ(ServiceJobDurationMinutes(s, e), minutes) << c.value(QStringLiteral("start")).toString().toStdString() << "-"
                                                            << c.value(QStringLiteral("end")).toString().toStdString();
        // The end a template without its own end gets from that duration.
        EXPECT_EQ(HM(ServiceJobEndSec(s, -1, minutes)), c.value(QStringLiteral("end")).toString());
    }
    // Times are in seconds but the duration is in minutes: 36000 + 90 * 60 = 41400, which is
    // 11:30.
    EXPECT_EQ(ServiceJobEndSec(10 * 3600, 0, 90), 11 * 3600 + 30 * 60);  // 00:00 end: the duration counts
    EXPECT_EQ(ServiceJobEndSec(10 * 3600, 0, -1), 10 * 3600);            // neither: the start
    // Start plus duration would be 11:00 here, so 10:00 can only come from the given end.
    EXPECT_EQ(ServiceJobEndSec(9 * 3600, 10 * 3600, 120), 10 * 3600);    // its own end wins
}
