#pragma once
// The MDLP client: where the service is reached, the access tokens of our
// organisations, and the request core with the operations built on it
// (plain requests, signed documents, downloads, tickets).
//
// One MdlpClient lives in the application context (MdlpClientInstance); its
// transport, signer, clock, pacer and the reader of organisations are
// injected, so tests drive every path without a network or a database. It
// may be called from several threads at once: the token cache is guarded by
// one mutex, held only while the cache is read or changed, and only one
// authorisation per organisation runs at a time.
#include "core/Exceptions.h"
#include "core/Json.h"
#include "datamodule/MdlpCodes.h"
#include "mdlp/Signer.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class QIODevice;
class TWaitHandle;
class TLogFile;

ORV_DECLARE_EXCEPTION(EMDLP, Exception, "Ошибка МДЛП")
ORV_DECLARE_EXCEPTION(EMDLPResponseExcept, EMDLP, "Ошибка запроса")
ORV_DECLARE_EXCEPTION(EMDLPNotResponsed, EMDLP, "Нет ответа")
ORV_DECLARE_EXCEPTION(EMDLP404, EMDLP, "404")
ORV_DECLARE_EXCEPTION(EMDLP404HTML, EMDLP404, "404")
ORV_DECLARE_EXCEPTION(EMDLP429, EMDLP, "429")
ORV_DECLARE_EXCEPTION(EMDLP401, EMDLP, "401")
ORV_DECLARE_EXCEPTION(EMDLP503, EMDLP, "503")
ORV_DECLARE_EXCEPTION(EMDLPExceptionCheckOwner, EMDLP, "Ошибка проверки владельца")

// Puts Prefix before the message of the exception in flight and raises a
// copy of the same class (the class of the first failure survives).
[[noreturn]] void RaiseWithPrefix(const Exception& E, const QString& Prefix);

// A member's value as text: a string without quotes, a number as written,
// other values as JSON; "" when missing or null.
QString MdlpJsonText(const TJson& Object, const char* Name);

// ---------------------------------------------------------------- injected parts

struct TMdlpHttpRequest {
    QString Method, Url;
    QByteArray Body;
    QList<QPair<QString, QString>> Headers;  // name, value
    int TimeoutMs = 0;
};
struct TMdlpHttpResponse {
    bool Received = false;  // a response came, whatever its status
    QString Error;          // the transport's failure when none came
    int Status = 0;
    QString Reason;  // the status line's reason text
    QByteArray Body;
    QString Location;  // where a redirection leads (the "Location" header)
};
// Sends one request; Stop is polled while it waits and ends the wait.
class IMdlpTransport {
public:
    virtual ~IMdlpTransport() = default;
    virtual TMdlpHttpResponse Send(const TMdlpHttpRequest& Request, const std::function<bool()>& Stop) = 0;
};
// The transport over the program's HTTP client.
std::unique_ptr<IMdlpTransport> CreateHttpMdlpTransport();

// Time: a monotonic clock for time-outs, the wall clock of the tokens, and
// the pause between attempts (ended early when Stop says so).
class IMdlpClock {
public:
    virtual ~IMdlpClock() = default;
    virtual int64_t SteadyMs() = 0;
    virtual double Now() = 0;  // TDateTime, local time
    virtual void Sleep(int Ms, const std::function<bool()>& Stop) = 0;
};
std::unique_ptr<IMdlpClock> CreateSystemMdlpClock();

// The pacing of requests per kind and organisation; the default does nothing.
class IMdlpPacer {
public:
    virtual ~IMdlpPacer() = default;
    virtual bool Sleepcheck(const QString& SleepName, int64_t ID_ORG, TWaitHandle* WF) = 0;
    virtual void SleepCheckSave(const QString& SleepName, int64_t ID_ORG) = 0;
    virtual void SleepFixErr(const QString& SleepName) = 0;
};

// What the client reads of one of our organisations.
struct TMdlpOrg {
    int64_t ID = 0;
    QString Name;
    std::optional<QString> SysID, ClientID, ClientSecret;  // the secret as stored (enciphered)
    QString ThumbPrint;  // workstation value, else the shared one
};
// Reads an organisation (nullopt when there is none); the default reads
// "orgs" on the calling thread's own connection and the thumbprints from the
// settings.
using TMdlpOrgReader = std::function<std::optional<TMdlpOrg>(int64_t ID_ORG)>;
TMdlpOrgReader DatabaseMdlpOrgReader();

// Where and how long: read from the local settings unless set.
struct TMdlpConfig {
    QString ProductionAddress = QStringLiteral("https://api.mdlp.crpt.ru/api/v1/");
    QString SandboxAddress = QStringLiteral("https://api.sb.mdlp.crpt.ru/api/v1/");
    bool Sandbox = false;        // "mdlp_sandbox.flag" beside the program
    int Timeout = 60;            // s, MDLPTimeout
    int TicketTimeout = 30;      // s, MDLPTicketTimeout
    int CHZEngine = 0;           // read and logged, not used
    int RetryPauseMs = 3000;     // between attempts
    int MinimumTimeout = 10;     // s; smaller values become this
    QString TokensFile;          // the token cache file ("" keeps it in memory only)
    QString XsdFolder;           // MDLPXsdFolder: the operator's schemas; "" sends unchecked
};
TMdlpConfig MdlpConfigFromSettings();

