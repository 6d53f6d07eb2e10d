// Rules of the receipt that need no state: weighted barcodes, group
// selectors, time-of-day windows, the cashier log's number forms and the
// part-pack and minimum-margin price rules.
#include "cash/CashModel.h"

#include "core/MathUtils.h"
#include "core/Parsers.h"

#include <cmath>

// Layout of the code: Predicate, then CodeLength digits of goods code, then the weight up to the
// 12th character; a 13th character is ignored. With Predicate "22" and CodeLength 5,
// "2200123015007" gives goods "123" and weight "01500", read as 1.5. On false neither output is
// touched.
bool ParseWeightedBarcode(const QString& Code, const QString& Predicate, int CodeLength, QString& GoodsCode,
                          TRational& Quantity)
{
    if ((Code.size() != 12 && Code.size() != 13) || CodeLength < 1 || Predicate.isEmpty() ||
        !Code.startsWith(Predicate))
        return false;
    const QString first12 = Code.left(12);
    QString weight = first12.mid(Predicate.size() + CodeLength);
    // The last three digits are the fraction, so the point goes in before them: "01500" becomes
    // "01.500".
    if (weight.size() > 3)
        weight.insert(weight.size() - 3, QLatin1Char('.'));
    Quantity = TRational(StrToFloatProtected(weight, 0));
    Quantity.Normalize();
    GoodsCode = Code.mid(Predicate.size(), CodeLength);
    int i = 0;
    while (i < GoodsCode.size() && GoodsCode.at(i) == QLatin1Char('0'))
        ++i;
    GoodsCode = GoodsCode.mid(i);
    return true;
}

namespace {
// Text that is not a number becomes 0, which the group form below refuses because it needs at
// least 1.
int64_t selectorNumber(const QString& Text)
{
    bool ok = false;
    const int64_t v = Text.trimmed().toLongLong(&ok);
    return ok ? v : 0;
}
}  // namespace

bool CashSelectorPicks(const QString& Selector, const TCashSelectorRow& Row)
{
    if (Selector.isEmpty())
        return true;
    // Any selector also picks the codes that begin with it.
    if (Row.Code.startsWith(Selector))
        return true;
    // The form ":N10" picks rows whose Nds is 10. Its answer is final, so the group form is not
    // tried after it.
    if (Selector.size() > 2 && Selector.at(0) == QLatin1Char(':') &&
        (Selector.at(1) == QLatin1Char('N') || Selector.at(1) == QLatin1Char('n'))) {
        const int64_t rate = selectorNumber(Selector.mid(2));
        return rate >= 0 && Row.Nds == rate;
    }
    const int colon = Selector.indexOf(QLatin1Char(':'));
    // The form "2:15" picks rows whose field goods_group_2 holds 15. A missing, empty or null
    // group value does not match.
    if (colon > 0) {
        const int64_t level = selectorNumber(Selector.left(colon));
        const int64_t group = selectorNumber(Selector.mid(colon + 1));
        if (level >= 1 && group >= 1 && Row.Field) {
            const Variant v = Row.Field(QStringLiteral("goods_group_") + QString::number(level));
            return !v.IsEmptyOrNull() && v.ToInt64() == group;
        }
    }
    return false;
}

// Only the time of day counts, and both edges belong to the window. An end of 0 means no upper
// limit.
bool TimeOfDayInWindow(TDateTime Now, TDateTime TimeStart, TDateTime TimeEnd)
{
    const auto frac = [](double v) { return v - std::floor(v); };
    // Compared in whole milliseconds so that a window edge given as a time
    // of day matches the same clock time.
    const auto ms = [&](double v) { return std::llround(frac(v) * 86400000.0); };
    const int64_t now = ms(Now), start = ms(TimeStart), end = ms(TimeEnd);
    if (now < start)
        return false;
    return !(end > 0 && now > end);
}

QString UserLogQuantity(const TRational& Q)
{
    QString s = QString::number(Q.Numerator);
    if (Q.Denominator >= 2)
        s += QLatin1Char('/') + QString::number(Q.Denominator);
    return s;
}

QString UserLogPrice(Currency Price, bool Short)
{
    return FormatFloat(Short ? QStringLiteral("#.00") : QStringLiteral("#.00##"), Price.ToDouble());
}

// Makes the price a whole multiple of a rounded part price. For 100.00 in 3 parts with CenaDigits
// 2, a part is 33.3333, rounded to 33.33, and the result is 99.99. A price equal to BasePrice
// stays as it is.
Currency CashCheckPriceDivNum(int Dnmr, Currency Price, Currency BasePrice, const TCashPriceParams& P)
{
    if (Dnmr <= 1 || Price == BasePrice)
        return Price;
    // One part in whole ten-thousandths, then to the price digits.
    const double part = double(std::llround(double(Price.Raw()) / Dnmr)) / 10000.0;
    const double rounded = znRoundTo(part, -P.CenaDigits, rpDefault);
    return Currency::FromRaw(std::llround(rounded * 10000.0) * Dnmr);
}

Currency CashCheckPositiveNacen(int Dnmr, Currency Price, Currency SupPrice, Currency BasePrice,
                                const TCashPriceParams& P)
{
    if (!P.PositiveNacen || SupPrice == Currency())
        return Price;
    const double floorValue = SupPrice.ToDouble() * (1 + P.PositiveNacenVal / 100.0);
    // The small tolerance keeps floating-point noise from raising a price that already stands at
    // the minimum.
    if (Price.ToDouble() >= floorValue - 1e-9)
        return Price;
    // Rounded up so that rounding does not cut the margin, but capped by BasePrice: with SupPrice
    // 100, a margin of 5 and BasePrice 104, the minimum 105 yields 104.
    const Currency minimum = Currency::FromDouble(znRoundTo(floorValue, -P.CenaDigits, rpUp));
    return CashCheckPriceDivNum(Dnmr, std::min(BasePrice, minimum), BasePrice, P);
}
