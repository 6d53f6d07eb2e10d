#include "core/AnsiCodec.h"
#include "core/ClientDataSet.h"
#include "core/ExcelImport.h"
#include "core/IniFile.h"
#include "core/Wait.h"
#include "core/Zip.h"
#include "core/ZipKit.h"
#include "core/tests/ArchiveBombs.h"
#include "core/tests/TestEvents.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>
#include <zip.h>

namespace {
void WriteInFolder(const QString& path, const QByteArray& data) {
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
    WriteInFolder(data + "/a/b.txt", "first");
    WriteInFolder(data + "/c.cds", "<cds/>");
    QString zipName = tmp.filePath("x.zip");
    ZipAdd(zipName, data + "/a/b.txt;" + data + "/c.cds", data);
    WriteInFolder(data + "/a/b.txt", "second");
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
    WriteInFolder(base + "/in/a.txt", "alpha");
    WriteInFolder(tmp.filePath("outside/a.txt"), "beta");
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

// ---- the other archive types, read and written by other programs too, and
// the progress and stop of the archive operations.

namespace {
// Runs a program; its standard output, or a failed test.
QByteArray RunZipTool(const QString& program, const QStringList& args, const QString& dir = QString()) {
    TTestProcess p;
    if (!dir.isEmpty()) p.setWorkingDirectory(dir);
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << ": " << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}
QByteArray Noise(int n) {
    QByteArray b(n, Qt::Uninitialized);
    quint32 x = 12345;
    for (char& c : b) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    return b;
}
}  // namespace

TEST(ArchiveTypes, NamesContentAndCheckZip) {
    const struct { const char* name; TAbArchiveType type; } names[] = {
        {"a.zip", atZip},         {"A.ZIP", atZip},          {"setup.exe", atSelfExtZip}, {"a.tar", atTar},
        {"a.tar.gz", atGzippedTar}, {"a.tgz", atGzippedTar}, {"a.gz", atGzip},            {"a.bz2", atBzip2},
        {"a.tar.bz2", atBzippedTar}, {"a.tbz2", atBzippedTar}, {"a.cab", atCab},          {"a.dat", atUnknown},
    };
    for (const auto& n : names) EXPECT_EQ(ArchiveTypeFromName(n.name), n.type) << n.name;

    // Written by us in every writable type, told apart by content alone, read back.
    for (TAbArchiveType t : {atZip, atTar, atGzippedTar, atBzippedTar, atGzip, atBzip2}) {
        QByteArray arc;
        ZipAddStream(QString(), &arc, "Привет", "one.txt", t);
        if (t == atGzip || t == atBzip2) {
            EXPECT_THROW(ZipAddStream(QString(), &arc, "x", "two.txt", t), EZipError) << t;
        } else {
            ZipAddStream(QString(), &arc, "second", "dir/two.txt", t);
            ZipAddStream(QString(), &arc, "replaced", "one.txt", t);
        }
        EXPECT_EQ(ArchiveTypeFromContent(arc), t) << t;
        TZipStreamList list;
        const QString names = ZipExtractAllSL(QString(), &arc, list);
        if (t == atGzip || t == atBzip2) {
            ASSERT_EQ(list.size(), 1) << t;
            EXPECT_EQ(list[0]->Data, "Привет");
            if (t == atGzip) EXPECT_EQ(names, "one.txt");  // gzip keeps the name
        } else {
            EXPECT_EQ(names, "one.txt;dir/two.txt") << t;
            EXPECT_EQ(FindStreamByName(list, "ONE.TXT")->Data, "replaced");
        }
    }
    EXPECT_EQ(ArchiveTypeFromContent("just text"), atUnknown);

    // CheckZip.
    QByteArray empty, tgz;
    ZipAddStream(QString(), &tgz, "x", "x.txt", atGzippedTar);
    EXPECT_EQ(CheckZip(TZipObjectKind::Zipper, QString(), &empty, atUnknown), atZip);
    EXPECT_EQ(CheckZip(TZipObjectKind::Zipper, QString(), &empty, atTar), atTar);
    EXPECT_EQ(CheckZip(TZipObjectKind::Zipper, "new.tgz", &empty, atTar), atGzippedTar);
    EXPECT_EQ(CheckZip(TZipObjectKind::Unzipper, QString(), &tgz, atUnknown), atGzippedTar);
    EXPECT_EQ(CheckZip(TZipObjectKind::Unzipper, QString(), &tgz, atZip), atZip);  // forced
    QTemporaryDir tmp;
    WriteInFolder(tmp.filePath("misnamed.zip"), tgz);
    EXPECT_EQ(CheckZip(TZipObjectKind::ZipKit, tmp.filePath("misnamed.zip"), nullptr, atUnknown), atGzippedTar);
    EXPECT_EQ(CheckZip(TZipObjectKind::Zipper, tmp.filePath("new.dat"), nullptr, atUnknown), atZip);
    try {
        CheckZip(TZipObjectKind::Other, tmp.filePath("a.zip"), nullptr, atUnknown);
        FAIL();
    } catch (const EZipError& e) {
        EXPECT_EQ(e.Message(), "Нельзя назначить ZipName данному объекту (функция CheckZip)");
    }

    // A self-extracting zip is read as a zip; it and a cab are not written.
    QByteArray zip;
    ZipAddStream(QString(), &zip, "inside", "a.txt");
    QByteArray sfx = "MZ" + Noise(3000) + zip;
    EXPECT_EQ(ArchiveTypeFromContent(sfx), atSelfExtZip);
    QByteArray out;
    EXPECT_TRUE(ZipExtractSS(sfx, out, "a.txt"));
    EXPECT_EQ(out, "inside");
    EXPECT_THROW(ZipAddStream(QString(), &sfx, "x", "b.txt", atSelfExtZip), EZipError);
    QByteArray cab;
    EXPECT_THROW(ZipAddStream(QString(), &cab, "x", "b.txt", atCab), EZipError);
}

TEST(ArchiveTypes, TarGzWithGnuTarBothWays) {
    QTemporaryDir tmp;
    const QString data = tmp.filePath("data");
    WriteInFolder(data + "/a.txt", "alpha");
    WriteInFolder(data + "/sub/Документ.xml", "<x/>");
    WriteInFolder(data + "/big.bin", Noise(300000));

    // Ours, read by GNU tar.
    const QString ours = tmp.filePath("ours.tar.gz");
    ZipAdd(ours, data + "/a.txt;" + data + "/sub/Документ.xml;" + data + "/big.bin", data);
    QStringList listed = QString::fromUtf8(RunZipTool("tar", {"-tzf", ours})).split('\n', Qt::SkipEmptyParts);
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"a.txt", "big.bin", "sub/Документ.xml"}));
    QDir().mkpath(tmp.filePath("gnu"));
    RunZipTool("tar", {"-xzf", ours, "-C", tmp.filePath("gnu")});
    EXPECT_EQ(Read(tmp.filePath("gnu/sub/Документ.xml")), "<x/>");
    EXPECT_EQ(Read(tmp.filePath("gnu/big.bin")), Read(data + "/big.bin"));

    // GNU tar's, read by us; a link in it is not followed or made.
    QFile::link("/etc/passwd", data + "/link");
    const QString theirs = tmp.filePath("theirs.tgz");
    RunZipTool("tar", {"-czf", theirs, "a.txt", "sub", "big.bin", "link"}, data);
    EXPECT_EQ(ArchiveTypeOfFile(theirs), atGzippedTar);
    const QString names = ZipExtract(theirs, nullptr, tmp.filePath("back"));
    QStringList got = names.split(';');
    got.sort();
    EXPECT_EQ(got, (QStringList{"a.txt", "big.bin", "sub/Документ.xml"}));
    EXPECT_EQ(Read(tmp.filePath("back/big.bin")), Read(data + "/big.bin"));
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("back/link")));
    // A plain tar and a bzipped one of GNU tar.
    RunZipTool("tar", {"-cjf", tmp.filePath("t.tar.bz2"), "a.txt"}, data);
    RunZipTool("tar", {"-cf", tmp.filePath("t.tar"), "a.txt"}, data);
    for (const char* n : {"t.tar.bz2", "t.tar"}) {
        QByteArray out;
        EXPECT_TRUE(ZipExtractFS(tmp.filePath(n), out, "a.txt")) << n;
        EXPECT_EQ(out, "alpha");
    }

    // Entries that leave the folder are refused before anything is written.
    QByteArray evil;
    ZipAddStream(QString(), &evil, "ok", "good.txt", atTar);
    ZipAddStream(QString(), &evil, "x", "../evil.txt", atTar);
    EXPECT_THROW(ZipExtract(QString(), &evil, tmp.filePath("t")), EZipError);
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("t/good.txt")));
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("evil.txt")));
    // A damaged one is an error, not a short read.
    QByteArray cut = Read(theirs);
    cut.truncate(cut.size() / 2);
    EXPECT_THROW(ZipExtract(QString(), &cut, tmp.filePath("cut")), EZipError);
}

