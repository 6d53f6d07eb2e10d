// The start-up on an embedded test database, headless, and the program run
// with -EXIT and command-line scripts.
#include "core/AnsiCodec.h"
#include "core/Busy.h"
#include "core/IniFile.h"
#include "core/DataFolder.h"
#include "core/gui/ExceptForm.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "scripting/Script.h"
#include "settings/UserProgram.h"
#include "core/ErrorHandler.h"
#include "settings/AppIniFile.h"
#include "shell/MainForm.h"
#include "shell/NotifyManager.h"
#include "shell/PeriodFunc.h"
#include "shell/ShellContext.h"
#include "shell/Startup.h"
#include "core/tests/TestEvents.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QPushButton>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>

namespace {
QApplication* ensureApp(const QString& programFolder)
{
    static int argc = 1;
    static char name[] = "shell_db_tests";
    static char* argv[] = {name, nullptr};
    if (!qApp) {
        new TApplicationEx(argc, argv);
        SetAppFileName(programFolder + QStringLiteral("/orvcash"));
    }
    return qobject_cast<QApplication*>(qApp);
}

QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void writeText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

class StartupTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        Exec(QStringLiteral("insert into db_users_groups (id, name, admins) values (900001, 'Администраторы', 1)"));
        Exec(QStringLiteral("insert into db_users (id, name, id_db_users_groups) values (900001, 'TESTER', 900001)"));
    }
    QStringList logonArgs() const
    {
        QStringList a{QStringLiteral("orvcash"), QStringLiteral("-U=TESTER"), QStringLiteral("-P=")};
        if (TestServer::Enabled())
            a << QStringLiteral("-SRV=") + TestServer::Host();
        a << QStringLiteral("-DB=") + Database()->Path();
        return a;
    }

    // Starts the program headless with a script of the demo catalogue on its
    // command line; the script writes into Out, its messages go to Shown.
    bool startDemoScript(TOrvCashStartup& s, const QString& program, const QString& out, const QString& script, QStringList& shown)
    {
        ensureApp(program);
        StoreDemoScripts(DB());
        qputenv("ORV_DEMO_OUT", out.toLocal8Bit());
        QStringList args = logonArgs();
        args << QStringLiteral("-EXIT") << QStringLiteral("-SC=") + script;
        InstallProgramHooks();
        SetLoginDialogRunner({});
        if (TestServer::Enabled())
            SetSharedFirebirdLogin(false, {TestServer::User(), TestServer::Password()}, AppIniFile());
        SetShowMessageHandler([&shown](const QString& Message) { shown << Message; });
        s.ShowWindows = false;
        s.OpenCashOnStart = false;
        return s.Start(args);
    }
};
}  // namespace

