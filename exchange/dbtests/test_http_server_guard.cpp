// The built-in HTTP server against hostile clients on the loopback: browser
// pages and foreign "Host" names, guessed keys, the workstation's key kept
// and shared, and slow or greedy clients beside a real workstation. All the
// traffic goes to 127.0.0.0/8, bounded in count and time.
#include "exchange/dbtests/HttpServerTest.h"

#include "settings/AppIniFile.h"
#include "settings/HttpSettings.h"
#include "settings/MyDBIniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;

class HttpServerGuardTest : public HttpServerDemoTest {};

QByteArray Ask(const QByteArray& Method, const QByteArray& Extra, const QByteArray& Body = QByteArray())
{
    const QByteArray path = Method == "GET" ? QByteArray("/TEST") : QByteArray("/GETININVOICELIST");
    return Method + ' ' + path + " HTTP/1.1\r\nConnection: close\r\n" + Extra +
           (Body.isNull() ? QByteArray() : "Content-Length: " + QByteArray::number(Body.size()) + "\r\n") + "\r\n" + Body;
}

// Whether the server closed the socket within Ms (it reads EOF or a reset).
bool ClosedWithin(int S, int Ms)
{
    pollfd p{S, POLLIN, 0};
    if (::poll(&p, 1, Ms) <= 0)
        return false;
    char c;
    return ::recv(S, &c, 1, MSG_DONTWAIT) <= 0;
}
}  // namespace

