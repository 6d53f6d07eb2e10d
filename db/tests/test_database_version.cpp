/*
 * Checks against a live Firebird database how it is brought up to the schema version the program
 * requires. The fixture turns the yes/no question and the alerts into lists and puts the program's
 * file name in a temporary folder, where the update logs then appear. A test wraps a connection in
 * TestDM and hands it to CheckDatabaseVersion, adding invented scripts after the built-in ones
 * where it needs an upgrade to be due. The outcome is read back from the stored version, the
 * tables, the recorded messages and the logs. The last two tests instead run one built-in script
 * through ExecuteUpdate on a database made at an older version.
 */
#include "core/AnsiCodec.h"
#include "core/CommandLine.h"
#include "core/DataFolder.h"
#include "core/ErrorHandler.h"
#include "db/DBThread.h"
#include "db/DatabaseVersion.h"
#include "db/testing/DbTestFixture.h"
#include "db/znFib.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {
// One message caught by the hint handler. It is filled by position as {message, header, kind}, so
// the field order matters.
struct Alert {
    QString Msg, Header;
    TMsgDlgType Kind;
};

// Lends an existing connection to the upgrade code. The pointer is not owned, so the TFbDatabase
// has to outlive this object.
class TestDM : public IDMFibInterface {
public:
    explicit TestDM(TFbDatabase* db) : m_db(db) {}
    TFbDatabase* GetFibDB() override { return m_db; }
    // Ignores its argument and reopens the same TFbDatabase object, so pointers to it stay valid
    // across a reconnect while the attachment behind it is a new one.
    void Connect(bool) override {
        m_db->Close();
        m_db->Open();
    }
    int connects = 0;

private:
    TFbDatabase* m_db;
};

class DatabaseVersionTest : public DbTest {
protected:
    void SetUp() override {
        SetAppArguments({QStringLiteral("orvcash")});
        // The tests look for logs/update_logs under this folder, so each test sees just the logs
        // of its own run.
        SetAppFileName(tmp.filePath(QStringLiteral("orvcash")));
        confirmAnswer = 1;
        questions.clear();
        alerts.clear();
        // The answer is read when the question is put, so a test can change confirmAnswer between
        // two checks: 1 agrees, 2 refuses.
        SetDatabaseVersionUI({[this](const QString& q) {
                                  questions << q;
                                  return confirmAnswer;
                              },
                              nullptr});
        SetHintHandler([this](const QString& m, const QString& h, int, const QString&, TMsgDlgType k) -> QObject* {
            alerts.append({m, h, k});
            return nullptr;
        });
        // The suite's database stands at the version this build requires.
        Exec(QStringLiteral("update DB_VARS set DB_VERSION = %1").arg(GET_DATABASE_VERSIONS_MAX()));
    }
    void TearDown() override {
        // Both handlers capture this fixture, which gtest destroys after the test; left installed,
        // they would point at a dead object.
        SetHintHandler({});
        SetDatabaseVersionUI({});
        SetAppFileName(QString());
    }
    // Reads through the suite's own connection, even in a test that gives the upgrade code another
    // login or database.
    int64_t Version() { return GetStoredDatabaseVersion(DB()); }
    bool Table(const char* name) { return FibTableExists(DB(), QString::fromLatin1(name)); }
    QTemporaryDir tmp;
    int confirmAnswer = 1;
    QStringList questions;
    QList<Alert> alerts;
};
}  // namespace

TEST_F(DatabaseVersionTest, BuiltInResourceHoldsTheSchemaScripts) {
    QList<TSchemaScript> packed = DatabaseVersionScripts();
    QList<TSchemaScript> files = BuiltInSchemaScripts();
    // The sizes must agree before the loop, which indexes both lists with one counter.
    ASSERT_EQ(packed.size(), files.size());
    for (int i = 0; i < packed.size(); ++i) {
        EXPECT_EQ(packed[i].Version, files[i].Version);
        EXPECT_EQ(packed[i].Text, files[i].Text) << files[i].Name.toStdString();
    }
    // The required version is that of the last script in the list, which is why other tests append
    // their higher versions at the end.
    EXPECT_EQ(GET_DATABASE_VERSIONS_MAX(), files.last().Version);

    // Up to date: no question, no log.
    TestDM dm(DB());
    CheckDatabaseVersion(&dm);
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_FALSE(QDir(tmp.filePath(QStringLiteral("logs/update_logs"))).exists());
}

