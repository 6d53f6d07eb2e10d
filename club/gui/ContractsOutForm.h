#pragma once
// "Договоры с клиентами ": the journal of client contracts. Its list is read
// in the background (with the four totals counted per row) or, after a
// change of one contract, as that one row; the lower panels show the
// current contract's freezes and its services and goods lines. The logic
// without widgets is club/ContractsJournal.h.
#include "club/ContractsJournal.h"
#include "club/gui/ActiveColorsPage.h"
#include "db/DBThread.h"
#include "gridviews/ZnDBGrid.h"

#include <QMainWindow>
#include <QDate>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class TClientDataSet;
class TColorBox;
class TEmptyDateEdit;
class TEditOutOrgsSleepForm;
class TEditOrgsSpecForm;
class TEditOrgsSpecSJForm;
class TRepoManager;
class TTreeViewHelperOutOrgsContractTypes;
class TZNCurrencyLabel;
class TznComboEdit;
class TznDBGrid;
class TznRefElement;
class TFbQuery;

// The list's thread: the four sums of its rows in 1/10000, counted as they come.
class TContractsOutDBThread : public TDBThread {
public:
    TContractsOutDBThread();
    TContractsOutTotals Totals;
    QDate Today;

protected:
    void DoGetRecord(TFbQuery* Sender, bool& CanAdd) override;
};

class TContractsOutForm : public QMainWindow {
public:
    explicit TContractsOutForm(QWidget* Parent = nullptr);
    ~TContractsOutForm() override;

    // ID 0 or RefreshFull or a closed list: the whole list in the background
    // (then row ID made current); otherwise only the row of contract ID.
    void Open(int64_t ID, bool RefreshFull);
    bool IsOpened() const;
    bool IsOpening() const { return FThread != nullptr; }
    TContractsOutFilter Filter() const;
    TClientDataSet* Table() const { return FTable.get(); }
    int64_t CurrentID() const;
    const TContractsOutTotals& Totals() const { return FTotals; }
    QSize sizeHint() const override { return QSize(1250, 720); }

    // ---- commands
    void ActionInsertExecute();
    void ActionEditExecute();
    void ActionDeleteExecute();
    void ActionRefreshExecute();
    void ActionMoneyExecute();
    void ActionPayExecute();
    void ActionPrintExecute();
    void ActionPrintDogovorExecute();
    void ActionSpecGoodsExecute();
    void ActionSpecSJExecute();
    void ActionServiceJobsExecute();
    void GetColors();
    void SaveColors();
    // ---- the lower panels
    void TableAfterScroll();
    void ActionAddSleepExecute();
    void ActionDelSleepExecute();
    void ActionAddSpecExecute(bool Inserting);
    void ActionDelSpecExecute();

    // What tests replace: questions (true = yes), the report run, the
    // editors' runs (true for "Принять"), the contract editor.
    std::function<bool(const QString& Question)> Confirm;
    std::function<void(TRepoManager&)> RunReport;
    std::function<bool(TEditOutOrgsSleepForm&)> ShowSleepEditor;
    std::function<bool(TEditOrgsSpecSJForm&)> ShowSpecSJEditor;
    std::function<bool(TEditOrgsSpecForm&)> ShowSpecGoodsEditor;
    std::function<int64_t(bool AllowClientChange, int64_t ClientID, int64_t ContractID)> EditContract;

