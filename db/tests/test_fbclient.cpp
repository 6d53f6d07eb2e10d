// The Firebird layer against a real database (embedded, or the server named
// by ORV_TEST_SERVER).
#include "db/testing/DbTestFixture.h"

#include <QDir>
#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

// Drives connections, transactions, queries, events and services against a live engine; one plain
// TEST feeds bytes to the service answer parser and needs no database. The usual path is: Exec
// makes tables and rows, a TFbTransaction is tied to DB() or to a second attachment from
// NewConnection(), a TFbQuery runs in it, and the values or the EDatabaseError are checked. A
// query with StartTransaction set opens its transaction itself; otherwise the test has to start it
// first. Tests with a database file of their own take the fixture's settings through Configure and
// swap the file name.
class FbClientTest : public DbTest {};

TEST_F(FbClientTest, SchemaScriptsMadeTheCoreObjects) {
    QStringList tables = DB()->TableNames();
    for (const char* t : {"DB_VARS", "DB_VARS_EXTENDED", "LOCKERS", "TEMP_IDS"}) EXPECT_TRUE(tables.contains(t)) << t;
    TFbTransaction tr(nullptr, DB());
    TFbQuery q(nullptr, &tr);
    q.StartTransaction = true;
    q.SetSQL("select db_version, cnt_storages, stid from db_vars");
    q.ExecQuery();
    ASSERT_FALSE(q.Eof());
    EXPECT_GE(q.FieldValue(0).ToInt(), 500);
    EXPECT_EQ(q.FieldValue(1).ToInt(), 1);
    // The table must hold exactly one row: the Eof check before the reads proves there is one, the
    // check after this step proves there is no second.
    q.Next();
    EXPECT_TRUE(q.Eof());
}

