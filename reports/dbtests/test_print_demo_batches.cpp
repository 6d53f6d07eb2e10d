// A layout of batches over the demo shop's batches, printed to PDF and to a
// CUPS-PDF queue; read back by pdftotext, its barcodes by zbarimg.
#include "core/Parsers.h"
#include "db/FbQueryDataSet.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "reports/gui/ReportsGui.h"
#include "reports/printed_forms/QRBarcode.h"
#include "reports/printed_forms/QRExport.h"
#include "reports/printed_forms/QRPrinter.h"
#include "reports/printtests/PrintTestUtils.h"

#include <QApplication>
#include <QDir>
#include <QPrinterInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using namespace printtest;

// Name, series, sale price, shelf life and barcode of every batch.
struct DemoBatchesReport {
    TQRForm form;
    // The Field names and the barcode's Value are column names of the query in SetUp, so a column
    // renamed there has to be renamed here as well.
    DemoBatchesReport()
    {
        TQRElement* title = Band(form, rbTitle, 10, 40);
        AddTo(form, title, "TQRLabel", 0, 5, 400, 24)->Caption = QStringLiteral("Партии демонстрационной аптеки");
        TQRElement* d = Band(form, rbDetail, 60, 70);
        TQRElement* name = AddTo(form, d, "TQRDBText", 0, 2, 260, 17);
        name->Field = QStringLiteral("NAME");
        AddTo(form, d, "TQRDBText", 0, 22, 120, 17)->Field = QStringLiteral("SERIA");
        TQRElement* price = AddTo(form, d, "TQRDBText", 130, 22, 80, 17);
        price->Field = QStringLiteral("PRICE_OUT");
        // The price check in the test formats the same column with this same mask; changing one
        // without the other makes the expected text differ from the printed one.
        price->Mask = QStringLiteral("0.00");
        TQRElement* life = AddTo(form, d, "TQRDBText", 220, 22, 90, 17);
        life->Field = QStringLiteral("SHELF_LIFE");
        life->Mask = QStringLiteral("dd.mm.yyyy");
        TQRElement* bc = AddTo(form, d, "TREBarcode", 420, 2, 230, 64);
        bc->BarcodeType = bcEAN_13;
        // Unlike the text elements, the barcode takes its column name in Value, not in Field.
        bc->Value = QStringLiteral("BARCODE");
        d->Frame.DrawBottom = true;
    }
};

class DemoBatchesPrint : public DbTest {
protected:
    void SetUp() override
    {
        EnsureTestApp<QApplication>();
        // The skip comes before the shop is filled and the query opened, so a machine without the
        // tools does none of that work, and the test body is not run either.
        if (!HaveTool(QStringLiteral("pdftotext")) || !HaveTool(QStringLiteral("zbarimg")) || !HaveTool(QStringLiteral("pdftoppm")))
            GTEST_SKIP() << "poppler-utils and zbar-tools are needed";
        RegisterQRBarcodePainter();
        FillDemoShop(DB());
        batches = std::make_unique<TFbQueryDataSet>(DB());
        // Goods without a barcode are left out, so the first row has a code to look for. The order
        // by name and series settles which batch opens the report, and the test compares that
        // batch with the first page.
        batches->SQL = QStringLiteral(
            "select g.name, c.seria, r.price_out, c.shelf_life, g.barcode from in_invoices_rows r "
            "join goods g on g.id = r.id_goods join cards c on c.id = r.id_cards "
            "where g.barcode is not null order by g.name, c.seria");
        batches->Open();
        ASSERT_GT(batches->RecordCount(), 3);
    }
    // The barcodes zbarimg reads on the first page of a PDF.
    QString Codes(const QString& Pdf)
    {
        // zbarimg reads images, not PDFs, so page 1 alone is drawn at 300 dpi first. With
        // -singlefile pdftoppm adds no page number to the name, and the result is exactly p.png,
        // which the next call opens.
        QTemporaryDir dir;
        Tool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"), QStringLiteral("-f"),
                                          QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-singlefile"),
                                          Pdf, dir.filePath(QStringLiteral("p"))});
        return Tool(QStringLiteral("zbarimg"), {QStringLiteral("-q"), dir.filePath(QStringLiteral("p.png"))});
    }
    TQRRunData Run()
    {
        // Every call describes a run over the same dataset object, which stays owned by the
        // fixture. The runs therefore share one cursor and have to follow one another.
        TQRRunData r;
        r.Master = batches.get();
        r.DataSets = {batches.get()};
        return r;
    }
    std::unique_ptr<TFbQueryDataSet> batches;
    DemoBatchesReport rep;
};

