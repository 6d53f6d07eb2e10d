// The small directories: countries, cities, banks, organisation groups,
// curators, certification bodies, goods-group categories, currencies with
// their rates, goods exclusions and enumerations.
#pragma once
#include "refbooks/RefElement.h"

// An element answers fixed questions about its directory by overriding virtual getters, and shared
// code such as the query functions in RefQuery.cpp works from those answers. The answers are plain
// strings, so a misspelt table or form name still compiles.
class Tk5RefElementCountries : public TznRefElement {
    Q_OBJECT
public:
    // Q_INVOKABLE together with Q_OBJECT puts this constructor into the meta-object, so that
    // QMetaObject::newInstance can create the element from its class. Without the mark newInstance
    // finds no constructor and returns null.
    Q_INVOKABLE explicit Tk5RefElementCountries(QObject* Owner = nullptr);
    void InitDefaultSelectFilterActions() override;
    // This name does more than label the table: PrepareRefQuery finds the table's alias in the SQL
    // by it, CheckSearchText checks the search text against a column of this table, and
    // RefDetailSQL names the default link column "id_" plus this name.
    QString TableName() const override { return QStringLiteral("COUNTRIES"); }
    QString EditRightKey() const override { return QStringLiteral("REF:ORGS:EDIT"); }
    QString GetEditFormClass() override { return QStringLiteral("TEditCountriesForm"); }
    QString GetSelectFormClass() override { return QStringLiteral("tk5RefCountriesForm"); }
};

class Tk5RefElementCities : public TznRefElement {
    Q_OBJECT
public:
    Q_INVOKABLE explicit Tk5RefElementCities(QObject* Owner = nullptr);
    void InitDefaultSelectFilterActions() override;
    QString TableName() const override { return QStringLiteral("CITIES"); }
    // The key is shared with countries, banks, organisation groups and certification bodies, so a
    // right held under it does not tell these directories apart.
    QString EditRightKey() const override { return QStringLiteral("REF:ORGS:EDIT"); }
    // RefIDPassesFilterActions adds a condition on AliasName() plus ".ID" to this text, so the
    // alias used in the query has to agree with AliasName().
    QString SQLText() override;
    QString GetEditFormClass() override { return QStringLiteral("TEditCitiesForm"); }
    QString GetSelectFormClass() override { return QStringLiteral("tk5RefCitiesForm"); }
};

class Tk5RefElementBanks : public TznRefElement {
    Q_OBJECT
public:
    Q_INVOKABLE explicit Tk5RefElementBanks(QObject* Owner = nullptr);
    void InitDefaultSelectFilterActions() override;
    QString TableName() const override { return QStringLiteral("BANKS"); }
    QString EditRightKey() const override { return QStringLiteral("REF:ORGS:EDIT"); }
    QString SQLText() override;
    QString GetEditFormClass() override { return QStringLiteral("TEditBanksForm"); }
    QString GetSelectFormClass() override { return QStringLiteral("tK5RefBanksForm"); }
};

class tk5RefElementOrgGroups : public TznRefElement {
    Q_OBJECT
public:
    Q_INVOKABLE explicit tk5RefElementOrgGroups(QObject* Owner = nullptr) : TznRefElement(Owner) {}
    QString TableName() const override { return QStringLiteral("ORGS_GROUPS"); }
    QString EditRightKey() const override { return QStringLiteral("REF:ORGS:EDIT"); }
    QString GetEditFormClass() override { return QStringLiteral("TEditOrgGroupsForm"); }
    // The letter case of the prefix differs between classes (tk5, tK5, TK5); copy a form name
    // exactly as it is spelt here.
    QString GetSelectFormClass() override { return QStringLiteral("tK5RefOrgGroupsForm"); }
};

