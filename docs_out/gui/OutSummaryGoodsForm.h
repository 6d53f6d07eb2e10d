#pragma once
// The summary of sold goods ("Ведомость реализации товаров"): the sales of a
// period added up per goods and per the dimensions checked on "Детализация",
// by shipment or by payment, with sums, VAT, margin, per-day sums, a 30-day
// forecast, stored ABC classes and balances. "Открыть" runs the query on a
// thread of its own; "ABC" classifies the listed rows and "В план продаж"
// writes them into a new sales plan.
#include "core/gui/PartnerForms.h"
#include "docs_out/OutSummaryGoodsQuery.h"

#include <QMainWindow>
#include <array>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;
class TClientDataSet;
class TEmptyDateEdit;
class TNNVariantsFrame;
class TSelectionRowsHelper;
class TSummary;
class TTreeViewHelper;
class TTreeViewHelperGoodsGroups;
class TznComboEdit;
class TznDBGrid;
class TznRefElement;

class TOutSummaryGoodsForm : public QMainWindow, public IInterfaceOpen, public IInterfaceDateInterval {
public:
    explicit TOutSummaryGoodsForm(QWidget* Parent = nullptr);
    ~TOutSummaryGoodsForm() override;

    // Builds the query from the filters and starts it; returns at once.
    void Open();
    bool IsRunning() const { return FRunning; }
    TDataSet* Table() const;
    bool TableOpen() const;
    TSummary* Summary() const { return thSummary.get(); }
    TOutSummaryGoodsFilter Filter() const;
    int64_t ID_Contracts() const { return FID_Contracts; }
    void SetID_Contracts(int64_t Value);
    bool NotSave = false;

    // Commands.
    void DoABC();          // "ABC"
    void ToSalesPlan();    // "В план продаж"
    void ShowMovement();   // "Движение"
    void SelectOne();
    void SelectAll(int Mode);  // 0 all, 1 none, 2 invert
    void EditFullDetailClick();
    void Print();  // "Печать"
    // Runs an automation script of the menu "Скрипты автоматизации" on the table.
    bool RunScript(QAction* Item);
    QMenu* PMExport = nullptr;
    QToolButton* ToolButtonScripts = nullptr;
    // The report variables; the totals copy is owned by Owner.
    void ReportVariables(const std::function<void(const QString& Name, const Variant& Value)>& Set,
                         QObject* Owner) const;

    // The questions and the plan header dialog; tests replace them.
    std::function<bool(const QString& Question)> Ask;
    // Shows the plan header dialog with the organisation put in; the saved
    // header's ID, 0 on cancel.
    std::function<int64_t(int64_t IDOrg)> AskPlanHeader;

    // ---- partner interfaces
    void Open(int64_t, int64_t) override { Open(); }
    bool IsOpened() override { return TableOpen(); }
    bool IsOpening() override { return FRunning; }
    void SetMinDate(TDateTime Value) override;
    void SetMaxDate(TDateTime Value) override;
    TDateTime GetMinDate() override;
    TDateTime GetMaxDate() override;

    // ---- controls
    QTabWidget* Pages = nullptr;
    TznDBGrid* Grid = nullptr;
    QLabel *LabCNTCodes = nullptr, *LabQNT = nullptr, *LabSummary = nullptr, *LabSummaryInLast = nullptr,
           *LabSummaryIn = nullptr, *LabNacenka = nullptr, *LabPercent = nullptr, *LabDiscountSumma = nullptr,
           *LabDiscountPercent = nullptr, *LabRecordCount = nullptr;
    TEmptyDateEdit *EditMinData = nullptr, *EditMaxData = nullptr, *EditMinDataPrih = nullptr,
                   *EditMaxDataPrih = nullptr, *MinOplatDate = nullptr, *MaxOplatDate = nullptr;
    QCheckBox *EditMinTimeCheck = nullptr, *EditMaxTimeCheck = nullptr;
    QLineEdit *EditMinTime = nullptr, *EditMaxTime = nullptr;
    QComboBox *EditOrder = nullptr, *EditShipping = nullptr, *EditFilterNacenka = nullptr,
              *EditFilterDiscountPercent = nullptr, *EditFilterLiveNeed = nullptr, *EditFilterIsNarcotic = nullptr,
              *EditInfoPreqIn = nullptr, *EditInfoPreq = nullptr, *CheckIsMarking = nullptr,
              *CheckIndividualOrder = nullptr, *CheckOplat = nullptr;
    QSpinBox* EditFilterNacenPerc = nullptr;
    QCheckBox* CheckManager = nullptr;
    TznComboEdit *EditManager = nullptr, *EditFinance = nullptr, *EditStorage = nullptr, *EditSupplier = nullptr,
                 *EditOrg = nullptr, *EditConsignee = nullptr, *EditProducer = nullptr, *EditProducerParent = nullptr;
    QLineEdit *EditCashRosnSN = nullptr,
              *EditCashSession = nullptr, *EditFiltNDS = nullptr, *EditFiltNDSOut = nullptr, *EditFiltNDSIn = nullptr,
              *EditOutContract = nullptr;
    QCheckBox* EditFullDetail = nullptr;
    QLabel* LabSelectiveDetail = nullptr;
    std::array<QCheckBox*, sdCount> DetailBoxes{};
    QTreeWidget *ListStorages = nullptr, *ListParentOrgs = nullptr, *ListDocReasons = nullptr,
                *ListGoodsGroups = nullptr, *ListSuppliers = nullptr, *ListOrgs = nullptr, *ListOrgGroups = nullptr,
                *ListDocReasonsFirst = nullptr, *ListDocReasonsLast = nullptr, *ListUsers = nullptr;
    TNNVariantsFrame* NNVars = nullptr;
    QAction *ActionOpen = nullptr, *ActionSumm = nullptr, *ActionDvigNN = nullptr, *ActionABC = nullptr,
            *ActionGoodsOutPlan = nullptr, *ActionPrint = nullptr;

private:
    void buildToolBar();
    void buildPages();
    void buildGrid();
    void threadDone(TOutSummaryGoodsThread* Th);
    void setRunning(bool Value);
    void detachGrid();
    void attachGrid();
    void loadSettings();
    void saveSettings();

    std::unique_ptr<TSummary> thSummary;
    std::unique_ptr<TClientDataSet> FTable;
    TSelectionRowsHelper* FSelection = nullptr;
    TTreeViewHelper *FStoragesHelper = nullptr, *FParentOrgsHelper = nullptr, *FDocReasonsHelper = nullptr,
                    *FSuppliersHelper = nullptr, *FOrgsHelper = nullptr, *FOrgGroupsHelper = nullptr,
                    *FDocReasonsFirstHelper = nullptr, *FDocReasonsLastHelper = nullptr, *FUsersHelper = nullptr;
    QList<TTreeViewHelper*> helpers() const;
    TTreeViewHelperGoodsGroups* FGoodsGroupsHelper = nullptr;
    TznRefElement *FManagerRef = nullptr, *FFinanceRef = nullptr, *FStorageRef = nullptr, *FSupplierRef = nullptr,
                  *FOrgRef = nullptr, *FConsigneeRef = nullptr, *FProducerRef = nullptr, *FProducerParentRef = nullptr;
    int64_t FID_Contracts = 0;
    bool FRunning = false;
    bool FGridAttached = false;
    bool FSyncing = false;
};

// Registers the window class "TOutSummaryGoodsForm" and its right.
void RegisterOutSummaryGoodsForm();
