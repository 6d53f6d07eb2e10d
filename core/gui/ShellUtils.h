#pragma once
// Starting programs and documents, the calculator, the workstation's users,
// the hourglass guard, the administrator's command-line window and the
// windows that show a long text.
#include <QCursor>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QLineEdit;
class QPlainTextEdit;

enum TExecState { esNormal, esMinimized, esMaximized, esHidden };

struct CommandLineREC {
    QString FileName;
    QString Params;
};

CommandLineREC SplitCommandLine(const QString& CommandLine);
// Opens a program (started directly) or a document (through the desktop's
// default application). Returns a value above 32 when started, else an error
// code (2: file not found; 31: no application for the document).
int ExecuteFile(const QString& FileName, const QString& Params, const QString& Directory,
                TExecState InitialState = esNormal);
int FileExecute(const QString& CommandLine, TExecState InitialState = esNormal);
// Opens a web address or a local file in a new built-in browser window
// ("TMyWebBrowserForm") and returns it. A program built without the browser
// says so in a warning and opens the address in the system's browser (null).
QWidget* OpenInBuiltInBrowser(const QString& Address);
// The warning of a program built without the browser.
QString NoBuiltInBrowserText();
// Starts and waits, keeping the windows alive; the exit code, 259 when the
// application began to terminate, 2 when the program was not found. The
// program runs as a child of its own (core/ChildProcess.h): a stop of the
// script that waits, or the program's end, ends it with all it started.
int ExecuteFileAndWait(const QString& FileName, const QString& Params, const QString& Directory,
                       TExecState InitialState = esNormal);
int FileExecuteWait(const QString& CommandLine, TExecState InitialState = esNormal);

// The calculator program: the local setting "calcname" of section "common"
// (default "calc.exe"), read and written through these accessors, which the
// settings store installs at start-up.
void SetCalcNameAccessors(std::function<QString()> Read, std::function<void(const QString&)> Write);
QString CalcName();
void RunCalculator();

class TCalcFileNameForm : public QDialog {
    Q_OBJECT
public:
    explicit TCalcFileNameForm(QWidget* Parent = nullptr);
    QLineEdit* EditFileName;
};

// The normal user accounts of this computer (added to List).
void GetLocalUserList(QStringList& List);

// Shows the hourglass on Owner (or for the whole application) while it lives.
class TWaitCursor {
public:
    explicit TWaitCursor(QWidget* Owner = nullptr);
    ~TWaitCursor();
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;

private:
    QPointer<QWidget> Owner;
    QCursor OldCursor;
    bool HadCursor = false;
};

// The administrator's command-line window. Running any program is a right:
// Open() refuses (with a message) unless CheckAccessRight(ShellFormRightKey).
class TznShellForm : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* ShellFormRightKey = "ADMIN:COMMANDLINE";
    static TznShellForm* Open(QWidget* Parent = nullptr);
    QLineEdit* EditCommand;
    // Runs the field's command; false when the text is empty or not allowed.
    bool Execute();

private:
    explicit TznShellForm(QWidget* Parent);
};

// A tool window with a text (a log, a check result).
class TShowLogForm : public QDialog {
    Q_OBJECT
public:
    explicit TShowLogForm(QWidget* Parent = nullptr);
    QPlainTextEdit* MemoText;
};
TShowLogForm* ShowLogText(const QString& Text, const QString& Caption = QString(), bool UseOpen = false);

// "Результат:" with "Сохранить" and "Закрыть".
class TShowLogForm1 : public QDialog {
    Q_OBJECT
public:
    explicit TShowLogForm1(QWidget* Parent = nullptr);
    QPlainTextEdit* Memo;
    bool SaveToFile(const QString& FileName);
};

// A modal window with one multi-line text; the caller fills and reads Lines.
class TEditTextForm : public QDialog {
    Q_OBJECT
public:
    explicit TEditTextForm(QWidget* Parent = nullptr);
    QStringList Lines() const;
    void SetLines(const QStringList& Lines);
    QPlainTextEdit* Memo;
};
