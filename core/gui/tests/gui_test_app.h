#pragma once
// The application object of the window tests (offscreen), and helpers to
// answer modal windows.
#include "core/gui/ExceptForm.h"
#include "core/gui/Prompts.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <functional>

inline QApplication* EnsureGuiApp()
{
    static int argc = 1;
    static char name[] = "core_gui_tests";
    static char* argv[] = {name, nullptr};
    if (!qApp)
        new TApplicationEx(argc, argv);
    return qobject_cast<QApplication*>(qApp);
}

// Runs Action on the next modal window that opens (polling the event loop).
inline void OnNextModal(std::function<void(QWidget*)> Action)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, Action] {
        if (QWidget* w = ActiveModalWindow(); w && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            Action(w);
        }
    });
    timer->start();
}
