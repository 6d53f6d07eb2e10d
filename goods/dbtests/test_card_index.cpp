// The card index on the demo shop: the window's filters run on its thread,
// the totals agree with the server's own sums, the derived columns are
// filled, isql-fb returns as many rows for the same statement, a scanned
// GTIN finds its row, and the quantity dialogs refuse what they must.
#include "goods/dbtests/GoodsWindowTest.h"

#include "core/ClientDataSet.h"
#include "core/Currency.h"
#include "core/Rational.h"
#include "core/gui/PartnerForms.h"
#include "core/Wait.h"
#include "datamodule/DataModule.h"
#include "goods/BadSeriesScan.h"
#include "goods/CardIndexQuery.h"
#include "goods/CardsQuery.h"
#include "goods/Summary.h"
#include "goods/gui/CardsForm.h"
#include "goods/gui/GetJoinKartForm.h"
#include "goods/gui/GetNNKartForm.h"
#include "goods/gui/QuantityDialogs.h"
#include "goods/gui/SeeKartForm.h"
#include "goods/gui/GridSearch.h"
#include "gridviews/ZnDBGrid.h"
#include "settings/AppIniFile.h"
#include "gridviews/TreeViewHelper.h"

#include <QTreeWidget>
#include "db/znFib.h"
#include "refbooks/RefElement.h"
#include "refbooks/gui/ComboEdit.h"
#include "core/tests/TestEvents.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSpinBox>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

// An outgoing invoice as the card index sees it: open, taking batches.
class TOutInvoiceForm : public QWidget, public IInterfaceOpen, public IInterfaceIDInInvoicesRows {
    Q_OBJECT
public:
    // Does nothing on purpose: the tests put the window on screen themselves, and the card index
    // asks about its state through the two answers below.
    void Open(int64_t, int64_t) override {}
    // Constant answers: the window reports itself as open and not in the middle of opening, so it
    // counts as ready to take batches as soon as it exists.
    bool IsOpened() override { return true; }
    bool IsOpening() override { return false; }
    // Records the call instead of storing an invoice row. The three lists grow together, so one
    // index describes one call: Rows[0], Quantities[0] and Prices[0] belong to the same batch.
    void AddIDInInvoicesRows(int64_t ID, const TRational& Quantity, Currency Price) override {
        Rows << ID;
        Quantities << Quantity;
        Prices << Price;
    }
    QList<int64_t> Rows;
    QList<TRational> Quantities;
    QList<Currency> Prices;
};

