#pragma once
// TInInvoiceDoc: one incoming invoice (receipt of goods) held in memory — the
// header, the rows with their batches (TaThis), the marks (CDSMarks), the rows
// and marks deleted since opening (TaThisDEL, CDSMarksDel) and the quantities
// per goods (FQuantities) — with its opening, its row logic (refill, prices,
// sums, balances) and its one save. The invoice window is a view over it; the
// import, the automatic saver, the return-invoice script and the division of
// an invoice use it without a window (NoDialog).
//
// Questions and alerts go through one prompt interface (IInInvoicePrompt):
// the program's default asks the user and shows desktop alerts; tests give
// scripted answers. Under NoDialog every question is answered "no" unasked.
#include "core/ClientDataSet.h"
#include "core/Currency.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/Rational.h"
#include "core/Variant.h"
#include "goods/PricingRules.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

class TFbDatabase;
class TFbTransaction;
class TMyWait;
class TMyDBIniFile;
class TSummary;

// Questions and alerts of the document.
class IInInvoicePrompt {
public:
    virtual ~IInInvoicePrompt() = default;
    // A yes/no question; true for "yes" (OK).
    virtual bool Confirm(const QString& Text) = 0;
    // A desktop alert.
    virtual void Alert(const QString& Msg, const QString& Header, TMsgDlgType Type) = 0;
};
// Asks through the data module's question hook and shows desktop alerts.
IInInvoicePrompt* DefaultInInvoicePrompt();

// What the document needs to know of the user; the program's user by default.
struct TInInvoiceUser {
    std::function<bool(const QString& Key)> GetAccess;
    std::function<bool()> IsAdmin;
    std::function<int64_t()> ID;
};
TInInvoiceUser ProgramInInvoiceUser();

// The reason a new invoice starts with: none when the shop turns the default
// off ("InInvoicesNoDefaultDocReason"); else the one last saved at this
// workstation ("LastOsnov" of the window's section of the local settings)
// while it is an incoming reason in use; else the shop's one plain incoming
// reason (not a transfer, return or till reason) when it has exactly one.
int64_t DefaultInInvoiceReason(TFbDatabase* DB, TMyDBIniFile* Ini,
                               const QString& Section = QStringLiteral("TInInvoiceForm"));

// Hooks filled by other libraries at start-up.
struct TInInvoiceHooks {
    // Queues a refresh of balances in the open windows (set by the program).
    std::function<void()> RefreshBalancesDeferred;
    // Stores the producers' barcodes of every row of a saved document (the
    // producers' barcode directory by default); raises on failure.
    std::function<void(TFbDatabase* DB, int64_t IDInvoice)> StoreProducersBarcodes;
};
TInInvoiceHooks& InInvoiceHooks();

// The header of an incoming invoice.
struct TInInvoiceHeader {
    TDateTime DateDoc = 0;
    QString NumberDoc;                 // as typed; stored as an integer
    TDateTime TimeDoc = 0;
    int64_t IDStorage = 0;
    int64_t IDDocReasons = 0;
    int64_t IDOrgs = 0;
    int64_t IDOrgsConsignor = 0;
    int64_t IDOrgsAgent = 0;
    int64_t IDOrgsSourceOfFinance = 0;
    int64_t IDContracts = 0;           // FID_CONTRACTS
    QString NumberDocOrgs;
    TDateTime DateDocOrgs = 0;
    QString NumberFactOrgs;
    TDateTime DateFactOrgs = 0;
    TDateTime PayDeadline = 0;
    TDateTime DateShipping = 0;        // InvoiceDateShipping: 0 = not shipped
    TDateTime DTAccepted = 0;          // InvoiceDTAccepted: 0 = not accepted
    QString InfoOrg, InfoStorage, InfoReason, InfoPreq;
    QString CashSerialNum, CashSession, CashNumberDoc;
    QString CashSerialNumberFN, CashRegNumberFN, CashNumberDocFN, CashSignDocFN;
    int64_t IDDBUsers = 0;
    // The texts the editors show for storage, supplier and reason; "( Не найдено! )"
    // marks a choice that is no longer in the reference book.
    QString StorageText, OrgText, ReasonText;
    // Additional values by type id (Null: empty editor).
    QMap<int64_t, Variant> AdvValues;
};

