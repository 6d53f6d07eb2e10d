// The visual script vocabulary: Screen, program windows and their controls as
// script objects, TButton.Click, ShowMessage through the program's hook; the
// wait window over a long run, also one that waits for a program.
#include "core/Busy.h"
#include "core/ChildProcess.h"
#include "core/gui/WaitForm.h"
#include "scripting/AddToSTD.h"
#include "scripting/CoreModules.h"
#include "scripting/MyFastScript.h"
#include "scripting/ScriptRun.h"
#include "scripting/ProgramObjects.h"
#include "scripting/Script.h"
#include "scripting/gui/ScriptingGui.h"
#include "scripting/tests/ScriptTestUtil.h"
#include "core/tests/TestEvents.h"
#include <algorithm>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

void EnsureApp()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qApp) new QApplication(argc, argv);
}

QString runGui(TfsScript& s, const QString& text)
{
    AddProgramObjectClasses(&s);
    AddToSTD(&s);
    AddToSTDVisual(&s);
    return RunText(s, text);
}

}  // namespace

TEST(ScriptingGui, ScreenFormsControlsAndFreedWindows)
{
    EnsureApp();
    auto win = std::make_unique<QWidget>();
    win->setObjectName(QStringLiteral("TestForm"));
    win->setWindowTitle(QStringLiteral("Окно проверки"));
    auto* layout = new QVBoxLayout(win.get());
    auto* edit = new QLineEdit(win.get());
    edit->setObjectName(QStringLiteral("EditName"));
    auto* btn = new QPushButton(QStringLiteral("Принять"), win.get());
    btn->setObjectName(QStringLiteral("BtnOk"));
    layout->addWidget(edit);
    layout->addWidget(btn);
    int clicks = 0;
    QObject::connect(btn, &QPushButton::clicked, [&] { ++clicks; });
    win->show();
    QApplication::processEvents();

    TfsScript s;
    EXPECT_EQ(runGui(s, QStringLiteral(
                         "var f, b: TObject; i: Integer; found: string;\n"
                         "begin\n"
                         "  for i := 0 to Screen.FormCount - 1 do\n"
                         "    if Screen.Forms[i].Name = 'TestForm' then f := Screen.Forms[i];\n"
                         "  WriteLn(f.Caption, ' ', f.Visible, ' ', Screen.Width > 0);\n"
                         "  f.EditName.Text := 'текст';\n"
                         "  b := f.FindComponent('btnok');\n"
                         "  WriteLn(b.ClassName, ' ', b.Caption, ' ', f.ComponentCount > 1);\n"
                         "  TButton(b).Click; b.Click;\n"
                         "  f.setWindowTitle('Новое');\n"
                         "  WriteLn(f.Caption, ' ', Application.Terminated);\n"
                         "end.")),
              QStringLiteral("Окно проверки TRUE TRUE\nQPushButton Принять TRUE\nНовое FALSE\n"));
    EXPECT_EQ(edit->text(), QStringLiteral("текст"));
    EXPECT_EQ(clicks, 2);

    // AddForm gives another script the form and its named controls.
    RegisterFastScriptModule();
    RegisterProgramObjectsModule();
    TMyFastScript outer;
    outer.AddObject(QStringLiteral("TheForm"), ScriptObjectOf(win.get()));
    EXPECT_EQ(runGui(outer, QStringLiteral(
                             "var x: TMyFastScript; l: TStringList;\n"
                             "begin\n"
                             "  x := TMyFastScript.Create(nil); x.AddForm(TheForm);\n"
                             "  l := TStringList.Create; l.Text := 'begin end.'; x.Lines := l; x.Compile;\n"
                             "  WriteLn(x.Evaluate('BtnOk.Caption + EditName.Text + TestForm.Name'));\n"
                             "  x.Free; l.Free;\n"
                             "end.")),
              QStringLiteral("ПринятьтекстTestForm\n"));

    // A window freed while the script holds it reads as nil, without a crash.
    TfsScript s2;
    s2.AddObject(QStringLiteral("Held"), ScriptObjectOf(win.get()));
    win.reset();
    EXPECT_EQ(runGui(s2, QStringLiteral("begin WriteLn(Held = nil); WriteLn(Held.Caption); end.")),
              QStringLiteral("TRUE\nRUN Ссылка на объект пуста или объект освобожден (Caption)"));
}

TEST(ScriptingGui, ShowMessageAndTheApplicationFlagGoThroughTheProgramsHooks)
{
    EnsureApp();
    QStringList shown;
    SetShowMessageHandler([&](const QString& m) { shown << m; });
    bool flag = false;
    TScriptApplicationHooks h;
    h.ExitWinOnTerminate = [&] { return flag; };
    h.SetExitWinOnTerminate = [&](bool v) { flag = v; };
    SetScriptApplicationHooks(h);
    TfsScript s;
    EXPECT_EQ(runGui(s, QStringLiteral("begin ShowMessage('Привет'); Application.ExitWinOnTerminate := True; WriteLn(Application.ExitWinOnTerminate); "
                                    "try TIcon.Create.LoadFromResourceName(0, 'MAINICON'); except WriteLn(ExceptionMessage); end; end.")),
              QStringLiteral("TRUE\nне поддерживается\n"));
    EXPECT_EQ(shown, QStringList{QStringLiteral("Привет")});
    EXPECT_TRUE(flag);
    SetShowMessageHandler({});
    SetScriptApplicationHooks({});
}