TEST_F(StartupTest, HeadlessStartLogsOnRunsScriptsAndEndsInOrder)
{
    QTemporaryDir program;
    ensureApp(program.path());
    const QString folder = GetAppDataFolder();
    const QString script = folder + QStringLiteral("hello.pas");
    writeText(script, "begin SaveToLog('shelltest', 'Привет из скрипта'); end.");
    QStringList args = logonArgs();
    args << QStringLiteral("-EXIT") << QStringLiteral("-SC=") + script << QStringLiteral("-SCRIPT1=") + folder + QStringLiteral("missing.pas");

    InstallProgramHooks();
    SetLoginDialogRunner({});  // no dialog in a test: a failed log-on fails
    // Through a server the workstations' shared login is the test server's.
    if (TestServer::Enabled())
        SetSharedFirebirdLogin(false, {TestServer::User(), TestServer::Password()}, AppIniFile());
    TOrvCashStartup s;
    s.ShowWindows = false;
    s.OpenCashOnStart = false;
    ASSERT_TRUE(s.Start(args));
    EXPECT_TRUE(s.LoggedOn());
    EXPECT_TRUE(s.ExitAfterStart());
    EXPECT_EQ(ModuleKind(), 2);
    // Qt's own buttons and dialogs are Russian.
    EXPECT_EQ(QDialogButtonBox(QDialogButtonBox::Cancel).buttons().value(0)->text().remove(QLatin1Char('&')),
              QStringLiteral("Отмена"));
    EXPECT_EQ(FBUserProgram().UserName, QStringLiteral("TESTER"));
    EXPECT_TRUE(ShellConnected());
    ASSERT_NE(s.MainWindow(), nullptr);
    EXPECT_FALSE(s.MainWindow()->isVisible());  // hidden with EXIT
    EXPECT_EQ(s.MainWindow()->TrayIcon(), nullptr);
    EXPECT_NE(TTimerPeriodFuncHelper::Instance(), nullptr);
    EXPECT_GT(TActiveProcess::Count(), 0);   // busy until the loop
    EXPECT_GE(ProcessStackCount(), 1);        // the version check waits as a deferred call
    // Scripts ran in order; the failing one is logged and the others still run.
    const QString logs = folder + QStringLiteral("logs/");
    EXPECT_TRUE(readText(logs + QStringLiteral("shelltest.log")).contains(QStringLiteral("Привет из скрипта")));
    EXPECT_TRUE(readText(logs + QStringLiteral("mainscript.log")).contains(QStringLiteral("missing.pas: ")));

    EXPECT_EQ(s.Run(), 0);
    EXPECT_EQ(TActiveProcess::Count(), 0);
    EXPECT_EQ(ProcessStackCount(), 0);  // run at once with EXIT
    EXPECT_EQ(TTimerPeriodFuncHelper::Instance(), nullptr);
    EXPECT_FALSE(ShellConnected());
    const QString startLog = readText(logs + QStringLiteral("StartExit.log"));
    EXPECT_TRUE(startLog.contains(QStringLiteral("Старт с командной строкой: ")));
    EXPECT_FALSE(startLog.contains(QStringLiteral("-P=")) && !startLog.contains(QStringLiteral("***")));
    EXPECT_TRUE(startLog.trimmed().endsWith(QStringLiteral("Выход")));
}

#ifdef ORVCASH_EXE_REL
// The built program started in a folder of its own (it keeps its logs in its
// data folder) on a database of its own, not attached by this process (an
// embedded database is opened by one process at a time), logged on as TESTER,
// an administrator (who may run command-line scripts).
struct ProgramRun {
    QTemporaryDir Data;
    TestDatabase Own;
    TTestProcess P;  // ended with whatever it started, also when a check fails
    QString Logs() const { return Data.path() + QStringLiteral("/logs/"); }
    QString Script(const QString& Name, const QByteArray& Text)
    {
        const QString path = Data.filePath(Name);
        writeText(path, Text);
        return path;
    }
    // More follows the log-on's arguments.
    void Start(const QStringList& More)
    {
        Own.DB()->ExecuteImmediate(QStringLiteral("insert into db_users_groups (name, admins) values ('Администраторы', 1)"));
        Own.DB()->ExecuteImmediate(QStringLiteral("insert into db_users (name, id_db_users_groups) "
                                                  "select 'TESTER', max(id) from db_users_groups where admins = 1"));
        Own.DB()->Close();
        QStringList args{QStringLiteral("-U=TESTER"), QStringLiteral("-P=")};
        if (TestServer::Enabled())
            args << QStringLiteral("-SRV=") + TestServer::Host();
        args << QStringLiteral("-DB=") + Own.Path() << More << QStringLiteral("-INI=") + Data.filePath(QStringLiteral("orvcash.ini"));
        if (TestServer::Enabled()) {
            // Through a server the workstations' shared login is the test server's.
            TIniFile ini(Data.filePath(QStringLiteral("orvcash.ini")));
            SetSharedFirebirdLogin(false, {TestServer::User(), TestServer::Password()}, &ini);
        }
        const QString exe = Data.filePath(QStringLiteral("orvcash"));
        ASSERT_TRUE(QFile::copy(QString::fromUtf8(OrvTestPath(ORVCASH_EXE_REL)), exe));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        P.setProcessEnvironment(env);
        P.start(exe, args);
        ASSERT_TRUE(P.waitForStarted(kTestEventWaitMs));
    }
    // Waits until a script of its command line wrote the log Name.
    void WaitForLog(const QString& Name)
    {
        for (int i = 0; i < 600 && !QFile::exists(Logs() + Name) && P.state() == QProcess::Running; ++i)
            P.waitForFinished(100);
        ASSERT_TRUE(QFile::exists(Logs() + Name)) << P.readAllStandardError().toStdString();
    }
    // Whether it ended within Ms (killed if not).
    bool Ends(int Ms)
    {
        if (P.waitForFinished(Ms))
            return true;
        P.kill();
        P.waitForFinished(kTestEventWaitMs);
        return false;
    }
};
#endif