TEST_F(DemoBatchesPrint, ToPdfAndToTheCupsPdfQueue)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("batches.pdf"));
    TQRPrinter pr(rep.form, Run());
    ASSERT_TRUE(QRExportPdf(pr, pdf));
    const QString text = Tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("Партии демонстрационной аптеки")));
    // The cursor goes back to the first row, so the expected values below belong to the batch
    // printed at the top of the first page.
    batches->First();
    const QString firstName = batches->FieldByName(QStringLiteral("NAME"))->AsString();
    // Padding around the stored code would break the comparison, as zbarimg prints "EAN-13:"
    // followed directly by the digits.
    const QString firstBarcode = batches->FieldByName(QStringLiteral("BARCODE"))->AsString().trimmed();
    EXPECT_TRUE(text.contains(firstName)) << text.toStdString();
    EXPECT_TRUE(text.contains(batches->FieldByName(QStringLiteral("SERIA"))->AsString()));
    EXPECT_TRUE(text.contains(FormatFloat(QStringLiteral("0.00"), batches->FieldByName(QStringLiteral("PRICE_OUT"))->AsFloat())));
    const QString codes = Codes(pdf);
    EXPECT_TRUE(codes.contains(QStringLiteral("EAN-13:") + firstBarcode)) << codes.toStdString();

    // The same on a CUPS-PDF queue.
    TCupsPdfQueue queue(QStringLiteral("OrvDemo"));
    // The PDF checks above have already run by now: without a queue the test is reported as
    // skipped, but a failure among them still fails it.
    if (!queue.Ready()) GTEST_SKIP() << "no CUPS-PDF queue for the printer part";
    TQRPrinterOutput output;
    TQRPrinter onQueue(rep.form, Run());
    TQRPrintJob job;
    job.PrinterName = queue.Name();
    // The process id keeps the titles of parallel runs apart, for example orvdemo4711 for process
    // 4711, and WaitForPdf finds the printed file by this title.
    job.Title = QStringLiteral("orvdemo%1").arg(QCoreApplication::applicationPid());
    EXPECT_TRUE(output.Print(onQueue, job, nullptr));
    const QString printed = TCupsPdfQueue::WaitForPdf(job.Title);
    ASSERT_FALSE(printed.isEmpty());
    // Starts at -1, so the check for 0 passes only if Tool has really stored an exit code.
    int rc = -1;
    // Read back: the words by pdftotext (the queue's PostScript step keeps
    // the letters but not every digit, see TCupsPdfQueue), the codes by zbarimg.
    const QString printedText = Tool(QStringLiteral("pdftotext"), {printed, QStringLiteral("-")}, &rc);
    EXPECT_EQ(rc, 0);
    // A full name may contain digits, which this path can lose, so only the part before the first
    // space is looked for: "A B 10" gives "A".
    const QString firstWord = firstName.section(QLatin1Char(' '), 0, 0);
    EXPECT_TRUE(printedText.contains(QStringLiteral("Партии демонстрационной аптеки"))) << printedText.toStdString();
    EXPECT_TRUE(printedText.contains(firstWord)) << firstWord.toStdString() << " in\n" << printedText.toStdString();
    EXPECT_TRUE(Codes(printed).contains(QStringLiteral("EAN-13:") + firstBarcode));
    // The queue does not write into the test's temporary directory, so its file has to be removed
    // separately.
    QFile::remove(printed);
}

}  // namespace
