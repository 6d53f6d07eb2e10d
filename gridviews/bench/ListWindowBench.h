#pragma once
// What the benchmarks of list windows on the scale shop share: a window's
// command timed to its first screen of rows painted in the grid and to the
// end of its load, the longest the window's event loop was held meanwhile,
// and the peak memory of the open per row; beside it the floor, the same
// statement fetched bare through the Firebird layer in the same process
// (prepared, executed and every row fetched into the statement's buffer, no
// dataset), each side on an engine page cache touched whole before its
// clock; each line with the machine's load average.
#include "core/Exceptions.h"
#include "core/Variant.h"
#include "core/bench/BenchMemory.h"
#include "core/bench/BenchWait.h"
#include "datamodule/bench/BenchDataModule.h"
#include "db/bench/BenchDb.h"
#include "db/DBThread.h"
#include "db/FbClient.h"
#include "db/demo/ScaleBenchArgs.h"
#include "gridviews/ZnDBGrid.h"
#include "settings/Rights.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMap>
#include <QObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <memory>
#include <utility>
#include <vector>
#include <QWidget>

struct TListWindowRun {
    double FirstScreenMs = -1;  // the command to the first paint of a grid with rows
    double LoadMs = 0;          // the command to the end of the load
    double LongestPauseMs = 0;  // the event loop's longest stop during the load
    int Rows = 0;
    long PeakKb = 0;  // the peak resident memory of the open above what the process held before
};

// The first paint of the grid's rows: the time of the paint event that
// comes once the grid's model has a row.
class TFirstRowsPaint : public QObject {
public:
    TFirstRowsPaint(TznDBGrid* Grid, QElapsedTimer& Clock) : m_grid(Grid), m_clock(Clock)
    {
        Grid->viewport()->installEventFilter(this);
    }
    ~TFirstRowsPaint() override
    {
        if (m_grid) m_grid->viewport()->removeEventFilter(this);
    }
    double Ms = -1;

protected:
    bool eventFilter(QObject* O, QEvent* E) override
    {
        if (Ms < 0 && E->type() == QEvent::Paint && m_grid->model() && m_grid->model()->rowCount() > 0)
            Ms = double(m_clock.nsecsElapsed()) / 1e6;
        return QObject::eventFilter(O, E);
    }

private:
    TznDBGrid* m_grid;
    QElapsedTimer& m_clock;
};

// Runs Command (which starts the window's load) and the event loop until
// Loading() is false, at most TimeoutMs. The grid is the window's; it is
// shown on an offscreen screen so that it paints.
inline TListWindowRun BenchListWindow(TznDBGrid* Grid, const std::function<void()>& Command,
                                      const std::function<bool()>& Loading, const std::function<int()>& Rows,
                                      const char* What, int TimeoutMs = kBenchWaitTimeoutMs)
{
    TListWindowRun r;
    // What earlier runs freed goes back to the system, so the open's peak
    // counts the memory it takes, not what it reuses.
    malloc_trim(0);
    const long before = BenchResidentKb();
    BenchResetPeak();
    QElapsedTimer clock;
    TFirstRowsPaint paint(Grid, clock);
    // The event loop's pauses: a timer due every 10 ms, the longest gap between its ticks.
    QElapsedTimer tickClock;
    double longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, double(tickClock.nsecsElapsed()) / 1e6);
        tickClock.restart();
    });
    clock.start();
    tickClock.start();
    tick.start(10);
    Command();
    BenchWaitUntil([&] { return !Loading(); }, What, TimeoutMs);
    r.LoadMs = double(clock.nsecsElapsed()) / 1e6;
    tick.stop();
    // The first paint of a list that came whole at the end.
    BenchWaitUntil([&] { return paint.Ms >= 0 || Rows() == 0; }, What, 10000);
    r.FirstScreenMs = paint.Ms;
    r.LongestPauseMs = longest;
    r.Rows = Rows();
    r.PeakKb = std::max(0L, BenchPeakKb() - before);
    return r;
}

// The floor's figures.
struct TBareFetch {
    double Ms = 0;
    int64_t Rows = 0;
    long PeakKb = 0;                // the peak memory of the fetch (the engine's, in this process)
    TBenchUsage Usage;              // the process's page faults and processor time during the fetch
    TFbDatabase::TPageReads Pages;  // the attachment's page fetches and reads during the fetch
    TBenchCacheTouch Touch;         // the cache and what filling it before the clock read
    // the records of each table the attachment read during the fetch (read outside the clock)
    std::vector<TFbDatabase::TTableReads> Tables;
};

