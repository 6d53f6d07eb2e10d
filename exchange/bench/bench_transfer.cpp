// bench_transfer: background folder transfers beside outside tools in the
// same run, on this machine.
// - FTP (pyftpdlib on 127.0.0.1): download and upload of one big file and of
//   many small files through TznFTPThread, and the same with the curl
//   command line (one curl process per direction; the small files through one
//   curl call with all URLs, so it reuses its connection). Prints the
//   thread/curl time ratio of each (goal <= 1.2).
//   The small files are moved by curl in active mode (-P): libcurl 7.88
//   (Debian 12) may start a passive data connection only when its wait of up
//   to 1 s runs out (the connect is begun while the reply is read and the
//   next wait watches no socket), which made curl take ~0.25 s a file and the
//   reference unfair. In active mode the server connects and curl waits on
//   its listening socket. The thread moves them in active mode too, so both
//   sides pay for the same kind of data connection. For the record each
//   small-file line is followed by curl taking the thread's own steps for
//   each file (size and time before a download; listing, temporary name and
//   rename around an upload).
// - Folder copy: TznCopyFilesThread on one large file with the default
//   16 KiB block and with 1 MiB, beside cp. Prints the ratio to cp
//   (goal <= 1.5 at 1 MiB; the default is printed for the record).
// Each small-file timing waits until the closed connections of the one before
// have left TIME_WAIT (at most 65 s): thousands of them crowd the port range
// and slow down whichever timing comes next.
//
//   bench_transfer [--big-mb 500] [--small 2000] [--copy-mb 1024] [--dir <folder>]
//                  [--server-log <file>] [--small-passive]
//   --server-log: the server writes every command and reply there with the
//   time and the session, to see where a transfer spends its time.
//   --small-passive: the thread moves the small files in passive mode (its
//   default) instead of curl's active mode.
#include "core/bench/BenchWait.h"
#include "core/tests/http_servers.h"
#include "exchange/CopyFilesThread.h"
#include "exchange/FtpThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

namespace {

const char* kServer = R"PY(
import sys, time, logging
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.disable(logging.CRITICAL)
a = DummyAuthorizer()
a.add_user("user", "secret", sys.argv[1], perm="elradfmwMT")
class Handler(FTPHandler):
    authorizer = a
# With a log file: every command and reply with the time and the session.
if len(sys.argv) > 2:
    log = open(sys.argv[2], "a", buffering=1)
    sessions = iter(range(1, 1 << 30))
    def session(self):
        if not hasattr(self, "session_no"): self.session_no = next(sessions)
        return self.session_no
    def pre(self, line, cmd, arg):
        log.write("%.6f %d > %s\n" % (time.time(), session(self), line))
        return FTPHandler.pre_process_command(self, line, cmd, arg)
    def respond(self, resp, logfun=None):
        log.write("%.6f %d < %s\n" % (time.time(), session(self), resp[:70]))
        return FTPHandler.respond(self, resp)
    Handler.pre_process_command = pre
    Handler.respond = respond
srv = FTPServer(("127.0.0.1", 0), Handler)
srv.max_cons = 0
print(srv.address[1], flush=True)
srv.serve_forever()
)PY";

void WriteFile(const QString& name, qint64 size)
{
    QDir().mkpath(QFileInfo(name).path());
    QFile f(name);
    f.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < block.size(); ++i) block[i] = char(i * 131 % 251);
    for (qint64 left = size; left > 0; left -= block.size()) f.write(block.constData(), std::min<qint64>(left, block.size()));
}

// Writes the dirty pages out so that each timing starts from the same state.
void Sync() { QProcess::execute("sync", {}); }

int CountFiles(const QString& dir) { return int(QDir(dir).entryList(QDir::Files).size()); }

// TCP connections of this machine that are closed and wait out TIME_WAIT.
int TimeWaitCount()
{
    int n = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> cols = line.simplified().split(' ');
            if (cols.size() > 3 && cols[3] == "06") ++n;
        }
    }
    return n;
}

// Each small-file timing moves thousands of files over as many data
// connections; the kernel keeps each closed one for a minute, and the next
// timing's connections then find the port range crowded (its connects and
// binds slow down). So a timing starts once the connections of the one
// before have gone, or after 65 s.
int g_timeWaitBase = 0;
void Settle()
{
    QElapsedTimer t;
    t.start();
    while (TimeWaitCount() > g_timeWaitBase + 300 && t.elapsed() < 65000) QThread::msleep(500);
}

