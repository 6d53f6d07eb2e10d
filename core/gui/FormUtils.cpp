#include "core/gui/FormUtils.h"
#include "core/gui/MainArea.h"

#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/gui/GraphicsUtils.h"
#include "core/gui/CellEditorKeys.h"
#include "core/gui/ShellUtils.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QWindow>
#include <QGuiApplication>
#include <QMargins>

namespace {
QPointer<QWidget> g_mainForm;
QList<QPointer<QObject>> g_appComponents;

// Remembers the order in which top-level windows were activated.
class ActivationTracker : public QObject {
public:
    QList<QPointer<QWidget>> order;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::WindowActivate && o->isWidgetType()) {
            auto* w = static_cast<QWidget*>(o);
            if (w->isWindow()) {
                order.removeAll(QPointer<QWidget>(w));
                order.removeAll(QPointer<QWidget>());
                order.prepend(w);
            }
        }
        return false;
    }
};

ActivationTracker* tracker()
{
    static QPointer<ActivationTracker> t;
    if (!t && qApp) {
        t = new ActivationTracker;
        t->setParent(qApp);
        qApp->installEventFilter(t);
    }
    return t;
}

bool isOfClass(const QObject* o, const TClassList& classes)
{
    return ComponentClassIndex(o, classes) >= 0;
}

// Composite controls whose inner widgets are their own business.
bool isLeafControl(const QWidget* w)
{
    if (qobject_cast<const QScrollArea*>(w))
        return false;
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w)
        || qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QLineEdit*>(w)
        || qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractScrollArea*>(w)
        || qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QProgressBar*>(w);
}

QList<QWidget*> childControls(QWidget* parent)
{
    QList<QWidget*> out;
    if (!parent)
        return out;
    for (QObject* o : parent->children())
        if (o->isWidgetType() && !static_cast<QWidget*>(o)->isWindow())
            out << static_cast<QWidget*>(o);
    return out;
}

bool ownEnabled(const QWidget* w)
{
    return !w->testAttribute(Qt::WA_ForceDisabled);
}
}  // namespace

QWidget* MainForm()
{
    return g_mainForm;
}

namespace {
// Which window the user works in and what each window was opened from. A
// window coming up is put in front of the window the user worked in (what
// it was opened from: even when that window goes on to take the keyboard
// again); a window going away while in front hands the front back to the
// window it was opened from, not to the area's next child (the till).
const char* const kCheckOnScreen = "orvCheckOnScreen";
// Set from a window's hiding until the events of that moment are handled.
const char* const kHiding = "orvHiding";
// Where a window placed before the window system framed it wants its frame's corner.
const char* const kFramePos = "orvFramePos";
const char* const kFramingWatched = "orvFramingWatched";

// Once the window manager has framed a window just shown, the whole frame is
// brought onto the screen, and a window placed before it was framed goes
// where its frame was meant to be.
void settleFramed(QWidget* W)
{
    const bool check = W->property(kCheckOnScreen).toBool();
    const QVariant framePos = W->property(kFramePos);
    if (!check && !framePos.isValid()) return;
    WindowFrameMargins(W);  // the frame noted for the windows placed next
    W->setProperty(kCheckOnScreen, QVariant());
    W->setProperty(kFramePos, QVariant());
    if (framePos.isValid() && W->frameGeometry().topLeft() != framePos.toPoint() && !W->isMaximized() && !W->isMinimized())
        MoveWindowFrame(W, framePos.toPoint());
    if (check) KeepOnScreen(W);
}

// Watches a window of its own just shown until the window manager has
// framed it. A window shown where it was put is not moved by the window
// manager, and nothing else tells when its frame came: it is looked at for
// a short while. A window no window manager frames is left where it is; one
// hidden first is watched again when it is shown.
void watchFraming(QWidget* W)
{
    if (!W->isWindow() || !W->isVisible() || W->property(kFramingWatched).toBool()) return;
    W->setProperty(kFramingWatched, true);
    auto* timer = new QTimer(W);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, W, [W, timer, ticks = 0, moves = 0, still = 0]() mutable {
        const bool framed = W->isVisible() && W->frameGeometry() != W->geometry();
        if (!framed && W->isVisible() && ++ticks < 300) return;
        // Put where its frame was meant to be, and looked at again a few
        // times: the window system may still answer an earlier placing.
        const QVariant framePos = W->property(kFramePos);
        if (framed && framePos.isValid() && !W->isMaximized() && !W->isMinimized() && ++ticks < 300) {
            if (W->frameGeometry().topLeft() != framePos.toPoint() && ++moves <= 3) {
                still = 0;
                WindowFrameMargins(W);
                MoveWindowFrame(W, framePos.toPoint());
                return;
            }
            if (++still < 5) return;
        }
        timer->deleteLater();
        W->setProperty(kFramingWatched, QVariant());
        if (framed) {
            settleFramed(W);
        } else if (W->isVisible()) {
            W->setProperty(kCheckOnScreen, QVariant());
            W->setProperty(kFramePos, QVariant());
        }
    });
    timer->start();
}

