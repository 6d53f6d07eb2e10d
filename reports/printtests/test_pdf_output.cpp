// Printed forms to PDF and pictures, read back by poppler (pdfinfo,
// pdftotext) and checked by qpdf.
#include "core/Parsers.h"
#include "core/Wait.h"
#include "reports/printed_forms/QRExport.h"
#include "reports/printtests/PrintTestUtils.h"

#include <QDir>
#include <QImageReader>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace printtest;

// Both fields keep their defaults when pdfinfo fails or prints something unexpected, so a bad file
// shows up as a failed comparison of 0 or an empty text in the test itself.
struct PdfInfo {
    int Pages = 0;
    QString Size;  // "595 x 842"
};

PdfInfo Info(const QString& File)
{
    PdfInfo r;
    const QString out = Tool(QStringLiteral("pdfinfo"), {File});
    const auto pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(out);
    if (pages.hasMatch()) r.Pages = pages.captured(1).toInt();
    // Keeps the numbers as text and drops the unit: "Page size: 595 x 842 pts (A4)" gives "595 x
    // 842", which the tests compare literally.
    const auto size = QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+ x [0-9.]+) pts")).match(out);
    if (size.hasMatch()) r.Size = size.captured(1);
    return r;
}

class PdfOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running. pdftotext is not asked for
        // separately because it comes in the same package as pdfinfo.
        if (!HaveTool(QStringLiteral("pdfinfo")) || !HaveTool(QStringLiteral("qpdf")))
            GTEST_SKIP() << "poppler-utils and qpdf are needed (scripts/install-deps.sh --tests)";
        ASSERT_TRUE(m_dir.isValid());
        KeepFilesIfAsked(m_dir);
    }
    QString Path(const QString& Name) const { return m_dir.filePath(Name); }
    QTemporaryDir m_dir;
};

