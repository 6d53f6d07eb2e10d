// Reads and writes a JSON array of MDLP-like objects (ten members: a 20-digit
// code, SGTIN, GTIN, series, dates, decimals, Russian text) of about 50 MB,
// beside Python's json.loads and json.dumps of the same file in the same run.
// Python writes the file; the unit reads it and writes it back in Python's
// default layout, which must give the same bytes. Each side's best of
// several rounds counts. Prints the times, the ratio to Python (goal: at most
// 0.5) and the peak memory.
//   bench_json [megabytes] [rounds]
#include "core/Json.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

long PeakKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Writes the file (argv: path, megabytes) and prints the best times of
// json.loads and json.dumps over the rounds (argv: rounds), in seconds.
const char* kPython = R"PY(
import json, sys, time, random
path, mb, rounds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rnd = random.Random(7)
owners = ["ООО Аптека №%d" % i for i in range(50)]
items = []
size = 2
while size < mb * 1000000:
    i = len(items)
    o = {"sgtin": "046070283900%02d%s" % (i % 100, "".join(rnd.choice("ABCDEFGHJKLMNPQRSTUVWXYZ0123456789") for _ in range(13))),
         "code": 10**19 + rnd.randrange(9 * 10**19),
         "gtin": "0460702839%04d" % (i % 10000),
         "batch": "SER%06d" % rnd.randrange(10**6),
         "expiration_date": "2027-%02d-%02dT00:00:00Z" % (rnd.randrange(1, 13), rnd.randrange(1, 29)),
         "price": round(rnd.uniform(10, 9999), 2),
         "vat_value": round(rnd.uniform(0, 900), 2),
         "quantity": rnd.randrange(1, 1000),
         "status": rnd.choice(["in_circulation", "marked", "transfered_to_owner"]),
         "owner": rnd.choice(owners)}
    items.append(o)
    size += len(json.dumps(o)) + 2
text = json.dumps(items)
open(path, "w", encoding="utf-8", newline="").write(text)
best_load = best_dump = 1e9
for _ in range(rounds):
    t = time.perf_counter(); v = json.loads(text); best_load = min(best_load, time.perf_counter() - t)
    t = time.perf_counter(); s = json.dumps(v); best_dump = min(best_dump, time.perf_counter() - t)
    assert s == text
print(len(items), best_load, best_dump)
)PY";

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int mb = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mdlp.json"));

    QProcess py;
    py.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(kPython), path, QString::number(mb),
                                         QString::number(rounds)});
    if (!py.waitForFinished(-1) || py.exitCode() != 0) {
        std::fprintf(stderr, "python3 failed: %s\n", py.readAllStandardError().constData());
        return 1;
    }
    const QList<QByteArray> figures = py.readAllStandardOutput().trimmed().split(' ');
    const long objects = figures.value(0).toLong();
    const double pyLoad = figures.value(1).toDouble(), pyDump = figures.value(2).toDouble();

    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray text = f.readAll();
    double load = 1e9, dump = 1e9;
    bool same = true;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        TJson v = JsonParse(text);
        load = std::min(load, t.nsecsElapsed() / 1e9);
        t.start();
        const std::string out = JsonWrite(v, TJsonWriteOptions::Python());
        dump = std::min(dump, t.nsecsElapsed() / 1e9);
        same = same && out.size() == size_t(text.size()) && std::equal(out.begin(), out.end(), text.constData());
    }
    const double mbs = text.size() / 1e6;
    std::printf("bench_json: %.1f MB, %ld objects of ten members, best of %d rounds\n", mbs, objects, rounds);
    std::printf("  %-28s %8s %8s %8s\n", "", "ours, s", "Python", "ratio");
    std::printf("  %-28s %8.3f %8.3f %8.2f\n", "read (json.loads)", load, pyLoad, load / pyLoad);
    std::printf("  %-28s %8.3f %8.3f %8.2f\n", "write (json.dumps)", dump, pyDump, dump / pyDump);
    std::printf("  %-28s %8.3f %8.3f %8.2f   (goal <= 0.50)\n", "read and write", load + dump, pyLoad + pyDump,
                (load + dump) / (pyLoad + pyDump));
    std::printf("  written back byte for byte: %s; peak memory %ld MB\n", same ? "yes" : "NO", PeakKb() / 1024);
    return same ? 0 : 1;
}
