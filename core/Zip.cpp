#include "core/Zip.h"
#include "core/ZipKit.h"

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
#include <QRegularExpression>
#include <QSaveFile>

#include <archive.h>
#include <clocale>
#include <locale.h>
#include <archive_entry.h>
#include <zip.h>
#include <zlib.h>

namespace {
QString ZipErrorText(zip_error_t* e) { return QString::fromLocal8Bit(zip_error_strerror(e)); }

[[noreturn]] void RaiseZip(const QString& what, zip_t* z) {
    throw EZipError(what + QStringLiteral(": ") + ZipErrorText(zip_get_error(z)));
}

// An archive opened on a file or on bytes; the bytes come back on Commit.
class ZipArchive {
public:
    ZipArchive(const QString& name, const QByteArray* bytes, bool write) {
        zip_error_t err;
        zip_error_init(&err);
        if (!name.isEmpty()) {
            int flags = write ? ZIP_CREATE : ZIP_RDONLY;
            int code = 0;
            m_zip = zip_open(QFile::encodeName(name).constData(), flags, &code);
            if (!m_zip) {
                zip_error_init_with_code(&err, code);
                QString msg = ZipErrorText(&err);
                zip_error_fini(&err);
                throw EZipError(QStringLiteral("Не удалось открыть архив ") + name + QStringLiteral(": ") + msg);
            }
            return;
        }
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
        if (m_zip) zip_discard(m_zip);
        if (m_source) zip_source_free(m_source);
    }
    zip_t* get() const { return m_zip; }
    // Writes the archive; for a memory archive returns its new bytes.
    void Commit(QByteArray* out) {
        if (zip_close(m_zip) != 0) RaiseZip(QStringLiteral("Не удалось записать архив"), m_zip);
        m_zip = nullptr;
        if (!m_source || !out) return;
        if (zip_source_open(m_source) != 0) throw EZipError(QStringLiteral("Не удалось прочитать архив"));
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

void AddBytes(zip_t* z, const QString& name, const QByteArray& data) {
    void* copy = malloc(size_t(data.size()) + 1);
    memcpy(copy, data.constData(), size_t(data.size()));
    zip_source_t* s = zip_source_buffer(z, copy, zip_uint64_t(data.size()), 1);
    if (!s) {
        free(copy);
        RaiseZip(QStringLiteral("Не удалось добавить ") + name, z);
    }
    const zip_int64_t index = zip_file_add(z, name.toUtf8().constData(), s, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(s);
        RaiseZip(QStringLiteral("Не удалось добавить ") + name, z);
    }
    // Files are deflated at the maximum level.
    zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_DEFLATE, 9);
}

void AddFile(zip_t* z, const QString& name, const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) throw EFOpenError(QStringLiteral("Не удалось открыть файл ") + file);
    AddBytes(z, name, f.readAll());
}

// The name under which a file is stored: relative to the base when inside it.
QString StoredName(const QString& file, const QString& base) {
    QString abs = QFileInfo(file).absoluteFilePath();
    if (!base.isEmpty()) {
        QString b = QDir::cleanPath(QFileInfo(base).absoluteFilePath()) + u'/';
        if (abs.startsWith(b, Qt::CaseInsensitive)) return abs.mid(b.size());
    }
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
    if (fi.isFile()) return {fi.absoluteFilePath()};
    QStringList out;
    QDirIterator it(fi.absolutePath(), {fi.fileName().isEmpty() ? QStringLiteral("*") : fi.fileName()}, QDir::Files,
                    recurse ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) out << it.next();
    out.sort();
    return out;
}

QStringList SplitList(const QString& s) {
    QStringList out;
    for (const QString& p : s.split(u';', Qt::SkipEmptyParts))
        if (!p.trimmed().isEmpty()) out << p.trimmed();
    return out;
}

QString TargetPath(const QString& dir, const QString& name) {
    if (!IsSafeArchiveEntryName(name))
        throw EZipError(QStringLiteral("Недопустимое имя в архиве: ") + name);
    return QDir(dir).filePath(QDir::cleanPath(QString(name).replace(u'\\', u'/')));
}

void WriteFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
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
    QString ResultFiles() const { return m_helper ? m_helper->ResultFiles : QString(); }
    ~Reporter() { delete m_waitOwned.data(); }

private:
    TZipWaitFormHelper* m_helper = nullptr;
    QPointer<TZipWaitFormHelper> m_waitOwned;  // the window's, freed with the operation
    std::unique_ptr<TZipWaitFormHelper> m_own;
};

// ---- type detection

bool LooksLikeTar(const QByteArray& h) {
    if (h.size() < 512) return false;
    if (h.mid(257, 5) == "ustar") return true;
    // An old-style header: its checksum holds.
    const QByteArray field = h.mid(148, 8);
    bool ok = false;
    const unsigned stored = QByteArray(field).replace('\0', ' ').trimmed().toUInt(&ok, 8);
    if (!ok || h.at(0) == 0) return false;
    unsigned sum = 0;
    for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? unsigned(' ') : unsigned(uchar(h.at(i)));
    return sum == stored;
}

// The first bytes of a gzip or bzip2 stream, decompressed.
QByteArray DecompressedHead(const QString& file, const QByteArray* bytes, int size) {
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
        out.resize(qsizetype(std::max<la_ssize_t>(got, 0)));
    }
    archive_read_free(a);
    return out;
}

