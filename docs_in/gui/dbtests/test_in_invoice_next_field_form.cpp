// The incoming invoice window on the demo shop: with "Автопоиск пропущенных
// полей" a move to another row selects its first empty required column; the
// check item of the new invoices' shipping state is kept by the workstation;
// an open batch window follows the current row.
#include "core/ClientDataSet.h"
#include "docs_in/gui/dbtests/InInvoiceFormFixture.h"
#include "docs_in/gui/InInvoiceForm.h"
#include "goods/CardsQuery.h"
#include "goods/gui/GetNNKartForm.h"
#include "gridviews/ZnDBGrid.h"
#include "settings/AppIniFile.h"
#include "core/tests/TestEvents.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class InInvoiceRowMoveTest : public InInvoiceFormTest {
protected:
    // A new invoice with two goods rows.
    TInInvoiceForm* TwoRows()
    {
        TInInvoiceForm* f = NewForm();
        f->NewInvoice();
        AddRow(f, "0101001", "3", 10);
        AddRow(f, "0103001", "4", 12);
        return f;
    }
};

TEST_F(InInvoiceRowMoveTest, AMoveToAnotherRowSelectsItsFirstEmptyRequiredColumn)
{
    std::unique_ptr<TInInvoiceForm> f(TwoRows());
    ASSERT_EQ(f->Doc().TaThis.RecordCount(), 2);
    TDataSet& ds = f->Doc().TaThis;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        ds.Edit();
        ds.FieldByName(QStringLiteral("PRICE_OUT"))->SetAsCurrency(Currency::FromDouble(15));
        f->Doc().PostRow();
    }
    const int seria = f->Grid->Columns().ColumnByFieldName(QStringLiteral("SERIA"))->Index();
    const int name = f->Grid->Columns().ColumnByFieldName(QStringLiteral("NAME"))->Index();

    // Unchecked: the selection stays.
    ASSERT_NE(f->NAutoFields, nullptr);
    f->NAutoFields->setChecked(false);
    f->Grid->SetSelectedIndex(name);
    ds.Last();
    EXPECT_EQ(f->Grid->SelectedIndex(), name);

    // Checked: the leftmost empty required column (the empty capacity left
    // of it is none): the producer's price, then, once it is given, the series.
    f->NAutoFields->setChecked(true);
    EXPECT_TRUE(AppIniFile()->ReadBool(QStringLiteral("TInInvoiceForm"), QStringLiteral("AutoFields"), false));
    ds.First();
    EXPECT_EQ(f->Grid->SelectedIndex(), f->Grid->Columns().ColumnByFieldName(QStringLiteral("PRICE_FIRST"))->Index());
    ds.Edit();
    ds.FieldByName(QStringLiteral("PRICE_FIRST"))->SetAsCurrency(Currency::FromDouble(9));
    f->Doc().PostRow();
    f->Grid->SetSelectedIndex(name);
    ds.Last();
    ds.First();
    EXPECT_EQ(f->Grid->SelectedIndex(), seria);
    // Controls disabled: no move of the selection.
    f->Grid->SetSelectedIndex(name);
    f->Doc().TaThis.DisableControls();
    f->NextField();
    f->Doc().TaThis.EnableControls();
    EXPECT_EQ(f->Grid->SelectedIndex(), name);
    f->NAutoFields->setChecked(false);
}

// The check item flips and the next window finds it as it was left.
TEST_F(InInvoiceRowMoveTest, TheNotShippedByDefaultCheckItemIsKeptForTheNextWindow)
{
    for (bool on : {true, false}) {
        {
            std::unique_ptr<TInInvoiceForm> f(NewForm());
            ASSERT_NE(f->NDefaultStopPR, nullptr);
            EXPECT_EQ(f->NDefaultStopPR->text(), QStringLiteral("Накладная по-умолчанию помечается как не отгруженная"));
            EXPECT_TRUE(f->GridPopupMenu()->actions().contains(f->NDefaultStopPR));
            if (f->NDefaultStopPR->isChecked() != on) f->NDefaultStopPR->trigger();
        }
        std::unique_ptr<TInInvoiceForm> g(NewForm());
        EXPECT_EQ(g->NDefaultStopPR->isChecked(), on);
    }
}

