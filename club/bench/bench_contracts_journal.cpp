// bench_contracts_journal: the full load of the client contracts journal on a
// generated club. Once per database the scale shop gets --clients members
// (default 10,000) and --contracts client contracts (default 20,000) with
// --joins payment joins (200,000), --freezes freezes (50,000) and --visits
// visits (500,000), written by server-side blocks. The journal's statement
// with no filter is read by its list thread into a client table with the
// four totals counted per row, the best of three. In the same run isql-fb
// reads the bare "select * from out_orgs_contracts" and, for reference, the
// journal's own statement (each the best of three, less isql-fb's start).
// Prints the times and the ratios.
//
//   bench_contracts_journal [--db <database>] [--scale <factor>] [--clients <n>] [--contracts <n>] [--joins <n>]
//                           [--freezes <n>] [--visits <n>]
//
// Goal: the full load within 3x the bare select.
#include "club/ContractsJournal.h"
#include "club/gui/ContractsOutForm.h"
#include "core/ClientDataSet.h"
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
void Generate(TStatements& St, int Count, const QString& Declare, const QString& Body)
{
    St.ExecSQL(QStringLiteral("execute block as declare i integer = 0; %1 begin while (i < %2) do begin %3; i = i + 1; end end")
                   .arg(Declare)
                   .arg(Count)
                   .arg(Body));
}
}  // namespace

int main(int argc, char** argv)
{
    int clients = 10000, contracts = 20000, joins = 200000, freezes = 50000, visits = 500000;
    return RunScaleBench(
        argc, argv, "bench_contracts_journal", 0.01,
        {{"clients", &clients}, {"contracts", &contracts}, {"joins", &joins}, {"freezes", &freezes}, {"visits", &visits}},
        [&](TScaleBenchRun& Run) {
            TStatements& st = Run.DM->get()->Statements();
            const int64_t base = 70000000;
            if (BenchScalar(*Run.DB, QStringLiteral("select count(*) from orgs where id = %1").arg(base)) == 0) {
                Generate(st, clients, QString(),
                         QStringLiteral("insert into orgs (id, name, is_out_orgs) values (%1 + :i, 'Член клуба ' || :i, 1)").arg(base));
                Generate(st, clients, QString(),
                         QStringLiteral("insert into in_payments (id, id_orgs, date_doc, summary) values (%1 + :i, %1 + :i, "
                                        "'2025-01-10', 100000)")
                             .arg(base));
                // A year or a number of days from a start in 2024-2025; a tenth without a deadline.
                Generate(st, contracts, QString(),
                         QStringLiteral("insert into out_orgs_contracts (id, id_orgs, date_doc, number_doc, date_start, date_end, days_end, "
                                        "summary, pay_deadline, visitors_count) values (%1 + :i, %1 + mod(:i, %2), "
                                        "dateadd(mod(:i, 700) day to date '2024-01-01'), 'Б-' || :i, "
                                        "dateadd(mod(:i, 700) day to date '2024-01-01'), "
                                        "iif(mod(:i, 3) = 0, dateadd(mod(:i, 700) + 365 day to date '2024-01-01'), null), "
                                        "iif(mod(:i, 3) = 0, null, 30 + mod(:i, 600)), 1000 + mod(:i, 50000), "
                                        "iif(mod(:i, 10) = 0, null, dateadd(mod(:i, 700) + 30 day to date '2024-01-01')), "
                                        "iif(mod(:i, 4) = 0, null, 10 + mod(:i, 100)))")
                             .arg(base)
                             .arg(clients));
                Generate(st, joins, QString(),
                         QStringLiteral("insert into in_payment_joins (id_in_payments, id_out_orgs_contracts, summary) values "
                                        "(%1 + mod(mod(:i, %2), %3), %1 + mod(:i, %2), 10 + mod(:i, 300))")
                             .arg(base)
                             .arg(contracts)
                             .arg(clients));
                Generate(st, freezes, QString(),
                         QStringLiteral("insert into out_orgs_contracts_sleep (id_out_orgs_contracts, date_start, days) values "
                                        "(%1 + mod(:i, %2), dateadd(mod(:i, 700) + mod(:i, 90) day to date '2024-01-01'), 1 + mod(:i, 14))")
                             .arg(base)
                             .arg(contracts));
                Generate(st, visits, QString(),
                         QStringLiteral("insert into visitors (id_orgs, dt_start, dt_end) values (%1 + mod(:i, %2), "
                                        "dateadd(mod(:i, 1000) day to timestamp '2024-01-01 09:00'), "
                                        "dateadd(mod(:i, 1000) * 1440 + 60 minute to timestamp '2024-01-01 09:00'))")
                             .arg(base)
                             .arg(clients));
            }
            std::printf("договоров %lld, привязок оплат %lld, заморозок %lld, визитов %lld\n",
                        (long long)BenchScalar(*Run.DB, QStringLiteral("select count(*) from out_orgs_contracts")),
                        (long long)BenchScalar(*Run.DB, QStringLiteral("select count(*) from in_payment_joins")),
                        (long long)BenchScalar(*Run.DB, QStringLiteral("select count(*) from out_orgs_contracts_sleep")),
                        (long long)BenchScalar(*Run.DB, QStringLiteral("select count(*) from visitors")));

            const TContractsOutSQL q = BuildContractsOutSQL({});
            int rows = 0;
            TContractsOutTotals totals;
            const double ours = BestOf3Ms([&] {
                TClientDataSet table;
                auto* th = new TContractsOutDBThread;
                th->AddSQL(ListStatementFor(q.Text, 0));
                th->SetReturnData(&table);
                bool done = false;
                th->OnTerminate = [&](TDBThread* T) {
                    done = true;
                    if (!T->ExceptionMessage().isEmpty()) std::fprintf(stderr, "ошибка: %s\n", qPrintable(T->ExceptionMessage()));
                    totals = static_cast<TContractsOutDBThread*>(T)->Totals;
                };
                th->Start();
                while (!done) {
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                    QThread::msleep(1);
                }
                rows = table.Active() ? table.RecordCount() : 0;
            });
            const QString full = ListStatementFor(q.Text, 0) + QStringLiteral(";\n");

            Run.DM->get()->Disconnect();
            Run.DB->Close();
            CloseIdleAttachments();
            QString answer;
            const double bare = IsqlBestOf3Ms(Run.Path, QStringLiteral("select * from out_orgs_contracts;\n"), Run.Dir.path(), answer);
            const double same = IsqlBestOf3Ms(Run.Path, full, Run.Dir.path(), answer);
            if (answer.contains(QStringLiteral("Statement failed")) || answer.contains(QStringLiteral("SQLSTATE")))
                std::printf("isql-fb: %s\n", qPrintable(answer.left(400)));
            std::printf("журнал договоров: %d строк, итого %.2f, оплачено %.2f, остаток %.2f, просрочено %.2f\n", rows,
                        totals.Summary.ToDouble(), totals.SummaryPay.ToDouble(), totals.SummaryBalance.ToDouble(),
                        totals.SummaryExpired.ToDouble());
            std::printf("полная загрузка журнала %.1f мс; isql-fb select * from out_orgs_contracts %.1f мс; отношение %.2f (цель <= 3); "
                        "isql-fb тот же запрос журнала %.1f мс, отношение %.2f; загрузка системы %s\n",
                        ours, bare, bare > 0 ? ours / bare : 0.0, same, same > 0 ? ours / same : 0.0, BenchLoadAverage().constData());
        });
}
