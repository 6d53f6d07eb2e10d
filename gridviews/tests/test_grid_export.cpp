// Export to Excel read back from the workbook, copy to the clipboard, and
// find in a grid or any item view.
#include "test_grid_app.h"
#include "gridviews/GridExport.h"
#include "gridviews/GridSearch.h"
#include "gridviews/ZnDBGrid.h"
#include <QClipboard>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTreeView>

// Checks what a user can take out of a grid or find in it: the Excel workbook, the copied text and
// the search. The tests fill a grid from MakeGoods(), then hide, move or mark columns and rows,
// and compare the result with the view and not with the data set. This function gives the raw
// bytes of one entry in a zip file, which lets the export test look at the workbook's XML
// directly.
QByteArray ReadZipEntryForTest(const QString& ZipName, const QString& Entry);

TEST(GridExport, WorkbookHoldsVisibleColumnsInGridOrderUnderTitles) {
    EnsureGridApp();
    QTemporaryDir dir;
    auto cds = MakeGoods();
    TznDBGrid grid;
    grid.SetDataSet(cds.get());
    grid.Columns().ColumnByFieldName("PRICE")->SetIndex(0);
    grid.Columns().ColumnByFieldName("PRICE")->Title.Caption = "Цена|Розничная";
    grid.Columns().ColumnByFieldName("ID")->SetVisible(false);
    // Each entry is the field name, "=" and the title. The "|" between title levels turns into a
    // space, PRICE comes first because it was moved to index 0, and the hidden ID is left out.
    EXPECT_EQ(GridExportFields(&grid), (QStringList{"PRICE=Цена Розничная", "NAME=NAME", "QNT=QNT"}));
    const QString file = dir.filePath("goods.xlsx");
    SaveGridToExcel(&grid, file);

    // An xlsx file is a zip archive. Texts are looked for in the shared strings, numbers in the
    // sheet itself.
    const QByteArray strings = ReadZipEntryForTest(file, "xl/sharedStrings.xml");
    const QByteArray sheet = ReadZipEntryForTest(file, "xl/worksheets/sheet1.xml");
    ASSERT_FALSE(strings.isEmpty());
    ASSERT_FALSE(sheet.isEmpty());
    const QString s = QString::fromUtf8(strings);
    for (const char* text : {"Цена Розничная", "NAME", "QNT", "Аспирин", "Глицин"})
        EXPECT_TRUE(s.contains(QString::fromUtf8(text))) << text;
    // Prices are numbers in column A; no column D (the hidden ID).
    const QString x = QString::fromUtf8(sheet);
    // Row 1 holds the titles, so record n is in row n + 1: the first price, 55.5, is in A2, and
    // the -2 of the third record in C4, as QNT is the third visible column.
    EXPECT_TRUE(x.contains("<c r=\"A2\"><v>55.5</v></c>")) << x.toStdString();
    EXPECT_TRUE(x.contains("<c r=\"C4\"><v>-2</v></c>"));
    EXPECT_FALSE(x.contains("r=\"D2\""));
}

TEST(GridExport, CopyTextOfCellMarkedRowsAndAllRows) {
    EnsureGridApp();
    auto cds = MakeGoods();
    TznDBGrid grid;
    grid.SetDataSet(cds.get());
    grid.Columns().ColumnByFieldName("QNT")->SetVisible(false);
    grid.Columns().ColumnByFieldName("PRICE")->SetVisible(false);
    grid.setCurrentIndex(grid.model()->index(1, 1));
    EXPECT_EQ(GridToText(&grid), "Бинт\tстерильный");  // the current cell as it stands
    // Tabs separate the columns here, so the tab inside "Бинт\tстерильный" becomes a space;
    // otherwise that row would gain a column.
    EXPECT_EQ(GridToText(&grid, gcmRows), "ID\tNAME\n1\tАспирин\n2\tБинт стерильный\n3\tВалидол\n4\tГлицин\n");
    grid.SetOptions(grid.Options() | dgMultiSelect);
    // Marked in reverse order to show that the text follows the rows of the view. Once rows are
    // marked, the default mode copies them with titles and no longer the current cell.
    grid.SelectedRows().SetRowSelected(3, true);
    grid.SelectedRows().SetRowSelected(0, true);
    EXPECT_EQ(GridToText(&grid), "ID\tNAME\n1\tАспирин\n4\tГлицин\n");  // view order
    CopyGridToClipboard(&grid);
    EXPECT_EQ(QApplication::clipboard()->text(), "ID\tNAME\n1\tАспирин\n4\tГлицин\n");
}

