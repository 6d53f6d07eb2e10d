// Small helpers shared by several sources of this library.
#pragma once

#include "settings_pages/SettingsPages.h"
#include "scripting/EventScripts.h"

inline QString SettingsPagesL1(const char* S) { return QString::fromLatin1(S); }

// What makes a page of class T on its owner, for the tables of pages by class name.
template <class T>
std::function<QWidget*(QWidget*)> SettingsPagesMake() {
    return [](QWidget* Owner) -> QWidget* { return new T(Owner); };
}