TEST_F(StartupTest, ProgramWithExitRunsItsScriptAndEnds)
{
#ifndef ORVCASH_EXE_REL
    GTEST_SKIP() << "the program is not built";
#else
    ProgramRun run;
    const QString script = run.Script(QStringLiteral("job.pas"), "begin SaveToLog('jobresult', 'Итог: ' + IntToStr(6 * 7)); end.");
    const QString bad = run.Script(QStringLiteral("bad.pas"), "begin x := ; end.");
    ASSERT_NO_FATAL_FAILURE(run.Start({QStringLiteral("-EXIT"), QStringLiteral("-SC=") + script, QStringLiteral("-SC1=") + bad}));
    ASSERT_TRUE(run.Ends(90000)) << "the program did not end";
    EXPECT_EQ(run.P.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.P.exitCode(), 0) << run.P.readAllStandardError().toStdString();
    EXPECT_TRUE(readText(run.Logs() + QStringLiteral("jobresult.log")).contains(QStringLiteral("Итог: 42")));
    EXPECT_TRUE(readText(run.Logs() + QStringLiteral("mainscript.log")).contains(QStringLiteral("bad.pas: ")));
    const QString startLog = readText(run.Logs() + QStringLiteral("StartExit.log"));
    EXPECT_TRUE(startLog.contains(QStringLiteral("Выполнен скрипт \"") + script));
    EXPECT_TRUE(startLog.trimmed().endsWith(QStringLiteral("Выход")));
#endif
}

TEST_F(StartupTest, TheProgramEndsOnTermAndHangUpAsByExitAndWritesItsLog)
{
#ifndef ORVCASH_EXE_REL
    GTEST_SKIP() << "the program is not built";
#else
    for (const int signal : {SIGTERM, SIGHUP}) {
        ProgramRun run;
        const QString script = run.Script(QStringLiteral("started.pas"), "begin SaveToLog('started', 'запущена'); end.");
        ASSERT_NO_FATAL_FAILURE(run.Start({QStringLiteral("-SC=") + script}));
        // Running: logged on, its scripts done, waiting for its user.
        ASSERT_NO_FATAL_FAILURE(run.WaitForLog(QStringLiteral("started.log")));
        QTest::qWait(500);
        ASSERT_EQ(run.P.state(), QProcess::Running);
        ::kill(pid_t(run.P.processId()), signal);
        ASSERT_TRUE(run.Ends(kTestEventWaitMs)) << "the program stayed open after signal " << signal;
        EXPECT_EQ(run.P.exitStatus(), QProcess::NormalExit) << signal;
        EXPECT_EQ(run.P.exitCode(), 0) << run.P.readAllStandardError().toStdString();
        const QString startLog = readText(run.Logs() + QStringLiteral("StartExit.log"));
        EXPECT_TRUE(startLog.contains(QStringLiteral("Получен сигнал %1: завершение работы")
                                          .arg(signal == SIGHUP ? QStringLiteral("SIGHUP") : QStringLiteral("SIGTERM"))))
            << startLog.toStdString();
        EXPECT_TRUE(startLog.trimmed().endsWith(QStringLiteral("Выход"))) << startLog.toStdString();
    }
#endif
}

TEST_F(StartupTest, TermEndsTheProgramWhileItsCommandLineScriptLoops)
{
#ifndef ORVCASH_EXE_REL
    GTEST_SKIP() << "the program is not built";
#else
    ProgramRun run;
    const QString endless = run.Script(QStringLiteral("endless.pas"), "begin SaveToLog('started', 'запущена'); while True do ; end.");
    const QString after = run.Script(QStringLiteral("after.pas"), "begin SaveToLog('after', 'выполнен'); end.");
    ASSERT_NO_FATAL_FAILURE(run.Start({QStringLiteral("-SC=") + endless, QStringLiteral("-SC1=") + after}));
    ASSERT_NO_FATAL_FAILURE(run.WaitForLog(QStringLiteral("started.log")));
    QTest::qWait(300);
    ASSERT_EQ(run.P.state(), QProcess::Running);  // the script loops
    ::kill(pid_t(run.P.processId()), SIGTERM);
    // The loop ends; the program then closes as on "Выход".
    ASSERT_TRUE(run.Ends(kTestEventWaitMs)) << "the program did not end after SIGTERM";
    EXPECT_EQ(run.P.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.P.exitCode(), 0) << run.P.readAllStandardError().toStdString();
    EXPECT_TRUE(readText(run.Logs() + QStringLiteral("mainscript.log")).contains(endless + QStringLiteral(": Выполнение скрипта остановлено")));
    EXPECT_FALSE(QFile::exists(run.Logs() + QStringLiteral("after.log")));  // the scripts after it do not run
    const QString startLog = readText(run.Logs() + QStringLiteral("StartExit.log"));
    EXPECT_TRUE(startLog.contains(QStringLiteral("прерваны сигналом завершения, не выполнен: ") + after)) << startLog.toStdString();
    EXPECT_TRUE(startLog.contains(QStringLiteral("Получен сигнал SIGTERM: завершение работы"))) << startLog.toStdString();
    EXPECT_TRUE(startLog.trimmed().endsWith(QStringLiteral("Выход"))) << startLog.toStdString();
#endif
}

