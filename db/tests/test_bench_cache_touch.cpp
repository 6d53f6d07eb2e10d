// The engine's page cache filled before a benchmark's clock
// (BenchTouchPageCache, db/bench/BenchDb.h): the tables a statement does not
// read go first, the biggest first, until as many pages were read into the
// cache as it holds, or every table was read.
#include "db/bench/BenchDb.h"
#include "db/testing/DbTestFixture.h"

#include <QSet>

class BenchCacheTouchTest : public DbTest {};

TEST_F(BenchCacheTouchTest, ReadsTheTablesTheStatementDoesNotReadUntilTheCacheIsFull) {
    if (TestServer::Enabled()) GTEST_SKIP() << "a server keeps the cache size of its own configuration";
    ASSERT_TRUE(FbEmbeddedCacheShared());
    TFbDatabase db;
    Database()->Configure(&db);
    db.DatabaseName = db.DatabaseName.replace("test.fdb", "touch.fdb");
    db.ForcedWrites = false;
    db.CreateDatabase();
    // About 200 pages each (five rows of 3,000 bytes that do not compress a
    // 16 KB page); T_BIG2 has the most rows, counted by its unique index's
    // statistics, T_A_STMT (first by name) is read through a view.
    db.ExecuteImmediate("create table t_big1 (id integer, v varchar(3000) character set none)");
    db.ExecuteImmediate("create table t_big2 (id integer not null constraint pk_big2 primary key using index pk_big2, "
                        "v varchar(3000) character set none)");
    db.ExecuteImmediate("create table t_a_stmt (id integer, v varchar(3000) character set none)");
    db.ExecuteImmediate("create view v_stmt as select id, v from t_a_stmt");
    const std::pair<const char*, int> fills[] = {{"t_big1", 1000}, {"t_big2", 1100}, {"t_a_stmt", 1000}};
    for (const auto& [table, rows] : fills)
        db.ExecuteImmediate(QStringLiteral("execute block as declare i integer = 0; begin while (i < %1) do begin "
                                           "insert into %2 values (:i, lpad('', 3000, uuid_to_char(gen_uuid()))); "
                                           "i = i + 1; end end")
                                .arg(rows)
                                .arg(QLatin1String(table)));
    db.ExecuteImmediate("set statistics index pk_big2");
    db.Close();

    struct Case {
        int Cache;
        const char* Sql;
        QSet<QString> Read;  // the tables the touch read, the others not
    };
    const Case cases[] = {
        {150, "select v from V_STMT where id > 0", {"T_BIG2"}},    // the biggest first, the view's table never
        {150, "select count(*) from t_big2 b", {"T_A_STMT"}},      // a table named in lower case; then by name
        {150, "select * from t_big20 join t_a_stmt on 1=1", {"T_BIG2"}},  // a longer name is another
        {150, "select * from v_stmt join t_big2 on 1=1", {"T_BIG1"}},  // the view's table is the statement's
        {5000, "select v from v_stmt", {"T_BIG1", "T_BIG2", "T_A_STMT"}},  // all, the statement's last
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Sql);
        db.CachePages = c.Cache;
        db.Open();  // the only attachment: a new cache
        const TBenchCacheTouch touch = BenchTouchPageCache(db, QString::fromLatin1(c.Sql));
        QSet<QString> read;
        for (const TFbDatabase::TTableReads& t : db.TableReads())
            if (t.Table.startsWith("T_")) read.insert(t.Table);
        db.Close();
        EXPECT_EQ(touch.CachePages, c.Cache);
        EXPECT_EQ(read, c.Read);
        EXPECT_EQ(touch.Tables, c.Read.size());
        if (c.Read.size() < 3) EXPECT_GE(touch.Reads, c.Cache);
        else EXPECT_GE(touch.Reads, 600);  // the database's data pages, fewer than the cache holds
    }
    db.Open();
    db.DropDatabase();
}
