/*
 * Fits tool bars and windows to the room they have. A TToolbarHelper hangs itself on its bar as a
 * property and an event filter; a caption change runs through SetShowCaptions into the settings
 * and then through applyStyle to CheckSizes, which a resize of the bar also calls. FillToolBarMenu
 * builds the context menu for two callers, the helper's filter and the filter installed by
 * InstallToolBarMenus, from the hidden commands, the helper's caption switch and the window's list
 * of bars. The other two classes work alone: one presses a button after a delay, the other keeps a
 * window over the main window's free area.
 */
#include "core/gui/ToolbarHelper.h"
#include "core/gui/AppEventFilter.h"
#include "core/gui/ToolBarMenus.h"

#include "core/Exceptions.h"
#include "core/IniFile.h"
#include "core/gui/FormUtils.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QTimer>
#include <QApplication>
#include <QWidgetAction>
#include <QToolBar>
#include <QToolButton>

TToolbarHelper::TToolbarHelper(QObject* Owner) : QObject(Owner)
{
    auto* bar = qobject_cast<QToolBar*>(Owner);
    if (!bar)
        throw Exception(QStringLiteral("Owner должен быть элементом класса TToolbar"));
    init(bar, 0);
}

TToolbarHelper::TToolbarHelper(QObject* Owner, int Index, const QList<QWidget*>& Controls,
                               const QList<QWidget*>& MoreControls)
    : QObject(Owner)
{
    auto* bar = qobject_cast<QToolBar*>(Owner);
    if (!bar)
        throw Exception(QStringLiteral("Owner должен быть элементом класса TToolbar"));
    // Both lists are filled before init, because init ends in CheckSizes, which works through
    // them.
    for (QWidget* w : Controls)
        FControls << w;
    for (QWidget* w : MoreControls)
        FMoreControls << w;
    init(bar, Index);
}

TToolbarHelper::TToolbarHelper(QObject* AOwner, QToolBar* ToolBar, const QList<QAction*>& Separators)
    : QObject(AOwner)
{
    // The owner need not be the bar here, so the bar can be destroyed first; FToolBar then reads
    // null, which the methods test for.
    if (!ToolBar)
        throw Exception(QStringLiteral("Owner должен быть элементом класса TToolbar"));
    for (QAction* a : Separators)
        FSeparators << a;
    init(ToolBar, 0);
}

void TToolbarHelper::init(QToolBar* Bar, int Index)
{
    FToolBar = Bar;
    FIndex = Index;
    Bar->setProperty("orvToolbarHelper", QVariant::fromValue<QObject*>(this));
    if (TznIniFile* ini = DefaultIniFile())
        FShowCaptions = ini->ReadBool(IniSection(), IniKey(), true);
    FCaptionAction = new QAction(QStringLiteral("Показывать подписи кнопок"), this);
    FCaptionAction->setCheckable(true);
    FCaptionAction->setChecked(FShowCaptions);
    connect(FCaptionAction, &QAction::toggled, this, [this](bool on) { SetShowCaptions(on); });
    Bar->setContextMenuPolicy(Qt::PreventContextMenu);
    Bar->installEventFilter(this);
    InstallToolBarMenus();
    applyStyle();
}

QString TToolbarHelper::IniSection() const
{
    // Worked out anew at each call. A saved choice is found again only if the bar already sits in
    // its window, and has its object name, when the helper is made.
    QWidget* form = FToolBar ? FToolBar->window() : nullptr;
    return form ? QString::fromLatin1(form->metaObject()->className()) : QStringLiteral("TToolbarHelper");
}

QString TToolbarHelper::IniKey() const
{
    // A bar named "Main" with index 2 gives "Main2_ShowCaptions"; index 0 adds nothing. Unnamed
    // bars of one window need different indexes, or they share one key.
    QString name = FToolBar && !FToolBar->objectName().isEmpty() ? FToolBar->objectName() : QStringLiteral("ToolBar");
    if (FIndex)
        name += QString::number(FIndex);
    return name + QStringLiteral("_ShowCaptions");
}