TAbArchiveType DetectType(const QByteArray& head, const QByteArray& tail, const QString& file, const QByteArray* bytes) {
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

// The name of the one item of a gzip or bzip2 archive that keeps none.
QString SingleItemName(const QString& archiveName) {
    if (archiveName.isEmpty()) return QStringLiteral("data");
    QFileInfo fi(archiveName);
    QString n = fi.fileName();
    for (const char* ext : {".gz", ".gzip", ".bz2", ".bzip2"})
        if (n.endsWith(QLatin1String(ext), Qt::CaseInsensitive)) return n.left(n.size() - int(strlen(ext)));
    return fi.completeBaseName().isEmpty() ? QStringLiteral("data") : fi.completeBaseName();
}

// ---- reading

// libarchive converts names through the locale of the calling thread: a
// UTF-8 one is set for the stretch of archive work whatever the process has.
class Utf8Locale {
public:
    Utf8Locale() {
        m_loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
        if (m_loc) m_old = uselocale(m_loc);
    }
    ~Utf8Locale() {
        if (!m_loc) return;
        uselocale(m_old);
        freelocale(m_loc);
    }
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

// gzip with the name its header keeps (zlib).
Item ReadGzip(const QByteArray& in, const QString& archiveName) {
    z_stream s{};
    if (inflateInit2(&s, 15 + 16) != Z_OK) throw EZipError(QStringLiteral("Поврежденный архив"));
    gz_header hdr{};
    char name[1024] = {};
    hdr.name = reinterpret_cast<Bytef*>(name);
    hdr.name_max = sizeof name - 1;
    inflateGetHeader(&s, &hdr);
    Item item;
    if (int r = InflateAll(s, in, item.Data); r != Z_OK)
        throw EZipError(QStringLiteral("Поврежденный архив: ") + QString::fromLatin1(zError(r == Z_BUF_ERROR ? Z_DATA_ERROR : r)));
    item.Name = name[0] ? QFile::decodeName(name) : SingleItemName(archiveName);
    item.MTime = hdr.time;
    return item;
}

QList<Item> ReadZip(const QString& name, const QByteArray* bytes, const std::function<bool(const QString&)>& take,
                    bool firstOnly, Reporter& rep) {
    ZipArchive a(name, bytes, false);
    QList<Item> items;
    zip_int64_t n = zip_get_num_entries(a.get(), 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* raw = zip_get_name(a.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!raw) continue;
        QString item = QString::fromUtf8(raw);
        if (item.endsWith(u'/')) continue;  // a folder
        if (!take(item)) continue;
        rep.ItemProgress(item, 0);
        zip_stat_t st;
        zip_stat_index(a.get(), zip_uint64_t(i), 0, &st);
        zip_file_t* f = zip_fopen_index(a.get(), zip_uint64_t(i), 0);
        if (!f) RaiseZip(QStringLiteral("Не удалось прочитать ") + item, a.get());
        QByteArray data(qsizetype(st.size), Qt::Uninitialized);
        zip_int64_t got = st.size ? zip_fread(f, data.data(), st.size) : 0;
        bool bad = got < 0 || zip_uint64_t(got) != st.size;
        zip_fclose(f);
        if (bad) throw EZipError(QStringLiteral("Поврежденный архив: ") + item);
        items.append({item, data, (st.valid & ZIP_STAT_MTIME) ? qint64(st.mtime) : 0});
        rep.Overall(int((i + 1) * 100 / n));
        if (firstOnly) break;
    }
    return items;
}

QList<Item> ReadLibarchive(TAbArchiveType type, const QString& file, const QByteArray* bytes,
                           const std::function<bool(const QString&)>& take, bool firstOnly, Reporter& rep) {
    Utf8Locale utf8;
    archive* a = archive_read_new();
    switch (type) {
    case atTar: archive_read_support_format_tar(a); break;
    case atGzippedTar: archive_read_support_format_tar(a); archive_read_support_filter_gzip(a); break;
    case atBzippedTar: archive_read_support_format_tar(a); archive_read_support_filter_bzip2(a); break;
    case atBzip2: archive_read_support_format_raw(a); archive_read_support_filter_bzip2(a); break;
    case atCab: archive_read_support_format_cab(a); break;
    case atSelfExtZip: archive_read_support_format_zip_seekable(a); break;
    default: break;
    }
    auto fail = [&](const QString& what) {
        QString msg = QString::fromLocal8Bit(archive_error_string(a) ? archive_error_string(a) : "");
        archive_read_free(a);
        throw EZipError(what + (msg.isEmpty() ? QString() : QStringLiteral(": ") + msg));
    };
    const qint64 total = file.isEmpty() ? bytes->size() : QFileInfo(file).size();
    int r = file.isEmpty() ? archive_read_open_memory(a, bytes->constData(), size_t(bytes->size()))
                           : archive_read_open_filename(a, QFile::encodeName(file).constData(), 65536);
    if (r != ARCHIVE_OK) fail(file.isEmpty() ? QStringLiteral("Поврежденный архив") : QStringLiteral("Не удалось открыть архив ") + file);
    QList<Item> items;
    archive_entry* e;
    while ((r = archive_read_next_header(a, &e)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
        QString name;
        if (type == atBzip2) {
            name = SingleItemName(file);
        } else {
            name = EntryName(e);
            // Links, folders and devices are no files to extract.
            if (archive_entry_filetype(e) != AE_IFREG || archive_entry_hardlink(e)) continue;
        }
        if (!take(name)) continue;
        rep.ItemProgress(name, 0);
        QByteArray data;
        char buf[65536];
        la_ssize_t n;
        while ((n = archive_read_data(a, buf, sizeof buf)) > 0) data.append(buf, qsizetype(n));
        if (n < 0) fail(QStringLiteral("Поврежденный архив: ") + name);
        items.append({name, data, archive_entry_mtime_is_set(e) ? qint64(archive_entry_mtime(e)) : 0});
        if (total > 0) rep.Overall(int(std::min<qint64>(100, archive_filter_bytes(a, -1) * 100 / total)));
        if (firstOnly) break;
    }
    if (r != ARCHIVE_EOF && !(firstOnly && !items.isEmpty())) fail(QStringLiteral("Поврежденный архив"));
    archive_read_free(a);
    return items;
}

// The items of an archive of a known type whose names pass the filter; the
// whole archive is read (and checked) before anything is written.
QList<Item> ReadItems(TAbArchiveType type, const QString& name, const QByteArray* bytes,
                      const std::function<bool(const QString&)>& take, bool firstOnly, Reporter& rep) {
    if (IsZipFamily(type)) return ReadZip(name, bytes, take, firstOnly, rep);
    if (type == atUnknown) {
        if (!name.isEmpty() && !QFileInfo::exists(name))
            throw EZipError(QStringLiteral("Не удалось открыть архив ") + name + QStringLiteral(": файл не найден"));
        throw EZipError(QStringLiteral("Неизвестный тип архива"));
    }
    if (type == atGzip) {
        Item i = ReadGzip(name.isEmpty() ? *bytes : ReadWholeFile(name), name);
        if (!take(i.Name)) return {};
        rep.ItemProgress(i.Name, 0);
        rep.Overall(100);
        return {i};
    }
    return ReadLibarchive(type, name, bytes, take, firstOnly, rep);
}

// ---- writing

la_ssize_t AppendBytes(archive*, void* client, const void* buf, size_t n) {
    static_cast<QByteArray*>(client)->append(static_cast<const char*>(buf), qsizetype(n));
    return la_ssize_t(n);
}

QByteArray WriteGzip(const Item& item) {
    z_stream s{};
    if (deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw EZipError(QStringLiteral("stream error"));
    QByteArray name = QFile::encodeName(QFileInfo(item.Name).fileName());
    gz_header hdr{};
    hdr.name = reinterpret_cast<Bytef*>(name.data());
    hdr.time = uLong(item.MTime > 0 ? item.MTime : QDateTime::currentSecsSinceEpoch());
    hdr.os = 3;
    deflateSetHeader(&s, &hdr);
    QByteArray out(qsizetype(deflateBound(&s, uLong(item.Data.size())) + 64 + name.size()), Qt::Uninitialized);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(item.Data.constData()));
    s.avail_in = uInt(item.Data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    int r = deflate(&s, Z_FINISH);
    deflateEnd(&s);
    if (r != Z_STREAM_END) throw EZipError(QString::fromLatin1(zError(r)));
    out.resize(qsizetype(s.total_out));
    return out;
}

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
        bool ok = archive_write_header(a, e) == ARCHIVE_OK &&
                  (i.Data.isEmpty() || archive_write_data(a, i.Data.constData(), size_t(i.Data.size())) >= 0);
        archive_entry_free(e);
        if (!ok) fail(i.Name);
    }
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
    const bool exists = zipName.isEmpty() ? !zipStream->isEmpty() : QFileInfo(zipName).size() > 0;
    if (exists) {
        Reporter quiet(nullptr, {}, {});
        items = ReadItems(type, zipName, zipStream, [](const QString&) { return true; }, false, quiet);
    }
    for (int k = 0; k < n; ++k) {
        const NewItem& x = add[k];
        rep.ItemProgress(x.Name, 0);
        Item item{x.Name, x.File.isEmpty() ? x.Data : ReadWholeFile(x.File),
                  x.File.isEmpty() ? 0 : QFileInfo(x.File).lastModified().toSecsSinceEpoch()};
        auto same = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.Name == item.Name; });
        if (same != items.end()) *same = item;
        else items.append(item);
        rep.ItemProgress(x.Name, 100);
        rep.Overall((k + 1) * 100 / n);
    }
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
    return DetectType(Bytes.left(4096), Bytes.right(66000), QString(), &Bytes);
}

