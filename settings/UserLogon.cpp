/*
 * Carries a log-on from a typed server, database, name and password to a user id and group.
 * TestConnect probes the server over TCP, opens the test connection under the shared login and
 * fills the user list; LogOn takes the name from that list, reads that user's stored password over
 * the same connection and verifies it. The backup operator is handled first and needs no database,
 * since that login comes from the settings. Failures end in an alert, a focus request or just a
 * false result, and RememberLogon stores the chosen server and database for the next start.
 */
#include "settings/UserLogon.h"

#include "core/DatabaseError.h"
#include "core/ErrorHandler.h"
#include "core/IniFile.h"
#include "core/LogFile.h"
#include "core/StringList.h"
#include "db/FbClient.h"
#include "db/SqlTextUtils.h"
#include "db/znFib.h"
#include "settings/UserPassword.h"
#include "settings/UserProgram.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
const QString kHeader = QStringLiteral("Вход в систему");
const QString kFormSection = QStringLiteral("TFBGetUserLocForm");
const QString kLogName = QStringLiteral("Logon");

// Wrong passwords in a row, per user name (lower case), for the log.
QMutex g_failLock;
// Belongs to the process, not to one TUserLogon, so a count survives closing and reopening the
// dialog. Touch it only while holding g_failLock.
QHash<QString, int> g_failures;

// Returns the count including this failure: a name not yet in the hash starts at 0, so the first
// wrong password gives 1 and the second 2. Lower-casing makes "Anna" and "anna" share one count.
int NoteFailure(const QString& name) {
    QMutexLocker l(&g_failLock);
    return ++g_failures[name.toLower()];
}
// Called after a correct password, so the next wrong one is logged as attempt 1 again.
void ClearFailures(const QString& name) {
    QMutexLocker l(&g_failLock);
    g_failures.remove(name.toLower());
}

// Returns the values of a section in order, ignoring the key names and skipping keys without a
// value.
QStringList ReadItems(TCustomIniFile* ini, const QString& section) {
    TStringList values;
    ini->ReadSectionValues(section, values);
    QStringList r;
    for (int i = 0; i < values.Count(); ++i) {
        const QString v = values.ValueFromIndex(i);
        if (!v.isEmpty()) r << v;
    }
    return r;
}

// Waits for a non-blocking connect; 0 on success, else an errno value.
int ConnectWithTimeout(const addrinfo* ai, int timeoutMs) {
    // Non-blocking, so that connect returns at once and poll can limit the wait; a blocking
    // connect would wait for the system's own, much longer time-out. Close-on-exec keeps the
    // descriptor out of programs started meanwhile.
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) return errno;
    int err = 0;
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
        // EINPROGRESS only means the attempt has begun; any other errno is a final answer, such as
        // a refusal.
        if (errno != EINPROGRESS) {
            err = errno;
        } else {
            pollfd p{fd, POLLOUT, 0};
            int r;
            // A signal interrupts poll with EINTR, which says nothing about the server, so the
            // wait starts again with the full time-out.
            do r = ::poll(&p, 1, timeoutMs); while (r < 0 && errno == EINTR);
            if (r == 0) {
                err = ETIMEDOUT;
            } else if (r < 0) {
                err = errno;
            } else {
                // The socket turns writable when the attempt ends, whether it succeeded or failed.
                // SO_ERROR tells which: it puts 0 or the errno of the failed connect into err.
                socklen_t len = sizeof(err);
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            }
        }
    }
    ::close(fd);
    return err;
}
}  // namespace

// The length test comes first because the loop indexes B with A's positions. Adding 32 turns a
// capital into its small letter ('A' is 65, 'a' is 97); Cyrillic letters are left as they are, so
// "Ж" and "ж" differ.
bool SameTextLatin(const QString& A, const QString& B) {
    if (A.size() != B.size()) return false;
    for (qsizetype i = 0; i < A.size(); ++i) {
        char16_t a = A[i].unicode(), b = B[i].unicode();
        if (a >= u'A' && a <= u'Z') a = char16_t(a + 32);
        if (b >= u'A' && b <= u'Z') b = char16_t(b + 32);
        if (a != b) return false;
    }
    return true;
}

TUserLogon::TUserLogon() : m_db(std::make_unique<TFbDatabase>()) {
    OnAlert = [](const QString& Message) { CreateHintC(Message, kHeader); };
}