class TInInvoiceDoc {
public:
    explicit TInInvoiceDoc(TFbDatabase* DB = nullptr, TMyDBIniFile* Ini = nullptr);
    ~TInInvoiceDoc();
    TInInvoiceDoc(const TInInvoiceDoc&) = delete;
    TInInvoiceDoc& operator=(const TInInvoiceDoc&) = delete;

    // ---- state
    TInInvoiceHeader Header;
    TClientDataSet TaThis;       // the rows (key IDPRIMARY)
    TClientDataSet CDSMarks;     // marks by the row's IDPRIMARY
    TClientDataSet TaThisDEL;    // ID, ID_CARDS of saved rows deleted since opening
    TClientDataSet CDSMarksDel;  // ID of saved marks deleted since opening
    int64_t FActiveID = 0;       // 0: new (or closed)
    // The change stamp of the stored header as this document read it, or as
    // its own last save left it (datamodule/DocStamp.h); 0 for a new one.
    // The save refuses when the stored stamp is another one by then.
    int64_t FStamp = 0;
    int64_t FIDImportInvoice = 0;
    TDateTime FActiveDateShipping = 0;  // the stored shipping date
    bool NoDialog = false;
    bool DisablePriceWarnings = false;
    bool NacAltGrChecked = false;
    bool CheckMode = false;      // "Сверка"
    QString MSGResult() const { return FMSGResult; }
    bool DocIsChanged = false;
    bool FIsOpening = false;
    // Pricing of the storage (set with the storage).
    int FIsWHSStorage = 0;
    int64_t FID_PARENT_ORG = 0;
    int fFirstNacenType = 0;
    int fFirstPercentFormulaGNVLS = 0;
    // Rounding of sale prices (the last pricing dialog's choices).
    int ActiveRounding = 0, ActiveRoundingIsLiveneed = 0;
    bool ActiveRoundingUp = false, ActiveRoundingUpIsLiveneed = false;
    // Re-entry counters of the row handlers.
    int CalcFieldsDisabled = 0;
    int FDisableIDGOODSOnChange = 0;
    int FPriceChanging = 0;
    bool AutoShowSumma = true;
    // The wait window of a long operation (stop honoured between steps).
    TMyWait* Wait = nullptr;
    // The section of the local settings ("LastOsnov", "LastManager_").
    QString SettingsSection = QStringLiteral("TInInvoiceForm");

    void SetPrompt(IInInvoicePrompt* Prompt) { m_prompt = Prompt; }
    void SetUser(TInInvoiceUser User) { m_user = std::move(User); }
    TFbDatabase* Database() const { return m_db; }
    TMyDBIniFile* Ini() const { return m_ini; }
    // Told every select the document reads, with its values (benchmarks replay them).
    void SetReadLog(std::function<void(const QString& SQL, const std::vector<std::pair<QString, Variant>>& Params)> Log);

    // ---- quantities per goods
    void AddGoodsQuantityOld(const TRational& Q, int64_t IDGoods);
    void AddGoodsQuantity(const TRational& Q, int64_t IDGoods);
    TRational GetGoodsQuantity(int64_t IDGoods) const;
    TRational GetGoodsQuantityOld(int64_t IDGoods) const;

    // ---- opening
    // ID 0 reopens the current document, -1 prepares a new one, else opens
    // that one; IDRow not 0 makes that row current. False (closed, the
    // error alert shown) on failure.
    bool OpenInvoice(int64_t IDRow, int64_t ID);
    void LoadMarks();
    // Shows the contract FID_CONTRACTS in ContractText and marks the document
    // changed; an unknown contract leaves the text empty.
    void CheckContracts();
    QString ContractText;
    // The totals of the rows by VAT rate (the sale side by NDS_OUT, the
    // purchase side by NDS).
    void GetSummary(TSummary& Summary);
    void CloseInvoice();

