// The file catalogue in DB_FILES on embedded Firebird.
#include "core/ClientDataSet.h"
#include "core/IniFile.h"
#include "core/StringList.h"
#include "datamodule/FileCatalog.h"
#include "db/testing/DbTestFixture.h"
#include "db/znFib.h"
#include "datamodule/tests/ErrorOf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// Every test starts with an empty DB_FILES, which is why the tests can compare whole listings and
// counts exactly. A test that needs a file has to store it itself.
class DmFilesTest : public DbTest {
protected:
    void SetUp() override { Exec(QStringLiteral("delete from DB_FILES")); }
};

TEST_F(DmFilesTest, StoreReadAndReplaceInEveryPacking) {
    TDBFiles f(DB());
    // The text repeats 300 times so that both packings surely make it shorter; the comparisons of
    // the real size with the body size below depend on that.
    const QByteArray body = QByteArray("программа;").repeated(300);
    // A TDateTime counts days, so + 0.5 means noon. The tolerance of 1e-6 used below is therefore
    // about 0.09 seconds.
    const TDateTime age = EncodeDate(2024, 5, 17) + 0.5;
    struct Case {
        const char* name;
        TPackType pack;
    } cases[] = {{"scripts\\plain.pas", ptNone}, {"scripts/zip.pas", ptZip}, {"Scripts\\Sub\\zlib.pas", ptZLib}};
    // The names mix slashes, backslashes and letter case on purpose. Each file is then looked up
    // in upper case, in lower case with leading blanks and as given, and all three must find the
    // same row.
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        f.DBFileFromStream(name, body, age, c.pack);
        ASSERT_TRUE(f.DBFileExists(name.toUpper())) << c.name;
        QByteArray back;
        f.DBFileToStream(QStringLiteral("  ") + name.toLower(), back);
        EXPECT_EQ(back, body) << c.name;
        // The size is that of the unpacked content whatever the packing; the real size is what the
        // column holds, equal only for ptNone.
        EXPECT_EQ(f.DBFileSize(name), body.size());
        if (c.pack == ptNone) EXPECT_EQ(f.DBFileRealSize(name), body.size());
        else EXPECT_LT(f.DBFileRealSize(name), body.size());
        EXPECT_NEAR(f.DBFileDT(name), age, 1e-6);
        // The registration time is kept apart from the age handed in: it must be later than the
        // 2024 age of the file.
        EXPECT_GT(f.DBFileREGDT(name), age);
    }
    // Stored under the canonical name.
    EXPECT_NE(FibQueryValueDB(QStringLiteral("select id from db_files where filename = 'scripts\\zip.pas'"), {}, DB())
                  .ToInt64(),
              0);
    // Replacing keeps the row; a zero age is stored as NULL.
    const int64_t id = f.DBFileID(QStringLiteral("scripts\\plain.pas"));
    // Another spelling and another packing of the first file, so this must update its row. The id
    // compared next shows that no second row was inserted.
    f.DBFileFromStream(QStringLiteral("SCRIPTS/PLAIN.PAS"), QByteArray("new"), 0, ptZip);
    EXPECT_EQ(f.DBFileID(QStringLiteral("scripts\\plain.pas")), id);
    QByteArray back;
    f.DBFileToStream(QStringLiteral("scripts\\plain.pas"), back);
    EXPECT_EQ(back, QByteArray("new"));
    EXPECT_EQ(f.DBFileDT(QStringLiteral("scripts\\plain.pas")), 0);

    // A folder name sums what lies below it.
    EXPECT_EQ(f.DBFileSize(QStringLiteral("scripts")), 3 + 2 * body.size());
    // Only zlib.pas lies here, hence one body length. The sum above is the 3 bytes of "new" plus
    // the two files that were not replaced.
    EXPECT_EQ(f.DBFileSize(QStringLiteral("scripts\\sub")), body.size());
    EXPECT_EQ(f.DBFileSize(QStringLiteral("nothing")), 0);

    // The mask is written with a slash and still matches names stored with backslashes. Its "*"
    // also runs across folders, so the file in Scripts\Sub is listed too.
    QStringList names;
    f.DBFileList(QStringLiteral("scripts/*.pas"), names);
    // The replaced file carries the spelling it was last stored under.
    EXPECT_EQ(names, (QStringList{"SCRIPTS\\PLAIN.PAS", "Scripts\\Sub\\zlib.pas", "scripts\\zip.pas"}));
    // An empty mask lists the whole catalogue. The list still holds three names from the call
    // before, so a size of 3 also shows that it is refilled and not appended to.
    f.DBFileList(QString(), names);
    EXPECT_EQ(names.size(), 3);
    TClientDataSet cds;
    // The data set variant gives one record per file, with the unpacked and the stored size in
    // separate fields.
    f.DbFileList(QStringLiteral("*zlib*"), &cds);
    ASSERT_EQ(cds.RecordCount(), 1);
    EXPECT_EQ(cds.FieldByName(QStringLiteral("FILESIZE"))->AsVariant().ToInt64(), body.size());
    EXPECT_LT(cds.FieldByName(QStringLiteral("REALSIZE"))->AsVariant().ToInt64(), body.size());
    EXPECT_NE(cds.FindField(QStringLiteral("DT")), nullptr);
    EXPECT_NE(cds.FindField(QStringLiteral("REGDT")), nullptr);
}

