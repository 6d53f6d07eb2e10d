#pragma once
// The till's receipt without its window: the receipt rows (TaThis), the
// quantity book, the window state the rows depend on, and every operation
// that adds, prices, checks and totals a row. TCashForm (cash/gui) is a thin
// window over it; tests drive it directly, answering its questions and
// choosing batches through the two interfaces below.
#include "core/ClientDataSet.h"
#include "core/Currency.h"
#include "core/DateTime.h"
#include "core/Rational.h"
#include "goods/PricingRules.h"

#include "datamodule/LookupSql.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <cmath>
#include <functional>
#include <memory>

class Exception;
class TFbDatabase;
class TFbQuery;
class TFbTransaction;
class TMyDBIniFile;
class TAppIniFile;
class TfsScript;
class TLogFile;
struct TMarkStatus;

// Alerts and questions of the receipt. The window shows desktop alerts and
// modal questions; tests record and answer them.
class ICashDialogs {
public:
    enum TKind { akInfo, akWarning, akError };
    virtual ~ICashDialogs() = default;
    // Sec < 0: the default time of alerts.
    virtual void Alert(TKind Kind, const QString& Msg, const QString& Header, int Sec) = 0;
    // A yes/no question; true for "yes".
    virtual bool Confirm(const QString& Question) = 0;
    // A question with its own caption and buttons; true for Yes. Without a
    // window of its own it is the yes/no question.
    virtual bool Ask(const QString& Question, const QString& Caption, const QString& Yes, const QString& No)
    {
        return Confirm(Caption + QStringLiteral("\r\n") + Question);
    }
};

// The batch and quantity choice of the till (TGetNNKolForm in the window).
// Rows() holds one row per batch with at least the columns ID, ID_GOODS,
// NAME_GOODS, INFO_PREQ_II, INFO_PREQ_II_SUP, BALANCE, BALANCE_DNMR,
// THQUANTITY and THQUANTITY_DNMR.
class ICashBatchChoice {
public:
    virtual ~ICashBatchChoice() = default;
    // Loads the batches of the storage that match; CodeType is a
    // TCodeTypeEnum of goods/CardsQuery.h (prices as text).
    virtual void Load(int64_t Storage, int CodeType, const QString& Code) = 0;
    virtual bool HasRecords() = 0;
    virtual bool HasMultiRecords() = 0;
    virtual bool HasDivNum() = 0;
    // Lets the cashier give quantities; true on Ok.
    virtual bool Choose() = 0;
    virtual TDataSet& Rows() = 0;
};
using TCashBatchChoiceFactory = std::function<std::unique_ptr<ICashBatchChoice>()>;

// What the cashier log writes.
enum TUserLogSaveType { sulsEdit = 0, sulsDelete = 1, sulsCancel = 2, sulsClose = 3 };

// Later steps of the till hook in here (gifts, related goods, the
// after-choice script, sounds); each does nothing until it is set.
struct TCashHooks {
    std::function<void()> CheckGifts;
    std::function<void()> CheckGoodsJoinCashInfo;
    std::function<void()> CheckAfterSelectEvent;
    std::function<void(const QString& Event)> PlaySound;
    // Replaces the discount-percent script of the shared setting (tests).
    std::function<void(double& Percent, double& Summ)> DiscountPercentScript;
};

// ---- rules without state (tested on their own) --------------------------------

// A weighted barcode split into its goods code (leading zeros removed) and
// quantity; false when the code is not weighted.
bool ParseWeightedBarcode(const QString& Code, const QString& Predicate, int CodeLength, QString& GoodsCode,
                          TRational& Quantity);
