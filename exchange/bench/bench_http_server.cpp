// The built-in HTTP server under load on 127.0.0.1, beside two references
// measured in the same run:
//  - a bare libmicrohttpd handler with the same daemon flags that returns
//    the reply bytes recorded from our server for the same path;
//  - for the database endpoints, the same request work (the attachment and
//    the statements) run by the same number of threads without HTTP.
// Load: C threads, each on one keep-alive connection, for D seconds per
// endpoint; requests/s and the 99th percentile of the latency.
// Then the invoice list beside outside references, in the same run:
//  - a small Python server (http.server, one thread per connection) that
//    runs the same statement on one kept attachment per thread through
//    libfbclient (ctypes: Debian packages no Firebird driver for Python);
//  - the floor: the bare statement on one kept attachment per thread, no
//    HTTP, no JSON;
//  - an attachment per request (attach, context, prepare, fetch, detach),
//    as the server did before it took attachments from the pool.
//
//   bench_http_server [database.fdb] [-c 16] [-d 10]
// Without a database a small demo shop is made in a temporary folder (for
// the scale figures give one made by "orv_demo --scale").
#include "core/Encoding.h"
#include "db/DBThread.h"
#include "db/znDBMeta.h"
#include "datamodule/LookupSql.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "exchange/HttpServer.h"
#include "cash/CashModule.h"
#include "docs_in/InInvoiceModule.h"
#include "docs_in/gui/InInvoicesListForm.h"
#include "docs_out/DocsOutModule.h"
#include "inventory/InventoryDoc.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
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

// Figures of one load run. The defaults stay when a run collects no sample or is not made at all,
// so the tables below then show zeros instead of garbage.
struct TFigures {
    // Steps finished in the run divided by its planned seconds. Failed steps count too, so the
    // figure means something only beside Errors.
    double Rps = 0;
    // The latency at the 99% position of the sorted samples of all threads, in milliseconds.
    double P99Ms = 0;
    long Errors = 0;
};


