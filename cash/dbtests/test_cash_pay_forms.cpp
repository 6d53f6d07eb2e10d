// The payment bar of the receipt window offscreen on the demo shop (a
// cashier's discount card, the accumulative card found by its number, the
// hard and the typed discount), and the small windows of the bar.
#include "cash/dbtests/CashTestShop.h"
#include "cash/gui/CashForm.h"
#include "cash/gui/CashPayDialogs.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "db/FbClient.h"
#include "core/gui/Prompts.h"
#include "datamodule/DataModule.h"
#include "db/znDBUnify.h"
#include "datamodule/LookupSql.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/gui/ComboEdit.h"
#include "reports/manager/RepoManager.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <cmath>
#include "db/DBThread.h"
#include "core/tests/TestEvents.h"
#include <gtest/gtest.h>

namespace {

// Drives the payment bar, its dialogs, the client payment and the report hand-off through real
// windows on the demo database, then checks the receipt rows, the saved settings and the
// in_payments table. Callbacks such as HasRight, ChooseDiscountClient, AskNacenka and Confirm
// answer what a user would be asked, so a triggered action runs to its end inside the test.
// Dialogs mostly live in inner blocks, and what they save is read after the block has destroyed
// them. The settings, the alerts list and the database outlive a single window, so hooks and
// captions that would disturb later tests are put back.
class CashPayFormsTest : public CashDMWindowTest {
protected:
    // The prefix has to pick out one goods row by itself, because the query sets no order.
    // Firebird's STARTING compares case, so the name must be spelt as in the demo data.
    static QString barcodeOf(const char* NameStart)
    {
        return LkStr(LkValue(DB(), nullptr, "select barcode from goods where name starting :n",
                             {{"n", QString::fromUtf8(NameStart)}}));
    }
};

// Cents rounded half to even, the program's default mode (Python's
// decimal ROUND_HALF_EVEN gives the same: 19.50 x 0.95 -> 18.52).
double bankers(double Cents) { return std::nearbyint(Cents); }

// Row counts from 1. The call moves the dataset's cursor and leaves it on that row, so code that
// reads the current record afterwards sees this one.
double price(TClientDataSet& rows, int Row)
{
    rows.SetRecNo(Row);
    return rows.FieldByName("PRICE")->Value().ToCurrency().ToDouble();
}

}  // namespace

