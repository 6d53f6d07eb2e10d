/*
 * Chooses one template row by the ordering in the select, then decides whether it works on the
 * day, first by its weekday flag and, if that is off, by the table of additional dates. Both reads
 * run without a caller's transaction.
 */
#include "datamodule/InvAutoGen.h"

#include "datamodule/Discounts.h"
#include "datamodule/LookupSql.h"

#include <cmath>

bool InvAutoGenIsActive(TFbDatabase* DB, QString& TemplateName, TDateTime Date, int64_t StorageID, int64_t SupplierID)
{
    TemplateName.clear();
    // The time of day is cut off because the day is later compared for equality with date_doc.
    const TDateTime day = std::floor(Date != 0 ? Date : Now());
    // The sort key is 0 for supplier and storage, 1 for supplier only and 2 for storage only, with
    // the lowest ID settling ties. Only one row is read, so an inactive narrow row is not replaced
    // by an active broader one.
    const auto rows = LkRows(DB, nullptr,
                             QStringLiteral("select a.* from in_invoices_auto_gen a "
                                            "where (a.id_orgs = :sup and a.id_storage = :st) "
                                            "or (a.id_orgs = :sup and a.id_storage is null) "
                                            "or (a.id_orgs is null and a.id_storage = :st) "
                                            "order by iif(a.id_orgs is null, 2, iif(a.id_storage is null, 1, 0)), a.id"),
                             {{QStringLiteral("sup"), SupplierID}, {QStringLiteral("st"), StorageID}}, 1);
    if (rows.empty())
        return false;
    const auto& r = rows[0];
    // The name is filled before the activity test, so it can be set although the function returns
    // false. It is left empty when no row fits.
    TemplateName = LkStr(r[QStringLiteral("TEMPLATE_NAME")]);
    const int wd = WeekDayMondayFirst(day);
    if (LkInt64(r[QStringLiteral("DAY") + QString::number(wd)]) != 0)
        return true;
    return !LkValue(DB, nullptr,
                    QStringLiteral("select first 1 id from in_invoices_auto_gen_adv where id_in_invoices_auto_gen = :id "
                                   "and date_doc = :dt"),
                    {{QStringLiteral("id"), LkInt64(r[QStringLiteral("ID")])}, {QStringLiteral("dt"), Variant::FromDateTime(day)}})
                .IsNull();
}