class TWindowOrder : public QObject {
public:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        const QEvent::Type t = Event->type();
        // Shown or hidden by itself (not with the main window, nor minimized).
        if (t != QEvent::ShowToParent && t != QEvent::HideToParent && t != QEvent::WindowActivate &&
            t != QEvent::FocusIn && t != QEvent::Move && t != QEvent::Resize)
            return false;
        if (!Watched->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(Watched);
        if (t == QEvent::Move || t == QEvent::Resize) {
            // Placed and framed by the window system (or moved by the user).
            if (Event->spontaneous() && w->isWindow() && w->frameGeometry() != w->geometry() &&
                !w->property(kFramingWatched).isValid() &&
                (w->property(kCheckOnScreen).isValid() || w->property(kFramePos).isValid())) {
                QPointer<QWidget> placed(w);
                QMetaObject::invokeMethod(this, [placed] { if (placed) settleFramed(placed); }, Qt::QueuedConnection);
            }
            return false;
        }
        if (t == QEvent::WindowActivate || t == QEvent::FocusIn) {
            // Later, once activation and the area's choice have settled.
            if (!m_frontPending) {
                m_frontPending = true;
                QMetaObject::invokeMethod(this, [this] {
                    m_frontPending = false;
                    if (QWidget* f = currentFront()) m_front = f;
                }, Qt::QueuedConnection);
            }
            return false;
        }
        QWidget* frame = frameOf(w);
        if (!frame || frame != w)
            return false;
        if (t == QEvent::ShowToParent) {
            // Hidden and shown again at once: the frame of the main window's
            // area does so when it is maximized, restored or minimized. It
            // stays where it was, in front or not.
            if (frame->property(kHiding).toBool())
                return false;
            QWidget* from = currentFront();
            if (from == frame) from = m_front;
            setOpener(frame, from != frame ? from : nullptr);
            QPointer<QWidget> shown(frame);
            if (frame->isWindow()) {
                frame->setProperty(kCheckOnScreen, true);
                watchFraming(frame);
            }
            QMetaObject::invokeMethod(this, [shown] { if (shown) BringToFront(shown); }, Qt::QueuedConnection);
            return false;
        }
        // Hide: the window it was opened from comes to the front again (a
        // modal window was in front whatever the activation said), once it
        // is plain that the window went (it is not shown again at once).
        const bool wasFront = m_front == frame || currentFront() == frame || frame->isModal();
        QPointer<QWidget> hidden(frame);
        QPointer<QWidget> opener = openerOf(frame);
        frame->setProperty(kHiding, true);
        QMetaObject::invokeMethod(this, [hidden, opener, wasFront] {
            // A window closed for good may be gone by now.
            if (hidden) {
                hidden->setProperty(kHiding, QVariant());
                if (hidden->isVisible()) return;
            }
            if (wasFront && opener && opener != hidden && opener->isVisible() && !opener->isMinimized()) BringToFront(opener);
        }, Qt::QueuedConnection);
        return false;
    }

    // An MDI frame of the main window, or a window of its own the user
    // works in (not a menu, tool tip, wait or alert window).
    static QWidget* frameOf(QWidget* W)
    {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(W))
            return MainMdiArea() && sub->mdiArea() == MainMdiArea() ? sub : nullptr;
        if (!W->isWindow() || W == MainForm())
            return nullptr;
        const Qt::WindowType type = W->windowType();
        if (type != Qt::Window && type != Qt::Dialog)
            return nullptr;
        if (W->testAttribute(Qt::WA_ShowWithoutActivating) || (W->windowFlags() & Qt::WindowDoesNotAcceptFocus) ||
            W->inherits("QMenu"))
            return nullptr;
        return W;
    }

    // The window the user works in now: the active child of the main
    // window, or the active window of its own.
    static QWidget* currentFront()
    {
        QWidget* active = QApplication::activeWindow();
        if (active && active == MainForm()) {
            if (QMdiArea* area = MainMdiArea(); area && area->activeSubWindow()) return area->activeSubWindow();
            return nullptr;
        }
        return active ? frameOf(active) : nullptr;
    }

    static void BringToFront(QWidget* Frame)
    {
        if (!Frame->isVisible() || Frame->isMinimized()) return;
        auto* sub = qobject_cast<QMdiSubWindow*>(Frame);
        if (QWidget* form = sub ? sub->widget() : Frame) ActivateForm(form);
    }

