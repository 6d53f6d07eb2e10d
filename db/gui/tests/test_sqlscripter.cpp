/*
 * Drives the script window and the window that waits for other users, against the suite's test
 * database and with no display needed. The first test runs scripts through the form, then compares
 * the results pane with what reached the table, and also checks how TznFibScripter reads a version
 * from a script. The second puts a stub in place of the data interface and changes its connection
 * count between two checks.
 */
#include "db/DatabaseVersion.h"
#include "db/gui/SQLScripter.h"
#include "db/testing/DbTestFixture.h"
#include "db/znFib.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>

namespace {
void EnsureApp() {
    // QApplication keeps references to argc and argv, so both are static and outlive this call.
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    // A platform set in the environment wins; otherwise the offscreen plugin lets widgets work
    // without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qApp) new QApplication(argc, argv);
}
class SQLScripterTest : public DbTest {};
}  // namespace

TEST_F(SQLScripterTest, FailingStatementStopsAndEarlierOnesAreKept) {
    EnsureApp();
    TSQLScripterForm form;
    form.FDB = DB();
    TFbTransaction tr(nullptr, DB());
    tr.SetParams(true, false, false);
    form.FTR = &tr;
    Exec(QStringLiteral("create table SCR_T (ID integer)"));
    form.SynEdit->setPlainText(QStringLiteral("insert into SCR_T values (1);\ninsert into SCR_T values (2);\n"
                                              "insert into NO_SUCH_T values (3);\ninsert into SCR_T values (4);"));
    form.Execute();
    QString memo = form.MemoResults->toPlainText();
    EXPECT_TRUE(memo.contains(QStringLiteral("Стартуем...")));
    EXPECT_TRUE(memo.contains(QStringLiteral("При выполнении данной команды скрипта insert into NO_SUCH_T values (3) "
                                             "произошла следующая ошибка")));
    EXPECT_TRUE(memo.contains(QStringLiteral("NO_SUCH_T")));
    // Two rows: both inserts before the failure stayed and the fourth never ran. A full rollback
    // would give 0, carrying on past the error 3.
    EXPECT_EQ(FibQueryValueDB(QStringLiteral("select count(*) from SCR_T"), {}, DB()).ToInt64(), 2);

    // An empty script succeeds; every run appends its own block.
    form.SynEdit->clear();
    form.Execute();
    memo = form.MemoResults->toPlainText();
    // One block from the failed run and one from this run: clearing the editor leaves the results
    // alone.
    EXPECT_EQ(memo.count(QStringLiteral("Стартуем...")), 2);
    EXPECT_TRUE(memo.trimmed().endsWith(QStringLiteral("Обновление прошло успешно!")));

    TznFibScripter s;
    s.Script = QStringLiteral("/* Версия скрипта 8.2.6 */\nselect 1 from rdb$database;");
    // The dots are dropped, so 8.2.6 gives 826; without the version comment the result is empty.
    EXPECT_EQ(s.ScriptVersion(), QStringLiteral("826"));
    s.Script = QStringLiteral("select 1 from rdb$database;");
    EXPECT_EQ(s.ScriptVersion(), QString());
}

TEST_F(SQLScripterTest, ConfirmWindowClosesWhenNobodyElseIsConnected) {
    EnsureApp();
    struct DM : IDMFibInterface {
        TFbDatabase* db;
        int others = 2;
        int posts = 0;
        TFbDatabase* GetFibDB() override { return db; }
        int GetOtherConnectionsCount(TFbDatabase*) override { return others; }
        void PostNeedShutdown(TFbDatabase*) override { ++posts; }
    } dm;
    dm.db = DB();
    TConfirmExitDBForm form(&dm);
    EXPECT_FALSE(form.CheckConnections());
    EXPECT_EQ(form.LabCNT->text(), QStringLiteral("2"));
    EXPECT_EQ(dm.posts, 1);
    dm.others = 0;
    EXPECT_TRUE(form.CheckConnections());
    EXPECT_EQ(form.LabCNT->text(), QStringLiteral("0"));
    // Still one: with nobody else connected the second check sends no further request.
    EXPECT_EQ(dm.posts, 1);
}
