// The outgoing invoice window on the demo shop takes codes from the
// scanner (a buyer's card, goods with one batch or several), a mark typed
// by hand, and deletes every mark after its question.
#include "docs_out/dbtests/OutInvoiceFormFixture.h"
#include "core/gui/BarCodeScanerReceiver.h"
#include "core/gui/MessageForms.h"
#include "docs_out/gui/OutInvoiceForm.h"
#include "goods/gui/GetNNKolForm.h"
#include "gridviews/ZnDBGrid.h"
#include "core/tests/TestEvents.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QTest>

// Codes go to the outgoing invoice window without a scanner, and the tests read back its rows,
// labels and alerts. The suite setup fills the demo database once, and each test opens its own
// window, which must be active before BarCodeScanerReceived is called, since that call names no
// window. Modal questions and dialogs are answered by handlers registered before the action that
// opens them. The rows and marks are read straight from the window's document, so the checks see
// the data as well as its display.
class OutInvoiceScanFormDbTest : public OutInvoiceFormFixture {
public:
    static void SetUpTestSuite()
    {
        // This static method hides the fixture's one of the same name, so the base setup has to be
        // called by hand, and before the marks are put into its database.
        OutInvoiceFormFixture::SetUpTestSuite();
        FillDemoMarks(DB());
    }

protected:
    static QString barcodeOf(const char* Code)
    {
        return value(QStringLiteral("select barcode from goods where code = :c"), {Variant(QString::fromLatin1(Code))}).ToString();
    }
    // A new wholesale invoice of the sales floor in the active window.
    TOutInvoiceForm* activeInvoiceWindow()
    {
        auto* f = newInvoiceWindow();
        f->activateWindow();
        QApplication::setActiveWindow(f);
        // Activation can take effect later, through the event loop, so the test waits for it. A
        // scan sent before that could miss this window.
        EXPECT_TRUE(WaitUntil([f] { return QApplication::activeWindow() == f; }));
        return f;
    }
    TClientDataSet& rows(TOutInvoiceForm* f) { return f->Document().TaThis; }
};

TEST_F(OutInvoiceScanFormDbTest, TheScannerChoosesTheBuyerAndAddsGoodsOfOneBatchOrOfSeveral)
{
    auto* f = activeInvoiceWindow();
    ASSERT_TRUE(f->IsOpened()) << alerts.texts.join(QLatin1Char('\n')).toStdString();
    // The discount card of a shop customer: an organisation's code.
    EXPECT_TRUE(BarCodeScanerReceived(QStringLiteral("2900000000017")));
    EXPECT_EQ(f->GetIDORG(), id(QStringLiteral("select id from orgs where code = 'CC1'")));
    EXPECT_TRUE(rows(f).IsEmpty());

    // Goods with one batch: a unit per scan, into the same row.
    const QString single = barcodeOf("0101002");
    // The same code twice must leave one row: the first scan adds it with quantity 1, the second
    // raises it to 2, which is why RecordCount is 1 below.
    EXPECT_TRUE(BarCodeScanerReceived(single));
    EXPECT_TRUE(BarCodeScanerReceived(single));
    ASSERT_EQ(rows(f).RecordCount(), 1) << alerts.texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(rows(f).FieldByName(QStringLiteral("QUANTITY_STRING"))->AsString(), QStringLiteral("2"));
    EXPECT_EQ(rows(f).FieldByName(QStringLiteral("BarCode"))->AsString(), single);
    EXPECT_TRUE(f->DocIsChanged());
    EXPECT_NE(f->LabSumma->text(), QStringLiteral("0.00"));

    // Goods with two batches: the batch dialog; three of the second batch.
    int64_t picked = 0;
    // The handler is registered first because the scan below does not return until the dialog is
    // closed. It notes the chosen batch's ID before ActionEnter, while the dialog's dataset is
    // still at hand; if the dialog never opens, picked stays 0 and the ASSERT_NE after the scan
    // fails.
    WhenModal<TGetNNKolForm>([&](TGetNNKolForm* k) {
        k->TaThis.Last();
        picked = k->TaThis.FieldByName(QStringLiteral("ID"))->AsLargeInt();
        k->SetQuantity(TRational(3));
        shot(k, QStringLiteral("out_scan_batches.png"));
        k->ActionEnter();
    });
    EXPECT_TRUE(BarCodeScanerReceived(barcodeOf("0101001")));
    ASSERT_NE(picked, 0);
    ASSERT_EQ(rows(f).RecordCount(), 2);
    EXPECT_EQ(rows(f).FieldByName(QStringLiteral("ID_IN_INVOICES_ROWS"))->AsLargeInt(), picked);
    EXPECT_EQ(rows(f).FieldByName(QStringLiteral("QUANTITY_STRING"))->AsString(), QStringLiteral("3"));

    // An unknown code: the alert, nothing added.
    alerts.texts.clear();
    // The batch dialog has taken the activation in the meantime, so the invoice is made active
    // again before the next scan.
    QApplication::setActiveWindow(f);
    ASSERT_TRUE(WaitUntil([f] { return QApplication::activeWindow() == f; }));
    EXPECT_TRUE(BarCodeScanerReceived(QStringLiteral("4000000000006")));
    EXPECT_EQ(alerts.texts, QStringList{QStringLiteral("Нет в наличии такого товара!")});
    EXPECT_EQ(rows(f).RecordCount(), 2);
    shot(f, QStringLiteral("out_scan_rows.png"));
    f->SetNoDialog(true);
    f->close();
}

