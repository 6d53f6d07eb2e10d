// Small helpers shared by several sources of this library.
#pragma once

#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "core/StringList.h"
#include "core/Zip.h"
#include "docs_in/ImportRegister.h"
#include "docs_in/ImportRowSet.h"
#include <cmath>
#include "core/DataSetUtils.h"
#include "docs_in/InInvoiceMarksWrite.h"
#include "core/Wait.h"
#include "datamodule/ValueLists.h"
#include "db/znFib.h"
#include "docs_common/AdvInfoTypes.h"
#include "scripting/CommandRunner.h"
#include "settings/UserProgram.h"
#include "core/Rational.h"
#include "core/DataSet.h"
#include "docs_in/ImportAutoSave.h"
#include "scripting/Script.h"

// Keeps the whole day and drops the time, so 45000.75 is written as 45000; a zero date stands for
// no date and becomes null.
inline Variant DocsInDateVar(TDateTime v) { return v != 0 ? Variant::FromDateTime(std::floor(v)) : Variant::Null(); }

// Null and empty both read as 0, the value that DocsInIdVar turns back into null.
inline int64_t DocsInI64(const Variant& v) { return v.IsEmptyOrNull() ? 0 : v.ToInt64(); }

// An id of 0 means no reference, so it is written as null rather than as a row number.
inline Variant DocsInIdVar(int64_t v) { return v ? Variant(v) : Variant::Null(); }

// ---- null mapping of written values
inline Variant DocsInStrVar(const QString& v) { return v.isEmpty() ? Variant::Null() : Variant(v); }
