/*
 * Downloads one URL into a temporary file and moves it over the target once its size matches the
 * server's. GetFile asks the server for size, date and range support, compares them with the
 * record of an earlier run, and then continues, restarts or skips the transfer. While a GET runs,
 * the client's SockStatus leads to SetProgress, which empties the received body into the file,
 * updates the wait window and checks for a stop. Finish then runs the size check, makes the backup
 * and moves the file; a stop leaves the temporary file and its record for a later run.
 */
#include "core/WebFileDownloader.h"

#include "core/DataFolder.h"
#include "core/FileUtils.h"
#include "core/HttpClient.h"
#include "core/IniFile.h"
#include "core/Parsers.h"
#include "core/Timing.h"
#include "core/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cmath>

namespace {
constexpr qint64 kPiece = 1048576;  // bytes written to the file at a time
constexpr int kCurlTimedOut = 28;    // CURLE_OPERATION_TIMEDOUT
constexpr int kCurlPartial = 18;     // CURLE_PARTIAL_FILE: the server closed early

// Dates compared to the second (HTTP dates carry no more).
bool sameSecond(TDateTime a, TDateTime b) { return std::llround(a * 86400.0) == std::llround(b * 86400.0); }

// The wait window's bar counts in bytes, or in KiB past the range of int.
int barValue(qint64 v, qint64 total) { return total > 0x7fffffff ? int(v / 1024) : int(v); }
}  // namespace

// The HTTP client that hands every received block to the downloader.
class TWebFileDownloader::Client : public TznHTTPSend {
public:
    // Owner is only stored here, because the downloader is still under construction when it passes
    // itself.
    explicit Client(TWebFileDownloader* Owner) : FOwner(Owner)
    {
        ShowWaitForm = false;
        CanRedirect = true;
        KeepCookies = true;
        FailOnHttpError = true;
    }
    // Stays false during the HEAD requests, so their socket events never touch the temporary file.
    bool Receiving = false;  // a GET whose body goes to the file

protected:
    void SockStatus(qint64) override
    {
        if (Receiving)
            FOwner->SetProgress();
    }

private:
    TWebFileDownloader* FOwner;
};

TWebFileDownloader::TWebFileDownloader(const QString& URL, bool BackUpIfExists, const QString& SaveFileName)
    : FIdHTTP(std::make_unique<Client>(this)), FUrl(URL), FFileName(SaveFileName), FMakeBackUp(BackUpIfExists)
{
    const QString tempDir = GetLocalTempDir() + QStringLiteral("webfiledownloader/");
    // Only the name part of the target is used: "/data/report.zip" gives "report.zip.httptmp" in
    // the temporary folder.
    FLocalSaveFile = tempDir + QFileInfo(SaveFileName).fileName() + QStringLiteral(".httptmp");
    QDir().mkpath(tempDir);
    QDir().mkpath(QFileInfo(SaveFileName).absolutePath());
}

TWebFileDownloader::~TWebFileDownloader()
{
    // The temporary file is closed but not deleted, so a later run can continue it.
    CloseWait();
    if (FLocalFileStream.isOpen())
        FLocalFileStream.close();
}

QString TWebFileDownloader::ResumeFileName() { return GetAppDataFolder() + QStringLiteral("WebFileDownloader.ini"); }

QString TWebFileDownloader::TimeoutQuestion(bool Resumable)
{
    return QStringLiteral("Возникла следующая ошибка - EidReadTimeOut (таймаут по чтению). Возможно, сервер был недоступен.\r\n")
           + (Resumable ? QStringLiteral("Сервер поддерживает докачку, возможно продолжить загружать файл.\r\n")
                        : QStringLiteral("Сервер НЕ поддерживает докачку, придется загружать файл заново.\r\n"))
           + QStringLiteral("Продолжить загрузку?");
}

qint64 TWebFileDownloader::InetFileSize()
{
    // A date of -1 marks the server as not asked yet; after a successful probe the stored answer
    // is returned.
    if (FInetFileDate == -1)
        Probe();
    return FInetFileSize;
}

