// Every run of a script can be stopped: the stop of all scripts (what the
// program's signal handler sets) and the program's watch of long runs.
#include "ScriptTestUtil.h"
#include "scripting/CommandRunner.h"
#include "scripting/MyFastScript.h"
#include "scripting/ScriptRun.h"
#include "core/tests/TestEvents.h"
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {
struct ResetStops {
    ~ResetStops()
    {
        fsSetRunWatchFactory({});
        fsClearStopAllScripts();
    }
};

// Runs Run on a thread of its own, calls Stop once the script runs, and tells
// whether the run then ended within the wait for events (a minute). A run that does not is
// ended by Terminate, so that a failure does not hang the test.
bool EndsWhenStopped(TfsScript& Script, const std::function<void()>& Run, const std::function<void()>& Stop)
{
    std::atomic<bool> done{false};
    std::thread runner([&] {
        Run();
        done = true;
    });
    WaitUntilNoEvents([&] { return Script.IsRunning() || done; });
    QThread::msleep(20);
    if (Stop) Stop();
    WaitUntilNoEvents([&] { return done.load(); });
    const bool ended = done;
    while (!done) {
        Script.Terminate();
        QThread::msleep(10);
    }
    runner.join();
    return ended;
}

const char* const kEndless[] = {
    "begin while True do ; end.",
    "begin repeat until False; end.",
    "var i: Integer; begin for i := 0 to 2000000000 do ; end.",
    "begin while True do Sleep(1000); end.",
    "begin try while True do ; finally while True do ; end; end.",
    "procedure Spin; begin while True do ; end; begin Spin; end.",
};
}  // namespace

TEST(ScriptStop, StopOfAllScriptsEndsEveryEndlessRunAndRunsStartedAfterIt)
{
    ResetStops reset;
    for (const char* text : kEndless) {
        SCOPED_TRACE(text);
        TfsScript s;
        s.Lines = QString::fromUtf8(text).split(u'\n');
        ASSERT_TRUE(s.Compile()) << s.ErrorMsg.toStdString();
        EXPECT_TRUE(EndsWhenStopped(s, [&] { s.Execute(); }, &fsStopAllScripts));
        EXPECT_TRUE(fsLastRunStopped(&s));
        EXPECT_TRUE(s.ErrorMsg.isEmpty()) << s.ErrorMsg.toStdString();
        // While the stop stands, a new run ends at its first statement.
        EXPECT_TRUE(EndsWhenStopped(s, [&] { s.Execute(); }, {}));
        EXPECT_TRUE(fsLastRunStopped(&s));
        fsClearStopAllScripts();
    }
    // A function the program calls ends with an abort.
    TfsScript f;
    f.Lines = QStringList{QStringLiteral("function Spin: Integer; begin while True do ; end; begin end.")};
    ASSERT_TRUE(f.Compile());
    bool aborted = false;
    EXPECT_TRUE(EndsWhenStopped(f, [&] {
        try {
            f.CallFunction(QStringLiteral("Spin"));
        } catch (const EAbort&) {
            aborted = true;
        }
    }, &fsStopAllScripts));
    EXPECT_TRUE(aborted);
    // Cleared, scripts run again.
    fsClearStopAllScripts();
    const ScriptRun ok = RunPascal(QStringLiteral("var i: Integer; begin for i := 1 to 100000 do ; WriteLn('ok'); end."));
    EXPECT_EQ(ok.output, QStringLiteral("ok\n"));
    EXPECT_FALSE(fsLastRunStopped(ok.script.get()));
}

TEST(ScriptStop, ALongRunIsHandedToTheWatchWhichMayStopIt)
{
    ResetStops reset;
    struct Watch : TfsRunWatch {
        std::vector<int64_t>* Seen;
        int* Freed;
        ~Watch() override { ++*Freed; }
        void Check(TfsScript* Script, int64_t ElapsedMs) override
        {
            Seen->push_back(ElapsedMs);
            if (ElapsedMs >= 300) Script->Terminate();
        }
    };
    std::vector<int64_t> seen;
    int made = 0, freed = 0;
    fsSetRunWatchFactory([&](TfsScript*) -> std::unique_ptr<TfsRunWatch> {
        ++made;
        auto w = std::make_unique<Watch>();
        w->Seen = &seen;
        w->Freed = &freed;
        return w;
    });
    // A short run is never watched.
    EXPECT_EQ(RunPascal(QStringLiteral("var i: Integer; begin for i := 1 to 1000 do ; WriteLn(i); end.")).output, QStringLiteral("1000\n"));
    EXPECT_EQ(made, 0);
    // Endless loops, also one waiting in Sleep, are watched once per run and stopped by the watch.
    for (const char* text : {"begin while True do ; end.", "begin while True do Sleep(100000); end."}) {
        SCOPED_TRACE(text);
        seen.clear();
        made = freed = 0;
        TfsScript s;
        s.Lines = QStringList{QString::fromUtf8(text)};
        ASSERT_TRUE(s.Compile());
        EXPECT_TRUE(EndsWhenStopped(s, [&] { s.Execute(); }, {}));
        EXPECT_TRUE(fsLastRunStopped(&s));
        EXPECT_EQ(made, 1);
        EXPECT_EQ(freed, 1);  // with the run
        ASSERT_GE(seen.size(), 3u);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_GE(seen.back(), 300);
        // Watched while it runs: a watch asked only after the sleep of 100 s
        // would see more than the ceiling.
        EXPECT_LT(seen.back(), kTestEventWaitMs);
    }
    // A run with a per-line hook (the script editor's) is left to the hook's host.
    made = 0;
    TfsScript hooked;
    hooked.Lines = QStringList{QStringLiteral("var i: Integer; begin while True do i := i + 1; end.")};
    ASSERT_TRUE(hooked.Compile());
    QElapsedTimer t;
    t.start();
    hooked.OnRunLine = [&](TfsScript* sender, const QString&, const QString&) {
        if (t.elapsed() > 300) sender->Terminate();
    };
    hooked.Execute();
    EXPECT_TRUE(fsLastRunStopped(&hooked));
    EXPECT_EQ(made, 0);
}

TEST(ScriptStop, CommandRunnerTellsAStoppedScript)
{
    ResetStops reset;
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("endless.pas")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("begin while True do ; end.") > 0);
    f.close();
    fsStopAllScripts();
    try {
        RunCommand(f.fileName());
        FAIL() << "a stopped script ran to its end";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Выполнение скрипта остановлено"));
    }
}