private:
    // What a window was opened from, kept with the window.
    class TOpener : public QObject {
    public:
        using QObject::QObject;
        QPointer<QWidget> From;
    };
    static void setOpener(QWidget* Frame, QWidget* From)
    {
        auto* o = dynamic_cast<TOpener*>(Frame->findChild<QObject*>(QStringLiteral("orvOpener"), Qt::FindDirectChildrenOnly));
        if (!o) {
            o = new TOpener(Frame);
            o->setObjectName(QStringLiteral("orvOpener"));
        }
        o->From = From;
    }
    static QWidget* openerOf(QWidget* Frame)
    {
        auto* o = dynamic_cast<TOpener*>(Frame->findChild<QObject*>(QStringLiteral("orvOpener"), Qt::FindDirectChildrenOnly));
        return o ? o->From.data() : nullptr;
    }

    QPointer<QWidget> m_front;
    bool m_frontPending = false;
};

void installWindowOrder()
{
    static QPointer<TWindowOrder> order;
    if (order || !qApp) return;
    order = new TWindowOrder;
    order->setParent(qApp);
    qApp->installEventFilter(order);
}
}  // namespace

void SetMainForm(QWidget* Form)
{
    g_mainForm = Form;
    // Framed for the first time, the main window too is brought wholly onto its screen.
    if (Form && !Form->isVisible()) Form->setProperty(kCheckOnScreen, true);
    tracker();
    installWindowOrder();
    InstallCellEditorKeys();
}

QMdiArea* MainMdiArea()
{
    auto* mw = qobject_cast<QMainWindow*>(MainForm());
    return mw ? qobject_cast<QMdiArea*>(mw->centralWidget()) : nullptr;
}

bool IsMDIMode()
{
    return MainMdiArea() != nullptr;
}

void RegisterAppComponent(QObject* Component)
{
    g_appComponents.removeAll(QPointer<QObject>());
    g_appComponents << Component;
}

QList<QObject*> AppComponents()
{
    QList<QObject*> list;
    for (const QPointer<QObject>& c : g_appComponents)
        if (c) list << c.data();
    return list;
}

bool IsMDIChild(const QWidget* Form)
{
    return Form && qobject_cast<QMdiSubWindow*>(Form->parentWidget()) != nullptr;
}

QList<QWidget*> ScreenForms()
{
    tracker();
    QList<QWidget*> forms;
    if (QMdiArea* area = MainMdiArea()) {
        const QList<QMdiSubWindow*> subs = area->subWindowList(QMdiArea::StackingOrder);
        for (int i = subs.size() - 1; i >= 0; --i)
            if (subs[i]->widget())
                forms << subs[i]->widget();
    }
    QList<QWidget*> tops;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isWindow() || qobject_cast<QMdiSubWindow*>(w) || w->windowType() == Qt::Popup
            || w->windowType() == Qt::ToolTip || w->windowType() == Qt::Desktop || w->inherits("QMenu"))
            continue;
        tops << w;
    }
    // Activated windows first, most recent first; the others in creation order.
    if (ActivationTracker* t = tracker()) {
        for (const auto& p : t->order)
            if (p && tops.contains(p.data()))
                forms << p.data();
    }
    for (QWidget* w : tops)
        if (!forms.contains(w))
            forms << w;
    return forms;
}

QWidget* ShowChildForm(const std::function<QWidget*()>& Factory, QObject* Owner, bool DoShow, bool Minimized)
{
    QWidget* form = nullptr;
    {
        TWaitCursor wait;
        form = Factory();
        if (Owner && Owner->isWidgetType() && !form->parent())
            form->setParent(static_cast<QWidget*>(Owner), form->windowFlags() | Qt::Window);
        else if (Owner && !form->parent())
            QObject::connect(Owner, &QObject::destroyed, form, &QObject::deleteLater);
        if (DoShow && !form->isVisible()) {
            QWidget* shown = IsMDIChild(form) ? form->parentWidget() : form;
            if (Minimized)
                shown->showMinimized();
            else
                shown->show();
            form->show();
        } else if (Minimized) {
            form->setWindowState(form->windowState() | Qt::WindowMinimized);
        }
    }
    UpdateVisibleForms();
    return form;
}

