// Small helpers shared by several sources of this library.
#pragma once

#include "core/gui/PartnerForms.h"
#include "settings/UserProgram.h"
#include "cash/CashRegister.h"

// The register and the script's user.
inline TCashUser cashGuiCurrentUser() { return TCashUser{CurrentUser().UserName, CurrentUser().ID()}; }
