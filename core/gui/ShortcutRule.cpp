/*
 * An application-wide event filter catches the ambiguous shortcut event Qt sends to an action,
 * climbs from the focused widget and triggers the first usable action with that key.
 */
#include "core/gui/ShortcutRule.h"
#include "core/gui/AppEventFilter.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QShortcutEvent>
#include <QWidget>

namespace {

class TNearestShortcutRule : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() != QEvent::Shortcut || !qobject_cast<QAction*>(Watched))
            return false;
        auto* e = static_cast<QShortcutEvent*>(Event);
        if (!e->isAmbiguous())
            return false;
        for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
            for (QAction* a : w->actions())
                if (a->isEnabled() && a->isVisible() && a->shortcuts().contains(e->key())) {
                    a->trigger();
                    // Swallowing the event keeps QAction from seeing it, so Qt prints no warning;
                    // disabled or hidden actions were skipped, letting a parent's command win.
                    return true;
                }
        return false;  // none on the focus's way: Qt's own warning stands
    }
};

}  // namespace

void InstallNearestShortcutRule() { InstallAppEventFilterOnce<TNearestShortcutRule>(); }
