// Log-on of program users against a database with users and groups, the
// rewrite of older ciphered passwords, the group's rules, and the messages
// of refused log-ons.
#include "core/AnsiCodec.h"
#include "core/ErrorHandler.h"
#include "core/LogFile.h"
#include "db/testing/DbTestFixture.h"
#include "db/znFib.h"
#include "settings/AppIniFile.h"
#include "settings/Rights.h"
#include "settings/UserLogon.h"
#include "settings/UserPassword.h"
#include "settings/UserProgram.h"
#include "core/tests/TestEvents.h"

#include <QFileInfo>
#include <QDir>
#include <QProcess>
#include <cstdio>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

namespace {
// Groups and users are inserted once for the whole suite, while the ini file, the user object and
// the alert list are members and so start new for each test. SetUp hangs these members on
// program-wide settings that the log-on code reads, and TearDown takes them off again.
class UsersLogonTest : public DbTest {
public:
    // Hides the static function of the same name in DbTest, so the base has to be called by hand,
    // and before the first insert.
    static void SetUpTestSuite() {
        DbTest::SetUpTestSuite();
        Exec("insert into db_users_groups (id, name, admins, isdisabled) values (9001, 'Админы', 1, 0)");
        Exec("insert into db_users_groups (id, name, admins, isdisabled) values (9002, 'Кассиры', 0, 0)");
        Exec("insert into db_users_groups (id, name, admins, isdisabled) values (9003, 'Закрытая', 1, 1)");
        // A null pass is stored as SQL null, and so is group 0. User 104 thus has no group at all
        // and user 106 no password, while an empty but non-null string would be stored as a
        // string.
        auto add = [](int64_t id, const QString& name, const QString& pass, int64_t group, int disabled) {
            FibExecSQLDB(QStringLiteral("insert into db_users (id, name, pass, id_db_users_groups, isdisabled) "
                                        "values (?, ?, ?, ?, ?)"),
                         {Variant(id), name, pass.isNull() ? Variant::Null() : Variant(pass),
                          group ? Variant(group) : Variant::Null(), Variant(disabled)},
                         DB());
        };
        add(101, QStringLiteral("Администратор"), HashUserPassword(QStringLiteral("admin-pw")), 9001, 0);
        // The one password stored in the older cipher, so that the rewrite test has something to
        // convert.
        add(102, QStringLiteral("Кассир"), LegacyCipherUserPassword(QStringLiteral("Kassa1")), 9002, 0);
        add(103, QStringLiteral("Уволенный"), HashUserPassword(QStringLiteral("x")), 9002, 1);
        add(104, QStringLiteral("Без группы"), HashUserPassword(QStringLiteral("ng")), 0, 0);
        // Group 9003 is an administrators' group (admins = 1) that is also disabled, the pair that
        // tells a user's level from the rights really held.
        add(105, QStringLiteral("Член закрытой"), HashUserPassword(QStringLiteral("cl")), 9003, 0);
        add(106, QStringLiteral("Стажер"), QString(), 9002, 0);
        // Switches off TESTKEYS:SUB for the cashiers' group. The tests ask about a key below it,
        // and the last test counts this row too.
        Exec("insert into db_policies (name, id_db_users_groups, enabled) values ('TESTKEYS:SUB', 9002, 0)");
    }

protected:
    // The ini file is made first because both SetAppIniFile and the shared login are given its
    // pointer.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_ini = std::make_unique<TAppIniFile>(m_dir.filePath(QStringLiteral("test.ini")));
        SetAppIniFile(m_ini.get());
        TFirebirdLogin login{TestServer::User(), TestServer::Password()};
        SetSharedFirebirdLogin(!TestServer::Enabled(), login, m_ini.get());
        SetFBUserProgram(&m_user);
        m_alerts.clear();
        // Keeps the text of each hint instead of showing it and checks the header on the way. The
        // lambda holds the fixture's pointer, so it must be taken off before the fixture goes.
        SetHintHandler([this](const QString& Msg, const QString& Header, int, const QString&, TMsgDlgType) -> QObject* {
            m_alerts << Msg;
            EXPECT_EQ(Header, QStringLiteral("Вход в систему"));
            return nullptr;
        });
        // Registered rights and loaded rules live outside the fixture, so what an earlier test
        // left, such as its TESTKEYS entries, would decide the answers here.
        ClearAccessRights();
        ClearGroupPolicies();
    }
    // Runs before the members are destroyed, which is the last moment to withdraw the raw pointers
    // to m_user and m_ini from the program-wide settings.
    void TearDown() override {
        SetHintHandler({});
        SetFBUserProgram(nullptr);
        SetAppIniFile(nullptr);
        ClearAccessRights();
        ClearGroupPolicies();
    }
    // Asks for the suite's own database. The server stays empty in embedded mode, and OnlyAdmins
    // and ForThisRun keep their defaults unless the test sets them.
    TLoginRequest Request(const QString& name, const QString& password) const {
        TLoginRequest r;
        r.UserName = name;
        r.Password = password;
        r.Database = Database()->Path();
        r.Server = TestServer::Enabled() ? TestServer::Host() : QString();
        return r;
    }
    // Reads the column itself, so a test compares what is stored and not what the log-on code
    // reports about it.
    QString StoredPass(int64_t id) {
        return FibQueryValueDB(QStringLiteral("select pass from db_users where id = ?"), {Variant(id)}, DB()).ToString();
    }

