// The till's commands as the demo shop's cashier meets them, by key: F5
// shows the day's takings, F2 in the goods directory the till opened never
// opens a second till, a code scanned or typed while the batch chooser is
// open goes into the receipt after the choice (digits typed there begin a
// code only in the name column, a move ends it), and a short payment the
// shop does not split keeps the receipt open without a negative change.
#include "cash/gui/CashForm.h"
#include "cash/gui/RosnSummaryForm.h"
#include "core/ClientDataSet.h"
#include "core/gui/BarCodeScanerReceiver.h"
#include "core/gui/FormUtils.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "db/demo/DemoData.h"
#include "goods/gui/GetNNKolForm.h"
#include "goods/gui/GoodsRefForm.h"
#include "gridviews/ZnDBGrid.h"
#include "shell/dbtests/DemoProgram.h"
#include "core/gui/tests/TypeAhead.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWindow>

namespace {
class TillCommandsTest : public TDemoMenuTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
    }
    QString User() const override { return QStringLiteral("Кассир"); }
    void SetUp() override
    {
        TDemoMenuTest::SetUp();
        AppIniFile()->SetCurrentStorage(DM()->Statements().QueryValue(QStringLiteral("select id from orgs where code = 'ST1'")).ToInt64());
        Main->resize(1200, 760);
        Main->show();
        QApplication::setActiveWindow(Main);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Main));
    }
    void TearDown() override
    {
        for (TCashForm* t : Tills()) {
            t->Model().TaThis.EmptyDataSet();
            t->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TDemoMenuTest::TearDown();
    }
    TCashForm* OpenTill()
    {
        auto* till = dynamic_cast<TCashForm*>(Main->ExecuteAction(QStringLiteral("ActionCash")));
        if (!till)
            return nullptr;
        ActivateForm(till);
        till->EditCode->setFocus();
        QCoreApplication::processEvents();
        return till;
    }
    static QList<TCashForm*> Tills()
    {
        QList<TCashForm*> r;
        for (QWidget* w : QApplication::allWidgets())
            if (auto* t = qobject_cast<TCashForm*>(w); t && !t->testAttribute(Qt::WA_WState_Hidden))
                r << t;
        return r;
    }
    static QString Barcode(const char* Code)
    {
        return DM()->Statements().QueryValue(QStringLiteral("select barcode from goods where code = :c"), {Variant(QString::fromLatin1(Code))})
            .ToString();
    }
    static QStringList Names(TCashForm* Till)
    {
        QStringList r;
        TClientDataSet c;
        c.CloneCursor(&Till->MainDS(), false, true);
        for (c.First(); !c.Eof(); c.Next())
            r << c.FieldByName(QStringLiteral("NAME"))->AsString();
        return r;
    }
    void Scan(TCashForm* Till, const QString& Code)
    {
        QTest::keyClicks(Till->EditCode, Code);
        QTest::keyClick(Till->EditCode, Qt::Key_Return);
    }
    bool Saw(const QString& Part) const { return alerts.join(u'\n').contains(Part); }
};
}  // namespace

TEST_F(TillCommandsTest, TheTakingsKeyShowsTodaysTakings)
{
    TCashForm* till = OpenTill();
    ASSERT_NE(till, nullptr);
    QTest::keyClick(till->EditCode, Qt::Key_F5);
    TShowRosnSummaryForm* takings = nullptr;
    ASSERT_TRUE(demotest::WaitFor([&] {
        takings = FindFormByClass<TShowRosnSummaryForm>(nullptr, true);
        return takings && !takings->IsRunning();
    })) << alerts.join(u'\n').toStdString();
    EXPECT_TRUE(takings->isVisible());
    EXPECT_EQ(Main->MdiArea()->activeSubWindow(), qobject_cast<QMdiSubWindow*>(takings->parentWidget()));
    EXPECT_EQ(takings->EditMinDate->date(), QDate::currentDate());
    EXPECT_EQ(takings->EditMaxDate->date(), QDate::currentDate());
    ASSERT_NE(takings->Result(), nullptr);
    EXPECT_TRUE(takings->Result()->Active());
    // "Касса → Итого по кассе" finds the same window.
    EXPECT_EQ(Main->ExecuteAction(QStringLiteral("ActionRosnSummary")), takings);
    demotest::Shot(takings, QStringLiteral("till_takings.png"));
    takings->close();
}

