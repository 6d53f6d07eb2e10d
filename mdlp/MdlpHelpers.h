// Small helpers shared by several sources of this library.
#pragma once

#include "core/Parsers.h"
#include "core/XmlUtils.h"
#include "datamodule/LookupSql.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/MdlpRegistry.h"
#include "core/Exceptions.h"
#include "db/TempIds.h"

inline Variant mdlpTextOrNull(const QString& S) { return S.isEmpty() ? Variant::Null() : Variant(S); }
