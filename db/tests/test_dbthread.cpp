#include "core/Busy.h"
#include "core/ClientDataSet.h"
#include "core/DatabaseError.h"
#include "core/ErrorHandler.h"
#include "core/Timing.h"
#include "core/Wait.h"
#include "db/DBThread.h"
#include "db/HardDisconnect.h"
#include "db/RowHandOver.h"
#include "db/testing/DbTestFixture.h"
#include "core/tests/TestEvents.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <pthread.h>
#include <thread>

namespace {
void EnsureApp() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

struct ThreadAlert {
    QString Msg, Header;
    TMsgDlgType Kind;
};

class FixtureDM : public IDBThreadDM {
public:
    explicit FixtureDM(TestDatabase* db) : m_db(db) {}
    void SetLoginParams(TFbDatabase* DB) override { m_db->Configure(DB); }

private:
    TestDatabase* m_db;
};

class DBThreadTest : public DbTest {
protected:
    void SetUp() override {
        EnsureApp();
        dm = std::make_unique<FixtureDM>(Database());
        SetDBThreadDM(dm.get());
        alerts.clear();
        SetHintHandler([this](const QString& m, const QString& h, int, const QString&, TMsgDlgType k) -> QObject* {
            alerts.append({m, h, k});
            return nullptr;
        });
    }
    void TearDown() override {
        SetHintHandler({});
        SetDBThreadDM(nullptr);
    }
    // Starts the thread and runs the main loop until its end handler ran.
    bool RunToEnd(TDBThread* th, int timeoutMs = kTestEventWaitMs) {
        bool ended = false;
        auto caller = th->OnTerminate;
        th->OnTerminate = [&ended, caller](TDBThread* t) {
            if (caller) caller(t);
            ended = true;
        };
        th->Start();
        QElapsedTimer t;
        t.start();
        while (!ended && t.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
        QCoreApplication::processEvents();
        return ended;
    }
    // Reads Sql whole into Result by a plain run.
    bool ReadWhole(TClientDataSet& Result, const QString& Sql) {
        auto* th = new TDBThread(true, enUIB);
        th->SetReturnData(&Result);
        th->AddSQL(Sql);
        return RunToEnd(th);
    }
    std::unique_ptr<FixtureDM> dm;
    QList<ThreadAlert> alerts;
};
}  // namespace

TEST_F(DBThreadTest, CopiesRowsWithParametersIntoTheResult) {
    TClientDataSet cds;
    auto* w = new TMyWaitOpening(QStringLiteral("Идет поиск"), nullptr, nullptr, true);
    auto* th = new TDBThread(true, enUIB);
    th->SetWaitForm(w);
    th->FreeWaitForm = true;
    th->SetReturnData(&cds);
    th->AddSQL(QStringLiteral("select RDB$TYPE as T, RDB$TYPE_NAME as N from RDB$TYPES"));
    th->AddSQL(QStringLiteral("where RDB$FIELD_NAME = :FNAME order by RDB$TYPE"));
    th->SetParam(QStringLiteral("fname"), QStringLiteral("RDB$FIELD_TYPE"));
    QString err;
    bool stopped = true;
    th->OnTerminate = [&](TDBThread* t) {
        err = t->ExceptionMessage();
        stopped = t->CheckProgressStopping();
    };
    ASSERT_TRUE(RunToEnd(th));
    EXPECT_EQ(err, QString());
    EXPECT_FALSE(stopped);
    EXPECT_TRUE(alerts.isEmpty());
    ASSERT_TRUE(cds.Active());
    EXPECT_GT(cds.RecordCount(), 5);
    cds.First();
    EXPECT_EQ(cds.FieldByName(QStringLiteral("T"))->AsInteger(), 7);
    EXPECT_EQ(cds.FieldByName(QStringLiteral("N"))->AsString().trimmed(), QStringLiteral("SHORT"));
    EXPECT_EQ(GetWaitFormCount(), 0);  // freed by the end handler
}

TEST_F(DBThreadTest, EmptyResultKeepsTheStructureAndSendsTheMaximum) {
    TClientDataSet cds;
    TMyWaitOpening w(QString(), nullptr, nullptr, true);
    w.SetProgressBarMax(7);
    auto* th = new TDBThread(true, enFibPlus);
    th->SetWaitForm(&w);
    th->SetReturnData(&cds);
    th->AddSQL(QStringLiteral("select 1 as A, cast('x' as varchar(20)) as B from RDB$DATABASE where 1 = 0"));
    th->AddField(QStringLiteral("EXTRA"), ftInteger, 0, fkData);
    ASSERT_TRUE(RunToEnd(th));
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(cds.RecordCount(), 0);
    ASSERT_EQ(cds.FieldCount(), 3);
    EXPECT_EQ(cds.Fields(1)->FieldName(), QStringLiteral("B"));
    EXPECT_EQ(cds.Fields(2)->FieldName(), QStringLiteral("EXTRA"));
    EXPECT_EQ(w.ProgressBarMax(), 100);
}

TEST_F(DBThreadTest, ErrorsAndStopsEndWithTheirAlerts) {
    {
        auto* th = new TDBThread(true, enUIB);
        ASSERT_TRUE(RunToEnd(th));
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts[0].Msg, QStringLiteral("Ошибка выполнения запроса: \r\nНе указан текст запроса"));
        EXPECT_EQ(alerts[0].Header, QStringLiteral("Произошла ошибка"));
        EXPECT_EQ(alerts[0].Kind, mtError);
    }
    alerts.clear();
    {
        // A stop asked in passive mode reaches the thread as its stop message.
        TClientDataSet cds;
        TMyWaitOpening w(QString(), nullptr, nullptr, true);
        auto* th = new TDBThread(true, enUIB);
        th->SetWaitForm(&w);
        th->SetReturnData(&cds);
        th->AutoInterval = 0;
        th->OnGetRecord = [&w](TDBThread*, TDataSet*, bool&) {
            if (!w.Stopped()) w.SetStopped(true);
        };
        th->AddSQL(QStringLiteral("select a.RDB$TYPE from RDB$TYPES a, RDB$TYPES b"));
        bool stoppedSeen = false;
        th->OnTerminate = [&](TDBThread* t) { stoppedSeen = t->CheckProgressStopping(); };
        ASSERT_TRUE(RunToEnd(th));
        EXPECT_TRUE(stoppedSeen);
        EXPECT_LT(cds.RecordCount(), 5);
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts[0].Msg, QStringLiteral("Процедура остановлена"));
        EXPECT_EQ(alerts[0].Kind, mtWarning);
    }
    // Configuration errors reach the caller at once.
    TClientDataSet other;
    TDBThread th(true, enUIB);
    th.FreeOnTerminate = false;
    th.SetReturnData(&other);
    try {
        th.SetReturnToFile(rftCDS);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("ReturnData уже назначен, нельзя включить ReturnToFile"));
    }
    SetDBThreadDM(nullptr);
    try {
        TDBThread none(true, enUIB);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Не найден главный модуль TDM в приложении"));
    }
}

