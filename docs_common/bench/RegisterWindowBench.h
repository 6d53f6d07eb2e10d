#pragma once
// The benchmark of a register window of documents (incoming or outgoing) on
// the scale shop: the calendar year with the most documents of Table, each
// run the window's statement fetched bare (the floor) and a new window's
// load timed beside it (gridviews/bench/ListWindowBench.h).
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "db/bench/BenchDb.h"
#include "docs_common/dbtests/CompareStatementRows.h"
#include "goods/PricingRules.h"
#include "goods/Summary.h"
#include "gridviews/bench/ListWindowBench.h"

#include <QDate>
#include <QElapsedTimer>
#include <cstdio>

// The calendar year with the most documents of Table.
inline int RegisterBenchYear(TFbDatabase& DB, const char* Table)
{
    return BenchValue(DB, QStringLiteral("select first 1 extract(year from date_doc) from %1 group by 1 order by count(*) desc")
                              .arg(QLatin1String(Table)))
        .ToInt();
}

// --compare 1: the register's statement for that year (New) beside the
// statement it replaced (Old), both built from the same Filter (the year's
// period, ordered by the document's ID so that the n-th rows belong
// together); prints the rows compared and the values that differ.
template <class Filter, class Build>
void CompareRegisterStatements(TFbDatabase& DB, const char* Table, const QList<int>& Rates, Build Old, Build New)
{
    const int year = RegisterBenchYear(DB, Table);
    Filter f;
    f.MinDate = QDate(year, 1, 1);
    f.MaxDate = QDate(year, 12, 31);
    f.Order = 9;
    const TPricingRules rules;
    TFbDatabase db;
    db.AssignConnectionParams(DB);
    db.Open();
    TFbTransaction tr(nullptr, &db);
    tr.SetParams(false, false, false);
    tr.StartTransaction();
    QElapsedTimer t;
    t.start();
    const TStatementRowsComparison r = CompareStatementRows(tr, Old(f, Rates, rules), New(f, Rates, rules));
    std::printf("сравнение с однопроходным запросом за %d год (загрузка машины %s): строк %lld, различий %lld, %.1f с\n",
                year, BenchLoadAverage().constData(), (long long)r.Rows, (long long)r.Differences,
                double(t.elapsed()) / 1000.0);
    if (r.Differences) std::printf("  первое различие: %s\n", qPrintable(r.First));
    std::fflush(stdout);
    tr.Commit();
    db.Close();
}

// Form: the register's window (SetMinDate/SetMaxDate, Open(), Busy(),
// LoadingThread(), MainTable(), Grid, thSummary).
template <class Form>
void RunRegisterWindowBench(TScaleDataModule& DM, const char* Table, const char* Title, const TListWindowBenchArgs& A)
{
    const int year = RegisterBenchYear(*DM.UIBDB(), Table);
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
        // the incoming register totals accounting prices, the outgoing one sale prices
        std::printf("  сумма документов в учетных ценах %.2f, в ценах продажи %.2f\n",
                    form(W)->thSummary->GetSummaryIn().ToDouble(), form(W)->thSummary->GetSummaryOut().ToDouble());
    };
    // a year of a big shop's documents, each summed over its rows, on a loaded machine
    RunListWindowBench(Title, A, DM, w, 4 * kBenchWaitTimeoutMs);
}
