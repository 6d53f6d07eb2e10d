// The grid's pop-up menu of the incoming invoice window on the demo shop:
// marking rows, removing every mark of the invoice, and a scanned
// organisation barcode that names the supplier.
#include "core/ClientDataSet.h"
#include "core/Currency.h"
#include "docs_in/gui/dbtests/InInvoiceFormFixture.h"
#include "docs_in/gui/InInvoiceForm.h"
#include "gridviews/ZnDBGrid.h"

#include <QAction>
#include <gtest/gtest.h>

namespace {

TEST_F(InInvoiceFormTest, RowMarksMarkRemovalAndASupplierByItsBarcode)
{
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    f->EditGoodsOfRow();
    EXPECT_TRUE(Alerted(QStringLiteral("Накладная не открыта, либо пуста.")));
    f->Action("ActionNew")->trigger();
    ASSERT_TRUE(f->IsOpened());
    f->SetIDDocReason(Id(QStringLiteral("select id from doc_reasons where code = 'IN'")));
    // The cash client's card barcode names that organisation; no row is added.
    typed = Value(QStringLiteral("select barcode from orgs where code = 'CC1'")).ToString();
    ASSERT_FALSE(typed.isEmpty());
    f->Action("ActionBarcodeByHand")->trigger();
    EXPECT_EQ(f->IDOrg(), Id(QStringLiteral("select id from orgs where code = 'CC1'")));
    TDataSet& ds = f->Doc().TaThis;
    EXPECT_EQ(ds.RecordCount(), 0);
    f->SetIDOrg(Id(QStringLiteral("select id from orgs where name = 'ООО «Протек»'")));

    for (const char* code : {"0101001", "0101002", "0101003"}) AddRow(f.get(), code, "2", 7);
    ds.First();
    ds.Next();
    ds.Edit();
    ds.FieldByName(QStringLiteral("ISFLOATBARCODE"))->SetAsInteger(1);
    ds.Post();

    struct Step {
        const char* Action;
        int Selected;
    };
    for (const Step& s : {Step{"ActionSelAll", 3}, Step{"NInvertSelection", 0}, Step{"NSelectFloat", 1},
                          Step{"NInvertSelection", 2}, Step{"NSelNone", 0}}) {
        f->Action(QString::fromLatin1(s.Action))->trigger();
        EXPECT_EQ(f->SelectedCount(), s.Selected) << s.Action;
    }
    f->Action(QStringLiteral("NSelect"))->trigger();
    EXPECT_TRUE(f->Grid->SelectedRows().CurrentRowSelected());
    EXPECT_EQ(f->SelectedCount(), 1);

    // The goods card of the current row.
    int64_t card = 0;
    f->EditGoodsCard = [&](int64_t Goods) { card = Goods; };
    ds.First();
    f->Action(QStringLiteral("NEditNN"))->trigger();
    EXPECT_EQ(card, ds.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt());

    // Two marks on the first row, saved; removing them all lists the stored ones for the save.
    ds.First();
    f->Doc().AddMark(QStringLiteral("010460000000000121ABCDEFGHIJKLM"));
    f->Doc().AddMark(QStringLiteral("010460000000000121NOPQRSTUVWXYZ"));
    f->Doc().PostRow();
    ASSERT_TRUE(f->SaveInvoice()) << prompt.Alerts.join('\n').toStdString();
    const int64_t invoice = f->GetActiveID();
    const QString stored = QStringLiteral(
        "select count(*) from in_invoices_marks m join in_invoices_rows r on r.id = m.id_in_invoices_rows where r.id_in_invoices = ?");
    ASSERT_EQ(Value(stored, Variant(invoice)).ToInt(), 2);
    f->Action(QStringLiteral("NClearMarks"))->trigger();  // "no"
    EXPECT_EQ(f->Doc().CDSMarks.RecordCount(), 2);
    prompt.Answers = {true};
    f->Action(QStringLiteral("NClearMarks"))->trigger();
    EXPECT_EQ(prompt.Questions.last(), QStringLiteral("Удалить все марки в накладной?"));
    EXPECT_EQ(f->Doc().CDSMarks.RecordCount(), 0);
    EXPECT_TRUE(Alerted(QStringLiteral("Марки удалены из накладной.")));
    ds.First();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("MARKS_COUNT"))->AsInteger(), 0);
    EXPECT_TRUE(f->DocIsChanged());
    ASSERT_TRUE(f->SaveInvoice()) << prompt.Alerts.join('\n').toStdString();
    EXPECT_EQ(Value(stored, Variant(invoice)).ToInt(), 0);
}

}  // namespace
