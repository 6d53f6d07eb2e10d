// The objects, database and desktop-table script modules: client datasets,
// wait windows, console processes, table files written from scripts and
// read back by programs nobody here wrote (dbfread, openpyxl, csv, xmllint,
// pxlib).
#include "CoreModuleTestUtil.h"
#include "scripting/DataScriptModules.h"
#include "scripting/FormatsModules.h"
#include "scripting/ProgramObjects.h"
#include "core/ClientDataSet.h"
#include "core/Wait.h"
#include "scripting/tests/ScriptTestUtil.h"
#include "core/tests/TestEvents.h"
#include <QCoreApplication>
#include <QStringEncoder>
#include <dlfcn.h>

namespace {

// Creates the Qt application on first use and does nothing when one already exists, so each script
// run can call it and a test runner with its own application is left alone. The object is never
// deleted and lives until the process ends.
void needApplication()
{
    // QCoreApplication keeps a reference to argc and the argv pointer for its whole life, so these
    // must be static. As locals they would dangle once the function returned.
    static int argc = 1;
    static char name[] = "scripting_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// Runs a script body with the core modules and TDbf; "var" lines may come first.
std::string RunData(const QString& vars, const QString& body)
{
    // Has to come before the script is built and run: the process, timer and event code that
    // scripts reach needs an application object.
    needApplication();
    // A new interpreter for each call, so variables and procedures declared by one script can't
    // leak into the next.
    TfsScript s;
    AddCoreScriptModules(&s);
    // The module object is a temporary that is destroyed at the end of this statement, before the
    // script runs. Scripts can still use TDbf afterwards because what it registered stays with the
    // script s.
    std::unique_ptr<TfsRTTIModule>(CreateDbfScriptModule(&s));
    // The declarations go before "begin" and the body between "begin" and "end.", so vars may hold
    // whole procedures as well as variables. The result is converted to UTF-8, the form in which
    // EXPECT_OUT compares it.
    return RunText(s, vars + QStringLiteral("\nbegin\n") + body + QStringLiteral("\nend.")).toStdString();
}

// A script fragment to put at the start of a body. The test must declare c as TClientDataSet and
// free it itself. It leaves four posted rows: 1 Аспирин 12.5, 2 Бинт 30, 3 Вата 7, 4 Йод 45. The
// expected counts and names in the tests that use it follow from these values, so changing a row
// changes those too. The text is UTF-8 and has to go through QString::fromUtf8.
const char* kGoods =
    "c := TClientDataSet.Create(nil);\n"
    "c.FieldDefs.Add('ID', ftInteger); c.FieldDefs.Add('NAME', ftString, 30); c.FieldDefs.Add('PRICE', ftFloat);\n"
    "c.CreateDataSet;\n"
    "c.Append; c.FieldByName('ID').AsInteger := 1; c.FieldByName('NAME').AsString := 'Аспирин'; c.FieldByName('PRICE').AsFloat := 12.5; c.Post;\n"
    "c.Append; c.FieldByName('ID').AsInteger := 2; c.FieldByName('NAME').AsString := 'Бинт'; c.FieldByName('PRICE').AsFloat := 30; c.Post;\n"
    "c.Append; c.FieldByName('ID').AsInteger := 3; c.FieldByName('NAME').AsString := 'Вата'; c.FieldByName('PRICE').AsFloat := 7; c.Post;\n"
    "c.Append; c.FieldByName('ID').AsInteger := 4; c.FieldByName('NAME').AsString := 'Йод'; c.FieldByName('PRICE').AsFloat := 45; c.Post;\n";

// The script's output beside the expected text, both shown as text on a failure.
#define EXPECT_OUT(actual, expected) EXPECT_EQ(actual, QString(expected).toStdString())

}  // namespace

// Keys, ranges, indexes, packets and the change log of the client dataset.
TEST(ObjectsModule, ClientDataSetKeysRangesAndPackets)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("goods.xml"));
    // With the descending price index the first row is the dearest, Йод at 45. By ID, SetRange 2
    // to 3 gives two rows; the typed range 3 to 4 also gives two and stands on ID 3; moving only
    // its end to 3 leaves one. The index list names byPrice alone, so ordering by IndexFieldNames
    // adds no entry, and its text ends in CR LF before WriteLn adds its own LF. The arg call binds
    // to the last literal only, so the rows in kGoods are not searched for place markers.
    EXPECT_OUT(RunData(QStringLiteral("var c, d: TClientDataSet; l: TStringList;"),
                  QString::fromUtf8(kGoods) +
                      QStringLiteral(
                          "c.AddIndex('byPrice', 'PRICE', [ixDescending, ixExpression]); c.IndexName := 'byPrice'; c.First; WriteLn(c.FieldByName('NAME').AsString);\n"
                          "c.IndexFieldNames := 'ID'; WriteLn(c.FindKey([3]), ' ', c.FieldByName('NAME').AsString, ' ', c.FindKey([9]));\n"
                          "c.FindNearest([3]); WriteLn(c.FieldByName('ID').AsInteger);\n"
                          "c.SetRange([2], [3]); WriteLn('range ', c.RecordCount); c.CancelRange; WriteLn('all ', c.RecordCount);\n"
                          "c.SetRangeStart; c.FieldByName('ID').AsInteger := 3; c.SetRangeEnd; c.FieldByName('ID').AsInteger := 4; c.ApplyRange;\n"
                          "WriteLn('typed ', c.RecordCount, ' ', c.FieldByName('ID').AsInteger);\n"
                          "c.EditRangeEnd; c.FieldByName('ID').AsInteger := 3; c.ApplyRange; WriteLn('edited ', c.RecordCount); c.CancelRange;\n"
                          "c.Edit; c.FieldByName('NAME').AsString := 'x'; c.RevertRecord; WriteLn(c.FieldByName('NAME').AsString, ' ', c.ChangeCount, ' ', c.UndoLastChange(True));\n"
                          "l := TStringList.Create; c.GetIndexNames(l); WriteLn(l.Text); l.Free;\n"
                          "c.SaveToFile('%1', dfXML);\n"
                          "d := TClientDataSet.Create(nil); d.LoadFromFile('%1'); WriteLn(d.RecordCount, ' ', Pos('DATAPACKET', d.XMLData) > 0);\n"
                          "d.CloneCursor(c, True); WriteLn('clone ', d.RecordCount);\n"
                          "d.Free; c.Free;")
                          .arg(file)),
              QStringLiteral("Йод\nTRUE Вата FALSE\n3\nrange 2\nall 4\ntyped 2 3\nedited 1\nАспирин 0 FALSE\nbyPrice\r\n\n4 TRUE\nclone 4\n"));
    // The saved packet is checked by a parser that shares no code with the dataset, so a mistake
    // made alike in saving and loading can't hide. With --noout it prints nothing but errors, and
    // a file that is not well formed gives a nonzero exit code.
    TTestProcess xmllint;
    xmllint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), file});
    // A program that can't be launched shows up here as a failed start. The script's output has
    // been compared by then, so a skip loses only the outside check.
    if (!xmllint.waitForStarted(kTestEventWaitMs)) GTEST_SKIP() << "xmllint is not installed";
    // Fatal on purpose: the exit code means nothing until the process has finished.
    ASSERT_TRUE(xmllint.waitForFinished(kTestEventWaitMs));
    EXPECT_EQ(xmllint.exitCode(), 0) << xmllint.readAllStandardError().toStdString();
}

