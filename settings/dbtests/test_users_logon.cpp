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

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

namespace {
class UsersLogonTest : public DbTest {
public:
    static void SetUpTestSuite() {
        DbTest::SetUpTestSuite();
        Exec("insert into db_users_groups (id, name, admins, isdisabled) values (9001, 'Админы', 1, 0)");
        Exec("insert into db_users_groups (id, name, admins, isdisabled) values (9002, 'Кассиры', 0, 0)");
        Exec("insert into db_users_groups (id, name, admins, isdisabled) values (9003, 'Закрытая', 1, 1)");
        auto add = [](int64_t id, const QString& name, const QString& pass, int64_t group, int disabled) {
            FibExecSQLDB(QStringLiteral("insert into db_users (id, name, pass, id_db_users_groups, isdisabled) "
                                        "values (?, ?, ?, ?, ?)"),
                         {Variant(id), name, pass.isNull() ? Variant::Null() : Variant(pass),
                          group ? Variant(group) : Variant::Null(), Variant(disabled)},
                         DB());
        };
        add(101, QStringLiteral("Администратор"), HashUserPassword(QStringLiteral("admin-pw")), 9001, 0);
        add(102, QStringLiteral("Кассир"), LegacyCipherUserPassword(QStringLiteral("Kassa1")), 9002, 0);
        add(103, QStringLiteral("Уволенный"), HashUserPassword(QStringLiteral("x")), 9002, 1);
        add(104, QStringLiteral("Без группы"), HashUserPassword(QStringLiteral("ng")), 0, 0);
        add(105, QStringLiteral("Член закрытой"), HashUserPassword(QStringLiteral("cl")), 9003, 0);
        add(106, QStringLiteral("Стажер"), QString(), 9002, 0);
        Exec("insert into db_policies (name, id_db_users_groups, enabled) values ('TESTKEYS:SUB', 9002, 0)");
    }

protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_ini = std::make_unique<TAppIniFile>(m_dir.filePath(QStringLiteral("test.ini")));
        SetAppIniFile(m_ini.get());
        TFirebirdLogin login{TestServer::User(), TestServer::Password()};
        SetSharedFirebirdLogin(!TestServer::Enabled(), login, m_ini.get());
        SetFBUserProgram(&m_user);
        m_alerts.clear();
        SetHintHandler([this](const QString& Msg, const QString& Header, int, const QString&, TMsgDlgType) -> QObject* {
            m_alerts << Msg;
            EXPECT_EQ(Header, QStringLiteral("Вход в систему"));
            return nullptr;
        });
        ClearAccessRights();
        ClearGroupPolicies();
    }
    void TearDown() override {
        SetHintHandler({});
        SetFBUserProgram(nullptr);
        SetAppIniFile(nullptr);
        ClearAccessRights();
        ClearGroupPolicies();
    }
    TLoginRequest Request(const QString& name, const QString& password) const {
        TLoginRequest r;
        r.UserName = name;
        r.Password = password;
        r.Database = Database()->Path();
        r.Server = TestServer::Enabled() ? TestServer::Host() : QString();
        return r;
    }
    QString StoredPass(int64_t id) {
        return FibQueryValueDB(QStringLiteral("select pass from db_users where id = ?"), {Variant(id)}, DB()).ToString();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<TAppIniFile> m_ini;
    TFBUserProgram m_user;
    QStringList m_alerts;
};
}  // namespace

