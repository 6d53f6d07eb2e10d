#pragma once
// TMainOrvCashForm, the program's main window: an MDI frame with the main
// menu, the tool bar, the status line and the window list. Each command is
// an action named after its purpose that opens a window class by name
// through the form-class registry and is guarded by an access-right key. An
// action whose window class is not registered stays hidden; it appears once
// the class is registered (the actions are re-checked whenever a menu opens).
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <functional>

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QSystemTrayIcon;
class QToolBar;
class TActionManager;

// One command of the main window.
struct TMainActionDef {
    QString Name;       // "ActionRefOrgs"
    QString Menu;       // top-level menu caption
    QString Caption;
    QString FormClass;  // registered window class ("" for the other kinds)
    QString RightKey;   // "" = no right needed
    // kChild, kNewChild, kWindow: open the window class (the open one, a new
    // one each time, a top-level window); kOperation: run the operation
    // registered under the command's name (core/gui/MenuOperations.h);
    // kCustom: the main window's own commands.
    enum TKind { kChild, kNewChild, kWindow, kOperation, kCustom } Kind = kChild;
    bool Separator = false;  // a separator before it
};
// The whole command list, in menu order.
const QList<TMainActionDef>& MainActionDefs();
// The access-right keys of those commands with their captions (registered
// by RegisterShellRights).
void RegisterShellRights();
// The shell's own operations: arranging and closing the windows, the backup
// operator's password.
void RegisterShellOperations();

class TMainOrvCashForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainOrvCashForm(QWidget* Parent = nullptr);
    ~TMainOrvCashForm() override;

    QMdiArea* MdiArea() const { return FMdiArea; }
    QToolBar* ToolBarMain() const { return FToolBar; }
    // The strip of buttons of the open windows, at the bottom.
    QWidget* WinButtons() const { return FWinButtons; }
    QMenu* WindowMenu() const { return FWindowMenu; }
    QAction* Action(const QString& Name) const;
    QList<QAction*> Actions() const { return FActions; }
    QSystemTrayIcon* TrayIcon() const { return FTray; }

    // Visibility (class registered) and enabled state (right held) of every
    // action; runs again whenever a menu opens.
    void UpdateActions();
    // Opens the window of the action, or runs its operation (an error of
    // the operation shows the error window); returns the window (nullptr
    // when none).
    QWidget* ExecuteAction(const QString& Name);
    // The status line: user and database.
    void UpdateStatus(const QString& UserName, const QString& Database);
    // The tray icon (AUTO without EXIT or NOSYSTRAY).
    void SetTrayActive(bool Active);
    // Asks before closing ("Выход", "Выключить компьютер", "Отмена"); off in
    // unattended runs and tests.
    bool ConfirmExit = true;
    // The hook the start-up sets: log on again.
    std::function<void()> OnReconnect;

protected:
    void closeEvent(QCloseEvent* Event) override;
    // The key of a command the user's group may not run (its command is off,
    // so the key would pass by in silence) says so.
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void buildActions();
    QWidget* openForm(const TMainActionDef& Def);
    void runOperation(const TMainActionDef& Def);
    QWidget* runCustom(const TMainActionDef& Def);
    QMdiArea* FMdiArea = nullptr;
    QToolBar* FToolBar = nullptr;
    QWidget* FWinButtons = nullptr;
    QMenu* FWindowMenu = nullptr;
    QLabel* FStatusUser = nullptr;
    QLabel* FStatusDB = nullptr;
    QList<QAction*> FActions;
    QList<QMenu*> FMenus;
    QSystemTrayIcon* FTray = nullptr;
    TActionManager* FActionManager = nullptr;
    bool FClosing = false;
};

// The about and support windows.
class TAboutForm : public QWidget {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* Parent = nullptr);
};
class TSupportForm : public QWidget {
    Q_OBJECT
public:
    explicit TSupportForm(QWidget* Parent = nullptr);
    // The text copied by "Скопировать сведения": program, version, user,
    // database, data folder, Qt and system.
    static QString SupportInfo();
};
// Registers the shell's own window classes.
void RegisterShellForms();
