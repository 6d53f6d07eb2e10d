// The visual classes of the objects module: the number edit read as a
// number, the other edits made on an owner window, the hourglass guard.
#include "scripting/CoreModules.h"
#include "scripting/ProgramObjects.h"
#include "scripting/gui/ObjectsGui.h"
#include "scripting/tests/ScriptTestUtil.h"
#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

TEST(ObjectsGui, EditsAndWaitCursor)
{
    // QApplication keeps references to argc and argv, so they must outlive this test.
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    // Must come before the application is made, as its constructor picks the platform; a value
    // already set wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qApp) new QApplication(argc, argv);
    InstallObjectsScriptGui();
    QWidget owner;
    TfsScript s;
    AddCoreScriptModules(&s);
    // Gives the script a real widget to pass as the owner of its edits.
    s.AddVariable(QStringLiteral("Owner"), QStringLiteral("TComponent"), Variant::FromObject(ScriptObjectOf(&owner)));
    const QString out = RunText(s, QStringLiteral(
        "var e: TJvValidateEdit; d: TJvDateEdit; f: TJvFilenameEdit; c: TWaitCursor;\n"
        "begin\n"
        "  c := TWaitCursor.Create;\n"
        "  e := TJvValidateEdit.Create(nil); e.AsFloat := 12.75; WriteLn(e.AsInteger, ' ', e.AsCurrency, ' ', e.IsValid);\n"
        "  e.Text := '3,5'; WriteLn(e.AsFloat, ' ', e.IsValid); e.Text := 'x'; WriteLn(e.IsValid); e.Free;\n"
        "  d := TJvDateEdit.Create(Owner); f := TJvFilenameEdit.Create(Owner); f.FileName := 'a.csv'; WriteLn(f.FileName);\n"
        "  c.Free;\n"
        "end."));
    // 12.75 reads as the integer 12, the text "3,5" with a comma is a valid 3.5, and "x" is not a
    // number.
    EXPECT_EQ(out.toStdString(), "12 12,75 TRUE\n 3.5000000000000000E+000 TRUE\nFALSE\na.csv\n");
    // The script never frees the date edit, so it must still hang on its owner.
    EXPECT_EQ(owner.findChildren<TJvDateEdit*>().size(), 1);
    // Freeing the guard took the hourglass away.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
