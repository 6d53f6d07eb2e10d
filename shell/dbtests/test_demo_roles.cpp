// The demo shop's users can do their day's work from the main window's
// menus: the cashier sells, takes a return (the return window with the
// till's storage and its source, the sales journal) and sees the takings;
// the merchandiser keeps the invoices, both registers, the sales journal and
// the summary. The till's "Возврат" opens the return window or says why not.
#include "cash/gui/CashForm.h"
#include "cash/gui/CashReturnForm.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/gui/DesktopAlert.h"
#include "core/gui/FormUtils.h"
#include "datamodule/LookupSql.h"
#include "datamodule/ReportSwitches.h"
#include "db/demo/DemoData.h"
#include "settings/AppIniFile.h"
#include "settings/Rights.h"
#include "settings/UserProgram.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoProgram.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMdiSubWindow>
#include <QTimer>

namespace {

class DemoRolesTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
    }
    void TearDown() override { SetHintHandler({}); }
    void Start(const char* User)
    {
        ASSERT_TRUE(StartDemoProgram(start, program, Database()->Path(), QString::fromUtf8(User)));
        main = start.MainWindow();
        ASSERT_NE(main, nullptr);
        // The workstation of the demo: the till sells from the sales floor.
        AppIniFile()->WriteString(QStringLiteral("common"), QStringLiteral("CurrentStorage"), QString::number(Storage()));
        SetHintHandler([this](const QString& Msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
            hints << Msg;
            return nullptr;
        });
        main->UpdateActions();
    }
    static int64_t Storage() { return LkInt64(LkValue(DB(), nullptr, QStringLiteral("select id from orgs where code = 'ST1'"))); }
    // Each command is on and opens its window.
    void ExpectOpens(std::initializer_list<const char*> Commands)
    {
        for (const char* name : Commands) {
            QAction* a = main->Action(QString::fromLatin1(name));
            ASSERT_NE(a, nullptr) << name;
            EXPECT_TRUE(a->isVisible() && a->isEnabled()) << name;
            EXPECT_NE(main->ExecuteAction(QString::fromLatin1(name)), nullptr) << name << ": " << hints.join(u'|').toStdString();
        }
    }
    static TCashReturnForm* ReturnWindow()
    {
        for (QWidget* w : ScreenForms())
            if (auto* r = dynamic_cast<TCashReturnForm*>(w)) return r;
        return nullptr;
    }
    QTemporaryDir program;
    TOrvCashStartup start;
    TMainOrvCashForm* main = nullptr;
    QStringList hints;
};

}  // namespace

TEST_F(DemoRolesTest, CashierSellsTakesAReturnFromTheSalesJournalAndSeesTheTakings)
{
    Start("Кассир");
    ExpectOpens({"ActionCash", "ActionRosnSummary"});
    // Касса → Чек возврата товара: the window of the workstation's storage,
    // its source the sales journal.
    auto* ret = dynamic_cast<TCashReturnForm*>(main->ExecuteAction(QStringLiteral("ActionCashReturn")));
    ASSERT_NE(ret, nullptr) << hints.join(u'|').toStdString();
    EXPECT_EQ(ret->Model().CurrStorage, Storage());
    EXPECT_TRUE(ret->windowTitle().contains(QStringLiteral("Аптека №1 — торговый зал"))) << ret->windowTitle().toStdString();
    ASSERT_TRUE(ret->ActionOutJournalGoods->isEnabled());
    EXPECT_TRUE(ProjectFormAllowed(QStringLiteral("TOutJournalGoodsForm")));
    // No administration, no rules or printed forms to edit, no other users' documents, no
    // editing of incoming invoices, none of the marking services' commands; but printing (a
    // receipt copy, a cash receipt order).
    for (const char* key : {"ADMIN", "УСТАНОВКИ:ПРАВА ДОСТУПА", "УСТАНОВКИ:ПЕЧАТЬ:РЕДАКТИРОВАНИЕ",
                            "УСТАНОВКИ:ПОЛЬЗОВАТЕЛИ:OTHERUSERS", "OPER:IN_INVOICES:EDIT", "REF:USERS",
                            "МАРКИРОВКА:CHECKMARKS", "МАРКИРОВКА:MDLP:TOKENS"})
        EXPECT_FALSE(CheckAccessRight(QString::fromUtf8(key))) << key;
    EXPECT_TRUE(CheckAccessRight(QStringLiteral("УСТАНОВКИ:ПЕЧАТЬ")));
    EXPECT_TRUE(ReportPrintEnabled());
    EXPECT_FALSE(ReportEditEnabled());
}

TEST_F(DemoRolesTest, MerchandiserKeepsInvoicesRegistersTheSalesJournalAndTheSummary)
{
    Start("Товаровед");
    ExpectOpens({"ActionInInvoice", "ActionInInvoicesList", "ActionOutInvoice", "ActionOutInvoicesList",
                 "ActionOutJournalGoods", "ActionOutSummaryGoods"});
    for (const char* key : {"OPER:IN_INVOICES:EDIT", "OPER:OUT_INVOICES:EDIT", "OPER:IN_INVOICES:PRINT", "УСТАНОВКИ:ПЕЧАТЬ"})
        EXPECT_TRUE(CheckAccessRight(QString::fromUtf8(key))) << key;
}

TEST_F(DemoRolesTest, TheTillsReturnButtonOpensTheReturnWindowOrSaysWhyNot)
{
    Start("Кассир");
    auto* till = dynamic_cast<TCashForm*>(main->ExecuteAction(QStringLiteral("ActionCash")));
    ASSERT_NE(till, nullptr);
    QAction* voz = till->Action(QStringLiteral("Actionvoz"));
    ASSERT_TRUE(voz && voz->isVisible() && voz->isEnabled());
    voz->trigger();
    TCashReturnForm* ret = ReturnWindow();
    ASSERT_NE(ret, nullptr) << hints.join(u'|').toStdString();
    EXPECT_EQ(ret->Model().CurrStorage, till->Model().CurrStorage);
    // Once open, the button brings the same window forward.
    voz->trigger();
    int shown = 0;
    for (QWidget* w : ScreenForms()) shown += dynamic_cast<TCashReturnForm*>(w) ? 1 : 0;
    EXPECT_EQ(shown, 1);
    ret->close();
    delete ret;

    // A group without the right: the refusal, no window.
    SetGroupPolicies(FBUserProgram().GroupID, [] {
        TGroupPolicies p = ReadGroupPolicies(DB(), FBUserProgram().GroupID);
        p.Denied.insert(NormalizeAccessKey(QStringLiteral("OPER:CASH_INVOICES:CASH_RETURN")));
        return p;
    }());
    CashActionHandler(QStringLiteral("Actionvoz"))(till);
    EXPECT_EQ(ReturnWindow(), nullptr);
    QStringList alerts;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* a = dynamic_cast<TDesktopAlert*>(w)) alerts << a->Message();
    EXPECT_TRUE(alerts.contains(QStringLiteral("Запрещена операция для данной группы пользователей"))) << alerts.join(u'|').toStdString();
}
