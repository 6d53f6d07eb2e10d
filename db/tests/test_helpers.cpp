// Statement helper grids, the prepared-statement cache, metadata and
// context-variable helpers, the engine-neutral wrapper and named locks.
#include "core/UserErrors.h"
#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "db/ColumnCheck.h"
#include "db/SqlTextUtils.h"
#include "db/testing/DbTestFixture.h"
#include "db/znDBMeta.h"
#include "db/znDBUnify.h"
#include "db/znFib.h"
#include "db/znUIB.h"

// Shares one table and one procedure among the tests below. Several of them count the rows of
// h_goods and expect exactly the two inserted here, so a test that commits more must delete them
// again.
class HelpersTest : public DbTest {
public:
    static void SetUpTestSuite() {
        // The base setup comes first because the Exec calls need its database.
        DbTest::SetUpTestSuite();
        Exec("create table h_goods (id bigint not null primary key, name varchar(50), price numeric(18,2), "
             "k numeric(18,6), d double precision, n152 numeric(15,2), \"MixedCase\" integer)");
        // Later checks rely on these values: the names differ just in case, both prices are below
        // 100, k is null for id 2, and ordering by id puts the big key last.
        Exec("insert into h_goods (id, name, price, k) values (9007199254740993, 'abc', 1.25, 0.5)");
        Exec("insert into h_goods (id, name, price, k) values (2, 'ABC', 2.5, null)");
        Exec("create procedure h_proc (a integer, b varchar(10)) returns (r integer, s varchar(20)) as "
             "begin r = a * 2; s = b; suspend; end");
    }
};

TEST_F(HelpersTest, ResultShapesOfTheGrid) {
    const QString sql = "select id, name from h_goods where price > :p order by id";
    // No price exceeds 100, so this shows each form's empty result: Null for the single value and
    // the two-dimensional form, an empty array for the row and column forms.
    EXPECT_TRUE(FibQueryValueDBByName(sql, {"p"}, {100}, DB()).IsNull());
    EXPECT_TRUE(FibQueryValuesDB(sql, {100}, DB()).empty());
    EXPECT_TRUE(FibQueryValuesRowsDB(sql, {100}, DB()).empty());
    EXPECT_TRUE(FibQueryValues2DDB(sql, {100}, DB()).IsNull());

    EXPECT_TRUE(FibQueryValueDB(sql, {0}, DB()).Identical(Variant(int64_t(2))));
    // Of the two matching rows this form returns the first one, across its columns, whereas
    // FibQueryValuesRowsDB below returns the first column down the rows.
    TVariantDynArray row = UibQueryValuesDBByName(sql, {"p"}, {0}, DB());
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(row[1].ToString(), "ABC");
    TVariantDynArray col = FibQueryValuesRowsDB(sql, {0}, DB());
    ASSERT_EQ(col.size(), 2u);
    EXPECT_TRUE(col[1].Identical(Variant(int64_t(9007199254740993LL))));  // exact beyond 2^53
    Variant all = UIBQueryValues2DValsDB(sql, {0}, DB());
    ASSERT_EQ(all.DimCount(), 2);
    EXPECT_EQ(all.HighBound(1), 1);  // columns first
    EXPECT_EQ(all.HighBound(2), 1);  // then rows
    // Column 1 is the name and row 0 is id 2, hence ABC.
    EXPECT_EQ(all.At(1, 0).ToString(), "ABC");
    // A null in a row that was found looks the same as no row at all, so a caller cannot tell the
    // two apart from this result.
    EXPECT_TRUE(FibQueryValueDB("select k from h_goods where id = 2", {}, DB()).IsNull());
}

TEST_F(HelpersTest, ExecuteFormsReturnOutputOrNull) {
    // No row matches and the statement has no output, so the result is Null and not an error.
    // Statements with output give back its first value, as with the returning clause below.
    EXPECT_TRUE(FibExecSQLDB("update h_goods set d = 1 where id = -1", {}, DB()).IsNull());
    EXPECT_TRUE(UibExecSQLDBByName("insert into h_goods (id, name) values (:id, :n) returning name",
                                   {"id", "n"}, {100, QString::fromUtf8("Ёж")}, DB())
                    .Identical(Variant(QString::fromUtf8("Ёж"))));
    // The procedure doubles its first argument: 21 * 2 = 42, taken from the output r.
    EXPECT_EQ(FibExecSQLDB("execute procedure h_proc(?, ?)", {21, "x"}, DB()).ToInt(), 42);
    // Removes the row committed above, to bring the shared table back to two rows.
    FibExecSQLDB("delete from h_goods where id = 100", {}, DB());
}

