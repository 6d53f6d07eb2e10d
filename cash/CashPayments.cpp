// The payment bar of the till: the four payment buttons and six client
// modifiers, the document reason and the discount they choose, the
// repricing of the rows, manual markups and discounts, the register section
// and the division of a receipt paid short.
#include "cash/CashModel.h"
#include "core/Exceptions.h"
#include "core/MathUtils.h"
#include "datamodule/Discounts.h"
#include "datamodule/LookupSql.h"
#include "scripting/MyFastScript.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>
#include "cash/CashHelpers.h"

namespace {


// Indexed by TCashButton, like the captions below, the flags in SetButtonChecked and the script
// variable names in ExecuteScriptAction. A new or moved button has to be changed in all of them
// together. The payment entries must also equal the strings of paymentKey, since both are used to
// look up the same settings.
const char* const kButtonKeys[CashButtonCount] = {"",        "BN",       "BN1",     "Sert", "Diskont",
                                                  "Diskont1", "Pension", "VIP",     "Insurance", "Preq"};
const char* const kButtonCaptions[CashButtonCount] = {"Нал", "Бн",  "Бк",  "Се", "Ди",
                                                      "Ди1", "Пн", "VIP", "Ст.", "Зак"};
const char* const kTooBig = "Чек не может быть разделен: слишком большая цена позиции";

// a + Sign * b exactly, reduced; refuses a result whose parts do not fit.
TRational addExact(const TRational& a, const TRational& b, int Sign)
{
    // The products are formed in 128 bits, because a 64-bit numerator times a 32-bit denominator
    // may not fit in 64. A denominator of zero or less counts as 1. Example: 1/2 - 1/3 gives (1*3
    // - 1*2) / 6 = 1/6.
    const __int128 ad = a.Denominator <= 0 ? 1 : a.Denominator, bd = b.Denominator <= 0 ? 1 : b.Denominator;
    __int128 num = __int128(a.Numerator) * bd + Sign * __int128(b.Numerator) * ad;
    __int128 den = ad * bd;
    // Euclid's algorithm on the absolute numerator and the denominator; x ends as their greatest
    // common divisor. Reducing first lets a sum through whose unreduced parts would be too large
    // for TRational.
    __int128 x = num < 0 ? -num : num, y = den;
    while (y != 0) {
        const __int128 t = x % y;
        x = y;
        y = t;
    }
    if (x > 1) {
        num /= x;
        den /= x;
    }
    if (num == 0)
        den = 1;
    // Throwing is chosen over rounding, because a rounded quantity would make the two parts of a
    // divided row differ from the original row.
    if (den > INT32_MAX || num > INT64_MAX || num < INT64_MIN)
        throw Exception(QString::fromUtf8(kTooBig));
    return TRational(int64_t(num), int32_t(den));
}

// q × p (p in 1/10000) compared with Rest: -1, 0, 1.
int compareValue(int64_t Rest, const TRational& q, int64_t p)
{
    // Cross-multiplied rather than divided, so the comparison is exact. Rest 50000 against 1/3 of
    // a pack at 150000 compares 150000 with 150000 and gives 0, where a rounded quotient could tip
    // the answer either way.
    const __int128 lhs = __int128(Rest) * (q.Denominator <= 0 ? 1 : q.Denominator);
    const __int128 rhs = __int128(q.Numerator) * p;
    return lhs < rhs ? -1 : (lhs > rhs ? 1 : 0);
}

int64_t cashPaymentsValueOf(const TRational& q, int64_t p)
{
    const __int128 d = q.Denominator <= 0 ? 1 : q.Denominator;
    // Example: 2/3 of 100000 is (200000 + 1) / 3 = 66667, and 1/3 is (100000 + 1) / 3 = 33333.
    const __int128 v = __int128(q.Numerator) * p;
    // Rounded to the nearest ten-thousandth, half away from zero.
    return int64_t(v >= 0 ? (v + d / 2) / d : (v - d / 2) / d);
}

// Runs Row on every receipt row with the grid and the sums held still; the
// current row comes back afterwards and an edit left open is cancelled.
void walkRows(TCashModel& M, const std::function<void()>& Row)
{
    TClientDataSet& t = M.TaThis;
    const int pos = t.RecNo();
    t.DisableControls();
    M.DisableAutoShowSummary();
    // Used on both the normal and the failing path, so the disable calls stay paired. The open
    // edit is cancelled first, while the sums and the grid are still held, so neither reacts to a
    // half-changed row.
    const auto restore = [&] {
        if (t.State() == dsEdit || t.State() == dsInsert)
            t.Cancel();
        M.EnableAutoShowSummary();
        t.EnableControls();
    };
    try {
        for (t.First(); !t.Eof(); t.Next())
            Row();
    } catch (...) {
        restore();
        throw;
    }
    restore();
    // RecNo is not positive when there was no current row, and then there is nothing to go back
    // to.
    if (pos > 0)
        t.SetRecNo(pos);
}

}  // namespace

QString CashButtonKey(TCashButton B) { return QString::fromLatin1(kButtonKeys[B]); }
QString CashButtonCaption(TCashButton B) { return QString::fromUtf8(kButtonCaptions[B]); }

QString CashPaymentWords(TTypeClose T)
{
    // Indexed by TTypeClose, so the words must stay in the order cash, bank transfer, card,
    // certificate.
    static const char* const words[] = {"наличными", "безналичным расчетом", "картой", "сертификатом"};
    return QString::fromUtf8(words[T]);
}

// Works from PriceOut, the undiscounted price, in a fixed order: limit the percent, apply one kind
// of discount, round to CenaDigits, round as money, then pass the result through the divisor check
// and the markup check. The markup check comes last, so it sees the price as already rounded.
Currency CashButtonPrice(const TCashButtonPriceRow& Row, const TCashPriceParams& P)
{
    double percent = Row.Percent;
    // Discounts are negative percents and the limit is compared on the same signed scale: -15 with
    // a limit of -10 becomes -10. NaN means no limit, and a zero percent is left alone so that the
    // limit itself does not become a discount.
    if (percent != 0 && !std::isnan(Row.MaxDiscount) && percent < Row.MaxDiscount)
        percent = Row.MaxDiscount;
    const double out = Row.PriceOut.ToDouble();
    double p = out;
    // A nonzero Summ replaces the percent instead of adding to it. With a price of 200, -5 percent
    // gives 190, while a Summ of -7 gives 193 whatever the percent is.
    if (Row.PercentMG == 0) {
        p = Row.Summ == 0 ? out * (1 + percent / 100) : out + Row.Summ;
        p = znRoundTo(p, -P.CenaDigits, rpDefault);
    } else {
        // PercentMG acts on the margin over the supplier price, and Percent and Summ are then
        // ignored. With 80 in, 100 out and -50 percent, the margin 20 shrinks to 10 and the price
        // is 90. Without a positive margin the price stays at PriceOut.
        const double margin = out - Row.PriceSup.ToDouble();
        if (margin > 0)
            p = znRoundTo(Row.PriceSup.ToDouble() + margin * (1 + Row.PercentMG / 100), -P.CenaDigits, rpDefault);
    }
    Currency price = GetRoundingMoney(Currency::FromDouble(p), Row.RoundMode, Row.RoundUp, false,
                                      P.CheckDivnRound ? Row.Dnmr : 0);
    price = CashCheckPriceDivNum(Row.Dnmr, price, Row.PriceOut, P);
    return CashCheckPositiveNacen(Row.Dnmr, price, Row.PriceSup, Row.PriceOut, P);
}

