/*
 * Carries out the till's actions on the receipt being built, the TaThis table of TCashModel: typed
 * keys and quantities, bare sums, the storage, gifts and goods sold along. Most row work acts on
 * the table's current record, so code that walks or posts rows notes RecNo and returns to it where
 * the caller still needs the row. A quantity is a fraction held in QUANTITY and QUANTITY_DNMR.
 * InstallCashGiftHooks ties the gift check and the script event to the model, and a quantity step
 * then triggers the gift check through its hook. Dialogs may be absent: a message is then dropped
 * and a question counts as refused.
 */
#include "cash/CashTill.h"

#include "core/Exceptions.h"
#include "core/MathUtils.h"
#include "datamodule/Discounts.h"
#include "datamodule/LookupSql.h"
#include "datamodule/OrgLookups.h"
#include "goods/CardsQuery.h"
#include "goods/PickerRules.h"
#include "scripting/EventScripts.h"
#include "scripting/MyFastScript.h"
#include "settings/AppIniFile.h"

#include <algorithm>
#include "cash/CashHelpers.h"

namespace {

// Builds a quantity from its two stored parts. A denominator that reads as 0 or below is taken as
// 1, so 3 over 0 becomes 3 rather than a division by zero.
TRational cashTillRational(const Variant& num, const Variant& dnmr)
{
    const int32_t d = int32_t(cashNz(dnmr));
    return TRational(cashNz(num), d <= 0 ? 1 : d);
}
TField* fld(TDataSet& ds, const char* name) { return ds.FieldByName(QLatin1String(name)); }
int64_t cashTillI64(TDataSet& ds, const char* name) { return cashNz(fld(ds, name)->Value()); }
// A field that is absent or null reads as an empty string, so this may be asked for columns a data
// set does not have.
QString cashTillStr(TDataSet& ds, const char* name)
{
    TField* f = ds.FindField(QLatin1String(name));
    return f && !f->IsNull() ? f->AsString() : QString();
}
TRational rowQuantity(TDataSet& ds)
{
    return cashTillRational(fld(ds, "QUANTITY")->Value(), fld(ds, "QUANTITY_DNMR")->Value());
}
void cashTillAlert(TCashModel& M, ICashDialogs::TKind Kind, const QString& Msg, const QString& Header, int Sec)
{
    if (ICashDialogs* d = M.Dialogs())
        d->Alert(Kind, Msg, Header, Sec);
}
bool letterOrDigit(QChar c) { return c.isLetterOrNumber(); }

}  // namespace

// ---- cell editor ----------------------------------------------------------------------------

TCashCellEdit CashCellEditFor(const QString& Field, QChar Key)
{
    // Field names are matched without regard to case. The key decides whether an editor opens at
    // all: "7" on QUANTITY gives ceQuantity, while a letter there gives ceNone.
    const QString f = Field.toUpper();
    const ushort k = Key.unicode();
    // Code 0 stands for opening the editor without a typed character, 8 is Backspace.
    const bool none = k == 0, back = k == 8;
    const bool digit = Key.isDigit();
    const bool alnum = letterOrDigit(Key) || back || none;
    if (f == QLatin1String("QUANTITY"))
        return digit || back || none ? ceQuantity : ceNone;
    if (f == QLatin1String("QUANTITY_STRING"))
        return digit || back || none ? ceQuantityString : ceNone;
    if (f == QLatin1String("BARCODE") || f == QLatin1String("MARKS_BARCODES") || f == QLatin1String("MARKS_SGTIN"))
        return alnum ? ceCode : ceNone;
    if (f == QLatin1String("CODE"))
        return alnum ? ceGoodsCode : ceNone;
    if (f == QLatin1String("ID_GOODS"))
        return digit || back || none ? ceIDGoods : ceNone;
    if (f == QLatin1String("ID_CARDS"))
        return digit || back || none ? ceIDCards : ceNone;
    if (f == QLatin1String("NAME"))
        return alnum ? ceName : ceNone;
    // MNN and SERIA open on whatever key is given, unlike the other fields.
    if (f == QLatin1String("MNN"))
        return ceMNN;
    if (f == QLatin1String("SERIA"))
        return ceSeria;
    // Backspace does not open the price editor; a digit or no key does.
    if (f == QLatin1String("PRICE"))
        return digit || none ? cePrice : ceNone;
    if (f == QLatin1String("COMMENTS"))
        return alnum ? ceComments : ceNone;
    return ceNone;
}

