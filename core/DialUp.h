#pragma once
// Dial-up connections of the system's remote access service, for the mail
// sender, the exports and scripts. The operations run over a backend; the
// program's only backend is a system without the remote access service:
// nothing is ever active, the phonebook is empty, dialling fails.
#include "core/Exceptions.h"
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>

class TStrings;

// A failed dial.
ORV_DECLARE_EXCEPTION(EConnect, Exception, "Connect error")

// What the operations need of the remote access service. Every call comes
// under the operations' one lock.
class IRasBackend {
public:
    virtual ~IRasBackend() = default;
    // The active connections (entry name, handle); False when they cannot be
    // enumerated.
    virtual bool EnumConnections(QList<QPair<QString, int>>& Connections) = 0;
    // The phonebook's entries in the system's order; False when the request
    // fails (a too small buffer counts as success).
    virtual bool EnumEntries(QStringList& Entries) = 0;
    // The hang-up request; True when it succeeded.
    virtual bool HangUpRequest(int Connection) = 0;
    // The status request of a connection: 0, or the error code (6: the
    // connection no longer exists).
    virtual int ConnectStatus(int Connection) = 0;
    // The system's dial window for an entry; True when it dialled.
    virtual bool DialDialog(const QByteArray& EntryName, qintptr Owner) = 0;
};

// Replaces the backend (nullptr: back to the system without the service);
// the remembered entry is cleared.
void SetRasBackend(std::unique_ptr<IRasBackend> Backend);

// The handle of the active connection of that entry name (case counts); 0
// when none.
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
// The entry RASConnect dialled last ('' when none).
QByteArray RASRememberedEntry();
