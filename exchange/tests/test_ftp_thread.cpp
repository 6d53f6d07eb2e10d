// The FTP transfer thread against pyftpdlib: what lands where, resume after a
// killed server, lock reactions, restarts with the server swap, the sub-thread
// limit and the task counter. Every file is checked against its source.
#include "core/ErrorHandler.h"
#include "exchange/FtpThread.h"
#include "exchange/TransferCommon.h"
#include "exchange/tests/ftp_test_server.h"
#include "core/tests/TestEvents.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct FtpHint {
    QString msg, header;
    TMsgDlgType type;
};

class FtpThreadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "exchange_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }
    void SetUp() override
    {
        local = dir.filePath("local");
        remote = dir.filePath("remote");
        QDir().mkpath(local);
        QDir().mkpath(remote);
        SetHintHandler([this](const QString& m, const QString& h, int, const QString&, TMsgDlgType t) -> QObject* {
            QMutexLocker l(&hintLock);
            hints.push_back({m, h, t});
            return nullptr;
        });
    }
    void TearDown() override
    {
        SetHintHandler({});
        TznFTPThread::OnSpawn = nullptr;
        WaitUntil([] { return znFTPGetCount() == 0; });
        QCoreApplication::processEvents();
    }
    static void Write(const QString& name, const QByteArray& data)
    {
        QDir().mkpath(QFileInfo(name).path());
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    static QByteArray Pattern(int size, char seed)
    {
        QByteArray b(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i) b[i] = char(seed + (i * 7) % 251);
        return b;
    }
    // Relative path -> SHA-256 of every file under root.
    static std::map<QString, QByteArray> Hashes(const QString& root)
    {
        std::map<QString, QByteArray> out;
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            QFile file(f);
            file.open(QIODevice::ReadOnly);
            out[QDir(root).relativeFilePath(f)] = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
        }
        return out;
    }
    TznFTPThread* Make(const ftptest::Server& s, TWorkMode mode, TFTPEngine engine = ftpEnIndy)
    {
        auto* t = new TznFTPThread(engine);
        t->Host = "127.0.0.1";
        t->Port = s.PortText();
        t->Username = "user";
        t->Password = "secret";
        t->WorkMode = mode;
        t->Directory = "/";
        t->LocalDirectory = local;
        t->ShowHints = true;
        return t;
    }
    // Starts the thread and waits for its end handler; returns what it saw.
    struct Result {
        bool ended = false;
        int files = 0;
        bool byError = false, byUser = false;
        QString error;
    };
    Result Run(TznFTPThread* t, int ms = 30000)
    {
        auto r = std::make_shared<Result>();
        t->OnTerminate = [r](TznFTPThread* s) {
            r->ended = true;
            r->files = s->ResultFilesCount();
            r->byError = s->StoppedByError();
            r->byUser = s->StoppedByUser();
            r->error = s->ExceptionMessage();
        };
        t->Start();
        WaitUntil([&] { return r->ended; }, ms);
        return *r;
    }
    std::vector<FtpHint> Hints()
    {
        QMutexLocker l(&hintLock);
        return hints;
    }
    QTemporaryDir dir;
    QString local, remote;
    QMutex hintLock;
    std::vector<FtpHint> hints;
};

