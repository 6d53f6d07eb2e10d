// bench_pricing: pricing a large incoming invoice by fixed prices and
// alternative groups ("Расценка по значениям фикс.цен и альт.групп").
//
//   bench_pricing [--db <database>] [--scale <factor>] [--rows <n>] [--repeat <rounds>]
//
// Without --db a database is made in a temporary folder from the schema, the
// demo shop and the scale volume times <factor> (default 0.01). An invoice of
// <n> rows (default 1000) is filled in memory with goods of which a third
// are linked to a priced goods group and a tenth have a fixed price, then
// priced. In the same run the ceiling through our own Firebird layer: the
// same <n> group-price look-ups (fixed price, the goods' groups, the group's
// band) as statements prepared once in one read transaction, no dataset.
// Each figure is the median of <rounds> (default 3) rounds. Goal: pricing
// <= 1.5 times the ceiling.
#include "core/ClientDataSet.h"
#include "db/FbClient.h"
#include "db/demo/DemoData.h"
#include "docs_in/InInvoiceDoc.h"
#include "docs_in/InInvoicePricing.h"
#include "docs_in/bench/InvoiceBench.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The run prepares a database, adds group links and fixed prices to it, fills an invoice in memory
// and then times two ways of pricing the same rows. The goods, purchase price and current sale
// price are copied into plain Row values, so Ceiling can work from SQL alone. Each round times
// Ceiling and then PriceByAltGroups on the one document, and Median turns the rounds into a figure
// per side. The links and prices must be committed before the timing, and the current sale prices
// read before the first pricing, because pricing writes to the same PRICE_OUT column.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // For an even count this is the upper of the two middle values: 3 values give index 1, 4 give
    // index 2. The vector must not be empty, which main ensures by keeping the rounds at 1 or
    // more.
    return v[v.size() / 2];
}

// Main fills this by position, so the order of the fields matters. Price is the base for the
// percent and also selects the band.
struct Row {
    int64_t Goods;
    Currency Price;
    Currency Current;  // the sale price before (kept without a rule)
};

