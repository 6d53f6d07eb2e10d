#pragma once
// What every benchmark waits with: the event loop runs until the awaited
// thing has happened, never longer than a time-out, so that a run that went
// wrong ends with an error instead of hanging.
#include "core/Exceptions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

// The longest a benchmark waits for one thread, window or outside program.
constexpr int kBenchWaitTimeoutMs = 10 * 60 * 1000;

// Runs the event loop until Done() holds; after TimeoutMs raises that What
// did not happen in time. The loop sleeps between events, as the program's
// own does: a worker's end arrives as an event, and a timer wakes the loop
// at least every few milliseconds for what does not. (processEvents with a
// time limit never sleeps: it would spin the main thread against the worker.)
inline void BenchWaitUntil(const std::function<bool()>& Done, const char* What, int TimeoutMs = kBenchWaitTimeoutMs)
{
    QElapsedTimer t;
    t.start();
    QTimer tick;
    tick.start(5);
    while (!Done()) {
        if (t.elapsed() > TimeoutMs)
            throw Exception(QStringLiteral("%1: нет за %2 с").arg(QString::fromUtf8(What)).arg(TimeoutMs / 1000));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}
