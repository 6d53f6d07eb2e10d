#pragma once
// What the journals of goods rows (sales and receipts) share as windows
// beyond the list window: the period with its checked time edits, the
// type-ahead search by goods name, the selection of rows with its filter,
// the rejected-series menu (search, scan, filters by kind, the hand-made
// report) and the colours of rejected and over-registry rows.
#include "docs_common/JournalListForm.h"
#include "goods/BadSeriesScan.h"
#include "goods/PricingRules.h"
#include "goods/gui/GridColumns.h"
#include "gridviews/IDArray.h"
#include "gridviews/ShowColumnProperties.h"
#include "gridviews/TreeViewHelper.h"
#include "goods/gui/NNVariantsFrame.h"

#include <QList>
#include <QString>
#include <functional>

class QCheckBox;
class QHBoxLayout;
class QLineEdit;
class TJournalQueryThread;
class TMyFastScript;
class TNNVariantsFrame;
class TTreeViewHelperGoodsGroups;
class TRational;
class TRepoManager;
class TznComboEdit;
class TznRefElement;
class QToolBar;
class TEmptyDateEdit;
class TField;

// A time edit with its check box: only a checked one filters.
struct TCheckedTimeEdit {
    QCheckBox* Check = nullptr;
    QLineEdit* Edit = nullptr;
    bool Checked() const;
    void SetChecked(bool Value) const;
    QString Text() const;
};

class TGoodsJournalForm : public TJournalListForm {
public:
    // ShippingField: the header's shipping date (empty: not shipped, greyed);
    // PriceOutField, NDSOutField: the sale price and its VAT code of the markups.
    TGoodsJournalForm(QWidget* Parent, const char* ClassName, const QString& Title, const char* ShippingField,
                      const char* PriceOutField, const char* NDSOutField);
    ~TGoodsJournalForm() override;

    QString ThSearchBuffer() const;
    void SetThSearchBuffer(const QString& Value);

