#pragma once
// Counting an inventory sheet without widgets: the card number and the
// weight of a scanned code, the statements that add one unit to a row or set
// its counted balance, the alternatives of a code within the open inventory,
// the marks of a code within it, counting a scanned mark, and the routing of
// a scan over the sheet's local table (dialogs, alerts and sounds are hooks).
#include "core/Rational.h"
#include "core/Variant.h"
#include "inventory/InventoryDoc.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class TClientDataSet;
class TDataSet;
class TFbTransaction;

// A rational of a numerator and a denominator column (null counts 0, a
// denominator of 0 or null is 1).
TRational InventoryRational(const Variant& N, const Variant& D);

// The batch card number a code of a goods barcode carries: 12 or 13
// characters with the program's own prefix give the trimmed characters after
// the prefix up to position 12; other codes of 12 or 13 characters their
// first 12; shorter ones the whole code; 0 when that is no 32-bit integer.
int InventoryScanCardNumber(const QString& Code, const QString& PrefixBarCodeGoods);

// A weight barcode of a label scale (prefix, goods code, grams) given as 12
// characters: the goods code without leading zeros and the weight in
// kilograms. IsWeight false leaves Code as given and Quantity 0.
struct TInventoryWeightCode {
    bool IsWeight = false;
    QString Code;
    TRational Quantity;
};
TInventoryWeightCode ParseInventoryWeightCode(const QString& Code, int FloatBarcodeLength, const QString& FloatBarcodePredicate);

// One more unit on a row (a null count is 0), added by the database so that
// scans from several workstations add up; within Tr when given.
void InventoryRowAddOne(int64_t RowID, TFbTransaction* Tr = nullptr);
// Replaces the counted balance (denominator null when 0 or 1).
void InventoryRowSetReal(int64_t RowID, const TRational& Q, TFbTransaction* Tr = nullptr);
// The rows of the inventory with that barcode.
int64_t InventoryBarcodeRowCount(int64_t InventoryID, const QString& Barcode);

// The search values of the alternatives; any may be empty.
struct TInventoryAltSearch {
    QString BarCode, Mark, SSCC, SGTIN;
};
// The alternatives statement for the given search values (rows and marks of
// the inventory :p_inventory only).
QString InventoryAlternativesSQL(const TInventoryAltSearch& S);
// Reads the alternatives of the inventory into Dest (fields rebuilt; the
// counted quantities as they were kept in BALANCE_REAL_OLD/_DNMR_OLD) and
// sorts them by the sheet's sort box index.
void ReadInventoryAlternatives(TClientDataSet* Dest, int64_t InventoryID, const TInventoryAltSearch& S, int Order);

// A scanned mark code split as the inventory searches it: a code of 27
// characters is an SGTIN, of 18 a box; others give the printable mark, the
// SGTIN and the SSCC they carry (each may be empty).
struct TInventoryMarkCode {
    QString Printable, SGTIN, SSCC;
};
TInventoryMarkCode SplitInventoryMarkCode(const QString& Code);
struct TInventoryMarkHit {
    int64_t MarkID = 0, RowID = 0;
};
// The marks of the inventory that the code names: a box without SGTIN by its
// SSCC, else by the printable mark (its hash as the triggers store it, then
// the text) or by the SGTIN.
std::vector<TInventoryMarkHit> FindInventoryMarks(int64_t InventoryID, const TInventoryMarkCode& C);

enum class TMarkCountResult { AlreadyCounted, PartAdded, Counted };
// Counts a scanned mark of a row: a counted mark (part 1 or more) is left;
// a split pack partly counted gets one more part; an uncounted mark becomes
// whole and its row gets one unit, both in one transaction, refused when the
// sheet's header changed since the window read it (WriteInventorySheet).
TMarkCountResult CountInventoryMark(const TInventorySheetRef& Sheet, int64_t MarkID, int64_t RowID);

// A counted quantity typed by the user: decimals ("1,5", "1.5"), fractions
// ("1/2") and mixed numbers ("1 1/2"); any other text raises EConvertError
// with the text named, which the entry dialog shows before asking again.
TRational ParseInventoryQuantity(const QString& Text);

// The sounds of the sheet: the speaker beep as a WAV tone of that pitch and
// length (16-bit mono PCM), and the desktop's sound name of a message sound
// 1 to 5 ("" for 0, the plain beep).
QByteArray InventoryToneWav(int Hz, int Ms);
QString InventoryMessageSoundName(int N);

// Writes a sheet row for the batch of the picker's current record
// (fields of the card file: ID, ID_GOODS, ID_CARDS, BALANCE, QUANTITY,
// PRICE_OUT, PRICE_CARDS, NDS_OUT, NDS_CARDS, SERIA_CARDS, BARCODE_CARDS,
// DATE_DOC_II, NUMBER_DOC_II, PLACE_CAP, ID_PRODUCERS_CARDS,
// ISMARKING_CARDS) with the counted quantity Q: a new row when RowID is 0,
// else that row rewritten, refused when it changed since the window read it
// (RowStamp; WriteInventorySheet). IDGoods 0 takes the batch's goods,
// IDProducer 0 the batch's producer. The row's ID.
int64_t WriteInventoryBatchRow(const TInventorySheetRef& Sheet, int64_t RowID, const TDataSet* Picker, const TRational& Q,
                               int64_t IDGoods = 0, int64_t IDProducer = 0, int64_t RowStamp = 0);