bool CashTypedCodeAllowed(const QString& Field, const QString& Code, bool ManualMarkRight)
{
    // Without the right to enter marks by hand only the BARCODE field takes typed text, and at
    // most 19 characters of it: a 20-character code is refused, and so is a code of any length in
    // the mark fields.
    if (ManualMarkRight)
        return true;
    return Field.toUpper() == QLatin1String("BARCODE") && Code.size() <= 19;
}

TRational CashParseQuantity(const QString& Text)
{
    // Whatever exception derived from Exception the parser raises leaves here as a plain Exception
    // with the same message, so callers need to handle just that one type.
    try {
        return ParseTypedQuantity(Text.trimmed());
    } catch (const Exception& E) {
        throw Exception(E.Message());
    }
}

// ---- quantities ----------------------------------------------------------------------------

bool CashStepQuantity(TCashModel& M, int Delta)
{
    TClientDataSet& t = M.TaThis;
    // A row without a goods code has no quantity to step.
    if (!t.Active() || t.IsEmpty() || cashTillStr(t, "CODE").isEmpty())
        return false;
    const TRational q = rowQuantity(t);
    // Stepping down from 0 reports false and leaves the row untouched, while stepping up from 0 is
    // allowed.
    if (Delta < 0 && !(q > TRational(0)))
        return false;
    TRational next = q + TRational(Delta);
    // A fraction can pass below zero in one step: 1/2 less 1 is -1/2, which is stored as 0.
    if (next < TRational(0))
        next = TRational(0);
    // The position is noted before the edit, since posting may move the current record.
    const int recNo = t.RecNo();
    if (t.State() != dsEdit && t.State() != dsInsert)
        t.Edit();
    M.SetQuantity(next);
    // The state is tested again because the row is posted here only if it is still being edited
    // after SetQuantity.
    if (t.State() == dsEdit || t.State() == dsInsert)
        t.Post();
    // RecNo counts from 1. The row must be current again before the gift hook runs, as
    // CashCheckGifts starts from the current record.
    if (recNo > 0 && recNo <= t.RecordCount())
        t.SetRecNo(recNo);
    if (M.Hooks.CheckGifts)
        M.Hooks.CheckGifts();
    if (M.AutoshowSummaryEnabled())
        M.ShowSumma();
    return true;
}

// ---- bare sums ----------------------------------------------------------------------------

QString CashBareSumError(const TCashBareSum& S, bool IsReturn, int& Sec)
{
    // Sec is how long the message is shown and is written only together with an error; on success
    // it keeps the caller's value. The zero sum is tested first, so an entry with neither sum nor
    // section reports the sum.
    if (S.Sum == Currency()) {
        Sec = IsReturn ? 5 : 10;
        return QStringLiteral("Нельзя пробить нулевую сумму");
    }
    // A return may go without a section, a sale may not.
    if (!IsReturn && S.Section == 0) {
        Sec = 10;
        return QStringLiteral("Необходимо указать отдел");
    }
    return QString();
}

