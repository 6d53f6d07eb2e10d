#include "core/ChildProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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
bool registered(pid_t Pid)
{
    std::lock_guard<std::mutex> l(registryLock());
    return registry().contains(Pid);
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

// ---- the processes as /proc shows them (plain system calls: this runs at exit too)

struct TProcInfo {
    pid_t Pid = 0, Parent = 0, Group = 0;
    char State = '?';
    unsigned long long Start = 0;  // the start time: tells a process from a later one of its number
};

bool readAll(const char* Path, std::string& Out)
{
    const int fd = ::open(Path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    Out.clear();
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        Out.append(buf, size_t(n));
    }
    ::close(fd);
    return true;
}

bool readStat(pid_t Pid, TProcInfo& I)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(Pid));
    std::string s;
    if (!readAll(path, s))
        return false;
    const size_t close = s.rfind(')');
    if (close == std::string::npos || close + 2 >= s.size())
        return false;
    // From the state on: field 3 is the state, 4 the parent, 5 the group, 22 the start time.
    std::vector<std::string> f;
    size_t at = close + 2;
    while (at < s.size() && f.size() < 20) {
        const size_t sp = s.find(' ', at);
        f.push_back(s.substr(at, sp == std::string::npos ? std::string::npos : sp - at));
        if (sp == std::string::npos)
            break;
        at = sp + 1;
    }
    if (f.size() < 20)
        return false;
    I.Pid = Pid;
    I.State = f[0].empty() ? '?' : f[0][0];
    I.Parent = pid_t(std::atoi(f[1].c_str()));
    I.Group = pid_t(std::atoi(f[2].c_str()));
    I.Start = std::strtoull(f[19].c_str(), nullptr, 10);
    return true;
}

std::vector<TProcInfo> snapshot()
{
    std::vector<TProcInfo> all;
    DIR* d = ::opendir("/proc");
    if (!d)
        return all;
    while (const dirent* e = ::readdir(d)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || !end || *end)
            continue;
        TProcInfo i;
        if (readStat(pid_t(pid), i))
            all.push_back(i);
    }
    ::closedir(d);
    return all;
}

// Root's descendants in All (Root itself not among them).
std::vector<TProcInfo> descendantsOf(const std::vector<TProcInfo>& All, pid_t Root)
{
    std::multimap<pid_t, const TProcInfo*> byParent;
    for (const TProcInfo& i : All)
        byParent.emplace(i.Parent, &i);
    std::vector<TProcInfo> out;
    std::vector<pid_t> todo{Root};
    std::set<pid_t> seen{Root};
    while (!todo.empty()) {
        const pid_t p = todo.back();
        todo.pop_back();
        const auto range = byParent.equal_range(p);
        for (auto it = range.first; it != range.second; ++it)
            if (seen.insert(it->second->Pid).second) {
                out.push_back(*it->second);
                todo.push_back(it->second->Pid);
            }
    }
    return out;
}

// Whether the process carries the child's mark in its environment.
bool carriesMark(pid_t Pid, const std::string& Mark)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/environ", int(Pid));
    std::string env;
    if (!readAll(path, env))
        return false;
    // "NAME=value" entries, each ended by a zero.
    env.insert(env.begin(), '\0');
    env.push_back('\0');
    return env.find(std::string(1, '\0') + kChildMarkVariable + '=' + Mark + '\0') != std::string::npos;
}

