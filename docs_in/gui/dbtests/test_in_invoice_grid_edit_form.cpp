// The value windows of the incoming invoice grid on the demo shop.
#include "docs_in/gui/dbtests/InInvoiceFormFixture.h"

#include "docs_in/InInvoiceDoc.h"
#include "docs_in/gui/InInvoiceGridEdit.h"
#include "core/gui/Prompts.h"
#include "gridviews/ZnDBGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <cmath>

namespace {

// Runs Fn on the first modal window of type W once it shows.
template <class W, class Fn>
void whenModal(Fn F)
{
    // The modal window runs its own event loop inside the call that opens it, so the test cannot
    // touch it from the next statement. Arm this helper before that call: the timer ticks inside
    // the window's loop, passes over windows of other types and goes on polling until a W shows.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, F] {
        if (auto* w = qobject_cast<W*>(ActiveModalWindow())) {
            // Stopped before F runs, since F may let events through while the window is still up,
            // and another tick would call F twice. Deletion is deferred because this lambda, which
            // holds F, belongs to a connection of the timer itself.
            timer->stop();
            timer->deleteLater();
            F(w);
        }
    });
    timer->start();
}

void selectColumn(TInInvoiceForm& F, const char* Field)
{
    TznColumn* c = F.Grid->Columns().ColumnByFieldName(QLatin1String(Field));
    // A fatal assertion leaves only this helper; the calling test goes on with the column it had.
    ASSERT_NE(c, nullptr) << Field;
    F.Grid->SetSelectedIndex(c->Index());
}

}  // namespace

TEST_F(InInvoiceFormTest, MarkupTypedOnTheGridSetsTheSalePriceAndKeepsItsRounding)
{
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    f->SetActiveID(Id(QStringLiteral("select min(id) from in_invoices where number_doc = 1")));
    ASSERT_TRUE(f->IsOpened());
    TDataSet& ds = f->Doc().TaThis;
    ds.First();
    const double price = ds.FieldByName("PRICE")->AsCurrency().ToDouble();
    // With a zero price the expected sale price would be 0 whatever the markup.
    ASSERT_GT(price, 0);
    selectColumn(*f, "PERCENT");
    f->Grid->setFocus();

    // A letter on the markup column does nothing.
    EXPECT_FALSE(f->EditSelectedField(TInCellKey{QChar('a'), false}));

    bool shown = false;
    whenModal<TGetValForm>([&shown](TGetValForm* w) {
        shown = true;
        // The digit that opened the window is already its text, so the next line replaces it
        // instead of adding to it.
        EXPECT_EQ(w->EditValue->text(), QStringLiteral("2"));
        w->EditValue->setText(QStringLiteral("25"));
        w->EditRovn->setCurrentIndex(4);  // "1р"
        QTest::keyClick(w->EditValue, Qt::Key_Return);
    });
    // The key press is expected to return only after the window has closed, which is why the flag
    // can be checked straight away.
    QTest::keyClick(f->Grid, Qt::Key_2);
    ASSERT_TRUE(shown);
    EXPECT_EQ(ds.State(), dsBrowse);  // posted
    // The markup is added to the price and the sum is rounded to a whole rouble: a price of 10.30
    // gives 12.875, hence 13.
    EXPECT_EQ(ds.FieldByName("PRICE_OUT")->AsCurrency(), Currency::FromInt(std::llround(price * 1.25)));
    // The rounding mode is remembered under a key that ends in the column's field name. The
    // default of 0 differs from the chosen 4, so a value that was not written fails here.
    EXPECT_EQ(AppIniFile()->ReadInteger(QStringLiteral("TInInvoiceForm"), QStringLiteral("GetValEditRovnPERCENT"), 0), 4);
    EXPECT_TRUE(f->DocIsChanged());
    EXPECT_EQ(f->Grid->SelectedField()->FieldName(), QStringLiteral("PERCENT"));

    // The next window starts with the remembered mode; Escape changes nothing.
    const Currency before = ds.FieldByName("PRICE_OUT")->AsCurrency();
    whenModal<TGetValForm>([](TGetValForm* w) {
        EXPECT_EQ(w->EditRovn->currentIndex(), 4);
        w->reject();
    });
    f->EditSelectedField(TInCellKey{});
    EXPECT_EQ(ds.FieldByName("PRICE_OUT")->AsCurrency(), before);
    f->SetDocIsChanged(false);
}

