#include "datamodule/OrgLookups.h"

#include "core/Exceptions.h"
#include "datamodule/LookupSql.h"
#include "settings/MyDBIniFile.h"

Variant TOrgLookups::GetOrgAdvVal(int64_t OrgID, const QString& Name, const Variant& Default)
{
    const Variant v = LkValue(m_db, m_tr, QStringLiteral("select fvalue from orgs_adv where id_ORGS = :id and name = :name"),
                              {{QStringLiteral("id"), OrgID}, {QStringLiteral("name"), Name.toUpper()}});
    if (v.IsEmptyOrNull() || v.ToString().isEmpty())
        return Default;
    return v;
}

void TOrgLookups::SetOrgAdvVal(int64_t OrgID, const QString& Name, const Variant& Value)
{
    const TLkParams p{{QStringLiteral("id_orgs"), OrgID},
                      {QStringLiteral("name"), Name.toUpper()},
                      {QStringLiteral("fvalue"), Value}};
    if (Value.IsEmptyOrNull() || Value.ToString().isEmpty())
        LkExec(m_db, m_tr, QStringLiteral("delete from orgs_adv where id_orgs=:id_orgs and name = :name"), p);
    else
        LkExec(m_db, m_tr,
               QStringLiteral("update or insert into orgs_adv (id_orgs,name,fvalue) values(:id_orgs,:name,:fvalue) "
                              "matching (id_orgs,name)"),
               p);
}

Variant TOrgLookups::GetOrgParamValue(int64_t ID, const QString& Name)
{
    const QString name = Name.trimmed();
    if (name.isEmpty())
        throw Exception(QStringLiteral("Не указано имя параметра"));
    if (ID == 0)
        throw Exception(QStringLiteral("Не указан код организации"));
    if (LkValue(m_db, m_tr, QStringLiteral("select id from orgs where id = :id"), {{QStringLiteral("id"), ID}}).IsNull())
        throw Exception(QStringLiteral("Не найдена организация с кодом ") + QString::number(ID));
    if (LkTableHasColumn(m_db, m_tr, QStringLiteral("ORGS"), name)) {
        // The name was checked against the metadata; quoted as an identifier.
        const QString col = QLatin1Char('"') + name.toUpper() + QLatin1Char('"');
        return LkValue(m_db, m_tr, QStringLiteral("select ") + col + QStringLiteral(" from orgs where id = :id"),
                       {{QStringLiteral("id"), ID}});
    }
    return GetOrgAdvVal(ID, name, Variant::Null());
}

QString TOrgLookups::GetOrgINN(int64_t ID)
{
    if (ID == 0) {
        return LkStr(LkValue(m_db, m_tr,
                             QStringLiteral("select first 1 inn from orgs where is_storage = 1 and id_parent_org is null "
                                            "and coalesce(trim(inn), '') <> '' order by id")))
            .trimmed();
    }
    const auto rows = LkRows(m_db, m_tr,
                             QStringLiteral("select a.INN\r\n ,(select inn from orgs where id = a.id_parent_org) as "
                                            "INN_PARENT\r\n from orgs a\r\n where a.ID = :ID"),
                             {{QStringLiteral("ID"), ID}}, 1);
    if (rows.empty())
        return QString();
    const QString own = LkStr(rows[0][QStringLiteral("INN")]).trimmed();
    return own.isEmpty() ? LkStr(rows[0][QStringLiteral("INN_PARENT")]).trimmed() : own;
}

std::optional<TOrgNameRec> TOrgLookups::GetOrgByINN(const QString& INN)
{
    const auto rows = LkRows(m_db, m_tr, QStringLiteral("select first 1 a.ID,a.name\r\n from orgs a\r\n where a.inn = :INN order by a.id"),
                             {{QStringLiteral("INN"), INN.trimmed()}}, 1);
    if (rows.empty())
        return std::nullopt;
    return TOrgNameRec{LkInt64(rows[0][QStringLiteral("ID")]), LkStr(rows[0][QStringLiteral("NAME")])};
}

std::optional<TOrgNameRec> TOrgLookups::GetProducerByINN(const QString& INN)
{
    const auto rows = LkRows(m_db, m_tr, QStringLiteral("select first 1 a.ID,a.name\r\n from producers a\r\n where a.inn = :INN"),
                             {{QStringLiteral("INN"), INN.trimmed()}}, 1);
    if (rows.empty())
        return std::nullopt;
    return TOrgNameRec{LkInt64(rows[0][QStringLiteral("ID")]), LkStr(rows[0][QStringLiteral("NAME")])};
}

int TOrgLookups::fromOrgOrParent(int64_t ID, const QString& Column, int Default)
{
    // Column is one of two fixed names, never outside input.
    const auto rows = LkRows(m_db, m_tr,
                             QStringLiteral("select a.%1 as OWN_VALUE, p.%1 as PARENT_VALUE from orgs a "
                                            "left join orgs p on p.id = a.id_parent_org where a.id = :id")
                                 .arg(Column),
                             {{QStringLiteral("id"), ID}}, 1);
    if (!rows.empty()) {
        const int own = int(LkInt64(rows[0][QStringLiteral("OWN_VALUE")]));
        if (own > 0)
            return own;
        const int parent = int(LkInt64(rows[0][QStringLiteral("PARENT_VALUE")]));
        if (parent > 0)
            return parent;
    }
    return Default;
}

