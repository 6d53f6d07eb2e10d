/*
 * Checks the log writer by the files it leaves behind. Each test runs in the fixture's application
 * folder, logs through a TLogFile object or the SaveToLog function and reads the bytes back from
 * below root(). Covered are file names, the layout of a line, the measured interval, the encoding,
 * the moving aside of an old or full log and writing from several threads. Expected paths are
 * joined directly to root(), so it has to end in a slash.
 */
#include "core/FormatSettings.h"
#include "core/LogFile.h"
#include "startup_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <thread>
#include <vector>

namespace {
// A missing file reads as empty, so a log that was never written fails the content checks.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

using LogFileTest = AppFolderTest;

TEST_F(LogFileTest, NamesGoToTheLogFolderWithDefaultExtension)
{
    // A name with no extension gets ".log", and so does "orders.", whose lone dot stays and gives
    // two. Backslashes become folders, and an absolute path is not moved below logs.
    const struct {
        QString given, expected;
    } cases[] = {
        {QStringLiteral("StartExit"), root() + QStringLiteral("logs/StartExit.log")},
        {QStringLiteral("orders."), root() + QStringLiteral("logs/orders..log")},
        {QStringLiteral("x.txt"), root() + QStringLiteral("logs/x.txt")},
        {QStringLiteral("sub\\deep\\job"), root() + QStringLiteral("logs/sub/deep/job.log")},
        {root() + QStringLiteral("abs/y.txt"), root() + QStringLiteral("abs/y.txt")},
    };
    for (const auto& c : cases) {
        TLogFile log(c.given);
        EXPECT_EQ(log.Filename(), c.expected) << c.given.toStdString();
        // No line has been logged yet, so the folder has to exist before the first write.
        EXPECT_TRUE(QFileInfo(c.expected).absoluteDir().exists());
    }
    EXPECT_EQ(GetSqlScriptFileName(QStringLiteral("CardsQuery_opensql1")),
              root() + QStringLiteral("logs/SQL/CardsQuery_opensql1.sql"));
}

TEST_F(LogFileTest, LineFormatAndPieces)
{
    // FormatSettings() hands out the shared settings by reference, so a copy is kept and put back
    // before the checks, and other tests don't see the dash.
    TFormatSettings saved = FormatSettings();
    FormatSettings().DateSeparator = QLatin1Char('-');
    // An empty name sends the line to common.log.
    SaveToLog(QString(), QStringLiteral("abc"));
    TLogFile log(QStringLiteral("pieces"));
    log.CreateStr(QStringLiteral("a"));
    log.AddToStr(QStringLiteral("b"));
    // The pieces are joined by single blanks, and the returned line has no line end; CRLF is only
    // in the file.
    EXPECT_TRUE(log.CloseStr(QStringLiteral("c")).endsWith(QStringLiteral("  a b c")));
    FormatSettings() = saved;

    const QByteArray common = readAll(root() + QStringLiteral("logs/common.log"));
    // The pattern spans the whole file, so exactly one line was written. A line from SaveToLog has
    // a blank before CRLF, while the one closed by CloseStr below has none.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  abc \r\n$"))
                    .match(QString::fromLatin1(common))
                    .hasMatch())
        << common.toStdString();
    const QByteArray pieces = readAll(root() + QStringLiteral("logs/pieces.log"));
    EXPECT_TRUE(pieces.endsWith("  a b c\r\n")) << pieces.toStdString();
}

TEST_F(LogFileTest, IntervalAndTextInTheSystemsCodePage)
{
    TLogFile log(QStringLiteral("interval"));
    log.SetShowInterval(true);
    log.AddStr(QStringLiteral("first"));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const QString line = log.AddStr(QStringLiteral("Привет €✓"));
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("  < (\\d+) мс\\.$")).match(line);
    ASSERT_TRUE(m.hasMatch()) << line.toStdString();
    // The sleep lasts 60 ms, and 55 leaves room for rounding of the clocks. There is no upper
    // limit, because a busy machine may wake the thread much later.
    EXPECT_GE(m.captured(1).toInt(), 55);
    // The system's code page of this platform is UTF-8: every character is kept, a reader of the
    // file sees what was logged.
    const QByteArray bytes = readAll(log.Filename());
    EXPECT_TRUE(bytes.endsWith(QStringLiteral("  Привет €✓   < %1 мс.\r\n").arg(m.captured(1)).toUtf8())) << bytes.toStdString();
    // Invalid bytes would be decoded to replacement characters and encoded differently, so
    // equality shows that the file is valid UTF-8.
    EXPECT_EQ(QString::fromUtf8(bytes).toUtf8(), bytes);
}

