/*
 * Fills the form registry, storing under each form name and its access string a factory that
 * builds the window on demand. It also hands the desktop-table layer its alias store and its
 * confirmation question.
 */
#include "admin/DesktopTablesForms.h"
#include "core/ComponentUtils.h"
#include "core/DesktopTables.h"
#include "core/ErrorHandler.h"
#include "core/gui/MessageForms.h"
#include "admin/ExcelImportForm.h"
#include "admin/FBtaSeeForm.h"
#include "admin/MakeDDForm.h"
#include "admin/MytaSee.h"
#include "settings/AppIniFile.h"

namespace {
// Gives nullptr when the owner is null or not a widget, so the form is then built without a
// parent.
QWidget* ParentOf(QObject* owner) { return qobject_cast<QWidget*>(owner); }
}  // namespace

void RegisterDesktopTablesForms() {
    // Without a settings object no alias store is set here; the handler and the forms are
    // registered all the same.
    if (TAppIniFile* ini = AppIniFile()) SetDesktopAliasStore(ini);
    SetDesktopConfirmHandler([](const QString& Text) { return GetConfirm(Text); });
    RegisterProjectForm(QStringLiteral("TFBtaSeeForm"), [](QObject* owner) -> QObject* { return new TFBtaSeeForm(ParentOf(owner)); },
                        QStringLiteral("ADMIN:TABLES"));
    RegisterProjectForm(QStringLiteral("TMytaSee"), [](QObject* owner) -> QObject* { return new TMytaSee(ParentOf(owner)); },
                        QStringLiteral("ADMIN:TABLES"));
    RegisterProjectForm(QStringLiteral("TMakeDDForm"), [](QObject* owner) -> QObject* { return new TMakeDDForm(ParentOf(owner)); },
                        QStringLiteral("ADMIN:TABLES"));
    RegisterProjectForm(QStringLiteral("TExcelImportForm"), [](QObject* owner) -> QObject* { return new TExcelImportForm(ParentOf(owner)); },
                        QStringLiteral("ADMIN:DATAPUMP"));
}

void CheckBDECommand() {
    if (CheckBDEInstalled(true, false, QString())) CreateHint(QStringLiteral("Проверка пройдена успешно"));
}
