// bench_in_list_window: the register of incoming documents on the scale shop.
//
//   bench_in_list_window [--db <database>] [--scale <factor>] [--runs <n>] [--sql 1] [--caches <pages>] [--compare 1]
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
// --caches <pages> prints pairs of floors instead of the runs: the engine's
// own page cache (2,048 pages) against <pages>, each with the process's page
// faults and processor time and the pages read during its fetch.
//
// --compare 1 runs, before the rounds, the register's statement for that
// year beside the one-pass statement it replaced (every sum over the rows in
// one grouped pass) and prints the rows compared and the values that differ.
#include "docs_in/gui/InInvoicesListForm.h"
#include "docs_common/bench/RegisterWindowBench.h"
#include "docs_in/dbtests/InInvoicesListSinglePassSQL.h"
#include "goods/Summary.h"

int main(int argc, char** argv)
{
    static int compare = 0;
    return RunListWindowBenchMain(argc, argv, "bench_in_list_window", {{"compare", &compare}},
                                  [](TScaleDataModule& DM, const TListWindowBenchArgs& A) {
        if (compare)
            CompareRegisterStatements<TInInvoicesListFilter>(*DM.UIBDB(), "in_invoices", SummaryEnumRates(),
                                                             &BuildInInvoicesListSinglePassSQL, &BuildInInvoicesListSQL);
        RunRegisterWindowBench<TInInvoicesListForm>(DM, "in_invoices", "Реестр приходных накладных (год)", A);
    });
}
