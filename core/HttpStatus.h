#pragma once
// Readable texts of HTTP status codes for error messages.
#include <QString>

// The WinHTTP constant's name, ": " and its description ("" for a code not in
// the table), e.g. "HTTP_STATUS_OK: The request completed successfully.".
QString GetHttpStatusText(int Code);
