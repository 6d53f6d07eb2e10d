/*
 * Keeps the process's current user and carries a log-on from the settings to an open connection.
 * LoginUserProgram fills a TUserLogon from the request and the local settings, has it accepted
 * directly or through the installed dialog, and hands it to TakeLogon, which copies it into the
 * shared user object, connects and loads the group's rules. SetLoginParams, SetContextParams and
 * the rights check read that same object, so they follow the latest log-on. The shared Firebird
 * login and the backup operator's account are read from the settings at each call and are not kept
 * here.
 */
#include "settings/UserProgram.h"

#include "core/CommandLine.h"
#include "core/DatabaseError.h"
#include "core/ErrorHandler.h"
#include "core/IniFile.h"
#include "core/LogFile.h"
#include "db/FbClient.h"
#include "db/SqlTextUtils.h"
#include "db/znDBMeta.h"
#include "db/znFib.h"
#include "settings/AppIniFile.h"
#include "settings/Rights.h"
#include "settings/SettingsCatalog.h"
#include "settings/UserLogon.h"
#include "settings/UserPassword.h"

#include <atomic>

namespace {
const QString kLoginSection = QStringLiteral("login");
const QString kUserLocFormSection = QStringLiteral("TFBGetUserLocForm");

// Read without the lock on the fast path of FBUserProgram, but changed only under g_userLock. The
// fallback object has its own pointer, so that SetFBUserProgram(nullptr) brings the same object
// back instead of leading to a second one.
std::atomic<TFBUserProgram*> g_user{nullptr};
TFBUserProgram* g_ownUser = nullptr;
QMutex g_userLock;
// Empty until a runner is installed; LoginUserProgram then returns false where it would otherwise
// ask the user.
TLoginDialogRunner g_dialogRunner;

TCustomIniFile* IniOrApp(TCustomIniFile* Ini) { return Ini ? Ini : AppIniFile(); }
}  // namespace

// ---------------------------------------------------------------------------
// TFBUserProgram

bool TFBUserProgram::IsAdmin() const {
    QMutexLocker l(&m_lock);
    // LoggedOn is the last field TakeLogon sets, so the answer stays "no" while a log-on is still
    // being completed.
    return LoggedOn && Level == 1;
}

void TFBUserProgram::ShowWarning() const {
    CreateHintW(QStringLiteral("Запрещена операция для данной группы пользователей"));
}

bool TFBUserProgram::GetAccess(const QString& Key) const {
    QMutexLocker l(&m_lock);
    // The backup operator's log-on exists to make backups and for nothing else.
    if (BackupOperator) return NormalizeAccessKey(Key) == QLatin1String(BackupOperatorRightKey);
    // Runs with m_lock held, and QMutex is not recursive: CheckPolicyAccess must not call back
    // into a locking method of this same user, or the thread would block on itself.
    return CheckPolicyAccess(Key, GroupID);
}

void TFBUserProgram::SetPasswordCheck(const QString& Password) {
    // Hashed before the lock is taken, because the derivation is slow. The 10000 iterations are a
    // twelfth of those for stored hashes; this value lives only in memory. VerifyUserPassword will
    // report NeedsRehash for it, which PasswordMatches ignores.
    QString h = HashUserPassword(Password, 10000);
    QMutexLocker l(&m_lock);
    m_passwordCheck = h;
}

bool TFBUserProgram::PasswordMatches(const QString& Password) const {
    QString h;
    {
        QMutexLocker l(&m_lock);
        h = m_passwordCheck;
    }
    // The emptiness test is essential: VerifyUserPassword accepts an empty password against an
    // empty stored value, so without it an empty password would match when no check has been set.
    return !h.isEmpty() && VerifyUserPassword(h, Password).Ok;
}

void TFBUserProgram::Clear() {
    QMutexLocker l(&m_lock);
    FUserName.clear();
    FPassword.clear();
    FROLEName.clear();
    FServerName.clear();
    FDataBaseName.clear();
    FCharSet = QStringLiteral("WIN1251");
    FID = 0;
    UserName.clear();
    GroupID = 0;
    GroupAdmins = false;
    Level = 0;
    LoggedOn = false;
    BackupOperator = false;
    m_passwordCheck.clear();
}

