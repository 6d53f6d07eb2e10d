#include "core/Zip.h"

#include "core/AnsiCodec.h"
#include "core/FileUtils.h"
#include "core/IniFile.h"
#include "core/StringList.h"
#include "core/Wait.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <archive.h>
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
            m_copy = *bytes;
            m_source = zip_source_buffer_create(m_copy.constData(), zip_uint64_t(m_copy.size()), 0, &err);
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
    QByteArray m_copy;
};

void AddBytes(zip_t* z, const QString& name, const QByteArray& data) {
    void* copy = malloc(size_t(data.size()) + 1);
    memcpy(copy, data.constData(), size_t(data.size()));
    zip_source_t* s = zip_source_buffer(z, copy, zip_uint64_t(data.size()), 1);
    if (!s) {
        free(copy);
        RaiseZip(QStringLiteral("Не удалось добавить ") + name, z);
    }
    if (zip_file_add(z, name.toUtf8().constData(), s, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
        zip_source_free(s);
        RaiseZip(QStringLiteral("Не удалось добавить ") + name, z);
    }
}

void AddFile(zip_t* z, const QString& name, const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) throw EFOpenError(QStringLiteral("Не удалось открыть файл ") + file);
    AddBytes(z, name, f.readAll());
}

void CheckWait(TMyWait* w, const QString& item) {
    if (!w) return;
    w->SetAdvancedText(item);
    if (w->CanStop() && w->CheckStop()) throw EAbort();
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

struct Item {
    QString Name;
    QByteArray Data;
};

// Reads the items of a zip whose names pass the filter; the whole archive is
// read (and checked) before anything is written.
QList<Item> ReadItems(const QString& name, const QByteArray* bytes, const std::function<bool(const QString&)>& take,
                      bool firstOnly, TMyWait* w) {
    ZipArchive a(name, bytes, false);
    QList<Item> items;
    zip_int64_t n = zip_get_num_entries(a.get(), 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* raw = zip_get_name(a.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!raw) continue;
        QString item = QString::fromUtf8(raw);
        if (item.endsWith(u'/')) continue;  // a folder
        if (!take(item)) continue;
        CheckWait(w, item);
        zip_stat_t st;
        zip_stat_index(a.get(), zip_uint64_t(i), 0, &st);
        zip_file_t* f = zip_fopen_index(a.get(), zip_uint64_t(i), 0);
        if (!f) RaiseZip(QStringLiteral("Не удалось прочитать ") + item, a.get());
        QByteArray data(qsizetype(st.size), Qt::Uninitialized);
        zip_int64_t got = st.size ? zip_fread(f, data.data(), st.size) : 0;
        bool bad = got < 0 || zip_uint64_t(got) != st.size;
        zip_fclose(f);
        if (bad) throw EZipError(QStringLiteral("Поврежденный архив: ") + item);
        items.append({item, data});
        if (firstOnly) break;
    }
    return items;
}
}  // namespace

bool IsSafeArchiveEntryName(const QString& Name) {
    QString n = Name;
    n.replace(u'\\', u'/');
    if (n.isEmpty() || n.startsWith(u'/')) return false;
    if (n.size() >= 2 && n[1] == u':') return false;
    for (const QString& part : n.split(u'/'))
        if (part == QStringLiteral("..")) return false;
    return true;
}

void ZipAddL(const QString& ZipName, QByteArray* ZipStream, const QStringList& SourceFilesList,
             const QString& BaseDirectory, bool Recurse, TMyWait* WaitForm) {
    ZipArchive a(ZipName, ZipStream, true);
    for (const QString& line : SourceFilesList)
        for (const QString& file : FilesOf(line, BaseDirectory, Recurse)) {
            QString name = StoredName(file, BaseDirectory);
            CheckWait(WaitForm, name);
            AddFile(a.get(), name, file);
        }
    a.Commit(ZipStream);
}

void ZipAdd(const QString& ZipName, const QString& SourceFileNames, const QString& BaseDirectory, bool Recurse,
            TMyWait* WaitForm) {
    ZipAddL(ZipName, nullptr, SplitList(SourceFileNames), BaseDirectory, Recurse, WaitForm);
}

void ZipAddSF(QByteArray& ZipStream, const QString& SourceFileNames, const QString& BaseDirectory, bool Recurse,
              TMyWait* WaitForm) {
    ZipAddL(QString(), &ZipStream, SplitList(SourceFileNames), BaseDirectory, Recurse, WaitForm);
}

