// Requests to a peer workstation's HTTP server, against a small stub server
// on 127.0.0.1 run by the test; and the folder-scan list file.
#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "datamodule/AutoScanDirs.h"
#include "datamodule/HttpPeer.h"
#include "settings/AppIniFile.h"
#include "datamodule/tests/ErrorOf.h"
#include "core/tests/TestEvents.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace {
// Serves a fixed number of requests, one at a time, then stops.
class StubServer {
public:
    // One request as it arrived: the head without the blank line that ends it, and the body bytes
    // after that line. The order in m_seen is the order of arrival.
    struct Seen {
        QByteArray head;
        QByteArray body;
    };
    explicit StubServer(int requests)
    {
        // The promise is fulfilled on the constructing thread before the server thread starts, so
        // ready.get() below returns at once.
        std::promise<quint16> port;
        auto ready = port.get_future();
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port; getsockname() then reads the chosen number back
        // into the same structure.
        a.sin_port = 0;
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 4);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        port.set_value(ntohs(a.sin_port));
        // The socket is already listening when the thread starts, so a client that connects right
        // after the constructor waits in the backlog instead of being refused.
        m_thread = std::thread([this, requests]() {
            for (int i = 0; i < requests; ++i) {
                // Ten seconds without a connection end the thread, so a test that sends fewer
                // requests than announced is delayed, not hung, in the destructor's join().
                pollfd pfd{m_listen, POLLIN, 0};
                if (::poll(&pfd, 1, 10000) <= 0)
                    return;
                const int c = ::accept(m_listen, nullptr, nullptr);
                if (c < 0)
                    return;
                serve(c);
                ::close(c);
            }
        });
        m_port = ready.get();
    }
    // The thread still polls m_listen, so it is joined before the socket is closed.
    ~StubServer()
    {
        m_thread.join();
        ::close(m_listen);
    }
    quint16 Port() const { return m_port; }
    // Returns a copy taken under the lock, because serve() appends from the server thread.
    std::vector<Seen> Requests()
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_seen;
    }

private:
    // Appends at most 4096 bytes per call. False means five seconds of silence, an error or a
    // closed connection, and each of these ends the caller's loop.
    static bool readMore(int fd, QByteArray& data)
    {
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, 5000) <= 0)
            return false;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        data.append(buf, int(n));
        return true;
    }
    void serve(int fd)
    {
        QByteArray data;
        int headEnd = -1;
        // The head may come in several pieces. The search runs before each read, so no read blocks
        // once the blank line is in the buffer.
        while ((headEnd = int(data.indexOf("\r\n\r\n"))) < 0 && readMore(fd, data)) {
        }
        if (headEnd < 0)
            return;
        const QByteArray head = data.left(headEnd);
        // Stays 0 without a Content-Length line, and then no further body bytes are awaited.
        int length = 0;
        // Splitting at the line feed leaves a carriage return on each line; trimmed() removes it
        // before toInt(). 15 is the length of "content-length:".
        for (const QByteArray& line : head.split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toInt();
        // The read that completed the head may have brought part of the body too. The 4 skips the
        // two line ends that close the head.
        QByteArray body = data.mid(headEnd + 4);
        while (body.size() < length && readMore(fd, body)) {
        }
        {
            // Recorded before the reply goes out, so a client that has its answer, or has given up
            // on /slow, finds its request in the list. The inner block frees the lock before the
            // sleep.
            std::lock_guard<std::mutex> l(m_lock);
            m_seen.push_back({head, body});
        }
        // "POST /slow HTTP/1.1" split at blanks gives "/slow" at index 1; value() yields an empty
        // array when there is no such part.
        const QByteArray path = head.split(' ').value(1);
        QByteArray reply;
        if (path == "/slow") {
            // Outlasts the client's time-out, so the client may be gone when the reply is sent.
            // MSG_NOSIGNAL then keeps SIGPIPE from ending the test process.
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
        } else if (path == "/missing") {
            reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\nConnection: close\r\n\r\nnone";
        } else {
            // Content-Length counts bytes, not characters: these 19 characters take 25 bytes in
            // UTF-8, as the six Cyrillic letters need two each.
            const QByteArray text = QStringLiteral("{\"answer\":\"Готово\"}").toUtf8();
            reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=UTF-8\r\nContent-Length: " +
                    QByteArray::number(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
        }
        ::send(fd, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
    }
    int m_listen = -1;
    std::thread m_thread;
    quint16 m_port = 0;
    std::mutex m_lock;
    std::vector<Seen> m_seen;
};
}  // namespace

TEST(LookupsHttp, PeerRequestsAndFailures)
{
    QTemporaryDir dir;
    TAppIniFile ini(dir.filePath(QStringLiteral("local.ini")));
    // Must equal the number of queries below that reach the server; the thread stops after the
    // third.
    StubServer server(3);
    ini.SetHTTPClientHost(QStringLiteral("127.0.0.1"));
    ini.SetHTTPClientPort(QString::number(server.Port()));

    THttpPeerRequest r;
    r.Proc = QStringLiteral("GETMARKSTATUS");
    r.PostData = QStringLiteral("{\"code\":\"марка\"}");
    EXPECT_EQ(HttpClientQueryData(r, &ini), QStringLiteral("{\"answer\":\"Готово\"}"));

    // The error text is built from the status code and the reason phrase; the reply's body "none"
    // does not appear in it.
    r.Proc = QStringLiteral("missing");
    EXPECT_EQ(ErrorOf([&] { HttpClientQueryData(r, &ini); }), QStringLiteral("Ошибка: 404: Not Found"));

    // A full address is used as it stands; a reply later than the time-out
    // counts as no answer.
    r.Proc = QStringLiteral("http://127.0.0.1:%1/slow").arg(server.Port());
    r.Timeout = 1;
    EXPECT_EQ(ErrorOf([&] { HttpClientQueryData(r, &ini); }), QStringLiteral("Нет подключения к серверу"));

    // The timed-out request counts too, since it is recorded before the delay. The size is
    // asserted first because seen[0] is read next.
    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 3u);
    // Header names are case-insensitive, so the whole head is lowered; this is why the path is
    // compared as "getmarkstatus". The body further down is compared unchanged.
    const QString head = QString::fromUtf8(seen[0].head).toLower();
    EXPECT_TRUE(head.startsWith(QStringLiteral("post /getmarkstatus http/1.1")));
    EXPECT_TRUE(head.contains(QStringLiteral("content-type: application/json; charset=utf-8")));
    EXPECT_TRUE(head.contains(QStringLiteral("cache-control: no-cache")));
    EXPECT_TRUE(head.contains(QStringLiteral("accept-language: ru")));
    EXPECT_EQ(QString::fromUtf8(seen[0].body), QStringLiteral("{\"code\":\"марка\"}"));
}