TEST_F(PdfOutput, PagesSizesAndTexts)
{
    Batches data(120, 40);
    BatchReport r;
    // A first run, kept in memory, gives the page count to compare with. The exporting printer
    // below cannot give it, since it holds no pages afterwards.
    TQRPrinter count(r.form, data.Run());
    count.Run();
    const int pages = count.Pages().Count();
    ASSERT_GE(pages, 3);

    const QString pdf = Path(QStringLiteral("batches.pdf"));
    TQRPrinter pr(r.form, data.Run());
    ASSERT_TRUE(QRExportPdf(pr, pdf));
    EXPECT_EQ(pr.Pages().Count(), 0);  // streamed, none kept
    const PdfInfo info = Info(pdf);
    EXPECT_EQ(info.Pages, pages);
    EXPECT_EQ(info.Size, QStringLiteral("595 x 842"));
    // Starts at -1 so that a tool that never reports a code cannot pass for success.
    int rc = -1;
    Tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}, &rc);
    EXPECT_EQ(rc, 0);
    const QString text = Tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("Партии товара")));
    EXPECT_TRUE(text.contains(QStringLiteral("Товар 120")));
    // Price counts rows from 0 and the names count from 1, so the price of "Товар 120" is
    // Price(119).
    EXPECT_TRUE(text.contains(FormatFloat(QStringLiteral("0.00"), Batches::Price(119))));
    EXPECT_TRUE(text.contains(QStringLiteral("Стр. %1").arg(pages)));
    EXPECT_TRUE(text.contains(QStringLiteral("13.12.2026")));
    // The pages arrive in order: a text of page 2 is on page 2.
    const QString page2 = Tool(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QStringLiteral("2"), QStringLiteral("-l"),
                                                             QStringLiteral("2"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(page2.contains(QStringLiteral("Стр. 2")));
    // The title stands at the start of the report, so finding it here would mean that pages were
    // merged or swapped.
    EXPECT_FALSE(page2.contains(QStringLiteral("Партии товара")));
}

TEST_F(PdfOutput, PaperCodesOrientationAndCustomSizes)
{
    Batches data(3, 10);
    // Size is in points, 72 to the inch: 100 x 150 mm is 283.5 x 425.2 points and reads back as
    // "283 x 425". A Width of 0 leaves the report's own measures alone.
    struct Case {
        int Paper, Orientation;
        double Width, Length;
        const char* Size;
    } const cases[] = {
        {11, 1, 0, 0, "595 x 420"},   // A5 landscape
        {69, 0, 100, 150, "283 x 425"},  // a custom size
        {48, 0, 0, 0, "595 x 842"},    // no such paper: A4
        {1, 0, 0, 0, "612 x 792"},            // Letter
    };
    for (const Case& c : cases) {
        BatchReport r;
        TQuickRep* rep = r.form.Report();
        rep->PaperSize = c.Paper;
        rep->Orientation = c.Orientation;
        if (c.Width > 0) {
            rep->WidthMm = c.Width;
            rep->LengthMm = c.Length;
        }
        const QString pdf = Path(QStringLiteral("paper%1.pdf").arg(c.Paper));
        TQRPrinter pr(r.form, data.Run());
        ASSERT_TRUE(QRExportPdf(pr, pdf));
        EXPECT_EQ(Info(pdf).Size, QString::fromLatin1(c.Size)) << c.Paper;
    }
}

TEST_F(PdfOutput, ErrorsAndStopsLeaveNoFile)
{
    Batches data(200, 40);
    BatchReport r;
    // The folders do not exist, so the file cannot be opened for writing.
    const QString bad = Path(QStringLiteral("missing/folder/out.pdf"));
    TQRPrinter pr(r.form, data.Run());
    try {
        QRExportPdf(pr, bad);
        ADD_FAILURE() << "no error";
    } catch (const EQRPrintError& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Ошибка: "))) << e.Message().toStdString();
    }
    EXPECT_FALSE(QFile::exists(bad));

    // A stop after the second page: no file and no temporary one.
    const QString pdf = Path(QStringLiteral("stopped.pdf"));
    TMyWait wait(QStringLiteral("Печать"), nullptr, nullptr, true);
    TQRPrinter st(r.form, data.Run());
    // The callback runs during the export and marks the same wait object that the export was
    // given. A stop therefore ends in a false result, while a failure to write ends in an
    // exception.
    st.OnPageArrived = [&](int N) {
        if (N == 2) wait.SetStopped(true);
    };
    EXPECT_FALSE(QRExportPdf(st, pdf, &wait));
    // Looks at the whole folder and not just at the target name, so a leftover under another name
    // is found too.
    EXPECT_TRUE(QDir(m_dir.path()).entryList(QDir::Files).isEmpty()) << QDir(m_dir.path()).entryList().join(u' ').toStdString();
}

TEST_F(PdfOutput, Pictures)
{
    Batches data(60, 40);
    BatchReport r;
    TQRPrinter pr(r.form, data.Run());
    // Several pages put a number before the extension, "page_1.png". At 300 dpi A4 is 210 / 25.4 *
    // 300 = 2480 by 297 / 25.4 * 300 = 3508 pixels.
    const QStringList files = QRExportImages(pr, Path(QStringLiteral("page.png")), 300);
    ASSERT_GE(files.size(), 2);
    EXPECT_EQ(files[0], Path(QStringLiteral("page_1.png")));
    QImageReader png(files[0]);
    EXPECT_EQ(png.size(), QSize(2480, 3508));
    for (const char* ext : {"jpg", "bmp", "tiff"}) {
        BatchReport one;
        Batches few(2, 10);
        TQRPrinter p1(one.form, few.Run());
        const QString name = Path(QStringLiteral("one.") + QString::fromLatin1(ext));
        // A single page keeps the name as given, without "_1". At 96 dpi A4 comes to 793.7 x
        // 1122.5, rounded to 794 x 1123.
        const QStringList f = QRExportImages(p1, name, 96);
        ASSERT_EQ(f, QStringList{name}) << ext;
        QImageReader img(name);
        EXPECT_EQ(img.size(), QSize(794, 1123)) << ext;
    }
    // An extension without a picture format is an exception, not an empty list.
    EXPECT_THROW(QRExportImages(pr, Path(QStringLiteral("page.xyz"))), EQRPrintError);
}

}  // namespace
