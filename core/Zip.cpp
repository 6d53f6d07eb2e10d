/*
 * Reads and writes zip, tar, gzip, bzip2, cab and 7z archives, and compresses plain zlib streams.
 * An extraction settles the type (CheckZip), picks a reader through ReadEntries or
 * ReadSevenZipEntries, and hands each wanted item to a visitor as a pull of bytes while a
 * TArchiveMeter counts them against the limits; files pass through StagedExtraction before they
 * reach the target. Zips are changed in place by libzip, the other types are read into memory,
 * merged and written anew. The 7z work runs on a thread that RunWorker waits for, with 7-Zip's
 * program as the fallback for encrypted archives. TAbZipKit keeps a list of one zip's items and
 * rereads it after every change it writes.
 */
#include "core/Zip.h"
#include "core/ZipKit.h"
#include "core/ZipItemReader.h"

#include "core/AnsiCodec.h"
#include "core/FileUtils.h"
#include "core/IniFile.h"
#include "core/StringList.h"
#include "core/Wait.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>

#include <archive.h>
#include <clocale>
#include <locale.h>
#include <archive_entry.h>
#include <zip.h>
#include <zlib.h>

namespace {
QString ZipErrorText(zip_error_t* e) { return QString::fromLocal8Bit(zip_error_strerror(e)); }

// The message is built from the error state kept inside z, so z must still be open here: call it
// before zip_close succeeds or zip_discard frees the handle.
[[noreturn]] void RaiseZip(const QString& what, zip_t* z) {
    throw EZipError(what + QStringLiteral(": ") + ZipErrorText(zip_get_error(z)));
}

// An archive opened on a file or on bytes; the bytes come back on Commit.
class ZipArchive {
public:
    // A non-empty name selects the file and the bytes are then ignored; m_source stays null, which
    // is how Commit later tells a file archive from one in memory. With write set, ZIP_CREATE lets
    // a missing file or empty bytes start a new archive.
    ZipArchive(const QString& name, const QByteArray* bytes, bool write) {
        zip_error_t err;
        zip_error_init(&err);
        if (!name.isEmpty()) {
            int flags = write ? ZIP_CREATE : ZIP_RDONLY;
            int code = 0;
            // zip_open reports its failure as a bare code, not as an error object, so the code is
            // turned into a zip_error_t just to get the library's text for the message.
            m_zip = zip_open(QFile::encodeName(name).constData(), flags, &code);
            if (!m_zip) {
                zip_error_init_with_code(&err, code);
                QString msg = ZipErrorText(&err);
                zip_error_fini(&err);
                throw EZipError(QStringLiteral("Не удалось открыть архив ") + name + QStringLiteral(": ") + msg);
            }
            return;
        }
        // An empty growable buffer serves as the source when there are no bytes; with bytes it is
        // dropped and replaced by one over a copy of them.
        m_source = zip_source_buffer_create(nullptr, 0, 0, &err);
        if (bytes && !bytes->isEmpty()) {
            zip_source_free(m_source);
            // libzip frees the buffer of a source it rewrites: it gets a
            // block of its own, never the memory of a QByteArray.
            void* copy = malloc(size_t(bytes->size()));
            if (!copy) throw EZipError(QStringLiteral("Недостаточно памяти для архива"));
            memcpy(copy, bytes->constData(), size_t(bytes->size()));
            m_source = zip_source_buffer_create(copy, zip_uint64_t(bytes->size()), 1, &err);
            if (!m_source) {
                free(copy);
                throw EZipError(QStringLiteral("Поврежденный архив: ") + ZipErrorText(&err));
            }
        }
        // The archive takes over one reference to the source and gives it up on closing. The extra
        // one taken here keeps the source alive after zip_close, so that Commit can read the
        // rewritten bytes back; the destructor releases it.
        zip_source_keep(m_source);
        m_zip = zip_open_from_source(m_source, write ? ZIP_CREATE : ZIP_RDONLY, &err);
        if (!m_zip) {
            QString msg = ZipErrorText(&err);
            zip_error_fini(&err);
            zip_source_free(m_source);
            m_source = nullptr;
            throw EZipError(QStringLiteral("Поврежденный архив: ") + msg);
        }
    }
    ~ZipArchive() {
        // Reached with a handle only when Commit did not succeed or was not called: zip_discard
        // drops the pending changes, so an exception between opening and committing leaves the
        // archive as it was.
        if (m_zip) zip_discard(m_zip);
        if (m_source) zip_source_free(m_source);
    }
    zip_t* get() const { return m_zip; }
    // Writes the archive; for a memory archive returns its new bytes.
    void Commit(QByteArray* out) {
        // libzip does the real work here: added sources are read, compressed and written at
        // zip_close, so errors of adding may show up only now. On failure the handle stays valid,
        // which lets RaiseZip read its error and the destructor discard it.
        if (zip_close(m_zip) != 0) RaiseZip(QStringLiteral("Не удалось записать архив"), m_zip);
        // A successful zip_close has freed the handle; clearing the pointer keeps the destructor
        // from discarding it a second time.
        m_zip = nullptr;
        if (!m_source || !out) return;
        if (zip_source_open(m_source) != 0) throw EZipError(QStringLiteral("Не удалось прочитать архив"));
        // The length of the rewritten archive is learned by seeking to the end and asking for the
        // position; the second seek returns to the start for the read.
        zip_source_seek(m_source, 0, SEEK_END);
        zip_int64_t size = zip_source_tell(m_source);
        zip_source_seek(m_source, 0, SEEK_SET);
        QByteArray data(qsizetype(size), Qt::Uninitialized);
        zip_source_read(m_source, data.data(), zip_uint64_t(size));
        zip_source_close(m_source);
        *out = data;
    }

private:
    zip_t* m_zip = nullptr;
    zip_source_t* m_source = nullptr;
};

// Puts the bytes into an opened zip under the given name, taking the place of an entry with the
// same name. libzip reads them at zip_close, long after this call, so it gets a heap copy of its
// own; the last argument of zip_source_buffer makes it free that copy.
void AddBytes(zip_t* z, const QString& name, const QByteArray& data) {
    // One byte more than needed, so that an empty item does not ask malloc for zero bytes, which
    // may legally give null.
    void* copy = malloc(size_t(data.size()) + 1);
    memcpy(copy, data.constData(), size_t(data.size()));
    zip_source_t* s = zip_source_buffer(z, copy, zip_uint64_t(data.size()), 1);
    if (!s) {
        free(copy);
        RaiseZip(QStringLiteral("Не удалось добавить ") + name, z);
    }
    // Ownership of the source passes to the archive only when zip_file_add succeeds; on failure it
    // is still ours and is freed below, together with the copy it holds. The returned index is
    // that of the replaced entry when the name was there already.
    const zip_int64_t index = zip_file_add(z, name.toUtf8().constData(), s, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(s);
        RaiseZip(QStringLiteral("Не удалось добавить ") + name, z);
    }
    // Files are deflated at the maximum level.
    zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_DEFLATE, 9);
}

// Reads the whole file into memory and stores it through AddBytes. Unlike StoreFile it sets no
// modification time on the entry.
void AddFile(zip_t* z, const QString& name, const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) throw EFOpenError(QStringLiteral("Не удалось открыть файл ") + file);
    AddBytes(z, name, f.readAll());
}

// The name under which a file is stored: relative to the base when inside it.
QString StoredName(const QString& file, const QString& base) {
    QString abs = QFileInfo(file).absoluteFilePath();
    if (!base.isEmpty()) {
        // The slash at the end makes the prefix test stop at a folder's border: with base "/data",
        // "/data/in/a.txt" becomes "in/a.txt", while "/database/a.txt" is not taken for a file
        // inside it.
        QString b = QDir::cleanPath(QFileInfo(base).absoluteFilePath()) + u'/';
        if (abs.startsWith(b, Qt::CaseInsensitive)) return abs.mid(b.size());
    }
    // Outside the base the whole path is kept, made relative by dropping colons and leading
    // slashes: "C:/tmp/a.txt" becomes "C/tmp/a.txt" and "/tmp/a.txt" becomes "tmp/a.txt". Without
    // this the stored name would be absolute, and IsSafeArchiveEntryName would refuse it on
    // extraction.
    QString n = abs;
    n.remove(u':');
    while (n.startsWith(u'/')) n.remove(0, 1);
    return n;
}

// Files named by a line: the file itself, or the files matching the line as a
// mask in its folder (below it too with Recurse).
QStringList FilesOf(const QString& line, const QString& base, bool recurse) {
    QString path = line;
    if (!base.isEmpty() && QFileInfo(path).isRelative()) path = QDir(base).filePath(path);
    QFileInfo fi(path);
    // An existing file is taken as it is before any thought of masks, so a name that holds mask
    // characters still finds its own file.
    if (fi.isFile()) return {fi.absoluteFilePath()};
    QStringList out;
    QDirIterator it(fi.absolutePath(), {fi.fileName().isEmpty() ? QStringLiteral("*") : fi.fileName()}, QDir::Files,
                    recurse ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) out << it.next();
    // The iterator gives files in whatever order the file system keeps them; sorting makes the
    // order of items in the archive repeatable.
    out.sort();
    return out;
}

// Splits at semicolons, trims the parts and drops blank ones: "a.txt; ;b.txt " gives "a.txt" and
// "b.txt".
QStringList ZipSplitList(const QString& s) {
    QStringList out;
    for (const QString& p : s.split(u';', Qt::SkipEmptyParts))
        if (!p.trimmed().isEmpty()) out << p.trimmed();
    return out;
}

// Maps an archive name to a path below dir. The check has to come first: QDir::filePath returns an
// absolute name unchanged, without dir, and cleanPath would resolve a ".." part out of the folder.
// Backslashes count as folder separators, as they do in the check.
QString TargetPath(const QString& dir, const QString& name) {
    if (!IsSafeArchiveEntryName(name))
        throw EZipError(QStringLiteral("Недопустимое имя в архиве: ") + name);
    return QDir(dir).filePath(QDir::cleanPath(QString(name).replace(u'\\', u'/')));
}

void WriteFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file beside the target and renames it in commit, so a failed
    // write keeps the previous file. It also remembers write errors, which is why the result of
    // write is not tested and that of commit is.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) throw EFCreateError(QStringLiteral("Не удалось создать файл ") + path);
    f.write(data);
    if (!f.commit()) throw EFCreateError(QStringLiteral("Не удалось записать файл ") + path);
}

// An item read from an archive, or to be written into one.
struct Item {
    QString Name;
    QByteArray Data;
    qint64 MTime = 0;  // seconds since 1970; 0: now
};

QByteArray ReadWholeFile(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) throw EFOpenError(QStringLiteral("Не удалось открыть файл ") + file);
    return f.readAll();
}

// Reports an operation's progress to its helper and raises EAbort when it
// is to stop.
class Reporter {
public:
    // Without a window, callbacks or always, no helper is made and the other methods do nothing.
    // The always flag asks for one even so, for a caller that needs the list in ResultFiles. With
    // a window the helper becomes its child, since the helper finds the window through its parent.
    Reporter(TMyWait* wait, TAbProgressEvent onProgress, TAbItemProgressEvent onItem, bool always = false) {
        if (!wait && !onProgress && !onItem && !always) return;
        if (wait) {
            m_helper = new TZipWaitFormHelper(wait);
            m_waitOwned = m_helper;
        } else {
            m_own = std::make_unique<TZipWaitFormHelper>();
            m_helper = m_own.get();
        }
        m_helper->FExternalProgress = std::move(onProgress);
        m_helper->FExternalItemProgress = std::move(onItem);
    }
    // The helper gathers wishes to stop from the window and the callback into one flag. Raising
    // EAbort here is what ends the operation: it unwinds through the reader, so handles are closed
    // and staged files removed on the way.
    void Overall(int pct) {
        if (!m_helper) return;
        bool abort = false;
        m_helper->ArchiveProgress(pct, abort);
        if (abort) throw EAbort();
    }
    void ItemProgress(const QString& name, int pct) {
        if (!m_helper) return;
        bool abort = false;
        m_helper->ArchiveItemProgress(name, pct, abort);
        if (abort) throw EAbort();
    }
    // Names collected by the helper, one for each item reported with 100 percent; empty when no
    // helper was made.
    QString ResultFiles() const { return m_helper ? m_helper->ResultFiles : QString(); }
    // Through the QPointer: if the window was destroyed meanwhile, it has deleted its child
    // already, the pointer reads null and the delete does nothing.
    ~Reporter() { delete m_waitOwned.data(); }

private:
    TZipWaitFormHelper* m_helper = nullptr;
    QPointer<TZipWaitFormHelper> m_waitOwned;  // the window's, freed with the operation
    std::unique_ptr<TZipWaitFormHelper> m_own;
};

// ---- type detection

bool LooksLikeTar(const QByteArray& h) {
    // A tar header fills one block of 512 bytes; less than that cannot be judged. DecompressedHead
    // may give fewer when the packed stream is short or damaged, and the archive then counts as
    // plain gzip or bzip2.
    if (h.size() < 512) return false;
    if (h.mid(257, 5) == "ustar") return true;
    // An old-style header: its checksum holds.
    const QByteArray field = h.mid(148, 8);
    bool ok = false;
    // The checksum is kept as octal text padded with spaces or zero bytes; the zero bytes become
    // spaces so that trimming removes them before the conversion.
    const unsigned stored = QByteArray(field).replace('\0', ' ').trimmed().toUInt(&ok, 8);
    if (!ok || h.at(0) == 0) return false;
    unsigned sum = 0;
    // By the tar rules the eight bytes of the checksum field itself count as spaces, adding 8 * 32
    // = 256 to the sum whatever they hold. Bytes are added as unsigned; signed ones would give
    // another sum for names outside ASCII.
    for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? unsigned(' ') : unsigned(uchar(h.at(i)));
    return sum == stored;
}

// The first bytes of a gzip or bzip2 stream, decompressed.
QByteArray DecompressedHead(const QString& file, const QByteArray* bytes, int size) {
    // The raw format presents the decompressed stream as one item without looking at what it
    // holds, which is what the test for a tar inside needs. Just enough is unpacked to fill size
    // bytes, so a large archive costs no more than a small one.
    archive* a = archive_read_new();
    archive_read_support_filter_all(a);
    archive_read_support_format_raw(a);
    int r = file.isEmpty() ? archive_read_open_memory(a, bytes->constData(), size_t(bytes->size()))
                           : archive_read_open_filename(a, QFile::encodeName(file).constData(), 65536);
    QByteArray out;
    archive_entry* e;
    if (r == ARCHIVE_OK && archive_read_next_header(a, &e) == ARCHIVE_OK) {
        out.resize(size);
        la_ssize_t got = 0, n;
        while (got < size && (n = archive_read_data(a, out.data() + got, size_t(size - got))) > 0) got += n;
        // Cut to what really came: on an early end or a read error the rest of the buffer was not
        // filled by the stream.
        out.resize(qsizetype(std::max<la_ssize_t>(got, 0)));
    }
    archive_read_free(a);
    return out;
}

