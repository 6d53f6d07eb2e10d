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
// The meaning of an HTTP status in Russian for a message: "внутренняя ошибка
// сервера" for 500, "временное перенаправление" for 307; a code not in the
// table is named by its class ("ошибка сервера" for 5xx and so on), or, when
// ByClass is off, gives ''.
QString HttpStatusMeaning(int Code, bool ByClass = true);
// Who ("Сервер HOST", "Транспортный модуль ЕГАИС") + " ответил " + Code +
// " (" + the status's meaning in Russian + ")", then ": " and the body's
// reason (at most 300 characters) when it gives one that is not just the
// status line's Reason again. A redirection names where it leads and says
// that it is not followed: "... ответил 307 (перенаправление на Location),
// перенаправления не выполняются". The status line's own words (English)
// are for the log only.
QString HttpRefusalText(const QString& Who, int Code, const QString& Reason, const QByteArray& Body,
                        const QString& Location = QString());
