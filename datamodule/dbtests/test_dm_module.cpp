// The data module on embedded Firebird: statements and their transaction
// rules, events, named locks and generators across two attachments (two
// workstations), the after-connect set-up, metadata checks, enumerations,
// notifications, packed data and the admin tools.
#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "core/MathUtils.h"
#include "core/Wait.h"
#include "core/Zip.h"
#include "datamodule/AdminTools.h"
#include "datamodule/DMThreadHook.h"
#include "datamodule/DataModule.h"
#include "datamodule/DbVarsAccess.h"
#include "datamodule/Enums.h"
#include "datamodule/Generators.h"
#include "datamodule/MetaCache.h"
#include "datamodule/Notify.h"
#include "datamodule/PackData.h"
#include "datamodule/ReportSwitches.h"
#include "datamodule/SqlFragments.h"
#include "db/testing/DbTestFixture.h"
#include "settings/AppIniFile.h"
#include "settings/DbVars.h"
#include "settings/MyDBIniFile.h"
#include "settings/ShopDatabase.h"
#include "datamodule/tests/ErrorOf.h"
#include "core/tests/TestEvents.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

namespace {
// Collects the texts of all hints shown while it lives, so that a test can check what the user
// would have been told. The handler is global and holds a pointer to this object, so keep one at a
// time and do not copy it.
struct Hints {
    QStringList texts;
    Hints() {
        SetHintHandler([this](const QString& Msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
            texts << Msg;
            return nullptr;
        });
    }
    // The handler captured this; left installed, the next hint would append to a destroyed list.
    ~Hints() { SetHintHandler({}); }
};

}  // namespace

class DmModuleTest : public DbTest {
public:
    static void SetUpTestSuite() {
        // Waits ask the application whether it is closing.
        static int argc = 1;
        // QCoreApplication keeps references to argc and argv for as long as it lives, so both are
        // static and not locals of this method.
        static char arg0[] = "datamodule_db_tests";
        static char* argv[] = {arg0, nullptr};
        // An application may already exist in the process, and Qt allows only one. The one made
        // here is deliberately not freed, as later suites go on using it.
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        // Goes first, because the Exec calls below need the database it prepares.
        DbTest::SetUpTestSuite();
        // The rows 1 to 3 are shared by the whole suite and the counts in the tests rely on them.
        // A test that adds rows takes ids from 10 upwards and deletes them at its end.
        Exec(QStringLiteral("create table DM_T (ID integer not null primary key, NAME varchar(30), DT date)"));
        Exec(QStringLiteral("insert into DM_T (ID, NAME) values (1, 'a')"));
        Exec(QStringLiteral("insert into DM_T (ID, NAME) values (2, 'b')"));
        Exec(QStringLiteral("insert into DM_T (ID, NAME) values (3, 'c')"));
    }

protected:
    // Each call gives a module with its own two attachments, which is how a test gets two
    // workstations on one database. The connection parameters have to be set before Connect.
    static std::unique_ptr<TDM> MakeDM() {
        auto dm = std::make_unique<TDM>();
        Database()->Configure(dm->FibDB());
        Database()->Configure(dm->UIBDB());
        dm->Connect(false);
        return dm;
    }
    // Counts through the connection of the fixture and not through a module's, so it sees only
    // what the tested code has committed.
    static int64_t Count(const QString& where) {
        return FibQueryValueDB(QStringLiteral("select count(*) from DM_T where ") + where, {}, DB()).ToInt64();
    }
};

TEST_F(DmModuleTest, ReadsBindPositionallyAndByName) {
    auto dm = MakeDM();
    TStatements& st = dm->Statements();
    // :ID appears twice but is one parameter; the surplus value is ignored.
    const QString sql = QStringLiteral("select count(*) from DM_T where ID = :ID or ID + 0 = :ID or NAME = :NAME");
    // Bound as ID = 1 and NAME = 'c', this counts the rows 1 and 3. The call after it binds 2 and
    // NULL; a comparison with NULL is not true, so only row 2 is left.
    EXPECT_EQ(st.QueryValue(sql, {Variant(1), Variant("c"), Variant(99)}).ToInt(), 2);
    // The cached statement is reused with other values.
    EXPECT_EQ(st.QueryValue(sql, {Variant(2), Variant::Null()}).ToInt(), 1);
    // In the call by name that follows only NAME gets a value, 'b'. ID stays NULL and matches
    // nothing, so the count is row 2 alone.
    EXPECT_GE(dm->FPreparedQ()->Count(), 1);
    // Named: case ignored, unknown names skipped (NAME stays NULL).
    EXPECT_EQ(st.QueryValueByName(sql, {QStringLiteral("nAmE"), QStringLiteral("nothing")}, {Variant("b"), Variant(1)})
                  .ToInt(),
              1);
    // A query without a row gives NULL, not an error.
    EXPECT_TRUE(st.QueryValue(QStringLiteral("select NAME from DM_T where ID = ?"), {Variant(404)}).IsNull());

    const TVariantDynArray row = st.QueryValues(QStringLiteral("select ID, NAME from DM_T where ID = :ID"), {Variant(2)});
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(row[1].ToString(), QStringLiteral("b"));
    const TVariantDynArray col = st.QueryValuesRows(QStringLiteral("select NAME from DM_T where ID <= 3 order by ID"));
    ASSERT_EQ(col.size(), 3u);
    EXPECT_EQ(col[2].ToString(), QStringLiteral("c"));
    // The first index is the column and the second the row, both from 0: two columns give the
    // bound 1, three rows the bound 2, and At(1, 0) is NAME of the first row.
    const Variant all = st.QueryValues2D(QStringLiteral("select ID, NAME from DM_T where ID <= 3 order by ID"));
    EXPECT_EQ(all.HighBound(1), 1);
    EXPECT_EQ(all.HighBound(2), 2);
    EXPECT_EQ(all.At(1, 0).ToString(), QStringLiteral("a"));
    // The caller owns the data set that ReadQuery returns, hence the unique_ptr.
    std::unique_ptr<TClientDataSet> cds(dm->ReadQuery(QStringLiteral("select * from DM_T where ID <= :N"), {Variant(3)}));
    EXPECT_EQ(cds->RecordCount(), 3);

    // The same through the other engine value; a third one is refused.
    SetDMEngineType(enFibPlus);
    // Rows 3 (by ID) and 1 (by NAME) make 2, as the other engine value would count them.
    EXPECT_EQ(st.QueryValue(sql, {Variant(3), Variant("a")}).ToInt(), 2);
    SetDMEngineType(enIB);
    EXPECT_EQ(ErrorOf([&] { st.QueryValue(sql, {}); }),
              QStringLiteral("Не реализовано для данного типа движка баз данных"));
    EXPECT_EQ(ErrorOf([&] { st.CreateQuery(sql, false, nullptr, false); }),
              QStringLiteral("Данный тип движка не предусмотрен в CreateQuery"));
    EXPECT_EQ(ErrorOf([&] { st.CreateDataSet(sql, {}, {}, nullptr); }),
              QStringLiteral("Данный тип движка не предусмотрен в CreateDataSet"));
    // The engine type belongs to the process and not to the module. Left at enIB, the statements
    // of the tests that follow would be refused as well.
    SetDMEngineType(enUIB);
}

