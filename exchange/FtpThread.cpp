/*
 * Copies files between a local folder and an FTP server on a background thread. Start counts the
 * job and launches run, which wraps Body: it connects, measures the total and walks the tree
 * through ReadDir or WriteDir, moving each file under a temporary name first. Errors travel as
 * exceptions up to run, which stores their text for Finished. Finished runs later on the
 * application's thread, where it logs the outcome, may create a successor through Restart, calls
 * the end handlers and releases the object. In the mode with one thread per file, the walk only
 * hands names to sub-threads, which share a queue.
 */
#include "exchange/FtpThread.h"

#include "core/OutsideText.h"
#include "core/ErrorHandler.h"
#include "core/FileUtils.h"
#include "core/HttpClient.h"
#include "core/LogFile.h"
#include "core/Parsers.h"
#include "core/Timing.h"
#include "core/Wait.h"
#include "exchange/TransferCommon.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTimer>

#include <cmath>
#include <atomic>
#include <deque>
#include "exchange/ExchangeHelpers.h"

using transfer::OnMain;
using transfer::TLockedFile;

// The sub-threads of one job: at most kMaxSubThreads run, the others wait
// their turn. Touched on the main thread only.
struct TFtpSubThreadQueue {
    // Sub-threads started by Next whose Finished has not yet called Done.
    int running = 0;
    std::deque<TznFTPThread*> waiting;
    void Add(TznFTPThread* t)
    {
        waiting.push_back(t);
        Next();
    }
    // Finished calls this before Restart can add a successor, so a failed sub-thread gives up its
    // place first. With 4 running and 3 waiting, the first waiting thread starts at once and the
    // successor lines up behind the other two.
    void Done()
    {
        --running;
        Next();
    }
    void Next()
    {
        while (running < TznFTPThread::kMaxSubThreads && !waiting.empty()) {
            TznFTPThread* t = waiting.front();
            waiting.pop_front();
            ++running;
            t->Start();
        }
    }
};

namespace {

QMutex g_ftpThreadCountLock;  // also serialises the log
int g_ftpThreadCount = 0;
// Bodies inside run at this moment. Unlike g_ftpThreadCount it leaves out jobs that are queued, or
// whose body has ended but whose Finished is still to come.
std::atomic<int> g_running{0};

const QString kFtpThreadTempExt = QStringLiteral(".ZNFTPTMP");
// Both directions skip names with this ending, so a partial file left by a broken transfer is not
// copied as if it were content.
bool ftpThreadIsTempName(const QString& Name) { return Name.endsWith(kFtpThreadTempExt, Qt::CaseInsensitive); }
const QString kFtpThreadTempMask = QStringLiteral("*.ZNFTPTMP");




// A listed name that would lead out of the local target.
bool IsUnsafeName(const QString& Name)
{
    // ReadDir appends names sent by the server to a local path, so one such as "../x" would land
    // outside the target folder. Both kinds of slash are refused, whatever the local platform
    // uses.
    return Name.isEmpty() || Name.contains(QLatin1Char('/')) || Name.contains(QLatin1Char('\\')) ||
           Name == QLatin1String(".") || Name == QLatin1String("..");
}

QString Today() { return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")); }

QString Ext(const QString& Name)
{
    // Only the last suffix counts: "a.tar.gz" gives ".gz". A name without a suffix gives an empty
    // string, so no stray dot is added when a new name is put together.
    const QFileInfo fi(Name);
    return fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix();
}

}  // namespace

// Empty until RegisterFtpThreadScript installs the runner; Finished tests it before use.
std::function<void(TznFTPThread*, const QString&)> TznFTPThread::ScriptRunner;
std::function<void(TznFTPThread*)> TznFTPThread::OnSpawn;

int znFTPRunningCount() { return g_running; }

int znFTPGetCount()
{
    QMutexLocker l(&g_ftpThreadCountLock);
    return g_ftpThreadCount;
}

// A job counts from its start (or from being queued or planned as a
// successor) until its end handler ran, so a script waiting on the counter
// sees no gap between a job and the sub-threads or restart it leaves.
void TznFTPThread::CountTask(bool Up)
{
    // Makes repeated calls harmless: Finished and the destructor both count down, but only the
    // first of them changes the total.
    if (Up == m_counted) return;
    m_counted = Up;
    QMutexLocker l(&g_ftpThreadCountLock);
    g_ftpThreadCount += Up ? 1 : -1;
}

TznFTPThread::TznFTPThread(TFTPEngine Engine) : TznFTPClient(Engine)
{
    OnTransferProgress = [this](int64_t Bytes) { TransferProgress(Bytes); };
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // Sub-threads are created on a worker thread. Moving the object to the application's
        // thread lets deleteLater work through that thread's event loop, and the queued connection
        // brings Finished there too.
        moveToThread(app->thread());
        connect(this, &QThread::finished, app, [this] { Finished(); }, Qt::QueuedConnection);
    }
}

