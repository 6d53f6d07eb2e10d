// Which colour rules a receipt row takes, and the rejected-series colours.
#include "cash/CashRowColours.h"
#include "core/ClientDataSet.h"
#include "core/Currency.h"
#include "settings/AppIniFile.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Builds one-row receipt tables and checks which colour rules each row yields, as names in a fixed
// order. oneRow creates the columns, appends a row that triggers no rule, lets the caller's Fill
// change it and posts it. The table of cases goes through both rule functions, one for the whole
// row and one for the price, under an environment with a fixed date. A last test covers the
// condition for marking a rejected series.
std::unique_ptr<TClientDataSet> oneRow(const std::function<void(TClientDataSet&)>& Fill)
{
    auto ds = std::make_unique<TClientDataSet>();
    for (const char* f : {"BALANCE", "BALANCE_CARD", "BALANCE_FUTURE", "BALANCE_FUTURE_CARD", "QUANTITY", "ID_GOODS", "ISRECEPTED"})
        ds->FieldDefs.Add(QLatin1String(f), ftLargeint);
    for (const char* f : {"PRICE", "PRICE_FIRST", "PRICE_REGISTRY", "PRICE_RP", "MAXPRICE", "MAXPRICE_REG", "FIXED_DISCOUNTS_SUMMARY"})
        ds->FieldDefs.Add(QLatin1String(f), ftCurrency);
    ds->FieldDefs.Add(QStringLiteral("FIXED_DISCOUNTS"), ftFloat);
    ds->FieldDefs.Add(QStringLiteral("SHELF_LIFE"), ftDate);
    ds->FieldDefs.Add(QStringLiteral("NeedMark"), ftBoolean);
    for (const char* f : {"ACTION_LAB", "MARKS_BARCODES", "MARKS_SGTIN", "CODE_DOC_REASONS_IN"})
        ds->FieldDefs.Add(QLatin1String(f), ftString, 100);
    // The columns must be defined before this call, which creates the table from them.
    ds->CreateDataSet();
    ds->Append();
    // These three values are the neutral row; without goods or with a bad quantity every case
    // would also yield QUANTITY_BAD. Fill runs after them and can override each.
    ds->FieldByName(QStringLiteral("QUANTITY"))->SetValue(Variant(int64_t(1)));
    ds->FieldByName(QStringLiteral("ID_GOODS"))->SetValue(Variant(int64_t(5)));
    ds->FieldByName(QStringLiteral("PRICE"))->SetValue(Currency::FromInt(120));
    Fill(*ds);
    ds->Post();
    return ds;
}

// Works only while the row is being edited, that is inside Fill, between Append and Post.
void set(TClientDataSet& R, const char* Name, const Variant& V) { R.FieldByName(QLatin1String(Name))->SetValue(V); }

}  // namespace

