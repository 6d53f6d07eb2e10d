#pragma once
// The administrators' client of the GIS MT True API ("Честный знак"): the
// service address, the one request function, the access tokens of the
// organisations (table orgs_tokens, type "GISMT_TOKEN") made by signing the
// service's challenge with the organisation's certificate, and the renewal
// of the tokens of all head enterprises.
//
// One client lives in the application context (GisMTClient()); its
// transport and signer are injected, so tests drive it against stubs. Its
// database and settings are those of the cash client (TGisMTCashUtils::Env).
// Every request, whatever the engine setting, goes through the one
// transport; the setting is only logged.
#include "core/DateTime.h"
#include "marking/GisMTCash.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/Signer.h"

#include <QRecursiveMutex>
#include <QStringList>
#include <cstdint>
#include <memory>

class TGisMTClient {
public:
    static constexpr int kTimeoutMs = 10000;
    static constexpr const char* kTokenType = "GISMT_TOKEN";

    TGisMTClient(std::unique_ptr<IMdlpTransport> Transport, std::unique_ptr<Signer> Sign);

    // The lock of the tokens, the engine setting and the log lines (re-entrant).
    static QRecursiveMutex& Lock();

    // The engine setting (local, "HTTP_GISMT"/"EngineType").
    static int GetEngineType();
    static void SetEngineType(int Value);
    // The service's base address with a trailing "/" (the local setting
    // "HTTPAlt"/"ServiceAddress", else the built-in one).
    static QString ServiceAddress();
    // ServiceAddress() + "api/v" + Version + "/true-api/"; Version 0 is 4.
    static QString GetURL(int Version = 0);

    // One request: URL is a full address ("http..." in any case) or a path
    // under GetURL(Version); POST with PostData, GET without. Token "?" sends
    // no "Authorization". Status 200 and 201 succeed; others and no reply
    // raise EGISMT_HARD (logged to "GISMT_HTTMMethod"). Secret: the body is
    // a token request's and is never logged.
    QString HTTPMethod(const QString& Token, const QString& URL, const QString& PostData,
                       const QStringList& Headers = {}, int Version = 4, bool Secret = false);
    // The same with the organisation's token (GetToken(ID_ORG, true)).
    QString HTTPMethod(int64_t ID_ORG, const QString& URL, const QString& PostData, const QStringList& Headers = {},
                       int Version = 4);

    // The valid token of the organisation, else its parent's, else the
    // common one; none: a new one stored under the head organisation when
    // Refresh, else "". ID_ORG 0: the workstation's storage.
    QString GetToken(int64_t ID_ORG, bool Refresh);
    // A new token of the organisation (nothing stored) and its end of validity.
    void CreateToken(int64_t ID_ORG, QString& Token, TDateTime& ExpireDate);
    // The certificate thumbprint of the organisation, else of its parent; "" when none.
    static QString ThumbPrint(int64_t ID_ORG);
    // Renews the tokens of all head enterprises; the report (never raises).
    QString RefreshAllTokens();

    static void WriteHttpLog(const QString& Line);

private:
    // The token, its end of validity and its life in seconds from the reply.
    QString createToken(int64_t ID_ORG, TDateTime& ExpireDate, int64_t& Seconds);

    std::unique_ptr<IMdlpTransport> m_transport;
    std::unique_ptr<Signer> m_signer;
};

// The client of the application context (made on first use with the
// program's transport and certificate engine).
TGisMTClient& GisMTClient();
void SetGisMTClient(std::unique_ptr<TGisMTClient> Client);
