// Workbooks and dBase tables from scripts, checked with openpyxl and dbfread.
#include "CoreModuleTestUtil.h"
#include "scripting/FormatsModules.h"
#include "core/DateTime.h"
#include "core/Dbf.h"
#include "scripting/tests/ScriptTestUtil.h"
#include <QStringEncoder>

namespace {

// Runs one script body against a fresh TfsScript that knows the workbook and dBase classes. The
// body goes between begin and end of a program that declares x, t, d and i, so a body can use only
// these variables. The result is what RunText returns, as UTF-8, so printed text and error
// messages are compared in one string.
std::string RunTables(const QString& body)
{
    TfsScript s;
    // The module object is a temporary that is destroyed at the end of this statement. The script
    // therefore works from what the call registered in s, not from the module object.
    std::unique_ptr<TfsRTTIModule>(CreateXlsScriptModule(&s));
    std::unique_ptr<TfsRTTIModule>(CreateDbfScriptModule(&s));
    return RunText(s, QStringLiteral("var x, t, d: Variant; i: Integer;\nbegin\n%1\nend.").arg(body)).toStdString();
}

// Passes one table through three outputs: delimited text to a workbook, the workbook back into the
// script, and the workbook to tab-separated text. openpyxl then reads the saved workbooks as an
// outside judge, and at the end writes one for the script to read.
TEST(TablesModule, WorkbooksTextAndOpenXml)
{
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("a.csv")), out = dir.filePath(QStringLiteral("b.xlsx")), xls = dir.filePath(QStringLiteral("c.xls")),
                  back = dir.filePath(QStringLiteral("d.txt"));
    // The source holds the two awkward cases of delimited text: a cell containing the delimiter,
    // and a cell whose doubled quotes stand for single ones.
    WriteFile(csv, QStringLiteral("код;name;цена\r\n1;\"Аспирин; таб.\";12,50\r\n2;\"Бинт \"\"стерильный\"\"\";30\r\n").toUtf8());
    // Rows and columns count from 1, so cell (2, 2) is the name in the first row under the header.
    // An unknown encoding has to raise an error that the script can catch, and x stays usable
    // enough to be freed.
    EXPECT_EQ(RunTables(QStringLiteral(
                  "x := TXlsFile.Create;\n"
                  "x.Open('%1', ffText, ';', 1, 1, 'utf-8');\n"
                  "WriteLn(x.RowCount, ' ', x.ColCount, ' ', x.GetCellValue(2, 2), ' ', x.GetCellValue(3, 2));\n"
                  "x.Save('%2', ffXlsx); x.Save('%3'); x.Save('%4', ffText, #9, 'windows-1251');\n"
                  "x.Open('%2'); WriteLn(x.GetCellValue(1, 1), ' ', x.GetCellValue(3, 3));\n"
                  "try x.Open('%1', ffText, ';', 1, 1, 'no-such-code'); except WriteLn(ExceptionMessage); end;\n"
                  "x.Free;").arg(csv, out, xls, back)),
              "3 3 Аспирин; таб. Бинт \"стерильный\"\nкод 30\nНеизвестная кодировка: no-such-code\n");
    QFile b(back);
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    // Quotes are written only where the new delimiter needs them. With a tab as the delimiter, the
    // cell with a semicolon loses its quotes, while the one with inner quotes keeps them doubled.
    EXPECT_EQ(b.readAll(), QStringEncoder("windows-1251").encode(QStringLiteral("код\tname\tцена\r\n1\tАспирин; таб.\t12,50\r\n2\t\"Бинт \"\"стерильный\"\"\"\t30\r\n")));
    // Each workbook is passed as an open file because openpyxl refuses the .xls extension when it
    // is given a name. Reading c.xls this way also shows that a Save without a format writes Open
    // XML content there.
    const QString py = PythonOutput(QStringLiteral("import openpyxl,sys\n"
                                                   "for f in sys.argv[1:]:\n"
                                                   "  ws=openpyxl.load_workbook(open(f,'rb')).active\n"
                                                   "  print([[c.value for c in r] for r in ws.iter_rows()])"),
                                    {out, xls});
    if (py.isEmpty()) GTEST_SKIP() << "python3-openpyxl is not installed";
    // The cells stay text: 12,50 and 30 come back as quoted strings, because the table was read
    // from text and not typed in as numbers.
    const QString rows = QStringLiteral("[['код', 'name', 'цена'], ['1', 'Аспирин; таб.', '12,50'], ['2', 'Бинт \"стерильный\"', '30']]\n");
    EXPECT_EQ(py, rows + rows);

