// Fills a dataset of ten typed fields, sorts it on a two-field index, runs a
// three-term filter, locates keys and saves and loads it as a data packet;
// SQLite in memory does the same work in the same run. Prints rows per
// second for each step, the ratio to SQLite and the peak memory. The work is
// done in several rounds, each side's best time of a step counting, so a
// passing slowdown of the machine does not decide a ratio; memory is taken
// in the first round.
//   bench_dataset [rows] [lookups] [rounds]
#include "core/ClientDataSet.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <random>
#include <sqlite3.h>

namespace {

// Peak resident memory since the last ResetPeak. The kernel's line looks like "VmHWM:   20480 kB":
// mid(6) cuts the six characters of the label, trimming drops the padding, and the first word,
// 20480, is the result. Zero means the file did not open or had no such line.
long PeakKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}
// Makes the kernel lower VmHWM to the present resident size, so that PeakKb then tells of the work
// that follows and not of earlier rounds. When the file can't be opened, nothing is reported and
// the old peak stands.
void ResetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}
long CurrentKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// One generated record, given to both sides. sum is the raw integer of a currency value: the
// dataset wraps it with Currency::FromRaw, SQLite stores it as it is.
struct Row {
    int id, qty, grp;
    QString code, name;
    double price, dt;
    int64_t sum, big;
    bool flag;
};

// Both sides seed their generator with 1 and call this for i = 0, 1, 2..., so they get equal rows
// as long as the order and number of draws here stay the same for both.
Row MakeRow(int i, std::mt19937& rng) {
    Row r;
    // Depends on i alone, not on the generator, so main can work out the key of a row without
    // making the rows before it. The ids come scattered, not ascending: i = 1 gives 54435579, i =
    // 2 gives 8871151. The product is taken in 64 bits, before the remainder.
    r.id = int((uint64_t(i) * 2654435761u) % 100000007u);
    r.qty = int(rng() % 1000);
    r.grp = int(rng() % 100);
    r.code = QStringLiteral("C%1").arg(i, 8, 10, QLatin1Char('0'));
    r.name = QStringLiteral("Товар номер %1").arg(rng() % 50000);
    r.price = double(rng() % 100000) / 100.0;
    r.dt = 45000.0 + double(rng() % 1000) + 0.25;
    r.sum = int64_t(rng() % 10000000);
    r.big = int64_t(i) * 1000003;
    r.flag = rng() % 2;
    return r;
}

// A finished statement (DONE) and a fetched row (ROW) are successes too. Anything else ends the
// whole process, so callers go on without looking at a result.
void Check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Seconds of each side for one step, and the number of rows or lookups they are divided into.
struct Step { const char* name; double ours, sqlite; long items; };

// Times are in seconds, and save is contained in saveLoad. The peaks are in KB above the resident
// size at the start of the round; peakData is read before the packet is written, peakAll after it
// is loaded back.
struct OurRound {
    double fill, sort, filter, locate, save, saveLoad;
    long matched, found, peakData, peakAll;
    int64_t raw;
    qsizetype packetBytes;
};

OurRound RunOurs(int n, const std::vector<int>& keys) {
    OurRound res{};
    QElapsedTimer t;
    // Taken before the dataset exists, so that what the process already holds is subtracted from
    // both peaks.
    long base = CurrentKb();
    ResetPeak();
    TClientDataSet ds;
    ds.FieldDefs.Add("ID", ftInteger);
    ds.FieldDefs.Add("CODE", ftString, 10);
    ds.FieldDefs.Add("NAME", ftString, 40);
    ds.FieldDefs.Add("PRICE", ftFloat);
    ds.FieldDefs.Add("QTY", ftInteger);
    ds.FieldDefs.Add("SUM", ftCurrency);
    ds.FieldDefs.Add("DT", ftDateTime);
    ds.FieldDefs.Add("FLAG", ftBoolean);
    ds.FieldDefs.Add("GRP", ftInteger);
    ds.FieldDefs.Add("BIG", ftLargeint);
    ds.CreateDataSet();
    // Fetched once, in the order of the definitions above, so the fill loop writes through
    // pointers and looks up no field by name.
    TField* f[10];
    for (int i = 0; i < 10; ++i) f[i] = ds.Fields(i);
    std::mt19937 rng(1);
    t.start();
    ds.DisableControls();
    for (int i = 0; i < n; ++i) {
        Row r = MakeRow(i, rng);
        ds.Append();
        f[0]->SetAsInteger(r.id);
        f[1]->SetAsString(r.code);
        f[2]->SetAsString(r.name);
        f[3]->SetAsFloat(r.price);
        f[4]->SetAsInteger(r.qty);
        f[5]->SetAsCurrency(Currency::FromRaw(r.sum));
        f[6]->SetAsDateTime(r.dt);
        f[7]->SetAsBoolean(r.flag);
        f[8]->SetAsInteger(r.grp);
        f[9]->SetAsLargeInt(r.big);
        ds.Post();
    }
    ds.EnableControls();
    res.fill = t.nsecsElapsed() / 1e9;
    t.restart();
    ds.SetIndexFieldNames("GRP;NAME");
    res.sort = t.nsecsElapsed() / 1e9;
    t.restart();
    ds.SetFilter("PRICE > 500 and GRP < 50 and FLAG = true");
    ds.SetFiltered(true);
    // Counted before the clock is read, so the time runs until the number of matches is known. The
    // three terms each pass about half of the rows: of 1000000 roughly 125000 remain.
    res.matched = ds.RecordCount();
    res.filter = t.nsecsElapsed() / 1e9;
    // Off again outside both timed spans, so the lookups and the saved packet concern the whole
    // dataset.
    ds.SetFiltered(false);
    t.restart();
    for (int k : keys) res.found += ds.Locate("ID", k);
    res.locate = t.nsecsElapsed() / 1e9;
    res.peakData = PeakKb() - base;
    res.raw = ds.RawValueBytes();
    // The packet goes to a file and comes back from it, as .cds files do.
    QTemporaryDir packetDir;
    QString packetFile = packetDir.filePath(QStringLiteral("copy.cds"));
    // Not restarted between saving and loading: the second reading covers both, and main gets the
    // load time by subtraction.
    t.restart();
    ds.SaveToFile(packetFile);
    res.save = t.nsecsElapsed() / 1e9;
    // Lives beside ds, so peakAll includes two full datasets.
    TClientDataSet back;
    back.LoadFromFile(packetFile);
    res.saveLoad = t.nsecsElapsed() / 1e9;
    res.peakAll = PeakKb() - base;
    if (back.RecordCount() != n) std::fprintf(stderr, "load gave %d rows\n", back.RecordCount());
    res.packetBytes = QFileInfo(packetFile).size();
    return res;
}

