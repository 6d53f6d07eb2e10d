// FastReport templates written by hand from the format's public description
// (plain and gzip-compressed): imported and printed through the bridge, read
// back with pdftotext; the bridge's variables, datasets, export names and
// filters; the manager's runs of FastReport variants;
// the report as scripts know it; the order of the first page's bands.
#include "core/LogFile.h"
#include "core/StringList.h"
#include "core/VarUtils.h"
#include "reports/manager/FR3Import.h"
#include "reports/manager/FR3Manager.h"
#include "reports/manager/RepoManager.h"
#include "scripting/MyFastScript.h"
#include "reports/printed_forms/QRPageFiles.h"
#include "reports/printed_forms/QRRun.h"
#include "reports/printed_forms/RepoEdit.h"
#include "reports/printtests/PrintTestUtils.h"

#include <QFile>
#include <zlib.h>

namespace {

using namespace printtest;

// Batches grouped by GRP: a title with a variable, a page header, the group
// header and footer (its sum), the master data, a summary counting rows and
// a page footer with the page number; a dialog page with our two controls,
// a chart the program does not draw, a script of its own.
const char* kTemplate = R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="4.15" ScriptLanguage="PascalScript" ScriptText.Text="procedure Memo1OnBeforePrint(Sender: TfrxComponent);&#13;&#10;begin&#13;&#10;  Memo1.Text := 'x';&#13;&#10;end;&#13;&#10;&#13;&#10;begin&#13;&#10;&#13;&#10;end.">
  <Datasets><item DataSetName="frDS"/></Datasets>
  <Variables><item Name=" Отчет"/><item Name="Шапка" Value="'Из шаблона'"/></Variables>
  <TfrxDataPage Name="Data" Height="1000" Width="1000"/>
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" PaperSize="9" LeftMargin="15" RightMargin="10" TopMargin="10" BottomMargin="10">
    <TfrxReportTitle Name="ReportTitle1" Height="30" Left="0" Top="18.9" Width="700">
      <TfrxMemoView Name="Memo1" Left="0" Top="0" Width="600" Height="22" Font.Name="Arial" Font.Height="-16" Font.Style="1" HAlign="haCenter" Text="Партии: [Заголовок] [Шапка]"/>
      <TfrxChartView Name="Chart1" Left="620" Top="0" Width="20" Height="20" SeriesData="1"/>
    </TfrxReportTitle>
    <TfrxPageHeader Name="PageHeader1" Height="22" Left="0" Top="60" Width="700">
      <TfrxMemoView Name="Memo2" Left="0" Top="0" Width="200" Height="18" Frame.Typ="8" Text="Наименование"/>
      <TfrxLineView Name="Line1" Left="0" Top="20" Width="700" Height="0" Frame.Typ="4"/>
    </TfrxPageHeader>
    <TfrxGroupHeader Name="GroupHeader1" Height="22" Left="0" Top="100" Width="700" Condition="frDS.&#34;GRP&#34;">
      <TfrxMemoView Name="Memo3" Left="0" Top="0" Width="300" Height="18" Text="Группа [&#60;frDS.&#34;GRP&#34;&#62;]"/>
    </TfrxGroupHeader>
    <TfrxMasterData Name="MasterData1" Height="20" Left="0" Top="140" Width="700" DataSet="frDS" DataSetName="frDS" RowCount="0">
      <TfrxMemoView Name="Memo4" Left="0" Top="0" Width="200" Height="18" DataField="NAME" DataSetName="frDS" Text="[frDS.&#34;NAME&#34;]"/>
      <TfrxMemoView Name="Memo5" Left="210" Top="0" Width="80" Height="18" DisplayFormat.FormatStr="0.00" DisplayFormat.Kind="fkNumeric" HAlign="haRight" Text="[&#60;frDS.&#34;PRICE&#34;&#62;]"/>
      <TfrxShapeView Name="Shape1" Left="300" Top="2" Width="14" Height="14" Shape="skEllipse"/>
      <TfrxBarCodeView Name="BarCode1" Left="330" Top="0" Width="120" Height="18" BarType="bcCode128" Expression="&#60;frDS.&#34;CODE&#34;&#62;" ShowText="False"/>
    </TfrxMasterData>
    <TfrxGroupFooter Name="GroupFooter1" Height="22" Left="0" Top="180" Width="700">
      <TfrxMemoView Name="Memo6" Left="0" Top="0" Width="300" Height="18" DisplayFormat.FormatStr="0.00" DisplayFormat.Kind="fkNumeric" Text="Итого по группе: [SUM(&#60;frDS.&#34;PRICE&#34;&#62;,MasterData1)]"/>
    </TfrxGroupFooter>
    <TfrxReportSummary Name="ReportSummary1" Height="22" Left="0" Top="260" Width="700">
      <TfrxMemoView Name="Memo7" Left="0" Top="0" Width="300" Height="18" Text="Всего строк: [COUNT(MasterData1)]"/>
    </TfrxReportSummary>
    <TfrxPageFooter Name="PageFooter1" Height="22" Left="0" Top="220" Width="700">
      <TfrxMemoView Name="Memo8" Left="500" Top="0" Width="150" Height="18" Text="Стр. [Page#]"/>
    </TfrxPageFooter>
  </TfrxReportPage>
  <TfrxDialogPage Name="DialogPage1" Height="200" Width="300">
    <TfrxJvComboEditControl Name="JvComboEdit1" Left="10" Top="10" Width="120" Height="21" OnButtonClick="Btn1Click"/>
    <TfrxJvValidateEditControl Name="JvValidateEdit1" Left="10" Top="40" Width="120" Height="21" HadMinValue="True"/>
  </TfrxDialogPage>
</TfrxReport>
)";

