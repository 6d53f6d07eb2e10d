/*
 * Checks the way from an Excel workbook to a dataset: how a number is shown under its cell format,
 * how ReadXLS turns a sheet into fields and records, and how it fails or is stopped. The main
 * expectations run over three fixture workbooks and must come out the same for each. Other cases
 * build or damage a workbook in a temporary folder. Column() gathers one field over the records as
 * text, so the comparisons are of shown strings and not of numbers.
 */
#include "core/Dbf.h"
#include "core/ExcelImport.h"
#include "core/Exceptions.h"
#include "core/Paradox.h"
#include "core/Wait.h"
#include "core/Zip.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The folder is decoded as UTF-8, since the path to the sources may hold other than ASCII letters;
// the file names themselves are plain Latin.
QString Data(const char* name) { return (QString::fromUtf8(ORV_TEST_DATA_DIR) + QStringLiteral("/excel/")) + QLatin1String(name); }
// The no-break space that separates thousands in the expected texts. It looks like an ordinary
// space in a failure message but does not compare equal to one.
const QChar kNbsp(0x00A0);

// Moves the dataset's cursor and leaves it at the end, so a check on the current record has to
// come before this call or after a new First().
QStringList Column(TDataSet& ds, const QString& field) {
    QStringList out;
    for (ds.First(); !ds.Eof(); ds.Next()) out << ds.FieldByName(field)->AsString();
    return out;
}

}  // namespace

