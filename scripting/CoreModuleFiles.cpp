// Scripts' file and folder functions (category "FileUtils /Kelmor"): path
// parts, unique names, existence, copy, move, delete and clean-up, whole-file
// text, raw access through handles, file lists and sizes.
//
// Handles are the system's file descriptors, but only those that FileCreate
// and FileOpen gave out are accepted back: a wrong number in a script cannot
// close, write or move the position of a descriptor the program itself uses.
#include "core/AnsiCodec.h"
#include "core/DataFolder.h"
#include "core/DateTime.h"
#include "core/Encoding.h"
#include "core/FileUtils.h"
#include "core/StringList.h"
#include "core/VarUtils.h"
#include "scripting/CoreModules.h"
#include "scripting/CoreModulesTable.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using H = TfsMethodHelper;

// Scripts may leave the mask out or pass an empty string; both mean every name here, so the list
// routines receive "*".
QString MaskArg(H& h, int i)
{
    const QString m = CoreStr(h, i);
    return m.isEmpty() ? QStringLiteral("*") : m;
}

TNameType NameTypeArg(H& h, int i)
{
    const int v = i < h.Count() ? CoreArg(h, i).ToInt() : int(ntGUID);
    return v >= ntRandomNumber && v <= ntGUID ? TNameType(v) : ntGUID;
}

// The system calls below take bytes, not QString. Every path goes through the same encoding that
// QFile uses, so both kinds of call reach the same file.
QByteArray Native(const QString& name) { return QFile::encodeName(name); }

// ---- handles --------------------------------------------------------------------------------

QMutex g_handlesMutex;
// The descriptors given out and not yet closed. The caller must hold g_handlesMutex for as long as
// it uses the returned reference.
QSet<int>& OpenHandles()
{
    static QSet<int> handles;
    return handles;
}

// Last step of FileCreate and FileOpen, taken only after opening and locking have succeeded. A
// descriptor that skips it would be refused by the other handle functions.
int Remember(int fd)
{
    QMutexLocker lock(&g_handlesMutex);
    OpenHandles().insert(fd);
    return fd;
}

// The descriptor of a handle argument, -1 for one this module did not give out.
int HandleArg(H& h, int i)
{
    // The range is checked before narrowing to int. Otherwise 4294967299 would turn into 3 and
    // could hit a descriptor that is really in the set.
    const int64_t v = AsInt64(CoreArg(h, i), -1);
    if (v < 0 || v > std::numeric_limits<int>::max()) return -1;
    QMutexLocker lock(&g_handlesMutex);
    return OpenHandles().contains(int(v)) ? int(v) : -1;
}