TEST_F(FtpThreadTest, UploadsAndDownloadsTreesIntact)
{
    for (TFTPEngine e : {ftpEnIndy, ftpEnSynapse, ftpEnICS}) {
        SCOPED_TRACE(int(e));
        QDir(local).removeRecursively();
        QDir(remote).removeRecursively();
        QDir(dir.filePath("back")).removeRecursively();
        QDir().mkpath(remote);
        Write(local + "/a.xml", Pattern(70000, 'a'));
        Write(local + "/с пробелом и кириллицей.txt", "ру");
        Write(local + "/sub/deep/b.bin", Pattern(1234, 'b'));
        Write(local + "/stale._ZNFTPTEMP_x.ZNFTPTMP", "never sent");
        ftptest::Server s;
        ASSERT_TRUE(s.Run(remote));
        TznFTPThread* up = Make(s, wmWrite, e);
        up->Directory = "/in";
        Result r = Run(up);
        ASSERT_TRUE(r.ended);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.files, 3);
        auto want = Hashes(local);
        want.erase("stale._ZNFTPTEMP_x.ZNFTPTMP");
        EXPECT_EQ(Hashes(remote + "/in"), want);
        // The result alert counts the files.
        ASSERT_FALSE(Hints().empty());
        EXPECT_EQ(Hints().back().msg, "Процедура записи на FTP завершена. Скопировано файлов: 3");
        // And back again into another folder, checked against an outside client.
        const QString back = dir.filePath("back");
        TznFTPThread* down = Make(s, wmRead, e);
        down->Directory = "/in";
        down->LocalDirectory = back;
        r = Run(down);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(Hashes(back), want);
        const QString viaCurl = dir.filePath("curl.xml");
        ASSERT_TRUE(testsrv::Sh(QStringLiteral("curl -s -o '%1' ftp://user:secret@127.0.0.1:%2/in/a.xml")
                                    .arg(viaCurl, s.PortText()),
                                dir.path()));
        EXPECT_EQ(Hashes(dir.filePath("back")).at("a.xml"),
                  QCryptographicHash::hash([&] { QFile f(viaCurl); f.open(QIODevice::ReadOnly); return f.readAll(); }(),
                                           QCryptographicHash::Sha256));
    }
}

TEST_F(FtpThreadTest, ReadsADosListingWithBlanksAndCyrillic)
{
    Write(remote + "/Прайс от поставщика.txt", Pattern(3000, 'p'));
    Write(remote + "/Sub Folder/deep file.bin", Pattern(5000, 'd'));
    ftptest::Server s;
    ASSERT_TRUE(s.Run(remote, 0, 0, true));
    const Result r = Run(Make(s, wmRead));
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.files, 2);
    EXPECT_EQ(Hashes(local), Hashes(remote));
}

TEST_F(FtpThreadTest, ResumesAfterTheServerWasKilledMidFile)
{
    const QByteArray data = Pattern(600000, 'r');
    Write(remote + "/big.bin", data);
    ftptest::Server s;
    ASSERT_TRUE(s.Run(remote, 100000));
    const QString port = s.PortText();
    TznFTPThread* t = Make(s, wmRead);
    auto ended = std::make_shared<bool>(false);
    auto error = std::make_shared<QString>();
    t->OnTerminate = [ended, error](TznFTPThread* x) {
        *ended = true;
        *error = x->ExceptionMessage();
    };
    t->Start();
    // Kill the server once part of the file arrived.
    auto tempFiles = [&] { return QDir(local).entryList({"*.ZNFTPTMP"}, QDir::Files); };
    ASSERT_TRUE(WaitUntil([&] {
        const QStringList f = tempFiles();
        return !f.isEmpty() && QFileInfo(local + "/" + f.first()).size() > 150000;
    }));
    s.Stop();
    ASSERT_TRUE(WaitUntil([&] { return *ended; }, 90000));
    EXPECT_FALSE(error->isEmpty());
    ASSERT_EQ(tempFiles().size(), 1);
    const QString temp = tempFiles().first();
    EXPECT_TRUE(QRegularExpression(R"(^_ZNFTPTEMP_big\.bin_600000_\d{4}_\d\d_\d\d_\d\d_\d\d_\d\d\.ZNFTPTMP$)")
                    .match(temp)
                    .hasMatch())
        << temp.toStdString();
    const qint64 part = QFileInfo(local + "/" + temp).size();
    EXPECT_GT(part, 0);
    EXPECT_LT(part, data.size());
    // The second run on the same server resumes from the end of the temporary file.
    ftptest::Server again;
    ASSERT_TRUE(again.Run(remote, 0, port.toInt()));
    Result r = Run(Make(again, wmRead));
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.files, 1);
    QStringList rest;
    for (const QString& l : again.Commands())
        if (l.startsWith("REST")) rest << l;
    ASSERT_EQ(rest.size(), 1);
    EXPECT_EQ(rest.first(), QStringLiteral("REST %1").arg(part));
    EXPECT_TRUE(tempFiles().isEmpty());
    QFile f(local + "/big.bin");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll() == data);
}

