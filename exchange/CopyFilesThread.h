#pragma once
// Background copy of folder trees between a local folder and another folder
// reachable through the file system (a share, a removable disk, a folder
// another program watches), for scripts.
//
// A file in transit lives in the destination as
// "_ZNCFTEMP_<name>_<size>_<yyyy_mm_dd_hh_nn_ss>.ZNCFTMP"; a broken copy
// resumes from it. The thread holds an exclusive flock() on the source and the
// temporary file while it copies, so other copy threads and workstations on
// this machine see them as locked (IsFileNotLocked). Programs that take no
// locks are caught by comparing the source's size and time with those in the
// temporary name before the finished file is moved into place.
#include "core/Object.h"
#include "exchange/TransferCommon.h"

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QThread>
#include <cstdint>
#include <functional>
#include <memory>

class TMyWait;
class TWaitHandle;

enum TWorkMode { wmRead = 0, wmWrite = 1 };
enum TLockingErrorType { letNoErrors = 0, letWarning = 1, letException = 2 };

class TznCopyFilesThread : public QThread, public TObject {
    Q_OBJECT
public:
    // Created suspended: nothing runs before Start. The object frees itself
    // (on the main thread) after its end handler ran.
    TznCopyFilesThread();
    ~TznCopyFilesThread() override;
    QString ClassName() const override { return QStringLiteral("TznCopyFilesThread"); }

    QString Directory;        // the far folder
    QString LocalDirectory;   // the local folder
    TWorkMode WorkMode = wmRead;
    QString FilesToTransfer;  // ';'-separated masks, empty = all
    bool WithSubDirs = true;
    bool CanResume = true;
    bool UseDateAsSubDir = false;
    bool RewriteFiles = false;
    bool DeleteAfterLoad = false;
    TLockingErrorType LockingErrorType = letException;
    bool FailIfNotSrcDirExists = true;
    bool ShowWaitForm = false;
    bool ShowResultFilesCount = true;
    bool RestartOnError = false;
    int MaxErrorCount = 0;  // 0: no limit (the wait doubles after each restart, up to 5 minutes)
    int64_t SendBufferSize = 16384;
    std::function<void(TznCopyFilesThread* Sender)> OnTerminate;
    QString OnTerminateScript;  // a script file (name in the catalogue or a path)
    // Runs the OnTerminateScript file with "SelfThread" and "Sender" set;
    // installed by the script module (without one the script is not run).
    static std::function<void(TznCopyFilesThread* Thread, const QString& Script)> ScriptRunner;
    // Called on the main thread with each successor a failed run starts.
    static std::function<void(TznCopyFilesThread* Successor)> OnRestart;

    int ResultFilesCount() const { return m_resultFilesCount; }
    bool StoppedByUser() const { return m_stoppedByUser; }
    bool StoppedByError() const { return m_stoppedByError; }
    int CurrErrorCount() const { return m_currErrorCount; }
    QString ExceptionMessage() const { return m_exceptionMessage; }
    void Start();

    // The state of the wait window while one is shown (else null).
    std::shared_ptr<TWaitHandle> WaitHandle() const;
    // Asks the running body to stop after the current block.
    void Stop() { requestInterruption(); }

    // The temporary name of a file in transit.
    static QString TempFileName(const QString& Name, int64_t Size, const QDateTime& Time);
    // The wait before the successor number ErrorCount + 1 starts, in ms.
    static int RestartDelayMs(int CurrErrorCount, int MaxErrorCount);

protected:
    void run() override;

private:
    void Body();
    void ReadDir(const QString& D, const QString& L);
    void WriteDir(const QString& D, const QString& L);
    void BlockCopy(const QString& S, const QString& X, int64_t B, const QString& Line);
    // Moves a finished temporary file into place and counts it.
    void FinishFile(const QString& S, const QString& X, const QString& F, int64_t Size, const QDateTime& Time);
    QString FileLine(const QString& S, int64_t Size) const;
    void LockReaction(const QString& FileName, bool Temporary);
    bool StopRequested();
    void SetWaitText(const QString& Text);
    void Finished();
    QString DirWord() const;

    transfer::TTransferWait m_wait;
    int64_t m_lastReportTick = 0;
    int64_t m_lastReportBytes = 0;
    int m_currErrorCount = 0;
    int64_t m_fullSize = 0;
    int64_t m_currSize = 0;
    int64_t m_skipSize = 0;
    int64_t m_passBytes = 0;
    int m_resultFilesCount = 0;
    bool m_stoppedByUser = false;
    bool m_stoppedByError = false;
    bool m_aborted = false;
    bool m_terminated = false;  // asked to stop (the flag of QThread is cleared at its end)
    QString m_exceptionMessage;
    bool m_started = false;
};

// The number of copy-thread bodies now running (process-wide).
int64_t znCFGetCount();