// Create and Create1 give the same window; properties reach the wait; a
// stop asked for ends the script at CheckStopAbort.
TEST(ObjectsModule, WaitWindows)
{
    // The first three comparisons are written without separators, hence TRUETRUETRUE. The position
    // is assigned as the string '4', and IncProgress makes it 5 of 10. CheckStop is FALSE until
    // Stopped is set, then TRUE. CheckStopAbort ends the script quietly: the output has neither
    // 'not here' nor an error text, and for that reason it must be the last thing tested here.
    EXPECT_OUT(RunData(QStringLiteral("var w, v: TMyWait;"),
                  QStringLiteral("w := TMyWait.Create('Ждите'); v := TMyWait.Create1('Ждите');\n"
                                 "WriteLn(w.CanStop = v.CanStop, w.TimerActive = v.TimerActive, w.WaitPosition = v.WaitPosition, ' ', w.TimerActive);\n"
                                 "w.SetProgressBounds(0, 10); w.ProgressBarPos := '4'; w.IncProgress; w.Text := 'Чтение'; w.StopKey := 27;\n"
                                 "WriteLn(w.ProgressBarPos, ' ', w.ProgressBarMax, ' ', w.Text, ' ', w.StopKey, ' ', w.CheckStop);\n"
                                 "w.CanStop := True; w.Stopped := True; WriteLn(w.CheckStop); v.Free;\n"
                                 "w.CheckStopAbort; WriteLn('not here');")),
              QStringLiteral("TRUETRUETRUE TRUE\n5 10 Чтение 27 FALSE\nTRUE\n"));
}

