/*
 * Start-up wiring for the table reader and the library's dialogs: two installers run first, then a
 * factory is registered under each remaining class name.
 */
#include "gridviews/GridViewsForms.h"
#include "gridviews/FontDialog.h"
#include "gridviews/TableCopyForms.h"
#include "gridviews/ReadTableForm.h"
#include "gridviews/TableReader.h"
#include "gridviews/TreeViewHelperOrderForm.h"
#include "core/ComponentUtils.h"
#include <QWidget>

void RegisterGridViewsForms() {
    InstallTableReader();
    RegisterReadTableForms();
    RegisterProjectForm(QStringLiteral("TznFontDialogForm"), [](QObject* owner) -> QObject* {
        // An owner that is not a widget casts to null, so the window is then created without a
        // parent.
        return new TznFontDialogForm(qobject_cast<QWidget*>(owner));
    });
    // Table copy and check-box trees.
    RegisterProjectForm(QStringLiteral("TznTable2TableConfirmDirTypeForm"), [](QObject* owner) -> QObject* {
        return new TznTable2TableConfirmDirTypeForm(qobject_cast<QWidget*>(owner));
    });
    RegisterProjectForm(QStringLiteral("TEditGroupsOrderForm"), [](QObject* owner) -> QObject* {
        return new TEditGroupsOrderForm(qobject_cast<QWidget*>(owner));
    });
}