void ZipAddStream(const QString& ZipName, QByteArray* ZipStream, const QByteArray& SourceStream,
                  const QString& FileName, TMyWait* WaitForm) {
    ZipArchive a(ZipName, ZipStream, true);
    CheckWait(WaitForm, FileName);
    AddBytes(a.get(), FileName, SourceStream);
    a.Commit(ZipStream);
}

void ZipAddDir(const QString& ZipName, QByteArray* ZipStream, const QString& SourceDirname,
               const QString& BaseDirectory, const QString& FileMask, const QString& ExclusionMask,
               TMyWait* WaitForm) {
    QString root = SourceDirname.isEmpty() ? BaseDirectory : SourceDirname;
    if (root.isEmpty()) root = QDir::currentPath();
    QString base = BaseDirectory.isEmpty() ? root : BaseDirectory;
    ZipArchive a(ZipName, ZipStream, true);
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
    for (const QString& f : files) {
        QString name = StoredName(f, base);
        CheckWait(WaitForm, name);
        AddFile(a.get(), name, f);
    }
    a.Commit(ZipStream);
}

QString ZipExtract(const QString& ZipName, const QByteArray* ZipStream, const QString& DirName,
                   const QString& FileMask, const QString& ExclusionMask, TMyWait* WaitForm) {
    QString mask = FileMask.isEmpty() ? QStringLiteral("*.*") : FileMask;
    auto take = [&](const QString& n) {
        QString leaf = n.section(u'/', -1);
        bool match = FileMatchesMasks(n, mask) || FileMatchesMasks(leaf, mask);
        bool excl = !ExclusionMask.isEmpty() && (FileMatchesMasks(n, ExclusionMask) || FileMatchesMasks(leaf, ExclusionMask));
        return match && !excl;
    };
    QList<Item> items = ReadItems(ZipName, ZipStream, take, false, WaitForm);
    // Every name is checked before the first file is written.
    for (const Item& i : items) TargetPath(DirName, i.Name);
    QDir().mkpath(DirName);
    QStringList names;
    for (const Item& i : items) {
        WriteFile(TargetPath(DirName, i.Name), i.Data);
        names << i.Name;
    }
    return names.join(u';');
}

bool ZipExtractSS(const QByteArray& ZipStream, QByteArray& AOutStream, const QString& FileName, TMyWait* WaitForm) {
    auto take = [&](const QString& n) { return FileName.isEmpty() || FileMatchesMasks(n, FileName); };
    QList<Item> items = ReadItems(QString(), &ZipStream, take, true, WaitForm);
    if (items.isEmpty()) return false;
    AOutStream = items.first().Data;
    return true;
}

bool ZipExtractFS(const QString& ZipName, QByteArray& AOutStream, const QString& FileName, TMyWait* WaitForm) {
    auto take = [&](const QString& n) { return FileName.isEmpty() || FileMatchesMasks(n, FileName); };
    QList<Item> items = ReadItems(ZipName, nullptr, take, true, WaitForm);
    if (items.isEmpty()) return false;
    AOutStream = items.first().Data;
    return true;
}

