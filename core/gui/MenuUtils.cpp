/*
 * Works on live menus, tool bars and band widgets, and keeps their layout in one INI file. The
 * menu helpers append, mark or hide the actions of a QMenu, and the window list is rebuilt from
 * the windows open at that moment. Bar layouts are saved and restored in pairs under a section
 * name, with the present state as the default, so a missing entry leaves a bar as it is. Tool bars
 * are filled through AddActionsToToolBar, which records them in a TActionManager. The two
 * drop-down functions at the end act on a button menu's default action, the one SetDefaultMenuItem
 * and SetDefaultMenuIndex set.
 */
#include "core/gui/MenuUtils.h"

#include "core/DataFolder.h"
#include "core/Exceptions.h"
#include "core/IniFile.h"
#include "core/StringList.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>

void AddIniMenuItems(TCustomIniFile* Ini, const QString& Section, QMenu* ParentItem, QObject* ActionList,
                     TMenuClick OnClick)
{
    if (!Ini || !ParentItem)
        return;
    TStringList lines;
    Ini->ReadSectionValues(Section, lines);
    // Leaves before the separator is added, so an empty section does not change the menu.
    if (lines.Count() == 0)
        return;
    ParentItem->addSeparator();
    for (int i = 0; i < lines.Count(); ++i) {
        const QString line = lines.Strings(i);
        // Splits at the first "=" only, so the value may hold more of them. "Report=Daily totals
        // // Ctrl+R" gives the caption "Report", the hint "Daily totals" and the shortcut Ctrl+R.
        // A line without "=" becomes a caption with no hint or shortcut.
        const int eq = line.indexOf(QLatin1Char('='));
        const QString caption = eq < 0 ? line : line.left(eq);
        const QString value = eq < 0 ? QString() : line.mid(eq + 1);
        const QStringList parts = value.split(QStringLiteral(" // "));
        // value(i) gives an empty string past the end of the list, so a value without " // "
        // simply has no shortcut.
        const QString hint = parts.value(0).trimmed();
        const QString shortcut = parts.value(1).trimmed();
        QAction* a = new QAction(caption, ActionList ? ActionList : static_cast<QObject*>(ParentItem));
        a->setToolTip(hint);
        a->setStatusTip(hint);
        if (!shortcut.isEmpty())
            a->setShortcut(QKeySequence::fromString(shortcut, QKeySequence::PortableText));
        // The action is also the context object, so the connection ends with it; the lambda keeps
        // its own copy of OnClick.
        if (OnClick)
            QObject::connect(a, &QAction::triggered, a, [a, OnClick] { OnClick(a); });
        ParentItem->addAction(a);
    }
}

// Goes through the whole menu, not just the new default, because the former default item has to
// lose its bold font.
static void boldDefault(QMenu* menu)
{
    for (QAction* a : menu->actions()) {
        QFont f = a->font();
        f.setBold(a == menu->defaultAction());
        a->setFont(f);
    }
}

static void makeDefault(QMenu* menu, QAction* a)
{
    menu->setDefaultAction(a);
    boldDefault(menu);
}

void SetDefaultMenuItem(QObject* Item)
{
    QAction* a = qobject_cast<QAction*>(Item);
    if (!a)
        return;
    // An action can be shown in several menus and in tool bars or buttons at once; the cast picks
    // out the menus, and each gets its own default.
    for (QObject* o : a->associatedObjects())
        if (QMenu* m = qobject_cast<QMenu*>(o))
            makeDefault(m, a);
}

int GetDefaultMenuIndex(QMenu* Menu, bool FirstIfNone)
{
    if (!Menu)
        return -1;
    const QList<QAction*> items = Menu->actions();
    // Without a default action this looks for nullptr, which is not in the list, and yields -1.
    // The index counts separators and hidden items too, as SetDefaultMenuIndex does.
    const int i = items.indexOf(Menu->defaultAction());
    if (i >= 0)
        return i;
    return FirstIfNone && !items.isEmpty() ? 0 : -1;
}