TEST(ExcelFormat, NumberFormatsAsExcelShowsThem) {
    struct Case { double v; const char* fmt; QString shown; };
    const QString nb(kNbsp);
    // Some rows need a word. -0.001 as "0.00" rounds to zero and loses its sign. 2.5 as "0" gives
    // 3, so halves do not go to the even number. The trailing comma in "#,##0," divides by 1000:
    // 1500 becomes 1.5 and is shown as 2. In dates the fraction is the time of day, so .75 is
    // 18:00, and [h] counts hours past a day: 1.25 days are 30:00. A second section brings its own
    // sign, as in (5).
    const std::vector<Case> cases = {
        {1234.5, "#,##0.00", "1" + nb + "234,50"},
        {-1234.5, "#,##0.00", "-1" + nb + "234,50"},
        {-9876543.215, "#,##0.00;[Red]-#,##0.00", "-9" + nb + "876" + nb + "543,22"},
        {0.004, "#,##0.00", "0,00"},
        {-0.001, "0.00", "0,00"},
        {10, "0", "10"},
        {2.5, "0", "3"},
        {0.125, "0.0%", "12,5%"},
        {1, "0%", "100%"},
        {1234.5, "General", "1234,5"},
        {123456789012.0, "General", "1,23456789E+11"},
        {12345, "0.00E+00", "1,23E+04"},
        {45351, "dd.mm.yyyy", "29.02.2024"},
        {45351.75, "dd.mm.yyyy hh:mm", "29.02.2024 18:00"},
        {45351, "d mmmm yyyy", "29 февраля 2024"},
        {0.5, "h:mm:ss", "12:00:00"},
        {1.25, "[h]:mm", "30:00"},
        {1500, "#,##0\" руб.\"", "1" + nb + "500 руб."},
        {1500, "#,##0,", "2"},
        {5, "0;-0;\"ноль\"", "5"},
        {0, "0;-0;\"ноль\"", "ноль"},
        {-5, "0;(0)", "(5)"},
        {7, "000", "007"},
        {0.5, "#.##", ",5"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatExcelValue(c.v, QString::fromUtf8(c.fmt)), c.shown) << c.fmt << " " << c.v;
}

// Workbooks written by openpyxl, xlwt and LibreOffice read alike.
class ExcelFixtures : public ::testing::TestWithParam<const char*> {};

TEST_P(ExcelFixtures, ReadsSheetAsShown) {
    TClientDataSet ds;
    ASSERT_TRUE(ReadXLS(&ds, Data(GetParam()), false, true, 0, false, QString(), QString(), false));
    // Three empty rows skipped; titles from the fourth; duplicate and empty titles renamed.
    QStringList names;
    ds.GetFieldNames(names);
    // These names are also the keys of the Column calls below, so a change in the renaming of
    // duplicate or empty titles, such as ЦЕНБ, breaks more than this line.
    EXPECT_EQ(names, QStringList({"Наименование", "Цена", "ЦЕНБ", "F1", "F11", "Дата", "Доля", "Итого"}));
    // The second record is empty in every column checked here: an empty row between filled ones is
    // kept as a record, unlike the empty rows above the titles.
    EXPECT_EQ(Column(ds, "Наименование"), QStringList({"Аспирин", "", "Бинт", "", "Вата"}));
    // Number formats applied, Russian separators.
    EXPECT_EQ(Column(ds, "Цена"), QStringList({"1" + QString(kNbsp) + "234,50", "", "0,50", "3,00", "1" + QString(kNbsp) + "000" + QString(kNbsp) + "000,00"}));
    EXPECT_EQ(Column(ds, "Доля"), QStringList({"12,5%", "", "100,0%", "", ""}));
    EXPECT_EQ(Column(ds, "Итого"), QStringList({"-9" + QString(kNbsp) + "876" + QString(kNbsp) + "543,22", "", "0,00", "", "42,00"}));
    EXPECT_EQ(Column(ds, "Дата"), QStringList({"29.02.2024", "", "31.12.2023", "", ""}));
    EXPECT_EQ(Column(ds, "ЦЕНБ"), QStringList({"10", "", "2", "4", "5"}));
    // Sizes grow to the longest text + 1.
    EXPECT_EQ(ds.FieldByName("Наименование")->Size(), 8);
}

TEST_P(ExcelFixtures, RawValuesAndOptions) {
    TClientDataSet ds;
    // Without the cell formats 1000000 loses its grouping and 3 its zeros, but the decimal
    // separator is still a comma. The same dataset serves all the reads of this test; each one
    // replaces the fields and records of the one before.
    ReadXLS(&ds, Data(GetParam()), false, true, 0, false, QString(), QString(), false, nullptr, false, xfcNoFormat);
    EXPECT_EQ(Column(ds, "Цена"), QStringList({"1234,5", "", "0,5", "3", "1000000"}));
    // Reading stops at the first empty cell of the stop field.
    ReadXLS(&ds, Data(GetParam()), false, true, 0, false, QString(), "Наименование", false);
    EXPECT_EQ(Column(ds, "Наименование"), QStringList({"Аспирин"}));  // the empty row ends it
    // Only the listed columns, from a named sheet, title found by text.
    ReadXLS(&ds, Data(GetParam()), false, true, 0, false, "наименование", QString(), false, nullptr, false, xfcDefault,
            QString(), "Наименование;Дата");
    QStringList names;
    ds.GetFieldNames(names);
    EXPECT_EQ(names, QStringList({"Наименование", "Дата"}));
    ReadXLS(&ds, Data(GetParam()), false, true, 0, false, QString(), QString(), false, nullptr, false, xfcDefault, "Второй");
    EXPECT_EQ(Column(ds, "Код"), QStringList({"7"}));
    // Without titles the columns are F1, F2...
    ReadXLS(&ds, Data(GetParam()), false, false, 0, false, QString(), QString(), false);
    // An ASSERT, because Fields(1) is used below.
    ASSERT_GE(ds.FieldCount(), 2);
    EXPECT_EQ(ds.Fields(0)->FieldName(), "F1");
    EXPECT_EQ(ds.Fields(1)->FieldName(), "F2");
    // With titles switched off the title row is data and becomes the first record. No First() is
    // called, so this also relies on ReadXLS leaving the cursor there.
    EXPECT_EQ(ds.Fields(0)->AsString(), "Наименование");
}

TEST_P(ExcelFixtures, ErrorsOfTheCaller) {
    TClientDataSet ds;
    try {
        ReadXLS(&ds, Data(GetParam()), false, true, 0, false, QString(), QString(), false, nullptr, false, xfcDefault, "Нет");
        // Reached only if ReadXLS returns. A try block is used instead of EXPECT_THROW because the
        // message is compared too.
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Не найдена страница с именем \"Нет\"");
    }
    try {
        // Here 9 is the number of rows to skip, more than the sheet can give; that is an error and
        // not an empty dataset.
        ReadXLS(&ds, Data(GetParam()), false, true, 9, false, QString(), QString(), false);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Количество пропускаемых строк должно быть меньше их количества");
    }
}

