/*
 * Follows an error from the throw to what the user reads: the recorded stack and its report file,
 * the copy made of a caught exception, the Russian wording of engine errors, and the alert for a
 * lost connection. Handlers for hints, commands and exceptions are installed first, and their
 * lambdas collect what arrives in local variables, which the checks then compare. Reports are
 * looked for under root() and log lines in errors.log, so the cases that touch files run on the
 * AppFolderTest fixture.
 */
#include "core/UserErrors.h"
#include "core/ErrorHandler.h"
#include "core/AnsiCodec.h"
#include "core/DatabaseError.h"
#include "core/LogFile.h"
#include "startup_fixture.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QCoreApplication>
#include <QPointer>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Exported (not static), so that the trace can name it.
[[gnu::noinline]] void failDeepInside()
{
    // Being noinline gives this function a stack frame of its own; merged into the caller, its
    // name could be missing from the trace. The message and the class thrown here come back as the
    // first two lines of the report.
    throw EConvertError(QStringLiteral("Неверная дата"));
}

using ErrorReportTest = AppFolderTest;

TEST_F(ErrorReportTest, TheThrowingStackIsRecordedAndReported)
{
    // Tracking has to be on before the throw: by the time a catch block runs, the throwing frames
    // are already unwound, so the stack must have been recorded earlier.
    StartExceptionTracking();
    try {
        failDeepInside();
    } catch (const Exception& e) {
        const QStringList stack = LastExceptionStack();
        ASSERT_FALSE(stack.isEmpty());
        EXPECT_TRUE(stack.join('\n').contains(QStringLiteral("failDeepInside"))) << stack.join('\n').toStdString();
        // No stack is passed, so the report is built from the recorded one. The last check of this
        // test shows the other side: once the record is cleared, the same call returns an empty
        // name.
        const QString file = SaveStackReport(e);
        ASSERT_FALSE(file.isEmpty());
        EXPECT_TRUE(file.startsWith(root() + QStringLiteral("Errors/err_")));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        // The header ends with an empty line, and the "[" after it opens the first frame. Line
        // ends are CRLF, so a plain \n in the writer would fail here.
        EXPECT_TRUE(text.startsWith(QStringLiteral("Ошибка: Неверная дата\r\nКласс ошибки: EConvertError\r\n\r\n[")))
            << text.toStdString();
    }
    StopExceptionTracking();
    // The Exception below is constructed but not thrown, so nothing records a new stack after this
    // clearing.
    ClearLastExceptionStack();
    EXPECT_TRUE(SaveStackReport(Exception(QStringLiteral("x"))).isEmpty());  // no stack, no file
}

TEST_F(ErrorReportTest, ReportsOfOneMillisecondNeverOverwriteEachOther)
{
    // 4 threads with 25 reports each ask for 100 names. The time in a name goes no finer than
    // milliseconds, so calls that fall into the same one must be told apart by something else.
    constexpr int threads = 4, each = 25;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([] {
            // The stack is handed over explicitly, because without one no file is written. A
            // failed ASSERT in a lambda leaves only that lambda, so it ends the loop of its own
            // thread and not the test.
            for (int i = 0; i < each; ++i)
                ASSERT_FALSE(SaveStackReport(Exception(QStringLiteral("e")), {QStringLiteral("[0] frame")}).isEmpty());
        });
    for (auto& th : pool)
        th.join();
    // Two reports sharing a name would leave fewer than 100 files, so the count alone proves that
    // none was overwritten.
    EXPECT_EQ(QDir(root() + QStringLiteral("Errors")).entryList(QDir::Files).size(), threads * each);
    const QString next = ErrorLogName();
    // Milliseconds are not padded, hence one to three digits, and a further _number may follow:
    // both err_2024_02_29_18_00_05_7.log and err_2024_02_29_18_00_05_7_2.log fit.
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
        // An exception is current only inside its catch block, so the copy is taken here. The
        // caller owns the copy, which is why it goes straight into a unique_ptr.
        std::unique_ptr<Exception> e(CurrentExceptionCopy());
        EXPECT_EQ(e->ClassName(), QStringLiteral("std::out_of_range"));
        EXPECT_EQ(e->Message(), QStringLiteral("index 7"));
    }
    try {
        throw EConvertError(QStringLiteral("bad"));
    } catch (...) {
        std::unique_ptr<Exception> e(CurrentExceptionCopy());
        // The copy keeps the derived class; one sliced to Exception would report the base name.
        EXPECT_EQ(e->ClassName(), QStringLiteral("EConvertError"));
    }
    QString seen;
    SetGlobalExceptionHandler([&](QObject*, const Exception& e) { seen = e.ClassName() + ':' + e.Message(); });
    try {
        // An int carries no message, so the handler gets the type's name as the class and a
        // general text as the message.
        throw 42;
    } catch (...) {
        HandleCurrentException(nullptr);
    }
    // The lambda holds a reference to the local variable seen, so it must not stay installed after
    // this function returns.
    SetGlobalExceptionHandler({});
    EXPECT_EQ(seen, QStringLiteral("int:Неизвестная ошибка"));
}

