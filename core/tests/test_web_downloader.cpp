// The resumable download against servers nobody here wrote: nginx (ranges,
// 206, Last-Modified), Python's http.server (a range answered with 200) and
// a stub that stalls for the read time-out.
#include "core/DataFolder.h"
#include "core/IniFile.h"
#include "core/WebFileDownloader.h"
#include "core/tests/nginx_server.h"
#include "core/tests/TestEvents.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace testsrv;

namespace {
// Serves /stall.bin (HEAD with ranges; a GET from the first byte sends half
// the file and then nothing; a ranged GET sends the rest), /nodate.bin
// (no Last-Modified) and /nolength.bin (no Content-Length).
const char* kStallStub = R"PY(
import sys, time
from http.server import ThreadingHTTPServer, BaseHTTPRequestHandler
N = 300000
DATA = bytes((i * 7 + 3) % 251 for i in range(N))
LM = "Wed, 21 Oct 2015 07:28:00 GMT"
class H(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def do_HEAD(self): self.answer(False)
    def do_GET(self): self.answer(True)
    def answer(self, body):
        if self.path == "/nodate.bin":
            self.send_response(200); self.send_header("Content-Length", "10"); self.end_headers()
            if body: self.wfile.write(b"0123456789")
            return
        if self.path == "/nolength.bin":
            self.send_response(200); self.send_header("Last-Modified", LM); self.send_header("Connection", "close"); self.end_headers()
            self.close_connection = True
            return
        rng = self.headers.get("Range")
        start = int(rng.split("=")[1].split("-")[0]) if rng else 0
        if rng:
            self.send_response(206); self.send_header("Content-Range", "bytes %d-%d/%d" % (start, N - 1, N))
        else:
            self.send_response(200)
        self.send_header("Content-Length", str(N - start)); self.send_header("Last-Modified", LM); self.end_headers()
        if not body: return
        try:
            if start == 0 and not rng:
                self.wfile.write(DATA[:N // 2]); self.wfile.flush(); time.sleep(30)
            else:
                self.wfile.write(DATA[start:]); self.wfile.flush()
        except Exception: pass
srv = ThreadingHTTPServer(("127.0.0.1", 0), H)
srv.daemon_threads = True
print(srv.server_address[1], flush=True)
srv.serve_forever()
)PY";

class Stub {
public:
    Stub()
    {
        if (m_proc.Start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(kStallStub)}))
            m_port = ReadPortLine(m_proc);
    }
    QString Url(const char* Path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(Path)); }
    bool Ok() const { return m_port > 0; }

private:
    TTestProcess m_proc;  // ended with the object
    int m_port = 0;
};

class WebDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "core_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        // The data folder (the resume record) in a folder of the test.
        SetAppFileName(m_app.path() + QStringLiteral("/orvcash"));
        m_www = m_dir.path() + QStringLiteral("/www/");
        m_out = m_dir.path() + QStringLiteral("/out/");
        QDir().mkpath(m_www);
        QByteArray data;
        data.reserve(3 * 1048576 + 123);
        for (int i = 0; i < 3 * 1048576 + 123; ++i)
            data.append(char((i * 31 + i / 4096) & 0xff));
        WriteBytes(m_www + QStringLiteral("big.bin"), data);
    }
    void TearDown() override { SetAppFileName(QString()); }
    QTemporaryDir m_app, m_dir;
    OwnLocalTempDir m_temp;
    QString m_www, m_out;
};

// A download stopped half-way, continued by the next GetFile from where it
// stopped; the result compared by sha256sum. A second GetFile over a complete
// temporary file does not download again; the old target is kept as ".old".
TEST_F(WebDownloaderTest, NginxDownloadStopsAndResumes)
{
    // Slowed so that a loaded machine cannot take the whole body between two
    // progress calls and leave nothing to resume.
    Nginx nginx(m_www, QStringLiteral("4m"));
    ASSERT_TRUE(nginx.Ok()) << "nginx-light is a test package";
    const QString target = m_out + QStringLiteral("big.bin");
    WriteBytes(target, "previous version");
    TWebFileDownloader d(nginx.Url(QStringLiteral("/big.bin")), true, target);
    EXPECT_EQ(d.InetFileSize(), 3 * 1048576 + 123);
    EXPECT_GT(d.InetFileDate(), 0);
    EXPECT_TRUE(d.Resumable());
    qint64 stoppedAt = 0;
    d.OnDownloadProgress = [&](QObject*, qint64 todo, qint64 done, bool& cont) {
        EXPECT_EQ(todo, 3 * 1048576 + 123);
        if (done > todo / 2) {
            cont = false;
            stoppedAt = done;
        }
    };
    EXPECT_FALSE(d.GetFile());
    ASSERT_GT(stoppedAt, 0);
    EXPECT_EQ(ReadBytes(target), QByteArray("previous version"));  // untouched while incomplete
    const qint64 kept = QFileInfo(d.TempFileName()).size();
    EXPECT_GE(kept, stoppedAt);
    EXPECT_LT(kept, d.InetFileSize());
    TIniFile rec(TWebFileDownloader::ResumeFileName());
    EXPECT_EQ(rec.ReadString(target, QStringLiteral("FileSize"), QString()), QString::number(d.InetFileSize()));

    // The next call goes on from the kept bytes.
    TWebFileDownloader again(nginx.Url(QStringLiteral("/big.bin")), true, target);
    qint64 firstDone = -1;
    again.OnDownloadProgress = [&](QObject*, qint64, qint64 done, bool&) {
        if (firstDone < 0)
            firstDone = done;
    };
    EXPECT_TRUE(again.GetFile());
    EXPECT_GE(firstDone, kept);
    EXPECT_EQ(Sha256Sum(target), Sha256Sum(m_www + QStringLiteral("big.bin")));
    EXPECT_EQ(ReadBytes(m_out + QStringLiteral("big.old")), QByteArray("previous version"));
    EXPECT_FALSE(QFile::exists(again.TempFileName()));
    EXPECT_EQ(QFileInfo(target).lastModified().toSecsSinceEpoch(),
              QFileInfo(m_www + QStringLiteral("big.bin")).lastModified().toSecsSinceEpoch());

    // A complete temporary file with its record: no request for the body.
    QFile::copy(target, again.TempFileName());
    TIniFile(TWebFileDownloader::ResumeFileName()).WriteString(target, QStringLiteral("FileDate"), DateTimeToStr(again.InetFileDate()));
    TIniFile(TWebFileDownloader::ResumeFileName()).WriteString(target, QStringLiteral("FileSize"), QString::number(again.InetFileSize()));
    TWebFileDownloader third(nginx.Url(QStringLiteral("/big.bin")), false, target);
    int calls = 0;
    third.OnDownloadProgress = [&](QObject*, qint64, qint64, bool&) { ++calls; };
    EXPECT_TRUE(third.GetFile());
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(Sha256OfFile(target), Sha256OfFile(m_www + QStringLiteral("big.bin")));
}