// A log begun by an older version in an 8-bit code page is moved aside whole, so that no file
// mixes two encodings; a log of plain ASCII, or one already in UTF-8, is appended to.
TEST_F(LogFileTest, ALogInAnotherCodePageIsMovedAsideNotMixed)
{
    // The old logs are written by the test itself, before a TLogFile could have made the folder.
    QDir().mkpath(root() + QStringLiteral("logs"));
    const struct {
        const char* Name;
        QByteArray Old;
        bool Moved;
    } cases[] = {
        {"cp1251", "2024/01/02 03:04:05.006  \xd1\xf2\xe0\xf0\xf2 \r\n", true},  // "Старт" in windows-1251
        {"ascii", "2024/01/02 03:04:05.006  start \r\n", false},
        {"utf8", QStringLiteral("2024/01/02 03:04:05.006  Старт \r\n").toUtf8(), false},
        // A character cut by the end of what is looked at is still UTF-8.
        {"cut", QByteArray(4095, 'x') + QStringLiteral("Я").toUtf8(), false},
    };
    // In the last case 4095 single bytes precede a two-byte letter, so a look at the first 4096
    // bytes ends in its middle and must not take the file for another encoding.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = root() + QStringLiteral("logs/") + QLatin1String(c.Name) + QStringLiteral(".log");
        const QString aside = root() + QStringLiteral("logs/") + QLatin1String(c.Name) + QStringLiteral("1.log");
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.Old);
        }
        // A temporary, destroyed at the end of the statement, so the log is no longer held when
        // the file is read.
        TLogFile(QString::fromLatin1(c.Name), true).AddStr(QStringLiteral("Выход"));
        const QByteArray now = readAll(path);
        EXPECT_TRUE(now.endsWith(QStringLiteral("  Выход \r\n").toUtf8())) << now.toStdString();
        // A moved log must be whole under the name with "1" added, and nothing of it may remain in
        // the new file. Otherwise the old bytes stay in front of the new line.
        if (c.Moved) {
            EXPECT_EQ(readAll(aside), c.Old);
            EXPECT_FALSE(now.contains(c.Old));
        } else {
            EXPECT_FALSE(QFile::exists(aside));
            EXPECT_TRUE(now.startsWith(c.Old));
        }
    }
}

TEST_F(LogFileTest, RolloverAtTheLimitOnly)
{
    const QString path = root() + QStringLiteral("logs/StartExit.log");
    QDir().mkpath(root() + QStringLiteral("logs"));
    // Leaves a log of an exact size, dropping earlier content, so each step below starts from a
    // known length.
    auto fill = [&](int size) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(size, 'x'));
    };
    // One byte under the limit of 100: the file stays. At exactly 100, in the next step, it is
    // moved aside and the new line starts a fresh file.
    fill(99);
    TLogFile(QStringLiteral("StartExit"), int64_t(100)).AddStr(QStringLiteral("kept"));
    EXPECT_FALSE(QFile::exists(root() + QStringLiteral("logs/StartExit1.log")));

    fill(100);
    TLogFile(QStringLiteral("StartExit"), 100).AddStr(QStringLiteral("new"));
    EXPECT_EQ(QFileInfo(root() + QStringLiteral("logs/StartExit1.log")).size(), 100);
    fill(100);
    TLogFile(QStringLiteral("StartExit"), true, 100).AddStr(QStringLiteral("no rollover with CreateNew"));
    EXPECT_FALSE(QFile::exists(root() + QStringLiteral("logs/StartExit2.log")));
    // The line just added leaves the log over 100 bytes, so the constructor alone moves it. The
    // name ending in 1 is taken, hence 2, and as nothing is logged afterwards no new file appears
    // under the old name.
    TLogFile(QStringLiteral("StartExit"), false, 100);
    EXPECT_TRUE(QFile::exists(root() + QStringLiteral("logs/StartExit2.log")));
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(LogFileTest, ConcurrentWritersOfOneLogLoseNoLine)
{
    constexpr int threads = 4, lines = 300;
    std::vector<std::thread> pool;
    TLogFile shared(QStringLiteral("busy"));
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([t, &shared] {
            for (int i = 0; i < lines; ++i) {
                // Odd lines go through the function and even ones through the shared object, so
                // both ways of writing compete for the same file.
                if (i % 2)
                    SaveToLog(QStringLiteral("busy"), QStringLiteral("t%1-%2").arg(t).arg(i));
                else
                    shared.AddStr(QStringLiteral("t%1-%2").arg(t).arg(i));
            }
        });
    // The threads use shared by reference, and the count is only final once they have all ended.
    for (auto& th : pool)
        th.join();
    // The text ends in a line feed, so split gives one empty piece at the end, taken off below: 4
    // threads with 300 lines make 1200.
    const QList<QByteArray> got = readAll(shared.Filename()).split('\n');
    EXPECT_EQ(got.size() - 1, threads * lines);
    // A line cut or interleaved by another thread would not end in the blank and carriage return
    // that close each entry.
    for (const QByteArray& l : got)
        if (!l.isEmpty())
            EXPECT_TRUE(l.endsWith(" \r")) << l.toStdString();
}
