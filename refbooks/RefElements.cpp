/*
 * Holds the constructors and queries of the smaller directories and the list of directory classes.
 * The five constructors here each register the filter on disabled rows through their own override,
 * and the SQLText methods add names from related tables or narrow the rows. RefElementClasses
 * gathers the meta-objects of these classes and of those from the other refbooks headers, so code
 * can go through the directories without naming each type.
 */
#include "refbooks/RefElements.h"
#include "refbooks/RefElementProducers.h"

#include "refbooks/RefElementGoodsGroups.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/RefElementNotifies.h"
#include "refbooks/RefElementOrgCodes.h"
#include "refbooks/RefElementUsers.h"

namespace {
// Being a namespace-level QString, it is built during static initialisation, so no element that
// uses it may be created by a static object of another source file.
const QString kDisabledNot = QStringLiteral("FilterIsDisabledNot");
}

Tk5RefElementCountries::Tk5RefElementCountries(QObject* Owner) : TznRefElement(Owner) { InitDefaultSelectFilterActions(); }
// This override and the four like it below register this one filter and do not call the base
// version.
void Tk5RefElementCountries::InitDefaultSelectFilterActions() { AddDefaultSelectFilterActions(kDisabledNot); }

Tk5RefElementCities::Tk5RefElementCities(QObject* Owner) : TznRefElement(Owner) { InitDefaultSelectFilterActions(); }
void Tk5RefElementCities::InitDefaultSelectFilterActions() { AddDefaultSelectFilterActions(kDisabledNot); }
QString Tk5RefElementCities::SQLText() {
    // The left join keeps cities without a country, with both country names null.
    return QStringLiteral("select a.*,b.name as Name_country,b.Name_English as NameEng_country from ") + TableName() +
           QStringLiteral(" a left join countries b on a.id_countries") + QStringLiteral(" = b.ID");
}

Tk5RefElementBanks::Tk5RefElementBanks(QObject* Owner) : TznRefElement(Owner) { InitDefaultSelectFilterActions(); }
void Tk5RefElementBanks::InitDefaultSelectFilterActions() { AddDefaultSelectFilterActions(kDisabledNot); }
QString Tk5RefElementBanks::SQLText() {
    // The country is reached through the city, not from the bank itself: a bank without a city has
    // neither city nor country names, but stays in the list.
    return QStringLiteral(
        "select a.*,b.name as name_CITY,b.Name_English as NameEng_CITY,c.name as name_country,c.name_english as "
        "NAMEENG_COUNTRY  from BANKS a left join CITIES b on a.id_cities = b.id  left join countries c on "
        "b.id_countries = c.ID");
}

tk5RefElementCurators::tk5RefElementCurators(QObject* Owner) : TznRefElement(Owner) { InitDefaultSelectFilterActions(); }
void tk5RefElementCurators::InitDefaultSelectFilterActions() { AddDefaultSelectFilterActions(kDisabledNot); }
QString tk5RefElementCurators::SQLText() {
    // The curator condition is part of the statement, so it holds whatever filters are switched on
    // or off.
    return QStringLiteral("select a.* from ") + TableName() + QStringLiteral(" a where a.is_curator=1");
}

Tk5RefElementSertif::Tk5RefElementSertif(QObject* Owner) : TznRefElement(Owner) { InitDefaultSelectFilterActions(); }
void Tk5RefElementSertif::InitDefaultSelectFilterActions() { AddDefaultSelectFilterActions(kDisabledNot); }

QString Tk5RefElementValutes::SQLTextDetail() {
    // The :id_master parameter ties the detail rows to one currency row and has to be bound before
    // the query is run.
    return QStringLiteral("select *  from ") + TableNameDetail() + QStringLiteral(" where id_valuta = :id_master");
}

QString Tk5RefElementEnums::SQLText() {
    // The else branch also takes null and unlisted values, so name_ftype is never null: ftype 4
    // gives 'Целое число', ftype 7 gives 'Строка'.
    return QStringLiteral("select a.*,case ftype when 1 then 'Булева' when 2 then 'Число' when 3 then 'Дата' when 4 "
                          "then 'Целое число' else 'Строка' end as name_ftype from ") +
           TableName() + QStringLiteral(" a ");
}

// The list is built at the first call and shared afterwards. It holds addresses of static
// meta-objects, which nobody may delete. A new directory class has to be added here by hand, and a
// derived one needs its own entry beside its base, as the parent producers have.
const QList<const QMetaObject*>& RefElementClasses() {
    static const QList<const QMetaObject*> l = {
        &Tk5RefElementCountries::staticMetaObject, &Tk5RefElementCities::staticMetaObject,
        &Tk5RefElementBanks::staticMetaObject,     &tk5RefElementOrgGroups::staticMetaObject,
        &tk5RefElementCurators::staticMetaObject,  &Tk5RefElementSertif::staticMetaObject,
        &Tk5RefElementGoodsGroupCat::staticMetaObject, &Tk5RefElementValutes::staticMetaObject,
        &Tk5RefElementGoodsMiss::staticMetaObject, &Tk5RefElementEnums::staticMetaObject,
        &tk5RefElementOrgs::staticMetaObject,
        &Tk5RefElementGoodsGroups::staticMetaObject, &Tk5RefElementDocReasons::staticMetaObject,
        &tk5RefElementusers::staticMetaObject, &tk5RefElementUserGroups::staticMetaObject,
        &tk5RefElementOrgCodes::staticMetaObject, &tk5RefElementNotifies::staticMetaObject,
        &Tk5RefElementProducers::staticMetaObject, &Tk5RefElementParentProducers::staticMetaObject,
    };
    return l;
}
