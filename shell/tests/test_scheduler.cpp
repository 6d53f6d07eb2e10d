// The scheduler of periodic commands.
#include "ShellTestApp.h"
#include "core/Busy.h"
#include "core/AnsiCodec.h"
#include "core/ClientDataSet.h"
#include "core/DataFolder.h"
#include "core/LogFile.h"
#include "core/ErrorHandler.h"
#include "settings/UserProgram.h"
#include "shell/PeriodFunc.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <QFile>
#include <QTemporaryDir>

namespace {
// Exercises a scheduler that keeps its command table in a file and hands each due command to a
// replaceable Runner. The tests fill the table with addRow, record calls in their own Runner, and
// pass explicit times to RunDueCommands or call the tick DoTimerPeriodScript directly, so none
// waits for the minute timer. Times count in days, hence 1/1440 for a minute. The last test also
// installs a global user program and hint handler, which refer to its locals.
const double kMinute = 1.0 / 1440;

// LASTRUN is left unset, so the first period of a new row counts from the scheduler's start time.
void addRow(TClientDataSet* t, bool enabled, const QString& command, int period)
{
    t->Append();
    t->FieldByName(QStringLiteral("ENABLED"))->SetValue(Variant(enabled));
    t->FieldByName(QStringLiteral("COMMAND"))->SetAsString(command);
    t->FieldByName(QStringLiteral("PERIOD"))->SetAsInteger(period);
    t->Post();
}
}  // namespace

TEST(Scheduler, DueCommandsRunByPeriodFromStartAndLastRun)
{
    EnsureShellApp();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("orvcash.PeriodFunc.CDS"));
    const TDateTime start = EncodeDate(2026, 3, 12) + 10.0 / 24;
    TTimerPeriodFuncHelper s(file, start);
    EXPECT_EQ(s.Timer()->interval(), 60000);
    EXPECT_TRUE(s.Timer()->isActive());
    EXPECT_TRUE(QFile::exists(file));  // created empty on first use
    QStringList ran;
    s.Runner = [&](const QString& c) { ran << c; };
    TClientDataSet* t = s.Table();
    addRow(t, true, QStringLiteral("every5.pas"), 5);
    addRow(t, true, QStringLiteral("every10.pas"), 10);
    // The disabled row has the shortest period, so it would show up in the counts below if ENABLED
    // were ignored.
    addRow(t, false, QStringLiteral("off.pas"), 1);
    // A period of 0 means the command is not run, rather than being due at each check.
    addRow(t, true, QStringLiteral("never.pas"), 0);

    EXPECT_EQ(s.RunDueCommands(start), 0);  // nothing at start itself
    EXPECT_EQ(s.RunDueCommands(start + 4 * kMinute), 0);
    EXPECT_EQ(s.RunDueCommands(start + 5 * kMinute), 1);
    EXPECT_EQ(ran, QStringList{QStringLiteral("every5.pas")});
    EXPECT_EQ(s.RunDueCommands(start + 9 * kMinute), 0);  // 4 minutes after its last run
    // every5 last ran at minute 5, so 10 - 5 = 5 is due; every10 has no last run and counts 10
    // from the start.
    EXPECT_EQ(s.RunDueCommands(start + 10 * kMinute), 2);
    EXPECT_EQ(ran.mid(1), (QStringList{QStringLiteral("every5.pas"), QStringLiteral("every10.pas")}));

    // The last runs are kept in the file: a new scheduler goes on from them.
    TTimerPeriodFuncHelper again(file, start);
    again.Runner = [&](const QString& c) { ran << c; };
    // The first scheduler still exists here, so its rows must have reached the file before its
    // destruction.
    EXPECT_EQ(again.Table()->RecordCount(), 4);
    EXPECT_EQ(again.RunDueCommands(start + 12 * kMinute), 0);
    // Both commands last ran at minute 10, so at 15 only the five-minute one is due. Counted from
    // the start, both would already have run at minute 12.
    EXPECT_EQ(again.RunDueCommands(start + 15 * kMinute), 1);
}

TEST(Scheduler, TickRunsOnlyWhileNotBusyAndSurvivesFailures)
{
    EnsureShellApp();
    QTemporaryDir dir;
    // The tick takes no time argument, so the start is put two minutes back to make one-minute
    // rows due at once.
    TTimerPeriodFuncHelper s(dir.filePath(QStringLiteral("p.cds")), Now() - 2 * kMinute);
    int runs = 0;
    s.Runner = [&](const QString& c) {
        ++runs;
        EXPECT_GT(TActiveProcess::Count(), 0);  // the program is busy while a command runs
        if (c == QLatin1String("bad.pas"))
            throw Exception(QStringLiteral("Ошибка в скрипте"));
    };
    addRow(s.Table(), true, QStringLiteral("bad.pas"), 1);
    addRow(s.Table(), true, QStringLiteral("good.pas"), 1);
    {
        // Marks the program busy until the end of this block. The skipped tick must not use up the
        // period, as both commands still run right after it.
        TActiveProcess busy;
        s.DoTimerPeriodScript();
        EXPECT_EQ(runs, 0);
    }
    s.DoTimerPeriodScript();
    EXPECT_EQ(runs, 2);  // the failing command does not stop the next one
    s.Table()->First();
    EXPECT_FALSE(s.Table()->FieldByName(QStringLiteral("LASTRUN"))->IsNull());  // stamped although it failed
    s.DoTimerPeriodScript();
    EXPECT_EQ(runs, 2);  // waits for its next period
}

TEST(Scheduler, DamagedFileIsToldOnceRunsNothingAndStaysAsItWas)
{
    EnsureShellApp();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("orvcash.PeriodFunc.CDS"));
    // The XML breaks off inside a tag, so it cannot be parsed as a table.
    const QByteArray damaged("<?xml version=\"1.0\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(damaged);
    }
    const QString log = GetLogFilesDir() + QStringLiteral("periodfunc.log");
    // The log lies outside the temporary folder, so lines of earlier runs would spoil the count
    // below.
    QFile::remove(log);
    // An administrator is logged on.
    TFBUserProgram admin;
    admin.LoggedOn = true;
    admin.GroupID = 1;
    admin.Level = 1;
    SetFBUserProgram(&admin);
    QStringList alerts;
    SetHintHandler([&](const QString& Msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
        alerts << Msg;
        return nullptr;
    });
    {
        TTimerPeriodFuncHelper s(file, Now() - 10 * kMinute);
        int runs = 0;
        s.Runner = [&](const QString&) { ++runs; };
        EXPECT_TRUE(s.Unreadable());
        EXPECT_EQ(s.Table(), nullptr);
        for (int i = 0; i < 3; ++i)
            s.DoTimerPeriodScript();  // three minutes of ticks
        EXPECT_EQ(s.RunDueCommands(Now() + 60 * kMinute), 0);
        EXPECT_EQ(runs, 0);
    }
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("Файл периодических команд \"")));
    QFile l(log);
    ASSERT_TRUE(l.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(l.readAll()).count(QStringLiteral("Файл периодических команд")), 1);  // no error per minute
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Read after the scheduler is destroyed, so a save made on destruction would be noticed too.
    EXPECT_EQ(f.readAll(), damaged);  // kept untouched
    SetHintHandler({});
    SetFBUserProgram(nullptr);
}