// Plans which quantities leave the receipt so that their value makes up Rest, in ten-thousandths
// of the currency unit. It only fills Moved and lowers Quantity in W. Example with fractions
// allowed: one pack at 300 and two at 100, Rest 350. The first pass moves the 300 pack, the second
// moves half of a 100 pack, and 0 is returned.
int64_t CashDividePlan(std::vector<TCashDivideEntry>& W, int64_t Rest)
{
    // W itself is reordered, so callers must find their rows by ID and not by position. The stable
    // sort keeps rows of equal price in receipt order, which makes the plan repeatable.
    std::stable_sort(W.begin(), W.end(),
                     [](const TCashDivideEntry& a, const TCashDivideEntry& b) { return a.Price < b.Price; });
    // The TRational comparisons below use these quantities directly, so a missing denominator is
    // made 1 beforehand.
    for (auto& e : W)
        if (e.Quantity.Denominator <= 0)
            e.Quantity.Denominator = 1;
    // The same amount is added to one side and taken from the other, so Moved + Quantity of an
    // entry stays equal to the quantity it came with.
    const auto move = [](TCashDivideEntry& e, const TRational& q) {
        e.Moved = addExact(e.Moved, q, 1);
        e.Quantity = addExact(e.Quantity, q, -1);
    };
    // The most expensive rows first, whole or in whole packs.
    for (auto it = W.rbegin(); it != W.rend() && Rest > 0; ++it) {
        const int64_t p = it->Price.Raw();
        // A price of zero or less cannot reduce Rest and would be a bad divisor further down. The
        // quantity test also passes over, in the second loop, rows that the first one has moved
        // whole.
        if (p <= 0 || it->Quantity.Numerator <= 0)
            continue;
        // The test uses the exact value but the subtraction uses the rounded one. Rest cannot drop
        // below zero from this: it is a whole number, so if it reaches the exact value it also
        // reaches that value rounded.
        if (compareValue(Rest, it->Quantity, p) >= 0) {
            Rest -= cashPaymentsValueOf(it->Quantity, p);
            // Only rows that may be split at all give up some of their packs; a row with neither
            // AnyPart nor a sale unit moves whole or stays. Five packs at 100 with Rest 350 give n
            // = 3, and 50 is left for the cheaper rows or the second pass.
            move(*it, it->Quantity);
        } else if (it->Quantity > TRational(1) && (it->AnyPart || it->Unit.Numerator > 0)) {
            const int64_t n = Rest / p;
            if (n > 0 && TRational(n, 1) < it->Quantity) {
                move(*it, TRational(n, 1));
                Rest -= n * p;
            }
        }
    }
    // The cheapest supply the remainder: whole, else in the parts they are
    // sold in (the part's value a whole number of ten-thousandths, so the two
    // receipts add up to the total exactly), or as an exact fraction.
    for (auto it = W.begin(); it != W.end() && Rest > 0; ++it) {
        const int64_t p = it->Price.Raw();
        if (p <= 0 || it->Quantity.Numerator <= 0)
            continue;
        if (compareValue(Rest, it->Quantity, p) >= 0) {
            Rest -= cashPaymentsValueOf(it->Quantity, p);
            move(*it, it->Quantity);
        } else if (it->AnyPart) {
            // The quantity Rest / p is worth exactly Rest, and dividing by the gcd keeps its
            // denominator small. Rest 500000 at price 1500000 has gcd 500000 and moves 1/3 of a
            // pack. It is below the row's quantity, because the row was just found to be worth
            // more than Rest.
            const int64_t g = std::gcd(Rest, p);
            if (p / g > INT32_MAX)
                throw Exception(QString::fromUtf8(kTooBig));
            move(*it, TRational(Rest / g, int32_t(p / g)));
            Rest = 0;
        } else if (it->Unit.Numerator > 0) {
            // unit a/b: its value a*p/b is whole once b divides k*a*p.
            const int64_t a = it->Unit.Numerator, b = it->Unit.Denominator <= 0 ? 1 : it->Unit.Denominator;
            // Here k is the smallest number of units with a whole value. For a unit of 1/3 at
            // price 150000 the remainder is 0, the gcd is 3 and k is 1, a step worth 50000. At
            // price 100000 the remainder is 1, so k is 3 and the step is a full pack.
            const int64_t k = b / std::gcd(b, int64_t(__int128(a) * p % b));
            const __int128 value = __int128(k) * a * p / b;  // of one step
            const int64_t n = int64_t(__int128(Rest) / value);
            // Less than one step is left to place, so this row cannot help; a cheaper step may
            // still be found in a later row.
            if (n <= 0)
                continue;
            // Adding to zero is used for its side effects: the fraction comes back reduced and
            // range-checked. Five steps of 1/10 become 1/2.
            const TRational part = addExact(TRational(0), TRational(n * k * a, int32_t(b)), 1);
            if (!(part < it->Quantity))
                continue;
            move(*it, part);
            Rest -= int64_t(n * value);
        }
    }
    // A positive result is the value that could not be placed, because the rows were too few or
    // their units too coarse. If Rest came in as zero or less, both loops are skipped and it is
    // returned as it was.
    return Rest;
}

// ---- the buttons ----------------------------------------------------------------------------

bool TCashModel::ButtonChecked(TCashButton B) const
{
    switch (B) {
    case cbNal: return Nal;
    case cbBeznal: return Beznal;
    case cbKredit: return Kredit;
    case cbSert: return Sert;
    case cbDiskont: return Diskont;
    case cbDiskont1: return Diskont1;
    case cbPension: return Pension;
    case cbVip: return Vip;
    case cbInsurance: return Insurance;
    case cbPreq: return Preq;
    }
    return false;
}

// Changes this one flag and nothing else. Keeping a single payment and a single modifier switched
// on is left to the callers.
void TCashModel::SetButtonChecked(TCashButton B, bool Value)
{
    bool* flags[CashButtonCount] = {&Nal, &Beznal, &Kredit, &Sert, &Diskont, &Diskont1, &Pension, &Vip, &Insurance, &Preq};
    *flags[B] = Value;
}

// Relies on the modifiers being consecutive in TCashButton, from cbDiskont to cbPreq. Returns the
// first one checked, or -1, so the result has to be tested before it is cast to TCashButton.
int TCashModel::CheckedModifier() const
{
    for (int b = cbDiskont; b <= cbPreq; ++b)
        if (ButtonChecked(TCashButton(b)))
            return b;
    return -1;
}

// Cash is the fallback and the Nal flag is not read. If several flags are set, as a script can do,
// the certificate wins, then the card, then the bank transfer.
TTypeClose TCashModel::CheckedPayment() const
{
    if (Sert)
        return tcSert;
    if (Kredit)
        return tcKredit;
    if (Beznal)
        return tcBeznal;
    return tcNal;
}

namespace {
QString paymentKey(TTypeClose T)
{
    switch (T) {
    case tcBeznal: return QStringLiteral("BN");
    case tcKredit: return QStringLiteral("BN1");
    case tcSert: return QStringLiteral("Sert");
    case tcNal: break;
    }
    return QString();
}
}  // namespace

