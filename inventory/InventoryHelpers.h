// Small helpers shared by several sources of this library.
#pragma once

#include "inventory/DefectLoader.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "core/TableReader.h"
#include "core/Wait.h"
#include "datamodule/DataModule.h"
#include "core/FileUtils.h"
#include "core/Zip.h"
#include "db/znFib.h"
#include "core/TextScan.h"
#include "datamodule/SqlFragments.h"
#include "datamodule/Statements.h"
#include "scripting/MyFastScript.h"
#include "scripting/Script.h"
#include "core/DatabaseError.h"
#include "core/Rational.h"

inline QString InventoryL(const char* s) { return QString::fromUtf8(s); }

// A null handle means the run cannot be stopped. A stop surfaces as EAbort, so callers must leave
// their state ready to unwind here.
inline void inventoryCheckStop(const std::shared_ptr<TWaitHandle>& W)
{
    if (W && W->Stopped()) throw EAbort(QStringLiteral("Остановлено пользователем"));
}

// Zero stands for no reference: 0 becomes SQL NULL, 15 stays 15. inventoryOrZero maps NULL back to
// 0.
inline Variant inventoryIdOrNull(int64_t v) { return v ? Variant(v) : Variant::Null(); }

inline int64_t inventoryOrZero(const Variant& v) { return v.IsEmptyOrNull() ? 0 : v.ToInt64(); }

// Dereferences DM() directly, so the data module must already exist.
inline TStatements& inventorySt() { return DM()->Statements(); }
