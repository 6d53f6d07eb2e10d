// The grid itself: columns following the dataset, two-level titles, the
// current cell in step with the cursor, multi-row marking, the default
// pop-up item, the column editor and the font editor.
#include "test_grid_app.h"
#include "gridviews/ColumnEditor.h"
#include "gridviews/FontDialog.h"
#include "gridviews/GridExport.h"
#include "gridviews/ZnDBGrid.h"
#include "core/DateTime.h"
#include "core/gui/Prompts.h"
#include "core/gui/tests/TypeAhead.h"
#include "core/tests/TestEvents.h"
#include <QAction>
#include <QDateTimeEdit>
#include <QCheckBox>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QSpinBox>
#include <QTableWidget>
#include <functional>
#include <vector>

namespace {
// Drives a real grid and checks what the user gets from it: columns, headings, the current cell,
// row marks, the column and font editors, and values typed into cells. In the dataset tests a grid
// is attached with SetDataSet, then one side is changed and the other is read, because cursor and
// current cell must follow each other in both directions. The heading tests paint the header into
// an image and probe single pixels for separator lines. The typing tests need a window that is
// really exposed and active. FieldOrder gives the columns in grid order, hidden ones included.
QStringList FieldOrder(TznDBGrid& g) {
    QStringList out;
    for (int i = 0; i < g.Columns().Count(); ++i) out << g.Columns()[i]->FieldName();
    return out;
}
}  // namespace

TEST(GridView, ColumnsFollowFieldsAndKeepSettingsWhenTheQueryChanges) {
    EnsureGridApp();
    auto cds = MakeGoods();
    // A field that is invisible when the dataset is attached gets no column at all, so ID is
    // missing from the order below.
    cds->FieldByName("ID")->Visible = false;
    TznDBGrid grid;
    grid.SetDataSet(cds.get());
    EXPECT_EQ(FieldOrder(grid), (QStringList{"NAME", "QNT", "PRICE"}));
    grid.Columns().ColumnByFieldName("PRICE")->SetWidth(123);
    // The order is now PRICE, NAME, QNT. It differs from the field order, so the check after the
    // reopening can tell a kept order from a rebuilt one.
    grid.Columns().ColumnByFieldName("PRICE")->SetIndex(0);
    grid.Columns().ColumnByFieldName("NAME")->Title.Caption = "Товар";
    // The same dataset reopened with QNT gone and SUMMA added.
    cds->Close();
    // Both the fields and their definitions are dropped, so CreateDataSet builds the new structure
    // from the three definitions added below.
    cds->ClearFields();
    cds->FieldDefs.Clear();
    cds->FieldDefs.Add("NAME", ftString, 40);
    cds->FieldDefs.Add("PRICE", ftFloat);
    cds->FieldDefs.Add("SUMMA", ftFloat);
    cds->CreateDataSet();
    // PRICE and NAME keep their places, QNT falls out and the new SUMMA goes to the end, though
    // the dataset itself has NAME before PRICE.
    EXPECT_EQ(FieldOrder(grid), (QStringList{"PRICE", "NAME", "SUMMA"}));
    EXPECT_EQ(grid.Columns().ColumnByFieldName("PRICE")->Width(), 123);
    // The width has to reach the view as well as the column object.
    EXPECT_EQ(grid.columnWidth(0), 123);
    EXPECT_EQ(grid.Columns().ColumnByFieldName("NAME")->Title.Caption, "Товар");
    EXPECT_EQ(grid.model()->columnCount(), 3);
}

