// bench_bad_series_list: the rejected-series list window's load on the scale
// shop with --series rejected series (100 letters), each registered to two
// goods items. The list statement without filters is read as the window
// reads it (a background query thread into an in-memory table) until its end
// handler runs; then the four footer counters. isql-fb fetches the same
// statements in the same run (its start and attachment taken off); the
// ratios of our times to its are printed.
//
//   bench_bad_series_list [--db <database>] [--scale <factor>] [--series <n>]
//
// Goal: each ratio <= 1.3.
#include "core/ClientDataSet.h"
#include "core/bench/BenchWait.h"
#include "datamodule/Statements.h"
#include "datamodule/bench/ScaleBench.h"
#include "db/DBThread.h"
#include "db/bench/BenchDb.h"
#include "registries/BadSeriesList.h"

#include "core/AnsiCodec.h"
#include "core/LogFile.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cstdio>

int main(int argc, char** argv)
{
    int series = 100000;
    return RunScaleBench(argc, argv, "bench_bad_series_list", 0.1, {{"series", &series}}, [&](TScaleBenchRun& Run) {
        TStatements& st = Run.DM->get()->Statements();
        const int64_t have = st.QueryValue(QStringLiteral("select count(*) from bad_series where code starting 'BLIST-'")).ToInt64();
        if (have < series) {
            st.ExecSQL(QStringLiteral(
                "execute block as declare i integer = 0; begin while (i < 100) do begin "
                "insert into bad_s_letters (name, date_doc, date_reg, organ_type) values ('БЕНЧ-СПИСОК-' || :i, "
                "dateadd(-:i day to current_date), current_date, 4); i = i + 1; end end"));
            const QString block = QStringLiteral(
                "execute block as declare n integer = %1; declare l0 bigint; declare g0 bigint; declare gn integer; "
                "declare b bigint; begin "
                "select min(id) from bad_s_letters where name starting 'БЕНЧ-СПИСОК-' into :l0; "
                "select min(id), count(*) from goods into :g0, :gn; "
                "while (n < %2) do begin n = n + 1; "
                "insert into bad_series (id_bad_s_letters, code, name, form, seria, name_producers, name_countries) "
                "values (:l0 + mod(:n, 100), 'BLIST-' || :n, 'Препарат ' || :n, 'таблетки', 'S' || :n, "
                "'Производитель ' || mod(:n, 500), 'Страна') returning id into :b; "
                "insert into bad_series_reg (id_bad_series, id_goods) values (:b, :g0 + mod(:n, :gn)); "
                "insert into bad_series_reg (id_bad_series, id_goods) values (:b, :g0 + mod(:n + 1, :gn)); end end");
            st.ExecSQL(block.arg(have).arg(series));
        }
        std::printf("забракованных серий: %lld, регистраций: %lld\n",
                    (long long)st.QueryValue(QStringLiteral("select count(*) from bad_series")).ToInt64(),
                    (long long)st.QueryValue(QStringLiteral("select count(*) from bad_series_reg")).ToInt64());

        const TBadSeriesListFilter none;
        const TBadSeriesStatement list = BadSeriesListStatement(none);
        // The list as the window reads it.
        TClientDataSet table;
        bool done = false;
        QString error;
        auto* th = new TDBThread(true, enFibPlus);
        for (const QString& l : list.Lines) th->AddSQL(l);
        th->SetReturnData(&table);
        th->SaveSQLToFile(QStringLiteral("TbadseriesForm"));  // as the window does under the "DEBUG" flag
        th->OnTerminate = [&](TDBThread* T) {
            error = T->ExceptionMessage();
            done = true;
        };
        QElapsedTimer t;
        t.start();
        th->Start();
        BenchWaitUntil([&] { return done; }, "the list thread");
        const double listMs = double(t.nsecsElapsed()) / 1e6;
        if (!error.isEmpty()) throw Exception(error);
        t.restart();
        const TBadSeriesCounters c = ReadBadSeriesCounters(st, none);
        const double countMs = double(t.nsecsElapsed()) / 1e6;
        std::printf("строк списка: %d; счетчики: всего %lld, не зарегистрировано %lld (%.1f%%), без товаров %lld, без производителей %lld\n",
                    table.RecordCount(), (long long)c.All, (long long)c.NotRegistered, c.Percent(), (long long)c.NoGoods,
                    (long long)c.NoProducers);

        // isql-fb on the database we no longer hold (the embedded engine keeps it to one process).
        Run.DM->get()->Disconnect();
        Run.DB->Close();
        CloseIdleAttachments();
        const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
        const double isqlList =
            BenchIsqlNet(isql, Run.Path, Run.Dir.filePath(QStringLiteral("list.sql")), list.Text() + QStringLiteral(";\n"));
        QString counts;
        for (int run = 0; run < 4; ++run) counts += BadSeriesCountRun(none, run).Text() + QStringLiteral(";\n");
        const double isqlCounts = BenchIsqlNet(isql, Run.Path, Run.Dir.filePath(QStringLiteral("counts.sql")), counts);
        // The saved statement and the counters run by isql-fb give the same numbers.
        {
            QFile saved(GetSqlScriptFileName(QStringLiteral("TbadseriesForm")));
            saved.open(QIODevice::ReadOnly);
            const QString text = AnsiToString(saved.readAll());
            QFile script(Run.Dir.filePath(QStringLiteral("check.sql")));
            script.open(QIODevice::WriteOnly);
            script.write((QStringLiteral("set list on;\nselect count(*) as n from (") + text + QStringLiteral(");\n") + counts).toUtf8());
            script.close();
            QProcess p;
            p.start(isql, {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-i"), script.fileName(), Run.Path});
            BenchWaitProcess(p, "isql-fb");
            QStringList got;
            static const QRegularExpression num(QStringLiteral("^(N|COUNT)\\s+(\\d+)\\s*$"), QRegularExpression::MultilineOption);
            for (auto it = num.globalMatch(QString::fromUtf8(p.readAllStandardOutput())); it.hasNext();) got << it.next().captured(2);
            const QStringList ours = {QString::number(table.RecordCount()), QString::number(c.All), QString::number(c.NotRegistered),
                                      QString::number(c.NoGoods), QString::number(c.NoProducers)};
            std::printf("isql-fb по сохраненному запросу: строк и счетчиков %s; наши %s: %s\n", qPrintable(got.join(u',')),
                        qPrintable(ours.join(u',')), got == ours ? "совпадают" : "НЕ СОВПАДАЮТ");
        }
        std::printf("список без фильтров: наш поток %.0f мс, isql-fb %.0f мс, отношение %.2f (цель <= 1.3)\n", listMs, isqlList,
                    listMs / isqlList);
        std::printf("четыре счетчика: наши %.0f мс, isql-fb %.0f мс, отношение %.2f (цель <= 1.3)\n", countMs, isqlCounts,
                    countMs / isqlCounts);
    });
}
