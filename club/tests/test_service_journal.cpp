// The service journal without a database: the event editor's time coupling
// (a table of starts, ends and durations, across midnight too), the
// filters' IDs kept past 32 bits, the totals and the chooser's refusals.
#include "club/ServiceJobJournal.h"

#include <gtest/gtest.h>

// Checks the two functions as inverses: start and end give the minutes, and the start plus those
// minutes gives the end back.
TEST(ServiceJournalTimes, DurationsAndEndsAroundMidnight) {
    struct Case {
        QTime start, end;
        int minutes;
    };
    // 22:00 to 01:00 runs over midnight: 60 - 1320 is -1260, and a day's 1440 minutes make it 180.
    // Equal times count as 0, not as a whole day, and 00:30 to 23:30 stays inside one day with 23
    // * 60 = 1380.
    const Case cases[] = {
        {QTime(22, 0), QTime(1, 0), 180},   {QTime(10, 0), QTime(10, 45), 45}, {QTime(9, 0), QTime(9, 0), 0},
        {QTime(23, 59), QTime(0, 0), 1},    {QTime(0, 30), QTime(23, 30), 1380}, {QTime(18, 30), QTime(19, 25), 55},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DurationMinutes(c.start, c.end), c.minutes) << c.start.toString().toStdString();
        EXPECT_EQ(TimePlusMinutes(c.start, c.minutes), c.end) << c.start.toString().toStdString();
    }
}

TEST(ServiceJournalSettings, FilterIDsKeepSixtyFourBits) {
    // 2147483647 is the largest signed 32-bit number; the two IDs after it would come back changed
    // from a 32-bit step on the way.
    for (int64_t id : {int64_t(0), int64_t(7), int64_t(2147483647), int64_t(2147483648LL), int64_t(98765432109876LL)})
        EXPECT_EQ(FilterIDFromText(FilterIDText(id)), id);
    // Empty, non-numeric and negative texts read as 0, so they can't be told from a stored 0.
    EXPECT_EQ(FilterIDFromText(QString()), 0);
    EXPECT_EQ(FilterIDFromText(QStringLiteral("abc")), 0);
    EXPECT_EQ(FilterIDFromText(QStringLiteral("-5")), 0);
}

TEST(ServiceJournalSQL, FiltersAddTheirLinesAndBindOnlyTheirParameters) {
    TServiceJobJournalFilter f;
    f.Status = 0;
    TServiceJobSQL q = BuildServiceJobJournalSQL(f, QStringLiteral("SJ.NAME as NAME_SJ"));
    EXPECT_TRUE(q.Names.isEmpty());
    EXPECT_TRUE(q.Text.contains(QStringLiteral("\r\n,SJ.NAME as NAME_SJ\r\n")));
    EXPECT_TRUE(q.Text.endsWith(QStringLiteral("where @P_ID@\r\norder by sjj.date_doc,sjj.time_start,sjj.id")));
    f.OrgText = QStringLiteral("Ив");
    f.TypeText = QStringLiteral("Гр");
    f.IDServiceJob = 3000000001LL;
    f.IDPerformer = 5;
    f.IDContract = 4000000002LL;
    f.MinDate = QDate(2026, 3, 1);
    f.Status = 2;
    f.Order = 1;
    q = BuildServiceJobJournalSQL(f, QString());
    // Typed texts and dates are bound by name, while the IDs stand in the statement as numbers.
    // The names are compared in order, so values must be bound in that order too.
    EXPECT_EQ(q.Names, (QStringList{QStringLiteral("name_org"), QStringLiteral("min_date_doc"), QStringLiteral("name_type")}));
    EXPECT_TRUE(q.Text.contains(QStringLiteral(" and sjj.id_service_jobs =3000000001")));
    EXPECT_TRUE(q.Text.contains(QStringLiteral("id_out_orgs_contracts=4000000002)")));
    EXPECT_TRUE(q.Text.contains(QStringLiteral(" and sjj.id_performer = 5")));
    EXPECT_TRUE(q.Text.contains(QStringLiteral(" and sjj.cancelled_dt is not null")));
    EXPECT_FALSE(q.Text.contains(QStringLiteral("max_date_doc")));
    // Descending order turns the date and the start time round; the ID stays ascending.
    EXPECT_TRUE(q.Text.endsWith(QStringLiteral("order by sjj.date_doc desc,sjj.time_start desc,sjj.id")));
}

TEST(ServiceJournalTotals, FixedCountsWinAndEmptyEventsAddNothing) {
    TServiceJobJournalTotals t;
    t.Add(Variant(Currency::FromInt(1500)), Variant(Currency::FromInt(500)), Variant(4), Variant::Null(), Variant(3));
    t.Add(Variant::Null(), Variant(Currency::FromInt(700)), Variant::Null(), Variant(6), Variant(2));
    t.Add(Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null());
    EXPECT_EQ(t.Summary, Currency::FromInt(1500));
    EXPECT_EQ(t.Price, Currency::FromInt(1200));
    EXPECT_EQ(t.Declared, 4);
    // The first event has no fixed count and gives 3; the second event's fixed 6 replaces its 2.
    // That makes 9, not 5 or 11.
    EXPECT_EQ(t.Real, 9);
    EXPECT_EQ(TServiceJobJournalTotals().Real, 0);
}

TEST(ServiceJournalChooser, LinesWithoutUnitsOrOfAnotherServiceAreRefused) {
    const QString none;
    EXPECT_EQ(CheckSpecLineChoice(Variant(0), 1, 1, none), QStringLiteral("Остаток единиц по спецификации не позволяет ее выбрать"));
    EXPECT_EQ(CheckSpecLineChoice(Variant(-1), 1, 0, none), QStringLiteral("Остаток единиц по спецификации не позволяет ее выбрать"));
    EXPECT_EQ(CheckSpecLineChoice(Variant(2), 2, 1, QStringLiteral("Йога")),
              QStringLiteral("Необходимо выбирать только данные, связанные с услугой: Йога"));
    // The numbers differ here as well, but a third argument of 0 switches that comparison off.
    EXPECT_EQ(CheckSpecLineChoice(Variant(1), 2, 0, none), QString());
    // A null rest isn't taken as 0, which would be refused as in the first check.
    EXPECT_EQ(CheckSpecLineChoice(Variant::Null(), 1, 1, none), QString());
}
