// The visual script vocabulary: Screen, program windows and their controls as
// script objects, TButton.Click, ShowMessage through the program's hook.
#include "scripting/AddToSTD.h"
#include "scripting/MyFastScript.h"
#include "scripting/ProgramObjects.h"
#include "scripting/Script.h"
#include "scripting/gui/ScriptingGui.h"
#include "scripting/tests/ScriptTestUtil.h"
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

void EnsureApp()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qApp) new QApplication(argc, argv);
}

QString run(TfsScript& s, const QString& text)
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
    EXPECT_EQ(run(s, QStringLiteral(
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
    EXPECT_EQ(run(outer, QStringLiteral(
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
    EXPECT_EQ(run(s2, QStringLiteral("begin WriteLn(Held = nil); WriteLn(Held.Caption); end.")),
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
    EXPECT_EQ(run(s, QStringLiteral("begin ShowMessage('Привет'); Application.ExitWinOnTerminate := True; WriteLn(Application.ExitWinOnTerminate); "
                                    "try TIcon.Create.LoadFromResourceName(0, 'MAINICON'); except WriteLn(ExceptionMessage); end; end.")),
              QStringLiteral("TRUE\nне поддерживается\n"));
    EXPECT_EQ(shown, QStringList{QStringLiteral("Привет")});
    EXPECT_TRUE(flag);
    SetShowMessageHandler({});
    SetScriptApplicationHooks({});
}
