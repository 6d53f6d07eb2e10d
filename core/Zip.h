#pragma once
// Archives: zip files or zip archives held in memory (libzip); tar, gzip,
// gzipped tar, bzip2, bzipped tar, cab (read only) and self-extracting zips
// (read only) through libarchive; 7z archives (libarchive) on a worker
// thread; and zlib streams (RFC 1950).
//
// An operation that takes "ZipName or ZipStream" works on the file when the
// name is not empty, else on the bytes of the stream. The type of an archive
// file is decided from its content, or from its name when it is new or empty;
// the type passed for a stream counts for that stream only (atUnknown: from
// its content). Extraction never writes outside its target folder: an entry
// with an absolute name or a ".." part raises an error and nothing of the
// archive is written; only regular files are extracted (no links).
// A wait (optional) shows the progress and the current item and stops the
// operation; the caller's progress events are called too and may stop it.
#include "core/Exceptions.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class TMyWait;
class TWaitHandle;

enum TPackType { ptNone, ptZip, ptZLib };
// A scoped enum: the colour constants clNone and clDefault share the names.
enum class TCompressionLevel { clNone, clFastest, clDefault, clMax };

enum TAbArchiveType {
    atUnknown,
    atZip,
    atSpannedZip,
    atSelfExtZip,
    atTar,
    atGzip,
    atGzippedTar,
    atCab,
    atBzip2,
    atBzippedTar
};

ORV_DECLARE_EXCEPTION(EZipError, Exception, "Ошибка архива")

// The type an archive's name suggests (atUnknown for any other name).
TAbArchiveType ArchiveTypeFromName(const QString& FileName);
// The type an archive's bytes show (atUnknown when they are none of the types).
TAbArchiveType ArchiveTypeFromContent(const QByteArray& Bytes);
// The type of an archive file: its content when it has one, else its name;
// a new file of no known name is a zip.
TAbArchiveType ArchiveTypeOfFile(const QString& FileName);

// The archive objects of the operations: the one that writes, the one that
// reads, the one that does both, and anything else (which takes no file).
enum class TZipObjectKind { Zipper, Unzipper, ZipKit, Other };
// Decides the type an operation works with. With a stream: an empty stream
// takes the type of ZipName when one is given, else ArchiveType unless it is
// atUnknown, else atZip; a stream with content takes ArchiveType unless it is
// atUnknown, else the type its content shows. Without a stream the file
// ZipName is used by a zipper, unzipper or zip kit (its type decided from the
// file); any other object raises "Нельзя назначить ZipName данному объекту
// (функция CheckZip)".
TAbArchiveType CheckZip(TZipObjectKind Kind, const QString& ZipName, const QByteArray* ZipStream,
                        TAbArchiveType ArchiveType);

// One extracted item.
struct TZipStream {
    QString FFileName;
    QByteArray Data;
};
using TZipStreamList = QList<std::shared_ptr<TZipStream>>;

// The progress events of the archive operations; setting Abort stops them.
using TAbProgressEvent = std::function<void(int Progress, bool& Abort)>;
using TAbItemProgressEvent = std::function<void(const QString& Item, int Progress, bool& Abort)>;

// Shows an archive operation's progress in its wait window (its owner) and
// stops it when the window is stopped; collects the items that reached 100 %.
class TZipWaitFormHelper : public QObject {
    Q_OBJECT
public:
    explicit TZipWaitFormHelper(QObject* Owner = nullptr);
    TAbProgressEvent FExternalProgress;
    TAbItemProgressEvent FExternalItemProgress;
    QString ResultFiles;  // joined by ";"

    void ArchiveProgress(int Progress, bool& Abort);
    void ArchiveItemProgress(const QString& Item, int Progress, bool& Abort);
};

// ---- zip and the other archive types
void ZipAddL(const QString& ZipName, QByteArray* ZipStream, const QStringList& SourceFilesList,
             const QString& BaseDirectory = QString(), bool Recurse = false, TAbArchiveType ArchiveType = atZip,
             TMyWait* WaitForm = nullptr, TAbProgressEvent OnProgress = {}, TAbItemProgressEvent OnItemProgress = {});
void ZipAdd(const QString& ZipName, const QString& SourceFileNames, const QString& BaseDirectory = QString(),
            bool Recurse = false, TMyWait* WaitForm = nullptr, TAbProgressEvent OnProgress = {},
            TAbItemProgressEvent OnItemProgress = {});
