#pragma once
// A pyftpdlib server for the FTP transfer tests: user "user" with password
// "secret" over a folder, optionally throttled (bytes per second), with every
// command the server receives written to a log file; and a second process
// that holds an exclusive lock on a file.
#include "core/tests/http_servers.h"
#include "core/tests/TestEvents.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ftptest {

inline const char* kServer = R"PY(
import sys, os, time, logging
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer
logging.disable(logging.CRITICAL)
root, rate, log, port = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
dos = len(sys.argv) > 5 and sys.argv[5] == "dos"
# The listing of a DOS/IIS server: "mm-dd-yy  hh:nnAM  <DIR>|size name".
class DosFS(AbstractedFS):
    def format_list(self, basedir, listing, ignore_err=True):
        for name in listing:
            p = os.path.join(basedir, name)
            st = os.stat(p)
            t = time.strftime("%m-%d-%y  %I:%M%p", time.localtime(st.st_mtime))
            size = "<DIR>         " if os.path.isdir(p) else "%14d" % st.st_size
            yield ("%s       %s %s\r\n" % (t, size, name)).encode("utf8")
a = DummyAuthorizer()
a.add_user("user", "secret", root, perm="elradfmwMT")
class Handler(FTPHandler):
    authorizer = a
    def pre_process_command(self, line, cmd, arg):
        with open(log, "a") as f: f.write(line + "\n")
        return FTPHandler.pre_process_command(self, line, cmd, arg)
if dos:
    Handler.abstracted_fs = DosFS
    Handler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k not in ("MLSD", "MLST")}
if rate > 0:
    class DTP(ThrottledDTPHandler):
        read_limit = rate
        write_limit = rate
    Handler.dtp_handler = DTP
srv = FTPServer(("127.0.0.1", port), Handler)
print(srv.address[1], flush=True)
srv.serve_forever()
)PY";

class Server : public testsrv::ChildServer {
public:
    // Serves Root (throttled to Rate bytes/s when Rate > 0) on Port (0: any).
    // With Dos the server lists folders as DOS/IIS servers do and knows no MLSD.
    bool Run(const QString& Root, int Rate = 0, int OnPort = 0, bool Dos = false)
    {
        root = Root;
        log = dir.filePath("commands.log");
        return Start(QString::fromUtf8(kServer), {Root, QString::number(Rate), log, QString::number(OnPort),
                                                   Dos ? QStringLiteral("dos") : QStringLiteral("unix")});
    }
    QStringList Commands() const
    {
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    void ClearCommands() const { QFile::remove(log); }
    QString PortText() const { return QString::number(port); }
    QString root, log;
};

// Holds an exclusive flock() on a file until the object goes.
class LockHolder {
public:
    explicit LockHolder(const QString& File)
    {
        p.Start(QStringLiteral("flock"), {QStringLiteral("-x"), File, QStringLiteral("sleep"), QStringLiteral("600")});
        // Held once a lock of our own is refused.
        const QByteArray name = QFile::encodeName(File);
        WaitUntilNoEvents([&name] {
            const int fd = ::open(name.constData(), O_RDONLY);
            if (fd < 0) return false;
            const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
            ::close(fd);
            return held;
        });
    }
    TTestProcess p;
};

}  // namespace ftptest
