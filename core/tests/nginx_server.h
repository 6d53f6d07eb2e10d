#pragma once
// nginx on 127.0.0.1 serving a folder (ranges, 206 and Last-Modified from the
// files' dates), optionally slowed by limit_rate; and small helpers of the
// download tests (sha256 of a file, the 7z and openssl tools). The server
// runs as a child process and stops, with its workers, when the object goes.
#include "core/FileUtils.h"
#include "core/tests/TestEvents.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsrv {

// Whether a TCP port of 127.0.0.1 accepts connections.
inline bool PortOpen(int Port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(Port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

inline QString NginxPath()
{
    for (const char* p : {"/usr/sbin/nginx", "/usr/bin/nginx"})
        if (QFile::exists(QString::fromLatin1(p)))
            return QString::fromLatin1(p);
    return QStandardPaths::findExecutable(QStringLiteral("nginx"));
}

class Nginx {
public:
    // Root: the folder served; LimitRate: e.g. "2m" (bytes per second), empty for none.
    explicit Nginx(const QString& Root, const QString& LimitRate = QString())
    {
        const QString exe = NginxPath();
        if (exe.isEmpty())
            return;
        // nginx cannot tell a port the system picked: it listens with
        // SO_REUSEPORT on a port this object holds the same way, which no
        // other program is given meanwhile; the token page tells that the
        // server answering there is this one.
        m_port = m_reserved.Port();
        m_ok = m_port != 0 && start(exe, Root, LimitRate);
    }
    ~Nginx() { stop(); }
    bool Ok() const { return m_ok; }
    int Port() const { return m_port; }
    QString Url(const QString& Path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(Path); }

private:
    bool start(const QString& exe, const QString& Root, const QString& LimitRate)
    {
        const QString d = m_dir.path();
        QDir().mkpath(d + QStringLiteral("/tmp"));
        QFile conf(d + QStringLiteral("/nginx.conf"));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        // As root the workers would run as "nobody", who cannot read the test's folders.
        const QString user = ::geteuid() == 0 ? QStringLiteral("user root;\n") : QString();
        conf.write(user.toUtf8()
                   + QStringLiteral("daemon off;\nworker_processes 1;\npid %1/nginx.pid;\nerror_log %1/error.log;\n"
                                  "events { worker_connections 64; }\nhttp {\n  access_log off;\n"
                                  "  client_body_temp_path %1/tmp;\n  proxy_temp_path %1/tmp;\n  fastcgi_temp_path %1/tmp;\n"
                                  "  uwsgi_temp_path %1/tmp;\n  scgi_temp_path %1/tmp;\n"
                                  "  server { listen 127.0.0.1:%2 reuseport; root %3; %4 location = /.test-server-token { return 200 \"%1\"; } }\n}\n")
                       .arg(d)
                       .arg(m_port)
                       .arg(Root, LimitRate.isEmpty() ? QString() : QStringLiteral("limit_rate %1;").arg(LimitRate))
                       .toUtf8());
        conf.close();
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start(exe, {QStringLiteral("-c"), conf.fileName(), QStringLiteral("-p"), d + QLatin1Char('/')});
        if (!m_proc.waitForStarted(kTestEventWaitMs))
            return false;
        WaitUntilNoEvents([&] { return PortOpen(m_port) || m_proc.state() != QProcess::Running; });
        return m_proc.state() == QProcess::Running && token() == d.toUtf8();
    }
    // The body of the token's page, asked over a plain socket.
    QByteArray token() const
    {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(m_port));
        QByteArray reply;
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            const QByteArray ask("GET /.test-server-token HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
            if (::send(s, ask.constData(), size_t(ask.size()), 0) == ask.size()) {
                char buf[4096];
                for (ssize_t n; (n = ::recv(s, buf, sizeof buf, 0)) > 0;)
                    reply.append(buf, n);
            }
        }
        ::close(s);
        const qsizetype body = reply.indexOf("\r\n\r\n");
        return body < 0 ? QByteArray() : reply.mid(body + 4);
    }
    void stop()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.terminate();
            m_proc.waitForFinished(kTestEventWaitMs);
        }
        m_proc.EndGroup();  // the workers too
    }

    TReservedLoopbackPort m_reserved;
    QTemporaryDir m_dir;
    TTestProcess m_proc;
    int m_port = 0;
    bool m_ok = false;
};

// "python3 -m http.server" on a folder: answers a range request with 200.
class PlainHttpServer {
public:
    explicit PlainHttpServer(const QString& Root)
    {
        // Port 0: the server says which port it took.
        m_proc.setProcessChannelMode(QProcess::MergedChannels);
        if (!m_proc.Start(QStringLiteral("python3"), {QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"),
                                                      QStringLiteral("0"), QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                                                      QStringLiteral("--directory"), Root}))
            return;
        m_port = ReadPortSaid(m_proc);
        m_ok = m_port > 0 && PortOpen(m_port);
    }
    bool Ok() const { return m_ok; }
    QString Url(const QString& Path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(Path); }

private:
    TTestProcess m_proc;  // ended with the object
    int m_port = 0;
    bool m_ok = false;
};

// The program's local temporary folder (where downloads keep their part
// files by the target's name) set to a folder of this test alone while the
// object lives, so tests downloading the same name side by side do not meet.
class OwnLocalTempDir {
public:
    OwnLocalTempDir() : m_old(LocalTempDirSetting()) { SetLocalTempDirSetting(m_dir.path()); }
    ~OwnLocalTempDir() { SetLocalTempDirSetting(m_old); }
    OwnLocalTempDir(const OwnLocalTempDir&) = delete;
    OwnLocalTempDir& operator=(const OwnLocalTempDir&) = delete;

private:
    QTemporaryDir m_dir;
    QString m_old;
};

inline QByteArray Sha256OfFile(const QString& Name)
{
    QFile f(Name);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

// sha256sum's answer for the file (the outside check).
inline QByteArray Sha256Sum(const QString& Name)
{
    TTestProcess p;
    p.start(QStringLiteral("sha256sum"), {Name});
    p.waitForFinished(60000);
    return p.readAllStandardOutput().left(64);
}

// Runs a tool; true when it exits with 0.
inline bool RunTool(const QString& Program, const QStringList& Args, const QString& Folder = QString())
{
    TTestProcess p;
    if (!Folder.isEmpty())
        p.setWorkingDirectory(Folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(Program, Args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

inline void WriteBytes(const QString& Name, const QByteArray& Data)
{
    QDir().mkpath(QFileInfo(Name).absolutePath());
    QFile f(Name);
    if (f.open(QIODevice::WriteOnly))
        f.write(Data);
}

// Sets a file's modification time (the file must be opened for that).
inline bool SetFileAge(const QString& Name, const QDateTime& Time)
{
    QFile f(Name);
    return f.open(QIODevice::ReadWrite) && f.setFileTime(Time, QFileDevice::FileModificationTime);
}

inline QByteArray ReadBytes(const QString& Name)
{
    QFile f(Name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace testsrv