TEST_F(FbClientTest, NamedParametersRoundTripEveryType) {
    // Precision 18 is stored as a 64-bit scaled integer and precision 9 as a 32-bit one, so
    // scaling is tried on both widths. The char(5) column is there for blank padding, the octets
    // column for raw bytes.
    Exec("create table t_types (i integer, s smallint, b bigint, n2 numeric(18,2), n6 numeric(18,6), "
         "n92 numeric(9,2), d double precision, f float, ts timestamp, dt date, tm time, "
         "v varchar(20), c char(5), bl blob sub_type text, bb blob sub_type binary, bo boolean, "
         "oc varchar(10) character set octets)");
    TFbTransaction tr(nullptr, DB());
    TFbQuery ins(nullptr, &tr);
    ins.StartTransaction = true;
    ins.SetSQL("insert into t_types values (:i, :s, :b, :n2, :n6, :n92, :d, :f, :ts, :dt, :tm, :v, :c, :bl, :bb, "
               ":bo, :oc)");
    ASSERT_EQ(ins.ParamCount(), 17);
    const int64_t big = 9007199254740993LL;  // 2^53 + 1: not exact in a double
    // Whole days plus a fraction of a day: 13:14:15.5 is 47655.5 seconds, about 0.55157. The half
    // second shows whether parts of a second survive, the leap day whether the date arithmetic
    // does.
    TDateTime ts = EncodeDate(2024, 2, 29) + (13 * 3600 + 14 * 60 + 15.5) / 86400.0;
    ins.SetParamByName("i", -7);
    ins.SetParamByName("s", 12);
    ins.SetParamByName("b", Variant(big));
    ins.SetParamByName("n2", Currency::FromDouble(12.345));  // rounds to 12.35
    ins.SetParamByName("n6", "1.234567");
    ins.SetParamByName("n92", 3.14159);
    ins.SetParamByName("d", 2.5e300);
    ins.SetParamByName("f", 1.5);
    ins.SetParamByName("ts", Variant::FromDateTime(ts));
    // One day before the zero day of TDateTime, 30 December 1899, so the value is -1.0 and the
    // conversion has to cope with negative day numbers.
    ins.SetParamByName("dt", Variant::FromDateTime(EncodeDate(1899, 12, 29)));
    ins.SetParamByName("tm", Variant::FromDateTime(0.75));
    ins.SetParamByName("v", QString::fromUtf8("Привет, мир"));
    ins.SetParamByName("c", "ab");
    // 14 characters repeated 5000 times make 70000, more than the 65535 bytes one blob segment can
    // hold even at one byte a character, so the text has to travel in pieces both ways.
    ins.SetParamByName("bl", QString::fromUtf8("Длинный текст ").repeated(5000));
    // The explicit length is needed because the first byte is zero; without it QByteArray would
    // stop there and bind an empty value.
    ins.SetParamByName("bb", QByteArray("\x00\x01\xff", 3));
    ins.SetParamByName("bo", true);
    // These two bytes are not valid UTF-8, so a detour through text on the way in or out would
    // change them.
    ins.SetParamByName("oc", QByteArray("\x80\x81", 2));
    ins.ExecQuery();
    EXPECT_EQ(ins.RowsAffected(), 1);
    tr.Commit();

    TFbQuery q(nullptr, &tr);
    // The commit above ended tr, so this query has to open it again before it can read.
    q.StartTransaction = true;
    q.SetSQL("select * from t_types");
    q.ExecQuery();
    ASSERT_FALSE(q.Eof());
    EXPECT_TRUE(q.FieldByName("I").Identical(Variant(-7)));
    EXPECT_TRUE(q.FieldByName("S").Identical(Variant(12)));
    // Fails if the value passes through a double on the way: 9007199254740993 would come back as
    // 9007199254740992.
    EXPECT_TRUE(q.FieldByName("B").Identical(Variant(big)));
    EXPECT_EQ(q.FieldByName("N2").Type(), VarType::Currency);
    // The raw currency value counts ten-thousandths, so 12.35 is 123500; an unrounded 12.345 would
    // give 123450.
    EXPECT_EQ(q.FieldByName("N2").ToCurrency().value, 123500);
    // Six decimals do not fit the four of Currency, so this scale is read as a double; as Currency
    // 1.234567 would lose its last digits.
    EXPECT_EQ(q.FieldByName("N6").Type(), VarType::Double);
    EXPECT_DOUBLE_EQ(q.FieldByName("N6").ToDouble(), 1.234567);
    EXPECT_DOUBLE_EQ(q.FieldByName("N92").ToDouble(), 3.14);
    EXPECT_DOUBLE_EQ(q.FieldByName("D").ToDouble(), 2.5e300);
    EXPECT_DOUBLE_EQ(q.FieldByName("F").ToDouble(), 1.5);
    // The tolerance of 1e-9 day is about 86 microseconds, just under the engine's timestamp step
    // of a ten-thousandth of a second.
    EXPECT_NEAR(q.FieldByName("TS").ToDateTime(), ts, 1e-9);
    EXPECT_DOUBLE_EQ(q.FieldByName("DT").ToDateTime(), -1.0);
    EXPECT_DOUBLE_EQ(q.FieldByName("TM").ToDateTime(), 0.75);
    EXPECT_EQ(q.FieldByName("V").ToString(), QString::fromUtf8("Привет, мир"));
    // A char column comes back at its declared length, and the layer leaves the padding on: "ab"
    // gains three blanks.
    EXPECT_EQ(q.FieldByName("C").ToString(), "ab   ");
    EXPECT_EQ(q.FieldByName("BL").ToString(), QString::fromUtf8("Длинный текст ").repeated(5000));
    EXPECT_EQ(q.FieldByName("BB").ToBytes(), QByteArray("\x00\x01\xff", 3));
    EXPECT_TRUE(q.FieldByName("BO").Identical(Variant(true)));
    EXPECT_EQ(q.FieldByName("OC").BytesRef(), QByteArray("\x80\x81", 2));
    q.Close();
    tr.Commit();
}

TEST_F(FbClientTest, NullAndEmptyBindNullAndAParameterUsedTwiceIsOne) {
    TFbTransaction tr(nullptr, DB());
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    // Only :a is a parameter, and its two uses share one slot. The marks inside the string
    // literal, the block comment and the line comment must be left alone. The \n ends the line
    // comment; without it the from clause would be part of the comment.
    q.SetSQL("select coalesce(cast(:a as varchar(10)), 'none'), cast(:a as varchar(10)) || '' , ':b' /* :c */ -- :d\n from rdb$database");
    ASSERT_EQ(q.ParamCount(), 1);
    // With null bound, coalesce falls back to 'none', while null joined to an empty string stays
    // null, so the two columns tell a real null from an empty string.
    q.SetParam(0, Variant());
    q.ExecQuery();
    EXPECT_EQ(q.FieldValue(0).ToString(), "none");
    EXPECT_TRUE(q.FieldValue(1).IsNull());
    EXPECT_EQ(q.FieldValue(2).ToString(), ":b");
    // The name is matched without regard to case, and the new value reaches both places. The query
    // is run again without a Close or a new SetSQL in between.
    q.SetParamByName("A", "x");
    q.ExecQuery();
    EXPECT_EQ(q.FieldValue(0).ToString(), "x");
    EXPECT_EQ(q.FieldValue(1).ToString(), "x");
    EXPECT_THROW(q.SetParamByName("missing", 1), EDatabaseError);
}

