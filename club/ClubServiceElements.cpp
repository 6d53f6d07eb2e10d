/*
 * Builds the select statements for the services, their weekly schedule rows and the service types,
 * and cleans the values an editor hands over before they are stored. In the services class the two
 * OnSetValues hooks let the base class fill the values first, then read them back and replace
 * those that mean "nothing entered" with Null. The master and detail hooks work on separate value
 * sets, reached through SetValue and SetValueDetail. The access rights registered at the end carry
 * the edit key that both classes return from EditRightKey.
 */
#include "club/ClubServiceElements.h"

#include "club/ClubRefElements.h"
#include "core/Parsers.h"
#include "settings/Rights.h"

#include <cmath>

namespace {
const QString kClubServiceElementsDisabledNot = QStringLiteral("FilterIsDisabledNot");

// Goes through the text form, so a key held as text and one held as a number are treated alike. A
// key of 0 becomes Null, so that no row refers to an element 0.
Variant IDOrNull(const Variant& V) {
    const int64_t id = TznRefElement::IDToInt(TznRefElement::AsStringOf(V));
    return id == 0 ? Variant::Null() : Variant(id);
}
}  // namespace

tk5RefElementServiceJobTypes::tk5RefElementServiceJobTypes(QObject* Owner) : TznRefElement(Owner) {
    // During construction a virtual call reaches the version of the class being constructed, so an
    // override in a further subclass would not run from here.
    InitDefaultSelectFilterActions();
}
void tk5RefElementServiceJobTypes::InitDefaultSelectFilterActions() { AddDefaultSelectFilterActions(kClubServiceElementsDisabledNot); }
QString tk5RefElementServiceJobTypes::SQLText() { return QStringLiteral("select * from ") + TableName(); }

tk5RefElementServiceJobs::tk5RefElementServiceJobs(QObject* Owner) : TznRefElement(Owner) {
    InitDefaultSelectFilterActions();
}
void tk5RefElementServiceJobs::InitDefaultSelectFilterActions() { AddDefaultSelectFilterActions(kClubServiceElementsDisabledNot); }

QString tk5RefElementServiceJobs::SQLText() {
    // The closing "where true" lets further conditions be appended directly as " and ...".
    return QStringLiteral("select a.*,(select name from orgs where id = a.id_performer) as name_performer,(select name "
                          "from service_job_types where id = a.id_service_job_types) as name_service_job_types from ") +
           QStringLiteral("SERVICE_JOBS") + QStringLiteral(" a") + QStringLiteral(" where true");
}

QString tk5RefElementServiceJobs::SQLTextDetail() {
    // The case has no else branch, so a week day outside 1 to 7, or Null, gives a Null
    // week_day_name.
    return QStringLiteral("select a.*,(select name from orgs where id = a.id_performer) as name_performer,(select name "
                          "from orgs where id = a.id_orgs) as name_org,case week_day when 1 then 'Понедельник' when 2 "
                          "then 'Вторник' when 3 then 'Среда' when 4 then 'Четверг' when 5 then 'Пятница' when 6 then "
                          "'Суббота' when 7 then 'Воскресенье' end as week_day_name from ") +
           QStringLiteral("SERVICE_JOB_TMPL") + QStringLiteral(" a") + QStringLiteral(" where a.id_Service_Jobs=:id_master");
}

void tk5RefElementServiceJobs::OnSetValues(QObject* Form, bool IsInserting) {
    TznRefElement::OnSetValues(Form, IsInserting);
    // Must follow the base call, since it rewrites the value already set.
    SetValue(QStringLiteral("MAX_DISCOUNT_PERCENT"), ServiceMaxDiscount(AsString(QStringLiteral("MAX_DISCOUNT_PERCENT"))));
    for (const char* c : {"PERFORMER_PRICE", "PERFORMER_SUMMARY", "PERFORMER_PERCENT"})
        SetValue(QString::fromLatin1(c), ClubNumberOrNull(GetValue(QString::fromLatin1(c))));
    for (const char* c : {"ID_PERFORMER", "ID_SERVICE_JOB_TYPES"})
        SetValue(QString::fromLatin1(c), IDOrNull(GetValue(QString::fromLatin1(c))));
}

void tk5RefElementServiceJobs::OnSetValuesDetail(QObject* Form, bool IsInserting) {
    TznRefElement::OnSetValuesDetail(Form, IsInserting);
    for (const char* c : {"WEEK_DAY", "DURATION"}) {
        const double v = StrToFloatProtected(DetailAsString(QString::fromLatin1(c)), 0);
        // Rounds to the nearest whole number: 45.5 is stored as 46.
        SetValueDetail(QString::fromLatin1(c), v == 0 ? Variant::Null() : Variant(int(std::lround(v))));
    }
    for (const char* c : {"ID_PERFORMER", "ID_ORGS"})
        SetValueDetail(QString::fromLatin1(c), IDOrNull(GetValueDetail(QString::fromLatin1(c))));
}

Variant ServiceMaxDiscount(const QString& Text) {
    if (Text.trimmed().isEmpty()) return Variant::Null();
    // The typed sign does not matter: 10 and -10 both give -10. A typed 0 stays a number; only
    // blank text gives Null.
    return Variant(-std::fabs(StrToFloatProtected(Text, 0)));
}

void RegisterServiceJobsRights() {
    RegisterAccessRight(TAccessRightInfo{QStringLiteral("REF:SERVICEJOBS"), QStringLiteral("Услуги"),
                                         QStringLiteral("Доступ к справочнику услуг"), true, true, 0});
    // One right covers editing both services and service types; the string must stay equal to the
    // one EditRightKey returns in both classes.
    RegisterAccessRight(TAccessRightInfo{QStringLiteral("REF:SERVICEJOBS:EDIT"), QStringLiteral("Редактирование"),
                                         QStringLiteral("Доступ к редактированию и удалению услуг"), true, true, 0});
    RegisterAccessRight(TAccessRightInfo{QStringLiteral("REF:SERVICEJOBTYPES"), QStringLiteral("Виды услуг"),
                                         QStringLiteral("Доступ к справочнику видов услуг"), true, true, 0});
}
