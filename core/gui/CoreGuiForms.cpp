/*
 * Registers window factories under class names together with the right each one needs, and sets
 * the handler through which the profiler shows its results; no window is built until a factory or
 * the handler runs.
 */
#include "core/gui/CoreGuiForms.h"

#include "core/ComponentUtils.h"
#include "core/gui/ProfilerForm.h"
#include "core/gui/ShellUtils.h"

#include <QWidget>

void RegisterCoreGuiForms()
{
    SetProfilerResultsHandler([](TznProfiler* Profiler, bool Modal) -> QObject* {
        return ShowProfilerResults(Profiler, Modal);
    });
    RegisterProjectForm(QStringLiteral("TShowPointsForm"), [](QObject* Owner) -> QObject* {
        TznProfiler* p = znProfiler();
        p->CalcResults();
        auto* f = new TShowPointsForm(p, Owner && Owner->isWidgetType() ? static_cast<QWidget*>(Owner) : nullptr);
        // A child widget without this flag would be drawn inside its parent instead of as a window
        // of its own.
        if (Owner && Owner->isWidgetType())
            f->setWindowFlag(Qt::Window);
        f->setAttribute(Qt::WA_DeleteOnClose);
        return f;
    }, QStringLiteral("ADMIN:PROFILER"));
    RegisterProjectForm(QStringLiteral("TznShellForm"), [](QObject* Owner) -> QObject* {
        return TznShellForm::Open(Owner && Owner->isWidgetType() ? static_cast<QWidget*>(Owner) : nullptr);
    }, QLatin1String(TznShellForm::ShellFormRightKey));
}
