// A large query loaded through the background query thread (with its wait)
// beside the same fetch and copy run directly on the calling thread, measured
// twice in one run.
// Usage: bench_dbthread [rows]   (default 1000000; embedded database in /tmp)
#include "core/ClientDataSet.h"
#include "core/Wait.h"
#include "core/bench/BenchWait.h"
#include "db/DBThread.h"
#include "db/FbClient.h"
#include "db/znFib.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

namespace {
// Set once in main, before the first SetLoginParams call. The creation of the database, the direct
// run and the background thread all take the file name from here, so they open the same file.
QString g_path;
struct BenchDM : IDBThreadDM {
    void SetLoginParams(TFbDatabase* DB) override {
        DB->DatabaseName = g_path;
        DB->UserName = QStringLiteral("SYSDBA");
    }
} g_dm;

const char* kSql = "select ID, NAME, PRICE, QTY, DT from BENCH_ROWS";

// Builds the dataset from the query's own column descriptions, then copies the rows on the calling
// thread. Connecting and building the fields fall inside the measured time, because main starts
// its timer before the call. Returns the number of rows copied, which main checks against the
// number inserted.
int64_t Direct(TClientDataSet& cds) {
    TFbDatabase db;
    g_dm.SetLoginParams(&db);
    db.Open();
    TFbTransaction tr(nullptr, &db);
    tr.SetParams(false, false, false);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QString::fromLatin1(kSql));
    q.ExecQuery();
    // The dataset is closed and its old fields and definitions dropped first, so the columns added
    // below are the whole layout.
    cds.Close();
    cds.ClearFields();
    cds.FieldDefs.Clear();
    for (int i = 0; i < q.FieldCount(); ++i) {
        int type, size;
        DbHelpers::ColumnFieldType(q.FieldInfo(i), type, size);
        // The result types the thread makes of the engine's.
        TFieldType t = TFieldType(type);
        // Exact numeric types become ftFloat and wide strings ftString, so both paths fill a
        // dataset of the same column types and the times compare like work.
        if (t == ftBCD || t == ftFMTBcd || t == ftCurrency) t = ftFloat;
        if (t == ftWideString) t = ftString;
        cds.FieldDefs.Add(q.FieldInfo(i).Name, t, size);
    }
    cds.CreateDataSet();
    cds.LogChanges = false;
    // The same copy the thread makes: rows straight into the store.
    const int cols = q.FieldCount();
    int64_t rows = 0;
    // The callback fills one record per call and returns false once the query is at its end.
    // Values go in by position, so the field definitions must stand in the order of the select
    // list.
    cds.AppendRecords([&](std::vector<Variant>& values) {
        if (q.Eof()) return false;
        for (int i = 0; i < cols; ++i) values[size_t(i)] = q.FieldValue(i);
        q.Next();
        ++rows;
        return true;
    });
    // The commit comes after the copy, as rows are still being fetched from the open query until
    // the callback returns false.
    tr.Commit();
    return rows;
}

// Everything the thread needs is handed over before Start. An error is printed rather than thrown;
// the record count returned then goes to main's comparison.
int64_t Threaded(TClientDataSet& cds) {
    TMyWaitOpening wait(QStringLiteral("Идет загрузка"), nullptr, nullptr, true);
    auto* th = new TDBThread(true, enUIB);
    th->SetWaitForm(&wait);
    th->SetReturnData(&cds);
    th->AddSQL(QString::fromLatin1(kSql));
    bool ended = false;
    QString error;
    // The handler writes to locals by reference, so this function must not return before it has
    // run; the wait below on ended holds it here.
    th->OnTerminate = [&](TDBThread* t) {
        error = t->ExceptionMessage();
        ended = true;
    };
    th->Start();
    BenchWaitUntil([&] { return ended; }, "конец фонового запроса");
    if (!error.isEmpty()) fprintf(stderr, "error: %s\n", error.toUtf8().constData());
    return cds.RecordCount();
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int64_t rows = argc > 1 ? atoll(argv[1]) : 1000000;
    QTemporaryDir dir;
    g_path = QDir(dir.path()).filePath(QStringLiteral("bench.fdb"));
    {
        TFbDatabase db;
        g_dm.SetLoginParams(&db);
        db.ForcedWrites = false;
        db.CreateDatabase();
        db.ExecuteImmediate(QStringLiteral(
            "create table BENCH_ROWS (ID bigint not null, NAME varchar(60), PRICE numeric(15,2), QTY double precision, "
            "DT timestamp)"));
        // IDs run from 0 to rows - 1. Row 3, for example, gets QTY 1.5 and DT 2020-01-04 10:00,
        // and the dates repeat after 3650 rows.
        db.ExecuteImmediate(QStringLiteral(
                                "execute block as declare i bigint = 0; begin while (i < %1) do begin "
                                "insert into BENCH_ROWS values (:i, 'Товар номер ' || :i, mod(:i, 1000) / 7.0, :i * 0.5, "
                                "dateadd(mod(:i, 3650) day to timestamp '2020-01-01 10:00:00')); i = i + 1; end end")
                                .arg(rows));
        db.Close();
    }
    // Registered before the first Threaded call and taken back before main returns.
    SetDBThreadDM(&g_dm);
    QElapsedTimer t;
    // One unmeasured run of each warms the caches of the engine.
    {
        TClientDataSet w1, w2;
        Direct(w1);
        Threaded(w2);
    }
    // Two measurements in the same run, each the best of three of both.
    int64_t n1 = 0, n2 = 0;
    bool ok = true;
    for (int m = 1; m <= 2; ++m) {
        // The start value is larger than any real time, so the first of the three runs replaces
        // it.
        double direct = 1e300, threaded = 1e300;
        for (int r = 0; r < 3; ++r) {
            TClientDataSet a, b;
            t.start();
            n1 = Direct(a);
            direct = std::min(direct, t.nsecsElapsed() / 1e6);
            t.start();
            n2 = Threaded(b);
            threaded = std::min(threaded, t.nsecsElapsed() / 1e6);
            // One wrong row count in any run makes the exit code 1. The ratio is just printed and
            // does not affect the exit code.
            ok = ok && n1 == rows && n2 == rows;
        }
        printf("measurement %d: rows direct %lld, background %lld\n", m, (long long)n1, (long long)n2);
        printf("  direct fetch on the calling thread: %.0f ms\n", direct);
        printf("  background thread with wait:        %.0f ms\n", threaded);
        printf("  ratio background/direct:            %.3f (limit 1.10)\n", threaded / direct);
    }
    SetDBThreadDM(nullptr);
    return ok ? 0 : 1;
}
