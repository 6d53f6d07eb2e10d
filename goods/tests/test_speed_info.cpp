// Sales speed: shares, ABC groups, the limited save, the need of days, the
// reason list written into the calculation and the script functions.
#include "goods/SpeedInfo.h"
#include "goods/tests/GoodsScriptRun.h"
#include "scripting/ProgramObjects.h"

#include <gtest/gtest.h>

namespace {
// Sets only the three inputs; the shares, weight, running sum and group stay at their defaults
// until CalcSpeedShares fills them.
TSpeedShareRow speedRow(double q, double out, double in)
{
    TSpeedShareRow r;
    r.QuantityOut = q;
    r.SummaryOut = out;
    r.SummaryIn = in;
    return r;
}
}  // namespace

TEST(SpeedShares, SharesWeightsRunningSumAndGroups)
{
    TSpeedInfoParams p;  // 0.3 / 0.3 / 0.4; A1 25, A2 50, A3 75, B 90
    // Quantities 60/30/10 of 100, sums 600/300/100 of 1000, margins 100/0/0 of 100.
    std::vector<TSpeedShareRow> rows{speedRow(30, 300, 300), speedRow(60, 600, 500), speedRow(10, 100, 100), speedRow(0, 0, 0)};
    // The results are written into the same vector and the rows keep their places: the heaviest
    // row is still at index 1 afterwards, although the running sum goes by weight.
    CalcSpeedShares(rows, p);
    EXPECT_DOUBLE_EQ(*rows[1].PartAmount, 60);
    EXPECT_DOUBLE_EQ(*rows[1].PartSummary, 60);
    EXPECT_DOUBLE_EQ(*rows[1].PartMargin, 100);
    EXPECT_DOUBLE_EQ(rows[1].FullCoeff, 60 * 0.3 + 60 * 0.3 + 100 * 0.4);  // 76
    // 30 * 0.3 + 30 * 0.3 + 0 * 0.4 = 18; sold at cost, this row gets nothing from the margin
    // part. The next row gives 3 + 3 = 6 in the same way.
    EXPECT_DOUBLE_EQ(rows[0].FullCoeff, 18);
    EXPECT_DOUBLE_EQ(rows[2].FullCoeff, 6);
    // Running sum from the largest weight down: 76, 94, 100, 100.
    EXPECT_DOUBLE_EQ(rows[1].IncreasingCoeff, 76);
    EXPECT_DOUBLE_EQ(rows[0].IncreasingCoeff, 94);
    EXPECT_DOUBLE_EQ(rows[2].IncreasingCoeff, 100);
    EXPECT_EQ(rows[1].ABC, QStringLiteral("B"));  // 76: above A3 (75), within B (90)
    // The group follows the running sum and not the row's own weight: 94 is past the B bound of
    // 90.
    EXPECT_EQ(rows[0].ABC, QStringLiteral("C"));
    EXPECT_EQ(rows[2].ABC, QStringLiteral("C"));
    EXPECT_EQ(rows[3].ABC, QStringLiteral("X"));  // sold nothing

    // All sales at zero margin: no margin share at all.
    std::vector<TSpeedShareRow> flat{speedRow(1, 10, 10), speedRow(3, 30, 30)};
    // With a total margin of zero there is nothing to divide by, so the share stays empty and the
    // weight is made of the other two parts. The second row has 3 of 4 pieces and 30 of 40 in
    // money, 75 percent each, which gives 45.
    CalcSpeedShares(flat, p);
    EXPECT_FALSE(flat[0].PartMargin.has_value());
    EXPECT_FALSE(flat[1].PartMargin.has_value());
    EXPECT_DOUBLE_EQ(flat[1].FullCoeff, 75 * 0.3 + 75 * 0.3);
}

TEST(SpeedShares, GroupBounds)
{
    TSpeedInfoParams p;
    struct C {
        double Amount, Coeff;
        const char* Group;
    } cases[] = {{5, 0, "A1"}, {5, 25, "A1"}, {5, 25.01, "A2"}, {5, 75, "A3"}, {5, 90, "B"}, {5, 90.5, "C"}, {0, 10, "X"}};
    // Each upper bound belongs to its own group: 25 is still A1 and 25.01 is A2, 90 is still B and
    // 90.5 is C. A zero amount gives X whatever the running sum.
    for (const C& c : cases) EXPECT_EQ(SpeedABCGroup(c.Amount, c.Coeff, p), QString::fromLatin1(c.Group)) << c.Coeff;
    // With the A2 and A3 bounds at zero the split of group A is off, and a sum of 10 gives plain
    // "A" instead of "A1".
    p.A2 = p.A3 = 0;
    EXPECT_EQ(SpeedABCGroup(5, 10, p), QStringLiteral("A"));
}