// A stop asked while a long fetch reads its rows ends the run: through the
// wait window (passive and active modes) and by Terminate(). The rows are not
// kept, so an unstopped run only reads (billions of rows: hours, which the
// ceiling of the wait for its end tells from a stop obeyed).
TEST_F(DBThreadTest, StopDuringLongFetchEndsItPromptly) {
    struct Case {
        const char* name;
        TWaitCommunicationType mode;
        bool byTerminate;
    } cases[] = {
        {"passive wait", wctPassive, false},
        {"active wait", wctActive, false},
        {"auto-interval wait", wctActiveAutoInterval, false},
        {"Terminate", wctPassive, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMyWaitOpening w(QString(), nullptr, nullptr, true);
        auto* th = new TDBThread(true, enUIB);
        th->SetWaitForm(&w);
        th->WaitCommunicationType = c.mode;
        th->AutoInterval = 100;
        th->AddSQL(QStringLiteral("select a.RDB$TYPE from RDB$TYPES a, RDB$TYPES b, RDB$TYPES c, RDB$TYPES d"));
        std::atomic<int64_t> rows{0};
        th->OnGetRecord = [&rows](TDBThread*, TDataSet*, bool&) { ++rows; };
        bool ended = false, stopped = false;
        th->OnTerminate = [&](TDBThread* t) {
            stopped = t->CheckProgressStopping();
            ended = true;
        };
        th->Start();
        QElapsedTimer t;
        t.start();
        while (rows < 1000 && t.elapsed() < kTestEventWaitMs) QThread::msleep(5);
        EXPECT_GE(rows.load(), 1000);
        QElapsedTimer sinceStop;
        sinceStop.start();
        if (c.byTerminate)
            th->Terminate();
        else
            w.SetStopped(true);
        while (!ended && sinceStop.elapsed() < kTestEventWaitMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
        EXPECT_TRUE(ended);
        if (!ended) {
            StopDBThread(th);
            continue;
        }
        EXPECT_TRUE(stopped);
        QCoreApplication::processEvents();
        alerts.clear();
    }
}

TEST_F(DBThreadTest, FailedWritingRunIsRolledBack) {
    Exec(QStringLiteral("create table DBTHREAD_T (ID integer)"));
    auto* th = new TDBThread(true, enUIB);
    th->SetIsUpdate(true);
    th->IsQuery = false;
    th->AddPrefixSQL(QStringLiteral("insert into DBTHREAD_T (ID) values (:V)"));
    th->SetParam(QStringLiteral("V"), 5);
    th->AddSQL(QStringLiteral("insert into DBTHREAD_T (ID) values ('not a number')"));
    ASSERT_TRUE(RunToEnd(th));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].Kind, mtError);
    TFbTransaction tr(nullptr, DB());
    TFbQuery q(nullptr, &tr);
    tr.StartTransaction();
    q.SetSQL(QStringLiteral("select count(*) from DBTHREAD_T"));
    q.ExecQuery();
    EXPECT_EQ(q.FieldValue(0).ToInt64(), 0);

    // The same writes succeed and are committed when the run ends well.
    alerts.clear();
    auto* ok = new TDBThread(true, enUIB);
    ok->SetIsUpdate(true);
    ok->IsQuery = false;
    ok->AddSQL(QStringLiteral("insert into DBTHREAD_T (ID) values (6)"));
    ASSERT_TRUE(RunToEnd(ok));
    EXPECT_TRUE(alerts.isEmpty());
    tr.Commit();
    tr.StartTransaction();
    q.ExecQuery();
    EXPECT_EQ(q.FieldValue(0).ToInt64(), 1);
}

