// bench_sales_reads: what the statements of the sales journal and of the
// register of outgoing documents read on the scale shop.
//
//   bench_sales_reads [--db <database>] [--scale <factor>] [--what 0|1] [--runs <n>] [--sql 1]
//
// Without --db a database is made in a temporary folder from the schema, the
// demo shop and the scale volume times <factor> (default 1). --what 0 takes
// the sales journal's statement for the last whole month of sales, --what 1
// the register's for the calendar year with the most documents (the shop's
// last), both when not given: each as its window runs it (taken from a load
// started and stopped at once, as the windows' benchmarks take their floor;
// --sql 1 prints it). Each round (default 2) fetches it bare to its end
// through our Firebird layer on a new attachment, every other one closed
// first (an engine cache of its own), and prints the rows, the time, the
// records the attachment read meanwhile per table (by an index and in the
// table's order, in all and per row, per document for the register; the
// RDB$ tables are what the prepare reads of the engine's dictionary) and its
// page fetches and reads from disk in all and per row (TFbDatabase::TableReads
// and PageReads before and after).
#include "docs_common/bench/RegisterWindowBench.h"
#include "docs_out/gui/OutInvoicesListForm.h"
#include "docs_out/gui/bench/SalesJournalBench.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct TReadStatement {
    QString Title;
    const char* Per;  // what a row is
    QString SQL;
    QMap<QString, Variant> Params;
};

void PrintReads(const TReadStatement& S, int Round, const TFbDatabase& DB, const TBareFetch& R)
{
    const int64_t Rows = R.Rows;
    const double Ms = R.Ms;
    const double n = double(std::max<int64_t>(1, Rows));
    std::printf("%s, прогон %d (загрузка машины %s):\n", qPrintable(S.Title), Round, BenchLoadAverage().constData());
    std::printf("  строк %lld; голая выборка %.1f мс; кэш ядра %s\n", (long long)Rows, Ms,
                DB.CachePages > 0 ? qPrintable(QStringLiteral("%1 страниц").arg(DB.CachePages)) : "по умолчанию");
    std::printf("  страниц: обращений %lld (%.2f на %s), прочитано с диска %lld (%.2f на %s)\n",
                (long long)R.Pages.Fetches, double(R.Pages.Fetches) / n, S.Per, (long long)R.Pages.Reads,
                double(R.Pages.Reads) / n, S.Per);
    // the columns counted in characters (the captions are Cyrillic)
    const QString per = QStringLiteral("на %1").arg(QString::fromUtf8(S.Per));
    std::printf("  %s%s%s%s%s\n", qPrintable(QStringLiteral("записей таблицы").leftJustified(32)),
                qPrintable(QStringLiteral("по индексу").rightJustified(14)), qPrintable(per.rightJustified(12)),
                qPrintable(QStringLiteral("по порядку").rightJustified(14)), qPrintable(per.rightJustified(12)));
    for (const TFbDatabase::TTableReads& t : R.Tables)
        std::printf("  %-32s%14lld%12.3f%14lld%12.3f\n", qPrintable(t.Table), (long long)t.ByIndex,
                    double(t.ByIndex) / n, (long long)t.InOrder, double(t.InOrder) / n);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    static int what = -1;
    return RunListWindowBenchMain(argc, argv, "bench_sales_reads", {{"what", &what}},
                                  [](TScaleDataModule& DM, const TListWindowBenchArgs& A) {
        const int Runs = A.Runs;
        const bool PrintSql = A.PrintSql;
        if (what < -1 || what > 1) throw Exception(QStringLiteral("--what 0 (журнал продаж) или 1 (реестр расходных документов)"));
        TFbDatabase& DB = *DM.UIBDB();
        std::vector<TReadStatement> statements;
        if (what != 1) {
            const auto [from, to] = SalesJournalBenchPeriod(DB, 0);
            TReadStatement s{QStringLiteral("Журнал продаж (%1 - %2)")
                                 .arg(from.toString(QStringLiteral("dd.MM.yyyy")), to.toString(QStringLiteral("dd.MM.yyyy"))),
                             "строку"};
            s.SQL = ListWindowStatement(SalesJournalBenchWindow(from, to), s.Params, PrintSql);
            statements.push_back(std::move(s));
        }
        if (what != 0) {
            const int year = RegisterBenchYear(DB, "out_invoices");
            TReadStatement s{QStringLiteral("Реестр расходных документов (%1 год)").arg(year), "документ"};
            s.SQL = ListWindowStatement(RegisterBenchWindow<TOutInvoicesListForm>(year), s.Params, PrintSql);
            statements.push_back(std::move(s));
        }
        for (const TReadStatement& s : statements)
            for (int run = 1; run <= Runs; ++run) {
                DM->Disconnect();
                PrintReads(s, run, DB, BenchBareFetch(DB, s.SQL, s.Params));
            }
    });
}
