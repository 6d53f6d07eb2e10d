/*
 * Writes Paradox tables into temporary directories and reads them back through several readers:
 * TParadoxTable itself, an in-memory dataset and, where it is installed, pxlib. MakeSample fills a
 * table by formulas on the row index, and CheckSample recomputes the same values, so the two must
 * change together; the pxlib test repeats the formulas against raw field values. ReadAll and
 * WriteAll handle whole files as bytes, which lets tests look at stored text and feed the reader
 * damaged copies. A writer usually sits in an inner block, so that it is gone before its files are
 * read.
 */
#include "core/DateTime.h"
#include "core/Encoding.h"
#include "core/Paradox.h"
#include "core/tests/PxLib.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>

namespace {

// A table with every kind of field the writer knows, spread over several blocks.
void MakeSample(TParadoxTable& t, int rows) {
    // ID is never assigned below; the table numbers the rows itself from 1, which CheckSample
    // expects as i + 1. The order of these definitions matters too: the pxlib test addresses
    // fields by position, NAME being 1 and BIG 11.
    t.FieldDefs.Add("ID", ftAutoInc);
    t.FieldDefs.Add("NAME", ftString, 40);
    t.FieldDefs.Add("QTY", ftSmallint);
    t.FieldDefs.Add("CODE", ftInteger);
    t.FieldDefs.Add("PRICE", ftFloat);
    t.FieldDefs.Add("SUMMA", ftCurrency);
    t.FieldDefs.Add("DT", ftDate);
    t.FieldDefs.Add("TM", ftTime);
    t.FieldDefs.Add("STAMP", ftDateTime);
    t.FieldDefs.Add("OK", ftBoolean);
    t.FieldDefs.Add("NOTE", ftMemo);
    t.FieldDefs.Add("BIG", ftLargeint);
    t.CreateTable();
    // Must be matched by EndDeferWrites after the loop, before a caller looks at the files.
    t.BeginDeferWrites();
    for (int i = 0; i < rows; ++i) {
        t.Append();
        t.FieldByName("NAME")->SetAsString(QStringLiteral("Товар №%1 «Ёлка»").arg(i));
        // Odd rows are negative (row 3 holds -3), so the sign of the small integer is covered.
        t.FieldByName("QTY")->SetAsInteger(i % 2 ? -i : i);
        // Rows 0, 7, 14 and so on leave CODE null. Row 5 holds 5 * 1000 - 5000 = 0, a real zero
        // that must stay distinct from null.
        if (i % 7) t.FieldByName("CODE")->SetAsInteger(i * 1000 - 5000);
        // Multiples of a quarter are exact in binary, which allows a strict comparison later; row
        // 2 holds -1.
        t.FieldByName("PRICE")->SetAsFloat(i * 1.25 - 3.5);
        // The raw value counts ten-thousandths, so row 1 holds 1.2345 and the full four decimals
        // have to survive.
        t.FieldByName("SUMMA")->SetAsCurrency(Currency::FromRaw(int64_t(i) * 12345));
        // Starts on a leap day: row 1 falls on 1 March 2024.
        t.FieldByName("DT")->SetAsDateTime(EncodeDate(2024, 2, 29) + i);
        t.FieldByName("TM")->SetAsDateTime(EncodeTime(13, 45, 10, 0));
        t.FieldByName("STAMP")->SetAsDateTime(EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 59, 0));
        t.FieldByName("OK")->SetAsBoolean(i % 3 == 0);
        // Long notes differ in length from row to row (3001 letters in row 1, 3006 in row 6), so a
        // note taken from another row would show. Rows with a remainder of 0, 3 or 4 get no note
        // and must read as null.
        if (i % 5 == 1) t.FieldByName("NOTE")->SetAsString(QString(3000 + i, QChar(u'Ж')));
        else if (i % 5 == 2) t.FieldByName("NOTE")->SetAsString(QStringLiteral("коротко"));
        // From row 3 on the product, 3000000021, no longer fits 32 bits.
        t.FieldByName("BIG")->SetAsLargeInt(int64_t(i) * 1000000007LL);
        t.Post();
    }
    t.EndDeferWrites();
}