void ZipAddSF(QByteArray& ZipStream, const QString& SourceFileNames, const QString& BaseDirectory = QString(),
              bool Recurse = false, TAbArchiveType ArchiveType = atZip, TMyWait* WaitForm = nullptr,
              TAbProgressEvent OnProgress = {}, TAbItemProgressEvent OnItemProgress = {});
void ZipAddStream(const QString& ZipName, QByteArray* ZipStream, const QByteArray& SourceStream,
                  const QString& FileName, TAbArchiveType ArchiveType = atZip, TMyWait* WaitForm = nullptr,
                  TAbProgressEvent OnProgress = {}, TAbItemProgressEvent OnItemProgress = {});
// Every file below SourceDirname (or BaseDirectory when it is empty) that
// matches FileMask (";"-separated, empty = all) and not ExclusionMask, named
// relative to BaseDirectory (or SourceDirname).
void ZipAddDir(const QString& ZipName, QByteArray* ZipStream, const QString& SourceDirname,
               const QString& BaseDirectory = QString(), const QString& FileMask = QString(),
               const QString& ExclusionMask = QString(), TAbArchiveType ArchiveType = atZip,
               TMyWait* WaitForm = nullptr, TAbProgressEvent OnProgress = {},
               TAbItemProgressEvent OnItemProgress = {});
// Extracts the matching items into DirName (made with its parents); returns
// the extracted names joined by ";".
QString ZipExtract(const QString& ZipName, const QByteArray* ZipStream, const QString& DirName,
                   const QString& FileMask = QString(), const QString& ExclusionMask = QString(),
                   TAbArchiveType ArchiveType = atUnknown, TMyWait* WaitForm = nullptr,
                   TAbProgressEvent OnProgress = {}, TAbItemProgressEvent OnItemProgress = {});
// The first item matching FileName (";"-separated masks, case-insensitive;
// empty: the first item) into AOutStream; false (AOutStream untouched) when none.
bool ZipExtractSS(const QByteArray& ZipStream, QByteArray& AOutStream, const QString& FileName = QString(),
                  TAbArchiveType ArchiveType = atUnknown, TMyWait* WaitForm = nullptr);
bool ZipExtractFS(const QString& ZipName, QByteArray& AOutStream, const QString& FileName = QString(),
                  TMyWait* WaitForm = nullptr);
// Every item; returns the names joined by ";".
QString ZipExtractAllSL(const QString& ZipName, const QByteArray* ZipStream, TZipStreamList& AOutStreamList,
                        TAbArchiveType ArchiveType = atUnknown);
// Case-insensitive (Latin letters) search of an extracted item.
std::shared_ptr<TZipStream> FindStreamByName(const TZipStreamList& List, const QString& Name);

// ---- 7z
// The progress and ratio events of a 7z operation (called on its worker thread).
using TSevenZipProgressEvent = std::function<void(int64_t Value, int64_t MaxValue)>;
using TSevenZipRatioEvent = std::function<void(int64_t InSize, int64_t OutSize)>;

// Reports a 7z worker's progress to its wait window (its owner): the position
// is posted, and at most once a second the window is asked whether to stop,
// which sets the archive's cancel flag.
class TSevenZipWaitFormHelper : public QObject {
    Q_OBJECT
public:
    explicit TSevenZipWaitFormHelper(QObject* Owner = nullptr);
    TSevenZipProgressEvent FExternalProgress;
    TSevenZipRatioEvent FExternalRatio;
    std::mutex CS;
    int64_t CurrTC = 0;
    QString ResultFiles;

    // Worker thread. Cancel is the archive's cancel flag.
    void Progress(int64_t Value, int64_t MaxValue, std::atomic<bool>* Cancel);
    void Ratio(int64_t InSize, int64_t OutSize);
    // The second line of the window (worker thread).
    void SetText(const QString& Text);

private:
    std::shared_ptr<TWaitHandle> m_wait;
};

// A 7z worker: Execute runs on the thread; its failure is kept, not thrown.
class TSevenZipThread : public QThread {
    Q_OBJECT
public:
    QPointer<TMyWait> WaitForm;
    TSevenZipProgressEvent OnArchiveProgress;
    TSevenZipRatioEvent OnArchiveRatio;
    TSevenZipWaitFormHelper* Helper = nullptr;  // made by the caller on the main thread
    std::atomic<bool> Cancel{false};            // the archive's cancel flag
    bool Cancelled = false;
    bool Failed = false;
    QString Error;

protected:
    virtual void Execute() = 0;
    virtual void Cleanup() {}  // after a failure
    void run() final;
};

