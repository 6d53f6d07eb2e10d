#pragma once
// TInInvoiceForm, "Приходная накладная": the window over one incoming
// invoice (TInInvoiceDoc). It lays out the header editors, the command bar,
// the rows grid and the totals panel; applies the user's rights to each
// state (closed, open, changed); finds invoices by date, number and storage;
// takes goods by id, code, barcode or from the goods directory; keeps the
// quantity columns in step; and answers the partner interfaces other windows
// use to hand goods and documents to it. Every operation on the document
// itself is the document's.
// Qt first: moc reads the partner header only after the Qt ones.
#include <QHash>
#include <QRect>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include "core/DateTime.h"
#include "core/gui/PartnerForms.h"
#include "marking/marks/RowMarks.h"

#include <functional>
#include <memory>

class Exception;
class QAction;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QMainWindow;
class QVBoxLayout;
class TEmptyDateEdit;
class TSelectInvoiceRowForm;
class QMenu;
class TDivAmountForm;
namespace InInvoice {
class TDivNaklDialog;
}
class TConfirmOstatForm;
class TConfirmVarSertForm;
class TGetZakupNacForm;
class TCashForm;
class TNaklNacForm;
struct TReportRequest;
class TPrintNakladPacketForm;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTimer;
class QToolBar;
class QToolButton;
class TSummary;
class TClientDataSet;
class TDataSet;
class TInInvoiceDoc;
class TGetAdvPricesInForm;
class TToolbarHelper;
class IInInvoicePrompt;
class TFbDatabase;
class TMyDBIniFile;
struct TInInvoiceUser;
class TznBarCodeScanerReceiver;
class TznComboEdit;
class TznDBGrid;
class TznRefElement;
class TInInvoiceMarkScanner;
enum class TInCellEditor;
struct TInCellKey;

