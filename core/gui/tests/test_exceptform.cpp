/*
 * Drives the error window as a user would: an exception goes to the global handler, and a callback
 * queued with OnNextModal reads the modal window and closes it. The callback has to be queued
 * before the call that opens the window, because that call does not come back until the window is
 * answered. The fixture places the application's file name in a temporary directory, so error
 * reports land there, and resets the process-wide handlers afterwards. The cases run from
 * ordinary, database and script errors to errors from a worker thread, errors leaving an event
 * handler, and ending the program.
 */
#include "core/gui/ExceptForm.h"
#include "core/AnsiCodec.h"
#include "core/Busy.h"
#include "core/DataFolder.h"
#include "core/DataSet.h"
#include "core/gui/FormUtils.h"
#include "gui_test_app.h"
#include "core/tests/TestEvents.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

// Derives from EDatabaseError, so a test can compare the base class itself with a descendant.
ORV_DECLARE_EXCEPTION(EFIBError, EDatabaseError, "Firebird error")

// Exported and kept as a frame of its own, so that the stack names it.
[[gnu::noinline, gnu::optimize("no-optimize-sibling-calls")]] void RaiseFromDeepInside(const Exception& e)
{
    // Raise keeps the real class although e is a reference to the base; a plain "throw e" would
    // copy only the Exception part, and the window would not name EFIBError.
    e.Raise();
}

namespace {
// Texts are copied out while the windows are open, so the checks can run after both have closed.
struct Seen {
    QString caption, message, type, cls, parent, form, details;
    // Starts as true so that a test expecting a disabled button also fails when its callback never
    // ran.
    bool haltEnabled = true;
};

struct ExceptFormTest : ::testing::Test {
    void SetUp() override
    {
        EnsureGuiApp();
        ASSERT_TRUE(dir.isValid());
        // The report folder follows the application's file: with "<dir>/app" the reports go to
        // "<dir>/Errors".
        SetAppFileName(dir.path() + QStringLiteral("/app"));
        InstallGlobalExceptHandler();
    }
    void TearDown() override
    {
        // Handlers set by a test capture its local variables by reference, and the main form may
        // be a window on its stack. Both are gone when TearDown runs, so the global pointers to
        // them are dropped here, along with the terminating flag.
        SetGlobalExceptionHandler({});
        SetGlobalExceptionSink({});
        StopExceptionTracking();
        SetAppFileName(QString());
        SetMainForm(nullptr);
        ClearAppTerminating();
    }
    // Raises E from an event handler of Sender, answers the error window
    // (opening the details when asked) and returns what it showed.
    Seen raiseAndLook(const Exception& e, QObject* sender, bool details)
    {
        Seen seen;
        OnNextModal([&, details](QWidget* w) {
            auto* f = qobject_cast<TExceptForm*>(w);
            ASSERT_NE(f, nullptr);
            seen.caption = f->windowTitle();
            seen.message = f->MemoMessage->toPlainText();
            seen.haltEnabled = f->BitBtnHalt->isEnabled();
            report = f->ReportFileName;
            if (details) {
                // Queued before the click below, since that click stays inside the details window
                // until it is closed.
                OnNextModal([&, f](QWidget* d) {
                    auto* df = qobject_cast<TGlobalExceptionDetailsForm*>(d);
                    ASSERT_NE(df, nullptr);
                    seen.type = df->LabTypExcept->text();
                    seen.cls = df->LabClass->text();
                    seen.parent = df->LabParent->text();
                    seen.form = df->LabNameForm->text();
                    seen.details = df->MemoComment->toPlainText();
                    QTest::keyClick(d, Qt::Key_Escape);
                    // Posted instead of clicked at once: this code still runs inside the details
                    // window, itself opened from the click on BitBtn1. With f as context the call
                    // is dropped if f is destroyed first.
                    QTimer::singleShot(0, f, [f] { f->BitBtnGo->click(); });
                });
                f->BitBtn1->click();
            } else {
                f->BitBtnGo->click();
            }
        });
        try {
            RaiseFromDeepInside(e);
        } catch (...) {
            // Has to be called inside the catch block, where the exception is still the current
            // one.
            HandleCurrentException(sender);
        }
        return seen;
    }
    QTemporaryDir dir;
    QString report;
};
}  // namespace

