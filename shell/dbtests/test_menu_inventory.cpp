// Документы → Инвентаризация on the demo shop: the command opens the sheet in
// the main window; "ИНВ-1" is made for the sales floor, filled, filtered,
// recounted, cleared and closed in the status box.
#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "datamodule/DataModule.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "inventory/gui/InventarForm.h"
#include "shell/MainForm.h"
#include "shell/Startup.h"
#include "shell/dbtests/DemoProgram.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMdiSubWindow>
#include <QTemporaryDir>

namespace {
class MenuInventoryTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
    }
};
}  // namespace

TEST_F(MenuInventoryTest, DocumentsMenuOpensTheSheetThatMakesAndClosesAnInventory)
{
    QTemporaryDir program;
    TOrvCashStartup s;
    ASSERT_TRUE(StartDemoProgram(s, program, Database()->Path()));
    TMainOrvCashForm* main = s.MainWindow();
    ASSERT_NE(main, nullptr);
    main->UpdateActions();
    // A program started before in this test process leaves its log-on
    // database in the user's globals: the sheet's workers attach as the main
    // connection does instead.
    DM()->OnSetLoginParams = nullptr;
    QAction* a = main->Action(QStringLiteral("ActionInventory"));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->isVisible());
    EXPECT_EQ(a->text(), QStringLiteral("Инвентаризация"));
    auto* f = dynamic_cast<TInventarForm*>(main->ExecuteAction(QStringLiteral("ActionInventory")));
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(qobject_cast<QMdiSubWindow*>(f->parentWidget()) != nullptr);
    EXPECT_FALSE(f->IsOpened());
    // A new window on each command.
    auto* second = dynamic_cast<TInventarForm*>(main->ExecuteAction(QStringLiteral("ActionInventory")));
    EXPECT_NE(second, f);
    if (second) second->close();

    QStringList alerts;
    SetHintHandler([&alerts](const QString& Msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
        alerts << Msg;
        return nullptr;
    });
    const int64_t storage = DM()->Statements().QueryValue(QStringLiteral("select id from orgs where code = 'ST1'")).ToInt64();
    f->SelectFunc = [](int64_t& ID, int64_t&) {
        ID = 0;
        return true;
    };
    f->ParamsFunc = [storage](int64_t, TInventoryParams& P) {
        P.IDStorage = storage;
        P.Name = QStringLiteral("ИНВ-1");
        return true;
    };
    f->Confirm = [](const QString&) { return 1; };
    f->BtnOpen->trigger();
    ASSERT_TRUE(f->IsOpened()) << alerts.join('\n').toStdString();
    const int all = f->Table()->RecordCount();
    EXPECT_GT(all, 0);
    f->CheckIslish->click();
    EXPECT_EQ(f->Table()->RecordCount(), 0);
    f->CheckIslish->click();
    f->BtnCheckBalances->trigger();
    EXPECT_EQ(f->Table()->RecordCount(), all);
    f->ClearParamsFunc = [](int& Choice, TDateTime& From, TDateTime& To) {
        Choice = 1;
        From = To = 0;
        return true;
    };
    f->SpButtonNULLRealOstat->trigger();
    EXPECT_TRUE(alerts.contains(QStringLiteral("Процедура очистки остатков завершена")));
    f->EditStatusDoc->setCurrentIndex(2);
    EXPECT_EQ(InventoryStoredStatus(f->ID()), 1);
    EXPECT_TRUE(f->windowTitle().endsWith(QStringLiteral("Статус: Закрыто")));
    SetHintHandler({});
    f->close();
}
