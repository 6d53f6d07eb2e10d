// The utilities and internet modules: serial port settings on a pty pair
// read back by stty, a download from Python's http.server on 127.0.0.1,
// bounds of variant arrays beside the language's High and Low, the
// exception being handled, and the dial-up functions of a system without
// the remote access service.
#include "CoreModuleTestUtil.h"
#include "core/DialUp.h"
#include "core/StringList.h"
#include "core/tests/TestEvents.h"
#include <QRegularExpression>
#include <QStandardPaths>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString stty(const QString& device)
{
    TTestProcess p;
    p.start(QStringLiteral("stty"), {QStringLiteral("-F"), device, QStringLiteral("-a")});
    p.waitForFinished(kTestEventWaitMs);
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// python3 -m http.server on a free port of 127.0.0.1 serving Dir.
class HttpServer {
public:
    explicit HttpServer(const QString& dir)
    {
        // Port 0: the server takes a free one and names it.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("python3"), {QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"), QStringLiteral("0"),
                                            QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--directory"), dir});
        port = quint16(ReadPortSaid(p));
    }
    QString Url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(path); }
    TTestProcess p;  // ended with the object
    quint16 port = 0;
};

}  // namespace

TEST(UtilityModules, SetCommStateOnAPty)
{
    if (QStandardPaths::findExecutable(QStringLiteral("stty")).isEmpty()) GTEST_SKIP() << "stty is not installed";
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    const QString device = QString::fromLocal8Bit(ptsname(master));
    const int fd = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(RunCore(QStringLiteral("begin SetCommState(%1, 19200, 7, 2, 2); end.").arg(fd)), QString());
    QString a = stty(device);
    EXPECT_TRUE(a.contains(QStringLiteral("speed 19200 baud"))) << a.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("(^|\\s)cstopb")).match(a).hasMatch()) << a.toStdString();
    EXPECT_EQ(RunCore(QStringLiteral("begin SetCommState(%1, 9600, 8, 0, 0); end.").arg(fd)), QString());
    a = stty(device);
    EXPECT_TRUE(a.contains(QStringLiteral("speed 9600 baud"))) << a.toStdString();
    EXPECT_TRUE(a.contains(QStringLiteral("-cstopb"))) << a.toStdString();
    ::close(fd);
    ::close(master);
}

TEST(UtilityModules, DownloadFromLoopback)
{
    if (PythonOutput(QStringLiteral("print(1)")).isEmpty()) GTEST_SKIP() << "python3 is not installed";
    QTemporaryDir served, target;
    {
        QFile f(served.filePath(QStringLiteral("price.txt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Цена 10,50\n");
    }
    HttpServer server(served.path());
    const QString dest = target.filePath(QStringLiteral("got.txt"));
    EXPECT_EQ(RunCore(QStringLiteral("begin Write(URLDownloadToFileSimple('%1', '%2')); end.").arg(server.Url(QStringLiteral("price.txt")), dest)),
              QStringLiteral("0"));
    QFile got(dest);
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), QByteArray("Цена 10,50\n"));
    // A missing page, a folder that does not exist, a refused connection.
    EXPECT_EQ(RunCore(QStringLiteral("begin Write(URLDownloadToFileSimple('%1', '%2')); end.").arg(server.Url(QStringLiteral("none.txt")), dest)),
              QStringLiteral("404"));
    EXPECT_EQ(RunCore(QStringLiteral("begin Write(URLDownloadToFileSimple('%1', '%2')); end.")
                          .arg(server.Url(QStringLiteral("price.txt")), target.filePath(QStringLiteral("no/such/x.txt")))),
              QStringLiteral("23"));
    const QString url = server.Url(QStringLiteral("price.txt"));
    server.p.EndGroup();
    EXPECT_EQ(RunCore(QStringLiteral("begin Write(URLDownloadToFileSimple('%1', '%2')); end.").arg(url, dest)), QStringLiteral("7"));
    RunCases({{"begin Write(DeleteUrlCacheEntry('http://127.0.0.1/')); end.", "FALSE"}});
}

TEST(UtilityModules, BoundsExceptionsAndObjects)
{
    RunCases({
        {"begin Write(High(VarArrayOf([1, 2, 3])), Low(VarArrayOf([1, 2, 3]))); end.", "20"},
        {"var v: Variant; begin v := VarArrayCreate([2, 5], 12); Write(High(v), Low(v)); end.", "52"},
        {"begin Write(High(Null)); end.", "RUN Invalid argument"},
        {"begin Write(High(5)); end.", "RUN Invalid argument"},
        // The language's own High and Low stay: types, typed arrays, strings.
        {"var a: array[3..7] of Integer; s: string; d: array of Integer; begin s := 'abcd'; SetLength(d, 4); "
         "Write(High(Integer), ' ', Low(Byte), ' ', High(a), Low(a), ' ', High(s), ' ', High(d)); end.",
         "2147483647 0 73 4 3"},
        {"begin try raise Exception.Create('сбой'); except Write(ExceptMessage, '|', ExceptObject.ClassName); end; Write('|', ExceptMessage, "
         "'|', ExceptObject = nil); end.",
         "сбой|Exception||TRUE"},
        // The abort ends the script without an error, unless caught.
        {"begin RaiseAbort('стоп'); Write('после'); end.", ""},
        {"begin try RaiseAbort('стоп'); except Write(ExceptMessage, '|', ExceptionClassName); end; end.", "стоп|EAbort"},
        {"var l: TStringList; begin l := TStringList.Create; FreeAndNil(l); Write(l = nil); FreeAndNil(l); Write(l = nil); end.", "TRUETRUE"},
        {"var t: Int64; begin t := GetTickCount; Sleep(30); Write(GetTickCount - t >= 30); end.", "TRUE"},
    });
}

// No remote access service here: nothing active, an empty phonebook, no dial.
TEST(UtilityModules, DialUpWithoutService)
{
    RunCases({
        {"var l: TStringList; begin l := TStringList.Create; l.Add('x'); RASRefreshPhonebook(l); Write(l.Count, RASCONNECTED, HangUp(0), HangUp(5), "
         "RasGetConnection('Интернет'), ShellRasDial('Интернет', 0)); RASDisconnect; l.Free; end.",
         "0FALSEFALSEFALSE0FALSE"},
        {"begin RASRefreshPhonebook(nil); end.", "RUN Phonebook не назначен"},
        {"begin RASConnect('Интернет', 0); end.",
         "RUN Не настроено ни одно из соединений, которыми можно воспользоваться. Нужно настроить вход в интернет"},
    });
    EXPECT_THROW(RASRefreshPhonebook(nullptr), Exception);
}