struct SqliteRound {
    double fill, sort, filter, locate, saveLoad;
    long matched, found;
};

// The same steps on the same rows and keys as RunOurs. Creating the table and preparing the insert
// stay outside the fill time.
SqliteRound RunSqlite(int n, const std::vector<int>& keys) {
    SqliteRound res{};
    QElapsedTimer t;
    std::mt19937 rng(1);

    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    Check(sqlite3_exec(db, "create table t(id integer, code text, name text, price real, qty integer, sum integer, "
                           "dt real, flag integer, grp integer, big integer)", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* ins = nullptr;
    Check(sqlite3_prepare_v2(db, "insert into t values(?,?,?,?,?,?,?,?,?,?)", -1, &ins, nullptr), db);
    t.start();
    // One transaction for all rows; without it each insert would be a transaction of its own.
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    for (int i = 0; i < n; ++i) {
        Row r = MakeRow(i, rng);
        QByteArray code = r.code.toUtf8(), name = r.name.toUtf8();
        sqlite3_bind_int(ins, 1, r.id);
        // SQLITE_TRANSIENT makes SQLite copy the bytes, as code and name go at the end of each
        // pass.
        sqlite3_bind_text(ins, 2, code.constData(), int(code.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 3, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(ins, 4, r.price);
        sqlite3_bind_int(ins, 5, r.qty);
        sqlite3_bind_int64(ins, 6, r.sum);
        sqlite3_bind_double(ins, 7, r.dt);
        sqlite3_bind_int(ins, 8, r.flag);
        sqlite3_bind_int(ins, 9, r.grp);
        sqlite3_bind_int64(ins, 10, r.big);
        Check(sqlite3_step(ins), db);
        // A stepped statement must be reset before it takes new values.
        sqlite3_reset(ins);
    }
    // Within the fill time, since the rows count as stored only after it.
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    sqlite3_finalize(ins);
    res.fill = t.nsecsElapsed() / 1e9;
    t.restart();
    Check(sqlite3_exec(db, "create index t_grp_name on t(grp, name)", nullptr, nullptr, nullptr), db);
    res.sort = t.nsecsElapsed() / 1e9;
    t.restart();
    sqlite3_stmt* sel = nullptr;
    // Ordered by the indexed pair, matching the order the dataset is in when it filters.
    Check(sqlite3_prepare_v2(db, "select * from t where price > 500 and grp < 50 and flag = 1 order by grp, name", -1, &sel, nullptr), db);
    while (sqlite3_step(sel) == SQLITE_ROW) ++res.matched;
    sqlite3_finalize(sel);
    res.filter = t.nsecsElapsed() / 1e9;
    t.restart();
    // Built after the clock starts, so its cost is part of SQLite's locate time.
    Check(sqlite3_exec(db, "create index t_id on t(id)", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* look = nullptr;
    Check(sqlite3_prepare_v2(db, "select rowid from t where id = ? limit 1", -1, &look, nullptr), db);
    for (int k : keys) {
        sqlite3_bind_int(look, 1, k);
        if (sqlite3_step(look) == SQLITE_ROW) ++res.found;
        sqlite3_reset(look);
    }
    sqlite3_finalize(look);
    res.locate = t.nsecsElapsed() / 1e9;
    QTemporaryDir dir;
    QByteArray file = dir.filePath(QStringLiteral("copy.db")).toUtf8();
    t.restart();
    // Needs a target that does not exist yet or is empty, which the new temporary folder provides.
    Check(sqlite3_exec(db, ("vacuum into '" + file + "'").constData(), nullptr, nullptr, nullptr), db);
    sqlite3* db2 = nullptr;
    sqlite3_open(file.constData(), &db2);
    sqlite3_stmt* all = nullptr;
    Check(sqlite3_prepare_v2(db2, "select * from t", -1, &all, nullptr), db2);
    // Every column is asked for as well, so that the load time includes getting the values out and
    // not just stepping over rows.
    while (sqlite3_step(all) == SQLITE_ROW)
        for (int c = 0; c < 10; ++c) (void)sqlite3_column_text(all, c);
    // Before the close, which refuses while a statement is still open.
    sqlite3_finalize(all);
    sqlite3_close(db2);
    res.saveLoad = t.nsecsElapsed() / 1e9;
    sqlite3_close(db);
    return res;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int n = argc > 1 ? atoi(argv[1]) : 1000000;
    int lookups = argc > 2 ? atoi(argv[2]) : 100000;
    int rounds = argc > 3 ? std::max(1, atoi(argv[3])) : 3;
    std::vector<int> keys;
    {
        std::mt19937 rng(7);
        // Keys are ids of row numbers below n, so each is present in the data; repeats are
        // possible and are counted each time by both sides.
        for (int i = 0; i < lookups; ++i) keys.push_back(MakeRow(int(rng() % uint32_t(n)), rng).id);
    }
    OurRound ours{};
    SqliteRound lite{};
    for (int round = 0; round < rounds; ++round) {
        OurRound o = RunOurs(n, keys);
        SqliteRound q = RunSqlite(n, keys);
        // A warning only: the run goes on and its times still count.
        if (o.matched != q.matched || o.found != q.found)
            std::fprintf(stderr, "results differ: filter %ld/%ld, locate %ld/%ld\n", o.matched, q.matched, o.found, q.found);
        // Copied whole. The memory figures, counts and packet size keep these values, as the code
        // below lowers times only.
        if (round == 0) {
            ours = o;
            lite = q;
            continue;
        }
        ours.fill = std::min(ours.fill, o.fill);
        ours.sort = std::min(ours.sort, o.sort);
        ours.filter = std::min(ours.filter, o.filter);
        ours.locate = std::min(ours.locate, o.locate);
        // Both come from one round, or the difference printed as load would mix rounds. With save
        // 0.4 of 1.0 s and then 0.5 of 0.9 s, separate minimums would show a load of 0.5 s, though
        // the better round took 0.4 s.
        if (o.saveLoad < ours.saveLoad) {
            ours.saveLoad = o.saveLoad;
            ours.save = o.save;
        }
        lite.fill = std::min(lite.fill, q.fill);
        lite.sort = std::min(lite.sort, q.sort);
        lite.filter = std::min(lite.filter, q.filter);
        lite.locate = std::min(lite.locate, q.locate);
        lite.saveLoad = std::min(lite.saveLoad, q.saveLoad);
    }
    std::vector<Step> steps = {{"fill (append+post)", ours.fill, lite.fill, n},
                               {"index on two fields", ours.sort, lite.sort, n},
                               {"three-term filter", ours.filter, lite.filter, n},
                               {"locate keys", ours.locate, lite.locate, lookups},
                               {"save+load packet", ours.saveLoad, lite.saveLoad, n}};
    std::printf("best of %d rounds\n", rounds);
    std::printf("%-22s %14s %14s %8s\n", "step", "ours rows/s", "sqlite rows/s", "ratio");
    // With 1000000 rows, 2 s of ours and 3 s of SQLite print as 500000, 333333 and a ratio of
    // 1.50.
    for (const Step& s : steps)
        std::printf("%-22s %14.0f %14.0f %8.2f\n", s.name, s.items / s.ours, s.items / s.sqlite, s.sqlite / s.ours);
    std::printf("save %.2f s, load %.2f s\n", ours.save, ours.saveLoad - ours.save);
    std::printf("ratio > 1: ours is faster. filter matched %ld rows, %ld of %d keys found\n", ours.matched, ours.found,
                lookups);
    // Peaks are in KB and the other sizes in bytes, hence the different divisors: a peak of 204800
    // KB over 104857600 raw bytes prints as 200.0 MiB, 100.0 MiB and 2.00x.
    std::printf("raw value bytes %.1f MiB; peak memory of the dataset work %.1f MiB (%.2fx raw); "
                "with save+load %.1f MiB (packet %.1f MiB)\n",
                ours.raw / 1048576.0, ours.peakData / 1024.0, ours.peakData * 1024.0 / double(ours.raw),
                ours.peakAll / 1024.0, ours.packetBytes / 1048576.0);
    return 0;
}
