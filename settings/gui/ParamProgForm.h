#pragma once
// The settings window "Установки": the tree of settings pages from the page
// registry (settings/gui/SettingsFrames.h), the page area PanelAll, the
// search over node texts and page captions, saving and closing. One
// instance at a time, non-modal, freed when closed.
#include <QWidget>
#include <functional>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QStackedLayout;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TEmptyFrame;

// What saving asks of the layers above (installed at start-up).
struct TParamProgHooks {
    // After the pages saved and the local settings were written again: the
    // data module re-reads its timer settings and the markups of vital
    // medicines, and the scanner restarts with its stored settings.
    std::function<void()> AfterLocalSettingsSaved;
    // Writes the global grid settings into the local settings.
    std::function<void()> WriteGlobalGridSettings;
    // Ends the program after a setting that needs a restart (default: quit).
    std::function<void()> Restart;
};
void SetParamProgHooks(const TParamProgHooks& Hooks);

class Tk5ParamProgForm : public QWidget {
    Q_OBJECT
public:
    explicit Tk5ParamProgForm(QWidget* Parent = nullptr);
    ~Tk5ParamProgForm() override;

    // The open window, or a new one; shown and raised.
    static Tk5ParamProgForm* ShowForm();
    static Tk5ParamProgForm* Instance();

    void ActionCloseExecute();
    // The save command; false when the question was not answered with OK.
    bool ActionSaveExecute();
    void ActionSaveAndCloseExecute();
    void EditFilterChange();
    void TimerFilterTimer();
    void BtnFilterClick();
    void TreeViewChange();

    enum class TSearchState { Idle, Running, Stopping };
    TSearchState SearchState() const { return m_search; }
    // The page of the class that the window owns, else a new one (Show: made
    // visible and brought to the front). nullptr when creating it failed.
    QWidget* GetPage(const QString& ClassName, bool Show);
    // The pages created so far, in creation order.
    std::vector<QWidget*> Pages() const;
    QWidget* CurrentPage() const;
    // The node of a path ("Общие: Цвета"), nullptr when none.
    QTreeWidgetItem* FindNode(const QString& Path) const;
    static QString NodePath(const QTreeWidgetItem* Node);

    QTreeWidget* TreeView;
    QLineEdit* EditFilter;
    QToolButton* BtnFilter;
    QWidget* PanelAll;
    QSplitter* Splitter;
    QMenu* PopupMenuGrids;
    QTimer* TimerFilter;
    QAction* ActionSave;
    QAction* ActionSaveAndClose;
    QAction* ActionClose;
    QPushButton* BtnSave;
    QPushButton* BtnOk;
    QPushButton* BtnCancel;

protected:
    void closeEvent(QCloseEvent* Event) override;

private:
    void BuildTree();
    void InsertPath(QTreeWidgetItem* Parent, const QString& Path);
    void ShowEmpty();
    void ShowNode(QTreeWidgetItem* Node);
    void RunSearch();
    bool SearchNode(QTreeWidgetItem* Node, const QString& Text);
    void UpdateFilterButton();
    void AttachGridMenus(QWidget* Page);
    // "Добавить" and "Удалить" of the grid menu (also Ins and Del in the grid).
    void AddGridRow(QWidget* Grid);
    void DeleteGridRow(QWidget* Grid);
    QStackedLayout* m_stack;
    TEmptyFrame* m_empty;
    std::vector<std::pair<QString, QWidget*>> m_pages;
    TSearchState m_search = TSearchState::Idle;
    QWidget* m_menuGrid = nullptr;
};

// The dialog "Установки для сумм прописью" (local settings of section
// "SummText"): modal; true when accepted.
bool SetupSummText(QWidget* Parent = nullptr);
