/*
 * Turns the values of a receipt row into the names of the colour rules it takes; the row itself is
 * never changed. Both list builders read the row's fields through the small readers below, where
 * an absent field counts as null. CashRowColourRules looks at marks, balances, shelf life and
 * discounts, while CashRowPriceRules compares the price with its limits. The order of the names
 * matters, because the caller applies them one after another. CashCellShowsBadSeria answers
 * separately for a single cell.
 */
#include "cash/CashRowColours.h"

#include "core/DataSet.h"
#include "settings/AppIniFile.h"

namespace {

Variant value(TDataSet& R, const char* Name)
{
    TField* f = R.FindField(QLatin1String(Name));
    return f ? f->Value() : Variant::Null();
}
int64_t cashRowColoursI64(TDataSet& R, const char* Name)
{
    const Variant v = value(R, Name);
    return v.IsEmptyOrNull() ? 0 : v.ToInt64();
}
double num(TDataSet& R, const char* Name)
{
    const Variant v = value(R, Name);
    return v.IsEmptyOrNull() ? 0 : v.ToDouble();
}
QString cashRowColoursText(TDataSet& R, const char* Name) { return value(R, Name).ToString(); }

// A blank code or an unset callback counts as not disabled, so the environment may leave
// ReasonDisabled empty.
bool reasonDisabled(TDataSet& R, const TCashRowColourEnv& Env)
{
    const QString code = cashRowColoursText(R, "CODE_DOC_REASONS_IN").trimmed();
    return !code.isEmpty() && Env.ReasonDisabled && Env.ReasonDisabled(code);
}

}  // namespace

QStringList CashRowColourRules(TDataSet& R, const TCashRowColourEnv& Env)
{
    QStringList rules;
    if (!cashRowColoursText(R, "ACTION_LAB").isEmpty())
        rules << QStringLiteral("ACTION_LAB");
    if (const Variant need = value(R, "NeedMark"); !need.IsEmptyOrNull() && need.ToBool() && cashRowColoursText(R, "MARKS_BARCODES").isEmpty() && cashRowColoursText(R, "MARKS_SGTIN").isEmpty())
        rules << QStringLiteral("NEEDMARK");
    // A negative balance hides a bad quantity, so a row gets one of the two names at most.
    if (cashRowColoursI64(R, "BALANCE") < 0 || cashRowColoursI64(R, "BALANCE_CARD") < 0 || cashRowColoursI64(R, "BALANCE_FUTURE") < 0 || cashRowColoursI64(R, "BALANCE_FUTURE_CARD") < 0)
        rules << QStringLiteral("BALANCE_NEGATIVE");
    else if (cashRowColoursI64(R, "QUANTITY") <= 0 || cashRowColoursI64(R, "ID_GOODS") == 0)
        rules << QStringLiteral("QUANTITY_BAD");
    const Variant sl = value(R, "SHELF_LIFE");
    if (!sl.IsEmptyOrNull()) {
        // Whole days are compared. With today 100 and ShelfLifeDays 30, a shelf life of 99 gives
        // SHELF_LIFE, 100 to 129 give SHELF_LIFE_DAYS and 130 gives nothing.
        const TDateTime shelf = DateOf(sl.ToDouble()), today = DateOf(Env.Today);
        if (shelf == today)
            rules << QStringLiteral("SHELF_LIFE_DAYS");
        else if (shelf < today)
            rules << QStringLiteral("SHELF_LIFE");
        else if (Env.ShelfLifeDays > 0 && shelf < today + Env.ShelfLifeDays)
            rules << QStringLiteral("SHELF_LIFE_DAYS");
    }
    if (cashRowColoursI64(R, "ISRECEPTED") != 0)
        rules << QStringLiteral("RECEPTED");
    if (Env.FixedDiscountsNow && (!value(R, "FIXED_DISCOUNTS").IsEmptyOrNull() || !value(R, "FIXED_DISCOUNTS_SUMMARY").IsEmptyOrNull()))
        rules << QStringLiteral("FIXEDDISCOUNTS");
    return rules;
}

QStringList CashRowPriceRules(TDataSet& R, const TCashRowColourEnv& Env)
{
    QStringList rules;
    const double price = num(R, "PRICE");
    // An empty or zero MAXPRICE skips both limits. With MAXPRICE 120, MAXPRICE_REG 110 and
    // PRICE_REGISTRY 100, a price of 125 gives MAXPERCENT and 115 gives MAXPERCENT_REG.
    if (num(R, "MAXPRICE") != 0) {
        if ((num(R, "PRICE_FIRST") > 0 || num(R, "PRICE_REGISTRY") > 0 || num(R, "PRICE_RP") > 0) && price > num(R, "MAXPRICE")) {
            rules << QStringLiteral("MAXPERCENT");
            if (reasonDisabled(R, Env))
                rules << QStringLiteral("DISABLED_DOC_REASONS_IN");
            return rules;
        }
        if ((num(R, "PRICE_REGISTRY") != 0 || num(R, "PRICE_RP") != 0) && price > num(R, "MAXPRICE_REG"))
            rules << QStringLiteral("MAXPERCENT_REG");
    }
    if (reasonDisabled(R, Env))
        rules << QStringLiteral("DISABLED_DOC_REASONS_IN");
    return rules;
}

bool CashCellShowsBadSeria(const QString& FieldName, int TypeBS, bool AutoShow)
{
    static const QStringList cells{QStringLiteral("SERIA"),   QStringLiteral("CODE"),          QStringLiteral("NAME"),
                                   QStringLiteral("ID_PRODUCERS"), QStringLiteral("NAME_PRODUCER"), QStringLiteral("TYPENAME_BS")};
    return AutoShow && TypeBS > 0 && cells.contains(FieldName, Qt::CaseInsensitive);
}