// Packs files into a 7z archive (the items of an existing one stay, an item
// of the same name is replaced).
class TSevenZipUpdThread : public TSevenZipThread {
    Q_OBJECT
public:
    QStringList SourceFilesList;
    QString ArchiveName, BaseDirectory;
    int64_t VolumeSize = 0;
    QString Password;
    int64_t SolidBlockSize = 0;
    unsigned DictionarySize = 0, NumberOfThreads = 0;

protected:
    void Execute() override;
    void Cleanup() override;
};

class TSevenZipExtractThread : public TSevenZipThread {
    Q_OBJECT
public:
    QString FileMask, ExclusionMask, ArchiveName, Directory, Password;
    QString ResultFiles;

protected:
    void Execute() override;
};

// VolumeSize ≠ 0 writes volumes ArchiveName + ".001", ".002"... of that size
// (extract from the first). A password is refused: this build writes no
// encrypted 7z. NumberOfThread, DictionarySize and SolidBlockSize tune the
// packer where it offers the setting.
void SevenZipAddL(const QString& ArchiveName, const QStringList& List, const QString& BaseDirectory = QString(),
                  int64_t VolumeSize = 0, const QString& Password = QString(), int64_t SolidBlockSize = 0,
                  unsigned NumberOfThread = 0, unsigned DictionarySize = 0, TMyWait* WaitForm = nullptr,
                  TSevenZipProgressEvent OnProgress = {}, TSevenZipRatioEvent OnRatio = {});
void SevenZipAdd(const QString& ArchiveName, const QString& SourceFileNames, const QString& BaseDirectory = QString(),
                 int64_t VolumeSize = 0, const QString& Password = QString(), int64_t SolidBlockSize = 0,
                 unsigned NumberOfThread = 0, unsigned DictionarySize = 0, TMyWait* WaitForm = nullptr,
                 TSevenZipProgressEvent OnProgress = {}, TSevenZipRatioEvent OnRatio = {});
// Every file of the SourceDirectories (";"-separated, searched recursively)
// that matches FileMask and not ExclusionMask.
void SevenZipAddDir(const QString& ArchiveName, const QString& SourceDirectories,
                    const QString& BaseDirectory = QString(), const QString& FileMask = QString(),
                    const QString& ExclusionMask = QString(), int64_t VolumeSize = 0,
                    const QString& Password = QString(), int64_t SolidBlockSize = 0, unsigned NumberOfThread = 0,
                    unsigned DictionarySize = 0, TMyWait* WaitForm = nullptr, TSevenZipProgressEvent OnProgress = {},
                    TSevenZipRatioEvent OnRatio = {});
QString SevenZipExtract(const QString& ArchiveName, const QString& Directory, const QString& FileMask = QString(),
                        const QString& ExclusionMask = QString(), const QString& Password = QString(),
                        TMyWait* WaitForm = nullptr, TSevenZipProgressEvent OnProgress = {},
                        TSevenZipRatioEvent OnRatio = {});
// The packed name of a file for SevenZipAdd: relative to BaseDirectory when
// inside it, else the full path without ":" and without the leading "/".
QString SevenZipPackedName(const QString& FileName, const QString& BaseDirectory);

// ---- zlib
void CompressStream(const QByteArray& InStream, QByteArray& OutStream, TCompressionLevel Level = TCompressionLevel::clDefault);
// Raises "buffer error" for empty input and a zlib error for damaged data.
void DecompressStream(const QByteArray& InStream, QByteArray& OutStream);
void CompressStringToStream(const QString& AString, QByteArray& Stream, TCompressionLevel Level = TCompressionLevel::clDefault);
QString DecompressStreamToString(const QByteArray& Stream);

class TCustomIniFile;
// A settings object's whole text, compressed; and back (its content replaced).
void CompressIniToStream(TCustomIniFile& Ini, QByteArray& Stream, TCompressionLevel Level = TCompressionLevel::clDefault);
void DecompressIniFromStream(const QByteArray& Stream, TCustomIniFile& Ini);

// Whether an archive entry name stays inside its folder (no absolute name,
// drive, or ".." part).
bool IsSafeArchiveEntryName(const QString& Name);
