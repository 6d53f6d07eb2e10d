// bench_cards_query: the batch-choice query on the scale shop.
//
//   bench_cards_query [--db <database>] [--scale <factor>] [--count <n>] [--sql 1] [--compare 1]
//
// "--sql 1" prints the statements of the first two codes as isql scripts;
// "--compare 1" compares the rows of every code with those of the joined
// form of the statement (every column, every row) and prints the count of
// rows and differences instead of timing.
//
// Without --db a database is made in a temporary folder from the schema, the
// demo shop and the scale volume times <factor> (default 0.01). For <n>
// random codes (half barcodes, half goods IDs; default 1000) it times, in
// turn for each code and in an order that changes from code to code:
//   - GetCardsQueryLocal: attachment, statement, copy, numbering, into a
//     new dataset (as the HTTP server's) and into one dataset kept from
//     code to code (as the till's);
//   - the engine's part: the same statement kept prepared on an open
//     attachment, executed and its rows read;
//   - the bare indexed select of the incoming rows the call finds through
//     our layer on an open warm attachment (the call takes a cached one too),
//     kept prepared from code to code as the call keeps its statements;
// then the same statements through our layer on an open attachment (rows
// fetched, not copied) beside isql-fb running all the same blocks from one
// script to /dev/null (per statement, less an empty script's time: its start
// and attachment), and opening plus closing an attachment (shown, not in the
// reference).
// Beside them, as the engine's part, two forms of the same statement that
// show what its shape costs at the least: the block with all its outputs and
// the same cursor, but only the batch's ID selected and nothing done for a
// row but its return; and the cursor's select list as a plain select, with
// no block.
// Goals: statement <= 1.2 x isql-fb; whole call <= 3 x bare select and
// engine part <= 2 x (p50 and p95).
#include "core/ClientDataSet.h"
#include "db/FbClient.h"
#include "db/SchemaScripts.h"
#include "db/demo/DemoData.h"
#include "db/demo/ScaleBenchArgs.h"
#include "goods/CardsQuery.h"
#include "goods/testing/CardsQueryCompare.h"
#include "db/DBThread.h"
#include "goods/bench/BenchShop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>

