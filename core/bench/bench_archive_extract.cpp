// Extraction of archives to disk: a zip (deflate, level 5) and a 7z (LZMA2,
// level 1) of the same files (text tables of about 128 MB in all, made here,
// packed by 7zz), each unpacked by ZipExtract / SevenZipExtract and in the
// same run by 7zz itself. Prints the best of three runs of each in MB/s of
// unpacked data, our share of 7zz's speed, the peak memory of this process
// and the load.
//   bench_archive_extract [megabytes]
#include "core/Zip.h"
#include "core/bench/BenchMemory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <random>

namespace {

// Rows of a price table as text: names, prices, series and dates.
void MakeFiles(const QString& Dir, int Megabytes)
{
    std::mt19937 rnd(135);
    const int files = 8;
    const qint64 each = qint64(Megabytes) * 1024 * 1024 / files;
    for (int i = 0; i < files; ++i) {
        QFile f(QDir(Dir).filePath(QStringLiteral("table%1.txt").arg(i)));
        if (!f.open(QIODevice::WriteOnly)) throw Exception(f.fileName());
        QByteArray buf;
        while (f.size() + buf.size() < each) {
            const unsigned r = rnd();
            buf += QStringLiteral("Товар %1\t%2.%3\t%4\tS%5\t2026-%6-%7\n")
                       .arg(r % 50000)
                       .arg(r % 9000)
                       .arg(r % 100, 2, 10, QChar(u'0'))
                       .arg(rnd() % 1000)
                       .arg(rnd() % 1000000, 6, 10, QChar(u'0'))
                       .arg(1 + r % 12, 2, 10, QChar(u'0'))
                       .arg(1 + r % 28, 2, 10, QChar(u'0'))
                       .toUtf8();
            if (buf.size() > (1 << 20)) {
                f.write(buf);
                buf.clear();
            }
        }
        f.write(buf);
    }
}

void Run7zz(const QStringList& Args)
{
    QProcess p;
    p.start(QStringLiteral("7zz"), Args);
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        throw Exception(QStringLiteral("7zz: ") + QString::fromLocal8Bit(p.readAllStandardError()));
}

qint64 FolderBytes(const QString& Dir)
{
    qint64 n = 0;
    for (const QFileInfo& f : QDir(Dir).entryInfoList(QDir::Files)) n += f.size();
    return n;
}

// The best of three runs of Extract into a fresh folder, in MB/s of unpacked data.
double Best(const QString& Work, const std::function<void(const QString&)>& Extract)
{
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        const QString out = QDir(Work).filePath(QStringLiteral("out%1").arg(run));
        QElapsedTimer t;
        t.start();
        Extract(out);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        const double mbs = double(FolderBytes(out)) / (1024.0 * 1024.0) / (ms / 1000.0);
        best = std::max(best, mbs);
        QDir(out).removeRecursively();
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int megabytes = argc > 1 ? std::max(8, atoi(argv[1])) : 128;
    if (QStandardPaths::findExecutable(QStringLiteral("7zz")).isEmpty()) {
        std::fprintf(stderr, "7zz not found (package 7zip)\n");
        return 1;
    }
    try {
        QTemporaryDir work;
        const QString src = work.filePath(QStringLiteral("src"));
        QDir().mkpath(src);
        MakeFiles(src, megabytes);
        const QString zip = work.filePath(QStringLiteral("t.zip")), sz = work.filePath(QStringLiteral("t.7z"));
        Run7zz({QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-mx=5"), zip, src + QStringLiteral("/*")});
        Run7zz({QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-mx=1"), sz, src + QStringLiteral("/*")});
        std::printf("data: %d MB of text in 8 files; zip %lld bytes, 7z %lld bytes\n", megabytes,
                    (long long)QFileInfo(zip).size(), (long long)QFileInfo(sz).size());
        const double zipOurs = Best(work.path(), [&](const QString& out) { ZipExtract(zip, nullptr, out); });
        const double zipRef = Best(work.path(), [&](const QString& out) {
            Run7zz({QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-o") + out, zip});
        });
        const double szOurs = Best(work.path(), [&](const QString& out) { SevenZipExtract(sz, out); });
        const double szRef = Best(work.path(), [&](const QString& out) {
            Run7zz({QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-o") + out, sz});
        });
        std::printf("zip  ZipExtract      %8.1f MB/s   7zz x %8.1f MB/s   ours/7zz %.2f\n", zipOurs, zipRef, zipOurs / zipRef);
        std::printf("7z   SevenZipExtract %8.1f MB/s   7zz x %8.1f MB/s   ours/7zz %.2f\n", szOurs, szRef, szOurs / szRef);
        std::printf("peak memory of this process: %ld KB\n", BenchPeakKb());
        std::printf("load average: %s\n", BenchLoadAverage().constData());
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
