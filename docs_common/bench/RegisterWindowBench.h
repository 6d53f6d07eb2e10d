#pragma once
// The benchmark of a register window of documents (incoming or outgoing) on
// the scale shop: the calendar year with the most documents of Table, each
// run the window's statement fetched bare (the floor) and a new window's
// load timed beside it (gridviews/bench/ListWindowBench.h).
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "db/bench/BenchDb.h"
#include "goods/Summary.h"
#include "gridviews/bench/ListWindowBench.h"

#include <QDate>
#include <cstdio>

// Form: the register's window (SetMinDate/SetMaxDate, Open(), Busy(),
// LoadingThread(), MainTable(), Grid, thSummary).
template <class Form>
void RunRegisterWindowBench(TScaleDataModule& DM, const char* Table, const char* Title, int Runs, bool PrintSql)
{
    const int year = BenchValue(*DM.UIBDB(), QStringLiteral("select first 1 extract(year from date_doc) from %1 group by 1 "
                                                            "order by count(*) desc")
                                                 .arg(QLatin1String(Table)))
                         .ToInt();
    std::printf("год %d\n", year);
    auto form = [](QWidget* W) { return static_cast<Form*>(W); };
    TListWindowBenchWindow w;
    w.Make = [year] {
        auto* f = new Form;
        f->SetMinDate(QDateToDateTime(QDate(year, 1, 1)));
        f->SetMaxDate(QDateToDateTime(QDate(year, 12, 31)));
        return f;
    };
    w.Grid = [form](QWidget* W) { return form(W)->Grid; };
    w.Command = [form](QWidget* W) { form(W)->Open(0, 0); };
    w.Thread = [form](QWidget* W) { return form(W)->LoadingThread(); };
    w.Loading = [form](QWidget* W) { return form(W)->Busy(); };
    w.Rows = [form](QWidget* W) { return form(W)->MainTable() ? form(W)->MainTable()->RecordCount() : 0; };
    w.After = [form](QWidget* W) {
        std::printf("  сумма документов в учетных ценах %.2f\n", form(W)->thSummary->GetSummaryIn().ToDouble());
    };
    // a year of a big shop's documents, each summed over its rows, on a loaded machine
    RunListWindowBench(Title, Runs, PrintSql, *DM.UIBDB(), w, 4 * kBenchWaitTimeoutMs);
}