TEST_F(FtpThreadTest, IcsStartsAFoundTemporaryFileAgain)
{
    const QByteArray data = Pattern(40000, 'i');
    Write(remote + "/f.bin", data);
    ftptest::Server s;
    ASSERT_TRUE(s.Run(remote));
    TznFTPClient probe(ftpEnICS);
    probe.SetCurrHost("127.0.0.1");
    probe.SetCurrPort(s.PortText());
    probe.SetCurrUsername("user");
    probe.SetCurrPassword("secret");
    ASSERT_TRUE(probe.Connect());
    // A partial file of this very version, which the ICS client cannot resume.
    Write(local + "/" + TznFTPThread::TempFileName("f.bin", data.size(), probe.FileDate("/f.bin")), "garbage");
    s.ClearCommands();
    EXPECT_EQ(Run(Make(s, wmRead, ftpEnICS)).files, 1);
    for (const QString& c : s.Commands()) EXPECT_FALSE(c.startsWith("REST")) << c.toStdString();
    QFile f(local + "/f.bin");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll() == data);
    EXPECT_TRUE(QDir(local).entryList({"*.ZNFTPTMP"}, QDir::Files).isEmpty());
}

TEST_F(FtpThreadTest, ChangedSourceStartsANewTemporaryFile)
{
    Write(remote + "/f.txt", "new content");
    // A partial file of an older version of the source stays untouched.
    const QString old = local + "/_ZNFTPTEMP_f.txt_5_2001_01_01_00_00_00.ZNFTPTMP";
    Write(old, "older");
    ftptest::Server s;
    ASSERT_TRUE(s.Run(remote));
    Result r = Run(Make(s, wmRead));
    EXPECT_EQ(r.files, 1);
    EXPECT_TRUE(QFile::exists(old));
    QFile f(local + "/f.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "new content");
}

TEST_F(FtpThreadTest, NameClashesOnBothSides)
{
    Write(remote + "/report.xml", "server");
    Write(local + "/report.xml", "local");
    ftptest::Server s;
    ASSERT_TRUE(s.Run(remote));
    EXPECT_EQ(Run(Make(s, wmRead)).files, 1);
    const QRegularExpression downName(R"(^report\d{4}\.\d\d\.\d\d\.\d\d\.\d\d\.\d\d\.\d{3}\.xml$)");
    const QRegularExpression upName(R"(^report_\d{4}\.\d\d\.\d\d\.\d\d\.\d\d\.\d\d\.\d{3}\.xml$)");
    QStringList got = QDir(local).entryList(QDir::Files);
    ASSERT_EQ(got.size(), 2);
    EXPECT_TRUE(downName.match(got.first() == "report.xml" ? got.last() : got.first()).hasMatch()) << got.join(' ').toStdString();
    QFile::remove(local + "/" + (got.first() == "report.xml" ? got.last() : got.first()));
    EXPECT_EQ(Run(Make(s, wmWrite)).files, 1);
    got = QDir(remote).entryList(QDir::Files);
    ASSERT_EQ(got.size(), 2);
    EXPECT_TRUE(upName.match(got.first() == "report.xml" ? got.last() : got.first()).hasMatch()) << got.join(' ').toStdString();
    // With RewriteFiles the file is replaced.
    TznFTPThread* t = Make(s, wmRead);
    t->RewriteFiles = true;
    t->FilesToTransfer = "report.xml";
    EXPECT_EQ(Run(t).files, 1);
    QFile f(local + "/report.xml");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "server");
}