template <class T>
double RunThread(T* t)
{
    Sync();
    bool done = false;
    QString error;
    t->OnTerminate = [&](T* x) {
        done = true;
        error = x->ExceptionMessage();
    };
    QElapsedTimer timer;
    timer.start();
    t->Start();
    BenchWaitUntil([&] { return done; }, "transfer thread");
    const double s = timer.nsecsElapsed() / 1e9;
    if (!error.isEmpty()) std::printf("  error: %s\n", qPrintable(error));
    return s;
}

double RunProcess(const QString& program, const QStringList& args)
{
    Sync();
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    p.start(program, args);
    if (!p.waitForFinished(kBenchWaitTimeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        throw Exception(program + QStringLiteral(" did not finish in time"));
    }
    const double s = timer.nsecsElapsed() / 1e9;
    if (p.exitCode() != 0) std::printf("  %s exited with %d\n", qPrintable(program), p.exitCode());
    return s;
}

TznFTPThread* FtpJob(int port, TWorkMode mode, const QString& remote, const QString& local, bool passive = true)
{
    auto* t = new TznFTPThread(ftpEnIndy);
    t->Host = QStringLiteral("127.0.0.1");
    t->Port = QString::number(port);
    t->Username = QStringLiteral("user");
    t->Password = QStringLiteral("secret");
    t->WorkMode = mode;
    t->Passive = passive;
    t->Directory = remote;
    t->LocalDirectory = local;
    t->ShowResultFilesCount = false;
    return t;
}

void Line(const char* what, double ours, double theirs, double goal)
{
    std::printf("%-40s %8.2f s  reference %8.2f s  ratio %5.2f", what, ours, theirs, ours / theirs);
    if (goal > 0) std::printf("  (goal <= %.1f)\n", goal);
    else std::printf("  (for the record)\n");
}

}  // namespace