TDateTime TWebFileDownloader::InetFileDate()
{
    if (FInetFileDate == -1)
        Probe();
    return FInetFileDate;
}

// Sends two HEAD requests: a plain one for size and date, then one with a one-byte range to learn
// whether a download can be continued.
void TWebFileDownloader::Probe()
{
    Client& h = *FIdHTTP;
    h.Timeout = TimeoutMs;
    h.Receiving = false;
    h.Clear();
    if (!h.HTTPMethod(QStringLiteral("HEAD"), FUrl))
        throw Exception(QStringLiteral("Ошибка: ") + h.MethodResultText());
    // Read before the second request, whose Content-Length may describe only the requested range.
    FInetFileSize = h.HeaderContentLength();
    FInetFileDate = h.HeaderLastModified();
    h.Clear();
    h.Headers.Add(QStringLiteral("Range: bytes=1-1"));
    if (!h.HTTPMethod(QStringLiteral("HEAD"), FUrl))
        throw Exception(QStringLiteral("Ошибка: ") + h.MethodResultText());
    // 206 (Partial Content) means the range was honoured; a server that ignores ranges answers
    // 200.
    FReget = h.ResultCode == 206;
    h.Clear();
}

// A missing record reads as size 0 and date 0, and so does a date that cannot be parsed.
void TWebFileDownloader::ReadResumeRecord()
{
    TIniFile ini(ResumeFileName());
    FLastSaveFileSize = ini.ReadString(FFileName, QStringLiteral("FileSize"), QString()).toLongLong();
    TDateTime dt = 0;
    FLastSaveFileDate = TryStrToDateTime(ini.ReadString(FFileName, QStringLiteral("FileDate"), QString()), dt) ? dt : 0;
}

void TWebFileDownloader::WriteResumeRecord()
{
    TIniFile ini(ResumeFileName());
    ini.WriteString(FFileName, QStringLiteral("FileDate"), DateTimeToStr(FInetFileDate));
    ini.WriteString(FFileName, QStringLiteral("FileSize"), QString::number(FInetFileSize));
}

void TWebFileDownloader::ClearResumeRecord()
{
    TIniFile ini(ResumeFileName());
    ini.EraseSection(FFileName);
}

void TWebFileDownloader::OpenTemp(bool Append)
{
    if (FLocalFileStream.isOpen())
        FLocalFileStream.close();
    // QFile accepts a new name only while closed, hence the close above.
    FLocalFileStream.setFileName(FLocalSaveFile);
    const QIODevice::OpenMode mode = Append ? (QIODevice::WriteOnly | QIODevice::Append) : (QIODevice::WriteOnly | QIODevice::Truncate);
    if (!FLocalFileStream.open(mode))
        throw Exception(QStringLiteral("Не могу открыть временный файл %1: %2").arg(FLocalSaveFile, FLocalFileStream.errorString()));
}

// Moves what has arrived from memory to the file and empties the buffer, so no block is written
// twice. SetProgress calls it during the transfer, and GetFile once more afterwards for the
// remainder.
void TWebFileDownloader::FlushBody()
{
    QByteArray& body = FIdHTTP->Document;
    if (body.isEmpty())
        return;
    if (FIdHTTP->ResultCode != 200 && FIdHTTP->ResultCode != 206) {
        body.resize(0);  // the body of a redirection or an error page
        return;
    }
    // FDownloaded is 0 only before the first block of a request, so later blocks of the same
    // answer do not truncate the file again. Example: 400 bytes are kept and bytes from 400 on
    // requested; a 200 answer drops the 400 and counting restarts at 0.
    if (FIdHTTP->ResultCode == 200 && FDownloaded == 0 && FLocalFileStream.size() > 0) {
        // Asked for a range, the server sends the whole file: start it anew.
        FLocalFileStream.resize(0);
        FLocalFileStream.seek(0);
        FDownloadedBefore = 0;
    }
    // A body of 2621440 bytes goes out as two pieces of 1048576 and one of 524288.
    for (qint64 at = 0; at < body.size(); at += kPiece) {
        const qint64 n = std::min<qint64>(kPiece, body.size() - at);
        if (FLocalFileStream.write(body.constData() + at, n) != n) {
            FIdHTTP->Abort();
            throw Exception(QStringLiteral("Ошибка записи во временный файл %1: %2").arg(FLocalSaveFile, FLocalFileStream.errorString()));
        }
        FDownloaded += n;
    }
    body.resize(0);
}

