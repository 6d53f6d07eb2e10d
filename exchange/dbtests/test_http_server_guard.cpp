// The built-in HTTP server against hostile clients on the loopback: browser
// pages and foreign "Host" names, guessed keys from one address and from
// hundreds, the workstation's key kept and shared, and slow or greedy
// clients beside a real workstation. All the traffic goes to 127.0.0.0/8,
// bounded in count and time; every server binds a port the system gives.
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
#include <sys/resource.h>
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

// What the server tells of wrong keys, from any of its threads.
class TNotices {
public:
    explicit TNotices(THttpServer& Server) : m_server(Server)
    {
        Server.OnNotice = [this](const QString& m) {
            std::lock_guard<std::mutex> l(m_lock);
            m_list << m;
        };
    }
    ~TNotices() { m_server.OnNotice = nullptr; }
    // What was told so far; nothing more is taken.
    QStringList Taken()
    {
        m_server.OnNotice = nullptr;
        std::lock_guard<std::mutex> l(m_lock);
        return m_list;
    }

private:
    THttpServer& m_server;
    std::mutex m_lock;
    QStringList m_list;
};

// Whether the server closed the socket within Ms (it reads EOF or a reset).
bool ClosedWithin(int S, int Ms)
{
    pollfd p{S, POLLIN, 0};
    if (::poll(&p, 1, Ms) <= 0)
        return false;
    char c;
    return ::recv(S, &c, 1, MSG_DONTWAIT) <= 0;
}

// The server's clock as the test drives it: it stands still (each reading a
// nanosecond after the one before, so that connections keep their order)
// until the test moves it on. The deadlines and the waits the server counts
// then pass when the test says, however busy the machine is.
class TTestClock {
public:
    Clock::time_point Now() { return m_start + std::chrono::nanoseconds(++m_ns); }
    void Advance(Clock::duration D) { m_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(D).count(); }
    // What the server reads; the clock outlives the server.
    std::function<Clock::time_point()> Reader()
    {
        return [this] { return Now(); };
    }

private:
    const Clock::time_point m_start = Clock::now();
    std::atomic<int64_t> m_ns{0};
};

// Threads joined when the test leaves, also on a failed assertion.
struct TThreads : std::vector<std::thread> {
    ~TThreads()
    {
        for (std::thread& t : *this)
            if (t.joinable())
                t.join();
    }
};

// Sockets closed when the test leaves.
struct TSockets : std::vector<int> {
    using std::vector<int>::vector;
    ~TSockets()
    {
        for (int s : *this)
            if (s >= 0)
                ::close(s);
    }
};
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

TEST_F(HttpServerGuardTest, WrongKeysWaitButTheRightKeyIsAlwaysServed)
{
    TTestClock clock;
    const auto server = ServerAs("ADMIN", {}, clock.Reader());
    TNotices notices(*server);
    const quint16 port = server->Port();
    const QByteArray wrong = Ask("GET", "Host: 127.0.0.1\r\nAuthorization: Bearer wrong-key-0123456789abcdef\r\n");
    const QByteArray right = Ask("GET", "Host: 127.0.0.1\r\n" + kHttpTestAuth);
    const char* guesser = "127.0.3.1";
    // Ten guesses are answered; then the address's wrong keys wait, its right key does not.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(HttpTestRaw(port, wrong, guesser).Status, 401) << i;
    const THttpAnswer waiting = HttpTestRaw(port, wrong, guesser);
    EXPECT_EQ(waiting.Status, 429);
    EXPECT_TRUE(waiting.Head.contains("Retry-After: 1")) << waiting.Head.constData();
    EXPECT_EQ(HttpTestRaw(port, right, guesser).Status, 200);
    EXPECT_EQ(HttpTestRaw(port, right, "127.0.3.2").Status, 200);
    // The right key does not clear the wait: once the wait is over, one more
    // guess, and the wait doubles.
    const THttpAnswer still = HttpTestRaw(port, wrong, guesser);
    EXPECT_EQ(still.Status, 429);
    EXPECT_TRUE(still.Head.contains("Retry-After: 1")) << still.Head.constData();
    clock.Advance(std::chrono::milliseconds(1100));
    EXPECT_EQ(HttpTestRaw(port, wrong, guesser).Status, 401);
    const THttpAnswer doubled = HttpTestRaw(port, wrong, guesser);
    EXPECT_EQ(doubled.Status, 429);
    EXPECT_TRUE(doubled.Head.contains("Retry-After: 2")) << doubled.Head.constData();
    // A burst of guesses from one address, the workstation asking from the
    // same address meanwhile: the guesses get their ten answers and then
    // nothing but waits, the workstation every answer.
    std::atomic<int> answered{0}, held{0}, other{0}, served{0}, refused{0};
    {
        TThreads ts;
        for (int t = 0; t < 4; ++t)
            ts.emplace_back([&] {
                for (int i = 0; i < 50; ++i) {
                    const int st = HttpTestRaw(port, wrong, "127.0.3.3").Status;
                    (st == 401 ? answered : st == 429 ? held : other)++;
                }
            });
        ts.emplace_back([&] {
            for (int i = 0; i < 20; ++i)
                (HttpTestRaw(port, right, "127.0.3.3").Status == 200 ? served : refused)++;
        });
    }
    std::printf("wrong keys from one address: %d answered, %d held, %d other; its right key: %d served, %d refused\n",
                answered.load(), held.load(), other.load(), served.load(), refused.load());
    EXPECT_EQ(answered.load(), 10);
    EXPECT_EQ(held.load(), 190);
    EXPECT_EQ(other.load(), 0);
    EXPECT_EQ(served.load(), 20);
    // Logged once per address.
    const QStringList told = notices.Taken();
    ASSERT_EQ(told.size(), 2);
    EXPECT_TRUE(told[0].contains(QStringLiteral("127.0.3.1"))) << told[0].toStdString();
    EXPECT_TRUE(told[1].contains(QStringLiteral("127.0.3.3")));
}