TEST(GridView, TwoLevelTitles) {
    EnsureGridApp();
    TColumnTitle t{"Цена|Закупки"};
    EXPECT_EQ(t.UpperCaption(), "Цена");
    EXPECT_EQ(t.LowerCaption(), "Закупки");
    TColumnTitle one{"Количество"};
    // A caption without a bar belongs to the lower level and leaves the upper one empty.
    EXPECT_EQ(one.UpperCaption(), "");
    EXPECT_EQ(one.LowerCaption(), "Количество");

    auto cds = MakeGoods();
    TznDBGrid grid;
    grid.resize(500, 200);
    grid.SetDataSet(cds.get());
    // Measured while the titles still have one level, as the unit for the height expected later.
    const int single = grid.horizontalHeader()->sizeHint().height();
    grid.Columns().ColumnByFieldName("QNT")->Title.Caption = "Цена|Кол-во";
    grid.Columns().ColumnByFieldName("PRICE")->Title.Caption = "Цена|Руб.";
    // The captions were written straight into the title objects, so the grid is told here to take
    // them up before the header is measured.
    grid.ColumnsChanged();
    const int twoLevel = grid.horizontalHeader()->sizeHint().height();
    EXPECT_EQ(twoLevel, 2 * single);

    // The upper title spans QNT and PRICE: no separator between them in the
    // upper half, one in the lower half.
    grid.show();
    QHeaderView* h = grid.horizontalHeader();
    // The header gets its new height by hand, so the image has the two full rows that the pixel
    // positions below assume.
    h->resize(h->width(), twoLevel);
    QImage img(h->size(), QImage::Format_RGB32);
    img.fill(Qt::white);
    h->render(&img);
    const int qnt = grid.Columns().ColumnByFieldName("QNT")->Index();
    const int id = grid.Columns().ColumnByFieldName("ID")->Index();
    // The separator is drawn in the last pixel column of a section: one that starts at 100 and is
    // 80 wide has it at 179.
    const int border = h->sectionViewportPosition(qnt) + h->sectionSize(qnt) - 1;
    const int idBorder = h->sectionViewportPosition(id) + h->sectionSize(id) - 1;
    const QRgb mid = h->palette().color(QPalette::Mid).rgb();
    // Height 2 falls in the upper title row and twoLevel - 4 in the lower one, both a little away
    // from the header's outer edges.
    EXPECT_NE(img.pixel(border, 2), mid);
    EXPECT_EQ(img.pixel(border, twoLevel - 4), mid);
    EXPECT_EQ(img.pixel(idBorder, 2), mid);  // one-level titles keep their own borders
}

