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
#include "marking/GisMTQueries.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/Signer.h"

#include <QRecursiveMutex>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

// The information on a sent document ("doc/{id}/info").
struct TGisMTDocInfo {
    QString Number;
    TDateTime DT = 0;
    TDateTime DTReceived = 0;
    QString TypeDoc, Status, SenderINN, SenderName, ReceiverInn, ReceiverName, InvoiceNumber;
    TDateTime InvoiceDT = 0;
    QString RelatedDocID;
    bool IsInputDoc = false;
    QString Errors;  // "errors", else "commonErrors"; "null" counts as none
    QString GroupCode;
    QString Body;
    QString EliminationReason;
};

// The filter of a mark search: lists of texts (empty: no condition), dates
// (0: no bound), flags 1 true, 0 false, negative no condition.
// ManufacturerInns, ImporterInns, Mods and PartyNumber do not reach the request.
struct TGisMTSearchFilter {
    int64_t ID_ORG = 0;
    QStringList GoodsGroups, CisStatus, Actions, EmissionTypes, GeneralPackageTypes, ServiceProviderTypes,
        TurnoverTypes;
    TDateTime MinDateEmission = 0, MaxDateEmission = 0, MinDateApplication = 0, MaxDateApplication = 0,
              MinDateProduction = 0, MaxDateProduction = 0, MinDateIntroduced = 0, MaxDateIntroduced = 0;
    QStringList Gtins, ProducerInns, ManufacturerInns, ImporterInns, Mods;
    QString VetDoc;
    QStringList Orders;
    QString PartyNumber, TNVed, TNVed10;
    int IsAggregated = -1, IsStatusExtNull = -1, ServiceProviderIsPresented = -1, HaveChildren = -1;
};
// The "filter" object of "cises/search" (members in the service's order).
TJson GisMTSearchFilterJson(const TGisMTSearchFilter& Filter);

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

    // ---- look-ups of marks (GisMTLookups.cpp); API version 3, the token
    // of GetToken(ID_ORG, true). Failures raise with "Ошибка
    // (TGisMTUtils.<operation>): " in front; rows appended before stay.
    // The current information of marks of one product group, a row per
    // reply element (GisMTCisInfoColumns); ResultText: the reply. Log "getcisinfo".
    void GetCISInfo(int64_t ID_ORG, const QString& GroupCode, const QStringList& BarcodeArr, TClientDataSet* ResultCDS,
                    QString& ResultText);
    // The moves of one mark, a row per history entry (GisMTCisHistoryColumns).
    void GetCISHistory(int64_t ID_ORG, const QString& Barcode, TClientDataSet* ResultCDS, QString& ResultText);
    // The structure of a box; raises only for an empty group or box and a
    // box that is no non-zero number, every later failure is ErrorMessage.
    TGisMTBoxInfo GetBoxInfo(int64_t ID_ORG, const QString& GroupCode, const QString& Box, TMyWait* WF = nullptr);

    // All marks matching the filter ("cises/search", pages of 100) into
    // ResultDataSet: a TDbf becomes a dBase 7 table (a new "DEDORAZ" + GUID
    // file in the temporary folder when it has no name), a client dataset
    // is made in memory. A stop of the wait, or a page that brings nothing
    // new, ends the search normally with StopMessage. Log "getcisinfomulti".
    void GetCisInfoMulti(const TGisMTSearchFilter& Filter, TMyWait* WF, TDataSet* ResultDataSet, QString& StopMessage);

    // ---- documents (GisMTDocuments.cpp); every document and reply goes
    // to the log "SendDocument".
    // Sends a document of the "MANUAL" format: the Base64 of its UTF-8
    // bytes and the attached signature of the same bytes with the
    // organisation's certificate. The created document's identifier.
    QString SendDocument(int64_t ID_ORG, int Version, const QString& CODE_GROUP, const QString& DocumentType,
                         const QString& DocData, TMyWait* WF = nullptr);
    // The same with the group of row ID_GROUP of the product-group table.
    QString SendDocument(int64_t ID_ORG, int Version, int ID_GROUP, const QString& DocumentType, const QString& DocData,
                         TMyWait* WF = nullptr);
    TGisMTDocInfo GetDocInfo(int64_t ID_ORG, const QString& Number, bool NeedBody);
    // Asks every half second until the document has a final status, the
    // time (WaitSec, 0: 30 s) is up or the wait's stop is pressed. Result 0:
    // nothing known, 1: success, 2: failure (text: why). Never raises.
    void DoWaitStatus(int64_t ID_ORG, const QString& DocGUID, TGisMTDocInfo& DocInfo, int& Oper_Result,
                      QString& Oper_Result_Text, bool Wait404, TMyWait* WF, int WaitSec);
    // Withdraws the marks (out_invoices_marks ids) from circulation: one
    // LK_RECEIPT per invoice and GIS MT group, each recorded for its marks
    // as "ГИС:ВЫВОД". The documents' identifiers, one a line.
    QString MarkOutput(const QList<int64_t>& IDArr, const QString& ACTION, const QString& WITHDRAWAL_TYPE,
                       const QString& DOCUMENT_TYPE, bool WaitStatus, TMyWait* WF = nullptr);
    // Unpacks a transport box: its marks in the incoming invoices are put
    // under the box's row (one transaction, committed only once the service
    // has taken the document), DISAGGREGATION_DOCUMENT is sent and recorded
    // for the box's rows as "ГИС:UNPACK". The document's identifier.
    QString BoxDisaggregation(int64_t ID_ORG, const QString& CODE_GROUP, const QString& Box, bool WithoutDB,
                              bool WaitStatus, TMyWait* WF = nullptr);

    // The clock of the waits: milliseconds since some start, and a pause
    // (by default QElapsedTimer and a sleep that keeps window messages going).
    std::function<int64_t()> WaitTicks;
    std::function<void(int Ms)> WaitSleep;

private:
    // The token, its end of validity and its life in seconds from the reply.
    QString createToken(int64_t ID_ORG, TDateTime& ExpireDate, int64_t& Seconds);

    std::unique_ptr<IMdlpTransport> m_transport;
    std::unique_ptr<Signer> m_signer;
};

// The script module of the GIS MT functions (from RegisterMarkingModule).
void RegisterGisMTScriptModule();

// The client of the application context (made on first use with the
// program's transport and certificate engine).
TGisMTClient& GisMTClient();
void SetGisMTClient(std::unique_ptr<TGisMTClient> Client);
