#pragma once
// The till's small commands without their window: the choice of a cell
// editor for a typed key, one-step quantities, the row of a receipt for a
// bare sum, the stock warning before closing, the storage switch, the window
// cascade; gift promotions, related goods and the after-choice script.
#include "cash/CashModel.h"
#include "core/Rational.h"

#include <QRect>
#include <QString>
#include <QStringList>

// ---- the in-place cell editor ------------------------------------------------------------

// The editor a grid column gets: none (the key does not open one), a number
// or a text editor and what its OK does.
enum TCashCellEdit {
    ceNone,
    ceQuantity,        // QUANTITY: a number, numerator over the row's denominator
    ceQuantityString,  // QUANTITY_STRING: a text read as a rational
    ceCode,            // BARCODE, MARKS_BARCODES, MARKS_SGTIN: the scan handler
    ceGoodsCode,       // CODE: goods by code
    ceIDGoods,         // ID_GOODS: goods by ID
    ceIDCards,         // ID_CARDS: batch by ID
    ceName,            // NAME: goods by name
    ceMNN,             // MNN: goods by INN name
    ceSeria,           // SERIA: goods by series
    cePrice,           // PRICE: the price, or goods by price
    ceComments,        // COMMENTS: the row's comment
};
// The editor of Field for the typed character Key (0 from the menu, 8
// Backspace); ceNone when the key does not open one.
TCashCellEdit CashCellEditFor(const QString& Field, QChar Key);
// A code typed into the barcode column goes to the scan handler: short
// codes always, marks (20 characters or more) only with the right.
bool CashTypedCodeAllowed(const QString& Field, const QString& Code, bool ManualMarkRight);
// The text of the quantity editor as a rational; throws "Неверно введено
// количество" with the reason.
TRational CashParseQuantity(const QString& Text);

// ---- quantities ---------------------------------------------------------------------------

// "Увеличить/Уменьшить кол-во в строке": the current row with a code gets
// its quantity plus Delta packs (never below 0; minus only from above 0);
// the row stays current. False when nothing changed.
bool CashStepQuantity(TCashModel& M, int Delta);

// ---- a receipt for a bare sum ---------------------------------------------------------------

struct TCashBareSum {
    Currency Sum;
    int Section = 0;
    int CheckType = 0;  // 0 "Наличные", 1 "Безнал", 2 "Банковская карта", 3 "Сертификат"
    int TaxKind = 0;    // 0 "По-умолчанию", 1 "Основной", 2 "Дополнительный"
    QString GoodsName;
    int64_t ClientID = 0;
};
// The refusal of a bare sum ("" when valid); Sec gets the alert's time.
QString CashBareSumError(const TCashBareSum& S, bool IsReturn, int& Sec);
// The payment button of the kind, the client, and the one row ("---",
// quantity 1, the sum) appended to the model's open receipt. The name is the
// typed one, else the local "KKMNullCheckName", else "товары".
void CashAddBareSumRow(TCashModel& M, const TCashBareSum& S);

// ---- checks and the storage -----------------------------------------------------------------

// "Появятся отрицательные остатки! Вы хотите продолжить?" once at the first
// row whose future balance is below 0; false unless confirmed.
bool CashCheckOstat(TCashModel& M);
// The warning of a storage switch with rows ("" when the switch may go on).
QString CashStorageSwitchRefusal(const TCashModel& M);
// Makes Storage the receipt's storage: wholesale flag and pricing kinds.
void CashSetStorage(TCashModel& M, int64_t Storage);

// The window moved 40 px right and down from (Left, Top), 40 px smaller,
// cut at the screen's right and bottom edges.
QRect CashIncPos(const QRect& Window, int Left, int Top, const QRect& Screen);

// ---- gifts and related goods ------------------------------------------------------------------

// The gift count a promotion gives for a bought quantity: with Multiple the
// count is whole(Bought / max(Quantity, 1)) × QuantityGift, or the bought
// quantity when QuantityGift is 0; without it QuantityGift, or 1 when 0.
// Zero when Bought is 0 or below Quantity.
TRational CashGiftCount(const TRational& Bought, const TRational& Quantity, const TRational& QuantityGift,
                        bool Multiple);
// Offers the gift of the current row's goods (the question, then the gift
// rows linked to the rows that earned them).
void CashCheckGifts(TCashModel& M);
// "Допродажи": the batches of the goods joined to the receipt's goods, the
// chosen ones become rows.
void CashCheckGoodsJoinCash(TCashModel& M);
// The names of the goods joined to Goods, in name order.
QStringList CashGoodsJoinNames(TCashModel& M, int64_t Goods);
// Runs the local after-choice script on the rows ("RTLDataset"); an error
// is shown as a warning and the row stays.
void CashCheckAfterSelectEvent(TCashModel& M);
// Sets the model's hooks for gifts and the after-choice script.
void InstallCashGiftHooks(TCashModel& M);