// Builds the packed template in one call: the whole input is handed over and a single deflate with
// Z_FINISH ends the stream, so there is no loop for refilling the buffers.
QByteArray Gzip(const QByteArray& Data)
{
    // Zero-initialising the struct leaves zalloc, zfree and opaque null, which makes zlib use its
    // own allocator. These have to be set before deflateInit2.
    z_stream z{};
    // Adding 16 to MAX_WBITS makes zlib write a gzip header and trailer. Without it the output
    // would be a zlib stream, which lacks the 1F 8B signature of a gzip file.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound depends on the settings given to deflateInit2, so it is asked afterwards. A
    // buffer at least that large lets the single Z_FINISH call complete.
    QByteArray out(int(deflateBound(&z, uLong(Data.size()))) + 32, '\0');
    // next_in is a non-const pointer by default although deflate only reads through it, hence the
    // const_cast.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.constData()));
    z.avail_in = uInt(Data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    // The buffer was sized for the worst case. It is cut to total_out, or zero bytes would follow
    // the gzip trailer.
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return out;
}

void Write(const QString& Name, const QByteArray& Data) { WriteTestFile(Name, Data); }

// The log's text (the test's own data folder).
QString ReadLogTail(const QString& Name)
{
    // Returns the whole file, not just its last lines. A log that can't be opened gives an empty
    // string, so a check that some text is absent proves something only beside a check that other
    // text is present.
    QFile f(GetLogFilesDir() + Name + QStringLiteral(".log"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// The final "-" sends the text to standard output instead of a file. With -layout the columns keep
// their places on the page, which pads lines with runs of spaces that the caller must collapse.
QString PdfText(const QString& File) { return Tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), File, QStringLiteral("-")}); }

// Each test gets a fresh manager with five rows, one variable and a list collecting its hints.
// Members are destroyed in reverse order of declaration, so the folders and the data outlive the
// manager that points at the data.
class FR3Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test writes files when
        // the folders could not be made.
        ASSERT_TRUE(folders.Valid());
        fr.GroupName = QStringLiteral("Партии");
        fr.DataSet = &data.ds;
        // The prefix keeps the error flag in the collected text: a warning "x" becomes "W:x", an
        // error "E:x". The second argument is dropped, so tests compare only the severity and the
        // message.
        fr.OnHint = [this](bool E, const QString&, const QString& M) { hints << (E ? QStringLiteral("E:") : QStringLiteral("W:")) + M; };
        vars.Add(QStringLiteral("Заголовок=декабрь"));
        // The manager is given the address of the list, not a copy made here. A test that needs
        // other variables points VarList at its own list before starting the report.
        fr.VarList = &vars;
        // The trailing slash is part of the value: tests and scripts append a bare file name to
        // it.
        dir = folders.Path() + QStringLiteral("/t/");
    }
    TPrintTestFolders folders;
    Batches data{5, 3};
    TFR3Manager fr;
    TStringList vars;
    QStringList hints;
    QString dir;
};

}  // namespace

