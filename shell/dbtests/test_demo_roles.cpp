// The demo shop's users can do their day's work from the main window's
// menus: the cashier sells, takes a return (the return window with the
// till's storage and its source, the sales journal) and sees the takings;
// the merchandiser keeps the invoices, both registers, the sales journal and
// the summary. The till's "Возврат" opens the return window or says why not.
// Every command of the main menu, walked as each demo user, is on or refused
// as the role table says, and the journals' tool bars follow the editing
// right. The merchandiser opens the goods card by "Изменить", F2 and Enter.
#include "cash/gui/CashForm.h"
#include "cash/gui/CashReturnForm.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/gui/DesktopAlert.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"
#include "datamodule/LookupSql.h"
#include "datamodule/ReportSwitches.h"
#include "db/demo/DemoData.h"
#include "goods/gui/EditGoodsForm.h"
#include "goods/gui/GoodsRefForm.h"
#include "gridviews/ZnDBGrid.h"
#include "settings/AppIniFile.h"
#include "settings/Rights.h"
#include "settings/UserProgram.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <QAction>
#include <QHash>
#include <QKeyEvent>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>
#include <QtTest/QTest>

namespace {

class DemoRolesTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
    }
    void TearDown() override
    {
        Stop();
        SetHintHandler({});
    }
    void Start(const char* User)
    {
        Stop();
        startup = std::make_unique<TOrvCashStartup>();
        ASSERT_TRUE(StartDemoProgram(*startup, program, Database()->Path(), QString::fromUtf8(User)));
        main = startup->MainWindow();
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
    // The program ended as "Выход" ends it, without the question.
    void Stop()
    {
        if (main) {
            main->ConfirmExit = false;
            main->close();
            startup->Finish();
        }
        startup.reset();
        main = nullptr;
    }
    QTemporaryDir program;
    std::unique_ptr<TOrvCashStartup> startup;
    TMainOrvCashForm* main = nullptr;
    QStringList hints;
};

// The demo users, each by the letter of the role table below.
struct TDemoUser {
    char Letter;
    const char* Name;
};
const TDemoUser kUsers[] = {{'A', "ADMIN"}, {'C', "Кассир"}, {'M', "Товаровед"}, {'K', "Менеджер клуба"}};