// Takes the base class, so the same check serves a table on disk and a client dataset. Rows are
// expected in the order they were appended. The assertion on the count leaves just this helper,
// not the test that called it.
void CheckSample(TDataSet& t, int rows) {
    ASSERT_EQ(t.RecordCount(), rows);
    int i = 0;
    for (t.First(); !t.Eof(); t.Next(), ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t.FieldByName("ID")->AsInteger(), i + 1);
        EXPECT_EQ(t.FieldByName("NAME")->AsString(), QStringLiteral("Товар №%1 «Ёлка»").arg(i));
        EXPECT_EQ(t.FieldByName("QTY")->AsInteger(), i % 2 ? -i : i);
        if (i % 7) EXPECT_EQ(t.FieldByName("CODE")->AsInteger(), i * 1000 - 5000);
        else EXPECT_TRUE(t.FieldByName("CODE")->IsNull());
        EXPECT_DOUBLE_EQ(t.FieldByName("PRICE")->AsFloat(), i * 1.25 - 3.5);
        EXPECT_EQ(t.FieldByName("SUMMA")->AsCurrency().value, int64_t(i) * 12345);
        EXPECT_EQ(t.FieldByName("DT")->AsDateTime(), EncodeDate(2024, 2, 29) + i);
        // Times are fractions of a day, and 1e-8 of a day is about 0.86 ms, so a stored value may
        // differ by less than a millisecond.
        EXPECT_NEAR(t.FieldByName("TM")->AsDateTime(), EncodeTime(13, 45, 10, 0), 1e-8);
        EXPECT_NEAR(t.FieldByName("STAMP")->AsDateTime(), EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 59, 0), 1e-8);
        EXPECT_EQ(t.FieldByName("OK")->AsBoolean(), i % 3 == 0);
        QString note = t.FieldByName("NOTE")->AsString();
        if (i % 5 == 1) EXPECT_EQ(note, QString(3000 + i, QChar(u'Ж')));
        else if (i % 5 == 2) EXPECT_EQ(note, QStringLiteral("коротко"));
        else EXPECT_TRUE(t.FieldByName("NOTE")->IsNull());
        EXPECT_EQ(t.FieldByName("BIG")->AsLargeInt(), int64_t(i) * 1000000007LL);
    }
}

// A file that cannot be opened gives an empty array, the same as an empty file; a caller that
// depends on the content has to check it, as the damage test does with the size.
QByteArray ReadAll(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// Truncation matters because the damage test reuses one file name, and a shorter body must not
// keep the tail of a longer one. The file is closed on return, so the table opened next sees the
// complete bytes.
void WriteAll(const QString& name, const QByteArray& b) {
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(b);
}

}  // namespace

TEST(Paradox, RoundTripOverManyBlocksWithMemos) {
    QTemporaryDir dir;
    {
        TParadoxTable t;
        // The folder and a bare table name are given apart here, without an extension; the writer
        // adds it for both the table and its memo file. The reader below uses a full path instead.
        t.FilePath = dir.path();
        t.TableName = "goods";
        MakeSample(t, 300);
        EXPECT_TRUE(QFile::exists(dir.filePath("goods.DB")));
        EXPECT_TRUE(QFile::exists(dir.filePath("goods.MB")));
    }
    TParadoxTable r;
    r.TableName = dir.filePath("GOODS.db");  // another letter case finds the file
    r.Open();
    // No level or language driver was set on the writer, so these are the defaults of CreateTable.
    EXPECT_EQ(r.FileLevel(), 7);
    EXPECT_EQ(r.FileLanguageDriver(), "ancyrr");
    EXPECT_EQ(r.FieldByName("NAME")->Size(), 40);
    EXPECT_EQ(r.FieldByName("ID")->DataType(), ftAutoInc);
    CheckSample(r, 300);
    // The next number goes on from the largest one.
    r.Append();
    r.FieldByName("NAME")->SetAsString("ещё");
    r.Post();
    EXPECT_EQ(r.FieldByName("ID")->AsInteger(), 301);
}

