#include "gridviews/GridViewsForms.h"
#include "gridviews/FontDialog.h"
#include "core/ComponentUtils.h"
#include <QWidget>

void RegisterGridViewsForms() {
    RegisterProjectForm(QStringLiteral("TznFontDialogForm"), [](QObject* owner) -> QObject* {
        return new TznFontDialogForm(qobject_cast<QWidget*>(owner));
    });
}