TEST(ErrorReportCommand, RefusesWithoutARunner)
{
    QString result;
    // This holds only while no runner is set, so it comes before SetCommandRunner.
    EXPECT_THROW(RunCommandLine(QStringLiteral("a.pas"), 0, true, result), Exception);
    SetCommandRunner([](const QString& cmd, int, bool, QString& out) { out = cmd.toUpper(); });
    // The upper-cased result shows two things: the whole string, with the part after "?", reached
    // the runner, and what the runner put into its out parameter came back through result.
    RunCommandLine(QStringLiteral("a.pas?x=1"), 0, true, result);
    EXPECT_EQ(result, QStringLiteral("A.PAS?X=1"));
    SetCommandRunner({});
}

// What the user reads of an error: engine errors in Russian with the engine's
// text under "Подробности:", and the line in the log "errors".
TEST_F(ErrorReportTest, EngineErrorsReachTheUserInRussianWithTheEngineTextAsDetails)
{
    const QString truncation = QStringLiteral("arithmetic exception, numeric overflow, or string truncation\n"
                                              "-string right truncation\n-expected length 20, actual 60");
    // The main code alone does not choose the wording: the first row has ArithmeticError as its
    // main code, and StringTruncation in the code list leads to "too long". An engine error with a
    // code that has no wording of its own gets the general "Ошибка базы данных."; a database error
    // without codes keeps its message.
    const struct {
        // Allocated in the table and freed in the loop, where a unique_ptr takes over each
        // pointer, also for the rows that leave by continue.
        Exception* E;
        const char* Lead;  // nullptr: the message stays as it is
    } cases[] = {
        {new EDatabaseError(truncation, FbCodes::ArithmeticError, -802, QStringLiteral("22001"),
                            {FbCodes::ArithmeticError, FbCodes::StringTruncation}),
         "Введенное значение длиннее, чем допускает поле базы данных."},
        {new EDatabaseError(QStringLiteral("connection shutdown"), FbCodes::ConnectionShutdown, -902, QString(),
                            {FbCodes::ConnectionShutdown}),
         "Потеряно соединение с базой данных."},
        {new EDatabaseError(QStringLiteral("sort error\n-No space left on device"), 335544675 /* isc_sort_err */, -901, QString(),
                            {335544675, 335544737 /* isc_io_write_err */}),
         "Серверу базы данных не хватило места на диске для временных файлов"},
        {new EDatabaseError(QStringLiteral("lock conflict on no wait transaction"), FbCodes::LockConflict, -913, QString(),
                            {FbCodes::LockConflict}),
         "Данные изменены или заблокированы другим пользователем."},
        {new EDatabaseError(QStringLiteral("Dynamic SQL Error"), 335544569, -104, QString(), {335544569}), "Ошибка базы данных."},
        {new EVariantTypeCastError(QStringLiteral("Could not convert variant of type (UnicodeString) into type (Double)")),
         "Значение не того вида, который ожидает программа."},
        // The program's own messages, also of the database layer, are the user's already.
        {new EDatabaseError(QStringLiteral("Поле ID не найдено")), nullptr},
        {new EInputError(QStringLiteral("Поле \"Штрихкод\": введено 101 символ")), nullptr},
    };
    for (const auto& c : cases) {
        std::unique_ptr<Exception> e(c.E);
        const QString text = UserErrorText(*e);
        if (!c.Lead) {
            EXPECT_EQ(text, e->Message());
            continue;
        }
        // Lead is compared as a prefix, since the wording may go on after it, while the end must
        // be exactly the details heading and the engine's unchanged text.
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.Lead))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n\r\nПодробности: ") + e->Message())) << text.toStdString();
    }
    // Shown and logged with its header.
    QStringList shown;
    // The handler receives what would be shown. Returning nullptr means that there is no alert
    // object to keep track of.
    SetHintHandler([&](const QString& Msg, const QString& Header, int, const QString&, TMsgDlgType Type) -> QObject* {
        shown << QString::number(int(Type)) + QLatin1Char('|') + Header + QLatin1Char('|') + Msg;
        return nullptr;
    });
    ShowUserError(EDatabaseError(truncation, FbCodes::ArithmeticError, -802, QString(), {FbCodes::StringTruncation}),
                  QStringLiteral("Поиск"));
    ShowUserError(EInputError(QStringLiteral("Поле \"Штрихкод\": слишком длинно")), QStringLiteral("Поиск"));
    // An ASSERT, because the next lines index shown[0] and shown[1].
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].startsWith(QString::number(int(mtError)) + QStringLiteral("|Поиск|Введенное значение длиннее")));
    // The kind of dialog depends on the exception: a database error is shown as mtError, wrong
    // input as mtWarning with its text unchanged.
    EXPECT_EQ(shown[1], QString::number(int(mtWarning)) + QStringLiteral("|Поиск|Поле \"Штрихкод\": слишком длинно"));
    QFile log(GetLogFilesDir() + QStringLiteral("errors.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << log.fileName().toStdString();
    const QString lines = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(lines.contains(QStringLiteral("Поиск: Введенное значение длиннее, чем допускает поле базы данных.")));
    // In the log the line break of the engine's text has become a space: "truncation\n-string" is
    // found as "truncation -string", so an entry stays on one line.
    EXPECT_TRUE(lines.contains(QStringLiteral("Подробности: arithmetic exception, numeric overflow, or string truncation "
                                              "-string right truncation")));
}

// A lost connection is told by one alert an outage, whoever meets it: windows
// on timers, the error alerts of lists and saves, threads. An alert that
// says more than the lost connection (the till's printed receipt) is shown;
// the user's own command shows the outage's alert again; the connection
// that works again closes it, and the next outage is told again.
TEST_F(ErrorReportTest, ALostConnectionIsToldByOneAlertAnOutage)
{
    // QCoreApplication keeps references to argc and argv for as long as it lives, so they are
    // static and outlast this function.
    static int argc = 1;
    static char name[] = "core_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);  // the closed alert is deleted later
    // Ends an outage that an earlier test may have left open; otherwise the first alert expected
    // below would be dropped as already told.
    ConnectionRestored();
    // The handler is also called from the http thread below, so its two lists are guarded.
    std::mutex lock;
    QStringList shown;
    std::vector<QPointer<QObject>> alerts;
    SetHintHandler([&](const QString& Msg, const QString& Header, int Sec, const QString&, TMsgDlgType) -> QObject* {
        std::lock_guard<std::mutex> g(lock);
        shown << Header + QLatin1Char('|') + QString::number(Sec) + QLatin1Char('|') + Msg;
        // Each alert is a real QObject watched by a QPointer, which turns null on deletion. That
        // is how the test sees which alerts were closed.
        alerts.emplace_back(new QObject);
        return alerts.back().data();
    });
    SetLostConnectionNotice(QStringLiteral("Потеряно соединение с сервером базы данных «srv/3055»."));
    const EDatabaseError read(QStringLiteral("Error reading data from the connection."), 335544726, -902, QString(),
                              {335544726});
    const EDatabaseError refused(QStringLiteral("Unable to complete network request to host \"srv\"."),
                                 FbCodes::NetworkError, -902, QString(), {FbCodes::NetworkError});
    // Both exceptions count as a lost connection but are worded differently: one broke while
    // reading, the other was never connected. The notice set above replaces either text in the
    // outage's alert.
    EXPECT_EQ(LostConnectionMessage(read),
              QStringLiteral("Потеряно соединение с базой данных.\r\n\r\nПодробности: Error reading data from the connection."));
    EXPECT_TRUE(LostConnectionMessage(refused).startsWith(QStringLiteral("Нет связи с сервером базы данных.\r\n\r\n")));
    EXPECT_EQ(UserErrorText(read), LostConnectionMessage(read));
    const QString outage = QStringLiteral("Соединение с базой данных|0|Потеряно соединение с сервером базы данных «srv/3055».");
    const QString receipt = QStringLiteral("Чек напечатан, но не сохранен: потеряно соединение с базой данных.\r\n\r\n") +
                            LostConnectionMessage(read);

    // The second round proves that ConnectionRestored makes the next outage be told again and does
    // not merely close the window.
    for (int outageNo = 1; outageNo <= 2; ++outageNo) {
        shown.clear();
        for (int tick = 0; tick < 5; ++tick)  // a window's refresh on a timer
            CreateHintE(LostConnectionMessage(read), QStringLiteral("Ошибка"));
        ShowUserError(refused, QStringLiteral("Произошла ошибка"));  // a list's query
        CreateHintW(LostConnectionMessage(refused), QStringLiteral("Ошибка при калькуляции остатков"), 3);
        // Joined at once, so the order of alerts stays fixed; what is checked is that a call from
        // another thread also finds the outage already told.
        std::thread http([&] { CreateHintE(LostConnectionMessage(read), QStringLiteral("Ошибка сервера HTTP")); });
        http.join();
        // With the alert already open, this returns that same object and shows nothing new.
        EXPECT_EQ(ReportLostConnection(), alerts.front().data());
        CreateHintE(receipt, QStringLiteral("Ошибка при сохранении чека розницы!"));
        CreateHintE(QStringLiteral("Принтер не отвечает"));
        // Eleven calls leave three alerts. The outage's one has 0 seconds and its own header,
        // whichever caller came first; the other two keep the -1 and the header of CreateHintE.
        EXPECT_EQ(shown, (QStringList{outage, QStringLiteral("Ошибка при сохранении чека розницы!|-1|") + receipt,
                                      QStringLiteral(" |-1|Принтер не отвечает")}))
            << shown.join(u'\n').toStdString();
        // The user's own command meets it: the same alert again.
        ReportLostConnection(true);
        EXPECT_EQ(shown.size(), 4);
        EXPECT_EQ(shown.last(), outage);
        // Connected again: the outage's alert goes (the last one shown), the others stay.
        QPointer<QObject> told = alerts.back();
        // True means that an outage was ended; the second call finds none and returns false.
        EXPECT_TRUE(ConnectionRestored());
        EXPECT_FALSE(ConnectionRestored());
        // The closed alert is deleted by a posted event, and no event loop runs here, so the event
        // is delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(told.isNull());
        EXPECT_FALSE(alerts[1].isNull());
        // The handler made these objects without a parent, so they are freed here; for an alert
        // already gone data() is null, and deleting null does nothing. The clearing after it lets
        // alerts.front() be the outage's alert again in the next round.
        for (QPointer<QObject>& a : alerts)
            delete a.data();
        alerts.clear();
    }
    // Each header's first dropped alert is in the log, with the engine's words.
    QFile log(GetLogFilesDir() + QStringLiteral("errors.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(log.readAll());
    // Four of the five ticks are dropped in each outage, yet only one line per outage is logged,
    // so two rounds give 2. The two spaces before "Подробности" stand where the message has two
    // CRLF.
    EXPECT_EQ(lines.count(QStringLiteral("Ошибка: Потеряно соединение с базой данных.  Подробности: Error reading data")), 2)
        << lines.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Ошибка сервера HTTP: Потеряно соединение с базой данных.")));
    EXPECT_EQ(lines.count(QStringLiteral("Произошла ошибка: Нет связи с сервером базы данных.")), 2);
    SetLostConnectionNotice(QString());
    // The handler refers to local variables of this test, so it is taken out before they go.
    SetHintHandler({});
}
