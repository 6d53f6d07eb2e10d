#pragma once
// HTTP(S) and FTP clients over libcurl, synchronous on the calling thread and
// stoppable: THTTPSend is the plain client, TznHTTPSend adds the wait window
// with progress, redirections and delivery of the body to a file, a stream or
// a string list; TFTPSend holds the FTP operations. TLS certificates are
// always verified (a setting may add one CA file to the system's list).
#include "core/DateTime.h"
#include "core/Object.h"
#include "core/StringList.h"
#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QIODevice;
class TMyWait;

// What the HTTP client needs of a wait window. The wait handle implements it;
// every call comes on the thread that runs the request.
class IHttpWait {
public:
    virtual ~IHttpWait() = default;
    virtual void SetText(const QString& Text) = 0;          // main text
    virtual void SetAdvancedText(const QString& Text) = 0;  // second line
    virtual int ProgressBarMax() const = 0;
    virtual void SetProgressBarPosition(int Position) = 0;
    virtual bool CanStop() const = 0;
    // True when the user asked to stop (lets the window process its events).
    virtual bool CheckStop() = 0;
};
// Creates the wait window that a client opens for itself. By default (no
// factory set) a stoppable TMyWait with wait cursor and elapsed time is made
// when the request runs on the application's main thread.
using THttpWaitFactory = std::function<IHttpWait*(const QString& Text)>;
void SetHttpWaitFactory(THttpWaitFactory Factory);
// The link to a TMyWait (freed with the link when Owns is set).
IHttpWait* HttpWaitFor(TMyWait* Wait, bool Owns = false);

// An extra CA certificate file (PEM) trusted besides the system's list; empty
// for none. Process-wide.
void SetHttpExtraCAFile(const QString& FileName);
QString HttpExtraCAFile();
// The CA list the network clients trust as one PEM text: the system's list
// with the extra file appended; empty when no extra file is set.
QByteArray HttpTrustedCABlob();

// The server of an address as messages name it: its host and port
// ("127.0.0.1:8080", "markirovka.crpt.ru").
QString HttpShownServer(const QString& Url);

// A failure of the transfer library (its code, the handle it happened on,
// its error buffer) as a Russian sentence: "Сервер закрыл соединение, не
// ответив", "Сертификат сервера не заверен доверенным центром" (from the
// verification's own result) and so on; CAFile names a certificate file that
// could not be read. LogCurlFailure writes the library's own words with What
// (the address) to the log "HttpClient": they never reach a message.
QString CurlFailureText(void* Easy, int Code, const char* ErrorBuffer, const QString& CAFile = QString());
void LogCurlFailure(void* Easy, int Code, const char* ErrorBuffer, const QString& What);

// Whether the TLS library is present for the network clients.
bool IsOpenSSLAvailable();
// Version texts of the libraries the network clients use.
QString CurlVersionText();
QString OpenSSLVersionText();

// The plain HTTP client: one exchange per HTTPMethod, no redirection.
class THTTPSend : public TObject {
public:
    THTTPSend();
    ~THTTPSend() override;
    QString ClassName() const override { return QStringLiteral("THTTPSend"); }

    // Before a request: the body, the header lines ("Name: value") and the
    // content type sent; after it: the response body and header lines.
    QByteArray Document;
    TStringList Headers;
    QString MimeType = QStringLiteral("text/html");
    QString UserAgent = QStringLiteral("Mozilla/4.0 (compatible; Synapse)");
    int Timeout = 90000;  // ms without progress before a transfer fails
    // The time the whole exchange may take (connecting, sending, waiting for
    // the answer and reading it), ms; 0: none, only Timeout. The clients of
    // the state services set it to their time-out.
    int Deadline = 0;
    QString ProxyHost, ProxyPort = QStringLiteral("8080"), ProxyUser, ProxyPass;
    // The protocol version of the request: "1.1" (default) or "1.0"; a 1.0
    // request asks the server to keep the connection ("Connection:
    // keep-alive") while KeepAlive is set.
    QString Protocol = QStringLiteral("1.1");
    bool KeepAlive = true;
    // Without ProxyHost: whether the proxy of the environment (http_proxy and
    // the like) is used; when off the request goes straight to the server.
    bool UseEnvironmentProxy = true;
    // A certificate file (PEM) pinned for this client's requests: the server
    // must present that certificate (or one it signed), and its host name is
    // not compared. Empty: the system's list (and the process-wide extra file).
    QString PinnedCertFile;
    // Refuses TLS versions older than 1.2.
    bool MinTls12 = false;
    // The status of the last response (0 when none came) and its reason text.
    int ResultCode = 0;
    QString ResultString;
    // Why the last exchange failed, naming the address ('' after success):
    // a Russian sentence, the transfer library's own text after it in
    // brackets; "Сервер HOST не ответил за N с (запрос URL)" when no answer
    // came in time.
    QString LastError;
    // Whether the last exchange failed for want of an answer in time
    // (Deadline, or Timeout without progress).
    bool TimedOut = false;
    // The transfer library's code of the last exchange (0 after success).
    int CurlCode = 0;
    // When set, cookies the server sets are kept by this client and sent
    // with its later requests (redirections included), by their domain and path.
    bool KeepCookies = false;