void TWebFileDownloader::SetProgress()
{
    // Flushed first, so the figures below include the block just received.
    FlushBody();
    const qint64 present = FDownloadedBefore + FDownloaded;
    if (ProgressDialog) {
        // Maximum and position share the scale chosen by the total: 3221225472 bytes give a
        // maximum of 3145728, and half of them a position of 1572864.
        ProgressDialog->SetProgressBarMax(barValue(FInetFileSize, FInetFileSize));
        ProgressDialog->SetProgressBarPosition(barValue(present, FInetFileSize));
    }
    const qint64 elapsed = qint64(GetTickCount64()) - FDownloadStarted;
    const qint64 second = elapsed / 1000;
    // The label changes at most once per full second, and not during the first, when the speed
    // would be a poor estimate.
    if (ProgressDialog && second >= 1 && second > FTimesLabelUpdated) {
        FTimesLabelUpdated = second;
        // Only bytes of the current request count, otherwise a resumed part would inflate the
        // speed. 5000000 bytes in 2500 ms give 2000000 per second; with 7450000000 left that is
        // 3725 s, shown as 01:02:05.
        const qint64 speed = FDownloaded * 1000 / std::max<qint64>(1, elapsed);
        if (speed > 0) {
            const qint64 left = std::max<qint64>(0, FInetFileSize - present) / speed;
            ProgressDialog->SetText(QStringLiteral("URL: ") + FUrl);
            ProgressDialog->SetAdvancedText(QString::asprintf("Времени осталось: %.2d:%.2d:%.2d, Скорость: ", int(left / 3600),
                                                              int(left / 60 % 60), int(left % 60))
                                            + BitesToStrGOST(speed) + QStringLiteral("/с"));
        }
    }
    bool cont = true;
    // CheckStop processes pending events, so it is asked only on the thread the dialog belongs to.
    if (ProgressDialog && QThread::currentThread() == ProgressDialog->thread())
        cont = !ProgressDialog->CheckStop();
    if (OnDownloadProgress)
        OnDownloadProgress(nullptr, FInetFileSize, present, cont);
    if (!cont) {
        // The abort ends the transfer; the flag lets GetFile tell a stop from a network error.
        FIdHTTP->Abort();
        FStopDownload = true;
    }
}

// Resetting the pointer makes repeated calls harmless: error paths, Finish and the destructor all
// come here.
void TWebFileDownloader::CloseWait()
{
    delete ProgressDialog;
    ProgressDialog = nullptr;
}

