// bench_invoice_window: what the incoming invoice window does often.
//
//   bench_invoice_window [--db <database>] [--scale <factor>] [--goods <n>] [--rows <n>] [--repeat <rounds>]
//
// Without --db a database is made in a temporary folder from the schema, the
// demo shop and the scale volume times <factor> (default 0.01); the goods are
// then topped up to <goods> (default 100000), each with its own barcode.
// A saved invoice of <rows> rows (default 1000) is opened and timed:
//   - the balance refresh of the window's timer (all rows with one
//     statement), beside the same statement run by isql-fb, and as a share
//     of the timer's 5 s interval;
//   - one scan to a row (barcode lookup, a new row refilled and posted),
//     the lookup beside the bare indexed goods-by-barcode select through our
//     own layer on the warm attachment (prepared once, one transaction), and
//     beside the same select run by isql-fb; the lookup is timed as the bare
//     select is, as the mean of a run of 200 in one reading scope.
// isql-fb times are the difference between a script running the statement
// <n> times and one running it once, divided by <n>-1 (its start and
// attachment cancel out). Figures are medians of <rounds> (default 5).
// Goals: ratios <= 1.5, refresh <= 10 % of the interval.
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "db/FbClient.h"
#include "db/demo/DemoData.h"
#include "docs_in/InInvoiceDoc.h"
#include "docs_in/bench/InvoiceBench.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

void Exec(TFbDatabase& db, const QString& sql)
{
    TFbTransaction tr(nullptr, &db);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(sql);
    q.ExecQuery();
    q.Close();
    tr.Commit();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Tops the goods up to Count, each with a barcode of its own, and refreshes
// the statistics of the goods' indexes.
void TopUpGoods(TFbDatabase& db, int Count)
{
    const int have = int(BenchScalar(db, QStringLiteral("select count(*) from goods")));
    if (have < Count) {
        TFbTransaction tr(nullptr, &db);
        tr.SetParams(true, false, false);
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QStringLiteral("insert into goods (code, name, name_norm, barcode, nds, dnmr, units) values (?, ?, ?, ?, 10, 1, 'уп.')"));
        for (int i = have; i < Count; ++i) {
            const QString code = QStringLiteral("BW%1").arg(i, 7, 10, QLatin1Char('0'));
            q.SetParam(0, Variant(code));
            q.SetParam(1, Variant(QStringLiteral("Товар для замера %1").arg(i)));
            q.SetParam(2, Variant(QStringLiteral("ТОВАР ДЛЯ ЗАМЕРА %1").arg(i)));
            q.SetParam(3, Variant(QStringLiteral("29%1").arg(i, 11, 10, QLatin1Char('0'))));
            q.ExecQuery();
            q.Close();
        }
        tr.Commit();
    }
    TFbTransaction tr(nullptr, &db);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QStringLiteral("select trim(rdb$index_name) from rdb$indices where rdb$relation_name = 'GOODS'"));
    q.ExecQuery();
    QStringList names;
    while (!q.Eof()) {
        names << q.FieldValue(0).ToString();
        q.Next();
    }
    q.Close();
    tr.Commit();
    for (const QString& n : names) Exec(db, QStringLiteral("SET STATISTICS INDEX \"%1\"").arg(n));
}

// Runs Statement Times times in one isql-fb session; the wall time in ms.
double IsqlRun(const QString& Db, const QString& Statement, int Times)
{
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("b.sql")));
    f.open(QIODevice::WriteOnly);
    f.write("set list on;\nset heading off;\n");
    for (int i = 0; i < Times; ++i) f.write((Statement + QStringLiteral(";\n")).toUtf8());
    f.write("commit;\n");
    f.close();
    QProcess p;
    p.setStandardOutputFile(QStringLiteral("/dev/null"));
    QElapsedTimer t;
    t.start();
    p.start(QStandardPaths::findExecutable(QStringLiteral("isql-fb")),
            {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-i"), f.fileName(), Db});
    p.waitForFinished(600000);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (p.exitCode() != 0) std::fprintf(stderr, "isql-fb: %s\n", p.readAllStandardError().constData());
    return ms;
}

// One run of Statement by isql-fb, its start and attachment taken out.
double IsqlPerStatement(const QString& Db, const QString& Statement, int N)
{
    const double one = IsqlRun(Db, Statement, 1);
    const double many = IsqlRun(Db, Statement, N + 1);
    return std::max(0.0, (many - one) / N);
}

// Our own layer's bare Statement on the warm attachment: prepared once, run
// N times in one read transaction, every row fetched; ms per run.
double BarePerStatement(TFbDatabase& Db, const QString& Statement, int N)
{
    TFbTransaction tr(nullptr, &Db);
    tr.SetParams(false, false, false);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(Statement);
    q.Prepare();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < N; ++i) {
        for (q.ExecQuery(); !q.Eof(); q.Next()) (void)q.RowValues();
        q.Close();
    }
    const double ms = double(t.nsecsElapsed()) / 1e6 / N;
    tr.Commit();
    return ms;
}

