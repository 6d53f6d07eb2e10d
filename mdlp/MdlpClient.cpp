/*
 * Talks to the MDLP service over HTTP: obtains session tokens, sends signed documents and
 * downloads documents and tickets. The requests all end in queryBytes, which adds the token,
 * repeats what is worth repeating within one time-out and turns the last outcome into a result or
 * an exception. Lacking a token it calls CreateToken, whose own two requests come back to
 * queryBytes with WithoutToken set, and that ends the recursion. Tokens are cached per
 * organisation in a map guarded by m_mutex, filled from a file at first use and written back by
 * SaveTokens. Errors keep their class and gain a prefix at each level they pass.
 */
#include "mdlp/MdlpClient.h"

#include "core/ClientDataSet.h"
#include "core/DataFolder.h"
#include "core/DateTime.h"
#include "core/Encoding.h"
#include "core/HttpStatus.h"
#include "core/Json.h"
#include "core/LogFile.h"
#include "core/OutsideText.h"
#include "core/Parsers.h"
#include "core/Wait.h"
#include "core/XmlChars.h"
#include "mdlp/MdlpXml.h"
#include "settings/SettingsCatalog.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>

namespace {
// Each thread has its own pointer to a flag it does not own; the flag must live as long as the
// thread makes requests. Null means that the thread cannot be told to end this way.
thread_local const std::atomic<bool>* t_terminated = nullptr;
// Owns the shared client. Replacing it destroys the previous one, so a pointer got from
// MdlpClientInstance must not be kept across the change.
std::unique_ptr<MdlpClient> g_client;

const QString kMdlpClientCRLF = QStringLiteral("\r\n");

bool threadTerminated() { return t_terminated && t_terminated->load(); }
// A wait handle that does not allow stopping never counts as stopped, whatever its flag says.
bool waitStopped(TWaitHandle* W) { return W && W->CanStop() && W->Stopped(); }
bool appClosing() { return QCoreApplication::closingDown(); }

// The JSON object of an answer; nullopt when the text is not a JSON object.
std::optional<TJson> jsonObject(const QString& Text)
{
    // A text that does not parse and one that parses to something else, such as an array, give the
    // same empty result, so the callers have one case to handle.
    try {
        TJson j = JsonParse(Text.toUtf8());
        if (j.is_object()) return j;
    } catch (const EJsonError&) {
    }
    return std::nullopt;
}

QString mdlpClientUtf8(const QByteArray& B) { return QString::fromUtf8(B); }

// The service's own reason in the body of a refusal: "error_description"
// (or "message", "error") of a JSON object, or the text of such an element
// of an XML answer; "" when there is none.
QString serviceReason(const QByteArray& Body)
{
    // Plain text that is neither a JSON object nor begins with "<" gives no reason. What is found
    // goes through OutsideTextForMessage, because it comes from outside and ends up in messages to
    // the user.
    const QString text = mdlpClientUtf8(Body).trimmed();
    if (text.isEmpty()) return QString();
    QString reason;
    if (const std::optional<TJson> j = jsonObject(text)) {
        // The order is the preference: the fuller description wins over the short "error" when
        // both are filled, and an empty one is passed over.
        for (const char* name : {"error_description", "message", "error"}) {
            reason = MdlpJsonText(*j, name).trimmed();
            if (!reason.isEmpty()) break;
        }
    } else if (text.startsWith(QLatin1Char('<'))) {
        QXmlStreamReader r(text);
        // A syntax error also makes atEnd true, so a broken XML body ends the loop with an empty
        // reason. An element with empty text does not end the search.
        while (!r.atEnd() && reason.isEmpty()) {
            if (r.readNext() != QXmlStreamReader::StartElement) continue;
            const QStringView n = r.name();
            if (n == QLatin1String("error_description") || n == QLatin1String("message") || n == QLatin1String("error") ||
                n == QLatin1String("description"))
                reason = r.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        }
    }
    return OutsideTextForMessage(reason);
}

// The answers that say "later": the pause before the next attempt doubles
// and a call makes at most this many attempts.
constexpr int kBusyAttempts = 3;
}  // namespace

// Gives a string as it is, a number as its text and other values as JSON, so true gives "true". An
// absent name, a null and an empty string all give "", and callers who must tell them apart ask
// contains first. "life_time" may therefore come as 30 or "30".
QString MdlpJsonText(const TJson& Object, const char* Name)
{
    if (!Object.is_object()) return QString();
    const auto it = Object.find(Name);
    if (it == Object.end() || it->is_null()) return QString();
    if (it->is_string()) return JsonToQString(*it);
    if (JsonIsNumber(*it)) return QString::fromStdString(JsonNumberText(*it));
    return QString::fromStdString(JsonWrite(*it));
}

// Works on a clone so that the class survives: a caller can still catch EMDLP401 after the message
// has become "Ошибка в GetDocument: Ошибка в QueryData: 401: ...". Being noreturn, it lets
// functions with a result end in a handler without a return.
[[noreturn]] void RaiseWithPrefix(const Exception& E, const QString& Prefix)
{
    std::unique_ptr<Exception> copy(E.Clone());
    copy->SetMessage(Prefix + E.Message());
    copy->Raise();
    throw;  // not reached: Raise throws
}

// Sets the flag of the calling thread only, so it has to be called on the thread that makes the
// requests.
void MdlpClient::SetThreadTerminated(const std::atomic<bool>* Flag) { t_terminated = Flag; }
bool MdlpClient::ThreadTerminated() { return threadTerminated(); }

MdlpClient* MdlpClientInstance() { return g_client.get(); }
void SetMdlpClientInstance(std::unique_ptr<MdlpClient> Client) { g_client = std::move(Client); }

