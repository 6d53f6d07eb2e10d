#include "db/AttachmentPool.h"

#include "db/DBThread.h"
#include "db/znDBMeta.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;
// An idle attachment older than this is pinged before it is handed out.
constexpr auto kPingAfter = std::chrono::seconds(2);
// Prepared statements kept per attachment.
constexpr int kKeptStatements = 32;
}  // namespace

struct TPooledAttachment {
    struct TKept {
        std::unique_ptr<TFbQuery> Query;
        uint64_t Used = 0;
    };
    QString Key;
    std::unique_ptr<TFbDatabase> DB;
    int64_t ID = 0;
    bool Reused = false;
    bool Broken = false;
    Clock::time_point IdleSince;
    std::unordered_map<QString, TKept> Statements;
    uint64_t Tick = 0;
    // The holders' own objects (TAttachmentLease::Kept).
    std::unordered_map<std::string, std::shared_ptr<void>> Slots;

    ~TPooledAttachment()
    {
        Slots.clear();
        Statements.clear();
        if (DB) {
            if (Broken) {
                DB->CloseLostConnection();
            } else {
                try {
                    DB->Close();
                } catch (...) {
                    DB->CloseLostConnection();
                }
            }
        }
        if (ID != 0)
            UnregisterOwnAttachment(ID);
    }
};

QString AttachmentPoolKey(const TFbDatabase& Params, const QString& Identity)
{
    const QByteArray pw = QCryptographicHash::hash(Params.Password.toUtf8(), QCryptographicHash::Sha256).toHex();
    return Params.DatabaseName + u'\n' + Params.UserName.toUpper() + u'\n' + QString::fromLatin1(pw) + u'\n' +
           Params.RoleName.toUpper() + u'\n' + Params.CharSet.toUpper() + u'\n' + QString::number(Params.SQLDialect) +
           u'\n' + Identity;
}

// ---------------------------------------------------------------- the lease

TAttachmentLease::TAttachmentLease(TAttachmentPool* Pool, std::unique_ptr<TPooledAttachment> Att)
    : m_pool(Pool), m_att(std::move(Att))
{
}

TAttachmentLease::TAttachmentLease() = default;
TAttachmentLease::~TAttachmentLease() { Release(); }

TAttachmentLease::TAttachmentLease(TAttachmentLease&& O) noexcept : m_pool(O.m_pool), m_att(std::move(O.m_att))
{
    O.m_pool = nullptr;
}

TAttachmentLease& TAttachmentLease::operator=(TAttachmentLease&& O) noexcept
{
    if (this != &O) {
        Release();
        m_pool = O.m_pool;
        m_att = std::move(O.m_att);
        O.m_pool = nullptr;
    }
    return *this;
}

TFbDatabase* TAttachmentLease::DB() const { return m_att ? m_att->DB.get() : nullptr; }
int64_t TAttachmentLease::AttachmentID() const { return m_att ? m_att->ID : 0; }
bool TAttachmentLease::Reused() const { return m_att && m_att->Reused; }

void TAttachmentLease::Discard()
{
    if (m_att)
        m_att->Broken = true;
}

void TAttachmentLease::Release()
{
    if (m_att && m_pool)
        m_pool->GiveBack(std::move(m_att));
    m_att.reset();
    m_pool = nullptr;
}

namespace {
TPooledAttachment& held(const std::unique_ptr<TPooledAttachment>& Att)
{
    if (!Att)
        throw Exception(QStringLiteral("Подключение к базе данных уже возвращено"));
    return *Att;
}
}  // namespace

std::shared_ptr<void>& TAttachmentLease::KeptSlot(const char* Tag) { return held(m_att).Slots[Tag]; }

TFbQuery& TAttachmentLease::Statement(const QString& SQL, TFbTransaction* TR)
{
    TPooledAttachment& a = held(m_att);
    auto it = FindStatementText(a.Statements, SQL);
    if (it == a.Statements.end()) {
        if (a.Statements.size() >= size_t(kKeptStatements)) {
            auto oldest = a.Statements.begin();
            for (auto i = a.Statements.begin(); i != a.Statements.end(); ++i)
                if (i->second.Used < oldest->second.Used)
                    oldest = i;
            a.Statements.erase(oldest);
        }
        TPooledAttachment::TKept k;
        k.Query = std::make_unique<TFbQuery>(nullptr, TR);
        k.Query->SetDatabase(a.DB.get());
        k.Query->SetSQL(SQL);
        it = a.Statements.emplace(SQL, std::move(k)).first;
    } else {
        TFbQuery& q = *it->second.Query;
        q.SetTransaction(TR);
        q.Close();
        // The key and the statement share their text unless a holder set another.
        if (!q.SQL().isSharedWith(it->first) && q.SQL() != SQL)
            q.SetSQL(SQL);  // a holder changed its text
        else if (q.Prepared())
            q.ClearParams();
    }
    it->second.Used = ++a.Tick;
    return *it->second.Query;
}

// ---------------------------------------------------------------- the pool

