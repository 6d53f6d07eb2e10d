#pragma once
// The process's memory and the machine's load, as the benchmarks (and the
// tests that bound the memory of some work) read them from /proc; its page
// faults and processor time from getrusage.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <cstdint>
#include <sys/resource.h>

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

// What the process has used so far, of every thread: page faults (minor and
// major) and processor time (user and system). Benchmarks take the
// difference of two readings.
struct TBenchUsage {
    int64_t Faults = 0;
    double CpuMs = 0;
    TBenchUsage operator-(const TBenchUsage& O) const { return {Faults - O.Faults, CpuMs - O.CpuMs}; }
};

inline TBenchUsage BenchUsage()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return {int64_t(u.ru_minflt) + int64_t(u.ru_majflt), ms(u.ru_utime) + ms(u.ru_stime)};
}
