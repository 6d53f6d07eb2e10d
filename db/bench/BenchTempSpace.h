#pragma once
// The engine's temporary space while a benchmark runs: the sort and merge
// files Firebird keeps open (unlinked, in FIREBIRD_TMP or /tmp) in a process,
// the benchmark's own for the embedded engine or an isql-fb it started. A
// sampler thread reads their allocated size ten times a second and keeps the
// peak; over a limit it calls OnLimit once (the caller stops the run).
//
//   TBenchTempSpace tmp(getpid(), 15LL << 30, [&] { ... stop ... });
//   ... run ...
//   tmp.Stop(); tmp.PeakBytes();
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

// The folder the engine writes its temporary files to.
inline QString BenchEngineTempFolder()
{
    for (const char* v : {"FIREBIRD_TMP", "TMP"}) {
        const QString d = qEnvironmentVariable(v);
        if (!d.isEmpty()) return d;
    }
    return QStringLiteral("/tmp");
}

// The bytes allocated to the engine's temporary files that process Pid holds open.
inline int64_t BenchEngineTempBytes(qint64 Pid)
{
    const QString fdDir = QStringLiteral("/proc/%1/fd").arg(Pid);
    int64_t sum = 0;
    const QStringList fds = QDir(fdDir).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& fd : fds) {
        const QByteArray path = QFile::encodeName(fdDir + u'/' + fd);
        char target[4096];
        const ssize_t len = ::readlink(path.constData(), target, sizeof target - 1);
        if (len <= 0) continue;
        const QByteArray name = QByteArray(target, int(len)).split('/').last();
        // the engine's scratch files (its lock and trace files are not)
        if (!name.startsWith("fb_sort_") && !name.startsWith("fb_merge_") && !name.startsWith("fb_recbuf_") &&
            !name.startsWith("fb_blob_") && !name.startsWith("fb_undo_"))
            continue;
        struct stat st {};
        if (::stat(path.constData(), &st) == 0) sum += int64_t(st.st_blocks) * 512;
    }
    return sum;
}

class TBenchTempSpace {
public:
    TBenchTempSpace(qint64 Pid, int64_t LimitBytes = 0, std::function<void()> OnLimit = {})
        : m_pid(Pid), m_limit(LimitBytes), m_onLimit(std::move(OnLimit))
    {
        m_thread = std::thread([this] {
            while (!m_stop.load()) {
                const int64_t n = BenchEngineTempBytes(m_pid);
                if (n > m_peak.load()) m_peak.store(n);
                if (m_limit > 0 && n > m_limit && !m_fired.exchange(true) && m_onLimit) m_onLimit();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    ~TBenchTempSpace() { Stop(); }
    TBenchTempSpace(const TBenchTempSpace&) = delete;
    TBenchTempSpace& operator=(const TBenchTempSpace&) = delete;

    void Stop()
    {
        m_stop.store(true);
        if (m_thread.joinable()) m_thread.join();
    }
    int64_t PeakBytes() const { return m_peak.load(); }
    bool LimitReached() const { return m_fired.load(); }

private:
    qint64 m_pid;
    int64_t m_limit;
    std::function<void()> m_onLimit;
    std::atomic<bool> m_stop{false}, m_fired{false};
    std::atomic<int64_t> m_peak{0};
    std::thread m_thread;
};

// Bytes as gigabytes or megabytes for a report line.
inline QString BenchBytesText(int64_t Bytes)
{
    if (Bytes >= (int64_t(1) << 30)) return QString::number(double(Bytes) / double(int64_t(1) << 30), 'f', 2) + QStringLiteral(" ГБ");
    return QString::number(double(Bytes) / double(1 << 20), 'f', 1) + QStringLiteral(" МБ");
}