TEST_F(FbClientTest, ExecuteBlockBodyKeepsItsVariables) {
    TFbTransaction tr(nullptr, DB());
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    // Only the :x in the block's header is a parameter of the statement. The :x and :z in the body
    // are the block's own variables and must reach the engine unchanged. With 20 bound, z is 40
    // and y is 41.
    q.SetSQL("execute block (x integer = :x) returns (y integer) as\n"
             "declare variable z integer;\n"
             "begin z = :x * 2; y = :z + 1; suspend; end");
    ASSERT_EQ(q.ParamCount(), 1);
    q.SetParamByName("x", 20);
    q.ExecQuery();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldValue(0).ToInt(), 41);
}

TEST_F(FbClientTest, TextTooLongForItsParameterIsRefused) {
    TFbTransaction tr(nullptr, DB());
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL("select count(*) from lockers where name = :n");
    // Binding stands outside the try, so it must accept the long text; the refusal is expected
    // from ExecQuery, where the value meets the parameter's declared length.
    q.SetParamByName("n", QString(101, u'x'));
    try {
        q.ExecQuery();
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.ErrorCode(), FbCodes::ArithmeticError);
    }
    // 203 characters, longer than the text just refused, yet accepted because what is cut off is
    // blank. It also shows that the query can be used again after a failed execution.
    q.SetParamByName("n", QString("abc") + QString(200, u' '));  // trailing blanks are no loss
    q.ExecQuery();
    EXPECT_EQ(q.FieldValue(0).ToInt(), 0);
}

TEST_F(FbClientTest, ServerErrorsCarryFirebirdCodesAndTransactionsRollBack) {
    Exec("create table t_err (id integer not null primary key)");
    TFbTransaction tr(nullptr, DB());
    TFbQuery q(nullptr, &tr);
    q.StartTransaction = true;
    q.SetSQL("insert into t_err values (:id)");
    q.SetParam(0, 1);
    q.ExecQuery();
    try {
        q.ExecQuery();  // the same key again
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.HasCode(FbCodes::UniqueKeyViolation)) << e.Message().toStdString();
        EXPECT_EQ(e.SQLCode(), -803);
        EXPECT_FALSE(e.Message().isEmpty());
    }
    // The failed insert leaves the transaction open with the first row still uncommitted in it, so
    // it has to be ended here before tr can serve the next query.
    tr.Rollback();
    EXPECT_FALSE(tr.Active());

    try {
        // SetSQL and ExecQuery are both inside the try, so the test does not depend on which of
        // them reports the unknown table.
        TFbQuery bad(nullptr, &tr);
        bad.StartTransaction = true;
        bad.SetSQL("select nonsense from nowhere");
        bad.ExecQuery();
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.SQLCode(), -204);
    }
}

TEST_F(FbClientTest, MissingDatabaseFileIsAClearError) {
    TFbDatabase db;
    Database()->Configure(&db);
    // Only the file name changes; folder, user and the other settings stay those of the fixture,
    // so the absent file is the one reason for Open to fail.
    db.DatabaseName = db.DatabaseName.replace("test.fdb", "absent.fdb");
    try {
        db.Open();
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(e.ErrorCode(), 0);
        EXPECT_TRUE(e.Message().contains("absent.fdb")) << e.Message().toStdString();
    }
    EXPECT_FALSE(db.Connected());
}

