// The start-up check reads the program files from the file catalogue of the
// database: the files of one folder (not of its subfolders), unpacked, dated
// by their own date or else the date they were stored.
#include "core/DateTime.h"
#include "datamodule/FileCatalog.h"
#include "db/testing/DbTestFixture.h"
#include "shell/ProgramFiles.h"

#include <gtest/gtest.h>

class ProgramFilesDbTest : public DbTest {
protected:
    void SetUp() override { Exec(QStringLiteral("delete from DB_FILES")); }
};

TEST_F(ProgramFilesDbTest, CatalogueFolderListsReadsAndDatesItsFiles)
{
    TDBFiles files(DB());
    const TDateTime age = EncodeDate(2025, 6, 1);
    files.DBFileFromStream(QStringLiteral("exe\\orvcash"), QByteArray("program"), age, ptZip);
    files.DBFileFromStream(QStringLiteral("EXE\\lib.so"), QByteArray("library"), age, ptZLib);
    files.DBFileFromStream(QStringLiteral("exe\\sub\\deep.dat"), QByteArray("deeper"), age, ptNone);
    files.DBFileFromStream(QStringLiteral("exe2\\other"), QByteArray("other folder"), age, ptNone);
    files.DBFileFromStream(QStringLiteral("exe\\undated"), QByteArray("no age"), 0, ptNone);

    TDBProgramFilesSource source(DB());
    EXPECT_EQ(source.FileList(QStringLiteral("exe")),
              (QStringList{QStringLiteral("EXE\\lib.so"), QStringLiteral("exe\\orvcash"), QStringLiteral("exe\\undated")}));
    EXPECT_EQ(source.FileData(QStringLiteral("exe\\orvcash")), QByteArray("program"));
    EXPECT_EQ(source.FileData(QStringLiteral("exe\\LIB.SO")), QByteArray("library"));
    EXPECT_TRUE(source.FileExists(QStringLiteral("EXE\\ORVCASH")));
    EXPECT_FALSE(source.FileExists(QStringLiteral("exe\\orvcash.sig")));
    EXPECT_EQ(source.FileDT(QStringLiteral("exe\\orvcash")), age);
    EXPECT_EQ(source.FileDT(QStringLiteral("exe\\missing")), 0);
    const TDateTime stored = source.FileDT(QStringLiteral("exe\\undated"));
    EXPECT_GT(stored, EncodeDate(2026, 1, 1));  // the date it was stored
    EXPECT_EQ(stored, files.DBFileREGDT(QStringLiteral("exe\\undated")));
}
