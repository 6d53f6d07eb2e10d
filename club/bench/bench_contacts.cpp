// bench_contacts: the full load of the contacts journal on a generated club.
// Once per database the scale shop gets --members club members (default
// 20,000) with a manager and a curator each, --contracts client contracts
// (2,000) and --contacts contacts (200,000) of those members, a tenth made
// by the contracts and a third done, written by server-side blocks. The
// journal's statement with every filter off (all periods, every status) is
// read by a list thread into a client table, the best of three. In the same
// run isql-fb reads the bare select of the contacts with the client's name
// and, for reference, the journal's own statement (each the best of three,
// less isql-fb's start). Prints the times and the ratios, and the peak
// resident memory of this process over the three loads (VmHWM, the embedded
// engine's cache with it) beside isql-fb's own peak on the journal's
// statement (also embedded).
//
//   bench_contacts [--db <database>] [--scale <factor>] [--members <n>] [--contracts <n>] [--contacts <n>]
//
// Goal: the full load within 2x the bare select.
#include "club/Contacts.h"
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
void Generate(TStatements& St, int Count, const QString& Body)
{
    St.ExecSQL(QStringLiteral("execute block as declare i integer = 0; begin while (i < %1) do begin %2; i = i + 1; end end")
                   .arg(Count)
                   .arg(Body));
}
}  // namespace

int main(int argc, char** argv)
{
    int members = 20000, contracts = 2000, contacts = 200000;
    return RunScaleBench(
        argc, argv, "bench_contacts", 0.01, {{"members", &members}, {"contracts", &contracts}, {"contacts", &contacts}},
        [&](TScaleBenchRun& Run) {
            TStatements& st = Run.DM->get()->Statements();
            const int64_t base = 71000000;
            if (BenchScalar(*Run.DB, QStringLiteral("select count(*) from orgs where id = %1").arg(base)) == 0) {
                st.ExecSQL(QStringLiteral("insert into orgs (id, name, is_agent) values (%1 - 1, 'Менеджер клуба', 1)").arg(base));
                st.ExecSQL(QStringLiteral("insert into orgs (id, name, is_curator) values (%1 - 2, 'Куратор клуба', 1)").arg(base));
                st.ExecSQL(QStringLiteral("insert into contact_types (id, name) values (%1, 'Звонок')").arg(base));
                Generate(st, members,
                         QStringLiteral("insert into orgs (id, name, id_manager, id_curator, telephone) values (%1 + :i, "
                                        "'Член клуба ' || :i, %1 - 1, %1 - 2, '+7 916 ' || :i)")
                             .arg(base));
                Generate(st, contracts,
                         QStringLiteral("insert into out_orgs_contracts (id, id_orgs, date_doc, number_doc, date_start, days_end, summary) "
                                        "values (%1 + :i, %1 + mod(:i, %2), dateadd(mod(:i, 700) day to date '2024-01-01'), 'К-' || :i, "
                                        "dateadd(mod(:i, 700) day to date '2024-01-01'), 365, 36000)")
                             .arg(base)
                             .arg(members));
                Generate(st, contacts,
                         QStringLiteral("insert into contacts (id, date_doc, time_doc, id_orgs, id_manager, id_contact_types, info, "
                                        "id_out_orgs_contracts, code) values (%1 + :i, dateadd(mod(:i, 730) day to date '2024-01-01'), "
                                        "iif(mod(:i, 2) = 0, null, time '10:30'), %1 + mod(:i, %2), %1 - 1, %1, 'Контакт ' || :i, "
                                        "iif(mod(:i, 10) = 0, %1 + mod(:i, %3), null), iif(mod(:i, 10) = 0, 'EVERYMONTH', null))")
                             .arg(base)
                             .arg(members)
                             .arg(contracts));
                Generate(st, contacts / 3,
                         QStringLiteral("insert into contacts_check (id, info_result) values (%1 + :i * 3, 'Выполнено')").arg(base));
            }
            std::printf("контактов %lld, отметок %lld, членов клуба %lld\n",
                        (long long)BenchScalar(*Run.DB, QStringLiteral("select count(*) from contacts")),
                        (long long)BenchScalar(*Run.DB, QStringLiteral("select count(*) from contacts_check")),
                        (long long)BenchScalar(*Run.DB, QStringLiteral("select count(*) from orgs where id >= %1").arg(base)));

            TContactsFilter f;
            f.Status = 0;
            TDM* dm = Run.DM->get();
            const TContactsSQL q = BuildContactsSQL(f, [dm](const QString& T, const QString& A, const QString& Sfx) {
                return dm->GetFieldsSQL(T, {}, true, Sfx, A);
            });
            const QString text = ListStatementFor(q.Text, 0, QStringLiteral("c"));
            int rows = 0;
            const long startKb = BenchResidentKb();
            BenchResetPeak();
            const double ours = BestOf3Ms([&] {
                TClientDataSet table;
                LoadThroughListThread(text, table);
                rows = table.Active() ? table.RecordCount() : 0;
            });
            const long oursPeakKb = BenchPeakKb();

            Run.DM->get()->Disconnect();
            Run.DB->Close();
            CloseIdleAttachments();
            QString answer;
            const double bare = IsqlBestOf3Ms(
                Run.Path, QStringLiteral("select c.*, o.name as name_org from contacts c left join orgs o on o.id = c.id_orgs;\n"),
                Run.Dir.path(), answer);
            long isqlPeakKb = 0;
            const double same = IsqlBestOf3Ms(Run.Path, text + QStringLiteral(";\n"), Run.Dir.path(), answer, &isqlPeakKb);
            if (answer.contains(QStringLiteral("Statement failed")) || answer.contains(QStringLiteral("SQLSTATE")))
                std::printf("isql-fb: %s\n", qPrintable(answer.left(400)));
            std::printf("журнал контактов: %d строк\n", rows);
            std::printf("полная загрузка журнала %.1f мс; isql-fb select контактов с именем клиента %.1f мс; отношение %.2f (цель <= 2); "
                        "isql-fb тот же запрос журнала %.1f мс, отношение %.2f; загрузка системы %s\n",
                        ours, bare, bare > 0 ? ours / bare : 0.0, same, same > 0 ? ours / same : 0.0, BenchLoadAverage().constData());
            std::printf("пик памяти: загрузка журнала %.1f МБ (до загрузки %.1f МБ, %.1f КБ на строку); isql-fb тот же запрос журнала %.1f МБ\n",
                        oursPeakKb / 1024.0, startKb / 1024.0, rows > 0 ? double(oursPeakKb - startKb) / rows : 0.0,
                        isqlPeakKb / 1024.0);
        });
}
