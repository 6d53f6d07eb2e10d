// bench_service_journal: the full load of the service journal on a generated
// club. Once per database the scale shop gets --events dated events over a
// year (default 50,000) of 40 services, with --participants participants
// (400,000) among --clients members (10,000), written by server-side
// blocks. The journal's statement with every event (status "Все", no
// period) is read by its list thread into a client table, the best of
// three, and its totals counted as the window does. In the same run isql-fb
// reads the bare "select * from service_job_journal" and, for reference,
// the journal's own statement (each the best of three, less isql-fb's start).
// Prints the times and the ratios.
//
//   bench_service_journal [--db <database>] [--scale <factor>] [--clients <n>] [--events <n>] [--participants <n>]
//
// Goal: the full load within 2.5x the bare select.
#include "club/ServiceJobJournal.h"
#include "club/bench/ListLoadBench.h"
#include "core/ClientDataSet.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "datamodule/bench/ScaleBench.h"
#include "db/DBThread.h"
#include "db/bench/BenchDb.h"
#include "db/demo/BenchTimes.h"
#include "goods/ListRowRefresh.h"

#include <QCoreApplication>
#include <QThread>
#include <cstdio>

namespace {
// One server-side loop of Count rows: Body is the insert, :i the row's number.
void Generate(TStatements& St, int Count, const QString& Body)
{
    St.ExecSQL(QStringLiteral("execute block as declare i integer = 0; begin while (i < %1) do begin %2; i = i + 1; end end")
                   .arg(Count)
                   .arg(Body));
}
Variant FieldValue(TDataSet& DS, const char* Name)
{
    TField* f = DS.FindField(QString::fromLatin1(Name));
    return f ? f->AsVariant() : Variant::Null();
}
}  // namespace

int main(int argc, char** argv)
{
    int clients = 10000, events = 50000, participants = 400000;
    return RunScaleBench(
        argc, argv, "bench_service_journal", 0.01, {{"clients", &clients}, {"events", &events}, {"participants", &participants}},
        [&](TScaleBenchRun& Run) {
            TStatements& st = Run.DM->get()->Statements();
            const int64_t base = 71000000;
            if (BenchScalar(*Run.DB, QStringLiteral("select count(*) from orgs where id = %1").arg(base)) == 0) {
                Generate(st, clients, QStringLiteral("insert into orgs (id, name, is_out_orgs) values (%1 + :i, 'Гость клуба ' || :i, 1)").arg(base));
                Generate(st, 10, QStringLiteral("insert into orgs (id, name, is_performer) values (%1 + 100000 + :i, 'Тренер ' || :i, 1)").arg(base));
                Generate(st, 4, QStringLiteral("insert into service_job_types (id, name) values (%1 + :i, 'Вид ' || :i)").arg(base));
                Generate(st, 40,
                         QStringLiteral("insert into service_jobs (id, name, id_service_job_types, price, id_performer) values "
                                        "(%1 + :i, 'Занятие ' || :i, %1 + mod(:i, 4), 500 + 10 * :i, %1 + 100000 + mod(:i, 10))")
                             .arg(base));
                // A year of events from 2025-01-01, a twentieth cancelled.
                Generate(st, events,
                         QStringLiteral("insert into service_job_journal (id, date_doc, time_start, time_end, id_service_jobs, id_performer, "
                                        "clients_count, cancelled_dt) values (%1 + :i, dateadd(mod(:i, 365) day to date '2025-01-01'), "
                                        "dateadd(mod(:i, 12) * 60 + 480 minute to time '00:00'), dateadd(mod(:i, 12) * 60 + 540 minute to "
                                        "time '00:00'), %1 + mod(:i, 40), %1 + 100000 + mod(:i, 10), iif(mod(:i, 3) = 0, 10, null), "
                                        "iif(mod(:i, 20) = 0, timestamp '2024-12-31 10:00', null))")
                             .arg(base));
                Generate(st, participants,
                         QStringLiteral("insert into service_job_journal_cl (id_service_job_journal, id_orgs, summary) values "
                                        "(%1 + mod(:i, %2), %1 + mod(:i * 7 + :i / %2, %3), 300 + mod(:i, 700))")
                             .arg(base)
                             .arg(events)
                             .arg(clients));
            }
            std::printf("мероприятий %lld, участников %lld\n",
                        (long long)BenchScalar(*Run.DB, QStringLiteral("select count(*) from service_job_journal")),
                        (long long)BenchScalar(*Run.DB, QStringLiteral("select count(*) from service_job_journal_cl")));

            TServiceJobJournalFilter f;
            f.Status = 0;
            const TServiceJobSQL q = BuildServiceJobJournalSQL(
                f, Run.DM->get()->GetFieldsSQL(QStringLiteral("SERVICE_JOBS"), {}, false, QStringLiteral("SJ"), QStringLiteral("SJ")));
            const QString text = ListStatementFor(q.Text, 0, QStringLiteral("sjj"));
            int rows = 0;
            TServiceJobJournalTotals totals;
            const double ours = BestOf3Ms([&] {
                TClientDataSet table;
                LoadThroughListThread(text, table);
                rows = table.Active() ? table.RecordCount() : 0;
                totals = TServiceJobJournalTotals();
                if (table.Active())
                    for (table.First(); !table.Eof(); table.Next())
                        totals.Add(FieldValue(table, "REAL_SUMMARY"), FieldValue(table, "PRICE_SJ"), FieldValue(table, "CLIENTS_COUNT"),
                                   FieldValue(table, "FIXED_CLIENTS_COUNT"), FieldValue(table, "REAL_CLIENTS_COUNT"));
            });
            const QString full = text + QStringLiteral(";\n");

            Run.DM->get()->Disconnect();
            Run.DB->Close();
            CloseIdleAttachments();
            QString answer;
            const double bare = IsqlBestOf3Ms(Run.Path, QStringLiteral("select * from service_job_journal;\n"), Run.Dir.path(), answer);
            const double same = IsqlBestOf3Ms(Run.Path, full, Run.Dir.path(), answer);
            if (answer.contains(QStringLiteral("Statement failed")) || answer.contains(QStringLiteral("SQLSTATE")))
                std::printf("isql-fb: %s\n", qPrintable(answer.left(400)));
            std::printf("журнал услуг: %d строк, итоговая сумма %.2f, по стоимости %.2f, заявлено %lld, реально %lld\n", rows,
                        totals.Summary.ToDouble(), totals.Price.ToDouble(), (long long)totals.Declared, (long long)totals.Real);
            std::printf("полная загрузка журнала %.1f мс; isql-fb select * from service_job_journal %.1f мс; отношение %.2f (цель <= 2.5); "
                        "isql-fb тот же запрос журнала %.1f мс, отношение %.2f; загрузка системы %s\n",
                        ours, bare, bare > 0 ? ours / bare : 0.0, same, same > 0 ? ours / same : 0.0, BenchLoadAverage().constData());
        });
}