TEST_F(TillCommandsTest, F2InTheGoodsDirectoryOpenedFromTheTillOpensNoSecondTill)
{
    TCashForm* till = OpenTill();
    ASSERT_NE(till, nullptr);
    QTest::keyClick(till->EditCode, Qt::Key_F6);
    tK5RefGoodsForm* goods = nullptr;
    ASSERT_TRUE(demotest::WaitFor([&] { return (goods = FindFormByClass<tK5RefGoodsForm>(nullptr, true)) != nullptr; }));
    ASSERT_TRUE(demotest::WaitFor([&] { return QApplication::activeWindow() == goods->window(); }));
    // The cashier goes back to the till and asks for the goods again: the
    // directory comes to the front with the keyboard, where F2 is its own.
    QApplication::setActiveWindow(Main);
    till->EditCode->setFocus();
    QTest::keyClick(till->EditCode, Qt::Key_F6);
    EXPECT_TRUE(demotest::WaitFor([&] { return QApplication::activeWindow() == goods->window(); }));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // A window the key opens opens while the key is handled (or from what it posts).
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    QCoreApplication::processEvents();
    EXPECT_EQ(Tills().size(), 1);
    goods->close();
}

TEST_F(TillCommandsTest, ACodeScannedOrTypedWhileTheBatchChooserIsOpenGoesIntoTheReceiptAfterTheChoice)
{
    TCashForm* till = OpenTill();
    ASSERT_NE(till, nullptr);
    // The analgin has batches of two suppliers: its scan opens the chooser.
    const QString analgin = Barcode("0101001"), paracetamol = Barcode("0101002"), aspirin = Barcode("0101003"),
                  ibuprofen = Barcode("0101004");
    QString aside;
    bool chooser = false;
    demotest::OnModal<TGetNNKolForm>([&](TGetNNKolForm* d) {
        chooser = true;
        // Keys of a scanner that types (no scanner driver): into the list.
        QTest::keyClicks(d->DBGrid1, aspirin);
        QTest::keyClick(d->DBGrid1, Qt::Key_Return);
        // A code of the scanner driver.
        BarCodeScanerReceived(ibuprofen);
        aside = d->LabelAside->text();
        // Still open: the cashier takes the current batch.
        EXPECT_TRUE(d->isVisible());
        QTest::keyClick(d->DBGrid1, Qt::Key_Return);
    });
    // The next scan's keys already wait in the queue while the chooser loads.
    for (const QChar c : paracetamol)
        QCoreApplication::postEvent(till->EditCode, new QKeyEvent(QEvent::KeyPress, c.unicode(), Qt::NoModifier, QString(c)));
    QCoreApplication::postEvent(till->EditCode, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
    till->EnterCode(analgin);
    ASSERT_TRUE(demotest::WaitFor([&] { return till->MainDS().RecordCount() == 4; }))
        << Names(till).join(u'|').toStdString() << " " << alerts.join(u'\n').toStdString();
    EXPECT_TRUE(chooser);
    EXPECT_TRUE(aside.contains(aspirin) && aside.contains(ibuprofen)) << aside.toStdString();
    // In the order of the scans.
    const QStringList names = Names(till);
    EXPECT_TRUE(names.value(0).startsWith(QStringLiteral("Анальгин"))) << names.join(u'|').toStdString();
    EXPECT_TRUE(names.value(1).startsWith(QStringLiteral("Парацетамол"))) << names.join(u'|').toStdString();
    EXPECT_TRUE(names.value(2).startsWith(QStringLiteral("Аспирин"))) << names.join(u'|').toStdString();
    EXPECT_TRUE(names.value(3).startsWith(QStringLiteral("Ибупрофен"))) << names.join(u'|').toStdString();
}

// Digits typed in the batch chooser's name column begin a code; once the
// cashier moves to "Кол-во" (by an arrow, after F2 too) the digits are the
// quantity, and the code begun is dropped, never entered. Every key is queued
// for the chooser's window before the first is handled, as a keyboard does.
TEST_F(TillCommandsTest, DigitsTypedInTheBatchChooserGoToTheColumnTheCashierMovedTo)
{
    const struct {
        const char* Way;
        const char* Code;      // typed in the name column
        bool F2;               // pressed there before moving
        const char* Quantity;  // typed in "Кол-во"
    } ways[] = {{"стрелка", "12", false, "3"}, {"F2 и стрелка", "45", true, "2"}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.Way);
        TCashForm* till = OpenTill();
        ASSERT_NE(till, nullptr);
        QString typing, moved;
        bool chooser = false;
        demotest::OnModal<TGetNNKolForm>([&](TGetNNKolForm* d) {
            chooser = true;
            QApplication::setActiveWindow(d);
            d->DBGrid1->setFocus();
            d->TaThis.First();
            d->DBGrid1->SetSelectedField(d->TaThis.FieldByName(QStringLiteral("NAME_GOODS")));
            QWindow* w = d->windowHandle();
            const auto look = [d](QString& Into) {
                QMetaObject::invokeMethod(qApp, [d, &Into] { Into = d->LabelAside->text(); }, Qt::QueuedConnection);
            };
            typeahead::PostKeys(w, QString::fromLatin1(way.Code));
            look(typing);
            if (way.F2) typeahead::PostKey(w, Qt::Key_F2);
            typeahead::PostKey(w, Qt::Key_Right);
            look(moved);
            typeahead::PostKeys(w, QString::fromLatin1(way.Quantity));
            typeahead::PostKey(w, Qt::Key_Return);
        });
        till->EnterCode(Barcode("0101001"));  // the analgin: batches of two suppliers
        ASSERT_TRUE(demotest::WaitFor([&] { return chooser && till->MainDS().RecordCount() == 1; }))
            << Names(till).join(u'|').toStdString() << " " << alerts.join(u'\n').toStdString();
        EXPECT_EQ(typing, QStringLiteral("Набирается код: ") + QString::fromLatin1(way.Code));
        EXPECT_EQ(moved, QString());
        QCoreApplication::processEvents();
        EXPECT_EQ(till->MainDS().RecordCount(), 1) << Names(till).join(u'|').toStdString();
        EXPECT_EQ(till->MainDS().FieldByName(QStringLiteral("QUANTITY"))->AsLargeInt(), QString::fromLatin1(way.Quantity).toLongLong());
        EXPECT_TRUE(till->DeferredCodes.isEmpty());
        till->Model().TaThis.EmptyDataSet();
    }
}

