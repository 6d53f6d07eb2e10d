#pragma once
// Operations of the main menu: commands that run a piece of work (journal
// loads, token renewal, imports, arranging the windows) instead of opening a
// window. A library registers each one at start-up under the name of its
// command in the main window's menu tree ("ActionUpdate"), with the handler,
// the access-right key it needs and its caption. The menu tree keeps the
// place of the command; the command stays hidden until its operation is
// registered, as a window command stays hidden until its class is.
//
// The library that registers an operation also registers its right key
// (RegisterAccessRight) with the rest of its rights.
#include <QString>
#include <functional>

class QWidget;

// One run of an operation.
struct TMenuOperationCall {
    QString Name;               // the command ("ActionUpdate")
    QWidget* Parent = nullptr;  // the main window: the parent of the operation's dialogs
    // Set by the operation when the program must end once it returns (its
    // own files were replaced): the main window then closes without asking.
    bool EndProgram = false;
};
using TMenuOperationRun = std::function<void(TMenuOperationCall& Call)>;

struct TMenuOperation {
    QString Name;
    QString Caption;
    QString RightKey;  // "" = no right needed
    TMenuOperationRun Run;
};

// Registers (or replaces) the operation of the command Name, ignoring case.
void RegisterMenuOperation(const QString& Name, TMenuOperationRun Run, const QString& RightKey = QString(),
                           const QString& Caption = QString());
// The operation of the command, ignoring case; nullptr when none is registered.
const TMenuOperation* FindMenuOperation(const QString& Name);
// Whether the current user may run it: true without a right key, false for
// an unregistered command.
bool MenuOperationAllowed(const QString& Name);
void UnregisterMenuOperation(const QString& Name);
void ClearMenuOperations();  // at program end