TEST_F(HelpersTest, GivenTransactionIsEndedOnlyWhenTheHelperStartedIt) {
    TFbTransaction tr(nullptr, DB());
    tr.StartTransaction();
    FibExecSQLTr("insert into h_goods (id, name) values (?, 'tmp')", {200}, &tr);
    EXPECT_TRUE(tr.Active());
    // Key 200 is already present in this same transaction, so the primary key rejects the second
    // insert.
    EXPECT_THROW(FibExecSQLTr("insert into h_goods (id, name) values (?, 'tmp')", {200}, &tr), EDatabaseError);
    EXPECT_TRUE(tr.Active());  // the caller's transaction survives the failure
    tr.Rollback();

    TFbTransaction idle(nullptr, DB());
    FibExecSQLTr("insert into h_goods (id, name) values (?, 'kept')", {201}, &idle);
    // The helper found the transaction idle, started it and therefore also ended it, by a commit
    // as the count below shows.
    EXPECT_FALSE(idle.Active());
    // Sixty characters do not fit varchar(50), which makes the statement fail after the helper has
    // started the transaction.
    EXPECT_THROW(FibExecSQLTr("insert into h_goods (id, name) values (?, ?)", {202, QString(60, u'x')}, &idle),
                 EDatabaseError);
    EXPECT_FALSE(idle.Active());  // rolled back
    // 200 went with the caller's rollback and 202 failed, so just 201 is left.
    EXPECT_EQ(FibQueryValueDB("select count(*) from h_goods where id in (200, 201, 202)", {}, DB()).ToInt(), 1);
    FibExecSQLDB("delete from h_goods where id = 201", {}, DB());
}

TEST_F(HelpersTest, ParameterBindingRules) {
    const QString sql = "select cast(:a as integer), cast(:b as varchar(5)) from rdb$database";
    // The named forms require as many names as values. The message names the helper family, so the
    // FIB and UIB variants are checked separately.
    try {
        FibQueryValuesDBByName(sql, {"a", "b"}, {1, 2, 3}, DB());
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8("Несоответствия размера массивов параметров в znFIB.SetParamValues"));
    }
    try {
        UibQueryValuesDBByName(sql, {"a"}, {1, 2}, DB());
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8("Несоответствия размера массивов параметров в znUIB.SetParamValues"));
    }
    // More values than parameters: the extra ones are ignored.
    TVariantDynArray r = FibQueryValuesDB(sql, {7, "x", 99}, DB());
    // Position decides here: 7 and x fill the two parameters and 99 has none to go to. The named
    // forms above reject such a surplus.
    EXPECT_EQ(r[0].ToInt(), 7);
    // A name the statement lacks is an error, not a silent skip.
    EXPECT_THROW(FibQueryValuesDBByName(sql, {"a", "zz"}, {1, 2}, DB()), EDatabaseError);
    // A wrapped object that supplies no blob data is refused with its position.
    TDbComponent notAStream;
    // The position in the message counts from zero: the object is the second value and is reported
    // as number 1.
    try {
        FibQueryValuesDB(sql, {1, Variant::FromObject(&notAStream)}, DB());
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8("Параметр под номером 1 не распознан"));
    }
    // A blob from a stream object.
    TBytesStream blob(QByteArray("\x01\x02", 2));
    // The stream is wrapped as an object variant and its contents become the parameter value. The
    // bytes must come back unchanged, as a binary blob has no character conversion.
    Variant v = FibQueryValueDB("select cast(? as blob sub_type binary) from rdb$database",
                                {Variant::FromObject(&blob)}, DB());
    EXPECT_EQ(v.ToBytes(), QByteArray("\x01\x02", 2));
}

