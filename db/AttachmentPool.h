#pragma once
// Warm attachments kept open between uses.
//
// Attaching costs milliseconds (tens through a server) and preparing a big
// statement on a fresh attachment costs as much again: work that runs often
// on attachments of its own (the HTTP server's requests, the background
// query threads, the till's saves and batch query) takes one from the pool
// instead and gives it back when done.
//
//   TAttachmentLease a = TAttachmentPool::Program().Take(Params, Identity, Prepare);
//   TFbTransaction tr(nullptr, a.DB());   // each use keeps its own transaction
//   TFbQuery& q = a.Statement(sql, &tr);   // prepared once per attachment
//
// A holder that keeps more than a statement per text with the attachment
// (a transaction its statements are bound to, the field definitions of its
// result) keeps it in a slot of its own: a.Kept<T>("tag", make).
//
// Safety:
//  - an attachment is kept for its connection parameters (database, login,
//    password, role, character set, dialect) and the identity the taker
//    gives (the user its context names): it goes to no other;
//  - given back, every transaction still open on it is rolled back (its
//    statements stay prepared); one whose rollback fails, or that its holder
//    marked broken (a lost link, a cut attachment), is closed, never kept;
//  - an idle one older than a few seconds is checked with a ping before it
//    is handed out again (with PrepareEachTake every time, before the
//    context is set again); a dead one is closed and another taken;
//  - the pool holds at most MaxSize attachments, in use and idle together:
//    a take waits for one to come back (an idle one of other parameters is
//    closed to make room) and is refused after WaitMs;
//  - idle attachments are closed after IdleSeconds, and all of them by
//    CloseIdleAttachments() (db/DBThread.h), before a database is dropped.
//
// An attachment is used by one thread at a time; it may change threads
// between uses.
#include "db/FbClient.h"

#include <QString>
#include <functional>
#include <memory>

class TAttachmentPool;
struct TPooledAttachment;

// The entry of a map keyed by statement texts whose key is Text: a holder
// that builds its texts once hands the very same string again, found by the
// address of its characters before a text of kilobytes is hashed; else the
// entry of an equal text, or end().
template <class Map>
typename Map::iterator FindStatementText(Map& M, const QString& Text)
{
    for (auto i = M.begin(); i != M.end(); ++i)
        if (i->first.constData() == Text.constData() && i->first.size() == Text.size())
            return i;
    return M.find(Text);
}

// An attachment taken from the pool: given back when the lease goes.
class TAttachmentLease {
public:
    TAttachmentLease();
    ~TAttachmentLease();
    TAttachmentLease(TAttachmentLease&& O) noexcept;
    TAttachmentLease& operator=(TAttachmentLease&& O) noexcept;
    TAttachmentLease(const TAttachmentLease&) = delete;
    TAttachmentLease& operator=(const TAttachmentLease&) = delete;

    explicit operator bool() const { return m_att != nullptr; }
    TFbDatabase* DB() const;
    int64_t AttachmentID() const;
    // Whether the attachment served an earlier lease.
    bool Reused() const;
    // The statement of the text kept prepared on this attachment, set to run
    // in TR (a transaction on DB()); its parameters are cleared. A few dozen
    // texts are kept per attachment, the least used going first.
    TFbQuery& Statement(const QString& SQL, TFbTransaction* TR);
    // The holder's own object of Tag kept with this attachment for its next
    // leases (made by Make() the first time); destroyed with the attachment,
    // before it closes. Tags of different holders must differ.
    template <class T, class F>
    T& Kept(const char* Tag, F&& Make)
    {
        std::shared_ptr<void>& slot = KeptSlot(Tag);
        if (!slot)
            slot = std::shared_ptr<T>(Make());
        return *static_cast<T*>(slot.get());
    }
    // The attachment is not to be kept (its link was lost or cut).
    void Discard();
    // Gives the attachment back now.
    void Release();

private:
    friend class TAttachmentPool;
    TAttachmentLease(TAttachmentPool* Pool, std::unique_ptr<TPooledAttachment> Att);
    std::shared_ptr<void>& KeptSlot(const char* Tag);
    TAttachmentPool* m_pool = nullptr;
    std::unique_ptr<TPooledAttachment> m_att;
};

class TAttachmentPool {
public:
    // Runs on every attachment the pool opens for a take, after it is
    // connected (the user's context); with PrepareEachTake also on one it
    // hands out again.
    using TPrepare = std::function<void(TFbDatabase* DB)>;

    static constexpr int kDefaultMaxSize = 32;
    static constexpr int kDefaultIdleSeconds = 300;
    static constexpr int kDefaultWaitMs = 30000;

    TAttachmentPool();
    ~TAttachmentPool();  // closes the idle ones; every lease must be gone
    TAttachmentPool(const TAttachmentPool&) = delete;
    TAttachmentPool& operator=(const TAttachmentPool&) = delete;

    // The program's pool (its size from the workstation's setting
    // "AttachmentPoolSize"); its idle attachments close with
    // CloseIdleAttachments() and when the application ends.
    static TAttachmentPool& Program();

    // Values below 1 are taken as 1.
    void SetMaxSize(int N);
    int MaxSize() const;
    void SetIdleSeconds(int Seconds);
    void SetWaitMs(int Ms);

    // An attachment with the connection parameters of Params for Identity
    // (an idle one, else a new one). Raises the engine's error of a failed
    // attach, or "Все подключения к базе данных заняты (N)" when none came
    // back within WaitMs (the pool's when negative).
    TAttachmentLease Take(const TFbDatabase& Params, const QString& Identity, const TPrepare& Prepare = {},
                          bool PrepareEachTake = false, int WaitMs = -1);

    int IdleCount() const;
    int BusyCount() const;
    // Closes every idle attachment now.
    void CloseIdle();
    // Closes the idle attachments that waited longer than the idle time
    // (done by the pool's own watch; tests may call it).
    void CloseExpired();
    // Stops the watch and closes the idle ones; what comes back later is
    // closed, not kept (the application ends).
    void Shutdown();

    struct Impl;

private:
    friend class TAttachmentLease;
    void GiveBack(std::unique_ptr<TPooledAttachment> Att);
    std::unique_ptr<Impl> d;
};

// An attachment of the program's pool with the connection parameters of
// Model (none: the data module's login alone) and the logged-on user's login
// and context (DBThreadDM()), kept for that user only.
TAttachmentLease TakeUserAttachment(const TFbDatabase* Model);
// An attachment of the program's pool with the connection parameters of
// Model acting as the program user UserID (the session context
// "ID_DB_USERS" that the tables' triggers stamp rows with), kept for that
// user only: work done on a user's behalf away from that user's log-on (the
// HTTP server's requests). WaitMs as Take's.
TAttachmentLease TakeAttachmentAs(const TFbDatabase& Model, int64_t UserID, int WaitMs = -1);
// The key of the connection parameters an attachment is kept for.
QString AttachmentPoolKey(const TFbDatabase& Params, const QString& Identity);
// Rolls back every transaction still active on DB; how many there were.
int FbRollbackActiveTransactions(TFbDatabase* DB);
