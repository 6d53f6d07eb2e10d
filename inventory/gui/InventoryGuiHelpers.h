// Small helpers shared by several sources of this library.
#pragma once

#include "settings/AppIniFile.h"

inline bool inventoryGuiPow10() { return AppIniFile() && AppIniFile()->Pow10AsDecimal(); }
