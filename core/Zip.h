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
// archive is written; only regular files are extracted: folders are made as
// their files need them, and links (symbolic or hard) and devices are
// skipped, leaving nothing. Extraction streams each item to disk and stops
// at the limits its caller gives (TArchiveLimits); the files are moved into
// the target folder only when the whole archive has been read, so that a
// damaged or refused archive leaves nothing there.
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
// An archive refused by the limits of its extraction; the message names it.
ORV_DECLARE_EXCEPTION(EArchiveLimit, EZipError, "Архив превышает допустимые размеры")
// An encrypted archive given no password or a wrong one.
ORV_DECLARE_EXCEPTION(EArchivePassword, EZipError, "Неверный пароль архива")

// What one extraction may unpack, set by its caller: the bytes of all its
// items, of any one item, and the number of items (0: no limit of that
// kind). Whatever the limits, an item or a whole archive that unpacks to more
// than kMaxArchiveRatio times the packed bytes read for it is refused once it
// has given kArchiveRatioGrace bytes: a small archive never grows into
// gigabytes on disk or in memory.
struct TArchiveLimits {
    int64_t TotalBytes = int64_t(8) << 30;
    int64_t EntryBytes = int64_t(4) << 30;
    int64_t Entries = 100000;
};
inline constexpr int64_t kMaxArchiveRatio = 200;
inline constexpr int64_t kArchiveRatioGrace = int64_t(1) << 20;
// The limits of the operations that hand items back in memory.
TArchiveLimits InMemoryArchiveLimits();

// Counts what one extraction unpacks and raises EArchiveLimit, naming the
// archive, when it passes its limits.
class TArchiveMeter {
public:
    TArchiveMeter(const QString& Archive, const TArchiveLimits& Limits, int64_t PackedSize);
    const QString& Archive() const { return m_archive; }
    // The number of items, when the archive tells it at the start.
    void CheckEntryCount(int64_t Count) const;
    // A further item (counted whether it is extracted or not).
    void NextEntry(const QString& Name);
    // The sizes an item declares before it is read (-1: not told).
    void CheckDeclared(int64_t Size, int64_t Packed) const;
    // Bytes of the current item unpacked; the packed bytes read so far for
    // the item and for the whole archive when they are known (-1: not).
    void Unpacked(int64_t Bytes, int64_t ItemPacked = -1, int64_t ArchivePacked = -1);
    int64_t Total() const { return m_total; }

private:
    [[noreturn]] void Refuse(const QString& Why) const;
    QString m_archive, m_item;
    TArchiveLimits m_limits;
    int64_t m_packedSize, m_entries = 0, m_itemBytes = 0, m_total = 0;
};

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
                   TAbProgressEvent OnProgress = {}, TAbItemProgressEvent OnItemProgress = {},
                   const TArchiveLimits& Limits = TArchiveLimits());
// The operations below hand items back in memory, within
// InMemoryArchiveLimits(); a shortage of memory raises EZipError.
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
    std::shared_ptr<Exception> Failure;  // the failure as it was raised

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
    TArchiveLimits Limits;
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
// Any archive libarchive reads (7z, zip, tar...), from its first volume. An
// encrypted 7z, which libarchive cannot read, is read by 7-Zip's program
// (7zz, else 7z or 7za on the search path) with the password handed on its
// standard input, never on a command line; a wrong or missing password
// raises EArchivePassword "Неверный пароль архива «name»". An item 7-Zip
// packed from a pipe is a file; one without a name is extracted under the
// archive's name without its extension ("piped.7z": "piped"), as 7-Zip does.
QString SevenZipExtract(const QString& ArchiveName, const QString& Directory, const QString& FileMask = QString(),
                        const QString& ExclusionMask = QString(), const QString& Password = QString(),
                        TMyWait* WaitForm = nullptr, TSevenZipProgressEvent OnProgress = {},
                        TSevenZipRatioEvent OnRatio = {}, const TArchiveLimits& Limits = TArchiveLimits());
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
