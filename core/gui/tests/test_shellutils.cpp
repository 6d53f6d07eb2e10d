/*
 * Checks the desktop helpers: splitting and starting command lines, the calculator setting, wait
 * cursors, the command and text windows, and the fallback to the system browser. Several tests
 * replace process-wide hooks, such as the calculator name accessors, the access check or the hint
 * handler, with lambdas that capture local variables by reference. Those hooks must be cleared
 * before the test returns, or a later call would reach dead variables. Where a call opens a modal
 * dialog, its answer is queued with OnNextModal beforehand, because the call returns only after
 * the dialog has ended.
 */
#include "core/gui/ShellUtils.h"
#include "core/Busy.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "gui_test_app.h"
#include "core/tests/TestEvents.h"

#include <QDesktopServices>
#include <QUrl>

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QLabel>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

TEST(Shell, SplitCommandLine)
{
    // Single or double quotes around the program are dropped and blanks inside them kept; without
    // quotes the name ends at the first blank. Parameters lose their outer blanks but keep inner
    // ones, so "-a  -b " gives "-a  -b" with both middle spaces. An empty line gives two empty
    // parts.
    const struct {
        const char *line, *file, *params;
    } cases[] = {
        {"  \"C:\\Program Files\\app.exe\" -a  -b ", "C:\\Program Files\\app.exe", "-a  -b"},
        {"'/opt/my app/run' x", "/opt/my app/run", "x"},
        {"notepad.exe file.txt", "notepad.exe", "file.txt"},
        {"calc", "calc", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const CommandLineREC r = SplitCommandLine(QString::fromUtf8(c.line));
        EXPECT_EQ(r.FileName, QString::fromUtf8(c.file)) << c.line;
        EXPECT_EQ(r.Params, QString::fromUtf8(c.params)) << c.line;
    }
}

TEST(Shell, StartingAndWaiting)
{
    EnsureGuiApp();
    // Clears the process-wide termination flag, so that a value left by another test cannot
    // influence the waits below.
    ClearAppTerminating();
    // The waiting calls return the program's own exit code, here 3 and then 0. A program that
    // cannot be found gives 2, so that number alone does not tell a failed start from a program
    // that exited with 2.
    EXPECT_EQ(ExecuteFileAndWait(QStringLiteral("/bin/sh"), QStringLiteral("-c \"exit 3\""), QString()), 3);
    EXPECT_EQ(FileExecuteWait(QStringLiteral("/bin/sh -c \"exit 0\"")), 0);
    EXPECT_EQ(ExecuteFileAndWait(QStringLiteral("/nonexistent/prog"), QString(), QString()), 2);
    // The calls that do not wait follow the ShellExecute convention: a result above 32 means
    // started, a lower one means failure.
    EXPECT_GT(ExecuteFile(QStringLiteral("true"), QString(), QString()), 32);
    EXPECT_LT(FileExecute(QStringLiteral("/nonexistent/prog")), 32);
}

TEST(Shell, CalculatorAsksUntilAProgramStarts)
{
    EnsureGuiApp();
    QString stored = QStringLiteral("no-such-calculator.exe");
    int asked = 0;
    SetCalcNameAccessors([&] { return stored; }, [&](const QString& v) { stored = v; });
    // Held in a std::function so that it can queue itself again. The stored name fails, the first
    // answer "still-missing" fails too, and the second answer "true" starts, which makes two
    // questions. The next handler is queued before accept, as the second dialog may open as soon
    // as the first one ends.
    std::function<void(QWidget*)> answer = [&](QWidget* w) {
        auto* f = qobject_cast<TCalcFileNameForm*>(w);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->windowTitle(), QStringLiteral("Ошибка вызова программы"));
        ++asked;
        f->EditFileName->setText(asked == 1 ? QStringLiteral("still-missing") : QStringLiteral("true"));
        if (asked == 1)
            OnNextModal(answer);
        f->accept();
    };
    OnNextModal(answer);
    RunCalculator();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(stored, QStringLiteral("true"));

    // Cancelling the question ends the loop and leaves the stored name as it was, even though that
    // name does not start.
    stored = QStringLiteral("missing-again");
    OnNextModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    RunCalculator();
    EXPECT_EQ(stored, QStringLiteral("missing-again"));
    // The accessors refer to the local variable stored, so they must go before it does.
    SetCalcNameAccessors({}, {});
}

