#pragma once
// The resumable download of one address to one file.
//
// The server is probed first (a HEAD request for the size and date, then a
// HEAD request for the byte range 1-1: the answer 206 means the server can
// continue a download). The bytes go to a temporary file, the program's
// temporary folder + "webfiledownloader/" + the target's name + ".httptmp",
// and the remote date and size are kept in "WebFileDownloader.ini" in the
// data folder (one section per target, keys "FileDate" and "FileSize"), so
// that a download that was stopped, cut or timed out goes on where it
// stopped while the remote file keeps its date and size. A complete file of
// the right size replaces the target (the old one kept as ".old" on demand).
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/Object.h"

#include <QFile>
#include <QString>
#include <functional>
#include <memory>

class QObject;
class TMyWait;

ORV_DECLARE_EXCEPTION(ECannotRename, Exception, "Cannot rename file.")
ORV_DECLARE_EXCEPTION(EBackupCannotRename, ECannotRename, "Cannot rename old file.")
ORV_DECLARE_EXCEPTION(EUpdateCannotRename, ECannotRename, "Cannot rename new file.")

// ToDo: the remote size; Done: the bytes present so far; clearing Continue
// stops the download.
using TDownloadProgressEvent = std::function<void(QObject* Sender, qint64 ToDo, qint64 Done, bool& Continue)>;
// A yes/no question put to the user; true for "yes".
using TDownloadQuestion = std::function<bool(const QString& Text)>;

class TWebFileDownloader : public TObject {
public:
    TWebFileDownloader(const QString& URL, bool BackUpIfExists, const QString& SaveFileName);
    ~TWebFileDownloader() override;
    QString ClassName() const override { return QStringLiteral("TWebFileDownloader"); }

    // Downloads (or continues) the file; true when the target now holds the
    // complete download, false when the download was stopped (the temporary
    // file is kept for a later call). Failures raise.
    bool GetFile();
    // The remote size and date (probing the server on first use); 0 when the
    // server gave none.
    qint64 InetFileSize();
    TDateTime InetFileDate();
    // Whether the server continues a download (known after the probe).
    bool Resumable() const { return FReget; }

    TDownloadProgressEvent OnDownloadProgress;
    // The question asked when the server stops sending for the read time-out;
    // without one the answer is "no" (the download ends with what arrived).
    TDownloadQuestion OnQuestion;
    // Connect and read time-outs, ms.
    int TimeoutMs = 100000;
    // Owner of the wait window shown while downloading (when no progress
    // handler is set).
    QObject* ParentForm = nullptr;

    QString Url() const { return FUrl; }
    QString FileName() const { return FFileName; }
    QString TempFileName() const { return FLocalSaveFile; }
    // The resume record's file.
    static QString ResumeFileName();
    // The texts of the read time-out question.
    static QString TimeoutQuestion(bool Resumable);

    // The progress step, run on every block the client receives.
    void SetProgress();

private:
    class Client;
    std::unique_ptr<Client> FIdHTTP;
    bool FReget = false;
    QString FUrl, FLocalSaveFile, FFileName;
    QFile FLocalFileStream;
    qint64 FLastSaveFileSize = 0;
    TDateTime FLastSaveFileDate = 0;
    bool FStopDownload = false;
    qint64 FInetFileSize = -1;
    TDateTime FInetFileDate = -1;
    qint64 FRange_Start = 0, FRange_End = 0;
    qint64 FDownloaded = 0;
    qint64 FDownloadStarted = 0;
    qint64 FDownloadedBefore = 0;
    qint64 FTimesLabelUpdated = 0;
    bool FMakeBackUp = false;
    TMyWait* ProgressDialog = nullptr;

    void Probe();
    void ReadResumeRecord();
    void WriteResumeRecord();
    void ClearResumeRecord();
    void OpenTemp(bool Append);
    void FlushBody();
    void CloseWait();
    void Finish();
};
