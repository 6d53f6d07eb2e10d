#include "db/DBThread.h"
#include "db/AttachmentPool.h"
#include "db/RowHandOver.h"
#include "db/SqlParams.h"
#include "db/TempIds.h"

#include "core/UserErrors.h"
#include "core/ClientDataSet.h"
#include "core/CompactRows.h"
#include "core/DataFolder.h"
#include "core/Dbf.h"
#include "core/ErrorHandler.h"
#include "core/LogFile.h"
#include "core/Timing.h"
#include "db/FbClient.h"
#include "db/znFib.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QUuid>

namespace {
IDBThreadDM* g_dm = nullptr;
std::function<void(const QStringList&, const QString&)>& LogViewer() {
    static std::function<void(const QStringList&, const QString&)> f;
    return f;
}

// Firebird codes of a cut or lost attachment.
constexpr int64_t kAttShutKilled = 335545053;  // isc_att_shut_killed
constexpr int64_t kAttShutIdle = 335545054;    // isc_att_shut_idle
constexpr int64_t kAttShutDbDown = 335545055;  // isc_att_shut_db_down
constexpr int64_t kAttShutEngine = 335545056;  // isc_att_shut_engine
constexpr int64_t kShutdown = 335544528;       // isc_shutdown

QString LocalTempFile(const QString& ext) {
    QString dir = QDir::tempPath();
    for (;;) {
        QString name = QDir(dir).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + u'.' + ext);
        if (!QFile::exists(name)) return name;
    }
}


bool WordAt(const QString& s, int i, const QString& word) {
    const int n = s.size(), m = word.size();
    if (i + m > n) return false;
    if (i > 0 && (s[i - 1].isLetterOrNumber() || s[i - 1] == u'_' || s[i - 1] == u'$' || s[i - 1] == u'.')) return false;
    if (QStringView(s).mid(i, m).compare(word, Qt::CaseInsensitive) != 0) return false;
    return i + m == n || !(s[i + m].isLetterOrNumber() || s[i + m] == u'_' || s[i + m] == u'$');
}
}  // namespace

namespace {
QMutex g_ownLock;
// Never destroyed: the program's pool closes its attachments when the
// program ends, after the function-level statics are gone.
QSet<int64_t>& OwnAttachments() {
    static auto* s = new QSet<int64_t>;
    return *s;
}
}  // namespace

namespace {
QMutex g_closersLock;
QList<void (*)()>& IdleClosers() {
    static QList<void (*)()> l;
    return l;
}
}  // namespace
void RegisterIdleAttachmentCloser(void (*Closer)()) {
    QMutexLocker l(&g_closersLock);
    if (!IdleClosers().contains(Closer)) IdleClosers().append(Closer);
}
void CloseIdleAttachments() {
    QList<void (*)()> closers;
    {
        QMutexLocker l(&g_closersLock);
        closers = IdleClosers();
    }
    for (void (*close)() : closers) close();
}

void RegisterOwnAttachment(int64_t AttachmentID) {
    QMutexLocker l(&g_ownLock);
    OwnAttachments().insert(AttachmentID);
}
void UnregisterOwnAttachment(int64_t AttachmentID) {
    QMutexLocker l(&g_ownLock);
    OwnAttachments().remove(AttachmentID);
}
bool IsOwnAttachment(int64_t AttachmentID) {
    QMutexLocker l(&g_ownLock);
    return OwnAttachments().contains(AttachmentID);
}

void SetDBThreadDM(IDBThreadDM* DM) { g_dm = DM; }
IDBThreadDM* DBThreadDM() { return g_dm; }
void SetDBThreadLogViewer(std::function<void(const QStringList&, const QString&)> Viewer) {
    LogViewer() = std::move(Viewer);
}

QString MainWhereClause(const QString& Sql, int* Start, int* End) {
    static const QStringList enders = {QStringLiteral("GROUP"), QStringLiteral("HAVING"), QStringLiteral("ORDER"),
                                       QStringLiteral("PLAN"),  QStringLiteral("ROWS"),   QStringLiteral("UNION"),
                                       QStringLiteral("FOR"),   QStringLiteral("WINDOW"), QStringLiteral("OFFSET"),
                                       QStringLiteral("FETCH")};
    const int n = Sql.size();
    int depth = 0, whereAt = -1, endAt = n;
    for (int i = 0; i < n;) {
        int j = SqlSkipLexical(Sql, i);
        if (j != i) {
            i = j;
            continue;
        }
        QChar c = Sql[i];
        if (c == u'(') ++depth;
        else if (c == u')') --depth;
        else if (depth == 0 && c.isLetter()) {
            if (whereAt < 0 && WordAt(Sql, i, QStringLiteral("WHERE"))) {
                whereAt = i;
                i += 5;
                continue;
            }
            if (whereAt >= 0) {
                bool stop = false;
                for (const QString& e : enders)
                    if (WordAt(Sql, i, e)) stop = true;
                if (stop) {
                    endAt = i;
                    break;
                }
            }
            while (i < n && (Sql[i].isLetterOrNumber() || Sql[i] == u'_' || Sql[i] == u'$')) ++i;
            continue;
        }
        if (c == u';' && depth == 0 && whereAt >= 0) {
            endAt = i;
            break;
        }
        ++i;
    }
    if (whereAt < 0) {
        if (Start) *Start = -1;
        if (End) *End = -1;
        return QString();
    }
    if (Start) *Start = whereAt;
    if (End) *End = endAt;
    return Sql.mid(whereAt + 5, endAt - whereAt - 5).trimmed();
}

// ---------------------------------------------------------------------------

namespace {
std::atomic<int> g_runsInProgress{0};
void ForgetRun(TDBThread* Th);
}

int TDBThread::RunsInProgress() { return g_runsInProgress.load(); }

void TDBThread::countRun(bool Running) {
    if (Running == m_counted) return;
    m_counted = Running;
    g_runsInProgress += Running ? 1 : -1;
}

TDBThread::TDBThread(bool CreateSuspended, TDBEngineType pEngineType) {
    FOwnerDM = g_dm;
    if (!FOwnerDM) throw Exception(QStringLiteral("Не найден главный модуль TDM в приложении"));
    m_engine = pEngineType;
    SetEngineType(pEngineType);
    // The end handler runs on the thread that created the run (the main thread).
    connect(this, &QThread::finished, this, [this] { ThreadTerminated(); }, Qt::QueuedConnection);
    // A derived object is not whole yet here: its own thread.
    if (!CreateSuspended) {
        countRun(true);
        StartThread(false);
    }
}

TDBThread::~TDBThread() {
    ForgetRun(this);
    countRun(false);
    if (isRunning()) {
        Terminate();
        wait();
    }
    if (WF) {
        WF->OnFree = nullptr;
        if (m_wait) {
            m_wait->SetThreadID(0);
            m_wait->SetAttachmentID(0);
        }
        if (FreeWaitForm) delete WF;
        WF = nullptr;
    }
    FreeInternalTables();
    m_lease.reset();
    delete m_ownDB;  // owns the transaction and the statements
}