TEST_F(TillCommandsTest, AShortPaymentTheShopDoesNotSplitKeepsTheReceiptOpenWithoutNegativeChange)
{
    TCashForm* till = OpenTill();
    ASSERT_NE(till, nullptr);
    Scan(till, Barcode("0101002"));
    ASSERT_TRUE(demotest::WaitFor([&] { return till->MainDS().RecordCount() == 1; }));
    QTest::keyClicks(till->CurrencySum, QStringLiteral("10"));
    EXPECT_EQ(till->LabItogNal->text(), QString());  // paid short: no change, never a negative one
    QTest::keyClick(till->EditCode, Qt::Key_F3);
    ASSERT_TRUE(demotest::WaitFor([&] { return Saw(QStringLiteral("сумма оплаты меньше суммы чека")); })) << alerts.join(u'\n').toStdString();
    EXPECT_TRUE(Saw(QStringLiteral("Чек остается открытым")));
    EXPECT_FALSE(Saw(QStringLiteral("Чек отменен")));
    EXPECT_EQ(till->MainDS().RecordCount(), 1);
    EXPECT_FALSE(till->LabItogNal->text().startsWith(u'-')) << till->LabItogNal->text().toStdString();
    demotest::Shot(till, QStringLiteral("till_short_payment.png"));
}