    // Declared before m_ini and therefore destroyed after it: the directory is removed only when
    // the ini object is gone.
    QTemporaryDir m_dir;
    std::unique_ptr<TAppIniFile> m_ini;
    TFBUserProgram m_user;
    QStringList m_alerts;
};
}  // namespace

// The name is typed with a small first letter and must still find the row. The test then follows
// the log-on from the request to the ini file and to a second connection opened for the user.
TEST_F(UsersLogonTest, AdministratorLogsOnWithoutTheDialog) {
    TLoginRequest first = Request(QStringLiteral("администратор"), QStringLiteral("admin-pw"));
    // Lets this user through because group 9001 has admins = 1; the same flag turns the cashier
    // away in the test of refusals.
    first.OnlyAdmins = true;
    ASSERT_TRUE(LoginUserProgram(first)) << m_alerts.join(u'\n').toStdString();
    EXPECT_TRUE(m_user.LoggedOn);
    EXPECT_EQ(m_user.UserName, QStringLiteral("Администратор"));  // as the table spells it
    EXPECT_EQ(m_user.GetID(), 101);
    EXPECT_EQ(m_user.GroupID, 9001);
    // Level is 1 for a member of an administrators' group, 2 for one of an ordinary group and 0
    // for a user without a group, as the tests below check.
    EXPECT_EQ(m_user.Level, 1);
    EXPECT_TRUE(m_user.IsAdmin());
    EXPECT_EQ(m_user.FCharSet, QStringLiteral("UTF8"));  // the database's own
    EXPECT_EQ(m_user.GetUserName(), TestServer::User());
    EXPECT_TRUE(m_user.FROLEName.isEmpty());
    // The log-on is remembered.
    EXPECT_EQ(m_ini->ReadString(QStringLiteral("TFBGetUserLocForm"), QStringLiteral("USERNAMELOC"), QString()),
              QStringLiteral("Администратор"));
    EXPECT_EQ(m_ini->ReadString(QStringLiteral("logdatabases"), QStringLiteral("item0"), QString()), Database()->Path());
    // A connection set up for the user works and tells triggers who works.
    TFbDatabase db;
    // The order matters: login parameters have to be there before Open, while context variables
    // belong to a connection and can be set only after it.
    SetLoginParams(&db);
    db.Open();
    SetContextParams(&db);
    EXPECT_EQ(FibQueryValueDB(QStringLiteral("select rdb$get_context('USER_SESSION', 'ID_DB_USERS') from rdb$database"),
                              {}, &db)
                  .ToString(),
              QStringLiteral("101"));
    // The same user again with the same password needs no database work.
    EXPECT_TRUE(LoginUserProgram(Request(QStringLiteral("Администратор"), QStringLiteral("admin-pw"))));
}

