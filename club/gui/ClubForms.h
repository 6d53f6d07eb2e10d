#pragma once

// The library's windows, dialogs and their menu commands, registered once at
// start-up (each window adds its own line).
void RegisterClubForms();