// The batch window, opened by F12 (goods) or Ctrl+F12 (barcode), follows the
// current row: by goods, or by the barcode when it lists a barcode's batches.
TEST_F(InInvoiceRowMoveTest, TheBatchWindowFollowsTheCurrentRow)
{
    std::unique_ptr<TInInvoiceForm> f(TwoRows());
    ASSERT_EQ(f->Doc().TaThis.RecordCount(), 2);
    TDataSet& ds = f->Doc().TaThis;
    ds.First();
    EXPECT_EQ(TGetNNKartForm::Instance(), nullptr);  // no window: none is opened
    auto inFront = [&f] {
        QApplication::setActiveWindow(f.get());
        f->Grid->setFocus();
        return WaitUntil([&f] { return QApplication::activeWindow() == f.get(); });
    };
    ASSERT_TRUE(inFront());
    QTest::keyClick(f->Grid, Qt::Key_F12);
    std::unique_ptr<TGetNNKartForm> cards(TGetNNKartForm::Instance());
    ASSERT_NE(cards, nullptr);
    EXPECT_EQ(cards->GetIDGoods(), ds.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt());
    f->activateWindow();
    QApplication::setActiveWindow(f.get());
    for (ds.First(); !ds.Eof(); ds.Next())
        EXPECT_EQ(cards->GetIDGoods(), ds.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt());
    for (ds.First(); !ds.Eof(); ds.Next()) {
        ds.Edit();
        ds.FieldByName(QStringLiteral("BarCode"))->SetAsString(QStringLiteral("46000000000%1").arg(ds.RecNo()));
        f->Doc().PostRow();
    }
    ASSERT_TRUE(inFront());
    QTest::keyClick(f->Grid, Qt::Key_F12, Qt::ControlModifier);
    ds.First();
    EXPECT_EQ(cards->CodeType(), int(ctBarcode));
    EXPECT_EQ(cards->Code(), ds.FieldByName(QStringLiteral("BarCode"))->AsString());
    const QString first = cards->Code();
    ds.Last();
    EXPECT_EQ(cards->Code(), ds.FieldByName(QStringLiteral("BarCode"))->AsString());
    EXPECT_NE(cards->Code(), first);
    // Also while the batch window is the active one.
    QApplication::setActiveWindow(cards.get());
    ds.First();
    EXPECT_EQ(cards->Code(), first);
}

// "Приходная накладная" of the batch window shows the batch's invoice on the
// batch's row; that move does not make the batch window list again.
TEST_F(InInvoiceRowMoveTest, TheBatchWindowKeepsItsListWhileItOpensTheInvoiceOfABatch)
{
    std::unique_ptr<TInInvoiceForm> f(TwoRows());
    TDataSet& ds = f->Doc().TaThis;
    ds.First();
    f->Action("NF12")->trigger();
    std::unique_ptr<TGetNNKartForm> cards(TGetNNKartForm::Instance());
    ASSERT_NE(cards, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return !cards->StartPending() && !cards->IsRunning() && cards->DataSet(); }));
    TDataSet* batches = cards->DataSet();
    ASSERT_GE(batches->RecordCount(), 1);
    batches->Last();
    const int64_t invoice = batches->FieldByName(QStringLiteral("ID_IN_INVOICES"))->AsLargeInt();
    const int64_t row = batches->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    ASSERT_NE(row, 0);
    const int64_t goods = Goods("0101001");

    // The changed new invoice is closed as the user says (dropped here).
    saveAnswer = 2;
    prompt.Questions.clear();
    cards->ShowInInvoice();
    EXPECT_EQ(prompt.Questions, QStringList{QStringLiteral("Сохранить изменения в накладной?")});
    EXPECT_EQ(f->GetActiveID(), invoice);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ID"))->AsLargeInt(), row);
    EXPECT_FALSE(cards->StartPending());
    EXPECT_EQ(cards->GetIDGoods(), goods);
    EXPECT_EQ(cards->InNNNakladClick(), 0);
    // The user's own moves are followed again.
    if (ds.RecordCount() > 1) {
        ds.First();
        ds.Last();
        EXPECT_TRUE(cards->StartPending());
    }
}

}  // namespace
