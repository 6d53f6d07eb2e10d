// The MDLP client on a fake transport and clock: tokens, every status path of
// the request core, documents and tickets, the token cache file.
#include "mdlp/tests/mdlp_fakes.h"

#include "core/Json.h"
#include "settings/SettingsCatalog.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace mdlpfx;

namespace {

const QString kThumb(40, 'C');

// Wires a client to the fakes and plays the service. A test scripts replies in answers, or
// replaces the transport's Handler, and then inspects the recorded requests, pauses and
// signatures.
class MdlpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These three pass into the client's ownership below. The raw pointers are only for
        // looking in and stay valid as long as the client lives, so a test must not delete them.
        transport = new FakeTransport;
        clock = new FakeClock;
        signer = new FakeSigner;
        TMdlpConfig c;
        c.ProductionAddress = "http://mdlp.test/api/v1/";
        c.SandboxAddress = "http://sandbox.test/api/v1/";
        c.Timeout = 60;
        // The cache lies in the test's own folder, so each test starts without tokens.
        c.TokensFile = dir.filePath("MDLPTokens.cds");
        // The reader looks into orgsById on each call, so a test can change an organisation after
        // the client is built. No value means that the organisation is unknown.
        TMdlpOrgReader orgs = [this](int64_t id) -> std::optional<TMdlpOrg> {
            if (!orgsById.contains(id)) return std::nullopt;
            return orgsById.value(id);
        };
        TMdlpOrg org;
        org.ID = 12;
        org.Name = "Аптека";
        org.SysID = "00000000-sys";
        // The quotes here and the backslash in the secret break a request body that is joined
        // together without JSON escaping.
        org.ClientID = "client-\"1\"";
        // The secret is stored enciphered, and the client has to restore it before sending; the
        // authorisation test expects the plain text in the request.
        org.ClientSecret = EncipherStoredSecret("sec\"ret\\");
        org.ThumbPrint = kThumb;
        orgsById[12] = org;
        client = std::make_unique<MdlpClient>(c, std::unique_ptr<IMdlpTransport>(transport),
                                              std::unique_ptr<Signer>(signer), orgs, std::unique_ptr<IMdlpClock>(clock));
        // The service: auth gives a code, token gives a token; the rest by route.
        transport->Handler = [this](const TMdlpHttpRequest& r) { return route(r); };
    }
    // Answers the two authorisation steps itself and takes the rest from the queue for the path,
    // with an empty JSON object for a path that has none.
    TMdlpHttpResponse route(const TMdlpHttpRequest& r)
    {
        if (r.Url.endsWith("/auth")) return Answer(200, R"({"code":"c0de-1"})");
        if (r.Url.endsWith("/token")) return Answer(200, tokenAnswer);
        auto it = answers.find(r.Url.mid(r.Url.indexOf("/api/v1/") + 8));
        if (it != answers.end() && !it->second.empty()) {
            TMdlpHttpResponse a = it->second.front();
            // The last answer stays in the queue and repeats. With 404, 404, 200 the third request
            // and all later ones get 200, and a single 503 means a service that stays unavailable.
            if (it->second.size() > 1) it->second.pop_front();
            return a;
        }
        return Answer(200, "{}");
    }
    template <class E>
    QString Raises(const std::function<void()>& f)
    {
        // Gives the class and message of what f throws. A class derived from E is caught as E but
        // shows its own name, so EMDLP429 is visible under Raises<EMDLP>; an exception outside E
        // is marked "other".
        try {
            f();
        } catch (const E& e) {
            return e.ClassName() + ": " + e.Message();
        } catch (const Exception& e) {
            return "other " + e.ClassName() + ": " + e.Message();
        }
        return "(no exception)";
    }
    // Compares names without regard to case, as HTTP does. A missing header and an empty one both
    // give an empty string.
    static QString Header(const TMdlpHttpRequest& r, const QString& Name)
    {
        for (const auto& h : r.Headers)
            if (h.first.compare(Name, Qt::CaseInsensitive) == 0) return h.second;
        return QString();
    }
    // The client is declared last and so destroyed first, while the folder, the organisations and
    // the answers that its callbacks reach through this still exist.
    QTemporaryDir dir;
    FakeTransport* transport = nullptr;
    FakeClock* clock = nullptr;
    FakeSigner* signer = nullptr;
    QMap<int64_t, TMdlpOrg> orgsById;
    // Read at each token request, so a test can change it between two authorisations. life_time is
    // in minutes.
    QByteArray tokenAnswer = R"({"token":"tok-1","life_time":30})";
    std::map<QString, std::deque<TMdlpHttpResponse>> answers;
    std::unique_ptr<MdlpClient> client;
};