TEST_F(FR3Test, TemplatePrintsToPdfPlainAndCompressed)
{
    // The printed text can only be read back with this tool, so the test is skipped, not failed,
    // on a machine without it.
    if (!HaveTool(QStringLiteral("pdftotext"))) GTEST_SKIP() << "pdftotext";
    // Both passes use the same template, file name and expectations, so packed and plain files
    // must give the same print. The file name does not tell which kind it is; the importer has to
    // find that out from the content.
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed);
        const QByteArray xml(kTemplate);
        Write(dir + QStringLiteral("Партии[Основной].FR3"), packed ? Gzip(xml) : xml);
        int after = 0;
        fr.AfterReport = [&](TFR3Manager*) { ++after; };
        const QString pdf = folders.Path() + QStringLiteral("/out.pdf");
        // Both passes export to the same path. Without the removal, the PDF of the first pass
        // could satisfy the checks of the second even if the second wrote nothing.
        QFile::remove(pdf);
        fr.ExportReport(dir + QStringLiteral("Партии[Основной].FR3"), pdf);
        // The event must come once per export. The counter is declared inside the loop, so the
        // second pass also expects 1, not 2.
        EXPECT_EQ(after, 1);
        // What is not printed is said, never left blank in silence.
        EXPECT_EQ(hints, QStringList{QStringLiteral("W:Не напечатано: Chart1 (TfrxChartView)")});
        // The list belongs to the fixture and lasts through both passes. Left uncleared, it would
        // hold two messages in the second pass and fail the comparison with a single one.
        hints.clear();
        // simplified() turns the padding of the layout mode and the line breaks into single
        // spaces, so one expected phrase may span several columns. Commas become dots so that
        // "12,50" and "12.50" both match, whatever decimal separator was printed.
        const QString text = PdfText(pdf).simplified().replace(u',', u'.');
        // "декабрь" comes from the manager's variable list and "Из шаблона" from the template's
        // own variable, so the first phrase proves that both sources are merged. The row count of
        // 5 matches the fixture's data. Each phrase is searched in the whole text, so the order is
        // not checked here.
        for (const char* s : {"Партии: декабрь Из шаблона", "Наименование", "Группа 1", "Товар 1", "12.50", "Итого по группе: 37.50",
                              "Группа 2", "Товар 5", "Итого по группе: 37.50", "Всего строк: 5", "Стр. 1"})
            EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s << "\n" << text.toStdString();
        // The script and the dialog page run; the unknown element is logged.
        const QString log = ReadLogTail(QStringLiteral("FastReport"));
        EXPECT_FALSE(log.contains(QStringLiteral("скрипт отчета"))) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("диалоговая страница DialogPage1")));
        // This positive check also shows that the log was really read; the absence checks around
        // it would pass on an empty string too.
        EXPECT_TRUE(log.contains(QStringLiteral("TfrxChartView")));
        EXPECT_FALSE(log.contains(QStringLiteral("TfrxJvComboEditControl")));
    }
    // The page as the template gives it.
    TQRForm* f = fr.Report();
    // The report is still reachable after the export has finished, and the checks below depend on
    // that. The assertion stops the test before a null form is dereferenced.
    ASSERT_NE(f, nullptr);
    EXPECT_DOUBLE_EQ(f->Report()->LeftMarginMm, 15);
    EXPECT_DOUBLE_EQ(f->Report()->WidthMm, 210);
    TQRElement* group = f->FindComponent(QStringLiteral("GroupHeader1"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->Kind(), TQRKind::Group);
    // Compares pointers: the group must refer to the very footer component on the form, not to
    // another band that looks the same. In the template the two are separate bands, with the
    // master data between them.
    EXPECT_EQ(group->FooterBand, f->FindComponent(QStringLiteral("GroupFooter1")));
    EXPECT_EQ(f->FindComponent(QStringLiteral("BarCode1"))->Kind(), TQRKind::Barcode);
    // The template says Shape="skEllipse"; the import turns that name into the number 1.
    EXPECT_EQ(f->FindComponent(QStringLiteral("Shape1"))->Shape, 1);
}

TEST_F(FR3Test, OtherScriptLanguageDamagedAndMissingTemplates)
{
    // Another script language: the texts print as written.
    QByteArray xml(kTemplate);
    // Only the language attribute changes; the script text and the elements stay the same. Any
    // difference in the result therefore comes from the language alone.
    xml.replace("ScriptLanguage=\"PascalScript\"", "ScriptLanguage=\"C++Script\"");
    TFR3Template t = ImportFR3Template(xml, QStringLiteral("C.FR3"));
    EXPECT_TRUE(t.ExpressionsAsWritten);
    // The caption keeps its brackets and quotes, with the XML entity &#34; already decoded to a
    // quotation mark. With expressions left untranslated, this is what gets printed.
    EXPECT_EQ(t.Form->FindComponent(QStringLiteral("Memo4"))->Caption, QStringLiteral("[frDS.\"NAME\"]"));

    // Why is a fragment the error message must contain, so each kind of damage has to be told
    // apart, not merely rejected.
    struct Case {
        QByteArray Data;
        const char* Why;
    };
    // In order: no bytes at all, well-formed XML with a foreign root element, XML that ends with
    // its elements still open, and data that starts with the gzip signature but can't be unpacked.
    for (const Case& c : {Case{"", "файл пуст"}, Case{"<?xml version=\"1.0\"?><object/>", "ожидается TfrxReport"},
                          Case{"<TfrxReport><TfrxReportPage>", "строка"}, Case{QByteArray("\x1f\x8b\x08\x00garbage", 13), "сжатые данные"}}) {
        // The import has to throw. If it returns, ADD_FAILURE records the failure and the loop
        // goes on to the next case, so one run reports every kind that slipped through.
        try {
            ImportFR3Template(c.Data, QStringLiteral("Плохой.FR3"));
            ADD_FAILURE() << c.Why;
        } catch (const Exception& e) {
            // The name passed to the import is used in its messages; the data comes from memory
            // and no file of that name is written here. A user thus sees which template is
            // damaged.
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Шаблон Плохой.FR3 не прочитан: "))) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.Why))) << e.Message().toStdString();
        }
    }
    // A missing template is an empty report.
    fr.InitReport(dir, QStringLiteral("Партии[Нет]"));
    // This test writes no template of that name, and InitReport must not throw for it. Callers get
    // a real form with no components, so they needn't treat null as a special case.
    ASSERT_NE(fr.Report(), nullptr);
    EXPECT_EQ(fr.Report()->ComponentCount(), 0);
}

