// Excel reports: templates made by openpyxl are filled and read back by
// openpyxl (values, typed numbers and dates, rows repeated with their merged
// cells, heights and styles, widened formulas); the module's paths around
// the filler (target, last folder, missing and damaged templates).
#include "core/DateTime.h"
#include "core/IniFile.h"
#include "core/VarUtils.h"
#include "reports/manager/XLSReport.h"
#include "reports/manager/XlsxFiller.h"
#include "reports/printtests/PrintTestUtils.h"
#include "core/tests/TestEvents.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace printtest;

const char* kPython = "/usr/bin/python3";

// A missing interpreter, a failed import and a timeout all count as not installed, so the tests
// are skipped rather than failed.
bool HaveOpenpyxl()
{
    TTestProcess p;
    p.start(QString::fromLatin1(kPython), {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
    return p.waitForFinished(kTestEventWaitMs) && p.exitCode() == 0;
}

// The script is passed with -c, so the first of Args is sys.argv[1] inside it. A failing script is
// reported with its error output but does not stop the test; the caller gets whatever was printed.
QString RunPython(const QString& Script, const QStringList& Args = {})
{
    TTestProcess p;
    p.start(QString::fromLatin1(kPython), QStringList{QStringLiteral("-c"), Script} + Args);
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The template: a title and a date from named values, a header, the table
// row 4 (bold, a merged pair D:E, a product of two cells of its own row),
// the total row with a sum over the table row, a merged note with its height.
const char* kMakeTemplate = R"(
import sys, openpyxl
from openpyxl.styles import Font
wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Лист1'
ws['A1'] = 'Отчёт: <#Заголовок>'
ws['B1'] = '<#Дата>'
ws['C1'] = '<#Количество>'
ws['A3'] = 'Товар'; ws['B3'] = 'Цена'
ws['A4'] = '<#Dataset.NAME>'; ws['B4'] = '<#Dataset.PRICE>'; ws['C4'] = '<#Dataset.DT>'
ws['D4'] = '<#Dataset.CODE>'; ws.merge_cells('D4:E4'); ws['F4'] = '=B4*2'
for c in 'ABCD': ws[c + '4'].font = Font(bold=True)
ws['B5'] = '=SUM(B4:B4)'
ws['A6'] = 'Примечание'; ws.merge_cells('A6:C6'); ws.row_dimensions[6].height = 30
wb.save(sys.argv[1])
)";

// Returns the sheet as JSON. Empty cells are left out, so a missing key means no value. The type
// name is taken before dates are turned into text, which lets a test tell a real date from a
// string that looks like one. Formulas come back as their text, and the merged ranges are sorted
// to give a fixed order.
const char* kReadBack = R"(
import sys, json, datetime, openpyxl
wb = openpyxl.load_workbook(sys.argv[1]); ws = wb.active
cells = {}
for row in ws.iter_rows():
    for c in row:
        if c.value is None: continue
        v = c.value
        t = type(v).__name__
        if isinstance(v, (datetime.datetime, datetime.date)): v = v.strftime('%Y-%m-%d')
        cells[c.coordinate] = {'v': v, 't': t, 'bold': bool(c.font.b)}
heights = {str(k): d.height for k, d in ws.row_dimensions.items() if d.height}
print(json.dumps({'cells': cells, 'merged': sorted(str(r) for r in ws.merged_cells.ranges), 'heights': heights}))
)";

class XlsReports : public ::testing::Test {
protected:
    // A skip or a fatal failure here keeps the test body from running. The template is made afresh
    // for each test, in that test's own temporary folder.
    void SetUp() override
    {
        if (!HaveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl is not installed";
        ASSERT_TRUE(dir.isValid());
        templ = dir.filePath(QStringLiteral("Организации[Список].XLS"));
        RunPython(QString::fromUtf8(kMakeTemplate), {templ});
        // Needed because RunPython reports a failed script without stopping.
        ASSERT_TRUE(QFile::exists(templ));
    }
    // If the script prints nothing usable, the object is empty and the comparisons fail instead of
    // crashing. openpyxl goes by the extension, so the files passed in end in .xlsx.
    QJsonObject ReadBack(const QString& File)
    {
        return QJsonDocument::fromJson(RunPython(QString::fromUtf8(kReadBack), {File}).toUtf8()).object();
    }
    // The open is checked with EXPECT because the fatal ASSERT macros need a function returning
    // void.
    QByteArray Template()
    {
        QFile f(templ);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    // The file is closed when the function returns, so the bytes are on disk before a Python
    // process opens the path.
    QString Write(const QByteArray& Bytes, const QString& Name)
    {
        const QString path = dir.filePath(Name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Bytes);
        return path;
    }
    // Values for the three named tags in the template's first row. Their order matters to one
    // test, which drops the last entry to leave its tag without a value.
    TXlsxFillData Data(TDataSet* Master)
    {
        TXlsxFillData d;
        d.Master = Master;
        // Text, date and integer are given as typed variants, so the cell types can be checked as
        // well as what they show.
        d.Values = {{QStringLiteral("Заголовок"), Variant(QStringLiteral("Партии"))},
                    {QStringLiteral("Дата"), Variant::FromDateTime(EncodeDate(2026, 12, 15))},
                    {QStringLiteral("Количество"), Variant(5)}};
        return d;
    }
    QTemporaryDir dir;
    QString templ;
};

// With three records the table row 4 becomes rows 4 to 6. Everything beneath moves down by two:
// the total from row 5 to 7, the note from row 6 to 8.
TEST_F(XlsReports, RowsRepeatWithTypedValuesMergesHeightsAndFormulas)
{
    Batches b(3, 2);
    const QString out = Write(FillXlsxTemplate(Template(), QStringLiteral("Организации[Список].XLS"), Data(&b.ds)), QStringLiteral("r.xlsx"));
    const QJsonObject r = ReadBack(out);
    const QJsonObject c = r[QStringLiteral("cells")].toObject();
    // A cell that was not written gives an empty object, so a wrong position shows up as a failed
    // comparison.
    auto cell = [&](const char* Ref) { return c[QString::fromLatin1(Ref)].toObject(); };
    EXPECT_EQ(cell("A1")[QStringLiteral("v")].toString(), QStringLiteral("Отчёт: Партии"));
    EXPECT_EQ(cell("B1")[QStringLiteral("v")].toString(), QStringLiteral("2026-12-15"));
    // The text alone would also match a string cell; the type shows that a real date was written.
    EXPECT_EQ(cell("B1")[QStringLiteral("t")].toString(), QStringLiteral("datetime"));
    EXPECT_EQ(cell("C1")[QStringLiteral("t")].toString(), QStringLiteral("int"));
    // The index i stands for record i and row 4 + i, so the second record is expected in row 5 as
    // "Товар 2".
    for (int i = 0; i < 3; ++i) {
        const QString row = QString::number(4 + i);
        const QJsonObject name = c[QStringLiteral("A") + row].toObject();
        EXPECT_EQ(name[QStringLiteral("v")].toString(), QStringLiteral("Товар %1").arg(i + 1));
        EXPECT_TRUE(name[QStringLiteral("bold")].toBool());
        EXPECT_DOUBLE_EQ(c[QStringLiteral("B") + row].toObject()[QStringLiteral("v")].toDouble(), Batches::Price(i));
        EXPECT_EQ(c[QStringLiteral("C") + row].toObject()[QStringLiteral("t")].toString(), QStringLiteral("datetime"));
        // The formula follows its own row: =B4*2 in the template becomes =B5*2 in row 5 and =B6*2
        // in row 6.
        EXPECT_EQ(c[QStringLiteral("F") + row].toObject()[QStringLiteral("v")].toString(), QStringLiteral("=B%1*2").arg(row));
    }
    // The total moved below the rows and sums all of them; the note moved with its height.
    EXPECT_EQ(cell("B7")[QStringLiteral("v")].toString(), QStringLiteral("=SUM(B4:B6)"));
    EXPECT_EQ(cell("A8")[QStringLiteral("v")].toString(), QStringLiteral("Примечание"));
    const QJsonArray merged = r[QStringLiteral("merged")].toArray();
    QStringList m;
    for (const auto& v : merged) m << v.toString();
    // The template's D4:E4 is repeated for each record, and A6:C6 moves with the note to A8:C8.
    // The order is that of the sorted text.
    EXPECT_EQ(m, (QStringList{QStringLiteral("A8:C8"), QStringLiteral("D4:E4"), QStringLiteral("D5:E5"), QStringLiteral("D6:E6")}));
    // Heights are keyed by row number as text; the 30 set on row 6 is now found under "8".
    EXPECT_DOUBLE_EQ(r[QStringLiteral("heights")].toObject()[QStringLiteral("8")].toDouble(), 30.0);
}

// With no records the table row is neither removed nor repeated. Nothing below it moves, and the
// total keeps its range B4:B4.
TEST_F(XlsReports, NoRecordKeepsTheRowOnceEmpty)
{
    Batches b(0, 1);
    const QString out = Write(FillXlsxTemplate(Template(), QStringLiteral("t"), Data(&b.ds)), QStringLiteral("r.xlsx"));
    const QJsonObject c = ReadBack(out)[QStringLiteral("cells")].toObject();
    // The reader leaves out empty cells, so a missing key proves that the tag was cleared and not
    // left behind as text.
    EXPECT_FALSE(c.contains(QStringLiteral("A4")));
    EXPECT_EQ(c[QStringLiteral("B5")].toObject()[QStringLiteral("v")].toString(), QStringLiteral("=SUM(B4:B4)"));
    EXPECT_EQ(c[QStringLiteral("A6")].toObject()[QStringLiteral("v")].toString(), QStringLiteral("Примечание"));
}

TEST_F(XlsReports, BadTemplatesAndUnknownFieldsAreNamed)
{
    Batches b(2, 1);
    // Three ways to fail: bytes that are no workbook at all, bytes that begin like a zip archive
    // but do not go on as one, and a good template whose Dataset fields have no data set behind
    // them.
    struct Case {
        QByteArray Bytes;
        TDataSet* Master;
        // Compared as a beginning, not as the whole text: the second case stops after the colon
        // because the detail that follows is left open.
        QString Message;
    } cases[] = {
        {QByteArray("not a workbook"), &b.ds, QStringLiteral("Шаблон Т.XLS не прочитан: это не книга Excel в формате xlsx")},
        {QByteArray("PK\x03\x04garbage", 12), &b.ds, QStringLiteral("Шаблон Т.XLS не прочитан: ")},
        {Template(), nullptr, QStringLiteral("В шаблоне Т.XLS нет поля Dataset.NAME")},
    };
    for (const Case& k : cases) {
        TXlsxFillData d = Data(k.Master);
        try {
            FillXlsxTemplate(k.Bytes, QStringLiteral("Т.XLS"), d);
            // Reached just when the filler accepts the input, so a missing exception is reported
            // with the message that was expected.
            ADD_FAILURE() << k.Message.toStdString();
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message().startsWith(k.Message)) << e.Message().toStdString();
        }
    }
    TXlsxFillData d = Data(&b.ds);
    // Drops the quantity, the last entry Data() adds, so the tag in C1 has no value. An unknown
    // named value is thereby an error, like an unknown field.
    d.Values.pop_back();
    EXPECT_THROW(FillXlsxTemplate(Template(), QStringLiteral("Т.XLS"), d), Exception);
}

TEST_F(XlsReports, ModuleAsksTheTargetRemembersTheFolderAndKeepsTheCallersName)
{
    Batches b(2, 1);
    TMemIniFile ini;
    TStringList vars(true);
    vars.Add(QStringLiteral("Заголовок=Партии"));
    vars.Add(QStringLiteral("Количество=5"));
    // The date travels as an object and reaches B1 as a real date, while the quantity given as the
    // text "5" stays a string in C1.
    vars.AddObject(QStringLiteral("Дата="), new TVarListObject(Variant::FromDateTime(EncodeDate(2026, 12, 15))));
    // The folder is not created here; that the written file can be read back shows that saving
    // creates it.
    const QString outDir = dir.filePath(QStringLiteral("out"));
    QString suggested, filter;
    // The answer has no extension, and the module completes it: "итог" is written as "итог.xlsx".
    SetXlsSaveDialog([&](const QString& S, const QString& F) {
        suggested = S;
        filter = F;
        return QDir(outDir).filePath(QStringLiteral("итог"));
    });
    QStringList info;
    TXLSDM dm;
    dm.MasterDataset = &b.ds;
    dm.VarList = &vars;
    dm.Ini = &ini;
    dm.OnInfo = [&](const QString& T) { info << T; };
    // Seeds the remembered folder, so the suggestion must start there, with the template's name
    // and .XLS turned into .xlsx.
    ini.WriteString(QStringLiteral("flexcel"), QStringLiteral("lastdir"), dir.path());
    const QString written = dm.SaveReport(templ);
    EXPECT_EQ(suggested, QDir(dir.path()).filePath(QStringLiteral("Организации[Список].xlsx")));
    EXPECT_TRUE(filter.startsWith(QStringLiteral("Файл Excel (*.xlsx)")));
    EXPECT_EQ(written, QDir(outDir).filePath(QStringLiteral("итог.xlsx")));
    EXPECT_EQ(info, QStringList{QStringLiteral("Файл ") + written + QStringLiteral(" создан")});
    // After saving, the chosen folder replaces the seeded one. cleanPath makes a trailing slash
    // irrelevant to the comparison.
    EXPECT_EQ(QDir::cleanPath(ini.ReadString(QStringLiteral("flexcel"), QStringLiteral("lastdir"), QString())), outDir);
    const QJsonObject c = ReadBack(written)[QStringLiteral("cells")].toObject();
    EXPECT_EQ(c[QStringLiteral("C1")].toObject()[QStringLiteral("t")].toString(), QStringLiteral("str"));  // a text line stays text
    EXPECT_EQ(c[QStringLiteral("B1")].toObject()[QStringLiteral("t")].toString(), QStringLiteral("datetime"));

    // The caller's export name is kept as given; no dialog.
    SetXlsSaveDialog([](const QString&, const QString&) -> QString { throw Exception(QStringLiteral("dialog")); });
    // The extension .xls is left alone here, unlike a name from the dialog. The dialog hook
    // throws, so asking it would fail the test.
    dm.ExportFilename = dir.filePath(QStringLiteral("export.xls"));
    EXPECT_EQ(dm.SaveReport(templ), dm.ExportFilename);
    // Cancelled: no file, no hint.
    dm.ExportFilename.clear();
    SetXlsSaveDialog([](const QString&, const QString&) { return QString(); });
    info.clear();
    EXPECT_EQ(dm.SaveReport(templ), QString());
    EXPECT_TRUE(info.isEmpty());
    // Missing, unknown field: no file.
    try {
        // The dialog hook still answers with a cancel, which would end in an empty result. The
        // exception shows that the missing template is noticed before that.
        dm.SaveReport(dir.filePath(QStringLiteral("нет.XLS")));
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Файл ") + dir.filePath(QStringLiteral("нет.XLS")) + QStringLiteral(" не найден."));
    }
    dm.ExportFilename = dir.filePath(QStringLiteral("bad.xlsx"));
    // Without a data set the Dataset fields cannot be resolved. The target name is already known
    // at this point, so the check that follows makes sure no file is left there.
    dm.MasterDataset = nullptr;
    EXPECT_THROW(dm.SaveReport(templ), Exception);
    EXPECT_FALSE(QFile::exists(dm.ExportFilename));
    SetXlsSaveDialog(nullptr);
}

TEST_F(XlsReports, OlderBinaryTemplateAndNewTemplate)
{
    // A stub of 8 + 504 = 512 bytes, not a complete workbook. It is told apart by its content,
    // since the good templates in these tests also end in .XLS.
    const QString old = Write(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0'), QStringLiteral("Старый[Вариант].XLS"));
    // The converter reports failure, so the module has to fall back on the message asking the user
    // to save the file as xlsx.
    SetXlsLegacyConverter([](const QString&, const QString&) { return false; });
    TXLSDM dm;
    dm.ExportFilename = dir.filePath(QStringLiteral("o.xlsx"));
    try {
        dm.SaveReport(old);
        ADD_FAILURE();
    } catch (const Exception& e) {
        // The message names the file without its folder.
        EXPECT_EQ(e.Message(), QStringLiteral("Шаблон Старый[Вариант].XLS сохранен в формате Excel 97–2003: сохраните его в формате xlsx"));
    }
    // A new template on disk: an empty one-sheet workbook, opened.
    QStringList opened;
    SetXlsOpenDocument([&](const QString& F) { opened << F; });
    // Neither the file nor the folder "new" exists yet; DesignReport has to create both before it
    // opens the document.
    const QString fresh = dir.filePath(QStringLiteral("new/Новый[Отчет].XLS"));
    dm.DesignReport(fresh);
    EXPECT_EQ(opened, QStringList{fresh});
    // openpyxl goes by the extension; the desktop's programs by the content.
    ASSERT_TRUE(QFile::copy(fresh, fresh + QStringLiteral(".xlsx")));
    EXPECT_EQ(RunPython(QStringLiteral("import sys, openpyxl; print(len(openpyxl.load_workbook(sys.argv[1]).worksheets))"), {fresh + QStringLiteral(".xlsx")}).trimmed(),
              QStringLiteral("1"));
    // The hook refers to the local list of opened files, so it must be removed before that list
    // goes out of scope.
    SetXlsOpenDocument(nullptr);
}

}  // namespace

namespace {

// A plain test without the fixture, so it runs even where openpyxl is not installed.
TEST(XlsReportName, AskedAgainWhileConfirmedEmpty)
{
    int asked = 0;
    QStringList answers{QString(), QStringLiteral("Новый")};
    SetXlsRepoNameForm([&](QString& Name) {
        // The counter also serves as the index: the first call answers with an empty name, the
        // second with "Новый".
        Name = answers.value(asked++);
        return true;
    });
    // The empty but confirmed answer leads to another question, and the second answer is returned,
    // hence two calls.
    EXPECT_EQ(GetXLSRepoNameDialog(), QStringLiteral("Новый"));
    EXPECT_EQ(asked, 2);
    // The form fills in a name but returns false. A cancel wins over the text typed, so the result
    // is empty.
    SetXlsRepoNameForm([](QString& Name) {
        Name = QStringLiteral("не принято");
        return false;
    });
    EXPECT_EQ(GetXLSRepoNameDialog(), QString());
    SetXlsRepoNameForm(nullptr);
}

}  // namespace