TEST(ArchiveTypes, CabMadeByGcab) {
    const QString gcab = QStandardPaths::findExecutable("gcab");
    if (gcab.isEmpty()) GTEST_SKIP() << "gcab is not installed (scripts/install-deps.sh --tests)";
    QTemporaryDir tmp;
    WriteInFolder(tmp.filePath("in/readme.txt"), "cabinet text");
    WriteInFolder(tmp.filePath("in/data.bin"), Noise(100000));
    const QString cab = tmp.filePath("x.cab");
    RunZipTool(gcab, {"-c", "-z", cab, "readme.txt", "data.bin"}, tmp.filePath("in"));
    EXPECT_EQ(ArchiveTypeOfFile(cab), atCab);
    EXPECT_EQ(ZipExtract(cab, nullptr, tmp.filePath("out")), "readme.txt;data.bin");
    EXPECT_EQ(Read(tmp.filePath("out/readme.txt")), "cabinet text");
    EXPECT_EQ(Read(tmp.filePath("out/data.bin")), Read(tmp.filePath("in/data.bin")));
    QByteArray bytes = Read(cab), out;
    EXPECT_TRUE(ZipExtractSS(bytes, out, "*.TXT"));
    EXPECT_EQ(out, "cabinet text");
    EXPECT_THROW(ZipAdd(cab, tmp.filePath("in/readme.txt")), EZipError);
    EXPECT_EQ(Read(cab), bytes);  // left as it was
}