// One receipt passes through every discount in turn. Each expected price is worked out from the
// starting p1 and p2, which also proves that a new percent replaces the one before it instead of
// being applied on top.
TEST_F(CashPayFormsTest, CashierGivesDiscountCardAccumulativeCardHardAndTypedDiscounts)
{
    auto* f = new TCashForm(nullptr, DB(), ini.get(), local.get());
    f->Model().SessionFolder = dir.filePath("cashtmp");
    f->Model().HasRight = [](const QString&) { return true; };
    // The bar is refreshed after HasRight is replaced, so the buttons are worked out with every
    // right granted.
    f->RefreshPaymentBar();
    f->resize(1180, 620);
    f->show();
    ASSERT_TRUE(f->NewOpen());
    f->UpdateState();
    for (const char* name : {"Но-шпа", "Парацетамол"}) {
        // The barcode goes in as keystrokes ended by Return, the path of a cashier at the
        // keyboard, whereas the price script test calls EnterCode directly.
        QTest::keyClicks(f->EditCode, barcodeOf(name));
        QTest::keyClick(f->EditCode, Qt::Key_Return);
    }
    TClientDataSet& rows = f->MainDS();
    ASSERT_EQ(rows.RecordCount(), 2);
    const double p1 = price(rows, 1), p2 = price(rows, 2);
    // The demo gives "Пн" no reason: hidden; "Ди" and "Ди1" are there.
    EXPECT_FALSE(f->Action("ActionPension")->isVisible());
    ASSERT_TRUE(f->Action("ActionDiskont")->isEnabled());

    // "Ди": both rows -5 %, and the markup label says so.
    f->Action("ActionDiskont")->trigger();
    EXPECT_TRUE(f->Action("ActionDiskont")->isChecked());
    // A price in roubles times 95 is already the discounted price in cents: 10.50 x 95 = 997.5,
    // which rounds to the even 998, that is 9.98.
    EXPECT_NEAR(price(rows, 1), bankers(p1 * 95) / 100, 1e-9);
    EXPECT_NEAR(price(rows, 2), bankers(p2 * 95) / 100, 1e-9);
    EXPECT_TRUE(f->LabSummaNacen->text().contains(QStringLiteral("-5%"))) << f->LabSummaNacen->text().toStdString();
    Shot(f, "cash_discount_card.png");
    f->Action("ActionDiskont")->trigger();
    EXPECT_FALSE(f->Action("ActionDiskont")->isChecked());
    EXPECT_NEAR(price(rows, 1), p1, 1e-9);

    // "Ди1" without a client: the search window finds the card typed into it.
    QString caption;
    // Runs the real search window without exec(). ActionENTERExecute acts by the focused control,
    // so the focus is set before each call: in the barcode box it searches, in the grid it takes
    // the found row. SelectedID must be copied out before the window is destroyed at the end of
    // the callback, and the result tells the model whether anyone was chosen.
    f->Model().ChooseDiscountClient = [&](int64_t& ID, QString& Barcode) {
        TSelectDiscountOrgForm s(f, DB(), local.get());
        s.SetOnlyDiscount(true);
        caption = s.windowTitle();
        s.EditBarcode->setText(QStringLiteral("2900000000017"));
        s.EditBarcode->setFocus();
        s.ActionENTERExecute();
        s.Grid->setFocus();
        s.ActionENTERExecute();
        ID = s.SelectedID;
        Barcode = QStringLiteral("2900000000017");
        return ID != 0;
    };
    f->Action("ActionDiskont1")->trigger();
    EXPECT_EQ(caption, QStringLiteral("Выбор клиента дисконтной программы"));
    EXPECT_EQ(f->Model().ClientID, LkInt64(LkValue(DB(), nullptr, "select id from orgs where code = 'CC1'")));
    EXPECT_TRUE(f->Action("ActionDiskont1")->isChecked());
    EXPECT_EQ(f->EditAddInfo->text(), QStringLiteral("2900000000017"));
    EXPECT_TRUE(f->EditAgent->text().contains(QStringLiteral("Иванова"))) << f->EditAgent->text().toStdString();
    EXPECT_NEAR(price(rows, 2), bankers(p2 * 95) / 100, 1e-9);
    // Switching the button off also drops the client it brought in, which is why ClientID falls
    // back to 0.
    f->Action("ActionDiskont1")->trigger();
    EXPECT_EQ(f->Model().ClientID, 0);

    // "-%": the demo's hard 10 %.
    EXPECT_EQ(f->Action("ActionNacDef")->text(), QStringLiteral("10%"));
    f->Action("ActionNacDef")->trigger();
    EXPECT_NEAR(price(rows, 2), bankers(p2 * 90) / 100, 1e-9);
    // "СК. %": 7 typed into the markups dialog.
    f->Model().AskNacenka = [&](TNaklNacParams& P) {
        TNaklNacRosnForm d(f, local.get());
        d.SetParams(P.Percent, P.RovnParam, P.RovnParamUp, P.RovnParamIsLiveneed, P.RovnParamUpIsLiveneed, true, true);
        EXPECT_EQ(d.EditNacen->Value(), 10);
        d.EditNacen->setText(QStringLiteral("7"));
        // GetParams has two more outputs that TNaklNacParams is not given here; these locals only
        // receive them.
        bool a = false, b = false;
        d.GetParams(P.Percent, P.RovnParam, P.RovnParamUp, P.RovnParamIsLiveneed, P.RovnParamUpIsLiveneed, a, b);
        return true;
    };
    f->Action("ActionNacenka")->trigger();
    EXPECT_NEAR(price(rows, 2), bankers(p2 * 93) / 100, 1e-9);
    EXPECT_TRUE(f->LabSummaNacen->text().contains(QStringLiteral("-7%")));

    // Paid short by 50.00: the rest goes to the card reason as its own part,
    // in whole packs (the two goods are not sold in parts): what cannot move
    // stays with the paid part.
    const Currency total = f->Model().ShowSumma(true);
    const int64_t card = LkInt64(LkValue(DB(), nullptr, "select id from doc_reasons where code = 'CASHCARD'"));
    // Takes the sum paid and returns the share of the unpaid rest that whole packs cannot cover.
    // It is asked before the division changes the rows. If the unpaid 50.00 could be met only by a
    // pack of 38.00, it would return 12.00, and 38.00 would move.
    const Currency left = f->Model().DivideCashLeftover(total - Currency::FromInt(50));
    // A leftover above zero shows that the demo prices really give the awkward case; with an exact
    // fit the check of the moved sum would prove less.
    EXPECT_GT(left, Currency());
    // The second argument is the reason for the unpaid part and the third a payment's id; 0 means
    // the division goes by reason alone.
    f->Model().DivideCashWithSummary(total - Currency::FromInt(50), card, 0);
    Currency moved;
    // Adds up the rows that now carry the card reason. A quantity is the fraction QUANTITY /
    // QUANTITY_DNMR, so 1/2 of a pack priced 100.00 counts as 50.00.
    for (rows.First(); !rows.Eof(); rows.Next())
        if (LkInt64(rows.FieldByName("ID_DOC_REASONS")->Value()) == card)
            moved = moved + Currency::FromDouble(rows.FieldByName("PRICE")->Value().ToCurrency().ToDouble() *
                                                 double(rows.FieldByName("QUANTITY")->AsLargeInt()) /
                                                 double(rows.FieldByName("QUANTITY_DNMR")->AsInteger()));
    EXPECT_NEAR(moved.ToDouble(), 50 - left.ToDouble(), 0.005);
    // Still two rows: a whole row changed its reason and none was split. The receipt's total must
    // stay the same as well, since dividing only redistributes it.
    EXPECT_EQ(rows.RecordCount(), 2);
    EXPECT_NEAR(f->Model().ShowSumma(true).ToDouble(), total.ToDouble(), 0.005);
    f->Model().TaThis.EmptyDataSet();
    f->close();
}

