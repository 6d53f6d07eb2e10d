// Screenshot of the program: starts it as orvcash does (same arguments), opens
// a child window (ORVCASH_SHOT_ACTION, empty for none) or a menu of the menu
// bar (ORVCASH_SHOT_MENU, its caption) and writes the main window's picture to
// the file named by ORVCASH_SHOT (default /tmp/shots/main.png), then ends.
#include "core/gui/DesktopAlert.h"
#include "core/gui/ExceptForm.h"
#include "shell/MainForm.h"
#include "shell/Startup.h"

#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <QMenuBar>
#include <QPainter>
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
    const QString menu = qEnvironmentVariable("ORVCASH_SHOT_MENU");
    TOrvCashStartup startup;
    startup.OpenCashOnStart = false;
    if (!startup.Start(TApplicationEx::arguments()) || !startup.MainWindow()) {
        startup.Finish();
        return 1;
    }
    TMainOrvCashForm* main = startup.MainWindow();
    main->ConfirmExit = false;
    main->show();
    QTimer::singleShot(500, main, [main, action, menu] {
        if (!menu.isEmpty()) {
            main->UpdateActions();
            for (QAction* a : main->menuBar()->actions())
                if (a->text() == menu)
                    main->menuBar()->setActiveAction(a);
            return;
        }
        if (!action.isEmpty())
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
        // The desktop alerts over it (without a window manager nothing keeps them on top).
        QPainter p(&shot);
        for (int i = 0; i < AlertStack()->Count(); ++i)
            if (TDesktopAlert* a = AlertStack()->Items(i); a->isVisible())
                p.drawPixmap(a->frameGeometry().topLeft() - main->frameGeometry().topLeft(), a->grab());
        p.end();
        shot.save(out);
        main->close();
    });
    return startup.Run();
}
