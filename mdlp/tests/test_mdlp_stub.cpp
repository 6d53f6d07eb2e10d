// The MDLP client with the real transport and certificate engine against a
// stub of the service on 127.0.0.1 (mdlp_stub.py), which checks the bodies,
// the request GUID, the signatures over exactly the bytes sent and hash_sum.
#include "mdlp/tests/cert_fixture.h"

#include "core/Json.h"
#include "core/tests/http_servers.h"
#include "mdlp/MdlpClient.h"
#include "settings/SettingsCatalog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class MdlpStubTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(GostEngineAvailable());
        store = new QTemporaryDir;
        SetUserCertificateStore(store->filePath("MY"));
        cert = certfx::Make(store->filePath("MY"), "pharmacy", true);
        QFile f(QString(ORV_TEST_DATA_DIR) + "/mdlp_stub.py");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        server = new testsrv::ChildServer;
        ASSERT_TRUE(server->Start(QString::fromUtf8(f.readAll()), {cert.CertPem}));
    }
    static void TearDownTestSuite()
    {
        delete server;
        SetUserCertificateStore(QString());
        delete store;
    }
    void SetUp() override
    {
        TMdlpConfig c;
        c.ProductionAddress = Base() + "/api/v1/";
        c.Timeout = 4;
        c.MinimumTimeout = 2;
        c.RetryPauseMs = 100;
        TMdlpOrgReader orgs = [](int64_t id) -> std::optional<TMdlpOrg> {
            TMdlpOrg o;
            o.ID = id;
            o.SysID = "sys-" + QString::number(id);
            o.ClientID = "client-1";
            o.ClientSecret = EncipherStoredSecret(id == 13 ? "wrong" : "s3cret\"x");
            o.ThumbPrint = cert.ThumbPrint;
            return o;
        };
        client = std::make_unique<MdlpClient>(c, CreateHttpMdlpTransport(), std::make_unique<TCertificateSigner>(), orgs);
    }
    void TearDown() override
    {
        // Nothing the client sent failed the stub's checks.
        EXPECT_EQ(Control("errors"), "[]");
    }
    static QString Base() { return "http://127.0.0.1:" + QString::number(server->port); }
    static QString Control(const QString& What)
    {
        auto t = CreateHttpMdlpTransport();
        TMdlpHttpRequest r;
        r.Method = "GET";
        r.Url = Base() + "/control/" + What;
        r.TimeoutMs = 5000;
        return QString::fromUtf8(t->Send(r, {}).Body);
    }
    template <class E>
    QString Raises(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const E& e) {
            return e.Message();
        } catch (const Exception& e) {
            return "other " + e.ClassName() + ": " + e.Message();
        }
        return "(no exception)";
    }
    static inline QTemporaryDir* store = nullptr;
    static inline certfx::TTestCert cert;
    static inline testsrv::ChildServer* server = nullptr;
    std::unique_ptr<MdlpClient> client;
};

TEST_F(MdlpStubTest, TokenDocumentsAndTickets)
{
    const QString token = client->CreateToken(12);
    EXPECT_EQ(token.size(), 40);
    EXPECT_EQ(client->GetCurrentToken(12), token);
    // A document inline, its download and its ticket after two "not yet".
    const QString doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><documents version=\"{VERSION}\" session_ui=\"{SESSION_UI}\">"
                        "<x subject_id=\"{SYS_ID_ORG}\" operation_date=\"{OPER_DT}\">Аптека №1</x></documents>";
    const QString id = client->SendDocument(12, doc);
    EXPECT_EQ(id.size(), 36);
    const QString back = QString::fromUtf8(client->GetDocument(12, id));
    EXPECT_TRUE(back.contains("version=\"1.38\" session_ui=\"" + token + "\"")) << back.toStdString();
    EXPECT_TRUE(back.contains("subject_id=\"sys-12\""));
    Control("ticket/" + id + "/2");
    EXPECT_TRUE(client->GetTicket(12, id, nullptr, 0, true).contains("<operation_id>" + id.toUtf8()));
    // A large document through send_large, the upload and send_finished.
    QString large = "<documents>" + QString(1000001, 'z') + "</documents>";
    EXPECT_EQ(client->SendDocument(12, large).size(), 36);
    EXPECT_EQ(Raises<EMDLP>([&] { client->GetTicket(12, "missing"); }),
              "Ошибка в GetTicket: Вместо ссылки на тикет получен ответ с текстом ошибки:Документ не найден");
    client->CloseToken(12);
    EXPECT_EQ(client->GetCurrentToken(12), "");
}