TEST(ArchiveTypes, ProgressAndStop) {
    QTemporaryDir tmp;
    QByteArray zip;
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) ZipAddStream(QString(), &zip, n, n);

    // The caller's events see every item; the result lists the items done.
    QStringList items;
    int overall = -1;
    const QString names = ZipExtract(
        QString(), &zip, tmp.filePath("all"), QString(), QString(), atUnknown, nullptr,
        [&](int p, bool&) { overall = p; },
        [&](const QString& item, int p, bool&) { items << item + ":" + QString::number(p); });
    EXPECT_EQ(names, "a.txt;b.txt;c.txt");
    EXPECT_TRUE(items.contains("b.txt:100"));
    EXPECT_EQ(overall, 100);
    // An event that stops at the second item: nothing more is written.
    EXPECT_THROW(ZipExtract(QString(), &zip, tmp.filePath("part"), QString(), QString(), atUnknown, nullptr, {},
                            [&](const QString& item, int p, bool& abort) { abort = item == "b.txt" && p == 100; }),
                 EAbort);
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("part/c.txt")));

    // A stopped wait stops the operation; its bar shows the progress.
    TMyWait wait(QStringLiteral("Упаковка"), nullptr, nullptr, true);
    wait.SetProgressBounds(0, 100);
    ZipAddStream(tmp.filePath("w.zip"), nullptr, "x", "x.txt", atZip, &wait);
    EXPECT_EQ(wait.ProgressBarPos(), 100);
    EXPECT_EQ(wait.AdvancedText(), "x.txt");
    wait.SetStopped(true);
    EXPECT_THROW(ZipAddStream(tmp.filePath("w.zip"), nullptr, "y", "y.txt", atZip, &wait), EAbort);
    EXPECT_EQ(ZipExtractAllSL(tmp.filePath("w.zip"), nullptr, *std::make_unique<TZipStreamList>()), "x.txt");
    EXPECT_TRUE(wait.findChildren<TZipWaitFormHelper*>().isEmpty());  // freed with their operations
}

