// bench_pay_summ: the journal of payments by day on the scale shop.
//
//   bench_pay_summ [--db <database>] [--scale <factor>] [--payments <count>]
//
// Without --db a scale shop is made (OpenScaleDatabase through the program's
// data module). <count> incoming payments (default 300,000) are added, spread
// over the last 365 days, in turn of the first fifty organisations, one in
// ten typed by name only. The journal's thread loads the year (the payments with their names
// and type names, then the table by day and the running total) until its end
// handler ran, best of three; in the same run isql-fb runs the same select and
// a "group by date_doc" of the same period, their rows written to a file,
// best of three less isql-fb's start. Prints both, the ratio (goal <= 1.5)
// and the load average.
#include "club/PaySumm.h"
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/bench/BenchWait.h"
#include "datamodule/LookupSql.h"
#include "datamodule/bench/ScaleBench.h"
#include "db/FbClient.h"
#include "db/bench/BenchDb.h"
#include "db/demo/BenchTimes.h"

#include <QDate>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    int payments = 300000;
    return RunScaleBench(argc, argv, "bench_pay_summ", 0.1, {{"payments", &payments}}, [&](TScaleBenchRun& Run) {
        TFbDatabase* db = Run.DB;
        {
            TFbTransaction tr(nullptr, db);
            tr.StartTransaction();
            LkExec(db, &tr,
                   QStringLiteral("execute block (n integer = :n) as\n"
                                  "declare i integer = 0; declare o bigint;\n"
                                  "begin\n"
                                  "  while (i < n) do\n"
                                  "    for select first 50 id from orgs order by id into :o do begin\n"
                                  "      if (i < n) then begin\n"
                                  "        if (mod(i, 10) = 0) then\n"
                                  "          insert into in_payments (type_doc, date_doc, number_doc, summary, nm_org, ext_org, comments)\n"
                                  "            values (1, current_date - mod(:i, 365), 'ПКО-' || :i, 10 + mod(:i * 7, 9000) / 100.0,\n"
                                  "            'Покупатель ' || mod(:i, 97), 'паспорт', 'наличными');\n"
                                  "        else\n"
                                  "          insert into in_payments (type_doc, date_doc, number_doc, summary, id_orgs, comments)\n"
                                  "            values (mod(:i, 5), current_date - mod(:i, 365), 'ПП-' || :i, 100 + mod(:i * 13, 100000) / 100.0,\n"
                                  "            :o, 'оплата по договору');\n"
                                  "        i = i + 1;\n"
                                  "      end\n"
                                  "    end\n"
                                  "end"),
                   {{QStringLiteral("n"), Variant(payments)}});
            tr.Commit();
        }
        const QDate max = QDate::currentDate(), min = max.addDays(-364);
        TPaySummFilter f;
        f.MinDate = min;
        f.MaxDate = max;
        const TPaySummQuery q = BuildPaySummSQL(f);

        int rows = 0, days = 0;
        double total = 0;
        const double ours = BestOf3Ms([&] {
            auto* th = new TPaySummThread;
            th->AddSQL(q.Text);
            for (const auto& p : q.Params) th->SetParam(p.first, p.second);
            bool done = false;
            QString error;
            th->OnTerminate = [&](TDBThread* t) {
                auto* p = static_cast<TPaySummThread*>(t);
                error = p->ExceptionMessage();
                // The window takes the two tables over here.
                std::unique_ptr<TClientDataSet> cds = std::move(p->CDS), detail = std::move(p->CDSDetail);
                rows = detail->RecordCount();
                days = cds->RecordCount();
                total = p->ReturnDblValue;
                done = true;
            };
            th->Start();
            BenchWaitUntil([&] { return done; }, "конец загрузки выплат");
            if (!error.isEmpty()) throw Exception(error);
        });

        QString text = q.Text;
        text.replace(QStringLiteral(":p_mindate"), QStringLiteral("'%1'").arg(min.toString(Qt::ISODate)));
        text.replace(QStringLiteral(":p_maxdate"), QStringLiteral("'%1'").arg(max.toString(Qt::ISODate)));
        const QString out = Run.Dir.filePath(QStringLiteral("pays.out"));
        const QString script = QStringLiteral("set heading off;\noutput %1;\n%2;\n"
                                              "select a.date_doc, count(*), sum(a.summary) from IN_payments a "
                                              "where a.date_doc >= '%3' and a.date_doc <= '%4' group by a.date_doc;\n"
                                              "output;\nselect count(*) from IN_payments a where a.date_doc >= '%3' and a.date_doc <= '%4';\n")
                                   .arg(out, text, min.toString(Qt::ISODate), max.toString(Qt::ISODate));
        // The embedded engine lets one process at a time have the file.
        (*Run.DM)->Disconnect();
        QString answer;
        const double theirs = IsqlBestOf3Ms(Run.Path, script, Run.Dir.path(), answer);
        std::printf("Выплаты за год (%s): %d входящих выплат\n", qPrintable(Run.Path), payments);
        std::printf("TPaySummThread (выплаты, таблица по дням, итог): %.1f мс, строк %d, дней %d, всего %.2f\n", ours, rows, days, total);
        std::printf("isql-fb, тот же select и group by date_doc: %.1f мс  [%s]\n", theirs, qPrintable(answer.simplified()));
        std::printf("наш/isql = %.2f (цель <= 1.5)\n", theirs > 0 ? ours / theirs : 0.0);
        std::printf("загрузка: %s\n", BenchLoadAverage().constData());
    });
}