// Handles a press of any button. The order matters: the flags are settled first, then which
// buttons are allowed, then the percents that follow from the flags, then the row prices that
// follow from the percents, and the totals last. An early return leaves the whole receipt
// untouched.
void TCashModel::ActionDiskontExecute(TCashButton B)
{
    const bool wasChecked = ButtonChecked(B);
    // Switching a button on (other than "Нал") needs the discount guard.
    if (B != cbNal && !wasChecked && !CheckDiscountMinSummary(true, true))
        return;
    // A discount coupon already used on this receipt excludes the order modifier. Switching the
    // modifier off is still possible, because wasChecked is then true.
    if (B == cbPreq && !wasChecked && FDSC_CP_ID_USED != 0) {
        alert(ICashDialogs::akWarning, QStringLiteral("Нельзя использовать купон на скидку для заявок"));
        return;
    }
    const auto clearModifiers = [this](TCashButton Except) {
        for (int m = cbDiskont; m <= cbPreq; ++m)
            if (m != Except)
                SetButtonChecked(TCashButton(m), false);
    };
    switch (B) {
    case cbNal:
    case cbBeznal:
    case cbKredit:
    case cbSert:
        // Payments behave as radio buttons: pressing the active one leaves it on. A payment that
        // is disabled for the current modifier falls back to cash, so the group does not end up
        // with nothing chosen.
        for (int p = cbNal; p <= cbSert; ++p)
            SetButtonChecked(TCashButton(p), false);
        SetButtonChecked(ButtonEnabled[B] ? B : cbNal, true);
        // Sert is tested again because the press may have fallen back to cash. The previous
        // payment is forgotten before the selection opens, so closing it without a choice leaves
        // no old sum behind; a choice arrives through PaymentSelected.
        if (B == cbSert && Sert) {
            FID_Payment = 0;
            FSummary_Payment = FSummary_Payment_Balance = Currency();
            PaidSum = Currency();
            PaidSumEnabled = true;
            if (OpenSelectPayment)
                OpenSelectPayment();
        }
        break;
    case cbDiskont1:
        if (wasChecked) {
            Diskont1 = false;
            break;
        }
        clearModifiers(cbDiskont1);
        // A client already on the receipt is kept without asking. If none is chosen, ClientID
        // stays 0 and the button goes back off, although the other modifiers have been cleared by
        // then.
        if (ClientID == 0 && ChooseDiscountClient) {
            int64_t id = 0;
            QString barcode;
            if (ChooseDiscountClient(id, barcode) && id != 0) {
                ClientID = id;
                AddInfo = barcode;
            }
        }
        Diskont1 = ClientID != 0;
        break;
    default:
        // The remaining modifiers toggle. Switching one on clears the others, while switching it
        // off leaves the receipt without a modifier.
        SetButtonChecked(B, !wasChecked);
        if (!wasChecked)
            clearModifiers(B);
        break;
    }
    // The result is not needed here, only the refreshed ButtonEnabled and the warnings about
    // checked buttons that no longer fit together.
    CheckModificatorsEnabled(true);
    // Plain cash without a modifier needs no client, so the client and the additional text are
    // dropped. While another payment or a modifier is on, they stay.
    if (!Diskont && !Pension && !Vip && !Beznal && !Kredit && !Sert && !Insurance && !Preq && !Diskont1) {
        ClientID = 0;
        ClientText.clear();
        AddInfo.clear();
    }
    ComputeDiscountPercents();
    RepriceRows();
    CheckSKRovn();
    ShowSumma();
}

// Returns false only for a button that is both checked and disabled. A disabled button that nobody
// pressed does no harm to the receipt.
bool TCashModel::CheckActionUsable(TCashButton B, bool ShowWarnings)
{
    if (ButtonEnabled[B] || !ButtonChecked(B))
        return true;
    if (ShowWarnings)
        alert(ICashDialogs::akWarning, QStringLiteral("Использование \"") + CashButtonCaption(B) +
                                           QStringLiteral("\" сейчас невозможно.\nЧек не будет сохранен"));
    return false;
}

// A payment and a modifier may be combined only if a document reason is configured for the pair; 0
// means there is none. Payments are tested against the checked modifier and modifiers against the
// checked payment. If Pension has no reason for BN1, the card is disabled while Pension is on, and
// Pension while the card is. Without settings everything stays enabled.
bool TCashModel::CheckModificatorsEnabled(bool ShowWarnings)
{
    for (bool& e : ButtonEnabled)
        e = true;
    if (m_ini) {
        const int m = CheckedModifier();
        for (int p = cbNal; p <= cbSert; ++p)
            if (m >= 0 && m_ini->DocReasonFor(CashButtonKey(TCashButton(m)), CashButtonKey(TCashButton(p))) == 0)
                ButtonEnabled[p] = false;
        const QString pk = paymentKey(CheckedPayment());
        for (int b = cbDiskont; b <= cbPreq; ++b)
            if (m_ini->DocReasonFor(CashButtonKey(TCashButton(b)), pk) == 0)
                ButtonEnabled[b] = false;
    }
    bool ok = true;
    // The call stands before "&& ok" on purpose: the other way round, the first failure would
    // short-circuit the rest and their warnings would not appear.
    for (int b = 0; b < CashButtonCount; ++b)
        ok = CheckActionUsable(TCashButton(b), ShowWarnings) && ok;
    return ok;
}

int64_t TCashModel::GetOsnov() { return GetOsnov(CheckedPayment()); }

// A checked modifier decides first and ignores the AdvOsnov values. Without one, a nonzero
// override for the payment, which scripts can set, goes before the configured reason. Without
// settings the result is 0, meaning no reason.
int64_t TCashModel::GetOsnov(TTypeClose TypeClose)
{
    if (!m_ini)
        return 0;
    const int m = CheckedModifier();
    if (m >= 0)
        return m_ini->DocReasonFor(CashButtonKey(TCashButton(m)), paymentKey(TypeClose));
    switch (TypeClose) {
    case tcBeznal: return AdvOsnovBN != 0 ? AdvOsnovBN : m_ini->DocReasonFor(QStringLiteral("BN"), QString());
    case tcKredit: return AdvOsnovBN1 != 0 ? AdvOsnovBN1 : m_ini->DocReasonFor(QStringLiteral("BN1"), QString());
    case tcSert: return AdvOsnovSert != 0 ? AdvOsnovSert : m_ini->DocReasonFor(QStringLiteral("Sert"), QString());
    case tcNal: break;
    }
    return AdvOsnov != 0 ? AdvOsnov : m_ini->DocReasonFor(QStringLiteral("Default"), QString());
}

// ---- percents and repricing -----------------------------------------------------------------

