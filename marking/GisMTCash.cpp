/*
 * Asks GIS MT servers about product marks by three routes: an online host, an offline module and
 * an ESM module. A route clears its two outputs, checks its settings, builds a JSON body, sends it
 * through HTTPMethod and flattens the reply into name=value lines, with "marks_count" and
 * "mark0.", "mark1." prefixes for the marks. Settings and the database come from Env(), which
 * falls back to the data module when none was set. Lock() guards the shared settings, the logs and
 * the last failure text. Failures are logged and rethrown, so callers must catch them.
 */
#include "marking/GisMTCash.h"

#include "marking/EgaisScripts.h"
#include "marking/GisMTClient.h"
#include "marking/marks/LaterMarks.h"

#include "core/DataFolder.h"
#include "core/Encoding.h"
#include "core/HttpClient.h"
#include "core/HttpStatus.h"
#include "core/Json.h"
#include "core/LogFile.h"
#include "core/StrUtils.h"
#include "core/Wait.h"
#include "datamodule/DataModule.h"
#include "datamodule/GisMtCodes.h"
#include "datamodule/LookupSql.h"
#include "marking/GisMTTokens.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QMutexLocker>
#include <mutex>

const char* const TGisMTCashUtils::kCdnAddress = "https://cdn.crpt.ru/";
const char* const TGisMTCashUtils::kServiceAddress = "https://markirovka.crpt.ru/";