// An exception leaving a destructor would end the program, so both steps swallow theirs. They are
// separate blocks so that a failed settings write does not keep the connection from being closed.
// The ini file is not owned and must outlive this object.
TUserLogon::~TUserLogon() {
    if (m_ini) {
        try {
            m_ini->WriteBool(kFormSection, QStringLiteral("notping"), CheckNotPing);
        } catch (...) {
        }
    }
    try {
        if (m_db->Connected()) m_db->Close();
    } catch (...) {
    }
}

// With nullptr the lists and CheckNotPing keep their present values; only the pointer changes.
void TUserLogon::SetIniFile(TCustomIniFile* Ini) {
    m_ini = Ini;
    if (!m_ini) return;
    CheckNotPing = m_ini->ReadBool(kFormSection, QStringLiteral("notping"), false);
    ServerList = ReadItems(m_ini, QStringLiteral("logservers"));
    DatabaseList = ReadItems(m_ini, QStringLiteral("logdatabases"));
}

// Reads the key that RememberLogon writes: server "shop" has the key "server_shop", and an empty
// server, a local file, has plain "server_".
QString TUserLogon::RememberedDatabase(const QString& Server) const {
    if (!m_ini) return QString();
    return m_ini->ReadString(QStringLiteral("logcurrdatabase"), QStringLiteral("server_") + Server, QString());
}

QString TUserLogon::ConnectString() const { return MakeDatabaseConnectString(ServerName, DatabaseName); }

// The log is written first, so the message is recorded even when OnAlert is unset.
void TUserLogon::Alert(const QString& Message) {
    TLogFile(QStringLiteral("StartExit"), false, int64_t(10000000)).AddStr(kHeader + QStringLiteral(": ") + Message);
    if (OnAlert) OnAlert(Message);
}

// Sets m_connectFailed even when the alert is held back, because LogOn uses it to tell that the
// reason is already known.
void TUserLogon::ConnectAlert(const QString& Message) {
    m_connectFailed = true;
    // One failure is told once: the same reason again within a few seconds
    // (the dialog's test connection, then "Принять") is not shown again.
    const bool repeated = Message == m_lastAlert && m_lastAlertTime.isValid() && m_lastAlertTime.elapsed() < 10000;
    m_lastAlert = Message;
    // Restarted for held-back messages too: the same failure at 0, 8 and 16 seconds is shown only
    // once, as each comes less than 10 seconds after the one before.
    m_lastAlertTime.start();
    if (!repeated) Alert(Message);
}

// Tests the causes in order and the first match wins, so moving a branch can change the message.
// Engine codes are preferred where known, with fragments of the engine's text beside them; an
// exception that is not an EDatabaseError has no codes and is judged by its text alone. When
// nothing matches, the message has only the connection string and the details.
QString DescribeConnectError(const Exception& E, const QString& Server, const QString& Database) {
    const auto* db = dynamic_cast<const EDatabaseError*>(&E);
    const QString text = db ? db->EngineText() : E.Message();
    const auto has = [&](int64_t code) { return db && db->HasCode(code); };
    const auto says = [&](const char* part) { return text.contains(QLatin1String(part), Qt::CaseInsensitive); };
    // Only a local name is expanded to a path on this machine. With a server the path belongs to
    // the server's file system, which is also why the existence check below is limited to an empty
    // server.
    const QString file = Server.trimmed().isEmpty() ? ExpandDatabaseFileName(Database) : Database;
    QString cause;
    if (has(FbCodes::LoginFailed) || says("user name and password are not defined"))
        cause = QStringLiteral("Неверное имя или пароль для подключения к базе данных (учетная запись Firebird "
                               "задается в локальных установках, раздел \"login\").");
    else if (says("\"lock\" operation") || says("already opened") || says("incompatible with current") ||
             says("Device or resource busy"))
        cause = QStringLiteral("База данных \"%1\" открыта другой программой: без сервера Firebird (встроенный режим) "
                               "с файлом может работать только одна программа. Закройте другую программу или "
                               "подключайтесь через сервер Firebird.").arg(file);
    else if ((Server.trimmed().isEmpty() && !Database.trimmed().isEmpty() && !QFileInfo::exists(file)) ||
             says("No such file or directory"))
        cause = QStringLiteral("Файл базы данных \"%1\" не существует. Проверьте путь к базе данных.").arg(file);
    else if (has(335544323 /* isc_bad_db_format */) || has(335544379 /* isc_wrong_ods */) ||
             has(335544335 /* isc_db_corrupt */) || says("not a valid database") || says("less than expected") ||
             says("unsupported on-disk structure") || says("appears corrupt") || says("Wrong ODS"))
        cause = QStringLiteral("Файл \"%1\" не является базой данных Firebird или поврежден. Восстановите базу из "
                               "резервной копии, сделанной в окне \"Резервные копии\" (меню \"Администрирование\").")
                    .arg(file);
    else if (has(FbCodes::NetworkError) || has(FbCodes::ConnectionRejected) || says("Unable to complete network request") ||
             says("Connection refused"))
        cause = QStringLiteral("Сервер \"%1\" недоступен: проверьте, что сервер Firebird запущен и доступен по сети.")
                    .arg(Server);
    QString r = QStringLiteral("Невозможно подключиться к указанной базе данных: <%1>!")
                    .arg(MakeDatabaseConnectString(Server, Database));
    if (!cause.isEmpty()) r += QStringLiteral("\r\n") + cause;
    return r + QStringLiteral("\r\n\r\nПодробности: ") + text;
}

