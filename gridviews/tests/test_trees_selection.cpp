// Marked rows kept by key, and the grid-column helpers.
#include "gridviews/tests/test_trees_app.h"

#include "core/Exceptions.h"
#include "gridviews/GridColumns.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/ZnDBGrid.h"

#include <QTest>

TEST(TreesSelection, ModesWalkAllRowsAndKeepTheCurrentOne) {
    auto cds = MakeTreesGoods();
    TznDBGrid grid;
    grid.SetDataSet(cds.get());
    EXPECT_EQ(GetSelectionRowsHelper(&grid), nullptr);
    EXPECT_THROW(GetSelectionRowsHelper(&grid, true), Exception);
    auto* h = new TSelectionRowsHelper(&grid);
    EXPECT_EQ(GetSelectionRowsHelper(&grid, true), h);

    // The cursor is put on row 3 so that the later RecNo checks can tell a walk that restores the
    // position from one that leaves it at the end.
    cds->SetRecNo(3);
    h->SetIsSelected(QStringLiteral("2"), true);
    h->SetSelectionAll(stInvert);
    // Inversion works on every row: 2 was marked and drops out, the other three come in.
    EXPECT_EQ(h->GetSelectionIDArray(), (QStringList{"1", "3", "4"}));
    EXPECT_EQ(cds->RecNo(), 3);
    h->SetSelectionAll(stAll);
    EXPECT_EQ(h->SelectionCount(), 4);
    // Keys come back in marking order, not row order. The inversion had left 1, 3, 4, so stAll
    // only appends 2.
    EXPECT_EQ(h->GetSelectionIDInt64Arr(), (QList<qint64>{1, 3, 4, 2}));
    h->SetSelectionAll(stNone);
    EXPECT_EQ(h->SelectionCount(), 0);

    // Keyed by another field, or by the record number without a key field.
    h->SetSelectionAll(stAll, QStringLiteral("NAME"));
    EXPECT_TRUE(h->GetIsSelected(QStringLiteral("Валидол")));
    // The marks are names here, and keys that are not numbers are left out of the integer list.
    EXPECT_TRUE(h->GetSelectionIDInt64Arr().isEmpty());
    // Marks made by NAME must go before the key changes, or they would stay among the record
    // numbers.
    h->Clear();
    h->KeyField.clear();
    h->SetSelectionAll(stAll);
    EXPECT_EQ(h->GetSelectionIDArray(), (QStringList{"1", "2", "3", "4"}));
    EXPECT_EQ(cds->RecNo(), 3);
}

TEST(TreesSelection, MarksSurviveResortingAndSpaceToggles) {
    auto cds = MakeTreesGoods();
    TznDBGrid grid;
    grid.SetDataSet(cds.get());
    TSelectionRowsHelper h(&grid);
    // Inverting an unmarked key marks it; the second call below takes the mark off.
    h.InvertSelection(QStringLiteral("3"));
    cds->SetIndexFieldNames(QStringLiteral("PRICE"));  // row order changes
    EXPECT_TRUE(h.GetIsSelected(QStringLiteral("3")));
    h.InvertSelection(QStringLiteral("3"));
    EXPECT_FALSE(h.GetIsSelected(QStringLiteral("3")));

    // Space acts on the current row, so the cursor decides which key is toggled.
    cds->Locate(QStringLiteral("ID"), Variant(4));
    QTest::keyClick(&grid, Qt::Key_Space);
    EXPECT_EQ(h.GetSelectionIDArray(), QStringList{"4"});
    h.SetEnabled(false);
    QTest::keyClick(&grid, Qt::Key_Space);
    // A toggle would have brought the count to 0. Disabling stops the key but keeps the mark
    // already made.
    EXPECT_EQ(h.SelectionCount(), 1);
}

TEST(TreesSelection, MarkedRowsArePainted) {
    auto cds = MakeTreesGoods();
    TznDBGrid grid;
    grid.SetDataSet(cds.get());
    TSelectionRowsHelper h(&grid);
    grid.SetShowColumnProperty(QStringLiteral("SELECTED"), QString(), 0, clYellow, clRed);
    h.SetIsSelected(QStringLiteral("2"), true);
    TCellFont font;
    TColor bg = clWindow;
    bool hl = false;
    grid.GetCellParams(1, 0, font, bg, hl);  // row 2 (ID 2)
    EXPECT_EQ(bg, clYellow);
    EXPECT_EQ(font.Color, clRed);
    // GetCellParams changes its arguments in place, so they are reset, or the colours of the
    // marked row would carry over.
    bg = clWindow;
    font = TCellFont();
    grid.GetCellParams(2, 0, font, bg, hl);
    EXPECT_NE(bg, clYellow);
}

TEST(TreesGridColumns, FindAndAdd) {
    auto cds = MakeTreesGoods();
    TznDBGrid grid;
    grid.SetDataSet(cds.get());
    // The lookup ignores case, and AddGridColumn below relies on the same matching.
    EXPECT_EQ(FindColumnByFieldName(&grid, QStringLiteral("price"))->FieldName(), QStringLiteral("PRICE"));
    EXPECT_EQ(FindColumnByField(&grid, cds->FieldByName(QStringLiteral("QNT")))->FieldName(), QStringLiteral("QNT"));
    EXPECT_EQ(FindColumnByFieldName(&grid, QStringLiteral("NOPE")), nullptr);

    // An existing column is re-titled and moved to Index + 1.
    TznColumn* c = AddGridColumn(&grid, QStringLiteral("price"), QStringLiteral("Цена|Розница"), 90, 0);
    EXPECT_EQ(c->Index(), 1);
    EXPECT_EQ(c->Width(), 90);
    EXPECT_EQ(c->Title.Caption, QStringLiteral("Цена|Розница"));
    const int count = grid.Columns().Count();
    // A new column; an index past the end lands at the end; width 0 keeps the default.
    TznColumn* n = AddGridColumn(&grid, QStringLiteral("EXTRA"), QStringLiteral("Доп."), 0, 50);
    EXPECT_EQ(grid.Columns().Count(), count + 1);
    // Indexes start at 0, so the old count is the index of the new last column.
    EXPECT_EQ(n->Index(), count);
    EXPECT_EQ(AddGridColumn(&grid, QStringLiteral("Extra"), QStringLiteral("Ещё")), n);

    // release() ends the smart pointer's ownership, because FreeDataSourceDataSet is to dispose of
    // the dataset.
    auto* owned = MakeTreesGoods().release();
    grid.SetDataSet(owned);
    FreeDataSourceDataSet(&grid);
    EXPECT_EQ(grid.DataSet(), nullptr);
}
