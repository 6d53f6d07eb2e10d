/*
 * Runs the desktop table functions against real Paradox, dBase and text files, with the files of
 * each test in a temporary folder of its own. FillGoods builds the two-record dataset that the
 * alias and copy tests write to disk; the results are then read back through TParadoxTable, TDbf
 * or plain file checks. The alias store and the confirm handler are set through global functions
 * and refer to locals of a test, so that test sets them back to nullptr at its end. The lock test
 * also needs a second live process and takes at least a second.
 */
#include "core/DateTime.h"
#include "core/Dbf.h"
#include "core/DesktopTables.h"
#include "core/ErrorHandler.h"
#include "core/IniFile.h"
#include "core/Paradox.h"
#include "core/tests/TestEvents.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Fields are defined before CreateDataSet, and AppendRecord fills them by position, so a new field
// needs a value in both records at the same place.
void FillGoods(TClientDataSet& cds) {
    cds.FieldDefs.Add("NAME", ftString, 30);
    cds.FieldDefs.Add("PRICE", ftCurrency);
    cds.FieldDefs.Add("QNT", ftFloat);
    cds.FieldDefs.Add("DT", ftDateTime);
    cds.FieldDefs.Add("BIG", ftLargeint);
    cds.FieldDefs.Add("NOTE", ftWideMemo);
    cds.CreateDataSet();
    // 9000000000 does not fit in 32 bits, so a copy that narrowed BIG would show up when it is
    // compared with 9e9.
    cds.AppendRecord({"Аспирин", Currency::FromRaw(123400), 2.5, Variant::FromDateTime(EncodeDate(2024, 3, 1)), int64_t(9000000000LL), "длинный текст"});
    // Zeros stand beside nulls here because TableCopyD can be told to write zeros as nulls; the
    // copy test checks PRICE of this record both ways.
    cds.AppendRecord({"Бинт", Currency::FromRaw(0), 0.0, Variant::Null(), int64_t(0), Variant::Null()});
}

}  // namespace

