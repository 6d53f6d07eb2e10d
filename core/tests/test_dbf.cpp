/*
 * Tests the DBF table class by writing tables at several dBase levels and reading them back
 * through a fresh object, then brings in other witnesses: raw header bytes, Python readers, and
 * tables written by python3-dbf and LibreOffice. The damage test patches the bytes of a sound
 * table and expects a named error, and the last test compares batch reading with a whole read.
 * Files live in temporary directories, apart from one stored fixture. Checks that need a Python
 * module are passed over where it is not installed, so a passing run does not prove that they ran.
 */
#include "core/Dbf.h"
#include "core/tests/TestEvents.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const char* kDbfPython = "/usr/bin/python3";

// Runs a bare import in a child process and takes exit code 0 as proof that the module is there. A
// missing interpreter gives false before anything is started, so callers can simply pass over
// their check. Each call costs a process start.
bool HavePythonModule(const char* module) {
    if (!QFile::exists(QString::fromLatin1(kDbfPython))) return false;
    TTestProcess p;
    p.start(QString::fromLatin1(kDbfPython), {QStringLiteral("-c"), QStringLiteral("import %1").arg(QLatin1String(module))});
    return p.waitForFinished(kTestEventWaitMs) && p.exitCode() == 0;
}

// Arguments after the script arrive as sys.argv[1] onwards. A timeout or a non-zero exit is
// recorded as a test failure but does not stop the caller, which goes on with whatever output
// came.
QByteArray RunPython(const QString& script, const QStringList& args = {}) {
    TTestProcess p;
    p.start(QString::fromLatin1(kDbfPython), QStringList{QStringLiteral("-c"), script} + args);
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// Creates the table itself, so name, level and language must be set before the call. The three
// rows are a full one, one made mostly of nulls, and one that ends early. Several tests rely on
// these values and on their order.
void FillSample(TDbf& t) {
    t.AddField("ID", ftInteger);
    t.AddField("NAME", ftString, 30);
    t.AddField("PRICE", ftFloat);
    t.AddField("SUM", ftCurrency);
    t.AddField("DT", ftDate);
    t.AddField("OK", ftBoolean);
    t.AddField("NOTE", ftMemo);
    t.AddField("BIG", ftLargeint);
    t.CreateTable();
    // FromRaw counts in ten-thousandths, so 123456 is 12.3456. The note has 705 characters, more
    // than one 512-byte memo block of dBase III holds, and the last number does not fit in 32
    // bits.
    t.AppendRecord({1, "Аспирин Ёж", 10.25, Currency::FromRaw(123456), Variant::FromDateTime(EncodeDate(2024, 2, 29)), true,
                    QString(700, QChar(0x0416)) + "конец", Variant(int64_t(1234567890123LL))});
    t.AppendRecord({2, "", Variant::Null(), Variant::Null(), Variant::Null(), false, "короткое"});
    // The values stop at SUM, so the date, flag, note and large integer of this row stay null.
    t.AppendRecord({3, "Вата", -0.5, Currency::FromInt(-7)});
}

}  // namespace

