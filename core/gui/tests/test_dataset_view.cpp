/*
 * Checks the path from a dataset through TDataSetModel to a table view. A worker thread fills 1000
 * records and is joined before the model is bound, so the two never touch the dataset at once.
 * Filter, index and display format are set on the dataset, and the rows are then read back through
 * the model. Later changes to the data or the filter must reach the view through the same model.
 */
#include "core/ClientDataSet.h"
#include "core/DataSetModel.h"
#include <QApplication>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>
#include <gtest/gtest.h>
#include <thread>

namespace {
void EnsureApp() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qApp) new QApplication(argc, argv);
}
}  // namespace

TEST(DataSetView, WorkerFilledDataSetShowsFilteredAndSortedInAGrid) {
    EnsureApp();
    TClientDataSet ds;
    // Filled on a worker thread with no view bound.
    std::thread worker([&] {
        ds.FieldDefs.Add("ID", ftInteger);
        ds.FieldDefs.Add("NAME", ftString, 20);
        ds.FieldDefs.Add("PRICE", ftCurrency);
        ds.CreateDataSet();
        for (int i = 1; i <= 1000; ++i)
            ds.AppendRecord({i, QStringLiteral("Товар %1").arg(i % 7), Currency::FromInt(i % 13)});
    });
    worker.join();
    ds.SetFilter("PRICE >= 10 and ID <= 100");
    ds.SetFiltered(true);
    // The last argument names the field sorted downward: names rise, and IDs fall within one name.
    ds.AddIndex("ByName", "NAME;ID", 0, "ID");
    ds.SetIndexName("ByName");
    ds.FieldByName("PRICE")->DisplayFormat = "0.00";

    TDataSetModel model(&ds);
    QTableView view;
    view.setModel(&model);
    view.resize(400, 300);
    view.show();
    QApplication::processEvents();

    int expected = 0;
    // Remainders 10, 11 and 12 pass the filter. Up to 100 there are seven full rounds of 13, and
    // 92 to 100 leave only 1 to 9, so 21 rows are expected.
    for (int i = 1; i <= 100; ++i) expected += i % 13 >= 10;
    ASSERT_EQ(model.rowCount(), expected);
    ASSERT_EQ(view.model()->rowCount(), expected);
    EXPECT_EQ(view.model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("NAME"));
    // First row: the smallest name, and within it the largest ID.
    QModelIndex first = view.model()->index(0, 0);
    // This is 77, the largest of the IDs 49, 63 and 77 that pass with remainder 0 by 7. Its price
    // is 77 % 13 = 12, shown as 12,00.
    int id = first.data().toString().toInt();
    EXPECT_EQ(view.model()->index(0, 1).data().toString(), QStringLiteral("Товар %1").arg(id % 7));
    EXPECT_EQ(view.model()->index(0, 2).data().toString(), QStringLiteral("%1,00").arg(id % 13));
    for (int r = 1; r < model.rowCount(); ++r) {
        QString a = model.index(r - 1, 1).data().toString(), b = model.index(r, 1).data().toString();
        ASSERT_LE(a, b);
        if (a == b) ASSERT_GT(model.index(r - 1, 0).data().toInt(), model.index(r, 0).data().toInt());
    }
    EXPECT_TRUE(view.visualRect(first).isValid());

    // Editing through the grid writes the dataset; a row leaving the filter leaves the grid.
    ASSERT_TRUE(model.setData(model.index(0, 2), QVariant(1.5)));
    EXPECT_EQ(model.rowCount(), expected - 1);
    // Changing the filter refreshes the grid.
    ds.SetFiltered(false);
    EXPECT_EQ(view.model()->rowCount(), 1000);
    // Bulk work with controls disabled refreshes once.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // The 50 appends must bring one reset in all, and 1000 + 50 rows. The spy is made just before,
    // so earlier resets do not count.
    ds.DisableControls();
    for (int i = 0; i < 50; ++i) ds.AppendRecord({2000 + i});
    ds.EnableControls();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.rowCount(), 1050);
}