TEST_F(ExceptFormTest, WindowReportAndDetails)
{
    QStringList sunk;
    SetGlobalExceptionSink([&](QObject*, const Exception& e) { sunk << e.Message(); });
    QWidget form;
    form.setObjectName(QStringLiteral("CashForm"));
    form.setWindowTitle(QStringLiteral("Касса"));
    auto* button = new QPushButton(&form);
    button->setObjectName(QStringLiteral("BtnPay"));

    const Seen s = raiseAndLook(Exception(QStringLiteral("Не удалось провести чек")), button, true);
    EXPECT_EQ(s.caption, QStringLiteral("Ошибка в программе!"));
    EXPECT_EQ(s.message, QStringLiteral("Не удалось провести чек"));
    EXPECT_EQ(s.type, QStringLiteral("Exception"));
    // Everything about the place of the error comes from the sender: its class and object name,
    // then its parent's object name in brackets, then the title of the window it sits in.
    EXPECT_EQ(s.cls, QStringLiteral("QPushButton-объект: BtnPay"));
    EXPECT_EQ(s.parent, QStringLiteral("(CashForm)"));
    EXPECT_EQ(s.form, QStringLiteral("Касса"));
    EXPECT_TRUE(s.details.contains(QStringLiteral("RaiseFromDeepInside"))) << s.details.toStdString();
    EXPECT_EQ(sunk, QStringList({"Не удалось провести чек"}));

    ASSERT_FALSE(report.isEmpty());
    EXPECT_TRUE(report.startsWith(dir.path() + QStringLiteral("/Errors/err_")));
    QFile f(report);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The report is ANSI text with CRLF line ends. Only its head is compared; what follows the
    // blank line is not checked here.
    EXPECT_TRUE(AnsiToString(f.readAll()).startsWith(QStringLiteral("Ошибка: Не удалось провести чек\r\nКласс ошибки: Exception\r\n\r\n")));
}

TEST_F(ExceptFormTest, DatabaseErrorsShowTheStackOnlyForDescendants)
{
    const Seen exact = raiseAndLook(EDatabaseError(QStringLiteral("Table not found")), nullptr, true);
    EXPECT_EQ(exact.type, QStringLiteral("EDatabaseError"));
    // The stack is left out for EDatabaseError itself but shown for EFIBError, so the decision
    // rests on the exact class. An "is a database error" test would treat both alike and fail one
    // of the two checks.
    EXPECT_FALSE(exact.details.contains(QStringLiteral("RaiseFromDeepInside")));
    const Seen driver = raiseAndLook(EFIBError(QStringLiteral("lock conflict")), nullptr, true);
    EXPECT_EQ(driver.type, QStringLiteral("EFIBError"));
    EXPECT_TRUE(driver.details.contains(QStringLiteral("RaiseFromDeepInside")));
}

TEST_F(ExceptFormTest, NoStackNoReportButStillTheWindow)
{
    bool shown = false;
    OnNextModal([&](QWidget* w) {
        shown = true;
        QTest::keyClick(w, Qt::Key_Escape);
    });
    // A throw in an earlier test may have left its stack behind. The exception below is passed in
    // without being thrown, so after this call there is no stack, and neither a report nor the
    // Errors folder may appear.
    ClearLastExceptionStack();
    HandleException(nullptr, Exception(QStringLiteral("без стека")));
    EXPECT_TRUE(shown);
    EXPECT_FALSE(QDir(dir.path() + QStringLiteral("/Errors")).exists());
}

