#pragma once
// The zip kit of scripts: an open zip archive with its items (libzip).
#include "core/Object.h"
#include "core/Zip.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

// Every change (add, delete, freshen, move, replace) is written to the
// archive at once; Save writes what is left and reads the items again.
class TAbZipKit;

enum TAbArchiveAction { aaFailed, aaNone, aaAdd, aaDelete, aaFreshen, aaMove, aaReplace, aaStreamAdd };
// Bits of the extract and store options (sets of the scripts).
enum { eoCreateDirs = 1, eoRestorePath = 2 };
enum { soStripDrive = 1, soStripPath = 2, soRemoveDots = 4, soRecurse = 8, soFreshen = 16, soReplace = 32 };

class TAbArchiveItem : public TObject {
public:
    QString ClassName() const override { return QStringLiteral("TAbArchiveItem"); }
    QString FileName;      // the stored name with its path ("a/b.txt")
    QString DiskFileName;  // the file it came from or goes to
    int64_t CompressedSize = 0, UncompressedSize = 0;
    uint32_t CRC32 = 0, ExternalFileAttributes = 0;
    bool IsEncrypted = false, Tagged = false;
    TAbArchiveAction Action = aaNone;
    uint16_t LastModFileDate = 0, LastModFileTime = 0;  // DOS date and time words
    QString StoredKey;     // the name the archive holds it under (FileName may be changed)

    QString StoredPath() const;  // the folder part of FileName ("" or "a/")
    QString DiskPath() const;
    QDateTime LastModTimeAsDateTime() const;
    // Masks are ";"-separated, compared without regard to case; a mask without
    // a folder also matches the name without its folder.
    bool MatchesDiskName(const QString& FileMask) const;
    bool MatchesStoredName(const QString& FileMask) const;
    bool MatchesStoredNameEx(const QString& FileMask) const;
};

class TAbZipKit : public TObject {
public:
    TAbZipKit();
    ~TAbZipKit() override;
    QString ClassName() const override { return QStringLiteral("TAbZipKit"); }

    QString BaseDirectory;  // files are added from and extracted into it
    int ExtractOptions = eoCreateDirs;
    int StoreOptions = soStripDrive | soRemoveDots;
    int DeflationOption = 1;  // doNormal
    bool Spanned() const { return false; }
    QString FileName() const { return FFileName; }
    bool Active() const { return !FFileName.isEmpty(); }
    int Count() const { return int(FItems.size()); }
    TAbArchiveItem* Item(int Index) const;

    // Opens (a missing file: a new, empty archive made on the first change).
    void OpenArchive(const QString& aFileName);
    void CloseArchive();
    void Save();

    void ExtractAt(int Index, const QString& NewName);
    void ExtractFiles(const QString& FileMask);
    void ExtractFilesEx(const QString& FileMask, const QString& ExclusionMask);
    void ExtractTaggedItems();
    void ExtractToStream(const QString& aFileName, QByteArray& ToStream);
    // Reads the tagged items through (their checksums); a damaged one raises.
    void TestTaggedItems();
    void AddFiles(const QString& FileMask, int SearchAttr);
    void AddFilesEx(const QString& FileMask, const QString& ExclusionMask, int SearchAttr);
    void AddFromStream(const QString& NewName, const QByteArray& FromStream);
    void DeleteAt(int Index);
    void DeleteFiles(const QString& FileMask);
    void DeleteFilesEx(const QString& FileMask, const QString& ExclusionMask);
    void DeleteTaggedItems();
    // Items whose disk file is newer than the stored copy get its content.
    void FreshenFiles(const QString& FileMask);
    void FreshenFilesEx(const QString& FileMask, const QString& ExclusionMask);
    void FreshenTaggedItems();
    // Gives the item the stored name NewStoredPath.
    void Move(TAbArchiveItem* aItem, const QString& NewStoredPath);
    // Stores the item's disk file again under its name.
    void Replace(TAbArchiveItem* aItem);
    void ClearTags();
    int FindFile(const QString& aFileName) const;
    void TagItems(const QString& FileMask);
    void UnTagItems(const QString& FileMask);

private:
    void CheckOpen() const;
    void Apply(const std::function<void(void*)>& Change);
    void Reload();
    QByteArray ReadItem(const TAbArchiveItem* Item) const;
    void ExtractItem(const TAbArchiveItem* Item, const QString& Target) const;
    QString TargetOf(const TAbArchiveItem* Item) const;
    QString DiskFileOf(const TAbArchiveItem* Item) const;
    QList<TAbArchiveItem*> Matching(const QString& FileMask, const QString& ExclusionMask) const;
    void Freshen(const QList<TAbArchiveItem*>& Items);
    void Extract(const QList<TAbArchiveItem*>& Items) const;
    QList<TAbArchiveItem*> TaggedItems() const;
    void Delete(const QList<TAbArchiveItem*>& Items);

    QString FFileName;
    std::vector<std::unique_ptr<TAbArchiveItem>> FItems;
};
