// The helpers the tests wait and start processes with: a child's whole
// process group goes with it, a port is read as soon as it is printed, and a
// held port is refused to everybody but a server that shares it.
#include "core/tests/TestEvents.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {
// Whether the process runs (a zombie waiting for its reaper does not).
bool Alive(pid_t Pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(Pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) != "Z";
}

int ConnectLoopback(quint16 Port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(Port);
    const int rc = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::close(s);
    return rc;
}

// A listening socket on the port with SO_REUSEPORT or without (-1 when the bind fails).
int Listen(quint16 Port, bool ReusePort)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    if (ReusePort)
        ::setsockopt(s, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(Port);
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 4) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}
}  // namespace

TEST(TestEventsHelpers, AChildGoesWithWhatItStartedAndItsPortIsReadAtOnce)
{
    // A shell that leaves a grandchild behind, as a server's workers would.
    pid_t grandchild = 0;
    {
        TTestProcess p;
        ASSERT_TRUE(p.Start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 600 & echo $!; wait")}));
        grandchild = pid_t(ReadLineOf(p).toInt());
        ASSERT_GT(grandchild, 0);
        EXPECT_TRUE(Alive(grandchild));
    }
    EXPECT_TRUE(WaitUntilNoEvents([grandchild] { return !Alive(grandchild); })) << grandchild;

    // The port line, and none from a child that ends without one.
    TTestProcess port;
    ASSERT_TRUE(port.Start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo 4242; sleep 600")}));
    EXPECT_EQ(ReadPortLine(port), 4242);
    TTestProcess silent;
    ASSERT_TRUE(silent.Start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo not-a-port")}));
    EXPECT_EQ(ReadPortLine(silent), 0);
    TTestProcess quiet;
    ASSERT_TRUE(quiet.Start(QStringLiteral("true"), {}));
    EXPECT_EQ(ReadPortLine(quiet), 0);
}

TEST(TestEventsHelpers, AReservedPortRefusesAndIsSharedOnlyWithReusePort)
{
    const TReservedLoopbackPort reserved;
    ASSERT_NE(reserved.Port(), 0);
    EXPECT_NE(ConnectLoopback(reserved.Port()), 0) << "bound, not listening: refused";
    EXPECT_EQ(Listen(reserved.Port(), false), -1) << "a plain server is not given it";
    const int shared = Listen(reserved.Port(), true);
    ASSERT_GE(shared, 0) << "a server with SO_REUSEPORT binds it";
    EXPECT_EQ(ConnectLoopback(reserved.Port()), 0);
    ::close(shared);
}
