/*
 * Copies a folder tree file by file on a worker thread, between a local and a far folder, in the
 * direction WorkMode gives. Start launches run, which calls Body; Body measures the total size and
 * then walks the tree with ReadDir or WriteDir, both recursive. Each file goes through BlockCopy
 * into a temporary name, and FinishFile then renames it. Stops are polled between steps, while
 * errors unwind to run as exceptions and are stored as text. Finished later reports the outcome on
 * the main thread, may schedule a successor object, runs the end handlers and frees the object.
 * The running-thread counter is shared process-wide under its own mutex.
 */
#include "exchange/CopyFilesThread.h"

#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/FileUtils.h"
#include "core/Parsers.h"
#include "core/Timing.h"
#include "core/Wait.h"
#include "exchange/TransferCommon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/file.h>
#include <unistd.h>
#include "exchange/ExchangeHelpers.h"

using transfer::FileTime;
using transfer::NowStamp;
using transfer::OnMain;
using transfer::TLockedFile;

namespace {

// Guards g_copyFilesThreadCount, which several copy threads change and znCFGetCount may read from
// yet another thread.
QMutex g_copyFilesThreadCountLock;
int64_t g_copyFilesThreadCount = 0;

const QString kCopyFilesThreadTempExt = QStringLiteral(".ZNCFTMP");
bool copyFilesThreadIsTempName(const QString& Name) { return Name.endsWith(kCopyFilesThreadTempExt, Qt::CaseInsensitive); }
// The same extension as a mask, the form GetFilesSize takes; it has to stay in step with
// kCopyFilesThreadTempExt.
const QString kCopyFilesThreadTempMask = QStringLiteral("*.ZNCFTMP");
// Upper limit of the copy buffer in BlockCopy, whatever SendBufferSize says.
constexpr int64_t kBufferSize = 1024 * 1024;
constexpr int kRestartBaseMs = 500;




// Returns bare names sorted by name, hidden files included. The list is a snapshot: files that
// appear in the folder during the copy, temporary ones among them, are not met in this pass. A
// folder that can't be read gives an empty list.
QStringList ListFiles(const QString& Dir, const QString& Masks)
{
    QStringList out;
    const QStringList names = QDir(Dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& n : names)
        if (FileMatchesMasks(n, Masks))
            out << n;
    return out;
}

// NoDotAndDotDot matters for the recursion: with "." or ".." in the list ReadDir and WriteDir
// would enter the same folder again or climb to its parent.
QStringList ListSubDirs(const QString& Dir)
{
    return QDir(Dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

}  // namespace

std::function<void(TznCopyFilesThread*, const QString&)> TznCopyFilesThread::ScriptRunner;
std::function<void(TznCopyFilesThread*)> TznCopyFilesThread::OnRestart;

// Counts threads between the entry and the exit of run. A successor still waiting for its restart
// delay is not included, and a thread may already have left the count while its Finished is still
// pending.
int64_t znCFGetCount()
{
    QMutexLocker l(&g_copyFilesThreadCountLock);
    return g_copyFilesThreadCount;
}

TznCopyFilesThread::TznCopyFilesThread()
{
    // The end handler runs on the main thread, then the object frees itself.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // The object may be created on any thread; moving it to the application's thread makes
        // deleteLater and the restart timer work in that thread's event loop. The finished signal
        // is emitted from the worker, so the queued connection is what carries Finished over to
        // the main thread. Without an application object no connection is made and Finished is not
        // called.
        moveToThread(app->thread());
        connect(this, &QThread::finished, app, [this] { Finished(); }, Qt::QueuedConnection);
    }
}

TznCopyFilesThread::~TznCopyFilesThread()
{
    // Qt does not allow a running QThread to be destroyed, so the destructor asks for a stop and
    // blocks until run returns. The wait can last as long as the block being copied.
    if (isRunning()) {
        requestInterruption();
        wait();
    }
}

// Size and time are part of the name, so a source that has changed since a broken copy gets
// another temporary name and is not resumed from old content. For "a.txt" of 120 bytes the result
// is "_ZNCFTEMP_a.txt_120_<stamp>.ZNCFTMP".
QString TznCopyFilesThread::TempFileName(const QString& Name, int64_t Size, const QDateTime& Time)
{
    return QStringLiteral("_ZNCFTEMP_") + Name + QLatin1Char('_') + QString::number(Size) + QLatin1Char('_') +
           transfer::TempStamp(Time) + kCopyFilesThreadTempExt;
}

int TznCopyFilesThread::RestartDelayMs(int CurrErrorCount, int MaxErrorCount)
{
    // Without a limit a job that keeps failing backs off: 0.5 s, 1 s, 2 s ... 5 min.
    return transfer::RestartDelayMs(CurrErrorCount, kRestartBaseMs, MaxErrorCount);
}

std::shared_ptr<TWaitHandle> TznCopyFilesThread::WaitHandle() const
{
    return m_wait.Handle();
}

void TznCopyFilesThread::Start()
{
    // The flag is not reset when the run ends, so one object runs once; a repeat needs a new
    // object, as Finished creates for a restart.
    if (m_started)
        return;
    m_started = true;
    start();
}

QString TznCopyFilesThread::DirWord() const
{
    return WorkMode == wmWrite ? QStringLiteral("записи в каталог") : QStringLiteral("чтения из каталога");
}

// Polled between files and blocks; callers return at once when it is true. The only shown way for
// m_stoppedByUser to become true is through this call, and Finished uses it to tell a user's stop
// from an interruption.
bool TznCopyFilesThread::StopRequested()
{
    return transfer::StopRequested(this, m_wait, m_stoppedByUser);
}

void TznCopyFilesThread::SetWaitText(const QString& Text)
{
    m_wait.SetText(Text);
}

void TznCopyFilesThread::run()
{
    {
        // The lock has a scope of its own so that it is not held while Body works; otherwise a
        // second copy thread would wait here until the first one is done.
        QMutexLocker l(&g_copyFilesThreadCountLock);
        ++g_copyFilesThreadCount;
    }
    m_stoppedByUser = false;
    m_stoppedByError = false;
    m_resultFilesCount = 0;
    m_lastReportTick = ExchangeTick();
    try {
        Body();
    } catch (const EAbort&) {
        // An abort stores no message, so Finished neither reports an error nor starts a successor
        // for it. Exceptions must not leave run, which is why their text is kept for the main
        // thread instead.
        m_aborted = true;
    } catch (const Exception& e) {
        m_exceptionMessage = e.Message();
    } catch (const std::exception& e) {
        m_exceptionMessage = QString::fromLocal8Bit(e.what());
    }
    m_terminated = isInterruptionRequested();
    // The wait window is let go before the counter drops and on every path, failures caught above
    // included.
    m_wait.Release();
    QMutexLocker l(&g_copyFilesThreadCountLock);
    --g_copyFilesThreadCount;
}

void TznCopyFilesThread::Body()
{
    if (ShowWaitForm) {
        const QString first = QStringLiteral("Идет ") +
                              (WorkMode == wmWrite ? QStringLiteral("запись") : QStringLiteral("чтение")) +
                              QStringLiteral(" данных ") +
                              (WorkMode == wmWrite ? QStringLiteral("в каталог") : QStringLiteral("из каталога")) +
                              QStringLiteral(": ") + Directory;
        m_wait.Create(first);
    }
    // Checked before anything is created or measured; the text ends up in m_exceptionMessage like
    // any other failure of the body.
    if (LocalDirectory.isEmpty())
        throw Exception(QStringLiteral("Локальный каталог не указан"));
    if (WorkMode == wmWrite) {
        SetWaitText(QStringLiteral("Определяется объем считываемых данных"));
        m_fullSize = GetFilesSize(LocalDirectory, FilesToTransfer, kCopyFilesThreadTempMask, WithSubDirs);
        if (StopRequested()) return;
        SetWaitText(QStringLiteral("Копирование файлов"));
        WriteDir(Directory, LocalDirectory);
    } else {
        QDir().mkpath(LocalDirectory);
        SetWaitText(QStringLiteral("Определяется объем считываемых данных"));
        // A missing source folder that is tolerated gives a total of 0, and BlockCopy then leaves
        // out the progress report, which divides by this total.
        m_fullSize = (QFileInfo(Directory).isDir() || FailIfNotSrcDirExists)
                         ? GetFilesSize(Directory, FilesToTransfer, kCopyFilesThreadTempMask, WithSubDirs)
                         : 0;
        if (StopRequested()) return;
        SetWaitText(QStringLiteral("Копирование файлов"));
        ReadDir(Directory, LocalDirectory);
    }
    // A stopped copy returns from the walk normally, so this check keeps the completion hint from
    // appearing for it.
    if (StopRequested()) return;
    if (ShowResultFilesCount)
        CreateHint(QStringLiteral("Процедура ") + DirWord() + QStringLiteral(" завершена. Скопировано файлов: ") +
                   QString::number(m_resultFilesCount));
}

// Decides what a locked file means for the whole job. With letNoErrors or letWarning it returns
// and the caller passes over this one file; with letException it throws, which ends the body and
// may lead to a restart in Finished.
void TznCopyFilesThread::LockReaction(const QString& FileName, bool Temporary)
{
    const bool reading = WorkMode != wmWrite;
    const QString tail = reading ? QStringLiteral("Возможно, файл уже принимается.")
                                 : QStringLiteral("Возможно, файл уже передается.");
    const QString what = Temporary ? QStringLiteral("временный файл ") : QStringLiteral("файл ");
    switch (LockingErrorType) {
    case letNoErrors:
        return;
    case letWarning:
        CreateHintW(QStringLiteral("Не могу заблокировать ") + what + FileName + QStringLiteral("\r\n") + tail,
                    reading ? QStringLiteral("Чтение из каталога") : QStringLiteral("Запись в каталог"));
        return;
    case letException:
        throw Exception((reading ? QStringLiteral("Чтение из каталога: ") : QStringLiteral("Запись в каталог: ")) +
                        QStringLiteral("Не могу заблокировать ") + what + FileName + QStringLiteral("\r\n") + tail);
    }
}

// Copies S into the temporary file X from offset B to the end, holding both files open through
// TLockedFile. When B equals the source size the loop does not run and X is already complete; an
// empty source leaves an empty X. On a stop it returns with X partly filled, so the caller must
// check StopRequested before it renames anything.
void TznCopyFilesThread::BlockCopy(const QString& S, const QString& X, int64_t B, const QString& Line)
{
    // Unbuffered: the block passes through our one buffer only (a buffered
    // file would copy each block again through buffers of its own).
    TLockedFile src(S);
    src.Open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    TLockedFile dst(X);
    // ReadWrite keeps the bytes already received, while a fresh start truncates whatever is there.
    dst.Open((B > 0 ? QIODevice::ReadWrite : (QIODevice::WriteOnly | QIODevice::Truncate)) | QIODevice::Unbuffered);
    if (B > 0) {
        // Makes the file end exactly at the resume point, so no bytes beyond B can survive, and
        // puts the write position there.
        dst.File().resize(B);
        dst.File().seek(B);
    }
    const int64_t size = src.File().size();
    const int64_t block = std::max<int64_t>(1, SendBufferSize);
    // The buffer is the block size, but at most 1 MiB: a block of 4 MiB passes in four parts, and
    // stops are still checked only after the whole block.
    QByteArray buf(int(std::min<int64_t>(kBufferSize, std::max<int64_t>(block, 1))), Qt::Uninitialized);
    int64_t p = B;
    bool inKernel = true;
    while (p < size) {
        if (!src.File().seek(p))
            throw Exception(QStringLiteral("Ошибка чтения файла %1: %2").arg(S, src.File().errorString()));
        // The last block is shorter: 40000 bytes with a block of 16384 go as 16384, 16384 and
        // 7232.
        int64_t n = std::min(size - p, block);
        // The kernel copies the block between the two files when it can
        // (no pass through our buffer); else, or after a short copy, the
        // rest of the block goes through the buffer.
        if (inKernel) {
            // With explicit offsets copy_file_range leaves the positions of both files alone,
            // hence the seeks to p below before the buffer loop takes over.
            loff_t in = p, out = p;
            const ssize_t done = ::copy_file_range(src.File().handle(), &in, dst.File().handle(), &out, size_t(n), 0);
            if (done > 0) {
                n -= done;
                p += done;
                m_passBytes += done;
            } else {
                // After a failure or a zero result the kernel is not tried again for this file. A
                // short copy keeps the flag, so the next block starts with the kernel once more.
                inKernel = false;
            }
            if (n > 0 && !dst.File().seek(p))
                throw Exception(QStringLiteral("Ошибка записи файла %1: %2").arg(X, dst.File().errorString()));
            if (n > 0 && !src.File().seek(p))
                throw Exception(QStringLiteral("Ошибка чтения файла %1: %2").arg(S, src.File().errorString()));
        }
        while (n > 0) {
            const int64_t part = std::min<int64_t>(n, buf.size());
            const int64_t got = src.File().read(buf.data(), part);
            // Zero counts as an error too: the size was taken at the start, so an early end means
            // the source has become shorter.
            if (got <= 0)
                throw Exception(QStringLiteral("Ошибка чтения файла %1: %2").arg(S, src.File().errorString()));
            if (dst.File().write(buf.constData(), got) != got)
                throw Exception(QStringLiteral("Ошибка записи файла %1: %2").arg(X, dst.File().errorString()));
            n -= got;
            p += got;
            m_passBytes += got;
        }
        if (!dst.File().flush())
            throw Exception(QStringLiteral("Ошибка записи файла %1: %2").arg(X, dst.File().errorString()));
        if (StopRequested()) return;
        if (m_wait.Shown() && m_fullSize != 0) {
            const int64_t now = ExchangeTick();
            const int64_t ms = now - m_lastReportTick;
            // The window is updated at most about once a second, however small the blocks are.
            if (ms >= 1000) {
                const int64_t speed = std::llround(double(m_passBytes - m_lastReportBytes) * 1000.0 / double(ms));
                SetWaitText(Line + QStringLiteral(" (") + BitesToStrGOST(speed) + QStringLiteral("/c)"));
                if (StopRequested()) return;
                // m_currSize covers the earlier files and the resumed part of this one,
                // m_passBytes what this call has copied. With 30 MB and 20 MB of a total of 200 MB
                // the position is 25.
                m_wait.SetPosition(int(std::llround(double(m_currSize + m_passBytes) *
                                                                100.0 / double(m_fullSize))));
                if (StopRequested()) return;
                m_lastReportTick = now;
                m_lastReportBytes = m_passBytes;
            }
        }
    }
}

// Turns the complete temporary file X into F and counts it. Size and Time must have been read
// before the copy began, or a change during it would go unnoticed. QFile::rename does not replace
// an existing file, so the callers free the name F or choose another one first.
void TznCopyFilesThread::FinishFile(const QString& S, const QString& X, const QString& F, int64_t Size,
                                    const QDateTime& Time)
{
    // The resumed part was added by the caller, so together they give the whole file: 1000 bytes
    // resumed at 400 add 400 there and 600 here.
    m_currSize += m_passBytes;
    // A program that takes no locks may have changed the source while it was
    // copied: the temporary file stays and the file counts as locked.
    const QFileInfo now(S);
    if (now.size() != Size || FileTime(S) != Time) {
        LockReaction(S, false);
        return;
    }
    // A failed move leaves the file under its temporary name, uncounted.
    if (!QFile::rename(X, F))
        return;
    // Reached only after a successful rename, so the source is not deleted while its copy lacks
    // the final name.
    if (DeleteAfterLoad)
        QFile::remove(S);
    ++m_resultFilesCount;
}

// Shows the file's size, the bytes done before it and the total. It is called before the resumed
// part is added to m_currSize.
QString TznCopyFilesThread::FileLine(const QString& S, int64_t Size) const
{
    return S + QStringLiteral(" (") + BitesToStrGOST(Size) + QLatin1Char('/') + BitesToStrGOST(m_currSize) +
           QLatin1Char('/') + BitesToStrGOST(m_fullSize) + QLatin1Char(')');
}

// Copies from the far folder D into the local folder L, files first and then the subfolders. A
// locked file is passed over or ends the job, as LockReaction decides.
void TznCopyFilesThread::ReadDir(const QString& D, const QString& L)
{
    QString T = ExchangeDelim(L);
    // The date folder is added to T only, while the recursion passes L on without it. Files of
    // subfolder "a" therefore land in L/a/<date>/, not in L/<date>/a/.
    if (UseDateAsSubDir)
        T += QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('/');
    if (!QFileInfo(D).isDir() && !FailIfNotSrcDirExists)
        return;
    const QStringList names = ListFiles(D, FilesToTransfer);
    for (const QString& name : names) {
        if (StopRequested()) return;
        const QString S = ExchangeDelim(D) + name;
        // Names with the temporary extension are files still in transit, possibly written here by
        // another copy thread, and must not be copied as finished ones.
        if (copyFilesThreadIsTempName(name))
            continue;
        const int64_t size = QFileInfo(S).size();
        QString F = T + name;
        const QString line = FileLine(S, size);
        SetWaitText(line);
        if (StopRequested()) return;
        // Taken before the copy because it goes into the temporary name and is compared again in
        // FinishFile.
        const QDateTime time = FileTime(S);
        // The folder is made only when there is a file for it, so empty source folders are not
        // recreated.
        QDir().mkpath(T);
        const QString X = T + TempFileName(name, size, time);
        int64_t B = 0;
        if (QFileInfo::exists(X)) {
            if (IsFileNotLocked(X)) {
                // A temporary file of 400 bytes for a source of 1000 gives B = 400 and leaves 600
                // to copy; one of 1000 bytes leaves nothing.
                B = CanResume ? QFileInfo(X).size() : 0;
                // A temporary file longer than its source is not a part of it.
                if (!CanResume || B > size) {
                    QFile::remove(X);
                    B = 0;
                }
            } else {
                LockReaction(X, true);
                continue;
            }
        }
        m_currSize += B;
        m_skipSize += B;
        m_passBytes = 0;
        BlockCopy(S, X, B, line);
        // The partial file stays under its temporary name, where a later run with CanResume can
        // pick it up.
        if (StopRequested()) return;
        // The final name is dealt with only now, so an older file of that name remains until the
        // new content is complete.
        if (QFileInfo::exists(F)) {
            if (IsFileNotLocked(F)) {
                if (RewriteFiles) {
                    QFile::remove(F);
                } else {
                    const QFileInfo fi(F);
                    const QString ext = fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix();
                    // Keeps both files: "a.txt" becomes "a<stamp>.txt". The stamp comes from the
                    // current time, so the loop repeats until it yields a free name.
                    do {
                        F = T + ExtractFileNameWithoutExt(name) + NowStamp() + ext;
                    } while (QFileInfo::exists(F));
                }
            } else {
                // The finished temporary file is left in place; with CanResume the next run finds
                // it at full length and has only the rename to do, if the source is unchanged.
                LockReaction(F, false);
                continue;
            }
        }
        FinishFile(S, X, F, size, time);
    }
    if (WithSubDirs) {
        for (const QString& sub : ListSubDirs(D)) {
            if (StopRequested()) return;
            ReadDir(ExchangeDelim(D) + sub, ExchangeDelim(L) + sub);
        }
    }
}

// The counterpart of ReadDir, from the local folder L to the far folder D. Here X and E are bare
// names, and T is put in front of them wherever a path is needed.
void TznCopyFilesThread::WriteDir(const QString& D, const QString& L)
{
    QString T = ExchangeDelim(D);
    if (UseDateAsSubDir)
        T += QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('/');
    QStringList names;
    for (const QString& n : ListFiles(L, FilesToTransfer))
        if (!copyFilesThreadIsTempName(n))
            names << n;
    // The target folder is made once, and only if something will be written. An empty T stands for
    // the current folder.
    if (!names.isEmpty())
        QDir().mkpath(T.isEmpty() ? QStringLiteral(".") : T);
    for (const QString& name : names) {
        if (StopRequested()) return;
        const QString S = ExchangeDelim(L) + name;
        const int64_t size = QFileInfo(S).size();
        QString E = name;
        const QString line = FileLine(S, size);
        SetWaitText(line);
        if (StopRequested()) return;
        // The local source is tested before a temporary file is looked up or created, so a file in
        // use leaves no trace in the far folder.
        if (!IsFileNotLocked(S)) {
            LockReaction(E, false);
            continue;
        }
        const QDateTime time = FileTime(S);
        const QString X = TempFileName(E, size, time);
        int64_t B = 0;
        const QString existingX = T + X;
        if (QFileInfo::exists(existingX)) {
            B = CanResume ? QFileInfo(existingX).size() : 0;
            if (!CanResume || B > size) {
                QFile::remove(existingX);
                B = 0;
            }
        }
        m_currSize += B;
        m_skipSize += B;
        m_passBytes = 0;
        BlockCopy(S, T + X, B, line);
        if (StopRequested()) return;
        if (QFileInfo::exists(T + E)) {
            if (RewriteFiles) {
                QFile::remove(T + E);
            } else {
                const QFileInfo fi(E);
                const QString ext = fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix();
                // As in ReadDir, but with an underscore before the stamp: "a.txt" becomes
                // "a_<stamp>.txt". It starts from name each time, so stamps do not pile up in E.
                do {
                    E = ExtractFileNameWithoutExt(name) + QLatin1Char('_') + NowStamp() + ext;
                } while (QFileInfo::exists(T + E));
            }
        }
        FinishFile(S, T + X, T + E, size, time);
    }
    if (WithSubDirs) {
        for (const QString& sub : ListSubDirs(L)) {
            if (StopRequested()) return;
            WriteDir(ExchangeDelim(D) + sub, ExchangeDelim(L) + sub);
        }
    }
}

// Runs on the main thread after run has ended, so the result fields can be read without a lock.
// The order of the branches matters: a user's stop wins over a stored error and thereby also
// prevents a restart.
void TznCopyFilesThread::Finished()
{
    const QString dir = DirWord();
    if (m_stoppedByUser) {
        CreateHintW(QStringLiteral("Операция ") + dir + QStringLiteral(" остановлена пользователем"));
    } else if (!m_exceptionMessage.isEmpty()) {
        CreateHintE(m_exceptionMessage, QStringLiteral("Произошла ошибка в процедуре ") + dir, 60);
        m_stoppedByError = true;
        // With MaxErrorCount = 3 the runs numbered 0, 1 and 2 each start a successor and run 3
        // does not, which makes four runs at most.
        if (RestartOnError && (MaxErrorCount == 0 || m_currErrorCount <= MaxErrorCount - 1)) {
            // A finished object can't be started again, so the retry is a new one. It begins with
            // the default settings and zero counters, and takes from this run only what is
            // assigned below.
            auto* next = new TznCopyFilesThread;
            next->m_currErrorCount = m_currErrorCount + 1;
            next->FilesToTransfer = FilesToTransfer;
            next->WithSubDirs = WithSubDirs;
            next->WorkMode = WorkMode;
            next->CanResume = CanResume;
            next->ShowWaitForm = ShowWaitForm;
            next->Directory = Directory;
            next->LocalDirectory = LocalDirectory;
            next->ShowResultFilesCount = ShowResultFilesCount;
            next->DeleteAfterLoad = DeleteAfterLoad;
            next->RewriteFiles = RewriteFiles;
            next->UseDateAsSubDir = UseDateAsSubDir;
            next->LockingErrorType = LockingErrorType;
            next->FailIfNotSrcDirExists = FailIfNotSrcDirExists;
            next->RestartOnError = RestartOnError;
            next->MaxErrorCount = MaxErrorCount;
            next->OnTerminate = OnTerminate;
            if (OnRestart)
                OnRestart(next);
            // OnRestart has seen the successor before this point, so its receiver can take note of
            // it before it runs. With next as the context object the timer call is dropped if next
            // is deleted during the delay.
            QTimer::singleShot(RestartDelayMs(m_currErrorCount, MaxErrorCount), next, [next] { next->Start(); });
        }
    } else if (m_terminated && !m_aborted) {
        CreateHintW(QStringLiteral("Операция ") + dir + QStringLiteral("  остановлена"));
    }
    // Called for each outcome, after the hints and after m_stoppedByError is set, so the handler
    // can query the result through Sender.
    if (OnTerminate)
        OnTerminate(this);
    if (!OnTerminateScript.isEmpty() && ScriptRunner) {
        // A failing end script is only reported; it must not keep the code from reaching
        // deleteLater.
        try {
            ScriptRunner(this, OnTerminateScript);
        } catch (const Exception& e) {
            CreateHintE(e.Message(), QStringLiteral("Произошла ошибка в процедуре ") + dir +
                                         QStringLiteral(" (FOnTerminateScript)"), 60);
        }
    }
    // Deferred, since this code still runs inside a call made for the object's own signal.
    // Handlers must not keep the pointer beyond their return.
    deleteLater();
}