// Tells the type from the content alone. Head and tail must come from the same archive as file or
// bytes, since gzip and bzip2 streams are opened again to see whether a tar is inside. The name of
// the file plays no part; ArchiveTypeOfFile falls back to it when this gives atUnknown.
TAbArchiveType DetectType(const QByteArray& head, const QByteArray& tail, const QString& file, const QByteArray* bytes) {
    // The second signature is that of the end record, with which a zip without any items begins.
    if (head.startsWith("PK\x03\x04") || head.startsWith("PK\x05\x06") || head.startsWith("PK\x07\x08")) return atZip;
    if (head.startsWith("MSCF")) return atCab;
    if (head.startsWith("\x1f\x8b"))
        return LooksLikeTar(DecompressedHead(file, bytes, 512)) ? atGzippedTar : atGzip;
    if (head.startsWith("BZh")) return LooksLikeTar(DecompressedHead(file, bytes, 512)) ? atBzippedTar : atBzip2;
    if (LooksLikeTar(head)) return atTar;
    // A program with a zip behind it.
    if ((head.startsWith("MZ") || head.startsWith("\x7f" "ELF")) && tail.contains("PK\x05\x06")) return atSelfExtZip;
    return atUnknown;
}

bool IsZipFamily(TAbArchiveType t) { return t == atZip || t == atSpannedZip; }
bool IsSingleItem(TAbArchiveType t) { return t == atGzip || t == atBzip2; }

// The name of an item that keeps none (the one item of a gzip or bzip2
// archive, a 7z item packed from a pipe), as 7-Zip names it: the archive's
// name without its extension (and without a volume's number).
QString SingleItemName(const QString& archiveName) {
    // "report.txt.gz" gives "report.txt" and "base.7z.001" gives "base": first the volume number
    // goes, then the extension. An archive in memory has no name, and ".gz" has nothing before its
    // dot; both end up as "data".
    QString n = QFileInfo(archiveName).fileName();
    static const QRegularExpression volume(QStringLiteral("\\.[0-9]{3,}$"));
    if (n.count(u'.') > 1) n.remove(volume);
    const qsizetype dot = n.lastIndexOf(u'.');
    if (dot >= 0) n.truncate(dot);
    return n.isEmpty() ? QStringLiteral("data") : n;
}

// ---- reading

// libarchive converts names through the locale of the calling thread: a
// UTF-8 one is set for the stretch of archive work whatever the process has.
class Utf8Locale {
public:
    // uselocale changes the calling thread alone, so other threads keep their locale. If the
    // system has no such locale, newlocale gives null and the object does nothing.
    Utf8Locale() {
        m_loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
        if (m_loc) m_old = uselocale(m_loc);
    }
    ~Utf8Locale() {
        if (!m_loc) return;
        // The old locale goes back before the new one is freed, since a locale still in use by a
        // thread must not be freed.
        uselocale(m_old);
        freelocale(m_loc);
    }
    // A copy would restore and free the same locale a second time.
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;

private:
    locale_t m_loc = nullptr;
    locale_t m_old = nullptr;
};

// An entry's name whatever the locale of the process: libarchive converts
// names through it, so the UTF-8, wide and raw forms are tried in turn.
QString EntryName(archive_entry* e) {
    if (const char* u = archive_entry_pathname_utf8(e)) return QString::fromUtf8(u);
    if (const wchar_t* w = archive_entry_pathname_w(e)) return QString::fromWCharArray(w);
    if (const char* m = archive_entry_pathname(e)) return QString::fromLocal8Bit(m);
    return QString();
}

// Inflates all of In through an initialised stream into Out and ends the
// stream; Z_OK, or the zlib code of the failure.
int InflateAll(z_stream& s, const QByteArray& in, QByteArray& out) {
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    s.avail_in = uInt(in.size());
    char buf[32768];
    int r;
    do {
        s.next_out = reinterpret_cast<Bytef*>(buf);
        s.avail_out = sizeof buf;
        r = inflate(&s, Z_NO_FLUSH);
        if (r != Z_OK && r != Z_STREAM_END) break;
        out.append(buf, qsizetype(sizeof buf - s.avail_out));
    } while (r != Z_STREAM_END);
    inflateEnd(&s);
    return r == Z_STREAM_END ? Z_OK : r;
}

// ---- streaming reads

// An item being read: its name and time.
struct EntryInfo {
    QString Name;
    qint64 MTime = 0;
};
// Pulls the next bytes of the current item into a buffer: their number, 0 at
// its end; raises on damage and at the limits.
using Pull = std::function<qint64(char*, qint64)>;
// Takes each file item that passed the filter; false stops the reading.
using Visit = std::function<bool(const EntryInfo&, const Pull&)>;
using Take = std::function<bool(const QString&)>;

QString MemoryText(const QString& archive) {
    return QStringLiteral("Недостаточно памяти для распаковки архива «%1»").arg(archive);
}

QString ShownName(const QString& file) { return file.isEmpty() ? QStringLiteral("архив в памяти") : file; }

// Reads what a pull gives into memory.
QByteArray PullAll(const Pull& pull) {
    // Relies on the rule of pulls that damage raises: a result of zero can then only mean the end
    // of the item, and what is returned is the item in full.
    QByteArray out;
    char buf[65536];
    for (qint64 n; (n = pull(buf, sizeof buf)) > 0;) out.append(buf, qsizetype(n));
    return out;
}

// Drains a pull (the item is not wanted, but its bytes must pass).
void PullSkip(const Pull& pull) {
    char buf[65536];
    while (pull(buf, sizeof buf) > 0) {
    }
}

// Walks a zip by its index. An unwanted item is passed over without being opened, so it costs no
// unpacking; progress is counted in items, not bytes: after the second of four it is (1 + 1) * 100
// / 4 = 50.
void ReadZipEntries(const QString& file, const QByteArray* bytes, const TArchiveLimits& limits, const Take& take,
                    Reporter& rep, const Visit& visit) {
    TZipItemReader r(file, bytes, limits, ShownName(file));
    const int n = r.Count();
    for (int i = 0; i < n; ++i) {
        const TZipItemReader::TItem it = r.Item(i);
        // Folders are made as their files need them; links and devices are skipped.
        if (!it.IsFile || !take(it.Name)) continue;
        rep.ItemProgress(it.Name, 0);
        const std::unique_ptr<TZipItemDevice> dev = r.OpenAt(i);
        const Pull pull = [&](char* buf, qint64 max) {
            const qint64 got = dev->read(buf, max);
            // A negative count is the device's way to report a failure, while a pull has to raise;
            // the exception comes from the device itself, which keeps the cause.
            if (got < 0) dev->RethrowFailure();
            return got;
        };
        if (!visit({it.Name, it.MTime}, pull)) return;
        rep.Overall(int((i + 1) * 100 / n));
    }
}

// A gzip stream with the name its header keeps (zlib), read in chunks.
void ReadGzipEntry(const QString& file, const QByteArray* bytes, const TArchiveLimits& limits, const Take& take,
                   Reporter& rep, const Visit& visit) {
    QFile f(file);
    if (!file.isEmpty() && !f.open(QIODevice::ReadOnly))
        throw EZipError(QStringLiteral("Не удалось открыть архив ") + file + QStringLiteral(": ") + f.errorString());
    TArchiveMeter meter(ShownName(file), limits, file.isEmpty() ? bytes->size() : f.size());
    z_stream s{};
    // Window bits of 15 are the largest window; adding 16 tells zlib to accept a gzip wrapper and
    // nothing else.
    if (inflateInit2(&s, 15 + 16) != Z_OK) throw EZipError(QStringLiteral("Поврежденный архив"));
    // Ends the stream on each way out, including the exceptions that damaged, the meter and the
    // visitor raise. It is declared after inflateInit2 has succeeded, so it does not end a stream
    // that was not set up.
    struct End {
        z_stream& s;
        ~End() { inflateEnd(&s); }
    } end{s};
    gz_header hdr{};
    char name[1024] = {};
    hdr.name = reinterpret_cast<Bytef*>(name);
    // One byte less than the array: zlib cuts a longer name without a closing zero, and the last
    // byte, zeroed at the start, then still ends the string.
    hdr.name_max = sizeof name - 1;
    // Must follow inflateInit2 and precede the first inflate; zlib fills hdr, and the name array
    // behind it, while it passes the header.
    inflateGetHeader(&s, &hdr);
    QByteArray in(65536, Qt::Uninitialized);
    qint64 packed = 0, memAt = 0;
    bool inEnd = false, done = false;
    // A Z_BUF_ERROR gets here once the input has run out, which means a cut-off archive; its text
    // would speak of a buffer, so the text for damaged data is used instead.
    auto damaged = [&](int r) {
        throw EZipError(QStringLiteral("Поврежденный архив «%1»: ").arg(meter.Archive()) +
                        QString::fromLatin1(zError(r == Z_BUF_ERROR ? Z_DATA_ERROR : r)));
    };
    auto refill = [&] {
        // Does nothing while zlib still has input. The end is noticed by a read of zero bytes, not
        // by a short one, so after the last chunk one more call is needed before inEnd is set.
        if (s.avail_in != 0 || inEnd) return;
        qint64 got;
        if (file.isEmpty()) {
            got = std::min<qint64>(in.size(), bytes->size() - memAt);
            memcpy(in.data(), bytes->constData() + memAt, size_t(got));
            memAt += got;
        } else {
            got = f.read(in.data(), in.size());
            if (got < 0) throw EZipError(QStringLiteral("Не удалось прочитать архив ") + file);
        }
        // Whole chunks are counted as they are read, so packed runs up to 65536 bytes ahead of
        // what inflate has used. The ratio taken from it errs by that much in the archive's
        // favour.
        packed += got;
        inEnd = got == 0;
        s.next_in = reinterpret_cast<Bytef*>(in.data());
        s.avail_in = uInt(got);
    };
    // The header first (inflate stops after it): the name is known before
    // any data is read.
    while (hdr.done == 0 && !done) {
        refill();
        Bytef none = 0;
        // inflate wants a place for output even when none is expected. One byte is offered, and
        // since Z_BLOCK stops before the first block, finding it filled means something other than
        // a header was read.
        s.next_out = &none;
        s.avail_out = 1;
        const int r = inflate(&s, Z_BLOCK);
        if (r == Z_STREAM_END) done = true;
        else if ((r == Z_BUF_ERROR && inEnd) || (r != Z_OK && r != Z_BUF_ERROR) || s.avail_out != 1) damaged(r);
    }
    const QString itemName = name[0] ? QFile::decodeName(name) : SingleItemName(file);
    // Counted before the filter is asked, as the messages of the meter name the current item.
    meter.NextEntry(itemName);
    if (!take(itemName)) return;
    rep.ItemProgress(itemName, 0);
    const Pull pull = [&](char* buf, qint64 max) -> qint64 {
        if (done || max <= 0) return 0;
        // zlib counts in uInt while a pull takes qint64, so one call is held to 1 << 30 bytes; the
        // caller comes back for the rest.
        const uInt room = uInt(std::min<qint64>(max, 1 << 30));
        s.next_out = reinterpret_cast<Bytef*>(buf);
        s.avail_out = room;
        // Repeats until at least one byte came out, since returning zero would tell the caller
        // that the item has ended. A chunk of input may well produce nothing by itself, and
        // Z_BUF_ERROR before the end of input just asks for another refill.
        while (s.avail_out == room) {
            refill();
            const int r = inflate(&s, Z_NO_FLUSH);
            if (r == Z_STREAM_END) {
                done = true;
                break;
            }
            if ((r == Z_BUF_ERROR && inEnd) || (r != Z_OK && r != Z_BUF_ERROR)) damaged(r);
        }
        const qint64 got = qint64(room - s.avail_out);
        // A gzip archive holds one item here, so the same count stands for the packed bytes of the
        // item and of the archive.
        meter.Unpacked(got, packed, packed);
        return got;
    };
    // hdr.time is 0 when the header keeps no time, which matches the meaning of 0 in EntryInfo and
    // Item.
    visit({itemName, qint64(hdr.time)}, pull);
    rep.Overall(100);
}

// libarchive reads names through the locale; each reader of it works under
// a UTF-8 one (Utf8Locale) for its stretch.
QString ArchiveError(archive* a) {
    // libarchive gives null when it has no message; callers test the result for emptiness and
    // leave out the colon then.
    return QString::fromLocal8Bit(archive_error_string(a) ? archive_error_string(a) : "");
}

// An archive that needs a password which libarchive cannot use (an
// encrypted 7z) or that was given none or a wrong one.
ORV_DECLARE_EXCEPTION(EEncryptedArchive, EZipError, "Архив зашифрован")