// Returns false when the download was stopped and throws when it failed.
bool TWebFileDownloader::GetFile()
{
    FStopDownload = false;
    Probe();
    ReadResumeRecord();
    const QFileInfo tmp(FLocalSaveFile);
    bool download = true;
    if (tmp.exists() && sameSecond(FLastSaveFileDate, FInetFileDate)) {
        // With 1000 bytes both recorded and reported, a temporary file of 1000 needs no transfer,
        // while one of 400 is continued at 400 or, without range support, truncated.
        const qint64 have = tmp.size();
        if (FLastSaveFileSize == FInetFileSize && have == FInetFileSize) {
            download = false;  // complete already
        } else if (FLastSaveFileSize == FInetFileSize && have < FInetFileSize) {
            OpenTemp(FReget);  // continued where the server allows it
        } else {
            download = false;  // the size check decides
        }
    } else {
        OpenTemp(false);
    }

    if (download) {
        // The size after opening is the offset to continue from, 0 for a truncated file.
        FRange_Start = FLocalFileStream.size();
        FRange_End = FInetFileSize;
        // Written before the first byte arrives, so an interrupted run leaves a file that can be
        // matched later.
        WriteResumeRecord();
        // The built-in window appears only without a progress handler and on the main thread,
        // where waits must be created.
        if (!OnDownloadProgress && QCoreApplication::instance()
            && QThread::currentThread() == QCoreApplication::instance()->thread()) {
            ProgressDialog = new TMyWait(QStringLiteral("Идет загрузка файла"), ParentForm, nullptr, true);
            ProgressDialog->SetVisibleProgress(true);
        }
        Client& h = *FIdHTTP;
        h.Timeout = TimeoutMs;
        for (;;) {
            FDownloadedBefore = FRange_Start;
            FDownloaded = 0;
            FDownloadStarted = qint64(GetTickCount64());
            FTimesLabelUpdated = 0;
            h.Clear();
            // Range ends are inclusive: start 400 and size 1000 ask for "bytes=400-999".
            if (FRange_Start > 0)
                h.Headers.Add(QStringLiteral("Range: bytes=%1-%2").arg(FRange_Start).arg(FRange_End - 1));
            h.Receiving = true;
            bool ok = false;
            try {
                ok = h.HTTPMethod(QStringLiteral("GET"), FUrl);
                h.Receiving = false;
                FlushBody();
            } catch (...) {
                h.Receiving = false;
                CloseWait();
                FLocalFileStream.close();
                throw;
            }
            // A stop is tested before the error codes, so an aborted request is not reported as a
            // failure.
            if (ok || FStopDownload)
                break;
            if (h.CurlCode == kCurlPartial)
                break;  // cut by the server: the size check reports it, the file stays for a resume
            // Only a time-out without an HTTP error status may be retried; other failures end here
            // with an exception.
            if (h.CurlCode != kCurlTimedOut || h.ResultCode >= 400) {
                CloseWait();
                FLocalFileStream.close();
                throw Exception(h.MethodResultText());
            }
            // The read time-out.
            const bool yes = OnQuestion && OnQuestion(TimeoutQuestion(FReget));
            // Without a question handler the answer is no, and Finish then judges the file by its
            // size.
            if (!yes)
                break;
            if (FReget) {
                FLocalFileStream.flush();
                FRange_Start = FLocalFileStream.size();
                // Everything has arrived already, and a further range would be empty.
                if (FRange_Start >= FRange_End)
                    break;
            } else {
                OpenTemp(false);  // from the first byte again
                FRange_Start = 0;
            }
            WriteResumeRecord();
        }
    }
    Finish();
    return !FStopDownload;
}

void TWebFileDownloader::Finish()
{
    CloseWait();
    if (FLocalFileStream.isOpen()) {
        FLocalFileStream.flush();
        // The time is set while the file is still open, as setFileTime requires.
        if (FInetFileDate > 0)
            FLocalFileStream.setFileTime(DateTimeToQDateTime(FInetFileDate), QFileDevice::FileModificationTime);
        FLocalFileStream.close();
    }
    if (FStopDownload)
        return;
    // The existing target is untouched until this check passes.
    const qint64 have = QFileInfo(FLocalSaveFile).size();
    if (have != FInetFileSize)
        throw Exception(QStringLiteral("Полученный файл отличается по размеру от оригинала (%1, оригинал: %2). Копирование невозможно")
                            .arg(have)
                            .arg(FInetFileSize));
    if (FMakeBackUp && QFileInfo::exists(FFileName)) {
        const QFileInfo fi(FFileName);
        // The last suffix is replaced: "app.tar.gz" is kept as "app.tar.old". An earlier backup is
        // removed first because QFile::rename does not overwrite.
        const QString old = fi.path() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".old");
        QFile::remove(old);
        if (!QFile::rename(FFileName, old))
            throw EBackupCannotRename(QStringLiteral("Cannot rename old file."));
    }
    QFile::remove(FFileName);
    if (!QFile::rename(FLocalSaveFile, FFileName)) {
        if (!QFile::copy(FLocalSaveFile, FFileName) || !QFile::remove(FLocalSaveFile))
            throw EUpdateCannotRename(QStringLiteral("Не могу перенести временный загруженный файл %1 в новый файл %2").arg(FLocalSaveFile, FFileName));
    }
    // Cleared only once the new file is in place; a failed move keeps the record.
    ClearResumeRecord();
}
