// The batch and quantity picker, offscreen, in the till's calling order on
// the demo shop; the chosen rows totalled in "Итого:".
#include "core/ErrorHandler.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "goods/CardsQuery.h"
#include "goods/Summary.h"
#include "goods/dbtests/GoodsTestApp.h"
#include "goods/gui/GetNNKolForm.h"
#include "goods/gui/TaxSummaryForm.h"
#include "gridviews/ZnDBGrid.h"

#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <climits>
#include <gtest/gtest.h>

namespace {
// Drives the batch picker by direct calls and key events against a demo database and checks the
// rows, the dialog result and the warnings. SetUp routes warnings into alerts, and NewPicker
// builds a dialog that points at the fixture's settings. A test first fills TaThis through
// SetBarCode or SetID_GOODS, then enters quantities, then reads them back from the THQUANTITY
// fields. Switches that shape the list, such as free choice, are set before the search.
class PickerTest : public GoodsDemoTest {

protected:
    void SetUp() override
    {
        alerts.clear();
        // Collecting the warnings as "header | message" lets the tests match their text and count
        // them. The lambda holds this, so it must not outlive the fixture.
        SetHintHandler([this](const QString& msg, const QString& header, int, const QString&, TMsgDlgType) -> QObject* {
            alerts << header + QStringLiteral(" | ") + msg;
            return nullptr;
        });
        settings.PrefixBarCodeGoods = QStringLiteral("29");
    }
    // Removes the handler that captured this fixture, so a later warning cannot reach a destroyed
    // object.
    void TearDown() override { SetHintHandler({}); }
    static Variant Value(const QString& sql)
    {
        // The query runs in a transaction of its own, and the value is copied into v before the
        // commit ends it. Only the first column of the first row is read; no row gives Null.
        TFbTransaction tr(nullptr, DB());
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(sql);
        q.ExecQuery();
        const Variant v = q.Eof() ? Variant::Null() : q.FieldValue(0);
        tr.Commit();
        return v;
    }
    std::unique_ptr<TGetNNKolForm> NewPicker()
    {
        auto f = std::make_unique<TGetNNKolForm>(nullptr, DB());
        // The picker gets the address of the fixture's settings, so the fixture has to outlive it.
        // The pickers are locals of the test bodies, which keeps that order.
        f->QuerySettings = &settings;
        f->ThSTORAGE = Value(QStringLiteral("select id from orgs where name = 'Аптека №1 — торговый зал'")).ToInt64();
        return f;
    }
    static QString AnalginBarcode()
    {
        return Value(QStringLiteral("select barcode from goods where name = 'Анальгин табл. 500мг №20'")).ToString();
    }
    static void Shot(QWidget* w, const char* name)
    {
        // Without ORV_SHOT_DIR a run leaves no pictures behind; with it the directory is created
        // on demand.
        const QString dir = qEnvironmentVariable("ORV_SHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        w->grab().save(QDir(dir).filePath(QLatin1String(name)));
    }
    QStringList alerts;
    TCardsQuerySettings settings;
};

// NULL reads as 0, so a row where no quantity was entered and a row with 0 both count as not
// chosen in the loops below.
int64_t Num(TDataSet& d, const char* f) { return d.FieldByName(QLatin1String(f))->IsNull() ? 0 : d.FieldByName(QLatin1String(f))->AsLargeInt(); }
}  // namespace

// One TSummary collects the chosen rows of two pickers: one row from the packs entry and two from
// the split, which gives the three records checked near the end.
TEST_F(PickerTest, TillScenarioPacksBalanceSplitAndTotals)
{
    auto f = NewPicker();
    f->SetBarCode(AnalginBarcode());
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Карточки товаров по параметру: Штрихкод: ") + AnalginBarcode());
    ASSERT_TRUE(f->HasRecords());
    ASSERT_EQ(f->TaThis.RecordCount(), 2);
    // Same price, other series: a choice to make.
    EXPECT_TRUE(f->HasMultiRecords());
    // Two batches are a choice, but no fraction has been entered yet; the next test gets true here
    // after "1/2".
    EXPECT_FALSE(f->HasDivNum());
    // The markups are computed for both batches.
    for (f->TaThis.First(); !f->TaThis.Eof(); f->TaThis.Next()) {
        EXPECT_FALSE(f->TaThis.FieldByName(QStringLiteral("PERCENT"))->IsNull());
        EXPECT_GT(f->TaThis.FieldByName(QStringLiteral("PERCENT"))->AsFloat(), 0);
        EXPECT_FALSE(f->TaThis.FieldByName(QStringLiteral("PERCENT_IN"))->IsNull());
    }
    f->show();
    // The loop above ended past the last row, so the cursor has to come back to a batch before a
    // digit is typed.
    f->TaThis.First();
    // Type 3 in the packs column: 3 x capacity, accepted at once.
    f->DBGrid1->SetSelectedField(f->TaThis.FieldByName(QStringLiteral("THQUANTITY_PACK")));
    f->DBGrid1->setFocus();
    Shot(f.get(), "picker.png");
    // The digit goes to the grid, which opens the cell editor with it as the first character.
    // Return must then go to the editor, not to the grid.
    QTest::keyClick(f->DBGrid1, Qt::Key_3);
    ASSERT_TRUE(f->CellEditor());
    EXPECT_EQ(f->CellEditor()->text(), QStringLiteral("3"));
    QTest::keyClick(f->CellEditor(), Qt::Key_Return);
    EXPECT_EQ(f->result(), QDialog::Accepted) << alerts.join(u'\n').toStdString();
    QList<int64_t> chosen;
    TSummary sum(nullptr, QStringLiteral("Чек"), {0, 10, 20});
    for (f->TaThis.First(); !f->TaThis.Eof(); f->TaThis.Next())
        if (Num(f->TaThis, "THQUANTITY") != 0) {
            chosen << Num(f->TaThis, "THQUANTITY");
            sum.CurrQuantity = TRational(Num(f->TaThis, "THQUANTITY"), 1);
            sum.CurrPriceOut = f->TaThis.FieldByName(QStringLiteral("PRICE_OUT"))->Value().ToCurrency();
            sum.CurrNDSOut = f->TaThis.FieldByName(QStringLiteral("NDS_OUT"))->AsInteger();
            sum.Add();
        }
    // The capacity is read from the database, so the check follows the demo data: with a place_cap
    // of 10, typing 3 packs would have to give 30 pieces.
    const int64_t cap = Value(QStringLiteral("select first 1 r.place_cap from in_invoices_rows r join goods g on g.id = "
                                             "r.id_goods where g.name = 'Анальгин табл. 500мг №20'"))
                            .ToInt64();
    // Comparing the whole list also proves that no second row got a quantity.
    EXPECT_EQ(chosen, QList<int64_t>{3 * cap});

    // CannotMinusOstat with choice without a batch: above the balance the row
    // keeps the balance and the rest goes to a row without a batch.
    Exec(QStringLiteral("update in_invoices_rows_reg set balance = 10 where id_in_invoices_rows = (select min(r.id) from "
                        "in_invoices_rows r join goods g on g.id = r.id_goods where g.name = 'Анальгин табл. 500мг №20')"));
    // A new picker is needed because the balance changed in the database after the first one had
    // read its rows, and the first already holds an accepted choice.
    auto g = NewPicker();
    g->Settings.CannotMinusOstat = true;
    g->Settings.CanChooseWithoutKart = true;
    g->Settings.CanChooseWithoutKartCurrent = true;
    g->Settings.MinusGroups = {QStringLiteral("0101")};
    g->SetBarCode(AnalginBarcode());
    ASSERT_TRUE(g->TaThis.Locate(QStringLiteral("BALANCE"), Variant(int64_t(10))));
    // The id is kept because the entry adds a row and the cursor may move; the batch is found
    // again by this id afterwards.
    const int64_t batch = Num(g->TaThis, "ID");
    // 12 is asked of a balance of 10: the batch keeps 10 and the other 2 go to a new row, so the
    // record count grows from 2 to 3.
    EXPECT_TRUE(g->EnterValue(QStringLiteral("THQUANTITY_STRING"), QStringLiteral("12")));
    EXPECT_EQ(g->result(), QDialog::Accepted);
    ASSERT_EQ(g->TaThis.RecordCount(), 3);
    ASSERT_TRUE(g->TaThis.Locate(QStringLiteral("ID"), Variant(batch)));
    EXPECT_EQ(Num(g->TaThis, "THQUANTITY"), 10);
    // The added row has no batch, so its ID is null and it is looked up by Null. It still carries
    // ID_GOODS, which ties the 2 pieces to the goods.
    ASSERT_TRUE(g->TaThis.Locate(QStringLiteral("ID"), Variant::Null()));
    EXPECT_EQ(Num(g->TaThis, "THQUANTITY"), 2);
    EXPECT_GT(Num(g->TaThis, "ID_GOODS"), 0);
    for (g->TaThis.First(); !g->TaThis.Eof(); g->TaThis.Next())
        if (Num(g->TaThis, "THQUANTITY") != 0) {
            sum.CurrQuantity = TRational(Num(g->TaThis, "THQUANTITY"), 1);
            sum.CurrPriceOut = g->TaThis.FieldByName(QStringLiteral("PRICE_OUT"))->Value().ToCurrency();
            sum.CurrNDSOut = g->TaThis.FieldByName(QStringLiteral("NDS_OUT"))->AsInteger();
            sum.Add();
        }
    // The row is found by the 10 set above, not by its id, so this needs 10 to be unique among the
    // balances in the register.
    Exec(QStringLiteral("update in_invoices_rows_reg set balance = 40 where balance = 10"));

    // The chosen rows in "Итого:": 3 x cap + 12 pieces at 27.90.
    EXPECT_EQ(sum.GetRecordCount(), 3);
    // The sum covers rows of 3 * cap, 10 and 2 pieces. With a cap of 10 that would be 42 pieces,
    // or 1171.80.
    EXPECT_EQ(sum.GetSummaryOut(), Currency::FromDouble(27.90 * double(3 * cap + 12)));
    InstallTaxSummaryView();
    sum.ShowSummary(true);
    ASSERT_TRUE(sum.Visible());
    // Qt promises no order for the top-level widgets, so last() is only a starting value and the
    // loop looks for the form by type. If none is found, w stays null and the assert stops the
    // test.
    auto* w = qobject_cast<TTaxSummaryForm*>(QApplication::topLevelWidgets().last());
    for (QWidget* t : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<TTaxSummaryForm*>(t))
            w = s;
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Итого: Чек"));
    EXPECT_TRUE(w->CDS().Locate(QStringLiteral("name"), Variant(QStringLiteral("ИТОГО:"))));
    Shot(w, "totals.png");
    sum.CloseSummary();
    EXPECT_FALSE(sum.Visible());
}

// Each part takes a new picker, because a quantity, a failed check or a changed setting stays with
// the picker and would affect the next part.
TEST_F(PickerTest, QuantityTextsDefaultsAndFailedChecks)
{
    auto f = NewPicker();
    f->SetBarCode(AnalginBarcode());
    f->show();
    f->TaThis.First();
    // A fraction: taken, and the caller sees a fractional choice.
    EXPECT_TRUE(f->EnterValue(QStringLiteral("THQUANTITY_STRING"), QStringLiteral("1/2"), Qt::Key_Down));
    EXPECT_TRUE(f->HasDivNum());
    // The entry was ended with Key_Down, which can leave the cursor on another row, so the test
    // returns to the edited one.
    f->TaThis.First();
    // The fraction is stored in two fields, numerator 1 and denominator 2. THQUANTITY alone
    // therefore does not tell the amount.
    EXPECT_EQ(Num(f->TaThis, "THQUANTITY"), 1);
    EXPECT_EQ(Num(f->TaThis, "THQUANTITY_DNMR"), 2);
    EXPECT_EQ(f->TaThis.FieldByName(QStringLiteral("THQUANTITY_STRING"))->AsString(), QStringLiteral("1/2"));
    // Unreadable texts: a warning and the editor again, the row unchanged.
    for (const char* bad : {"1/0", "abc", "12345678901234567890"}) {
        // The three texts fail for different reasons: a zero denominator, no number at all, and 20
        // digits where a signed 64-bit value has at most 19.
        SCOPED_TRACE(bad);
        alerts.clear();
        EXPECT_FALSE(f->EnterValue(QStringLiteral("THQUANTITY_STRING"), QString::fromLatin1(bad)));
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("Неверно введено количество | ")));
        ASSERT_TRUE(f->CellEditor());
        EXPECT_EQ(f->CellEditor()->text(), QString::fromLatin1(bad));
        // This 1 is still the numerator of the "1/2" entered earlier.
        EXPECT_EQ(Num(f->TaThis, "THQUANTITY"), 1);
    }
    // Packs x capacity beyond 64 bits: the overflow error, row unchanged.
    alerts.clear();
    EXPECT_FALSE(f->EnterValue(QStringLiteral("PLACE_CAP"), QStringLiteral("1")));  // no packs yet
    // The capacity is written straight into the dataset, because EnterValue has just refused it
    // while there are no packs.
    f->TaThis.Edit();
    f->TaThis.FieldByName(QStringLiteral("PLACE_CAP"))->SetValue(Variant(INT_MAX));
    f->TaThis.Post();
    // 9000000000000 fits into 64 bits by itself; times INT_MAX it is about 1.9e22, far above the
    // limit of about 9.2e18. So it is the product that fails, not the reading of the text.
    EXPECT_FALSE(f->EnterValue(QStringLiteral("THQUANTITY_PACK"), QStringLiteral("9000000000000")));
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_EQ(Num(f->TaThis, "THQUANTITY"), 1);

    // A failing check keeps the alert and refuses "Принять" until the row
    // is entered again.
    auto g = NewPicker();
    g->SetBarCode(AnalginBarcode());
    // The callback throws instead of answering. SetQuantity must not let the exception out: it
    // marks the row with btCheckFailed and reports the message.
    g->Settings.ReasonDisabled = [](const QString&) -> bool { throw Exception(QStringLiteral("нет связи")); };
    alerts.clear();
    g->TaThis.First();
    g->SetQuantity(TRational(1));
    EXPECT_EQ(Num(g->TaThis, "BADTYPE"), btCheckFailed);
    EXPECT_TRUE(alerts.contains(QStringLiteral("Ошибка при сохранении записи | нет связи")));
    alerts.clear();
    EXPECT_FALSE(g->ActionEnter());
    EXPECT_EQ(alerts.size(), 1);
    // Removing the callback does not clear the mark on the row; the quantity has to be set again
    // before ActionEnter accepts.
    g->Settings.ReasonDisabled = nullptr;
    g->SetQuantity(TRational(1));
    EXPECT_TRUE(g->ActionEnter());

    // "Принять" with no quantity anywhere takes the default quantity of the
    // current row when its balance allows it.
    auto h = NewPicker();
    h->SetBarCode(AnalginBarcode());
    h->TaThis.First();
    EXPECT_TRUE(h->ActionEnter());
    EXPECT_EQ(Num(h->TaThis, "THQUANTITY"), 1);
    auto k = NewPicker();
    k->SetBarCode(AnalginBarcode());
    // 1000 is more than the balance of the current row, so the default is not taken and the dialog
    // is not accepted.
    k->DefaultQuantity = TRational(1000);
    EXPECT_FALSE(k->ActionEnter());
    // With ChooseCardOne set, even a default of 1 is refused, though the picker above accepted it.
    k->Settings.ChooseCardOne = 1;
    k->DefaultQuantity = TRational(1);
    EXPECT_FALSE(k->ActionEnter());
}

TEST_F(PickerTest, SearchByGoodsIdWithFreeChoiceAndNotFound)
{
    auto f = NewPicker();
    // Set before the search, since the search builds the list: two batches plus the free-choice
    // row make the three records.
    f->CanFreeChoise = true;
    const int64_t id = Value(QStringLiteral("select id from goods where name = 'Анальгин табл. 500мг №20'")).ToInt64();
    f->SetID_GOODS(id);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Карточки товаров по параметру: ID товара: %1 : Анальгин табл. 500мг №20").arg(id));
    EXPECT_EQ(f->TaThis.RecordCount(), 3);
    // The free-choice row is numbered with the others.
    f->TaThis.First();
    EXPECT_EQ(f->TaThis.FieldByName(QStringLiteral("ORDER_FIELD"))->AsInteger(), 1000);
    auto g = NewPicker();
    // A barcode that finds nothing raises no error; the picker stays empty, and both questions
    // about its records answer false.
    g->SetBarCode(QStringLiteral("0000000000000"));
    EXPECT_FALSE(g->HasRecords());
    EXPECT_FALSE(g->HasMultiRecords());
}