// A new file, or an existing one emptied, open for reading and writing and
// locked against other holders; the file is emptied only once the lock is held.
Variant FileCreate(H& h)
{
    // O_TRUNC is left out on purpose, because it would empty the file before the lock is known to
    // be free. O_CLOEXEC keeps the descriptor out of programs started later.
    const int fd = ::open(Native(CoreStr(h, 0)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    // LOCK_NB makes a held lock fail at once instead of blocking the script. The order matters:
    // ftruncate runs only when flock succeeded, so a file locked by another holder keeps its
    // contents.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return -1;
    }
    return Remember(fd);
}

// Mode: access in the low bits (fmOpenRead 0, fmOpenWrite 1, fmOpenReadWrite 2),
// sharing in the next ones. Denying others is an advisory lock: exclusive for
// fmShareExclusive and fmShareDenyRead, shared for fmShareDenyWrite, none for
// fmShareCompat and fmShareDenyNone.
Variant FileOpen(H& h)
{
    // Example: mode 0x22 has 2 in the low bits and 0x20 in the sharing bits, so the file is opened
    // with O_RDWR and a shared lock. The access value 3 has no meaning and gives -1.
    const int64_t mode = AsInt64(CoreArg(h, 1));
    int flags;
    switch (mode & 3) {
    case 0: flags = O_RDONLY; break;
    case 1: flags = O_WRONLY; break;
    case 2: flags = O_RDWR; break;
    default: return -1;
    }
    int lock = 0;
    // Sharing values not listed here leave the lock at 0, and flock is then skipped altogether.
    switch (mode & 0xF0) {
    case 0x10:
    case 0x30: lock = LOCK_EX; break;
    case 0x20: lock = LOCK_SH; break;
    default: break;
    }
    // There is no O_CREAT, so a missing file gives -1; creating one is the task of FileCreate.
    const int fd = ::open(Native(CoreStr(h, 0)).constData(), flags | O_CLOEXEC);
    if (fd < 0) return -1;
    if (lock && ::flock(fd, lock | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return Remember(fd);
}

// A handle that is unknown or already closed is ignored, so closing twice does no harm to a
// descriptor opened elsewhere.
Variant FileClose(H& h)
{
    const int fd = HandleArg(h, 0);
    if (fd >= 0) {
        {
            // The number leaves the set before the descriptor is closed. Once closed, the system
            // may give the same number to another thread's FileOpen, and a later removal would
            // drop that new handle.
            QMutexLocker lock(&g_handlesMutex);
            OpenHandles().remove(fd);
        }
        ::close(fd);
    }
    return Variant();
}

// Result as a plain 32-bit integer where it fits, else as Int64. 2147483647 stays an int, while
// 2147483648 becomes an Int64 instead of turning negative.
Variant Number(int64_t v)
{
    return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max() ? Variant(int(v)) : Variant::FromInt64(v);
}

// Moves the position and returns the new one, counted from the start of the file. Origin is 0 for
// the start, 1 for the current position and 2 for the end; other values give -1 without moving.
Variant FileSeek(H& h)
{
    const int fd = HandleArg(h, 0);
    const int origin = CoreArg(h, 2).ToInt();
    if (fd < 0 || origin < 0 || origin > 2) return -1;
    const off_t pos = ::lseek(fd, off_t(AsInt64(CoreArg(h, 1))), origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END);
    return Number(pos < 0 ? -1 : int64_t(pos));
}

Variant FileSize(H& h)
{
    struct stat st;
    const int fd = HandleArg(h, 0);
    if (fd < 0 || ::fstat(fd, &st) != 0) return -1;
    // Only the low 32 bits of the size are reported: a file of 4 GiB and 10 bytes gives 10.
    // GetFileSize, which takes a name, returns an Int64.
    return Number(int64_t(uint64_t(st.st_size) & 0xFFFFFFFFull));
}

// write may accept fewer bytes than offered, so the loop goes on from where it stopped. A call
// interrupted by a signal is repeated; another error returns false, with done holding what was
// written until then.
bool WriteAll(int fd, const char* data, qsizetype size, qsizetype& done)
{
    done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += n;
    }
    return true;
}

// Length bytes of the text's UTF-16 form, never more than the text holds.
Variant FileWrite(H& h)
{
    const QString text = CoreStr(h, 1);
    // Empty text raises an error even before the handle is looked at, whereas a bad handle or a
    // negative length returns -1.
    if (text.isEmpty()) throw ERangeError();
    const int fd = HandleArg(h, 0);
    const int64_t length = AsInt64(CoreArg(h, 2));
    if (fd < 0 || length < 0) return -1;
    // Each UTF-16 unit takes two bytes. "AB" holds four, so a Length of 100 writes four bytes, and
    // a Length of 3 writes 41 00 42, cutting the last unit in half.
    const qsizetype bytes = std::min<qsizetype>(text.size() * 2, qsizetype(length));
    QByteArray data(bytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes; ++i) {
        const char16_t c = text[i / 2].unicode();
        // Low byte first whatever the machine's byte order: even positions take the low half of
        // the unit, odd ones the high half. FileRead puts them together in the same order.
        data[i] = char(i % 2 ? c >> 8 : c & 0xFF);
    }
    qsizetype done;
    return WriteAll(fd, data.constData(), data.size(), done) ? Number(done) : Variant(-1);
}

// Unlike FileWrite it takes no length, and the third argument selects the encoding. The script's
// enum arrives as its ordinal, and wstUnicode applies when it is left out.
Variant FileWriteStringFn(H& h)
{
    const int fd = HandleArg(h, 0);
    if (fd < 0) return -1;
    const int type = h.Count() > 2 ? CoreArg(h, 2).ToInt() : int(wstUnicode);
    return Number(FileWriteString(fd, CoreStr(h, 1), TFileWriteStringTypes(type)));
}

// Up to Count bytes read as UTF-16 text, to the first zero character; Null
// when nothing was read.
Variant FileRead(H& h)
{
    const int fd = HandleArg(h, 0);
    const int64_t count = AsInt64(CoreArg(h, 1));
    if (fd < 0 || count <= 0) return Variant::Null();
    // A regular file holds no more than what lies after the position.
    int64_t limit = std::min<int64_t>(count, 64 << 20);
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const off_t pos = ::lseek(fd, 0, SEEK_CUR);
        // With 10 bytes in the file and the position at 4, a count of 100 needs a buffer of only
        // 6. A position past the end gives 0 rather than a negative size.
        if (pos >= 0) limit = std::min<int64_t>(limit, std::max<int64_t>(int64_t(st.st_size) - pos, 0));
    }
    if (limit == 0) return Variant::Null();
    QByteArray buf(qsizetype(limit), Qt::Uninitialized);
    qsizetype got = 0;
    // read may return less than asked, so it is repeated until the buffer is full, the data ends
    // or an error occurs. What was read before an error is still returned.
    while (got < buf.size()) {
        const ssize_t n = ::read(fd, buf.data() + got, size_t(buf.size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    if (got == 0) return Variant::Null();
    QString text;
    // Only whole pairs are decoded, so 7 bytes give 3 characters and the odd byte is dropped. The
    // file position has moved past all bytes read, also those after a zero character.
    for (qsizetype i = 0; i + 1 < got; i += 2) {
        // The casts to uchar keep bytes from 0x80 up from being sign-extended, which would fill
        // the high half of the unit with ones.
        const char16_t c = char16_t(uchar(buf[i]) | (uchar(buf[i + 1]) << 8));
        if (c == 0) break;
        text += QChar(c);
    }
    return text;
}

// ---- file times in the packed DOS form --------------------------------------------------------

int64_t PackDosTime(const QDateTime& local)
{
    const QDate d = local.date();
    const QTime t = local.time();
    // The year has seven bits counted from 1980, so 1980 + 127 = 2107 is the last one that fits.
    // Years outside give -1, the value the callers also use for failure.
    if (d.year() < 1980 || d.year() > 2107) return -1;
    const uint32_t date = uint32_t((d.year() - 1980) << 9 | d.month() << 5 | d.day());
    const uint32_t time = uint32_t(t.hour() << 11 | t.minute() << 5 | t.second() / 2);
    return int64_t(date << 16 | time);
}

TDateTime UnpackDosTime(int64_t packed)
{
    // Keeps the low 32 bits, so a value that a script holds as a negative 32-bit integer decodes
    // like its unsigned form. This matters for years from 2044 on, whose top bit is set.
    const uint32_t v = uint32_t(packed);
    const int date = int(v >> 16), time = int(v & 0xFFFF);
    // The reverse of PackDosTime. Seconds come back doubled, so the odd 21 of a packed time
    // returns as 20.
    return EncodeDate((date >> 9) + 1980, (date >> 5) & 15, date & 31) + EncodeTime(time >> 11, (time >> 5) & 63, (time & 31) * 2, 0);
}

Variant FileAge(H& h)
{
    // The time of the last change, in local time. A missing file and a folder both give -1.
    const QFileInfo fi(CoreStr(h, 0));
    if (!fi.isFile()) return -1;
    return Number(PackDosTime(fi.lastModified()));
}

Variant FileGetDate(H& h)
{
    struct stat st;
    const int fd = HandleArg(h, 0);
    if (fd < 0 || ::fstat(fd, &st) != 0) return -1;
    // Same source and form as FileAge, but read from the open descriptor, so it works even if the
    // file was renamed meanwhile.
    return Number(PackDosTime(QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec)));
}

// ---- path parts: "\" and "/" both separate, a drive colon ends the drive ----------------------

bool IsDelim(QChar c) { return c == u'/' || c == u'\\'; }

// Index of the last delimiter, or of the colon of "X:", or -1.
qsizetype LastDelim(const QString& f)
{
    for (qsizetype i = f.size() - 1; i >= 0; --i)
        if (IsDelim(f[i]) || (i == 1 && f[i] == u':' && f[0].isLetter())) return i;
    return -1;
}

// Keeps the closing delimiter, so path and name put together always give the original string
// again.
QString ExtractFilePath(const QString& f) { return f.left(LastDelim(f) + 1); }
QString ExtractFileName(const QString& f) { return f.mid(LastDelim(f) + 1); }

QString ExtractFileDir(const QString& f)
{
    qsizetype i = LastDelim(f);
    // Drops the closing delimiter except where it is the root itself. "C:\dir\a.txt" gives
    // "C:\dir", but "C:\a.txt" keeps "C:\" and "/a" keeps "/"; a doubled delimiter is left alone
    // as well.
    if (i > 0 && IsDelim(f[i]) && !IsDelim(f[i - 1]) && !(i == 2 && f[1] == u':')) --i;
    return f.left(i + 1);
}

// "X:", or "\\server\share" of a network name.
QString ExtractFileDrive(const QString& f)
{
    if (f.size() >= 2 && f[1] == u':' && f[0].isLetter()) return f.left(2);
    if (f.size() >= 2 && IsDelim(f[0]) && IsDelim(f[1])) {
        qsizetype i = 2, parts = 0;
        // Runs to the second delimiter after the leading pair and stops on it, so "\\srv\share\x"
        // gives "\\srv\share". A name that ends earlier is returned whole.
        while (i < f.size() && parts < 2) {
            if (IsDelim(f[i])) ++parts;
            if (parts < 2) ++i;
        }
        return f.left(i);
    }
    return QString();
}

// The extension with its point; a name that starts with its only point is
// all extension, as for ExtractFileNameWithoutExt.
qsizetype ExtPos(const QString& f)
{
    const qsizetype dot = f.lastIndexOf(u'.');
    // A point inside a folder name does not count: "a.b/c" has no extension, while "a.tar.gz" has
    // ".gz".
    return dot > LastDelim(f) ? dot : -1;
}
QString ExtractFileExt(const QString& f) { return ExtPos(f) < 0 ? QString() : f.mid(ExtPos(f)); }
// The extension is appended as given, so it must bring its own point: "a.txt" with ".bak" gives
// "a.bak", with "bak" it gives "abak".
QString ChangeFileExt(const QString& f, const QString& ext) { return (ExtPos(f) < 0 ? f : f.left(ExtPos(f))) + ext; }

// Destination relative to the folder of Origin; "/" between the parts.
QString GetRelativePath(const QString& origin, const QString& destination)
{
    const auto parts = [](const QString& path) { return QString(path).replace(u'\\', u'/').split(u'/'); };
    QStringList base = parts(ExtractFilePath(origin)), dest = parts(destination);
    base.removeLast();  // what follows the last delimiter: nothing
    // No relative path leads from one drive or network share to another, so the destination is
    // returned unchanged, with its own delimiters.
    if (ExtractFileDrive(origin).compare(ExtractFileDrive(destination), Qt::CaseInsensitive) != 0) return destination;
    // The count stops before the last part of the destination, so its name is kept even when a
    // folder of the origin has the same name.
    qsizetype common = 0;
    while (common < base.size() && common + 1 < dest.size() && base[common] == dest[common]) ++common;
    QStringList out;
    for (qsizetype i = common; i < base.size(); ++i) out << QStringLiteral("..");
    out += dest.mid(common);
    return out.join(u'/');
}

// A path that starts with a delimiter or names a drive or share counts as not relative, even
// "C:a.txt". IsFullPath is the plain negation, so exactly one of the two holds for each string.
bool IsRelativePath(const QString& p) { return !IsAbsolutePath(p) && !(p.size() >= 1 && IsDelim(p[0])) && ExtractFileDrive(p).isEmpty(); }

// ---- masks: "*", "?" and sets "[a-z]", "[!0-9]", case ignored ---------------------------------

bool MatchSet(QStringView mask, qsizetype& m, QChar c)
{
    const qsizetype start = m++;
    const bool negate = m < mask.size() && mask[m] == u'!';
    if (negate) ++m;
    bool hit = false;
    const QChar lc = c.toCaseFolded();
    // A "]" directly after the opening bracket or the "!" is an ordinary member, so "[]a]" matches
    // "]" and "a".
    for (bool first = true; m < mask.size() && (first || mask[m] != u']'); first = false) {
        QChar lo = mask[m].toCaseFolded(), hi = lo;
        // A hyphen makes a range only between two members. In "[a-]" it is followed by the closing
        // bracket and stands for itself.
        if (m + 2 < mask.size() && mask[m + 1] == u'-' && mask[m + 2] != u']') {
            hi = mask[m + 2].toCaseFolded();
            m += 2;
        }
        if (lc >= lo && lc <= hi) hit = true;
        ++m;
    }
    if (m >= mask.size()) throw Exception(QStringLiteral("Неверная маска \"%1\": нет \"]\" после позиции %2").arg(mask.toString()).arg(start + 1));
    ++m;  // the closing bracket
    // For "[!0-9]" and "5" both hit and negate are true, so the result is false; for "x" it is
    // true.
    return hit != negate;
}

bool MatchesMask(const QString& name, const QString& mask)
{
    // starM is the mask position after the last "*", starN the place in the name where that star's
    // share ends. Remembering only the last star is enough, so no recursion is needed.
    qsizetype n = 0, m = 0, starM = -1, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == u'*') {
            starM = ++m;
            starN = n;
            continue;
        }
        if (m < mask.size()) {
            qsizetype next = m;
            bool ok;
            if (mask[m] == u'[') ok = MatchSet(mask, next, name[n]);
            else {
                ok = mask[m] == u'?' || mask[m].toCaseFolded() == name[n].toCaseFolded();
                ++next;
            }
            if (ok) {
                m = next;
                ++n;
                continue;
            }
        }
        // On a mismatch the last star takes one more character and matching restarts behind it.
        // For "ab.txt" and "*.txt" the star takes "a", then "b", and then the rest fits. Without a
        // star the mismatch is final.
        if (starM < 0) return false;
        m = starM;
        n = ++starN;
    }
    while (m < mask.size() && mask[m] == u'*') ++m;
    // Stars left over may stand for nothing. Any other rest of the mask means that the name was
    // too short.
    return m == mask.size();
}

// ---- copy, move, delete ------------------------------------------------------------------------

bool SameFile(const QString& a, const QString& b)
{
    struct stat sa, sb;
    return ::stat(Native(a).constData(), &sa) == 0 && ::stat(Native(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev
        && sa.st_ino == sb.st_ino;
}

// QFileInfo::exists follows links and denies one whose target is gone. The second test counts such
// a link as an entry that occupies the name.
bool Exists(const QString& p) { return QFileInfo::exists(p) || QFileInfo(p).isSymLink(); }

// A copy of the file; an existing target is replaced only when asked, and
// then through a temporary file renamed over it, so a failed copy leaves the
// target as it was. A file is never copied over itself.
bool CopyOne(const QString& from, const QString& to, bool replace)
{
    if (!QFileInfo(from).isFile()) return false;
    if (!Exists(to)) return QFile::copy(from, to);
    if (!replace || QFileInfo(to).isDir() || SameFile(from, to)) return false;
    // The temporary file lies beside the target, so the rename stays within one file system. Eight
    // random hex digits keep parallel copies apart, and QFile::copy refuses a name already taken.
    const QString tmp = to + QStringLiteral(".~%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    if (!QFile::copy(from, tmp)) return false;
    if (::rename(Native(tmp).constData(), Native(to).constData()) != 0) {
        QFile::remove(tmp);
        return false;
    }
    return true;
}

// The system's rename; an existing target is kept unless Replace. Across
// file systems a file is copied and its source deleted.
bool MoveOne(const QString& from, const QString& to, bool replace)
{
    if (!Exists(from)) return false;
    const QByteArray a = Native(from), b = Native(to);
    // RENAME_NOREPLACE lets the system test and rename in a single step, so a target that appears
    // in between is not overwritten.
    int r = ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), replace ? 0 : RENAME_NOREPLACE);
    if (r != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the no-replace flag.
        if (Exists(to)) return false;
        r = ::rename(a.constData(), b.constData());
    }
    if (r == 0) return true;
    // Reads the errno of the last rename. Only EXDEV leads to a copy, and CopyOne accepts regular
    // files alone, so folders are not moved across file systems.
    if (errno != EXDEV || !CopyOne(from, to, replace)) return false;
    return QFile::remove(from);
}

// Declared ahead because ClearDir and RemoveEntry call each other for nested folders.
bool RemoveEntry(const QFileInfo& fi);

// Every entry inside the folder, in name order; stops at the first one that
// cannot be deleted. Links are deleted, never followed.
bool ClearDir(const QString& dir)
{
    if (dir.trimmed().isEmpty()) return false;  // never the current folder by accident
    // Hidden and system entries are listed too, the latter also covering links without a target.
    // Any entry left out would remain and make the later rmdir fail.
    const QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& fi : entries)
        if (!RemoveEntry(fi)) return false;
    return true;
}

bool RemoveEntry(const QFileInfo& fi)
{
    const QByteArray path = Native(fi.absoluteFilePath());
    // isDir follows links, so the second test is what keeps a link to a folder from having that
    // folder's contents deleted; the link itself goes to unlink.
    if (fi.isDir() && !fi.isSymLink()) return ClearDir(fi.absoluteFilePath()) && ::rmdir(path.constData()) == 0;
    return ::unlink(path.constData()) == 0;
}

bool DeleteDir(const QString& dir)
{
    const QFileInfo fi(dir);
    if (dir.trimmed().isEmpty() || (!fi.exists() && !fi.isSymLink())) return false;
    if (fi.isSymLink()) return ::unlink(Native(dir).constData()) == 0;
    // The result can be ignored, since rmdir refuses a folder that still holds something. What was
    // deleted up to that point stays deleted.
    ClearDir(dir);
    return ::rmdir(Native(dir).constData()) == 0;
}

// FileCopy's target: into an existing folder under the same name.
QString CopyTarget(const QString& from, const QString& to)
{
    // "a/x.txt" copied to the existing folder "b" becomes "b/x.txt". If "b" is no folder, it is
    // taken as the new file name.
    return QFileInfo(to).isDir() ? IncludeTrailingPathDelimiter(to) + ExtractFileName(from) : to;
}

// ---- lists ---------------------------------------------------------------------------------

// The list is cleared and receives the names in one update.
void Fill(TStrings* list, const QStringList& names)
{
    list->BeginUpdate();
    list->Clear();
    list->AddStrings(names);
    list->EndUpdate();
}

// GetFileList(Directories, List, Mask, [ExclusionMask,] ReturnFullPath, SubDirs, ShowAccessTime, WithExt, MinDate)
Variant FileList(H& h, bool withExclusion)
{
    TStrings* list = CoreListArg(h, 1);
    // First argument after the masks: the exclusion mask shifts all later ones by one.
    // ReturnFullPath is at o and MinDate at o + 4, so at 3 and 7 without it, at 4 and 8 with it.
    const int o = withExclusion ? 4 : 3;
    QStringList names;
    // Without a list the core routine raises its own error.
    GetFileList(CoreStr(h, 0), list ? &names : nullptr, MaskArg(h, 2), QString(), false,
                o + 4 < h.Count() ? CoreArg(h, o + 4).ToDouble() : 0, CoreBool(h, o + 3, true), CoreBool(h, o + 2, false),
                CoreBool(h, o + 1, false), CoreBool(h, o, false), withExclusion ? CoreStr(h, 3) : QString());
    Fill(list, names);
    return Variant();
}

// GetDirList(Directory, List, Mask, [ExclusionMask,] ReturnFullPath, SubDirsLevel, ShowAccessTime)
Variant DirList(H& h, bool withExclusion)
{
    TStrings* list = CoreListArg(h, 1);
    const int o = withExclusion ? 4 : 3;
    QStringList names;
    // The defaults differ from those of FileList: full paths are on, and the depth is 10000 levels
    // when the script gives none.
    GetDirList(CoreStr(h, 0), list ? &names : nullptr, MaskArg(h, 2), false, CoreBool(h, o + 2, false),
               o + 1 < h.Count() ? CoreArg(h, o + 1).ToInt() : 10000, CoreBool(h, o, true), withExclusion ? CoreStr(h, 3) : QString());
    Fill(list, names);
    return Variant();
}

Variant StringToFile(H& h)
{
    const QString name = CoreStr(h, 0);
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failure leaves an
    // existing file with its old contents. The text is stored in the ANSI encoding.
    QSaveFile f(name);
    if (!f.open(QIODevice::WriteOnly) || f.write(StringToAnsi(CoreStr(h, 1))) < 0 || !f.commit())
        throw EInOutError(QStringLiteral("Не удалось записать файл \"%1\": %2").arg(name, f.errorString()));
    return Variant();
}

Variant FileToString(H& h)
{
    const QString name = CoreStr(h, 0);
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Не удалось прочитать файл \"%1\": %2").arg(name, f.errorString()));
    // The bytes are passed on as read, with no decoding at this point.
    return Variant::FromBytes(f.readAll());
}

