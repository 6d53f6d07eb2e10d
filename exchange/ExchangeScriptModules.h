#pragma once
// The exchange functions scripts reach by name that other parts of the
// library carry out: the synchronisation with the warehouse program and with
// the trade program, and the exchange packet for a trade point on the older
// desktop-table program. The declarations are registered here; each call
// goes to the implementation set with SetExchangeScriptCalls, and without one
// raises "Функция недоступна: модуль обмена данными не подключён".
#include "core/DateTime.h"

#include <QString>

class TMyWait;

// The date the packets carry where a document has none (1 January 1000).
TDateTime PacketEmptyDate();

// The arguments of CreateBDEPacket as a script passes them.
struct TBDEPacketParams {
    int STID = 0;
    QString ExportDir;
    TDateTime DateStart = 0, DateEnd = 0;
    bool FullRef = false, ExportNotShipped = false;
    QString InInvoicesIDs, OutInvoicesIDs;
    int TableType = 0;
    TMyWait* Wait = nullptr;
};

class IExchangeScriptCalls {
public:
    virtual ~IExchangeScriptCalls() = default;
    virtual void ShowOrvantaSync(const QString& AliasName) = 0;
    // The error text, empty on success.
    virtual QString DoOrvantaSync(const QString& AliasName, bool ToOrvanta, bool FromOrvanta) = 0;
    virtual void SyncTrade(bool ShowDialog, bool ToTrade, bool FromTrade) = 0;
    // The packet's file name, or the error text.
    virtual QString CreateBDEPacket(const TBDEPacketParams& Params) = 0;
};
// Not owned; nullptr takes it away.
void SetExchangeScriptCalls(IExchangeScriptCalls* Calls);

// Adds the script module of these functions to the engine's list (once, at start-up).
void RegisterExchangeScriptModules();
