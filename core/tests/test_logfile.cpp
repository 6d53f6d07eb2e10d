#include "core/AnsiCodec.h"
#include "core/FormatSettings.h"
#include "core/LogFile.h"
#include "startup_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <thread>
#include <vector>

namespace {
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

using LogFileTest = AppFolderTest;

TEST_F(LogFileTest, NamesGoToTheLogFolderWithDefaultExtension)
{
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
        EXPECT_TRUE(QFileInfo(c.expected).absoluteDir().exists());
    }
    EXPECT_EQ(GetSqlScriptFileName(QStringLiteral("CardsQuery_opensql1")),
              root() + QStringLiteral("logs/SQL/CardsQuery_opensql1.sql"));
}

TEST_F(LogFileTest, LineFormatAndPieces)
{
    TFormatSettings saved = FormatSettings();
    FormatSettings().DateSeparator = QLatin1Char('-');
    SaveToLog(QString(), QStringLiteral("abc"));
    TLogFile log(QStringLiteral("pieces"));
    log.CreateStr(QStringLiteral("a"));
    log.AddToStr(QStringLiteral("b"));
    EXPECT_TRUE(log.CloseStr(QStringLiteral("c")).endsWith(QStringLiteral("  a b c")));
    FormatSettings() = saved;

    const QByteArray common = readAll(root() + QStringLiteral("logs/common.log"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  abc \r\n$"))
                    .match(QString::fromLatin1(common))
                    .hasMatch())
        << common.toStdString();
    const QByteArray pieces = readAll(root() + QStringLiteral("logs/pieces.log"));
    EXPECT_TRUE(pieces.endsWith("  a b c\r\n")) << pieces.toStdString();
}

TEST_F(LogFileTest, IntervalAndAnsiText)
{
    TLogFile log(QStringLiteral("interval"));
    log.SetShowInterval(true);
    log.AddStr(QStringLiteral("first"));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const QString line = log.AddStr(QStringLiteral("Привет €✓"));
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("  < (\\d+) мс\\.$")).match(line);
    ASSERT_TRUE(m.hasMatch()) << line.toStdString();
    EXPECT_GE(m.captured(1).toInt(), 55);
    const QByteArray bytes = readAll(log.Filename());
    // Cyrillic and the euro sign are windows-1251 bytes; the check mark is not in the code page.
    EXPECT_TRUE(bytes.contains(StringToAnsi(QStringLiteral("Привет €?"))) || bytes.contains("\xcf\xf0\xe8\xe2\xe5\xf2 \x88"))
        << bytes.toStdString();
}

TEST_F(LogFileTest, RolloverAtTheLimitOnly)
{
    const QString path = root() + QStringLiteral("logs/StartExit.log");
    QDir().mkpath(root() + QStringLiteral("logs"));
    auto fill = [&](int size) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(size, 'x'));
    };
    fill(99);
    TLogFile(QStringLiteral("StartExit"), int64_t(100)).AddStr(QStringLiteral("kept"));
    EXPECT_FALSE(QFile::exists(root() + QStringLiteral("logs/StartExit1.log")));

    fill(100);
    TLogFile(QStringLiteral("StartExit"), 100).AddStr(QStringLiteral("new"));
    EXPECT_EQ(QFileInfo(root() + QStringLiteral("logs/StartExit1.log")).size(), 100);
    fill(100);
    TLogFile(QStringLiteral("StartExit"), true, 100).AddStr(QStringLiteral("no rollover with CreateNew"));
    EXPECT_FALSE(QFile::exists(root() + QStringLiteral("logs/StartExit2.log")));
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
                if (i % 2)
                    SaveToLog(QStringLiteral("busy"), QStringLiteral("t%1-%2").arg(t).arg(i));
                else
                    shared.AddStr(QStringLiteral("t%1-%2").arg(t).arg(i));
            }
        });
    for (auto& th : pool)
        th.join();
    const QList<QByteArray> got = readAll(shared.Filename()).split('\n');
    EXPECT_EQ(got.size() - 1, threads * lines);
    for (const QByteArray& l : got)
        if (!l.isEmpty())
            EXPECT_TRUE(l.endsWith(" \r")) << l.toStdString();
}
