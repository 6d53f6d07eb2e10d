#pragma once
// Readable texts of HTTP status codes for error messages.
#include <QString>

// The WinHTTP constant's name, ": " and its description ("" for a code not in
// the table), e.g. "HTTP_STATUS_OK: The request completed successfully.".
QString GetHttpStatusText(int Code);

class QByteArray;

// The reason a service gave in the body of a refused request, for a message:
// of a JSON object the first non-empty text among "error_description",
// "error_message", "message", "description", "detail", "error" (an object
// there is searched the same way, an array by its first element); of an XML
// document the text of the first element named "error", "message" or
// "description" (any case, without its prefix); of a short plain text (no
// markup) the text itself. '' when the body gives none.
QString HttpBodyReason(const QByteArray& Body);
// Who ("Сервер HOST", "Транспортный модуль ЕГАИС") + " ответил " + Code +
// " (" + Reason + ")", then ": " and the body's reason when it gives one
// that differs from Reason.
QString HttpRefusalText(const QString& Who, int Code, const QString& Reason, const QByteArray& Body);
