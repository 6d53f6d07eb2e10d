#include "db/testing/DbTestFixture.h"
#include "db/DBThread.h"
#include "db/HardDisconnect.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLockFile>
#include <QFile>
#include <QUuid>
#include <QHash>

#include <sys/socket.h>
#include <unistd.h>
#include <QtGlobal>

bool TestServer::Enabled() { return !qEnvironmentVariable("ORV_TEST_SERVER").trimmed().isEmpty(); }
QString TestServer::Host() { return qEnvironmentVariable("ORV_TEST_SERVER").trimmed(); }
QString TestServer::User() {
    QString u = qEnvironmentVariable("ORV_TEST_USER").trimmed();
    return u.isEmpty() ? QStringLiteral("SYSDBA") : u;
}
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
        if (maxVersion >= 0 && s.Version > maxVersion) break;
        hash.addData(s.Name.toUtf8());
        hash.addData(s.Text.toUtf8());
    }
    QString dir = QDir(QDir::tempPath()).filePath(QStringLiteral("orvdb-templates"));
    QDir().mkpath(dir);
    QString path = QDir(dir).filePath(QString::fromLatin1(hash.result().toHex().left(16)) + QStringLiteral(".fdb"));
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    lock.lock();
    if (!QFile::exists(path)) {
        QString tmp = path + QStringLiteral(".new");
        QFile::remove(tmp);
        {
            TFbDatabase db;
            db.DatabaseName = tmp;  // always embedded: the file is ours
            db.UserName = QStringLiteral("SYSDBA");
            db.ForcedWrites = false;
            try {
                CreateDatabaseFromScripts(&db, scripts, maxVersion);
                db.Close();
            } catch (...) {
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
    return path;
}
}  // namespace

void TestDatabase::Create(const QList<TSchemaScript>& scripts, int maxVersion) {
    QString parent = qEnvironmentVariable("ORV_TEST_TMPDIR");
    if (parent.isEmpty()) parent = QDir::tempPath();
    m_dir = QDir(parent).filePath(QStringLiteral("orvdb-") + QUuid::createUuid().toString(QUuid::Id128).left(12));
    if (!QDir().mkpath(m_dir)) throw EInOutError(QStringLiteral("Не удалось создать папку ") + m_dir);
    // The server runs under its own user: let it create and delete files here.
    const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                     QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                     QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QFile::setPermissions(m_dir, all);
    m_path = QDir(m_dir).filePath(QStringLiteral("test.fdb"));
    QString tmpl = TemplateFor(scripts, maxVersion);
    if (!QFile::copy(tmpl, m_path)) throw EInOutError(QStringLiteral("Не удалось скопировать ") + tmpl);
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
            if (!m_db->Connected()) m_db->Open();
            m_db->DropDatabase();
        }
    } catch (const std::exception& e) {
        fprintf(stderr, "test database not dropped: %s\n", e.what());
    }
    m_db.reset();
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
    m_name = QStringLiteral("ORVT") + id;
    if (TestServer::Enabled()) {
        m_password = QUuid::createUuid().toString(QUuid::Id128).left(20);
        m_database.DB()->ExecuteImmediate(QStringLiteral("create user %1 password '%2'").arg(m_name, m_password));
    }
}

TestLogin::~TestLogin() {
    if (!TestServer::Enabled()) return;
    try {
        if (!m_database.DB()->Connected()) m_database.DB()->Open();
        m_database.DB()->ExecuteImmediate(QStringLiteral("drop user %1").arg(m_name));
    } catch (const std::exception& e) {
        fprintf(stderr, "test login %s not dropped: %s\n", qPrintable(m_name), e.what());
    }
}

void TestLogin::Configure(TFbDatabase* db, const QString& Role) const {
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
    SuiteDatabase().reset();
    SuiteDatabase() = std::make_unique<TestDatabase>();
}

TestDatabase* DbTest::Database() {
    if (!SuiteDatabase()) SuiteDatabase() = std::make_unique<TestDatabase>();
    return SuiteDatabase().get();
}

void DbTest::Exec(const QString& sql) { DB()->ExecuteImmediate(sql); }

namespace {
// The descriptors of this process's TCP sockets by their local port.
QHash<int, int> SocketsByLocalPort() {
    QHash<QString, int> byInode;  // "socket:[inode]" -> fd
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& name : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(name));
        if (target.contains(QStringLiteral("socket:["))) byInode.insert(target.section(u'[', 1).chopped(1), name.toInt());
    }
    QHash<int, int> byPort;
    for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly)) continue;
        f.readLine();  // the heading
        while (!f.atEnd()) {
            const QStringList cols = QString::fromLatin1(f.readLine()).split(u' ', Qt::SkipEmptyParts);
            if (cols.size() < 10) continue;
            const auto fd = byInode.constFind(cols[9]);
            if (fd != byInode.constEnd()) byPort.insert(cols[1].section(u':', 1).toInt(nullptr, 16), *fd);
        }
    }
    return byPort;
}
}  // namespace

int DbTest::LoseConnections(const QList<int64_t>& keep) {
    auto killer = NewConnection();
    QList<int64_t> spared = keep;
    spared << DB()->AttachmentID() << killer->AttachmentID();
    TFbTransaction tr(nullptr, killer.get());
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QStringLiteral("select mon$attachment_id, mon$remote_address from mon$attachments where mon$system_flag = 0"));
    q.ExecQuery();
    QList<int64_t> ids;
    QList<int> ports;
    for (; !q.Eof(); q.Next()) {
        const int64_t id = q.FieldValue(0).ToInt64();
        if (spared.contains(id)) continue;
        ids << id;
        const QString address = q.FieldIsNull(1) ? QString() : q.FieldValue(1).ToString();
        if (address.contains(u'/')) ports << address.section(u'/', -1).toInt();
    }
    q.Close();
    tr.Commit();
    int cut = 0;
    if (TestServer::Enabled()) {
        const QHash<int, int> sockets = SocketsByLocalPort();
        for (int port : ports) {
            const auto fd = sockets.constFind(port);
            if (fd != sockets.constEnd() && ::shutdown(*fd, SHUT_RDWR) == 0) ++cut;
        }
    } else {
        THardDisconnect::FreeConnections(killer.get(), ids);
        cut = int(ids.size());
    }
    killer->Close();
    return cut;
}
