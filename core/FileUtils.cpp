/*
 * Builds unique paths, takes path text apart, and lists, measures, reads and removes files. Name
 * filters go through maskMatches, one mask at a time, with semicolon lists cut up by splitList
 * beforehand. The listing functions check their arguments once and pass them to recursive helpers
 * that append to the caller's list. An empty directory given to the unique name functions means
 * the local temp folder, whose setting is process-wide and read under a mutex. Most failures come
 * back as return values, while LoadTextFileLine and the listing functions throw.
 */
#include "core/FileUtils.h"
#include "core/FileError.h"

#include "core/AnsiCodec.h"
#include "core/DataFolder.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QUuid>

#include <cmath>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include "core/CoreHelpers.h"

namespace {
// Guards g_localTempDir. It is held only while the string is copied in or out, not while folders
// are created.
QMutex g_tempLock;
QString g_localTempDir;

bool isPathDelim(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}


// Blank parts are dropped, so "*.a; ;*.b" gives two entries. The caller decides what an empty
// result means: FileMatchesMasks accepts the name, GetFileList falls back to "*" for masks and
// visits nothing for directories.
QStringList splitList(const QString& text)
{
    QStringList out;
    for (const QString& part : text.split(QLatin1Char(';'))) {
        const QString t = part.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

// Wildcard match with "*" and "?", the way file masks are matched.
bool wildMatch(const QChar* n, const QChar* nEnd, const QChar* m, const QChar* mEnd, Qt::CaseSensitivity cs)
{
    // The place to return to after a mismatch: starM is the mask just past the last star, starN
    // the first name character that star does not cover yet.
    const QChar* starM = nullptr;
    const QChar* starN = nullptr;
    while (n != nEnd) {
        if (m != mEnd && *m == QLatin1Char('*')) {
            starM = ++m;
            starN = n;
            continue;
        }
        if (m != mEnd && (*m == QLatin1Char('?')
                          || (cs == Qt::CaseSensitive ? *m == *n : m->toCaseFolded() == n->toCaseFolded()))) {
            ++m;
            ++n;
            continue;
        }
        // Let the last star take one more character and try the rest of the mask again. For
        // "ab.txt" and "*.txt" the star covers nothing, then "a", then "ab", after which ".txt"
        // fits to the end. Earlier stars need no second try, since the last one can take up the
        // same characters.
        if (starM) {
            m = starM;
            n = ++starN;
            continue;
        }
        return false;
    }
    // The name is used up here. Leftover stars can stand for nothing; any other mask character
    // means no match.
    while (m != mEnd && *m == QLatin1Char('*'))
        ++m;
    return m == mEnd;
}

bool maskMatches(const QString& name, const QString& mask, bool caseSensitive)
{
    if (mask.isEmpty() || mask == QLatin1String("*") || mask == QLatin1String("*.*"))
        return true;
    // A name without a dot is first tried with one added, so "*." finds "README". The plain name
    // is tried second, because the mask "README" would not match "README.".
    QString n = name;
    if (!n.contains(QLatin1Char('.')))
        n += QLatin1Char('.');
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    return wildMatch(n.constData(), n.constData() + n.size(), mask.constData(), mask.constData() + mask.size(), cs)
        || (n != name && wildMatch(name.constData(), name.constData() + name.size(), mask.constData(),
                                   mask.constData() + mask.size(), cs));
}

// Blank or "?" selects the local temp folder, which is created if needed; a given directory only
// gets its closing delimiter and is not created.
QString resolveDirectory(const QString& Directory)
{
    const QString d = Directory.trimmed();
    if (d.isEmpty() || d == QLatin1String("?"))
        return GetLocalTempDir();
    return IncludeTrailingPathDelimiter(d);
}

QString timeSuffix()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd.hh.mm.ss.zzz"));
}

bool pathExists(const QString& p)
{
    // exists() follows links and is false for a link whose target is gone, yet such a name is
    // still taken.
    return QFileInfo::exists(p) || QFileInfo(p).isSymLink();
}

TDateTime fileDate(const QFileInfo& fi)
{
    return QDateTimeToDateTime(fi.lastModified());
}

QDateTime creationTime(const QFileInfo& fi)
{
    // Not every file system records a birth time; the metadata change time then stands in for it.
    QDateTime t = fi.birthTime();
    if (!t.isValid())
        t = fi.metadataChangeTime();
    return t;
}

QString accessTimes(const QFileInfo& fi)
{
    // The two numbers, last read and creation, are joined with no separator. An invalid time
    // contributes "0".
    return QString::number(DateTimeToFileTime(fi.lastRead())) + QString::number(DateTimeToFileTime(creationTime(fi)));
}
}  // namespace

QString IncludeTrailingPathDelimiter(const QString& Path)
{
    // An empty path stays empty: adding a slash would turn "no path" into the root folder.
    // fileListImpl relies on this for its empty prefix.
    if (Path.isEmpty() || isPathDelim(Path.back()))
        return Path;
    return Path + QLatin1Char('/');
}

uint64_t DateTimeToFileTime(const QDateTime& Time)
{
    if (!Time.isValid())
        return 0;
    // 11644473600 seconds lie between 1601-01-01 and 1970-01-01.
    const qint64 ms = Time.toMSecsSinceEpoch() + qint64(11644473600LL) * 1000;
    // The result counts steps of 100 nanoseconds, 10000 to a millisecond, so 1970-01-01 UTC gives
    // 116444736000000000. Times before 1601 would wrap round in the unsigned type and become 0
    // instead, as an invalid time does.
    return ms < 0 ? 0 : uint64_t(ms) * 10000u;
}

QString LocalTempDirSetting()
{
    QMutexLocker lock(&g_tempLock);
    return g_localTempDir;
}

void SetLocalTempDirSetting(const QString& Value)
{
    QMutexLocker lock(&g_tempLock);
    g_localTempDir = Value;
}

QString GetTempDir()
{
    const QString dir = IncludeTrailingPathDelimiter(QDir::tempPath());
    QDir().mkpath(dir);
    return dir;
}

QString GetLocalTempDir()
{
    // Works on a copy, so the stored setting keeps its %USERNAME% placeholder and the user name is
    // looked up again on each call.
    QString setting = LocalTempDirSetting().trimmed();
    if (setting.isEmpty())
        return GetTempDir();
    QString user = qEnvironmentVariable("USERNAME");
    if (user.isEmpty())
        user = qEnvironmentVariable("USER");
    setting.replace(QStringLiteral("%USERNAME%"), user, Qt::CaseInsensitive);
    setting = IncludeTrailingPathDelimiter(setting);
    QDir().mkpath(setting);
    return setting;
}

QString GetTempPackFolder()
{
    // Unlike the temp folders above, this path is returned without a closing delimiter.
    const QString dir = GetLocalTempDir() + QStringLiteral("_TMPPack_");
    QDir().mkpath(dir);
    const TDateTime today = Date();
    const QFileInfoList files = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& fi : files) {
        // The age is cut to whole days before the comparison: 3.9 days becomes 3 and the file
        // stays, 4.0 days removes it.
        if (std::trunc(today - fileDate(fi)) > 3)
            QFile::remove(fi.absoluteFilePath());
    }
    return dir;
}

