// Layout saver: saved by field name per window class, grid name and
// variant; a query that gains or loses columns keeps the rest of its layout.
#include "test_grid_app.h"
#include "gridviews/GridSaver.h"
#include "core/IniFile.h"
#include <QFile>
#include <QWidget>

namespace {
// Tests that a grid's column order, widths, visibility and titles survive a round trip through an
// ini file. Tables are built here from bare field names, as only the columns matter and no rows
// are needed. A test arranges the columns, saves them under a section made of window name, grid
// name and variant, then restores them into the same grid or a new one and compares the order. The
// data set and the variant have to be in place before a restore.
std::unique_ptr<TClientDataSet> MakeTable(const QStringList& fields) {
    auto cds = std::make_unique<TClientDataSet>();
    for (const QString& f : fields) cds->FieldDefs.Add(f, ftString, 20);
    cds->CreateDataSet();
    return cds;
}

// Lists field names by the current position of their columns, hidden ones included.
QStringList Order(TznDBGrid& g) {
    QStringList out;
    for (int i = 0; i < g.Columns().Count(); ++i) out << g.Columns()[i]->FieldName();
    return out;
}

class GridSaverTest : public ::testing::Test {
protected:
    // The layout file name is shared by all grids, so each test points it to its own temporary
    // folder and TearDown resets it before that folder is removed.
    void SetUp() override {
        EnsureGridApp();
        ASSERT_TRUE(dir.isValid());
        SetGridLayoutFileName(dir.filePath("test.Grids.ini"));
    }
    void TearDown() override { SetGridLayoutFileName(QString()); }
    QTemporaryDir dir;
};
}  // namespace

TEST_F(GridSaverTest, RestoreAfterTheColumnsChange) {
    QWidget window;
    window.setObjectName("TGoodsForm");
    {
        auto cds = MakeTable({"ID", "NAME", "QNT", "PRICE"});
        auto* grid = new TznDBGrid(&window);
        grid->setObjectName("GridGoods");
        grid->SetDataSet(cds.get());
        grid->CreateSaver()->ThVariant = "goods";
        TznColumns& c = grid->Columns();
        // From ID, NAME, QNT, PRICE this gives PRICE, ID, NAME, QNT, and the next line moves QNT
        // in front of ID.
        c.ColumnByFieldName("PRICE")->SetIndex(0);
        c.ColumnByFieldName("QNT")->SetIndex(1);  // PRICE, QNT, ID, NAME
        c.ColumnByFieldName("NAME")->SetWidth(250);
        c.ColumnByFieldName("ID")->SetVisible(false);
        c.ColumnByFieldName("NAME")->Title.Caption = "Товар|Наименование; полное";
        grid->Saver()->SaveGrid();
        delete grid;
    }
    TIniFile ini(GridLayoutFileName());
    EXPECT_TRUE(ini.SectionExists("TGoodsForm.GridGoods.goods"));
    // The parts are position, width, visible flag and title. NAME is fourth, hence 3; the title
    // comes last, so the ";" inside it does no harm.
    EXPECT_EQ(ini.ReadString("TGoodsForm.GridGoods.goods", "NAME", ""), "3;250;1;Товар|Наименование; полное");

    // The query lost QNT and gained SUMMA and CODE.
    auto cds = MakeTable({"CODE", "NAME", "ID", "SUMMA", "PRICE"});
    auto* grid = new TznDBGrid(&window);
    grid->setObjectName("GridGoods");
    grid->SetDataSet(cds.get());
    grid->CreateSaver()->ThVariant = "goods";
    // Restores the saved layout, so it comes after the data set and the variant are set.
    grid->Loaded();
    // Saved positions were PRICE 0, QNT 1, ID 2, NAME 3. Without QNT the others keep their order,
    // and the unknown CODE and SUMMA follow in the order of the query.
    EXPECT_EQ(Order(*grid), (QStringList{"PRICE", "ID", "NAME", "CODE", "SUMMA"}));
    TznColumns& c = grid->Columns();
    EXPECT_EQ(c.ColumnByFieldName("NAME")->Width(), 250);
    EXPECT_EQ(grid->columnWidth(c.ColumnByFieldName("NAME")->Index()), 250);
    EXPECT_FALSE(c.ColumnByFieldName("ID")->Visible());
    EXPECT_TRUE(grid->isColumnHidden(c.ColumnByFieldName("ID")->Index()));
    EXPECT_TRUE(c.ColumnByFieldName("SUMMA")->Visible());
    EXPECT_EQ(c.ColumnByFieldName("NAME")->Title.Caption, "Товар|Наименование; полное");
    // cds is declared after the window and is destroyed before it, so the grid is deleted here and
    // does not outlive its data.
    delete grid;
}