namespace {

// Shared set-up for the card index tests. IDs are looked up by their codes in the demo data, so no
// test depends on the key values the database happened to generate.
class CardIndexTest : public GoodsWindowTest {
protected:
    static int64_t Storage() { return Int(QStringLiteral("select id from orgs where code = 'ST1'")); }
    // The code is pasted into the SQL text as it is, so it must be plain Latin-1 without quotes,
    // as the goods codes used here are.
    static int64_t GoodsID(const char* code) {
        return Int(QStringLiteral("select id from goods where code = '%1'").arg(QString::fromLatin1(code)));
    }
    // Opens the window's result and waits for it.
    static bool OpenAndWait(TCardsForm* F, int64_t Doc = 0, int64_t Row = 0) {
        // Open returns while the reading is still going on, hence the wait. A true result means
        // that the run has ended, not that it succeeded, so callers check IsOpened or the record
        // count afterwards.
        F->Open(Doc, Row);
        return WaitFor([F] { return !F->IsRunning(); });
    }
    // Hands over a bare pointer that the caller owns; the tests put it into a unique_ptr at once.
    // The filter and the order are set here, before the first Open, because the opening builds its
    // statement from these controls.
    static TCardsForm* NewForm() {
        auto* f = new TCardsForm;
        f->NoSave = true;
        f->SetIDStorage(Storage());
        f->EditFiltOstat->setCurrentIndex(1);  // "Ненулевые"
        f->EditOrder->setCurrentIndex(1);      // "Наименование"
        return f;
    }
};

TEST_F(CardIndexTest, NonZeroBalancesOfOneStorageWithTotalsAndDerivedColumns) {
    std::unique_ptr<TCardsForm> f(NewForm());
    f->show();
    ASSERT_TRUE(OpenAndWait(f.get()));
    ASSERT_TRUE(f->IsOpened()) << g_alerts.join(u'\n').toStdString();
    TDataSet* t = f->MainDS();
    // The expected count comes from a separate, much simpler statement with the same two
    // conditions, storage and non-zero balance, so a join in the window's own statement that drops
    // or doubles rows shows up as a difference.
    const int64_t expected =
        Int(QStringLiteral("select count(*) from in_invoices_rows iir join in_invoices ii on ii.id = iir.id_in_invoices "
                           "join in_invoices_rows_reg r on r.id_in_invoices_rows = iir.id where ii.id_storage = %1 and "
                           "r.balance <> 0")
                .arg(Storage()));
    // Without this guard an empty storage would let the next comparison pass as 0 against 0 and
    // the loop below would check nothing.
    ASSERT_GT(expected, 0);
    EXPECT_EQ(t->RecordCount(), expected);
    EXPECT_EQ(f->Pages->currentIndex(), 0);  // "Данные"
    QString previous;
    double sumOut = 0;
    for (t->First(); !t->Eof(); t->Next()) {
        EXPECT_NE(t->FieldByName(QStringLiteral("BALANCE_DBL"))->AsFloat(), 0);
        EXPECT_EQ(t->FieldByName(QStringLiteral("ID_STORAGE_II"))->AsLargeInt(), Storage());
        const QString name = t->FieldByName(QStringLiteral("NAME_GOODS"))->AsString();
        // Equal neighbours are allowed because several batches can share one goods name.
        // QString::compare goes by character codes here, so the check holds as long as the demo
        // names sort the same way in the server's order.
        EXPECT_LE(previous.compare(name), 0) << "ordered by name";
        previous = name;
        EXPECT_FALSE(t->FieldByName(QStringLiteral("PERCENT"))->IsNull());
        EXPECT_FALSE(t->FieldByName(QStringLiteral("MAXPERCENT"))->IsNull());
        // The sum is built in floating point while the window's total is a Currency, which is why
        // the comparison after the loop allows a difference of one hundredth.
        sumOut += t->FieldByName(QStringLiteral("BALANCE_DBL"))->AsFloat() * t->FieldByName(QStringLiteral("PRICE_OUT"))->AsFloat();
    }
    // the totals were gathered while the rows came in
    EXPECT_NEAR(f->Summary()->GetSummaryOut().ToDouble(), sumOut, 0.01);
    EXPECT_NE(f->LabSummaryOut->text(), QStringLiteral("0"));
    // Kept before the totals are worked out again from the loaded rows. Both values are Currency,
    // so this time they must agree exactly, without a tolerance.
    const Currency before = f->Summary()->GetSummaryOut();
    f->ShowSummary(true, true);
    EXPECT_EQ(f->Summary()->GetSummaryOut(), before);

    // the single-card view follows the current row, and its closing releases the button
    f->SetSeeKart(true);
    // A fatal check, since the pointer is used on the following lines.
    ASSERT_NE(f->SeeKart(), nullptr);
    // Nothing waits between this move and the comparisons, so the single-card view has to take
    // over the new row within the call itself.
    t->SetRecNo(3);
    EXPECT_EQ(f->SeeKart()->ValueOf(QStringLiteral("NAME_GOODS")), t->FieldByName(QStringLiteral("NAME_GOODS"))->AsString());
    EXPECT_EQ(f->SeeKart()->ValueOf(QStringLiteral("BALANCE_STRING")),
              t->FieldByName(QStringLiteral("BALANCE_STRING"))->AsString());
    Shot(f->SeeKart(), "see_kart.png");
    f->SeeKart()->close();
    // An object released through deleteLater goes away when its DeferredDelete event is handled,
    // and no event loop is running at this point. Sending that event by hand makes the destruction
    // happen before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(f->SeeKart(), nullptr);
    EXPECT_FALSE(f->ActionSeeKart->isChecked());

    // typing in the name column goes to the first name starting with the letters
    f->Grid->SetSelectedField(t->FieldByName(QStringLiteral("NAME_GOODS")));
    // Starting from the first row makes the later position a result of the typing and not of the
    // earlier SetRecNo.
    t->First();
    f->Grid->setFocus();
    for (QChar c : QStringLiteral("ибу")) {
        // The key code says nothing about the letter, so the search has to take it from the
        // event's text. sendEvent delivers at once, which lets the buffer be checked straight
        // after the loop.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(f->Grid, &press);
        QApplication::sendEvent(f->Grid, &release);
    }
    EXPECT_EQ(f->BufferText->text(), QStringLiteral("ибу"));
    // The letters were typed in lower case and the name starts with a capital, so the search must
    // ignore case.
    EXPECT_TRUE(t->FieldByName(QStringLiteral("NAME_GOODS"))->AsString().startsWith(QStringLiteral("Ибупрофен")));
    // Moving with an arrow key ends the search: the collected letters are dropped, and the next
    // letter would start a new one.
    QTest::keyClick(f->Grid, Qt::Key_Down);
    EXPECT_TRUE(f->BufferText->text().isEmpty());

    // a reload shows the same row again
    t->SetRecNo(2);
    // The ID is remembered rather than the row number or the data set, because the reload may put
    // another data set in place; the result is therefore asked from MainDS again below.
    const int64_t id = t->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    ASSERT_TRUE(OpenAndWait(f.get()));
    EXPECT_EQ(f->MainDS()->FieldByName(QStringLiteral("ID"))->AsLargeInt(), id);
}

TEST_F(CardIndexTest, AStopRightAfterTheCommandKeepsWhatWasReadAndEnablesTheControls) {
    std::unique_ptr<TCardsForm> f(NewForm());
    // The widest balance filter, which gives the thread more to read and the stop a better chance
    // of arriving in time.
    f->EditFiltOstat->setCurrentIndex(0);
    f->Open(0, 0);
    // Checked with no wait in between: Open must come back with the thread still at work and the
    // second page locked for that time.
    EXPECT_TRUE(f->IsRunning());
    EXPECT_FALSE(f->Pages->widget(1)->isEnabled());
    // The wait object is reached as a child of the window, and setting its stop flag is how the
    // test asks the reading to end early.
    TMyWait* wait = f->findChild<TMyWait*>();
    ASSERT_NE(wait, nullptr);
    wait->SetStopped(true);
    ASSERT_TRUE(WaitFor([&f] { return !f->IsRunning(); }));
    // Whatever was read before the stop is in the grid (here often nothing yet).
    EXPECT_EQ(f->Grid->DataSet(), f->MainDS());
    // How far the reading got depends on timing, so no row count is expected. The rule that must
    // hold either way is that the window calls itself open exactly when it has a data set.
    EXPECT_EQ(f->IsOpened(), f->MainDS() != nullptr);
    EXPECT_TRUE(f->Pages->widget(1)->isEnabled());
    EXPECT_TRUE(f->ActionOpen->isEnabled());
}

TEST_F(CardIndexTest, OneGoodsItemAndItsDerivedColumnsMatchTheRules) {
    std::unique_ptr<TCardsForm> f(NewForm());
    const int64_t analgin = GoodsID("0101001");
    f->SetIDGoods(analgin);
    EXPECT_EQ(f->GetIDGoods(), analgin);
    ASSERT_TRUE(OpenAndWait(f.get()));
    ASSERT_TRUE(f->IsOpened());
    TDataSet* t = f->MainDS();
    ASSERT_GT(t->RecordCount(), 0);
    const TPricingRules rules;
    for (t->First(); !t->Eof(); t->Next()) {
        EXPECT_EQ(t->FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt(), analgin);
        // The row's prices are read back from the finished data set and put through the same
        // calculation again, so the stored columns must equal what CalcCardIndexRow gives for
        // them.
        TCardIndexRowPrices r = ReadCardIndexRowPrices(t);
        // These two inputs belong to the pricing settings and not to the batch, so they are filled
        // in from the rules before the calculation.
        r.SettingFirstNacenType = rules.Params().FirstNacenType;
        r.SettingFirstPercFormulaGNVLS = rules.Params().FirstPercentFormulaGNVLS;
        const TCardIndexRowCalc c = CalcCardIndexRow(r, rules);
        EXPECT_DOUBLE_EQ(t->FieldByName(QStringLiteral("PERCENT"))->AsFloat(), c.Percent);
        EXPECT_DOUBLE_EQ(t->FieldByName(QStringLiteral("PERCENT_IN"))->AsFloat(), c.PercentIn);
        EXPECT_DOUBLE_EQ(t->FieldByName(QStringLiteral("MAXPRICE_OUT"))->AsFloat(), c.MaxPriceOut.ToDouble());
        // the markup of the sale over the supplier's price, as a person works it out
        const double out = r.PriceOut.ToDouble(), in = r.PriceCards.ToDouble();
        // The plain ratio equals the markup when both NDS values agree; with different ones the
        // prices are not directly comparable. A zero purchase price would mean dividing by zero.
        // For example, 120 sold against 100 bought gives (1.2 - 1) * 100 = 20.
        if (in > 0 && r.NDSOut == r.NDSCards)
            EXPECT_NEAR(c.Percent, (out / in - 1) * 100, 0.01);
    }
}

TEST_F(CardIndexTest, VitalGoodsWithoutRegistryPricesTakeTheirColour) {
    // Both colours are written before the window is created, so it finds them whenever it reads
    // the settings. They differ from each other so that a mix-up of text and background would be
    // noticed.
    AppIniFile()->WriteInteger(QStringLiteral("common"), QStringLiteral("ColorNullPriceRegAll"), 0x00FF00);
    AppIniFile()->WriteInteger(QStringLiteral("common"), QStringLiteral("ColorNullPriceRegAllBg"), 0x0000AA);
    std::unique_ptr<TCardsForm> f(NewForm());
    f->EditIsLiveNeed->setCurrentIndex(1);  // "Только ЖНВЛС"
    ASSERT_TRUE(OpenAndWait(f.get()));
    TDataSet* t = f->MainDS();
    int row = -1;
    for (t->First(); !t->Eof(); t->Next())
        if (t->FieldByName(QStringLiteral("PRICE_RP"))->AsFloat() == 0 &&
            t->FieldByName(QStringLiteral("PRICE_REGISTRY_CARDS"))->AsFloat() == 0) {
            // RecNo counts from 1 while the grid's rows count from 0, so the third record is grid
            // row 2. If no row fits, the value stays at -1.
            row = t->RecNo() - 1;
            break;
        }
    // Stops here with a readable reason if the demo data has no such batch, instead of asking the
    // grid about row -1.
    ASSERT_GE(row, 0) << "a vital batch without registry prices";
    const int column = f->Grid->Columns().ColumnByFieldName(QStringLiteral("PRICE_OUT"))->Index();
    TCellFont font;
    TColor bg = clNone;
    bool highlight = false;
    f->Grid->GetCellParams(row, column, font, bg, highlight);
    EXPECT_EQ(font.Color, 0x00FF00);
    EXPECT_EQ(bg, 0x0000AA);
    // the name column keeps its colours
    const int name = f->Grid->Columns().ColumnByFieldName(QStringLiteral("NAME_GOODS"))->Index();
    // The same variables go in again, with bg still holding the vital-goods colour from the first
    // call. The check below passes only if GetCellParams sets the background anew for this cell.
    f->Grid->GetCellParams(row, name, font, bg, highlight);
    EXPECT_NE(bg, 0x0000AA);
}

TEST_F(CardIndexTest, MarkedRowsFilterTheListAndItsTotals) {
    std::unique_ptr<TCardsForm> f(NewForm());
    ASSERT_TRUE(OpenAndWait(f.get()));
    TDataSet* t = f->MainDS();
    const int all = t->RecordCount();
    // Records 1 and 3 are marked below, so at least four rows are needed for one to remain
    // unmarked on the far side of them.
    ASSERT_GT(all, 3);
    double expected = 0;
    for (int rec : {1, 3}) {
        t->SetRecNo(rec);
        f->SelectOne();
        // Read after SelectOne, so marking must leave the cursor on the same row; otherwise
        // another batch's sum would be added.
        expected += t->FieldByName(QStringLiteral("BALANCE_DBL"))->AsFloat() * t->FieldByName(QStringLiteral("PRICE_OUT"))->AsFloat();
    }
    EXPECT_EQ(f->SelectedCount(), 2);
    f->SetFilterSelected(true);
    EXPECT_EQ(t->RecordCount(), 2);
    // The totals have to be worked out again for the rows that passed the filter, not kept from
    // the full list.
    EXPECT_NEAR(f->Summary()->GetSummaryOut().ToDouble(), expected, 0.01);
    // With 10 rows and 2 of them marked, inverting leaves 8 marked. The filter is still on, so the
    // visible count must move to 8 as well, although the walk had to reach rows that were hidden
    // when it began.
    f->SelectAll(2);  // invert, walking every row even while filtered
    EXPECT_EQ(f->SelectedCount(), all - 2);
    EXPECT_EQ(t->RecordCount(), all - 2);
    EXPECT_TRUE(f->Pages->isEnabled());
    f->SetFilterSelected(false);
    EXPECT_EQ(t->RecordCount(), all);
    // Clears the marks. The filter was switched off first, so an empty selection does not leave an
    // empty list behind.
    f->SelectAll(1);
    EXPECT_EQ(f->SelectedCount(), 0);
}

TEST_F(CardIndexTest, PrimarySupplierListLimitsTheRows) {
    std::unique_ptr<TCardsForm> f(NewForm());
    // Takes some supplier with a batch in this storage; which one does not matter. The balance is
    // not asked for, while the window still hides zero balances, so the demo data must give this
    // supplier a batch with a balance.
    const int64_t supplier = Int(QStringLiteral("select first 1 c.id_orgs from cards c join in_invoices_rows iir on iir.id_cards = c.id "
                                                "join in_invoices ii on ii.id = iir.id_in_invoices where ii.id_storage = %1")
                                     .arg(Storage()));
    ASSERT_NE(supplier, 0);
    TTreeViewHelper* h = TTreeViewHelper::GetHelper(f->ListOrgsFirst);
    // Goes through the tree's helper, as a click on the check box would, and expects the
    // single-supplier field to follow at once.
    h->SetChecked(true, supplier);
    // the field follows the single checked entry, and the checks follow the field
    EXPECT_EQ(f->OrgFirstRef->IDInt(), supplier);
    // The other direction: NewForm set the storage through its field, and the list of storages
    // must show exactly that one as checked.
    TTreeViewHelper* storages = TTreeViewHelper::GetHelper(f->ListStorages);
    EXPECT_EQ(storages->GetCheckedIDsArr(), QList<qint64>{Storage()});
    ASSERT_TRUE(OpenAndWait(f.get()));
    TDataSet* t = f->MainDS();
    ASSERT_GT(t->RecordCount(), 0);
    for (t->First(); !t->Eof(); t->Next())
        EXPECT_EQ(t->FieldByName(QStringLiteral("ID_ORGS_CARDS"))->AsLargeInt(), supplier);
}

TEST_F(CardIndexTest, ABadNumberStopsTheOpeningAndAScanFindsItsRow) {
    std::unique_ptr<TCardsForm> f(NewForm());
    // The last character is a letter, so the text is not a whole number although it starts like
    // one.
    f->EditNomerNakl->setText(QStringLiteral("12а"));
    f->Open(0, 0);
    // No wait is needed: the refusal comes while the statement is being built, within Open itself
    // and before a thread is started.
    EXPECT_FALSE(f->IsRunning());
    EXPECT_TRUE(f->Pages->isEnabled());
    // The recorded alerts have the form title, bar, text. A message without a real title therefore
    // starts with a blank and a bar, as in the checks further down.
    EXPECT_TRUE(g_alerts.contains(QStringLiteral("Ошибка при генерации запроса по картотеке|Номер внутренней накладной в "
                                                 "фильтре указан некорректно (некорректное целое число)")));
    EXPECT_FALSE(f->IsOpened());
    // Actions that need a result must refuse in words when there is none. The two refusals differ
    // by the exclamation mark, so each is matched by its own text.
    f->ShowInInvoice();
    EXPECT_TRUE(g_alerts.contains(QStringLiteral(" |Таблица не открыта")));
    f->PrintList();
    EXPECT_TRUE(g_alerts.contains(QStringLiteral(" |Таблица не открыта!")));
    // the print variables
    Variant v;
    // The variables are answered from the filter controls, so they work without an open table. The
    // spellings mix upper and lower case on purpose: the lookup must not depend on it.
    f->NeedData(QStringLiteral("VARSTORAGE"), v);
    EXPECT_EQ(v.ToInt64(), Storage());
    f->NeedData(QStringLiteral("VarStorageName"), v);
    EXPECT_EQ(v.ToString(), QStringLiteral("Аптека №1 — торговый зал"));
    f->NeedData(QStringLiteral("VARSort"), v);
    EXPECT_EQ(v.ToString(), QStringLiteral("Наименование"));
    f->NeedData(QStringLiteral("VArFilterBalances"), v);
    EXPECT_EQ(v.ToString(), QStringLiteral("Ненулевые"));

    // The wrong number has to go, or the next opening would be refused for the same reason.
    f->EditNomerNakl->clear();
    f->EditFiltOstat->setCurrentIndex(0);
    ASSERT_TRUE(OpenAndWait(f.get()));
    TDataSet* t = f->MainDS();
    // a GTIN of the second row, with no barcode equal to it
    t->SetRecNo(2);
    // Kept by ID, since the two openings that lie around the update do not promise the same data
    // set object.
    const int64_t second = t->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    // Changes the database behind the window's back. The rows already loaded do not know the new
    // code, which is why the list is opened once more before the search.
    DB()->ExecuteImmediate(QStringLiteral("update cards set gtin = '04601234567890' where id = %1")
                               .arg(t->FieldByName(QStringLiteral("ID_CARDS"))->AsLargeInt()));
    ASSERT_TRUE(OpenAndWait(f.get()));
    t = f->MainDS();
    // Moves away from the second row, so that standing on it afterwards can only come from the
    // search.
    t->First();
    EXPECT_TRUE(f->FindBarcode(QStringLiteral("04601234567890")));
    EXPECT_EQ(t->FieldByName(QStringLiteral("ID"))->AsLargeInt(), second);
    EXPECT_FALSE(f->FindBarcode(QStringLiteral("999")));
    EXPECT_TRUE(g_alerts.contains(QStringLiteral(" |Штрихкод 999 не найден")));
}

TEST_F(CardIndexTest, TextsThatCannotFitTheirColumnStopTheOpeningNamingTheField) {
    std::unique_ptr<TCardsForm> f(NewForm());
    // One refused input per entry: the field, the check box to tick with it or null for none, the
    // text and the expected message. The barcode limit is two characters shorter with the box
    // ticked, so 99 characters are refused there although they would pass without it.
    const struct {
        QLineEdit* Edit;
        QCheckBox* Like;
        QString Text;
        const char* Alert;
    } cases[] = {
        {f->EditCard, nullptr, QStringLiteral("12б"), "Поле \"№ карточки\": ожидается целое число, введено \"12б\"."},
        {f->EditCard, f->CheckCardLike, QStringLiteral("абв"), "Поле \"№ карточки\": ожидается целое число, введено \"абв\"."},
        {f->EditBarCode, nullptr, QString(101, u'4'), "Поле \"Штрих-код\": введено 101 символ, а допускается не больше 100 символов."},
        {f->EditBarCode, f->CheckBarcodeLike, QString(99, u'4'), "Поле \"Штрих-код\": введено 99 символов, а допускается не больше 98 символов."},
        {f->EditIDInvoice, nullptr, QStringLiteral("x1"), "Поле \"Накладная (ID)\": ожидается целое число, введено \"x1\"."},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so that the message found below was raised by this opening.
        g_alerts.clear();
        c.Edit->setText(c.Text);
        if (c.Like)
            c.Like->setChecked(true);
        f->Open(0, 0);
        EXPECT_FALSE(f->IsRunning());
        EXPECT_TRUE(g_alerts.contains(QStringLiteral("Ошибка при генерации запроса по картотеке|") + QString::fromUtf8(c.Alert)))
            << g_alerts.join('\n').toStdString();
        EXPECT_FALSE(f->IsOpened());
        // Puts the field and the box back, or the next case would be stopped by this one's text
        // and report the wrong field.
        c.Edit->clear();
        if (c.Like)
            c.Like->setChecked(false);
    }
    // A list without rows shows no markup rather than the 100% of a zero purchase sum.
    f->EditBarCode->setText(QStringLiteral("0000000000000"));
    ASSERT_TRUE(OpenAndWait(f.get()));
    EXPECT_EQ(f->MainDS()->RecordCount(), 0);
    EXPECT_EQ(f->LabPercents->text(), QStringLiteral("(0%) 0,00"));
}

TEST_F(CardIndexTest, IsqlFetchesAsManyRowsForTheSameStatement) {
    if (IsqlPath().isEmpty())
        GTEST_SKIP() << "isql-fb not available";
    std::unique_ptr<TCardsForm> f(NewForm());
    // The statement is built from the window's own filter, so the external tool runs the same
    // conditions that the window uses.
    TCardIndexFilter filter = f->Filter();
    const TCardIndexStatement st = BuildCardIndexSQL(filter, [](const QString& T, const QStringList& Fl, const QString& A,
                                                                const QString& S) {
        // Mind the order of the last two arguments: the callback receives A before S, while
        // GetFieldsSQL takes S before A.
        return DM()->GetFieldsSQL(T, Fl, false, S, A);
    });
    // The text goes to isql as it stands, with nobody to supply parameter values, so a statement
    // with parameters could not be run this way.
    ASSERT_TRUE(st.Params.isEmpty());  // the storage by number, the balance filter without a value
    ASSERT_TRUE(OpenAndWait(f.get()));
    const int rows = f->MainDS()->RecordCount();
    ASSERT_GT(rows, 0);
    f.reset();
    QString err;
    // The statement without its last line becomes a derived table whose rows are counted. This
    // compares like with like as long as the last line does not affect the number of rows, as is
    // the case for an ordering clause.
    const QString out =
        RunIsql("select count(*) as N from (\n" + st.Lines.mid(0, st.Lines.size() - 1).join(u'\n') + "\n);\n", err);
    ASSERT_TRUE(err.isEmpty()) << err.toStdString();
    // The output has a column heading above the figure, so the digits at the very end of the
    // trimmed text are taken.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(\\d+)\\s*$")).match(out.trimmed());
    ASSERT_TRUE(m.hasMatch()) << out.toStdString();
    EXPECT_EQ(m.captured(1).toInt(), rows);
}

TEST_F(CardIndexTest, RowsOrderedOnTheThreadFollowTheEnginesOrderWithTheSameRowsAndTotals) {
    // Every ordering: the engine ordering the statement (as it did) against
    // the thread reading it unordered and ordering the rows itself.
    std::unique_ptr<TCardsForm> f(NewForm());
    TCardIndexFilter filter = f->Filter();
    // Storage and balance limits are lifted to get as many different rows as possible, including
    // equal and missing values in the ordering columns.
    filter.Storage = {};
    filter.FiltOstat = 0;  // zero and negative balances as well
    const auto fieldsSQL = [](const QString& T, const QStringList& Fl, const QString& A, const QString& S) {
        return DM()->GetFieldsSQL(T, Fl, false, S, A);
    };
    for (int order = 0; order < CardIndexOrderItems().size(); ++order) {
        // Adds the name of the ordering to a failure message, since the same checks run once per
        // ordering.
        SCOPED_TRACE(CardIndexOrderItems()[order].toStdString());
        filter.Order = order;
        const TCardIndexStatement st = BuildCardIndexSQL(filter, fieldsSQL);
        ASSERT_FALSE(st.OrderFields.isEmpty());
        // The statement has two texts: Text, run below as the reference, and FetchText for the
        // thread, which must not end with the ordering clause.
        EXPECT_FALSE(st.FetchText().endsWith(CardIndexOrderClause(order)));
        std::unique_ptr<TClientDataSet> engine(DM()->ReadQuery(st.Text(), {}));
        TSummary engineSum;
        // Reference totals, worked out from the finished table instead of during the reading.
        CardIndexSummaryFromTable(engineSum, engine.get());

        TClientDataSet local;
        auto* th = new TDBCardsThread(true);
        // The thread object must outlive its run, because its error message and totals are read
        // afterwards. It also fills a local data set, so the run has to be over before this scope
        // is left.
        th->FreeOnTerminate = false;
        th->SetReturnData(&local);
        th->SetStatement(st);
        bool ended = false;
        // The handler writes to a local variable by reference, which is valid because the test
        // stays in this scope until the flag is set.
        th->OnTerminate = [&ended](TDBThread*) { ended = true; };
        th->Start();
        ASSERT_TRUE(WaitFor([&ended] { return ended; }));
        // Ownership is taken after the run has ended, so the destructor does not meet a thread
        // that is still working.
        std::unique_ptr<TDBCardsThread> done(th);
        ASSERT_TRUE(th->ExceptionMessage().isEmpty()) << th->ExceptionMessage().toStdString();

        ASSERT_GT(engine->RecordCount(), 3);
        // Fatal, because the loop below moves both data sets in step and checks the end of one of
        // them.
        ASSERT_EQ(local.RecordCount(), engine->RecordCount());
        // OrderFields holds the ordering columns as a list separated by semicolons, and these are
        // compared row by row. The ID is collected apart, because rows with equal keys may stand
        // in a different order on the two sides.
        const QStringList keys = st.OrderFields.split(u';');
        QList<int64_t> engineIDs, localIDs;
        engine->First();
        int row = 0;
        for (local.First(); !local.Eof(); local.Next(), engine->Next(), ++row) {
            for (const QString& k : keys) {
                TField* mine = local.FieldByName(k);
                TField* theirs = engine->FieldByName(k);
                // a time of day reads as a time on one side and a date-time on the other
                if (ValueClassOf(mine->DataType()) == TValueClass::DateTime && !mine->IsNull())
                    ASSERT_DOUBLE_EQ(mine->AsFloat(), theirs->AsFloat()) << "row " << row << ", " << k.toStdString();
                else
                    ASSERT_EQ(mine->AsString(), theirs->AsString()) << "row " << row << ", " << k.toStdString();
            }
            engineIDs << engine->FieldByName(QStringLiteral("ID"))->AsLargeInt();
            localIDs << local.FieldByName(QStringLiteral("ID"))->AsLargeInt();
        }
        // Sorting removes the differences among ties: two batches with the same name may come as
        // 7, 9 on one side and 9, 7 on the other, and both lists become 7, 9. A lost or doubled
        // row still makes them differ.
        std::sort(engineIDs.begin(), engineIDs.end());
        std::sort(localIDs.begin(), localIDs.end());
        EXPECT_EQ(localIDs, engineIDs);
        // The sums do not depend on the order of the rows, so the Currency totals must match
        // exactly.
        EXPECT_EQ(th->Summary()->GetSummaryOut(), engineSum.GetSummaryOut());
        EXPECT_EQ(th->Summary()->GetSummarySup(), engineSum.GetSummarySup());
        EXPECT_EQ(th->Summary()->GetSummaryIn(), engineSum.GetSummaryIn());
    }
}

TEST_F(CardIndexTest, ScanMarkAndQuarantine) {
    std::unique_ptr<TCardsForm> f(NewForm());
    g_alerts.clear();
    // Nothing has been opened yet: the scan must return an empty result and the lock must return
    // false, each with its own message.
    EXPECT_EQ(f->ScanBadSeries(false).Added, 0);
    EXPECT_TRUE(g_alerts.contains(QStringLiteral(" |Необходимо сначала открыть данные, по которым будет проходить запрос")));
    EXPECT_FALSE(f->ToggleBlock());
    EXPECT_TRUE(g_alerts.contains(QStringLiteral(" |Таблица не открыта")));
    ASSERT_TRUE(OpenAndWait(f.get()));
    TDataSet* t = f->MainDS();

    // the demo letter names the series of one batch: the scan links it once,
    // a second scan finds nothing new
    TBadSeriesScanResult first = f->ScanBadSeries(false);
    int found = 0;
    // KindCounts has one counter per kind. Adding them up checks that one batch was found without
    // fixing which kind the demo letter belongs to.
    for (int k : first.KindCounts) found += k;
    EXPECT_EQ(found, 1);
    EXPECT_EQ(first.Added, 1);
    EXPECT_TRUE(f->Pages->isEnabled());
    EXPECT_TRUE(f->IsOpened());
    // The counters start at index 0 while TYPE_BS starts at 1, so a batch counted at index 0 is
    // looked up as kind 1. Locate also makes it the current row, which the following steps work
    // on.
    EXPECT_TRUE(t->Locate(QStringLiteral("TYPE_BS"), Variant(first.KindCounts.indexOf(1) + 1)));
    const int64_t card = t->FieldByName(QStringLiteral("ID_CARDS"))->AsLargeInt();
    EXPECT_EQ(Int(QStringLiteral("select count(*) from cards_bs where id_cards = %1").arg(card)), 1);
    TBadSeriesScanResult second = f->ScanBadSeries(false);
    // Repeating the scan must change nothing: the link exists already, so it is neither added
    // again nor altered nor removed.
    EXPECT_EQ(second.Added + second.Changed + second.Removed, 0);
    EXPECT_EQ(first.Text(BadSeriesKindCaptions(DM()->Statements())).count(QStringLiteral("Всего : 1 позиций.")), 1);

    // F5 marks the card processed; the mark survives a reload and hides the
    // row from "Все пустые" under the rejected-series filter
    ASSERT_TRUE(f->ToggleChecked());
    EXPECT_TRUE(g_alerts.contains(QStringLiteral(" |Отметка об обработке установлена")));
    // cards_checked is looked up by the card's own ID, so the mark belongs to the card and not to
    // the single batch.
    EXPECT_EQ(Int(QStringLiteral("select count(*) from cards_checked where id = %1").arg(card)), 1);
    f->FilterBadSeries->setChecked(true);
    ASSERT_TRUE(OpenAndWait(f.get()));
    t = f->MainDS();
    ASSERT_GE(t->RecordCount(), 1);
    EXPECT_FALSE(t->FieldByName(QStringLiteral("ID_CARDS_CHECKED"))->IsNull());
    f->CheckIsChecked->setCurrentIndex(2);  // "Все пустые"
    ASSERT_TRUE(OpenAndWait(f.get()));
    // The only rejected card in the list carries the mark by now, so asking for unmarked ones
    // leaves nothing.
    EXPECT_EQ(f->MainDS()->RecordCount(), 0);
    // Brings the marked card back into the list. ToggleChecked works on the current row, and the
    // previous filter had left none.
    f->CheckIsChecked->setCurrentIndex(1);  // "Все помеченные"
    ASSERT_TRUE(OpenAndWait(f.get()));
    t = f->MainDS();
    ASSERT_GE(t->RecordCount(), 1);
    ASSERT_TRUE(f->ToggleChecked());
    EXPECT_TRUE(g_alerts.contains(QStringLiteral(" |Отметка об обработке снята")));
    EXPECT_EQ(Int(QStringLiteral("select count(*) from cards_checked where id = %1").arg(card)), 0);

    // the current row and the marked ones go into the report of detected rejected series
    f->AskReportParams = [](int& Choice, TDateTime&, QString& Comment) {
        // Answers the report's question without a dialog: the values go back by reference, and
        // true means that it was accepted. The date stays as it was passed in.
        Choice = 1;
        Comment = QStringLiteral("проверено");
        return true;
    };
    const int64_t before = Int(QStringLiteral("select count(*) from bad_series_report"));
    // No row has been marked in this test, so the current row alone is placed and the count is 1.
    EXPECT_EQ(f->PlaceInBadSeriesReport(), 1);
    EXPECT_EQ(Int(QStringLiteral("select count(*) from bad_series_report")), before + 1);
    EXPECT_EQ(Str(QStringLiteral("select first 1 comments from bad_series_report order by id desc")),
              QStringLiteral("проверено"));
    EXPECT_EQ(f->bsCheckRec, 1);
    // Asked again, in case placing the row in the report has replaced the data set.
    t = f->MainDS();

    // quarantine: asked, switched in the database, shown in the row
    QString asked;
    // Agrees to everything and keeps the wording, so the checks below can tell which way the lock
    // was about to be switched.
    f->Confirm = [&](const QString& Q) { asked = Q; return true; };
    const int64_t row = t->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    ASSERT_TRUE(f->ToggleBlock());
    EXPECT_EQ(asked, QStringLiteral("Установить блокировку для указанного товара?"));
    // Read without a reload in between: the change must appear both in the loaded row and, as the
    // next query shows, in the database.
    EXPECT_EQ(t->FieldByName(QStringLiteral("BLOCKISENABLED"))->AsInteger(), 1);
    EXPECT_EQ(Int(QStringLiteral("select isenabled from in_invoices_rows_block where id = %1").arg(row)), 1);
    ASSERT_TRUE(f->ToggleBlock());
    EXPECT_EQ(asked, QStringLiteral("Снять с блокировки?"));
    EXPECT_EQ(t->FieldByName(QStringLiteral("BLOCKISENABLED"))->AsInteger(), 0);
    // From here on the user declines. The lock was off after the previous step, so finding 0 again
    // shows that nothing was written.
    f->Confirm = [](const QString&) { return false; };
    EXPECT_FALSE(f->ToggleBlock());
    EXPECT_EQ(Int(QStringLiteral("select isenabled from in_invoices_rows_block where id = %1").arg(row)), 0);
}

TEST_F(CardIndexTest, CardChoiceListsTheBatchesOfAGoodsItemWithTheirBalance) {
    AppIniFile()->WriteInteger(QStringLiteral("common"), QStringLiteral("ColorNullPriceRegAll"), 0x00FF00);
    // There is one such window at a time, and Instance gives the same pointer. The test deletes it
    // itself at the end and then expects Instance to be null.
    auto* f = TGetNNKartForm::CreateOrShow();
    ASSERT_EQ(TGetNNKartForm::Instance(), f);
    const int64_t analgin = GoodsID("0101001");
    f->SetIDStorage(Storage());
    f->EditNull->setCurrentIndex(0);
    f->SetIDGoods(analgin);
    // The start is delayed, so there is a moment when the thread is not running because it has not
    // begun. Waiting for IsRunning alone could end too early, hence both conditions.
    ASSERT_TRUE(WaitFor([f] { return !f->StartPending() && !f->IsRunning(); }));
    ASSERT_NE(f->DataSet(), nullptr);
    EXPECT_EQ(f->DataSet()->RecordCount(), 2);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Карточки товаров с ID товара: %1 : Анальгин табл. 500мг №20").arg(analgin));
    // the total balance as the server adds it up
    TClientDataSet sums;
    // A balance is a fraction whose denominator may be null, which counts as 1. The cast keeps the
    // division from being done in whole numbers: 5 over 2 must add 2.5, not 2.
    const Variant n = FibQueryValueDB(QStringLiteral("select sum(cast(r.balance as double precision)/coalesce(r.balance_dnmr,1)) "
                                                     "from in_invoices_rows iir join in_invoices ii on ii.id = iir.id_in_invoices "
                                                     "join in_invoices_rows_reg r on r.id_in_invoices_rows = iir.id "
                                                     "where iir.id_goods = %1 and ii.id_storage = %2 and r.balance <> 0")
                                          .arg(analgin)
                                          .arg(Storage()),
                                      {}, DB());
    EXPECT_DOUBLE_EQ(TRational(f->LabKol->text()).ToDouble(), n.ToDouble());
    // the exact sum as Python's fractions work it out
    if (const QString python = QStandardPaths::findExecutable(QStringLiteral("python3")); !python.isEmpty()) {
        // The server's sum is a floating-point value, so it cannot prove an exact fraction. This
        // second opinion is skipped where python3 is not installed.
        QStringList terms;
        for (f->DataSet()->First(); !f->DataSet()->Eof(); f->DataSet()->Next()) {
            TField* d = f->DataSet()->FieldByName(QStringLiteral("BALANCE_DNMR"));
            // Each row becomes one Fraction term, with a null denominator written as 1. The sum
            // starts from Fraction(0), so the script would print 0 and 1 even for no terms.
            terms << QStringLiteral("Fraction(%1,%2)")
                         .arg(f->DataSet()->FieldByName(QStringLiteral("BALANCE"))->AsLargeInt())
                         .arg(d->IsNull() ? 1 : d->AsInteger());
        }
        TTestProcess p;
        p.start(python, {QStringLiteral("-c"), QStringLiteral("from fractions import Fraction; s = sum([%1], Fraction(0)); "
                                                              "print(s.numerator, s.denominator)")
                                                   .arg(terms.join(u','))});
        ASSERT_TRUE(p.waitForFinished(kTestEventWaitMs));
        const QStringList nd = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(u' ');
        ASSERT_EQ(nd.size(), 2);
        TRational shown(f->LabKol->text());
        // Python keeps its fractions in lowest terms, so the displayed value must be reduced as
        // well before numerators and denominators are compared one by one.
        shown.Normalize();
        EXPECT_EQ(shown.Numerator, nd[0].toLongLong()) << f->LabKol->text().toStdString();
        EXPECT_EQ(shown.Denominator, nd[1].toInt()) << f->LabKol->text().toStdString();
    }
    for (f->DataSet()->First(); !f->DataSet()->Eof(); f->DataSet()->Next())
        EXPECT_FALSE(f->DataSet()->FieldByName(QStringLiteral("PERCENT"))->IsNull());
    Shot(f, "card_choice.png");
    // Анальгин is a vital drug without registry prices: its prices take that colour
    f->DataSet()->First();
    // The colour applies only when both registry prices are zero. The else branch fails the test,
    // so a change in the demo data cannot quietly skip the check.
    if (f->DataSet()->FieldByName(QStringLiteral("PRICE_RP"))->AsFloat() == 0 &&
        f->DataSet()->FieldByName(QStringLiteral("PRICE_REGISTRY_CARDS"))->AsFloat() == 0) {
        TCellFont font;
        TColor bg = clNone;
        bool highlight = false;
        f->DBGrid->GetCellParams(0, f->DBGrid->Columns().ColumnByFieldName(QStringLiteral("PRICE_OUT"))->Index(), font, bg,
                                 highlight);
        EXPECT_EQ(font.Color, 0x00FF00);
    } else
        ADD_FAILURE() << "the demo gives Анальгин a registry price";

    // a scanned code becomes the current card's barcode after the question
    QString asked;
    f->Confirm = [&](const QString& Q) { asked = Q; return true; };
    f->ThName = QStringLiteral("Анальгин");
    const int64_t card = f->DataSet()->FieldByName(QStringLiteral("ID_CARDS"))->AsLargeInt();
    // Takes away the one right needed to edit barcodes and leaves the others granted. The refusal
    // must come before the question, which is why the recorded question has to be still empty.
    SetAccessRightCheck([](const QString& Key) { return Key != QStringLiteral("OPER:IN_INVOICES:EDIT:BODY:BARCODES"); });
    g_alerts.clear();
    EXPECT_FALSE(f->SaveScanCode(QStringLiteral("2000000000017")));
    EXPECT_TRUE(asked.isEmpty());
    ASSERT_EQ(g_alerts.size(), 1);  // refused in words
    EXPECT_TRUE(g_alerts.last().contains(QStringLiteral("|Нет прав: "))) << g_alerts.last().toStdString();
    // Grants everything again, for the successful save and for the rest of the test.
    SetAccessRightCheck([](const QString&) { return true; });
    ASSERT_TRUE(f->SaveScanCode(QStringLiteral("2000000000017")));
    EXPECT_EQ(asked, QStringLiteral("Вы хотите определить штрихкод '2000000000017' для 'Анальгин' ?"));
    EXPECT_EQ(Str(QStringLiteral("select barcode from cards where id = %1").arg(card)), QStringLiteral("2000000000017"));
    // Saving a code makes the window load its rows again. The data set must not be touched before
    // that is over.
    ASSERT_TRUE(WaitFor([f] { return !f->StartPending() && !f->IsRunning(); }));

    // typing over the barcode column asks the code, starting with the key typed
    // (for the other batch)
    f->DataSet()->First();
    // The goods item has two batches. If the first one already has the new code, the last one is
    // the other, so the next code goes to a different card.
    if (f->DataSet()->FieldByName(QStringLiteral("ID_CARDS"))->AsLargeInt() == card)
        f->DataSet()->Last();
    // The selected column decides what typing does, so the cursor has to be on the barcode before
    // the key is sent.
    f->DBGrid->SetSelectedField(f->DataSet()->FieldByName(QStringLiteral("BARCODE")));
    QString started;
    f->AskBarcode = [&](QString& Code) {
        // Code works both ways: it arrives holding the key just typed and leaves holding the full
        // code to be saved.
        started = Code;
        Code = QStringLiteral("2000000000024");
        return true;
    };
    QKeyEvent press(QEvent::KeyPress, Qt::Key_2, Qt::NoModifier, QStringLiteral("2"));
    QApplication::sendEvent(f->DBGrid, &press);
    EXPECT_EQ(started, QStringLiteral("2"));
    EXPECT_EQ(Str(QStringLiteral("select barcode from cards where id = %1")
                      .arg(f->DataSet()->FieldByName(QStringLiteral("ID_CARDS"))->AsLargeInt())),
              QStringLiteral("2000000000024"));
    ASSERT_TRUE(WaitFor([f] { return !f->StartPending() && !f->IsRunning(); }));

    // the same code finds the batch by barcode, over every storage
    f->EditNull->setCurrentIndex(3);
    f->SetBarcode(QStringLiteral("2000000000017"));
    ASSERT_TRUE(WaitFor([f] { return !f->StartPending() && !f->IsRunning(); }));
    ASSERT_NE(f->DataSet(), nullptr);
    // One row, because the other batch was given a different code a moment ago. The search by
    // barcode has also taken the place of the goods item chosen earlier, as the title shows.
    EXPECT_EQ(f->DataSet()->RecordCount(), 1);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Карточки товаров со штрихкодом: 2000000000017"));
    delete f;
    EXPECT_EQ(TGetNNKartForm::Instance(), nullptr);
}

TEST_F(CardIndexTest, JoinedCardChoiceListsEveryStorageWithOneBalanceString) {
    const int64_t analgin = GoodsID("0101001");
    TGetJoinKartForm f;
    f.EditFilterOstat->setCurrentIndex(0);
    // Loads the rows within the call: the data set is used right after it without waiting.
    f.SetThID_GOODS(analgin);
    TClientDataSet* t = f.TaThis();
    ASSERT_TRUE(t->Active());
    // There is no condition on the storage here, unlike in the other tests, because this window
    // lists the batches of all of them.
    const int64_t nonZero = Int(QStringLiteral("select count(*) from in_invoices_rows iir join in_invoices_rows_reg r on "
                                               "r.id_in_invoices_rows = iir.id where iir.id_goods = %1 and r.balance <> 0")
                                    .arg(analgin));
    EXPECT_EQ(t->RecordCount(), nonZero);
    int balanceStrings = 0;
    for (int i = 0; i < t->FieldCount(); ++i)
        balanceStrings += t->Fields(i)->FieldName().compare(QLatin1String("BALANCE_STRING"), Qt::CaseInsensitive) == 0;
    EXPECT_EQ(balanceStrings, 1);
    TRational total(0);
    for (t->First(); !t->Eof(); t->Next()) {
        // Adds exact fractions, again with a null denominator read as 1, so the label can be
        // compared as text without rounding.
        total = total + TRational(t->FieldByName(QStringLiteral("BALANCE"))->AsLargeInt(),
                                  t->FieldByName(QStringLiteral("BALANCE_DNMR"))->IsNull()
                                      ? 1
                                      : t->FieldByName(QStringLiteral("BALANCE_DNMR"))->AsInteger());
        EXPECT_FALSE(t->FieldByName(QStringLiteral("PERCENT_FIRST"))->IsNull());
    }
    EXPECT_EQ(f.LabKol->text(), total.AsNormString());
    EXPECT_TRUE(f.windowTitle().endsWith(QStringLiteral(" : Анальгин табл. 500мг №20")));
    // "Все" reloads with the zero balances too
    const int64_t all = Int(QStringLiteral("select count(*) from in_invoices_rows where id_goods = %1").arg(analgin));
    f.EditFilterOstat->setCurrentIndex(1);
    // Changing the filter is enough to load again, with no further call. The expected count leaves
    // out the balance register, so batches with a zero balance are part of it.
    EXPECT_EQ(f.TaThis()->RecordCount(), all);
}

TEST_F(CardIndexTest, ChoiceSendsTheBatchToTheOpenOutgoingInvoice) {
    std::unique_ptr<TCardsForm> f(NewForm());
    ASSERT_TRUE(OpenAndWait(f.get()));
    TDataSet* t = f->MainDS();
    TRational asked(0), max(0);
    // Replaces the quantity dialog: it notes the offered value and the limit, and answers with
    // three halves, a quantity that would be damaged by rounding to whole units.
    f->AskQuantity = [&](const TRational& Value, const TRational& Max) {
        asked = Value;
        max = Max;
        return TRational(3, 2);
    };
    // Runs before the invoice window below exists. The noted value staying at 0 shows that the
    // user is not asked for a quantity that has nowhere to go.
    f->ChooseRow();  // nothing open: nothing asked
    EXPECT_EQ(asked, TRational(0));
    // The window is never handed to the card index, so ChooseRow has to find it by itself among
    // the open ones.
    TOutInvoiceForm invoice;
    invoice.show();
    t->SetRecNo(2);
    f->ChooseRow();
    ASSERT_EQ(invoice.Rows.size(), 1);
    EXPECT_EQ(invoice.Rows[0], t->FieldByName(QStringLiteral("ID"))->AsLargeInt());
    EXPECT_EQ(invoice.Quantities[0], TRational(3, 2));
    // The dialog is offered the batch's whole quantity, and the same figure is the most that can
    // be taken.
    EXPECT_EQ(asked, TRational(t->FieldByName(QStringLiteral("QUANTITY_STRING"))->AsString()));
    EXPECT_EQ(max, asked);
    // The field is read as a floating-point number and turned into Currency first, so both sides
    // have the same precision.
    EXPECT_EQ(invoice.Prices[0], Currency::FromDouble(t->FieldByName(QStringLiteral("PRICE"))->AsFloat()));
}

TEST_F(CardIndexTest, QuantityDialogsRefuseWhatTheyMust) {
    TGetQuantityRationalForm q;
    // Two and a half, which the dialog writes as 2 (1/2). The cases below show that the limit
    // itself is accepted while 3 is refused.
    q.MaxValue = TRational(5, 2);
    struct Case {
        const char* Text;
        bool Accepted;
        const char* Alert;
    } cases[] = {
        {"0", false, "Необходимо выбрать положительное значение"},
        {"-1", false, "Необходимо выбрать положительное значение"},
        {"3", false, "Максимально возможное количество для выбора здесь: 2 (1/2)"},
        {"2 (1/2)", true, nullptr},
    };
    for (const Case& c : cases) {
        g_alerts.clear();
        q.EditQNT->setText(QString::fromUtf8(c.Text));
        EXPECT_EQ(q.Accept(), c.Accepted) << c.Text;
        // QList::value gives an empty string when no alert was raised, so a missing message fails
        // the comparison instead of reading past the end of the list.
        if (c.Alert)
            EXPECT_EQ(g_alerts.value(0), QStringLiteral(" |") + QString::fromUtf8(c.Alert)) << g_alerts.value(0).toStdString();
    }
    // A limit of zero means no limit, so a quantity of 1000 passes.
    q.MaxValue = TRational(0);
    q.EditQNT->setText(QStringLiteral("1000"));
    EXPECT_TRUE(q.Accept());

    TGetQuantityAndPriceForm p;
    p.EditQuantity->setText(QStringLiteral("abc"));
    EXPECT_FALSE(p.Accept());
    EXPECT_TRUE(g_alerts.contains(QStringLiteral(" |Не указано количество, либо указано неверно!")));
    // a real (64-bit) producer ID is carried whole
    const int64_t big = 5000000000LL;
    DB()->ExecuteImmediate(QStringLiteral("insert into producers (id, name) values (%1, 'Большой ID')").arg(big));
    p.Producer->SetIDInt(big);
    p.EditQuantity->setText(QStringLiteral("2"));
    EXPECT_TRUE(p.Accept());
    EXPECT_EQ(p.Result().ID_PRODUCERS, big);
    EXPECT_EQ(p.Result().Quantity, TRational(2));

    TEditGetNNKolForm k;
    EXPECT_EQ(k.EditKol->minimum(), 1);
    EXPECT_EQ(k.EditKol->maximum(), 10000000);
}

}  // namespace