void CashAddBareSumRow(TCashModel& M, const TCashBareSum& S)
{
    // Other check types leave the payment buttons as they are.
    switch (S.CheckType) {
    case 1: M.SetButtonChecked(cbBeznal, true); break;
    case 2: M.SetButtonChecked(cbKredit, true); break;
    case 3: M.SetButtonChecked(cbSert, true); break;
    default: break;
    }
    M.ClientID = S.ClientID;
    // The name is the typed one, else the one from the local settings, else a fixed word, so the
    // row is never nameless.
    QString name = S.GoodsName.trimmed();
    if (name.isEmpty() && M.Local())
        name = M.Local()->KKMNullCheckName().trimmed();
    if (name.isEmpty())
        name = QStringLiteral("товары");
    // The tax type stays null unless TaxKind is 1 or 2. Without local settings those two give 0.
    Variant tax = Variant::Null();
    if (S.TaxKind == 1)
        tax = Variant(M.Local() ? M.Local()->CashTaxTypeDefault() : 0);
    else if (S.TaxKind == 2)
        tax = Variant(M.Local() ? M.Local()->CashTaxTypeAdv() : 0);
    TClientDataSet& t = M.TaThis;
    // The model's before-post handling is off while this row is filled and posted. Both ways out,
    // the normal and the failing one, have to switch it on again.
    M.DisableBeforePost();
    try {
        t.Append();
        // The row belongs to no batch, hence ID 0. CODE must not be empty, or CashStepQuantity
        // would refuse the row. With quantity 1/1 the price is the whole sum.
        fld(t, "ID")->SetValue(Variant(int64_t(0)));
        fld(t, "CODE")->SetValue(QStringLiteral("---"));
        fld(t, "NAME")->SetValue(name);
        fld(t, "QUANTITY")->SetValue(Variant(int64_t(1)));
        fld(t, "QUANTITY_DNMR")->SetValue(Variant(1));
        fld(t, "QUANTITY_STRING")->SetValue(QStringLiteral("1"));
        fld(t, "PRICE")->SetValue(Variant(S.Sum));
        fld(t, "PRICE_OUT")->SetValue(Variant(S.Sum));
        fld(t, "SECTION")->SetValue(Variant(S.Section));
        fld(t, "CASH_SECTION")->SetValue(Variant(S.Section));
        // The reason is written only when there is a database and it is not 0; otherwise the field
        // is left alone.
        if (const int64_t reason = M.DB() ? M.GetOsnov() : 0)
            fld(t, "ID_DOC_REASONS")->SetValue(Variant(reason));
        fld(t, "TAXTYPE")->SetValue(tax);
        t.Post();
    } catch (...) {
        // A failed post leaves the table inserting; the unfinished row is dropped before the error
        // goes on to the caller.
        if (t.State() == dsInsert)
            t.Cancel();
        M.EnableBeforePost();
        throw;
    }
    M.EnableBeforePost();
    M.ShowSumma();
}

// ---- checks and the storage ------------------------------------------------------------------

bool CashCheckOstat(TCashModel& M)
{
    // Returns true when the sale may go on. The first row with a negative BALANCE_FUTURE asks one
    // question for the whole receipt, and its answer is the result. Without dialogs nobody can
    // agree, so the result is false.
    TClientDataSet& t = M.TaThis;
    if (!t.Active())
        return true;
    TField* f = fld(t, "BALANCE_FUTURE");
    for (int r = 0; r < t.RecordCount(); ++r)
        if (cashNz(t.ValueAt(r, f)) < 0)
            return M.Dialogs() &&
                   M.Dialogs()->Confirm(QStringLiteral("Появятся отрицательные остатки! Вы хотите продолжить?"));
    return true;
}

QString CashStorageSwitchRefusal(const TCashModel& M)
{
    // An empty result means the switch is allowed. Ask here before calling CashSetStorage, which
    // does not look at the rows itself.
    if (M.TaThis.Active() && !M.TaThis.IsEmpty())
        return QStringLiteral("Нельзя переключать склады, если в чеке набран товар.") + QLatin1Char('\n') +
               QStringLiteral("Удалите товары из чека.");
    return QString();
}

void CashSetStorage(TCashModel& M, int64_t Storage)
{
    // The storage is set even without a database or when it is 0, but the wholesale flag and the
    // markup settings below then keep their earlier values.
    M.CurrStorage = Storage;
    if (!M.DB() || Storage == 0)
        return;
    M.iswhsstorage = int(LkInt64(M.QueryValue(QStringLiteral("select is_wholesale from orgs where id = :id"),
                                              {{QStringLiteral("id"), Variant(Storage)}})));
    TOrgLookups orgs(M.DB(), M.Ini(), M.readTr());
    M.pFirstNacenType = orgs.GetFirstNacenTypeFromOrg(Storage);
    M.pFirstPercentFormulaGNVLS = orgs.GetFirstPercentFormulaGNVLSFromOrg(Storage);
}

QRect CashIncPos(const QRect& Window, int Left, int Top, const QRect& Screen)
{
    // Moves the window 40 pixels right and down and shrinks it by the same 40, so its far corner
    // stays put: 1000x700 at (100, 50) becomes 960x660 at (140, 90). Neither side falls below 1
    // before the clipping.
    QRect r(Left + 40, Top + 40, std::max(1, Window.width() - 40), std::max(1, Window.height() - 40));
    // setRight and setBottom move only that edge, so a window past the screen is cut there and not
    // shifted back.
    if (r.right() > Screen.right())
        r.setRight(Screen.right());
    if (r.bottom() > Screen.bottom())
        r.setBottom(Screen.bottom());
    return r;
}

