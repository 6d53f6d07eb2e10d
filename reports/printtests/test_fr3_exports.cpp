// A small FastReport template exported through the bridge to every extension
// of FastReport's export table: each file written is opened by another
// program (LibreOffice converting it to PDF, read back by pdftotext; pictures
// by ImageMagick), with the report's names and numbers in it; the formats the
// program does not write are refused by name and leave no file.
#include "reports/manager/FR3Manager.h"
#include "reports/printtests/PrintTestUtils.h"
#include "core/tests/TestEvents.h"

#include <QFile>

namespace {

using namespace printtest;

// A title, a header, the rows (name and price) and the sum.
const char* kExportsTemplate = R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="4.15">
  <Datasets><item DataSetName="frDS"/></Datasets>
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" PaperSize="9" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
    <TfrxReportTitle Name="ReportTitle1" Height="26" Left="0" Top="18.9" Width="700">
      <TfrxMemoView Name="Memo1" Left="0" Top="0" Width="400" Height="22" Text="Цены партий"/>
    </TfrxReportTitle>
    <TfrxPageHeader Name="PageHeader1" Height="22" Left="0" Top="60" Width="700">
      <TfrxMemoView Name="Memo2" Left="0" Top="0" Width="200" Height="18" Text="Наименование"/>
      <TfrxMemoView Name="Memo3" Left="260" Top="0" Width="100" Height="18" Text="Цена"/>
    </TfrxPageHeader>
    <TfrxMasterData Name="MasterData1" Height="20" Left="0" Top="100" Width="700" DataSet="frDS" DataSetName="frDS" RowCount="0">
      <TfrxMemoView Name="Memo4" Left="0" Top="0" Width="200" Height="18" Text="[frDS.&#34;NAME&#34;]"/>
      <TfrxMemoView Name="Memo5" Left="260" Top="0" Width="100" Height="18" DisplayFormat.FormatStr="0.00" DisplayFormat.Kind="fkNumeric" Text="[&#60;frDS.&#34;PRICE&#34;&#62;]"/>
    </TfrxMasterData>
    <TfrxReportSummary Name="ReportSummary1" Height="22" Left="0" Top="160" Width="700">
      <TfrxMemoView Name="Memo6" Left="0" Top="0" Width="200" Height="18" Text="Итого"/>
      <TfrxMemoView Name="Memo7" Left="260" Top="0" Width="100" Height="18" DisplayFormat.FormatStr="0.00" DisplayFormat.Kind="fkNumeric" Text="[SUM(&#60;frDS.&#34;PRICE&#34;&#62;,MasterData1)]"/>
    </TfrxReportSummary>
  </TfrxReportPage>
</TfrxReport>
)";

// How a file is opened by another program: pdftotext itself, LibreOffice
// (by the kind it detects, as a web page in Writer, as UTF-8 comma-separated
// values in Calc, as a dBase table in Windows-1251, the code page a user picks
// in its import dialog) then pdftotext, ImageMagick.
enum class TReader { Pdf, Office, Html, Csv, Dbf, Picture };

// LibreOffice with a profile of its own, converting the files to PDF in Out
// (through the import filter given, else the one it detects); its output for
// the failure message.
QString ConvertToPdf(const QStringList& Files, const QString& Profile, const QString& Out, const QString& InFilter = QString())
{
    TTestProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{QStringLiteral("-env:UserInstallation=file://") + Profile, QStringLiteral("--headless"), QStringLiteral("--norestore")};
    if (!InFilter.isEmpty()) args << QStringLiteral("--infilter=") + InFilter;
    p.start(QStringLiteral("soffice"), args + QStringList{QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"), Out} +
                                           Files);
    if (!p.waitForFinished(600000)) {
        p.kill();
        p.waitForFinished(kTestEventWaitMs);
        return QStringLiteral("soffice did not end within 600 s");
    }
    return QString::fromUtf8(p.readAll());
}

}  // namespace

