// Identifiers of a chain of shops: every before-insert trigger that draws a
// row's ID from a sequence composes it as value * CNT_STORAGES + STID.
#include "db/testing/DbTestFixture.h"

#include <QFile>
#include <QRegularExpression>

namespace {

std::vector<std::vector<Variant>> Rows(TFbDatabase* db, const QString& sql) {
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(sql);
    q.ExecQuery();
    std::vector<std::vector<Variant>> rows;
    while (q.Open() && !q.Eof()) {
        rows.push_back(q.RowValues());
        q.Next();
    }
    tr.Commit();
    return rows;
}

// Name and source of every user trigger that fires before insert and draws
// a sequence value into NEW.ID.
std::vector<std::pair<QString, QString>> IdTriggers(TFbDatabase* db) {
    std::vector<std::pair<QString, QString>> out;
    for (const auto& r : Rows(db, QStringLiteral(
             "select trim(rdb$trigger_name), rdb$trigger_source from rdb$triggers "
             "where rdb$trigger_type in (1, 17, 25, 113) and coalesce(rdb$system_flag, 0) = 0 "
             "order by 1")))
        if (r[1].ToString().contains(QRegularExpression(QStringLiteral("NEW\\.ID\\s*=\\s*GEN_ID\\("),
                                                         QRegularExpression::CaseInsensitiveOption)))
            out.emplace_back(r[0].ToString(), r[1].ToString());
    return out;
}

QString UpgradeScript() {
    for (const auto& s : BuiltInSchemaScripts())
        if (s.Name.contains(QStringLiteral("composed_ids"))) return s.Text;
    return QString();
}

}  // namespace

class SchemaIdsTest : public DbTest {};

TEST_F(SchemaIdsTest, EveryIdTriggerComposesTheIdAndASecondRunChangesNothing) {
    auto before = IdTriggers(DB());
    ASSERT_GT(before.size(), size_t(130));
    for (const auto& [name, src] : before) {
        EXPECT_TRUE(src.contains(QStringLiteral("CNT_STORAGES"), Qt::CaseInsensitive)) << name.toStdString();
        EXPECT_EQ(src.count(QStringLiteral("GEN_ID("), Qt::CaseInsensitive), 1) << name.toStdString();
    }
    QString script = UpgradeScript();
    ASSERT_FALSE(script.isEmpty());
    ApplySqlScript(DB(), script, QStringLiteral("again"));
    auto after = IdTriggers(DB());
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i].second, before[i].second) << after[i].first.toStdString();
}

TEST_F(SchemaIdsTest, IdsEndInTheDatabasesStidAndKeepTheirMeaningForOneShop) {
    // One shop: the sequence value itself.
    Exec(QStringLiteral("insert into countries (name) values ('Один')"));
    auto one = Rows(DB(), QStringLiteral("select id, gen_id(gen_countries_id, 0) from countries where name = 'Один'"));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0][0].ToInt64(), one[0][1].ToInt64());

    Exec(QStringLiteral("update db_vars set cnt_storages = 100, stid = 7"));
    Exec(QStringLiteral("insert into countries (name) values ('Два')"));
    Exec(QStringLiteral("insert into banks (name) values ('Банк')"));
    auto rows = Rows(DB(), QStringLiteral(
        "select (select id from countries where name = 'Два'), gen_id(gen_countries_id, 0), "
        "(select id from banks where name = 'Банк') from rdb$database"));
    Exec(QStringLiteral("update db_vars set cnt_storages = 1, stid = 0"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].ToInt64(), rows[0][1].ToInt64() * 100 + 7);
    EXPECT_EQ(rows[0][0].ToInt64() % 100, 7);
    EXPECT_EQ(rows[0][2].ToInt64() % 100, 7);
}
