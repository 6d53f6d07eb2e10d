#pragma once
// Whether the automatic incoming invoice templates work for a supplier and a
// storage on a date.
#include "core/DateTime.h"
#include "db/FbClient.h"

#include <QString>

// The narrowest in_invoices_auto_gen row (supplier and storage, supplier
// only, storage only) is active on Date (0: today) when its weekday flag
// day1 (Monday) ... day7 (Sunday) is set or in_invoices_auto_gen_adv lists
// the date; TemplateName gets the row's template.
bool InvAutoGenIsActive(TFbDatabase* DB, QString& TemplateName, TDateTime Date, int64_t StorageID, int64_t SupplierID);