TEST_F(FtpThreadTest, LockReactions)
{
    struct Case {
        TLockingErrorType type;
        TWorkMode mode;
        int files;
        const char* error;
        const char* warning;
    };
    const Case cases[] = {
        {letNoErrors, wmRead, 1, "", nullptr},
        {letWarning, wmRead, 1, "", "Не могу заблокировать файл %1/a.txt\r\nВозможно, файл уже принимается."},
        {letException, wmRead, -1, "Чтение с FTP: Не могу заблокировать файл %1/a.txt\r\nВозможно, файл уже принимается.",
         nullptr},
        {letNoErrors, wmWrite, 1, "", nullptr},
        {letWarning, wmWrite, 1, "", "Не могу заблокировать файл a.txt\r\nВозможно, файл уже передается."},
        {letException, wmWrite, -1, "Запись на FTP: Не могу заблокировать файл a.txt\r\nВозможно, файл уже передается.",
         nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.type) * 10 + int(k.mode));
        QDir(local).removeRecursively();
        QDir(remote).removeRecursively();
        QDir().mkpath(remote);
        QDir().mkpath(local);
        const QString side = k.mode == wmRead ? remote : local;
        Write(side + "/a.txt", "a");
        Write(side + "/b.txt", "b");
        // Reading: the target is held by another process; writing: the source.
        Write(local + "/a.txt", "held");
        ftptest::Server s;
        ASSERT_TRUE(s.Run(remote));
        ftptest::LockHolder hold(local + "/a.txt");
        hints.clear();
        TznFTPThread* t = Make(s, k.mode);
        t->LockingErrorType = k.type;
        t->ShowResultFilesCount = false;
        const Result r = Run(t);
        // After an exception the count depends on the listing order.
        if (k.files >= 0) EXPECT_EQ(r.files, k.files);
        EXPECT_EQ(r.error, QString::fromUtf8(k.error).replace("%1", local));
        EXPECT_EQ(r.byError, *k.error != 0);
        if (k.warning) {
            ASSERT_FALSE(Hints().empty());
            EXPECT_EQ(Hints().front().msg, QString::fromUtf8(k.warning).replace("%1", local));
            EXPECT_EQ(Hints().front().type, mtWarning);
        }
    }
}

TEST_F(FtpThreadTest, RestartsCountAndSwapServers)
{
    ftptest::Server s;
    ASSERT_TRUE(s.Run(remote));
    Write(remote + "/x.txt", "x");
    // A wrong password with MaxErrorCount 3: three attempts, two restarts,
    // each ending with the server's answer.
    {
        std::vector<int> spawned;
        TznFTPThread::OnSpawn = [&](TznFTPThread* n) { spawned.push_back(n->CurrErrorCount()); };
        TznFTPThread* t = Make(s, wmRead);
        t->Password = "wrong";
        t->RestartOnError = true;
        t->RestartTimeout = 50;
        t->MaxErrorCount = 3;
        int ends = 0;
        QStringList errors;
        t->OnTerminate = [&](TznFTPThread* x) {
            ++ends;
            errors << x->ExceptionMessage();
        };
        t->Start();
        WaitUntil([&] { return ends == 3 && znFTPGetCount() == 0; });
        QCoreApplication::processEvents();
        EXPECT_EQ(ends, 3);
        EXPECT_EQ(spawned, (std::vector<int>{1, 2}));
        for (const QString& e : errors) {
            EXPECT_TRUE(e.contains("Сервер не принял имя пользователя или пароль")) << e.toStdString();
            EXPECT_FALSE(e.contains("wrong"));
        }
    }
    // The first restart goes to the alternative server, the second back to the main one.
    {
        ftptest::Server alt;
        ASSERT_TRUE(alt.Run(remote));
        std::vector<QString> hosts;
        TznFTPThread::OnSpawn = [&](TznFTPThread* n) { hosts.push_back(n->Port + "/" + n->PortAlternative); };
        TznFTPThread* t = Make(s, wmRead);
        t->Password = "wrong";
        t->HostAlternative = "127.0.0.1";
        t->PortAlternative = alt.PortText();
        t->RestartOnError = true;
        t->RestartTimeout = 50;
        t->MaxErrorCount = 3;
        int ends = 0;
        t->OnTerminate = [&](TznFTPThread*) { ++ends; };
        t->Start();
        WaitUntil([&] { return ends == 3 && znFTPGetCount() == 0; });
        ASSERT_EQ(hosts.size(), 2u);
        EXPECT_EQ(hosts[0], alt.PortText() + "/" + s.PortText());
        EXPECT_EQ(hosts[1], s.PortText() + "/" + alt.PortText());
    }
}