TEST_F(DatabaseVersionTest, FailureHalfWayLeavesThePreviousVersionAndRetrySucceeds) {
    TestDM dm(DB());
    // Taken from the database, not written as a number, so the invented versions stay above the
    // built-in ones as scripts are added.
    const int base = int(Version());
    QList<TSchemaScript> scripts = BuiltInSchemaScripts();
    const int v1 = base + 1, v2 = base + 2;
    // Two valid statements come before the failing insert, so the checks below can tell a rollback
    // of the whole version from a stop at the bad line.
    scripts.append({v1, QStringLiteral("V1"),
                    QStringLiteral("create table UPG_A (ID integer);\n"
                                   "alter table UPG_A add NAME varchar(20);\n"
                                   "insert into NO_SUCH_TABLE (ID) values (1);\n")});
    scripts.append({v2, QStringLiteral("V2"), QStringLiteral("create table UPG_B (ID integer);\n")});

    CheckDatabaseVersion(&dm, &scripts);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith(QStringLiteral("Версия текущей базы данных (") + QString::number(base) +
                                        QStringLiteral(") ниже версии,\r")));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].Header, QStringLiteral("Ошибка при проверке версии базы данных"));
    EXPECT_TRUE(alerts[0].Msg.startsWith(QStringLiteral("Ошибка при исполнении скрипта, смотрите лог выполнения в файле ")));
    EXPECT_TRUE(alerts[0].Msg.contains(QStringLiteral("Версия ") + QString::number(v1)));
    EXPECT_TRUE(alerts[0].Msg.contains(QStringLiteral("insert into NO_SUCH_TABLE")));
    EXPECT_EQ(Version(), base);
    EXPECT_FALSE(Table("UPG_A"));  // nothing of the failed version stays
    EXPECT_FALSE(Table("UPG_B"));  // later versions are not tried
    // The failed run already took the plain name, so the next free one carries a suffix: for v1 =
    // 600, update_database.600.log exists and update_database.600_1.log is offered. The retry then
    // writes to that name.
    QString log1 = UpdateLogFileName(v1);
    EXPECT_TRUE(log1.endsWith(QStringLiteral("update_database.") + QString::number(v1) + QStringLiteral("_1.log")));

    // The script is mended; the retry applies both versions.
    scripts[scripts.size() - 2].Text = QStringLiteral("create table UPG_A (ID integer);\n"
                                                      "alter table UPG_A add NAME varchar(20);\n");
    alerts.clear();
    CheckDatabaseVersion(&dm, &scripts);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].Msg, QStringLiteral("Обновление базы завершено"));
    EXPECT_EQ(Version(), v2);
    EXPECT_TRUE(Table("UPG_A"));
    EXPECT_TRUE(Table("UPG_B"));
    QDir logs(tmp.filePath(QStringLiteral("logs/update_logs")));
    QStringList names = logs.entryList(QDir::Files, QDir::Name);
    // In name order "." sorts before "_", which puts the failed run's log first and the retry's
    // second. names[0] below relies on this.
    EXPECT_EQ(names, (QStringList{QStringLiteral("update_database.%1.log").arg(v1),
                                  QStringLiteral("update_database.%1_1.log").arg(v1),
                                  QStringLiteral("update_database.%1.log").arg(v2)}));
    QFile f(logs.filePath(names[0]));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Стартуем...")));
    EXPECT_TRUE(text.contains(QStringLiteral("При выполнении данной команды скрипта insert into NO_SUCH_TABLE")));

    // A script split by COMMIT resumes after its last committed part.
    const int v3 = v2 + 1;
    // The first run commits the table and fails in the second part. The retry has to skip the
    // first part, or its create table would fail on the existing UPG_C.
    scripts.append({v3, QStringLiteral("V3"),
                    QStringLiteral("create table UPG_C (ID integer);\nCOMMIT;\ninsert into UPG_C (ID) values (1);\n"
                                   "insert into NO_SUCH_TABLE (ID) values (1);\n")});
    alerts.clear();
    CheckDatabaseVersion(&dm, &scripts);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].Kind, mtError);
    // The committed first part does not raise the version; the number moves when the whole script
    // is through.
    EXPECT_EQ(Version(), v2);
    scripts.last().Text = QStringLiteral("create table UPG_C (ID integer);\nCOMMIT;\ninsert into UPG_C (ID) values (1);\n");
    alerts.clear();
    CheckDatabaseVersion(&dm, &scripts);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].Msg, QStringLiteral("Обновление базы завершено"));
    EXPECT_EQ(Version(), v3);
    // One row shows that the insert of the failed attempt was rolled back and the retry's ran
    // once; 2 would mean the first had survived.
    EXPECT_EQ(FibQueryValueDB(QStringLiteral("select count(*) from UPG_C"), {}, DB()).ToInt64(), 1);
}

