// Small helpers shared by several sources of this library.
#pragma once

#include "core/ComponentUtils.h"
#include "db/znFib.h"
#include "docs_common/AdvInfo.h"

inline int64_t DocsInGuiI64(const Variant& v) { return v.IsEmptyOrNull() ? 0 : v.ToInt64(); }
