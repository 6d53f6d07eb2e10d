#pragma once
// The file catalogue kept in the database (table DB_FILES): report templates,
// scripts and program files shared by every workstation. Names are path-like
// with "\" as the folder delimiter and are compared without regard to case.
// Contents are stored as they are, zipped (one entry under the bare file
// name) or zlib-deflated; FILESIZE is the size before packing.
#include "core/DateTime.h"
#include "core/Zip.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

class TClientDataSet;
class TCustomIniFile;
class TFbDatabase;
class TStrings;

// The catalogue as the data module offers it to windows, scripts and the
// upgrade. Database errors propagate (a lost connection never reads as a
// missing file).
class IDBFilesInterface {
public:
    virtual ~IDBFilesInterface() = default;
    // The ID of the file, 0 when there is none.
    virtual int64_t DBFileID(const QString& DBFileName) = 0;
    virtual bool DBFileExists(const QString& DBFileName) = 0;
    // Raises "Файл '<name>' не найден в файловой базе" when missing.
    virtual void DbFileCheckExists(const QString& DBFileName) = 0;
    virtual TDateTime DBFileDT(const QString& DBFileName) = 0;
    virtual TDateTime DBFileREGDT(const QString& DBFileName) = 0;
    // For a missing name: the sum over the names beginning with it.
    virtual int64_t DBFileSize(const QString& DBFileName) = 0;
    virtual int64_t DBFileRealSize(const QString& DBFileName) = 0;
    // The names matching the mask ("*" any text; empty = all), by upper-case name.
    virtual void DBFileList(const QString& DBFileMask, QStringList& List) = 0;
    // The same with ID, FILENAME, FILESIZE, REALSIZE, DT and REGDT into Dest.
    virtual void DbFileList(const QString& DBFileMask, TClientDataSet* Dest) = 0;
    virtual void DBFileToStream(const QString& DBFileName, QByteArray& Stream) = 0;
    virtual void DBFileFromStream(const QString& DBFileName, const QByteArray& Stream, TDateTime FileAge = 0,
                                  TPackType PackType = ptNone) = 0;
    // Creates the target's folders.
    virtual void DBFileToFile(const QString& DBFileName, const QString& FileName) = 0;
    // Stores the disk file with its modification date.
    virtual void DBFileFromFile(const QString& DBFileName, const QString& FileName, TPackType PackType = ptNone) = 0;
    virtual void DBFileToStrings(const QString& DBFileName, TStrings& Strings) = 0;
    virtual void DBFileFromStrings(const QString& DBFileName, TStrings& Strings, TPackType PackType = ptNone,
                                   TDateTime FileAge = 0) = 0;
    virtual void DBFileToIni(const QString& DBFileName, TCustomIniFile& Ini) = 0;
    virtual void DBFileFromIni(const QString& DBFileName, TCustomIniFile& Ini, TPackType PackType = ptNone,
                               TDateTime FileAge = 0) = 0;
    // An existing target raises "Файл с предлагаемым именем <name> уже
    // существует" (Copy deletes it first when ReplaceExisting).
    virtual void DBFileCopy(const QString& DBFileName, const QString& NewFileName, bool ReplaceExisting) = 0;
    virtual void DBFileRename(const QString& DBFileName, const QString& NewFileName) = 0;
    virtual void DBFileDelete(const QString& DBFileName) = 0;
};

// The catalogue's folder delimiter.
inline constexpr QChar DBFilePathDelimiter = u'\\';
// The canonical form of a name: trimmed; ":", "/" and "\" become the
// delimiter; doubled delimiters collapse; characters no file name may hold
// become "_"; leading delimiters go.
QString DBFileCheckName(const QString& DBFileName);
// The part after the last delimiter.
QString DBFileExtractFileName(const QString& DBFileName);
// The LIKE pattern of a mask: upper case, "*" as "%", empty as "%".
QString DBFileMaskToLike(const QString& DBFileMask);
// Packs and unpacks a content as the catalogue stores it.
QByteArray DBFilePack(const QByteArray& Data, TPackType PackType, const QString& DBFileName);
// Raises "Не удалось распаковать содержимое файла" for a damaged content.
QByteArray DBFileUnpack(const QByteArray& Data, int PackedType);

// The catalogue over one connection; each change runs in a write transaction
// of its own, reads in a read transaction of their own.
class TDBFiles : public IDBFilesInterface {
public:
    explicit TDBFiles(TFbDatabase* DB) : m_db(DB) {}

    int64_t DBFileID(const QString& DBFileName) override;
    bool DBFileExists(const QString& DBFileName) override;
    void DbFileCheckExists(const QString& DBFileName) override;
    TDateTime DBFileDT(const QString& DBFileName) override;
    TDateTime DBFileREGDT(const QString& DBFileName) override;
    int64_t DBFileSize(const QString& DBFileName) override;
    int64_t DBFileRealSize(const QString& DBFileName) override;
    void DBFileList(const QString& DBFileMask, QStringList& List) override;
    void DbFileList(const QString& DBFileMask, TClientDataSet* Dest) override;
    void DBFileToStream(const QString& DBFileName, QByteArray& Stream) override;
    void DBFileFromStream(const QString& DBFileName, const QByteArray& Stream, TDateTime FileAge = 0,
                          TPackType PackType = ptNone) override;
    void DBFileToFile(const QString& DBFileName, const QString& FileName) override;
    void DBFileFromFile(const QString& DBFileName, const QString& FileName, TPackType PackType = ptNone) override;
    void DBFileToStrings(const QString& DBFileName, TStrings& Strings) override;
    void DBFileFromStrings(const QString& DBFileName, TStrings& Strings, TPackType PackType = ptNone,
                           TDateTime FileAge = 0) override;
    void DBFileToIni(const QString& DBFileName, TCustomIniFile& Ini) override;
    void DBFileFromIni(const QString& DBFileName, TCustomIniFile& Ini, TPackType PackType = ptNone,
                       TDateTime FileAge = 0) override;
    void DBFileCopy(const QString& DBFileName, const QString& NewFileName, bool ReplaceExisting) override;
    void DBFileRename(const QString& DBFileName, const QString& NewFileName) override;
    void DBFileDelete(const QString& DBFileName) override;

private:
    TDateTime DateOf(const QString& DBFileName, const char* Column);
    int64_t SizeOf(const QString& DBFileName, const QString& Expr);
    TFbDatabase* m_db;
};