// KeyExclusive and KeyFieldCount of the key being typed: exclusive range ends,
// a range and a search on the leading field of a two-field index.
TEST(ObjectsModule, ClientDataSetKeyExclusiveAndFieldCount)
{
    // The index has two fields but the range compares only ID. Both ends exclusive, 1 to 4 leaves
    // rows 2 and 3. EditRangeStart keeps the flags, so changing the start to 2 leaves row 3 alone.
    // SetRangeStart resets them to FALSE and 2; with ID 1 and one field the start is now inclusive
    // while the end still excludes 4, giving three rows. GotoKey on 3 fails while the blank NAME
    // takes part and succeeds with a field count of 1. An exclusive GotoNearest on 2 lands on 3.
    EXPECT_OUT(RunData(QStringLiteral("var c: TClientDataSet;"),
                       QString::fromUtf8(kGoods) +
                           QStringLiteral(
                               "c.IndexFieldNames := 'ID;NAME';\n"
                               "c.SetRangeStart; c.FieldByName('ID').AsInteger := 1; c.KeyExclusive := True; c.KeyFieldCount := 1;\n"
                               "c.SetRangeEnd; c.FieldByName('ID').AsInteger := 4; c.KeyExclusive := True; c.KeyFieldCount := 1;\n"
                               "c.ApplyRange; c.First; WriteLn(c.RecordCount, ' ', c.FieldByName('ID').AsInteger);\n"
                               "c.EditRangeStart; WriteLn(c.KeyExclusive, ' ', c.KeyFieldCount); c.FieldByName('ID').AsInteger := 2;\n"
                               "c.ApplyRange; c.First; WriteLn(c.RecordCount, ' ', c.FieldByName('ID').AsInteger);\n"
                               "c.SetRangeStart; WriteLn(c.KeyExclusive, ' ', c.KeyFieldCount); c.FieldByName('ID').AsInteger := 1;\n"
                               "c.KeyFieldCount := 1; c.ApplyRange; WriteLn(c.RecordCount); c.CancelRange;\n"
                               "c.SetKey; c.FieldByName('ID').AsInteger := 3; WriteLn(c.GotoKey);\n"
                               "c.SetKey; c.FieldByName('ID').AsInteger := 3; c.KeyFieldCount := 1; WriteLn(c.GotoKey, ' ', c.FieldByName('NAME').AsString);\n"
                               "c.SetKey; c.FieldByName('ID').AsInteger := 2; c.KeyFieldCount := 1; c.KeyExclusive := True; c.GotoNearest;\n"
                               "WriteLn(c.FieldByName('ID').AsInteger); c.Free;")),
               QStringLiteral("2 2\nTRUE 1\n1 3\nFALSE 2\n3\nFALSE\nTRUE Вата\n3\n"));
}

