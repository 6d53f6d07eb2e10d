// The barcode element: format control of UPC and EAN numbers, the texts of
// expression results, and every symbology printed and read back by zbarimg.
#include "core/Ean13.h"
#include "core/LogFile.h"
#include "reports/printed_forms/QRBarcode.h"
#include "reports/printed_forms/QRExport.h"
#include "reports/printed_forms/ReportFunctions.h"
#include "reports/printtests/PrintTestUtils.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace printtest;

// Tests the barcode code at three depths: text functions against literal tables, Code 11 check
// characters against a second implementation kept here, and whole reports drawn to PNG and PDF and
// decoded by outside tools. The scanning tests share the BarcodeScan fixture, which holds the
// picture folder and skips when the tools are absent. Two of them turn a Symbol into a one-band
// form through BarcodeReport, export it and compare what Scan returns. Both sides of the symbology
// comparison are sorted, so the order in which the scanner finds symbols does not matter.
TEST(Barcode, FormatControl)
{
    // In the EAN-13 rows Nulls picks the side that is filled up to twelve digits: 46012345 becomes
    // 460123450000 or 000046012345. Both give the weighted sum 10 + 3 * 15 = 55, hence the same
    // check digit 5.
    struct Case {
        int Type;
        bool Check, Nulls;
        const char* In;
        const char* Out;
    } const cases[] = {
        {bcEAN_13, true, false, "46012345", "4601234500005"},       // four zeros behind, then the check digit
        {bcEAN_13, true, true, "46012345", "0000460123455"},        // in front
        {bcEAN_13, true, false, "46012345678901234", "4601234567893"},  // the first twelve and their check digit
        {bcUPC_E, true, false, "1234567", "123456"},                // six, no check digit
        {bcUPC_A, true, false, "03600029145", "036000291452"},
        {bcEAN_8, true, false, "", "00000000"},                     // empty: zeros and their check digit
        {bcEAN_8, true, false, "9638507", "96385074"},
        {bcCode39, true, false, "", "0"},
        {bcCode128, true, false, "  ab 12  ", "ab 12"},             // only trimmed
        {bcEAN_13, false, false, " 123 ", "123"},
        {bcEAN_13, true, false, "12AB", "12AB00000000"},            // no digits: no check digit
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRBarcodeText(c.Type, c.Check, c.Nulls, QString::fromUtf8(c.In)).toStdString(), c.Out) << c.In;
    // Halves go to the even neighbour: 12.5 down to 12 and 13.5 up to 14. Rounding away from zero
    // would give 13 and, for -2.5, -3.
    EXPECT_EQ(QRBarcodeNumberText(12.5), QStringLiteral("12"));
    EXPECT_EQ(QRBarcodeNumberText(13.5), QStringLiteral("14"));
    EXPECT_EQ(QRBarcodeNumberText(-2.5), QStringLiteral("-2"));
}

// Code 11 check characters by the published rule: C with weights 1..10 from
// the right, modulo 11; K (from ten data characters on) with weights 1..9
// over the data and C. "-" counts as 10, and a value of 10 is written "-".
QString Code11WithChecks(const QString& Data)
{
    // Holds for digits and "-" only; another character would give a value outside 0..10, so the
    // inputs below keep to these.
    auto value = [](QChar c) { return c == u'-' ? 10 : c.unicode() - u'0'; };
    auto digit = [](int v) { return v == 10 ? QStringLiteral("-") : QString::number(v); };
    auto check = [&](const QString& S, int MaxWeight) {
        int sum = 0;
        // The walk starts at the last character, so that one has weight 1 whatever the length.
        for (int i = int(S.size()) - 1, w = 1; i >= 0; --i) {
            sum += value(S[i]) * w;
            // After MaxWeight the weights begin again at 1: with 10, the eleventh character from
            // the right counts once.
            w = w == MaxWeight ? 1 : w + 1;
        }
        // For "123-45": 5*1 + 4*2 + 10*3 + 3*4 + 2*5 + 1*6 = 71, and 71 modulo 11 is 5, so the
        // text shown is "123-455".
        return digit(sum % 11);
    };
    QString r = Data + check(Data, 10);
    // r already ends in C, so C takes weight 1 here. The length tested is that of the data without
    // C: "1234567890" gets C = 1 (210 modulo 11) and then K = 9 (229 modulo 11).
    if (Data.size() >= 10) r += check(r, 9);
    return r;
}

TEST(Barcode, Code11CheckDigits)
{
    auto e = CreateQRElementOfClass(QStringLiteral("TREBarcode"));
    e->BarcodeType = bcCode11;
    e->AddCheckChar = true;
    // The inputs cover a dash, a zero sum, exactly ten characters, where K begins, and thirteen,
    // where the weights of C start over too.
    for (const char* d : {"123-45", "0", "1234567890", "99-99-99-99-9"}) {
        QString err;
        const QString shown = QRBarcodeHumanText(*e, QString::fromLatin1(d), QString(), &err);
        EXPECT_EQ(shown, Code11WithChecks(QString::fromLatin1(d))) << d << " " << err.toStdString();
    }
    e->AddCheckChar = false;
    EXPECT_EQ(QRBarcodeHumanText(*e, QStringLiteral("123-45"), QString()), QStringLiteral("123-45"));
}

class BarcodeScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running as well, so the bodies need not ask for
        // these two tools again.
        if (!HaveTool(QStringLiteral("zbarimg")) || !HaveTool(QStringLiteral("pdftoppm")))
            GTEST_SKIP() << "zbar-tools and poppler-utils are needed (scripts/install-deps.sh --tests)";
        ASSERT_TRUE(m_dir.isValid());
        KeepFilesIfAsked(m_dir);
        RegisterQRBarcodePainter();
    }
    // What zbarimg reads in a picture: "TYPE:data" lines, sorted.
    static QStringList Scan(const QString& Png)
    {
        // The UPC types and the add-ons are switched on by name because kSymbols expects them
        // reported as types of their own, not as EAN-13 or not at all.
        QString out = Tool(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--set"), QStringLiteral("ean2.enable=1"),
                                                      QStringLiteral("--set"), QStringLiteral("ean5.enable=1"),
                                                      QStringLiteral("--set"), QStringLiteral("upca.enable=1"),
                                                      QStringLiteral("--set"), QStringLiteral("upce.enable=1"), Png});
        // Dropping empty parts removes the one after the last newline; a picture without symbols
        // thus gives an empty list, which joins to "".
        QStringList l = out.split(u'\n', Qt::SkipEmptyParts);
        l.sort();
        return l;
    }
    QTemporaryDir m_dir;
};

// Value and AddOn are report expressions, not plain data: literals carry their own quotes, and
// CODE is a field of the data set. An empty AddOn means no supplement.
struct Symbol {
    int Type;
    const char* Value;
    const char* AddOn;
    int Subset;
    // "|" separates several symbols of one picture, and "*" is replaced by the EAN-13 number
    // worked out from the data set.
    const char* Expected;  // what zbarimg reports
};

// The UPC and EAN rows expect a check digit although BarcodeReport turns AddCheckChar off:
// '123456' reads back as 0, 123456 and check digit 5. The Codabar row expects its start and stop
// letters as part of the data.
const Symbol kSymbols[] = {
    {bcUPC_A, "'03600029145'", "'12'", 0, "UPC-A:036000291452|EAN-2:12"},
    {bcUPC_E, "'123456'", "", 0, "UPC-E:01234565"},
    {bcEAN_8, "'9638507'", "", 0, "EAN-8:96385074"},
    {bcEAN_13, "CODE", "'54321'", 0, "EAN-13:*|EAN-5:54321"},
    {bcInterleaved2of5, "'12345678'", "", 0, "I2/5:12345678"},
    {bcCodabar, "'40156'", "", 0, "Codabar:A40156A"},
    {bcCode39, "'ORV-2026'", "", 0, "CODE-39:ORV-2026"},
    {bcCode93, "'ORV2026'", "", 0, "CODE-93:ORV2026"},
    {bcCode128, "'Batch 17'", "", csCodeB, "CODE-128:Batch 17"},
    {bcCode128, "'20261213'", "", csCodeC, "CODE-128:20261213"},
    {bcCode128, "'ABC'", "", csCodeA, "CODE-128:ABC"},
};

// A report of one detail band holding one barcode over the batches.
struct BarcodeReport {
    TQRForm form;
    TQRElement* bc;
    explicit BarcodeReport(const Symbol& S)
    {
        TQRElement* d = Band(form, rbDetail, 10, 140);
        bc = AddTo(form, d, "TREBarcode", 20, 10, 320, 110);
        bc->BarcodeType = S.Type;
        bc->Value = QString::fromUtf8(S.Value);
        bc->SupplementalValue = QString::fromUtf8(S.AddOn);
        bc->Code128Subset = S.Subset;
        // Off, so that Code 39 or Interleaved 2 of 5 read back as the bare data of the table,
        // without an extra character.
        bc->AddCheckChar = false;
        bc->Font.SetSize(10);
    }
};

TEST_F(BarcodeScan, EverySymbologyReadsBackFromPngAndPdf)
{
    Batches data(1, 10);
    data.ds.First();
    // The expected number goes through the format control too, because the symbol printed holds
    // the completed number and not the raw field.
    const QString ean13 = QRBarcodeText(bcEAN_13, true, false, data.ds.FieldByName(QStringLiteral("CODE"))->AsString());
    int n = 0;
    for (const Symbol& s : kSymbols) {
        ++n;
        QStringList expected = QString::fromUtf8(s.Expected).split(u'|');
        for (QString& e : expected) e.replace(u'*', ean13);
        expected.sort();
        BarcodeReport r(s);
        r.form.Report()->PaperSize = 69;
        r.form.Report()->WidthMm = 120;
        r.form.Report()->LengthMm = 60;
        const QString png = m_dir.filePath(QStringLiteral("bc%1.png").arg(n));
        TQRPrinter pr(r.form, data.Run());
        // Exactly one file must come back. A failure here ends the whole test, so the symbols
        // after this one are not tried.
        ASSERT_EQ(QRExportImages(pr, png, 300), QStringList{png});
        EXPECT_EQ(Scan(png).join(u'|').toStdString(), expected.join(u'|').toStdString()) << s.Value;
        const QString pdf = m_dir.filePath(QStringLiteral("bc%1.pdf").arg(n));
        TQRPrinter pp(r.form, data.Run());
        ASSERT_TRUE(QRExportPdf(pp, pdf));
        // With -singlefile pdftoppm adds ".png" but no page number to the name given, which is why
        // the name here has no extension and the scan opens "pdf1.png" and so on.
        Tool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"),
                                          QStringLiteral("-singlefile"), pdf, m_dir.filePath(QStringLiteral("pdf%1").arg(n))});
        EXPECT_EQ(Scan(m_dir.filePath(QStringLiteral("pdf%1.png").arg(n))).join(u'|').toStdString(), expected.join(u'|').toStdString()) << "PDF " << s.Value;
    }
}

