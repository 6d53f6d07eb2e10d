/*
 * Starts programs, documents and addresses, and holds small windows around that work: a command
 * line, log viewers, a text editor and the calculator question. A command line is split into name
 * and parameters, the name is looked up as a program, and what is no program goes to the desktop's
 * opener. ExecuteFile returns at once with a start code, ExecuteFileAndWait stays until the
 * program ends and returns its exit code. RunCalculator builds on both the start code and the
 * stored calculator name. The file also lists local accounts and shows a wait cursor for as long
 * as a TWaitCursor lives.
 */
#include "core/gui/ShellUtils.h"
#include "core/gui/StyleUtils.h"

#include "core/Busy.h"
#include "core/ChildProcess.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/MessageForms.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextStream>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <pwd.h>

namespace {
// Start codes follow the ShellExecute convention: a value above 32 means started, a lower one is
// an error. Callers compare with 32, so a new error code must stay below it. ExecuteFileAndWait
// answers with exit codes instead, where this comparison does not apply.
constexpr int kStarted = 42;
constexpr int kFileNotFound = 2;
constexpr int kNoAssociation = 31;
constexpr int kStillActive = 259;

std::function<QString()> g_readCalc;
std::function<void(const QString&)> g_writeCalc;
const char* const kDefaultCalcName = "calc.exe";
// Holds the name for this run only, used while no accessors are installed.
QString g_calcName = QString::fromLatin1(kDefaultCalcName);

// The program to start for FileName, or empty when it is no program.
QString programFor(const QString& FileName, const QString& Directory)
{
    // A relative name is tried under Directory first, then against the current folder. A file that
    // exists but is not executable gives an empty result without a search of the path, so that the
    // caller opens it as a document. Only a name without a slash, such as kcalc, is searched for
    // on the path.
    QFileInfo fi(FileName);
    if (fi.isRelative() && !Directory.isEmpty() && QFileInfo(Directory + QLatin1Char('/') + FileName).exists())
        fi = QFileInfo(Directory + QLatin1Char('/') + FileName);
    if (fi.exists())
        return fi.isFile() && fi.isExecutable() ? fi.absoluteFilePath() : QString();
    if (!FileName.contains(QLatin1Char('/')))
        return QStandardPaths::findExecutable(FileName);
    return QString();
}
}  // namespace

CommandLineREC SplitCommandLine(const QString& CommandLine)
{
    CommandLineREC r;
    const QString text = CommandLine.trimmed();
    if (text.isEmpty())
        return r;
    int end = -1;
    int nameStart = 0;
    // A quoted name may contain spaces: "/opt/my app/run" -x 1 has its closing quote at index 16,
    // so FileName becomes the 15 characters /opt/my app/run and Params becomes -x 1. Without
    // quotes the name ends at the first space.
    if (text[0] == QLatin1Char('"') || text[0] == QLatin1Char('\'')) {
        end = text.indexOf(text[0], 1);
        nameStart = 1;
    } else {
        end = text.indexOf(QLatin1Char(' '), 1);
    }
    // With no space or no closing quote the whole text is the name and Params stays empty; an
    // opening quote without its pair remains part of the name.
    if (end < 0) {
        r.FileName = text;
        return r;
    }
    r.FileName = text.mid(nameStart, end - nameStart);
    r.Params = text.mid(end + 1).trimmed();
    return r;
}

int ExecuteFile(const QString& FileName, const QString& Params, const QString& Directory, TExecState InitialState)
{
    Q_UNUSED(InitialState);  // a started program chooses its own window state here
    const QString program = programFor(FileName, Directory);
    if (!program.isEmpty()) {
        // No shell takes part: splitCommand only separates at blanks and honours double quotes, so
        // wildcards, pipes and variables reach the program as plain text.
        const QStringList args = QProcess::splitCommand(Params);
        return QProcess::startDetached(program, args, Directory) ? kStarted : kFileNotFound;
    }
    // Addresses are recognised before the file checks below, which would otherwise report them as
    // a file not found.
    if (FileName.contains(QStringLiteral("://")))
        return QDesktopServices::openUrl(QUrl(FileName)) ? kStarted : kNoAssociation;
    QFileInfo fi(FileName);
    if (fi.isRelative() && !Directory.isEmpty())
        fi = QFileInfo(Directory + QLatin1Char('/') + FileName);
    if (!fi.exists())
        return kFileNotFound;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(fi.absoluteFilePath())) ? kStarted : kNoAssociation;
}

QString NoBuiltInBrowserText()
{
    return QStringLiteral("Встроенный браузер недоступен: программа собрана без Qt WebEngine. "
                          "Страница открыта в системном браузере.");
}

