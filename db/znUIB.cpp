/*
 * Runs SQL on Firebird in several call forms and keeps a cache of prepared queries. A call works
 * on a ready query, on SQL text with the caller's transaction, or on SQL text with a database;
 * each form picks a Shape, and the layer below binds, runs and reads. TPreparedSQL hands out
 * queries by SQL text, all of them on one shared transaction. A timer drives its housekeeping,
 * which frees idle queries and commits that transaction, so the item times, the commit time and
 * the timer have to stay in step.
 */
#include "db/znUIB.h"

#include "core/ClientDataSet.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <climits>

using namespace DbHelpers;

namespace {
constexpr const char* kUnit = "znUIB";

// The statement-level run: the query's own transaction, started and ended
// only when it was not running.
Result RunStatement(TFbQuery* Query, const QStringList& N, const TVariantDynArray& V, Shape shape) {
    if (!Query) throw EDatabaseError(QStringLiteral("Не указан запрос"));
    TFbTransaction* tr = Query->Transaction();
    if (!tr) throw EDatabaseError(QStringLiteral("У запроса не указана транзакция"));
    // Declared outside the callback so that the rows read inside the transaction are still there
    // after InTransaction has ended it.
    Result r;
    InTransaction(tr, [&] {
        // The query may still be open from an earlier run, since cached items are reused, so it is
        // closed before new values are bound.
        Query->Close();
        Bind(Query, N, V, kUnit);
        r = Read(Query, shape);
    });
    return r;
}
}  // namespace

void UIBSetParamValues(TFbQuery* Component, const QStringList& N, const TVariantDynArray& V) {
    Bind(Component, N, V, kUnit);
}
void UIBSetDataSetParamValues(TFbQuery* DataSet, const QStringList& N, const TVariantDynArray& V) {
    Bind(DataSet, N, V, kUnit);
}
void UIBSetStatementParamValues(TFbQuery* Statement, const QStringList& N, const TVariantDynArray& V) {
    Bind(Statement, N, V, kUnit);
}
void UIBSetParamsCharacterSet(TDbComponent*) {}

void UibSetTransactionParams(TFbTransaction* Transaction, bool Write, bool SnapShot, bool Wait) {
    Transaction->SetParams(Write, SnapShot, Wait);
}

TFbDatabase* UIBGetDatabaseOf(TDbComponent* Component, TFbDatabase* Default) {
    return FibGetDatabaseOf(Component, Default);
}

TFbTransaction* UIBCreateTransaction(TDbComponent* AOwner, TFbDatabase* DB, bool Write, bool SnapShot) {
    TFbTransaction* tr = FibCreateTransaction(AOwner, DB, Write, SnapShot);
    tr->AutoStart = true;
    // Changes that nobody committed are thus dropped, not saved, when a write transaction is
    // closed. A read transaction keeps the end action it was created with.
    if (Write) tr->DefaultAction = TFbEndMode::Rollback;
    return tr;
}

TFbTransaction* UIBCreateTransactionOf(TDbComponent* Component, bool Write, bool SnapShot) {
    return UIBCreateTransaction(Component, UIBGetDatabaseOf(Component), Write, SnapShot);
}

TFbQuery* UIBCreateQueryTR(TDbComponent* AOwner, TFbTransaction* Transaction) {
    auto* q = new TFbQuery(AOwner, Transaction);
    q->FetchBlobs = true;
    return q;
}

// When the owner is itself a transaction, the query joins it, and DB, Write and SnapShot have no
// effect. Otherwise the query gets a transaction of its own, created with the query as its owner.
TFbQuery* UIBCreateQuery(TDbComponent* AOwner, TFbDatabase* DB, bool Write, bool SnapShot) {
    if (auto* tr = dynamic_cast<TFbTransaction*>(AOwner)) return UIBCreateQueryTR(tr, tr);
    auto* q = new TFbQuery(AOwner);
    TFbTransaction* tr = UIBCreateTransaction(q, DB, Write, SnapShot);
    q->SetTransaction(tr);
    // The database is taken back from the transaction, so that the query and its transaction
    // cannot end up on different connections.
    q->SetDatabase(tr->DefaultDatabase());
    return q;
}