// A console program: input in the ANSI code page, its lines collected.
TEST(ObjectsModule, ConsoleProcessRunsCat)
{
    // CloseWrite is needed because cat ends only at the end of its input. 'вторая' is sent without
    // a line end and must still be counted as the second line. The loop has no delay of its own:
    // it relies on reading State to let the process move on, and 500 turns keep a hung process
    // from blocking the test. The same object then starts 'sleep 30', and State must be psReady
    // directly after TerminateTree, with no waiting loop.
    EXPECT_OUT(RunData(QStringLiteral("var p: TJvCreateProcess; i: Integer;"),
                  QStringLiteral("p := TJvCreateProcess.Create(nil); p.CommandLine := 'cat';\n"
                                 "p.Run; WriteLn(p.State <> psReady, ' ', p.ProcessInfodwProcessId > 0, ' ', p.ProcessInfoHProcess);\n"
                                 "p.WriteLn('первая'); p.Write('вторая'); p.CloseWrite;\n"
                                 "i := 0; while (p.State <> psReady) and (i < 500) do Inc(i);\n"
                                 "WriteLn(p.ConsoleOutput.Count, ' ', p.ConsoleOutput[0], ' ', p.ConsoleOutput[1]);\n"
                                 "p.CommandLine := 'sleep 30'; p.Run; p.TerminateTree; WriteLn(p.State = psReady); p.Free;")),
              QStringLiteral("TRUE TRUE 0\n2 первая вторая\nTRUE\n"));
}

// The process's lines (in the ANSI code page) reach OnRead as they come and its end
// OnTerminate with the exit code.
TEST(ObjectsModule, ConsoleProcessEvents)
{
    // The script declares p ahead of the handlers because Got compares Sender with it. Two levels
    // of quoting are at work: the doubled quotes become single ones for the shell, and the octal
    // escapes reach printf, which emits bytes E4 E2 E0, the word 'два' in windows-1251. The final
    // 'end' has no line break, yet it must be reported as a line of its own and before OnTerminate
    // delivers exit code 3. All three lines are also kept in ConsoleOutput.
    EXPECT_OUT(RunData(QStringLiteral("var p: TJvCreateProcess; i: Integer;\n"
                                      "procedure Got(Sender: TObject; const S: string; const StartsOnNewLine: Boolean);\n"
                                      "begin WriteLn('read ', S, ' ', StartsOnNewLine, ' ', Sender = p); end;\n"
                                      "procedure Done(Sender: TObject; ExitCode: Cardinal);\n"
                                      "begin WriteLn('exit ', ExitCode); end;"),
                       QStringLiteral("p := TJvCreateProcess.Create(nil); p.OnRead := @Got; p.OnTerminate := @Done;\n"
                                      "p.CommandLine := 'sh -c \"echo one; printf ''\\344\\342\\340\\n''; printf end; exit 3\"'; p.Run;\n"
                                      "i := 0; while (p.State <> psReady) and (i < 500) do Inc(i);\n"
                                      "WriteLn(p.ConsoleOutput.Count); p.Free;")),
               QStringLiteral("read one TRUE TRUE\nread два TRUE TRUE\nread end TRUE TRUE\nexit 3\n3\n"));
}

// TColor in a script's own declarations: a colour is an integer, as the grid's
// OnGetCellParams handlers declare their Background.
TEST(ObjectsModule, TColorInScriptDeclarations)
{
    // Paint changes the caller's variable through its var parameter, so c goes from white to
    // clRed, which prints as the number 255. Adding 1 gives 256, plain integer arithmetic with no
    // wrap inside a colour byte.
    EXPECT_OUT(RunData(QStringLiteral("var c: TColor;\n"
                                      "procedure Paint(var Background: TColor); begin Background := clRed; end;"),
                       QStringLiteral("c := clWhite; Paint(c); WriteLn(c, ' ', c = clRed); c := c + 1; WriteLn(c);")),
               QStringLiteral("255 TRUE\n256\n"));
}

// Ini section values without their names; Exception's help context.
TEST(ObjectsModule, IniSectionValuesAndExceptions)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("a.ini"));
    WriteFile(ini, "[S]\r\na=1\r\nb=2\r\n");
    // The list starts with 'old', so a count of 2 shows that reading the section replaces the
    // contents; the count and the values 1 and 2 run together as 212. ReadString(2) returns 'аб',
    // so it counts characters and not UTF-8 bytes, and DataString still holds the whole text after
    // a partial read.
    EXPECT_OUT(RunData(QStringLiteral("var f: TIniFile; l: TStringList; e: Exception; st: TStringStream;"),
                  QStringLiteral("f := TIniFile.Create('%1'); l := TStringList.Create; l.Add('old');\n"
                                 "f.ReadSectionValuesEx('S', l); WriteLn(l.Count, l[0], l[1]); l.Free; f.Free;\n"
                                 "e := Exception.Create('m'); e.HelpContext := 5; WriteLn(e.Message, e.HelpContext); e.Free;\n"
                                 "st := TStringStream.Create(''); st.WriteString('абв'); st.Position := 0; WriteLn(st.ReadString(2), ' ', st.DataString); st.Free;")
                      .arg(ini)),
              QStringLiteral("212\nm0\nаб абв\n"));
}

