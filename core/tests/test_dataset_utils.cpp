/*
 * Checks the dataset helpers on small in-memory tables: copying between datasets, base64 round
 * trips, delimited text in both directions, appending with field maps, DBF files and workbooks. A
 * test fills a source, calls a helper, then reads fields, counts and dataset state back. Two of
 * the exported files are also opened by a Python process, so the bytes on disk are judged by a
 * reader that shares no code with the writer. Filters, cursor positions and loaded rows carry over
 * from one step of a test to the next, so moving or inserting a step can change later
 * expectations.
 */
#include "core/AnsiCodec.h"
#include "core/DataSetUtils.h"
#include "core/Dbf.h"
#include "core/StringList.h"
#include "core/XlsxExport.h"
#include "core/tests/TestEvents.h"
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Row i holds ID i, a name ending in i, the price i * 1.5 and noon on day i of January 2024, so
// expected values follow from the row number: row 3 costs 4.5. The day comes from i, which limits
// rows to 31.
void MakeSource(TClientDataSet& ds, int rows = 3) {
    ds.FieldDefs.Add("ID", ftInteger);
    ds.FieldDefs.Add("NAME", ftString, 40);
    ds.FieldDefs.Add("PRICE", ftFloat);
    ds.FieldDefs.Add("DT", ftDateTime);
    ds.CreateDataSet();
    for (int i = 1; i <= rows; ++i)
        ds.AppendRecord({i, QStringLiteral("Товар %1").arg(i), i * 1.5, Variant::FromDateTime(EncodeDate(2024, 1, i) + 0.5)});
}

// A text that ends in CRLF leaves an empty last piece after the split; it is dropped so that four
// terminated lines count as four. Just one piece is removed, so a blank line before the end still
// counts.
QStringList Lines(const QString& text) {
    QStringList l = text.split(QStringLiteral("\r\n"));
    if (!l.isEmpty() && l.last().isEmpty()) l.removeLast();
    return l;
}

}  // namespace

TEST(ClientDataSetHelpers, CopyDataSetToCDSAndExtraFields) {
    TClientDataSet src;
    MakeSource(src);
    TClientDataSet dest;
    EXPECT_THROW(
        {
            try {
                // The extra field has a name but no type list, which is refused before the later
                // calls fill dest.
                CopyDataSetToCDS(&dest, &src, {"EXTRA"});
            } catch (const EDatabaseError& e) {
                EXPECT_EQ(e.Message(), QStringLiteral("В списке типов полей должен быть хотя бы один элемент"));
                // Passed on so that EXPECT_THROW can check the type; swallowed here, the exception
                // would make the outer check fail.
                throw;
            }
        },
        EDatabaseError);

    // Two names, one type: both get it; a data kind copies row by row, extra fields stay empty.
    CopyDataSetToCDS(&dest, &src, {"A", "B"}, {ftInteger}, {fkData});
    EXPECT_EQ(dest.FieldByName("A")->DataType(), ftInteger);
    EXPECT_EQ(dest.FieldByName("B")->DataType(), ftInteger);
    ASSERT_EQ(dest.RecordCount(), 3);
    EXPECT_TRUE(dest.FieldByName("A")->IsNull());
    EXPECT_EQ(dest.FieldByName("NAME")->AsString(), QStringLiteral("Товар 1"));
    EXPECT_EQ(dest.FieldByName("DT")->AsDateTime(), EncodeDate(2024, 1, 1) + 0.5);

    // Calculated extra fields only: the rows come whole and the fields are computed.
    TClientDataSet calc;
    // TWICE has no counterpart in the source. Its value comes from this handler, which reads the
    // copied PRICE of the same row.
    calc.OnCalcFields = [](TDataSet& d) { d.FieldByName("TWICE")->SetAsFloat(d.FieldByName("PRICE")->AsFloat() * 2); };
    src.SetFilter("ID >= 2");
    src.SetFiltered(true);
    CopyDataSetToCDS(&calc, &src, {"TWICE"}, {ftFloat}, {fkCalculated});
    ASSERT_EQ(calc.RecordCount(), 2);  // the source's filter holds
    // The filter lets IDs 2 and 3 through. The first row copied is ID 2, priced 2 * 1.5 = 3.0, and
    // twice that is 6.0.
    EXPECT_DOUBLE_EQ(calc.FieldByName("TWICE")->AsFloat(), 6.0);
    EXPECT_EQ(calc.RecNo(), 1);
    // Filled again from another source: the earlier structure goes.
    TClientDataSet other;
    other.FieldDefs.Add("X", ftString, 5);
    other.CreateDataSet();
    other.AppendRecord({"x"});
    TClientDataSet plain;
    CopyDataSetToCDS(&plain, &src);
    CopyDataSetToCDS(&plain, &other);
    // The first copy gave plain four fields; a count of one shows they were replaced and not added
    // to.
    EXPECT_EQ(plain.FieldCount(), 1);
    EXPECT_EQ(plain.FieldByName("X")->AsString(), QStringLiteral("x"));
}