// Follows one authorisation through its two requests, then checks how long the token is used and
// how life_time is read.
TEST_F(MdlpClientTest, AuthorisesWithEscapedBodiesAndReusesTheToken)
{
    EXPECT_EQ(client->CreateToken(12), "tok-1");
    ASSERT_EQ(transport->Requests.size(), 2);
    const TMdlpHttpRequest& auth = transport->Requests[0];
    EXPECT_EQ(auth.Method, "POST");
    EXPECT_EQ(auth.Url, "http://mdlp.test/api/v1/auth");
    // The authorisation itself goes out without a token, since there is none yet.
    EXPECT_EQ(Header(auth, "Authorization"), "");
    const TJson a = JsonParse(auth.Body);
    // The values are compared after parsing, so they must come back exactly, quotes and backslash
    // included.
    EXPECT_EQ(JsonText(a, "client_id"), "client-\"1\"");
    EXPECT_EQ(JsonText(a, "client_secret"), "sec\"ret\\");
    EXPECT_EQ(JsonText(a, "user_id"), kThumb);
    EXPECT_EQ(JsonText(a, "auth_type"), "SIGNED_CODE");
    ASSERT_EQ(signer->Calls.size(), 1);
    // What is signed is the code from the first answer, byte for byte, without the JSON around it.
    EXPECT_EQ(signer->Calls[0].second, "c0de-1");
    const TJson t = JsonParse(transport->Requests[1].Body);
    EXPECT_EQ(JsonText(t, "code"), "c0de-1");
    EXPECT_EQ(JsonText(t, "signature"), "SIG+" + QString::fromLatin1(QByteArray("c0de-1").toBase64()));
    // Reused up to minute 29 and a second short of 30, dropped at 30.
    clock->Ms += 29 * 60000 + 59000;
    // 29 * 60000 + 59000 is 1799000 ms, one second short of the limit. The next 1000 ms reach
    // 1800000, where the token no longer counts.
    EXPECT_EQ(client->GetCurrentToken(12), "tok-1");
    clock->Ms += 1000;
    // This is a lookup only: an expired token gives an empty string and no new authorisation,
    // otherwise "tok-1" would come back.
    EXPECT_EQ(client->GetCurrentToken(12), "");
    // A request takes a token and sends it in its header.
    client->GetData(12, "documents/x", "");
    EXPECT_EQ(Header(transport->Requests.last(), "Authorization"), "token tok-1");
    EXPECT_EQ(transport->Requests.last().Method, "GET");
    // A second token replaces the row; life_time that is not a number gives 0.
    tokenAnswer = R"({"token":"tok-2","life_time":"x30"})";
    EXPECT_EQ(client->CreateToken(12), "tok-2");
    // There is one row for an organisation, so a new token takes the place of the old one.
    EXPECT_EQ(client->TokenCount(), 1);
    // With a lifetime of 0 the token has expired as soon as it is stored, although CreateToken
    // still returned it.
    EXPECT_EQ(client->GetCurrentToken(12), "");
    tokenAnswer = R"({"token":"tok-3"})";
    client->CreateToken(12);
    // A missing life_time means 30 minutes. TDateTime counts days, hence the division by 1440, and
    // the tolerance covers the rounding of doubles.
    EXPECT_NEAR(client->TokenExpiry(12) - clock->Now(), 30.0 / 1440, 1e-9);
}

