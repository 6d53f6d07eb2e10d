// bench_status_secondary: the check that carries the supplier's exchange
// status into the marks of internal receipts, over the marks of secondary
// receipts generated in the scale shop, beside the same execute block run by
// isql-fb.
//
//   bench_status_secondary [--db <database>] [--scale <factor>] [--marks <n>]
//
// The marks (default 200,000) are written once into the shop: supplier rows
// get n marks with their statuses, internal receipts of the shop's own
// storage get as many rows, one per supplier row, with the same marks and a
// balance. Before every run the statuses of the internal marks are cleared,
// so each run changes all of them. Ours: CheckMarkStatusSecondary to its
// last row and commit (best of three); isql-fb: the same block (best of
// three, less its start and attachment). Prints both and ours/isql (goal <= 1.2).
#include "datamodule/LookupSql.h"
#include "db/FbClient.h"
#include "db/bench/BenchDb.h"
#include "db/demo/DemoData.h"
#include "db/demo/ScaleBenchArgs.h"
#include "mdlp/MdlpMarksIO.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {
const int kPerRow = 100;  // marks of one row

void exec(TFbDatabase& db, const QString& sql)
{
    TFbTransaction tr(nullptr, &db);
    tr.StartTransaction();
    LkExec(&db, &tr, sql);
    tr.Commit();
}

// Writes the internal receipts and their marks unless the shop has them.
int64_t prepare(TFbDatabase& db, int Marks)
{
    const int64_t have = BenchScalar(db, "select count(*) from in_invoices_marks m join in_invoices_rows r on r.id = "
                                         "m.id_in_invoices_rows join in_invoices a on a.id = r.id_in_invoices where "
                                         "a.number_doc_orgs starting with 'BENCH-SEC'");
    if (have >= Marks) return have;
    const int rows = (Marks + kPerRow - 1) / kPerRow;
    std::printf("пишу %d марок вторичных приходов (%d строк)...\n", rows * kPerRow, rows);
    std::fflush(stdout);
    QElapsedTimer t;
    t.start();
    exec(db, "insert into doc_reasons (name, code, invoice_type, is_in) select 'Внутреннее перемещение (тест)', "
             "'BENCHSEC', 1, 1 from rdb$database where not exists (select 1 from doc_reasons where code = 'BENCHSEC')");
    exec(db, QStringLiteral(
        "execute block as\n"
        "declare variable src bigint; declare variable goods bigint; declare variable st bigint;\n"
        "declare variable inv bigint; declare variable row_id bigint; declare variable card bigint;\n"
        "declare variable reason bigint; declare variable n integer = 0; declare variable k integer;\n"
        "declare variable sgtin varchar(50);\n"
        "begin\n"
        "  select id from doc_reasons where code = 'BENCHSEC' into reason;\n"
        "  for select first %1 r.id, r.id_goods, a.id_storage from in_invoices_rows r\n"
        "      join in_invoices a on a.id = r.id_in_invoices order by r.id into src, goods, st do\n"
        "  begin\n"
        "    if (mod(n, 100) = 0) then\n"
        "      insert into in_invoices (date_doc, id_storage, id_orgs, id_doc_reasons, number_doc_orgs)\n"
        "        values (current_date, :st, :st, :reason, 'BENCH-SEC-' || :n) returning id into inv;\n"
        "    insert into cards (id_in_invoices_rows) values (:src) returning id into card;\n"
        "    insert into in_invoices_rows (id_in_invoices, id_goods, id_cards, quantity) values (:inv, :goods, :card, 100)\n"
        "      returning id into row_id;\n"
        "    update or insert into in_invoices_rows_reg (id_in_invoices_rows, id_goods, id_storage, balance)\n"
        "      values (:row_id, :goods, :st, 100) matching (id_in_invoices_rows);\n"
        "    k = 0;\n"
        "    while (k < %2) do begin\n"
        "      sgtin = lpad(:src, 14, '0') || lpad(:k, 13, '0');\n"
        "      insert into in_invoices_marks (id_in_invoices_rows, sgtin, io_status, io_status_dt)\n"
        "        values (:src, :sgtin, mod(:k, 8) + 1, current_timestamp);\n"
        "      insert into in_invoices_marks (id_in_invoices_rows, sgtin) values (:row_id, :sgtin);\n"
        "      k = k + 1;\n"
        "    end\n"
        "    n = n + 1;\n"
        "  end\n"
        "end").arg(rows).arg(kPerRow));
    std::printf("записано за %.1f с\n", t.elapsed() / 1000.0);
    return BenchScalar(db, "select count(*) from in_invoices_marks m join in_invoices_rows r on r.id = "
                           "m.id_in_invoices_rows join in_invoices a on a.id = r.id_in_invoices where "
                           "a.number_doc_orgs starting with 'BENCH-SEC'");
}

void reset(TFbDatabase& db)
{
    exec(db, "update in_invoices_marks m set m.io_status = null, m.io_status_dt = null where m.id_in_invoices_rows in "
             "(select r.id from in_invoices_rows r join in_invoices a on a.id = r.id_in_invoices "
             "where a.number_doc_orgs starting with 'BENCH-SEC')");
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TScaleBenchArgs a;
    int marks = 200000;
    if (!ParseScaleBenchArgs(app.arguments(), a, "bench_status_secondary", {{"marks", &marks}})) return 2;
    try {
        QTemporaryDir dir;
        TFbDatabase db;
        OpenScaleDatabase(&db, a.Path, dir.path(), a.Factor, true);
        const int64_t secondary = prepare(db, marks);
        double ours = 1e300;
        TSecondaryCheckResult r;
        for (int i = 0; i < 3; ++i) {
            reset(db);
            QElapsedTimer t;
            t.start();
            r = CheckMarkStatusSecondary(&db);
            ours = std::min(ours, double(t.nsecsElapsed()) / 1e6);
            if (r.Failed) throw Exception(r.Error);
        }
        const QString isql = QStandardPaths::findExecutable("isql-fb").isEmpty() ? QStringLiteral("isql")
                                                                                   : QStringLiteral("isql-fb");
        const QString script = "set term ^;\n" + MarkStatusSecondarySQL() + "^\nset term ;^\ncommit;\n";
        double ref = 1e300;
        // isql-fb's embedded engine cannot share the file with ours: ours lets go while it runs.
        for (int i = 0; i < 3; ++i) {
            reset(db);
            db.Close();
            ref = std::min(ref, BenchIsqlNet(isql, a.Path, dir.filePath("block.sql"), script));
            db.Open();
        }
        std::printf("марок во вторичных приходах: %lld, проверено: %d, изменено: %d\n", (long long)secondary, r.CheckedCNT,
                    r.ChangedCNT);
        std::printf("CheckMarkStatusSecondary: %.1f мс; isql-fb (тот же блок): %.1f мс; ours/isql = %.2f (цель <= 1.2)\n",
                    ours, ref, ours / ref);
        std::printf("пик памяти: %ld КБ\n", BenchPeakKb());
        return 0;
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
}