// The look-ups bare: the same statements, prepared once, one transaction.
double Ceiling(TFbDatabase& db, const std::vector<Row>& rows, int64_t storage, Currency& Total)
{
    // The clock covers preparing the four statements and the commit as well as the look-ups.
    QElapsedTimer t;
    t.start();
    TFbTransaction tr(nullptr, &db);
    tr.SetParams(false, false, false);
    tr.StartTransaction();
    TFbQuery fixed(nullptr, &tr), groups(nullptr, &tr), band(nullptr, &tr), plain(nullptr, &tr);
    // A missing date or storage means no limit, and a zero or null price does not count as a rule.
    // A rule for the goods itself beats one for its group, then one for this storage beats a
    // general one, then the lowest id wins.
    fixed.SetSQL(QStringLiteral("select first 1 f.fixedprice from goods_fixed_prices f where coalesce(f.fixedprice, 0) <> 0 "
                                "and (f.date_start is null or f.date_start <= current_date) "
                                "and (f.date_end is null or f.date_end >= current_date) "
                                "and (f.id_storage is null or f.id_storage = ?) "
                                "and (f.id_goods = ? or f.id_goods_groups in "
                                "(select r.id_goods_groups from goods_groups_ref r where r.id_goods = ?)) "
                                "order by iif(f.id_goods is null, 1, 0), iif(f.id_storage is null, 1, 0), f.id"));
    // The order decides the price, since the loop below stops at the first group that yields a
    // percent.
    groups.SetSQL(QStringLiteral("select r.id_goods_groups from goods_groups_ref r join goods_groups g on g.id = r.id_goods_groups "
                                 "where r.id_goods = ? and coalesce(g.isdisabled, 0) = 0 order by g.id_goods_groups_cat, g.id"));
    // A band of this storage comes before a general one, then a limited band before an unlimited
    // one (max_price 0 or null), then the smallest limit that still covers the price. With limits
    // 50, 100 and 0 in one storage, a price of 60 takes the 100 band and a price of 120 takes the
    // 0 band.
    band.SetSQL(QStringLiteral("select first 1 a.price_percent from goods_groups_attribs a where a.id_goods_groups = ? "
                               "and (a.id_storage = ? or a.id_storage is null) "
                               "and (coalesce(a.max_price, 0) = 0 or a.max_price >= ?) and a.price_percent is not null "
                               "order by iif(a.id_storage is null, 1, 0), iif(coalesce(a.max_price, 0) = 0, 1, 0), a.max_price"));
    plain.SetSQL(QStringLiteral("select price_percent from goods_groups where id = ?"));
    // Starting from zero on each call leaves the caller with the sum of the last round, not of all
    // rounds.
    Total = Currency();
    for (const Row& r : rows) {
        fixed.SetParam(0, Variant(storage));
        fixed.SetParam(1, Variant(r.Goods));
        fixed.SetParam(2, Variant(r.Goods));
        fixed.ExecQuery();
        Currency p = r.Current;
        const bool isFixed = !fixed.Eof();
        if (isFixed) p = fixed.FieldValue(0).ToCurrency();
        fixed.Close();
        if (!isFixed) {
            groups.SetParam(0, Variant(r.Goods));
            groups.ExecQuery();
            // The groups are read to the end first, so this cursor is already closed when the loop
            // over them breaks off early.
            std::vector<int64_t> gs;
            while (!groups.Eof()) {
                gs.push_back(groups.FieldValue(0).ToInt64());
                groups.Next();
            }
            groups.Close();
            for (int64_t g : gs) {
                band.SetParam(0, Variant(g));
                band.SetParam(1, Variant(storage));
                band.SetParam(2, Variant(r.Price.ToDouble()));
                band.ExecQuery();
                // A negative value means no percent found yet and leads on to the group's own
                // percent. Zero is a valid result and gives the purchase price itself.
                double pct = -1;
                if (!band.Eof()) pct = band.FieldValue(0).ToDouble();
                band.Close();
                if (pct < 0) {
                    plain.SetParam(0, Variant(g));
                    plain.ExecQuery();
                    if (!plain.Eof() && !plain.FieldIsNull(0)) pct = plain.FieldValue(0).ToDouble();
                    plain.Close();
                }
                if (pct >= 0) {
                    // The price is rounded to hundredths, halves away from zero, and then scaled
                    // to the raw unit. A price of 21 with 12.5 percent gives 2362.5, rounded to
                    // 2363, so 23.63.
                    p = Currency::FromRaw(int64_t(std::llround(r.Price.ToDouble() * (1 + pct / 100) * 100.0)) * 100);
                    break;
                }
            }
        }
        Total += p;
    }
    tr.Commit();
    return double(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString path;
    double factor = 0.01;
    int rowsWanted = 1000, repeat = 3;
    // An option given last without its value fails the size test and ends in the usage message
    // with code 2, like an unknown one.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--db") && i + 1 < args.size()) path = args[++i];
        else if (args[i] == QLatin1String("--scale") && i + 1 < args.size()) factor = args[++i].toDouble();
        else if (args[i] == QLatin1String("--rows") && i + 1 < args.size()) rowsWanted = args[++i].toInt();
        else if (args[i] == QLatin1String("--repeat") && i + 1 < args.size()) repeat = std::max(1, args[++i].toInt());
        else {
            std::fprintf(stderr, "usage: bench_pricing [--db <database>] [--scale <factor>] [--rows <n>] [--repeat <rounds>]\n");
            return 2;
        }
    }
    try {
        // Declared before the database, so it is destroyed after it: the attachment is gone before
        // the folder is removed.
        QTemporaryDir dir;
        TFbDatabase db;
        OpenScaleDatabase(&db, path, dir.path(), factor, true);
        const int64_t storage = BenchScalar(db, QStringLiteral("select id from orgs where code = 'ST1'"));
        const int64_t group = BenchScalar(db, QStringLiteral("select id from goods_groups where code = '0101'"));
        // A third of the goods in the priced group, a tenth with a fixed price.
        {
            TFbTransaction tr(nullptr, &db);
            tr.StartTransaction();
            TFbQuery q(nullptr, &tr);
            // The second placeholder occurs twice and one arg call fills both. Goods already in
            // the group are left out, so no link is doubled. The newest ids are taken first, as in
            // the invoice's own select, so that the linked goods are among its rows.
            q.SetSQL(QStringLiteral("insert into goods_groups_ref (id_goods, id_goods_groups) select first %1 g.id, %2 from goods g "
                                    "where mod(g.id, 3) = 0 and not exists (select 1 from goods_groups_ref r where r.id_goods = g.id "
                                    "and r.id_goods_groups = %2) order by g.id desc")
                         .arg(rowsWanted)
                         .arg(group));
            q.ExecQuery();
            // Only goods and price are given. For 1000 rows this makes 100 prices, on ids ending
            // in 1. An id such as 21 is also divisible by 3, and there the fixed price goes before
            // the group.
            q.SetSQL(QStringLiteral("insert into goods_fixed_prices (id_goods, fixedprice) select first %1 g.id, 99 from goods g "
                                    "where mod(g.id, 10) = 1 order by g.id desc")
                         .arg(rowsWanted / 10));
            q.ExecQuery();
            tr.Commit();
        }
        TSilentPrompt prompt;
        TInInvoiceDoc d(&db, nullptr);
        d.SetPrompt(&prompt);
        d.SetUser(BenchUser());
        d.NoDialog = true;
        d.Header.IDStorage = storage;
        d.Header.IDOrgs = BenchScalar(db, QStringLiteral("select id from orgs where code = 'SUP1'"));
        d.Header.IDDocReasons = BenchScalar(db, QStringLiteral("select id from doc_reasons where code = 'IN'"));
        if (!d.OpenInvoice(0, -1)) return 1;
        std::vector<Row> rows;
        {
            TFbTransaction tr(nullptr, &db);
            tr.StartTransaction();
            TFbQuery q(nullptr, &tr);
            q.SetSQL(QStringLiteral("select first %1 id from goods order by id desc").arg(rowsWanted));
            q.ExecQuery();
            int i = 0;
            while (!q.Eof()) {
                // Prices run from 20 to 169 and start again at row 150, so that different bands
                // can be met. Current stays zero until the invoice has been filled.
                rows.push_back({q.FieldValue(0).ToInt64(), Currency::FromInt(20 + (i++ % 150)), Currency()});
                q.Next();
            }
            q.Close();
            tr.Commit();
        }
        d.BeginReads();
        for (const Row& r : rows) {
            d.AppendRow();
            d.SetGoods(r.Goods);
            d.TaThis.FieldByName(QStringLiteral("QUANTITY"))->SetAsLargeInt(10);
            d.TaThis.FieldByName(QStringLiteral("PRICE"))->SetAsCurrency(r.Price);
            d.PostRow();
        }
        d.EndReads();
        {
            // Rows are matched by position, so the dataset must hold one row for each entry, in
            // the order they were appended.
            size_t i = 0;
            for (d.TaThis.First(); !d.TaThis.Eof(); d.TaThis.Next())
                rows[i++].Current = d.TaThis.FieldByName(QStringLiteral("PRICE_OUT"))->AsCurrency();
        }
        std::printf("накладная: %d строк\n", int(rows.size()));
        Currency total;
        Ceiling(db, rows, storage, total);  // warms the caches
        std::vector<double> ceil, run;
        Currency priced;
        for (int round = 0; round < repeat; ++round) {
            ceil.push_back(Ceiling(db, rows, storage, total));
            QElapsedTimer t;
            t.start();
            // Every round prices the same document, so from the second round on the rows already
            // carry the prices of the round before.
            TInInvoicePricing(d).PriceByAltGroups(0);
            run.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        // Both sums come from the last round and are printed side by side for the reader. Neither
        // they nor the ratio affect the exit code.
        priced = Currency();
        for (d.TaThis.First(); !d.TaThis.Eof(); d.TaThis.Next()) priced += d.TaThis.FieldByName(QStringLiteral("PRICE_OUT"))->AsCurrency();
        const double c = Median(ceil), r = Median(run);
        std::printf("расценка по фикс. ценам и альт. группам: %.1f ms\n", r);
        std::printf("те же поиски напрямую через наш слой Firebird: %.1f ms\n", c);
        std::printf("сумма цен: расценка %.2f, напрямую %.2f\n", priced.ToDouble(), total.ToDouble());
        std::printf("отношение %.2f (цель <= 1.5)\n", r / c);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
