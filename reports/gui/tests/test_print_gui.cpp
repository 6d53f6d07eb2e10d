// The visual part of printing: the print dispatcher (offscreen) and prints
// through QPrinter to a CUPS-PDF queue the test sets up, read back by
// pdftotext and zbarimg.
#include "core/ErrorHandler.h"
#include "core/SettingsHooks.h"
#include "reports/gui/ReportsGui.h"
#include "reports/printed_forms/QRBarcode.h"
#include "reports/printed_forms/QRExport.h"
#include "reports/printed_forms/RepoEdit.h"
#include "reports/printtests/PrintTestUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QSpinBox>
#include <QStyle>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

using namespace printtest;

// Google Test runs this set-up before the first test, so a QApplication exists by the time a
// widget is built; Qt refuses to create widgets without one. The registration below happens during
// static initialisation, ahead of RUN_ALL_TESTS, and Google Test then owns and deletes the object.
class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override { EnsureTestApp<QApplication>(); }
};
::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

TQRPrintDialogData SampleData()
{
    TQRPrintDialogData d;
    // Left unsorted on purpose: index 1 is "Склад" in this list, but the window sorts its rows, so
    // row 1 there is "Аптека". A mix-up of list index and tree row shows up in the checks.
    d.Variants = {QRDefaultVariantName(), QStringLiteral("Склад"), QStringLiteral("Аптека")};
    d.VariantIndex = 1;
    d.Printers = {QRDefaultPrinterName(), QStringLiteral("Kitchen")};
    d.PrinterIndex = 1;
    d.Copies = 3;
    d.InOnePaper = true;
    return d;
}

TEST(VarConfirmForm, ControlsAnswersAndPlacement)
{
    TQRPrintDialogData d = SampleData();
    QStringList deleted;
    // Records the name instead of deleting anything. It holds a reference to the local list, so it
    // must not be called after the test body ends.
    d.DeleteVariant = [&](const QString& V) {
        deleted << V;
        return true;
    };
    TVarConfirmForm f;
    f.Fill(d);
    f.show();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("  Диспетчер печати"));
    ASSERT_EQ(f.EditCurrentVariant->topLevelItemCount(), 3);
    // The default first, the rest sorted; the proposed one selected.
    EXPECT_EQ(f.EditCurrentVariant->topLevelItem(0)->text(0), QRDefaultVariantName());
    EXPECT_EQ(f.EditCurrentVariant->topLevelItem(1)->text(0), QStringLiteral("Аптека"));
    EXPECT_EQ(f.EditCurrentVariant->currentItem()->text(0), QStringLiteral("Склад"));
    EXPECT_EQ(f.ListPrinters->currentText(), QStringLiteral("Kitchen"));
    EXPECT_EQ(f.SpinEditCount->value(), 3);
    EXPECT_EQ(f.SpinEditCount->maximum(), 1000);
    EXPECT_TRUE(f.CheckInOnePaper->isChecked());
    EXPECT_TRUE(f.BitBtnPrint->isDefault());

    // A second dispatcher opens a small caption lower.
    TVarConfirmForm second;
    // The position is compared while the first window is still shown, because the shift depends on
    // another dispatcher being open. The expected step comes from the style's own title bar
    // height, not from a fixed number of pixels.
    EXPECT_EQ(second.y() - f.y(), f.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &f));

    if (const QByteArray dir = qgetenv("ORV_SHOT_DIR"); !dir.isEmpty())
        f.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/VarConfirmForm.png"));

    // The default variant is never deleted.
    f.EditCurrentVariant->setCurrentItem(f.EditCurrentVariant->topLevelItem(0));
    // Both sides are checked: the callback got no name and the tree kept its three rows.
    f.DeleteSelected();
    EXPECT_TRUE(deleted.isEmpty());
    EXPECT_EQ(f.EditCurrentVariant->topLevelItemCount(), 3);

    // The answer: the chosen variant, printer, copies and one sheet.
    f.EditCurrentVariant->setCurrentItem(f.EditCurrentVariant->topLevelItem(1));
    f.SpinEditCount->setValue(7);
    f.CheckInOnePaper->setChecked(false);
    f.ListPrinters->setCurrentIndex(0);
    TQRPrintDialogData back;
    // The answer comes back as an index into the lists that Take fills, so the checks look the
    // name up rather than compare indexes. QList::value gives an empty string for an index out of
    // range, so a bad index fails the comparison instead of crashing.
    f.Take(back);
    EXPECT_EQ(back.Variants.value(back.VariantIndex), QStringLiteral("Аптека"));
    EXPECT_EQ(back.Printers.value(back.PrinterIndex), QRDefaultPrinterName());
    EXPECT_EQ(back.Copies, 7);
    EXPECT_FALSE(back.InOnePaper);
    f.BitBtnPreview->click();
    EXPECT_EQ(f.result(), 2);

    // Without the editing right the editor button does nothing.
    d.CanEdit = false;
    TVarConfirmForm g;
    g.Fill(d);
    EXPECT_FALSE(g.BitBtnEdit->isEnabled());
    g.show();
    // Qt ignores click() on a disabled button; the window still being visible proves that it was
    // not closed with an answer.
    g.BitBtnEdit->click();
    EXPECT_TRUE(g.isVisible());
    g.BitBtnNo->click();
    EXPECT_EQ(g.result(), 4);
}