TAbArchiveType ArchiveTypeOfFile(const QString& FileName) {
    QFile f(FileName);
    if (f.size() > 0 && f.open(QIODevice::ReadOnly)) {
        QByteArray head = f.read(4096), tail;
        if (f.size() > 4096) {
            f.seek(std::max<qint64>(0, f.size() - 66000));
            tail = f.read(66000);
        } else {
            tail = head;
        }
        TAbArchiveType t = DetectType(head, tail, FileName, nullptr);
        if (t != atUnknown) return t;
    }
    TAbArchiveType t = ArchiveTypeFromName(FileName);
    return t == atUnknown && !QFileInfo::exists(FileName) ? atZip : t;
}

TAbArchiveType CheckZip(TZipObjectKind Kind, const QString& ZipName, const QByteArray* ZipStream,
                        TAbArchiveType ArchiveType) {
    if (ZipStream && ZipName.isEmpty()) {
        if (ZipStream->isEmpty()) {
            if (ArchiveType != atUnknown) return ArchiveType;
            return atZip;
        }
        return ArchiveType != atUnknown ? ArchiveType : ArchiveTypeFromContent(*ZipStream);
    }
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
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        QCoreApplication::processEvents();
}
}  // namespace

void TZipWaitFormHelper::ArchiveProgress(int Progress, bool& Abort) {
    if (TMyWait* w = OwnerWait(this)) {
        const int range = w->ProgressBarMax() - w->ProgressBarMin();
        // A bar without a range shows the percentage itself.
        w->SetProgressBarPosition(range > 0 ? Progress * 100 / range : Progress);
        ProcessPending();
        if (w->CanStop() && w->Stopped()) Abort = true;
    }
    if (FExternalProgress) FExternalProgress(Progress, Abort);
}