QString ZipExtractAllSL(const QString& ZipName, const QByteArray* ZipStream, TZipStreamList& AOutStreamList) {
    AOutStreamList.clear();
    QStringList names;
    for (const Item& i : ReadItems(ZipName, ZipStream, [](const QString&) { return true; }, false, nullptr)) {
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

void SevenZipAddL(const QString& ArchiveName, const QStringList& List, const QString& BaseDirectory,
                  const QString& Password, TMyWait* WaitForm) {
    if (WaitForm) WaitForm->SetAdvancedText(QStringLiteral("Размещение файлов в архиве"));
    QStringList files;
    for (const QString& line : List) files << FilesOf(line, BaseDirectory, !QFileInfo(line).isFile());
    // Files outside the base keep their own full path as name, so two files
    // never share one name.
    QString tmp = ArchiveName + QStringLiteral(".tmp");
    archive* a = archive_write_new();
    archive_write_set_format_7zip(a);
    if (!Password.isEmpty()) archive_write_set_passphrase(a, Password.toUtf8().constData());
    auto fail = [&](const QString& what) {
        QString msg = QString::fromLocal8Bit(archive_error_string(a) ? archive_error_string(a) : "");
        archive_write_free(a);
        QFile::remove(tmp);
        throw EZipError(QStringLiteral("Ошибка в потоке упаковки: ") + what + u' ' + msg);
    };
    if (archive_write_open_filename(a, QFile::encodeName(tmp).constData()) != ARCHIVE_OK) fail(ArchiveName);
    if (WaitForm) WaitForm->SetAdvancedText(QStringLiteral("Упаковка файлов"));
    for (const QString& f : files) {
        QFile in(f);
        if (!in.open(QIODevice::ReadOnly)) fail(f);
        QByteArray data = in.readAll();
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname_utf8(e, SevenZipPackedName(f, BaseDirectory).toUtf8().constData());
        archive_entry_set_size(e, data.size());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_mtime(e, QFileInfo(f).lastModified().toSecsSinceEpoch(), 0);
        bool ok = archive_write_header(a, e) == ARCHIVE_OK &&
                  (data.isEmpty() || archive_write_data(a, data.constData(), size_t(data.size())) >= 0);
        archive_entry_free(e);
        if (!ok) fail(f);
        if (WaitForm && WaitForm->CanStop() && WaitForm->Stopped()) {
            archive_write_free(a);
            QFile::remove(tmp);
            throw EAbort();
        }
    }
    if (archive_write_close(a) != ARCHIVE_OK) fail(ArchiveName);
    archive_write_free(a);
    QFile::remove(ArchiveName);
    if (!QFile::rename(tmp, ArchiveName)) throw EZipError(QStringLiteral("Ошибка в потоке упаковки: ") + ArchiveName);
}

void SevenZipAdd(const QString& ArchiveName, const QString& SourceFileNames, const QString& BaseDirectory,
                 const QString& Password, TMyWait* WaitForm) {
    SevenZipAddL(ArchiveName, SplitList(SourceFileNames), BaseDirectory, Password, WaitForm);
}

QString SevenZipExtract(const QString& ArchiveName, const QString& Directory, const QString& FileMask,
                        const QString& ExclusionMask, const QString& Password, TMyWait* WaitForm) {
    if (!QFileInfo::exists(ArchiveName))
        throw EZipError(QStringLiteral("Архив ") + ArchiveName + QStringLiteral(" не найден"));
    if (WaitForm) WaitForm->SetAdvancedText(QStringLiteral("Извлечение файлов из архива"));
    archive* a = archive_read_new();
    archive_read_support_format_7zip(a);
    archive_read_support_format_zip(a);
    archive_read_support_filter_all(a);
    if (!Password.isEmpty()) archive_read_add_passphrase(a, Password.toUtf8().constData());
    auto fail = [&]() {
        QString msg = QString::fromLocal8Bit(archive_error_string(a) ? archive_error_string(a) : "");
        archive_read_free(a);
        throw EZipError(QStringLiteral("Ошибка в потоке распаковки: ") + msg);
    };
    if (archive_read_open_filename(a, QFile::encodeName(ArchiveName).constData(), 65536) != ARCHIVE_OK) fail();
    QList<Item> items;
    archive_entry* e;
    int r;
    while ((r = archive_read_next_header(a, &e)) == ARCHIVE_OK) {
        QString name = QString::fromUtf8(archive_entry_pathname_utf8(e) ? archive_entry_pathname_utf8(e)
                                                                        : archive_entry_pathname(e));
        if (archive_entry_filetype(e) != AE_IFREG) continue;
        if (!FileMask.isEmpty() && !FileMatchesMasks(name, FileMask)) continue;
        if (!ExclusionMask.isEmpty() && FileMatchesMasks(name, ExclusionMask)) continue;
        QByteArray data;
        char buf[65536];
        la_ssize_t n;
        while ((n = archive_read_data(a, buf, sizeof buf)) > 0) data.append(buf, qsizetype(n));
        if (n < 0) fail();
        items.append({name, data});
    }
    if (r != ARCHIVE_EOF) fail();
    archive_read_free(a);
    for (const Item& i : items) TargetPath(Directory, i.Name);
    QDir().mkpath(Directory);
    QStringList names;
    for (const Item& i : items) {
        WriteFile(TargetPath(Directory, i.Name), i.Data);
        names << i.Name;
    }
    return names.join(u';');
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
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(InStream.constData()));
    s.avail_in = uInt(InStream.size());
    QByteArray out;
    char buf[32768];
    int r;
    do {
        s.next_out = reinterpret_cast<Bytef*>(buf);
        s.avail_out = sizeof buf;
        r = inflate(&s, Z_NO_FLUSH);
        if (r != Z_OK && r != Z_STREAM_END) {
            inflateEnd(&s);
            throw EZipError(QString::fromLatin1(r == Z_BUF_ERROR ? "buffer error" : zError(r)));
        }
        out.append(buf, qsizetype(sizeof buf - s.avail_out));
    } while (r != Z_STREAM_END);
    inflateEnd(&s);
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