TFbQuery* UIBCreateQueryFor(TDbComponent* Component, bool Write, bool SnapShot) {
    // Tested before the database lookup, because a query on a given transaction needs neither a
    // database nor a mode from here.
    if (auto* tr = dynamic_cast<TFbTransaction*>(Component)) return UIBCreateQueryTR(tr, tr);
    return UIBCreateQuery(Component, UIBGetDatabaseOf(Component), Write, SnapShot);
}

TFbQuery* UIBCreateDataSetTR(TDbComponent* AOwner, TFbTransaction* Transaction) {
    return UIBCreateQueryTR(AOwner, Transaction);
}
TFbQuery* UIBCreateDataSet(TDbComponent* AOwner, TFbDatabase* DB, bool Write, bool SnapShot) {
    return UIBCreateQuery(AOwner, DB, Write, SnapShot);
}
TFbQuery* UIBCreateDataSetFor(TDbComponent* Component, bool Write, bool SnapShot) {
    return UIBCreateQueryFor(Component, Write, SnapShot);
}

bool UIBTableExists(TFbDatabase* DB, const QString& TableName) {
    // The lookup needs a live connection. One that is opened here is not closed again by this
    // function, and DB must not be null.
    if (!DB->Connected()) DB->Open();
    return FibTableExists(DB, TableName, true);
}

Variant UibQueryValueStatement(TFbQuery* Query, const QStringList& N, const TVariantDynArray& V) {
    // Shape::Value and Shape::All are taken from the result's value, Shape::Row and Shape::Column
    // from its list. A new form has to keep this pairing.
    return RunStatement(Query, N, V, Shape::Value).value;
}
TVariantDynArray UibQueryValuesDataSet(TFbQuery* DataSet, const QStringList& N, const TVariantDynArray& V) {
    return RunStatement(DataSet, N, V, Shape::Row).list;
}
TVariantDynArray UibQueryValuesRowsDataSet(TFbQuery* DataSet, const QStringList& N, const TVariantDynArray& V) {
    // Gives one element for each row, from a single column, where UibQueryValuesDataSet gives the
    // fields of a single row.
    return RunStatement(DataSet, N, V, Shape::Column).list;
}
Variant UIBQueryValues2DDS(TFbQuery* DataSet, const QStringList& N, const TVariantDynArray& V) {
    return RunStatement(DataSet, N, V, Shape::All).value;
}
void UIBCopyToClientDataSet(TClientDataSet* Destination, TFbQuery* DataSet) {
    FibCopyQueryToDataSet(Destination, DataSet);
}

Variant UibQueryValueTrByName(const QString& SQL, const QStringList& N, const TVariantDynArray& V, TFbTransaction* T) {
    return Run(SQL, N, V, T, Shape::Value, kUnit).value;
}
Variant UibQueryValueTr(const QString& SQL, const TVariantDynArray& V, TFbTransaction* T) {
    return UibQueryValueTrByName(SQL, {}, V, T);
}
Variant UibQueryValueDBByName(const QString& SQL, const QStringList& N, const TVariantDynArray& V, TFbDatabase* DB) {
    return RunDB(SQL, N, V, DB, false, Shape::Value, kUnit).value;
}
Variant UibQueryValueDB(const QString& SQL, const TVariantDynArray& V, TFbDatabase* DB) {
    return UibQueryValueDBByName(SQL, {}, V, DB);
}
Variant UibQueryValueDBNoParams(const QString& SQL, TFbDatabase* DB) { return UibQueryValueDBByName(SQL, {}, {}, DB); }

