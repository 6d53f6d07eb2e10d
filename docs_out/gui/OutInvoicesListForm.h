#pragma once
// The journal of outgoing invoices ("Реестр расходных накладных"): filter
// pages, the grid of documents with their sums by VAT rate, the totals of all
// or of the selected rows, opening and deleting documents. The rows come from
// one grouped query on a background thread (docs_out/OutInvoicesListQuery.h).
#include "docs_out/OutInvoicesListQuery.h"
#include "docs_common/AdvInfoTypes.h"
#include "docs_common/DocsListWidgets.h"
#include "core/gui/PartnerForms.h"

#include <QMainWindow>
#include <QPointer>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class TClientDataSet;
class TEmptyDateEdit;
class TSelectionRowsHelper;
class TSummary;
class TznDBGrid;
class TOutInvoiceForm;
class TRepoManager;
class TGetMultiPrintInvoicesParamsForm;
class QMenu;

class TznBarCodeScanerReceiver;

// Partners (the till's "Спис.чек.") set the period and open the list through
// IInterfaceDateInterval and IInterfaceOpen.
class TOutInvoicesListForm : public QMainWindow,
                             public TDocsListMainEdits,
                             public IInterfaceOpen,
                             public IInterfaceDateInterval {
public:
    explicit TOutInvoicesListForm(QWidget* Parent = nullptr);
    ~TOutInvoicesListForm() override;

    // Builds the query from the filters and starts it; returns at once. An
    // unparsable time or another error while building shows an alert and
    // keeps the rows shown.
    void Open();
    // DoCalc recounts the totals from the rows (the selected ones when any);
    // DoShowResult writes them into the labels.
    void ShowSummary(bool DoCalc, bool DoShowResult);
    // The till's journal: both dates today, the till reasons checked, opened.
    void OpenCashJournal();
    // True while a query runs.
    bool Busy() const { return FThread != nullptr; }
    // The thread of the load running now (none between loads).
    TDBThread* LoadingThread() const;

    // ---- partner interfaces
    void Open(int64_t, int64_t) override { Open(); }
    bool IsOpened() override;
    bool IsOpening() override { return Busy(); }
    void SetMinDate(TDateTime Value) override;
    void SetMaxDate(TDateTime Value) override;
    TDateTime GetMinDate() override;
    TDateTime GetMaxDate() override;
    // The filter record of the current controls (raises on a bad time).
    TOutInvoicesListFilter MakeFilter();

    // Pages and filters.
    QTabWidget* Pages = nullptr;
    QWidget *PageMain = nullptr, *PageAdv = nullptr, *PageData = nullptr;
    // (the period and the common rows: TDocsListMainEdits)
    QCheckBox *CheckFiltAitWithOR = nullptr, *CheckShowGeneratedInInvoices = nullptr;
    QLineEdit* EditGoodsFilter = nullptr;
    QComboBox *EditFilterNacen = nullptr, *EditUR = nullptr, *EditFactura = nullptr, *EditInfoPreq = nullptr;
    QLineEdit *EditFilterNacenPerc = nullptr, *EditCashRosnSN = nullptr, *EditCashRosnSession = nullptr;
    QLineEdit *EditStorage = nullptr, *EditOrg = nullptr, *EditConsignee = nullptr, *EditDocReason = nullptr;
    QTreeWidget *ListStorages = nullptr, *ListOrgs = nullptr, *ListConsignees = nullptr, *ListDocReasons = nullptr;
    QTreeWidget *ListParentOrgs = nullptr, *ListAdvGoodsGroups = nullptr;
    QLineEdit *EditMinGoodsGroupFilterSummary = nullptr, *EditMaxGoodsGroupFilterSummary = nullptr;
    TznBarCodeScanerReceiver* Scanner = nullptr;
    QList<QComboBox*> AdvInfoLists;  // "ComboBox_AdvInfo_" + ID, one per yes/no type

    // The data page.
    TznDBGrid* Grid = nullptr;
    TSelectionRowsHelper* Selection = nullptr;
    QLabel *LabSummary = nullptr, *LabSummaryMargin = nullptr, *LabSummarySurcharge = nullptr,
           *LabSummaryIn = nullptr, *LabQNTDocs = nullptr, *LabAdvSummary = nullptr;
    QToolButton *BtnAutoPeresOstat = nullptr, *BitBtnRefresh = nullptr;

    // Commands.
    QAction *ActionRefresh = nullptr, *ActionOpenDoc = nullptr, *ActionDelete = nullptr, *ActionSums = nullptr,
            *ActionSelect = nullptr, *ActionSelectAll = nullptr, *ActionInvert = nullptr, *ActionUnselect = nullptr,
            *ActionFilterSelected = nullptr, *ActionMerge = nullptr, *ActionLabels = nullptr;

    TClientDataSet* MainTable() const { return FMainTable.get(); }
    TSummary* thSummary = nullptr;
    int QNTDocs = 0;
    ArrAdvInfoTypes ArrAIT;
    bool NotSave = false;
    // The last SQL text (what the DEBUG flag saves).
    QString LastSQL;

    // Opens the current document in the outgoing invoice window.
    void OpenCurrentDocument();
    // Deletes the selected documents (the current one when none is selected)
    // after a question; Confirm false skips it (tests).
    bool DeleteDocuments(bool Confirm = true);
    // Finds the document of a scanned code among the rows.
    bool FindByBarcode(const QString& Code);

    // ---- commands over the listed documents (OutInvoicesListFormCommands.cpp)
    QAction *ActionPrint = nullptr, *NPrintPacket = nullptr, *NPrintCash = nullptr, *NPrintCashCorrection = nullptr,
            *NAddToWayBills = nullptr;
    QToolButton *SpButtonPrint = nullptr, *BtnCashCheck = nullptr, *BtnAutomation = nullptr, *BtnExport = nullptr;
    QMenu *PMPrint = nullptr, *PMCash = nullptr, *pmAutomationList = nullptr, *pmExportInvoice = nullptr;
    QAction* NAutoExport = nullptr;
    // The selected IDs in the order of the rows, or the current row's ID.
    QList<int64_t> Documents();
    // "Печать списка накладных".
    void ActionPrintExecute();
    void RepoManager1NeedData(TRepoManager* Manager);
    // "Пакетная печать для выделенных документов".
    void NPrintPacketClick();
    // "Печать чека" / "Печать чека коррекции" over the documents.
    void NPrintCashClick(bool Correction);
    // An automation script item (hint: the file, caption: the variant).
    void pmAutomationListNClick(QAction* Item);
    // An export-script item of "Экспорт" over the documents; false when no
    // script exporter is set or the table is not ready.
    bool pmExportInvoiceClick(QAction* Item);
    // "Автоэкспорт накладных": the documents by their buyers' export settings.
    bool NAutoExportClick();
    // "Отправить в документ".
    void NAddToWayBillsClick();
    // Test hooks: the packet parameters dialog (false: cancelled), each
    // invoice window the commands open, the list's report run.
    std::function<bool(TGetMultiPrintInvoicesParamsForm& Form)> MultiPrintDialog;
    std::function<void(TOutInvoiceForm& Form)> OnInvoiceForm;
    std::function<void(TRepoManager& Manager)> RunReport;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void buildFilters();
    void buildData();
    void queryDone(TDBThread* Th);
    // A part of the rows came: the first one shows the list.
    void rowsLoaded(bool First);
    void enableCommands();
    void loadSettings();
    void saveSettings();
    void addRateColumns();
    void setControlsEnabled(bool Value);
    void buildCommands();
    void saveMenuDefaults();
    TOutInvoiceForm* newInvoiceForm();

    std::unique_ptr<TClientDataSet> FMainTable;
    QList<int> FRates;
    TDBOutInvoicesListThread* FThread = nullptr;
};

void RegisterOutInvoicesListForm();