// ---------------------------------------------------------------- the client

class MdlpClient {
public:
    MdlpClient(TMdlpConfig Config, std::unique_ptr<IMdlpTransport> Transport, std::unique_ptr<Signer> Sign,
               TMdlpOrgReader Orgs, std::unique_ptr<IMdlpClock> Clock = CreateSystemMdlpClock());
    ~MdlpClient();

    TMdlpConfig& Config() { return m_config; }
    const TMdlpConfig& Config() const { return m_config; }
    void SetPacer(IMdlpPacer* Pacer) { m_pacer = Pacer; }  // not owned; nullptr: no pacing
    // The debug log "MDLPQueryData" (not owned; nullptr: none).
    void SetDebugLog(TLogFile* Log) { m_log = Log; }
    // The worker thread's termination request, when the caller has one.
    static void SetThreadTerminated(const std::atomic<bool>* Flag);
    // Whether the calling worker has been asked to end.
    static bool ThreadTerminated();

    QString GetApiAddress(bool UseSSL = false) const;
    static QString GetVersion() { return QStringLiteral("1.38"); }

    // ---- tokens
    QString GetCurrentToken(int64_t ID_ORG);
    QString CreateToken(int64_t ID_ORG, TWaitHandle* WaitForm = nullptr);
    void DeleteTokenFromDB(int64_t ID_ORG);
    void DeleteTokenFromDB(const QString& Token);
    void CloseToken(int64_t ID_ORG, TWaitHandle* WaitForm = nullptr);
    // The expiry (TDateTime) of the organisation's cached token; 0 when none.
    double TokenExpiry(int64_t ID_ORG);
    // The cache as an XML data packet file (loaded at first use; an
    // unreadable file gives an empty cache); saving writes it 0600.
    void SaveTokens();
    int TokenCount();

    // ---- requests
    void QueryData(int64_t ID_ORG, const QString& METHOD, const QString& URL, const QString& PostData,
                   QByteArray& Result, const QStringList& Headers = {}, const QString& SleepName = {},
                   TWaitHandle* WaitForm = nullptr, int Timeout = 0, bool WithoutToken = false, bool WaitFor404 = false);
    QString QueryDataText(int64_t ID_ORG, const QString& METHOD, const QString& URL, const QString& PostData,
                          const QStringList& Headers = {}, const QString& SleepName = {}, TWaitHandle* WaitForm = nullptr,
                          int Timeout = 0, bool WithoutToken = false, bool WaitFor404 = false);
    QString GetData(int64_t ID_ORG, const QString& URL, const QString& PostData, const QString& SleepName = {},
                    TWaitHandle* WaitForm = nullptr, int Timeout = 0, bool WithoutToken = false, bool WaitFor404 = false);
    QString SendDocument(int64_t ID_ORG, const QString& DocData, double OPER_DT = 0, TWaitHandle* WaitForm = nullptr,
                         int Timeout = 0);
    QByteArray GetDocument(int64_t ID_ORG, const QString& DocumentID, TWaitHandle* WaitForm = nullptr, int Timeout = 0);
    QByteArray GetTicket(int64_t ID_ORG, const QString& DocumentID, TWaitHandle* WaitForm = nullptr, int Timeout = 0,
                         bool WaitFor404 = false);

    // Masks the secrets of a log line (client_secret, code, signature, token,
    // the Authorization header).
    static QString MaskSecrets(const QString& Text);

private:
    struct TokenRow {
        QString Token;
        int Interval = 30;
        double StartDT = 0;
    };
    void loadTokens();  // under m_mutex
    void log(const QString& Line);
    // QueryData with a body already in UTF-8 (a large document is not
    // converted again).
    void queryBytes(int64_t ID_ORG, const QString& METHOD, const QString& URL, const QByteArray& Body, QByteArray& Result,
                    const QStringList& Headers, const QString& SleepName, TWaitHandle* WaitForm, int Timeout, bool WithoutToken,
                    bool WaitFor404);
    TMdlpOrg readOrg(int64_t ID_ORG);
    QString thumbPrintOf(int64_t ID_ORG);

    TMdlpConfig m_config;
    std::unique_ptr<IMdlpTransport> m_transport;
    std::unique_ptr<Signer> m_signer;
    TMdlpOrgReader m_orgs;
    std::unique_ptr<IMdlpClock> m_clock;
    IMdlpPacer* m_pacer = nullptr;
    TLogFile* m_log = nullptr;
    std::mutex m_mutex;  // the token cache
    bool m_loaded = false;
    std::map<int64_t, TokenRow> m_tokens;
    std::mutex m_authMutex;  // guards m_authLocks
    std::map<int64_t, std::shared_ptr<std::mutex>> m_authLocks;
};

// The client of the application context (nullptr until the module loads it).
MdlpClient* MdlpClientInstance();
void SetMdlpClientInstance(std::unique_ptr<MdlpClient> Client);