TEST(Shell, NestedWaitCursorsRestoreInReverseOrder)
{
    EnsureGuiApp();
    // The checks below count on an empty cursor stack; an override left by another test would make
    // the final null check fail.
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    {
        TWaitCursor outer;
        {
            TWaitCursor inner;
            EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        }
        // The inner object's end takes away only its own override, so the outer wait cursor must
        // still be there. ASSERT stops the test before the next line would dereference a null
        // cursor.
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QWidget w;
    w.setCursor(Qt::IBeamCursor);
    {
        // Given a widget, the guard changes that widget's cursor and later puts back the one it
        // had, here the I-beam rather than the default arrow.
        TWaitCursor c(&w);
        EXPECT_EQ(w.cursor().shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(w.cursor().shape(), Qt::IBeamCursor);
}

TEST(Shell, CommandLineWindowNeedsTheRight)
{
    EnsureGuiApp();
    // With no check installed the right counts as missing: Open shows an error dialog and returns
    // null. The handler accepts that dialog so that Open can return.
    SetAccessRightCheck({});
    QString refusal;
    OnNextModal([&](QWidget* w) {
        refusal = w->windowTitle();
        static_cast<QDialog*>(w)->accept();
    });
    EXPECT_EQ(TznShellForm::Open(), nullptr);
    EXPECT_EQ(refusal, QStringLiteral("Ошибка"));

    // Grants this one key and refuses any other, so the window opens only if it asks for exactly
    // this right.
    SetAccessRightCheck([](const QString& key) { return key == QLatin1String("ADMIN:COMMANDLINE"); });
    TznShellForm* f = TznShellForm::Open();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Command line"));
    // A command of blanks alone is refused even with the right granted, so the false result here
    // comes from the text and not from the access check.
    f->EditCommand->setText(QStringLiteral("   "));
    EXPECT_FALSE(f->Execute());
    f->EditCommand->setText(QStringLiteral("true"));
    EXPECT_TRUE(f->Execute());
    SetAccessRightCheck({});
    EXPECT_FALSE(f->Execute());  // the right is checked at each run
    f->close();
}

TEST(Shell, TextWindows)
{
    EnsureGuiApp();
    TShowLogForm* a = ShowLogText(QStringLiteral("первый"), QStringLiteral("Журнал"));
    // With true as the third argument the open window is used again: its text is replaced, and the
    // empty title leaves the earlier one standing. The later call without that argument makes a
    // separate window.
    TShowLogForm* b = ShowLogText(QStringLiteral("второй"), QString(), true);
    EXPECT_EQ(a, b);
    EXPECT_EQ(b->MemoText->toPlainText(), QStringLiteral("второй"));
    EXPECT_EQ(b->windowTitle(), QStringLiteral("Журнал"));
    EXPECT_NE(ShowLogText(QStringLiteral("третий")), a);

    QTemporaryDir dir;
    TShowLogForm1 result;
    EXPECT_EQ(result.windowTitle(), QStringLiteral("Результат:"));
    result.Memo->setPlainText(QStringLiteral("строка 1\nстрока 2"));
    // The file is read back as raw bytes, which checks both the UTF-8 encoding and that the line
    // break stays a single newline.
    ASSERT_TRUE(result.SaveToFile(dir.path() + QStringLiteral("/r.txt")));
    QFile f(dir.path() + QStringLiteral("/r.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("строка 1\nстрока 2"));

    TEditTextForm edit;
    EXPECT_EQ(edit.windowTitle(), QStringLiteral("Укажите варианты:"));
    edit.SetLines({QStringLiteral("молоко"), QStringLiteral("хлеб")});
    EXPECT_EQ(edit.Lines(), QStringList({"молоко", "хлеб"}));

    QStringList users;
    GetLocalUserList(users);
    // The list is meant for people's accounts, so the system's root account must not be in it.
    EXPECT_FALSE(users.contains(QStringLiteral("root")));
    // The log windows are top-level and have no owner in this test, so they are closed here
    // instead of staying visible in later tests.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<TShowLogForm*>(w))
            w->close();
}

TEST(Shell, DefaultCalculatorStartsTheSystemsOwn)
{
    EnsureGuiApp();
    QTemporaryDir bin, empty;
    const QString marker = bin.filePath(QStringLiteral("started"));
    {
        // A small shell script takes the calculator's place and creates the marker file when run.
        // It must be closed before the start, so that its text is on disk and it is no longer open
        // for writing, and it needs the execute bit to be started by name.
        QFile calc(bin.filePath(QStringLiteral("gnome-calculator")));
        ASSERT_TRUE(calc.open(QIODevice::WriteOnly));
        calc.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toLocal8Bit());
        calc.close();
        calc.setPermissions(calc.permissions() | QFileDevice::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    QString stored = QStringLiteral("calc.exe");
    SetCalcNameAccessors([&] { return stored; }, [&](const QString& v) { stored = v; });
    // The script's folder comes first, so it is found before an installed calculator; the old path
    // stays behind it because the script itself needs touch.
    qputenv("PATH", bin.path().toLocal8Bit() + ':' + path);
    // One watcher for both runs: the first must not ask.
    int asked = 0;
    QString text;
    OnNextModal([&](QWidget* w) {
        ++asked;
        if (auto* l = w->findChild<QLabel*>(QStringLiteral("LabelText"))) text = l->text();
        static_cast<QDialog*>(w)->reject();
    });
    RunCalculator();
    // RunCalculator does not wait for the program, so the marker may appear some time after it
    // returns.
    WaitUntilNoEvents([&] { return QFile::exists(marker); });
    EXPECT_TRUE(QFile::exists(marker));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(stored, QStringLiteral("calc.exe"));  // the stored default stays

    // No calculator at all: the question says so in Russian.
    qputenv("PATH", empty.path().toLocal8Bit());
    RunCalculator();
    // The path is put back before the checks, so a failed expectation cannot leave later tests
    // without their programs.
    qputenv("PATH", path);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Калькулятор не найден: программы \"calc.exe\" здесь нет"))) << text.toStdString();
    SetCalcNameAccessors({}, {});
    QCoreApplication::processEvents();
}

namespace {
// QDesktopServices calls its handler by slot name through the meta-object. That is why open must
// be a slot in a Q_OBJECT class and why the generated moc file is included at the end of this
// source.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Opened;
public slots:
    void open(const QUrl& Url) { Opened << Url; }
};
}  // namespace

// A program without the built-in browser window says so and hands the
// address (or the local file) to the system's browser.
TEST(Shell, BuiltInBrowserMissingFallsBackToTheSystemBrowser)
{
    EnsureGuiApp();
    // A precondition: if a form class of this name were registered in the test program, the
    // fallback would not be taken.
    ASSERT_EQ(FindProjectFormClass(QStringLiteral("TMyWebBrowserForm")), nullptr);
    QStringList alerts;
    SetHintHandler([&](const QString& Msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
        alerts << Msg;
        return nullptr;
    });
    UrlCatcher catcher;
    // Both schemes are diverted to the catcher, so no real browser starts. They are unset before
    // the catcher leaves scope, as the service would otherwise keep a handler that no longer
    // exists.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    QTemporaryDir dir;
    const QString page = dir.filePath(QStringLiteral("page.html"));
    // The page is created empty: the test needs an existing local path, not its content.
    QFile f(page);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(OpenInBuiltInBrowser(QStringLiteral("http://127.0.0.1:9/check?id=1")), nullptr);
    EXPECT_EQ(OpenInBuiltInBrowser(page), nullptr);
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    SetHintHandler({});
    EXPECT_EQ(alerts, (QStringList{NoBuiltInBrowserText(), NoBuiltInBrowserText()}));
    EXPECT_TRUE(NoBuiltInBrowserText().contains(QStringLiteral("Qt WebEngine")));
    ASSERT_EQ(catcher.Opened.size(), 2);
    EXPECT_EQ(catcher.Opened[0], QUrl(QStringLiteral("http://127.0.0.1:9/check?id=1")));
    // The plain path must arrive as a file URL, while the web address keeps its query part
    // unchanged.
    EXPECT_EQ(catcher.Opened[1], QUrl::fromLocalFile(page));
}

#include "test_shellutils.moc"