TEST(ArchiveTypes, SevenZipOnAWorkerWithVolumesProgressAndStop) {
    QTemporaryDir tmp;
    const QString base = tmp.filePath("base");
    WriteInFolder(base + "/noise.bin", Noise(5000));
    WriteInFolder(base + "/d/a.txt", "alpha");
    WriteInFolder(base + "/d/skip.log", "log");
    WriteInFolder(base + "/d/Накладная.xml", "<doc/>");

    // Volumes of 1000 bytes: name.7z.001, .002...; read back from the first.
    const QString arc = tmp.filePath("v.7z");
    std::atomic<int> calls{0};
    std::thread::id mainThread = std::this_thread::get_id(), seen;
    SevenZipAddDir(arc, base, base, QString(), "*.log", 1000, QString(), 0, 0, 0, nullptr,
                   [&](int64_t v, int64_t max) {
                       ++calls;
                       seen = std::this_thread::get_id();
                       EXPECT_LE(v, max);
                   });
    EXPECT_GT(calls.load(), 0);
    EXPECT_NE(seen, mainThread);  // the packing ran on a worker
    EXPECT_FALSE(QFileInfo::exists(arc));
    ASSERT_TRUE(QFileInfo::exists(arc + ".001"));
    EXPECT_TRUE(QFileInfo::exists(arc + ".005"));
    EXPECT_EQ(QFileInfo(arc + ".001").size(), 1000);
    QString names = SevenZipExtract(arc + ".001", tmp.filePath("out"));
    QStringList got = names.split(';');
    got.sort();
    EXPECT_EQ(got, (QStringList{"d/a.txt", "d/Накладная.xml", "noise.bin"}));
    EXPECT_EQ(Read(tmp.filePath("out/d/Накладная.xml")), "<doc/>");
    EXPECT_EQ(Read(tmp.filePath("out/noise.bin")), Read(base + "/noise.bin"));

    // Adding to an existing archive keeps its items.
    const QString one = tmp.filePath("one.7z");
    SevenZipAdd(one, base + "/d/a.txt", base);
    SevenZipAdd(one, base + "/noise.bin", base, 0, QString(), -1, 2, 1 << 20);  // tuning the packer offers or not
    EXPECT_EQ(SevenZipExtract(one, tmp.filePath("one"), "*.txt"), "d/a.txt");

    // No archive in the clear when a password was asked for.
    EXPECT_THROW(SevenZipAdd(tmp.filePath("p.7z"), base + "/d/a.txt", base, 0, "secret"), EZipError);
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("p.7z")));

    // A stopped wait sets the cancel flag: the operation ends as stopped and
    // leaves no archive.
    TMyWait wait(QStringLiteral("Упаковка"), nullptr, nullptr, true);
    wait.SetStopped(true);
    EXPECT_THROW(SevenZipAdd(tmp.filePath("s.7z"), base + "/noise.bin", base, 0, QString(), 0, 0, 0, &wait), EAbort);
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("s.7z")));
    EXPECT_EQ(wait.AdvancedText(), QStringLiteral("Упаковка файлов"));
    // A damaged archive is an error of the unpacking thread.
    QByteArray whole = Read(one);
    WriteInFolder(tmp.filePath("bad.7z"), whole.left(whole.size() / 2));
    try {
        SevenZipExtract(tmp.filePath("bad.7z"), tmp.filePath("bad"));
        FAIL();
    } catch (const EZipError& e) {
        EXPECT_TRUE(e.Message().startsWith("Ошибка в потоке распаковки: ")) << e.Message().toStdString();
    }
}

namespace {
// The files and folders left below a folder (none when it is gone).
QStringList Left(const QString& dir) {
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}
void Shell(const QString& script, const QStringList& args = {}) {
    TTestProcess p;
    p.start("/bin/sh", QStringList{"-c", script} + args);
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}
}  // namespace

