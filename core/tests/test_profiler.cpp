/*
 * Tests the profiler that adds up time between Start and Stop under a name and then computes
 * shares per point and per group. Most tests drive the clock by hand through ClockedProfiler,
 * which makes the durations exact to state. Shares and group totals appear after CalcResults, so
 * exclusions from the summary have to be set before that call.
 */
#include "core/Profiler.h"

#include <gtest/gtest.h>

namespace {
// A profiler on a hand-driven clock (days).
struct ClockedProfiler {
    // Starts above zero, because a start time of 0 marks a point that is not running.
    double now = 0.5;
    TznProfiler p;
    // The clock captures this object's address, so the object must stay where it was created.
    ClockedProfiler() { p.SetClock([this] { return now; }); }
};
}  // namespace

TEST(Profiler, NamesAreUpperCasedAndRestartKeepsOnlyTheLastStretch)
{
    ClockedProfiler c;
    c.p.Start("load", "db");
    c.now += 0.25;
    c.p.Start("Load");  // restart: the first stretch is dropped
    c.now += 0.125;
    c.p.Stop("LOAD");
    ASSERT_EQ(c.p.Pointers.size(), 1);
    const PointRec& r = c.p.Pointers[0];
    EXPECT_EQ(r.pName, "LOAD");
    // The restart named no group, and the group of the first start is kept.
    EXPECT_EQ(r.pGroupName, "DB");
    // Counts starts, so the dropped stretch still counts while its time does not.
    EXPECT_EQ(r.pCount, 2);
    EXPECT_DOUBLE_EQ(r.pTime, 0.125);
    EXPECT_EQ(r.pStartTime, 0);

    // A second stop of a stopped point adds nothing; unknown names do nothing.
    c.now += 1;
    c.p.Stop("load");
    c.p.Stop("nothing");
    EXPECT_DOUBLE_EQ(c.p.Pointers[0].pTime, 0.125);
    EXPECT_FALSE(c.p.InSummary("nothing"));
    c.p.SetInSummary("nothing", false);
}

TEST(Profiler, SharesGroupsAndPointsOutsideTheSummary)
{
    ClockedProfiler c;
    auto run = [&](const char* name, const char* group, double len) {
        c.p.Start(name, group);
        c.now += len;
        c.p.Stop(name);
    };
    // Point a runs twice for 0.3 in total. The groups g1 and G1 must fall together, and b and d
    // have none.
    run("a", "g1", 0.1);
    run("b", "", 0.3);
    run("c", "G1", 0.4);
    run("d", "", 0.2);
    run("a", "g1", 0.2);
    // Far longer than the rest, so it would swamp the shares if it were not excluded.
    run("skip", "g1", 5);
    c.p.SetInSummary("Skip", false);
    EXPECT_FALSE(c.p.InSummary("skip"));
    EXPECT_TRUE(c.p.InSummary("A"));

    c.p.CalcResults();
    // 0.3 + 0.3 + 0.4 + 0.2 over five runs, without the excluded point.
    EXPECT_NEAR(c.p.FullTime, 1.2, 1e-12);
    EXPECT_EQ(c.p.FullCount, 5);
    EXPECT_NEAR(c.p.Pointers[0].pTimePercents, 25, 1e-9);  // a: 0.3 of 1.2
    EXPECT_NEAR(c.p.Pointers[0].pCountPercents, 40, 1e-9);
    EXPECT_EQ(c.p.Pointers[4].pTimePercents, 0);  // outside: no shares
    EXPECT_EQ(c.p.Pointers[4].pCount, 1);

    ASSERT_EQ(c.p.GrPointers.size(), 2);
    EXPECT_EQ(c.p.GrPointers[0].pGroupName, "G1");
    // Point a with 0.3 and c with 0.4; the excluded point is in the same group and must not add
    // its 5.
    EXPECT_NEAR(c.p.GrPointers[0].pTime, 0.7, 1e-12);
    EXPECT_EQ(c.p.GrPointers[0].pCount, 3);
    EXPECT_EQ(c.p.GrPointers[1].pGroupName, "Other groups");
    // Points without a group are gathered here: 0.3 of b and 0.2 of d, two runs out of five.
    EXPECT_NEAR(c.p.GrPointers[1].pTime, 0.5, 1e-12);
    EXPECT_NEAR(c.p.GrPointers[1].pCountPercents, 40, 1e-9);
    EXPECT_TRUE(c.p.GrPointers[1].pName.isEmpty());

    c.p.Init();
    EXPECT_TRUE(c.p.Pointers.isEmpty());
    EXPECT_TRUE(c.p.GrPointers.isEmpty());
}

TEST(Profiler, NothingStoppedGivesZeroTimeShares)
{
    ClockedProfiler c;
    // Started but not stopped, so the total time is 0 and the shares must come out as 0 and not as
    // a division by zero. Starts are still counted.
    c.p.Start("x");
    c.p.Start("y");
    c.p.CalcResults();
    EXPECT_EQ(c.p.FullTime, 0);
    EXPECT_EQ(c.p.FullCount, 2);
    EXPECT_EQ(c.p.Pointers[0].pTimePercents, 0);
    EXPECT_NEAR(c.p.Pointers[0].pCountPercents, 50, 1e-9);
}

TEST(Profiler, GlobalProfilerAndRealClock)
{
    TznProfiler* g = znProfiler();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g, znProfiler());
    // The global profiler is shared by the whole process, so it is emptied before use and again at
    // the end.
    g->Init();
    g->Start("real");
    g->Stop("real");
    ASSERT_EQ(g->Pointers.size(), 1);
    EXPECT_GE(g->Pointers[0].pTime, 0);
    // Less than one second, in days.
    EXPECT_LT(g->Pointers[0].pTime, 1.0 / 86400);
    EXPECT_EQ(g->ShowResults(false), nullptr);  // no window installed here
    g->Init();
}