TEST(ClientDataSetHelpers, CountsCopiesAndBase64) {
    TClientDataSet src;
    MakeSource(src, 10);
    src.SetFilter("ID <= 3");
    src.SetFiltered(true);
    // RecordCount obeys the filter, while GetCDSRecordCount still sees the ten stored rows.
    EXPECT_EQ(src.RecordCount(), 3);
    EXPECT_EQ(GetCDSRecordCount(&src), 10);

    TClientDataSet empty;
    empty.FieldDefs.Add("A", ftInteger);
    empty.FieldDefs.Add("B", ftString, 7);
    empty.CreateDataSet();
    TClientDataSet dest;
    // An empty source still hands over its structure: both fields arrive and B keeps its size of
    // 7.
    EXPECT_EQ(CopyTableToCDS(&dest, &empty), 0);
    EXPECT_EQ(dest.RecordCount(), 0);
    ASSERT_EQ(dest.FieldCount(), 2);
    EXPECT_EQ(dest.FieldByName("B")->Size(), 7);
    src.SetFiltered(false);
    // Ten copied rows give 11, one more than the record count, while the empty table above gave 0.
    // The result is therefore not a row count.
    EXPECT_EQ(CopyTableToCDS(&dest, &src), 11);
    EXPECT_EQ(dest.RecordCount(), 10);

    QString b64 = CDSToBase64(&src);
    EXPECT_FALSE(b64.contains(QLatin1Char('\n')));
    EXPECT_FALSE(b64.contains(QLatin1Char('\r')));
    TClientDataSet back;
    CDSFromBase64(b64, &back);
    ASSERT_EQ(back.RecordCount(), 10);
    ASSERT_EQ(back.FieldCount(), 4);
    back.Last();
    EXPECT_EQ(back.FieldByName("NAME")->AsString(), QStringLiteral("Товар 10"));
    EXPECT_THROW(CDSFromBase64(QStringLiteral("@@not base64@@"), &back), EDatabaseError);
    // Half the length is rounded down to a multiple of four, because base64 codes three bytes in
    // four characters: 1004 / 2 = 502 becomes 500. The shortened text is still well-formed base64,
    // so the error has to come from the cut-off data inside it.
    EXPECT_THROW(CDSFromBase64(b64.left(b64.size() / 2 & ~3), &back), EDatabaseError);
    EXPECT_EQ(back.RecordCount(), 10);  // a failed load keeps what was there

    // RefreshEditRecord keeps pending changes and stays in edit state.
    back.First();
    back.Edit();
    back.FieldByName("NAME")->SetAsString("изменено");
    RefreshEditRecord(&back);
    EXPECT_EQ(back.State(), dsEdit);
    // Cancel drops only what was changed after the last post. The new name survives because
    // RefreshEditRecord had already stored it.
    back.Cancel();
    EXPECT_EQ(back.FieldByName("NAME")->AsString(), QStringLiteral("изменено"));
}

