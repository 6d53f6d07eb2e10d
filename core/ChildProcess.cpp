#include "core/ChildProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <mutex>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
std::atomic<TChildWaitPoll> g_poll{nullptr};

bool isGroup(qint64 Group) { return Group > 1 && Group <= std::numeric_limits<pid_t>::max(); }

// Never destroyed: the end of the program reads them after the statics go.
std::mutex& registryLock()
{
    static auto* m = new std::mutex;
    return *m;
}
QSet<qint64>& registry()
{
    static auto* groups = new QSet<qint64>;
    return *groups;
}

void enlist(qint64 Group)
{
    if (!isGroup(Group))
        return;
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(&EndAllChildProcesses); });
    std::lock_guard<std::mutex> l(registryLock());
    registry().insert(Group);
}

void strike(qint64 Group)
{
    std::lock_guard<std::mutex> l(registryLock());
    registry().remove(Group);
}

bool groupAlive(qint64 Group) { return isGroup(Group) && ::kill(-pid_t(Group), 0) == 0; }
}  // namespace

void SetChildWaitPoll(TChildWaitPoll Poll) { g_poll = Poll; }

TChildProcess::TChildProcess(QObject* Parent) : QProcess(Parent)
{
    const pid_t parent = ::getpid();
    setChildProcessModifier([parent] {
        // A group of its own, and the end of this program ends the child.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
    });
    QObject::connect(this, &QProcess::started, this, [this] {
        m_group = processId();
        enlist(m_group);
    });
    QObject::connect(this, &QProcess::finished, this, [this] { strike(m_group); });
}

TChildProcess::~TChildProcess()
{
    if (state() != NotRunning)
        EndGroup();
    strike(m_group);
}

void TChildProcess::EndGroup(int GraceMs)
{
    if (!isGroup(m_group) || state() == NotRunning) {
        // The child ended; what it left in its group goes too.
        if (groupAlive(m_group))
            ::kill(-pid_t(m_group), SIGKILL);
        return;
    }
    ::kill(-pid_t(m_group), SIGTERM);
    waitForFinished(std::max(0, GraceMs));
    ::kill(-pid_t(m_group), SIGKILL);
    if (state() != NotRunning)
        waitForFinished(5000);
    strike(m_group);
}

bool TChildProcess::WaitForEnd(int TimeoutMs, bool PumpEvents)
{
    QElapsedTimer t;
    t.start();
    while (state() != NotRunning) {
        const qint64 left = TimeoutMs < 0 ? 50 : std::min<qint64>(50, TimeoutMs - t.elapsed());
        if (left <= 0)
            return false;
        if (waitForFinished(int(left)))
            break;
        bool handled = false;
        if (const TChildWaitPoll poll = g_poll.load()) {
            try {
                handled = poll();
            } catch (...) {
                EndGroup();
                throw;
            }
        }
        if (!handled && PumpEvents && QCoreApplication::instance() &&
            QThread::currentThread() == QCoreApplication::instance()->thread())
            QCoreApplication::processEvents();
    }
    return true;
}

QList<qint64> RunningChildGroups()
{
    std::lock_guard<std::mutex> l(registryLock());
    return registry().values();
}

void EndAllChildProcesses()
{
    QList<qint64> groups = RunningChildGroups();
    groups.removeIf([](qint64 g) { return !isGroup(g); });
    if (groups.isEmpty())
        return;
    for (qint64 g : groups)
        ::kill(-pid_t(g), SIGTERM);
    // A moment to end on their own, then whatever is left is killed.
    for (int i = 0; i < 25; ++i) {
        bool any = false;
        for (qint64 g : groups)
            any = any || groupAlive(g);
        if (!any)
            break;
        ::usleep(20000);
    }
    for (qint64 g : groups)
        ::kill(-pid_t(g), SIGKILL);
    std::lock_guard<std::mutex> l(registryLock());
    for (qint64 g : groups)
        registry().remove(g);
}