// Returns the first free candidate without creating it. Stars are removed from Predicate, so a
// mask may be passed, and Ext may come with or without its dot.
QString GetUniqueFileName1(const QString& Directory, const QString& Predicate, const QString& Ext, TNameType NameType)
{
    const QString dir = resolveDirectory(Directory);
    QString pred = Predicate.trimmed();
    pred.remove(QLatin1Char('*'));
    QString ext = Ext;
    if (!ext.isEmpty() && !ext.startsWith(QLatin1Char('.')))
        ext.prepend(QLatin1Char('.'));
    // Only ntNumber uses n, giving the lowest free number from 1. The other kinds make a fresh
    // suffix on each pass; with ntSysDateTime a taken name is retried until the millisecond
    // changes.
    for (qint64 n = 1;; ++n) {
        QString suffix;
        switch (NameType) {
        case ntRandomNumber: suffix = QString::number(QRandomGenerator::global()->bounded(2147483647)); break;
        case ntNumber: suffix = QString::number(n); break;
        case ntSysDateTime: suffix = timeSuffix(); break;
        case ntGUID: suffix = QUuid::createUuid().toString(QUuid::WithBraces).toUpper(); break;
        }
        const QString candidate = dir + pred + suffix + ext;
        if (!pathExists(candidate))
            return candidate;
    }
}