// Each of the three TEST_P bodies runs once for each workbook, nine tests in all. A new fixture
// must hold the same cells as the others, or those expectations fail.
INSTANTIATE_TEST_SUITE_P(Writers, ExcelFixtures, ::testing::Values("price.xlsx", "price_lo.xlsx", "price.xls"));

// A sheet whose cells are not in order (rows and columns going back, a cell
// given twice, a cell far to the right, ragged rows) reads as the whole
// workbook shows it: the later of two cells on one place wins.
TEST(ExcelImport, CellsOutOfOrderReadAsTheWorkbookShowsThem) {
    QTemporaryDir dir;
    const QString file = dir.filePath("order.xlsx");
    QByteArray zip;
    // The package is put together in memory: each call appends one part to zip under the name
    // given last. The sheet is found in two steps, from r:id here to the Target with the same Id
    // in the relationships.
    ZipAddStream(QString(), &zip,
                 R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)"
                 R"(<sheet name="Лист" r:id="rId1"/></sheets></workbook>)",
                 "xl/workbook.xml");
    ZipAddStream(QString(), &zip,
                 R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)",
                 "xl/_rels/workbook.xml.rels");
    // Cells with t="s" hold an index into this list: 0 is "Код", 1 is "Имя", 2 is "Бинт". Changing
    // the order here changes the sheet.
    ZipAddStream(QString(), &zip, "<sst><si><t>Код</t></si><si><t>Имя</t></si><si><t>Бинт</t></si></sst>",
                 "xl/sharedStrings.xml");
    // The disorder is deliberate: B2 stands before A2, row 4 before row 3, B3 is given twice, and
    // CZ1 lies far from the other titles.
    ZipAddStream(QString(), &zip,
                 "<worksheet><sheetData>"
                 R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="CZ1" t="inlineStr"><is><t>Далеко</t></is></c></row>)"
                 R"(<row r="2"><c r="B2" t="s"><v>2</v></c><c r="A2"><v>7</v></c></row>)"
                 R"(<row r="4"><c r="A4"><v>9</v></c></row>)"
                 R"(<row r="3"><c r="A3"><v>8</v></c><c r="B3" t="str"><v>Вата</v></c><c r="B3" t="str"><v>Марля</v></c></row>)"
                 "</sheetData></worksheet>",
                 "xl/worksheets/sheet1.xml");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(zip);
    f.close();
    const TXLSWorkbook book = LoadExcelWorkbook(file);
    ASSERT_EQ(book.Sheets.size(), 1u);
    // Row and column count from 0, so (2, 1) is B3, where the second text must have replaced
    // "Вата".
    EXPECT_EQ(book.Sheets[0].CellText(2, 1, true), "Марля");
    TClientDataSet ds;
    ASSERT_TRUE(ReadXLS(&ds, file, false, true, 0, false, QString(), QString(), false));
    QStringList names;
    ds.GetFieldNames(names);
    // C is the 3rd letter and Z the 26th, so CZ is column 3 * 26 + 26 = 104. The untitled columns
    // between B and CZ become fields too.
    ASSERT_EQ(names.size(), 104);  // A to CZ
    EXPECT_EQ(names.first(), "Код");
    EXPECT_EQ(names.last(), "Далеко");
    // Records follow the row numbers and not the order in the XML: 8 from row 3 comes before 9
    // from row 4.
    EXPECT_EQ(Column(ds, "Код"), QStringList({"7", "8", "9"}));
    // Row 4 has no cell in column B, which reads as an empty text.
    EXPECT_EQ(Column(ds, "Имя"), QStringList({"Бинт", "Марля", ""}));
}

