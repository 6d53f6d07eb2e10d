#pragma once
// What every benchmark waits with: the event loop runs until the awaited
// thing has happened, never longer than a time-out, so that a run that went
// wrong ends with an error instead of hanging.
#include "core/Exceptions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

// The longest a benchmark waits for one thread, window or outside program.
constexpr int kBenchWaitTimeoutMs = 10 * 60 * 1000;

// Runs the event loop until Done() holds; after TimeoutMs raises that What
// did not happen in time.
inline void BenchWaitUntil(const std::function<bool()>& Done, const char* What, int TimeoutMs = kBenchWaitTimeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!Done()) {
        if (t.elapsed() > TimeoutMs)
            throw Exception(QStringLiteral("%1: нет за %2 с").arg(QString::fromUtf8(What)).arg(TimeoutMs / 1000));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}