TEST(Dbf, WritesAndReadsBackAtEveryLevel) {
    for (int level : {3, 4, 5, DbfLevelFoxPro, 7}) {
        for (uint8_t lang : {uint8_t(0x57), uint8_t(0x26)}) {
            QTemporaryDir dir;
            {
                // The inner block destroys the writer before the reader opens the file, so the
                // data must have reached the disk by then without an explicit Close.
                TDbf t;
                t.FilePath = dir.path();
                t.TableName = "goods";
                t.TableLevel = level;
                t.LanguageID = lang;
                FillSample(t);
                // Edits and deletions go straight to the file.
                t.SetRecNo(3);
                t.Edit();
                t.FieldByName("NAME")->SetAsString("Вата мед.");
                t.FieldByName("NOTE")->SetAsString("новое примечание");
                t.Post();
                // The third row is edited before the second is deleted, so the deletion cannot
                // affect the record number used for the edit.
                t.SetRecNo(2);
                t.Delete();
            }
            TDbf r;
            r.FilePath = dir.path();
            // The table was created as "goods", in small letters and without an extension. Opening
            // has to find it under this spelling too, also on a file system that tells case apart.
            r.TableName = "GOODS.DBF";
            r.Open();
            SCOPED_TRACE(level);
            EXPECT_EQ(r.FileLanguageID(), lang);
            ASSERT_EQ(r.RecordCount(), 2);
            r.First();
            EXPECT_EQ(r.FieldByName("ID")->AsInteger(), 1);
            EXPECT_EQ(r.FieldByName("NAME")->AsString(), QStringLiteral("Аспирин Ёж"));
            EXPECT_DOUBLE_EQ(r.FieldByName("PRICE")->AsFloat(), 10.25);
            // The raw value 123456 written by FillSample, back with its four decimals intact.
            EXPECT_DOUBLE_EQ(r.FieldByName("SUM")->AsFloat(), 12.3456);
            if (level != 7) {
                // Numbers are written N(20,6) and N(20,4): digits and decimals.
                EXPECT_EQ(r.FieldByName("PRICE")->Precision, 20);
                EXPECT_EQ(r.FieldByName("PRICE")->Size(), 6);
                EXPECT_EQ(r.FieldByName("SUM")->Size(), 4);
            }
            EXPECT_EQ(r.FieldByName("DT")->AsDateTime(), EncodeDate(2024, 2, 29));
            EXPECT_TRUE(r.FieldByName("OK")->AsBoolean());
            EXPECT_EQ(r.FieldByName("NOTE")->AsString(), QString(700, QChar(0x0416)) + "конец");
            EXPECT_EQ(r.FieldByName("BIG")->AsLargeInt(), 1234567890123LL);
            // The second row was deleted, so the next live record is the former third, with its
            // edited name and note.
            r.Next();
            EXPECT_EQ(r.FieldByName("NAME")->AsString(), QStringLiteral("Вата мед."));
            EXPECT_EQ(r.FieldByName("NOTE")->AsString(), QStringLiteral("новое примечание"));
            EXPECT_TRUE(r.FieldByName("DT")->IsNull());
            EXPECT_DOUBLE_EQ(r.FieldByName("SUM")->AsFloat(), -7);
        }
    }
}

// The FoxPro and dBase 5 flavours: header byte, number types and widths,
// the FoxPro notes in an ".FPT" file; python3-dbf reads them with the code
// page of the language byte.
TEST(Dbf, FoxProAndDBase5Flavours) {
    for (int level : {5, DbfLevelFoxPro}) {
        for (bool memo : {false, true}) {
            // Packs both loop variables into one number for failure messages: level 5 with notes
            // shows as 51.
            SCOPED_TRACE(level * 10 + memo);
            QTemporaryDir dir;
            TDbf t;
            t.TableName = dir.filePath("t.dbf");
            t.TableLevel = level;
            // python3-dbf has to name cp866 for this byte in the check further down.
            t.LanguageID = 0x65;
            t.AddField("F", ftFloat);
            t.AddField("I", ftInteger);
            t.AddField("S", ftSmallint);
            t.AddField("NAME", ftString, 20);
            if (memo) t.AddField("NOTE", ftMemo);
            t.CreateTable();
            t.AppendRecord({1.5, 7, 3, "Вата", memo ? Variant(QStringLiteral("примечание")) : Variant()});
            t.Close();
            QFile f(t.FileName());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray b = f.readAll();
            // Without notes both flavours share 0x03. With notes the first byte tells dBase (0x8B)
            // from FoxPro (0xF5), and so tells a reader which kind of memo file belongs to the
            // table.
            EXPECT_EQ(uchar(b[0]), memo ? (level == 5 ? 0x8B : 0xF5) : 0x03);
            EXPECT_EQ(b[32 + 11], level == 5 ? 'N' : 'F');
            EXPECT_EQ(uchar(b[32 + 16]), 20);
            EXPECT_EQ(uchar(b[32 + 17]), 6);
            // Eleven characters are just enough for the widest 32-bit integer with its sign,
            // -2147483648, and six for -32768.
            EXPECT_EQ(uchar(b[64 + 16]), 11);
            EXPECT_EQ(uchar(b[96 + 16]), 6);
            // Comparing for equality also demands that no .fpt file appears when there are no
            // notes or the level is 5.
            EXPECT_EQ(QFileInfo::exists(dir.filePath("t.fpt")), memo && level == DbfLevelFoxPro);
            TDbf r;
            r.TableName = t.FileName();
            r.Open();
            ASSERT_EQ(r.RecordCount(), 1);
            EXPECT_DOUBLE_EQ(r.FieldByName("F")->AsFloat(), 1.5);
            EXPECT_EQ(r.FieldByName("NAME")->AsString(), QStringLiteral("Вата"));
            if (memo) EXPECT_EQ(r.FieldByName("NOTE")->AsString(), QStringLiteral("примечание"));
            r.Close();
            // (python3-dbf has no dBase IV notes.)
            if ((memo && level == 5) || !HavePythonModule("dbf")) continue;
            // The script prints one line: code page, field structure joined by bars, name, number
            // and note. The checks below look for pieces of that line, and the note comes last so
            // that endsWith can test it.
            const QByteArray out = RunPython(QStringLiteral(
                "import dbf, sys\n"
                "t = dbf.Table(sys.argv[1]); t.open()\n"
                "print(t.codepage.name.split()[0], '|'.join(t.structure()), str(t[0]['name']).strip(), t[0]['f'], "
                "(t[0]['note'].strip() if 'note' in t.field_names else ''))\n"), {t.FileName()});
            const QString text = QString::fromUtf8(out).trimmed();
            EXPECT_TRUE(text.startsWith(QStringLiteral("cp866 "))) << text.toStdString();
            EXPECT_TRUE(text.contains(level == 5 ? QStringLiteral("f N(20,6)") : QStringLiteral("f F(20,6)"))) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("i N(11,0)|s N(6,0)"))) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral(" Вата 1.5"))) << text.toStdString();
            if (memo) EXPECT_TRUE(text.endsWith(QStringLiteral("примечание"))) << text.toStdString();
        }
    }
}