TEST(DataSetExport, DelimitedTextRules) {
    TClientDataSet ds;
    ds.FieldDefs.Add("ID", ftInteger);
    ds.FieldDefs.Add("NAME", ftString, 40);
    ds.FieldDefs.Add("Q", ftFloat);
    ds.CreateDataSet();
    ds.AppendRecord({1, "a;b", 0.0});
    ds.AppendRecord({2, "say \"hi\"\r\nnext", Variant::Null()});
    ds.AppendRecord({3, "", 2.5});
    QStringList l = Lines(SaveDatasetToString(&ds, nullptr, false, ";"));
    ASSERT_EQ(l.size(), 4);
    // The first title is written as iD. Excel is known to take a text file that opens with the
    // capitals ID for a SYLK file.
    EXPECT_EQ(l[0], QStringLiteral("iD;NAME;Q"));
    EXPECT_EQ(l[1], QStringLiteral("1;\"a;b\";0"));
    // Quotes inside a cell are doubled, and CR and LF each turn into a space, which gives the two
    // spaces before "next" and keeps the record on one line. The null Q leaves nothing after its
    // delimiter.
    EXPECT_EQ(l[2], QStringLiteral("2;\"say \"\"hi\"\"  next\";"));
    // The empty string becomes a pair of quotes, unlike the null in the row above, and 2.5 is
    // written with a decimal comma.
    EXPECT_EQ(l[3], QStringLiteral("3;\"\";2,5"));
    // Zero as null, captions, a constant column and an empty column.
    TStringList cols;
    // An entry is a field name, with a caption after "=" if wanted. A name that matches no field,
    // such as "const", becomes both the title and the text of its column; an entry with nothing
    // before "=" gives a titled column without values.
    cols.Add("NAME=Название");
    cols.Add("Q");
    cols.Add("const");
    cols.Add("=Пусто");
    l = Lines(SaveDatasetToString(&ds, &cols, true));
    EXPECT_EQ(l[0], QStringLiteral("Название\tQ\tconst\tПусто"));
    // The 0.0 in Q comes out empty because of the third argument. No delimiter was passed, so tabs
    // part the cells, and "a;b" needs no quotes now that the semicolon is ordinary text.
    EXPECT_EQ(l[1], QStringLiteral("a;b\t\tconst\t"));

    // Python's csv module reads the file back to the same values.
    QTemporaryDir dir;
    QString file = dir.filePath("out.csv");
    SaveDatasetToTxt1(file, &ds, "ID;NAME");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("iD;NAME\r\n"));
    TTestProcess p;
    // The csv module wants its input opened with newline='' so that it can handle line ends
    // itself.
    p.start("/usr/bin/python3", {"-c",
                                 "import csv, json, sys\n"
                                 "rows = list(csv.reader(open(sys.argv[1], encoding='cp1251', newline=''), delimiter=';'))\n"
                                 "print(json.dumps(rows))\n",
                                 file});
    ASSERT_TRUE(p.waitForFinished(kTestEventWaitMs));
    QJsonArray rows = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    ASSERT_EQ(rows.size(), 4);
    // rows[0] is the title line, so record n of the dataset is found at rows[n].
    EXPECT_EQ(rows[1].toArray()[1].toString(), QStringLiteral("a;b"));
    EXPECT_EQ(rows[2].toArray()[1].toString(), QStringLiteral("say \"hi\"  next"));
    EXPECT_EQ(rows[3].toArray()[1].toString(), QString());
}