TznFTPThread::~TznFTPThread()
{
    // The body uses this object's members, so it must have ended before they are destroyed. Abort
    // breaks off a transfer that would otherwise keep wait blocked.
    if (isRunning()) {
        requestInterruption();
        Abort();
        wait();
    }
    // Covers an object destroyed while still counted, for example before its Finished ran; the
    // process-wide count would otherwise stay too high.
    CountTask(false);
}

QString TznFTPThread::TempFileName(const QString& Name, int64_t Size, TDateTime Time)
{
    // Size and time are part of the name, so a partial file is resumed only for the same state of
    // the source. "a.txt" of 120 bytes gives "_ZNFTPTEMP_a.txt_120_", then the time stamp and the
    // extension; if the source grows to 130 bytes, the name differs and the copy starts afresh.
    return QStringLiteral("_ZNFTPTEMP_") + Name + QLatin1Char('_') + QString::number(Size) + QLatin1Char('_') +
           transfer::TempStamp(DateTimeToQDateTime(Time)) + kFtpThreadTempExt;
}

std::shared_ptr<TWaitHandle> TznFTPThread::WaitHandle() const
{
    return m_wait.Handle();
}

void TznFTPThread::Start()
{
    // An object runs once; a second call does nothing. That is why Restart builds a new object
    // instead of starting this one again.
    if (m_started) return;
    m_started = true;
    CountTask(true);
    start();
}

QString TznFTPThread::DirWord() const
{
    return WorkMode == wmWrite ? QStringLiteral("записи на") : QStringLiteral("чтения с");
}

void TznFTPThread::Log(const QString& Line) const
{
    QMutexLocker l(&g_ftpThreadCountLock);
    // Created by the first line logged and shared by all threads of the class; the lock above
    // keeps their lines apart. It is not deleted here, so threads that end late can still write to
    // it.
    static TLogFile* log = new TLogFile(QStringLiteral("znftpthread"), int64_t(10000000));
    log->AddStr(Line);
}

bool TznFTPThread::StopRequested()
{
    return transfer::StopRequested(this, m_wait, m_stoppedByUser);
}

void TznFTPThread::SetWaitText(const QString& Text)
{
    m_wait.SetText(Text);
}

QString TznFTPThread::FileLine(const QString& Path, int64_t Size) const
{
    // Shows the file's size, the bytes done before this file and the job's total, in that order.
    // The callers build the line before TakeOver, so a resumed part is not yet in the middle
    // figure.
    return Path + QStringLiteral(" (") + BitesToStrGOST(Size) + QLatin1Char('/') + BitesToStrGOST(m_currSize) +
           QLatin1Char('/') + BitesToStrGOST(m_fullSize) + QLatin1Char(')');
}

void TznFTPThread::TakeOver(int64_t Resumed)
{
    // Resumed bytes count as done at once, and the callers add only size - B at the end. For a
    // file of 100 bytes resumed at 40, m_currSize grows by 40 here and by 60 later, so the file
    // counts exactly once.
    m_currSize += Resumed;
    m_skipSize += Resumed;
    m_lastReportBytes = 0;
    m_fileBytes = 0;
}

