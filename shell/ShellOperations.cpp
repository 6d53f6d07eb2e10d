// The shell's own operations of the main menu.
#include "shell/MainForm.h"

#include "core/gui/FormUtils.h"
#include "core/gui/MenuOperations.h"
#include "core/gui/MessageForms.h"
#include "settings/UserProgram.h"
#include "shell/ProgramFiles.h"

#include <QInputDialog>
#include <QLineEdit>

namespace {
// "Пароль оператора резервного копирования": the new password twice; the
// settings' rules decide whether it is taken.
void changeBackupOperatorPassword(TMenuOperationCall& Call)
{
    const QString caption = QStringLiteral("Пароль оператора резервного копирования");
    // Tells Cancel from an empty entry: Cancel ends the operation silently, while an empty
    // password confirmed with OK goes on to the settings' check.
    bool ok = false;
    const QString password = QInputDialog::getText(Call.Parent, caption, QStringLiteral("Новый пароль:"),
                                                   QLineEdit::Password, QString(), &ok);
    if (!ok)
        return;
    const QString repeat = QInputDialog::getText(Call.Parent, caption, QStringLiteral("Повторите пароль:"),
                                                 QLineEdit::Password, QString(), &ok);
    if (!ok)
        return;
    // The two entries are not compared here; both go to the settings, whose answer is empty on
    // success or else the text of the refusal shown to the user.
    const QString refusal = ChangeBackupOperatorPassword(password, repeat);
    if (refusal.isEmpty())
        znMessage(QStringLiteral("Пароль оператора резервного копирования изменен"));
    else
        znMessageWarning(refusal);
}
}  // namespace

// Ties each action name to its handler, right key and caption. The window operations ignore the
// call object, while the password and update operations need its Parent for their dialogs and
// carry an ADMIN key.
void RegisterShellOperations()
{
    RegisterMenuOperation(QStringLiteral("ActionCascade"), [](TMenuOperationCall&) { CascadeForms(); }, QString(),
                          QStringLiteral("Каскадом"));
    RegisterMenuOperation(QStringLiteral("ActionTile"), [](TMenuOperationCall&) { TileForms(); }, QString(),
                          QStringLiteral("Мозаикой"));
    // The result is dropped because nothing follows the closing. Logging off, by contrast, goes on
    // only when CloseAllChildForms returns true.
    RegisterMenuOperation(QStringLiteral("ActionCloseAll"), [](TMenuOperationCall&) { CloseAllChildForms(); },
                          QString(), QStringLiteral("Закрыть все окна"));
    // Passed without a lambda, since the function already takes the call object.
    RegisterMenuOperation(QStringLiteral("ActionBackupOperatorPassword"), &changeBackupOperatorPassword,
                          QStringLiteral("ADMIN:BACKUPOPERATOR"),
                          QStringLiteral("Пароль оператора резервного копирования"));
    // The new program version from the maker's site; the program ends after it.
    RegisterMenuOperation(
        QStringLiteral("ActionUpdate"), [](TMenuOperationCall& call) { call.EndProgram = RunProgramUpdate(call.Parent); },
        QStringLiteral("ADMIN:UPDATE"), QStringLiteral("Обновить программу"));
}
