// The cell buttons of the incoming invoice grid on the demo shop: other goods
// for a stored row, the calendar of a date column, and the double click.
#include "core/ClientDataSet.h"
#include "core/Currency.h"
#include "core/DateTime.h"
#include "docs_in/gui/dbtests/InInvoiceFormFixture.h"
#include "docs_in/gui/InInvoiceForm.h"
#include "gridviews/ZnDBGrid.h"

#include <QAction>
#include <gtest/gtest.h>

namespace {

TEST_F(InInvoiceFormTest, CellButtonsChooseGoodsAndDatesAndDoubleClickRunsThem)
{
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    f->Action("ActionNew")->trigger();
    ASSERT_TRUE(f->IsOpened());
    f->SetIDDocReason(Id(QStringLiteral("select id from doc_reasons where code = 'IN'")));
    f->SetIDOrg(Id(QStringLiteral("select id from orgs where name = 'ООО «Протек»'")));
    AddRow(f.get(), "0101001", "2", 10);
    TDataSet& ds = f->Doc().TaThis;
    ASSERT_TRUE(f->SaveInvoice()) << prompt.Alerts.join('\n').toStdString();
    const int64_t invoice = f->GetActiveID();
    const int64_t stored = ds.FieldByName(QStringLiteral("ID"))->AsLargeInt();
    ASSERT_NE(stored, 0);

    // Other goods for the stored row: a new row replaces it when saved.
    QString askedName;
    f->ChooseGoods = [&](const QString& Name, const QString&, const QString&) {
        askedName = Name;
        return int64_t(0);
    };
    f->GridEditButtonClick(QStringLiteral("ID_GOODS"));
    EXPECT_EQ(askedName, ds.FieldByName(QStringLiteral("NAME"))->AsString());
    EXPECT_FALSE(f->DocIsChanged());
    const int64_t other = Goods("0101003");
    f->ChooseGoods = [&](const QString&, const QString&, const QString&) { return other; };
    f->GridEditButtonClick(QStringLiteral("ID_GOODS"));
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("ID"))->IsNull());
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt(), other);
    EXPECT_TRUE(f->DocIsChanged());
    ds.Edit();
    ds.FieldByName(QStringLiteral("PRICE"))->SetAsCurrency(Currency::FromDouble(10));
    f->Doc().PostRow();
    ASSERT_TRUE(f->SaveInvoice()) << prompt.Alerts.join('\n').toStdString();
    EXPECT_EQ(Value(QStringLiteral("select count(*) from in_invoices_rows where id_in_invoices = ?"), Variant(invoice)).ToInt(), 1);
    EXPECT_EQ(Value(QStringLiteral("select id_goods from in_invoices_rows where id_in_invoices = ?"), Variant(invoice)).ToInt64(), other);
    EXPECT_TRUE(Value(QStringLiteral("select id from in_invoices_rows where id = ?"), Variant(stored)).IsNull());

    // The calendar of a date column: a date, or 0 to empty it; a cancel keeps it.
    f->AskCalendarDate = [](TDateTime& D) {
        D = QDateToDateTime(QDate(2027, 5, 31));
        return true;
    };
    f->GridEditButtonClick(QStringLiteral("SHELF_LIFE"));
    EXPECT_EQ(DateTimeToQDate(ds.FieldByName(QStringLiteral("SHELF_LIFE"))->AsDateTime()), QDate(2027, 5, 31));
    f->AskCalendarDate = [](TDateTime&) { return false; };
    f->GridEditButtonClick(QStringLiteral("SHELF_LIFE"));
    EXPECT_FALSE(ds.FieldByName(QStringLiteral("SHELF_LIFE"))->IsNull());
    f->AskCalendarDate = [](TDateTime& D) {
        D = 0;
        return true;
    };
    // A double click on the date column runs its calendar; on a price nothing; elsewhere it marks the row.
    f->Grid->SetSelectedIndex(f->Grid->Columns().ColumnByFieldName(QStringLiteral("SHELF_LIFE"))->Index());
    f->Grid->OnDblClick(f->Grid);
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("SHELF_LIFE"))->IsNull());
    f->Grid->SetSelectedIndex(f->Grid->Columns().ColumnByFieldName(QStringLiteral("PRICE"))->Index());
    f->Grid->OnDblClick(f->Grid);
    EXPECT_FALSE(f->Grid->SelectedRows().CurrentRowSelected());
    f->Grid->SetSelectedIndex(f->Grid->Columns().ColumnByFieldName(QStringLiteral("CODE_GOODS"))->Index());
    f->Grid->OnDblClick(f->Grid);
    EXPECT_TRUE(f->Grid->SelectedRows().CurrentRowSelected());
}

}  // namespace
