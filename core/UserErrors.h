#pragma once
// What the user reads of an error. An error of the database engine (or a
// value of the wrong kind) becomes a Russian sentence with the engine's own
// text under "Подробности:"; every other error keeps its message. A value
// the user typed that does not fit where it goes is an EInputError, whose
// Russian message names the field.
#include "core/Exceptions.h"

#include <optional>

class EDatabaseError;
class QObject;

ORV_DECLARE_EXCEPTION(EInputError, Exception, "Неверное значение")

QString UserErrorText(const Exception& E);
// An error shown to the user under Header: its text (UserErrorText), also
// written to the log "errors" with the header. Returns the text to show.
QString ReportUserError(const Exception& E, const QString& Header);
// The error shown as an alert under Header (ReportUserError's text): a
// warning for a value the user typed (EInputError), else an error.
void ShowUserError(const Exception& E, const QString& Header, int Sec = -1);

// A lost connection to the database (the server went away or dropped us).
bool IsLostConnection(const Exception& E);
// The message of a lost connection: "Нет связи с сервером базы данных." when
// the server could not be reached, else "Потеряно соединение с базой
// данных.", with the engine's own text under "Подробности:".
QString LostConnectionMessage(const EDatabaseError& E);
// Whether a text is such a message (it begins with one of the sentences).
bool IsLostConnectionText(const QString& Text);

// One outage, one alert. The first report of a lost connection since the
// connection last worked shows the outage's alert: LostConnectionNotice()
// under "Соединение с базой данных", until the connection works again (or
// the user closes it); every later alert whose text is a lost connection's
// message, from whichever window, timer or thread, is dropped and written
// once per header to the log "errors" (CreateHint sends them here).
//
// The text of the outage's alert, set by the data module (the server,
// whether the program connects again by itself); empty: the lost
// connection's sentence alone.
void SetLostConnectionNotice(const QString& Notice);
QString LostConnectionNotice();
// Reports the outage: the alert on its first report; later only with Again
// (the user's own command met the lost connection: the alert shows again,
// counted in its text while it still shows). Returns the alert shown, if any.
QObject* ReportLostConnection(bool Again = false);
// What CreateHint does with an alert whose text is a lost connection's: the
// outage's alert, or nothing; no value for any other alert (shown as it is).
std::optional<QObject*> LostConnectionAlert(const QString& Msg, const QString& Header);
// The first report of an outage that the caller tells its own way (no alert):
// true the first time since the connection last worked.
bool FirstReportOfLostConnection();
// The connection works: the outage ends and its alert closes. Answers
// whether one was reported.
bool ConnectionRestored();