// The command line's database (-DB) without a server logs on through the
// server the workstation's settings name (a local file when they name none),
// and neither it nor the server is written into the settings.
TEST_F(UsersLogonTest, CommandLineDatabaseHoldsForOneRunOnTheSettingsServer) {
    // The settings get a database other than the one requested, so a log-on that used or overwrote
    // them would show.
    const QString section = QStringLiteral("TFBGetUserLocForm");
    const QString server = TestServer::Enabled() ? TestServer::Host() : QString();
    m_ini->WriteString(section, QStringLiteral("SERVERNAME"), server);
    m_ini->WriteString(section, QStringLiteral("DATABASENAME"), QStringLiteral("/var/lib/shop/shop.fdb"));
    TLoginRequest r = Request(QStringLiteral("Администратор"), QStringLiteral("admin-pw"));
    // Request has filled in the server; emptied, it leaves the choice to SERVERNAME in the
    // settings.
    r.Server.clear();
    r.ForThisRun = true;
    ASSERT_TRUE(LoginUserProgram(r)) << m_alerts.join(u'\n').toStdString();
    EXPECT_EQ(m_user.FServerName, server);
    // In embedded mode the expected server is empty, so the default is "?": a key that had been
    // lost would otherwise pass for an empty one.
    EXPECT_EQ(m_ini->ReadString(section, QStringLiteral("SERVERNAME"), QStringLiteral("?")), server);
    EXPECT_EQ(m_ini->ReadString(section, QStringLiteral("DATABASENAME"), QString()), QStringLiteral("/var/lib/shop/shop.fdb"));
    EXPECT_EQ(m_ini->ReadString(QStringLiteral("logdatabases"), QStringLiteral("item0"), QString()), QString());
}

TEST_F(UsersLogonTest, OlderCipheredPasswordIsRewrittenAsHash) {
    // Without this check the test would pass on a password that had been a hash from the start and
    // prove nothing about the rewrite.
    ASSERT_FALSE(IsPasswordHash(StoredPass(102)));
    ASSERT_TRUE(LoginUserProgram(Request(QStringLiteral("Кассир"), QStringLiteral("Kassa1"))))
        << m_alerts.join(u'\n').toStdString();
    const QString stored = StoredPass(102);
    EXPECT_TRUE(IsPasswordHash(stored));
    EXPECT_TRUE(VerifyUserPassword(stored, QStringLiteral("Kassa1")).Ok);
    EXPECT_EQ(m_user.Level, 2);
    EXPECT_FALSE(m_user.IsAdmin());
    // The group's rules were loaded at log-on.
    RegisterAccessRight({QStringLiteral("TESTKEYS:SUB:EDIT"), QStringLiteral("c"), QString(), true, true, 0});
    // Registered with the same values as the key above. Only that one lies under TESTKEYS:SUB, so
    // the different answers below come from the group's rule and not from the registration.
    RegisterAccessRight({QStringLiteral("TESTKEYS:OTHER"), QStringLiteral("c"), QString(), true, true, 0});
    // Asked in small letters on purpose: the key is found whatever its case, and a rule for
    // TESTKEYS:SUB reaches TESTKEYS:SUB:EDIT below it.
    EXPECT_FALSE(m_user.GetAccess(QStringLiteral("testkeys:sub:edit")));
    EXPECT_TRUE(m_user.GetAccess(QStringLiteral("TESTKEYS:OTHER")));
    // And the hash is accepted on the next log-on.
    m_user.Clear();
    // The Clear before this matters: a user still logged on with the same password needs no
    // database work, and the new hash would not be put to the test.
    EXPECT_TRUE(LoginUserProgram(Request(QStringLiteral("Кассир"), QStringLiteral("Kassa1"))));
}

TEST_F(UsersLogonTest, RefusedLogOnsGiveTheirMessages) {
    const QString wrong = QStringLiteral("Пароль указан неверно!");
    const QString unknown = QStringLiteral(
        "Не найден пользователь с таким именем в данной системе или он отключен.\r"
        "Попробуйте выбрать его их списка пользователей");
    const QString onlyAdmins = QStringLiteral("Здесь можно входить только пользователям с правами администраторов.");
    // Each row fails for one reason. The cashier's password is right, for example, and only
    // onlyAdmins refuses him; the disabled user's is right too, yet he gets the answer for an
    // unknown name.
    const struct {
        const char* name;
        const char* password;
        bool onlyAdmins;
        QString message;
    } cases[] = {
        {"Администратор", "ADMIN-PW", false, wrong},  // the password keeps its case
        {"Никто", "x", false, unknown},
        {"Уволенный", "x", false, unknown},           // disabled users are not listed
        {"Кассир", "Kassa1", true, onlyAdmins},
        {"Без группы", "ng", true, onlyAdmins},        // no group is no administrator
        {"Администратор", "", false, QStringLiteral("Укажите пароль!")},
    };
    for (const auto& c : cases) {
        // Alerts and user are emptied for every row, so that the first message and LoggedOn belong
        // to this row alone.
        m_alerts.clear();
        m_user.Clear();
        TLoginRequest r = Request(QString::fromUtf8(c.name), QString::fromUtf8(c.password));
        r.OnlyAdmins = c.onlyAdmins;
        EXPECT_FALSE(LoginUserProgram(r)) << c.name;
        // value(0) gives an empty string when nothing was reported, so a missing alert fails the
        // comparison instead of reading past the end of the list.
        EXPECT_EQ(m_alerts.value(0), c.message) << c.name;
        EXPECT_FALSE(m_user.LoggedOn);
    }
}

