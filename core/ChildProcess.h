#pragma once
// Child programs the program starts and waits for. Each runs in a process
// group of its own, so that ending it ends whatever it started too; the
// child gets SIGKILL from the system when the thread that started it (and
// so the program) dies, however it dies; and the groups of the children
// still running when the program ends are ended with it
// (EndAllChildProcesses, also run at exit).
//
// A wait for a child asks the poll of waits (SetChildWaitPoll) about every
// 50 ms: a script running on the thread is checked there (its wait window,
// Ctrl+Break, the stop of all scripts that SIGTERM sets), and a check that
// stops the script ends the child and its group before the stop goes on.
#include <QProcess>

// The poll of child waits: called on the waiting thread; may raise to stop
// the wait. Returns true when it took care of the thread's events (a script
// runs on the thread and its watch lets them through), false when the
// waiter is to let them through itself.
using TChildWaitPoll = bool (*)();
void SetChildWaitPoll(TChildWaitPoll Poll);

class TChildProcess : public QProcess {
public:
    explicit TChildProcess(QObject* Parent = nullptr);
    // A child still running is ended with its group.
    ~TChildProcess() override;
    // Ends the child's process group: SIGTERM, then SIGKILL to what is left
    // after GraceMs; waits for the child.
    void EndGroup(int GraceMs = 500);
    // Waits for the child to end, up to TimeoutMs (-1: no limit), asking the
    // poll of waits every 50 ms; with PumpEvents the thread's events go on
    // while no script takes care of them. A poll that raises ends the group
    // and the exception goes on. True when the child ended.
    bool WaitForEnd(int TimeoutMs = -1, bool PumpEvents = false);
    // The group (the child's process id once started, else 0).
    qint64 Group() const { return m_group; }

private:
    qint64 m_group = 0;
};

// Ends the groups of every child still running (the program ends).
void EndAllChildProcesses();
// The groups of the children now running.
QList<qint64> RunningChildGroups();
