// bench_out_marks_list: the list of "Марки в расходных документах" as its
// window reads it, over 1,000,000 marks written into the outgoing rows of the
// scale shop (in a scratch database of a temporary folder unless --db names
// one; the folder goes when the run ends).
//
//   bench_out_marks_list [--db <database>] [--scale <factor>] [--marks <n>]
//
// Ours: the window's list thread (the statement, the last document's name
// written on the thread for every row) into its table in memory until its
// end handler ran; isql-fb: the same statement, its output discarded, less
// its start and attachment, and its count of the same rows. Both without
// filters and with the last month of outgoing dates. Printed: the rows, both
// times, the ratio ours/isql (goal <= 1.3) and the bytes the table holds per
// row (peak growth).
#include "core/DateTime.h"
#include "datamodule/LookupSql.h"
#include "db/FbClient.h"
#include "marking/bench/MarksListBench.h"
#include "marking/marks/OutMarksQuery.h"

#include <QDate>
#include <cstdio>

namespace {

// Outgoing sales with one row per incoming batch, the marks spread over the
// rows: every status and acceptance type, an exchange record for every third.
void prepare(TFbDatabase& db, int Marks)
{
    const int64_t have = BenchScalar(db, "select count(*) from out_invoices_marks where sgtin starting with 'BO'");
    if (have >= Marks) return;
    std::printf("пишу %d исходящих марок...\n", Marks);
    std::fflush(stdout);
    QElapsedTimer t;
    t.start();
    const int64_t batches = std::max<int64_t>(1, BenchScalar(db, "select count(*) from in_invoices_rows"));
    const int rows = int(std::min<int64_t>(batches, std::max(1, Marks / 1000)));
    const int per = (Marks + rows - 1) / rows;
    MarksBenchExec(db, QStringLiteral("execute block as\n"
                            "  declare variable b bigint; declare variable g bigint; declare variable d bigint = 0;\n"
                            "  declare variable r bigint; declare variable m bigint; declare variable n integer = 0;\n"
                            "  declare variable k integer; declare variable c integer = 0;\n"
                            "  declare variable st bigint; declare variable org bigint; declare variable reason bigint;\n"
                            "begin\n"
                            "  select first 1 id from orgs where is_storage = 1 order by id into :st;\n"
                            "  select first 1 id from orgs where is_out_orgs = 1 order by id into :org;\n"
                            "  select first 1 id from doc_reasons where coalesce(invoice_type, 0) = 0 and coalesce(mdlp_rr, 0) = 0\n"
                            "    and coalesce(mdlp_withdrawal_type, 0) = 0 and coalesce(mdlp_withdrawal_wo_kkt, 0) = 0\n"
                            "    and coalesce(mdlp_destruction_type, 0) = 0 order by id into :reason;\n"
                            "  for select first %3 id, id_goods from in_invoices_rows order by id into :b, :g do begin\n"
                            "    if (mod(:c, 100) = 0) then\n"
                            "      insert into out_invoices (number_doc, date_doc, id_storage, id_orgs, id_doc_reasons)\n"
                            "        values (:c, dateadd(-mod(:c / 100, 365) day to current_date), :st, :org, :reason) returning id into :d;\n"
                            "    insert into out_invoices_rows (id_out_invoices, id_in_invoices_rows, id_goods, quantity, quantity_dnmr, price, nds)\n"
                            "      values (:d, :b, :g, %2, 1, 100, 10) returning id into :r;\n"
                            "    c = c + 1;\n"
                            "    k = 0;\n"
                            "    while (k < %2 and n < %1) do begin\n"
                            "      insert into out_invoices_marks (id_out_invoices_rows, sgtin, barcode, io_status, sent_type)\n"
                            "        values (:r, 'BO' || lpad(:n, 25, '0'), '01046012345002102' || lpad(:n, 13, '0'),\n"
                            "          iif(mod(:n, 9) = 0, null, mod(:n, 9)), iif(mod(:n, 3) = 2, null, mod(:n, 3))) returning id into :m;\n"
                            "      if (mod(:n, 3) = 0) then\n"
                            "        insert into out_invoices_marks_io (id_out_invoices_marks, io_type, document_id, document_dt, doc_type,\n"
                            "          oper_result, oper_result_text) values (:m, 1, 'bench-' || :n, current_timestamp, '415', 1, 'Принято');\n"
                            "      n = n + 1;\n"
                            "      k = k + 1;\n"
                            "    end\n"
                            "    if (n >= %1) then leave;\n"
                            "  end\n"
                            "end")
                 .arg(Marks)
                 .arg(per)
                 .arg(rows));
    std::printf("записано %lld марок за %.1f с\n", (long long)BenchScalar(db, "select count(*) from out_invoices_marks where sgtin starting with 'BO'"),
                t.elapsed() / 1000.0);
}

}  // namespace

int main(int argc, char** argv)
{
    int marks = 1000000;
    return RunScaleBench(argc, argv, "bench_out_marks_list", 0.01, {{"marks", &marks}}, [&](TScaleBenchRun& Run) {
        TFbDatabase* db = Run.DB;
        prepare(*db, marks);
        TOutMarksFilter all;
        all.IsMarking = 1;  // "Марка": the marked rows
        TOutMarksFilter month = all;
        const QDate last =
            DateTimeToQDate(Variant(BenchScalar(*db, "select datediff(day from date '1899-12-30' to max(date_doc)) from out_invoices")).ToDouble());
        month.MinDate = last.addMonths(-1);
        month.MaxDate = last;
        for (const auto& [name, f] : {std::pair{"без фильтров", all}, {"за месяц", month}}) {
            const TOutMarksSQL q = BuildOutMarksSQL(f);
            MarksBenchCompare(Run, name, q.SQL, q.Params, QStringLiteral("Идет сбор данных по маркам в перебросах"), false);
        }
        std::printf("пик памяти: %ld КБ\n", BenchPeakKb());
    });
}