    // Empties Document and Headers and sets MimeType to "text/html".
    void Clear();
    // Value of the first response header named Param ("Name" or "Name:",
    // case ignored); with an empty Param all header lines.
    QString HeaderValue(const QString& Param = QString()) const;
    // True when a response was received, whatever its status code.
    virtual bool HTTPMethod(const QString& Method, const QString& URL);
    // Reads a status line ("HTTP/1.1 404 Not Found") into ResultCode and ResultString.
    void DecodeStatus(const QString& Value);
    // Stops the transfer in progress (from any thread).
    void Abort() { FAbort = true; }

protected:
    // Called while a request runs: once for every block received (Bytes > 0)
    // and at least every 100 ms otherwise (Bytes = 0).
    virtual void SockStatus(qint64 Bytes) {}
    std::atomic<bool> FAbort{false};
    // One exchange without resetting the stop flag.
    bool Perform(const QString& Method, const QString& URL);

private:
    void* FCookieShare = nullptr;  // the transfer library's cookie store
};

class TznHTTPSend : public THTTPSend {
public:
    TznHTTPSend();
    ~TznHTTPSend() override;
    QString ClassName() const override { return QStringLiteral("TznHTTPSend"); }

    // The exchange with progress, redirections (at most 15 requests) and
    // delivery of the body. A failure leaves its reason in MethodResultText.
    bool HTTPMethod(const QString& Method, const QString& URL) override;
    qint64 HeaderContentLength() const;
    TDateTime HeaderLastModified() const;  // local time; 0 when missing

    IHttpWait* GetWaitForm();
    IHttpWait* WaitForm() const { return FWaitForm; }
    void SetWaitForm(IHttpWait* Value) { FWaitForm = Value; }
    QString WaitFormText() const { return FWaitFormText; }
    void SetWaitFormText(const QString& Value);
    bool FreeWaitForm = false;
    bool ShowWaitForm = true;
    bool UseContentSize = false;
    bool ShowSpeed = true;
    bool CanRedirect = true;
    // When set, a response with a status of 400 or more counts as a failure
    // (its body is not delivered and MethodResultText names the status).
    bool FailOnHttpError = false;
    bool MethodResult() const { return FMethodResult; }
    QString MethodResultText() const { return FMethodResultText; }
    bool StoppedByUser() const { return FStoppedByUser; }
    QString ResultFileName;
    QIODevice* ResultStream = nullptr;  // not owned
    TStrings* ResultStrings = nullptr;  // not owned
    // The address that gave the last response (after redirections).
    QString FinalURL;

protected:
    void SockStatus(qint64 Bytes) override;

private:
    IHttpWait* FWaitForm = nullptr;
    std::unique_ptr<IHttpWait> FInternalWaitForm;
    QString FWaitFormText;
    bool FStoppedByUser = false;
    qint64 FLastTimestamp = 0, FStarttimestamp = 0, FReadCNT = 0;
    bool FMethodResult = false;
    QString FMethodResultText;
    void Deliver();
};

// One entry of an FTP directory listing.
class TFTPListRec : public TObject {
public:
    QString ClassName() const override { return QStringLiteral("TFTPListRec"); }
    QString Filename;
    bool Directory = false;
    bool Readable = true;
    qint64 FileSize = 0;
    TDateTime FileTime = 0;  // local time
    QString OriginalLine, Mask, Permission;
};

// Parses one line of a directory listing (MLSD facts, the Unix "ls -l" form
// or the DOS/IIS form "mm-dd-yy hh:nnAM <DIR>|size name") into Rec; false for lines that name no entry. MLSD times are UTC and
// become local time; Unix listings carry local times already.
bool ParseFTPListLine(const QString& Line, TFTPListRec& Rec, bool Mlsd);

class TFTPSend : public TObject {
public:
    TFTPSend();
    ~TFTPSend() override;
    QString ClassName() const override { return QStringLiteral("TFTPSend"); }

    QString TargetHost, TargetPort = QStringLiteral("21");
    QString UserName = QStringLiteral("anonymous"), Password = QStringLiteral("anonymous@");
    int Timeout = 300000;
    bool PassiveMode = true;
    bool BinaryMode = true;
    // Explicit AUTH TLS on the command and data connections, the server's
    // certificate verified; off by default (plain FTP).
    bool UseTLS = false;
    // Called on the transferring thread at least every 100 ms during a
    // retrieve, store or append with the bytes moved so far in this transfer.
    std::function<void(qint64 Bytes)> OnProgress;
    qint64 Transferred = 0;  // bytes moved so far by the running transfer
    // Transfers go to and from DataStream unless DirectFile is set, then
    // straight from and to the file DirectFileName.
    QByteArray DataStream;
    bool DirectFile = false;
    QString DirectFileName;
    // Set by a caller that has asked the file's size and checks what arrives:
    // a retrieve from the start then sends no SIZE of its own.
    bool SizeKnown = false;
    std::vector<std::unique_ptr<TFTPListRec>> FtpList;  // filled by List
    int ResultCode = 0;
    QString ResultString;  // the server's last answer
    QString LastError;     // why the last operation failed, naming the server