QWidget* OpenInBuiltInBrowser(const QString& Address)
{
    // The browser window is created by class name and Navigate is called by name, so this library
    // needs no link to it. Navigate therefore has to stay a slot or an invokable method taking one
    // QString. The window deletes itself when closed, so a caller must not keep the returned
    // pointer beyond that.
    if (FindProjectFormClass(QStringLiteral("TMyWebBrowserForm")))
        if (QWidget* w = CreateProjectForm(QStringLiteral("TMyWebBrowserForm"))) {
            w->setAttribute(Qt::WA_DeleteOnClose);
            w->show();
            w->raise();
            w->activateWindow();
            QMetaObject::invokeMethod(w, "Navigate", Q_ARG(QString, Address));
            return w;
        }
    CreateHintW(NoBuiltInBrowserText());
    const QFileInfo file(Address);
    // An existing path becomes a file address; anything else goes through fromUserInput, which
    // adds a scheme when the text has none.
    QDesktopServices::openUrl(!Address.contains(QStringLiteral("://")) && file.exists()
                                  ? QUrl::fromLocalFile(file.absoluteFilePath())
                                  : QUrl::fromUserInput(Address));
    return nullptr;
}

int FileExecute(const QString& CommandLine, TExecState InitialState)
{
    const CommandLineREC c = SplitCommandLine(CommandLine);
    // The program runs in its own folder. For a bare name such as kcalc, absolutePath gives the
    // current folder, while the program itself may still be found on the path.
    return ExecuteFile(c.FileName, c.Params, QFileInfo(c.FileName).absolutePath(), InitialState);
}

int ExecuteFileAndWait(const QString& FileName, const QString& Params, const QString& Directory,
                       TExecState InitialState)
{
    Q_UNUSED(InitialState);
    QString program = programFor(FileName, Directory);
    QStringList args = QProcess::splitCommand(Params);
    // A document is handed to xdg-open, so the wait covers that opener, which may end before the
    // viewer it started. There is no branch for addresses here: they fail the exists test and give
    // kFileNotFound.
    if (program.isEmpty()) {
        QFileInfo fi(FileName);
        if (fi.isRelative() && !Directory.isEmpty())
            fi = QFileInfo(Directory + QLatin1Char('/') + FileName);
        const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (!fi.exists() || opener.isEmpty())
            return kFileNotFound;
        program = opener;
        args = QStringList{fi.absoluteFilePath()};
    }
    TChildProcess p;
    p.setProgram(program);
    p.setArguments(args);
    if (!Directory.isEmpty())
        p.setWorkingDirectory(Directory);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start();
    if (!p.waitForStarted(30000))
        return p.error() == QProcess::FailedToStart && !QFileInfo::exists(program) ? kFileNotFound : 5;
    // The windows stay alive meanwhile; a script's stop (its wait window,
    // Ctrl+Break, SIGTERM) ends the program with its group and goes on.
    while (!p.WaitForEnd(50, true)) {
        // WaitForEnd is asked in short turns so that a stop is noticed while the program still
        // runs. The caller then gets 259 in place of an exit code.
        if (AppTerminating()) {
            p.EndGroup();
            return kStillActive;
        }
    }
    // A crashed program has no meaningful exit code, so 255 stands in for it.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : 255;
}

int FileExecuteWait(const QString& CommandLine, TExecState InitialState)
{
    const CommandLineREC c = SplitCommandLine(CommandLine);
    return ExecuteFileAndWait(c.FileName, c.Params, QFileInfo(c.FileName).absolutePath(), InitialState);
}

void SetCalcNameAccessors(std::function<QString()> Read, std::function<void(const QString&)> Write)
{
    // Read and Write belong together: RunCalculator stores the answer through one and reads it
    // back through the other on its next round.
    g_readCalc = std::move(Read);
    g_writeCalc = std::move(Write);
}

QString CalcName()
{
    return g_readCalc ? g_readCalc() : g_calcName;
}

TCalcFileNameForm::TCalcFileNameForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("CalcFileNameForm"));
    setWindowTitle(QStringLiteral("Ошибка вызова программы"));
    auto* lay = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Калькулятор не вызывается!\r\nПопробуйте указать имя программы-калькулятора:"), this);
    // RunCalculator finds the label by this object name to replace its text, so renaming it here
    // means renaming it there.
    label->setObjectName(QStringLiteral("LabelText"));
    label->setWordWrap(true);
    lay->addWidget(label);
    auto* row = new QHBoxLayout;
    EditFileName = new QLineEdit(this);
    auto* browse = new QToolButton(this);
    browse->setText(QStringLiteral("..."));
    connect(browse, &QToolButton::clicked, this, [this] {
        const QString f = QFileDialog::getOpenFileName(this, windowTitle(), EditFileName->text(),
                                                       QStringLiteral("Программы (*.exe);;Все файлы (*)"));
        if (!f.isEmpty())
            EditFileName->setText(f);
    });
    row->addWidget(EditFileName);
    row->addWidget(browse);
    lay->addLayout(row);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Принять"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    lay->addWidget(buttons);
}

