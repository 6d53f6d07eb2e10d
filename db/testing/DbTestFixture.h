#pragma once
// Database test harness.
//
// TestDatabase makes a fresh database in a new temporary folder from the
// schema scripts built into the program and drops it at the end. It runs on
// embedded Firebird, or through a server when the environment names one:
//   ORV_TEST_SERVER     host (or host/port) of the server, e.g. 127.0.0.1
//   ORV_TEST_USER       login (default SYSDBA)
//   ORV_TEST_PASSWORD   password
//   ORV_TEST_TMPDIR     parent of the temporary folders (default: the system
//                       temporary folder); the server's user must be able to
//                       write there
//
// DbTest is a GoogleTest fixture with one such database per test suite:
//   class MyTest : public DbTest {};
//   TEST_F(MyTest, Works) { TFbTransaction tr(nullptr, DB()); ... }
#include "db/FbClient.h"
#include "db/SchemaScripts.h"

#include <gtest/gtest.h>

#include <QString>
#include <memory>

// The database server named by the environment, if any.
struct TestServer {
    static bool Enabled();
    static QString Host();
    static QString User();
    static QString Password();
};

class TestDatabase {
public:
    // Creates the database from the built-in scripts up to maxVersion (all
    // when negative), or from the given scripts.
    explicit TestDatabase(int maxVersion = -1);
    TestDatabase(const QList<TSchemaScript>& scripts, int maxVersion = -1);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    // The database file (a path on this machine).
    QString Path() const { return m_path; }
    // The folder the database lives in; tests may put their own files there.
    QString Folder() const { return m_dir; }
    // What TFbDatabase::DatabaseName takes: the path, or host:path.
    QString ConnectString() const;
    // Sets the name, login and character set of a database component.
    void Configure(TFbDatabase* db) const;
    // A new attachment of its own (connected).
    std::unique_ptr<TFbDatabase> Connect(TDbComponent* owner = nullptr) const;
    // The attachment the database was created with.
    TFbDatabase* DB() const { return m_db.get(); }

private:
    void Create(const QList<TSchemaScript>& scripts, int maxVersion);
    QString m_dir;
    QString m_path;
    std::unique_ptr<TFbDatabase> m_db;
};

// A login of the test's own that does not own the database, for what the
// workstations' shared login of a shop may and may not do: through a server
// a new user with a random password (made and dropped through the test
// database's own attachment); embedded, a name alone (the engine checks no
// password, only the SQL rights of the name it is given).
class TestLogin {
public:
    explicit TestLogin(const TestDatabase& Database);
    ~TestLogin();
    TestLogin(const TestLogin&) = delete;
    TestLogin& operator=(const TestLogin&) = delete;
    QString Name() const { return m_name; }
    QString Password() const { return m_password; }
    // Sets the name, this login, Role and the character set of a database component.
    void Configure(TFbDatabase* db, const QString& Role = QString()) const;
    // A new attachment as this login with Role (connected).
    std::unique_ptr<TFbDatabase> Connect(const QString& Role = QString()) const;

private:
    const TestDatabase& m_database;
    QString m_name;
    QString m_password;
};

class DbTest : public ::testing::Test {
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

protected:
    // The suite's database and its main attachment.
    static TestDatabase* Database();
    static TFbDatabase* DB() { return Database()->DB(); }
    // A new suite database in place of the current one, for tests that need
    // the data as their fill left it, whatever the suite's earlier tests did.
    static void RenewDatabase();
    // A second attachment (another "workstation"), connected.
    static std::unique_ptr<TFbDatabase> NewConnection() { return Database()->Connect(); }
    // Runs statements without parameters in a committed transaction of their own.
    static void Exec(const QString& sql);
    // Every attachment of the suite's database but the suite's own and the
    // ones named loses its connection, as when the server restarts. Through
    // a server every connection of this process to it is shut on this side
    // (a server that kills an attachment in the middle of a transaction may
    // leave its next request unanswered), and the call returns once the
    // server has ended those attachments (their locks are free); embedded,
    // they are deleted from MON$ATTACHMENTS. Returns how many were cut.
    static int LoseConnections(const QList<TFbDatabase*>& keep = {});
};
