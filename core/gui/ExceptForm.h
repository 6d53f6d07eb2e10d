#pragma once
// The global error handler's window: the message of an exception that no
// caller handled, with the details (class, object, form, call stack) and the
// choice to go on working or to leave the program. A second mode shows the
// errors of scripts.
#include "core/ErrorHandler.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// What a script host knows of a script error.
struct TScriptErrorInfo {
    QString Description;
    QString Source;
    QString SourceLine;
    int Line = 0;      // 1-based
    int Position = 0;  // 1-based
};

class TExceptForm : public QDialog {
    Q_OBJECT
public:
    explicit TExceptForm(QWidget* Parent = nullptr);
    ~TExceptForm() override;
    // Script mode (set before the window is shown).
    void SetScriptError(const TScriptErrorInfo& Error);
    void SetException(QObject* Sender, const Exception& E);
    // The explanation prepared for a few error classes (shown in the details).
    QString HintText() const;

    void ShowDetails();  // "Подробности"
    void Halt();         // "Выход из программы"

    QPlainTextEdit* MemoMessage;
    QPushButton* BitBtn1;
    QPushButton* BitBtnGo;
    QPushButton* BitBtnHalt;

    QString FbstrDescription;
    QString FbstrSource;
    QString FCallStack;
    std::unique_ptr<Exception> Exc;
    QPointer<QObject> ExcClass;
    QString ReportFileName;  // the stack report written for this error, if any

protected:
    void showEvent(QShowEvent* e) override;

private:
    std::unique_ptr<TScriptErrorInfo> FScriptError;
    bool FScriptMode = false;
    TScriptErrorInfo FScriptInfo;
};

class TGlobalExceptionDetailsForm : public QDialog {
    Q_OBJECT
public:
    explicit TGlobalExceptionDetailsForm(QWidget* Parent = nullptr);
    QLabel* LabTypExcept;
    QLabel* LabClass;
    QLabel* LabParent;
    QLabel* LabNameForm;
    QLabel* LabStackCaption;
    QLabel* LabHint;
    QPlainTextEdit* MemoComment;
};

// Installs the handler (with stack tracking) for exceptions that escape event
// handlers; the program start calls it once after the local settings exist.
void InstallGlobalExceptHandler();
// The handler: the report file, the sink, then the error window (modal).
// Stack: the frames of the throw (the current thread's last exception when
// not given). Called from another thread, the window work is handed to the
// main thread and the caller waits for it.
void MyGlobalExcept(QObject* Sender, const Exception& E);
void MyGlobalExcept(QObject* Sender, const Exception& E, const QStringList& Stack);

// The application object that routes exceptions escaping event handlers to
// the global error handler.
class TApplicationEx : public QApplication {
    Q_OBJECT
public:
    TApplicationEx(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* Receiver, QEvent* Event) override;
};