// The processes being ended, each held by a process descriptor where the
// system has them, so that a signal never reaches another process that took
// a freed number meanwhile.
class TEnding {
public:
    ~TEnding()
    {
        for (auto& [pid, t] : m_targets)
            if (t.Fd >= 0)
                ::close(t.Fd);
    }
    // True when the process is new here.
    bool Add(const TProcInfo& I)
    {
        if (I.Pid <= 1 || I.Pid == ::getpid() || m_targets.count(I.Pid))
            return false;
        TTarget t;
        t.Start = I.Start;
        t.Fd = int(::syscall(SYS_pidfd_open, I.Pid, 0));
        // Still the one that was read (the descriptor names it from now on).
        TProcInfo again;
        if (!readStat(I.Pid, again) || again.Start != I.Start) {
            if (t.Fd >= 0)
                ::close(t.Fd);
            return false;
        }
        m_targets.emplace(I.Pid, t);
        return true;
    }
    void Signal(int Sig, bool OnlyNew = false)
    {
        for (auto& [pid, t] : m_targets) {
            if (OnlyNew && t.Stopped)
                continue;
            if (Sig == SIGSTOP)
                t.Stopped = true;
            if (t.Fd >= 0) {
                ::syscall(SYS_pidfd_send_signal, t.Fd, Sig, nullptr, 0);
            } else {
                TProcInfo now;
                if (readStat(pid, now) && now.Start == t.Start)
                    ::kill(pid, Sig);
            }
        }
    }
    bool AnyAlive() const
    {
        for (const auto& [pid, t] : m_targets) {
            TProcInfo now;
            if (readStat(pid, now) && now.Start == t.Start && now.State != 'Z' && now.State != 'X')
                return true;
        }
        return false;
    }
    // Collects those of them that became this process's own children (their
    // parent ended first) and are not children the program waits for itself.
    void ReapAdopted(pid_t Except)
    {
        for (int round = 0; round < 200; ++round) {
            bool waiting = false;
            for (auto& [pid, t] : m_targets) {
                if (t.Reaped || pid == Except)
                    continue;
                TProcInfo now;
                if (!readStat(pid, now) || now.Start != t.Start) {
                    t.Reaped = true;
                    continue;
                }
                if (now.Parent != ::getpid() || registered(pid))
                    continue;
                if (::waitpid(pid, nullptr, WNOHANG) == pid)
                    t.Reaped = true;
                else
                    waiting = true;
            }
            if (!waiting)
                return;
            ::usleep(10000);
        }
    }

private:
    struct TTarget {
        unsigned long long Start = 0;
        int Fd = -1;
        bool Stopped = false;
        bool Reaped = false;
    };
    std::map<pid_t, TTarget> m_targets;
};

// Ends what Collect finds (run again until it finds nothing new): SIGTERM and
// the grace Grace gives unless Graceful is false, then every one of them is
// stopped, so that none starts another, and killed; the group Group (when
// given) is killed too. Returns after collecting the adopted ones.
void endProcesses(const std::function<std::vector<TProcInfo>(const std::vector<TProcInfo>&)>& Collect, pid_t Group,
                  const std::function<void()>& Grace, pid_t Except)
{
    TEnding e;
    for (const TProcInfo& i : Collect(snapshot()))
        e.Add(i);
    if (Grace) {
        e.Signal(SIGTERM);
        if (isGroup(Group))
            ::kill(-Group, SIGTERM);
        Grace();
    }
    // Stopped, nothing they start escapes; until a look finds nothing new.
    e.Signal(SIGSTOP);
    for (int round = 0; round < 100; ++round) {
        bool added = false;
        for (const TProcInfo& i : Collect(snapshot()))
            added = e.Add(i) || added;
        if (!added)
            break;
        e.Signal(SIGSTOP, true);
    }
    e.Signal(SIGKILL);
    if (isGroup(Group))
        ::kill(-Group, SIGKILL);
    e.ReapAdopted(Except);
}

// ---- the watch of the adopted ones

std::once_flag g_subreaperOnce;

// The children of this process (of all its threads).
std::vector<pid_t> ownChildren()
{
    std::vector<pid_t> out;
    DIR* d = ::opendir("/proc/self/task");
    if (!d)
        return out;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        char path[300];
        std::snprintf(path, sizeof path, "/proc/self/task/%.255s/children", e->d_name);
        std::string s;
        if (!readAll(path, s))
            continue;
        const char* p = s.c_str();
        while (*p) {
            char* end = nullptr;
            const long pid = std::strtol(p, &end, 10);
            if (end == p)
                break;
            if (pid > 0)
                out.push_back(pid_t(pid));
            p = end;
        }
    }
    ::closedir(d);
    return out;
}

// A zombie child that no one of the program waits for (it was adopted, or
// its waiter left it) is collected once it has been one for a second look:
// the program's own waits collect theirs at once.
void watchAdopted()
{
    std::set<pid_t> before;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        std::set<pid_t> now;
        for (const pid_t c : ownChildren()) {
            if (registered(c))
                continue;
            TProcInfo i;
            if (!readStat(c, i) || i.State != 'Z')
                continue;
            if (before.count(c))
                ::waitpid(c, nullptr, WNOHANG);
            else
                now.insert(c);
        }
        before.swap(now);
    }
}