TEST_F(UsersLogonTest, UsersWithoutGroupOrInDisabledGroup) {
    // The right is registered with a negative default, so a positive answer below could come only
    // from a rule or from an administrator's standing.
    RegisterAccessRight({QStringLiteral("TESTKEYS:X"), QStringLiteral("c"), QString(), true, false, 0});
    ASSERT_TRUE(LoginUserProgram(Request(QStringLiteral("Без группы"), QStringLiteral("ng"))));
    EXPECT_EQ(m_user.Level, 0);
    EXPECT_FALSE(m_user.IsAdmin());
    EXPECT_FALSE(m_user.GetAccess(QStringLiteral("TESTKEYS:X")));  // the default only
    m_user.Clear();
    ASSERT_TRUE(LoginUserProgram(Request(QStringLiteral("Член закрытой"), QStringLiteral("cl"))));
    // The level follows the group's admins flag even though the group is disabled, so Level alone
    // does not show that a user holds any rights.
    EXPECT_EQ(m_user.Level, 1);
    EXPECT_FALSE(m_user.GetAccess(QStringLiteral("TESTKEYS:X")));  // a disabled group holds nothing
    // A user whose administrator set no password logs on with an empty one only.
    m_user.Clear();
    // The stored password of user 106 is null, and the request's is null as well. Any text typed
    // in its place is refused, as the last line checks.
    EXPECT_TRUE(LoginUserProgram(Request(QStringLiteral("Стажер"), QString())));
    m_user.Clear();
    EXPECT_FALSE(LoginUserProgram(Request(QStringLiteral("Стажер"), QStringLiteral("guess"))));
}

// Drives TUserLogon directly, without LoginUserProgram, because the test looks at its fields and
// keeps one object through several attempts.
TEST_F(UsersLogonTest, BackupOperatorIsLoggedAndWrongPasswordsAreLogged) {
    const QString log = QDir(GetLogFilesDir()).filePath(QStringLiteral("Logon.log"));
    // The text of an earlier run would satisfy the contains checks below, so the test starts
    // without a log.
    QFile::remove(log);
    TUserLogon logon;
    logon.SetIniFile(m_ini.get());
    logon.OnAlert = [this](const QString& m) { m_alerts << m; };
    logon.UserName = QStringLiteral("клерк");
    logon.Password = QStringLiteral("не тот");
    EXPECT_FALSE(logon.LogOn());
    logon.Password = QStringLiteral("клерк");
    EXPECT_TRUE(logon.LogOn());  // no database consulted
    EXPECT_TRUE(logon.FBackUpOperator);
    // The operator has no row in db_users, hence -1 for both the user and the group.
    EXPECT_EQ(logon.ID, -1);
    EXPECT_EQ(logon.USER_GROUP_ID, -1);
    // A stored hash of another password replaces the built-in one.
    SetBackupOperatorLogin(QStringLiteral("клерк"), QStringLiteral("Новый пароль"), m_ini.get());
    EXPECT_FALSE(logon.LogOn());
    logon.Password = QStringLiteral("Новый пароль");
    EXPECT_TRUE(logon.LogOn());

    // The server and database are set only here, since the operator's log-ons above have to work
    // without them.
    logon.ServerName = TestServer::Enabled() ? TestServer::Host() : QString();
    logon.DatabaseName = Database()->Path();
    logon.UserName = QStringLiteral("Администратор");
    // The second round has to be logged as attempt 2. The operator's two failures came earlier and
    // must not be added, or the numbers would be 3 and 4.
    for (int i = 0; i < 2; ++i) {
        logon.Password = QStringLiteral("секрет-%1").arg(i);
        EXPECT_FALSE(logon.LogOn());
    }
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Неверный пароль оператора резервного копирования (попытка 1)")));
    EXPECT_TRUE(text.contains(QStringLiteral("Вход под учетной записью оператора резервного копирования")));
    EXPECT_TRUE(text.contains(QStringLiteral("Неверный пароль пользователя \"Администратор\" (попытка 2)")));
    EXPECT_FALSE(text.contains(QStringLiteral("секрет")));  // no secrets in the log
    EXPECT_FALSE(text.contains(QStringLiteral("Новый пароль")));
    f.close();
    // Two wrong passwords of the operator, one before and one after the stored login was changed,
    // and two of the administrator: 2 + 2 = 4.
    EXPECT_EQ(std::count(m_alerts.begin(), m_alerts.end(), QStringLiteral("Пароль указан неверно!")), 4);
}

