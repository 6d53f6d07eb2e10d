#pragma once
// The logged-in user's parameters for the viewers' own attachments, and
// their registration as the program's own.
#include <cstdint>
class TFbDatabase;
void ViewerSetLoginParams(TFbDatabase* DB);
void ViewerSetContextParams(TFbDatabase* DB);
void ViewerRegisterAttachment(int64_t ID);
void ViewerUnregisterAttachment(int64_t ID);