void TUserLogon::Focus(TLogonFocus F) {
    if (OnFocus) OnFocus(F);
}

// "shop/3051" gives host "shop" and port 3051. Without a slash, or with a port that is not a
// number or lies outside 1 to 65535, such as "shop/abc" or "shop/70000", the port is DefaultPort.
void TUserLogon::ParseServer(const QString& Server, QString& Host, int& Port) {
    const qsizetype slash = Server.indexOf(u'/');
    Host = (slash < 0 ? Server : Server.left(slash)).trimmed();
    Port = 0;
    if (slash >= 0) Port = Server.mid(slash + 1).trimmed().toInt();
    if (Port <= 0 || Port > 65535) Port = DefaultPort;
}

bool TUserLogon::PingServer(const QString& Server, QString& Error, int TimeoutMs) {
    Error.clear();
    // An empty server means a local file opened by the embedded engine, so there is nothing to
    // reach.
    if (Server.trimmed().isEmpty()) return true;
    QString host;
    int port;
    ParseServer(Server, host, port);
    addrinfo hints{};
    // Accepts both IPv4 and IPv6 addresses; a name may resolve to several.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    // Named variables keep the bytes alive while getaddrinfo uses their pointers.
    const QByteArray h = host.toUtf8(), p = QByteArray::number(port);
    int rc = ::getaddrinfo(h.constData(), p.constData(), &hints, &list);
    if (rc != 0) {
        Error = QString::fromLocal8Bit(gai_strerror(rc));
        return false;
    }
    int err = EHOSTUNREACH;
    // The first address that answers is enough. Each one gets the whole time-out, so two silent
    // addresses at 1500 ms take up to 3 seconds, with the name lookup on top. If all fail, the
    // error of the last one is reported.
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        err = ConnectWithTimeout(ai, TimeoutMs);
        if (err == 0) break;
    }
    ::freeaddrinfo(list);
    if (err == 0) return true;
    Error = err == ETIMEDOUT ? QStringLiteral("Время ожидания подключения истекло")
                             : QString::fromLocal8Bit(std::strerror(err));
    return false;
}

// Clears list and flag together: m_usersOpen tells a loaded but empty list from one that was not
// loaded. Pointers into m_users are invalid afterwards.
void TUserLogon::ClearUsers() {
    m_users.clear();
    m_usersOpen = false;
}