// The floor: SQL with Params on a new attachment of DB's database (opened
// and its page cache touched whole, BenchTouchPageCache, before the clock
// starts), prepared, executed and fetched to its end, with the records it
// read per table (counted outside the clock).
inline TBareFetch BenchBareFetch(TFbDatabase& DB, const QString& SQL, const QMap<QString, Variant>& Params)
{
    TBareFetch r;
    TFbDatabase db;
    db.AssignConnectionParams(DB);
    db.Open();
    r.Touch = BenchTouchPageCache(db, SQL);
    malloc_trim(0);
    const long before = BenchResidentKb();
    BenchResetPeak();
    TFbTransaction tr(nullptr, &db);
    tr.SetParams(false, false, false);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    // the count's own statement once first, so that what the engine reads
    // to know the monitoring tables is not counted
    db.TableReads();
    const TBenchReads reads = TBenchReads::Take(db);
    const TBenchUsage usage = BenchUsage();
    QElapsedTimer t;
    t.start();
    q.SetSQL(SQL);
    q.Prepare();
    for (auto it = Params.cbegin(); it != Params.cend(); ++it)
        if (const int i = q.ParamIndex(it.key()); i >= 0) q.SetParam(i, it.value());
    q.ExecQuery();
    while (!q.Eof()) {
        ++r.Rows;
        q.Next();
    }
    r.Ms = double(t.nsecsElapsed()) / 1e6;
    r.Usage = BenchUsage() - usage;
    r.PeakKb = std::max(0L, BenchPeakKb() - before);
    // the pages first, so that the tables' snapshot does not count in them
    const TFbDatabase::TPageReads pages = db.PageReads();
    const TBenchReads read = TBenchReads{db.TableReads(), pages}.Minus(reads);
    r.Pages = read.Pages;
    r.Tables = read.Tables;
    q.Close();
    tr.Commit();
    db.Close();
    return r;
}

// One round's figures beside the floor (its time and peak memory: the
// engine's, which runs in this process), with the goals of the list windows.
inline void PrintListWindowRun(const char* Window, int Round, const TListWindowRun& R, double FloorMs, long FloorPeakKb = 0)
{
    const long long perRow = R.Rows ? (long long)R.PeakKb * 1024 / R.Rows : 0;
    std::printf("%s, прогон %d (загрузка машины %s):\n", Window, Round, BenchLoadAverage().constData());
    std::printf("  строк %d; первый экран %.0f мс (цель <= 1000); вся загрузка %.1f мс; пол (голая выборка) %.1f мс; "
                "загрузка / пол %.2f (цель <= 1.5)\n",
                R.Rows, R.FirstScreenMs, R.LoadMs, FloorMs, R.LoadMs / std::max(0.001, FloorMs));
    std::printf("  пик памяти открытия %.1f МБ, %lld байт на строку (цель <= 600); пик голой выборки (ядро СУБД) %.1f МБ; "
                "самая долгая остановка окна %.0f мс\n",
                double(R.PeakKb) / 1024.0, perRow, double(FloorPeakKb) / 1024.0, R.LongestPauseMs);
    std::fflush(stdout);
}

// A list window as its benchmark drives it; the window is given as made by Make.
struct TListWindowBenchWindow {
    std::function<QWidget*()> Make;            // a new window with the run's filters, not shown
    std::function<TznDBGrid*(QWidget*)> Grid;  // its grid
    std::function<void(QWidget*)> Command;     // the command that starts its load
    std::function<TDBThread*(QWidget*)> Thread;  // the thread of the load running
    std::function<bool(QWidget*)> Loading;     // whether it still loads
    std::function<int(QWidget*)> Rows;         // the rows of its list
    // More figures of a run, before the window goes (may be empty).
    std::function<void(QWidget*)> After;
    // The statement the window ran before its text was changed, with the
    // same parameters (may be empty): each round also fetches it bare and
    // prints ours beside it.
    std::function<QString()> TodaySQL;
};

// A list window's benchmark as its command line asks it.
struct TListWindowBenchArgs {
    int Runs = 2;           // "--runs"
    bool PrintSql = false;  // "--sql 1": the window's statement and its parameters printed
    // "--caches N": pairs of floors instead of the rounds, the engine's own
    // cache against N pages (PrintCacheFloorPairs).
    int Caches = 0;
};

