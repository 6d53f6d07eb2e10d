// bench_out_list_window: the register of расходных documents on the scale shop.
//
//   bench_out_list_window [--db <database>] [--scale <factor>] [--runs <n>] [--sql 1]
//
// Without --db a database is made in a temporary folder from the schema, the
// demo shop and the scale volume times <factor> (default 1). Each run
// (default 2) fetches the window's statement for the calendar year with
// the most documents bare in this process (the floor; --sql 1 prints it), then opens a
// new window for that year and presses "Открыть": the time to the first
// screen of rows painted, to the end of the load (the totals made), the
// longest stop of the window meanwhile and the peak memory of the open per
// row. Goals: first screen <= 1 s, load <= 1.5 x the floor, <= 600 bytes a row.
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "datamodule/bench/BenchDataModule.h"
#include "db/bench/BenchDb.h"
#include "db/demo/ScaleBenchArgs.h"
#include "docs_out/gui/OutInvoicesListForm.h"
#include "goods/Summary.h"
#include "gridviews/bench/ListWindowBench.h"
#include "settings/Rights.h"

#include <QApplication>
#include <QDate>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TScaleBenchArgs cmd;
    cmd.Factor = 1;
    int printSql = 0, runs = 2;
    if (!ParseScaleBenchArgs(app.arguments(), cmd, "bench_out_list_window", {{"runs", &runs}, {"sql", &printSql}})) return 2;
    try {
        QTemporaryDir dir;
        QString path = cmd.Path;
        TScaleDataModule dm(path, dir.path(), cmd.Factor);
        SetAccessRightCheck([](const QString&) { return true; });
        // The calendar year with the most documents.
        const int year = BenchValue(*dm.UIBDB(), QStringLiteral("select first 1 extract(year from date_doc) from out_invoices group by 1 "
                                                                "order by count(*) desc"))
                             .ToInt();
        std::printf("год %d\n", year);
        auto form = [](QWidget* W) { return static_cast<TOutInvoicesListForm*>(W); };
        TListWindowBenchWindow w;
        w.Make = [&] {
            auto* f = new TOutInvoicesListForm;
            f->SetMinDate(QDateToDateTime(QDate(year, 1, 1)));
            f->SetMaxDate(QDateToDateTime(QDate(year, 12, 31)));
            return f;
        };
        w.Grid = [&](QWidget* W) { return form(W)->Grid; };
        w.Command = [&](QWidget* W) { form(W)->Open(); };
        w.Thread = [&](QWidget* W) { return form(W)->LoadingThread(); };
        w.Loading = [&](QWidget* W) { return form(W)->Busy(); };
        w.Rows = [&](QWidget* W) { return form(W)->MainTable() ? form(W)->MainTable()->RecordCount() : 0; };
        w.After = [&](QWidget* W) {
            std::printf("  сумма документов в учетных ценах %.2f\n", form(W)->thSummary->GetSummaryIn().ToDouble());
        };
        RunListWindowBench("Реестр расходных документов (год)", runs, printSql, *dm.UIBDB(), w);
    } catch (const Exception& e) {
        std::fprintf(stderr, "ошибка: %s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
