// bench_in_register: the register of incoming invoices on the scale shop.
//
//   bench_in_register [--db <database>] [--scale <factor>]
//
// Without --db a database is made in a temporary folder from the schema, the
// demo shop and the scale volume times <factor> (default 1: 10,000 invoices
// of 100 rows, 1,000,000 rows). Two loads of the register, each run by its
// thread until the end handler ran (rows, totals per VAT rate):
//   - two years without filters;
//   - two years with a goods filter (the goods item with most rows) and 50
//     ticked storages (the shop's storages, padded with other organisations);
// each beside isql-fb running the same statement (the parameters written in
// as literals) with its output to /dev/null, in the same run. Goal: at most
// 1.3 x isql-fb.
#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "core/bench/BenchWait.h"
#include "db/FbClient.h"
#include "db/FbQueryDataSet.h"
#include "db/demo/DemoData.h"
#include "db/demo/ScaleBenchArgs.h"
#include "docs_in/InInvoicesListQuery.h"
#include "docs_in/bench/InvoiceBench.h"
#include "goods/bench/BenchShop.h"
#include "goods/PricingRules.h"
#include "goods/Summary.h"
#include "gridviews/IDArray.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>

namespace {
struct TLoad {
    double Ms = 0;
    int Rows = 0;
    Currency Total;
};

// The register's thread from start to its end handler.
TLoad load(const TInInvoicesListFilter& F)
{
    const QList<int> rates = SummaryEnumRates();
    const TInInvoicesListSQL q = BuildInInvoicesListSQL(F, rates, TPricingRules());
    TClientDataSet cds;
    TSummary s(nullptr, QString(), rates);
    auto* th = new TDBInInvoicesListThread(rates, &s);
    th->FreeOnTerminate = false;
    th->AddSQL(q.SQL);
    for (auto it = q.Params.cbegin(); it != q.Params.cend(); ++it) th->SetParam(it.key(), it.value());
    th->IDArr = F.IDArr;
    th->SetReturnData(&cds);
    bool ended = false;
    QString error;
    th->OnTerminate = [&](TDBThread* T) {
        error = T->ExceptionMessage();
        ended = true;
    };
    QElapsedTimer t;
    t.start();
    th->Start();
    BenchWaitUntil([&] { return ended; }, "конец загрузки реестра");
    TLoad r;
    r.Ms = double(t.nsecsElapsed()) / 1e6;
    delete th;
    if (!error.isEmpty()) throw Exception(error);
    r.Rows = cds.RecordCount();
    r.Total = s.GetSummarySup();
    return r;
}

// The same statement opened bare through our Firebird layer into a dataset.
double bare(TFbDatabase& DB, const TInInvoicesListFilter& F)
{
    const TInInvoicesListSQL q = BuildInInvoicesListSQL(F, SummaryEnumRates(), TPricingRules());
    TFbQueryDataSet ds(&DB);
    ds.SQL = q.SQL;
    for (auto it = q.Params.cbegin(); it != q.Params.cend(); ++it) ds.SetParam(it.key(), it.value());
    QElapsedTimer t;
    t.start();
    ds.Open();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    ds.Close();
    return ms;
}

// The statement with its date parameters written in, as isql-fb runs it.
QString literalSQL(const TInInvoicesListFilter& F)
{
    const TInInvoicesListSQL q = BuildInInvoicesListSQL(F, SummaryEnumRates(), TPricingRules());
    QString sql = q.SQL;
    for (auto it = q.Params.cbegin(); it != q.Params.cend(); ++it) {
        QString lit;
        if (it.key() == QLatin1String("p_min_date")) lit = F.MinDate.toString(Qt::ISODate);
        else if (it.key() == QLatin1String("p_max_date")) lit = F.MaxDate.toString(Qt::ISODate);
        else throw Exception(QStringLiteral("a parameter the bench does not write in: ") + it.key());
        sql.replace(u':' + it.key(), QStringLiteral("cast('%1' as timestamp)").arg(lit));
    }
    return sql;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    TScaleBenchArgs cmd;
    cmd.Factor = 1;
    if (!ParseScaleBenchArgs(args, cmd, "bench_in_register")) return 2;
    QString path = cmd.Path;
    const double factor = cmd.Factor;
    try {
        TScaleBenchShop shop(path, factor);
        TFbDatabase& db = shop.DB;
        const QTemporaryDir& dir = shop.Dir;
        std::printf("invoices %lld, rows %lld\n", (long long)BenchScalar(db, QStringLiteral("select count(*) from in_invoices")),
                    (long long)BenchScalar(db, QStringLiteral("select count(*) from in_invoices_rows")));

        TInInvoicesListFilter all;
        all.MaxDate = QDate::currentDate();
        all.MinDate = all.MaxDate.addYears(-2);
        TInInvoicesListFilter narrow = all;
        narrow.IDGoods = BenchScalar(db, QStringLiteral("select first 1 id_goods from in_invoices_rows group by id_goods "
                                                   "order by count(*) desc"));
        QList<qint64> storages;
        {
            TFbTransaction tr(nullptr, &db);
            tr.StartTransaction();
            TFbQuery q(nullptr, &tr);
            q.SetSQL(QStringLiteral("select first 50 id from orgs order by is_storage desc, id"));
            q.ExecQuery();
            for (; !q.Eof(); q.Next()) storages << q.FieldValue(0).ToInt64();
            q.Close();
            tr.Commit();
        }
        narrow.StoragesTree = QStringLiteral("i.id_storage in (") + IDsToString(storages) + u')';
        narrow.IDArr[QStringLiteral("storages")] = storages;

        const QString isqlPath = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
        const bool reference = !isqlPath.isEmpty() && !path.contains(u':');
        const struct {
            const char* Caption;
            const TInInvoicesListFilter* F;
        } cases[] = {{"two years, no filters", &all},
                     {"two years, one goods item, 50 storages", &narrow}};
        for (const auto& c : cases) {
            load(*c.F);  // warms the cache
            const TLoad r = load(*c.F);
            std::printf("%-42s %10.1f ms  %6d invoices  purchase total %.2f\n", c.Caption, r.Ms, r.Rows, r.Total.ToDouble());
            std::printf("%-42s %10.1f ms\n", "  the same statement bare, our layer", bare(db, *c.F));
            if (!reference) continue;
            db.Close();
            const QString script = QStringLiteral("set heading off;\n") + literalSQL(*c.F) + QStringLiteral(";\n");
            const QString file = dir.filePath(QStringLiteral("register.sql"));
            BenchIsql(isqlPath, path, file, script);  // warms the cache
            const double ms = BenchIsql(isqlPath, path, file, script);
            const double fixed = BenchIsqlBaseline(isqlPath, path, dir.path());
            db.Open();
            std::printf("%-42s %10.1f ms  (of which %.1f ms starting and attaching)\n",
                        "  isql-fb, the same statement to /dev/null", ms, fixed);
            std::printf("  ratio register / (isql-fb less starting and attaching): %.2f (goal <= 1.3); with them %.2f\n",
                        r.Ms / std::max(0.001, ms - fixed), r.Ms / ms);
        }
        if (!reference) std::printf("isql-fb not found: no reference\n");
    } catch (const Exception& e) {
        std::fprintf(stderr, "error: %s\n", e.Message().toUtf8().constData());
        return 1;
    }
    return 0;
}
