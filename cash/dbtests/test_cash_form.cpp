// The receipt window offscreen on the demo shop: a cashier types a barcode
// twice, raises the quantity past the batch's balance and sees the totals
// and the negative-balance colour; the window's caption, rights and
// registrations.
#include "cash/CashModule.h"
#include "cash/gui/CashForm.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/gui/GraphicsUtils.h"
#include "datamodule/LookupSql.h"
#include "db/demo/DemoData.h"
#include "cash/dbtests/CashTestShop.h"
#include "goods/CardsQuery.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/gui/ComboEdit.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "settings/Rights.h"
#include "core/tests/TestEvents.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QPointer>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using CashFormTest = CashWindowTest;

}  // namespace

TEST_F(CashFormTest, CashierTypesABarcodeTwiceAndSeesOneRowOfTwoAndTheTotal)
{
    auto* f = new TCashForm(nullptr, DB(), ini.get(), local.get());
    f->Model().SessionFolder = dir.filePath("cashtmp");
    f->Model().HasRight = [](const QString&) { return true; };
    f->show();
    ASSERT_TRUE(f->NewOpen());
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Новый чек, Склад: Аптека №1 — торговый зал"));
    EXPECT_TRUE(f->Grid->isEnabled());
    // "ЧЕК" closes the open receipt.
    EXPECT_TRUE(f->Action("ActionNew")->isEnabled());
    EXPECT_FALSE(f->Action("ActionPrint")->isEnabled());

    const QString barcode = LkStr(LkValue(DB(), nullptr, "select barcode from goods where name starting 'Но-шпа'"));
    for (int i = 0; i < 2; ++i) {
        QTest::keyClicks(f->EditCode, barcode);
        QTest::keyClick(f->EditCode, Qt::Key_Return);
    }
    TClientDataSet& rows = f->MainDS();
    ASSERT_EQ(rows.RecordCount(), 1);
    EXPECT_EQ(rows.FieldByName("QUANTITY")->AsLargeInt(), 2);
    EXPECT_EQ(f->LabSumma->text(), QStringLiteral("398,00"));
    // Paid 1000: the change.
    f->CurrencySum->setText(QStringLiteral("1000"));
    EXPECT_EQ(f->LabItogNal->text(), QStringLiteral("602,00"));

    // More than the batch's balance: the row takes the negative-balance colour.
    const int64_t balance = rows.FieldByName("BALANCE_CARD")->AsLargeInt();
    f->Action("ActionIncKol")->trigger();
    EXPECT_EQ(rows.FieldByName("QUANTITY")->AsLargeInt(), 3);
    f->Model().SetQuantity(TRational(balance + 2));
    EXPECT_LT(rows.FieldByName("BALANCE_FUTURE_CARD")->AsLargeInt(), 0);
    TCellFont font;
    TColor bg = clNone;
    bool hl = false;
    const int col = f->Grid->Columns().ColumnByFieldName("NAME")->Index();
    f->Grid->GetCellParams(0, col, font, bg, hl);
    EXPECT_TRUE(font.Font.bold());
    EXPECT_EQ(font.Color, local->ColorNegativeBalance());
    Shot(f->window(), "cash_form.png");

    // Shift+Del lowers the quantity; Delete with a "no" answer keeps the row.
    f->Action("ActionDecKol")->trigger();
    EXPECT_EQ(rows.FieldByName("QUANTITY")->AsLargeInt(), balance + 1);
    delete f;
}

TEST_F(CashFormTest, PriceScriptLinesBecomeActionsThatWaitForTheirHandler)
{
    ini->WriteString("pricecashscripts", "Скидка 5", "disc5.pas._1.Скидка пять процентов._2.Ctrl+5");
    ini->WriteString("pricecashscripts", "Наценка", "nac.pas._1.Наценка._2.Ctrl+6._3.Цены");
    auto* f = new TCashForm(nullptr, DB(), ini.get(), local.get());
    f->Model().SessionFolder = dir.filePath("cashtmp");
    // The shared store keeps its keys in upper case: so do the captions.
    QAction* five = nullptr;
    QAction* nac = nullptr;
    for (QAction* a : f->actions()) {
        if (a->text() == QStringLiteral("СКИДКА 5"))
            five = a;
        if (a->text() == QStringLiteral("НАЦЕНКА"))
            nac = a;
    }
    ASSERT_TRUE(five && nac);
    EXPECT_EQ(five->whatsThis(), QStringLiteral("disc5.pas"));
    EXPECT_EQ(five->toolTip(), QStringLiteral("Скидка пять процентов"));
    EXPECT_EQ(five->shortcut(), QKeySequence(QStringLiteral("Ctrl+5")));
    EXPECT_FALSE(five->property("category").isValid());
    EXPECT_EQ(nac->shortcut(), QKeySequence(QStringLiteral("Ctrl+6")));
    EXPECT_EQ(nac->property("category").toString(), QStringLiteral("Цены"));
    EXPECT_EQ(nac->property("tag").toInt(), 135);
    // The payment unit brings the handler: the buttons are on.
    EXPECT_TRUE(five->isEnabled());
    delete f;
    ini->EraseSection("pricecashscripts");
}

TEST_F(CashFormTest, RecipePanelShowsWhileARowNeedsARecipe)
{
    LkExec(DB(), nullptr, "update goods set isneedrecept = 1 where name starting 'Парацетамол'");
    auto* f = new TCashForm(nullptr, DB(), ini.get(), local.get());
    f->Model().SessionFolder = dir.filePath("cashtmp");
    f->show();
    f->NewOpen();
    EXPECT_FALSE(f->PanelRecept->isVisible());
    f->EnterCode(LkStr(LkValue(DB(), nullptr, "select barcode from goods where name starting 'Парацетамол'")));
    ASSERT_EQ(f->MainDS().RecordCount(), 1);
    EXPECT_TRUE(f->PanelRecept->isVisible());
    f->EditReceptSeria->setText("77-ЛП");
    EXPECT_EQ(f->Model().ReceptSeria, QStringLiteral("77-ЛП"));
    f->Model().TaThis.Delete();
    EXPECT_FALSE(f->PanelRecept->isVisible());
    delete f;
    LkExec(DB(), nullptr, "update goods set isneedrecept = 0");
}