void ActivateForm(QWidget* Form)
{
    if (!Form)
        return;
    QWidget* frame = IsMDIChild(Form) ? Form->parentWidget() : Form;
    if (frame->isMinimized())
        frame->showNormal();
    frame->show();
    Form->show();
    if (auto* sub = qobject_cast<QMdiSubWindow*>(frame); sub && sub->mdiArea()) {
        if (sub->mdiArea()->activeSubWindow() != sub)
            sub->mdiArea()->setActiveSubWindow(sub);
        // The main window's keyboard goes there too, also while another
        // window is active: when the main window is activated again the
        // keyboard's place decides which child is in front.
        QWidget* focus = sub->window()->focusWidget();
        if (!focus || !sub->isAncestorOf(focus)) {
            QWidget* inner = Form->focusWidget();
            if (!inner || !sub->isAncestorOf(inner) || !inner->isEnabled())
                inner = Form;
            inner->setFocus(Qt::OtherFocusReason);
        }
    }
    frame->raise();
    // A modal dialog up keeps the keyboard.
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == frame->window())
        frame->activateWindow();
}

void ApplyChildFormStyle(QWidget* Form)
{
    if (!Form || !MainForm())
        return;
    if (QMdiArea* area = MainMdiArea()) {
        if (!IsMDIChild(Form)) {
            const bool visible = Form->isVisible();
            // A sub-window takes its form's size hint; a size the form set
            // for itself is kept (within the area).
            const bool sized = Form->testAttribute(Qt::WA_Resized);
            const QSize size = Form->size();
            QMdiSubWindow* sub = area->addSubWindow(Form);
            if (sized) {
                const QSize frame = sub->sizeHint() - Form->sizeHint();
                sub->resize(size + frame);
            }
            // The area placed the frame by its first size: it is fitted
            // again now and whenever it is shown.
            KeepInMainArea(sub);
            if (visible)
                sub->show();
        }
    } else if (IsMDIChild(Form)) {
        auto* sub = static_cast<QMdiSubWindow*>(Form->parentWidget());
        const bool visible = sub->isVisible();
        sub->setWidget(nullptr);
        Form->setParent(nullptr, Qt::Window);
        sub->deleteLater();
        if (visible)
            Form->show();
    }
}

namespace {
// Fits an MDI frame into the area whenever it is shown (a saved placement
// restored at the show, or a frame placed while the area was hidden).
class TMdiAreaFitter : public QObject {
public:
    explicit TMdiAreaFitter(QMdiSubWindow* Sub) : QObject(Sub) { Sub->installEventFilter(this); }
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() == QEvent::Show)
            FitIntoMainArea(static_cast<QWidget*>(Watched));
        return false;
    }
};

// Fits every child window into the area again when the area changes its
// size (the main window made smaller, a tool bar wrapped).
class TMdiViewportFitter : public QObject {
public:
    explicit TMdiViewportFitter(QMdiArea* Area) : QObject(Area), m_area(Area) { Area->viewport()->installEventFilter(this); }
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() == QEvent::Resize && Watched == m_area->viewport() && m_area == MainMdiArea())
            for (QMdiSubWindow* sub : m_area->subWindowList())
                if (sub->isVisible()) FitIntoMainArea(sub);
        return false;
    }

private:
    QMdiArea* m_area;
};
}  // namespace

QRect MainFreeArea()
{
    if (QMdiArea* area = MainMdiArea())
        return area->viewport()->rect();
    auto* mw = qobject_cast<QMainWindow*>(MainForm());
    QWidget* free = mw && mw->centralWidget() ? mw->centralWidget() : MainForm();
    if (!free)
        return QRect();
    return QRect(free->mapToGlobal(QPoint(0, 0)), free->size());
}

void FitIntoMainArea(QWidget* Frame)
{
    if (!Frame || Frame == MainForm() || Frame->isMaximized() || Frame->isMinimized() || Frame->isFullScreen())
        return;
    const bool mdi = qobject_cast<QMdiSubWindow*>(Frame) && MainMdiArea() && Frame->parentWidget() == MainMdiArea()->viewport();
    if (!mdi && !Frame->isWindow())
        return;
    const QRect area = MainFreeArea();
    // A hidden main window has no area yet: the frame is fitted when shown.
    if (area.width() < 50 || area.height() < 50 || (mdi && !MainMdiArea()->isVisible()))
        return;
    QRect r = mdi ? Frame->geometry() : Frame->frameGeometry();
    const QSize extra = mdi ? QSize(0, 0) : r.size() - Frame->size();
    // Its own size where it fits, the area's where it does not. A frame of
    // the area is never larger than the area, even when its window would
    // like more: what does not fit is cut off, and its title bar with its
    // buttons and its edges stay at hand (the area has no scroll bars). A
    // window of its own cannot be made smaller than its minimum.
    const QSize min = Frame->minimumSizeHint().expandedTo(Frame->minimumSize());
    QSize size = mdi ? r.size().expandedTo(min).boundedTo(area.size()) : r.size().boundedTo(area.size()).expandedTo(min + extra);
    r.setSize(size);
    if (r.right() > area.right())
        r.moveRight(area.right());
    if (r.bottom() > area.bottom())
        r.moveBottom(area.bottom());
    if (r.left() < area.left())
        r.moveLeft(area.left());
    if (r.top() < area.top())
        r.moveTop(area.top());
    if (mdi) {
        Frame->setGeometry(r);
    } else {
        Frame->resize(size - extra);
        Frame->move(r.topLeft());
    }
}