TEST_F(DatabaseVersionTest, QuestionSwitchAndOwnConnections) {
    TestDM dm(DB());
    const int base = int(Version());
    QList<TSchemaScript> scripts = BuiltInSchemaScripts();
    scripts.append({base + 10, QStringLiteral("X"), QStringLiteral("create table UPG_X (ID integer);")});
    confirmAnswer = 2;  // "Нет"
    CheckDatabaseVersion(&dm, &scripts);
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(Version(), base);
    // With the answer set back to 1, a question would lead to an upgrade. The count staying at 1,
    // from the refusal above, shows that the switch prevents even the question.
    SetAppArguments({QStringLiteral("orvcash"), QStringLiteral("-NOCHECKDBVERSION")});
    confirmAnswer = 1;
    CheckDatabaseVersion(&dm, &scripts);
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(Version(), base);

    // The program's own background attachments are not "other users".
    auto second = NewConnection();
    RegisterOwnAttachment(second->AttachmentID());
    EXPECT_EQ(dm.GetOtherConnectionsCount(DB()), 0);
    EXPECT_TRUE(WaitForOtherConnections(&dm));
    // Withdrawn while the connection is still open, so the registration does not outlast it.
    UnregisterOwnAttachment(second->AttachmentID());
}

// The workstations' shared login of a shop owns nothing and may not change
// the schema: it is told who brings the database up to date and with which
// command, is asked nothing, and the database stays as it was.
TEST_F(DatabaseVersionTest, ALoginThatOwnsNothingIsToldWhoUpgradesTheDatabaseAndHow) {
    TestLogin login(*Database());
    // Firebird gives a login no rights on another owner's table, so without this grant it could
    // not read the stored version.
    Exec(QStringLiteral("grant select on DB_VARS to user ") + login.Name());
    auto db = login.Connect();
    EXPECT_FALSE(MayChangeSchema(db.get()));
    EXPECT_TRUE(MayChangeSchema(DB()));
    TestDM dm(db.get());
    const int base = int(Version());
    QList<TSchemaScript> scripts = BuiltInSchemaScripts();
    scripts.append({base + 1, QStringLiteral("X"), QStringLiteral("create table UPG_BY_OWNER (ID integer);")});
    CheckDatabaseVersion(&dm, &scripts);
    EXPECT_TRUE(questions.isEmpty());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].Kind, mtError);
    // This compares with the output of the same function that words the message, so the next check
    // spells out the command itself.
    EXPECT_EQ(alerts[0].Msg, SchemaUpgradeByOwnerText(base, base + 1, login.Name(), Database()->ConnectString()));
    EXPECT_TRUE(alerts[0].Msg.contains(QStringLiteral("orv_shop --upgrade ") + Database()->ConnectString()));
    EXPECT_EQ(Version(), base);
    EXPECT_FALSE(Table("UPG_BY_OWNER"));
    EXPECT_FALSE(QDir(tmp.filePath(QStringLiteral("logs/update_logs"))).exists());
}

TEST_F(DatabaseVersionTest, NewDatabaseGetsTheWholeSchema) {
    QTemporaryDir dir;
    TFbDatabase db;
    Database()->Configure(&db);
    QString path = QDir(Database()->Folder()).filePath(QStringLiteral("fresh.fdb"));
    // With a test server the name takes Firebird's host:path form; otherwise the plain file path
    // is used.
    db.DatabaseName = TestServer::Enabled() ? TestServer::Host() + u':' + path : path;
    // Set before the file is created. Unforced writes may be lost in a crash, which does not
    // matter for a database dropped at the end.
    db.ForcedWrites = false;
    db.CreateDatabase();
    TestDM dm(&db);
    CheckDatabaseVersion(&dm);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].Msg, QStringLiteral("Обновление базы завершено"));
    EXPECT_EQ(GetStoredDatabaseVersion(&db), GET_DATABASE_VERSIONS_MAX());
    EXPECT_TRUE(FibTableExists(&db, QStringLiteral("DB_VARS_EXTENDED")));
    db.DropDatabase();
}

