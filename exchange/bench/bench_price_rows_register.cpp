// bench_price_rows_register: the registration of a supplier's price list to
// the goods on the scale shop. A price list of <rows> rows (default 100,000)
// carrying the scaled goods' names is registered through the program's
// background thread (StartAutoRegisterPriceRows: AUTO_REGISTER_CODES_IN_PRICES1,
// a progress line every 50 rows, a commit every 50th line), timed until its
// closing alert; in the same run isql-fb selects the same procedure over a
// second, identical list (less its start and attachment). Prints both times,
// the rows registered by each and the ratio thread / isql-fb (goal <= 1.1).
//
//   bench_price_rows_register [--db <database>] [--scale <factor>] [--rows <n>]
#include "core/ErrorHandler.h"
#include "core/bench/BenchWait.h"
#include "datamodule/DataModule.h"
#include "datamodule/bench/ScaleBench.h"
#include "db/FbClient.h"
#include "db/bench/BenchDb.h"
#include "exchange/PriceRowsRegistration.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <cstdio>

int main(int argc, char** argv)
{
    int rows = 100000;
    return RunScaleBench(argc, argv, "bench_price_rows_register", 0.1, {{"rows", &rows}}, [&](TScaleBenchRun& Run) {
        TScaleDataModule& dm = *Run.DM;
        TFbDatabase* db = Run.DB;
        const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
        const int64_t org = BenchScalar(*db, QStringLiteral("select min(id) from orgs"));
        const int64_t goods = BenchScalar(*db, QStringLiteral("select count(*) from goods"));
        if (goods == 0) throw Exception(QStringLiteral("в базе нет товаров"));
        // The goods' names repeated until the list has its rows.
        QStringList copies;
        for (int64_t i = 0; i * goods < rows; ++i) copies << QStringLiteral("select %1 k from rdb$database").arg(i);
        auto newList = [&] {
            TFbTransaction tr(nullptr, db);
            tr.StartTransaction();
            TFbQuery q(nullptr, &tr);
            q.SetSQL(QStringLiteral("insert into prices_headers (id_orgs, code) values (:o, 'BENCH-REG') returning id"));
            q.SetParam(0, Variant(org));
            q.ExecQuery();
            const int64_t id = q.FieldValue(0).ToInt64();
            q.Close();
            TFbQuery ins(nullptr, &tr);
            ins.SetSQL(QStringLiteral("insert into prices_rows (id_prices_headers, name_original, barcode, price) "
                                      "select first %1 %2, g.name, g.barcode, 10 from goods g cross join (%3) c order by c.k, g.id")
                           .arg(rows)
                           .arg(id)
                           .arg(copies.join(QStringLiteral(" union all "))));
            ins.ExecQuery();
            tr.Commit();
            return id;
        };
        const int64_t ours = newList(), ref = newList();
        auto registered = [&](int64_t h) {
            return BenchScalar(*db, QStringLiteral("select count(*) from prices_rows where id_prices_headers = %1 and id_goods is not null")
                                        .arg(h));
        };

        QString alert;
        SetHintHandler([&alert](const QString& Msg, const QString& Header, int, const QString&, TMsgDlgType) -> QObject* {
            if (Header.trimmed() == QStringLiteral("Регистрация строк в прайс-листах")) alert = Msg;
            return nullptr;
        });
        auto runThread = [&] {
            alert.clear();
            QElapsedTimer t;
            t.start();
            if (!StartAutoRegisterPriceRows(false, {}, 50, 0, ours)) throw Exception(QStringLiteral("поток не запущен"));
            BenchWaitUntil([&] { return !alert.isEmpty(); }, "регистрация строк", 3600 * 1000);
            return double(t.nsecsElapsed()) / 1e6;
        };
        auto runIsql = [&] {
            if (isql.isEmpty()) return 0.0;
            dm->Disconnect();
            const double ms = BenchIsqlNet(isql, Run.Path, Run.Dir.filePath(QStringLiteral("register.sql")),
                                           QStringLiteral("set heading off;\nselect count(*) from auto_register_codes_in_prices1(%1, null, 0, null, 50);\n"
                                                          "commit;\n")
                                               .arg(ref));
            dm->Connect(false);
            return ms;
        };
        // Two rounds: the first with the thread ahead (isql-fb finds the pages
        // warm), the second with isql-fb ahead, the lists made unregistered again.
        std::printf("rows %d, goods %lld\n", rows, (long long)goods);
        std::printf("%-8s %14s %14s %12s %12s %8s\n", "round", "thread ms", "isql-fb ms", "thread reg", "isql reg", "ratio");
        for (int round = 1; round <= 2; ++round) {
            if (round == 2)
                BenchValue(*db, QStringLiteral("execute block as begin update prices_rows set id_goods = null "
                                               "where id_prices_headers in (%1, %2); end")
                                    .arg(ours)
                                    .arg(ref));
            double oursMs = 0, refMs = 0;
            if (round == 1) {
                oursMs = runThread();
                refMs = runIsql();
            } else {
                refMs = runIsql();
                oursMs = runThread();
            }
            const int64_t oursDone = registered(ours), refDone = registered(ref);
            std::printf("%-8d %14.1f %14.1f %12lld %12lld %8.2f%s\n", round, oursMs, refMs, (long long)oursDone, (long long)refDone,
                        refMs > 0 ? oursMs / refMs : 0.0, oursDone == refDone ? "" : " INVALID: the registered rows differ");
        }
        SetHintHandler(nullptr);
        std::printf("thread's last alert: %s; goal: ratio thread / isql-fb <= 1.1\n", qPrintable(alert));
    });
}
