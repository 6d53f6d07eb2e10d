// The resumable downloader on a large file from nginx on 127.0.0.1, beside
// "curl -o" of the same file in the same run. Each side's best of a few
// rounds counts; both results are checked against the served file. Prints
// both times, the ratio (goal: at most 1.3) and the load average.
//   bench_web_download [megabytes] [rounds]
#include "core/DataFolder.h"
#include "core/WebFileDownloader.h"
#include "core/tests/nginx_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

// The exit code names the failing stage: 1 for setup, 2 for a failed download, 3 for wrong
// content, 4 for curl failing and 5 for a wrong size from curl. A ratio above the goal still
// returns 0.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, so such an argument ends up as 1 MB rather than
    // an empty file.
    const int mb = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    QTemporaryDir dir;
    SetAppFileName(dir.path() + QStringLiteral("/orvcash"));
    const QString www = dir.path() + QStringLiteral("/www/");
    QDir().mkpath(www);
    {
        QFile f(www + QStringLiteral("big.bin"));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1048576, '\0');
        for (int i = 0; i < mb; ++i) {
            // Each 4-byte word depends on both the block and the offset, so a misplaced piece
            // changes the hash. Unsigned arithmetic wraps: block 0 has 162012 at offset 4, block 1
            // starts with 2654435761.
            for (int j = 0; j < block.size(); j += 4)
                *reinterpret_cast<quint32*>(block.data() + j) = quint32(i * 2654435761u + j * 40503u);
            f.write(block);
        }
    }
    testsrv::Nginx nginx(www);
    if (!nginx.Ok()) {
        std::fprintf(stderr, "nginx did not start (nginx-light is needed)\n");
        return 1;
    }
    const QString url = nginx.Url(QStringLiteral("/big.bin"));
    const QByteArray expected = testsrv::Sha256OfFile(www + QStringLiteral("big.bin"));
    double best = 1e9, bestCurl = 1e9;
    for (int r = 0; r < rounds; ++r) {
        const QString target = dir.path() + QStringLiteral("/out/big.bin");
        // A leftover target could be resumed instead of fetched whole, which would make the round
        // look too fast.
        QFile::remove(target);
        QElapsedTimer t;
        t.start();
        TWebFileDownloader d(url, false, target);
        d.OnDownloadProgress = [](QObject*, qint64, qint64, bool&) {};
        if (!d.GetFile())
            return 2;
        // The time is taken before hashing, so the check is not counted.
        best = std::min(best, t.nsecsElapsed() / 1e9);
        if (testsrv::Sha256OfFile(target) != expected) {
            std::fprintf(stderr, "the downloaded file differs\n");
            return 3;
        }
        QFile::remove(target);

        const QString curlOut = dir.path() + QStringLiteral("/curl.bin");
        QFile::remove(curlOut);
        QProcess curl;
        t.restart();
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), curlOut, url});
        // False also when curl cannot be started or runs over ten minutes.
        if (!curl.waitForFinished(600000) || curl.exitCode() != 0)
            return 4;
        bestCurl = std::min(bestCurl, t.nsecsElapsed() / 1e9);
        // Without -f curl exits 0 even for an HTTP error page, so the size has to be checked. The
        // product is 64-bit because 2048 MB would already overflow an int.
        if (QFileInfo(curlOut).size() != qint64(mb) * 1048576)
            return 5;
        QFile::remove(curlOut);
    }
    QFile load(QStringLiteral("/proc/loadavg"));
    const QByteArray la = load.open(QIODevice::ReadOnly) ? load.readAll().trimmed() : QByteArray("?");
    std::printf("web download of %d MB from nginx on 127.0.0.1, best of %d\n", mb, rounds);
    std::printf("  TWebFileDownloader: %.3f s (%.0f MB/s)\n", best, mb / best);
    std::printf("  curl -o:            %.3f s (%.0f MB/s)\n", bestCurl, mb / bestCurl);
    std::printf("  ratio: %.2f (goal <= 1.3)\n", best / bestCurl);
    std::printf("  load average: %s\n", la.constData());
    return 0;
}
