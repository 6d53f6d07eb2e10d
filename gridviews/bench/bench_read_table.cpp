// The common table-file reader on big files: a FoxPro DBF of 200,000 rows
// and 30 columns in cp866 and an XLSX of 100,000 rows, both made by Python
// (python3-dbf is too slow for the DBF: it is written byte by byte as dBase
// lays it out; openpyxl writes the workbook). Each is read through
// ReadTableByVariant, and in the same run by python3-dbfread and openpyxl
// (read-only mode) into lists. Prints time and peak memory of each, the
// ratios (goal <= 0.5 for both) and the machine's load.
//   bench_read_table [rows_dbf rows_xlsx]
#include "core/ClientDataSet.h"
#include "core/TableReader.h"
#include "gridviews/TableReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Measures ReadTableByVariant against Python libraries on the same generated files. main has this
// script write a DBF and an XLSX into a temporary folder, then for each file runs three processes
// one after another: this program again with --one, the kRef script, and a Python that only
// imports the module. The two readings each answer with one line of time, memory and row count,
// which the parent parses into Figures; the third gives just its memory. The ratios are printed
// and do not affect the exit code.
const char* const kMake = R"PY(
import struct, sys, datetime
import openpyxl
dbf_rows, xlsx_rows, folder = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
names = ["NAME%02d" % i for i in range(20)] + ["PRICE%02d" % i for i in range(10)]
fields = [(n, b"C", 20, 0) for n in names[:20]] + [(n, b"N", 12, 2) for n in names[20:]]
recsize = 1 + sum(f[2] for f in fields)
with open(folder + "/big.dbf", "wb") as f:
    hdr = 32 + 32 * len(fields) + 1
    f.write(struct.pack("<BBBBIHH20x", 0xF5, 126, 12, 14, dbf_rows, hdr, recsize))
    f.seek(29); f.write(bytes([0x26])); f.seek(32)
    for n, t, l, d in fields:
        f.write(n.encode().ljust(11, b"\0") + t + b"\0" * 4 + bytes([l, d]) + b"\0" * 14)
    f.write(b"\r")
    word = "Аспирин таблетки".encode("cp866")
    for r in range(dbf_rows):
        rec = bytearray(b" ")
        for i in range(20):
            rec += (word + str(r + i).encode()).ljust(20, b" ")[:20]
        for i in range(10):
            rec += ("%12.2f" % (r * 0.01 + i)).encode()
        f.write(rec)
    f.write(b"\x1a")
wb = openpyxl.Workbook(write_only=True)
ws = wb.create_sheet()
ws.append(["Наименование", "Цена", "Количество", "Серия", "Дата"])
for r in range(xlsx_rows):
    ws.append(["Товар %d" % r, r * 0.5, r % 100, "S%06d" % r, datetime.date(2026, 1, 1 + r % 28)])
wb.save(folder + "/big.xlsx")
)PY";

// The clock starts before the import, so loading the library counts in the reference's time. The
// peak is read while the list of rows is still alive, and it covers the whole process, interpreter
// included.
const char* const kRef = R"PY(
import sys, time
def hwm():
    # VmHWM starts anew with this program (ru_maxrss would carry the parent's peak over exec)
    for line in open("/proc/self/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
kind, path = sys.argv[1], sys.argv[2]
t = time.perf_counter()
if kind == "dbf":
    import dbfread
    rows = [list(r.values()) for r in dbfread.DBF(path, encoding="cp866")]
else:
    import openpyxl
    wb = openpyxl.load_workbook(path, read_only=True)
    rows = [list(r) for r in wb.active.iter_rows(values_only=True)]
print("%.1f %d %d" % ((time.perf_counter() - t) * 1000, hwm(), len(rows)))
)PY";

// The high-water mark never falls during a process's life, so the figure describes one reading
// only if the process does nothing else big. From a line like "VmHWM:   12345 kB", mid(6) drops
// the label, trimming drops the padding and the first word gives 12345. Returns 0 if the file
// cannot be opened or has no such line.
long PeakKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

// Resident memory at this moment, which can fall again, unlike the peak; Ours uses it as the
// starting level. The label is also six characters long, so the parsing is the same as in PeakKb.
long CurrentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

// All zeros means that a reading gave no usable answer. PeakKb is growth over the starting level
// when filled by Ours, but the peak of the whole process when filled by Reference.
struct Figures {
    double Ms = 0;
    long PeakKb = 0;
    int Rows = 0;
};

Figures Ours(const QString& File)
{
    TClientDataSet cds;
    // Taken just before the reading, so that the memory of the program and the Qt libraries
    // already loaded is left out: a peak of 90,000 KB over a start of 30,000 KB is reported as
    // 60,000.
    const long base = CurrentKb();
    QElapsedTimer t;
    t.start();
    TReadTableSettings s;
    s.Driver = 0;
    ReadTableByVariant(&cds, File, QString(), s);
    Figures r;
    // The time is taken before /proc is read, so that the memory query does not count in it.
    r.Ms = double(t.nsecsElapsed()) / 1e6;
    r.PeakKb = PeakKb() - base;
    r.Rows = cds.RecordCount();
    return r;
}

