// The goods-group tree's condition, as the group picker hands it to the goods
// window, run by the server's own command-line tool over the demo shop's
// goods; the expected counts are read off the demo goods list by hand.
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "gridviews/TreeViewHelper.h"
#include "refbooks/dbtests/RefDbFixture.h"
#include "refbooks/gui/tests/RefWindowTest.h"

#include <QFile>
#include <QTreeWidget>

// The condition is built in this process and counted by a separate one, so it has to be complete
// SQL that needs nothing from the connection that made it.
TEST(GroupConditionIsql, DemoGoodsCountsMatchTheHandCount) {
    if (!QFile::exists(IsqlPath())) GTEST_SKIP() << "isql-fb is not installed";
    EnsureGuiApp();
    TestDatabase db;
    FillDemoShop(db.DB());
    QTreeWidget tree;
    TTreeViewHelperGoodsGroups helper(&tree, db.DB());
    helper.GenerateList();
    // Returns the ID in the first row found, so the condition has to name one group. The
    // transaction is committed before returning.
    auto id = [&](const QString& where) {
        TFbTransaction tr(nullptr, db.DB());
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QStringLiteral("select id from goods_groups where ") + where);
        q.ExecQuery();
        const int64_t r = q.FieldValue(0).ToInt64();
        q.Close();
        tr.Commit();
        return r;
    };
    const int64_t analgesics = id(QStringLiteral("code = '0101'")), antibiotics = id(QStringLiteral("code = '0102'")),
                  vitamins = id(QStringLiteral("code = '02'")), hygiene = id(QStringLiteral("code = '04'")),
                  seasonal = id(QStringLiteral("name = 'Сезонные товары'"));
    // Code groups add up, and so do their goods: 5 + 3 = 8. A group of a category narrows the
    // result: of the seasonal 0102001, 0201001 and 0401001, only 0102001 lies under 0101 or 0102,
    // which leaves 1.
    struct Case {
        QList<int64_t> Checked;
        int Expected;  // counted on the demo goods list
    } cases[] = {
        {{analgesics, antibiotics}, 8},           // 0101001..0101005, 0102001..0102003
        {{seasonal}, 3},                          // every sixth goods item: 0102001, 0201001, 0401001
        {{analgesics, antibiotics, seasonal}, 1}, // both: 0102001
        {{vitamins, hygiene}, 6},                 // 0201001..0201003, 0401001..0401003
    };
    // In list mode isql prints a line with the column name and its value, such as "N 8", which the
    // loop below picks out.
    QString script = QStringLiteral("set list on;\n");
    for (const Case& c : cases) {
        // The helper is shared by the cases, so the checks of the previous one are cleared first.
        helper.SetCheckedAll(false);
        for (int64_t g : c.Checked) helper.SetChecked(true, g);
        QString cond;
        helper.GenCheckedSQLFromArrays(QStringLiteral("g.ID"), QStringLiteral("g.CODE"), cond, true, nullptr);
        ASSERT_FALSE(cond.isEmpty());
        script += QStringLiteral("select count(*) as N from goods g where ") + cond + QStringLiteral(";\n");
    }
    // Starts at -1 so that a code that was never set cannot pass for success.
    int code = -1;
    const QString out = RunIsqlScript(db, script, &code);
    EXPECT_EQ(code, 0);
    QStringList counts;
    // Counts are gathered in script order, which is the order of the cases. A failed query gives
    // no "N" line, so the lists would differ in length.
    for (const QString& line : out.split(u'\n'))
        if (line.trimmed().startsWith(QLatin1String("N "))) counts << line.trimmed().mid(1).trimmed();
    QStringList expected;
    for (const Case& c : cases) expected << QString::number(c.Expected);
    EXPECT_EQ(counts, expected) << out.toStdString();
}
