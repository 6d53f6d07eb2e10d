// The WHERE, ORDER BY and table-alias routines on the directories' SQL texts.
#include "db/SqlTextUtils.h"

#include <gtest/gtest.h>

// Each text is first read for its alias and main condition, then rewritten and read again, so the
// writing and reading routines are checked against each other.
TEST(RefSqlText, WhereOrderAndAliasOnEveryDirectoryText) {
    // A table without an alias is expected under its own name, and an empty condition means that
    // there is no main WHERE. In the last text the WHERE inside the brackets belongs to the
    // sub-select, so the main condition starts at the bracket and ends before "order by".
    struct Case {
        const char* sql;
        const char* table;
        const char* alias;
        const char* where;
    } cases[] = {
        {"select * from COUNTRIES", "COUNTRIES", "COUNTRIES", ""},
        {"select a.*,b.name as Name_country,b.Name_English as NameEng_country from CITIES a left join countries b "
         "on a.id_countries = b.ID",
         "CITIES", "a", ""},
        {"select a.*,b.name as name_CITY,b.Name_English as NameEng_CITY,c.name as name_country,c.name_english as "
         "NAMEENG_COUNTRY  from BANKS a left join CITIES b on a.id_cities = b.id  left join countries c on "
         "b.id_countries = c.ID",
         "BANKS", "a", ""},
        {"select a.* from ORGS a where a.is_curator=1", "ORGS", "a", "a.is_curator=1"},
        {"select a.*,case ftype when 1 then 'Булева' when 2 then 'Число' when 3 then 'Дата' when 4 then 'Целое "
         "число' else 'Строка' end as name_ftype from ENUMS a ",
         "ENUMS", "a", ""},
        {"select *  from valuta_rate where id_valuta = :id_master", "valuta_rate", "valuta_rate", "id_valuta = :id_master"},
        {"select * from GOODS_MISS g where (select count(*) from x where y=1) > 0 order by g.name", "GOODS_MISS", "g",
         "(select count(*) from x where y=1) > 0"},
    };
    for (const Case& c : cases) {
        const QString sql = QString::fromUtf8(c.sql);
        EXPECT_EQ(SqlTableAlias(sql, QString::fromUtf8(c.table)), QString::fromUtf8(c.alias)) << c.sql;
        EXPECT_EQ(SqlMainWhereClause(sql), QString::fromUtf8(c.where)) << c.sql;
        // This adds a WHERE where there was none and replaces the one that was there; both must
        // read back as X=1 alone.
        const QString added = ReplaceSqlMainWhereClause(sql, QStringLiteral("X=1"));
        EXPECT_EQ(SqlMainWhereClause(added), QStringLiteral("X=1")) << c.sql;
        EXPECT_EQ(SqlOrderByClause(ReplaceSqlOrderByClause(added, QStringLiteral("upper(a.NAME)"))),
                  QStringLiteral("upper(a.NAME)"));
    }
    // The alias is also found for a joined table, not only for the first one.
    EXPECT_EQ(SqlTableAlias(QStringLiteral("select * from CITIES a join countries b on 1=1"), QStringLiteral("countries")),
              QStringLiteral("b"));
    // A table the statement does not mention gives an empty alias.
    EXPECT_EQ(SqlTableAlias(QStringLiteral("select * from CITIES"), QStringLiteral("BANKS")), QString());
    // A new WHERE goes before ORDER BY; the ORDER BY stays.
    const QString s = ReplaceSqlMainWhereClause(QStringLiteral("select * from T a order by a.name"), QStringLiteral("a.id=1"));
    EXPECT_EQ(s, QStringLiteral("select * from T a\nwhere a.id=1\norder by a.name"));
    EXPECT_EQ(SqlOrderByClause(s), QStringLiteral("a.name"));
    // Comment blocks inside the clause belong to it.
    const QString blocks = QStringLiteral("select * from T a where (x=1) and /*SUB_TEXT*/ upper(a.NAME) like :sub_text/**/ order by 1");
    EXPECT_EQ(SqlMainWhereClause(blocks), QStringLiteral("(x=1) and /*SUB_TEXT*/ upper(a.NAME) like :sub_text/**/"));
    // An empty condition removes the WHERE keyword together with its clause, marked blocks
    // included, and leaves the ordering.
    EXPECT_EQ(ReplaceSqlMainWhereClause(blocks, QString()), QStringLiteral("select * from T a\norder by 1"));
}
