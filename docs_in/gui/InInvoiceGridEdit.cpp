/*
 * Decides which editor a key opens in a grid cell and turns the typed value into new row data,
 * without touching the grid or the dataset. The caller first asks for the editor by column name
 * and key, then passes the typed markup or amount together with a TInCellPrices, which is changed
 * in place. A false result means the column is not handled or a needed input is absent, and the
 * prices are then unchanged. The text helpers for GTIN, date and order flag are independent of
 * that and only convert their argument.
 */
#include "docs_in/gui/InInvoiceGridEdit.h"

#include "core/MathUtils.h"
#include "core/Parsers.h"
#include "core/TextScan.h"
#include "datamodule/MdlpCodes.h"

namespace {

double round2(double V) { return znRoundTo(V, -2); }
Currency money2(double V) { return Currency::FromDouble(round2(V)); }
// Unit prices keep four decimals, so a price derived from a sum loses less when multiplied back by
// the quantity.
Currency money4(double V) { return Currency::FromDouble(znRoundTo(V, -4)); }

}  // namespace

// Without this mapping, -100 would make the factor 1 + NDS / 100 zero, wiping out a multiplied
// price and dividing by zero for the producer's price.
int TypedPriceRate(int NDS) { return NDS == -100 ? 0 : NDS; }

TInCellEditor InInvoiceCellEditor(const QString& C, const TInCellKey& K, bool HasQuantity)
{
    // A null character counts as empty, and Backspace may arrive with one, so it has to be
    // excluded separately.
    const bool digitOrEmpty = K.IsDigit() || (K.IsEmpty() && !K.Backspace);
    const bool alnum = !K.Char.isNull() && !K.Backspace && IsAlphaDigit(K.Char);
    if (C == QLatin1String("PERCENT_IN") || C == QLatin1String("PERCENT_FIRST") || C == QLatin1String("PERCENT") ||
        C == QLatin1String("PERCENT_RP"))
        return digitOrEmpty ? TInCellEditor::Markup : TInCellEditor::None;
    // With no quantity the two sum columns match nothing here or below and end in None, since a
    // sum could not be divided into a price.
    if (C == QLatin1String("PRICE_WITHOUT_NDS") || C == QLatin1String("PRICE_OUT_WITHOUT_NDS") ||
        C == QLatin1String("PRICE_FIRST_WITH_NDS") || C == QLatin1String("PRICE_OUT_DNMR") ||
        ((C == QLatin1String("SUMMARY_WITHOUT_NDS") || C == QLatin1String("SUMMARY")) && HasQuantity))
        return digitOrEmpty ? TInCellEditor::Amount : TInCellEditor::None;
    const bool textKey = alnum || (K.IsEmpty() && !K.Backspace);
    if (C == QLatin1String("BARCODE") || C == QLatin1String("GTIN")) {
        // A space also opens these two columns, unlike the other text columns.
        if (!(textKey || K.Char == QLatin1Char(' '))) return TInCellEditor::None;
        return C == QLatin1String("GTIN") ? TInCellEditor::GTIN : TInCellEditor::Barcode;
    }
    // The only text column that Backspace opens as well.
    if (C == QLatin1String("CODE_GOODS"))
        return textKey || K.Backspace ? TInCellEditor::CodeGoods : TInCellEditor::None;
    if (C == QLatin1String("ID_GOODS")) return textKey ? TInCellEditor::IDGoods : TInCellEditor::None;
    if (C == QLatin1String("QUANTITY_STRING")) return textKey ? TInCellEditor::Quantity : TInCellEditor::None;
    if (C == QLatin1String("SHELF_LIFE") || C == QLatin1String("SHELF_LIFE_CERTIFICATE") ||
        C == QLatin1String("DATE_CERTIFICATE") || C == QLatin1String("DATE_ANALIZE"))
        return textKey ? TInCellEditor::Date : TInCellEditor::None;
    if (C == QLatin1String("INDIVIDUAL_ORDER")) return textKey ? TInCellEditor::IndividualOrder : TInCellEditor::None;
    // The directory columns open on whatever key arrives, Backspace included.
    if (C == QLatin1String("NAME_PRODUCERS")) return TInCellEditor::Producer;
    if (C == QLatin1String("NAME_COUNTRIES")) return TInCellEditor::Country;
    if (C == QLatin1String("NAME_CERTIFIERS")) return TInCellEditor::Certifier;
    if (C == QLatin1String("NAME_CERTIFIERS_ANALIZE")) return TInCellEditor::AnalizeCertifier;
    return TInCellEditor::None;
}

