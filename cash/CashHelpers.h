// Small helpers shared by several sources of this library.
#pragma once

#include "cash/CashModel.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/FileUtils.h"
#include "core/Parsers.h"
#include "datamodule/LookupSql.h"
#include "scripting/EventScripts.h"
#include "scripting/MyFastScript.h"
#include "cash/CashJournal.h"
#include "cash/CashPrint.h"
#include "core/DatabaseError.h"
#include "core/Zip.h"
#include "db/DBThread.h"

// Zero stands for "no record" here, so it becomes null instead of an ID of 0.
inline Variant cashIdOrNull(int64_t v) { return v == 0 ? Variant::Null() : Variant(v); }

inline Currency cashMoney(const Variant& v) { return v.IsEmptyOrNull() ? Currency() : v.ToCurrency(); }

inline int64_t cashNz(const Variant& v) { return v.IsEmptyOrNull() ? 0 : v.ToInt64(); }

inline TRational cashRational(const Variant& num, const Variant& dnmr)
{
    // A null, zero or negative denominator becomes 1, so 3 over null reads as 3/1 and the rational
    // is never built with a denominator below 1.
    int32_t d = int32_t(cashNz(dnmr));
    return TRational(cashNz(num), d <= 0 ? 1 : d);
}

inline Variant cashTextOrNull(const QString& S)
{
    // Text made of blanks alone counts as empty and gives null.
    const QString t = S.trimmed();
    return t.isEmpty() ? Variant::Null() : Variant(t);
}
