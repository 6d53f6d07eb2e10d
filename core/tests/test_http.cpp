// HTTP client against a Python http.server (plain and TLS) on 127.0.0.1.
#include "core/AnsiCodec.h"
#include "core/HttpClient.h"
#include "core/HttpStatus.h"
#include "http_servers.h"
#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include "core/Wait.h"
#include <functional>
#include <thread>

using namespace testsrv;

namespace {

class HttpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new ChildServer;
        ASSERT_TRUE(server->Start(kHttpScript, {}));
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    static QString Url(const QString& path) { return QStringLiteral("http://127.0.0.1:%1%2").arg(server->port).arg(path); }
    static ChildServer* server;
};
ChildServer* HttpTest::server = nullptr;

// Records what the client shows; asks to stop once StopWhen holds of it, and
// notes when it first asked.
struct FakeWait : IHttpWait {
    QString text, line2;
    QStringList lines;
    int max = 100, pos = -1;
    bool canStop = true;
    std::function<bool(const FakeWait&)> stopWhen;
    QElapsedTimer clock;
    qint64 stopAskedAt = -1;
    FakeWait() { clock.start(); }
    void SetText(const QString& t) override { text = t; }
    void SetAdvancedText(const QString& t) override { line2 = t; lines << t; }
    int ProgressBarMax() const override { return max; }
    void SetProgressBarPosition(int p) override { pos = p; }
    bool CanStop() const override { return canStop; }
    bool CheckStop() override
    {
        if (stopWhen && stopWhen(*this)) {
            if (stopAskedAt < 0) stopAskedAt = clock.elapsed();
            return true;
        }
        return false;
    }
};

TEST_F(HttpTest, SendsCallersBodyHeadersAndContentType)
{
    TznHTTPSend h;
    h.ShowWaitForm = false;
    h.Document = "payload=1";
    h.Headers.Add("X-Token: abc");
    h.MimeType = "application/json";
    ASSERT_TRUE(h.HTTPMethod("POST", Url("/echo")));
    const QString echo = QString::fromUtf8(h.Document);
    EXPECT_TRUE(echo.startsWith("POST\n"));
    EXPECT_TRUE(echo.contains("X-Token: abc"));
    EXPECT_TRUE(echo.contains("Content-Type: application/json"));
    EXPECT_TRUE(echo.contains("User-Agent: Mozilla/4.0 (compatible; Synapse)"));
    EXPECT_TRUE(echo.endsWith("\n\npayload=1"));
    EXPECT_EQ(h.ResultCode, 200);
    EXPECT_TRUE(h.MethodResult());
}

TEST_F(HttpTest, Redirections)
{
    {  // relative locations resolve against the current address
        TznHTTPSend h;
        h.ShowWaitForm = false;
        ASSERT_TRUE(h.HTTPMethod("GET", Url("/redirect/3")));
        EXPECT_EQ(h.Document, QByteArray("done"));
        EXPECT_EQ(h.FinalURL, Url("/redirect/0"));
    }
    {  // an endless chain stops after the fifteenth request, whose response is delivered
        TznHTTPSend h;
        h.ShowWaitForm = false;
        ASSERT_TRUE(h.HTTPMethod("GET", Url("/loop")));
        EXPECT_EQ(h.ResultCode, 302);
        EXPECT_EQ(h.Document, QByteArray("loop"));
        ASSERT_TRUE(h.HTTPMethod("GET", Url("/hits")));
        EXPECT_EQ(h.Document, QByteArray("15"));
    }
    {  // not followed when switched off
        TznHTTPSend h;
        h.ShowWaitForm = false;
        h.CanRedirect = false;
        ASSERT_TRUE(h.HTTPMethod("GET", Url("/redirect/2")));
        EXPECT_EQ(h.ResultCode, 302);
        EXPECT_EQ(h.HeaderValue("Location"), "../redirect/1");
    }
    {  // 303 turns a POST into a GET without the body
        TznHTTPSend h;
        h.ShowWaitForm = false;
        h.Document = "form";
        ASSERT_TRUE(h.HTTPMethod("POST", Url("/see-other")));
        EXPECT_TRUE(h.Document.startsWith("GET\n"));
        EXPECT_FALSE(h.Document.endsWith("form"));
    }
    {  // 307 repeats the method and the body
        TznHTTPSend h;
        h.ShowWaitForm = false;
        h.Document = "form";
        ASSERT_TRUE(h.HTTPMethod("POST", Url("/keep")));
        EXPECT_TRUE(h.Document.startsWith("POST\n"));
        EXPECT_TRUE(h.Document.endsWith("\n\nform"));
    }
    {  // a Location on a non-redirect status is not followed (no second POST)
        TznHTTPSend h;
        h.ShowWaitForm = false;
        h.Document = "new";
        ASSERT_TRUE(h.HTTPMethod("POST", Url("/created")));
        EXPECT_EQ(h.ResultCode, 201);
        EXPECT_EQ(h.Document, QByteArray("made"));
    }
}