// The items of an opened libarchive reader. Links, folders and devices are
// skipped; the ratio is taken against the packed bytes read so far.
// An item without a name is named Unnamed; every item is named SingleName
// when it is given (a format of one item).
void ReadLibarchiveEntries(archive* a, TArchiveMeter& meter, const QString& singleName, const QString& unnamed,
                           const Take& take, const std::function<void(int64_t)>& progress, const Visit& visit) {
    // Sorts a failure into encryption or damage, the distinction on which ReadSevenZipEntries
    // chooses its reader. Flags are not always set when libarchive gives up, so its message is
    // searched as well. The entry may be null when the failure came between items.
    auto fail = [&](archive_entry* e) {
        const QString msg = ArchiveError(a);
        if (archive_read_has_encrypted_entries(a) > 0 || (e && archive_entry_is_encrypted(e)) ||
            msg.contains(QLatin1String("encrypt"), Qt::CaseInsensitive) ||
            msg.contains(QLatin1String("passphrase"), Qt::CaseInsensitive))
            throw EEncryptedArchive(msg);
        throw EZipError(QStringLiteral("Поврежденный архив «%1»").arg(meter.Archive()) +
                        (msg.isEmpty() ? QString() : QStringLiteral(": ") + msg));
    };
    archive_entry* e = nullptr;
    int r;
    // A warning still delivers a usable entry, so reading goes on; the loop ends at the end of the
    // archive or at an error, which are told apart after it.
    while ((r = archive_read_next_header(a, &e)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
        QString name = singleName.isEmpty() ? EntryName(e) : singleName;
        if (name.isEmpty()) name = unnamed;
        // Comes before the filters below, so folders, links and unwanted items count towards the
        // limit on entries too.
        meter.NextEntry(name);
        // 7-Zip packs what it reads from a pipe as an item of the pipe's
        // kind: its bytes are a file's like any other.
        const bool fromPipe = archive_format(a) == ARCHIVE_FORMAT_7ZIP && archive_entry_filetype(e) == AE_IFIFO;
        // In a one-item format the entry stands for the stream itself, so its kind is not asked.
        // Elsewhere a hard link is passed over although its kind may be that of a regular file: it
        // refers to another item.
        if (singleName.isEmpty() && ((archive_entry_filetype(e) != AE_IFREG && !fromPipe) || archive_entry_hardlink(e)))
            continue;
        if (!take(name)) continue;
        // A size known beforehand can refuse the item before a byte is unpacked. The packed size
        // of one item is not known here, so -1 leaves the ratio test out.
        if (archive_entry_size_is_set(e)) meter.CheckDeclared(archive_entry_size(e), -1);
        const Pull pull = [&](char* buf, qint64 max) -> qint64 {
            const la_ssize_t n = archive_read_data(a, buf, size_t(max));
            if (n < 0) fail(e);
            // Filter -1 is the one nearest the file: the count is of packed bytes taken from the
            // archive so far, which the meter sets against everything unpacked and which drives
            // the progress.
            const int64_t packed = archive_filter_bytes(a, -1);
            meter.Unpacked(n, -1, packed);
            if (progress) progress(packed);
            return n;
        };
        // When the visitor leaves part of an item unread, or the filter passes it over, the next
        // archive_read_next_header skips the remaining data by itself.
        if (!visit({name, archive_entry_mtime_is_set(e) ? qint64(archive_entry_mtime(e)) : 0}, pull)) return;
    }
    if (r != ARCHIVE_EOF) fail(nullptr);
}

struct ArchiveReader {
    archive* a = archive_read_new();
    ~ArchiveReader() { archive_read_free(a); }
};

void ReadLibarchive(TAbArchiveType type, const QString& file, const QByteArray* bytes, const TArchiveLimits& limits,
                    const Take& take, Reporter& rep, const Visit& visit) {
    // Declared before the reader, so that the reader is freed first, while the UTF-8 locale is
    // still in force.
    Utf8Locale utf8;
    ArchiveReader r;
    archive* a = r.a;
    // Just the format and filter of the type are switched on, so a content of another kind fails
    // instead of being read as something unexpected. The seekable zip reader starts from the
    // directory at the end of the file, which lets it pass the program in front of a
    // self-extracting archive.
    switch (type) {
    case atTar: archive_read_support_format_tar(a); break;
    case atGzippedTar: archive_read_support_format_tar(a); archive_read_support_filter_gzip(a); break;
    case atBzippedTar: archive_read_support_format_tar(a); archive_read_support_filter_bzip2(a); break;
    case atBzip2: archive_read_support_format_raw(a); archive_read_support_filter_bzip2(a); break;
    case atCab: archive_read_support_format_cab(a); break;
    case atSelfExtZip: archive_read_support_format_zip_seekable(a); break;
    default: break;
    }
    const qint64 total = file.isEmpty() ? bytes->size() : QFileInfo(file).size();
    TArchiveMeter meter(ShownName(file), limits, total);
    const int opened = file.isEmpty() ? archive_read_open_memory(a, bytes->constData(), size_t(bytes->size()))
                                      : archive_read_open_filename(a, QFile::encodeName(file).constData(), 65536);
    if (opened != ARCHIVE_OK) {
        const QString msg = ArchiveError(a);
        throw EZipError((file.isEmpty() ? QStringLiteral("Поврежденный архив") : QStringLiteral("Не удалось открыть архив ") + file) +
                        (msg.isEmpty() ? QString() : QStringLiteral(": ") + msg));
    }
    // Wraps the visitor to add progress. How far the work is comes from the packed bytes taken out
    // of the total; the cap at 100 holds even if the reader has gone over some bytes twice.
    const Visit reported = [&](const EntryInfo& e, const Pull& pull) {
        rep.ItemProgress(e.Name, 0);
        const bool more = visit(e, pull);
        if (total > 0) rep.Overall(int(std::min<qint64>(100, archive_filter_bytes(a, -1) * 100 / total)));
        return more;
    };
    // For bzip2 each item gets the name made from the archive's, as the format keeps none; for the
    // other types the same name steps in just for an entry without its own.
    ReadLibarchiveEntries(a, meter, type == atBzip2 ? SingleItemName(file) : QString(), SingleItemName(file), take, {},
                          reported);
}

// The items of an archive of a known type whose names pass the filter, each
// handed to Visit as a stream.
void ReadEntries(TAbArchiveType type, const QString& name, const QByteArray* bytes, const TArchiveLimits& limits,
                 const Take& take, Reporter& rep, const Visit& visit) {
    // A spanned zip takes this way as well. gzip has a reader of its own because zlib gives access
    // to the name in the header; the other types go to libarchive.
    if (IsZipFamily(type)) return ReadZipEntries(name, bytes, limits, take, rep, visit);
    if (type == atUnknown) {
        if (!name.isEmpty() && !QFileInfo::exists(name))
            throw EZipError(QStringLiteral("Не удалось открыть архив ") + name + QStringLiteral(": файл не найден"));
        throw EZipError(QStringLiteral("Неизвестный тип архива"));
    }
    if (type == atGzip) return ReadGzipEntry(name, bytes, limits, take, rep, visit);
    ReadLibarchive(type, name, bytes, limits, take, rep, visit);
}

// The items in memory (within InMemoryArchiveLimits()); a shortage of
// memory raises EZipError naming the archive.
QList<Item> ReadItems(TAbArchiveType type, const QString& name, const QByteArray* bytes, const Take& take,
                      bool firstOnly, Reporter& rep) {
    QList<Item> items;
    try {
        ReadEntries(type, name, bytes, InMemoryArchiveLimits(), take, rep, [&](const EntryInfo& e, const Pull& pull) {
            // The order is that of the archive, and equal names stay separate items. With
            // firstOnly the visitor stops the reading after one match, so the rest is not
            // unpacked.
            items.append({e.Name, PullAll(pull), e.MTime});
            return !firstOnly;
        });
    } catch (const std::bad_alloc&) {
        throw EZipError(MemoryText(ShownName(name)));
    }
    return items;
}

// The files of one extraction are written under a hidden folder inside the
// target and moved into place only when the whole archive has been read:
// a damaged or refused archive leaves nothing, not even the target folder
// when it was made here.
class StagedExtraction {
public:
    explicit StagedExtraction(const QString& dir) : m_dir(dir.isEmpty() ? QDir::currentPath() : dir) {
        // Noted before mkpath makes the folder: only a folder that was not there earlier may be
        // removed by the destructor.
        m_made = !QFileInfo(m_dir).isDir();
        if (!QDir().mkpath(m_dir)) throw EFCreateError(QStringLiteral("Не удалось создать каталог ") + m_dir);
        // The staging folder lies in the target, hence normally on the same file system, so that
        // Commit can move files by renaming instead of copying them.
        m_stage = std::make_unique<QTemporaryDir>(QDir(m_dir).filePath(QStringLiteral(".unpack-XXXXXX")));
        if (!m_stage->isValid()) throw EFCreateError(QStringLiteral("Не удалось создать каталог в ") + m_dir);
    }
    ~StagedExtraction() {
        // The staging folder goes first, as rmdir removes only an empty folder. Files another
        // program put into the target meanwhile keep it from being removed.
        m_stage.reset();
        if (m_made && !m_committed) QDir().rmdir(m_dir);
    }
    // Streams an item into the staging folder (its name checked first).
    void Write(const QString& name, const Pull& pull) {
        TargetPath(m_dir, name);
        const QString path = TargetPath(m_stage->path(), name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) throw EFCreateError(QStringLiteral("Не удалось создать файл ") + path);
        m_buf.resize(kBuffer);
        for (qint64 n; (n = pull(m_buf.data(), m_buf.size())) > 0;)
            if (f.write(m_buf.constData(), n) != n)
                throw EFCreateError(QStringLiteral("Не удалось записать файл ") + path + QStringLiteral(": ") + f.errorString());
        // A name that comes again truncates the staged file and keeps its first place in the list,
        // so the last content wins and Commit moves the file once. Reading an archive from the
        // start a second time is therefore harmless, which ReadSevenZipEntries makes use of.
        if (!m_names.contains(name)) m_names << name;
    }
    // Moves the files into place in the order they came; Placed after each.
    void Commit(const std::function<void(const QString&)>& placed = {}) {
        for (const QString& name : std::as_const(m_names)) {
            const QString from = TargetPath(m_stage->path(), name), to = TargetPath(m_dir, name);
            QDir().mkpath(QFileInfo(to).absolutePath());
            if (QFileInfo(to).isDir()) throw EFCreateError(QStringLiteral("Не удалось записать файл ") + to + QStringLiteral(": это каталог"));
            // QFile::rename does not overwrite an existing file, so the old one is removed first.
            // A folder of that name was ruled out just above.
            QFile::remove(to);
            if (!QFile::rename(from, to)) throw EFCreateError(QStringLiteral("Не удалось записать файл ") + to);
            if (placed) placed(name);
        }
        // Set after the last move; until then the destructor treats the extraction as failed and
        // tries to remove a target folder made here.
        m_committed = true;
    }
    const QStringList& Names() const { return m_names; }

private:
    static constexpr qsizetype kBuffer = 256 * 1024;
    QString m_dir;
    std::unique_ptr<QTemporaryDir> m_stage;
    QStringList m_names;
    QByteArray m_buf;
    bool m_made = false, m_committed = false;
};

// ---- writing

la_ssize_t AppendBytes(archive*, void* client, const void* buf, size_t n) {
    // libarchive calls this for each block of output, with the QByteArray given to
    // archive_write_open as client. Returning the full count says the whole block was taken.
    static_cast<QByteArray*>(client)->append(static_cast<const char*>(buf), qsizetype(n));
    return la_ssize_t(n);
}

// Packs one item in a single deflate call, which works only because the output buffer is large
// enough from the start. The header keeps the file name without its folder, and ReadGzipEntry
// finds it there again.
QByteArray WriteGzip(const Item& item) {
    z_stream s{};
    if (deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw EZipError(QStringLiteral("stream error"));
    // Kept in a local variable because zlib stores only the pointer in hdr and copies the name
    // when deflate writes the header.
    QByteArray name = QFile::encodeName(QFileInfo(item.Name).fileName());
    gz_header hdr{};
    hdr.name = reinterpret_cast<Bytef*>(name.data());
    hdr.time = uLong(item.MTime > 0 ? item.MTime : QDateTime::currentSecsSinceEpoch());
    hdr.os = 3;
    deflateSetHeader(&s, &hdr);
    // deflateBound gives the worst case for the data; the name and 64 bytes more leave room for
    // the header and trailer. Data that does not shrink must fit too, else deflate could not
    // finish in one call.
    QByteArray out(qsizetype(deflateBound(&s, uLong(item.Data.size())) + 64 + name.size()), Qt::Uninitialized);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(item.Data.constData()));
    s.avail_in = uInt(item.Data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    int r = deflate(&s, Z_FINISH);
    deflateEnd(&s);
    // Z_FINISH has to report the end of the stream; another result means the output is incomplete,
    // and it is not returned.
    if (r != Z_STREAM_END) throw EZipError(QString::fromLatin1(zError(r)));
    out.resize(qsizetype(s.total_out));
    return out;
}

// Writes the items into memory as a tar, plain or compressed, or as a bare bzip2 stream. The raw
// format holds one entry and has no place for its name; AddItems sees to it that a single item
// comes here in that case.
QByteArray WriteLibarchive(TAbArchiveType type, const QList<Item>& items) {
    Utf8Locale utf8;
    archive* a = archive_write_new();
    if (type == atBzip2) {
        archive_write_set_format_raw(a);
        archive_write_set_bytes_in_last_block(a, 1);
    } else {
        // GNU tar's own format: names are stored as the bytes of the file
        // system (UTF-8), whatever the locale of the process.
        archive_write_set_format_gnutar(a);
    }
    if (type == atGzippedTar) archive_write_add_filter_gzip(a);
    if (type == atBzippedTar || type == atBzip2) archive_write_add_filter_bzip2(a);
    // A compressed tar ends where its compressed stream ends: padding it to
    // the tar block size leaves zeros after the stream ("trailing garbage").
    if (type == atGzippedTar || type == atBzippedTar) archive_write_set_bytes_in_last_block(a, 1);
    QByteArray out;
    // The message belongs to the archive object, so it is copied before the object is freed; no
    // guard frees it, hence every failure has to pass through here.
    auto fail = [&](const QString& what) {
        QString msg = QString::fromLocal8Bit(archive_error_string(a) ? archive_error_string(a) : "");
        archive_write_free(a);
        throw EZipError(QStringLiteral("Не удалось записать архив ") + what + u' ' + msg);
    };
    if (archive_write_open(a, &out, nullptr, AppendBytes, nullptr) != ARCHIVE_OK) fail(QString());
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const Item& i : items) {
        archive_entry* e = archive_entry_new();
        archive_entry_copy_pathname(e, QFile::encodeName(i.Name).constData());
        archive_entry_set_size(e, i.Data.size());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_mtime(e, i.MTime > 0 ? i.MTime : now, 0);
        // An empty item consists of its header alone, so the write of data is left out for it.
        bool ok = archive_write_header(a, e) == ARCHIVE_OK &&
                  (i.Data.isEmpty() || archive_write_data(a, i.Data.constData(), size_t(i.Data.size())) >= 0);
        archive_entry_free(e);
        if (!ok) fail(i.Name);
    }
    // Closing flushes the compressor and writes the end of the archive, so it can fail like any
    // write and is checked before the handle is freed.
    if (archive_write_close(a) != ARCHIVE_OK) fail(QString());
    archive_write_free(a);
    return out;
}

// What an adding operation puts into the archive: a file or bytes, under a name.
struct NewItem {
    QString Name;
    QString File;  // empty: Data
    QByteArray Data;
};

// Adds the items to the archive named or held (an item of the same name is
// replaced); zips are updated in place, the other types are written anew.
void AddItems(const QString& zipName, QByteArray* zipStream, TAbArchiveType archiveType, const QList<NewItem>& add,
              Reporter& rep) {
    const TAbArchiveType type = CheckZip(TZipObjectKind::Zipper, zipName, zipStream, archiveType);
    if (type == atCab) throw EZipError(QStringLiteral("Запись архивов CAB не поддерживается"));
    if (type == atSelfExtZip)
        throw EZipError(QStringLiteral("Изменение самораспаковывающихся архивов не поддерживается"));
    const int n = int(add.size());
    // A change to a zip becomes real at Commit: a stop from the window raises EAbort in the loop,
    // and the archive keeps its old content. An unknown type is opened by libzip as well, which
    // reports the error if it is no zip.
    if (IsZipFamily(type) || type == atUnknown) {
        ZipArchive a(zipName, zipStream, true);
        for (int k = 0; k < n; ++k) {
            rep.ItemProgress(add[k].Name, 0);
            if (add[k].File.isEmpty()) AddBytes(a.get(), add[k].Name, add[k].Data);
            else AddFile(a.get(), add[k].Name, add[k].File);
            rep.ItemProgress(add[k].Name, 100);
            rep.Overall((k + 1) * 100 / n);
        }
        a.Commit(zipStream);
        return;
    }
    QList<Item> items;
    // For an archive in memory the stream must be given. A file that is missing or empty counts as
    // no archive, and reading is skipped since there is nothing to parse.
    const bool exists = zipName.isEmpty() ? !zipStream->isEmpty() : QFileInfo(zipName).size() > 0;
    if (exists) {
        // A reporter that does nothing keeps the old items out of the caller's progress and list
        // of results, which concern the added files.
        Reporter quiet(nullptr, {}, {});
        items = ReadItems(type, zipName, zipStream, [](const QString&) { return true; }, false, quiet);
    }
    for (int k = 0; k < n; ++k) {
        const NewItem& x = add[k];
        rep.ItemProgress(x.Name, 0);
        // Bytes carry no time of their own and get 0, which the writers turn into the present
        // moment; a file brings its modification time.
        Item item{x.Name, x.File.isEmpty() ? x.Data : ReadWholeFile(x.File),
                  x.File.isEmpty() ? 0 : QFileInfo(x.File).lastModified().toSecsSinceEpoch()};
        // Replacing in place keeps the order of the archive: adding "b" to "a", "b", "c" changes
        // the second item and appends nothing.
        auto same = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.Name == item.Name; });
        if (same != items.end()) *same = item;
        else items.append(item);
        rep.ItemProgress(x.Name, 100);
        rep.Overall((k + 1) * 100 / n);
    }
    // Checked after merging, so replacing the one item by another of the same name is allowed,
    // while a second name raises before the archive is touched.
    if (IsSingleItem(type) && items.size() > 1)
        throw EZipError(QStringLiteral("Архив gzip или bzip2 может содержать только один файл"));
    if (IsSingleItem(type) && items.isEmpty()) return;
    const QByteArray bytes = type == atGzip ? WriteGzip(items.first()) : WriteLibarchive(type, items);
    if (zipName.isEmpty()) *zipStream = bytes;
    else WriteFile(zipName, bytes);
}
}  // namespace

