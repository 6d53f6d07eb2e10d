#pragma once
// The rules of the batch and quantity picker that need no window: the checks
// of a chosen quantity against the incoming quantity, the balance, the
// document reason, the quarantine block and the fractional-quantity and
// marking rules (with the split of an excess into a row without a batch),
// the reading of a typed quantity, and the calculated price columns.
#include "core/Currency.h"
#include "core/Rational.h"
#include "goods/PricingRules.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class TClientDataSet;
class TDataSet;
class TMyDBIniFile;
class TAppIniFile;

struct TPickerSettings {
    int ChooseCardShortCut = 0;
    int ChooseCardOne = 0;
    bool CanChooseWithoutKart = false;
    bool CanChooseWithoutKartCurrent = false;  // workstation
    QStringList MinusGroups;
    bool CannotMinusOstat = false;
    bool RosnOnlyIntegerKOL = false;
    bool RosnOnlyIntegerDivNum = false;
    bool MDLPNoDivide = false;
    // The goods item is exempt from MDLPNoDivide (the filter MDLPNoDivideExcl).
    std::function<bool(int64_t GoodsID)> NoDivideExempt;
    // The document reason is barred from shipping.
    std::function<bool(const QString& Code)> ReasonDisabled;
    int FirstNacenType = 2;
    int FirstPercentFormulaGNVLS = 0;

    // Both choice-without-batch switches are on, the list of goods-code
    // prefixes is not empty and the code begins with one of them.
    bool MayChooseWithoutBatch(const QString& GoodsCode) const;
};
// Reads the settings; the two lookups go through DB.
TPickerSettings ReadPickerSettings(TMyDBIniFile* Ini, TAppIniFile* Local, TFbDatabase* DB);

// One row as the checks see it.
struct TPickerRow {
    int64_t ID = 0;          // the incoming row; 0 for a row without a batch
    int64_t ID_GOODS = 0;
    QString CODE_GOODS;
    QString CODE_DOC_REASONS;
    int BLOCKISENABLED = 0;
    int ISMARKING_CARDS = 0;
    int ISFLOATBARCOD_GOODS = 0;
    Currency PRICE_OUT;
    QString SERIA_CARDS;
    TRational T{0};  // chosen
    TRational R{0};  // incoming
    TRational B{0};  // balance
};

// The check results kept in BADTYPE.
enum TPickerBadType {
    btNone = 0,
    btNegative = 1,
    btReasonBarred = 2,
    btAboveIncoming = 3,
    btAboveBalance = 4,
    btFraction = 5,
    btFractionNotPortioned = 6,
    btMarkedPortion = 7,
    btCheckFailed = 8,  // the checks themselves failed: the row must be entered again
};

struct TPickerCheck {
    int BadType = btNone;
    bool Split = false;      // the row keeps NewQuantity, Excess goes to a row without a batch
    TRational NewQuantity{0};
    TRational Excess{0};
    QString Warning;         // a notice that does not refuse the row (title " ")
};

// The checks before a row is posted.
TPickerCheck CheckPickerRow(const TPickerRow& Row, const TPickerSettings& S, bool NoCheckBalances);

// The message of a check result and its alert title and time.
QString PickerBadTypeMessage(int BadType);
QString PickerBadTypeTitle(int BadType);
int PickerBadTypeSeconds(int BadType);

// Packs x capacity; beyond 64 bits the overflow error.
TRational PacksQuantity(int64_t Packs, int64_t Capacity);

// Questions about the rows of the batch-choice query: some batch has a
// balance above 0; the batches in stock (analogues aside) differ in goods,
// price, series or barcode; some batch is offered in parts of a pack.
bool PickerHasRecords(TDataSet& Rows);
bool PickerHasMultiRecords(TDataSet& Rows);
bool PickerHasDivNum(TDataSet& Rows);

// Fills the nine calculated columns of every row (one pricing snapshot per
// row); the dataset's controls are disabled meanwhile.
void FillPickerCalcColumns(TClientDataSet& CDS, const TPickerSettings& S);
// The same for the current row.
void CalcPickerRow(TDataSet& DS, const TPickerSettings& S, const TPricingRules& Rules);