void TCashModel::ComputeDiscountPercents()
{
    SetBaseDiscount();
    if (!m_ini)
        return;
    const QString P = paymentKey(CheckedPayment());
    // Outside its permitted hours a source does not merely add nothing: the base discount is
    // dropped as well, and the rows are sold without a percent.
    const auto inWindow = [this](const QString& M, const char* Msg) {
        if (CheckNowTime(m_ini->TimeMinDiscountFor(M), m_ini->TimeMaxDiscountFor(M), QString::fromUtf8(Msg)))
            return true;
        ActiveNakladNacenka = ActiveNakladNacenkaIsLiveneed = 0;
        return false;
    };
    // Settings may hold the percent with either sign, so magnitudes are combined and the minus is
    // put back. With a base of -3 and a configured 5, adding gives -8, while the other mode keeps
    // the larger one, -5.
    const auto apply = [this](const QString& M, const QString& Pay, bool Add) {
        const double pc = std::fabs(m_ini->DocReasonPercent(M, Pay));
        const double pl = std::fabs(m_ini->DocReasonPercentIsLiveneed(M, Pay));
        if (Add) {
            ActiveNakladNacenka = -(pc + std::fabs(ActiveNakladNacenka));
            ActiveNakladNacenkaIsLiveneed = -(pl + std::fabs(ActiveNakladNacenkaIsLiveneed));
        } else {
            ActiveNakladNacenka = -std::max(std::fabs(ActiveNakladNacenka), pc);
            ActiveNakladNacenkaIsLiveneed = -std::max(std::fabs(ActiveNakladNacenkaIsLiveneed), pl);
        }
    };
    if (Pension) {
        if (inWindow(QStringLiteral("Pension"), "Скидки для пенсионеров отключены в это время"))
            apply(QStringLiteral("Pension"), P, m_ini->CheckSkidkiPensionAdd());
    } else if (Vip) {
        if (inWindow(QStringLiteral("VIP"), "Скидки для VIP отключены в это время"))
            apply(QStringLiteral("VIP"), P, false);
    } else if (Insurance) {
        if (inWindow(QStringLiteral("Insurance"), "Скидки для страховых полюсов отключены в это время"))
            apply(QStringLiteral("Insurance"), P, false);
    } else if (Preq) {
        // Orders are sold without a document discount, even the base one.
        ActiveNakladNacenka = ActiveNakladNacenkaIsLiveneed = 0;
    } else if (Diskont) {
        if (inWindow(QStringLiteral("Diskont"), "Скидки для дисконтников отключены в это время"))
            apply(QStringLiteral("Diskont"), P, m_ini->CheckSkidkiDiskontAdd());
    } else {
        // This branch also serves a receipt without any modifier. A client whose two percents are
        // both zero, or a missing client, falls through to the discount of the payment.
        double dp = 0, mg = 0;
        if (Diskont1 && ClientID != 0 && m_db) {
            // Read as numbers: a client's 2.5 % stays 2.5 %.
            const std::vector<std::pair<QString, Variant>> id = {{QStringLiteral("id"), Variant(ClientID)}};
            const Variant d = QueryValue(QStringLiteral("select discount_percent from orgs_cash_discounts where id=:id"), id);
            dp = d.IsEmptyOrNull() ? 0 : d.ToDouble();
            const Variant m = QueryValue(QStringLiteral("select mg_discount_percent from orgs_cash_discounts where id=:id"), id);
            mg = m.IsEmptyOrNull() ? 0 : m.ToDouble();
        }
        if (dp != 0 || mg != 0) {
            if (CheckNowTime(m_ini->TimeMinDiscountFor(QStringLiteral("Diskont1")),
                             m_ini->TimeMaxDiscountFor(QStringLiteral("Diskont1")),
                             QStringLiteral("Скидки для накопительных дисконтников отключены в это время"))) {
                // The client's percent competes with the base one and the larger wins, for both
                // kinds of goods. A nonzero margin percent then takes over in CashButtonPrice,
                // which ignores the ordinary percent in that case.
                ActiveNakladNacenka = -std::max(std::fabs(ActiveNakladNacenka), std::fabs(dp));
                ActiveNakladNacenkaIsLiveneed = ActiveNakladNacenka;
                ActiveNakladNacenkaMG = -std::fabs(mg);
                if (ActiveNakladNacenkaMG != 0)
                    ActiveNakladNacenkaMGIsLiveneed = ActiveNakladNacenkaMG;
            } else {
                ActiveNakladNacenka = ActiveNakladNacenkaIsLiveneed = 0;
                ActiveNakladNacenkaMG = ActiveNakladNacenkaMGIsLiveneed = 0;
            }
        } else if (Beznal) {
            // The payment is itself the reason here, so it goes in as the first key and the second
            // stays empty.
            if (inWindow(QStringLiteral("BN"), "Скидки по безналу отключены в это время"))
                apply(QStringLiteral("BN"), QString(), false);
        } else if (Kredit) {
            if (inWindow(QStringLiteral("BN1"), "Скидки для кредитных карт отключены в это время"))
                apply(QStringLiteral("BN1"), QString(), false);
        } else if (Sert) {
            if (inWindow(QStringLiteral("Sert"), "Скидки по сертификатам отключены в это время"))
                apply(QStringLiteral("Sert"), QString(), false);
        }
    }
    // The percent for ISLIVENEED rows applies only next to a general one: with a general percent
    // of 0 it is cleared too.
    if (ActiveNakladNacenka == 0)
        ActiveNakladNacenkaIsLiveneed = 0;
}

// Recomputes PRICE from PRICE_OUT, not from the previous PRICE, so pressing buttons repeatedly
// does not pile one discount on another.
void TCashModel::RepriceRows()
{
    if (!TaThis.Active() || TaThis.IsEmpty())
        return;
    TCashPriceParams pp;
    pp.CenaDigits = CheckCenaDigits();
    bool noRound = Preq, fixedActive = false;
    int mode = -1, modeLive = -1;
    bool up = false, upLive = false;
    if (m_ini) {
        pp.CheckDivnRound = m_ini->CheckDivnRound();
        pp.PositiveNacen = m_ini->DiscountsPositiveNacen();
        pp.PositiveNacenVal = m_ini->DiscountsPositiveNacenval();
        // Rounding as money is switched off for orders, and for payments other than cash when the
        // setting asks for it; both end in mode 0 below.
        noRound = noRound || (m_ini->DisableRoundForCashPay() && !Nal);
        mode = m_ini->DefaultInvoiceRound();
        modeLive = m_ini->DefaultInvoiceRoundIsLiveneed();
        up = m_ini->DefaultInvoiceRoundUp();
        upLive = m_ini->DefaultInvoiceRoundUpIsLiveneed();
    }
    // Asked once before the loop, so all rows are priced by the same answer even if the time limit
    // passes meanwhile.
    if (m_db && m_ini)
        fixedActive = TDiscounts(m_db, m_ini, readTr()).FixedDiscountsActivatedNow(NowTime());
    walkRows(*this, [&] {
        // Rows that belong to a parent row and rows without a selling price keep what they have.
        if (!F("IDPRIMARY_PARENT")->IsNull() || cashMoney(F("PRICE_OUT")->Value()) == Currency())
            return;
        TaThis.Edit();
        const bool vital = cashNz(F("ISLIVENEED")->Value()) != 0;
        double percent = 0, sum = 0;
        // The empty branch is deliberate: when only marked goods take part in the discount, the
        // others keep a percent of 0 and are still repriced, which removes a discount they got
        // earlier. The row's own fixed discount comes next and replaces the document percent,
        // unless DR_DSC_OFF is set and a discount card is in use.
        if (ActiveNakladPartialDiscount && cashNz(F("ISPARTIALDISCOUNT")->Value()) == 0) {
        } else if (fixedActive && (!F("FIXED_DISCOUNTS")->IsNull() || !F("FIXED_DISCOUNTS_SUMMARY")->IsNull()) &&
                   (cashNz(F("DR_DSC_OFF")->Value()) == 0 || !(Diskont || Diskont1))) {
            percent = F("FIXED_DISCOUNTS")->AsFloat();
            sum = F("FIXED_DISCOUNTS_SUMMARY")->AsFloat();
        } else {
            percent = vital ? ActiveNakladNacenkaIsLiveneed : ActiveNakladNacenka;
        }
        CheckScriptDiscountPercent(percent, sum);
        TCashButtonPriceRow r;
        r.PriceOut = cashMoney(F("PRICE_OUT")->Value());
        r.PriceSup = cashMoney(F("PRICE_SUP")->Value());
        r.Dnmr = std::max<int>(1, int(cashNz(F("QUANTITY_DNMR")->Value())));
        r.Percent = percent;
        r.Summ = sum;
        // NaN stands for an empty limit, as CashButtonPrice expects; a 0 would instead cancel
        // every discount.
        r.MaxDiscount = F("MAXDISCOUNT")->IsNull() ? NAN : F("MAXDISCOUNT")->AsFloat();
        r.PercentMG = ActiveNakladNacenkaMG;
        r.RoundMode = noRound ? 0 : (vital ? modeLive : mode);
        r.RoundUp = noRound ? false : (vital ? upLive : up);
        F("PRICE")->SetValue(CashButtonPrice(r, pp));
        TaThis.Post();
    });
}