TEST_F(HelpersTest, CachedStatementNeverReusesThePreviousValues) {
    TUIBPreparedQ cache(nullptr, DB());
    TFbQuery* q = cache.Get("select cast(:a as integer), cast(:b as integer) from rdb$database");
    EXPECT_EQ(UibQueryValueStatement(q, {"a", "b"}, {1, 2}).ToInt(), 1);
    // Parameter b is left unnamed on a statement that ran with b = 2 just before. It must be bound
    // as null, otherwise a shared statement would leak values from one call into the next.
    TVariantDynArray row = UibQueryValuesDataSet(q, {"a"}, {5});
    EXPECT_EQ(row[0].ToInt(), 5);
    EXPECT_TRUE(row[1].IsNull());  // not the 2 of the call before
    cache.CommitTR();
}

TEST_F(HelpersTest, CacheKeysTheExactTextAndKeepsLiterals) {
    TUIBPreparedQ cache(nullptr, DB());
    TFbQuery* lower = cache.Get("select count(*) from h_goods where name = 'abc'");
    TFbQuery* upper = cache.Get("SELECT COUNT(*) FROM H_GOODS WHERE NAME = 'ABC'");
    // The texts differ just in letter case, but so do their literals, and 'abc' and 'ABC' match
    // different rows. A key that ignored case would hand one caller the other's statement.
    EXPECT_NE(lower, upper);
    EXPECT_EQ(cache.Count(), 2);
    // The identical text returns the same object, so callers share the statement and must not free
    // it.
    EXPECT_EQ(cache.Get("select count(*) from h_goods where name = 'abc'"), lower);
    EXPECT_EQ(UibQueryValueStatement(lower, {}, {}).ToInt(), 1);
    EXPECT_EQ(UibQueryValueStatement(upper, {}, {}).ToInt(), 1);
    EXPECT_TRUE(cache.Transaction()->Active() == false);  // the statement form committed what it started
}

TEST_F(HelpersTest, CacheHousekeepingFreesIdleItemsAndCommits) {
    int64_t now = 1000;
    TUIBPreparedDS cache(nullptr, DB());
    // The lambda reads now by reference, so adding to the variable moves the cache's clock without
    // waiting. It is declared before the cache and therefore outlives it.
    cache.TickCount = [&] { return now; };
    cache.SetCommitInterval(10000);  // re-arms with the test clock
    EXPECT_EQ(cache.TimerInterval(), 10000);
    cache.SetCommitInterval(5000);
    EXPECT_EQ(cache.TimerInterval(), 5000);
    TFbQuery* kept = cache.Get("select 1 from rdb$database");
    cache.Get("select 2 from rdb$database");
    // Started by hand so that the housekeeping has something to commit.
    cache.Transaction()->StartTransaction();
    now += 60000;
    cache.Get("select 1 from rdb$database");  // used again: stays alive
    now += 130000;
    // The clock stands at 191000. The second statement was last used at 1000 and has been idle for
    // 190000; the first was fetched again at 61000 and has been idle for 130000. One is freed and
    // one stays, so the default lifetime lies between these figures.
    cache.Housekeeping();
    EXPECT_EQ(cache.Count(), 1);
    // The same pointer proves that the statement survived and was not prepared anew. Fetching it
    // starts no transaction, as the next check shows.
    EXPECT_EQ(cache.Get("select 1 from rdb$database"), kept);
    EXPECT_FALSE(cache.Transaction()->Active());  // committed by the housekeeping
    cache.SetPreparedLiveInterval(0);
    cache.SetCommitInterval(0);
    // With both intervals at zero there is nothing left to do periodically, so the timer goes
    // away; setting them again brings it back.
    EXPECT_FALSE(cache.HasTimer());
    cache.SetCommitInterval(10000);
    cache.SetPreparedLiveInterval(180000);
    EXPECT_TRUE(cache.HasTimer());
}