// ---------------------------------------------------------------------------
// Types

TAbArchiveType ArchiveTypeFromName(const QString& FileName) {
    const QString n = QFileInfo(FileName).fileName().toLower();
    auto ends = [&](const char* e) { return n.endsWith(QLatin1String(e)); };
    // The double extensions come first: "a.tar.gz" also ends with ".gz" and would be taken for a
    // plain gzip file if that test ran earlier.
    if (ends(".tar.gz") || ends(".tgz")) return atGzippedTar;
    if (ends(".tar.bz2") || ends(".tbz") || ends(".tbz2")) return atBzippedTar;
    if (ends(".zip")) return atZip;
    if (ends(".exe")) return atSelfExtZip;
    if (ends(".tar")) return atTar;
    if (ends(".gz") || ends(".gzip")) return atGzip;
    if (ends(".bz2") || ends(".bzip2")) return atBzip2;
    if (ends(".cab")) return atCab;
    return atUnknown;
}

TAbArchiveType ArchiveTypeFromContent(const QByteArray& Bytes) {
    // The end record of a zip takes 22 bytes and its comment at most 65535, together 65557, so the
    // last 66000 bytes contain it. That is what finds a zip behind a program.
    return DetectType(Bytes.left(4096), Bytes.right(66000), QString(), &Bytes);
}

TAbArchiveType ArchiveTypeOfFile(const QString& FileName) {
    QFile f(FileName);
    // Content decides over the name when there is any; a missing, empty or unreadable file leaves
    // just its name to go by.
    if (f.size() > 0 && f.open(QIODevice::ReadOnly)) {
        QByteArray head = f.read(4096), tail;
        if (f.size() > 4096) {
            // The bound keeps the seek from going below zero: for 10000 bytes the position would
            // be -56000, so the tail becomes the whole file.
            f.seek(std::max<qint64>(0, f.size() - 66000));
            tail = f.read(66000);
        } else {
            tail = head;
        }
        TAbArchiveType t = DetectType(head, tail, FileName, nullptr);
        if (t != atUnknown) return t;
    }
    TAbArchiveType t = ArchiveTypeFromName(FileName);
    // A file yet to be made with an unknown extension will be a zip; an existing one with
    // unrecognised content stays atUnknown, so that reading it raises.
    return t == atUnknown && !QFileInfo::exists(FileName) ? atZip : t;
}

TAbArchiveType CheckZip(TZipObjectKind Kind, const QString& ZipName, const QByteArray* ZipStream,
                        TAbArchiveType ArchiveType) {
    // For an archive in memory a type given by the caller wins over the content; without one,
    // empty bytes mean a new zip.
    if (ZipStream && ZipName.isEmpty()) {
        if (ZipStream->isEmpty()) {
            if (ArchiveType != atUnknown) return ArchiveType;
            return atZip;
        }
        return ArchiveType != atUnknown ? ArchiveType : ArchiveTypeFromContent(*ZipStream);
    }
    // Name and empty bytes together: there is nothing to look into, so the extension decides and
    // zip is the default. In the remaining cases the file itself is examined, and the type given
    // by the caller has no effect.
    if (ZipStream && ZipStream->isEmpty() && !ZipName.isEmpty()) {
        TAbArchiveType t = ArchiveTypeFromName(ZipName);
        return t == atUnknown ? atZip : t;
    }
    if (Kind == TZipObjectKind::Other)
        throw EZipError(QStringLiteral("Нельзя назначить ZipName данному объекту (функция CheckZip)"));
    return ArchiveTypeOfFile(ZipName);
}

// ---------------------------------------------------------------------------
// Progress in a wait window

TZipWaitFormHelper::TZipWaitFormHelper(QObject* Owner) : QObject(Owner) {}

namespace {
TMyWait* OwnerWait(QObject* helper) { return qobject_cast<TMyWait*>(helper->parent()); }
void ProcessPending() {
    // Events are run only on the application's own thread, where they deliver the user's click to
    // the window; a call from another thread must not run them.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        QCoreApplication::processEvents();
}
}  // namespace

void TZipWaitFormHelper::ArchiveProgress(int Progress, bool& Abort) {
    if (TMyWait* w = OwnerWait(this)) {
        const int range = w->ProgressBarMax() - w->ProgressBarMin();
        // A bar without a range shows the percentage itself.
        w->SetProgressBarPosition(range > 0 ? Progress * 100 / range : Progress);
        // The order matters: pending events are handled first, so that a press on the stop button
        // is already noted when Stopped is asked on the next line.
        ProcessPending();
        if (w->CanStop() && w->Stopped()) Abort = true;
    }
    // Called after the window, with the flag the window may have set already; it works without a
    // window too.
    if (FExternalProgress) FExternalProgress(Progress, Abort);
}

void TZipWaitFormHelper::ArchiveItemProgress(const QString& Item, int Progress, bool& Abort) {
    if (TMyWait* w = OwnerWait(this)) {
        w->SetAdvancedText(QFileInfo(Item).fileName());
        ProcessPending();
        if (w->CanStop() && w->Stopped()) Abort = true;
    }
    if (FExternalItemProgress) FExternalItemProgress(Item, Progress, Abort);
    // Reporting 100 percent is what enters a name into ResultFiles, joined by semicolons, so an
    // operation has to report it once for each finished item. Readers report 0 for an item they
    // begin, which adds nothing.
    if (Progress == 100) {
        if (!ResultFiles.isEmpty()) ResultFiles += u';';
        ResultFiles += Item;
    }
}

// ---------------------------------------------------------------------------
// Limits of extraction

TArchiveLimits InMemoryArchiveLimits() {
    // The general limits with two replaced: 2 << 30 bytes (2 GiB) for the whole archive and 1 <<
    // 30 (1 GiB) for one item. They apply where the contents are held in memory at once.
    TArchiveLimits l;
    // Stored program files of the catalogue are read this way too.
    l.TotalBytes = int64_t(2) << 30;
    l.EntryBytes = int64_t(1) << 30;
    return l;
}

namespace {
QString SizeText(int64_t n) {
    // The shift drops the remainder: 1572864 bytes, one and a half times 1 << 20, are shown as 1
    // МБ. Smaller sizes are given in bytes.
    if (n >= (int64_t(1) << 20)) return QStringLiteral("%1 МБ").arg(n >> 20);
    return QStringLiteral("%1 байт").arg(n);
}
}  // namespace

TArchiveMeter::TArchiveMeter(const QString& Archive, const TArchiveLimits& Limits, int64_t PackedSize)
    : m_archive(Archive), m_limits(Limits), m_packedSize(PackedSize) {}

// Every refusal leaves through this exception type, which RunWorker recognises and passes on
// unchanged in kind, so that callers can tell a limit from damage.
void TArchiveMeter::Refuse(const QString& Why) const {
    throw EArchiveLimit(QStringLiteral("Архив «%1» отклонён: %2").arg(m_archive, Why));
}

void TArchiveMeter::CheckEntryCount(int64_t Count) const {
    // A limit of zero switches the check off; exactly as many entries as the limit are still
    // allowed.
    if (m_limits.Entries > 0 && Count > m_limits.Entries)
        Refuse(QStringLiteral("в нём больше %1 файлов").arg(m_limits.Entries));
}

// Has to be called before CheckDeclared and Unpacked for the same item: it starts the item's byte
// count anew and sets the name used in their messages. The totals of the archive run on.
void TArchiveMeter::NextEntry(const QString& Name) {
    m_item = Name;
    m_itemBytes = 0;
    CheckEntryCount(++m_entries);
}

// Judges a size that is merely claimed and adds nothing to the counts, so an item passing here is
// still measured by Unpacked as its bytes arrive. A negative Packed means unknown and leaves out
// the ratio.
void TArchiveMeter::CheckDeclared(int64_t Size, int64_t Packed) const {
    // Dividing instead of multiplying Packed keeps huge claimed sizes from overflowing. The
    // remainder is dropped, so with P packed bytes and a ratio of R the first size refused is (P +
    // 1) * R. Small files up to the grace size are not judged by ratio.
    if (Packed >= 0 && Size > kArchiveRatioGrace && Size / kMaxArchiveRatio > Packed)
        Refuse(QStringLiteral("файл «%1» сжат более чем в %2 раз").arg(m_item).arg(kMaxArchiveRatio));
    if (m_limits.EntryBytes > 0 && Size > m_limits.EntryBytes)
        Refuse(QStringLiteral("файл «%1» больше допустимого (%2)").arg(m_item, SizeText(m_limits.EntryBytes)));
    // Compared with what is left of the total rather than by adding Size to m_total, which could
    // overflow with a forged size. With 2 GiB allowed and 1.5 GiB used, a claim of 0.6 GiB is
    // refused.
    if (m_limits.TotalBytes > 0 && Size > m_limits.TotalBytes - m_total)
        Refuse(QStringLiteral("распакованные файлы больше допустимого (%1)").arg(SizeText(m_limits.TotalBytes)));
}

// Called by the pulls after each piece and before the piece reaches the visitor, so an archive
// past a limit is stopped with at most one buffer too much unpacked.
void TArchiveMeter::Unpacked(int64_t Bytes, int64_t ItemPacked, int64_t ArchivePacked) {
    m_itemBytes += Bytes;
    m_total += Bytes;
    if (m_limits.EntryBytes > 0 && m_itemBytes > m_limits.EntryBytes)
        Refuse(QStringLiteral("файл «%1» больше допустимого (%2)").arg(m_item, SizeText(m_limits.EntryBytes)));
    if (m_limits.TotalBytes > 0 && m_total > m_limits.TotalBytes)
        Refuse(QStringLiteral("распакованные файлы больше допустимого (%1)").arg(SizeText(m_limits.TotalBytes)));
    if (ItemPacked >= 0 && m_itemBytes > kArchiveRatioGrace && m_itemBytes / kMaxArchiveRatio > ItemPacked)
        Refuse(QStringLiteral("файл «%1» сжат более чем в %2 раз").arg(m_item).arg(kMaxArchiveRatio));
    // Without a running count of packed bytes the size of the whole archive takes its place; that
    // is milder, since it also counts bytes not read yet.
    const int64_t packed = ArchivePacked >= 0 ? ArchivePacked : m_packedSize;
    if (packed >= 0 && m_total > kArchiveRatioGrace && m_total / kMaxArchiveRatio > packed)
        Refuse(QStringLiteral("данные сжаты более чем в %1 раз").arg(kMaxArchiveRatio));
}

// Turns down names that could lead out of a target folder: empty ones, those starting with a
// slash, those with a colon as second character such as "C:x", and those with a ".." part.
// Backslashes are treated as slashes, so "a\..\b" is refused too.
bool IsSafeArchiveEntryName(const QString& Name) {
    QString n = Name;
    n.replace(u'\\', u'/');
    if (n.isEmpty() || n.startsWith(u'/')) return false;
    if (n.size() >= 2 && n[1] == u':') return false;
    // Whole parts are compared, so "a..b" passes while "a/../b" does not.
    for (const QString& part : n.split(u'/'))
        if (part == QStringLiteral("..")) return false;
    return true;
}

// ---------------------------------------------------------------------------
// Adding and extracting

void ZipAddL(const QString& ZipName, QByteArray* ZipStream, const QStringList& SourceFilesList,
             const QString& BaseDirectory, bool Recurse, TAbArchiveType ArchiveType, TMyWait* WaitForm,
             TAbProgressEvent OnProgress, TAbItemProgressEvent OnItemProgress) {
    Reporter rep(WaitForm, std::move(OnProgress), std::move(OnItemProgress));
    QList<NewItem> add;
    // The whole list is made before the archive is opened; a line that matches no file adds
    // nothing and raises nothing.
    for (const QString& line : SourceFilesList)
        for (const QString& file : FilesOf(line, BaseDirectory, Recurse)) add.append({StoredName(file, BaseDirectory), file, {}});
    AddItems(ZipName, ZipStream, ArchiveType, add, rep);
}

void ZipAdd(const QString& ZipName, const QString& SourceFileNames, const QString& BaseDirectory, bool Recurse,
            TMyWait* WaitForm, TAbProgressEvent OnProgress, TAbItemProgressEvent OnItemProgress) {
    // The unknown type leaves the choice to CheckZip, which looks at the file or, failing that, at
    // its extension.
    ZipAddL(ZipName, nullptr, ZipSplitList(SourceFileNames), BaseDirectory, Recurse, atUnknown, WaitForm,
            std::move(OnProgress), std::move(OnItemProgress));
}

void ZipAddSF(QByteArray& ZipStream, const QString& SourceFileNames, const QString& BaseDirectory, bool Recurse,
              TAbArchiveType ArchiveType, TMyWait* WaitForm, TAbProgressEvent OnProgress,
              TAbItemProgressEvent OnItemProgress) {
    ZipAddL(QString(), &ZipStream, ZipSplitList(SourceFileNames), BaseDirectory, Recurse, ArchiveType, WaitForm,
            std::move(OnProgress), std::move(OnItemProgress));
}

void ZipAddStream(const QString& ZipName, QByteArray* ZipStream, const QByteArray& SourceStream,
                  const QString& FileName, TAbArchiveType ArchiveType, TMyWait* WaitForm,
                  TAbProgressEvent OnProgress, TAbItemProgressEvent OnItemProgress) {
    Reporter rep(WaitForm, std::move(OnProgress), std::move(OnItemProgress));
    // An empty File in NewItem marks the item as bytes. FileName becomes the stored name as given,
    // without the shortening that StoredName does for files on disk.
    AddItems(ZipName, ZipStream, ArchiveType, {{FileName, QString(), SourceStream}}, rep);
}

void ZipAddDir(const QString& ZipName, QByteArray* ZipStream, const QString& SourceDirname,
               const QString& BaseDirectory, const QString& FileMask, const QString& ExclusionMask,
               TAbArchiveType ArchiveType, TMyWait* WaitForm, TAbProgressEvent OnProgress,
               TAbItemProgressEvent OnItemProgress) {
    // The two folders stand in for each other, and the current one for both. The base decides the
    // stored names: "/data/in/a.txt" is kept as "in/a.txt" with base "/data", and as "a.txt" when
    // the base is left out and the root is "/data/in".
    QString root = SourceDirname.isEmpty() ? BaseDirectory : SourceDirname;
    if (root.isEmpty()) root = QDir::currentPath();
    QString base = BaseDirectory.isEmpty() ? root : BaseDirectory;
    Reporter rep(WaitForm, std::move(OnProgress), std::move(OnItemProgress));
    QStringList files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QString f = it.next();
        QString n = QFileInfo(f).fileName();
        // Both masks see the bare file name, so they cannot select by folder; a file matching both
        // is left out.
        if (!FileMatchesMasks(n, FileMask)) continue;
        if (!ExclusionMask.isEmpty() && FileMatchesMasks(n, ExclusionMask)) continue;
        files << f;
    }
    // Gives items a fixed order whatever the file system returns.
    files.sort();
    QList<NewItem> add;
    for (const QString& f : files) add.append({StoredName(f, base), f, {}});
    AddItems(ZipName, ZipStream, ArchiveType, add, rep);
}

