/*
 * Counts the processes now running and keeps a queue of calls to be made later, when none is.
 * Posting a call on the application's thread starts a one-second timer; each tick goes through the
 * queue from the front and makes the calls whose time has passed, unless the count is above zero.
 * The mutex guards only the counter, not the queue. Calls still waiting when the application quits
 * are dropped. A separate flag tells whether the program is ending.
 */
#include "core/Busy.h"

#include "core/ErrorHandler.h"
#include "core/Timing.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <deque>

namespace {
QMutex g_busyLock;
int g_busy = 0;

std::deque<std::unique_ptr<ProcessStackREC>>& stack()
{
    static std::deque<std::unique_ptr<ProcessStackREC>> s;
    return s;
}

QPointer<QTimer> g_timer;
}  // namespace

TActiveProcess::TActiveProcess()
{
    QMutexLocker lock(&g_busyLock);
    ++g_busy;
}

TActiveProcess::~TActiveProcess()
{
    QMutexLocker lock(&g_busyLock);
    --g_busy;
}

int TActiveProcess::Count()
{
    QMutexLocker lock(&g_busyLock);
    return g_busy;
}

TNotifyMethod Method(void (*Func)(TObject*))
{
    TNotifyMethod m;
    m.Call = Func;
    // The bytes of the function pointer are its identity, which RemoveDeferredCall compares.
    m.Code = QByteArray(reinterpret_cast<const char*>(&Func), int(sizeof(Func)));
    return m;
}

void StartDeferredCallTimer()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (g_timer || !app || QThread::currentThread() != app->thread())
        return;
    g_timer = new QTimer(app);
    g_timer->setInterval(1000);
    QObject::connect(g_timer.data(), &QTimer::timeout, [] { RunDeferredCalls(false); });
    QObject::connect(app, &QCoreApplication::aboutToQuit, [] { ClearDeferredCalls(); });
    g_timer->start();
}

int PostDeferredCall(TObject* Sender, int TimeOut, const TNotifyMethod& Func)
{
    StartDeferredCallTimer();
    auto rec = std::make_unique<ProcessStackREC>();
    rec->Func = Func;
    rec->Sender = Sender;
    rec->SenderRef = TObjectRef(Sender);
    rec->TimeCreate = Now();
    rec->TimeOut = TimeOut;
    rec->TickCreate = GetTickCount64();
    stack().push_back(std::move(rec));
    // This index holds only until an earlier entry is erased, so it is no lasting handle.
    return int(stack().size()) - 1;
}

int PostDeferredProc(int TimeOut, std::function<void()> Proc)
{
    StartDeferredCallTimer();
    auto rec = std::make_unique<ProcessStackREC>();
    rec->Proc = std::move(Proc);
    rec->TimeCreate = Now();
    rec->TimeOut = TimeOut;
    rec->TickCreate = GetTickCount64();
    stack().push_back(std::move(rec));
    return int(stack().size()) - 1;
}

void RunDeferredCalls(bool Force)
{
    // Force skips only the time-outs; a running process holds the calls back even then.
    if (TActiveProcess::Count() != 0)
        return;
    auto& s = stack();
    size_t i = 0;
    while (i < s.size()) {
        ProcessStackREC* e = s[i].get();
        // A TimeOut of 1000 posted at tick 5000 is due from 6001; a negative one counts as 0.
        const uint64_t now = GetTickCount64();
        // Due once more than TimeOut ms have passed (the monotonic clock, so a
        // change of the wall clock neither holds nor hurries the calls).
        if (!Force && !(now > e->TickCreate + uint64_t(qMax(0, e->TimeOut)))) {
            ++i;
            continue;
        }
        // Taken out before it runs, so the call may itself post or remove others, and one that
        // throws isn't made again. The index stays, as the next entry moves into its place.
        std::unique_ptr<ProcessStackREC> rec = std::move(s[i]);
        s.erase(s.begin() + qsizetype(i));
        try {
            if (rec->Func) {
                if (rec->Func.Object.Alive() && rec->SenderRef.Alive())
                    rec->Func.Call(rec->Sender);
            } else if (rec->Proc) {
                rec->Proc();
            }
        } catch (const EAbort&) {
            // An exception ends this pass; the entries left wait for the next one.
            break;
        } catch (const std::exception& ex) {
            CreateHintE(QString::fromUtf8(ex.what()), QStringLiteral("Ошибка TTimerEventClass"), -1);
            break;
        } catch (...) {
            CreateHintE(QStringLiteral("Неизвестная ошибка"), QStringLiteral("Ошибка TTimerEventClass"), -1);
            break;
        }
    }
}

void RemoveDeferredCall(const TNotifyMethod& Func)
{
    // Entries from PostDeferredProc have an empty Code, so an empty one here could match them.
    if (Func.Code.isEmpty())
        return;
    auto& s = stack();
    // Goes backwards, so an erase doesn't shift the entries still to be looked at.
    for (size_t i = s.size(); i-- > 0;) {
        const TNotifyMethod& f = s[i]->Func;
        if (f.Code == Func.Code && f.Object.Identity() == Func.Object.Identity())
            s.erase(s.begin() + qsizetype(i));
    }
}

int ProcessStackCount()
{
    return int(stack().size());
}

void ClearDeferredCalls()
{
    stack().clear();
}

namespace {
std::atomic<bool> g_terminating{false};
}

bool AppTerminating()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || g_terminating.load() || QCoreApplication::closingDown();
}

void ApplicationTerminate()
{
    g_terminating = true;
    if (QCoreApplication::instance())
        QCoreApplication::quit();
}

void ClearAppTerminating()
{
    g_terminating = false;
}
