/*
 * Defines the reference-book elements for client contract types and their groups, registers their
 * access rights and does the inclusive day arithmetic of a freeze. The contract type element
 * supplies the selects for its list and its services lines, and rewrites what a form has set: the
 * base class runs first, then blanks and zeros are turned into Null where the field calls for it.
 * FreezeEndDate and FreezeDays undo each other for a valid start and a positive number of days.
 */
#include "club/ContractTypeElements.h"

#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "settings/Rights.h"

#include <cmath>

namespace {
const QString kContractTypeElementsDisabledNot = QStringLiteral("FilterIsDisabledNot");

double NumberOf(const Variant& V) { return V.IsEmptyOrNull() ? 0 : StrToFloatProtected(TznRefElement::AsStringOf(V), 0); }
Variant NullIfZero(double V, bool Integer)
{
    // Rounding follows the current floating-point mode, by default halves to even: 2.5 becomes 2
    // and 3.5 becomes 4.
    if (V == 0) return Variant::Null();
    return Integer ? Variant(int(std::nearbyint(V))) : Variant(V);
}
}  // namespace

Tk5RefElementOutOrgsContractTypeGroups::Tk5RefElementOutOrgsContractTypeGroups(QObject* Owner) : TznRefElement(Owner)
{
    InitDefaultSelectFilterActions();
}
void Tk5RefElementOutOrgsContractTypeGroups::InitDefaultSelectFilterActions() { AddDefaultSelectFilterActions(kContractTypeElementsDisabledNot); }

Tk5RefElementOutOrgsContractTypes::Tk5RefElementOutOrgsContractTypes(QObject* Owner) : TznRefElement(Owner)
{
    InitDefaultSelectFilterActions();
}
void Tk5RefElementOutOrgsContractTypes::InitDefaultSelectFilterActions() { AddDefaultSelectFilterActions(kContractTypeElementsDisabledNot); }

QString Tk5RefElementOutOrgsContractTypes::SQLText()
{
    // The group's name comes from a subselect, so a type without a group stays in the list with a
    // Null name.
    return QStringLiteral("select a.*,(select name from OUT_ORGS_CONTRACT_TYPES_GR where id = a.ID_OUT_ORGS_CONTRACT_TYPES_GR) "
                          "as name_OUT_ORGS_CONTRACT_TYPES_GR from  ") +
           TableName() + QStringLiteral(" a");
}

QString Tk5RefElementOutOrgsContractTypes::SQLTextDetail()
{
    return QStringLiteral("select a.*,b.name as name from ") + TableNameDetail() +
           QStringLiteral(" a left join service_jobs b on  a.id_service_jobs = b.id ") +
           QStringLiteral(" where a.id_out_orgs_contract_types=:id_master");
}

void Tk5RefElementOutOrgsContractTypes::OnSetValues(QObject* Form, bool IsInserting)
{
    TznRefElement::OnSetValues(Form, IsInserting);
    SetValue(QStringLiteral("SUMMARY"), NullIfZero(NumberOf(GetValue(QStringLiteral("SUMMARY"))), false));
    for (const char* c : {"DAYS", "VISITORS_COUNT"})
        SetValue(QString::fromLatin1(c), NullIfZero(NumberOf(GetValue(QString::fromLatin1(c))), true));
    for (const char* c : {"MAX_SLEEP_DAYS", "MIN_SLEEP_DAYS"}) {
        // Emptiness is tested on the text because 0 and blank differ here: CheckFreeze reads a
        // Null maximum as "use the general limit", but a maximum of 0 refuses every freeze of that
        // type.
        const QString t = AsString(QString::fromLatin1(c)).trimmed();
        SetValue(QString::fromLatin1(c), t.isEmpty() ? Variant::Null() : Variant(int(std::nearbyint(StrToFloatProtected(t, 0)))));
    }
    const int64_t group = IDToInt(AsString(QStringLiteral("ID_OUT_ORGS_CONTRACT_TYPES_GR")));
    SetValue(QStringLiteral("ID_OUT_ORGS_CONTRACT_TYPES_GR"), group == 0 ? Variant::Null() : Variant(group));
}

void Tk5RefElementOutOrgsContractTypes::OnSetValuesDetail(QObject* Form, bool IsInserting)
{
    TznRefElement::OnSetValuesDetail(Form, IsInserting);
    const int64_t service = IDToInt(DetailAsString(QStringLiteral("ID_SERVICE_JOBS")));
    // Thrown before this method writes any field of its own, though the base class has already
    // run.
    if (service == 0) throw Exception(QStringLiteral("Необходимо указать услугу"));
    SetValueDetail(QStringLiteral("ID_SERVICE_JOBS"), Variant(service));
    SetValueDetail(QStringLiteral("QUANTITY"), NullIfZero(NumberOf(GetValueDetail(QStringLiteral("QUANTITY"))), true));
}

void RegisterContractTypeRights()
{
    for (const char* key : {"REF:CONTRACTSOUTTYPEGROUPS", "REF:CONTRACTSOUTTYPES"}) {
        const QString caption = QString::fromLatin1(key) == QLatin1String("REF:CONTRACTSOUTTYPES")
                                    ? QStringLiteral("Типовые договоры с покупателями")
                                    : QStringLiteral("Группы типовых договоров с покупателями");
        RegisterAccessRight(TAccessRightInfo{QString::fromLatin1(key), caption, caption, true, true, 0});
    }
}

// The start is itself the first frozen day, hence the minus one: 10 days from 1 March end on 10
// March.
QDate FreezeEndDate(const QDate& Start, int Days) { return Start.isValid() ? Start.addDays(Days - 1) : QDate(); }

int FreezeDays(const QDate& Start, const QDate& End)
{
    // A missing or reversed date gives 0, so a result above 0 means a real period; 1 to 10 March
    // gives 9 + 1 = 10.
    if (!Start.isValid() || !End.isValid() || Start > End) return 0;
    return int(Start.daysTo(End)) + 1;
}
