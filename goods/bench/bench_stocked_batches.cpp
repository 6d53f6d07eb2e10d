// bench_stocked_batches: the till's batch query on a shop whose goods are
// mostly sold out, beside the statement that reads every batch.
//
//   bench_stocked_batches [--scale <factor>] [--count <n>] [--runs <r>]
//
// A shop is made in a temporary folder from the schema, the demo shop and the
// scale volume times <factor> (default 0.02: about ten batches a goods
// item), and nine of ten batches of each goods item are sold out (their
// balance set to 0, the tenth kept). For <n> goods items (default 1000, the
// till's scan of a goods ID at the storage with the most batches) each run
// times, in turn for each code and with the side that goes first changing
// from code to code, the engine's part of both statements (kept prepared on
// an open attachment, executed, every row read):
//   - ours: the batches with stock read from the balance index;
//   - today's: every batch of the goods read and those without stock dropped
//     after the joins.
// Before the timing the rows of both are compared for every code (every
// column, every row). Goal: ours <= 0.5 x today's (p50 and mean). Beside
// them, ours for a goods item without batches: what the statement costs
// with no row read at all; and one row of the same columns with nothing read
// from any table (the block's inputs and outputs, its ID set and returned):
// what the engine pays for a row of its width alone.
// After the timing, each of the four is run once more for every code between
// two snapshots of what the attachment read: the records of each table (by
// an index / in the table's order) and the page fetches (and reads from
// disk) of one execution.
#include "core/bench/BenchMemory.h"
#include "db/FbClient.h"
#include "db/demo/ScaleBenchArgs.h"
#include "goods/CardsQuery.h"
#include "goods/bench/BenchShop.h"
#include "goods/testing/CardsQueryCompare.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <vector>