TEST_F(CashPayFormsTest, MarkupsDialogTakesNoSignAndSavesItsChoicesEvenWhenCancelled)
{
    {
        TNaklNacRosnForm d(nullptr, local.get());
        EXPECT_EQ(d.windowTitle(), QStringLiteral("  Наценки/скидки"));
        EXPECT_EQ(d.EditRovn->count(), 14);
        EXPECT_EQ(d.EditRovn->itemText(0), QStringLiteral("Без округления"));
        d.show();
        d.EditNacen->clear();
        // Real key events are needed here, as the minus has to be dropped while typing; 5 is what
        // remains.
        QTest::keyClicks(d.EditNacen, QStringLiteral("-5"));
        EXPECT_EQ(d.EditNacen->Value(), 5);
        // The list position is itself the rounding value: entry 2 comes back from GetParams as 2
        // and is stored as 2.
        d.EditRovn->setCurrentIndex(2);
        d.EditRovnIsLiveneed->setCurrentIndex(4);
        d.EditRovnUp->setChecked(true);
        double n = 0;
        int r = 0, rl = 0;
        bool up = false, upl = false, mc = false, mcl = false;
        d.GetParams(n, r, up, rl, upl, mc, mcl);
        EXPECT_EQ(n, 5);
        EXPECT_EQ(r, 2);
        EXPECT_EQ(rl, 4);
        EXPECT_TRUE(up);
        Shot(&d, "cash_markups_dialog.png");
        // Cancelled on purpose, and the settings are read only after the block ends, so a save
        // made on closing or on destruction has happened by then.
        d.reject();
    }
    EXPECT_EQ(local->ReadInteger("TNaklNacRosnForm", "rovn", 0), 2);
    EXPECT_EQ(local->ReadInteger("TNaklNacRosnForm", "rovnisliveneed", 0), 4);
    EXPECT_TRUE(local->ReadBool("TNaklNacRosnForm", "rovnup", false));
    // A new dialog starts its lists at the first entry until SetParams; the
    // settings' -1 ("no rounding set") shows as "Без округления".
    TNaklNacRosnForm again(nullptr, local.get());
    EXPECT_EQ(again.EditRovn->currentIndex(), 0);
    // The box is already ticked before SetParams, as the cancelled dialog left it, while the two
    // lists do not show the saved 2 and 4.
    EXPECT_TRUE(again.EditRovnUp->isChecked());
    // Of -3 only the size is shown, so the edit holds 3; the 4 selects entry 4 of the second list
    // unchanged.
    again.SetParams(-3, -1, false, 4, false, true, true);
    EXPECT_EQ(again.EditRovn->currentIndex(), 0);
    EXPECT_EQ(again.EditRovnIsLiveneed->currentIndex(), 4);
    EXPECT_EQ(again.EditNacen->Value(), 3);
}