// Takes ownership of the transport, the signer and the clock, which are later used without a null
// test and so must be given. The organisation reader may be empty; each organisation then counts
// as not found.
MdlpClient::MdlpClient(TMdlpConfig Config, std::unique_ptr<IMdlpTransport> Transport, std::unique_ptr<Signer> Sign,
                       TMdlpOrgReader Orgs, std::unique_ptr<IMdlpClock> Clock)
    : m_config(std::move(Config)), m_transport(std::move(Transport)), m_signer(std::move(Sign)), m_orgs(std::move(Orgs)),
      m_clock(std::move(Clock))
{
}

MdlpClient::~MdlpClient() = default;

QString MdlpClient::GetApiAddress(bool) const
{
    // The argument is ignored: the configuration alone chooses. Paths such as "auth" are appended
    // directly, so the configured address must end with a slash.
    return m_config.Sandbox ? m_config.SandboxAddress : m_config.ProductionAddress;
}

QString MdlpClient::MaskSecrets(const QString& Text)
{
    // The value part steps over escaped characters, so a quote inside a value does not end it
    // early and leave its tail readable: "code":"a\"b" becomes "code":"***". Names and quotes
    // stay, only the value goes.
    static const QRegularExpression json(
        QStringLiteral("(\"(?:client_secret|code|signature|token)\"\\s*:\\s*\")((?:[^\"\\\\]|\\\\.)*)(\")"));
    // Masks up to the end of the line or a comma: "Authorization: token abc, x" becomes
    // "Authorization: ***, x".
    static const QRegularExpression header(QStringLiteral("(Authorization\\s*:\\s*)([^\\r\\n,]*)"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString out = Text;
    out.replace(json, QStringLiteral("\\1***\\3"));
    out.replace(header, QStringLiteral("\\1***"));
    return out;
}

void MdlpClient::log(const QString& Line)
{
    // The one way into the debug log, so that the masking covers each line written there.
    if (m_log) m_log->AddStr(MaskSecrets(Line));
}

TMdlpOrg MdlpClient::readOrg(int64_t ID_ORG)
{
    // The strict reading: an unknown organisation is an error, where thumbPrintOf returns an empty
    // text.
    std::optional<TMdlpOrg> org = m_orgs ? m_orgs(ID_ORG) : std::nullopt;
    if (!org)
        throw EMDLP(QStringLiteral("Контрагент ") + QString::number(ID_ORG) + QStringLiteral(" не найден в нашей базе (CreateToken)"));
    return *org;
}

QString MdlpClient::thumbPrintOf(int64_t ID_ORG)
{
    std::optional<TMdlpOrg> org = m_orgs ? m_orgs(ID_ORG) : std::nullopt;
    return org ? org->ThumbPrint.trimmed() : QString();
}

// ---------------------------------------------------------------- tokens

void MdlpClient::loadTokens()
{
    // The caller must hold m_mutex. The flag is set before the file is read, so a file that is
    // absent or unreadable is tried once and not at each later call.
    if (m_loaded) return;
    m_loaded = true;
    if (m_config.TokensFile.isEmpty() || !QFileInfo::exists(m_config.TokensFile)) return;
    try {
        TClientDataSet cds;
        cds.LoadFromFile(m_config.TokensFile);
        cds.First();
        while (!cds.Eof()) {
            TokenRow row;
            row.Token = cds.FieldByName(QStringLiteral("TOKEN"))->AsString();
            row.Interval = cds.FieldByName(QStringLiteral("INTERVAL"))->AsInteger();
            row.StartDT = cds.FieldByName(QStringLiteral("STARTDT"))->AsDateTime();
            // The organisation's id is the key, so of two rows with the same id the later one
            // stays.
            m_tokens[cds.FieldByName(QStringLiteral("ID"))->AsLargeInt()] = row;
            cds.Next();
        }
    } catch (...) {
        m_tokens.clear();  // an unreadable cache file gives an empty cache
    }
}

void MdlpClient::SaveTokens()
{
    std::lock_guard lock(m_mutex);
    // Nothing is written before the cache has been loaded: the map would still be empty and the
    // tokens in the file would be lost.
    if (!m_loaded || m_config.TokensFile.isEmpty()) return;
    TClientDataSet cds;
    cds.FieldDefs.Add(QStringLiteral("ID"), ftLargeint);
    cds.FieldDefs.Add(QStringLiteral("TOKEN"), ftString, 40);
    cds.FieldDefs.Add(QStringLiteral("INTERVAL"), ftInteger);
    cds.FieldDefs.Add(QStringLiteral("STARTDT"), ftDateTime);
    cds.CreateDataSet();
    cds.LogChanges = false;
    // Rows are written without looking at their age; an expired token is dropped by
    // GetCurrentToken after the next load.
    for (const auto& [id, row] : m_tokens) {
        cds.Append();
        cds.FieldByName(QStringLiteral("ID"))->SetAsLargeInt(id);
        cds.FieldByName(QStringLiteral("TOKEN"))->SetAsString(row.Token);
        cds.FieldByName(QStringLiteral("INTERVAL"))->SetAsInteger(row.Interval);
        cds.FieldByName(QStringLiteral("STARTDT"))->SetAsDateTime(row.StartDT);
        cds.Post();
    }
    // The tokens open the service to whoever reads them: the file is the owner's only.
    QFile f(m_config.TokensFile);
    // When the file cannot be opened the tokens simply stay in memory and no error is raised.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) return;
    // The permissions given to open apply only to a file it creates; this line narrows those of a
    // file that was already there, before the tokens are written into it.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    cds.SaveToStream(f, dfXMLUTF8);
}

int MdlpClient::TokenCount()
{
    std::lock_guard lock(m_mutex);
    loadTokens();
    // Counts expired tokens as well, until GetCurrentToken meets and removes them.
    return int(m_tokens.size());
}

QString MdlpClient::GetCurrentToken(int64_t ID_ORG)
{
    // Returns an empty text when there is no token or it has run out, and removes the one that has
    // run out. It never asks the service; that is left to the caller.
    const double now = m_clock->Now();
    std::lock_guard lock(m_mutex);
    loadTokens();
    const auto it = m_tokens.find(ID_ORG);
    if (it == m_tokens.end()) return QString();
    // Whole minutes since the token came; a 30-minute token serves up to minute 29.
    const int64_t minutes = int64_t(std::floor((now - it->second.StartDT) * 1440.0 + 1e-7));
    // With an interval of 30 a token that came at 12:00 is returned at 12:29:59 (29 <= 29) and
    // dropped at 12:30 (30 > 29). The 1e-7 above keeps an exact 30 minutes that the floating-point
    // difference shows as 29.999999999 from counting as 29. An interval of 0 fails at once.
    if (minutes <= it->second.Interval - 1) return it->second.Token;
    m_tokens.erase(it);
    return QString();
}

double MdlpClient::TokenExpiry(int64_t ID_ORG)
{
    std::lock_guard lock(m_mutex);
    loadTokens();
    const auto it = m_tokens.find(ID_ORG);
    // Times are counted in days, so minutes are divided by 1440: 30 minutes add about 0.0208. The
    // result is 0 without a token and may lie in the past, since nothing is removed here.
    return it == m_tokens.end() ? 0 : it->second.StartDT + it->second.Interval / 1440.0;
}

void MdlpClient::DeleteTokenFromDB(int64_t ID_ORG)
{
    std::lock_guard lock(m_mutex);
    loadTokens();
    m_tokens.erase(ID_ORG);
}

void MdlpClient::DeleteTokenFromDB(const QString& Token)
{
    // Removes by the token's text and not by organisation: if another thread has put a newer token
    // in its place meanwhile, nothing matches and the newer one stays.
    if (Token.isEmpty()) return;
    std::lock_guard lock(m_mutex);
    loadTokens();
    for (auto it = m_tokens.begin(); it != m_tokens.end(); ++it)
        if (it->second.Token == Token) {
            m_tokens.erase(it);
            return;
        }
}

QString MdlpClient::CreateToken(int64_t ID_ORG, TWaitHandle* WaitForm)
{
    // One authorisation at a time per organisation: who waited for another
    // takes the token that one got.
    std::shared_ptr<std::mutex> authLock;
    {
        // Held only long enough to find or create the organisation's own mutex. The shared pointer
        // keeps that mutex alive for as long as someone waits on it.
        std::lock_guard lock(m_authMutex);
        auto& slot = m_authLocks[ID_ORG];
        if (!slot) slot = std::make_shared<std::mutex>();
        authLock = slot;
    }
    // Trying first shows whether another thread is authorising at this moment. A caller who gets
    // the lock at once asks for a new token without looking in the cache; one who had to wait
    // looks there first.
    std::unique_lock auth(*authLock, std::try_to_lock);
    if (!auth.owns_lock()) {
        auth.lock();
        const QString fresh = GetCurrentToken(ID_ORG);
        // An empty text means that the other authorisation failed, so this thread goes on and
        // makes its own attempt while holding the lock.
        if (!fresh.isEmpty()) return fresh;
    }

    // The life in minutes when the answer names none.
    int lifeTime = 30;
    const QString id = QString::number(ID_ORG);
    // All that the organisation's record must hold is checked before the first request, so an
    // incomplete record fails with its own message and without reaching the service.
    const TMdlpOrg org = readOrg(ID_ORG);
    if (!org.SysID)
        throw EMDLP(QStringLiteral("Контрагент ") + id + QStringLiteral(" не имеет кода SYS_ID в системе MDLP (CreateToken)"));
    if (!org.ClientID)
        throw EMDLP(QStringLiteral("Идентификатор клиента в учетной системе не указан для данного контрагента: ") + id +
                    QStringLiteral(" (CreateToken)"));
    if (!org.ClientSecret)
        throw EMDLP(QStringLiteral("Секретный код клиента в учетной системе не указан для данного контрагента: ") + id +
                    QStringLiteral(" (CreateToken)"));
    const QString thumb = org.ThumbPrint.trimmed();
    if (thumb.isEmpty())
        throw EMDLP(QStringLiteral("Не указан отпечаток ключа сертификата для данного рабочего места (либо общий для всех "
                                   "рабочих мест в этой базе (CreateToken)"));
    // The stored form of the secret is deciphered only after the other checks have passed.
    const QString secret = DecipherStoredSecret(*org.ClientSecret);

    TJson auth1 = TJson::object();
    auth1["client_id"] = org.ClientID->toStdString();
    auth1["client_secret"] = secret.toStdString();
    auth1["user_id"] = thumb.toStdString();
    auth1["auth_type"] = "SIGNED_CODE";
    // The first of two steps: the client's identifiers and the certificate's thumbprint are
    // exchanged for a one-time code. The last argument, WithoutToken, is essential: without it
    // queryBytes would call CreateToken again and block on the lock held here.
    const QString resp = GetData(ID_ORG, GetApiAddress() + QStringLiteral("auth"), QString::fromStdString(JsonWrite(auth1)),
                                 QString(), WaitForm, 0, true);
    const std::optional<TJson> a = jsonObject(resp);
    // The service can answer with status 200 and an error inside, so the description is looked for
    // before the code.
    if (a && a->contains("error_description"))
        throw EMDLP(QStringLiteral("Пришел ответ от сервера с ошибкой: ") + OutsideTextForMessage(MdlpJsonText(*a, "error_description")) +
                    QStringLiteral(" (CreateToken)"));
    if (!a || !a->contains("code"))
        throw EMDLP(QStringLiteral("Неожиданный ответ от сервера: ") + OutsideTextForMessage(resp) + QStringLiteral(" (CreateToken)"));
    const QString code = MdlpJsonText(*a, "code");

    // The second step proves possession of the certificate's key: the UTF-8 bytes of the code are
    // signed and sent back with the code itself.
    const QString signature = m_signer->SignBase64(thumb, code.toUtf8());
    TJson tok = TJson::object();
    tok["code"] = code.toStdString();
    tok["signature"] = signature.toStdString();
    const QString resp2 = GetData(ID_ORG, GetApiAddress() + QStringLiteral("token"), QString::fromStdString(JsonWrite(tok)),
                                  QString(), WaitForm, 0, true);
    const std::optional<TJson> t = jsonObject(resp2);
    if (!t) throw EMDLP(QStringLiteral("Неожиданный ответ на запрос токена: ") + OutsideTextForMessage(resp2) + QStringLiteral(" (CreateToken)"));
    if (!t->contains("token") || (*t)["token"].is_null())
        throw EMDLP(QStringLiteral("Неожиданный ответ на запрос токена: ") + OutsideTextForMessage(resp2) + QStringLiteral(" (CreateToken)"));
    const QString token = MdlpJsonText(*t, "token");
    if (t->contains("life_time")) {
        bool ok = false;
        const int v = MdlpJsonText(*t, "life_time").trimmed().toInt(&ok);
        // An unreadable life gives 0: the token is returned and serves the present request, but
        // the next GetCurrentToken drops it.
        lifeTime = ok ? v : 0;
    }
    // The life is counted from the moment the answer came. m_mutex is taken only now, so other
    // organisations' tokens stay reachable during the requests.
    const double now = m_clock->Now();
    std::lock_guard lock(m_mutex);
    // Must come before the assignment: a first load done later could overwrite the new token with
    // the older one from the file.
    loadTokens();
    m_tokens[ID_ORG] = TokenRow{token, lifeTime, now};
    return token;
}

void MdlpClient::CloseToken(int64_t ID_ORG, TWaitHandle* WaitForm)
{
    // Without a live token there is no session to close. If the request fails, the exception
    // leaves before the token is removed from the cache.
    const QString token = GetCurrentToken(ID_ORG);
    if (token.isEmpty()) return;
    GetData(ID_ORG, QStringLiteral("auth/logout"), QString(), QString(), WaitForm, 0);
    DeleteTokenFromDB(token);
}

// ---------------------------------------------------------------- the request core

void MdlpClient::QueryData(int64_t ID_ORG, const QString& METHOD, const QString& URL, const QString& PostData,
                           QByteArray& Result, const QStringList& Headers, const QString& SleepName,
                           TWaitHandle* WaitForm, int Timeout, bool WithoutToken, bool WaitFor404)
{
    queryBytes(ID_ORG, METHOD, URL, PostData.toUtf8(), Result, Headers, SleepName, WaitForm, Timeout, WithoutToken, WaitFor404);
}

void MdlpClient::queryBytes(int64_t ID_ORG, const QString& METHOD, const QString& URL, const QByteArray& Body, QByteArray& Result,
                            const QStringList& Headers, const QString& SleepName, TWaitHandle* WaitForm, int Timeout,
                            bool WithoutToken, bool WaitFor404)
{
    // Returns normally in two cases: 200 with the body in Result and 201 with an empty Result.
    // Each other outcome is an exception, logged and given a prefix by the handler at the end.
    try {
        // The lines of the debug log are made only when it is kept (a large
        // document is not copied for nothing).
        if (m_log)
            log(QStringLiteral("ID_ORG: ") + QString::number(ID_ORG) + QStringLiteral(",method: ") + METHOD +
                QStringLiteral(", url: ") + URL + QStringLiteral(", postdata: ") + mdlpClientUtf8(Body) + QStringLiteral(", engine: ") +
                QString::number(m_config.CHZEngine));
        // Seconds; 0 takes the configured value. Values up to the minimum are raised to it: with a
        // minimum of 10, 4 becomes 10 and 11 stays 11.
        int timeout = Timeout ? Timeout : m_config.Timeout;
        if (timeout < m_config.MinimumTimeout + 1) timeout = m_config.MinimumTimeout;
        QString token = WithoutToken ? QString() : GetCurrentToken(ID_ORG);
        // An address that names its scheme is used as it stands, as with the links the service
        // returns for downloads and uploads; other values are paths below the service's address.
        const QString full = URL.contains(QLatin1String("http://"), Qt::CaseInsensitive) ||
                                     URL.contains(QLatin1String("https://"), Qt::CaseInsensitive)
                                 ? URL
                                 : GetApiAddress() + URL;
        // The steady clock measures the time-out, so setting the computer's clock does not shorten
        // or stretch it.
        const int64_t start = m_clock->SteadyMs();
        const auto stop = [WaitForm] { return waitStopped(WaitForm) || appClosing() || threadTerminated(); };
        // A pause between attempts ends with the call's time-out as well.
        const auto pauseStop = [&] { return stop() || m_clock->SteadyMs() - start >= int64_t(timeout) * 1000; };

        // What the last attempt came to. Most of it is reset at the start of each attempt and read
        // after the loop, where it decides the exception.
        bool received = false, answered = false, html404 = false, stopped = false, terminated = false;
        QString transportError;
        int status = 0;
        QString reason, bodyReason, location;
        // One new authorisation per call after a 401; the "later" answers
        // (429, 502, 503, and 401 to an authorisation itself) at most
        // kBusyAttempts attempts with a doubling pause.
        int renewals = 0, busy = 0;
        const auto retryLog = [this, &URL](const QString& Line) {
            log(Line);
            // This second log is a help only: a failure to write it must not fail the request.
            try {
                TLogFile(QStringLiteral("MDLPRetries"), 10000000).AddStr(Line + QStringLiteral(", url: ") + URL);
            } catch (...) {
            }
        };
        // Whether another "later" attempt is allowed; pauses before it.
        const auto later = [&](int Status) {
            // With RetryPauseMs at 1000 the first call pauses 1000 ms, the second 2000 ms, and the
            // third returns false without a pause, so there are three attempts in all. The count
            // is shared by the statuses, so a 429 and then a 503 already make two.
            ++busy;
            if (busy >= kBusyAttempts) {
                retryLog(QString::number(Status) + QStringLiteral(": попытка ") + QString::number(busy) +
                         QStringLiteral(" из ") + QString::number(kBusyAttempts) + QStringLiteral(", больше не повторяется"));
                return false;
            }
            const int pause = m_config.RetryPauseMs << (busy - 1);
            retryLog(QString::number(Status) + QStringLiteral(": попытка ") + QString::number(busy) + QStringLiteral(" из ") +
                     QString::number(kBusyAttempts) + QStringLiteral(", следующая через ") + QString::number(pause) +
                     QStringLiteral(" мс"));
            m_clock->Sleep(pause, pauseStop);
            return true;
        };
        // In a do-while loop "continue" goes to the condition at the end, so after each pause the
        // stop and the time-out are tested before another attempt begins.
        do {
            if (threadTerminated()) {
                terminated = true;
                break;
            }
            // No new request once a stop is asked.
            if (waitStopped(WaitForm) || appClosing()) {
                stopped = true;
                break;
            }
            // Cleared so that an attempt without an answer does not show the status or reason of
            // the one before it.
            received = false;
            html404 = false;
            transportError.clear();
            status = 0;
            reason.clear();
            bodyReason.clear();
            location.clear();
            Result.clear();
            // Reached at the start when the cache has no live token, and again after a 401 has
            // emptied it.
            if (!WithoutToken && token.isEmpty()) token = CreateToken(ID_ORG);

            TMdlpHttpRequest rq;
            rq.Method = METHOD;
            rq.Url = full;
            rq.Body = Body;
            // Each attempt has what is left of the call's time-out.
            rq.TimeoutMs = int(std::max<int64_t>(100, int64_t(timeout) * 1000 - (m_clock->SteadyMs() - start)));
            // Headers given by the caller replace this set and are not added to it, so an upload
            // of XML does not carry the JSON content type.
            if (Headers.isEmpty()) {
                rq.Headers = {{QStringLiteral("Content-Type"), QStringLiteral("application/json; charset=UTF-8")},
                              {QStringLiteral("Cache-Control"), QStringLiteral("no-cache")},
                              {QStringLiteral("Accept-Language"), QStringLiteral("ru")}};
            } else {
                for (const QString& h : Headers) {
                    // Split at the first colon, so a value may contain colons itself; an entry
                    // without one is skipped.
                    const int colon = h.indexOf(QLatin1Char(':'));
                    if (colon < 0) continue;
                    rq.Headers.append({h.left(colon).trimmed(), h.mid(colon + 1).trimmed()});
                }
            }
            if (!token.isEmpty()) rq.Headers.append({QStringLiteral("Authorization"), QStringLiteral("token ") + token});
            // Pacing is kept per named kind of request, with the organisation passed along; an
            // empty name, as the token requests use, goes unpaced.
            if (!SleepName.isEmpty() && m_pacer) m_pacer->Sleepcheck(SleepName, ID_ORG, WaitForm);

            const TMdlpHttpResponse resp = m_transport->Send(rq, stop);
            received = resp.Received;
            transportError = resp.Error;
            // Only a request that got an answer is recorded; one that failed on the way is not.
            if (received && !SleepName.isEmpty() && m_pacer) m_pacer->SleepCheckSave(SleepName, ID_ORG);
            // An answer the service gave is kept even when a stop came while
            // it was on its way (a sent document stays sent and is recorded);
            // the stop takes effect at the caller's next step.
            answered = received && (resp.Status == 200 || resp.Status == 201);
            if (!answered && (waitStopped(WaitForm) || appClosing())) {
                stopped = true;
                break;
            }
            if (threadTerminated()) {
                terminated = true;
                break;
            }
            // No answer at all is repeated at an even pause until the time-out is spent; the limit
            // of kBusyAttempts does not apply here.
            if (!received) {
                m_clock->Sleep(m_config.RetryPauseMs, pauseStop);
                continue;
            }
            status = resp.Status;
            reason = resp.Reason;
            location = resp.Location;
            if (status != 200 && status != 201) bodyReason = serviceReason(resp.Body);
            if (status == 429) {
                try {
                    TLogFile(QStringLiteral("Errors429"), 10000000).AddStr(QStringLiteral("URL: ") + URL);
                } catch (...) {
                }
                // Tells the pacer of the refusal, for the same name under which it paces such
                // requests.
                if (!SleepName.isEmpty() && m_pacer) m_pacer->SleepFixErr(SleepName);
                if (!later(status)) break;
                continue;
            }
            if (status == 404) {
                // With WaitFor404 a 404 means "not ready yet", as for a ticket asked for too
                // early, and is repeated until the time-out. The status is then still 404, so the
                // caller gets EMDLP404 after all.
                if (!WaitFor404) break;
                m_clock->Sleep(m_config.RetryPauseMs, pauseStop);
                continue;
            }
            if (status == 401) {
                if (WithoutToken) {
                    // An authorisation refused: asked again after a pause, a few times.
                    if (!later(status)) break;
                    continue;
                }
                // The token is dropped either way: the service no longer takes it.
                DeleteTokenFromDB(token);
                // The empty token makes the top of the loop authorise anew.
                token.clear();
                // The first 401 leads to one new authorisation; a second means that a fresh token
                // is refused too, and repeating would only go round in circles.
                if (renewals >= 1) {
                    retryLog(QStringLiteral("401: новый токен тоже не принят, запрос не повторяется"));
                    break;
                }
                ++renewals;
                retryLog(QStringLiteral("401: токен не принят, повторная авторизация"));
                continue;
            }
            if (status == 502 || status == 503) {
                if (!later(status)) break;
                continue;
            }
            // A 201 leaves here as well and is dealt with after the loop; Result is filled for 200
            // only.
            if (status != 200) break;
            Result = resp.Body;
            if (m_log) log(QStringLiteral("result: ") + OutsideTextForLog(Result) + kMdlpClientCRLF);
            // A page saying "404" delivered with status 200 is treated like a real 404. It is no
            // longer an answer worth keeping, so a stop may end the call again.
            if (Result.startsWith("<html>") && Result.contains("<title>404 Not Found</title>")) {
                html404 = true;
                answered = false;
                if (!WaitFor404) break;
                m_clock->Sleep(m_config.RetryPauseMs, pauseStop);
                continue;
            }
            break;
        // No attempt starts once the time-out is spent: the last one's
        // reason is the one the caller sees.
        } while (!stop() && m_clock->SteadyMs() - start < int64_t(timeout) * 1000);
        // A stop during a pause ends the loop through its condition without setting the flag; this
        // catches it. Once an answer has been received the stop is left to the caller.
        if (!stopped && !answered && (waitStopped(WaitForm) || appClosing())) stopped = true;
        if (!terminated && !stopped && threadTerminated()) terminated = true;

        // The order of these tests matters: without an answer the status is 0, and a stop or a
        // transport failure would otherwise be reported as an unknown status.
        if (stopped) throw EAbort(QStringLiteral("Остановлено пользователем"));
        if (terminated) throw EAbort(QStringLiteral("Запрос прерван"));
        if (!received && !transportError.isEmpty())
            throw EMDLPResponseExcept(QStringLiteral("Ошибка запроса по указанному адресу: ") + full + " (" + transportError + ")");
        if (!received) throw EMDLPNotResponsed(QStringLiteral("Нет ответа по указанному адресу: ") + full);
        // Must come before the tests of the status, which is 200 here and would pass as success.
        if (html404)
            throw EMDLP404HTML(QStringLiteral("Вернулась html-страница с текстом \"404 Not Found\" (\"Страница не найдена\")"));
        const QString st = QString::number(status) + QStringLiteral(": ");
        // The service's own reason follows the status's text.
        const auto why = [&bodyReason](const QString& Text) {
            // Joins the two sentences by whether the first already ends with a full stop: "Текст."
            // gets a space and "Текст" gets ". " before "Ответ сервиса: ".
            if (bodyReason.isEmpty()) return Text;
            return Text + (Text.endsWith(QLatin1Char('.')) ? QStringLiteral(" ") : QStringLiteral(". ")) +
                   QStringLiteral("Ответ сервиса: ") + bodyReason;
        };
        // These four statuses have classes of their own, so a caller can tell them apart without
        // reading the message; the rest share EMDLP below.
        if (status == 404) throw EMDLP404(st + why(TMDLPUtils::GetStatusText(404)));
        if (status == 429) throw EMDLP429(st + why(TMDLPUtils::GetStatusText(429)));
        if (status == 401) throw EMDLP401(st + why(TMDLPUtils::GetStatusText(401)));
        if (status == 503) throw EMDLP503(st + why(TMDLPUtils::GetStatusText(503)));
        if (status == 201) {
            Result.clear();
            return;
        }
        if (status != 200) {
            // The status in Russian: the service's own table, else the
            // general meaning of the code (the status line's English words
            // go to the log only). A redirection is named, never followed.
            QString text = TMDLPUtils::GetStatusText(status);
            // 304 is left out because it means "not modified" and names no new address. The target
            // is quoted after OutsideTextForMessage, since it comes from the answer.
            if (status >= 300 && status < 400 && status != 304)
                text = QStringLiteral("перенаправление") +
                       (location.trimmed().isEmpty() ? QString() : QStringLiteral(" на ") + OutsideTextForMessage(QStringView(location).trimmed())) +
                       QStringLiteral(", перенаправления не выполняются");
            // Each source is asked only when the one before it had no text for the code.
            if (text.isEmpty()) text = HttpStatusMeaning(status, false);
            if (text.isEmpty()) text = GetHttpStatusText(status);
            if (text.isEmpty()) text = HttpStatusMeaning(status);
            if (!reason.trimmed().isEmpty()) log(QStringLiteral("status line: ") + QString::number(status) + u' ' + OutsideTextForLog(reason));
            throw EMDLP(st + why(text));
        }
    } catch (const Exception& e) {
        // Logged before the prefix is added, with the class name, which the message alone does not
        // show.
        log(QStringLiteral("exception: ") + e.ClassName() + QStringLiteral(": ") + e.Message());
        RaiseWithPrefix(e, QStringLiteral("Ошибка в QueryData: "));
    }
}

QString MdlpClient::QueryDataText(int64_t ID_ORG, const QString& METHOD, const QString& URL, const QString& PostData,
                                  const QStringList& Headers, const QString& SleepName, TWaitHandle* WaitForm, int Timeout,
                                  bool WithoutToken, bool WaitFor404)
{
    QByteArray out;
    QueryData(ID_ORG, METHOD, URL, PostData, out, Headers, SleepName, WaitForm, Timeout, WithoutToken, WaitFor404);
    return mdlpClientUtf8(out);
}

QString MdlpClient::GetData(int64_t ID_ORG, const QString& URL, const QString& PostData, const QString& SleepName,
                            TWaitHandle* WaitForm, int Timeout, bool WithoutToken, bool WaitFor404)
{
    // The method follows from the body: with text it is a POST, without it a GET, so a POST with
    // an empty body cannot be made through here.
    return QueryDataText(ID_ORG, PostData.isEmpty() ? QStringLiteral("GET") : QStringLiteral("POST"), URL, PostData, {},
                         SleepName, WaitForm, Timeout, WithoutToken, WaitFor404);
}

// ---------------------------------------------------------------- documents

QString MdlpClient::SendDocument(int64_t ID_ORG, const QString& DocData, double OPER_DT, TWaitHandle* WaitForm, int Timeout)
{
    // Checks the text, fills its placeholders, signs the result and sends it in one of two ways by
    // size; returns the service's document_id. The id comes back only when the last step has
    // succeeded: for a large document an error in the upload raises an exception even though the
    // service has already given an id.
    try {
        // A text that is not well-formed XML is refused here: the service would
        // refuse it after it was signed and sent, or keep it unreadable.
        const QString malformed = XmlWellFormedError(DocData);
        if (!malformed.isEmpty())
            throw EMDLP(QStringLiteral("Документ не отправлен: его текст не является правильным XML (") + malformed +
                        QStringLiteral(")"));
        if (Timeout == 0) Timeout = m_config.Timeout;
        std::optional<TMdlpOrg> org = m_orgs ? m_orgs(ID_ORG) : std::nullopt;
        // Fixed once, before the two fillings below, so that the checked text and the sent one
        // carry the same time.
        if (OPER_DT == 0) OPER_DT = m_clock->Now();
        // The placeholders, in one pass: values in a document are escaped,
        // so "{" in it opens a placeholder of the frame.
        auto filled = [&](const QString& Token) {
            const std::pair<QLatin1String, QString> fills[] = {
                {QLatin1String("{OPER_DT}"), DateTimeToUTCString(OPER_DT)},
                {QLatin1String("{SESSION_UI}"), Token},
                {QLatin1String("{VERSION}"), GetVersion()},
                {QLatin1String("{SYS_ID_ORG}"), org && org->SysID ? *org->SysID : QString()}};
            QString doc;
            doc.reserve(DocData.size() + 256);
            // Copies the text up to each "{" and then either a value or the brace itself. In
            // "<a>{VERSION}</a>" the search stops at position 3, writes the version and goes on at
            // position 12. The position moves in DocData and not in the result, so a value that
            // contains "{SYS_ID}" or the like is not filled again.
            for (qsizetype at = 0;;) {
                const qsizetype open = DocData.indexOf(QLatin1Char('{'), at);
                if (open < 0) {
                    doc += QStringView(DocData).mid(at);
                    break;
                }
                doc += QStringView(DocData).mid(at, open - at);
                at = open + 1;
                const QStringView rest = QStringView(DocData).mid(open);
                auto fill = std::find_if(std::begin(fills), std::end(fills), [&](const auto& F) { return rest.startsWith(F.first); });
                // A brace that opens none of the four names is kept as it is, and the search goes
                // on right after it.
                if (fill == std::end(fills)) {
                    doc += QLatin1Char('{');
                    continue;
                }
                doc += fill->second;
                at = open + fill->first.size();
            }
            return doc;
        };
        // The document is checked before anything reaches the service (no
        // token is asked for a document that would be refused): the elements
        // its kind requires always, the operator's schemas when they are at
        // hand. The session token is not known yet: a stand-in of its form
        // takes its place; the schema asks no more of it than a text.
        const QString probe = filled(QStringLiteral("00000000-0000-0000-0000-000000000000"));
        if (const QString missing = MdlpRequiredRefusal(probe); !missing.isEmpty()) throw EMDLP(missing);
        // Without a configured folder only the required elements are checked.
        if (!m_config.XsdFolder.trimmed().isEmpty()) {
            const QString refusal = MdlpSchemaRefusal(m_config.XsdFolder, probe);
            if (!refusal.isEmpty()) throw EMDLP(refusal);
        }
        QString token = GetCurrentToken(ID_ORG);
        // Asked for after the checks, since the token is also written into the document as
        // {SESSION_UI} and has to be known before signing.
        if (token.isEmpty()) token = CreateToken(ID_ORG, WaitForm);
        const QString thumb = org ? org->ThumbPrint.trimmed() : QString();
        // A token from the cache needs no certificate, but the signature below does, so the
        // thumbprint is tested here too.
        if (thumb.isEmpty())
            throw EMDLP(QStringLiteral("Не указан отпечаток ключа сертификата для данного рабочего места (либо общий для "
                                       "всех рабочих мест в этой базе"));
        // Measured in characters of the text before filling, not in bytes: exactly 1000000 still
        // goes the short way.
        const bool large = DocData.size() > 1000000;
        const QString doc = filled(token);
        // These bytes are signed, hashed and sent. Converting or changing the text again after
        // this line would make the signature disagree with what the service receives.
        const QByteArray bytes = doc.toUtf8();
        const QString sign = m_signer->SignBase64(thumb, bytes);
        const QString requestId = CreateGUIDString(false);
        TJson body = TJson::object();
        // A small document travels inside the request as Base64; a large one sends only its hash
        // now and its bytes later.
        if (!large) body["document"] = bytes.toBase64().toStdString();
        body["sign"] = sign.toStdString();
        if (large) {
            // QBuffer wants a pointer to non-const; the cast does no harm because the buffer is
            // opened for reading only.
            QBuffer buf(const_cast<QByteArray*>(&bytes));
            buf.open(QIODevice::ReadOnly);
            body["hash_sum"] = GetHashSHA256(&buf).toStdString();
        }
        body["request_id"] = requestId.toStdString();
        const std::string json = JsonWrite(body);
        const QByteArray post = QByteArray::fromStdString(json);
        if (!large) {
            QByteArray reply;
            queryBytes(ID_ORG, QStringLiteral("POST"), QStringLiteral("documents/send"), post, reply, {},
                       QStringLiteral("SENDDOCUMENT"), WaitForm, Timeout, false, false);
            const QString answer = mdlpClientUtf8(reply);
            const std::optional<TJson> j = jsonObject(answer);
            const QString id = j ? MdlpJsonText(*j, "document_id") : QString();
            // A reply that is not a JSON object gives an empty id as well, so both cases end in
            // this message.
            if (id.isEmpty())
                throw EMDLP(QStringLiteral("Неожиданный ответ! \"document_id\" не найден:") + kMdlpClientCRLF + OutsideTextForMessage(answer));
            return id;
        }
        QByteArray reply;
        // The long way has three steps: announce the document with signature and hash, PUT the
        // bytes to the link from the reply, then report the end of the upload.
        queryBytes(ID_ORG, QStringLiteral("POST"), QStringLiteral("documents/send_large"), post, reply, {},
                   QStringLiteral("SENDDOCUMENT1"), WaitForm, Timeout, false, false);
        const QString answer = mdlpClientUtf8(reply);
        const std::optional<TJson> j = jsonObject(answer);
        const QString id = j ? MdlpJsonText(*j, "document_id") : QString();
        if (id.isEmpty()) throw EMDLP(QStringLiteral("Неожиданный ответ! \"document_id\" не найден:") + kMdlpClientCRLF + OutsideTextForMessage(answer));
        const QString link = j ? MdlpJsonText(*j, "link") : QString();
        if (link.isEmpty()) throw EMDLP(QStringLiteral("Неожиданный ответ! \"link\" не найден:") + kMdlpClientCRLF + OutsideTextForMessage(answer));
        QByteArray ignored;
        // The raw XML goes out, not Base64, and the header given here replaces the JSON ones. The
        // body of the reply is not used; a refusal arrives as an exception.
        queryBytes(ID_ORG, QStringLiteral("PUT"), link, bytes, ignored,
                   {QStringLiteral("Content-Type: application/xml; charset=UTF-8")}, QStringLiteral("SENDDOCUMENT2"), WaitForm,
                   Timeout, false, false);
        TJson fin = TJson::object();
        fin["document_id"] = id.toStdString();
        const QString finished = GetData(ID_ORG, QStringLiteral("documents/send_finished"),
                                         QString::fromStdString(JsonWrite(fin)), QString(), WaitForm, Timeout);
        // The confirmation is recognised by the mere presence of the name in the text; its value
        // is not read.
        if (!finished.contains(QLatin1String("request_id")))
            throw EMDLP(QStringLiteral("Неожиданный ответ! request_id не найден:") + kMdlpClientCRLF + OutsideTextForMessage(finished));
        return id;
    } catch (const Exception& e) {
        RaiseWithPrefix(e, QStringLiteral("Ошибка в MDLPSendDocument: "));
    }
}

QByteArray MdlpClient::GetDocument(int64_t ID_ORG, const QString& DocumentID, TWaitHandle* WaitForm, int Timeout)
{
    // Two requests: the first returns a JSON object with a link, the second fetches the bytes from
    // it. They are returned undecoded, since the encoding is the document's own matter.
    try {
        // Applies to each of the two requests separately, so the whole call may take up to twice
        // as long.
        if (Timeout == 0) Timeout = m_config.Timeout;
        const QString answer = GetData(ID_ORG, QStringLiteral("documents/download/") + DocumentID, QString(),
                                       QStringLiteral("GETDOCUMENT"), WaitForm, Timeout);
        const std::optional<TJson> j = jsonObject(answer);
        if (!j) throw EMDLP(QStringLiteral("Неожиданный результат запроса документа: ") + kMdlpClientCRLF + OutsideTextForMessage(answer));
        const QString link = MdlpJsonText(*j, "link");
        if (link.isEmpty())
            throw EMDLP(QStringLiteral("Неожиданный результат запроса документа (не найден link):") + kMdlpClientCRLF + OutsideTextForMessage(answer));
        QByteArray out;
        QueryData(ID_ORG, QStringLiteral("GET"), link, QString(), out, {}, QStringLiteral("GETDOCUMENTDATA"), WaitForm,
                  Timeout);
        // An empty body with status 200 is taken for a failure, so a caller never receives an
        // empty document.
        if (out.isEmpty()) throw EMDLP(QStringLiteral("Получены пустые данные!"));
        return out;
    } catch (const Exception& e) {
        RaiseWithPrefix(e, QStringLiteral("Ошибка в GetDocument: "));
    }
}

QByteArray MdlpClient::GetTicket(int64_t ID_ORG, const QString& DocumentID, TWaitHandle* WaitForm, int Timeout,
                                 bool WaitFor404)
{
    try {
        // By default the longer of the two settings counts, which leaves room for the waiting that
        // WaitFor404 asks for.
        if (Timeout == 0) Timeout = std::max(m_config.Timeout, m_config.TicketTimeout);
        QByteArray out;
        QueryData(ID_ORG, QStringLiteral("GET"), QStringLiteral("documents/") + DocumentID + QStringLiteral("/ticket"),
                  QString(), out, {}, QStringLiteral("GETTICKET"), WaitForm, Timeout, false, WaitFor404);
        if (out.isEmpty()) throw EMDLP(QStringLiteral("Получены пустые данные!"));
        const QString text = mdlpClientUtf8(out);
        // The first answer is expected to be a JSON object, and its contents decide: a link is
        // followed, an error description is raised, and anything else is quoted as unrecognised.
        const std::optional<TJson> j = jsonObject(text);
        if (!j) throw EMDLP(QStringLiteral("Неожиданный результат запроса документа: ") + kMdlpClientCRLF + OutsideTextForMessage(text));
        if (j->contains("link")) {
            // Emptied so that the first answer cannot be mistaken for the ticket.
            out.clear();
            QueryData(ID_ORG, QStringLiteral("GET"), MdlpJsonText(*j, "link"), QString(), out, {},
                      QStringLiteral("GETDOCUMENTDATA"), WaitForm, Timeout);
            if (out.isEmpty()) throw EMDLP(QStringLiteral("Получены пустые данные!"));
            return out;
        }
        // Comes after the link: an answer with both is followed and its description is not
        // reported.
        if (j->contains("error_description"))
            throw EMDLP(QStringLiteral("Вместо ссылки на тикет получен ответ с текстом ошибки: ") +
                        OutsideTextForMessage(MdlpJsonText(*j, "error_description")));
        throw EMDLP(QStringLiteral("Вместо ссылки на тикет получен нераспознанный ответ: ") + OutsideTextForMessage(text));
    } catch (const Exception& e) {
        RaiseWithPrefix(e, QStringLiteral("Ошибка в GetTicket: "));
    }
}
