#pragma once
// The logged-in program user of the run, the log-on, and the set-up of
// database connections for that user.
//
// Every workstation opens the database under one shared Firebird login; the
// program's own users are rows of DB_USERS, checked by the log-on (see
// settings/UserLogon.h). The shared login and the built-in backup-operator
// account are local settings (section "login") whose defaults are the values
// the program always had.
#include <QMutex>
#include <QString>
#include <cstdint>
#include <functional>

class TCustomIniFile;
class TDbComponent;
class TUserLogon;

// ---- the logged-in user
class TFBUserProgram {
public:
    TFBUserProgram() = default;
    TFBUserProgram(const TFBUserProgram&) = delete;
    TFBUserProgram& operator=(const TFBUserProgram&) = delete;

    // The Firebird connection parameters of the run.
    QString FUserName;     // Firebird login: after log-on the shared one
    QString FPassword;     // its password
    QString FROLEName;     // the shared login's role ([login] "FirebirdRole"), "" none
    QString FServerName;   // "" for a local (embedded) database
    QString FDataBaseName; // the expanded path
    QString FCharSet = QStringLiteral("WIN1251");  // the database's own after log-on

    // The program user.
    int64_t FID = 0;                // DB_USERS.ID (-1 for the backup operator)
    QString UserName;               // DB_USERS.NAME
    int64_t GroupID = 0;            // DB_USERS.ID_DB_USERS_GROUPS (0: none)
    bool GroupAdmins = false;       // the group's ADMINS flag
    int Level = 0;                  // 0 no group, 1 administrators, 2 others
    bool LoggedOn = false;
    bool BackupOperator = false;

    QString GetUserName() const { return FUserName; }
    int64_t GetID() const { return FID; }
    int64_t ID() const { return FID; }
    // Administrators only: a user without a group is no administrator.
    bool IsAdmin() const;
    // Shows "Запрещена операция для данной группы пользователей".
    void ShowWarning() const;
    // Whether the user's group holds the key (CheckPolicyAccess); the backup
    // operator holds BackupOperatorRightKey only.
    bool GetAccess(const QString& Key) const;

    // Keeps a salted hash of the typed password, so that a repeated log-on
    // with the same name and password is answered without the dialog.
    void SetPasswordCheck(const QString& Password);
    bool PasswordMatches(const QString& Password) const;
    // Back to "nobody logged on".
    void Clear();

private:
    QString m_passwordCheck;
    mutable QMutex m_lock;
};

// The run's user: the object set by SetFBUserProgram, else one created on
// first use. The application context sets it; tests make their own.
TFBUserProgram& FBUserProgram();
inline TFBUserProgram& CurrentUser() { return FBUserProgram(); }
void SetFBUserProgram(TFBUserProgram* User);

// ---- local settings of the log-on (section "login")
struct TFirebirdLogin {
    QString UserName;
    QString Password;
    QString Role;  // the SQL role every attachment takes ("" none)
};
// The shared Firebird login of every workstation: keys "FirebirdUser"
// (default "UCLGTZT"), "FirebirdPassword" (stored enciphered like other
// stored secrets; default "brindle") and "FirebirdRole" (the role whose
// rights the login works with when it does not own the database; default
// none). A local database (no server) opens in embedded mode, where the
// engine checks no password and the login only names whose SQL rights
// apply: keys "EmbeddedUser" (default "SYSDBA") and "EmbeddedPassword"
// (default empty), no role.
TFirebirdLogin SharedFirebirdLogin(const QString& Server, TCustomIniFile* Ini = nullptr);
void SetSharedFirebirdLogin(bool Embedded, const TFirebirdLogin& Login, TCustomIniFile* Ini = nullptr);
// The built-in backup-operator account: keys "BackupOperatorName" (default
// "клерк"; empty turns the account off) and "BackupOperatorPassword"
// (default "клерк"). Password is the clear text, or a hash ("pbkdf2$...")
// when one is stored; SetBackupOperatorLogin stores a hash.
TFirebirdLogin BackupOperatorLogin(TCustomIniFile* Ini = nullptr);
void SetBackupOperatorLogin(const QString& Name, const QString& Password, TCustomIniFile* Ini = nullptr);
// The account is on and its password is still the shipped default; an
// administrator's log-on is warned with BackupOperatorDefaultPasswordWarning().
bool BackupOperatorPasswordIsDefault(TCustomIniFile* Ini = nullptr);
QString BackupOperatorDefaultPasswordWarning();
// Sets a new password of the backup operator (stored as a hash); the refusal
// when it cannot ("" when it is set): the account is off, the password is
// empty, the two do not match, or it is the shipped one.
QString ChangeBackupOperatorPassword(const QString& Password, const QString& Repeat, TCustomIniFile* Ini = nullptr);
// The one right the backup operator's log-on holds ("Резервные копии").
inline constexpr const char* BackupOperatorRightKey = "ADMIN:BACKUP";

// ---- connections for the user
// Disconnects the database component and sets dialect 3, the user's login,
// role and password, the connection string from server and database, and the
// user's character set.
void SetLoginParams(TDbComponent* DB);
// Sets the session context variable "ID_DB_USERS" to the user's ID on the
// connection behind a database, transaction or query.
void SetContextParams(TDbComponent* Component);

// ---- log-on
struct TLoginRequest {
    bool OnlyAdmins = false;
    bool NonStop = false;  // kept for callers; has no effect
    QString UserName;      // given: log on without showing the dialog
    QString Password;
    QString Database;      // given without Server: on the server the settings name (a local file when none)
    QString Server;
    bool DontStore = false;  // do not remember this log-on in the local settings
    // Database and Server come from the command line: they hold for this
    // log-on only, and the settings keep the server and database they name
    // (unless the user typed others in the dialog).
    bool ForThisRun = false;
};
// Logs the run's user on (see TUserLogon for the checks). True at once when
// the same user is logged on already with the same password (and the same
// database and server, when given). With a name given it tries without the
// dialog; otherwise, or when that fails, it shows the dialog (when one is
// installed) until OK or cancel. On success it fills FBUserProgram(),
// connects with those parameters, reads the database's character set, loads
// the group's rules and remembers the log-on unless DontStore.
bool LoginUserProgram(const TLoginRequest& Request);
bool LoginUserProgram(bool OnlyAdmins = false, bool NonStop = false, const QString& UserName = QString(),
                      const QString& Password = QString(), const QString& Database = QString(),
                      const QString& Server = QString(), bool DontStore = false);

// Shows the log-on dialog over the prepared log-on until OK (true) or cancel.
// The windows library installs it; without one a log-on needs a user name.
using TLoginDialogRunner = std::function<bool(TUserLogon& Logon)>;
void SetLoginDialogRunner(TLoginDialogRunner Runner);

// The check that the core library asks (SetAccessRightCheck): a user is
// logged on and holds the key.
bool UserAccessRightCheck(const QString& RightKey);
// Installs UserAccessRightCheck with SetAccessRightCheck.
void InstallAccessRightCheck();