// The execute forms on a transaction are the same call as the first-value query, so a value that
// the statement returns comes back here too. Whether the statement may write is settled by the
// caller's transaction.
Variant UibExecSQLTrByName(const QString& SQL, const QStringList& N, const TVariantDynArray& V, TFbTransaction* T) {
    return UibQueryValueTrByName(SQL, N, V, T);
}
Variant UIBExecSQLByName(const QString& SQL, const QStringList& N, const TVariantDynArray& V, TFbTransaction* T) {
    return UibQueryValueTrByName(SQL, N, V, T);
}
Variant UibExecSQLTr(const QString& SQL, const TVariantDynArray& V, TFbTransaction* T) {
    return UibQueryValueTrByName(SQL, {}, V, T);
}
Variant UIBExecSQLValsTR(const QString& SQL, const TVariantDynArray& V, TFbTransaction* T) {
    return UibQueryValueTrByName(SQL, {}, V, T);
}
Variant UibExecSQLDBByName(const QString& SQL, const QStringList& N, const TVariantDynArray& V, TFbDatabase* DB) {
    // The true asks for a write transaction; the reading forms on a database pass false in the
    // same place.
    return RunDB(SQL, N, V, DB, true, Shape::Value, kUnit).value;
}
Variant UIBExecSQLValsDB(const QString& SQL, const TVariantDynArray& V, TFbDatabase* DB) {
    return UibExecSQLDBByName(SQL, {}, V, DB);
}
Variant UibExecSQLDBNoParams(const QString& SQL, TFbDatabase* DB) { return UibExecSQLDBByName(SQL, {}, {}, DB); }

TVariantDynArray UibQueryValuesTrByName(const QString& SQL, const QStringList& N, const TVariantDynArray& V,
                                        TFbTransaction* T) {
    return Run(SQL, N, V, T, Shape::Row, kUnit).list;
}
TVariantDynArray UibQueryValuesTr(const QString& SQL, const TVariantDynArray& V, TFbTransaction* T) {
    return UibQueryValuesTrByName(SQL, {}, V, T);
}
TVariantDynArray UibQueryValuesDBByName(const QString& SQL, const QStringList& N, const TVariantDynArray& V,
                                        TFbDatabase* DB) {
    return RunDB(SQL, N, V, DB, false, Shape::Row, kUnit).list;
}
TVariantDynArray UibQueryValuesRowsTrByName(const QString& SQL, const QStringList& N, const TVariantDynArray& V,
                                            TFbTransaction* T) {
    return Run(SQL, N, V, T, Shape::Column, kUnit).list;
}
TVariantDynArray UibQueryValuesRowsTr(const QString& SQL, const TVariantDynArray& V, TFbTransaction* T) {
    return UibQueryValuesRowsTrByName(SQL, {}, V, T);
}
TVariantDynArray UibQueryValuesRowsDBByName(const QString& SQL, const QStringList& N, const TVariantDynArray& V,
                                            TFbDatabase* DB) {
    return RunDB(SQL, N, V, DB, false, Shape::Column, kUnit).list;
}
Variant UIBQueryValues2DTR(const QString& SQL, const QStringList& N, const TVariantDynArray& V, TFbTransaction* T) {
    return Run(SQL, N, V, T, Shape::All, kUnit).value;
}
Variant UibQueryValues2DTr(const QString& SQL, const TVariantDynArray& V, TFbTransaction* T) {
    return UIBQueryValues2DTR(SQL, {}, V, T);
}
Variant UIBQueryValues2DDB(const QString& SQL, const QStringList& N, const TVariantDynArray& V, TFbDatabase* DB) {
    return RunDB(SQL, N, V, DB, false, Shape::All, kUnit).value;
}
Variant UIBQueryValues2DValsDB(const QString& SQL, const TVariantDynArray& V, TFbDatabase* DB) {
    return UIBQueryValues2DDB(SQL, {}, V, DB);
}