void SetDefaultMenuIndex(QMenu* Menu, int Index, bool FirstIfInvalid)
{
    if (!Menu)
        return;
    const QList<QAction*> items = Menu->actions();
    // An index out of range either leaves the menu as it is or, with FirstIfInvalid, falls back to
    // item 0; an empty menu has no item to fall back to.
    if (Index < 0 || Index >= items.size()) {
        if (!FirstIfInvalid || items.isEmpty())
            return;
        Index = 0;
    }
    makeDefault(Menu, items[Index]);
}

bool HasCheckedItem(QMenu* Menu, bool VisibleOnly)
{
    if (!Menu)
        return false;
    // Looks at the menu's own items and does not go down into submenus.
    for (QAction* a : Menu->actions())
        if (a->isChecked() && (!VisibleOnly || a->isVisible()))
            return true;
    return false;
}

// One forward pass hides leading and doubled separators, and a second look hides the one left at
// the end. For separator, A, separator, separator, B, separator, the pass hides the first and the
// third separator, the trailing check hides the last, and A, separator, B remain.
void HideExtraSeparators(QMenu* Menu)
{
    if (!Menu)
        return;
    const QList<QAction*> items = Menu->actions();
    bool itemBefore = false;     // a visible non-separator was met
    bool separatorKept = false;  // a separator kept since the last such item
    for (QAction* a : items) {
        // The submenu goes first: if nothing in it stays visible it hides its own menu action, and
        // the test below then skips that item as hidden.
        if (a->menu())
            HideExtraSeparators(a->menu());
        // Hidden separators are not skipped, so one hidden by an earlier call is shown again once
        // visible items stand around it.
        if (!a->isVisible() && !a->isSeparator())
            continue;
        if (a->isSeparator()) {
            const bool keep = itemBefore && !separatorKept;
            a->setVisible(keep);
            if (keep)
                separatorKept = true;
        } else {
            itemBefore = true;
            separatorKept = false;
        }
    }
    QAction* lastVisible = nullptr;
    for (QAction* a : items)
        if (a->isVisible())
            lastVisible = a;
    // At most one separator can be left at the end, since the pass keeps no second one without a
    // visible item between.
    if (lastVisible && lastVisible->isSeparator()) {
        lastVisible->setVisible(false);
        lastVisible = nullptr;
        for (QAction* a : items)
            if (a->isVisible())
                lastVisible = a;
    }
    if (!lastVisible)
        Menu->menuAction()->setVisible(false);
}

namespace {
const char* const kAutoPrefix = "NAUTO_";

// Builds the caption as the number plus the title, or the object name in square brackets, or the
// class name in braces when the others are empty. An untitled second window named Report1 gives
// "2: [Report1]". A title of spaces counts as empty.
QString windowItemText(int number, QWidget* form)
{
    QString text = QString::number(number) + QStringLiteral(": ");
    if (!form->windowTitle().trimmed().isEmpty())
        text += form->windowTitle();
    else if (!form->objectName().isEmpty())
        text += QLatin1Char('[') + form->objectName() + QLatin1Char(']');
    else
        text += QLatin1Char('{') + QString::fromLatin1(form->metaObject()->className()) + QLatin1Char('}');
    // The visibility of an MDI child is read from its parent widget, the frame, and a child
    // without a parent counts as hidden.
    const bool hidden = IsMDIChild(form) ? !(form->parentWidget() && form->parentWidget()->isVisible()) : !form->isVisible();
    if (hidden)
        text += QStringLiteral(" - скрыто");
    // No automatic hot keys: a literal "&" stays a character.
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return text;
}

void addAutoItem(QMenu* menu, QAction* a)
{
    // The number is the menu's item count before the addition, so it grows with each item. After
    // three fixed items the first automatic one is NAUTO_3. The prefix is what RebuildWindowsMenu
    // later recognises its own items by.
    a->setObjectName(QString::fromLatin1(kAutoPrefix) + QString::number(menu->actions().size()));
    menu->addAction(a);
}

void addAutoSeparator(QMenu* menu)
{
    QAction* s = new QAction(menu);
    s->setSeparator(true);
    addAutoItem(menu, s);
}

}  // namespace