// The group selector of register device groups against one row.
struct TCashSelectorRow {
    QString Code;
    int Nds = 0;
    std::function<Variant(const QString& FieldName)> Field;  // "goods_group_N"; Empty when absent
};
bool CashSelectorPicks(const QString& Selector, const TCashSelectorRow& Row);
// Time-of-day window: only the fraction of each value counts; TimeEnd 0 = no end.
bool TimeOfDayInWindow(TDateTime Now, TDateTime TimeStart, TDateTime TimeEnd);
// A quantity as the cashier log writes it: "3", "1/2".
QString UserLogQuantity(const TRational& Q);
// A price "#.00##" / "#.00".
QString UserLogPrice(Currency Price, bool Short);

// The price settings that SetRecordPrice reads besides the row.
struct TCashPriceParams {
    int CenaDigits = 2;
    bool CheckDivnRound = false;
    bool PositiveNacen = false;
    double PositiveNacenVal = 0;
};
// A part-pack price that splits into Dnmr equal parts with whole price digits.
Currency CashCheckPriceDivNum(int Dnmr, Currency Price, Currency BasePrice, const TCashPriceParams& P);
// The price kept above the minimum margin over the supplier price.
Currency CashCheckPositiveNacen(int Dnmr, Currency Price, Currency SupPrice, Currency BasePrice,
                                const TCashPriceParams& P);

// ---- payments, modifiers and discounts -------------------------------------------------------

// The payment kind a receipt closes with.
enum TTypeClose { tcNal = 0, tcBeznal = 1, tcKredit = 2, tcSert = 3 };
// The ten buttons of the payment bar: four payments, six client modifiers.
enum TCashButton { cbNal, cbBeznal, cbKredit, cbSert, cbDiskont, cbDiskont1, cbPension, cbVip, cbInsurance, cbPreq };
constexpr int CashButtonCount = 10;
// The button's word in the settings keys ("" for "Нал"), its caption.
QString CashButtonKey(TCashButton B);
QString CashButtonCaption(TCashButton B);
// How a part is paid, in words: "наличными", "безналичным расчетом", "картой", "сертификатом".
QString CashPaymentWords(TTypeClose T);

// One row as the payment buttons reprice it, after its percent and fixed
// sum are chosen (and the discount script has had its say).
struct TCashButtonPriceRow {
    Currency PriceOut, PriceSup;
    int Dnmr = 1;
    double Percent = 0;        // negative: a discount
    double Summ = 0;           // a fixed sum per unit (percent ignored when not 0)
    double MaxDiscount = NAN;  // the row's limit, NaN when none
    double PercentMG = 0;      // percent on the margin over the supplier price
    int RoundMode = -1;        // money rounding kind (GetRoundingMoney)
    bool RoundUp = false;
};
Currency CashButtonPrice(const TCashButtonPriceRow& Row, const TCashPriceParams& P);

// The parameters of the markups dialog (TNaklNacRosnForm).
struct TNaklNacParams {
    double Percent = 0;  // as entered (a discount is negative)
    int RovnParam = -1, RovnParamIsLiveneed = -1;
    bool RovnParamUp = false, RovnParamUpIsLiveneed = false;
};

// One entry of the division of a receipt paid short: a row's price and
// quantity, and the part of it moved to the other reason or payment.
struct TCashDivideEntry {
    int64_t ID = 0;  // IDPRIMARY of the row
    Currency Price;
    TRational Quantity;
    TRational Moved{0};
    // The least part of the row that is sold on its own: 1 a whole pack, 1/N
    // a part of a pack, 0 the row moves only whole (its marks go with it).
    TRational Unit{1};
    // Any part moves, as an exact fraction (a payment's share of a row,
    // which sells nothing).
    bool AnyPart = false;
};
// Moves rows worth Rest (in 1/10000) out of Entries: the most expensive
// whole first, then the cheapest supply the remainder in the parts they are
// sold in, each part worth a whole number of ten-thousandths (AnyPart: an
// exact fraction). Returns what could not move that way (0: all of Rest).
// Throws "Чек не может быть разделен: слишком большая цена позиции" when an
// exact fraction does not fit a quantity.
int64_t CashDividePlan(std::vector<TCashDivideEntry>& Entries, int64_t Rest);