TEST(GridView, ThreeLevelTitles) {
    EnsureGridApp();
    TColumnTitle t{"Остаток|По факту|Количество"};
    EXPECT_EQ(t.Levels(), (QStringList{"Остаток", "По факту", "Количество"}));
    // With three levels the upper caption is the first part and the lower the last; the middle one
    // is reachable only through Levels().
    EXPECT_EQ(t.UpperCaption(), "Остаток");
    EXPECT_EQ(t.LowerCaption(), "Количество");

    auto cds = MakeGoods();
    TznDBGrid grid;
    grid.resize(500, 200);
    grid.SetDataSet(cds.get());
    const int single = grid.horizontalHeader()->sizeHint().height();
    // QNT and PRICE share the two upper levels, NAME only the first.
    grid.Columns().ColumnByFieldName("QNT")->Title.Caption = "Остаток|По факту|Количество";
    grid.Columns().ColumnByFieldName("PRICE")->Title.Caption = "Остаток|По факту|Марок";
    grid.Columns().ColumnByFieldName("NAME")->Title.Caption = "Остаток|Сумма";
    // A shared title can span only neighbouring columns, so the three are put side by side in the
    // order the pixel checks assume.
    grid.Columns().ColumnByFieldName("QNT")->SetIndex(0);
    grid.Columns().ColumnByFieldName("PRICE")->SetIndex(1);
    grid.Columns().ColumnByFieldName("NAME")->SetIndex(2);
    grid.ColumnsChanged();
    const int height = grid.horizontalHeader()->sizeHint().height();
    EXPECT_EQ(height, 3 * single);
    // The export names every level.
    EXPECT_TRUE(GridExportFields(&grid).contains("QNT=Остаток По факту Количество"));
    // The levels are joined with spaces in place of the bars, and a title with two levels gets no
    // filler for the third.
    EXPECT_TRUE(GridExportFields(&grid).contains("NAME=Остаток Сумма"));

    grid.show();
    QHeaderView* h = grid.horizontalHeader();
    h->resize(h->width(), height);
    QImage img(h->size(), QImage::Format_RGB32);
    img.fill(Qt::white);
    h->render(&img);
    const QRgb mid = h->palette().color(QPalette::Mid).rgb();
    // Height of one title row. With rows of 20 pixels the probes at 2, line + 2 and height - 4 hit
    // 2, 22 and 56, one in each row.
    const int line = height / 3;
    // Gives the x position of the separator at the right edge of the field's column, looked up by
    // name because the columns were reordered.
    auto borderAfter = [&](const char* f) {
        const int i = grid.Columns().ColumnByFieldName(f)->Index();
        return h->sectionViewportPosition(i) + h->sectionSize(i) - 1;
    };
    // Between QNT and PRICE: shared in the top two rows, divided in the third.
    EXPECT_NE(img.pixel(borderAfter("QNT"), 2), mid);
    EXPECT_NE(img.pixel(borderAfter("QNT"), line + 2), mid);
    EXPECT_EQ(img.pixel(borderAfter("QNT"), height - 4), mid);
    // Between PRICE and NAME: shared in the top row only.
    EXPECT_NE(img.pixel(borderAfter("PRICE"), 2), mid);
    EXPECT_EQ(img.pixel(borderAfter("PRICE"), line + 2), mid);
}

TEST(GridView, CurrentCellAndCursorMoveTogether) {
    EnsureGridApp();
    auto cds = MakeGoods();
    TznDBGrid grid;
    grid.resize(500, 200);
    grid.SetDataSet(cds.get());
    grid.show();
    // Record numbers start at 1 and model rows at 0, so record 3 is row 2.
    cds->SetRecNo(3);
    EXPECT_EQ(grid.currentIndex().row(), 2);
    grid.SetSelectedIndex(1);
    EXPECT_EQ(grid.SelectedIndex(), 1);
    EXPECT_EQ(grid.SelectedField()->FieldName(), "NAME");
    TznColumn* entered = nullptr;
    // Attached after the first column change, so the column it records can come only from the move
    // to PRICE.
    grid.OnColEnter = [&](TznDBGrid*, TznColumn* c) { entered = c; };
    grid.SetSelectedField(cds->FieldByName("PRICE"));
    EXPECT_EQ(entered, grid.Columns().ColumnByFieldName("PRICE"));
    // The opposite direction: moving the current cell in the view must move the dataset's cursor.
    grid.setCurrentIndex(grid.model()->index(0, 1));
    EXPECT_EQ(cds->RecNo(), 1);
    QRect r = grid.SelectedCoord();
    EXPECT_FALSE(r.isEmpty());
    // The rectangle is in screen coordinates, so the cell's position in the viewport is mapped to
    // global before comparing.
    EXPECT_EQ(r.topLeft(), grid.viewport()->mapToGlobal(grid.visualRect(grid.currentIndex()).topLeft()));
}