// The statement with its parameters written in (numbers and quoted texts).
QString Inline(QString Sql, const std::vector<std::pair<QString, Variant>>& Params)
{
    // Longer names first, so ":g1" does not eat into ":g10".
    auto sorted = Params;
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [name, value] : sorted) {
        QString lit;
        switch (value.Type()) {
        case VarType::Empty:
        case VarType::Null: lit = QStringLiteral("null"); break;
        case VarType::String:
        case VarType::AnsiString:
            lit = QLatin1Char('\'') + value.ToString().replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
            break;
        case VarType::DateTime: {
            const QDateTime dt = DateTimeToQDateTime(value.ToDouble());
            lit = QStringLiteral("timestamp '%1'").arg(dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
            break;
        }
        case VarType::Double:
        case VarType::Currency: lit = QString::number(value.ToDouble(), 'f', 4); break;
        default: lit = QString::number(value.ToInt64()); break;
        }
        Sql.replace(QLatin1Char(':') + name, lit);
    }
    return Sql;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString path;
    double factor = 0.01;
    int goodsCount = 100000, rows = 1000, repeat = 5;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--db") && i + 1 < args.size()) path = args[++i];
        else if (args[i] == QLatin1String("--scale") && i + 1 < args.size()) factor = args[++i].toDouble();
        else if (args[i] == QLatin1String("--goods") && i + 1 < args.size()) goodsCount = args[++i].toInt();
        else if (args[i] == QLatin1String("--rows") && i + 1 < args.size()) rows = args[++i].toInt();
        else if (args[i] == QLatin1String("--repeat") && i + 1 < args.size()) repeat = std::max(1, args[++i].toInt());
        else {
            std::fprintf(stderr, "usage: bench_invoice_window [--db <database>] [--scale <factor>] [--goods <n>] [--rows <n>] [--repeat <rounds>]\n");
            return 2;
        }
    }
    if (QStandardPaths::findExecutable(QStringLiteral("isql-fb")).isEmpty()) {
        std::fprintf(stderr, "isql-fb не найден\n");
        return 1;
    }
    try {
        QTemporaryDir dir;
        TFbDatabase db;
        OpenScaleDatabase(&db, path, dir.path(), factor, true);
        TopUpGoods(db, goodsCount);
        const int64_t storage = BenchScalar(db, QStringLiteral("select id from orgs where code = 'ST1'"));
        const int64_t supplier = BenchScalar(db, QStringLiteral("select id from orgs where code = 'SUP1'"));
        const int64_t reason = BenchScalar(db, QStringLiteral("select id from doc_reasons where code = 'IN'"));
        std::printf("товаров %lld, строк накладной %d\n", (long long)BenchScalar(db, QStringLiteral("select count(*) from goods")), rows);

        TSilentPrompt prompt;
        const TInInvoiceUser user = BenchUser();
        auto newDoc = [&] {
            auto d = std::make_unique<TInInvoiceDoc>(&db, nullptr);
            d->SetPrompt(&prompt);
            d->SetUser(user);
            d->NoDialog = true;
            return d;
        };

        // The saved invoice of the refresh.
        int64_t id = 0;
        {
            auto d = newDoc();
            d->Header.IDStorage = storage;
            d->Header.IDOrgs = supplier;
            d->Header.IDDocReasons = reason;
            if (!d->OpenInvoice(0, -1)) return 1;
            d->Header.NumberDoc = QStringLiteral("880");
            TFbTransaction tr(nullptr, &db);
            tr.StartTransaction();
            TFbQuery g(nullptr, &tr);
            g.SetSQL(QStringLiteral("select first %1 id from goods order by id desc").arg(rows));
            g.ExecQuery();
            QList<int64_t> goods;
            while (!g.Eof()) {
                goods << g.FieldValue(0).ToInt64();
                g.Next();
            }
            g.Close();
            tr.Commit();
            d->BeginReads();
            for (int i = 0; i < rows; ++i) {
                d->AppendRow();
                d->SetGoods(goods[i % goods.size()]);
                TDataSet& r = d->TaThis;
                r.FieldByName(QStringLiteral("QUANTITY"))->SetAsLargeInt(10);
                r.FieldByName(QStringLiteral("SERIA"))->SetAsString(QStringLiteral("W%1").arg(i));
                r.FieldByName(QStringLiteral("PRICE"))->SetAsCurrency(Currency::FromInt(100 + i % 50));
                r.FieldByName(QStringLiteral("PRICE_OUT"))->SetAsCurrency(Currency::FromInt(130 + i % 50));
                r.FieldByName(QStringLiteral("NDS"))->SetAsInteger(10);
                r.FieldByName(QStringLiteral("NDS_OUT"))->SetAsInteger(10);
                d->PostRow();
            }
            d->EndReads();
            if (!d->SaveInvoice()) return 1;
            id = d->FActiveID;
        }

        // The balance refresh of the timer.
        auto w = newDoc();
        if (!w->OpenInvoice(0, id)) return 1;
        std::vector<std::pair<QString, std::vector<std::pair<QString, Variant>>>> log;
        w->SetReadLog([&log](const QString& sql, const std::vector<std::pair<QString, Variant>>& p) { log.emplace_back(sql, p); });
        w->RefreshBalancesGoodsAll();  // warms the caches
        w->SetReadLog({});
        std::vector<double> refresh;
        for (int r = 0; r < repeat; ++r) {
            QElapsedTimer t;
            t.start();
            w->RefreshBalancesGoodsAll();
            refresh.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        const QString balanceSql = log.empty() ? QString() : Inline(log.front().first, log.front().second);
        db.Close();
        const double isqlRefresh = IsqlPerStatement(path, balanceSql, 20);
        db.Open();

        // One scan to a row among the goods.
        QString barcode;
        {
            TFbTransaction tr(nullptr, &db);
            tr.StartTransaction();
            TFbQuery q(nullptr, &tr);
            q.SetSQL(QStringLiteral("select first 1 skip %1 barcode from goods where barcode is not null order by id").arg(goodsCount / 2));
            q.ExecQuery();
            barcode = q.Eof() ? QString() : q.FieldValue(0).ToString();
            q.Close();
            tr.Commit();
        }
        std::vector<double> scan;
        auto s = newDoc();
        s->Header.IDStorage = storage;
        s->Header.IDOrgs = supplier;
        s->Header.IDDocReasons = reason;
        if (!s->OpenInvoice(0, -1)) return 1;
        int64_t g = 0, pr = 0;
        // A first scan warms the caches and tells the statements a scan reads.
        std::vector<std::pair<QString, std::vector<std::pair<QString, Variant>>>> scanLog;
        s->SetReadLog([&scanLog](const QString& sql, const std::vector<std::pair<QString, Variant>>& p) { scanLog.emplace_back(sql, p); });
        s->AppendRow();
        if (!s->FindGoodsByBarcode(barcode, g, pr)) {
            std::fprintf(stderr, "штрихкод %s не найден\n", qPrintable(barcode));
            return 1;
        }
        s->AddBarcodeRow(barcode, g, pr);
        s->SetReadLog({});
        QStringList scanSql;
        for (const auto& [sql, params] : scanLog) scanSql << Inline(sql, params);
        const QString lookupSql = QStringLiteral("select id, id_producers from goods where barcode = '%1'").arg(barcode);
        BarePerStatement(db, lookupSql, 20);  // warms the cache
        std::vector<double> lookup, bareLookup;
        for (int r = 0; r < repeat; ++r) {
            QElapsedTimer t;
            t.start();
            s->AppendRow();  // the scanner's empty row
            s->FindGoodsByBarcode(barcode, g, pr);
            s->AddBarcodeRow(barcode, g, pr);
            scan.push_back(double(t.nsecsElapsed()) / 1e6);
            // The look-up alone, timed as the bare select is: a run of 200.
            s->BeginReads();
            t.restart();
            for (int i = 0; i < 200; ++i) s->FindGoodsByBarcode(barcode, g, pr);
            lookup.push_back(double(t.nsecsElapsed()) / 1e6 / 200);
            s->EndReads();
            // The bare select in the same round: both see the same load.
            bareLookup.push_back(BarePerStatement(db, lookupSql, 200));
        }
        const int scannedRows = s->TaThis.RecordCount();
        s.reset();
        w.reset();
        db.Close();
        const double isqlLookup = IsqlPerStatement(path, lookupSql, 200);
        const double isqlScan = IsqlPerStatement(path, scanSql.join(QStringLiteral(";\n")), 100);

        const double ref = Median(refresh), sc = Median(scan);
        std::printf("обновление остатков %d строк: %8.2f ms  isql-fb %8.2f ms  отношение %.2f (цель <= 1.5); доля интервала 5 с %.2f %% (цель <= 10 %%)\n",
                    rows, ref, isqlRefresh, isqlRefresh > 0 ? ref / isqlRefresh : 0.0, ref / 5000.0 * 100.0);
        const double lk = Median(lookup);
        const double bareLk = Median(bareLookup);
        std::printf("поиск товара по штрихкоду:    %8.3f ms  наш слой, голая индексная выборка %8.3f ms  отношение %.2f (цель <= 1.5)\n",
                    lk, bareLk, bareLk > 0 ? lk / bareLk : 0.0);
        std::printf("                              isql-fb индексная выборка   %8.3f ms  отношение %.2f\n", isqlLookup,
                    isqlLookup > 0 ? lk / isqlLookup : 0.0);
        std::printf("сканирование в строку:        %8.2f ms  isql-fb те же %d выборок  %8.2f ms  отношение %.2f (цель <= 1.5; строк %d)\n",
                    sc, int(scanSql.size()), isqlScan, isqlScan > 0 ? sc / isqlScan : 0.0, scannedRows);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ошибка: %s\n", e.what());
        return 1;
    }
    return 0;
}