TEST_F(FbClientTest, LockConflictBetweenTwoAttachments) {
    Exec("create table t_lock (id integer primary key, v integer)");
    Exec("insert into t_lock values (1, 0)");
    auto other = NewConnection();
    // Both transactions run on this one thread, so the test relies on the default parameters not
    // waiting without limit: t1 is committed only after q2 has returned, and an endless wait in q2
    // would never be released.
    TFbTransaction t1(nullptr, DB()), t2(nullptr, other.get());
    t1.StartTransaction();
    t2.StartTransaction();
    TFbQuery q1(nullptr, &t1), q2(nullptr, &t2);
    q1.SetSQL("update t_lock set v = 1 where id = 1");
    q2.SetSQL("update t_lock set v = 2 where id = 1");
    q1.ExecQuery();
    try {
        q2.ExecQuery();
        FAIL() << "no conflict";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.IsLockConflict()) << e.Message().toStdString();
    }
    t2.Rollback();
    t1.Commit();
}

TEST_F(FbClientTest, EventPostedByOneAttachmentReachesAnother) {
    auto listener = NewConnection();
    TFbEvents ev(listener.get());
    ev.Events << "orv_test_event" << "other_event";
    QStringList got;
    ev.OnEvent = [&](const QString& name, int count) { got << QString("%1:%2").arg(name).arg(count); };
    ev.Start();
    // Firebird answers a first registration at once with its starting counts. This wait gives that
    // answer time to arrive and checks that it is not passed on as an event.
    EXPECT_EQ(ev.WaitFor(200), 0);
    Exec("execute block as begin post_event 'orv_test_event'; post_event 'orv_test_event'; end");
    // Events go out when the posting transaction commits, and equal names are merged: two posts
    // give one callback with a count of 2. WaitFor therefore returns 1, and other_event, which
    // nobody posts, calls nothing.
    EXPECT_EQ(ev.WaitFor(10000), 1);
    EXPECT_EQ(got, QStringList{"orv_test_event:2"});
    ev.Stop();
}

TEST_F(FbClientTest, CutAttachmentGivesConnectionLostAndLeavesNoTransaction) {
    auto victim = NewConnection();
    // Read while the attachment is alive: the number picks the one row to delete below and is
    // compared after the reconnect.
    int64_t id = victim->AttachmentID();
    TFbTransaction tr(nullptr, victim.get());
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL("select count(*) from rdb$relations");
    q.ExecQuery();
    TFbDatabase* admin = DB();
    admin->ExecuteImmediate(QString("delete from mon$attachments where mon$attachment_id = %1").arg(id));
    try {
        q.ExecQuery();
        FAIL() << "the attachment still works";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.IsConnectionLost()) << e.ErrorCode() << " " << e.Message().toStdString();
        // In Russian for whoever shows it, the engine's words as details.
        EXPECT_EQ(e.Message(), QStringLiteral("Потеряно соединение с базой данных.\r\n\r\nПодробности: ") + e.EngineText());
        // EngineText holds the engine's own words alone; the Russian sentence is added in Message
        // and must not leak into it.
        EXPECT_FALSE(e.EngineText().contains(QStringLiteral("Потеряно")));
    }
    // Whether a rollback on a dead connection throws is left open. What counts is that the
    // transaction is no longer active afterwards.
    try {
        tr.Rollback();
    } catch (const EDatabaseError&) {
    }
    EXPECT_FALSE(tr.Active());
    // The dead handle is dropped first, so that Connected turns false and the same object can be
    // opened again. The new attachment gets a new number.
    victim->CloseLostConnection();
    EXPECT_FALSE(victim->Connected());
    victim->Open();  // reconnects
    EXPECT_NE(victim->AttachmentID(), id);
}

