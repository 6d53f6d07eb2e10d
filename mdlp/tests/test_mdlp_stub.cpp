// The MDLP client with the real transport and certificate engine against a
// stub of the service on 127.0.0.1 (mdlp_stub.py), which checks the bodies,
// the request GUID, the signatures over exactly the bytes sent and hash_sum.
#include "mdlp/tests/cert_fixture.h"

#include "core/Json.h"
#include "core/LogFile.h"
#include "core/tests/LogGrowth.h"
#include "core/tests/http_servers.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/tests/MdlpXsd.h"
#include "settings/SettingsCatalog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cstdio>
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
        // The stub answers: a call waits for it as long as the tests wait for
        // any event; the silent cases name their own short time-out.
        c.Timeout = kTestEventWaitMs / 1000;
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
        r.TimeoutMs = kTestEventWaitMs;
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
              "Ошибка в GetTicket: Вместо ссылки на тикет получен ответ с текстом ошибки: Документ не найден");
    client->CloseToken(12);
    EXPECT_EQ(client->GetCurrentToken(12), "");
}

TEST_F(MdlpStubTest, FaultsOfTheService)
{
    client->CreateToken(12);
    // 401 to a request: a new token and the same request again.
    Control("fault/401/1/documents/send");
    EXPECT_EQ(client->SendDocument(12, "<a/>").size(), 36);
    // 429 and 503 once each, then the answer (the third attempt).
    Control("fault/429/1/documents/send");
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
    // 401 to every authorisation: EMDLP401 after three attempts, with the service's reason.
    Control("fault/401/1000/api/v1/auth");
    EXPECT_EQ(Raises<EMDLP401>([&] { client->CreateToken(14); }),
              "Ошибка в QueryData: 401: Требуется авторизация (NOT_AUTHORIZED). Ответ сервиса: 401");
    Control("fault/401/0/api/v1/auth");
    // A refusal of the service names its reason.
    EXPECT_EQ(Raises<EMDLP>([&] { client->CreateToken(13); }),
              "Пришел ответ от сервера с ошибкой: wrong secret (CreateToken)");
    // Nobody listening.
    client->Config().ProductionAddress = "http://127.0.0.1:1/api/v1/";
    EXPECT_TRUE(Raises<EMDLPResponseExcept>([&] { client->GetData(12, "documents/x", "", {}, nullptr, 2); })
                    .startsWith("Ошибка в QueryData: Ошибка запроса по указанному адресу: http://127.0.0.1:1/api/v1/documents/x ("));
}

// The time-out is the whole call's deadline: a silent service and a refused
// connection both end at it, with the Russian reason of the transport. The
// pause between attempts (ten minutes here) is cut at it too, which the
// ceiling tells from a pause waited out; the stub would close its silence
// after 6 s, long past the call's 2 s.
TEST_F(MdlpStubTest, TimeOutIsTheWholeCallsDeadline)
{
    client->Config().RetryPauseMs = 10 * 60 * 1000;
    const QString url = Base() + "/api/v1/documents/quiet";
    const auto quietRequests = [] {
        const QJsonArray log = QJsonDocument::fromJson(Control("log").toUtf8()).array();
        return int(std::count_if(log.begin(), log.end(), [](const QJsonValue& v) { return v.toString() == "GET /api/v1/documents/quiet"; }));
    };
    Control("fault/silence/1000/documents/quiet");
    QElapsedTimer t;
    t.start();
    const QString silent = Raises<EMDLPResponseExcept>([&] { client->GetData(12, "documents/quiet", "", {}, nullptr, 2, true); });
    // The seconds said are those waited: a busy machine may make them more.
    EXPECT_TRUE(silent.startsWith("Ошибка в QueryData: Ошибка запроса по указанному адресу: " + url + " (Сервер 127.0.0.1:" +
                                  QString::number(server->port) + " не ответил за "))
        << silent.toStdString();
    EXPECT_TRUE(silent.endsWith(" с (запрос " + url + "))")) << silent.toStdString();
    EXPECT_GE(t.elapsed(), 1900);
    EXPECT_LT(t.elapsed(), kTestEventWaitMs);
    EXPECT_EQ(quietRequests(), 1) << Control("log").toStdString();
    Control("fault/silence/0/documents/quiet");
    // Nobody listening: attempts until the time-out, the pause cut at it.
    client->Config().ProductionAddress = "http://127.0.0.1:1/api/v1/";
    t.restart();
    EXPECT_TRUE(Raises<EMDLPResponseExcept>([&] { client->GetData(12, "documents/x", "", {}, nullptr, 4, true); })
                    .endsWith("(Сервер не принимает соединения (запрос http://127.0.0.1:1/api/v1/documents/x))"));
    EXPECT_GE(t.elapsed(), 3900);
    EXPECT_LT(t.elapsed(), kTestEventWaitMs);
}