// The folder of the till's state files for the database: the given folder
// ("cashtmp" of the data folder when empty) and in it one folder per database
// (its identity) and in that one per place of it (DatabasePlace: a restored or
// copied database keeps the identity), so that an unsaved receipt or a
// printing left half done is offered back only on the database it was made
// on; those of another database stay where they are. State files left
// straight in the given folder or in the identity's folder (kept so before
// databases, then places, had their folders) move into the first database's
// folder that is asked for. Without a readable identity the given folder
// itself. Identity caches "<identity>/<place>".
QString CashStateFolder(const QString& Folder, TFbDatabase* DB, QString& Identity);

class TCashModel {
public:
    // DB: the connection; Ini: the shared settings; Local: the workstation's.
    TCashModel(TFbDatabase* DB, TMyDBIniFile* Ini, TAppIniFile* Local, ICashDialogs* Dialogs);
    ~TCashModel();
    TCashModel(const TCashModel&) = delete;
    TCashModel& operator=(const TCashModel&) = delete;

    TClientDataSet TaThis;
    TCashBatchChoiceFactory NewBatchChoice;
    TCashHooks Hooks;
    // Rights of the user (CheckAccessRight by default).
    std::function<bool(const QString& Key)> HasRight;
    // Told after rows or sums changed (the window redraws the totals).
    std::function<void()> OnSummaChanged;
    // Told to move the grid to a column after a row was added.
    std::function<void(const QString& Field)> OnFocusField;
    // The clock (tests fix it).
    std::function<TDateTime()> Clock;

    // ---- session file
    QString SessionName = QStringLiteral("CashForm");  // the window's component name
    QString SessionFolder;                              // "cashtmp" of the data folder when empty
    // The file's name, once the rows put last are written.
    QString GetSessionFileName() const;
    // Writes the rows and returns when they are on disk.
    void SaveSession();

    // ---- the window's state (public as the window's)
    int64_t CurrStorage = 0;
    int iswhsstorage = 0;
    int pFirstNacenType = 2;
    int pFirstPercentFormulaGNVLS = 0;
    double ActiveNakladNacenka = 0, ActiveNakladNacenkaIsLiveneed = 0;
    double ActiveNakladNacenkaMG = 0, ActiveNakladNacenkaMGIsLiveneed = 0;
    double ActiveNakladNacenkaWithSummary = 0;
    QString aCTIVENakladNacNN;
    bool ActiveNakladPartialDiscount = false;
    Currency AgentCashSummary;
    bool StopRestoreCashSession = false;
    Currency FShowSumma;
    int CurrRovnParam = -1, CurrRovnParamIsLiveneed = -1;
    bool CurrRovnparamUp = false, CurrRovnParamUpIsLiveneed = false;
    int64_t AdvOsnov = 0, AdvOsnovBN = 0, AdvOsnovBN1 = 0, AdvOsnovSert = 0;
    int AdvSection = 0, AdvSectionBN = 0, AdvSectionBN1 = 0, AdvSectionSert = 0;
    int64_t FDSC_CP_ID_USED = 0;
    bool FIsPrepayment = false;
    bool FOldCheckEgais = false;
    bool CashAutonomous = true;   // "Касса автономна"
    bool CardsAutonomous = true;  // "Терминал оплаты картами автономен"
    // Payment and modifier buttons ("Нал" ... "Зак") as checked now.
    bool Nal = true, Beznal = false, Kredit = false, Sert = false;
    bool Diskont = false, Diskont1 = false, Pension = false, Vip = false, Insurance = false, Preq = false;
    // Client and the texts of the client fields.
    int64_t ClientID = 0;
    QString InfoPreq;   // order information field
    QString ClientText, AddInfo, EMail, ReceptSeria, ReceptNumber;
    TDateTime ReceptDate = 0;
    Currency PaidSum;   // the sum the customer gave