TEST(DataSetImport, DelimitedTextRules) {
    // Untitled columns are numbered like codes; titles are cleaned and kept unique.
    TClientDataSet ds;
    QStringList wide;
    QStringList cells;
    for (int i = 0; i < 11; ++i) cells << QString::number(i);
    wide << cells.join('\t');
    TReadTxtOptions noTitles;
    // Without titles the single line is data, hence the one record expected below.
    noTitles.FieldNames = false;
    ASSERT_TRUE(ReadTXTList(&ds, wide, noTitles));
    EXPECT_EQ(ds.Fields(0)->FieldName(), "001");
    EXPECT_EQ(ds.Fields(8)->FieldName(), "009");
    // The numbering goes on with letters after 9, so the tenth column is 00A and not 010. Eleven
    // cells are used to get past that point.
    EXPECT_EQ(ds.Fields(9)->FieldName(), "00A");
    EXPECT_EQ(ds.RecordCount(), 1);

    TReadTxtOptions semi;
    // "#59" is the Pascal notation for the character with code 59, the semicolon.
    semi.Delimiter = "#59";
    // The quoted title holds the delimiter and still makes one column. The blank line gives no
    // record, so the three lines after the titles make two.
    ASSERT_TRUE(ReadTXTList(&ds, {"A B;A-B;Name;Name;\"Quoted;Title\"", "1;2;3;4;5", "", "6;7"}, semi));
    EXPECT_EQ(ds.Fields(0)->FieldName(), "A B");
    EXPECT_EQ(ds.Fields(1)->FieldName(), "A_B");
    // The second "Name" would clash with the first, so it is set in capitals with its last letter
    // moved on by one, E to F.
    EXPECT_EQ(ds.Fields(3)->FieldName(), "NAMF");
    EXPECT_EQ(ds.Fields(4)->FieldName(), "Quoted_Title");
    EXPECT_EQ(ds.RecordCount(), 2);
    ds.Last();
    EXPECT_EQ(ds.Fields(1)->AsString(), "7");
    EXPECT_TRUE(ds.Fields(2)->IsNull());  // a missing cell is left empty

    // Field sizes grow to the longest cell + 1; a cell at the limit makes a memo.
    QString longCell(300, QLatin1Char('x'));
    ASSERT_TRUE(ReadTXTList(&ds, {"T\tU", longCell + "\tab"}));
    EXPECT_EQ(ds.FieldByName("T")->DataType(), ftString);
    EXPECT_EQ(ds.FieldByName("T")->Size(), 301);
    EXPECT_EQ(ds.FieldByName("U")->Size(), 3);
    QTemporaryDir dir;
    TDbf dbf;
    dbf.TableName = dir.filePath("imp.dbf");
    // The same 300-character cell stays a string in the client dataset but becomes a memo here, so
    // the limit depends on the destination.
    ASSERT_TRUE(ReadTXTList(&dbf, {"T\tU", longCell + "\tab"}));
    EXPECT_EQ(dbf.FieldByName("T")->DataType(), ftMemo);
    EXPECT_EQ(dbf.FieldByName("T")->AsString(), longCell);

    // Continuation lines, skipped lines, a start marker, a stop field, chosen columns.
    TReadTxtOptions o;
    o.NullF = true;
    // Columns count from zero, so 1 means "Имя". A line with that cell empty continues the record
    // before it, and its cells are joined on with a space.
    o.NullFNum = 1;
    o.MissStrings = "#skip";
    // Lines ahead of the one with this text are passed over, and that line supplies the titles.
    // The match ignores case: "код" finds "Код".
    o.MissRowsToString = "код";
    ASSERT_TRUE(ReadTXTList(&ds, {"шапка отчёта", "Код\tИмя\tЦена", "1\tАнальгин\t10", "таблетки\t\tшт", "#skip me",
                                  "2\tБинт\t5"},
                            o));
    ASSERT_EQ(ds.RecordCount(), 2);
    ds.First();
    // The empty cell is joined like the others, which leaves the trailing space.
    EXPECT_EQ(ds.FieldByName("Имя")->AsString(), QStringLiteral("Анальгин "));
    EXPECT_EQ(ds.FieldByName("Код")->AsString(), QStringLiteral("1 таблетки"));
    EXPECT_EQ(ds.FieldByName("Цена")->AsString(), QStringLiteral("10 шт"));
    // "1 таблетки" has ten characters, and one more is added.
    EXPECT_EQ(ds.FieldByName("Код")->Size(), 11);  // sized for the joined text
    TReadTxtOptions stop;
    // Reading ends at the first row whose B is empty. The row starting with 4 stops it, so the row
    // starting with 7 is not reached either.
    stop.StopField = "B";
    stop.FieldNamesList = "b,c";
    ASSERT_TRUE(ReadTXTList(&ds, {"A\tB\tC", "1\t2\t3", "4\t\t6", "7\t8\t9"}, stop));
    EXPECT_EQ(ds.FieldCount(), 2);
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName("C")->AsString(), "3");

    QString warned;
    SetDataSetWarningHandler([&](const QString& t) { warned = t; });
    // The blank first line stands where the titles should be, so the table counts as empty
    // although cells follow. The result is false and the text goes to the handler; nothing is
    // thrown.
    EXPECT_FALSE(ReadTXTList(&ds, {"", "1\t2"}));
    EXPECT_EQ(warned, QStringLiteral("Таблица пуста"));
    // The handler refers to a local string, so it must be taken out before the test returns, or a
    // later warning would write to a dead object.
    SetDataSetWarningHandler(nullptr);
    EXPECT_THROW(ReadTXT(&ds, dir.filePath("none.txt")), EFileNotFound);
    TDbf* asDbf = &dbf;
    (void)asDbf;
}

