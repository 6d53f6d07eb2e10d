#pragma once
// The summary of sold goods ("Ведомость реализации товаров"): the sales of a
// period added up per goods and per the dimensions checked on "Детализация",
// by shipment or by payment, with sums, VAT, margin, per-day sums, a 30-day
// forecast, stored ABC classes and balances. "Открыть" runs the query on a
// thread of its own; "ABC" classifies the listed rows and "В план продаж"
// writes them into a new sales plan.
#include "docs_out/OutSummaryGoodsQuery.h"
#include "docs_common/JournalListForm.h"

#include <array>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QSpinBox;
class QTreeWidget;
class TEmptyDateEdit;
class TNNVariantsFrame;
class TTreeViewHelper;
class TTreeViewHelperGoodsGroups;
class TznComboEdit;
class TznRefElement;

class TOutSummaryGoodsForm : public TJournalListForm {
public:
    explicit TOutSummaryGoodsForm(QWidget* Parent = nullptr);
    ~TOutSummaryGoodsForm() override;

    using TJournalListForm::Open;
    void Open() override;
    TOutSummaryGoodsFilter Filter() const;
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
    void SetMinDate(TDateTime Value) override;
    void SetMaxDate(TDateTime Value) override;
    TDateTime GetMinDate() override;
    TDateTime GetMaxDate() override;

    // ---- controls
    QLabel *LabCNTCodes = nullptr, *LabQNT = nullptr, *LabSummary = nullptr, *LabSummaryInLast = nullptr,
           *LabSummaryIn = nullptr, *LabNacenka = nullptr, *LabPercent = nullptr, *LabDiscountSumma = nullptr,
           *LabDiscountPercent = nullptr;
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
    QAction *ActionSumm = nullptr, *ActionDvigNN = nullptr, *ActionABC = nullptr,
            *ActionGoodsOutPlan = nullptr, *ActionPrint = nullptr;

private:
    void buildToolBar();
    void buildPages();
    void makeGrid();
    void threadDone(TOutSummaryGoodsThread* Th);
    void loadSettings();
    void saveSettings();

    TTreeViewHelper *FStoragesHelper = nullptr, *FParentOrgsHelper = nullptr, *FDocReasonsHelper = nullptr,
                    *FSuppliersHelper = nullptr, *FOrgsHelper = nullptr, *FOrgGroupsHelper = nullptr,
                    *FDocReasonsFirstHelper = nullptr, *FDocReasonsLastHelper = nullptr, *FUsersHelper = nullptr;
    QList<TTreeViewHelper*> helpers() const;
    TTreeViewHelperGoodsGroups* FGoodsGroupsHelper = nullptr;
    TznRefElement *FManagerRef = nullptr, *FFinanceRef = nullptr, *FStorageRef = nullptr, *FSupplierRef = nullptr,
                  *FOrgRef = nullptr, *FConsigneeRef = nullptr, *FProducerRef = nullptr, *FProducerParentRef = nullptr;
    bool FSyncing = false;
};

// Registers the window class "TOutSummaryGoodsForm" and its right.
void RegisterOutSummaryGoodsForm();
