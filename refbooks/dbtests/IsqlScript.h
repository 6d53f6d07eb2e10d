#pragma once
// Runs a script with the server's own command-line tool on a test database.
#include "db/testing/DbTestFixture.h"

#include <QFile>
#include <QProcess>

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
    QProcess p;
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
