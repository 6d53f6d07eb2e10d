// The folder-copy thread: what lands where, resume, locks, stops and restarts.
#include "exchange/CopyFilesThread.h"

#include "core/ErrorHandler.h"
#include "core/FileUtils.h"
#include "core/Wait.h"
#include "core/tests/TestEvents.h"

#include <QRegularExpression>
#include <functional>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Hint {
    QString msg, header;
    TMsgDlgType type;
};

// Make() builds a thread between src and dst for either direction, and Run() starts it and gathers
// its result. The target folder is not created here, so a run into an empty place has to create
// it. A thread deletes itself after its end, so each run needs a new one and the pointer must not
// be used after Run().
class CopyThreadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QCoreApplication refers to argc and argv as long as it lives, so they are static. It is
        // created only if no other suite has done so, and is left alive.
        static int argc = 1;
        static char name[] = "exchange_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        src = dir.path() + QStringLiteral("/src");
        dst = dir.path() + QStringLiteral("/dst");
        QDir().mkpath(src);
        SetHintHandler([this](const QString& m, const QString& h, int, const QString&, TMsgDlgType t) -> QObject* {
            // The lock is there because a hint may come from the copy thread while the test thread
            // runs.
            QMutexLocker l(&hintLock);
            hints.push_back({m, h, t});
            return nullptr;
        });
    }
    void TearDown() override
    {
        // The handler holds this and OnRestart holds references to a test's locals, and both
        // outlive the test object unless they are cleared.
        SetHintHandler({});
        TznCopyFilesThread::OnRestart = nullptr;
    }

    // Creates the folders on the way, so tests can name nested files directly. The ASSERT leaves
    // only this function, not the test that calls it.
    static void Write(const QString& name, const QByteArray& data)
    {
        QDir().mkpath(QFileInfo(name).path());
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    static QByteArray Read(const QString& name)
    {
        QFile f(name);
        // The marker keeps a missing file apart from an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static QByteArray Pattern(int size, char seed)
    {
        QByteArray b(size, Qt::Uninitialized);
        // The period 251 is prime, so blocks of a power-of-two size start with different bytes: at
        // offset 1048576 the remainder is 149, not 0. A block that was skipped or written twice
        // therefore shows in a comparison.
        for (int i = 0; i < size; ++i) b[i] = char(seed + i % 251);
        return b;
    }
    // Relative paths of all files below root, sorted. Folders are not listed, so an empty folder
    // goes unnoticed, and a root that doesn't exist gives an empty list.
    static QStringList Tree(const QString& root)
    {
        QStringList out;
        QDir base(root);
        std::function<void(const QString&)> walk = [&](const QString& d) {
            for (const QFileInfo& fi : QDir(d).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
                if (fi.isDir()) walk(fi.filePath());
                else out << base.relativeFilePath(fi.filePath());
            }
        };
        walk(root);
        out.sort();
        return out;
    }

    TznCopyFilesThread* Make(TWorkMode mode)
    {
        auto* t = new TznCopyFilesThread;
        t->WorkMode = mode;
        // Directory is the remote side and LocalDirectory the local one. Reading goes from
        // Directory to LocalDirectory and writing the other way, so the swap keeps src the source
        // in both modes.
        t->Directory = mode == wmRead ? src : dst;
        t->LocalDirectory = mode == wmRead ? dst : src;
        return t;
    }

    struct Result {
        // Stays -1 when the end handler never ran.
        int files = -1;
        bool byUser = false, byError = false;
        QString error;
    };
    // Starts the thread and waits (running the main loop) for its end handler.
    Result Run(TznCopyFilesThread* t, std::function<void(TznCopyFilesThread*)> whileRunning = {})
    {
        Result r;
        bool done = false;
        // Set before Start, so a short run can't end unseen. The values are copied out here
        // because the thread object is about to be deleted.
        t->OnTerminate = [&](TznCopyFilesThread* s) {
            r.files = s->ResultFilesCount();
            r.byUser = s->StoppedByUser();
            r.byError = s->StoppedByError();
            r.error = s->ExceptionMessage();
            done = true;
        };
        t->Start();
        // Runs on the test thread before the wait loop below, so the end handler has not been
        // waited for yet and the thread object is still there to be used.
        if (whileRunning) whileRunning(t);
        QElapsedTimer timer;
        timer.start();
        while (!done && timer.elapsed() < kTestEventWaitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(done);
        QCoreApplication::processEvents();  // the deferred delete
        return r;
    }

    QTemporaryDir dir;
    QString src, dst;
    QMutex hintLock;
    std::vector<Hint> hints;
};

TEST_F(CopyThreadTest, TempNameAndRestartWaits)
{
    EXPECT_EQ(TznCopyFilesThread::TempFileName(QStringLiteral("a b.txt"), 123,
                                                QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9))),
              QStringLiteral("_ZNCFTEMP_a b.txt_123_2024_03_05_07_08_09.ZNCFTMP"));
    // Without a limit the wait doubles from 500 ms and stops at 300000: 9 errors give 500 * 512 =
    // 256000, 10 would give 512000 and are capped. With a limit of 3 it stays at 500. The 1000
    // checks that the doubling doesn't overflow.
    const struct { int curr, max, ms; } cases[] = {
        {0, 3, 500}, {2, 3, 500}, {0, 0, 500}, {1, 0, 1000}, {3, 0, 4000}, {9, 0, 256000}, {10, 0, 300000}, {1000, 0, 300000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TznCopyFilesThread::RestartDelayMs(c.curr, c.max), c.ms) << c.curr << " " << c.max;
}

// What a run puts in the target for a given source tree and settings.
TEST_F(CopyThreadTest, TargetTreeByOptions)
{
    // Taken once for all cases, so a run across midnight would expect the wrong folder.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // The dated cases show that the date folder is the innermost one, as in "in/<date>/d.txt".
    // Block sizes 3 and 7 don't divide 40000 and 100 evenly, or exceed the file, so short last
    // blocks are covered.
    const struct {
        const char* name;
        TWorkMode mode;
        QString masks;
        bool subDirs, dateDir;
        int64_t block;
        QStringList expected;
    } cases[] = {
        {"read all", wmRead, QString(), true, false, 16384,
         {"a.xml", "b.txt", "c.dat", "in/d.txt", "Папка с пробелом/Файл 1.txt"}},
        {"read masks", wmRead, QStringLiteral("*.xml;*.txt"), true, false, 16384,
         {"a.xml", "b.txt", "in/d.txt", "Папка с пробелом/Файл 1.txt"}},
        {"read flat", wmRead, QString(), false, false, 16384, {"a.xml", "b.txt", "c.dat"}},
        {"read dated", wmRead, QStringLiteral("*.txt"), true, true, 7,
         {"Папка с пробелом/" + today + "/Файл 1.txt", today + "/b.txt", "in/" + today + "/d.txt"}},
        {"write all small blocks", wmWrite, QString(), true, false, 3,
         {"a.xml", "b.txt", "c.dat", "in/d.txt", "Папка с пробелом/Файл 1.txt"}},
        {"write dated", wmWrite, QStringLiteral("*.xml"), true, true, 16384, {today + "/a.xml"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both trees are built anew, so no case sees the files, or the renamed copies, of the one
        // before.
        QDir(src).removeRecursively();
        QDir(dst).removeRecursively();
        Write(src + "/a.xml", Pattern(40000, 'a'));
        Write(src + "/b.txt", "bee");
        Write(src + "/c.dat", Pattern(100, 'c'));
        // A leftover temporary file in the source must not be copied. No case expects it, not even
        // those without a mask, and its extension is in lower case to show that case doesn't
        // matter.
        Write(src + "/_ZNCFTEMP_x_1_2020_01_01_00_00_00.zncftmp", "x");
        Write(src + "/in/d.txt", "dee");
        Write(src + "/Папка с пробелом/Файл 1.txt", "кириллица");
        auto* t = Make(c.mode);
        t->FilesToTransfer = c.masks;
        t->WithSubDirs = c.subDirs;
        t->UseDateAsSubDir = c.dateDir;
        t->SendBufferSize = c.block;
        const Result r = Run(t);
        QStringList expected = c.expected;
        // Tree() sorts by its own rule, so the expected list is sorted the same way; the folder
        // name contains today's date, which shifts its place.
        expected.sort();
        EXPECT_EQ(Tree(dst), expected);
        EXPECT_EQ(r.files, expected.size());
        EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
        // Taking the date folder out of the target path gives the source path: "in/<date>/d.txt"
        // is compared with "in/d.txt".
        for (const QString& f : expected)
            EXPECT_EQ(Read(dst + "/" + f), Read(src + "/" + QString(f).remove(today + "/")));
    }
    ASSERT_FALSE(hints.empty());
    // The last case writes a single file, a.xml, hence the 1; adding a case at the end changes
    // this text.
    EXPECT_EQ(hints.back().msg, QStringLiteral("Процедура записи в каталог завершена. Скопировано файлов: 1"));
}

TEST_F(CopyThreadTest, ExistingTargetGetsTimeStampedNameOrIsReplaced)
{
    Write(src + "/r.txt", "new");
    // The two directions name the copy differently: writing puts an underscore before the time, as
    // in r_2024.03.05.07.08.09.123.txt, reading does not. With RewriteFiles the name stays and the
    // old file is gone.
    const struct { TWorkMode mode; bool rewrite; const char* pattern; } cases[] = {
        {wmWrite, false, "^r_\\d{4}\\.\\d\\d\\.\\d\\d\\.\\d\\d\\.\\d\\d\\.\\d\\d\\.\\d{3}\\.txt$"},
        {wmRead, false, "^r\\d{4}\\.\\d\\d\\.\\d\\d\\.\\d\\d\\.\\d\\d\\.\\d\\d\\.\\d{3}\\.txt$"},
        {wmWrite, true, "^r\\.txt$"},
    };
    for (const auto& c : cases) {
        QDir(dst).removeRecursively();
        Write(dst + "/r.txt", "old");
        auto* t = Make(c.mode);
        t->RewriteFiles = c.rewrite;
        EXPECT_EQ(Run(t).files, 1);
        const QStringList files = QDir(dst).entryList(QDir::Files);
        const QRegularExpression re(QString::fromLatin1(c.pattern));
        // The new copy is found by its content, since its name depends on the time of the run.
        QString fresh;
        for (const QString& f : files)
            if (Read(dst + "/" + f) == "new") fresh = f;
        EXPECT_TRUE(re.match(fresh).hasMatch()) << fresh.toStdString();
        EXPECT_EQ(files.size(), c.rewrite ? 1 : 2);
    }
}

TEST_F(CopyThreadTest, ResumesFromTemporaryFileAndStartsAnewWhenSourceChanged)
{
    const QByteArray data = Pattern(10 * 1024 * 1024, 'q');
    Write(src + "/big.bin", data);
    const QDateTime time = QFileInfo(src + "/big.bin").lastModified();
    // The name of a temporary file holds whole seconds, so the milliseconds are dropped.
    const QDateTime sec = time.addMSecs(-time.time().msec());
    // The first 3 MB of a temporary file marked so that a resume shows.
    const QString x = dst + "/" + TznCopyFilesThread::TempFileName("big.bin", data.size(), sec);
    // The source has no such run of Z, so these bytes can be in the result only if the thread kept
    // them and went on at 3 MB.
    Write(x, QByteArray(3 * 1024 * 1024, 'Z'));
    // A temporary file of an older version of the source stays untouched.
    const QString old = dst + "/" + TznCopyFilesThread::TempFileName("big.bin", 5, sec.addDays(-1));
    Write(old, "stale");
    auto* t = Make(wmRead);
    // The resume point falls after three whole blocks and leaves seven to copy.
    t->SendBufferSize = 1024 * 1024;
    EXPECT_EQ(Run(t).files, 1);
    const QByteArray got = Read(dst + "/big.bin");
    EXPECT_EQ(got.left(3 * 1024 * 1024), QByteArray(3 * 1024 * 1024, 'Z'));
    EXPECT_EQ(got.mid(3 * 1024 * 1024), data.mid(3 * 1024 * 1024));
    EXPECT_FALSE(QFileInfo::exists(x));
    EXPECT_EQ(Read(old), "stale");

    // Without resume the temporary file is thrown away and the copy is whole.
    QFile::remove(dst + "/big.bin");
    // The same marked file as before: any Z left at the start would show that it had been used
    // after all.
    Write(x, QByteArray(3 * 1024 * 1024, 'Z'));
    t = Make(wmRead);
    t->CanResume = false;
    t->RewriteFiles = true;
    EXPECT_EQ(Run(t).files, 1);
    EXPECT_EQ(Read(dst + "/big.bin"), data);
}

TEST_F(CopyThreadTest, StopKeepsTemporaryFileAndCounterShowsRunningThread)
{
    // 64 MB in blocks of 4096 bytes make 16384 steps, so the copy is still running when the stop
    // comes.
    Write(src + "/big.bin", Pattern(64 * 1024 * 1024, 's'));
    auto* t = Make(wmRead);
    t->SendBufferSize = 4096;
    int64_t seen = 0;
    const Result r = Run(t, [&](TznCopyFilesThread* th) {
        // Stopping earlier could end the run before a temporary file exists, and nothing would be
        // left to check.
        WaitUntilNoEvents([&] { return !Tree(dst).isEmpty(); });
        // Read before the stop, as the count drops when the thread ends.
        seen = znCFGetCount();
        th->Stop();
    });
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(znCFGetCount(), 0);
    EXPECT_EQ(r.files, 0);
    const QStringList left = Tree(dst);
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left[0].endsWith(".ZNCFTMP"));
    ASSERT_FALSE(hints.empty());
    // The expected text has two spaces before its last word and doesn't mention the user, unlike
    // the one for the stop in the wait window.
    EXPECT_EQ(hints.back().msg, QStringLiteral("Операция чтения из каталога  остановлена"));
}

// The stop button of the wait window: the file line with its speed was shown,
// the temporary file stays and the user is told.
TEST_F(CopyThreadTest, WaitWindowStopIsStopByUser)
{
    Write(src + "/big.bin", Pattern(32 * 1024 * 1024, 'w'));
    auto* t = Make(wmRead);
    // Blocks of 64 bytes make 524288 steps, which gives the window time to appear and to show a
    // speed.
    t->SendBufferSize = 64;
    t->ShowWaitForm = true;
    QString line, first;
    const Result r = Run(t, [&](TznCopyFilesThread* th) {
        QElapsedTimer timer;
        timer.start();
        // A shared pointer, so the handle can still be read if the thread drops its own in the
        // meantime.
        std::shared_ptr<TWaitHandle> h;
        while (timer.elapsed() < kTestEventWaitMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            h = th->WaitHandle();
            // The file line ends in "/c)" only once it carries a speed, so the loop goes on until
            // then or until the wait runs out.
            if (h && h->AdvancedText().endsWith(QStringLiteral("/c)"))) break;
        }
        // Leaves only this function; the outer checks still run. The added value tells whether the
        // thread had already ended.
        ASSERT_TRUE(h) << th->isFinished();
        line = h->AdvancedText();
        first = h->Text();
        h->SetStopped(true);
    });
    EXPECT_TRUE(r.byUser);
    EXPECT_EQ(first, QStringLiteral("Идет чтение данных из каталога: ") + src);
    EXPECT_TRUE(line.startsWith(src + QStringLiteral("/big.bin ("))) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral("/c)"))) << line.toStdString();
    const QStringList left = Tree(dst);
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left[0].endsWith(".ZNCFTMP"));
    ASSERT_FALSE(hints.empty());
    EXPECT_EQ(hints.back().msg, QStringLiteral("Операция чтения из каталога остановлена пользователем"));
}