// Chooses the suffix as GetUniqueFileName1 does, but returns the path with a closing slash. The
// folder itself is made by CreateUniqueDir.
QString GetUniqueDirName(const QString& Directory, const QString& Predicate, TNameType NameType)
{
    const QString dir = resolveDirectory(Directory);
    QString pred = Predicate.trimmed();
    pred.remove(QLatin1Char('*'));
    for (qint64 n = 1;; ++n) {
        QString suffix;
        switch (NameType) {
        case ntRandomNumber: suffix = QString::number(QRandomGenerator::global()->bounded(2147483647)); break;
        case ntNumber: suffix = QString::number(n); break;
        case ntSysDateTime: suffix = timeSuffix(); break;
        case ntGUID: suffix = QUuid::createUuid().toString(QUuid::WithBraces).toUpper(); break;
        }
        const QString candidate = dir + pred + suffix;
        if (!QFileInfo(candidate).isDir())
            return candidate + QLatin1Char('/');
    }
}

QString CreateUniqueDir(const QString& Directory, const QString& Predicate, TNameType NameType)
{
    const QString dir = GetUniqueDirName(Directory, Predicate, NameType);
    QDir().mkpath(dir);
    return dir;
}

QString GetUniqueFileName(const QString& Directory, const QString& FileName, bool UseCurrentTimeInFileName)
{
    const QString dir = resolveDirectory(Directory);
    const QString fn = FileName.trimmed();
    QString name = ExtractFileNameWithoutExt(fn, false);
    name.remove(QLatin1Char('*'));
    const QFileInfo fi(fn);
    // The dot is looked for in the last path part first, so a dot in a folder name is not taken
    // for the start of an extension.
    const QString ext = fi.fileName().contains(QLatin1Char('.')) ? fn.mid(fn.lastIndexOf(QLatin1Char('.'))) : QString();
    QString candidate;
    if (name.isEmpty())
        candidate = dir + QStringLiteral("zn") + ext;
    else
        candidate = dir + name + QLatin1Char('_') + (UseCurrentTimeInFileName ? timeSuffix() : QStringLiteral("1")) + ext;
    const QString base = name.isEmpty() ? QStringLiteral("zn") : name;
    // "report.txt" gives "report_1.txt", then "report_2.txt" and so on. Without a name the first
    // try is plain "zn" plus the extension, then "zn_2". In time mode n is ignored and each pass
    // takes the current time.
    for (int n = 2; pathExists(candidate); ++n)
        candidate = dir + base + QLatin1Char('_') + (UseCurrentTimeInFileName ? timeSuffix() : QString::number(n)) + ext;
    return candidate;
}

// Accepts "/x", "\\server" and "C:\x". "C:x" is not absolute, because it depends on the current
// folder of that drive.
bool IsAbsolutePath(const QString& Path)
{
    if (Path.startsWith(QLatin1Char('/')) || Path.startsWith(QLatin1String("\\\\")))
        return true;
    return Path.size() >= 3 && Path[0].isLetter() && Path[0].unicode() < 128 && Path[1] == QLatin1Char(':')
        && isPathDelim(Path[2]);
}

QString NormalizeDirPath(const QString& Path)
{
    return IncludeTrailingPathDelimiter(Path.trimmed());
}

QString ExtractFileNameWithoutExt(const QString& FileName, bool WithPath)
{
    int start = 0;
    for (int i = FileName.size() - 1; i >= 0; --i) {
        // A colon counts only at index 1, as in "C:name.txt", where the name starts at index 2.
        if (isPathDelim(FileName[i]) || (i == 1 && FileName[i] == QLatin1Char(':'))) {
            start = i + 1;
            break;
        }
    }
    const int dot = FileName.lastIndexOf(QLatin1Char('.'));
    // A dot before the name belongs to a folder: in "/a.b/file" the dot is at 2 and the name
    // starts at 5, so nothing is cut. Only the last extension goes: "a.tar.gz" gives "a.tar".
    const int end = dot >= start ? dot : FileName.size();
    return WithPath ? FileName.left(end) : FileName.mid(start, end - start);
}

QString CorrectFileName(const QString& FileName, bool AllowPath)
{
    static const QString allowed = QStringLiteral(" .$%-_@~`!(){}^#&+,;=[]'");
    QString s = coreDequoted(FileName);
    // Each character that is not allowed is replaced by one underscore, so "a*b?" becomes "a_b_".
    // Letters and digits are judged by Unicode, which keeps Cyrillic names whole.
    for (QChar& c : s) {
        if (c.isLetter() || c.isDigit() || allowed.contains(c))
            continue;
        if (AllowPath && (c == QLatin1Char(':') || c == QLatin1Char('\\') || c == QLatin1Char('/')))
            continue;
        c = QLatin1Char('_');
    }
    return s;
}