TEST(CashRowColours, RulesOfARowInTheirOrder)
{
    const TDateTime today = EncodeDate(2026, 12, 14);
    TCashRowColourEnv env;
    // The date comes from the environment, not the clock, so the shelf-life cases stay valid on
    // any day.
    env.Today = today;
    // The warning covers today up to today + 29; today + 30 has no colour, and yesterday counts as
    // expired.
    env.ShelfLifeDays = 30;
    env.FixedDiscountsNow = true;
    env.ReasonDisabled = [](const QString& Code) { return Code == QLatin1String("OFF"); };
    // The names are joined with commas and compared as text, so a change in their order fails too.
    const struct {
        const char* Case;
        std::function<void(TClientDataSet&)> Fill;
        const char* Rules;  // before the per-cell ones
        const char* PriceRules;
    } cases[] = {
        {"plain", [](TClientDataSet&) {}, "", ""},
        {"lab and mark wanted", [](TClientDataSet& r) { set(r, "ACTION_LAB", QStringLiteral("1+1")); set(r, "NeedMark", Variant(true)); },
         "ACTION_LAB,NEEDMARK", ""},
        {"negative stock wins over a bad quantity",
         [](TClientDataSet& r) { set(r, "BALANCE_FUTURE_CARD", Variant(int64_t(-1))); set(r, "QUANTITY", Variant(int64_t(0))); },
         "BALANCE_NEGATIVE", ""},
        {"no goods", [](TClientDataSet& r) { set(r, "ID_GOODS", Variant::Null()); }, "QUANTITY_BAD", ""},
        {"expires today", [today](TClientDataSet& r) { set(r, "SHELF_LIFE", Variant::FromDateTime(today)); }, "SHELF_LIFE_DAYS", ""},
        {"expired", [today](TClientDataSet& r) { set(r, "SHELF_LIFE", Variant::FromDateTime(today - 1)); }, "SHELF_LIFE", ""},
        {"expires within the warning days", [today](TClientDataSet& r) { set(r, "SHELF_LIFE", Variant::FromDateTime(today + 29)); },
         "SHELF_LIFE_DAYS", ""},
        {"expires later", [today](TClientDataSet& r) { set(r, "SHELF_LIFE", Variant::FromDateTime(today + 30)); }, "", ""},
        {"prescribed, fixed discount", [](TClientDataSet& r) { set(r, "ISRECEPTED", Variant(int64_t(1))); set(r, "FIXED_DISCOUNTS", Variant(5.0)); },
         "RECEPTED,FIXEDDISCOUNTS", ""},
        {"above the price limit with a disabled reason",
         [](TClientDataSet& r) {
             set(r, "MAXPRICE", Currency::FromInt(100));
             set(r, "PRICE_FIRST", Currency::FromInt(90));
             set(r, "CODE_DOC_REASONS_IN", QStringLiteral("OFF"));
         },
         "", "MAXPERCENT,DISABLED_DOC_REASONS_IN"},
        {"above the registry limit only",
         [](TClientDataSet& r) {
             set(r, "MAXPRICE", Currency::FromInt(200));
             set(r, "MAXPRICE_REG", Currency::FromInt(110));
             set(r, "PRICE_REGISTRY", Currency::FromInt(90));
         },
         "", "MAXPERCENT_REG"},
        {"limits without a first price",
         [](TClientDataSet& r) { set(r, "MAXPRICE", Currency::FromInt(100)); }, "", ""},
        {"disabled reason alone", [](TClientDataSet& r) { set(r, "CODE_DOC_REASONS_IN", QStringLiteral("OFF")); }, "", "DISABLED_DOC_REASONS_IN"},
    };
    for (const auto& c : cases) {
        auto row = oneRow(c.Fill);
        // A stock of -1 with quantity 0 gives BALANCE_NEGATIVE alone, while missing goods give
        // QUANTITY_BAD although the quantity is 1.
        EXPECT_EQ(CashRowColourRules(*row, env).join(u','), QLatin1String(c.Rules)) << c.Case;
        // The price is 120. It exceeds a limit of 100 and gives MAXPERCENT only if a first price
        // is set; with limits of 200 and 110 only the registry rule applies.
        EXPECT_EQ(CashRowPriceRules(*row, env).join(u','), QLatin1String(c.PriceRules)) << c.Case;
    }
    // Fixed discounts colour only while they are active.
    env.FixedDiscountsNow = false;
    // Here the discount is a sum, not a percentage; with the flag off it yields no rule.
    auto row = oneRow([](TClientDataSet& r) { set(r, "FIXED_DISCOUNTS_SUMMARY", Currency::FromInt(10)); });
    EXPECT_TRUE(CashRowColourRules(*row, env).isEmpty());
}

TEST(CashRowColours, RejectedSeriesCellsOfTheRow)
{
    // The column name matches in any letter case. The lines below change the column, the number
    // and the flag, and each change turns the mark off.
    EXPECT_TRUE(CashCellShowsBadSeria(QStringLiteral("seria"), 2, true));
    EXPECT_FALSE(CashCellShowsBadSeria(QStringLiteral("PRICE"), 2, true));
    EXPECT_FALSE(CashCellShowsBadSeria(QStringLiteral("SERIA"), 0, true));
    EXPECT_FALSE(CashCellShowsBadSeria(QStringLiteral("SERIA"), 2, false));
}