// One side's floor on a cache, its figures on a line of their own.
inline void PrintBareFetch(const char* Side, const TBareFetch& F)
{
    std::printf("  %s, кэш %d страниц (загрузка машины %s): %.1f мс, строк %lld; отказов страниц %lld, "
                "процессор %.1f мс; страниц запрошено %lld, прочитано %lld; до часов прочитано в кэш %lld страниц (таблиц %d)\n",
                Side, F.Touch.CachePages, BenchLoadAverage().constData(), F.Ms, (long long)F.Rows,
                (long long)F.Usage.Faults, F.Usage.CpuMs, (long long)F.Pages.Fetches, (long long)F.Pages.Reads,
                (long long)F.Touch.Reads, F.Touch.Tables);
}

// Runs pairs of floors (SQL with Params fetched bare, BenchBareFetch), each
// side on a cache of its own touched whole before its clock: the engine's
// own cache (2,048 pages) against Pages pages, the engine's going first in
// odd pairs; each with the process's page faults and processor time and the
// attachment's page fetches and reads during the fetch. Every attachment of
// the process to DB's database is closed meanwhile (the engine keeps one
// cache for all of them and drops it with the last).
inline void PrintCacheFloorPairs(TFbDatabase& DB, const QString& SQL, const QMap<QString, Variant>& Params, int Pages,
                                 int Runs)
{
    for (int run = 1; run <= Runs; ++run) {
        std::printf("пара полов %d:\n", run);
        TBareFetch sides[2];  // the engine's cache, Pages
        for (int k = 0; k < 2; ++k) {
            const int i = run % 2 == 1 ? k : 1 - k;
            TFbDatabase own;
            own.AssignConnectionParams(DB);
            own.CachePages = i == 0 ? 0 : Pages;
            sides[i] = BenchBareFetch(own, SQL, Params);
            PrintBareFetch(k == 0 ? "первым" : "вторым", sides[i]);
        }
        std::printf("  кэш %d / кэш %d страниц: время %.2f, отказов страниц %+lld, процессор %+.1f мс\n",
                    sides[1].Touch.CachePages, sides[0].Touch.CachePages, sides[1].Ms / std::max(0.001, sides[0].Ms),
                    (long long)(sides[1].Usage.Faults - sides[0].Usage.Faults), sides[1].Usage.CpuMs - sides[0].Usage.CpuMs);
        std::fflush(stdout);
    }
}

// The statement a window runs and its parameters, taken from a load of a
// new window started and stopped at once; PrintSql prints them.
inline QString ListWindowStatement(const TListWindowBenchWindow& W, QMap<QString, Variant>& Params, bool PrintSql)
{
    QString sql;
    {
        std::unique_ptr<QWidget> w(W.Make());
        W.Command(w.get());
        if (TDBThread* th = W.Thread(w.get())) {
            sql = th->SQLText;
            Params = th->Params();
            StopDBThread(th);
        }
    }
    if (sql.isEmpty()) throw Exception(QStringLiteral("окно не начало загрузку"));
    if (PrintSql) {
        std::printf("%s\n", qPrintable(sql));
        for (auto it = Params.cbegin(); it != Params.cend(); ++it)
            std::printf(":%s = %s\n", qPrintable(it.key()), qPrintable(it.value().ToString()));
    }
    return sql;
}

