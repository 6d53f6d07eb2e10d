/*
 * Gives test suites a throwaway Firebird database, extra logins for it and a way to break its
 * connections. The schema scripts are run once into a template file named by their hash; each
 * TestDatabase copies that template into a folder of its own, attaches to the copy, and drops it
 * when destroyed. Attachments go through a server when the environment names one, and straight to
 * the file otherwise. DbTest holds the current suite's database in one static slot, which the
 * suite hooks fill and empty. LoseConnections finds its victims in the engine's attachment list
 * when embedded, and among this process's sockets when a server is used.
 */
#include "db/testing/DbTestFixture.h"
#include "db/DBThread.h"
#include "db/HardDisconnect.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLockFile>
#include <QFile>
#include <QUuid>
#include <QDeadlineTimer>
#include <QHash>
#include <QSet>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QtGlobal>

// A value of blanks alone counts as unset, so the tests then run embedded.
bool TestServer::Enabled() { return !qEnvironmentVariable("ORV_TEST_SERVER").trimmed().isEmpty(); }
QString TestServer::Host() { return qEnvironmentVariable("ORV_TEST_SERVER").trimmed(); }
QString TestServer::User() {
    QString u = qEnvironmentVariable("ORV_TEST_USER").trimmed();
    return u.isEmpty() ? QStringLiteral("SYSDBA") : u;
}
// Not trimmed, unlike the host and the login: spaces may belong to the password.
QString TestServer::Password() { return qEnvironmentVariable("ORV_TEST_PASSWORD"); }

TestDatabase::TestDatabase(int maxVersion) { Create(BuiltInSchemaScripts(), maxVersion); }

TestDatabase::TestDatabase(const QList<TSchemaScript>& scripts, int maxVersion) { Create(scripts, maxVersion); }

namespace {
// A database made from the scripts once per set of scripts and kept in the
// temporary folder; suites get copies of it, which is much faster than
// running the scripts again.
QString TemplateFor(const QList<TSchemaScript>& scripts, int maxVersion) {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const TSchemaScript& s : scripts) {
        // Stops at the first script above the limit, so the list has to be in ascending version
        // order. With versions 1, 2, 3 and a limit of 2, the first two are hashed.
        if (maxVersion >= 0 && s.Version > maxVersion) break;
        hash.addData(s.Name.toUtf8());
        hash.addData(s.Text.toUtf8());
    }
    QString dir = QDir(QDir::tempPath()).filePath(QStringLiteral("orvdb-templates"));
    QDir().mkpath(dir);
    // Sixteen hex digits are 64 bits of the hash. An edited script gives another name, so a
    // template made from the old text is not picked up.
    QString path = QDir(dir).filePath(QString::fromLatin1(hash.result().toHex().left(16)) + QStringLiteral(".fdb"));
    QLockFile lock(path + QStringLiteral(".lock"));
    // Zero turns off expiry by age, which is 30 seconds by default: a slow build must not lose its
    // lock to a waiting process. A lock whose process has died is still recognised by its process
    // id.
    lock.setStaleLockTime(0);
    lock.lock();
    // Looked up under the lock, so a process that waited finds the template the other one has just
    // made.
    if (!QFile::exists(path)) {
        // Built under another name and renamed when complete, so a file at the final path is a
        // finished one. A run that was killed may have left a partial file here, hence the removal
        // first.
        QString tmp = path + QStringLiteral(".new");
        QFile::remove(tmp);
        {
            TFbDatabase db;
            db.DatabaseName = tmp;  // always embedded: the file is ours
            db.UserName = QStringLiteral("SYSDBA");
            db.ForcedWrites = false;
            try {
                CreateDatabaseFromScripts(&db, scripts, maxVersion);
                // Detached before the rename, so no attachment is still writing to the file that
                // gets copied.
                db.Close();
            } catch (...) {
                // A failure while dropping is swallowed here, so that the rethrow below reports
                // the error that stopped the creation.
                try {
                    if (db.Connected()) db.DropDatabase();
                } catch (...) {
                }
                QFile::remove(tmp);
                throw;
            }
        }
        QFile::rename(tmp, path);
    }
    // The lock ends on return and callers copy without it, which works because an existing
    // template is not written again.
    return path;
}
}  // namespace

void TestDatabase::Create(const QList<TSchemaScript>& scripts, int maxVersion) {
    QString parent = qEnvironmentVariable("ORV_TEST_TMPDIR");
    if (parent.isEmpty()) parent = QDir::tempPath();
    // Twelve random hex digits keep test processes running side by side in separate folders.
    m_dir = QDir(parent).filePath(QStringLiteral("orvdb-") + QUuid::createUuid().toString(QUuid::Id128).left(12));
    if (!QDir().mkpath(m_dir)) throw EInOutError(QStringLiteral("Не удалось создать папку ") + m_dir);
    // The server runs under its own user: let it create and delete files here.
    const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                     QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                     QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Set explicitly because the mode mkpath gives is cut down by the process's umask.
    QFile::setPermissions(m_dir, all);
    m_path = QDir(m_dir).filePath(QStringLiteral("test.fdb"));
    QString tmpl = TemplateFor(scripts, maxVersion);
    if (!QFile::copy(tmpl, m_path)) throw EInOutError(QStringLiteral("Не удалось скопировать ") + tmpl);
    // A copied file takes over the template's permissions, so access for the server's user is
    // granted again on the copy.
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                      QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther);
    m_db = std::make_unique<TFbDatabase>();
    Configure(m_db.get());
    m_db->Open();
}

