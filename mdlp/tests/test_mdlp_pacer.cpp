// Request pacing with a clock of the test's own, and the Moscow time fix
// checked against Python's zoneinfo.
#include "core/DateTime.h"
#include "mdlp/MdlpPacer.h"
#include "core/tests/TestEvents.h"

#include <QDateTime>
#include <QMap>
#include <QProcess>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace {

struct FakeTicks {
    uint64_t Now = 5000000;
    QMap<QString, uint64_t> Saved;
    QList<unsigned> Waits;
    TMdlpPacerClock Clock()
    {
        TMdlpPacerClock c;
        c.Ticks = [this] { return Now; };
        c.GetSaved = [this](const QString& K, uint64_t& V) {
            if (!Saved.contains(K)) return false;
            V = Saved[K];
            return true;
        };
        c.Save = [this](const QString& K, uint64_t V) { Saved[K] = V; };
        c.Wait = [this](unsigned Ms, TWaitHandle*) {
            Waits << Ms;
            Now += Ms;
        };
        return c;
    }
};

TEST(MdlpPacer, WaitsOnlyAfterA429ForTheSameOrganisation)
{
    FakeTicks t;
    TMdlpPacer p(t.Clock());
    // Never drew a 429: never delayed.
    EXPECT_TRUE(p.Sleepcheck("SGTIN_FILTER", 12, nullptr));
    p.SleepCheckSave("SGTIN_FILTER", 12);
    t.Now += 100;
    EXPECT_TRUE(p.Sleepcheck("SGTIN_FILTER", 12, nullptr));
    EXPECT_TRUE(t.Waits.isEmpty());

    // One 429; the next request 2 s after the last answer waits the other 3 s.
    p.SleepFixErr("SGTIN_FILTER");
    p.SleepCheckSave("SGTIN_FILTER", 12);
    t.Now += 2000;
    EXPECT_EQ(p.PendingWait("SGTIN_FILTER", 12), 3000u);
    EXPECT_TRUE(p.Sleepcheck("SGTIN_FILTER", 12, nullptr));
    EXPECT_EQ(t.Waits, QList<unsigned>{3000u});

    // Organisation 13 has no moment yet: no wait; with a fresh one it waits.
    EXPECT_EQ(p.PendingWait("SGTIN_FILTER", 13), 0u);
    p.SleepCheckSave("SGTIN_FILTER", 13);
    t.Now += 4000;
    EXPECT_EQ(p.PendingWait("SGTIN_FILTER", 13), 1000u);
    t.Now += 1500;
    EXPECT_EQ(p.PendingWait("SGTIN_FILTER", 13), 0u);
    // The key is name + the organisation's digits.
    EXPECT_TRUE(t.Saved.contains("SGTIN_FILTER13"));
}

TEST(MdlpPacer, NamesAndCounters)
{
    FakeTicks t;
    TMdlpPacer p(t.Clock());
    EXPECT_FALSE(p.Sleepcheck("", 1, nullptr));
    EXPECT_FALSE(p.Sleepcheck("NO_SUCH_METHOD", 1, nullptr));
    EXPECT_TRUE(p.Sleepcheck("incomedocs", 1, nullptr));  // found in any case
    p.SleepFixErr("incomedocs");                           // counted only by the exact name
    p.SleepFixErr("NO_SUCH_METHOD");
    int errs = 0;
    for (const TSleepRec& r : p.RateTable()) errs += r.ErrCNT;
    EXPECT_EQ(errs, 0);
    p.SleepFixErr("INCOMEDOCS");
    p.SleepCheckSave("INCOMEDOCS", 1);
    EXPECT_EQ(p.PendingWait("incomedocs", 1), 1000u);
    // The table in its order, the first and last rows as shipped.
    const QList<TSleepRec> table = p.RateTable();
    ASSERT_EQ(table.size(), 22);
    EXPECT_EQ(table.first().Name, "SENDDOCUMENT");
    EXPECT_EQ(table.last().Name, "SSCC_SGTINS");
    EXPECT_EQ(table.last().Interval, 5000);
    EXPECT_EQ(table[6].ErrCNT, 1);
}

TEST(MdlpPacer, ClockWrapGivesASmallElapsedTime)
{
    FakeTicks t;
    TMdlpPacer p(t.Clock());
    p.SleepFixErr("GETTICKET");
    t.Saved["GETTICKET7"] = UINT64_MAX - 99;  // 100 ms before the wrap
    t.Now = 100;                               // 200 ms after the moment
    EXPECT_EQ(p.PendingWait("GETTICKET", 7), 300u);
}

// Our result under a zone, against zoneinfo's.
QString ours(const char* Zone, const QString& Text)
{
    setenv("TZ", Zone, 1);
    tzset();
    return DateTimeToQDateTime(FIXMSKDAteTime(Text)).toString("yyyy-MM-dd HH:mm:ss");
}
// zoneinfo's local times of Moscow texts, one line each.
QStringList python(const char* Zone, const QStringList& Texts)
{
    TTestProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TZ", Zone);
    p.setProcessEnvironment(env);
    p.start("python3", QStringList{"-c",
                                   "import sys,datetime,zoneinfo\n"
                                   "for t in sys.argv[2:]:\n"
                                   "  d=datetime.datetime.strptime(t,'%Y-%m-%d %H:%M:%S')"
                                   ".replace(tzinfo=zoneinfo.ZoneInfo('Europe/Moscow'))\n"
                                   "  print(d.astimezone(zoneinfo.ZoneInfo(sys.argv[1])).strftime('%Y-%m-%d %H:%M:%S'))",
                                   Zone} +
                           Texts);
    p.waitForFinished(kTestEventWaitMs);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().split('\n');
}

TEST(MdlpMoscowTime, AgainstZoneinfo)
{
    const QByteArray saved = qgetenv("TZ");
    // The service's years (Moscow has kept UTC+3 since 2014).
    const QStringList texts = {"2024-03-01 10:00:00", "2024-12-31 23:30:00", "2019-07-01 01:15:00", "2026-12-14 02:59:59"};
    for (const char* zone : {"Asia/Yekaterinburg", "UTC"}) {
        const QStringList want = python(zone, texts);
        ASSERT_EQ(want.size(), texts.size());
        for (int i = 0; i < texts.size(); ++i) EXPECT_EQ(ours(zone, texts[i]), want[i]) << zone << " " << texts[i].toStdString();
    }
    // A worked example: 10:00 Moscow at UTC+5 is 12:00.
    EXPECT_EQ(ours("Asia/Yekaterinburg", "2024-03-01 10:00:00"), "2024-03-01 12:00:00");
    // An explicit zone is the parser's; a Russian form is not shifted.
    EXPECT_EQ(ours("Asia/Yekaterinburg", "2024-03-01T10:00:00+03:00"), "2024-03-01 12:00:00");
    EXPECT_EQ(ours("Asia/Yekaterinburg", "01.03.2024 10:00:00"), "2024-03-01 10:00:00");
    EXPECT_EQ(FIXMSKDAteTime("not a date"), 0);
    if (saved.isNull())
        unsetenv("TZ");
    else
        setenv("TZ", saved.constData(), 1);
    tzset();
}

}  // namespace