// Removes one required field at a time, then lets the service give unusable answers, and checks
// that each ends in its own message and leaves no token behind.
TEST_F(MdlpClientTest, CreateTokenRefusals)
{
    struct Case {
        std::function<void(TMdlpOrg&)> change;
        QString message;
    };
    const QList<Case> cases = {
        {[](TMdlpOrg& o) { o.SysID.reset(); }, "Контрагент 12 не имеет кода SYS_ID в системе MDLP (CreateToken)"},
        {[](TMdlpOrg& o) { o.ClientID.reset(); },
         "Идентификатор клиента в учетной системе не указан для данного контрагента: 12 (CreateToken)"},
        {[](TMdlpOrg& o) { o.ClientSecret.reset(); },
         "Секретный код клиента в учетной системе не указан для данного контрагента: 12 (CreateToken)"},
        {[](TMdlpOrg& o) { o.ThumbPrint.clear(); },
         "Не указан отпечаток ключа сертификата для данного рабочего места (либо общий для всех рабочих мест в этой базе "
         "(CreateToken)"},
    };
    const TMdlpOrg keep = orgsById[12];
    for (const Case& c : cases) {
        // Starting again from the full organisation leaves just one field missing in each case, so
        // the message belongs to that field.
        orgsById[12] = keep;
        c.change(orgsById[12]);
        EXPECT_EQ(Raises<EMDLP>([&] { client->CreateToken(12); }), "EMDLP: " + c.message);
    }
    orgsById[12] = keep;
    EXPECT_EQ(Raises<EMDLP>([&] { client->CreateToken(99); }), "EMDLP: Контрагент 99 не найден в нашей базе (CreateToken)");
    // All the checks of the organisation come before the network, so none of the refusals has sent
    // anything.
    EXPECT_EQ(transport->Requests.size(), 0);
    // Answers of the service.
    transport->Handler = [](const TMdlpHttpRequest& r) {
        return r.Url.endsWith("/auth") ? Answer(200, R"({"error_description":"нет доступа"})") : Answer(200, "{}");
    };
    // The status is 200, yet an error_description in the body still counts as a refusal.
    EXPECT_EQ(Raises<EMDLP>([&] { client->CreateToken(12); }),
              "EMDLP: Пришел ответ от сервера с ошибкой: нет доступа (CreateToken)");
    transport->Handler = [](const TMdlpHttpRequest&) { return Answer(200, "not json"); };
    EXPECT_EQ(Raises<EMDLP>([&] { client->CreateToken(12); }), "EMDLP: Неожиданный ответ от сервера: not json (CreateToken)");
    transport->Handler = [](const TMdlpHttpRequest& r) {
        return r.Url.endsWith("/auth") ? Answer(200, R"({"code":"1"})") : Answer(200, R"({"tok":"1"})");
    };
    // The code was accepted, but the second answer has no "token" field; the message quotes the
    // answer whole.
    EXPECT_EQ(Raises<EMDLP>([&] { client->CreateToken(12); }),
              "EMDLP: Неожиданный ответ на запрос токена: {\"tok\":\"1\"} (CreateToken)");
    EXPECT_EQ(client->TokenCount(), 0);
}