namespace {

// A function-local static is built on first use, so it is ready even if code that runs before main
// asks for it.
TGisMTCashEnv& storedEnv()
{
    static TGisMTCashEnv e;
    return e;
}

// Each thread has its own pointer, so a wait window set in one thread has no effect on requests
// sent from another. It does not own the window.
thread_local TMyWait* currentWait = nullptr;

// The shared settings, or the error the getter names.
TMyDBIniFile* sharedIni(const char* Getter)
{
    // Raises instead of returning null, so a getter can use the result without a test. The getters
    // hold Lock() when they call this and while they read from the pointer.
    TMyDBIniFile* ini = TGisMTCashUtils::Env().Ini;
    if (!ini)
        throw EGISMT(QStringLiteral("Не проинициализирован модуль DM (") + QLatin1String(Getter) + u')');
    return ini;
}

// The client that lets the wait window live and stops when its key is
// pressed; its time-out is the whole request's deadline.
class TWaitedHttp : public THTTPSend {
public:
    // Without a wait window m_wait stays null and the request can end only by itself or by its
    // time-out. The object from HttpWaitFor belongs to this client and is deleted with it; the
    // window itself is not.
    TWaitedHttp(TMyWait* Wait, int TimeoutMs) : m_wait(Wait ? HttpWaitFor(Wait, false) : nullptr)
    {
        Timeout = TimeoutMs;
        Deadline = TimeoutMs;
    }
    ~TWaitedHttp() override { delete m_wait; }

protected:
    // The base client's status callback serves as the polling point for the stop key. It only
    // raises the abort flag and throws nothing, so the failure comes back through the normal
    // result of the request.
    void SockStatus(qint64) override
    {
        if (m_wait && m_wait->CheckStop())
            FAbort = true;
    }

private:
    IHttpWait* m_wait;
};

// The JSON text of a reply's value: a string keeps its quotes.
QString valueText(const TJson& V) { return QString::fromStdString(JsonWrite(V)); }

TJson parseObject(const QString& Reply)
{
    // Text that does not parse and JSON that is not an object both end as a null value. Callers
    // therefore need the single test is_object() and word the error themselves.
    try {
        TJson j = JsonParse(Reply.toUtf8());
        if (j.is_object())
            return j;
    } catch (const EJsonError&) {
    }
    return TJson();
}

// The members of an object but Skip into Result; Prefix before each name.
void putMembers(const TJson& Object, const std::string& Skip, const QString& Prefix, TStringList& Result,
                bool FirstOfArrays = false)
{
    // An empty Skip leaves nothing out. Callers skip the array of marks here because putMarks
    // writes it separately with numbered prefixes.
    for (auto it = Object.begin(); it != Object.end(); ++it) {
        if (!Skip.empty() && it.key() == Skip)
            continue;
        const QString name = Prefix + QString::fromStdString(it.key());
        // With Prefix "mark0." the member "a":[{"b":1},{"b":2}] gives only "mark0.b=1": the
        // array's own name and its later elements are dropped. An empty array, or one whose first
        // element is no object, gives nothing. The inner call leaves FirstOfArrays false, so an
        // array one level deeper is written as JSON text.
        if (FirstOfArrays && it.value().is_array()) {
            // A member that is an array gives the members of its first element.
            if (!it.value().empty() && it.value().front().is_object())
                putMembers(it.value().front(), std::string(), Prefix, Result);
            continue;
        }
        const QString v = valueText(it.value());
        if (v.isEmpty())
            Result.Add(name + u'=');
        else
            Result.SetValues(name, v);
    }
}

// "mark" + i + "." + member of each element of Array.
void putMarks(const TJson& Array, TStringList& Result, bool FirstOfArrays)
{
    // The count is written even when the array is missing, so a reader finds 0 rather than no
    // entry.
    Result.SetValues(QStringLiteral("marks_count"), QString::number(Array.is_array() ? Array.size() : 0));
    if (!Array.is_array())
        return;
    // An element that is not an object is still counted and keeps its number, so mark numbers
    // match positions in the reply. Of three elements with a bad second one, the count is 3 and
    // only "mark0." and "mark2." lines exist.
    for (size_t i = 0; i < Array.size(); ++i)
        if (Array[i].is_object())
            putMembers(Array[i], std::string(), QStringLiteral("mark") + QString::number(i) + u'.', Result, FirstOfArrays);
}

void logFailure(const std::exception& E)
{
    // The plain message lacks the host, status and bodies that EGISMT_HARD carries, so that type
    // is looked for first.
    if (const auto* h = dynamic_cast<const EGISMT_HARD*>(&E))
        TGisMTCashUtils::WriteHttpLog(QStringLiteral("Ошибка: ") + h->FullMessage());
    else
        TGisMTCashUtils::WriteHttpLog(QStringLiteral("Ошибка: ") + QString::fromUtf8(E.what()));
}

// Runs a check, logging its failure before it goes on to the caller.
template <class F>
void logged(F&& Body)
{
    // The bare throw passes on the same exception object, so callers can still catch EGISMT_HARD
    // with its status and reply. A failed transfer is logged twice, once in HTTPMethod and once
    // here.
    try {
        Body();
    } catch (const std::exception& e) {
        logFailure(e);
        throw;
    }
}

void debugLog(const QString& Name, const QString& Reply)
{
    // The full reply is kept only when the DEBUG flag exists. Errors of the log are swallowed,
    // because a full disk or a locked file must not fail a check that has already been answered.
    if (Reply.isEmpty() || !AppFlagExists(QStringLiteral("DEBUG")))
        return;
    QMutexLocker lock(&TGisMTCashUtils::Lock());
    try {
        TLogFile(Name, int64_t(1000000)).AddStr(Reply);
    } catch (...) {
    }
}

// The till's identifier at the ESM module.
const QString kESMClientID = QStringLiteral("5f1c2a7e-8d3b-4c69-9e41-0b7a6d2f3c18");

QString programHash()
{
    static std::once_flag once;
    static QString hash;
    // The executable is read once per process and the Base64 of its SHA-256 kept. The first call
    // decides: if there is no application object yet, or the file cannot be opened, the text stays
    // empty for the rest of the run. The application object must therefore exist before the first
    // ESM check.
    std::call_once(once, [] {
        if (!QCoreApplication::instance())
            return;
        QFile f(QCoreApplication::applicationFilePath());
        if (f.open(QIODevice::ReadOnly)) {
            QCryptographicHash h(QCryptographicHash::Sha256);
            h.addData(&f);
            hash = QString::fromLatin1(h.result().toBase64());
        }
    });
    return hash;
}

}  // namespace

