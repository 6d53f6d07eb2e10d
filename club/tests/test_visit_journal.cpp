// The visit journal's statements without a database: the filter lines with
// their parameters (the last day counted whole), the order, and the days a
// visit covers (across midnight, and an open visit up to today).
#include "club/VisitJournal.h"
#include "core/DateTime.h"

#include <gtest/gtest.h>

namespace {
QString Fields(const QString& Table, const QString& Alias, const QString& Suffix)
{
    return QStringLiteral("<%1 %2 %3>").arg(Table, Alias, Suffix);
}
TDateTime At(int Y, int M, int D, int H, int Mi) { return QDateToDateTime(QDate(Y, M, D)) + (H * 60 + Mi) / 1440.0; }
}  // namespace

TEST(VisitJournalSQL, FilterLinesParametersAndOrder) {
    TVisitJournalFilter f;
    TVisitJournalSQL q = BuildVisitJournalSQL(f, Fields);
    EXPECT_EQ(q.Text, QStringLiteral("select a.*,<orgs orgs orgs>,(select name from db_users where id = a.id_db_users) as "
                                     "name_db_user,(select name from orgs where id = a.id_storage) as name_storage from "
                                     "visitors a left join orgs on a.id_orgs = orgs.id where 1=1\r\norder by a.dt_start"));
    EXPECT_TRUE(q.Names.isEmpty());

    f.OrgText = QStringLiteral("Бор");
    f.MinDate = QDate(2026, 3, 1);
    f.MaxDate = QDate(2026, 3, 10);
    f.Order = 1;
    q = BuildVisitJournalSQL(f, Fields);
    EXPECT_TRUE(q.Text.endsWith(QStringLiteral(" where 1=1 and orgs.name containing :name_org and a.dt_start>=:min_date_doc"
                                               " and a.dt_end<:max_date_doc\r\norder by a.dt_start desc")));
    ASSERT_EQ(q.Names, (QStringList{QStringLiteral("name_org"), QStringLiteral("min_date_doc"), QStringLiteral("max_date_doc")}));
    EXPECT_EQ(q.Values[0].ToString(), QStringLiteral("Бор"));
    EXPECT_EQ(q.Values[1].ToDateTime(), At(2026, 3, 1, 0, 0));
    // The end date 10 March takes visits that ended at 23:59 on 10 March.
    EXPECT_EQ(q.Values[2].ToDateTime(), At(2026, 3, 11, 0, 0));
    EXPECT_LT(At(2026, 3, 10, 23, 59), q.Values[2].ToDateTime());

    // A picked member wins over the typed text, as a bound parameter.
    f.IDOrg = 4294967297LL;
    f.MinDate = f.MaxDate = QDate();
    q = BuildVisitJournalSQL(f, Fields);
    EXPECT_TRUE(q.Text.contains(QStringLiteral(" where 1=1 and a.id_orgs=:id_org\r\n")));
    ASSERT_EQ(q.Names, QStringList{QStringLiteral("id_org")});
    EXPECT_EQ(q.Values[0].ToInt64(), 4294967297LL);
}

TEST(VisitJournalSQL, TheDaysOfAVisitAndItsEvents) {
    QDate d1, d2;
    // 23:30 on the 5th to 00:30 on the 6th: both days.
    VisitDays(At(2026, 3, 5, 23, 30), Variant::FromDateTime(At(2026, 3, 6, 0, 30)), QDate(2026, 12, 1), d1, d2);
    EXPECT_EQ(d1, QDate(2026, 3, 5));
    EXPECT_EQ(d2, QDate(2026, 3, 6));
    // Still inside: from the entry day to today; entered "after" today: its own day.
    VisitDays(At(2026, 3, 5, 9, 0), Variant::Null(), QDate(2026, 3, 7), d1, d2);
    EXPECT_EQ(d2, QDate(2026, 3, 7));
    VisitDays(At(2026, 3, 5, 9, 0), Variant::Null(), QDate(2026, 3, 1), d1, d2);
    EXPECT_EQ(d2, QDate(2026, 3, 5));
    const QString s = VisitServicesSQL(Fields);
    for (const char* part : {"select a.*,<service_job_journal_cl b cl>,", " from service_job_journal a",
                             " join service_job_journal_cl b on a.id = b.id_service_job_journal",
                             " where a.date_doc between :DT1 and :dt2 and b.id_orgs = :id_org  and a.cancelled_dt is null",
                             "(select name from service_job_types where id = sj.id_service_job_types) as name_type"})
        EXPECT_TRUE(s.contains(QString::fromLatin1(part))) << part;
}