// Each reading runs in a program of its own, so that its peak is its own.
Figures OursInChild(const QString& File)
{
    QProcess p;
    // Starts this same executable; main sees --one and does a single reading. The arguments go as
    // a list without a shell, so spaces in the path need no quoting.
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--one"), File});
    // -1 waits without a time limit, since a big file may take longer than the default 30 seconds.
    p.waitForFinished(-1);
    const QList<QByteArray> parts = p.readAllStandardOutput().trimmed().split(' ');
    Figures r;
    // Success is judged by the shape of the answer: empty output splits into one empty part, not
    // three, and so leads to the error message and zero figures.
    if (parts.size() == 3) {
        r.Ms = parts[0].toDouble();
        r.PeakKb = parts[1].toLong();
        r.Rows = parts[2].toInt();
    } else {
        std::fprintf(stderr, "reading failed: %s\n", p.readAllStandardError().constData());
    }
    return r;
}

Figures Reference(const QString& Kind, const QString& File)
{
    QProcess p;
    // With -c, Python puts "-c" in sys.argv[0], so Kind and File arrive as argv[1] and argv[2], as
    // kRef expects.
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kRef), Kind, File});
    p.waitForFinished(-1);
    const QList<QByteArray> parts = p.readAllStandardOutput().trimmed().split(' ');
    Figures r;
    if (parts.size() == 3) {
        r.Ms = parts[0].toDouble();
        r.PeakKb = parts[1].toLong();
        r.Rows = parts[2].toInt();
    } else {
        std::fprintf(stderr, "reference failed: %s\n", p.readAllStandardError().constData());
    }
    return r;
}

// Peak memory of a bare Python with the reference's modules loaded, so that
// the interpreter's own share is known beside the reference's figure.
long PythonBaseKb(const QString& Module)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import %1\nfor l in open('/proc/self/status'):\n    if l.startswith('VmHWM:'): print(l.split()[1])")
                 .arg(Module)});
    p.waitForFinished(-1);
    // If the import fails there is no number to parse and the result is 0; the memory ratio is
    // then taken against the reference's whole peak.
    return p.readAllStandardOutput().trimmed().toLong();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The child's branch comes before any file is made, so a child only reads and never starts
    // further processes.
    if (argc == 3 && QByteArray(argv[1]) == "--one") {
        InstallTableReader();
        const Figures f = Ours(QString::fromLocal8Bit(argv[2]));
        // The order and the single spaces are what OursInChild splits on; change both together.
        std::printf("%.1f %ld %d\n", f.Ms, f.PeakKb, f.Rows);
        return 0;
    }
    // The counts are used only when both are given: with one argument both defaults stay in force.
    const int dbfRows = argc > 2 ? std::atoi(argv[1]) : 200000;
    const int xlsxRows = argc > 2 ? std::atoi(argv[2]) : 100000;
    InstallTableReader();
    // The folder is removed when this object is destroyed, so it has to live until the last
    // reading is done.
    QTemporaryDir dir;
    QProcess make;
    // A DBF record takes 1 + 20 * 20 + 10 * 12 = 521 bytes, so the default 200,000 rows make a
    // file of about 104 MB.
    make.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kMake), QString::number(dbfRows),
                                                   QString::number(xlsxRows), dir.path()});
    make.waitForFinished(-1);
    if (make.exitCode() != 0) {
        std::fprintf(stderr, "cannot make the files (python3-openpyxl, python3-dbfread needed): %s\n",
                     make.readAllStandardError().constData());
        return 1;
    }
    std::printf("bench_read_table: ReadTableByVariant against python3-dbfread and openpyxl (read-only) into lists\n");
    struct Run {
        const char* Kind;
        const char* Module;
        QString File;
    } runs[] = {{"dbf", "dbfread", dir.filePath(QStringLiteral("big.dbf"))},
                {"xlsx", "openpyxl", dir.filePath(QStringLiteral("big.xlsx"))}};
    for (const Run& r : runs) {
        const Figures ours = OursInChild(r.File);
        const Figures ref = Reference(QString::fromUtf8(r.Kind), r.File);
        const long pyBase = PythonBaseKb(QString::fromUtf8(r.Module));
        std::printf("  %-4s ours: %8.1f ms, peak +%7ld KB over the program's start, %d rows | reference: %8.1f ms, peak %7ld KB (bare interpreter %ld KB), %d rows\n",
                    r.Kind, ours.Ms, ours.PeakKb, ours.Rows, ref.Ms, ref.PeakKb, pyBase, ref.Rows);
        // The interpreter's share is taken off the reference first: ours 30,000 KB against 100,000
        // - 40,000 KB gives 0.50. A 0.00 may also mean that there was nothing to divide by, as
        // after a failed reference.
        std::printf("  %-4s ratio time %.2f, memory %.2f (goal <= 0.5)\n", r.Kind, ref.Ms > 0 ? ours.Ms / ref.Ms : 0.0,
                    ref.PeakKb > pyBase ? double(ours.PeakKb) / double(ref.PeakKb - pyBase) : 0.0);
    }
    QFile load(QStringLiteral("/proc/loadavg"));
    const QByteArray la = load.open(QIODevice::ReadOnly) ? load.readAll().trimmed() : QByteArray("?");
    std::printf("  load average %s\n", la.constData());
    return 0;
}