namespace {
using Stats = TBenchTimes;

// The block's text cut at its marks: head and outputs, body start, select
// list, the cursor's from and conditions; false when it is not one cursor.
struct TBlockText {
    QString Head, Select, From;
};
bool splitBlock(const QString& SQL, TBlockText& B)
{
    B.Head = CardsBlockHead(SQL);
    const qsizetype select = SQL.indexOf(QStringLiteral("\n  for select\n    "));
    const qsizetype from = SQL.indexOf(QStringLiteral("\n  from "), select);
    const qsizetype into = SQL.indexOf(QStringLiteral("\n  for update\n  into "), from);
    if (B.Head.isEmpty() || select < B.Head.size() - 7 || from < 0 || into < 0 ||
        SQL.indexOf(QStringLiteral("\n  for select\n"), into) >= 0)
        return false;
    B.Select = SQL.mid(select + 17, from - select - 17);
    B.From = SQL.mid(from + 1, into - from);
    return true;
}
// The block with its outputs and cursor, only the ID selected.
QString shapeFloor(const QString& SQL)
{
    TBlockText b;
    if (!splitBlock(SQL, b))
        return QString();
    return b.Head + QStringLiteral("  for select iir.id\n") + b.From + QStringLiteral("  into :ID\n  do suspend;\nend");
}
// The cursor's select list and from as a plain select.
QString plainSelect(const QString& SQL)
{
    TBlockText b;
    if (!splitBlock(SQL, b))
        return QString();
    return QStringLiteral("select\n    ") + b.Select + u'\n' + b.From;
}

void line(const char* what, Stats& s)
{
    std::printf("%-48s p50 %8.2f ms  p95 %8.2f ms  mean %8.2f ms\n", what, s.pct(0.5), s.pct(0.95), s.mean());
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    TScaleBenchArgs cmd;
    cmd.Factor = 0.01;
    int count = 1000;
    int printSql = 0, compare = 0;
    if (!ParseScaleBenchArgs(args, cmd, "bench_cards_query", {{"count", &count}, {"sql", &printSql}, {"compare", &compare}}))
        return 2;
    QString path = cmd.Path;
    const double factor = cmd.Factor;
    try {
        // A shop in use has index statistics (the data module refreshes them).
        TScaleBenchShop shop(path, factor);
        TFbDatabase& db = shop.DB;
        const QTemporaryDir& dir = shop.Dir;

        // The codes: barcodes of cards and goods IDs that have batches.
        std::vector<std::pair<int, QString>> codes;
        {
            TFbTransaction tr(nullptr, &db);
            tr.StartTransaction();
            TFbQuery q(nullptr, &tr);
            q.SetSQL(QStringLiteral("select first 20000 c.barcode, r.id_goods from in_invoices_rows r join cards c on "
                                    "c.id = r.id_cards where c.barcode is not null"));
            q.ExecQuery();
            std::vector<std::pair<QString, int64_t>> pool;
            while (!q.Eof()) {
                pool.emplace_back(q.FieldValue(0).ToString(), q.FieldValue(1).ToInt64());
                q.Next();
            }
            tr.Commit();
            if (pool.empty())
                throw Exception(QStringLiteral("в базе нет партий со штрихкодами"));
            std::mt19937 rnd(42);
            for (int i = 0; i < count; ++i) {
                const auto& p = pool[rnd() % pool.size()];
                if (i % 2 == 0)
                    codes.emplace_back(ctBarcode, p.first);
                else
                    codes.emplace_back(ctID_GOODS, QString::number(p.second));
            }
        }
        TCardsQuerySettings settings;  // the shop's defaults: no analogues, no contracts
        if (qEnvironmentVariable("ORV_BENCH_UNTYPED").isEmpty())
            settings.ColumnTypes = CardsQueryColumnTypes(&db);
        if (printSql) {
            // The statement of the first code of each kind, as a script isql runs.
            for (size_t k = 0; k < std::min<size_t>(codes.size(), 2); ++k) {
                TCardsQueryRequest r;
                r.FilterCode = codes[k].second;
                r.FilterType = codes[k].first;
                std::printf("set term ^ ;\n%s^\nset term ; ^\n", qPrintable(CardsQueryScript(BuildCardsQuery(r, settings))));
            }
            return 0;
        }
        if (compare) {
            // The rows of every code from the statement and from its joined form.
            int64_t rows = 0, differences = 0;
            QString first;
            for (const auto& c : codes) {
                TCardsQueryRequest r;
                r.FilterCode = c.second;
                r.FilterType = c.first;
                const TCardsFormsDiff d = CompareCardsQueryForms(&db, r, settings);
                rows += d.Rows;
                if (d.Differences && first.isEmpty())
                    first = c.second + QStringLiteral(": ") + d.First;
                differences += d.Differences;
            }
            std::printf("Сравнено кодов %zu, строк %lld, различий %lld\n", codes.size(), (long long)rows,
                        (long long)differences);
            if (!first.isEmpty())
                std::printf("%s\n", qPrintable(first));
            std::printf("load average %s\n", BenchLoadAverage().constData());
            return differences == 0 ? 0 : 1;
        }

        // 1. The whole call (twice: a new dataset, the kept one), the
        // engine's part and the bare select, taken in turn for each code so
        // that all see the same load, each code in another order (the order
        // turns by one from code to code): the one that runs first finds the
        // code's pages outside the processor's caches, the others inside them.
        //  - whole: GetCardsQueryLocal into a new dataset;
        //  - engine: the same statement kept prepared (one per text) on an
        //    open attachment, executed and fetched in a transaction of its
        //    own, the rows read as values and not copied;
        //  - bare: the incoming rows the call finds (read by an untimed call
        //    of each code beforehand), one indexed select each.
        Stats whole, wholeKept, engine, least, plain, bare;
        int64_t totalRows = 0;
        {
            TFbTransaction tr(nullptr, &db);
            tr.SetParams(false, false, true);
            std::map<QString, std::unique_ptr<TFbQuery>> kept;
            // form: 0 the statement, 1 its shape at the least, 2 its select alone
            auto runEngine = [&](const std::pair<int, QString>& c, int form = 0) {
                TCardsQueryRequest r;
                r.FilterCode = c.second;
                r.FilterType = c.first;
                const TCardsQueryStatement st = BuildCardsQuery(r, settings);
                const QString sql = form == 1 ? shapeFloor(st.SQL) : form == 2 ? plainSelect(st.SQL) : st.SQL;
                if (sql.isEmpty())
                    throw Exception(QStringLiteral("текст запроса не разобран"));
                // the plain select names only the parameters its conditions use
                std::vector<std::pair<QString, Variant>> params;
                for (const auto& p : st.Params)
                    if (form != 2 || sql.contains(QRegularExpression(u':' + p.first + QStringLiteral("\\b"))))
                        params.emplace_back(p.first, p.second);
                return RunKeptStatement(tr, kept, sql, params);
            };
            // The till fills one dataset of its own at every scan.
            TClientDataSet tillRows;
            auto runWhole = [&](const std::pair<int, QString>& c, std::vector<int64_t>* ids, bool kept = false) {
                TClientDataSet fresh;
                TClientDataSet& cds = kept ? tillRows : fresh;
                QElapsedTimer t;
                t.start();
                GetCardsQueryLocal(&cds, c.second, c.first, nullptr, 0, false, 0, 0, &db, &settings);
                const double ms = double(t.nsecsElapsed()) / 1e6;
                if (ids) {
                    TField* id = cds.FieldByName(QStringLiteral("ID"));
                    for (cds.First(); !cds.Eof(); cds.Next())
                        if (!id->IsNull())
                            ids->push_back(id->AsLargeInt());
                    totalRows += cds.RecordCount();
                }
                return ms;
            };
            // The select kept prepared from code to code, as the call keeps
            // its own statements prepared on its attachment.
            TFbQuery bareQuery(nullptr, &tr);
            bareQuery.SetSQL(QStringLiteral("select r.*, g.balance, g.balance_dnmr from in_invoices_rows r left join "
                                            "in_invoices_rows_reg g on g.id_in_invoices_rows = r.id where r.id = :id"));
            auto runBare = [&](const std::vector<int64_t>& ids) {
                QElapsedTimer t;
                t.start();
                tr.StartTransaction();
                TFbQuery& q = bareQuery;
                for (int64_t i : ids) {
                    q.SetParamByName(QStringLiteral("id"), Variant(i));
                    q.ExecQuery();
                    while (!q.Eof()) {
                        (void)q.RowValues();
                        q.Next();
                    }
                    q.Close();
                }
                tr.Commit();
                return double(t.nsecsElapsed()) / 1e6;
            };
            // The first call of each kind prepares: one of each beforehand.
            for (const auto& c : codes) {
                for (int form = 0; form < 3; ++form)
                    runEngine(c, form);
                runWhole(c, nullptr);
                if (kept.size() >= 6)
                    break;
            }
            std::vector<std::vector<int64_t>> found(codes.size());
            for (size_t k = 0; k < codes.size(); ++k)
                runWhole(codes[k], &found[k]);
            // The bare select prepared once beforehand, as the other two.
            if (!found.empty())
                runBare(found[0]);
            for (size_t k = 0; k < codes.size(); ++k) {
                for (size_t step = 0; step < 6; ++step) {
                    switch ((k + step) % 6) {
                    case 0: whole.ms.push_back(runWhole(codes[k], nullptr)); break;
                    case 1: engine.ms.push_back(runEngine(codes[k])); break;
                    case 2: least.ms.push_back(runEngine(codes[k], 1)); break;
                    case 3: plain.ms.push_back(runEngine(codes[k], 2)); break;
                    case 4: wholeKept.ms.push_back(runWhole(codes[k], nullptr, true)); break;
                    default: bare.ms.push_back(runBare(found[k])); break;
                    }
                }
            }
        }
        // 2. The statement through our layer on an open attachment, and the script for isql.
        Stats statement, prepare, parse;
        QString script = QStringLiteral("set term ^ ;\n");
        {
            TFbTransaction tr(nullptr, &db);
            tr.SetParams(false, false, true);
            for (const auto& c : codes) {
                TCardsQueryRequest r;
                r.FilterCode = c.second;
                r.FilterType = c.first;
                const TCardsQueryStatement st = BuildCardsQuery(r, settings);
                script += CardsQueryScript(st) + QStringLiteral("^\n");
                QElapsedTimer t;
                t.start();
                tr.StartTransaction();
                TFbQuery q(nullptr, &tr);
                q.SetSQL(st.SQL);
                QElapsedTimer pt;
                pt.start();
                (void)q.ParamCount();
                parse.ms.push_back(double(pt.nsecsElapsed()) / 1e6);
                pt.restart();
                q.Prepare();
                prepare.ms.push_back(double(pt.nsecsElapsed()) / 1e6);
                for (const auto& p : st.Params)
                    q.SetParamByName(p.first, p.second);
                q.ExecQuery();
                while (!q.Eof()) {
                    (void)q.RowValues();
                    q.Next();
                }
                q.Close();
                tr.Commit();
                statement.ms.push_back(double(t.nsecsElapsed()) / 1e6);
            }
        }
        script += QStringLiteral("set term ; ^\n");

        // 3. Attachments.
        Stats attach;
        {
            // A prepare on a fresh attachment (its metadata not yet loaded).
            Stats fresh;
            for (int i = 0; i < std::min(count, 50); ++i) {
                TFbDatabase a;
                a.AssignConnectionParams(db);
                a.Open();
                TCardsQueryRequest r;
                r.FilterCode = codes[size_t(i)].second;
                r.FilterType = codes[size_t(i)].first;
                const TCardsQueryStatement st = BuildCardsQuery(r, settings);
                TFbTransaction tr2(nullptr, &a);
                tr2.SetParams(false, false, true);
                tr2.StartTransaction();
                TFbQuery q(nullptr, &tr2);
                q.SetSQL(st.SQL);
                QElapsedTimer t;
                t.start();
                q.Prepare();
                fresh.ms.push_back(double(t.nsecsElapsed()) / 1e6);
                tr2.Commit();
                a.Close();
            }
            line("prepare on a fresh attachment", fresh);
            for (int i = 0; i < std::min(count, 200); ++i) {
                QElapsedTimer t;
                t.start();
                TFbDatabase a;
                a.AssignConnectionParams(db);
                a.Open();
                a.Close();
                attach.ms.push_back(double(t.nsecsElapsed()) / 1e6);
            }
        }

        // 4. isql-fb runs all the blocks from one script.
        double isqlPer = 0;
        const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
        if (!isql.isEmpty() && !path.contains(u':')) {
            CloseIdleAttachments();
            db.Close();
            isqlPer = BenchIsqlNet(isql, path, dir.filePath(QStringLiteral("blocks.sql")), script) / double(codes.size());
        }

        std::printf("\nЗапросов %zu, строк всего %lld (масштаб %.4g)\n", codes.size(), (long long)totalRows, factor);
        line("GetCardsQueryLocal (attachment+statement+copy)", whole);
        line("  the same into the till's kept dataset", wholeKept);
        line("engine: the statement kept prepared, rows read", engine);
        line("statement through our layer (open attachment)", statement);
        line("  of which prepare", prepare);
        line("  of which our parameter parse", parse);
        line("  the block's outputs and cursor, ID only", least);
        line("  its select list as a plain select", plain);
        line("bare indexed select of the same rows", bare);
        line("attachment open+close", attach);
        if (isqlPer > 0)
            std::printf("%-48s mean %8.2f ms per statement (one script)\n", "isql-fb, same blocks to /dev/null", isqlPer);
        if (isqlPer > 0)
            std::printf("ratio statement / isql-fb            %.2f  (goal <= 1.2)\n", statement.mean() / isqlPer);
        std::printf("ratio whole / bare select             %.2f  p50, %.2f p95, %.2f mean (goal <= 3)\n",
                    whole.pct(0.5) / bare.pct(0.5), whole.pct(0.95) / bare.pct(0.95), whole.mean() / bare.mean());
        std::printf("ratio whole (kept dataset) / bare     %.2f  p50, %.2f p95, %.2f mean (goal <= 3)\n",
                    wholeKept.pct(0.5) / bare.pct(0.5), wholeKept.pct(0.95) / bare.pct(0.95),
                    wholeKept.mean() / bare.mean());
        std::printf("ratio engine / bare select            %.2f  p50, %.2f p95, %.2f mean (goal <= 2)\n",
                    engine.pct(0.5) / bare.pct(0.5), engine.pct(0.95) / bare.pct(0.95), engine.mean() / bare.mean());
        std::printf("ratio outputs and cursor only / bare  %.2f  p50, %.2f p95, %.2f mean (the shape's least)\n",
                    least.pct(0.5) / bare.pct(0.5), least.pct(0.95) / bare.pct(0.95), least.mean() / bare.mean());
        std::printf("ratio plain select / bare select      %.2f  p50, %.2f p95, %.2f mean\n",
                    plain.pct(0.5) / bare.pct(0.5), plain.pct(0.95) / bare.pct(0.95), plain.mean() / bare.mean());
        std::printf("load average %s\n", BenchLoadAverage().constData());
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
