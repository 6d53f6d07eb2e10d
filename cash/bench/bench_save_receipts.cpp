// bench_save_receipts: receipts saved as the till saves them, beside the raw
// ceiling of the same statements.
//
//   bench_save_receipts [--db <database>] [--scale <factor>] [--count <n>]
//
// Without --db a database is made in a temporary folder from the schema, the
// demo shop and the scale volume times <factor> (default 0.01). <n> receipts
// (default 2000) of 5 rows of batches in stock of the sales floor (one row
// marked, a gift pair, every row joined to a payment) are saved through the
// till's save (a worker thread, its own attachment, documents with status 0
// then 1 and their balances in one transaction), as with an autonomous
// register and negative stock allowed: the batches are not locked, as only a
// till that checks the stock locks them. In the same run the raw ceiling: the same
// header, rows, marks and status update by prepared statements, one
// transaction per receipt on one attachment. The two run in alternating
// blocks, so both see the same load of the disk. The raw documents queue
// their balances as ours do; what they leave queued is applied between the
// timed runs, so that ours applies only its own. Prints receipts per second
// of both and ours/raw (goal >= 0.5) with the balance application timed
// apart: it runs in the receipt's transaction just before the commit (after
// the commit only for entries another transaction held), and its time is
// printed by itself and taken off ours; the rate and ratio with it are
// printed too. The pages the database wrote per receipt (its own count,
// background garbage collection included) show where the difference lies.
// Then two tills at once, on different batches and on the same five, beside
// two raw writers at once: the combined ratio (goal >= 0.5) without and with
// the balance application, the saves whose start took over 5 ms (waiting
// there for the other till's lock, where batches are locked) and those
// refused and done again.
#include "cash/CashSave.h"
#include "core/ClientDataSet.h"
#include "datamodule/LookupSql.h"
#include "db/FbClient.h"
#include "db/SchemaScripts.h"
#include "db/demo/DemoData.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <future>
#include <random>