std::atomic<unsigned> g_markSerial{0};
}  // namespace

void SetChildWaitPoll(TChildWaitPoll Poll) { g_poll = Poll; }

void BecomeChildSubreaper()
{
    std::call_once(g_subreaperOnce, [] {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        std::thread(&watchAdopted).detach();
        static std::once_flag atExit;
        std::call_once(atExit, [] { std::atexit(&EndAllChildProcesses); });
    });
}

TChildProcess::TChildProcess(QObject* Parent) : QProcess(Parent)
{
    m_mark = QStringLiteral("%1.%2").arg(::getpid()).arg(++g_markSerial);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildMarkVariable), m_mark);
    setProcessEnvironment(env);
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
    if (!isGroup(m_group))
        return;
    const pid_t child = pid_t(m_group);
    const std::string mark = m_mark.toStdString();
    // The child, its descendants, its group, and what carries its mark among
    // the program's descendants (adopted after their parent ended).
    const auto collect = [child, &mark](const std::vector<TProcInfo>& All) {
        std::vector<TProcInfo> out;
        std::set<pid_t> in;
        const auto take = [&](const TProcInfo& I) {
            if (in.insert(I.Pid).second)
                out.push_back(I);
        };
        for (const TProcInfo& i : All)
            if (i.Pid == child || i.Group == child)
                take(i);
        for (const TProcInfo& i : descendantsOf(All, child))
            take(i);
        for (const TProcInfo& i : descendantsOf(All, ::getpid()))
            if (!in.count(i.Pid) && i.State != 'Z' && carriesMark(i.Pid, mark)) {
                take(i);
                for (const TProcInfo& d : descendantsOf(All, i.Pid))
                    take(d);
            }
        return out;
    };
    const bool running = state() != NotRunning;
    endProcesses(collect, child, running ? std::function<void()>([this, GraceMs] { waitForFinished(std::max(0, GraceMs)); })
                                         : std::function<void()>(),
                 child);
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

QList<qint64> DescendantProcesses()
{
    QList<qint64> out;
    for (const TProcInfo& i : descendantsOf(snapshot(), ::getpid()))
        if (i.State != 'Z' && i.State != 'X')
            out << i.Pid;
    return out;
}

// Never destroyed, as the registry.
static QSet<qint64>& spared()
{
    static auto* s = new QSet<qint64>;
    return *s;
}

void SpareFromEndOfAll(qint64 Pid)
{
    std::lock_guard<std::mutex> l(registryLock());
    spared().insert(Pid);
}

void EndAllChildProcesses()
{
    QList<qint64> groups = RunningChildGroups();
    groups.removeIf([](qint64 g) { return !isGroup(g); });
    QSet<qint64> spare;
    {
        std::lock_guard<std::mutex> l(registryLock());
        spare = spared();
    }
    // Every descendant of the program and every group it started, but the
    // spared processes and their own descendants.
    const auto collect = [&groups, &spare](const std::vector<TProcInfo>& All) {
        std::set<pid_t> keep;
        for (qint64 p : spare) {
            keep.insert(pid_t(p));
            for (const TProcInfo& i : descendantsOf(All, pid_t(p)))
                keep.insert(i.Pid);
        }
        std::vector<TProcInfo> out = descendantsOf(All, ::getpid());
        out.erase(std::remove_if(out.begin(), out.end(), [&keep](const TProcInfo& I) { return keep.count(I.Pid) > 0; }), out.end());
        for (const TProcInfo& i : All)
            if (groups.contains(i.Group) && i.Pid != ::getpid())
                out.push_back(i);
        out.erase(std::remove_if(out.begin(), out.end(), [](const TProcInfo& I) { return I.State == 'Z'; }), out.end());
        return out;
    };
    if (!collect(snapshot()).empty()) {
        // A moment to end on their own, then whatever is left is stopped and killed.
        endProcesses(collect, 0,
                     [&] {
                         for (qint64 g : groups)
                             ::kill(-pid_t(g), SIGTERM);
                         for (int i = 0; i < 25 && !collect(snapshot()).empty(); ++i)
                             ::usleep(20000);
                     },
                     0);
        for (qint64 g : groups)
            ::kill(-pid_t(g), SIGKILL);
    }
    std::lock_guard<std::mutex> l(registryLock());
    for (qint64 g : groups)
        registry().remove(g);
}
