/*
 * Puts the HTTP server's status text into a permanent label of the main window's status bar.
 * Registration sets the server's callback; each text finds or creates the label, and an empty text
 * hides it.
 */
#include "exchange/gui/HttpServerStatus.h"

#include "exchange/HttpServer.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>

namespace {
QMainWindow* ProgramMainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("TMainOrvCashForm"))
            return static_cast<QMainWindow*>(w);
    return nullptr;
}

// Shows the text in the main window; a window not made yet is waited for a while.
void ShowStatus(const QString& Text, int Tries)
{
    QMainWindow* main = ProgramMainWindow();
    if (!main) {
        // At 500 ms a step, the 60 tries given at registration wait about 30 seconds; without a
        // QApplication there is no window to wait for.
        if (Tries > 0 && qobject_cast<QApplication*>(QCoreApplication::instance()))
            QTimer::singleShot(500, qApp, [Text, Tries] { ShowStatus(Text, Tries - 1); });
        return;
    }
    auto* label = main->statusBar()->findChild<QLabel*>(QStringLiteral("StatusHttpServer"));
    if (!label) {
        label = new QLabel(main->statusBar());
        label->setObjectName(QStringLiteral("StatusHttpServer"));
        main->statusBar()->addPermanentWidget(label);
    }
    label->setText(Text);
    label->setVisible(!Text.isEmpty());
}
}  // namespace

void RegisterHttpServerStatus()
{
    OnHttpServerStatus = [](const QString& Text) { ShowStatus(Text, 60); };
}