TEST(Dbf, RefusesAValueTooWideForItsNumberField) {
    QTemporaryDir dir;
    TDbf t;
    t.TableName = dir.filePath("n.dbf");
    t.TableLevel = 3;
    t.AddField("N", ftLargeint);
    t.AddField("F", ftFloat);
    t.CreateTable();
    t.AppendRecord({Variant(int64_t(5))});
    t.Append();
    // 1e30 needs 31 digits before the decimal point, far more than the 20 characters of a float
    // field. Writing it cut short would store a wrong number, so Post has to throw.
    t.FieldByName("F")->SetAsFloat(1e30);
    EXPECT_THROW(t.Post(), EDatabaseError);
    // The failed Post leaves the new record pending; Cancel drops it before the count is taken.
    t.Cancel();
    EXPECT_EQ(t.RecordCount(), 1);
    t.Close();
    // Opening again takes the count from the file, which shows that the refused record left
    // nothing behind on disk.
    t.Open();
    EXPECT_EQ(t.RecordCount(), 1);
}

TEST(Dbf, PythonDbfreadReadsOurTables) {
    if (!HavePythonModule("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed";
    for (int level : {3, 4}) {
        QTemporaryDir dir;
        TDbf t;
        t.TableName = dir.filePath("GOODS.DBF");
        t.TableLevel = level;
        t.LanguageID = 0x26;
        FillSample(t);
        t.Close();
        // Strict decoding makes a byte that cp866 cannot decode raise an error, which ends the
        // script with a non-zero code that RunPython reports. Values pass through str() because
        // json cannot encode dates, while None is kept, so an empty field arrives as a JSON null.
        QByteArray out = RunPython(QStringLiteral(
            "import dbfread, json, sys\n"
            "t = dbfread.DBF(sys.argv[1], encoding='cp866', char_decode_errors='strict')\n"
            // dbfread reads 8 bytes past a dBase IV memo (it takes the length without the block header)
            "rows = [[None if v is None else str(v).rstrip('\\x00') for v in r.values()] for r in t]\n"
            "print(json.dumps({'fields': [f.name for f in t.fields], 'rows': rows}))\n"), {t.FileName()});
        QJsonObject o = QJsonDocument::fromJson(out).object();
        SCOPED_TRACE(level);
        EXPECT_EQ(o["fields"].toArray().size(), 8);
        QJsonArray rows = o["rows"].toArray();
        ASSERT_EQ(rows.size(), 3);
        QJsonArray r0 = rows[0].toArray();
        EXPECT_EQ(r0[0].toString(), "1");
        EXPECT_EQ(r0[1].toString(), QStringLiteral("Аспирин Ёж"));
        // Numbers arrive as text because of str() in the script, so they are converted before
        // comparing.
        EXPECT_EQ(r0[2].toString().toDouble(), 10.25);
        EXPECT_EQ(r0[3].toString().toDouble(), 12.3456);
        EXPECT_EQ(r0[4].toString(), "2024-02-29");
        EXPECT_EQ(r0[5].toString(), "True");
        EXPECT_EQ(r0[6].toString(), QString(700, QChar(0x0416)) + "конец");
        EXPECT_EQ(r0[7].toString(), "1234567890123");
        QJsonArray r1 = rows[1].toArray();
        // Columns 2 and 4 are PRICE and DT, stored as nulls in the second row. A foreign reader
        // must see them as missing and not as zero or some date.
        EXPECT_TRUE(r1[2].isNull());
        EXPECT_TRUE(r1[4].isNull());
        EXPECT_EQ(r1[6].toString(), QStringLiteral("короткое"));
    }
}

TEST(Dbf, ReadsTablesOtherProgramsWrote) {
    // A table written by python3-dbf (dBase III with memo, code page 866).
    if (HavePythonModule("dbf")) {
        QTemporaryDir dir;
        QString file = dir.filePath("PY.DBF");
        RunPython(QStringLiteral(
            "import dbf, sys, datetime\n"
            "t = dbf.Table(sys.argv[1], 'NAME C(20); QTY N(8,2); DAY D; FLAG L; NOTE M; CNT N(5,0)', "
            "dbf_type='db3', codepage='cp866')\n"
            "t.open(dbf.READ_WRITE)\n"
            "t.append(('Йод', 1.5, datetime.date(2023, 12, 31), True, 'примечание', 42))\n"
            "t.append(('Зелёнка', -2, None, False, '', 0))\n"
            "t.close()\n"), {file});
        // No level or language is set here: both have to come from the file that python3-dbf
        // wrote.
        TDbf t;
        t.TableName = file;
        t.Open();
        ASSERT_EQ(t.RecordCount(), 2);
        EXPECT_EQ(t.FieldByName("NAME")->AsString(), QStringLiteral("Йод"));
        EXPECT_DOUBLE_EQ(t.FieldByName("QTY")->AsFloat(), 1.5);
        EXPECT_EQ(t.FieldByName("DAY")->AsDateTime(), EncodeDate(2023, 12, 31));
        EXPECT_TRUE(t.FieldByName("FLAG")->AsBoolean());
        EXPECT_EQ(t.FieldByName("NOTE")->AsString(), QStringLiteral("примечание"));
        // N(5,0) has no decimals and opens as an integer field, although the file has the same
        // type letter N for it as for QTY.
        EXPECT_EQ(t.FieldByName("CNT")->DataType(), ftInteger);
        EXPECT_EQ(t.FieldByName("CNT")->AsInteger(), 42);
        t.Next();
        EXPECT_EQ(t.FieldByName("NAME")->AsString(), QStringLiteral("Зелёнка"));
        EXPECT_DOUBLE_EQ(t.FieldByName("QTY")->AsFloat(), -2);
        // The date was None on the Python side, and a blank date field must read as null.
        EXPECT_TRUE(t.FieldByName("DAY")->IsNull());
    }
    // A table saved by LibreOffice Calc from a CSV file (kept as a fixture).
    QString lo = (QString::fromUtf8(ORV_TEST_DATA_DIR) + QStringLiteral("/libreoffice_goods.dbf"));
    // The fixture is part of the test data, so its absence is a failure and not a reason to skip.
    ASSERT_TRUE(QFile::exists(lo));
    TDbf t;
    t.TableName = lo;
    // The fixture is shared between runs, so it is opened without the right to change it.
    t.ReadOnly = true;
    t.Open();
    ASSERT_EQ(t.RecordCount(), 3);
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), QStringLiteral("Аспирин"));
    EXPECT_DOUBLE_EQ(t.FieldByName("PRICE")->AsFloat(), 10.5);
    EXPECT_EQ(t.FieldByName("ID")->DataType(), ftInteger);
    EXPECT_EQ(t.FieldByName("SOLD")->AsDateTime(), EncodeDate(2024, 1, 15));
    t.Next();
    // The comma belongs to the name: it was not taken for a separator when the CSV file was
    // loaded.
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), QStringLiteral("Бинт, стерильный"));
    t.Next();
    EXPECT_TRUE(t.FieldByName("SOLD")->IsNull());
}

