/*
 * Keeps wait indicators with text, progress and stop requests, and lets worker threads drive them.
 * A TMyWait holds its state in a shared TWaitHandle; setters change it under the handle's lock,
 * then Queue updates the view at once on the main thread or gathers request bits for a later run
 * there. Views come from a factory that must be installed before a wait is constructed, or that
 * wait has no view. Stops travel as a count in the handle and as messages counted per thread
 * identifier, which CheckStopMessage takes one by one.
 */
#include "core/Wait.h"

#include "core/Busy.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Timing.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QThread>

namespace {
std::atomic<bool> g_onEdge{true};
// A function-local static is built on first use, so the factory can be set even during static
// initialization.
TWaitViewFactory& ViewFactory() {
    static TWaitViewFactory f;
    return f;
}
std::function<void(QObject*)>& CloseGuardInstaller() {
    static std::function<void(QObject*)> f;
    return f;
}

// Guards WaitList. MyWaitStopInfo takes a handle's CS while holding this lock, so never take this
// one with a CS held.
QMutex g_listLock;
QList<TMyWait*>& WaitList() {
    static QList<TMyWait*> list;
    return list;
}

QMutex g_stopLock;
// Messages posted and not yet taken: lets the check of a busy loop skip the lock.
std::atomic<int> g_pendingStops{0};
// Untaken stops by thread identifier. The sum of the values equals g_pendingStops whenever
// g_stopLock is free.
QHash<int64_t, int>& StopMessages() {
    static QHash<int64_t, int> h;
    return h;
}

// With no application object every thread counts as the main one, so requests run directly instead
// of waiting for an event loop.
bool OnMainThread() {
    auto* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// Lives on the main thread; carries the requests of workers over to it.
QObject* Dispatcher() {
    // Built once by the first caller, which may be a worker; moveToThread works because an object
    // may be pushed away by the thread it lives in.
    static QObject* obj = [] {
        auto* o = new QObject();
        if (auto* app = QCoreApplication::instance()) o->moveToThread(app->thread());
        return o;
    }();
    return obj;
}
}  // namespace

bool WaitIndicatorOnEdge() { return g_onEdge; }
void SetWaitIndicatorOnEdge(bool Value) { g_onEdge = Value; }
void SetWaitViewFactory(TWaitViewFactory Factory) { ViewFactory() = std::move(Factory); }
void SetWaitCloseGuardInstaller(std::function<void(QObject*)> Installer) { CloseGuardInstaller() = std::move(Installer); }

// ---------------------------------------------------------------------------
// TWaitHandle

struct TWaitHandle::Data {
    mutable QMutex CS;
    int ProgressBarPos = 0, ProgressBarMin = 0, ProgressBarMax = 100;
    QString Text, AdvancedText;
    bool VisibleProgress = false;
    bool CanStop = false;
    int StoppingCNT = 0;
    // Tick count of the first stop since the last reset; 0 means none.
    int64_t StoppingStartTC = 0;
    int64_t ThreadID = 0;
    int64_t AttachmentID = 0;
    bool TimerActive = true;
    bool RefreshFull = false;
    bool Visible = false;
    // The wait; read and cleared on the main thread only.
    TMyWait* Owner = nullptr;
    std::atomic<bool> Alive{true};
    // Request bits not run yet; a nonzero value means a call to the main thread is already on its
    // way.
    std::atomic<int> Pending{0};
    // Weak, so that the handle does not keep itself alive.
    std::weak_ptr<TWaitHandle> Self;
};

TWaitHandle::TWaitHandle() : d(std::make_unique<Data>()) {}

bool TWaitHandle::Alive() const { return d->Alive; }

// Getters return copies taken under the lock. Two calls in a row may see different states, as the
// lock is free between them.
#define WAIT_GET(Type, Name)                \
    Type TWaitHandle::Name() const {        \
        QMutexLocker l(&d->CS);             \
        return d->Name;                     \
    }
WAIT_GET(int, ProgressBarPos)
WAIT_GET(int, ProgressBarMin)
WAIT_GET(int, ProgressBarMax)
WAIT_GET(QString, Text)
WAIT_GET(QString, AdvancedText)
WAIT_GET(bool, VisibleProgress)
WAIT_GET(bool, CanStop)
WAIT_GET(int, StoppingCNT)
WAIT_GET(int64_t, StoppingStartTC)
WAIT_GET(int64_t, ThreadID)
WAIT_GET(int64_t, AttachmentID)
WAIT_GET(bool, TimerActive)
WAIT_GET(bool, RefreshFull)
WAIT_GET(bool, Visible)
#undef WAIT_GET

#define WAIT_SET_REFRESH(Type, Setter, Name) \
    void TWaitHandle::Setter(Type Value) {   \
        {                                    \
            QMutexLocker l(&d->CS);          \
            d->Name = Value;                 \
        }                                    \
        RefreshData();                       \
    }
WAIT_SET_REFRESH(int, SetProgressBarMin, ProgressBarMin)
WAIT_SET_REFRESH(int, SetProgressBarMax, ProgressBarMax)
WAIT_SET_REFRESH(const QString&, SetText, Text)
WAIT_SET_REFRESH(const QString&, SetAdvancedText, AdvancedText)
WAIT_SET_REFRESH(bool, SetCanStop, CanStop)
WAIT_SET_REFRESH(bool, SetTimerActive, TimerActive)
WAIT_SET_REFRESH(bool, SetRefreshFull, RefreshFull)
#undef WAIT_SET_REFRESH

void TWaitHandle::SetThreadID(int64_t Value) {
    QMutexLocker l(&d->CS);
    d->ThreadID = Value;
}

void TWaitHandle::SetAttachmentID(int64_t Value) {
    QMutexLocker l(&d->CS);
    d->AttachmentID = Value;
}

void TWaitHandle::SetProgressBounds(int MinValue, int MaxValue) {
    {
        QMutexLocker l(&d->CS);
        d->ProgressBarMin = MinValue;
        d->ProgressBarMax = MaxValue;
    }
    // Called with the lock released: on the main thread this runs the view's refresh directly, and
    // a view reading the state through the getters would deadlock on the non-recursive mutex.
    RefreshData();
}

void TWaitHandle::SetProgressBarPosition(int Value) {
    {
        // Both bounds are exclusive: with 0 to 100, position 1 turns the display on, while 0 and
        // 100 leave it as it was. The flag is set without rqShowProgress; only a refresh is
        // queued.
        QMutexLocker l(&d->CS);
        d->ProgressBarPos = Value;
        // A position inside the bounds turns the display on, never off.
        if (d->ProgressBarMin < Value && Value < d->ProgressBarMax) d->VisibleProgress = true;
    }
    RefreshData();
}

void TWaitHandle::IncProgress() {
    int pos;
    {
        QMutexLocker l(&d->CS);
        pos = d->ProgressBarPos;
    }
    SetProgressBarPosition(pos + 1);
}

void TWaitHandle::SetVisibleProgress(bool Value) {
    {
        QMutexLocker l(&d->CS);
        // An unchanged value queues nothing, so repeated calls cost the main thread no work.
        if (d->VisibleProgress == Value) return;
        d->VisibleProgress = Value;
    }
    Queue(Value ? rqShowProgress : rqHideProgress);
}

void TWaitHandle::SetStopped(bool Value) {
    int64_t tid;
    {
        QMutexLocker l(&d->CS);
        if (Value) {
            ++d->StoppingCNT;
            // Later stops raise the count but keep the first start time, so the time since the
            // user first asked stays measurable.
            if (d->StoppingStartTC == 0) d->StoppingStartTC = int64_t(GetTickCount64());
            tid = d->ThreadID;
        } else {
            d->StoppingCNT = 0;
            d->StoppingStartTC = 0;
            tid = 0;
        }
    }
    PostStopMessage(tid);
    RefreshData();
}

// A stop is answered only while CanStop is set, but it is counted regardless; turning CanStop on
// later makes an earlier stop visible here.
int TWaitHandle::StopAnswer() const {
    QMutexLocker l(&d->CS);
    return d->CanStop && d->StoppingCNT > 0 ? 1 : 0;
}

// Message-style entry to the setters. The progress messages return the stop answer, so a worker
// learns of a stop from the same call that reports its progress.
int TWaitHandle::Perform(int Msg, int64_t WParam, int64_t LParam, const QString* Text, const QString* AdvancedText) {
    switch (Msg) {
    case WM_WAIT_SETPOSMAX:
        // The maximum goes first because the position is checked against it: moving from 100 to
        // 200 with position 150, the reverse order would not turn the display on.
        SetProgressBarMax(int(LParam));
        SetProgressBarPosition(int(WParam));
        return StopAnswer();
    case WM_WAIT_SETMAX:
        SetProgressBarMax(int(LParam));
        return StopAnswer();
    case WM_WAIT_SETPOS:
        SetProgressBarPosition(int(WParam));
        return StopAnswer();
    case WM_WAIT_SETTEXT:
    case WM_WAIT_SETTEXTFREE:
        // A null pointer leaves that text unchanged.
        if (AdvancedText) SetAdvancedText(*AdvancedText);
        if (Text) SetText(*Text);
        return Msg == WM_WAIT_SETTEXT ? StopAnswer() : 0;
    case WM_WAIT_STOPQUERY:
        return StopAnswer();
    case WM_WAIT_VISIBLE:
        Queue(WParam != 0 ? rqShow : rqHide);
        return StopAnswer();
    case WM_WAIT_ATTACHMENT:
        // WParam is the high half and LParam the low one. The uint32_t casts prevent sign
        // extension: 1 and -1 give 8589934591, whereas a sign-extended -1 would overwrite the high
        // half.
        SetAttachmentID(int64_t((uint64_t(uint32_t(WParam)) << 32) | uint32_t(LParam)));
        return 0;
    case WM_WAIT_REFRESH:
        RefreshData();
        return 0;
    case WM_WAIT_SHOWPROGRESS:
        Queue(rqShowProgress);
        return 0;
    case WM_WAIT_HIDEPROGRESS:
        Queue(rqHideProgress);
        return 0;
    default:
        return 0;
    }
}

void TWaitHandle::RefreshData() { Queue(rqRefresh); }

void TWaitHandle::Queue(int Requests) {
    if (!d->Alive) return;
    if (OnMainThread()) {
        if (d->Owner) d->Owner->RunRequests(Requests);
        return;
    }
    // Requests of a worker gather until the main thread runs them, so that a
    // worker may report every row without flooding the event queue.
    if (d->Pending.fetch_or(Requests) != 0) return;
    // The queued call must not prolong the handle's life; if the handle is gone by then, the call
    // does nothing.
    std::weak_ptr<TWaitHandle> weak = d->Self;
    // The worker that queues a show or hide blocks until the main thread has run it, so it must
    // hold no lock the main thread may need.
    const bool sync = Requests & (rqShow | rqHide);
    QMetaObject::invokeMethod(
        Dispatcher(),
        [weak] {
            auto h = weak.lock();
            if (!h) return;
            // The bits are cleared before they are run, so a request arriving meanwhile queues a
            // new call instead of being lost. Three refreshes gathered before this point cause
            // one.
            int r = h->d->Pending.exchange(0);
            if (h->d->Alive && h->d->Owner) h->d->Owner->RunRequests(r);
        },
        sync ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// TMyWait

TMyWait::TMyWait(const QString& pMSG, QObject* pOwner, QObject* pParent, bool pCanStop, bool pDisableControlsOnParent,
                 tWaitPosition pWaitPos, bool pWaitCursor, bool pTimerActive, bool pActivateForm, int pFormType)
    : QObject(pOwner ? pOwner : (OnMainThread() ? QCoreApplication::instance() : nullptr)),
      m_h(std::make_shared<TWaitHandle>()) {
    // Makes the dispatcher exist before a worker sends its first request.
    Dispatcher();
    // Must be set before a worker uses the handle, since Queue reaches the handle through Self and
    // drops the request if it is empty.
    m_h->d->Self = m_h;
    m_h->d->Owner = this;
    m_waitPosition = pWaitPos;
    m_disableControls = pDisableControlsOnParent;
    m_h->d->CanStop = pCanStop;
    m_h->d->Text = pMSG.isEmpty() ? QStringLiteral("Идет работа. Пожалуйста, ждите!") : pMSG;
    m_h->d->TimerActive = pTimerActive;
    if (ViewFactory()) {
        m_view = ViewFactory()(this, pFormType, pWaitCursor);
        if (m_view) {
            m_viewObject = m_view->Object();
            // The view may be destroyed before the wait; this clears m_view so later calls skip
            // it.
            connect(m_viewObject, &QObject::destroyed, this, [this] { ViewDestroyed(); });
            if (pParent) {
                m_view->SetViewParent(pParent);
                if (CloseGuardInstaller()) CloseGuardInstaller()(pParent);
            }
        }
    }
    {
        QMutexLocker l(&g_listLock);
        WaitList().append(this);
    }
    SHOW(pActivateForm);
}

TMyWait::~TMyWait() {
    // Controls are restored while the view still exists, and OnFree runs while the wait is still
    // in the list.
    if (m_controlsDisabled) ApplyControls(false);
    if (OnFree) OnFree(this);
    {
        QMutexLocker l(&g_listLock);
        WaitList().removeAll(this);
    }
    // Workers may hold the handle longer than the wait lives; from here on their requests are
    // dropped.
    m_h->d->Alive = false;
    m_h->d->Owner = nullptr;
    if (m_viewObject) {
        QObject* v = m_viewObject;
        m_view = nullptr;
        // Deleting the view emits destroyed, which runs ViewDestroyed and takes CS, so CS must not
        // be held here.
        delete v;
    }
}

void TMyWait::ViewDestroyed() {
    m_view = nullptr;
    // Nothing is restored here, because the view that would do it is gone.
    m_controlsDisabled = false;
    QMutexLocker l(&m_h->d->CS);
    m_h->d->Visible = false;
}

void TMyWait::RunRequests(int Requests) {
    // Show and hide come before the view check because they also update the Visible flag in the
    // handle.
    if (Requests & TWaitHandle::rqShow) SHOW(false);
    if (Requests & TWaitHandle::rqHide) HIDE();
    if (!m_view) return;
    if (Requests & TWaitHandle::rqShowProgress) m_view->ShowProgress();
    if (Requests & TWaitHandle::rqHideProgress) m_view->HideProgress();
    if (Requests & TWaitHandle::rqRefresh) m_view->RefreshData();
}

// The flag pairs the calls: showing twice disables the parent's controls once, and a restore
// without a disable does nothing.
void TMyWait::ApplyControls(bool Disable) {
    if (!m_view || !m_view->ViewParent()) return;
    if (Disable && !m_controlsDisabled) {
        m_view->DisableParentControls();
        m_controlsDisabled = true;
    } else if (!Disable && m_controlsDisabled) {
        m_view->RestoreParentControls();
        m_controlsDisabled = false;
    }
}

void TMyWait::SHOW(bool pActivateForm) {
    if (!OnMainThread()) {
        // The request carries no activation flag, so a show from a worker does not activate the
        // form.
        m_h->Queue(TWaitHandle::rqShow);
        return;
    }
    if (m_view) {
        // Refreshed first, so that the view appears with the current state.
        m_view->RefreshData();
        m_view->ShowView(pActivateForm);
        ApplyControls(m_disableControls);
    }
    QMutexLocker l(&m_h->d->CS);
    m_h->d->Visible = m_view != nullptr;
}

void TMyWait::HIDE() {
    if (!OnMainThread()) {
        m_h->Queue(TWaitHandle::rqHide);
        return;
    }
    if (m_view) {
        m_view->HideView();
        ApplyControls(false);
    }
    QMutexLocker l(&m_h->d->CS);
    m_h->d->Visible = false;
}

bool TMyWait::Visible() const { return m_view ? m_view->ViewVisible() : false; }

void TMyWait::SetVisible(bool v) {
    if (v != Visible()) v ? SHOW(false) : HIDE();
}

void TMyWait::SetDisableControlsOnParent(bool v) {
    m_disableControls = v;
    if (Visible()) {
        if (!v) ApplyControls(false);
        SHOW(false);
    }
}

QObject* TMyWait::Parent() const { return m_view ? m_view->ViewParent() : nullptr; }

void TMyWait::SetParent(QObject* p) {
    if (!m_view) return;
    bool disabled = m_controlsDisabled;
    // Controls are restored on the old parent before it is replaced, otherwise the view would lose
    // its link to it while disabled.
    if (disabled) ApplyControls(false);
    m_view->SetViewParent(p);
    if (p && CloseGuardInstaller()) CloseGuardInstaller()(p);
    if (disabled && Visible()) ApplyControls(true);
    RefreshData();
}

// One level only: a second save overwrites the first.
void TMyWait::SaveText() {
    m_oldText = Text();
    m_oldAdvancedText = AdvancedText();
}

void TMyWait::RestoreText() {
    SetText(m_oldText);
    SetAdvancedText(m_oldAdvancedText);
}

bool TMyWait::CheckStop() {
    // Lets a pending click on the stop control arrive. Other handlers run inside this call too, so
    // the caller's state may change; a worker only reads the flags.
    if (OnMainThread() && QCoreApplication::instance()) QCoreApplication::processEvents();
    return Stopped() || AppTerminating();
}

bool TMyWait::CheckStopHint() {
    bool r = CheckStop();
    if (r) CreateHint(QStringLiteral("Остановлено пользователем"), QStringLiteral(" "), -1, QString(), mtCustom);
    return r;
}

void TMyWait::CheckStopAbort() {
    if (CheckStop()) throw EAbort();
}

QObject* TMyWait::Form() const { return m_view ? m_view->Object() : nullptr; }

QObject* TMyWait::GetProgressControl() const { return m_view ? m_view->ProgressControl() : nullptr; }

bool CheckStop(TMyWait* Wait) { return Wait && Wait->CheckStop(); }

// ---------------------------------------------------------------------------
// The list and the stop messages

int GetWaitFormCount() {
    QMutexLocker l(&g_listLock);
    return int(WaitList().size());
}

QList<TMyWait*> MyWaitList() {
    QMutexLocker l(&g_listLock);
    // A copy, so callers can loop without the lock; the pointers are not owned and may outlive
    // their waits.
    return WaitList();
}

QList<TWaitStopInfo> MyWaitStopInfo() {
    QMutexLocker l(&g_listLock);
    QList<TWaitStopInfo> out;
    // A listed wait stays alive during the loop, since its destructor needs this lock to leave the
    // list.
    for (TMyWait* w : WaitList()) {
        auto h = w->Handle();
        out.append({h->StoppingCNT(), h->StoppingStartTC(), h->AttachmentID()});
    }
    return out;
}

bool MyWaitListContains(const TMyWait* Wait) {
    QMutexLocker l(&g_listLock);
    // The pointer is compared, never dereferenced, so it may belong to a destroyed wait.
    return WaitList().contains(const_cast<TMyWait*>(Wait));
}

namespace {
// Starts at 1, as 0 stands for no identifier yet.
std::atomic<int64_t> g_nextThreadID{1};
thread_local int64_t t_waitThreadID = 0;
}  // namespace

int64_t CurrentWaitThreadID() {
    if (!t_waitThreadID) t_waitThreadID = g_nextThreadID++;
    return t_waitThreadID;
}

void RenewWaitThreadID() {
    const int64_t old = t_waitThreadID;
    t_waitThreadID = g_nextThreadID++;
    if (!old) return;
    // Stops left for the old identifier would never be read.
    QMutexLocker l(&g_stopLock);
    auto it = StopMessages().find(old);
    if (it == StopMessages().end()) return;
    // Removes all untaken stops of the old identifier from the total, which would otherwise keep
    // CheckStopMessage off its quick path.
    g_pendingStops -= it.value();
    StopMessages().erase(it);
}

void PostStopMessage(int64_t ThreadID) {
    // 0 addresses the calling thread.
    if (ThreadID == 0) ThreadID = CurrentWaitThreadID();
    QMutexLocker l(&g_stopLock);
    ++StopMessages()[ThreadID];
    ++g_pendingStops;
}

bool CheckStopMessage() {
    // The total covers all threads, so nonzero only means the map is worth a look; a stop missed
    // here is found by the next poll.
    if (g_pendingStops.load(std::memory_order_relaxed) == 0) return false;
    QMutexLocker l(&g_stopLock);
    auto it = StopMessages().find(CurrentWaitThreadID());
    if (it == StopMessages().end() || it.value() <= 0) return false;
    // One call takes one message: two posted stops give true twice, then false.
    if (--it.value() == 0) StopMessages().erase(it);
    --g_pendingStops;
    return true;
}

// Returns true when no wait belongs to the form, as its QObject parent or its view's parent; a
// wait that cannot be stopped still gives false. Looping over a copy keeps the list lock free
// while SetStopped updates views.
bool StopFormWaits(QObject* Form) {
    bool found = false;
    for (TMyWait* w : MyWaitList()) {
        if (w->parent() != Form && w->Parent() != Form) continue;
        found = true;
        if (w->CanStop()) w->SetStopped(true);
    }
    return !found;
}

void DelayWithMessages(unsigned Milliseconds, TMyWait* Wait) {
    if (Milliseconds == 0) return;
    const uint64_t start = GetTickCount64();
    while (GetTickCount64() - start < Milliseconds) {
        if (AppTerminating()) return;
        // Wait is read on each round after events have run, so it must outlive the delay.
        if (Wait && Wait->Stopped()) return;
        if (QCoreApplication::instance() && OnMainThread()) QCoreApplication::processEvents();
        // Yields the processor between rounds; a slow event handler can make the delay longer than
        // asked.
        QThread::msleep(1);
    }
}
