#pragma once
// The built-in HTTP server on the demo shop, reached over real sockets on
// 127.0.0.1: a raw HTTP/1.1 client (so that chunked bodies, "Expect" and
// idle connections are sent exactly), servers on a port the system gives,
// and the demo users.
#include "cash/CashModule.h"
#include "core/Json.h"
#include "docs_in/InInvoiceModule.h"
#include "docs_in/gui/InInvoicesListForm.h"
#include "inventory/InventoryDoc.h"
#include "docs_out/DocsOutModule.h"
#include "datamodule/LookupSql.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "exchange/HttpServer.h"
#include "goods/CardsQuery.h"
#include "db/DBThread.h"
#include "core/tests/TestEvents.h"

#include <QCoreApplication>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

struct THttpAnswer {
    int Status = 0;
    QByteArray Head;
    QByteArray Body;
    QString Text() const { return QString::fromUtf8(Body); }
    TJson Json() const { return JsonParse(Body); }
};

// The access key of the test servers.
inline const QByteArray kHttpTestKey = "test-key-0123456789abcdef";
inline const QByteArray kHttpTestAuth = "Authorization: Bearer " + kHttpTestKey + "\r\n";

// A connected socket to 127.0.0.1:Port (-1 when it fails), from the loopback
// address From when one is given (127.0.0.0/8 is all the loopback's).
inline int HttpTestConnect(quint16 Port, const char* From = nullptr)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (From) {
        sockaddr_in f{};
        f.sin_family = AF_INET;
        inet_pton(AF_INET, From, &f.sin_addr);
        if (::bind(s, reinterpret_cast<sockaddr*>(&f), sizeof f) != 0) {
            ::close(s);
            return -1;
        }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(Port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{kTestEventWaitMs / 1000, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// Sends the bytes as they are and reads the whole answer (the server closes
// after it: the request says "Connection: close").
inline THttpAnswer HttpTestRaw(quint16 Port, const QByteArray& Request, const char* From = nullptr)
{
    THttpAnswer a;
    const int s = HttpTestConnect(Port, From);
    if (s < 0)
        return a;
    ::send(s, Request.constData(), size_t(Request.size()), MSG_NOSIGNAL);
    QByteArray all;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(s, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        all.append(buf, n);
    }
    ::close(s);
    // An interim "100 Continue" comes before the answer.
    while (all.startsWith("HTTP/1.1 100") && all.indexOf("\r\n\r\n") >= 0)
        all.remove(0, all.indexOf("\r\n\r\n") + 4);
    const int split = int(all.indexOf("\r\n\r\n"));
    if (split < 0)
        return a;
    a.Head = all.left(split);
    a.Body = all.mid(split + 4);
    a.Status = all.mid(9, 3).toInt();
    return a;
}

inline QByteArray HttpTestRequest(const QByteArray& Method, const QByteArray& Target, const QByteArray& Body,
                                  const QByteArray& Extra = QByteArray())
{
    QByteArray r = Method + ' ' + Target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + Extra;
    if (!Body.isNull())
        r += "Content-Length: " + QByteArray::number(Body.size()) + "\r\n";
    return r + "\r\n" + Body;
}


inline void EnsureHttpTestApp()
{
    static int argc = 1;
    static char name[] = "exchange_db_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// The demo shop with its marks; one server per suite as ADMIN.
class HttpServerDemoTest : public DbTest {
public:
    static void SetUpTestSuite()
    {
        EnsureHttpTestApp();
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoMarks(DB());
        // The rights the endpoints ask, as the program registers them.
        RegisterCashModule();
        RegisterInInvoices();
        RegisterInInvoicesListForm();
        RegisterDocsOutModule();
        RegisterInventoryRights();
        s_server = new THttpServer;
        s_server->SetModel(*DB(), UserID("ADMIN"));
        THttpServerOptions o;
        o.Active = true;
        o.Port = QStringLiteral("0");
        o.AccessToken = QString::fromLatin1(kHttpTestKey);
        s_server->Start(o);
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
        CloseIdleAttachments();
        DbTest::TearDownTestSuite();
    }
    static int64_t UserID(const char* Name)
    {
        return LkInt64(LkValue(DB(), nullptr, QStringLiteral("select id from db_users where name = :n"),
                               {{QStringLiteral("n"), QString::fromUtf8(Name)}}));
    }
    // Requests with the server's key.
    static THttpAnswer Post(const QByteArray& Path, const QByteArray& Body, const QByteArray& Extra = QByteArray())
    {
        return HttpTestRaw(s_server->Port(), HttpTestRequest("POST", Path, Body, kHttpTestAuth + Extra));
    }
    static THttpAnswer Get(const QByteArray& Path)
    {
        return HttpTestRaw(s_server->Port(), HttpTestRequest("GET", Path, QByteArray(), kHttpTestAuth));
    }
    static int64_t Value(const QString& SQL) { return LkInt64(LkValue(DB(), nullptr, SQL)); }

    // The server of the workstation where the user logged on (its key is the
    // test key), with the options O and the clock Now (the steady clock when
    // none is given).
    static std::unique_ptr<THttpServer> ServerAs(const char* User, THttpServerOptions O = {},
                                                 std::function<std::chrono::steady_clock::time_point()> Now = {})
    {
        auto s = std::make_unique<THttpServer>();
        s->SetModel(*DB(), UserID(User));
        s->Now = std::move(Now);
        O.Active = true;
        O.Port = QStringLiteral("0");
        O.AccessToken = QString::fromLatin1(kHttpTestKey);
        s->Start(O);
        return s;
    }
    static THttpAnswer PostTo(const THttpServer& S, const QByteArray& Path, const QByteArray& Body)
    {
        return HttpTestRaw(S.Port(), HttpTestRequest("POST", Path, Body, kHttpTestAuth));
    }

    static inline THttpServer* s_server = nullptr;
};
