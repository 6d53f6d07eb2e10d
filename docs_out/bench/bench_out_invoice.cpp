// bench_out_invoice: opening and saving a large outgoing invoice.
//
//   bench_out_invoice [--db <database>] [--scale <factor>] [--rows <n>]
//
// Without --db a database is made in a temporary folder from the schema, the
// demo shop and the scale volume times <factor> (default 0.1). An invoice of
// <n> rows (default 1000) is written, then:
//   - opening it in the document model (rows, lookups, marks, balances)
//     beside the bare select of the same rows with the same joins through our
//     Firebird layer (goal: at most 5 x);
//   - saving it with every row changed and one new mark per row beside as
//     many prepared inserts of rows and marks in one transaction (goal: at
//     most 2 x).
#include "core/Exceptions.h"
#include "datamodule/DataModule.h"
#include "datamodule/bench/BenchDataModule.h"
#include "db/FbClient.h"
#include "db/demo/DemoData.h"
#include "db/demo/ScaleBenchArgs.h"
#include "docs_out/OutInvoiceDocument.h"
#include "settings/AppIniFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

namespace {
double ms(QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// The rows of a document with the lookups the model shows, fetched to the end.
const char* const kBareSelect =
    "select a.*, g.code, g.name, g.units, g.barcode, g.mnn, g.dnmr, g.isliveneed, g.isnarcotic, g.ispartial_discount, "
    "g.isfloatbarcode, c.ismarking, r.id_cards, c.seria, c.shelf_life, c.price_first, c.price_registry, c.id_producers, "
    "p.name, c.gtin, c.barcode, r.price, r.price_out, r.nds_out, r.place_cap, c.price, c.nds, h.number_doc, h.date_doc, "
    "h.id_storage, dr.code, h.info_preq, rp.price, rp.id, rp.order_number, rp.reg_date "
    "from out_invoices_rows a left join in_invoices_rows r on r.id = a.id_in_invoices_rows "
    "left join goods g on g.id = a.id_goods left join cards c on c.id = r.id_cards left join producers p on p.id = c.id_producers "
    "left join in_invoices h on h.id = r.id_in_invoices left join doc_reasons dr on dr.id = h.id_doc_reasons "
    "left join get_registry_price(g.id, coalesce(c.id_producers, g.id_producers), c.barcode, c.gtin, "
    "coalesce(c.date_producer_out, c.date_doc, current_date), g.isliveneed) rp on 1=1 "
    "where a.id_out_invoices = :id order by a.id";
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    TScaleBenchArgs cmd;
    cmd.Factor = 0.1;
    int rows = 1000;
    if (!ParseScaleBenchArgs(args, cmd, "bench_out_invoice", {{"rows", &rows}})) return 2;
    QString path = cmd.Path;
    const double factor = cmd.Factor;
    try {
        QTemporaryDir dir;
        // The program's data module on the scale shop (made when no --db names one).
        TScaleDataModule dm(path, dir.path(), factor);
        TFbDatabase* db = dm.UIBDB();
        TStatements& st = dm->Statements();

        // The invoice: <rows> batches of the first storage, one unit each.
        const int64_t storage = st.QueryValue(QStringLiteral("select id from orgs where code = 'ST1'")).ToInt64();
        const int64_t reason = st.QueryValue(QStringLiteral("select id from doc_reasons where code = 'OUT'")).ToInt64();
        const int64_t buyer = st.QueryValue(QStringLiteral("select id from orgs where code = 'CL1'")).ToInt64();
        int64_t doc = 0;
        {
            TFbTransaction tr(nullptr, db);
            tr.StartTransaction();
            doc = st.ExecSQL(QStringLiteral("insert into out_invoices (number_doc, date_doc, id_storage, id_doc_reasons, id_orgs, "
                                            "doc_status) values (990001, current_date, :s, :r, :o, 0) returning id"),
                             {Variant(storage), Variant(reason), Variant(buyer)}, &tr)
                      .ToInt64();
            st.ExecSQL(QStringLiteral("insert into out_invoices_rows (id_out_invoices, id_in_invoices_rows, id_goods, quantity, "
                                      "quantity_dnmr, price, nds, summary_price_manual, summary_nds_manual) "
                                      "select first ") + QString::number(rows) +
                           QStringLiteral(" :d, r.id, r.id_goods, 1, 1, r.price_out, r.nds_out, 0, 0 from in_invoices_rows r order by r.id"),
                       {Variant(doc)}, &tr);
            st.ExecSQL(QStringLiteral("update out_invoices set doc_status = 1 where id = :d"), {Variant(doc)}, &tr);
            tr.Commit();
        }

        // 1. Opening.
        TOutInvoiceHost host;
        host.Ask = [](const QString&) { return true; };
        host.IsAdmin = [] { return true; };
        TOutInvoiceDocument model(dm.get(), host);
        QElapsedTimer t;
        QString err;
        // Both are timed warm: the first opening fills the caches as the bare select's first pass does.
        if (!model.OpenInvoice(0, doc, &err)) throw Exception(err);
        t.start();
        if (!model.OpenInvoice(0, doc, &err)) throw Exception(err);
        const double open = ms(t);
        double bare = 0;
        int fetched = 0;
        for (int pass = 0; pass < 2; ++pass) {  // the first pass warms the cache as opening did
            TFbTransaction tr(nullptr, db);
            tr.SetParams(false, true, false);
            tr.StartTransaction();
            TFbQuery q(nullptr, &tr);
            q.SetSQL(QString::fromLatin1(kBareSelect));
            q.SetParamByName(QStringLiteral("id"), Variant(doc));
            t.restart();
            fetched = 0;
            for (q.ExecQuery(); !q.Eof(); q.Next()) ++fetched;
            bare = ms(t);
            tr.Commit();
        }
        t.restart();
        model.RefreshBalancesGoods();
        const double balances = ms(t);
        t.restart();
        for (model.TaThis.First(); !model.TaThis.Eof(); model.TaThis.Next()) {
            model.TaThis.Edit();
            model.CalcFields();
            model.TaThis.Post();
        }
        const double calc = ms(t);
        std::printf("Открытие накладной из %d строк:          %9.1f мс\n", model.TaThis.RecordCount(), open);
        std::printf("  из них расчётные поля (отдельно):          %9.1f мс\n", calc);
        std::printf("  из них остатки строк (отдельно):          %9.1f мс\n", balances);
        std::printf("Голый SELECT тех же строк (%d):          %9.1f мс\n", fetched, bare);
        std::printf("Отношение открытия: %.2f (цель <= 5)\n", open / bare);

        // 2. Saving: every row repriced, one new mark per row.
        int n = 0;
        for (model.TaThis.First(); !model.TaThis.Eof(); model.TaThis.Next(), ++n) {
            model.SetPrice(model.TaThis.FieldByName(QStringLiteral("PRICE"))->AsCurrency() + Currency::FromRaw(100));
            model.AddMark(QStringLiteral("BENCH-MARK-%1").arg(n), QStringLiteral("SGTIN-%1").arg(n), QString(), 0);
        }
        model.DocIsChanged = true;
        t.restart();
        const QString refusal = model.CheckSave();
        const double checks = ms(t);
        if (!refusal.isEmpty()) throw Exception(refusal);
        t.restart();
        if (!model.SaveInvoice()) throw Exception(model.MSGResult);
        const double save = ms(t);

        // The yardstick: as many rows and marks by prepared inserts in one transaction.
        double inserts = 0;
        {
            const int64_t other = st.ExecSQL(QStringLiteral("insert into out_invoices (number_doc, date_doc, id_storage, id_doc_reasons, "
                                                            "doc_status) values (990002, current_date, :s, :r, 0) returning id"),
                                             {Variant(storage), Variant(reason)})
                                      .ToInt64();
            TFbTransaction tr(nullptr, db);
            tr.SetParams(true, false, false);
            tr.StartTransaction();
            TFbQuery r(nullptr, &tr), m(nullptr, &tr), src(nullptr, &tr);
            src.SetSQL(QStringLiteral("select id_in_invoices_rows, id_goods, quantity, price, nds from out_invoices_rows where id_out_invoices = :d"));
            src.SetParamByName(QStringLiteral("d"), Variant(doc));
            std::vector<std::vector<Variant>> data;
            for (src.ExecQuery(); !src.Eof(); src.Next()) data.push_back(src.RowValues());
            src.Close();
            r.SetSQL(QStringLiteral("insert into out_invoices_rows(id_out_invoices,id_in_invoices_rows,id_goods,quantity,quantity_dnmr,"
                                    "price,nds,summary_price,summary_nds,summary_price_manual,summary_nds_manual) values "
                                    "(:d,:b,:g,:q,1,:p,:n,:sp,:sn,1,1) returning(id)"));
            m.SetSQL(QStringLiteral("insert into out_invoices_marks(id_out_invoices_rows,barcode,sgtin,boxnumber,sent_type) "
                                    "values (:r,:b,:s,null,null) returning(id)"));
            t.restart();
            int i = 0;
            for (const auto& v : data) {
                r.SetParamByName(QStringLiteral("d"), Variant(other));
                r.SetParamByName(QStringLiteral("b"), v[0]);
                r.SetParamByName(QStringLiteral("g"), v[1]);
                r.SetParamByName(QStringLiteral("q"), v[2]);
                r.SetParamByName(QStringLiteral("p"), v[3]);
                r.SetParamByName(QStringLiteral("n"), v[4]);
                r.SetParamByName(QStringLiteral("sp"), v[3]);
                r.SetParamByName(QStringLiteral("sn"), Variant(Currency()));
                r.ExecQuery();
                const Variant row = r.FieldValue(0);
                r.Close();
                m.SetParamByName(QStringLiteral("r"), row);
                m.SetParamByName(QStringLiteral("b"), Variant(QStringLiteral("YARD-%1").arg(i)));
                m.SetParamByName(QStringLiteral("s"), Variant(QStringLiteral("YS-%1").arg(i++)));
                m.ExecQuery();
                m.Close();
            }
            tr.Commit();
            inserts = ms(t);
        }
        std::printf("Сохранение (%d строк изменено, %d марок): %9.1f мс\n", n, n, save);
        std::printf("  проверки перед записью (отдельно):        %9.1f мс\n", checks);
        std::printf("%d подготовленных INSERT в одной транзакции: %9.1f мс\n", 2 * n, inserts);
        std::printf("Отношение сохранения: %.2f (цель <= 2)\n", save / inserts);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