// Works in a fixed order: server check, reset of the old state, connection, user list. The server
// check comes first because it fails within a short time-out.
bool TUserLogon::TestConnect() {
    if (!CheckNotPing) {
        QString err;
        if (!PingServer(ServerName, err)) {
            ConnectAlert(QStringLiteral("Невозможно подключиться к указанному серверу: <%1>!\r\n"
                                 "Сервер Firebird не запущен или недоступен по сети.\r\n\r\nПодробности: %2")
                      .arg(ServerName, err));
            return false;
        }
    }
    // No database chosen yet is not reported as a failure, so there is no alert.
    if (DatabaseName.trimmed().isEmpty()) return false;
    m_connectFailed = false;
    ClearUsers();
    // Announced before connecting, so a listener drops what it shows of the old connection even if
    // the new one fails.
    if (OnConnectedChanged) OnConnectedChanged(false);
    const QString connect = ConnectString();
    try {
        // The object is reused for every test, so the old connection is closed before its login
        // and database name are replaced.
        if (m_db->Connected()) m_db->Close();
        const TFirebirdLogin login = SharedFirebirdLogin(ServerName, m_ini);
        m_db->SQLDialect = 3;
        m_db->CharSet = QStringLiteral("UTF8");
        m_db->RoleName = login.Role;
        m_db->UserName = login.UserName;
        m_db->Password = login.Password;
        m_db->DatabaseName = connect;
        m_db->Open();
        TFbTransaction tr(nullptr, m_db.get());
        // A read-only snapshot is enough for listing users, and nowait keeps the dialog from
        // hanging on another transaction's lock.
        tr.Params = {QStringLiteral("read"), QStringLiteral("concurrency"), QStringLiteral("nowait")};
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        // The list carries no password data: the chosen user's is read after the choice.
        q.SetSQL(QStringLiteral(
            "select a.id, a.name, a.id_db_users_groups,\n"
            "  (select admins from db_users_groups where id = a.id_db_users_groups) as admins\n"
            "from db_users a\n"
            "where isdisabled = 0\n"
            "order by name"));
        q.ExecQuery();
        while (!q.Eof()) {
            TLogonUserItem u;
            u.ID = q.FieldValue(0).ToInt64();
            u.Name = q.FieldValue(1).ToString();
            // A user without a group gets group 0, which the administrators' check in LogOn treats
            // as no group; a missing group or a null flag counts as not an administrator.
            u.GroupID = q.FieldIsNull(2) ? 0 : q.FieldValue(2).ToInt64();
            u.Admins = !q.FieldIsNull(3) && q.FieldValue(3).ToInt64() != 0;
            m_users.push_back(u);
            q.Next();
        }
        q.Close();
        tr.Commit();
        // Set only after the whole list is read and committed, so LogOn does not work with a
        // partial one.
        m_usersOpen = true;
    } catch (const Exception& e) {
        // Rows read before the error are dropped.
        ClearUsers();
        ConnectAlert(DescribeConnectError(e, ServerName, DatabaseName));
        return false;
    }
    if (OnConnectedChanged) OnConnectedChanged(true);
    return true;
}

// An empty operator name in the settings matches nobody, which leaves the operator's log-on
// switched off.
bool TUserLogon::IsBackupOperatorName(const QString& Name) const {
    const TFirebirdLogin op = BackupOperatorLogin(m_ini);
    return !op.UserName.isEmpty() && SameTextLatin(Name, op.UserName);
}

