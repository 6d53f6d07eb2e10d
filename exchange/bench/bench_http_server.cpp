// The built-in HTTP server under load on 127.0.0.1, beside two references
// measured in the same run:
//  - a bare libmicrohttpd handler with the same daemon flags that returns
//    the reply bytes recorded from our server for the same path;
//  - for the database endpoints, the same request work (the attachment and
//    the statements) run by the same number of threads without HTTP.
// Load: C threads, each on one keep-alive connection, for D seconds per
// endpoint; requests/s and the 99th percentile of the latency.
//
//   bench_http_server [database.fdb] [-c 16] [-d 10]
// Without a database a small demo shop is made in a temporary folder (for
// the scale figures give one made by "orv_demo --scale").
#include "core/Encoding.h"
#include "datamodule/LookupSql.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "exchange/HttpServer.h"

#include <QCoreApplication>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// The workstation's key every request carries.
const QByteArray kKey = "bench-key-0123456789abcdef";

struct TFigures {
    double Rps = 0;
    double P99Ms = 0;
    long Errors = 0;
};


int Connect(quint16 Port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(Port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// One request on a keep-alive connection; the reply's body, or false.
bool Exchange(int S, const QByteArray& Request, QByteArray& Body, QByteArray& Buffer)
{
    if (::send(S, Request.constData(), size_t(Request.size()), MSG_NOSIGNAL) != Request.size())
        return false;
    char buf[65536];
    for (;;) {
        const qsizetype head = Buffer.indexOf("\r\n\r\n");
        if (head >= 0) {
            const QByteArray h = Buffer.left(head).toLower();
            const qsizetype at = h.indexOf("content-length:");
            const qsizetype len = at < 0 ? 0 : h.mid(at + 15, h.indexOf('\r', at) - at - 15).trimmed().toLongLong();
            if (Buffer.size() >= head + 4 + len) {
                Body = Buffer.mid(head + 4, len);
                Buffer.remove(0, head + 4 + len);
                return true;
            }
        }
        const ssize_t n = ::recv(S, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        Buffer.append(buf, n);
    }
}

QByteArray Request(const QByteArray& Path, const QByteArray& Body)
{
    return "POST " + Path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kKey +
           "\r\nContent-Length: " + QByteArray::number(Body.size()) + "\r\n\r\n" + Body;
}

TFigures Measure(int Threads, int Seconds, const std::function<bool(int Thread, bool& Ok)>& Step)
{
    std::vector<std::vector<double>> lat(static_cast<size_t>(Threads));
    std::atomic<long> errors{0};
    const auto end = Clock::now() + std::chrono::seconds(Seconds);
    std::vector<std::thread> ts;
    for (int t = 0; t < Threads; ++t)
        ts.emplace_back([&, t] {
            while (Clock::now() < end) {
                const auto a = Clock::now();
                bool ok = true;
                if (!Step(t, ok))
                    break;
                if (!ok)
                    ++errors;
                lat[size_t(t)].push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
            }
        });
    for (auto& t : ts)
        t.join();
    std::vector<double> all;
    for (auto& l : lat)
        all.insert(all.end(), l.begin(), l.end());
    TFigures f;
    f.Errors = errors;
    if (all.empty())
        return f;
    std::sort(all.begin(), all.end());
    f.Rps = double(all.size()) / Seconds;
    f.P99Ms = all[std::min(all.size() - 1, size_t(double(all.size()) * 0.99))];
    return f;
}

TFigures LoadHttp(quint16 Port, const QByteArray& Path, const QByteArray& Body, int Threads, int Seconds)
{
    std::vector<int> socks(static_cast<size_t>(Threads), -1);
    std::vector<QByteArray> bufs(static_cast<size_t>(Threads));
    const QByteArray req = Request(Path, Body);
    const TFigures f = Measure(Threads, Seconds, [&](int t, bool& ok) {
        if (socks[size_t(t)] < 0) {
            socks[size_t(t)] = Connect(Port);
            bufs[size_t(t)].clear();
        }
        QByteArray reply;
        ok = Exchange(socks[size_t(t)], req, reply, bufs[size_t(t)]) && reply.contains("SUCCESS");
        if (!ok) {
            ::close(socks[size_t(t)]);
            socks[size_t(t)] = -1;
        }
        return true;
    });
    for (int s : socks)
        if (s >= 0)
            ::close(s);
    return f;
}

// The bare handler: the recorded bytes of the path.
struct TBare {
    QHash<QByteArray, QByteArray> Replies;
};
MHD_Result BareAccess(void* Cls, struct MHD_Connection* C, const char* Url, const char*, const char*, const char*,
                      size_t* UploadSize, void** ConCls)
{
    if (!*ConCls) {
        *ConCls = C;
        return MHD_YES;
    }
    if (*UploadSize != 0) {
        *UploadSize = 0;
        return MHD_YES;
    }
    const QByteArray& body = static_cast<TBare*>(Cls)->Replies[QByteArray(Url).toUpper()];
    struct MHD_Response* r =
        MHD_create_response_from_buffer(size_t(body.size()), const_cast<char*>(body.constData()), MHD_RESPMEM_PERSISTENT);
    MHD_add_response_header(r, "Server", "Orvanta");
    MHD_add_response_header(r, "Content-Type", "application/json; charset=UTF-8");
    const MHD_Result ret = MHD_queue_response(C, 200, r);
    MHD_destroy_response(r);
    return ret;
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString dbPath;
    int threads = 16, seconds = 10;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        if (a == "-c" && i + 1 < argc)
            threads = atoi(argv[++i]);
        else if (a == "-d" && i + 1 < argc)
            seconds = atoi(argv[++i]);
        else
            dbPath = QString::fromLocal8Bit(a);
    }
    std::unique_ptr<TestDatabase> scratch;
    TFbDatabase model;
    if (dbPath.isEmpty()) {
        scratch = std::make_unique<TestDatabase>();
        FillDemoShop(scratch->DB());
        FillDemoMarks(scratch->DB());
        scratch->Configure(&model);
    } else {
        model.DatabaseName = dbPath;
    }
    model.Open();
    const int64_t admin = LkInt64(LkValue(&model, nullptr, QStringLiteral("select first 1 id from db_users where name = 'ADMIN'")));
    const int64_t bigInvoice = LkInt64(LkValue(
        &model, nullptr,
        QStringLiteral("select first 1 r.id_in_invoices from in_invoices_rows r group by r.id_in_invoices "
                       "order by abs(count(*) - 50), r.id_in_invoices")));
    const auto mark = LkRows(&model, nullptr,
                             QStringLiteral("select first 1 id_in_invoices_rows, sgtin from in_invoices_marks where sgtin is not null"));
    THttpServer server;
    server.SetModel(model, admin);
    THttpServerOptions o;
    o.Active = true;
    o.Port = QString::number(HttpFreeLoopbackPort());
    o.AccessToken = QString::fromLatin1(kKey);
    o.MaxPerAddress = std::max(8, threads);  // every load connection comes from 127.0.0.1
    server.Start(o);
    struct TCase {
        QByteArray Path, Body;
        bool Database;
    };
    std::vector<TCase> cases{{"/TEST", "{}", false},
                             {"/GETININVOICELIST", "{}", true},
                             {"/GETININVOICE", "{\"ID\":\"" + QByteArray::number(bigInvoice) + "\"}", true}};
    if (!mark.empty())
        cases.push_back({"/GETMARKSTATUS", "{\"ID_ROW\":\"" + QByteArray::number(LkInt64(mark[0]["id_in_invoices_rows"])) +
                                               "\",\"MARKTYPE\":\"1\",\"MARK_BARCODE\":\"" +
                                               EncodeString(LkStr(mark[0]["sgtin"])).toUtf8() + "\"}",
                         true});
    // The bare handler answers with what ours answered.
    TBare bare;
    for (const TCase& c : cases)
        bare.Replies[c.Path] = server.Handle(QString::fromLatin1(c.Path), c.Body).Body;
    const quint16 barePort = HttpFreeLoopbackPort();
    struct MHD_Daemon* d = MHD_start_daemon(MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ITC,
                                            barePort, nullptr, nullptr, &BareAccess, &bare, MHD_OPTION_CONNECTION_LIMIT,
                                            256u, MHD_OPTION_CONNECTION_TIMEOUT, 30u, MHD_OPTION_END);
    if (!d) {
        std::fprintf(stderr, "the bare daemon did not start\n");
        return 1;
    }
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("%d connections, %d s per endpoint, database %s, load average %.2f %.2f %.2f\n", threads, seconds,
                dbPath.isEmpty() ? "demo shop" : dbPath.toLocal8Bit().constData(), load[0], load[1], load[2]);
    std::printf("%-20s %12s %9s %12s %9s %7s %14s %7s\n", "endpoint", "ours req/s", "p99 ms", "bare req/s", "p99 ms",
                "ratio", "no-HTTP req/s", "ratio");
    for (const TCase& c : cases) {
        const TFigures ours = LoadHttp(server.Port(), c.Path, c.Body, threads, seconds);
        const TFigures ref = LoadHttp(barePort, c.Path, c.Body, threads, seconds);
        TFigures direct;
        if (c.Database)
            direct = Measure(threads, seconds, [&](int, bool& ok) {
                ok = server.Handle(QString::fromLatin1(c.Path), c.Body).Body.contains("SUCCESS");
                return true;
            });
        std::printf("%-20s %12.0f %9.2f %12.0f %9.2f %7.2f", c.Path.constData(), ours.Rps, ours.P99Ms, ref.Rps, ref.P99Ms,
                    ref.Rps > 0 ? ours.Rps / ref.Rps : 0.0);
        if (c.Database)
            std::printf(" %14.0f %7.2f", direct.Rps, direct.Rps > 0 ? ours.Rps / direct.Rps : 0.0);
        if (ours.Errors || ref.Errors || direct.Errors)
            std::printf("  errors %ld/%ld/%ld", ours.Errors, ref.Errors, direct.Errors);
        std::printf("\n");
        std::fflush(stdout);
    }
    MHD_stop_daemon(d);
    server.Stop();
    model.Close();
    return 0;
}