// A program that takes no locks writes to the source during the copy: the
// temporary file stays and the file counts as locked.
TEST_F(CopyThreadTest, SourceChangedDuringCopyKeepsTemporaryFile)
{
    const QString s = src + "/grow.bin";
    Write(s, Pattern(8 * 1024 * 1024, 'g'));
    auto* t = Make(wmRead);
    // 8 MB in 32768 steps, so the append below lands in the middle of the copy.
    t->SendBufferSize = 256;
    const Result r = Run(t, [&](TznCopyFilesThread*) {
        // The temporary file shows that the copy of the source has begun; a change before that
        // would simply be copied along.
        WaitUntilNoEvents([&] { return !Tree(dst).isEmpty(); });
        QFile f(s);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("more");
    });
    // The grown file is not counted and no final name appears, since the copy could mix two states
    // of the source.
    EXPECT_EQ(r.files, 0);
    EXPECT_EQ(r.error, QStringLiteral("Чтение из каталога: Не могу заблокировать файл ") + s +
                           QStringLiteral("\r\nВозможно, файл уже принимается."));
    const QStringList left = Tree(dst);
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left[0].endsWith(".ZNCFTMP"));
}

// A second process holds the source: the three reactions.
TEST_F(CopyThreadTest, LockedSourceReactions)
{
    Write(src + "/held.txt", "held");
    Write(src + "/free.txt", "free");
    TTestProcess holder;
    // The flock program takes the lock and holds it while its child sleeps, so the lock belongs to
    // another process for longer than the test takes.
    ASSERT_TRUE(holder.Start(QStringLiteral("flock"), {QStringLiteral("-x"), src + "/held.txt", QStringLiteral("sleep"), QStringLiteral("600")}));
    WaitUntilNoEvents([&] { return !IsFileNotLocked(src + "/held.txt"); });
    // The wait above may run out, and without the lock every case below would copy held.txt.
    ASSERT_FALSE(IsFileNotLocked(src + "/held.txt"));
    // The first two cases copy free.txt alone and differ only in the hint. The -2 means that the
    // count is not checked when an exception ends the run.
    const struct { TLockingErrorType type; int files; bool hint; QString error; } cases[] = {
        {letNoErrors, 1, false, QString()},
        {letWarning, 1, true, QString()},
        {letException, -2, false,
         QStringLiteral("Запись в каталог: Не могу заблокировать файл held.txt\r\nВозможно, файл уже передается.")},
    };
    for (const auto& c : cases) {
        QDir(dst).removeRecursively();
        // The warning of the previous case would otherwise count for this one.
        hints.clear();
        auto* t = Make(wmWrite);
        t->LockingErrorType = c.type;
        t->ShowResultFilesCount = false;
        const Result r = Run(t);
        if (c.files >= 0) {
            EXPECT_EQ(r.files, c.files);
        }
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.byError, !c.error.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(dst + "/held.txt"));
        // Text and header must both match, so other hints don't count. As a warning the
        // operation's name is the header; in the exception it stands in front of the text.
        bool warned = false;
        for (const Hint& h : hints) {
            warned |= h.msg == QStringLiteral("Не могу заблокировать файл held.txt\r\nВозможно, файл уже передается.") &&
                      h.header == QStringLiteral("Запись в каталог");
        }
        EXPECT_EQ(warned, c.hint);
    }
    // The sleeping child inherits the lock, so it has to end together with flock.
    holder.EndGroup();
}

