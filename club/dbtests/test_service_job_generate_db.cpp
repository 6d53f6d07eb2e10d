// The generation of service events from the weekly templates on a database:
// which templates generate, the rows and the one participant it writes, a
// second run that adds nothing, a cancelled event kept and a deleted one made
// again, the empty and reversed periods, the stop, and the named lock that
// refuses a second run while another workstation generates.
#include "club/ServiceJobGenerate.h"
#include "club/dbtests/ClubDbFixture.h"
#include "core/Wait.h"
#include "db/demo/DemoData.h"
#include "db/znDBUnify.h"

#include <gtest/gtest.h>

namespace {
class ServiceJobGenerateTest : public ClubDbTest {
public:
    static void SetUpTestSuite() {
        ClubDbTest::SetUpTestSuite();
        FillDemoClub(DB());
        // Beside the demo's templates (Monday 09:00-10:00 and Wednesday
        // 19:00-20:00 yoga, Friday 18:30-19:25 pilates, a Wednesday personal
        // one with auto_journal 0): a disabled service, a template without a
        // week day, one without a start, a personal one with a client, an
        // 00:00 end with a duration, and one without any performer.
        Exec(QStringLiteral("insert into orgs (id, name, is_performer) values (9719, 'Без тренера', 0)"));
        Exec(QStringLiteral("insert into service_jobs (id, name, id_service_job_types, is_personal, price, isdisabled) values "
                            "(9791, 'Закрытая', 9731, 0, 100, 1)"));
        Exec(QStringLiteral("insert into service_jobs (id, name, id_service_job_types, is_personal, price, id_performer) values "
                            "(9792, 'Бассейн', 9731, 0, 300, 9712)"));
        Exec(QStringLiteral("insert into service_jobs (id, name, id_service_job_types, is_personal, price) values "
                            "(9793, 'Сауна', 9731, 0, 300)"));
        Exec(QStringLiteral("insert into service_job_tmpl (id, id_service_jobs, week_day, time_start, time_end, auto_journal) "
                            "values (9881, 9791, 2, '10:00', '11:00', 1)"));
        Exec(QStringLiteral("insert into service_job_tmpl (id, id_service_jobs, week_day, time_start, duration, auto_journal) "
                            "values (9882, 9792, null, '10:00', 60, 1)"));
        Exec(QStringLiteral("insert into service_job_tmpl (id, id_service_jobs, week_day, time_end, duration, auto_journal) "
                            "values (9883, 9792, 2, '11:00', 60, 1)"));
        Exec(QStringLiteral("insert into service_job_tmpl (id, id_service_jobs, week_day, time_start, time_end, duration, "
                            "id_orgs, auto_journal) values (9884, 9792, 4, '22:00', null, 180, 9723, 1)"));
        Exec(QStringLiteral("insert into service_job_tmpl (id, id_service_jobs, week_day, time_start, time_end, duration, "
                            "auto_journal) values (9885, 9793, 6, '10:00', '00:00', 90, 1)"));
        Exec(QStringLiteral("insert into service_job_tmpl (id, id_service_jobs, week_day, time_start, time_end, auto_journal) "
                            "values (9886, 9793, 7, '10:00', '00:00', 1)"));
    }

protected:
    static QString Events(const QString& Where) {
        return Row(QStringLiteral("select list(x, ';') from (select id_service_job_tmpl || '@' || date_doc || ' ' || "
                                  "substring(cast(time_start as varchar(13)) from 1 for 5) || '-' || "
                                  "substring(cast(time_end as varchar(13)) from 1 for 5) || ' ' || info || ' ' || "
                                  "coalesce(cast(id_performer as varchar(20)), '-') as x from service_job_journal where ") +
                   Where + QStringLiteral(" order by date_doc, id_service_job_tmpl)"));
    }
};
}  // namespace