TEST_F(DBThreadTest, RecordCountWithoutMainConditionAndResultFileMadeOnce) {
    auto* th = new TDBThread(true, enUIB);
    th->FreeOnTerminate = false;
    th->SetReturnToFile(rftCDS);
    th->AddSQL(QStringLiteral("select RDB$TYPE from RDB$TYPES"));
    th->RecordCountSQL = QStringLiteral("select count(*) from RDB$TYPES");
    th->RecordCountSQLAddMainWhereClause = true;  // no where clause: none is added
    ASSERT_TRUE(RunToEnd(th));
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_GT(th->AllRecordCount, 100);
    QString f1 = th->ReturnFileName();
    ASSERT_FALSE(f1.isEmpty());
    EXPECT_TRUE(f1.endsWith(QStringLiteral(".CDS")));
    EXPECT_EQ(th->ReturnFileName(), f1);
    TClientDataSet back;
    back.LoadFromFile(f1);
    EXPECT_EQ(back.RecordCount(), th->AllRecordCount);
    QFile::remove(f1);
    delete th;
}

TEST(DBThreadSql, MainWhereClauseIsReplacedOrAdded) {
    struct Case {
        const char* sql;
        const char* cond;
        const char* expected;
    } cases[] = {
        {"select * from T", "a = 1", "select * from T\r\nwhere a = 1"},
        {"select * from T where x > 0", "a = 1", "select * from T\r\nwhere (x > 0) and  a = 1"},
        {"select * from T where x > 0 order by 1", "a = 1", "select * from T\r\nwhere (x > 0) and  a = 1\r\norder by 1"},
        {"select * from T order by 1", "a = 1", "select * from T\r\nwhere a = 1\r\norder by 1"},
        {"select (select max(id) from U where U.k = T.k) from T group by 1", "a = 1",
         "select (select max(id) from U where U.k = T.k) from T\r\nwhere a = 1\r\ngroup by 1"},
        {"select 'where' from T -- where\n", "a = 1", "select 'where' from T -- where\r\nwhere a = 1"},
    };
    TestDatabase* none = nullptr;
    (void)none;
    struct DM : IDBThreadDM {
        void SetLoginParams(TFbDatabase*) override {}
    } dm;
    SetDBThreadDM(&dm);
    for (const Case& c : cases) {
        TDBThread th(true, enUIB);
        th.FreeOnTerminate = false;
        th.SQLText = QString::fromUtf8(c.sql);
        th.AddMainWhereClause(QString::fromUtf8(c.cond));
        EXPECT_EQ(th.SQLText, QString::fromUtf8(c.expected)) << c.sql;
    }
    SetDBThreadDM(nullptr);
    EXPECT_EQ(MainWhereClause(QStringLiteral("select a from t where b = (select 1 from u where c) order by a")),
              QStringLiteral("b = (select 1 from u where c)"));
}

// The user insists on stopping a long server-side query: the hard-disconnect
// timer deletes its attachment and the run ends as stopped by the user.
TEST_F(DBThreadTest, StopAskedTwiceCutsTheAttachment) {
    TMyWaitOpening w(QString(), nullptr, nullptr, true);
    auto* th = new TDBThread(true, enUIB);
    th->SetWaitForm(&w);
    th->AddSQL(QStringLiteral("select count(*) from RDB$TYPES a, RDB$TYPES b, RDB$TYPES c, RDB$TYPES d"));
    bool connectionLost = false;
    bool shutdown = false;
    th->OnTerminate = [&](TDBThread* t) { shutdown = t->IsShutDownError(true); };
    THardDisconnect hd([this] { return DB(); });

    bool ended = false;
    th->OnTerminate = [&](TDBThread* t) {
        shutdown = t->IsShutDownError(true);
        ended = true;
    };
    QObject::connect(th, &QObject::destroyed, [&] { connectionLost = true; });
    th->Start();
    QElapsedTimer t;
    t.start();
    // Wait until the query runs on its own attachment.
    while (t.elapsed() < kTestEventWaitMs && (w.AttachmentID() == 0 || w.Text() != QStringLiteral("Открытие данных"))) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    ASSERT_NE(w.AttachmentID(), 0);
    QThread::msleep(300);
    w.SetStopped(true);
    w.SetStopped(true);
    EXPECT_EQ(w.StoppingCNT(), 2);
    // Not while the first request is a second old or less; then this one.
    const uint64_t firstStop = uint64_t(w.StoppingStartTC());
    ASSERT_GT(firstStop, 0u);
    EXPECT_TRUE(THardDisconnect::CollectAttachments(MyWaitStopInfo(), 0, firstStop + 1000).isEmpty());
    ASSERT_TRUE(WaitUntilNoEvents([] { return !THardDisconnect::CollectAttachments(MyWaitStopInfo(), 0, GetTickCount64()).isEmpty(); }));
    ASSERT_EQ(THardDisconnect::CollectAttachments(MyWaitStopInfo(), 0, GetTickCount64()),
              QList<int64_t>{w.AttachmentID()});
    hd.TimerHardDisconnectThreadsTimer();
    while (!ended && t.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    ASSERT_TRUE(ended);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shutdown);
    ASSERT_EQ(alerts.size(), 1) << alerts.value(0).Msg.toStdString();
    EXPECT_EQ(alerts[0].Msg, QStringLiteral("Процедура прервана пользователем"));
    EXPECT_EQ(alerts[0].Kind, mtWarning);
    EXPECT_TRUE(DB()->Connected());  // the main attachment was kept
    TFbTransaction tr(nullptr, DB());
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QStringLiteral("select count(*) from RDB$DATABASE"));
    q.ExecQuery();
    EXPECT_EQ(q.FieldValue(0).ToInt64(), 1);
    (void)connectionLost;
}