TEST_F(MdlpStubTest, FaultsOfTheService)
{
    client->CreateToken(12);
    // 401 to a request: a new token and the same request again.
    Control("fault/401/1/documents/send");
    EXPECT_EQ(client->SendDocument(12, "<a/>").size(), 36);
    // 429, 502 and 503 a few times, then the answer.
    Control("fault/429/2/documents/send");
    Control("fault/502/1/documents/send");
    Control("fault/503/1/documents/send");
    EXPECT_EQ(client->SendDocument(12, "<a/>").size(), 36);
    // Kept up beyond the time-out: the class of the last answer.
    Control("fault/503/1000/documents/send");
    EXPECT_TRUE(Raises<EMDLP503>([&] { client->SendDocument(12, "<a/>"); }).startsWith("Ошибка в MDLPSendDocument: Ошибка в QueryData: 503: "));
    Control("fault/503/0/documents/send");
    Control("fault/html404/1/download");
    EXPECT_EQ(Raises<EMDLP404HTML>([&] { client->GetDocument(12, "x"); }),
              "Ошибка в GetDocument: Ошибка в QueryData: Вернулась html-страница с текстом \"404 Not Found\" (\"Страница не найдена\")");
    Control("fault/badjson/1/download");
    EXPECT_EQ(Raises<EMDLP>([&] { client->GetDocument(12, "x"); }),
              "Ошибка в GetDocument: Неожиданный результат запроса документа: \r\n{not json");
    // Silence: no answer within the time-out.
    Control("fault/silence/1/download");
    EXPECT_TRUE(Raises<EMDLPNotResponsed>([&] { client->GetDocument(12, "x", nullptr, 3); }).isEmpty() == false);
    // 401 to every authorisation: EMDLP401 after the time-out.
    Control("fault/401/1000/api/v1/auth");
    EXPECT_EQ(Raises<EMDLP401>([&] { client->CreateToken(14); }),
              "Ошибка в QueryData: 401: Требуется авторизация (NOT_AUTHORIZED).");
    Control("fault/401/0/api/v1/auth");
    // A refusal of the service names its reason.
    EXPECT_EQ(Raises<EMDLP>([&] { client->CreateToken(13); }),
              "Пришел ответ от сервера с ошибкой: wrong secret (CreateToken)");
    // Nobody listening.
    client->Config().ProductionAddress = "http://127.0.0.1:1/api/v1/";
    EXPECT_TRUE(Raises<EMDLPResponseExcept>([&] { client->GetData(12, "documents/x", "", {}, nullptr, 2); })
                    .startsWith("Ошибка в QueryData: Ошибка запроса по указанному адресу: http://127.0.0.1:1/api/v1/documents/x ("));
}

// The time-out is the whole call's deadline, with the service's own pause
// of 3 s between attempts: a silent service and a refused connection both
// end at it, with the Russian reason of the transport.
TEST_F(MdlpStubTest, TimeOutIsTheWholeCallsDeadline)
{
    client->Config().RetryPauseMs = 3000;
    const QString url = Base() + "/api/v1/documents/quiet";
    Control("fault/silence/1000/documents/quiet");
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(Raises<EMDLPResponseExcept>([&] { client->GetData(12, "documents/quiet", "", {}, nullptr, 2, true); }),
              "Ошибка в QueryData: Ошибка запроса по указанному адресу: " + url + " (Сервер 127.0.0.1:" +
                  QString::number(server->port) + " не ответил за 2 с (запрос " + url + "))");
    EXPECT_GE(t.elapsed(), 1900);
    EXPECT_LT(t.elapsed(), 3000);
    Control("fault/silence/0/documents/quiet");
    // Nobody listening: attempts every 3 s, the last pause cut at the time-out.
    client->Config().ProductionAddress = "http://127.0.0.1:1/api/v1/";
    t.restart();
    EXPECT_TRUE(Raises<EMDLPResponseExcept>([&] { client->GetData(12, "documents/x", "", {}, nullptr, 4, true); })
                    .contains("(Ошибка запроса http://127.0.0.1:1/api/v1/documents/x: сервер не принимает соединения ("));
    EXPECT_GE(t.elapsed(), 3900);
    EXPECT_LT(t.elapsed(), 5000);
}

}  // namespace