    // ---- rows
    // Between BeginReads and EndReads (nested pairs allowed) the row refills
    // share one read transaction and their prepared statements: for callers
    // that enter many rows at once (imports, scripts).
    void BeginReads();
    void EndReads();
    // Appends a row (in insert state) for the caller to fill and PostRow.
    void AppendRow();
    // Sets the goods of the current row (in edit or insert) and refills it.
    void SetGoods(int64_t IDGoods);
    // Posts the current row with its sums and keeps the quantity book.
    void PostRow();
    // Deletes the current row (remembered for the save when stored).
    void DeleteRow();
    // The goods of a scanned barcode: the goods table first, then the
    // producers' barcodes; false when neither knows it.
    bool FindGoodsByBarcode(const QString& Code, int64_t& IDGoods, int64_t& IDProducers);
    // Fills the current row (a new one on an empty invoice or while inserting)
    // with those goods and the barcode, refilled and posted.
    void AddBarcodeRow(const QString& Code, int64_t IDGoods, int64_t IDProducers);
    // Adds a text field "goods_groups_<id>" for each goods-group catalogue
    // (before an invoice is opened); the refill of a row's goods fills them
    // with the goods' groups of that catalogue.
    void AddGoodsGroupFields(const QList<int64_t>& CatIds);
    void SetRecord();
    void SetRecordProducer(int64_t ID);
    void SetRecordCountry(int64_t ID);
    void SetRecordIDCertif(int64_t ID);
    void SetRecordIDAnalize(int64_t ID);
    void SetRecordPriceRegistry(int64_t IDGoods, int64_t IDProducers, const QString& Barcode, const QString& GTIN,
                                TDateTime DateProducerOut, TDateTime DateDoc, bool IsLiveNeed);
    void SetRecordAdvPricesList(int64_t IDCards);
    void SetRecordF(bool AllTable);
    void TaThisCalcFields();
    void SetRecordSummary();
    void RefreshBalancesGoodsRecord(TDataSet& DS);
    void RefreshBalancesGoods();
    // The same values for every row, read with one statement (a statement per
    // thousand goods or rows): the refresh of the window's balance timer.
    void RefreshBalancesGoodsAll();
    // The quantity columns of the current row follow one another after a
    // change of QUANTITY_STRING, QUANTITY, QUANTITY_DNMR, PLACE_CAP,
    // QUANTITY_PLACES or QUANTITY_SCATTERED_STRING (the window sets the
    // handlers; imports and scripts fill rows without them). A text that is
    // no quantity, or a value past its column, is put back with a message.
    void SetQuantityHandlers(bool On);
    void QuantityFieldChanged(const QString& Field);
    int FDisableQuantityOnChange = 0;
    // Whether the batch IDCards may stand in the row ThisRow (its IDPRIMARY):
    // false, with a warning listing the other rows, when "NotDoubleKartInNakl"
    // is on, the reason is no transfer (invoice type 1 or 2) and another row
    // with a quantity and no marks already holds that batch (also a row the
    // row filter hides).
    bool CheckCard(int64_t IDCards, int64_t ThisRow);
    // Called when the totals are to be shown again (the window sets it).
    std::function<void()> OnTotalsNeeded;
    void DisableCalcFields() { ++CalcFieldsDisabled; }
    void EnableCalcFields() { if (CalcFieldsDisabled > 0) --CalcFieldsDisabled; }
    // Derived prices after a change of PRICE (CheckRSCena) or PRICE_OUT.
    void CheckCenaInPrihod(bool CheckRSCena);
    // The handler of PRICE and PRICE_OUT: one pass per user change.
    void PriceChanged(bool PurchasePrice);

    // ---- marks
    void AddMark(const QString& Barcode, const QString& SGTIN = QString(), const QString& BoxNumber = QString(),
                 int SentType = 0, int64_t IDMarksBuffer = 0);
    // The check mode counts one more unit of the current row (in edit):
    // QUANTITY_CHECK + 1 in whole units, its text beside it.
    void CountCheckOne();
    void DeleteMark();  // the current mark of CDSMarks