TEST_F(ServiceJobGenerateTest, AWeekGivesOneEventPerTemplateDayAndASecondRunNone) {
    // 2030-01-07 is a Monday.
    const TServiceJobGenerateResult r = GenerateServiceJobJournal(QDate(2030, 1, 7), QDate(2030, 1, 13));
    EXPECT_FALSE(r.Busy);
    EXPECT_FALSE(r.Stopped);
    EXPECT_EQ(r.Added, 6);
    const QString where = QStringLiteral("date_doc between '2030-01-07' and '2030-01-13'");
    const QString mon = Row(QStringLiteral("select id from service_job_tmpl where id_service_jobs = 9741 and week_day = 1"));
    const QString wed = Row(QStringLiteral("select id from service_job_tmpl where id_service_jobs = 9741 and week_day = 3"));
    const QString fri = Row(QStringLiteral("select id from service_job_tmpl where id_service_jobs = 9742"));
    EXPECT_EQ(Events(where), mon + QStringLiteral("@2030-01-07 09:00-10:00 + 9711;") + wed +
                                 QStringLiteral("@2030-01-09 19:00-20:00 + 9711;9884@2030-01-10 22:00-01:00 + 9712;") + fri +
                                 QStringLiteral("@2030-01-11 18:30-19:25 + 9712;9885@2030-01-12 10:00-11:30 + -;"
                                                "9886@2030-01-13 10:00-10:00 + -"));
    // The personal template's client is the event's only participant, with nothing else set.
    EXPECT_EQ(Row(QStringLiteral("select count(*) || ':' || list(c.id_orgs || trim(iif(c.time_start is null and c.time_end is null and "
                                 "c.summary is null and c.info is null and c.id_out_orgs_contracts is null and c.id_out_orgs_spec_sj "
                                 "is null and c.pay_deadline is null, '', ' and more'))) from service_job_journal_cl c "
                                 "join service_job_journal j on j.id = c.id_service_job_journal where j.date_doc between "
                                 "'2030-01-07' and '2030-01-13'")),
              QStringLiteral("1:9723"));
    EXPECT_TRUE(g_alerts.contains(QStringLiteral(" |Генерация журнала услуг на период: 07.01.2030 ... 13.01.2030 завершена. "
                                                 "Добавлено записей: 6")))
        << g_alerts.join(u'\n').toStdString();

    // Again: nothing. A cancelled event stays as it is; a deleted one is made again.
    EXPECT_EQ(GenerateServiceJobJournal(QDate(2030, 1, 7), QDate(2030, 1, 13)).Added, 0);
    Exec(QStringLiteral("update service_job_journal set cancelled_dt = current_timestamp where date_doc = '2030-01-07'"));
    Exec(QStringLiteral("delete from service_job_journal where date_doc = '2030-01-11'"));
    EXPECT_EQ(GenerateServiceJobJournal(QDate(2030, 1, 7), QDate(2030, 1, 13)).Added, 1);
    EXPECT_EQ(Row(QStringLiteral("select count(*) from service_job_journal where date_doc = '2030-01-11'")), QStringLiteral("1"));
    EXPECT_EQ(Row(QStringLiteral("select count(*) from service_job_journal where date_doc = '2030-01-07'")), QStringLiteral("1"));
}

TEST_F(ServiceJobGenerateTest, EmptyAndReversedPeriodsAndTheStop) {
    try {
        GenerateServiceJobJournal(QDate(), QDate(2030, 2, 1));
        FAIL() << "an empty date was taken";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Необходимо указать даты начала и конца периода"));
    }
    g_alerts.clear();
    EXPECT_EQ(GenerateServiceJobJournal(QDate(2030, 3, 10), QDate(2030, 3, 1)).Added, 0);
    EXPECT_EQ(g_alerts, QStringList{QStringLiteral(" |Генерация журнала услуг на период: 10.03.2030 ... 01.03.2030 завершена. "
                                                   "Добавлено записей: 0")});
    // Stopped before the first day: nothing made and no closing alert.
    g_alerts.clear();
    TMyWait wait(QStringLiteral("Идет генерация"), nullptr, nullptr, true);
    wait.SetStopped(true);
    const TServiceJobGenerateResult r = GenerateServiceJobJournal(QDate(2030, 4, 1), QDate(2030, 4, 30), &wait);
    EXPECT_TRUE(r.Stopped);
    EXPECT_EQ(r.Added, 0);
    EXPECT_TRUE(g_alerts.isEmpty()) << g_alerts.join(u'\n').toStdString();
    EXPECT_EQ(Row(QStringLiteral("select count(*) from service_job_journal where date_doc between '2030-04-01' and '2030-04-30'")),
              QStringLiteral("0"));
}

TEST_F(ServiceJobGenerateTest, ASecondRunWhileAnotherHoldsTheLockIsRefused) {
    auto other = NewConnection();
    ASSERT_TRUE(TDBUnify::LockParam(other.get(), QString::fromLatin1(kGenerateServiceJobLock)));
    g_alerts.clear();
    const TServiceJobGenerateResult r = GenerateServiceJobJournal(QDate(2030, 5, 6), QDate(2030, 5, 12));
    EXPECT_TRUE(r.Busy);
    EXPECT_EQ(r.Added, 0);
    EXPECT_EQ(g_alerts, QStringList{QStringLiteral(" |") + ServiceJobGenerateBusyText()});
    EXPECT_EQ(Row(QStringLiteral("select count(*) from service_job_journal where date_doc between '2030-05-06' and '2030-05-12'")),
              QStringLiteral("0"));
    TDBUnify::UnLockparam(other.get(), QString::fromLatin1(kGenerateServiceJobLock), false);
    other.reset();
    // Released: the run goes through, and leaves the lock free behind it.
    EXPECT_EQ(GenerateServiceJobJournal(QDate(2030, 5, 6), QDate(2030, 5, 12)).Added, 6);
    auto third = NewConnection();
    EXPECT_TRUE(TDBUnify::LockParam(third.get(), QString::fromLatin1(kGenerateServiceJobLock)));
    TDBUnify::UnLockparam(third.get(), QString::fromLatin1(kGenerateServiceJobLock), false);
}