// The bad answers of the service, each ending in a Russian message after a
// bounded number of requests; the figures (requests, time) go to the output.
TEST_F(MdlpStubTest, BadAnswersEndInRussianAfterFewRequests)
{
    const struct {
        const char* name;
        QString fault;     // the stub's fault, "" for none
        QString document;  // the text sent
        QString message;   // the start of the message
        QString reason;    // a part the message must hold
        int maxRequests;   // requests to the service, authorisation included
    } cases[] = {
        {"401 storm", "401/1000/documents/send", "<a/>", "Ошибка в MDLPSendDocument: Ошибка в QueryData: 401: ",
         "Ответ сервиса: 401", 5},
        {"429 storm", "429/1000/documents/send", "<a/>", "Ошибка в MDLPSendDocument: Ошибка в QueryData: 429: ", "", 3},
        {"503 storm", "503/1000/documents/send", "<a/>", "Ошибка в MDLPSendDocument: Ошибка в QueryData: 503: ", "", 3},
        {"400 with a JSON reason", "json400/1/documents/send", "<a/>",
         "Ошибка в MDLPSendDocument: Ошибка в QueryData: 400: Некорректные данные запроса (BAD_REQUEST).",
         "Ответ сервиса: Неверный формат документа: doc_num", 1},
        {"500 with an XML reason", "xml500/1/documents/send", "<a/>",
         "Ошибка в MDLPSendDocument: Ошибка в QueryData: 500: ", "Ответ сервиса: Документ не соответствует схеме", 1},
        {"control character", "", QString("<a>КТ") + QChar(31) + "</a>",
         "Ошибка в MDLPSendDocument: Документ не отправлен: его текст не является правильным XML", "U+001F", 0},
        {"vertical tab", "", QString("<a>КТ") + QChar(11) + "</a>",
         "Ошибка в MDLPSendDocument: Документ не отправлен: его текст не является правильным XML",
         "(строка 1, позиция 6: недопустимый в XML символ U+000B)", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        client->CreateToken(12);
        if (!c.fault.isEmpty()) Control("fault/" + c.fault);
        const int before = int(JsonParse(Control("log").toUtf8()).size());
        QElapsedTimer t;
        t.start();
        const QString m = Raises<EMDLP>([&] { client->SendDocument(12, c.document); });
        const qint64 ms = t.elapsed();
        const int requests = int(JsonParse(Control("log").toUtf8()).size()) - before - 1;  // less the log request
        if (!c.fault.isEmpty()) Control("fault/" + c.fault.section('/', 0, 0) + "/0/" + c.fault.section('/', 2));
        EXPECT_TRUE(m.startsWith(c.message)) << m.toStdString();
        EXPECT_TRUE(m.contains(c.reason)) << m.toStdString();
        EXPECT_LE(requests, c.maxRequests);
        std::printf("%-24s requests: %d, %lld ms: %s\n", c.name, requests, static_cast<long long>(ms), qPrintable(m));
    }
}

// With the folder of the operator's schemas set, a document is checked
// before anything goes out: one that breaks its schema, one of a kind the
// folder has no schema for and a folder that is not there are refused in
// Russian with no request at all (not even for a token); a valid one is sent.
// Without the folder a required element left empty is refused alike.
TEST_F(MdlpStubTest, SchemaFolderChecksBeforeSending)
{
    if (MdlpXsdFolder().isEmpty()) GTEST_SKIP() << "mdlp-xsd-1.35: the operator's schemas are absent";
    const QString good = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                         "<documents session_ui=\"{SESSION_UI}\" version=\"{VERSION}\" "
                         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\r\n"
                         "\t<withdrawal action_id=\"552\">\r\n"
                         "\t\t<subject_id>00000000100011</subject_id>\r\n"
                         "\t\t<operation_date>{OPER_DT}</operation_date>\r\n"
                         "\t\t<doc_num>4006</doc_num>\r\n"
                         "\t\t<doc_date>01.12.2026</doc_date>\r\n"
                         "\t\t<withdrawal_type>10</withdrawal_type>\r\n"
                         "\t\t<order_details>\r\n"
                         "\t\t\t<sgtin>046012345002105NUROF0000013</sgtin>\r\n"
                         "\t\t</order_details>\r\n"
                         "\t</withdrawal>\r\n"
                         "</documents>\r\n";
    QString bad = good;
    bad.replace("<subject_id>00000000100011<", "<subject_id>10011<");
    QString unknownKind = good;
    unknownKind.replace("action_id=\"552\"", "action_id=\"999\"");
    QTemporaryDir partial;  // the common schema without the kinds' own files
    ASSERT_TRUE(QFile::copy(MdlpXsdFolder() + "/documents.xsd", partial.filePath("documents.xsd")));
    const struct {
        const char* name;
        QString folder, document;
        QString message;  // "" when the document is sent
    } cases[] = {
        {"breaks the schema", MdlpXsdFolder(), bad,
         "Ошибка в MDLPSendDocument: Документ не соответствует схеме 552-withdrawal.xsd и не отправлен (строка 4). "
         "Ошибка проверки: элемент «subject_id»: длина значения 5 меньше наименьшей допустимой 14"},
        {"kind without a schema", MdlpXsdFolder(), unknownKind,
         "Ошибка в MDLPSendDocument: Документ не отправлен: в папке схем XSD МДЛП «" + MdlpXsdFolder() +
             "» нет схемы документа 999 (файл 999-*.xsd)"},
        {"folder without the kind's schema", partial.path(), good,
         "Ошибка в MDLPSendDocument: Документ не отправлен: в папке схем XSD МДЛП «" + partial.path() +
             "» нет схемы документа 552 (файл 552-*.xsd)"},
        {"no such folder", partial.filePath("absent"), good,
         "Ошибка в MDLPSendDocument: Документ не отправлен: папка схем XSD МДЛП «" + partial.filePath("absent") +
             "» не найдена (настройка «Папка схем XSD МДЛП»)"},
        // Without the schemas, a required element left empty is refused all the same.
        {"an empty subject_id, no schemas", QString(), QString(good).replace("00000000100011</subject_id>", "</subject_id>"),
         "Ошибка в MDLPSendDocument: Документ 552 (withdrawal) не отправлен: не заполнен обязательный элемент subject_id"},
        {"valid", MdlpXsdFolder(), good, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        client->Config().XsdFolder = c.folder;
        const int before = int(JsonParse(Control("log").toUtf8()).size());
        QString id, message;
        try {
            id = client->SendDocument(12, c.document);
        } catch (const EMDLP& e) {
            message = e.Message();
        }
        const int requests = int(JsonParse(Control("log").toUtf8()).size()) - before - 1;  // less the log request
        EXPECT_EQ(message.toStdString(), c.message.toStdString());
        if (c.message.isEmpty()) {
            EXPECT_EQ(id.size(), 36);
            EXPECT_GE(requests, 2);  // the token and the document
            EXPECT_TRUE(QString::fromUtf8(client->GetDocument(12, id)).contains("<subject_id>00000000100011</subject_id>"));
        } else {
            EXPECT_EQ(requests, 0);
            EXPECT_EQ(client->GetCurrentToken(12), "");
        }
    }
}

// An answer of ten megabytes (a plain error, a JSON reason, a body that is
// not the JSON asked for) reaches neither the message nor the logs whole:
// the message shows 300 characters of it with its size, the logs grew by
// less than 64 KB.
TEST_F(MdlpStubTest, TenMegabyteAnswersAreNeverCopiedWhole)
{
    TLogFile debug(QStringLiteral("MDLPQueryData"), int64_t(100000000));
    client->SetDebugLog(&debug);
    const QString doc = "<documents><a/></documents>";
    const struct {
        const char* Fault;
        QString Start;  // the message's beginning
        QString Size;   // the size it names, "" when the body gives no reason to show
    } cases[] = {
        {"huge500", "Ошибка в MDLPSendDocument: Ошибка в QueryData: 500: Внутренняя ошибка системы при выполнении операции", ""},
        {"hugejson400", "Ошибка в MDLPSendDocument: Ошибка в QueryData: 400: Некорректные данные запроса (BAD_REQUEST). "
                        "Ответ сервиса: ЖЖЖ", "(всего 10485760 байт)"},
        {"huge200", "Ошибка в MDLPSendDocument: Неожиданный ответ! \"document_id\" не найден:\r\nEEE", "(всего 10485760 байт)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Fault);
        Control(QString("fault/%1/1/documents/send").arg(c.Fault));
        const qint64 before = LogFolderBytes();
        QString message;
        try {
            client->SendDocument(12, doc);
        } catch (const EMDLP& e) {
            message = e.Message();
        }
        EXPECT_TRUE(message.startsWith(c.Start)) << message.left(400).toStdString();
        EXPECT_LT(message.size(), 1000);
        if (!c.Size.isEmpty()) EXPECT_TRUE(message.endsWith(c.Size)) << message.right(100).toStdString();
        EXPECT_LT(LogFolderBytes() - before, 65536);
    }
    client->SetDebugLog(nullptr);
}

}  // namespace
