// The display filter of the sales-speed list and its orders.
#include "core/ClientDataSet.h"
#include "goods/SpeedFilter.h"

#include <gtest/gtest.h>

namespace {
// Two items: a fractional balance of 7/2 and a negative deviation in money.
void fill(TClientDataSet& t)
{
    // The order of the definitions is the order of the columns, and AppendRecord below fills them
    // by position, so a field moved or added here shifts the values of both rows.
    for (const char* n : {"ID", "BALANCE", "QUANTITY_OUT"}) t.FieldDefs.Add(QString::fromLatin1(n), ftLargeint);
    for (const char* n : {"BALANCE_DNMR", "QUANTITY_OUT_DNMR", "DAYS"}) t.FieldDefs.Add(QString::fromLatin1(n), ftInteger);
    t.FieldDefs.Add(QStringLiteral("NAME"), ftString, 100);
    for (const char* n : {"SPEED", "SPEED_OLD", "BAD_QUANTITY_DBL", "PRICE_AVG", "SUMMARY_OUT", "BAD_SUMMARY"})
        t.FieldDefs.Add(QString::fromLatin1(n), ftFloat);
    t.CreateDataSet();
    // ID, BALANCE, QUANTITY_OUT, dnmr, dnmr, DAYS, NAME, SPEED, SPEED_OLD, BAD, PRICE_AVG, SUMMARY_OUT, BAD_SUMMARY
    t.AppendRecord({Variant(int64_t(1)), Variant(int64_t(7)), Variant(int64_t(20)), Variant(2), Variant(1), Variant(30),
                    Variant("Анальгин табл. 500мг №20"), Variant(0.7), Variant(1.0), Variant(-0.3), Variant(12.5),
                    Variant(250.0), Variant(-3.75)});
    // The second item has nulls in its denominators, speeds, average price and money deviation, so
    // the cases also show how a bound treats a missing value.
    t.AppendRecord({Variant(int64_t(2)), Variant(int64_t(0)), Variant(int64_t(0)), Variant(), Variant(), Variant(0),
                    Variant("Парацетамол табл. 500мг №10"), Variant(), Variant(), Variant(0.0), Variant(), Variant(0.0),
                    Variant()});
}
QList<int64_t> passing(TClientDataSet& t, const TSpeedFilter& f)
{
    // The walk starts from First each time, so one dataset serves all the cases wherever the
    // previous walk left the cursor; the IDs come back in row order.
    QList<int64_t> ids;
    for (t.First(); !t.Eof(); t.Next())
        if (SpeedRowPasses(f, t)) ids << t.FieldByName(QStringLiteral("ID"))->AsLargeInt();
    return ids;
}
}  // namespace

TEST(SpeedFilter, EachBoundAndTheNameMask)
{
    TClientDataSet t;
    fill(t);
    struct Case {
        const char* Name;
        std::function<void(TSpeedFilter&)> Set;
        QList<int64_t> Expected;
    };
    // A bound left unset lets a row through, and limits are compared with the computed value, not
    // the stored numerator. The mask ignores case and outer spaces. The deviation -3.75 counts as
    // 3.75 and so meets the minimum of 3.5, while the null one of item 2 does not. A null price
    // does pass the maximum of 10, where 12.5 is refused.
    const Case cases[] = {
        {"no bounds", [](TSpeedFilter&) {}, {1, 2}},
        {"goods", [](TSpeedFilter& f) { f.IDGoods = 2; }, {2}},
        {"mask", [](TSpeedFilter& f) { f.Name = QStringLiteral(" анальгин* "); }, {1}},
        {"one character", [](TSpeedFilter& f) { f.Name = QStringLiteral("?арацетамол*"); }, {2}},
        {"identical text", [](TSpeedFilter& f) { f.Name = QStringLiteral("Парацетамол табл. 500мг №10"); }, {2}},
        // 7/2 = 3.5 is above 3 and below 4.
        {"balance as a quantity", [](TSpeedFilter& f) { f.MinOstat = 3; f.MaxOstat = 3; }, {}},
        {"balance within", [](TSpeedFilter& f) { f.MinOstat = 3; f.MaxOstat = 4; }, {1}},
        {"days", [](TSpeedFilter& f) { f.MinDays = 1; }, {1}},
        {"sold", [](TSpeedFilter& f) { f.MaxKol = 10; }, {2}},
        {"deviation in money by its size", [](TSpeedFilter& f) { f.MinBadSumma = 3.5; }, {1}},
        {"average price", [](TSpeedFilter& f) { f.MaxCena = 10; }, {2}},
    };
    for (const Case& c : cases) {
        // A new filter for each case keeps the bounds of one from leaking into the next.
        TSpeedFilter f;
        c.Set(f);
        EXPECT_EQ(passing(t, f), c.Expected) << c.Name;
    }
}

TEST(SpeedFilter, OrderEntries)
{
    // There are 21 entries, so valid indexes here run from 0 to 20, and the last one is checked
    // below.
    EXPECT_EQ(SpeedOrderNames().size(), 21);
    // Entry 0 names no field and has no Keep mark, unlike entries 18 and 19, which carry the mark.
    EXPECT_TRUE(SpeedOrderOf(0).Field.isEmpty());
    EXPECT_FALSE(SpeedOrderOf(0).Keep);
    EXPECT_EQ(SpeedOrderOf(3).Field, QStringLiteral("BALANCE"));
    EXPECT_TRUE(SpeedOrderOf(3).Descending);
    EXPECT_EQ(SpeedOrderOf(16).Field, QStringLiteral("BAD_SUMMARY"));
    EXPECT_FALSE(SpeedOrderOf(16).Descending);
    EXPECT_TRUE(SpeedOrderOf(18).Keep);
    EXPECT_TRUE(SpeedOrderOf(19).Keep);
    EXPECT_EQ(SpeedOrderOf(20).Field, QStringLiteral("FULL_COEFF"));
    EXPECT_TRUE(SpeedOrderOf(20).Descending);
}