// Another copy thread holds the temporary file while it receives it.
TEST_F(CopyThreadTest, TemporaryFileHeldByAnotherThreadIsSkipped)
{
    Write(src + "/f.txt", "data");
    const QDateTime time = QFileInfo(src + "/f.txt").lastModified();
    // The 4 is the size of "data". Name, size and time must match what the thread works out, or it
    // would start a temporary file of its own and never meet the lock.
    const QString x = dst + "/" + TznCopyFilesThread::TempFileName("f.txt", 4, time.addMSecs(-time.time().msec()));
    Write(x, "da");
    TTestProcess holder;
    ASSERT_TRUE(holder.Start(QStringLiteral("flock"), {QStringLiteral("-x"), x, QStringLiteral("sleep"), QStringLiteral("600")}));
    ASSERT_TRUE(WaitUntilNoEvents([&] { return !IsFileNotLocked(x); }));
    auto* t = Make(wmRead);
    t->LockingErrorType = letException;
    const Result r = Run(t);
    EXPECT_EQ(r.error, QStringLiteral("Чтение из каталога: Не могу заблокировать временный файл ") + x +
                           QStringLiteral("\r\nВозможно, файл уже принимается."));
    // The half-received file was neither continued nor emptied.
    EXPECT_EQ(Read(x), "da");
    holder.EndGroup();
}