int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TScaleBenchArgs cmd;
    cmd.Factor = 0.02;
    int count = 1000, runs = 2;
    if (!ParseScaleBenchArgs(app.arguments(), cmd, "bench_stocked_batches", {{"count", &count}, {"runs", &runs}}))
        return 2;
    if (!cmd.Path.isEmpty()) {
        std::fprintf(stderr, "bench_stocked_batches makes its own shop (it sells out batches): no --db\n");
        return 2;
    }
    QString path;
    try {
        TScaleBenchShop shop(path, cmd.Factor);
        TFbDatabase& db = shop.DB;
        // Nine of ten batches of each goods item sold out: every batch but
        // the one of each ten in the goods item's order of batches.
        db.ExecuteImmediate(QStringLiteral(
            "execute block as declare g bigint; declare r bigint; declare n integer; begin "
            "for select id from goods into :g do begin n = 0; "
            "for select id from in_invoices_rows where id_goods = :g order by id into :r do begin "
            "if (mod(n, 10) <> 9) then update in_invoices_rows_reg set balance = 0, balance_isnot0 = 0 "
            "where id_in_invoices_rows = :r; n = n + 1; end end end"));
        db.ExecuteImmediate(QStringLiteral(
            "execute block as declare variable n varchar(63); begin for select rdb$index_name from rdb$indices "
            "where coalesce(rdb$system_flag,0)=0 into :n do execute statement 'set statistics index ' || trim(n); end"));
        const int64_t storage = BenchValue(db, QStringLiteral("select first 1 ii.id_storage from in_invoices_rows r join "
                                                              "in_invoices ii on ii.id = r.id_in_invoices group by 1 "
                                                              "order by count(*) desc"))
                                    .ToInt64();
        const int64_t batches = BenchValue(db, QStringLiteral("select count(*) from in_invoices_rows_reg")).ToInt64();
        const int64_t stocked =
            BenchValue(db, QStringLiteral("select count(*) from in_invoices_rows_reg where balance_isnot0 = 1")).ToInt64();
        // The goods items with a batch at that storage, in a random order.
        std::vector<int64_t> goods;
        {
            TFbTransaction tr(nullptr, &db);
            tr.StartTransaction();
            TFbQuery q(nullptr, &tr);
            q.SetSQL(QStringLiteral("select distinct r.id_goods from in_invoices_rows r join in_invoices ii on ii.id = "
                                    "r.id_in_invoices where ii.id_storage = :s"));
            q.SetParamByName(QStringLiteral("s"), Variant(storage));
            q.ExecQuery();
            for (; !q.Eof(); q.Next()) goods.push_back(q.FieldValue(0).ToInt64());
            tr.Commit();
        }
        if (goods.empty()) throw Exception(QStringLiteral("в базе нет партий"));
        std::mt19937 rnd(42);
        std::vector<int64_t> codes;
        for (int i = 0; i < count; ++i) codes.push_back(goods[rnd() % goods.size()]);
        TCardsQuerySettings settings;
        settings.ColumnTypes = CardsQueryColumnTypes(&db);
        const auto request = [storage](int64_t Goods) {
            TCardsQueryRequest r;
            r.FilterType = ctID_GOODS;
            r.FilterCode = QString::number(Goods);
            r.CurrStorage = storage;
            return r;
        };
        std::printf("партий %lld, с остатком %lld; товаров со партиями на складе %zu; кодов %zu (масштаб %.4g)\n",
                    (long long)batches, (long long)stocked, goods.size(), codes.size(), cmd.Factor);

        // The same rows, every column.
        int64_t rows = 0, differences = 0;
        QString first;
        for (const int64_t g : codes) {
            const TCardsFormsDiff d = CompareCardsQueryForms(&db, request(g), settings, &BuildCardsQueryEveryBatch);
            rows += d.Rows;
            if (d.Differences && first.isEmpty()) first = QString::number(g) + QStringLiteral(": ") + d.First;
            differences += d.Differences;
        }
        std::printf("сравнение с запросом по всем партиям: строк %lld, различий %lld\n", (long long)rows,
                    (long long)differences);
        if (!first.isEmpty()) std::printf("  %s\n", qPrintable(first));
        std::fflush(stdout);

        TFbTransaction tr(nullptr, &db);
        tr.SetParams(false, false, true);
        std::map<QString, std::unique_ptr<TFbQuery>> kept;
        const auto run = [&](int64_t Goods, bool Ours) {
            const TCardsQueryStatement st =
                Ours ? BuildCardsQuery(request(Goods), settings) : BuildCardsQueryEveryBatch(request(Goods), settings);
            return RunKeptStatement(tr, kept, st.SQL, {st.Params.begin(), st.Params.end()});
        };
        // each statement prepared once beforehand
        run(codes.front(), true);
        run(codes.front(), false);
        // a goods item without batches: what the statement costs with no row to read
        const int64_t none = BenchValue(db, QStringLiteral("select max(id) + 1 from goods")).ToInt64();
        run(none, true);
        // one row of the same columns, nothing read from any table
        const auto oneRow = [&](int64_t Goods) {
            const TCardsQueryStatement st = BuildCardsQuery(request(Goods), settings);
            const QString sql = CardsBlockHead(st.SQL) + QStringLiteral("  ID = :P_ID_GOODS;\n  suspend;\nend");
            return RunKeptStatement(tr, kept, sql, {st.Params.begin(), st.Params.end()});
        };
        oneRow(codes.front());
        // what one execution of each reads, over all the codes
        const auto reads = [&](const std::function<double(int64_t)>& Run) {
            const TBenchReads before = TBenchReads::Take(db);
            for (const int64_t g : codes) Run(g);
            return TBenchReads::Take(db).Since(before, int64_t(codes.size()));
        };
        for (int round = 1; round <= runs; ++round) {
            TBenchTimes ours, today, empty, row;
            for (size_t k = 0; k < codes.size(); ++k) {
                const bool oursFirst = (k + size_t(round)) % 2 == 0;
                for (int side = 0; side < 2; ++side) {
                    const bool isOurs = (side == 0) == oursFirst;
                    (isOurs ? ours : today).ms.push_back(run(codes[k], isOurs));
                }
                empty.ms.push_back(run(none, true));
                row.ms.push_back(oneRow(codes[k]));
            }
            std::printf("прогон %d (загрузка машины %s):\n", round, BenchLoadAverage().constData());
            std::printf("  наш (партии с остатком по индексу остатков)  p50 %7.3f мс  p95 %7.3f мс  среднее %7.3f мс\n",
                        ours.pct(0.5), ours.pct(0.95), ours.mean());
            std::printf("  сегодняшний (все партии, отбор после связей) p50 %7.3f мс  p95 %7.3f мс  среднее %7.3f мс\n",
                        today.pct(0.5), today.pct(0.95), today.mean());
            std::printf("  наш для товара без партий (без единой строки)   p50 %7.3f мс  p95 %7.3f мс  среднее %7.3f мс\n",
                        empty.pct(0.5), empty.pct(0.95), empty.mean());
            std::printf("  одна строка тех же столбцов без чтения таблиц  p50 %7.3f мс  p95 %7.3f мс  среднее %7.3f мс\n",
                        row.pct(0.5), row.pct(0.95), row.mean());
            std::printf("  наш / сегодняшний: p50 %.2f, p95 %.2f, среднее %.2f (цель <= 0.5)\n",
                        ours.pct(0.5) / std::max(1e-9, today.pct(0.5)), ours.pct(0.95) / std::max(1e-9, today.pct(0.95)),
                        ours.mean() / std::max(1e-9, today.mean()));
            std::printf("  за одно выполнение (записей таблиц по индексу/по порядку; страниц):\n");
            std::printf("    наш:            %s\n", qPrintable(reads([&](int64_t g) { return run(g, true); })));
            std::printf("    сегодняшний:    %s\n", qPrintable(reads([&](int64_t g) { return run(g, false); })));
            std::printf("    без партий:     %s\n", qPrintable(reads([&](int64_t) { return run(none, true); })));
            std::printf("    одна строка:    %s\n", qPrintable(reads(oneRow)));
            std::fflush(stdout);
        }
        kept.clear();
        return differences == 0 ? 0 : 1;
    } catch (const Exception& e) {
        std::fprintf(stderr, "ошибка: %s\n", qPrintable(e.Message()));
        return 1;
    }
}
