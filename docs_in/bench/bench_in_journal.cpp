// bench_in_journal: the journal of incoming goods on the scale shop.
//
//   bench_in_journal [--db <database>] [--scale <factor>]
//
// Without --db a database is made in a temporary folder from the schema, the
// demo shop and the scale volume times <factor> (default 1: a million
// incoming rows over 700 days, so about 43,000 in a month and 520,000 in a
// year). Two periods are read, the last month and the last year:
//   - by the journal's thread into its in-memory table with the eight
//     calculated fields and the totals by rate, until its end handler ran;
//   - by isql-fb running the same statement (the one the "DEBUG" flag saves,
//     its dates written in), its output to a file, less its start-up cost.
// Printed per period: the rows, both times and their ratio (goal: at most
// 1.5 x); for the year also the peak resident memory of the load (the peak
// during the load above the resident size before it) beside the size of
// isql-fb's output of the same rows (goal: at most 3 x). A figure whose
// isql-fb run failed or printed other rows is marked invalid.
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/bench/BenchWait.h"
#include "datamodule/DataModule.h"
#include "datamodule/SqlFragments.h"
#include "datamodule/Statements.h"
#include "datamodule/bench/ScaleBench.h"
#include "db/bench/BenchDb.h"
#include "db/demo/ScaleBenchArgs.h"
#include "docs_in/InJournalGoodsQuery.h"
#include "goods/Summary.h"

#include <QDate>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdio>

namespace {
QString isoDate(TDateTime d) { return QDate(1899, 12, 30).addDays(qint64(d)).toString(Qt::ISODate); }
}  // namespace

int main(int argc, char** argv)
{
    return RunScaleBench(argc, argv, "bench_in_journal", 1.0, {}, [&](TScaleBenchRun& Run) {
        TScaleDataModule& dm = *Run.DM;
        TFbDatabase* db = Run.DB;
        const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
        // The scale volume's invoices are 400 to 1099 days old (the demo shop's
        // few are recent): the periods end at the newest of them.
        Variant newest = BenchValue(*db, QStringLiteral("select max(date_doc) from in_invoices "
                                                        "where date_doc <= dateadd(-400 day to current_date)"));
        if (newest.IsEmptyOrNull()) newest = BenchValue(*db, QStringLiteral("select max(date_doc) from in_invoices"));
        const TDateTime last = newest.ToDateTime();
        const QString groups = GetGoodsCodeGroupsNMSQL(QStringLiteral("goods.code"), QStringLiteral("goods_groups_code")) +
                               GetGoodsGroupsNMAllSQL(db, QStringLiteral("goods.id"), QStringLiteral("goods_groups"), true);
        struct Period { const char* Name; int Days; };
        for (const Period& p : {Period{"месяц", 30}, Period{"год", 365}}) {
            TInJournalGoodsFilter F;
            F.MinDate = last - p.Days;
            F.MaxDate = last;
            F.Order = 0;
            const TJournalSQL Q = BuildInJournalGoodsSQL(
                F,
                [tdm = dm.get()](const QString& s, const QStringList& f, const QString& a) {
                    return tdm->GetFieldsSQL(s, f, true, a, a);
                },
                groups);

            // 1. The journal's thread, until its end handler ran.
            const long baseKb = BenchResidentKb();
            BenchResetPeak();
            QElapsedTimer t;
            t.start();
            auto table = std::make_unique<TClientDataSet>();
            TSummary totals;
            bool done = false;
            auto* th = new TInJournalGoodsThread(true);
            th->SetReturnData(table.get());
            th->AddCalcFields();
            th->SetQuery(Q);
            QString error;
            th->OnTerminate = [&](TDBThread* tt) {
                error = tt->ExceptionMessage();
                static_cast<TInJournalGoodsThread*>(tt)->Summary()->AssignTo(totals);
                table->First();
                done = true;
            };
            th->Start();
            BenchWaitUntil([&] { return done; }, "конец загрузки журнала приходов");
            if (!error.isEmpty()) throw Exception(error);
            const double journalMs = double(t.nsecsElapsed()) / 1e6;
            const int rows = table->RecordCount();
            const long peakKb = std::max(0L, BenchPeakKb() - baseKb);
            table.reset();

            // 2. isql-fb on the same statement, its output kept to be measured.
            if (isql.isEmpty()) {
                std::printf("%s: строк %d, журнал %.0f мс; isql-fb не найден\n", p.Name, rows, journalMs);
                continue;
            }
            QString text = Q.Text();
            text.replace(QStringLiteral(":p_mindate"), QLatin1Char('\'') + isoDate(F.MinDate) + QLatin1Char('\''));
            text.replace(QStringLiteral(":p_maxdate"), QLatin1Char('\'') + isoDate(F.MaxDate) + QLatin1Char('\''));
            const QString script = Run.Dir.filePath(QStringLiteral("journal.sql"));
            const QString outFile = Run.Dir.filePath(QStringLiteral("journal.out"));
            QFile s(script);
            s.open(QIODevice::WriteOnly);
            s.write(QStringLiteral("set heading off;\n").toUtf8() + text.toUtf8() + ";\n");
            s.close();
            const QString errFile = Run.Dir.filePath(QStringLiteral("journal.err"));
            QProcess proc;
            proc.setStandardOutputFile(outFile);
            proc.setStandardErrorFile(errFile);
            // The embedded engine lets one process at a time have the file:
            // the data module lets go while isql-fb runs.
            dm->Disconnect();
            QElapsedTimer ti;
            ti.start();
            proc.start(isql, {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-i"), script, Run.Path});
            BenchWaitProcess(proc, "isql-fb");
            const double whole = double(ti.nsecsElapsed()) / 1e6;
            const double base = BenchIsqlBaseline(isql, Run.Path, Run.Dir.path());
            const double isqlMs = std::max(0.001, whole - base);
            dm->Connect(false);
            const qint64 outBytes = QFileInfo(outFile).size();
            // isql-fb's rows: the non-empty lines of its output (one line a row).
            qint64 isqlRows = 0;
            {
                QFile o(outFile);
                if (o.open(QIODevice::ReadOnly))
                    while (!o.atEnd())
                        if (!o.readLine().trimmed().isEmpty()) ++isqlRows;
            }
            QFile e(errFile);
            const QByteArray err = e.open(QIODevice::ReadOnly) ? e.readAll().trimmed() : QByteArray();
            const bool valid = proc.exitCode() == 0 && err.isEmpty() && isqlRows == rows && rows > 0;
            if (!valid)
                std::printf("%s: НЕДЕЙСТВИТЕЛЬНО: isql-fb код %d, строк %lld против %d журнала; %s\n", p.Name, proc.exitCode(),
                            isqlRows, rows, err.left(400).constData());
            std::printf("%s: строк журнала %d, строк isql-fb %lld, итог закупки %.2f\n", p.Name, rows, isqlRows,
                        totals.GetSummaryIn().ToDouble());
            std::printf("%s: Open журнала до конца обработчика %.0f мс; isql-fb тот же запрос %.0f мс; отношение %.2f (цель <= 1.5)\n",
                        p.Name, journalMs, isqlMs, journalMs / isqlMs);
            if (p.Days == 365)
                std::printf("%s: пик памяти загрузки %ld КБ (сверх %ld КБ до нее); вывод isql-fb тех же строк %lld КБ; "
                            "отношение %.2f (цель <= 3)\n",
                            p.Name, peakKb, baseKb, outBytes / 1024, double(peakKb) / std::max<double>(1, double(outBytes) / 1024));
        }
    });
}
