#pragma once
// The till's client of GIS MT ("Честный знак"): the permissive-mode check of
// marks by the online check servers, the shop's offline module and the
// workstation's ESM module ("ТС ПИОТ"), the list of online servers with
// their health and locks, the transport, the log and the permissive-mode
// token. TGisMTCashUtils has class operations only; they share one
// re-entrant class lock.
//
// Every check fills a name=value list (cleared first): values are the JSON
// texts of the reply's values (a string keeps its quotes), names that concern
// one mark are "mark" + its index in the request + "." + member.
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/StringList.h"

#include <QRecursiveMutex>
#include <QStringList>
#include <cstdint>
#include <functional>

class TAppIniFile;
class TClientDataSet;
class TFbDatabase;
class TMyDBIniFile;
class TMyWait;

// A failure of the marking services: missing settings, token or data, or an unexpected reply.
ORV_DECLARE_EXCEPTION(EGISMT, Exception, "GIS MT error")
// A reply that does not allow the operation (wrong shape, an error object).
ORV_DECLARE_EXCEPTION(EGISMT_LOGICAL, EGISMT, "GIS MT logical error")

// A failure of the transport: no reply, or a status other than 200.
class EGISMT_HARD : public EGISMT {
public:
    EGISMT_HARD(const QString& Message, int AStatus, const QString& AResultData)
        : EGISMT(Message), Status(AStatus), ResultData(AResultData) {}
    EGISMT_HARD(const QString& Message, const QString& AHost, const QString& AUrl, int AStatus,
                const QString& AStatusMessage, const QString& APostData, const QString& AResultData)
        : EGISMT(Message), Host(AHost), Url(AUrl), Status(AStatus), StatusMessage(AStatusMessage),
          PostData(APostData), ResultData(AResultData) {}
    QString ClassName() const override { return QStringLiteral("EGISMT_HARD"); }
    Exception* Clone() const override { return new EGISMT_HARD(*this); }
    [[noreturn]] void Raise() const override { throw *this; }
    // The message with the host, address, status, post data and reply.
    QString FullMessage() const;
    QString Host, Url;
    int Status = 0;
    QString StatusMessage, PostData, ResultData;
};

// No online server is usable: the list is empty or every server is locked.
class EGISMT_NO_HOSTS : public EGISMT {
public:
    EGISMT_NO_HOSTS() : EGISMT(QStringLiteral("Список серверов недоступен, либо не осталось не заблокированных нами серверов")) {}
    QString ClassName() const override { return QStringLiteral("EGISMT_NO_HOSTS"); }
    Exception* Clone() const override { return new EGISMT_NO_HOSTS(*this); }
    [[noreturn]] void Raise() const override { throw *this; }
};

// Where the client takes its database, shared and local settings (by
// default those of the data module and the program) and the wait window
// whose stop key ends a request in progress.
struct TGisMTCashEnv {
    TFbDatabase* DB = nullptr;
    TMyDBIniFile* Ini = nullptr;
    TAppIniFile* Local = nullptr;
    static TGisMTCashEnv Default();
};

class TGisMTCashUtils {
public:
    // The built-in base addresses (a local setting may replace each).
    static const char* const kCdnAddress;
    static const char* const kServiceAddress;
    // The at-most number of marks of one online request.
    static constexpr int kMaxMarks = 100;

    static QRecursiveMutex& Lock();
    static TGisMTCashEnv& Env();  // the one the operations use
    static void SetEnv(const TGisMTCashEnv& Env);

    // ---- settings (raise "Не проинициализирован модуль DM (...)" without shared settings)
    static int GetServerTimeout();
    static int GetRefreshServersInterval();
    static int GetAutobanInterval();
    static int GetOfflineMaxServers();
    static QString GetOfflineAddress();
    static QString GetOfflineLoginAndPassword();
    static bool GetCheckHostsOnStart();
    static bool GetESMESMNotBlockOldMethods();
    static QString GetESMAddress();
    static int GetHttpEngineType();

    // ---- transport
    // HOST + "/" (when missing) + "api/v4/true-api/".
    static QString GetURL(const QString& Host);
    // The trimmed Host with its scheme forced to https:// (SSL) or http://.
    static QString CheckHttpPrefix(const QString& Host, bool SSL);
    // One request: GET without PostData, POST with it ("?" = POST without a
    // body); "X-API-KEY" unless Token is "?". Returns the reply; raises
    // EGISMT_HARD for no reply or a status other than 200 (logged). Every
    // engine setting sends through the one transport (the value is logged).
    static QString HTTPMethod(const QString& Token, const QString& Host, const QString& Url, const QString& PostData,
                              const QStringList& Headers = {});
    static void WriteHttpLog(const QString& Line);
    // What the last refused or failed request was told: the server, its
    // status and reason ("" before the first failure of this run).
    static QString LastFailure();
    // The wait window whose stop key aborts the request in progress (none: nullptr).
    static void SetWait(TMyWait* Wait);
    static TMyWait* Wait();