TFBUserProgram& FBUserProgram() {
    // Once an object is set, this returns without locking. The second test under the lock keeps
    // two threads that arrive together from both creating one.
    if (TFBUserProgram* u = g_user.load()) return *u;
    QMutexLocker l(&g_userLock);
    if (!g_user.load()) {
        if (!g_ownUser) g_ownUser = new TFBUserProgram;
        g_user.store(g_ownUser);
    }
    return *g_user.load();
}

void SetFBUserProgram(TFBUserProgram* User) {
    QMutexLocker l(&g_userLock);
    // Only the pointer is stored: the caller keeps ownership and must call this again, with null
    // or another object, before destroying the user.
    g_user.store(User);
}

// ---------------------------------------------------------------------------
// Settings

TFirebirdLogin SharedFirebirdLogin(const QString& Server, TCustomIniFile* Ini) {
    TCustomIniFile* ini = IniOrApp(Ini);
    // A blank server name selects the embedded set of keys; a name of spaces counts as blank too.
    const bool embedded = Server.trimmed().isEmpty();
    TFirebirdLogin r;
    r.UserName = ini->ReadString(kLoginSection, embedded ? QStringLiteral("EmbeddedUser") : QStringLiteral("FirebirdUser"),
                                 embedded ? QStringLiteral("SYSDBA") : QStringLiteral("UCLGTZT"));
    const QString stored =
        ini->ReadString(kLoginSection, embedded ? QStringLiteral("EmbeddedPassword") : QStringLiteral("FirebirdPassword"),
                        QString());
    // A missing key and an empty one are treated alike: both give the default. Only text that is
    // really there is deciphered.
    r.Password = !stored.isEmpty() ? DecipherStoredSecret(stored) : (embedded ? QString() : QStringLiteral("brindle"));
    if (!embedded) r.Role = ini->ReadString(kLoginSection, QStringLiteral("FirebirdRole"), QString()).trimmed();
    return r;
}

void SetSharedFirebirdLogin(bool Embedded, const TFirebirdLogin& Login, TCustomIniFile* Ini) {
    TCustomIniFile* ini = IniOrApp(Ini);
    ini->WriteString(kLoginSection, Embedded ? QStringLiteral("EmbeddedUser") : QStringLiteral("FirebirdUser"),
                     Login.UserName);
    ini->WriteString(kLoginSection, Embedded ? QStringLiteral("EmbeddedPassword") : QStringLiteral("FirebirdPassword"),
                     EncipherStoredSecret(Login.Password));
    // The role belongs to the server login, so an embedded login leaves the stored role untouched
    // and Login.Role is ignored.
    if (Embedded) return;
    if (Login.Role.isEmpty())
        ini->DeleteKey(kLoginSection, QStringLiteral("FirebirdRole"));
    else
        ini->WriteString(kLoginSection, QStringLiteral("FirebirdRole"), Login.Role);
}

TFirebirdLogin BackupOperatorLogin(TCustomIniFile* Ini) {
    TCustomIniFile* ini = IniOrApp(Ini);
    TFirebirdLogin r;
    r.UserName = ini->ReadString(kLoginSection, QStringLiteral("BackupOperatorName"), QStringLiteral("клерк"));
    const QString stored = ini->ReadString(kLoginSection, QStringLiteral("BackupOperatorPassword"), QString());
    // The result may hold the hash itself in Password, so callers must test IsPasswordHash before
    // they compare it with typed text.
    if (stored.isEmpty())
        r.Password = QStringLiteral("клерк");
    else
        r.Password = IsPasswordHash(stored) ? stored : DecipherStoredSecret(stored);
    return r;
}

bool BackupOperatorPasswordIsDefault(TCustomIniFile* Ini) {
    const TFirebirdLogin op = BackupOperatorLogin(Ini);
    if (op.UserName.isEmpty()) return false;  // the account is off
    const QString shipped = QStringLiteral("клерк");
    // A hash cannot be compared as text, so the shipped password is run through the verification
    // instead.
    return IsPasswordHash(op.Password) ? VerifyUserPassword(op.Password, shipped).Ok : SameTextLatin(op.Password, shipped);
}