TEST_F(HttpServerGuardTest, GuessesFromManyAddressesShareOneBudget)
{
    // The minute lasts until the test ends it, however long the guesses take.
    TTestClock clock;
    const auto server = ServerAs("ADMIN", {}, clock.Reader());
    TNotices notices(*server);
    const quint16 port = server->Port();
    // 3,000 guesses over 334 addresses, nine from each: no address reaches
    // its own wait; the shared budget of the minute (100) holds the rest.
    std::atomic<int> next{0}, unauthorized{0}, held{0}, other{0};
    TThreads ts;
    for (int t = 0; t < 6; ++t)
        ts.emplace_back([&] {
            for (int i; (i = next++) < 3000;) {
                const int a = i % 334;
                const QByteArray from = "127.0." + QByteArray::number(20 + a / 250) + "." + QByteArray::number(1 + a % 250);
                const QByteArray key = "Authorization: Bearer guess-" + QByteArray::number(i).rightJustified(16, '0') + "\r\n";
                const int st = HttpTestRaw(port, Ask("GET", "Host: 127.0.0.1\r\n" + key), from.constData()).Status;
                (st == 401 ? unauthorized : st == 429 ? held : other)++;
            }
        });
    // The workstation meanwhile.
    int served = 0;
    for (int i = 0; i < 10; ++i)
        served += HttpTestRaw(port, Ask("GET", "Host: 127.0.0.1\r\n" + kHttpTestAuth), "127.0.0.1").Status == 200 ? 1 : 0;
    for (auto& t : ts)
        t.join();
    std::printf("3000 guesses over 334 addresses: %d answered 401, %d held 429, %d other; workstation %d of 10\n",
                unauthorized.load(), held.load(), other.load(), served);
    EXPECT_EQ(other.load(), 0);
    EXPECT_EQ(unauthorized.load(), 100);
    EXPECT_EQ(held.load(), 2900);
    EXPECT_EQ(served, 10);
    const QStringList told = notices.Taken();
    ASSERT_EQ(told.size(), 1) << told.join(u'\n').toStdString();
    EXPECT_TRUE(told[0].contains(QStringLiteral("неверных ключей доступа со всех адресов больше 100 за минуту")))
        << told[0].toStdString();
    // The next minute has a budget of its own.
    const QByteArray guess = Ask("GET", "Host: 127.0.0.1\r\nAuthorization: Bearer guess-of-the-next-minute\r\n");
    const THttpAnswer last = HttpTestRaw(port, guess, "127.0.30.1");
    EXPECT_EQ(last.Status, 429);
    EXPECT_TRUE(last.Head.contains("Retry-After: 60")) << last.Head.constData();
    clock.Advance(std::chrono::seconds(60));
    EXPECT_EQ(HttpTestRaw(port, guess, "127.0.30.1").Status, 401);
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

namespace {
// Slow clients: each sends a byte of never-ending headers a second; a client
// whose connection is closed connects again at once. One thread drives them
// all until Stop.
class TSlowClients {
public:
    TSlowClients(quint16 Port) : m_port(Port) {}
    ~TSlowClients()
    {
        Stop();
        for (const TClient& c : m_clients)
            if (c.Fd >= 0)
                ::close(c.Fd);
    }
    // Count clients from the address From (reconnecting or not).
    void Add(const QByteArray& From, int Count, bool Reconnect)
    {
        for (int i = 0; i < Count; ++i)
            m_clients.push_back({-1, From, Reconnect, 0});
    }
    void Start()
    {
        for (TClient& c : m_clients)
            open(c);
        m_thread = std::thread([this] { run(); });
    }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int Connections() const { return m_connections.load(); }
    int Closed() const { return m_closed.load(); }

private:
    struct TClient {
        int Fd;
        QByteArray From;
        bool Reconnect;
        int Sent;
    };
    void open(TClient& c)
    {
        c.Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in f{};
        f.sin_family = AF_INET;
        inet_pton(AF_INET, c.From.constData(), &f.sin_addr);
        ::bind(c.Fd, reinterpret_cast<sockaddr*>(&f), sizeof f);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(m_port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(c.Fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        c.Sent = 0;
        ++m_connections;
    }
    void run()
    {
        static const QByteArray head = "GET /TEST HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        auto tick = Clock::now();
        std::vector<pollfd> fds(m_clients.size());
        while (!m_stop) {
            for (size_t i = 0; i < m_clients.size(); ++i)
                fds[i] = {m_clients[i].Fd, POLLIN, 0};
            ::poll(fds.data(), fds.size(), 50);
            for (size_t i = 0; i < m_clients.size(); ++i) {
                TClient& c = m_clients[i];
                if (c.Fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char b[512];
                if (::recv(c.Fd, b, sizeof b, MSG_DONTWAIT) > 0)
                    continue;
                ::close(c.Fd);
                c.Fd = -1;
                ++m_closed;
                if (c.Reconnect && !m_stop)
                    open(c);
            }
            if (Clock::now() - tick >= std::chrono::seconds(1)) {
                tick = Clock::now();
                for (TClient& c : m_clients)
                    if (c.Fd >= 0) {
                        ::send(c.Fd, head.constData() + std::min<int>(c.Sent, int(head.size()) - 1), 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                        ++c.Sent;
                    }
            }
        }
    }
    quint16 m_port;
    std::vector<TClient> m_clients;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0}, m_closed{0};
};

rlim_t RaiseOpenFiles()
{
    rlimit r{};
    ::getrlimit(RLIMIT_NOFILE, &r);
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &r);
    return r.rlim_cur;
}
}  // namespace

TEST_F(HttpServerGuardTest, SlowAndGuessingClientsDoNotSilenceAWorkstation)
{
    ASSERT_GE(RaiseOpenFiles(), rlim_t(4000)) << "the attack needs about 3,000 descriptors";
    // The server's time goes by as the workstation's requests do, a quarter
    // of a second each, however long the machine takes over them.
    TTestClock clock;
    const auto server = ServerAs("ADMIN", {}, clock.Reader());
    server->OnNotice = [](const QString&) {};
    const quint16 port = server->Port();
    // 300 slow clients from the workstation's own address and 1,100 that
    // connect again whenever they are cut, over 138 other addresses: more
    // than the 1,024 places.
    TSlowClients slow(port);
    slow.Add("127.0.0.1", 300, true);
    for (int i = 0; i < 1100; ++i)
        slow.Add("127.0.6." + QByteArray::number(1 + i % 138), 1, true);
    slow.Start();
    // Until the places are full and the slow ones take each other's.
    ASSERT_TRUE(WaitUntilNoEvents([&] { return server->Dropped() >= 1000; })) << server->Dropped();
    // The workstation makes 20 requests with the key from 127.0.0.1; ten
    // wrong keys come from the same address among its first ones.
    const QByteArray wrong = Ask("GET", "Host: 127.0.0.1\r\nAuthorization: Bearer wrong-key-0123456789abcdef\r\n");
    int guessed = 0;
    std::vector<double> times;
    int answered = 0;
    for (int i = 0; i < 20; ++i) {
        if (i < 10)
            guessed += HttpTestRaw(port, wrong, "127.0.0.1").Status == 401 ? 1 : 0;
        const auto a = Clock::now();
        const THttpAnswer r = HttpTestRaw(port, HttpTestRequest("POST", "/GETININVOICELIST", "{}", kHttpTestAuth), "127.0.0.1");
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
        answered += r.Status == 200 && r.Body.contains("SUCCESS") ? 1 : 0;
        if (i == 9)
            EXPECT_EQ(HttpTestRaw(port, wrong, "127.0.0.1").Status, 429);
        clock.Advance(std::chrono::milliseconds(250));
    }
    slow.Stop();
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    std::printf("slow clients: %d connections, %d closed by the server (cut at the deadline %d, dropped for room %d); "
                "wrong keys %d of 10 answered 401\n",
                slow.Connections(), slow.Closed(), server->CutByDeadline(), server->Dropped(), guessed);
    std::printf("workstation: %d of 20 answered; median %.1f ms, max %.1f ms; times:", answered, sorted[sorted.size() / 2],
                sorted.back());
    for (double t : times)
        std::printf(" %.0f", t);
    std::printf("\n");
    EXPECT_EQ(answered, 20);
    EXPECT_EQ(guessed, 10);
    // The places were full: connections without the key made room.
    EXPECT_GT(server->Dropped(), 0);
}

TEST_F(HttpServerGuardTest, ParallelRequestsOfOneAddressWaitTheirTurn)
{
    // The turns' waits end when the test moves the clock on; a request waits
    // for an attachment of the pool up to a minute.
    TTestClock clock;
    THttpServerOptions o;
    o.RequestDeadline = 60;
    const auto server = ServerAs("ADMIN", o, clock.Reader());
    const QByteArray ask = HttpTestRequest("POST", "/GETININVOICELIST", "{}", kHttpTestAuth);
    TAttachmentPool& pool = TAttachmentPool::Program();
    struct TPoolSize {
        TAttachmentPool& Pool;
        const int Size = Pool.MaxSize();
        ~TPoolSize() { Pool.SetMaxSize(Size); }
    } size{pool};
    // 100 requests at once from one address while the pool's only
    // attachment is held: eight run (and wait for it), the others their turn.
    std::vector<THttpAnswer> answers(100);
    {
        TThreads ts;
        pool.SetMaxSize(1);
        auto held = std::make_unique<TAttachmentLease>(pool.Take(*DB(), QStringLiteral("held by the test")));
        for (int i = 0; i < 100; ++i)
            ts.emplace_back([&, i] { answers[size_t(i)] = HttpTestRaw(server->Port(), ask, "127.0.7.1"); });
        EXPECT_TRUE(WaitUntilNoEvents([&] { return server->Running() == 8 && server->Queued() == 92; }))
            << server->Running() << " running, " << server->Queued() << " waiting their turn";
        pool.SetMaxSize(size.Size);
        held.reset();
    }
    int ok = 0;
    for (const THttpAnswer& a : answers) {
        if (a.Status == 200 && a.Body.contains("SUCCESS"))
            ++ok;
        else
            ADD_FAILURE() << "answer " << a.Status << ": " << a.Head.constData() << "\n" << a.Body.constData();
    }
    std::printf("100 parallel requests of one address: %d answered, %d waited their turn\n", ok, server->Queued());
    EXPECT_EQ(ok, 100);
    EXPECT_EQ(server->Queued(), 92);
    EXPECT_EQ(server->Busy503(), 0);
    // Turns that do not come within the deadline are answered 503: one
    // address may run one request, which waits for the pool's only
    // attachment (held here); the two behind it wait their turn until the
    // deadline passes.
    o = server->Options();
    o.MaxPerAddress = 1;
    server->Start(o);
    const int queued = server->Queued(), before = server->Busy503();
    THttpAnswer first;
    std::vector<THttpAnswer> behind(2);
    {
        TThreads ts;
        pool.SetMaxSize(1);
        auto held = std::make_unique<TAttachmentLease>(pool.Take(*DB(), QStringLiteral("held by the test")));
        ts.emplace_back([&] { first = HttpTestRaw(server->Port(), ask, "127.0.7.2"); });
        EXPECT_TRUE(WaitUntilNoEvents([&] { return server->Running() == 1; }));
        for (int i = 0; i < 2; ++i)
            ts.emplace_back([&, i] { behind[size_t(i)] = HttpTestRaw(server->Port(), ask, "127.0.7.2"); });
        EXPECT_TRUE(WaitUntilNoEvents([&] { return server->Queued() - queued == 2; }));
        clock.Advance(std::chrono::seconds(61));
        ts[1].join();
        ts[2].join();
        for (const THttpAnswer& a : behind) {
            EXPECT_EQ(a.Status, 503);
            EXPECT_TRUE(a.Head.contains("Retry-After: 1")) << a.Head.constData();
        }
        EXPECT_EQ(server->Busy503() - before, 2);
        // The first one is answered once the attachment is free.
        pool.SetMaxSize(size.Size);
        held.reset();
    }
    EXPECT_EQ(first.Status, 200);
    EXPECT_TRUE(first.Body.contains("SUCCESS")) << first.Body.constData();
}

TEST_F(HttpServerGuardTest, ConnectionsWithoutTheKeyGiveWay)
{
    // The header deadline passes when the test moves the clock on; the
    // library's own idle timeout (real time) stays out of the way.
    TTestClock clock;
    THttpServerOptions o;
    o.MaxConnections = 20;
    o.HeaderDeadline = 2;
    o.RequestDeadline = 60;
    o.IdleTimeout = 3600;
    const auto server = ServerAs("ADMIN", o, clock.Reader());
    quint16 port = server->Port();
    // Twenty places held by connections that have sent nothing, the first the oldest.
    TSockets held;
    for (int i = 0; i < 20; ++i) {
        held.push_back(HttpTestConnect(port, ("127.0.5." + QByteArray::number(1 + i)).constData()));
        ASSERT_GE(held.back(), 0) << i;
    }
    // A workstation's request takes the place of the oldest, and of no other.
    EXPECT_EQ(HttpTestRaw(port, HttpTestRequest("GET", "/TEST", QByteArray(), kHttpTestAuth), "127.0.5.100").Status, 200);
    // (The server counts a connection it closes just after closing it.)
    EXPECT_TRUE(ClosedWithin(held[0], kTestEventWaitMs));
    EXPECT_TRUE(WaitUntilNoEvents([&] { return server->Dropped() == 1; })) << server->Dropped();
    for (size_t i = 1; i < held.size(); ++i)
        EXPECT_FALSE(ClosedWithin(held[i], 0)) << i;
    // Past the header deadline every one of them is cut.
    clock.Advance(std::chrono::seconds(3));
    for (size_t i = 1; i < held.size(); ++i)
        EXPECT_TRUE(ClosedWithin(held[i], kTestEventWaitMs)) << i;
    EXPECT_TRUE(WaitUntilNoEvents([&] { return server->CutByDeadline() == 19; })) << server->CutByDeadline();
    // Kept connections that showed the key stay past the header deadline:
    // nineteen of them and, among them, one that sent nothing, which is cut
    // (on a server started anew, so that no place is still taken by the
    // workstation's closing connection). The server takes connections in
    // order: once the last one is answered, the silent one is its too.
    const THttpServerOptions again = server->Options();
    server->Start(again);
    port = server->Port();
    const QByteArray keep = "GET /TEST HTTP/1.1\r\nHost: 127.0.0.1\r\n" + kHttpTestAuth + "\r\n";
    TSockets keyed;
    const auto keyedConnection = [&](int I) {
        const int s = HttpTestConnect(port, ("127.0.5." + QByteArray::number(1 + I)).constData());
        keyed.push_back(s);
        ::send(s, keep.constData(), size_t(keep.size()), MSG_NOSIGNAL);
        char buf[4096];
        EXPECT_GT(::recv(s, buf, sizeof buf, 0), 0) << I;
    };
    for (int i = 0; i < 18; ++i)
        keyedConnection(i);
    TSockets silent{HttpTestConnect(port, "127.0.5.99")};
    keyedConnection(18);
    clock.Advance(std::chrono::seconds(3));
    EXPECT_TRUE(ClosedWithin(silent[0], kTestEventWaitMs));
    for (size_t i = 0; i < keyed.size(); ++i)
        EXPECT_FALSE(ClosedWithin(keyed[i], 0)) << i;
    // Every place held by one that showed the key: a new connection finds none.
    keyedConnection(19);
    TSockets extra{HttpTestConnect(port, "127.0.5.100")};
    EXPECT_TRUE(ClosedWithin(extra[0], kTestEventWaitMs));
    for (size_t i = 0; i < keyed.size(); ++i)
        EXPECT_FALSE(ClosedWithin(keyed[i], 0)) << i;
}