QMargins WindowFrameMargins(const QWidget* Window)
{
    // The window's own frame once the window manager has framed it; before
    // that, the last one seen around a window neither maximized nor full
    // screen (the same decoration: a maximized window loses its edges), else
    // the main window's, or none.
    static QMargins seen;
    const auto framed = [](const QWidget* W, QMargins& M) {
        if (!W || !W->isVisible() || !W->isWindow()) return false;
        const QRect f = W->frameGeometry(), g = W->geometry();
        if (f == g) return false;
        M = QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
        if (!W->isMaximized() && !W->isFullScreen()) seen = M;
        return true;
    };
    QMargins m;
    if (framed(Window, m)) return m;
    QWidget* main = MainForm();
    const bool mainFramed = main && main != Window && framed(main, m);
    if (!seen.isNull()) return seen;
    return mainFramed ? m : QMargins();
}

QRect OnScreenFrame(const QRect& Frame, const QSize& MinimumFrame)
{
    // The screen the window is mostly on (the primary one when none).
    QScreen* screen = nullptr;
    int best = 0;
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect common = s->availableGeometry() & Frame;
        if (common.width() * common.height() > best) {
            best = common.width() * common.height();
            screen = s;
        }
    }
    if (!screen) screen = QGuiApplication::screenAt(Frame.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return Frame;
    const QRect free = screen->availableGeometry();
    QRect r = Frame;
    r.setSize(r.size().boundedTo(free.size()).expandedTo(MinimumFrame));
    if (r.right() > free.right()) r.moveRight(free.right());
    if (r.bottom() > free.bottom()) r.moveBottom(free.bottom());
    if (r.left() < free.left()) r.moveLeft(free.left());
    if (r.top() < free.top()) r.moveTop(free.top());
    return r;
}

void KeepOnScreen(QWidget* Window)
{
    if (!Window || !Window->isWindow() || Window->isMaximized() || Window->isMinimized() || Window->isFullScreen())
        return;
    const QMargins m = WindowFrameMargins(Window);
    // Shown but not framed yet (while other windows have frames): where the
    // window system puts it is not known yet.
    const bool framed = Window->frameGeometry() != Window->geometry() || Window->windowFlags().testFlag(Qt::FramelessWindowHint);
    if (Window->isVisible() && !framed && m != QMargins())
        return;
    const QRect frame = Window->geometry().marginsAdded(m);
    const QSize minimum = Window->minimumSizeHint().expandedTo(Window->minimumSize()).grownBy(m);
    const QRect r = OnScreenFrame(frame, minimum);
    if (r == frame) return;
    if (r.size() != frame.size()) Window->resize(r.size().shrunkBy(m));
    MoveWindowFrame(Window, r.topLeft());
}

void MoveWindowFrame(QWidget* Window, const QPoint& FramePos)
{
    const QRect frame = Window->frameGeometry(), inside = Window->geometry();
    if (frame != inside) {
        // Framed: the inside goes where the frame it has puts it.
        Window->setGeometry(QRect(FramePos + (inside.topLeft() - frame.topLeft()), inside.size()));
        return;
    }
    if (!Window->testAttribute(Qt::WA_WState_Created)) {
        // Not made yet: the window system puts the frame's corner there.
        Window->move(FramePos);
        return;
    }
    // Made but not framed yet: the window system would put the inside
    // where the frame should be. Only the window manager knows the frame it
    // will put around this window (a guess from another window's frame is
    // off when that one is maximized or framed otherwise): the inside goes
    // where that guess puts it, and once the window is framed the frame's
    // corner is put right (the window order does so, see SetMainForm).
    const QMargins m = WindowFrameMargins(Window);
    Window->move(FramePos + QPoint(m.left(), m.top()));
    Window->setProperty(kFramePos, FramePos);
    watchFraming(Window);
}

void KeepInMainArea(QWidget* Frame)
{
    if (!Frame)
        return;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(Frame); sub && !sub->property("orvKeptInArea").toBool()) {
        sub->setProperty("orvKeptInArea", true);
        new TMdiAreaFitter(sub);
        if (QMdiArea* area = sub->mdiArea(); area && !area->property("orvKeptFitted").toBool()) {
            area->setProperty("orvKeptFitted", true);
            new TMdiViewportFitter(area);
        }
    }
    FitIntoMainArea(Frame);
}

