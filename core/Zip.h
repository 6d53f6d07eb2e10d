#pragma once
// Archives: zip files or zip archives held in memory (libzip), 7z archives
// (libarchive), and zlib streams (RFC 1950).
//
// An operation that takes "ZipName or ZipStream" works on the file when the
// name is not empty, else on the bytes of the stream. Extraction never writes
// outside its target folder: an entry with an absolute name or a ".." part
// raises an error and nothing of the archive is written.
// A wait (optional) shows the current item and stops the operation.
#include "core/Exceptions.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class TMyWait;

enum TPackType { ptNone, ptZip, ptZLib };
// A scoped enum: the colour constants clNone and clDefault share the names.
enum class TCompressionLevel { clNone, clFastest, clDefault, clMax };

ORV_DECLARE_EXCEPTION(EZipError, Exception, "Ошибка архива")

// One extracted item.
struct TZipStream {
    QString FFileName;
    QByteArray Data;
};
using TZipStreamList = QList<std::shared_ptr<TZipStream>>;

// ---- zip
void ZipAddL(const QString& ZipName, QByteArray* ZipStream, const QStringList& SourceFilesList,
             const QString& BaseDirectory = QString(), bool Recurse = false, TMyWait* WaitForm = nullptr);
void ZipAdd(const QString& ZipName, const QString& SourceFileNames, const QString& BaseDirectory = QString(),
            bool Recurse = false, TMyWait* WaitForm = nullptr);
void ZipAddSF(QByteArray& ZipStream, const QString& SourceFileNames, const QString& BaseDirectory = QString(),
              bool Recurse = false, TMyWait* WaitForm = nullptr);
void ZipAddStream(const QString& ZipName, QByteArray* ZipStream, const QByteArray& SourceStream,
                  const QString& FileName, TMyWait* WaitForm = nullptr);
// Every file below SourceDirname (or BaseDirectory when it is empty) that
// matches FileMask (";"-separated, empty = all) and not ExclusionMask, named
// relative to BaseDirectory (or SourceDirname).
void ZipAddDir(const QString& ZipName, QByteArray* ZipStream, const QString& SourceDirname,
               const QString& BaseDirectory = QString(), const QString& FileMask = QString(),
               const QString& ExclusionMask = QString(), TMyWait* WaitForm = nullptr);
// Extracts the matching items into DirName (made with its parents); returns
// the extracted names joined by ";".
QString ZipExtract(const QString& ZipName, const QByteArray* ZipStream, const QString& DirName,
                   const QString& FileMask = QString(), const QString& ExclusionMask = QString(),
                   TMyWait* WaitForm = nullptr);
// The first item matching FileName (";"-separated masks, case-insensitive;
// empty: the first item) into AOutStream; false (AOutStream untouched) when none.
bool ZipExtractSS(const QByteArray& ZipStream, QByteArray& AOutStream, const QString& FileName = QString(),
                  TMyWait* WaitForm = nullptr);
bool ZipExtractFS(const QString& ZipName, QByteArray& AOutStream, const QString& FileName = QString(),
                  TMyWait* WaitForm = nullptr);
// Every item; returns the names joined by ";".
QString ZipExtractAllSL(const QString& ZipName, const QByteArray* ZipStream, TZipStreamList& AOutStreamList);
// Case-insensitive (Latin letters) search of an extracted item.
std::shared_ptr<TZipStream> FindStreamByName(const TZipStreamList& List, const QString& Name);

// ---- 7z
void SevenZipAddL(const QString& ArchiveName, const QStringList& List, const QString& BaseDirectory = QString(),
                  const QString& Password = QString(), TMyWait* WaitForm = nullptr);
void SevenZipAdd(const QString& ArchiveName, const QString& SourceFileNames, const QString& BaseDirectory = QString(),
                 const QString& Password = QString(), TMyWait* WaitForm = nullptr);
QString SevenZipExtract(const QString& ArchiveName, const QString& Directory, const QString& FileMask = QString(),
                        const QString& ExclusionMask = QString(), const QString& Password = QString(),
                        TMyWait* WaitForm = nullptr);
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