TEST(ExcelImport, LoadsIntoDesktopTables) {
    QTemporaryDir dir;
    TParadoxTable px;
    px.TableName = dir.filePath("imp.db");
    // Only the table name is set; the folder is new, so the import itself has to create the table
    // with its fields.
    ASSERT_TRUE(ReadXLS(&px, Data("price.xlsx"), false, true, 0, false, QString(), QString(), false));
    EXPECT_EQ(px.RecordCount(), 5);
    // Closed and opened again, so that the names compared below are read from the stored table and
    // not from what the import left in memory.
    px.Close();
    px.Open();
    EXPECT_EQ(Column(px, "Наименование"), QStringList({"Аспирин", "", "Бинт", "", "Вата"}));

    TDbf dbf;
    dbf.TableName = dir.filePath("imp.dbf");
    ASSERT_TRUE(ReadXLS(&dbf, Data("price.xlsx"), false, true, 0, false, QString(), QString(), false));
    EXPECT_EQ(dbf.RecordCount(), 5);
}

TEST(ExcelImport, DamagedWorkbooksGiveAnErrorNamingTheFile) {
    QTemporaryDir dir;
    QFile src(Data("price.xlsx"));
    ASSERT_TRUE(src.open(QIODevice::ReadOnly));
    const QByteArray xlsx = src.readAll();
    QFile xsrc(Data("price.xls"));
    ASSERT_TRUE(xsrc.open(QIODevice::ReadOnly));
    const QByteArray xls = xsrc.readAll();
    struct Case { const char* name; QByteArray bytes; };
    QByteArray flipped = xlsx;
    // Every seventh byte is changed, except in the first and last 200. The file thus still begins
    // and ends like a zip archive, and the damage is met only further inside. Writing to flipped
    // detaches it, so xlsx stays whole for the case cut in half.
    for (int i = 200; i < flipped.size() - 200; i += 7) flipped[i] = char(flipped[i] ^ 0x5A);
    // The cases fail at different depths: nothing at all, a cut archive, damaged contents, plain
    // text under an Excel name, and .xls files cut in the middle or soon after the 512-byte header
    // of their compound file.
    const std::vector<Case> cases = {
        {"empty.xlsx", QByteArray()},
        {"half.xlsx", xlsx.left(xlsx.size() / 2)},
        {"flipped.xlsx", flipped},
        {"text.xlsx", QByteArray("Наименование;Цена\n")},
        {"half.xls", xls.left(xls.size() / 2)},
        {"head.xls", xls.left(600)},
    };
    for (const Case& c : cases) {
        // Adds the case's name to any failure in the loop, since all the cases share the same
        // lines.
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        // A new dataset for each case, so nothing is carried over from the file before.
        TClientDataSet ds;
        try {
            ReadXLS(&ds, path, false, true, 0, false, QString(), QString(), false);
            ADD_FAILURE() << "read";
        } catch (const Exception& e) {
            // The full path must be in the message, whichever stage of the reading failed.
            EXPECT_TRUE(e.Message().contains(path)) << e.Message().toStdString();
        }
    }
    TClientDataSet ds;
    EXPECT_THROW(ReadXLS(&ds, dir.filePath("none.xlsx"), false, true, 0, false, QString(), QString(), false), Exception);
}

TEST(ExcelImport, StopInTheWaitWindowEndsWithFalse) {
    TMyWait wait(QStringLiteral("импорт"), nullptr, nullptr, true);
    // The stop is requested before the reading starts, so the result does not depend on timing.
    wait.SetStopped(true);
    TClientDataSet ds;
    // The last argument says whether stopping is offered. A stopped import returns false and does
    // not throw.
    EXPECT_FALSE(ReadXLS(&ds, Data("price.xlsx"), false, true, 0, false, QString(), QString(), true, &wait, true));
    // Without the stop button offered the request is not heeded.
    EXPECT_TRUE(ReadXLS(&ds, Data("price.xlsx"), false, true, 0, false, QString(), QString(), true, &wait, false));
    // The stop request is still set on the same wait object, yet all 5 records arrive.
    EXPECT_EQ(ds.RecordCount(), 5);
}
