/*
 * Widens windows to fit their titles through one event filter on the application object, which
 * acts on Show events; the title bar test and the width calculation are separate functions that
 * other code can call.
 */
#include "core/gui/WindowTitles.h"

#include "core/gui/FormUtils.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QWidget>

namespace {

// The window's icon, its three buttons and the bar's margins.
constexpr int kTitleBarRoom = 90;

class TTitleFit : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() != QEvent::Show) return false;
        auto* w = qobject_cast<QWidget*>(Watched);
        if (!HasOwnTitleBar(w)) return false;
        if (w->isMaximized() || w->isFullScreen()) return false;
        const int need = TitleFitWidth(w->windowTitle());
        // A 200 wide dialog that needs 290 becomes 290, but one limited to 250 keeps its width. A
        // blank title needs 0 and changes nothing.
        if (w->width() < need && w->maximumWidth() >= need) w->resize(need, w->height());
        return false;
    }
};

}  // namespace

bool HasOwnTitleBar(const QWidget* W)
{
    if (!W || !W->isWindow() || W == MainForm() || (W->windowFlags() & Qt::FramelessWindowHint)) return false;
    return W->windowType() == Qt::Dialog || W->windowType() == Qt::Window;
}

int TitleFitWidth(const QString& Title)
{
    if (Title.trimmed().isEmpty()) return 0;
    QFont bold = QApplication::font();
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(Title) + kTitleBarRoom;
}

void InstallWindowTitlesFit()
{
    static TTitleFit* fit = nullptr;
    // Further calls add no second filter, and a call made before the application object exists can
    // be repeated later.
    if (fit || !qApp) return;
    fit = new TTitleFit(qApp);
    qApp->installEventFilter(fit);
}
