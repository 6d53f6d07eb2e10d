// bench_price_load: a supplier's tab-separated price list of 100,000 rows
// loaded by TPriceLoader into an empty price-list header of the scale shop,
// then the same file again, then with 1 % of the prices changed; rows per
// second of each load. In the same run, the reference: isql-fb inserts the
// same TEMP_PRICES rows from a generated SQL script into another header and
// runs the merge procedure (less its start and attachment), for the same
// three states. Prints loader/isql-fb per load (goal >= 0.7: the loader's
// rows per second at least 0.7 of isql-fb's) and checks that the unchanged
// load keeps every prices_rows.ID.
//
//   bench_price_load [--db <database>] [--scale <factor>] [--rows <n>]
#include "db/FbClient.h"
#include "db/bench/BenchDb.h"
#include "db/demo/DemoData.h"
#include "db/demo/ScaleBenchArgs.h"
#include "exchange/PriceLoader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>

namespace {
struct TRow {
    QString Code, Name, Producer, Country;
    double Price;
    int Nds;
    int Amount;
};

std::vector<TRow> makeRows(int n, bool changed)
{
    std::vector<TRow> rows;
    rows.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        TRow r{QStringLiteral("C%1").arg(i), QStringLiteral("Товар %1 табл. %2 мг").arg(i).arg(10 + i % 90),
               QStringLiteral("Производитель %1").arg(i % 700), QStringLiteral("Страна %1").arg(i % 40),
               10 + (i % 5000) / 4.0, i % 3 == 0 ? 20 : 10, 1 + i % 300};
        if (changed && i % 100 == 0) r.Price += 1;
        rows.push_back(r);
    }
    return rows;
}

QStringList tsv(const std::vector<TRow>& rows)
{
    QStringList lines{QStringLiteral("code\tname_goods\tname_producer\tname_country\tprice\tnds\tamount")};
    for (const TRow& r : rows)
        lines << QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7").arg(r.Code, r.Name, r.Producer, r.Country).arg(r.Price).arg(r.Nds).arg(r.Amount);
    return lines;
}

// The statements the loader sends, as one isql-fb script for the header.
QString isqlScript(const std::vector<TRow>& rows, int64_t header)
{
    QString s;
    s.reserve(int(rows.size()) * 260);
    s += QStringLiteral("set count off;\nselect id from prices_headers where id = %1 with lock;\n").arg(header);
    for (const TRow& r : rows)
        s += QStringLiteral("insert into temp_prices(id_prices_headers,code,name_goods,name_producer,name_country,price,price_first,"
                            "nds,ex_rate,price_rtl,quantity,isliveneed,ismarking,gtin,comments,price_registry,formpos) values "
                            "('%1','%2','%3','%4','%5',%6,0,%7,1,0,%8,0,0,'','',0,0);\n")
                 .arg(header)
                 .arg(r.Code, r.Name, r.Producer, r.Country)
                 .arg(r.Price)
                 .arg(r.Nds)
                 .arg(r.Amount);
    s += QStringLiteral("insert into temp_ids(id) values (%1);\nselect count(*) from load_price_from_prices(50);\n"
                        "update or insert into prices_headers_upd(id,update_org,update_internal) values (%1,current_timestamp,"
                        "current_timestamp) matching(id);\ncommit;\n")
             .arg(header);
    return s;
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TScaleBenchArgs a;
    int n = 100000;
    if (!ParseScaleBenchArgs(app.arguments(), a, "bench_price_load", {{"rows", &n}})) return 2;
    const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    try {
        QTemporaryDir dir;
        TFbDatabase db;
        QString path = a.Path;
        OpenScaleDatabase(&db, path, dir.path(), a.Factor, true);
        const int64_t org = BenchScalar(db, QStringLiteral("select min(id) from orgs"));
        auto newHeader = [&] {
            TFbTransaction tr(nullptr, &db);
            tr.StartTransaction();
            TFbQuery q(nullptr, &tr);
            q.SetSQL(QStringLiteral("insert into prices_headers (id_orgs, code) values (:o, 'BENCH') returning id"));
            q.SetParamByName(QStringLiteral("o"), Variant(org));
            q.ExecQuery();
            const int64_t id = q.FieldValue(0).ToInt64();
            q.Close();
            tr.Commit();
            return id;
        };
        const int64_t ours = newHeader(), ref = newHeader();
        const std::vector<TRow> base = makeRows(n, false), changed = makeRows(n, true);
        const QStringList baseLines = tsv(base), changedLines = tsv(changed);
        auto idSum = [&](int64_t h) {
            return BenchValue(db, QStringLiteral("select count(*) || ':' || sum(id) || ':' || max(id) from prices_rows where "
                                                 "id_prices_headers = %1")
                                      .arg(h))
                .ToString();
        };

        TPriceLoader l(&db);
        l.ShowWait = false;
        l.ClearFields();
        l.Field_Code = QStringLiteral("code");
        l.Field_Name_Goods = QStringLiteral("name_goods");
        l.Field_Name_producer = QStringLiteral("name_producer");
        l.Field_Name_country = QStringLiteral("name_country");
        l.Field_Price() = QStringLiteral("price");
        l.Field_NDS = QStringLiteral("nds");
        l.Field_Quantity() = QStringLiteral("amount");
        l.SetID_Price(ours);
        struct Load {
            const char* Name;
            const QStringList* Lines;
            const std::vector<TRow>* Rows;
            double Ours = 0, Ref = 0;
            int Add = 0, Del = 0, Prices = 0;
        };
        Load loads[] = {{"empty header", &baseLines, &base}, {"unchanged", &baseLines, &base}, {"1 % prices changed", &changedLines, &changed}};
        QString before;
        for (Load& ld : loads) {
            if (&ld == &loads[1]) before = idSum(ours);
            QElapsedTimer t;
            t.start();
            l.LoadFromStrings(*ld.Lines);
            ld.Ours = double(t.nsecsElapsed()) / 1e6;
            ld.Add = l.ResultCntAdd();
            ld.Del = l.ResultCntDel();
            ld.Prices = l.ResultCntPrices();
            if (&ld == &loads[1] && idSum(ours) != before) std::printf("FAILED: the unchanged load changed prices_rows IDs\n");
            if (!isql.isEmpty()) {
                db.Close();
                ld.Ref = BenchIsqlNet(isql, path, dir.filePath(QStringLiteral("load.sql")), isqlScript(*ld.Rows, ref));
                db.Open();
            }
        }
        std::printf("rows %d; prices_rows of the loader's header %s, of isql-fb's %s\n", n, qPrintable(idSum(ours)),
                    qPrintable(idSum(ref)));
        std::printf("%-20s %12s %12s %12s %12s %8s  %s\n", "load", "loader ms", "rows/s", "isql-fb ms", "rows/s", "ratio",
                    "added/deleted/prices");
        for (const Load& ld : loads) {
            const double ourRate = n / (ld.Ours / 1000), refRate = ld.Ref > 0 ? n / (ld.Ref / 1000) : 0;
            std::printf("%-20s %12.1f %12.0f %12.1f %12.0f %8.2f  %d/%d/%d (goal >= 0.7)\n", ld.Name, ld.Ours, ourRate, ld.Ref,
                        refRate, refRate > 0 ? ourRate / refRate : 0.0, ld.Add, ld.Del, ld.Prices);
        }
        if (a.Path.isEmpty()) db.DropDatabase();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
