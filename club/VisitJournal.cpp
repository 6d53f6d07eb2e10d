/*
 * Turns journal filters into Firebird statement text with named parameters and works out which
 * days a visit spans; nothing here runs a query. The column lists come from the caller's Fields
 * callback, so the table layout stays outside. The days from VisitDays fit the :DT1 and :dt2
 * bounds of VisitServicesSQL, which the caller binds together with :id_org.
 */
#include "club/VisitJournal.h"

#include "core/DateTime.h"

TVisitJournalSQL BuildVisitJournalSQL(const TVisitJournalFilter& F, const TVisitFieldsSQL& Fields)
{
    TVisitJournalSQL q;
    q.Text = QStringLiteral("select a.*") + u',' + Fields(QStringLiteral("orgs"), QStringLiteral("orgs"), QStringLiteral("orgs")) +
             QStringLiteral(",(select name from db_users where id = a.id_db_users) as name_db_user"
                            ",(select name from orgs where id = a.id_storage) as name_storage"
                            " from visitors a"
                            " left join orgs on a.id_orgs = orgs.id"
                            " where 1=1");
    // Text, Names and Values grow together, so a name and its value share an index; the typed name
    // travels as a parameter, not as SQL text.
    auto add = [&](const char* Line, const char* Name, const Variant& V) {
        q.Text += QString::fromLatin1(Line);
        q.Names << QString::fromLatin1(Name);
        q.Values.push_back(V);
    };
    // A picked ID wins over typed text; "containing" matches a part of the name, ignoring case.
    if (F.IDOrg != 0)
        add(" and a.id_orgs=:id_org", "id_org", Variant(F.IDOrg));
    else if (!F.OrgText.isEmpty())
        add(" and orgs.name containing :name_org", "name_org", Variant(F.OrgText));
    if (F.MinDate.isValid())
        add(" and a.dt_start>=:min_date_doc", "min_date_doc", Variant::FromDateTime(QDateToDateTime(F.MinDate)));
    // Adding 1.0 is one day: for 10 March the bound is 11 March 00:00, so an exit at 23:59 on the
    // 10th still counts.
    if (F.MaxDate.isValid())
        add(" and a.dt_end<:max_date_doc", "max_date_doc", Variant::FromDateTime(QDateToDateTime(F.MaxDate) + 1.0));
    q.Text += F.Order == 1 ? QStringLiteral("\r\norder by a.dt_start desc") : QStringLiteral("\r\norder by a.dt_start");
    return q;
}

void VisitDays(TDateTime Start, const Variant& End, const QDate& Today, QDate& Day1, QDate& Day2)
{
    Day1 = DateTimeToQDate(DateOf(Start));
    if (!End.IsEmptyOrNull()) {
        Day2 = DateTimeToQDate(DateOf(End.ToDateTime()));
        return;
    }
    // Keeps Day1 <= Day2, since a reversed "between" would match nothing.
    Day2 = Today < Day1 ? Day1 : Today;
}

QString VisitServicesSQL(const TVisitFieldsSQL& Fields)
{
    // The _cl suffix keeps participation columns apart from the event's own in a.*.
    return QStringLiteral("select a.*,") +
           Fields(QStringLiteral("service_job_journal_cl"), QStringLiteral("b"), QStringLiteral("cl")) +
           QStringLiteral(",(select name from db_users where id = a.id_db_users) as name_db_user"
                          ",(select name from orgs where id = a.id_performer) as name_performer"
                          ",(select name from orgs where id = a.id_storage) as name_storage"
                          ",(select name from orgs where id = b.id_orgs) as name_orgs"
                          ",(select name from service_job_types where id = sj.id_service_job_types) as name_type"
                          " from service_job_journal a"
                          " join service_job_journal_cl b on a.id = b.id_service_job_journal"
                          " join service_jobs sj on sj.id = a.id_service_jobs"
                          " where a.date_doc between :DT1 and :dt2"
                          " and b.id_orgs = :id_org "
                          " and a.cancelled_dt is null");
}