// Sets the document discount in one of three ways, with NaN meaning "not given". With Percent,
// PercentMG and DscSummary all NaN the user is asked; without DscSummary the percents are taken;
// otherwise the sum is spread over the rows and the percents are zeroed. The rows are repriced
// afterwards in each case.
void TCashModel::DoNacenka(double Percent, double PercentISLiveneed, double PercentMG, double PercentMGISLiveneed,
                           double DscSummary)
{
    const auto orZero = [](double v) { return std::isnan(v) ? 0.0 : v; };
    if (std::isnan(Percent) && std::isnan(PercentMG) && std::isnan(DscSummary)) {
        TNaklNacParams p;
        p.Percent = ActiveNakladNacenka;
        p.RovnParam = CurrRovnParam;
        p.RovnParamUp = CurrRovnparamUp;
        p.RovnParamIsLiveneed = CurrRovnParamIsLiveneed;
        p.RovnParamUpIsLiveneed = CurrRovnParamUpIsLiveneed;
        // With no dialog attached, or when it is declined, the previous discount and the prices
        // stay as they are.
        if (!AskNacenka || !AskNacenka(p))
            return;
        ActiveNakladNacenka = ActiveNakladNacenkaIsLiveneed = -std::fabs(p.Percent);
        ActiveNakladNacenkaMG = ActiveNakladNacenkaMGIsLiveneed = 0;
        CurrRovnParam = p.RovnParam;
        CurrRovnparamUp = p.RovnParamUp;
        CurrRovnParamIsLiveneed = p.RovnParamIsLiveneed;
        CurrRovnParamUpIsLiveneed = p.RovnParamUpIsLiveneed;
    } else if (std::isnan(DscSummary)) {
        ActiveNakladNacenkaWithSummary = 0;
        ActiveNakladNacenka = orZero(Percent);
        ActiveNakladNacenkaIsLiveneed = orZero(PercentISLiveneed);
        ActiveNakladNacenkaMG = orZero(PercentMG);
        ActiveNakladNacenkaMGIsLiveneed = orZero(PercentMGISLiveneed);
    } else {
        ActiveNakladNacenkaWithSummary = DscSummary;
        ActiveNakladNacenka = ActiveNakladNacenkaIsLiveneed = 0;
        ActiveNakladNacenkaMG = ActiveNakladNacenkaMGIsLiveneed = 0;
    }
    // The sign is unified here, so callers may pass either: 7 and -7 both store a discount of 7
    // percent. A markup over the selling price cannot be set through this method.
    for (double* f : {&ActiveNakladNacenka, &ActiveNakladNacenkaIsLiveneed, &ActiveNakladNacenkaMG,
                      &ActiveNakladNacenkaMGIsLiveneed, &ActiveNakladNacenkaWithSummary})
        *f = -std::fabs(*f);
    // What is left of the sum to give away, zero or negative. NaN tells SetRecordPrice that no sum
    // is being spread.
    double rest = std::isnan(DscSummary) ? NAN : -std::fabs(DscSummary);
    if (TaThis.Active() && !TaThis.IsEmpty()) {
        walkRows(*this, [&] {
            if (!F("IDPRIMARY_PARENT")->IsNull() || cashMoney(F("PRICE_OUT")->Value()) == Currency())
                return;
            // A nonempty prefix limits the discount to goods whose code starts with it.
            if (!aCTIVENakladNacNN.isEmpty() && !F("CODE")->AsString().startsWith(aCTIVENakladNacNN))
                return;
            // Unlike in RepriceRows, goods outside the partial discount are skipped and keep their
            // present price.
            if (ActiveNakladPartialDiscount && cashNz(F("ISPARTIALDISCOUNT")->Value()) == 0)
                return;
            TaThis.Edit();
            SetRecordPrice(rest);
            TaThis.Post();
            if (!std::isnan(rest)) {
                // The sum is used up by what the row really gave after rounding. With rest -100,
                // quantity 2 and a price fallen from 100 to 70, fell is -30 and rest becomes -100
                // + 60 = -40. The minimum stops an overshoot from turning into a markup on the
                // next rows.
                const double q = RowQuantity().AsFloat();
                const double fell = cashMoney(F("PRICE")->Value()).ToDouble() - cashMoney(F("PRICE_OUT")->Value()).ToDouble();
                rest = std::min(0.0, rest - q * fell);
            }
        });
    }
    CheckSKRovn();
    ShowSumma();
}

// Applies the configured DefaultSK percents, provided the hour and the minimum-sum guard allow it.
// Passing numbers for the percents keeps DoNacenka from opening its dialog.
void TCashModel::ActionNacDefExecute()
{
    if (!m_ini)
        return;
    const QString M = QStringLiteral("DefaultSK");
    if (!CheckNowTime(m_ini->TimeMinDiscountFor(M), m_ini->TimeMaxDiscountFor(M),
                      QStringLiteral("Жесткая скидка в это время запрещена")))
        return;
    if (!CheckDiscountMinSummary(true, true))
        return;
    DoNacenka(m_ini->DocReasonPercent(M, QString()), m_ini->DocReasonPercentIsLiveneed(M, QString()), NAN, NAN, NAN);
}

// These names are the contract with script files, so renaming one breaks existing scripts. The
// percents, reasons and sections are read back by GetScriptReceiptVariables; the FirstPercent
// values and IsOutput only go in.
void TCashModel::SetScriptReceiptVariables(TfsScript& Script) const
{
    const auto set = [&Script](const char* Name, const Variant& V) { Script.SetVariable(QLatin1String(Name), V); };
    set("FirstPercentFormula", Variant(m_ini ? m_ini->FirstPercentFormula() : 0));
    set("FirstPercentType", Variant(pFirstNacenType));
    set("FirstPercentFormulaGNVLS", Variant(pFirstPercentFormulaGNVLS));
    set("IsOutput", Variant(true));
    set("CurrentDocPercent", Variant(ActiveNakladNacenka));
    set("CurrentDocPercentWithSummary", Variant(ActiveNakladNacenkaWithSummary));
    set("CurrentDocPercentIsLiveneed", Variant(ActiveNakladNacenkaIsLiveneed));
    set("CurrentOsnov", Variant(AdvOsnov));
    set("CurrentOsnovBN", Variant(AdvOsnovBN));
    set("CurrentOsnovBN1", Variant(AdvOsnovBN1));
    set("CurrentOsnovSert", Variant(AdvOsnovSert));
    set("CurrentSection", Variant(AdvSection));
    set("CurrentSectionBN", Variant(AdvSectionBN));
    set("CurrentSectionBN1", Variant(AdvSectionBN1));
    set("CurrentSectionSert", Variant(AdvSectionSert));
}