// An empty mask list accepts every name, so callers that use this for exclusion must test for an
// empty mask first, as fileListImpl and dirListImpl do.
bool FileMatchesMasks(const QString& FileName, const QString& Masks, bool CaseSensitive)
{
    const QStringList masks = splitList(Masks);
    if (masks.isEmpty())
        return true;
    for (const QString& m : masks)
        if (maskMatches(FileName, m, CaseSensitive))
            return true;
    return false;
}

// Returns -1 for a missing path or a folder, which keeps 0 for a file that really is empty.
int64_t GetFileSize(const QString& FileName)
{
    const QFileInfo fi(QFileInfo(FileName).absoluteFilePath());
    if (!fi.exists() || fi.isDir())
        return -1;
    return fi.size();
}

int64_t GetDirSize(const QString& Directories, const QString& Mask, const QString& ExclusionMask, bool SubDirs)
{
    QStringList files;
    // Full paths with extensions and without access times are requested, because GetFileSize has
    // to open each entry as a path.
    GetFileList(Directories, &files, Mask, QString(), false, 0, true, false, SubDirs, true, ExclusionMask);
    int64_t total = 0;
    for (const QString& f : files) {
        const int64_t s = GetFileSize(f);
        if (s > 0)
            total += s;
    }
    return total;
}

// Tells whether an exclusive flock could be taken at this moment; the lock is not kept. flock is
// advisory, so a program that has the file open without such a lock goes unnoticed. A file that
// cannot be opened gives false.
bool CanExclusiveOpen(const QString& FileName)
{
    const QByteArray path = QFile::encodeName(FileName);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // LOCK_NB makes the call fail at once instead of waiting for another holder.
    const bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (ok)
        ::flock(fd, LOCK_UN);
    ::close(fd);
    return ok;
}

QString FileErrorText(const QFileDevice& File, int Errno)
{
    const QString text = File.errorString();
    // A device that holds no text of its own answers with the default one.
    const bool none = text.isEmpty() || text == QFile().errorString();
    // An Errno of 0 means no error code was saved, so the device's default text is kept.
    if (none && Errno != 0) return qt_error_string(Errno);
    return text;
}

bool StreamHasBytesAt(QIODevice* Stream, const QByteArray& Bytes, int64_t Position)
{
    // Sequential devices such as pipes cannot seek, so the position could not be restored after
    // the test.
    if (!Stream || Stream->isSequential())
        return false;
    const qint64 old = Stream->pos();
    bool result = false;
    if (Stream->seek(Position)) {
        const QByteArray got = Stream->read(Bytes.size());
        // A short read near the end gives fewer bytes and so compares unequal.
        result = got == Bytes;
    }
    Stream->seek(old);
    return result;
}

// LineNo counts from 1; 0 or less returns the whole text with its line ends unchanged.
QString LoadTextFileLine(const QString& FileName, int LineNo)
{
    if (FileName.isEmpty())
        throw Exception(QStringLiteral("Файл не указан"));
    QString path = FileName;
    // A relative name is looked for in the program folder, then in the data folder; if neither has
    // it, it is left relative to the current folder.
    if (!IsAbsolutePath(path)) {
        if (QFileInfo::exists(AppFolder() + FileName))
            path = AppFolder() + FileName;
        else if (QFileInfo::exists(GetAppDataFolder() + FileName))
            path = GetAppDataFolder() + FileName;
    }
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
        throw EFileNotFound(QStringLiteral("Файл ") + FileName + QStringLiteral(" не найден"));
    QByteArray bytes = f.readAll();
    QString text;
    // A UTF-8 byte order mark selects UTF-8 and its three bytes are dropped; without it the bytes
    // are read through the ANSI codec.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        text = QString::fromUtf8(bytes.mid(3));
    else
        text = AnsiToString(bytes);
    if (LineNo <= 0)
        return text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    if (LineNo > lines.size())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(LineNo - 1));
    return lines[LineNo - 1];
}