// Who may run each command of the main menu: A the administrator, C the cashier, M the
// merchandiser, K the club manager. The cashier sells, takes returns, sees the takings and looks
// goods, their stock and rejected series up; the merchandiser keeps the goods, their documents and
// registers; the club's directories and journals are the administrator's and the club manager's.
struct TRoleRow {
    const char* Command;
    const char* Users;
};
const TRoleRow kRoles[] = {
    {"ActionReconnect", "ACMK"}, {"ActionUpdate", "A"}, {"ActionExit", "ACMK"},
    // Касса
    {"ActionCash", "ACM"}, {"ActionCashReturn", "ACM"}, {"ActionRosnSummary", "ACM"},
    // Документы
    {"ActionInInvoice", "AM"}, {"ActionInInvoicesList", "AM"}, {"ActionImportInvoicesJournal", "AM"},
    {"ActionInInvoicesRowsBlock", "AM"}, {"ActionOutInvoice", "AM"}, {"ActionOutInvoicesList", "AM"},
    {"ActionCheckNullIDPR", "AM"}, {"ActionInventory", "AM"}, {"ActionPReqs", "AM"}, {"ActionPreqIncomeList", "AM"},
    {"ActionEPreqList", "AM"},
    // Справочники
    {"ActionRefGoodsGroups", "AM"}, {"ActionRefGoodsGroupsCat", "AM"}, {"ActionRefDocReasons", "AMK"},
    {"ActionRefProducers", "AM"}, {"ActionRefProducerBarcodes", "AM"}, {"ActionRefValutes", "AMK"},
    {"ActionRefEnums", "AMK"}, {"ActionRefOrgs", "AMK"}, {"ActionRefOrgCodes", "AMK"}, {"ActionProducerReestr", "AM"},
    {"ActionAnalizeGlossaries", "AM"}, {"ActionRefClubMans", "AK"}, {"ActionRefManagers", "AK"},
    {"ActionRefPerformers", "AK"}, {"ActionRefRanks", "AK"}, {"ActionRefContactTypes", "AK"},
    {"ActionRefServiceJobs", "AK"}, {"ActionRefServiceJobTypes", "AK"}, {"ActionOrgsSpecGoodsOut", "AM"},
    {"ActionOrgsSpecGoodsIn", "AM"}, {"ActionRefOutOrgsContractTypes", "AK"}, {"ActionRefOutOrgsContractTypeGroups", "AK"},
    {"ActionOrgsSpecSJ", "AK"}, {"ActionNewContractIn", "AMK"},
    // Товары
    {"ActionRefGoods", "ACMK"}, {"ActionCards", "AM"}, {"ActionDvigNN", "ACMK"}, {"ActionSpeedInfo", "AM"},
    // Отчеты
    {"ActionOutJournalGoods", "ACM"}, {"ActionInJournalGoods", "AM"}, {"ActionOutSummaryGoods", "AM"},
    {"ActionMoneyOrgCard", "AMK"}, {"ActionPaySumm", "AMK"}, {"ActionContractsOut", "AK"},
    {"ActionServiceJobJournal", "AK"}, {"ActionVisitJournal", "AK"}, {"ActionContacts", "AK"},
    // Маркировка
    {"ActionMDLPTokens", "AM"}, {"ActionMDLPOutcomeDocs", "AM"}, {"ActionMDLPLoadAndParseDocs", "AM"},
    {"ActionMDLPLoadIncomeJournal", "AM"}, {"ActionMDLPLoadOutcomeJournal", "AM"},
    {"ActionMDLPLoadOutcomeJournalCash", "AM"}, {"ActionMDLPReloadIncomeJournal", "AM"},
    {"ActionMDLPReloadOutcomeJournal", "AM"}, {"ActionMDLPCheckMarkStatusSecondary", "AM"},
    {"ActionMDLPCheckRequestID", "AM"}, {"ActionMDLPQuerySGTINPublic", "AM"}, {"ActionMDLPQuerySSCCPublic", "AM"},
    {"ActionMDLPQuerySSCC", "AM"}, {"ActionMDLPSGTINS", "AM"}, {"ActionMDLPIncomeDocs", "AM"},
    {"ActionMDLPOutcomeDocsList", "AM"}, {"ActionMDLPIncomeOriginalDocs", "AM"}, {"ActionMDLPOutcomeOriginalDocs", "AM"},
    {"ActionMDLPDocListForSGTIN", "AM"}, {"ActionGisMTQueryMark", "AM"}, {"ActionGisMTCisInfo", "AM"},
    {"ActionGisMTBoxInfo", "AM"}, {"ActionGisMTCisHistory", "AM"}, {"ActionGisMTSrvList", "AM"},
    {"ActionGisMTViewTokens", "AM"}, {"ActionGisMTRefreshAllTokens", "AM"}, {"ActionGisMTOfflineStatus", "AM"},
    {"ActionEgaisDocs", "AM"}, {"ActionEgaisImport", "AM"}, {"ActionCheckMarksInStorages", "AM"},
    {"ActionCheckMarksOutExternal", "AM"}, {"ActionCheckCountMarks", "AM"}, {"ActionCheckCountMarksOut", "AM"},
    // Забракованные серии
    {"ActionSpravBadSeries", "ACM"}, {"ActionFindBadSeria", "ACM"}, {"ActionSpravLabLetter", "AM"},
    {"ActionBadSeriesReport", "AM"}, {"ActionLoadBadSeriesFromRZND", "AM"},
    // Сервис
    {"ActionRefUsers", "A"}, {"ActionRefUserGroups", "A"}, {"ActionRefNotifies", "AMK"}, {"ActionSyncTrade", "A"},
    {"ActionCreatePackets", "A"}, {"ActionBarCodeForm", "ACMK"}, {"ActionReadTable", "ACMK"}, {"ActionWebBrowser", "ACMK"}, {"ActionAdmin", "ACMK"},
    // Администрирование
    {"ActionSQLScripts", "A"}, {"ActionDBFiles", "A"}, {"ActionDATAPUMP", "A"}, {"ActionTableView", "A"},
    {"ActionDataDictionary", "A"}, {"ActionBackup", "A"}, {"ActionBackupOperatorPassword", "A"}, {"ActionProfiler", "A"},
    {"ActionCommandLine", "A"}, {"ActionScriptEditor", "A"}, {"ActionCheckOpenSSL", "A"}, {"ActionCheck7z", "A"},
    // Окна, Справка
    {"ActionCascade", "ACMK"}, {"ActionTile", "ACMK"}, {"ActionCloseAll", "ACMK"}, {"ActionSupport", "ACMK"},
    {"ActionAbout", "ACMK"},
};

