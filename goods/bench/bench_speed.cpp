// bench_speed: the sales-speed calculation of one storage on the scale shop.
//
//   bench_speed [--db <database>] [--scale <factor>] [--storage <id>]
//
// Without --db a database is made in a temporary folder from the schema, the
// demo shop and the scale volume times <factor> (default 0.01). It times
// CheckSpeedInfo for the storage with the most outgoing documents (or the one
// given), which writes the local file, beside isql-fb running the same
// execute block to /dev/null. Goal: <= 1.2 x isql-fb (the client adds only
// the shares and the groups). Peak memory is the process's high-water mark.
#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/DataFolder.h"
#include "db/DBThread.h"
#include "db/FbClient.h"
#include "db/demo/DemoData.h"
#include "goods/SpeedInfo.h"
#include "goods/bench/BenchShop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>


int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString path;
    double factor = 0.01;
    int64_t storage = 0;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--db") && i + 1 < args.size()) path = args[++i];
        else if (args[i] == QLatin1String("--scale") && i + 1 < args.size()) factor = args[++i].toDouble();
        else if (args[i] == QLatin1String("--storage") && i + 1 < args.size()) storage = args[++i].toLongLong();
        else {
            std::fprintf(stderr, "usage: bench_speed [--db <database>] [--scale <factor>] [--storage <id>]\n");
            return 2;
        }
    }
    try {
        QTemporaryDir dir;
        SetAppFileName(dir.filePath(QStringLiteral("bench_speed")));
        TFbDatabase db;
        OpenScaleDatabase(&db, path, dir.path(), factor, true);
        TBenchDM dm(&db);
        SetDBThreadDM(&dm);
        SetAccessRightCheck([](const QString&) { return true; });  // the bench runs as the administrator
        if (storage == 0)
            storage = BenchValue(db, QStringLiteral("select first 1 id_storage from out_invoices group by 1 order by count(*) desc")).ToInt64();
        const int64_t goods = BenchValue(db, QStringLiteral("select count(*) from goods")).ToInt64();

        QElapsedTimer t;
        t.start();
        CheckSpeedInfo(storage, static_cast<TMyWait*>(nullptr));
        const double ours = double(t.nsecsElapsed()) / 1e6;
        const long peak = BenchPeakKb();
        TClientDataSet file;
        file.LoadFromFile(GetSpeedTableName(storage));

        double isqlMs = 0, base = 0;
        const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
        if (!isql.isEmpty() && !path.contains(u':')) {
            db.Close();
            base = BenchIsqlBaseline(isql, path, dir.path());
            // The same block; its one input parameter becomes a local with the default value.
            QString block = SpeedInfoSQL(TSpeedInfoParams(), storage);
            block.replace(QStringLiteral("execute block(MIN_BALANCE TDBL = :MIN_BALANCE)"), QStringLiteral("execute block"));
            block.replace(QStringLiteral("\nas\n"), QStringLiteral("\nas\ndeclare MIN_BALANCE TDBL = 0;\n"));
            isqlMs = BenchIsql(isql, path, dir.filePath(QStringLiteral("speed.sql")),
                               QStringLiteral("set term ^ ;\n") + block + QStringLiteral("^\nset term ; ^\ncommit;\n"));
        }
        std::printf("Товаров %lld; склад %lld; строк в файле %d (%lld байт)\n", (long long)goods,
                    (long long)storage, file.RecordCount(), (long long)QFileInfo(GetSpeedTableName(storage)).size());
        std::printf("%-44s %9.1f ms\n", "CheckSpeedInfo (query, shares, groups, file)", ours);
        if (isqlMs > 0) {
            std::printf("%-44s %9.1f ms\n", "isql-fb, the same execute block to /dev/null", isqlMs);
            std::printf("%-44s %9.1f ms\n", "isql-fb start+attach+trivial select", base);
            std::printf("ratio CheckSpeedInfo / (isql-fb less its start)   %.2f  (goal <= 1.2); with isql's start %.2f\n",
                        ours / std::max(1.0, isqlMs - base), ours / isqlMs);
        }
        std::printf("peak memory %ld KB\n", peak);
        SetDBThreadDM(nullptr);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