QString BackupOperatorDefaultPasswordWarning() {
    return QStringLiteral("Пароль оператора резервного копирования (вход \"%1\") не изменен и совпадает с паролем, "
                          "известным из поставки программы: любой, кто его знает, может делать копии базы. "
                          "Задайте свой пароль: \"Администрирование\" - \"Пароль оператора резервного копирования\".")
        .arg(BackupOperatorLogin().UserName);
}

QString ChangeBackupOperatorPassword(const QString& Password, const QString& Repeat, TCustomIniFile* Ini) {
    // The name is read back and written again unchanged below, so this changes the password alone.
    // Each refusal returns before anything is written.
    const TFirebirdLogin op = BackupOperatorLogin(Ini);
    if (op.UserName.isEmpty()) return QStringLiteral("Учетная запись оператора резервного копирования отключена");
    if (Password.isEmpty()) return QStringLiteral("Укажите пароль!");
    if (Password != Repeat) return QStringLiteral("Пароли не совпадают");
    if (SameTextLatin(Password, QStringLiteral("клерк")))
        return QStringLiteral("Этот пароль известен из поставки программы, укажите другой");
    SetBackupOperatorLogin(op.UserName, Password, Ini);
    SaveToLog(QStringLiteral("Logon"), QStringLiteral("Пароль оператора резервного копирования изменен"));
    return QString();
}

void SetBackupOperatorLogin(const QString& Name, const QString& Password, TCustomIniFile* Ini) {
    TCustomIniFile* ini = IniOrApp(Ini);
    ini->WriteString(kLoginSection, QStringLiteral("BackupOperatorName"), Name);
    // Expects the clear password. Passing on the Password that BackupOperatorLogin returned could
    // hash a hash, and the typed password would no longer match.
    ini->WriteString(kLoginSection, QStringLiteral("BackupOperatorPassword"), HashUserPassword(Password));
}

// ---------------------------------------------------------------------------
// Connections

void SetLoginParams(TDbComponent* DB) {
    if (!DB) throw Exception(QStringLiteral("Не указан параметр базы данных в процедуре SetLoginParams"));
    auto* db = dynamic_cast<TFbDatabase*>(DB);
    if (!db)
        throw Exception(QStringLiteral("Неизвестный тип базы данных ") + DB->ClassName() +
                        QStringLiteral(" в процедуре SetLoginParams"));
    TFBUserProgram& u = FBUserProgram();
    // An open connection keeps the parameters it was opened with, so it is closed first. It stays
    // closed afterwards; the caller opens it.
    if (db->Connected()) db->Close();
    db->SQLDialect = 3;
    db->UserName = u.FUserName;
    db->RoleName = u.FROLEName;
    db->Password = u.FPassword;
    db->DatabaseName = MakeDatabaseConnectString(u.FServerName, u.FDataBaseName);
    db->CharSet = u.FCharSet;
}

void SetContextParams(TDbComponent* Component) {
    if (!Component)
        throw Exception(QStringLiteral("Не указан параметр компонента базы данных в процедуре SetContextParams"));
    if (!dynamic_cast<TFbDatabase*>(Component) && !dynamic_cast<TFbTransaction*>(Component) &&
        !dynamic_cast<TFbQuery*>(Component))
        throw Exception(QStringLiteral("Неизвестный тип компонента базы данных ") + Component->ClassName() +
                        QStringLiteral(" в процедуре SetContextParams"));
    // The variable belongs to one connection, so it has to be set again after each reconnect.
    // Before a log-on the value is "0".
    FibSetContextVariable(Component, csSession, QStringLiteral("ID_DB_USERS"), QString::number(FBUserProgram().GetID()));
}

// ---------------------------------------------------------------------------
// Log-on

void SetLoginDialogRunner(TLoginDialogRunner Runner) { g_dialogRunner = std::move(Runner); }