// The table is built on the first call and then shared by all scripts. Each entry pairs a
// declaration with its handler, which reads the arguments by their position in that declaration.
const TCoreScriptTable& Table1()
{
    static const TCoreScriptTable table(QStringLiteral("TcallmethodclassFileUtils"), QStringLiteral("FileUtils /Kelmor"), {
        {"function IsFullPath(const PathName :string) :boolean", "Данный путь является полным",
         [](H& h) -> Variant { return !IsRelativePath(CoreStr(h, 0)); }},
        {"function IsRelativePath(const PathName :string) :boolean", "Данный путь является относительным",
         [](H& h) -> Variant { return IsRelativePath(CoreStr(h, 0)); }},
        {"function GetRelativePath(Origin, Destination: string): string;", "Получить относительный путь",
         [](H& h) -> Variant { return GetRelativePath(CoreStr(h, 0), CoreStr(h, 1)); }},
        {"procedure ForceDirectories(const Dir: string)", "Проверка каталога на наличие и создание, если его нет.",
         [](H& h) -> Variant {
             // Accepts either delimiter. mkpath creates the missing parents too, and a blank name
             // is ignored.
             const QString dir = CoreStr(h, 0).replace(u'\\', u'/');
             if (!dir.trimmed().isEmpty()) QDir().mkpath(dir);
             return Variant();
         }},
        {"function FileCreate(const FileName: string): Integer", "Создать файл.", FileCreate},
        {"function FileOpen(const FileName: string; Mode: LongWord): Integer", "Открыть файл.", FileOpen},
        {"function FileDelete(const FileName: string): Boolean", "Удалить файл.",
         [](H& h) -> Variant { return QFileInfo(CoreStr(h, 0)).isFile() && QFile::remove(CoreStr(h, 0)); }},
        {"function DeleteFile(const FileName: string): Boolean", "Удалить файл.",
         [](H& h) -> Variant { return QFileInfo(CoreStr(h, 0)).isFile() && QFile::remove(CoreStr(h, 0)); }},
        {"procedure FileClose(Handle: Integer)", "Закрыть файл.", FileClose},
        // Offset is declared Int64, so that an offset past 4 GB reaches the handler whole.
        {"function FileSeek(Handle: Integer; Offset: Int64; Origin: Integer): Integer", "Переход в файле.", FileSeek},
        {"function FileSize(Handle: Integer): Integer", "Размер файла.", FileSize},
        {"function GetFileSize(const FileName: string): int64", "Размер файла.",
         [](H& h) -> Variant { return Variant::FromInt64(GetFileSize64(CoreStr(h, 0))); }},
        {"function GetDirSize(Directories: string; Mask :string = ''; ExclusionMask :string = '';  Recurse: boolean = true): int64", "Размер каталога.",
         [](H& h) -> Variant { return Variant::FromInt64(GetFilesSize(CoreStr(h, 0), CoreStr(h, 1), CoreStr(h, 2), CoreBool(h, 3, true))); }},
    });
    return table;
}