TEST_F(CashPayFormsTest, ClientSearchByNameFragmentsScanAndNothingFound)
{
    const int64_t cc1 = LkInt64(LkValue(DB(), nullptr, "select id from orgs where code = 'CC1'"));
    {
        TSelectDiscountOrgForm s(nullptr, DB(), local.get());
        EXPECT_EQ(s.windowTitle(), QStringLiteral("Выбор контрагента"));
        s.SetOnlyDiscount(true);
        s.show();
        // Enter depends on the focus: from a search box it runs the query, from the grid it takes
        // the current row. With no search made yet there is no row to take, so the window asks for
        // parameters.
        s.Grid->setFocus();
        s.ActionENTERExecute();
        EXPECT_TRUE(saw(QStringLiteral("Укажите параметры поиска")));
        // Two fragments in lower case, in their order.
        s.EditName->setText(QStringLiteral("иванова петровна"));
        s.EditName->setFocus();
        s.ActionENTERExecute();
        // The next step chooses the current row, so exactly one match is required before
        // SelectedID can be compared with CC1.
        ASSERT_EQ(s.Query.RecordCount(), 1);
        s.Grid->setFocus();
        s.ActionENTERExecute();
        EXPECT_EQ(s.SelectedID, cc1);
        // Reversed, nothing: the grid then says there is nothing to choose.
        s.EditName->setText(QStringLiteral("петровна иванова"));
        s.EditName->setFocus();
        s.ActionENTERExecute();
        EXPECT_EQ(s.Query.RecordCount(), 0);
        s.Grid->setFocus();
        s.ActionENTERExecute();
        EXPECT_TRUE(saw(QStringLiteral("Нечего выбирать, укажите верные параметры поиска")));
        // A quote in the name is a value, not SQL.
        s.EditName->setText(QStringLiteral("' or 1=1 --"));
        s.EditName->setFocus();
        s.ActionENTERExecute();
        EXPECT_EQ(s.Query.RecordCount(), 0);
    }
    EXPECT_EQ(local->ReadInteger("TSelectDiscountOrgForm", "LastControl", 0), 2);
    // A scan searches by card barcode at once.
    std::function<void(const QString&)> scanner;
    // The hook is global and its lambda writes to the local variable scanner through a reference.
    // It is therefore reset at the end of the test; otherwise a window opened later would write to
    // a variable that no longer exists.
    SetBarcodeReceiverInstaller([&](QWidget*, std::function<void(const QString&)> OnCode) { scanner = OnCode; });
    {
        TSelectDiscountOrgForm s(nullptr, DB(), local.get());
        s.show();
        ASSERT_TRUE(bool(scanner));
        scanner(QStringLiteral("2900000000017"));
        EXPECT_EQ(s.EditBarcode->text(), QStringLiteral("2900000000017"));
        ASSERT_EQ(s.Query.RecordCount(), 1);
        // The focus has moved to the grid, so the next Enter would take the client just scanned.
        // focusWidget() is asked on the window itself, which works even if the window is not the
        // active one.
        EXPECT_EQ(s.focusWidget(), s.Grid);
    }
    SetBarcodeReceiverInstaller({});
}