    // Controls, named as the window's settings know them.
    QTabWidget *PageControl = nullptr, *PageControlBottom = nullptr;
    TznDBGrid *Grid = nullptr, *GridSleep = nullptr, *GridSpecSJ = nullptr, *GridSpecGoods = nullptr;
    QLabel* LabRecordCount = nullptr;
    TZNCurrencyLabel *LabSummary = nullptr, *LabSummaryPay = nullptr, *LabSummaryBalance = nullptr, *LabSummaryExpired = nullptr;
    TZNCurrencyLabel *LabDaysCount = nullptr, *LabMaxDaysCount = nullptr, *LabBalanceDaysCount = nullptr;
    TznComboEdit *EditOrg = nullptr, *EditContractType = nullptr, *EditManager = nullptr, *EditStorage = nullptr,
                 *EditContractTypeGroup = nullptr;
    QComboBox *EditStatus = nullptr, *EditOrder = nullptr, *EditOrderSpecSJ = nullptr, *EditOrderSpecGoods = nullptr,
              *EditIsCommon = nullptr, *EditStatusContractType = nullptr;
    TEmptyDateEdit *EditMindate = nullptr, *EditMaxDate = nullptr, *EditMinDateStart = nullptr, *EditMaxDateStart = nullptr,
                   *EditMinDateEnd = nullptr, *EditMaxDateEnd = nullptr;
    QCheckBox *CheckFixMindate = nullptr, *CheckFixMaxDate = nullptr, *CheckFixMinDateStart = nullptr, *CheckFixMaxDateStart = nullptr,
              *CheckFixMinDateEnd = nullptr, *CheckFixMaxDateEnd = nullptr;
    QTreeWidget* ListContractTypes = nullptr;
    TColorBox *EditActiveColor = nullptr, *EditActiveColorBG = nullptr, *EditNotActiveColor = nullptr, *EditNotActiveColorBG = nullptr;
    QLineEdit *EditActiveFields = nullptr, *EditNotActiveFields = nullptr;
    QCheckBox *CheckActiveBold = nullptr, *CheckNotActiveBold = nullptr;
    QSplitter *SplitterRight = nullptr, *SplitterBottom = nullptr;
    QWidget *PanelSleep = nullptr, *PanelSpec = nullptr;
    QMenu *pmSpec = nullptr, *PMExport = nullptr;
    QAction *ActionRefresh = nullptr, *ActionInsert = nullptr, *ActionEdit = nullptr, *ActionDelete = nullptr,
            *ActionMoney = nullptr, *ActionPay = nullptr, *ActionSpec = nullptr, *ActionSpecGoods = nullptr, *ActionSpecSJ = nullptr,
            *ActionPrint = nullptr, *ActionPrintDogovor = nullptr, *ActionExport = nullptr, *ActionServiceJobs = nullptr,
            *NAutoSelectSpec = nullptr;
    QAction *ActionAddSleep = nullptr, *ActionEditSleep = nullptr, *ActionDelSleep = nullptr, *ActionAddSpec = nullptr,
            *ActionEditSpec = nullptr, *ActionDelSpec = nullptr;
    std::unique_ptr<TClientDataSet> CDSSleep, CDSSJ, CDSGoods;

private:
    void buildToolBar();
    void buildDataPage();
    void buildFilterPages();
    void buildColorsPage();
    TActiveColorsPage colors() const;
    void restoreSettings();
    void saveSettings();
    void loadFinished(TContractsOutDBThread* Th);
    void refreshRow(int64_t ID);
    void setTotalLabels();
    void formatFields();
    void exportItemClick(QAction* Item);
    void setScriptVariables(class TMyFastScript& Script);
    void setReportVariables(TRepoManager& M);
    bool tableOpen() const;
    // Warns Closed (a list not open) or Empty (no row) unless the list has a current row.
    bool needRow(const char* Closed, const char* Empty) const;
    bool tableHasRow() const;
    // The panel sizes of the freeze and the lines panels (10 pixels or less: hidden).
    bool sleepShown() const;
    bool specShown() const;
    void updateDetailActions();
    void afterSpecSaved(int64_t ContractID, TClientDataSet* DS, int64_t LineID);
    TznRefElement *FOrg = nullptr, *FContractType = nullptr, *FManager = nullptr, *FStorage = nullptr, *FContractTypeGroup = nullptr;
    TTreeViewHelperOutOrgsContractTypes* FTypesHelper = nullptr;
    std::unique_ptr<TClientDataSet> FTable;
    TContractsOutDBThread* FThread = nullptr;
    TContractsOutTotals FTotals;
    int64_t FLocateID = 0;
    int64_t FStartTC = 0;
    bool FGridAttached = false;
    bool FSyncTypes = false;
};

// The incoming payment editor for a new payment of a contract (client,
// contract, proposed sum); "Оплата" is shown once it is set and the editor's
// window class is registered.
using TContractsOutPayEditor = std::function<void(int64_t ClientID, int64_t ContractID, Currency Sum)>;
void SetContractsOutPayEditor(TContractsOutPayEditor Editor);
const TContractsOutPayEditor& ContractsOutPayEditor();

// The local section of the colours of active and finished contracts, written
// by the journal's page "Цвета" and read by every list of client contracts.
inline constexpr char kContractColorsSection[] = "contract_colors";
// A cell of a contracts list in the rule of its row (by its LAST_DT).
void PaintContractRow(TznDBGrid* Grid, TField* Cell, TCellFont& Font, TColor& Background);
// The services lines' rule "NULL_BALANCE" in the local colours of zero balances.
void SetNullBalanceRule(TznDBGrid* Grid);

// "Отчеты → Договоры с клиентами": the one journal window.
TContractsOutForm* ShowContractsOut();

// The window class and the key "JOURNAL:CONTRACTSOUT".
void RegisterContractsOutForms();