namespace {
// Whether the process runs (a zombie has ended).
bool processRuns(qint64 Pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(Pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = f.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.size() > close + 2 && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}
}  // namespace

TEST_F(StartupTest, NoProgramAScriptWaitsForOutlivesTheProgram)
{
#ifndef ORVCASH_EXE_REL
    GTEST_SKIP() << "the program is not built";
#else
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGKILL");
        ProgramRun run;
        // A shell that ignores SIGTERM starts three programs that ignore it
        // too: one in its group, one in a session of its own (setsid) and one
        // whose parent ends at once (a daemon); it writes the four ids and waits.
        const QString pids = run.Data.filePath(QStringLiteral("pids"));
        const QString shell = run.Script(QStringLiteral("stubborn.sh"),
                                         "echo $$ > \"$1\"\ntrap '' TERM\n"
                                         "sleep 600 &\necho $! >> \"$1\"\n"
                                         "setsid sleep 600 &\necho $! >> \"$1\"\n"
                                         "sh -c 'sleep 600 & echo $! >> \"$1\"' daemon \"$1\"\n"
                                         "wait\n");
        // The same shell started without a wait first, then one waited for.
        const QString detachedPids = run.Data.filePath(QStringLiteral("detached"));
        const QString waits = run.Script(QStringLiteral("waits.pas"),
                                         ("begin FileExecute('/bin/sh " + shell + " " + detachedPids + "', esHidden); FileExecuteWait('/bin/sh " +
                                          shell + " " + pids + "', esHidden); end.")
                                             .toUtf8());
        ASSERT_NO_FATAL_FAILURE(run.Start({QStringLiteral("-SC=") + waits}));
        QList<qint64> started;
        for (int i = 0; i < 900 && started.size() < 8 && run.P.state() == QProcess::Running; ++i) {
            run.P.waitForFinished(100);
            started.clear();
            for (const QString& file : {pids, detachedPids})
                for (const QString& line : readText(file).split(u'\n', Qt::SkipEmptyParts))
                    started << line.trimmed().toLongLong();
        }
        ASSERT_EQ(started.size(), 8) << run.P.readAllStandardError().toStdString();
        for (const qint64 p : started)
            ASSERT_GT(p, 0);
        ASSERT_GT(run.P.processId(), 0);
        ::kill(pid_t(run.P.processId()), signal);
        // The stubborn ones would keep a waiting program for ten minutes: a
        // minute's wait tells an end at once from that, however busy the machine.
        const bool ended = run.Ends(kTestEventWaitMs);
        // What is to end is waited for: on SIGTERM all eight, on SIGKILL the
        // waited shell alone (the system kills the program's own children;
        // the rest is beyond the reach of a program killed outright).
        WaitUntilNoEvents([&] {
            return !processRuns(started[0]) &&
                   (signal == SIGKILL || std::none_of(started.begin(), started.end(), processRuns));
        });
        QList<bool> runs;
        for (const qint64 p : started)
            runs << processRuns(p);
        // Only the test's own programs: a number set free may be another's by now.
        for (const qint64 p : started)
            if (processRuns(p) && (readText(QStringLiteral("/proc/%1/cmdline").arg(p)).contains(QStringLiteral("stubborn.sh")) ||
                                   readText(QStringLiteral("/proc/%1/cmdline").arg(p)).startsWith(QStringLiteral("sleep"))))
                ::kill(pid_t(p), SIGKILL);
        EXPECT_TRUE(ended) << "the program did not end on signal " << signal;
        if (signal == SIGTERM) {
            // The wait ends at once, the program with everything it started, as on "Выход".
            EXPECT_EQ(run.P.exitCode(), 0) << run.P.readAllStandardError().toStdString();
            EXPECT_EQ(runs, QList<bool>({false, false, false, false, false, false, false, false}));
            EXPECT_TRUE(readText(run.Logs() + QStringLiteral("mainscript.log"))
                            .contains(waits + QStringLiteral(": Выполнение скрипта остановлено")));
        } else {
            // Killed outright: the shell it waited for ends with it; the three
            // that shell started live on, and so does all of the shell it did
            // not wait for (started apart, the system does not end it).
            EXPECT_EQ(runs, QList<bool>({false, true, true, true, true, true, true, true}));
        }
    }
#endif
}