namespace {
// Goes into subfolders before adding the folder's own files, so the deepest entries come first.
// Masks filter file names only and do not stop the descent.
void fileListImpl(const QString& folder, QStringList* List, const QStringList& masks, const QString& BaseDir,
                  double MinDate, bool WithExt, bool ShowAccessTime, bool SubDirs, bool ReturnFullPath,
                  const QString& ExclusionMask)
{
    const QString dir = IncludeTrailingPathDelimiter(folder);
    const QDir qd(dir);
    if (SubDirs) {
        // When no base was given, the starting folder becomes the base for its subfolders. Listing
        // "/a" then gives "x.txt" for its own file and "b/y.txt" for one in "/a/b".
        const QString base = BaseDir.isEmpty() ? dir : BaseDir;
        const QStringList subs = qd.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        for (const QString& sub : subs)
            fileListImpl(dir + sub, List, masks, base, MinDate, WithExt, ShowAccessTime, SubDirs, ReturnFullPath,
                         ExclusionMask);
    }
    QString prefix;
    if (ReturnFullPath)
        prefix = dir;
    else if (!BaseDir.isEmpty()) {
        prefix = QDir(BaseDir).relativeFilePath(dir);
        if (prefix == QLatin1String("."))
            prefix.clear();
        prefix = IncludeTrailingPathDelimiter(prefix);
    }
    const QFileInfoList entries = qd.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    // Entries are grouped by mask and sorted by name within a mask. A file that fits two masks is
    // added for both.
    for (const QString& mask : masks) {
        for (const QFileInfo& fi : entries) {
            const QString name = fi.fileName();
            if (!maskMatches(name, mask, false))
                continue;
            if (!ExclusionMask.isEmpty() && FileMatchesMasks(name, ExclusionMask))
                continue;
            // File dates are cut to whole days, so a file changed at any hour of the MinDate day
            // is kept. A MinDate of 0 turns the test off.
            if (MinDate != 0 && std::trunc(fileDate(fi)) < MinDate)
                continue;
            QString entry = prefix + (WithExt ? name : ExtractFileNameWithoutExt(name));
            if (ShowAccessTime)
                entry += QLatin1Char('?') + accessTimes(fi);
            List->append(entry);
        }
    }
}

// SubDirsLevel is the number of levels still to descend: 0 lists the direct subfolders, 1 adds
// their subfolders too. Deeper entries come first, and without ReturnFullPath each is a bare name
// with no parent.
void dirListImpl(const QString& folder, QStringList* List, const QStringList& masks, bool ShowAccessTime,
                 int SubDirsLevel, bool ReturnFullPath, const QString& ExclusionMask)
{
    const QString dir = IncludeTrailingPathDelimiter(folder);
    const QFileInfoList subs =
        QDir(dir).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    auto excluded = [&](const QString& name) {
        return !ExclusionMask.isEmpty() && FileMatchesMasks(name.toUpper(), ExclusionMask);
    };
    // An excluded folder is skipped with its whole subtree, while one that merely fails the masks
    // is still searched.
    if (SubDirsLevel > 0) {
        for (const QFileInfo& fi : subs)
            if (!excluded(fi.fileName()))
                dirListImpl(fi.absoluteFilePath(), List, masks, ShowAccessTime, SubDirsLevel - 1, ReturnFullPath,
                            ExclusionMask);
    }
    for (const QString& mask : masks) {
        for (const QFileInfo& fi : subs) {
            if (!maskMatches(fi.fileName(), mask, false) || excluded(fi.fileName()))
                continue;
            QString entry = ReturnFullPath ? dir + fi.fileName() + QLatin1Char('/') : fi.fileName();
            if (ShowAccessTime)
                entry += QLatin1Char('=') + accessTimes(fi);
            List->append(entry);
        }
    }
}
}  // namespace

// Directories and Mask may both be semicolon lists. List must not be null, and it is emptied first
// unless Append is set.
void GetFileList(const QString& Directories, QStringList* List, const QString& Mask, const QString& BaseDir,
                 bool Append, double MinDate, bool WithExt, bool ShowAccessTime, bool SubDirs, bool ReturnFullPath,
                 const QString& ExclusionMask)
{
    if (!List)
        throw Exception(QStringLiteral("параметр List не проинициализирован или не указан в GetFileList"));
    if (!Append)
        List->clear();
    QStringList masks = splitList(Mask.isEmpty() ? QStringLiteral("*") : Mask);
    if (masks.isEmpty())
        masks << QStringLiteral("*");
    for (const QString& dir : splitList(Directories))
        fileListImpl(dir, List, masks, BaseDir, MinDate, WithExt, ShowAccessTime, SubDirs, ReturnFullPath,
                     ExclusionMask);
}

