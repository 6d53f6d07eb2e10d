/*
 * Holds the calculations behind the outgoing invoice's commands as plain functions without a
 * window or database. The pay period comes from the season, and the pay-by date from a number of
 * days. An edited percent or price cell is turned back into the row's stored prices, with column
 * names compared without regard to case. The Apply functions change the row they are given and
 * return false when the column isn't theirs.
 */
#include "docs_out/OutInvoiceCommands.h"

#include "core/MathUtils.h"

#include <algorithm>

bool IsSummerSeason(const QDate& Today, const TSeasonBegins& S)
{
    // The order of these checks matters: without a winter begin it is summer even when the summer
    // begin is missing too. With 1 May and 1 October set, 30 September is still summer and 1
    // October is not.
    if (S.WinterDay == 0 || S.WinterMonth == 0) return true;
    if (S.SummerDay == 0 || S.SummerMonth == 0) return false;
    const QDate summer(Today.year(), S.SummerMonth, S.SummerDay);
    const QDate winter(Today.year(), S.WinterMonth, S.WinterDay);
    // A day that doesn't exist in the current year, such as 29 February outside a leap year, makes
    // the date invalid and counts as summer.
    if (!summer.isValid() || !winter.isValid()) return true;
    return Today >= summer && Today < winter;
}

// Only two zeros mean that nothing is set. With 0 for summer and 14 for winter the answer in
// summer is 0 days, not -1.
int BuyerPayPeriodDays(int SummerDays, int WinterDays, const QDate& Today, const TSeasonBegins& S)
{
    if (SummerDays == 0 && WinterDays == 0) return -1;
    return IsSummerSeason(Today, S) ? SummerDays : WinterDays;
}

QDate PayDeadlineFor(const QDate& DateDoc, const QDate& Today, int Days)
{
    return (DateDoc.isValid() ? DateDoc : Today).addDays(Days);
}

namespace {
Currency r2(double v) { return Currency::FromDouble(znRoundTo(v, -2)); }
Currency outInvoiceCommandsR4(double v) { return Currency::FromDouble(znRoundTo(v, -4)); }
}  // namespace

bool IsPercentColumn(const QString& Column)
{
    const QString c = Column.toUpper();
    return c == QLatin1String("PERCENT_FIRST") || c == QLatin1String("PERCENT") || c == QLatin1String("PERCENT_RP") ||
           c == QLatin1String("ADVPERCENT");
}

bool IsPriceColumn(const QString& Column, const TRational& Quantity)
{
    const QString c = Column.toUpper();
    // A sum is turned into a price by dividing by the quantity, so it can't be edited while the
    // quantity is zero.
    if (c == QLatin1String("SUMMARY") || c == QLatin1String("SUMMARY_WITHOUT_NDS")) return Quantity != TRational(0);
    return c == QLatin1String("PRICE_WITHOUT_NDS") || c == QLatin1String("PRICE_OUT_WITHOUT_NDS") ||
           c == QLatin1String("PRICE_FIRST_WITH_NDS") || c == QLatin1String("PRICE_OUT_DNMR");
}

// The price is first rounded to kopecks and then by the invoice's rounding rule. A purchase price
// of 100 with 15 in PERCENT gives 115.00 before that second rounding.
bool ApplyPercentCell(const QString& Column, double V, int RoundingType, bool RoundUp, int DivNum, TOutCellRow& Row,
                      const std::function<Currency(double)>& FirstPercentPrice)
{
    const QString c = Column.toUpper();
    auto gr = [&](Currency x) { return GetRoundingMoney(x, RoundingType, RoundUp, false, DivNum); };
    if (c == QLatin1String("PERCENT_FIRST")) {
        if (!FirstPercentPrice) return false;
        Row.PriceOut = gr(r2(FirstPercentPrice(V).ToDouble()));
    } else if (c == QLatin1String("PERCENT")) {
        Row.PriceOut = gr(r2(Row.Price.ToDouble() * (1 + V / 100)));
    } else if (c == QLatin1String("PERCENT_RP")) {
        // A positive registry price is preferred to PriceRP. With neither, the base is zero and so
        // is the value passed to the rounding.
        const Currency base = Row.PriceRegistry > Currency() ? Row.PriceRegistry
                              : Row.PriceRP > Currency()     ? Row.PriceRP
                                                             : Currency();
        Row.PriceOut = gr(r2(base.ToDouble() * (1 + V / 100)));
    } else if (c == QLatin1String("ADVPERCENT")) {
        // This column works the other way round: the selling price is the base and Price is what
        // changes.
        Row.Price = gr(r2(Row.PriceOut.ToDouble() * (1 + V / 100)));
    } else {
        return false;
    }
    return true;
}

