#pragma once
// Child programs the program starts and waits for, and everything they start
// in turn. Each child runs in a process group of its own and carries a mark
// of its own in its environment, which what it starts inherits; the child
// gets SIGKILL from the system when the thread that started it (and so the
// program) dies, however it dies.
//
// The program is the subreaper of what it starts (BecomeChildSubreaper, at
// its start): a descendant whose parent ends (a daemon that forked twice, one
// that called setsid and was left by its parent) becomes the program's own
// child instead of init's, so it can still be found and ended; a watch
// collects those that end on their own. Ending a child ends all of it: the
// child's group, every descendant of the child (in whatever group or
// session), and every descendant of the program that carries the child's
// mark (adopted after its parent ended). They get SIGTERM first; what is
// left after the grace is stopped (so that it cannot start more), then
// killed. At the program's end (also run at exit) and on SIGTERM every
// descendant of the program goes the same way (EndAllChildProcesses).
//
// Killed outright (SIGKILL), the program can end nothing: the system kills
// its children (the programs it started itself), while what they started
// (their own children, a daemon, one that called setsid) lives on, as
// init's.
//
// A wait for a child asks the poll of waits (SetChildWaitPoll) about every
// 50 ms: a script running on the thread is checked there (its wait window,
// Ctrl+Break, the stop of all scripts that SIGTERM sets), and a check that
// stops the script ends the child and all of it before the stop goes on.
#include <QList>
#include <QProcess>

// The poll of child waits: called on the waiting thread; may raise to stop
// the wait. Returns true when it took care of the thread's events (a script
// runs on the thread and its watch lets them through), false when the
// waiter is to let them through itself.
using TChildWaitPoll = bool (*)();
void SetChildWaitPoll(TChildWaitPoll Poll);

// Makes this process the subreaper of its descendants and starts the watch
// that collects the adopted ones ending on their own. Once per process; the
// program calls it at its start.
void BecomeChildSubreaper();

// The environment variable that marks a child and what it starts.
inline constexpr const char* kChildMarkVariable = "ORVCASH_CHILD";

class TChildProcess : public QProcess {
public:
    explicit TChildProcess(QObject* Parent = nullptr);
    // A child still running is ended with all of it.
    ~TChildProcess() override;
    // Ends the child and all of it (see above): SIGTERM, then what is left
    // after GraceMs is stopped and killed; waits for the child.
    void EndGroup(int GraceMs = 500);
    // Waits for the child to end, up to TimeoutMs (-1: no limit), asking the
    // poll of waits every 50 ms; with PumpEvents the thread's events go on
    // while no script takes care of them. A poll that raises ends the child
    // with all of it and the exception goes on. True when the child ended.
    bool WaitForEnd(int TimeoutMs = -1, bool PumpEvents = false);
    // The group (the child's process id once started, else 0).
    qint64 Group() const { return m_group; }
    // The mark the child and what it starts carry (kChildMarkVariable). A
    // caller that gives the child an environment of its own starts from
    // processEnvironment(), which holds it.
    const QString& Mark() const { return m_mark; }

private:
    qint64 m_group = 0;
    QString m_mark;
};

// Ends every descendant of the program (the program ends, or got SIGTERM),
// but those spared and what they started.
void EndAllChildProcesses();
// Spares Pid, a process this process started that is not the program's (a
// test's own screen and window manager, which outlive one run of the
// program in the test process), and its descendants from the end of all.
void SpareFromEndOfAll(qint64 Pid);
// The groups of the children now running.
QList<qint64> RunningChildGroups();
// The descendants of this process now (process ids).
QList<qint64> DescendantProcesses();
