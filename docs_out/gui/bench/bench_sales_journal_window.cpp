// bench_sales_journal_window: the sales journal window ("Журнал продаж") on
// the scale shop.
//
//   bench_sales_journal_window [--db <database>] [--scale <factor>] [--runs <n>] [--days <n>] [--sql 1] [--caches <pages>]
//
// Without --db a database is made in a temporary folder from the schema, the
// demo shop and the scale volume times <factor> (default 1: 10,000,000 sold
// rows in a year). The period is the last whole month of sales (or the last
// <days> days up to the last sale), in the journal's default order (by
// name). Each run (default 2) fetches the window's statement bare in this
// process (the floor; --sql 1 prints it), then opens a new window and
// presses "Открыть": the time to the first screen of rows painted, to the end
// of the load (the order and the totals made), the longest stop of the window
// meanwhile and the peak memory of the open per row; then "Накладная" on the
// last row (a till receipt of a hundred rows), the time until its window
// shows with its rows. Goals: first screen <= 1 s, load <= 1.5 x the floor,
// <= 600 bytes a row, the document within 1 s.
//
// --caches <pages> prints pairs of floors instead of the runs: the engine's
// own page cache (2,048 pages) against <pages>, each with the process's page
// faults and processor time and the pages read during its fetch.
#include "core/DataSet.h"
#include "core/DateTime.h"
#include "db/bench/BenchDb.h"
#include "docs_common/EmptyDateEdit.h"
#include "docs_out/gui/OutInvoiceForm.h"
#include "docs_out/gui/OutJournalGoodsForm.h"
#include "goods/Summary.h"
#include "gridviews/bench/ListWindowBench.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    int days = 0;
    return RunListWindowBenchMain(argc, argv, "bench_sales_journal_window", {{"days", &days}},
                                  [&days](TScaleDataModule& DM, const TListWindowBenchArgs& A) {
        RegisterOutInvoiceForm();
        const QDate last = DateTimeToQDate(BenchValue(*DM.UIBDB(), QStringLiteral("select max(date_doc) from out_invoices")).ToDateTime());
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
        auto form = [](QWidget* W) { return static_cast<TOutJournalGoodsForm*>(W); };
        TListWindowBenchWindow w;
        w.Make = [&] {
            auto* f = new TOutJournalGoodsForm;
            f->EditMinDate->SetValue(QDateToDateTime(from));
            f->EditMaxDate->SetValue(QDateToDateTime(to));
            return f;
        };
        w.Grid = [&](QWidget* W) { return form(W)->Grid; };
        w.Command = [&](QWidget* W) { form(W)->Open(); };
        w.Thread = [&](QWidget* W) { return form(W)->LoadingThread(); };
        w.Loading = [&](QWidget* W) { return form(W)->IsRunning(); };
        w.Rows = [&](QWidget* W) { return form(W)->Table() ? form(W)->Table()->RecordCount() : 0; };
        w.After = [&](QWidget* W) {
            TOutJournalGoodsForm* f = form(W);
            std::printf("  сумма продаж %.2f\n", f->Summary()->GetSummaryOut().ToDouble());
            // "Накладная" on the last row, a receipt of a hundred rows: the
            // time until the document's window shows with its rows.
            f->Table()->Last();
            const int64_t receipt = f->Table()->FieldByName(QStringLiteral("ID_OUT_INVOICES"))->AsLargeInt();
            const QList<QWidget*> before = QApplication::topLevelWidgets();
            QElapsedTimer clock;
            clock.start();
            f->OpenDocument();
            TOutInvoiceForm* doc = nullptr;
            for (QWidget* t : QApplication::topLevelWidgets())
                if (auto* d = dynamic_cast<TOutInvoiceForm*>(t); d && !before.contains(t)) doc = d;
            const double ms = double(clock.nsecsElapsed()) / 1e6;
            std::printf("  «Накладная» (документ %lld): %d строк за %.0f мс (цель <= 1000)\n", (long long)receipt,
                        doc && doc->IsOpened() ? doc->Document().TaThis.RecordCount() : -1, ms);
            delete doc;
        };
        RunListWindowBench("Журнал продаж (период, по наименованию)", A, DM, w,
                           2 * kBenchWaitTimeoutMs);
    });
}