bool IsListedForm(const QWidget* Form)
{
    if (!Form || Form == MainForm() || Form->windowTitle().isEmpty())
        return false;
    return Form->isWindow() || IsMDIChild(Form);
}

void UpdateVisibleForms()
{
    if (!qApp)
        return;
    for (QWidget* f : ScreenForms())
        if (f->isVisible() && !IsMDIChild(f))
            f->repaint();
}

void CascadeForms()
{
    if (QMdiArea* area = MainMdiArea()) {
        area->cascadeSubWindows();
        return;
    }
    QWidget* main = MainForm();
    const QRect screen = QApplication::primaryScreen() ? QApplication::primaryScreen()->geometry() : QRect(0, 0, 1024, 768);
    int top = main ? main->frameGeometry().top() + main->frameGeometry().height() + 30 : 30;
    int left = 0;
    for (QWidget* f : ScreenForms()) {
        if (!IsListedForm(f) || !f->isVisible())
            continue;
        f->setGeometry(left, top, screen.width() / 2, screen.height() / 2);
        f->move(left, top);
        f->raise();
        top += 30;
        left += 30;
    }
}

void TileForms()
{
    if (QMdiArea* area = MainMdiArea()) {
        area->tileSubWindows();
        return;
    }
    CreateHintW(QStringLiteral("Не реализовано в SDI-интерфейсе"), QStringLiteral(" "), -1);
}

bool CloseAllChildForms()
{
    // A window kept open by its user stops the closing: the windows after it stay too.
    if (QMdiArea* area = MainMdiArea()) {
        QList<QPointer<QMdiSubWindow>> subs;
        for (QMdiSubWindow* s : area->subWindowList())
            subs << s;
        for (int i = subs.size() - 1; i >= 0; --i)
            if (subs[i] && !subs[i]->close())
                return false;
        return true;
    }
    QList<QPointer<QWidget>> listed;
    for (QWidget* f : ScreenForms())
        if (IsListedForm(f))
            listed << f;
    for (int i = listed.size() - 1; i >= 0; --i)
        if (listed[i] && !listed[i]->close())
            return false;
    return true;
}

bool IsChildMaximized()
{
    QMdiArea* area = MainMdiArea();
    if (!area)
        return false;
    for (QMdiSubWindow* s : area->subWindowList()) {
        if (s->isMinimized())
            continue;
        return s->isMaximized();
    }
    return false;
}

int GetClientAreaHeight()
{
    QMdiArea* area = MainMdiArea();
    if (area && MainForm()->isVisible())
        return area->viewport()->height();
    return GetMainMonitorWorkArea().height();
}

int GetClientAreaWidth()
{
    QMdiArea* area = MainMdiArea();
    if (area && MainForm()->isVisible())
        return area->viewport()->width();
    return GetMainMonitorWorkArea().width();
}

bool AppInBackground()
{
    QWidget* main = MainForm();
    if (QGuiApplication::applicationState() != Qt::ApplicationActive || !QApplication::activeWindow())
        return true;
    return main && (main->isMinimized() || !main->isVisible());
}

QEvent::Type TFormMessageEvent::EventType()
{
    static const QEvent::Type t = QEvent::Type(QEvent::registerEventType());
    return t;
}

void PostMessageToForms(int Msg, qintptr WParam, qintptr LParam)
{
    for (QWidget* f : ScreenForms())
        QCoreApplication::postEvent(f, new TFormMessageEvent(Msg, WParam, LParam));
}

int Tag(const QObject* Object)
{
    return Object ? Object->property("Tag").toInt() : 0;
}

void SetTag(QObject* Object, int Value)
{
    if (Object)
        Object->setProperty("Tag", Value);
}

QWidget* FindFormByClass(const QMetaObject* FormClass, QWidget* After, bool VisibleOnly)
{
    bool passed = After == nullptr;
    for (QWidget* f : ScreenForms()) {
        if (!passed) {
            passed = f == After;
            continue;
        }
        if (f->metaObject()->inherits(FormClass) && (!VisibleOnly || f->isVisible()))
            return f;
    }
    return nullptr;
}

QWidget* FindFormByClassName(const QString& ClassName, QWidget* After, bool VisibleOnly)
{
    bool passed = After == nullptr;
    for (QWidget* f : ScreenForms()) {
        if (!passed) {
            passed = f == After;
            continue;
        }
        if (QString::fromLatin1(f->metaObject()->className()).compare(ClassName, Qt::CaseInsensitive) == 0
            && (!VisibleOnly || f->isVisible()))
            return f;
    }
    return nullptr;
}