// ---- gifts ---------------------------------------------------------------------------------

TRational CashGiftCount(const TRational& Bought, const TRational& Quantity, const TRational& QuantityGift,
                        bool Multiple)
{
    // Nothing is earned until the bought quantity is above 0 and reaches the threshold Quantity.
    if (!(Bought > TRational(0)) || Bought < Quantity)
        return TRational(0);
    if (Multiple) {
        // A gift quantity of 0 in a repeating offer means one gift unit for each unit bought.
        if (QuantityGift == TRational(0))
            return Bought;
        // The step is at least 1, which also keeps a threshold of 0 from dividing by zero.
        const TRational per = Quantity > TRational(1) ? Quantity : TRational(1);
        const TRational times = Bought / per;
        // Integer division keeps only full steps: 7 bought at a threshold of 3 is 7/3, so 2 steps,
        // and with 2 gifts a step the result is 4.
        const int64_t whole = times.Numerator / std::max<int64_t>(1, times.Denominator);
        return TRational(whole) * QuantityGift;
    }
    // An offer that does not repeat gives its gift quantity once however much is bought; 0 counts
    // as one unit.
    return QuantityGift == TRational(0) ? TRational(1) : QuantityGift;
}

namespace {

// Appends one gift row of the batch and links the buying rows to it.
void addGiftRow(TCashModel& M, const TGoodsGiftRec& G, int64_t GiftGoods, int64_t Batch, Currency PriceOut,
                const TRational& Q, int64_t Parent, int64_t BoughtGoods)
{
    TClientDataSet& t = M.TaThis;
    // The offer's fixed price holds unless it has a percentage, which is then taken of the batch's
    // own price: 10 percent of 250.00 is 25.00.
    Currency price = G.PRICE;
    if (G.PERCENT != 0)
        price = Currency::FromDouble(znRoundTo(PriceOut.ToDouble() * G.PERCENT / 100.0, -2, rpDefault));
    t.Append();
    try {
        // The goods, batch and link fields go in before SetRecord and SetQuantity, and PRICE after
        // them, so the gift price has the last word over anything those calls put in the row.
        fld(t, "ID_GOODS")->SetValue(Variant(GiftGoods));
        fld(t, "ID")->SetValue(Variant(Batch));
        fld(t, "IDPRIMARY_PARENT")->SetValue(Variant(Parent));
        fld(t, "ID_GOODS_GIFTS")->SetValue(Variant(G.ID));
        M.SetRecord();
        M.SetQuantity(Q);
        fld(t, "PRICE")->SetValue(Variant(price));
        t.Post();
    } catch (...) {
        if (t.State() == dsInsert)
            t.Cancel();
        throw;
    }
    // After the post the new gift row is still current, so this is its own key.
    const int64_t giftRow = cashTillI64(t, "IDPRIMARY");
    // The rows that earned it do not earn it again.
    TField* parent = fld(t, "IDPRIMARY_PARENT");
    TField* gift = fld(t, "IDPRIMARY_GIFT");
    TField* goods = fld(t, "ID_GOODS");
    const int keep = t.RecNo();
    // Only buying rows of these goods are linked: a gift row has a parent and is passed over, even
    // when the gift is the same goods. Rows that already have a link keep it, so when a gift is
    // split over several batches they point to the first gift row.
    for (int r = 0; r < t.RecordCount(); ++r)
        if (cashNz(t.ValueAt(r, parent)) == 0 && cashNz(t.ValueAt(r, gift)) == 0 && cashNz(t.ValueAt(r, goods)) == BoughtGoods) {
            // ValueAt counts rows from 0, SetRecNo from 1.
            t.SetRecNo(r + 1);
            M.DisableBeforePost();
            t.Edit();
            gift->SetValue(Variant(giftRow));
            t.Post();
            M.EnableBeforePost();
        }
    // Ends on the gift row again.
    if (keep > 0 && keep <= t.RecordCount())
        t.SetRecNo(keep);
}

QString qtyText(const TRational& Q) { return Q.AsNormString(); }

}  // namespace