TEST(SpeedSave, ChangeLimitedByPercent)
{
    struct C {
        double Old, New, Percent, Expected;
    } cases[] = {{2, 3, 10, 2.2}, {2, 1, 10, 1.8}, {2, 2.1, 10, 2.1}, {0, 3, 10, 3}, {2, 3, 0, 3}, {2, 0, 10, 1.8}};
    // The new speed may move from the old one by at most the percent, either way: from 2 at 10
    // percent the range is 1.8 to 2.2, so 3 becomes 2.2, 0 becomes 1.8 and 2.1 stays. An old speed
    // of 0 gives no base and a percent of 0 no limit, so both take the new value.
    for (const C& c : cases) EXPECT_NEAR(LimitSpeedChange(c.Old, c.New, c.Percent), c.Expected, 1e-9) << c.Old << "->" << c.New;
}

TEST(SpeedSave, NeedOfDaysRoundsHalvesToEven)
{
    // The arguments are the quantity, the days it was sold in and the days to cover: 10 / 4 * 5 =
    // 12.5. The two halves go to 12 and 18, the even neighbours; ordinary rounding would give 13
    // for the first.
    EXPECT_EQ(SpeedPotrebDays(10, 4, 5), 12);  // 12.5
    EXPECT_EQ(SpeedPotrebDays(14, 4, 5), 18);  // 17.5
    EXPECT_EQ(SpeedPotrebDays(3, 3, 5), 5);
    // Zero days of sale give a need of 0 instead of a division by zero.
    EXPECT_EQ(SpeedPotrebDays(3, 0, 5), 0);
}

TEST(SpeedQuery, ReasonsAndSettingsAreWrittenIn)
{
    // Only whole numbers of the reason setting reach the text.
    EXPECT_EQ(SpeedReasonList(QStringLiteral(" 2; 8;x;9) or (1=1 ")), QStringLiteral("2,8"));
    TSpeedInfoParams p;
    p.PeriodDays = 30;
    p.MaxDateInterval = 2;
    p.DocReasonsOut = QStringLiteral("2;8");
    p.MinRetailCount = 3;
    // Storage 0 means all storages: the text then sets ID_STORAGE to NULL and leaves the storage
    // condition out, while 7 is written in and brings the condition with it.
    const QString all = SpeedInfoSQL(p, 0), one = SpeedInfoSQL(p, 7);
    EXPECT_TRUE(all.contains(QStringLiteral("ID_STORAGE = NULL;")));
    EXPECT_FALSE(all.contains(QStringLiteral("i.id_storage = :ID_STORAGE")));
    EXPECT_TRUE(one.contains(QStringLiteral("ID_STORAGE = 7;")));
    EXPECT_TRUE(one.contains(QStringLiteral("i.id_storage = :ID_STORAGE")));
    // The period ends MaxDateInterval days before today and counts both its ends, so 30 days start
    // 29 days before DT_LAST.
    EXPECT_TRUE(all.contains(QStringLiteral("DT_LAST = dateadd(-2 day to current_date)")));
    EXPECT_TRUE(all.contains(QStringLiteral("DT_FIRST = dateadd(-29 day to DT_LAST)")));
    EXPECT_TRUE(all.contains(QStringLiteral("if (R_REASON in (2,8)) then")));
    EXPECT_TRUE(all.contains(QStringLiteral("RETAIL_COUNT >= 3")));
    EXPECT_TRUE(all.contains(QStringLiteral("SPEED = round(GET_RATIONAL_DBL(QUANTITY_OUT, QUANTITY_OUT_DNMR) / DAYS, 3)")));
    // Formula 1 changes only the divisor checked here: ALL_TORG_DAYS in place of the row's DAYS
    // used by the default formula.
    p.SpeedFormula = 1;
    EXPECT_TRUE(SpeedInfoSQL(p, 0).contains(QStringLiteral("/ ALL_TORG_DAYS, 3)")));
}

TEST(SpeedScript, FileNameFunctionAndDeclarations)
{
    RegisterProgramObjectsModule();
    const QString out = QString::fromStdString(RunGoodsScript(QStringLiteral("begin WriteLn(GetSpeedTableName(12)); end.")));
    // Just the end of the path is compared, since the folder before it depends on where the
    // program runs; the line break comes from WriteLn.
    EXPECT_TRUE(out.endsWith(QStringLiteral("speedgoods/speedgoods12.cds\n"))) << out.toStdString();
    EXPECT_TRUE(GetSpeedTableName(0).endsWith(QStringLiteral("speedgoods/speedgoods0.cds")));
}