TEST(HardDisconnectRule, CollectsOnlyInsistedOldStopsOfOtherAttachments) {
    struct Case {
        int cnt;
        int64_t start;
        int64_t att;
        bool taken;
    } cases[] = {
        {2, 1000, 11, true},   // 9000 ms ago
        {1, 1000, 12, false},  // asked once
        {3, 9500, 13, false},  // 500 ms ago
        {2, 9000, 14, false},  // exactly 1000 ms: not more than
        {2, 1000, 0, false},   // no attachment
        {2, 1000, 99, false},  // the main attachment
        {2, 20000, 15, false}, // a clock that went backwards
    };
    QList<TWaitStopInfo> waits;
    QList<int64_t> expected;
    for (const Case& c : cases) {
        waits.append({c.cnt, c.start, c.att});
        if (c.taken) expected.append(c.att);
    }
    EXPECT_EQ(THardDisconnect::CollectAttachments(waits, 99, 10000), expected);
}

TEST_F(DBThreadTest, ARepeatedColumnNameKeepsTheFirstColumnsValue)
{
    TClientDataSet cds;
    auto* th = new TDBThread(true, enUIB);
    th->SetReturnData(&cds);
    th->AddSQL(QStringLiteral("select 1 as A, 'x' as B, 2 as A from RDB$DATABASE"));
    ASSERT_TRUE(RunToEnd(th));
    ASSERT_EQ(cds.FieldCount(), 2);
    cds.First();
    EXPECT_EQ(cds.FieldByName(QStringLiteral("A"))->AsInteger(), 1);
}

namespace {
// A run whose statement the engine could not sort: its temporary files found
// the disk full.
class TSortFailingThread : public TDBThread {
public:
    TSortFailingThread() : TDBThread(true, enUIB) {}

protected:
    void Execute() override {
        throw EDatabaseError(QStringLiteral("sort error\n-I/O error during \"write\" operation for file "
                                            "\"/tmp/fb_sort_Ab12Cd\"\n-Error while trying to write to file\n"
                                            "-No space left on device"),
                             FbCodes::SortError, -901, QStringLiteral("HY000"),
                             {FbCodes::SortError, FbCodes::IoError, 335544646 /* isc_io_write_err */});
    }
};
}  // namespace

TEST_F(DBThreadTest, AFullDiskUnderTheEnginesSortIsShownInRussianWithTheEngineText) {
    auto* th = new TSortFailingThread;
    QString seen;
    th->OnTerminate = [&seen](TDBThread* t) { seen = t->ExceptionMessage(); };
    ASSERT_TRUE(RunToEnd(th));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].Kind, mtError);
    EXPECT_EQ(alerts[0].Msg, seen);
    EXPECT_TRUE(seen.startsWith(QStringLiteral("Серверу базы данных не хватило места на диске для временных файлов")))
        << seen.toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("\r\n\r\nПодробности: sort error\n-I/O error during \"write\" operation")));
    EXPECT_TRUE(seen.endsWith(QStringLiteral("No space left on device")));

    // any other error keeps its own text
    EXPECT_EQ(DatabaseErrorText(EDatabaseError(QStringLiteral("lock conflict on no wait transaction"),
                                               FbCodes::LockConflict)),
              QStringLiteral("lock conflict on no wait transaction"));
}

