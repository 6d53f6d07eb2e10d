#pragma once
// What the database benchmarks share: one-value queries, isql-fb runs to
// /dev/null, the records and pages an attachment read, the process's peak
// memory and the engine's page cache filled before a clock.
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
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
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

// Every buffer of the engine's page cache of DB's database touched before a
// benchmark's clock. The system gives a buffer its memory at the first page
// read into it (four page faults for a 16 KB page, some 25 µs each on a
// virtual machine); the program pays that once a session, since its
// attachments keep the cache, while a side timed on a fresh cache would pay
// for the cache's size as much as for its statement. DB's attachment counts
// the rows of each table (reading its every data page), the biggest first
// and those SQL names (or that the views it names read) last, until it has
// read as many pages into the cache as the cache holds or has read every
// table. The embedded engine in Super mode keeps one cache for every
// attachment of the process to the database; where each attachment has a
// cache of its own, only DB's is touched.
struct TBenchCacheTouch {
    int CachePages = 0;  // the cache's size (MON$PAGE_BUFFERS)
    int64_t Reads = 0;   // the pages the touch read into it
    int Tables = 0;      // the tables it read (all of them when Reads < CachePages)
};

inline TBenchCacheTouch BenchTouchPageCache(TFbDatabase& DB, const QString& SQL)
{
    TBenchCacheTouch r;
    r.CachePages = FbPageBuffers(&DB);
    QStringList tables;  // the tables, the biggest first: by pointer pages, then by the rows a unique index counted
    QMultiHash<QString, QString> madeOf;  // a view's tables and views
    {
        TFbTransaction tr(nullptr, &DB);
        tr.SetParams(false, false, false);
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QStringLiteral(
            "select trim(r.rdb$relation_name), "
            "(select count(*) from rdb$pages p where p.rdb$relation_id = r.rdb$relation_id and p.rdb$page_type = 4) pp, "
            "(select max(1 / i.rdb$statistics) from rdb$indices i where i.rdb$relation_name = r.rdb$relation_name "
            "and i.rdb$unique_flag = 1 and i.rdb$statistics > 0) n "
            "from rdb$relations r where coalesce(r.rdb$system_flag, 0) = 0 and r.rdb$view_blr is null "
            "and coalesce(r.rdb$relation_type, 0) = 0 order by 2 desc, 3 desc nulls last, 1"));
        for (q.ExecQuery(); !q.Eof(); q.Next()) tables << q.FieldValue(0).ToString();
        q.Close();
        q.SetSQL(QStringLiteral("select trim(rdb$view_name), trim(rdb$relation_name) from rdb$view_relations"));
        for (q.ExecQuery(); !q.Eof(); q.Next()) madeOf.insert(q.FieldValue(0).ToString(), q.FieldValue(1).ToString());
        q.Close();
        tr.Commit();
    }
    const QString text = SQL.toUpper();
    QStringList named;
    for (const QString& n : tables + madeOf.uniqueKeys())
        if (text.contains(QRegularExpression(QStringLiteral("(?<![A-Z0-9_$])%1(?![A-Z0-9_$])")
                                                 .arg(QRegularExpression::escape(n)))))
            named << n;
    QSet<QString> read;
    while (!named.isEmpty()) {
        const QString n = named.takeLast();
        if (read.contains(n)) continue;
        read.insert(n);
        named << madeOf.values(n);
    }
    std::stable_partition(tables.begin(), tables.end(), [&](const QString& T) { return !read.contains(T); });
    const int64_t before = DB.PageReads().Reads;
    for (const QString& t : tables) {
        if (r.Reads >= r.CachePages) break;
        BenchScalar(DB, QStringLiteral("select count(*) from \"%1\"").arg(t));
        ++r.Tables;
        r.Reads = DB.PageReads().Reads - before;
    }
    return r;
}

// What an attachment has read so far (TFbDatabase::TableReads and
// PageReads); Minus gives what it read after an earlier snapshot (the
// tables that read anything since, the monitoring tables left out), Since
// the same per execution of N as one line: each table's records by index /
// in order, then the page fetches and reads from disk.
struct TBenchReads {
    std::vector<TFbDatabase::TTableReads> Tables;
    TFbDatabase::TPageReads Pages;

    static TBenchReads Take(TFbDatabase& db) { return {db.TableReads(), db.PageReads()}; }
    TBenchReads Minus(const TBenchReads& Before) const
    {
        TBenchReads r{TFbDatabase::TableReadsBetween(Before.Tables, Tables), Pages - Before.Pages};
        r.Tables.erase(std::remove_if(r.Tables.begin(), r.Tables.end(),
                                      [](const TFbDatabase::TTableReads& t) { return t.Table.startsWith(QLatin1String("MON$")); }),
                       r.Tables.end());
        return r;
    }
    QString Since(const TBenchReads& Before, int64_t N) const
    {
        const double n = double(std::max<int64_t>(N, 1));
        // tenths, or two digits of a figure below a tenth (a table read once in a while)
        auto per = [n](int64_t v) {
            const double x = double(v) / n;
            return v != 0 && x < 0.1 ? QString::number(x, 'g', 2) : QString::number(x, 'f', 1);
        };
        const TBenchReads d = Minus(Before);
        QStringList tables;
        for (const TFbDatabase::TTableReads& t : d.Tables)
            tables << t.Table + u' ' + per(t.ByIndex) + u'/' + per(t.InOrder);
        if (tables.isEmpty())
            tables << QStringLiteral("ни одной записи");
        return tables.join(QStringLiteral(", ")) + QStringLiteral("; страниц ") + per(d.Pages.Fetches) +
               QStringLiteral(" (с диска ") + per(d.Pages.Reads) + u')';
    }
};