namespace {
// This system's own calculator: the first of the usual ones found on the path.
QString SystemCalculator()
{
    // The order is the preference. RunCalculator's message lists the same names, so change both
    // together.
    for (const char* p : {"gnome-calculator", "kcalc", "galculator", "mate-calc", "qalculate-gtk", "xcalc"})
        if (const QString f = QStandardPaths::findExecutable(QString::fromLatin1(p)); !f.isEmpty()) return f;
    return QString();
}
}  // namespace

// The stored default "calc.exe" names the calculator of another system: this
// system's own is started in its place, and without one the question says so.
void RunCalculator()
{
    // Each round reads the name again, so an answer just stored is tried at once. The loop ends
    // when a program starts or the user cancels.
    for (;;) {
        const QString name = CalcName();
        // The stored name is treated as a command line: it may carry parameters, and a path with
        // spaces needs quotes.
        if (FileExecute(name, esNormal) >= 32)
            return;
        const bool windowsDefault = name.trimmed().compare(QLatin1String(kDefaultCalcName), Qt::CaseInsensitive) == 0;
        if (windowsDefault) {
            // The path found is passed to ExecuteFile whole, without the splitting at spaces that
            // FileExecute does.
            if (const QString own = SystemCalculator(); !own.isEmpty() && ExecuteFile(own, QString(), QString()) >= 32)
                return;
        }
        TCalcFileNameForm form(QApplication::activeWindow());
        if (windowsDefault)
            form.findChild<QLabel*>(QStringLiteral("LabelText"))->setText(QStringLiteral("Калькулятор не найден: программы \"%1\" здесь нет, и ни один из "
                                                   "калькуляторов системы (gnome-calculator, kcalc, galculator, "
                                                   "mate-calc, qalculate-gtk, xcalc) не установлен.\r\n"
                                                   "Попробуйте указать имя программы-калькулятора:")
                                        .arg(name.trimmed()));
        form.EditFileName->setText(name);
        if (form.exec() != QDialog::Accepted)
            return;
        const QString chosen = form.EditFileName->text().trimmed();
        if (g_writeCalc)
            g_writeCalc(chosen);
        else
            g_calcName = chosen;
    }
}

void GetLocalUserList(QStringList& List)
{
    // getpwent keeps one reading position and one result buffer for the whole process. The lock
    // keeps two calls of this function from mixing their passes, and each name is copied before
    // the next entry overwrites it.
    static QMutex lock;
    QMutexLocker guard(&lock);
    setpwent();
    while (passwd* pw = getpwent()) {
        // Normal accounts: people's accounts with a login shell, not system ones.
        if (pw->pw_uid < 1000 || pw->pw_uid == 65534)
            continue;
        // Accounts with /usr/sbin/nologin or /bin/false are skipped, one with /bin/bash is kept.
        const QString shell = QString::fromLocal8Bit(pw->pw_shell);
        if (shell.endsWith(QLatin1String("nologin")) || shell.endsWith(QLatin1String("/false")))
            continue;
        // Names are appended; what the caller already had in List stays.
        List << QString::fromLocal8Bit(pw->pw_name);
    }
    endpwent();
}

TWaitCursor::TWaitCursor(QWidget* AOwner) : Owner(AOwner)
{
    if (AOwner) {
        // cursor() also answers with a cursor inherited from the parent, so this flag records
        // whether the widget had one of its own. Without it the destructor would pin the inherited
        // cursor to the widget.
        HadCursor = AOwner->testAttribute(Qt::WA_SetCursor);
        OldCursor = AOwner->cursor();
        AOwner->setCursor(BusyCursor());
    } else if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // Override cursors form a stack, so nested objects without an owner each push one here and
        // pop one in the destructor. The cast skips this in a program without a QApplication.
        QApplication::setOverrideCursor(BusyCursor());
    }
}

TWaitCursor::~TWaitCursor()
{
    if (Owner) {
        if (HadCursor)
            Owner->setCursor(OldCursor);
        else
            Owner->unsetCursor();
    } else if (qobject_cast<QApplication*>(QCoreApplication::instance()) && QApplication::overrideCursor()) {
        QApplication::restoreOverrideCursor();
    }
}