TEST(Dbf, DamagedTablesGiveAClearErrorNamingTheFile) {
    QTemporaryDir dir;
    QString good = dir.filePath("GOOD.DBF");
    {
        TDbf t;
        t.TableName = good;
        // FillSample creates a note field, so a GOOD.DBT file appears beside the table; the block
        // then ends and releases both before their bytes are read.
        FillSample(t);
    }
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    QFile mf(dir.filePath("GOOD.DBT"));
    ASSERT_TRUE(mf.open(QIODevice::ReadOnly));
    const QByteArray memo = mf.readAll();
    mf.close();
    // Works on a copy, so the sound bytes stay unchanged for the next case.
    auto patched = [&](int at, char c) { QByteArray b = bytes; b[at] = c; return b; };
    // Bytes 8 and 9 hold the header length, low byte first: 0x21 and 0x01 give 0x121, or 289. The
    // last header byte, which closes the field descriptions, is therefore at headerSize - 1.
    const int headerSize = uchar(bytes[8]) | uchar(bytes[9]) << 8;
    // The table as a writer that leaves out the end byte of the field
    // descriptions writes it: the byte removed, the header one shorter.
    auto withoutTerminator = [&] {
        EXPECT_EQ(bytes[headerSize - 1], '\x0D');
        QByteArray b = bytes;
        b.remove(headerSize - 1, 1);
        // Both bytes are rewritten, since taking one off can borrow from the high byte: 0x100
        // becomes 0x0FF.
        b[8] = char((headerSize - 1) & 0xFF);
        b[9] = char((headerSize - 1) >> 8);
        return b;
    };
    // Such a table is read when the rest of its header is sound.
    {
        QFile o(dir.filePath("NOEND.DBF"));
        ASSERT_TRUE(o.open(QIODevice::WriteOnly));
        o.write(withoutTerminator());
        o.close();
        // The memo file is found by the name of its table, so the notes need a copy under the new
        // name.
        QFile::copy(dir.filePath("GOOD.DBT"), dir.filePath("NOEND.DBT"));
        TDbf t;
        t.TableName = dir.filePath("NOEND.DBF");
        t.ReadOnly = true;
        t.Open();
        ASSERT_EQ(t.RecordCount(), 3);
        EXPECT_EQ(t.FieldByName("NAME")->AsString(), QStringLiteral("Аспирин Ёж"));
        EXPECT_EQ(t.FieldByName("NOTE")->AsString(), QString(700, QChar(0x0416)) + "конец");
        EXPECT_EQ(t.FieldByName("BIG")->AsLargeInt(), 1234567890123LL);
    }
    struct Case { const char* what; QByteArray dbf; QByteArray memo; };
    // Byte 5 is the second byte of the record count, low byte first, so 0x10 there claims 3 + 16 *
    // 256 = 4099 records in a file that holds three. Offsets 32 + 11 and 32 + 16 are the type and
    // width of the first field. A memo of "-" is a mark for writing no memo file, while an empty
    // array would create an empty one.
    const Case cases[] = {
        {"truncated in the records", bytes.left(bytes.size() - 40), memo},
        {"truncated in the header", bytes.left(60), memo},
        {"empty", QByteArray(), memo},
        {"not a table", QByteArray(600, 'x'), memo},
        {"field of length zero", patched(32 + 16, 0), memo},
        {"unknown field type", patched(32 + 11, 'Z'), memo},
        {"record count too large", patched(5, 0x10), memo},
        {"memo file truncated", bytes, memo.left(600)},
        {"memo file missing", bytes, QByteArray("-")},
        // The byte that ends the field descriptions overwritten: the header
        // holds a byte that belongs to nothing.
        {"no end of the field descriptions", patched(headerSize - 1, ' '), memo},
        // The end byte left out but the record length one longer than the fields.
        {"no end byte, record length off", [&] {
             QByteArray b = withoutTerminator();
             // Byte 10 is the low byte of the record length, which in a sound table is the sum of
             // the field widths plus one byte for the deletion mark.
             b[10] = char(b[10] + 1);
             return b;
         }(), memo},
    };
    for (const Case& c : cases) {
        QString name = dir.filePath(QStringLiteral("BAD.DBF"));
        QFile::remove(name);
        // The cases share one file name, so the memo left by the case before must go; otherwise
        // "memo file missing" would find it and open.
        QFile::remove(dir.filePath("BAD.DBT"));
        QFile o(name);
        ASSERT_TRUE(o.open(QIODevice::WriteOnly));
        o.write(c.dbf);
        o.close();
        if (c.memo != "-") {
            QFile om(dir.filePath("BAD.DBT"));
            ASSERT_TRUE(om.open(QIODevice::WriteOnly));
            om.write(c.memo);
        }
        TDbf t;
        t.TableName = name;
        try {
            t.Open();
            ADD_FAILURE() << c.what;
        } catch (const EDatabaseError& e) {
            // "BAD.D" fits both BAD.DBF and BAD.DBT, since a fault in the notes may be reported
            // under the name of the memo file.
            EXPECT_TRUE(e.Message().contains(QStringLiteral("BAD.D"))) << c.what << ": " << e.Message().toStdString();
        }
        // A failed Open must leave the table closed and without rows, so that nothing half loaded
        // can be used.
        EXPECT_FALSE(t.Active()) << c.what;
        EXPECT_EQ(t.RecordCount(), 0) << c.what;
    }
}