// Offers the gift earned by the goods of the current row. It sums what is bought of those goods,
// asks TDiscounts for an offer at this storage and time, and after the cashier agrees adds gift
// rows through addGiftRow. The links set there keep the same rows from being counted at the next
// call.
void CashCheckGifts(TCashModel& M)
{
    TClientDataSet& t = M.TaThis;
    if (!t.Active() || t.IsEmpty() || !M.DB())
        return;
    // A gift row earns nothing, and neither does a row that has already earned its gift.
    if (cashTillI64(t, "IDPRIMARY_PARENT") != 0 || cashTillI64(t, "IDPRIMARY_GIFT") != 0)
        return;
    const int64_t goods = cashTillI64(t, "ID_GOODS");
    // Gift rows will name this row as their parent, even when other rows helped to reach the
    // threshold.
    const int64_t parent = cashTillI64(t, "IDPRIMARY");
    // Rows without goods, for which no offer can be looked up, stop here.
    if (goods == 0)
        return;
    // The threshold is met by all unlinked rows of the goods together: rows of 1 and 2 count as 3.
    TRational bought(0);
    {
        TField* p = fld(t, "IDPRIMARY_PARENT");
        TField* g = fld(t, "IDPRIMARY_GIFT");
        TField* gd = fld(t, "ID_GOODS");
        TField* q = fld(t, "QUANTITY");
        TField* d = fld(t, "QUANTITY_DNMR");
        for (int r = 0; r < t.RecordCount(); ++r)
            if (cashNz(t.ValueAt(r, p)) == 0 && cashNz(t.ValueAt(r, g)) == 0 && cashNz(t.ValueAt(r, gd)) == goods)
                bought += cashTillRational(t.ValueAt(r, q), t.ValueAt(r, d));
    }
    const TGoodsGiftRec G = TDiscounts(M.DB(), M.Ini(), M.readTr()).GetGoodsGifts(M.CurrStorage, goods, M.NowTime());
    if (G.ID == 0 || !(bought > TRational(0)) || bought < G.Quantity)
        return;
    // This can still be 0 with the threshold passed: in a repeating offer with threshold 0 and a
    // set gift quantity, 1/2 bought makes no full step.
    TRational count = CashGiftCount(bought, G.Quantity, G.QuantityGift, G.MULTIPLE_QNT);
    if (!(count > TRational(0)))
        return;
    if (!M.Dialogs() ||
        !M.Dialogs()->Confirm(QStringLiteral("Для данного товара действует подарочная акция, выбрать в чек подарок?")))
        return;
    const QString name = LkStr(M.QueryValue(QStringLiteral("select name from goods where id = :id"),
                                            {{QStringLiteral("id"), Variant(G.ID_GOODS_GIFT)}}));
    if (!M.NewBatchChoice)
        return;
    std::unique_ptr<ICashBatchChoice> c = M.NewBatchChoice();
    c->Load(M.CurrStorage, ctID_GOODS, QString::number(G.ID_GOODS_GIFT));
    if (!c->HasRecords()) {
        cashTillAlert(M, ICashDialogs::akWarning, QStringLiteral("Нет в наличии такого товара: ") + name,
              QStringLiteral("Подарки закончились!"), 5);
        return;
    }
    TDataSet& rows = c->Rows();
    // A negative stock counts as 0, so nothing can be given from it.
    const auto balanceOf = [&rows] {
        TRational b = cashTillRational(fld(rows, "BALANCE")->Value(), fld(rows, "BALANCE_DNMR")->Value());
        return b < TRational(0) ? TRational(0) : b;
    };
    const auto priceOf = [&rows] {
        TField* f = rows.FindField(QStringLiteral("PRICE_OUT"));
        return f && !f->IsNull() ? f->Value().ToCurrency() : Currency();
    };
    // A single batch that is not sold in parts leaves nothing to choose, so it is taken without
    // opening the choice.
    if (!c->HasMultiRecords() && !c->HasDivNum()) {
        rows.First();
        if (!M.CheckInfoPreq(cashTillStr(rows, "INFO_PREQ_II"), cashTillStr(rows, "NAME_GOODS"), true))
            return;
        // Gives no more than the stock holds: with 3 earned and 2 left, 2 are added and the
        // remaining 1 turns the message into a warning.
        const TRational q = TRational::Min(count, balanceOf());
        if (q > TRational(0)) {
            addGiftRow(M, G, G.ID_GOODS_GIFT, cashTillI64(rows, "ID"), priceOf(), q, parent, goods);
            count -= q;
            if (count > TRational(0))
                cashTillAlert(M, ICashDialogs::akWarning,
                      name + QStringLiteral(", ") + qtyText(q) + QStringLiteral(" ед.") + QLatin1Char('\n') +
                          QStringLiteral("Недостаточное количество в наличии"),
                      QStringLiteral("Добавлен подарок"), 5);
            else
                cashTillAlert(M, ICashDialogs::akInfo, name + QStringLiteral(", ") + qtyText(q) + QStringLiteral(" ед."),
                      QStringLiteral("Добавлен подарок"), 5);
        } else {
            cashTillAlert(M, ICashDialogs::akWarning, QStringLiteral("Не удалось выбрать подарок, нет в наличии"),
                  QStringLiteral("Подарок!"), 5);
        }
    } else {
        // Leaving the choice without confirming adds no gift, and the buying rows stay unlinked,
        // so a later check can offer it again.
        if (!c->Choose())
            return;
        struct Pick {
            int64_t Batch;
            Currency Price;
            TRational Q;
        };
        // The chosen batches are read out in full before the receipt is changed. Each is limited
        // to its own stock.
        std::vector<Pick> picks;
        rows.First();
        while (!rows.Eof()) {
            const TRational chosen = cashTillRational(fld(rows, "THQUANTITY")->Value(), fld(rows, "THQUANTITY_DNMR")->Value());
            if (chosen.Numerator != 0)
                picks.push_back({cashTillI64(rows, "ID"), priceOf(), TRational::Min(chosen, balanceOf())});
            rows.Next();
        }
        // The picks are used in their order until the earned count runs out: 3 earned with picks
        // of 2 and 2 gives rows of 2 and 1.
        for (const Pick& p : picks) {
            if (!(count > TRational(0)))
                break;
            const TRational q = TRational::Min(count, p.Q);
            if (!(q > TRational(0)))
                continue;
            addGiftRow(M, G, G.ID_GOODS_GIFT, p.Batch, p.Price, q, parent, goods);
            count -= q;
            cashTillAlert(M, ICashDialogs::akInfo, name + QStringLiteral(", ") + qtyText(q) + QStringLiteral(" ед."),
                  QStringLiteral("Добавлен подарок"), 5);
        }
        // Also shown when the cashier chose less than was earned.
        if (count > TRational(0))
            cashTillAlert(M, ICashDialogs::akWarning, QStringLiteral("Недостаточное количество подарков в наличии"),
                  QStringLiteral("Подарок!"), 5);
    }
    M.ShowSumma();
}