// A zip of 2 GB of zeros in 2 MB, a 7z of 256 MB of zeros made by 7zz and an
// .xlsx whose sheet is 2 GB of blanks: each reader refuses them by the ratio
// of unpacked to packed bytes within its first megabytes, names the archive,
// leaves nothing and keeps its memory bounded (printed).
TEST(ArchiveLimits, BombsAreRefusedEarlyWithBoundedMemory) {
    QTemporaryDir tmp;
    const QString zip = tmp.filePath("zeros.zip"), sz = tmp.filePath("zeros.7z"), xlsx = tmp.filePath("blanks.xlsx");
    ASSERT_TRUE(bombs::ZipOfZeros(zip, 2048));
    ASSERT_TRUE(bombs::SevenZipOfZeros(sz, 256));
    ASSERT_TRUE(bombs::XlsxOfBlanks(xlsx, 2048));
    // Padded so that its declared sizes pass: stopped as it inflates.
    const QString padded = tmp.filePath("padded.zip");
    ASSERT_TRUE(bombs::WriteZip(padded, {{"zeros.dat", {}, '\0', 512, {}, 0, 3}}));
    // Not a bomb by its ratio, but 5 MB of letters the XML reader would hold whole.
    const QString run = tmp.filePath("run.xlsx");
    QByteArray letters = Noise(5 << 20);
    for (char& ch : letters) ch = char('a' + uchar(ch) % 26);
    ASSERT_TRUE(bombs::XlsxOfBlanks(run, 0, letters));
    const QString out = tmp.filePath("out");
    struct Case {
        const char* What;
        QString File;
        std::function<void()> Run;
        QString Refusal;
    } cases[] = {
        {"zip, ZipExtract", zip, [&] { ZipExtract(zip, nullptr, out); }, "файл «zeros.dat» сжат более чем в 200 раз"},
        {"zip padded, ZipExtract", padded, [&] { ZipExtract(padded, nullptr, out); }, "файл «zeros.dat» сжат более чем в 200 раз"},
        {"zip, ZipExtractFS (memory)", zip, [&] { QByteArray b; ZipExtractFS(zip, b); }, "файл «zeros.dat» сжат более чем в 200 раз"},
        {"7z, SevenZipExtract", sz, [&] { SevenZipExtract(sz, out); }, "данные сжаты более чем в 200 раз"},
        {"xlsx, ReadXLS", xlsx,
         [&] {
             TClientDataSet cds;
             ReadXLS(&cds, xlsx, false, true, 0, false, QString(), QString(), false);
         },
         "файл «xl/worksheets/sheet1.xml» сжат более чем в 200 раз"},
        {"xlsx, ZipExtract", xlsx, [&] { ZipExtract(xlsx, nullptr, out); }, "файл «xl/worksheets/sheet1.xml» сжат более чем в 200 раз"},
        {"xlsx of a long text, ReadXLS", run,
         [&] {
             TClientDataSet cds;
             ReadXLS(&cds, run, false, true, 0, false, QString(), QString(), false);
         },
         "в части xl/worksheets/sheet1.xml текст без разметки длиннее 4 МБ"},
    };
    for (const Case& c : cases) {
        bombs::ExpectRefused(c.What, c.File, c.Run, QStringLiteral("Архив «%1» отклонён: ").arg(c.File) + c.Refusal);
        EXPECT_TRUE(Left(out).isEmpty()) << c.What;
    }
}

