#pragma once
// What the background transfer threads share: running on the main thread,
// files held under an exclusive lock, the time stamps of their names and
// the restart wait of jobs that keep failing.
#include "core/Exceptions.h"
#include "core/Wait.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/file.h>

namespace transfer {

// Runs Fn on the main thread and waits for it.
inline void OnMain(const std::function<void()>& Fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        Fn();
    else
        QMetaObject::invokeMethod(app, Fn, Qt::BlockingQueuedConnection);
}

// The stoppable wait window of a transfer thread: made and freed on the main
// thread, fed by the worker through the window's thread-safe handle.
class TTransferWait {
public:
    void Create(const QString& First)
    {
        OnMain([&] {
            m_obj = new TMyWait(First, nullptr, nullptr, true);
            QMutexLocker l(&m_lock);
            m_handle = m_obj->Handle();
            m_handle->SetProgressBounds(0, 100);
            m_handle->SetVisibleProgress(true);
        });
    }
    // For readers on other threads; null while no window is shown.
    std::shared_ptr<TWaitHandle> Handle() const
    {
        QMutexLocker l(&m_lock);
        return m_handle;
    }
    // The calls below come from the worker.
    bool Shown() const { return m_obj != nullptr; }
    bool Stopped() const { return m_obj && m_handle->Stopped(); }
    void SetText(const QString& Text)
    {
        if (m_obj && m_handle->Alive()) m_handle->SetAdvancedText(Text);
    }
    void SetPosition(int Percent)
    {
        if (m_obj) m_handle->SetProgressBarPosition(Percent);
    }
    void Release()
    {
        if (!m_obj) return;
        TMyWait* w = m_obj;
        m_obj = nullptr;
        {
            QMutexLocker l(&m_lock);
            m_handle.reset();
        }
        OnMain([w] { delete w; });
    }

private:
    TMyWait* m_obj = nullptr;
    std::shared_ptr<TWaitHandle> m_handle;
    mutable QMutex m_lock;  // guards m_handle against readers on other threads
};

// A transfer thread stops when asked to or once its wait window's stop was
// pressed; a pressed stop is noted in ByUser and asks the thread too.
inline bool StopRequested(QThread* Thread, const TTransferWait& Wait, bool& ByUser)
{
    if (Wait.Stopped() && !ByUser) {
        ByUser = true;
        Thread->requestInterruption();
    }
    return Thread->isInterruptionRequested() || ByUser;
}

// A file opened with an exclusive flock() held until it is closed.
class TLockedFile {
public:
    explicit TLockedFile(const QString& Name) : m_file(Name) {}
    // Raises the file system's error when the file cannot be opened or locked.
    void Open(QIODevice::OpenMode Mode)
    {
        if (!m_file.open(Mode))
            throw Exception(QStringLiteral("Не могу открыть файл %1: %2").arg(m_file.fileName(), m_file.errorString()));
        if (::flock(m_file.handle(), LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            m_file.close();
            throw Exception(QStringLiteral("Не могу открыть файл %1: %2")
                                .arg(m_file.fileName(), QString::fromLocal8Bit(std::strerror(err))));
        }
    }
    QFile& File() { return m_file; }

private:
    QFile m_file;
};

// The modification time of a local file to the second.
inline QDateTime FileTime(const QString& Name)
{
    QDateTime t = QFileInfo(Name).lastModified();
    return t.addMSecs(-t.time().msec());
}

// The current time as files renamed on a clash get it.
inline QString NowStamp() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd.hh.mm.ss.zzz")); }

// The time part of a temporary name.
inline QString TempStamp(const QDateTime& Time) { return Time.toString(QStringLiteral("yyyy_MM_dd_hh_mm_ss")); }

// The wait before restart number CurrErrorCount + 1: BaseMs while the job
// has a limit of attempts; without one it doubles after each restart up to
// five minutes, so a job that cannot succeed does not hammer its peer.
inline int RestartDelayMs(int CurrErrorCount, int BaseMs, int MaxErrorCount)
{
    constexpr int64_t kMaxMs = 5 * 60 * 1000;
    if (MaxErrorCount != 0) return BaseMs;
    int64_t ms = std::max(BaseMs, 500);
    for (int i = 0; i < CurrErrorCount && ms < kMaxMs; ++i) ms *= 2;
    return int(std::min<int64_t>(ms, kMaxMs));
}

}  // namespace transfer