// The upgrade that gives sold rows their batch prices fills the rows sold
// before it in place: their bookkeeping columns stay, nothing is logged, and
// the row triggers it switched off for that are on again.
TEST_F(DatabaseVersionTest, SoldRowsGetTheirBatchPricesOnUpgrade) {
    // One version short of the script under test, so rows can be sold under the old schema first.
    TestDatabase old(547);
    TFbDatabase* db = old.DB();
    const auto one = [db](const QString& sql) { return FibQueryValueDB(sql, {}, db); };
    // Commits each statement by itself, so the rows are visible to the later transactions of the
    // upgrade and the checks.
    const auto exec = [db](const QString& sql) {
        TFbTransaction tr(nullptr, db);
        tr.StartTransaction();
        db->ExecuteImmediate(sql, &tr);
        tr.Commit();
    };
    exec(QStringLiteral("insert into goods (id, code, name) values (1, 'G', 'Товар')"));
    exec(QStringLiteral("insert into orgs (id, code, name, is_storage) values (1000, 'ST', 'Склад', 1)"));
    exec(QStringLiteral("insert into in_invoices (id, date_doc, id_storage) values (1, '2026-01-10', 1000)"));
    // The batch: its price 10.5 and price_out 14.25 are the values the upgrade must copy to the
    // row sold from it.
    exec(QStringLiteral("insert into in_invoices_rows (id, id_in_invoices, id_goods, quantity, price, price_out) "
                        "values (1, 1, 1, 5, 10.5, 14.25)"));
    exec(QStringLiteral("insert into out_invoices (id, date_doc, id_storage) values (1, '2026-01-11', 1000)"));
    exec(QStringLiteral("insert into out_invoices_rows (id, id_out_invoices, id_in_invoices_rows, id_goods, quantity, price) "
                        "values (1, 1, 1, 1, 2, 14.25)"));
    // This sold row names no incoming row, so there is no batch to take prices from and its
    // batch_price must stay null.
    exec(QStringLiteral("insert into out_invoices_rows (id, id_out_invoices, id_goods, quantity, price) values (2, 1, 1, 1, 3)"));
    const QString stamp = QStringLiteral("select sid || ' ' || regdt || ' ' || summary_price from out_invoices_rows where id = 1");
    const QString before = one(stamp).ToString();
    // Counted after the inserts, so any further log row would come from the upgrade.
    const int64_t logs = one(QStringLiteral("select count(*) from out_invoices_rows_logs")).ToInt64();

    TestDM dm(db);
    // Runs version 548 alone; CheckDatabaseVersion would go on to the newest version and mix in
    // the effects of later scripts.
    for (const TSchemaScript& s : BuiltInSchemaScripts())
        if (s.Version == 548) ExecuteUpdate(s.Version, s.Text, &dm);
    EXPECT_EQ(GetStoredDatabaseVersion(db), 548);
    // The upgraded columns keep four decimals, so 10.5 reads back as 10.5000 and 14.25 as 14.2500.
    EXPECT_EQ(one(QStringLiteral("select batch_price || '/' || batch_price_out from out_invoices_rows where id = 1")).ToString(),
              QStringLiteral("10.5000/14.2500"));
    EXPECT_TRUE(one(QStringLiteral("select batch_price from out_invoices_rows where id = 2")).IsNull());
    EXPECT_EQ(one(stamp).ToString(), before);
    EXPECT_EQ(one(QStringLiteral("select count(*) from out_invoices_rows_logs")).ToInt64(), logs);
    // Firebird marks a switched-off trigger with 1 here and stores unquoted table names in
    // capitals, hence the spelling of the name.
    EXPECT_EQ(one(QStringLiteral("select count(*) from rdb$triggers where rdb$relation_name = 'OUT_INVOICES_ROWS' "
                                 "and rdb$trigger_inactive = 1")).ToInt64(), 0);
}

TEST_F(DatabaseVersionTest, OrganisationsGetTheirMdlpIdIndexesOnUpgrade) {
    TestDatabase old(550);
    TFbDatabase* db = old.DB();
    const auto one = [db](const QString& sql) { return FibQueryValueDB(sql, {}, db); };
    // Counts index segments, one for each column of an index. Two single-column indexes give 2,
    // and so would one index over both columns.
    const QString indexes = QStringLiteral(
        "select count(*) from rdb$index_segments s join rdb$indices i on i.rdb$index_name = s.rdb$index_name "
        "where i.rdb$relation_name = 'ORGS' and s.rdb$field_name in ('MDLP_STORAGE_ID', 'MDLP_SYS_ID')");
    // Shows that the old schema lacks the indexes, so the 2 found later is the work of the script.
    EXPECT_EQ(one(indexes).ToInt64(), 0);
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    db->ExecuteImmediate(QStringLiteral("insert into orgs (id, code, name, mdlp_storage_id, mdlp_sys_id) "
                                        "values (7, 'O', 'Аптека', '00000000100001', 'sys-7')"),
                         &tr);
    // Committed before the upgrade, so the indexes are built over a row that already exists.
    tr.Commit();

    TestDM dm(db);
    for (const TSchemaScript& s : BuiltInSchemaScripts())
        if (s.Version == 551) ExecuteUpdate(s.Version, s.Text, &dm);
    EXPECT_EQ(GetStoredDatabaseVersion(db), 551);
    EXPECT_EQ(one(indexes).ToInt64(), 2);
    // Looks the older row up by both indexed columns; the answer must be its id, 7.
    EXPECT_EQ(one(QStringLiteral("select id from orgs where mdlp_storage_id = '00000000100001' and mdlp_sys_id = 'sys-7'"))
                  .ToInt64(),
              7);
}
