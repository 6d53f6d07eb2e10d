// Справочники → Справочник валют on the demo shop: the menu command opens
// the currencies window with its list and the rates of the current one;
// Справочники → Организации the organisations with their accounts.
#include "core/DataFolder.h"
#include "core/ErrorHandler.h"
#include "core/gui/ExceptForm.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "refbooks/gui/RefForm.h"
#include "core/ClientDataSet.h"
#include "settings/AppIniFile.h"
#include "settings/UserProgram.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoProgram.h"
#include "shell/ShellContext.h"
#include "shell/Startup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTest>

namespace {
using demotest::WaitFor;
// Opens the directory windows through the main window's commands and checks that each one loads
// rows. The suite fills the demo shop once, and the test starts and finishes the program itself
// instead of leaving that to the fixture. The windows are handled through their common base
// Tk5RefForm, whose main table drives a detail table. Loading is waited for before rows are
// counted.
class MenuDirectoriesTest : public DbTest {
protected:
    static void SetUpTestSuite() {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
    }
};
}  // namespace

TEST_F(MenuDirectoriesTest, CurrenciesOpenFromTheMenuWithTheirRates) {
    // Declared before the startup object and so destroyed after it, which keeps the folder in
    // place as long as the program may use it.
    QTemporaryDir program;
    TOrvCashStartup s;
    ASSERT_TRUE(StartDemoProgram(s, program, Database()->Path()));
    TMainOrvCashForm* main = s.MainWindow();
    ASSERT_NE(main, nullptr);
    // Brings the actions up to date before their visibility is tested.
    main->UpdateActions();
    ASSERT_TRUE(main->Action(QStringLiteral("ActionRefValutes"))->isVisible());
    QWidget* w = main->ExecuteAction(QStringLiteral("ActionRefValutes"));
    auto* f = qobject_cast<Tk5RefForm*>(w);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(WaitFor([&] { return f->ReadCount() > 0 && !f->IsOpening(); }, 5000));
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Справочник валют"));
    EXPECT_EQ(f->Table()->RecordCount(), 4);
    // Nothing has moved the cursor yet, so this is the row the list opens on, and the three detail
    // rows belong to it.
    EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Евро"));
    EXPECT_EQ(f->TableDetail()->RecordCount(), 3);
    // The other two commands of the directories open their windows too.
    for (const char* a : {"ActionRefEnums", "ActionRefGoodsGroupsCat", "ActionRefGoodsGroups", "ActionRefDocReasons"}) {
        auto* other = qobject_cast<Tk5RefForm*>(main->ExecuteAction(QString::fromLatin1(a)));
        ASSERT_NE(other, nullptr) << a;
        ASSERT_TRUE(WaitFor([&] { return other->ReadCount() > 0 && !other->IsOpening(); }, 5000));
        EXPECT_GT(other->Table()->RecordCount(), 0) << a;
    }
    // Справочники → Организации: the demo's organisations with the accounts of the current one.
    ASSERT_TRUE(main->Action(QStringLiteral("ActionRefOrgs"))->isVisible());
    auto* orgs = qobject_cast<Tk5RefForm*>(main->ExecuteAction(QStringLiteral("ActionRefOrgs")));
    ASSERT_NE(orgs, nullptr);
    // The cast only proves the common base class, so the exact form is checked by its class name.
    EXPECT_EQ(QString::fromLatin1(orgs->metaObject()->className()), QStringLiteral("tK5RefOrgsForm"));
    ASSERT_TRUE(WaitFor([&] { return orgs->ReadCount() > 0 && !orgs->IsOpening(); }, 5000));
    EXPECT_EQ(orgs->windowTitle(), QStringLiteral("Организации"));
    EXPECT_EQ(orgs->Table()->RecordCount(), 7);
    // FindField gives nullptr for an absent column: the list must not load this one at all.
    EXPECT_EQ(orgs->Table()->FindField(QStringLiteral("MDLP_CLIENT_SECRET")), nullptr);
    ASSERT_TRUE(orgs->Table()->Locate(QStringLiteral("NAME"), Variant(QStringLiteral("Аптека №1 — склад"))));
    // The detail table follows the cursor with a delay, so its single account is waited for.
    EXPECT_TRUE(WaitFor([&] { return orgs->TableDetail()->RecordCount() == 1; }, 3000));
    // Switched off first, so that closing does not stop at a question nobody answers.
    main->ConfirmExit = false;
    main->close();
    s.Finish();
}