TznShellForm* TznShellForm::Open(QWidget* Parent)
{
    // Without the right the user gets a message and the caller a null pointer. Otherwise the
    // window is shown without blocking and deletes itself when closed.
    if (!CheckAccessRight(QLatin1String(ShellFormRightKey))) {
        znMessageError(QStringLiteral("Нет прав на запуск программ из командной строки"));
        return nullptr;
    }
    auto* f = new TznShellForm(Parent);
    f->show();
    return f;
}

TznShellForm::TznShellForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("znShellForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Command line"));
    auto* lay = new QHBoxLayout(this);
    lay->addWidget(new QLabel(QStringLiteral("command:"), this));
    EditCommand = new QLineEdit(this);
    lay->addWidget(EditCommand, 1);
    auto* find = new QToolButton(this);
    find->setText(QStringLiteral("..."));
    find->setToolTip(QStringLiteral("Find"));
    connect(find, &QToolButton::clicked, this, [this] {
        const QString f = QFileDialog::getOpenFileName(this, QStringLiteral("Выберите программу"), EditCommand->text(),
                                                       QStringLiteral("Programs (*.exe *.com);;All files (*)"));
        if (!f.isEmpty())
            EditCommand->setText(f);
    });
    lay->addWidget(find);
    auto* exec = new QPushButton(QStringLiteral("Execute"), this);
    connect(exec, &QPushButton::clicked, this, &TznShellForm::Execute);
    lay->addWidget(exec);
    resize(520, height());
}

bool TznShellForm::Execute()
{
    const QString text = EditCommand->text().trimmed();
    // The right is checked again: the window may outlive a change of user.
    if (text.isEmpty() || !CheckAccessRight(QLatin1String(ShellFormRightKey)))
        return false;
    // ExecuteFile answers 42, 31 or 2, so this test and the >= 32 in RunCalculator separate
    // success from failure alike.
    return FileExecute(text, esNormal) > 32;
}

TShowLogForm::TShowLogForm(QWidget* Parent) : QDialog(Parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("ShowLogForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setSizeGripEnabled(true);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    MemoText = new QPlainTextEdit(this);
    MemoText->setReadOnly(true);
    lay->addWidget(MemoText);
    resize(600, 400);
}

TShowLogForm* ShowLogText(const QString& Text, const QString& Caption, bool UseOpen)
{
    TShowLogForm* form = nullptr;
    if (UseOpen) {
        // Only a visible window is reused, since a closed one may still be listed while its
        // deletion is pending.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<TShowLogForm*>(w); f && f->isVisible()) {
                form = f;
                break;
            }
    }
    if (!form)
        form = new TShowLogForm;
    // An empty Caption leaves a reused window's title as it was, while the text is always
    // replaced, not appended to.
    if (!Caption.isEmpty())
        form->setWindowTitle(Caption);
    form->MemoText->setPlainText(Text);
    form->show();
    return form;
}

TShowLogForm1::TShowLogForm1(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("ShowLogForm1"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Результат:"));
    auto* lay = new QVBoxLayout(this);
    Memo = new QPlainTextEdit(this);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    lay->addWidget(Memo);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* save = new QPushButton(QStringLiteral("Сохранить"), this);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    row->addWidget(save);
    row->addWidget(close);
    lay->addLayout(row);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(save, &QPushButton::clicked, this, [this] {
        QFileDialog dlg(this, QStringLiteral("Сохранить в файле"));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        // Added only when the user types a name without a suffix.
        dlg.setDefaultSuffix(QStringLiteral("TXT"));
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
            SaveToFile(dlg.selectedFiles().first());
    });
    resize(640, 480);
}

// Writes the memo's current text, including edits made in the window, as UTF-8 over any previous
// content. The result is false when the file cannot be opened.
bool TShowLogForm1::SaveToFile(const QString& FileName)
{
    QFile f(FileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    f.write(Memo->toPlainText().toUtf8());
    return true;
}

TEditTextForm::TEditTextForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("EditTextForm"));
    setWindowTitle(QStringLiteral("Укажите варианты:"));
    auto* lay = new QVBoxLayout(this);
    Memo = new QPlainTextEdit(this);
    lay->addWidget(Memo);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    lay->addWidget(buttons);
    resize(400, 300);
}

QStringList TEditTextForm::Lines() const
{
    // Splitting leaves an empty last piece after a final line break, and one such piece is
    // dropped: "a", "b" and a closing break give two lines, and an empty memo gives none. Blank
    // lines elsewhere are kept.
    QStringList lines = Memo->toPlainText().split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

void TEditTextForm::SetLines(const QStringList& Lines)
{
    // A list ending in an empty string does not come back whole: "a" and "" are joined with a
    // final break, which Lines() reads as "a" alone.
    Memo->setPlainText(Lines.join(QLatin1Char('\n')));
}