TEST_F(DmFilesTest, MissingFilesAndNameClashes) {
    TDBFiles f(DB());
    EXPECT_EQ(f.DBFileID(QStringLiteral("no\\such.txt")), 0);
    // The name is asked for with a slash and reported with a backslash: the message carries the
    // canonical form.
    EXPECT_EQ(ErrorOf([&] { f.DbFileCheckExists(QStringLiteral("no/such.txt")); }),
              QStringLiteral("Файл 'no\\such.txt' не найден в файловой базе"));
    QByteArray out("untouched");
    EXPECT_EQ(ErrorOf([&] { f.DBFileToStream(QStringLiteral("no\\such.txt"), out); }),
              QStringLiteral("Файл no\\such.txt не найден"));
    EXPECT_EQ(ErrorOf([&] { f.DBFileDelete(QStringLiteral("no\\such.txt")); }),
              QStringLiteral("Файл 'no\\such.txt' не найден в файловой базе"));

    f.DBFileFromStream(QStringLiteral("a.txt"), QByteArray("A"));
    f.DBFileFromStream(QStringLiteral("b.txt"), QByteArray("B"));
    // Without the overwrite flag an existing target is refused, and b.txt counts as existing under
    // the spelling B.TXT. The message repeats the name as the caller wrote it.
    EXPECT_EQ(ErrorOf([&] { f.DBFileCopy(QStringLiteral("a.txt"), QStringLiteral("B.TXT"), false); }),
              QStringLiteral("Файл с предлагаемым именем B.TXT уже существует"));
    EXPECT_EQ(ErrorOf([&] { f.DBFileRename(QStringLiteral("a.txt"), QStringLiteral("b.txt")); }),
              QStringLiteral("Файл с предлагаемым именем b.txt уже существует"));
    // With the flag set the target takes over the content of the source, and a.txt itself stays
    // for the steps below.
    f.DBFileCopy(QStringLiteral("a.txt"), QStringLiteral("b.txt"), true);
    QByteArray back;
    f.DBFileToStream(QStringLiteral("b.txt"), back);
    EXPECT_EQ(back, QByteArray("A"));
    // Copying a file onto itself (another spelling) must not delete it.
    f.DBFileCopy(QStringLiteral("b.txt"), QStringLiteral("B.TXT"), true);
    f.DBFileToStream(QStringLiteral("b.txt"), back);
    EXPECT_EQ(back, QByteArray("A"));
    f.DBFileCopy(QStringLiteral("a.txt"), QStringLiteral("dir/c.txt"), false);
    f.DBFileRename(QStringLiteral("a.txt"), QStringLiteral("A.TXT"));  // another spelling of itself
    // The rename to another case of the same name just before had to pass the check for an
    // existing target; this one moves the file to a really new name, after which a.txt is gone in
    // any spelling.
    f.DBFileRename(QStringLiteral("A.TXT"), QStringLiteral("d.txt"));
    EXPECT_FALSE(f.DBFileExists(QStringLiteral("a.txt")));
    f.DBFileDelete(QStringLiteral("d.txt"));
    QStringList names;
    f.DBFileList(QString(), names);
    // What is left after the steps above: b.txt, overwritten with "A", and the copy in dir, stored
    // with a backslash although it was given with a slash.
    EXPECT_EQ(names, (QStringList{"b.txt", "dir\\c.txt"}));
}

