#pragma once
// Menu, control-bar and tool-bar helpers: user-configured script commands in
// menus, the default (bold) item, tidying separators, the window list at the
// end of the main window's "Окна" menu, saved band places of control bars,
// filling a tool bar with actions and the default command of a drop-down
// tool button.
//
// A menu is a QMenu; its subitems are its QActions (a subitem with subitems
// has a menu of its own). A control bar is a widget whose bands are its
// direct child widgets; its owner is the window it stands in.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QAction;
class QMainWindow;
class QMenu;
class QToolBar;
class QToolButton;
class QWidget;
class TCustomIniFile;

using TMenuClick = std::function<void(QObject* Sender)>;

// Name=Value lines of Section: caption = hint " // " shortcut; a separator
// and one item per line are appended to ParentItem. With ActionList the new
// items are actions owned by that list (and shown in ParentItem).
void AddIniMenuItems(TCustomIniFile* Ini, const QString& Section, QMenu* ParentItem, QObject* ActionList,
                     TMenuClick OnClick);

// Makes Item (a menu item or the action behind one) the default item of
// each menu that shows it; anything else is ignored.
void SetDefaultMenuItem(QObject* Item);
int GetDefaultMenuIndex(QMenu* Menu, bool FirstIfNone);
void SetDefaultMenuIndex(QMenu* Menu, int Index, bool FirstIfInvalid);
bool HasCheckedItem(QMenu* Menu, bool VisibleOnly);
// Hides doubled, leading and trailing separators (recursively); a menu with
// nothing visible left hides itself.
void HideExtraSeparators(QMenu* Menu);

// The window list: items named "NAUTO_<n>" at the end of WindowMenu, one per
// MDI child and one per other listed window.
void RebuildWindowsMenu(QMenu* WindowMenu);

// "Controlbars.ini" in the data folder ("Toolbars.ini" of older versions is
// moved to that name on first use).
QString GetControlBarIniName();
void RestoreControlBar(QWidget* Bar, bool RestoreVisible, const QList<QWidget*>& AlwaysVisible,
                       const QString& Suffix);
void SaveControlBar(QWidget* Bar, const QString& Suffix);
void ClearControlBar(QWidget* Bar);
// The tool bars of a main window kept the same way: the places of all bars
// (the window's saved state) and each named bar's visibility, in Section of
// the same file. A bar in AlwaysVisible is shown whatever was saved.
void SaveMainWindowBars(QMainWindow* Window, const QString& Section);
void RestoreMainWindowBars(QMainWindow* Window, bool RestoreVisible, const QList<QWidget*>& AlwaysVisible,
                           const QString& Section);
// The tool-bar menu of a main window: Menu is refilled with one check item
// per enabled tool bar (its caption, or "[" + its name + "]" without one),
// checked while the bar is visible; clicking shows or hides the bar. Bars
// named in Except are left out.
void FillToolBarsMenu(QMenu* Menu, QMainWindow* Window, const QStringList& Except);

// The action manager of tool bars: which bars it fills (and their caption
// option).
class TActionManager : public QObject {
    Q_OBJECT
public:
    explicit TActionManager(QObject* Owner = nullptr) : QObject(Owner) {}
    struct TActionBarItem {
        QToolBar* ActionBar = nullptr;
        QString CaptionOptions;  // "none", "selective", "all"
    };
    QList<TActionBarItem> ActionBars;
    TActionBarItem* FindItem(QToolBar* Bar);
};
// Appends one button per action to Bar (a nullptr entry becomes a separator),
// after registering Bar with Manager (caption option "none") when needed.
void AddActionsToToolBar(QToolBar* Bar, TActionManager* Manager, const QList<QAction*>& Actions);

// A tool button: runs the default item of its drop-down menu, or clicks the
// button when there is none. Anything else raises.
void ClickDropdownBtn(QObject* Button);
// The main part of a drop-down button whose items run scripts: a script is
// run only once chosen, so the last one chosen (the menu's default item) is
// not run again unasked: the question "Выполнить «caption»?" runs Run with it
// on "Выполнить", drops the menu down on "Другой…", does nothing on
// "Отмена". Without a default item the menu drops down at once.
void AskDefaultScriptItem(QToolButton* Button, const std::function<void(QAction*)>& Run);