TEST_F(CashPayFormsTest, SplitStorageAndSumWithoutGoodsWindows)
{
    // This caption lives in the settings, so it is blanked again after the dialog, and other
    // windows go back to their default text.
    ini->SetCashBtnCaption(QStringLiteral("BN1"), QStringLiteral("Карта"));
    {
        TConfirmDivideCashOsnovForm d(nullptr, ini.get());
        EXPECT_EQ(d.BtnNal->text(), QStringLiteral("Наличный расчет"));
        EXPECT_EQ(d.BtnKredit->text(), QStringLiteral("Карта"));
        // exec() blocks, so the click is queued first and fires inside the dialog's own event
        // loop. The result 101 differs from both Accepted and Rejected, which lets the caller tell
        // this button from a plain close.
        QTimer::singleShot(0, &d, [&d] { d.BtnKredit->click(); });
        EXPECT_EQ(d.exec(), 101);
    }
    ini->SetCashBtnCaption(QStringLiteral("BN1"), QString());

    const int64_t st1 = local->CurrentStorage();
    const int64_t st2 = LkInt64(LkValue(DB(), nullptr, "select first 1 id from orgs where is_storage = 1 and id <> :id",
                                        {{"id", Variant(st1)}}));
    // The extra storages are one text split by semicolons. With the current storage in front the
    // list has three rows: st1, st2, and "склад", which is no id and shows as not found.
    local->SetAdvStorages(QString::number(st2) + QStringLiteral("; склад"));
    {
        TGetRosnStorageForm d(nullptr, DB(), local.get());
        ASSERT_EQ(d.EditStorages->count(), 3);
        EXPECT_EQ(d.EditStorages->item(0)->text(), LkStr(LkValue(DB(), nullptr, "select name from agents where id = :id",
                                                                 {{"id", Variant(st1)}})));
        EXPECT_EQ(d.EditStorages->item(2)->text(), QStringLiteral("- Склад не найден -"));
        QTimer::singleShot(0, &d, [&d] {
            d.EditStorages->setCurrentRow(1);
            d.accept();
        });
        // Runs the dialog and returns the storage of the chosen row, here row 1, st2. The second
        // run is rejected and gives back the id passed in, so a cancel leaves the caller with its
        // own storage.
        EXPECT_EQ(d.GetRosnStorage(st1), st2);
        QTimer::singleShot(0, &d, [&d] { d.reject(); });
        EXPECT_EQ(d.GetRosnStorage(st1), st1);
    }
    local->SetAdvStorages(QString());

    // The remembered names are kept in one string joined by a marker, so this value fills the
    // combo box with two entries.
    local->WriteString("TGetSumCashWithoutGoodsForm", "memolist", "Услуга<ENTERSEPARATOR>Доставка");
    {
        TGetSumCashWithoutGoodsForm d(nullptr, local.get());
        EXPECT_TRUE(d.LabAdvText->text().isEmpty());
        ASSERT_EQ(d.EditGoodsName->count(), 2);
        EXPECT_EQ(d.EditGoodsName->itemText(1), QStringLiteral("Доставка"));
        EXPECT_EQ(d.EditSection->currentText(), QStringLiteral("1"));
        EXPECT_EQ(d.EditCheckType->currentText(), QStringLiteral("Наличные"));
        // One name is added to the list and another is only set as the text. "Доставка" is already
        // listed, so the saved list grows to three entries, not four, and the text is stored apart
        // as memovar.
        d.EditGoodsName->addItem(QStringLiteral("Упаковка"));
        d.EditGoodsName->setEditText(QStringLiteral("Доставка"));
        // Sums take digits and one separator only.
        d.EditSum->clear();
        // Keys are dropped one by one: "a" is no digit, the first comma is taken, the second is
        // refused, and the final 0 leaves 12,50, read as 12.5.
        QTest::keyClicks(d.EditSum, QStringLiteral("12a,5,0"));
        EXPECT_EQ(d.EditSum->Value(), 12.5);
    }
    EXPECT_EQ(local->ReadString("TGetSumCashWithoutGoodsForm", "memolist", ""),
              QStringLiteral("Услуга<ENTERSEPARATOR>Доставка<ENTERSEPARATOR>Упаковка"));
    EXPECT_EQ(local->ReadString("TGetSumCashWithoutGoodsForm", "memovar", ""), QStringLiteral("Доставка"));
}