QString EGISMT_HARD::FullMessage() const
{
    // The text holds the whole request body and reply, so it can be long; it is meant for the log.
    // Status 0 means that no HTTP answer was received.
    return Message() + QStringLiteral(", HOST: ") + Host + QStringLiteral(", URL: ") + Url + QStringLiteral(", STATUS: ") +
           QString::number(Status) + QStringLiteral(", STATUS_MESSAGE: ") + StatusMessage +
           QStringLiteral(", POST_DATA: ") + PostData + QStringLiteral(", RESULT: ") + ResultData;
}

TGisMTCashEnv TGisMTCashEnv::Default()
{
    TGisMTCashEnv e;
    // Without a data module DB and Ini keep their initial values, and only the program's local
    // settings are filled in.
    if (TDM* dm = DM()) {
        e.DB = dm->GetFibDB();
        e.Ini = dm->Ini();
    }
    e.Local = AppIniFile();
    return e;
}

QRecursiveMutex& TGisMTCashUtils::Lock()
{
    static QRecursiveMutex m;
    return m;
}

TGisMTCashEnv& TGisMTCashUtils::Env()
{
    TGisMTCashEnv& e = storedEnv();
    // One set member is enough for the stored environment to be used as a whole; its null members
    // are not filled from the defaults. Code that sets only Ini will thus get the "не
    // проинициализирован" error from GetToken.
    if (e.Ini || e.DB || e.Local)
        return e;
    // None set: the data module's and the program's, as they are now.
    thread_local TGisMTCashEnv d;
    // The defaults are fetched again on each call, so a data module created later is picked up.
    // The reference points to a per-thread object that the next call overwrites, so changes made
    // through it do not last.
    d = TGisMTCashEnv::Default();
    return d;
}

void TGisMTCashUtils::SetEnv(const TGisMTCashEnv& Env) { storedEnv() = Env; }

// Keeps a copy of the stored environment and puts it back at the end of the scope. Nested scopes
// must end in reverse order, or an older environment would replace the current one.
TGisMTEnvScope::TGisMTEnvScope(const TGisMTCashEnv& Env) : m_old(storedEnv()) { storedEnv() = Env; }
TGisMTEnvScope::~TGisMTEnvScope() { storedEnv() = m_old; }

void TGisMTCashUtils::SetWait(TMyWait* Wait) { currentWait = Wait; }
TMyWait* TGisMTCashUtils::Wait() { return currentWait; }

// ---- settings

int TGisMTCashUtils::GetServerTimeout()
{
    QMutexLocker lock(&Lock());
    return sharedIni("GetServerTimeout")->GisMTServerTimeout();
}

int TGisMTCashUtils::GetRefreshServersInterval()
{
    QMutexLocker lock(&Lock());
    return sharedIni("GetRefreshServersInterval")->GisMTRefreshServersInterval();
}

int TGisMTCashUtils::GetAutobanInterval()
{
    QMutexLocker lock(&Lock());
    return sharedIni("GetAutobanInterval")->GisMTAutobanInterval();
}

int TGisMTCashUtils::GetOfflineMaxServers()
{
    QMutexLocker lock(&Lock());
    return sharedIni("GetOfflineMaxServers")->GisMTOfflineMaxServers();
}

QString TGisMTCashUtils::GetOfflineAddress()
{
    QMutexLocker lock(&Lock());
    return sharedIni("GetOfflineAddress")->GisMTOfflineAddress().trimmed();
}

QString TGisMTCashUtils::GetOfflineLoginAndPassword()
{
    QMutexLocker lock(&Lock());
    TMyDBIniFile* ini = sharedIni("GetOfflineLoginAndPassword");
    // A value stored in clear ("login:password"; the colon is no Base64
    // character, so no enciphered value has one) is taken and stored enciphered.
    const QString stored = ini->ReadString(QStringLiteral("HTTPAlt"), QStringLiteral("OfflineLoginAndPassword"), QString());
    if (stored.contains(u':')) {
        ini->SetGisMTOfflineLoginAndPassword(stored);
        return stored;
    }
    return ini->GisMTOfflineLoginAndPassword();
}