class TInInvoiceForm : public QWidget,
                       public IInterfaceID,
                       public IInterfaceOpen,
                       public IInterfaceIDInInvoice,
                       public IInterfaceIDGoods,
                       public IInterfaceIDStorage,
                       public IInterfaceBarcode,
                       public IInterfaceCODEGoods,
                       public IInterfaceDateDoc,
                       public IInterfaceNumberDoc,
                       public IInterfaceAutoShowSumma,
                       public IInterfaceFindRecord,
                       public IInterfaceRefGoodsDestination,
                       public IInterfaceRefreshBalancesGoods,
                       public IInterfaceInInvoiceFill,
                       public IMarksListOwner {
    Q_OBJECT
public:
    // Null arguments take the data module's connection and settings.
    explicit TInInvoiceForm(QWidget* Parent = nullptr, TFbDatabase* DB = nullptr, TMyDBIniFile* Ini = nullptr);
    ~TInInvoiceForm() override;
    QString ClassName() const { return QStringLiteral("TInInvoiceForm"); }

    TInInvoiceDoc& Doc() { return *m_doc; }
    // Questions and alerts of the window and its document (tests script them).
    void SetPrompt(IInInvoicePrompt* Prompt);
    // The user whose rights shape the window (the program's user by default);
    // applied at once.
    void SetUser(const TInInvoiceUser& User);
    // The three-way question on closing a changed invoice: 1 save, 5 stay, other: drop.
    std::function<int(const QString& Text)> AskSaveChanges;
    // The text typed for "Ввести марку или штрихкод вручную"; false on cancel.
    std::function<bool(QString& Code)> AskCode;

    QAction* Action(const QString& Name) const { return m_actions.value(Name); }

    // The mark list's view of this invoice (InInvoiceFormMarksList.cpp).
    bool MarksIsIncoming() const override { return true; }
    TClientDataSet& MarksTaThis() override;
    TClientDataSet& MarksCDSMarks() override;
    int64_t MarksDocReasonID() const override;
    bool MarksCheckQNT() const override;
    void MarksDeleteMark() override;
    void MarksSaved() override;

    // ---- states and commands
    void SetCaption();
    bool DocIsChanged() const;
    void SetDocIsChanged(bool Value);
    // Closes the open invoice; false when the user stayed or the save failed
    // (the invoice stays open with its changes).
    bool CloseInvoice(bool WithoutSave = false);
    // "Новый": a new invoice on the chosen storage.
    bool NewInvoice();
    // "Открыть": the invoice of the typed date, number and storage (and reason).
    bool OpenByNumber();
    // "Сохранить": true when written.
    bool SaveInvoice();
    // "Отменить": drops the changes and reopens the stored invoice (a new one is closed).
    void CancelChanges();
    // Deletes the current row, or the selected rows, with their marks.
    void DelRecord();
    // "Ввести марку или штрихкод вручную".
    void EnterCodeByHand();
    // Recomputes and shows the totals.
    void ShowSummary();
    // The row filter: only the selected rows while On.
    void SetFilterSelected(bool On);
    // The supplier chosen in the header.
    void SetIDOrg(int64_t ID);
    int64_t IDOrg() const;
    void SetIDDocReason(int64_t ID);
    // A new invoice starts not shipped where the settings say so (by storage and reason).
    void SetDefaultNotShipped();
    // The user who made the open invoice, shown by name ("[id]" without one).
    void SetActiveIDUser(int64_t ID);
    int64_t FActiveID_User = 0;
    // The totals text of an amount: 2 decimals, or 3 with trailing zeros past
    // the regional currency decimals cut (SummaNaklad4Decimals).
    static QString SumText(double Value, bool ThreeDecimals, int RegionalDecimals = 2);

    // ---- partner interfaces
    void SetActiveID(int64_t Value) override;
    int64_t GetActiveID() override;
    void SetIDInInvoice(int64_t Value) override { SetActiveID(Value); }
    int64_t GetIDInInvoice() override { return GetActiveID(); }
    void SetIDGoods(int64_t Value) override;
    int64_t GetIDGoods() override;
    void SetIDStorage(int64_t Value) override;
    int64_t GetIDStorage() override;
    void SetBarcode(const QString& Value) override;
    QString GetBarcode() override;
    // Whether a barcode scanned or typed for the current row, which has
    // goods, may be set there. A barcode stays with its goods: the code of
    // those goods may; the code of other goods may not and brings their row
    // (found or added) instead; a code no goods item knows may when the user
    // agrees.
    bool BarcodeFitsRow(const QString& Code);
    void SetCODEGoods(const QString& Value) override;
    QString GetCODEGoods() override;
    void SetDateDoc(TDateTime Value) override;
    TDateTime GetDateDoc() override;
    void SetNumberDoc(int Value) override;
    int GetNumberDoc() override;
    void SetAutoShowSumma(bool Value) override;
    bool GetAutoShowSumma() override;
    bool FindRecord(const QString& FName, const QString& FValue) override;
    bool IsOpened() override;
    // The stored invoice ID (0: the one shown) on its row IDRow (0: the first
    // row), once the shown invoice is closed (asking to save a changed one).
    void Open(int64_t ID, int64_t IDRow) override;
    bool IsOpening() override;
    void ShowForm() override;
    int64_t AddFromRefGoods(int64_t ID) override;
    void RefreshBalancesGoods() override;

    // ---- pricing and division of quantities
    // Shows the markup or the division dialog modally (tests fill it
    // instead); true on OK.
    std::function<bool(TNaklNacForm&)> ExecNacDialog;
    std::function<bool(TDivAmountForm&)> ExecDivAmount;
    // "Расценка": "Стандартный диалог", by fixed prices and alternative
    // groups (Variant 0 or 1), a pricing script entry.
    void NStdNacClick();
    void NNacAltGrClick(int Variant);
    void PMPricesItemClick(QAction* Item);
    // "Делитель товара в накладной" and "Делитель тов.".
    void NDivideAmountClick();
    void BtnGoodsDivideClick();
    // The default item of "Расценка" by index, per workstation.
    void SaveDefaultPMPrices();
    void RestoreDefaultPMPrices();
    // IDPRIMARY of the rows marked in the grid.
    QSet<int64_t> SelectedKeys();
    QMenu* PMPrices = nullptr;
    int64_t ActiveNacGroup = 0;
    bool activepartialdiscount = false;

    // ---- division of the invoice and automation templates
    // Shows the division dialog modally (tests fill it instead); true on OK.
    std::function<bool(InInvoice::TDivNaklDialog&)> ExecDivNaklDialog;
    // "Раздробить".
    void SpButtonDivNaklClick();
    // Moves the rows of the criterion into a new invoice and opens it in a
    // new window placed beside this one (returned; nullptr on failure). This
    // window shows its invoice again.
    TInInvoiceForm* DivideInvoice(int Mode);
    // Places this window 40 pixels right of and below (CurrLeft, CurrTop),
    // 40 smaller, and within the screen.
    void IncPos(int CurrLeft, int CurrTop);
    // Shows another window 40 pixels right of and below this one (in the
    // main window's work area when this window stands there).
    void PlaceBeside(QWidget* Form);
    // Applies the automation template of that name ("Применить шаблон автоматизации").
    void TemplateMenuItemClick(const QString& Name);

    // ---- passing the goods on
    // Shows the transfer dialog modally (tests fill it instead); true on OK.
    std::function<bool(TConfirmOstatForm&)> ExecConfirmOstat;
    // Makes the receipt window of "В новый чек розницы" (a new till window by default).
    std::function<TCashForm*()> NewReceiptWindow;
    // "->Расход": the rows into a new or the open outgoing invoice or a new
    // receipt; the target window (nullptr when nothing passed).
    QWidget* SpButtonDoPeresClick();
    QWidget* CheckPerebros();

    // ---- printing
    // "Накладная" (Variant empty), "Накладная (вторая форма)" ("Var2"),
    // through the report manager with the invoice's variables; Copies 0
    // leaves the count to the chooser.
    void PrintNaklad(const QString& VariantName = QString(), int Copies = 0, int Mode = 0,
                     const QString& ReportExt = QString(), const QString& ReportName = QString());
    // A report group of the invoice ("Реестр цен", "Протокол согласования цен"...).
    void PrintGroup(const QString& GroupName, const QString& OnlyVital = QString());
    // The variables of every report of the invoice.
    void NeedRepoData(TReportRequest& Request);
    bool AfterPrintNeedSave = false;
    // Packets of printed forms: the entries of Dataset (fields DOC_TYPE,
    // NAME, COPIES) or, without one, the stored packet PacketID; one save
    // after the whole packet when the after-print script asks for it.
    void PrintPacket(TDataSet* Dataset, const QString& PrinterName, bool Preview, int64_t PacketID);
    // "Печать пакета документов": the packet dialog (the supplier's fixed
    // packet, else the one used last), then the chosen rows on its printer.
    // Tests answer the dialog through PacketDialog.
    std::function<int(TPrintNakladPacketForm& Form)> PacketDialog;
    void ActionPrintPacketExecute();
    // The script of "scriptafterprint" after each printed report.
    void RepoManagerAfterPrint(TReportRequest& Request);
    int PacketPrinting = 0;
    // A copy of the rows for the reports, rebuilt for each one.
    TClientDataSet* CDSPrint() const { return m_cdsPrint.get(); }

    // ---- filled by another window (the outgoing invoice's paired invoice)
    bool FillIsOpened() override { return IsOpened(); }
    int64_t FillActiveID() override { return GetActiveID(); }
    void FillLoad(int64_t ID) override { SetActiveID(ID); }
    void FillNewOpen() override { NewInvoice(); }
    void FillSetOrg(int64_t ID) override { SetIDOrg(ID); }
    void FillSetStorage(int64_t ID) override { SetIDStorage(ID); }
    TDateTime FillDateDoc() override;
    void FillSetDateDoc(TDateTime Value) override { SetDateDoc(Value); }
    int64_t FillDocReason() override;
    void FillSetDocReason(int64_t ID) override { SetIDDocReason(ID); }
    QString FillText(const QString& Edit) override;
    void FillSetText(const QString& Edit, const QString& Value) override;
    TDateTime FillDateShipping() override;
    void FillSetDateShipping(TDateTime Value) override;
    TDataSet* FillRows() override;
    TDataSet* FillMarks() override;
    void FillSetRecord() override;
    void FillBeginUpdate() override;
    void FillEndUpdate() override;
    bool FillChanged() override { return DocIsChanged(); }
    void FillSetChanged(bool Value) override { SetDocIsChanged(Value); }
    void FillSave() override { SaveInvoice(); }
    void FillClose() override { close(); }
    void FillShow() override { ShowForm(); }

    // ---- import of suppliers' invoices
    // The header and rows shown again after the import window filled the document.
    void ShowImported();
    // "Импорт": the import window joined to this one, for the header's supplier.
    class TImportInvoiceForm* OpenImportForm();
    // "Автоматический импорт накладной (по индивидуальным настройкам поставщика)".
    void NImportAutoClick();
    // The open-file dialog of the import windows opened here (tests answer it).
    std::function<QString(const QString& Caption, const QString& Dir, const QString& Filter)> AskImportFile;
    QMenu* ImportPopup = nullptr;

    // ---- in-cell editing of the rows grid
    // Opens the value window of the selected column for the key (a typed
    // character, Enter or none for "Редактировать поле"); true when the key
    // was taken.
    bool EditSelectedField(const TInCellKey& Key);
    int IsInKeyPress = 0;
    // The directory choice of a producer (of a country when given), a
    // country or a certifier filtered by the typed text; 0 when cancelled.
    std::function<int64_t(TInCellEditor Kind, const QString& Filter, int64_t Country)> SelectFromDirectory;
    // A producer chosen for the current row (in edit mode): a row not yet
    // saved takes the producer's barcode in place of an empty barcode or the
    // program's own batch barcode; the registered price is looked up again.
    void ApplyProducer(int64_t ID);

    // ---- batch details of the rows
    // The producer and certifiers of the last posted row, for "Повторить".
    int64_t LastProducer = 0, LastSertif = 0, LastAnalize = 0;
    // "Автоматически заполнять поля": a new row without earlier prices takes
    // the last posted row's producer, certifier or analysing body when checked.
    void FillAutoFields();
    // VAT, producer and automatic fields of a row whose goods were just given.
    void newGoodsDefaults(int NDS, int64_t Producer);
    // The row of the goods a barcode names: the current row when it has no
    // goods; with NewRow the row of those goods with that barcode when the
    // invoice has one, else a new row.
    void addBarcodeRow(const QString& Code, bool NewRow);
    // The quantity column becomes the selected one.
    void selectQuantity();
    // "Автопоиск пропущенных полей" (kept by the workstation): after a move
    // to another row the first empty required column is selected.
    QAction* NAutoFields = nullptr;
    // "Накладная по-умолчанию помечается как не отгруженная": a check mark
    // kept by the workstation.
    QAction* NDefaultStopPR = nullptr;
    // Selects the leftmost shown column whose required field of the current
    // row is empty (goods, batch, prices, quantity, series, dates, papers);
    // the selection stays when none is.
    void NextField();
    // The current row changed: the required column, and the windows that
    // follow the row.
    void TaThisAfterScroll();
    // "Все карточки с данным кодом" and "Все карточки с данным штрих.кодом":
    // the batch window for the row's goods or barcode.
    void NF12Click(bool ByBarcode);
    // "Повторить": the selected producer or certifier column takes the last posted row's.
    void NRetryClick();
    // "Серт.органы": certifiers found by the templates of the rows' certificate and analysis numbers.
    void SpButtonSetSertifNameClick();
    std::function<bool(TConfirmVarSertForm&)> ExecConfirmVarSert;
    // "Сортировка..": 0 none, by code, batch, name, VAT, box then name.
    int SortedIndex() const { return m_sortedIndex; }
    void SetSortedIndex(int Value);
    // "Цены произв.": producer's prices from the registered prices.
    void SpButtonSetReestrCensClick();
    // "Закуп.цены": purchase or producer's prices counted back from the sale prices.
    void NacenkaZakupButtonClick();
    std::function<bool(TGetZakupNacForm&)> ExecZakupNac;
    // Batch data from other documents: the same series in earlier invoices
    // (with or without the producer), the invoice of the found series, its
    // attributes, certificates of the supplier's earlier batches, producers'
    // barcodes stored and fetched, the price register of the row's barcode
    // and the supplier's number among other invoices.
    void SearchSeries(bool WithProducer);
    void OpenFoundSeriesInvoice();
    void CopyFoundSeriesAttributes();
    void NCheckSertifClick();
    void NSaveBarcodeInReestrClick();
    void N11Click();
    void NShowRegistryClick();
    void BtnCheckNumberClick();
    // "Разместить в отчете по выявленным забракованным сериям (ручной набор)";
    // the parameters (which rows, date, comment) are kept for the next time.
    void N32Click();
    int bsCheckRec = 0;
    TDateTime BSDate_doc = 0;
    QString bsComments;
    std::function<bool(int& Choice, TDateTime& Date, QString& Comment)> QueryBadSeriesParams;
    // The modal message of the series search ("!").
    std::function<void(const QString&)> ShowMessage;
    // ---- rejected series and quarantine
    // "Забракованные серии по всему документу": the filters are removed, every
    // row is matched against the rejected-series lists and the report shown.
    void ActionBadSeriesAllExecute();
    // "Забракованные серии по данному коду " (WithSeria false) and "Поиск в
    // браке по выбранной серии": the search window for the row's goods.
    void ActionBadSeriesToNNExecute(bool WithSeria);
    // Checks the kind item Kind (1..K), or with 0 "Фильтровать все с браком"
    // and every kind item, and applies the filter.
    void SetBadSeriesKindChecked(int Kind, bool On);
    // The row filter: the checked kinds of rejection and the selected rows.
    void ApplyBadSeriesFilter();
    // "Заблокировать/снять блок (Карантин)" on the current row.
    void ActionInInvoicesRowsBlockExecute();
    QMenu* MenuBadSEries = nullptr;
    QAction* NFilterAll = nullptr;
    QList<QAction*> BadSeriesKindItems;

    // ---- header: financing, consignor, manager, contract, payment term, register
    // The supplier list of the reason's invoice type: own storages (1), buyers (2), suppliers.
    void SetOrgFilterByDocReason();
    // Marks an open invoice changed and, with the automatic totals, recomputes them.
    void SetInvoiceChanged();
    // A consignor chosen: its manager, when it has one, becomes the invoice's.
    void EditConsignorUserVibor();
    // The consignor list follows the supplier's head organisation when CheckAutoParent is on.
    void CheckAutoParentClick();
    // A supplier chosen for a new invoice: the manager of the consignor or of
    // the supplier, and the supplier's payment term of the season in days.
    void EditOrgUserVibor();
    // The term in days sets the deadline (from the document date, else today);
    // the deadline sets the days.
    void editSrokDaysChange();
    void SrokEdit1Change();
    // The contract dialog for the supplier ("Не указан контрагент" without one).
    void EditContractsButtonClick();
    // The register pick of an invoice (the button of the number).
    void EditNumberDocButtonClick();
    // The summer term from the summer start up to the winter start, else the
    // winter term; an unset winter start gives the summer term, an unset
    // summer start the winter term.
    static int SeasonPayTerm(const QDate& Today, int Summer, int Winter, int WinterDay, int WinterMonth, int SummerDay,
                             int SummerMonth);
    // The contract dialog (OrgID, current contract) -> chosen; the register pick
    // (storage, date, current invoice) -> chosen id, 0 for none. Tests answer them.
    std::function<int64_t(int64_t OrgID, int64_t ContractID)> SelectContract;
    std::function<int64_t(int64_t Storage, TDateTime Date, int64_t CurrID)> SelectFromRegister;
    // Shipping and acceptance: the date sets the check mark; the check mark
    // takes the document date (shipping) or today (acceptance), or clears it.
    void SetInvoiceDateShipping(TDateTime Value);
    void CheckShippingClick();
    void SetInvoiceDTAccepted(TDateTime Value);
    void CheckDTAcceptedClick();
    QCheckBox *CheckShipping = nullptr, *CheckDTAccepted = nullptr;
    TEmptyDateEdit *EditDateShipping = nullptr, *EditDTAccepted = nullptr;
    // The supplier's acceptance of marked goods: "Прямой", "Обратный" or "-".
    QLabel* LabSentTypeORG = nullptr;
    TznComboEdit* EditFinance = nullptr;
    TznComboEdit* EditConsignor = nullptr;
    TznComboEdit* EditManager = nullptr;
    QCheckBox* CheckAutoParent = nullptr;
    QLineEdit* EditContracts = nullptr;
    TEmptyDateEdit* SROKEdit = nullptr;
    QLineEdit* editSrokDays = nullptr;

    // ---- check mode "Сверка"
    // Entering (On) needs open rows; leaving reports the differences and
    // stays in the mode unless the user confirms.
    void ActionCheckQNTExecute(bool On);
    // A scanned code shorter than 15 characters in the mode: counts one unit
    // of its row (barcode, else GTIN; the next row not yet full), or replaces
    // the barcode of a row the user picks.
    void CheckScan(const QString& Code);
    // Shows the row choice modally (tests answer it); true on OK.
    std::function<bool(TSelectInvoiceRowForm&)> ExecSelectInvoiceRow;

    // ---- marks by scanning, from the buffer, and the state services (InInvoiceFormMarkScan.cpp)
    // The decision for a scanned mark and the buffer pass, over this window's
    // prompt; made on first use.
    TInInvoiceMarkScanner& MarkScanner();
    // "Из буфера": the buffered marks of the last 30 days placed on the rows.
    void ActionMarksFromBufExecute();
    // The sounds of the marks ("InvoiceMarkInserted"...): the local settings' by default.
    std::function<void(const QString& Event)> PlayMarkSound;
    // "ГИС ?": the status of every mark at GIS MT (the shop's local module
    // when the workstation names one), the remarks kept per mark.
    void ActionGisMTCheckExecute();
    // "МДЛП обмен": the re-registration (391) of the marks of a saved return.
    void ActionMDLPExecute();
    // The sending of the 391 document for the invoice (the MDLP client's by default).
    std::function<void(int64_t IDInvoice)> SendOutcome391;
    // The text window of a report (ShowLogText by default; tests read it).
    std::function<void(const QString& Text, const QString& Caption)> ShowReportText;
    // "Марки": the mark list of the current row (the outgoing invoice's
    // window too), which edits this window's marks.
    void ActionMarksExecute();
    // "Из поздних..": the marks of the same batches found in the documents
    // that moved them on, added on the user's yes.
    void ActionLoadMarksFromLaterInvoicesExecute();
    // "-> в ЕГАИС": the act of fixing barcodes on the balance (3.8) of the
    // saved invoice, asked with the reason as its comment.
    void ActionEGAISExecute();
    // The sending of the act (the marking library's by default).
    std::function<void(int64_t IDInvoice)> SendActFixBarcode;
    // A question with an extra button: 1 yes, 5 the extra button, other no
    // (the program's GetConfirm by default; tests answer it).
    std::function<int(const QString& Text, const QString& Extra)> AskWithExtra;
    // "Показать данные в ЕГАИС": the EGAIS record of the saved invoice.
    void ShowEgaisData();
    // The header line "Путевой лист": the number and date of the waybill that carries the saved invoice ("-" none).
    void CheckWaybillInfo();
    QLabel *LabWaybillInfoNum = nullptr, *LabWayBillInfoDT = nullptr;

    // ---- cell buttons
    // The button of a cell of the field: marks, producer and certifier
    // choosers, goods directory ("NAME"), goods search ("ID_GOODS"), barcode
    // editor, rejected series of the series, the calendar of a date column.
    void GridEditButtonClick(const QString& FieldName);
    // The goods search by the row's name, capacity and price -> goods (0: none);
    // the calendar (false: cancelled). Tests answer them.
    std::function<int64_t(const QString& Name, const QString& PlaceCap, const QString& Price)> ChooseGoods;
    std::function<bool(TDateTime& Date)> AskCalendarDate;
    // The price list of "AdvPricesIn" (tests fill it instead); true on OK.
    std::function<bool(TGetAdvPricesInForm&)> ExecAdvPrices;

    // ---- additional information
    // Builds the bars of the value types of the chosen reason (values typed
    // so far stay with the bars that stay).
    void RestorePanels();
    // The tool-bar area: commands, header and additional-information bars.
    QMainWindow* ControlBar = nullptr;
    // Keeps the layout of the bars (places and the visibility of those the
    // user may hide) for the next window; the commands, number, date,
    // supplier, storage and shipping bars are always shown.
    void SavePanels();
    static const QStringList& FixedBars();
    // The tool-bar menu: one check item per bar the user may hide.
    void PopupMenuToolBarsPopup(QMenu* Menu);

    // ---- row marks and the grid's pop-up menu
    enum { SelectAllRows = 0, SelectNoRows = 1, SelectInvert = 2, SelectWeighed = 3 };
    // Marks every row, none, the inverse, or adds the weighed goods; then the totals.
    void SelectAll(int SelType);
    int SelectedCount();
    // "Ценники": the chosen rows of the saved invoice put on the price-tag
    // list; the choice of "Печать карточек" is kept while the list stands.
    void ActionPrintCennikExecute();
    int PrintKartResult = 0;
    bool PrintOnlyNotREcepted = false;
    // "Удалить все марки в накладной" (asked first).
    void ClearMarks();
    // A scanned code: an organisation's barcode becomes the supplier, any
    // other code goes to SetBarcode. Nothing without an open invoice.
    void ScannerCode(const QString& Code);
    // The receiver of the program's scanner (ScannerCode while an invoice is open).
    TznBarCodeScanerReceiver* Scanner = nullptr;
    // "Редактировать выделенный товарный код": the goods card of the row
    // (EditGoodsCard when set, else the goods directory's editor).
    void EditGoodsOfRow();
    std::function<void(int64_t IDGoods)> EditGoodsCard;
    // The grid's pop-up menu (made on first need).
    QMenu* GridPopupMenu();

    // ---- widgets (tests reach them)
    QDateEdit* EditDateDoc = nullptr;
    QLineEdit* EditNumberDoc = nullptr;
    TznComboEdit* EditStorage = nullptr;
    TznComboEdit* EditOrg = nullptr;
    QComboBox* EditDocReason = nullptr;
    QLineEdit* EditNumberDocOrg = nullptr;
    TznDBGrid* Grid = nullptr;
    QLabel* LabUserName = nullptr;
    QLabel *LabSumma = nullptr, *LabSummaTov = nullptr, *LabSummaNDS = nullptr, *LabSummaOut = nullptr,
           *LabSummaTovOut = nullptr, *LabSummaNacen = nullptr, *LabSummaNacenPerc = nullptr, *LabSummaKol = nullptr,
           *LabSummaUpa = nullptr, *LabCntMarks = nullptr, *LabCNTMarkingRows = nullptr;
    QTimer* TimerBalances = nullptr;
    double ActiveInvoicePercent = 0;

    QSize sizeHint() const override { return QSize(1180, 640); }

protected:
    void closeEvent(QCloseEvent* Event) override;

private:
    void buildUi();
    QAction* addAction(QToolBar* Bar, const QString& Name, const QString& Caption, const QString& Key = QString());
    bool right(const char* Key) const;
    void alert(const QString& Msg, const QString& Header, int Type);
    void fillReasons();
    void headerToDoc();
    void docToHeader();
    void storageChosen(int64_t ID);
    void guarded(const QString& Caption, const std::function<void()>& Work);
    // An error under Header: the user's text of it (Russian for an engine
    // error, its own text under "Подробности:"), logged; a warning for a
    // value the user typed.
    void showError(const Exception& E, const QString& Header);
    void buildPricingCommands(QToolBar* Bar);
    bool rowsToConvert();
    void buildPrintMenu(QToolBar* Bar);
    void buildImportMenu(QToolBar* Bar);
    void buildDivisionCommands(QToolBar* Bar);
    void buildGridColours(QToolBar* Bar);
    void buildGridEditing();
    void buildBatchDetails(QToolBar* Bar);
    void buildBatchDataCommands();
    void priceFirstChanged();
    void producerChanged();
    int m_sortedIndex = 0;
    QMenu* m_sortMenu = nullptr;
    void rowRegistryPrice();
    void updatePrintItems();
    void buildBadSeriesMenu(QToolBar* Bar);
    void buildHeaderEditors();
    QToolBar* headerBar(const char* Name, const char* Caption, bool LineBreak);
    void buildCheckModeAction(QToolBar* Bar);
    void buildMarkCommands(QToolBar* Bar);
    void buildCellButtons();
    void buildAdvInfoBars();
    void buildSelectionCommands();
    void buildScanner();
    void updateSentType();
    void setManager(int64_t ID);
    void setCheckedDate(QCheckBox* Check, TEmptyDateEdit* Edit, TDateTime& Stored, TDateTime Value);
    void watchAdvEditor(QWidget* Editor);
    void advInfoToDoc();
    void docToAdvInfo();
    void updateCheckColumn();
    void headerEditorsToDoc();
    void docToHeaderEditors();
    void updateHeaderEditors(bool Open, bool HeaderRight);
    void openStored(int64_t ID, int64_t IDRow);

    std::unique_ptr<TInInvoiceDoc> m_doc;
    std::unique_ptr<TRowMarksEnv> m_markEnv;
    std::unique_ptr<TInInvoiceMarkScanner> m_markScan;
    std::unique_ptr<TSummary> m_summary;
    std::unique_ptr<TClientDataSet> m_cdsPrint;
    TMyDBIniFile* m_ini = nullptr;
    IInInvoicePrompt* m_prompt = nullptr;
    std::unique_ptr<TInInvoiceUser> m_user;
    TznRefElement* m_storageElement = nullptr;
    TznRefElement* m_orgElement = nullptr;
    QHash<QString, QAction*> m_actions;
    bool m_destroying = false;
    bool m_barsRestored = false;
    QString m_userName;
    TToolbarHelper* m_toolbarHelper = nullptr;
    bool m_filterSelected = false;
    int m_headerSync = 0;
    QSet<int64_t> m_filterKeys;
    TznRefElement* m_financeElement = nullptr;
    TznRefElement* m_consignorElement = nullptr;
    TznRefElement* m_managerElement = nullptr;
};

// Whether a reason falls under the not-shipped list of the settings: an
// empty list takes every reason; else its id or its code is in the list
// (items split by ";" or ",", trimmed, any case).
bool NotShippedByReason(const QString& List, int64_t IDReason, const QString& CodeReason);

// Registers the window class TInInvoiceForm by its right.
void RegisterInInvoiceForms();