// Deletes the items carrying the automatic prefix and appends the list afresh, leaving the fixed
// items in place. MDI children come first, then the other listed windows, each group after its own
// separator and numbered from 1.
void RebuildWindowsMenu(QMenu* WindowMenu)
{
    if (!WindowMenu)
        return;
    const QList<QAction*> items = WindowMenu->actions();
    for (int i = items.size() - 1; i >= 0; --i)
        if (items[i]->objectName().startsWith(QLatin1String(kAutoPrefix))) {
            WindowMenu->removeAction(items[i]);
            delete items[i];
        }
    auto addForm = [WindowMenu](int n, QWidget* form) {
        QAction* a = new QAction(windowItemText(n, form), WindowMenu);
        a->setProperty("Tag", QVariant::fromValue<QObject*>(form));
        a->setToolTip(form->objectName());
        // The window may be destroyed while its item is still in the menu; the QPointer then turns
        // null instead of dangling.
        QPointer<QWidget> target(form);
        QObject::connect(a, &QAction::triggered, a, [target] { ActivateForm(target); });
        addAutoItem(WindowMenu, a);
    };
    if (QMdiArea* area = MainMdiArea()) {
        addAutoSeparator(WindowMenu);
        // The frame's order: the active child first.
        const QList<QMdiSubWindow*> subs = area->subWindowList(QMdiArea::StackingOrder);
        int n = 0;
        // StackingOrder lists the frames from bottom to top, so the loop runs backwards. A frame
        // without a widget takes no number.
        for (int i = subs.size() - 1; i >= 0; --i)
            if (subs[i]->widget())
                addForm(++n, subs[i]->widget());
    }
    addAutoSeparator(WindowMenu);
    int n = 0;
    for (QWidget* f : ScreenForms())
        if (!IsMDIChild(f) && IsListedForm(f))
            addForm(++n, f);
}

// ---- control bars -----------------------------------------------------------------------

QString GetControlBarIniName()
{
    const QString folder = GetAppDataFolder();
    const QString name = folder + QStringLiteral("Controlbars.ini");
    const QString old = folder + QStringLiteral("Toolbars.ini");
    // The old file is renamed only while the new one does not exist, so settings already saved
    // under the new name are not replaced.
    if (!QFile::exists(name) && QFile::exists(old))
        QFile::rename(old, name);
    return name;
}

// Starts from the bar's parent because a bar that is a window itself would answer window() with
// itself. Without a parent the result is nullptr: saving and restoring raise on it, clearing just
// returns.
static QWidget* barOwner(QWidget* Bar)
{
    if (!Bar || !Bar->parentWidget())
        return nullptr;
    return Bar->parentWidget()->window();
}

static QList<QWidget*> bands(QWidget* Bar)
{
    QList<QWidget*> list;
    // Children that are not widgets, such as layouts, and children that are windows of their own
    // are not bands.
    for (QObject* o : Bar->children())
        if (QWidget* w = qobject_cast<QWidget*>(o); w && !w->isWindow())
            list << w;
    return list;
}