// Runs one after another share a warm attachment of the pool; one cut while
// it waited idle is not handed out again.
TEST_F(DBThreadTest, RunsShareAWarmAttachmentButNotACutOne) {
    auto run = [this](int64_t& att) {
        TClientDataSet cds;
        auto* th = new TDBThread(true, enUIB);
        th->SetReturnData(&cds);
        th->AddSQL(QStringLiteral("select count(*) as N from RDB$DATABASE"));
        QString err;
        th->OnTerminate = [&](TDBThread* t) {
            err = t->ExceptionMessage();
            att = t->GetAttachmentID();
        };
        EXPECT_TRUE(RunToEnd(th));
        EXPECT_EQ(err, QString());
        EXPECT_EQ(cds.RecordCount(), 1);
    };
    int64_t a = 0, b = 0, c = 0;
    run(a);
    run(b);
    EXPECT_NE(a, 0);
    EXPECT_EQ(b, a);
    EXPECT_TRUE(IsOwnAttachment(a)) << "an idle pooled attachment is the program's own";
    Exec(QStringLiteral("delete from mon$attachments where mon$attachment_id = ") + QString::number(a));
    run(c);
    EXPECT_NE(c, a);
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(DBThreadTest, ACompactResultReadsAsTheOrdinaryOneInLessMemory) {
    // Some ten thousand rows: repeating numbers and texts, a key, a null column.
    const QString sql = QStringLiteral(
        "select t.RDB$TYPE as T, t.RDB$TYPE_NAME as N, r.RDB$RELATION_ID * 1000 + t.RDB$TYPE as K, "
        "cast(null as varchar(20)) as Z from RDB$TYPES t cross join RDB$RELATIONS r order by 3, 2");
    TClientDataSet ordinary, compact;
    for (TClientDataSet* cds : {&ordinary, &compact}) {
        auto* th = new TDBThread(true, enUIB);
        th->SetReturnData(cds);
        th->AddSQL(sql);
        if (cds == &compact) th->setProperty("orvCompactRows", true);
        QString err;
        th->OnTerminate = [&](TDBThread* t) { err = t->ExceptionMessage(); };
        ASSERT_TRUE(RunToEnd(th));
        ASSERT_EQ(err, QString());
        ASSERT_TRUE(cds->Active());
    }
    ASSERT_GT(ordinary.RecordCount(), 5000);
    ASSERT_EQ(compact.RecordCount(), ordinary.RecordCount());
    for (int c = 0; c < ordinary.FieldCount(); ++c) {
        TField* a = ordinary.Fields(c);
        TField* b = compact.FieldByName(a->FieldName());
        for (int r = 0; r < ordinary.RecordCount(); ++r)
            ASSERT_TRUE(ordinary.ValueAt(r, a).Identical(compact.ValueAt(r, b))) << qPrintable(a->FieldName()) << " " << r;
    }
    EXPECT_LT(compact.StorageBytes() * 2, ordinary.StorageBytes());
}

TEST_F(DBThreadTest, RunsInTurnShareAParkedWorkerAndOverlappingOnesDoNotWait) {
    // One run; its worker and its identifier for stop messages.
    auto run = [this](std::thread::id& worker, int64_t& waitID) {
        TClientDataSet cds;
        TMyWaitOpening w(QString(), nullptr, nullptr, true);
        auto* th = new TDBThread(true, enUIB);
        th->SetWaitForm(&w);
        th->SetReturnData(&cds);
        th->AddSQL(QStringLiteral("select RDB$TYPE from RDB$TYPES"));
        th->OnGetRecord = [&](TDBThread*, TDataSet*, bool& CanAdd) {
            CanAdd = true;
            worker = std::this_thread::get_id();
            waitID = CurrentWaitThreadID();
        };
        bool stopped = true;
        th->OnTerminate = [&](TDBThread* t) { stopped = t->CheckProgressStopping() || !t->ExceptionMessage().isEmpty(); };
        EXPECT_TRUE(RunToEnd(th));
        EXPECT_FALSE(stopped);
        EXPECT_GT(cds.RecordCount(), 10);
    };
    std::thread::id w1, w2;
    int64_t id1 = 0, id2 = 0;
    run(w1, id1);
    // A stop that comes after the first run's end (the user's late click)
    // is not the next run's.
    PostStopMessage(id1);
    run(w2, id2);
    EXPECT_EQ(w2, w1) << "the second run reuses the parked worker";
    EXPECT_NE(id2, id1);
    EXPECT_NE(w1, std::this_thread::get_id());

    // A long run holds its worker; a short one started meanwhile ends first,
    // and waiting for the long one after its stop returns once it has ended.
    TMyWaitOpening w(QString(), nullptr, nullptr, true);
    auto* longRun = new TDBThread(true, enUIB);
    longRun->SetWaitForm(&w);
    longRun->AddSQL(QStringLiteral("select a.RDB$TYPE from RDB$TYPES a, RDB$TYPES b, RDB$TYPES c, RDB$TYPES d"));
    std::atomic<int64_t> rows{0};
    longRun->OnGetRecord = [&rows](TDBThread*, TDataSet*, bool&) { ++rows; };
    bool longEnded = false;
    longRun->OnTerminate = [&](TDBThread*) { longEnded = true; };
    longRun->Start();
    QElapsedTimer t;
    t.start();
    while (rows < 1000 && t.elapsed() < kTestEventWaitMs) QThread::msleep(5);
    ASSERT_GE(rows.load(), 1000);
    EXPECT_TRUE(longRun->isRunning());
    std::thread::id w3;
    int64_t id3 = 0;
    run(w3, id3);
    EXPECT_NE(w3, std::thread::id());
    EXPECT_TRUE(longRun->isRunning());
    EXPECT_FALSE(longRun->wait(10));
    StopDBThread(longRun);
    EXPECT_FALSE(longRun->isRunning());
    EXPECT_TRUE(longRun->isFinished());
    QCoreApplication::processEvents();
    EXPECT_FALSE(longEnded) << "a stopped window's handler is not called";
    alerts.clear();
}

namespace {
// A run on a thread of its own (a derived run).
class TOwnThreadRun : public TDBThread {
public:
    TOwnThreadRun() : TDBThread(true, enUIB) {}
};

// Marks the threads a test's runs read on with a thread key whose
// destructor runs at the very end of the thread's clean-up (after the
// Firebird client's own and Qt's); Ended counts those that got there.
struct TThreadEnds {
    static inline std::atomic<int> Ended{0};
    std::atomic<int> Marked{0};
    pthread_key_t Key;
    TThreadEnds() {
        Ended = 0;
        pthread_key_create(&Key, [](void*) { ++Ended; });
    }
    ~TThreadEnds() { pthread_key_delete(Key); }
    void Mark() {
        if (pthread_getspecific(Key)) return;
        pthread_setspecific(Key, this);
        ++Marked;
    }
};
}  // namespace

TEST_F(DBThreadTest, AtTheProgramsEndEveryRunsThreadHasEndedAndALaterRunStillWorks) {
    TThreadEnds threads;
    const auto marking = [&threads](TDBThread*, TDataSet*, bool&) { threads.Mark(); };
    // Runs that ended, their end handlers run: one on a thread of its own
    // (perhaps still in its clean-up), one on a worker now parked.
    for (TDBThread* th : {static_cast<TDBThread*>(new TOwnThreadRun), new TDBThread(true, enUIB)}) {
        th->AddSQL(QStringLiteral("select RDB$TYPE from RDB$TYPES"));
        th->OnGetRecord = marking;
        ASSERT_TRUE(RunToEnd(th));
    }
    // Runs still reading when the program ends: one on the parked worker,
    // one on a thread of its own.
    struct TLongRun {
        TDBThread* Th;
        std::atomic<int64_t> Rows{0};
        bool Ended = false, Stopped = false;
        QString Error;
    };
    TLongRun longRuns[2];
    longRuns[0].Th = new TDBThread(true, enUIB);
    longRuns[1].Th = new TOwnThreadRun;
    for (TLongRun& r : longRuns) {
        r.Th->AddSQL(QStringLiteral("select a.RDB$TYPE from RDB$TYPES a, RDB$TYPES b, RDB$TYPES c, RDB$TYPES d"));
        r.Th->OnGetRecord = [&threads, &r](TDBThread*, TDataSet*, bool&) {
            threads.Mark();
            ++r.Rows;
        };
        r.Th->OnTerminate = [&r](TDBThread* t) {
            r.Ended = true;
            r.Stopped = t->CheckProgressStopping();
            r.Error = t->ExceptionMessage();
        };
        r.Th->Start();
    }
    for (TLongRun& r : longRuns) ASSERT_TRUE(WaitUntilNoEvents([&r] { return r.Rows >= 1000; }));

    EndDBThreads();

    EXPECT_EQ(TThreadEnds::Ended.load(), threads.Marked.load()) << "every run's thread has ended, its clean-up too";
    for (TLongRun& r : longRuns) {
        EXPECT_FALSE(r.Th->isRunning());
        EXPECT_TRUE(r.Th->Terminated());
    }
    ASSERT_TRUE(WaitUntil([&] { return longRuns[0].Ended && longRuns[1].Ended; }));
    for (TLongRun& r : longRuns) {
        EXPECT_TRUE(r.Stopped);
        EXPECT_EQ(r.Error, QString());
    }
    alerts.clear();

    // A list opened afterwards reads on a worker started again.
    TClientDataSet later;
    ASSERT_TRUE(ReadWhole(later, QStringLiteral("select RDB$TYPE from RDB$TYPES")));
    EXPECT_GT(later.RecordCount(), 10);
    EXPECT_TRUE(alerts.isEmpty());
}

namespace {
// Some ten thousand rows in no order: numbers, texts and a key.
const char* const kPartsSql =
    "select t.RDB$TYPE as T, t.RDB$TYPE_NAME as N, r.RDB$RELATION_ID * 1000 + t.RDB$TYPE as K "
    "from RDB$TYPES t cross join RDB$RELATIONS r";

// A list loading in parts whose reader waits at row Hold until Release is
// set: the test sees the rows shown before the end.
struct THeldLoad {
    TClientDataSet Result;
    TDBThread* Th = nullptr;
    std::atomic<bool> Release{false};
    int Parts = 0, FirstRows = -1;
    bool FirstBeforeEnd = false, Ended = false, Stopped = false;
    QString Error;
    THeldLoad(const QString& Sql, int64_t Hold) {
        Th = new TDBThread(true, enUIB);
        Th->LoadInParts = true;
        Th->SetReturnData(&Result);
        Th->AddSQL(Sql);
        auto read = std::make_shared<std::atomic<int64_t>>(0);
        Th->OnGetRecord = [this, read, Hold](TDBThread*, TDataSet*, bool&) {
            if (++*read != Hold) return;
            QElapsedTimer t;
            t.start();
            while (!Release && t.elapsed() < kTestEventWaitMs) QThread::msleep(1);
        };
        Th->OnRowsLoaded = [this](TDBThread*, bool First) {
            ++Parts;
            if (!First) return;
            FirstRows = Result.RecordCount();
            FirstBeforeEnd = !Ended;
        };
        Th->OnTerminate = [this](TDBThread* t) {
            Error = t->ExceptionMessage();
            Stopped = t->CheckProgressStopping();
            Ended = true;
        };
    }
    ~THeldLoad() {
        // A test that failed early leaves no reader behind.
        Release = true;
        if (!Ended) {
            Th->OnRowsLoaded = nullptr;
            StopDBThread(Th);
        }
    }
};
}  // namespace

TEST_F(DBThreadTest, AListInPartsShowsItsFirstRowsBeforeTheEndAndTakesItsOrderThen) {
    // The reference: the same rows ordered by the engine, read whole.
    TClientDataSet reference;
    ASSERT_TRUE(ReadWhole(reference, QString::fromLatin1(kPartsSql) + QStringLiteral(" order by N desc, K")));
    ASSERT_GT(reference.RecordCount(), 3000);

    THeldLoad load(QString::fromLatin1(kPartsSql), 2500);
    load.Th->ResultOrder = QStringLiteral("N DESC;K");
    load.Th->setProperty("orvCompactRows", true);
    load.Th->Start();
    ASSERT_TRUE(WaitUntil([&] { return load.FirstRows >= 0; }));
    EXPECT_TRUE(load.FirstBeforeEnd);
    EXPECT_GT(load.FirstRows, 0);
    EXPECT_LT(load.FirstRows, 2500);
    // Parts read before the held row may follow; the rows after it wait with the reader.
    EXPECT_GE(load.Result.RecordCount(), load.FirstRows);
    EXPECT_LT(load.Result.RecordCount(), 2500);
    load.Release = true;
    ASSERT_TRUE(WaitUntil([&] { return load.Ended; }));
    EXPECT_EQ(load.Error, QString());
    EXPECT_FALSE(load.Stopped);
    EXPECT_GT(load.Parts, 1);
    EXPECT_TRUE(alerts.isEmpty());
    // The same rows in the engine's order (equal names by their key).
    ASSERT_EQ(load.Result.RecordCount(), reference.RecordCount());
    for (const char* f : {"T", "N", "K"}) {
        TField* a = reference.FieldByName(QString::fromLatin1(f));
        TField* b = load.Result.FieldByName(QString::fromLatin1(f));
        for (int r = 0; r < reference.RecordCount(); ++r)
            ASSERT_TRUE(reference.ValueAt(r, a).Identical(load.Result.ValueAt(r, b))) << f << " row " << r;
    }
}

TEST_F(DBThreadTest, AStoppedListInPartsKeepsTheRowsReadInTheOrderAskedAndAnEmptyOneItsFields) {
    {
        THeldLoad load(QString::fromLatin1(kPartsSql), 2500);
        load.Th->ResultOrder = QStringLiteral("K");
        load.Th->Start();
        ASSERT_TRUE(WaitUntil([&] { return load.FirstRows >= 0; }));
        load.Th->Terminate();
        load.Release = true;
        ASSERT_TRUE(WaitUntil([&] { return load.Ended; }));
        EXPECT_TRUE(load.Stopped);
        EXPECT_EQ(load.Error, QString());
        ASSERT_TRUE(load.Result.Active());
        EXPECT_GE(load.Result.RecordCount(), load.FirstRows);
        EXPECT_LE(load.Result.RecordCount(), 2500);
        // In the order asked (the statement reads them in another).
        TField* k = load.Result.FieldByName(QStringLiteral("K"));
        for (int r = 1; r < load.Result.RecordCount(); ++r)
            ASSERT_LE(load.Result.ValueAt(r - 1, k).ToInt64(), load.Result.ValueAt(r, k).ToInt64()) << "row " << r;
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts[0].Msg, QStringLiteral("Процедура остановлена"));
    }
    alerts.clear();
    {
        THeldLoad load(QString::fromLatin1(kPartsSql) + QStringLiteral(" where 1 = 0"), 0);
        load.Th->Start();
        ASSERT_TRUE(WaitUntil([&] { return load.Ended; }));
        EXPECT_EQ(load.Error, QString());
        EXPECT_EQ(load.FirstRows, 0);
        ASSERT_TRUE(load.Result.Active());
        EXPECT_EQ(load.Result.FieldCount(), 3);
        EXPECT_TRUE(alerts.isEmpty());
    }
}