TEST_F(DmFilesTest, LostConnectionIsNotAMissingFile) {
    // The lookup used to answer 0 on any error, so a broken connection read as
    // "no such file" and the next store inserted a duplicate.
    TFbDatabase broken;
    // No database exists at this path, so the lookup cannot run at all. It has to raise, since an
    // answer of 0 or false would tell the caller that the file may be inserted.
    broken.DatabaseName = Database()->Folder() + QStringLiteral("/gone.fdb");
    TDBFiles f(&broken);
    EXPECT_THROW(f.DBFileID(QStringLiteral("a.txt")), EDatabaseError);
    EXPECT_THROW(f.DBFileExists(QStringLiteral("a.txt")), EDatabaseError);
}

TEST_F(DmFilesTest, FilesStringsAndSettingsThroughTheCatalogue) {
    TDBFiles f(DB());
    const QString dir = Database()->Folder();
    const QString src = dir + QStringLiteral("/src.txt");
    {
        // The block closes the file before the catalogue reads it; until then the written lines
        // could still sit in the buffer of QFile.
        QFile file(src);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("line 1\nline 2\n");
    }
    f.DBFileFromFile(QStringLiteral("docs\\src.txt"), src, ptZLib);
    // The age stored is the modification time of the file on disk. One second (1/86400 of a day)
    // is allowed for rounding.
    EXPECT_NEAR(f.DBFileDT(QStringLiteral("docs\\src.txt")), QDateTimeToDateTime(QFileInfo(src).lastModified()),
                1.0 / 86400);
    // Nothing here creates the folders out/deep/er, so DBFileToFile has to make the whole chain
    // before it writes.
    const QString target = dir + QStringLiteral("/out/deep/er/src.txt");
    f.DBFileToFile(QStringLiteral("docs\\src.txt"), target);
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("line 1\nline 2\n"));

    TStringList sl;
    sl.Add(QStringLiteral("первая"));
    sl.Add(QStringLiteral("вторая"));
    f.DBFileFromStrings(QStringLiteral("lists\\l.txt"), sl, ptZip);
    TStringList back;
    f.DBFileToStrings(QStringLiteral("lists\\l.txt"), back);
    EXPECT_EQ(back.Count(), 2);
    // Get counts from 0, so this is the second line. Cyrillic text has to survive both the
    // conversion to bytes and the packing.
    EXPECT_EQ(back.Get(1), QStringLiteral("вторая"));

    TMemIniFile ini;
    ini.WriteString(QStringLiteral("Раздел"), QStringLiteral("Ключ"), QStringLiteral("Значение"));
    f.DBFileFromIni(QStringLiteral("ini\\a.ini"), ini);
    TMemIniFile ini2;
    // Read into a fresh object, so the value can only come from the catalogue. The section and key
    // are Cyrillic to cover names as well as values.
    f.DBFileToIni(QStringLiteral("ini\\a.ini"), ini2);
    EXPECT_EQ(ini2.ReadString(QStringLiteral("Раздел"), QStringLiteral("Ключ"), QString()), QStringLiteral("Значение"));
}