TEST_F(HttpServerGuardTest, BrowserPagesAndForeignHostsAreRefused)
{
    const QByteArray port = QByteArray::number(s_server->Port());
    const QByteArray host = "Host: 127.0.0.1:" + port + "\r\n";
    struct Case {
        const char* What;
        QByteArray Request;
        int Status;
        QString Text;
    };
    const Case cases[] = {
        {"no key on the loopback", Ask("GET", host), 401, QStringLiteral("Неверный ключ доступа")},
        {"a page's text/plain form post",
         Ask("POST", host + "Origin: http://evil.example\r\nContent-Type: text/plain\r\n" + kHttpTestAuth, "{}"), 403,
         QStringLiteral("Запросы со страниц браузера не принимаются")},
        {"a page of the loopback itself", Ask("GET", host + "Origin: http://127.0.0.1:" + port + "\r\n" + kHttpTestAuth),
         403, QStringLiteral("Запросы со страниц браузера не принимаются")},
        {"a rebound name", Ask("GET", "Host: evil.example:" + port + "\r\n" + kHttpTestAuth), 403,
         QStringLiteral("Неверный адрес сервера в заголовке Host")},
        {"another port", Ask("GET", "Host: 127.0.0.1:1\r\n" + kHttpTestAuth), 403,
         QStringLiteral("Неверный адрес сервера в заголовке Host")},
        {"localhost", Ask("GET", "Host: localhost:" + port + "\r\n" + kHttpTestAuth), 200, QString()},
        {"the address without a port", Ask("GET", "Host: 127.0.0.1\r\n" + kHttpTestAuth), 200, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const THttpAnswer a = HttpTestRaw(s_server->Port(), c.Request);
        EXPECT_EQ(a.Status, c.Status);
        if (!c.Text.isEmpty())
            EXPECT_EQ(a.Text(), c.Text);
    }
}

TEST_F(HttpServerGuardTest, WrongKeysMakeTheAddressWait)
{
    QStringList notices;
    std::mutex lock;
    s_server->OnNotice = [&](const QString& m) {
        std::lock_guard<std::mutex> l(lock);
        notices << m;
    };
    const QByteArray wrong = Ask("GET", "Host: 127.0.0.1\r\nAuthorization: Bearer wrong-key-0123456789abcdef\r\n");
    const QByteArray right = Ask("GET", "Host: 127.0.0.1\r\n" + kHttpTestAuth);
    const char* guesser = "127.0.3.1";
    // Ten guesses are answered; then the address waits, even with the right key.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(HttpTestRaw(s_server->Port(), wrong, guesser).Status, 401) << i;
    const THttpAnswer waiting = HttpTestRaw(s_server->Port(), right, guesser);
    EXPECT_EQ(waiting.Status, 429);
    EXPECT_TRUE(waiting.Head.contains("Retry-After: 1")) << waiting.Head.constData();
    // Another address is not held up.
    EXPECT_EQ(HttpTestRaw(s_server->Port(), right, "127.0.3.2").Status, 200);
    // After the wait one more guess, and the wait doubles.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(HttpTestRaw(s_server->Port(), wrong, guesser).Status, 401);
    EXPECT_TRUE(HttpTestRaw(s_server->Port(), right, guesser).Head.contains("Retry-After: 2"));
    // The attack as it was made: a burst of guesses from one address gets
    // almost nothing but waits.
    // A connection closed without an answer met the address's connection
    // cap: on a busy machine the server may not yet have ended the threads
    // of the guesses before it.
    std::atomic<int> answered{0}, held{0}, capped{0}, other{0};
    std::vector<std::thread> ts;
    const auto end = Clock::now() + std::chrono::seconds(3);
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([&] {
            for (int i = 0; i < 300 && Clock::now() < end; ++i) {
                const THttpAnswer a = HttpTestRaw(s_server->Port(), wrong, "127.0.3.3");
                (a.Status == 401 ? answered : a.Status == 429 ? held : a.Status == 0 && a.Head.isEmpty() ? capped : other)++;
            }
        });
    for (auto& t : ts)
        t.join();
    std::printf("wrong keys from one address: %d answered, %d held, %d closed at the cap, %d other\n", answered.load(),
                held.load(), capped.load(), other.load());
    EXPECT_LE(answered.load(), 20);
    EXPECT_GE(held.load(), 100);
    EXPECT_EQ(other.load(), 0);
    // Logged once per address.
    s_server->OnNotice = nullptr;
    ASSERT_EQ(notices.size(), 2);
    EXPECT_TRUE(notices[0].contains(QStringLiteral("127.0.3.1"))) << notices[0].toStdString();
    EXPECT_TRUE(notices[1].contains(QStringLiteral("127.0.3.3")));
}

TEST_F(HttpServerGuardTest, WorkstationKeyIsMadeOnceAndSharedWithTheShop)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("httpserver.key"));
    TAppIniFile ini(dir.filePath(QStringLiteral("local.ini")));
    TMyDBIniFile shared(DB());
    shared.WriteString(QStringLiteral("HTTPSERVER"), QStringLiteral("ACCESSKEY"), QString());
    const QString key = HttpWorkstationKey(&ini, &shared, file);
    EXPECT_EQ(key.size(), 64);
    EXPECT_TRUE(HttpKeyError(key).isEmpty());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(HttpWorkstationKey(&ini, &shared, file), key);
    EXPECT_NE(HttpWorkstationKey(&ini, nullptr, dir.filePath(QStringLiteral("other.key"))), key);
    // The shop's other workstations: the key from the shared settings, kept there enciphered.
    EXPECT_NE(shared.ReadString(QStringLiteral("HTTPSERVER"), QStringLiteral("ACCESSKEY"), QString()), key);
    TAppIniFile till(dir.filePath(QStringLiteral("till.ini")));
    EXPECT_EQ(HttpClientKey(&till, &shared, dir.filePath(QStringLiteral("none.key"))), key);
    // A second server of the shop starts with the shop's key.
    EXPECT_EQ(HttpWorkstationKey(&till, &shared, dir.filePath(QStringLiteral("second.key"))), key);
    shared.WriteString(QStringLiteral("HTTPSERVER"), QStringLiteral("ACCESSKEY"), QString());
}

