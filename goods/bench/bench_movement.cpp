// bench_movement: the goods movement load on the scale shop.
//
//   bench_movement [--db <database>] [--scale <factor>] [--days <n>]
//
// Without --db a database is made in a temporary folder from the schema, the
// demo shop and the scale volume times <factor> (default 0.01). For the goods
// item with the most rows it times the whole load of the movement thread
// (union query, copy, totals and the three running balances), once over the
// whole history and once from <n> days before the last document (default 30,
// so that the group balances are asked for), beside isql-fb fetching the same
// union to /dev/null; each the best of three runs. Goal: whole load <= 1.3 x isql-fb. Peak memory is the
// process's high-water mark.
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "db/DBThread.h"
#include "db/FbClient.h"
#include "db/demo/DemoData.h"
#include "db/demo/ScaleBenchArgs.h"
#include "goods/Movement.h"
#include "goods/MovementThread.h"
#include "goods/bench/BenchShop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {
struct TRun {
    double Ms = 0;
    int Rows = 0, Queries = 0;
    QString Closing;
};

TRun load(const TMovementFilter& f)
{
    const TMovementSQL q = BuildMovementSQL(f, true);
    TClientDataSet result;
    auto* th = new TDvigNNThread(true, enFibPlus);
    th->FreeOnTerminate = false;
    th->SQLIn = q.SQLIn;
    th->SQLOut = q.SQLOut;
    th->id_goods = f.IDGoods;
    th->MinDate = f.MinDate;
    th->AddSQL(q.SQL);
    for (auto it = q.Params.cbegin(); it != q.Params.cend(); ++it) th->SetParam(it.key(), it.value());
    th->SetReturnData(&result);
    th->AddField(QStringLiteral("IDPRIMARY"), ftAutoInc, 0, fkData);
    QElapsedTimer t;
    t.start();
    th->Start();
    th->wait();
    TRun r;
    r.Ms = double(t.nsecsElapsed()) / 1e6;
    if (!th->ExceptionMessage().isEmpty()) throw Exception(th->ExceptionMessage());
    r.Rows = result.RecordCount();
    r.Queries = th->BalanceQueries;
    r.Closing = th->ReturnBalance2.AsNormString(1, false);
    QCoreApplication::processEvents();
    delete th;
    return r;
}

// The union with its parameters written in, as isql-fb runs it.
QString literalSQL(const TMovementFilter& f)
{
    TMovementSQL q = BuildMovementSQL(f, true);
    QString sql = q.SQL;
    for (const QString& name : {QStringLiteral("id_goods1"), QStringLiteral("id_goods")})
        sql.replace(u':' + name, QString::number(f.IDGoods));
    if (f.MinDate != 0) {
        int y, m, d;
        DecodeDate(f.MinDate, y, m, d);
        const QString lit = QStringLiteral("'%1-%2-%3'").arg(y).arg(m, 2, 10, QChar(u'0')).arg(d, 2, 10, QChar(u'0'));
        for (const QString& name : {QStringLiteral("min_date1"), QStringLiteral("min_date")}) sql.replace(u':' + name, lit);
    }
    return sql + QStringLiteral(";\n");
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    TScaleBenchArgs cmd;
    cmd.Factor = 0.01;
    int days = 30;
    if (!ParseScaleBenchArgs(args, cmd, "bench_movement", {{"days", &days}})) return 2;
    QString path = cmd.Path;
    const double factor = cmd.Factor;
    try {
        TScaleBenchShop shop(path, factor);
        TFbDatabase& db = shop.DB;
        const QTemporaryDir& dir = shop.Dir;
        const int64_t goods = BenchValue(db, QStringLiteral("select first 1 id_goods from (select id_goods from in_invoices_rows union all "
                                                     "select id_goods from out_invoices_rows) group by 1 order by count(*) desc"))
                                  .ToInt64();
        const int64_t movements = BenchValue(db, QStringLiteral("select (select count(*) from in_invoices_rows) + (select count(*) from "
                                                         "out_invoices_rows) from rdb$database"))
                                      .ToInt64();
        const TDateTime last = BenchValue(db, QStringLiteral("select max(date_doc) from out_invoices")).ToDateTime();
        TMovementFilter all;
        all.IDGoods = goods;
        TMovementFilter period = all;
        period.MinDate = DateOf(last) - days;

        // Each figure is the best of three runs (the first warms the page cache).
        auto best = [](const TMovementFilter& f) {
            TRun r = load(f);
            for (int i = 0; i < 2; ++i) {
                const TRun n = load(f);
                if (n.Ms < r.Ms) r = n;
            }
            return r;
        };
        const TRun wholeRun = best(all);
        const TRun periodRun = best(period);
        const long peak = BenchPeakKb();

        double isqlAll = 0, isqlPeriod = 0, base = 0;
        const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
        if (!isql.isEmpty() && !path.contains(u':')) {
            db.Close();
            auto best = [&](const QString& file, const QString& script) {
                double ms = BenchIsql(isql, path, file, script);
                for (int i = 0; i < 2; ++i) ms = std::min(ms, BenchIsql(isql, path, file, script));
                return ms;
            };
            base = best(dir.filePath(QStringLiteral("empty.sql")), QStringLiteral("select 1 from rdb$database;\n"));
            isqlAll = best(dir.filePath(QStringLiteral("whole.sql")), literalSQL(all));
            isqlPeriod = best(dir.filePath(QStringLiteral("days.sql")), literalSQL(period));
        }
        std::printf("Движений в базе %lld; товар %lld\n", (long long)movements, (long long)goods);
        std::printf("%-44s %9.1f ms  rows %7d  balance queries %d  closing %s\n", "whole history: load and all stages",
                    wholeRun.Ms, wholeRun.Rows, wholeRun.Queries, qPrintable(wholeRun.Closing));
        std::printf("%-44s %9.1f ms  rows %7d  balance queries %d\n", "last days: load and all stages", periodRun.Ms,
                    periodRun.Rows, periodRun.Queries);
        if (isqlAll > 0) {
            std::printf("%-44s %9.1f ms\n", "isql-fb, the same union (whole) to /dev/null", isqlAll);
            std::printf("%-44s %9.1f ms\n", "isql-fb, the same union (days) to /dev/null", isqlPeriod);
            std::printf("%-44s %9.1f ms\n", "isql-fb start+attach+trivial select", base);
            std::printf("ratio whole / (isql-fb less its start)   %.2f  (goal <= 1.3); with isql's start %.2f\n",
                        wholeRun.Ms / std::max(1.0, isqlAll - base), wholeRun.Ms / isqlAll);
            std::printf("ratio days / (isql-fb less its start)    %.2f  (goal <= 1.3); with isql's start %.2f\n",
                        periodRun.Ms / std::max(1.0, isqlPeriod - base), periodRun.Ms / isqlPeriod);
        }
        std::printf("peak memory %ld KB\n", peak);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