// Counterpart of SetScriptReceiptVariables. A variable that the script left empty or null reads as
// 0, which clears the percent or override it stands for.
void TCashModel::GetScriptReceiptVariables(const TfsScript& Script)
{
    const auto num = [&Script](const char* Name) {
        const Variant v = Script.GetVariable(QLatin1String(Name));
        return v.IsEmptyOrNull() ? 0.0 : v.ToDouble();
    };
    const auto id = [&Script](const char* Name) {
        const Variant v = Script.GetVariable(QLatin1String(Name));
        return v.IsEmptyOrNull() ? int64_t(0) : v.ToInt64();
    };
    ActiveNakladNacenka = num("CurrentDocPercent");
    ActiveNakladNacenkaWithSummary = num("CurrentDocPercentWithSummary");
    ActiveNakladNacenkaIsLiveneed = num("CurrentDocPercentIsLiveneed");
    AdvOsnov = id("CurrentOsnov");
    AdvOsnovBN = id("CurrentOsnovBN");
    AdvOsnovBN1 = id("CurrentOsnovBN1");
    AdvOsnovSert = id("CurrentOsnovSert");
    AdvSection = int(id("CurrentSection"));
    AdvSectionBN = int(id("CurrentSectionBN"));
    AdvSectionBN1 = int(id("CurrentSectionBN1"));
    AdvSectionSert = int(id("CurrentSectionSert"));
}

// Lets a script file change the receipt. The state goes in as variables, the text is compiled and
// run, and the variables are read back only after a run without errors, so a script that fails
// does not get its percents, reasons or sections taken over.
void TCashModel::ExecuteScriptAction(const QString& FileName, const QString& Title)
{
    const double oldPercent = ActiveNakladNacenka, oldLive = ActiveNakladNacenkaIsLiveneed,
                 oldSum = ActiveNakladNacenkaWithSummary;
    try {
        TMyFastScript script;
        script.LoadFromFile(FileName);
        script.ScriptName = Title;
        // The script receives the receipt's own data set, so what it does to the rows takes effect
        // directly and is not undone when it fails later.
        script.AddObject(QStringLiteral("Dataset"), &TaThis);
        const auto set = [&script](const char* Name, const Variant& V) { script.SetVariable(QLatin1String(Name), V); };
        SetScriptReceiptVariables(script);
        set("Storage", Variant(CurrStorage));
        const char* const vars[CashButtonCount] = {"VarNal",     "VarBeznal",  "VarKredit", "VarSert", "VarDiskont",
                                                   "VarDiskont1", "VarPension", "VarVIP",    "VarInsurance", "VarPreq"};
        for (int b = 0; b < CashButtonCount; ++b)
            set(vars[b], Variant(ButtonChecked(TCashButton(b))));
        // The variables exist before the text is compiled, so it may use them.
        if (!script.Compile())
            script.RaiseErrorStr();
        // Cleared after compiling, so any text found there after Execute comes from the run
        // itself.
        script.ErrorMsg.clear();
        script.Execute();
        if (!script.ErrorMsg.isEmpty())
            script.RaiseErrorStr();
        GetScriptReceiptVariables(script);
        // The script may check buttons, never uncheck them.
        for (int b = 0; b < CashButtonCount; ++b) {
            // ButtonEnabled is still that of the state before the script, and nothing else is
            // switched off here, so a script can leave several buttons checked together.
            const Variant v = script.GetVariable(QLatin1String(vars[b]));
            if (!v.IsEmptyOrNull() && v.ToBool() && ButtonEnabled[b])
                SetButtonChecked(TCashButton(b), true);
        }
    } catch (const Exception& E) {
        // The error is shown and not passed on, so the code below still refreshes the display
        // after a failed script.
        alert(ICashDialogs::akError, E.Message(), QStringLiteral("Ошибка при выполнении скрипта"), 10);
    }
    // Comparing with the saved percents avoids repricing the rows, and overwriting prices set by
    // the script, when the discount did not change.
    if (ActiveNakladNacenka != oldPercent || ActiveNakladNacenkaIsLiveneed != oldLive ||
        ActiveNakladNacenkaWithSummary != oldSum)
        DoNacenka(ActiveNakladNacenka, ActiveNakladNacenkaIsLiveneed, ActiveNakladNacenkaMG,
                  ActiveNakladNacenkaMGIsLiveneed, NAN);
    else
        ShowSumma();
}

// Takes a client and reprices the receipt by that client's percents. They replace the current
// ones, whereas ComputeDiscountPercents keeps the larger of the two. With ID 0, or when both
// percents are zero, the present discount is applied again.
void TCashModel::EditAgentUserVibor(int64_t ID)
{
    ClientID = ID;
    double dp = 0, mg = 0;
    if (ID != 0 && m_db) {
        const std::vector<std::pair<QString, Variant>> id = {{QStringLiteral("id"), Variant(ID)}};
        const Variant d = QueryValue(QStringLiteral("select discount_percent from orgs_cash_discounts where id = :id"), id);
        const Variant m = QueryValue(QStringLiteral("select mg_discount_percent from orgs_cash_discounts where id = :id"), id);
        dp = d.IsEmptyOrNull() ? 0 : d.ToDouble();
        mg = m.IsEmptyOrNull() ? 0 : m.ToDouble();
    }
    if (dp == 0 && mg == 0)
        DoNacenka(ActiveNakladNacenka, ActiveNakladNacenkaIsLiveneed, ActiveNakladNacenkaMG,
                  ActiveNakladNacenkaMGIsLiveneed, NAN);
    else
        DoNacenka(-std::fabs(dp), -std::fabs(dp), -std::fabs(mg), -std::fabs(mg), NAN);
}

// Receives the outcome of the payment selection. ID 0 means no payment: the sums are zero and the
// paid sum is left for typing. With a payment the paid sum is its balance, not its full amount,
// and is locked: a payment of 1000 with 400 left pays 400 here.
void TCashModel::PaymentSelected(int64_t ID, Currency Summary, Currency Balance, int64_t ID_Orgs, const QString& Comments)
{
    FID_Payment = ID;
    if (ID == 0) {
        FSummary_Payment = FSummary_Payment_Balance = Currency();
    } else {
        FSummary_Payment = Summary;
        FSummary_Payment_Balance = Balance;
    }
    ClientID = ID_Orgs;
    AddInfo = Comments;
    PaidSum = FSummary_Payment_Balance;
    PaidSumEnabled = ID == 0;
    CanRefreshSumma = true;
}

// ---- payment kind, section ------------------------------------------------------------------