TEST(Paradox, EditsAndDeletesReachTheFileAtOnce) {
    QTemporaryDir dir;
    TParadoxTable t;
    t.TableName = dir.filePath("t.db");
    t.FieldDefs.Add("N", ftInteger);
    t.FieldDefs.Add("S", ftString, 10);
    t.CreateTable();
    // No deferral in this test: another reader opens the file while this table is still open and
    // has to find the changes.
    for (int i = 1; i <= 5; ++i) t.AppendRecord({i, QString::number(i)});
    t.First();
    t.Next();
    // First and Next have put the cursor on the second record, so N = 2 goes.
    t.Delete();  // 2
    t.Locate("N", 4);
    t.Edit();
    t.FieldByName("S")->SetAsString("четыре");
    t.Post();

    TParadoxTable other;  // a second reader sees the file as it is now
    other.TableName = t.TableName;
    other.Open();
    QStringList seen;
    for (other.First(); !other.Eof(); other.Next()) seen << other.FieldByName("N")->AsString() + "=" + other.FieldByName("S")->AsString();
    EXPECT_EQ(seen, QStringList({"1=1", "3=3", "4=четыре", "5=5"}));
    // A table opened read-only refuses changes and the file keeps its rows.
    other.Close();
    other.ReadOnly = true;
    other.Open();
    other.First();
    // The three calls stand in one block because it does not matter which of them refuses the
    // change.
    EXPECT_ANY_THROW({ other.Edit(); other.FieldByName("S")->SetAsString("x"); other.Post(); });
    // Drops an edit that may have been started before the refusal, ahead of closing.
    other.Cancel();
    other.Close();
    other.Open();
    EXPECT_EQ(other.FieldByName("S")->AsString(), "1");
}

TEST(Paradox, PrimaryKeyMovesFieldsFirstAndOrdersRecords) {
    QTemporaryDir dir;
    TParadoxTable t;
    t.TableName = dir.filePath("k.db");
    t.FieldDefs.Add("NAME", ftString, 10);
    t.FieldDefs.Add("CODE", ftInteger);
    t.CreateTable();
    t.AppendRecord({"в", 3});
    t.AppendRecord({"а", 1});
    t.AppendRecord({"б", 2});
    // The rows were added with codes 3, 1, 2 and CODE defined second. Setting the key has to move
    // the column to the front and sort the records.
    t.SetPrimaryKey("CODE");
    t.Close();
    // A second table object reads the result, so the order comes from the file and not from the
    // state of the first one.
    TParadoxTable r;
    r.TableName = t.TableName;
    r.Open();
    EXPECT_EQ(r.FileKeyFieldCount(), 1);
    EXPECT_EQ(r.Fields(0)->FieldName(), "CODE");
    EXPECT_EQ(r.PrimaryKeyFields(), QStringList({"CODE"}));
    QString order;
    for (r.First(); !r.Eof(); r.Next()) order += r.FieldByName("NAME")->AsString();
    EXPECT_EQ(order, "абв");
}

TEST(Paradox, LevelAndLanguageDriverChangeKeepsRecords) {
    QTemporaryDir dir;
    TParadoxTable t;
    t.TableName = dir.filePath("l.db");
    t.FieldDefs.Add("S", ftString, 10);
    t.FieldDefs.Add("F", ftFloat);
    t.CreateTable();
    t.AppendRecord({"Щука", 1.5});
    t.Restructure(4, "cyrr");
    EXPECT_EQ(t.FileLevel(), 4);
    EXPECT_EQ(t.FileLanguageDriver(), "cyrr");
    EXPECT_EQ(t.FieldByName("S")->AsString(), "Щука");
    // The text is stored in DOS 866 now.
    QByteArray raw = ReadAll(t.FileName());
    // These are the four bytes of the word in code page 866; in Windows-1251 it would be D9 F3 EA
    // E0. Finding them in the raw file proves that the stored text was recoded, which the field
    // check above cannot show.
    EXPECT_TRUE(raw.contains(QByteArray("\x99\xE3\xAA\xA0", 4)));
    EXPECT_THROW(t.Restructure(7, "klingon"), EDatabaseError);
}