    // A workbook that openpyxl wrote, with numbers, read from a stream with nothing but the stream given.
    const QString made = dir.filePath(QStringLiteral("made.xlsx"));
    ASSERT_FALSE(PythonOutput(QStringLiteral("import openpyxl,sys\nwb=openpyxl.Workbook();ws=wb.active;ws.title='Цены'\n"
                                             "ws.append(['name','price']);ws.append(['Аспирин',12.5]);ws.append(['Бинт',30])\nwb.save(sys.argv[1]);print('ok')"),
                              {made})
                     .isEmpty());
    QFile m(made);
    ASSERT_TRUE(m.open(QIODevice::ReadOnly));
    TfsScript s;
    std::unique_ptr<TfsRTTIModule>(CreateXlsScriptModule(&s));
    TestStream stream(m.readAll());
    s.AddObject(QStringLiteral("Data"), &stream);
    // The price must arrive as a number: 12.5 * 2 rounds to 25. Printing a whole number keeps the
    // decimal separator out of the expected text.
    EXPECT_EQ(RunText(s, QStringLiteral("var x: Variant;\nbegin\n x := TXlsFile.Create; x.LoadFromStream(Data);\n"
                                        " WriteLn(x.SheetName, ' ', x.RowCount, ' ', x.GetCellValue(2, 1), ' ', Round(x.GetCellValue(2, 2) * 2));\n x.Free;\nend."))
                  .toStdString(),
              "Цены 3 Аспирин 25\n");
}

// Builds a table of four records in C++, then lets a script pack, copy, relabel and empty it.
// dbfread checks the two files the script leaves behind. The inner block ends before the script
// starts, so the C++ table object is gone when the script opens the same file.
TEST(TablesModule, DbfPackZapCopyAndLanguage)
{
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("src.dbf")), copy = dir.filePath(QStringLiteral("copy.dbf"));
    {
        TDbf t;
        t.TableName = src;
        // 0x57 is the 87 that the script prints later, together with code page 1251.
        t.LanguageID = 0x57;
        t.FieldDefs.Add(QStringLiteral("NAME"), ftString, 20);
        t.FieldDefs.Add(QStringLiteral("PRICE"), ftFloat);
        t.FieldDefs.Add(QStringLiteral("D"), ftDate);
        t.CreateTable();
        for (int i = 1; i <= 4; ++i) {
            t.Append();
            t.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Товар %1").arg(i));
            t.FieldByName(QStringLiteral("PRICE"))->SetValue(Variant(i * 1.5));
            t.FieldByName(QStringLiteral("D"))->SetValue(Variant::FromDateTime(EncodeDate(2026, 12, i)));
            t.Post();
        }
    }
    // Deleting the first of four records and packing leaves three, with record 2 as the current
    // one. Setting LanguageID to $26 (38) moves CodePage to 866 and keeps the record count, and
    // Zap then brings it to 0. The last table has no file behind it, so GotoKey fails, and only
    // the first seven letters of the message are compared.
    EXPECT_EQ(RunTables(QStringLiteral(
                  "t := TDbf.Create(nil); t.TableName := '%1'; t.Active := True;\n"
                  "t.First; t.Delete; t.PackTable;\n"
                  "WriteLn(t.RecordCount, ' ', t.FieldByName('NAME').AsString, ' ', t.LanguageID, ' ', t.CodePage);\n"
                  "d := TDbf.Create(nil); d.CopyFrom(t, '%2', True, 3); WriteLn(d.RecordCount, ' ', d.FieldByName('D').AsString);\n"
                  "d.Free;\n"
                  "t.LanguageID := $26; WriteLn(t.LanguageID, ' ', t.CodePage, ' ', t.RecordCount);\n"
                  "t.Zap; WriteLn(t.RecordCount); t.Free;\n"
                  "t := TDbf.Create(nil); try t.GotoKey; except WriteLn(Copy(ExceptionMessage, 1, 7)); end; t.Free;")
                          .arg(src, copy)),
              "3 Товар 2 87 1251\n3 02.12.2026\n38 866 3\n0\nТаблица\n");
    // The copy comes first in the arguments. Its D column reads as the text 02.12.2026 and not as
    // a Python date, so the copy holds dates as characters. The emptied source must have no
    // records, not even deleted ones, and keep language 38.
    const QString py = PythonOutput(QStringLiteral("import dbfread,sys\n"
                                                   "t=dbfread.DBF(sys.argv[1],encoding='cp1251');print(t.dbversion,[list(dict(r).values()) for r in t])\n"
                                                   "t=dbfread.DBF(sys.argv[2],encoding='cp866');print(len(t),len(t.deleted),t.header.language_driver)"),
                                    {copy, src});
    if (py.isEmpty()) GTEST_SKIP() << "python3-dbfread is not installed";
    EXPECT_EQ(py, QStringLiteral("FoxBASE+/Dbase III plus, no memory [['Товар 2', 3.0, '02.12.2026'], ['Товар 3', 4.5, '03.12.2026'], "
                                 "['Товар 4', 6.0, '04.12.2026']]\n0 0 38\n"));
}

}  // namespace