TestDatabase::~TestDatabase() {
    try {
        if (m_db) {
            // Pooled background attachments would keep the file in use.
            CloseIdleAttachments();
            // Dropping works through an attachment, so one that a test closed is opened again
            // first.
            if (!m_db->Connected()) m_db->Open();
            m_db->DropDatabase();
        }
    } catch (const std::exception& e) {
        fprintf(stderr, "test database not dropped: %s\n", e.what());
    }
    m_db.reset();
    // Runs also when the drop failed, and after the component is gone, so the files are no longer
    // held by it.
    QDir(m_dir).removeRecursively();
}

QString TestDatabase::ConnectString() const {
    return TestServer::Enabled() ? TestServer::Host() + u':' + m_path : m_path;
}

void TestDatabase::Configure(TFbDatabase* db) const {
    db->DatabaseName = ConnectString();
    db->UserName = TestServer::User();
    db->Password = TestServer::Password();
    db->CharSet = QStringLiteral("UTF8");
}

TestLogin::TestLogin(const TestDatabase& Database) : m_database(Database) {
    const QString id = QUuid::createUuid().toString(QUuid::Id128).left(12).toUpper();
    // Sixteen characters, within Firebird's limit for names. Upper case matters because the name
    // goes unquoted into the statement, where the engine folds it to upper case.
    m_name = QStringLiteral("ORVT") + id;
    if (TestServer::Enabled()) {
        // Hex digits only, so the password needs no escaping inside the quoted literal.
        m_password = QUuid::createUuid().toString(QUuid::Id128).left(20);
        m_database.DB()->ExecuteImmediate(QStringLiteral("create user %1 password '%2'").arg(m_name, m_password));
    }
}

TestLogin::~TestLogin() {
    if (!TestServer::Enabled()) return;
    try {
        // The user is dropped through the test database's attachment, so the TestDatabase must
        // outlive this login.
        if (!m_database.DB()->Connected()) m_database.DB()->Open();
        m_database.DB()->ExecuteImmediate(QStringLiteral("drop user %1").arg(m_name));
    } catch (const std::exception& e) {
        fprintf(stderr, "test login %s not dropped: %s\n", qPrintable(m_name), e.what());
    }
}

void TestLogin::Configure(TFbDatabase* db, const QString& Role) const {
    // Comes first because it also fills in the default login, which the lines below replace.
    m_database.Configure(db);
    db->UserName = m_name;
    db->Password = m_password;
    db->RoleName = Role;
}

std::unique_ptr<TFbDatabase> TestLogin::Connect(const QString& Role) const {
    auto db = std::make_unique<TFbDatabase>();
    Configure(db.get(), Role);
    db->Open();
    return db;
}

std::unique_ptr<TFbDatabase> TestDatabase::Connect(TDbComponent* owner) const {
    auto db = std::make_unique<TFbDatabase>(owner);
    Configure(db.get());
    db->Open();
    return db;
}

namespace {
std::unique_ptr<TestDatabase>& SuiteDatabase() {
    static std::unique_ptr<TestDatabase> db;
    return db;
}
}  // namespace

void DbTest::SetUpTestSuite() { SuiteDatabase() = std::make_unique<TestDatabase>(); }

void DbTest::TearDownTestSuite() { SuiteDatabase().reset(); }

void DbTest::RenewDatabase() {
    // The old database is dropped before the new one is made, so the two do not exist together.
    // Pointers obtained from DB() earlier are dangling after this.
    SuiteDatabase().reset();
    SuiteDatabase() = std::make_unique<TestDatabase>();
}

TestDatabase* DbTest::Database() {
    // Serves a suite whose own SetUpTestSuite hides the one above: its database is made on first
    // use.
    if (!SuiteDatabase()) SuiteDatabase() = std::make_unique<TestDatabase>();
    return SuiteDatabase().get();
}

void DbTest::Exec(const QString& sql) { DB()->ExecuteImmediate(sql); }