    // ---- token
    // The organisation's valid "GISMT_CASH" token, else its parent's, else
    // the common one; empty when none. 0: the workstation's storage.
    static QString GetToken(int64_t ID_ORG);
    // A new permissive-mode token of the organisation (its INN signed with
    // its certificate, posted to "auth/permissive-access"); nothing stored.
    static void CreateToken(int64_t ID_ORG, QString& Token, TDateTime& ExpireDate);
    // Renews the tokens of all head enterprises whose token is missing or
    // ends within 48 hours; the report (never raises).
    static QString RefreshAllTokens();
    // The certificate thumbprint of the organisation (local, else shared); "" when none.
    static QString ThumbPrint(int64_t ID_ORG);
    // The service's base address with a trailing "/" (the local setting, else kServiceAddress).
    static QString ServiceAddress();

    // ---- checks
    static QString CheckMarkData(const QString& MarkValue);
    static void QueryMarkInfo(const QString& Token, const QStringList& MarkValues, QString& ResultSource,
                              TStringList& ResultList);
    static void QueryMarkInfoOffline(const QStringList& MarkValues, QString& ResultSource, TStringList& ResultList);
    static void QueryMarkInfoESM(const QStringList& MarkValues, QString& ResultSource, TStringList& ResultList);
    static QString OfflineAddressChecked();
    // ---- the offline module and the ESM module
    // Initialises the offline module with the token (of the organisation); its reply.
    static QString OfflineInit(const QString& Token);
    static QString OfflineInit(int64_t ID_ORG);
    // Asks for a storage (the organisations chooser) and initialises the
    // module with its token; the reply ("Ошибок нет" when empty) or the
    // error in an alert headed "Инициализация оффлайн-модуля". False when
    // no storage was chosen.
    static bool OfflineInitDialog();
    // The module's status: the reply, and the names and JSON texts of its members.
    static void OfflineCheckStatus(QString& ResultSource, QStringList& ResultNames, QStringList& ResultValues);
    // What a member of the status means (" : ..."), "" when nothing is said of it.
    static QString OfflineStatusExplanation(const QString& Name, const QString& Value);
    // The status as the text window shows it: "name : value" + explanation a line, then the reply.
    static QString OfflineStatusText();
    // The ESM module's "/info" reply (Version 0: 3), else "Ошибка: ..." (never raises).
    static QString ESMInfo(int Version);
    static QString GetErrorMessage(int ErrorCode);
    // The lenient reading of the services' flags: "", "0", "-", "FALSE",
    // "НЕТ", "ЛОЖЬ", "NO", "NONE", "NULL" (trimmed, any case) are false.
    static bool AsBoolean(const QString& Value);
    // The body of the ESM request and the reading of its reply (exposed for tests).
    static QByteArray ESMRequest(const QStringList& Marks, const QString& ClientID, const QString& ProgramHash);
    static void ReadESMReply(const QString& Reply, TStringList& Result);

    // ---- the host list
    static QStringList GetHostList(const QString& Token);
    static bool IsValidInterval();
    static void CheckHosts(const QString& Token, bool Reset, bool ClearLocks);
    static void CheckHosts(int64_t ID_ORG, bool Reset, bool ClearLocks);
    static QString GetBestHost();
    static void CopyHostList(TClientDataSet& ResultDS);
    static void SetLockingServer(const QString& Host, TDateTime LockedDT, TDateTime LockedDTTo, bool AutoLock);
    // Asks through Confirm whether to rescan after all servers failed; on
    // yes rescans for the storage dropping the till's locks and returns true.
    static bool RestartHostsQuery(int64_t Storage, const std::function<bool(const QString&)>& Confirm);
    static QString HostsFileName();
    // Drops the in-memory list (the next CheckHosts reads the file).
    static void ResetHostList();

private:
    static void createToken(int64_t ID_ORG, QString& Token, TDateTime& ExpireDate, int64_t& Seconds);
};

// Sets the wait window of the client for a scope.
class TGisMTWaitScope {
public:
    explicit TGisMTWaitScope(TMyWait* Wait) : m_old(TGisMTCashUtils::Wait()) { TGisMTCashUtils::SetWait(Wait); }
    ~TGisMTWaitScope() { TGisMTCashUtils::SetWait(m_old); }

private:
    TMyWait* m_old;
};

// Sets the client's database and settings for a scope (the ones set before come back).
class TGisMTEnvScope {
public:
    explicit TGisMTEnvScope(const TGisMTCashEnv& Env);
    ~TGisMTEnvScope();

private:
    TGisMTCashEnv m_old;
};

// The window of the hand check of a mark ("Проверить параметры марки в ГИС
// МТ"), registered by the administrators' GIS MT windows; unset: none.
using TShowGisMTQueryMark = std::function<void(const QString& Mark, int64_t Storage)>;
void SetShowGisMTQueryMark(TShowGisMTQueryMark Show);
const TShowGisMTQueryMark& ShowGisMTQueryMark();

// Registers what the marking library contributes.
void RegisterMarkingModule();