TEST_F(HttpTest, HeaderValues)
{
    TznHTTPSend h;
    h.ShowWaitForm = false;
    ASSERT_TRUE(h.HTTPMethod("GET", Url("/echo")));
    const qint64 len = h.Document.size();
    const QString lenText = QString::number(len);
    EXPECT_EQ(h.HeaderValue("content-length"), lenText);
    EXPECT_EQ(h.HeaderValue("Content-Length:"), lenText);
    EXPECT_EQ(h.HeaderValue(" CONTENT-LENGTH "), lenText);
    EXPECT_EQ(h.HeaderValue("X-Content-Length"), "77");  // its own line, not Content-Length's
    EXPECT_EQ(h.HeaderContentLength(), len);
    EXPECT_EQ(h.HeaderValue("No-Such"), "");
    const QString all = h.HeaderValue();
    EXPECT_TRUE(all.contains("X-Content-Length: 77\r\n"));
    EXPECT_TRUE(all.contains("Content-Length: " + lenText));
    EXPECT_EQ(h.HeaderLastModified(), 0.0);

    ASSERT_TRUE(h.HTTPMethod("GET", Url("/redirect/0")));  // no Last-Modified, Content-Length 4
    EXPECT_EQ(h.HeaderContentLength(), 4);
    h.Headers.Clear();
    EXPECT_EQ(h.HeaderContentLength(), 0);
}

TEST_F(HttpTest, DeliversBodyToFileStreamAndStrings)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("got.txt");
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    stream.write("0123456789ABCDEF");  // not truncated: the body overwrites from the start
    TStringList lines;
    TznHTTPSend h;
    h.ShowWaitForm = false;
    h.ResultFileName = file;
    h.ResultStream = &stream;
    h.ResultStrings = &lines;
    ASSERT_TRUE(h.HTTPMethod("GET", Url("/lastmod")));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("dated"));
    EXPECT_EQ(QFileInfo(file).lastModified().toUTC(), QDateTime(QDate(2015, 10, 21), QTime(7, 28), Qt::UTC));
    EXPECT_EQ(DateTimeToQDateTime(h.HeaderLastModified()).toString("yyyy-MM-dd HH:mm"),
              QDateTime(QDate(2015, 10, 21), QTime(7, 28), Qt::UTC).toLocalTime().toString("yyyy-MM-dd HH:mm"));
    EXPECT_EQ(stream.data(), QByteArray("dated56789ABCDEF"));
    ASSERT_EQ(lines.Count(), 1);
    EXPECT_EQ(lines[0], "dated");

    // Text in the ANSI code page.
    h.ResultFileName.clear();
    h.ResultStream = nullptr;
    ASSERT_TRUE(h.HTTPMethod("GET", Url("/cp1251")));
    ASSERT_EQ(lines.Count(), 2);
    EXPECT_EQ(lines[1], QString::fromUtf8("строка два"));

    // Without Last-Modified the file keeps the time it was written.
    const QString plain = dir.filePath("plain.txt");
    h.ResultFileName = plain;
    const QDateTime before = QDateTime::currentDateTime().addSecs(-5);
    ASSERT_TRUE(h.HTTPMethod("GET", Url("/redirect/0")));
    EXPECT_GT(QFileInfo(plain).lastModified(), before);
}