namespace {
// Decides whether a log-on can be skipped. A request without a user name never matches, so it goes
// on to the dialog. An empty database or server in the request means "whichever is in use".
bool SameLogonTarget(const TFBUserProgram& u, const TLoginRequest& r) {
    if (!u.LoggedOn || r.UserName.isEmpty()) return false;
    if (u.UserName.compare(r.UserName, Qt::CaseInsensitive) != 0) return false;
    // The user object holds the expanded path, so the requested one is expanded the same way
    // before comparing.
    if (!r.Database.isEmpty() && ExpandDatabaseFileName(r.Database) != u.FDataBaseName) return false;
    if (!r.Server.isEmpty() && r.Server != u.FServerName) return false;
    // Left to the end because it runs a full key derivation, while the tests above are plain
    // comparisons.
    return u.PasswordMatches(r.Password);
}

// Copies the accepted log-on into the user, connects, reads the character
// set and the group's rules. Raises on failure.
void TakeLogon(TUserLogon& logon, TFBUserProgram& u) {
    const TFirebirdLogin login = SharedFirebirdLogin(logon.ServerName, logon.IniFile());
    {
        // Fill under no lock held by us: the fields are plain members.
        u.Clear();
        u.UserName = logon.UserName;
        // Takes the spelling from the user list where the ID is found there; otherwise the typed
        // name stays.
        for (const TLogonUserItem& it : logon.Users())
            if (it.ID == logon.ID) u.UserName = it.Name;
        u.GroupID = logon.USER_GROUP_ID;
        u.GroupAdmins = logon.USER_GROUP_ADMINS;
        // Group 0 gives level 0 even with the administrators flag set; group 5 gives 1 with the
        // flag and 2 without it.
        u.Level = logon.USER_GROUP_ID == 0 ? 0 : (logon.USER_GROUP_ADMINS ? 1 : 2);
        u.FROLEName = login.Role;
        u.FUserName = login.UserName;
        u.FPassword = login.Password;
        u.FServerName = logon.ServerName;
        u.FDataBaseName = ExpandDatabaseFileName(logon.DatabaseName);
        u.FCharSet = QStringLiteral("WIN1251");
        u.FID = logon.ID;
        u.BackupOperator = logon.FBackUpOperator;
    }
    TFbDatabase* db = logon.TestDB();
    // Reads its values from FBUserProgram(), not from u, so u has to be that object and has to be
    // filled by now.
    SetLoginParams(db);
    db->Open();
    const Variant cs = FibQueryValueDB(QStringLiteral("select RDB$CHARACTER_SET_NAME from RDB$DATABASE"), {}, db);
    const QString charset = cs.IsNull() ? QString() : cs.ToString().trimmed();
    // This connection was opened as WIN1251 and stays so; the value read here applies to
    // connections prepared by later SetLoginParams calls. A null or blank name keeps WIN1251.
    if (!charset.isEmpty()) u.FCharSet = charset;
    if (u.GroupID > 0) LoadGroupPolicies(db, u.GroupID);
    u.SetPasswordCheck(logon.Password);
    // Set after all steps that can raise, so a failed connection or rule load never leaves a user
    // marked as logged on.
    u.LoggedOn = true;
}
}  // namespace