    bool Login();
    bool Logout();
    // Full listing of Directory (or names only) into FtpList.
    bool List(const QString& Directory, bool NameList);
    // The name listing of Directory as the server sent it, a name a line
    // (FtpList is left alone): for callers that look for a few names in a
    // large folder.
    bool NameListText(const QString& Directory, QByteArray& Text);
    bool RetrieveFile(const QString& FileName, bool Restore);
    bool StoreFile(const QString& FileName, bool Restore);
    bool AppendFile(const QString& FileName);
    bool RenameFile(const QString& OldName, const QString& NewName);
    bool DeleteFile(const QString& FileName);
    qint64 FileSize(const QString& FileName);  // -1 when the server refuses
    bool NoOp();
    bool ChangeWorkingDir(const QString& Directory);
    bool ChangeToParentDir();
    bool ChangeToRootDir();
    bool DeleteDir(const QString& Directory);
    bool CreateDir(const QString& Directory);
    QString GetCurrentDir() const { return FCurrentDir; }
    void Abort() { FAbort = true; }
    bool LoggedIn() const { return FLoggedIn; }
    // Sends the commands after logging in and gives the server's reply lines
    // (every reply of the session, the commands' among them); false when one
    // of them is refused.
    bool Quote(const QStringList& Commands, QStringList& Reply);
    // The modification time by MDTM (reply 213 "yyyymmddhhnnss[.fff]", UTC),
    // in UTC when AsGMT, else in local time; false when refused.
    bool ModifyTime(const QString& FileName, bool AsGMT, TDateTime& Time);
    // The size by SIZE in binary mode; -1 when refused.
    qint64 SizeBySIZE(const QString& FileName);
    // SizeBySIZE and ModifyTime in one request: Size is -1 and TimeKnown
    // false where the server refuses.
    void SizeAndModifyTime(const QString& FileName, bool AsGMT, qint64& Size, TDateTime& Time, bool& TimeKnown);
    // Whether FEAT lists "REST STREAM" (asked once per login).
    bool CanResume();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    QString FCurrentDir;
    bool FLoggedIn = false;
    int FCanResume = -1;  // -1 not asked yet
    std::atomic<bool> FAbort{false};
    QString Url(const QString& Path, bool Dir = false) const;
    QString AbsPath(const QString& Path) const;
    bool Command(const QStringList& Commands);
};

// Script-level transfers (no wait window). A response status of 400 or more
// counts as a failure.
bool SynHttpGetText(const QString& URL, TStrings* Response);
bool SynHttpGetBinary(const QString& URL, QIODevice* Response);
bool SynHttpPostBinary(const QString& URL, QIODevice* Data);
bool SynHttpPostURL(const QString& URL, const QString& URLData, QIODevice* Data);
bool SynHttpPostFile(const QString& URL, const QString& FieldName, const QString& FileName, QIODevice* Data,
                     TStrings* ResultData);
bool SynHttpPostFileForm(const QString& URL, const QString& FieldName, const QString& FileName, QIODevice* Data,
                         TStrings* FormFields, TStrings* ResultData);
bool SynFtpGetFile(const QString& IP, const QString& Port, const QString& FileName, const QString& LocalFile,
                   const QString& User, const QString& Pass);
bool SynFtpPutFile(const QString& IP, const QString& Port, const QString& FileName, const QString& LocalFile,
                   const QString& User, const QString& Pass);
bool SynFtpInterServerTransfer(const QString& FromIP, const QString& FromPort, const QString& FromFile,
                               const QString& FromUser, const QString& FromPass, const QString& ToIP,
                               const QString& ToPort, const QString& ToFile, const QString& ToUser,
                               const QString& ToPass);
// The list gets one line per entry with a TFTPListRec copy as its object and
// is set to own its objects.
bool SynFtpGetFileList(const QString& IP, const QString& Port, const QString& User, const QString& Pass,
                       const QString& Directory, TStringList* ResultList);
bool SynFtpDeleteFile(const QString& IP, const QString& Port, const QString& FileName, const QString& User,
                      const QString& Pass);
TDateTime SynFtpGetFileDateTime(const QString& IP, const QString& Port, const QString& FileName,
                                const QString& User, const QString& Pass);
qint64 SynFtpFileSize(const QString& IP, const QString& Port, const QString& FileName, const QString& User,
                      const QString& Pass);
// The multipart body the two file posts send (exposed for tests).
QByteArray SynMultipartBody(const QString& Boundary, const QString& FieldName, const QString& FileName,
                            const QByteArray& Data, TStrings* FormFields);