// The attributes of a row without a batch that "Редактировать параметр"
// edits, by the sheet's field name (any case): the column written and the
// editor ('t' text, 'b' barcode text that takes a scan, 'n' number, 'p' the
// price of one split part, 'd' date, 'r' producer); Kind 0 for any other
// field.
struct TInventoryRowParam {
    QString Column;
    char Kind = 0;
};
TInventoryRowParam InventoryRowParamFor(const QString& Field);
// Writes an edited attribute: a text trimmed, a number, a date (null when
// empty), a producer (ID, 0 for none) with its name and country; the price
// of a split part is stored as the price of the whole pack (Value x Dnmr,
// a Dnmr of 0 counting 1). Row: the row with its stamp as the window read it.
void InventoryRowSetParam(const TInventorySheetRef& Sheet, const TInventoryRowRef& Row, const TInventoryRowParam& P,
                          const Variant& Value, int Dnmr = 1);

// The settings a scan reads (shared settings; SoundIndex of the window).
struct TInventoryScanSettings {
    bool FindInSheet = true;    // InventarFindInVedom
    bool CanAddBarcode = false; // InventarCanAddBarcode
    int AddFromRef = 0;         // InventarCanAddBarcodeFromRef: 0, 1 ask, 2 automatic
    QString PrefixBarCodeGoods;
    int FloatBarcodeLength = 0;
    QString FloatBarcodePredicate;
    int SoundIndex = 0;         // 0 speaker, 1 message sound, other: surpluses refused
    // From the database's shared settings, SoundIndex left.
    void Read();
};

// The routing of a scan over the sheet's local table (fields of
// CreateInventoryTable). Writes go to the database at once; the hooks reload
// rows and talk to the user.
class TInventoryScanner {
public:
    TInventoryScanner(TClientDataSet* Sheet, int64_t InventoryID) : FSheet(Sheet), FID(InventoryID) {}
    TInventoryScanSettings Settings;
    // The header's change stamp as the window read it: every write is refused
    // once the inventory was changed elsewhere since (0: not compared); a
    // quantity that replaces the stored one is also refused when its row
    // changed since the window read it (the row's SID in the sheet).
    int64_t Stamp = 0;

    // The alternatives dialog: given the search, true on OK with the list
    // (edited counts) in List and the chosen row and mark.
    struct TAltChoice {
        TClientDataSet* List = nullptr;
        int64_t RowID = 0, MarkID = 0;
    };
    std::function<bool(const TInventoryAltSearch& S, TAltChoice& Choice)> ChooseAlternative;
    // The card-file path (AddBarCode): true when rows were added.
    std::function<bool(const QString& Code)> AddBarCode;
    // The not-found sound (also the surplus sound of SoundIndex 0 and 1).
    std::function<void()> Sound;
    // A named sound event of the local settings ("InvoiceMarkError"...).
    std::function<void(const QString& Event)> SoundEvent;
    std::function<int(const QString& Text)> Confirm;
    // A row written: reload it (and the totals).
    std::function<void(int64_t RowID)> RowChanged;
    // Several rows written by the alternatives: the totals.
    std::function<void()> TotalsChanged;
    // A row added from the barcode register: reload it and put the cursor in
    // the counted quantity.
    std::function<void(int64_t RowID)> RowAdded;
    // A write refused or failed (the alert was shown): reload the header and
    // the row (0: none known), so that the window shows what is stored.
    std::function<void(int64_t RowID)> Refused;
    // The sort order box index of the sheet (the alternatives sort by it).
    int Order = 2;

    // Processes one code; database errors come out as the alert headed
    // "Инвентаризация" and leave the rows as stored.
    void Scan(const QString& Code);
    // A quantity typed into the counted column of the current row (Additional:
    // the "Доп-но" column, added to the count): a surplus sounds, or is
    // refused when the settings forbid surpluses; a row with marks is
    // refused; so is a row changed elsewhere since the sheet read it (raised,
    // nothing stored). True when stored.
    bool EnterCount(const TRational& Entered, bool Additional);
    // A row added from the producers' barcode register (goods and producer
    // known): its ID.
    int64_t InsertRowFromRegister(int64_t IDGoods, int64_t IDProducer, const QString& Code);

private:
    void scanGoods(const QString& Code);
    void scanMark(const QString& Code);
    void notFound(const QString& Code);
    // One unit on a row unless that makes a surplus the settings forbid.
    bool addOne(int64_t RowID);
    bool surplusRefused(int64_t RowID, const TRational& Q);
    // A write into the sheet through WriteInventorySheet; RowStamp 0 for one
    // that adds to the stored value.
    void write(int64_t RowID, int64_t RowStamp, const QString& Name, const std::function<void(TFbTransaction*)>& Write);
    TClientDataSet* FSheet;
    int64_t FID;
    int64_t FLastRow = 0;
};