// Damaged files: a clear error that names the file, never a crash.
TEST(Paradox, DamagedFilesGiveAnErrorNamingTheFile) {
    QTemporaryDir dir;
    const QString name = dir.filePath("src.db");
    {
        TParadoxTable t;
        t.TableName = name;
        t.FieldDefs.Add("S", ftString, 10);
        t.FieldDefs.Add("M", ftMemo);
        t.CreateTable();
        t.BeginDeferWrites();
        // Four hundred notes of 200 letters give 80000 letters, so cutting the memo file to 5000
        // bytes below is sure to lose text.
        for (int i = 0; i < 400; ++i) t.AppendRecord({QString::number(i), QString(200, QChar(u'я'))});
        t.EndDeferWrites();
    }
    const QByteArray good = ReadAll(name), memo = ReadAll(dir.filePath("src.MB"));
    ASSERT_GT(good.size(), 8192);
    // The header size is a little-endian word at offset 2: bytes 00 08 give 2048. The cast keeps a
    // byte above 127 from turning negative. The first data block begins at this offset.
    const int headerSize = uchar(good[2]) | uchar(good[3]) << 8;
    struct Case { const char* what; std::function<void(QByteArray&, QByteArray&)> damage; };
    // A damage function edits copies of the table and memo bytes in place. The block cases write
    // little-endian words at the start of the first block: 1 into its link to the next block, and
    // FF 7F, which is 32767, into its size word at offset 4. A memo body of "-" is a marker for
    // writing no memo file.
    const std::vector<Case> cases = {
        {"empty file", [](QByteArray& d, QByteArray&) { d.clear(); }},
        {"cut in the header", [](QByteArray& d, QByteArray&) { d.truncate(100); }},
        {"cut in the field names", [](QByteArray& d, QByteArray&) { d.truncate(0x78 + 20); }},
        {"cut in a data block", [](QByteArray& d, QByteArray&) { d.truncate(d.size() - 100); }},
        {"unknown field type", [](QByteArray& d, QByteArray&) { d[0x78] = char(0x33); }},
        {"record size mismatch", [](QByteArray& d, QByteArray&) { d[0] = char(d[0] + 1); }},
        {"block chain loops", [headerSize](QByteArray& d, QByteArray&) { d[headerSize] = 1; d[headerSize + 1] = 0; }},
        {"block overfull", [headerSize](QByteArray& d, QByteArray&) { d[headerSize + 4] = char(0xFF); d[headerSize + 5] = 0x7F; }},
        {"memo file cut", [](QByteArray&, QByteArray& m) { m.truncate(5000); }},
        {"memo file missing", [](QByteArray&, QByteArray& m) { m = QByteArray("-"); }},
        {"encrypted", [](QByteArray& d, QByteArray&) { d[0x25] = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray d = good, m = memo;
        c.damage(d, m);
        const QString bad = dir.filePath(QStringLiteral("bad.db"));
        WriteAll(bad, d);
        // The previous case may have left a memo file, which would hide a missing one.
        QFile::remove(dir.filePath("bad.MB"));
        if (m != "-") WriteAll(dir.filePath("bad.MB"), m);
        TParadoxTable t;
        t.TableName = bad;
        try {
            t.Open();
            // Records a failure without throwing, so the handler below does not take it for the
            // expected error.
            ADD_FAILURE() << "opened";
        } catch (const EDatabaseError& e) {
            // The unfinished name matches both bad.db and bad.MB, since a memo fault may be
            // reported under either file.
            EXPECT_TRUE(e.Message().contains(QStringLiteral("bad."))) << e.Message().toStdString();
            EXPECT_FALSE(t.Active());
        }
    }
}

// pxlib (Debian's Paradox library) reads what we write; skipped where it is
// not installed.
TEST(Paradox, PxlibReadsOurTables) {
    TPxLib px;
    if (!px.Load()) GTEST_SKIP() << "pxlib is not installed";
    // The entry points are looked up at run time, so the test builds without pxlib; they are
    // usable after Load has succeeded.
    auto pnew = px.pnew;
    auto open = px.open;
    auto nrec = px.nrec;
    auto nfld = px.nfld;
    auto fld = px.fld;
    auto rec = px.rec;
    auto close = px.close;
    auto del = px.del;

    QTemporaryDir dir;
    {
        TParadoxTable t;
        t.TableName = dir.filePath("ORACLE.DB");
        MakeSample(t, 120);
    }
    void* doc = pnew();
    // pxlib returns 0 for success.
    ASSERT_EQ(open(doc, QFile::encodeName(dir.filePath("ORACLE.DB")).constData()), 0);
    // Texts come back as stored (pxlib's own recoding overruns its buffers on long Cyrillic values).
    // pxlib 0.6.8 overruns its stack while reading the header of any memo
    // file, so its blob reader is left out; memo texts are checked by our reader.
    ASSERT_EQ(nfld(doc), 12);
    ASSERT_EQ(nrec(doc), 120);
    EXPECT_STREQ(fld(doc, 1)->name, "NAME");
    EXPECT_EQ(fld(doc, 1)->type, 0x01);
    EXPECT_EQ(fld(doc, 1)->len, 40);
    EXPECT_EQ(fld(doc, 10)->type, 0x0C);
    for (int i = 0; i < 120; ++i) {
        SCOPED_TRACE(i);
        PxVal** v = rec(doc, i);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v[0]->value.lval, i + 1);
        // The value arrives in the table's own code page and is decoded here.
        EXPECT_EQ(DecodeCodePage(QByteArray(v[1]->value.str.val), TCodePage::cp1251),
                  QStringLiteral("Товар №%1 «Ёлка»").arg(i));
        EXPECT_EQ(v[2]->value.lval, i % 2 ? -i : i);
        // An empty number is stored as zero bytes, which pxlib decodes as the smallest one.
        EXPECT_EQ(v[3]->value.lval, i % 7 ? i * 1000 - 5000 : long(INT32_MIN));
        EXPECT_DOUBLE_EQ(v[4]->value.dval, i * 1.25 - 3.5);
        EXPECT_NEAR(v[5]->value.dval, i * 1.2345, 1e-9);
        // Dates count days from 0001-01-01 (day 1).
        EXPECT_EQ(v[6]->value.lval, long(EncodeDate(2024, 2, 29)) + i + DateDelta);
        // Milliseconds since midnight: 49510 seconds give 49510000.
        EXPECT_EQ(v[7]->value.lval, (13 * 3600 + 45 * 60 + 10) * 1000L);
        EXPECT_EQ(v[9]->value.lval, i % 3 == 0 ? 1 : 0);
        // pxlib hands this field over as text. The largest value, 119000000833, is far below 2^53,
        // so comparing as doubles loses nothing.
        EXPECT_EQ(QByteArray(v[11]->value.str.val).toDouble(), double(int64_t(i) * 1000000007LL));
    }
    close(doc);
    del(doc);
}

TEST(Paradox, ReadsFromMemory) {
    QTemporaryDir dir;
    {
        TParadoxTable t;
        t.TableName = dir.filePath("m.db");
        MakeSample(t, 12);
    }
    QByteArray db = ReadAll(dir.filePath("m.db")), mb = ReadAll(dir.filePath("m.mb"));
    TClientDataSet cds;
    // The memo bytes go by pointer because they are optional; the call further down passes null.
    ReadParadoxBytes(db, &mb, cds);
    CheckSample(cds, 12);
    TClientDataSet noMemo;
    // The sample has notes in rows 1, 2, 6, 7 and 11, so without memo bytes the read must fail and
    // not return blank notes.
    EXPECT_THROW(ReadParadoxBytes(db, nullptr, noMemo), EDatabaseError);
}