void TZipWaitFormHelper::ArchiveItemProgress(const QString& Item, int Progress, bool& Abort) {
    if (TMyWait* w = OwnerWait(this)) {
        w->SetAdvancedText(QFileInfo(Item).fileName());
        ProcessPending();
        if (w->CanStop() && w->Stopped()) Abort = true;
    }
    if (FExternalItemProgress) FExternalItemProgress(Item, Progress, Abort);
    if (Progress == 100) {
        if (!ResultFiles.isEmpty()) ResultFiles += u';';
        ResultFiles += Item;
    }
}

bool IsSafeArchiveEntryName(const QString& Name) {
    QString n = Name;
    n.replace(u'\\', u'/');
    if (n.isEmpty() || n.startsWith(u'/')) return false;
    if (n.size() >= 2 && n[1] == u':') return false;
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
    for (const QString& line : SourceFilesList)
        for (const QString& file : FilesOf(line, BaseDirectory, Recurse)) add.append({StoredName(file, BaseDirectory), file, {}});
    AddItems(ZipName, ZipStream, ArchiveType, add, rep);
}

void ZipAdd(const QString& ZipName, const QString& SourceFileNames, const QString& BaseDirectory, bool Recurse,
            TMyWait* WaitForm, TAbProgressEvent OnProgress, TAbItemProgressEvent OnItemProgress) {
    ZipAddL(ZipName, nullptr, SplitList(SourceFileNames), BaseDirectory, Recurse, atUnknown, WaitForm,
            std::move(OnProgress), std::move(OnItemProgress));
}

void ZipAddSF(QByteArray& ZipStream, const QString& SourceFileNames, const QString& BaseDirectory, bool Recurse,
              TAbArchiveType ArchiveType, TMyWait* WaitForm, TAbProgressEvent OnProgress,
              TAbItemProgressEvent OnItemProgress) {
    ZipAddL(QString(), &ZipStream, SplitList(SourceFileNames), BaseDirectory, Recurse, ArchiveType, WaitForm,
            std::move(OnProgress), std::move(OnItemProgress));
}

void ZipAddStream(const QString& ZipName, QByteArray* ZipStream, const QByteArray& SourceStream,
                  const QString& FileName, TAbArchiveType ArchiveType, TMyWait* WaitForm,
                  TAbProgressEvent OnProgress, TAbItemProgressEvent OnItemProgress) {
    Reporter rep(WaitForm, std::move(OnProgress), std::move(OnItemProgress));
    AddItems(ZipName, ZipStream, ArchiveType, {{FileName, QString(), SourceStream}}, rep);
}

void ZipAddDir(const QString& ZipName, QByteArray* ZipStream, const QString& SourceDirname,
               const QString& BaseDirectory, const QString& FileMask, const QString& ExclusionMask,
               TAbArchiveType ArchiveType, TMyWait* WaitForm, TAbProgressEvent OnProgress,
               TAbItemProgressEvent OnItemProgress) {
    QString root = SourceDirname.isEmpty() ? BaseDirectory : SourceDirname;
    if (root.isEmpty()) root = QDir::currentPath();
    QString base = BaseDirectory.isEmpty() ? root : BaseDirectory;
    Reporter rep(WaitForm, std::move(OnProgress), std::move(OnItemProgress));
    QStringList files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QString f = it.next();
        QString n = QFileInfo(f).fileName();
        if (!FileMatchesMasks(n, FileMask)) continue;
        if (!ExclusionMask.isEmpty() && FileMatchesMasks(n, ExclusionMask)) continue;
        files << f;
    }
    files.sort();
    QList<NewItem> add;
    for (const QString& f : files) add.append({StoredName(f, base), f, {}});
    AddItems(ZipName, ZipStream, ArchiveType, add, rep);
}