void TznFTPThread::TransferProgress(int64_t Bytes)
{
    // The client calls this during a transfer, which makes it the place where a stop can break off
    // a large file. m_isAborted keeps later calls from aborting again.
    if (StopRequested()) {
        if (!m_isAborted) {
            m_isAborted = true;
            Abort();
        }
        return;
    }
    m_fileBytes = Bytes;
    // Without a window there is nothing to draw, and a zero total would be the divisor of the
    // percentage below.
    if (!m_wait.Shown() || m_fullSize == 0) return;
    const int64_t now = ExchangeTick();
    const int64_t ms = now - m_lastReportTick;
    if (ms <= 1000) return;
    // Bytes since the last report, scaled to one second: 3000000 bytes in 1500 ms give 2000000.
    // The lower bound of zero covers a byte counter that went back.
    const int64_t speed = std::llround(double(std::max<int64_t>(0, Bytes - m_lastReportBytes)) * 1000.0 / double(ms));
    SetWaitText(m_fileLine + QStringLiteral(" (") + BitesToStrGOST(speed) + QStringLiteral("/c)"));
    if (!StopRequested()) {
        // Bytes covers only the current file, so the finished part is added: 300 done plus 200 of
        // this file, out of 1000, gives 50 percent.
        m_wait.SetPosition(int(std::llround(double(m_currSize + Bytes) * 100.0 / double(m_fullSize))));
    } else if (!m_isAborted) {
        m_isAborted = true;
        Abort();
    }
    m_lastReportBytes = Bytes;
    m_lastReportTick = now;
}

void TznFTPThread::run()
{
    ++g_running;
    m_stoppedByUser = false;
    m_stoppedByError = false;
    m_isAborted = false;
    m_lastReportTick = ExchangeTick();
    m_lastReportBytes = 0;
    m_resultFilesCount = 0;
    try {
        // An exception leaving a QThread's run would end the program, so errors become text for
        // Finished. EAbort leaves no text and therefore causes neither an error report nor a
        // restart.
        Body();
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        m_exceptionMessage = e.Message();
    } catch (const std::exception& e) {
        m_exceptionMessage = QString::fromLocal8Bit(e.what());
    }
    // A transfer aborted for a stop ends like the stop, without an error.
    if (m_isAborted && StopRequested()) m_exceptionMessage.clear();
    // Saved here because Qt answers false to isInterruptionRequested once the thread has finished,
    // and Finished runs after that.
    m_terminated = isInterruptionRequested();
    m_wait.Release();
    --g_running;
}

void TznFTPThread::Body()
{
    // The job's fields replace whatever was set on the client through the SetCurr methods before
    // Start.
    SetCurrHost(Host);
    SetCurrPort(Port);
    SetCurrUsername(Username);
    SetCurrPassword(Password);
    SetCurrPassive(Passive);
    SetCurrUseTLS(UseTLS);
    // A successor waits in its own thread, so the main thread stays free. The first restart has an
    // error count of 1 and passes 0, the second passes 1. Sleeping in slices of 100 ms lets a stop
    // take effect quickly; the wait window does not exist yet, so only the interruption flag is
    // checked.
    if (m_currErrorCount > 0 && RestartTimeout > 0) {
        const int64_t wait = transfer::RestartDelayMs(m_currErrorCount - 1, RestartTimeout, MaxErrorCount);
        const int64_t start = ExchangeTick();
        while (ExchangeTick() - start < wait) {
            if (isInterruptionRequested()) return;
            QThread::msleep(100);
        }
    }
    const bool writing = WorkMode == wmWrite;
    Log((m_currErrorCount > 0 ? QStringLiteral("Продолжение") : QStringLiteral("Старт")) +
        QStringLiteral(" копирования: ") + (writing ? QStringLiteral("запись") : QStringLiteral("чтение")) +
        QStringLiteral(",HOST: ") + Host);
    if (ShowWaitForm) {
        const QString first = QStringLiteral("Идет ") + (writing ? QStringLiteral("запись") : QStringLiteral("чтение")) +
                              QStringLiteral(" данных ") + (writing ? QStringLiteral("на") : QStringLiteral("с")) +
                              QStringLiteral(" FTP: ") + Host;
        m_wait.Create(first);
    }
    if (LocalDirectory.isEmpty()) throw ExceptionZnFtpThread(QStringLiteral("Локальный каталог не указан"));
    if (!Connected() && !Connect()) {
        // The server's answer (a wrong password, a refused connection).
        const QString why = Client()->LastError;
        throw ExceptionZnFtpThread(why.isEmpty() ? QStringLiteral("Не могу подключиться к FTP: ") + Host : why);
    }
    if (StopRequested()) return;
    if (writing) {
        SetWaitText(QStringLiteral("Определяется объем считываемых данных"));
        // When writing, the total serves the display only: with zero, WriteDir still runs and just
        // the percentage is left out.
        m_fullSize = GetFilesSize(LocalDirectory, FilesToTransfer, kFtpThreadTempMask, WithSubDirs);
        if (StopRequested()) return;
        SetWaitText(QStringLiteral("Копирование файлов"));
        WriteDir(Directory, LocalDirectory);
    } else {
        QDir().mkpath(LocalDirectory);
        SetWaitText(QStringLiteral("Определяется объем считываемых данных"));
        // With FailIfNotSrcDirExists off, a missing remote folder gives a total of zero, and the
        // run ends below without an error.
        m_fullSize = (FailIfNotSrcDirExists || DirExists(Directory)) ? DirSize(Directory, FilesToTransfer, WithSubDirs)
                                                                     : 0;
        if (StopRequested() || m_fullSize == 0) return;
        SetWaitText(QStringLiteral("Копирование файлов"));
        // Measuring the remote tree can take long; restarting the clock keeps that time out of the
        // first speed shown.
        m_lastReportBytes = 0;
        m_lastReportTick = ExchangeTick();
        ReadDir(Directory, LocalDirectory);
    }
    if (StopRequested()) return;
    // With one thread per file the parent copies nothing itself, so only the sub-threads report
    // their counts.
    if (ShowResultFilesCount && ShowHints && (!OneThreadPerFile || IsSubThread))
        CreateHint(QStringLiteral("Процедура ") + DirWord() + QStringLiteral(" FTP завершена.") +
                   (FilesToTransfer.isEmpty() ? QStringLiteral(" Скопировано файлов: ") +
                                                    QString::number(m_resultFilesCount)
                                              : QStringLiteral(" Скопированы файлы: ") + FilesToTransfer));
}