TEST(FR3Expressions, TranslatedToThePrintedFormsLanguage)
{
    // Maps a dataset name used in the template to the name used at run time. An empty result means
    // the name stays as written: frDS stays frDS, while frSubDetailDS becomes Rows.
    const TFR3DatasetMap map = [](const QString& N) {
        return N.compare(QLatin1String("frSubDetailDS"), Qt::CaseInsensitive) == 0 ? QStringLiteral("Rows") : QString();
    };
    struct Case {
        const char* In;
        const char* Out;
    };
    // Angle brackets and field quotes go away, and a band given to an aggregate becomes a string:
    // MasterData1 turns into 'MasterData1'. A set is spread into plain arguments, [<A>, <B>]
    // becoming A, B, and an empty set vanishes together with its comma. A "<" used for comparison
    // and anything inside a string literal stay untouched, as in 'a<b>'. Line# and Page become
    // bracketed names, but the call Line(1) and the name Page1 must not be caught by the same
    // rule.
    for (const Case& c : {Case{"<frDS.\"NAME\">", "frDS.NAME"}, Case{"frSubDetailDS.\"QTY\" * 2", "Rows.QTY * 2"},
                          Case{"SUM(<frDS.\"PRICE\">,MasterData1,2)", "SUM(frDS.PRICE, 'MasterData1', 2)"},
                          Case{"COUNT(MasterData1)", "COUNT('MasterData1')"}, Case{"COUNT(DetailData1, 1) + 1", "COUNT('DetailData1', 1) + 1"},
                          Case{"AVG(<frDS.\"P\">, Band1)", "AVERAGE(frDS.P, 'Band1')"}, Case{"SUM(<frDS.\"P\">)", "SUM(frDS.P)"},
                          Case{"Format('%d из %d', [<A>, <B>])", "Format('%d из %d', A, B)"},
                          Case{"StringReplace(<A>, 'a', 'b', [ ])", "StringReplace(A, 'a', 'b')"}, Case{"<Итог> + 1", "Итог + 1"},
                          Case{"IF(<frDS.\"Q\"> < 1, 'мало', 'a<b>')", "IF(frDS.Q < 1, 'мало', 'a<b>')"}, Case{"Date", "DATE"},
                          Case{"Line#", "[LINE#]"}, Case{"<Page#>", "[PAGE#]"}, Case{"TotalPages# - Page", "[TOTALPAGES#] - [PAGE]"},
                          Case{"Line(1) + Page1.Top", "Line(1) + Page1.Top"}}) {
        EXPECT_EQ(FR3ExpressionToQR(QString::fromUtf8(c.In), map), QString::fromUtf8(c.Out)) << c.In;
    }
    // Each expression prints through its display format: the memo's, or its own tag.
    EXPECT_EQ(FR3MemoToQR(QStringLiteral("Без выражений")), QString());
    EXPECT_EQ(FR3MemoToQR(QStringLiteral("[<frDS.\"A\">]")), QStringLiteral("FR3DISPLAY(frDS.A, '', '', '', '')"));
    // Text around an expression becomes string literals joined with "+", so the memo turns into
    // one expression. The space before the bracket belongs to the literal and must survive.
    EXPECT_EQ(FR3MemoToQR(QStringLiteral("Цена: [<frDS.\"P\">] р.")), QStringLiteral("'Цена: ' + FR3DISPLAY(frDS.P, '', '', '', '') + ' р.'"));
    // [<A>] has no tag and takes the date format passed in the list, while [<B> #n%2,2f] uses its
    // own tag instead. From "%2,2f" the comma is taken out as a separate argument, the decimal
    // separator, and the format itself is written with a dot as "%2.2f". The two expressions
    // touch, so no literal stands between them.
    EXPECT_EQ(FR3MemoToQR(QStringLiteral("[<A>][<B> #n%2,2f]"), {}, {FR3DisplayFormat(QStringLiteral("fkDateTime"), QStringLiteral("dd.mm"))}),
              QStringLiteral("FR3DISPLAY(A, 'd', 'dd.mm', '', '') + FR3DISPLAY(B, 'n', '%2.2f', ',', '')"));
    EXPECT_EQ(FR3MemoToQR(QStringLiteral("[Line#].")), QStringLiteral("FR3DISPLAY([LINE#], '', '', '', '') + '.'"));
}

