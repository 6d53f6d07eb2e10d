// bench_sales_journal: the sales journal's query on the scale shop.
//
//   bench_sales_journal [--db <database>] [--scale <factor>]
//
// Without --db a database is made in a temporary folder from the schema, the
// demo shop and the scale volume times <factor> (default 0.1: about 1,000,000
// sold rows). The journal's whole period is read:
//   - by the journal's thread into its in-memory table with the calculated
//     fields and the totals by rate, until its end handler has run;
//   - by the same SQL fetched bare through our Firebird layer into a dataset.
// Printed: the times and their ratio (goal: at most 1.5 x) and the resident
// memory per row of both (goal: at most 1.2 x).
#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "core/bench/BenchWait.h"
#include "datamodule/DataModule.h"
#include "datamodule/SqlFragments.h"
#include "datamodule/Statements.h"
#include "datamodule/bench/ScaleBench.h"
#include "db/FbClient.h"
#include "db/demo/DemoData.h"
#include "db/demo/ScaleBenchArgs.h"
#include "docs_out/OutJournalGoodsQuery.h"
#include "goods/Summary.h"
#include "settings/AppIniFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {
// Resident memory of the process, in bytes.
qint64 rss()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLongLong() * 4096 : 0;
}
}  // namespace

int main(int argc, char** argv)
{
    return RunScaleBench(argc, argv, "bench_sales_journal", 0.1, {}, [&](TScaleBenchRun& Run) {
        TScaleDataModule& dm = *Run.DM;
        TFbDatabase* db = Run.DB;

        TOutJournalGoodsFilter F;  // the whole period, in order of entry
        F.Order = 7;
        const QString groups = GetGoodsCodeGroupsNMSQL(QStringLiteral("goods.code"), QStringLiteral("goods_groups_code")) +
                               GetGoodsGroupsNMAllSQL(db, QStringLiteral("goods.id"), QStringLiteral("goods_groups"), true);
        const TOutJournalGoodsSQL Q = BuildOutJournalGoodsSQL(
            F,
            [tdm = dm.get()](const QString& s, const QStringList& f, const QString& a) { return tdm->GetFieldsSQL(s, f, true, a, a); },
            groups);

        // 1. The journal's thread, until its end handler ran.
        qint64 before = rss();
        QElapsedTimer t;
        t.start();
        auto table = std::make_unique<TClientDataSet>();
        TSummary totals;
        bool done = false;
        auto* th = new TOutJournalGoodsThread(true);
        th->SetReturnData(table.get());
        th->AddCalcFields();
        th->SetQuery(Q);
        QString error;
        th->OnTerminate = [&](TDBThread* tt) {
            error = tt->ExceptionMessage();
            static_cast<TOutJournalGoodsThread*>(tt)->Summary()->AssignTo(totals);
            table->First();
            done = true;
        };
        th->Start();
        BenchWaitUntil([&] { return done; }, "конец загрузки журнала продаж");
        if (!error.isEmpty()) throw Exception(error);
        const double journalMs = double(t.nsecsElapsed()) / 1e6;
        const int rows = table->RecordCount();
        const double journalMem = double(rss() - before) / std::max(1, rows);
        table.reset();

        // 2. The same SQL read bare into a dataset.
        before = rss();
        t.restart();
        auto bare = std::make_unique<TClientDataSet>();
        QStringList names;
        TVariantDynArray values;
        for (auto it = Q.Params.cbegin(); it != Q.Params.cend(); ++it) {
            names << it.key();
            values.push_back(it.value());
        }
        dm->Statements().ReadQueryByName(bare.get(), Q.Text(), names, values);
        const double bareMs = double(t.nsecsElapsed()) / 1e6;
        const int bareRows = bare->RecordCount();
        const double bareMem = double(rss() - before) / std::max(1, bareRows);

        std::printf("строк журнала: %d (голый запрос: %d), сумма продаж %.2f\n", rows, bareRows,
                    totals.GetSummaryOut().ToDouble());
        std::printf("Open журнала до конца обработчика: %.0f мс; голый запрос в набор данных: %.0f мс; отношение %.2f (цель <= 1.5)\n",
                    journalMs, bareMs, journalMs / std::max(1.0, bareMs));
        std::printf("память на строку: журнал %.0f байт, голый запрос %.0f байт; отношение %.2f (цель <= 1.2)\n", journalMem,
                    bareMem, journalMem / std::max(1.0, bareMem));
    });
}
