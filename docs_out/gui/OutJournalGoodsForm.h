#pragma once
// The sales journal ("Журнал отпуска товаров"): every sold row of a period
// (outgoing invoices and till receipts) with its document, batch, incoming
// invoices, goods, registry price, markups and rejected-series link. The
// filters sit on the settings pages; "Открыть" runs the query on a thread of
// its own and the grid shows the local table. From the grid the user searches
// by name, selects rows, opens the document, passes a row to an open return
// document and scans the batches against the rejected-series lists.
#include "docs_out/OutJournalGoodsQuery.h"
#include "docs_out/gui/SalesListForm.h"
#include "gridviews/ShowColumnProperties.h"

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QTreeWidget;
class TTreeViewHelper;
class TTreeViewHelperGoodsGroups;
class TEmptyDateEdit;
class TznComboEdit;
class TznRefElement;
class TNNVariantsFrame;

// A time edit with its check box: only a checked one filters.
struct TCheckedTimeEdit {
    QCheckBox* Check = nullptr;
    QLineEdit* Edit = nullptr;
    bool Checked() const;
    void SetChecked(bool Value) const;
    QString Text() const;
};

class TOutJournalGoodsForm : public TSalesListForm {
public:
    explicit TOutJournalGoodsForm(QWidget* Parent = nullptr);
    ~TOutJournalGoodsForm() override;

    using TSalesListForm::Open;
    void Open() override;
    TOutJournalGoodsFilter Filter() const;

    QString ThSearchBuffer() const;
    void SetThSearchBuffer(const QString& Value);
    void SetID_Contracts(int64_t Value);

    // Commands.
    void ActionEnterExecute();   // "Выбрать"
    void ActionReturnExecute();  // "Вернуться"
    void OpenDocument();         // "Накладная"
    void PeriodFilter();         // "Фильтр периода"
    void SelectOne();            // toggles the current row
    void SelectAll(int Mode);    // 0 all, 1 none, 2 invert
    void SetFilterSelected(bool Value);
    void ApplyRowFilter();
    void SetBadSeriesKindChecked(int Kind, bool Value);  // 0: all kinds
    TBadSeriesScanResult ScanBadSeries(bool ShowResult = true);
    void FindInBadSeries(bool WithSeria);  // the rejected-series search window for the row
    void PlaceInBadSeriesReport();          // "Разместить в отчете ..."
    void Print();
    // Runs an export script of the menu "Скрипты экспорта" on the table.
    bool RunExportScript(QAction* Item);

    // The contract choice of the "-договор" button: the chosen contract (0:
    // none) for the current one and the buyer; the current one on cancel.
    std::function<int64_t(int64_t Current, int64_t IDOrg)> ChooseContract;
    void ChooseOutContract();

    // The quantity dialog of "Выбрать": proposed value and maximum; false on cancel.
    std::function<bool(TRational& Quantity, const TRational& Max)> AskQuantity;
    // The report dialog: record choice (1 current, 2 selected, 3 all), date
    // and comment, offered again next time; false on cancel.
    std::function<bool(int& Choice, TDateTime& Date, QString& Comment)> AskReportParams;
    TDateTime BSDate_doc = 0;
    QString bsComments;
    int bsCheckRec = 0;

    // ---- partner interfaces
    void SetMinDate(TDateTime Value) override;
    void SetMaxDate(TDateTime Value) override;
    TDateTime GetMinDate() override;
    TDateTime GetMaxDate() override;

    // ---- controls
    QLabel* BufferText = nullptr;
    QLabel* LabSumma = nullptr;
    QLabel* LabInpSumma = nullptr;
    QLabel* LabInpLastSumma = nullptr;
    TEmptyDateEdit* EditMinDate = nullptr;
    TEmptyDateEdit* EditMaxDate = nullptr;
    TCheckedTimeEdit EditMinTime, EditMaxTime, EditMinTimeInterval, EditMaxTimeInterval;
    QComboBox* EditOrder = nullptr;
    QComboBox* StatusCheck = nullptr;
    QLineEdit* EditKart = nullptr;
    TznComboEdit* EditOrg = nullptr;
    TznComboEdit* EditConsignee = nullptr;
    TznComboEdit* EditUser = nullptr;
    TznComboEdit* EditStorage = nullptr;
    QLineEdit* EditProducer = nullptr;
    QLineEdit* EditProducerParent = nullptr;
    QLineEdit* EditDocReason = nullptr;
    QTreeWidget* ListStorages = nullptr;
    QTreeWidget* ListParentOrgs = nullptr;
    QTreeWidget* ListDocReasons = nullptr;
    QTreeWidget* ListGoodsGroups = nullptr;
    QLineEdit* EditOutContract = nullptr;
    QToolButton* BtnOutContract = nullptr;
    TNNVariantsFrame* NNVars = nullptr;  // the page "Фильтры по кодам"
    QComboBox *EditDivNum = nullptr, *EditInfoPreqIn = nullptr, *EditInfoPreq = nullptr, *CheckIsLiveneed = nullptr,
              *CheckIsNarcotic = nullptr, *EditFloatBarcode = nullptr, *EditIsRecepted = nullptr,
              *EditIsNeedRecept = nullptr, *CheckIsMarking = nullptr, *CheckIndividualOrder = nullptr,
              *EditFilterLitres = nullptr;
    QLineEdit *EditFiltNDS = nullptr, *EditFiltNDSOut = nullptr, *EditFiltNDSIn = nullptr;
    QAction* ActionDocument = nullptr;
    QAction* ActionPrint = nullptr;
    QAction* ActionEnter = nullptr;
    QAction* ActionReturn = nullptr;
    QAction* NFilterSelected = nullptr;
    QAction* NFilterAll = nullptr;
    QAction* NCheckBadSEries = nullptr;
    QMenu* MenuBadSEries = nullptr;
    QMenu* PMExport = nullptr;
    QToolButton* BtnScripts = nullptr;
    QList<QAction*> BadSeriesKindItems;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void buildPages();
    void buildToolBar();
    void makeGrid();
    void threadDone(TOutJournalGoodsThread* Th);
    void tableCalcFields(TDataSet& DS);
    void tableFilterRecord(TDataSet& DS, bool& Accept);
    void getCellParams(TField* Field, TCellFont& Font, TColor& Background);
    bool searchKey(const QString& Text);
    bool tableReady() const;

    TTreeViewHelper *FStoragesHelper = nullptr, *FParentOrgsHelper = nullptr, *FDocReasonsHelper = nullptr;
    TTreeViewHelperGoodsGroups* FGoodsGroupsHelper = nullptr;
    TznRefElement *FOrgRef = nullptr, *FConsigneeRef = nullptr, *FUserRef = nullptr, *FStorageRef = nullptr;
    QString FRowFilter;  // " type_bs=N" terms
    QList<int> FCheckedKinds;
    TPricingRules FRules;
    int FSetFirstNacenType = 0, FSetFirstPercentFormulaGNVLS = 0;
};

// Registers the window class "TOutJournalGoodsForm" and its rights.
void RegisterOutJournalGoodsForm();