TEST_F(OutInvoiceScanFormDbTest, ATypedMarkJoinsItsRowAndEveryMarkIsDeletedAfterTheQuestion)
{
    auto* f = activeInvoiceWindow();
    ASSERT_TRUE(f->IsOpened());
    const int64_t batch = id(QStringLiteral("select r.id from in_invoices_rows r join goods g on g.id = r.id_goods where g.code = '0101006'"));
    f->AddIDInInvoicesRows(batch, TRational(2), Currency::FromInt(249));
    ASSERT_EQ(rows(f).RecordCount(), 1);
    // Both items are in the rows' menu.
    QStringList items;
    for (QAction* a : f->PopupMenuNaklForm->actions()) items << a->objectName();
    EXPECT_TRUE(items.contains(QStringLiteral("NScan")) && items.contains(QStringLiteral("NClearMarks"))) << items.join(u',').toStdString();

    QStringList typed = {DemoMark(0, 1, true), DemoMark(0, 2, false)};
    // Stands in for the input dialog: true means a code was entered. Each call takes one entry off
    // the list, so two triggers use up exactly the two marks prepared above.
    f->AskCode = [&typed](QString& Code) {
        Code = typed.takeFirst();
        return true;
    };
    f->NScan->trigger();
    f->NScan->trigger();
    EXPECT_EQ(rows(f).FieldByName(QStringLiteral("MARKS_COUNT"))->AsInteger(), 2);
    EXPECT_EQ(f->LabCntMarks->text(), QStringLiteral("2"));
    EXPECT_EQ(alerts.texts.first(), QStringLiteral("Маркированные товары: Марка добавлена к списку марок для текущей позиции"));

    // "Нет": the marks stay.
    QString question;
    WhenModal<TConfirmForm1>([&question](TConfirmForm1* w) {
        question = w->LabelText->text();
        QTest::keyClick(w, Qt::Key_Escape);
    });
    f->NClearMarks->trigger();
    EXPECT_EQ(question, QStringLiteral("Удалить все марки в накладной?"));
    EXPECT_EQ(f->Document().CDSMarks.RecordCount(), 2);
    WhenModal<TConfirmForm1>([](TConfirmForm1* w) { QTest::keyClick(w, Qt::Key_Return); });
    // The messages of the typed marks are still in the list; without clearing them the exact
    // comparison below would fail.
    alerts.texts.clear();
    f->NClearMarks->trigger();
    EXPECT_EQ(f->Document().CDSMarks.RecordCount(), 0);
    EXPECT_EQ(rows(f).FieldByName(QStringLiteral("MARKS_COUNT"))->AsInteger(), 0);
    EXPECT_EQ(f->LabCntMarks->text(), QStringLiteral("0"));
    EXPECT_EQ(alerts.texts, QStringList{QStringLiteral("Марки удалены из накладной.")});
    f->SetNoDialog(true);
    f->close();
}