TTypeClose TCashModel::GetTypeClose(int64_t CurrOsnov)
{
    if (CurrOsnov == 0 || CurrOsnov == GetOsnov() || !m_ini)
        return Beznal ? tcBeznal : Kredit ? tcKredit : Sert ? tcSert : tcNal;
    const TTypeClose t = CheckedPayment() == tcSert ? tcSert : Kredit ? tcKredit : Beznal ? tcBeznal : tcNal;
    // Indexed by TTypeClose; these are the keys of the payments used without a modifier.
    const QString first[] = {QStringLiteral("Default"), QStringLiteral("BN"), QStringLiteral("BN1"), QStringLiteral("Sert")};
    // Looks only at the settings: the reason of the payment alone or paired with any modifier,
    // pressed or not. It does not know the AdvOsnov overrides, which is why the loop over GetOsnov
    // comes before the wider search.
    const auto configured = [&](TTypeClose u) {
        if (m_ini->DocReasonFor(first[u], QString()) == CurrOsnov)
            return true;
        for (int m = cbDiskont; m <= cbPreq; ++m)
            if (m_ini->DocReasonFor(CashButtonKey(TCashButton(m)), paymentKey(u)) == CurrOsnov)
                return true;
        return false;
    };
    if (configured(t))
        return t;
    // A reason of another payment (the part of a divided receipt paid
    // otherwise): the payment it is the reason of, so that the register and
    // the card terminal take that part as it is paid.
    for (TTypeClose u : {tcNal, tcBeznal, tcKredit, tcSert})
        if (u != t && GetOsnov(u) == CurrOsnov)
            return u;
    for (TTypeClose u : {tcNal, tcBeznal, tcKredit, tcSert})
        if (u != t && configured(u))
            return u;
    return tcNal;
}

// With a modifier the setting of the modifier and payment pair is read, without one that of the
// payment alone. Plain cash has no such setting and answers false.
bool TCashModel::GetIsDisabledFixOsn()
{
    if (!m_ini)
        return false;
    const TTypeClose t = Beznal ? tcBeznal : Kredit ? tcKredit : Sert ? tcSert : tcNal;
    const int m = CheckedModifier();
    if (m >= 0)
        return m_ini->DisableFixDocReasonFor(CashButtonKey(TCashButton(m)), paymentKey(t));
    if (t == tcNal)
        return false;
    return m_ini->DisableFixDocReasonFor(paymentKey(t), QString());
}

// Picks the register section from the general to the specific: the default, then AdvSection, then
// a section set for the modifier, the payment or the DefaultSK discount. A configured 0 means "not
// set" and leaves the earlier choice, and the result falls back to 1, so 0 does not reach the
// register.
int TCashModel::GetCashSection()
{
    if (!m_local)
        return 1;
    int result = m_local->OtdelFor(QStringLiteral("Default"), QString());
    if (AdvSection != 0)
        result = AdvSection;
    const int m = CheckedModifier();
    if (m >= 0) {
        const QString M = CashButtonKey(TCashButton(m));
        // The exact pair is tried before the modifier alone. Pension paid by card looks for
        // Pension with BN1 first, then for Pension by itself.
        QStringList tries;
        if (Kredit)
            tries << QStringLiteral("BN1");
        if (Beznal)
            tries << QStringLiteral("BN");
        if (Sert)
            tries << QStringLiteral("Sert");
        tries << QString();
        for (const QString& p : tries) {
            const int s = m_local->OtdelFor(M, p);
            if (s != 0) {
                result = s;
                break;
            }
        }
    } else if (Beznal && m_local->OtdelFor(QStringLiteral("BN"), QString()) != 0) {
        result = m_local->OtdelFor(QStringLiteral("BN"), QString());
    } else if (Kredit && m_local->OtdelFor(QStringLiteral("BN1"), QString()) != 0) {
        result = m_local->OtdelFor(QStringLiteral("BN1"), QString());
    } else if (Sert && m_local->OtdelFor(QStringLiteral("Sert"), QString()) != 0) {
        result = m_local->OtdelFor(QStringLiteral("Sert"), QString());
    } else if (ActiveNakladNacenka != 0 && m_ini &&
               std::fabs(ActiveNakladNacenka) == m_ini->DocReasonPercent(QStringLiteral("DefaultSK"), QString()) &&
               m_local->OtdelFor(QStringLiteral("DefaultSK"), QString()) > 0) {
        result = m_local->OtdelFor(QStringLiteral("DefaultSK"), QString());
    }
    return result == 0 ? 1 : result;
}

// FieldNum 0 adds up Summ and 1 adds up SummNac over the groups; other values give zero.
Currency TCashModel::GetSummGrAll(int FieldNum) const
{
    Currency s;
    if (FieldNum != 0 && FieldNum != 1)
        return s;
    for (const TSummGr& g : SummGroup)
        s = s + (FieldNum == 0 ? g.Summ : g.SummNac);
    return s;
}

// ---- division -------------------------------------------------------------------------------

int64_t TCashModel::planDivision(Currency Summary, bool AnyPart, std::vector<TCashDivideEntry>& W)
{
    W.clear();
    int64_t total = 0;
    TClientDataSet rows;
    // A cloned cursor reads the same records with a position of its own, so this pass does not
    // move the receipt's current row.
    rows.CloneCursor(&TaThis, false, true);
    TField* key = rows.FieldByName(QStringLiteral("IDPRIMARY"));
    TField* price = rows.FieldByName(QStringLiteral("PRICE"));
    TField* q = rows.FieldByName(QStringLiteral("QUANTITY"));
    TField* d = rows.FieldByName(QStringLiteral("QUANTITY_DNMR"));
    for (rows.First(); !rows.Eof(); rows.Next()) {
        TCashDivideEntry e;
        e.ID = cashNz(key->Value());
        e.Price = cashMoney(price->Value());
        e.Quantity = cashRational(q->Value(), d->Value());
        e.AnyPart = AnyPart;
        // Rounded row by row to ten-thousandths, the unit CashDividePlan counts in, so the total
        // and the values it subtracts are on the same scale.
        total += std::llround(e.Price.ToDouble() * e.Quantity.AsFloat() * 10000);
        W.push_back(e);
    }
    // RowSaleUnit works on the current row of TaThis, hence the search by key. With AnyPart the
    // sale unit plays no role and the search is spared.
    if (!AnyPart)
        for (TCashDivideEntry& e : W)
            if (TaThis.Locate(QStringLiteral("IDPRIMARY"), Variant(e.ID)))
                e.Unit = RowSaleUnit();
    return CashDividePlan(W, total - Summary.Raw());
}

// A trial run of the division: tells how much of the amount could not be split off by whole packs
// and sale units, so a caller can know it before any row is changed.
Currency TCashModel::DivideCashLeftover(Currency Summary)
{
    if (!TaThis.Active())
        return Currency();
    // Posted first so that the cloned cursor in planDivision sees the values just typed.
    if (TaThis.State() == dsEdit || TaThis.State() == dsInsert)
        TaThis.Post();
    const int pos = TaThis.RecNo();
    std::vector<TCashDivideEntry> W;
    const int64_t left = planDivision(Summary, false, W);
    if (pos > 0)
        TaThis.SetRecNo(pos);
    // The plan is negative when Summary exceeds the total; nothing is left over then, so it is
    // reported as zero.
    return Currency::FromRaw(std::max<int64_t>(left, 0));
}