    void PeriodFilter();         // "Фильтр периода"
    void SelectOne();            // toggles the current row
    void SelectAll(int Mode);    // 0 all, 1 none, 2 invert
    void SetFilterSelected(bool Value);
    void ApplyRowFilter();
    void SetBadSeriesKindChecked(int Kind, bool Value);  // 0: all kinds
    TBadSeriesScanResult ScanBadSeries(bool ShowResult = true);
    void FindInBadSeries(bool WithSeria);  // the rejected-series search window for the row
    void PlaceInBadSeriesReport();          // "Разместить в отчете ..."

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
    QLabel* LabSumma = nullptr;         // sale total
    QLabel* LabInpSumma = nullptr;      // first receipts' total
    QLabel* LabInpLastSumma = nullptr;  // total of the rows' receipts
    QComboBox* EditOrder = nullptr;
    QComboBox* StatusCheck = nullptr;
    QLineEdit* EditKart = nullptr;
    TznComboEdit* EditUser = nullptr;
    TznComboEdit* EditProducer = nullptr;        // producers' directory
    TznComboEdit* EditProducerParent = nullptr;  // head producers' directory
    TznComboEdit* EditStorage = nullptr;
    TznComboEdit* EditDocReason = nullptr;       // reasons of the journal's direction
    QTreeWidget *ListStorages = nullptr, *ListParentOrgs = nullptr, *ListDocReasons = nullptr, *ListGoodsGroups = nullptr;
    TNNVariantsFrame* NNVars = nullptr;  // the page "Фильтры по кодам"
    QMenu* PMExport = nullptr;
    QComboBox *CheckIsLiveneed = nullptr, *CheckIsNarcotic = nullptr, *EditFloatBarcode = nullptr,
              *EditIsRecepted = nullptr, *EditIsNeedRecept = nullptr;
    TEmptyDateEdit* EditMinDate = nullptr;
    TEmptyDateEdit* EditMaxDate = nullptr;
    TCheckedTimeEdit EditMinTime, EditMaxTime, EditMinTimeInterval, EditMaxTimeInterval;
    QAction* NFilterSelected = nullptr;
    QAction* NFilterAll = nullptr;
    QAction* NCheckBadSEries = nullptr;
    QMenu* MenuBadSEries = nullptr;
    QList<QAction*> BadSeriesKindItems;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    bool searchKey(const QString& Text);
    bool tableReady() const;
    // The page "Данные": the grid over the search buffer, the record count
    // and the three totals, the first captioned SaleCaption.
    void addDataPageWithTotals(const char* SaleCaption);
    // The rows "-период", "-точнее", "-почасовой интервал", "-cортировка"
    // (of OrderItems), "-статус отгрузки" and "-№ карточки" of a filter page.
    void addPeriodRows(QWidget* Page, QFormLayout* Layout, const QStringList& OrderItems);
    // The rows "-пользователь", "-производитель" and its head enterprise.
    void addUserAndProducerRows(QWidget* Page, QFormLayout* Layout);
    // The contract row: a read-only text with a "..." button running Choose.
    QLineEdit* addContractRow(QWidget* Page, QFormLayout* Layout, const char* EditName, const char* ButtonName,
                              const std::function<void()>& Choose);
    // The pages "Склады", "Основания" (its reason chosen among those of
    // ReasonFilter), "Головные предприятия", "Товарные
    // группы" and "Фильтры по кодам", then every tree filled with its saved
    // checks (OwnTrees too), the storage locked to the workstation's and the
    // user filter fixed to the user without the right to others' documents.
    void addStandardPages(const QString& ReasonFilter, std::initializer_list<TTreeViewHelper*> OwnTrees = {});
    // The goods flags: vital, narcotic, weighed, prescription and needing a prescription.
    void addGoodsFlagRows(QWidget* Page, QFormLayout* Layout);
    // Shows the table while it loads: with the first part (First) the
    // calculated fields, the display formats (the flags plus ExtraFormats)
    // and the grid on the page "Данные"; later parts only count.
    void showRows(bool First, const TGridColumnTitles& ExtraFormats, const QString& MoneyFormat);
    // Attaches a finished load: false (and nothing shown) when it failed (or
    // was stopped without loading in parts); else what showRows shows, the
    // row filter, the first row and the totals.
    bool showLoad(TJournalQueryThread* Th, TGridColumnTitles ExtraFormats, const QString& MoneyFormat);
    // The row's quantity (quantity over quantity_dnmr) offered for "Выбрать";
    // false when the answer is not above 0 or beyond the row.
    bool askRowQuantity(TRational& Quantity);
    // "Выбрать": hints NotOpen when the table is closed or empty, NoDestination
    // when FindDestination finds no window to take the row, else asks the
    // row's quantity (askRowQuantity).
    bool chooseRowQuantity(const QString& NotOpen, const QString& NoDestination,
                           const std::function<bool()>& FindDestination, TRational& Quantity);
    // "Накладная": the document of the row's IDField in a window of FormClass,
    // shown at once (what cannot be opened is said).
    void openRowDocument(const char* FormClass, const char* IDField);
    // "Дата: .., Номер: .. (comment)" of the contract ID in Table (empty for none).
    static QString contractText(const char* Table, int64_t ID);
    // The filter fields both journals have, from the controls.
    template <class F>
    void readCommonFilter(F& Filter) const;
    // The conditions of the head enterprises', reasons' and goods groups'
    // trees when any node is checked, of the storages' when some but not all
    // are (on StorageColumn, ReasonColumn), and of the code sets; their ID
    // lists into Filter.IDLists.
    template <class F>
    void readTreeFilter(F& Filter, TIDArray& IDs, const char* StorageColumn, const char* ReasonColumn) const;
    // Reading the controls for readCommonFilter.
    TDateTime GetMinDateValue() const;
    TDateTime GetMaxDateValue() const;
    int64_t KartValue() const;
    static int comboIndex(QComboBox* Combo);
    static bool Pow10AsDecimal();
    // A reference filter: the element's ID, else (ID 0) the edit's trimmed text.
    static void refFilter(TznRefElement* Ref, TznComboEdit* Edit, int64_t& ID, QString& Name);
    // The select list of a source through the data module (aliases cut to 31).
    static QString fieldsSQL(const QString& Source, const QStringList& Fields, const QString& Alias);
    // The goods-group columns of the select list (empty when they fail).
    static QString goodsGroupColumns();
    // The script variables both journals set (dataset, period, user, card,
    // status, storages, reasons, producers).
    void setCommonScriptVariables(TMyFastScript& Script, QAction* Item);
    // The report variables both journals set: the period, order, status,
    // card, user, producers and the totals' copy.
    void setCommonPrintVariables(TRepoManager* M);
    // The tool button "Забраковка" with its menu, on Bar.
    void addBadSeriesButton(QToolBar* Bar);
    // The selection items of the grid menu, from "Выделить позицию" to
    // "Фильтровать выделенные".
    void addSelectionItems(QMenu* Popup);
    void tableFilterRecord(TDataSet& DS, bool& Accept);
    // The colours of not shipped, selected, rejected and over-registry rows.
    void getCellParams(TField* Field, TCellFont& Font, TColor& Background);

