/*
 * Connects the log-on dialog, the rule editor and the settings window to the rest of the program.
 * Each is registered under its class name with a factory that makes it on request, and
 * RunLogonDialog is also installed as the runner for the log-on code.
 */
#include "settings/gui/UsersForms.h"

#include "core/ComponentUtils.h"
#include "settings/Rights.h"
#include "settings/UserLogon.h"
#include "settings/UserProgram.h"
#include "settings/gui/LogonForm.h"
#include "settings/gui/ParamProgForm.h"
#include "settings/gui/PoliciesForm.h"

#include "db/znDBUnify.h"

bool RunLogonDialog(TUserLogon& Logon) {
    TFBGetUserLocForm form(nullptr, &Logon);
    // The form gets its settings file first, then the values of the log-on, and the connection
    // test comes last because it works with what was filled in.
    form.SetIniFile(Logon.IniFile());
    form.LoadFromLogon();
    form.ConnectTimerTimer();  // the test connection at once
    return form.exec() == QDialog::Accepted;
}

void RegisterUsersForms() {
    RegisterProjectForm(QStringLiteral("TFBGetUserLocForm"), [](QObject* owner) -> QObject* {
        auto* form = new TFBGetUserLocForm(qobject_cast<QWidget*>(owner));
        // The factory hands out a bare pointer, so the form deletes itself when closed.
        form->setAttribute(Qt::WA_DeleteOnClose);
        return form;
    });
    RegisterProjectForm(QStringLiteral("TPoliciesForm"), [](QObject* owner) -> QObject* {
        TFbDatabase* db = nullptr;
        if (IDMFibInterface* dm = GetDMFibInterface()) db = dm->GetFibDB();
        // The rule editor reads the group's rules in its constructor, so without a database no
        // form is made and the factory returns null.
        if (!db) return nullptr;
        auto* form = new TPoliciesForm(FBUserProgram().GroupID, db, qobject_cast<QWidget*>(owner));
        form->setAttribute(Qt::WA_DeleteOnClose);
        return form;
    }, QStringLiteral("УСТАНОВКИ:ПРАВА ДОСТУПА"));
    RegisterProjectForm(QStringLiteral("Tk5ParamProgForm"), [](QObject* owner) -> QObject* {
        if (Tk5ParamProgForm* open = Tk5ParamProgForm::Instance()) return open;
        return Tk5ParamProgForm::ShowForm();
    }, QString::fromUtf8(SettingsWindowRightKey));
    SetLoginDialogRunner(&RunLogonDialog);
    InstallAccessRightCheck();
}
