// bench_card_index: the card index and the card choice list on the scale shop.
//
//   bench_card_index [--db <database>] [--scale <factor>] [--old <0|1>] [--limit-gb <n>]
//
// Without --db a database is made in a temporary folder from the schema, the
// demo shop and the scale volume times <factor> (default 1: the shop with a
// million batches). It times:
//   - opening the card index with its default filters (non-zero balances,
//     ordered by name): the background thread fetching every row into the
//     result with the totals and the derived columns and putting the rows in
//     order, beside isql-fb fetching the statement the engine runs to
//     /dev/null (less isql-fb's start and attachment, an empty run);
//   - the derived-column pass alone over the result, in rows per second;
//   - the card choice list of the goods item with the most batches.
// Beside each time it prints the engine's peak temporary space (its sort
// files, in FIREBIRD_TMP or /tmp) and the database's size; beside the open
// its peak resident memory a batch, and beside that the bytes isql-fb
// writes for the same rows (its output, read from its I/O counters). With --old 1 it
// also runs the statement with the engine's own ordering in isql-fb, stopped
// when its temporary files pass --limit-gb gigabytes (default 15).
// Goals: open <= 1.5 x isql-fb; temporary space never above the database's
// size; derived columns <= 10 % of the open; peak memory of the open <= 600
// bytes a batch.
#include "core/ClientDataSet.h"
#include "core/bench/BenchMemory.h"
#include "core/bench/BenchWait.h"
#include "datamodule/MetaCache.h"
#include "db/DBThread.h"
#include "db/FbClient.h"
#include "db/demo/DemoData.h"
#include "db/demo/ScaleBenchArgs.h"
#include "goods/CardIndexQuery.h"
#include "goods/CardsQuery.h"
#include "goods/NNKartQuery.h"
#include "goods/Summary.h"
#include "goods/bench/BenchShop.h"
#include "db/bench/BenchTempSpace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <csignal>
#include <memory>
#include <unistd.h>

namespace {
long residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * sysconf(_SC_PAGESIZE) : 0;
}

