#include "core/ErrorHandler.h"
#include "core/AnsiCodec.h"
#include "startup_fixture.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <thread>
#include <vector>

// Exported (not static), so that the trace can name it.
[[gnu::noinline]] void failDeepInside()
{
    throw EConvertError(QStringLiteral("Неверная дата"));
}

using ErrorReportTest = AppFolderTest;

TEST_F(ErrorReportTest, TheThrowingStackIsRecordedAndReported)
{
    StartExceptionTracking();
    try {
        failDeepInside();
    } catch (const Exception& e) {
        const QStringList stack = LastExceptionStack();
        ASSERT_FALSE(stack.isEmpty());
        EXPECT_TRUE(stack.join('\n').contains(QStringLiteral("failDeepInside"))) << stack.join('\n').toStdString();
        const QString file = SaveStackReport(e);
        ASSERT_FALSE(file.isEmpty());
        EXPECT_TRUE(file.startsWith(root() + QStringLiteral("Errors/err_")));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = AnsiToString(f.readAll());
        EXPECT_TRUE(text.startsWith(QStringLiteral("Ошибка: Неверная дата\r\nКласс ошибки: EConvertError\r\n\r\n[")))
            << text.toStdString();
    }
    StopExceptionTracking();
    ClearLastExceptionStack();
    EXPECT_TRUE(SaveStackReport(Exception(QStringLiteral("x"))).isEmpty());  // no stack, no file
}

TEST_F(ErrorReportTest, ReportsOfOneMillisecondNeverOverwriteEachOther)
{
    constexpr int threads = 4, each = 25;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([] {
            for (int i = 0; i < each; ++i)
                ASSERT_FALSE(SaveStackReport(Exception(QStringLiteral("e")), {QStringLiteral("[0] frame")}).isEmpty());
        });
    for (auto& th : pool)
        th.join();
    EXPECT_EQ(QDir(root() + QStringLiteral("Errors")).entryList(QDir::Files).size(), threads * each);
    const QString next = ErrorLogName();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/Errors/err_\\d{4}_\\d\\d_\\d\\d_\\d\\d_\\d\\d_\\d\\d_\\d{1,3}(_\\d+)?\\.log$"))
                    .match(next)
                    .hasMatch())
        << next.toStdString();
    EXPECT_FALSE(QFile::exists(next));
}

TEST(ExceptionWrapping, StandardAndUnknownExceptionsKeepTheirClass)
{
    try {
        throw std::out_of_range("index 7");
    } catch (...) {
        std::unique_ptr<Exception> e(CurrentExceptionCopy());
        EXPECT_EQ(e->ClassName(), QStringLiteral("std::out_of_range"));
        EXPECT_EQ(e->Message(), QStringLiteral("index 7"));
    }
    try {
        throw EConvertError(QStringLiteral("bad"));
    } catch (...) {
        std::unique_ptr<Exception> e(CurrentExceptionCopy());
        EXPECT_EQ(e->ClassName(), QStringLiteral("EConvertError"));
    }
    QString seen;
    SetGlobalExceptionHandler([&](QObject*, const Exception& e) { seen = e.ClassName() + ':' + e.Message(); });
    try {
        throw 42;
    } catch (...) {
        HandleCurrentException(nullptr);
    }
    SetGlobalExceptionHandler({});
    EXPECT_EQ(seen, QStringLiteral("int:Неизвестная ошибка"));
}

TEST(CommandRunner, RefusesWithoutARunner)
{
    QString result;
    EXPECT_THROW(RunCommandLine(QStringLiteral("a.pas"), 0, true, result), Exception);
    SetCommandRunner([](const QString& cmd, int, bool, QString& out) { out = cmd.toUpper(); });
    RunCommandLine(QStringLiteral("a.pas?x=1"), 0, true, result);
    EXPECT_EQ(result, QStringLiteral("A.PAS?X=1"));
    SetCommandRunner({});
}
