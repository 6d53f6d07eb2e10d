// The demo club's service journal: the events of its generating weekly
// templates for the four weeks before today and the rest of this week (the
// next week is left for the generator), and two visits with the events their
// members took part in: Андреева at last week's Monday yoga on her contract's
// services line, Борисов from last week's Friday evening past midnight, at
// the Friday pilates paid directly and at a personal training on Saturday.
#include "db/demo/DemoData.h"

#include "core/DateTime.h"
#include "db/FbClient.h"

#include <QDate>

namespace {
Variant dateVar(const QDate& D) { return Variant::FromDateTime(QDateToDateTime(D)); }
Variant stamp(const QDate& D, int H, int M) { return Variant::FromDateTime(QDateToDateTime(D) + (H * 60 + M) / 1440.0); }

Variant demoServiceJournalExec(TFbTransaction& tr, const char* sql, const QList<Variant>& params = {}) {
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QString::fromUtf8(sql));
    for (int i = 0; i < params.size(); ++i) q.SetParam(i, params[i]);
    q.ExecQuery();
    Variant v;
    if (!q.Eof() && q.FieldCount() > 0) v = q.FieldValue(0);
    q.Close();
    return v;
}
}  // namespace

void FillDemoServiceJournal(TFbDatabase* db) {
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    const QDate today = QDate::currentDate();
    const int w = today.dayOfWeek();
    // One event per generating template and day of its week day, as the
    // generator makes them (info "+", the template's performer else the
    // service's, the end time else the start plus the duration).
    for (QDate d = today.addDays(-28); d <= today.addDays(7 - w); d = d.addDays(1))
        demoServiceJournalExec(tr,
             "insert into service_job_journal (id_service_jobs, id_service_job_tmpl, date_doc, time_start, time_end, info, "
             "id_performer) select b.id_service_jobs, b.id, ?, b.time_start, "
             "iif(b.time_end is null or b.time_end = '00:00', dateadd(coalesce(b.duration, 0) minute to b.time_start), "
             "b.time_end), '+', iif(coalesce(b.id_performer, 0) <> 0, b.id_performer, a.id_performer) "
             "from service_job_tmpl b join service_jobs a on a.id = b.id_service_jobs "
             "where b.auto_journal = 1 and a.isdisabled = 0 and b.week_day = ? and b.time_start is not null "
             "and (b.time_end is not null or b.duration is not null) order by b.id",
             {dateVar(d), Variant(d.dayOfWeek())});

    const QDate monday = today.addDays(-w - 6), friday = today.addDays(-w - 2), saturday = friday.addDays(1);
    const char* const visit =
        "insert into visitors (id_orgs, id_storage, id_db_users, dt_start, dt_end, box_number) values "
        "(?, (select first 1 id from orgs where code = 'ST1'), (select min(id) from db_users), ?, ?, ?)";
    demoServiceJournalExec(tr, visit, {Variant(9721), stamp(monday, 8, 40), stamp(monday, 10, 15), Variant("17")});
    demoServiceJournalExec(tr, visit, {Variant(9722), stamp(friday, 18, 0), stamp(saturday, 0, 30), Variant("42")});

    const char* const participant =
        "insert into service_job_journal_cl (id_service_job_journal, id_orgs, time_start, time_end, summary, "
        "id_out_orgs_contracts, id_out_orgs_spec_sj) values (?, ?, ?, ?, ?, ?, ?)";
    const Variant yoga = demoServiceJournalExec(tr,
                              "select first 1 j.id from service_job_journal j join service_job_tmpl t on t.id = "
                              "j.id_service_job_tmpl where j.date_doc = ? and t.id_service_jobs = 9741",
                              {dateVar(monday)});
    const Variant line = demoServiceJournalExec(tr, "select id from out_orgs_spec_sj where id_out_orgs_contracts = 9761 and id_service_jobs = 9741");
    demoServiceJournalExec(tr, participant,
         {yoga, Variant(9721), Variant("09:00"), Variant("10:00"), Variant(1000), Variant(9761), line});
    const Variant pilates = demoServiceJournalExec(tr,
                                 "select first 1 j.id from service_job_journal j join service_job_tmpl t on t.id = "
                                 "j.id_service_job_tmpl where j.date_doc = ? and t.id_service_jobs = 9742",
                                 {dateVar(friday)});
    demoServiceJournalExec(tr, participant,
         {pilates, Variant(9722), Variant("18:30"), Variant("19:25"), Variant(1000), Variant::Null(), Variant::Null()});
    const Variant personal = demoServiceJournalExec(tr,
                                  "insert into service_job_journal (id_service_jobs, date_doc, time_start, time_end, info, "
                                  "id_performer, clients_count) values (9743, ?, '10:00', '11:00', 'Персональная', 9712, 1) "
                                  "returning id",
                                  {dateVar(saturday)});
    demoServiceJournalExec(tr, participant,
         {personal, Variant(9722), Variant("10:00"), Variant("11:00"), Variant(2500), Variant::Null(), Variant::Null()});
    tr.Commit();
}
