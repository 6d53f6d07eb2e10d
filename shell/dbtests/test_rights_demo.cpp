// The rights of the demo shop's users in the main window: the cashier reaches
// no administration command by the menu or by a window's class name, the
// administrator reaches them all, the backup operator reaches the backups
// only, and an administrator is warned while the backup operator's password
// is the shipped one.
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/DataFolder.h"
#include "core/ErrorHandler.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/ExceptForm.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "exchange/HttpServerEndpoints.h"
#include "settings/AppIniFile.h"
#include "settings/Rights.h"
#include "settings/UserProgram.h"
#include "shell/MainForm.h"
#include "shell/ShellContext.h"
#include "shell/Startup.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

namespace {
class DemoRightsTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
    }
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "shell_db_tests";
        static char* argv[] = {name, nullptr};
        if (!qApp) {
            new TApplicationEx(argc, argv);
            static QTemporaryDir program;
            SetAppFileName(program.path() + QStringLiteral("/orvcash"));
        }
        InstallProgramHooks();
        SetLoginDialogRunner({});
        if (TestServer::Enabled())
            SetSharedFirebirdLogin(false, {TestServer::User(), TestServer::Password()}, AppIniFile());
        SetHintHandler([this](const QString& Msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
            hints << Msg;
            return nullptr;
        });
    }
    void TearDown() override
    {
        ShellFinish();
        FBUserProgram().Clear();
        SetHintHandler({});
        AppIniFile()->WriteString(QStringLiteral("login"), QStringLiteral("BackupOperatorPassword"), QString());
    }
    bool logOn(const QString& user, const QString& password = QString())
    {
        FBUserProgram().Clear();
        hints.clear();
        QStringList a{QStringLiteral("orvcash"), QStringLiteral("-U=") + user, QStringLiteral("-P=") + password,
                      QStringLiteral("-NOSAVE")};
        if (TestServer::Enabled())
            a << QStringLiteral("-SRV=") + TestServer::Host();
        a << QStringLiteral("-DB=") + Database()->Path();
        return ShellLogOn(TAppParamStr(a));
    }
    // The main window's commands with a right key (of one menu), those whose window is
    // built in (visible) and of them those that are enabled.
    static QStringList commands(TMainOrvCashForm& w, bool enabledOnly, const QString& menu = QString())
    {
        w.UpdateActions();
        QStringList r;
        for (const TMainActionDef& d : MainActionDefs()) {
            QAction* a = w.Action(d.Name);
            if (!d.RightKey.isEmpty() && (menu.isEmpty() || d.Menu == menu) && a->isVisible()
                && (!enabledOnly || a->isEnabled()))
                r << d.Name;
        }
        return r;
    }
    static QStringList enabledCommands(TMainOrvCashForm& w, const QString& menu = QString())
    {
        return commands(w, true, menu);
    }
    QStringList hints;
};

const QString kAdminMenu = QStringLiteral("Администрирование");
}  // namespace

TEST_F(DemoRightsTest, CashierReachesNoAdministrationCommandByMenuOrClassName)
{
    ASSERT_TRUE(logOn(QStringLiteral("Кассир")));
    TMainOrvCashForm w;
    EXPECT_GE(commands(w, false, kAdminMenu).size(), 6);  // the administration windows are built in
    EXPECT_TRUE(enabledCommands(w, kAdminMenu).isEmpty()) << enabledCommands(w, kAdminMenu).join(u' ').toStdString();
    EXPECT_TRUE(CheckAccessRight(QStringLiteral("OPER:CASH_INVOICES")));  // sells
    EXPECT_TRUE(CheckAccessRight(QStringLiteral("REPORTS:DVIGNN")));      // sees the stock
    for (const char* key : {"ADMIN:UPDATE", "ADMIN:STARTSCRIPTS", "REF:USERS", "УСТАНОВКИ:ПРАВА ДОСТУПА", "REF:GOODSGROUPS"})
        EXPECT_FALSE(CheckAccessRight(QString::fromUtf8(key))) << key;
    // Neither the menu's handler nor the window's class name opens the SQL window.
    // The refusal is closed when it shows, however late a busy machine shows it.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* m = QApplication::activeModalWidget())
            m->close();
    });
    closer.start(20);
    EXPECT_EQ(w.ExecuteAction(QStringLiteral("ActionSQLScripts")), nullptr);
    closer.stop();
    ASSERT_NE(FindProjectFormClass(QStringLiteral("TSQLScripterForm")), nullptr);
    for (const char* cls : {"TSQLScripterForm", "TFBtaSeeForm", "TRezervForm", "TznDBFilesInterfaceDialogForm",
                            "TShowPointsForm", "TznShellForm", "TPoliciesForm", "TFastScriptEditorForm"}) {
        if (!FindProjectFormClass(QString::fromLatin1(cls)))
            continue;  // the library is not built in
        EXPECT_FALSE(ProjectFormAllowed(QString::fromLatin1(cls))) << cls;
        EXPECT_EQ(CreateProjectForm(QString::fromLatin1(cls), nullptr, false), nullptr) << cls;
    }
    EXPECT_FALSE(CheckAccessRight(QStringLiteral("ADMIN:SQLSCRIPTS")));
    // No warning about the backup operator for a cashier.
    EXPECT_FALSE(hints.join(u'\n').contains(QStringLiteral("оператора резервного копирования")));
}