// The name is the prefix of the band's INI keys, so bands of one bar need distinct object names to
// keep separate entries; an unnamed band falls back to its class name.
static QString bandName(QWidget* w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

void RestoreControlBar(QWidget* Bar, bool RestoreVisible, const QList<QWidget*>& AlwaysVisible,
                       const QString& Suffix)
{
    QWidget* owner = barOwner(Bar);
    if (!owner)
        throw Exception(QStringLiteral("Функция RestoreControlBar рассчитана на то, что ControlBar имеет предка"));
    Bar->setProperty("AutoDock", false);
    Bar->setProperty("AutoDrag", false);
    TIniFile ini(GetControlBarIniName());
    // The section is the owner's class name plus Suffix, and SaveControlBar builds it the same
    // way; both must change together or saved places are no longer found.
    const QString section = QString::fromLatin1(owner->metaObject()->className()) + Suffix;
    for (QWidget* b : bands(Bar)) {
        const QString n = bandName(b);
        const int left = ini.ReadInteger(section, n + QStringLiteral("_Left"), b->x());
        const int top = ini.ReadInteger(section, n + QStringLiteral("_Top"), b->y());
        b->move(left, top);
        if (RestoreVisible) {
            if (AlwaysVisible.contains(b))
                b->setVisible(true);
            else
                b->setVisible(ini.ReadBool(section, n + QStringLiteral("_Visible"), !b->isHidden()));
        }
    }
}

void SaveControlBar(QWidget* Bar, const QString& Suffix)
{
    QWidget* owner = barOwner(Bar);
    if (!owner)
        throw Exception(QStringLiteral("Функция SaveControlBar рассчитана на то, что ControlBar имеет предка"));
    TIniFile ini(GetControlBarIniName());
    const QString section = QString::fromLatin1(owner->metaObject()->className()) + Suffix;
    for (QWidget* b : bands(Bar)) {
        const QString n = bandName(b);
        ini.WriteInteger(section, n + QStringLiteral("_Left"), b->x());
        ini.WriteInteger(section, n + QStringLiteral("_Top"), b->y());
        ini.WriteInteger(section, n + QStringLiteral("_Width"), b->width());
        ini.WriteInteger(section, n + QStringLiteral("_Height"), b->height());
        ini.WriteBool(section, n + QStringLiteral("_Visible"), !b->isHidden());
    }
}

void ClearControlBar(QWidget* Bar)
{
    QWidget* owner = barOwner(Bar);
    if (!owner)
        return;
    TIniFile ini(GetControlBarIniName());
    const QString section = QString::fromLatin1(owner->metaObject()->className());
    if (ini.SectionExists(section))
        ini.EraseSection(section);
}

void SaveMainWindowBars(QMainWindow* Window, const QString& Section)
{
    if (!Window)
        return;
    TIniFile ini(GetControlBarIniName());
    // saveState() returns binary data; Base64 turns it into plain text that fits on one INI line.
    ini.WriteString(Section, QStringLiteral("State"), QString::fromLatin1(Window->saveState().toBase64()));
    // Only direct children count, so tool bars inside nested widgets are left out. Unnamed bars
    // are skipped because their key would have no name.
    for (QToolBar* b : Window->findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly))
        if (!b->objectName().isEmpty())
            ini.WriteBool(Section, b->objectName() + QStringLiteral("_Visible"), !b->isHidden());
}

void RestoreMainWindowBars(QMainWindow* Window, bool RestoreVisible, const QList<QWidget*>& AlwaysVisible,
                           const QString& Section)
{
    if (!Window)
        return;
    TIniFile ini(GetControlBarIniName());
    const QString state = ini.ReadString(Section, QStringLiteral("State"), QString());
    // Comes before the visibility loop because restoreState() shows and hides bars itself; the
    // separately saved flags and AlwaysVisible must have the last word.
    if (!state.isEmpty())
        Window->restoreState(QByteArray::fromBase64(state.toLatin1()));
    if (!RestoreVisible)
        return;
    for (QToolBar* b : Window->findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (AlwaysVisible.contains(b))
            b->setVisible(true);
        else if (!b->objectName().isEmpty())
            b->setVisible(ini.ReadBool(Section, b->objectName() + QStringLiteral("_Visible"), !b->isHidden()));
    }
}