TEST_F(HelpersTest, CopyIntoClientDataSetKeepsTypesAndCallsAfterScrollOnce) {
    TClientDataSet cds;
    int scrolls = 0;
    cds.AfterScroll = [&](TDataSet&) { ++scrolls; };
    // Two rows are copied, but the handler must run once for the whole load and not once per
    // appended row.
    FibReadQueryDB(&cds, "select id, name, price, k, d from h_goods order by id", {}, DB());
    EXPECT_EQ(scrolls, 1);
    ASSERT_EQ(cds.RecordCount(), 2);
    EXPECT_EQ(cds.FieldByName("ID")->DataType(), ftLargeint);
    // FieldDefs follow the select list, so index 2 is price and 3 is k. Scale 2 arrives as BCD
    // with the scale in Size, while scale 6 arrives as a float.
    EXPECT_EQ(cds.FieldDefs[2].DataType, ftBCD);
    EXPECT_EQ(cds.FieldDefs[2].Size, 2);
    EXPECT_EQ(cds.FieldDefs[3].DataType, ftFloat);
    EXPECT_EQ(cds.FieldDefs[1].Size, 50);
    cds.Last();
    EXPECT_EQ(cds.FieldByName("ID")->AsLargeInt(), 9007199254740993LL);
    UIBReadQueryDB(&cds, "select id from h_goods where id < 0", {}, {}, DB());
    // Reloading the same dataset replaces its structure as well as its rows: five fields become
    // one even though the new query returns nothing.
    EXPECT_EQ(cds.RecordCount(), 0);
    EXPECT_EQ(cds.FieldCount(), 1);
}

TEST_F(HelpersTest, TableAndProcedureShapes) {
    // The name is given in lower case and still found, and the fields come in table order.
    TableFieldARR f = FibGetFields(DB(), "h_goods");
    ASSERT_EQ(f.size(), 7u);
    EXPECT_EQ(f[0].FieldName, "ID");
    EXPECT_EQ(f[0].DataTypeName, "bigint");
    EXPECT_EQ(f[1].DataTypeName, "varchar(50)");
    EXPECT_EQ(FibGetField(DB(), "H_GOODS", "d").DataType, ftFloat);  // DOUBLE PRECISION is a float
    EXPECT_EQ(FibGetField(DB(), "H_GOODS", "d").DataTypeName, "double precision");
    // Declared as numeric(15,2) but reported as double precision, so the type name does not tell
    // this column from d.
    EXPECT_EQ(FibGetField(DB(), "H_GOODS", "n152").DataTypeName, "double precision");
    // Unknown names are reported by an empty field name or an empty list, not by an exception, so
    // callers have to check.
    EXPECT_TRUE(FibGetField(DB(), "H_GOODS", "nope").FieldName.isEmpty());
    EXPECT_TRUE(FibGetFields(DB(), "no_such_table").empty());
    EXPECT_TRUE(FibIsProcedure(DB(), "h_proc"));
    EXPECT_FALSE(FibIsProcedure(DB(), "h_goods"));
    // False selects the output parameters: r and s are listed, the inputs a and b are not.
    ProcParamsARR out = UIBGetProcParameters(DB(), "H_PROC", false);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].Name, "R");
    EXPECT_EQ(out[1].DataTypeName, "varchar(20)");
}

TEST_F(HelpersTest, GeneratedSelectLists) {
    // The exclude list is applied to the include list regardless of case: id and NAME minus name
    // leaves ID. The source alias becomes the prefix and the destination alias the suffix of the
    // new name.
    EXPECT_EQ(FibGetFieldsSQL(DB(), "h_goods", {"id", "NAME"}, {"name"}, "g", "x", false), "G.ID as ID_X");
    QString all = FibGetFieldsSQL(DB(), "h_goods", {}, {"name"}, "g", "1x", false);
    EXPECT_TRUE(all.startsWith("G.ID,G.NAME,G.PRICE")) << all.toStdString();  // exclude list alone is ignored
    // With the last argument true the column keeps its exact case, and both it and the new name
    // are quoted.
    EXPECT_TRUE(FibGetFieldsSQL(DB(), "h_goods", {"MixedCase"}, {}, "g", "x", true) ==
                "G.\"MixedCase\" as \"MixedCase_x\"");
    // A procedure's output columns work like table columns. With an empty destination the source
    // alias supplies the suffix.
    EXPECT_EQ(FibGetFieldsSQL(DB(), "h_proc", {}, {}, "p", "", false), "P.R as R_P,P.S as S_P");
    // The generated name is cut to 31 characters, the classic Firebird limit for identifiers.
    EXPECT_EQ(FibGetFieldsSQL(DB(), "h_goods", {"id"}, {}, "g", "a_very_long_destination_alias_name", false),
              "G.ID as ID_A_VERY_LONG_DESTINATION_ALIA");
    EXPECT_TRUE(FibGetFieldsSQL(DB(), "no_such_table", {}, {}, "", "", false).isEmpty());
    // The alias is placed into the SQL text as it stands and cannot be bound as a parameter, so
    // one that is not a plain identifier raises instead of being used.
    EXPECT_THROW(FibGetFieldsSQL(DB(), "h_goods", {}, {}, "g; drop table h_goods", "", false), Exception);
    EXPECT_THROW(FibGetFieldsSQL(DB(), "", {}, {}, "", "", false), Exception);
}