// Offers goods that go with those already in the receipt. The goods IDs of the rows form the list
// for the batch choice, and the chosen batches become ordinary rows, with no parent link and no
// gift price.
void CashCheckGoodsJoinCash(TCashModel& M)
{
    TClientDataSet& t = M.TaThis;
    if (!t.Active() || t.IsEmpty()) {
        cashTillAlert(M, ICashDialogs::akWarning, QStringLiteral("Нет товаров в чеке"), QStringLiteral("Допродажи"), 5);
        return;
    }
    // Rows without goods, such as bare sums, are left out of the list; goods on two rows appear in
    // it twice.
    QStringList ids;
    TField* g = fld(t, "ID_GOODS");
    for (int r = 0; r < t.RecordCount(); ++r)
        if (const int64_t id = cashNz(t.ValueAt(r, g)))
            ids << QString::number(id);
    std::unique_ptr<ICashBatchChoice> c = M.NewBatchChoice ? M.NewBatchChoice() : nullptr;
    if (!c)
        return;
    c->Load(M.CurrStorage, ctGoodsJoinCash, ids.join(QLatin1Char(',')));
    if (!c->HasRecords()) {
        cashTillAlert(M, ICashDialogs::akWarning, QStringLiteral("Не найдено сопутствующих товаров по указанному списку!"),
              QStringLiteral("Допродажи"), 5);
        return;
    }
    if (!c->Choose())
        return;
    TDataSet& rows = c->Rows();
    struct Pick {
        int64_t Batch, Goods;
        QString Label, Name;
        TRational Q;
    };
    // Copied first, so that filling the receipt does not depend on the position in the choice's
    // rows.
    std::vector<Pick> picks;
    rows.First();
    while (!rows.Eof()) {
        const TRational q = cashTillRational(fld(rows, "THQUANTITY")->Value(), fld(rows, "THQUANTITY_DNMR")->Value());
        if (q.Numerator != 0)
            picks.push_back({cashTillI64(rows, "ID"), cashTillI64(rows, "ID_GOODS"), cashTillStr(rows, "INFO_PREQ_II"), cashTillStr(rows, "NAME_GOODS"), q});
        rows.Next();
    }
    for (const Pick& p : picks) {
        // A refused batch is skipped and the rest still go in. The check runs just before each
        // insert, when the earlier picks are already in the receipt.
        if (!M.CanAddCard(true, p.Goods, p.Batch) || !M.CheckInfoPreq(p.Label, p.Name, false))
            continue;
        t.Append();
        try {
            // The batch ID has to be in the row before SetRecord, which is given nothing else to
            // work from.
            fld(t, "ID")->SetValue(Variant(p.Batch));
            M.SetRecord();
            M.SetQuantity(p.Q);
            t.Post();
        } catch (...) {
            // Drops the unfinished row; picks posted before it stay in the receipt.
            if (t.State() == dsInsert)
                t.Cancel();
            throw;
        }
        if (M.OnFocusField)
            M.OnFocusField(QStringLiteral("QUANTITY_STRING"));
    }
    M.ShowSumma();
    if (M.OnSummaChanged)
        M.OnSummaChanged();
}