// Text, Excel, dBase and Paradox files written from scripts, read by other programs.
TEST(DBModule, TableFilesReadByOtherPrograms)
{
    // Holds every file of this test and deletes them when it goes out of scope, so it has to
    // outlive the Python and pxlib checks at the end.
    QTemporaryDir dir;
    // COPY.DBF and COPY.DB are both written by TableCopyD from the same dataset; the extension
    // alone selects dBase or Paradox.
    const QString csv = dir.filePath(QStringLiteral("in.csv")), txt = dir.filePath(QStringLiteral("out.csv")),
                  xlsx = dir.filePath(QStringLiteral("out.xlsx")), dbf = dir.filePath(QStringLiteral("TEMPORARY.DBF")),
                  copy = dir.filePath(QStringLiteral("COPY.DBF")), px = dir.filePath(QStringLiteral("COPY.DB"));
    // Shops' files come in the ANSI code page.
    WriteFile(csv, QStringEncoder("windows-1251").encode(QStringLiteral("CODE;NAME;PRICE\r\n1;Аспирин;12,5\r\n2;\"Бинт; стер.\";30\r\n")));
    // The quoted name 'Бинт; стер.' contains the separator and must come through as one field.
    // SaveDatasetToString1 gives a heading and tab-separated rows for just the listed fields. The
    // array's first dimension ends at 0 with one field and two rows, so it runs over fields, not
    // records. The unknown extension and the absent file must raise messages the script can catch.
    // All eight paths go into one arg call, which fills the markers in a single pass, so a percent
    // sign in a path can't be taken for a marker.
    EXPECT_OUT(RunData(QStringLiteral("var c: TClientDataSet; t: TDbf; a: Variant;"),
                  QStringLiteral("c := TClientDataSet.Create(nil);\n"
                                 "WriteLn(ReadTXT(c, '%1', ';', True, '', ctNone)); c.First; WriteLn(c.RecordCount, ' ', c.FieldByName('NAME').AsString);\n"
                                 "SaveDatasetToTxt1('%2', c, '', False, ';'); WriteLn('txt');\n"
                                 "SaveDatasetToExcel('%3', c); WriteLn('xlsx');\n"
                                 "t := TDbf.Create(nil); t.TableName := '%4'; ReadDataSetToDBF(t, c, True); t.Close; WriteLn('dbf');\n"
                                 "TableCopyD('%5', c); TableCopyD('%6', c);\n"
                                 "WriteLn(SaveDatasetToString1(c, 'CODE;NAME'));\n"
                                 "a := ReadDataSetToArray(c, True, 'CODE'); WriteLn(VarArrayHighBound(a, 1));\n"
                                 "try TableCopyD('%7', c); except WriteLn(ExceptionMessage); end;\n"
                                 "try ReadTXT(c, '%8'); except WriteLn(ExceptionMessage); end;\n"
                                 "WriteLn(DeleteDBF(t)); t.Free; c.Free;")
                      .arg(csv, txt, xlsx, dbf, copy, px, dir.filePath(QStringLiteral("x.xyz")), dir.filePath(QStringLiteral("none.txt")))),
              QStringLiteral("TRUE\n2 Аспирин\ntxt\nxlsx\ndbf\nCODE\tNAME\r\n1\tАспирин\r\n2\tБинт; стер.\r\n\n0\n"
                             "Ошибка в TableCopy: Не знаю способов сохранить в таблице указанного формата: .xyz\nФайл не найден\nTRUE\n"));
    // DeleteDBF returned TRUE in the script; this confirms that the file itself has gone from the
    // disk.
    EXPECT_FALSE(QFile::exists(dbf));
    // The copy must survive the deletion of the other table, as the Python check below reads it.
    EXPECT_TRUE(QFile::exists(copy));
    // Prints one line per file: the text file, the workbook and the dBase table, in the order of
    // the arguments. For the table it also prints byte 29 of the header, which dbfread's rows
    // would not show.
    const QString py = PythonOutput(QStringLiteral("import sys,csv,openpyxl,dbfread\n"
                                                   "print(list(csv.reader(open(sys.argv[1],encoding='cp1251'),delimiter=';')))\n"
                                                   "print([[c.value for c in r] for r in openpyxl.load_workbook(sys.argv[2]).active.iter_rows()])\n"
                                                   "t=dbfread.DBF(sys.argv[3],encoding='cp1251')\n"
                                                   "print(open(sys.argv[3],'rb').read()[29], [dict(r) for r in t])"),
                                    {txt, xlsx, copy});
    // Empty output is taken as the Python modules being absent. The skip leaves the test function,
    // so the Paradox check further down does not run either.
    if (py.isEmpty()) GTEST_SKIP() << "python3-openpyxl or python3-dbfread is not installed";
    // PRICE is the string '12,5' in all three files: the column was read as text, so the decimal
    // comma is kept and nothing is turned into a number on the way.
    EXPECT_EQ(py, QStringLiteral("[['CODE', 'NAME', 'PRICE'], ['1', 'Аспирин', '12,5'], ['2', 'Бинт; стер.', '30']]\n"
                                 "[['CODE', 'NAME', 'PRICE'], ['1', 'Аспирин', '12,5'], ['2', 'Бинт; стер.', '30']]\n"
                                 "87 [{'CODE': '1', 'NAME': 'Аспирин', 'PRICE': '12,5'}, {'CODE': '2', 'NAME': 'Бинт; стер.', 'PRICE': '30'}]\n"));
    // Loaded at run time so that the test program builds and starts on machines without pxlib.
    void* lib = dlopen("libpx.so.0", RTLD_NOW);
    if (!lib) GTEST_SKIP() << "pxlib is not installed";
    // dlsym returns untyped addresses, so these signatures are written by hand and must match
    // pxlib's own declarations. The compiler can't check them, and a mismatch would show only as a
    // bad call.
    auto boot = reinterpret_cast<void (*)()>(dlsym(lib, "PX_boot"));
    auto pnew = reinterpret_cast<void* (*)()>(dlsym(lib, "PX_new"));
    auto open = reinterpret_cast<int (*)(void*, const char*)>(dlsym(lib, "PX_open_file"));
    auto nrec = reinterpret_cast<int (*)(void*)>(dlsym(lib, "PX_get_num_records"));
    auto nfld = reinterpret_cast<int (*)(void*)>(dlsym(lib, "PX_get_num_fields"));
    auto close = reinterpret_cast<void (*)(void*)>(dlsym(lib, "PX_close"));
    auto del = reinterpret_cast<void (*)(void*)>(dlsym(lib, "PX_delete"));
    // Checked before the first call, since a name absent from the library gives a null pointer.
    ASSERT_TRUE(boot && pnew && open && nrec && nfld && close && del);
    // Initialises the library and has to precede its other functions.
    boot();
    void* doc = pnew();
    // The path is passed in the file system's encoding. Failure is fatal because the counts below
    // need an open document.
    ASSERT_EQ(open(doc, QFile::encodeName(px).constData()), 0);
    // Three fields, CODE, NAME and PRICE, and two records, the same as in the source text file.
    EXPECT_EQ(nfld(doc), 3);
    EXPECT_EQ(nrec(doc), 2);
    // The document is closed first and deleted second, as the delete frees the structure that the
    // close still uses.
    close(doc);
    del(doc);
}