TEST_F(HelpersTest, ContextVariablesThroughEveryComponentKind) {
    TFbTransaction tr(nullptr, DB());
    tr.StartTransaction();
    // A transaction variable has to be read back before the commit, since it ends with its
    // transaction. The session variable set below belongs to the attachment and is still readable
    // through a query on the same database.
    FibSetContextVariable(&tr, csTransaction, "X", "1");
    EXPECT_EQ(FibGetContextVariable(&tr, csTransaction, "X").ToString(), "1");
    tr.Commit();
    FibSetContextVariable(DB(), csSession, "ID_DB_USERS", "77");
    TFbQuery q(nullptr, &tr);
    EXPECT_EQ(UIBGetContextVariable(&q, csSession, "ID_DB_USERS").ToInt(), 77);
    // The database function returns the session value, so SQL running on this attachment sees the
    // user id set from here.
    EXPECT_EQ(FibQueryValueDB("select get_id_db_user() from rdb$database", {}, DB()).ToInt(), 77);
    UIBSetContextVariable(DB(), csSession, "ID_DB_USERS", "");  // empty clears
    EXPECT_TRUE(FibGetContextVariable(DB(), csSession, "ID_DB_USERS").IsNull());
    TBytesStream other;
    // A component that leads to no database is refused, and so is a null one, whether reading or
    // writing.
    EXPECT_THROW(FibGetContextVariable(&other, csSession, "X"), Exception);
    EXPECT_THROW(FibSetContextVariable(nullptr, csSession, "X", "1"), Exception);
}

TEST_F(HelpersTest, CountingAndCuttingOtherAttachments) {
    // Other attachments may already exist, so the checks compare with this starting count.
    int before = FibGetOtherConnectionsCount(DB());
    auto a = NewConnection();
    auto b = NewConnection();
    EXPECT_EQ(FibGetOtherConnectionsCount(DB()), before + 2);
    FibFreeConnectionsByID(DB(), {a->AttachmentID()});
    EXPECT_EQ(FibGetOtherConnectionsCount(DB()), before + 1);
    EXPECT_THROW(FibFreeConnectionsByID(DB(), {}), Exception);
    FibFreeConnections(DB(), false);
    // Cuts off all the others, not just b, whatever the starting count was. The false argument
    // leaves the calling connection alone, as the next line checks.
    EXPECT_EQ(FibGetOtherConnectionsCount(DB()), 0);
    EXPECT_TRUE(DB()->Connected());
    // The client object b still exists; its loss shows up as an error on the next statement.
    EXPECT_THROW(UibQueryValueDBNoParams("select 1 from rdb$database", b.get()), EDatabaseError);
    // Cutting with the own attachment drops the own handles too.
    auto c = NewConnection();
    FibFreeConnectionsByID(c.get(), {c->AttachmentID()});
    EXPECT_FALSE(c->Connected());
}

TEST_F(HelpersTest, NamedLocksBetweenOwnersAndAttachments) {
    auto other = NewConnection();
    EXPECT_TRUE(TDBUnify::LockParam(DB(), "AutoSaveInvoices"));
    // The lock is not re-entrant: a second request by the holder gets false just as one from
    // another attachment does.
    EXPECT_FALSE(TDBUnify::LockParam(DB(), "AutoSaveInvoices"));  // this owner holds it
    EXPECT_FALSE(TDBUnify::LockParam(other.get(), "AutoSaveInvoices"));  // another workstation
    EXPECT_EQ(other->ComponentCount(), 0);  // nothing left behind
    // Once the first owner lets go, the other attachment can take the same name.
    TDBUnify::UnLockparam(DB(), "AutoSaveInvoices", false);
    EXPECT_TRUE(TDBUnify::LockParam(other.get(), "AutoSaveInvoices"));
    TDBUnify::UnLockparam(other.get(), "AutoSaveInvoices", true);
    // Passing true to the unlock also removes the row for this name from the lockers table.
    EXPECT_TRUE(FibQueryValueDB("select id from lockers where name = 'AutoSaveInvoices'", {}, DB()).IsNull());
    // Unlocking a name that is not held must pass quietly, so cleanup code need not know whether
    // the lock was taken.
    TDBUnify::UnLockparam(DB(), "never locked", false);
    EXPECT_TRUE(TDBUnify::LockParam(DB(), "name with blanks"));
    TDBUnify::UnLockparam(DB(), "name with blanks", true);
}