TEST(DataSetCopy, TableAppendWithKeysAndConversions) {
    TClientDataSet dest;
    dest.FieldDefs.Add("CODE", ftString, 10);
    dest.FieldDefs.Add("QTY", ftInteger);
    dest.FieldDefs.Add("SUM", ftFloat);
    dest.FieldDefs.Add("OK", ftBoolean);
    dest.CreateDataSet();
    dest.AppendRecord({"A", 1, 1.0});
    dest.SetIndexFieldNames("CODE");
    TClientDataSet src;
    src.FieldDefs.Add("CODE", ftString, 10);
    src.FieldDefs.Add("Q", ftFloat);
    src.FieldDefs.Add("S", ftString, 10);
    src.FieldDefs.Add("B", ftString, 10);
    src.CreateDataSet();
    src.AppendRecord({"A", 2.5, "3,25", "да"});
    src.AppendRecord({"B", 3.5, "x", "нет"});
    src.AppendRecord({"C", 0.0, Variant::Null()});
    // Pairs read source=target, and a bare name serves for both. The last argument is the key: A
    // is already in dest and is updated in place, while B and C are added, which makes three
    // records and not four.
    TableAppend(&dest, &src, true, "CODE;Q=QTY;S=SUM;B=OK", false, "CODE");
    ASSERT_EQ(dest.RecordCount(), 3);
    ASSERT_TRUE(dest.Locate("CODE", "A"));
    EXPECT_EQ(dest.FieldByName("QTY")->AsInteger(), 2);  // halves to even
    // The text "3,25" is read with the comma as decimal separator.
    EXPECT_DOUBLE_EQ(dest.FieldByName("SUM")->AsFloat(), 3.25);
    EXPECT_TRUE(dest.FieldByName("OK")->AsBoolean());
    ASSERT_TRUE(dest.Locate("CODE", "B"));
    EXPECT_EQ(dest.FieldByName("QTY")->AsInteger(), 4);
    // "x" is no number; the append goes on and SUM reads as 0.
    EXPECT_DOUBLE_EQ(dest.FieldByName("SUM")->AsFloat(), 0);
    ASSERT_TRUE(dest.Locate("CODE", "C"));
    EXPECT_TRUE(dest.FieldByName("QTY")->IsNull());  // zero as null
    // Errors carry the prefix.
    dest.FieldByName("QTY")->Required = true;
    try {
        // No key is given and only CODE is mapped, so a new record is stored with QTY empty, which
        // the required flag forbids.
        TableAppend(&dest, &src, true, "CODE", false, QString());
        ADD_FAILURE();
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Не могу сохранить данные\rСообщение: ")));
    }
}

TEST(DataSetCopy, CurrentRecordCopies) {
    TClientDataSet a, b;
    MakeSource(a);
    MakeSource(b);
    EXPECT_THROW(CopyFields(nullptr, &b), EDatabaseError);
    TClientDataSet closed;
    try {
        CopyFields(&a, &closed);
        ADD_FAILURE();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("DestinationDataSet не активен в CopyFields"));
    }
    a.Last();
    int posts = 0;
    // AfterPost runs once for each completed post, which tells a skipped post from one that stores
    // equal values.
    b.AfterPost = [&](TDataSet&) { ++posts; };
    CopyFields(&a, &b, false);
    EXPECT_EQ(b.FieldByName("ID")->AsInteger(), 3);
    EXPECT_EQ(posts, 1);
    CopyFields(&a, &b, true);  // nothing changed: no post
    EXPECT_EQ(posts, 1);
    std::vector<Variant> values;
    CopyFieldsToArray(&a, values);
    ASSERT_EQ(values.size(), 4u);
    b.First();
    b.Edit();
    // The array carries no field names, so values are matched by position; this works because a
    // and b were built with the same fields.
    CopyFieldsFromArray(values, &b);
    EXPECT_EQ(b.State(), dsEdit);  // it was being edited: it stays so
    b.Post();
    EXPECT_EQ(b.FieldByName("NAME")->AsString(), QStringLiteral("Товар 3"));
    TClientDataSet empty;
    empty.FieldDefs.Add("A", ftInteger);
    empty.CreateDataSet();
    // An open table without records has no current record to copy, which is an error and not an
    // empty array.
    EXPECT_THROW(CopyFieldsToArray(&empty, values), EDatabaseError);
}