// The journals and directories whose tool bars add, change and delete: the right that enables
// those commands, their names, and the users who edit there.
struct TEditRow {
    const char* Command;
    const char* EditRight;
    std::initializer_list<const char*> Actions;
    const char* Users;
};
const TEditRow kEditing[] = {
    {"ActionServiceJobJournal", "JOURNAL:SERVICEJOBJOURNAL:EDIT", {"ActionInsert", "ActionEdit", "ActionDelete"}, "AK"},
    {"ActionContacts", "OPER:CONTACTS:EDIT", {"ActionInsert", "ActionEdit", "ActionDelete"}, "AK"},
    {"ActionRefGoods", "REF:GOODS:EDIT", {"ActionAdd", "ActionUpdate", "ActionDelete"}, "AM"},
};
const char* RoleUsers(const char* Command)
{
    for (const TRoleRow& r : kRoles)
        if (qstrcmp(r.Command, Command) == 0) return r.Users;
    return "";
}

// Closes a window the menu opened, with its frame inside the main window, and lets it go, so the
// next command opens a new one.
void CloseWindow(QWidget* W)
{
    QPointer<QWidget> w(W);
    (IsMDIChild(W) ? W->parentWidget() : W)->close();
    demotest::WaitFor([&w] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return w.isNull() || !w->isVisible();
    }, 3000);
}

// The text of the next message box, closed as the user would close it.
QString NextMessage(const std::function<void()>& Run)
{
    QString text;
    demotest::OnModal<TMessageForm>([&text](TMessageForm* m) {
        text = m->Labmess->text();
        m->BtnOk->click();
    });
    Run();
    demotest::WaitFor([&text] { return !text.isEmpty(); }, 3000);
    return text;
}

}  // namespace

TEST_F(DemoRolesTest, EachUserRunsTheMenuCommandsOfHisRoleAndIsRefusedTheOthers)
{
    QStringList table;  // the walk as the report gives it: command, then the users allowed
    QHash<QString, QString> allowed;
    for (const TDemoUser& user : kUsers) {
        SCOPED_TRACE(user.Name);
        Start(user.Name);
        ASSERT_FALSE(HasFatalFailure());
        for (const TMainActionDef& d : MainActionDefs()) {
            const TRoleRow* row = nullptr;
            for (const TRoleRow& r : kRoles)
                if (d.Name == QLatin1String(r.Command)) row = &r;
            ASSERT_NE(row, nullptr) << d.Name.toStdString() << ": a command without its row in the role table";
            QAction* a = main->Action(d.Name);
            const bool expected = QByteArray(row->Users).contains(user.Letter);
            if (!a->isVisible())
                continue;  // its window or operation is not built in
            EXPECT_EQ(a->isEnabled(), expected) << d.Name.toStdString() << " (" << d.RightKey.toStdString() << ")";
            if (a->isEnabled())
                allowed[d.Name] += QLatin1Char(user.Letter);
            else if (!d.RightKey.isEmpty())
                // Run all the same (a shortcut, a script): refused in words, no window.
                EXPECT_EQ(NextMessage([&] { EXPECT_EQ(main->ExecuteAction(d.Name), nullptr) << d.Name.toStdString(); }),
                          QStringLiteral("Запрещена операция для данной группы пользователей"))
                    << d.Name.toStdString();
            // The windows of the cashier's and the club manager's commands open.
            if (expected && (user.Letter == 'C' || user.Letter == 'K') &&
                (d.Kind == TMainActionDef::kChild || d.Kind == TMainActionDef::kNewChild)) {
                QWidget* w = main->ExecuteAction(d.Name);
                EXPECT_NE(w, nullptr) << d.Name.toStdString() << ": " << hints.join(u'|').toStdString();
                if (w) CloseWindow(w);
            }
        }
        // The journals' and directories' tool bars follow the editing right: on for those who edit
        // there, off for the others and once the right is taken away.
        for (const TEditRow& e : kEditing) {
            if (!QByteArray(RoleUsers(e.Command)).contains(user.Letter))
                continue;
            const bool edit = QByteArray(e.Users).contains(user.Letter);
            EXPECT_EQ(CheckAccessRight(QString::fromLatin1(e.EditRight)), edit) << e.EditRight;
            for (bool withRight : {true, false}) {
                if (!withRight) {
                    if (user.Letter == 'A') break;  // an administrators' group holds every right
                    TGroupPolicies p = ReadGroupPolicies(DB(), FBUserProgram().GroupID);
                    p.Denied.insert(NormalizeAccessKey(QString::fromLatin1(e.EditRight)));
                    SetGroupPolicies(FBUserProgram().GroupID, p);
                }
                QWidget* w = main->ExecuteAction(QString::fromLatin1(e.Command));
                ASSERT_NE(w, nullptr) << e.Command;
                for (const char* name : e.Actions) {
                    auto* act = w->findChild<QAction*>(QString::fromLatin1(name));
                    ASSERT_NE(act, nullptr) << e.Command << ' ' << name;
                    EXPECT_EQ(act->isEnabled(), withRight && edit) << e.Command << ' ' << name;
                }
                CloseWindow(w);
            }
            LoadGroupPolicies(DB(), FBUserProgram().GroupID);
        }
        Stop();
    }
    for (const TMainActionDef& d : MainActionDefs())
        if (!d.RightKey.isEmpty() || allowed.contains(d.Name))
            table << d.Menu + QStringLiteral(" → ") + d.Caption + QStringLiteral(": ") + allowed.value(d.Name);
    std::printf("%s\n", table.join(u'\n').toUtf8().constData());
}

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

