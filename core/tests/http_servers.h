/*
 * Keeps two Python server scripts as string literals and runs them through ChildServer, which
 * writes a script into its temporary folder, starts the interpreter on it and takes the port from
 * the first line printed. The scripts print after binding, so a client can connect once Start
 * returns true. TestCA makes certificate files with openssl through Sh; for HTTPS, Make has to
 * succeed first, and cert() and key() are then passed to Start in that order. The TestCA object
 * must outlive the script's loading of them, since its folder goes with it.
 */
#pragma once
// Test servers on 127.0.0.1: an HTTP(S) server (Python's http.server) with a
// few fixed routes, and an FTP server (pyftpdlib). Each runs as a child
// process on a port the system picks (it prints it) and is stopped, with
// whatever it started, when the object goes.
#include "core/tests/TestEvents.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace testsrv {

// A certificate and its key as arguments switch the server to TLS. The request body is read before
// answering, because an HTTP/1.1 connection stays open and leftover bytes would be taken for the
// next request. /redirect/2 leads to /redirect/1 and then /redirect/0, which answers 200: two
// redirects in all. Hits are counted without the query while the routes compare it too, so /loop?x
// counts as /loop yet gets 404.
inline const char* kHttpScript = R"PY(
import sys, ssl, time, socket, threading
from http.server import ThreadingHTTPServer, BaseHTTPRequestHandler
hits = {}
class H(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def send(self, code, body=b"", headers=()):
        self.send_response(code)
        for k, v in headers: self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD": self.wfile.write(body)
    def handle_any(self):
        p = self.path
        n = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(n) if n else b""
        hits[p.split("?")[0]] = hits.get(p.split("?")[0], 0) + 1
        if p == "/echo":
            out = self.command.encode() + b"\n"
            for k, v in self.headers.items(): out += (k + ": " + v + "\n").encode()
            self.send(200, out + b"\n" + body, [("X-Content-Length", "77")])
        elif p.startswith("/redirect/"):
            k = int(p.split("/")[2])
            if k == 0: self.send(200, b"done")
            else: self.send(302, b"", [("Location", "../redirect/%d" % (k - 1))])
        elif p == "/loop": self.send(302, b"loop", [("Location", "/loop")])
        elif p == "/hits": self.send(200, str(hits.get("/loop", 0)).encode())
        elif p == "/see-other": self.send(303, b"", [("Location", "/echo")])
        elif p == "/keep": self.send(307, b"", [("Location", "/echo")])
        elif p == "/created": self.send(201, b"made", [("Location", "/echo")])
        elif p == "/missing": self.send(404, b"not here")
        elif p == "/lastmod":
            self.send(200, b"dated", [("Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT")])
        elif p == "/cp1251":
            self.send(200, "строка один\r\nстрока два\r\n".encode("cp1251"))
        elif p == "/slow":  # ten megabytes over more than six minutes
            self.send_response(200); self.send_header("Content-Length", "10000000"); self.end_headers()
            try:
                for i in range(2000):
                    self.wfile.write(b"x" * 5000); self.wfile.flush(); time.sleep(0.2)
            except Exception: pass
        elif p == "/truncated":
            self.send_response(200); self.send_header("Content-Length", "1000"); self.end_headers()
            self.wfile.write(b"0123456789"); self.wfile.flush()
            self.close_connection = True
        elif p == "/hang": time.sleep(3600)
        elif p == "/nothing":
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
        elif p == "/huge":
            self.send(500, b"E" * 10485760, [("Content-Type", "text/plain")])
        elif p == "/moved": self.send(307, b"", [("Location", "https://elsewhere.example/api")])
        elif p == "/bin":
            self.send(200, b"MZ\x90\x00binary")
        else: self.send(404, b"no route")
    do_GET = do_POST = do_PUT = do_HEAD = do_DELETE = handle_any
srv = ThreadingHTTPServer(("127.0.0.1", 0), H)
srv.daemon_threads = True
if len(sys.argv) > 2:
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(sys.argv[1], sys.argv[2])
    srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
print(srv.server_address[1], flush=True)
srv.serve_forever()
)PY";

// The first argument is the folder served, both to the named user and to anonymous, who gets
// pyftpdlib's default read-only rights.
inline const char* kFtpScript = R"PY(
import sys, logging
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.disable(logging.CRITICAL)
a = DummyAuthorizer()
a.add_user("user", "secret", sys.argv[1], perm="elradfmwMT")
a.add_anonymous(sys.argv[1])
class Handler(FTPHandler):
    authorizer = a
    passive_ports = None
srv = FTPServer(("127.0.0.1", 0), Handler)
print(srv.address[1], flush=True)
srv.serve_forever()
)PY";

// A child process that prints its port on its first line.
class ChildServer {
public:
    ~ChildServer() { Stop(); }
    bool Start(const QString& script, const QStringList& args)
    {
        QFile f(dir.filePath("server.py"));
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write(script.toUtf8());
        // Closing flushes the buffered text, so the interpreter started next reads the whole
        // script.
        f.close();
        return StartFile(f.fileName(), args);
    }
    // A script file of the checkout.
    bool StartFile(const QString& file, const QStringList& args)
    {
        // Standard error stays apart because the first line of standard output must be the port
        // alone; a warning mixed in before it would make ReadPortLine return 0.
        proc.setProcessChannelMode(QProcess::SeparateChannels);
        // The system's interpreter: the Debian packages (pyftpdlib) belong to it.
        const QString python = QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
        if (!proc.Start(python, QStringList{file} + args)) return false;
        // A script that dies early, for example on a failed import, ends the wait at once with
        // port 0, hence false.
        port = ReadPortLine(proc);
        return port > 0;
    }
    void Stop() { proc.EndGroup(); }
    // Declared before proc, so it is destroyed after it: the folder is removed once the process
    // has ended.
    QTemporaryDir dir;
    TTestProcess proc;
    int port = 0;
};

// Runs cmd in cwd through the shell, so && and redirections work. If the wait runs out, p's
// destructor kills the whole group, including a tool the shell started.
inline bool Sh(const QString& cmd, const QString& cwd)
{
    TTestProcess p;
    p.setWorkingDirectory(cwd);
    p.start("sh", {"-c", cmd});
    return p.waitForFinished(kTestEventWaitMs) && p.exitCode() == 0;
}

// A CA and a server certificate for 127.0.0.1 signed by it.
struct TestCA {
    QTemporaryDir dir;
    QString ca() const { return dir.filePath("ca.pem"); }
    QString cert() const { return dir.filePath("server.pem"); }
    QString key() const { return dir.filePath("server.key"); }
    bool Make()
    {
        const QString d = dir.path();
        // The && chain stops at the first failing step. File names are relative to the working
        // folder d and must match ca(), cert() and key(). -nodes leaves the keys without a
        // passphrase, which a server started unattended could not enter. The address goes into
        // subjectAltName because clients check an IP there.
        return Sh("openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=OrvTestCA "
                  ">/dev/null 2>&1 && "
                  "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1 "
                  ">/dev/null 2>&1 && "
                  "printf 'subjectAltName=IP:127.0.0.1\\n' > ext.cnf && "
                  "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem "
                  "-days 2 -extfile ext.cnf >/dev/null 2>&1",
                  d);
    }
};

}  // namespace testsrv