TEST_F(UsersLogonTest, AdministratorLogsOnWithoutTheDialog) {
    TLoginRequest first = Request(QStringLiteral("администратор"), QStringLiteral("admin-pw"));
    first.OnlyAdmins = true;
    ASSERT_TRUE(LoginUserProgram(first)) << m_alerts.join(u'\n').toStdString();
    EXPECT_TRUE(m_user.LoggedOn);
    EXPECT_EQ(m_user.UserName, QStringLiteral("Администратор"));  // as the table spells it
    EXPECT_EQ(m_user.GetID(), 101);
    EXPECT_EQ(m_user.GroupID, 9001);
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

TEST_F(UsersLogonTest, OlderCipheredPasswordIsRewrittenAsHash) {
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
    RegisterAccessRight({QStringLiteral("TESTKEYS:OTHER"), QStringLiteral("c"), QString(), true, true, 0});
    EXPECT_FALSE(m_user.GetAccess(QStringLiteral("testkeys:sub:edit")));
    EXPECT_TRUE(m_user.GetAccess(QStringLiteral("TESTKEYS:OTHER")));
    // And the hash is accepted on the next log-on.
    m_user.Clear();
    EXPECT_TRUE(LoginUserProgram(Request(QStringLiteral("Кассир"), QStringLiteral("Kassa1"))));
}

TEST_F(UsersLogonTest, RefusedLogOnsGiveTheirMessages) {
    const QString wrong = QStringLiteral("Пароль указан неверно!");
    const QString unknown = QStringLiteral(
        "Не найден пользователь с таким именем в данной системе или он отключен.\r"
        "Попробуйте выбрать его их списка пользователей");
    const QString onlyAdmins = QStringLiteral("Здесь можно входить только пользователям с правами администраторов.");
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
        m_alerts.clear();
        m_user.Clear();
        TLoginRequest r = Request(QString::fromUtf8(c.name), QString::fromUtf8(c.password));
        r.OnlyAdmins = c.onlyAdmins;
        EXPECT_FALSE(LoginUserProgram(r)) << c.name;
        EXPECT_EQ(m_alerts.value(0), c.message) << c.name;
        EXPECT_FALSE(m_user.LoggedOn);
    }
}

TEST_F(UsersLogonTest, UsersWithoutGroupOrInDisabledGroup) {
    RegisterAccessRight({QStringLiteral("TESTKEYS:X"), QStringLiteral("c"), QString(), true, false, 0});
    ASSERT_TRUE(LoginUserProgram(Request(QStringLiteral("Без группы"), QStringLiteral("ng"))));
    EXPECT_EQ(m_user.Level, 0);
    EXPECT_FALSE(m_user.IsAdmin());
    EXPECT_FALSE(m_user.GetAccess(QStringLiteral("TESTKEYS:X")));  // the default only
    m_user.Clear();
    ASSERT_TRUE(LoginUserProgram(Request(QStringLiteral("Член закрытой"), QStringLiteral("cl"))));
    EXPECT_EQ(m_user.Level, 1);
    EXPECT_FALSE(m_user.GetAccess(QStringLiteral("TESTKEYS:X")));  // a disabled group holds nothing
    // A user whose administrator set no password logs on with an empty one only.
    m_user.Clear();
    EXPECT_TRUE(LoginUserProgram(Request(QStringLiteral("Стажер"), QString())));
    m_user.Clear();
    EXPECT_FALSE(LoginUserProgram(Request(QStringLiteral("Стажер"), QStringLiteral("guess"))));
}

