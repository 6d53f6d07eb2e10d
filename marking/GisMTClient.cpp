/*
 * Sends requests to the marking service and obtains, stores and renews the bearer tokens those
 * requests carry. A request made for an organisation first takes its token from the database; when
 * none is valid, a challenge is fetched, signed with the organisation's certificate and exchanged
 * for a new token, which is then stored. Those two sign-in requests pass through the same request
 * function with "?" as the token, which keeps token creation from calling itself. Database and
 * settings come from the cash client's environment, while one process-wide client is made on first
 * use and can be replaced.
 */
#include "marking/GisMTClient.h"

#include "core/HttpClient.h"
#include "core/HttpStatus.h"
#include "core/LogFile.h"
#include "datamodule/LookupSql.h"
#include "datamodule/OrgLookups.h"
#include "marking/GisMTTokens.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QMutexLocker>
#include <mutex>

// Takes ownership of both objects. Neither may be null, as requests and signing use them
// unchecked.
TGisMTClient::TGisMTClient(std::unique_ptr<IMdlpTransport> Transport, std::unique_ptr<Signer> Sign)
    : m_transport(std::move(Transport)), m_signer(std::move(Sign))
{
}

// Must stay recursive: GetToken holds it while createToken takes it again, and the requests made
// there take it once more for the engine setting and the log.
QRecursiveMutex& TGisMTClient::Lock()
{
    static QRecursiveMutex m;
    return m;
}

int TGisMTClient::GetEngineType()
{
    QMutexLocker lock(&Lock());
    TAppIniFile* local = TGisMTCashUtils::Env().Local;
    return local ? local->GisMTEngineType() : 0;
}

// Without local settings the value is dropped silently, and GetEngineType goes on returning 0.
void TGisMTClient::SetEngineType(int Value)
{
    QMutexLocker lock(&Lock());
    if (TAppIniFile* local = TGisMTCashUtils::Env().Local)
        local->SetGisMTEngineType(Value);
}

QString TGisMTClient::ServiceAddress() { return TGisMTCashUtils::ServiceAddress(); }

QString TGisMTClient::GetURL(int Version)
{
    return ServiceAddress() + QStringLiteral("api/v") + QString::number(Version == 0 ? 4 : Version) +
           QStringLiteral("/true-api/");
}

void TGisMTClient::WriteHttpLog(const QString& Line)
{
    // Called from HTTPMethod's catch blocks, so a logging failure is swallowed here; otherwise it
    // would replace the request error about to be rethrown.
    QMutexLocker lock(&Lock());
    try {
        TLogFile(QStringLiteral("GISMT_HTTMMethod"), int64_t(10000000)).AddStr(MaskGisMTSecrets(Line));
    } catch (...) {
    }
}

