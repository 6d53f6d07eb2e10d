// bench_cards_window: the card index window ("Картотека") on the scale shop.
//
//   bench_cards_window [--db <database>] [--scale <factor>] [--runs <n>] [--sql 1]
//
// Without --db a database is made in a temporary folder from the schema, the
// demo shop and the scale volume times <factor> (default 1: a million
// batches). Each run (default 2) fetches the window's statement bare in this
// process (the floor; --sql 1 prints it), then opens a new window with its
// default filters (non-zero balances, ordered by name) and presses
// "Открыть": the time to the first screen of rows painted, to the end of the
// load (the order and the totals made), the longest stop of the window
// meanwhile and the peak memory of the open per row. Goals: first screen
// <= 1 s, load <= 1.5 x the floor, <= 600 bytes a row.
#include "core/DataSet.h"
#include "goods/Summary.h"
#include "goods/gui/CardsForm.h"
#include "gridviews/bench/ListWindowBench.h"

#include <cstdio>

int main(int argc, char** argv)
{
    return RunListWindowBenchMain(argc, argv, "bench_cards_window", {}, [](TScaleDataModule& DM, int Runs, bool PrintSql) {
        auto form = [](QWidget* W) { return static_cast<TCardsForm*>(W); };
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
        // a million wide rows on a loaded machine
        RunListWindowBench("Картотека (остатки не нулевые, по наименованию)", Runs, PrintSql, *DM.UIBDB(), w,
                           4 * kBenchWaitTimeoutMs);
    });
}
