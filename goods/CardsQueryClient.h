#pragma once
// The batch-choice query as the picker asks it: through the HTTP server of
// another workstation when this one is its client ("/TEST", then
// "/GETCARDSQUERY"), else (or after a failed request, when direct access is
// allowed) locally in a worker thread. The calling thread keeps processing
// its events meanwhile; nothing raises: failures end in desktop alerts.
#include "goods/CardsQuery.h"

#include <QString>
#include <functional>

class TAppIniFile;
class TClientDataSet;
class TFbDatabase;
class TMyWait;

// The JSON body of "/GETCARDSQUERY": the members in their fixed order, all
// values strings.
QString CardsQueryRequestJson(const TCardsQueryRequest& Request);

// Loads a reply of "/GETCARDSQUERY" into CDS. Raises "Ошибка: JSON ответа не
// распознан: ...", "Ошибка запроса к серверу: RESULT: RESULT_TEXT", or an
// error for a missing, empty or damaged data set (CDS then unchanged). Keys
// are matched without regard to case.
void LoadCardsQueryReply(const QString& Reply, TClientDataSet* CDS);

enum TCardsQueryOutcome {
    cqRemote,  // the server's rows were loaded
    cqLocal,   // the local query ran
    cqFailed,  // the local query failed (alert shown, or a cut attachment passed over)
    cqKept,    // the request failed and direct access is off: the rows stay as they were
};

struct TCardsQueryCall {
    TCardsQueryRequest Request;
    TClientDataSet* CDS = nullptr;
    TMyWait* Wait = nullptr;                     // stop requests, progress
    TAppIniFile* LocalIni = nullptr;             // HTTP client settings; AppIniFile() when nullptr
    TFbDatabase* Model = nullptr;                // attachment model of the local query
    const TCardsQuerySettings* Settings = nullptr;
    // Desktop error alerts (CreateHintE by default).
    std::function<void(const QString& Msg, const QString& Title, int Sec)> OnAlert;
};

TCardsQueryOutcome GetCardsQueryClient(const TCardsQueryCall& Call);

// Whether an error text is that of an attachment cut after a stop request.
bool IsCutAttachmentError(const QString& Text);
