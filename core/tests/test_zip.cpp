#include "core/AnsiCodec.h"
#include "core/IniFile.h"
#include "core/Zip.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zip.h>

namespace {
void Write(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}
QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// A zip in memory whose entries carry the given raw names (as another program may write them).
QByteArray RawZip(const QList<QPair<QByteArray, QByteArray>>& entries) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
    zip_source_keep(src);
    zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &err);
    for (const auto& e : entries) {
        zip_source_t* s = zip_source_buffer(z, e.second.constData(), zip_uint64_t(e.second.size()), 0);
        zip_file_add(z, e.first.constData(), s, 0);
    }
    zip_close(z);
    zip_source_open(src);
    zip_source_seek(src, 0, SEEK_END);
    zip_int64_t size = zip_source_tell(src);
    zip_source_seek(src, 0, SEEK_SET);
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    zip_source_read(src, out.data(), zip_uint64_t(size));
    zip_source_close(src);
    zip_source_free(src);
    return out;
}
}  // namespace

TEST(Zip, AddReplaceAndExtractFiles) {
    QTemporaryDir tmp;
    QString data = tmp.filePath("Data");
    Write(data + "/a/b.txt", "first");
    Write(data + "/c.cds", "<cds/>");
    QString zipName = tmp.filePath("x.zip");
    ZipAdd(zipName, data + "/a/b.txt;" + data + "/c.cds", data);
    Write(data + "/a/b.txt", "second");
    ZipAdd(zipName, data + "/a/b.txt", data);  // replaces the item

    TZipStreamList list;
    EXPECT_EQ(ZipExtractAllSL(zipName, nullptr, list), "a/b.txt;c.cds");
    ASSERT_TRUE(FindStreamByName(list, "A/B.TXT"));
    EXPECT_EQ(FindStreamByName(list, "A/B.TXT")->Data, "second");
    EXPECT_FALSE(FindStreamByName(list, ""));

    QByteArray out = "untouched";
    EXPECT_TRUE(ZipExtractFS(zipName, out, "*.cds"));
    EXPECT_EQ(out, "<cds/>");
    out = "untouched";
    EXPECT_FALSE(ZipExtractFS(zipName, out, "*.xml"));
    EXPECT_EQ(out, "untouched");

    QString target = tmp.filePath("out/deep");
    EXPECT_EQ(ZipExtract(zipName, nullptr, target), "a/b.txt;c.cds");
    EXPECT_EQ(Read(target + "/a/b.txt"), "second");
}

TEST(Zip, MemoryArchivesAndStreams) {
    QByteArray zipBytes;
    ZipAddStream(QString(), &zipBytes, "hello", "header.txt");
    ZipAddStream(QString(), &zipBytes, "other", "two.cds");
    QByteArray out;
    EXPECT_TRUE(ZipExtractSS(zipBytes, out));  // empty name: the first item
    EXPECT_EQ(out, "hello");
    EXPECT_TRUE(ZipExtractSS(zipBytes, out, "*.CDS"));
    EXPECT_EQ(out, "other");
}

TEST(Zip, BadArchivesWriteNothing) {
    QTemporaryDir tmp;
    QString target = tmp.filePath("t");
    // Entries that try to leave the folder: the archive is refused whole.
    for (const QByteArray& bad : {QByteArray("../evil.txt"), QByteArray("/abs/evil.txt"), QByteArray("a/../../evil.txt"),
                                  QByteArray("C:/evil.txt"), QByteArray("a\\..\\..\\evil.txt")}) {
        QByteArray z = RawZip({{"good.txt", "ok"}, {bad, "x"}});
        EXPECT_THROW(ZipExtract(QString(), &z, target), EZipError) << bad.constData();
        EXPECT_FALSE(QFile::exists(target + "/good.txt"));
        EXPECT_FALSE(QFile::exists(tmp.filePath("evil.txt")));
    }
    QByteArray damaged = RawZip({{"good.txt", "ok"}});
    damaged.truncate(damaged.size() / 2);
    EXPECT_THROW(ZipExtract(QString(), &damaged, target), EZipError);
    QByteArray junk = "not a zip at all";
    QByteArray out;
    EXPECT_THROW(ZipExtractSS(junk, out), EZipError);
    EXPECT_FALSE(QDir(target).exists() && !QDir(target).isEmpty());
}

