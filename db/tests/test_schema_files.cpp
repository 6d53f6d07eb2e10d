// The file catalogue table: names unique without regard to case, the stored
// date, and the change log that follows the database variable.
#include "db/tests/SchemaQueries.h"

// One row goes through insert, rename and delete, so the selects without a where clause rely on it
// being alone in db_files.
class SchemaFilesTest : public DbTest {};

TEST_F(SchemaFilesTest, NamesAreUniqueWithoutCaseAndChangesAreLoggedWhenAsked)
{
    Rows(DB(), "insert into db_files (filename, filesize, filedata) values (:p0, 3, :p1)",
         {QStringLiteral("scripts\\Касса.pas"), QByteArray("abc")});
    // The lookup swaps the case of Latin and Cyrillic letters alike. The insert named no
    // packed_type or regdt, so both checks read what the schema filled in.
    EXPECT_EQ(One(DB(), "select packed_type from db_files where upper(filename) = upper(:p0)", {QStringLiteral("SCRIPTS\\касса.PAS")}).ToInt(), 0);
    EXPECT_FALSE(One(DB(), "select regdt from db_files").IsNull());
    EXPECT_EQ(One(DB(), "select octet_length(filedata) from db_files").ToInt(), 3);
    EXPECT_THROW(Rows(DB(), "insert into db_files (filename) values (:p0)", {QStringLiteral("SCRIPTS\\КАССА.PAS")}), EDatabaseError);

    EXPECT_EQ(One(DB(), "select count(*) from db_files_logs").ToInt(), 0);
    Rows(DB(), "update db_vars set db_files_logging = 1");
    Rows(DB(), "update db_files set filename = 'scripts\\new.pas'");
    Rows(DB(), "delete from db_files");
    // One entry for the update and one for the delete; the insert came before logging was switched
    // on.
    EXPECT_EQ(One(DB(), "select count(*) from db_files_logs").ToInt(), 2);
    // The delete's entry has no new_id, which leaves the rename.
    EXPECT_EQ(One(DB(), "select new_filename from db_files_logs where new_id is not null").ToString(), QStringLiteral("scripts\\new.pas"));
    Rows(DB(), "update db_vars set db_files_logging = 0");
}
