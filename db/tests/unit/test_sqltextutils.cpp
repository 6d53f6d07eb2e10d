// SQL text, connection-string and small object helpers.
#include "db/SqlTextUtils.h"

#include <gtest/gtest.h>

TEST(SqlTextUtils, NamedCommentBlocks) {
    // The block name is stored as F but looked up as "f" here and in the replacement below: case
    // does not matter.
    const QString sql = "select * from t where 1=1 /*F*/ and a=1 /**/ order by 1";
    EXPECT_TRUE(SQLCommentBlockExists(sql, "f"));
    EXPECT_EQ(GetSQLCommentBlock(sql, "F"), " and a=1 ");
    // Only the text between the markers is exchanged. The markers stay, so the same block can be
    // replaced again later.
    EXPECT_EQ(ReplaceSQLCommentBlock(sql, "f", "and b=2"), "select * from t where 1=1 /*F*/and b=2/**/ order by 1");
    EXPECT_EQ(ReplaceSQLCommentBlock("/*F*/x/**/ /*F*/y/**/", "F", "z"), "/*F*/z/**/ /*F*/z/**/");
    EXPECT_EQ(ReplaceSQLCommentBlock("a /*F*/ b", "F", "z"), "a /*F*/ b");
    EXPECT_FALSE(SQLCommentBlockExists("a /*F*/ b", "F"));
    EXPECT_EQ(GetSQLCommentBlock("a /*F*/ b", "F"), "");
}

TEST(SqlTextUtils, ConnectStringsAndNames) {
    EXPECT_TRUE(MakeDatabaseConnectString("srv", "base.fdb").startsWith("srv:"));
    EXPECT_TRUE(MakeDatabaseConnectString("srv", "base.fdb").endsWith("/base.fdb"));
    EXPECT_EQ(MakeDatabaseConnectString("", "C:\\db\\base.fdb"), "C:\\db\\base.fdb");
    EXPECT_EQ(MakeDatabaseConnectString("", "/var/db/base.fdb"), "/var/db/base.fdb");
    EXPECT_EQ(GetBracketedNames("[a] + [b]"), "a;b");
    // An unclosed bracket still yields a name that runs to the end of the text; with nothing after
    // the bracket there is no name.
    EXPECT_EQ(GetBracketedNames("x [open"), "open");
    EXPECT_EQ(GetBracketedNames("no names ["), "");
}

TEST(SqlTextUtils, SelectItemExpressions) {
    const QString sql = "select first 10 d.id, coalesce(d.sum, 0) as total, d.name nm, "
                        "(select max(x) from y) as sub from docs d where d.id > 0";
    EXPECT_EQ(SqlSelectItemExpression(sql, "ID"), "d.id");
    EXPECT_EQ(SqlSelectItemExpression(sql, "total"), "coalesce(d.sum, 0)");
    EXPECT_EQ(SqlSelectItemExpression(sql, "NM"), "d.name");
    // A subselect gives an empty expression although its alias exists, the same answer as for an
    // unknown name.
    EXPECT_EQ(SqlSelectItemExpression(sql, "sub"), "");
    EXPECT_EQ(SqlSelectItemExpression(sql, "absent"), "");
    EXPECT_EQ(SqlFirstSourceAlias(sql), "d");
    // The argument list of a procedure is skipped to reach its alias. A source without an alias
    // answers with its own name, as below.
    EXPECT_EQ(SqlFirstSourceAlias("select * from get_rows(1, 2) r join t on 1=1"), "r");
    EXPECT_EQ(SqlFirstSourceAlias("select * from docs where 1=1"), "docs");
}

TEST(SqlTextUtils, SmallHelpers) {
    // Indices 1 to 5 give 0 to 64 in steps of 16; the ends 0 and 6 check that values outside give
    // -1.
    const int expected[] = {-1, 0, 16, 32, 48, 64, -1};
    for (int i = 0; i <= 6; ++i) EXPECT_EQ(SoundIndexToBeepType(i), expected[i]) << i;
    TObject a, b;
    TClassMemoTExt m;
    EXPECT_EQ(ObjectInArrayIndex(&b, {&a, &b}), 1);
    EXPECT_FALSE(ObjectInArray(&m, {&a, &b}));
    // The index counts from 0 in the order of the template arguments: a is no TClassMemoTExt but
    // is a TObject, hence 1.
    EXPECT_EQ((InheritsFromAnyIndex<TClassMemoTExt, TObject>(&a)), 1);
    EXPECT_TRUE((InheritsFromAny<TClassMemoTExt>(&m)));
    TableFieldARR f(1);
    f[0].FieldName = "NAME";
    EXPECT_TRUE(TableFieldExists(f, "name"));
    EXPECT_FALSE(TableFieldExists(f, "id"));
}