// Runs the request core through a table of answers and checks the result or error, together with
// the number of requests made.
TEST_F(MdlpClientTest, StatusPaths)
{
    struct Case {
        const char* name;
        QList<TMdlpHttpResponse> answers;  // the last one repeats
        bool waitFor404;
        QString result;  // class and message, or "ok:" + body
        int calls;       // requests to the path; -1 to skip the check
    };
    // Left as constructed, this response stands for silence. The one below also carries an error
    // text, which leads to a different exception class.
    TMdlpHttpResponse none;
    TMdlpHttpResponse refused;
    refused.Error = "Connection refused";
    // Some "not found" pages come with status 200. The client must recognise them by their
    // content, or the page would be taken for the document.
    const QByteArray html = "<html><head><title>404 Not Found</title></head></html>";
    // The last column shows the policy: 429, 502 and 503 get up to three attempts and silence or a
    // refused connection 20, while the other errors end at the first. A 404, plain or as a page,
    // is repeated only when the caller asks to wait. A 201 succeeds without handing over its body.
    const QList<Case> cases = {
        {"200", {Answer(200, "body")}, false, "ok:body", 1},
        {"201", {Answer(201, "made")}, false, "ok:", 1},
        {"429 then 200", {Answer(429), Answer(200, "late")}, false, "ok:late", 2},
        {"429 always", {Answer(429)}, false, "EMDLP429: Ошибка в QueryData: 429: Нарушено ограничение на временной интервал между вызовами (TOO_MANY_REQUESTS).", 3},
        {"502 always", {Answer(502, "", "Bad Gateway")}, false, "EMDLP: Ошибка в QueryData: 502: ошибка шлюза", 3},
        {"503 always", {Answer(503)}, false, "EMDLP503: Ошибка в QueryData: 503: Превышено максимальное время обработки (SERVICE_UNAVAILABLE).", 3},
        {"404", {Answer(404)}, false, "EMDLP404: Ошибка в QueryData: 404: Запрашиваемый ресурс не найден (NOT_FOUND).", 1},
        {"404 waited", {Answer(404), Answer(404), Answer(200, "ticket")}, true, "ok:ticket", 3},
        {"html 404", {Answer(200, html)}, false, "EMDLP404HTML: Ошибка в QueryData: Вернулась html-страница с текстом \"404 Not Found\" (\"Страница не найдена\")", 1},
        {"html 404 waited", {Answer(200, html), Answer(200, "real")}, true, "ok:real", 2},
        {"500 without reason", {Answer(500)}, false, "EMDLP: Ошибка в QueryData: 500: Внутренняя ошибка системы при выполнении операции (INTERNAL_SERVER_ERROR).", 1},
        {"409 general text", {Answer(409, "", "Conflict")}, false, "EMDLP: Ошибка в QueryData: 409: конфликт с состоянием ресурса", 1},
        {"307 not followed", {Answer(307)}, false, "EMDLP: Ошибка в QueryData: 307: перенаправление, перенаправления не выполняются", 1},
        {"449 in the general table only", {Answer(449)}, false,
         "EMDLP: Ошибка в QueryData: 449: HTTP_STATUS_RETRY_WITH: The request should be retried after doing the appropriate action.", 1},
        {"418 in no table", {Answer(418)}, false, "EMDLP: Ошибка в QueryData: 418: запрос отклонен", 1},
        {"silence", {none}, false, "EMDLPNotResponsed: Ошибка в QueryData: Нет ответа по указанному адресу: http://mdlp.test/api/v1/p", 20},
        {"refused", {refused}, false, "EMDLPResponseExcept: Ошибка в QueryData: Ошибка запроса по указанному адресу: http://mdlp.test/api/v1/p (Connection refused)", 20},
    };
    // Taken before the loop, so the cases begin with a token at hand.
    client->CreateToken(12);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole queue is replaced, because the last answer of the previous case is still in
        // it.
        answers["p"] = std::deque<TMdlpHttpResponse>(c.answers.begin(), c.answers.end());
        transport->Requests.clear();
        QString got;
        try {
            QByteArray out;
            client->QueryData(12, "GET", "p", "", out, {}, {}, nullptr, 0, false, c.waitFor404);
            got = "ok:" + QString::fromUtf8(out);
        } catch (const Exception& e) {
            got = e.ClassName() + ": " + e.Message();
        }
        EXPECT_EQ(got, c.result);
        // The authorisation addresses do not contain "/p", so only requests to the tested path are
        // counted.
        if (c.calls >= 0) EXPECT_EQ(transport->Count("/p"), c.calls);
    }
}

