#pragma once
// Background copy of folder trees between the local disk and an FTP server,
// for scripts. A file in transit has the name
// "_ZNFTPTEMP_<name>_<size>_<yyyy_mm_dd_hh_nn_ss>.ZNFTPTMP" in its
// destination folder, a broken transfer resumes from it, a file another
// holder keeps locked is skipped or reported, a failed run can restart itself
// (alternating with a second server). The thread holds an exclusive flock()
// on the local file it reads or writes, so copy threads and workstations on
// this machine see each other.
#include "core/Object.h"
#include "exchange/CopyFilesThread.h"
#include "exchange/FtpClient.h"

#include <QMutex>
#include <QString>
#include <QThread>
#include <cstdint>
#include <functional>
#include <memory>

class TMyWait;
class TWaitHandle;
struct TFtpSubThreadQueue;

class TznFTPThread : public QThread, public TObject, public TznFTPClient {
    Q_OBJECT
public:
    // Created suspended; after its end handler ran the object frees itself
    // (on the main thread) unless FreeOnTerminate was cleared.
    explicit TznFTPThread(TFTPEngine Engine = ftpEnIndy);
    ~TznFTPThread() override;
    QString ClassName() const override { return QStringLiteral("TznFTPThread"); }

    QString Host, Port, Username, Password;
    bool Passive = true;
    QString HostAlternative, PortAlternative, UsernameAlternative, PasswordAlternative;
    bool PassiveAlternative = true;
    bool UseTLS = false;  // explicit AUTH TLS with a verified certificate
    TWorkMode WorkMode = wmRead;
    QString Directory;       // the remote folder
    QString LocalDirectory;  // the local folder
    QString FilesToTransfer;
    bool WithSubDirs = true;
    bool CanResume = true;
    bool UseDateAsSubDir = false;
    bool RewriteFiles = false;
    bool DeleteAfterLoad = false;
    TLockingErrorType LockingErrorType = letException;
    bool FailIfNotSrcDirExists = true;
    bool ShowWaitForm = false;
    bool ShowHints = false;
    bool ShowResultFilesCount = true;
    bool OneThreadPerFile = false;
    bool RestartOnError = false;
    int RestartTimeout = 1000;
    int MaxErrorCount = 0;  // 0: no limit (the wait doubles after each restart, up to 5 minutes)
    bool FreeOnTerminate = true;
    bool IsSubThread = false;
    std::function<void(TznFTPThread* Sender)> OnTerminate;
    QString OnTerminateScript;  // a script file (name in the catalogue or a path)

    // Runs the OnTerminateScript file with "SelfThread" and "Sender" set;
    // installed by the script module.
    static std::function<void(TznFTPThread* Thread, const QString& Script)> ScriptRunner;
    // Called on the main thread with each successor a failed run starts and
    // each sub-thread a job hands a file to.
    static std::function<void(TznFTPThread* Next)> OnSpawn;
    // At most this many sub-threads of one job run at once.
    static constexpr int kMaxSubThreads = 4;

    int ResultFilesCount() const { return m_resultFilesCount; }
    bool StoppedByUser() const { return m_stoppedByUser; }
    bool StoppedByError() const { return m_stoppedByError; }
    bool IsAborted() const { return m_isAborted; }
    int CurrErrorCount() const { return m_currErrorCount; }
    QString ExceptionMessage() const { return m_exceptionMessage; }
    bool Terminated() const { return m_terminated || isInterruptionRequested(); }
    void Start();
    // Asks the running body to stop (a running transfer is aborted).
    void Stop() { requestInterruption(); }
    std::shared_ptr<TWaitHandle> WaitHandle() const;

    static QString TempFileName(const QString& Name, int64_t Size, TDateTime Time);

protected:
    void run() override;

private:
    void Body();
    void ReadDir(const QString& R, const QString& L);
    void WriteDir(const QString& R, const QString& L);
    void HandToSubThread(const QString& Name, const QString& R, const QString& L);
    void CopySettingsTo(TznFTPThread* T) const;
    void LockReaction(const QString& FileName, bool Temporary);
    void TransferProgress(int64_t Bytes);
    // Counts the part of a file a resume takes over and starts its progress.
    void TakeOver(int64_t Resumed);
    bool StopRequested();
    void SetWaitText(const QString& Text);
    QString FileLine(const QString& Path, int64_t Size) const;
    void Log(const QString& Line) const;
    void Finished();
    void Restart();
    QString DirWord() const;
    void CountTask(bool Up);

    transfer::TTransferWait m_wait;
    QString m_fileLine;
    int64_t m_lastReportTick = 0;
    int64_t m_lastReportBytes = 0;
    int64_t m_fullSize = 0;
    int64_t m_currSize = 0;
    int64_t m_skipSize = 0;
    int64_t m_fileBytes = 0;
    int m_currErrorCount = 0;
    int m_resultFilesCount = 0;
    bool m_stoppedByUser = false;
    bool m_stoppedByError = false;
    bool m_isAborted = true;
    bool m_terminated = false;
    bool m_started = false;
    bool m_counted = false;
    QString m_exceptionMessage;
    std::shared_ptr<TFtpSubThreadQueue> m_queue;  // the job's sub-thread queue (parent and children)
};

// The number of FTP jobs now running or about to (process-wide): a thread
// counts from its start until its end handler ran.
int znFTPGetCount();
// The number of FTP thread bodies executing at this moment.
int znFTPRunningCount();