QString ZipExtract(const QString& ZipName, const QByteArray* ZipStream, const QString& DirName,
                   const QString& FileMask, const QString& ExclusionMask, TAbArchiveType ArchiveType,
                   TMyWait* WaitForm, TAbProgressEvent OnProgress, TAbItemProgressEvent OnItemProgress,
                   const TArchiveLimits& Limits) {
    QString mask = FileMask.isEmpty() ? QStringLiteral("*.*") : FileMask;
    // A mask may fit the full stored name or its last part, so "*.txt" finds "docs/a.txt" and a
    // mask with a folder works too. The exclusion is tested in both ways as well and wins over a
    // match.
    auto take = [&](const QString& n) {
        QString leaf = n.section(u'/', -1);
        bool match = FileMatchesMasks(n, mask) || FileMatchesMasks(leaf, mask);
        bool excl = !ExclusionMask.isEmpty() && (FileMatchesMasks(n, ExclusionMask) || FileMatchesMasks(leaf, ExclusionMask));
        return match && !excl;
    };
    // The last argument forces a helper even when nobody watches, because the function returns the
    // list the helper collects.
    Reporter rep(WaitForm, std::move(OnProgress), std::move(OnItemProgress), true);
    const TAbArchiveType type = CheckZip(TZipObjectKind::Unzipper, ZipName, ZipStream, ArchiveType);
    // Comes after CheckZip, so a failure to settle the type raises before a target folder is made.
    StagedExtraction out(DirName);
    ReadEntries(type, ZipName, ZipStream, Limits, take, rep, [&](const EntryInfo& e, const Pull& pull) {
        out.Write(e.Name, pull);
        return true;
    });
    const int n = int(out.Names().size());
    int k = 0;
    // An item is reported as done when its file stands in the target, not when it was unpacked, so
    // the returned list holds no file that was merely staged. Without any files the callback is
    // not called, which keeps n = 0 out of the division.
    out.Commit([&](const QString& name) {
        rep.ItemProgress(name, 100);
        rep.Overall(++k * 100 / n);
    });
    return rep.ResultFiles();
}

namespace {
// The first matching item of an archive into memory; false when none.
bool ExtractFirst(TAbArchiveType type, const QString& name, const QByteArray* bytes, QByteArray& out,
                  const QString& FileName, TMyWait* WaitForm) {
    auto take = [&](const QString& n) { return FileName.isEmpty() || FileMatchesMasks(n, FileName); };
    Reporter rep(WaitForm, {}, {});
    // The reading stops at the first match. When nothing matches, out keeps its old content and
    // the result tells the caller; an empty FileName takes the first file of the archive.
    QList<Item> items = ReadItems(type, name, bytes, take, true, rep);
    if (items.isEmpty()) return false;
    out = items.first().Data;
    return true;
}
}  // namespace

bool ZipExtractSS(const QByteArray& ZipStream, QByteArray& AOutStream, const QString& FileName,
                  TAbArchiveType ArchiveType, TMyWait* WaitForm) {
    const TAbArchiveType type = CheckZip(TZipObjectKind::Unzipper, QString(), &ZipStream, ArchiveType);
    return ExtractFirst(type, QString(), &ZipStream, AOutStream, FileName, WaitForm);
}

bool ZipExtractFS(const QString& ZipName, QByteArray& AOutStream, const QString& FileName, TMyWait* WaitForm) {
    const TAbArchiveType type = CheckZip(TZipObjectKind::Unzipper, ZipName, nullptr, atUnknown);
    return ExtractFirst(type, ZipName, nullptr, AOutStream, FileName, WaitForm);
}

QString ZipExtractAllSL(const QString& ZipName, const QByteArray* ZipStream, TZipStreamList& AOutStreamList,
                        TAbArchiveType ArchiveType) {
    // Emptied before the archive is opened; items are appended after all have been read, so after
    // a failure the list is empty and not half filled.
    AOutStreamList.clear();
    QStringList names;
    Reporter rep(nullptr, {}, {});
    const TAbArchiveType type = CheckZip(TZipObjectKind::Unzipper, ZipName, ZipStream, ArchiveType);
    for (const Item& i : ReadItems(type, ZipName, ZipStream, [](const QString&) { return true; }, false, rep)) {
        AOutStreamList.append(std::make_shared<TZipStream>(TZipStream{i.Name, i.Data}));
        names << i.Name;
    }
    return names.join(u';');
}

std::shared_ptr<TZipStream> FindStreamByName(const TZipStreamList& List, const QString& Name) {
    // Names are compared with the Latin letters a to z folded to capitals, 'a' (97) becoming 'A'
    // (65); other letters must agree exactly. The first match wins, and null entries of the list
    // are passed over.
    if (Name.isEmpty()) return nullptr;
    auto fold = [](QString s) {
        for (QChar& c : s)
            if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 32);
        return s;
    };
    QString n = fold(Name);
    for (const auto& s : List)
        if (s && fold(s->FFileName) == n) return s;
    return nullptr;
}

// ---------------------------------------------------------------------------
// 7z

QString SevenZipPackedName(const QString& FileName, const QString& BaseDirectory) {
    // The same rule as for zips, so a file gets one stored name in either kind of archive.
    return StoredName(FileName, BaseDirectory);
}

TSevenZipWaitFormHelper::TSevenZipWaitFormHelper(QObject* Owner) : QObject(Owner) {
    if (auto* w = qobject_cast<TMyWait*>(Owner)) m_wait = w->Handle();
}

// Runs on the worker thread, so the window is reached through messages to its handle, and the
// callback at the end is called on that thread as well. A MaxValue of zero gives 0 percent instead
// of a division by zero.
void TSevenZipWaitFormHelper::Progress(int64_t Value, int64_t MaxValue, std::atomic<bool>* Cancel) {
    const int percent = MaxValue > 0 ? int(Value * 100 / MaxValue) : 0;
    if (m_wait) {
        m_wait->Perform(WM_WAIT_SETPOSMAX, percent, 100);
        bool ask;
        {
            std::lock_guard<std::mutex> lock(CS);
            const int64_t now = QDateTime::currentMSecsSinceEpoch();
            // The window is asked about stopping at the first call and then at most about once a
            // second, as progress arrives far more often than that.
            ask = CurrTC == 0 || now - CurrTC > 1000;
            if (ask) CurrTC = now;
        }
        // Perform is called outside the lock, so that the mutex is not held while the window
        // answers. The wish to stop is only noted in Cancel; the loops of the worker have to look
        // at it.
        if (ask && m_wait->Perform(WM_WAIT_STOPQUERY) == 1 && Cancel) {
            std::lock_guard<std::mutex> lock(CS);
            Cancel->store(true);
        }
    }
    if (FExternalProgress) FExternalProgress(Value, MaxValue);
}

void TSevenZipWaitFormHelper::Ratio(int64_t InSize, int64_t OutSize) {
    if (FExternalRatio) FExternalRatio(InSize, OutSize);
}

void TSevenZipWaitFormHelper::SetText(const QString& Text) {
    if (m_wait) m_wait->Perform(WM_WAIT_SETTEXT, 0, 0, nullptr, &Text);
}

namespace {
// Packing goes in pieces of 1 << 20 bytes; after each one progress is shown and a stop can take
// effect.
const int64_t kChunk = 1 << 20;

// The volumes of a split archive, from its first (name.001), or the name alone.
QStringList VolumesOf(const QString& name) {
    static const QRegularExpression first(QStringLiteral("\\.0*1$"));
    // "base.7z.001" gives a stem of "base.7z" and a number three digits wide, so "base.7z.002" is
    // tried next, and so on to the first missing file. Any other name is an archive in one piece.
    // If the first volume is missing too, the list is empty.
    if (!first.match(name).hasMatch()) return {name};
    const int dot = int(name.lastIndexOf(u'.'));
    const QString stem = name.left(dot);
    const int width = int(name.size()) - dot - 1;
    QStringList out;
    for (int i = 1;; ++i) {
        QString v = stem + u'.' + QStringLiteral("%1").arg(i, width, 10, QChar(u'0'));
        if (!QFileInfo::exists(v)) break;
        out << v;
    }
    return out;
}

// Reads the items of an archive libarchive can read (7z, zip, tar...), from
// its volumes in turn, each handed to Visit as a stream.
void ReadAnyEntries(const QStringList& volumes, const QString& password, TArchiveMeter& meter, const Take& take,
                    const std::function<void(int64_t)>& progress, const Visit& visit) {
    // The members are destroyed in reverse order: the reader is freed before the locale is put
    // back.
    Utf8Locale utf8;
    ArchiveReader r;
    archive* a = r.a;
    archive_read_support_format_all(a);
    archive_read_support_filter_all(a);
    if (!password.isEmpty()) archive_read_add_passphrase(a, password.toUtf8().constData());
    std::vector<QByteArray> names;
    std::vector<const char*> ptrs;
    // Pointers into names are taken in a second loop, once the vector has stopped growing.
    // libarchive expects the array to end with a null pointer, and reads the files one after
    // another as a single archive.
    for (const QString& v : volumes) names.push_back(QFile::encodeName(v));
    for (const QByteArray& n : names) ptrs.push_back(n.constData());
    ptrs.push_back(nullptr);
    if (archive_read_open_filenames(a, ptrs.data(), 65536) != ARCHIVE_OK) {
        const QString msg = ArchiveError(a);
        // An archive with an encrypted directory fails here, before any item is seen, and is
        // sorted out like one that fails later.
        if (msg.contains(QLatin1String("encrypt"), Qt::CaseInsensitive)) throw EEncryptedArchive(msg);
        throw EZipError(QStringLiteral("Поврежденный архив «%1»").arg(meter.Archive()) +
                        (msg.isEmpty() ? QString() : QStringLiteral(": ") + msg));
    }
    ReadLibarchiveEntries(a, meter, QString(), SingleItemName(volumes.value(0)), take, progress, visit);
}

// ---- 7-Zip's own program, for the encrypted 7z archives libarchive cannot read

QString SevenZipProgram() {
    // The names under which the program may be installed, in order of preference; the first found
    // on the search path is used. An empty result means there is none.
    for (const char* n : {"7zz", "7z", "7za"}) {
        const QString p = QStandardPaths::findExecutable(QString::fromLatin1(n));
        if (!p.isEmpty()) return p;
    }
    return QString();
}

struct SevenZipItem {
    QString Path;
    int64_t Size = 0;
    bool IsFile = true;  // not a folder, link or device
};

// Starts the program; the password goes to its standard input (7-Zip asks
// for it there when the archive needs one), never onto its command line.
void Start7z(QProcess& p, const QString& program, const QStringList& args, const QString& password) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The output is decoded as UTF-8 by the callers, so the program runs under a UTF-8 locale
    // whatever this process has.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(program, args, QIODevice::ReadWrite);
    if (!p.waitForStarted(30000)) throw EZipError(QStringLiteral("Не удалось запустить ") + program);
    if (!password.isEmpty()) {
        p.write(password.toUtf8() + '\n');
        p.waitForBytesWritten(30000);
    }
    // The end of input makes a password prompt fail at once. With the channel left open, an
    // encrypted archive without a password would keep the program waiting for an answer.
    p.closeWriteChannel();
}

[[noreturn]] void Raise7z(const QString& archive, const QString& output) {
    // Each of these texts is taken as a missing or wrong password, which has an exception type of
    // its own, so that a caller can ask again instead of reporting damage.
    if (output.contains(QLatin1String("Wrong password")) || output.contains(QLatin1String("Enter password")) ||
        output.contains(QLatin1String("Break signaled")))
        throw EArchivePassword(QStringLiteral("Неверный пароль архива «%1»").arg(archive));
    QString why;
    // Keeps one line of the output as the reason: the last one with "ERROR" in it, or the first
    // line that is not blank when none has it.
    for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts))
        if (!line.trimmed().isEmpty() && (why.isEmpty() || line.contains(QLatin1String("ERROR")))) why = line.trimmed();
    throw EZipError(QStringLiteral("Поврежденный архив «%1»: %2").arg(archive, why));
}

// Waits for the program while Cancel is not set; false when cancelled.
bool Wait7z(QProcess& p, const std::atomic<bool>* cancel) {
    // waitForFinished also returns false for a program that has ended already, so the state is
    // tested to leave the loop. The wait is cut into steps of 100 ms to notice a cancellation; the
    // program itself is killed when its QProcess is destroyed.
    while (!p.waitForFinished(100))
        if (p.state() == QProcess::NotRunning || (cancel && cancel->load())) break;
    return !(cancel && cancel->load());
}