    QString FNotOpenReport = QStringLiteral("Данные не открыты");  // the hand-made report on a closed table
    TznRefElement* FUserRef = nullptr;
    TznRefElement* FStorageRef = nullptr;
    TznRefElement *FDocReasonRef = nullptr, *FProducerRef = nullptr, *FProducerParentRef = nullptr;
    TTreeViewHelper *FStoragesHelper = nullptr, *FParentOrgsHelper = nullptr, *FDocReasonsHelper = nullptr;
    TTreeViewHelperGoodsGroups* FGoodsGroupsHelper = nullptr;
    QList<TTreeViewHelper*> FOwnTrees;
    TPricingRules FRules;
    int FSetFirstNacenType = 0, FSetFirstPercentFormulaGNVLS = 0;
    QString FRowFilter;  // " type_bs=N" terms
    QList<int> FCheckedKinds;

private:
    void tableCalcFields(TDataSet& DS);
    const QString FShippingField;
    const char* FPriceOutField;
    const char* FNDSOutField;
};

template <class F>
void TGoodsJournalForm::readCommonFilter(F& Filter) const
{
    Filter.MinDate = GetMinDateValue();
    Filter.MaxDate = GetMaxDateValue();
    Filter.MinTimeChecked = EditMinTime.Checked();
    Filter.MaxTimeChecked = EditMaxTime.Checked();
    Filter.MinTimeIntervalChecked = EditMinTimeInterval.Checked();
    Filter.MaxTimeIntervalChecked = EditMaxTimeInterval.Checked();
    Filter.MinTime = EditMinTime.Text();
    Filter.MaxTime = EditMaxTime.Text();
    Filter.MinTimeInterval = EditMinTimeInterval.Text();
    Filter.MaxTimeInterval = EditMaxTimeInterval.Text();
    Filter.Status = comboIndex(StatusCheck);
    Filter.Kart = KartValue();
    Filter.IsLiveneed = comboIndex(CheckIsLiveneed);
    Filter.IsNarcotic = comboIndex(CheckIsNarcotic);
    Filter.IsRecepted = comboIndex(EditIsRecepted);
    Filter.IsNeedRecept = comboIndex(EditIsNeedRecept);
    Filter.FloatBarcode = comboIndex(EditFloatBarcode);
    Filter.Order = comboIndex(EditOrder);
    Filter.IDContracts = FID_Contracts;
    refFilter(FUserRef, EditUser, Filter.IDUser, Filter.NameUser);
    refFilter(FStorageRef, EditStorage, Filter.IDStorage, Filter.NameStorage);
    refFilter(FDocReasonRef, EditDocReason, Filter.IDDocReason, Filter.NameDocReason);
    refFilter(FProducerRef, EditProducer, Filter.IDProducer, Filter.NameProducer);
    refFilter(FProducerParentRef, EditProducerParent, Filter.IDProducerParent, Filter.NameProducerParent);
    Filter.Pow10AsDecimal = Pow10AsDecimal();
}

template <class F>
void TGoodsJournalForm::readTreeFilter(F& Filter, TIDArray& IDs, const char* StorageColumn, const char* ReasonColumn) const
{
    if (FParentOrgsHelper && FParentOrgsHelper->CheckedCount() > 0)
        Filter.ParentOrgsCondition = FParentOrgsHelper->GenCheckedSQL(QStringLiteral("id_parent_org"), &IDs);
    if (FStoragesHelper && FStoragesHelper->CheckedCount() > 0 && !FStoragesHelper->CheckedAll())
        Filter.StoragesCondition = FStoragesHelper->GenCheckedSQL(QString::fromLatin1(StorageColumn), &IDs);
    if (FDocReasonsHelper && FDocReasonsHelper->CheckedCount() > 0)
        Filter.DocReasonsCondition = FDocReasonsHelper->GenCheckedSQL(QString::fromLatin1(ReasonColumn), &IDs);
    if (FGoodsGroupsHelper && FGoodsGroupsHelper->CheckedCount() > 0)
        FGoodsGroupsHelper->GenCheckedSQL(QStringLiteral("goods.id"), QStringLiteral("goods.code"), Filter.GoodsGroupsCondition, &IDs);
    Filter.IDLists = IDs.Lists;
    if (NNVars)
        Filter.CodeSetCondition =
            NNVars->SQLFilter(QStringLiteral("goods.id"), QStringLiteral("goods.code"), QStringLiteral("goods.name"));
}
