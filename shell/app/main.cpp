// OrvCash, the trade-hall program: the entry point.
#include "core/gui/ExceptForm.h"
#include "shell/Startup.h"

#ifdef ORV_WITH_CORE_BROWSER
#include "core/browser/BrowserForm.h"
#endif

int main(int argc, char** argv)
{
#ifdef ORV_WITH_CORE_BROWSER
    PrepareWebEngine();  // before the application object
#endif
    TApplicationEx app(argc, argv);
    TApplicationEx::setApplicationName(QStringLiteral("orvcash"));
    // No display name: the window manager would add it to every dialog's title
    // (" — OrvCash - торговый зал"), cutting the title itself in a narrow dialog.
    TApplicationEx::setApplicationVersion(QStringLiteral(ORV_VERSION));
    TApplicationEx::setQuitOnLastWindowClosed(false);
    TOrvCashStartup startup;
    if (!startup.Start(TApplicationEx::arguments())) {
        startup.Finish();
        return startup.ExitCode;
    }
    return startup.Run();
}