static int Bench(QCoreApplication& app)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qint64 bigMb = 500, copyMb = 1024;
    int small = 2000;
    QString base = QDir::tempPath(), serverLog;
    bool smallPassive = false;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--big-mb") bigMb = args[++i].toLongLong();
        else if (args[i] == "--small") small = args[++i].toInt();
        else if (args[i] == "--copy-mb") copyMb = args[++i].toLongLong();
        else if (args[i] == "--dir") base = args[++i];
        else if (args[i] == "--server-log") serverLog = args[++i];
    smallPassive = args.contains(QStringLiteral("--small-passive"));
    }
    QTemporaryDir work(base + "/bench_transfer_XXXXXX");
    const QString root = work.filePath("server"), local = work.filePath("local");
    QDir().mkpath(root + "/big");
    QDir().mkpath(root + "/small");
    WriteFile(root + "/big/big.bin", bigMb << 20);
    for (int i = 0; i < small; ++i) WriteFile(root + QStringLiteral("/small/f%1.txt").arg(i), 2048);
    testsrv::ChildServer srv;
    QStringList serverArgs{root};
    if (!serverLog.isEmpty()) serverArgs << serverLog;
    if (!srv.Start(QString::fromUtf8(kServer), serverArgs)) {
        std::printf("no FTP server (python3-pyftpdlib)\n");
        return 1;
    }
    const QString url = QStringLiteral("ftp://user:secret@127.0.0.1:%1").arg(srv.port);
    std::printf("FTP on 127.0.0.1, %lld MB file, %d files of 2 KB\n", bigMb, small);
    g_timeWaitBase = TimeWaitCount();

    // Big file down and up.
    double ours = RunThread(FtpJob(srv.port, wmRead, "/big", local + "/big"));
    double curl = RunProcess("curl", {"-s", "-o", work.filePath("curl.bin"), url + "/big/big.bin"});
    Line("download big file", ours, curl, 1.2);
    QFile::remove(work.filePath("curl.bin"));
    ours = RunThread(FtpJob(srv.port, wmWrite, "/up", local + "/big"));
    curl = RunProcess("curl", {"-s", "-T", local + "/big/big.bin", url + "/upcurl/", "--ftp-create-dirs"});
    Line("upload big file", ours, curl, 1.2);
    QDir(root + "/up").removeRecursively();
    QDir(root + "/upcurl").removeRecursively();
    QDir(local + "/big").removeRecursively();

    // Many small files down and up.
    Settle();
    ours = RunThread(FtpJob(srv.port, wmRead, "/small", local + "/small", smallPassive));
    QStringList down{"-s", "--create-dirs", "-P", "127.0.0.1"};
    for (int i = 0; i < small; ++i)
        down << "-o" << work.filePath(QStringLiteral("curlsmall/f%1.txt").arg(i)) << url + QStringLiteral("/small/f%1.txt").arg(i);
    Settle();
    curl = RunProcess("curl", down);
    Line("download small files", ours, curl, 1.2);
    std::printf("  curl moves the small files in active mode (-P): its passive data connections may wait up to 1 s each;"
                " the thread in %s mode\n", smallPassive ? "passive" : "active");
    std::printf("  files received: thread %d, curl %d\n", CountFiles(local + "/small"), CountFiles(work.filePath("curlsmall")));
    // curl taking the thread's steps for each file: the size and time that
    // name the temporary file, then the file.
    QDir().mkpath(work.filePath("curlsteps"));
    QStringList downSteps{"-s"};
    for (int i = 0; i < small; ++i) {
        const QString name = QStringLiteral("/small/f%1.txt").arg(i);
        if (i > 0) downSteps << "--next";
        else downSteps << "-Q" << "TYPE I";  // no SIZE in ASCII mode
        downSteps << "-P" << "127.0.0.1" << "-Q" << "SIZE " + name << "-Q" << "MDTM " + name << "-o"
                  << work.filePath(QStringLiteral("curlsteps/f%1.txt").arg(i)) << url + name;
    }
    Settle();
    Line("  the same, curl with SIZE and MDTM", ours, RunProcess("curl", downSteps), 0);
    std::printf("  files received by curl with SIZE and MDTM: %d\n", CountFiles(work.filePath("curlsteps")));
    QDir(work.filePath("curlsteps")).removeRecursively();
    Settle();
    ours = RunThread(FtpJob(srv.port, wmWrite, "/upsmall", local + "/small", smallPassive));
    QStringList up{"-s", "--ftp-create-dirs", "-P", "127.0.0.1"};
    for (int i = 0; i < small; ++i)
        up << "-T" << work.filePath(QStringLiteral("curlsmall/f%1.txt").arg(i)) << url + "/upcurlsmall/";
    Settle();
    curl = RunProcess("curl", up);
    Line("upload small files", ours, curl, 1.2);
    std::printf("  files sent: thread %d, curl %d\n", CountFiles(root + "/upsmall"), CountFiles(root + "/upcurlsmall"));
    // curl taking the thread's steps for each file: the name listing of the
    // target, the upload under a temporary name, the rename.
    QStringList upSteps{"-s"};
    for (int i = 0; i < small; ++i) {
        const QString name = QStringLiteral("f%1.txt").arg(i), temp = "_ZNFTPTEMP_" + name + "_2048.ZNFTPTMP";
        if (i > 0) upSteps << "--next";
        upSteps << "-P" << "127.0.0.1" << "--list-only" << "-o" << QProcess::nullDevice() << url + "/upcurlsteps/"
                << "--next" << "-P" << "127.0.0.1" << "-T" << work.filePath("curlsmall/" + name)
                << url + "/upcurlsteps/" + temp << "-Q" << "-RNFR /upcurlsteps/" + temp << "-Q"
                << "-RNTO /upcurlsteps/" + name;
    }
    QDir().mkpath(root + "/upcurlsteps");
    Settle();
    Line("  the same, curl with listing and rename", ours, RunProcess("curl", upSteps), 0);
    std::printf("  files sent by curl with rename: %d\n", CountFiles(root + "/upcurlsteps"));
    std::printf("  each small-file timing started once the closed connections of the one before had left"
                " TIME_WAIT (at most 65 s): %d such connections on this machine at the end\n", TimeWaitCount());
    srv.Stop();
    QDir(root).removeRecursively();
    QDir(local).removeRecursively();
    QDir(work.filePath("curlsmall")).removeRecursively();

    // The folder copy beside cp.
    const QString src = work.filePath("copysrc");
    WriteFile(src + "/copy.bin", copyMb << 20);
    std::printf("Folder copy, %lld MB file\n", copyMb);
    for (int64_t block : {int64_t(16384), int64_t(1 << 20)}) {
        const double cp = RunProcess("cp", {src + "/copy.bin", work.filePath("cp.bin")});
        QFile::remove(work.filePath("cp.bin"));
        auto* t = new TznCopyFilesThread;
        t->Directory = src;
        t->LocalDirectory = work.filePath("copydst");
        t->ShowResultFilesCount = false;
        t->SendBufferSize = block;
        const double s = RunThread(t);
        Line(block == 16384 ? "copy thread, 16 KiB blocks (default)" : "copy thread, 1 MiB blocks", s, cp,
             block == 16384 ? 0 : 1.5);
        QDir(work.filePath("copydst")).removeRecursively();
    }
    return 0;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        return Bench(app);
    } catch (const Exception& e) {
        std::printf("error: %s\n", qPrintable(e.Message()));
        return 1;
    }
}
