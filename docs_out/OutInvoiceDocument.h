#pragma once
// The outgoing invoice as the window edits it, without the window: the
// header, the rows (TaThis) with their goods, batch, price, sums and
// balances, the marks (CDSMarks), the stored rows and marks deleted since
// opening, and the document quantities. Opening reads a stored document or
// prepares a new one; saving runs the checks and writes everything in one
// transaction on the data module's main connection.
//
// Questions, rights and the batch choice come from the caller (the window,
// or a test) through TOutInvoiceHost, so the model runs headless.
#include "core/ClientDataSet.h"
#include "core/Currency.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/Rational.h"
#include "core/Variant.h"
#include "docs_common/ContractPrices.h"

#include <QHash>
#include <QStringList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

class TDM;
class TFbDatabase;

// A refusal the window shows as a warning, not as an error.
ORV_DECLARE_EXCEPTION(EOutInvoiceWarning, Exception, "Предупреждение")
class TFbTransaction;
class TFbQuery;
class TPricingRules;

// The document quantities: text keys to rational quantities.
class TOutInvoiceQuantities {
public:
    enum TKind { kBatchOld, kGoodsOld, kBatch, kGoods };
    static QString Key(TKind Kind, int64_t ID);
    void Add(TKind Kind, int64_t ID, const TRational& Q);
    // 0 when absent, and for an ID of 0 without looking.
    TRational Get(TKind Kind, int64_t ID) const;
    void Clear() { m_items.clear(); }
    // Drops the quantities of the document as edited (the "as loaded" ones stay).
    void ClearEdited();
    int Count() const { return int(m_items.size()); }

private:
    QHash<QString, TRational> m_items;
};

// Sums of one row at a price and a VAT rate; -100 counts as no VAT.
struct TOutRowSums {
    Currency Summary, SummaryNDS, SummaryWithoutNDS;
};
TOutRowSums OutRowSums(Currency Price, const TRational& Quantity, int NDS);
// Whole packages and the loose rest of a quantity at a capacity (0: none).
void SplitPlaces(const TRational& Quantity, int PlaceCap, int64_t& Places, TRational& Scattered);
// The quantity text as typed: unreadable text gives 0.
TRational ParseQuantityText(const QString& Text);
// Drops trailing zeros past the currency decimals when four-decimal totals
// are on ("12.340" -> "12.34"); other texts stay.
QString TrimSummaZeros(const QString& Text, int CurrencyDecimals, QChar DecimalSeparator, bool FourDecimals);
// The text the program shows for a document status.
QString OutInvoiceStatusText(int Status);

// Header of the document as the window's header controls hold it.
struct TOutInvoiceHeader {
    TDateTime DateDoc = 0;
    TDateTime TimeDoc = 0;
    QString NumberDoc;
    QString NumberDocExt, NumberFact;
    int64_t IdStorage = 0, IdDocReasons = 0, IdOrgs = 0, IdConsignee = 0, IdAgent = 0;
    int64_t IdOrgsAccounts = 0, IdContracts = 0;
    QString NameOrg;  // the recipient field's text when no organisation is chosen
    TDateTime DateShipping = 0, PayDeadline = 0;
    double DiscountPercent = 0;
    QString InfoOrg, InfoStorage, InfoReason, InfoPreq;
    QString CashSerialNum, CashSession, CashNumberDoc, CashSerialNumberFN, CashRegNumberFN, CashNumberDocFN,
        CashSignDocFN;
    int64_t IdUser = 0;
    // "( Не найдено! )" in a reference edit: the typed text named nothing.
    bool StorageNotFound = false, OrgNotFound = false, ReasonNotFound = false;
    // Additional fields: the field's key to its value text (absent: empty).
    QHash<int64_t, QString> AdvValues;
};

// A batch chosen for goods: the incoming row, quantity and price.
struct TBatchChoice {
    int64_t IdInInvoicesRows = 0;
    TRational Quantity;
    Currency Price;
};

// What the model needs from its surroundings.
struct TOutInvoiceHost {
    // A question; true for yes. Unset: every question is refused.
    std::function<bool(const QString& Question)> Ask;
    std::function<bool(const QString& RightKey)> HasRight;
    std::function<bool()> IsAdmin;
    // The batch and quantity choice for goods (one or more batches); false when cancelled.
    std::function<bool(int64_t Goods, int64_t Storage, QList<TBatchChoice>& Choices)> PickBatch;
    // Runs the after-save command; returns the error text (empty when it ran).
    std::function<QString(const QString& Command, int64_t ID, bool NoDialog)> RunAfterSave;
    // Asks open windows to refresh their balances (after a save).
    std::function<void()> RefreshBalances;
    std::function<TDateTime()> Today;
    // A desktop alert (text, header).
    std::function<void(const QString& Text, const QString& Header)> Alert;
};

class TOutInvoiceDocument {
public:
    // DM: the data module whose main connection and shared settings are used.
    explicit TOutInvoiceDocument(TDM* DM, TOutInvoiceHost Host = {});
    ~TOutInvoiceDocument();