// The items of the archive in their order, from "7zz l -slt".
QList<SevenZipItem> List7z(const QString& program, const QString& file, const QString& password, const QString& shown,
                           const std::atomic<bool>* cancel) {
    QProcess p;
    // The "--" ends the switches, so an archive whose name begins with a dash is still read as a
    // name.
    Start7z(p, program, {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-sccUTF-8"), QStringLiteral("--"), file},
            password);
    if (!Wait7z(p, cancel)) throw EAbort();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        Raise7z(shown, out + u'\n' + QString::fromUtf8(p.readAllStandardError()));
    QList<SevenZipItem> items;
    bool inItems = false;
    SevenZipItem* cur = nullptr;
    for (const QString& line : out.split(u'\n')) {
        if (!inItems) {
            // The properties of the archive itself come before the dashed line and use the same
            // "Key = Value" form, Path included; skipping them keeps the archive from being listed
            // as its own item.
            inItems = line.startsWith(QLatin1String("----------"));
            continue;
        }
        // Split at the first separator, so a name containing one survives: "Path = a = b" gives
        // the value "a = b". A line without a value becomes a bare key.
        const int eq = int(line.indexOf(QLatin1String(" = ")));
        const QString key = eq < 0 ? line.trimmed() : line.left(eq), value = eq < 0 ? QString() : line.mid(eq + 3);
        if (key == QLatin1String("Path")) {
            items.append({value, 0, true});
            // Each Path line opens a new item. append may move the list's storage, so the pointer
            // is taken afresh after each one; lines before the first Path are passed over.
            cur = &items.last();
        } else if (!cur) {
            continue;
        } else if (key == QLatin1String("Size")) {
            cur->Size = value.toLongLong();
        } else if (key == QLatin1String("Folder") && value == QLatin1String("+")) {
            cur->IsFile = false;
        } else if (key == QLatin1String("Attributes")) {
            // Windows letters, then the Unix mode: "A -rw-r--r--", "D drwxr-xr-x", "A lrwxrwxrwx".
            const QStringList parts = value.split(u' ', Qt::SkipEmptyParts);
            // The letters come first; a D among them marks a folder even when no Unix mode
            // follows.
            if (parts.value(0).contains(u'D')) cur->IsFile = false;
            const QString mode = parts.size() > 1 ? parts.last() : QString();
            // An item packed from a pipe ("p") holds a file's bytes.
            if (mode.size() == 10 && mode[0] != u'-' && mode[0] != u'p') cur->IsFile = false;
        }
    }
    return items;
}

// Streams the items of an archive through "7zz x -so": the program writes
// every item's bytes in order, which are split by the sizes of its list.
void Read7zEntries(const QString& file, const QString& password, TArchiveMeter& meter, const TArchiveLimits& limits,
                   int64_t packedSize, const Take& take, const std::atomic<bool>* cancel,
                   const std::function<void(int64_t, int64_t)>& progress, const Visit& visit) {
    const QString program = SevenZipProgram();
    if (program.isEmpty())
        throw EZipError(QStringLiteral("Архив «%1» зашифрован: для его чтения нужна программа 7zz (пакет 7zip)").arg(meter.Archive()));
    // Names and sizes have to be known beforehand, since the unpacked stream carries the bare
    // contents one after another with no marks between them.
    const QList<SevenZipItem> items = List7z(program, file, password, meter.Archive(), cancel);
    // What the list declares is checked before anything is unpacked.
    meter.CheckEntryCount(items.size());
    // A second meter runs through the whole list as if it were unpacked, wanted or not, while the
    // caller's meter stays at zero for the real reading. Otherwise each item would be counted
    // twice.
    TArchiveMeter declared(meter.Archive(), limits, packedSize);
    int64_t total = 0;
    for (const SevenZipItem& i : items) {
        declared.NextEntry(i.Path);
        declared.CheckDeclared(i.Size, -1);
        declared.Unpacked(i.Size);
        total += i.Size;
    }
    QProcess p;
    Start7z(p, program, {QStringLiteral("x"), QStringLiteral("-so"), QStringLiteral("-sccUTF-8"), QStringLiteral("--"), file},
            password);
    int64_t done = 0;
    auto readSome = [&](char* buf, qint64 max) -> qint64 {
        // Waits until something has arrived, looking at the cancellation every 100 ms. Zero is
        // returned only when the program has ended and its output is used up.
        while (p.bytesAvailable() == 0) {
            if (cancel && cancel->load()) throw EAbort();
            if (p.state() == QProcess::NotRunning) return 0;
            p.waitForReadyRead(100);
        }
        return p.read(buf, max);
    };
    // The program stopped before it delivered the bytes promised by the list. Waiting for its end
    // first collects what it wrote to its error output, from which Raise7z tells a wrong password
    // from damage.
    auto failed = [&]() {
        Wait7z(p, cancel);
        Raise7z(meter.Archive(), QString::fromUtf8(p.readAllStandardError()));
    };
    for (const SevenZipItem& i : items) {
        // Folders put nothing into the stream. A link with a size does have bytes there, so it
        // goes on to be drained below, though it is not handed to the visitor.
        if (!i.IsFile && i.Size == 0) continue;
        int64_t left = i.Size;
        const Pull pull = [&](char* buf, qint64 max) -> qint64 {
            if (left == 0) return 0;
            // Asks for no more than the rest of this item, since the next bytes already belong to
            // the following one.
            const qint64 got = readSome(buf, std::min<qint64>(max, left));
            if (got <= 0) failed();
            left -= got;
            done += got;
            meter.Unpacked(got);
            if (progress) progress(done, total);
            return got;
        };
        meter.NextEntry(i.Path);
        if (i.IsFile && take(i.Path)) {
            if (!visit({i.Path, 0}, pull)) return;
        }
        // Whatever the item has left must be taken out, be it unwanted or read in part; the next
        // item would otherwise start in the middle of this one.
        PullSkip(pull);
    }
    // After the last item the stream has to be at its end. One byte more means the list and the
    // output disagree, so the borders between the items cannot have been right.
    char extra;
    if (readSome(&extra, 1) > 0) Raise7z(meter.Archive(), QStringLiteral("данных больше, чем в списке файлов"));
    // The exit code comes last: a wrong checksum is known to the program only after it has written
    // the data, so an item is not accepted on its length alone.
    if (!Wait7z(p, cancel)) throw EAbort();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        Raise7z(meter.Archive(), QString::fromUtf8(p.readAllStandardError()));
}

bool IsSevenZipFile(const QString& file) {
    QFile f(file);
    // The length is passed because the comparison is of six raw bytes, the signature at the start
    // of a 7z file. A file that cannot be opened counts as none.
    return f.open(QIODevice::ReadOnly) && f.read(6) == QByteArray("7z\xBC\xAF\x27\x1C", 6);
}

// Any archive libarchive reads; an encrypted one it cannot read goes to
// 7-Zip's program. Nothing is handed to Visit before the choice is made.
void ReadSevenZipEntries(const QString& archiveName, const QString& password, const TArchiveLimits& limits,
                         const Take& take, const std::atomic<bool>* cancel,
                         const std::function<void(int64_t, int64_t)>& progress, const Visit& visit) {
    const QStringList volumes = VolumesOf(archiveName);
    int64_t packed = 0;
    // For a split archive the volumes together are the packed size, against which both the ratio
    // and the progress are measured.
    for (const QString& v : volumes) packed += QFileInfo(v).size();
    bool encrypted = false;
    {
        // A first look: an encrypted archive shows itself at its first item.
        TArchiveMeter probe(archiveName, limits, packed);
        // Reads one byte of the first item, because encryption may show only when data is asked
        // for. Any other EZipError is dropped here, as the real reading below meets it again and
        // reports it. The probe has its own meter, so the byte is not counted twice.
        try {
            ReadAnyEntries(volumes, password, probe, [](const QString&) { return true; }, {},
                           [](const EntryInfo&, const Pull& pull) {
                               char first;
                               pull(&first, 1);
                               return false;
                           });
        } catch (const EEncryptedArchive&) {
            encrypted = true;
        } catch (const EZipError&) {
        }
    }
    TArchiveMeter meter(archiveName, limits, packed);
    if (!encrypted) {
        try {
            // Progress is in packed bytes on this way and in unpacked ones through 7-Zip, each
            // with its own maximum. If an encrypted item turns up later, the visitor has seen some
            // items already and gets them again below, so it must stand a repeated name, as
            // StagedExtraction::Write does.
            ReadAnyEntries(volumes, password, meter, take,
                           [&](int64_t read) { if (progress) progress(read, packed); }, visit);
            return;
        } catch (const EEncryptedArchive&) {
            // Encrypted items further on: read anew by 7-Zip.
        }
    }
    // For another format, such as a zip, libarchive knows how to use a password, so without 7-Zip
    // the password is given as the reason. A 7z file goes on, and Read7zEntries names the program
    // it needs.
    if (!IsSevenZipFile(volumes.value(0)) && SevenZipProgram().isEmpty())
        throw EArchivePassword(QStringLiteral("Неверный пароль архива «%1»").arg(archiveName));
    // A fresh meter, since the abandoned attempt has already counted entries and bytes.
    TArchiveMeter again(archiveName, limits, packed);
    Read7zEntries(archiveName, password, again, limits, packed, take, cancel, progress, visit);
}

// Runs a 7z worker while the calling thread keeps the program responsive;
// raises its failure with Prefix, or EAbort when it was stopped.
void RunWorker(TSevenZipThread& t, TMyWait* wait, TSevenZipProgressEvent onProgress, TSevenZipRatioEvent onRatio,
               const QString& prefix) {
    // Declared here so that the helper outlives the thread, which holds a bare pointer to it; the
    // function does not get past the loop before the thread has finished. With a window the helper
    // is its child and is left to it.
    std::unique_ptr<TSevenZipWaitFormHelper> own;
    if (wait) {
        t.Helper = new TSevenZipWaitFormHelper(wait);
    } else {
        own = std::make_unique<TSevenZipWaitFormHelper>();
        t.Helper = own.get();
    }
    t.Helper->FExternalProgress = std::move(onProgress);
    t.Helper->FExternalRatio = std::move(onRatio);
    t.WaitForm = wait;
    // Everything the thread reads is set before this line, and its results are read after wait, so
    // those fields need no lock.
    t.start();
    while (!t.isFinished()) {
        // The worker sends messages to the window and may wait for the answers, so events must be
        // handled while it runs. Without an application object the loop merely sleeps.
        if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    t.wait();
    // A stop is tested before a failure, and it raises EAbort without the prefix, as it is no
    // error to show.
    if (t.Cancelled) throw EAbort();
    if (!t.Failed) return;
    // A refusal keeps its kind, so that callers can tell it from damage.
    if (dynamic_cast<const EArchivePassword*>(t.Failure.get())) throw EArchivePassword(prefix + t.Error);
    if (dynamic_cast<const EArchiveLimit*>(t.Failure.get())) throw EArchiveLimit(prefix + t.Error);
    throw EZipError(prefix + t.Error);
}
}  // namespace

void TSevenZipThread::run() {
    // The locale belongs to a thread, so one set by the thread that started this one would have no
    // effect here.
    Utf8Locale utf8;
    // No exception may leave the run of a QThread, as it would end the program. Each is turned
    // into fields that RunWorker reads, with EAbort taken first so that a stop is not recorded as
    // a failure.
    try {
        Execute();
    } catch (const EAbort&) {
        Cancelled = true;
    } catch (const Exception& e) {
        Failed = true;
        Error = e.Message();
        // A copy of the same dynamic type, as the caught object is gone after this block;
        // RunWorker looks at that type to raise the matching exception.
        Failure.reset(e.Clone());
    } catch (const std::bad_alloc&) {
        Failed = true;
        Error = QStringLiteral("Недостаточно памяти");
    } catch (const std::exception& e) {
        Failed = true;
        Error = QString::fromLocal8Bit(e.what());
    }
    if (Failed) Cleanup();
}

// Removes the half-written archive after a failure. The stop in Execute deletes the same file by
// itself, because run calls this only when Failed is set.
void TSevenZipUpdThread::Cleanup() { QFile::remove(ArchiveName + QStringLiteral(".tmp")); }

void TSevenZipUpdThread::Execute() {
    const QString tmp = ArchiveName + QStringLiteral(".tmp");
    Helper->SetText(QStringLiteral("Размещение файлов в архиве"));
    // The items of an existing archive stay in it.
    QList<Item> items;
    // The archive is written anew, so its items are first brought into memory in full, within the
    // limits for that. No password is passed: an encrypted archive raises here, before anything is
    // written.
    if (QFileInfo::exists(ArchiveName)) {
        TArchiveMeter meter(ArchiveName, InMemoryArchiveLimits(), QFileInfo(ArchiveName).size());
        try {
            ReadAnyEntries({ArchiveName}, QString(), meter, [](const QString&) { return true; }, {},
                           [&](const EntryInfo& e, const Pull& pull) {
                               items.append({e.Name, PullAll(pull), e.MTime});
                               return true;
                           });
        } catch (const std::bad_alloc&) {
            throw EZipError(MemoryText(ArchiveName));
        }
    }
    QList<NewItem> add;
    for (const QString& line : SourceFilesList) {
        QString path = line;
        if (!BaseDirectory.isEmpty() && QFileInfo(path).isRelative()) path = QDir(BaseDirectory).filePath(path);
        // A line that is not a file is a mask and is searched for in the subfolders as well. The
        // path was joined with the base above, so FilesOf gets none.
        for (const QString& f : FilesOf(path, QString(), !QFileInfo(path).isFile()))
            add.append({SevenZipPackedName(f, BaseDirectory), f, {}});
    }
    for (const NewItem& x : add) {
        Item item{x.Name, ReadWholeFile(x.File), QFileInfo(x.File).lastModified().toSecsSinceEpoch()};
        // As in AddItems, a file of the same stored name takes the place of the old item and keeps
        // its position.
        auto same = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.Name == item.Name; });
        if (same != items.end()) *same = item;
        else items.append(item);
    }
    int64_t total = 0, done = 0;
    for (const Item& i : items) total += i.Data.size();

    Helper->SetText(QStringLiteral("Упаковка файлов"));
    archive* a = archive_write_new();
    archive_write_set_format_7zip(a);
    if (NumberOfThreads) archive_write_set_options(a, QStringLiteral("7zip:threads=%1").arg(NumberOfThreads).toLatin1().constData());
    // Freeing the archive comes before the removal, so that the file is no longer open when it is
    // deleted; the message is fetched even earlier, as it goes with the archive.
    auto fail = [&](const QString& what) {
        QString msg = QString::fromLocal8Bit(archive_error_string(a) ? archive_error_string(a) : "");
        archive_write_free(a);
        QFile::remove(tmp);
        throw EZipError(what + u' ' + msg);
    };
    if (archive_write_open_filename(a, QFile::encodeName(tmp).constData()) != ARCHIVE_OK) fail(ArchiveName);
    for (const Item& i : items) {
        archive_entry* e = archive_entry_new();
        archive_entry_copy_pathname_w(e, i.Name.toStdWString().c_str());
        archive_entry_set_size(e, i.Data.size());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_mtime(e, i.MTime > 0 ? i.MTime : QDateTime::currentSecsSinceEpoch(), 0);
        bool ok = archive_write_header(a, e) == ARCHIVE_OK;
        archive_entry_free(e);
        for (int64_t off = 0; ok && off < i.Data.size(); off += kChunk) {
            const int64_t n = std::min<int64_t>(kChunk, i.Data.size() - off);
            ok = archive_write_data(a, i.Data.constData() + off, size_t(n)) >= 0;
            done += n;
            Helper->Progress(done, total, &Cancel);
            // Progress may have set the flag just now. The old archive has not been touched, so
            // dropping the temporary file undoes everything. An item without data passes no chunk
            // and thus no such check.
            if (Cancel.load()) {
                archive_write_free(a);
                QFile::remove(tmp);
                Cancelled = true;
                return;
            }
        }
        if (!ok) fail(i.Name);
        // Gives the unpacked bytes handed over so far against those written, after each item.
        Helper->Ratio(done, archive_filter_bytes(a, -1));
    }
    // The writer completes the archive on closing, so this step can fail for lack of space even
    // after every item was accepted.
    if (archive_write_close(a) != ARCHIVE_OK) fail(ArchiveName);
    archive_write_free(a);
    if (VolumeSize > 0) {
        // 7-Zip's volumes are the archive cut in pieces: name.001, name.002...
        QFile whole(tmp);
        if (!whole.open(QIODevice::ReadOnly)) throw EZipError(tmp);
        // With a VolumeSize of 10 MB an archive of 25 MB becomes .001 and .002 of 10 MB and .003
        // of 5 MB. Each piece is read into memory as a whole before WriteFile stores it.
        for (int v = 1; !whole.atEnd(); ++v) {
            WriteFile(ArchiveName + QStringLiteral(".%1").arg(v, 3, 10, QChar(u'0')), whole.read(VolumeSize));
        }
        whole.close();
        QFile::remove(tmp);
    } else {
        // The finished file takes the place of the old archive only now; the removal is needed
        // because QFile::rename refuses an existing target.
        QFile::remove(ArchiveName);
        if (!QFile::rename(tmp, ArchiveName)) throw EZipError(ArchiveName);
    }
}

void TSevenZipExtractThread::Execute() {
    ResultFiles.clear();
    Helper->SetText(QStringLiteral("Извлечение файлов из архива"));
    // Both masks see the full stored name and not its last part by itself, unlike in ZipExtract.
    // An empty FileMask takes everything, and an exclusion wins.
    auto take = [&](const QString& n) {
        if (!FileMask.isEmpty() && !FileMatchesMasks(n, FileMask)) return false;
        if (!ExclusionMask.isEmpty() && FileMatchesMasks(n, ExclusionMask)) return false;
        return true;
    };
    // A stop or an error leaves this method as an exception, and the destructor of this object
    // then clears the staged files; nothing has been moved before Commit.
    StagedExtraction out(Directory);
    ReadSevenZipEntries(ArchiveName, Password, Limits, take, &Cancel,
                        [&](int64_t value, int64_t max) {
                            Helper->Progress(value, max, &Cancel);
                            // Raised from inside a pull, this ends the reading at once; run
                            // records it as Cancelled.
                            if (Cancel.load()) throw EAbort();
                        },
                        [&](const EntryInfo& e, const Pull& pull) {
                            out.Write(e.Name, pull);
                            return true;
                        });
    out.Commit();
    ResultFiles = out.Names().join(u';');
}