    // ---- counters
    int FDisableChangeKol = 0;
    int FDisableBeforePost = 0;
    int FAutoShowSummaryDisabled = 0;
    void DisableAutoShowSummary() { ++FAutoShowSummaryDisabled; }
    void EnableAutoShowSummary() { --FAutoShowSummaryDisabled; }
    bool AutoshowSummaryEnabled() const { return FAutoShowSummaryDisabled <= 0; }
    void DisableBeforePost() { ++FDisableBeforePost; }
    void EnableBeforePost() { --FDisableBeforePost; }

    // ---- opening and closing
    bool IsOpen() const { return TaThis.Active(); }
    void OpenNaklad();
    void CloseNaklad();
    // Reads the storage and its pricing kind, the rounding and the discount presets.
    void ReadStorage();
    void ReadRounding();

    // ---- the quantity book
    QHash<QString, TRational> FQuantities;
    void AddCardQuantity(const TRational& Q, int64_t ID);
    void AddGoodsQuantity(const TRational& Q, int64_t ID_GOODS);
    TRational GetCardQuantity(int64_t ID) const;
    TRational GetGoodsQuantity(int64_t ID_GOODS) const;

    // ---- goods lookup
    void SetBarCode(const QString& Value);
    void SetCard(const QString& Value);
    void SetCodeGoods(const QString& Value, bool DialogForOneVariant = true);
    void SetIDGOODS(int64_t Value, bool DialogForOneVariant = true);
    void SetNameLike(const QString& Value);
    void SetMNN(const QString& Value);
    void SetMNNLike(const QString& Value);
    void SetSeria(const QString& Value);
    void SetPrice(bool Partial, Currency Price);
    int64_t GetIDGoods() const;

    // ---- marking codes
    // A scanned mark attached to the current row (ToCurrentRecord) or added
    // as the row of its batch; true when accepted.
    bool SetMark(const QString& Value, bool ToCurrentRecord);
    // The mark (or its GTIN + serial) stands in a row already.
    bool MARK_BARCODEISInTable(const QString& Barcode, bool SkipCurrentRecord);

    // ---- one row
    void SetRecord();
    void SetRecordPrice(double CurrDSCSummary = NAN);
    void SetQuantity(const TRational& Value);
    void SetQuantity(int Dnmr, int64_t Num) { SetQuantity(TRational(Num, Dnmr)); }
    // A quantity the cashier typed for the current row: it must be above
    // zero (stock comes back only through the return window), and whole,
    // or in the parts the pack is divided into, where the goods item may not
    // be split (RosnOnlyIntegerKOL, RosnOnlyIntegerDivNum, the batch's or the
    // goods' divisibility; weighed goods take any part). Returns the refusal,
    // empty when the quantity may be taken.
    QString TypedQuantityError(const TRational& Q);
    // Sets a typed quantity; a refusal is shown as a warning and the row
    // keeps its quantity. True when the quantity was set.
    bool SetTypedQuantity(const TRational& Q);
    // An error of a step shown to the cashier under Header: a value he typed
    // that does not fit as a warning, an engine error in Russian with the
    // engine's text under "Подробности:"; logged.
    // The error as an alert under Header; Lead, when given, goes first.
    void ShowError(const Exception& E, const QString& Header, int Sec = -1, const QString& Lead = QString());
    void DelRecord();
    void RefreshRowBalances();
    void RefreshBalancesGoods();

