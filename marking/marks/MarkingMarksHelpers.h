// Small helpers shared by several sources of this library.
#pragma once

#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "datamodule/LookupSql.h"
#include "datamodule/SqlFragments.h"
#include "scripting/Script.h"

inline Variant markingMarksNullIfEmpty(const QString& S) { return S.isEmpty() ? Variant::Null() : Variant(S); }
