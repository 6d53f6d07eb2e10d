// The log tables keep a row's old values but none of its secrets.
#include "db/tests/SchemaQueries.h"

namespace {

// The name goes into the query as a quoted literal, so it must be spelled as the catalogue stores
// it, in upper case like the names in kLogged. The first row is read directly, so the trigger has
// to exist.
QString TriggerSource(TFbDatabase* db, const QString& name)
{
    TFbQueryDataSet ds(db);
    ds.SQL = QStringLiteral("select rdb$trigger_source from rdb$triggers where rdb$trigger_name = '%1'").arg(name);
    ds.Open();
    return ds.Fields(0)->AsString();
}

// Returns the first script whose name matches, or an empty string, which the upgrade test asserts
// against before running it.
QString LogSecretsScript()
{
    for (const auto& s : BuiltInSchemaScripts())
        if (s.Name.contains(QStringLiteral("log_secrets")))
            return s.Text;
    return QString();
}

// A table, its log, the secret column and a row to change and delete.
struct Logged {
    const char *table, *log, *secret, *trigger, *insert;
};
// Each insert uses id 990001, the id the first test updates, deletes and looks up in the log. The
// secret must be a column of both the table and its log, since the queries use it on both.
const Logged kLogged[] = {
    {"DB_USERS", "DB_USERS_LOGS", "PASS", "DB_USERS_AUD_LOG",
     "insert into db_users (id, name, pass) values (990001, 'Журнал', 'secret-hash-1')"},
    {"ORGS", "ORGS_LOGS", "MDLP_CLIENT_SECRET", "ORGS_AUD_LOG",
     "insert into orgs (id, name, mdlp_client_secret) values (990001, 'Журнал', 'secret-client-1')"},
    {"ORGS_TOKENS", "ORGS_TOKENS_LOGS", "TOKEN", "ORGS_TOKENS_AUD_LOG",
     "insert into orgs_tokens (id, token, token_type) values (990001, 'secret-token-1', 'GISMT_CASH')"},
};

}  // namespace

class SchemaLogSecretsTest : public DbTest {};

TEST_F(SchemaLogSecretsTest, LogRowsKeepTheOldValuesButNoSecret)
{
    for (const Logged& l : kLogged) {
        SCOPED_TRACE(l.table);
        Exec(QString::fromUtf8(l.insert));
        Exec(QStringLiteral("update %1 set %2 = 'secret-2' where id = 990001").arg(l.table, l.secret));
        Exec(QStringLiteral("delete from %1 where id = 990001").arg(l.table));
        // One log row comes from the update and one from the delete. The update replaces the
        // secret itself, so the two rows had different old secrets to leave out.
        EXPECT_EQ(Value(DB(), QStringLiteral("select count(*) from %1 where old_id = 990001").arg(l.log)), 2);
        // There is no filter on the id, so a secret in any row of the log fails the check.
        EXPECT_EQ(Value(DB(), QStringLiteral("select count(*) from %1 where %2 is not null").arg(l.log, l.secret)), 0);
    }
    // The other old values are still logged.
    EXPECT_EQ(Value(DB(), QStringLiteral("select count(*) from db_users_logs where old_id = 990001 and name = 'Журнал'")), 2);
    // The update left token_type alone, so both log rows carry the same old value.
    EXPECT_EQ(Value(DB(), QStringLiteral("select count(*) from orgs_tokens_logs where old_id = 990001 and token_type = 'GISMT_CASH'")), 2);
}

// Secrets an older version logged are cleared by the upgrade step; a second
// run leaves the triggers as they are.
TEST_F(SchemaLogSecretsTest, TheUpgradeStepClearsLoggedSecretsAndRunsTwice)
{
    const QString script = LogSecretsScript();
    ASSERT_FALSE(script.isEmpty());
    QStringList before;
    for (const Logged& l : kLogged) {
        // Writes to the log directly, past the trigger, to get a row that holds a secret. Id
        // 990002 keeps it apart from the rows of the other test.
        Exec(QStringLiteral("insert into %1 (id, old_id, %2) values (gen_id(gen_logs_id, 1), 990002, 'old-secret')").arg(l.log, l.secret));
        // Sources are collected in the order of kLogged, so before[i] belongs to kLogged[i] in the
        // loop below.
        before << TriggerSource(DB(), QString::fromLatin1(l.trigger));
    }
    ApplySqlScript(DB(), script, QStringLiteral("again"));
    for (int i = 0; i < int(std::size(kLogged)); ++i) {
        const Logged& l = kLogged[i];
        SCOPED_TRACE(l.table);
        // Counting by old_id as well shows that the log row stays and just its secret is set to
        // null.
        EXPECT_EQ(Value(DB(), QStringLiteral("select count(*) from %1 where old_id = 990002 and %2 is null").arg(l.log, l.secret)), 1);
        EXPECT_EQ(TriggerSource(DB(), QString::fromLatin1(l.trigger)), before[i]);
        // For DB_USERS this looks for "OLD.PASS," with the comma, in upper case. The line above
        // has compared this source with the one after the script, so the result holds for both.
        EXPECT_FALSE(before[i].contains(QStringLiteral("OLD.%1,").arg(l.secret))) << before[i].toStdString();
    }
}
