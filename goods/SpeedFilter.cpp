/*
 * Decides whether a row of the sales-speed table is shown, and turns the position of a sort entry
 * into a field and a direction. SpeedRowPasses reads the current record and changes nothing;
 * quantities kept as numerator and denominator become plain numbers before they are compared.
 * SpeedOrderNames and SpeedOrderOf share one numbering, so an entry added or moved in one must be
 * matched in the other.
 */
#include "goods/SpeedFilter.h"

#include "core/DataSet.h"
#include "core/StrUtils.h"

#include <cmath>

namespace {
// A zero denominator counts as 1: numerator 5 gives 0.5 over 10 and 5 over 0.
double rationalOf(TDataSet& D, const QString& Name)
{
    const int d = D.FieldByName(Name + QStringLiteral("_DNMR"))->AsInteger();
    return double(D.FieldByName(Name)->AsLargeInt()) / double(d == 0 ? 1 : d);
}
// Both limits are inclusive. The NoInt test is needed because an unset Min, compared as a number,
// would reject ordinary values.
bool outside(double v, int Min, int Max)
{
    return (Min != TSpeedFilter::NoInt && v < Min) || (Max != TSpeedFilter::NoInt && v > Max);
}
bool outside(double v, double Min, double Max)
{
    return (Min != TSpeedFilter::NoDouble && v < Min) || (Max != TSpeedFilter::NoDouble && v > Max);
}
}  // namespace

bool SpeedRowPasses(const TSpeedFilter& F, TDataSet& R)
{
    if (F.IDGoods != 0 && R.FieldByName(QStringLiteral("ID"))->AsLargeInt() != F.IDGoods) return false;
    const QString mask = F.Name.trimmed();
    if (!mask.isEmpty()) {
        const QString name = R.FieldByName(QStringLiteral("NAME"))->AsString();
        // A name equal to the mask passes without any wildcard matching.
        if (name != mask && !MatchWildcard(name, mask, true)) return false;
    }
    auto dbl = [&](const char* n) { return R.FieldByName(QString::fromLatin1(n))->AsFloat(); };
    // BAD_SUMMARY is compared by size, so -50 passes a minimum of 40, while BAD_QUANTITY_DBL keeps
    // its sign.
    return !(outside(rationalOf(R, QStringLiteral("BALANCE")), F.MinOstat, F.MaxOstat) ||
             outside(dbl("DAYS"), F.MinDays, F.MaxDays) || outside(dbl("SPEED"), F.MinSpeed, F.MaxSpeed) ||
             outside(dbl("SPEED_OLD"), F.MinCurrentSpeed, F.MaxCurrentSpeed) ||
             outside(rationalOf(R, QStringLiteral("QUANTITY_OUT")), F.MinKol, F.MaxKol) ||
             outside(dbl("BAD_QUANTITY_DBL"), F.MinBadKol, F.MaxBadKol) ||
             outside(dbl("PRICE_AVG"), F.MinCena, F.MaxCena) || outside(dbl("SUMMARY_OUT"), F.MinSumma, F.MaxSumma) ||
             outside(std::fabs(dbl("BAD_SUMMARY")), F.MinBadSumma, F.MaxBadSumma));
}

QStringList SpeedOrderNames()
{
    return {QStringLiteral("Код"),
            QStringLiteral("Наименование"),
            QStringLiteral("Остаток (+)"),
            QStringLiteral("Остаток (-)"),
            QStringLiteral("К-во торг.дней (+)"),
            QStringLiteral("К-во торг.дней (-)"),
            QStringLiteral("Скорость (+)"),
            QStringLiteral("Скорость (-)"),
            QStringLiteral("Расход (+)"),
            QStringLiteral("Расход (-)"),
            QStringLiteral("Сумма расхода (+)"),
            QStringLiteral("Сумма расхода (-)"),
            QStringLiteral("Текущая скорость (+)"),
            QStringLiteral("Текущая скорость (-)"),
            QStringLiteral("Отклонение от старой скорости (+)"),
            QStringLiteral("Отклонение от старой скорости (-)"),
            QStringLiteral("Сумма отклонения от старой скор. (+)"),
            QStringLiteral("Сумма отклонения от старой скор. (-)"),
            QStringLiteral("Вес (ск. * цена) (+)"),
            QStringLiteral("Вес (ск. * цена) (-)"),
            QStringLiteral("Общий коэффициент (гр. ABC) (-)")};
}

TSpeedOrder SpeedOrderOf(int Index)
{
    static const char* const pairs[] = {"BALANCE", "DAYS", "SPEED", "QUANTITY_OUT", "SUMMARY_OUT", "SPEED_OLD",
                                        "BAD_QUANTITY_DBL", "BAD_SUMMARY"};
    if (Index == 1) return {QStringLiteral("NAME"), false, false};
    // Entries 2 to 17 are ascending and descending pairs: 7 gives pairs[2], SPEED, and being odd
    // sorts descending.
    if (Index >= 2 && Index <= 17) return {QString::fromLatin1(pairs[(Index - 2) / 2]), (Index % 2) == 1, false};
    if (Index == 18 || Index == 19) return {QString(), false, true};
    if (Index == 20) return {QStringLiteral("FULL_COEFF"), true, false};
    // Entry 0 and positions out of range get the stored order.
    return {};
}