TEST_F(StartupTest, CommandLineScriptsNeedALogOnAndTheRight)
{
    QTemporaryDir program;
    ensureApp(program.path());
    // Two groups of no administrators: one without a rule, one with the right.
    for (const char* sql : {"insert into db_users_groups (id, name, admins) values (900002, 'Операторы', 0)",
                            "insert into db_users (id, name, id_db_users_groups) values (900002, 'OPERATOR', 900002)",
                            "insert into db_users_groups (id, name, admins) values (900003, 'Планировщик', 0)",
                            "insert into db_users (id, name, id_db_users_groups) values (900003, 'SCHEDULER', 900003)",
                            "insert into db_policies (name, id_db_users_groups, enabled) values ('ADMIN:STARTSCRIPTS', 900003, 1)"})
        Exec(QString::fromUtf8(sql));
    InstallProgramHooks();
    SetLoginDialogRunner({});
    if (TestServer::Enabled())
        SetSharedFirebirdLogin(false, {TestServer::User(), TestServer::Password()}, AppIniFile());
    const QString folder = GetAppDataFolder();
    ASSERT_TRUE(QDir().mkpath(folder));  // an earlier test's program folder may be gone
    const QString logs = folder + QStringLiteral("logs/");
    const QString script = folder + QStringLiteral("sc_job.pas");
    writeText(script, "begin SaveToLog('sc_job', 'выполнен'); end.");
    struct Case {
        const char* User;
        bool LogsOn, Runs;
        const char* Logged;
    };
    const Case cases[] = {
        {"NOBODY", false, false, "Скрипты командной строки не выполнены: вход в систему не выполнен"},
        {"OPERATOR", true, false, "Скрипты командной строки не выполнены: у пользователя нет права"},
        {"SCHEDULER", true, true, "Выполнен скрипт"},
        {"TESTER", true, true, "Выполнен скрипт"},  // an administrator
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.User);
        QFile::remove(logs + QStringLiteral("sc_job.log"));
        QFile::remove(logs + QStringLiteral("StartExit.log"));
        QStringList args = logonArgs();
        args.replaceInStrings(QStringLiteral("-U=TESTER"), QStringLiteral("-U=") + QString::fromUtf8(c.User));
        args << QStringLiteral("-EXIT") << QStringLiteral("-SC=") + script;
        TOrvCashStartup s;
        s.ShowWindows = false;
        s.OpenCashOnStart = false;
        EXPECT_EQ(s.Start(args), c.LogsOn);
        EXPECT_EQ(QFile::exists(logs + QStringLiteral("sc_job.log")), c.Runs);
        EXPECT_TRUE(readText(logs + QStringLiteral("StartExit.log")).contains(QString::fromUtf8(c.Logged)))
            << readText(logs + QStringLiteral("StartExit.log")).toStdString();
        s.Run();
    }
}