TEST_F(HelpersTest, LockParamRaisesOnADatabaseError) {
    TFbDatabase broken;
    Database()->Configure(&broken);
    // The settings are the working ones except for the database name, so the connection attempt
    // inside LockParam is what fails. That must raise, because false already means that the lock
    // is held, and the failed call must leave no helper components behind.
    broken.DatabaseName += ".missing";
    EXPECT_THROW(TDBUnify::LockParam(&broken, "X"), EDatabaseError);
    EXPECT_EQ(broken.ComponentCount(), 0);
    try {
        TDBUnify::LockParam(nullptr, "X");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8("Не указана компонента в LockParam"));
    }
}

TEST_F(HelpersTest, EngineNeutralWrapper) {
    TFbTransaction tr(nullptr, DB());
    std::unique_ptr<TFbQuery> q(FibCreateQueryTr(nullptr, &tr));
    TDBUnify::SetSQL(q.get(), "select count(*) from h_goods");
    TDBUnify::AddSQL(q.get(), "where id > :id");
    // AddSQL appends with a CR LF between the parts, so the added clause cannot run into the last
    // word before it.
    EXPECT_EQ(TDBUnify::GetSQL(q.get()), "select count(*) from h_goods\r\nwhere id > :id");
    EXPECT_EQ(TDBUnify::ExecSQL(q.get(), {0}).ToInt(), 2);
    EXPECT_EQ(TDBUnify::GetTransaction(q.get()), &tr);
    // Ends tr through the query that uses it. The next call therefore finds tr idle, starts it
    // itself and has to end it again.
    TDBUnify::Commit(q.get());
    EXPECT_EQ(TDBUnify::ExecSQL("select count(*) from h_goods", &tr).ToInt(), 2);
    EXPECT_FALSE(tr.Active());
    TBytesStream notDb;
    try {
        TDBUnify::GetTransaction(&notDb);
        FAIL();
    } catch (const Exception& e) {
        // The message carries the class name of the rejected object, here TBytesStream.
        EXPECT_EQ(e.Message(), QString::fromUtf8("Данный тип компоненты TBytesStream не предусмотрен в GetTransaction"));
    }
    EXPECT_EQ(GetDMInterface(), nullptr);
}

TEST_F(HelpersTest, FilterReferencesBecomeColumnExpressions) {
    // A bracketed name is matched to the select list regardless of case and replaced by its source
    // expression in parentheses. Without a table alias, as in the next check, the table name
    // becomes the prefix.
    EXPECT_EQ(FibExpandFilterFields("select d.id, d.summa from docs d", "[SUMMA] > 0"), "(d.summa) > 0");
    EXPECT_EQ(FibExpandFilterFields("select summa from docs", "[summa] > 0"), "(docs.summa) > 0");
    EXPECT_EQ(FibExpandFilterFields("select g.name as title, (select 1 from rdb$database) as x from goods g",
                                    "[TITLE] like 'a%' and [x] = 1"),
              "(g.name) like 'a%' and (g.x) = 1");
}

