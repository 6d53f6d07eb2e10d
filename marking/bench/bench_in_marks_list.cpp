// bench_in_marks_list: the list of "Марки в приходных документах" as its
// window reads it, over 1,000,000 marks written into the incoming rows of the
// scale shop.
//
//   bench_in_marks_list [--db <database>] [--scale <factor>] [--marks <n>]
//
// Ours: the window's list thread (the execute block, the last document's name
// written on the thread for every row) into its table in memory until its
// end handler ran; isql-fb: the same execute block, its output discarded,
// less its start and attachment. Both without filters and with the last
// month of incoming dates. Printed: the rows, both times, the ratio ours/isql
// (goal <= 1.3) and the bytes the table holds per row (peak growth).
#include "core/DateTime.h"
#include "datamodule/LookupSql.h"
#include "db/FbClient.h"
#include "marking/bench/MarksListBench.h"
#include "marking/marks/InMarksQuery.h"

#include <QDate>
#include <cstdio>

namespace {

void prepare(TFbDatabase& db, int Marks)
{
    const int64_t have = BenchScalar(db, "select count(*) from in_invoices_marks where sgtin starting with 'BM'");
    if (have >= Marks) return;
    std::printf("пишу %d марок...\n", Marks);
    std::fflush(stdout);
    QElapsedTimer t;
    t.start();
    // The marks spread over the incoming rows, every status and acceptance
    // type, and an exchange record for every third mark.
    const int64_t rows = std::max<int64_t>(1, BenchScalar(db, "select count(*) from in_invoices_rows"));
    const int64_t per = (Marks + rows - 1) / rows;
    MarksBenchExec(db, QStringLiteral("execute block as\n"
                            "  declare variable r bigint; declare variable n integer = 0; declare variable k integer;\n"
                            "  declare variable m bigint;\n"
                            "begin\n"
                            "  for select id from in_invoices_rows order by id into :r do begin\n"
                            "    k = 0;\n"
                            "    while (k < %2 and n < %1) do begin\n"
                            "      insert into in_invoices_marks (id_in_invoices_rows, sgtin, barcode, io_status, sent_type)\n"
                            "        values (:r, 'BM' || lpad(:n, 25, '0'), '01046012345002102' || lpad(:n, 13, '0'),\n"
                            "          iif(mod(:n, 9) = 0, null, mod(:n, 9)), iif(mod(:n, 3) = 2, null, mod(:n, 3))) returning id into :m;\n"
                            "      if (mod(:n, 3) = 0) then\n"
                            "        insert into in_invoices_marks_io (id_in_invoices_marks, io_type, document_id, document_dt, doc_type,\n"
                            "          oper_result, oper_result_text) values (:m, 1, 'bench-' || :n, current_timestamp, '416', 1, 'Принято');\n"
                            "      n = n + 1;\n"
                            "      k = k + 1;\n"
                            "    end\n"
                            "    if (n >= %1) then leave;\n"
                            "  end\n"
                            "end")
                 .arg(Marks)
                 .arg(per));
    std::printf("записано за %.1f с\n", t.elapsed() / 1000.0);
}

}  // namespace

int main(int argc, char** argv)
{
    int marks = 1000000;
    return RunScaleBench(argc, argv, "bench_in_marks_list", 0.01, {{"marks", &marks}}, [&](TScaleBenchRun& Run) {
        TFbDatabase* db = Run.DB;
        prepare(*db, marks);
        TInMarksFilter all;
        all.IsMarking = 1;  // "Марка": the marked rows
        TInMarksFilter month = all;
        const QDate last = DateTimeToQDate(Variant(BenchScalar(*db, "select datediff(day from date '1899-12-30' to max(date_doc)) from in_invoices")).ToDouble());
        month.MinDate = last.addMonths(-1);
        month.MaxDate = last;
        for (const auto& [name, f] : {std::pair{"без фильтров", all}, {"за месяц", month}}) {
            const TInMarksSQL q = BuildInMarksSQL(f);
            MarksBenchCompare(Run, name, q.SQL, q.Params, QStringLiteral("Идет сбор данных по маркам в приходных документах"), true);
        }
        std::printf("пик памяти: %ld КБ\n", BenchPeakKb());
    });
}
