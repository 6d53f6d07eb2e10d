// bench_cards_window: the card index window ("Картотека") on the scale shop.
//
//   bench_cards_window [--db <database>] [--scale <factor>] [--runs <n>] [--sql 1] [--caches <pages>] [--compare 1]
//                      [--bare 1] [--joins 1]
//
// Without --db a database is made in a temporary folder from the schema, the
// demo shop and the scale volume times <factor> (default 1: a million
// batches). Each run (default 2) fetches the window's statement bare in this
// process (the floor; --sql 1 prints it), then opens a new window with its
// default filters (non-zero balances, ordered by name) and presses
// "Открыть": the time to the first screen of rows painted, to the end of the
// load (the order and the totals made), the longest stop of the window
// meanwhile and the peak memory of the open per row. Goals: first screen
// <= 1 s, load <= 1.5 x the floor, <= 600 bytes a row. With --compare 1 the
// window's statement and the one it was before its plan was mended are
// first fetched whole in one snapshot and compared row by row. Each run also
// fetches the statement that computes what depends on the goods item for
// every batch, as the window did before, on the same cache.
//
// --caches <pages> prints pairs of floors instead of the runs: the engine's
// own page cache (2,048 pages) against <pages>, each with the process's page
// faults and processor time and the pages read during its fetch.
//
// With --bare 1 the window is not opened: the two statements of its default
// filters, built as it builds them (the one of today and its former text,
// CardIndexFormerSQL), are fetched bare through our Firebird layer to their
// end, each on an attachment and so a page cache of its own of the
// program's size touched whole before its clock (as the floor's), the former
// one first in odd runs and ours in even ones. Each side prints its rows,
// time, the machine's load, its page fetches per row and, per table, the
// records it read per row by an index and in the table's order; then ours
// over the former per run. --joins 1 does the same with each statement
// reduced to its joins (the batch key alone selected, the same from and
// where: CardIndexJoinsSQL), so that the joins' cost is told from the
// columns'; with both, the whole statements come first. --sql 1 prints the
// texts fetched.
#include "core/DataSet.h"
#include "db/bench/StatementRowsCompare.h"
#include "goods/CardIndexQuery.h"
#include "goods/gui/bench/CardIndexFormerSQL.h"
#include "goods/Summary.h"
#include "goods/gui/CardsForm.h"
#include "gridviews/bench/ListWindowBench.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <map>

namespace {

// One statement's bare fetch and the machine's load at its end.
struct TBareSide {
    const char* Name;
    QString SQL;
    TBareFetch F;
    QByteArray Load;
};

double perRow(int64_t N, int64_t Rows) { return Rows ? double(N) / double(Rows) : 0.0; }

// Runs rounds of the former statement and ours fetched bare (see the head of
// the file), each on a cache of its own: every other attachment of the
// process is closed meanwhile (the engine keeps one cache per database for
// all of them and drops it with the last).
void BenchBareStatements(TScaleDataModule& DM, const char* Title, const QString& Former, const QString& Ours,
                         const QMap<QString, Variant>& Params, int Runs, bool PrintSql)
{
    if (PrintSql)
        std::printf("%s, прежний текст:\n%s\n\n%s, наш текст:\n%s\n\n", Title, qPrintable(Former), Title,
                    qPrintable(Ours));
    TFbDatabase& DB = *DM.UIBDB();
    DM->Disconnect();
    for (int run = 1; run <= Runs; ++run) {
        TBareSide sides[2] = {{"прежний", Former}, {"наш", Ours}};
        const bool formerFirst = run % 2 == 1;
        for (int i = 0; i < 2; ++i) {
            TBareSide& s = sides[formerFirst ? i : 1 - i];
            s.F = BenchBareFetch(DB, s.SQL, Params);
            s.Load = BenchLoadAverage();
        }
        std::printf("%s, прогон %d (первым %s; кэш ядра %d / %d страниц):\n", Title, run, formerFirst ? "прежний" : "наш",
                    sides[0].F.Touch.CachePages, sides[1].F.Touch.CachePages);
        for (const TBareSide& s : sides) {
            int64_t records = 0;
            for (const TFbDatabase::TTableReads& t : s.F.Tables) records += t.ByIndex + t.InOrder;
            std::printf("  %s: строк %lld, %.1f мс (загрузка машины %s); на строку: страниц из кэша %.2f, записей %.2f; "
                        "страниц с диска %lld; процессор %.1f мс; до часов прочитано в кэш %lld страниц\n",
                        s.Name, (long long)s.F.Rows, s.F.Ms, s.Load.constData(), perRow(s.F.Pages.Fetches, s.F.Rows),
                        perRow(records, s.F.Rows), (long long)s.F.Pages.Reads, s.F.Usage.CpuMs,
                        (long long)s.F.Touch.Reads);
        }
        // the tables of either side, the most read per row first; the system
        // tables (the statement's metadata, read once) in one line
        std::map<QString, std::pair<TFbDatabase::TTableReads, TFbDatabase::TTableReads>> tables;
        const auto add = [](TFbDatabase::TTableReads& To, const TFbDatabase::TTableReads& T) {
            To.ByIndex += T.ByIndex;
            To.InOrder += T.InOrder;
        };
        const auto tableOf = [](const TFbDatabase::TTableReads& T) {
            return T.Table.startsWith(QLatin1String("RDB$")) || T.Table.startsWith(QLatin1String("MON$"))
                       ? QStringLiteral("RDB$*, MON$*")
                       : T.Table;
        };
        for (const TFbDatabase::TTableReads& t : sides[0].F.Tables) add(tables[tableOf(t)].first, t);
        for (const TFbDatabase::TTableReads& t : sides[1].F.Tables) add(tables[tableOf(t)].second, t);
        std::vector<std::pair<double, QString>> order;
        for (const auto& [name, t] : tables)
            order.push_back({-std::max(perRow(t.first.ByIndex + t.first.InOrder, sides[0].F.Rows),
                                       perRow(t.second.ByIndex + t.second.InOrder, sides[1].F.Rows)),
                             name});
        std::sort(order.begin(), order.end());
        std::printf("  записей на строку, по индексу / по порядку: %s | %s\n", sides[0].Name, sides[1].Name);
        for (const auto& [weight, name] : order) {
            const auto& [f, o] = tables[name];
            std::printf("    %-32s %9.3f / %-9.3f | %9.3f / %.3f\n", qPrintable(name), perRow(f.ByIndex, sides[0].F.Rows),
                        perRow(f.InOrder, sides[0].F.Rows), perRow(o.ByIndex, sides[1].F.Rows),
                        perRow(o.InOrder, sides[1].F.Rows));
        }
        std::printf("  наш / прежний %.2f\n", sides[1].F.Ms / std::max(0.001, sides[0].F.Ms));
        if (sides[0].F.Rows != sides[1].F.Rows)
            std::printf("  строк в прежнем %lld, в нашем %lld\n", (long long)sides[0].F.Rows, (long long)sides[1].F.Rows);
        std::fflush(stdout);
    }
    DM->Connect(false);
}

}  // namespace

