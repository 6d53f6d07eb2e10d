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
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/bench/BenchWait.h"
#include "datamodule/LookupSql.h"
#include "datamodule/bench/ScaleBench.h"
#include "db/DBThread.h"
#include "db/FbClient.h"
#include "db/bench/BenchDb.h"
#include "marking/marks/InMarksQuery.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>

namespace {

void exec(TFbDatabase& db, const QString& sql)
{
    TFbTransaction tr(nullptr, &db);
    tr.StartTransaction();
    LkExec(&db, &tr, sql);
    tr.Commit();
}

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
    exec(db, QStringLiteral("execute block as\n"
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

double ours(const TInMarksSQL& Q, int& Rows, long& Bytes)
{
    double best = 1e300;
    for (int i = 0; i < 2; ++i) {
        BenchResetPeak();
        const long before = BenchPeakKb();
        QElapsedTimer t;
        t.start();
        TClientDataSet cds;
        bool done = false;
        QString error;
        TDBThread* th = NewListQueryThread(Q.SQL, Q.Params, &cds, QStringLiteral("Идет сбор данных по маркам в приходных документах"),
                                           nullptr, [&](TDBThread* tt) {
                                               error = tt->ExceptionMessage();
                                               cds.First();
                                               done = true;
                                           });
        th->OnPostRecord = [](TDBThread*, TDataSet* D) { MarksNameLastDocument(D); };
        th->Start();
        BenchWaitUntil([&] { return done; }, "конец чтения списка марок", 30 * 60 * 1000);
        if (!error.isEmpty()) throw Exception(error);
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
        Rows = cds.RecordCount();
        Bytes = Rows > 0 ? (BenchPeakKb() - before) * 1024 / Rows : 0;
    }
    return best;
}

// The block for isql: input parameters written in as values.
QString isqlText(const TInMarksSQL& Q)
{
    QString s = Q.SQL;
    for (const auto& p : Q.Params)
        s.replace(QStringLiteral(":") + p.first + QStringLiteral(")"),
                  QStringLiteral("'") + DateTimeToQDate(p.second.ToDouble()).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("')"))
            .replace(QStringLiteral(":") + p.first + QStringLiteral(","),
                     QStringLiteral("'") + DateTimeToQDate(p.second.ToDouble()).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("',"));
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    int marks = 1000000;
    return RunScaleBench(argc, argv, "bench_in_marks_list", 0.01, {{"marks", &marks}}, [&](TScaleBenchRun& Run) {
        TFbDatabase* db = Run.DB;
        prepare(*db, marks);
        const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
        TInMarksFilter all;
        all.IsMarking = 1;  // "Марка": the marked rows
        TInMarksFilter month = all;
        const QDate last = DateTimeToQDate(Variant(BenchScalar(*db, "select datediff(day from date '1899-12-30' to max(date_doc)) from in_invoices")).ToDouble());
        month.MinDate = last.addMonths(-1);
        month.MaxDate = last;
        for (const auto& [name, f] : {std::pair{"без фильтров", all}, {"за месяц", month}}) {
            const TInMarksSQL q = BuildInMarksSQL(f);
            int rows = 0;
            long bytes = 0;
            const double our = ours(q, rows, bytes);
            double ref = 0;
            if (!isql.isEmpty()) {
                const QString script = Run.Dir.filePath(QStringLiteral("marks.sql"));
                QFile s(script);
                s.open(QIODevice::WriteOnly);
                s.write("set heading off;\noutput /dev/null;\nset term ^;\n" + isqlText(q).toUtf8() + "^\n");
                s.close();
                Run.DM->FibDB()->Close();
                db->Close();
                CloseIdleAttachments();
                QProcess proc;
                double best = 1e300;
                for (int i = 0; i < 2; ++i) {
                    QElapsedTimer ti;
                    ti.start();
                    proc.start(isql, {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-i"), script, Run.Path});
                    BenchWaitProcess(proc, "isql-fb");
                    best = std::min(best, double(ti.nsecsElapsed()) / 1e6);
                }
                ref = std::max(0.001, best - BenchIsqlBaseline(isql, Run.Path, Run.Dir.path()));
                db->Open();
                Run.DM->FibDB()->Open();
            }
            // isql-fb's net time under its own start's spread says nothing of a ratio.
            if (ref >= 50)
                std::printf("%s: строк %d; поток окна до конца обработчика %.0f мс; isql-fb тот же блок %.0f мс; отношение %.2f (цель <= 1.3); "
                            "байт на строку %ld\n",
                            name, rows, our, ref, our / ref, bytes);
            else
                std::printf("%s: строк %d; поток окна до конца обработчика %.0f мс (со своим подключением); isql-fb тот же блок %.0f мс без "
                            "запуска и подключения, ниже разброса их времени: отношение не считается; байт на строку %ld\n",
                            name, rows, our, ref, bytes);
            std::fflush(stdout);
        }
        std::printf("пик памяти: %ld КБ\n", BenchPeakKb());
    });
}
