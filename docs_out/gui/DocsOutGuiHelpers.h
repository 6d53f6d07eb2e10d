// Small helpers shared by several sources of this library.
#pragma once

#include "core/gui/FormUtils.h"
#include "datamodule/DataModule.h"
#include "datamodule/Numbering.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/PartnerForms.h"
#include "settings/MyDBIniFile.h"
#include "goods/PricingRules.h"

inline TMyDBIniFile* docsOutGuiShared() { return DM() ? DM()->Ini() : nullptr; }