TEST(Zip, SevenZipRoundTripAndNames) {
    QTemporaryDir tmp;
    QString base = tmp.filePath("base");
    Write(base + "/in/a.txt", "alpha");
    Write(tmp.filePath("outside/a.txt"), "beta");
    QString arc = tmp.filePath("x.7z");
    SevenZipAdd(arc, base + "/in/a.txt;" + tmp.filePath("outside/a.txt"), base);
    // A file outside the base keeps a name of its own.
    EXPECT_EQ(SevenZipPackedName(base + "/in/a.txt", base), "in/a.txt");
    QString outsideName = SevenZipPackedName(tmp.filePath("outside/a.txt"), base);
    EXPECT_TRUE(outsideName.endsWith("outside/a.txt"));
    EXPECT_FALSE(outsideName.startsWith('/'));
    QString dir = tmp.filePath("x");
    QString names = SevenZipExtract(arc, dir);
    EXPECT_EQ(names.split(';').size(), 2);
    EXPECT_EQ(Read(dir + "/in/a.txt"), "alpha");
    EXPECT_EQ(Read(dir + "/" + outsideName), "beta");
    try {
        SevenZipExtract(tmp.filePath("none.7z"), dir);
        FAIL();
    } catch (const EZipError& e) {
        EXPECT_EQ(e.Message(), "Архив " + tmp.filePath("none.7z") + " не найден");
    }
}

TEST(Zip, ZlibStreams) {
    QByteArray in;
    for (int i = 0; i < 5000; ++i) in += QByteArray::number(i % 97);
    QByteArray packed, back;
    CompressStream(in, packed);
    EXPECT_LT(packed.size(), in.size());
    EXPECT_EQ(packed, qCompress(in).mid(4));  // the same RFC 1950 stream Qt writes
    DecompressStream(packed, back);
    EXPECT_EQ(back, in);
    QByteArray s;
    CompressStringToStream("Привет, мир", s);
    EXPECT_EQ(DecompressStreamToString(s), "Привет, мир");
    try {
        DecompressStream(QByteArray(), back);
        FAIL();
    } catch (const EZipError& e) {
        EXPECT_EQ(e.Message(), "buffer error");
    }
    EXPECT_THROW(DecompressStream(packed.left(packed.size() / 2), back), EZipError);
    EXPECT_THROW(DecompressStream("garbage!", back), EZipError);
}

TEST(Zip, SettingsTextRoundTrip) {
    TMemIniFile a, b;
    a.WriteString("common", "Имя", "Значение");
    a.WriteString("print", "Copies", "2");
    QByteArray packed;
    CompressIniToStream(a, packed);
    b.WriteString("old", "x", "1");
    DecompressIniFromStream(packed, b);
    EXPECT_EQ(b.ReadString("common", "Имя", ""), "Значение");
    EXPECT_EQ(b.ReadString("print", "Copies", ""), "2");
    EXPECT_EQ(b.ReadString("old", "x", "gone"), "gone");
}

TEST(Zip, SettingsTextHonoursByteOrderMark) {
    // Windows-1251 without a mark, UTF-8 and UTF-16 (both byte orders) with one.
    const QString text = QStringLiteral("[Отчет]\r\nИмя=Значение\r\n");
    QByteArray utf16le("\xFF\xFE", 2), utf16be("\xFE\xFF", 2);
    for (QChar c : text) {
        const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
        utf16le.append(lo).append(hi);
        utf16be.append(hi).append(lo);
    }
    const QByteArray forms[] = {StringToAnsi(text), QByteArray("\xEF\xBB\xBF") + text.toUtf8(), utf16le, utf16be};
    for (const QByteArray& raw : forms) {
        QByteArray packed;
        CompressStream(raw, packed);
        TMemIniFile ini;
        DecompressIniFromStream(packed, ini);
        EXPECT_EQ(ini.ReadString("Отчет", "Имя", ""), "Значение");
    }
}
