// The grid as scripts reach it: a script's OnGetCellParams colours cells
// after the grid's own handler, OnCellClick gets the column, CopyTab2Tab
// copies into a grid's dataset through the mapping window.
#include "test_grid_app.h"
#include "gridviews/GridScriptHooks.h"
#include "gridviews/TableCopyForms.h"
#include "gridviews/ZnDBGrid.h"
#include "scripting/CoreModules.h"
#include "scripting/ProgramObjects.h"
#include "scripting/Script.h"

namespace {

// Runs a script against a live grid and reports in one string both what the script wrote and what
// its handlers do. RunWithGrid offers the grid to the script as Grid and a dataset as Other,
// compiles and executes the text, then asks the grid for the colours of the QNT and NAME cells of
// rows 0 to 3 and fires the click handler with the PRICE column. A grid without a QNT column skips
// this probing, which lets the copy test use the same helper. Both tests install the script hooks
// before they run a script.
QString RunWithGrid(TznDBGrid& grid, TDataSet* other, const QString& text)
{
    TfsScript s;
    AddCoreScriptModules(&s);
    s.AddVariable(QStringLiteral("Grid"), QStringLiteral("TznDBGrid"), Variant::FromObject(ScriptObjectOf(&grid)));
    s.AddVariable(QStringLiteral("Other"), QStringLiteral("TDataSet"), Variant::FromObject(other));
    QString out;
    s.OnWrite = [&out](const QString& t) { out += t; };
    s.Lines = text.split(u'\n');
    // A script that doesn't compile comes back as its message and position, so the caller's
    // comparison fails with the reason in the output.
    if (!s.Compile()) return QStringLiteral("COMPILE ") + s.ErrorMsg + u' ' + s.ErrorPos;
    s.Execute();
    if (!s.ErrorMsg.isEmpty()) out += QStringLiteral("RUN ") + s.ErrorMsg;
    // The script's handlers live as long as the script: the cells are checked while it does.
    if (!grid.Columns().ColumnByFieldName("QNT")) return out;
    TCellFont font;
    TColor bg = clNone;
    bool hl = false;
    const int qnt = grid.Columns().ColumnByFieldName("QNT")->Index(), name = grid.Columns().ColumnByFieldName("NAME")->Index();
    for (int row = 0; row < 4; ++row) {
        // The colour goes in as clNone before each call, so a value left by the previous cell
        // can't pass for this cell's result.
        bg = clNone;
        grid.GetCellParams(row, qnt, font, bg, hl);
        out += QString::number(bg) + u' ';
        bg = clNone;
        grid.GetCellParams(row, name, font, bg, hl);
        out += QString::number(bg) + u';';
    }
    if (grid.OnCellClick) grid.OnCellClick(&grid, grid.Columns().ColumnByFieldName("PRICE"));
    return out;
}

}  // namespace

TEST(GridScriptHooks, ScriptHandlerColoursAColumnAfterTheGridsOwn)
{
    EnsureGridApp();
    InstallGridScriptHooks();
    auto cds = MakeGoods();
    TznDBGrid grid;
    grid.SetDataSet(cds.get());
    // The grid's own handler marks the first row; the script paints negative quantities.
    grid.OnGetCellParams = [](TznDBGrid*, TField* f, TCellFont&, TColor& bg, bool) {
        // The 7 must survive in both cells of the first row although the script assigns its own
        // OnGetCellParams later.
        if (f->DataSet()->FieldByName("ID")->AsInteger() == 1) bg = 7;
    };
    // The expected text lists each row as QNT then NAME. The third row has the negative quantity,
    // so its QNT is 255 from the script while its NAME stays 16777215, which is 0xFFFFFF. The
    // click line ends in 3, the zero-based index of PRICE.
    const QString out = RunWithGrid(grid, nullptr, QStringLiteral(
        "procedure Paint(Sender: TObject; Field: TField; AFont: TFont; var Background: TColor; Highlight: Boolean);\n"
        "begin\n"
        "  if (Field.FieldName = 'QNT') and (Field.AsFloat < 0) then Background := 255;\n"
        "end;\n"
        "procedure Clicked(Column: TColumn);\n"
        "begin WriteLn('click ', Column.FieldName, ' ', Column.Index); end;\n"
        "begin Grid.OnGetCellParams := @Paint; Grid.OnCellClick := @Clicked; Grid.SaveGrid; Grid.RestoreGrid; end."));
    // Cells no handler colours keep the grid's white.
    EXPECT_EQ(out.toStdString(), "7 7;16777215 16777215;255 16777215;16777215 16777215;click PRICE 3\n");
}

TEST(GridScriptHooks, CopyTab2TabIntoAGridThroughTheMappingWindow)
{
    EnsureGridApp();
    InstallGridScriptHooks();
    auto src = MakeGoods();
    // Declared before the grid, so the dataset is destroyed after the grid that shows it.
    TClientDataSet dst;
    dst.FieldDefs.Add("GOOD", ftString, 40);
    dst.FieldDefs.Add("COST", ftFloat);
    dst.CreateDataSet();
    TznDBGrid grid;
    grid.SetDataSet(&dst);
    // Takes the place of the user in the mapping window: GOOD is fed from NAME, the other target
    // from PRICE, and the window reports acceptance.
    TCopyTab2TabForm::ExecHook = [](TCopyTab2TabForm& f) {
        for (int r = 0; r < f.TargetCount(); ++r) f.SetSourceOf(r, f.TargetName(r) == QLatin1String("GOOD") ? "NAME" : "PRICE");
        return int(QDialog::Accepted);
    };
    const QString out = RunWithGrid(grid, src.get(), QStringLiteral(
        "var v: string;\n"
        "begin v := ''; WriteLn(CopyTab2Tab(Other, Grid, nil, True, v), ' ', v = ''); end."));
    // The hook is static and would otherwise answer for the window in later tests of the same
    // process.
    TCopyTab2TabForm::ExecHook = nullptr;
    EXPECT_TRUE(out.startsWith(QStringLiteral("TRUE TRUE\n"))) << out.toStdString();
    EXPECT_EQ(dst.RecordCount(), 4);
    dst.First();
    EXPECT_EQ(dst.FieldByName("GOOD")->AsString(), QStringLiteral("Аспирин"));
    EXPECT_EQ(dst.FieldByName("COST")->AsFloat(), 55.5);
}
