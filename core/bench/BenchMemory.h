#pragma once
// The process's memory and the machine's load, as the benchmarks (and the
// tests that bound the memory of some work) read them from /proc.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

// A size of the process's status ("VmHWM:", "VmRSS:"), in KB; of another
// process by its Pid (0 once it is gone).
inline long BenchStatusKb(const char* Key, qint64 Pid = 0)
{
    QFile f(Pid ? QStringLiteral("/proc/%1/status").arg(Pid) : QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray key(Key);
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith(key)) return l.mid(key.size()).trimmed().split(' ').first().toLong();
    return 0;
}

// The machine's load average (1, 5 and 15 minutes), printed beside the
// figures: on a shared machine they mean little without it.
inline QByteArray BenchLoadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return QByteArray("?");
    const QList<QByteArray> parts = f.readAll().trimmed().split(' ');
    return parts.size() >= 3 ? parts[0] + ' ' + parts[1] + ' ' + parts[2] : QByteArray("?");
}

// The process's high-water mark of resident memory, in KB.
inline long BenchPeakKb() { return BenchStatusKb("VmHWM:"); }

// The present resident size in KB.
inline long BenchResidentKb() { return BenchStatusKb("VmRSS:"); }

// Starts a new peak: VmHWM falls back to the present resident size.
inline void BenchResetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}
