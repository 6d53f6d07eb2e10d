#include "shell/Registry.h"

#include "settings/Rights.h"
#include "shell/MainForm.h"

#ifdef ORV_WITH_GRIDVIEWS
#include "gridviews/GridViewsForms.h"
#endif

void RegisterProgramModules()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Rights and windows of the libraries, lowest first.
    RegisterUsersRights();
#ifdef ORV_WITH_GRIDVIEWS
    RegisterGridViewsForms();
#endif
    // The shell's own.
    RegisterShellForms();
    RegisterShellRights();
}