QString TGisMTClient::HTTPMethod(const QString& Token, const QString& URL, const QString& PostData,
                                 const QStringList& Headers, int Version, bool Secret)
{
    const int engine = GetEngineType();
    // This text goes into the exceptions, whose full message is logged, so a secret body is masked
    // before any error can be built. The request itself still sends PostData.
    const QString shownPost = Secret && !PostData.isEmpty() ? QStringLiteral("***") : PostData;
    try {
        if (Token.isEmpty())
            throw EGISMT(QStringLiteral("Токен не указан"));
        QString base, address = URL;
        // For a full address base stays empty, so an exception then carries an empty Host and the
        // whole address in Url.
        if (!URL.startsWith(QLatin1String("http"), Qt::CaseInsensitive)) {
            base = GetURL(Version);
            address = base + URL;
        }
        TMdlpHttpRequest rq;
        rq.Method = PostData.isEmpty() ? QStringLiteral("GET") : QStringLiteral("POST");
        rq.Url = address;
        rq.TimeoutMs = kTimeoutMs;
        rq.Body = PostData.toUtf8();
        rq.Headers << qMakePair(QStringLiteral("Content-Type"), QStringLiteral("application/json;charset=utf-8"))
                   << qMakePair(QStringLiteral("accept"), QStringLiteral("*/*"));
        for (const QString& h : Headers) {
            // Only the first colon splits, so "X-A: b:c" becomes name "X-A" with value "b:c". An
            // entry with no colon, or with nothing before it, is skipped.
            const qsizetype colon = h.indexOf(u':');
            if (colon > 0)
                rq.Headers << qMakePair(h.left(colon).trimmed(), h.mid(colon + 1).trimmed());
        }
        if (Token != QLatin1String("?"))
            rq.Headers << qMakePair(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + Token);
        const TMdlpHttpResponse r = m_transport->Send(rq, {});
        // The messages name the server and say what happened in Russian.
        if (!r.Received)
            throw EGISMT_HARD(r.Error.isEmpty() ? QStringLiteral("Нет ответа от сервера ") + HttpShownServer(address) : r.Error,
                              base, URL, 0, r.Error.isEmpty() ? QStringLiteral("Нет ответа") : r.Error, shownPost, QString());
        const QString reply = QString::fromUtf8(r.Body);
        if (r.Status != 200 && r.Status != 201)
            throw EGISMT_HARD(HttpRefusalText(QStringLiteral("Сервер ") + HttpShownServer(address), r.Status, r.Reason, r.Body,
                                              r.Location),
                              base, URL, r.Status, r.Reason, shownPost, reply);
        // This handler must precede the general one, which would log only the message, without
        // host, status and reply. Both rethrow with a bare throw, so the caller gets the original
        // exception type.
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

QString TGisMTClient::HTTPMethod(int64_t ID_ORG, const QString& URL, const QString& PostData,
                                 const QStringList& Headers, int Version)
{
    // May itself send the two sign-in requests and write to the database before the wanted request
    // goes out.
    return HTTPMethod(GetToken(ID_ORG, true), URL, PostData, Headers, Version);
}

QString TGisMTClient::GetToken(int64_t ID_ORG, bool Refresh)
{
    // Held through lookup, creation and storing, so two threads that find no token do not both
    // create one: the second waits and then finds the stored one.
    QMutexLocker lock(&Lock());
    const TGisMTCashEnv& env = TGisMTCashUtils::Env();
    if (!env.DB)
        throw EGISMT(QStringLiteral("Не проинициализирован модуль DM (GetToken)"));
    if (ID_ORG == 0 && env.Local)
        ID_ORG = env.Local->CurrentStorage();
    const QString valid = QStringLiteral(
        " and (dt_start is null or dt_start <current_timestamp)\r\n"
        " and (dt_end is null or dt_end > current_timestamp)\r\n");
    // The tag ranks the sources: 1 the organisation's own token, 2 its parent's, 3 the common one
    // without an organisation. Sorting by it makes "first 1" take the closest. A null start or end
    // date means no bound on that side.
    const QString sql = QStringLiteral("select first 1 token from (\r\n select 1 as mytag,token\r\n  from orgs_tokens\r\n"
                                       " where token_type = :TOKEN_TYPE\r\n and id_orgs = :ID_ORGS\r\n") +
                        valid +
                        QStringLiteral(" union\r\n select 2 as mytag,token\r\n  from orgs_tokens\r\n"
                                       " where token_type = :TOKEN_TYPE\r\n"
                                       " and id_orgs in (select id_parent_org from orgs where id = :ID_ORGS)\r\n") +
                        valid +
                        QStringLiteral(" union\r\n select 3 as mytag,token\r\n  from orgs_tokens\r\n"
                                       " where token_type = :TOKEN_TYPE\r\n and id_orgs is null\r\n") +
                        valid + QStringLiteral(")\r\n order by mytag");
    const QString found = GisMTStoredToken(env.DB, LkStr(LkValue(env.DB, nullptr, sql,
                                                                 {{QStringLiteral("TOKEN_TYPE"), Variant(QString::fromLatin1(kTokenType))},
                                                                  {QStringLiteral("ID_ORGS"), Variant(ID_ORG)}}))
                                                       .trimmed());
    if (!found.isEmpty() || !Refresh)
        return found;
    int64_t head = LkInt64(LkValue(env.DB, nullptr, QStringLiteral("select id_Parent_org from orgs where id = :ID"),
                                   {{QStringLiteral("ID"), Variant(ID_ORG)}}));
    // An organisation without a parent is its own head. A token stored under the head is found by
    // its direct children through the second branch of the query above.
    if (head == 0)
        head = ID_ORG;
    TDateTime expire = 0;
    int64_t seconds = 0;
    const QString token = createToken(head, expire, seconds);
    if (token.isEmpty())
        throw EGISMT(QStringLiteral("Токен не создан"));
    StoreGisMTToken(env.DB, head, token, QString::fromLatin1(kTokenType), seconds);
    return token;
}

QString TGisMTClient::ThumbPrint(int64_t ID_ORG)
{
    QString t = TGisMTCashUtils::ThumbPrint(ID_ORG);
    if (!t.isEmpty())
        return t;
    const TGisMTCashEnv& env = TGisMTCashUtils::Env();
    if (!env.DB)
        return t;
    // Looks one level up only; a grandparent's thumbprint is not tried.
    const int64_t parent = LkInt64(LkValue(env.DB, nullptr, QStringLiteral("select id_parent_org from orgs where id = :id"),
                                           {{QStringLiteral("id"), Variant(ID_ORG)}}));
    return parent ? TGisMTCashUtils::ThumbPrint(parent) : t;
}

void TGisMTClient::CreateToken(int64_t ID_ORG, QString& Token, TDateTime& ExpireDate)
{
    int64_t seconds = 0;
    // Cleared first, so a failure in createToken leaves the caller with an empty token and not an
    // old one.
    Token.clear();
    Token = createToken(ID_ORG, ExpireDate, seconds);
}

QString TGisMTClient::createToken(int64_t ID_ORG, TDateTime& ExpireDate, int64_t& Seconds)
{
    // Stays locked during both network requests, so other users of this lock may wait for their
    // timeouts.
    QMutexLocker lock(&Lock());
    ExpireDate = 0;
    Seconds = 0;
    const TGisMTCashEnv& env = TGisMTCashUtils::Env();
    if (!env.DB)
        throw EGISMT(QStringLiteral("Не проинициализирован модуль DM (CreateToken)"));
    const QString inn = TOrgLookups(env.DB, env.Ini).GetOrgINN(ID_ORG).trimmed();
    if (inn.isEmpty())
        throw EGISMT(QStringLiteral("Не найден ИНН для контрагента ") + QString::number(ID_ORG) +
                     QStringLiteral(" (или его головного предприятия) (GisMT.CreateToken)"));
    const QString thumb = ThumbPrint(ID_ORG);
    if (thumb.isEmpty())
        throw EGISMT(QStringLiteral("Не указан отпечаток ключа сертификата для данного рабочего места (либо общий для "
                                    "всех рабочих мест в этой базе (CreateToken)"));
    const auto unexpected = [](const QString& Reply, bool NoToken) {
        return EGISMT((NoToken ? QStringLiteral("Неожиданный ответ на запрос токена: ")
                               : QStringLiteral("Неожиданный ответ на запрос токена: ")) +
                      MaskGisMTSecrets(Reply) + QStringLiteral(" (GisMTUtils.CreateToken)"));
    };
    // The challenge: a uuid naming it and the data to sign. The full address bypasses GetURL, so
    // the version argument has no effect on it.
    const QString keyReply = HTTPMethod(QStringLiteral("?"), ServiceAddress() + QStringLiteral("api/v3/true-api/auth/key"),
                                        QString(), {}, 3);
    const TJson key = GisMTParseObject(keyReply);
    const QString uuid = GisMTString(key, "uuid"), data = GisMTString(key, "data");
    if (uuid.isEmpty() || data.isEmpty())
        throw unexpected(keyReply, false);
    TJson body = TJson::object();
    body["uuid"] = uuid.toStdString();
    // The UTF-8 bytes of the challenge are signed exactly as received; the uuid goes back with the
    // signature so that the service can match them.
    body["data"] = m_signer->SignBase64(thumb, data.toUtf8()).toStdString();
    body["inn"] = inn.toStdString();
    body["unitedToken"] = true;
    const QString reply =
        HTTPMethod(QStringLiteral("?"), ServiceAddress() + QStringLiteral("api/v3/true-api/auth/simpleSignIn"),
                   QString::fromUtf8(JsonWriteBytes(body)), {}, 3, true);
    // Taken right after the reply, as the lifetime is counted from this moment by the local clock.
    const TDateTime replyTime = Now();
    const TJson j = GisMTParseObject(reply);
    if (!j.is_object())
        throw unexpected(reply, false);
    const QString token = GisMTString(j, "uuidToken").trimmed();
    if (token.isEmpty())
        throw unexpected(reply, true);
    Seconds = GisMTTokenSeconds(j, "expireDate", token, replyTime);
    // TDateTime counts days, so 36000 seconds add about 0.4167 of a day, or ten hours.
    ExpireDate = replyTime + double(Seconds) / 86400.0;
    return token;
}

QString TGisMTClient::RefreshAllTokens()
{
    return GisMTRefreshAllTokens(
        QStringLiteral("GISMT_REFRESHALLTOKENS"), QStringLiteral("Ошибка обновления токена для "),
        [this](int64_t ID, int& Found, int&, int& Made) {
            // A head without a certificate thumbprint, its own or its parent's, cannot sign, so it
            // is passed over and not counted as found.
            if (ThumbPrint(ID).isEmpty())
                return;
            ++Found;
            // The first call only looks. A valid parent's or common token also satisfies it, and
            // then nothing is created.
            if (GetToken(ID, false).isEmpty()) {
                GetToken(ID, true);
                ++Made;
            }
        },
        [](int Heads, int Found, int, int Made) {
            // Five heads, three of them with a thumbprint and one of those without a valid token,
            // end the report with "5/3/1".
            return QStringLiteral("Найдено головных предприятий/Найдено ЭЦП/Сгенерировано токенов: ") +
                   QString::number(Heads) + u'/' + QString::number(Found) + u'/' + QString::number(Made);
        });
}

namespace {
std::mutex g_clientMutex;
// Read or change the pointer only while holding g_clientMutex.
std::unique_ptr<TGisMTClient>& storedClient()
{
    static std::unique_ptr<TGisMTClient> c;
    return c;
}
}  // namespace

TGisMTClient& GisMTClient()
{
    // Guards creation and replacement of the client, not its later use. The mutex is not
    // recursive, so nothing constructed here may call GisMTClient().
    std::lock_guard lock(g_clientMutex);
    auto& c = storedClient();
    if (!c)
        c = std::make_unique<TGisMTClient>(CreateHttpMdlpTransport(), std::make_unique<TCertificateSigner>());
    return *c;
}

void SetGisMTClient(std::unique_ptr<TGisMTClient> Client)
{
    std::lock_guard lock(g_clientMutex);
    // The previous client is destroyed here, so references obtained earlier become invalid.
    // Passing null makes the next GisMTClient() call build the default client.
    storedClient() = std::move(Client);
}