// The producer fills the row's barcode only while that cell is empty. The test empties it first,
// picks the producer, then repeats the same pick over a barcode typed by hand.
TEST_F(InInvoiceFormTest, ProducerChosenByItsFirstLetterGivesANewRowItsBarcode)
{
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    f->Action("ActionNew")->trigger();
    ASSERT_TRUE(f->IsOpened());
    const int64_t goods = Goods("0101001");
    f->SetIDGoods(goods);
    TDataSet& ds = f->Doc().TaThis;
    ASSERT_EQ(ds.RecordCount(), 1) << prompt.Alerts.join('\n').toStdString();
    // Adding the goods may leave the row in edit or insert state; it is posted so that the edit
    // below starts from a stored row.
    if (ds.State() != dsBrowse) f->Doc().PostRow();
    ds.Edit();
    ds.FieldByName("BarCode")->Clear();
    f->Doc().PostRow();
    const int64_t pharm = Id(QStringLiteral("select id from producers where name = 'Фармстандарт'"));
    const QString barcode =
        Value(QStringLiteral("select first 1 barcode from producers_barcodes where id_goods = %1 and id_producers = ?").arg(goods),
              Variant(pharm))
            .ToString();
    // An empty expected barcode would match a cell that was never filled.
    ASSERT_FALSE(barcode.isEmpty());

    QString filter;
    // Stands in for the directory window: it notes the filter it was given and returns the
    // producer as the user's choice. IsInKeyPress must be 1 during the choice and back at 0 once
    // the key is handled.
    f->SelectFromDirectory = [&](TInCellEditor Kind, const QString& Filter, int64_t) {
        EXPECT_EQ(Kind, TInCellEditor::Producer);
        EXPECT_EQ(f->IsInKeyPress, 1);
        filter = Filter;
        return pharm;
    };
    selectColumn(*f, "NAME_PRODUCERS");
    EXPECT_TRUE(f->EditSelectedField(TInCellKey{QChar(0x0424), false}));  // "Ф"
    EXPECT_EQ(filter, QStringLiteral("Ф"));
    EXPECT_EQ(f->IsInKeyPress, 0);
    EXPECT_EQ(ds.FieldByName("ID_PRODUCERS")->AsLargeInt(), pharm);
    EXPECT_EQ(ds.FieldByName("NAME_PRODUCERS")->AsString(), QStringLiteral("Фармстандарт"));
    EXPECT_EQ(ds.FieldByName("BarCode")->AsString(), barcode);

    // A barcode of the supplier's own stays.
    ds.Edit();
    ds.FieldByName("BarCode")->SetAsString(QStringLiteral("4600000000017"));
    f->Doc().PostRow();
    selectColumn(*f, "NAME_PRODUCERS");
    EXPECT_TRUE(f->EditSelectedField(TInCellKey{QChar(0x0424), false}));
    EXPECT_EQ(ds.FieldByName("BarCode")->AsString(), QStringLiteral("4600000000017"));

    // 7 on the code column opens its window holding 7; Backspace opens it empty.
    selectColumn(*f, "CODE_GOODS");
    whenModal<TGetValStringForm>([](TGetValStringForm* w) {
        EXPECT_EQ(w->Edit->text(), QStringLiteral("7"));
        w->reject();
    });
    EXPECT_TRUE(f->EditSelectedField(TInCellKey{QChar('7'), false}));
    whenModal<TGetValStringForm>([](TGetValStringForm* w) {
        EXPECT_TRUE(w->Edit->text().isEmpty());
        w->reject();
    });
    EXPECT_TRUE(f->EditSelectedField(TInCellKey{QChar(8), true}));
    f->SetDocIsChanged(false);
}