void TznFTPThread::LockReaction(const QString& FileName, bool Temporary)
{
    const bool reading = WorkMode != wmWrite;
    const QString header = reading ? QStringLiteral("Чтение с FTP") : QStringLiteral("Запись на FTP");
    const QString tail = reading ? QStringLiteral("Возможно, файл уже принимается.")
                                 : QStringLiteral("Возможно, файл уже передается.");
    const QString what = QStringLiteral("Не могу заблокировать ") +
                         (Temporary ? QStringLiteral("временный файл ") : QStringLiteral("файл ")) + FileName;
    // A return means that the caller skips this file and goes on; the exception ends the whole run
    // and counts as an error, which can lead to a restart. The warning is logged even when hints
    // are off.
    switch (LockingErrorType) {
    case letNoErrors:
        return;
    case letWarning:
        if (ShowHints) CreateHintW(what + QStringLiteral("\r\n") + tail, header);
        Log(header + QStringLiteral(": ") + what);
        return;
    case letException:
        throw ExceptionZnFtpThread(header + QStringLiteral(": ") + what + QStringLiteral("\r\n") + tail);
    }
}

void TznFTPThread::CopySettingsTo(TznFTPThread* T) const
{
    // Holds what sub-threads and successors have in common; the callers set the folders, the file
    // mask, WithSubDirs and IsSubThread themselves. A new setting missing from this list would
    // fall back to its default in those threads. FreeOnTerminate is left at true, so they free
    // themselves.
    T->Host = Host;
    T->Port = Port;
    T->Username = Username;
    T->Password = Password;
    T->Passive = Passive;
    T->HostAlternative = HostAlternative;
    T->PortAlternative = PortAlternative;
    T->UsernameAlternative = UsernameAlternative;
    T->PasswordAlternative = PasswordAlternative;
    T->PassiveAlternative = PassiveAlternative;
    T->UseTLS = UseTLS;
    T->OneThreadPerFile = OneThreadPerFile;
    T->WorkMode = WorkMode;
    T->CanResume = CanResume;
    T->ShowWaitForm = ShowWaitForm;
    T->ShowHints = ShowHints;
    T->ShowResultFilesCount = ShowResultFilesCount;
    T->DeleteAfterLoad = DeleteAfterLoad;
    T->RewriteFiles = RewriteFiles;
    T->UseDateAsSubDir = UseDateAsSubDir;
    T->LockingErrorType = LockingErrorType;
    T->FailIfNotSrcDirExists = FailIfNotSrcDirExists;
    T->CanUseList = CanUseList;
    T->RestartOnError = RestartOnError;
    T->RestartTimeout = RestartTimeout;
    T->MaxErrorCount = MaxErrorCount;
    // The end handler therefore fires for every sub-thread and successor as well, with that thread
    // as its argument.
    T->OnTerminate = OnTerminate;
}