TEST_F(DBThreadTest, AStopAskedBeforeTheRunHadItsThreadStopsItAndNoLaterRun) {
    // The stop goes out while the wait knows no thread yet (it lands with the
    // asker); the run sees it when it starts, and a later run's end handler,
    // asking on the main thread, does not take it for its own.
    TMyWaitOpening w(QString(), nullptr, nullptr, true);
    w.SetStopped(true);
    TClientDataSet first, second;
    bool firstStopped = false, secondStopped = true;
    auto* th = new TDBThread(true, enUIB);
    th->SetWaitForm(&w);
    th->SetReturnData(&first);
    th->AddSQL(QString::fromLatin1(kPartsSql));
    th->OnTerminate = [&](TDBThread* t) { firstStopped = t->CheckProgressStopping(); };
    ASSERT_TRUE(RunToEnd(th));
    EXPECT_TRUE(firstStopped);
    EXPECT_FALSE(first.Active());  // stopped before its statement ran
    TMyWaitOpening w2(QString(), nullptr, nullptr, true);
    auto* th2 = new TDBThread(true, enUIB);
    th2->SetWaitForm(&w2);
    th2->SetReturnData(&second);
    th2->AddSQL(QString::fromLatin1(kPartsSql));
    th2->OnTerminate = [&](TDBThread* t) { secondStopped = t->CheckProgressStopping(); };
    ASSERT_TRUE(RunToEnd(th2));
    EXPECT_FALSE(secondStopped);
    EXPECT_GT(second.RecordCount(), 3000);
}

