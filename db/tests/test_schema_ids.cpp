// Identifiers of a chain of shops: every before-insert trigger that draws a
// row's ID from a sequence composes it as value * CNT_STORAGES + STID.
#include "db/tests/SchemaQueries.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// Name and source of every user trigger that fires before insert and draws
// a sequence value into NEW.ID.
std::vector<std::pair<QString, QString>> IdTriggers(TFbDatabase* db) {
    std::vector<std::pair<QString, QString>> out;
    TFbQueryDataSet ds(db);
    // In Firebird the types are before insert alone (1), with update (17), with delete (25) and
    // with both (113). Sorting by name lets two runs be compared index by index.
    ds.SQL = QStringLiteral(
        "select trim(rdb$trigger_name), rdb$trigger_source from rdb$triggers "
        "where rdb$trigger_type in (1, 17, 25, 113) and coalesce(rdb$system_flag, 0) = 0 order by 1");
    // GEN_ID must directly follow the equals sign. A trigger that put a bracket or another term
    // first would drop out of the list.
    static const QRegularExpression draw(QStringLiteral("NEW\\.ID\\s*=\\s*GEN_ID\\("), QRegularExpression::CaseInsensitiveOption);
    for (ds.Open(); !ds.Eof(); ds.Next())
        if (ds.Fields(1)->AsString().contains(draw)) out.emplace_back(ds.Fields(0)->AsString(), ds.Fields(1)->AsString());
    return out;
}

// Takes the first built-in script whose name holds the fragment. An empty result means there is
// none, and the caller asserts on that.
QString UpgradeScript() {
    for (const auto& s : BuiltInSchemaScripts())
        if (s.Name.contains(QStringLiteral("composed_ids"))) return s.Text;
    return QString();
}

}  // namespace

class SchemaIdsTest : public DbTest {};

TEST_F(SchemaIdsTest, EveryIdTriggerComposesTheIdAndASecondRunChangesNothing) {
    auto before = IdTriggers(DB());
    // Without a lower bound the loop below would pass on an empty list.
    ASSERT_GT(before.size(), size_t(130));
    for (const auto& [name, src] : before) {
        EXPECT_TRUE(src.contains(QStringLiteral("CNT_STORAGES"), Qt::CaseInsensitive)) << name.toStdString();
        EXPECT_EQ(src.count(QStringLiteral("GEN_ID("), Qt::CaseInsensitive), 1) << name.toStdString();
    }
    QString script = UpgradeScript();
    ASSERT_FALSE(script.isEmpty());
    // The triggers already hold the composed form here, so the script has to leave their sources
    // as they are.
    ApplySqlScript(DB(), script, QStringLiteral("again"));
    auto after = IdTriggers(DB());
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i].second, before[i].second) << after[i].first.toStdString();
}

TEST_F(SchemaIdsTest, IdsEndInTheDatabasesStidAndKeepTheirMeaningForOneShop) {
    // One shop: the sequence value itself.
    Exec(QStringLiteral("insert into countries (name) values ('Один')"));
    // GEN_ID with step 0 reads the sequence without advancing it, so it gives the value the insert
    // has just drawn.
    EXPECT_EQ(Value(DB(), QStringLiteral("select id from countries where name = 'Один'")),
              Value(DB(), QStringLiteral("select gen_id(gen_countries_id, 0) from rdb$database")));

    Exec(QStringLiteral("update db_vars set cnt_storages = 100, stid = 7"));
    Exec(QStringLiteral("insert into countries (name) values ('Два')"));
    Exec(QStringLiteral("insert into banks (name) values ('Банк')"));
    const int64_t country = Value(DB(), QStringLiteral("select id from countries where name = 'Два'"));
    const int64_t drawn = Value(DB(), QStringLiteral("select gen_id(gen_countries_id, 0) from rdb$database"));
    const int64_t bank = Value(DB(), QStringLiteral("select id from banks where name = 'Банк'"));
    // The IDs and the sequence value are already read, so the one-shop settings can go back before
    // the checks.
    Exec(QStringLiteral("update db_vars set cnt_storages = 1, stid = 0"));
    // A drawn value of 5 would give 5 * 100 + 7 = 507, and 507 % 100 is 7 again.
    EXPECT_EQ(country, drawn * 100 + 7);
    EXPECT_EQ(country % 100, 7);
    // Banks get the same ending as countries, whatever value was drawn for them.
    EXPECT_EQ(bank % 100, 7);
}