// Divides the receipt so that Summary stays and the rest goes to another document reason or to a
// payment. For a payment the rows are only marked with the share it covers; for a reason a partly
// moved row is split in two. The counters and disable calls hold back the row handlers, the sums
// and the grid until the end.
void TCashModel::DivideCashWithSummary(Currency Summary, int64_t DivideID_DOC_REASONS, int64_t PID_Payment)
{
    if (!TaThis.Active())
        return;
    ++FDisableChangeKol;
    TaThis.DisableControls();
    DisableAutoShowSummary();
    const auto restore = [this] {
        if (TaThis.State() == dsEdit || TaThis.State() == dsInsert)
            TaThis.Cancel();
        EnableAutoShowSummary();
        TaThis.EnableControls();
        --FDisableChangeKol;
    };
    try {
        // An earlier division is undone.
        for (TaThis.First(); !TaThis.Eof(); TaThis.Next())
            if (!F("ID_DOC_REASONS")->IsNull() || !F("ID_PAYMENT")->IsNull()) {
                TaThis.Edit();
                F("ID_DOC_REASONS")->Clear();
                F("ID_PAYMENT")->Clear();
                TaThis.Post();
            }
        // A payment's share of a row sells nothing: it may be any exact part.
        std::vector<TCashDivideEntry> W;
        planDivision(Summary, PID_Payment != 0, W);
        const auto reasonCode = [this](int64_t id) {
            return id == 0 ? Variant::Null()
                           : QueryValue(QStringLiteral("select code from doc_reasons where id = :id"),
                                        {{QStringLiteral("id"), Variant(id)}});
        };
        for (const TCashDivideEntry& e : W) {
            // Rows that contribute nothing are left alone. The search by key is needed because the
            // plan is ordered by price, not as the receipt is.
            if (!(e.Moved > TRational(0)) || !TaThis.Locate(QStringLiteral("IDPRIMARY"), Variant(e.ID)))
                continue;
            const bool whole = e.Quantity.Numerator == 0;
            // The sold quantity stays as it is; the share paid by the payment is stored beside it
            // as an exact fraction. Half a pack is written as 1 and 2.
            if (PID_Payment != 0) {
                TaThis.Edit();
                F("ID_PAYMENT")->SetValue(Variant(PID_Payment));
                F("DIVIDE_QUANTITY")->SetValue(Variant(e.Moved.Numerator));
                F("DIVIDE_QUANTITY_DNMR")->SetValue(Variant(int(e.Moved.Denominator)));
                TaThis.Post();
                continue;
            }
            const int64_t own = cashNz(F("ID_DOC_REASONS")->Value());
            // Without a given reason the row's own is used, and if that is missing too the field
            // is set to null rather than 0.
            const int64_t reason = DivideID_DOC_REASONS != 0 ? DivideID_DOC_REASONS : own;
            if (whole) {
                TaThis.Edit();
                F("ID_DOC_REASONS")->SetValue(reason == 0 ? Variant::Null() : Variant(reason));
                F("CODE_DOC_REASONS")->SetValue(reasonCode(reason));
                TaThis.Post();
                continue;
            }
            // The row keeps what stays; a copy of it takes the moved part.
            std::vector<Variant> values;
            // Taken before the edit below, because the copy needs the original values and Append
            // leaves this row. A row of 2 packs with 1/2 moved ends as 3/2 here and 1/2 in the
            // copy.
            for (int i = 0; i < TaThis.FieldCount(); ++i)
                values.push_back(TaThis.Fields(i)->Value());
            // Covers both posts of the split; the decrement stands on both ways out, since a
            // counter left raised would switch the handler off for later edits too.
            ++FDisableBeforePost;
            try {
                TaThis.Edit();
                F("QUANTITY")->SetValue(Variant(e.Quantity.Numerator));
                F("QUANTITY_DNMR")->SetValue(Variant(int(e.Quantity.Denominator)));
                F("ID_DOC_REASONS")->Clear();
                F("CODE_DOC_REASONS")->Clear();
                TaThis.Post();
                TaThis.Append();
                for (int i = 0; i < TaThis.FieldCount(); ++i) {
                    TField* f = TaThis.Fields(i);
                    // The key is left out so that two rows do not share an IDPRIMARY, by which
                    // rows are located. Only stored fields are copied, as calculated and lookup
                    // fields get their values from others.
                    if (f->FieldName() != QLatin1String("IDPRIMARY") && f->FieldKind() == fkData)
                        f->SetValue(values[size_t(i)]);
                }
                // The moved part sells from the row's batch like the rest of it.
                F("QUANTITY")->SetValue(Variant(e.Moved.Numerator));
                F("QUANTITY_DNMR")->SetValue(Variant(int(e.Moved.Denominator)));
                F("ID_DOC_REASONS")->SetValue(reason == 0 ? Variant::Null() : Variant(reason));
                F("CODE_DOC_REASONS")->SetValue(reasonCode(reason));
                // A marking code identifies a single pack, so the codes stay with the original row
                // and are not repeated in the copy.
                F("MARKS_BARCODES")->Clear();
                TaThis.Post();
            } catch (...) {
                --FDisableBeforePost;
                throw;
            }
            --FDisableBeforePost;
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
    // Reached only when the whole division succeeded; after an exception the flag keeps its former
    // value. The totals are shown now that the sums are enabled again.
    FCurrDivideCash = true;
    ShowSumma();
}

// Returns the distinct pairs of document reason and tax type found in the receipt. Without
// WithTaxType the tax type stays null, so the rows are grouped by reason alone. The caller owns
// the data set, which stands on its first row.
std::unique_ptr<TClientDataSet> TCashModel::GetDocReasonGroups(bool WithTaxType, bool Empty)
{
    auto ds = std::make_unique<TClientDataSet>();
    ds->FieldDefs.Add(QStringLiteral("id_doc_reasons"), ftLargeint);
    ds->FieldDefs.Add(QStringLiteral("taxtype"), ftInteger);
    ds->CreateDataSet();
    // The index keeps the groups ordered by reason and then by tax type, whatever the order of the
    // receipt rows.
    ds->SetIndexFieldNames(QStringLiteral("id_doc_reasons;taxtype"));
    TField* fr = ds->FieldByName(QStringLiteral("id_doc_reasons"));
    TField* ft = ds->FieldByName(QStringLiteral("taxtype"));
    if (TaThis.Active() && !Empty) {
        TClientDataSet rows;
        rows.CloneCursor(&TaThis, false, true);
        TField* rr = rows.FieldByName(QStringLiteral("ID_DOC_REASONS"));
        TField* rt = rows.FieldByName(QStringLiteral("TAXTYPE"));
        for (int r = 0; r < rows.RecordCount(); ++r) {
            const Variant reason = rows.ValueAt(r, rr);
            const Variant tax = WithTaxType ? rows.ValueAt(r, rt) : Variant::Null();
            bool seen = false;
            // Null and 0 are told apart: cashNz makes them compare equal, so the null state is
            // compared as well. Rows with reasons 5, 5 and null and the same tax type give two
            // groups.
            for (ds->First(); !ds->Eof() && !seen; ds->Next())
                seen = cashNz(fr->Value()) == cashNz(reason) && fr->IsNull() == reason.IsEmptyOrNull() &&
                       cashNz(ft->Value()) == cashNz(tax) && ft->IsNull() == tax.IsEmptyOrNull();
            if (seen)
                continue;
            ds->Append();
            fr->SetValue(reason.IsEmptyOrNull() ? Variant::Null() : reason);
            ft->SetValue(tax.IsEmptyOrNull() ? Variant::Null() : tax);
            ds->Post();
        }
    }
    // An empty receipt, or a call with Empty, still yields one group of nulls, so a loop over the
    // result runs at least once.
    if (ds->IsEmpty()) {
        ds->Append();
        ds->Post();
    }
    ds->First();
    return ds;
}