TEST_F(HelpersTest, FactoriesOwnWhatTheyMake) {
    TDbComponent owner;
    TFbQuery* q = FibCreateDataSet(&owner, DB(), false, false);
    EXPECT_EQ(q->Owner(), &owner);
    // Ownership forms a chain from owner to query to transaction, so destroying the owner releases
    // all of them.
    EXPECT_EQ(q->Transaction()->Owner(), q);
    EXPECT_EQ(q->Transaction()->Params, QStringList({"read", "nowait", "rec_version", "read_committed"}));
    q->SetSQL("select count(*) from h_goods");
    FibStartSelect(q);
    EXPECT_TRUE(q->Transaction()->Active());
    // FibStartSelect has started the transaction and fetched the first row, so the value can be
    // read without a further step.
    EXPECT_EQ(q->FieldValue(0).ToInt(), 2);
    // The two flags choose the mode: true, true gives write with concurrency, where false, false
    // above gave read with read_committed. Both use nowait, so a lock conflict fails at once
    // instead of blocking.
    TFbTransaction* tr = FibCreateTransaction(&owner, nullptr, true, true);
    ASSERT_NE(tr->DefaultDatabase(), nullptr);  // a new, unconnected database of its own
    EXPECT_EQ(tr->DefaultDatabase()->Owner(), tr);
    EXPECT_FALSE(tr->DefaultDatabase()->Connected());
    EXPECT_EQ(tr->Params, QStringList({"write", "nowait", "concurrency"}));
    TFbTransaction* ui = UIBCreateTransaction(&owner, DB(), true, false);
    EXPECT_TRUE(ui->AutoStart);
    EXPECT_EQ(ui->DefaultAction, TFbEndMode::Rollback);
}  // the owner frees the queries and rolls back their running transactions

// A typed text checked against the column it goes to, from the database's
// own description of the column, before any statement binds it.
TEST_F(HelpersTest, TextsAreCheckedAgainstTheirColumnBeforeTheyAreBound) {
    Exec("create table h_check (id bigint, qty smallint, code varchar(5), price numeric(15,2))");
    // Reserve is taken off the column length: varchar(5) with 2 reserved admits 3 characters, so
    // 1234 is refused. For numbers, blanks around the digits and a decimal comma are accepted,
    // while 40000 exceeds the smallint maximum of 32767.
    const struct {
        const char* Column;
        QString Text;
        int Reserve;
        const char* Error;  // nullptr: fits
    } cases[] = {
        {"CODE", QStringLiteral("12345"), 0, nullptr},
        {"code", QStringLiteral("123456"), 0, "Поле \"Поле\": введено 6 символов, а допускается не больше 5 символов."},
        {"CODE", QStringLiteral("1234"), 2, "Поле \"Поле\": введено 4 символа, а допускается не больше 3 символов."},
        {"ID", QStringLiteral(" 42 "), 0, nullptr},
        {"ID", QStringLiteral("42a"), 0, "Поле \"Поле\": ожидается целое число, введено \"42a\"."},
        {"QTY", QStringLiteral("40000"), 0, "Поле \"Поле\": число \"40000\" слишком велико."},
        {"PRICE", QStringLiteral("12,50"), 0, nullptr},
        {"PRICE", QStringLiteral("двенадцать"), 0, "Поле \"Поле\": ожидается число, введено \"двенадцать\"."},
        {"NOPE", QString(500, u'x'), 0, nullptr},  // a column the database does not have is not checked
        {"CODE", QString(), 0, nullptr},
    };
    for (const auto& c : cases) {
        const QString e = ColumnTextError(DB(), QStringLiteral("h_check"), QLatin1String(c.Column), c.Text, QStringLiteral("Поле"),
                                          c.Reserve);
        // A fitting text gives an empty string, which is what a null Error stands for in the
        // table.
        EXPECT_EQ(e, c.Error ? QString::fromUtf8(c.Error) : QString()) << c.Column << ' ' << c.Text.toStdString();
    }
    try {
        CheckColumnText(DB(), QStringLiteral("H_CHECK"), QStringLiteral("CODE"), QStringLiteral("1234567"), QStringLiteral("Код"));
        // Unlike FAIL, this does not leave the function, so the cache checks below still run.
        ADD_FAILURE();
    } catch (const EInputError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Поле \"Код\": введено 7 символов, а допускается не больше 5 символов."));
    }
    // Read once: a column changed later is still judged as it was.
    Exec("alter table h_check alter code type varchar(10)");
    // Six characters would fit the new length of 10, but the remembered length is 5. After a
    // change to the table the cache has to be cleared before the new length counts.
    EXPECT_FALSE(ColumnTextError(DB(), QStringLiteral("H_CHECK"), QStringLiteral("CODE"), QStringLiteral("123456"), QString()).isEmpty());
    ClearColumnCache();
    EXPECT_TRUE(ColumnTextError(DB(), QStringLiteral("H_CHECK"), QStringLiteral("CODE"), QStringLiteral("123456"), QString()).isEmpty());
}