bool LoginUserProgram(const TLoginRequest& Request) {
    TFBUserProgram& u = FBUserProgram();
    // Leaves early without touching the connection, the settings or the log.
    if (SameLogonTarget(u, Request)) return true;

    TUserLogon logon;
    TCustomIniFile* ini = AppIniFile();
    logon.SetIniFile(ini);
    logon.OnlyAdmins = Request.OnlyAdmins;
    logon.UserName = !Request.UserName.isEmpty() ? Request.UserName
                                                 : ini->ReadString(kUserLocFormSection, QStringLiteral("USERNAMELOC"), QString());
    logon.Password = Request.Password;
    if (!Request.Database.isEmpty()) {
        logon.DatabaseName = Request.Database;
        // A database given alone is on the server the settings name; with none named it is a local file.
        logon.ServerName = !Request.Server.isEmpty() ? Request.Server
                                                     : ini->ReadString(kUserLocFormSection, QStringLiteral("SERVERNAME"), QString()).trimmed();
    } else {
        logon.DatabaseName = ini->ReadString(kUserLocFormSection, QStringLiteral("DATABASENAME"), QString());
        // The fallback differs from the branch above: with no server key stored, a request naming
        // a database gets "" (a local file), while one naming neither gets "localhost".
        logon.ServerName = !Request.Server.isEmpty()
                               ? Request.Server
                               : ini->ReadString(kUserLocFormSection, QStringLiteral("SERVERNAME"), QStringLiteral("localhost"));
    }

    // Remembered so that a change made in the dialog can be told from the starting values. With
    // ForThisRun, an untouched server and database are not saved; changing the database alone
    // saves both keys.
    const QString requestedDatabase = logon.DatabaseName, requestedServer = logon.ServerName;
    // The direct attempt is made once. If it fails, or TakeLogon raises after it, the later rounds
    // go to the dialog instead of repeating the same name and password.
    bool headlessTried = false;
    for (;;) {
        bool accepted = false;
        if (!Request.UserName.isEmpty() && !headlessTried) {
            headlessTried = true;
            // The backup operator's name comes from the local settings, so for it the user list is
            // not opened here.
            if (logon.UserName.compare(BackupOperatorLogin(ini).UserName, Qt::CaseInsensitive) != 0 &&
                !logon.UsersOpen())
                logon.TestConnect();
            accepted = logon.LogOn();
            if (accepted && !Request.DontStore && !Request.ForThisRun) logon.RememberLogon();
        }
        if (!accepted) {
            if (!g_dialogRunner) return false;
            // Cancel before any TakeLogon leaves an earlier user logged on; after a failed
            // TakeLogon nobody is, since the user was cleared.
            if (!g_dialogRunner(logon)) return false;
        }
        try {
            TakeLogon(logon, u);
        } catch (const Exception& e) {
            // TakeLogon may have stopped halfway, with the names and ID already copied, so the
            // whole user is reset.
            u.Clear();
            const QString text = dynamic_cast<const EDatabaseError*>(&e)
                                     ? DescribeConnectError(e, logon.ServerName, logon.DatabaseName)
                                     : QStringLiteral("Ошибка при входе: ") + e.Message();
            TLogFile(QStringLiteral("StartExit"), false, int64_t(10000000)).AddStr(QStringLiteral("Вход в систему: ") + text);
            CreateHintC(text, QStringLiteral("Вход в систему"));
            // The dialog comes up again with the name and database kept but the password to be
            // typed anew.
            logon.Password.clear();
            if (!g_dialogRunner) return false;
            continue;
        }
        if (!Request.DontStore) {
            // Written after TakeLogon succeeded, so a name that could not connect is not stored by
            // this line.
            ini->WriteString(kUserLocFormSection, QStringLiteral("USERNAMELOC"), logon.FBackUpOperator ? logon.UserName : u.UserName);
            // The command line's server and database hold for this run only.
            if (!Request.ForThisRun || logon.DatabaseName != requestedDatabase || logon.ServerName != requestedServer) {
                ini->WriteString(kUserLocFormSection, QStringLiteral("DATABASENAME"), logon.DatabaseName);
                ini->WriteString(kUserLocFormSection, QStringLiteral("SERVERNAME"), logon.ServerName);
            }
        }
        SaveToLog(QStringLiteral("Logon"), QStringLiteral("Вход пользователя \"%1\" в базу данных %2")
                                               .arg(u.UserName, MakeDatabaseConnectString(u.FServerName, u.FDataBaseName)));
        return true;
    }
}

bool LoginUserProgram(bool OnlyAdmins, bool NonStop, const QString& UserName, const QString& Password,
                      const QString& Database, const QString& Server, bool DontStore) {
    // ForThisRun stays false here, so a database and server passed this way are saved unless
    // DontStore is set.
    TLoginRequest r;
    r.OnlyAdmins = OnlyAdmins;
    r.NonStop = NonStop;
    r.UserName = UserName;
    r.Password = Password;
    r.Database = Database;
    r.Server = Server;
    r.DontStore = DontStore;
    return LoginUserProgram(r);
}

bool UserAccessRightCheck(const QString& RightKey) {
    const TFBUserProgram& u = FBUserProgram();
    // LoggedOn is tested first, so with nobody logged on the rules for group 0 are not even asked.
    return u.LoggedOn && u.GetAccess(RightKey);
}

// Installs a function, not a user: the current user is looked up at each check, so a later
// SetFBUserProgram needs no new installation.
void InstallAccessRightCheck() { SetAccessRightCheck(&UserAccessRightCheck); }