bool ApplyPriceCell(const QString& Column, Currency V, bool IsNDSOut, TOutCellRow& Row)
{
    const QString c = Column.toUpper();
    double v = V.ToDouble();
    if (c == QLatin1String("PRICE_FIRST_WITH_NDS")) {
        // Takes the supplier's VAT back out: 110 at 10 percent is stored as 100.
        Row.PriceFirst = r2(v / (1 + Row.NDSSup / 100.0));
        return true;
    }
    if (c == QLatin1String("PRICE_OUT_DNMR")) {
        // The cell shows the price of one part of a divided pack, so 12.50 with a denominator of
        // 10 becomes 125 for the whole pack.
        Row.PriceOut = outInvoiceCommandsR4(v * (Row.QuantityDnmr == 0 ? 1 : Row.QuantityDnmr));
        return true;
    }
    const bool sum = c == QLatin1String("SUMMARY") || c == QLatin1String("SUMMARY_WITHOUT_NDS");
    if (sum) {
        const double q = Row.Quantity.ToDouble();
        if (q == 0) return false;
        // From here on a sum is handled as a unit price. A sum without VAT of 300 for 3 units
        // gives 100, and at 10 percent VAT, with IsNDSOut off, Price becomes 110.
        v = outInvoiceCommandsR4(v / q).ToDouble();
    }
    if (c == QLatin1String("SUMMARY")) {
        Row.Price = outInvoiceCommandsR4(v);
    } else if (c == QLatin1String("PRICE_WITHOUT_NDS") || c == QLatin1String("SUMMARY_WITHOUT_NDS")) {
        if (!IsNDSOut) v *= 1 + Row.NDS / 100.0;
        Row.Price = outInvoiceCommandsR4(v);
    } else if (c == QLatin1String("PRICE_OUT_WITHOUT_NDS")) {
        if (!IsNDSOut) v *= 1 + Row.NDSOut / 100.0;
        Row.PriceOut = outInvoiceCommandsR4(v);
    } else {
        return false;
    }
    return true;
}

QString SentTypeText(const Variant& MdlpSentType)
{
    if (MdlpSentType.IsEmptyOrNull()) return QStringLiteral("Прямой");
    switch (MdlpSentType.ToInt()) {
    case 0: return QStringLiteral("Прямой");
    case 1: return QStringLiteral("Обратный");
    default: return QStringLiteral("-");
    }
}

QString AccountText(const QString& Comments, const QString& Account)
{
    return Comments.isEmpty() ? Account : Comments + QStringLiteral(" : ") + Account;
}

QString ContractText(const QString& NumberDoc, const QString& Comments, const QString& DateDoc)
{
    return NumberDoc + (Comments.isEmpty() ? QString() : QStringLiteral(" (") + Comments + QLatin1Char(')')) +
           QStringLiteral(" от ") + DateDoc;
}

Currency OutNewRowPrice(const TNewRowPrice& P)
{
    // The contract price is checked first and therefore applies to a return as well.
    if (P.ContractPriceID != 0) return P.ContractPrice;
    if (P.IsReturn) return P.Purchase;
    const double percent = P.PartialOnly && !P.GoodsPartial ? 0 : P.Percent;
    // The factor g switches the markup off outside the group: base 100 at 20 percent gives 120
    // inside it and stays 100 outside.
    const double g = P.InGroup ? 1 : 0;
    return Currency::FromDouble(znRoundTo(P.Base.ToDouble() * (1 + g * percent / 100), -2));
}