// Goes through who ends a transaction: ExecSQL commits what it started itself and leaves alone
// what the caller had already started. The counts in between use another connection, so they tell
// committed rows from pending ones.
TEST_F(DmModuleTest, ExecuteFollowsTheTransactionRules) {
    auto dm = MakeDM();
    TStatements& st = dm->Statements();
    // Own transaction: committed; the RETURNING value is the result.
    EXPECT_EQ(st.ExecSQL(QStringLiteral("insert into DM_T (ID, NAME) values (:ID, :NAME) returning ID"),
                         {Variant(10), Variant("x")})
                  .ToInt(),
              10);
    EXPECT_EQ(Count(QStringLiteral("ID = 10")), 1);
    // A statement without RETURNING has no value to give, so the result is empty.
    EXPECT_TRUE(st.ExecSQL(QStringLiteral("update DM_T set NAME = 'y' where ID = 10")).IsEmpty());
    // A failing statement raises and leaves nothing behind.
    EXPECT_THROW(st.ExecSQL(QStringLiteral("insert into DM_T (ID, NAME) values (:ID, :NAME)"), {Variant(10), Variant("z")}),
                 EDatabaseError);
    EXPECT_EQ(Count(QStringLiteral("NAME = 'z'")), 0);

    // An active transaction is left to the caller.
    std::unique_ptr<TFbTransaction> tr(dm->CreateTransaction(nullptr, true, false));
    // Made with false as the last argument, the transaction waits for an explicit start. Further
    // down the same object is handed over inactive, and there ExecSQL starts and commits it.
    EXPECT_FALSE(tr->Active());
    tr->StartTransaction();
    st.ExecSQL(QStringLiteral("insert into DM_T (ID) values (:ID)"), {Variant(11)}, tr.get());
    EXPECT_TRUE(tr->Active());
    // Had ExecSQL committed in spite of the active transaction, this rollback would come too late
    // and row 11 would be counted.
    tr->Rollback();
    EXPECT_EQ(Count(QStringLiteral("ID = 11")), 0);
    // An inactive one is started and committed.
    st.ExecSQL(QStringLiteral("insert into DM_T (ID) values (:ID)"), {Variant(12)}, tr.get());
    EXPECT_FALSE(tr->Active());
    EXPECT_EQ(Count(QStringLiteral("ID = 12")), 1);

    // A new transaction starts with its first statement; freeing it rolls back.
    {
        std::unique_ptr<TFbTransaction> t2(dm->CreateTransaction(nullptr, true, true));
        // The query works through t2, so it is declared after it and freed before it.
        std::unique_ptr<TFbQuery> q(dm->Statements().CreateUIBQuery(nullptr, t2.get()));
        q->SetSQL(QStringLiteral("insert into DM_T (ID) values (13)"));
        q->ExecQuery();
        EXPECT_TRUE(t2->Active());
        q.reset();
    }
    // Nobody committed t2, so the row inserted in the block has to be gone once the transaction
    // object is freed.
    EXPECT_EQ(Count(QStringLiteral("ID = 13")), 0);
    // Removes the rows 10 and 12, which were really committed, so that the other tests find just
    // the first three again.
    Exec(QStringLiteral("delete from DM_T where ID >= 10"));
}