void UIBReadQueryTR(TClientDataSet* Destination, const QString& SQL, const QStringList& N, const TVariantDynArray& V,
                    TFbTransaction* T) {
    if (!T) throw EDatabaseError(QStringLiteral("Не указана транзакция"));
    // The query has no owner and lives on the stack, so it is freed on return and also when an
    // exception passes through.
    TFbQuery q(nullptr, T);
    InTransaction(T, [&] {
        // The text has to be set before Bind, as the parameters to fill come from it.
        q.SetSQL(SQL);
        Bind(&q, N, V, kUnit);
        q.ExecQuery();
        // The rows are copied while the query is open and its transaction is still running; after
        // Close there would be nothing to fetch.
        FibCopyQueryToDataSet(Destination, &q);
        q.Close();
    });
}
void UIBReadQueryValsTR(TClientDataSet* Destination, const QString& SQL, const TVariantDynArray& V,
                        TFbTransaction* T) {
    UIBReadQueryTR(Destination, SQL, {}, V, T);
}
void UIBReadQueryDB(TClientDataSet* Destination, const QString& SQL, const QStringList& N, const TVariantDynArray& V,
                    TFbDatabase* DB) {
    if (!DB) throw EDatabaseError(QStringLiteral("Не указана база данных"));
    TFbTransaction tr(nullptr, DB);
    // A read transaction, read committed and without waiting. It is local to this call and
    // outlives the query that UIBReadQueryTR makes on it.
    tr.SetParams(false, false, false);
    UIBReadQueryTR(Destination, SQL, N, V, &tr);
}

// ---------------------------------------------------------------------------
// TPreparedSQL

struct TPreparedSQL::Timer {
    // The type is completed only in this file, which keeps QTimer out of the header. The
    // destructor of TPreparedSQL must stay below this point, since unique_ptr needs the full type
    // to delete it.
    QTimer timer;
};

namespace {
// Counts from its own first call, so only differences between two readings have a meaning. The
// caches share this one starting point.
int64_t MonotonicMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}
}  // namespace

TPreparedSQL::TPreparedSQL(TDbComponent* AOwner, TFbTransaction* TR) : TDbComponent(AOwner), m_tr(TR) {
    // Has to be set before ArmTimer, which reads the clock. With the default intervals of 180000
    // and 30000 ms the timer then runs every 10000 ms.
    TickCount = MonotonicMs;
    ArmTimer();
}

TPreparedSQL::TPreparedSQL(TDbComponent* AOwner, TFbDatabase* DB) : TDbComponent(AOwner) {
    TickCount = MonotonicMs;
    // During construction a virtual call reaches this class's GetNewTR, not an override in a
    // derived class.
    m_tr = GetNewTR(DB, false, false);
    m_ownsTr = true;
    ArmTimer();
}

TPreparedSQL::~TPreparedSQL() {
    // The order matters: the timer goes first so that no housekeeping can run on freed items, then
    // the queries, and last the transaction they work on.
    m_timer.reset();
    for (auto it = m_items.begin(); it != m_items.end(); ++it) delete it->query;
    m_items.clear();
    if (m_ownsTr) {
        try {
            delete m_tr.get();
        } catch (...) {
        }
    }
}

TFbQuery* TPreparedSQL::GetNewItem(const QString& SQL) {
    // Made without an owner, because the cache itself frees its items, in Housekeeping and in the
    // destructor.
    TFbQuery* q = UIBCreateQueryTR(nullptr, m_tr.get());
    q->SetSQL(SQL);
    return q;
}

TFbTransaction* TPreparedSQL::GetNewTR(TFbDatabase* DB, bool Write, bool Snapshot) {
    return UIBCreateTransaction(this, DB, Write, Snapshot);
}