TEST(DataSetUtilities, SmallHelpers) {
    // The extension decides, whatever its case: "b.Csv" gives 4. A name without one gives 7. Note
    // that 0 is a real kind, given for .DB, and no sign of failure.
    struct { const char* name; int kind; } kinds[] = {{"a.xlsx", 3}, {"b.Csv", 4}, {"noext", 7}, {"x.DB", 0}, {"y.dbf", 1},
                                                      {"t.txt", 2}, {"z.xml", 5}, {"w.cds", 6}};
    for (auto& k : kinds) EXPECT_EQ(GetTableFileType(k.name), k.kind) << k.name;
    EXPECT_EQ(FieldTypeByFBTypeName("int64"), ftLargeint);
    EXPECT_EQ(FieldTypeByFBTypeName("VARYING"), ftString);
    EXPECT_EQ(FieldTypeByFBTypeName("QUAD"), ftUnknown);
    Exception cut("Error: connection shutdown");
    Exception killed("CONNECTION SHUTDOWN. Killed by database administrator");
    EXPECT_TRUE(IsShutDownError(&cut, false));
    // With true a plain connection shutdown is refused, while the text that adds the
    // administrator's kill is accepted. Message case does not matter, and a null exception gives
    // false.
    EXPECT_FALSE(IsShutDownError(&cut, true));
    EXPECT_TRUE(IsShutDownError(&killed, true));
    EXPECT_FALSE(IsShutDownError(nullptr, false));

    TClientDataSet ds;
    MakeSource(ds, 5);
    ds.First();
    // The names are tried in turn and the first that exists is used; the space after the semicolon
    // is ignored.
    EXPECT_EQ(FieldAsStringByName(&ds, "NOPE; NAME"), QStringLiteral("Товар 1"));
    EXPECT_EQ(FieldAsIntegerByName(&ds, "nope"), 0);
    EXPECT_TRUE(LocateContaining(&ds, "NAME", "ар 4"));
    EXPECT_EQ(ds.RecNo(), 4);
    EXPECT_FALSE(LocateContaining(&ds, "NAME", "нет"));
    // A failed search leaves the dataset at its end instead of going back to where it stood.
    EXPECT_TRUE(ds.Eof());
    EXPECT_THROW(LocateContaining(&ds, "NOPE", "x"), EDatabaseError);
    // The full list comes back although the failed search left the cursor at the end, so the
    // caller need not rewind first.
    EXPECT_EQ(GetFieldValuesInt64(&ds, "ID"), (std::vector<int64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(GetFieldValuesStr(&ds, "ID").join(","), "1,2,3,4,5");
    Variant arr = ReadDataSetToArray(&ds, true, "ID;NAME");
    // The first dimension is the field and the second the record, both from zero: bounds 1 and 4
    // mean two fields and five records, and At(1, 2) is NAME in the third.
    EXPECT_EQ(arr.HighBound(1), 1);
    EXPECT_EQ(arr.HighBound(2), 4);
    EXPECT_EQ(arr.At(1, 2).ToString(), QStringLiteral("Товар 3"));
    // Masks are parted by commas and ignore case, so "pr*" finds PRICE.
    SetFieldsDisplayFormat(&ds, "0.000", "pr*,NAME", true, false);
    EXPECT_EQ(ds.FieldByName("PRICE")->DisplayFormat, "0.000");
    EXPECT_TRUE(ds.FieldByName("NAME")->DisplayFormat.isEmpty());  // not numeric
    ds.First();
    EXPECT_EQ(ds.FieldByName("PRICE")->DisplayText(), QStringLiteral("1,500"));
}

TEST(DataSetUtilities, DbfHelpers) {
    QTemporaryDir dir;
    TClientDataSet src;
    MakeSource(src, 4);
    TDbf dbf;
    dbf.TableName = dir.filePath("copy.dbf");
    // EXTRA takes its type from the second list and its size from the last.
    ReadDataSetToDBF(&dbf, &src, true, {"EXTRA"}, {ftString}, {}, {5});
    ASSERT_EQ(dbf.RecordCount(), 4);
    EXPECT_EQ(dbf.FieldByName("EXTRA")->Size(), 5);
    EXPECT_EQ(dbf.FieldByName("NAME")->AsString(), QStringLiteral("Товар 1"));
    // The half day has to survive; a plain dBase date field could not hold it, as it stores only
    // year, month and day.
    EXPECT_EQ(dbf.FieldByName("DT")->AsDateTime(), EncodeDate(2024, 1, 1) + 0.5);
    EXPECT_EQ(dbf.FileVersion() & 0x07, 4);  // level 7
    dbf.Close();

    // Code-page byte of a dBase III table.
    TDbf d3;
    d3.TableName = dir.filePath("cp.dbf");
    d3.TableLevel = 3;
    d3.LanguageID = 0;
    d3.AddField("A", ftInteger);
    d3.CreateTable();
    d3.Close();
    // Byte 29 of a DBF header is the language byte that names the code page. The file is read anew
    // on each call, so the checks see what is on disk.
    auto byte29 = [&] {
        QFile f(d3.FileName());
        f.open(QIODevice::ReadOnly);
        return uchar(f.readAll().at(29));
    };
    CheckDBFCP(d3.FileName(), 38);
    EXPECT_EQ(byte29(), 38);
    // A code page that is already set is kept, so 87 changes nothing here. The call with true
    // below overwrites it, and also accepts a name in quotes.
    CheckDBFCP(d3.FileName(), 87);
    EXPECT_EQ(byte29(), 38);
    CheckDBFCP("\"" + d3.FileName() + "\"", 87, true);
    EXPECT_EQ(byte29(), 87);
    EXPECT_THROW(CheckDBFCP(dir.filePath("none.dbf"), 38), EFileNotFound);
    EXPECT_TRUE(DeleteDBF(&dbf));
    EXPECT_FALSE(QFile::exists(dir.filePath("copy.dbf")));
    EXPECT_TRUE(DeleteTableFiles(d3.FileName()));
    // A name made of blanks gives false, not an exception.
    EXPECT_FALSE(DeleteTableFiles("  "));
}

TEST(DataSetExport, ExcelWorkbook) {
    QTemporaryDir dir;
    TClientDataSet ds;
    MakeSource(ds, 3);
    QString file = dir.filePath("out.xlsx");
    SaveDatasetToExcel1(file, &ds, "NAME=Название = имя;PRICE;DT");  // a caption may hold "="
    TTestProcess p;
    // An xlsx file is a zip archive with texts in sharedStrings.xml and numbers in the sheet, so
    // both parts are printed and searched as one string.
    p.start("/usr/bin/python3", {"-c",
                                 "import zipfile, sys\n"
                                 "z = zipfile.ZipFile(sys.argv[1])\n"
                                 "print(z.read('xl/sharedStrings.xml').decode())\n"
                                 "print(z.read('xl/worksheets/sheet1.xml').decode())\n",
                                 file});
    ASSERT_TRUE(p.waitForFinished(kTestEventWaitMs));
    QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("Название = имя")));
    EXPECT_TRUE(out.contains(QStringLiteral("Товар 3")));
    EXPECT_TRUE(out.contains(QStringLiteral("<v>4.5</v>")));
    // Serial 45292 is 1 January 2024, so 45293.5 is noon on the 2nd, the DT of row 2.
    EXPECT_TRUE(out.contains(QStringLiteral("<v>45293.5</v>")));  // 03.01.2024 12:00 as an Excel date
    EXPECT_THROW(SaveDatasetToExcel1(dir.filePath("no/such/dir/x.xlsx"), &ds, ""), Exception);
}

TEST(ClientDataSetHelpers, RecordCounterOfAnEmptyListIsZeroOfZero) {
    TClientDataSet cds;
    EXPECT_EQ(RecNoText(cds), QStringLiteral("0 / 0"));  // closed
    cds.FieldDefs.Add(QStringLiteral("ID"), ftInteger);
    cds.CreateDataSet();
    // Open but empty gives the same text as closed, so a caller need not check the state first.
    EXPECT_EQ(RecNoText(cds), QStringLiteral("0 / 0"));
    for (int i = 1; i <= 3; ++i)
        cds.AppendRecord({Variant(i)});
    cds.First();
    cds.Next();
    EXPECT_EQ(RecNoText(cds), QStringLiteral("2 / 3"));
}