bool TGisMTCashUtils::GetCheckHostsOnStart()
{
    QMutexLocker lock(&Lock());
    return sharedIni("GetCheckHostsOnStart")->GisMTCheckHostsOnStart();
}

bool TGisMTCashUtils::GetESMESMNotBlockOldMethods()
{
    QMutexLocker lock(&Lock());
    return sharedIni("GetESMESMNotBlockOldMethods")->ESMESMNotBlockOldMethods();
}

QString TGisMTCashUtils::GetESMAddress()
{
    // Missing local settings give an empty address, which QueryMarkInfoESM reports as an address
    // that is not set.
    TAppIniFile* local = Env().Local;
    return local ? local->ESMAddress().trimmed() : QString();
}

int TGisMTCashUtils::GetHttpEngineType()
{
    TAppIniFile* local = Env().Local;
    return local ? local->GisMTEngineType() : 0;
}

// ---- transport

QString TGisMTCashUtils::GetURL(const QString& Host)
{
    QString s = Host;
    if (!s.endsWith(u'/'))
        s += u'/';
    return s + QStringLiteral("api/v4/true-api/");
}

QString TGisMTCashUtils::CheckHttpPrefix(const QString& Host, bool SSL)
{
    const QString h = Host.trimmed();
    if (SSL) {
        if (h.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
            return QStringLiteral("https://") + h.mid(7);
        if (!h.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
            return QStringLiteral("https://") + h;
        return h;
    }
    if (h.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return QStringLiteral("http://") + h.mid(8);
    if (!h.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        return QStringLiteral("http://") + h;
    return h;
}

void TGisMTCashUtils::WriteHttpLog(const QString& Line)
{
    QMutexLocker lock(&Lock());
    try {
        // Each line goes through MaskGisMTSecrets before it is written, so new log calls should
        // use this method rather than open the file themselves. A failure to write is ignored, as
        // this also runs inside catch blocks that are about to rethrow.
        TLogFile(QStringLiteral("GISMT_CASH_HTTMMethod"), int64_t(10000000)).AddStr(MaskGisMTSecrets(Line));
    } catch (...) {
    }
}

namespace {
QString& lastFailure()
{
    static QString text;
    return text;
}
}  // namespace

QString TGisMTCashUtils::LastFailure()
{
    // Returns a copy made under the lock, since another thread may be replacing the text. A
    // successful request does not clear it, so it is meaningful only right after a failure.
    QMutexLocker lock(&Lock());
    return lastFailure();
}

QString TGisMTCashUtils::HTTPMethod(const QString& Token, const QString& Host, const QString& Url,
                                    const QString& PostData, const QStringList& Headers)
{
    const int engine = GetHttpEngineType();
    try {
        const int timeout = GetServerTimeout();
        // An empty token is an error, while "?" marks a request that needs none: it passes this
        // test and sends no X-API-KEY header. The offline and ESM checks use "?".
        if (Token.isEmpty())
            throw EGISMT(QStringLiteral("Токен не указан"));
        // With an empty Host, Url must be a complete address; otherwise it is the part after
        // "api/v4/true-api/".
        const QString address = Host.isEmpty() ? Url : GetURL(Host) + Url;
        // The setting is in seconds and the client takes milliseconds: 5 gives 5000, and zero or a
        // negative value gives 10000.
        TWaitedHttp http(Wait(), (timeout > 0 ? timeout : 10) * 1000);
        http.MimeType = QStringLiteral("application/json");
        http.Headers.Add(QStringLiteral("accept: */*"));
        if (Token != QLatin1String("?"))
            http.Headers.Add(QStringLiteral("X-API-KEY: ") + Token);
        for (const QString& h : Headers)
            http.Headers.Add(h);
        // PostData also chooses the method. Empty text means GET, "?" means POST without a body,
        // and anything else is posted as UTF-8.
        if (!PostData.isEmpty() && PostData != QLatin1String("?"))
            http.Document = PostData.toUtf8();
        const QString method = PostData.isEmpty() ? QStringLiteral("GET") : QStringLiteral("POST");
        // The messages name the server and say what happened in Russian;
        // the transfer's own text follows in brackets.
        if (!http.HTTPMethod(method, address)) {
            {
                // The lock covers only the assignment. Holding it during the transfer would block
                // every thread that needs a setting or the log.
                QMutexLocker lock(&Lock());
                lastFailure() = http.LastError;  // names the server and what went wrong
            }
            throw EGISMT_HARD(http.LastError, Host, Url, 0, http.TimedOut ? QStringLiteral("Нет ответа") : http.LastError,
                              PostData, QString());
        }
        const QString reply = QString::fromUtf8(http.Document);
        // Only 200 counts as success; other codes, including the rest of the 2xx range, raise with
        // the server's reply attached.
        if (http.ResultCode != 200) {
            const QString refusal = HttpRefusalText(QStringLiteral("Сервер ") + HttpShownServer(address), http.ResultCode,
                                                    http.ResultString, http.Document);
            {
                QMutexLocker lock(&Lock());
                lastFailure() = refusal;
            }
            throw EGISMT_HARD(refusal, Host, Url, http.ResultCode, http.ResultString, PostData, reply);
        }
        // The handler for EGISMT_HARD must stay before the general one, which would otherwise
        // catch it and log only the short message.
        return reply;
    } catch (const EGISMT_HARD& e) {
        WriteHttpLog(QStringLiteral("Ошибка: ") + e.FullMessage() + QStringLiteral(", HttpEngineType = ") +
                     QString::number(engine));
        throw;
    } catch (const std::exception& e) {
        WriteHttpLog(QStringLiteral("Ошибка: ") + QString::fromUtf8(e.what()) + QStringLiteral(", HttpEngineType = ") +
                     QString::number(engine));
        throw;
    }
}

// ---- token

QString TGisMTCashUtils::GetToken(int64_t ID_ORG)
{
    QMutexLocker lock(&Lock());
    const TGisMTCashEnv& env = Env();
    // Organisation 0 stands for the current storage of the local settings.
    if (ID_ORG == 0 && env.Local)
        ID_ORG = env.Local->CurrentStorage();
    if (!env.DB)
        throw EGISMT(QStringLiteral("Не проинициализирован модуль DM (GetToken)"));
    // The condition begins with the token type because it is appended straight after "token_type =
    // " in all three branches. A null start or end leaves that side of the period open.
    const QString cond = QStringLiteral("'GISMT_CASH' and (dt_start is null or dt_start <current_timestamp) and "
                                        "(dt_end is null or dt_end > current_timestamp)");
    // The branches are numbered by preference: the organisation's own token, its parent's, then
    // the common row with no organisation. Sorting by that number and taking the first row makes
    // the choice. If the own token has expired and the parent's is valid, the first branch yields
    // nothing and the parent's token is used.
    const QString sql =
        QStringLiteral("select first 1 token from ( select 1 as mytag,token  from orgs_tokens where token_type = ") +
        cond + QStringLiteral(" and id_orgs = :ID_ORGS") +
        QStringLiteral(" union select 2 as mytag,token  from orgs_tokens where token_type = ") + cond +
        QStringLiteral(" and id_orgs = (select id_parent_org from orgs where id = :ID_ORGS)") +
        QStringLiteral(" union select 3 as mytag,token  from orgs_tokens where token_type = ") + cond +
        QStringLiteral(" and id_orgs is null) order by mytag");
    return GisMTStoredToken(env.DB, LkStr(LkValue(env.DB, nullptr, sql, {{QStringLiteral("ID_ORGS"), Variant(ID_ORG)}})).trimmed());
}

// ---- checks

QString TGisMTCashUtils::CheckMarkData(const QString& MarkValue)
{
    // A group separator and a quote as \u escapes, so that the mark stands in
    // a JSON string; a backslash and the other control characters too, so
    // that no mark breaks the request.
    QString r;
    const QString m = MarkValue.trimmed();
    r.reserve(m.size() + 8);
    for (QChar c : m) {
        if (c.unicode() < 0x20 || c == u'"' || c == u'\\')
            r += QStringLiteral("\\u") + QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0');
        else
            r += c;
    }
    return r;
}

void TGisMTCashUtils::QueryMarkInfo(const QString& Token, const QStringList& MarkValues, QString& ResultSource,
                                    TStringList& ResultList)
{
    logged([&] {
        // Both outputs are emptied before the first check can raise, so a failed call cannot leave
        // an earlier mark's answer behind.
        ResultSource.clear();
        ResultList.Clear();
        if (MarkValues.size() > kMaxMarks)
            throw EGISMT(QStringLiteral("Слишком много элементов (") + QString::number(MarkValues.size()) +
                         QStringLiteral(" в массиве запрашиваемых на сервере марок"));
        if (Token.isEmpty())
            throw EGISMT(QStringLiteral("Не найден или не указан токен для работы с онлайн-серверами"));
        // The hosts are checked before the best one is asked for. If none can be chosen,
        // EGISMT_NO_HOSTS is raised and the marks are not sent.
        CheckHosts(Token, false, false);
        QStringList codes;
        for (const QString& m : MarkValues)
            codes << u'"' + CheckMarkData(m) + u'"';
        const QString host = GetBestHost();
        if (host.isEmpty())
            throw EGISMT_NO_HOSTS();
        // These two entries are set before the request, so they remain in the list when the
        // transfer fails and show which host was tried.
        ResultList.SetValues(QStringLiteral("Online"), QStringLiteral("1"));
        ResultList.SetValues(QStringLiteral("Host"), host);
        WriteHttpLog(QStringLiteral("QueryMarkInfo: host: ") + host);
        const QString body = QStringLiteral("{\"codes\":[") + codes.join(u',') + QStringLiteral("]}");
        ResultSource = HTTPMethod(Token, host, QStringLiteral("codes/check"), body);
        if (ResultSource.isEmpty())
            return;
        debugLog(QStringLiteral("GISMT_QueryMarkInfo"), ResultSource);
        const TJson j = parseObject(ResultSource);
        if (!j.is_object())
            throw EGISMT(QStringLiteral("Неожиданный ответ на запрос данных по марке: ") + ResultSource +
                         QStringLiteral(" (GisMTUtils.QueryMarkInfo)"));
        putMembers(j, "codes", QString(), ResultList);
        putMarks(j.contains("codes") ? j["codes"] : TJson(), ResultList, false);
    });
}

QString TGisMTCashUtils::OfflineAddressChecked()
{
    QString a = CheckHttpPrefix(GetOfflineAddress(), false);
    // No port: the last ":" is the scheme's.
    const qsizetype colon = a.lastIndexOf(u':');
    if (colon >= 0 && colon + 1 < a.size() && a[colon + 1] == u'/')
        a += QStringLiteral(":5995");
    return a;
}

void TGisMTCashUtils::QueryMarkInfoOffline(const QStringList& MarkValues, QString& ResultSource, TStringList& ResultList)
{
    logged([&] {
        ResultSource.clear();
        ResultList.Clear();
        if (GetOfflineAddress().isEmpty())
            throw EGISMT(QStringLiteral("Не определен адрес оффлайн-модуля Честного Знака"));
        QString login = GetOfflineLoginAndPassword();
        if (login.isEmpty())
            throw EGISMT(QStringLiteral("Не определены логин и пароль оффлайн-модуля Честного Знака"));
        // Line breaks left in the setting would be encoded into the Basic credentials and change
        // the login or password.
        login.remove(u'\r').remove(u'\n');
        ResultList.SetValues(QStringLiteral("Offline"), QStringLiteral("1"));
        QStringList codes;
        // This route sends the ExtractCIS part of each mark, whereas the online route sends the
        // whole mark. Extraction comes before escaping, since it works on the raw characters.
        for (const QString& m : MarkValues)
            codes << QStringLiteral("{\"cis\": \"") + CheckMarkData(TGisMTUtils::ExtractCIS(m)) + QStringLiteral("\"}");
        const QString body = QStringLiteral("{\"cis_list\":[") + codes.join(u',') + QStringLiteral("]}");
        const QString address = OfflineAddressChecked() + QStringLiteral("/api/v2/cis/outCheck/");
        WriteHttpLog(QStringLiteral("QueryMarkInfoOffline: host: ") + address + QStringLiteral(", postdata: ") + body);
        // The address is already complete, so Host is empty, and "?" leaves out the token header
        // because the module is given a login instead.
        ResultSource = HTTPMethod(QStringLiteral("?"), QString(), address, body,
                                  {QStringLiteral("Authorization: Basic ") +
                                   QString::fromLatin1(login.toUtf8().toBase64())});
        WriteHttpLog(QStringLiteral("QueryMarkInfoOffline: result: ") + ResultSource);
        if (ResultSource.isEmpty())
            return;
        const TJson j = parseObject(ResultSource);
        if (!j.is_object())
            throw EGISMT(QStringLiteral("Неожиданный ответ на запрос марки в оффлайн-модуле: ") + ResultSource +
                         QStringLiteral(" (GisMTUtils.QueryMarkInfoOffline)"));
        putMembers(j, "results", QString(), ResultList);
        // Here the members of nested arrays are lifted to the mark's own level, so they can be
        // read as plain "mark0." names like those of the online reply.
        putMarks(j.contains("results") ? j["results"] : TJson(), ResultList, true);
    });
}

QByteArray TGisMTCashUtils::ESMRequest(const QStringList& Marks, const QString& ClientID, const QString& ProgramHash)
{
    QStringList codes;
    // Each mark is a copy because it is rewritten on the way. Text that is already Base64 is left
    // as it is, so it is not encoded twice. Any other mark is encoded from UTF-8, and one of
    // exactly 27 characters is first cut down by ExtractCIS.
    for (QString m : Marks) {
        if (!IsBase64Str(m)) {
            if (m.size() == 27)
                m = TGisMTUtils::ExtractCIS(m);
            m = EncodeBytesBase64(m.toUtf8(), true);
        }
        // Base64 text needs no escape; a quote or backslash of a mark given
        // as it is would break the request.
        m = EncloseInChars(CheckMarkData(m), u'"', u'"');
        codes << QStringLiteral("{\"cis\": ") + m + QStringLiteral("}");
    }
    // JsonWrite supplies both the quotes and the escapes, so these values go into the body without
    // quotes of their own.
    const auto str = [](const QString& S) { return QString::fromStdString(JsonWrite(TJson(S.toStdString()))); };
    const QString body = QStringLiteral("{\"codes\":[") + codes.join(u',') + QStringLiteral("],\"client_info\": {") +
                         QStringLiteral("\"name\": ") + str(QStringLiteral("KELMOR-Склад(Орванта)")) +
                         QStringLiteral(",\"version\": \"6.2\",\"id\": ") + str(ClientID) +
                         QStringLiteral(",\"token\": ") + str(ProgramHash) + QStringLiteral("}}");
    return body.toUtf8();
}

void TGisMTCashUtils::ReadESMReply(const QString& Reply, TStringList& Result)
{
    const auto unexpected = [&] {
        return EGISMT(QStringLiteral("Неожиданный ответ на запрос данных по марке: ") + Reply +
                      QStringLiteral(" (GisMTUtils.QueryMarkInfoESM)"));
    };
    const TJson doc = parseObject(Reply);
    if (!doc.is_object() || !doc.contains("codesResponse"))
        throw unexpected();
    // Only the first response is read, together with its own list of codes. A missing, empty or
    // wrongly typed list raises the same error as text that is not JSON.
    const TJson& responses = doc["codesResponse"];
    if (!responses.is_array() || responses.empty() || !responses.front().is_object())
        throw unexpected();
    const TJson& first = responses.front();
    Result.SetValues(QStringLiteral("ESM"), QStringLiteral("1"));
    putMembers(first, "codes", QString(), Result);
    // The members are walked because the name is compared without regard to case, which contains()
    // cannot do. A true value adds "Offline" = "1", the entry that selects the offline table of
    // explained fields.
    for (auto it = first.begin(); it != first.end(); ++it)
        if (QString::fromStdString(it.key()).compare(QLatin1String("isCheckedOffline"), Qt::CaseInsensitive) == 0 &&
            AsBoolean(valueText(it.value())))
            Result.SetValues(QStringLiteral("Offline"), QStringLiteral("1"));
    putMarks(first.contains("codes") ? first["codes"] : TJson(), Result, false);
}

void TGisMTCashUtils::QueryMarkInfoESM(const QStringList& MarkValues, QString& ResultSource, TStringList& ResultList)
{
    logged([&] {
        ResultSource.clear();
        ResultList.Clear();
        const QString esm = GetESMAddress();
        if (esm.isEmpty())
            throw EGISMT(QStringLiteral("Не определен адрес ESM-модуля (ТС ПИОТ)"));
        QString url = esm;
        if (!url.endsWith(u'/'))
            url += u'/';
        url = CheckHttpPrefix(url + QStringLiteral("api/v3/codes/check"), true);
        const QByteArray body = ESMRequest(MarkValues, kESMClientID, programHash());
        WriteHttpLog(QStringLiteral("QueryMarkInfoESM: host: ") + url + QStringLiteral(", postdata: ") +
                     QString::fromUtf8(body));
        ResultSource = HTTPMethod(QStringLiteral("?"), QString(), url, QString::fromUtf8(body));
        debugLog(QStringLiteral("GISMT_QueryMarkInfoESM"), ResultSource);
        // An empty reply is not let through quietly as in the other two checks: ReadESMReply finds
        // no object in it and raises.
        ReadESMReply(ResultSource, ResultList);
    });
}

QString TGisMTCashUtils::GetErrorMessage(int Code)
{
    // The index is the code, so the order must not change and new texts go at the end. Code 0
    // gives an empty text, 10 gives "КМ не найден в ГИС МТ", and 12, beyond the table, gives "12 ?
    // ".
    static const char* texts[] = {"",
                                  "Ошибка валидации КМ",
                                  "КМ не содержит GTIN",
                                  "КМ не содержит серийный номер",
                                  "КМ содержит недопустимые символы",
                                  "Ошибка валидации крипто-подписи (формат крипто-подписи не соответствует типу КМ)",
                                  "Ошибка верификации крипто-подписи КМ (крипто-подпись не валидная)",
                                  "Ошибка верификации крипто-подписи КМ (крипто-ключ не валиден)",
                                  "КМ не прошел верификацию в стране эмитента",
                                  "Найденные AI в КМ не поддерживаются",
                                  "КМ не найден в ГИС МТ",
                                  "КМ не найден в трангране"};
    if (Code >= 0 && Code < int(std::size(texts)))
        return QString::fromUtf8(texts[Code]);
    return QString::number(Code) + QStringLiteral(" ? ");
}

bool TGisMTCashUtils::AsBoolean(const QString& Value)
{
    // Whatever is not listed counts as true, so "2" or any unknown word does. Trimming and upper
    // case let " false " match, and JSON false and null arrive here as "false" and "null".
    static const QStringList no = {QString(),               QStringLiteral("0"),    QStringLiteral("-"),
                                   QStringLiteral("FALSE"), QStringLiteral("НЕТ"),  QStringLiteral("ЛОЖЬ"),
                                   QStringLiteral("NO"),    QStringLiteral("NONE"), QStringLiteral("NULL")};
    return !no.contains(Value.trimmed().toUpper());
}

// ---- the hand check window

namespace {
TShowGisMTQueryMark& showQueryMark()
{
    static TShowGisMTQueryMark s;
    return s;
}
}  // namespace

// A later call replaces the function set before; only one is kept.
void SetShowGisMTQueryMark(TShowGisMTQueryMark Show) { showQueryMark() = std::move(Show); }
const TShowGisMTQueryMark& ShowGisMTQueryMark() { return showQueryMark(); }

void RegisterMarkingModule()
{
    // The client starts without a host list; the class lock and the hash are made on first use.
    TGisMTCashUtils::ResetHostList();
    RegisterEgaisScriptModule();
    RegisterGisMTScriptModule();
    RegisterLaterMarksModule();
}
