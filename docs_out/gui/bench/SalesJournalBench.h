#pragma once
// The sales journal window ("Журнал продаж") as the benchmarks on the scale
// shop drive it: its period and the window with that period.
#include "core/DateTime.h"
#include "db/bench/BenchDb.h"
#include "docs_common/EmptyDateEdit.h"
#include "docs_out/gui/OutJournalGoodsForm.h"
#include "gridviews/bench/ListWindowBench.h"

#include <QDate>
#include <cstdio>
#include <utility>

// The last whole month before the last sale's or, with Days, the last Days
// days up to the last sale; printed.
inline std::pair<QDate, QDate> SalesJournalBenchPeriod(TFbDatabase& DB, int Days)
{
    const QDate last = DateTimeToQDate(BenchValue(DB, QStringLiteral("select max(date_doc) from out_invoices")).ToDateTime());
    QDate from, to;
    if (Days > 0) {
        to = last;
        from = last.addDays(1 - Days);
    } else {
        from = QDate(last.year(), last.month(), 1).addMonths(-1);
        to = from.addMonths(1).addDays(-1);
    }
    std::printf("период %s - %s\n", qPrintable(from.toString(QStringLiteral("dd.MM.yyyy"))),
                qPrintable(to.toString(QStringLiteral("dd.MM.yyyy"))));
    return {from, to};
}

// The journal's window for the period, in its default order (by name); its
// command is "Открыть". No After.
inline TListWindowBenchWindow SalesJournalBenchWindow(const QDate& From, const QDate& To)
{
    auto form = [](QWidget* W) { return static_cast<TOutJournalGoodsForm*>(W); };
    TListWindowBenchWindow w;
    w.Make = [From, To] {
        auto* f = new TOutJournalGoodsForm;
        f->EditMinDate->SetValue(QDateToDateTime(From));
        f->EditMaxDate->SetValue(QDateToDateTime(To));
        return f;
    };
    w.Grid = [form](QWidget* W) { return form(W)->Grid; };
    w.Command = [form](QWidget* W) { form(W)->Open(); };
    w.Thread = [form](QWidget* W) { return form(W)->LoadingThread(); };
    w.Loading = [form](QWidget* W) { return form(W)->IsRunning(); };
    w.Rows = [form](QWidget* W) { return form(W)->Table() ? form(W)->Table()->RecordCount() : 0; };
    return w;
}
