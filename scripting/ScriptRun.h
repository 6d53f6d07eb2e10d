#pragma once
// Every run of every script can be stopped, wherever it was started. A run
// checks now and then (every few thousand statements or loop turns, and in
// each step of Sleep) whether all scripts were told to stop, and, on the
// thread that runs it, hands itself to the program's watch: the program shows
// a wait window with a stop button over a run that goes on for a while and
// lets the user press it. TfsScript::Terminate stops one script (any thread);
// a stopped run ends without an error.
#include <cstdint>
#include <functional>
#include <memory>

class TfsScript;

class TfsRunWatch {
public:
    virtual ~TfsRunWatch() = default;
    // Called about every 50 ms of the run with the milliseconds it has taken
    // so far; may call Script->Terminate().
    virtual void Check(TfsScript* Script, int64_t ElapsedMs) = 0;
};
// Makes the watch of one run at its first check (none: the run is not
// watched); the watch is freed when the run ends. A run with a per-line hook
// (OnRunLine) is left to the hook's host. Set once at start-up.
using TfsRunWatchFactory = std::function<std::unique_ptr<TfsRunWatch>(TfsScript* Script)>;
void fsSetRunWatchFactory(TfsRunWatchFactory Factory);

// Stops every script of the process at its next check, and every run that
// starts until fsClearStopAllScripts, on every thread. Safe in a signal
// handler (one lock-free atomic store).
void fsStopAllScripts();
void fsClearStopAllScripts();
bool fsStopAllScriptsRequested();

// An object a script made that runs programs (TJvCreateProcess): told when
// a run of the script that owns it is stopped, so that they end with it.
// The waits for a child program (core/ChildProcess.h) are the running
// script's checks: its stop ends the program and all it started.
class IfsStopListener {
public:
    virtual ~IfsStopListener() = default;
    virtual void ScriptRunStopped() = 0;
};

// Whether the script's last run (Execute, CallFunction, Evaluate) ended by
// Terminate or the stop of all scripts.
bool fsLastRunStopped(const TfsScript* Script);