int TOrgLookups::GetFirstNacenTypeFromOrg(int64_t ID)
{
    return fromOrgOrParent(ID, QStringLiteral("first_nacen_type"), m_ini ? m_ini->FirstNacenType() : 2);
}

int TOrgLookups::GetFirstPercentFormulaGNVLSFromOrg(int64_t ID)
{
    return fromOrgOrParent(ID, QStringLiteral("first_perc_formula_gnvls"), m_ini ? m_ini->FirstPercentFormulaGNVLS() : 0);
}

bool TOrgLookups::IsWithoutNDS(bool IsStorage, int64_t OrgID)
{
    Q_UNUSED(IsStorage);
    if (OrgID == 0)
        return false;
    const Variant v = LkValue(m_db, m_tr,
                              QStringLiteral("select count(*) from orgs a left join orgs p on p.id = a.id_parent_org "
                                             "where a.id = :id and (a.main_nds_type = 2 or p.main_nds_type = 2)"),
                              {{QStringLiteral("id"), OrgID}});
    return LkInt64(v) > 0;
}

QList<int64_t> TOrgLookups::MDLPGetMainOrgs()
{
    QList<int64_t> ids;
    for (const auto& r : LkRows(m_db, m_tr,
                                QStringLiteral("select o.id from orgs o where o.is_storage = 1 "
                                               "and coalesce(trim(o.mdlp_sys_id), '') <> '' "
                                               "and exists (select 1 from orgs c where c.id_parent_org = o.id) "
                                               "order by o.id")))
        ids << LkInt64(r.Values[0]);
    return ids;
}

QString TOrgLookups::GetExternalORGCode(int64_t InternalID, int64_t ExternalID)
{
    const TLkParams p{{QStringLiteral("internal"), LkIdOrNull(InternalID)}, {QStringLiteral("external"), ExternalID}};
    Variant v = LkValue(m_db, m_tr,
                        QStringLiteral("select first 1 code from orgs_codes where is_default = 1 "
                                       "and id_orgs_internal is not distinct from :internal "
                                       "and id_orgs_external = :external order by id"),
                        p);
    if (v.IsNull())
        v = LkValue(m_db, m_tr,
                    QStringLiteral("select first 1 code from orgs_codes where id_orgs_internal is not distinct from "
                                   ":internal and id_orgs_external = :external order by id"),
                    p);
    return LkStr(v);
}

int64_t TOrgLookups::GetIDInternalFromExternalORGCode(int64_t ExternalID, const QString& Code, const QString& Code1)
{
    if (ExternalID == 0)
        throw Exception(QStringLiteral("Не указан контрагент"));
    for (const QString& c : {Code.trimmed(), Code1.trimmed()}) {
        if (c.isEmpty())
            continue;
        const Variant v = LkValue(m_db, m_tr,
                                  QStringLiteral("select first 1 id_orgs_internal from orgs_codes "
                                                 "where id_orgs_external = :external "
                                                 "and upper(trim(cast(:code as varchar(100)))) like upper(trim(code)) "
                                                 "order by id"),
                                  {{QStringLiteral("external"), ExternalID}, {QStringLiteral("code"), c}});
        if (LkInt64(v) != 0)
            return LkInt64(v);
    }
    return 0;
}

int64_t TOrgLookups::GetIDInternalFromExternalORGCode1(const QString& INN, const QString& KPP, const QString& Code,
                                                        const QString& Code1)
{
    const QString inn = INN.trimmed(), kpp = KPP.trimmed();
    // With an INN the search is limited to the organisations of that INN (and
    // KPP) and their children, and there must be some; without one every
    // code that holds for all counterparties is searched.
    QString where = QStringLiteral("o.inn = :inn");
    TLkParams p;
    if (!inn.isEmpty()) {
        p.push_back({QStringLiteral("inn"), inn});
        if (!kpp.isEmpty()) {
            where += QStringLiteral(" and o.kpp = :kpp");
            p.push_back({QStringLiteral("kpp"), kpp});
        }
        if (LkInt64(LkValue(m_db, m_tr, QStringLiteral("select count(*) from orgs o where ") + where, p)) == 0)
            return 0;
    }
    const QString limit = inn.isEmpty() ? QString()
                                        : QStringLiteral("and (i.id in (select o.id from orgs o where %1) "
                                                         "or i.id_parent_org in (select o.id from orgs o where %1)) ")
                                              .arg(where);
    for (const QString& c : {Code.trimmed(), Code1.trimmed()}) {
        if (c.isEmpty())
            continue;
        TLkParams pc = p;
        pc.push_back({QStringLiteral("code"), c});
        const Variant v = LkValue(m_db, m_tr,
                                  QStringLiteral("select first 1 oc.id_orgs_internal from orgs_codes oc "
                                                 "join orgs i on i.id = oc.id_orgs_internal "
                                                 "where oc.id_orgs_external is null "
                                                 "and upper(trim(cast(:code as varchar(100)))) like upper(trim(oc.code)) ") +
                                      limit + QStringLiteral("order by oc.id"),
                                  pc);
        if (LkInt64(v) != 0)
            return LkInt64(v);
    }
    return 0;
}

int64_t SelectOrg(const TSelectOrgRequest& Request)
{
    const auto handler = SelectOrgHandler();
    return handler ? handler(Request) : 0;
}