struct TAttachmentPool::Impl {
    mutable std::mutex Lock;
    std::condition_variable Returned;
    std::condition_variable WatchWake;
    std::vector<std::unique_ptr<TPooledAttachment>> Idle;  // oldest first
    int Busy = 0;  // handed out, or being opened
    int MaxSize = kDefaultMaxSize;
    int IdleSeconds = kDefaultIdleSeconds;
    int WaitMs = kDefaultWaitMs;
    std::thread Watch;
    bool Stopping = false;

    // The idle ones past the idle time, taken out under the lock.
    std::vector<std::unique_ptr<TPooledAttachment>> TakeExpired()
    {
        std::vector<std::unique_ptr<TPooledAttachment>> gone;
        const auto limit = Clock::now() - std::chrono::seconds(IdleSeconds);
        for (auto it = Idle.begin(); it != Idle.end();)
            if ((*it)->IdleSince <= limit) {
                gone.push_back(std::move(*it));
                it = Idle.erase(it);
            } else {
                ++it;
            }
        return gone;
    }
    void StartWatch(TAttachmentPool* Self)
    {
        if (Watch.joinable() || Stopping)
            return;
        Watch = std::thread([this, Self] {
            std::unique_lock<std::mutex> l(Lock);
            while (!Stopping) {
                const int periodMs = std::clamp(IdleSeconds * 500, 100, 10000);
                WatchWake.wait_for(l, std::chrono::milliseconds(periodMs));
                if (Stopping)
                    break;
                auto gone = TakeExpired();
                if (!gone.empty()) {
                    l.unlock();
                    gone.clear();  // closed outside the lock
                    l.lock();
                    Returned.notify_all();
                }
            }
            (void)Self;
        });
    }
    void StopWatch()
    {
        {
            std::lock_guard<std::mutex> g(Lock);
            Stopping = true;
        }
        WatchWake.notify_all();
        if (Watch.joinable() && Watch.get_id() != std::this_thread::get_id())
            Watch.join();
    }
};

TAttachmentPool::TAttachmentPool() : d(std::make_unique<Impl>()) {}

TAttachmentPool::~TAttachmentPool() { Shutdown(); }

void TAttachmentPool::Shutdown()
{
    d->StopWatch();
    CloseIdle();
}

namespace {
TAttachmentPool* g_program = nullptr;
void closeProgramIdle()
{
    if (g_program)
        g_program->CloseIdle();
}
void endProgramPool()
{
    if (g_program)
        g_program->Shutdown();
}
}  // namespace

TAttachmentPool& TAttachmentPool::Program()
{
    // Never destroyed: it is emptied when the application ends, while the
    // engine is still there.
    static TAttachmentPool* pool = [] {
        auto* p = new TAttachmentPool;
        g_program = p;
        RegisterIdleAttachmentCloser(&closeProgramIdle);
        if (QCoreApplication::instance())
            qAddPostRoutine(&endProgramPool);
        std::atexit(&endProgramPool);
        return p;
    }();
    return *pool;
}

void TAttachmentPool::SetMaxSize(int N)
{
    std::vector<std::unique_ptr<TPooledAttachment>> gone;
    {
        std::lock_guard<std::mutex> g(d->Lock);
        d->MaxSize = std::max(1, N);
        while (!d->Idle.empty() && d->Busy + int(d->Idle.size()) > d->MaxSize) {
            gone.push_back(std::move(d->Idle.front()));
            d->Idle.erase(d->Idle.begin());
        }
    }
}

int TAttachmentPool::MaxSize() const
{
    std::lock_guard<std::mutex> g(d->Lock);
    return d->MaxSize;
}

void TAttachmentPool::SetIdleSeconds(int Seconds)
{
    {
        std::lock_guard<std::mutex> g(d->Lock);
        d->IdleSeconds = std::max(1, Seconds);
    }
    d->WatchWake.notify_all();
}

void TAttachmentPool::SetWaitMs(int Ms)
{
    std::lock_guard<std::mutex> g(d->Lock);
    d->WaitMs = std::max(0, Ms);
}

int TAttachmentPool::IdleCount() const
{
    std::lock_guard<std::mutex> g(d->Lock);
    return int(d->Idle.size());
}

int TAttachmentPool::BusyCount() const
{
    std::lock_guard<std::mutex> g(d->Lock);
    return d->Busy;
}

void TAttachmentPool::CloseIdle()
{
    std::vector<std::unique_ptr<TPooledAttachment>> gone;
    {
        std::lock_guard<std::mutex> g(d->Lock);
        gone.swap(d->Idle);
    }
    gone.clear();
    d->Returned.notify_all();
}

void TAttachmentPool::CloseExpired()
{
    std::vector<std::unique_ptr<TPooledAttachment>> gone;
    {
        std::lock_guard<std::mutex> g(d->Lock);
        gone = d->TakeExpired();
    }
    gone.clear();
    d->Returned.notify_all();
}

