// The dialogs and graphics script modules and the windows' side of the
// general module, offscreen: prompts answered or cancelled with the values
// written back, message captions, alerts (also from a worker thread),
// folder choice, pictures, the program's own windows and keys.
#include "core/LogFile.h"
#include "core/ErrorHandler.h"
#include "core/gui/DesktopAlert.h"
#include "core/gui/MessageForms.h"
#include "core/gui/Prompts.h"
#include "core/gui/tests/gui_test_app.h"
#include "scripting/ActiveScript.h"
#include "scripting/AddToSTD.h"
#include "scripting/CommandRunner.h"
#include "scripting/CoreModules.h"
#include "scripting/Script.h"
#include "scripting/gui/ScriptingGui.h"
#include "scripting/tests/ScriptTestUtil.h"
#include "core/tests/TestEvents.h"
#include <QApplication>
#include <QDateEdit>
#include <QFile>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Each test calls this first. The application is made once and stays for the whole process; its
// arguments are static because QApplication refers to them for as long as it lives.
void ensureApp()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qApp) new QApplication(argc, argv);
    InstallScriptingGui();
}

QString run(const QString& text)
{
    // A new interpreter for each text, so no variable or error carries over from one call to the
    // next.
    TfsScript s;
    AddCoreScriptModules(&s);
    return RunText(s, text);
}

// The tests fill this by position, so the field order matters: command comes before sec here,
// while the hint handler receives them the other way round.
struct HintCall {
    QString msg, header, command;
    int sec = 0;
    TMsgDlgType type = mtWarning;
    bool mainThread = false;
};

}  // namespace

TEST(ScriptDialogs, PromptsWriteBackWhateverTheUserChose)
{
    ensureApp();
    // Cancelled: false, the value written back unchanged.
    OnNextModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    EXPECT_EQ(run(QStringLiteral("var v: string; begin v := 'было'; Write(QueryString(v, 'Текст'), ' ', v); end.")), QStringLiteral("FALSE было"));
    // Typed and confirmed.
    OnNextModal([](QWidget* w) {
        // Finds the input by its type, so the window needs no object names.
        w->findChild<QLineEdit*>()->setText(QStringLiteral("стало"));
        qobject_cast<QDialog*>(w)->accept();
    });
    EXPECT_EQ(run(QStringLiteral("var v: string; begin v := 'было'; Write(QueryString(v), ' ', v); end.")), QStringLiteral("TRUE стало"));
    // A date picked in the date window.
    OnNextModal([](QWidget* w) {
        // The cast also proves that the script opened the date window and not another dialog.
        auto* f = qobject_cast<TQueryDateForm*>(w);
        ASSERT_NE(f, nullptr);
        f->findChild<QDateEdit*>()->setDate(QDate(2026, 12, 14));
        f->accept();
    });
    // The variable starts at 2000-01-01, so the printed date can only come from the dialog.
    EXPECT_EQ(run(QStringLiteral("var d: TDateTime; begin d := EncodeDate(2000, 1, 1); Write(QueryDate(d, 'Дата', 'Когда:'), ' ', "
                                 "FormatDateTime('yyyy-mm-dd', d)); end.")),
              QStringLiteral("TRUE 2026-12-14"));
    OnNextModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    // Written without separators: FALSE, then the untouched 1 and 2.
    EXPECT_EQ(run(QStringLiteral("var a, b: TDateTime; begin a := 1; b := 2; Write(QueryDateInterval(a, b), FloatToStr(a), FloatToStr(b)); end.")), QStringLiteral("FALSE12"));
    OnNextModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    // The script's literal has a point, but FloatToStr prints a comma.
    EXPECT_EQ(run(QStringLiteral("var x: Double; begin x := 2.5; Write(QueryFloat(x, 'Число'), FloatToStr(x)); end.")), QStringLiteral("FALSE2,5"));
    // The error window's caption; the confirmation's answer.
    QString caption;
    // The handler is set before the script runs because the run blocks in the modal window; it
    // also closes the window, or the run would not end.
    OnNextModal([&caption](QWidget* w) {
        caption = w->windowTitle();
        qobject_cast<QDialog*>(w)->reject();
    });
    // Empty output also shows that no script error was reported.
    EXPECT_EQ(run(QStringLiteral("begin znMessageError('x'); end.")), QString());
    EXPECT_EQ(caption, QStringLiteral("Ошибка"));
    OnNextModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    // The answer is a number: a rejected confirmation gives 2.
    EXPECT_EQ(run(QStringLiteral("begin Write(GetConfirm('Удалить?')); end.")), QStringLiteral("2"));
}