TEST_F(FR3Test, VariablesDatasetsAndExportNames)
{
    // Variables reach the report as FastReport gets them.
    TStringList v;
    // A value is stored as an expression, so plain text gets quotes: 12 becomes '12' and stays a
    // string. A value already in quotes is kept, and an inner quote is doubled, it's becoming
    // 'it''s'.
    v.Add(QStringLiteral("Число=12"));
    v.Add(QStringLiteral("Готово='как есть'"));
    v.Add(QStringLiteral("Кавычка=it's"));
    v.Add(QStringLiteral("БезЗначения"));
    // An entry without a name is dropped, which is why six entries give five variables below. An
    // entry without "=" is kept instead, with the empty string '' as its value.
    v.Add(QStringLiteral("=пусто"));
    // The attached object wins over the text after "=", which is only a space. Its number arrives
    // as 5 without quotes, unlike the text 12 above.
    v.AddObject(QStringLiteral("Пять= "), new TVarListObject(Variant(5)));
    fr.VarList = &v;
    fr.InitReport(dir, QStringLiteral("Партии[Нет]"));
    QString e;
    // The same string receives the result of each lookup. Every expected value differs from the
    // one before it, so a value left over from the previous lookup can't pass.
    ASSERT_TRUE(fr.Variables().Find(QStringLiteral("Число"), e));
    EXPECT_EQ(e, QStringLiteral("'12'"));
    fr.Variables().Find(QStringLiteral("Готово"), e);
    EXPECT_EQ(e, QStringLiteral("'как есть'"));
    fr.Variables().Find(QStringLiteral("Кавычка"), e);
    EXPECT_EQ(e, QStringLiteral("'it''s'"));
    fr.Variables().Find(QStringLiteral("БезЗначения"), e);
    EXPECT_EQ(e, QStringLiteral("''"));
    fr.Variables().Find(QStringLiteral("Пять"), e);
    EXPECT_EQ(e, QStringLiteral("5"));
    EXPECT_EQ(fr.Variables().Names().size(), 5);

    // Datasets: the same twice is bound once; another of the same name fails.
    TClientDataSet a, b;
    // Two distinct datasets share one name, so the calls below separate "same object again", which
    // is ignored, from "other object, same name", which is an error.
    a.Name = b.Name = QStringLiteral("Rows");
    fr.AddDataset(&a);
    fr.AddDataset(&a);
    EXPECT_EQ(fr.AdvDatasets().size(), 1u);
    try {
        fr.AddDataset(&b);
        ADD_FAILURE();
    } catch (const Exception& x) {
        EXPECT_EQ(x.Message(), QStringLiteral("Компонент с именем frds_Rows уже существует"));
    }
    // The lookup goes from the report's component name, "frds_" plus the dataset's name, back to
    // the dataset. It ignores case and returns the name in the dataset's own spelling, Rows.
    EXPECT_EQ(fr.RunDatasetName(QStringLiteral("frds_rows")), QStringLiteral("Rows"));

    // Filters by extension and the names the export dialog gives.
    for (const char* ok : {"pdf", ".PDF", "png", "jpg", "JPEG", "tif", "tiff", "bmp", "svg", "txt", "csv", "htm", "html", "xls", "docx", "rtf"})
        EXPECT_FALSE(TFR3Manager::GetFilterByExt(QString::fromLatin1(ok)).isEmpty()) << ok;
    // One leading dot is accepted, as ".PDF" shows, but not two. An empty extension finds no
    // filter, so a file name without one can't be exported by guesswork.
    for (const char* no : {"pptx", "gif", "", "..pdf"})
        EXPECT_TRUE(TFR3Manager::GetFilterByExt(QString::fromLatin1(no)).isEmpty()) << no;
    // The number passed along with this filter string is the entry chosen in the dialog, and it
    // decides the extension: 2 adds .PDF and 8 adds .HTML. A name that already has an extension
    // keeps it, so .csv stays even with the PDF entry chosen. Entry 14 adds nothing.
    const QString f = FR3ExportFilter();
    EXPECT_EQ(FR3ExportNameWithExt(QStringLiteral("/x/отчет"), f, 2), QStringLiteral("/x/отчет.PDF"));
    EXPECT_EQ(FR3ExportNameWithExt(QStringLiteral("/x/отчет"), f, 8), QStringLiteral("/x/отчет.HTML"));
    EXPECT_EQ(FR3ExportNameWithExt(QStringLiteral("/x/отчет"), f, 13), QStringLiteral("/x/отчет.JPEG"));
    EXPECT_EQ(FR3ExportNameWithExt(QStringLiteral("/x/отчет.csv"), f, 2), QStringLiteral("/x/отчет.csv"));
    EXPECT_EQ(FR3ExportNameWithExt(QStringLiteral("/x/отчет"), f, 14), QStringLiteral("/x/отчет"));

    // An extension no writer serves, and the dialog cancelled.
    Write(dir + QStringLiteral("Партии[Основной].FR3"), kTemplate);
    // The template is a valid one, so the error can only concern the extension of the output file.
    try {
        fr.ExportReport(dir + QStringLiteral("Партии[Основной].FR3"), folders.Path() + QStringLiteral("/out.abc"));
        ADD_FAILURE();
    } catch (const Exception& x) {
        EXPECT_EQ(x.Message(), QStringLiteral("Не найдено фильтров, связанных с таким типом файлов"));
    }
    int asked = 0;
    // Stands in for the file dialog, so the test runs without a window. Returning an empty name
    // means the user cancelled; the counter proves that the question was asked.
    SetFR3ExportDialog([&](const QString& Title, const QString&, int&) {
        ++asked;
        EXPECT_EQ(Title, QStringLiteral("Укажите файл для экспорта"));
        return QString();
    });
    int after = 0;
    fr.AfterReport = [&](TFR3Manager*) { ++after; };
    // An empty output name is what makes the export ask for one. After a cancel it returns without
    // an exception and without calling AfterReport.
    fr.ExportReport(dir + QStringLiteral("Партии[Основной].FR3"), QString());
    // The handler is set through a free function, not on the manager, and holds a reference to a
    // local counter. It has to be removed before that counter goes out of scope.
    SetFR3ExportDialog(nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(after, 0);
}

namespace {

// A title, a page header and enough rows for two pages; %1 goes into the
// page's attributes, %2 into the page header's.
const char* kOrderTemplate = R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="4.15" ScriptLanguage="PascalScript">
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" PaperSize="9" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10"%1>
    <TfrxReportTitle Name="ReportTitle1" Height="30" Left="0" Top="20" Width="700">
      <TfrxMemoView Name="Memo1" Left="0" Top="0" Width="400" Height="22" Text="Заголовок отчета"/>
    </TfrxReportTitle>
    <TfrxPageHeader Name="PageHeader1" Height="22" Left="0" Top="70" Width="700"%2>
      <TfrxMemoView Name="Memo2" Left="0" Top="0" Width="400" Height="18" Text="Шапка страницы"/>
    </TfrxPageHeader>
    <TfrxMasterData Name="MasterData1" Height="20" Left="0" Top="120" Width="700" DataSet="frDS" DataSetName="frDS">
      <TfrxMemoView Name="Memo3" Left="0" Top="0" Width="200" Height="18" Text="[frDS.&#34;NAME&#34;]"/>
    </TfrxMasterData>
  </TfrxReportPage>
</TfrxReport>
)";

// The top of the first text run holding Text on the page; -1 when none does.
double TopOf(const TQRPage& Page, const QString& Text)
{
    // Matches by substring and returns the first hit in the order of the runs, not the topmost
    // one. A missing text gives -1, so callers test the sign before they compare positions.
    for (const TQRTextRun& r : Page.TextRuns)
        if (r.Text.contains(Text)) return r.Rect.top();
    return -1;
}

}  // namespace