    TOutInvoiceHost& Host() { return m_host; }

    // ---- state
    TOutInvoiceHeader Header;
    int64_t ActiveID() const { return m_activeID; }
    bool IsOpened() const { return TaThis.Active(); }
    bool IsOpening() const { return m_opening; }
    bool DocIsChanged = false;
    bool NoDialog = false;
    bool DisablePriceWarnings = false;
    // The invoice's markup (Header.DiscountPercent) may be limited to a goods
    // group (0: all goods) and to goods marked for partial discounts.
    int64_t ActiveNacGroup = 0;
    bool ActivePartialDiscount = false;
    // The price of a new row from a batch picked for Goods at its sale price.
    // PriceLineID: the line of the buyer's contract price list whose price the row takes (0: none).
    Currency NewRowPrice(int64_t Goods, int64_t Batch, Currency BatchPrice, int64_t* PriceLineID = nullptr);
    // The line of the buyer's contract price list for goods, producer and bar code: of the
    // invoice's contract, else of the buyer's current contracts; none unless
    // the shop takes prices from contract price lists.
    TContractPrice GetSpecPrice(int64_t Goods, int64_t Producer, const QString& Barcode) const;
    // Prices the rows that Chosen accepts (by IDPRIMARY) from the buyer's
    // contract price list, whatever the setting: a row with a line takes its price
    // and ID_SPEC, the others stay. The number of rows priced.
    int PriceRowsFromSpec(const std::function<bool(int64_t IdPrimary)>& Chosen);
    // Pricing by fixed surcharges and by alternative groups ran since opening.
    bool NacFromFDSCChecked = false;
    bool NacAltGrChecked = false;
    // The price rounding of the "Расценка" commands (a kind of
    // GetRoundingMoney and upward or not), for ordinary goods and for vital
    // drugs; opening takes the shop's defaults.
    int ActiveRounding = 0;
    bool ActiveRoundingUp = false;
    int ActiveRoundingIsLiveneed = 0;
    bool ActiveRoundingUpIsLiveneed = false;
    TDM* DM() const { return m_dm; }
    QString MSGResult;
    // The shipping date the document had when it was opened (0: none).
    TDateTime ActiveDateShipping() const { return m_activeDateShipping; }
    // The header's change stamp as this document read it, or as its own last
    // save left it (datamodule/DocStamp.h); 0 for a new one.
    int64_t OpenedStamp() const { return m_stamp; }
    // What names this document in a refusal: number, date and ID.
    QString Caption() const;

    TClientDataSet TaThis;
    TClientDataSet CDSMarks;
    TClientDataSet TaThisDEL;
    TClientDataSet CDSMarksDel;
    TOutInvoiceQuantities FQuantities;

    // ---- opening (0: reopen the held document or prepare a new one; -1:
    // new; else that document). False with ErrorText on failure: then no
    // document is open. OnProgress (percent) may return false to stop.
    bool OpenInvoice(int64_t IDRow, int64_t ID, QString* ErrorText = nullptr,
                     const std::function<bool(const QString& Stage, int Percent)>& OnProgress = {});
    void CloseInvoice();

    // ---- rows (the current record of TaThis)
    // Adds a row for a batch; false when the batch is unknown (MSGResult says why).
    bool AddIDInInvoicesRows(int64_t IdInInvoicesRows, const TRational& Quantity, Currency Price);
    // Goods from outside: the batch picker chooses; one row per chosen batch
    // that the checks accept; false when cancelled or none was added.
    bool SetIDGoods(int64_t Goods);
    // A batch card code (scanned or typed): its only batch in stock adds one
    // unit (to the row that already writes it off, else a new row); several
    // batches go through the batch picker. False when nothing was added.
    bool SetIDCards(int64_t Card);
    // Quantity of the current row from text; unreadable text clears it to 0.
    // A quantity the checks refuse (batch twice, request label, negative
    // balance when forbidden, a banned incoming reason) is cleared with a
    // warning; false then.
    bool SetQuantityText(const QString& Text);
    bool SetQuantity(const TRational& Q);
    // Whole packages and loose units: the quantity becomes Scattered + Places x capacity.
    bool SetPlaces(int64_t Places, const TRational& Scattered);
    // False (with a warning when ShowHint) when another row without marks
    // already writes off the batch and the shared settings forbid it.
    bool CheckCard(int64_t Batch, int64_t ThID, bool ShowHint);
    // Moves the current row onto another batch of its goods: Batch is the
    // chosen incoming row, BatchBalance its balance as the batch list shows it
    // and BatchOutRow the outgoing row the batch was received from (0: none).
    // The whole quantity moves, or with NoMoreThanBalance no more than the
    // batch can still give, the moved part going into a copy of the row.
    // False when refused: MSGResult says why (empty when a check showed its
    // own warning).
    bool JoinOtherCard(int64_t Batch, const TRational& BatchBalance, int64_t BatchOutRow, bool NoMoreThanBalance);
    void SetPrice(Currency Price);
    void SetNDS(int NDS);
    // Deletes the current row; a stored one (and its stored marks) is kept for the save.
    void DelRecord();
    // Adds a mark to the current row; Part, when given, is the share of the
    // mark's pack that goes (a split pack: 7/10 stores 7 and 10).
    void AddMark(const QString& Barcode, const QString& Sgtin, const QString& Boxnumber, int SentType,
                 const TRational* Part = nullptr);
    // Deletes the current mark of CDSMarks (a stored one is kept for the save).
    void DelMark();
    // Starts a new record of CDSMarks with its local key (the caller fills and posts it).
    void AppendMarkRecord();
    // Reads the stored document's marks again (after a send wrote their
    // states): the list and the deletions start afresh, each stored row gets
    // its new count.
    void ReloadMarks();
    // Lookups, sums, places and balances of the current row.
    void SetRecord();
    void SetRecordSummary();
    // The calculated price and percent fields of the current record (in edit).
    void CalcFields() { calcFields(); }
    void RefreshBalancesGoodsRecord();
    void RefreshBalancesGoods();
    // Finds a row by a field's text; the row becomes current.
    bool FindRecord(const QString& FieldName, const QString& Value);

