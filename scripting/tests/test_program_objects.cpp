// Program objects handed to scripts: the wait window by its published
// properties and invokable methods; a freed one reads as nil.
#include "ScriptTestUtil.h"
#include "core/Wait.h"
#include "scripting/ProgramObjects.h"
#include <QCoreApplication>
#include <gtest/gtest.h>

TEST(ProgramObjects, WaitWindowByItsPublishedMembers)
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    auto wait = std::make_unique<TMyWait>(QStringLiteral("Ждите"));
    TfsScript s;
    AddProgramObjectClasses(&s);
    s.AddVariable(QStringLiteral("MyWait"), QStringLiteral("tMyWait"), Variant::FromObject(ScriptObjectOf(wait.get())));
    EXPECT_EQ(RunText(s, QStringLiteral("begin\n"
                                        "  MyWait.Text := 'Загрузка'; MyWait.SetProgressBounds(0, 10); MyWait.Position := 4; MyWait.IncProgress;\n"
                                        "  WriteLn(MyWait.Text, ' ', MyWait.Position, ' ', MyWait.Max, ' ', MyWait.CheckStop, ' ', MyWait.ClassName);\n"
                                        "  MyWait.Stopped := True; WriteLn(MyWait.CheckStop);\n"
                                        "  try MyWait.NoSuchThing; except WriteLn(ExceptionMessage); end;\n"
                                        "end.")),
              QStringLiteral("Загрузка 5 10 FALSE TMyWait\nTRUE\nUnknown member 'NoSuchThing' of class TProgramObject\n"));
    EXPECT_EQ(wait->Text(), QStringLiteral("Загрузка"));
    wait.reset();
    EXPECT_EQ(RunText(s, QStringLiteral("begin WriteLn(MyWait = nil); MyWait.Text := 'x'; end.")),
              QStringLiteral("TRUE\nRUN Object reference is nil or freed (Text)"));
}