// The caller's limits: total bytes, bytes of one item, number of items; the
// declared sizes are not trusted (an item that gives more is damaged).
TEST(ArchiveLimits, CallersLimitsStopTheExtraction) {
    QTemporaryDir tmp;
    QByteArray zip;
    for (const char* n : {"a.bin", "b.bin", "c.bin"}) ZipAddStream(QString(), &zip, Noise(100000), n);
    auto limits = [](int64_t total, int64_t entry, int64_t entries) {
        TArchiveLimits l;
        l.TotalBytes = total;
        l.EntryBytes = entry;
        l.Entries = entries;
        return l;
    };
    const struct {
        TArchiveLimits Limits;
        QString Refusal;
    } cases[] = {
        {limits(250000, 0, 0), "распакованные файлы больше допустимого (250000 байт)"},
        {limits(0, 99999, 0), "файл «a.bin» больше допустимого (99999 байт)"},
        {limits(0, 0, 2), "в нём больше 2 файлов"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Refusal.toStdString());
        try {
            ZipExtract(QString(), &zip, tmp.filePath("out"), QString(), QString(), atUnknown, nullptr, {}, {}, c.Limits);
            ADD_FAILURE();
        } catch (const EArchiveLimit& e) {
            EXPECT_EQ(e.Message(), "Архив «архив в памяти» отклонён: " + c.Refusal);
        }
        EXPECT_TRUE(Left(tmp.filePath("out")).isEmpty());
    }
    EXPECT_EQ(ZipExtract(QString(), &zip, tmp.filePath("out"), QString(), QString(), atUnknown, nullptr, {}, {},
                         limits(300000, 100000, 3)),
              "a.bin;b.bin;c.bin");
    EXPECT_EQ(Left(tmp.filePath("out")), (QStringList{"a.bin", "b.bin", "c.bin"}));
    // An item whose header declares fewer bytes than it holds is damaged.
    QByteArray lying = RawZip({{"x.txt", QByteArray(1000, 'x')}});
    const int at = int(lying.indexOf("PK\x01\x02"));
    lying[at + 24] = 10;  // the central directory's size: 10 bytes
    lying[at + 25] = 0;
    EXPECT_THROW(ZipExtract(QString(), &lying, tmp.filePath("lying")), EZipError);
    EXPECT_TRUE(Left(tmp.filePath("lying")).isEmpty());
}

