/*
 * Unpacks the items of a zip archive one at a time, through Qt devices that do the work as they
 * are read. The reader opens the archive from a file or a copy of its bytes and keeps one meter
 * for all its items; opening an item announces it to the meter, and the reads then report the
 * bytes they give. Stored and deflated items are unpacked here, others by libzip. A failure during
 * a read is kept in the device, which returns -1 until the caller raises it again with
 * RethrowFailure. Devices refer to the reader's meter, so the reader must outlive them.
 */
#include "core/ZipItemReader.h"
#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <cstring>
#include <new>
#include <zip.h>
#include <zlib.h>

namespace {

// The text belongs to the error object, so this copy must be taken before zip_error_fini.
QString ErrorText(zip_error_t* e) { return QString::fromLocal8Bit(zip_error_strerror(e)); }

// A chunk counts as read once it is fetched, before it is inflated, so its size sets how soon the
// ratio can stop an item: at 200 to 1 the first chunk alone allows 65536 * 200 = 13107200 bytes. A
// larger chunk would let more through.
constexpr qint64 kPackedChunk = 65536;

// An item whose packed bytes are read as they are and inflated here (stored
// or deflated, not encrypted): the packed bytes read so far are known, so a
// bomb is stopped by its ratio within the first megabytes. Its size and
// CRC are checked at its end.
class RawItemDevice : public TZipItemDevice {
public:
    RawItemDevice(zip_file_t* f, const zip_stat_t& st, bool deflated, TArchiveMeter& meter, const QString& name)
        : m_file(f), m_size(int64_t(st.size)), m_crcWanted(st.crc), m_deflated(deflated), m_meter(meter), m_name(name) {
        // Negative window bits select bare deflate data, since zip items carry no zlib header. A
        // failure is only noted here; the first read reports it, so that it takes the same way as
        // other failures.
        if (m_deflated && inflateInit2(&m_z, -MAX_WBITS) != Z_OK) m_inflateFailed = true;
        m_in.resize(kPackedChunk);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    ~RawItemDevice() override {
        close();
        if (m_deflated) inflateEnd(&m_z);
        zip_fclose(m_file);
    }

protected:
    // Tests size, CRC and limits before a block is handed over, so a block that fails is never
    // returned. Earlier blocks are already with the caller, who must drop them if a later read
    // gives -1.
    qint64 readData(char* data, qint64 maxSize) override {
        if (m_failed) return -1;
        if (m_done || maxSize <= 0) return 0;
        try {
            if (m_inflateFailed) Damaged(QStringLiteral("zlib"));
            qint64 got = m_deflated ? Inflate(data, maxSize) : Stored(data, maxSize);
            m_out += got;
            if (m_out > m_size) Damaged(QStringLiteral("данных больше заявленного размера"));
            m_crc = crc32(m_crc, reinterpret_cast<const Bytef*>(data), uInt(got));
            m_meter.Unpacked(got, m_packed);
            // A deflated item may end in the same call that gives its last bytes, a stored one
            // ends on a read of 0 bytes; both come through here once, with m_out and m_crc
            // complete.
            if (m_done && (m_out != m_size || m_crc != m_crcWanted)) Damaged(QStringLiteral("неверная контрольная сумма"));
            m_end = m_done;
            return got;
        } catch (const Exception& e) {
            Fail(std::current_exception(), e.Message());
        } catch (const std::bad_alloc&) {
            Fail(std::make_exception_ptr(EZipError(QStringLiteral("Недостаточно памяти для распаковки архива «%1»").arg(m_meter.Archive()))),
                 QStringLiteral("нет памяти"));
        }
        return -1;
    }

private:
    [[noreturn]] void Damaged(const QString& why) const {
        throw EZipError(QStringLiteral("Поврежденный архив «%1»: %2: %3").arg(m_meter.Archive(), m_name, why));
    }
    qint64 ReadPacked(char* into, qint64 max) {
        const zip_int64_t got = zip_fread(m_file, into, zip_uint64_t(max));
        if (got < 0) Damaged(QString::fromLocal8Bit(zip_file_strerror(m_file)));
        m_packed += got;
        return got;
    }
    qint64 Stored(char* data, qint64 maxSize) {
        // Asks for up to one byte more than is still due, so that surplus data is noticed and 0
        // can only mean the end. With a size of 10, the first read asks for at most 11: getting 11
        // is damage, getting 10 leaves a request for 1, which must return 0.
        const qint64 got = ReadPacked(data, std::min<qint64>(maxSize, m_size - m_out + 1));
        if (got == 0) m_done = true;
        return got;
    }
    qint64 Inflate(char* data, qint64 maxSize) {
        m_z.next_out = reinterpret_cast<Bytef*>(data);
        m_z.avail_out = uInt(std::min<qint64>(maxSize, 1 << 30));
        // Runs until there is some output, because returning 0 early would look like the end of
        // the item: deflate may consume input without giving a byte. The cap of 1 << 30 keeps the
        // length within zlib's uInt.
        while (m_z.avail_out == uInt(std::min<qint64>(maxSize, 1 << 30))) {
            if (m_z.avail_in == 0 && !m_inEnd) {
                const qint64 got = ReadPacked(m_in.data(), m_in.size());
                m_inEnd = got == 0;
                m_z.next_in = reinterpret_cast<Bytef*>(m_in.data());
                m_z.avail_in = uInt(got);
            }
            const int r = inflate(&m_z, Z_NO_FLUSH);
            if (r == Z_STREAM_END) {
                m_done = true;
                break;
            }
            // Z_BUF_ERROR only says that no progress was possible. While packed data remains, the
            // next pass fetches more; after its end the stream has been cut short.
            if (r == Z_BUF_ERROR && m_inEnd) Damaged(QStringLiteral("данные обрываются"));
            if (r != Z_OK && r != Z_BUF_ERROR) Damaged(QString::fromLatin1(zError(r)));
        }
        return qint64(std::min<qint64>(maxSize, 1 << 30) - m_z.avail_out);
    }

    zip_file_t* m_file;
    z_stream m_z{};
    QByteArray m_in;
    int64_t m_size, m_out = 0, m_packed = 0;
    uLong m_crc = crc32(0, nullptr, 0);
    uLong m_crcWanted;
    bool m_deflated, m_done = false, m_inEnd = false, m_inflateFailed = false;
    TArchiveMeter& m_meter;
    QString m_name;
};

// Any other item (another method, an encrypted one): libzip unpacks it and
// the ratio is taken against its whole packed size.
class LibzipItemDevice : public TZipItemDevice {
public:
    LibzipItemDevice(zip_file_t* f, TArchiveMeter& meter, const QString& name) : m_file(f), m_meter(meter), m_name(name) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    ~LibzipItemDevice() override {
        close();
        zip_fclose(m_file);
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (m_failed) return -1;
        try {
            const zip_int64_t got = zip_fread(m_file, data, zip_uint64_t(maxSize));
            if (got < 0)
                throw EZipError(QStringLiteral("Поврежденный архив «%1»: %2: %3")
                                    .arg(m_meter.Archive(), m_name, QString::fromLocal8Bit(zip_file_strerror(m_file))));
            m_meter.Unpacked(got);
            // The end is known only from a read that gives nothing, not from the last block of
            // data.
            m_end = got == 0;
            return got;
        } catch (const Exception& e) {
            Fail(std::current_exception(), e.Message());
        }
        return -1;
    }

private:
    zip_file_t* m_file;
    TArchiveMeter& m_meter;
    QString m_name;
};

}  // namespace

// Keeps the exception itself beside its text, so that EArchiveLimit is still EArchiveLimit when
// raised again.
void TZipItemDevice::Fail(const std::exception_ptr& E, const QString& Text) {
    m_failed = true;
    m_failure = E;
    setErrorString(Text);
}

// Never returns. With no kept exception, the device's error text is raised as EZipError.
void TZipItemDevice::RethrowFailure() const {
    if (m_failure) std::rethrow_exception(m_failure);
    throw EZipError(errorString());
}

struct TZipItemReader::Impl {
    zip_t* zip = nullptr;
    std::unique_ptr<TArchiveMeter> meter;
};

TZipItemReader::TZipItemReader(const QString& ZipName, const QByteArray* ZipBytes, const TArchiveLimits& Limits,
                               const QString& DisplayName)
    : d(std::make_unique<Impl>()) {
    const QString shown = !DisplayName.isEmpty() ? DisplayName
                          : !ZipName.isEmpty()   ? ZipName
                                                 : QStringLiteral("архив в памяти");
    // The size of the whole archive as packed, given to the meter to measure the unpacked bytes
    // against.
    const qint64 packed = ZipName.isEmpty() ? (ZipBytes ? ZipBytes->size() : 0) : QFileInfo(ZipName).size();
    d->meter = std::make_unique<TArchiveMeter>(shown, Limits, packed);
    zip_error_t err;
    zip_error_init(&err);
    if (!ZipName.isEmpty()) {
        int code = 0;
        d->zip = zip_open(QFile::encodeName(ZipName).constData(), ZIP_RDONLY, &code);
        if (!d->zip) {
            zip_error_init_with_code(&err, code);
            const QString msg = ErrorText(&err);
            zip_error_fini(&err);
            throw EZipError(QStringLiteral("Не удалось открыть архив ") + ZipName + QStringLiteral(": ") + msg);
        }
    } else {
        const qsizetype n = ZipBytes ? ZipBytes->size() : 0;
        // libzip releases this buffer with free(), so it must come from malloc; the copy also
        // frees the caller from keeping the bytes alive. At least 1 byte is asked for because
        // malloc(0) may return null, which would pass for a shortage of memory.
        void* copy = std::malloc(size_t(std::max<qsizetype>(n, 1)));
        if (!copy) throw EZipError(QStringLiteral("Недостаточно памяти для архива"));
        if (n) std::memcpy(copy, ZipBytes->constData(), size_t(n));
        zip_source_t* src = zip_source_buffer_create(copy, zip_uint64_t(n), 1, &err);
        if (!src) {
            std::free(copy);
            throw EZipError(QStringLiteral("Поврежденный архив: ") + ErrorText(&err));
        }
        d->zip = zip_open_from_source(src, ZIP_RDONLY, &err);
        if (!d->zip) {
            const QString msg = ErrorText(&err);
            zip_error_fini(&err);
            // The source passes to the archive only when opening succeeds; until then it is ours,
            // and freeing it frees the copy too.
            zip_source_free(src);
            throw EZipError(QStringLiteral("Поврежденный архив: ") + msg);
        }
    }
    // The destructor does not run when a constructor throws, so a refusal here must close the
    // archive itself.
    try {
        d->meter->CheckEntryCount(zip_get_num_entries(d->zip, 0));
    } catch (...) {
        zip_discard(d->zip);
        d->zip = nullptr;
        throw;
    }
}

TZipItemReader::~TZipItemReader() {
    // Nothing is ever written, so the archive is discarded rather than closed with zip_close.
    if (d->zip) zip_discard(d->zip);
}

TArchiveMeter& TZipItemReader::Meter() const { return *d->meter; }

int TZipItemReader::Count() const { return int(zip_get_num_entries(d->zip, 0)); }

// Unix archivers keep the file mode in the upper 16 bits. Mode 0100644 gives type 0100000, a
// regular file; 0120777 gives 0120000, a link, and is refused. Type 0 means none was recorded and
// is accepted. For other systems the answer is true, and Item tells folders by their trailing
// slash.
bool TZipItemReader::IsPlainFile(uint8_t OpSys, uint32_t Attributes) {
    if (OpSys != ZIP_OPSYS_UNIX) return true;
    const uint32_t type = (Attributes >> 16) & 0170000;
    return type == 0 || type == 0100000;
}

// An index without a name gives a default item. Attributes that cannot be read count as those of a
// plain file.
TZipItemReader::TItem TZipItemReader::Item(int Index) const {
    TItem it;
    const char* raw = zip_get_name(d->zip, zip_uint64_t(Index), ZIP_FL_ENC_GUESS);
    if (!raw) return it;
    it.Name = QString::fromUtf8(raw);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(d->zip, zip_uint64_t(Index), 0, &st) == 0) {
        it.Size = int64_t(st.size);
        it.PackedSize = int64_t(st.comp_size);
        it.MTime = (st.valid & ZIP_STAT_MTIME) ? qint64(st.mtime) : 0;
    }
    zip_uint8_t opsys = 0;
    zip_uint32_t attr = 0;
    const bool plain = zip_file_get_external_attributes(d->zip, zip_uint64_t(Index), 0, &opsys, &attr) != 0 ||
                       IsPlainFile(opsys, attr);
    it.IsFile = plain && !it.Name.endsWith(u'/');
    return it;
}

