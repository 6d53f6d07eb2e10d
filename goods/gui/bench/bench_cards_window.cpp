// bench_cards_window: the card index window ("Картотека") on the scale shop.
//
//   bench_cards_window [--db <database>] [--scale <factor>] [--runs <n>] [--sql 1] [--caches <pages>] [--compare 1]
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
#include "core/DataSet.h"
#include "db/bench/StatementRowsCompare.h"
#include "goods/CardIndexQuery.h"
#include "goods/gui/bench/CardIndexFormerSQL.h"
#include "goods/Summary.h"
#include "goods/gui/CardsForm.h"
#include "gridviews/bench/ListWindowBench.h"

#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    int compare = 0;
    return RunListWindowBenchMain(argc, argv, "bench_cards_window", {{"compare", &compare}},
                                  [&compare](TScaleDataModule& DM, const TListWindowBenchArgs& A) {
        auto form = [](QWidget* W) { return static_cast<TCardsForm*>(W); };
        // the statement as it was: what depends on the goods item computed for every batch
        const auto perRowSql = [](TCardsForm& F) {
            return BuildCardIndexSQL(
                       F.Filter(),
                       [](const QString& Table, const QStringList& Fields, const QString& Alias, const QString& Suffix) {
                           return ::DM()->GetFieldsSQL(Table, Fields, false, Suffix, Alias);
                       },
                       false)
                .FetchText();
        };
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
