// The deferred database version check, kept apart from the data module's
// headers (they declare their own interfaces of the database layer).
#include "core/Busy.h"
#include "db/DatabaseVersion.h"

void PostDatabaseVersionCheckFor(TObject* Sender)
{
    if (Sender)
        PostDeferredCall(Sender, 0, Method(&ClassHelper::CheckDatabaseVersion));
}