TEST_F(FtpThreadTest, CounterShowsAThreadWaitingForItsRestart)
{
    ftptest::Server s;
    ASSERT_TRUE(s.Run(remote));
    TznFTPThread* t = Make(s, wmRead);
    t->Password = "wrong";
    t->RestartOnError = true;
    t->RestartTimeout = 10 * 60 * 1000;  // the stop below ends the wait
    t->MaxErrorCount = 2;
    t->ShowHints = false;
    bool restarted = false;
    TznFTPThread* next = nullptr;
    TznFTPThread::OnSpawn = [&](TznFTPThread* n) {
        restarted = true;
        next = n;
    };
    t->Start();
    // The restart is planned by the end handler, which has run whole by then.
    ASSERT_TRUE(WaitUntil([&] { return restarted; }));
    EXPECT_EQ(znFTPGetCount(), 1);
    next->Stop();  // a stop ends the wait at once
    EXPECT_TRUE(WaitUntil([] { return znFTPGetCount() == 0; }));
}

TEST_F(FtpThreadTest, NoLimitRestartsBackOff)
{
    // Without a limit the wait doubles after each restart, up to five minutes.
    EXPECT_EQ(transfer::RestartDelayMs(0, 1000, 0), 1000);
    EXPECT_EQ(transfer::RestartDelayMs(1, 1000, 0), 2000);
    EXPECT_EQ(transfer::RestartDelayMs(3, 1000, 0), 8000);
    EXPECT_EQ(transfer::RestartDelayMs(30, 1000, 0), 300000);
    EXPECT_EQ(transfer::RestartDelayMs(30, 1000, 5), 1000);
}

TEST_F(FtpThreadTest, SubThreadsRunAtMostFourAtOnce)
{
    for (int i = 0; i < 8; ++i) Write(remote + QStringLiteral("/f%1.bin").arg(i), Pattern(60000, char('0' + i)));
    ftptest::Server s;
    ASSERT_TRUE(s.Run(remote, 60000));
    TznFTPThread* t = Make(s, wmRead);
    t->OneThreadPerFile = true;
    int subs = 0, ended = 0, files = 0;
    TznFTPThread::OnSpawn = [&](TznFTPThread*) { ++subs; };
    t->OnTerminate = [&](TznFTPThread* x) {
        ++ended;
        files += x->ResultFilesCount();
    };
    int most = 0;
    t->Start();
    WaitUntil([&] {
        most = std::max(most, znFTPRunningCount());
        return ended == 9;
    }, 60000);
    EXPECT_EQ(subs, 8);
    EXPECT_EQ(files, 8);
    EXPECT_LE(most, 1 + TznFTPThread::kMaxSubThreads);
    EXPECT_GE(most, 2);
    EXPECT_EQ(Hashes(local), Hashes(remote));
    // Each sub-thread shows its own result alert, the parent none.
    int alerts = 0;
    for (const FtpHint& h : Hints()) alerts += h.msg.startsWith("Процедура чтения с FTP завершена. Скопированы файлы: f");
    EXPECT_EQ(alerts, 8);
}

TEST_F(FtpThreadTest, BadInput)
{
    ftptest::Server s;
    ASSERT_TRUE(s.Run(remote));
    TznFTPThread* t = Make(s, wmRead);
    t->LocalDirectory.clear();
    EXPECT_EQ(Run(t).error, "Локальный каталог не указан");
    // A missing remote folder: the listing error, or nothing when allowed.
    t = Make(s, wmRead);
    t->Directory = "/missing";
    EXPECT_FALSE(Run(t).error.isEmpty());
    t = Make(s, wmRead);
    t->Directory = "/missing";
    t->FailIfNotSrcDirExists = false;
    hints.clear();
    const Result r = Run(t);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.files, 0);
    EXPECT_TRUE(Hints().empty());  // nothing to read: no result alert
}

}  // namespace