// Returns true only after the result fields are filled; on failure they keep their earlier values,
// so read them only after true. The order of checks decides which message the user sees.
bool TUserLogon::LogOn() {
    if (UserName.isEmpty()) {
        Focus(TLogonFocus::UserName);
        return false;
    }
    // Comes before any use of the database, so the operator can log on while the database is
    // missing or damaged. A db_users row with the same name is not reached.
    if (IsBackupOperatorName(UserName)) {
        if (Password.isEmpty()) {
            Alert(QStringLiteral("Укажите пароль!"));
            Focus(TLogonFocus::Password);
            return false;
        }
        const TFirebirdLogin op = BackupOperatorLogin(m_ini);
        const bool ok = IsPasswordHash(op.Password) ? VerifyUserPassword(op.Password, Password).Ok
                                                    : SameTextLatin(Password, op.Password);
        if (!ok) {
            SaveToLog(kLogName, QStringLiteral("Неверный пароль оператора резервного копирования (попытка %1)")
                                    .arg(NoteFailure(UserName)));
            Alert(QStringLiteral("Пароль указан неверно!"));
            return false;
        }
        ClearFailures(UserName);
        SaveToLog(kLogName, QStringLiteral("Вход под учетной записью оператора резервного копирования"));
        FBackUpOperator = true;
        // The operator has no row in db_users, so -1 replaces any id and group left by an earlier
        // log-on.
        ID = -1;
        USER_GROUP_ID = -1;
        USER_GROUP_ADMINS = false;
        return true;
    }
    // Connects only if the dialog has not already loaded the list.
    if (!m_usersOpen) TestConnect();
    if (!m_usersOpen) {
        // The test connection has told why already.
        if (m_connectFailed) return false;
        Alert(QStringLiteral("Не могу сверить данные с данными в таблице!\rCистема сообщает, что данные не открыты. "
                             "Обратитесь в службу поддержки."));
        return false;
    }
    // Points into m_users, so nothing below may call TestConnect or ClearUsers while it is in use.
    const TLogonUserItem* user = nullptr;
    // Ignores case for Cyrillic too, unlike SameTextLatin. If two names differ only in case, the
    // first in the list's order is taken.
    for (const TLogonUserItem& u : m_users)
        if (u.Name.compare(UserName, Qt::CaseInsensitive) == 0) {
            user = &u;
            break;
        }
    if (!user) {
        if (Password.isEmpty()) {
            Alert(QStringLiteral("Укажите пароль!"));
            Focus(TLogonFocus::Password);
            return false;
        }
        Alert(QStringLiteral("Не найден пользователь с таким именем в данной системе или он отключен.\r"
                             "Попробуйте выбрать его их списка пользователей"));
        return false;
    }
    // The stored password of the chosen user only.
    QString stored;
    // Read at each attempt, so a password changed after the list was loaded already counts.
    try {
        const Variant v = FibQueryValueDB(QStringLiteral("select pass from db_users where id = ? and isdisabled = 0"),
                                          {Variant(user->ID)}, m_db.get());
        stored = v.IsNull() ? QString() : v.ToString();
    } catch (const Exception& e) {
        Alert(QStringLiteral("Невозможно подключиться к указанной базе данных: <%1>!\r\nОшибка: %2")
                  .arg(ConnectString(), e.Message()));
        return false;
    }
    // A user whose administrator set no password logs on with an empty one;
    // everyone else must type theirs.
    if (Password.isEmpty() && !stored.isEmpty()) {
        Alert(QStringLiteral("Укажите пароль!"));
        Focus(TLogonFocus::Password);
        return false;
    }
    // Only members of a group flagged as administrators.
    if (OnlyAdmins && !(user->GroupID != 0 && user->Admins)) {
        // Refused before the password is verified, so this does not add to the count of wrong
        // passwords.
        Alert(QStringLiteral("Здесь можно входить только пользователям с правами администраторов."));
        return false;
    }
    const TPasswordCheck check = VerifyUserPassword(stored, Password);
    if (!check.Ok) {
        SaveToLog(kLogName, QStringLiteral("Неверный пароль пользователя \"%1\" (попытка %2)")
                                .arg(user->Name)
                                .arg(NoteFailure(user->Name)));
        Alert(QStringLiteral("Пароль указан неверно!"));
        return false;
    }
    ClearFailures(user->Name);
    // The typed password is at hand only now, so this is the moment to store it in the current
    // hash form. The log-on has already succeeded, and a failed update is only logged; the next
    // log-on can try again.
    if (check.NeedsRehash && !Password.isEmpty()) {
        try {
            FibExecSQLDB(QStringLiteral("update db_users set pass = ? where id = ?"),
                         {Variant(HashUserPassword(Password)), Variant(user->ID)}, m_db.get());
        } catch (const Exception& e) {
            SaveToLog(kLogName, QStringLiteral("Пароль пользователя \"%1\" не переписан: %2").arg(user->Name, e.Message()));
        }
    }
    // Resets the flag in case the same object served the backup operator before.
    FBackUpOperator = false;
    ID = user->ID;
    USER_GROUP_ID = user->GroupID;
    USER_GROUP_ADMINS = user->Admins;
    return true;
}

// Adds a server or database only when the list lacks it, to the ini file and to the list in memory
// alike, so a second call adds no duplicate.
void TUserLogon::RememberLogon() {
    if (!m_ini) return;
    if (!ServerName.isEmpty() && !ServerList.contains(ServerName)) {
        // The key number is the list's size before adding: with two servers known, the third is
        // written as "item2".
        m_ini->WriteString(QStringLiteral("logservers"), QStringLiteral("item") + QString::number(ServerList.size()),
                           ServerName);
        ServerList << ServerName;
    }
    if (!DatabaseName.isEmpty() && !DatabaseList.contains(DatabaseName)) {
        m_ini->WriteString(QStringLiteral("logdatabases"), QStringLiteral("item") + QString::number(DatabaseList.size()),
                           DatabaseName);
        DatabaseList << DatabaseName;
    }
    // Written at every call, since the database last used on a server may change while both lists
    // stay the same.
    m_ini->WriteString(QStringLiteral("logcurrdatabase"), QStringLiteral("server_") + ServerName, DatabaseName);
}