TEST_F(ExceptFormTest, ScriptMode)
{
    Seen seen;
    QString hint;
    auto* f = new TExceptForm;
    TScriptErrorInfo info;
    info.Description = QStringLiteral("Неизвестный идентификатор X");
    info.Source = QStringLiteral("cheque.pas");
    info.Line = 3;
    info.Position = 7;
    info.SourceLine = QStringLiteral("  X := 1;");
    // Switches the window to script mode and has to come before exec, as the caption, message and
    // buttons are read once it is open.
    f->SetScriptError(info);
    OnNextModal([&](QWidget* w) {
        auto* ef = static_cast<TExceptForm*>(w);
        seen.caption = ef->windowTitle();
        seen.message = ef->MemoMessage->toPlainText();
        seen.haltEnabled = ef->BitBtnHalt->isEnabled();
        hint = ef->HintText();
        OnNextModal([&, ef](QWidget* d) {
            auto* df = static_cast<TGlobalExceptionDetailsForm*>(d);
            seen.type = df->LabTypExcept->text();
            seen.cls = df->LabClass->text();
            d->close();
            // Posted for the same reason as in raiseAndLook: the outer window can only take the
            // key after the details window has returned.
            QTimer::singleShot(0, ef, [ef] { QTest::keyClick(ef, Qt::Key_Escape); });
        });
        ef->BitBtn1->click();
    });
    f->exec();
    EXPECT_EQ(seen.caption, QStringLiteral("Ошибка в скрипте!"));
    EXPECT_EQ(seen.message, QStringLiteral("При выполнении скрипта произошла следующая ошибка:\n\nНеизвестный идентификатор X"));
    EXPECT_FALSE(seen.haltEnabled);
    EXPECT_EQ(seen.type, QStringLiteral("Ошибка в скрипте"));
    EXPECT_EQ(seen.cls, QStringLiteral("cheque.pas"));
    EXPECT_EQ(hint, QStringLiteral("Строка: 3\nПозиция: 7\n  X := 1;"));
}

TEST_F(ExceptFormTest, ErrorsOfOtherThreadsReachTheWindowOnTheMainThread)
{
    bool onMain = false;
    QString message;
    OnNextModal([&](QWidget* w) {
        onMain = w->thread() == QApplication::instance()->thread();
        message = static_cast<TExceptForm*>(w)->MemoMessage->toPlainText();
        QTest::keyClick(w, Qt::Key_Escape);
    });
    // Written by the worker and read by the main thread, hence atomic.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        try {
            RaiseFromDeepInside(Exception(QStringLiteral("сбой в потоке")));
        } catch (...) {
            HandleCurrentException(nullptr);
        }
        done = true;
    });
    // The main thread has to go on processing events here, because the window must open on it.
    // Joining straight away would block the thread that is to show the window.
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(onMain);
    EXPECT_EQ(message, QStringLiteral("сбой в потоке"));
    // One error leaves one report, also when it was raised on another thread.
    EXPECT_EQ(QDir(dir.path() + QStringLiteral("/Errors")).entryList(QDir::Files).size(), 1);
}

TEST_F(ExceptFormTest, ExceptionsEscapingEventHandlersReachTheHandler)
{
    // Catching exceptions that leave event handlers is the work of TApplicationEx. A process has
    // one application object, so if an earlier test created a plain one, this case cannot run.
    if (!qobject_cast<TApplicationEx*>(QCoreApplication::instance()))
        GTEST_SKIP() << "another test made the application object";
    struct Thrower : QObject {
        bool event(QEvent*) override { throw EConvertError(QStringLiteral("32.13.2024 - неверная дата")); }
    } thrower;
    thrower.setObjectName(QStringLiteral("EditDate"));
    QString seen;
    SetGlobalExceptionHandler([&](QObject* sender, const Exception& e) {
        seen = sender->objectName() + QLatin1Char('|') + e.ClassName() + QLatin1Char('|') + e.Message();
    });
    QEvent ev(QEvent::User);
    // The exception ends event() before it can return a value; the application object catches it
    // and reports the event as not handled.
    EXPECT_FALSE(QCoreApplication::sendEvent(&thrower, &ev));
    EXPECT_EQ(seen, QStringLiteral("EditDate|EConvertError|32.13.2024 - неверная дата"));
}

TEST_F(ExceptFormTest, LeavingTheProgram)
{
    QMainWindow main;
    auto* area = new QMdiArea(&main);
    main.setCentralWidget(area);
    // Two child windows, so that closing just the current one would not pass the check below.
    area->addSubWindow(new QWidget)->show();
    area->addSubWindow(new QWidget)->show();
    SetMainForm(&main);
    // Halt, unlike BitBtnGo, closes the child windows and marks the program as terminating;
    // TearDown takes that mark back for the tests that follow.
    OnNextModal([](QWidget* w) { static_cast<TExceptForm*>(w)->BitBtnHalt->click(); });
    HandleException(nullptr, Exception(QStringLiteral("выход")));
    EXPECT_TRUE(area->subWindowList().isEmpty());
    EXPECT_TRUE(AppTerminating());
}