TEST_F(FR3Test, FirstPageStartsWithTheTitleThenThePageHeader)
{
    // Ninety rows of height 20 come to 1800 units, about 476 mm at FastReport's 96 units to the
    // inch. That can't fit on one 297 mm page, so a second page is certain.
    Batches rows{90, 100};
    fr.DataSet = &rows.ds;
    const QString title = QStringLiteral("Заголовок отчета"), header = QStringLiteral("Шапка страницы");
    struct Case {
        const char* Page;
        const char* Header;
        bool TitleFirst;    // the title above the page header on page 1
        bool HeaderOnFirst;  // the page header printed on page 1
    };
    // With no attributes the defaults apply: title first, then the header.
    // PrintOnFirstPage="False" removes the header from page 1 only, and TitleBeforeHeader="False"
    // swaps the two bands.
    for (const Case& c : {Case{"", "", true, true}, Case{"", " PrintOnFirstPage=\"False\"", true, false},
                          Case{" TitleBeforeHeader=\"False\"", "", false, true}}) {
        SCOPED_TRACE(std::string(c.Page) + c.Header);
        // The two-argument form of arg() replaces %1 and %2 in one pass. An empty argument leaves
        // the tag without the attribute, which is how the defaults are tested.
        Write(dir + QStringLiteral("Порядок[Основной].FR3"), QString::fromUtf8(kOrderTemplate).arg(QString::fromLatin1(c.Page), QString::fromLatin1(c.Header)).toUtf8());
        // The prepared pages are examined directly, so positions can be compared exactly and
        // pdftotext is not needed.
        const std::unique_ptr<TQRPreparedReport> pages = fr.PrepareReport(dir + QStringLiteral("Порядок[Основной].FR3"));
        // Both pages are indexed below, so the test must stop here if the second is missing.
        ASSERT_GE(pages->Pages.size(), 2u);
        const TQRPage& first = pages->Pages[0];
        const double t = TopOf(first, title), h = TopOf(first, header), row = TopOf(first, QStringLiteral("Товар 1"));
        // A title that isn't found would give -1, which is less than any row's position and would
        // pass the next comparison. Its presence is therefore asserted first, and the header gets
        // the same treatment below.
        ASSERT_GE(t, 0);
        EXPECT_LT(t, row);
        if (!c.HeaderOnFirst) {
            // Here a negative value is the wanted result: the header must be absent from the first
            // page.
            EXPECT_LT(h, 0);
        } else {
            ASSERT_GE(h, 0);
            EXPECT_EQ(t < h, c.TitleFirst);
            EXPECT_LT(h, row);
        }
        // Later pages start with the page header; the title is not repeated.
        const TQRPage& second = pages->Pages[1];
        EXPECT_LT(TopOf(second, title), 0);
        ASSERT_GE(TopOf(second, header), 0);
        // The header's own run is left out because its top can't be greater than itself. Every
        // other run must lie strictly below it, which also catches a data row printed over the
        // header.
        for (const TQRTextRun& r : second.TextRuns)
            if (!r.Text.contains(header)) EXPECT_GT(r.Rect.top(), TopOf(second, header)) << r.Text.toStdString();
    }
}