QStringList CashGoodsJoinNames(TCashModel& M, int64_t Goods)
{
    QStringList names;
    if (!M.DB() || Goods == 0)
        return names;
    // Sorting by upper(b.name) keeps the case of letters from splitting the list.
    for (const TLkRow& r : M.QueryRows(QStringLiteral("select b.name from goods_join_cash a join goods b on "
                                                      "a.id_goods_join = b.id where a.id_goods = :ID order by upper(b.name)"),
                                       {{QStringLiteral("ID"), Variant(Goods)}}, 1000))
        names << LkStr(r[QStringLiteral("NAME")]);
    return names;
}

void CashCheckAfterSelectEvent(TCashModel& M)
{
    // Without a script text nothing is run, and the script object is not even asked for.
    if (!M.Local() || M.Local()->RTLAfterSelectGoodScript().trimmed().isEmpty())
        return;
    TClientDataSet& t = M.TaThis;
    // The script runs only for a finished position, one with a code and a quantity other than 0.
    if (!t.Active() || t.IsEmpty() || cashTillStr(t, "CODE").isEmpty() || rowQuantity(t) == TRational(0))
        return;
    try {
        TMyFastScript* s = GetAfterSelectGoodsScript();
        if (!s)
            return;
        // The script is handed the receipt table itself, not a copy, so it works with the row that
        // is current now.
        s->SetVariable(QStringLiteral("RTLDataset"), QStringLiteral("Tdataset"), Variant::FromObject(&t));
        // An error left from an earlier run would otherwise be reported as this one's.
        s->ErrorMsg.clear();
        s->Execute();
        // A script can fail by leaving a message as well as by raising; turning the message into
        // an exception brings both to the same alert.
        if (!s->ErrorMsg.isEmpty())
            throw Exception(s->GetErrorString());
    } catch (const Exception& E) {
        // The error ends here as a warning, so a failing script does not stop the sale and the
        // inserted position stays.
        cashTillAlert(M, ICashDialogs::akWarning, E.Message(), QStringLiteral("Ошибка при выполнении скрипта после вставки позиции"),
              10);
    }
}

void InstallCashGiftHooks(TCashModel& M)
{
    // The hooks hold a bare pointer to this model. It must outlive them and stay at its address;
    // hooks copied to another model would still act on this one.
    TCashModel* m = &M;
    M.Hooks.CheckGifts = [m] { CashCheckGifts(*m); };
    M.Hooks.CheckAfterSelectEvent = [m] { CashCheckAfterSelectEvent(*m); };
}