// ---------------------------------------------------------------------------
// Parked workers: a new thread's start (and its first scheduling on a busy
// machine) cost about as much as a short list's whole run on a warm
// attachment, so plain runs go to a few threads kept between them. A job
// keeps nothing after it ends (the run's objects belong to its TDBThread);
// a worker with nothing to do for a minute ends, and all of them end at the
// program's end (EndDBThreads: a job still running is waited for), the
// next run starting them again.

struct TDBWorkerRun {
    std::mutex Lock;
    std::condition_variable Ended;
    bool Running = true;
};

namespace {
class TDBWorkers {
public:
    static TDBWorkers& Get() {
        static TDBWorkers w;
        return w;
    }
    ~TDBWorkers() { Shutdown(false); }
    // False while shut down: the caller starts a thread of its own.
    bool Run(std::function<void()> Job) {
        std::lock_guard<std::mutex> l(m_lock);
        if (m_quit) return false;
        JoinEnded();
        m_jobs.push_back(std::move(Job));
        // Each idle worker takes one job; a job never waits for another's end.
        if (int(m_jobs.size()) <= m_idle) {
            m_wake.notify_one();
            return true;
        }
        try {
            m_threads.emplace_back([this] { Loop(); });
        } catch (const std::system_error&) {
            m_jobs.pop_back();  // no thread to be had: the caller's own start
            return false;
        }
        return true;
    }
    // Every worker ends (the jobs given them first) and is joined; Again:
    // the next run starts the workers anew.
    void Shutdown(bool Again) {
        std::vector<std::thread> all;
        {
            std::lock_guard<std::mutex> l(m_lock);
            m_quit = true;
            all.swap(m_threads);
            m_ended.clear();
        }
        m_wake.notify_all();
        for (std::thread& t : all)
            if (t.joinable()) t.join();
        std::lock_guard<std::mutex> l(m_lock);
        m_quit = !Again;
    }

private:
    static constexpr int kMaxIdle = 4;
    static constexpr auto kIdleEnd = std::chrono::seconds(60);
    void Loop() {
        std::unique_lock<std::mutex> l(m_lock);
        for (;;) {
            ++m_idle;
            const bool woken = m_wake.wait_for(l, kIdleEnd, [this] { return m_quit || !m_jobs.empty(); });
            --m_idle;
            if (!woken || m_jobs.empty()) break;
            {
                std::function<void()> job = std::move(m_jobs.front());
                m_jobs.pop_front();
                l.unlock();
                job();
            }
            l.lock();
            // Shutting down, a worker takes the jobs left before it ends.
            if (!m_quit && m_idle >= kMaxIdle) break;
        }
        if (!m_quit) m_ended.push_back(std::this_thread::get_id());
    }
    // Under the lock: joins the workers that have ended.
    void JoinEnded() {
        for (std::thread::id id : m_ended) {
            auto it = std::find_if(m_threads.begin(), m_threads.end(), [id](const std::thread& t) { return t.get_id() == id; });
            if (it == m_threads.end()) continue;
            it->join();
            m_threads.erase(it);
        }
        m_ended.clear();
    }
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    std::vector<std::thread::id> m_ended;
    int m_idle = 0;
    bool m_quit = false;
};

// The runs started and not yet destroyed (EndDBThreads stops those still
// going), and the threads of the runs on a thread of their own, kept
// joinable: a run's end handler may have run while its thread is still in
// Qt's and the database client's clean-up of the thread, which only a join
// waits for (Qt's own threads are detached).
class TDBRuns {
public:
    static TDBRuns& Get() {
        // Never destroyed: a run may end after the statics are gone.
        static auto* r = new TDBRuns;
        return *r;
    }
    void Add(TDBThread* Th) {
        std::lock_guard<std::mutex> l(m_lock);
        m_live.insert(Th);
    }
    void Forget(TDBThread* Th) {
        std::lock_guard<std::mutex> l(m_lock);
        m_live.erase(Th);
    }
    // False when no thread is to be had.
    bool StartOwn(std::shared_ptr<TDBWorkerRun> Run, std::function<void()> Job) {
        std::lock_guard<std::mutex> l(m_lock);
        JoinEnded();
        try {
            m_own.push_back({std::thread(std::move(Job)), std::move(Run)});
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }
    void StopAll() {
        std::lock_guard<std::mutex> l(m_lock);
        for (TDBThread* th : m_live)
            if (th->isRunning()) th->Terminate();
    }
    // Until no run's own thread is left (a run started meanwhile included).
    void JoinOwn() {
        for (;;) {
            std::vector<TOwnThread> all;
            {
                std::lock_guard<std::mutex> l(m_lock);
                all.swap(m_own);
            }
            if (all.empty()) return;
            for (TOwnThread& t : all) t.Thread.join();
        }
    }
    // A run on Qt's thread (when no thread of its own was had at its start).
    void WaitQtThreads() {
        std::lock_guard<std::mutex> l(m_lock);
        for (TDBThread* th : m_live)
            if (th->QThread::isRunning()) th->QThread::wait();
    }

private:
    struct TOwnThread {
        std::thread Thread;
        std::shared_ptr<TDBWorkerRun> Run;
    };
    // Under the lock: joins the threads whose run has ended (each is at most
    // finishing its clean-up).
    void JoinEnded() {
        auto ended = std::partition(m_own.begin(), m_own.end(), [](TOwnThread& t) {
            std::lock_guard<std::mutex> l(t.Run->Lock);
            return t.Run->Running;
        });
        for (auto it = ended; it != m_own.end(); ++it) it->Thread.join();
        m_own.erase(ended, m_own.end());
    }
    std::mutex m_lock;
    std::set<TDBThread*> m_live;
    std::vector<TOwnThread> m_own;
};

void ForgetRun(TDBThread* Th) { TDBRuns::Get().Forget(Th); }
}  // namespace

void EndDBThreads() {
    TDBRuns& runs = TDBRuns::Get();
    runs.StopAll();
    TDBWorkers::Get().Shutdown(true);
    runs.JoinOwn();
    runs.WaitQtThreads();
}

void TDBThread::Start() {
    if (isRunning()) return;
    countRun(true);
    StartThread(typeid(*this) == typeid(TDBThread));
}

void TDBThread::StartThread(bool Parked) {
    static const bool hooked = [] {
        // The application's end ends the runs' threads; the program's end
        // does before it closes its connections.
        if (QCoreApplication::instance()) qAddPostRoutine(EndDBThreads);
        return true;
    }();
    (void)hooked;
    TDBRuns::Get().Add(this);
    auto run = std::make_shared<TDBWorkerRun>();
    m_workerRun = run;
    auto job = [this, run] {
        // Stops posted to an earlier run on this worker are not this run's.
        RenewWaitThreadID();
        this->run();
        // The end handler on the main thread, as the thread's end sends it.
        QMetaObject::invokeMethod(this, [this] { ThreadTerminated(); }, Qt::QueuedConnection);
        {
            std::lock_guard<std::mutex> l(run->Lock);
            run->Running = false;
        }
        run->Ended.notify_all();
    };
    // Workers being shut down: a thread of the run's own.
    if (Parked && TDBWorkers::Get().Run(job)) return;
    if (TDBRuns::Get().StartOwn(run, job)) return;
    // No thread to be had that way: one of Qt's.
    m_workerRun.reset();
    QThread::start();
}

bool TDBThread::isRunning() const {
    if (!m_workerRun) return QThread::isRunning();
    std::lock_guard<std::mutex> l(m_workerRun->Lock);
    return m_workerRun->Running;
}

bool TDBThread::isFinished() const {
    if (!m_workerRun) return QThread::isFinished();
    return !isRunning();
}

bool TDBThread::wait(QDeadlineTimer Deadline) {
    if (!m_workerRun) return QThread::wait(Deadline);
    std::shared_ptr<TDBWorkerRun> run = m_workerRun;
    std::unique_lock<std::mutex> l(run->Lock);
    if (Deadline.isForever()) {
        run->Ended.wait(l, [&] { return !run->Running; });
        return true;
    }
    return run->Ended.wait_until(l, Deadline.deadline<std::chrono::steady_clock>(), [&] { return !run->Running; });
}

void TDBThread::SetEngineType(TDBEngineType Value) {
    m_engine = Value;
    // Both client layers map onto the one layer: the objects are the same.
    delete m_ownDB;
    m_ownDB = FDB = new TFbDatabase();
    FDB->SQLDialect = 3;
    FOwnerDM->SetLoginParams(FDB);
    FTR = new TFbTransaction(FDB, FDB);
    FTR->SetParams(false, false, false);
    m_ownFDS = FDS = new TFbQuery(FDB, FTR);
    FQuery = new TFbQuery(FDB, FTR);
    FQuery1 = new TFbQuery(FDB, FTR);
}

void TDBThread::SetWaitForm(TMyWait* Value) {
    if (WF && WF != Value) WF->OnFree = nullptr;
    WF = Value;
    FAssignedProgress = Value != nullptr;
    m_wait = Value ? Value->Handle() : nullptr;
    if (Value) {
        Value->OnFree = [this](TMyWait* W) { WaitFormFreed(W); };
        if (m_waitThreadID) m_wait->SetThreadID(m_waitThreadID);
        m_wait->SetAttachmentID(m_attachmentID);
    }
}

void TDBThread::WaitFormFreed(TMyWait* W) {
    if (W == WF) WF = nullptr;
}

void TDBThread::SetReturnData(TDataSet* Value) {
    if (m_returnToFile != rftNone)
        throw Exception(QStringLiteral("Нельзя назначать ReturnData при выставленном ReturnToFile"));
    m_returnData = Value;
}

void TDBThread::FreeInternalTables() {
    if (m_returnData && (m_returnData == FInternalDBF || m_returnData == FInternalCDS || m_returnData == FInternalFDM))
        m_returnData = nullptr;
    delete FInternalDBF;
    delete FInternalCDS;
    delete FInternalFDM;
    FInternalDBF = nullptr;
    FInternalCDS = nullptr;
    FInternalFDM = nullptr;
}

void TDBThread::SetReturnToFile(TReturnFileTypes Value) {
    if (m_returnData) {
        TDataSet* internal = Value == rftDBF   ? static_cast<TDataSet*>(FInternalDBF)
                             : Value == rftCDS ? static_cast<TDataSet*>(FInternalCDS)
                             : Value == rftFDM ? static_cast<TDataSet*>(FInternalFDM)
                                               : nullptr;
        bool isInternal = m_returnData == FInternalDBF || m_returnData == FInternalCDS || m_returnData == FInternalFDM;
        if (Value != rftNone ? m_returnData != internal : !isInternal)
            throw Exception(QStringLiteral("ReturnData уже назначен, нельзя включить ReturnToFile"));
    }
    m_returnToFile = Value;
    m_returnFileName.clear();
    if (Value == rftNone) {
        FreeInternalTables();
        return;
    }
    TDataSet* keep = nullptr;
    if (Value == rftDBF) {
        if (!FInternalDBF) FInternalDBF = new TDbf();
        keep = FInternalDBF;
    } else if (Value == rftCDS) {
        if (!FInternalCDS) FInternalCDS = new TClientDataSet();
        keep = FInternalCDS;
    } else {
        if (!FInternalFDM) FInternalFDM = new TClientDataSet();
        keep = FInternalFDM;
    }
    if (FInternalDBF && keep != FInternalDBF) { delete FInternalDBF; FInternalDBF = nullptr; }
    if (FInternalCDS && keep != FInternalCDS) { delete FInternalCDS; FInternalCDS = nullptr; }
    if (FInternalFDM && keep != FInternalFDM) { delete FInternalFDM; FInternalFDM = nullptr; }
    m_returnData = keep;
}

QString TDBThread::ReturnFileName() {
    // The file is written once; later reads give the same name.
    if (!m_returnFileName.isEmpty()) return m_returnFileName;
    if (m_returnToFile == rftDBF && FInternalDBF && m_returnData == FInternalDBF) {
        QString dir = FInternalDBF->FilePath;
        m_returnFileName = dir.isEmpty() ? FInternalDBF->TableName
                                         : QDir(dir).filePath(FInternalDBF->TableName);
    } else if (m_returnToFile == rftCDS && FInternalCDS && FInternalCDS->Active()) {
        m_returnFileName = LocalTempFile(QStringLiteral("CDS"));
        FInternalCDS->SaveToFile(m_returnFileName, dfBinary);
    } else if (m_returnToFile == rftFDM && FInternalFDM && FInternalFDM->Active()) {
        m_returnFileName = LocalTempFile(QStringLiteral("FDM"));
        FInternalFDM->SaveToFile(m_returnFileName, dfXMLUTF8);
    }
    return m_returnFileName;
}

void TDBThread::AddSQL(const QString& Value) {
    if (!SQLText.isEmpty()) SQLText += QStringLiteral("\r\n");
    SQLText += Value;
}

void TDBThread::AddMainWhereClause(const QString& Value) {
    static const QStringList enders = {QStringLiteral("GROUP"), QStringLiteral("HAVING"), QStringLiteral("ORDER"),
                                       QStringLiteral("PLAN"),  QStringLiteral("ROWS"),   QStringLiteral("UNION"),
                                       QStringLiteral("FOR")};
    int start, end;
    QString old = MainWhereClause(SQLText, &start, &end);
    QString clause;
    if (start < 0) {
        // No where clause: it goes before the first clause that must follow it.
        clause = QStringLiteral(" ") + Value;
        start = end = int(SQLText.size());
        int depth = 0;
        for (int i = 0; i < SQLText.size();) {
            int j = SqlSkipLexical(SQLText, i);
            if (j != i) {
                i = j;
                continue;
            }
            QChar c = SQLText[i];
            if (c == u'(') ++depth;
            else if (c == u')') --depth;
            else if (depth == 0 && c.isLetter()) {
                bool hit = false;
                for (const QString& e : enders) hit = hit || WordAt(SQLText, i, e);
                if (hit) {
                    start = end = i;
                    break;
                }
            }
            ++i;
        }
    } else {
        clause = QStringLiteral(" (") + old + QStringLiteral(") and ") + QStringLiteral(" ") + Value;
    }
    QString head = SQLText.left(start);
    while (head.endsWith(u' ') || head.endsWith(u'\n') || head.endsWith(u'\r')) head.chop(1);
    QString tail = SQLText.mid(end);
    SQLText = head + QStringLiteral("\r\nwhere") + clause + (tail.isEmpty() ? QString() : QStringLiteral("\r\n") + tail);
}

void TDBThread::SetParam(const QString& FName, const Variant& FValue) { FParams[FName.toUpper()] = FValue; }

Variant TDBThread::GetParam(const QString& FName) const { return FParams.value(FName.toUpper(), Variant()); }

bool TDBThread::ParamExists(const QString& FName) const { return FParams.contains(FName.toUpper()); }

void TDBThread::AddParamValue(const QString& FName, const Variant& FValueAdd) {
    Variant cur = GetParam(FName);
    if (cur.IsEmpty())
        SetParam(FName, FValueAdd);
    else
        SetParam(FName, cur + FValueAdd);
}

void TDBThread::AddField(const QString& FieldName, TFieldType FieldType, int FieldSize, TFieldKind FieldKind) {
    FAddFields.push_back({FieldName, FieldType, FieldSize, FieldKind});
}

void TDBThread::SaveSQLToFile(const QString& Filename) const {
    QString name = GetSqlScriptFileName(Filename);
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EFCreateError(QStringLiteral("Не удалось создать файл ") + name);
    f.write(SQLText.toUtf8());  // kept beside the logs, in their code page
}

// ---------------------------------------------------------------------------
// Stop checks and notifications

bool TDBThread::WaitGone() const { return FAssignedProgress && (!m_wait || !m_wait->Alive()); }

bool TDBThread::CheckProgressStopping() {
    if (m_terminated) return true;
    if (WaitGone()) {
        Terminate();
        return true;
    }
    if (m_wait && WaitCommunicationType == wctActive) {
        if (m_wait->StopAnswer() == 1) Terminate();
    } else if (m_wait && WaitCommunicationType == wctActiveAutoInterval) {
        uint64_t now = GetTickCount64();
        if (now < LastStoppingTC || now - LastStoppingTC <= AutoInterval) return m_terminated;
        LastStoppingTC = now;
        if (m_wait->StopAnswer() == 1) Terminate();
    } else if (CurrentWaitThreadID() == m_waitThreadID && CheckStopMessage()) {
        // The stop messages are the run's thread's: asked from another thread
        // (an end handler on the main thread), one of that thread's own
        // would be taken for this run's.
        Terminate();
    }
    return m_terminated;
}

int TDBThread::Notify(int Msg, int64_t W, int64_t L, const QString* Text, bool HasAnswer) {
    if (WaitGone()) {
        Terminate();
        return 0;
    }
    if (!m_wait) return 0;
    bool send = false;
    if (WaitCommunicationType == wctActive) {
        send = true;
    } else if (WaitCommunicationType != wctPassive) {
        uint64_t now = GetTickCount64();
        if (now >= LastStoppingTC && now - LastStoppingTC > AutoInterval) {
            LastStoppingTC = now;
            send = true;
        }
    }
    int sendMsg = (Msg == WM_WAIT_SETTEXT && !send) ? WM_WAIT_SETTEXTFREE : Msg;
    int r = m_wait->Perform(sendMsg, W, L, Text, nullptr);
    if (send && HasAnswer && r == 1) Terminate();
    return r;
}

void TDBThread::SetWaitProgressMax(int Max) { Notify(WM_WAIT_SETMAX, 0, Max, nullptr, true); }
void TDBThread::SetWaitProgress(int Percent) { Notify(WM_WAIT_SETPOS, Percent, 0, nullptr, true); }
void TDBThread::SetWaitStatus(const QString& Text) { Notify(WM_WAIT_SETTEXT, 0, 0, &Text, true); }
void TDBThread::SendAttachmentID() {
    uint64_t id = uint64_t(m_attachmentID.load());
    Notify(WM_WAIT_ATTACHMENT, int64_t(id >> 32), int64_t(id & 0xffffffffu), nullptr, false);
}

void TDBThread::ShowReturnString(const QString& pCaption, int WaitSec) {
    QString header = !pCaption.isEmpty() ? pCaption
                     : !ReturnCaptionOnTerminate.isEmpty() ? ReturnCaptionOnTerminate
                                                           : QStringLiteral("Процедура завершена");
    CreateHint(ReturnStringValue, header, WaitSec == -1 ? ShowReturnStringWaitSec : WaitSec, QString(), mtCustom);
}

void TDBThread::ShowLog(const QString& pCaption) {
    QString caption = !pCaption.isEmpty() ? pCaption
                      : !ReturnCaptionOnTerminate.isEmpty() ? ReturnCaptionOnTerminate
                                                            : QStringLiteral("Результат:");
    if (LogViewer())
        LogViewer()(Log, caption);
    else
        CreateHintI(Log.join(QStringLiteral("\r\n")), caption);
}

QString TDBThread::ExceptionMessage() const { return m_fatal ? DatabaseErrorText(*m_fatal) : QString(); }

bool TDBThread::IsShutDownException(const Exception* E, bool OnlyByUser) {
    auto* db = dynamic_cast<const EDatabaseError*>(E);
    if (!db) return false;
    if (OnlyByUser) {
        // The attachment was deleted: isc_att_shutdown, with the reason
        // "killed" where the engine gives one, never idle time-out or a
        // shutdown of the database or the engine.
        if (!db->HasCode(FbCodes::ConnectionShutdown)) return false;
        return db->HasCode(kAttShutKilled) ||
               !(db->HasCode(kAttShutIdle) || db->HasCode(kAttShutDbDown) || db->HasCode(kAttShutEngine));
    }
    return db->HasCode(FbCodes::ConnectionShutdown) || db->HasCode(kShutdown) || db->IsConnectionLost();
}

bool TDBThread::IsShutDownError(bool OnlyByUser) const { return IsShutDownException(m_fatal.get(), OnlyByUser); }

// ---------------------------------------------------------------------------
// The run

void TDBThread::ConnectDB() {
    if (PooledAttachment && !m_lease && !FDB->Connected()) {
        IDBThreadDM* dm = FOwnerDM;
        m_lease = std::make_unique<TAttachmentLease>(TAttachmentPool::Program().Take(
            *m_ownDB, dm->ContextKey(), [dm](TFbDatabase* DB) { dm->SetContextParams(DB); }, true));
        FDB = m_lease->DB();
        FTR->SetDefaultDatabase(FDB);
        // The main statement stays prepared on the attachment for the next
        // run of the same text.
        if (!FDS->SQL().trimmed().isEmpty()) {
            TFbQuery& kept = m_lease->Statement(FDS->SQL(), FTR);
            kept.FetchBlobs = FDS->FetchBlobs;
            kept.StartTransaction = FDS->StartTransaction;
            kept.AutoCommit = FDS->AutoCommit;
            FDS = &kept;
        }
        // The pool counts it among the program's own for as long as it lives.
        m_attachmentID = m_lease->AttachmentID();
        SendAttachmentID();
        return;
    }
    if (m_lease) return;
    if (!FDB->Connected()) {
        FDB->Open();
        FOwnerDM->SetContextParams(FDB);
    }
    m_attachmentID = FDB->AttachmentID();
    RegisterOwnAttachment(m_attachmentID);
    SendAttachmentID();
}

void TDBThread::StartTransaction() {
    if (m_isUpdate) FTR->SetParams(true, false, false);
    if (!FTR->Active()) FTR->StartTransaction();
}

void TDBThread::Commit() {
    if (FTR->Active()) FTR->Commit();
}

void TDBThread::AssignParams(TFbQuery* Q) {
    for (auto it = FParams.cbegin(); it != FParams.cend(); ++it) {
        int i = Q->ParamIndex(it.key());
        if (i >= 0) Q->SetParam(i, it.value());
    }
}

void TDBThread::DoGetRecord(TFbQuery* Sender, bool& CanAdd) {
    CanAdd = true;
    // Rows stored beside the reading: the datasets are the storer's.
    if (OnGetRecord) OnGetRecord(this, m_rowsBeside ? nullptr : m_rowTarget ? m_rowTarget : m_returnData, CanAdd);
}

void TDBThread::DoPostRecord(TDataSet* Sender) {
    if (OnPostRecord) OnPostRecord(this, Sender);
}

void TDBThread::run() {
    m_waitThreadID = CurrentWaitThreadID();
    if (m_wait) {
        m_wait->SetThreadID(m_waitThreadID);
        // A stop asked before the run had a thread went to the asker's
        // thread: the run sees it here.
        if (m_wait->StoppingCNT() > 0) Terminate();
    }
    try {
        Execute();
        FinishConnection(false);
    } catch (...) {
        m_fatal.reset(CurrentExceptionCopy());
        try {
            FinishConnection(true);
        } catch (...) {
        }
    }
}

void TDBThread::FinishConnection(bool Failed) {
    if (m_lease) {
        struct TBack {
            TDBThread* T;
            ~TBack() {
                // Nothing of the run stays on the attachment it gives back
                // but the main statement, closed and kept.
                if (T->FDS != T->m_ownFDS) {
                    try {
                        T->FDS->Close();
                    } catch (...) {
                        T->m_lease->Discard();
                    }
                    T->FDS = T->m_ownFDS;
                }
                for (TFbQuery* q : {T->FDS, T->FQuery, T->FQuery1}) {
                    try {
                        q->Unprepare();
                    } catch (...) {
                        T->m_lease->Discard();
                    }
                }
                T->m_lease.reset();
                T->FDB = T->m_ownDB;
                T->FTR->SetDefaultDatabase(T->FDB);
            }
        } back{this};
        if (Failed && IsShutDownException(m_fatal.get(), false)) {
            FConnectionLost = true;
            m_lease->Discard();
            return;
        }
        if (FTR->Active()) {
            try {
                if (Failed)
                    FTR->Rollback();
                else
                    FTR->Commit();
            } catch (...) {
                m_lease->Discard();
                throw;
            }
        }
        return;
    }
    if (m_attachmentID) UnregisterOwnAttachment(m_attachmentID);
    if (Failed && IsShutDownException(m_fatal.get(), false)) {
        FConnectionLost = true;
        FDB->CloseLostConnection();
        return;
    }
    if (FTR->Active()) {
        // A failed run keeps none of its writes.
        if (Failed)
            FTR->Rollback();
        else
            FTR->Commit();
    }
    if (FDB->Connected()) FDB->Close();
}

std::vector<TDBThread::TResultField> TDBThread::ResultFields() const {
    std::vector<TResultField> fields;
    QSet<QString> names;
    const int cols = FDS->FieldCount();
    for (int i = 0; i < cols; ++i) {
        TFbColumnInfo c = FDS->FieldInfo(i);
        int type, size;
        DbHelpers::ColumnFieldType(c, type, size);
        TFieldType t = TFieldType(type);
        if (t == ftAutoInc) t = ftLargeint;
        if (t == ftBCD || t == ftFMTBcd || t == ftCurrency) t = ftFloat;
        if (t == ftTime) t = ftDateTime;
        if (t == ftWideString) t = ftString;
        if (t == ftWideMemo) t = ftMemo;
        if (!names.contains(c.Name.toUpper())) {
            names.insert(c.Name.toUpper());
            fields.push_back({c.Name, t, size, fkData});
        }
    }
    for (const TAddFieldRec& f : FAddFields)
        if (!names.contains(f.FName.toUpper())) {
            names.insert(f.FName.toUpper());
            fields.push_back({f.FName, f.FType, f.FSize, f.FKind});
        }
    return fields;
}

void TDBThread::MakeResultStructure(TDataSet* Target, const std::vector<TResultField>& Fields, bool Calculated) {
    auto* cds = dynamic_cast<TClientDataSet*>(Target);
    Target->Close();
    Target->ClearFields();
    Target->FieldDefs.Clear();
    bool hasCalc = false;
    for (const TResultField& f : Fields) {
        if (f.Kind != fkData && cds) {
            hasCalc = true;  // made below, after the data fields
            continue;
        }
        Target->FieldDefs.Add(f.Name, f.Type, f.Size);
    }
    if (auto* dbf = dynamic_cast<TDbf*>(Target)) {
        if (dbf->TableName.isEmpty()) {
            dbf->FilePath = QDir::tempPath();
            dbf->TableName = QStringLiteral("DEDORAZ") + QUuid::createUuid().toString(QUuid::Id128) +
                             QStringLiteral(".DBF");
        }
        dbf->TableLevel = 7;
        dbf->CreateTable();
        dbf->Open();
    } else if (cds) {
        cds->SetIndexFieldNames(QString());
        cds->SetFiltered(false);
        if (hasCalc && Calculated) {
            // Calculated fields of an in-memory result: computed by the
            // dataset's calculation hook, not copied from the query.
            cds->CreateFieldsFromDefs();
            for (const TResultField& f : Fields)
                if (f.Kind != fkData && !cds->FindField(f.Name)) cds->AddField(f.Name, f.Type, f.Size, f.Kind);
        }
        cds->CreateDataSet();
        cds->LogChanges = false;
    }
}

void TDBThread::BuildResultStructure() { MakeResultStructure(m_returnData, ResultFields(), true); }

void TDBThread::Execute() {
    StartTickCount = int64_t(GetTickCount64());
    SetParam(QStringLiteral("StartTC"), Variant(StartTickCount));
    LastStoppingTC = 0;
    AllRecordCount = 0;
    if (CheckProgressStopping()) return;
    Log.clear();
    ReturnStringValue.clear();
    ReturnDblValue = 0;
    ReturnIntValue = 0;
    if (m_returnData && !dynamic_cast<TClientDataSet*>(m_returnData))
        throw Exception(QStringLiteral("Ошибка выполнения запроса: \r\nДанный тип результирующего датасета ") +
                        m_returnData->ClassName() + QStringLiteral(" не определен"));
    if (!SQLText.isEmpty()) FDS->SetSQL(SQLText);
    if (FDS->SQL().trimmed().isEmpty())
        throw Exception(QStringLiteral("Ошибка выполнения запроса: \r\nНе указан текст запроса"));

    SetWaitStatus(QStringLiteral("Подключение"));
    if (CheckProgressStopping()) return;
    ConnectDB();
    StartTransaction();

    bool hasIds = false;
    for (auto it = IDArr.cbegin(); it != IDArr.cend(); ++it) hasIds = hasIds || !it.value().isEmpty();
    if (hasIds) {
        SetWaitStatus(QStringLiteral("Заполнение массива кодов справочников"));
        if (CheckProgressStopping()) return;
        for (auto it = IDArr.cbegin(); it != IDArr.cend(); ++it)
            if (it.value().size() > 100) PutTempIDs(FTR, it.key(), it.value());
    }

    for (int i = 0; i < FPrefixSQLS.size(); ++i) {
        SetWaitStatus(QStringLiteral("Предварительные SQL (") + QString::number(i) + u')');
        FQuery1->SetSQL(FPrefixSQLS[i]);
        AssignParams(FQuery1);
        FQuery1->ExecQuery();
        FQuery1->Close();
    }

    SetWaitStatus(IsQuery ? QStringLiteral("Открытие данных") : QStringLiteral("Выполнение запроса"));
    if (CheckProgressStopping()) return;
    AssignParams(FDS);

    if (!IsQuery) {
        FDS->ExecQuery();
        FDS->Close();
        Commit();
        return;
    }

    if (UseRecordCount || !RecordCountSQL.isEmpty()) {
        SetWaitStatus(QStringLiteral("Расчет размера данных"));
        if (CheckProgressStopping()) return;
        if (!RecordCountSQL.isEmpty()) {
            QString sql = RecordCountSQL;
            if (RecordCountSQLAddMainWhereClause) {
                // No empty " where " when the main query has no condition.
                QString where = MainWhereClause(FDS->SQL());
                if (!where.isEmpty()) sql += QStringLiteral(" where ") + where;
            }
            FQuery->SetSQL(sql);
            AssignParams(FQuery);
            FQuery->ExecQuery();
            if (!FQuery->Eof()) AllRecordCount = FQuery->FieldValue(0).ToInt64();
            FQuery->Close();
        }
        if (CheckProgressStopping()) return;
    }

    FDS->ExecQuery();
    const bool inParts = LoadInParts && m_returnData;
    std::vector<TResultField> partFields;
    if (inParts) {
        // The run's own dataset of the same data fields takes each part's rows.
        partFields = ResultFields();
        m_part = std::make_unique<TClientDataSet>();
        MakeResultStructure(m_part.get(), partFields, false);
        m_rowTarget = m_part.get();
    } else if (m_returnData) {
        BuildResultStructure();
        // A long read-only list (the property "orvCompactRows") keeps its rows compactly.
        if (auto* compact = dynamic_cast<TClientDataSet*>(m_returnData);
            compact && compact->Active() && property("orvCompactRows").toBool())
            CompactStoredRows(*compact);
    }
    TDataSet* rows = inParts ? m_part.get() : m_returnData;
    SetWaitProgressMax(100);

    const int cols = FDS->FieldCount();
    std::vector<TField*> targets(size_t(cols), nullptr);
    if (rows) {
        for (int i = 0; i < cols; ++i) {
            QString name = FDS->FieldInfo(i).Name;
            TField* f = i < rows->FieldCount() ? rows->Fields(i) : nullptr;
            if (!f || f->FieldName().compare(name, Qt::CaseInsensitive) != 0) f = rows->FindField(name);
            // A repeated column name keeps the first column's value, as the
            // structure keeps its type ("select a.*, i.*").
            if (std::find(targets.begin(), targets.begin() + i, f) != targets.begin() + i) f = nullptr;
            targets[size_t(i)] = f;
        }
    }
    int64_t row = 0;
    // The work after each fetched row: the log, the commit step and the stop
    // check; false on a stop. The clock, the progress text and the wait's
    // stop are looked at every kCheckRows rows (and after the first), which
    // keeps a stop prompt without a clock read and a question to the wait
    // per row; Terminate() is seen at the next row.
    // The progress text keeps a clock of its own: sharing the stop check's
    // would leave a wait asked every AutoInterval never asked during the fetch.
    constexpr int64_t kCheckRows = 256;
    uint64_t lastText = 0;
    auto afterRow = [&]() -> bool {
        const bool check = row % kCheckRows == 1;
        if (check) {
            uint64_t now = GetTickCount64();
            if (now >= lastText && now - lastText > AutoInterval) {
                lastText = now;
                QString text = UseQueryAsLog ? FDS->FieldValue(0).ToString()
                               : OnSetProgressTextAdvancedFunc
                                   ? OnSetProgressTextAdvancedFunc(this, FDS)
                                   : QStringLiteral("Чтение данных, записей: ") + QString::number(row);
                SetWaitStatus(text);
                if (AllRecordCount > 0) SetWaitProgress(int(row * 100 / AllRecordCount));
            }
        }
        if (UseQueryAsLog) {
            ReturnStringValue = FDS->FieldValue(0).ToString();
            Log.append(ReturnStringValue);
        }
        if (m_isUpdate && UpdateStep > 0 && row % UpdateStep == 0) FTR->CommitRetaining();
        if (check ? CheckProgressStopping() : m_terminated.load(std::memory_order_relaxed)) return false;
        FDS->Next();
        return true;
    };
    // A part ends at a screenful of rows or a moment after its first row,
    // whichever comes first; later ones every few hundred milliseconds.
    // The clock is read every 16 rows, or when asked (Clock).
    constexpr int64_t kFirstPartRows = 100, kPartRows = 1024;
    constexpr uint64_t kFirstPartMs = 150, kPartMs = 250;
    int64_t partRows = 0;
    uint64_t partStart = 0;
    bool partFull = false;
    auto partDueMs = [&]() -> uint64_t { return m_partsFirstSent ? kPartMs : kFirstPartMs; };
    auto partEnds = [&](bool Clock) -> bool {
        if (!inParts || partRows == 0) return false;
        if (partRows >= (m_partsFirstSent ? kPartRows : kFirstPartRows)) return true;
        if (!Clock && partRows % 16 != 0 && partRows != 1) return false;
        const uint64_t now = GetTickCount64();
        return now >= partStart && now - partStart >= partDueMs();
    };
    auto* bulk = dynamic_cast<TClientDataSet*>(rows);
    const bool dataTargets = std::all_of(targets.begin(), targets.end(), [](TField* f) { return !f || f->DataIndex() >= 0; });
    // Only where no per-row hook runs: a derived thread's DoPostRecord fills
    // columns of each row, so those keep the row-by-row path, unless the
    // thread says it has no such hook (the property "orvBulkRows").
    const bool ownHooks = typeid(*this) != typeid(TDBThread) && !property("orvBulkRows").toBool();
    const bool inBulk = bulk && dataTargets && !ownHooks && !OnPostRecord && bulk->CanAppendInBulk();
    std::vector<Variant> values(size_t(rows ? rows->FieldCount() : 0));
    // Stores the rows Next gives into the run's dataset, part by part when
    // the list loads in parts; false once stopped. FromValues: a row's
    // fields are set from Values (else from the statement's current row).
    // WaitParts: whether a stored part waits for the result to take the one
    // before (false: it goes on at once).
    bool dropPart = false;
    auto storeRows = [&](const std::function<bool(std::vector<Variant>&)>& Next, bool FromValues,
                         const std::function<bool()>& WaitParts) -> bool {
        for (;;) {
            partFull = false;
            if (inBulk) {
                // Rows straight into the store, its order and filter applied once.
                bulk->AppendRecords(Next);
            } else {
                while (Next(values)) {
                    rows->Append();
                    for (int i = 0; i < cols; ++i)
                        if (TField* f = targets[size_t(i)])
                            f->SetValue(FromValues ? values[size_t(f->DataIndex())] : FDS->FieldValue(i));
                    DoPostRecord(rows);
                    rows->Post();
                    if (FromValues) std::fill(values.begin(), values.end(), Variant());
                }
            }
            if (!inParts) return true;
            // The part read goes to the result; a stop keeps it too, an error not.
            if (partRows > 0 && !dropPart) {
                DoRowsRead(m_part.get());
                PostPart(m_part->TakeStoredRows(), m_partsFirstSent ? nullptr : &partFields);
                partRows = 0;
                if (!WaitParts()) return false;
            }
            if (!partFull) return true;
        }
    };
    // Moves to the next row the result takes, the work after the row before
    // done first; false at the end or on a stop (stopped then).
    bool stopped = false, pending = false;
    auto fetchRow = [&]() -> bool {
        for (;;) {
            if (pending) {
                pending = false;
                if (!afterRow()) {
                    stopped = true;
                    return false;
                }
            }
            if (FDS->Eof()) return false;
            ++row;
            bool canAdd = true;
            DoGetRecord(FDS, canAdd);
            pending = true;
            if (canAdd) return true;
        }
    };
    if (inParts && dataTargets) {
        // The rows fetched here are stored into each part's dataset on a
        // thread beside this one, so that the engine's fetching, the per-row
        // hooks that look at the stored row and the storing overlap. What
        // looks at the fetched row (DoGetRecord, OnGetRecord, the progress
        // and the stops) stays here; OnGetRecord gets no dataset then.
        std::vector<int> cellOf(size_t(cols), -1);
        for (int i = 0; i < cols; ++i)
            if (TField* f = targets[size_t(i)]) cellOf[size_t(i)] = f->DataIndex();
        TRowHandOver handOver(values.size());
        std::exception_ptr storeError;
        std::thread storer([&] {
            try {
                auto next = [&](std::vector<Variant>& Values) -> bool {
                    for (bool clock = false;; clock = true) {
                        if (partEnds(clock)) {
                            partFull = true;
                            return false;
                        }
                        // A part begun waits for its next row no longer than it is due.
                        int waitMs = -1;
                        if (partRows > 0) {
                            const uint64_t now = GetTickCount64(), due = partStart + partDueMs();
                            waitMs = now >= due ? 0 : int(due - now);
                        }
                        switch (handOver.Take(Values, waitMs)) {
                        case TRowHandOver::TTake::Row:
                            if (partRows++ == 0) partStart = GetTickCount64();
                            return true;
                        case TRowHandOver::TTake::End:
                            dropPart = handOver.Aborted();
                            return false;
                        case TRowHandOver::TTake::Timeout: break;
                        }
                    }
                };
                // Once stopped, the rows still on the way are stored without
                // waiting for the result: the stop keeps every row read.
                storeRows(next, true, [&] {
                    if (!m_terminated) WaitForParts(1, false);
                    return true;
                });
            } catch (...) {
                storeError = std::current_exception();
            }
            handOver.StopTaking();
        });
        {
            // The storer ends with the reading, which an error of the
            // engine's or a hook's leaves with the rows on the way dropped.
            struct TStorerEnd {
                TDBThread* T;
                TRowHandOver& HandOver;
                std::thread& Storer;
                bool Abort = true;
                ~TStorerEnd() {
                    T->m_rowsBeside = false;
                    HandOver.Close(Abort);
                    Storer.join();
                }
            } end{this, handOver, storer};
            m_rowsBeside = true;
            auto idle = [this] { return CheckProgressStopping(); };
            while (fetchRow()) {
                Variant* cells = handOver.NewRow();
                for (int i = 0; i < cols; ++i)
                    if (const int c = cellOf[size_t(i)]; c >= 0) cells[c] = FDS->FieldValue(i);
                if (!handOver.Offer(idle)) {
                    // A stop was asked, or the storer stopped on an error (below).
                    stopped = true;
                    break;
                }
            }
            end.Abort = false;
        }
        if (storeError) std::rethrow_exception(storeError);
        if (m_terminated) stopped = true;
    } else {
        // Fetches up to the next row the result takes and fills Values (the
        // result's data fields in order); false at the end, on a stop or when
        // the part being read is full.
        auto nextRow = [&](std::vector<Variant>& Values) -> bool {
            if (partEnds(false)) {
                partFull = true;
                return false;
            }
            while (fetchRow()) {
                if (!rows) continue;
                for (int i = 0; i < cols; ++i)
                    if (TField* f = targets[size_t(i)]; f && f->DataIndex() >= 0)
                        Values[size_t(f->DataIndex())] = FDS->FieldValue(i);
                if (inParts && partRows++ == 0) partStart = GetTickCount64();
                return true;
            }
            return false;
        };
        if (!storeRows(nextRow, false, [&] { return WaitForParts(1); })) stopped = true;
    }
    if (inParts && !m_partsFirstSent) PostPart(m_part->TakeStoredRows(), &partFields);  // no row: the empty result
    if (stopped) {
        // The rows kept by a stop stand in the order asked all the same.
        if (inParts) OrderKeptRows();
        return;
    }
    FDS->Close();
    if (inParts) {
        OrderResult();
    } else if (m_returnData) {
        if (!ResultOrder.isEmpty() && !CheckProgressStopping()) {
            SetWaitStatus(QStringLiteral("Упорядочивание строк"));
            static_cast<TClientDataSet*>(m_returnData)->SortStoredRows(ResultOrder);
        }
        DoRowsRead(m_returnData);
    }
    if (m_returnData && DoFirstRecord && !inParts) {
        SetWaitStatus(QStringLiteral("Возврат к первой строке"));
        m_returnData->First();
    }
    if (m_isUpdate) {
        SetWaitStatus(QStringLiteral("Сохранение"));
        if (!CheckProgressStopping()) Commit();
    }
}

void TDBThread::PostPart(std::shared_ptr<const TCDSData> Rows, const std::vector<TResultField>* Fields) {
    const bool first = Fields != nullptr;
    std::vector<TResultField> fields = first ? *Fields : std::vector<TResultField>();
    m_partsFirstSent = true;
    {
        std::lock_guard<std::mutex> l(m_partsLock);
        ++m_partsInFlight;
    }
    auto anchor = m_returnData->Anchor();
    QMetaObject::invokeMethod(
        this,
        [this, anchor, Rows = std::move(Rows), fields = std::move(fields), first] {
            struct TDone {
                TDBThread* T;
                ~TDone() {
                    {
                        std::lock_guard<std::mutex> l(T->m_partsLock);
                        --T->m_partsInFlight;
                    }
                    T->m_partsDone.notify_all();
                }
            } done{this};
            // The window went (or took another result) while the part travelled.
            if (!anchor->object.load() || m_partFatal) return;
            auto* result = static_cast<TClientDataSet*>(m_returnData);
            try {
                if (first) {
                    MakeResultStructure(result, fields, true);
                    if (property("orvCompactRows").toBool()) CompactStoredRows(*result);
                }
                result->AppendStoredRows(*Rows);
                {
                    std::lock_guard<std::mutex> l(m_partsLock);
                    m_resultRows = result->StoredRows();
                }
                if (OnRowsLoaded) OnRowsLoaded(this, first);
            } catch (...) {
                m_partFatal.reset(CurrentExceptionCopy());
                Terminate();
            }
        },
        Qt::QueuedConnection);
}

bool TDBThread::WaitForParts(int MaxInFlight, bool CheckStop) {
    std::unique_lock<std::mutex> l(m_partsLock);
    while (m_partsInFlight > MaxInFlight) {
        if (m_terminated) return false;
        m_partsDone.wait_for(l, std::chrono::milliseconds(100));
        if (!CheckStop) continue;
        l.unlock();
        const bool stop = CheckProgressStopping();
        l.lock();
        if (stop) return false;
    }
    return true;
}

void TDBThread::OrderResult() {
    if (ResultOrder.isEmpty()) return;
    // Every part in the result first: then only reads touch its rows.
    if (!WaitForParts(0)) return;
    std::shared_ptr<const TCDSData> rows;
    {
        std::lock_guard<std::mutex> l(m_partsLock);
        rows = m_resultRows;
    }
    if (!rows) return;
    SetWaitStatus(QStringLiteral("Упорядочивание строк"));
    std::vector<uint32_t> order =
        TClientDataSet::SortedRows(*rows, m_part->SortKeys(ResultOrder), [this] { return CheckProgressStopping(); });
    if (order.empty()) {
        // Stopped while ordering: the rows are kept, so they are ordered all the same.
        OrderKeptRows();
        return;
    }
    auto anchor = m_returnData->Anchor();
    QMetaObject::invokeMethod(
        this,
        [this, anchor, order = std::move(order)]() mutable {
            if (!anchor->object.load()) return;
            auto* result = static_cast<TClientDataSet*>(m_returnData);
            try {
                // Rows changed meanwhile are ordered here.
                if (!result->SetStoredRowOrder(std::move(order))) result->SortStoredRows(ResultOrder);
            } catch (...) {
                if (!m_partFatal) m_partFatal.reset(CurrentExceptionCopy());
            }
        },
        Qt::QueuedConnection);
}

void TDBThread::OrderKeptRows() {
    if (ResultOrder.isEmpty()) return;
    // Queued after the parts still travelling, so it orders them too.
    auto anchor = m_returnData->Anchor();
    QMetaObject::invokeMethod(
        this,
        [this, anchor] {
            if (!anchor->object.load() || m_partFatal) return;
            auto* result = static_cast<TClientDataSet*>(m_returnData);
            try {
                if (result->Active()) result->SortStoredRows(ResultOrder);
            } catch (...) {
                m_partFatal.reset(CurrentExceptionCopy());
            }
        },
        Qt::QueuedConnection);
}

void TDBThread::ThreadTerminated() {
    if (FInternalDBF && FInternalDBF->Active() && m_returnData == FInternalDBF) FInternalDBF->Close();
    // A part the result refused ends the run as its error.
    if (m_partFatal && !m_fatal) m_fatal = std::move(m_partFatal);
    // A window that went stopped the run (StopDBThread) and took its end
    // handler away: what the run gathered has nowhere to go then.
    if (OnTerminate) HandOverResults();
    if (OnTerminate) OnTerminate(this);
    AfterTerminate();
    if (!ExceptionProcessed && !ExceptionMessage().isEmpty()) {
        if (IsShutDownError(true) && WF && MyWaitListContains(WF) && WF->StoppingCNT() > 1) {
            FConnectionLost = true;
            CreateHintW(QStringLiteral("Процедура прервана пользователем"), QStringLiteral(" "));
        } else {
            ShowUserError(*m_fatal, QStringLiteral("Произошла ошибка"));
        }
    } else if (ExceptionMessage().isEmpty() && m_terminated) {
        CreateHintW(QStringLiteral("Процедура остановлена"), QStringLiteral(" "));
    }
    if (FreeWaitForm && WF) {
        TMyWait* w = WF;
        w->OnFree = nullptr;
        WF = nullptr;
        delete w;
    }
    if (ShowReturnStringOnTerminate) ShowReturnString(QString(), -1);
    if (ShowLogOnTerminate) ShowLog(QString());
    countRun(false);
    if (FreeOnTerminate) deleteLater();
}

TDBThread* NewListQueryThread(const QString& SQL, const std::vector<std::pair<QString, Variant>>& Params, TDataSet* Result,
                              const QString& WaitText, QObject* Owner, std::function<void(TDBThread*)> Done,
                              const QString& DebugSection)
{
    auto* th = new TDBThread(true, enUIB);
    th->DisconnectAfterExecute = true;
    th->AddSQL(SQL);
    for (const auto& p : Params)
        th->SetParam(p.first, p.second);
    th->SetReturnData(Result);
    th->SetWaitForm(new TMyWaitOpening(WaitText, Owner, Owner, true));
    th->FreeWaitForm = true;
    th->OnTerminate = std::move(Done);
    if (!DebugSection.isEmpty() && AppFlagExists(QStringLiteral("DEBUG"))) {
        try {
            th->SaveSQLToFile(DebugSection);
        } catch (const Exception&) {
        }
    }
    return th;
}

TDBThread* NewListQueryThread(const QString& SQL, const QMap<QString, Variant>& Params, TDataSet* Result,
                              const QString& WaitText, QObject* Owner, std::function<void(TDBThread*)> Done,
                              const QString& DebugSection)
{
    std::vector<std::pair<QString, Variant>> params;
    for (auto it = Params.cbegin(); it != Params.cend(); ++it)
        params.emplace_back(it.key(), it.value());
    return NewListQueryThread(SQL, params, Result, WaitText, Owner, std::move(Done), DebugSection);
}

void StopDBThread(TDBThread* Th) {
    if (!Th) return;
    Th->Terminate();
    Th->OnTerminate = nullptr;
    Th->OnRowsLoaded = nullptr;
    Th->wait();
}
