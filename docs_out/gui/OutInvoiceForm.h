#pragma once
// The outgoing invoice window ("Расходная накладная"): a view over
// TOutInvoiceDocument with the header on tool bars, the rows grid, the totals
// and the document commands. Other windows drive it through the partner
// interfaces it implements (found by dynamic_cast, so the class needs no
// meta-object of its own).
#include "core/gui/PartnerForms.h"
#include "docs_out/OutInvoiceDocument.h"
#include "docs_out/OutInvoicePrint.h"
#include "docs_out/OutInvoiceScan.h"
#include "docs_out/OutInvoiceStateServices.h"
#include "marking/marks/RowMarks.h"

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QMenu;
class QToolBar;
class QToolButton;
class TNaklNacForm;
class TSelectionRowsHelper;
class TToolbarHelper;
class TGetJoinKartForm;
class QLabel;
class QLineEdit;
class QTimer;
class TEmptyDateEdit;
class TznComboEdit;
class TznDBGrid;
class TznColumn;
class TznDateEdit;
class TznRefElement;
class TSummary;
class TRepoManager;
class TPrintNakladPacketForm;

class TOutInvoiceForm : public QMainWindow,
                        public IInterfaceRefreshBalancesGoods,
                        public IInterfaceRefGoodsDestination,
                        public IInterfaceAutoShowSumma,
                        public IInterfaceBarcode,
                        public IInterfaceID,
                        public IInterfaceNumberDoc,
                        public IInterfaceDateDoc,
                        public IInterfaceOpen,
                        public IInterfaceIDOrg,
                        public IInterfaceIDStorage,
                        public IInterfaceFindRecord,
                        public IInterfaceCODEGoods,
                        public IInterfaceIDInInvoicesRows,
                        public IInterfaceCurrentRowMarks,
                        public IInterfaceIDGoods,
                        public IMarksListOwner {
public:
    explicit TOutInvoiceForm(QWidget* Parent = nullptr);
    ~TOutInvoiceForm() override;

    TOutInvoiceDocument& Document() { return *FDoc; }
    bool DocIsChanged() const { return FDoc->DocIsChanged; }
    void SetDocIsChanged(bool Value);
    bool NoDialog() const { return FDoc->NoDialog; }
    void SetNoDialog(bool Value) { FDoc->NoDialog = Value; }
    QString MSGResult() const { return FDoc->MSGResult; }

    // Opens (0: the held or a new one, -1: new, else that key) and shows it.
    void OpenInvoice(int64_t IDRow, int64_t ID);
    // Closes the document; a changed one asks first unless WithoutSave. False
    // when the user chose "Отменить" or the save failed.
    bool CloseInvoice(bool WithoutSave);
    // "Открыть": the held document again, else by date, number and storage.
    void FindAndOpen();
    // Saves from the header controls; false on refusal (the alert shows why).
    bool SaveInvoice();
    bool Save();
    void ShowSummary();
    void SetCaption();

    // ---- partner interfaces
    void RefreshBalancesGoods() override;
    bool IsOpened() override;
    void ShowForm() override;
    int64_t AddFromRefGoods(int64_t ID) override;
    void SetAutoShowSumma(bool Value) override { FAutoShowSumma = Value; if (Value) ShowSummary(); }
    bool GetAutoShowSumma() override { return FAutoShowSumma; }
    void SetBarcode(const QString& Value) override;
    QString GetBarcode() override;
    void SetActiveID(int64_t Value) override;
    int64_t GetActiveID() override { return FDoc->ActiveID(); }
    void SetNumberDoc(int Value) override;
    int GetNumberDoc() override;
    void SetDateDoc(TDateTime Value) override;
    TDateTime GetDateDoc() override;
    void Open(int64_t IDRow, int64_t ID) override;
    bool IsOpening() override { return FDoc->IsOpening(); }
    void SetIDORG(int64_t Value) override;
    int64_t GetIDORG() override;
    void SetIDStorage(int64_t Value) override;
    int64_t GetIDStorage() override;
    bool FindRecord(const QString& FName, const QString& FValue) override;
    void SetCODEGoods(const QString& Value) override;
    QString GetCODEGoods() override;
    void AddIDInInvoicesRows(int64_t ID, const TRational& Quantity, Currency Price) override;
    // A mark for the row added last (goods passed on from an incoming invoice).
    void AddCurrentRowMark(const QString& Barcode, const QString& SGTIN, const QString& BoxNumber) override;
    // "Марки": the marks list of the current row (the ellipsis of the marks cells runs it too).
    void ActionMarksExecute();
    // The mark list's view of this invoice.
    bool MarksIsIncoming() const override { return false; }
    TClientDataSet& MarksTaThis() override;
    TClientDataSet& MarksCDSMarks() override;
    int64_t MarksDocReasonID() const override;
    void MarksAppendMark() override;
    void MarksDeleteMark() override;
    void MarksSaved() override;
    QAction* ActionMarks = nullptr;
    // "Картотека": the card index of the invoice's storage (for a return,
    // of the buyer as supplier), one window per invoice window.
    QAction* ActionKart = nullptr;
    // "Визуальный контроль ставки НДС": "Нет", "0%", "10%", "18%"; each check repaints the grid.
    QMenu* MenuNDSControl = nullptr;
    void ActionKartExecute();
    // Runs the exporter window class on the stored document and tells how it
    // ended ("Процедура экспорта завершена" or the error); false when it did not run.
    bool RunInvoiceExporter(const QString& ClassName);
    class TCardsForm* CardsForm() const;
    // "Товары": the goods directory, whose choice comes back as new rows.
    QAction* ActionSpTovar = nullptr;
    // "Поиск в браке по выбранной серии": the rejected-series search for the current row's goods and series.
    void NGetBadSeriesClick();
    // "Забракованные серии по данному коду ": the rejected-series search for the current row's goods.
    void NBadSeriesToNNClick();
    // "Редактировать выделенный товарный код": the row's goods in the goods editor (unset: the directory's dialog).
    void NEditNNClick();
    // "Удалить": after the question, the marked rows (else the current one) with their marks.
    void DelRecord();
    std::function<void(int64_t Goods)> EditGoodsCard;
    // "Показать реестр цен с данным штрихкодом": the producers' price registry by the row's bar code.
    void NShowRegistryClick();
    // "Все карточки с данным кодом" / "... штрих.кодом": the shared batch-card window for the row's goods or bar code.
    void NF12Click(bool ByBarcode);
    // "Перераспределение карточек": the batch list of the row's goods at the
    // invoice's storage; the chosen batch takes the row, or the part of it
    // that its balance covers when the list says "Не более, чем есть в остатке".
    void NJoinOtherClick();
    // Shows the batch list; true on "Связать" (tests put a fake here).
    std::function<bool(TGetJoinKartForm& Dialog)> ExecJoinDialog;
    // The bar-code editor of a cell editor's button (Caller: its edit) or of
    // the grid (nullptr: the current row's BarCode); a confirmed code is
    // written back. False when the editor was cancelled.
    bool OnChangeBarCodebuttonClick(QLineEdit* Caller);
    // Whether a code may be written as the current row's barcode: a barcode
    // stays with its goods, so the code of other goods is refused with a
    // warning, and a code no goods item knows is written only when the user
    // agrees. A row without goods takes any code.
    bool BarcodeFitsRow(const QString& Code);
    // Shows the bar-code editor on Value; true with the confirmed code (tests put a fake here).
    std::function<bool(QString& Value)> ChooseBarCodeDialog;
    // "Фильтровать все с браком" and one checkable item per rejected-series kind: the rows of the checked kinds.
    QAction* NFilterAll = nullptr;
    QList<QAction*> BadSeriesKindItems;
    // "Разместить в отчете по выявленным забракованным сериям (ручной набор)": the
    // current, selected or all rows into the report, after the dialog of its parameters.
    void N32Click();
    int bsCheckRec = 1;
    TDateTime BSDate_doc = 0;
    QString bsComments;
    // The report parameters dialog (tests put a fake here).
    std::function<bool(int& Choice, TDateTime& Date, QString& Comment)> AskBadSeriesReportParams;
    void SetIDGoods(int64_t Value) override;
    int64_t GetIDGoods() override;

    // ---- document commands
    // "Создать": closes the open document (with the save question) and prepares a new one.
    void ActionNewExecute();
    // "Сохранить": saves, reopens the saved document, pairs the incoming
    // invoice of a movement and shows "Накладная сохранена".
    void ActionSaveExecute();
    void SetInvoiceChanged();
    // Header reactions.
    void EditOrgUserVibor();
    void EditOrgChange();
    void EditDocReasonChange();
    void EditConsigneeUserVibor();
    void editSrokDaysChange();
    void BtnAddDAyClick();
    void CheckShippingClick();
    void EditDateDocChange();
    TDateTime InvoiceDateShipping() const;
    void SetInvoiceDateShipping(TDateTime Value);
    void EditOrgsAccountsButtonClick();
    void CheckShetAccounts();
    void EditContractsButtonClick();
    void CheckContracts();
    void BtnCheckNumberClick();
    QString GetNewFactura();
    // Saves the enabled state of the window's bars and buttons and disables them; the pair gives it back.
    void DisableControls();
    void EnableControls();
    // Places this window 40 pixels right of and below (CurrLeft, CurrTop), 40 pixels smaller, within the screen.
    void IncPos(int CurrLeft, int CurrTop);
    // Shows Form in the main window's work area beside this window.
    void PlaceBeside(QWidget* Form);
    // "Раздробить": the division dialog, then DivNakl.
    void SpButtonDivNaklClick();
    // Divides the saved document; each new one opens in a window of its own.
    bool DivNakl(int DivideType, const QList<int64_t>& OsnArr, bool ManyNakl);
    QList<TOutInvoiceForm*> DividedForms;  // the windows the last division opened
    // Builds or brings into step the incoming invoice of the receiving storage.
    // Confirm asks first; ParamsDialog: 1 always, 255 by the settings, else never
    // shows the counterparty dialog for a sale to an own storage.
    void CheckPairInInvoice(bool Confirm, int ParamsDialog);
    // The confirmation of the pairing (question, "save" and "close" choices); unset: the window's dialog.
    std::function<bool(const QString& Question, bool& Save, bool& Close)> PairConfirm;
    // The counterparty dialog of a sale to an own storage (sender, receiver,
    // reason); unset: "Укажите контрагентов:".
    std::function<bool(int64_t& From, int64_t& To, int64_t& Reason)> PairCounterparties;

    // ---- rows
    // The cell editor of the current column; Key is the typed character (0: the menu).
    void EditField(QChar Key, int QtKey = 0);
    // Selects the leftmost empty required cell.
    void NextField();
    // Batches in stock whose goods names are like Text, through the batch dialog.
    void SetNameLike(const QString& Text);
    void SetSortedIndex(int Value);
    int SortedIndex() const { return FSortedIndex; }
    enum { stAll = 0, stNone = 1, stInvert = 2 };
    void SelectAll(int SelType);
    int SelectedCount() const;
    void NSelectClick();
    void NFilterSelectedClick();
    void NDoubleStrClick();
    // "Цены из спецификации покупателя": the chosen rows take the prices of the buyer's contract price list.
    void NNacFromSpecClick();
    // "Расценка" (NacenkaButton) and its menu PMPrices: the markup dialog,
    // fixed prices and alternative groups, the buyer's contract price list, the
    // reason's fixed surcharges and discounts, the shop's pricing scripts.
    // The button repeats the item used last.
    QMenu* PMPrices = nullptr;
    QToolButton* NacenkaButton = nullptr;
    void NStdNacClick();
    void NNacAltGrClick(int Variant);
    void NNacFromFDSCClick();
    void PMPricesItemClick(QAction* Item);
    void SaveDefaultPMPrices();
    void RestoreDefaultPMPrices();
    // Shows the markup dialog; true on OK (tests put a fake here).
    std::function<bool(TNaklNacForm& Dialog)> ExecNacDialog;
    void DoTemplate(const QString& NameTemplate);
    // "Забракованные серии по всему документу".
    void ActionBadSeriesAllExecute();
    // "Движение по коду" (WithCard: with the batch card) in the registered movement window.
    void NDvigNNClick(bool WithCard);
    // The tool-bar menu: one checkable item per bar but the fixed ones.
    void PopupMenuToolBarsPopup(QMenu* Menu);
    // The header bars always shown (never listed in the tool-bar menu).
    static const QStringList& FixedBars();
    // The places and visibility of the header bars, kept between sessions
    // (a failure only warns).
    void SaveBars();
    void RestoreBars();
    TToolbarHelper* FToolbarHelper = nullptr;
    // Waybill number and date of a saved invoice in the summary panel.
    void CheckWaybillInfo();
    QLabel *LabWaybillInfoNum = nullptr, *LabWayBillInfoDT = nullptr;
    TSelectionRowsHelper* Selection = nullptr;
    bool DisableP2p = false;
    // The contract dialog (replaced by tests).
    std::function<int64_t(bool OrgEditable, int64_t ContractID, int64_t OrgID)> SelectContract;
    std::function<int64_t(int64_t AccountID, int64_t OrgID)> SelectAccount;

    // Controls (named as the tests and the layout saver find them).
    TznDateEdit* EditDateDoc = nullptr;
    QLineEdit* EditNumberDoc = nullptr;
    TznComboEdit* EditStorage = nullptr;
    TznComboEdit* EditOrg = nullptr;
    TznComboEdit* EditManager = nullptr;
    TznComboEdit* EditConsignee = nullptr;
    QLineEdit* EditStorageAdv = nullptr;
    QLineEdit* EditOrgAdv = nullptr;
    QLineEdit* EditDocReasonAdv = nullptr;
    QLineEdit* EditNumberFact = nullptr;
    QComboBox* EditDocReason = nullptr;
    TEmptyDateEdit* SROKEdit = nullptr;
    TEmptyDateEdit* EditDateShipping = nullptr;
    QLineEdit* EditNumberDocExt = nullptr;
    QLineEdit* EditInfoPreq = nullptr;
    QLabel* LabUserName = nullptr;
    TznDBGrid* GridRSNakl = nullptr;
    QLabel *LabSumma = nullptr, *LabSummaTov = nullptr, *LabSummaNDS = nullptr, *LabSummaIn = nullptr;
    QLabel *LabSummaKol = nullptr, *LabSummaUpa = nullptr, *LabCntMarks = nullptr, *LabSummaNacen = nullptr;
    // The totals by VAT rate (the "Налоги" view shows them).
    TSummary* thSummary = nullptr;
    QAction *ActionSave = nullptr, *ActionCancel = nullptr, *ActionOpen = nullptr, *ActionClose = nullptr;
    QAction *ActionNew = nullptr, *ActionDivNakl = nullptr, *ActionDoPeres = nullptr, *ActionAddDay = nullptr;
    QAction *ActionPlusFactura = nullptr, *ActionCheckNumber = nullptr;
    QLineEdit* editSrokDays = nullptr;
    QCheckBox* CheckShipping = nullptr;
    QCheckBox* CheckAutoParent = nullptr;
    QLineEdit* EditOrgsAccounts = nullptr;
    QLineEdit* EditContracts = nullptr;
    QLabel* LabSentTypeORG = nullptr;
    QMenu* PopupMenuNaklForm = nullptr;
    // "Экспорт" and its menu (the automatic export, exporters, export scripts).
    QMenu* ExportPopup = nullptr;
    QAction* NExportAuto = nullptr;
    QToolButton* SpButtonExport = nullptr;
    void NExportAutoClick();
    void PMExportItemClick(QAction* Item);
    QAction *NFilterSelected = nullptr, *NAutoFields = nullptr;

    // ---- printing (OutInvoiceFormPrint.cpp)
    QToolButton *SpButtonPrintOtherDoc = nullptr, *BtnPrintCash = nullptr;
    QMenu *MenuPrint = nullptr, *PMPrintCash = nullptr;
    QAction *ActionPrintPacket = nullptr, *NPrintCash = nullptr, *NPrintCashCorrection = nullptr;
    bool AfterPrintNeedSave = false;
    int PacketPrinting = 0;
    TClientDataSet CDSPrint;
    // Runs a prepared report manager with a button mode (tests put a fake here).
    std::function<void(TRepoManager& Manager, int Mode)> RunReport;
    // The receipt order's date and number dialog; false: cancelled.
    std::function<bool(TDateTime& Date, QString& Number)> PrihOrdDialog;
    // Shows the packet dialog; its result (Accepted prints, PrintPacketPreview previews).
    std::function<int(TPrintNakladPacketForm& Form)> PacketDialog;
    // A print menu item by its name ("NpPrintNaklad", "NFactura", ...).
    void PrintMenuItem(const QString& Item);
    void PrintNaklad(const QString& AdvancedName, int Mode, int Copies, int ReportType, const QString& ReportName);
    // Prints a packet's rows (none: the stored rows of PacketID) on Printer.
    void PrintPacket(QList<TPrintPacketRow> Rows, const QString& Printer, bool Preview, int64_t PacketID);
    void ActionPrintPacketExecute();
    // "Ценники, стеллажки, штрих-коды": the chosen rows' batches on the
    // price-tag list; the choice of "Печать карточек" is kept while the list stands.
    void ActionPrintCennikExecute();
    QAction* ActionPrintCennik = nullptr;
    int PrintKartResult = 0;
    bool PrintOnlyNotREcepted = false;
    // The fiscal receipt of the whole invoice through the register script.
    void PrintCash(bool WithQuestion, bool Correction);
    bool PrintCashEnabled() const;
    // Report variables of the invoice's papers (the manager asks before building).
    void NeedRepoData(TRepoManager* Manager);
    void NeedRepoPrihData(TRepoManager* Manager);
    void RepoManagerAfterPrint(TRepoManager* Manager);
    void CashAfterPrint();
    TOutInvoicePrintHeader PrintHeader();

    // ---- scanning (OutInvoiceFormScan.cpp)
    // The scanner's code: an organisation's code chooses the buyer, any
    // other goes to SetBarcode; the code is consumed. Nothing while no
    // invoice is open.
    void ScannerEvent(QString& Code);
    // "Ввести марку или штрихкод вручную": a typed code the way of a scanned one.
    void NScanClick();
    // "Удалить все марки в накладной" (asked first).
    void NClearMarksClick();
    QAction *NScan = nullptr, *NClearMarks = nullptr;
    // The typed code's prompt (tests put a fake here); unset: "Ввод данных:".
    std::function<bool(QString& Code)> AskCode;
    // Bar codes and marks into the rows (tests replace its host's questions and sounds).
    std::unique_ptr<TOutInvoiceScanner> Scanner;

    // ---- the state systems (OutInvoiceFormStateServices.cpp)
    // "МДЛП обмен": the marks to MDLP or the withdrawal registrar, then read again.
    void ActionMDLPExecute();
    // "ГИС ?": the marks' states in GIS MT, the remarks in a log window.
    void ActionGisMTCheckExecute();
    // "Из поздних..": marks of the documents made later from the rows.
    void ActionLoadMarksFromLaterInvoicesExecute();
    // "-> в ЕГАИС" (the button, or NExportEgais of the export menu).
    void ActionEGAISExecute(QAction* Clicked);
    // "Чек в ЕГАИС": the EGAIS record of the stored document, one window per invoice window.
    void ActionEGAISShowDataFromChequeExecute();
    QAction *ActionMDLP = nullptr, *ActionGisMTCheck = nullptr, *ActionLoadMarksFromLaterInvoices = nullptr;
    QAction *ActionEGAIS = nullptr, *ActionEGAISShowDataFromCheque = nullptr, *NExportEgais = nullptr;
    // The clients the commands use (the program's by default; tests put fakes or stubs here).
    TOutMdlpServices MdlpServices;
    TOutGisMTServices GisMTServices;
    // The open EGAIS window, forgotten when it is freed.
    QPointer<QWidget> FShowEgaisDocParamsForm;

    QSize sizeHint() const override;

protected:
    void closeEvent(QCloseEvent* e) override;
    QMenu* createPopupMenu() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void buildHeader();
    void buildGrid();
    void headerToDocument();
    void documentToHeader();
    void cancel();
    void registerHighlightRules();
    int titleWidth(const TznColumn* Column) const;
    int64_t storageID() const;
    int64_t orgID() const;

    std::unique_ptr<TOutInvoiceDocument> FDoc;
    QPointer<QWidget> FCardsForm;
    TznRefElement* FStorageRef = nullptr;
    TznRefElement* FOrgRef = nullptr;
    TznRefElement* FManagerRef = nullptr;
    TznRefElement* FConsigneeRef = nullptr;
    QString FDefaultCaption;
    bool FAutoShowSumma = true;
    int FSortedIndex = 0;
    int FIsInKeyPress = 0;
    void buildRowMenu();
    void buildScanner();
    void buildExportMenu(QToolBar* Bar);
    void buildStateCommands(QToolBar* Bar);
    void updateStateCommands();
    TOutStateUi stateUi();
    void buildPricingMenu(QToolBar* Bar);
    // The rows the pricing commands take: the selected ones, else all (unset).
    std::function<bool(int64_t IdPrimary)> chosenRows() const;
    // Makes Item the default export and refuses a document that is not saved.
    bool exportRefused(QAction* Item);
    void buildPrintMenus();
    void updatePrintItems();
    void runPaper(const TOutPrintPaper& Paper, TRepoManager& Manager, int Mode);
    void runAfterScript(const QString& FileName, TRepoManager* Manager, bool WithSave, const QString& ErrorHeader);
    void applyRowFilter();
    bool pairConfirmDialog(bool Generate, bool& Save, bool& Close);
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    bool FLoading = false;
    bool FBarsRestored = false;
    QTimer* TimerBalances = nullptr;
    QString FPacketPrinter;  // the packet's printer while a packet prints
};

void RegisterOutInvoiceForm();
