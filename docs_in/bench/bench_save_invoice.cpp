// bench_save_invoice: the save and the opening of a large incoming invoice.
//
//   bench_save_invoice [--db <database>] [--scale <factor>] [--rows <n>] [--repeat <rounds>]
//
// Without --db a database is made in a temporary folder from the schema, the
// demo shop and the scale volume times <factor> (default 0.01). A new invoice
// of <n> rows (default 1000; new batches, every tenth row with 3 marks, every
// fifth with 2 extra purchase prices) is saved, saved again unchanged, saved
// after changing a tenth of its rows, and opened. In the same run the ceiling
// through our own Firebird layer: the same header, rows, batches, back-links,
// prices and marks as prepared inserts in one transaction, and the opening's
// statements run bare (prepared once, one read transaction, no dataset).
// Each figure is the median of <rounds> (default 3) rounds.
// Goals: new save <= 2.0, unchanged save <= 1.0, open <= 1.5 times the ceiling.
#include "core/ClientDataSet.h"
#include "db/FbClient.h"
#include "db/SchemaScripts.h"
#include "db/demo/DemoData.h"
#include "docs_in/InInvoiceDoc.h"
#include "docs_in/bench/InvoiceBench.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

namespace {

QList<int64_t> Column(TFbDatabase& db, const QString& sql)
{
    QList<int64_t> r;
    TFbTransaction tr(nullptr, &db);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(sql);
    q.ExecQuery();
    while (!q.Eof()) {
        r << q.FieldValue(0).ToInt64();
        q.Next();
    }
    q.Close();
    tr.Commit();
    return r;
}

// The selects of an opening, as the document read them.
using TReadLog = std::vector<std::pair<QString, std::vector<std::pair<QString, Variant>>>>;

// Our layer alone: the opening's statements run bare — each text prepared
// once, one read transaction, every row fetched, no dataset.
double CeilingOpen(TFbDatabase& db, const TReadLog& log)
{
    QElapsedTimer t;
    t.start();
    TFbTransaction tr(nullptr, &db);
    tr.SetParams(false, false, false);
    tr.StartTransaction();
    std::map<QString, std::unique_ptr<TFbQuery>> stmts;
    for (const auto& [sql, params] : log) {
        auto& q = stmts[sql];
        if (!q) {
            q = std::make_unique<TFbQuery>(nullptr, &tr);
            q->SetSQL(sql);
            q->Prepare();
        }
        for (int i = 0; i < q->ParamCount(); ++i)
            for (const auto& p : params)
                if (q->ParamName(i).compare(p.first, Qt::CaseInsensitive) == 0) q->SetParam(i, p.second);
        q->ExecQuery();
        while (!q->Eof()) {
            (void)q->RowValues();
            q->Next();
        }
        q->Close();
    }
    stmts.clear();
    tr.Commit();
    return double(t.nsecsElapsed()) / 1e6;
}

struct SaveTimes {
    double check = 0, write = 0, after = 0;
    double total() const { return check + write + after; }
};

// The body of SaveInvoice, timed by phase.
SaveTimes TimedSave(TInInvoiceDoc& d, TFbDatabase& db)
{
    SaveTimes s;
    QElapsedTimer t;
    t.start();
    if (!d.CheckInvoice()) throw Exception(d.MSGResult());
    s.check = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    const int64_t before = d.FActiveID;
    TFbTransaction tr(nullptr, &db);
    tr.SetParams(true, false, false);
    tr.StartTransaction();
    d.WriteInvoice(&tr);
    tr.Commit();
    d.TakeWrittenIds();
    s.write = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    d.AfterCommit(before);
    s.after = double(t.nsecsElapsed()) / 1e6;
    return s;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Each phase's median (the phases of one round need not be the same round).
SaveTimes MedianSave(const std::vector<SaveTimes>& v)
{
    std::vector<double> c, w, a;
    for (const SaveTimes& s : v) c.push_back(s.check), w.push_back(s.write), a.push_back(s.after);
    SaveTimes r;
    r.check = Median(c);
    r.write = Median(w);
    r.after = Median(a);
    return r;
}

void PrintSave(const char* what, const SaveTimes& s, double ceiling, double goal)
{
    std::printf("%-34s %9.1f ms (проверки %.1f, запись %.1f, остатки %.1f)  потолок %8.1f ms  "
                "отношение %.2f (без остатков %.2f), цель <= %.1f\n",
                what, s.total(), s.check, s.write, s.after, ceiling, s.total() / ceiling, (s.check + s.write) / ceiling, goal);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString path;
    double factor = 0.01;
    Plan p;
    int repeat = 3;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--db") && i + 1 < args.size()) path = args[++i];
        else if (args[i] == QLatin1String("--scale") && i + 1 < args.size()) factor = args[++i].toDouble();
        else if (args[i] == QLatin1String("--rows") && i + 1 < args.size()) p.Rows = args[++i].toInt();
        else if (args[i] == QLatin1String("--repeat") && i + 1 < args.size()) repeat = std::max(1, args[++i].toInt());
        else {
            std::fprintf(stderr, "usage: bench_save_invoice [--db <database>] [--scale <factor>] [--rows <n>] [--repeat <rounds>]\n");
            return 2;
        }
    }
    try {
        QTemporaryDir dir;
        TFbDatabase db;
        OpenScaleDatabase(&db, path, dir.path(), factor, true);
        p.Storage = BenchScalar(db, QStringLiteral("select id from orgs where code = 'ST1'"));
        p.Supplier = BenchScalar(db, QStringLiteral("select id from orgs where code = 'SUP1'"));
        p.Reason = BenchScalar(db, QStringLiteral("select id from doc_reasons where code = 'IN'"));
        p.Goods = Column(db, QStringLiteral("select first %1 id from goods order by id desc").arg(p.Rows));
        std::printf("накладная: %d строк, товаров %d\n", p.Rows, int(p.Goods.size()));

        TSilentPrompt prompt;
        const TInInvoiceUser user = BenchUser();
        // Profiling aid: ORV_BENCH_OPEN=<id> only opens that invoice ten times.
        if (const qint64 only = qEnvironmentVariable("ORV_BENCH_OPEN").toLongLong()) {
            for (int i = 0; i < 10; ++i) {
                TInInvoiceDoc o(&db, nullptr);
                o.SetPrompt(&prompt);
                o.SetUser(user);
                QElapsedTimer t;
                t.start();
                if (!o.OpenInvoice(0, only)) return 1;
                std::printf("открытие %.1f ms\n", double(t.nsecsElapsed()) / 1e6);
            }
            return 0;
        }
        // The machine is shared: every figure is the median of the rounds,
        // each side measured right beside the other.
        std::vector<double> ceilNew, ceilOpen, open;
        std::vector<SaveTimes> sNew, sSame, sChanged;
        int marks = 0, rowsOpened = 0;
        CeilingInsert(db, p, 0);  // warms the caches
        for (int round = 1; round <= repeat; ++round) {
            TInInvoiceDoc d(&db, nullptr);
            d.SetPrompt(&prompt);
            d.SetUser(user);
            d.NoDialog = true;
            d.Header.IDStorage = p.Storage;
            d.Header.IDOrgs = p.Supplier;
            d.Header.IDDocReasons = p.Reason;
            if (!d.OpenInvoice(0, -1)) return 1;
            d.Header.NumberDoc = QString::number(700 + round);
            d.BeginReads();
            for (int i = 0; i < p.Rows; ++i) {
                d.AppendRow();
                d.SetGoods(p.Goods[i % p.Goods.size()]);
                TDataSet& r = d.TaThis;
                r.FieldByName(QStringLiteral("QUANTITY"))->SetAsLargeInt(10);
                r.FieldByName(QStringLiteral("SERIA"))->SetAsString(QStringLiteral("B%1-%2").arg(round).arg(i));
                r.FieldByName(QStringLiteral("PRICE"))->SetAsCurrency(Currency::FromInt(100 + i % 50));
                r.FieldByName(QStringLiteral("PRICE_OUT"))->SetAsCurrency(Currency::FromInt(130 + i % 50));
                r.FieldByName(QStringLiteral("PRICE_FIRST"))->SetAsCurrency(Currency::FromInt(100 + i % 50));
                r.FieldByName(QStringLiteral("NDS"))->SetAsInteger(10);
                r.FieldByName(QStringLiteral("NDS_OUT"))->SetAsInteger(10);
                if (i % 5 == 0)
                    r.FieldByName(QStringLiteral("AdvPricesIn"))->SetAsString(QStringLiteral("%1;%2").arg(101 + i % 50).arg(102 + i % 50));
                if (i % 10 == 0)
                    for (int k = 0; k < 3; ++k)
                        d.AddMark(MarkCode(i, k) + QString::number(round), QStringLiteral("SG%1").arg(k), QStringLiteral("BOX%1").arg(i));
                d.PostRow();
            }
            d.EndReads();
            ceilNew.push_back(CeilingInsert(db, p, round));
            sNew.push_back(TimedSave(d, db));
            const int64_t id = d.FActiveID;
            sSame.push_back(TimedSave(d, db));
            int changed = 0;
            for (d.TaThis.First(); !d.TaThis.Eof() && changed < p.Rows / 10; d.TaThis.Next(), ++changed) {
                d.TaThis.Edit();
                d.TaThis.FieldByName(QStringLiteral("PRICE_OUT"))
                    ->SetAsCurrency(d.TaThis.FieldByName(QStringLiteral("PRICE_OUT"))->AsCurrency() + Currency::FromInt(1));
                d.PostRow();
            }
            sChanged.push_back(TimedSave(d, db));

            TReadLog log;
            {
                TInInvoiceDoc w(&db, nullptr);
                w.SetPrompt(&prompt);
                w.SetUser(user);
                w.SetReadLog([&log](const QString& sql, const std::vector<std::pair<QString, Variant>>& params) {
                    log.emplace_back(sql, params);
                });
                if (!w.OpenInvoice(0, id)) return 1;  // also warms the caches
            }
            ceilOpen.push_back(CeilingOpen(db, log));
            TInInvoiceDoc o(&db, nullptr);
            o.SetPrompt(&prompt);
            o.SetUser(user);
            QElapsedTimer t;
            t.start();
            if (!o.OpenInvoice(0, id)) return 1;
            open.push_back(double(t.nsecsElapsed()) / 1e6);
            marks = o.CDSMarks.RecordCount();
            rowsOpened = o.TaThis.RecordCount();
            std::printf("круг %d: новая %.0f / потолок %.0f ms, без изменений %.0f, 10%% строк %.0f, открытие %.0f / потолок %.0f ms\n",
                        round, sNew.back().total(), ceilNew.back(), sSame.back().total(), sChanged.back().total(), open.back(),
                        ceilOpen.back());
        }
        const double cNew = Median(ceilNew);
        std::printf("медианы %d кругов:\n", repeat);
        PrintSave("новая накладная", MedianSave(sNew), cNew, 2.0);
        PrintSave("без изменений", MedianSave(sSame), cNew, 1.0);
        PrintSave("изменено 10% строк", MedianSave(sChanged), cNew, 2.0);
        const double o = Median(open), co = Median(ceilOpen);
        std::printf("%-34s %9.1f ms  потолок %8.1f ms  отношение %.2f, цель <= 1.5 (строк %d, марок %d)\n", "открытие", o, co,
                    o / co, rowsOpened, marks);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ошибка: %s\n", e.what());
        return 1;
    }
    return 0;
}