namespace {
// A run that hands what it gathered to its window at the end.
class THandingThread : public TDBThread {
public:
    explicit THandingThread(int* HandedOver) : TDBThread(true, enUIB), m_handed(HandedOver) {}

protected:
    void HandOverResults() override { ++*m_handed; }

private:
    int* m_handed;
};
}  // namespace

TEST_F(DBThreadTest, AWindowThatWentGetsNothingHandedOverAtTheRunsEnd) {
    // Ended normally, the run hands its results over before the end handler.
    int handed = 0;
    {
        TClientDataSet cds;
        auto* th = new THandingThread(&handed);
        th->SetReturnData(&cds);
        th->AddSQL(QStringLiteral("select RDB$TYPE from RDB$TYPES"));
        ASSERT_TRUE(RunToEnd(th));
        EXPECT_EQ(handed, 1);
    }
    // Stopped by a window going away (its end comes later, as an event): the
    // window's totals are gone, so nothing is written into them.
    handed = 0;
    auto* result = new TClientDataSet;
    auto* th = new THandingThread(&handed);
    QPointer<TDBThread> alive(th);
    th->LoadInParts = true;
    th->SetReturnData(result);
    th->AddSQL(QStringLiteral("select a.RDB$TYPE from RDB$TYPES a, RDB$TYPES b"));
    th->OnTerminate = [](TDBThread*) {};
    th->Start();
    StopDBThread(th);
    delete result;
    ASSERT_TRUE(WaitUntil([&] { return alive.isNull(); }));
    EXPECT_EQ(handed, 0);
    alerts.clear();
}

