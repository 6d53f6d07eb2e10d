// bench_out_journal: the journal of outgoing invoices on the scale shop.
//
//   bench_out_journal [--db <database>] [--scale <factor>] [--docs <n>]
//
// Without --db a database is made in a temporary folder from the schema, the
// demo shop and the scale volume times <factor> (default 0.1; 1 gives the
// full volume of 10,000,000 outgoing rows). Then:
//   - the journal's query for the last month without filters, run by its
//     thread until the end handler ran, beside the same SQL text fetched bare
//     through our Firebird layer into a dataset (goal: at most 1.3 x);
//   - the recount of the totals over <n> listed documents (default 100,000)
//     beside one plain pass that sums one column (goal: at most 10 x).
#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "core/bench/BenchWait.h"
#include "datamodule/DataModule.h"
#include "datamodule/bench/BenchDataModule.h"
#include "db/FbClient.h"
#include "db/FbQueryDataSet.h"
#include "db/demo/DemoData.h"
#include "db/demo/ScaleBenchArgs.h"
#include "docs_out/OutInvoicesListQuery.h"
#include "goods/Summary.h"
#include "settings/AppIniFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

namespace {
double ms(QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    TScaleBenchArgs cmd;
    cmd.Factor = 0.1;
    int docs = 100000;
    if (!ParseScaleBenchArgs(args, cmd, "bench_out_journal", {{"docs", &docs}})) return 2;
    QString path = cmd.Path;
    const double factor = cmd.Factor;
    try {
        QTemporaryDir dir;
        TScaleDataModule dm(path, dir.path(), factor);
        const QList<int> rates = SummaryEnumRates();

        // 1. The query of one month.
        TOutInvoicesListFilter f;
        f.MaxDate = QDate::currentDate();
        f.MinDate = f.MaxDate.addMonths(-1);
        const TOutInvoicesListSQL q = BuildOutInvoicesListSQL(f, rates, TPricingRules());
        double thread = 0, bare = 0;
        int rows = 0, bareRows = 0;
        for (int pass = 0; pass < 2; ++pass) {  // the first pass of each warms the cache
            TClientDataSet cds;
            TSummary s(nullptr, QString(), rates);
            auto* th = new TDBOutInvoicesListThread(rates, &s);
            th->AddSQL(q.SQL);
            for (auto it = q.Params.cbegin(); it != q.Params.cend(); ++it) th->SetParam(it.key(), it.value());
            th->SetReturnData(&cds);
            bool ended = false;
            QString err;
            th->OnTerminate = [&](TDBThread* t) {
                err = t->ExceptionMessage();
                ended = true;
            };
            QElapsedTimer t;
            t.start();
            th->Start();
            BenchWaitUntil([&] { return ended; }, "конец загрузки журнала");
            thread = ms(t);
            if (!err.isEmpty()) throw Exception(err);
            rows = cds.RecordCount();

            TFbQueryDataSet ds(dm.UIBDB());
            ds.SQL = q.SQL;
            for (auto it = q.Params.cbegin(); it != q.Params.cend(); ++it) ds.SetParam(it.key(), it.value());
            t.restart();
            ds.Open();
            bare = ms(t);
            bareRows = ds.RecordCount();
            ds.Close();
        }
        std::printf("Открыть за месяц: %d документов за %.1f мс (поток до конца обработчика)\n", rows, thread);
        std::printf("  тот же SQL в набор данных нашим слоем: %d строк за %.1f мс\n", bareRows, bare);
        std::printf("  отношение %.2f (цель <= 1.3)\n", bare > 0 ? thread / bare : 0.0);

        // 2. The recount over <docs> listed documents.
        TClientDataSet list;
        list.FieldDefs.Add(QStringLiteral("ID"), ftLargeint, 0);
        list.FieldDefs.Add(QStringLiteral("RATE_GROUPS"), ftLargeint, 0);
        QStringList cols;
        QList<int> all = rates;
        all << INT_MAX;
        for (int r : all)
            for (const char* p : {"SUMMARY_GOODS_NDS", "SUMMARY_NDS"})
                for (const char* sfx : {"", "_OUT", "_SUP"}) cols << QString::fromLatin1(p) + OutListRateName(r) + QString::fromLatin1(sfx);
        for (const QString& c : cols) list.FieldDefs.Add(c, ftFloat, 0);
        list.CreateDataSet();
        for (int i = 0; i < docs; ++i) {
            list.Append();
            list.Fields(0)->SetValue(Variant(int64_t(i + 1)));
            const int r = i % 2 ? 10 : 20;  // one group filled in each, the rest empty
            list.Fields(1)->SetValue(Variant(int64_t(1) << rates.indexOf(r)));
            list.FieldByName(QStringLiteral("SUMMARY_GOODS_NDS%1").arg(r))->SetValue(Variant(100.0 + i % 7));
            list.FieldByName(QStringLiteral("SUMMARY_NDS%1").arg(r))->SetValue(Variant(10.0));
            list.FieldByName(QStringLiteral("SUMMARY_GOODS_NDS%1_OUT").arg(r))->SetValue(Variant(90.0));
            list.FieldByName(QStringLiteral("SUMMARY_NDS%1_OUT").arg(r))->SetValue(Variant(9.0));
            list.FieldByName(QStringLiteral("SUMMARY_GOODS_NDS%1_SUP").arg(r))->SetValue(Variant(70.0));
            list.FieldByName(QStringLiteral("SUMMARY_NDS%1_SUP").arg(r))->SetValue(Variant(7.0));
            list.Post();
        }
        TSummary s(nullptr, QString(), rates);
        QElapsedTimer t;
        t.start();
        TOutListRowTotals totals(&list, rates);
        for (list.First(); !list.Eof(); list.Next()) totals.Accumulate(s);
        totals.Flush(s);
        const double recount = ms(t);
        t.restart();
        double plain = 0;
        TField* one = list.FieldByName(QStringLiteral("SUMMARY_GOODS_NDS10"));
        for (list.First(); !list.Eof(); list.Next()) plain += one->AsFloat();
        const double pass = ms(t);
        std::printf("Пересчет сумм по %d документам: %.1f мс (итог %.2f)\n", docs, recount, s.GetSummaryOut().ToDouble());
        std::printf("  один проход с суммой одной колонки: %.1f мс (%.2f)\n", pass, plain);
        std::printf("  отношение %.2f (цель <= 10)\n", pass > 0 ? recount / pass : 0.0);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