namespace {

struct TBatch {
    int64_t ID, Goods;
};

std::unique_ptr<TClientDataSet> receiptRows(const std::vector<TBatch>& Batches, std::mt19937& Rnd)
{
    auto ds = std::make_unique<TClientDataSet>();
    for (const char* f : {"IDPRIMARY", "ID_GOODS", "QUANTITY", "ID", "NDS", "IDPRIMARY_GIFT", "ID_GOODS_GIFTS", "ID_NEW"})
        ds->FieldDefs.Add(QLatin1String(f), ftLargeint);
    ds->FieldDefs.Add(QStringLiteral("QUANTITY_DNMR"), ftInteger);
    ds->FieldDefs.Add(QStringLiteral("PRICE"), ftFloat);
    ds->FieldDefs.Add(QStringLiteral("MARKS_BARCODES"), ftString, 2000);
    ds->CreateDataSet();
    for (int i = 0; i < 5; ++i) {
        const TBatch& b = Batches[Rnd() % Batches.size()];
        ds->Append();
        ds->FieldByName(QStringLiteral("IDPRIMARY"))->SetValue(Variant(int64_t(i + 1)));
        ds->FieldByName(QStringLiteral("ID_GOODS"))->SetValue(Variant(b.Goods));
        ds->FieldByName(QStringLiteral("ID"))->SetValue(Variant(b.ID));
        ds->FieldByName(QStringLiteral("QUANTITY"))->SetValue(Variant(int64_t(1)));
        ds->FieldByName(QStringLiteral("QUANTITY_DNMR"))->SetValue(Variant(1));
        ds->FieldByName(QStringLiteral("PRICE"))->SetValue(Variant(10.0 + i));
        if (i == 0)
            ds->FieldByName(QStringLiteral("MARKS_BARCODES"))->SetValue(QStringLiteral("0104601234567890215") + QString::number(Rnd()));
        if (i == 2)  // row 3 is the gift of row 2
            ds->FieldByName(QStringLiteral("IDPRIMARY_GIFT"))->SetValue(Variant(int64_t(4)));
        ds->Post();
    }
    return ds;
}

struct TTill {
    double Ms = 0;         // the whole run
    double BalanceMs = 0;  // of it the balance application of each receipt
    int LockWaits = 0;  // saves whose start (batch locks, stock check) took over 5 ms
    int Refused = 0;    // saves refused (sold elsewhere) and done again
};

// Count receipts saved as the till saves them, one after the other.
TTill oursRun(TFbDatabase& DB, const std::vector<TBatch>& Batches, int Count, int64_t Storage, int64_t Reason, int64_t Payment,
              unsigned Seed)
{
    std::mt19937 rnd(Seed);
    TTill till;
    QElapsedTimer whole;
    whole.start();
    for (int i = 0; i < Count; ++i) {
        auto rows = receiptRows(Batches, rnd);
        std::vector<TCashSaveGroup> g(1);
        g[0].Rows = rows.get();
        g[0].Args.Storage = Storage;
        g[0].Args.DocReason = Reason;
        g[0].Args.PaymentID = Payment;
        g[0].Args.PayType = 1;
        std::map<int64_t, TRational> locks;
        for (rows->First(); !rows->Eof(); rows->Next())
            locks[rows->FieldByName(QStringLiteral("ID"))->AsLargeInt()] += TRational(1);
        for (;;) {
            try {
                const TCashSaveResult r = std::async(std::launch::async, [&] {
                                              TCashReceiptSave save(&DB);
                                              QElapsedTimer lock;
                                              lock.start();
                                              save.Begin(locks, false);
                                              if (lock.elapsed() > 5)
                                                  ++till.LockWaits;
                                              return save.Commit(g);
                                          }).get();
                till.BalanceMs += r.BalanceMs;
                break;
            } catch (const Exception& e) {
                if (e.Message() != CashSoldElsewhereMessage())
                    throw;
                ++till.Refused;
            }
        }
    }
    till.Ms = double(whole.nsecsElapsed()) / 1e6;
    return till;
}

// The raw ceiling: the same header, rows, marks and status by prepared
// statements, one transaction per receipt on an attachment of its own.
void rawRun(TFbDatabase& db, const std::vector<TBatch>& Batches, int Count, int64_t Storage, int64_t Reason, unsigned Seed)
{
    std::mt19937 rnd(Seed);
    TFbTransaction tr(nullptr, &db);
    tr.SetParams(true, false, true);
    TFbQuery head(nullptr, &tr), row(nullptr, &tr), mark(nullptr, &tr), status(nullptr, &tr);
    head.SetSQL(QStringLiteral("insert into out_invoices (doc_status, date_doc, date_shipping, time_doc, id_storage, id_doc_reasons, "
                               "cash_pay_type) values (0, current_date, current_date, current_time, :s, :r, '1') returning id"));
    row.SetSQL(QStringLiteral("insert into out_invoices_rows (id_out_invoices, quantity, id_goods, id_in_invoices_rows, nds, price) "
                              "values (:d, 1, :g, :b, 0, :p) returning id"));
    mark.SetSQL(QStringLiteral("insert into out_invoices_marks (id_out_invoices_rows, barcode) values (:r, :b)"));
    status.SetSQL(QStringLiteral("update out_invoices set doc_status = 1 where id = :id"));
    for (int i = 0; i < Count; ++i) {
        tr.StartTransaction();
        head.SetParamByName(QStringLiteral("s"), Variant(Storage));
        head.SetParamByName(QStringLiteral("r"), Variant(Reason));
        head.ExecQuery();
        const int64_t doc = head.FieldValue(0).ToInt64();
        head.Close();
        for (int k = 0; k < 5; ++k) {
            const TBatch& b = Batches[rnd() % Batches.size()];
            row.SetParamByName(QStringLiteral("d"), Variant(doc));
            row.SetParamByName(QStringLiteral("g"), Variant(b.Goods));
            row.SetParamByName(QStringLiteral("b"), Variant(b.ID));
            row.SetParamByName(QStringLiteral("p"), Variant(10.0 + k));
            row.ExecQuery();
            const int64_t id = row.FieldValue(0).ToInt64();
            row.Close();
            if (k == 0) {
                mark.SetParamByName(QStringLiteral("r"), Variant(id));
                mark.SetParamByName(QStringLiteral("b"), QStringLiteral("0104601234567890215") + QString::number(rnd()));
                mark.ExecQuery();
            }
        }
        status.SetParamByName(QStringLiteral("id"), Variant(doc));
        status.ExecQuery();
        tr.Commit();
    }
    head.Close();
}

// The raw ceiling on an attachment of its own.
void rawRunAttached(TFbDatabase& Model, const std::vector<TBatch>& Batches, int Count, int64_t Storage, int64_t Reason,
                    unsigned Seed)
{
    TFbDatabase db;
    db.AssignConnectionParams(Model);
    db.Open();
    rawRun(db, Batches, Count, Storage, Reason, Seed);
    db.Close();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString path;
    double factor = 0.01;
    int count = 2000;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--db") && i + 1 < args.size())
            path = args[++i];
        else if (args[i] == QLatin1String("--scale") && i + 1 < args.size())
            factor = args[++i].toDouble();
        else if (args[i] == QLatin1String("--count") && i + 1 < args.size())
            count = args[++i].toInt();
        else {
            std::fprintf(stderr, "usage: bench_save_receipts [--db <database>] [--scale <factor>] [--count <n>]\n");
            return 2;
        }
    }
    try {
        QTemporaryDir dir;
        TFbDatabase db;
        db.UserName = QStringLiteral("SYSDBA");
        db.Password = qEnvironmentVariable("ISC_PASSWORD");
        if (path.isEmpty()) {
            path = dir.filePath(QStringLiteral("scale.fdb"));
            db.DatabaseName = path;
            std::printf("Создание базы масштаба %.4g в %s\n", factor, qPrintable(path));
            CreateDatabaseFromScripts(&db, BuiltInSchemaScripts());
            FillDemoShop(&db);
            FillScaleData(&db, factor, [](const char*) {});
        } else {
            db.DatabaseName = path;
            db.Open();
        }
        const int64_t storage = LkInt64(LkValue(&db, nullptr, QStringLiteral("select id from orgs where code = 'ST1'")));
        std::vector<TBatch> batches;
        for (const TLkRow& r : LkRows(&db, nullptr,
                                      QStringLiteral("select first 2000 r.id, r.id_goods from in_invoices_rows r "
                                                     "join in_invoices i on i.id = r.id_in_invoices where i.id_storage = :s"),
                                      {{QStringLiteral("s"), Variant(storage)}}))
            batches.push_back({LkInt64(r[QStringLiteral("id")]), LkInt64(r[QStringLiteral("id_goods")])});
        if (batches.empty())
            throw Exception(QStringLiteral("нет партий торгового зала"));
        const int64_t payment = LkInt64(
            LkExec(&db, nullptr, QStringLiteral("insert into in_payments (date_doc, summary) values (current_date, 0) returning id")));
        const int64_t reason = LkInt64(LkValue(&db, nullptr, QStringLiteral("select id from doc_reasons where code = 'CASH'")));

        // Ours through the worker and raw by prepared statements on one
        // attachment, one receipt after the other, in alternating blocks:
        // both see the same load of the disk.
        TFbDatabase rawDb;
        rawDb.AssignConnectionParams(db);
        rawDb.Open();
        const int blocks = std::max(1, std::min(10, count / 50));
        // The balances the raw writers left queued, applied untimed.
        const auto applyRawQueue = [&] { LkExec(&db, nullptr, QStringLiteral("select count(*) from set_goods_balances")); };
        // Pages written by the database so far (every attachment, its
        // garbage collector included).
        const auto pagesWritten = [&] {
            return LkInt64(LkValue(&db, nullptr, QStringLiteral("select mon$page_writes from mon$io_stats where mon$stat_group = 0")));
        };
        double oursMs = 0, rawMs = 0, balanceMs = 0;
        int64_t oursPages = 0, rawPages = 0;
        for (int k = 0; k < blocks; ++k) {
            const int n = count / blocks + (k < count % blocks ? 1 : 0);
            const int64_t p0 = pagesWritten();
            const TTill o = oursRun(db, batches, n, storage, reason, payment, 1 + 2 * unsigned(k));
            oursMs += o.Ms;
            balanceMs += o.BalanceMs;
            const int64_t p1 = pagesWritten();
            oursPages += p1 - p0;
            QElapsedTimer t;
            t.start();
            rawRun(rawDb, batches, n, storage, reason, 2 + 2 * unsigned(k));
            rawMs += double(t.nsecsElapsed()) / 1e6;
            rawPages += pagesWritten() - p1;
            applyRawQueue();
        }
        rawDb.Close();
        const double save = count * 1e3 / (oursMs - balanceMs);
        const double withBalance = count * 1e3 / oursMs;
        const double raw = count * 1e3 / rawMs;
        std::printf("чеков: %d по 5 строк\n", count);
        std::printf("наше сохранение (поток, своё подключение, блокировки, оплаты, подарки): %.1f чеков/с\n", save);
        std::printf("сырой потолок (подготовленные запросы, одна транзакция на чек): %.1f чеков/с\n", raw);
        std::printf("наше/сырое: %.2f (цель >= 0.5)\n", save / raw);
        std::printf("применение остатков (в транзакции чека, перед фиксацией): %.2f мс на чек\n", balanceMs / count);
        std::printf("с применением остатков: %.1f чеков/с, наше/сырое %.2f\n", withBalance, withBalance / raw);
        std::printf("записано страниц на чек (со сборкой мусора): наше с остатками %.1f, сырое %.1f\n", double(oursPages) / count,
                    double(rawPages) / count);

        // Two tills at once: on different batches and on the same few,
        // beside two raw writers at once.
        const auto two = [&](bool Same, bool Raw) {
            const size_t half = batches.size() / 2;
            std::vector<TBatch> a(batches.begin(), batches.begin() + qsizetype(half)), b(batches.begin() + qsizetype(half), batches.end());
            if (Same)
                a = b = std::vector<TBatch>(batches.begin(), batches.begin() + std::min<qsizetype>(5, qsizetype(batches.size())));
            QElapsedTimer w;
            w.start();
            auto f1 = std::async(std::launch::async, [&] {
                return Raw ? (rawRunAttached(db, a, count / 2, storage, reason, 3), TTill()) : oursRun(db, a, count / 2, storage, reason, payment, 3);
            });
            auto f2 = std::async(std::launch::async, [&] {
                return Raw ? (rawRunAttached(db, b, count / 2, storage, reason, 4), TTill()) : oursRun(db, b, count / 2, storage, reason, payment, 4);
            });
            const TTill r1 = f1.get(), r2 = f2.get();
            TTill sum;
            sum.LockWaits = r1.LockWaits + r2.LockWaits;
            sum.Refused = r1.Refused + r2.Refused;
            // The run's time; without the balance application the slower
            // till's own time less its balance application.
            sum.Ms = double(w.nsecsElapsed()) / 1e6;
            sum.BalanceMs = Raw ? 0 : sum.Ms - std::max(r1.Ms - r1.BalanceMs, r2.Ms - r2.BalanceMs);
            return sum;
        };
        for (bool same : {false, true}) {
            const TTill o = two(same, false);
            const TTill r = two(same, true);
            applyRawQueue();
            const double n = 2 * (count / 2) * 1000.0;
            const double oursRate = n / (o.Ms - o.BalanceMs), oursWith = n / o.Ms, rawRate = n / r.Ms;
            std::printf("две кассы, %s партии: наше %.1f чеков/с, сырое %.1f чеков/с, наше/сырое %.2f (цель >= 0.5); "
                        "с применением остатков %.1f чеков/с, %.2f; начал сохранения дольше 5 мс %d, повторов после отказа %d\n",
                        same ? "одни и те же" : "разные", oursRate, rawRate, oursRate / rawRate, oursWith, oursWith / rawRate,
                        o.LockWaits, o.Refused);
        }
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