TEST_F(BarcodeScan, FailedExpressionsPrintNoSymbol)
{
    // A Boolean, a failed and a wrong add-on expression print no symbol; an
    // empty content keeps its zero padding.
    Batches data(1, 10);
    struct Case {
        const char* Value;
        const char* AddOn;
        const char* Expected;
    } const cases[] = {
        {"1 = 1", "", ""},
        {"NOSUCHFIELD", "", ""},
        {"'4601234567890'", "NOSUCHFIELD", ""},
        {"", "", "EAN-8:00000000"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The empty value is printed as EAN-8, where padding gives eight zeros. The Expected of
        // Symbol stays empty because BarcodeReport does not read it.
        Symbol s{*c.Value ? bcEAN_13 : bcEAN_8, c.Value, c.AddOn, 0, ""};
        BarcodeReport r(s);
        // Each case has a picture of its own, so a scan cannot pick up the symbol of an earlier
        // case.
        const QString png = m_dir.filePath(QStringLiteral("f%1.png").arg(++n));
        TQRPrinter pr(r.form, data.Run());
        QRExportImages(pr, png, 300);
        EXPECT_EQ(Scan(png).join(u'|').toStdString(), c.Expected) << c.Value;
    }
}

// The EAN-13 barcode-font text (GZCodeEAN13_A) in a memo prints as the
// symbol it stands for, at the size of the demo price tag's memo, and never
// as its letters; other texts stay text.
TEST_F(BarcodeScan, FontTextPrintsAsSymbol)
{
    if (!HaveTool(QStringLiteral("pdftotext"))) GTEST_SKIP() << "poppler-utils are needed";
    RegisterReportFunctions();
    Batches data(1, 10);
    const QString code = QRBarcodeText(bcEAN_13, true, false, data.ds.FieldByName(QStringLiteral("CODE"))->AsString());
    TQRForm form;
    form.Report()->PaperSize = 69;
    form.Report()->WidthMm = 120;
    form.Report()->LengthMm = 60;
    TQRElement* d = Band(form, rbDetail, 10, 140);
    TQRElement* memo = AddTo(form, d, "TQRExpr", 20, 10, 200, 16);
    memo->Expression = QStringLiteral("GZCodeEAN13_A(CODE)");
    TQRElement* plain = AddTo(form, d, "TQRExpr", 20, 60, 300, 16);
    plain->Expression = QStringLiteral("'Код ' + CODE");
    const QString pdf = m_dir.filePath(QStringLiteral("font.pdf"));
    TQRPrinter pp(form, data.Run());
    ASSERT_TRUE(QRExportPdf(pp, pdf));
    // Comparing whole sets also proves that the plain memo, which prints the same number, adds no
    // symbol.
    EXPECT_EQ(PdfDecodedCodes(pdf), QSet<QString>{code});
    const QString text = Tool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    // The encoded letters must be missing from the text layer too; otherwise copying or searching
    // the PDF would show them.
    EXPECT_FALSE(text.contains(EncodeEAN13ForFont(code))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Код ") + data.ds.FieldByName(QStringLiteral("CODE"))->AsString())) << text.toStdString();
}

TEST(Barcode, NewElementAndPreview)
{
    auto e = CreateQRElementOfClass(QStringLiteral("TREBarcode"));
    EXPECT_EQ(e->Width, 150);
    EXPECT_EQ(e->Height, 50);
    QImage img(300, 100, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    e->BarcodeType = bcCode128;
    QRBarcodeDrawPreview(p, *e, QRectF(0, 0, 300, 100));
    // The painter has to let go of the image before its pixels are read.
    p.end();
    // Samples one pixel row across the bars; more than 20 dark pixels out of 300 tell a drawn
    // symbol from a blank picture.
    int dark = 0;
    for (int x = 0; x < 300; ++x)
        if (qGray(img.pixel(x, 30)) < 128) ++dark;
    EXPECT_GT(dark, 20);
    EXPECT_EQ(QRBarcodeHumanText(*e, QStringLiteral("123"), QString()), QStringLiteral("123"));
}

}  // namespace
