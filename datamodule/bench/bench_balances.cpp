// bench_balances: applying the balance queue on the scale shop.
//
//   bench_balances [--db <database>] [--scale <factor>] [--invoices <n>]
//
// Without --db a database is made in a temporary folder from the schema, the
// demo shop and the scale volume times <factor> (default 0.01). <n> shipped
// incoming invoices (default 1000) are reopened and closed again, which
// queues two entries per row; the database is then copied. The queue of the
// original is applied by SetGoodsBalancesThreaded (its own attachment, in
// the background), less an empty run (its start and attachment: a run on the
// queue before the invoices are reopened); the queue of the copy by the same
// procedure run bare in this process, "select count(*) from
// set_goods_balances" and its commit on an attachment opened and a statement
// prepared beforehand (the procedure's first use, which ours has in its
// empty run; an outside program's start would be most of a short run's
// time). Printed:
// entries per second of both and the ratio of the times (goal <= 1.1).
#include "core/Exceptions.h"
#include "datamodule/Balances.h"
#include "db/FbClient.h"
#include "db/bench/BenchDb.h"
#include "db/SchemaScripts.h"
#include "db/demo/DemoData.h"
#include "db/demo/ScaleBenchArgs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {
int64_t scalar(TFbDatabase& db, const QString& sql)
{
    TFbTransaction tr(nullptr, &db);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(sql);
    q.ExecQuery();
    const int64_t v = q.Eof() || q.FieldIsNull(0) ? 0 : q.FieldValue(0).ToInt64();
    tr.Commit();
    return v;
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    TScaleBenchArgs cmd;
    cmd.Factor = 0.01;
    int invoices = 1000;
    if (!ParseScaleBenchArgs(args, cmd, "bench_balances", {{"invoices", &invoices}})) return 2;
    QString path = cmd.Path;
    const double factor = cmd.Factor;
    try {
        QTemporaryDir dir;
        TFbDatabase db;
        OpenScaleDatabase(&db, path, dir.path(), factor, false);
        if (path.contains(u':') && !path.startsWith(u'/')) {
            std::fprintf(stderr, "a local database file is needed (it is copied)\n");
            return 2;
        }
        // Ours on the queue as it is (empty, or the few entries the shop
        // left): the thread's start and its attachment, detached from a
        // closed database as the run below is.
        db.Close();
        QElapsedTimer t;
        t.start();
        SetGoodsBalancesThreaded(&db, {}, true).get();
        const double oursEmpty = double(t.nsecsElapsed()) / 1e9;
        db.Open();

        // Reopen and close the invoices: each row queues -quantity, then +quantity.
        const QString pick = QStringLiteral("select first %1 id from in_invoices where doc_status = 1 and date_shipping is "
                                            "not null order by id desc")
                                 .arg(invoices);
        db.ExecuteImmediate(QStringLiteral("update in_invoices set doc_status = 2 where id in (") + pick + u')');
        db.ExecuteImmediate(QStringLiteral("update in_invoices set doc_status = 1 where doc_status = 2 and date_shipping "
                                           "is not null"));
        const int64_t entries = scalar(db, QStringLiteral("select count(*) from goods_reg_curr"));
        std::printf("Накладных %d, записей в очереди %lld\n", invoices, (long long)entries);
        db.Close();
        const QString copy = dir.filePath(QStringLiteral("copy.fdb"));
        QFile::remove(copy);
        if (!QFile::copy(path, copy))
            throw Exception(QStringLiteral("не удалось скопировать базу"));

        // Ours, less its empty run.
        t.restart();
        const bool ok = SetGoodsBalancesThreaded(&db, {}, true).get();
        const double ours = double(t.nsecsElapsed()) / 1e9 - oursEmpty;
        db.Open();
        const int64_t left = scalar(db, QStringLiteral("select count(*) from goods_reg_curr"));
        db.Close();

        // The procedure on the copy, its attachment open before the clock starts.
        TFbDatabase copyDB;
        copyDB.AssignConnectionParams(db);
        copyDB.DatabaseName = copy;
        copyDB.Open();
        double reference = 0;
        {
            // The procedure's first use (its text read and compiled) before
            // the clock as well, as ours has it in its empty run.
            TFbTransaction tr(nullptr, &copyDB);
            TFbQuery q(nullptr, &tr);
            tr.StartTransaction();
            q.SetSQL(QStringLiteral("select count(*) from set_goods_balances"));
            q.Prepare();
            tr.Commit();
            t.restart();
            tr.StartTransaction();
            q.ExecQuery();
            q.Close();
            tr.Commit();
            reference = double(t.nsecsElapsed()) / 1e9;
        }
        const int64_t leftCopy = scalar(copyDB, QStringLiteral("select count(*) from goods_reg_curr"));
        copyDB.Close();

        std::printf("SetGoodsBalancesThreaded (без пустого запуска, %.3f с): %s, осталось %lld, %.3f с, %.0f записей/с\n",
                    oursEmpty, ok ? "готово" : "не завершено", (long long)left, ours, double(entries) / ours);
        std::printf("та же процедура на копии в этом процессе: %.3f с, %.0f записей/с, осталось %lld\n", reference,
                    double(entries) / reference, (long long)leftCopy);
        std::printf("ratio ours / procedure  %.2f  (goal <= 1.1; load average %s)\n", ours / reference,
                    BenchLoadAverage().constData());
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