void SevenZipAddL(const QString& ArchiveName, const QStringList& List, const QString& BaseDirectory,
                  int64_t VolumeSize, const QString& Password, int64_t SolidBlockSize, unsigned NumberOfThread,
                  unsigned DictionarySize, TMyWait* WaitForm, TSevenZipProgressEvent OnProgress,
                  TSevenZipRatioEvent OnRatio) {
    // Writing the files in the clear when a password was asked for would
    // pass a secret's protection off as done.
    if (!Password.isEmpty())
        throw EZipError(QStringLiteral("Шифрование 7z-архивов паролем не поддерживается: архив ") + ArchiveName +
                        QStringLiteral(" не создан"));
    // The thread object lives on this stack frame, which is allowed because RunWorker returns or
    // raises only after the thread has finished.
    TSevenZipUpdThread t;
    t.SourceFilesList = List;
    t.ArchiveName = ArchiveName;
    t.BaseDirectory = BaseDirectory;
    t.VolumeSize = VolumeSize;
    t.SolidBlockSize = SolidBlockSize;
    t.NumberOfThreads = NumberOfThread;
    t.DictionarySize = DictionarySize;
    RunWorker(t, WaitForm, std::move(OnProgress), std::move(OnRatio), QStringLiteral("Ошибка в потоке упаковки: "));
}

void SevenZipAdd(const QString& ArchiveName, const QString& SourceFileNames, const QString& BaseDirectory,
                 int64_t VolumeSize, const QString& Password, int64_t SolidBlockSize, unsigned NumberOfThread,
                 unsigned DictionarySize, TMyWait* WaitForm, TSevenZipProgressEvent OnProgress,
                 TSevenZipRatioEvent OnRatio) {
    SevenZipAddL(ArchiveName, ZipSplitList(SourceFileNames), BaseDirectory, VolumeSize, Password, SolidBlockSize,
                 NumberOfThread, DictionarySize, WaitForm, std::move(OnProgress), std::move(OnRatio));
}

void SevenZipAddDir(const QString& ArchiveName, const QString& SourceDirectories, const QString& BaseDirectory,
                    const QString& FileMask, const QString& ExclusionMask, int64_t VolumeSize, const QString& Password,
                    int64_t SolidBlockSize, unsigned NumberOfThread, unsigned DictionarySize, TMyWait* WaitForm,
                    TSevenZipProgressEvent OnProgress, TSevenZipRatioEvent OnRatio) {
    if (WaitForm) WaitForm->SetAdvancedText(QStringLiteral("Сбор файлов для упаковки"));
    QStringList files;
    // The masks are applied while the files are gathered, so SevenZipAddL gets a plain list; an
    // empty FileMask means all files.
    GetFileList(SourceDirectories, &files, FileMask.isEmpty() ? QStringLiteral("*") : FileMask, QString(), false, 0,
                true, false, true, true, ExclusionMask);
    SevenZipAddL(ArchiveName, files, BaseDirectory, VolumeSize, Password, SolidBlockSize, NumberOfThread,
                 DictionarySize, WaitForm, std::move(OnProgress), std::move(OnRatio));
}

QString SevenZipExtract(const QString& ArchiveName, const QString& Directory, const QString& FileMask,
                        const QString& ExclusionMask, const QString& Password, TMyWait* WaitForm,
                        TSevenZipProgressEvent OnProgress, TSevenZipRatioEvent OnRatio, const TArchiveLimits& Limits) {
    // Checked on the calling thread before the worker starts, so a missing archive neither makes a
    // target folder nor gets the prefix of worker errors.
    if (!QFileInfo::exists(ArchiveName))
        throw EZipError(QStringLiteral("Архив ") + ArchiveName + QStringLiteral(" не найден"));
    TSevenZipExtractThread t;
    t.FileMask = FileMask;
    t.ExclusionMask = ExclusionMask;
    t.ArchiveName = ArchiveName;
    t.Directory = Directory;
    t.Password = Password;
    t.Limits = Limits;
    RunWorker(t, WaitForm, std::move(OnProgress), std::move(OnRatio), QStringLiteral("Ошибка в потоке распаковки: "));
    return t.ResultFiles;
}

// ---------------------------------------------------------------------------
// zlib

void CompressStream(const QByteArray& InStream, QByteArray& OutStream, TCompressionLevel Level) {
    int level = Level == TCompressionLevel::clNone      ? 0
                : Level == TCompressionLevel::clFastest ? 1
                : Level == TCompressionLevel::clMax     ? 9
                                                        : Z_DEFAULT_COMPRESSION;
    // compressBound gives the largest possible result, so compress2 cannot run out of room; it
    // then sets size to the bytes really written, to which the buffer is cut.
    uLongf size = compressBound(uLong(InStream.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    int r = compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(InStream.constData()),
                      uLong(InStream.size()), level);
    if (r != Z_OK) throw EZipError(QString::fromLatin1(zError(r)));
    out.resize(qsizetype(size));
    // The packed block is added to what OutStream already holds, whereas DecompressStream replaces
    // the content of its output.
    OutStream.append(out);
}

void DecompressStream(const QByteArray& InStream, QByteArray& OutStream) {
    // Gives the same text as input that breaks off, as both end before the stream is complete.
    if (InStream.isEmpty()) throw EZipError(QStringLiteral("buffer error"));
    z_stream s{};
    if (inflateInit(&s) != Z_OK) throw EZipError(QStringLiteral("stream error"));
    QByteArray out;
    int r;
    try {
        r = InflateAll(s, InStream, out);
    } catch (const std::bad_alloc&) {
        // InflateAll ends the stream itself in all cases but this one, where the exception left it
        // midway; without the call the memory of zlib would be lost.
        inflateEnd(&s);
        throw EZipError(QStringLiteral("Недостаточно памяти для распаковки потока zlib"));
    }
    if (r != Z_OK)
        throw EZipError(QString::fromLatin1(r == Z_BUF_ERROR ? "buffer error" : zError(r)));
    // Assigned after full success, so a damaged stream leaves the caller's data alone.
    OutStream = out;
}

void CompressStringToStream(const QString& AString, QByteArray& Stream, TCompressionLevel Level) {
    // The text is packed in the ANSI code page, which DecompressStreamToString expects; a stream
    // made here has to be read back with the same code page.
    CompressStream(StringToAnsi(AString), Stream, Level);
}

QString DecompressStreamToString(const QByteArray& Stream) {
    QByteArray out;
    DecompressStream(Stream, out);
    return AnsiToString(out);
}

void CompressIniToStream(TCustomIniFile& Ini, QByteArray& Stream, TCompressionLevel Level) {
    TStringList list;
    IniToStrings(Ini, list);
    CompressStringToStream(list.Text(), Stream, Level);
}

void DecompressIniFromStream(const QByteArray& Stream, TCustomIniFile& Ini) {
    // A byte-order mark decides the text's encoding, the ANSI code page otherwise.
    QByteArray out;
    DecompressStream(Stream, out);
    TStringList list;
    list.SetText(DecodeBomText(out));
    StringsToIni(Ini, list);
}

// ---------------------------------------------------------------------------
// The zip kit

namespace {
QString Leaf(const QString& n) { return n.section(u'/', -1); }

// A mask without a folder matches the name without its folder as well.
bool MatchesName(const QString& name, const QString& masks) {
    const QString n = QString(name).replace(u'\\', u'/');
    // Any of the masks between semicolons is enough. "*.txt" finds "docs/a.txt" by its last part,
    // while a mask with a slash is compared with the full name alone. An empty list of masks
    // matches nothing.
    for (const QString& m : ZipSplitList(masks)) {
        const QString mask = QString(m).replace(u'\\', u'/');
        if (FileMatchesMasks(n, mask) || (!mask.contains(u'/') && FileMatchesMasks(Leaf(n), mask))) return true;
    }
    return false;
}

void DosDateTime(time_t t, uint16_t& date, uint16_t& time) {
    const QDateTime d = QDateTime::fromSecsSinceEpoch(qint64(t));
    const QDate dd = d.date();
    const QTime tt = d.time();
    // Years count from 1980 in seven bits, earlier ones becoming 1980; month and day follow.
    // 2024-03-15 gives 44 << 9 | 3 << 5 | 15 = 22639.
    date = uint16_t(((std::max(dd.year(), 1980) - 1980) << 9) | (dd.month() << 5) | dd.day());
    // Seconds are halved to fit five bits: 14:30:45 gives 14 << 11 | 30 << 5 | 22 = 29654 and
    // reads back as 14:30:44. The comparisons in Freshen and AddFilesEx allow for this loss.
    time = uint16_t((tt.hour() << 11) | (tt.minute() << 5) | (tt.second() / 2));
}

zip_int64_t LocateItem(zip_t* z, const TAbArchiveItem* item) {
    // Items are looked up by name in the archive opened for the change: their places in the kit's
    // list differ from libzip's indexes as soon as the archive holds folders, which Reload leaves
    // out.
    const zip_int64_t i = zip_name_locate(z, item->StoredKey.toUtf8().constData(), ZIP_FL_ENC_UTF_8);
    if (i < 0) throw EZipError(QStringLiteral("Нет в архиве: ") + item->StoredKey);
    return i;
}

// Puts the file in place of (or beside) the archive's items, with its time.
void StoreFile(zip_t* z, const QString& name, const QString& file, zip_int64_t replaceIndex = -1) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) throw EFOpenError(QStringLiteral("Не удалось открыть файл ") + file);
    const QByteArray data = f.readAll();
    void* copy = malloc(size_t(data.size()) + 1);
    if (!copy) throw EZipError(QStringLiteral("Недостаточно памяти для архива"));
    memcpy(copy, data.constData(), size_t(data.size()));
    zip_source_t* s = zip_source_buffer(z, copy, zip_uint64_t(data.size()), 1);
    if (!s) {
        free(copy);
        RaiseZip(QStringLiteral("Не удалось добавить ") + name, z);
    }
    // With a given index the content of that entry is replaced and its name kept; otherwise the
    // file is added by name, and i takes the index zip_file_add returns, so that the time below
    // goes to the right entry.
    zip_int64_t i = replaceIndex;
    if (replaceIndex >= 0 ? zip_file_replace(z, zip_uint64_t(replaceIndex), s, 0) < 0
                          : (i = zip_file_add(z, name.toUtf8().constData(), s, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8)) < 0) {
        // The archive did not take the source, so it has to be freed here; that frees the copy of
        // the data as well.
        zip_source_free(s);
        RaiseZip(QStringLiteral("Не удалось добавить ") + name, z);
    }
    zip_file_set_mtime(z, zip_uint64_t(i), time_t(QFileInfo(file).lastModified().toSecsSinceEpoch()), 0);
}
}  // namespace

QString TAbArchiveItem::StoredPath() const {
    // "docs/a.txt" gives "docs/", with the slash, and a name without a folder gives an empty
    // string.
    const int slash = int(FileName.lastIndexOf(u'/'));
    return slash < 0 ? QString() : FileName.left(slash + 1);
}

QString TAbArchiveItem::DiskPath() const {
    return DiskFileName.isEmpty() ? QString() : QFileInfo(DiskFileName).path() + u'/';
}

QDateTime TAbArchiveItem::LastModTimeAsDateTime() const {
    // Reverses DosDateTime by taking the bits apart: 22639 gives 1980 + 44, month 3 and day 15.
    // The result is in local time, as was the packing, and its seconds are even.
    const QDate d(1980 + (LastModFileDate >> 9), (LastModFileDate >> 5) & 15, LastModFileDate & 31);
    const QTime t((LastModFileTime >> 11) & 31, (LastModFileTime >> 5) & 63, (LastModFileTime & 31) * 2);
    return QDateTime(d, t);
}

bool TAbArchiveItem::MatchesDiskName(const QString& FileMask) const { return MatchesName(DiskFileName, FileMask); }
bool TAbArchiveItem::MatchesStoredName(const QString& FileMask) const { return MatchesName(FileName, FileMask); }
bool TAbArchiveItem::MatchesStoredNameEx(const QString& FileMask) const { return MatchesName(FileName, FileMask); }

TAbZipKit::TAbZipKit() = default;
TAbZipKit::~TAbZipKit() = default;

// Raises on a bad index instead of returning null, so callers use the result without a test. The
// kit owns the item; the pointer holds until the item leaves the archive or the archive is closed.
TAbArchiveItem* TAbZipKit::Item(int Index) const {
    if (Index < 0 || Index >= Count()) throw EZipError(QStringLiteral("Индекс элемента архива вне допустимого диапазона: %1").arg(Index));
    return FItems[size_t(Index)].get();
}

void TAbZipKit::CheckOpen() const {
    if (FFileName.isEmpty()) throw EZipError(QStringLiteral("Архив не открыт"));
}

void TAbZipKit::OpenArchive(const QString& aFileName) {
    CloseArchive();
    // A missing or empty file is accepted and stands for a new archive, which the first change
    // writes. The type must be a plain zip: a program with a zip behind it is refused as well.
    if (QFileInfo(aFileName).isFile() && QFileInfo(aFileName).size() > 0 && ArchiveTypeOfFile(aFileName) != atZip)
        throw EZipError(QStringLiteral("Ошибка архива: %1: не zip-архив").arg(aFileName));
    FFileName = aFileName;
    try {
        Reload();
    } catch (...) {
        // The kit counts as open by its file name alone, so a failed reading has to clear it.
        FFileName.clear();
        throw;
    }
}

void TAbZipKit::CloseArchive() {
    // Destroys the items, so pointers obtained from Item, Matching or TaggedItems end here.
    FItems.clear();
    FFileName.clear();
}

void TAbZipKit::Save() {
    CheckOpen();
    // Apply writes each change at once, so nothing is pending here; the list is simply read again
    // from the file.
    Reload();
}

// Rebuilds the list from the file but reuses the item objects whose StoredKey is still there.
// Callers' pointers, the tags and DiskFileName thus live through a change, while objects of names
// that are gone are destroyed at the end.
void TAbZipKit::Reload() {
    std::vector<std::unique_ptr<TAbArchiveItem>> old = std::move(FItems);
    FItems.clear();
    // libzip deletes the file when an archive is left without entries, so a missing file is a
    // normal state after the last item was deleted: the list is just empty.
    if (!QFileInfo(FFileName).isFile() || QFileInfo(FFileName).size() == 0) return;
    ZipArchive a(FFileName, nullptr, false);
    zip_t* z = a.get();
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(z, zip_uint64_t(i), 0, &st) != 0 || !st.name) continue;
        const QString name = QString::fromUtf8(st.name);
        if (name.endsWith(u'/')) continue;  // folders are not items
        std::unique_ptr<TAbArchiveItem> item;
        for (auto& o : old)
            if (o && o->StoredKey == name) item = std::move(o);
        if (!item) {
            item = std::make_unique<TAbArchiveItem>();
            // Only a new item gets this guess of where its file belongs; a reused one keeps the
            // path set by AddFilesEx or by the caller.
            item->DiskFileName = QDir(BaseDirectory.isEmpty() ? QDir::currentPath() : BaseDirectory).filePath(name);
        }
        item->StoredKey = item->FileName = name;
        item->UncompressedSize = int64_t(st.size);
        item->CompressedSize = int64_t(st.comp_size);
        item->CRC32 = st.crc;
        item->IsEncrypted = st.encryption_method != ZIP_EM_NONE;
        item->Action = aaNone;
        DosDateTime(st.mtime, item->LastModFileDate, item->LastModFileTime);
        zip_uint8_t opsys = 0;
        zip_uint32_t attr = 0;
        if (zip_file_get_external_attributes(z, zip_uint64_t(i), 0, &opsys, &attr) == 0) item->ExternalFileAttributes = attr;
        FItems.push_back(std::move(item));
    }
}