TEST_F(UsersLogonTest, BackupOperatorIsLoggedAndWrongPasswordsAreLogged) {
    const QString log = QDir(GetLogFilesDir()).filePath(QStringLiteral("Logon.log"));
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
    EXPECT_EQ(logon.ID, -1);
    EXPECT_EQ(logon.USER_GROUP_ID, -1);
    // A stored hash of another password replaces the built-in one.
    SetBackupOperatorLogin(QStringLiteral("клерк"), QStringLiteral("Новый пароль"), m_ini.get());
    EXPECT_FALSE(logon.LogOn());
    logon.Password = QStringLiteral("Новый пароль");
    EXPECT_TRUE(logon.LogOn());

    logon.ServerName = TestServer::Enabled() ? TestServer::Host() : QString();
    logon.DatabaseName = Database()->Path();
    logon.UserName = QStringLiteral("Администратор");
    for (int i = 0; i < 2; ++i) {
        logon.Password = QStringLiteral("секрет-%1").arg(i);
        EXPECT_FALSE(logon.LogOn());
    }
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = AnsiToString(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Неверный пароль оператора резервного копирования (попытка 1)")));
    EXPECT_TRUE(text.contains(QStringLiteral("Вход под учетной записью оператора резервного копирования")));
    EXPECT_TRUE(text.contains(QStringLiteral("Неверный пароль пользователя \"Администратор\" (попытка 2)")));
    EXPECT_FALSE(text.contains(QStringLiteral("секрет")));  // no secrets in the log
    EXPECT_FALSE(text.contains(QStringLiteral("Новый пароль")));
    f.close();
    EXPECT_EQ(std::count(m_alerts.begin(), m_alerts.end(), QStringLiteral("Пароль указан неверно!")), 4);
}

TEST_F(UsersLogonTest, UnreachableServerAndMissingDatabaseAreReported) {
    TUserLogon logon;
    logon.OnAlert = [this](const QString& m) { m_alerts << m; };
    // A port nobody listens on is refused at once.
    logon.ServerName = QStringLiteral("127.0.0.1/1");
    logon.DatabaseName = QStringLiteral("/nowhere/base.fdb");
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(logon.TestConnect());
    EXPECT_LT(t.elapsed(), TUserLogon::PingTimeoutMs + 1000);
    ASSERT_EQ(m_alerts.size(), 1);
    EXPECT_TRUE(m_alerts[0].startsWith(QStringLiteral("Невозможно подключиться к указанному серверу: <127.0.0.1/1>!\r\nОшибка: ")));
    m_alerts.clear();
    logon.ServerName.clear();
    EXPECT_FALSE(logon.TestConnect());
    ASSERT_EQ(m_alerts.size(), 1);
    EXPECT_TRUE(m_alerts[0].startsWith(
        QStringLiteral("Невозможно подключиться к указанной базе данных: </nowhere/base.fdb>!\r\nОшибка: ")));
    m_alerts.clear();
    logon.UserName = QStringLiteral("Администратор");
    logon.Password = QStringLiteral("admin-pw");
    EXPECT_FALSE(logon.LogOn());
    EXPECT_EQ(m_alerts.value(1), QStringLiteral("Не могу сверить данные с данными в таблице!\rCистема сообщает, что данные "
                                                "не открыты. Обратитесь в службу поддержки."));
}

TEST_F(UsersLogonTest, RulesSavedByTheEditorAreReloaded) {
    RegisterAccessRight({QStringLiteral("TESTKEYS:EDITOR"), QStringLiteral("c"), QString(), true, false, 0});
    LoadGroupPolicies(DB(), 9002);
    EXPECT_FALSE(CheckPolicyAccess(QStringLiteral("TESTKEYS:EDITOR"), 9002));
    SaveGroupPolicies(DB(), 9002, {{QStringLiteral("testkeys : editor"), true}});
    EXPECT_TRUE(CheckPolicyAccess(QStringLiteral("TESTKEYS:EDITOR"), 9002));
    SaveGroupPolicies(DB(), 9002, {{QStringLiteral("TESTKEYS:EDITOR"), false}});
    EXPECT_FALSE(CheckPolicyAccess(QStringLiteral("TESTKEYS:EDITOR"), 9002));
    EXPECT_EQ(FibQueryValueDB(QStringLiteral("select count(*) from db_policies where id_db_users_groups = 9002 and "
                                             "name = 'TESTKEYS:EDITOR'"),
                              {}, DB())
                  .ToInt(),
              1);
    // A rule stored in another spelling gives way to the saved one.
    Exec("insert into db_policies (name, id_db_users_groups, enabled) values ('testkeys : editor', 9002, 0)");
    SaveGroupPolicies(DB(), 9002, {{QStringLiteral("TESTKEYS:EDITOR"), true}});
    EXPECT_TRUE(CheckPolicyAccess(QStringLiteral("TESTKEYS:EDITOR"), 9002));
    EXPECT_EQ(FibQueryValueDB(QStringLiteral("select count(*) from db_policies where id_db_users_groups = 9002 and "
                                             "upper(name) starting with 'TESTKEYS'"),
                              {}, DB())
                  .ToInt(),
              2);  // TESTKEYS:SUB and TESTKEYS:EDITOR
}
