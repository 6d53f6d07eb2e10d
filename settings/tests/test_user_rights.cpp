// Passwords, access-right keys and group rules, server strings, and the
// set-up of connections for the logged-in user (no database needed).
#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/AnsiCodec.h"
#include "core/DataFolder.h"
#include "core/LogFile.h"
#include "core/Exceptions.h"
#include "core/PasswordCipher.h"
#include "db/FbClient.h"
#include "settings/Rights.h"
#include "settings/UserLogon.h"
#include "settings/UserPassword.h"
#include "settings/UserProgram.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

TEST(UserPassword, HashIsSaltedAndVerifies) {
    const QString a = HashUserPassword(QStringLiteral("Пароль-1"), 1000);
    const QString b = HashUserPassword(QStringLiteral("Пароль-1"), 1000);
    // The iteration count is part of the stored text, so a hash made with another count can still
    // be verified after the default changes.
    EXPECT_TRUE(a.startsWith(QStringLiteral("pbkdf2$1000$")));
    EXPECT_NE(a, b);  // fresh salt each time
    EXPECT_LE(HashUserPassword(QStringLiteral("x")).size(), 200);  // fits DB_USERS.PASS
    EXPECT_TRUE(VerifyUserPassword(a, QStringLiteral("Пароль-1")).Ok);
    EXPECT_TRUE(VerifyUserPassword(a, QStringLiteral("Пароль-1")).NeedsRehash);  // fewer iterations than now
    // Differs in the case of one Cyrillic letter, which must be enough to refuse.
    EXPECT_FALSE(VerifyUserPassword(a, QStringLiteral("пароль-1")).Ok);
    EXPECT_FALSE(VerifyUserPassword(a, QString()).Ok);
    const QString full = HashUserPassword(QStringLiteral("p"));
    EXPECT_TRUE(VerifyUserPassword(full, QStringLiteral("p")).Ok);
    // A hash made with the current count asks for no renewal; otherwise a caller acting on the
    // flag would rewrite the password at every logon.
    EXPECT_FALSE(VerifyUserPassword(full, QStringLiteral("p")).NeedsRehash);
}

TEST(UserPassword, OlderCipheredFormAcceptedAndMarkedForRehash) {
    const QString legacy = EncryptStringW(QStringLiteral("secret7"), QStringLiteral("qpmrtvk7"));
    // Two separate encryptions give equal text, so this older form has no random part. The
    // comparison pins the format that stored passwords depend on.
    EXPECT_EQ(LegacyCipherUserPassword(QStringLiteral("secret7")), legacy);
    const TPasswordCheck ok = VerifyUserPassword(legacy, QStringLiteral("secret7"));
    EXPECT_TRUE(ok.Ok);
    // Accepted, but flagged so that the caller can replace the stored value with a salted hash.
    EXPECT_TRUE(ok.NeedsRehash);
    EXPECT_FALSE(VerifyUserPassword(legacy, QStringLiteral("Secret7")).Ok);
    // A leading part of the password must not pass as the whole.
    EXPECT_FALSE(VerifyUserPassword(legacy, QStringLiteral("secret")).Ok);
}

TEST(UserPassword, EmptyAndMalformedStoredValues) {
    // An empty stored value means no password: the empty one matches and anything else is refused.
    EXPECT_TRUE(VerifyUserPassword(QString(), QString()).Ok);
    EXPECT_FALSE(VerifyUserPassword(QString(), QStringLiteral("x")).Ok);
    // In turn: nothing after the prefix, a count that is no number, a salt that is not Base64, and
    // a count of zero. They are tried with an empty password, so a parser that falls back to empty
    // data would be caught.
    for (const char* bad : {"pbkdf2$", "pbkdf2$abc$AAAA$AAAA", "pbkdf2$1000$!!$AAAA", "pbkdf2$0$AAAAAAAA$AAAAAAAAAAAAAAAAAAAAAA=="})
        EXPECT_FALSE(VerifyUserPassword(QString::fromLatin1(bad), QString()).Ok) << bad;
}

