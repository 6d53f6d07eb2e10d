// bench_goods_open: the goods window ("Справочник товаров") on the scale shop.
//
//   bench_goods_open [--db <database>] [--scale <factor>] [--runs <n>] [--sql]
//
// Without --db a database is made in a temporary folder from the schema, the
// demo shop and the scale volume times <factor> (default 1: 100,000 goods).
// With the storage "Аптека №1 — торговый зал" chosen, each run (default 2):
//   - the floor: the window's statement fetched bare in the same process;
//   - opening the window's list: the time to its first screen of rows in
//     the grid, to all rows in the window's local copy, the longest stop of
//     the window meanwhile and the peak memory of the open per row;
//   - a search keystroke's re-read ("аспирин") beside its own floor;
//   - one refresh pass over 40 visible rows, against the 5,000 ms interval.
// The engine's page cache is touched whole before each clock, as after a
// session's first reads (gridviews/bench/ListWindowBench.h). Each with the
// machine's load. Goals: the first screen within 1 s; all rows
// <= 1.5 x the floor; <= 600 bytes a row; a refresh pass <= 5 % of the interval.
#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "datamodule/DataModule.h"
#include "datamodule/bench/BenchDataModule.h"
#include "db/FbClient.h"
#include "db/bench/BenchDb.h"
#include "db/SchemaScripts.h"
#include "db/demo/DemoData.h"
#include "goods/gui/GoodsForms.h"
#include "goods/gui/GoodsRefForm.h"
#include "gridviews/ZnDBGrid.h"
#include "gridviews/bench/ListWindowBench.h"
#include "refbooks/RefElement.h"
#include "refbooks/gui/RefbooksForms.h"
#include "settings/AppIniFile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString path;
    double factor = 1;
    int runs = 2;
    bool printSql = false;  // --sql: the window's statement is printed too
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--db") && i + 1 < args.size()) path = args[++i];
        else if (args[i] == QLatin1String("--scale") && i + 1 < args.size()) factor = args[++i].toDouble();
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size()) runs = qMax(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--sql")) printSql = true;
        else {
            std::fprintf(stderr, "usage: bench_goods_open [--db <database>] [--scale <factor>] [--runs <n>] [--sql]\n");
            return 2;
        }
    }
    try {
        QTemporaryDir dir;
        {
            TFbDatabase db;
            db.UserName = QStringLiteral("SYSDBA");
            db.Password = qEnvironmentVariable("ISC_PASSWORD");
            if (path.isEmpty()) {
                path = qEnvironmentVariable("ORV_BENCH_KEEP_DB", dir.filePath(QStringLiteral("scale.fdb")));
                db.DatabaseName = path;
                std::printf("Создание базы масштаба %.4g в %s\n", factor, qPrintable(path));
                std::fflush(stdout);
                CreateDatabaseFromScripts(&db, BuiltInSchemaScripts());
                FillDemoShop(&db);
                const TDemoCounts c = FillScaleData(&db, factor, [](const char*) {}, TScaleLoad::Bulk, 3);
                std::printf("товаров %d, партий %d\n", c.Goods, c.Batches);
            } else {
                db.DatabaseName = path;
                db.Open();
            }
            db.ExecuteImmediate(QStringLiteral(
                "execute block as declare variable n varchar(63); begin for select rdb$index_name from rdb$indices "
                "where coalesce(rdb$system_flag,0)=0 into :n do execute statement 'set statistics index ' || trim(n); "
                "end"));
            db.Close();
        }

        auto dm = std::make_unique<TBenchDataModule>(path, dir.path());
        RegisterRefbooksForms();
        RegisterGoodsForms();
        const int64_t storage =
            FibQueryValueDB(QStringLiteral("select id from orgs where code = 'ST1'"), {}, dm->FibDB()).ToInt64();

        auto* w = qobject_cast<tK5RefGoodsForm*>(FindProjectFormClass(QStringLiteral("tK5RefGoodsForm"))->Create(nullptr));
        w->TimerRefreshBalances->stop();
        w->SearchTimer->stop();
        w->SetStorageID(storage);
        w->SearchTimer->stop();
        w->resize(1200, 40 * 24 + 260);  // 40 rows on screen
        w->show();
        QApplication::processEvents();
        w->SearchTimer->stop();

        // The statement of the last read and its parameters.
        auto lastRead = [&] {
            QMap<QString, Variant> params;
            for (const QString& n : w->Element()->GetParamNames()) params.insert(n, w->Element()->GetParam(n));
            return std::make_pair(w->GetSQL(), params);
        };
        auto floorOf = [&](const std::pair<QString, QMap<QString, Variant>>& Read, int64_t* Rows = nullptr) {
            const TBareFetch f = BenchBareFetch(*dm->UIBDB(), Read.first, Read.second);
            if (Rows) *Rows = f.Rows;
            return f.Ms;
        };
        // The list's statement, read once before the first floor (a search
        // leaves its own statement as the last read).
        w->Open();
        const auto list = lastRead();
        if (printSql) std::printf("%s\n", qPrintable(list.first));
        for (int r = 1; r <= runs; ++r) {
            w->EditSubText->blockSignals(true);
            w->EditSubText->clear();
            w->EditSubText->blockSignals(false);
            int64_t floorRows = 0;
            const double floor = floorOf(list, &floorRows);
            w->Table()->Close();  // the open's memory counted, not the last one's reused
            BenchTouchPageCache(*dm->UIBDB(), list.first);  // as the floor's
            const TListWindowRun open =
                BenchListWindow(w->Grid, [&] { w->Open(); }, [&] { return w->IsOpening(); },
                                [&] { return w->Table()->RecordCount(); }, "открытие справочника товаров");
            PrintListWindowRun("Справочник товаров (склад выбран)", r, open, floor);
            if (open.Rows != floorRows)
                std::printf("  строк в окне %d, в голой выборке %lld\n", open.Rows, (long long)floorRows);

            // One refresh pass over the visible rows (40 made visible).
            w->Table()->First();
            QApplication::processEvents();
            QElapsedTimer t;
            t.start();
            w->RefreshBalancesGoods();
            const double refresh = double(t.nsecsElapsed()) / 1e6;
            const int visible = w->Grid->rowAt(w->Grid->viewport()->height() - 1) - qMax(0, w->Grid->rowAt(0)) + 1;

            w->EditSubText->blockSignals(true);
            w->EditSubText->setText(QStringLiteral("аспирин"));
            w->EditSubText->blockSignals(false);
            BenchTouchPageCache(*dm->UIBDB(), list.first);
            t.restart();
            w->Open();
            const double search = double(t.nsecsElapsed()) / 1e6;
            const double searchFloor = floorOf(lastRead());
            std::printf("  поиск «аспирин»: %.1f мс, пол %.1f мс (%.2f); проход обновления %d видимых строк %.1f мс, "
                        "%.2f %% интервала 5000 мс (цель <= 5 %%)\n",
                        search, searchFloor, search / qMax(0.001, searchFloor), visible, refresh, refresh / 50.0);
            std::fflush(stdout);
        }
        w->close();
        delete w;
        EndDBThreads();  // before the shop's database closes
        dm.reset();
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