TEST_F(StartupTest, NotifyManagerShowsUnreadErrorsAndWarningsOnce)
{
    QTemporaryDir program;
    ensureApp(program.path());
    Exec(QStringLiteral("insert into notify_logs (notify_log_type, msg, subject) values (1, 'Ошибка обмена', 'Обмен')"));
    Exec(QStringLiteral("insert into notify_logs (notify_log_type, msg) values (2, 'Мало места')"));
    Exec(QStringLiteral("insert into notify_logs (notify_log_type, msg) values (0, 'Просто сведения')"));
    Exec(QStringLiteral("insert into notify_logs (notify_log_type, msg, regdt_read) values (1, 'Прочитано', current_timestamp)"));
    QStringList shown;
    SetHintHandler([&](const QString& Msg, const QString& Header, int, const QString&, TMsgDlgType T) -> QObject* {
        shown << QStringLiteral("%1|%2|%3").arg(int(T)).arg(Header, Msg);
        return nullptr;
    });
    TNotifyManager m;
    EXPECT_EQ(m.Check(DB()), 2);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("%1|Обмен|Ошибка обмена").arg(int(mtError)),
                                  QStringLiteral("%1|Уведомление|Мало места").arg(int(mtWarning))}));
    EXPECT_EQ(m.Check(DB()), 0);  // each once
    AppIniFile()->SetShowNotifyOnlyErrors(true);
    Exec(QStringLiteral("insert into notify_logs (notify_log_type, msg) values (2, 'Еще предупреждение')"));
    EXPECT_EQ(m.Check(DB()), 0);
    AppIniFile()->SetShowNotifyOnlyErrors(false);
    SetHintHandler({});
}

TEST_F(StartupTest, DemoScriptOfTheCatalogueWritesIniFilesAndShowsTheWindows)
{
    QTemporaryDir program, out;
    QStringList shown;
    TOrvCashStartup s;
    ASSERT_TRUE(startDemoScript(s, program.path(), out.path(), QStringLiteral("scripts\\demo\\stdclasses.pas"), shown));
    ASSERT_NE(s.MainWindow(), nullptr);
    // The ini file written through TIniFile and its copy through the streams.
    QFile iniFile(out.filePath(QStringLiteral("stdclasses_demo.ini")));
    ASSERT_TRUE(iniFile.open(QIODevice::ReadOnly));
    const QString ini = QString::fromUtf8(iniFile.readAll());
    EXPECT_TRUE(ini.contains(QStringLiteral("Caption=Проверка стандартных классов"))) << ini.toStdString();
    EXPECT_TRUE(ini.contains(QStringLiteral("Done=1")));
    QFile a(out.filePath(QStringLiteral("stdclasses_demo.ini"))), b(out.filePath(QStringLiteral("stdclasses_demo_copy.ini")));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());
    // The message lists the windows, the main window among them.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Окна программы:")));
    EXPECT_TRUE(shown[0].contains(s.MainWindow()->windowTitle())) << shown[0].toStdString();
    SetShowMessageHandler({});
    qunsetenv("ORV_DEMO_OUT");
    EXPECT_EQ(s.Run(), 0);
}

TEST_F(StartupTest, DemoStringsScriptWritesTheSlipAndShowsIt)
{
    QTemporaryDir program, out;
    QStringList shown;
    TOrvCashStartup s;
    ASSERT_TRUE(startDemoScript(s, program.path(), out.path(), QStringLiteral("scripts\\demo\\strings.pas"), shown));
    const QString expected = QStringLiteral(
        "           ТОВАРНЫЙ ЧЕК № 17            \r\n"
        "========================================\r\n"
        "Аспирин 500 мг\r\n"
        "  1 (1/2) x    105,50           = 158,25\r\n"
        "Бинт стерильный\r\n"
        "        1 x  1 234,40         = 1 234,40\r\n"
        "Витамин C 30 таб.\r\n"
        "        2 x     89,99           = 179,98\r\n"
        "Аспирин в запасе: 2 уп.\r\n"
        "Цена со скидкой 7%: 1 147,99 р.\r\n"
        "----------------------------------------\r\n"
        "ИТОГО...........................1 572,63\r\n"
        "Одна тысяча  пятьсот семьдесят два рубля 63 копейки.\r\n"
        "----------------------------------------\r\n"
        "Файлы чеков: strings_demo.txt");
    // The slip in the ANSI code page, as StringToFile writes it.
    // A script's string list writes the ANSI code page, as the scripts expect.
    QFile slip(out.filePath(QStringLiteral("strings_demo.txt")));
    ASSERT_TRUE(slip.open(QIODevice::ReadOnly));
    EXPECT_EQ(AnsiToString(slip.readAll()).toStdString(), expected.toStdString());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].toStdString(), expected.toStdString());
    SetShowMessageHandler({});
    qunsetenv("ORV_DEMO_OUT");
    EXPECT_EQ(s.Run(), 0);
}