    // ---- saving
    // Checks, questions, the write phase in a transaction of its own and the
    // work after the commit. True when written (saved or deleted).
    bool SaveInvoice();
    // Steps 1-16 alone: false with MSGResult on a refusal.
    bool CheckInvoice();
    // The write phase in the caller's transaction (not committed here). Ids
    // taken by the write are held until TakeWrittenIds after the commit.
    void WriteInvoice(TFbTransaction* TR);
    // After the caller's commit: the new ids enter the document.
    void TakeWrittenIds();
    // What names this document in a refusal: number, date and ID.
    QString Caption() const;
    // After a failed write: the held ids are dropped.
    void DropWrittenIds();
    // Balances, barcodes, script and remembered choices (after the commit).
    void AfterCommit(int64_t IDBefore);

    void LockImportInvoice();
    void UnlockImportInvoice();

    // "ID_GOODS : " + id and "ID_GOODS OLD: " + id.
    QHash<QString, TRational> FQuantities;

    struct Reader;

private:
    struct Written;
    void createDataSets();
    // A field of TaThis by its literal name (looked up once).
    TField* fld(const char* Name);
    // The same field of TaThis or of a clone of it.
    TField* fldOf(TDataSet& DS, const char* Name);
    TRational rowQ(TDataSet& DS, const char* Num, const char* Dnmr);
    void setQ(TDataSet& DS, const char* Num, const char* Dnmr, TRational R);
    void applyHeaderRow(const std::vector<Variant>& Row, const QStringList& Names);
    void newHeader();
    bool confirm(const QString& Text);
    void alert(const QString& Msg, const QString& Header, TMsgDlgType Type);
    void checkStop();
    void writeHeader(TFbTransaction* TR);
    void writeAdvValues(TFbTransaction* TR);
    void writeRows(TFbTransaction* TR);
    void deleteDocument(TFbTransaction* TR);
    void applyBalances(TDataSet& DS, const TRational& All, const TRational& Storage, const TRational& Cards);
    void refillStored();
    void calcRow();
    void refillGoods();
    // Places and loose units of a row read from the database.
    void loadPlaces();
    bool reasonIsSecondary() const;
    // The header of the stored document locked for this save's TR, refused
    // when it is gone, held by another save or changed since it was read.
    void lockStored(TFbTransaction* TR);

    TFbDatabase* m_db;
    TMyDBIniFile* m_ini;
    IInInvoicePrompt* m_prompt = nullptr;
    TInInvoiceUser m_user;
    QString FMSGResult;
    std::unique_ptr<Written> m_written;
    std::unique_ptr<Reader> m_reader;
    std::unordered_map<const char*, TField*> m_fields;
    std::vector<TField*> m_storedTargets, m_goodsTargets;  // row fields of the refill selects' columns
    QHash<int64_t, QStringList> m_advPrices;  // batch prices read at once while opening
    bool m_advPrefetched = false;
    const TPricingRules* m_rules = nullptr;  // one snapshot for a loop of calculations
    int64_t m_lockedImport = 0;
    QList<int64_t> m_goodsGroupsCat;
    std::vector<std::pair<int64_t, TField*>> m_groupFields;
    bool m_groupsRead = false;
    int64_t m_editGoods = 0;          // the row's goods and quantity when its edit began
    TRational m_editQuantity{0};
};

// ---- pure helpers (tested on their own)

// Row sums of a price and a quantity: the sum rounded to 4 decimals and its
// VAT part (VAT code -100 means none).
struct TRowSums {
    Currency Summary, SummaryNDS, SummaryWithoutNDS;
};
TRowSums InInvoiceRowSums(Currency Price, const TRational& Quantity, int NDS);
// The VAT factor 1 + rate/100 of a VAT code (-100, without VAT, is rate 0).
double InInvoiceVatFactor(int NDS);

// How the stored prices of a batch become the typed list: a stored price at a
// position the list has is updated when it differs, those beyond it deleted,
// list entries beyond the stored ones inserted.
struct TAdvPricesPlan {
    QList<QPair<int64_t, Currency>> Update;  // stored id, new price
    QList<int64_t> Delete;
    QList<Currency> Insert;
};
TAdvPricesPlan PlanAdvPrices(const QList<QPair<int64_t, Currency>>& Stored, const QList<Currency>& Wanted);

// The access-right keys of incoming invoices, in the registration order.
struct TInInvoiceRight {
    const char* Key;
    const char* Caption;
    const char* Hint;  // nullptr: none
};
const QList<TInInvoiceRight>& InInvoiceRights();