TEST_F(DmModuleTest, AfterConnectReadsTheDefaultRoundMode) {
    // Written before the module is made, because the value is read while connecting.
    Exec(QStringLiteral("update DB_VARS set DEFAULTROUNDPARAM = 2"));
    EXPECT_TRUE(ReportPrintEnabled());
    EXPECT_TRUE(ReportEditEnabled());
    auto dm = MakeDM();
    EXPECT_EQ(DefaultRoundMode(), 2);
    int afterConnect = 0;
    // Both callbacks are set after the first connect, so the counter and the rights show the
    // effect of the reconnect alone.
    dm->OnAfterConnect = [&] { ++afterConnect; };
    // Grants printing and nothing else. After the reconnect the print switch must therefore stay
    // on and the edit switch go off.
    dm->OnGetAccess = [](const QString& Key) { return Key == QStringLiteral("УСТАНОВКИ:ПЕЧАТЬ"); };
    Exec(QStringLiteral("update DB_VARS set DEFAULTROUNDPARAM = 0"));
    const QString sql = QStringLiteral("select NAME from DM_T where ID = ?");
    // Fills the statement cache on the old attachment; together with the lock taken next it gives
    // the reconnect something to discard.
    EXPECT_EQ(dm->QueryValue(sql, {Variant(1)}).ToString(), QStringLiteral("a"));
    EXPECT_TRUE(dm->LockParam(QStringLiteral("RECONNECT_PROBE")));
    // Runs the set-up again on new attachments: the round mode goes from 2 to the 0 written
    // meanwhile, OnAfterConnect comes exactly once, and the report switches follow OnGetAccess.
    dm->Connect(true);
    EXPECT_EQ(DefaultRoundMode(), 0);
    EXPECT_EQ(afterConnect, 1);
    EXPECT_TRUE(ReportPrintEnabled());
    EXPECT_FALSE(ReportEditEnabled());
    // The switches are global, so they are put back before an assertion could end the test early.
    SetReportSwitches(true, true);
    // Cached statements and held locks do not outlive their attachment.
    EXPECT_EQ(dm->QueryValue(sql, {Variant(2)}).ToString(), QStringLiteral("b"));
    EXPECT_TRUE(dm->LockParam(QStringLiteral("RECONNECT_PROBE")));
    // A module refuses a name it holds already, so the success just before shows that its list of
    // locks was emptied by the reconnect. The true also removes the row from LOCKERS.
    dm->UnLockparam(QStringLiteral("RECONNECT_PROBE"), true);
    EXPECT_TRUE(dm->Connected());
    ASSERT_NE(dm->FIni(), nullptr);
    // Found by the finders when owned by the application root.
    EXPECT_EQ(GET_DB_VARS(DB(), QStringLiteral("DEFAULTROUNDPARAM")).ToInt(), 0);
    EXPECT_EQ(dm->GET_FIB_DB_VARS(QStringLiteral("defaultroundparam")).ToInt(), 0);
    // A text that is no variable name gives an empty value instead of becoming part of a select.
    EXPECT_TRUE(dm->GET_DB_VARS(QStringLiteral("defaultroundparam from DB_VARS union select 1")).IsEmptyOrNull());
}