QObject* FindOwnedComponent(QObject* Owner, const TClassList& Classes, const QString& Name, QObject* After)
{
    if (!Owner)
        return nullptr;
    bool passed = After == nullptr;
    for (QObject* c : Owner->children()) {
        if (!passed) {
            passed = c == After;
            continue;
        }
        if (isOfClass(c, Classes) && (Name.isEmpty() || c->objectName().compare(Name, Qt::CaseInsensitive) == 0))
            return c;
    }
    return nullptr;
}

QObject* FindFormComponent(const TClassList& ComponentClasses, const TClassList& FormClasses)
{
    QList<QObject*> owners;
    for (QWidget* f : ScreenForms())
        owners << f;
    for (const auto& c : g_appComponents)
        if (c)
            owners << c.data();
    for (QObject* o : owners)
        if (isOfClass(o, FormClasses))
            if (QObject* found = FindOwnedComponent(o, ComponentClasses))
                return found;
    return nullptr;
}

namespace {
QWidget* findChild(QWidget* parent, const TClassList& classes, int tag, const QString& name, QWidget* after,
                   bool recursive, bool& passed)
{
    for (QWidget* c : childControls(parent)) {
        const bool match = isOfClass(c, classes) && (name.isEmpty() || c->objectName().compare(name, Qt::CaseInsensitive) == 0)
            && (tag == INT_MAX || Tag(c) == tag);
        if (match) {
            if (passed)
                return c;
        }
        if (c == after)
            passed = true;
        if (recursive)
            if (QWidget* r = findChild(c, classes, tag, name, after, recursive, passed))
                return r;
    }
    return nullptr;
}
}  // namespace

QWidget* FindChildControl(QWidget* Parent, const TClassList& Classes, int Tag, const QString& Name, QWidget* After,
                          bool Recursive)
{
    if (!Parent)
        return nullptr;
    bool passed = After == nullptr;
    return findChild(Parent, Classes, Tag, Name, After, Recursive, passed);
}

int IndexInArray(const void* P, const QList<const void*>& Arr)
{
    return int(Arr.indexOf(P));
}

int ComponentClassIndex(const QObject* Component, const TClassList& Classes)
{
    if (!Component)
        return -1;
    for (int i = 0; i < Classes.size(); ++i)
        if (Component->metaObject()->inherits(Classes[i]))
            return i;
    return -1;
}

void SetComponentsVisible(QObject* Owner, bool Visible, const TClassList& Classes)
{
    if (!Owner)
        return;
    for (QObject* c : Owner->children())
        if (isOfClass(c, Classes)) {
            if (c->isWidgetType())
                static_cast<QWidget*>(c)->setVisible(Visible);
            else
                c->setProperty("visible", Visible);
        }
}

void SetControlsEnabledFiltered(QWidget* Parent, int Mode, bool Recursive, const QList<QWidget*>& ExceptControls,
                                const TClassList& ExceptClasses, const TClassList& OnlyClasses)
{
    for (QWidget* c : childControls(Parent)) {
        if ((!OnlyClasses.isEmpty() && !isOfClass(c, OnlyClasses)) || isOfClass(c, ExceptClasses)
            || ExceptControls.contains(c))
            continue;
        bool changed = true;
        switch (Mode) {
        case 0: c->setEnabled(false); break;
        case 1: c->setEnabled(true); break;
        case 2:
        case 3: {
            auto* flag = c->findChild<TOldEnabledFlag*>(QString(), Qt::FindDirectChildrenOnly);
            if (!flag)
                flag = new TOldEnabledFlag(c);
            flag->Tag = ownEnabled(c) ? 1 : 0;
            c->setEnabled(Mode == 3);
            break;
        }
        case 4:
            if (auto* flag = c->findChild<TOldEnabledFlag*>(QString(), Qt::FindDirectChildrenOnly))
                c->setEnabled(flag->Tag != 0);
            else
                changed = false;
            break;
        default: changed = false; break;
        }
        if (changed)
            c->update();
        if (Recursive && !isLeafControl(c))
            SetControlsEnabledFiltered(c, Mode, Recursive, ExceptControls, ExceptClasses, OnlyClasses);
    }
}

void SetControlsEnabled(QWidget* Parent, int Mode, bool Recursive)
{
    SetControlsEnabledFiltered(Parent, Mode, Recursive, {}, {}, {});
}

void SetClassControlsEnabled(QWidget* Parent, int Mode, const TClassList& OnlyClasses, bool Recursive)
{
    SetControlsEnabledFiltered(Parent, Mode, Recursive, {}, {}, OnlyClasses);
}