class tk5RefElementCurators : public TznRefElement {
    Q_OBJECT
public:
    Q_INVOKABLE explicit tk5RefElementCurators(QObject* Owner = nullptr);
    void InitDefaultSelectFilterActions() override;
    // Curators are rows of ORGS, so a search text is checked against the columns of ORGS, and a
    // default detail statement would link by id_ORGS.
    QString TableName() const override { return QStringLiteral("ORGS"); }
    // Although the table is ORGS, the key is not REF:ORGS:EDIT, which keeps the right over
    // curators separate from that over the other organisation directories.
    QString EditRightKey() const override { return QStringLiteral("REF:CURATORS:EDIT"); }
    QString SQLText() override;
    QString GetEditFormClass() override { return QStringLiteral("TEditCuratorsForm"); }
    QString GetSelectFormClass() override { return QStringLiteral("tk5RefCuratorsForm"); }
};

class Tk5RefElementSertif : public TznRefElement {
    Q_OBJECT
public:
    Q_INVOKABLE explicit Tk5RefElementSertif(QObject* Owner = nullptr);
    void InitDefaultSelectFilterActions() override;
    QString TableName() const override { return QStringLiteral("CERTIFIERS"); }
    QString EditRightKey() const override { return QStringLiteral("REF:ORGS:EDIT"); }
    QString GetEditFormClass() override { return QStringLiteral("TEditSertifForm"); }
    QString GetSelectFormClass() override { return QStringLiteral("tK5RefSertifForm"); }
};

class Tk5RefElementGoodsGroupCat : public TznRefElement {
    Q_OBJECT
public:
    Q_INVOKABLE explicit Tk5RefElementGoodsGroupCat(QObject* Owner = nullptr) : TznRefElement(Owner) {}
    QString TableName() const override { return QStringLiteral("GOODS_GROUPS_CAT"); }
    QString EditRightKey() const override { return QStringLiteral("REF:GOODSGROUPSCAT"); }
    QString GetEditFormClass() override { return QStringLiteral("TEditGoodsGroupsCatForm"); }
    QString GetSelectFormClass() override { return QStringLiteral("TK5RefGoodsGroupsCatForm"); }
};

class Tk5RefElementValutes : public TznRefElement {
    Q_OBJECT
public:
    Q_INVOKABLE explicit Tk5RefElementValutes(QObject* Owner = nullptr) : TznRefElement(Owner) {}
    QString TableName() const override { return QStringLiteral("VALUTA"); }
    QString EditRightKey() const override { return QStringLiteral("REF:VALUTA"); }
    QString TableNameDetail() const override { return QStringLiteral("VALUTA_RATE"); }
    // A non-empty text from here wins over the default of RefDetailSQL. If it were empty, the two
    // table names would give "select * from VALUTA_RATE a where a.id_VALUTA = :ID_MASTER".
    QString SQLTextDetail() override;
    QString GetEditFormClass() override { return QStringLiteral("TEditValuteForm"); }
    QString GetEditFormClassDetail() override { return QStringLiteral("TEditValuteRateForm"); }
    QString GetSelectFormClass() override { return QStringLiteral("TK5RefValutesForm"); }
};

// Unlike the other elements declared here, this one does not override GetSelectFormClass, so the
// answer of TznRefElement stands.
class Tk5RefElementGoodsMiss : public TznRefElement {
    Q_OBJECT
public:
    Q_INVOKABLE explicit Tk5RefElementGoodsMiss(QObject* Owner = nullptr) : TznRefElement(Owner) {}
    QString TableName() const override { return QStringLiteral("GOODS_MISS"); }
    QString EditRightKey() const override { return QStringLiteral("REF:GOODS:EDIT"); }
    QString GetEditFormClass() override { return QStringLiteral("TEditGoodsMissForm"); }
};

class Tk5RefElementEnums : public TznRefElement {
    Q_OBJECT
public:
    Q_INVOKABLE explicit Tk5RefElementEnums(QObject* Owner = nullptr) : TznRefElement(Owner) {}
    QString TableName() const override { return QStringLiteral("ENUMS"); }
    QString EditRightKey() const override { return QStringLiteral("REF:ENUMS"); }
    QString SQLText() override;
    QString GetEditFormClass() override { return QStringLiteral("TEditEnumsForm"); }
    QString GetSelectFormClass() override { return QStringLiteral("TEnumsForm"); }
};

// Every element class of this file, for lookups by class name.
const QList<const QMetaObject*>& RefElementClasses();
