#pragma once
// Dial-up connections of the system's remote access service, for the mail
// sender, the exports and scripts. This system has no remote access library:
// nothing is ever active, the phonebook is empty, dialling fails.
#include "core/Exceptions.h"
#include <QString>

class TStrings;

// A failed dial.
ORV_DECLARE_EXCEPTION(EConnect, Exception, "Connect error")

// The handle of the active connection of that entry name; 0 when none.
int RasGetConnection(const QString& ConStr);
// True when any dial-up connection is active.
bool RASCONNECTED();
// Fills the list with the phonebook's entry names (at most 50); a missing
// list raises "Phonebook не назначен".
void RASRefreshPhonebook(TStrings* Phonebook);
// Hangs up one connection; False for the handle 0 or when it stays.
bool HangUp(int Connection);
// Dials an entry through the system's dial window; True when connected.
bool ShellRasDial(const QByteArray& EntryName, qintptr Owner);
// Dials when no connection is active: an empty phonebook raises "Не
// настроено ни одно из соединений...", a failed dial EConnect "Не могу дозвониться.".
void RASConnect(const QByteArray& EntryName, qintptr Owner);
// Hangs up the connection RASConnect dialled, if it is active.
void RASDisconnect();