TEST_F(CashFormTest, RegistersItsKeysAndClassAndCopiesRegisterAutonomy)
{
    RegisterCashModule();
    RegisterCashForms();
    const char* keys[] = {"OPER:CASH_INVOICES", "OPER:CASH_INVOICES:MULTIOPEN", "OPER:CASH_INVOICES:CAN_PREQ",
                          "OPER:CASH_INVOICES:MANUAL_ADD_MARK", "OPER:CASH_INVOICES:PAYMENT"};
    for (const char* k : keys)
        EXPECT_TRUE(AccessRightRegistered(QLatin1String(k))) << k;
    TAccessRightInfo info;
    ASSERT_TRUE(FindAccessRight("OPER:CASH_INVOICES", info));
    EXPECT_EQ(info.Caption, QStringLiteral("Чек розницы"));
    ASSERT_TRUE(FindAccessRight("OPER:CASH_INVOICES:PRINT_CASH", info));
    EXPECT_EQ(info.Hint, QStringLiteral("Печать товарного чека"));
    EXPECT_NE(FindProjectFormClass("TCashForm"), nullptr);

    // The saved state of "Касса автономна" is read by the first window; a
    // second one copies the first.
    local->WriteBool("TCashForm", "CheckNotKassa", false);
    auto* first = new TCashForm(nullptr, DB(), ini.get(), local.get());
    first->Model().SessionFolder = dir.filePath("cashtmp");
    first->show();
    EXPECT_FALSE(first->Model().CashAutonomous);
    // Without a card script the terminal is always autonomous.
    EXPECT_TRUE(first->Model().CardsAutonomous);
    local->WriteBool("TCashForm", "CheckNotKassa", true);
    auto* second = new TCashForm(nullptr, DB(), ini.get(), local.get());
    second->Model().SessionFolder = dir.filePath("cashtmp");
    EXPECT_FALSE(second->Model().CashAutonomous);
    EXPECT_NE(second->objectName(), first->objectName());
    delete second;
    delete first;
}

// The program quits while the batch choice of a scanned code is open: every
// window closes, the receipt window goes (deleted on close) and takes the
// open choice with it, with no double free when the choice lets go of it.
TEST_F(CashFormTest, ClosingEveryWindowWhileTheBatchChoiceIsOpen)
{
    QPointer<TCashForm> f = new TCashForm(nullptr, DB(), ini.get(), local.get());
    f->Model().SessionFolder = dir.filePath("cashtmp");
    f->Model().HasRight = [](const QString&) { return true; };
    f->show();
    ASSERT_TRUE(f->NewOpen());
    // Анальгин has two batches at the sales floor: its barcode opens the choice.
    bool sawChoice = false;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w->inherits("TGetNNKolForm")) {
            sawChoice = true;
            timer.stop();
            QApplication::closeAllWindows();
        }
    });
    timer.start();
    QTest::keyClicks(f->EditCode, QStringLiteral("4601234500012"));
    QTest::keyClick(f->EditCode, Qt::Key_Return);
    EXPECT_TRUE(sawChoice);
    EXPECT_TRUE(WaitUntil([&] { return f.isNull(); }));
    delete f.data();
}

TEST_F(CashFormTest, SplittersKeepTheirSizesEnterInTheClientFieldGoesOnAndTheFirstWindowChecksGisMT)
{
    int checked = 0;
    int64_t checkedStorage = -1;
    SetCashGisMTHostsCheck({[] { return true; }, [&](int64_t Storage) {
                                ++checked;
                                checkedStorage = Storage;
                            }});
    auto* f = new TCashForm(nullptr, DB(), ini.get(), local.get());
    f->Model().SessionFolder = dir.filePath("cashtmp");
    f->resize(1000, 700);
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f, kTestEventWaitMs));
    auto* split = f->findChild<QSplitter*>(QStringLiteral("thsplitter2"));
    ASSERT_NE(split, nullptr);
    const int total = split->sizes().value(0) + split->sizes().value(1);
    split->setSizes({total - 150, 150});
    // Enter in the client field goes on to the goods code.
    ASSERT_TRUE(f->NewOpen());
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f, kTestEventWaitMs));
    f->EditAgent->setFocus();
    ASSERT_TRUE(f->EditAgent->hasFocus());
    QTest::keyClick(f->EditAgent, Qt::Key_Return);
    EXPECT_TRUE(f->EditCode->hasFocus());
    // The first window checks the GIS MT servers a second after it opened.
    EXPECT_TRUE(WaitUntil([&] { return checked > 0; }));
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(checkedStorage, f->Model().CurrStorage);
    delete f;
    EXPECT_EQ(local->ReadInteger(QStringLiteral("TCashForm"), QStringLiteral("thsplitter2"), 0), 150);
    SetCashGisMTHostsCheck({});
    // The next window opens with the kept height.
    f = new TCashForm(nullptr, DB(), ini.get(), local.get());
    f->Model().SessionFolder = dir.filePath("cashtmp");
    f->resize(1000, 700);
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f, kTestEventWaitMs));
    EXPECT_EQ(f->findChild<QSplitter*>(QStringLiteral("thsplitter2"))->sizes().value(1), 150);
    delete f;
}