TEST_F(GridSaverTest, VariantsAndDisabledSaver) {
    QWidget window;
    window.setObjectName("TViewerForm");
    auto cds = MakeTable({"A", "B", "C"});
    auto* grid = new TznDBGrid(&window);
    grid->SetDataSet(cds.get());
    TDBGridSaver* saver = grid->CreateSaver();
    saver->ThVariant = "org_account";
    grid->Columns().Move(2, 0);  // C, A, B
    saver->SaveGrid();
    saver->ThVariant = "other";
    grid->Columns().Move(0, 2);  // A, B, C
    saver->SaveGrid();

    saver->ThVariant = "org_account";
    saver->Enabled = false;
    // A disabled saver must do nothing: the order stays A, B, C although C, A, B is saved for this
    // variant.
    saver->RestoreGrid();
    EXPECT_EQ(Order(*grid), (QStringList{"A", "B", "C"}));
    saver->Enabled = true;
    saver->RestoreGrid();
    EXPECT_EQ(Order(*grid), (QStringList{"C", "A", "B"}));
    saver->ThVariant = "other";
    saver->RestoreGrid();
    EXPECT_EQ(Order(*grid), (QStringList{"A", "B", "C"}));
    saver->ThVariant = "never_saved";
    EXPECT_FALSE(saver->HasLayout());
    saver->RestoreGrid();
    EXPECT_EQ(Order(*grid), (QStringList{"A", "B", "C"}));
    delete grid;
}

TEST_F(GridSaverTest, GridSavesWhenDestroyedAfterShowing) {
    // Kept outside the block so that the data set is still there when the window destroys its
    // grid, which is the moment of saving.
    auto cds = MakeTable({"A", "B"});
    {
        QWidget window;
        window.setObjectName("TListForm");
        auto* grid = new TznDBGrid(&window);
        grid->SetDataSet(cds.get());
        grid->CreateSaver();
        window.show();
        grid->Columns().ColumnByFieldName("B")->SetWidth(77);
    }
    TIniFile ini(GridLayoutFileName());
    // With no object name and no variant the section is just the window name and "Grid". B is at
    // position 1, 77 wide, visible, with an empty title.
    EXPECT_EQ(ini.ReadString("TListForm.Grid", "B", ""), "1;77;1;");
}

TEST(GridLayoutEntry, ParseTable) {
    struct Case { const char* value; bool ok; int order; int width; bool visible; const char* title; };
    // Position, width and visible flag are required, the title is not. Everything after the third
    // ";" belongs to the title, so "A;B|C" stays whole.
    const Case cases[] = {
        {"2;80;1;Цена", true, 2, 80, true, "Цена"},
        {"0;120;0;", true, 0, 120, false, ""},
        {"1;50;1;A;B|C", true, 1, 50, true, "A;B|C"},
        {"1;50;1", true, 1, 50, true, ""},
        {"x;50;1;T", false, 0, 0, true, ""},
        {"1;50", false, 0, 0, true, ""},
    };
    for (const Case& c : cases) {
        TSavedColumnLayout l;
        bool ok = ParseColumnLayout("F", QString::fromUtf8(c.value), l);
        EXPECT_EQ(ok, c.ok) << c.value;
        if (!ok) continue;
        EXPECT_EQ(l.Order, c.order) << c.value;
        EXPECT_EQ(l.Width, c.width) << c.value;
        EXPECT_EQ(l.Visible, c.visible) << c.value;
        EXPECT_EQ(l.Title, QString::fromUtf8(c.title)) << c.value;
    }
}
