#pragma once
// The MDLP module of the program: its rights, the client of the application
// context, the debug log and the token cache's save at the end.
#include <QList>
#include <QString>
#include <cstdint>

class MdlpClient;

// At start-up: registers the rights and starts the module (the debug log
// "MDLPQueryData" when the flag file "DEBUG" is there).
void RegisterMdlpModule();
// At the end: saves the token cache (errors ignored), frees the client and the log.
void EndMdlpModule();
// The client of the application context, made from the settings at first use.
MdlpClient* MdlpModuleClient();

// One line of the token command's result.
struct TMdlpTokenResult {
    int64_t ID = 0;
    QString Name;
    bool Ok = false;
    QString Text;  // the token's expiry or the error
};
// Our organisations with MDLP identifiers (storages and the organisations
// above them), by name: ID and name.
QList<QPair<int64_t, QString>> MdlpOwnOrganisations();
// Authorises every one of them; a failure goes into its line and the next goes on.
QList<TMdlpTokenResult> CreateMdlpTokens(MdlpClient& Client, const QList<QPair<int64_t, QString>>& Orgs,
                                         class TWaitHandle* Wait = nullptr);
// The alert text: one line per organisation.
QString MdlpTokensText(const QList<TMdlpTokenResult>& Results);