namespace {
// The server's port as ORV_TEST_SERVER names it ("host" or "host/port").
int ServerPort() {
    const QString host = TestServer::Host();
    // "host/3051" gives 3051; a bare host or an unreadable number gives 0 and so Firebird's usual
    // port, 3050.
    const int port = host.contains(u'/') ? host.section(u'/', -1).toInt() : 0;
    return port > 0 ? port : 3050;
}

int PortOf(const sockaddr_storage& A) {
    if (A.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(A).sin_port);
    if (A.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(A).sin6_port);
    // Other families, such as local sockets, have no port; 0 can't equal the server's port, so
    // callers pass over them.
    return 0;
}

// This process's connections to the server: local port -> descriptor. Each
// descriptor is asked itself, so that no connection that opens or closes
// meanwhile (this process's or another's) hides one.
QHash<int, int> ServerSocketsByLocalPort() {
    QHash<int, int> byPort;
    const int server = ServerPort();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // The System filter is needed: a socket's link points to no real file, and such entries are
    // listed only with it.
    for (const QString& name : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        // The link reads like socket:[12345], but Qt may return it with the folder in front, so
        // the text is searched for anywhere.
        if (!QFile::symLinkTarget(fds.filePath(name)).contains(QStringLiteral("socket:["))) continue;
        const int fd = name.toInt();
        sockaddr_storage local{}, peer{};
        socklen_t localSize = sizeof(local), peerSize = sizeof(peer);
        // Fails for a descriptor closed since the listing and for a socket with no peer, such as a
        // listening one; both are skipped.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0)
            continue;
        if (PortOf(peer) == server && PortOf(local) != 0) byPort.insert(PortOf(local), fd);
    }
    return byPort;
}

// The client port the server sees for an attachment of this process, asked
// of the attachment itself (its own row is in every snapshot it takes).
int OwnRemotePort(TFbDatabase* DB) {
    TFbTransaction tr(nullptr, DB);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QStringLiteral("select mon$remote_address from mon$attachments where mon$attachment_id = current_connection"));
    q.ExecQuery();
    const QString address = q.Eof() || q.FieldIsNull(0) ? QString() : q.FieldValue(0).ToString();
    q.Close();
    tr.Commit();
    return address.section(u'/', -1).toInt();
}

// The client ports of this process's attachments the server still keeps,
// read in a transaction of its own: a monitoring snapshot lasts as long as
// the transaction that took it.
QSet<int> KeptRemotePorts(TFbDatabase* DB) {
    QSet<int> ports;
    TFbTransaction tr(nullptr, DB);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QStringLiteral("select mon$remote_address from mon$attachments where mon$remote_pid = %1").arg(::getpid()));
    q.ExecQuery();
    for (; !q.Eof(); q.Next())
        if (!q.FieldIsNull(0)) ports << q.FieldValue(0).ToString().section(u'/', -1).toInt();
    q.Close();
    tr.Commit();
    return ports;
}
}  // namespace

int DbTest::LoseConnections(const QList<TFbDatabase*>& keep) {
    QList<TFbDatabase*> spared = keep;
    // The suite's own attachment must survive, as it is the one that asks the server below whether
    // the others are gone.
    spared << DB();
    if (!TestServer::Enabled()) {
        // Embedded, every attachment of the database is this process's: the
        // engine's own list of them is whole.
        auto killer = NewConnection();
        // The killer spares itself too: it has to stay attached while it removes the rest.
        QList<int64_t> sparedIds{killer->AttachmentID()};
        for (TFbDatabase* db : spared) sparedIds << db->AttachmentID();
        QList<int64_t> ids;
        {
            TFbTransaction tr(nullptr, killer.get());
            tr.StartTransaction();
            TFbQuery q(nullptr, &tr);
            // The flag leaves out the engine's internal attachments, such as its garbage
            // collector.
            q.SetSQL(QStringLiteral("select mon$attachment_id from mon$attachments where mon$system_flag = 0"));
            q.ExecQuery();
            for (; !q.Eof(); q.Next())
                if (!sparedIds.contains(q.FieldValue(0).ToInt64())) ids << q.FieldValue(0).ToInt64();
            q.Close();
            tr.Commit();
        }
        if (!ids.isEmpty()) THardDisconnect::FreeConnections(killer.get(), ids);
        killer->Close();
        return int(ids.size());
    }
    QSet<int> sparedPorts;
    // The client port the server reports is matched with a socket's local port, so no address
    // translation may lie between the two.
    for (TFbDatabase* db : spared) sparedPorts << OwnRemotePort(db);
    QSet<int> cut;
    const QHash<int, int> sockets = ServerSocketsByLocalPort();
    // Shut down, not closed: the descriptor still belongs to the client library, and closing it
    // here would let its number be reused under the library. Only sockets that were really shut
    // down are counted and waited for.
    for (auto s = sockets.constBegin(); s != sockets.constEnd(); ++s)
        if (!sparedPorts.contains(s.key()) && ::shutdown(s.value(), SHUT_RDWR) == 0) cut << s.key();
    // Done when the server has ended them too: their transactions rolled
    // back and their locks free for the next statement of the test.
    QDeadlineTimer deadline(60000);
    // If nothing was cut, the sets have nothing in common and the loop ends at once.
    while (KeptRemotePorts(DB()).intersects(cut)) {
        if (deadline.hasExpired()) throw EDatabaseError(QStringLiteral("Сервер не закрыл отключенные подключения за 60 с"));
        QThread::msleep(5);
    }
    return int(cut.size());
}
