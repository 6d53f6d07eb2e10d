// bench_inventory_fill: generating an inventory sheet for the storage that
// holds most batches of the scale shop, and opening it, beside the outside
// references of the same run.
//
//   bench_inventory_fill [--db <database>] [--scale <factor>]
//
// Without --db a scale shop is made (OpenScaleDatabase; factor 1 holds
// 1,000,000 batches). Generation (mode 0, one server-side block with a
// progress row per batch, read by our layer) is compared with a single
// set-based "insert ... select" of the same rows through our layer (goal
// <= 2x); opening (the load select copied into the sheet's local table with
// its calculated columns) with the bare load select run by isql-fb, its output thrown
// away (best of two, less its start and attachment; goal <= 1.5x). Each sheet is written
// in a transaction that is rolled back or deleted afterwards.
#include "core/ClientDataSet.h"
#include "db/DBThread.h"
#include "db/FbClient.h"
#include "db/bench/BenchDb.h"
#include "db/demo/DemoData.h"
#include "db/demo/ScaleBenchArgs.h"
#include "inventory/InventoryDoc.h"
#include "inventory/InventoryGenerate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {
// The sheet's loader attaches as the benchmark does.
class TBenchDM : public IDBThreadDM {
public:
    explicit TBenchDM(TFbDatabase* DB) : m_db(DB) {}
    void SetLoginParams(TFbDatabase* DB) override { DB->AssignConnectionParams(*m_db); }

private:
    TFbDatabase* m_db;
};

int64_t newInventory(TFbDatabase& db, int64_t Storage, const QString& Name)
{
    TFbTransaction tr(nullptr, &db);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QStringLiteral("insert into inventories (id_storage, date_doc, name, doc_status) values (:s, current_date, :n, 0) returning id"));
    q.SetParamByName(QStringLiteral("s"), Variant(Storage));
    q.SetParamByName(QStringLiteral("n"), Variant(Name));
    q.ExecQuery();
    const int64_t id = q.FieldValue(0).ToInt64();
    tr.Commit();
    return id;
}

void exec(TFbDatabase& db, const QString& sql, int64_t ID)
{
    TFbTransaction tr(nullptr, &db);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(sql);
    q.SetParamByName(QStringLiteral("ID"), Variant(ID));
    q.ExecQuery();
    tr.Commit();
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TScaleBenchArgs cmd;
    cmd.Factor = 1.0;
    if (!ParseScaleBenchArgs(app.arguments(), cmd, "bench_inventory_fill")) return 2;
    try {
        QTemporaryDir dir;
        TFbDatabase db;
        OpenScaleDatabase(&db, cmd.Path, dir.path(), cmd.Factor, true);
        TBenchDM dm(&db);
        SetDBThreadDM(&dm);
        const int64_t storage = BenchScalar(db, QStringLiteral(
            "select first 1 i.id_storage from in_invoices i join in_invoices_rows ir on ir.id_in_invoices = i.id"
            " group by i.id_storage order by count(*) desc"));
        // The yardstick: one set-based insert of the same rows, rolled back.
        const int64_t refInv = newInventory(db, storage, QStringLiteral("bench-ref"));
        double reference = 0;
        int64_t refRows = 0;
        {
            TFbTransaction tr(nullptr, &db);
            tr.StartTransaction();
            TFbQuery q(nullptr, &tr);
            q.SetSQL(InventoryRowsInsertSelectSQL());
            q.SetParamByName(QStringLiteral("ID_INVENTORIES"), Variant(refInv));
            q.SetParamByName(QStringLiteral("ID_STORAGE"), Variant(storage));
            QElapsedTimer t;
            t.start();
            q.ExecQuery();
            refRows = q.RowsAffected();
            reference = double(t.nsecsElapsed()) / 1e6;
            tr.Rollback();
        }
        exec(db, QStringLiteral("delete from inventories where id = :ID"), refInv);
        // Ours: the generation block on an attachment of its own, as the window runs it.
        const int64_t inv = newInventory(db, storage, QStringLiteral("bench"));
        QElapsedTimer t;
        t.start();
        GenerateInventory(0, nullptr, inv);
        const double generation = double(t.nsecsElapsed()) / 1e6;
        const int64_t rows = BenchScalar(db, QStringLiteral("select count(*) from inventories_rows where id_inventories = ") +
                                                 QString::number(inv));
        // Opening: the rows into the sheet's table with its calculated columns.
        TClientDataSet table;
        CreateInventoryTable(&table);
        t.restart();
        LoadInventoryRows(&table, inv, false, nullptr);
        const double opening = double(t.nsecsElapsed()) / 1e6;
        const int loaded = table.RecordCount();
        table.Close();
        SetDBThreadDM(nullptr);
        db.Close();
        // The bare select, its output thrown away, less isql's start and attachment.
        const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
        double bare = 0;
        if (!isql.isEmpty()) {
            const QString script = InventoryLoadSQL(false, false).replace(QStringLiteral(":ID"), QString::number(inv)) +
                                   QStringLiteral(";\n");
            bare = BenchIsqlNet(isql, cmd.Path, dir.filePath(QStringLiteral("load.sql")), script);
            bare = std::min(bare, BenchIsqlNet(isql, cmd.Path, dir.filePath(QStringLiteral("load.sql")), script));
        }
        db.Open();
        exec(db, QStringLiteral("delete from inventories where id = :ID"), inv);
        std::printf("Инвентаризация склада %lld (%s), нагрузка: см. uptime\n", static_cast<long long>(storage), qPrintable(cmd.Path));
        std::printf("Генерация: %lld строк за %.1f мс; insert ... select тех же строк (%lld): %.1f мс; отношение %.2f (цель <= 2)\n",
                    static_cast<long long>(rows), generation, static_cast<long long>(refRows), reference,
                    reference > 0 ? generation / reference : 0.0);
        std::printf("Открытие: %d строк за %.1f мс; голый select в isql-fb: %.1f мс; отношение %.2f (цель <= 1.5)\n", loaded, opening,
                    bare, bare > 0 ? opening / bare : 0.0);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
