// Screenshot of the program: starts it as orvcash does (same arguments), opens
// a child window and writes the main window's picture to the file named by
// ORVCASH_SHOT (default /tmp/shots/main.png), then ends. With
// ORVCASH_SHOT_MODAL set, the first modal window shown during the start (a
// start script's message) is taken with the whole screen into that file and
// closed.
#include "core/gui/ExceptForm.h"
#include "shell/MainForm.h"
#include "shell/Startup.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTimer>

int main(int argc, char** argv)
{
    TApplicationEx app(argc, argv);
    TApplicationEx::setApplicationName(QStringLiteral("orvcash"));
    TApplicationEx::setApplicationVersion(QStringLiteral("0.1.0"));
    TApplicationEx::setQuitOnLastWindowClosed(false);
    const QString out = qEnvironmentVariable("ORVCASH_SHOT", QStringLiteral("/tmp/shots/main.png"));
    const QString action = qEnvironmentVariable("ORVCASH_SHOT_ACTION", QStringLiteral("ActionSQLScripts"));
    const QString modalShot = qEnvironmentVariable("ORVCASH_SHOT_MODAL");
    if (!modalShot.isEmpty()) {
        auto* poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, modalShot] {
            auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!modal || !modal->isVisible())
                return;
            poll->stop();
            QTimer::singleShot(700, modal, [modal, modalShot] {
                QDir().mkpath(QFileInfo(modalShot).absolutePath());
                modal->screen()->grabWindow(0).save(modalShot);
                modal->accept();
            });
        });
        poll->start(100);
    }
    TOrvCashStartup startup;
    startup.OpenCashOnStart = false;
    if (!startup.Start(TApplicationEx::arguments()) || !startup.MainWindow()) {
        startup.Finish();
        return 1;
    }
    TMainOrvCashForm* main = startup.MainWindow();
    main->ConfirmExit = false;
    main->show();
    QTimer::singleShot(500, main, [main, action] {
        main->ExecuteAction(action);
        if (QMdiSubWindow* sub = main->MdiArea()->activeSubWindow())
            sub->resize(760, 420);
    });
    QTimer::singleShot(1500, main, [main, out] {
        QDir().mkpath(QFileInfo(out).absolutePath());
        QPixmap shot = main->screen()->grabWindow(0, main->x(), main->y(), main->frameGeometry().width(),
                                                  main->frameGeometry().height());
        if (shot.isNull() || shot.width() < 10)
            shot = main->grab();
        shot.save(out);
        main->close();
    });
    return startup.Run();
}
