// bench_card_index: the card index and the card choice list on the scale shop.
//
//   bench_card_index [--db <database>] [--scale <factor>]
//
// Without --db a database is made in a temporary folder from the schema, the
// demo shop and the scale volume times <factor> (default 0.01; 1 is the
// million-batch shop). It times:
//   - opening the card index with its default filters (non-zero balances):
//     the background thread fetching every row into the result with the
//     totals and the derived columns, beside isql-fb fetching the same
//     statement to /dev/null, less an empty run (its start and attachment);
//   - the derived-column pass alone over the result, in rows per second;
//   - the card choice list of the goods item with the most batches.
// It prints times, rows, bytes per row (resident memory grown per row) and
// ratios. Goals: open <= 1.5 x isql-fb; derived columns <= 10 % of the open.
#include "core/ClientDataSet.h"
#include "core/bench/BenchWait.h"
#include "datamodule/MetaCache.h"
#include "db/DBThread.h"
#include "db/FbClient.h"
#include "db/demo/DemoData.h"
#include "db/demo/ScaleBenchArgs.h"
#include "goods/CardIndexQuery.h"
#include "goods/CardsQuery.h"
#include "goods/NNKartQuery.h"
#include "goods/Summary.h"
#include "goods/bench/BenchShop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <unistd.h>

namespace {
long residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * sysconf(_SC_PAGESIZE) : 0;
}

// Runs a thread to its end; its time in ms.
double run(TDBThread* Th)
{
    bool ended = false;
    QString error;
    Th->OnTerminate = [&](TDBThread* T) {
        error = T->ExceptionMessage();
        ended = true;
    };
    QElapsedTimer t;
    t.start();
    Th->Start();
    BenchWaitUntil([&] { return ended; }, "конец загрузки картотеки");
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (!error.isEmpty())
        throw Exception(error);
    return ms;
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    TScaleBenchArgs cmd;
    cmd.Factor = 0.01;
    if (!ParseScaleBenchArgs(args, cmd, "bench_card_index")) return 2;
    QString path = cmd.Path;
    const double factor = cmd.Factor;
    try {
        TScaleBenchShop shop(path, factor);
        TFbDatabase& db = shop.DB;
        const QTemporaryDir& dir = shop.Dir;
        TMetaCache meta(&db);
        auto fieldsSQL = [&meta](const QString& Table, const QStringList& Fields, const QString& Alias,
                                 const QString& Suffix) {
            TGetFieldsSQLArgs a;
            a.Source = Table;
            a.IncludeFields = Fields;
            a.SourceAlias = Alias;
            a.DestinationAlias = Suffix;
            return meta.GetFieldsSQL(a);
        };
        const QList<int> rates = SummaryEnumRates();
        (void)rates;

        // 1. The card index with its default filters.
        TCardIndexFilter filter;
        filter.FiltOstat = 1;
        filter.Order = 1;
        const TCardIndexStatement st = BuildCardIndexSQL(filter, fieldsSQL);
        TClientDataSet result;
        const long before = residentBytes();
        auto* th = new TDBCardsThread(true);
        th->FreeOnTerminate = false;
        th->SetReturnData(&result);
        th->SetStatement(st);
        const double openMs = run(th);
        const long grown = residentBytes() - before;
        const int rows = result.RecordCount();
        const Currency total = th->Summary()->GetSummaryOut();
        delete th;
        std::printf("card index rows %d, sale total %.2f\n", rows, total.ToDouble());
        std::printf("%-52s %10.1f ms  %8.0f rows/s  %6ld bytes/row\n", "open (fetch, totals, derived columns)", openMs,
                    rows / (openMs / 1000.0), rows ? grown / rows : 0L);

        // 2. The derived-column pass alone.
        const TPricingRules rules;
        QElapsedTimer t;
        t.start();
        double sink = 0;
        for (result.First(); !result.Eof(); result.Next()) {
            TCardIndexRowPrices r = ReadCardIndexRowPrices(&result);
            r.SettingFirstNacenType = rules.Params().FirstNacenType;
            r.SettingFirstPercFormulaGNVLS = rules.Params().FirstPercentFormulaGNVLS;
            sink += CalcCardIndexRow(r, rules).Percent;
        }
        const double calcMs = double(t.nsecsElapsed()) / 1e6;
        std::printf("%-52s %10.1f ms  %8.0f rows/s  (%.1f %% of the open)%s\n", "derived columns alone", calcMs,
                    rows / (calcMs / 1000.0), 100.0 * calcMs / openMs, sink == 0.123 ? " " : "");

        // 3. The card choice list of the goods item with the most batches.
        const Variant most = FibQueryValueDB(QStringLiteral("select first 1 id_goods from in_invoices_rows group by id_goods "
                                                            "order by count(*) desc"),
                                             {}, &db);
        TNNKartRequest kr;
        kr.Code = most.ToString();
        kr.CodeType = ctID_GOODS;
        kr.FilterIndex = 3;
        TClientDataSet kart;
        auto* kth = new TGetNNKartFormThread(true);
        kth->FreeOnTerminate = false;
        kth->SetReturnData(&kart);
        kth->SetStatement(BuildNNKartSQL(kr, fieldsSQL));
        const double kartMs = run(kth);
        delete kth;
        std::printf("%-52s %10.1f ms  (%d batches)\n", "card choice of the goods item with most batches", kartMs,
                    kart.RecordCount());

        // 4. isql-fb fetching the same statement to /dev/null.
        const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
        if (!isql.isEmpty() && !path.contains(u':')) {
            db.Close();
            const double isqlMs = BenchIsqlNet(isql, path, dir.filePath(QStringLiteral("cards.sql")),
                                               QStringLiteral("set heading off;\n") + st.Text() + QStringLiteral(";\n"));
            std::printf("%-52s %10.1f ms\n", "isql-fb, the same statement to /dev/null (less start)", isqlMs);
            std::printf("ratio open / isql-fb: %.2f (goal <= 1.5); derived / open: %.1f %% (goal <= 10 %%)\n",
                        openMs / isqlMs, 100.0 * calcMs / openMs);
        } else
            std::printf("isql-fb not found: no reference\n");
    } catch (const Exception& e) {
        std::fprintf(stderr, "error: %s\n", e.Message().toUtf8().constData());
        return 1;
    }
    return 0;
}