// The table reader and the mapping dialog are installed by the program: without them scripts get a clear error.
TEST(DBModule, ReaderAndMappingNeedTheProgram)
{
    // Both calls must raise an exception that the script can catch and carry on from. The second
    // also shows that the var parameter is untouched on failure: v still prints as 'x' after the
    // message.
    EXPECT_OUT(RunData(QStringLiteral("var c: TClientDataSet; v: string;"),
                  QStringLiteral("c := TClientDataSet.Create(nil);\n"
                                 "try ReadTableFromParams(c, 'a.dbf', ''); except WriteLn(ExceptionMessage); end;\n"
                                 "v := 'x'; try ReadTable1(c, '', '', '', '', v); except WriteLn(ExceptionMessage, ' ', v); end; c.Free;")),
              QStringLiteral("Чтение таблиц недоступно: модуль приёма файлов не подключён\n"
                             "Чтение таблиц недоступно: модуль приёма файлов не подключён x\n"));
}

// TTable over a dBase table: the 9.135 members, writes reaching the file, SQL refused.
TEST(BDEModule, TablesSessionsAndSql)
{
    QTemporaryDir dir;
    // The table is made by TableCopyD and then opened as 'GOODS' with no extension, the type
    // supplying the format. IDs 2 to 3 give a range of two. The first row is renamed and the last
    // deleted, and only after Close and Open are they checked, so the three rows and 'Анальгин'
    // come from the file and not from memory. Packing and reindexing must keep the count at 3. The
    // refused query raises a message that repeats its SQL text.
    EXPECT_OUT(RunData(QStringLiteral("var c: TClientDataSet; t: TTable;"),
                  QString::fromUtf8(kGoods) +
                      QStringLiteral("TableCopyD('%1/GOODS.DBF', c); c.Free;\n"
                                     "t := TTable.Create(nil); t.DatabaseName := '%1'; t.TableName := 'GOODS'; t.TableType := ttDBase; t.Open;\n"
                                     "WriteLn(t.RecordCount, ' ', t.TableLevel, ' ', Session.SessionName <> 'x');\n"
                                     "t.IndexFieldNames := 'ID'; t.SetRangeStart; t.FieldByName('ID').AsInteger := 2; t.SetRangeEnd;\n"
                                     "t.FieldByName('ID').AsInteger := 3; t.ApplyRange; WriteLn('range ', t.RecordCount); t.CancelRange;\n"
                                     "t.First; t.Edit; t.FieldByName('NAME').AsString := 'Анальгин'; t.Post; t.Last; t.Delete; t.Close;\n"
                                     "t.Open; t.First; WriteLn(t.RecordCount, ' ', t.FieldByName('NAME').AsString); t.Refresh; WriteLn(t.RecordCount);\n"
                                     "BDEPackTable(t); BDEReindexTable(t); WriteLn(t.RecordCount); t.Free;\n"
                                     "try WriteLn(BDEQueryValue('select count(*) from goods', Null, '%1')); except WriteLn(ExceptionMessage); end;\n"
                                     "WriteLn(RoundSQLto('X', 2, rpUp) <> '');")
                          .arg(dir.path())),
              QStringLiteral("4 4 TRUE\nrange 2\n3 Анальгин\n3\n3\nЗапросы SQL к таблицам Paradox и dBase не поддерживаются: select count(*) from goods\nTRUE\n"));
}

// A stop asked for in the wait window while a file is written leaves no half-written file.
TEST(DBModule, StoppedExportLeavesNoFile)
{
    QTemporaryDir dir;
    const QString xlsx = dir.filePath(QStringLiteral("a.xlsx"));
    // Stopped is set before the export begins, so the export has to notice it by checking the
    // window it was given. The stop arrives as an exception that the script's except block
    // catches; if the export ignored it, the output would be empty and the comparison would fail.
    EXPECT_OUT(RunData(QStringLiteral("var c: TClientDataSet; w: TMyWait;"),
                       QString::fromUtf8(kGoods) +
                           QStringLiteral("w := TMyWait.Create('Сохранение', nil, nil, True); w.Stopped := True;\n"
                                          "try SaveDatasetToExcel('%1', c, nil, w); except WriteLn('xlsx stopped'); end;\n"
                                          "w.Free; c.Free;")
                               .arg(xlsx)),
               QStringLiteral("xlsx stopped\n"));
    // The script's output alone can't show this: the export could raise and still leave a partial
    // workbook behind.
    EXPECT_FALSE(QFile::exists(xlsx));
}

#undef EXPECT_OUT