TEST(GridView, MultiRowMarking) {
    EnsureGridApp();
    auto cds = MakeGoods();
    TznDBGrid grid;
    grid.SetDataSet(cds.get());
    grid.SelectAll();  // without the option nothing is marked
    EXPECT_EQ(grid.SelectedRows().Count(), 0);
    grid.SetOptions(grid.Options() | dgMultiSelect);
    // Puts the cursor on a row that is neither first nor last, to show that SelectAll returns to
    // it after marking all four.
    cds->SetRecNo(2);
    grid.SelectAll();
    EXPECT_EQ(grid.SelectedRows().Count(), 4);
    EXPECT_EQ(cds->RecNo(), 2);
    grid.SelectedRows().Clear();
    // Row 3 is marked before row 0, and GotoSelection(0) then lands on ID 4: the marks are
    // numbered in the order they were made, not from top to bottom.
    grid.SelectedRows().SetRowSelected(3, true);
    grid.SelectedRows().SetRowSelected(0, true);
    grid.GotoSelection(0);
    EXPECT_EQ(cds->FieldByName("ID")->AsInteger(), 4);
    grid.GotoSelection(1);
    EXPECT_EQ(cds->FieldByName("ID")->AsInteger(), 1);
    EXPECT_TRUE(grid.SelectedRows().CurrentRowSelected());
    // A deleted row drops out of the marks.
    cds->Delete();
    EXPECT_EQ(grid.SelectedRows().Count(), 1);
    grid.GotoSelection(0);
    EXPECT_EQ(cds->FieldByName("ID")->AsInteger(), 4);
}

// Goes through the four states in turn: no menu, a menu without a default item, an enabled default
// item and a disabled one. Only the third may return true, so the action has run exactly once at
// the end.
TEST(GridView, ClickDefaultPopupRunsTheDefaultItem) {
    EnsureGridApp();
    TznDBGrid grid;
    EXPECT_FALSE(grid.ClickDefaultPopup());
    QMenu menu;
    int runs = 0;
    QAction* a = menu.addAction("Открыть");
    QObject::connect(a, &QAction::triggered, [&] { ++runs; });
    grid.SetPopupMenu(&menu);
    EXPECT_FALSE(grid.ClickDefaultPopup());
    menu.setDefaultAction(a);
    EXPECT_TRUE(grid.ClickDefaultPopup());
    a->setEnabled(false);
    EXPECT_FALSE(grid.ClickDefaultPopup());
    EXPECT_EQ(runs, 1);
}

TEST(GridView, SaverEnabledNeedsASaver) {
    EnsureGridApp();
    TznDBGrid grid;
    // Without a saver the request is dropped rather than remembered, so the property still reads
    // false.
    grid.SetSaverEnabled(true);
    EXPECT_FALSE(grid.SaverEnabled());
    grid.CreateSaver();
    grid.SetSaverEnabled(false);
    EXPECT_FALSE(grid.SaverEnabled());
    grid.SetSaverEnabled(true);
    EXPECT_TRUE(grid.SaverEnabled());
}

TEST(GridView, ColumnEditorAppliesOrderVisibilityTitlesAndWidths) {
    EnsureGridApp();
    auto cds = MakeGoods();
    TznDBGrid grid;
    grid.SetDataSet(cds.get());
    TznColumnEditorForm editor(&grid);
    QTableWidget* list = editor.List();
    ASSERT_EQ(list->rowCount(), 4);
    // The current row must travel with the moved line, since the same call is repeated: PRICE goes
    // from 3 to 2, 1 and 0, and the fourth call has nowhere to go.
    list->setCurrentCell(3, 0);  // PRICE to the top
    editor.MoveCurrent(-1);
    editor.MoveCurrent(-1);
    editor.MoveCurrent(-1);
    editor.MoveCurrent(-1);  // already first: stays
    // The list now reads PRICE, ID, NAME, QNT, and the row numbers here refer to that order. Cell
    // 0 holds the visibility mark, cell 1 the title and cell 2 the width.
    list->item(1, 0)->setCheckState(Qt::Unchecked);  // ID
    list->item(2, 1)->setText("Наименование");
    list->item(0, 2)->setData(Qt::EditRole, 90);
    EXPECT_EQ(FieldOrder(grid), (QStringList{"ID", "NAME", "QNT", "PRICE"}));  // nothing before OK
    editor.Apply();
    EXPECT_EQ(FieldOrder(grid), (QStringList{"PRICE", "ID", "NAME", "QNT"}));
    // A column hidden in the editor keeps its place in Columns(), unlike a field that was
    // invisible from the start, and the view hides its section.
    EXPECT_FALSE(grid.Columns()[1]->Visible());
    EXPECT_TRUE(grid.isColumnHidden(1));
    EXPECT_EQ(grid.Columns()[2]->Title.Caption, "Наименование");
    EXPECT_EQ(grid.Columns()[0]->Width(), 90);
    EXPECT_EQ(grid.Columns()[3]->Title.Caption, "");  // untouched titles keep following the field

    // A second editor starts from the changed grid. The reset brings back the dataset's field
    // order, visible columns and empty captions, and the test applies it with Apply() as before.
    TznColumnEditorForm again(&grid);
    again.ResetToDefaults();
    again.Apply();
    EXPECT_EQ(FieldOrder(grid), (QStringList{"ID", "NAME", "QNT", "PRICE"}));
    EXPECT_TRUE(grid.Columns()[0]->Visible());
    EXPECT_EQ(grid.Columns()[1]->Title.Caption, "");
}

