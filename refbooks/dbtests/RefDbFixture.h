#pragma once
// The directory tests' database fixture (the data module connected to the
// suite's database) and a script run by the server's own command-line tool.
#include "datamodule/DataModule.h"
#include "db/testing/DbTestFixture.h"
#include "db/znFib.h"
#include "core/tests/TestEvents.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <memory>

class TRefDbTest : public DbTest {
public:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char arg0[] = "refbooks_db_tests";
        static char* argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        DbTest::SetUpTestSuite();
    }

protected:
    void SetUp() override {
        dm = std::make_unique<TDM>(ApplicationRoot());
        Database()->Configure(dm->FibDB());
        Database()->Configure(dm->UIBDB());
        dm->Connect(false);
    }
    void TearDown() override { dm.reset(); }
    static Variant One(const QString& sql) { return FibQueryValueDB(sql, {}, DB()); }
    std::unique_ptr<TDM> dm;
};

inline const QString& IsqlPath() {
    static const QString p = QStringLiteral("/usr/bin/isql-fb");
    return p;
}

// Writes Script into the database's folder and runs it by isql-fb (UTF8);
// the test's attachment steps aside meanwhile. The tool's output and error
// text; ExitCode receives its exit code (-1 when it did not finish in a minute).
inline QString RunIsqlScript(const TestDatabase& Db, const QString& Script, int* ExitCode = nullptr) {
    const QString file = Db.Folder() + QStringLiteral("/script.sql");
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly)) return QStringLiteral("cannot write ") + file;
    f.write(Script.toUtf8());
    f.close();
    Db.DB()->Close();
    TTestProcess p;
    QStringList args{QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-i"), file};
    if (TestServer::Enabled())
        args << QStringLiteral("-user") << TestServer::User() << QStringLiteral("-password") << TestServer::Password();
    args << Db.ConnectString();
    p.start(IsqlPath(), args);
    const bool done = p.waitForFinished(60000);
    if (ExitCode) *ExitCode = done ? p.exitCode() : -1;
    const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    Db.DB()->Open();
    return out;
}
