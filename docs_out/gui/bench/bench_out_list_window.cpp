// bench_out_list_window: the register of outgoing documents on the scale shop.
//
//   bench_out_list_window [--db <database>] [--scale <factor>] [--runs <n>] [--sql 1] [--compare 1]
//
// Without --db a database is made in a temporary folder from the schema, the
// demo shop and the scale volume times <factor> (default 1). Each run
// (default 2) fetches the window's statement for the calendar year with the
// most documents bare in this process (the floor; --sql 1 prints it), then
// opens a new window for that year and presses "Открыть": the time to the
// first screen of rows painted, to the end of the load (the order and the
// totals made), the longest stop of the window meanwhile and the peak memory
// of the open per row. Goals: first screen <= 1 s, load <= 1.5 x the floor,
// <= 600 bytes a row.
//
// --compare 1 runs, before the rounds, the register's statement for that
// year beside the one-pass statement it replaced (every sum over the rows in
// one grouped pass) and prints the rows compared and the values that differ.
#include "docs_out/gui/OutInvoicesListForm.h"
#include "docs_common/bench/RegisterWindowBench.h"
#include "docs_out/dbtests/OutInvoicesListSinglePassSQL.h"

namespace {
void CompareWithOnePass(TFbDatabase& DB)
{
    const int year = BenchValue(DB, QStringLiteral("select first 1 extract(year from date_doc) from out_invoices group by 1 "
                                                   "order by count(*) desc"))
                         .ToInt();
    TOutInvoicesListFilter f;
    f.MinDate = QDate(year, 1, 1);
    f.MaxDate = QDate(year, 12, 31);
    f.Order = 9;  // by the document's ID: the n-th rows belong together
    const QList<int> rates = SummaryEnumRates();
    const TPricingRules rules;
    TFbDatabase db;
    db.AssignConnectionParams(DB);
    db.Open();
    TFbTransaction tr(nullptr, &db);
    tr.SetParams(false, false, false);
    tr.StartTransaction();
    QElapsedTimer t;
    t.start();
    const TStatementRowsComparison r =
        CompareStatementRows(tr, BuildOutInvoicesListSinglePassSQL(f, rates, rules), BuildOutInvoicesListSQL(f, rates, rules));
    std::printf("сравнение с однопроходным запросом за %d год (загрузка машины %s): строк %lld, различий %lld, %.1f с\n",
                year, BenchLoadAverage().constData(), (long long)r.Rows, (long long)r.Differences,
                double(t.elapsed()) / 1000.0);
    if (r.Differences) std::printf("  первое различие: %s\n", qPrintable(r.First));
    std::fflush(stdout);
    tr.Commit();
    db.Close();
}
}  // namespace

int main(int argc, char** argv)
{
    static int compare = 0;
    return RunListWindowBenchMain(argc, argv, "bench_out_list_window", {{"compare", &compare}},
                                  [](TScaleDataModule& DM, int Runs, bool PrintSql) {
        if (compare) CompareWithOnePass(*DM.UIBDB());
        RunRegisterWindowBench<TOutInvoicesListForm>(DM, "out_invoices", "Реестр расходных документов (год)", Runs, PrintSql);
    });
}