    // Whether a batch with that request label may join this invoice (by the
    // invoice's own label and the shared settings); a refusal names Comment
    // in a warning when WithHints.
    bool CheckInfoPreq(const QString& InfoPreq, const QString& Comment, bool WithHints);

    // The names of the grid's highlight rules that apply to the row of Row
    // (the rows or a clone, positioned) for the cell of FieldName, in the
    // order they are applied; a later one paints over an earlier one.
    QStringList HighlightRules(TDataSet& Row, const QString& FieldName);
    // The VAT rates the grid shows white on red ("NDSCONTROL"): 0%, 10%, 18%.
    bool NDSControl0 = false, NDSControl10 = false, NDSControl18 = false;

    // ---- totals
    struct TTotals {
        Currency Summary, SummaryNDS, SummaryWithoutNDS, SummaryIn;
        TRational Units;
        int64_t Places = 0;
        int Marks = 0, MarkedRows = 0;
        TRational MarkedUnits;
    };
    TTotals Totals();

    // ---- saving: the checks, then the write. False with MSGResult on refusal or error.
    bool SaveInvoice();
    // Told each stage of a save as it begins (the wait window's second line).
    std::function<void(const QString& Stage)> OnSaveStage;
    // The checks only (no write); empty when the document may be written.
    QString CheckSave();
    // The write alone in the caller's transaction on any attachment (not
    // committed here): header, rows and marks, the document closed. On a
    // failure the caller rolls back and drops the document.
    void WriteInvoice(TFbTransaction* TR);

private:
    friend class TOutInvoicePricing;
    void createDataSets();
    void loadRow(const std::function<Variant(const QString&)>& Column);
    void recomputeQuantities();
    void stage(const QString& Stage) { if (OnSaveStage) OnSaveStage(Stage); }
    void rowChanged(bool Quantity);
    void refreshBalances(TFbQuery* Query);
    void calcFields();
    void findBadSeries(TFbQuery& Q);
    QString quantityRefusal(const TRational& Q, const TRational& Old);
    void loadStorage();
    // A field of TaThis by its exact name, remembered.
    TField* tf(const QString& Name);
    bool ask(const QString& Question) const;
    bool hasRight(const QString& Key) const;
    bool isAdmin() const;
    TDateTime today() const;
    QString refuse(const QString& Text);
    QString askOrRefuse(const QString& Question, const QString& Refusal);
    bool write(QString& Error);
    bool deleteDocument(QString& Error);
    void writeRows(TFbTransaction* TR);
    struct TMarkWriter;
    void writeMarks(TMarkWriter& W, int64_t RowKey, int64_t IdPrimary);
    void writeAdvValues(TFbTransaction* TR);

    TDM* m_dm;
    TOutInvoiceHost m_host;
    int64_t m_activeID = 0;
    bool m_opening = false;
    TDateTime m_activeDateShipping = 0;
    int64_t m_stamp = 0;
    int64_t m_writtenStamp = 0;  // the stamp a write left, taken once committed
    // The stored header locked for this save's TR, refused when it is gone,
    // held by another save or changed since this document read it.
    void lockStored(TFbTransaction* TR);
    int64_t m_nextPrimary = 0;
    int64_t m_nextMarkLocal = 0;
    int m_guard = 0;  // re-entry counter of the row handlers
    // The stored marks this window loaded; only these may be deleted as "no longer held".
    QSet<int64_t> m_loadedMarks;
    QHash<QString, TField*> m_fields;
    // The storage's data for the pricing rules, taken at opening.
    struct TStorageInfo {
        int Wholesale = 0;
        int64_t ParentOrg = 0;
        int FirstNacenType = 0, FirstPercentFormulaGNVLS = 0;
    } m_storage;
    std::unique_ptr<TPricingRules> m_rules;
    QHash<QString, bool> m_disabledReasons;  // incoming reason codes the settings ban
};