// The tests' server restart: every other attachment of the process loses its
// connection, the named ones and the suite's own keep theirs, and when the
// call returns the server has ended the lost ones, so the row a lost
// transaction held is free at once.
TEST_F(FbClientTest, LostConnectionsAreEndedOnTheServerBeforeTheCallReturns) {
    Exec("recreate table t_lose (id integer primary key)");
    Exec("insert into t_lose values (1)");
    auto kept = NewConnection();
    auto holder = NewConnection();
    auto idle = NewConnection();
    TFbTransaction held(nullptr, holder.get());
    held.SetParams(true, false, false);
    held.StartTransaction();
    TFbQuery lock(nullptr, &held);
    lock.SetSQL("select id from t_lose where id = 1 with lock");
    lock.ExecQuery();
    // Closing the cursor does not free the row: the lock belongs to the transaction, which stays
    // open until its connection is cut.
    lock.Close();

    // Two are lost, holder and idle. The connection named in the list and the suite's own DB() are
    // neither cut nor counted.
    EXPECT_EQ(LoseConnections({kept.get()}), 2);

    TFbTransaction tr(nullptr, DB());
    tr.SetParams(true, false, false);  // no wait: a row still held is refused
    tr.StartTransaction();
    TFbQuery upd(nullptr, &tr);
    upd.SetSQL("update t_lose set id = 1 where id = 1");
    EXPECT_NO_THROW(upd.ExecQuery());
    tr.Commit();
    EXPECT_NO_THROW(kept->Ping());
    for (TFbDatabase* lost : {holder.get(), idle.get()}) {
        try {
            lost->Ping();
            // ADD_FAILURE lets the loop go on to the second connection and the cleanup below,
            // where FAIL would leave the test at once.
            ADD_FAILURE() << "a lost attachment still answers";
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.IsConnectionLost()) << e.Message().toStdString();
        }
    }
    try {
        held.Rollback();
    } catch (const EDatabaseError&) {
    }
    holder->CloseLostConnection();
    idle->CloseLostConnection();
}

TEST_F(FbClientTest, BackupAndRestoreThroughTheServices) {
    TFbServices svc;
    // An empty host means the services of the embedded engine in this process; otherwise they run
    // on the test server.
    svc.Host = TestServer::Enabled() ? TestServer::Host() : QString();
    svc.UserName = TestServer::User();
    svc.Password = TestServer::Password();
    EXPECT_FALSE(svc.ServerVersion().isEmpty());
    QString fbk = QDir(Database()->Folder()).filePath("copy.fbk");
    QString restored = QDir(Database()->Folder()).filePath("copy.fdb");
    int lines = 0;
    svc.Backup(Database()->Path(), fbk, [&](const QString&) { ++lines; });
    EXPECT_GT(lines, 0);
    svc.Restore(fbk, restored);
    TFbDatabase db;
    Database()->Configure(&db);
    db.DatabaseName = db.DatabaseName.replace("test.fdb", "copy.fdb");
    db.Open();
    EXPECT_TRUE(db.TableNames().contains("LOCKERS"));
    db.DropDatabase();
}

// The service manager's answers to a query for a line: a line, then more to
// read; an empty line is the end only when the server does not mark it as
// "nothing ready yet" (a backup writing a large table says nothing for a while).
TEST(FbServiceLineTest, AnEmptyLineEndsTheOutputOnlyWhenTheServiceIsDone) {
    // An answer is a tag, a two-byte length with the low byte first, the text, then status tags.
    // In the first case 3, 0 announces the three letters of "abc".
    const unsigned char line = 62, end = 1, truncated = 2, notReady = 4, timeout = 64;  // isc_info_* tags
    struct Case {
        const char* what;
        std::vector<unsigned char> answer;
        const char* text;
        bool more;
    } cases[] = {
        {"a line", {line, 3, 0, 'a', 'b', 'c', end}, "abc", true},
        {"the end", {line, 0, 0, end}, "", false},
        {"nothing ready yet", {line, 0, 0, notReady, end}, "", true},
        {"the wait ran out", {line, 0, 0, timeout, end}, "", true},
        {"a line cut short", {line, 2, 0, 'a', 'b', truncated, end}, "ab", true},
        {"no line item", {end}, "", false},
        {"a length past the answer", {line, 9, 0, 'a', end}, "", false},
    };
    for (const Case& c : cases) {
        const TFbServiceLine r = FbParseServiceLine(c.answer.data(), c.answer.size());
        EXPECT_EQ(r.Line, QString::fromUtf8(c.text)) << c.what;
        EXPECT_EQ(r.More, c.more) << c.what;
    }
}

