// Small helpers shared by several sources of this library.
#pragma once

#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/FileUtils.h"
#include "core/Parsers.h"
#include "core/Timing.h"
#include "core/HttpClient.h"
#include "core/DataSet.h"
#include "core/StrUtils.h"
#include "core/VarUtils.h"
#include "core/TableReader.h"
#include "scripting/MyFastScript.h"

// An empty path comes back unchanged, so a file name appended to it stays relative; any other path
// ends with the delimiter.
inline QString ExchangeDelim(const QString& Path) { return Path.isEmpty() ? Path : IncludeTrailingPathDelimiter(Path); }

inline QString ExchangeL(const char* s) { return QString::fromUtf8(s); }

// Signed, so that the difference of two ticks can go below zero.
inline int64_t ExchangeTick() { return int64_t(GetTickCount64()); }