void SetControlsEnabledExcept(QWidget* Parent, int Mode, const TClassList& OnlyClasses, bool Recursive,
                              const TClassList& ExceptClasses)
{
    SetControlsEnabledFiltered(Parent, Mode, Recursive, {}, ExceptClasses, OnlyClasses);
}

TControlCoordHelper::TControlCoordHelper(QObject* Owner) : QObject(nullptr)
{
    if (!Owner || !Owner->isWidgetType())
        throw Exception(QStringLiteral("AOwner для TControlCoordHelper может быть только объект типа TControl"));
    setParent(Owner);
    SaveParams();
}

void TControlCoordHelper::SaveParams()
{
    auto* w = static_cast<QWidget*>(parent());
    FFirstLeft = w->x();
    FFirstTop = w->y();
    FFirstWidth = w->width();
    FFirstHeight = w->height();
    FFirstClientWidth = w->contentsRect().width();
    FFirstClientHeight = w->contentsRect().height();
}

void SaveControlCoords(QWidget* Control)
{
    if (!Control)
        return;
    if (auto* h = Control->findChild<TControlCoordHelper*>(QString(), Qt::FindDirectChildrenOnly))
        h->SaveParams();
    else
        new TControlCoordHelper(Control);
    for (QWidget* c : childControls(Control))
        SaveControlCoords(c);
}

void AlignControlToParent(QWidget* Control, QWidget* Parent, uint8_t Which, uint8_t Half)
{
    if (!Control)
        return;
    if (!Parent)
        Parent = Control->parentWidget();
    if (!Parent)
        return;
    auto* ch = Control->findChild<TControlCoordHelper*>(QString(), Qt::FindDirectChildrenOnly);
    auto* ph = Parent->findChild<TControlCoordHelper*>(QString(), Qt::FindDirectChildrenOnly);
    if (!ch || !ph)
        return;
    const int dW = Parent->contentsRect().width() - ph->FFirstClientWidth;
    const int dH = Parent->contentsRect().height() - ph->FFirstClientHeight;
    auto d = [Half](int x, int bit) { return (Half & bit) ? x / 2 : x; };
    QRect g = Control->geometry();
    if (Which & 1)
        g.moveLeft(ch->FFirstLeft + d(dW, 1));
    if (Which & 2)
        g.moveTop(ch->FFirstTop + d(dH, 2));
    if (Which & 4)
        g.setWidth(ch->FFirstWidth + d(dW, 4));
    if (Which & 8)
        g.setHeight(ch->FFirstHeight + d(dH, 8));
    Control->setGeometry(g);
}

void AlignChildControls(QWidget* Parent, const QList<QWidget*>& ExceptControls, QWidget* RefParent, uint8_t Which,
                        uint8_t Half)
{
    for (QWidget* c : childControls(Parent)) {
        // Controls placed by a layout are "aligned" already.
        if (ExceptControls.contains(c) || (Parent->layout() && Parent->layout()->indexOf(c) >= 0))
            continue;
        AlignControlToParent(c, RefParent, Which, Half);
    }
}

void AlignControlList(const QList<QWidget*>& Controls, QWidget* Parent, uint8_t Which, uint8_t Half)
{
    for (QWidget* c : Controls)
        AlignControlToParent(c, Parent, Which, Half);
}

TMoverMouse* TMoverMouse::Instance()
{
    static QPointer<TMoverMouse> instance;
    if (!instance) {
        instance = new TMoverMouse;
        if (qApp)
            instance->setParent(qApp);
    }
    return instance;
}

void TMoverMouse::Attach(QWidget* Control)
{
    Control->installEventFilter(this);
}

void TMoverMouse::GetMouseDown(QWidget* Sender, Qt::MouseButton Button, int X, int Y)
{
    if (Button != Qt::LeftButton)
        return;
    OldX = X;
    OldY = Y;
    if (Sender)
        Sender->repaint();
}

void TMoverMouse::GetMouseMove(QWidget* Sender, Qt::MouseButtons Buttons, int X, int Y)
{
    if (!(Buttons & Qt::LeftButton) || !Sender)
        return;
    Sender->move(Sender->x() + X - OldX, Sender->y() + Y - OldY);
}

bool TMoverMouse::eventFilter(QObject* Watched, QEvent* Event)
{
    if (!Watched->isWidgetType())
        return false;
    auto* w = static_cast<QWidget*>(Watched);
    if (Event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(Event);
        GetMouseDown(w, me->button(), int(me->position().x()), int(me->position().y()));
    } else if (Event->type() == QEvent::MouseMove) {
        auto* me = static_cast<QMouseEvent*>(Event);
        GetMouseMove(w, me->buttons(), int(me->position().x()), int(me->position().y()));
    }
    return false;
}