TEST(AccessKeys, NormalForm) {
    const struct { const char* in; const char* out; } cases[] = {
        {"ref:goods:edit", "REF:GOODS:EDIT"},
        {"  Ref : Goods :  Edit ", "REF:GOODS:EDIT"},
        {"маркировка:gismt:query_boxinfo", "МАРКИРОВКА:GISMT:QUERY_BOXINFO"},
        {"установки : печать", "УСТАНОВКИ:ПЕЧАТЬ"},
        {"   ", ""},
    };
    // Blanks around the parts go and letters are raised, Cyrillic ones too. Keys typed differently
    // thus meet in one form, and a key of blanks becomes empty.
    for (const auto& c : cases) EXPECT_EQ(NormalizeAccessKey(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(AccessKeys, RegistrationAddsOrUpdatesOneRow) {
    // The registered rights are shared by the whole process, so tests clear them before and after
    // use.
    ClearAccessRights();
    RegisterAccessRight({QStringLiteral("ref:goods:edit"), QStringLiteral("Правка товаров"), QString(), true, true, 3});
    // Normalises to the key registered just before, so it updates that row: the count stays at one
    // while hint and default change.
    RegisterAccessRight({QStringLiteral("REF : GOODS : EDIT"), QStringLiteral("Правка"), QStringLiteral("Подсказка"), false, false, 5});
    auto all = RegisteredAccessRights();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].Key, QStringLiteral("REF:GOODS:EDIT"));
    EXPECT_EQ(all[0].Hint, QStringLiteral("Подсказка"));
    EXPECT_FALSE(all[0].DefaultValue);
    TAccessRightInfo info;
    RegisterAccessRight({QStringLiteral("x"), QStringLiteral("Подпись"), QString(), true, true, 0});
    ASSERT_TRUE(FindAccessRight(QStringLiteral("X"), info));
    EXPECT_EQ(info.Hint, QStringLiteral("Подпись"));  // hint defaults to the caption
    TClientDataSet* t = AccessRightsTable();
    // One row for REF:GOODS:EDIT and one for X.
    EXPECT_EQ(t->RecordCount(), 2);
    ClearAccessRights();
}

TEST(AccessKeys, CheckPolicyAccessTable) {
    ClearAccessRights();
    ClearGroupPolicies();
    // Registers a right for which only the key and the default matter to the checks below.
    auto reg = [](const char* key, bool def) {
        RegisterAccessRight({QString::fromUtf8(key), QStringLiteral("c"), QString(), true, def, 0});
    };
    reg("REF:GOODSDIVIDE:EDIT", true);
    reg("REF:GOODS:EDIT", true);
    reg("REF:GOODS:DELETE", false);
    reg("МАРКИРОВКА:GISMT:QUERY_BOXINFO", true);
    reg("УСТАНОВКИ:ПЕЧАТЬ", false);

    TGroupPolicies admins;
    admins.Exists = admins.Admins = true;
    admins.Denied.insert(QStringLiteral("REF"));  // administrators are not bound by rules
    // A copy, so it is an administrators' group and disabled at once; the test then shows which of
    // the two wins.
    TGroupPolicies disabledAdmins = admins;
    disabledAdmins.Disabled = true;
    TGroupPolicies cashiers;
    cashiers.Exists = true;
    // A rule on a parent key reaches its children: REF:GOODSDIVIDE:EDIT is refused although its
    // default is true. REF:GOODS:EDIT lies on another branch and keeps its default.
    cashiers.Denied.insert(QStringLiteral("REF:GOODSDIVIDE"));
    cashiers.Denied.insert(QStringLiteral("МАРКИРОВКА:GISMT"));
    // Here the rule works the other way: the right's default is false and the grant makes it true.
    cashiers.Granted.insert(QStringLiteral("УСТАНОВКИ:ПЕЧАТЬ"));
    // Exists stays false, so group 4 is known to be absent from the database, while group 99 below
    // was never given any policies. Both are refused.
    TGroupPolicies missing;  // not in DB_USERS_GROUPS
    SetGroupPolicies(1, admins);
    SetGroupPolicies(2, cashiers);
    SetGroupPolicies(3, disabledAdmins);
    SetGroupPolicies(4, missing);

    // The cases also fix which rule comes first. An empty key passes even for a disabled group, an
    // unregistered key is refused even to administrators, and being disabled outweighs being an
    // administrators' group.
    const struct { const char* key; int64_t group; bool expected; } cases[] = {
        {"", 2, true},                                 // empty key
        {"   ", 3, true},                              // empty once normalised
        {"REF:GOODS:EDIT", 0, true},                   // no group: the default
        {"REF:GOODS:DELETE", 0, false},                // no group is no administrator
        {"REF:GOODS:DELETE", 1, true},                 // administrators hold everything
        {"REF:GOODSDIVIDE:EDIT", 1, true},
        {"REF:GOODS:EDIT", 3, false},                  // a disabled group holds nothing
        {"REF:GOODS:EDIT", 4, false},                  // group not in the database
        {"REF:GOODS:EDIT", 99, false},                 // group never loaded
        {"REF:GOODSDIVIDE:EDIT", 2, false},            // denied parent key
        {"ref : goodsdivide : edit", 2, false},
        {"REF:GOODS:EDIT", 2, true},                   // no rule: the default
        {"REF:GOODS:DELETE", 2, false},
        {"маркировка:gismt:query_boxinfo", 2, false},  // Cyrillic key, denied parent
        {"УСТАНОВКИ:ПЕЧАТЬ", 2, true},                 // granted by the group's rule
        {"NOT:REGISTERED", 0, false},                  // unregistered keys are refused
        {"NOT:REGISTERED", 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckPolicyAccess(QString::fromUtf8(c.key), c.group), c.expected) << c.key << " group " << c.group;
    ClearAccessRights();
    ClearGroupPolicies();
}

// The settings window is held only where it was given: a new group made by the administrator
// has it not; the refusal of a command names the right by its captions.
TEST(AccessKeys, TheSettingsWindowIsHeldOnlyWhereGivenAndARefusalNamesTheRight) {
    ClearAccessRights();
    ClearGroupPolicies();
    // Registers the program's own rights, so the defaults tested here are the real ones.
    RegisterUsersRights();
    TGroupPolicies admins, fresh, merchandisers;
    admins.Exists = admins.Admins = true;
    fresh.Exists = merchandisers.Exists = true;
    merchandisers.Granted.insert(QString::fromUtf8(SettingsWindowRightKey));
    SetGroupPolicies(1, admins);
    SetGroupPolicies(2, fresh);
    SetGroupPolicies(3, merchandisers);
    const QString window = QString::fromUtf8(SettingsWindowRightKey);
    EXPECT_TRUE(CheckPolicyAccess(window, 1));
    // This group exists but has no rules, so the answer is the right's default, which must be
    // false for the window.
    EXPECT_FALSE(CheckPolicyAccess(window, 2));
    EXPECT_TRUE(CheckPolicyAccess(window, 3));
    // The parent key has its own default of true, so refusing the window does not take away what
    // the parent covers.
    EXPECT_TRUE(CheckPolicyAccess(QStringLiteral("УСТАНОВКИ"), 2));  // printing stays
    EXPECT_EQ(AccessRightCaptionPath(window), QStringLiteral("Установки → Окно «Установки»"));
    // A part with no registered caption is shown by its full key, so the message still tells which
    // right was asked for.
    EXPECT_EQ(AccessRightCaptionPath(QStringLiteral("УСТАНОВКИ:НЕТ ТАКОГО")), QStringLiteral("Установки → УСТАНОВКИ:НЕТ ТАКОГО"));
    EXPECT_EQ(NoRightText(QStringLiteral("Касса → Чек розницы")), QStringLiteral("Нет прав: Касса → Чек розницы"));
    ClearAccessRights();
    ClearGroupPolicies();
}

TEST(UserProgram, LevelsAndAccessOfTheUser) {
    ClearAccessRights();
    ClearGroupPolicies();
    RegisterAccessRight({QStringLiteral("A:B"), QStringLiteral("c"), QString(), true, false, 0});
    TGroupPolicies admins;
    admins.Exists = admins.Admins = true;
    SetGroupPolicies(7, admins);
    TFBUserProgram u;
    // The process-wide pointer refers to a local object and has to be reset before the test
    // returns.
    SetFBUserProgram(&u);
    u.LoggedOn = true;
    u.Level = 0;
    EXPECT_FALSE(u.IsAdmin());
    // The right's default is false and no group has been set, so nothing grants it yet.
    EXPECT_FALSE(u.GetAccess(QStringLiteral("a:b")));
    u.Level = 1;
    u.GroupID = 7;
    EXPECT_TRUE(u.IsAdmin());
    EXPECT_TRUE(u.GetAccess(QStringLiteral("a:b")));
    // Connects the core library's check to the logged-on user, so code that knows nothing of users
    // can still ask for a right.
    InstallAccessRightCheck();
    EXPECT_TRUE(UserAccessRightCheck(QStringLiteral("A : B")));
    u.SetPasswordCheck(QStringLiteral("pw"));
    EXPECT_TRUE(u.PasswordMatches(QStringLiteral("pw")));
    EXPECT_FALSE(u.PasswordMatches(QStringLiteral("PW")));
    // The check stays installed, so the refusal below comes from the cleared user and not from a
    // missing hook.
    u.Clear();  // nobody logged on: the core library's check refuses
    EXPECT_FALSE(UserAccessRightCheck(QStringLiteral("A:B")));
    SetAccessRightCheck({});
    SetFBUserProgram(nullptr);
    ClearAccessRights();
    ClearGroupPolicies();
}

TEST(UserProgram, SetLoginParamsAndContextParamsRefuseOtherComponents) {
    try {
        SetLoginParams(nullptr);
        // Reached if no exception was thrown; it records the failure and leaves the test.
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Не указан параметр базы данных в процедуре SetLoginParams"));
    }
    TFbTransaction tr;
    try {
        SetLoginParams(&tr);
        FAIL();
    } catch (const Exception& e) {
        // The message carries the class name of the object passed in, which tells a caller what
        // was handed over by mistake.
        EXPECT_EQ(e.Message(), QStringLiteral("Неизвестный тип базы данных TFbTransaction в процедуре SetLoginParams"));
    }
    try {
        SetContextParams(nullptr);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Не указан параметр компонента базы данных в процедуре SetContextParams"));
    }
    TBytesStream other;
    try {
        SetContextParams(&other);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Неизвестный тип компонента базы данных TBytesStream в процедуре SetContextParams"));
    }

    TFBUserProgram u;
    u.FUserName = QStringLiteral("UCLGTZT");
    u.FPassword = QStringLiteral("pw");
    u.FServerName = QStringLiteral("srv/3051");
    u.FDataBaseName = QStringLiteral("/data/base.fdb");
    u.FCharSet = QStringLiteral("UTF8");
    SetFBUserProgram(&u);
    TFbDatabase db;
    // Starts at 1 so that the 3 expected below can come from nowhere but SetLoginParams.
    db.SQLDialect = 1;
    SetLoginParams(&db);
    EXPECT_EQ(db.SQLDialect, 3);
    EXPECT_EQ(db.UserName, QStringLiteral("UCLGTZT"));
    EXPECT_EQ(db.Password, QStringLiteral("pw"));
    // Built as server, colon and path. The port stays inside the server part, after its slash.
    EXPECT_EQ(db.DatabaseName, QStringLiteral("srv/3051:/data/base.fdb"));
    EXPECT_EQ(db.CharSet, QStringLiteral("UTF8"));
    SetFBUserProgram(nullptr);
}

TEST(UserLogon, ServerTextGivesHostAndPort) {
    // Text before the slash is the host and text after it the port. A missing, zero or non-numeric
    // port falls back to 3050, the usual Firebird port.
    const struct { const char* in; const char* host; int port; } cases[] = {
        {"srv/3051", "srv", 3051}, {"srv", "srv", 3050}, {"srv/0", "srv", 3050}, {"srv/", "srv", 3050},
        {"10.0.0.5/abc", "10.0.0.5", 3050},
    };
    for (const auto& c : cases) {
        QString host;
        // Left unset on purpose of the check: ParseServer has to fill both outputs in every case,
        // the fallback ones included.
        int port;
        TUserLogon::ParseServer(QString::fromLatin1(c.in), host, port);
        EXPECT_EQ(host, QString::fromLatin1(c.host)) << c.in;
        EXPECT_EQ(port, c.port) << c.in;
    }
}

TEST(UserLogon, ServerCheck) {
    QString err;
    // An empty server name passes without a server to ask.
    EXPECT_TRUE(TUserLogon::PingServer(QString(), err));
    // A listening port answers.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and bind lets the system pick a free one. A fixed number could
    // clash with something already running.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The system completes connections to a listening socket by itself, so the ping succeeds
    // although the test never calls accept.
    ASSERT_EQ(::listen(fd, 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    // The chosen port is known after getsockname has filled the address, and it comes in network
    // byte order.
    const int port = ntohs(a.sin_port);
    EXPECT_TRUE(TUserLogon::PingServer(QStringLiteral("127.0.0.1/%1").arg(port), err)) << err.toStdString();
    ::close(fd);
    // The closed port is refused at once.
    EXPECT_FALSE(TUserLogon::PingServer(QStringLiteral("127.0.0.1/%1").arg(port), err));
    // A failed check must also leave a text that can be shown to the user.
    EXPECT_FALSE(err.isEmpty());
    // The .invalid domain is reserved and does not resolve, so this covers a failed name lookup
    // rather than a refused connection.
    EXPECT_FALSE(TUserLogon::PingServer(QStringLiteral("no-such-host.invalid"), err));
}

TEST(UserLogon, SameTextLatinIgnoresCaseOfLatinLettersOnly) {
    EXPECT_TRUE(SameTextLatin(QStringLiteral("Admin"), QStringLiteral("aDMIN")));
    EXPECT_TRUE(SameTextLatin(QStringLiteral("клерк"), QStringLiteral("клерк")));
    // Cyrillic letters are compared exactly, so a different first letter makes another name.
    EXPECT_FALSE(SameTextLatin(QStringLiteral("Клерк"), QStringLiteral("клерк")));
    // Trailing blanks count as well.
    EXPECT_FALSE(SameTextLatin(QStringLiteral("клерк"), QStringLiteral("клерк ")));
}

TEST(AccessKeys, UnregisteredKeysAreLoggedWithTheDebugFlag) {
    ClearAccessRights();
    // The mere presence of this file next to the application's data switches the logging on; it is
    // created empty below.
    const QString flag = AppFolder() + QStringLiteral("DEBUG.flag");
    const QString log = QDir(GetLogFilesDir()).filePath(QStringLiteral("Rights.log"));
    // A log left by an earlier run would spoil the check that nothing is written without the flag.
    QFile::remove(log);
    EXPECT_FALSE(CheckPolicyAccess(QStringLiteral("quiet:key"), 0));
    EXPECT_FALSE(QFile::exists(log));  // nothing without the flag
    {
        // The block closes the file, so it exists on disk before the next check looks for it.
        QFile f(flag);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The flag appeared after the first check of this test and must still be noticed, so its state
    // cannot be remembered from then.
    EXPECT_FALSE(CheckPolicyAccess(QStringLiteral("отчеты : новый"), 0));
    // Removed before the assertion on the log, which ends the test if it fails and would leave the
    // flag behind for later tests.
    QFile::remove(flag);
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // The log holds the normalised key, not the text the caller passed.
    EXPECT_TRUE(text.contains(QStringLiteral("Незарегистрированный ключ прав доступа: ОТЧЕТЫ:НОВЫЙ")));
    // The refusal made before the flag existed must not turn up later either.
    EXPECT_FALSE(text.contains(QStringLiteral("QUIET")));
}