    // ---- checks
    bool IDISInTable(int64_t ID) const;
    bool CanAddCard(bool ShowMessage, int64_t GoodsID, int64_t CardID);
    bool CheckDoubleKart(bool ShowMessage, int64_t GoodsID, int64_t CardID) { return CanAddCard(ShowMessage, GoodsID, CardID); }
    bool CheckInfoPreq(const QString& RowInfoPreq, const QString& GoodsName, bool ShowMessage);
    int CheckCenaDigits();
    void CheckScriptDiscountPercent(double& PercValue, double& SummValue);
    void CheckSKRovn();
    bool CheckNowTime(TDateTime TimeStart, TDateTime TimeEnd, const QString& MSGNo = QString());
    bool CheckDiscountAllowed(bool Force, bool ShowMessages, int64_t CouponID = 0);
    bool CheckDiscountMinSummary(bool Force, bool ShowMessages, int64_t CouponID = 0)
    {
        return CheckDiscountAllowed(Force, ShowMessages, CouponID);
    }
    void SetAutoDiscount();
    void SetBaseDiscount() { SetAutoDiscount(); }
    void ShowEgaisTradeNotice();
    // Closing: asks once "Появятся отрицательные остатки! ..." when a row
    // would leave its batch below 0; false when the cashier declines.
    bool CheckOstat();
    // Rows whose goods are alcohol (with WithBeer also beer).
    int GoodsEgaisCnt(bool WithBeer);

    // ---- totals
    Currency ShowSumma(bool OnlyCalc = false, const QString& OnlyGroup = QString());
    Currency ShowSummaWithNalog(Currency& NacenSumma, bool OnlyCalc = false, const QString& OnlyGroup = QString());
    Currency ShowSummaNacen() const { return m_lastNacen; }

    // ---- cashier log
    void CheckUserLog(TUserLogSaveType Kind);
    QString UserLogFileName;  // the log "cashuserlog" when empty

    // ---- payment and modifier buttons
    bool ButtonChecked(TCashButton B) const;
    void SetButtonChecked(TCashButton B, bool Value);
    bool ButtonEnabled[CashButtonCount] = {true, true, true, true, true, true, true, true, true, true};
    // A modifier checked now (the first in the bar's order), -1 when none.
    int CheckedModifier() const;
    TTypeClose CheckedPayment() const;
    // The handler of all ten buttons.
    void ActionDiskontExecute(TCashButton B);
    bool CheckModificatorsEnabled(bool ShowWarnings);
    bool CheckActionUsable(TCashButton B, bool ShowWarnings);
    int64_t GetOsnov();
    int64_t GetOsnov(TTypeClose TypeClose);
    // The receipt's discount percents from the checked buttons.
    void ComputeDiscountPercents();
    // Reprices the top-level rows with the percents (the buttons' step).
    void RepriceRows();
    // A manual markup or discount; NaN arguments are not given (all of
    // Percent, PercentMG and DscSummary NaN: ask through AskNacenka).
    void DoNacenka(double Percent, double PercentISLiveneed, double PercentMG, double PercentMGISLiveneed,
                   double DscSummary);
    void ActionNacDefExecute();
    // A price-script button: runs the script file with the receipt, reads
    // back its percents, reasons, sections and the buttons it checked.
    void ExecuteScriptAction(const QString& FileName, const QString& Title);
    // The receipt's percents, reasons and sections given to a script (with
    // the percent formulas and IsOutput), and read back from it.
    void SetScriptReceiptVariables(TfsScript& Script) const;
    void GetScriptReceiptVariables(const TfsScript& Script);
    // The client chosen in the client field (0: none): the client's own
    // discount, else the receipt's percents again.
    void EditAgentUserVibor(int64_t ID);
    void ActionNacenkaExecute() { DoNacenka(NAN, NAN, NAN, NAN, NAN); }
    // The chosen certificate or prepayment (ID 0: none).
    void PaymentSelected(int64_t ID, Currency Summary, Currency Balance, int64_t ID_Orgs, const QString& Comments);
    TTypeClose GetTypeClose(int64_t CurrOsnov);
    bool GetIsDisabledFixOsn();
    int GetCashSection();
    int GetCurrentSection() { return GetCashSection(); }
    // Sums of the register groups: 0 Summ, 1 SummNac, else 0.
    struct TSummGr {
        Currency Summ, SummNac;
        QString CashSerialNumber, CashSession;
        int CashNumberDoc = 0;
        QString CashSerialNumberFN, CashRegNumberFN, CAshNumberDocFN, CashSignDocFN;
    };
    std::vector<TSummGr> SummGroup;
    Currency GetSummGrAll(int FieldNum) const;
    // Divides a receipt paid Summary: the rest moves to the reason
    // DivideID_DOC_REASONS, or to the payment PID_Payment when given. Rows
    // move whole or in the parts their goods are sold in, and a moved part
    // sells from its row's batch; what cannot move so stays with the paid
    // part (DivideCashLeftover tells how much beforehand).
    void DivideCashWithSummary(Currency Summary, int64_t DivideID_DOC_REASONS, int64_t PID_Payment);
    // What of the rest above Summary a division by reason cannot move: the
    // paid part then comes to Summary plus this.
    Currency DivideCashLeftover(Currency Summary);
    // The least part of the current row that is sold on its own (see
    // TCashDivideEntry::Unit).
    TRational RowSaleUnit();
    // Distinct reason (and tax type) pairs of the rows, one empty record when
    // none (or when Empty is asked for).
    std::unique_ptr<TClientDataSet> GetDocReasonGroups(bool WithTaxType, bool Empty = false);
    std::unique_ptr<TClientDataSet> GetDocReasonTaxGroups(bool WithTaxType, bool Empty = false)
    {
        return GetDocReasonGroups(WithTaxType, Empty);
    }