TEST_F(CashPayFormsTest, ClientPaymentRefusesBadInputSavesInOneTransactionAndIsqlReadsItBack)
{
    const int64_t cc1 = LkInt64(LkValue(DB(), nullptr, "select id from orgs where code = 'CC1'"));
    const int64_t cash = LkInt64(LkValue(DB(), nullptr, "select id from doc_reasons where code = 'CASH'"));
    // The table may already hold payments, so the test compares counts before and after instead of
    // expecting a fixed number.
    const auto count = [] { return LkInt64(LkValue(DB(), nullptr, "select count(*) from in_payments")); };
    const int64_t before = count();
    // Only a receipt window may own it.
    {
        TCashAddMoneyClientForm d(nullptr, DB(), local.get());
        d.EditSumma->SetValue(100);
        EXPECT_FALSE(d.BtnPrintClick());
        EXPECT_TRUE(saw(QStringLiteral("Данная форма вызывается только из формы розницы. Обратитесь в техподдержку.")));
    }
    auto* f = new TCashForm(nullptr, DB(), ini.get(), local.get());
    f->Model().SessionFolder = dir.filePath("cashtmp");
    f->Model().CashAutonomous = true;
    {
        TCashAddMoneyClientForm d(f, DB(), local.get());
        EXPECT_EQ(d.LabCap->text(), QStringLiteral("Внесение оплаты от покупателя"));
        ASSERT_GE(d.EditPayForm->findText(QStringLiteral("Розничная продажа")), 0);
        // Every question is answered yes, so in the steps below only the missing field can cause
        // the refusal.
        d.Confirm = [](const QString&) { return true; };
        // Each step leaves out exactly one input, so its message shows which check refused it.
        struct Step {
            double Sum;
            int64_t Client;
            bool PayForm;
            const char* Message;
        } steps[] = {{0, cc1, true, "Сумма не указана"},
                     {100, 0, true, "Необходимо указать покупателя"},
                     {100, cc1, false, "Необходимо указать форму оплаты"}};
        for (const Step& s : steps) {
            // Cleared for each step, or a message from an earlier step could satisfy the check.
            alerts.clear();
            d.EditSumma->SetValue(s.Sum);
            d.ClientElement->SetIDInt(s.Client);
            d.EditPayForm->setCurrentIndex(s.PayForm ? d.EditPayForm->findData(QVariant::fromValue<qlonglong>(cash)) : -1);
            EXPECT_FALSE(d.BtnPrintClick()) << s.Message;
            EXPECT_TRUE(saw(QString::fromUtf8(s.Message))) << s.Message;
        }
        EXPECT_EQ(count(), before);
        // The register switched off and the question declined: nothing saved.
        d.EditPayForm->setCurrentIndex(d.EditPayForm->findData(QVariant::fromValue<qlonglong>(cash)));
        // All three inputs are now valid, so the refusal comes from the declined question alone.
        d.Confirm = [](const QString&) { return false; };
        alerts.clear();
        EXPECT_FALSE(d.BtnPrintClick());
        EXPECT_TRUE(saw(QStringLiteral("Касса не настроена или не активизирована")));
        EXPECT_EQ(count(), before);
    }
    // A connected register without a register script prints nothing and
    // keeps nothing; a print that fails keeps nothing either.
    f->Model().CashAutonomous = false;
    {
        TCashAddMoneyClientForm d(f, DB(), local.get());
        // Sum, client and payment form are complete here, which leaves the printing as the only
        // possible cause of the refusals below.
        d.EditSumma->SetValue(250.5);
        d.ClientElement->SetIDInt(cc1);
        d.EditPayForm->setCurrentIndex(d.EditPayForm->findData(QVariant::fromValue<qlonglong>(cash)));
        alerts.clear();
        EXPECT_FALSE(d.BtnPrintClick());
        EXPECT_TRUE(saw(QStringLiteral("Не указан скрипт для работы с кассой")));
        EXPECT_EQ(count(), before);
        int printed = 0;
        const TCashAddMoneyPrinter registered = CashAddMoneyPrinter();
        SetCashAddMoneyPrinter([&](TCashForm*, int64_t, Currency) {
            ++printed;
            throw Exception(QStringLiteral("Бумага кончилась"));
        });
        EXPECT_FALSE(d.BtnPrintClick());
        EXPECT_EQ(printed, 1);
        EXPECT_TRUE(saw(QStringLiteral("Бумага кончилась")));
        EXPECT_FALSE(d.BtnPrint->isEnabled());
        EXPECT_EQ(count(), before);
        SetCashAddMoneyPrinter(registered);  // the register unit's, for the tests after this one
    }
    // The autonomous path saves without printing.
    f->Model().CashAutonomous = true;
    int64_t id = 0;
    {
        TCashAddMoneyClientForm d(f, DB(), local.get());
        d.EditSumma->SetValue(250.5);
        d.ClientElement->SetIDInt(cc1);
        d.EditPayForm->setCurrentIndex(d.EditPayForm->findData(QVariant::fromValue<qlonglong>(cash)));
        // The padding tests trimming: the receipt window later shows the comment as "аванс"
        // without the blanks.
        d.EditComment->setText(QStringLiteral("  аванс  "));
        d.Confirm = [](const QString&) { return true; };
        ASSERT_TRUE(d.BtnPrintClick());
        EXPECT_TRUE(saw(QStringLiteral("Сумма сохранена")));
        id = d.ResultID_Payment;
        EXPECT_NE(id, 0);
    }
    EXPECT_EQ(count(), before + 1);
    EXPECT_EQ(local->ReadInt64("TCashAddMoneyClientForm", "payform", 0), cash);

    // The certificate choice lists it for today (1 day) with its balance.
    {
        TSelectPaymentForm s(nullptr, local.get());
        // One day gives the query a lower date bound and one parameter; 0 days, tried further
        // down, removes the bound altogether.
        s.EditDays->setText(QStringLiteral("1"));
        s.CheckPositiveBalances->setChecked(true);
        std::vector<std::pair<QString, Variant>> params;
        EXPECT_TRUE(s.BuildSQL(params).contains(QStringLiteral(" and a.date_doc >= :DT1")));
        ASSERT_EQ(params.size(), 1u);
        bool opened = false;
        // The callback is set before Open because the rows may arrive later, while WaitUntil is
        // waiting. The ASSERT after it stops the test if they never come.
        s.OnOpened = [&] { opened = true; };
        s.Open();
        WaitUntil([&] { return opened; });
        ASSERT_TRUE(opened);
        // Locate makes the new payment the current row, and both ID_PAYMENT() and the later
        // PaymentSelected work from that row.
        ASSERT_TRUE(s.CDS.Locate(QStringLiteral("ID"), Variant(id)));
        EXPECT_EQ(s.ID_PAYMENT(), id);
        // Nothing has been spent from the payment yet, so its balance is the full 250.50.
        EXPECT_EQ(s.CDS.FieldByName(QStringLiteral("SUMMARY_BALANCE"))->Value().ToCurrency(), Currency::FromDouble(250.5));
        s.EditDays->setText(QStringLiteral("0"));
        params.clear();
        EXPECT_FALSE(s.BuildSQL(params).contains(QStringLiteral(":DT1")));
        // "Се" takes the payment: client, comment and the balance as the money given.
        f->PaymentSelected(&s);
        EXPECT_EQ(f->Model().FID_Payment, id);
        EXPECT_EQ(f->Model().ClientID, cc1);
        EXPECT_EQ(f->EditAddInfo->text(), QStringLiteral("аванс"));
        EXPECT_EQ(f->Model().PaidSum, Currency::FromDouble(250.5));
        // The money given is fixed by the payment's balance, so the cashier cannot edit it.
        EXPECT_FALSE(f->CurrencySum->isEnabled());
        // Only the payment choice window is accepted as the source; any other object, here the
        // receipt window itself, raises an exception.
        EXPECT_THROW(f->PaymentSelected(f), Exception);
    }
    f->close();
    delete f;

    // isql-fb reads the row back.
    const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    if (isql.isEmpty() || TestServer::Enabled())
        return;
    QFile sql(dir.filePath(QStringLiteral("q.sql")));
    ASSERT_TRUE(sql.open(QIODevice::WriteOnly));
    // List mode prints each column on its own line as a name and a value, the form that the value
    // lambda below picks apart. The date difference comes out as 0 when the payment is dated
    // today.
    sql.write(QStringLiteral("set list on;\nselect summary, id_orgs, id_doc_reasons, comments, is_cash, "
                             "date_doc - current_date as days from in_payments where id = %1;\n")
                  .arg(id)
                  .toUtf8());
    sql.close();
    // isql is a separate process that opens the database file by its path, so this program lets go
    // of its own connections first. They are opened again before the output is checked.
    s_dm->FibDB()->Close();
    s_dm->UIBDB()->Close();
    DB()->Close();
    CloseIdleAttachments();  // the batch choices' and the saves' idle attachments
    TTestProcess p;
    p.start(isql, {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-i"), sql.fileName(),
                   Database()->Path()});
    ASSERT_TRUE(p.waitForFinished(60000));
    DB()->Open();
    s_dm->FibDB()->Open();
    s_dm->UIBDB()->Open();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).isEmpty());
    // With (?m) the anchors match at every line, so the column name has to start a line. A column
    // that is not found gives an empty string and fails its comparison.
    const auto value = [&out](const char* col) {
        const auto m = QRegularExpression(QStringLiteral("(?m)^%1\\s+(.*)$").arg(QLatin1String(col))).match(out);
        return m.hasMatch() ? m.captured(1).trimmed() : QString();
    };
    EXPECT_EQ(value("SUMMARY"), QStringLiteral("250.5000")) << out.toStdString();
    EXPECT_EQ(value("ID_ORGS"), QString::number(cc1));
    EXPECT_EQ(value("ID_DOC_REASONS"), QString::number(cash));
    EXPECT_EQ(value("COMMENTS"), QStringLiteral("аванс"));
    EXPECT_EQ(value("IS_CASH"), QStringLiteral("1"));
    EXPECT_EQ(value("DAYS"), QStringLiteral("0"));
}

