#include "core/ZipItemReader.h"
#include "core/Zip.h"
#include <QFile>
#include <cstdlib>
#include <cstring>
#include <zip.h>

namespace {

QString ErrorText(zip_error_t* e) { return QString::fromLocal8Bit(zip_error_strerror(e)); }

class ZipItemDevice : public QIODevice {
public:
    explicit ZipItemDevice(zip_file_t* f) : m_file(f) { open(QIODevice::ReadOnly); }
    ~ZipItemDevice() override {
        close();
        zip_fclose(m_file);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (m_failed) return -1;
        const zip_int64_t got = zip_fread(m_file, data, zip_uint64_t(maxSize));
        if (got < 0) {
            m_failed = true;
            setErrorString(QString::fromLocal8Bit(zip_file_strerror(m_file)));
            return -1;
        }
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    zip_file_t* m_file;
    bool m_failed = false;
};

}  // namespace

struct TZipItemReader::Impl {
    zip_t* zip = nullptr;
};

TZipItemReader::TZipItemReader(const QString& ZipName, const QByteArray* ZipBytes) : d(std::make_unique<Impl>()) {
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
        return;
    }
    const qsizetype n = ZipBytes ? ZipBytes->size() : 0;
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
        zip_source_free(src);
        throw EZipError(QStringLiteral("Поврежденный архив: ") + msg);
    }
}

TZipItemReader::~TZipItemReader() {
    if (d->zip) zip_discard(d->zip);
}

std::unique_ptr<QIODevice> TZipItemReader::Open(const QString& Name) const {
    const zip_int64_t i = zip_name_locate(d->zip, Name.toUtf8().constData(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
    if (i < 0) return nullptr;
    zip_file_t* f = zip_fopen_index(d->zip, zip_uint64_t(i), 0);
    if (!f)
        throw EZipError(QStringLiteral("Не удалось прочитать ") + Name + QStringLiteral(": ") +
                        ErrorText(zip_get_error(d->zip)));
    return std::make_unique<ZipItemDevice>(f);
}

QByteArray TZipItemReader::ReadAll(const QString& Name) const {
    const auto dev = Open(Name);
    if (!dev) return QByteArray();
    QByteArray out;
    char buf[65536];
    for (;;) {
        const qint64 got = dev->read(buf, sizeof buf);
        if (got < 0) throw EZipError(QStringLiteral("Поврежденный архив: ") + Name + QStringLiteral(": ") + dev->errorString());
        if (got == 0) break;
        out.append(buf, got);
    }
    return out;
}
