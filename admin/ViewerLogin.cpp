/*
 * Forwards the viewers' login, context and attachment calls to the database layer, skipping the
 * parameters when DBThreadDM() returns null.
 */
#include "admin/ViewerLogin.h"
#include "db/DBThread.h"

void ViewerSetLoginParams(TFbDatabase* DB) {
    if (IDBThreadDM* dm = DBThreadDM()) dm->SetLoginParams(DB);
}
void ViewerSetContextParams(TFbDatabase* DB) {
    if (IDBThreadDM* dm = DBThreadDM()) dm->SetContextParams(DB);
}
void ViewerRegisterAttachment(int64_t ID) { RegisterOwnAttachment(ID); }
void ViewerUnregisterAttachment(int64_t ID) { UnregisterOwnAttachment(ID); }