TEST(GridView, FontEditorRoundTrip) {
    EnsureGridApp();
    TznFontDialogForm f;
    EXPECT_EQ(f.windowTitle(), "Редактор шрифта:");
    TCellFont in;
    in.Font.setPointSize(14);
    in.Font.setBold(true);
    in.Font.setItalic(true);
    in.Color = clRed;
    // Underline is left out of the input on purpose, so that the check below shows it isn't
    // switched on by the editor.
    f.SetSelectedFont(in);
    TCellFont out;
    f.GetSelectedFont(out);
    EXPECT_EQ(out.Font.pointSize(), 14);
    EXPECT_TRUE(out.Font.bold());
    EXPECT_TRUE(out.Font.italic());
    EXPECT_FALSE(out.Font.underline());
    EXPECT_EQ(out.Color, clRed);
    // Changes made through the controls must show in the next GetSelectedFont, so the result is
    // read from them and not from the font passed in earlier.
    f.UnderlineBox()->setChecked(true);
    f.SizeBox()->setValue(8);
    f.GetSelectedFont(out);
    EXPECT_TRUE(out.Font.underline());
    EXPECT_EQ(out.Font.pointSize(), 8);
}

TEST(GridView, ThePostOrCancelOfARowKeepsTheCurrentColumn) {
    EnsureGridApp();
    auto cds = MakeGoods();
    TznDBGrid grid;
    grid.resize(500, 200);
    grid.SetDataSet(cds.get());
    grid.show();
    cds->SetRecNo(2);
    grid.SetSelectedField(cds->FieldByName("PRICE"));
    const int price = grid.Columns().ColumnByFieldName("PRICE")->Index();
    // If PRICE were column 0, a reset that threw the current cell back to the first column would
    // go unnoticed.
    ASSERT_NE(price, 0);
    // Each of these resets the grid's model.
    const std::vector<std::pair<const char*, std::function<void()>>> resets = {
        {"post", [&] { cds->Edit(); cds->FieldByName("PRICE")->SetAsFloat(35); cds->Post(); }},
        {"cancel", [&] { cds->Edit(); cds->FieldByName("PRICE")->SetAsFloat(1); cds->Cancel(); }},
        {"controls", [&] { cds->DisableControls(); cds->Edit(); cds->Post(); cds->EnableControls(); }},
    };
    // The three cases run in this order on the same record. The post stores 35, the cancel gives
    // up its 1, and the last posts without a new value while controls are disabled, so 35 must
    // still be there at the end.
    for (const auto& [name, reset] : resets) {
        reset();
        EXPECT_EQ(grid.SelectedIndex(), price) << name;
        EXPECT_EQ(grid.currentIndex().row(), 1) << name;
        EXPECT_EQ(cds->RecNo(), 2) << name;
    }
    EXPECT_EQ(cds->FieldByName("PRICE")->AsFloat(), 35);
}