TEST_F(CashPayFormsTest, PriceScriptButtonSetsThePercentAndChecksButNeverUnchecks)
{
    QFile script(dir.filePath(QStringLiteral("disc7.pas")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("begin\n  CurrentDocPercent := -7;\n  CurrentDocPercentIsLiveneed := -7;\n  VarNal := False;\n"
                 "  VarDiskont := True;\nend.\n");
    script.close();
    // Written before the form is built, as the bar makes its script buttons from this section. The
    // value starts with the script's path; the key "Минус 7" is the text to look for on the
    // button.
    ini->WriteString("pricecashscripts", "Минус 7", script.fileName() + QStringLiteral("._1.Минус семь._2.Ctrl+7"));
    auto* f = new TCashForm(nullptr, DB(), ini.get(), local.get());
    f->Model().SessionFolder = dir.filePath("cashtmp");
    f->Model().HasRight = [](const QString&) { return true; };
    f->RefreshPaymentBar();
    ASSERT_TRUE(f->NewOpen());
    f->EnterCode(barcodeOf("Парацетамол"));
    TClientDataSet& rows = f->MainDS();
    ASSERT_EQ(rows.RecordCount(), 1);
    const double p = price(rows, 1);
    QAction* seven = nullptr;
    // The script's button is searched for by its text, which is the settings key in capitals.
    for (QAction* a : f->actions())
        if (a->text() == QStringLiteral("МИНУС 7"))
            seven = a;
    ASSERT_TRUE(seven && seven->isEnabled());
    seven->trigger();
    EXPECT_EQ(f->Model().ActiveNakladNacenka, -7) << alerts.join(QLatin1Char('|')).toStdString();
    // The price falls by the script's 7 %, not by the 5 % of "Ди", although the script ticks that
    // button too.
    EXPECT_NEAR(price(rows, 1), bankers(p * 93) / 100, 1e-9);
    // The script sets VarNal to False, yet the cash button stays checked: a script can tick a
    // button but not clear one.
    EXPECT_TRUE(f->Action("ActionNal")->isChecked());
    EXPECT_TRUE(f->Action("ActionDiskont")->isChecked());
    // A script that does not compile: the error, nothing changed.
    script.open(QIODevice::WriteOnly);
    // Opening for writing empties the file, so the same path now holds the broken text. The button
    // reads the file at each press, so no refresh of the bar is needed.
    script.write("begin CurrentDocPercent := ; end.");
    script.close();
    alerts.clear();
    seven->trigger();
    EXPECT_FALSE(alerts.isEmpty());
    EXPECT_EQ(f->Model().ActiveNakladNacenka, -7);
    f->Model().TaThis.EmptyDataSet();
    delete f;
    // Removed so that forms opened later do not get this button.
    ini->EraseSection("pricecashscripts");
}

TEST_F(CashPayFormsTest, PrintGivesTheReportManagerTheReceiptAndItsVariables)
{
    auto* f = new TCashForm(nullptr, DB(), ini.get(), local.get());
    f->Model().SessionFolder = dir.filePath("cashtmp");
    int runs = 0;
    // No receipt is open yet, so the callback must not run; the user gets a message instead.
    f->PrintExecute([&](TRepoManager&) { ++runs; });
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(saw(QStringLiteral("Данные не открыты")));
    ASSERT_TRUE(f->NewOpen());
    f->EditAddInfo->setText(QStringLiteral("карта"));
    f->Model().ActiveNakladNacenka = -5;
    f->PrintExecute([&](TRepoManager& m) {
        ++runs;
        EXPECT_EQ(m.GroupName, QStringLiteral("Чек розницы"));
        // The addresses are compared: the report works on the live receipt dataset, not on a copy.
        EXPECT_EQ(m.DataSet, &f->MainDS());
        const QString vars = m.VarList().Text();
        EXPECT_TRUE(vars.contains(QStringLiteral("VARADDINFO"))) << vars.toStdString();
        EXPECT_TRUE(vars.contains(QStringLiteral("VARDiscountIsLiveNeedMG")));
        EXPECT_TRUE(vars.contains(QStringLiteral("VARID_DOC_REASONS")));
    });
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(f->Action("ActionPaymentSummary")->isVisible());
    delete f;
}