#include "test_card_index.moc"

TEST_F(CardIndexTest, WithoutRegistryLookupsTheStatementReadsTheSameRowsWithoutCallingIt) {
    std::unique_ptr<TCardsForm> f(NewForm());
    EXPECT_FALSE(f->Filter().RegistryPricesOn);  // the demo shop looks up no registry prices
    // The flag in the filter follows the data module's setting each time Filter is called; the
    // window need not be created again.
    DM()->SetRegistryPricesAlgorithm(2);
    EXPECT_TRUE(f->Filter().RegistryPricesOn);
    // The data module is shared, so the setting is put back before anything else depends on it.
    DM()->SetRegistryPricesAlgorithm(0);
    TCardIndexFilter filter = f->Filter();
    filter.Storage = {};
    filter.FiltOstat = 0;
    const auto fieldsSQL = [](const QString& T, const QStringList& Fl, const QString& A, const QString& S) {
        return DM()->GetFieldsSQL(T, Fl, false, S, A);
    };
    // Set directly in the filter, so the two statements differ in this flag alone and the data
    // module's setting plays no part.
    filter.RegistryPricesOn = true;
    const TCardIndexStatement with = BuildCardIndexSQL(filter, fieldsSQL);
    filter.RegistryPricesOn = false;
    const TCardIndexStatement without = BuildCardIndexSQL(filter, fieldsSQL);
    EXPECT_TRUE(with.Text().contains(QStringLiteral("Get_Registry_price")));
    EXPECT_FALSE(without.Text().contains(QStringLiteral("Get_Registry_price")));
    // Both statements are run as they are. With look-ups switched off in the demo shop, the one
    // that calls the procedure and the one that leaves it out must deliver the same data.
    std::unique_ptr<TClientDataSet> a(DM()->ReadQuery(with.Text(), {}));
    std::unique_ptr<TClientDataSet> b(DM()->ReadQuery(without.Text(), {}));
    ASSERT_GT(a->RecordCount(), 3);
    ASSERT_EQ(a->RecordCount(), b->RecordCount());
    // Checked before the loop, which pairs the columns by position and would otherwise reach past
    // the shorter list.
    ASSERT_EQ(a->FieldCount(), b->FieldCount());
    for (int c = 0; c < a->FieldCount(); ++c) {
        TField* x = a->Fields(c);
        TField* y = b->Fields(c);
        ASSERT_EQ(x->FieldName(), y->FieldName());
        // The type matters as well as the value: a constant put in place of the procedure's result
        // could easily come back with another type.
        EXPECT_EQ(x->DataType(), y->DataType()) << x->FieldName().toStdString();
        // Values are fetched by row index from 0, without moving a cursor. Rows are paired by
        // position too, so both statements must also return them in the same order.
        for (int r = 0; r < a->RecordCount(); ++r)
            ASSERT_TRUE(a->ValueAt(r, x).Identical(b->ValueAt(r, y))) << x->FieldName().toStdString() << " row " << r;
    }
}