void FillToolBarsMenu(QMenu* Menu, QMainWindow* Window, const QStringList& Except)
{
    if (!Menu)
        return;
    // Clears the menu even without a window, so no items of an earlier filling stay behind.
    Menu->clear();
    if (!Window)
        return;
    for (QToolBar* bar : Window->findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!bar->isEnabled() || Except.contains(bar->objectName()))
            continue;
        QAction* a = Menu->addAction(bar->windowTitle().isEmpty() ? QLatin1Char('[') + bar->objectName() + QLatin1Char(']')
                                                                  : bar->windowTitle());
        a->setCheckable(true);
        // The mark is set before toggled is connected, so filling the menu does not touch the
        // bars. It shows the state at filling time; refill the menu before it is shown to keep the
        // marks right.
        a->setChecked(!bar->isHidden());
        QObject::connect(a, &QAction::toggled, bar, &QWidget::setVisible);
    }
}

// ---- tool bars ----------------------------------------------------------------------------

TActionManager::TActionBarItem* TActionManager::FindItem(QToolBar* Bar)
{
    // The pointer leads into the ActionBars list itself, so use it before bars are added or
    // removed.
    for (TActionBarItem& i : ActionBars)
        if (i.ActionBar == Bar)
            return &i;
    return nullptr;
}

void AddActionsToToolBar(QToolBar* Bar, TActionManager* Manager, const QList<QAction*>& Actions)
{
    if (!Bar)
        return;
    if (Manager) {
        // Registers a bar once, so repeated calls for the same bar do not double its entry. The
        // property set below leads from the bar back to its manager.
        if (!Manager->FindItem(Bar))
            Manager->ActionBars.append({Bar, QStringLiteral("none")});
        if (Bar->property("ActionManager").value<QObject*>() != Manager)
            Bar->setProperty("ActionManager", QVariant::fromValue<QObject*>(Manager));
        Bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    for (QAction* a : Actions) {
        // addAction does not take ownership: the action still belongs to its own parent, and
        // disappears from the bar when it is deleted.
        if (a)
            Bar->addAction(a);
        else
            Bar->addSeparator()->setText(QStringLiteral("-"));
    }
}

// Run is called with the default item on confirmation and must hold a callable target. A disabled
// default item is treated like none: the menu opens without a question.
void AskDefaultScriptItem(QToolButton* Button, const std::function<void(QAction*)>& Run)
{
    QMenu* menu = Button ? Button->menu() : nullptr;
    if (!menu) return;
    QAction* item = menu->defaultAction();
    if (!item || !item->isEnabled()) {
        Button->showMenu();
        return;
    }
    const QString caption = item->text().remove(u'&').trimmed();
    // GetConfirm answers 1 for its first button ("Выполнить"), 5 for the extra one ("Другой…") and
    // 2 for "Отмена" or a closed box, which falls to default and does nothing.
    switch (GetConfirm(QStringLiteral("Выполнить «%1»?").arg(caption), QStringLiteral("Другой…"), QStringLiteral("Выполнить"),
                       QStringLiteral("Отмена"), Button->text().remove(u'&').trimmed())) {
    case 1: Run(item); break;
    case 5: Button->showMenu(); break;
    default: break;
    }
}

void ClickDropdownBtn(QObject* Button)
{
    auto* b = qobject_cast<QToolButton*>(Button);
    if (!b)
        throw Exception(QStringLiteral("Функция ClickDropdownBtn может выполняться только на объектах класса TToolButton"));
    // A button whose click handler calls this function would click itself
    // again and again when its menu has no default item: one level only.
    if (b->property("orvClickingDropdown").toBool())
        return;
    // The mark is a property of the button, so different buttons do not block each other. The
    // Reset object clears it on each way out, including the early return and an exception.
    b->setProperty("orvClickingDropdown", true);
    struct Reset {
        QToolButton* b;
        ~Reset() { b->setProperty("orvClickingDropdown", false); }
    } reset{b};
    if (QMenu* m = b->menu())
        for (QAction* a : m->actions())
            if (a == m->defaultAction()) {
                // trigger() does nothing on a disabled action, and the function still returns
                // without clicking the button.
                a->trigger();
                return;
            }
    b->click();
}
