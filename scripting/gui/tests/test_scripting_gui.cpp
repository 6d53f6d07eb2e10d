// The visual script vocabulary: Screen, program windows and their controls as
// script objects, TButton.Click, ShowMessage through the program's hook.
#include "core/Busy.h"
#include "core/gui/WaitForm.h"
#include "scripting/AddToSTD.h"
#include "scripting/MyFastScript.h"
#include "scripting/ScriptRun.h"
#include "scripting/ProgramObjects.h"
#include "scripting/Script.h"
#include "scripting/gui/ScriptingGui.h"
#include "scripting/tests/ScriptTestUtil.h"
#include "core/tests/TestEvents.h"
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <atomic>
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
        std::atomic<bool> done{false}, forced{false};
        std::thread guard([&] {
            WaitUntilNoEvents([&] { return done.load(); });
            while (!done) {
                forced = true;
                s.Terminate();
                QThread::msleep(10);
            }
        });
        s.Execute();
        done = true;
        guard.join();
        EXPECT_FALSE(forced);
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
