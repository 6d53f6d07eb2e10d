// Program objects handed to scripts: the wait window by its published
// properties and invokable methods; a freed one reads as nil.
#include "ScriptTestUtil.h"
#include "core/Wait.h"
#include "scripting/ProgramObjects.h"
#include <QCoreApplication>
#include <QDateTime>
#include <gtest/gtest.h>

namespace {
// Hands live QObjects to a script and checks what the script can read, set and call on them. Each
// test makes sure a QCoreApplication exists, registers the program object classes, and only then
// adds a variable typed with one of them, bound to the C++ object through ScriptObjectOf. RunText
// runs the script, and its return value, printed text and error text together, is compared whole.
void needApplication()
{
    // QCoreApplication keeps a reference to argc and uses argv for its whole life, so these must
    // outlive this call.
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}
}  // namespace

TEST(ProgramObjects, WaitWindowByItsPublishedMembers)
{
    needApplication();
    auto wait = std::make_unique<TMyWait>(QStringLiteral("Ждите"));
    TfsScript s;
    AddProgramObjectClasses(&s);
    s.AddVariable(QStringLiteral("MyWait"), QStringLiteral("tMyWait"), Variant::FromObject(ScriptObjectOf(wait.get())));
    // Position is set to 4 and IncProgress adds one, hence the 5. ClassName gives the real class,
    // while the error for an unknown member names the general TProgramObject.
    EXPECT_EQ(RunText(s, QStringLiteral("begin\n"
                                        "  MyWait.Text := 'Загрузка'; MyWait.SetProgressBounds(0, 10); MyWait.Position := 4; MyWait.IncProgress;\n"
                                        "  WriteLn(MyWait.Text, ' ', MyWait.Position, ' ', MyWait.Max, ' ', MyWait.CheckStop, ' ', MyWait.ClassName);\n"
                                        "  MyWait.Stopped := True; WriteLn(MyWait.CheckStop);\n"
                                        "  try MyWait.NoSuchThing; except WriteLn(ExceptionMessage); end;\n"
                                        "end.")),
              QStringLiteral("Загрузка 5 10 FALSE TMyWait\nTRUE\nНеизвестный член 'NoSuchThing' класса TProgramObject\n"));
    EXPECT_EQ(wait->Text(), QStringLiteral("Загрузка"));
    // The script variable stays bound while its window is destroyed, so the second run must see
    // nil instead of a dangling pointer.
    wait.reset();
    EXPECT_EQ(RunText(s, QStringLiteral("begin WriteLn(MyWait = nil); MyWait.Text := 'x'; end.")),
              QStringLiteral("TRUE\nRUN Ссылка на объект пуста или объект освобожден (Text)"));
}

namespace {
// A program object with a date-time property, as windows publish them.
class TDatedObject : public QObject {
    Q_OBJECT
    Q_PROPERTY(QDateTime When READ When)
public:
    QDateTime When() const { return m_when; }
    QDateTime m_when;
};
}  // namespace

TEST(ProgramObjects, ADateTimePropertyReadsAsTheTimeOfDayItShows)
{
    needApplication();
    TDatedObject o;
    // Moscow time: the script sees 10:30 whatever the zone of the computer.
    o.m_when = QDateTime(QDate(2026, 3, 1), QTime(10, 30), Qt::OffsetFromUTC, 3 * 3600);
    TfsScript s;
    AddProgramObjectClasses(&s);
    s.AddVariable(QStringLiteral("Obj"), QStringLiteral("TProgramObject"), Variant::FromObject(ScriptObjectOf(&o)));
    // 10:30 at an offset of three hours is 07:30 UTC, so a conversion to UTC on the way would show
    // 07:30 here.
    EXPECT_EQ(RunText(s, QStringLiteral("begin WriteLn(FormatDateTime('dd.mm.yyyy hh:nn', Obj.When)); end.")),
              QStringLiteral("01.03.2026 10:30\n"));
}

#include "test_program_objects.moc"