void GetFileListSimple(const QString& Directories, QStringList* List, const QString& Mask, double MinDate,
                       bool WithExt, bool ShowAccessTime, bool SubDirs, bool ReturnFullPath)
{
    GetFileList(Directories, List, Mask, QString(), false, MinDate, WithExt, ShowAccessTime, SubDirs, ReturnFullPath);
}

void GetDirList(const QString& Directory, QStringList* List, const QString& Mask, bool Append, bool ShowAccessTime,
                int SubDirsLevel, bool ReturnFullPath, const QString& ExclusionMask)
{
    if (!List)
        throw Exception(QStringLiteral("параметр List не проинициализирован или не указан в GetDirList"));
    QStringList masks = splitList(Mask.isEmpty() ? QStringLiteral("*") : Mask);
    if (masks.isEmpty())
        masks << QStringLiteral("*");
    if (!Append)
        List->clear();
    dirListImpl(Directory, List, masks, ShowAccessTime, SubDirsLevel, ReturnFullPath, ExclusionMask);
}

// Mask holds the folder and the pattern together; without a folder part the current folder is
// used.
bool DeleteFilesByMask(const QString& Mask, bool StopOnError)
{
    const QFileInfo mi(Mask);
    const QString dir = IncludeTrailingPathDelimiter(mi.path());
    const QString pattern = mi.fileName();
    bool any = false;
    bool result = true;  // stays true when only folders matched
    const QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& fi : entries) {
        if (!maskMatches(fi.fileName(), pattern, false))
            continue;
        any = true;
        // Folders and names that start with a dot are left in place, though they have already
        // counted as matches.
        if (fi.isDir() || fi.fileName().startsWith(QLatin1Char('.')))
            continue;
        result = QFile::remove(fi.absoluteFilePath());
        if (!result && StopOnError)
            break;
    }
    return any && result;
}

// Removes files older than Days and returns true only if DirName itself was removed. An empty name
// or a Days below 1 does nothing.
bool ClearAndDelDirs(const QString& DirName, int Days, bool WithSubDirs, bool DeleteSubDirsInRoot, bool DeleteRootDir)
{
    if (DirName.isEmpty() || Days <= 0)
        return false;
    const QString dir = IncludeTrailingPathDelimiter(DirName);
    QDir qd(dir);
    QStringList subs;
    for (const QString& s : qd.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name))
        subs << dir + s;
    if (WithSubDirs) {
        // DeleteSubDirsInRoot decides whether direct subfolders may go; below them the flag is
        // always true. Removed folders leave subs, and walking backwards keeps the remaining
        // indexes valid.
        for (int i = subs.size() - 1; i >= 0; --i)
            if (ClearAndDelDirs(subs[i], Days, WithSubDirs, true, DeleteSubDirsInRoot))
                subs.removeAt(i);
    }
    const QFileInfoList files = qd.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    const TDateTime limit = Date() - Days;
    // Counts the files still present: a file that is too new or cannot be removed keeps it above
    // 0, and so keeps the folder.
    int left = files.size();
    for (int i = files.size() - 1; i >= 0; --i) {
        if (fileDate(files[i]) < limit && QFile::remove(files[i].absoluteFilePath()))
            --left;
    }
    // Any subfolder left in subs also blocks removal, and without WithSubDirs that means every
    // subfolder found.
    if (DeleteRootDir && left == 0 && subs.isEmpty()) {
        QFile::setPermissions(dir, QFile::permissions(dir) | QFileDevice::WriteOwner);
        return QDir().rmdir(dir);
    }
    return false;
}

void ClearAndDelDirsThreaded(const QString& DirName, int Days, bool WithSubDirs, bool DeleteSubDirsInRoot,
                             bool DeleteRootDir)
{
    // Arguments are captured by value because the detached thread outlives this call. Exceptions
    // are swallowed, since one leaving the thread would end the process; the result is dropped, so
    // the caller never learns the outcome.
    std::thread([=] {
        try {
            ClearAndDelDirs(DirName, Days, WithSubDirs, DeleteSubDirsInRoot, DeleteRootDir);
        } catch (...) {
        }
    }).detach();
}

bool RemoveDirTree(const QString& Folder)
{
    // Qt takes an empty path for the current folder, so without this test an empty argument would
    // delete that.
    if (Folder.trimmed().isEmpty())
        return false;
    QDir d(Folder);
    // A folder that is already absent counts as success.
    if (!d.exists())
        return true;
    return d.removeRecursively();
}