TEST_F(InInvoiceFormTest, DateTypedIntoTheShelfLifeCellIsReadOrRefusedKeepingTheOldDate)
{
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    f->SetActiveID(Id(QStringLiteral("select min(id) from in_invoices where number_doc = 1")));
    ASSERT_TRUE(f->IsOpened());
    TDataSet& ds = f->Doc().TaThis;
    ds.First();
    selectColumn(*f, "SHELF_LIFE");
    // Opens the window with Key, replaces its text and accepts it. Text is captured by value
    // because the lambda runs later, from the timer. The key counts as handled even when the date
    // is then refused.
    const auto type = [&](QChar Key, const QString& Text) {
        whenModal<TGetValStringForm>([Text](TGetValStringForm* w) {
            w->Edit->setText(Text);
            QTest::keyClick(w->Edit, Qt::Key_Return);
        });
        EXPECT_TRUE(f->EditSelectedField(TInCellKey{Key, false}));
    };
    // A month and year without a day are read as the first of that month, here 1 May 2031.
    type(QChar('5'), QStringLiteral("05.2031"));
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.FieldByName("SHELF_LIFE")->AsDateTime(), EncodeDate(2031, 5, 1));

    // The first text has the form of a date, but February 2024 ended on the 29th; the second is no
    // date at all.
    for (const QString& bad : {QStringLiteral("31.02.2024"), QStringLiteral("годен до конца")}) {
        // Cleared on each pass, so the alert for the first text cannot satisfy the check for the
        // second.
        prompt.Alerts.clear();
        type(QChar('3'), bad);
        EXPECT_TRUE(Alerted(QStringLiteral("Неправильно указана дата!\r\n"))) << bad.toStdString();
        EXPECT_EQ(ds.FieldByName("SHELF_LIFE")->AsDateTime(), EncodeDate(2031, 5, 1));
    }

    // Enter opens the window on the cell's date; an emptied text clears it.
    whenModal<TGetValStringForm>([](TGetValStringForm* w) {
        EXPECT_FALSE(w->Edit->text().isEmpty());
        w->Edit->clear();
        QTest::keyClick(w->Edit, Qt::Key_Return);
    });
    EXPECT_TRUE(f->EditSelectedField(TInCellKey{QChar(13), false}));
    // Empty text is taken as "no date" and stored as null, unlike the unreadable texts above,
    // which leave the old date.
    EXPECT_TRUE(ds.FieldByName("SHELF_LIFE")->IsNull());
    f->SetDocIsChanged(false);
}

// The quantity window gives the keys back to the grid's cell, whether it
// took the value or was left with Escape.
TEST_F(InInvoiceFormTest, TheQuantityWindowGivesTheKeysBackToTheGridCell)
{
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    f->SetActiveID(Id(QStringLiteral("select min(id) from in_invoices where number_doc = 1")));
    ASSERT_TRUE(f->IsOpened());
    // Qt reports a focus widget only while one of the application's windows is active.
    f->activateWindow();
    TDataSet& ds = f->Doc().TaThis;
    ds.First();
    selectColumn(*f, "QUANTITY_STRING");
    for (const bool take : {true, false}) {
        f->Grid->setFocus();
        whenModal<TGetValStringForm>([take](TGetValStringForm* w) {
            w->Edit->setText(QStringLiteral("4"));
            QTest::keyClick(w->Edit, take ? Qt::Key_Return : Qt::Key_Escape);
        });
        QTest::keyClick(f->Grid, Qt::Key_7);
        // Lets pending focus changes finish before the focus is checked.
        QApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), f->Grid) << take;
        EXPECT_EQ(f->Grid->SelectedField()->FieldName(), QStringLiteral("QUANTITY_STRING")) << take;
    }
    EXPECT_EQ(ds.FieldByName("QUANTITY_STRING")->AsString(), QStringLiteral("4"));
    // The accepted quantity may still sit in an unposted edit, so it is read first and the edit
    // dropped afterwards.
    if (ds.State() == dsEdit) ds.Cancel();
    f->SetDocIsChanged(false);
}

// Digits typed over a selected price cell replace its value, as in every
// spreadsheet; Enter takes them into the row.
TEST_F(InInvoiceFormTest, DigitsTypedOverAPriceCellReplaceIt)
{
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    f->SetActiveID(Id(QStringLiteral("select min(id) from in_invoices where number_doc = 1")));
    ASSERT_TRUE(f->IsOpened());
    // The search for the cell editor below relies on isVisible(), which is false for children of a
    // form that is not shown.
    f->show();
    f->activateWindow();
    TDataSet& ds = f->Doc().TaThis;
    ds.First();
    selectColumn(*f, "PRICE");
    f->Grid->setFocus();
    // The keys go where the user's keys go: to whatever has the focus.
    for (const Qt::Key k : {Qt::Key_3, Qt::Key_5, Qt::Key_Return}) {
        // Looked up again for each key: the first goes to the grid while no editor is open, and
        // later ones go to the line edit that has appeared by then.
        QWidget* editor = nullptr;
        for (QLineEdit* e : f->Grid->findChildren<QLineEdit*>())
            if (e->isVisible()) editor = e;
        QTest::keyClick(editor ? editor : f->Grid, k);
        QApplication::processEvents();
    }
    QApplication::processEvents();
    // 35 proves both halves: the old price is gone, and the 5 was added after the 3 instead of
    // replacing it.
    EXPECT_EQ(ds.FieldByName("PRICE")->AsCurrency(), Currency::FromInt(35));
    EXPECT_EQ(f->Grid->SelectedField()->FieldName(), QStringLiteral("PRICE"));
    if (ds.State() == dsEdit) ds.Cancel();
    f->SetDocIsChanged(false);
}