// Run by the next test in a child process: holds an embedded attachment to the
// database named by the environment until its input closes.
TEST(LogonHelper, HoldDatabaseForAnotherProcess) {
    // In an ordinary run the variable is not set and the test skips itself; otherwise it would
    // wait on standard input for ever.
    const QString path = qEnvironmentVariable("ORV_HOLD_DATABASE");
    if (path.isEmpty()) GTEST_SKIP() << "run by LogOnFailuresNameTheirCauseOnce";
    TFbDatabase db;
    db.DatabaseName = path;
    db.UserName = QStringLiteral("SYSDBA");
    db.Open();
    std::printf("ready\n");
    // Output to a pipe is buffered in blocks. Unflushed, the word would stay in this process while
    // it blocks in fread, and the parent would wait for it in vain.
    std::fflush(stdout);
    char buf[16];
    // What is read does not matter. fread returns 0 when the parent closes its end of the pipe or
    // ends, and the database is then released.
    while (std::fread(buf, 1, sizeof buf, stdin) > 0) {
    }
    db.Close();
}

TEST_F(UsersLogonTest, LogOnFailuresNameTheirCauseOnce) {
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("text.fdb")), big = dir.filePath(QStringLiteral("big.fdb"));
    {
        // The inner block closes both files, and so writes them out, before any log-on looks at
        // them. One holds a line of text and the other 64 * 1024 = 65536 bytes, so a short file
        // and a long one are both tried.
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("это не база данных\n");
        QFile g(big);
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        g.write(QByteArray(64 * 1024, 'x'));
    }
    // A database that another process holds in embedded mode.
    std::unique_ptr<TestDatabase> held;
    // Declared after held and so destroyed before it: the child is gone before the database it has
    // open is disposed of.
    TTestProcess holder;  // ended when the test leaves, by any path
    if (!TestServer::Enabled()) {
        held = std::make_unique<TestDatabase>(0);
        // This process gives up its own attachment, so that the child is the one that holds the
        // file.
        held->DB()->Close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORV_HOLD_DATABASE"), held->Path());
        holder.setProcessEnvironment(env);
        // On Linux /proc/self/exe links to the running program, so the child is this same test
        // program, limited by the filter to the helper test.
        holder.start(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(),
                     {QStringLiteral("--gtest_filter=LogonHelper.HoldDatabaseForAnotherProcess")});
        ASSERT_TRUE(holder.waitForStarted(kTestEventWaitMs));
        // The output comes in pieces and has GoogleTest's own lines in it, so it is gathered until
        // the word appears or a wait runs out.
        QByteArray out;
        while (!out.contains("ready") && holder.waitForReadyRead(kTestEventWaitMs)) out += holder.readAllStandardOutput();
        ASSERT_TRUE(out.contains("ready")) << out.toStdString() << holder.readAllStandardError().toStdString();
    }
    const QString startLog = QDir(GetLogFilesDir()).filePath(QStringLiteral("StartExit.log"));
    const struct {
        QString server, database, cause;
    } cases[] = {
        {QStringLiteral("127.0.0.1/1"), QStringLiteral("/nowhere/base.fdb"),
         QStringLiteral("Невозможно подключиться к указанному серверу: <127.0.0.1/1>!\r\nСервер Firebird не запущен")},
        {QString(), QStringLiteral("/nowhere/base.fdb"), QStringLiteral("Файл базы данных \"/nowhere/base.fdb\" не существует")},
        {QString(), text, QStringLiteral("не является базой данных Firebird или поврежден. Восстановите базу из резервной "
                                         "копии, сделанной в окне \"Резервные копии\"")},
        {QString(), big, QStringLiteral("не является базой данных Firebird или поврежден")},
        {QString(), held ? held->Path() : QString(), QStringLiteral("открыта другой программой")},
    };
    for (const auto& c : cases) {
        if (c.database.isEmpty()) continue;  // through a server nothing is held in embedded mode
        // Removed for each case, so that the cause found in the log below was written by this
        // case.
        QFile::remove(startLog);
        m_alerts.clear();
        TUserLogon logon;
        logon.OnAlert = [this](const QString& m) { m_alerts << m; };
        logon.ServerName = c.server;
        logon.DatabaseName = c.database;
        EXPECT_FALSE(logon.TestConnect());
        // "Принять" after the failed test connection tells nothing new.
        logon.UserName = QStringLiteral("Администратор");
        logon.Password = QStringLiteral("admin-pw");
        EXPECT_FALSE(logon.LogOn());
        // An ASSERT because the next lines read m_alerts[0], which must not happen on an empty
        // list.
        ASSERT_EQ(m_alerts.size(), 1) << c.database.toStdString() << " " << m_alerts.join(u'|').toStdString();
        EXPECT_TRUE(m_alerts[0].contains(c.cause)) << m_alerts[0].toStdString();
        EXPECT_TRUE(m_alerts[0].contains(QStringLiteral("\r\n\r\nПодробности: "))) << m_alerts[0].toStdString();
        QFile log(startLog);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(c.cause)) << c.database.toStdString();
    }
    if (held) {
        // Ends the child's input, on which its read loop stops, the database is closed and the
        // process exits by itself.
        holder.closeWriteChannel();
        EXPECT_TRUE(holder.waitForFinished(kTestEventWaitMs));
    }
}

