// bench_sales_journal_window: the sales journal window ("Журнал продаж") on
// the scale shop.
//
//   bench_sales_journal_window [--db <database>] [--scale <factor>] [--runs <n>] [--days <n>] [--sql 1]
//
// Without --db a database is made in a temporary folder from the schema, the
// demo shop and the scale volume times <factor> (default 1: 10,000,000 sold
// rows in a year). Each run (default 2) opens a new window for the last
// whole month of sales (or the last <days> days up to the last sale) in its
// default order (by name) and presses "Открыть": the time to the first
// screen of rows painted, to the end of the load (the order and the totals
// made), the longest stop of the window meanwhile and the peak memory of the
// open per row, beside the floor: the statement the window's thread runs,
// fetched bare in the same process (--sql 1 prints it); then "Накладная" on
// the last row (a till receipt of a hundred rows), the time until its window
// shows with its rows. Goals: first screen <= 1 s, load <= 1.5 x the floor,
// <= 600 bytes a row, the document within 1 s.
#include "core/ClientDataSet.h"
#include "core/DataSet.h"
#include "core/DateTime.h"
#include "datamodule/bench/BenchDataModule.h"
#include "db/DBThread.h"
#include "db/bench/BenchDb.h"
#include "db/demo/ScaleBenchArgs.h"
#include "docs_common/EmptyDateEdit.h"
#include "docs_out/gui/OutInvoiceForm.h"
#include "docs_out/gui/OutJournalGoodsForm.h"
#include "goods/Summary.h"
#include "gridviews/ZnDBGrid.h"
#include "gridviews/bench/ListWindowBench.h"
#include "settings/Rights.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TScaleBenchArgs cmd;
    cmd.Factor = 1;
    int printSql = 0, runs = 2, days = 0;
    if (!ParseScaleBenchArgs(app.arguments(), cmd, "bench_sales_journal_window", {{"runs", &runs}, {"sql", &printSql}, {"days", &days}}))
        return 2;
    try {
        QTemporaryDir dir;
        QString path = cmd.Path;
        TScaleDataModule dm(path, dir.path(), cmd.Factor);
        RegisterOutInvoiceForm();
        SetAccessRightCheck([](const QString&) { return true; });  // the document window's right
        const QDate last = DateTimeToQDate(BenchValue(*dm.UIBDB(), QStringLiteral("select max(date_doc) from out_invoices")).ToDateTime());
        QDate from, to;
        if (days > 0) {
            to = last;
            from = last.addDays(1 - days);
        } else {
            // The last whole month before the last sale's.
            from = QDate(last.year(), last.month(), 1).addMonths(-1);
            to = from.addMonths(1).addDays(-1);
        }
        std::printf("период %s - %s\n", qPrintable(from.toString(QStringLiteral("dd.MM.yyyy"))),
                    qPrintable(to.toString(QStringLiteral("dd.MM.yyyy"))));
        // The statement the window's thread runs, taken from a load stopped at once.
        QString sql;
        QMap<QString, Variant> params;
        {
            auto w = std::make_unique<TOutJournalGoodsForm>();
            w->EditMinDate->SetValue(QDateToDateTime(from));
            w->EditMaxDate->SetValue(QDateToDateTime(to));
            w->Open();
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
            auto w = std::make_unique<TOutJournalGoodsForm>();
            w->resize(1200, 900);
            w->show();
            QApplication::processEvents();
            w->EditMinDate->SetValue(QDateToDateTime(from));
            w->EditMaxDate->SetValue(QDateToDateTime(to));
            const TListWindowRun r = BenchListWindow(
                w->Grid, [&] { w->Open(); }, [&] { return w->IsRunning(); },
                [&] { return w->Table() ? w->Table()->RecordCount() : 0; }, "загрузка журнала продаж");
            const Currency total = w->Summary()->GetSummaryOut();
            // "Накладная" on a row of a receipt of a hundred rows: the time
            // until the document's window shows with its rows.
            w->Table()->Last();
            const int64_t receipt = w->Table()->FieldByName(QStringLiteral("ID_OUT_INVOICES"))->AsLargeInt();
            const QList<QWidget*> before = QApplication::topLevelWidgets();
            QElapsedTimer docClock;
            docClock.start();
            w->OpenDocument();
            TOutInvoiceForm* doc = nullptr;
            for (QWidget* t : QApplication::topLevelWidgets())
                if (auto* d = dynamic_cast<TOutInvoiceForm*>(t); d && !before.contains(t)) doc = d;
            const double docMs = double(docClock.nsecsElapsed()) / 1e6;
            std::printf("  «Накладная» (документ %lld): %d строк за %.0f мс (цель <= 1000)\n", (long long)receipt,
                        doc && doc->IsOpened() ? doc->Document().TaThis.RecordCount() : -1, docMs);
            delete doc;
            w.reset();
            std::printf("журнал продаж: строк в окне %d, в голой выборке %lld, сумма %.2f\n", r.Rows, (long long)floorRows,
                        total.ToDouble());
            PrintListWindowRun("Журнал продаж (месяц, по наименованию)", run, r, floor);
        }
    } catch (const Exception& e) {
        std::fprintf(stderr, "ошибка: %s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