TEST_F(HttpServerGuardTest, SlowClientsDoNotStarveAWorkstation)
{
    const quint16 port = s_server->Port();
    const int cutBefore = s_server->CutByDeadline();
    // 300 clients that send one byte a second and never end their headers,
    // six from each of 50 addresses.
    std::vector<int> slow;
    for (int i = 0; i < 300; ++i) {
        const QByteArray from = "127.0.1." + QByteArray::number(1 + i / 6);
        const int s = HttpTestConnect(port, from.constData());
        ASSERT_GE(s, 0);
        slow.push_back(s);
    }
    // A greedy address: beyond eight connections it is refused at once.
    std::vector<int> greedy;
    for (int i = 0; i < 12; ++i)
        greedy.push_back(HttpTestConnect(port, "127.0.2.1"));
    // How many the server closed, once it closed the four it refuses.
    const auto closedOf = [](const std::vector<int>& Sockets) {
        int n = 0;
        for (int s : Sockets)
            n += ClosedWithin(s, 0) ? 1 : 0;
        return n;
    };
    WaitUntilNoEvents([&] { return closedOf(greedy) >= 4; });
    EXPECT_EQ(closedOf(greedy), 4);
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        const QByteArray head = "GET /TEST HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        for (int second = 0; !done; ++second) {
            for (int s : slow)
                ::send(s, head.constData() + std::min<int>(second, head.size() - 1), 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            for (int i = 0; i < 10 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // The real workstation: a request every 200 ms for 13 s (past the
    // deadline of the slow ones), each within its client's limit of 5 s.
    std::vector<double> times;
    int bad = 0;
    const auto end = Clock::now() + std::chrono::seconds(13);
    while (Clock::now() < end) {
        const auto a = Clock::now();
        const THttpAnswer r = Post("/GETININVOICELIST", "{}");
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
        if (r.Status != 200 || !r.Body.contains("SUCCESS"))
            ++bad;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    done = true;
    trickle.join();
    std::sort(times.begin(), times.end());
    std::printf("workstation: %zu requests, median %.1f ms, max %.1f ms, cut slow clients %d\n", times.size(),
                times[times.size() / 2], times.back(), s_server->CutByDeadline() - cutBefore);
    EXPECT_EQ(bad, 0);
    EXPECT_LT(times.back(), 5000.0);
    // Every slow client was cut at the deadline of its request.
    WaitUntilNoEvents([&] { return closedOf(slow) == 300; });
    EXPECT_EQ(closedOf(slow), 300);
    for (int s : slow)
        ::close(s);
    EXPECT_GE(s_server->CutByDeadline() - cutBefore, 300);
    for (int s : greedy)
        ::close(s);
}

TEST_F(HttpServerGuardTest, ConnectionsBeyondTheCapAreRefusedAtOnce)
{
    auto server = std::make_unique<THttpServer>();
    THttpServerOptions o;
    o.Active = true;
    o.AccessToken = QString::fromLatin1(kHttpTestKey);
    o.MaxConnections = 20;
    server->Start(o, true);
    std::vector<int> held;
    for (int i = 0; i < 20; ++i)
        held.push_back(HttpTestConnect(server->Port(), ("127.0.5." + QByteArray::number(1 + i)).constData()));
    // Accepted in the order they came: the next one is beyond the cap.
    const int extra = HttpTestConnect(server->Port(), "127.0.5.100");
    EXPECT_TRUE(ClosedWithin(extra, kTestEventWaitMs));
    ::close(extra);
    for (int s : held)
        EXPECT_FALSE(ClosedWithin(s, 0));
    for (int s : held)
        ::close(s);
    // A freed place is taken again, once the server saw the others go.
    EXPECT_TRUE(WaitUntilNoEvents([&] {
        return HttpTestRaw(server->Port(), HttpTestRequest("GET", "/TEST", QByteArray(), kHttpTestAuth), "127.0.5.100")
                   .Status == 200;
    }));
}
