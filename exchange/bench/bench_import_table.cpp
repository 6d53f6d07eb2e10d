// The table import window's copy beside the same prepared insert in a plain
// loop on the same connection: N rows (100,000 by default) of an in-memory
// table into a scratch table, auto-commit every 1000 rows in both. Prints
// the times, rows per second and the ratio (goal: the window at least 0.7
// of the loop's speed).
//   bench_import_table [--db PATH] [--scale F] [--rows N]
#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "datamodule/bench/BenchDataModule.h"
#include "db/FbClient.h"
#include "db/bench/BenchDb.h"
#include "db/demo/ScaleBenchArgs.h"
#include "exchange/gui/ImportTableForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <cstdio>

namespace {
void Exec(TFbDatabase* db, const QString& sql) { db->ExecuteImmediate(sql); }
// Counts what really reached the table after each copy, so a fast run that lost rows is visible in
// the output.
int64_t Count(TFbDatabase* db) { return BenchValue(*db, QStringLiteral("select count(*) from BENCH_IMPORT")).ToInt64(); }
}  // namespace

// Returns 2 for bad arguments and 1 when an exception of the program's own type ends the run.
int main(int argc, char** argv)
{
    // Qt picks its platform when the application object is built, so this has to come first. A
    // value set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rows = 100000;
    TScaleBenchArgs cmd;
    // Set before the arguments are parsed, so that it serves as the default.
    cmd.Factor = 0.01;
    if (!ParseScaleBenchArgs(app.arguments(), cmd, "bench_import_table", {{"rows", &rows}})) return 2;
    try {
        QTemporaryDir dir;
        TScaleDataModule dm(cmd.Path, dir.path(), cmd.Factor);
        TFbDatabase* db = dm->FibDB();
        // The table is made only when it is missing, since a database given by path may hold it
        // from an earlier run.
        if (BenchValue(*db, QStringLiteral("select count(*) from rdb$relations where rdb$relation_name = 'BENCH_IMPORT'")).ToInt64() == 0)
            Exec(db, QStringLiteral("create table BENCH_IMPORT (ID integer, NAME varchar(60), PRICE numeric(15,2), QTY integer)"));
        // Clears rows that an interrupted run left behind; they would spoil the counts below.
        Exec(db, QStringLiteral("delete from BENCH_IMPORT"));

        auto source = std::make_unique<TClientDataSet>();
        source->FieldDefs.Add(QStringLiteral("ID"), ftInteger);
        source->FieldDefs.Add(QStringLiteral("NAME"), ftString, 60);
        source->FieldDefs.Add(QStringLiteral("PRICE"), ftFloat);
        source->FieldDefs.Add(QStringLiteral("QTY"), ftInteger);
        source->CreateDataSet();
        // Row 20, for example, has a price of 5.00 and a quantity of 3.
        for (int i = 1; i <= rows; ++i)
            source->AppendRecord({Variant(i), Variant(QStringLiteral("Товар номер %1").arg(i)), Variant(i * 0.25), Variant(i % 17)});

        // The reference: the same insert prepared once, committed every 1000 rows.
        QElapsedTimer t;
        t.start();
        {
            TFbTransaction tr(nullptr, db);
            tr.Params = {QStringLiteral("write"), QStringLiteral("nowait"), QStringLiteral("rec_version"), QStringLiteral("read_committed")};
            tr.StartTransaction();
            TFbQuery q(nullptr, &tr);
            q.SetSQL(QStringLiteral("insert into \"BENCH_IMPORT\" (\"ID\",\"NAME\",\"PRICE\",\"QTY\") values (:P0,:P1,:P2,:P3)"));
            q.Prepare();
            int n = 0;
            for (source->First(); !source->Eof(); source->Next()) {
                // The commit comes before the row is inserted: at n = 1000 the first 999 rows are
                // committed and row 1000 opens the next transaction.
                if (++n % 1000 == 0) {
                    tr.Commit();
                    tr.StartTransaction();
                }
                // The parameters P0 to P3 follow the order in which the source's fields were
                // added.
                for (int f = 0; f < 4; ++f) q.SetParam(f, source->Fields(f)->Value());
                q.ExecQuery();
            }
            // Writes the rows after the last full step and is still inside the measured time.
            tr.Commit();
        }
        // At least 1 ms, because the time is a divisor in the figures below.
        const qint64 loopMs = std::max<qint64>(1, t.elapsed());
        const int64_t loopRows = Count(db);
        // The window has to start from an empty table, as the loop did.
        Exec(db, QStringLiteral("delete from BENCH_IMPORT"));

        TImportTableForm form;
        // The form takes over the data set and source is null from here on, so the reference loop
        // has to run first.
        form.SetSource(std::move(source), QStringLiteral("bench"));
        form.EditTableName->setCurrentText(QStringLiteral("BENCH_IMPORT"));
        form.BtnCopyFields->click();
        // The table has just been emptied, and clearing it again is no part of the comparison.
        form.CheckClearBefore->setChecked(false);
        form.CheckAutoCommit->setChecked(true);
        form.EditFlushRECCount->setValue(1000);
        t.restart();
        // The click runs the connected handler before it returns, so the time read next covers the
        // copy.
        form.BtnGo->click();
        const qint64 formMs = std::max<qint64>(1, t.elapsed());
        const int64_t formRows = Count(db);
        Exec(db, QStringLiteral("delete from BENCH_IMPORT"));

        std::printf("bench_import_table: %d rows, load average %s\n", rows, BenchLoadAverage().constData());
        std::printf("  prepared insert loop (reference): %lld ms, %.0f rows/s, rows written %lld\n", (long long)loopMs,
                    rows * 1000.0 / loopMs, (long long)loopRows);
        std::printf("  import window copy:               %lld ms, %.0f rows/s, rows written %lld\n", (long long)formMs,
                    rows * 1000.0 / formMs, (long long)formRows);
        // Speed is the inverse of time, so the loop's time stands on top: 700 ms against 1000 ms
        // for the window gives 0.70.
        std::printf("  ratio window/loop speed: %.2f (goal >= 0.70)\n", double(loopMs) / double(formMs));
    } catch (const Exception& e) {
        std::fprintf(stderr, "ошибка: %s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