TEST(LookupsHttp, NoServerMeansNoConnection)
{
    QTemporaryDir dir;
    TAppIniFile ini(dir.filePath(QStringLiteral("local.ini")));
    // Bound, not listening: connections are refused, and nothing else gets it.
    const TReservedLoopbackPort closed;
    // Here the host carries its own scheme, while the test above sets a bare address; both forms
    // are accepted.
    ini.SetHTTPClientHost(QStringLiteral("http://127.0.0.1"));
    ini.SetHTTPClientPort(closed.Text());
    THttpPeerRequest r;
    r.Proc = QStringLiteral("x");
    r.Timeout = 2;
    EXPECT_EQ(ErrorOf([&] { HttpClientQueryData(r, &ini); }), QStringLiteral("Нет подключения к серверу"));
}

TEST(LookupsHttp, FolderScanListFile)
{
    QTemporaryDir dir;
    TClientDataSet t;
    // A folder without a list file is no error: the call succeeds and leaves an empty table with
    // its fields defined, ready for Append().
    ASSERT_TRUE(GetAutoScanDirIni(t, dir.path()));
    EXPECT_EQ(t.RecordCount(), 0);
    ASSERT_NE(t.FindField(QStringLiteral("DirFileName")), nullptr);
    t.Append();
    t.FieldByName(QStringLiteral("DirName"))->SetAsString(QStringLiteral("/srv/входящие"));
    t.FieldByName(QStringLiteral("DirCommand"))->SetAsInteger(2);
    t.Post();
    SaveAutoScanDirIni(t, dir.path());
    ASSERT_TRUE(QFile::exists(dir.filePath(QStringLiteral("AutoScanFiles.cds"))));

    // An older XML list is taken over once and removed.
    QFile::rename(dir.filePath(QStringLiteral("AutoScanFiles.cds")), dir.filePath(QStringLiteral("keep.cds")));
    // With the .cds file moved aside, the XML file is the one list the next load can find under a
    // known name.
    t.SaveToFile(dir.filePath(QStringLiteral("AutoScanFiles.xml")), dfXML);
    TClientDataSet u;
    ASSERT_TRUE(GetAutoScanDirIni(u, dir.path()));
    EXPECT_EQ(u.RecordCount(), 1);
    EXPECT_EQ(u.FieldByName(QStringLiteral("DirName"))->AsString(), QStringLiteral("/srv/входящие"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("AutoScanFiles.xml"))));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("AutoScanFiles.cds"))));

    // A broken file is reported, not thrown.
    QStringList alerts;
    // The handler holds a reference to the local list, so it must not outlive this test.
    SetHintHandler([&](const QString& Msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
        alerts << Msg;
        return nullptr;
    });
    QFile f(dir.filePath(QStringLiteral("AutoScanFiles.cds")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("not a data packet");
    // Closing flushes the text to disk before the load below reads it.
    f.close();
    TClientDataSet v;
    EXPECT_FALSE(GetAutoScanDirIni(v, dir.path()));
    SetHintHandler({});
    ASSERT_EQ(alerts.size(), 1);
    // Just the fixed beginning is compared; the cause after the carriage return is left open.
    EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("Ошибка при просмотре настроек параметров сканирования каталогов: \r")));
}