TEST(ScriptDialogs, AlertsOfEveryKindAndFromAWorkerThread)
{
    ensureApp();
    std::vector<HintCall> calls;
    // Records the call in place of showing an alert. It returns the application object just to
    // have a live, non-null result, which the script sees as a value above zero.
    SetHintHandler([&calls](const QString& msg, const QString& header, int sec, const QString& command, TMsgDlgType type) -> QObject* {
        calls.push_back({msg, header, command, sec, type, QThread::currentThread() == qApp->thread()});
        return qApp;
    });
    EXPECT_EQ(run(QStringLiteral("begin Write(CreateHint('x') > 0); CreateHintW('w', 'Заголовок', 5, 'a.pas'); CreateHintE('e'); CreateHintI('i'); "
                                 "CreateHintC('c'); Write(VarIsNull(RefreshHint('r'))); end.")),
              QStringLiteral("TRUETRUE"));
    // The script makes six hint calls, but RefreshHint does not reach the handler. The check is an
    // assert because the lines after it index the vector.
    ASSERT_EQ(calls.size(), 5u);
    // CreateHint with a message alone shows the defaults: the custom type, a header of one space
    // and -1 seconds.
    EXPECT_EQ(calls[0].type, mtCustom);
    EXPECT_EQ(calls[0].header, QStringLiteral(" "));
    EXPECT_EQ(calls[0].sec, -1);
    EXPECT_EQ(calls[1].type, mtWarning);
    EXPECT_EQ(calls[1].header, QStringLiteral("Заголовок"));
    EXPECT_EQ(calls[1].sec, 5);
    EXPECT_EQ(calls[1].command, QStringLiteral("a.pas"));
    EXPECT_EQ(calls[2].type, mtError);
    EXPECT_EQ(calls[3].type, mtInformation);
    EXPECT_EQ(calls[4].type, mtConfirmation);
    // The handler refers to the local vector, so it must not stay installed after the test.
    SetHintHandler({});

    // The desktop alerts from a script on a worker thread land on the main thread.
    InstallDesktopAlerts();
    // Clears earlier alerts, so that the count of 1 below belongs to the worker's script.
    CloseHints();
    QString out;
    // The worker writes out and this thread reads it only after the join, so no lock is needed.
    std::thread worker([&out] { out = run(QStringLiteral("begin CreateHintI('из потока', 'Поток', 0); end.")); });
    // Waits before joining, because the alert is made on this thread: a join straight away would
    // keep it from handling the worker's request.
    WaitUntil([&] { return GetHintsCount() != 0; });
    worker.join();
    EXPECT_EQ(out, QString());
    EXPECT_EQ(GetHintsCount(), 1);
    CloseHints();
    SetHintHandler({});
}

TEST(ScriptDialogs, FolderChoice)
{
    ensureApp();
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    const QString sub = dir.filePath(QStringLiteral("sub"));
    // The handler plays the user who enters the subfolder and confirms it.
    OnNextModal([sub](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Папка"));
        d->setDirectory(sub);
        d->selectFile(sub);
        // accept is protected in QFileDialog but public in QDialog, hence the cast; the call is
        // virtual, so the file dialog's own version still runs.
        static_cast<QDialog*>(d)->accept();
    });
    // The script starts from the parent folder, so getting the subfolder back proves that the
    // choice was written to s.
    EXPECT_EQ(run(QStringLiteral("var s: string; begin s := '%1'; Write(SelectDirectory('Папка', '', s), ' ', s); end.").arg(dir.path())),
              QStringLiteral("TRUE ") + sub);
    OnNextModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    EXPECT_EQ(run(QStringLiteral("var s: string; begin s := 'как было'; Write(SelectDirectory1(s, True, True, True), ' ', s); end.")),
              QStringLiteral("FALSE как было"));
}

TEST(ScriptDialogs, Pictures)
{
    ensureApp();
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("a.png"));
    // The sides differ, so a swapped width and height would show.
    QImage img(7, 5, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(png));
    // Prints Empty before loading, the size, Empty after loading, and the ordinal of ptZLib, which
    // is 2.
    EXPECT_EQ(run(QStringLiteral("var p: TPicture; begin p := TPicture.Create; Write(p.Empty); LoadPictureFromFile(p, '%1'); "
                                 "Write(' ', p.Width, 'x', p.Height, ' ', p.Empty, ' ', Ord(ptZLib)); p.Free; end.")
                      .arg(png)),
              QStringLiteral("TRUE 7x5 FALSE 2"));
    // The file is never created: the unknown extension is what the expected message reports, with
    // the full path. RUN marks an error raised while the script runs.
    EXPECT_EQ(run(QStringLiteral("var p: TPicture; begin p := TPicture.Create; LoadPictureFromFile(p, '%1', False); end.")
                      .arg(dir.filePath(QStringLiteral("a.xyz")))),
              QStringLiteral("RUN Неизвестный формат картинки: ") + dir.filePath(QStringLiteral("a.xyz")));
}

