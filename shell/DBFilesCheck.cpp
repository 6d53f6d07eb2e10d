// Whether the program offers the database file catalogue to its windows
// (kept apart: the catalogue's interface has namesakes in other libraries).
#include "shell/ShellContext.h"

#if defined(ORV_WITH_ADMIN) && __has_include("admin/DBFilesDialog.h")
#include "admin/DBFilesDialog.h"

bool ShellHasDBFilesInterface()
{
    return ShellConnected() && GetDBFilesInterface(nullptr) != nullptr;
}
#else
bool ShellHasDBFilesInterface()
{
    return false;
}
#endif
