#pragma once
// Archives that unpack to far more than they hold, made small on disk for
// the tests: a zip written here byte by byte whose deflated items repeat one
// flushed block (so 2 GB of zeros take 2 MB and a moment to write), an .xlsx
// of the same make whose sheet is gigabytes of blanks, and a 7z of zeros
// packed by 7zz. Also the check that a reader refuses one within bounded
// memory.
#include "core/bench/BenchMemory.h"
#include "core/tests/TestEvents.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>
#include <gtest/gtest.h>
#include <zlib.h>

namespace bombs {

// One item: Head, then Fill repeated FillMB megabytes, then Tail. UnixMode
// (for example 0120777, a symbolic link) marks the item as made on Unix.
// PadMB megabytes of zeros after the deflated data count as packed bytes
// (they are never read), so that the sizes declared look harmless.
struct Entry {
    QByteArray Name, Head;
    char Fill = 0;
    int FillMB = 0;
    QByteArray Tail;
    uint32_t UnixMode = 0;
    int PadMB = 0;
};

inline void Le(QByteArray& b, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.append(char((v >> (8 * i)) & 0xFF));
}

// Deflates Data with a full flush (Finish: the stream's end instead): the
// output can be repeated and followed by any other such chunk.
inline QByteArray DeflateChunk(const QByteArray& Data, bool Finish) {
    z_stream s{};
    deflateInit2(&s, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&s, uLong(Data.size())) + 64), Qt::Uninitialized);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.constData()));
    s.avail_in = uInt(Data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Finish ? Z_FINISH : Z_FULL_FLUSH);
    out.resize(int(s.total_out));
    deflateEnd(&s);
    return out;
}

// Writes a zip of the entries (sizes below 4 GB each).
inline bool WriteZip(const QString& Path, const std::vector<Entry>& Entries) {
    QFile f(Path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    QByteArray central;
    for (const Entry& e : Entries) {
        const QByteArray fillMb(1 << 20, e.Fill);
        const QByteArray head = DeflateChunk(e.Head, false), block = DeflateChunk(fillMb, false),
                         tail = DeflateChunk(e.Tail, true);
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(e.Head.constData()), uInt(e.Head.size()));
        const uLong blockCrc = crc32(0, reinterpret_cast<const Bytef*>(fillMb.constData()), uInt(fillMb.size()));
        for (int i = 0; i < e.FillMB; ++i) crc = crc32_combine(crc, blockCrc, fillMb.size());
        crc = crc32_combine(crc, crc32(0, reinterpret_cast<const Bytef*>(e.Tail.constData()), uInt(e.Tail.size())),
                            e.Tail.size());
        const uint64_t size = uint64_t(e.Head.size()) + uint64_t(e.FillMB) * (1 << 20) + uint64_t(e.Tail.size());
        const uint64_t packed = uint64_t(head.size()) + uint64_t(block.size()) * uint64_t(e.FillMB) + uint64_t(tail.size()) +
                                uint64_t(e.PadMB) * (1 << 20);
        const uint64_t offset = uint64_t(f.pos());
        QByteArray local;
        Le(local, 0x04034b50, 4);
        Le(local, 20, 2);
        Le(local, 0, 2);
        Le(local, 8, 2);
        Le(local, 0, 2);
        Le(local, 0x5A21, 2);  // 2025-01-01
        Le(local, crc, 4);
        Le(local, packed, 4);
        Le(local, size, 4);
        Le(local, uint64_t(e.Name.size()), 2);
        Le(local, 0, 2);
        local += e.Name;
        f.write(local);
        f.write(head);
        for (int i = 0; i < e.FillMB; ++i) f.write(block);
        f.write(tail);
        for (int i = 0; i < e.PadMB; ++i) f.write(QByteArray(1 << 20, '\0'));
        Le(central, 0x02014b50, 4);
        Le(central, e.UnixMode ? 0x0314 : 20, 2);
        Le(central, 20, 2);
        Le(central, 0, 2);
        Le(central, 8, 2);
        Le(central, 0, 2);
        Le(central, 0x5A21, 2);
        Le(central, crc, 4);
        Le(central, packed, 4);
        Le(central, size, 4);
        Le(central, uint64_t(e.Name.size()), 2);
        Le(central, 0, 2);
        Le(central, 0, 2);
        Le(central, 0, 2);
        Le(central, 0, 2);
        Le(central, uint64_t(e.UnixMode) << 16, 4);
        Le(central, offset, 4);
        central += e.Name;
    }
    const uint64_t cdOffset = uint64_t(f.pos());
    QByteArray end;
    Le(end, 0x06054b50, 4);
    Le(end, 0, 4);
    Le(end, Entries.size(), 2);
    Le(end, Entries.size(), 2);
    Le(end, uint64_t(central.size()), 4);
    Le(end, cdOffset, 4);
    Le(end, 0, 2);
    f.write(central);
    f.write(end);
    return f.error() == QFile::NoError;
}