void TznFTPThread::HandToSubThread(const QString& Name, const QString& R, const QString& L)
{
    auto* t = new TznFTPThread(Engine());
    CopySettingsTo(t);
    t->IsSubThread = true;
    t->FilesToTransfer = Name;
    // The parent's walk visits the subfolders itself and hands over their files; a sub-thread that
    // descended too would copy them again.
    t->WithSubDirs = false;
    // The folders are passed without the date part, because the sub-thread has UseDateAsSubDir as
    // well and adds the day itself.
    t->Directory = R;
    t->LocalDirectory = L;
    if (!m_queue) m_queue = std::make_shared<TFtpSubThreadQueue>();
    t->m_queue = m_queue;
    auto queue = m_queue;
    // Counted before the call is posted: the parent may finish before the sub-thread starts, and
    // the total must not drop to zero in between.
    t->CountTask(true);
    // This runs on the parent's worker thread, while the queue belongs to the main thread, hence
    // the posted call. Its copy of the shared pointer keeps the queue alive if the parent is gone
    // by then. OnSpawn comes first because Add may start the thread at once.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [t, queue] {
            if (TznFTPThread::OnSpawn) TznFTPThread::OnSpawn(t);
            queue->Add(t);
        },
        Qt::QueuedConnection);
}

void TznFTPThread::ReadDir(const QString& R, const QString& L)
{
    QString T = ExchangeDelim(L);
    if (UseDateAsSubDir) T += Today() + QLatin1Char('/');
    const QString dir = IncludeRemoteSeparator(R);
    if (!FailIfNotSrcDirExists && !DirExists(dir)) return;
    QStringList names;
    GetFileList(names, R, FilesToTransfer);
    for (const QString& name : names) {
        if (StopRequested()) return;
        if (IsUnsafeName(name)) {
            Log(QStringLiteral("Пропущено недопустимое имя файла: ") + OutsideTextForLog(name));
            continue;
        }
        if (OneThreadPerFile && !IsSubThread) {
            HandToSubThread(name, R, L);
            continue;
        }
        const QString P = dir + name;
        Log(QStringLiteral("Файл: ") + P);
        if (ftpThreadIsTempName(name)) continue;
        // The size and the time go out in one request.
        TDateTime time = 0;
        bool timeKnown = false;
        const int64_t size = std::max<int64_t>(0, SizeAndDate(P, time, timeKnown));
        QString F = T + name;
        m_fileLine = FileLine(P, size);
        SetWaitText(m_fileLine);
        if (StopRequested()) return;
        // A second request is needed only if the first one brought no time. The time must be
        // settled before the temporary name is built from it.
        if (!timeKnown) time = FileDate(P);
        QDir().mkpath(T);
        const QString X = T + TempFileName(name, size, time);
        int64_t B = 0;
        if (QFileInfo::exists(X)) {
            if (!IsFileNotLocked(X)) {
                LockReaction(X, true);
                continue;
            }
            // The ICS client cannot resume: its partial file starts again.
            B = (CanResume && Engine() != ftpEnICS) ? QFileInfo(X).size() : 0;
            // For a source of 100 bytes, a partial file of 40 resumes at 40, while one of 120
            // cannot be a beginning of it and is removed. A partial file is also dropped when the
            // server cannot resume.
            if (B == 0 || B > size || !FTPCanResume()) {
                QFile::remove(X);
                B = 0;
            }
        }
        TakeOver(B);
        {
            // The lock shows other threads that the file is being received.
            TLockedFile hold(X);
            hold.Open(QIODevice::ReadWrite);
            // The size is checked below: the client asks for it no second time.
            struct SizeKnown {
                // The destructor clears the flag even when Download throws, so it does not leak
                // into a later transfer of the same client.
                TFTPSend* f;
                ~SizeKnown() { f->SizeKnown = false; }
            } known{Client()};
            known.f->SizeKnown = true;
            Download(P, X, B > 0);
        }
        // Checked before the size, so that a file cut short by a stop is not reported as changed.
        if (StopRequested()) return;
        if (QFileInfo(X).size() != size)
            throw ExceptionZnFtpThread(QStringLiteral("Чтение с FTP: файл ") + P +
                                       QStringLiteral(" изменился во время передачи, временный файл оставлен: ") + X);
        if (QFileInfo::exists(F)) {
            if (!IsFileNotLocked(F)) {
                LockReaction(F, false);
                continue;
            }
            // An old target is removed only now that the new data is complete, so a broken
            // download leaves it untouched. Otherwise the stamp goes between name and extension,
            // and the loop repeats until the name is free.
            if (RewriteFiles) {
                QFile::remove(F);
            } else {
                do {
                    F = T + ExtractFileNameWithoutExt(name) + transfer::NowStamp() + Ext(name);
                } while (QFileInfo::exists(F));
            }
        }
        // A failed move leaves the file under its temporary name, uncounted.
        if (!QFile::rename(X, F)) continue;
        m_currSize += size - B;
        // Reached only after the file has its final name, so a failed move never costs the remote
        // original.
        if (DeleteAfterLoad) Delete(P);
        ++m_resultFilesCount;
    }
    if (WithSubDirs && !StopRequested()) {
        QStringList dirs;
        GetDirList(dirs, dir);
        for (const QString& sub : dirs) {
            if (StopRequested()) return;
            if (IsUnsafeName(sub)) {
                Log(QStringLiteral("Пропущено недопустимое имя каталога: ") + OutsideTextForLog(sub));
                continue;
            }
            // Passes L and not T: the date folder is created inside each subfolder. With L "in"
            // and the subfolder "a", files go to "in/a/" plus the day, not to the day's folder
            // plus "a".
            ReadDir(dir + sub, ExchangeDelim(L) + sub);
        }
    }
}