// Does not test IsFile, so a caller going by index must do so first.
std::unique_ptr<TZipItemDevice> TZipItemReader::OpenAt(int Index) const {
    const TItem it = Item(Index);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(d->zip, zip_uint64_t(Index), 0, &st) != 0)
        throw EZipError(QStringLiteral("Не удалось прочитать ") + it.Name + QStringLiteral(": ") +
                        ErrorText(zip_get_error(d->zip)));
    // The item is announced first, so that a refusal of its declared sizes can name it. Declared
    // sizes may be false, which is why the devices count the real bytes as well.
    d->meter->NextEntry(it.Name);
    d->meter->CheckDeclared(int64_t(st.size), int64_t(st.comp_size));
    const bool raw = st.encryption_method == ZIP_EM_NONE && (st.comp_method == ZIP_CM_STORE || st.comp_method == ZIP_CM_DEFLATE);
    zip_file_t* f = zip_fopen_index(d->zip, zip_uint64_t(Index), raw ? ZIP_FL_COMPRESSED : 0);
    if (!f)
        throw EZipError(QStringLiteral("Не удалось прочитать ") + it.Name + QStringLiteral(": ") +
                        ErrorText(zip_get_error(d->zip)));
    if (raw) return std::make_unique<RawItemDevice>(f, st, st.comp_method == ZIP_CM_DEFLATE, *d->meter, it.Name);
    return std::make_unique<LibzipItemDevice>(f, *d->meter, it.Name);
}

// Null means that no entry has this name, in any case of letters, or that it is not a plain file;
// failures to read are thrown.
std::unique_ptr<TZipItemDevice> TZipItemReader::Open(const QString& Name) const {
    const zip_int64_t i = zip_name_locate(d->zip, Name.toUtf8().constData(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
    if (i < 0 || !Item(int(i)).IsFile) return nullptr;
    return OpenAt(int(i));
}

// A missing item and an empty one both give an empty array; use Open to tell them apart.
QByteArray TZipItemReader::ReadAll(const QString& Name) const {
    const auto dev = Open(Name);
    if (!dev) return QByteArray();
    QByteArray out;
    char buf[65536];
    try {
        for (;;) {
            const qint64 got = dev->read(buf, sizeof buf);
            if (got < 0) dev->RethrowFailure();
            if (got == 0) break;
            out.append(buf, got);
        }
    } catch (const std::bad_alloc&) {
        throw EZipError(QStringLiteral("Недостаточно памяти для распаковки архива «%1»").arg(d->meter->Archive()));
    }
    return out;
}
