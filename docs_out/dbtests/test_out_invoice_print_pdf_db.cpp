// The demo sale printed by the real report manager with the demo's invoice
// layout to a CUPS-PDF queue and read back by pdftotext: title, buyer, a
// row and the total in words.
#include "docs_out/dbtests/OutInvoiceFormFixture.h"
#include "docs_out/gui/OutInvoiceForm.h"
#include "reports/gui/ReportsGui.h"
#include "reports/printtests/PrintTestUtils.h"
#include "refbooks/gui/ComboEdit.h"
#include "core/tests/TestEvents.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QThread>

// Prints demo sale number 3 from the invoice window to a virtual PDF printer and checks the text
// of the file that comes out. Reports are registered before the window prints; then the output
// folder is polled until a readable PDF of this run appears, and its text is compared with fixed
// headings and with values read from the window. The window therefore stays open until the last
// check. Without pdftotext or the queue the test is skipped, not failed.
class OutInvoicePrintPdfTest : public OutInvoiceFormFixture {};

TEST_F(OutInvoicePrintPdfTest, DemoSaleGoesToTheCupsPdfQueue)
{
    using namespace printtest;
    if (!HaveTool(QStringLiteral("pdftotext"))) GTEST_SKIP() << "poppler-utils is needed";
    TCupsPdfQueue queue(QStringLiteral("OrvOut"));
    if (!queue.Ready()) GTEST_SKIP() << "no CUPS-PDF queue";
    RegisterReportsGui();
    // Taken a second early, so that a file time kept in whole seconds does not look older than the
    // start of the run.
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
    auto* f = new TOutInvoiceForm;
    f->show();
    f->SetActiveID(DM()->Statements().QueryValue(QStringLiteral("select id from out_invoices where number_doc = 3")).ToInt64());
    ASSERT_TRUE(f->IsOpened());
    f->PrintPacket({{1, QStringLiteral("QR: Основной"), 1}}, queue.Name(), false, 0);
    // CUPS-PDF names the file by the job: take the newest one of this run.
    const QDir out(QDir::homePath() + QStringLiteral("/PDF"));
    QString pdf;
    for (const QDeadlineTimer until(kTestEventWaitMs); pdf.isEmpty() && !until.hasExpired();) {
        // QDir::Time lists the newest first, so the first match is the one wanted. The file may
        // still be being written: until pdfinfo can report its pages it is passed over and tried
        // again after 100 ms.
        for (const QFileInfo& fi : out.entryInfoList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Time))
            if (fi.lastModified() >= started &&
                Tool(QStringLiteral("pdfinfo"), {fi.filePath()}).contains(QStringLiteral("Pages:"))) {
                pdf = fi.filePath();
                break;
            }
        if (pdf.isEmpty()) QThread::msleep(100);
    }
    ASSERT_FALSE(pdf.isEmpty()) << alerts.texts.join(u'|').toStdString();
    const QString text = Tool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("Расходная накладная"))) << text.toStdString();
    // Only the first word is looked for, since a long name may be wrapped in the printed layout.
    EXPECT_TRUE(text.contains(f->EditOrg->text().section(QLatin1Char(' '), 0, 0))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Сумма прописью"))) << text.toStdString();
    f->Document().TaThis.First();
    const QString row = f->Document().TaThis.FieldByName(QStringLiteral("NAME"))->AsString().section(QLatin1Char(' '), 0, 0);
    EXPECT_TRUE(text.contains(row)) << row.toStdString() << " in\n" << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("рубл"))) << text.toStdString();
    if (const QString dir = qEnvironmentVariable("ORV_SHOT_DIR"); !dir.isEmpty()) {
        QDir().mkpath(dir);
        // QFile::copy does not overwrite, so an earlier copy has to go first.
        QFile::remove(dir + QStringLiteral("/out_invoice_printed.pdf"));
        QFile::copy(pdf, dir + QStringLiteral("/out_invoice_printed.pdf"));
    }
    QFile::remove(pdf);
    f->close();
}