// An endless script on the GUI thread: its wait window shows after the set
// delay, the other windows take no input meanwhile, and the window's stop
// button or Ctrl+Break ends the script.
namespace {
// Runs the script on this thread; one that has not ended after Ms is
// ended from another (true when it had to be).
bool ExecuteOrEnd(TfsScript& s, int Ms)
{
    std::atomic<bool> done{false}, forced{false};
    std::thread guard([&] {
        WaitUntilNoEvents([&] { return done.load(); }, Ms);
        while (!done) {
            forced = true;
            s.Terminate();
            QThread::msleep(10);
        }
    });
    s.Execute();
    done = true;
    guard.join();
    return forced;
}

TWaitForm* VisibleWaitForm()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<TWaitForm*>(w); f && f->isVisible()) return f;
    return nullptr;
}
}  // namespace

TEST(ScriptRunWatch, EndlessScriptIsStoppedFromItsWaitWindow)
{
    EnsureApp();
    InstallWaitForms();
    InstallScriptRunWatch();
    SetScriptWaitDelaySource([] { return 200; });
    QWidget other;
    auto* button = new QPushButton(QStringLiteral("Другая команда"), &other);
    int otherClicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++otherClicks; });
    other.show();

    struct Case {
        const char* Name;
        std::function<void(TWaitForm*)> Stop;
    };
    const Case cases[] = {
        {"the stop button", [](TWaitForm* f) { QTest::mouseClick(f->BtnStop, Qt::LeftButton); }},
        {"Ctrl+Break", [&](TWaitForm*) { QTest::keyClick(&other, Qt::Key_Pause, Qt::ControlModifier); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TMyFastScript s;
        s.ScriptName = QStringLiteral("endless.pas");
        s.Lines = QStringList{QStringLiteral("var i: Integer; begin while True do i := i + 1; end.")};
        ASSERT_TRUE(s.Compile());
        QString shown;
        bool stopVisible = false;
        int busy = 0;
        QTimer look;
        look.setInterval(20);
        QObject::connect(&look, &QTimer::timeout, [&] {
            TWaitForm* f = VisibleWaitForm();
            if (!f) return;
            look.stop();
            shown = f->LabText->text();
            stopVisible = f->BtnStop->isVisible();
            busy = TActiveProcess::Count();
            QTest::mouseClick(button, Qt::LeftButton);  // refused while the script runs
            c.Stop(f);
        });
        look.start();
        // Should the window fail to stop it, the script is ended from here.
        EXPECT_FALSE(ExecuteOrEnd(s, kTestEventWaitMs));
        EXPECT_TRUE(fsLastRunStopped(&s));
        EXPECT_TRUE(s.ErrorMsg.isEmpty());
        EXPECT_EQ(shown, QStringLiteral("Выполняется скрипт endless.pas"));
        EXPECT_TRUE(stopVisible);
        EXPECT_GT(busy, 0);  // no scheduled command or deferred call starts meanwhile
        EXPECT_EQ(otherClicks, 0);
        QApplication::processEvents();
        EXPECT_EQ(VisibleWaitForm(), nullptr);  // gone with the run
        EXPECT_EQ(TActiveProcess::Count(), 0);
    }
    // After the run the other windows take input again.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(otherClicks, 1);
    SetScriptWaitDelaySource({});
    fsSetRunWatchFactory({});
}

// A script that waits for a program: its wait window, Ctrl+Break and the
// stop of all scripts (what SIGTERM sets) stop it, and the program goes with
// everything it started.
namespace {
// Whether the process runs (a zombie has ended).
bool Running(qint64 Pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(Pid));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray stat = f.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.size() > close + 2 && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

// A shell that ignores SIGTERM and starts three programs that ignore it too:
// in its group, in a session of its own, and one left by its parent at once.
const char* const kStubbornShell =
    "echo $$ > \"$1\"\ntrap '' TERM\n"
    "sleep 600 &\necho $! >> \"$1\"\n"
    "setsid sleep 600 &\necho $! >> \"$1\"\n"
    "sh -c 'sleep 600 & echo $! >> \"$1\"' daemon \"$1\"\n"
    "wait\n";

QList<qint64> Pids(const QString& File)
{
    QFile f(File);
    QList<qint64> pids;
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (const qint64 p = line.trimmed().toLongLong(); p > 0) pids << p;
    return pids;
}
}  // namespace

TEST(ScriptRunWatch, AWaitForAProgramStopsWithTheScriptAndEndsItsGroup)
{
    EnsureApp();
    InstallWaitForms();
    InstallScriptRunWatch();
    InstallScriptShellHooks();
    SetScriptWaitDelaySource([] { return 200; });
    QTemporaryDir dir;
    QWidget other;
    other.show();
    // The test is the program here: what its children leave is its own.
    BecomeChildSubreaper();
    // A shell that ignores SIGTERM starts programs that ignore it too: one in
    // its group, one in a session of its own (setsid), and one whose parent
    // ends at once (a daemon); it writes the four ids and waits.
    const QString program = dir.filePath(QStringLiteral("stubborn.sh"));
    WriteFile(program, kStubbornShell);
    const QString shell = program + QStringLiteral(" %1");
    struct Call {
        const char* Name;
        QString Text;  // %1: the shell's parameters
    };
    const Call calls[] = {
        {"FileExecuteWait", QStringLiteral("begin FileExecuteWait('/bin/sh %1', esHidden); end.")},
        {"ShellExecAndWait", QStringLiteral("begin ShellExecAndWait('/bin/sh', '%1'); end.")},
        {"TJvCreateProcess", QStringLiteral("var p: TJvCreateProcess; begin p := TJvCreateProcess.Create(nil); "
                                            "p.CommandLine := '/bin/sh %1'; p.Run; while p.State <> psReady do Sleep(20); end.")},
    };
    struct Stop {
        const char* Name;
        std::function<void(TWaitForm*)> Do;
    };
    const Stop stops[] = {
        {"the stop button", [](TWaitForm* f) { QTest::mouseClick(f->BtnStop, Qt::LeftButton); }},
        {"Ctrl+Break", [&](TWaitForm*) { QTest::keyClick(&other, Qt::Key_Pause, Qt::ControlModifier); }},
        {"the stop of all scripts", [](TWaitForm*) { fsStopAllScripts(); }},
    };
    int n = 0;
    for (const Call& call : calls)
        for (const Stop& stop : stops) {
            SCOPED_TRACE(std::string(call.Name) + ", " + stop.Name);
            const QString pidFile = dir.filePath(QStringLiteral("pids%1").arg(++n));
            TMyFastScript s;
            s.ScriptName = QStringLiteral("waits.pas");
            AddCoreScriptModules(&s);
            s.Lines = QStringList{call.Text.arg(shell.arg(pidFile))};
            ASSERT_TRUE(s.Compile()) << s.ErrorMsg.toStdString();
            QList<qint64> pids;
            std::chrono::steady_clock::time_point stopped;
            QTimer look;
            look.setInterval(20);
            QObject::connect(&look, &QTimer::timeout, [&] {
                TWaitForm* f = VisibleWaitForm();
                pids = Pids(pidFile);
                if (!f || pids.size() < 4) return;
                look.stop();
                stopped = std::chrono::steady_clock::now();
                stop.Do(f);
            });
            look.start();
            // The program sleeps ten minutes: a run that ends before the
            // ceiling was stopped by the command.
            const bool forced = ExecuteOrEnd(s, kTestEventWaitMs);
            const auto ended = std::chrono::steady_clock::now();
            fsClearStopAllScripts();
            const double ms = std::chrono::duration<double, std::milli>(ended - stopped).count();
            std::printf("%s, %s: stopped in %.0f ms\n", call.Name, stop.Name, ms);
            EXPECT_FALSE(forced);
            EXPECT_TRUE(fsLastRunStopped(&s));
            EXPECT_TRUE(s.ErrorMsg.isEmpty()) << s.ErrorMsg.toStdString();
            // The shell and the programs it started are gone, wherever they went.
            ASSERT_EQ(pids.size(), 4);
            const auto none = [&] { return std::none_of(pids.begin(), pids.end(), Running); };
            WaitUntilNoEvents(none);
            for (const qint64 p : pids)
                EXPECT_FALSE(Running(p)) << p;
            EXPECT_TRUE(RunningChildGroups().isEmpty());
        }
    // A run of the script editor (a per-line hook, no wait window): the wait
    // lets the window's events through, and the editor's stop ends it.
    {
        const QString pidFile = dir.filePath(QStringLiteral("pids-editor"));
        TMyFastScript s;
        AddCoreScriptModules(&s);
        s.OnRunLine = [](TfsScript*, const QString&, const QString&) {};
        s.Lines = QStringList{calls[0].Text.arg(shell.arg(pidFile))};
        ASSERT_TRUE(s.Compile());
        QList<qint64> pids;
        QTimer stop;
        stop.setInterval(20);
        QObject::connect(&stop, &QTimer::timeout, [&] {
            pids = Pids(pidFile);
            if (pids.size() < 4) return;
            stop.stop();
            s.Terminate();
        });
        stop.start();
        EXPECT_FALSE(ExecuteOrEnd(s, 60000));
        EXPECT_TRUE(fsLastRunStopped(&s));
        ASSERT_EQ(pids.size(), 4);
        WaitUntilNoEvents([&] { return std::none_of(pids.begin(), pids.end(), Running); });
        for (const qint64 p : pids)
            EXPECT_FALSE(Running(p)) << p;
    }
    SetScriptWaitDelaySource({});
    fsSetRunWatchFactory({});
}