TFbQuery* TPreparedSQL::Get(const QString& SQL) {
    // The exact text is the key: letter case inside string literals changes
    // what a statement reads or writes.
    auto it = m_items.find(SQL);
    if (it != m_items.end()) {
        // Only a call of Get counts as use. A pointer kept by the caller does not renew the time,
        // and housekeeping may free the query behind it, so ask for the item again before each
        // use.
        it->lastTC = TickCount();
        return it->query;
    }
    TFbQuery* q = GetNewItem(SQL);
    m_items.insert(SQL, Item{q, TickCount()});
    return q;
}

void TPreparedSQL::SetPreparedLiveInterval(int64_t value) {
    // An unchanged value must not reach ArmTimer, which would start the timer period and the
    // commit countdown afresh.
    if (value == m_liveInterval) return;
    m_liveInterval = value;
    ArmTimer();
}

void TPreparedSQL::SetCommitInterval(int64_t value) {
    if (value == m_commitInterval) return;
    m_commitInterval = value;
    ArmTimer();
}

bool TPreparedSQL::HasTimer() const { return m_timer != nullptr; }

int TPreparedSQL::TimerInterval() const { return m_timer ? m_timer->timer.interval() : 0; }

void TPreparedSQL::ArmTimer() {
    if (m_liveInterval <= 0 && m_commitInterval <= 0) {
        m_timer.reset();
        return;
    }
    // With 180000 and 5000 the period is 5000. One negative interval beside a positive one, such
    // as -1 and 30000, ends in the range error, while two negative ones have already removed the
    // timer above.
    int64_t interval = std::min<int64_t>({10000, m_liveInterval, m_commitInterval});
    if (m_liveInterval > INT_MAX || m_commitInterval > INT_MAX || m_liveInterval < INT_MIN ||
        m_commitInterval < INT_MIN || interval < 0)
        throw ERangeError();
    if (!m_timer) {
        m_timer = std::make_unique<Timer>();
        // Connected once, when the timer is made. Connecting on each re-arm would run Housekeeping
        // several times per tick.
        QObject::connect(&m_timer->timer, &QTimer::timeout, [this] { Housekeeping(); });
    }
    m_lastCheckCommit = TickCount();
    m_timer->timer.setInterval(int(interval));
    // A zero period never fires (one of the intervals is switched off).
    if (interval > 0)
        m_timer->timer.start();
    else
        m_timer->timer.stop();
}

void TPreparedSQL::Housekeeping() {
    if (!m_timer) return;
    int64_t now = TickCount();
    if (m_liveInterval > 0) {
        // Works on a copy of the keys, as items are erased from the hash inside the loop.
        const QStringList keys = m_items.keys();
        for (const QString& k : keys) {
            auto it = m_items.find(k);
            // A reading earlier than the stored time counts as expired, so a replaced or restarted
            // clock cannot keep items forever. With 180000 an item idle for exactly 180000 ms
            // stays and goes at 180001.
            if (now < it->lastTC || now - it->lastTC > m_liveInterval) {
                delete it->query;
                m_items.erase(it);
            }
        }
    }
    // Unlike the idle test, this one includes the limit: with 30000 a commit is due at exactly
    // 30000 ms.
    if (m_commitInterval > 0 && (now < m_lastCheckCommit || now - m_lastCheckCommit >= m_commitInterval)) {
        CommitTR();
        // Read anew, so that the time the commit itself took does not count towards the next
        // interval.
        m_lastCheckCommit = TickCount();
    }
}

void TPreparedSQL::CommitTR() {
    TFbTransaction* tr = m_tr.get();
    if (!tr || !tr->Active()) return;
    try {
        tr->Commit();
    } catch (...) {
        // A failed commit may leave the transaction active or not; only an active one is rolled
        // back, and its handle is dropped when that fails as well. The timer calls this from the
        // event loop, which exceptions must not pass through.
        if (tr->Active()) {
            try {
                tr->Rollback();
            } catch (...) {
                tr->DropHandle();
            }
        }
    }
}
