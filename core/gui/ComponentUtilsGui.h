#pragma once
// Window side of the component helpers: the control search over the
// parent-child tree of widgets and the opening of registered windows.
#include "core/ComponentUtils.h"
#include <QWidget>

// A widget counts as a windowed control (one the search descends into)
// unless its "orvGraphicControl" property is true: such painted-only
// containers hide what lies in them, as they do in the original windows.
bool IsWindowedControl(const QWidget* w);

// Depth-first pre-order over the child widgets below Sender (Sender
// excluded), descending only into windowed controls.
template <class Helper, class T>
QWidget* FindControlWithHelper(QWidget* Sender, const QString& pName, const T& Value, bool CheckValue) {
    if (!Sender || !IsWindowedControl(Sender)) return nullptr;
    for (QObject* o : Sender->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w) continue;
        if (Helper::Owns(w, pName, Value, CheckValue)) return w;
        if (IsWindowedControl(w))
            if (QWidget* r = FindControlWithHelper<Helper, T>(w, pName, Value, CheckValue)) return r;
    }
    return nullptr;
}
template <class Helper>
QWidget* FindControlWithHelper(QWidget* Sender, const QString& pName) {
    using T = std::decay_t<decltype(std::declval<Helper>().FValue)>;
    return FindControlWithHelper<Helper, T>(Sender, pName, T(), false);
}

// Opens a registered window by class name (ignoring case). Owner nullptr:
// a top-level window. Unknown class: with ShowNotice the warning alert
// "Функция недоступна в данном проекте."; the result is nullptr.
QWidget* CreateProjectForm(const QString& ClassName, QWidget* Owner = nullptr, bool ShowNotice = true, bool Minimized = false);