// A zip of one item of zeros.
inline bool ZipOfZeros(const QString& Path, int MB) { return WriteZip(Path, {{"zeros.dat", {}, '\0', MB, {}, 0}}); }

// An .xlsx whose first sheet is MB megabytes of blanks between its cells
// (and Text, when given, before them).
inline bool XlsxOfBlanks(const QString& Path, int MB, const QByteArray& Text = {}) {
    const QByteArray types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
    const QByteArray workbook =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
        "<sheet name=\"Лист1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    const QByteArray rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
        "Target=\"worksheets/sheet1.xml\"/></Relationships>";
    const QByteArray head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Наименование</t></is></c></row>" + Text;
    const QByteArray tail = "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>Аспирин</t></is></c></row></sheetData></worksheet>";
    return WriteZip(Path, {{"[Content_Types].xml", types, 0, 0, {}, 0},
                           {"xl/workbook.xml", workbook, 0, 0, {}, 0},
                           {"xl/_rels/workbook.xml.rels", rels, 0, 0, {}, 0},
                           {"xl/worksheets/sheet1.xml", head, ' ', MB, tail, 0}});
}

// A 7z of MB megabytes of zeros, packed by 7zz from a sparse file (which
// takes no room on disk) named zeros.dat.
inline bool SevenZipOfZeros(const QString& Path, int MB) {
    TTestProcess p;
    p.start(QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"),
             QStringLiteral("d=$(mktemp -d) && truncate -s %1M \"$d/zeros.dat\" && 7zz a -mx=1 -bso0 -bsp0 \"$0\" \"$d/zeros.dat\"; r=$?; "
                            "rm -r \"$d\"; exit $r")
                 .arg(MB),
             Path});
    return p.waitForFinished(120000) && p.exitCode() == 0;
}

// The three bombs the readers of packets and tables are fed, in Folder:
// zeros.zip (2 GB of zeros), blanks.xlsx (a sheet of 2 GB of blanks) and
// zeros.7z (64 MB of zeros).
struct Set {
    QString Zip, Xlsx, SevenZip;
};
inline bool MakeSet(const QString& Folder, Set& Out) {
    Out = {Folder + QStringLiteral("/zeros.zip"), Folder + QStringLiteral("/blanks.xlsx"), Folder + QStringLiteral("/zeros.7z")};
    return ZipOfZeros(Out.Zip, 2048) && XlsxOfBlanks(Out.Xlsx, 2048) && SevenZipOfZeros(Out.SevenZip, 64);
}
// How a zip bomb of the set is refused, by the ratio of its item.
inline QString RatioRefusal(const QString& File, const char* Item) {
    return QStringLiteral("Архив «%1» отклонён: файл «%2» сжат более чем в 200 раз").arg(File, QString::fromUtf8(Item));
}
inline QString ZipRefusal(const QString& File) { return RatioRefusal(File, "zeros.dat"); }
inline QString XlsxRefusal(const QString& File) { return RatioRefusal(File, "xl/worksheets/sheet1.xml"); }

// How far the resident memory rose above its level at the start while Work
// ran, in KB (the kernel's peak mark is reset first).
inline long PeakGrowthKb(const std::function<void()>& Work) {
    BenchResetPeak();
    const long before = BenchResidentKb();
    Work();
    return BenchPeakKb() - before;
}

// Runs a reader over a bomb: it must raise an error whose text holds
// Expected, within 64 MB of memory; prints what refused it and the peak.
inline void ExpectRefused(const char* What, const QString& File, const std::function<void()>& Read,
                          const QString& Expected) {
    QString message;
    const long peak = PeakGrowthKb([&] {
        try {
            Read();
        } catch (const std::exception& e) {
            message = QString::fromUtf8(e.what());
        }
    });
    EXPECT_TRUE(message.contains(Expected)) << What << ": " << message.toStdString();
    EXPECT_LT(peak, 64 * 1024) << What;
    std::printf("[bomb] %s, %s (%lld bytes): \"%s\"; peak memory +%ld KB\n", What,
                qPrintable(QFileInfo(File).fileName()), (long long)QFileInfo(File).size(), qPrintable(message), peak);
}

}  // namespace bombs
