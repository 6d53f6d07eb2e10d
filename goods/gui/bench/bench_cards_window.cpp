// bench_cards_window: the card index window ("Картотека") on the scale shop.
//
//   bench_cards_window [--db <database>] [--scale <factor>] [--runs <n>] [--sql 1]
//
// Without --db a database is made in a temporary folder from the schema, the
// demo shop and the scale volume times <factor> (default 1: a million
// batches). Each run (default 2) opens a new window with its default filters
// (non-zero balances, ordered by name) and presses "Открыть": the time to the
// first screen of rows painted, to the end of the load (the order and the
// totals made), the longest stop of the window meanwhile and the peak memory
// of the open per row, beside the floor: the statement the window's thread
// runs, fetched bare in the same process (--sql 1 prints it). Goals: first screen <= 1 s, load
// <= 1.5 x the floor, <= 600 bytes a row.
#include "core/ClientDataSet.h"
#include "core/DataSet.h"
#include "datamodule/bench/BenchDataModule.h"
#include "db/DBThread.h"
#include "db/demo/ScaleBenchArgs.h"
#include "goods/Summary.h"
#include "goods/gui/CardsForm.h"
#include "gridviews/ZnDBGrid.h"
#include "gridviews/bench/ListWindowBench.h"

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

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
        // The statement the window's thread runs, taken from a load stopped at once.
        QString sql;
        QMap<QString, Variant> params;
        {
            auto w = std::make_unique<TCardsForm>();
            w->Open(0, 0);
            if (TDBThread* th = w->LoadingThread()) {
                sql = th->SQLText;
                params = th->Params();
                StopDBThread(th);
            }
        }
        if (sql.isEmpty()) throw Exception(QStringLiteral("окно не начало загрузку"));
        if (printSql) {
            std::printf("%s\n", qPrintable(sql));
            for (auto it = params.cbegin(); it != params.cend(); ++it)
                std::printf(":%s = %s\n", qPrintable(it.key()), qPrintable(it.value().ToString()));
        }
        for (int run = 1; run <= runs; ++run) {
            // The floor first, then the window on the same warm caches.
            int64_t floorRows = 0;
            const double floor = BenchBareFetch(*dm.UIBDB(), sql, params, &floorRows);
            auto w = std::make_unique<TCardsForm>();
            w->resize(1200, 900);
            w->show();
            QApplication::processEvents();
            const TListWindowRun r = BenchListWindow(
                w->Grid, [&] { w->Open(0, 0); }, [&] { return w->IsRunning(); },
                [&] { return w->MainDS() ? w->MainDS()->RecordCount() : 0; }, "загрузка картотеки",
                // a million wide rows on a loaded machine
                4 * kBenchWaitTimeoutMs);
            const Currency total = w->Summary()->GetSummaryOut();
            w.reset();
            std::printf("картотека: строк в окне %d, в голой выборке %lld, сумма %.2f\n", r.Rows, (long long)floorRows,
                        total.ToDouble());
            PrintListWindowRun("Картотека (остатки не нулевые, по наименованию)", run, r, floor);
        }
    } catch (const Exception& e) {
        std::fprintf(stderr, "ошибка: %s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
