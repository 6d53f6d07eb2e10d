// bench_bad_series_search: the search in the rejected-series list as the
// goods directory's cursor moves, on the scale shop with --series rejected
// series (the names and series of its own batches, each registered to its
// goods; every tenth goods item in a synonym group with the next one).
// Three kinds of search, --moves cursor moves each: a goods item with its
// synonym group, a series contained, a name fragment typed. Each statement,
// as the window builds it, is read through our layer into a client dataset;
// isql-fb runs the same statements (the parameters written in) in the same
// run with its statistics on, and the elapsed time it reports per statement
// is the reference. Prints p50/p95 of both and the ratio of the p50s.
//
//   bench_bad_series_search [--db <database>] [--scale <factor>] [--series <n>] [--moves <n>]
//
// Goal: within 1.2x isql-fb (the window re-runs on every cursor move).
#include "core/ClientDataSet.h"
#include "datamodule/Statements.h"
#include "datamodule/bench/ScaleBench.h"
#include "db/DBThread.h"
#include "db/bench/BenchDb.h"
#include "goods/BadSeriesSearch.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>

namespace {
// The statement with its parameters written in, for isql-fb.
QString Literal(const TBadSeriesSearchSQL& Q)
{
    QString sql = Q.Text();
    for (auto it = Q.Params.cbegin(); it != Q.Params.cend(); ++it) {
        const Variant& v = it.value();
        QString lit;
        if (v.IsNumeric()) lit = v.ToString();
        else lit = QLatin1Char('\'') + v.ToString().replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
        sql.replace(QRegularExpression(QLatin1Char(':') + it.key() + QStringLiteral("\\b")), lit);
    }
    return sql;
}

double Percentile(std::vector<double> V, double P)
{
    if (V.empty()) return 0;
    std::sort(V.begin(), V.end());
    return V[std::min(V.size() - 1, size_t(P * double(V.size() - 1) + 0.5))];
}
}  // namespace