TEST(DesktopTables, AliasesAreNamedFoldersInTheSettings) {
    QTemporaryDir dir;
    TMemIniFile ini(dir.filePath("aliases.ini"));
    // ini lives on this test's stack, so the store is set back to nullptr before the test returns.
    SetDesktopAliasStore(&ini);
    SetAlias("EXCHANGE", dir.path());
    // Alias lookup ignores case, and IsStandardAlias also accepts an empty name and a name in
    // double quotes.
    EXPECT_TRUE(AliasExists("exchange"));
    EXPECT_TRUE(IsStandardAlias(""));
    EXPECT_TRUE(IsStandardAlias("\"Exchange\""));
    EXPECT_FALSE(IsStandardAlias("NOSUCH"));
    EXPECT_EQ(GetAliasPath("Exchange"), dir.path());
    EXPECT_EQ(ini.ReadString("DesktopAliases", "EXCHANGE", ""), dir.path());
    EXPECT_THROW(GetAliasPath("NOSUCH"), EDatabaseError);
    // An INI line is split at its "=", so a name containing one could not be read back as the same
    // key.
    EXPECT_THROW(SetAlias("A=B", "/tmp"), EDatabaseError);
    // Tables of an alias are found by name.
    TClientDataSet cds;
    FillGoods(cds);
    TableCopyD("GOODS.DB", &cds, false, QString(), false, false, "EXCHANGE");
    EXPECT_TRUE(TableExistsByName("GOODS", "EXCHANGE"));
    EXPECT_FALSE(TableExistsByName("OTHER", "EXCHANGE"));
    // Empty neighbours with the table's base name: .X01 and .PX belong to a Paradox table and must
    // go with it, .XLS must survive.
    for (const char* other : {"GOODS.XLS", "GOODS.X01", "GOODS.PX"}) {
        QFile f(dir.filePath(other));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The name may come in quotes. Deletion also takes GOODS.MB, the file in which Paradox keeps
    // memo data such as NOTE.
    BDEDeletetable("\"GOODS.DB\"", "EXCHANGE");
    EXPECT_TRUE(QFile::exists(dir.filePath("GOODS.XLS")));  // not a file of the table
    EXPECT_FALSE(QFile::exists(dir.filePath("GOODS.X01")));
    EXPECT_FALSE(QFile::exists(dir.filePath("GOODS.PX")));
    EXPECT_FALSE(QFile::exists(dir.filePath("GOODS.DB")));
    EXPECT_FALSE(QFile::exists(dir.filePath("GOODS.MB")));
    DeleteAlias("EXCHANGE");
    EXPECT_FALSE(AliasExists("EXCHANGE"));
    SetDesktopAliasStore(nullptr);
}

TEST(DesktopTables, UniqueNamesInTheSessionFolder) {
    QTemporaryDir dir;
    TDesktopSession s;
    s.SessionName = "Default";
    // The call replaces the name "Default" with one starting with "SU" and creates a private
    // folder below DBLOCK.
    CheckUniqueSessionName(&s, dir.path());
    EXPECT_TRUE(s.SessionName.startsWith("SU"));
    EXPECT_TRUE(s.PrivateDir.startsWith(QDir(dir.path()).filePath("DBLOCK/")));
    EXPECT_TRUE(QDir(s.PrivateDir).exists());
    const QString name = GetUniqueTableName();
    // QFileInfo::path() has no trailing slash while PrivateDir ends with one, hence the added "/".
    EXPECT_EQ(QFileInfo(name).path() + "/", s.PrivateDir);
    EXPECT_TRUE(QFileInfo(name).fileName().startsWith("zn_"));
    EXPECT_TRUE(QFileInfo(name).suffix().isEmpty());
    EXPECT_TRUE(GetUniqueTableName(dir.path(), "x", "dbf").endsWith(".dbf"));
}

TEST(DesktopTables, CopiesIntoParadoxDbaseAndText) {
    QTemporaryDir dir;
    TClientDataSet cds;
    FillGoods(cds);
    // Paradox with an auto-increment key first.
    QString px = TableCopyD(dir.filePath("copy"), &cds, false, "ID", false);
    TParadoxTable t;
    t.TableName = px;
    t.Open();
    // The name "copy" had no extension and still gave a Paradox table; the table is opened by the
    // returned name, not by the one passed in.
    EXPECT_EQ(t.FileLevel(), 7);
    EXPECT_EQ(t.Fields(0)->FieldName(), "ID");
    EXPECT_EQ(t.Fields(0)->DataType(), ftAutoInc);
    EXPECT_EQ(t.PrimaryKeyFields(), QStringList({"ID"}));
    // Paradox has no 64-bit integer field, so BIG arrives as BCD, and the wide memo as an ordinary
    // memo.
    EXPECT_EQ(t.FieldByName("BIG")->DataType(), ftBCD);
    EXPECT_EQ(t.FieldByName("NOTE")->DataType(), ftMemo);
    t.First();
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 1);
    EXPECT_EQ(t.FieldByName("BIG")->AsFloat(), 9e9);
    EXPECT_EQ(t.FieldByName("NOTE")->AsString(), "длинный текст");
    t.Next();
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 2);
    // The third argument of TableCopyD was false, so the zero price of the second record stays a
    // value and does not become null.
    EXPECT_FALSE(t.FieldByName("PRICE")->IsNull());
    t.Close();
    // Zeros as nulls, BCD as float, dBase with a numbered ID.
    QString dbf = TableCopyD(dir.filePath("copy.dbf"), &cds, true, "ID", false, true);
    TDbf d;
    d.TableName = dbf;
    d.Open();
    EXPECT_EQ(d.FieldByName("BIG")->DataType(), ftFloat);
    d.Last();
    EXPECT_EQ(d.FieldByName("ID")->AsInteger(), 2);
    // Same record and field as in the Paradox copy, but with the third argument true the zero is
    // stored as null.
    EXPECT_TRUE(d.FieldByName("PRICE")->IsNull());
    d.Close();
    // Text, and a format nobody knows.
    EXPECT_TRUE(QFileInfo(TableCopyD(dir.filePath("copy.txt"), &cds, false, QString(), false)).size() > 0);
    // The extension picks the format. ADD_FAILURE only records the failure when nothing is thrown,
    // so the rest of the test still runs.
    try {
        TableCopyD(dir.filePath("copy.xls"), &cds, false, QString(), false);
        ADD_FAILURE();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Ошибка в TableCopy: Не знаю способов сохранить в таблице указанного формата: .xls");
    }
    // A copy of a table by name, and the client dataset kept as a table.
    QString again = TableCopy(dir.filePath("again.db"), px, false, QString(), false);
    TParadoxTable a;
    a.TableName = again;
    a.Open();
    EXPECT_EQ(a.RecordCount(), 2);
    a.Close();
    TParadoxTable s;
    s.TableName = dir.filePath("saved.db");
    // The file saved.db does not exist yet: the call creates it from the dataset and leaves the
    // table closed, so it is opened before reading.
    SaveClientDataSetToTable(&s, &cds);
    EXPECT_FALSE(s.Active());
    s.Open();
    EXPECT_EQ(s.RecordCount(), 2);
    EXPECT_EQ(s.FieldByName("NAME")->AsString(), "Аспирин");
}