// Checks the pauses between attempts on the fake clock, which moves only by those pauses, and then
// the handling of 401 with an old, a new and no token.
TEST_F(MdlpClientTest, TimeoutsPausesAnd401)
{
    client->CreateToken(12);
    answers["p"] = {Answer(503)};
    // "Later" answers: three attempts, the pause doubling between them.
    clock->Pauses.clear();
    EXPECT_THROW(client->GetData(12, "p", "", {}, nullptr, 5), EMDLP503);
    EXPECT_EQ(transport->Count("/p"), 3);
    // The pauses add up to 9 s, which is within the 10 s, so the third attempt still takes place.
    EXPECT_EQ(clock->Pauses, QList<int>({3000, 6000}));
    // Timeout 5 behaves as 10 s: a third attempt after 3 + 6 s is still made,
    // none after the time-out.
    transport->Requests.clear();
    clock->Pauses.clear();
    // The first pause now takes 6 s and the doubled one would take 12. Together they pass the 10 s
    // limit, so it stays at two attempts.
    client->Config().RetryPauseMs = 6000;
    EXPECT_THROW(client->GetData(12, "p", "", {}, nullptr, 5), EMDLP503);
    EXPECT_EQ(transport->Count("/p"), 2);
    // The pauses expected further down rely on this value again.
    client->Config().RetryPauseMs = 3000;
    // A 401 with a token drops it, authorises again and repeats at once.
    transport->Requests.clear();
    clock->Pauses.clear();
    answers["p"] = {Answer(401), Answer(200, "again")};
    // A different token makes it visible in the header that the repeated request did not reuse the
    // old one.
    tokenAnswer = R"({"token":"tok-new"})";
    EXPECT_EQ(client->GetData(12, "p", ""), "again");
    EXPECT_EQ(transport->Count("/auth"), 1);
    EXPECT_TRUE(clock->Pauses.isEmpty());
    EXPECT_EQ(Header(transport->Requests.last(), "Authorization"), "token tok-new");
    // A 401 to the new token too: one new authorisation only, then the error
    // with the service's reason; no pause, no storm.
    transport->Requests.clear();
    clock->Pauses.clear();
    answers["p"] = {Answer(401, R"({"error_description":"token expired"})")};
    EXPECT_EQ(Raises<EMDLP401>([&] { client->GetData(12, "p", ""); }),
              "EMDLP401: Ошибка в QueryData: 401: Требуется авторизация (NOT_AUTHORIZED). Ответ сервиса: token expired");
    // The original request and one repeat after the new authorisation. Without that limit a token
    // that is always refused would loop.
    EXPECT_EQ(transport->Count("/p"), 2);
    EXPECT_EQ(transport->Count("/auth"), 1);
    EXPECT_EQ(transport->Count("/token"), 1);
    EXPECT_TRUE(clock->Pauses.isEmpty());
    // A 401 to an authorisation: three attempts with a doubling pause, then EMDLP401.
    client->DeleteTokenFromDB(int64_t(12));
    transport->Requests.clear();
    clock->Pauses.clear();
    // This refuses the authorisation too, so no token can be obtained and the data request cannot
    // get through.
    transport->Handler = [](const TMdlpHttpRequest&) { return Answer(401); };
    // The prefix appears twice because the authorisation is a request of its own, made inside the
    // data request.
    EXPECT_EQ(Raises<EMDLP401>([&] { client->GetData(12, "p", ""); }),
              "EMDLP401: Ошибка в QueryData: Ошибка в QueryData: 401: Требуется авторизация (NOT_AUTHORIZED).");
    EXPECT_EQ(transport->Count("/auth"), 3);
    EXPECT_EQ(clock->Pauses, QList<int>({3000, 6000}));
    // Given headers replace the standard ones; elements without ":" are skipped.
    transport->Handler = [this](const TMdlpHttpRequest& r) { return route(r); };
    transport->Requests.clear();
    QByteArray out;
    client->QueryData(12, "PUT", "https://files.test/up", "x", out, {" X-A : 1 ", "junk"});
    const auto& hs = transport->Requests.last().Headers;
    // A full address is used as given and is not joined to the API address.
    EXPECT_EQ(transport->Requests.last().Url, "https://files.test/up");
    // The name and value are trimmed, "junk" is dropped and the token's header is still added,
    // which makes two.
    ASSERT_EQ(hs.size(), 2);
    EXPECT_EQ(hs[0], qMakePair(QString("X-A"), QString("1")));
    EXPECT_EQ(hs[1].first, "Authorization");
}

// A refusal shows the service's own reason after the status's Russian text,
// from a JSON object or an XML answer; a body without one adds nothing.
TEST_F(MdlpClientTest, RefusalsNameTheServicesReason)
{
    const struct {
        const char* name;
        TMdlpHttpResponse answer;
        QString result;
    } cases[] = {
        {"json", Answer(400, R"({"error_description":"Неверный формат документа"})", "Bad Request"),
         "EMDLP: Ошибка в QueryData: 400: Некорректные данные запроса (BAD_REQUEST). Ответ сервиса: Неверный формат документа"},
        {"json message", Answer(403, R"({"message":"Нет прав на место деятельности"})"),
         "EMDLP: Ошибка в QueryData: 403: Недостаточно прав для осуществления операции (FORBIDDEN). Ответ сервиса: Нет прав на "
         "место деятельности"},
        {"xml", Answer(500, "<?xml version=\"1.0\"?><error><error_description>Сбой хранилища</error_description></error>"),
         "EMDLP: Ошибка в QueryData: 500: Внутренняя ошибка системы при выполнении операции (INTERNAL_SERVER_ERROR). Ответ "
         "сервиса: Сбой хранилища"},
        {"status line only", Answer(502, "<html>bad gateway</html>", "Bad Gateway"), "EMDLP: Ошибка в QueryData: 502: ошибка шлюза"},
        {"429 with reason", Answer(429, R"({"error_description":"слишком часто"})"),
         "EMDLP429: Ошибка в QueryData: 429: Нарушено ограничение на временной интервал между вызовами (TOO_MANY_REQUESTS). "
         "Ответ сервиса: слишком часто"},
    };
    client->CreateToken(12);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One answer repeats for all attempts, so the retried 502 and 429 end with the same
        // reason. The fake clock makes their pauses take no real time.
        answers["p"] = {c.answer};
        EXPECT_EQ(Raises<EMDLP>([&] { client->GetData(12, "p", ""); }), c.result);
    }
}