TEST(RowHandOver, RowsComeInOrderThroughBatchesAndTheEndsAreKept) {
    // A quick reader and a slow storer: batches fill, the reader waits for
    // room, and every row comes through once, in order, its cells emptied
    // for the next fill.
    TRowHandOver q(2);
    std::vector<Variant> got(2);
    std::atomic<int> taken{0};
    std::vector<int64_t> seen;
    std::thread storer([&] {
        for (;;) {
            got.assign(2, Variant());
            const TRowHandOver::TTake t = q.Take(got, -1);
            if (t == TRowHandOver::TTake::End) break;
            seen.push_back(got[0].ToInt64());
            EXPECT_EQ(got[1].ToString(), QString::number(got[0].ToInt64()));
            if (++taken % 200 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const int n = int(TRowHandOver::kBatchRows * (TRowHandOver::kMaxBatches + 3) + 7);
    for (int i = 0; i < n; ++i) {
        Variant* c = q.NewRow();
        EXPECT_TRUE(c[0].IsEmptyOrNull() && c[1].IsEmptyOrNull()) << "row " << i;
        c[0] = Variant(int64_t(i));
        c[1] = Variant(QString::number(i));
        ASSERT_TRUE(q.Offer({}));
    }
    q.Close(false);
    storer.join();
    ASSERT_EQ(int(seen.size()), n);
    for (int i = 0; i < n; ++i) ASSERT_EQ(seen[size_t(i)], i);

    // A storer waiting with a limit hears of the time; an aborted reader's
    // rows on the way do not reach it; a storer that stopped turns the reader away.
    TRowHandOver a(1);
    std::vector<Variant> one(1);
    EXPECT_EQ(a.Take(one, 5), TRowHandOver::TTake::Timeout);
    a.NewRow()[0] = Variant(1);
    ASSERT_TRUE(a.Offer({}));  // the storer waited: the row went at once
    a.NewRow()[0] = Variant(2);
    a.Offer({});
    a.Close(true);
    EXPECT_EQ(a.Take(one, -1), TRowHandOver::TTake::End);
    EXPECT_TRUE(a.Aborted());
    TRowHandOver s(1);
    s.StopTaking();
    s.NewRow()[0] = Variant(1);
    EXPECT_FALSE(s.Offer({}));
}

TEST_F(DBThreadTest, AListInPartsStoresItsRowsBesideTheReadingAndEndsOnTheirErrors) {
    TClientDataSet reference;
    ASSERT_TRUE(ReadWhole(reference, QString::fromLatin1(kPartsSql) + QStringLiteral(" order by K")));
    ASSERT_GT(reference.RecordCount(), 3000);
    // A hook on each stored row fills a column of the run's from the row's
    // own values, while the fetched rows are counted on the reading thread.
    {
        TClientDataSet result;
        auto* th = new TDBThread(true, enUIB);
        th->LoadInParts = true;
        th->ResultOrder = QStringLiteral("K");
        th->SetReturnData(&result);
        th->AddSQL(QString::fromLatin1(kPartsSql));
        th->AddField(QStringLiteral("W"), ftLargeint, 0, fkData);
        int64_t fetched = 0;
        bool noDataset = true;
        th->OnGetRecord = [&](TDBThread*, TDataSet* D, bool&) {
            ++fetched;
            noDataset = noDataset && !D;
        };
        th->OnPostRecord = [](TDBThread*, TDataSet* D) {
            D->FieldByName(QStringLiteral("W"))->SetValue(Variant(D->FieldByName(QStringLiteral("K"))->AsLargeInt() * 2 + 1));
        };
        th->OnRowsLoaded = [](TDBThread*, bool) {};
        ASSERT_TRUE(RunToEnd(th));
        EXPECT_TRUE(alerts.isEmpty());
        EXPECT_EQ(fetched, reference.RecordCount());
        EXPECT_TRUE(noDataset);
        ASSERT_EQ(result.RecordCount(), reference.RecordCount());
        TField* k = result.FieldByName(QStringLiteral("K"));
        TField* w = result.FieldByName(QStringLiteral("W"));
        TField* rk = reference.FieldByName(QStringLiteral("K"));
        for (int r = 0; r < result.RecordCount(); ++r) {
            ASSERT_EQ(result.ValueAt(r, k).ToInt64(), reference.ValueAt(r, rk).ToInt64()) << "row " << r;
            ASSERT_EQ(result.ValueAt(r, w).ToInt64(), result.ValueAt(r, k).ToInt64() * 2 + 1) << "row " << r;
        }
    }
    // An error of the storing side, and one of the engine in the middle of
    // the rows, end the run with their text; neither leaves it waiting.
    struct TCase {
        const char* What;
        QString Sql;
        bool HookFails;
        QString Expected;
    };
    const TCase cases[] = {
        {"hook", QString::fromLatin1(kPartsSql), true, QStringLiteral("строка 3000 не записана")},
        {"engine",
         QStringLiteral("select K, 1 / (3000 - N) as Q from (select row_number() over () as N, K from (") +
             QString::fromLatin1(kPartsSql) + QStringLiteral("))"),
         false, QStringLiteral("Arithmetic")},
    };
    for (const TCase& c : cases) {
        alerts.clear();
        TClientDataSet result;
        auto* th = new TDBThread(true, enUIB);
        th->LoadInParts = true;
        th->SetReturnData(&result);
        th->AddSQL(c.Sql);
        if (c.HookFails) {
            auto stored = std::make_shared<int>(0);
            th->OnPostRecord = [stored](TDBThread*, TDataSet*) {
                if (++*stored == 3000) throw Exception(QStringLiteral("строка 3000 не записана"));
            };
        }
        th->OnRowsLoaded = [](TDBThread*, bool) {};
        QString error;
        th->OnTerminate = [&error](TDBThread* t) { error = t->ExceptionMessage(); };
        ASSERT_TRUE(RunToEnd(th)) << c.What;
        EXPECT_TRUE(error.contains(c.Expected, Qt::CaseInsensitive)) << c.What << ": " << qPrintable(error);
        ASSERT_EQ(alerts.size(), 1) << c.What;
        EXPECT_EQ(alerts[0].Header, QStringLiteral("Произошла ошибка")) << c.What;
        EXPECT_LT(result.RecordCount(), 3000) << c.What;
    }
    alerts.clear();
}