// Registered after TNameType, which several of these declarations use for a parameter and its
// default.
const TCoreScriptTable& Table2()
{
    static const TCoreScriptTable table(QStringLiteral("TcallmethodclassFileUtils"), QStringLiteral("FileUtils /Kelmor"), {
        {"function GetUniqueFileName(Directory: string = ''; FileName: string = ''; UseCurrentTimeInFileName :boolean = false): string",
         "Вернуть уникальное имя файла в каталоге (по умолчанию - каталог пользователя).",
         [](H& h) -> Variant { return GetNextFreeFileName(CoreStr(h, 0), CoreStr(h, 1), CoreBool(h, 2, false)); }},
        {"function GetUniqueFileName1(Directory :string = ''; Predicate :string = ''; Ext :string = ''; NameType : tNameType = ntGUID): string;",
         "Вернуть уникальное имя файла в каталоге (по умолчанию - каталог временных файлов).",
         [](H& h) -> Variant { return GetUniqueFileName1(CoreStr(h, 0), CoreStr(h, 1), CoreStr(h, 2), NameTypeArg(h, 3)); }},
        {"function GetUniqueDirName(Directory :string = ''; Predicate :string = ''; NameType : tNameType = ntGUID): string",
         "Вернуть уникальное имя подкаталога в каталоге (по умолчанию - каталог временных файлов).",
         [](H& h) -> Variant { return GetUniqueDirName(CoreStr(h, 0), CoreStr(h, 1), NameTypeArg(h, 2)); }},
        {"function CreateUniqueDir(Directory :string = ''; Predicate :string = ''; NameType : tNameType = ntGUID): string",
         "Вернуть уникальное имя подкаталога в каталоге (по умолчанию - каталог временных файлов).",
         [](H& h) -> Variant { return CreateUniqueDir(CoreStr(h, 0), CoreStr(h, 1), NameTypeArg(h, 2)); }},
        {"function GetTempDir: string", "Вернуть временный каталог.", [](H&) -> Variant { return GetSystemTempFolder(); }},
        {"function GetLocalTempDir: string", "Вернуть локальный временный каталог, определенный в настройках программы.",
         [](H&) -> Variant { return GetTempFolder(); }},
        {"function GetCurrentDir: string", "Вернуть временный каталог.", [](H&) -> Variant { return QDir::currentPath(); }},
        {"function FileWrite(Handle: Integer; const Buffer :variant; Length :integer): Integer", "Запись в файл буфера", FileWrite},
    });
    return table;
}