// The common path of all changes: open, let Change alter the archive, commit, reread. If Change
// raises, the archive is discarded and neither the file nor the list is altered. The handle is
// passed as void*, so the callers cast it back to zip_t.
void TAbZipKit::Apply(const std::function<void(void*)>& Change) {
    CheckOpen();
    {
        ZipArchive a(FFileName, nullptr, true);
        Change(a.get());
        a.Commit(nullptr);
    }
    Reload();
}

QByteArray TAbZipKit::ReadItem(const TAbArchiveItem* Item) const {
    const TZipItemReader r(FFileName, nullptr, InMemoryArchiveLimits());
    const auto dev = r.Open(Item->StoredKey);
    if (!dev) throw EZipError(QStringLiteral("Нет в архиве: ") + Item->StoredKey);
    try {
        // Reads the item in full within the limits for contents held in memory; the archive is
        // opened anew for each item.
        return PullAll([&](char* buf, qint64 max) {
            const qint64 got = dev->read(buf, max);
            if (got < 0) dev->RethrowFailure();
            return got;
        });
    } catch (const std::bad_alloc&) {
        throw EZipError(MemoryText(FFileName));
    }
}

QString TAbZipKit::TargetOf(const TAbArchiveItem* Item) const {
    const QString base = BaseDirectory.isEmpty() ? QDir::currentPath() : BaseDirectory;
    // The archive's name is checked even when only its last part is used.
    const QString full = TargetPath(base, Item->StoredKey);
    // With eoRestorePath "docs/a.txt" goes to "docs/a.txt" below the base, without it to "a.txt"
    // in the base itself.
    return (ExtractOptions & eoRestorePath) ? full : QDir(base).filePath(Leaf(Item->StoredKey));
}

void TAbZipKit::ExtractItem(const TAbArchiveItem* Item, const QString& Target) const {
    const QString dir = QFileInfo(Target).absolutePath();
    // Tested before the archive is opened: without eoCreateDirs a missing folder is an error and
    // is not made.
    if (!(ExtractOptions & eoCreateDirs) && !QDir(dir).exists())
        throw EZipError(QStringLiteral("Нет каталога %1 для %2").arg(dir, Item->StoredKey));
    // Streamed to disk within the default limits; a link or device is skipped.
    const TZipItemReader r(FFileName, nullptr, TArchiveLimits());
    const auto dev = r.Open(Item->StoredKey);
    if (!dev) return;
    QDir().mkpath(dir);
    // The target is replaced by commit at the end, so an item that proves damaged halfway leaves
    // an existing file as it was.
    QSaveFile f(Target);
    if (!f.open(QIODevice::WriteOnly)) throw EFCreateError(QStringLiteral("Не удалось создать файл ") + Target);
    QByteArray buf(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 got = dev->read(buf.data(), buf.size());
        if (got < 0) dev->RethrowFailure();
        if (got == 0) break;
        if (f.write(buf.constData(), got) != got) throw EFCreateError(QStringLiteral("Не удалось записать файл ") + Target);
    }
    if (!f.commit()) throw EFCreateError(QStringLiteral("Не удалось записать файл ") + Target);
}

QList<TAbArchiveItem*> TAbZipKit::Matching(const QString& FileMask, const QString& ExclusionMask) const {
    QList<TAbArchiveItem*> out;
    for (const auto& i : FItems)
        if (MatchesName(i->FileName, FileMask.isEmpty() ? QStringLiteral("*") : FileMask) &&
            (ExclusionMask.isEmpty() || !MatchesName(i->FileName, ExclusionMask)))
            out << i.get();
    return out;
}

void TAbZipKit::ExtractAt(int Index, const QString& NewName) {
    CheckOpen();
    const TAbArchiveItem* item = Item(Index);
    // NewName replaces the place worked out from the stored name and is used as given; when
    // relative it is taken from the base directory, not from the current one.
    QString target = NewName.isEmpty() ? TargetOf(item) : NewName;
    if (QFileInfo(target).isRelative()) target = QDir(BaseDirectory.isEmpty() ? QDir::currentPath() : BaseDirectory).filePath(target);
    ExtractItem(item, target);
}

void TAbZipKit::ExtractFiles(const QString& FileMask) { ExtractFilesEx(FileMask, QString()); }

void TAbZipKit::ExtractFilesEx(const QString& FileMask, const QString& ExclusionMask) {
    CheckOpen();
    Extract(Matching(FileMask, ExclusionMask));
}

QList<TAbArchiveItem*> TAbZipKit::TaggedItems() const {
    QList<TAbArchiveItem*> items;
    for (const auto& i : FItems)
        if (i->Tagged) items << i.get();
    return items;
}

void TAbZipKit::Extract(const QList<TAbArchiveItem*>& Items) const {
    QStringList targets;
    for (const TAbArchiveItem* i : Items) targets << TargetOf(i);  // every name checked before writing
    for (qsizetype k = 0; k < Items.size(); ++k) ExtractItem(Items[k], targets[k]);
}

void TAbZipKit::ExtractTaggedItems() {
    CheckOpen();
    Extract(TaggedItems());
}

void TAbZipKit::ExtractToStream(const QString& aFileName, QByteArray& ToStream) {
    CheckOpen();
    // FindFile also accepts a name without its folder, so "a.txt" may bring "docs/a.txt". ToStream
    // is replaced only when the item was read in full.
    const int i = FindFile(aFileName);
    if (i < 0) throw EZipError(QStringLiteral("Нет в архиве: ") + aFileName);
    ToStream = ReadItem(Item(i));
}

void TAbZipKit::TestTaggedItems() {
    CheckOpen();
    // Reads each tagged item to its end and drops the bytes; the reading raises at the first
    // damaged one, so returning means that all passed.
    for (const auto& i : FItems)
        if (i->Tagged) ReadItem(i.get());
}

void TAbZipKit::AddFiles(const QString& FileMask, int SearchAttr) { AddFilesEx(FileMask, QString(), SearchAttr); }

void TAbZipKit::AddFilesEx(const QString& FileMask, const QString& ExclusionMask, int) {
    // Works in two steps: every file is checked against the list and the options first, then all
    // are stored in a single Apply. An error on one name therefore leaves the archive untouched,
    // and the file is rewritten just once.
    CheckOpen();
    QList<QPair<QString, QString>> add;  // stored name, file
    for (const QString& mask : ZipSplitList(FileMask))
        for (const QString& f : FilesOf(mask, BaseDirectory, StoreOptions & soRecurse)) {
            const QString name = (StoreOptions & soStripPath) ? QFileInfo(f).fileName() : StoredName(f, BaseDirectory);
            if (!ExclusionMask.isEmpty() && MatchesName(name, ExclusionMask)) continue;
            if (!IsSafeArchiveEntryName(name)) throw EZipError(QStringLiteral("Недопустимое имя в архиве: ") + name);
            const int at = FindFile(name);
            if (at >= 0) {
                const TAbArchiveItem* old = Item(at);
                // For a name already present soReplace goes first and stores the file whatever its
                // time; soFreshen stores it only when newer; with neither the name is an error.
                if (StoreOptions & soReplace) {
                } else if (StoreOptions & soFreshen) {
                    // Stored times have even seconds: a file of 10:00:05 is kept as 10:00:04, and
                    // the added second keeps it from passing as newer than its own copy.
                    if (QFileInfo(f).lastModified() <= old->LastModTimeAsDateTime().addSecs(1)) continue;
                } else {
                    throw EZipError(QStringLiteral("Файл уже есть в архиве: ") + name);
                }
            }
            add.append({name, f});
        }
    if (add.isEmpty()) return;
    Apply([&](void* z) {
        for (const auto& [name, file] : add) StoreFile(static_cast<zip_t*>(z), name, file);
    });
    // The items of new names exist only after the reread in Apply, so they are looked up again by
    // name to note which file on disk each came from; Freshen and Replace go by that path.
    for (const auto& [name, file] : add) {
        const int at = FindFile(name);
        if (at >= 0) Item(at)->DiskFileName = file;
    }
}

void TAbZipKit::AddFromStream(const QString& NewName, const QByteArray& FromStream) {
    // Slashes are unified before the check and the storing, so the key matches what FindFile looks
    // for, as it converts backslashes too.
    const QString name = QString(NewName).replace(u'\\', u'/');
    if (!IsSafeArchiveEntryName(name)) throw EZipError(QStringLiteral("Недопустимое имя в архиве: ") + NewName);
    Apply([&](void* z) { AddBytes(static_cast<zip_t*>(z), name, FromStream); });
}

void TAbZipKit::Delete(const QList<TAbArchiveItem*>& Items) {
    // Without items the archive is not opened, so it is not rewritten for nothing.
    if (Items.isEmpty()) return;
    // zip_delete only marks the entries and the indexes stay put until the commit, so they can be
    // located one by one. The reread destroys the objects of the deleted items: the pointers in
    // the list must not be used afterwards.
    Apply([&](void* z) {
        for (const TAbArchiveItem* i : Items)
            if (zip_delete(static_cast<zip_t*>(z), zip_uint64_t(LocateItem(static_cast<zip_t*>(z), i))) != 0)
                RaiseZip(QStringLiteral("Не удалось удалить ") + i->StoredKey, static_cast<zip_t*>(z));
    });
}

void TAbZipKit::DeleteAt(int Index) {
    CheckOpen();
    Delete({Item(Index)});
}

void TAbZipKit::DeleteFiles(const QString& FileMask) { DeleteFilesEx(FileMask, QString()); }

void TAbZipKit::DeleteFilesEx(const QString& FileMask, const QString& ExclusionMask) {
    CheckOpen();
    Delete(Matching(FileMask, ExclusionMask));
}

void TAbZipKit::DeleteTaggedItems() {
    CheckOpen();
    Delete(TaggedItems());
}

QString TAbZipKit::DiskFileOf(const TAbArchiveItem* Item) const {
    // The path noted for the item comes first; without one the file is expected below the base
    // directory under its stored name.
    if (!Item->DiskFileName.isEmpty()) return Item->DiskFileName;
    return QDir(BaseDirectory.isEmpty() ? QDir::currentPath() : BaseDirectory).filePath(Item->StoredKey);
}

void TAbZipKit::Freshen(const QList<TAbArchiveItem*>& Items) {
    QList<QPair<const TAbArchiveItem*, QString>> newer;
    for (const TAbArchiveItem* i : Items) {
        const QFileInfo fi(DiskFileOf(i));
        // DOS times keep even seconds only.
        if (fi.isFile() && fi.lastModified() > i->LastModTimeAsDateTime().addSecs(1)) newer.append({i, fi.absoluteFilePath()});
    }
    if (newer.isEmpty()) return;
    Apply([&](void* p) {
        auto* z = static_cast<zip_t*>(p);
        // Replaced by index, so the entry keeps its stored name and its place; StoreFile sets the
        // file's time, and the next run finds the item up to date.
        for (const auto& [item, file] : newer) StoreFile(z, item->StoredKey, file, LocateItem(z, item));
    });
}

void TAbZipKit::FreshenFiles(const QString& FileMask) { FreshenFilesEx(FileMask, QString()); }

void TAbZipKit::FreshenFilesEx(const QString& FileMask, const QString& ExclusionMask) {
    CheckOpen();
    Freshen(Matching(FileMask, ExclusionMask));
}

void TAbZipKit::FreshenTaggedItems() {
    CheckOpen();
    Freshen(TaggedItems());
}

void TAbZipKit::Move(TAbArchiveItem* aItem, const QString& NewStoredPath) {
    CheckOpen();
    if (!aItem) throw EZipError(QStringLiteral("Элемент архива не задан"));
    const QString name = QString(NewStoredPath).replace(u'\\', u'/');
    // A name ending with a slash would make the entry a folder, which Reload does not list, and
    // the item would vanish from the kit.
    if (!IsSafeArchiveEntryName(name) || name.endsWith(u'/')) throw EZipError(QStringLiteral("Недопустимое имя в архиве: ") + NewStoredPath);
    // Nothing to do, and the check below would find the item itself and report its name as taken.
    if (name == aItem->StoredKey) return;
    if (FindFile(name) >= 0) throw EZipError(QStringLiteral("Файл уже есть в архиве: ") + name);
    Apply([&](void* p) {
        auto* z = static_cast<zip_t*>(p);
        if (zip_file_rename(z, zip_uint64_t(LocateItem(z, aItem)), name.toUtf8().constData(), ZIP_FL_ENC_UTF_8) != 0)
            RaiseZip(QStringLiteral("Не удалось переименовать ") + aItem->StoredKey, z);
        aItem->StoredKey = name;  // the item stays the same object after the reload
    });
}

void TAbZipKit::Replace(TAbArchiveItem* aItem) {
    CheckOpen();
    if (!aItem) throw EZipError(QStringLiteral("Элемент архива не задан"));
    const QString file = DiskFileOf(aItem);
    // Checked before the archive is opened. Unlike Freshen this raises for a missing file, and it
    // does not compare times.
    if (!QFileInfo(file).isFile()) throw EFOpenError(QStringLiteral("Не удалось открыть файл ") + file);
    Apply([&](void* p) {
        auto* z = static_cast<zip_t*>(p);
        StoreFile(z, aItem->StoredKey, file, LocateItem(z, aItem));
    });
}

void TAbZipKit::ClearTags() {
    for (const auto& i : FItems) i->Tagged = false;
}

int TAbZipKit::FindFile(const QString& aFileName) const {
    const QString n = QString(aFileName).replace(u'\\', u'/');
    // Two passes: a match of the full name anywhere in the list comes before a match of the last
    // part alone. With "docs/a.txt" and "a.txt" in the archive, "a.txt" finds the second whatever
    // the order. Case does not matter, and a name with a slash is not tried by its last part.
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->StoredKey.compare(n, Qt::CaseInsensitive) == 0) return int(i);
    if (!n.contains(u'/'))
        for (size_t i = 0; i < FItems.size(); ++i)
            if (Leaf(FItems[i]->StoredKey).compare(n, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

void TAbZipKit::TagItems(const QString& FileMask) {
    // Adds to the tags already set, so several calls build up a selection; ClearTags starts over.
    // Tags stay through changes of the archive, since Reload keeps the objects.
    for (TAbArchiveItem* i : Matching(FileMask, QString())) i->Tagged = true;
}

void TAbZipKit::UnTagItems(const QString& FileMask) {
    for (TAbArchiveItem* i : Matching(FileMask, QString())) i->Tagged = false;
}
