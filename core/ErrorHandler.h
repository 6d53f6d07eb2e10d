#pragma once
// Error handling and user feedback services of the non-visual library.
//
// - Desktop alerts: CreateHint and its kinds may be called from any library
//   and any thread; the visual library installs the real alert windows at
//   start-up (InstallDesktopAlerts). Until then alerts go to the Qt log.
// - The command runner of alerts and start-up scripts: set by the script
//   engine at start-up.
// - The global error handler: the sink, the error report file and the C++
//   stack of the last exception thrown on the current thread.
#include "core/Exceptions.h"

#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

class QObject;

// The kind (look) of an alert or message.
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Alerts -----------------------------------------------------------------------
// Header " " means no header; Sec -1 the kind's default time, 0 until closed;
// an empty CommandLine means no command. Returns the alert window (it frees
// itself when closed; do not keep it) or nullptr when no alert was shown.
QObject* CreateHint(const QString& Msg, const QString& Header = QStringLiteral(" "), int Sec = -1,
                    const QString& CommandLine = QString(), TMsgDlgType HintType = mtCustom);
QObject* CreateHintW(const QString& Msg, const QString& Header = QStringLiteral(" "), int Sec = -1,
                     const QString& CommandLine = QString());
QObject* CreateHintE(const QString& Msg, const QString& Header = QStringLiteral(" "), int Sec = -1,
                     const QString& CommandLine = QString());
QObject* CreateHintI(const QString& Msg, const QString& Header = QStringLiteral(" "), int Sec = -1,
                     const QString& CommandLine = QString());
QObject* CreateHintC(const QString& Msg, const QString& Header = QStringLiteral(" "), int Sec = -1,
                     const QString& CommandLine = QString());

using THintHandler = std::function<QObject*(const QString& Msg, const QString& Header, int Sec,
                                            const QString& CommandLine, TMsgDlgType HintType)>;
// Installs (or, with an empty handler, removes) the alert implementation.
void SetHintHandler(THintHandler Handler);

// Counting and closing the open alerts, installed with the alert windows.
// Without them there are no alerts: the count is 0 and closing does nothing.
void SetHintStackHooks(std::function<int()> Count, std::function<void()> CloseAll);
int OpenHintsCount();
void CloseOpenHints();

// Command runner ------------------------------------------------------------------
// Runs a command string (a file, optionally "?" and name=value pairs joined
// by "&", handled by its extension); raises an exception when it fails.
using TCommandRunner =
    std::function<void(const QString& Command, int Kind, bool Flag, QString& ResultText)>;
void SetCommandRunner(TCommandRunner Runner);
bool HasCommandRunner();
// Raises "Не задан исполнитель команд" while no runner is installed.
void RunCommandLine(const QString& Command, int Kind, bool Flag, QString& ResultText);

// Global error handler (non-visual part) -----------------------------------------
// Called for every exception the global handler receives, before its window.
using TExceptionSink = std::function<void(QObject* Sender, const Exception& E)>;
void SetGlobalExceptionSink(TExceptionSink Sink);
TExceptionSink GlobalExceptionSink();

// The handler that shows the error window; installed by the visual library.
using TGlobalExceptionHandler = std::function<void(QObject* Sender, const Exception& E)>;
void SetGlobalExceptionHandler(TGlobalExceptionHandler Handler);
// Hands the exception to the installed handler (or to the Qt log without one).
void HandleException(QObject* Sender, const Exception& E);
// The same for any exception in flight (call it from a catch block).
void HandleCurrentException(QObject* Sender);

// A mistake of the user is not a fault of the program: a table or column name
// that does not exist, a filter or a statement that does not parse or that the
// data refuses, a value that does not convert, a file he named that is missing
// or cannot be opened. Lost connections and other errors are faults.
bool IsUserInputError(const Exception& E);
// For handlers of what the user typed: a mistake of the user becomes a
// warning alert headed with the title of the window it happened in (no error
// window, no stack report); anything else goes to HandleException.
void HandleUserInputError(QObject* Sender, const Exception& E);

// A standard exception (or an unknown one) wrapped in the program's exception
// type, keeping its class name.
class EExternalException : public Exception {
public:
    EExternalException(QString message, QString className)
        : Exception(std::move(message)), m_className(std::move(className)) {}
    QString ClassName() const override { return m_className; }
    Exception* Clone() const override { return new EExternalException(*this); }
    [[noreturn]] void Raise() const override { throw *this; }

private:
    QString m_className;
};
// The exception in flight as a heap copy of the program's type (caller frees).
Exception* CurrentExceptionCopy();

// Stack tracking: while on, every C++ throw records the stack of the throwing
// thread, so that the handler can report where the exception came from.
void StartExceptionTracking();
void StopExceptionTracking();
bool ExceptionTrackingActive();
// The frames recorded at the last throw on this thread, one line per frame
// ("[address] function+offset"); empty when nothing was recorded.
QStringList LastExceptionStack();
void ClearLastExceptionStack();

// The data folder + "Errors/err_" + "yyyy_mm_dd_hh_nn_ss_z" + ".log"; when that
// name is taken, "_1", "_2"... is added before ".log".
QString ErrorLogName();
// Writes the report of E with Stack (the last exception's stack when Stack is
// empty) under a new file name; returns the file name, or empty when there was
// no stack or the file could not be written. Never overwrites a report.
QString SaveStackReport(const Exception& E, const QStringList& Stack = QStringList());