// Opens a blocking TCP connection to the loopback address and hands the descriptor to the caller,
// who must close it. Returns -1 when the connection is refused, after releasing the socket, so
// repeated failures during a run do not use up the descriptors.
int Connect(quint16 Port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(Port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // With Nagle's algorithm off a small request leaves at once. Otherwise the kernel could hold
    // it back until earlier data is acknowledged, and that wait would show up as server latency.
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
    // MSG_NOSIGNAL turns a write to a connection the peer has closed into an error return; without
    // it SIGPIPE would end the whole benchmark. A partial send is treated as a failure too, and
    // the caller then drops the connection.
    if (::send(S, Request.constData(), size_t(Request.size()), MSG_NOSIGNAL) != Request.size())
        return false;
    char buf[65536];
    // The buffer is examined before the first recv, because it may already hold bytes read past
    // the end of the previous reply. Each turn either finds a complete reply or appends one more
    // piece.
    for (;;) {
        const qsizetype head = Buffer.indexOf("\r\n\r\n");
        if (head >= 0) {
            // Header names are case-insensitive in HTTP, so the search runs on a lower-cased copy.
            // The body is cut from the untouched buffer.
            const QByteArray h = Buffer.left(head).toLower();
            const qsizetype at = h.indexOf("content-length:");
            // 15 is the length of "content-length:", and the value runs to the next carriage
            // return. When it is the last header there is no such character, the computed length
            // is negative, and mid then takes the rest. A reply without the header counts as
            // having an empty body.
            const qsizetype len = at < 0 ? 0 : h.mid(at + 15, h.indexOf('\r', at) - at - 15).trimmed().toLongLong();
            // The 4 is the blank line's "\r\n\r\n". With the headers ending at byte 120 and a
            // length of 50, the reply is complete once 174 bytes are there.
            if (Buffer.size() >= head + 4 + len) {
                Body = Buffer.mid(head + 4, len);
                // Only this reply is removed. Anything after it belongs to the next exchange on
                // the same connection.
                Buffer.remove(0, head + 4 + len);
                return true;
            }
        }
        // Zero means the peer closed the connection and a negative value is an error. Either way
        // the reply is incomplete, so the exchange fails.
        const ssize_t n = ::recv(S, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        Buffer.append(buf, n);
    }
}

// Builds the whole request once, so that the load threads only send ready bytes. The length is
// that of the byte array, not of characters, which keeps it right for UTF-8 bodies. HTTP/1.1 keeps
// the connection open by default, so no Connection header is needed.
QByteArray Request(const QByteArray& Path, const QByteArray& Body)
{
    return "POST " + Path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kKey +
           "\r\nContent-Length: " + QByteArray::number(Body.size()) + "\r\n\r\n" + Body;
}

// Runs Step over and over in Threads threads until the time is up, then merges the samples. Step
// reports a failed request through Ok, which is true on entry; returning false ends that thread
// and leaves no sample for the step. It is called from several threads at once, so it may change
// only what belongs to its Thread index.
TFigures Measure(int Threads, int Seconds, const std::function<bool(int Thread, bool& Ok)>& Step)
{
    // One list per thread, each written only by its owner, so taking a sample needs no lock. Only
    // the error counter is shared and therefore atomic.
    std::vector<std::vector<double>> lat(static_cast<size_t>(Threads));
    std::atomic<long> errors{0};
    // All threads share one deadline, and it is checked only between steps: a request under way at
    // that moment is finished and counted.
    const auto end = Clock::now() + std::chrono::seconds(Seconds);
    std::vector<std::thread> ts;
    for (int t = 0; t < Threads; ++t)
        ts.emplace_back([&, t] {
            while (Clock::now() < end) {
                const auto a = Clock::now();
                bool ok = true;
                if (!Step(t, ok))
                    break;
                // A failed step is counted here and its time is still recorded below, so errors
                // also influence the rate and the percentile.
                if (!ok)
                    ++errors;
                lat[size_t(t)].push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
            }
        });
    // The lists may be merged only after every thread has ended, since nothing else guards them.
    for (auto& t : ts)
        t.join();
    std::vector<double> all;
    for (auto& l : lat)
        all.insert(all.end(), l.begin(), l.end());
    TFigures f;
    f.Errors = errors;
    // Without samples the zeros are returned. Going on would make all.size() - 1 below wrap around
    // to a huge index.
    if (all.empty())
        return f;
    std::sort(all.begin(), all.end());
    f.Rps = double(all.size()) / Seconds;
    // With 1000 samples this picks index 990, so nine samples are slower. With 50 samples 49.5 is
    // cut to 49, the slowest one. The min keeps the index inside the list.
    f.P99Ms = all[std::min(all.size() - 1, size_t(double(all.size()) * 0.99))];
    return f;
}

// Loads one endpoint over HTTP through Measure, with one connection and one receive buffer per
// thread. It serves our server, the bare handler and the Python server alike, so the client's own
// cost is the same in each figure.
TFigures LoadHttp(quint16 Port, const QByteArray& Path, const QByteArray& Body, int Threads, int Seconds)
{
    std::vector<int> socks(static_cast<size_t>(Threads), -1);
    std::vector<QByteArray> bufs(static_cast<size_t>(Threads));
    const QByteArray req = Request(Path, Body);
    const TFigures f = Measure(Threads, Seconds, [&](int t, bool& ok) {
        // The connection is opened inside the step, at first use or after a failure, so the time
        // to connect is part of that step's latency. If connecting fails the slot stays at -1 and
        // the next step tries again.
        if (socks[size_t(t)] < 0) {
            socks[size_t(t)] = Connect(Port);
            // Half a reply left over from a broken connection must not be read as the beginning of
            // the new connection's first reply.
            bufs[size_t(t)].clear();
        }
        QByteArray reply;
        // The HTTP status is not looked at: a request counts as good when a full reply arrived and
        // its body holds the word SUCCESS.
        ok = Exchange(socks[size_t(t)], req, reply, bufs[size_t(t)]) && reply.contains("SUCCESS");
        if (!ok) {
            ::close(socks[size_t(t)]);
            socks[size_t(t)] = -1;
        }
        // A failure does not end the thread; it goes on with a new connection until the deadline.
        return true;
    });
    // Measure has joined its threads by now, so nobody uses these sockets any more.
    for (int s : socks)
        if (s >= 0)
            ::close(s);
    return f;
}

// The bare handler: the recorded bytes of the path.
struct TBare {
    // Reply bodies by upper-case path. main fills the table before the daemon starts and must
    // leave it alone while the daemon runs, because the responses point straight into these bytes.
    QHash<QByteArray, QByteArray> Replies;
};
// libmicrohttpd calls this handler several times for one request: once when the headers are in,
// then for the pieces of the body, and a last time with an upload size of zero. Only that last
// call queues the reply.
MHD_Result BareAccess(void* Cls, struct MHD_Connection* C, const char* Url, const char*, const char*, const char*,
                      size_t* UploadSize, void** ConCls)
{
    // The first call is told apart by the empty per-request pointer. Any non-null value will do as
    // the mark, so the connection itself is stored.
    if (!*ConCls) {
        *ConCls = C;
        return MHD_YES;
    }
    // The body is thrown away. Setting the size to zero tells the library that the piece was
    // consumed; left as it was, the same bytes would be offered again.
    if (*UploadSize != 0) {
        *UploadSize = 0;
        return MHD_YES;
    }
    const QByteArray& body = static_cast<TBare*>(Cls)->Replies[QByteArray(Url).toUpper()];
    // MHD_RESPMEM_PERSISTENT makes the library use the bytes in place, without copying or freeing
    // them. That holds because the table outlives the daemon.
    struct MHD_Response* r =
        MHD_create_response_from_buffer(size_t(body.size()), const_cast<char*>(body.constData()), MHD_RESPMEM_PERSISTENT);
    MHD_add_response_header(r, "Server", "Orvanta");
    MHD_add_response_header(r, "Content-Type", "application/json; charset=UTF-8");
    const MHD_Result ret = MHD_queue_response(C, 200, r);
    // This gives up only our reference. The queued reply holds its own until it is sent.
    MHD_destroy_response(r);
    return ret;
}
// The list the server answers for "{}" (exchange/HttpServerEndpoints.cpp).
const char* kInListSql =
    "select a.id, a.date_doc, a.number_doc, a.number_doc_orgs, a.id_storage, a.id_orgs, a.id_doc_reasons, "
    "(select name from doc_reasons where id = a.id_doc_reasons) as name_doc_reason, "
    "ag.name as name_org, (select name from orgs where id = a.id_storage) as name_storage, "
    "a.summary_price, (select count(*) from in_invoices_rows r where r.id_in_invoices = a.id) as cnt_rows "
    "from in_invoices a left join orgs ag on a.id_orgs = ag.id where 1 = 1 "
    "order by a.date_doc desc, a.number_doc desc, a.id_storage desc, a.id desc";

// Runs the list in TR's attachment and reads every value.
bool FetchList(TFbQuery& Q, TFbTransaction& TR)
{
    // The list runs in a transaction of its own each time, as separate requests would, so both
    // references that use this function pay for start and commit on every step.
    TR.StartTransaction();
    Q.ExecQuery();
    // Counting the filled values forces each one to be read, not merely fetched. An empty list
    // gives false, which Measure's callers report as an error.
    long n = 0;
    for (; !Q.Eof(); Q.Next())
        for (int i = 0; i < Q.FieldCount(); ++i)
            n += Q.FieldValue(i).IsEmptyOrNull() ? 0 : 1;
    // The cursor is closed before the commit, which leaves the query and the transaction ready for
    // the next step of the same thread.
    Q.Close();
    TR.Commit();
    return n > 0;
}

// The Python reference server (written to a file and run by python3).
const char* kPythonServer = R"PY(import ctypes as C, json, os, sys, threading, datetime
from decimal import Decimal
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

port, dbname, user, password, key = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
# Ends by itself after its time, whatever the benchmark does.
threading.Timer(float(sys.argv[6]), lambda: os._exit(0)).start()
SQL = sys.stdin.read().encode()
fb = C.CDLL("libfbclient.so.2")
H = C.c_uint
STATUS = C.c_ssize_t * 20


class XSQLVAR(C.Structure):
    _fields_ = [("sqltype", C.c_short), ("sqlscale", C.c_short), ("sqlsubtype", C.c_short), ("sqllen", C.c_short),
                ("sqldata", C.c_void_p), ("sqlind", C.POINTER(C.c_short)),
                ("sqlname_length", C.c_short), ("sqlname", C.c_char * 32),
                ("relname_length", C.c_short), ("relname", C.c_char * 32),
                ("ownname_length", C.c_short), ("ownname", C.c_char * 32),
                ("aliasname_length", C.c_short), ("aliasname", C.c_char * 32)]


def sqlda(n):
    class XSQLDA(C.Structure):
        _fields_ = [("version", C.c_short), ("sqldaid", C.c_char * 8), ("sqldabc", C.c_int), ("sqln", C.c_short),
                    ("sqld", C.c_short), ("sqlvar", XSQLVAR * n)]
    d = XSQLDA()
    d.version = 1
    d.sqln = n
    return d


def check(st, what):
    if st[0] == 1 and st[1] != 0:
        raise RuntimeError("%s failed: %d" % (what, st[1]))


BASE = datetime.date(1858, 11, 17)
TPB = bytes([3, 8, 15, 17])  # version3, read, read_committed, rec_version


class Link:
    """One kept attachment with the list statement prepared on it."""

    def __init__(self):
        self.st = STATUS()
        self.db = H(0)
        dpb = bytes([1, 28, len(user)]) + user.encode() + bytes([29, len(password)]) + password.encode() + \
            bytes([48, 4]) + b"UTF8"
        name = dbname.encode()
        fb.isc_attach_database(self.st, len(name), name, C.byref(self.db), len(dpb), dpb)
        check(self.st, "attach")
        self.stmt = H(0)
        fb.isc_dsql_allocate_statement(self.st, C.byref(self.db), C.byref(self.stmt))
        check(self.st, "allocate")
        tr = self.start()
        self.out = sqlda(40)
        fb.isc_dsql_prepare(self.st, C.byref(tr), C.byref(self.stmt), 0, SQL, 3, C.byref(self.out))
        check(self.st, "prepare")
        fb.isc_commit_transaction(self.st, C.byref(tr))
        self.names, self.bufs = [], []
        for i in range(self.out.sqld):
            v = self.out.sqlvar[i]
            self.names.append(v.aliasname[:v.aliasname_length].decode().upper())
            buf = C.create_string_buffer(v.sqllen + 2)
            ind = C.c_short(0)
            v.sqldata = C.cast(buf, C.c_void_p)
            v.sqlind = C.pointer(ind)
            self.bufs.append((buf, ind, v.sqltype & ~1, v.sqlscale, v.sqllen))

    def start(self):
        tr = H(0)
        fb.isc_start_transaction(self.st, C.byref(tr), 1, C.byref(self.db), len(TPB), TPB)
        check(self.st, "start")
        return tr

    def value(self, b):
        buf, ind, t, scale, ln = b
        if ind.value == -1:
            return ""
        raw = buf.raw
        if t == 448:
            n = int.from_bytes(raw[:2], "little")
            return raw[2:2 + n].decode()
        if t == 452:
            return raw[:ln].decode().rstrip()
        if t in (496, 500, 580):
            size = {496: 4, 500: 2, 580: 8}[t]
            n = int.from_bytes(raw[:size], "little", signed=True)
            return str(Decimal(n).scaleb(scale)) if scale else str(n)
        if t == 480:
            return str(C.c_double.from_buffer_copy(raw[:8]).value)
        if t == 510:
            d = BASE + datetime.timedelta(days=int.from_bytes(raw[:4], "little", signed=True))
            s = int.from_bytes(raw[4:8], "little") // 10000
            return "%02d.%02d.%04d %d:%02d:%02d" % (d.day, d.month, d.year, s // 3600, s // 60 % 60, s % 60)
        if t == 570:
            d = BASE + datetime.timedelta(days=int.from_bytes(raw[:4], "little", signed=True))
            return "%02d.%02d.%04d" % (d.day, d.month, d.year)
        return raw[:ln].hex()

    def rows(self):
        tr = self.start()
        fb.isc_dsql_execute(self.st, C.byref(tr), C.byref(self.stmt), 1, None)
        check(self.st, "execute")
        rows = []
        while fb.isc_dsql_fetch(self.st, C.byref(self.stmt), 1, C.byref(self.out)) == 0:
            rows.append({n: self.value(b) for n, b in zip(self.names, self.bufs)})
        fb.isc_dsql_free_statement(self.st, C.byref(self.stmt), 1)
        fb.isc_commit_transaction(self.st, C.byref(tr))
        check(self.st, "commit")
        return rows


local = threading.local()
expected = "Bearer " + key


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.headers.get("Authorization") != expected:
            self.send_response(401)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.path.upper() != "/GETININVOICELIST":
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        json.loads(body)
        link = getattr(local, "link", None)
        if link is None:
            link = local.link = Link()
        rows = link.rows()
        out = json.dumps({"RESULT": "SUCCESS", "ROWCOUNT": str(len(rows)), "DataSet": rows},
                         ensure_ascii=False).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json; charset=UTF-8")
        self.send_header("Content-Length", str(len(out)))
        self.end_headers()
        self.wfile.write(out)


ThreadingHTTPServer.daemon_threads = True
server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
print("ready", server.server_address[1], flush=True)
server.serve_forever()
)PY";
}  // namespace

// Measures in two parts: first each endpoint beside the bare handler and the direct call, then the
// invoice list beside the outside references. The runs follow one another and never overlap, so
// they do not compete for the processor. The order at the end matters: the attachments of this
// process are closed before the Python server starts.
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
    // Holds the temporary demo shop and stays null when a database was given. It is declared
    // before model so that it is destroyed after it.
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
    // The server answers as this user, and the attachment-per-request reference below sets the
    // same id in its session.
    const int64_t admin = LkInt64(LkValue(&model, nullptr, QStringLiteral("select first 1 id from db_users where name = 'ADMIN'")));
    // Picks the invoice whose number of rows is nearest to 50, so that databases of different size
    // give a comparable reply. With invoices of 12, 47 and 55 rows the distances are 38, 3 and 5,
    // and the one with 47 wins. On a tie the smaller id is taken.
    const int64_t bigInvoice = LkInt64(LkValue(
        &model, nullptr,
        QStringLiteral("select first 1 r.id_in_invoices from in_invoices_rows r group by r.id_in_invoices "
                       "order by abs(count(*) - 50), r.id_in_invoices")));
    // One row with a filled SGTIN is enough. If there is none, the mark endpoint is left out of
    // the run.
    const auto mark = LkRows(&model, nullptr,
                             QStringLiteral("select first 1 id_in_invoices_rows, sgtin from in_invoices_marks where sgtin is not null"));
    // The rights the endpoints ask, as the program registers them.
    RegisterCashModule();
    RegisterInInvoices();
    RegisterInInvoicesListForm();
    RegisterDocsOutModule();
    RegisterInventoryRights();
    THttpServer server;
    server.SetModel(model, admin);
    THttpServerOptions o;
    o.Active = true;
    // Must be the key that Request puts in its Authorization header.
    o.AccessToken = QString::fromLatin1(kKey);
    o.MaxPerAddress = std::max(8, threads);  // every load connection comes from 127.0.0.1
    // Port 0 lets the system choose a free port, so the benchmark does not collide with a running
    // server. The chosen one is read later through server.Port().
    o.Port = QStringLiteral("0");
    server.Start(o);
    // One endpoint to load. Database says whether the same work is also measured without HTTP.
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
    // Calling Handle directly records the body without a socket. The bare daemon then sends as
    // many bytes as ours, and the difference between the two is what our server adds to plain
    // HTTP.
    for (const TCase& c : cases)
        bare.Replies[c.Path] = server.Handle(QString::fromLatin1(c.Path), c.Body).Body;
    // The port stays zero from the initializer, so the kernel picks one. It is read back from the
    // daemon after the start.
    sockaddr_in bareAddr{};
    bareAddr.sin_family = AF_INET;
    bareAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    struct MHD_Daemon* d = MHD_start_daemon(MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ITC,
                                            0, nullptr, nullptr, &BareAccess, &bare, MHD_OPTION_SOCK_ADDR, &bareAddr,
                                            MHD_OPTION_CONNECTION_LIMIT, 256u, MHD_OPTION_CONNECTION_TIMEOUT, 30u,
                                            MHD_OPTION_END);
    if (!d) {
        std::fprintf(stderr, "the bare daemon did not start\n");
        return 1;
    }
    const quint16 barePort = MHD_get_daemon_info(d, MHD_DAEMON_INFO_BIND_PORT)->port;
    // Printed with the results so that figures taken on a busy machine can be recognised. The
    // zeros remain if the system gives no values.
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("%d connections, %d s per endpoint, database %s, load average %.2f %.2f %.2f\n", threads, seconds,
                dbPath.isEmpty() ? "demo shop" : dbPath.toLocal8Bit().constData(), load[0], load[1], load[2]);
    std::printf("%-20s %12s %9s %12s %9s %7s %14s %7s\n", "endpoint", "ours req/s", "p99 ms", "bare req/s", "p99 ms",
                "ratio", "no-HTTP req/s", "ratio");
    for (const TCase& c : cases) {
        const TFigures ours = LoadHttp(server.Port(), c.Path, c.Body, threads, seconds);
        const TFigures ref = LoadHttp(barePort, c.Path, c.Body, threads, seconds);
        // Stays at zero for an endpoint without database work, whose last two columns are then not
        // printed.
        TFigures direct;
        // The direct run calls the same Handle from the same number of threads, with no socket in
        // between. The ratio to it shows what the HTTP layer costs on top of the request's own
        // work.
        if (c.Database)
            direct = Measure(threads, seconds, [&](int, bool& ok) {
                ok = server.Handle(QString::fromLatin1(c.Path), c.Body).Body.contains("SUCCESS");
                return true;
            });
        // The ratio is ours divided by the reference: 8000 against 10000 requests per second gives
        // 0.80. It is printed as zero when the reference finished nothing.
        std::printf("%-20s %12.0f %9.2f %12.0f %9.2f %7.2f", c.Path.constData(), ours.Rps, ours.P99Ms, ref.Rps, ref.P99Ms,
                    ref.Rps > 0 ? ours.Rps / ref.Rps : 0.0);
        if (c.Database)
            std::printf(" %14.0f %7.2f", direct.Rps, direct.Rps > 0 ? ours.Rps / direct.Rps : 0.0);
        if (ours.Errors || ref.Errors || direct.Errors)
            std::printf("  errors %ld/%ld/%ld", ours.Errors, ref.Errors, direct.Errors);
        std::printf("\n");
        // A run takes minutes, so each line is pushed out at once even when the output goes to a
        // file or a pipe.
        std::fflush(stdout);
    }
    // The daemon must stop while bare is still alive, since its handler reads from it.
    MHD_stop_daemon(d);

    // ---- the invoice list beside the outside references
    const QString sql = QString::fromLatin1(kInListSql);
    const QByteArray listPath = "/GETININVOICELIST";
    // Warm: every load connection's attachment is in the pool.
    LoadHttp(server.Port(), listPath, "{}", threads, 1);
    // Measured again instead of taken from the table above, so that it lies close in time to the
    // references it is compared with.
    const TFigures ours = LoadHttp(server.Port(), listPath, "{}", threads, seconds);
    TFigures floor, perRequest;
    {
        // What one thread keeps between steps. The query uses the transaction and the transaction
        // the attachment, so the members stand in that order and are destroyed in reverse.
        struct TKept {
            std::unique_ptr<TFbDatabase> DB;
            std::unique_ptr<TFbTransaction> TR;
            std::unique_ptr<TFbQuery> Q;
        };
        std::vector<TKept> kept(static_cast<size_t>(threads));
        floor = Measure(threads, seconds, [&](int t, bool& ok) {
            TKept& k = kept[size_t(t)];
            // Each thread attaches in its own first step, so that one sample includes opening the
            // attachment. The later ones hold only the transaction and the statement.
            if (!k.DB) {
                k.DB = std::make_unique<TFbDatabase>();
                k.DB->AssignConnectionParams(model);
                k.DB->Open();
                k.TR = std::make_unique<TFbTransaction>(nullptr, k.DB.get());
                // The attachment-per-request reference below passes the same values, so the two
                // differ in the attachment and not in the kind of transaction.
                k.TR->SetParams(false, false, false);
                k.Q = std::make_unique<TFbQuery>(nullptr, k.TR.get());
                k.Q->SetSQL(sql);
            }
            ok = FetchList(*k.Q, *k.TR);
            return true;
        });
        // Runs after the threads are joined. The query goes first, then the transaction, and the
        // attachment is closed last; a slot whose thread never made a step has none.
        for (TKept& k : kept) {
            k.Q.reset();
            k.TR.reset();
            if (k.DB)
                k.DB->Close();
        }
    }
    // Everything is local to the step, so each request pays for attaching, preparing and
    // detaching.
    perRequest = Measure(threads, seconds, [&](int, bool& ok) {
        TFbDatabase db;
        db.AssignConnectionParams(model);
        db.Open();
        // A session variable lives only as long as its attachment, so a new attachment has to be
        // given the user each time.
        FibSetContextVariable(&db, csSession, QStringLiteral("ID_DB_USERS"), QString::number(admin));
        TFbTransaction tr(nullptr, &db);
        tr.SetParams(false, false, false);
        TFbQuery q(nullptr, &tr);
        q.SetSQL(sql);
        ok = FetchList(q, tr);
        db.Close();
        return true;
    });

    // The Python server attaches in a process of its own: an embedded
    // database must be free of ours first.
    server.Stop();
    // Comes after the stop, when no request is using an attachment any more; a pooled one left
    // open would still hold the database.
    CloseIdleAttachments();
    // Copied before the model is closed, because the Python process needs them to attach on its
    // own.
    const QString dbName = model.DatabaseName, user = model.UserName, password = model.Password;
    model.Close();
    // Only the attachment is closed. The object itself stays, because the Python server still has
    // to open this database.
    if (scratch)
        scratch->DB()->Close();
    TFigures python;
    QString pythonError;
    {
        // Declared before the process, so the folder with the script is removed only after the
        // process object is gone.
        QTemporaryDir dir;
        const QString script = dir.filePath(QStringLiteral("reference_server.py"));
        QFile f(script);
        if (f.open(QIODevice::WriteOnly))
            f.write(kPythonServer);
        // Closing writes out the buffered text, and python3 must find the complete script.
        f.close();
        QProcess py;
        // Port 0: the server prints "ready <port>" once it listens.
        py.start(QStringLiteral("python3"), {script, QStringLiteral("0"), dbName, user, password,
                                             QString::fromLatin1(kKey), QString::number(seconds * 3 + 60)});
        // The statement goes through standard input, which the script reads to its end. Without
        // closing the channel below it would wait forever and never print its port.
        py.write(sql.toUtf8());
        py.closeWriteChannel();
        // Waits for a full line. It gives up when the process ends or when 60 seconds pass without
        // output.
        while (py.state() == QProcess::Running && !py.canReadLine() && py.waitForReadyRead(60000)) {
        }
        const QList<QByteArray> ready = py.readLine().trimmed().split(' ');
        // Only a line such as "ready 41234" gives a port. Anything else, an empty line included,
        // becomes 0 and is handled as a failed start.
        const quint16 pyPort = ready.size() == 2 && ready[0] == "ready" ? quint16(ready[1].toUInt()) : 0;
        if (!pyPort) {
            pythonError = QString::fromLocal8Bit(py.readAllStandardError());
        } else {
            // One second of load whose result is dropped, matching the warm run our server had.
            LoadHttp(pyPort, listPath, "{}", threads, 1);
            python = LoadHttp(pyPort, listPath, "{}", threads, seconds);
        }
        // The server loops until its own timer fires, so it is ended here, and waiting for it
        // keeps the process object from being destroyed while it still runs.
        py.kill();
        py.waitForFinished(10000);
        // Failed requests may have left a traceback, of which the last 2000 characters are kept
        // for the report.
        if (python.Errors)
            pythonError += QString::fromLocal8Bit(py.readAllStandardError()).right(2000);
    }
    getloadavg(load, 3);
    std::printf("\n%s on %d connections beside the references (load average %.2f %.2f %.2f):\n", listPath.constData(),
                threads, load[0], load[1], load[2]);
    // The last column is our rate divided by that of the line, so above 1 ours is faster: 3000
    // against 1500 gives 2.00. Our own line therefore shows 1.00.
    auto line = [&](const char* What, const TFigures& F) {
        std::printf("  %-58s %9.0f req/s  p99 %7.2f ms  ours/this %6.2f", What, F.Rps, F.P99Ms,
                    F.Rps > 0 ? ours.Rps / F.Rps : 0.0);
        if (F.Errors)
            std::printf("  errors %ld", F.Errors);
        std::printf("\n");
    };
    line("ours (HTTP, pooled attachments, kept statements)", ours);
    line("Python http.server, kept attachment per thread (goal >= 2)", python);
    line("floor: bare statement on a kept attachment, no HTTP", floor);
    line("attachment per request, no HTTP (the old way; goal >= 10)", perRequest);
    // A Python server that did not start is no reason to fail: its line shows zeros and the cause
    // is printed here.
    if (!pythonError.isEmpty())
        std::printf("  Python reference: %s\n", pythonError.trimmed().toLocal8Bit().constData());
    std::fflush(stdout);
    return 0;
}