void TznFTPThread::WriteDir(const QString& R, const QString& L)
{
    QString T = IncludeRemoteSeparator(R);
    if (UseDateAsSubDir) T = IncludeRemoteSeparator(T + Today());
    if (!T.isEmpty()) ForceDir(T);
    QStringList names;
    // The list is taken once before the loop, so files that appear during the copy wait for the
    // next run.
    for (const QString& n : QDir(L).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        if (FileMatchesMasks(n, FilesToTransfer) && !ftpThreadIsTempName(n)) names << n;
    for (const QString& name : names) {
        if (StopRequested()) return;
        if (OneThreadPerFile && !IsSubThread) {
            HandToSubThread(name, R, L);
            continue;
        }
        const QString S = ExchangeDelim(L) + name;
        const int64_t size = QFileInfo(S).size();
        QString E = name;
        m_fileLine = FileLine(S, size);
        SetWaitText(m_fileLine);
        if (StopRequested()) return;
        if (!IsFileNotLocked(S)) {
            LockReaction(E, false);
            continue;
        }
        const QDateTime time = transfer::FileTime(S);
        const QString X = TempFileName(E, size, QDateTimeToDateTime(time));
        int64_t B = 0;
        const bool resume = CanResume && Engine() != ftpEnICS;
        QStringList there;
        bool exists = false;
        // One listing answers for both the temporary and the final name. Names are compared in
        // upper case, so case differences do not matter. Without listings, a date of zero stands
        // for a missing file.
        if (CanUseList) {
            // The files of T named X or E, listed anew for each file.
            there = FilesAmong(T, {X, E});
            exists = there.contains(X.toUpper());
        } else {
            exists = FileDate(T + X) != 0;
        }
        if (exists) {
            if (resume && (!CanUseList || FTPCanResume())) B = std::max<int64_t>(0, Size(T + X));
            // Same rule as for reading: an empty partial file, or one larger than the source, is
            // deleted and the upload starts from zero.
            if (B == 0 || B > size) {
                Delete(T + X);
                B = 0;
            }
        }
        TakeOver(B);
        {
            // The source stays locked only for the upload; the block ends before the check for
            // changes and before a possible removal.
            TLockedFile hold(S);
            hold.Open(QIODevice::ReadOnly);
            Upload(S, T + X, B > 0);
        }
        if (StopRequested()) return;
        // A program that takes no locks may have changed the source meanwhile:
        // the remote temporary file stays and the file counts as locked.
        if (QFileInfo(S).size() != size || transfer::FileTime(S) != time) {
            LockReaction(E, false);
            continue;
        }
        const bool taken = CanUseList ? there.contains(E.toUpper()) : FileDate(T + E) != 0;
        if (taken) {
            // The old remote file is deleted only after the new data has arrived whole under its
            // temporary name. Without RewriteFiles both are kept: "a.txt" arrives as "a_", the
            // stamp and ".txt".
            if (RewriteFiles)
                Delete(T + E);
            else
                E = ExtractFileNameWithoutExt(name) + QLatin1Char('_') + transfer::NowStamp() + Ext(name);
        }
        Rename(T + X, T + E);
        m_currSize += size - B;
        if (DeleteAfterLoad) QFile::remove(S);
        ++m_resultFilesCount;
    }
    if (WithSubDirs && !StopRequested()) {
        for (const QString& sub : QDir(L).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
            if (StopRequested()) return;
            WriteDir(IncludeRemoteSeparator(R) + sub, ExchangeDelim(L) + sub);
        }
    }
}

void TznFTPThread::Restart()
{
    auto* next = new TznFTPThread(Engine());
    CopySettingsTo(next);
    next->m_currErrorCount = m_currErrorCount + 1;
    next->IsSubThread = IsSubThread;
    next->FilesToTransfer = FilesToTransfer;
    next->WithSubDirs = WithSubDirs;
    next->Directory = Directory;
    next->LocalDirectory = LocalDirectory;
    next->m_queue = m_queue;
    // The two servers trade places: main A with alternative B becomes main B with alternative A,
    // and the next restart swaps them back. Where the alternative has no port, user or password of
    // its own, pick takes the main server's value.
    if (!HostAlternative.isEmpty()) {
        // Successive restarts alternate between the two servers.
        auto pick = [](const QString& a, const QString& b) { return a.isEmpty() ? b : a; };
        next->Host = HostAlternative;
        next->Port = pick(PortAlternative, Port);
        next->Username = pick(UsernameAlternative, Username);
        next->Password = pick(PasswordAlternative, Password);
        next->Passive = PassiveAlternative;
        next->HostAlternative = Host;
        next->PortAlternative = pick(Port, PortAlternative);
        next->UsernameAlternative = pick(Username, UsernameAlternative);
        next->PasswordAlternative = pick(Password, PasswordAlternative);
        next->PassiveAlternative = Passive;
    }
    // Counted while the failed thread is still counted too, since Finished releases that one only
    // after Restart.
    next->CountTask(true);
    if (OnSpawn) OnSpawn(next);
    if (m_queue)
        m_queue->Add(next);
    else
        next->Start();
}

void TznFTPThread::Finished()
{
    const QString dir = DirWord();
    if (m_queue && IsSubThread) m_queue->Done();
    // The order of the tests decides what is reported: a stop by the user outranks an error, and
    // an error outranks a plain interruption. Only the error branch can restart.
    if (m_stoppedByUser) {
        const QString msg = QStringLiteral("Операция ") + dir + QStringLiteral(" FTP остановлена пользователем");
        Log(msg);
        if (ShowHints) CreateHintW(msg);
    } else if (!m_exceptionMessage.isEmpty()) {
        Log(QStringLiteral("Ошибка: ") + m_exceptionMessage);
        if (ShowHints)
            CreateHintE(m_exceptionMessage, QStringLiteral("Произошла ошибка в процедуре ") + dir + QStringLiteral(" FTP"),
                        60);
        m_stoppedByError = true;
        // MaxErrorCount is the number of runs, not of restarts: with 3, the runs with error counts
        // 0 and 1 restart and the run with 2 is the last.
        if (RestartOnError && (MaxErrorCount == 0 || m_currErrorCount < MaxErrorCount - 1)) Restart();
    } else if (m_terminated) {
        const QString msg = QStringLiteral("Операция ") + dir + QStringLiteral(" FTP остановлена");
        Log(msg);
        if (ShowHints) CreateHintW(msg);
    } else {
        Log(QStringLiteral("Операция ") + dir + QStringLiteral(" FTP завершена"));
    }
    if (OnTerminate) OnTerminate(this);
    // Comes after OnTerminate but before the end script, so a script that reads znFTPGetCount no
    // longer finds this job in it.
    CountTask(false);
    if (!OnTerminateScript.isEmpty() && ScriptRunner) {
        try {
            ScriptRunner(this, OnTerminateScript);
        } catch (const Exception& e) {
            if (ShowHints)
                CreateHintE(e.Message(),
                            QStringLiteral("Произошла ошибка в процедуре ") + dir + QStringLiteral(" FTP (FOnTerminateScript)"),
                            60);
            Log(QStringLiteral("Ошибка в процедуре ") + dir + QStringLiteral(" FTP (FOnTerminateScript): ") + e.Message());
        }
    }
    // Deferred because the object is still inside its own method; the handlers above could use it
    // until now.
    if (FreeOnTerminate) deleteLater();
}