TEST_F(DemoRolesTest, TheMerchandiserOpensTheGoodsCardByEveryWayAndSearchesAfterwards)
{
    Start("Товаровед");
    // As a user meets it: the main window shown and active, the directory a window inside it.
    main->show();
    QApplication::setActiveWindow(main);
    auto* goods = dynamic_cast<tK5RefGoodsForm*>(main->ExecuteAction(QStringLiteral("ActionRefGoods")));
    ASSERT_NE(goods, nullptr) << hints.join(u'|').toStdString();
    goods->TimerRefreshBalances->stop();
    ASSERT_TRUE(demotest::WaitFor([goods] { return goods->ReadCount() > 0 && !goods->IsOpening(); }));
    ASSERT_GT(goods->Table()->RecordCount(), 1);
    ASSERT_TRUE(goods->ActionUpdate->isVisible() && goods->ActionUpdate->isEnabled());
    const QString current = goods->Table()->FieldByName(QStringLiteral("ID"))->AsString();
    // Each way opens the card of the current row; the card is closed from a timer, as the user
    // would close it, so the directory's own modal loop ends.
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"Изменить", [goods] { goods->ActionUpdate->trigger(); }},
        {"F2", [goods] { QTest::keyClick(goods->Grid, Qt::Key_F2); }},
        {"Enter", [goods] { QTest::keyClick(goods->Grid, Qt::Key_Return); }},
    };
    for (const auto& [way, run] : ways) {
        QString shown;
        demotest::OnModal<TEditGoodsForm>([&shown](TEditGoodsForm* card) {
            shown = card->EditID->text();
            card->BBCancel->click();
        });
        hints.clear();
        // The user's focus on the list, in the active main window.
        QApplication::setActiveWindow(main);
        goods->Grid->setFocus();
        run();
        EXPECT_TRUE(demotest::WaitFor([&shown] { return !shown.isEmpty(); }, 5000)) << way << ": " << hints.join(u'|').toStdString();
        EXPECT_EQ(shown, current) << way;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << way;
    }
    // The search box still reads the list.
    const int reads = goods->ReadCount();
    QApplication::setActiveWindow(main);
    goods->EditSubText->setFocus();
    for (const QChar c : QStringLiteral("Аспирин")) {
        // Typed as a keyboard types it (QTest's own typing knows Latin letters only).
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(goods->EditSubText, &press);
        QApplication::sendEvent(goods->EditSubText, &release);
    }
    EXPECT_EQ(goods->EditSubText->text(), QStringLiteral("Аспирин"));
    ASSERT_TRUE(demotest::WaitFor([goods, reads] { return goods->ReadCount() > reads && !goods->IsOpening(); }));
    ASSERT_GT(goods->Table()->RecordCount(), 0);
    for (goods->Table()->First(); !goods->Table()->Eof(); goods->Table()->Next())
        EXPECT_TRUE(goods->Table()->FieldByName(QStringLiteral("NAME"))->AsString().contains(QStringLiteral("Аспирин")));
}