TEST_F(DemoRightsTest, AdministratorReachesEverythingAndIsWarnedAboutTheBackupPassword)
{
    ASSERT_TRUE(logOn(QStringLiteral("ADMIN")));
    ASSERT_EQ(hints.size(), 1);
    EXPECT_EQ(hints[0], BackupOperatorDefaultPasswordWarning());
    TMainOrvCashForm w;
    EXPECT_EQ(enabledCommands(w), commands(w, false));
    for (const TMainActionDef& d : MainActionDefs())
        EXPECT_TRUE(d.RightKey.isEmpty() || CheckAccessRight(d.RightKey)) << d.Name.toStdString();
    EXPECT_TRUE(CheckAccessRight(QStringLiteral("ADMIN:STARTSCRIPTS")));  // the command-line scripts
    QWidget* sql = CreateProjectForm(QStringLiteral("TSQLScripterForm"), nullptr, false);
    ASSERT_NE(sql, nullptr);
    delete sql;

    // A password of its own ends the warning; the shipped one or a typing slip is refused.
    EXPECT_EQ(ChangeBackupOperatorPassword(QStringLiteral("клерк"), QStringLiteral("клерк")),
              QStringLiteral("Этот пароль известен из поставки программы, укажите другой"));
    EXPECT_EQ(ChangeBackupOperatorPassword(QStringLiteral("Другой пароль 1"), QStringLiteral("Другой пароль")),
              QStringLiteral("Пароли не совпадают"));
    EXPECT_TRUE(BackupOperatorPasswordIsDefault());
    EXPECT_EQ(ChangeBackupOperatorPassword(QStringLiteral("Другой пароль 1"), QStringLiteral("Другой пароль 1")), QString());
    EXPECT_FALSE(BackupOperatorPasswordIsDefault());
    ShellFinish();
    ASSERT_TRUE(logOn(QStringLiteral("ADMIN")));
    EXPECT_TRUE(hints.isEmpty()) << hints.join(u'\n').toStdString();
}

TEST_F(DemoRightsTest, BackupOperatorReachesTheBackupsAndNothingElse)
{
    ASSERT_TRUE(logOn(QStringLiteral("клерк"), QStringLiteral("клерк")));
    EXPECT_TRUE(FBUserProgram().BackupOperator);
    EXPECT_TRUE(hints.isEmpty());  // not an administrator: no warning
    TMainOrvCashForm w;
    EXPECT_EQ(enabledCommands(w), QStringList{QStringLiteral("ActionBackup")});
    for (const TMainActionDef& d : MainActionDefs())
        EXPECT_EQ(!d.RightKey.isEmpty() && CheckAccessRight(d.RightKey), d.RightKey == QLatin1String("ADMIN:BACKUP"))
            << d.Name.toStdString();
    EXPECT_FALSE(ProjectFormAllowed(QStringLiteral("TSQLScripterForm")));
    if (FindProjectFormClass(QStringLiteral("TRezervForm")))
        EXPECT_TRUE(ProjectFormAllowed(QStringLiteral("TRezervForm")));
}

TEST_F(DemoRightsTest, MerchandiserKeepsReferenceBooksButNotUsersOrAdministration)
{
    ASSERT_TRUE(logOn(QStringLiteral("Товаровед")));
    TMainOrvCashForm w;
    EXPECT_TRUE(enabledCommands(w, kAdminMenu).isEmpty());
    for (const char* key : {"REF:GOODSGROUPS", "REF:PRODUCERS", "REF:ORGS", "REF:GOODS:EDIT", "DOCS:IN_INVOICES", "УСТАНОВКИ"})
        EXPECT_TRUE(CheckAccessRight(QString::fromUtf8(key)) || !AccessRightRegistered(QString::fromUtf8(key))) << key;
    for (const char* key : {"REF:USERS", "УСТАНОВКИ:ПРАВА ДОСТУПА", "ADMIN:BACKUP"})
        EXPECT_FALSE(CheckAccessRight(QString::fromUtf8(key))) << key;
}

// The HTTP server answers a path by the rights of its windows: the program
// registers every one of them (a key nobody registers is refused to all).
TEST_F(DemoRightsTest, TheHttpServerAsksRightsTheProgramRegisters)
{
    int count = 0;
    const THttpEndpointInfo* endpoints = HttpEndpoints(count);
    ASSERT_GT(count, 0);
    for (int i = 0; i < count; ++i)
        for (const char* key : endpoints[i].Rights)
            if (key)
                EXPECT_TRUE(AccessRightRegistered(QString::fromLatin1(key))) << endpoints[i].Path << " " << key;
}
