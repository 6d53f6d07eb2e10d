// SQL text handling that needs no database: parameters and script splitting.
#include "db/SchemaScripts.h"
#include "db/SqlParams.h"

#include <gtest/gtest.h>

// In an execute block only the header's :a becomes a "?", since past "as" a colon marks the
// block's own variables; a create procedure text must come back untouched with no names.
TEST(SqlParams, FindsNamesOutsideStringsCommentsAndBodies) {
    struct Case {
        const char* sql;
        const char* expected;
        // Named parameters merge without regard to case and keep their first spelling, so :A, :b,
        // :a give {"A", "b"} for three marks. A plain "?" adds an empty name each time and is not
        // merged.
        QStringList names;
    } cases[] = {
        {"select * from t where a = :A and b = :b and c = :a", "select * from t where a = ? and b = ? and c = ?",
         {"A", "b"}},
        {"select ':x', \":y\" from t where z = :z -- :c\n", "select ':x', \":y\" from t where z = ? -- :c\n", {"z"}},
        {"select 'it''s :no' /* :no */ from t where a=:p1", "select 'it''s :no' /* :no */ from t where a=?", {"p1"}},
        {"insert into t values (?, :n, ?)", "insert into t values (?, ?, ?)", {"", "n", ""}},
        {"execute block (a int = :a) returns (r int) as declare x int; begin x = :a; r = :x; suspend; end",
         "execute block (a int = ?) returns (r int) as declare x int; begin x = :a; r = :x; suspend; end", {"a"}},
        {"create or alter procedure p (a int) returns (b int) as begin b = :a; end",
         "create or alter procedure p (a int) returns (b int) as begin b = :a; end", {}},
        {"select cast(:v as integer) as x from rdb$database", "select cast(? as integer) as x from rdb$database", {"v"}},
        {"select * from t where n = :\"Mixed Name\"", "select * from t where n = ?", {"Mixed Name"}},
    };
    for (const Case& c : cases) {
        TParsedSql p = ParseSqlParams(QString::fromUtf8(c.sql));
        EXPECT_EQ(p.Sql, QString::fromUtf8(c.expected)) << c.sql;
        EXPECT_EQ(p.Names, c.names) << c.sql;
    }
    // Slots holds one index into Names per "?" in order: :a, :b, :A give 0, 1, 0, so one value can
    // fill both marks.
    TParsedSql p = ParseSqlParams("select :a, :b, :A from t");
    EXPECT_EQ(p.Slots, (std::vector<int>{0, 1, 0}));
}

TEST(SqlScript, SplitsOnTheCurrentTerminator) {
    QString script =
        "-- heading comment; not a statement\n"
        "create table a (s varchar(10) default ';');\n"
        "/* block; comment */\n"
        "SET TERM ^ ;\n"
        "create procedure p as\n"
        "begin\n"
        "  insert into a values ('x;y');\n"
        "end^\n"
        "SET TERM ; ^\n"
        "commit;\n"
        "insert into a values ('\"');";
    QList<TSqlScriptStatement> st = SplitSqlScript(script);
    // The two SET TERM lines change the terminator and are not returned as statements. Stopping
    // here on a wrong count keeps the indexing below in range.
    ASSERT_EQ(st.size(), 4);
    EXPECT_EQ(st[0].Text, "create table a (s varchar(10) default ';')");
    // Lines count from 1 and point at the statement's own first line, past the heading comment.
    EXPECT_EQ(st[0].Line, 2);
    EXPECT_TRUE(st[1].Text.startsWith("create procedure p as"));
    EXPECT_TRUE(st[1].Text.endsWith("end"));
    EXPECT_EQ(st[1].Line, 5);
    EXPECT_EQ(st[2].Text, "commit");
    // A double quote inside a string must not open a quoted name.
    EXPECT_EQ(st[3].Text, "insert into a values ('\"')");
}

TEST(SqlScript, BuiltInScriptsAreOrderedByVersion) {
    QList<TSchemaScript> scripts = BuiltInSchemaScripts();
    ASSERT_FALSE(scripts.isEmpty());
    EXPECT_EQ(scripts.first().Version, 500);
    // Equal neighbours pass, so several scripts may share a version.
    for (int i = 1; i < scripts.size(); ++i) EXPECT_LE(scripts[i - 1].Version, scripts[i].Version);
}
