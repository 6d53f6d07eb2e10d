#pragma once
// What the user reads of an error. An error of the database engine (or a
// value of the wrong kind) becomes a Russian sentence with the engine's own
// text under "Подробности:"; every other error keeps its message. A value
// the user typed that does not fit where it goes is an EInputError, whose
// Russian message names the field.
#include "core/Exceptions.h"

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
// A lost connection is told once per outage, however many windows and
// timers meet it: true for the first report since the connection last
// worked, false for the rest. ConnectionRestored ends the outage and
// answers whether one was told.
bool FirstReportOfLostConnection();
bool ConnectionRestored();
// What a window's work on a timer (a refresh of balances) does with its
// error: a lost connection is shown (ShowUserError) once per outage and its
// repeats dropped, true; any other error is left to the caller, false.
bool ShowLostConnectionOnce(const Exception& E, const QString& Header, int Sec = -1);
