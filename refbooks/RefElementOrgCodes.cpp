/*
 * Supplies the query of the organisation codes, which joins orgs three times, and the sort choices
 * that rely on its aliases.
 */
#include "refbooks/RefElementOrgCodes.h"

QString tk5RefElementOrgCodes::SQLText() {
    // Left joins keep the rows where an organisation is null. b1 is found through b, so the parent
    // columns are null whenever b is.
    return QStringLiteral("select a.*,coalesce(b.name,'{Общий}') as name_orgs_internal\n"
                          ",c.Name as name_orgs_external\n"
                          ",b.address as address_orgs_internal\n"
                          ",b.inn as inn_orgs_internal,b.kpp as kpp_orgs_internal\n"
                          ",b1.inn as inn_parent_org_internal,b1.kpp as kpp_parent_org_internal\n"
                          ",b1.name as name_parent_org_internal\n"
                          "from ") +
           TableName() +
           QStringLiteral(" a\n"
                          "left join orgs b on a.id_orgs_internal = b.id\n"
                          "left join orgs c on a.id_orgs_external = c.id\n"
                          "left join orgs b1 on b1.id = b.id_parent_org");
}

QStringList tk5RefElementOrgCodes::GetOrderFieldArr() {
    // The sort expressions use the aliases a and b of SQLText and must change with them.
    return {QStringLiteral("Наименование = upper(b.name)"), QStringLiteral("ID = a.ID")};
}
