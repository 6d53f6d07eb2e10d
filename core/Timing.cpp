/*
 * Reads the monotonic clock in milliseconds and keeps named marks of it in one process-wide table.
 * Access to the table is under g_tickLock, and names are upper-cased on storing and lookup, so
 * "Load" finds "LOAD".
 */
#include "core/Timing.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <time.h>

uint64_t GetTickCount64()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

uint32_t GetTickCount()
{
    return uint32_t(GetTickCount64());
}

namespace {
QMutex g_tickLock;
QHash<QString, uint64_t>& tickMarks()
{
    static QHash<QString, uint64_t> marks;
    return marks;
}
}  // namespace

void SaveTickCount(const QString& Name)
{
    // Read before the lock, so waiting for it does not shift the mark.
    const uint64_t now = GetTickCount64();
    QMutexLocker lock(&g_tickLock);
    tickMarks().insert(Name.toUpper(), now);
}

bool GetSavedTickCount(const QString& Name, uint64_t& Value)
{
    QMutexLocker lock(&g_tickLock);
    auto it = tickMarks().constFind(Name.toUpper());
    if (it == tickMarks().constEnd())
        return false;
    Value = *it;
    return true;
}

void ClearSavedTickCounts()
{
    QMutexLocker lock(&g_tickLock);
    tickMarks().clear();
}
