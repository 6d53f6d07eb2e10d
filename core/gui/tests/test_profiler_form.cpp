/*
 * Checks the profiler's results window against four timed points whose durations come from a fake
 * clock, so that shares, averages and totals can be compared as exact texts. The fixture records
 * the points and calculates the results before a test body starts. The tests then build the form
 * on that profiler to read, sort and empty its lists, or let the profiler open the window itself.
 */
#include "core/ComponentUtils.h"
#include "core/gui/CoreGuiForms.h"
#include "core/gui/ProfilerForm.h"
#include "gui_test_app.h"

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {
// The clock counts in days, so a second is 1/86400 of its unit.
constexpr double kSecond = 1.0 / 86400;

struct ProfilerFormTest : ::testing::Test {
    double now = 0.5;
    TznProfiler p;
    void SetUp() override
    {
        EnsureGuiApp();
        p.SetClock([this] { return now; });
        // Load and Save give group DB 3 seconds and paint, without a group, adds 6: a summary of 9
        // seconds and 1 + 3 + 1 = 5 starts. The 40 seconds of idle are taken out before
        // CalcResults, so the totals leave them aside.
        run("load", "db", 2, 1);
        run("Save", "db", 1, 3);
        run("paint", "", 6, 1);
        run("idle", "", 40, 1);
        p.SetInSummary("idle", false);
        p.CalcResults();
    }
    // Spreads the seconds evenly over the runs: Save has 1 second in 3 runs, so the clock moves a
    // third of a second between Start and Stop, which gives the average 00:00:00.333.
    void run(const char* name, const char* group, double seconds, int times)
    {
        for (int i = 0; i < times; ++i) {
            p.Start(name, group);
            now += seconds * kSecond / times;
            p.Stop(name);
        }
    }
    static QStringList column(QTreeWidget* t, int c)
    {
        QStringList out;
        for (int i = 0; i < t->topLevelItemCount(); ++i)
            out << t->topLevelItem(i)->text(c);
        return out;
    }
};
}  // namespace

TEST_F(ProfilerFormTest, ListsPointsGroupsAndTotals)
{
    TShowPointsForm f(&p);
    EXPECT_EQ(f.windowTitle(), "Show Profiler Results");
    ASSERT_EQ(f.PointsList->topLevelItemCount(), 4);
    const QTreeWidgetItem* save = f.PointsList->topLevelItem(1);
    EXPECT_EQ(save->text(0), "0001");
    EXPECT_EQ(save->text(1), "SAVE");
    EXPECT_EQ(save->text(2), "DB");
    EXPECT_EQ(save->text(3), "00:00:01.000");
    EXPECT_EQ(save->text(4), "11,1");  // 1 of 9 seconds
    EXPECT_EQ(save->text(5), "3");
    EXPECT_EQ(save->text(6), "60");  // 3 of 5 starts
    EXPECT_EQ(save->text(7), "00:00:00.333");
    const QTreeWidgetItem* idle = f.PointsList->topLevelItem(3);
    EXPECT_EQ(idle->text(3), "00:00:40.000");
    EXPECT_EQ(idle->text(4), "");  // outside the summary: no shares
    EXPECT_EQ(idle->text(6), "");

    EXPECT_EQ(column(f.GroupsList, 1), (QStringList{"DB", "Other groups"}));
    EXPECT_EQ(column(f.GroupsList, 0), (QStringList{"0", "1"}));
    EXPECT_EQ(column(f.GroupsList, 2), (QStringList{"00:00:03.000", "00:00:06.000"}));
    EXPECT_EQ(f.TotalLabel->text(), " summ of time = 00:00:09.000 count = 5 ");
}

TEST_F(ProfilerFormTest, HeaderClicksSortAndInitEmpties)
{
    TShowPointsForm f(&p);
    struct Case {
        int column;
        QStringList names;
    } cases[] = {{1, {"IDLE", "LOAD", "PAINT", "SAVE"}},
                 {3, {"PAINT", "LOAD", "SAVE", "IDLE"}},  // time, descending; outside the summary counts 0
                 {5, {"SAVE", "PAINT", "LOAD", "IDLE"}},  // ties keep their order
                 {7, {"PAINT", "LOAD", "SAVE", "IDLE"}},
                 {0, {"LOAD", "SAVE", "PAINT", "IDLE"}}};
    // The cases share one form, so a sort starts from the order the previous one left. PAINT
    // stands before LOAD in the sort by starts because the sort by time put it there; the order of
    // the cases matters.
    for (const Case& c : cases) {
        f.SortBy(0, c.column);
        EXPECT_EQ(column(f.PointsList, 1), c.names) << c.column;
    }
    f.SortBy(1, 2);
    EXPECT_EQ(column(f.GroupsList, 1), (QStringList{"Other groups", "DB"}));

    f.BtnInit->click();
    EXPECT_EQ(f.PointsList->topLevelItemCount(), 0);
    EXPECT_EQ(f.GroupsList->topLevelItemCount(), 0);
    EXPECT_TRUE(p.Pointers.isEmpty());
}

TEST_F(ProfilerFormTest, ShowResultsThroughTheRegisteredWindow)
{
    RegisterCoreGuiForms();
    QObject* w = p.ShowResults(false);
    auto* f = qobject_cast<TShowPointsForm*>(w);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->isVisible());
    QPointer<QObject> guard(w);
    f->BtnClose->click();
    // No event loop runs here, so the deferred deletion has to be delivered by hand before the
    // guard is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());  // freed when closed

    OnNextModal([](QWidget* m) { static_cast<TShowPointsForm*>(m)->BtnClose->click(); });
    EXPECT_EQ(p.ShowResults(true), nullptr);

    const TProjectFormClass* cls = FindProjectFormClass("TShowPointsForm");
    ASSERT_NE(cls, nullptr);
    std::unique_ptr<QObject> made(cls->Create(nullptr));
    EXPECT_NE(qobject_cast<TShowPointsForm*>(made.get()), nullptr);
    SetProfilerResultsHandler({});
}