TEST_F(DmModuleTest, EventsReachTheOtherWorkstation) {
    Hints hints;
    auto a = MakeDM();
    auto b = MakeDM();
    int notified = 0;
    b->OnNotifyLogsInsert = [&] { ++notified; };
    const QString sec = QStringLiteral("common"), key = QStringLiteral("dm_event_probe");
    a->FIni()->WriteString(sec, key, QStringLiteral("1"));
    // Lets b take in the event of the first write before it fills its cache. Arriving later, that
    // event could drop the cached "1" and spoil the check that b still reads the old value.
    b->WaitForEvents(200);
    EXPECT_EQ(b->FIni()->ReadString(sec, key, QString()), QStringLiteral("1"));
    a->FIni()->WriteString(sec, key, QStringLiteral("2"));
    // Before the event is delivered b reads its cache; after it, the new value.
    EXPECT_EQ(b->FIni()->ReadString(sec, key, QString()), QStringLiteral("1"));
    QElapsedTimer t;
    t.start();
    // Events arrive asynchronously, so the test polls until the new value shows and gives up after
    // kTestEventWaitMs, instead of sleeping for a fixed time.
    while (b->FIni()->ReadString(sec, key, QString()) != QStringLiteral("2") && t.elapsed() < kTestEventWaitMs)
        b->WaitForEvents(200);
    EXPECT_EQ(b->FIni()->ReadString(sec, key, QString()), QStringLiteral("2"));

    // Passes 0 and an empty text where there is no mail message and no sender; the row read back
    // below must hold NULL in both columns, not 0 or an empty string.
    EXPECT_TRUE(a->CreateNotify(0, QStringLiteral("Сообщение"), QString(), QStringLiteral("Тема"), atALERT));
    // Delivered by the event loop, as in the program.
    t.restart();
    while (notified == 0 && t.elapsed() < kTestEventWaitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_GE(notified, 1);
    const TVariantDynArray row = FibQueryValuesDB(
        QStringLiteral("select id_mail_messages, notify_log_type, msg, sender from notify_logs where subject = 'Тема'"), {},
        DB());
    ASSERT_EQ(row.size(), 4u);
    EXPECT_TRUE(row[0].IsNull());
    EXPECT_EQ(row[1].ToInt(), int(atALERT));
    EXPECT_TRUE(row[3].IsNull());

    // Firebird delivers a posted event when its transaction commits. Module b has to answer this
    // one with a hint, which the Hints object above collects.
    Exec(QStringLiteral("execute block as begin post_event 'Need shutdown'; end"));
    const QString warning = QStringLiteral("Обновлению программы требуется перезагрузка!\r\nПожалуйста, завершите работу программы!");
    t.restart();
    while (!hints.texts.contains(warning) && t.elapsed() < kTestEventWaitMs) b->WaitForEvents(200);
    EXPECT_TRUE(hints.texts.contains(warning));
}

// A notification is a side effect of other work, so a database that cannot be opened must give
// false here and not an exception that would break off the caller.
TEST_F(DmModuleTest, NotifyFailureIsLoggedNotRaised) {
    TFbDatabase closed;
    closed.DatabaseName = Database()->Folder() + QStringLiteral("/missing.fdb");
    TNotifyParams p;
    p.Msg = QStringLiteral("x");
    EXPECT_FALSE(CreateNotify(&closed, p));
}

// The name is tried from both modules, so the test covers the two refusals: by the holder's own
// list and by the row another attachment has locked.
TEST_F(DmModuleTest, NamedLocksAcrossWorkstations) {
    auto a = MakeDM();
    auto b = MakeDM();
    const QString name = QStringLiteral("DOC_NUMBERS");
    EXPECT_TRUE(a->LockParam(name));
    EXPECT_FALSE(a->LockParam(name));  // held already by this process
    EXPECT_FALSE(b->LockParam(name));  // held by another workstation
    a->UnLockparam(name);
    a->UnLockparam(name);  // not held: nothing
    // Works only because a has let go; its second, superfluous unlock must not have upset
    // anything.
    EXPECT_TRUE(b->LockParam(name));
    b->UnLockparam(name, true);
    // Unlocking with true also deletes the row of the name. It is looked up from a third
    // connection, so the deletion must have been committed.
    EXPECT_TRUE(FibQueryValueDB(QStringLiteral("select id from lockers where name = 'DOC_NUMBERS'"), {}, DB()).IsNull());
}

TEST_F(DmModuleTest, GeneratorsRetryLockConflictsThenGiveUp) {
    auto a = MakeDM();
    auto b = MakeDM();
    // The value is a text and its leading zeros count. That b reads it at once shows that the call
    // commits by itself.
    a->SetDBGenerator(QStringLiteral("INV_NUM"), QStringLiteral("00041"));
    EXPECT_EQ(b->GetDBGenerator(QStringLiteral("INV_NUM")), QStringLiteral("00041"));
    EXPECT_EQ(b->GetDBGenerator(QStringLiteral("NONE_SUCH"), true), QString());
    // A name of blanks is treated like an empty one, in reading as in writing.
    EXPECT_EQ(ErrorOf([&] { a->GetDBGenerator(QStringLiteral(" ")); }),
              QStringLiteral("Пустой параметр в функции GetDBGenerators"));
    EXPECT_EQ(ErrorOf([&] { a->SetDBGenerator(QString(), QStringLiteral("1")); }),
              QStringLiteral("Пустой параметр в функции SetDBGenerators"));

    // Workstation b holds the row; a retries, then reports.
    TFbTransaction hold(nullptr, b->UIBDB());
    hold.SetParams(true, false, false);
    hold.StartTransaction();
    // "with lock" locks the row until hold ends, so each attempt of a to write the same row runs
    // into a conflict.
    FibQueryValueTr(QStringLiteral("select fvalue from db_generators where name = 'INV_NUM' with lock"), {}, &hold);
    // Shortens the wait for the test. The elapsed time checked below must reach these 400 ms, or a
    // would have given up without retrying.
    a->Generators().RetryTimeoutMs = 400;
    QElapsedTimer t;
    t.start();
    const QString err = ErrorOf([&] { a->SetDBGenerator(QStringLiteral("INV_NUM"), QStringLiteral("00042")); });
    EXPECT_GE(t.elapsed(), 400);
    // Only the beginning is compared, since the error text of the database follows it.
    EXPECT_TRUE(err.startsWith(QStringLiteral(
        "Не могу заблокировать данные для проверки следующего номера. Попробуйте повторить позже.\rСообщение: ")))
        << err.toStdString();
    // Frees the row; the very call that failed must now succeed, so the failure has left nothing
    // locked in a.
    hold.Rollback();
    a->SetDBGenerator(QStringLiteral("INV_NUM"), QStringLiteral("00042"));
    EXPECT_EQ(b->GetDBGenerator(QStringLiteral("INV_NUM"), true), QStringLiteral("00042"));
}

TEST_F(DmModuleTest, MetadataChecksNamesBeforeTheyReachSql) {
    auto dm = MakeDM();
    // The table name is taken in any case. The result is the id itself when the row exists and 0
    // when it does not.
    EXPECT_EQ(dm->FindID(QStringLiteral("dm_t"), 2), 2);
    EXPECT_EQ(dm->FindID(QStringLiteral("DM_T"), 404), 0);
    // The name is looked up among the known tables first, so a text with SQL attached fails as an
    // unknown table and no select is built from it.
    EXPECT_EQ(ErrorOf([&] { dm->FindID(QStringLiteral("DM_T where 1=1 --"), 1); }),
              QStringLiteral("Не найдена таблица DM_T where 1=1 --"));
    EXPECT_TRUE(dm->IsProcedure(QStringLiteral("get_rational")));
    EXPECT_FALSE(dm->IsProcedure(QStringLiteral("DM_T")));

    const TableFieldARR fields = dm->GetFields(QStringLiteral("dm_t"));
    ASSERT_EQ(fields.size(), 3u);
    TableFieldREC f;
    EXPECT_TRUE(TMetaCache::GetField(fields, QStringLiteral("name"), f));
    // The length is that of varchar(30) in characters, not in bytes of the character set.
    EXPECT_EQ(f.CharacterLength, 30);
    EXPECT_FALSE(TMetaCache::GetField(fields, QStringLiteral("nope"), f));
    // A failed search also clears the record, which still held NAME from the search before; a
    // caller that ignores the result does not go on with the wrong field.
    EXPECT_TRUE(f.FieldName.isEmpty());

    // Each alias is the field name followed by the table name, which keeps equal fields of joined
    // tables apart. The last list names fields to leave out, here DT, again in any case.
    EXPECT_EQ(dm->GetFieldsSQL(QStringLiteral("DM_T"), {}, false, QString(), QString(), {QStringLiteral("dt")}),
              QStringLiteral("DM_T.ID as ID_DM_T,DM_T.NAME as NAME_DM_T"));
    // With the flag set the names are quoted. The given suffix X replaces the table name in the
    // alias, and the prefix t comes out in upper case.
    EXPECT_EQ(dm->GetFieldsSQL(QStringLiteral("DM_T"), {QStringLiteral("NAME")}, true, QStringLiteral("X"),
                               QStringLiteral("t")),
              QStringLiteral("T.\"NAME\" as \"NAME_X\""));
}

TEST_F(DmModuleTest, ContextVariablesAndTheirComponents) {
    auto dm = MakeDM();
    dm->SetContextVariable(nullptr, csSession, QStringLiteral("DM_PROBE"), Variant(QStringLiteral("7")));
    // Without a component the main connection is used: the next check reads the same value by
    // naming UIBDB.
    EXPECT_EQ(dm->GetContextVariable(nullptr, csSession, QStringLiteral("DM_PROBE")).ToString(), QStringLiteral("7"));
    EXPECT_EQ(dm->GetContextVariable(dm->UIBDB(), csSession, QStringLiteral("DM_PROBE")).ToString(),
              QStringLiteral("7"));
    // Another attachment has its own session.
    EXPECT_TRUE(dm->GetContextVariable(dm->FibDB(), csSession, QStringLiteral("DM_PROBE")).IsNull());
    // A bare component is neither of the module's connections, so there is no session to ask and
    // the answer is NULL.
    TDbComponent other;
    EXPECT_TRUE(dm->GetContextVariable(&other, csSession, QStringLiteral("DM_PROBE")).IsNull());
}

TEST_F(DmModuleTest, EnumerationsAppendWithoutDuplicates) {
    TEnums en(DB());
    // The rates the database is delivered with, one a line.
    EXPECT_EQ(en.GetEnumNDSArr(), (QList<int>{0, 10, 20, -100}));
    // Four calls under three spellings of one name must end in one enumeration with three values:
    // " Упак " is trimmed, and "ШТ" is dropped as a repetition of "шт".
    en.AddEnum(QStringLiteral("units"), QStringLiteral("шт"));
    en.AddEnum(QStringLiteral("UNITS"), QStringLiteral("кг"));
    en.AddEnum(QStringLiteral("units"), QStringLiteral(" Упак "));
    en.AddEnum(QStringLiteral("Units"), QStringLiteral("ШТ"));
    const TEnumParams p = en.GetEnum(QStringLiteral("Units"));
    EXPECT_NE(p.ID, 0);
    EXPECT_EQ(p.Value, QStringLiteral("шт;кг;Упак"));
    EXPECT_EQ(p.Delimiter, QStringLiteral(";"));
    // Stores a list separated by commas behind the back of the class. The delimiter is then taken
    // from the text, so "c" is joined with "," and not with ";".
    FibExecSQLDB(QStringLiteral("update enums set fvalues = 'a, b' where id = ?"), {Variant(p.ID)}, DB());
    en.AddEnum(QStringLiteral("units"), QStringLiteral("c"));
    EXPECT_EQ(en.GetEnum(QStringLiteral("units")).Value, QStringLiteral("a, b,c"));
    QStringList list;
    en.GetEnumList(QStringLiteral("units"), list);
    // The items come out trimmed: the stored text is "a, b,c", with a blank before b.
    EXPECT_EQ(list, (QStringList{"a", "b", "c"}));
    // An unknown name is no error: the id is 0 and the list is empty.
    EXPECT_EQ(en.GetEnum(QStringLiteral("none")).ID, 0);
    EXPECT_TRUE(en.GetEnumArr(QStringLiteral("none")).isEmpty());
}

TEST_F(DmModuleTest, PackedDataInAColumn) {
    TMetaCache meta(DB());
    // Packed data goes into a column of an existing row, so the row is made first and its id
    // passed to the calls below.
    const int64_t id = FibExecSQLDB(
        QStringLiteral("insert into db_files (filename, filesize) values ('pack.test', 0) returning id"), {}, DB())
                           .ToInt64();
    SaveFileToPackDAta(DB(), meta, QStringLiteral("db_files"), QByteArray("<a>1</a>"), QStringLiteral("filedata"),
                       QStringLiteral("C:\\in\\doc.xml"), id);
    // A second file for the same column. It must join the archive and not replace it, as doc.xml
    // is still read back afterwards.
    SaveFileToPackDAta(DB(), meta, QStringLiteral("db_files"), QByteArray("text"), QStringLiteral("filedata"),
                       QStringLiteral("note.txt"), id);
    QByteArray out;
    // The masks are separated by ";" and one match is enough: nothing fits *.csv, while *.xml
    // finds doc.xml, which was saved under a full Windows path.
    LoadFileFromPackData(DB(), meta, QStringLiteral("DB_FILES"), id, out, QStringLiteral("*.csv;*.xml"),
                         QStringLiteral("FILEDATA"));
    EXPECT_EQ(out, QByteArray("<a>1</a>"));
    // The row and its archive exist but hold no such file; the message names the mask, to tell
    // this from the missing row checked next.
    EXPECT_EQ(ErrorOf([&] {
                  LoadFileFromPackData(DB(), meta, QStringLiteral("db_files"), id, out, QStringLiteral("*.pdf"),
                                       QStringLiteral("filedata"));
              }),
              QStringLiteral("Не могу извлечь файл *.pdf из архива (не найден файл?)"));
    EXPECT_EQ(ErrorOf([&] {
                  LoadFileFromPackData(DB(), meta, QStringLiteral("db_files"), 999999, out, QStringLiteral("*.xml"),
                                       QStringLiteral("filedata"));
              }),
              QStringLiteral("Не найдена запись в таблице db_files с ID = 999999"));
    EXPECT_EQ(ErrorOf([&] {
                  LoadFileFromPackData(DB(), meta, QString(), id, out, QStringLiteral("*.xml"),
                                       QStringLiteral("filedata"));
              }),
              QStringLiteral("Не указана таблица в функции LoadFileFromPackData"));
    // Names that are no table or column never reach the SQL text.
    EXPECT_EQ(ErrorOf([&] {
                  LoadFileFromPackData(DB(), meta, QStringLiteral("db_files where 1=1 --"), id, out,
                                       QStringLiteral("*.xml"), QStringLiteral("filedata"));
              }),
              QStringLiteral("Не найдена таблица db_files where 1=1 --"));
    EXPECT_TRUE(ErrorOf([&] {
                    LoadFileFromPackData(DB(), meta, QStringLiteral("db_files"), id, out, QStringLiteral("*.xml"),
                                         QStringLiteral("(select 1 from rdb$database)"));
                }).startsWith(QStringLiteral("Не найдено поле")));
    // Saving does not insert: an id without a row is an error, where a plain update would quietly
    // change nothing.
    EXPECT_EQ(ErrorOf([&] {
                  SaveFileToPackDAta(DB(), meta, QStringLiteral("db_files"), QByteArray("x"),
                                     QStringLiteral("filedata"), QStringLiteral("a.txt"), 999999);
              }),
              QStringLiteral("Не найден ID в таблице db_files в процедуре SaveFileToPackData"));
    // Other suites work with the same catalogue table, so the row must not stay behind.
    Exec(QStringLiteral("delete from db_files where filename = 'pack.test'"));
}

TEST_F(DmModuleTest, ClearGensAsksAndNeedsAnAdministrator) {
    Hints hints;
    // Moves the counter on by 5, so that a reset to 0 can be seen whatever its value was.
    FibQueryValueDB(QStringLiteral("select gen_id(GEN_DOCS_1, 5) from rdb$database"), {}, DB());
    // gen_id with a step of 0 reads the sequence without changing it.
    auto gen1 = [] {
        return FibQueryValueDB(QStringLiteral("select gen_id(GEN_DOCS_1, 0) from rdb$database"), {}, DB()).ToInt64();
    };
    const int64_t before = gen1();
    EXPECT_GE(before, 5);
    // The confirmation would say yes here, so the -1 comes from the missing administrator right
    // alone.
    EXPECT_EQ(ClearGens(DB(), false, [](const QString&) { return true; }), -1);
    EXPECT_TRUE(hints.texts.contains(QStringLiteral("Функция доступна только администраторам.")));
    QString asked;
    EXPECT_EQ(ClearGens(DB(), true, [&](const QString& q) { asked = q; return false; }), -1);
    EXPECT_FALSE(asked.isEmpty());
    // Without a function to ask there is no consent, so this counts as a refusal. The unchanged
    // value checked next covers all three refused calls.
    EXPECT_EQ(ClearGens(DB(), true, nullptr), -1);
    EXPECT_EQ(gen1(), before);
    // The result is the number of sequences reset, which must be all that DocCounterGenerators
    // finds; -1 is kept for a refusal, apart from a count of 0.
    EXPECT_EQ(ClearGens(DB(), true, [](const QString&) { return true; }), DocCounterGenerators(DB()).size());
    EXPECT_GE(DocCounterGenerators(DB()).size(), 10);
    EXPECT_EQ(gen1(), 0);
    EXPECT_TRUE(hints.texts.contains(QStringLiteral("Операция завершена")));
}

TEST_F(DmModuleTest, IndexStatisticsStopsBetweenIndexes) {
    Hints hints;
    TMyWait wait(QStringLiteral("x"), nullptr, nullptr, true);
    // Returns how many indexes were refreshed; the wait window must end up showing the same
    // number.
    const int done = CheckIndexStatistics(DB(), &wait);
    EXPECT_GT(done, 10);
    EXPECT_EQ(wait.AdvancedText(), QString::number(done) + QStringLiteral(" записей"));
    EXPECT_TRUE(hints.texts.contains(QStringLiteral("Операция завершена")));
    // Cleared because the completion hint of the first run is still in the list and would hide
    // whether the stopped run shows one.
    hints.texts.clear();
    TMyWait stopped(QStringLiteral("x"), nullptr, nullptr, true);
    // Stopped before the start, the run must look at the flag before its first index: no index
    // done and no hint of completion.
    stopped.SetStopped(true);
    EXPECT_EQ(CheckIndexStatistics(DB(), &stopped), 0);
    EXPECT_TRUE(hints.texts.isEmpty());
    RecompileAllProcedures();
    EXPECT_EQ(hints.texts, QStringList{QStringLiteral("На данный момент процедура в разработке!")});
}

// The workstations' shared login of a shop owns nothing and works through
// its role: it resets the counters with the right to use the sequences, and
// the index statistics, the owner's to refresh, tell who does it instead of
// reporting success.
TEST_F(DmModuleTest, TheWorkstationsRoleResetsCountersAndIsToldWhoRefreshesStatistics) {
    Hints hints;
    TestLogin login(*Database());
    // The role has to be granted before the login can connect under it.
    GrantWorkstationRole(DB(), QStringLiteral("ORVT_WORKSTATION"), login.Name());
    auto ws = login.Connect(QStringLiteral("ORVT_WORKSTATION"));
    const auto gen1 = [&] {
        return FibQueryValueDB(QStringLiteral("select gen_id(GEN_DOCS_1, 0) from rdb$database"), {}, DB()).ToInt64();
    };
    // Run by the workstation's login and read back by the owner. Sequences work outside
    // transactions, so the new value shows without a commit of this one.
    FibQueryValueDB(QStringLiteral("select gen_id(GEN_DOCS_1, 7) from rdb$database"), {}, ws.get());
    EXPECT_GE(gen1(), 7);
    EXPECT_EQ(ClearGens(ws.get(), true, [](const QString&) { return true; }), DocCounterGenerators(DB()).size());
    EXPECT_EQ(gen1(), 0);
    // The whole list is compared, so a warning beside the completion hint would fail the test too.
    EXPECT_EQ(hints.texts, QStringList{QStringLiteral("Операция завершена")});

    hints.texts.clear();
    TMyWait wait(QStringLiteral("x"), nullptr, nullptr, true);
    // The login does not own the indexes, so none is refreshed. The single hint expected must be
    // the one naming whose task it is, with no message of completion.
    EXPECT_EQ(CheckIndexStatistics(ws.get(), &wait), 0);
    EXPECT_EQ(hints.texts, QStringList{IndexStatisticsByOwnerText(login.Name(), Database()->ConnectString())});
}

TEST_F(DmModuleTest, GroupNamesForEveryCategory) {
    // One category of goods groups is enough to get one column; its id 901 comes back in the alias
    // goods_groups_901.
    Exec(QStringLiteral("insert into goods_groups_cat (id, name) values (901, 'Форма')"));
    const QString sql = GetGoodsGroupsNMAllSQL(DB(), QStringLiteral("g.id"), QString(), false);
    EXPECT_TRUE(sql.contains(QStringLiteral(" as goods_groups_901")));
    // The text is valid SQL in a select.
    EXPECT_NO_THROW(FibQueryValuesDB(QStringLiteral("select g.id") + sql + QStringLiteral(" from rdb$database r left join goods g on 1=0"), {}, DB()));
    Exec(QStringLiteral("delete from goods_groups_cat where id = 901"));
}

TEST_F(DmModuleTest, NamedDatabaseVariables) {
    auto dm = MakeDM();
    TDBVarsAccess& v = dm->Vars();
    dm->SetBadSeriesFindPercent(35);
    // Set and read through the module, then further down through Vars(), so both ways are covered.
    EXPECT_EQ(dm->GetBadSeriesFindPercent(), 35);
    dm->SetRegistryPricesAlgorithm(4);
    EXPECT_EQ(dm->GetRegistryPricesAlgorithm(), 4);
    // This is 2^53 + 1, the first whole number a double cannot hold. Passed through a floating
    // value anywhere, it would come back as ...992.
    v.SetGOODS_PRICES_ONLY_STORAGE(int64_t(9007199254740993LL));
    EXPECT_EQ(v.GOODS_PRICES_ONLY_STORAGE(), int64_t(9007199254740993LL));
    v.SetDB_FILES_LOGGING(true);
    EXPECT_TRUE(v.DB_FILES_LOGGING());
    v.SetDB_FILES_LOGGING(false);
    EXPECT_FALSE(v.BS_REPEAL_NEED_CONFIRM());
    EXPECT_EQ(v.CntStorages(), 1);
    // Out of range: refused, the stored value stays.
    struct Bad {
        std::function<void()> set;
        std::function<int64_t()> get;
        // What the variable must still hold after the refused call: 4 was set above, the other two
        // were never changed from 0.
        int64_t kept;
    } bad[] = {
        {[&] { dm->SetRegistryPricesAlgorithm(5); }, [&] { return int64_t(dm->GetRegistryPricesAlgorithm()); }, 4},
        {[&] { v.SetGOODS_PRICES_CARDS_PRIORITY(4); }, [&] { return int64_t(v.GOODS_PRICES_CARDS_PRIORITY()); }, 0},
        {[&] { v.SetGOODS_REGISTRIES_AUTO(-1); }, [&] { return int64_t(v.GOODS_REGISTRIES_AUTO()); }, 0},
    };
    // 4 was accepted for the registry algorithm and 5 is not, so the first case sits right at the
    // upper bound; -1 tries the lower one.
    for (const Bad& b : bad) {
        EXPECT_THROW(b.set(), ERangeError);
        EXPECT_EQ(b.get(), b.kept);
    }
    // A name kept in the extended table.
    dm->Set_DB_VARS(QStringLiteral("ORGS_IS_OUT_ORGS_NAME_PL"), Variant(QStringLiteral("1")));
    EXPECT_EQ(dm->GET_DB_VARS(QStringLiteral("ORGS_IS_OUT_ORGS_NAME_PL")).ToString(), QStringLiteral("1"));
    // The variables live in the database shared by the suite, so they go back to 0.
    dm->SetBadSeriesFindPercent(0);
    dm->SetRegistryPricesAlgorithm(0);
    v.SetGOODS_PRICES_ONLY_STORAGE(0);
}

TEST_F(DmModuleTest, ModuleIsFoundAndTimersFollowTheSettings) {
    QTemporaryDir dir;
    TAppIniFile local(dir.filePath(QStringLiteral("local.ini")));
    // Registered before the module is made, which reads its local settings from here. The file
    // object is declared outside the block, so it outlives the module.
    SetAppIniFile(&local);
    {
        // Owned by the application root, where the interface finders look for it. The block ends
        // its life inside the test, so that the clean-up can be checked after it.
        TDM dm(ApplicationRoot());
        EXPECT_EQ(GetDMInterface(), static_cast<IDMInterface*>(&dm));
        EXPECT_EQ(GetDMFibInterface(), static_cast<IDMFibInterface*>(&dm));
        EXPECT_TRUE(DBThreadHookInstalled());
        SetDM(&dm);
        EXPECT_EQ(DM(), &dm);

        int scans = 0;
        dm.OnCheckAutoScanDir = [&] { ++scans; };
        // The intervals are set in minutes and the timers run in milliseconds: 2 becomes 120000,
        // and 1 below becomes 60000.
        local.SetReconnectInterval(2);
        // A negative interval must switch the timer off and leave it at 0, as a negative value is
        // no valid timer interval.
        local.SetAutoPackageInterval(-1);
        dm.CheckTimerProperties();
        EXPECT_TRUE(dm.TimerReconnect()->isActive());
        EXPECT_EQ(dm.TimerReconnect()->interval(), 120000);
        EXPECT_FALSE(dm.TimerAutoPackage()->isActive());
        EXPECT_EQ(dm.TimerAutoPackage()->interval(), 0);
        local.SetReconnectInterval(0);
        local.SetAutoPackageInterval(1);
        dm.CheckTimerProperties();
        EXPECT_FALSE(dm.TimerReconnect()->isActive());
        EXPECT_EQ(dm.TimerAutoPackage()->interval(), 60000);
        // The scan callback runs once per CheckTimerProperties, and there were two calls.
        EXPECT_EQ(scans, 2);

        // The local "ADVANCED" value wins over the shared one.
        Database()->Configure(dm.FibDB());
        Database()->Configure(dm.UIBDB());
        dm.Connect(false);
        dm.FIni()->WriteString(QStringLiteral("ADVANCED"), QStringLiteral("Probe"), QStringLiteral("shared"));
        EXPECT_EQ(dm.GetAdvancedVar(QStringLiteral("Probe"), QStringLiteral("d")), QStringLiteral("shared"));
        // With these flags the shared value is not consulted, and no local one exists yet, so the
        // default "d" comes back.
        EXPECT_EQ(dm.GetAdvancedVar(QStringLiteral("Probe"), QStringLiteral("d"), true, false), QStringLiteral("d"));
        local.WriteString(QStringLiteral("ADVANCED"), QStringLiteral("Probe"), QStringLiteral("local"));
        EXPECT_EQ(dm.GetAdvancedVar(QStringLiteral("Probe"), QStringLiteral("d")), QStringLiteral("local"));
        EXPECT_EQ(dm.GET_DATABASE_VERSIONS_MAX(), GET_DB_VARS(DB(), QStringLiteral("DB_VERSION")).ToInt());

        // Repeated column names are numbered in the copy.
        std::unique_ptr<TClientDataSet> cds(dm.ReadQuery(QStringLiteral("select ID, ID from DM_T where ID = 1"), {}));
        EXPECT_EQ(cds->FieldCount(), 2);
    }
    // The test never calls SetDM(nullptr), so it is the destructor of the module that has to
    // withdraw the global pointer, the interface and the thread hook.
    EXPECT_EQ(DM(), nullptr);
    EXPECT_EQ(GetDMInterface(), nullptr);
    EXPECT_FALSE(DBThreadHookInstalled());
    // The local settings object is about to go out of scope, so the global pointer to it is
    // cleared first.
    SetAppIniFile(nullptr);
}

TEST_F(DmModuleTest, BalanceRetriesUntilTheyFinish) {
    TDM dm;
    int calls = 0;
    // The first call returns false, the second throws and the third returns true. Only true may
    // stop the timer, so exactly three calls are expected.
    dm.OnSetGoodsBalancesTimer = [&] {
        ++calls;
        if (calls == 2) throw Exception(QStringLiteral("сбой"));  // logged, retried
        return calls >= 3;
    };
    // Shortens the pause between attempts to 5 ms to keep the test quick.
    dm.TimerSetGoodsBalances()->setInterval(5);
    dm.StartSetGoodsBalancesTimer();
    QElapsedTimer t;
    t.start();
    while (dm.TimerSetGoodsBalances()->isActive() && t.elapsed() < kTestEventWaitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(dm.TimerSetGoodsBalances()->isActive());

    TClientDataSet cds;
    cds.FieldDefs.Add(QStringLiteral("NOTE"), ftMemo, 0, false);
    cds.CreateDataSet();
    cds.AppendRecord({Variant(QStringLiteral("строка 1\r\nстрока 2"))});
    QString text;
    // The text handed out for a memo field must be its full content, line break included.
    TDM::StdMemoFieldGetText(*cds.FieldByName(QStringLiteral("NOTE")), text, true);
    EXPECT_EQ(text, QStringLiteral("строка 1\r\nстрока 2"));
}