void TToolbarHelper::SetShowCaptions(bool Value)
{
    if (FShowCaptions == Value)
        return;
    // Stored before the action is ticked: setChecked raises toggled, which calls this method
    // again, and the test above ends that second call at once.
    FShowCaptions = Value;
    if (FCaptionAction && FCaptionAction->isChecked() != Value)
        FCaptionAction->setChecked(Value);
    if (TznIniFile* ini = DefaultIniFile())
        ini->WriteBool(IniSection(), IniKey(), Value);
    applyStyle();
}

void TToolbarHelper::applyStyle()
{
    if (!FToolBar)
        return;
    FToolBar->setToolButtonStyle(FShowCaptions ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    CheckSizes();
}

void TToolbarHelper::CheckSizes()
{
    if (!FToolBar)
        return;
    for (const QPointer<QWidget>& w : FControls)
        if (w)
            w->setVisible(true);
    // Optional controls: shown while the buttons leave them room.
    int used = 0;
    // Optional controls are left out of the sum, or they would take room from themselves.
    for (QAction* a : FToolBar->actions())
        if (QWidget* w = FToolBar->widgetForAction(a); w && w->isVisible() && !FMoreControls.contains(w))
            used += w->sizeHint().width();
    int room = FToolBar->width() - used;
    for (const QPointer<QWidget>& w : FMoreControls)
        if (w) {
            // Room shrinks even for a control that is hidden, so a later, narrower one does not
            // slip in: with 80 left and widths 50, 40 and 20, the first shows (30 left), the
            // second hides (-10 left) and so does the third.
            const int need = w->sizeHint().width();
            w->setVisible(room >= need || !FToolBar->isVisible());
            room -= need;
        }
    FToolBar->updateGeometry();
}

bool TToolbarHelper::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == FToolBar) {
        if (Event->type() == QEvent::ContextMenu) {
            QMenu menu;
            FillToolBarMenu(&menu, FToolBar);
            menu.exec(static_cast<QContextMenuEvent*>(Event)->globalPos());
            return true;
        }
        if (Event->type() == QEvent::Resize)
            CheckSizes();
    }
    return QObject::eventFilter(Watched, Event);
}

TToolbarHelper* GetToolBarHelper(QToolBar* ToolBar)
{
    if (!ToolBar)
        return nullptr;
    return qobject_cast<TToolbarHelper*>(ToolBar->property("orvToolbarHelper").value<QObject*>());
}

QList<QAction*> ToolBarHiddenActions(QToolBar* ToolBar)
{
    QList<QAction*> hidden;
    // On an invisible bar no button is visible, so all of them would wrongly count as squeezed
    // out.
    if (!ToolBar || !ToolBar->isVisible())
        return hidden;
    for (QAction* a : ToolBar->actions()) {
        if (a->isSeparator() || !a->isVisible())
            continue;
        QWidget* w = ToolBar->widgetForAction(a);
        // The bar's layout hides what it has no room for; the bar's own
        // optional controls (not commands) are left out.
        if (w && !w->isVisible() && !qobject_cast<QWidgetAction*>(a) && !a->text().isEmpty())
            hidden << a;
    }
    return hidden;
}

void FillToolBarMenu(QMenu* Menu, QToolBar* ToolBar)
{
    if (!Menu || !ToolBar)
        return;
    const QList<QAction*> hidden = ToolBarHiddenActions(ToolBar);
    for (QAction* a : hidden) {
        // An action with its own menu brings it along as a submenu. A menu set only on the button
        // would be lost, so its actions go into a new submenu; they are the same action objects,
        // so choosing one does the same as on the button.
        QMenu* sub = a->menu();
        if (!sub)
            if (auto* b = qobject_cast<QToolButton*>(ToolBar->widgetForAction(a)))
                sub = b->menu();
        if (sub && !a->menu()) {
            // A button with a drop-down menu: the menu, under the button's caption.
            QMenu* m = Menu->addMenu(a->icon(), a->text());
            m->setEnabled(a->isEnabled());
            m->addActions(sub->actions());
        } else {
            Menu->addAction(a);
        }
    }
    // The helper's first direct QAction child is taken to be the caption switch; one created
    // before it would be offered instead.
    QList<QAction*> own;
    // The helper's switch "Показывать подписи кнопок".
    if (TToolbarHelper* h = GetToolBarHelper(ToolBar))
        if (auto* caption = h->findChild<QAction*>(QString(), Qt::FindDirectChildrenOnly))
            own << caption;
    if (!own.isEmpty()) {
        if (!Menu->isEmpty())
            Menu->addSeparator();
        Menu->addActions(own);
    }
    // The window's bars, as the window's own bar area lists them.
    auto* area = qobject_cast<QMainWindow*>(ToolBar->parentWidget());
    if (area && !hidden.isEmpty())
        if (QMenu* bars = area->createPopupMenu()) {
            // createPopupMenu hands over a new menu, and Menu becomes its owner. The flags are
            // passed along because setParent would otherwise clear them and turn the pop-up into
            // an embedded child.
            bars->setParent(Menu, bars->windowFlags());
            bars->setTitle(QStringLiteral("Панели"));
            Menu->addSeparator();
            Menu->addMenu(bars);
        }
}