TEST(DesktopTables, SqlIsAnsweredWithNotSupported) {
    // EXPECT_THROW fails on an exception of another type, so an error about the missing table
    // goods would not pass for the expected answer.
    EXPECT_THROW(BDEExecSQL("delete from goods", {}), EDesktopSQLNotSupported);
    EXPECT_THROW(BDEQueryValue("select 1 from goods", {}), EDesktopSQLNotSupported);
    TClientDataSet cds;
    EXPECT_THROW(BDEReadQuery(&cds, "select * from goods", {}), EDesktopSQLNotSupported);
    EXPECT_THROW(BDEBatchMoveToTMPSQL("X", "select * from goods"), EDesktopSQLNotSupported);
}

TEST(DesktopTables, RoundSqlText) {
    // The texts are compared letter by letter, double spaces included. For -2 digits the factor is
    // 100: with a truncating cast 12.345 gives 1234 + 0, times 0.010, which is 12.34. With rpUp,
    // 2.5 gives 2 + cast(1.000000001) = 3, while 2.4 gives 2 + cast(0.900000001) = 2.
    EXPECT_EQ(RoundSQLto("amount", -2, rpTruncate),
              "(cast((amount)*100.000 as integer) + cast(cast(((amount)*100.000)-cast((amount)*100.000 as integer) as integer)as float))*0.010");
    EXPECT_EQ(RoundSQLto("x", 0, rpUp),
              "(cast((x)*1.0 as integer) + cast(cast(((x)*1.0)-cast((x)*1.0 as integer) + 0.500000001  as integer)as float))*1.0");
    EXPECT_EQ(GetBDEVersion(), 500);
    EXPECT_TRUE(CheckBDEInstalled(false, false));
}