// Runs A.Runs rounds: the window's statement (taken from a load started and
// stopped at once; printed with A.PrintSql) fetched bare as the floor, and a
// new window's load, each round's figures printed under Title. Each side
// starts on an engine cache of its own: every attachment of the process is
// closed before it (the engine keeps one cache per database for all of
// them and drops it with the last), and the sides take turns going first.
// Each side's cache is touched whole before its clock (BenchTouchPageCache),
// as a session's is after its first reads. Each round also fetches the
// floor with the engine's own cache (2,048 pages) when the data module's
// connection asks for another size, and the window's former statement
// (TodaySQL), before ours in odd rounds and after it in even ones, each on a
// cache of its own. With A.Caches the rounds give way to pairs of floors
// (PrintCacheFloorPairs).
inline void RunListWindowBench(const char* Title, const TListWindowBenchArgs& A, TBenchDataModule& DM,
                               const TListWindowBenchWindow& W, int TimeoutMs = kBenchWaitTimeoutMs)
{
    TFbDatabase& DB = *DM.UIBDB();
    QMap<QString, Variant> params;
    const QString sql = ListWindowStatement(W, params, A.PrintSql);
    if (A.Caches > 0) {
        DM->Disconnect();
        PrintCacheFloorPairs(DB, sql, params, A.Caches, A.Runs);
        DM->Connect(false);
        return;
    }
    const QString todaySql = W.TodaySQL ? W.TodaySQL() : QString();
    for (int run = 1; run <= A.Runs; ++run) {
        DM->Disconnect();
        TBareFetch today;
        today.Ms = -1;
        if (!todaySql.isEmpty() && run % 2 == 1) today = BenchBareFetch(DB, todaySql, params);
        double engineCacheFloor = -1;
        if (DB.CachePages > 0) {
            TFbDatabase own;
            own.AssignConnectionParams(DB);
            own.CachePages = 0;
            engineCacheFloor = BenchBareFetch(own, sql, params).Ms;
        }
        TBareFetch floor;
        TBenchCacheTouch touch;
        TListWindowRun r;
        const auto fetchFloor = [&] { floor = BenchBareFetch(DB, sql, params); };
        const auto loadWindow = [&] {
            DM->Connect(false);
            touch = BenchTouchPageCache(DB, sql);
            std::unique_ptr<QWidget> w(W.Make());
            w->resize(1200, 900);
            w->show();
            QCoreApplication::processEvents();
            QWidget* win = w.get();
            r = BenchListWindow(
                W.Grid(win), [&] { W.Command(win); }, [&] { return W.Loading(win); }, [&] { return W.Rows(win); },
                Title, TimeoutMs);
            if (W.After) W.After(win);
        };
        const bool floorFirst = run % 2 == 1;
        if (floorFirst) {
            fetchFloor();
            loadWindow();
        } else {
            loadWindow();
            DM->Disconnect();
            fetchFloor();
            if (!todaySql.isEmpty()) today = BenchBareFetch(DB, todaySql, params);
            DM->Connect(false);
        }
        const int pages = touch.CachePages;
        PrintListWindowRun(Title, run, r, floor.Ms, floor.PeakKb);
        std::printf("  первым шёл %s; кэш ядра %d страниц, до часов прочитано в него: окном %lld страниц, полом %lld",
                    floorFirst ? "пол" : "окно", pages, (long long)touch.Reads, (long long)floor.Touch.Reads);
        if (engineCacheFloor >= 0)
            std::printf("; пол с кэшем ядра по умолчанию (2048 страниц) %.1f мс, с кэшем %d страниц %.1f мс: %.2f",
                        engineCacheFloor, pages, floor.Ms, floor.Ms / std::max(0.001, engineCacheFloor));
        std::printf("\n");
        if (today.Ms >= 0)
            std::printf("  прежний текст запроса (голая выборка, тот же кэш, %s) %.1f мс, строк %lld; наш / прежний %.2f\n",
                        run % 2 == 1 ? "первым" : "после нашего", today.Ms, (long long)today.Rows,
                        floor.Ms / std::max(0.001, today.Ms));
        if (r.Rows != floor.Rows)
            std::printf("  строк в окне %d, в голой выборке %lld\n", r.Rows, (long long)floor.Rows);
        std::fflush(stdout);
    }
}

// The frame of a list window's benchmark on the scale shop: the application
// on an offscreen screen (unless a platform is named), the command line
// ("--db", "--scale" (default 1), "--runs" (default 2), "--sql 1", "--caches
// N" and the benchmark's own Options), the program's data module on the shop
// with every right granted; Body runs with them. An error is printed and
// gives 1.
inline int RunListWindowBenchMain(int argc, char** argv, const char* Name,
                                  std::vector<std::pair<const char*, int*>> Options,
                                  const std::function<void(TScaleDataModule& DM, const TListWindowBenchArgs& A)>& Body)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TScaleBenchArgs cmd;
    cmd.Factor = 1;
    TListWindowBenchArgs a;
    int printSql = 0;
    Options.push_back({"runs", &a.Runs});
    Options.push_back({"sql", &printSql});
    Options.push_back({"caches", &a.Caches});
    if (!ParseScaleBenchArgs(app.arguments(), cmd, Name, Options)) return 2;
    try {
        QTemporaryDir dir;
        QString path = cmd.Path;
        TScaleDataModule dm(path, dir.path(), cmd.Factor);
        // Every list's thread has ended before the shop's database closes.
        const auto endThreads = qScopeGuard([] { EndDBThreads(); });
        SetAccessRightCheck([](const QString&) { return true; });
        a.PrintSql = printSql != 0;
        Body(dm, a);
    } catch (const Exception& e) {
        std::fprintf(stderr, "ошибка: %s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
