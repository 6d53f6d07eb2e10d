#pragma once
// The register of incoming invoices ("Реестр приходных накладных"): filter
// pages, the grid of invoices with their sums in accounting, purchase and
// sale prices and by VAT rate, the totals of all or of the marked rows, and
// the commands over the listed invoices (open, mark, delete, accept, print).
// The rows come from one grouped query on a background thread
// (docs_in/InInvoicesListQuery.h).
#include "core/gui/PartnerForms.h"
#include "docs_common/AdvInfoTypes.h"
#include "docs_common/DocsListWidgets.h"
#include "docs_in/InInvoicesListQuery.h"

#include <QMainWindow>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class TClientDataSet;
class TEmptyDateEdit;
class TRepoManager;
class TGetMultiPrintInvoicesParamsForm;
class TSelectionRowsHelper;
class TSummary;
class TznDBGrid;

class TInInvoicesListForm : public QMainWindow,
                            public TDocsListMainEdits,
                            public IInterfaceDateInterval,
                            public IInterfaceOpen {
public:
    explicit TInInvoicesListForm(QWidget* Parent = nullptr);
    ~TInInvoicesListForm() override;

    // Builds the query from the filters and starts it. WaitFor: returns when
    // the rows are shown (the end event runs in a local event loop). A bad
    // time or another error while building shows an alert and loads nothing.
    void Open(bool WaitFor);
    void ShowSummary(bool DoCalc, bool DoShowResult);
    bool Busy() const { return FThread != nullptr; }
    // The thread of the load running now (none between loads).
    TDBThread* LoadingThread() const;
    // The filter record of the controls (raises on a bad time).
    TInInvoicesListFilter MakeFilter();

    // IInterfaceDateInterval
    void SetMinDate(TDateTime Value) override;
    void SetMaxDate(TDateTime Value) override;
    TDateTime GetMinDate() override;
    TDateTime GetMaxDate() override;
    // IInterfaceOpen: the till's journal opens the register this way.
    void Open(int64_t, int64_t) override { Open(false); }
    bool IsOpened() override;
    bool IsOpening() override { return Busy(); }

    // Filters.
    QTabWidget* Pages = nullptr;
    QWidget *PageMain = nullptr, *PageAdv = nullptr, *PageData = nullptr;
    // (the period and the common rows: TDocsListMainEdits)
    QCheckBox* CheckFiltAitWithOR = nullptr;
    QComboBox *EditDTAccepted = nullptr, *EditFactura = nullptr, *EditInfoPreq = nullptr, *EditDBLClickFunc = nullptr;
    QLineEdit *EditCashRosnSN = nullptr, *EditCashRosnSession = nullptr, *EditGoodsFilter = nullptr,
              *EditFinance = nullptr;
    QLineEdit *EditStorage = nullptr, *EditOrg = nullptr, *EditConsignor = nullptr, *EditDocReason = nullptr;
    QTreeWidget *ListStorages = nullptr, *ListParentOrgs = nullptr, *ListOrgs = nullptr, *ListConsignors = nullptr,
                *ListDocReasons = nullptr;
    QList<QComboBox*> AdvInfoLists;  // "ComboBox_AdvInfo_" + ID, one per yes/no type

    // Data.
    TznDBGrid* Grid = nullptr;
    TSelectionRowsHelper* Selection = nullptr;
    QLabel *LabSummary = nullptr, *LabSummaryIn = nullptr, *LabSummaryOut = nullptr, *LabSummaryMargin = nullptr,
           *LabQNTDocs = nullptr, *LabAdvSummary = nullptr;
    QToolButton *BtnAutoPeresOstat = nullptr, *BitBtnRefresh = nullptr, *SpButtonPrint = nullptr;

    // Commands.
    QAction *ActionRefresh = nullptr, *ActionSums = nullptr, *ActionOpenDoc = nullptr, *ActionDelete = nullptr,
            *ActionSelect = nullptr, *ActionSelectAll = nullptr, *ActionInvert = nullptr, *ActionUnselect = nullptr,
            *ActionFilterSelected = nullptr, *ActionAccepted = nullptr, *ActionPrint = nullptr;
    QAction *NPrintPacket = nullptr, *NAddToWayBills = nullptr;
    QMenu *PMPrint = nullptr, *pmAutomationList = nullptr;
    QToolButton* BtnAutomation = nullptr;
    // An item of "Автоматизации" (hint: the script file, caption: the variant).
    void AutomationItemClick(QAction* Item);

    TClientDataSet* MainTable() const { return FMainTable.get(); }
    TSummary* thSummary = nullptr;
    int QNTDocs = 0;
    ArrAdvInfoTypes ArrAIT;
    QString LastSQL;  // what the "DEBUG" flag saves

    // The marked IDs in row order, or the current row's ID.
    QList<qint64> Documents();
    // Opens the current invoice in the incoming invoice window.
    QWidget* OpenCurrentDocument();
    // Deletes the marked invoices (the current one when none is marked)
    // after a question; Confirm false skips it (tests).
    bool DeleteDocuments(bool Confirm = true);
    // "Принято": stamps today in the marked (or the current) invoices.
    bool AcceptDocuments(bool Confirm = true);
    // Finds the invoice of a scanned document barcode among the rows.
    bool FindByBarcode(const QString& Code);
    // "Печать списка накладных" through the report manager.
    void ActionPrintExecute();
    void RepoManager1NeedData(TRepoManager* Manager);
    std::function<void(TRepoManager& Manager)> RunReport;  // test hook
    // "Пакетная печать для выделенных документов" over the marked invoices
    // (or the current one); MultiPrintDialog replaces the dialog (tests).
    void NPrintPacketClick();
    std::function<bool(TGetMultiPrintInvoicesParamsForm& Form)> MultiPrintDialog;
    // "Отправить в документ": the marked invoices (or the current one) go to
    // the first open window that takes incoming invoices.
    void NAddToWayBillsClick();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void buildCommands();
    void buildFilters();
    void buildData();
    void loadSettings();
    void saveSettings();
    void addColumns();
    void setControlsEnabled(bool Value);
    void enableCommands();
    void queryDone(TDBThread* Th);
    // A part of the rows came: the first one shows the list.
    void rowsLoaded(bool First);
    bool checkRows();

    std::unique_ptr<TClientDataSet> FMainTable;
    QList<int> FRates;
    TDBInInvoicesListThread* FThread = nullptr;
    bool FSaved = false;
};

void RegisterInInvoicesListForm();
