#pragma once
// What the log-on dialog "Вход в систему" does, without its window: the
// remembered servers and databases, the server check, the test connection
// that lists the users, and the check of name and password. The dialog
// (TFBGetUserLocForm) drives one of these; LoginUserProgram drives one
// without the dialog when a user name is given.
//
// Messages go to OnAlert (default: a custom desktop alert with the header
// "Вход в систему") and to the start log; the same connection failure again
// within a few seconds is not shown twice.
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TCustomIniFile;
class TFbDatabase;

struct TLogonUserItem {
    QString Name;
    int64_t ID = 0;
    int64_t GroupID = 0;
    bool Admins = false;
};

enum class TLogonFocus { UserName, Password };

class TUserLogon {
public:
    // The server check's connect time-out and the default Firebird port.
    static constexpr int PingTimeoutMs = 1500;
    static constexpr int DefaultPort = 3050;

    TUserLogon();
    // Writes "notping" of section "TFBGetUserLocForm" when there is an ini file.
    ~TUserLogon();
    TUserLogon(const TUserLogon&) = delete;
    TUserLogon& operator=(const TUserLogon&) = delete;

    // Sets the local settings (nullptr: nothing read or remembered); reads
    // "notping" and the lists of sections "logservers" and "logdatabases".
    void SetIniFile(TCustomIniFile* Ini);
    TCustomIniFile* IniFile() const { return m_ini; }
    QStringList ServerList;    // in file order
    QStringList DatabaseList;  // in file order
    // The database last used on the server ("logcurrdatabase"), "" when none.
    QString RememberedDatabase(const QString& Server) const;

    // Input.
    bool OnlyAdmins = false;
    bool CheckNotPing = false;
    QString UserName, Password, ServerName, DatabaseName;

    // Results of a successful LogOn.
    int64_t ID = 0;
    int64_t USER_GROUP_ID = 0;
    bool USER_GROUP_ADMINS = false;
    bool FBackUpOperator = false;

    // The user list of the test connection (ordered by name); the list holds
    // no password data.
    const std::vector<TLogonUserItem>& Users() const { return m_users; }
    bool UsersOpen() const { return m_usersOpen; }
    TFbDatabase* TestDB() const { return m_db.get(); }
    // The connection string of server and database.
    QString ConnectString() const;

    // "host", "host/port": host and port (3050 when missing or 0).
    static void ParseServer(const QString& Server, QString& Host, int& Port);
    // Opens a TCP connection to the server within the time-out; an empty
    // server passes. Error gets the reason on failure.
    static bool PingServer(const QString& Server, QString& Error, int TimeoutMs = PingTimeoutMs);

    // The server check (unless CheckNotPing), then connects the test
    // connection under the shared login and loads the user list.
    bool TestConnect();
    // Checks name and password; see the messages in UserLogon.cpp.
    bool LogOn();
    // After "Принять": remembers the server, the database and the database
    // of that server in the local settings.
    void RememberLogon();

    std::function<void(const QString& Message)> OnAlert;
    std::function<void(TLogonFocus Focus)> OnFocus;
    // The test connection succeeded (true) or was reset (false).
    std::function<void(bool Connected)> OnConnectedChanged;

private:
    void Alert(const QString& Message);
    void ConnectAlert(const QString& Message);
    void Focus(TLogonFocus F);
    void ClearUsers();
    bool IsBackupOperatorName(const QString& Name) const;
    QString m_lastAlert;
    QElapsedTimer m_lastAlertTime;
    bool m_connectFailed = false;  // the last test connection failed and said why
    TCustomIniFile* m_ini = nullptr;
    std::unique_ptr<TFbDatabase> m_db;
    std::vector<TLogonUserItem> m_users;
    bool m_usersOpen = false;
};

class Exception;
// The message of a failed connection to the database: the cause in words a
// user can act on (the database is open in another program, the file does not
// exist, it is not a Firebird database or is damaged, the server cannot be
// reached, wrong login) and the engine's own text under "Подробности".
QString DescribeConnectError(const Exception& E, const QString& Server, const QString& Database);

// Latin letters a..z compared without regard to case, every other character
// exactly (as the backup-operator name and password are compared).
bool SameTextLatin(const QString& A, const QString& B);
