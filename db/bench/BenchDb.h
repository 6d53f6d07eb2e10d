#pragma once
// What the database benchmarks share: one-value queries, isql-fb runs to
// /dev/null, the process's peak memory and what an attachment read (pages
// and records per table).
//
// An isql-fb figure pays for the process start and the attachment; a
// reference never keeps them (our side has its attachment open already or
// pays its own): BenchIsqlNet takes an empty run's time off.
#include "core/Exceptions.h"
#include "core/bench/BenchMemory.h"
#include "core/bench/BenchWait.h"
#include "db/FbClient.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

// Waits for a reference process at most kBenchWaitTimeoutMs; a process that
// did not end is killed and raises, naming What.
inline void BenchWaitProcess(QProcess& P, const char* What)
{
    if (P.waitForFinished(kBenchWaitTimeoutMs)) return;
    const bool started = P.state() != QProcess::NotRunning;
    P.kill();
    P.waitForFinished(5000);
    throw Exception(started ? QStringLiteral("%1 не закончил работу за %2 мин").arg(QLatin1String(What)).arg(kBenchWaitTimeoutMs / 60000)
                            : QStringLiteral("%1 не запустился: %2").arg(QLatin1String(What), P.errorString()));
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
    BenchWaitProcess(p, "isql-fb");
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

// Script's time by isql-fb less its fixed cost (the median of three empty
// runs: start, attachment, a trivial select), in milliseconds, at least 0.001.
inline double BenchIsqlNet(const QString& isql, const QString& path, const QString& File, const QString& Script)
{
    const double whole = BenchIsql(isql, path, File, Script);
    const QString folder = QFileInfo(File).absolutePath();
    double none[3];
    for (double& n : none) n = BenchIsqlBaseline(isql, path, folder);
    std::sort(none, none + 3);
    return std::max(0.001, whole - none[1]);
}

// The same as a whole number, 0 for none or null.
inline int64_t BenchScalar(TFbDatabase& db, const QString& sql)
{
    const Variant v = BenchValue(db, sql);
    return v.IsEmptyOrNull() ? 0 : v.ToInt64();
}

// What an attachment has read so far (TFbDatabase::PageReads, TableReads)
// and its page cache; a benchmark takes the difference of two moments.
struct TBenchReads {
    int CachePages = 0;  // MON$PAGE_BUFFERS: the cache's size, not a count
    TFbDatabase::TPageReads Pages;
    std::vector<TFbDatabase::TTableReads> Tables;  // by name
};

inline TBenchReads BenchReads(TFbDatabase& DB)
{
    TBenchReads r;
    r.CachePages = FbPageBuffers(&DB);
    r.Pages = DB.PageReads();
    r.Tables = DB.TableReads();
    return r;
}

// What was read between Before and After (the cache's size is After's);
// tables that read nothing between are left out.
inline TBenchReads BenchReadsSince(const TBenchReads& Before, const TBenchReads& After)
{
    TBenchReads r;
    r.CachePages = After.CachePages;
    r.Pages = {After.Pages.Fetches - Before.Pages.Fetches, After.Pages.Reads - Before.Pages.Reads};
    for (const TFbDatabase::TTableReads& a : After.Tables) {
        TFbDatabase::TTableReads d = a;
        for (const TFbDatabase::TTableReads& b : Before.Tables)
            if (b.Table == a.Table) {
                d.ByIndex -= b.ByIndex;
                d.InOrder -= b.InOrder;
                break;
            }
        if (d.ByIndex != 0 || d.InOrder != 0) r.Tables.push_back(d);
    }
    return r;
}