QString ZipExtract(const QString& ZipName, const QByteArray* ZipStream, const QString& DirName,
                   const QString& FileMask, const QString& ExclusionMask, TAbArchiveType ArchiveType,
                   TMyWait* WaitForm, TAbProgressEvent OnProgress, TAbItemProgressEvent OnItemProgress) {
    QString mask = FileMask.isEmpty() ? QStringLiteral("*.*") : FileMask;
    auto take = [&](const QString& n) {
        QString leaf = n.section(u'/', -1);
        bool match = FileMatchesMasks(n, mask) || FileMatchesMasks(leaf, mask);
        bool excl = !ExclusionMask.isEmpty() && (FileMatchesMasks(n, ExclusionMask) || FileMatchesMasks(leaf, ExclusionMask));
        return match && !excl;
    };
    Reporter rep(WaitForm, std::move(OnProgress), std::move(OnItemProgress), true);
    const TAbArchiveType type = CheckZip(TZipObjectKind::Unzipper, ZipName, ZipStream, ArchiveType);
    QList<Item> items = ReadItems(type, ZipName, ZipStream, take, false, rep);
    // Every name is checked before the first file is written.
    for (const Item& i : items) TargetPath(DirName, i.Name);
    QDir().mkpath(DirName);
    const int n = int(items.size());
    for (int k = 0; k < n; ++k) {
        rep.ItemProgress(items[k].Name, 0);
        WriteFile(TargetPath(DirName, items[k].Name), items[k].Data);
        rep.ItemProgress(items[k].Name, 100);
        rep.Overall((k + 1) * 100 / n);
    }
    return rep.ResultFiles();
}

bool ZipExtractSS(const QByteArray& ZipStream, QByteArray& AOutStream, const QString& FileName,
                  TAbArchiveType ArchiveType, TMyWait* WaitForm) {
    auto take = [&](const QString& n) { return FileName.isEmpty() || FileMatchesMasks(n, FileName); };
    Reporter rep(WaitForm, {}, {});
    const TAbArchiveType type = CheckZip(TZipObjectKind::Unzipper, QString(), &ZipStream, ArchiveType);
    QList<Item> items = ReadItems(type, QString(), &ZipStream, take, true, rep);
    if (items.isEmpty()) return false;
    AOutStream = items.first().Data;
    return true;
}

bool ZipExtractFS(const QString& ZipName, QByteArray& AOutStream, const QString& FileName, TMyWait* WaitForm) {
    auto take = [&](const QString& n) { return FileName.isEmpty() || FileMatchesMasks(n, FileName); };
    Reporter rep(WaitForm, {}, {});
    const TAbArchiveType type = CheckZip(TZipObjectKind::Unzipper, ZipName, nullptr, atUnknown);
    QList<Item> items = ReadItems(type, ZipName, nullptr, take, true, rep);
    if (items.isEmpty()) return false;
    AOutStream = items.first().Data;
    return true;
}

QString ZipExtractAllSL(const QString& ZipName, const QByteArray* ZipStream, TZipStreamList& AOutStreamList,
                        TAbArchiveType ArchiveType) {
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
    return StoredName(FileName, BaseDirectory);
}

TSevenZipWaitFormHelper::TSevenZipWaitFormHelper(QObject* Owner) : QObject(Owner) {
    if (auto* w = qobject_cast<TMyWait*>(Owner)) m_wait = w->Handle();
}

