#pragma once
// What the tests share to hold on a busy machine:
// - WaitUntil / WaitUntilNoEvents wait for the event itself (a file, a
//   window, a thread's end) with one generous ceiling, never a fixed time;
// - TTestProcess is a child process in a process group of its own, ended
//   with the whole group when the object goes, also when an assertion
//   returned early;
// - ReadPortLine reads the port a stand-in peer prints on its first line of
//   standard output as soon as it is written (the peer binds port 0), and
//   ReadPortSaid the one a server names in its output;
// - TReservedLoopbackPort holds a loopback port for a server that must be
//   told its port in the settings, so no other program takes it meanwhile.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

// The ceiling of every wait for an event: long enough for a loaded machine
// with two cores, short enough that a real hang still fails the test.
constexpr int kTestEventWaitMs = 60000;

// Handles the thread's events between checks of Done until it holds or Ms
// pass; whether it holds.
inline bool WaitUntil(const std::function<bool()>& Done, int Ms = kTestEventWaitMs)
{
    return QTest::qWaitFor(Done, Ms);
}

// The same without handling events: for threads without an event loop and
// for waits that must not run the GUI's handlers in between.
inline bool WaitUntilNoEvents(const std::function<bool()>& Done, int Ms = kTestEventWaitMs)
{
    QElapsedTimer t;
    t.start();
    while (!Done()) {
        if (t.elapsed() >= Ms)
            return Done();
        QThread::msleep(2);
    }
    return true;
}

// A child process that starts a process group of its own; the group is
// killed when the object goes (or at EndGroup), so a stand-in peer and
// whatever it started never outlive the test. The child itself is killed
// too when the thread that started it dies without that (a crash of the
// test program): start it from a thread that outlives it.
class TTestProcess : public QProcess {
public:
    explicit TTestProcess(QObject* Parent = nullptr) : QProcess(Parent)
    {
        setChildProcessModifier([] {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        });
        QObject::connect(this, &QProcess::started, this, [this] { m_group = processId(); });
    }
    ~TTestProcess() override { EndGroup(); }
    TTestProcess(const TTestProcess&) = delete;
    TTestProcess& operator=(const TTestProcess&) = delete;

    // Starts the program and waits until it runs; whether it does.
    bool Start(const QString& Program, const QStringList& Args, OpenMode Mode = ReadWrite)
    {
        start(Program, Args, Mode);
        return waitForStarted(kTestEventWaitMs);
    }
    // Kills the group (SIGKILL) and reaps the leader.
    void EndGroup()
    {
        if (state() != NotRunning && processId() > 0)
            m_group = processId();
        if (m_group > 0)
            ::kill(-pid_t(m_group), SIGKILL);
        m_group = 0;
        if (state() != NotRunning)
            waitForFinished(kTestEventWaitMs);
    }

private:
    qint64 m_group = 0;
};

// Waits for a whole line on the process's standard output, up to Ms; the
// line without its end, or "" when none came (the process ended first).
inline QByteArray ReadLineOf(QProcess& P, int Ms = kTestEventWaitMs)
{
    QDeadlineTimer deadline(Ms);
    while (!P.canReadLine() && P.state() != QProcess::NotRunning && !deadline.hasExpired())
        P.waitForReadyRead(int(std::max<qint64>(1, std::min<qint64>(deadline.remainingTime(), 1000))));
    return P.canReadLine() ? P.readLine().trimmed() : QByteArray();
}

// The port a stand-in peer prints alone on its first line (0 when it did not).
inline int ReadPortLine(QProcess& P, int Ms = kTestEventWaitMs)
{
    bool ok = false;
    const int port = ReadLineOf(P, Ms).toInt(&ok);
    return ok && port > 0 && port < 65536 ? port : 0;
}

// The port a server names in its output as "port N" (Python's http.server
// says "Serving HTTP on 127.0.0.1 port N ..."), read as soon as it is said;
// 0 when it said none before it ended or Ms passed.
inline int ReadPortSaid(QProcess& P, int Ms = kTestEventWaitMs)
{
    static const QRegularExpression said(QStringLiteral("port ([0-9]+)"));
    QByteArray out;
    int port = 0;
    WaitUntilNoEvents(
        [&] {
            P.waitForReadyRead(100);
            out += P.readAll();
            if (const QRegularExpressionMatch m = said.match(QString::fromLatin1(out)); m.hasMatch())
                port = m.captured(1).toInt();
            return port != 0 || P.state() == QProcess::NotRunning;
        },
        Ms);
    return port;
}

// A loopback port bound (not listening) with SO_REUSEPORT while the object
// lives: a server that binds it the same way (the HTTP server does) gets it,
// and the system hands it to nobody else meanwhile.
class TReservedLoopbackPort {
public:
    TReservedLoopbackPort()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
    }
    ~TReservedLoopbackPort()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    TReservedLoopbackPort(const TReservedLoopbackPort&) = delete;
    TReservedLoopbackPort& operator=(const TReservedLoopbackPort&) = delete;
    quint16 Port() const { return m_port; }
    QString Text() const { return QString::number(m_port); }

private:
    int m_socket = -1;
    quint16 m_port = 0;
};
