#pragma once
// What the database benchmarks share: one-value queries, isql-fb runs to
// /dev/null and the process's peak memory.
#include "db/FbClient.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <cstdio>
#include <functional>

// The process's high-water mark of resident memory, in KB.
inline long BenchPeakKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith("VmHWM:")) return l.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

// The first value of a query's first row (empty when it has none).
inline Variant BenchValue(TFbDatabase& db, const QString& sql)
{
    TFbTransaction tr(nullptr, &db);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(sql);
    q.ExecQuery();
    Variant v = q.Eof() ? Variant() : q.FieldValue(0);
    q.Close();
    tr.Commit();
    return v;
}

// isql-fb running Script (written to File) on the database, output to /dev/null; milliseconds.
// OnStarted gets the process id once it runs (a watcher may stop it).
inline double BenchIsql(const QString& isql, const QString& path, const QString& File, const QString& Script,
                        const std::function<void(qint64)>& OnStarted = {})
{
    QFile s(File);
    s.open(QIODevice::WriteOnly);
    s.write(Script.toUtf8());
    s.close();
    QProcess p;
    p.setStandardOutputFile(QStringLiteral("/dev/null"));
    QElapsedTimer t;
    t.start();
    p.start(isql, {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-i"), File, path});
    if (OnStarted && p.waitForStarted(-1)) OnStarted(p.processId());
    p.waitForFinished(-1);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    const QByteArray err = p.readAllStandardError();
    if (!err.isEmpty()) std::fprintf(stderr, "isql-fb: %s\n", err.left(400).constData());
    return ms;
}

// isql-fb starting, attaching and running a trivial select: its fixed cost.
inline double BenchIsqlBaseline(const QString& isql, const QString& path, const QString& Folder)
{
    return BenchIsql(isql, path, Folder + QStringLiteral("/empty.sql"), QStringLiteral("select 1 from rdb$database;\n"));
}

// The same as a whole number, 0 for none or null.
inline int64_t BenchScalar(TFbDatabase& db, const QString& sql)
{
    const Variant v = BenchValue(db, sql);
    return v.IsEmptyOrNull() ? 0 : v.ToInt64();
}