// Registered after TFileWriteStringTypes, which FileWriteString names in its declaration.
const TCoreScriptTable& Table3()
{
    static const TCoreScriptTable table(QStringLiteral("TcallmethodclassFileUtils"), QStringLiteral("FileUtils /Kelmor"), {
        {"function FileWriteString(Handle: Integer; const Text :string; StringType :TFileWriteStringTypes = wstUnicode ): Integer",
         "Запись в файл строки", FileWriteStringFn},
        {"function FileRead(Handle: Integer; count :integer): string", "Читать из файла.", FileRead},
        {"function FileAge(const FileName: string): Integer", "Получить время последнего доступа к файлу.", FileAge},
        {"function FileGetDate(Handle: Integer): Integer", "Получить время последнего доступа к файлу.", FileGetDate},
        {"function FileDateTime(const FileName: string): TDateTime", "Получить время последнего доступа к файлу.",
         [](H& h) -> Variant {
             // Unlike FileAge this also accepts folders, and something missing gives the date
             // value 0.
             const QFileInfo fi(CoreStr(h, 0));
             return Variant::FromDateTime(fi.exists() ? QDateTimeToDateTime(fi.lastModified()) : 0);
         }},
        {"function FileDateToDateTime(FileDate: Integer): TDateTime", "Перевести время из формата OS Timestamp в формат TDateTime.",
         [](H& h) -> Variant { return Variant::FromDateTime(UnpackDosTime(AsInt64(CoreArg(h, 0)))); }},
        {"function ClearAndDelDirs(const DirName :string; Days :integer; WithSubDirs :boolean = true; DeleteRootDir :boolean = false; DeleteSubdDirsInRoot :boolean = false) :boolean",
         "Проверка каталога на старые файлы и чистка",
         [](H& h) -> Variant {
             return ClearAndDelDirs(CoreStr(h, 0), CoreArg(h, 1).ToInt(), CoreBool(h, 2, true), CoreBool(h, 4, false), CoreBool(h, 3, false));
         }},
        {"procedure ClearAndDelDirsThreaded(const DirName :string; Days :integer; WithSubDirs :boolean = true; DeleteRootDir :boolean = false; DeleteSubdDirsInRoot :boolean = false)",
         "Проверка каталога на старые файлы и чистка в отдельном потоке",
         [](H& h) -> Variant {
             ClearAndDelDirsThreaded(CoreStr(h, 0), CoreArg(h, 1).ToInt(), CoreBool(h, 2, true), CoreBool(h, 4, false), CoreBool(h, 3, false));
             return Variant();
         }},
        {"function ExtractFilePath(const FileName: string): string", "Выделить каталог из имени файла",
         [](H& h) -> Variant { return ExtractFilePath(CoreStr(h, 0)); }},
        {"function ExtractFileDir(const FileName: string): string", "Выделить каталог из имени файла",
         [](H& h) -> Variant { return ExtractFileDir(CoreStr(h, 0)); }},
        {"function ExtractFileDrive(const FileName: string): string", "Выделить имя диска из имени файла",
         [](H& h) -> Variant { return ExtractFileDrive(CoreStr(h, 0)); }},
        {"function ExtractFileName(const FileName: string): string", "Выделить имя из имени файла",
         [](H& h) -> Variant { return ExtractFileName(CoreStr(h, 0)); }},
        {"function ExtractFileNameWithoutExt(const FileName: string; WithPath :boolean = false): string",
         "Выделить имя без расширения из имени файла",
         [](H& h) -> Variant { return ExtractFileNameNoExt(CoreStr(h, 0), CoreBool(h, 1, false)); }},
        {"function ExtractFileExt(const FileName: string): string", "Выделить расширение из имени файла",
         [](H& h) -> Variant { return ExtractFileExt(CoreStr(h, 0)); }},
        {"function ChangeFilePath(const FileName, Path: string): string", "Изменить путь к файлу",
         [](H& h) -> Variant { return IncludeTrailingPathDelimiter(CoreStr(h, 1)) + ExtractFileName(CoreStr(h, 0)); }},
        {"function ChangeFileExt(const FileName, Extension: string): string", "Изменить расширение файла",
         [](H& h) -> Variant { return ChangeFileExt(CoreStr(h, 0), CoreStr(h, 1)); }},
        {"procedure StringToFile(const FileName: string; const Contents: String)", "Сохранить строку в файле", StringToFile},
        {"function FileToString(const FileName: string): String", "Прочитать файл в строку", FileToString},
        {"function FileExists(const FileName: string): Boolean", "Проверяет наличие файла",
         [](H& h) -> Variant { return QFileInfo(CoreStr(h, 0)).isFile(); }},
        {"function DirectoryExists(const Directory: string): Boolean", "Проверяет наличие каталога",
         [](H& h) -> Variant { return QFileInfo(CoreStr(h, 0)).isDir(); }},
        {"function ClearDir(const Directory: string): Boolean", "Очищает каталог",
         [](H& h) -> Variant { return QFileInfo(CoreStr(h, 0)).isDir() && ClearDir(CoreStr(h, 0)); }},
        {"function DeleteDir(const Directory: string): Boolean", "Очищает каталог", [](H& h) -> Variant { return DeleteDir(CoreStr(h, 0)); }},
        {"procedure CopyFile(const ExistingFileName :string; const NewFileName :string; FailIfExists :boolean = false)", "Копирует файл",
         [](H& h) -> Variant {
             // The script's flag says when to fail, CopyOne's when to replace, hence the negation.
             // By default CopyFile therefore overwrites, while FileCopy keeps an existing target.
             CopyOne(CoreStr(h, 0), CoreStr(h, 1), !CoreBool(h, 2, false));
             return Variant();
         }},
        {"procedure MoveFile(const ExistingFileName :string; const NewFileName :string)", "Переносит файл",
         [](H& h) -> Variant {
             // Never replaces an existing target, the same as RenameFile; only FileMove offers
             // that choice.
             MoveOne(CoreStr(h, 0), CoreStr(h, 1), false);
             return Variant();
         }},
        {"function FileCopy(const ExistingFileName, NewFileName: string; ReplaceExisting: Boolean = False): Boolean", "Копирует файл",
         [](H& h) -> Variant { return CopyOne(CoreStr(h, 0), CopyTarget(CoreStr(h, 0), CoreStr(h, 1)), CoreBool(h, 2, false)); }},
        {"function FileMove(const ExistingFileName, NewFileName: string; ReplaceExisting: Boolean = False): Boolean", "Переносит файл",
         [](H& h) -> Variant {
             const QString from = CoreStr(h, 0), to = CoreStr(h, 1);
             const bool replace = CoreBool(h, 2, false);
             if (MoveOne(from, to, replace)) return true;
             // Reached, for example, when the target is an existing folder, which the rename
             // refuses for a file. The file is then copied into the folder under its own name, and
             // the source is deleted only after a successful copy.
             return CopyOne(from, CopyTarget(from, to), replace) && QFile::remove(from);
         }},
        {"function RenameFile(const OldName, NewName: string): Boolean", "Переносит файл",
         [](H& h) -> Variant { return MoveOne(CoreStr(h, 0), CoreStr(h, 1), false); }},
        {"function CorrectFilename(const FileName :string; const WithPath :boolean = false) :string",
         "Получить из строки корректное имя файла",
         [](H& h) -> Variant { return MakeValidFileName(CoreStr(h, 0), CoreBool(h, 1, false)); }},
        {"procedure GetFileList(const Directories: string; List: TStrings; const Mask: string = ''; ReturnFullPath :boolean = False; SubDirs :Boolean = False;ShowAccessTime :Boolean = false; WithExt :boolean = true; MinDate: TDateTime = 0)",
         "Получить список файлов", [](H& h) -> Variant { return FileList(h, false); }},
        {"procedure GetFileList1(const Directories: string; List: TStrings; const Mask: string = ''; const ExclusionMask: string = ''; ReturnFullPath :boolean = False; SubDirs :Boolean = False; ShowAccessTime :Boolean = false; WithExt :boolean = true; MinDate: TDateTime = 0)",
         "Получить список файлов", [](H& h) -> Variant { return FileList(h, true); }},
        {"procedure GetDirList(const Directory: string; List: TStrings; const mask: string = ''; ReturnFullPath :boolean = true; SubDirsLevel :integer = 10000;ShowAccessTime :Boolean = false)",
         "Получить список подкаталогов", [](H& h) -> Variant { return DirList(h, false); }},
        {"procedure GetDirList1(const Directory: string; List: TStrings; const mask: string = ''; const ExclusionMask: string = ''; ReturnFullPath :boolean = true; SubDirsLevel :integer = 10000;ShowAccessTime :Boolean = false)",
         "Получить список подкаталогов", [](H& h) -> Variant { return DirList(h, true); }},
        {"function MatchesMask(const Filename, Mask: string): Boolean", "Проверить имя файла на соответствие маске",
         [](H& h) -> Variant { return MatchesMask(CoreStr(h, 0), CoreStr(h, 1)); }},
        {"function GetAppLocalDataFolder :string", "Вернуть рабочий каталог программы",
         [](H&) -> Variant { return GetAppLocalDataFolder(); }},
        {"function CanExclusiveOpen(const FileName :string) :Boolean",
         "Проверить файл на возможность эксклюзивного открытия. Если не существует, то false",
         [](H& h) -> Variant { return IsFileNotLocked(CoreStr(h, 0)); }},
    });
    return table;
}