TEST(VarConfirmForm, PreviewStyleDialog)
{
    SetPreviewStyle(0);
    // Arms a timer that answers the dialog from inside its own modal loop, so it has to be called
    // before ExecVarFormStyleForm blocks. The inner lambda captures by value because the
    // parameters are gone when the timer fires.
    auto answer = [](bool Inside, bool Accept) {
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [=] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || !w->isVisible()) return;
            // Stopped before the clicks so that no later tick answers another dialog. The timer is
            // inside its own signal here, hence deleteLater and not delete.
            timer->stop();
            timer->deleteLater();
            EXPECT_EQ(w->windowTitle(), QStringLiteral("Стиль окна просмотра"));
            EXPECT_NE(qobject_cast<TVarFormStyleForm*>(w), nullptr);
            for (QRadioButton* r : w->findChildren<QRadioButton*>())
                if (r->text() == (Inside ? QStringLiteral("Внутри главного окна") : QStringLiteral("Обычное окно"))) r->setChecked(true);
            for (QPushButton* b : w->findChildren<QPushButton*>())
                if (b->text() == (Accept ? QStringLiteral("Принять") : QStringLiteral("Отмена"))) b->click();
        });
        timer->start();
    };
    // Cancel comes with the other style already marked, so a dialog that stored the choice too
    // early would fail the next check.
    answer(true, false);
    EXPECT_FALSE(ExecVarFormStyleForm());
    EXPECT_EQ(PreviewStyle(), 0);
    answer(true, true);
    EXPECT_TRUE(ExecVarFormStyleForm());
    EXPECT_EQ(PreviewStyle(), 1);
    SetPreviewStyle(0);
}

class CupsPdf : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running at all on a machine without the queue
        // or the tool.
        if (!m_queue.Ready() || !HaveTool(QStringLiteral("pdfinfo")))
            GTEST_SKIP() << "cups, printer-driver-cups-pdf and poppler-utils are needed";
        RegisterQRBarcodePainter();
    }
    TCupsPdfQueue m_queue{QStringLiteral("OrvTest")};
};

TEST_F(CupsPdf, BatchesWithBarcodesPrintOnTheQueue)
{
    Batches data(50, 20);
    BatchReport r;
    // A barcode of the batch's code in every detail line.
    r.detail->Height = 60;
    TQRElement* bc = AddTo(r.form, r.detail, "TREBarcode", 480, 2, 220, 56);
    bc->BarcodeType = bcEAN_13;
    // The name of a field, not the code itself; the check below reads the same field from the
    // first row.
    bc->Value = QStringLiteral("CODE");
    bc->SupplementalValue = QString();
    TQRPrinterOutput output;
    EXPECT_TRUE(output.PrinterNames().contains(m_queue.Name()));
    TQRPrinter pr(r.form, data.Run());
    TQRPrintJob job;
    job.PrinterName = m_queue.Name();
    // The process id keeps the title apart from other runs, and the title is what WaitForPdf looks
    // for.
    job.Title = QStringLiteral("orvbatches%1").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(output.Print(pr, job, nullptr));
    const QString pdf = TCupsPdfQueue::WaitForPdf(job.Title);
    ASSERT_FALSE(pdf.isEmpty());
    // The pages, the title and the words read back (digits not always, see
    // TCupsPdfQueue; the PDF output's own tests read them).
    TQRPrinter count(r.form, data.Run());
    // Prepares the same report a second time without printing, so the expected page count follows
    // the layout and the data.
    count.Run();
    const QString info = Tool(QStringLiteral("pdfinfo"), {pdf});
    EXPECT_TRUE(info.contains(QStringLiteral("Pages:           %1").arg(count.Pages().Count()))) << info.toStdString();
    EXPECT_TRUE(info.contains(job.Title)) << info.toStdString();
    int rc = -1;
    const QString text = Tool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}, &rc);
    EXPECT_EQ(rc, 0);
    for (const QString& expected : {QStringLiteral("Партии товара"), QStringLiteral("Наименование"), QStringLiteral("Цена"),
                                    QStringLiteral("Товар"), QStringLiteral("Группа"), QStringLiteral("Итого по группе")})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << " in\n" << text.toStdString();
    if (HaveTool(QStringLiteral("zbarimg")) && HaveTool(QStringLiteral("pdftoppm"))) {
        QTemporaryDir dir;
        // Renders the first page alone at 300 dpi. With -singlefile the name gets no page number,
        // so the picture is exactly "p1.png".
        Tool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"), QStringLiteral("-f"),
                                          QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-singlefile"), pdf,
                                          dir.filePath(QStringLiteral("p1"))});
        const QString codes = Tool(QStringLiteral("zbarimg"), {QStringLiteral("-q"), dir.filePath(QStringLiteral("p1.png"))});
        // The report runs moved the dataset's cursor, so it goes back to the row whose code is
        // expected on page 1.
        data.ds.First();
        const QString first = QRBarcodeText(bcEAN_13, true, false, data.ds.FieldByName(QStringLiteral("CODE"))->AsString());
        EXPECT_TRUE(codes.contains(QStringLiteral("EAN-13:") + first)) << codes.toStdString();
        EXPECT_GE(codes.count(QStringLiteral("EAN-13:")), 5);
    }
    if (!qEnvironmentVariableIsSet("ORV_KEEP_PRINT_FILES")) QFile::remove(pdf);

    // A printer that is gone: a warning and the default printer (or an
    // error when there is none), never a silent loss.
    TQRPrinter gone(r.form, data.Run());
    job.PrinterName = QStringLiteral("NoSuchPrinter");
    // Where a default printer exists nothing is sent, since the job would go to a real device.
    if (QPrinterInfo::defaultPrinter().isNull())
        EXPECT_THROW(output.Print(gone, job, nullptr), EQRPrintError);
}

}  // namespace