TEST(GridSearch, FindInGridTable) {
    EnsureGridApp();
    auto cds = MakeGoods();
    TznDBGrid grid;
    grid.SetDataSet(cds.get());
    grid.Columns().ColumnByFieldName("PRICE")->SetVisible(false);
    const int name = grid.Columns().ColumnByFieldName("NAME")->Index();
    const int id = grid.Columns().ColumnByFieldName("ID")->Index();
    struct Case { const char* text; int fromRow; int fromCol; bool forward; bool found; int row; int col; };
    // A start of -1, -1 searches from the first cell. The start cell itself is skipped: "и" is
    // also in "Аспирин" on row 0, yet the search from there finds row 1. Going back from the name
    // on row 3, "3" is met in the ID of row 2, since the price 31 is hidden. An empty text is not
    // found.
    const Case cases[] = {
        {"глицин", -1, -1, true, true, 3, name},    // letters ignore case
        {"и", 0, name, true, true, 1, name},        // after the start cell
        {"аспирин", 2, name, true, true, 0, name},  // wraps round
        {"3", 3, name, false, true, 2, id},         // backwards
        {"44", -1, -1, true, false, 0, 0},          // only in a hidden column
        {"нет такого", 0, 0, true, false, 0, 0},
        {"", 0, 0, true, false, 0, 0},
    };
    for (const Case& c : cases) {
        int row = -1, col = -1;
        bool found = FindInGrid(&grid, QString::fromUtf8(c.text), c.fromRow, c.fromCol, c.forward, row, col);
        EXPECT_EQ(found, c.found) << c.text;
        if (found) {
            EXPECT_EQ(row, c.row) << c.text;
            EXPECT_EQ(col, c.col) << c.text;
        }
    }
    EXPECT_EQ(cds->RecNo(), 1);  // the search itself leaves the cursor
}

TEST(GridSearch, SearchWindowOverGridAndTree) {
    EnsureGridApp();
    auto cds = MakeGoods();
    QWidget window;
    auto* grid = new TznDBGrid(&window);
    grid->SetDataSet(cds.get());
    TSearchInListForm* f = ShowSearchInList(grid);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->windowTitle(), "Поиск в списке:");
    EXPECT_EQ(ShowSearchInList(grid), f);  // one window per list
    f->SearchEdit()->setText("валидол");
    EXPECT_TRUE(f->FindNext());
    // Unlike FindInGrid, the window moves the data set's cursor to the row found; the failed
    // search for "йод" below must leave it there.
    EXPECT_EQ(cds->FieldByName("ID")->AsInteger(), 3);
    f->SearchEdit()->setText("йод");
    EXPECT_FALSE(f->FindNext());
    EXPECT_EQ(f->StatusText(), "Не найдено");
    EXPECT_EQ(cds->FieldByName("ID")->AsInteger(), 3);

    QStandardItemModel model;
    auto* group = new QStandardItem("Лекарства");
    group->appendRow(new QStandardItem("Аспирин"));
    group->appendRow(new QStandardItem("Бинт"));
    model.appendRow(group);
    model.appendRow(new QStandardItem("Перевязка"));
    auto* tree = new QTreeView(&window);
    tree->setModel(&model);
    // An invalid index starts the search at the top, and it must go down into the children of a
    // group.
    QModelIndex found = FindInView(tree, "бинт", QModelIndex());
    ASSERT_TRUE(found.isValid());
    EXPECT_EQ(found.parent(), model.index(0, 0));
    EXPECT_EQ(found.row(), 1);
    TSearchInListForm* tf = ShowSearchInList(tree);
    EXPECT_NE(tf, f);
    // Part of a text is enough: "пере" is the beginning of "Перевязка", the second top-level row.
    tf->SearchEdit()->setText("пере");
    EXPECT_TRUE(tf->FindNext());
    EXPECT_EQ(tree->currentIndex(), model.index(1, 0));
}