TEST_F(CopyThreadTest, FailedRunRestartsUpToTheLimit)
{
    int started = 0;
    std::vector<int> counts;
    // Called with the thread of the next run, whose error count already includes the run that has
    // just failed.
    TznCopyFilesThread::OnRestart = [&](TznCopyFilesThread* next) {
        ++started;
        counts.push_back(next->CurrErrorCount());
    };
    auto* t = Make(wmRead);
    // Makes each run fail at once, before any file is touched.
    t->LocalDirectory.clear();
    t->RestartOnError = true;
    // Three restarts after the first run make four runs in all. With a limit set the waits stay at
    // 500 ms, so the test takes about a second and a half.
    t->MaxErrorCount = 3;
    int ends = 0;
    QString error;
    // Set on the first thread only, yet four ends are counted, so a restart has to carry the
    // handler over. Run() doesn't fit here because it returns after the first end.
    t->OnTerminate = [&](TznCopyFilesThread* s) {
        ++ends;
        error = s->ExceptionMessage();
    };
    t->Start();
    // A run decides its restart before it tells its end, so when the fourth
    // end is told a fifth run would already have been counted in `started`.
    ASSERT_TRUE(WaitUntil([&] { return ends >= 4; }));
    EXPECT_EQ(ends, 4);
    EXPECT_EQ(started, 3);
    // The count grows by one with each restart and the last one equals the limit.
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(error, QStringLiteral("Локальный каталог не указан"));
    int errors = 0;
    for (const Hint& h : hints)
        errors += h.header == QStringLiteral("Произошла ошибка в процедуре чтения из каталога");
    // Every failed run tells the user, those that are followed by a restart as well as the last.
    EXPECT_EQ(errors, 4);
}

}  // namespace