// Keys typed into a cell as a user types them are all kept: the first opens
// the editor in place of the cell's value, the others follow it; a text the
// field refuses leaves the value as it was.
TEST(GridView, KeysTypedIntoACellAreAllKept) {
    EnsureGridApp();
    auto cds = MakeGoods();
    TznDBGrid grid;
    grid.resize(500, 200);
    grid.SetDataSet(cds.get());
    grid.show();
    grid.activateWindow();
    // Typing needs a window that is on screen and can take the focus, so the test stops here if it
    // never appears.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid, kTestEventWaitMs));
    // The rows depend on each other: the last one types a lone minus into QNT, which is no number,
    // and expects the 50 left by the first. The same minus is valid text in NAME, and the decimal
    // comma in PRICE reads back as a point.
    const struct {
        const char* Field;
        const char* Keys;
        const char* Value;  // as the field reads back
    } cases[] = {{"QNT", "50", "50"}, {"PRICE", "123,5", "123.5"}, {"NAME", "-", "-"}, {"QNT", "-", "50"}};
    for (const auto& c : cases) {
        cds->First();
        grid.SetSelectedField(cds->FieldByName(c.Field));
        // The helper returns the text the editor held, so a lost first key shows here even if the
        // field then refuses the text.
        EXPECT_EQ(typeahead::TypeIntoCell(&grid, QString::fromLatin1(c.Keys)), QString::fromLatin1(c.Keys)) << c.Field;
        const TField* f = cds->FieldByName(c.Field);
        // Float fields are formatted by QString::number, which uses a point whatever the locale,
        // so the expected strings hold on any system.
        const QString back = f->DataType() == ftFloat ? QString::number(f->AsFloat()) : f->AsString();
        EXPECT_EQ(back, QString::fromLatin1(c.Value)) << c.Field << " " << c.Keys;
        // Neither an accepted nor a refused text may leave the record in edit state.
        EXPECT_EQ(cds->State(), dsBrowse);
    }
}

// A date typed into a date cell keeps every part, with its points or
// without, in the program's digits whatever the system's language (the
// program's date typing is installed at its start).
TEST(GridView, ADateTypedIntoItsCellKeepsEveryPart) {
    EnsureGridApp();
    // Called here because the test doesn't go through the program's start.
    InstallDateTyping();
    TClientDataSet cds;
    cds.FieldDefs.Add("ID", ftInteger);
    cds.FieldDefs.Add("DATE_DOC", ftDate);
    cds.CreateDataSet();
    // Day, month and year all differ from the typed date, 15.03.2026 against 05.11.2025, so a part
    // that typing failed to replace would be seen.
    cds.AppendRecord({1, Variant::FromDateTime(EncodeDate(2026, 3, 15))});
    TznDBGrid grid;
    grid.resize(400, 150);
    grid.SetDataSet(&cds);
    grid.show();
    grid.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid, kTestEventWaitMs));
    // With points, with a one-digit day, and as eight digits alone, where 05112025 must split into
    // day 05, month 11 and year 2025.
    for (const char* typed : {"05.11.2025", "5.11.2025", "05112025"}) {
        cds.First();
        grid.SetSelectedField(cds.FieldByName("DATE_DOC"));
        QString editor;
        // The callback only notes the editor's class and display format, to be printed if the date
        // comes out wrong.
        typeahead::TypeIntoCell(&grid, QString::fromLatin1(typed), Qt::Key_Return,
                                [&editor](QWidget* E) { editor = QString::fromLatin1(E->metaObject()->className());
                                if (auto* d = qobject_cast<QDateTimeEdit*>(E)) editor += u' ' + d->displayFormat(); });
        EXPECT_EQ(cds.FieldByName("DATE_DOC")->AsDateTime(), EncodeDate(2025, 11, 5)) << typed << " in " << editor.toStdString();
    }
}
