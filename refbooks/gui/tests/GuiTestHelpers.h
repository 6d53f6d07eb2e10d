#pragma once
// Helpers of the window tests: the offscreen application, waiting for a
// condition, and answering the next modal window.
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <functional>

// Processes events until Cond holds or Ms pass; whether it holds.
inline bool WaitFor(const std::function<bool()>& Cond, int Ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!Cond() && t.elapsed() < Ms) QTest::qWait(10);
    return Cond();
}

inline void EnsureGuiApp() {
    static int argc = 1;
    static char name[] = "refbooks_gui_tests";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qApp) new QApplication(argc, argv);
}

// Runs Action on the next modal window that opens (of the given class when named).
inline QTimer* OnNextModal(std::function<void(QWidget*)> Action, const char* ClassName = nullptr) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, Action, ClassName] {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w->isVisible() && (!ClassName || w->inherits(ClassName))) {
            timer->stop();
            timer->deleteLater();
            Action(w);
        }
    });
    timer->start();
    return timer;
}