class TcallmethodclassFileUtils : public TfsRTTIModule {
public:
    // The order of the steps is part of the registration: each enum is added before the table
    // whose declarations use it.
    explicit TcallmethodclassFileUtils(TfsScript* s) : TfsRTTIModule(s)
    {
        Table1().RegisterOn(s);
        // The names must keep the order of the core's enum, since NameTypeArg casts the ordinal
        // straight to TNameType. The check avoids adding a type the script already has.
        if (!s->HasType(QStringLiteral("TNameType")))
            s->AddEnum(QStringLiteral("TNameType"), QStringLiteral("ntRandomNumber,ntNumber,ntSysDateTime,ntGUID"));
        Table2().RegisterOn(s);
        // The same holds here: FileWriteStringFn casts the ordinal, so a name inserted in the
        // middle would shift the encodings after it.
        if (!s->HasType(QStringLiteral("TFileWriteStringTypes")))
            s->AddEnum(QStringLiteral("TFileWriteStringTypes"), QStringLiteral("wstUnicode,wstUTF8,wstASCII,wst866,wstKoi8"));
        Table3().RegisterOn(s);
    }
};

}  // namespace

// Creating the object registers all three tables on the script.
TfsRTTIModule* CreateFileUtilsScriptModule(TfsScript* s) { return new TcallmethodclassFileUtils(s); }