TEST(ScriptDialogs, OwnWindowsAndKeys)
{
    ensureApp();
    QWidget w;
    w.setWindowTitle(QStringLiteral("Касса №1"));
    auto* edit = new QLineEdit(&w);
    w.show();
    w.activateWindow();
    edit->setFocus();
    // Lets the showing and activation take effect before the script asks for windows.
    QApplication::processEvents();
    // The last value is FALSE because AppActivate searches the program's own windows only, and
    // none has that title.
    EXPECT_EQ(run(QStringLiteral("var l: TStringList; begin l := TStringList.Create; Write(GetTasksList(l), l.IndexOf('Касса №1') >= 0); l.Free; "
                                 "Write(AppActivate('Касса №1'), AppActivate('Блокнот')); end.")),
              QStringLiteral("TRUETRUETRUEFALSE"));
    // SendKeys goes to the focus widget, so the window must be active and the edit focused before
    // the script runs.
    QApplication::setActiveWindow(&w);
    edit->setFocus();
    // True delivers each key before going on, so the text can be read at once: a, b and 1 are
    // typed, {BS} removes the 1, and 2 follows, leaving "ab2".
    EXPECT_EQ(run(QStringLiteral("begin Write(SendKeys('ab1{BS}2', True)); end.")), QStringLiteral("TRUE"));
    EXPECT_EQ(edit->text(), QStringLiteral("ab2"));
    // A program that cannot start: a code of 32 or less and no exception.
    EXPECT_EQ(run(QStringLiteral("begin Write(FileExecute('/no/such/program -x', esNormal) <= 32, ShellExecEx('/no/such/file')); end.")),
              QStringLiteral("TRUEFALSE"));
    // The quotes keep "exit 3" as one argument for the shell, and its exit code becomes the
    // function's result.
    EXPECT_EQ(run(QStringLiteral("begin Write(FileExecuteWait('/bin/sh -c \"exit 3\"', esHidden)); end.")), QStringLiteral("3"));
    // The command line goes to the log "common" without its password.
    EXPECT_EQ(run(QStringLiteral("begin Write(FileExecuteWait('/bin/true -user SYSDBA -password s3cr3t-of-a-script', esHidden)); end.")),
              QStringLiteral("0"));
    QFile common(GetLogFilesDir() + QStringLiteral("common.log"));
    ASSERT_TRUE(common.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(common.readAll());
    // Searched for, not compared whole, since the log may hold other lines. The rest of the
    // command line stays readable and only the password's value is masked.
    EXPECT_TRUE(logged.contains(QStringLiteral("FileExecuteWait: /bin/true -user SYSDBA -password ***"))) << logged.toStdString();
    EXPECT_FALSE(logged.contains(QStringLiteral("s3cr3t-of-a-script")));
}

// The demo script of the organisations directory: a date asked, a JScript
// file written and run as a command, the alert with the weekday, the UTC
// time and the JScript's value.
TEST(ScriptDialogs, DemoScriptOfTheOrganisations)
{
    ensureApp();
    // The hook is shared by the whole process, so the earlier one is kept and put back after the
    // run.
    const auto saved = CommandRunnerHooks().ActiveScript;
    InstallActiveScriptHost();
    std::vector<HintCall> calls;
    SetHintHandler([&calls](const QString& msg, const QString& header, int sec, const QString& command, TMsgDlgType type) -> QObject* {
        calls.push_back({msg, header, command, sec, type, true});
        // No alert object is made; the script must manage with a null result.
        return nullptr;
    });
    QFile f(QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/scripting/scripts/demo/dialogs.pas"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    OnNextModal([](QWidget* w) {
        auto* d = qobject_cast<TQueryDateForm*>(w);
        ASSERT_NE(d, nullptr);
        // The date chosen here comes back in two of the alert's three lines checked below.
        d->EditData->setDate(QDate(2026, 12, 14));
        d->accept();
    });
    TfsScript s;
    AddToSTD(&s);
    AddCoreScriptModules(&s);
    // The demo writes nothing, so any output would be an error text; its results arrive through
    // the alert.
    EXPECT_EQ(RunText(s, QString::fromUtf8(f.readAll())), QString());
    // Both hooks are reset before the asserts below, because a failed assert leaves the test at
    // once and would skip the reset.
    SetHintHandler({});
    CommandRunnerHooks().ActiveScript = saved;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].type, mtInformation);
    EXPECT_EQ(calls[0].header, QStringLiteral("Даты и JScript"));
    EXPECT_EQ(calls[0].sec, 0);
    // The message has one line for each result, parted by CR LF.
    const QStringList lines = calls[0].msg.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3) << calls[0].msg.toStdString();
    // The weekday is counted from Monday as 1.
    EXPECT_EQ(lines[0], QStringLiteral("Дата: 14.12.2026, день недели 1 (понедельник)"));
    // The current time differs with each run, so only the century and the closing Z can be
    // checked.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Сейчас по UTC: 20")) && lines[1].endsWith(u'Z')) << lines[1].toStdString();
    // The same date returned by the JScript shows that the written file really ran.
    EXPECT_EQ(lines[2], QStringLiteral("JScript: 2026-12-14"));
}
