#pragma once
// File and folder helpers: temporary folders, unique names, name cleaning,
// masks, sizes, lists, text lines, and the clean-up of old files.
#include <QString>
#include <QStringList>
#include <cstdint>

class QIODevice;

// Kind of suffix of a generated unique name.
enum TNameType { ntRandomNumber = 0, ntNumber = 1, ntSysDateTime = 2, ntGUID = 3 };

QString IncludeTrailingPathDelimiter(const QString& Path);

// Temporary folders ------------------------------------------------------
// The process-wide temporary-folder setting (local setting "LocalTempDir";
// empty by default). The settings store feeds it at start-up.
QString LocalTempDirSetting();
void SetLocalTempDirSetting(const QString& Value);

// The system's temporary folder with a trailing delimiter (created when missing).
QString GetTempDir();
// The configured temporary folder ("%USERNAME%" expanded, created), else GetTempDir.
QString GetLocalTempDir();
// GetLocalTempDir + "_TMPPack_" (no trailing delimiter), created; files older
// than 3 whole days are deleted from it.
QString GetTempPackFolder();
inline QString GetTempFolder() { return GetLocalTempDir(); }
inline QString GetSystemTempFolder() { return GetTempDir(); }

// Unique names -------------------------------------------------------------
// Directory + Predicate + suffix (+ "." + Ext) that does not exist. Directory
// "?" or empty means GetLocalTempDir.
QString GetUniqueFileName1(const QString& Directory, const QString& Predicate, const QString& Ext,
                           TNameType NameType = ntRandomNumber);
// The same for a folder (trailing delimiter, no extension); CreateUniqueDir creates it.
QString GetUniqueDirName(const QString& Directory, const QString& Predicate, TNameType NameType = ntRandomNumber);
QString CreateUniqueDir(const QString& Directory, const QString& Predicate, TNameType NameType = ntRandomNumber);
// Directory + name + "_1" + ext, "_2"... (or a time stamp); "zn" for an empty name.
QString GetUniqueFileName(const QString& Directory, const QString& FileName, bool UseCurrentTimeInFileName = false);
// Other names of the same two routines.
inline QString GetUniqueFileName(const QString& Folder, const QString& Prefix, const QString& Ext, TNameType Kind)
{
    return GetUniqueFileName1(Folder, Prefix, Ext, Kind);
}
inline QString GetNextFreeFileName(const QString& Directory, const QString& FileName, bool UseCurrentTime = false)
{
    return GetUniqueFileName(Directory, FileName, UseCurrentTime);
}

// Names and paths -------------------------------------------------------------
// True for "/x", "C:\x", "C:/x" and network paths "\\host\x" / "//host/x".
bool IsAbsolutePath(const QString& Path);
inline bool IsFullPath(const QString& Path) { return IsAbsolutePath(Path); }
QString NormalizeDirPath(const QString& Path);
QString ExtractFileNameWithoutExt(const QString& FileName, bool WithPath = false);
inline QString ExtractFileNameNoExt(const QString& FileName, bool WithPath = false)
{
    return ExtractFileNameWithoutExt(FileName, WithPath);
}
// Every character that is no letter, digit or one of " .$%-_@~`!(){}^#&+,;=[]'"
// becomes "_"; with AllowPath the path characters ":", "\" and "/" stay.
QString CorrectFileName(const QString& FileName, bool AllowPath = false);
inline QString MakeValidFileName(const QString& FileName, bool WithPath = false)
{
    return CorrectFileName(FileName, WithPath);
}
// True when Masks (";"-separated) is empty or one of its masks matches the name.
bool FileMatchesMasks(const QString& FileName, const QString& Masks, bool CaseSensitive = false);

// File facts -------------------------------------------------------------------
int64_t GetFileSize(const QString& FileName);  // -1 when not found
inline int64_t GetFileSize64(const QString& FileName) { return GetFileSize(FileName); }
int64_t GetDirSize(const QString& Directories, const QString& Mask = QString(), const QString& ExclusionMask = QString(),
                   bool SubDirs = true);
inline int64_t GetFilesSize(const QString& Dirs, const QString& Mask = QString(), const QString& Excl = QString(),
                            bool Recurse = true)
{
    return GetDirSize(Dirs, Mask, Excl, Recurse);
}
// True when the file exists, can be read and no other holder has it locked.
bool CanExclusiveOpen(const QString& FileName);
inline bool IsFileNotLocked(const QString& FileName) { return CanExclusiveOpen(FileName); }
// Whether the device holds Bytes at Position (its position is restored).
bool StreamHasBytesAt(QIODevice* Stream, const QByteArray& Bytes, int64_t Position = 0);
// The whole text (LineNo 0) or line LineNo (1-based) of a text file. A relative
// name is looked for beside the program, then in the data folder.
QString LoadTextFileLine(const QString& FileName, int LineNo = 0);

// Lists ------------------------------------------------------------------------------
// Raises when List is null. Files of sub-folders come before the folder's own.
void GetFileList(const QString& Directories, QStringList* List, const QString& Mask = QStringLiteral("*"),
                 const QString& BaseDir = QString(), bool Append = false, double MinDate = 0, bool WithExt = true,
                 bool ShowAccessTime = false, bool SubDirs = false, bool ReturnFullPath = true,
                 const QString& ExclusionMask = QString());
void GetFileListSimple(const QString& Directories, QStringList* List, const QString& Mask = QStringLiteral("*"),
                       double MinDate = 0, bool WithExt = true, bool ShowAccessTime = false, bool SubDirs = false,
                       bool ReturnFullPath = true);
void GetDirList(const QString& Directory, QStringList* List, const QString& Mask = QStringLiteral("*"),
                bool Append = false, bool ShowAccessTime = false, int SubDirsLevel = 10000, bool ReturnFullPath = true,
                const QString& ExclusionMask = QString());
bool DeleteFilesByMask(const QString& Mask, bool StopOnError = false);

// Clean-up ---------------------------------------------------------------------------
// Deletes files older than Days from the tree and removes emptied folders.
bool ClearAndDelDirs(const QString& DirName, int Days, bool WithSubDirs, bool DeleteSubDirsInRoot, bool DeleteRootDir);
// The same on a thread of its own; returns at once.
void ClearAndDelDirsThreaded(const QString& DirName, int Days, bool WithSubDirs, bool DeleteSubDirsInRoot,
                             bool DeleteRootDir);
// Deletes a folder with all its files and sub-folders; true when it is gone.
bool RemoveDirTree(const QString& Folder);

// A file time as the 64-bit count of 100-ns steps since 1601-01-01 UTC.
uint64_t DateTimeToFileTime(const class QDateTime& Time);
