#pragma once
// The FTP operations of the transfer thread and of scripts, over one client
// (TFTPSend, libcurl) in three configurations kept for older scripts:
// - ftpEnIndy and ftpEnSynapse read the parsed listing (MLSD, Unix or DOS
//   form) and resume with REST/APPE when the server's FEAT lists
//   "REST STREAM"; Synapse raises its own texts where a request fails.
// - ftpEnICS reads the name listing and tells files from folders by SIZE,
//   never resumes, and answers 0 where SIZE or MDTM fail.
// Setting the engine makes a new, unconnected client.
#include "core/DateTime.h"
#include "core/Exceptions.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TFTPSend;
class TStrings;

enum TFTPEngine { ftpEnIndy = 0, ftpEnSynapse = 1, ftpEnICS = 2 };

class ExceptionZnFtpThread : public Exception {
public:
    using Exception::Exception;
    QString ClassName() const override { return QStringLiteral("ExceptionZnFtpThread"); }
};

// The path with blanks trimmed and its separator ("\" when it holds one, else
// "/") appended unless it ends with it; an empty path stays empty.
QString IncludeRemoteSeparator(const QString& Path);

class TznFTPClient {
public:
    explicit TznFTPClient(TFTPEngine Engine = ftpEnIndy);
    virtual ~TznFTPClient();

    TFTPEngine Engine() const { return m_engine; }
    // Frees the client (closing its session) and makes a new one of the kind.
    void SetEngine(TFTPEngine Value);

    // Find remote files and folders by listing (else by MDTM).
    bool CanUseList = true;

    bool Connect();
    bool Connected() const;
    void SetConnected(bool Value);
    int64_t Size(const QString& FileName);
    TDateTime FileDate(const QString& FileName, bool AsGMT = false);
    // Size and FileDate (local time) asked in one request; DateKnown is
    // false where the server gave no time (FileDate then gives the
    // engine's answer).
    int64_t SizeAndDate(const QString& FileName, TDateTime& Date, bool& DateKnown);
    void Delete(const QString& FileName);
    void MakeDir(const QString& DirName);
    void RemoveDir(const QString& DirName);
    void Rename(const QString& SourceFile, const QString& DestFile);
    void ChangeDir(const QString& DirName);
    void ChangeDirUp();
    void Noop();
    void Abort();
    bool FTPCanResume();
    // The listing lines of Dir (details: the full lines, else the names),
    // only those matching Template when one is given.
    void List(TStrings* Dest, const QString& Dir, bool Details, const QString& Template = QString());
    void GetFileList(QStringList& Dest, const QString& Dir, const QString& Template = QString());
    void GetDirList(QStringList& Dest, const QString& Dir);
    // Those of Names (in upper case) that name files in Dir, compared in upper
    // case, as GetFileList would find them; from the name listing and a size
    // probe of the names found, so the cost does not grow with the details
    // of a large folder.
    QStringList FilesAmong(const QString& Dir, const QStringList& Names);
    bool DirExists(const QString& DirName);
    void ForceDir(const QString& DirName);
    int64_t DirSize(const QString& DirName, const QString& Template = QString(), bool Recurse = true);

    // Transfers of one file between Remote and the local file Local, from the
    // end of what is there when Resume.
    void Download(const QString& Remote, const QString& Local, bool Resume);
    void Upload(const QString& Local, const QString& Remote, bool Resume);

    QString GetCurrHost() const;
    QString GetCurrPort() const;
    QString GetCurrUsername() const;
    QString GetCurrPassword() const;
    bool GetCurrPassive() const;
    bool GetCurrUseTLS() const;
    void SetCurrHost(const QString& Value);
    void SetCurrPort(const QString& Value);
    void SetCurrUsername(const QString& Value);
    void SetCurrPassword(const QString& Value);
    void SetCurrPassive(bool Value);
    void SetCurrUseTLS(bool Value);

    // Bytes of the running transfer so far, on the transferring thread.
    std::function<void(int64_t Bytes)> OnTransferProgress;

    TFTPSend* Client() const { return m_ftp.get(); }

private:
    struct Item {
        QString name;
        bool dir = false;
        int64_t size = -1;  // -1 when the listing gives none
    };
    TFTPSend& Ftp() const;
    [[noreturn]] void Fail(const QString& SynapseText) const;
    std::vector<Item> Items(const QString& Dir);
    static QString LastPathPart(const QString& Name);

    TFTPEngine m_engine = ftpEnIndy;
    std::unique_ptr<TFTPSend> m_ftp;
};