// A table read a batch at a time gives the same live rows, notes and all, as
// one read whole: deleted records (a whole batch of them too) are passed
// over, and the streamed table refuses changes.
TEST(Dbf, ReadsInBatchesWhatAWholeOpenReads) {
    for (int level : {3, 4, 7}) {
        SCOPED_TRACE(level);
        QTemporaryDir dir;
        {
            TDbf t;
            t.FilePath = dir.path();
            t.TableName = "batch";
            t.TableLevel = level;
            t.LanguageID = 0x26;
            t.AddField("ID", ftInteger);
            t.AddField("NAME", ftString, 20);
            t.AddField("NOTE", ftMemo);
            t.CreateTable();
            // Odd IDs get a note of 600 + ID letters, so no two notes have the same length and one
            // read for the wrong record would show. Even IDs get an empty note.
            for (int i = 1; i <= 11; ++i)
                t.AppendRecord({i, QStringLiteral("Товар %1").arg(i), i % 2 ? QString(600 + i, QChar(0x0416)) : QString()});
            for (int id : {2, 4, 5, 6, 11}) {  // records 4-6 make one whole batch of three
                ASSERT_TRUE(t.Locate("ID", id, {}));
                t.Delete();
            }
        }
        // Reads the table through and returns a line of text per live row; a batch of 0 means a
        // whole read. Open already brings in the first batch, so rows are taken before NextBatch
        // is first called, and a whole read leaves the loop after one pass.
        auto rows = [&](int batch) {
            TDbf r;
            r.FilePath = dir.path();
            r.TableName = "batch";
            r.StreamBatchRows = batch;
            r.Open();
            QStringList out;
            do {
                for (r.First(); !r.Eof(); r.Next())
                    out << r.FieldByName("ID")->AsString() + "|" + r.FieldByName("NAME")->AsString() + "|" +
                               r.FieldByName("NOTE")->AsString();
            } while (batch > 0 && r.NextBatch());
            if (batch > 0) {
                // The count is that of the file, deleted records included, so it stays 11 although
                // six rows are live.
                EXPECT_EQ(r.FileRecordCount(), 11u);
                // Asking again after the last batch must go on giving false.
                EXPECT_FALSE(r.NextBatch());
                r.Append();
                r.FieldByName("ID")->SetAsInteger(99);
                // Appending and setting a field are still allowed; the refusal comes when the
                // record is stored, and Cancel then drops it.
                EXPECT_THROW(r.Post(), EDatabaseError);
                r.Cancel();
            }
            return out;
        };
        const QStringList whole = rows(0);
        // Of IDs 1 to 11, five were deleted, which leaves 1, 3, 7, 8, 9 and 10.
        ASSERT_EQ(whole.size(), 6);
        EXPECT_EQ(whole.first(), "1|Товар 1|" + QString(601, QChar(0x0416)));
        EXPECT_EQ(whole.last(), "10|Товар 10|");
        // Batches of three cover 1-3, 4-6, 7-9 and 10-11. The second has no live row, and
        // NextBatch must not take that for the end of the table.
        EXPECT_EQ(rows(3), whole);
        // With one record to a batch, each deleted record is a batch without live rows, two or
        // more in a row at 4 to 6.
        EXPECT_EQ(rows(1), whole);
    }
}