// A bulk load turns forced writes off and gives the database a large cache,
// and puts both back at the end.
TEST_F(FbClientTest, ServicesSetForcedWritesAndPageBuffers) {
    TFbServices svc;
    svc.Host = TestServer::Enabled() ? TestServer::Host() : QString();
    svc.UserName = TestServer::User();
    svc.Password = TestServer::Password();
    TFbDatabase db;
    Database()->Configure(&db);
    db.DatabaseName = db.DatabaseName.replace("test.fdb", "props.fdb");
    db.ForcedWrites = false;
    db.CreateDatabase();
    db.Close();
    const QString path = QDir(Database()->Folder()).filePath("props.fdb");
    // Opens and closes the database for each reading, so the value comes from a fresh attachment
    // and none of db's is open while the service changes the file.
    auto property = [&](const char* column) {
        db.Open();
        TFbTransaction tr(nullptr, &db);
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QStringLiteral("select %1 from mon$database").arg(QLatin1String(column)));
        q.ExecQuery();
        const int value = q.FieldValue(0).ToInt();
        tr.Commit();
        db.Close();
        return value;
    };
    EXPECT_EQ(property("mon$forced_writes"), 0);
    svc.SetForcedWrites(path, true);
    EXPECT_EQ(property("mon$forced_writes"), 1);
    svc.SetPageBuffers(path, 3000);
    EXPECT_EQ(property("mon$page_buffers"), 3000);
    // Zero takes the stored size away and the engine falls back to its configured one. That number
    // depends on the installation, so the check is only that 3000 is gone.
    svc.SetPageBuffers(path, 0);
    EXPECT_NE(property("mon$page_buffers"), 3000);
    db.Open();
    db.DropDatabase();
}

// The page cache an attachment asks for: the embedded engine in its default
// mode opens one cache per database for the process at the size the first
// attachment asks, keeps it for the others and drops it with the last; a
// server keeps its own (each of its attachments asks for a share only).
TEST_F(FbClientTest, AnAttachmentOpensThePageCacheAtTheSizeItAsks) {
    TFbDatabase db;
    Database()->Configure(&db);
    db.DatabaseName = db.DatabaseName.replace("test.fdb", "cache.fdb");
    db.ForcedWrites = false;
    db.CreateDatabase();
    db.Close();
    TFbDatabase other;
    // Same file and login as db, but a second attachment with a CachePages of its own; the two
    // requests below are meant to differ.
    other.AssignConnectionParams(db);
    if (TestServer::Enabled()) {
        // the test server runs in Super mode: its own size, whatever is asked
        db.CachePages = 5000;
        db.Open();
        EXPECT_NE(FbPageBuffers(&db), 5000);
        EXPECT_EQ(FbCachePagesAsked(db.DatabaseName, 5000), std::max(50, 5000 / FbCacheShares()));
    } else {
        // The sizes expected below hold only while the attachments of this process share one
        // cache, so the test stops here if they do not.
        ASSERT_TRUE(FbEmbeddedCacheShared());
        db.Open();
        const int engines = FbPageBuffers(&db);  // CachePages 0: the engine's configuration
        // The size is fixed as long as an attachment is open, so db must let go before 5000 can
        // take effect.
        db.Close();
        db.CachePages = 5000;
        other.CachePages = 7000;
        db.Open();
        EXPECT_EQ(FbPageBuffers(&db), 5000);
        other.Open();
        EXPECT_EQ(FbPageBuffers(&other), 5000);  // the cache the first opened
        db.Close();
        other.Close();
        other.Open();  // the last one gone, the next opens it anew
        EXPECT_EQ(FbPageBuffers(&other), 7000);
        other.Close();
        other.CachePages = 0;
        other.Open();
        EXPECT_EQ(FbPageBuffers(&other), engines);
        other.Close();
        EXPECT_EQ(FbCachePagesAsked(db.DatabaseName, 5000), 5000);
        // The server branch leaves db open as well; DropDatabase at the end needs a live
        // attachment.
        db.Open();
    }
    // a server's attachment asks for its share, never below the engine's least
    const int shares = FbCacheShares();
    FbSetCacheShares(36);
    // Nothing is opened here; the host prefix alone marks the name as a server's. 64000 / 36 is
    // 1777. 1000 / 36 would be 27 and is raised to 50, while 0 stays 0, meaning no request at all.
    EXPECT_EQ(FbCachePagesAsked(QStringLiteral("host:/data/shop.fdb"), 64000), 64000 / 36);
    EXPECT_EQ(FbCachePagesAsked(QStringLiteral("host/3051:/data/shop.fdb"), 1000), 50);
    EXPECT_EQ(FbCachePagesAsked(QStringLiteral("host:/data/shop.fdb"), 0), 0);
    FbSetCacheShares(shares);
    db.DropDatabase();
}

