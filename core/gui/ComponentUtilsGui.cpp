/*
 * Opens windows that were registered by class name: the class is looked up, its access right
 * checked, and only then its factory run, so a refused window is never built and the caller gets
 * nullptr.
 */
#include "core/gui/ComponentUtilsGui.h"
#include "core/CommandLine.h"
#include "core/gui/DesktopAlert.h"
#include <QApplication>
#include <QVariant>

bool IsWindowedControl(const QWidget* w) { return w && !w->property("orvGraphicControl").toBool(); }

QWidget* CreateProjectForm(const QString& ClassName, QWidget* Owner, bool ShowNotice, bool Minimized) {
    const TProjectFormClass* cls = FindProjectFormClass(ClassName);
    if (!cls) {
        if (ShowNotice)
            ShowDesktopAlert(QStringLiteral("Функция недоступна в данном проекте."), QStringLiteral(" "), -1, QString(), mtWarning);
        return nullptr;
    }
    if (!cls->RightKey.isEmpty() && !CheckAccessRight(cls->RightKey)) {
        if (ShowNotice)
            ShowDesktopAlert(QStringLiteral("Запрещена операция для данной группы пользователей"), QStringLiteral(" "), -1,
                             QString(), mtWarning);
        return nullptr;
    }
    QObject* o = cls->Create(Owner);
    auto* w = qobject_cast<QWidget*>(o);
    if (!w) {
        // A factory may return nullptr or an object that is no widget; deleting nullptr does
        // nothing, so both cases end here.
        delete o;
        return nullptr;
    }
    if (Minimized) w->setWindowState(w->windowState() | Qt::WindowMinimized);
    // Repaint the other top-level windows (not the children of the main window).
    for (QWidget* t : QApplication::topLevelWidgets())
        if (t->isVisible() && t != w) t->update();
    return w;
}