int main(int argc, char** argv)
{
    int series = 20000, moves = 30;
    return RunScaleBench(argc, argv, "bench_bad_series_search", 0.1, {{"series", &series}, {"moves", &moves}},
                         [&](TScaleBenchRun& Run) {
        TStatements& st = Run.DM->get()->Statements();
        const int64_t have = st.QueryValue(QStringLiteral("select count(*) from bad_series where code starting 'BENCH-'")).ToInt64();
        if (have < series) {
            st.ExecSQL(QStringLiteral("insert into bad_s_letters (name, date_doc, date_reg, organ_type) "
                                      "values ('БЕНЧ-ПОИСК', current_date, current_date, 4)"));
            const QString block = QStringLiteral(
                "execute block as declare n integer = 0; declare g bigint; declare p bigint; declare nm varchar(1000); "
                "declare s varchar(100); declare l bigint; declare b bigint; begin "
                "select max(id) from bad_s_letters where name = 'БЕНЧ-ПОИСК' into :l; "
                "for select first %1 skip %2 r.id_goods, c.id_producers, g.name, c.seria from in_invoices_rows r "
                "join cards c on c.id = r.id_cards join goods g on g.id = r.id_goods where c.seria is not null "
                "order by c.id into :g, :p, :nm, :s do begin n = n + 1; "
                "insert into bad_series (id_bad_s_letters, code, name, seria, name_producers) "
                "values (:l, 'BENCH-' || :n, :nm, :s, 'Производитель') returning id into :b; "
                "insert into bad_series_reg (id_bad_series, id_goods, id_producers) values (:b, :g, :p); end end");
            st.ExecSQL(block.arg(series - have).arg(have));
            // every tenth goods item with the next one in a synonym group
            st.ExecSQL(QStringLiteral("update goods set id_group_bad_series = 900000000 + (id / 10) "
                                      "where mod(id, 10) in (0, 1) and id_group_bad_series is null"));
            // The scale shop took its index statistics before these rows were
            // there; a shop's database has them taken over its own rows (the
            // administrator's statistics command, every restore).
            st.ExecSQL(QStringLiteral(
                "execute block as declare variable n varchar(63); begin for select rdb$index_name from rdb$indices "
                "where coalesce(rdb$system_flag,0)=0 and rdb$relation_name in ('BAD_SERIES', 'BAD_SERIES_REG', 'GOODS') "
                "into :n do execute statement 'set statistics index ' || trim(n); end"));
        }
        std::printf("забракованных серий: %lld, регистраций: %lld, товаров в группах синонимов: %lld\n",
                    (long long)st.QueryValue(QStringLiteral("select count(*) from bad_series")).ToInt64(),
                    (long long)st.QueryValue(QStringLiteral("select count(*) from bad_series_reg")).ToInt64(),
                    (long long)st.QueryValue(QStringLiteral("select count(*) from goods where id_group_bad_series is not null")).ToInt64());

        // The rows the cursor moves over: goods with a registered series, in the directory's order.
        struct Move { int64_t Goods, Group; QString Name, Seria; };
        std::vector<Move> rows;
        {
            TFbTransaction rd(nullptr, Run.DB);
            rd.StartTransaction();
            TFbQuery q(nullptr, &rd);
            q.SetSQL(QStringLiteral("select first %1 g.id, coalesce(g.id_group_bad_series, 0), g.name, min(s.seria) from goods g "
                                    "join bad_series_reg r on r.id_goods = g.id join bad_series s on s.id = r.id_bad_series "
                                    "where g.id_group_bad_series is not null group by g.id, g.id_group_bad_series, g.name order by g.name")
                         .arg(moves));
            for (q.ExecQuery(); !q.Eof(); q.Next())
                rows.push_back({q.FieldValue(0).ToInt64(), q.FieldValue(1).ToInt64(), q.FieldValue(2).ToString(), q.FieldValue(3).ToString()});
            rd.Commit();
        }
        const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
        struct Kind { const char* Name; std::function<TBadSeriesSearchFilter(const Move&)> Filter; };
        const Kind kinds[] = {
            {"товар с группой синонимов", [](const Move& M) { TBadSeriesSearchFilter f; f.IDGoods = M.Goods; f.GoodsGroup = M.Group; return f; }},
            {"серия (содержит)", [](const Move& M) { TBadSeriesSearchFilter f; f.Seria = M.Seria.left(std::max<qsizetype>(3, M.Seria.size() - 1)); return f; }},
            {"часть наименования", [](const Move& M) { TBadSeriesSearchFilter f; f.GoodsText = M.Name.left(6); return f; }},
        };
        struct Figures { std::vector<double> Ours, Theirs; QString Script; long long Found = 0; };
        std::vector<Figures> figures(std::size(kinds));
        for (size_t i = 0; i < std::size(kinds); ++i) {
            Figures& fg = figures[i];
            fg.Script = QStringLiteral("set stats on;\nset list on;\n");
            for (const Move& m : rows) {
                const TBadSeriesSearchSQL q = BuildBadSeriesSearchSQL(kinds[i].Filter(m));
                TClientDataSet t;
                QElapsedTimer timer;
                timer.start();
                ReadBadSeriesSearch(st, q, &t);
                fg.Ours.push_back(double(timer.nsecsElapsed()) / 1e6);
                fg.Found += t.RecordCount();
                fg.Script += Literal(q) + QStringLiteral(";\n");
            }
        }
        // isql-fb on the database we no longer hold (the embedded engine
        // keeps it to one process): the elapsed time of each statement from
        // its statistics.
        Run.DM->get()->Disconnect();
        Run.DB->Close();
        CloseIdleAttachments();
        for (size_t i = 0; i < std::size(kinds); ++i) {
            Figures& fg = figures[i];
            QFile f(Run.Dir.filePath(QStringLiteral("search.sql")));
            f.open(QIODevice::WriteOnly);
            f.write(fg.Script.toUtf8());
            f.close();
            QProcess p;
            p.start(isql, {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-i"), f.fileName(), Run.Path});
            BenchWaitProcess(p, "isql-fb");
            const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
            static const QRegularExpression elapsed(QStringLiteral("Elapsed time\\s*=\\s*([0-9.]+)\\s*sec"));
            for (auto it = elapsed.globalMatch(out); it.hasNext();) fg.Theirs.push_back(it.next().captured(1).toDouble() * 1000);
            if (fg.Theirs.empty()) std::printf("isql-fb: %s\n", qPrintable(out.left(400)));
            const double p50 = Percentile(fg.Ours, 0.5), p95 = Percentile(fg.Ours, 0.95);
            const double r50 = Percentile(fg.Theirs, 0.5), r95 = Percentile(fg.Theirs, 0.95);
            std::printf("%s: %zu перемещений, строк %lld; наш слой p50 %.2f мс, p95 %.2f мс; isql-fb (%zu) p50 %.2f мс, p95 %.2f мс; "
                        "отношение p50 = %.2f (цель <= 1.2); загрузка машины %s\n",
                        kinds[i].Name, fg.Ours.size(), fg.Found, p50, p95, fg.Theirs.size(), r50, r95, p50 / std::max(r50, 0.001),
                        BenchLoadAverage().constData());
        }
    });
}