// Write locks hold between programs: a lock file another live process owns
// keeps us out until it is gone.
TEST(DesktopTables, WriteLocksBetweenPrograms) {
    QTemporaryDir dir;
    TParadoxTable t;
    t.TableName = dir.filePath("lock.db");
    t.FieldDefs.Add("N", ftInteger);
    t.CreateTable();
    TTestProcess other;
    // The lock must name a process that really runs; sleep supplies such a process id for longer
    // than the test needs.
    ASSERT_TRUE(other.Start("sleep", {"600"}));
    {
        // The file holds process id, program and host name, one per line. The inner block closes
        // it, so its text is on disk before the first lock attempt.
        QFile lock(t.FileName() + ".orvlock");
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(other.processId()) + "\nsleep\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    }
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(BDELockTable(&t, 0, false));
    EXPECT_GE(timer.elapsed(), 1000);  // time-out 0 still tries for one whole second
    EXPECT_EQ(TableWriteLockCount(&t), 0);
    // Asked after the time-out: "no" gives up.
    int asked = 0;
    // The handler captures a local by reference, so it is removed at the end of the test. Its
    // answer 2 means "no"; asked staying at 1 shows that no further round follows.
    SetDesktopConfirmHandler([&](const QString& text) {
        ++asked;
        EXPECT_TRUE(text.startsWith("Не могу заблокировать таблицу  -"));
        return 2;
    });
    EXPECT_FALSE(BDELockTable(&t, 0, true));
    EXPECT_EQ(asked, 1);
    other.EndGroup();
    // The test has not removed the lock file; the lock is granted because the process named in it
    // has ended.
    EXPECT_TRUE(BDELockTable(&t, 0, false));
    EXPECT_EQ(TableWriteLockCount(&t), 1);
    EXPECT_TRUE(BDELockTable(&t, 0, false));  // held already
    // Locks do not nest: after two successful calls one unlock brings the count to 0 and removes
    // the file.
    BDEUnlockTable(&t);
    EXPECT_EQ(TableWriteLockCount(&t), 0);
    EXPECT_FALSE(QFile::exists(t.FileName() + ".orvlock"));
    SetDesktopConfirmHandler(nullptr);
}

TEST(DesktopTables, RestructureAndIndexChecks) {
    QTemporaryDir dir;
    TDbf d;
    d.TableName = dir.filePath("r.dbf");
    d.FieldDefs.Add("A", ftString, 10);
    d.FieldDefs.Add("B", ftInteger);
    d.CreateTable();
    d.AppendRecord({"Щи", 1});
    // The record was written before the driver is set, so reading "Щи" afterwards shows that
    // existing text survives the change.
    SetTableLangDriver(&d, "db866ru0");
    EXPECT_EQ(d.FileLanguageID(), 0x65);
    EXPECT_EQ(d.FieldByName("A")->AsString(), "Щи");
    ChangeLevel(&d, 7);
    // Level 7 of a dBase file appears as 4 in the low three bits of its version byte.
    EXPECT_EQ(d.FileVersion() & 0x07, 4);
    EXPECT_THROW(SetTableLangDriver(&d, "klingon"), EDatabaseError);
    // The index name comes from the field list, "A;B" becoming "A_B". The definitions are read
    // back by file name, so the check covers what was stored on disk.
    BDECheckIndex(&d, "A;B", nullptr, true);
    std::vector<TIndexDef> idx = GetTableIndexDefs(d.FileName());
    // ASSERT and not EXPECT, because idx[0] would be out of range on an empty list.
    ASSERT_EQ(idx.size(), 1u);
    EXPECT_EQ(idx[0].Name, "A_B");
    EXPECT_TRUE(idx[0].Options & ixCaseInsensitive);
    BDECheckIndex(&d, "A;B", nullptr, true);  // the same index: nothing changes
    EXPECT_EQ(GetTableIndexDefs(d.FileName()).size(), 1u);
    EXPECT_THROW(BDECheckIndex(&d, "NOPE"), EDatabaseError);

    TParadoxTable p;
    p.TableName = dir.filePath("p.db");
    p.FieldDefs.Add("NAME", ftString, 10);
    p.FieldDefs.Add("CODE", ftInteger);
    p.CreateTable();
    p.AppendRecord({"б", 2});
    p.AppendRecord({"а", 1});
    // The field name is matched without regard to case, and a primary index is listed with an
    // empty name.
    BDECheckPrimaryIndex(&p, "code");
    idx = GetTableIndexDefs(p.FileName());
    ASSERT_EQ(idx.size(), 1u);
    EXPECT_TRUE(idx[0].Name.isEmpty());
    EXPECT_EQ(idx[0].Fields, "CODE");
    // This works on the file by name, so p is closed and reopened to see the new level.
    ChangeLevel1(p.FileName(), 5);
    p.Close();
    p.Open();
    EXPECT_EQ(p.FileLevel(), 5);
    // "а" was appended second but has CODE 1, so the primary key now puts it first.
    EXPECT_EQ(p.FieldByName("NAME")->AsString(), "а");
}