TEST_F(HttpTest, ErrorStatusIsAResponseUnlessTheCallerAsksForSuccess)
{
    QTemporaryDir dir;
    TznHTTPSend h;
    h.ShowWaitForm = false;
    h.ResultFileName = dir.filePath("page.html");
    ASSERT_TRUE(h.HTTPMethod("GET", Url("/missing")));
    EXPECT_EQ(h.ResultCode, 404);
    EXPECT_EQ(h.Document, QByteArray("not here"));
    EXPECT_TRUE(QFile::exists(h.ResultFileName));

    h.FailOnHttpError = true;
    h.ResultFileName = dir.filePath("second.html");
    EXPECT_FALSE(h.HTTPMethod("GET", Url("/missing")));
    EXPECT_FALSE(h.MethodResult());
    EXPECT_EQ(h.ResultCode, 404);
    EXPECT_TRUE(h.MethodResultText().contains("404"));
    EXPECT_TRUE(h.MethodResultText().contains(Url("/missing")));
    EXPECT_FALSE(QFile::exists(h.ResultFileName));
}

TEST_F(HttpTest, FailuresNameTheAddressAndDeliverNothing)
{
    // A port held bound but never listening: connections to it are refused,
    // and no other server of the run can take it meanwhile.
    const TReservedLoopbackPort gone;
    const QString refused = QStringLiteral("http://127.0.0.1:%1/echo").arg(gone.Port());

    QTemporaryDir dir;
    TStringList lines;
    lines.Add("kept");
    // Only the server that keeps silent (for an hour) is given a short
    // time-out: it ends the wait, which the ceiling tells from the hour.
    struct Case {
        QString url;
        int timeout;
        bool timesOut;
    } cases[] = {{refused, kTestEventWaitMs, false}, {Url("/hang"), 1000, true}, {Url("/truncated"), kTestEventWaitMs, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        TznHTTPSend h;
        h.ShowWaitForm = false;
        h.Timeout = c.timeout;
        h.ResultFileName = dir.filePath("out.bin");
        h.ResultStrings = &lines;
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(h.HTTPMethod("GET", c.url));
        EXPECT_LT(t.elapsed(), kTestEventWaitMs);
        EXPECT_EQ(h.TimedOut, c.timesOut);
        EXPECT_FALSE(h.MethodResult());
        EXPECT_TRUE(h.MethodResultText().contains(c.url)) << h.MethodResultText().toStdString();
        EXPECT_FALSE(h.StoppedByUser());
        EXPECT_FALSE(QFile::exists(h.ResultFileName));
        EXPECT_EQ(lines.Count(), 1);
    }
    // A password in the address never reaches the message.
    TznHTTPSend h;
    h.ShowWaitForm = false;
    EXPECT_FALSE(h.HTTPMethod("GET", QStringLiteral("http://user:s3cret@127.0.0.1:%1/echo").arg(gone.Port())));
    EXPECT_FALSE(h.MethodResultText().contains("s3cret")) << h.MethodResultText().toStdString();
    EXPECT_TRUE(h.MethodResultText().contains(QStringLiteral("127.0.0.1:%1/echo").arg(gone.Port())));
}

TEST(HttpTls, CertificatesAreVerifiedAndAnExtraCAIsTrusted)
{
    TestCA ca;
    ASSERT_TRUE(ca.Make());
    ChildServer tls;
    ASSERT_TRUE(tls.Start(kHttpScript, {ca.cert(), ca.key()}));
    const QString url = QStringLiteral("https://127.0.0.1:%1/redirect/0").arg(tls.port);

    TznHTTPSend h;
    h.ShowWaitForm = false;
    h.Timeout = kTestEventWaitMs;
    EXPECT_FALSE(h.HTTPMethod("GET", url));  // unknown CA
    EXPECT_EQ(h.MethodResultText(), QStringLiteral("Сертификат сервера не заверен доверенным центром (запрос ") + url + u')');

    SetHttpExtraCAFile(ca.ca());
    EXPECT_TRUE(h.HTTPMethod("GET", url)) << h.MethodResultText().toStdString();
    EXPECT_EQ(h.Document, QByteArray("done"));
    // The name must match the certificate too.
    EXPECT_FALSE(h.HTTPMethod("GET", QStringLiteral("https://localhost:%1/redirect/0").arg(tls.port)));
    EXPECT_TRUE(h.MethodResultText().startsWith(QStringLiteral("Сертификат сервера выдан на другое имя (запрос ")))
        << h.MethodResultText().toStdString();
    // An unreadable CA file fails the transfer with its name, raising nothing.
    SetHttpExtraCAFile(ca.dir.filePath("none.pem"));
    EXPECT_FALSE(h.HTTPMethod("GET", url));
    EXPECT_TRUE(h.MethodResultText().contains("none.pem")) << h.MethodResultText().toStdString();
    SetHttpExtraCAFile(QString());

    // Plain HTTP spoken to a TLS port is a broken handshake, not a hang.
    EXPECT_FALSE(h.HTTPMethod("GET", QStringLiteral("http://127.0.0.1:%1/echo").arg(tls.port)));
    EXPECT_FALSE(h.MethodResultText().isEmpty());
    EXPECT_FALSE(h.TimedOut);
}

// The stop is asked once the window shows what was read; the slow answer
// would trickle on for minutes, which the ceiling tells from a stop obeyed.
TEST_F(HttpTest, ProgressAndStopFromTheWaitWindow)
{
    FakeWait w;
    w.stopWhen = [](const FakeWait& W) { return W.line2.startsWith(QString::fromUtf8("Прочитано байт: ")); };
    TznHTTPSend h;
    h.SetWaitForm(&w);
    h.SetWaitFormText("Загрузка");
    EXPECT_FALSE(h.HTTPMethod("GET", Url("/slow")));
    ASSERT_GE(w.stopAskedAt, 0);
    EXPECT_LT(w.clock.elapsed() - w.stopAskedAt, kTestEventWaitMs);
    EXPECT_TRUE(h.StoppedByUser());
    EXPECT_EQ(h.MethodResultText(), QString::fromUtf8("Остановлено пользователем"));
    EXPECT_EQ(w.text, QString::fromUtf8("Загрузка"));
    ASSERT_FALSE(w.lines.isEmpty());
    EXPECT_EQ(w.lines.first(), QString::fromUtf8("Запрос данных"));
    EXPECT_TRUE(w.line2.startsWith(QString::fromUtf8("Прочитано байт: "))) << w.line2.toStdString();
    EXPECT_TRUE(w.line2.contains(QChar(0x00A0)));  // thousands separated
    EXPECT_EQ(w.pos, -1);                          // bar left alone without the size

    // With the size from Content-Length the bar moves.
    FakeWait w2;
    w2.stopWhen = [](const FakeWait& W) { return W.line2.startsWith(QString::fromUtf8("Размер: ")); };
    TznHTTPSend h2;
    h2.SetWaitForm(&w2);
    h2.UseContentSize = true;
    EXPECT_FALSE(h2.HTTPMethod("GET", Url("/slow")));
    EXPECT_TRUE(w2.line2.startsWith(QString::fromUtf8("Размер: 10") + QChar(0x00A0) + "000" + QChar(0x00A0) + "000"))
        << w2.line2.toStdString();
    EXPECT_GE(w2.pos, 0);
    EXPECT_LT(w2.pos, 100);
}

TEST_F(HttpTest, StopRequestOfTheWaitHandleFromAnotherThread)
{
    TMyWait wait("HTTP", nullptr, nullptr, true);
    TznHTTPSend h;
    IHttpWait* link = HttpWaitFor(&wait);
    h.SetWaitForm(link);
    h.FreeWaitForm = true;
    std::shared_ptr<TWaitHandle> handle = wait.Handle();
    QElapsedTimer t;
    t.start();
    std::atomic<qint64> stoppedAt{-1};
    // Stops once the window shows bytes read.
    std::thread stopper([&] {
        WaitUntilNoEvents([&] { return handle->AdvancedText().startsWith(QString::fromUtf8("Прочитано байт: ")); });
        stoppedAt = t.elapsed();
        handle->SetStopped(true);
    });
    EXPECT_FALSE(h.HTTPMethod("GET", Url("/slow")));
    const qint64 ended = t.elapsed();
    stopper.join();
    // Soon after the stop, long before the slow answer would have ended.
    EXPECT_LT(ended - stoppedAt, kTestEventWaitMs);
    EXPECT_TRUE(h.StoppedByUser());
    EXPECT_TRUE(wait.AdvancedText().startsWith(QString::fromUtf8("Прочитано байт: ")));
}

TEST_F(HttpTest, NoWindowWhenSwitchedOff)
{
    int made = 0;
    SetHttpWaitFactory([&made](const QString&) -> IHttpWait* {
        ++made;
        return new FakeWait;
    });
    {
        TznHTTPSend h;
        h.ShowWaitForm = false;
        EXPECT_TRUE(h.HTTPMethod("GET", Url("/echo")));
        EXPECT_EQ(h.GetWaitForm(), nullptr);
        EXPECT_EQ(made, 0);
        TznHTTPSend own;
        EXPECT_TRUE(own.HTTPMethod("GET", Url("/echo")));
        EXPECT_EQ(made, 1);
        EXPECT_NE(own.GetWaitForm(), nullptr);
    }
    SetHttpWaitFactory(nullptr);
}

TEST_F(HttpTest, ScriptTransfers)
{
    // Multipart form post: the body and its content type as sent.
    TStringList fields, result;
    fields.Add("inn=7701");
    QBuffer data;
    data.setData("FILEDATA");
    data.open(QIODevice::ReadOnly);
    EXPECT_TRUE(SynHttpPostFileForm(Url("/echo"), "file", "doc.xml", &data, &fields, &result));
    const QString echo = result.Text();
    EXPECT_TRUE(echo.contains("Content-Type: multipart/form-data, boundary=")) << echo.toStdString();
    EXPECT_TRUE(echo.contains("content-disposition: form-data; name=\"file\"; filename=\"doc.xml\""));
    EXPECT_TRUE(echo.contains("Content-Disposition: form-data; name=\"inn\""));

    const QByteArray body = SynMultipartBody("B", "f", "n", "DATA", &fields);
    EXPECT_EQ(body, QByteArray("--B\r\ncontent-disposition: form-data; name=\"f\"; filename=\"n\"\r\n"
                               "Content-Type: Application/octet-string\r\n\r\nDATA"
                               "\r\n--B\r\nContent-Disposition: form-data; name=\"inn\"\r\n\r\n7701"
                               "\r\n--B--\r\n"));

    TStringList text;
    EXPECT_TRUE(SynHttpGetText(Url("/cp1251"), &text));
    EXPECT_EQ(text.Count(), 2);
    EXPECT_FALSE(SynHttpGetText(Url("/missing"), &text));  // an error status is no success

    QBuffer bin;
    bin.open(QIODevice::ReadWrite);
    EXPECT_TRUE(SynHttpGetBinary(Url("/bin"), &bin));
    EXPECT_TRUE(bin.data().startsWith("MZ\x90"));

    QBuffer post;
    post.open(QIODevice::ReadWrite);
    post.write("raw");
    EXPECT_TRUE(SynHttpPostBinary(Url("/echo"), &post));
    EXPECT_TRUE(post.data().endsWith("\n\nraw"));
    EXPECT_FALSE(SynHttpPostBinary(Url("/missing"), &post));
    EXPECT_TRUE(post.data().isEmpty());

    QBuffer appended;
    appended.open(QIODevice::ReadWrite);
    appended.write(">");
    EXPECT_TRUE(SynHttpPostURL(Url("/echo"), "a=1&b=2", &appended));
    EXPECT_TRUE(appended.data().startsWith(">POST\n"));
    EXPECT_TRUE(appended.data().endsWith("\n\na=1&b=2"));
}

}  // namespace