TEST_F(UsersLogonTest, RulesSavedByTheEditorAreReloaded) {
    RegisterAccessRight({QStringLiteral("TESTKEYS:EDITOR"), QStringLiteral("c"), QString(), true, false, 0});
    // No rule for TESTKEYS:EDITOR is stored yet, so the first check gives the registered default,
    // which is false.
    LoadGroupPolicies(DB(), 9002);
    EXPECT_FALSE(CheckPolicyAccess(QStringLiteral("TESTKEYS:EDITOR"), 9002));
    // The spaces and small letters are deliberate: the saved name must match the registered key.
    // No load follows, so the next check also shows that saving renews the rules in memory.
    SaveGroupPolicies(DB(), 9002, {{QStringLiteral("testkeys : editor"), true}});
    EXPECT_TRUE(CheckPolicyAccess(QStringLiteral("TESTKEYS:EDITOR"), 9002));
    SaveGroupPolicies(DB(), 9002, {{QStringLiteral("TESTKEYS:EDITOR"), false}});
    EXPECT_FALSE(CheckPolicyAccess(QStringLiteral("TESTKEYS:EDITOR"), 9002));
    // Two saves under two spellings must leave one row, stored under the key's plain spelling.
    EXPECT_EQ(FibQueryValueDB(QStringLiteral("select count(*) from db_policies where id_db_users_groups = 9002 and "
                                             "name = 'TESTKEYS:EDITOR'"),
                              {}, DB())
                  .ToInt(),
              1);
    // A rule stored in another spelling gives way to the saved one.
    Exec("insert into db_policies (name, id_db_users_groups, enabled) values ('testkeys : editor', 9002, 0)");
    SaveGroupPolicies(DB(), 9002, {{QStringLiteral("TESTKEYS:EDITOR"), true}});
    EXPECT_TRUE(CheckPolicyAccess(QStringLiteral("TESTKEYS:EDITOR"), 9002));
    // Compares in capitals so that a leftover 'testkeys : editor' would be counted and give 3.
    // TESTKEYS:SUB was not in the saved list and must still be there.
    EXPECT_EQ(FibQueryValueDB(QStringLiteral("select count(*) from db_policies where id_db_users_groups = 9002 and "
                                             "upper(name) starting with 'TESTKEYS'"),
                              {}, DB())
                  .ToInt(),
              2);  // TESTKEYS:SUB and TESTKEYS:EDITOR
}
