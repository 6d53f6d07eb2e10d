// Small helpers shared by several sources of this library.
#pragma once

#include "settings_pages/SettingsPages.h"
#include "scripting/EventScripts.h"

inline QString SettingsPagesL1(const char* S) { return QString::fromLatin1(S); }