TAttachmentLease TAttachmentPool::Take(const TFbDatabase& Params, const QString& Identity, const TPrepare& Prepare,
                                       bool PrepareEachTake, int WaitMs)
{
    const QString key = AttachmentPoolKey(Params, Identity);
    std::unique_lock<std::mutex> l(d->Lock);
    const auto deadline = Clock::now() + std::chrono::milliseconds(WaitMs < 0 ? d->WaitMs : WaitMs);
    for (;;) {
        // The most recently used idle one of the key: the warmest.
        auto found = std::find_if(d->Idle.rbegin(), d->Idle.rend(),
                                  [&](const std::unique_ptr<TPooledAttachment>& a) { return a->Key == key; });
        if (found != d->Idle.rend()) {
            std::unique_ptr<TPooledAttachment> a = std::move(*found);
            d->Idle.erase(std::next(found).base());
            ++d->Busy;
            l.unlock();
            bool alive = true;
            if (PrepareEachTake || Clock::now() - a->IdleSince > kPingAfter) {
                try {
                    a->DB->Ping();
                } catch (...) {
                    alive = false;
                }
            }
            if (alive && PrepareEachTake && Prepare) {
                try {
                    Prepare(a->DB.get());
                } catch (...) {
                    alive = false;  // cut meanwhile: another one
                }
            }
            if (alive) {
                a->Reused = true;
                return TAttachmentLease(this, std::move(a));
            }
            a->Broken = true;
            a.reset();
            l.lock();
            --d->Busy;
            d->Returned.notify_all();
            continue;
        }
        if (d->Busy + int(d->Idle.size()) < d->MaxSize) {
            ++d->Busy;
            l.unlock();
            auto a = std::make_unique<TPooledAttachment>();
            try {
                a->Key = key;
                a->DB = std::make_unique<TFbDatabase>();
                a->DB->AssignConnectionParams(Params);
                a->DB->Open();
                if (Prepare)
                    Prepare(a->DB.get());
                a->ID = a->DB->AttachmentID();
                RegisterOwnAttachment(a->ID);
            } catch (...) {
                a.reset();
                l.lock();
                --d->Busy;
                d->Returned.notify_all();
                throw;
            }
            return TAttachmentLease(this, std::move(a));
        }
        if (!d->Idle.empty()) {
            // Full with idle ones of other parameters: the oldest makes room.
            std::unique_ptr<TPooledAttachment> victim = std::move(d->Idle.front());
            d->Idle.erase(d->Idle.begin());
            l.unlock();
            victim.reset();
            l.lock();
            continue;
        }
        if (d->Returned.wait_until(l, deadline) == std::cv_status::timeout && Clock::now() >= deadline &&
            d->Busy + int(d->Idle.size()) >= d->MaxSize &&
            std::none_of(d->Idle.begin(), d->Idle.end(),
                         [&](const std::unique_ptr<TPooledAttachment>& a) { return a->Key == key; }))
            throw Exception(QStringLiteral("Все подключения к базе данных заняты (%1)").arg(d->MaxSize));
    }
}

TAttachmentLease TakeUserAttachment(const TFbDatabase* Model)
{
    TFbDatabase params;
    if (Model)
        params.AssignConnectionParams(*Model);
    IDBThreadDM* dm = DBThreadDM();
    if (!dm)
        return TAttachmentPool::Program().Take(params, QString());
    dm->SetLoginParams(&params);
    // The key names whose context it is; without one the context is set
    // again at every take.
    const QString key = dm->ContextKey();
    return TAttachmentPool::Program().Take(params, key, [dm](TFbDatabase* DB) { dm->SetContextParams(DB); },
                                           key.isEmpty());
}

TAttachmentLease TakeAttachmentAs(const TFbDatabase& Model, int64_t UserID, int WaitMs)
{
    // The same key as the logged-on user's attachments of that user.
    return TAttachmentPool::Program().Take(
        Model, QStringLiteral("ID_DB_USERS=") + QString::number(UserID),
        [UserID](TFbDatabase* DB) {
            FibSetContextVariable(DB, csSession, QStringLiteral("ID_DB_USERS"), QString::number(UserID));
        },
        false, WaitMs);
}

void TAttachmentPool::GiveBack(std::unique_ptr<TPooledAttachment> Att)
{
    if (!Att->Broken) {
        try {
            // Nothing of this use reaches the next one.
            for (auto& [sql, k] : Att->Statements)
                if (k.Query->Open())
                    k.Query->Close();
            // A holder that left a transaction open may have lost the link
            // on the way: checked before it is kept.
            if (FbRollbackActiveTransactions(Att->DB.get()) > 0)
                Att->DB->Ping();
        } catch (...) {
            Att->Broken = true;
        }
    }
    std::unique_ptr<TPooledAttachment> gone;
    {
        std::lock_guard<std::mutex> g(d->Lock);
        --d->Busy;
        if (Att->Broken || d->Stopping || d->Busy + int(d->Idle.size()) >= d->MaxSize) {
            gone = std::move(Att);
        } else {
            Att->IdleSince = Clock::now();
            d->Idle.push_back(std::move(Att));
            d->StartWatch(this);
        }
    }
    d->Returned.notify_all();
    gone.reset();
}