// A server that answers the range 1-1 with 200 is not resumable: a stopped
// download starts again from the first byte.
TEST_F(WebDownloaderTest, ServerWithoutRangesStartsAnew)
{
    PlainHttpServer srv(m_www);
    ASSERT_TRUE(srv.Ok());
    const QString target = m_out + QStringLiteral("big.bin");
    TWebFileDownloader d(srv.Url(QStringLiteral("/big.bin")), false, target);
    d.OnDownloadProgress = [&](QObject*, qint64 todo, qint64 done, bool& cont) { cont = done < todo / 3; };
    EXPECT_FALSE(d.GetFile());
    EXPECT_FALSE(d.Resumable());
    EXPECT_GT(QFileInfo(d.TempFileName()).size(), 0);
    TWebFileDownloader again(srv.Url(QStringLiteral("/big.bin")), false, target);
    qint64 firstDone = -1;
    again.OnDownloadProgress = [&](QObject*, qint64, qint64 done, bool&) {
        if (firstDone < 0)
            firstDone = done;
    };
    EXPECT_TRUE(again.GetFile());
    EXPECT_LT(firstDone, 3 * 1048576 / 3);
    EXPECT_EQ(Sha256Sum(target), Sha256Sum(m_www + QStringLiteral("big.bin")));
}

// The read time-out: on a resumable server the question offers to go on and
// the rest comes by a range; declined, the download fails the size check and
// keeps its temporary file.
TEST_F(WebDownloaderTest, ReadTimeoutAsksAndContinues)
{
    Stub stub;
    ASSERT_TRUE(stub.Ok());
    const QString target = m_out + QStringLiteral("stall.bin");
    {
        TWebFileDownloader d(stub.Url("/stall.bin"), false, target);
        d.TimeoutMs = 1500;
        QStringList asked;
        d.OnQuestion = [&](const QString& q) {
            asked << q;
            return false;
        };
        d.OnDownloadProgress = [](QObject*, qint64, qint64, bool&) {};
        try {
            d.GetFile();
            ADD_FAILURE() << "a short file passed";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Полученный файл отличается по размеру от оригинала (150000, оригинал: 300000). Копирование невозможно"));
        }
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked[0], TWebFileDownloader::TimeoutQuestion(true));
        EXPECT_TRUE(asked[0].contains(QStringLiteral("Сервер поддерживает докачку")));
        EXPECT_EQ(QFileInfo(d.TempFileName()).size(), 150000);
        EXPECT_FALSE(QFile::exists(target));
    }
    QFile::remove(GetAppDataFolder() + QStringLiteral("WebFileDownloader.ini"));
    TWebFileDownloader d(stub.Url("/stall.bin"), false, target);
    d.TimeoutMs = 1500;
    int asked = 0;
    d.OnQuestion = [&](const QString&) { return ++asked == 1; };
    d.OnDownloadProgress = [](QObject*, qint64, qint64, bool&) {};
    EXPECT_TRUE(d.GetFile());
    EXPECT_EQ(asked, 1);
    QByteArray expected;
    for (int i = 0; i < 300000; ++i)
        expected.append(char((i * 7 + 3) % 251));
    EXPECT_EQ(ReadBytes(target), expected);
}

// What the server does not give: a missing file, no date, no size.
TEST_F(WebDownloaderTest, MissingFileAndHeaders)
{
    Nginx nginx(m_www);
    ASSERT_TRUE(nginx.Ok());
    TWebFileDownloader missing(nginx.Url(QStringLiteral("/none.bin")), false, m_out + QStringLiteral("none.bin"));
    try {
        missing.GetFile();
        ADD_FAILURE() << "404 passed";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Ошибка: "))) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(QStringLiteral("404"))) << e.Message().toStdString();
    }
    EXPECT_FALSE(QFile::exists(m_out + QStringLiteral("none.bin")));
    Stub stub;
    ASSERT_TRUE(stub.Ok());
    TWebFileDownloader nodate(stub.Url("/nodate.bin"), false, m_out + QStringLiteral("nodate.bin"));
    EXPECT_EQ(nodate.InetFileDate(), 0);
    EXPECT_EQ(nodate.InetFileSize(), 10);
    TWebFileDownloader nolength(stub.Url("/nolength.bin"), false, m_out + QStringLiteral("nolength.bin"));
    EXPECT_EQ(nolength.InetFileSize(), 0);
    EXPECT_GT(nolength.InetFileDate(), 0);
}
}  // namespace