TEST_F(FbClientTest, TheAttachmentOfARunningBackupIsFoundAndCut) {
    Exec("create table t_bulk (id integer, s varchar(200))");
    // 200000 rows of 200 characters, some 40 MB of text, give the backup plenty left to do when
    // its first output line arrives.
    Exec("execute block as declare i integer = 0; begin while (i < 200000) do begin "
         "insert into t_bulk values (:i, lpad('', 200, 'x')); i = i + 1; end end");
    TFbServices svc;
    svc.Host = TestServer::Enabled() ? TestServer::Host() : QString();
    svc.UserName = TestServer::User();
    svc.Password = TestServer::Password();
    svc.ProcessName = "orv-test-backup";
    // Taken before the backup starts. Attachment numbers grow, so the backup's own must be higher,
    // and the search can pass over older attachments.
    const int64_t since = FbLastAttachmentID(DB());
    EXPECT_GT(since, 0);
    EXPECT_EQ(FbFindServiceAttachment(DB(), since, svc.ProcessName), 0);
    std::mutex m;
    std::condition_variable cv;
    bool started = false, cut = false;
    QString error;
    std::thread worker([&] {
        try {
            // The callback holds the backup at its first line until the main thread has cut the
            // attachment. The wait releases the mutex, which lets the main thread go on and set
            // the flag; later lines find cut already true and pass straight through.
            svc.Backup(Database()->Path(), QDir(Database()->Folder()).filePath("cut.fbk"), [&](const QString&) {
                std::unique_lock<std::mutex> lock(m);
                started = true;
                cv.notify_all();
                cv.wait(lock, [&] { return cut; });
            });
        } catch (const EDatabaseError& e) {
            // Caught inside the thread, since an exception leaving a thread function ends the
            // process. The text is read only after join, so it needs no lock.
            error = e.Message();
        }
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return started; });
    }
    const int64_t id = FbFindServiceAttachment(DB(), since, svc.ProcessName);
    // EXPECT and not ASSERT: an early return would leave the worker blocked and destroy a thread
    // that was never joined. For the same reason cut is set below even if no attachment was found.
    EXPECT_GT(id, since);
    if (id) Exec(QString("delete from mon$attachments where mon$attachment_id = %1").arg(id));
    {
        std::lock_guard<std::mutex> lock(m);
        cut = true;
        cv.notify_all();
    }
    worker.join();
    EXPECT_TRUE(error.contains("shutdown")) << error.toStdString();  // the service ends with an error
}

TEST_F(FbClientTest, UpdateConflictOfASnapshotIsReportedAsDeadlock) {
    Exec("create table t_conc (id integer primary key, v integer)");
    Exec("insert into t_conc values (1, 0)");
    auto other = NewConnection();
    TFbTransaction snap(nullptr, DB());
    // With the second argument true the transaction is a snapshot, which keeps seeing the data as
    // of its start; the no-wait test above passes false there.
    snap.SetParams(true, true, false);
    snap.StartTransaction();
    TFbQuery read(nullptr, &snap);
    read.SetSQL("select v from t_conc");
    read.ExecQuery();  // the snapshot sees the row as it was
    other->ExecuteImmediate("update t_conc set v = 2 where id = 1");
    TFbQuery upd(nullptr, &snap);
    upd.SetSQL("update t_conc set v = 3 where id = 1");
    try {
        upd.ExecQuery();
        FAIL() << "no conflict";
    } catch (const EDatabaseError& e) {
        // One exception carries both codes, and HasCode finds each of them. IsLockConflict covers
        // this case too, although no lock is held any more: the row has a newer committed version
        // that the snapshot may not overwrite.
        EXPECT_TRUE(e.HasCode(FbCodes::Deadlock));
        EXPECT_TRUE(e.HasCode(FbCodes::UpdateConflict));
        EXPECT_TRUE(e.IsLockConflict());
    }
    snap.Rollback();
    EXPECT_FALSE(snap.Active());
}