// Runs a thread to its end; its time in ms. A thread that outlasts the wait
// is told to stop and waited for, so the result it fills is never destroyed
// under it. At full scale on a loaded machine the card index's open may take
// longer than the usual wait, so it has twice that.
double run(TDBThread* Th)
{
    bool ended = false;
    QString error;
    Th->OnTerminate = [&](TDBThread* T) {
        error = T->ExceptionMessage();
        ended = true;
    };
    QElapsedTimer t;
    t.start();
    Th->Start();
    try {
        BenchWaitUntil([&] { return ended; }, "конец загрузки картотеки", 2 * kBenchWaitTimeoutMs);
    } catch (...) {
        Th->Terminate();
        Th->wait();
        Th->OnTerminate = {};
        throw;
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (!error.isEmpty())
        throw Exception(error);
    return ms;
}
// The bytes a process has written so far (its "wchar" I/O counter), read
// every 50 ms until stopped; the last reading stays.
class TWrittenBytes {
public:
    explicit TWrittenBytes(qint64 Pid)
    {
        m_thread = std::thread([this, Pid] {
            while (!m_stop.load()) {
                const long long n = read(Pid);
                if (n > 0) m_bytes.store(n);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    ~TWrittenBytes() { Stop(); }
    void Stop()
    {
        m_stop.store(true);
        if (m_thread.joinable()) m_thread.join();
    }
    long long Bytes() const { return m_bytes.load(); }

private:
    static long long read(qint64 Pid)
    {
        QFile f(QStringLiteral("/proc/%1/io").arg(Pid));
        if (!f.open(QIODevice::ReadOnly)) return 0;
        for (const QByteArray& l : f.readAll().split('\n'))
            if (l.startsWith("wchar:")) return l.mid(6).trimmed().toLongLong();
        return 0;
    }
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_bytes{0};
};

// isql-fb running Script on the database to /dev/null, its engine's
// temporary files watched: killed when they pass Limit bytes. Milliseconds;
// Written gets the bytes isql-fb wrote (its output).
double isqlWatched(const QString& Isql, const QString& Db, const QString& File, const QString& Script, int64_t Limit,
                   int64_t& PeakTemp, bool& Stopped, long long* Written = nullptr)
{
    std::unique_ptr<TBenchTempSpace> tmp;
    std::unique_ptr<TWrittenBytes> written;
    const double ms = BenchIsql(Isql, Db, File, Script, [&tmp, &written, Limit](qint64 Pid) {
        tmp = std::make_unique<TBenchTempSpace>(Pid, Limit, [Pid] { ::kill(pid_t(Pid), SIGKILL); });
        written = std::make_unique<TWrittenBytes>(Pid);
    });
    PeakTemp = tmp ? tmp->PeakBytes() : 0;
    Stopped = tmp && tmp->LimitReached();
    if (written) {
        written->Stop();
        if (Written) *Written = written->Bytes();
    }
    return ms;
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    TScaleBenchArgs cmd;
    cmd.Factor = 1;
    int old = 0, limitGb = 15;
    if (!ParseScaleBenchArgs(args, cmd, "bench_card_index", {{"old", &old}, {"limit-gb", &limitGb}})) return 2;
    QString path = cmd.Path;
    const double factor = cmd.Factor;
    try {
        TScaleBenchShop shop(path, factor);
        TFbDatabase& db = shop.DB;
        const QTemporaryDir& dir = shop.Dir;
        TMetaCache meta(&db);
        auto fieldsSQL = [&meta](const QString& Table, const QStringList& Fields, const QString& Alias,
                                 const QString& Suffix) {
            TGetFieldsSQLArgs a;
            a.Source = Table;
            a.IncludeFields = Fields;
            a.SourceAlias = Alias;
            a.DestinationAlias = Suffix;
            return meta.GetFieldsSQL(a);
        };
        const QList<int> rates = SummaryEnumRates();
        (void)rates;

        // 1. The card index with its default filters.
        TCardIndexFilter filter;
        filter.FiltOstat = 1;
        filter.Order = 1;
        const TCardIndexStatement st = BuildCardIndexSQL(filter, fieldsSQL);
        TClientDataSet result;
        const long before = residentBytes();
        const long beforeKb = BenchResidentKb();
        BenchResetPeak();
        auto* th = new TDBCardsThread(true);
        th->FreeOnTerminate = false;
        th->SetReturnData(&result);
        th->SetStatement(st);
        TBenchTempSpace openTemp(getpid());
        const double openMs = run(th);
        openTemp.Stop();
        const long grown = residentBytes() - before;
        const long peakKb = BenchPeakKb() - beforeKb;
        const int rows = result.RecordCount();
        const Currency total = th->Summary()->GetSummaryOut();
        delete th;
        std::printf("card index rows %d, sale total %.2f\n", rows, total.ToDouble());
        const int64_t dbBytes = QFileInfo(path).size();
        std::printf("database %s, engine temporary folder %s\n", qPrintable(BenchBytesText(dbBytes)),
                    qPrintable(BenchEngineTempFolder()));
        std::printf("%-52s %10.1f ms  %8.0f rows/s  %6ld bytes/row  temporary %s\n",
                    "open (fetch, totals, derived columns, order)", openMs, rows / (openMs / 1000.0),
                    rows ? grown / rows : 0L, qPrintable(BenchBytesText(openTemp.PeakBytes())));
        const long long peakPerRow = rows ? (long long)peakKb * 1024 / rows : 0;
        std::printf("%-52s %10s     %s  %lld bytes/batch (goal <= 600), kept %s\n", "open, peak resident memory", "",
                    qPrintable(BenchBytesText(int64_t(peakKb) * 1024)), peakPerRow,
                    qPrintable(BenchBytesText(result.StorageBytes())));

        // 2. The derived-column pass alone.
        const TPricingRules rules;
        QElapsedTimer t;
        t.start();
        double sink = 0;
        for (result.First(); !result.Eof(); result.Next()) {
            TCardIndexRowPrices r = ReadCardIndexRowPrices(&result);
            r.SettingFirstNacenType = rules.Params().FirstNacenType;
            r.SettingFirstPercFormulaGNVLS = rules.Params().FirstPercentFormulaGNVLS;
            sink += CalcCardIndexRow(r, rules).Percent;
        }
        const double calcMs = double(t.nsecsElapsed()) / 1e6;
        std::printf("%-52s %10.1f ms  %8.0f rows/s  (%.1f %% of the open)%s\n", "derived columns alone", calcMs,
                    rows / (calcMs / 1000.0), 100.0 * calcMs / openMs, sink == 0.123 ? " " : "");

        // 3. The card choice list of the goods item with the most batches.
        const Variant most = FibQueryValueDB(QStringLiteral("select first 1 id_goods from in_invoices_rows group by id_goods "
                                                            "order by count(*) desc"),
                                             {}, &db);
        TNNKartRequest kr;
        kr.Code = most.ToString();
        kr.CodeType = ctID_GOODS;
        kr.FilterIndex = 3;
        TClientDataSet kart;
        auto* kth = new TGetNNKartFormThread(true);
        kth->FreeOnTerminate = false;
        kth->SetReturnData(&kart);
        kth->SetStatement(BuildNNKartSQL(kr, fieldsSQL));
        const double kartMs = run(kth);
        delete kth;
        std::printf("%-52s %10.1f ms  (%d batches)\n", "card choice of the goods item with most batches", kartMs,
                    kart.RecordCount());

        // 4. isql-fb fetching the statement the engine runs to /dev/null.
        const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
        if (!isql.isEmpty() && !path.contains(u':')) {
            // The embedded engine lets one process at a time open the file:
            // the attachments the background threads left in the pool go too.
            db.Close();
            CloseIdleAttachments();
            const double emptyMs = BenchIsqlBaseline(isql, path, dir.path());
            int64_t isqlTemp = 0;
            bool stopped = false;
            long long isqlOut = 0;
            const double isqlMs = isqlWatched(isql, path, dir.filePath(QStringLiteral("cards.sql")),
                                              QStringLiteral("set heading off;\n") + st.FetchText() + QStringLiteral(";\n"),
                                              int64_t(limitGb) << 30, isqlTemp, stopped, &isqlOut);
            std::printf("%-52s %10.1f ms  temporary %s\n", "isql-fb, the same statement to /dev/null", isqlMs,
                        qPrintable(BenchBytesText(isqlTemp)));
            std::printf("memory of the open: peak %s, %lld bytes/batch (goal <= 600); isql-fb's output of the same rows "
                        "%s, %lld bytes/batch\n",
                        qPrintable(BenchBytesText(int64_t(peakKb) * 1024)), peakPerRow,
                        qPrintable(BenchBytesText(isqlOut)), rows ? isqlOut / rows : 0LL);
            std::printf("%-52s %10.1f ms\n", "isql-fb start and attachment (empty run)", emptyMs);
            const double refMs = qMax(0.001, isqlMs - emptyMs);
            std::printf("ratio open / (isql-fb - empty run): %.2f (goal <= 1.5); temporary space %s, database %s (goal: "
                        "not above the database); derived / open: %.1f %% (goal <= 10 %%)\n",
                        openMs / refMs, qPrintable(BenchBytesText(openTemp.PeakBytes())),
                        qPrintable(BenchBytesText(dbBytes)), 100.0 * calcMs / openMs);
            if (old) {
                // The statement with the engine's own ordering of every wide row.
                int64_t oldTemp = 0;
                bool oldStopped = false;
                const double oldMs = isqlWatched(isql, path, dir.filePath(QStringLiteral("cards_old.sql")),
                                                 QStringLiteral("set heading off;\n") + st.Text() + QStringLiteral(";\n"),
                                                 int64_t(limitGb) << 30, oldTemp, oldStopped);
                std::printf("%-52s %10.1f ms  temporary %s%s\n", "isql-fb, ordered by the engine", oldMs,
                            qPrintable(BenchBytesText(oldTemp)),
                            oldStopped ? qPrintable(QStringLiteral("  (stopped over %1 GB)").arg(limitGb)) : "");
            }
        } else
            std::printf("isql-fb not found: no reference\n");
    } catch (const Exception& e) {
        std::fprintf(stderr, "error: %s\n", e.Message().toUtf8().constData());
        return 1;
    }
    return 0;
}