    // Dialogs of the buttons (the window sets them; none: nothing is asked).
    // "Ди1" without a client: the client search; true with a chosen client.
    std::function<bool(int64_t& ClientID, QString& Barcode)> ChooseDiscountClient;
    // "Се": opens the certificate and prepayment choice.
    std::function<void()> OpenSelectPayment;
    // "СК. %": the markups dialog; true on OK.
    std::function<bool(TNaklNacParams& Params)> AskNacenka;
    int64_t FID_Payment = 0;
    int64_t FID_IN_INVOICE = 0;  // the incoming invoice the receipt was loaded from (internet order)
    Currency FSummary_Payment, FSummary_Payment_Balance;
    bool PaidSumEnabled = true;
    bool CanRefreshSumma = false;
    bool FCurrDivideCash = false;
    // The automatic messages of this receipt were shown at a closing already.
    bool FCAshMessagesAutoChecked = false;

    // The shared settings, the workstation's and the database.
    TFbDatabase* DB() const { return m_db; }
    TMyDBIniFile* Ini() const { return m_ini; }
    TAppIniFile* Local() const { return m_local; }
    ICashDialogs* Dialogs() const { return m_dialogs; }
    TDateTime NowTime() const;
    // The read-committed, read-only transaction the receipt's lookups share
    // (started on demand; it sees what others commit).
    TFbTransaction* readTr();
    // A select of the receipt's own, prepared once per model and run in the
    // shared read transaction (at most MaxRows rows).
    std::vector<struct TLkRow> QueryRows(const QString& SQL, const std::vector<std::pair<QString, Variant>>& Params,
                                         int MaxRows = 1);
    Variant QueryValue(const QString& SQL, const std::vector<std::pair<QString, Variant>>& Params);

private:
    void alert(ICashDialogs::TKind Kind, const QString& Msg, const QString& Header = QStringLiteral(" "), int Sec = -1);
    void createFields();
    void restoreSession();
    QString sessionFileName() const;
    // The rows as a data packet to the session writer; its file name.
    QString putSession();
    // Puts the rows without waiting for the disk (after each change of the rows).
    void saveSessionSoon();
    void beforePost();
    void afterPost();
    void beforeDelete();
    void afterDelete();
    void afterEdit();
    void calcFields();
    TField* F(const char* Name) const;
    int64_t I64(const char* Name) const;
    TRational RowQuantity() const;
    // How the current row's goods are sold: weighed (any part), else in
    // Parts equal parts of a pack; Refusal says why no part of a pack may
    // be sold (empty: parts may).
    struct TSaleParts {
        bool Weighed = false;
        int64_t Parts = 1;
        QString Refusal;
    };
    TSaleParts rowSaleParts();
    // The division's work list of the rows and what it leaves unmoved.
    int64_t planDivision(Currency Summary, bool AnyPart, std::vector<TCashDivideEntry>& W);
    TRational QuantityInReceipt(int64_t ID) const;
    void summaChanged();
    void afterRowsAdded();
    std::unique_ptr<ICashBatchChoice> newChoice();
    // Appends a row of the batch with the quantity and posts it.
    void addBatchRow(int64_t ID, const TRational& Q, bool FocusQuantity);
    void addGoodsRow(int64_t GoodsID, Currency Price);
    // The choice window; for each chosen batch that passes, a row.
    void chooseStep(ICashBatchChoice& C, bool UseSupPreq, bool FocusEach, bool FocusOnce, bool GiftsEachRow);
    // One batch, whole packs; false when the walk ran off the list.
    bool oneBatchStep(ICashBatchChoice& C, bool Barcode);
    void lookup(int CodeType, const QString& Value, const QString& NoneMessage);
    bool canChooseWithoutKart();
    // Some goods item or batch carries the barcode (its own, a producer's,
    // a batch's barcode or GTIN, or the shop's barcode of a goods ID).
    bool barcodeKnown(const QString& Code);
    bool saleWithoutBatchAllowed(const QString& Code);
    void setQuantityCorrected(const TRational& Q);
    void fillFromBatch();
    void fillFromCard();
    void fillFromGoods();
    void fillSection();
    void checkRowLimits();
    bool rowIsMarked();
    // Read once per receipt (see TCashRowFacts).
    bool batchMarked(int64_t Batch);
    const struct TGisMT_GROUP_RESULT& gisMTGroup(int64_t Goods);
    std::unique_ptr<struct TCashRowFacts> m_facts;
    // Marks (CashMarks.cpp).
    void acceptMark(const std::function<void()>& Write);
    bool markStatusCheck(const QString& Code, const QString& NotFoundText, bool IgnoreNotFound, bool Accept,
                         TMarkStatus& Status);
    bool mdlpStatusAllowed(int64_t GoodsID, int IO_STATUS);
    bool setMarkToCurrentRecord(const QString& Code);
    bool addMarkRow(const QString& Code, int64_t RowID, int64_t MarkID);
    int64_t batchWithoutMarks(const QString& Gtin);

