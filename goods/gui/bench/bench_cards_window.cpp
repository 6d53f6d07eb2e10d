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
#include "datamodule/bench/BenchDataModule.h"
#include "db/demo/ScaleBenchArgs.h"
#include "goods/Summary.h"
#include "goods/gui/CardsForm.h"
#include "gridviews/bench/ListWindowBench.h"

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TScaleBenchArgs cmd;
    cmd.Factor = 1;
    int printSql = 0, runs = 2;
    if (!ParseScaleBenchArgs(app.arguments(), cmd, "bench_cards_window", {{"runs", &runs}, {"sql", &printSql}})) return 2;
    try {
        QTemporaryDir dir;
        QString path = cmd.Path;
        TScaleDataModule dm(path, dir.path(), cmd.Factor);
        auto form = [](QWidget* W) { return static_cast<TCardsForm*>(W); };
        TListWindowBenchWindow w;
        w.Make = [] { return new TCardsForm; };
        w.Grid = [&](QWidget* W) { return form(W)->Grid; };
        w.Command = [&](QWidget* W) { form(W)->Open(0, 0); };
        w.Thread = [&](QWidget* W) { return form(W)->LoadingThread(); };
        w.Loading = [&](QWidget* W) { return form(W)->IsRunning(); };
        w.Rows = [&](QWidget* W) { return form(W)->MainDS() ? form(W)->MainDS()->RecordCount() : 0; };
        w.After = [&](QWidget* W) {
            std::printf("  сумма остатков в ценах продажи %.2f\n", form(W)->Summary()->GetSummaryOut().ToDouble());
        };
        // a million wide rows on a loaded machine
        RunListWindowBench("Картотека (остатки не нулевые, по наименованию)", runs, printSql, *dm.UIBDB(), w,
                           4 * kBenchWaitTimeoutMs);
    } catch (const Exception& e) {
        std::fprintf(stderr, "ошибка: %s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
