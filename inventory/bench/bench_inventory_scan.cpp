// bench_inventory_scan: one goods-barcode scan on a sheet of 100,000 rows
// (the sheet searched, the rows of the barcode counted, one unit added in
// the database, the row read again), with the automatic totals off and on,
// beside the outside references of the same run: the bare update of one row
// by its key and the bare totals select, through our Firebird layer.
//
//   bench_inventory_scan [--db <database>] [--scale <factor>] [--rows <n>] [--scans <n>]
//
// Goals: a scan without totals within 3x the bare update; the totals a scan
// adds within 1.2x the bare totals select. Medians of --scans scans each.
#include "core/ClientDataSet.h"
#include "datamodule/Statements.h"
#include "datamodule/bench/ScaleBench.h"
#include "inventory/InventoryCount.h"
#include "inventory/InventoryDoc.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
}  // namespace

int main(int argc, char** argv)
{
    int rows = 100000, scans = 200;
    return RunScaleBench(argc, argv, "bench_inventory_scan", 0.001, {{"rows", &rows}, {"scans", &scans}}, [&](TScaleBenchRun& Run) {
        TStatements& st = Run.DM->get()->Statements();
        const int64_t storage = st.QueryValue(QStringLiteral("select min(id) from orgs where is_storage = 1")).ToInt64();
        const int64_t inv = st.ExecSQL(QStringLiteral("insert into inventories (id_storage, date_doc, name, doc_status)"
                                                      " values (:s, current_date, 'СКАН-бенч', 0) returning id"),
                                       {Variant(storage)})
                                .ToInt64();
        st.ExecSQL(QStringLiteral("execute block (inv bigint = :inv, n integer = :n) as declare i integer = 0; declare g bigint;"
                                  " begin select min(id) from goods into g; while (i < n) do begin"
                                  " insert into inventories_rows (id_inventories, id_goods, barcode, name, balance, balance_real, price, price_in)"
                                  " values (:inv, :g, 'B' || lpad(:i, 9, '0'), 'Товар ' || :i, 1000000, 0, 10, 7); i = i + 1; end end"),
                   {Variant(inv), Variant(int64_t(rows))});
        TClientDataSet sheet;
        CreateInventoryTable(&sheet);
        LoadInventoryRows(&sheet, inv, false, nullptr);
        sheet.SetIndexFieldNames(InventoryOrderFields(2));
        std::printf("лист: %d строк\n", sheet.RecordCount());

        std::mt19937 rnd(7);
        std::uniform_int_distribution<int> pick(0, rows - 1);
        auto code = [&] { return QStringLiteral("B") + QString::number(pick(rnd)).rightJustified(9, QLatin1Char('0')); };
        auto runScans = [&](bool totals) {
            TInventoryScanner s(&sheet, inv);
            s.RowChanged = [&](int64_t id) {
                RefreshInventoryRow(&sheet, id, false);
                if (totals) (void)InventoryTotals(inv);
            };
            std::vector<double> t;
            for (int i = 0; i < scans; ++i) {
                const QString c = code();
                QElapsedTimer e;
                e.start();
                s.Scan(c);
                t.push_back(double(e.nsecsElapsed()) / 1e6);
            }
            return median(t);
        };
        const double scanOff = runScans(false);
        const double scanOn = runScans(true);

        std::vector<double> upd, sel;
        for (int i = 0; i < scans; ++i) {
            const int64_t id = st.QueryValue(QStringLiteral("select id from inventories_rows where id_inventories = :i and barcode = :b"),
                                             {Variant(inv), Variant(code())})
                                   .ToInt64();
            QElapsedTimer e;
            e.start();
            st.ExecSQL(QStringLiteral("update inventories_rows set balance_real = balance_real + 1 where id = :id"), {Variant(id)});
            upd.push_back(double(e.nsecsElapsed()) / 1e6);
            e.restart();
            (void)st.QueryValues(InventoryTotalsSQL(), {Variant(inv)});
            sel.push_back(double(e.nsecsElapsed()) / 1e6);
        }
        const double bareUpd = median(upd), bareSel = median(sel);
        const double totals = scanOn - scanOff;
        std::printf("скан без итогов: %.3f мс; голый update по ключу: %.3f мс; отношение %.2f (цель <= 3)\n", scanOff, bareUpd,
                    bareUpd > 0 ? scanOff / bareUpd : 0);
        std::printf("скан с итогами: %.3f мс; итоги в скане: %.3f мс; голый select итогов: %.3f мс; отношение %.2f (цель <= 1.2)\n", scanOn,
                    totals, bareSel, bareSel > 0 ? totals / bareSel : 0);
        st.ExecSQL(QStringLiteral("delete from inventories where id = :id"), {Variant(inv)});
    });
}