TEST(FR3Exports, EveryFormatOfTheTableIsWrittenAndReadByAnotherProgramOrRefusedByName)
{
    if (!HaveTool(QStringLiteral("pdftotext")) || !HaveTool(QStringLiteral("soffice")) || !HaveTool(QStringLiteral("identify")))
        GTEST_SKIP() << "pdftotext, LibreOffice (soffice) and ImageMagick (identify) are needed";
    TPrintTestFolders folders;
    ASSERT_TRUE(folders.Valid());
    Batches data(4, 4);  // prices 10.00, 12.50, 15.00, 17.50: 55.00 in all
    TFR3Manager fr;
    fr.GroupName = QStringLiteral("Цены");
    fr.DataSet = &data.ds;
    QStringList hints;
    fr.OnHint = [&](bool, const QString&, const QString& M) { hints << M; };
    const QString dir = folders.Path() + QStringLiteral("/t/");
    QDir().mkpath(dir);
    const QString templ = dir + QStringLiteral("Цены[Основной].FR3");
    {
        QFile f(templ);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kExportsTemplate);
    }
    QTemporaryDir files;  // ORV_KEEP_PRINT_FILES keeps them to look at
    KeepFilesIfAsked(files);
    const QString out = files.path() + QStringLiteral("/out/");
    QDir().mkpath(out);

    const struct {
        const char* Ext;
        TReader Reader;
    } produced[] = {
        {"pdf", TReader::Pdf},     {"xlsx", TReader::Office}, {"xls", TReader::Office},  {"ods", TReader::Office},
        {"odt", TReader::Office},  {"odf", TReader::Office},  {"docx", TReader::Office}, {"doc", TReader::Office},
        {"rtf", TReader::Office},  {"xml", TReader::Office},  {"dbf", TReader::Dbf},  {"csv", TReader::Csv},
        {"htm", TReader::Html},    {"html", TReader::Html}, {"txt", TReader::Office},  {"svg", TReader::Office},
        {"png", TReader::Picture}, {"bmp", TReader::Picture}, {"jpg", TReader::Picture}, {"jpeg", TReader::Picture},
        {"tif", TReader::Picture}, {"tiff", TReader::Picture},
    };
    const struct {
        const char* Ext;
        const char* Named;
    } refused[] = {{"ps", "PS (PostScript)"},         {"zpl", "ZPL (язык принтеров этикеток)"}, {"gif", "GIF (рисунок GIF)"},
                   {"biff", "BIFF (Excel 97 (BIFF))"}, {"emf", "EMF (метафайл EMF)"},            {"ppt", "PPT (PowerPoint)"},
                   {"pptx", "PPTX (PowerPoint)"}};

    // Every extension of the table is in one list or the other.
    QStringList covered;
    for (const auto& p : produced) covered << QString::fromLatin1(p.Ext).toUpper();
    for (const auto& r : refused) covered << QString::fromLatin1(r.Ext).toUpper();
    for (const QString& e : TFR3Manager::ExportExtensions()) EXPECT_TRUE(covered.contains(e)) << e.toStdString();

    // Each file is named after its extension so that the PDFs do not meet.
    std::map<TReader, QStringList> byReader;
    for (const auto& p : produced) {
        const QString file = out + QStringLiteral("report_") + QString::fromLatin1(p.Ext) + u'.' + QString::fromLatin1(p.Ext);
        fr.ExportReport(templ, file);
        EXPECT_TRUE(QFileInfo(file).size() > 0) << p.Ext;
        byReader[p.Reader] << file;
    }
    EXPECT_TRUE(hints.isEmpty()) << hints.join(u'\n').toStdString();
    // XLS, DOC and ODF carry the content FastReport's filters give them.
    auto head = [&](const char* Ext) {
        QFile f(out + QStringLiteral("report_") + QString::fromLatin1(Ext) + u'.' + QString::fromLatin1(Ext));
        return f.open(QIODevice::ReadOnly) ? f.read(128) : QByteArray();
    };
    EXPECT_TRUE(head("xls").startsWith("PK"));
    EXPECT_TRUE(head("doc").startsWith("PK"));
    EXPECT_TRUE(head("odf").contains("application/vnd.oasis.opendocument.text"));

    QTemporaryDir profile;
    const QString pdfs = files.path() + QStringLiteral("/pdf/");
    const QString log = ConvertToPdf(byReader[TReader::Office], profile.path(), pdfs) +
                        ConvertToPdf(byReader[TReader::Html], profile.path(), pdfs, QStringLiteral("HTML (StarWriter)")) +
                        ConvertToPdf(byReader[TReader::Csv], profile.path(), pdfs, QStringLiteral("Text - txt - csv (StarCalc):44,34,76")) +
                        ConvertToPdf(byReader[TReader::Dbf], profile.path(), pdfs, QStringLiteral("dBase:34"));
    std::printf("%-6s %-9s %s\n", "format", "opened by", "what was read");
    for (const auto& p : produced) {
        SCOPED_TRACE(p.Ext);
        const QString base = QStringLiteral("report_") + QString::fromLatin1(p.Ext);
        QString text, by;
        if (p.Reader == TReader::Picture) {
            by = QStringLiteral("identify");
            text = Tool(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%m %wx%h;"),
                                                     out + base + u'.' + QString::fromLatin1(p.Ext)});
            EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("^[A-Z0-9]+ [0-9]{3,}x[0-9]{3,};")))) << text.toStdString();
        } else {
            by = p.Reader == TReader::Pdf ? QStringLiteral("pdftotext") : QStringLiteral("soffice");
            const QString pdf = p.Reader == TReader::Pdf ? out + base + QStringLiteral(".pdf") : pdfs + base + QStringLiteral(".pdf");
            text = Tool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).simplified().replace(u',', u'.');
            int found = 0;
            for (const char* s : {"Цены партий", "Наименование", "Товар 1", "Товар 4", "10.00", "12.50", "17.50", "Итого", "55.00"}) {
                found += text.contains(QString::fromUtf8(s));
                EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s << "\n" << text.toStdString() << "\n" << log.toStdString();
            }
            text = QStringLiteral("%1 of 9 texts (title, names, prices, sum 55.00)").arg(found);
        }
        std::printf("%-6s %-9s %s\n", p.Ext, qPrintable(by), qPrintable(text.left(90)));
    }

    for (const auto& r : refused) {
        SCOPED_TRACE(r.Ext);
        const QString file = out + QStringLiteral("refused.") + QString::fromLatin1(r.Ext);
        try {
            fr.ExportReport(templ, file);
            ADD_FAILURE() << "exported";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Экспорт в формат %1 программой не выполняется: выберите PDF, XLSX, DOCX, ODT, "
                                                  "ODS, RTF или другой формат из списка")
                                       .arg(QString::fromUtf8(r.Named)));
        }
        EXPECT_FALSE(QFile::exists(file));
        std::printf("%-6s refused: %s\n", r.Ext, qPrintable(TFR3Manager::ExportRefusal(QString::fromLatin1(r.Ext))));
    }
}