void TSevenZipWaitFormHelper::Progress(int64_t Value, int64_t MaxValue, std::atomic<bool>* Cancel) {
    const int percent = MaxValue > 0 ? int(Value * 100 / MaxValue) : 0;
    if (m_wait) {
        m_wait->Perform(WM_WAIT_SETPOSMAX, percent, 100);
        bool ask;
        {
            std::lock_guard<std::mutex> lock(CS);
            const int64_t now = QDateTime::currentMSecsSinceEpoch();
            ask = CurrTC == 0 || now - CurrTC > 1000;
            if (ask) CurrTC = now;
        }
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
const int64_t kChunk = 1 << 20;

// The volumes of a split archive, from its first (name.001), or the name alone.
QStringList VolumesOf(const QString& name) {
    static const QRegularExpression first(QStringLiteral("\\.0*1$"));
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

// Reads the items of an archive libarchive can read (7z, zip, tar...).
QList<Item> ReadAny(const QStringList& volumes, const QString& password, const std::function<bool(const QString&)>& take,
                    TSevenZipWaitFormHelper* helper, std::atomic<bool>* cancel, bool* cancelled) {
    Utf8Locale utf8;
    archive* a = archive_read_new();
    archive_read_support_format_all(a);
    archive_read_support_filter_all(a);
    if (!password.isEmpty()) archive_read_add_passphrase(a, password.toUtf8().constData());
    auto fail = [&]() {
        QString msg = QString::fromLocal8Bit(archive_error_string(a) ? archive_error_string(a) : "");
        archive_read_free(a);
        throw EZipError(msg.isEmpty() ? QStringLiteral("Поврежденный архив") : QStringLiteral("Поврежденный архив: ") + msg);
    };
    std::vector<QByteArray> names;
    std::vector<const char*> ptrs;
    qint64 total = 0;
    for (const QString& v : volumes) {
        names.push_back(QFile::encodeName(v));
        total += QFileInfo(v).size();
    }
    for (const QByteArray& n : names) ptrs.push_back(n.constData());
    ptrs.push_back(nullptr);
    if (archive_read_open_filenames(a, ptrs.data(), 65536) != ARCHIVE_OK) fail();
    QList<Item> items;
    archive_entry* e;
    int r;
    while ((r = archive_read_next_header(a, &e)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
        const QString name = EntryName(e);
        if (archive_entry_filetype(e) != AE_IFREG || archive_entry_hardlink(e)) continue;
        if (!take(name)) continue;
        QByteArray data;
        char buf[65536];
        la_ssize_t n;
        while ((n = archive_read_data(a, buf, sizeof buf)) > 0) {
            data.append(buf, qsizetype(n));
            if (helper) helper->Progress(archive_filter_bytes(a, -1), total, cancel);
            if (cancel && cancel->load()) {
                archive_read_free(a);
                *cancelled = true;
                return {};
            }
        }
        if (n < 0) fail();
        items.append({name, data, archive_entry_mtime_is_set(e) ? qint64(archive_entry_mtime(e)) : 0});
    }
    if (r != ARCHIVE_EOF) fail();
    archive_read_free(a);
    return items;
}

// Runs a 7z worker while the calling thread keeps the program responsive;
// raises its failure with Prefix, or EAbort when it was stopped.
void RunWorker(TSevenZipThread& t, TMyWait* wait, TSevenZipProgressEvent onProgress, TSevenZipRatioEvent onRatio,
               const QString& prefix) {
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
    t.start();
    while (!t.isFinished()) {
        if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    t.wait();
    if (t.Cancelled) throw EAbort();
    if (t.Failed) throw EZipError(prefix + t.Error);
}
}  // namespace

void TSevenZipThread::run() {
    Utf8Locale utf8;
    try {
        Execute();
    } catch (const Exception& e) {
        Failed = true;
        Error = e.Message();
    } catch (const std::exception& e) {
        Failed = true;
        Error = QString::fromLocal8Bit(e.what());
    }
    if (Failed) Cleanup();
}

void TSevenZipUpdThread::Cleanup() { QFile::remove(ArchiveName + QStringLiteral(".tmp")); }

void TSevenZipUpdThread::Execute() {
    const QString tmp = ArchiveName + QStringLiteral(".tmp");
    Helper->SetText(QStringLiteral("Размещение файлов в архиве"));
    // The items of an existing archive stay in it.
    QList<Item> items;
    if (QFileInfo::exists(ArchiveName)) {
        items = ReadAny({ArchiveName}, QString(), [](const QString&) { return true; }, nullptr, nullptr, nullptr);
    }
    QList<NewItem> add;
    for (const QString& line : SourceFilesList) {
        QString path = line;
        if (!BaseDirectory.isEmpty() && QFileInfo(path).isRelative()) path = QDir(BaseDirectory).filePath(path);
        for (const QString& f : FilesOf(path, QString(), !QFileInfo(path).isFile()))
            add.append({SevenZipPackedName(f, BaseDirectory), f, {}});
    }
    for (const NewItem& x : add) {
        Item item{x.Name, ReadWholeFile(x.File), QFileInfo(x.File).lastModified().toSecsSinceEpoch()};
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
            if (Cancel.load()) {
                archive_write_free(a);
                QFile::remove(tmp);
                Cancelled = true;
                return;
            }
        }
        if (!ok) fail(i.Name);
        Helper->Ratio(done, archive_filter_bytes(a, -1));
    }
    if (archive_write_close(a) != ARCHIVE_OK) fail(ArchiveName);
    archive_write_free(a);
    if (VolumeSize > 0) {
        // 7-Zip's volumes are the archive cut in pieces: name.001, name.002...
        QFile whole(tmp);
        if (!whole.open(QIODevice::ReadOnly)) throw EZipError(tmp);
        for (int v = 1; !whole.atEnd(); ++v) {
            WriteFile(ArchiveName + QStringLiteral(".%1").arg(v, 3, 10, QChar(u'0')), whole.read(VolumeSize));
        }
        whole.close();
        QFile::remove(tmp);
    } else {
        QFile::remove(ArchiveName);
        if (!QFile::rename(tmp, ArchiveName)) throw EZipError(ArchiveName);
    }
}

void TSevenZipExtractThread::Execute() {
    ResultFiles.clear();
    Helper->SetText(QStringLiteral("Извлечение файлов из архива"));
    auto take = [&](const QString& n) {
        if (!FileMask.isEmpty() && !FileMatchesMasks(n, FileMask)) return false;
        if (!ExclusionMask.isEmpty() && FileMatchesMasks(n, ExclusionMask)) return false;
        return true;
    };
    QList<Item> items = ReadAny(VolumesOf(ArchiveName), Password, take, Helper, &Cancel, &Cancelled);
    if (Cancelled) return;
    for (const Item& i : items) TargetPath(Directory, i.Name);
    QDir().mkpath(Directory);
    QStringList names;
    for (const Item& i : items) {
        WriteFile(TargetPath(Directory, i.Name), i.Data);
        names << i.Name;
    }
    ResultFiles = names.join(u';');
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
    SevenZipAddL(ArchiveName, SplitList(SourceFileNames), BaseDirectory, VolumeSize, Password, SolidBlockSize,
                 NumberOfThread, DictionarySize, WaitForm, std::move(OnProgress), std::move(OnRatio));
}

void SevenZipAddDir(const QString& ArchiveName, const QString& SourceDirectories, const QString& BaseDirectory,
                    const QString& FileMask, const QString& ExclusionMask, int64_t VolumeSize, const QString& Password,
                    int64_t SolidBlockSize, unsigned NumberOfThread, unsigned DictionarySize, TMyWait* WaitForm,
                    TSevenZipProgressEvent OnProgress, TSevenZipRatioEvent OnRatio) {
    if (WaitForm) WaitForm->SetAdvancedText(QStringLiteral("Сбор файлов для упаковки"));
    QStringList files;
    GetFileList(SourceDirectories, &files, FileMask.isEmpty() ? QStringLiteral("*") : FileMask, QString(), false, 0,
                true, false, true, true, ExclusionMask);
    SevenZipAddL(ArchiveName, files, BaseDirectory, VolumeSize, Password, SolidBlockSize, NumberOfThread,
                 DictionarySize, WaitForm, std::move(OnProgress), std::move(OnRatio));
}

QString SevenZipExtract(const QString& ArchiveName, const QString& Directory, const QString& FileMask,
                        const QString& ExclusionMask, const QString& Password, TMyWait* WaitForm,
                        TSevenZipProgressEvent OnProgress, TSevenZipRatioEvent OnRatio) {
    if (!QFileInfo::exists(ArchiveName))
        throw EZipError(QStringLiteral("Архив ") + ArchiveName + QStringLiteral(" не найден"));
    TSevenZipExtractThread t;
    t.FileMask = FileMask;
    t.ExclusionMask = ExclusionMask;
    t.ArchiveName = ArchiveName;
    t.Directory = Directory;
    t.Password = Password;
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
    uLongf size = compressBound(uLong(InStream.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    int r = compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(InStream.constData()),
                      uLong(InStream.size()), level);
    if (r != Z_OK) throw EZipError(QString::fromLatin1(zError(r)));
    out.resize(qsizetype(size));
    OutStream.append(out);
}

void DecompressStream(const QByteArray& InStream, QByteArray& OutStream) {
    if (InStream.isEmpty()) throw EZipError(QStringLiteral("buffer error"));
    z_stream s{};
    if (inflateInit(&s) != Z_OK) throw EZipError(QStringLiteral("stream error"));
    QByteArray out;
    if (int r = InflateAll(s, InStream, out); r != Z_OK)
        throw EZipError(QString::fromLatin1(r == Z_BUF_ERROR ? "buffer error" : zError(r)));
    OutStream = out;
}

void CompressStringToStream(const QString& AString, QByteArray& Stream, TCompressionLevel Level) {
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
    for (const QString& m : SplitList(masks)) {
        const QString mask = QString(m).replace(u'\\', u'/');
        if (FileMatchesMasks(n, mask) || (!mask.contains(u'/') && FileMatchesMasks(Leaf(n), mask))) return true;
    }
    return false;
}

void DosDateTime(time_t t, uint16_t& date, uint16_t& time) {
    const QDateTime d = QDateTime::fromSecsSinceEpoch(qint64(t));
    const QDate dd = d.date();
    const QTime tt = d.time();
    date = uint16_t(((std::max(dd.year(), 1980) - 1980) << 9) | (dd.month() << 5) | dd.day());
    time = uint16_t((tt.hour() << 11) | (tt.minute() << 5) | (tt.second() / 2));
}

zip_int64_t LocateItem(zip_t* z, const TAbArchiveItem* item) {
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
    zip_int64_t i = replaceIndex;
    if (replaceIndex >= 0 ? zip_file_replace(z, zip_uint64_t(replaceIndex), s, 0) < 0
                          : (i = zip_file_add(z, name.toUtf8().constData(), s, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8)) < 0) {
        zip_source_free(s);
        RaiseZip(QStringLiteral("Не удалось добавить ") + name, z);
    }
    zip_file_set_mtime(z, zip_uint64_t(i), time_t(QFileInfo(file).lastModified().toSecsSinceEpoch()), 0);
}
}  // namespace

QString TAbArchiveItem::StoredPath() const {
    const int slash = int(FileName.lastIndexOf(u'/'));
    return slash < 0 ? QString() : FileName.left(slash + 1);
}

QString TAbArchiveItem::DiskPath() const {
    return DiskFileName.isEmpty() ? QString() : QFileInfo(DiskFileName).path() + u'/';
}

QDateTime TAbArchiveItem::LastModTimeAsDateTime() const {
    const QDate d(1980 + (LastModFileDate >> 9), (LastModFileDate >> 5) & 15, LastModFileDate & 31);
    const QTime t((LastModFileTime >> 11) & 31, (LastModFileTime >> 5) & 63, (LastModFileTime & 31) * 2);
    return QDateTime(d, t);
}

bool TAbArchiveItem::MatchesDiskName(const QString& FileMask) const { return MatchesName(DiskFileName, FileMask); }
bool TAbArchiveItem::MatchesStoredName(const QString& FileMask) const { return MatchesName(FileName, FileMask); }
bool TAbArchiveItem::MatchesStoredNameEx(const QString& FileMask) const { return MatchesName(FileName, FileMask); }

TAbZipKit::TAbZipKit() = default;
TAbZipKit::~TAbZipKit() = default;

TAbArchiveItem* TAbZipKit::Item(int Index) const {
    if (Index < 0 || Index >= Count()) throw EZipError(QStringLiteral("Индекс элемента архива вне допустимого диапазона: %1").arg(Index));
    return FItems[size_t(Index)].get();
}

void TAbZipKit::CheckOpen() const {
    if (FFileName.isEmpty()) throw EZipError(QStringLiteral("Архив не открыт"));
}

void TAbZipKit::OpenArchive(const QString& aFileName) {
    CloseArchive();
    if (QFileInfo(aFileName).isFile() && QFileInfo(aFileName).size() > 0 && ArchiveTypeOfFile(aFileName) != atZip)
        throw EZipError(QStringLiteral("Ошибка архива: %1: не zip-архив").arg(aFileName));
    FFileName = aFileName;
    try {
        Reload();
    } catch (...) {
        FFileName.clear();
        throw;
    }
}

void TAbZipKit::CloseArchive() {
    FItems.clear();
    FFileName.clear();
}

void TAbZipKit::Save() {
    CheckOpen();
    Reload();
}

void TAbZipKit::Reload() {
    std::vector<std::unique_ptr<TAbArchiveItem>> old = std::move(FItems);
    FItems.clear();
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
    ZipArchive a(FFileName, nullptr, false);
    zip_t* z = a.get();
    const zip_int64_t i = LocateItem(z, Item);
    zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
    if (!f) RaiseZip(QStringLiteral("Не удалось прочитать ") + Item->StoredKey, z);
    QByteArray data;
    char buf[65536];
    zip_int64_t got;
    while ((got = zip_fread(f, buf, sizeof buf)) > 0) data.append(buf, qsizetype(got));
    if (got < 0) {
        const QString msg = QString::fromLocal8Bit(zip_error_strerror(zip_file_get_error(f)));
        zip_fclose(f);
        throw EZipError(QStringLiteral("Ошибка архива: %1: %2: %3").arg(FFileName, Item->StoredKey, msg));
    }
    zip_fclose(f);
    return data;
}

QString TAbZipKit::TargetOf(const TAbArchiveItem* Item) const {
    const QString base = BaseDirectory.isEmpty() ? QDir::currentPath() : BaseDirectory;
    // The archive's name is checked even when only its last part is used.
    const QString full = TargetPath(base, Item->StoredKey);
    return (ExtractOptions & eoRestorePath) ? full : QDir(base).filePath(Leaf(Item->StoredKey));
}

void TAbZipKit::ExtractItem(const TAbArchiveItem* Item, const QString& Target) const {
    const QString dir = QFileInfo(Target).absolutePath();
    if (!(ExtractOptions & eoCreateDirs) && !QDir(dir).exists())
        throw EZipError(QStringLiteral("Нет каталога %1 для %2").arg(dir, Item->StoredKey));
    WriteFile(Target, ReadItem(Item));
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
    const int i = FindFile(aFileName);
    if (i < 0) throw EZipError(QStringLiteral("Нет в архиве: ") + aFileName);
    ToStream = ReadItem(Item(i));
}

void TAbZipKit::TestTaggedItems() {
    CheckOpen();
    for (const auto& i : FItems)
        if (i->Tagged) ReadItem(i.get());
}

void TAbZipKit::AddFiles(const QString& FileMask, int SearchAttr) { AddFilesEx(FileMask, QString(), SearchAttr); }

void TAbZipKit::AddFilesEx(const QString& FileMask, const QString& ExclusionMask, int) {
    CheckOpen();
    QList<QPair<QString, QString>> add;  // stored name, file
    for (const QString& mask : SplitList(FileMask))
        for (const QString& f : FilesOf(mask, BaseDirectory, StoreOptions & soRecurse)) {
            const QString name = (StoreOptions & soStripPath) ? QFileInfo(f).fileName() : StoredName(f, BaseDirectory);
            if (!ExclusionMask.isEmpty() && MatchesName(name, ExclusionMask)) continue;
            if (!IsSafeArchiveEntryName(name)) throw EZipError(QStringLiteral("Недопустимое имя в архиве: ") + name);
            const int at = FindFile(name);
            if (at >= 0) {
                const TAbArchiveItem* old = Item(at);
                if (StoreOptions & soReplace) {
                } else if (StoreOptions & soFreshen) {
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
    for (const auto& [name, file] : add) {
        const int at = FindFile(name);
        if (at >= 0) Item(at)->DiskFileName = file;
    }
}

void TAbZipKit::AddFromStream(const QString& NewName, const QByteArray& FromStream) {
    const QString name = QString(NewName).replace(u'\\', u'/');
    if (!IsSafeArchiveEntryName(name)) throw EZipError(QStringLiteral("Недопустимое имя в архиве: ") + NewName);
    Apply([&](void* z) { AddBytes(static_cast<zip_t*>(z), name, FromStream); });
}

void TAbZipKit::Delete(const QList<TAbArchiveItem*>& Items) {
    if (Items.isEmpty()) return;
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
    if (!IsSafeArchiveEntryName(name) || name.endsWith(u'/')) throw EZipError(QStringLiteral("Недопустимое имя в архиве: ") + NewStoredPath);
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
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->StoredKey.compare(n, Qt::CaseInsensitive) == 0) return int(i);
    if (!n.contains(u'/'))
        for (size_t i = 0; i < FItems.size(); ++i)
            if (Leaf(FItems[i]->StoredKey).compare(n, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

void TAbZipKit::TagItems(const QString& FileMask) {
    for (TAbArchiveItem* i : Matching(FileMask, QString())) i->Tagged = true;
}

void TAbZipKit::UnTagItems(const QString& FileMask) {
    for (TAbArchiveItem* i : Matching(FileMask, QString())) i->Tagged = false;
}