namespace {
// Right-clicks on a tool bar whose width hides commands: the hidden
// commands in a menu (with the bar's own items).
class TToolBarMenus : public QObject {
public:
    using QObject::QObject;
    // Catches requests on the bar itself and on its direct children. With nothing hidden it
    // returns false and leaves the event to the usual handling, such as the helper's own filter.
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() != QEvent::ContextMenu || !Watched->isWidgetType())
            return false;
        auto* bar = qobject_cast<QToolBar*>(Watched);
        if (!bar)
            bar = qobject_cast<QToolBar*>(static_cast<QWidget*>(Watched)->parentWidget());
        if (!bar || ToolBarHiddenActions(bar).isEmpty())
            return false;
        QMenu menu;
        FillToolBarMenu(&menu, bar);
        menu.exec(static_cast<QContextMenuEvent*>(Event)->globalPos());
        return true;
    }
};
}  // namespace

void InstallToolBarMenus() { InstallAppEventFilterOnce<TToolBarMenus>(); }

// ---- TDownTBHelper -----------------------------------------------------------------------

TDownTBHelper::TDownTBHelper(QToolButton* Button) : QObject(nullptr), FButton(Button)
{
    QTimer::singleShot(10, this, [this] {
        // Nothing past deleteLater uses the helper: the button is held in a local guarded pointer.
        QPointer<QToolButton> b = FButton;
        deleteLater();
        if (b) {
            b->setDown(true);
            // showMenu returns only when the menu closes, and the button may be gone by then,
            // hence the second test.
            if (b->menu())
                b->showMenu();
            if (b)
                b->setDown(false);
        }
    });
}

// ---- TSDIChildMaximizeHelper ---------------------------------------------------------------

TSDIChildMaximizeHelper::TSDIChildMaximizeHelper(QObject* AOwner) : QObject(AOwner)
{
    auto* form = qobject_cast<QWidget*>(AOwner);
    if (!form || !form->isWindow())
        throw Exception(QStringLiteral("Owner должен быть формой"));
    FForm = form;
    form->installEventFilter(this);
    if (QWidget* main = MainForm())
        main->installEventFilter(this);
    Maximize();
}

// Sets the geometry and leaves the window state alone, so the window has to be placed again after
// a show and after a move or resize of the main window.
void TSDIChildMaximizeHelper::Maximize()
{
    QWidget* main = MainForm();
    if (!FForm || !main || FForm == main || IsMDIMode())
        return;
    // The free area: the main window's central widget (below menus and bars).
    QWidget* area = main;
    if (auto* mw = qobject_cast<QMainWindow*>(main); mw && mw->centralWidget())
        area = mw->centralWidget();
    // A window's geometry is in screen coordinates, hence mapToGlobal. A central widget of 800 by
    // 600 at screen point (100, 150) gives just that rectangle; the window's frame lies outside
    // it.
    const QRect r(area->mapToGlobal(QPoint(0, 0)), area->size());
    FForm->setGeometry(r);
}

bool TSDIChildMaximizeHelper::eventFilter(QObject* Watched, QEvent* Event)
{
    const QEvent::Type t = Event->type();
    // Put off to a later turn of the event loop, since this filter runs before the window has
    // handled its own show event.
    if (Watched == FForm && t == QEvent::Show)
        QTimer::singleShot(0, this, &TSDIChildMaximizeHelper::Maximize);
    else if (Watched == MainForm() && (t == QEvent::Resize || t == QEvent::Move))
        Maximize();
    return QObject::eventFilter(Watched, Event);
}