// The deadline bounds the whole exchange: a server that keeps silent and one
// that trickles its body both end at it, and the message is Russian. Both
// would outlast the ceiling many times over, and so would the time-out
// between reads.
TEST_F(HttpTest, DeadlineBoundsTheWholeExchange)
{
    for (const char* path : {"/hang", "/slow"}) {
        SCOPED_TRACE(path);
        THTTPSend h;
        h.Timeout = 10 * 60 * 1000;
        h.Deadline = 1000;
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(h.HTTPMethod("GET", Url(path)));
        EXPECT_GE(t.elapsed(), 900);
        EXPECT_LT(t.elapsed(), kTestEventWaitMs);
        EXPECT_TRUE(h.TimedOut);
        // The seconds said are those waited: a busy machine may make them more.
        EXPECT_TRUE(h.LastError.startsWith(QStringLiteral("Сервер 127.0.0.1:%1 не ответил за ").arg(server->port)))
            << h.LastError.toStdString();
        EXPECT_TRUE(h.LastError.endsWith(QStringLiteral(" с (запрос %1)").arg(Url(path)))) << h.LastError.toStdString();
    }
}

// Every failure of the transfer is a Russian sentence with the address; the
// library's own words stay out of it (they go to the log "HttpClient").
TEST_F(HttpTest, TransportFailuresAreToldInRussian)
{
    const struct {
        const char* Name;
        QString Url;
        QString Said;
    } cases[] = {
        {"refused", "http://127.0.0.1:1/x", "Сервер не принимает соединения"},
        {"closed without an answer", Url("/nothing"), "Сервер закрыл соединение, не ответив"},
        {"cut short", Url("/truncated"), "Ответ сервера оборван"},
        {"no such host", "http://nohost.invalid/x", "Адрес сервера не найден"},
        {"no address", "gopher://127.0.0.1/x", "Неверный адрес"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        THTTPSend h;
        h.Deadline = 10000;
        EXPECT_FALSE(h.HTTPMethod("GET", c.Url));
        EXPECT_EQ(h.LastError, c.Said + QStringLiteral(" (запрос ") + c.Url + u')');
    }
}

// The reason a refusing service gives, from its JSON or XML or plain body.
TEST(HttpStatus, RefusalsNameTheReasonTheBodyGives)
{
    const struct {
        const char* Body;
        const char* Reason;
    } cases[] = {
        {R"({"error_description":"Токен просрочен","message":"x"})", "Токен просрочен"},
        {R"({"error":{"message":"нет такого документа"}})", "нет такого документа"},
        {R"([{"description":"первая"}])", "первая"},
        {R"({"code":5})", ""},
        {R"({"error_message":"оборван)", ""},
        {"<A><error>Документ не прошел проверку</error></A>", "Документ не прошел проверку"},
        {"<ns:Error xmlns:ns='u'>отказ</ns:Error>", "отказ"},
        {"<html><body><h1>500</h1></body></html>", ""},
        {"Service Unavailable", "Service Unavailable"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HttpBodyReason(QByteArray(c.Body)), QString::fromUtf8(c.Reason)) << c.Body;
}

// The status is said in Russian from its code (the status line's English
// words are not shown), a redirection names where it leads and that it is
// not followed, and the body's reason is cut to what a message shows.
TEST(HttpStatus, RefusalsAreToldInRussian)
{
    const struct {
        int Code;
        const char* Reason;
        QByteArray Body;
        QString Location, Said;
    } cases[] = {
        {500, "Internal Server Error", "Internal Server Error", {}, "Сервер h ответил 500 (внутренняя ошибка сервера)"},
        {400, "Bad Request", R"({"message":"неверный код"})", {}, "Сервер h ответил 400 (неверный запрос): неверный код"},
        {404, "Not Found", "", {}, "Сервер h ответил 404 (не найдено)"},
        {503, "Service Unavailable", "", {}, "Сервер h ответил 503 (сервис недоступен)"},
        {418, "I'm a teapot", "", {}, "Сервер h ответил 418 (запрос отклонен)"},
        {307, "Temporary Redirect", "", "https://elsewhere.example/api",
         "Сервер h ответил 307 (перенаправление на https://elsewhere.example/api), перенаправления не выполняются"},
        {302, "Found", "", {}, "Сервер h ответил 302 (перенаправление), перенаправления не выполняются"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HttpRefusalText("Сервер h", c.Code, c.Reason, c.Body, c.Location), c.Said) << c.Code;
    // A reason of ten megabytes is cut to 300 characters with the body's size.
    const QByteArray huge = "{\"message\":\"" + QByteArray(10485760, 'x') + "\"}";
    const QString said = HttpRefusalText("Сервер h", 400, "Bad Request", huge);
    EXPECT_LT(said.size(), 400);
    EXPECT_TRUE(said.endsWith(QStringLiteral(" … (всего 10485760 байт)"))) << said.right(60).toStdString();
}

// A client that fails on an error status says it the same way; the body of
// ten megabytes never reaches the message whole.
TEST_F(HttpTest, ErrorStatusOfTheClientIsToldInRussian)
{
    TznHTTPSend h;
    h.ShowWaitForm = false;
    h.FailOnHttpError = true;
    EXPECT_FALSE(h.HTTPMethod("GET", Url("/huge")));
    EXPECT_EQ(h.MethodResultText(), QStringLiteral("Сервер 127.0.0.1:%1 ответил 500 (внутренняя ошибка сервера) (запрос %2)")
                                         .arg(server->port)
                                         .arg(Url("/huge")));
    THTTPSend plain;
    ASSERT_TRUE(plain.HTTPMethod("GET", Url("/moved")));
    EXPECT_EQ(HttpRefusalText("Сервис", plain.ResultCode, plain.ResultString, plain.Document, plain.HeaderValue("Location")),
              QStringLiteral("Сервис ответил 307 (перенаправление на https://elsewhere.example/api), перенаправления не выполняются"));
}
