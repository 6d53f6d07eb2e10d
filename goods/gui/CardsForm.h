#pragma once
// "Картотека": every batch (incoming row) with its card, balance, prices,
// markups, certificates, suppliers and storage, filtered by the pages of
// filters, totalled and coloured; a source of batches for open outgoing
// invoices ("Выбрать"). The statement runs on a background thread that
// totals the rows and fills the derived price columns; the result is a
// local table the grid browses without holding a transaction.
#include <QMainWindow>

#include "core/DateTime.h"
#include "core/gui/PartnerForms.h"
#include "goods/gui/SeeKartForm.h"
#include <QMap>
#include <QSet>
#include <QPointer>
#include "goods/BadSeriesScan.h"
#include <functional>
#include <memory>

struct TCardIndexFilter;
struct TCardIndexStatement;
class TDBCardsThread;
class TDBThread;
class TDataSet;
class TField;
class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTreeWidget;
class TClientDataSet;
class TNNVariantsFrame;
class TSummary;
class TTreeViewHelperStorages;
class TTreeViewHelper;
class TSelectionRowsHelper;
class TTreeViewHelperGoodsGroups;
class TznComboEdit;
class TznDBGrid;
class TznRefElement;

class TCardsForm : public QMainWindow,
                   public IInterfaceOpen,
                   public IInterfaceIDStorage,
                   public IInterfaceIDGoods,
                   public IInterfaceIDInInvoice {
    Q_OBJECT
public:
    explicit TCardsForm(QWidget* Parent = nullptr);
    ~TCardsForm() override;

    // IInterfaceOpen: loads the result; afterwards the row RowID, else
    // DocumentID, else the row current before is shown.
    void Open(int64_t DocumentID, int64_t RowID) override;
    bool IsOpened() override;
    bool IsOpening() override { return false; }
    void SetIDStorage(int64_t Value) override;
    int64_t GetIDStorage() override;
    void SetIDGoods(int64_t Value) override;
    int64_t GetIDGoods() override;
    void SetIDInInvoice(int64_t Value) override;
    int64_t GetIDInInvoice() override;

    bool IsRunning() const { return FRunning; }
    // The thread of the load running now (none between loads).
    TDBThread* LoadingThread() const;
    TDataSet* MainDS() const;
    TSummary* Summary() const { return thSummary.get(); }
    // The filters as the pages show them. Raises the statement's errors.
    TCardIndexFilter Filter();
    // The statement of filters F with the window's column lists, as Open
    // builds it (GoodsValuesOnce: see BuildCardIndexSQL).
    static TCardIndexStatement Statement(const TCardIndexFilter& F, bool GoodsValuesOnce = true);
    // Recomputes (DoCalc) and shows the totals.
    void ShowSummary(bool DoCalc, bool DoShowResult);
    // A scanned code: the row with that barcode, else that GTIN.
    bool FindBarcode(const QString& Code);
    // "Выбрать": the current row into the open outgoing invoices.
    void ChooseRow();
    // "Приходная накладная".
    void ShowInInvoice();
    // "Отметка об обработке" (F5): sets or removes the card's processed mark.
    bool ToggleChecked();
    // "Заблокировать/снять блок (Карантин)": switches the row's block.
    bool ToggleBlock();
    // "Просканировать список на забракованные серии": the counters, shown
    // in a message when ShowResult.
    TBadSeriesScanResult ScanBadSeries(bool ShowResult = true);
    // "Разместить в отчете по выявленным забракованным сериям (ручной набор)";
    // the number of report rows added.
    int PlaceInBadSeriesReport();
    std::function<bool(int& Choice, TDateTime& Date, QString& Comment)> AskReportParams;
    // The answers kept for the next placement.
    int bsCheckRec = 0;
    TDateTime BSDate_doc = 0;
    QString bsComments;
    QAction *ActionBadByCode = nullptr, *ActionBadBySeria = nullptr, *ActionBadReport = nullptr;
    // Asks a yes/no question (tests replace it).
    std::function<bool(const QString& Question)> Confirm;
    // Asks the quantity for "Выбрать" (tests replace it).
    std::function<TRational(const TRational& Value, const TRational& Max)> AskQuantity;

    QTabWidget* Pages = nullptr;
    QLabel* BufferText = nullptr;  // the incremental search's buffer
    class TGridSearchBuffer* Search = nullptr;
    TznDBGrid* Grid = nullptr;
    QLabel *LabSummaryOut = nullptr, *LabSummaryIn = nullptr, *LabSummaryInLast = nullptr, *LabPercents = nullptr,
           *LabRecordCount = nullptr;
    QAction *ActionOpen = nullptr, *ActionSumma = nullptr, *ActionInInvoice = nullptr, *ActionChoose = nullptr;
    QAction *ActionChecked = nullptr, *ActionBlock = nullptr, *ActionScanBadSeries = nullptr;
    QCheckBox* FilterBadSeries = nullptr;
    class QMenu* MenuBadSeries = nullptr;
    QAction* NFilterBadSeriesAll = nullptr;
    QDateEdit *EditMinDatabadseria = nullptr, *EditMaxDataBadSEria = nullptr;
    QComboBox *EditDateType = nullptr, *CheckIsChecked = nullptr;
    QLineEdit* EditFilterBadSeriesParam = nullptr;
    TznComboEdit *EditStorage = nullptr, *EditGoods = nullptr, *EditProducer = nullptr, *EditOrgFirst = nullptr,
                 *EditOrgLast = nullptr;
    TznRefElement *StorageRef = nullptr, *GoodsRef = nullptr, *ProducerRef = nullptr, *OrgFirstRef = nullptr,
                  *OrgLastRef = nullptr;
    QComboBox *EditFiltOstat = nullptr, *EditOrder = nullptr, *MinDataPrihType = nullptr, *EditInfoPreq = nullptr;
    QComboBox *EditFiltSertif = nullptr, *EditFiltAnalize = nullptr, *EditFiltRegn = nullptr,
              *EditIsLiveNeed = nullptr, *EditIsNarcotic = nullptr, *CheckIsRecepted = nullptr,
              *EditFilterREestr = nullptr, *CheckIsMarking = nullptr, *EditFilterDivNum = nullptr,
              *EditNNBox = nullptr;
    QLineEdit *EditCodeGoods = nullptr, *EditSeria = nullptr, *EditBarCode = nullptr, *EditCard = nullptr,
              *EditNomerNakl = nullptr, *EditIDInvoice = nullptr, *EditMinPrice = nullptr, *EditMaxPrice = nullptr;
    QCheckBox *CheckCodeGoodsLike = nullptr, *CheckSeriaLike = nullptr, *CheckBarcodeLike = nullptr,
              *CheckCardLike = nullptr, *CheckNullSrok = nullptr, *CheckCalcMarks = nullptr,
              *CheckNotPerebros = nullptr;
    QDateEdit *EditMaxDate = nullptr, *EditMinDataPrih = nullptr, *EditMaxDataPrih = nullptr, *EditSrokFrom = nullptr,
              *EditSrokTo = nullptr;
    QTreeWidget *ListStorages = nullptr, *ListGoodsGroups = nullptr, *ListParentOrgs = nullptr,
                *ListStoragesFirst = nullptr, *ListOrgsFirst = nullptr, *ListOrgsLast = nullptr,
                *ListDocReasonsSup = nullptr, *ListDocReasonsLast = nullptr, *ListAssortGroups = nullptr;
    QAction *ActionSelectOne = nullptr, *ActionSelectAll = nullptr, *ActionSelectNone = nullptr,
            *ActionSelectInvert = nullptr, *ActionFilterSelected = nullptr, *ActionDvig = nullptr;
    // "Выделить позицию", and marking every row (Mode: 0 all, 1 none, 2 invert).
    void SelectOne();
    void SelectAll(int Mode);
    // "Фильтровать выделенные": only marked rows pass the local filter.
    void SetFilterSelected(bool Value);
    int SelectedCount() const;
    // "Печать списка": the report manager over the result, group "Картотека".
    void PrintList();
    // The print variables of the reports and of the totals window.
    void NeedData(const QString& VarName, Variant& Value);
    QAction* ActionPrintList = nullptr;
    // "Печать карточки, ценника, штрихкода" (F10): the chosen rows on the
    // price-tag list; the choice of "Печать карточек" is kept while the list stands.
    void PrintCennik();
    QAction* ActionPrintCennik = nullptr;
    int PrintKartResult = 0;
    bool PrintOnlyNotREcepted = false;
    // "Карт.доп.": the single-card view, created once and freed when unchecked.
    QAction* ActionSeeKart = nullptr;
    void SetSeeKart(bool Value);
    TSeeKartForm* SeeKart() const { return FSeeKart; }
    // "Движение": the movement window for the current row.
    void ShowDvig();
    TNNVariantsFrame* NNVars = nullptr;
    bool NoSave = false;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void buildPages();
    void threadDone(TDBCardsThread* Th);
    // A part of the rows came: the first one shows the list.
    void rowsLoaded(TDBCardsThread* Th, bool First);
    void setRunning(bool Value);
    void detachGrid();
    void attachGrid();
    void saveSettings();
    void setBusy(bool Value);
    bool tableReady();
    QWidget* FFiltersHost = nullptr;
    std::unique_ptr<TClientDataSet> FTable;
    std::unique_ptr<TSummary> thSummary;
    TTreeViewHelperStorages* FStoragesHelper = nullptr;
    TTreeViewHelperGoodsGroups* FGoodsGroupsHelper = nullptr;
    TTreeViewHelper *FParentOrgsHelper = nullptr, *FStoragesFirstHelper = nullptr, *FOrgsFirstHelper = nullptr,
                    *FOrgsLastHelper = nullptr, *FDocReasonsSupHelper = nullptr, *FDocReasonsLastHelper = nullptr,
                    *FAssortGroupsHelper = nullptr;
    TSelectionRowsHelper* FSelection = nullptr;
    QPointer<TSeeKartForm> FSeeKart;
    void applyRowFilter();
    // the kind items of "Забраковка": "Фильтровать все с браком" and one per kind
    void buildBadSeriaKindItems(class QMenu* Menu);
    void applyBadSeriaKinds(class QMenu* Menu);
    bool rowFilterOn() const;
    void paintBadSeriaKind(const class TCellPaint& Cell, const QString& Field, int Kind, struct TCellFont& Font,
                           int32_t& BG);
    QSet<int> FBadSeriaKinds;
    // The open outgoing invoices that take batches.
    QList<IInterfaceIDInInvoicesRows*> outInvoices() const;
    void registerColours();
    void paintCell(TField* Field, struct TCellFont& Font, int32_t& BG);
    QStringList FDisabledReasons;
    bool FSyncing = false;
    bool FRunning = false;
    QPointer<TDBCardsThread> FThread;
    bool FGridAttached = false;
    int64_t FIDInvoice = 0;
    int64_t FShowID = 0;
    int64_t FStartTC = 0;
    QMap<QString, QList<qint64>> FilterIDLists;
};

void RegisterCardsForm();