bool ApplyInMarkupCell(const QString& C, double P, int Mode, bool Up, int D, int FirstPercentFormula,
                       TInCellPrices& R, const std::function<Currency(double)>& FirstPercentPrice)
{
    // The value is cut to two decimals before the chosen rounding mode is applied, so the mode
    // never sees finer fractions.
    const auto rounded = [&](double V) { return GetRoundingMoney(money2(V), Mode, Up, false, D); };
    if (C == QLatin1String("PERCENT_IN")) {
        // At -100 the divisor below would be 0, so the producer's price is cleared instead.
        if (P == -100) {
            R.PriceFirst = Currency();
            return true;
        }
        // The markup is taken back out of the net price: 110 at 10 percent gives 100 before
        // rounding.
        R.PriceFirst = rounded(R.PriceNoNDS.ToDouble() / (1 + P / 100));
        // A registry price is raised to the producer's price only if one is present and the
        // formula is 4: 90 becomes 100 when the producer's price comes out at 100.
        if (R.PriceRegistry > Currency() && R.PriceFirst > R.PriceRegistry && FirstPercentFormula == 4)
            R.PriceRegistry = R.PriceFirst;
        return true;
    }
    if (C == QLatin1String("PERCENT_FIRST")) {
        // The sale price here can only come from the callback; without it the row stays as it was.
        if (!FirstPercentPrice) return false;
        R.PriceOut = rounded(FirstPercentPrice(P).ToDouble());
        return true;
    }
    if (C == QLatin1String("PERCENT")) {
        R.PriceOut = rounded(R.Price.ToDouble() * (1 + P / 100));
        return true;
    }
    if (C == QLatin1String("PERCENT_RP")) {
        // The registry price is the base, then PriceRP; if neither is positive, the sale price is
        // worked out from 0.
        const Currency reg = R.PriceRegistry > Currency() ? R.PriceRegistry
                             : R.PriceRP > Currency()     ? R.PriceRP
                                                          : Currency();
        R.PriceOut = rounded(reg.ToDouble() * (1 + P / 100));
        return true;
    }
    return false;
}

bool ApplyInAmountCell(const QString& C, double V, bool IsNDSOut, TInCellPrices& R)
{
    const bool sum = C == QLatin1String("SUMMARY") || C == QLatin1String("SUMMARY_WITHOUT_NDS");
    if (sum) {
        // An unset denominator of 0 counts as 1. A zero numerator is refused on the next line,
        // before any price is changed.
        const int32_t den = R.Quantity.Denominator == 0 ? 1 : R.Quantity.Denominator;
        if (R.Quantity.Numerator == 0) return false;
        // Turns the sum into a unit price: 100 for a quantity of 5/2 gives 100 * 2 / 5 = 40. The
        // branches below then treat it like a typed price.
        V = znRoundTo(V * den / double(R.Quantity.Numerator), -4);
    }
    if (C == QLatin1String("SUMMARY")) {
        R.Price = money4(V);
    } else if (C == QLatin1String("PRICE_WITHOUT_NDS") || C == QLatin1String("SUMMARY_WITHOUT_NDS")) {
        // VAT is added unless IsNDSOut is set: 100 at rate 20 is stored as 120, or as 100 with the
        // flag.
        if (!IsNDSOut) V *= 1 + TypedPriceRate(R.NDS) / 100.0;
        R.Price = money4(V);
    } else if (C == QLatin1String("PRICE_OUT_WITHOUT_NDS")) {
        if (!IsNDSOut) V *= 1 + TypedPriceRate(R.NDSOut) / 100.0;
        R.PriceOut = money4(V);
    } else if (C == QLatin1String("PRICE_FIRST_WITH_NDS")) {
        // Goes the other way and takes VAT out whatever IsNDSOut says: 110 at rate 10 gives 100,
        // kept to two decimals.
        R.PriceFirst = money2(V / (1 + TypedPriceRate(R.NDS) / 100.0));
    } else if (C == QLatin1String("PRICE_OUT_DNMR")) {
        // The typed price is for one part, so it is multiplied up to the whole pack: 12.5 with 10
        // parts gives 125. A stored 0 means undivided and counts as 1.
        R.PriceOut = money4(V * (R.QuantityDnmr == 0 ? 1 : R.QuantityDnmr));
    } else {
        return false;
    }
    return true;
}

QString InInvoiceGTINFromText(const QString& Text)
{
    // Length is measured without outer spaces, yet a shorter text is returned exactly as typed,
    // spaces included.
    if (Text.trimmed().size() < 27) return Text;
    QString gtin, serial, batch, expiry;
    TMDLPUtils::DecodeMarkMed(Text.trimmed(), gtin, serial, batch, expiry);
    return gtin.isEmpty() ? Text : gtin;
}

TTypedDate InInvoiceDateFromText(const QString& Text)
{
    TTypedDate r;
    // An empty text is a valid answer with Value left at 0, so callers must test Empty before
    // using Value.
    if (Text.trimmed().isEmpty()) {
        r.Ok = r.Empty = true;
        return r;
    }
    // No real date lies this far back: the reader's answer for a text it cannot read.
    constexpr TDateTime kUnread = -1e9;
    const TDateTime d = StrToDateProtected(Text, kUnread);
    // Exact comparison works because the reader hands the default back unchanged.
    if (d == kUnread) {
        r.Error = QStringLiteral("'%1' не является правильной датой").arg(Text.trimmed());
        return r;
    }
    r.Ok = true;
    r.Value = d;
    return r;
}

int InInvoiceIndividualOrderFromText(const QString& Text)
{
    const QString t = Text.trimmed();
    // Only a lone "0" or blank text gives 0; "00" or any word gives 1.
    return t.isEmpty() || t == QLatin1String("0") ? 0 : 1;
}