TEST_F(FR3Test, ScriptsReachTheReportAndSaveItsPreparedPages)
{
    RegisterRepoManager();
    const QString tpl = dir + QStringLiteral("Партии[Основной].FR3");
    Write(tpl, kTemplate);
    const QString saved = folders.Path() + QStringLiteral("/создан.fp3");
    // Runs a script in a new interpreter and returns all it wrote, so nothing carries over between
    // calls. Its checks are EXPECT, since ASSERT can't be used in a function that returns a value.
    auto run = [](const QString& Text, const std::function<void(TMyFastScript&)>& Vars = {}) {
        TMyFastScript s;
        QString out;
        s.OnWrite = [&out](const QString& t) { out += t; };
        s.Lines = Text.split(u'\n');
        // Outside variables are added before compiling because the scripts use Rows without
        // declaring it.
        if (Vars) Vars(s);
        EXPECT_TRUE(s.Compile()) << s.ErrorMsg.toStdString() << ' ' << s.ErrorPos.toStdString();
        s.Execute();
        EXPECT_TRUE(s.ErrorMsg.isEmpty()) << s.ErrorMsg.toStdString();
        return out;
    };

    // A script creates a report, gives it its data, prepares and saves it.
    const QString created = run(QStringLiteral("var r: TfrxReport; d: TfrxDBDataset;\n"
                                               "begin\n"
                                               "  r := TfrxReport.Create(nil);\n"
                                               "  d := TfrxDBDataset.Create(nil);\n"
                                               "  d.UserName := 'frDS';\n"
                                               "  d.DataSet := Rows;\n"
                                               "  r.AddDataset(d);\n"
                                               "  WriteLn(r.FindDataset('FRDS').UserName, ' ', r.FindEnabledDataset('frDS') = nil, ' ', r.FindDataset('нет') = nil);\n"
                                               "  r.AddEnabledDataset(d);\n"
                                               "  WriteLn(r.FindEnabledDataset('frds').UserName);\n"
                                               "  WriteLn(r.LoadFromFile('%1нет.FR3'), ' ', r.LoadFromFile('%1Партии[Основной].FR3'));\n"
                                               "  r.Variables['Заголовок'] := 'ноябрь';\n"
                                               "  WriteLn('[', SaveFRXReport(r, '%2'), ']');\n"
                                               "  r.PrepareReport;\n"
                                               "  WriteLn(SaveFRXReport(r, '%2'));\n"
                                               "  r.CloseReport;\n"
                                               "  WriteLn(r.Terminated);\n"
                                               "  r.Free;\n"
                                               "  d.Free;\n"
                                               "end.")
                                    .arg(dir, saved),
                                [this](TMyFastScript& s) { s.SetVariable(QStringLiteral("Rows"), QStringLiteral("TDataSet"), Variant::FromObject(&data.ds)); });
    // Line by line: the dataset is found whatever the case of its name, but isn't enabled until
    // AddEnabledDataset. Loading a missing file gives FALSE, the real one TRUE. Saving before
    // PrepareReport returns an empty name, hence "[]", and afterwards the path. After CloseReport,
    // Terminated is TRUE.
    EXPECT_EQ(created.toStdString(), QStringLiteral("frDS TRUE TRUE\nfrDS\nFALSE TRUE\n[]\n%1\nTRUE\n").arg(saved).toStdString());
    const TQRSavedPages pages = LoadQRPagesFile(saved);
    ASSERT_EQ(pages.Pages.size(), 1u);
    const QString text = pages.Pages[0]->Text();
    // "ноябрь" is the value the script set, not the fixture's "декабрь", while the template's own
    // variable still supplies "Из шаблона".
    for (const char* s : {"Партии: ноябрь Из шаблона", "Товар 5", "Всего строк: 5"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s << "\n" << text.toStdString();

    // A report command's manager: its events reach the run's report.
    Write(LayoutFolder() + QStringLiteral("Партии[Основной].FR3"), kTemplate);
    // The manager is given no template path, only the group and report names, which together form
    // the file name "Партии[Основной]" in the layout folder. The two outputs come from different
    // places: the PDF from ExportFileName, the saved pages from the AfterReport handler.
    const QString pdf = folders.Path() + QStringLiteral("/run.pdf"), afterRun = folders.Path() + QStringLiteral("/run.fp3");
    const QString viaManager = run(QStringLiteral("var m: TRepoManager;\n"
                                                  "procedure Need(Sender: TObject);\n"
                                                  "begin\n"
                                                  "  WriteLn(m.Report.FindDataset('frDS').UserName, ' ', m.Report.FindEnabledDataset('frSubDetailDS') <> nil, ' ',\n"
                                                  "          m.Report.FindDataset('frds_Rows') <> nil);\n"
                                                  "end;\n"
                                                  "procedure After(Sender: TObject);\n"
                                                  "begin\n"
                                                  "  WriteLn(SaveFRXReport(m.Report, '%2'));\n"
                                                  "end;\n"
                                                  "begin\n"
                                                  "  m := TRepoManager.Create(nil);\n"
                                                  "  m.GroupName := 'Партии';\n"
                                                  "  m.CurrentReportName := 'Основной';\n"
                                                  "  m.CurrentReportType := rtFR;\n"
                                                  "  m.DataSet := Rows;\n"
                                                  "  m.ExportFileName := '%1';\n"
                                                  "  m.SetVariable('Заголовок', 'октябрь');\n"
                                                  "  m.OnNeedData := @Need;\n"
                                                  "  m.AfterReport := @After;\n"
                                                  "  m.Execute(5);\n"
                                                  "  WriteLn(m.Report = nil);\n"
                                                  "  m.Free;\n"
                                                  "end.")
                                       .arg(pdf, afterRun),
                                   [this](TMyFastScript& s) { s.SetVariable(QStringLiteral("Rows"), QStringLiteral("TDataSet"), Variant::FromObject(&data.ds)); });
    // The first line comes from OnNeedData, when the datasets are already bound: the data goes by
    // the name frDS, and no frds_Rows exists beside it. The second comes from AfterReport, where
    // the prepared pages can still be saved. The last shows that Report is nil once Execute
    // returns, so scripts must use it inside the events.
    EXPECT_EQ(viaManager.toStdString(), QStringLiteral("frDS TRUE FALSE\n%1\nTRUE\n").arg(afterRun).toStdString());
    EXPECT_TRUE(QFile::exists(pdf));
    const TQRSavedPages runPages = LoadQRPagesFile(afterRun);
    ASSERT_EQ(runPages.Pages.size(), 1u);
    // "октябрь" was given through the manager's SetVariable, so finding it in the saved pages
    // proves that the value reached the report of this run.
    EXPECT_TRUE(runPages.Pages[0]->Text().contains(QStringLiteral("Партии: октябрь Из шаблона"))) << runPages.Pages[0]->Text().toStdString();
}