    TFbDatabase* m_db;
    mutable QString m_dbIdentity;  // the database's identity, read once
    TMyDBIniFile* m_ini;
    TAppIniFile* m_local;
    ICashDialogs* m_dialogs;
    std::unique_ptr<TFbTransaction> m_balTr;
    std::unique_ptr<TFbQuery> m_balQuery;
    // While one row is filled (SetRecord and its quantity), a select given
    // the same values again, and the row balances of the same batch, give
    // what was read first: nothing the filling does changes them.
    class TRowFillMemo;
    int m_rowFill = 0;
    QHash<QString, std::vector<struct TLkRow>> m_fillRows;
    QHash<QString, std::vector<Variant>> m_fillBalances;
    // The prepared statements of readTr() (the lookups' too).
    std::unique_ptr<class TLkStatementCache> m_statements;
    std::unique_ptr<TLogFile> m_userLog;
    TPricingRules m_rules;
    Currency m_lastNacen;
    // The row as it was when its edit began (quantity, goods, price).
    TRational m_oldQuantity{0};
    int64_t m_oldGoods = 0;
    Currency m_oldPrice;
    bool m_loading = false;
};

class TCashModel::TRowFillMemo {
public:
    explicit TRowFillMemo(TCashModel& M) : m(M) { ++m.m_rowFill; }
    ~TRowFillMemo()
    {
        if (--m.m_rowFill == 0) {
            m.m_fillRows.clear();
            m.m_fillBalances.clear();
        }
    }
    TRowFillMemo(const TRowFillMemo&) = delete;
    TRowFillMemo& operator=(const TRowFillMemo&) = delete;

private:
    TCashModel& m;
};