int main(int argc, char** argv)
{
    int compare = 0, bare = 0, joins = 0;
    return RunListWindowBenchMain(argc, argv, "bench_cards_window",
                                  {{"compare", &compare}, {"bare", &bare}, {"joins", &joins}},
                                  [&](TScaleDataModule& DM, const TListWindowBenchArgs& A) {
        auto form = [](QWidget* W) { return static_cast<TCardsForm*>(W); };
        // the statement as it was: what depends on the goods item computed for every batch
        const auto perRowSql = [](TCardsForm& F) { return TCardsForm::Statement(F.Filter(), false).FetchText(); };
        if (bare || joins) {
            // the two statements of the window's default filters, as it builds them
            QString former, ours;
            QMap<QString, Variant> params;
            {
                TCardsForm f;
                const TCardIndexFilter filter = f.Filter();
                const TCardIndexStatement st = TCardsForm::Statement(filter);
                ours = st.FetchText();
                params = st.Params;
                former = CardIndexFormerSQL(TCardsForm::Statement(filter, false).FetchText(), filter.Pow10AsDecimal);
            }
            if (bare) BenchBareStatements(DM, "Картотека, голая выборка", former, ours, params, A.Runs, A.PrintSql);
            if (joins)
                BenchBareStatements(DM, "Картотека, только соединения", CardIndexJoinsSQL(former),
                                    CardIndexJoinsSQL(ours), params, A.Runs, A.PrintSql);
            return;
        }
        if (compare) {
            // the statement of a window with the run's filters, as its load gets it
            TCardsForm f;
            f.Open(0, 0);
            TDBThread* th = f.LoadingThread();
            if (!th) throw Exception(QStringLiteral("окно не начало загрузку"));
            const QString sql = th->SQLText;
            const QMap<QString, Variant> params = th->Params();
            StopDBThread(th);
            QElapsedTimer t;
            t.start();
            const TStatementRowsCompare c =
                CompareStatementRows(*DM.UIBDB(), CardIndexFormerSQL(perRowSql(f), f.Filter().Pow10AsDecimal), sql, params,
                                     QStringLiteral("ID"));
            std::printf("Сравнение с прежним запросом (загрузка машины %s): строк %lld / %lld, различий %lld, %.1f с\n",
                        BenchLoadAverage().constData(), (long long)c.Rows, (long long)c.OtherRows,
                        (long long)c.Differences, double(t.elapsed()) / 1000.0);
            for (const QString& n : c.Notes) std::printf("  %s\n", qPrintable(n));
            std::fflush(stdout);
        }
        TListWindowBenchWindow w;
        w.Make = [] { return new TCardsForm; };
        w.Grid = [form](QWidget* W) { return form(W)->Grid; };
        w.Command = [form](QWidget* W) { form(W)->Open(0, 0); };
        w.Thread = [form](QWidget* W) { return form(W)->LoadingThread(); };
        w.Loading = [form](QWidget* W) { return form(W)->IsRunning(); };
        w.Rows = [form](QWidget* W) { return form(W)->MainDS() ? form(W)->MainDS()->RecordCount() : 0; };
        w.After = [form](QWidget* W) {
            std::printf("  сумма остатков в ценах продажи %.2f\n", form(W)->Summary()->GetSummaryOut().ToDouble());
        };
        w.TodaySQL = [perRowSql] {
            TCardsForm f;
            return perRowSql(f);
        };
        // a million wide rows on a loaded machine
        RunListWindowBench("Картотека (остатки не нулевые, по наименованию)", A, DM, w,
                           4 * kBenchWaitTimeoutMs);
    });
}
