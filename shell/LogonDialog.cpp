/*
 * Shows a modal log-on window over a TUserLogon, which does the connecting and the checking of the
 * user. The fields are copied into that object, first to reach the database and list its users,
 * then to log on; accepting closes the window only when both succeed. The object is held by
 * reference and must outlive the dialog, and its focus callback is taken away once the dialog
 * ends.
 */
#include "shell/LogonDialog.h"

#include "settings/UserLogon.h"
#include "settings/UserProgram.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
class TShellLogonDialog : public QDialog {
public:
    explicit TShellLogonDialog(TUserLogon& Logon) : L(Logon)
    {
        setObjectName(QStringLiteral("FBGetUserLocForm"));
        setWindowTitle(QStringLiteral("Вход в систему"));
        auto* form = new QFormLayout;
        EditServer = new QLineEdit(L.ServerName, this);
        EditDatabase = new QLineEdit(L.DatabaseName, this);
        EditUser = new QComboBox(this);
        EditUser->setEditable(true);
        EditUser->setEditText(L.UserName);
        EditPassword = new QLineEdit(this);
        EditPassword->setEchoMode(QLineEdit::Password);
        LabState = new QLabel(this);
        auto* connect = new QPushButton(QStringLiteral("Подключиться"), this);
        form->addRow(QStringLiteral("Сервер:"), EditServer);
        form->addRow(QStringLiteral("База данных:"), EditDatabase);
        form->addRow(QString(), connect);
        form->addRow(QStringLiteral("Пользователь:"), EditUser);
        form->addRow(QStringLiteral("Пароль:"), EditPassword);
        auto* buttons = new QDialogButtonBox(this);
        buttons->addButton(QStringLiteral("Принять"), QDialogButtonBox::AcceptRole);
        buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
        auto* lay = new QVBoxLayout(this);
        lay->addLayout(form);
        lay->addWidget(LabState);
        lay->addWidget(buttons);
        QObject::connect(connect, &QPushButton::clicked, this, [this] { testConnect(); });
        QObject::connect(buttons, &QDialogButtonBox::accepted, this, [this] { accept(); });
        QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        // The callback lets the log-on object choose which field gets the cursor. The cast gives
        // both branches a common pointer type, which QComboBox* and QLineEdit* lack.
        L.OnFocus = [this](TLogonFocus f) { (f == TLogonFocus::UserName ? static_cast<QWidget*>(EditUser) : EditPassword)->setFocus(); };
        resize(440, 0);
        // With a database name known, the first connection starts by itself. The zero timer delays
        // it until the event loop of exec() runs, so the constructor does not wait for the server.
        if (!L.DatabaseName.isEmpty())
            QTimer::singleShot(0, this, [this] { testConnect(); });
    }

    // Connects first if the users are not open yet. Any failure returns without calling the base
    // accept, so the window stays open for another try, and RememberLogon is reached only after a
    // successful log-on.
    void accept() override
    {
        if (!L.UsersOpen() && !testConnect())
            return;
        L.UserName = EditUser->currentText().trimmed();
        L.Password = EditPassword->text();
        if (!L.LogOn())
            return;
        L.RememberLogon();
        QDialog::accept();
    }

private:
    bool testConnect()
    {
        L.ServerName = EditServer->text().trimmed();
        L.DatabaseName = EditDatabase->text().trimmed();
        // Clearing the list also wipes the edit text, so the typed name is kept here and put back
        // whether or not the connection succeeds.
        const QString typed = EditUser->currentText();
        const bool ok = L.TestConnect();
        EditUser->clear();
        if (ok)
            for (const TLogonUserItem& u : L.Users())
                EditUser->addItem(u.Name);
        EditUser->setEditText(typed);
        LabState->setText(ok ? QStringLiteral("Подключено") : QStringLiteral("Нет подключения"));
        if (ok)
            EditPassword->setFocus();
        return ok;
    }

    TUserLogon& L;
    QLineEdit* EditServer;
    QLineEdit* EditDatabase;
    QComboBox* EditUser;
    QLineEdit* EditPassword;
    QLabel* LabState;
};
}  // namespace

bool RunShellLogonDialog(TUserLogon& Logon)
{
    TShellLogonDialog d(Logon);
    const bool ok = d.exec() == QDialog::Accepted;
    // The callback captured the dialog, which is destroyed on return.
    Logon.OnFocus = nullptr;
    return ok;
}

void InstallShellLogonDialog()
{
    SetLoginDialogRunner(&RunShellLogonDialog);
}