// Symbolic links and hard links are skipped in every format, leaving nothing.
TEST(ArchiveLimits, LinksAreSkippedInEveryFormat) {
    QTemporaryDir tmp;
    const QString src = tmp.filePath("src");
    WriteInFolder(src + "/a.txt", "alpha");
    ASSERT_TRUE(QFile::link("../../../etc/passwd", src + "/link"));
    ASSERT_TRUE(QFile::link(tmp.filePath("x.txt"), src + "/abs"));
    const QString zip = tmp.filePath("l.zip"), tar = tmp.filePath("l.tar"), sz = tmp.filePath("l.7z");
    ASSERT_TRUE(bombs::WriteZip(zip, {{"a.txt", "alpha", 0, 0, {}, 0100644},
                                      {"link", "../../../etc/passwd", 0, 0, {}, 0120777},
                                      {"abs", tmp.filePath("x.txt").toUtf8(), 0, 0, {}, 0120777}}));
    Shell("cd \"$0\" && ln a.txt hard && tar cf \"$1\" a.txt link abs hard && rm hard", {src, tar});
    Shell("cd \"$0\" && 7zz a -snl -bso0 \"$1\" a.txt link abs", {src, sz});
    const struct {
        const char* What;
        std::function<QString(const QString&)> Extract;
        QString Names;
    } cases[] = {
        {"zip", [&](const QString& out) { return ZipExtract(zip, nullptr, out); }, "a.txt"},
        {"tar", [&](const QString& out) { return ZipExtract(tar, nullptr, out); }, "a.txt"},
        {"7z", [&](const QString& out) { return SevenZipExtract(sz, out); }, "a.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const QString out = tmp.filePath(QStringLiteral("out-") + c.What);
        EXPECT_EQ(c.Extract(out), c.Names);
        EXPECT_EQ(Left(out), QStringList{"a.txt"});
        EXPECT_EQ(Read(out + "/a.txt"), "alpha");
        EXPECT_FALSE(QFileInfo::exists(tmp.filePath("x.txt")));
    }
    // The zip kit extracts the file and passes the link by.
    TAbZipKit kit;
    kit.OpenArchive(zip);
    kit.BaseDirectory = tmp.filePath("kit");
    QDir().mkpath(kit.BaseDirectory);
    kit.ExtractFiles("*");
    EXPECT_EQ(Left(kit.BaseDirectory), QStringList{"a.txt"});
}

// An encrypted 7z (names hidden or not) is read with the right password by
// 7-Zip's program, the password going through its standard input; a wrong
// or missing one is told as such, not as damage, and leaves nothing.
TEST(ArchiveLimits, EncryptedSevenZipReadWithItsPassword) {
    QTemporaryDir tmp;
    const QString src = tmp.filePath("src");
    WriteInFolder(src + "/header.txt", "Накладная 135");
    WriteInFolder(src + "/d/naklad.dbf", Noise(20000));
    const QString password = QStringLiteral("Пароль-135");
    for (const char* headers : {"on", "off"}) {
        SCOPED_TRACE(headers);
        const QString arc = tmp.filePath(QStringLiteral("p-%1.7z").arg(headers));
        Shell(QStringLiteral("cd \"$0\" && printf '%s\\n' \"$2\" | LC_ALL=C.UTF-8 7zz a -p -mhe=%1 -bso0 \"$1\" header.txt d").arg(headers),
              {src, arc, password});
        const QString out = tmp.filePath(QStringLiteral("out-%1").arg(headers));
        QStringList names = SevenZipExtract(arc, out, QString(), QString(), password).split(';');
        names.sort();
        EXPECT_EQ(names, (QStringList{"d/naklad.dbf", "header.txt"}));
        EXPECT_EQ(Read(out + "/header.txt"), QStringLiteral("Накладная 135").toUtf8());
        EXPECT_EQ(Read(out + "/d/naklad.dbf"), Read(src + "/d/naklad.dbf"));
        EXPECT_EQ(SevenZipExtract(arc, out + "-mask", "*.txt", QString(), password), "header.txt");
        for (const QString& wrong : {QStringLiteral("пароль-135"), QString()}) {
            const QString bad = tmp.filePath(QStringLiteral("bad-%1").arg(headers));
            try {
                SevenZipExtract(arc, bad, QString(), QString(), wrong);
                ADD_FAILURE();
            } catch (const EArchivePassword& e) {
                EXPECT_TRUE(e.Message().contains(QStringLiteral("Неверный пароль архива «%1»").arg(arc))) << e.Message().toStdString();
            }
            EXPECT_TRUE(Left(bad).isEmpty());
        }
    }
}

// What 7-Zip packs from a pipe is an item of the pipe's kind, without a name
// unless one was given: it is extracted as a file, under the archive's name
// without its extension when it has none (as 7-Zip does), plain or encrypted,
// and within the same limits as any item.
TEST(ArchiveLimits, SevenZipItemsPackedFromAPipe) {
    QTemporaryDir tmp;
    const QString text = tmp.filePath("piped.7z"), named = tmp.filePath("named.7z"), locked = tmp.filePath("locked.7z"),
                  bomb = tmp.filePath("bomb.7z");
    Shell("printf 'Накладная 135\\n' | 7zz a -si -bso0 \"$0\"", {text});
    Shell("printf 'Накладная 135\\n' | 7zz a -sinaklad.txt -bso0 \"$0\"", {named});
    Shell("printf 'Накладная 135\\n' | 7zz a -si -p\"$1\" -mhe=on -bso0 \"$0\"", {locked, "Пароль"});
    Shell("head -c 64M /dev/zero | 7zz a -si -mx=1 -bso0 \"$0\"", {bomb});
    const struct {
        const char* What;
        QString Archive, Password, Name;
    } cases[] = {
        {"without a name", text, QString(), "piped"},
        {"named", named, QString(), "naklad.txt"},
        {"encrypted, without a name", locked, QStringLiteral("Пароль"), "locked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const QString out = tmp.filePath(QStringLiteral("out-") + QFileInfo(c.Archive).completeBaseName());
        EXPECT_EQ(SevenZipExtract(c.Archive, out, QString(), QString(), c.Password), c.Name);
        EXPECT_EQ(Left(out), QStringList{c.Name});
        EXPECT_EQ(Read(out + "/" + c.Name), QStringLiteral("Накладная 135\n").toUtf8());
    }
    bombs::ExpectRefused("7z of 64 MB of zeros from a pipe", bomb, [&] { SevenZipExtract(bomb, tmp.filePath("bomb")); },
                         QStringLiteral("Архив «%1» отклонён: данные сжаты более чем в 200 раз").arg(bomb));
    EXPECT_TRUE(Left(tmp.filePath("bomb")).isEmpty());
}