// A document that is not well-formed XML is refused before anything is
// signed or sent.
TEST_F(MdlpClientTest, MalformedDocumentIsNotSent)
{
    transport->Requests.clear();
    // The tags are balanced, but XML 1.0 does not allow character 31, so the text is refused for
    // its content and not for its structure.
    const QString bad = QString("<documents><doc_num>КТ-1") + QChar(31) + "</doc_num></documents>";
    const QString m = Raises<EMDLP>([&] { client->SendDocument(12, bad); });
    // The position within the line is left out of the comparison.
    EXPECT_TRUE(m.startsWith("EMDLP: Ошибка в MDLPSendDocument: Документ не отправлен: его текст не является правильным XML "
                             "(строка 1, позиция "))
        << m.toStdString();
    // Not even an authorisation was requested, so the check comes before the token is fetched.
    EXPECT_TRUE(transport->Requests.isEmpty());
    EXPECT_TRUE(signer->Calls.isEmpty());
}

// Covers both ways to send a document: inside the request, or uploaded to a link when it is longer
// than 1000000 characters.
TEST_F(MdlpClientTest, SendsDocumentsInlineAndLarge)
{
    answers["documents/send"] = {Answer(200, R"({"document_id":"doc-1"})")};
    // {VERSION} stands in an attribute and in the text, which shows that more than its first
    // occurrence is filled in.
    const QString doc = "<d v=\"{VERSION}\" s=\"{SESSION_UI}\" o=\"{SYS_ID_ORG}\" t=\"{OPER_DT}\">{VERSION}</d>";
    EXPECT_EQ(client->SendDocument(12, doc), "doc-1");
    const TMdlpHttpRequest& r = transport->Requests.last();
    EXPECT_TRUE(r.Url.endsWith("/documents/send"));
    const TJson b = JsonParse(r.Body);
    const QByteArray sent = QByteArray::fromBase64(JsonText(b, "document").toLatin1());
    // {SESSION_UI} becomes the current token, so a token must exist before the text is filled in.
    // For the time, only the beginning of the year is compared.
    EXPECT_TRUE(sent.startsWith("<d v=\"1.38\" s=\"tok-1\" o=\"00000000-sys\" t=\"20"));
    EXPECT_TRUE(sent.endsWith(">1.38</d>"));
    // The signature covers the text after the placeholders are filled in. Signing the template
    // would give a signature that does not fit the bytes sent.
    EXPECT_EQ(signer->Calls.last().second, sent);
    EXPECT_EQ(JsonText(b, "request_id").size(), 36);
    EXPECT_FALSE(b.contains("hash_sum"));
    // Exactly 1000000 characters go inline; one more goes large.
    QString big = QString(1000000 - 7, 'x');
    // The two tags take 3 + 4 = 7 characters, so the text comes to exactly 1000000.
    big = "<a>" + big + "</a>";
    ASSERT_EQ(big.size(), 1000000);
    client->SendDocument(12, big);
    EXPECT_TRUE(transport->Requests.last().Url.endsWith("/documents/send"));
    answers["documents/send_large"] = {Answer(200, R"({"document_id":"doc-L","link":"https://files.test/put/1"})")};
    answers["documents/send_finished"] = {Answer(200, R"({"request_id":"r"})")};
    // Index 3 is just behind "<a>", so the document stays well-formed while it grows to 1000001
    // characters.
    big.insert(3, 'y');
    transport->Requests.clear();
    EXPECT_EQ(client->SendDocument(12, big), "doc-L");
    // The large way takes three steps in this order: announce the document with its hash, upload
    // the text to the returned link, then report the upload as finished under the same
    // document_id.
    ASSERT_EQ(transport->Requests.size(), 3);
    const TJson l = JsonParse(transport->Requests[0].Body);
    EXPECT_FALSE(l.contains("document"));
    EXPECT_EQ(JsonText(l, "hash_sum").size(), 64);
    EXPECT_EQ(transport->Requests[1].Method, "PUT");
    EXPECT_EQ(transport->Requests[1].Url, "https://files.test/put/1");
    EXPECT_EQ(Header(transport->Requests[1], "Content-Type"), "application/xml; charset=UTF-8");
    // The text is plain ASCII, so its length in bytes equals its length in characters.
    EXPECT_EQ(transport->Requests[1].Body.size(), 1000001);
    EXPECT_EQ(JsonText(JsonParse(transport->Requests[2].Body), "document_id"), "doc-L");
    // Missing answers, with the prefixes in order and the first class kept.
    answers["documents/send"] = {Answer(200, R"({"x":1})")};
    EXPECT_EQ(Raises<EMDLP>([&] { client->SendDocument(12, "<a/>"); }),
              "EMDLP: Ошибка в MDLPSendDocument: Неожиданный ответ! \"document_id\" не найден:\r\n{\"x\":1}");
    answers["documents/send"] = {Answer(429)};
    // The prefix is added without changing the class, so a caller can still tell a rate limit from
    // other errors.
    EXPECT_TRUE(Raises<EMDLP429>([&] { client->SendDocument(12, "<a/>", 0, nullptr, 10); })
                    .startsWith("EMDLP429: Ошибка в MDLPSendDocument: Ошибка в QueryData: 429: "));
    answers["documents/send_large"] = {Answer(200, R"({"document_id":"doc-L"})")};
    // The text is still over the limit. Without a link there is nowhere to upload it, so a
    // document_id alone is not enough.
    EXPECT_TRUE(Raises<EMDLP>([&] { client->SendDocument(12, big); }).contains("\"link\" не найден:"));
}

// Documents and tickets come in two steps, an API answer with a link and then the content behind
// it. Each step is made to fail in turn.
TEST_F(MdlpClientTest, DownloadsAndTickets)
{
    answers["documents/download/D1"] = {Answer(200, R"({"link":"https://files.test/D1"})")};
    // Serves the file addresses first and leaves the rest to route(), which would answer them with
    // "{}".
    transport->Handler = [this](const TMdlpHttpRequest& r) {
        if (r.Url == "https://files.test/D1") return Answer(200, "<doc/>");
        if (r.Url == "https://files.test/T1") return Answer(200, "<ticket/>");
        if (r.Url == "https://files.test/E") return Answer(200, "");
        return route(r);
    };
    EXPECT_EQ(client->GetDocument(12, "D1"), "<doc/>");
    answers["documents/download/D2"] = {Answer(200, "oops")};
    EXPECT_EQ(Raises<EMDLP>([&] { client->GetDocument(12, "D2"); }),
              "EMDLP: Ошибка в GetDocument: Неожиданный результат запроса документа: \r\noops");
    answers["documents/download/D3"] = {Answer(200, "{}")};
    EXPECT_EQ(Raises<EMDLP>([&] { client->GetDocument(12, "D3"); }),
              "EMDLP: Ошибка в GetDocument: Неожиданный результат запроса документа (не найден link):\r\n{}");
    answers["documents/download/D4"] = {Answer(200, R"({"link":"https://files.test/E"})")};
    // The link was fine but the file behind it is empty, which is an error and not an empty
    // document.
    EXPECT_EQ(Raises<EMDLP>([&] { client->GetDocument(12, "D4"); }), "EMDLP: Ошибка в GetDocument: Получены пустые данные!");
    // A ticket that is late: 404 twice, then the link.
    answers["documents/T1/ticket"] = {Answer(404), Answer(404), Answer(200, R"({"link":"https://files.test/T1"})")};
    // The last argument turns on the waiting for a 404, as a ticket may not be ready yet. Without
    // it the first 404 would end the call.
    EXPECT_EQ(client->GetTicket(12, "T1", nullptr, 0, true), "<ticket/>");
    answers["documents/T2/ticket"] = {Answer(200, R"({"error_description":"нет"})")};
    // Here the status is 200 again, and the service's own text is passed on. The case after it,
    // with neither a link nor an error text, quotes the raw answer.
    EXPECT_EQ(Raises<EMDLP>([&] { client->GetTicket(12, "T2"); }),
              "EMDLP: Ошибка в GetTicket: Вместо ссылки на тикет получен ответ с текстом ошибки: нет");
    answers["documents/T3/ticket"] = {Answer(200, R"({"a":1})")};
    EXPECT_EQ(Raises<EMDLP>([&] { client->GetTicket(12, "T3"); }),
              "EMDLP: Ошибка в GetTicket: Вместо ссылки на тикет получен нераспознанный ответ: {\"a\":1}");
    answers["documents/T4/ticket"] = {Answer(200, "")};
    EXPECT_EQ(Raises<EMDLP>([&] { client->GetTicket(12, "T4"); }), "EMDLP: Ошибка в GetTicket: Получены пустые данные!");
}

// Saves the tokens and reads them back with new clients, then checks logging out, the choice of
// address and the masking of secrets.
TEST_F(MdlpClientTest, TokenCacheFileAndMasking)
{
    client->CreateToken(12);
    client->SaveTokens();
    const QFileInfo fi(dir.filePath("MDLPTokens.cds"));
    ASSERT_TRUE(fi.exists());
    // The file holds working tokens, so the group and others must not be able to read it.
    EXPECT_EQ(fi.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    QFile f(fi.filePath());
    f.open(QIODevice::ReadOnly);
    EXPECT_TRUE(f.readAll().contains("DATAPACKET"));
    f.close();
    // Another client reads the cache; a damaged file gives an empty one.
    TMdlpConfig c = client->Config();
    auto* clock2 = new FakeClock;
    MdlpClient second(c, std::make_unique<FakeTransport>(), std::make_unique<FakeSigner>(), {},
                      std::unique_ptr<IMdlpClock>(clock2));
    // Both fake clocks start at the same moment, so the saved token is still within its 30
    // minutes. The second client has no organisation reader and can only have the token from the
    // file.
    EXPECT_EQ(second.GetCurrentToken(12), "tok-1");
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write("<DATAPACKET broken");
    f.close();
    MdlpClient third(c, std::make_unique<FakeTransport>(), std::make_unique<FakeSigner>(), {},
                     std::make_unique<FakeClock>());
    // Constructing a client on a damaged cache must not throw; the tokens can be requested again.
    EXPECT_EQ(third.TokenCount(), 0);
    // CloseToken without a token makes no request; with one it logs out.
    transport->Requests.clear();
    client->CloseToken(77);
    EXPECT_TRUE(transport->Requests.isEmpty());
    client->CloseToken(12);
    EXPECT_TRUE(transport->Requests.last().Url.endsWith("/auth/logout"));
    // Logging out also removes the token here, so it cannot be sent again.
    EXPECT_EQ(client->GetCurrentToken(12), "");
    client->DeleteTokenFromDB(QString());
    // The sandbox address; the version stays.
    EXPECT_EQ(client->GetApiAddress(), "http://mdlp.test/api/v1/");
    client->Config().Sandbox = true;
    // The address is chosen at each call, so switching Sandbox works on an existing client.
    EXPECT_EQ(client->GetApiAddress(), "http://sandbox.test/api/v1/");
    EXPECT_EQ(MdlpClient::GetVersion(), "1.38");
    // Secrets never reach the log.
    EXPECT_EQ(MdlpClient::MaskSecrets(R"({"client_id":"c","client_secret":"s\"x","code":"1","signature":"S","token":"t"})"),
              R"({"client_id":"c","client_secret":"***","code":"***","signature":"***","token":"***"})");
    // The mask runs to the end of the header line and leaves the next header alone. In the JSON
    // above, the escaped quote inside the secret must not end the value early, or its tail would
    // stay readable.
    EXPECT_EQ(MdlpClient::MaskSecrets("Authorization: token abc\r\nX: 1"), "Authorization: ***\r\nX: 1");
}

}  // namespace
