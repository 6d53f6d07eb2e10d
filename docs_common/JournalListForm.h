#pragma once
// What the journals (sales, receipts) and the summary of sold goods share as
// windows: the pages with the grid of a local table filled by a query thread, the running
// state, the attaching of the grid, the script menu runner, the filter page's
// two columns and the trees of checked elements.
#include "core/gui/PartnerForms.h"

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <initializer_list>
#include <span>
#include <memory>
#include <utility>

class QAction;
class QComboBox;
class QFormLayout;
class QLabel;
class QMenu;
class QTabWidget;
class QVBoxLayout;
class TClientDataSet;
class TDBThread;
class TDataSet;
class TMyFastScript;
class TJournalQueryThread;
class TSelectionRowsHelper;
class TSummary;
class QTreeWidget;
class TTreeViewHelper;
class TznRefElement;
class TznDBGrid;

class TJournalListForm : public QMainWindow, public IInterfaceOpen, public IInterfaceDateInterval {
public:
    // ClassName: the window class, its object name and settings section.
    TJournalListForm(QWidget* Parent, const char* ClassName, const QString& Title);
    ~TJournalListForm() override;

    // Builds the query from the filters and starts it; returns at once.
    virtual void Open() = 0;
    bool IsRunning() const { return FRunning; }
    // The thread of the load running now (none between loads).
    TDBThread* LoadingThread() const;
    TDataSet* Table() const;
    bool TableOpen() const;
    TSummary* Summary() const { return thSummary.get(); }
    int64_t ID_Contracts() const { return FID_Contracts; }

    // ---- partner interfaces (the commands take the list once it is whole)
    void Open(int64_t, int64_t) override { Open(); }
    bool IsOpened() override { return TableOpen(); }
    bool IsOpening() override { return FRunning; }

    QTabWidget* Pages = nullptr;
    TznDBGrid* Grid = nullptr;
    QLabel* LabRecordCount = nullptr;
    QAction* ActionOpen = nullptr;

protected:
    // Starts Th (its fields and query set) into a new local table, behind a
    // stoppable wait window with WaitCaption; Done runs on this thread when
    // it ends, unless the window is gone. The DEBUG flag saves its SQL. With
    // Shown the table loads in parts (TDBThread::LoadInParts): Shown runs
    // after each part went into it, First for the first one.
    void startQuery(TJournalQueryThread* Th, const QString& WaitCaption, std::function<void(TJournalQueryThread*)> Done,
                    std::function<void(TJournalQueryThread*, bool First)> Shown = {});
    // The end of a query: running no longer, its time logged; false (and no
    // table) when it failed, or was stopped while not loading in parts (a
    // table loaded in parts keeps the rows read).
    bool queryDone(TDBThread* Th);
    // Pages, the open command and the actions of FRunActions are disabled while a query runs.
    void setRunning(bool Value);
    QList<QAction*> FRunActions;
    void detachGrid();
    void attachGrid();

    // The grid with its designed columns (field, title; Width by the upper
    // case field name) and one column per goods-group category after the
    // code groups; rows are selected by KeyField.
    using TColumnDef = std::pair<const char*, const char*>;
    void buildGrid(std::span<const TColumnDef> Columns,
                   const std::function<int(const QString& Field)>& Width, const QString& KeyField);
    // Makes the grid's context menu; its shortcuts work anywhere in the window.
    void setGridPopup(QMenu* Popup);
    // The page "Данные": the grid over the layout returned, for the totals below it.
    QVBoxLayout* addDataPage();
    // A filter page of two columns of captioned rows.
    struct TFilterColumns {
        QWidget* Page;
        QFormLayout *Left, *Right;
    };
    TFilterColumns addFilterPage(const QString& Title);
    // A drop-down list of the given items.
    static QComboBox* newCombo(QWidget* Parent, const char* Name, std::initializer_list<const char*> Items);
    // A tree of checked elements without a header.
    static QTreeWidget* newTree(QTreeWidget*& Tree, const char* Name, QWidget* Parent);
    // Fills the tree of Helper (UseNull adds the "no element" item) and
    // checks what was checked last time; OwnSettings keeps those checks
    // under this window's name. An error is shown under ErrorCaption.
    TTreeViewHelper* fillTree(TTreeViewHelper* Helper, bool UseNull, const QString& ErrorCaption,
                              bool OwnSettings = false) const;
    // A workstation bound to its storage sees only that storage.
    static void lockToCurrentStorage(TznRefElement* Ref, QWidget* Edit, QWidget* Tree);

    // Runs the script of the menu Item (its hint names the file) on the
    // table, the item becoming the default, as RunScriptFile does; Owner
    // lives as long as the run.
    bool runTableScript(QAction* Item, bool Wait, const std::function<void(TMyFastScript& Script, QObject* Owner)>& Variables);

    const QString FClassName;
    std::unique_ptr<TSummary> thSummary;
    std::unique_ptr<TClientDataSet> FTable;
    TSelectionRowsHelper* FSelection = nullptr;
    int64_t FID_Contracts = 0;
    bool FRunning = false;
    bool FGridAttached = false;
    QPointer<TDBThread> FThread;
};
