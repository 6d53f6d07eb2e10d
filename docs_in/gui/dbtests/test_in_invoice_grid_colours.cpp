// The rows grid of a demo invoice paints expired and overpriced rows in
// their colours.
#include "docs_in/gui/dbtests/InInvoiceFormFixture.h"

#include "docs_in/InInvoiceDoc.h"
#include "gridviews/ZnDBGrid.h"

#include <QAction>

namespace {

std::pair<TColor, TColor> cellColours(TznDBGrid* Grid, int Row, const char* Field)
{
    TznColumn* c = Grid->Columns().ColumnByFieldName(QLatin1String(Field));
    EXPECT_NE(c, nullptr) << Field;
    if (!c) return {};
    TCellFont font;
    TColor bg = clNone;
    bool highlight = false;
    Grid->GetCellParams(Row, c->Index(), font, bg, highlight);
    return {font.Color, bg};
}

}  // namespace

TEST_F(InInvoiceFormTest, GridColoursExpiredAndOverpricedRows)
{
    s_ini->SetColorShelfLife(0x0000A0);
    s_ini->SetColorMaxPercent(0x00A000);
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    f->SetActiveID(Id(QStringLiteral("select min(id) from in_invoices where number_doc = 1")));
    ASSERT_TRUE(f->IsOpened());
    TDataSet& ds = f->Doc().TaThis;
    ASSERT_GE(ds.RecordCount(), 4);
    const auto setRow = [&](int Row, const std::function<void()>& Change) {
        ds.First();
        ds.MoveBy(Row);
        ds.Edit();
        Change();
        ds.Post();
    };
    // Row 1 expired before the invoice date, row 2 priced above its maximum.
    setRow(1, [&] { ds.FieldByName("SHELF_LIFE")->SetAsDateTime(f->Doc().Header.DateDoc - 5); });
    setRow(2, [&] {
        ds.FieldByName("MAXPRICE_OUT")->SetAsCurrency(ds.FieldByName("PRICE_OUT")->AsCurrency() - Currency::FromInt(1));
    });
    ds.First();  // the current row is painted as the current cell; keep it off the checked ones
    f->Grid->clearFocus();

    EXPECT_EQ(cellColours(f->Grid, 1, "SHELF_LIFE").first, TColor(0x0000A0));
    EXPECT_NE(cellColours(f->Grid, 1, "NAME").first, TColor(0x0000A0));
    EXPECT_NE(cellColours(f->Grid, 2, "SHELF_LIFE").first, TColor(0x0000A0));
    EXPECT_EQ(cellColours(f->Grid, 2, "NAME").first, TColor(0x00A000));
    EXPECT_EQ(cellColours(f->Grid, 2, "PRICE").first, TColor(0x00A000));

    // VAT control on the row's rate paints it white on red; "Нет" alone changes nothing.
    ds.First();
    ds.MoveBy(3);
    const QString rate = QStringLiteral("NNDSControl%1").arg(ds.FieldByName("NDS")->AsInteger());
    ds.First();
    const auto before = cellColours(f->Grid, 3, "CODE_GOODS");
    ASSERT_NE(f->Action("NNdsControlNone"), nullptr);
    f->Action("NNdsControlNone")->setChecked(true);
    EXPECT_EQ(cellColours(f->Grid, 3, "CODE_GOODS"), before);
    if (QAction* a = f->Action(rate)) {
        a->setChecked(true);
        EXPECT_EQ(cellColours(f->Grid, 3, "CODE_GOODS"), std::pair(clWhite, clRed));
    }
    f->SetDocIsChanged(false);
}