TEST_F(FbClientTest, UnreachableServerAndWrongPassword) {
    TFbDatabase db;
    Database()->Configure(&db);
    db.DatabaseName = "127.0.0.1/1:" + Database()->Path();  // nothing listens on port 1
    try {
        db.Open();
        FAIL() << "connected";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.HasCode(FbCodes::NetworkError)) << e.ErrorCode() << " " << e.Message().toStdString();
    }
    EXPECT_FALSE(db.Connected());
    if (!TestServer::Enabled()) GTEST_SKIP() << "a wrong password needs the server (ORV_TEST_SERVER)";
    // Configured afresh, because the name still points to the port where nothing listens; now the
    // password is the only thing wrong.
    Database()->Configure(&db);
    db.Password = "wrong-" + db.Password;
    try {
        db.Open();
        FAIL() << "connected";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.HasCode(FbCodes::LoginFailed)) << e.ErrorCode() << " " << e.Message().toStdString();
    }
}

TEST_F(FbClientTest, TableReadsCountEachTablesRecordsByIndexAndInOrder) {
    Exec("create table t_reads_all (id integer, s varchar(20))");
    Exec("create table t_reads_key (id integer not null primary key, s varchar(20))");
    Exec("create table t_reads_other (id integer)");
    Exec("execute block as declare i integer = 0; begin while (i < 300) do begin "
         "insert into t_reads_all values (:i, 'a'); insert into t_reads_key values (:i, 'k'); "
         "insert into t_reads_other values (:i); i = i + 1; end end");
    // An attachment of its own whose statements are prepared (their tables'
    // descriptions read) before the first count.
    std::unique_ptr<TFbDatabase> db = NewConnection();
    TFbTransaction tr(nullptr, db.get());
    tr.StartTransaction();
    TFbQuery all(nullptr, &tr), key(nullptr, &tr);
    all.SetSQL("select s from t_reads_all");
    all.Prepare();
    key.SetSQL("select s from t_reads_key where id = :id");
    key.Prepare();
    // the counts' own statements once first: their first prepare reads the dictionary
    db->TableReads();
    db->PageReads();
    const std::vector<TFbDatabase::TTableReads> before = db->TableReads();
    // Preparing has read the tables' descriptions but none of their records, so they must not be
    // listed yet.
    for (const auto& t : before) EXPECT_FALSE(t.Table.startsWith("T_READS")) << t.Table.toStdString();
    const TFbDatabase::TPageReads pagesBefore = db->PageReads();
    int rows = 0;
    // ExecQuery already fetches the first row, so the loop counts before it calls Next.
    for (all.ExecQuery(); !all.Eof(); all.Next()) ++rows;
    EXPECT_EQ(rows, 300);
    // The ids run from 0 to 299, so each of these 40 values finds its row through the primary key:
    // 40 reads by index and none in order.
    for (int id = 100; id < 140; ++id) {
        key.SetParamByName("id", id);
        key.ExecQuery();
        EXPECT_FALSE(key.Eof());
    }
    // another attachment's reads are its own
    {
        TFbTransaction other(nullptr, DB());
        TFbQuery q(nullptr, &other);
        q.StartTransaction = true;
        q.SetSQL("select count(*) from t_reads_other");
        q.ExecQuery();
        EXPECT_EQ(q.FieldValue(0).ToInt(), 300);
    }
    const std::vector<TFbDatabase::TTableReads> read = TFbDatabase::TableReadsBetween(before, db->TableReads());
    QStringList names;
    for (const auto& t : read) names << QString("%1 %2/%3").arg(t.Table).arg(t.ByIndex).arg(t.InOrder);
    // Just the two tables read by db, in name order. T_READS_OTHER was read through DB(), and the
    // counting statements must not add tables of their own.
    ASSERT_EQ(read.size(), 2u) << names.join(", ").toStdString();
    EXPECT_EQ(read[0].Table, "T_READS_ALL");
    EXPECT_EQ(read[0].InOrder, 300);
    EXPECT_EQ(read[0].ByIndex, 0);
    EXPECT_EQ(read[1].Table, "T_READS_KEY");
    EXPECT_EQ(read[1].ByIndex, 40);
    EXPECT_EQ(read[1].InOrder, 0);
    const TFbDatabase::TPageReads pages = db->PageReads() - pagesBefore;
    // Every lookup touches more than one page in the cache, so fetches exceed 40. Reads from disk
    // may well be zero, as the pages can be in the cache already.
    EXPECT_GT(pages.Fetches, 40);
    EXPECT_GE(pages.Reads, 0);
    // a snapshot per call: nothing read since, nothing new
    EXPECT_TRUE(TFbDatabase::TableReadsBetween(db->TableReads(), db->TableReads()).empty());
}
