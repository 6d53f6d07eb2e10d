// The file catalogue table: names unique without regard to case, the stored
// date, and the change log that follows the database variable.
#include "db/testing/DbTestFixture.h"

namespace {
Variant FilesOne(TFbDatabase* db, const QString& sql, const std::vector<Variant>& params = {})
{
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(sql);
    for (size_t i = 0; i < params.size(); ++i) q.SetParam(int(i), params[i]);
    q.ExecQuery();
    Variant v = Variant::Null();
    if (q.Open() && !q.Eof()) v = q.RowValues().at(0);
    tr.Commit();
    return v;
}

void FilesExec(TFbDatabase* db, const QString& sql, const std::vector<Variant>& params = {})
{
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(sql);
    for (size_t i = 0; i < params.size(); ++i) q.SetParam(int(i), params[i]);
    q.ExecQuery();
    tr.Commit();
}
}  // namespace

class SchemaFilesTest : public DbTest {};

TEST_F(SchemaFilesTest, NamesAreUniqueWithoutCaseAndChangesAreLoggedWhenAsked)
{
    FilesExec(DB(), "insert into db_files (filename, filesize, filedata) values (:p0, 3, :p1)",
         {QStringLiteral("scripts\\Касса.pas"), QByteArray("abc")});
    EXPECT_EQ(FilesOne(DB(), "select packed_type from db_files where upper(filename) = upper(:p0)", {QStringLiteral("SCRIPTS\\касса.PAS")}).ToInt(), 0);
    EXPECT_FALSE(FilesOne(DB(), "select regdt from db_files").IsNull());
    EXPECT_EQ(FilesOne(DB(), "select octet_length(filedata) from db_files").ToInt(), 3);
    EXPECT_THROW(FilesExec(DB(), "insert into db_files (filename) values (:p0)", {QStringLiteral("SCRIPTS\\КАССА.PAS")}), EDatabaseError);

    EXPECT_EQ(FilesOne(DB(), "select count(*) from db_files_logs").ToInt(), 0);
    FilesExec(DB(), "update db_vars set db_files_logging = 1");
    FilesExec(DB(), "update db_files set filename = 'scripts\\new.pas'");
    FilesExec(DB(), "delete from db_files");
    EXPECT_EQ(FilesOne(DB(), "select count(*) from db_files_logs").ToInt(), 2);
    EXPECT_EQ(FilesOne(DB(), "select new_filename from db_files_logs where new_id is not null").ToString(), QStringLiteral("scripts\\new.pas"));
    FilesExec(DB(), "update db_vars set db_files_logging = 0");
}
