// bench_mdlp_exchange: "МДЛП обмен" of a large outgoing invoice (direct
// acceptance, 415) against the MDLP stub on 127.0.0.1: the reason's choice,
// the marks' selection, the document built, signed and sent, the exchange
// records and the marks read again into the invoice; beside, in the same run,
// the MDLP builder alone on the same invoice through the same connection.
//
//   bench_mdlp_exchange [--db <database>] [--scale <factor>] [--rows <n>] [--marks <per row>]
//
// Defaults: 1,000 rows of 5 marks. Prints both times and the ratio (goal <= 1.5).
#include "core/Exceptions.h"
#include "datamodule/LookupSql.h"
#include "datamodule/bench/BenchDataModule.h"
#include "db/FbClient.h"
#include "db/demo/ScaleBenchArgs.h"
#include "docs_out/OutInvoiceDocument.h"
#include "docs_out/OutInvoiceStateServices.h"
#include "mdlp/bench/BenchMdlpStub.h"
#include "mdlp/MdlpOutDocs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

// Exit codes: 2 for bad arguments, 1 for a failure, 0 for a finished or skipped run. A ratio above
// the goal is only printed and does not change the code.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TScaleBenchArgs cmd;
    cmd.Factor = 0.1;
    int rows = 1000, perRow = 5;
    if (!ParseScaleBenchArgs(app.arguments(), cmd, "bench_mdlp_exchange", {{"rows", &rows}, {"marks", &perRow}})) return 2;
    // Signing needs the GOST engine; without it the run counts as skipped, not failed.
    if (!GostEngineAvailable()) {
        std::printf("нет движка ГОСТ: пропуск\n");
        return 0;
    }
    try {
        // Declared first so that it is destroyed last, after the data module and the stub that are
        // created below it. The certificate store is pointed into this folder before the test
        // certificate is made there.
        QTemporaryDir dir;
        SetUserCertificateStore(dir.filePath("MY"));
        const certfx::TTestCert cert = certfx::Make(dir.filePath("MY"), "bench", true);
        TBenchMdlpStub stub;
        if (!stub.Start(cert.CertPem)) throw Exception("заглушка МДЛП не запустилась");

        TScaleDataModule dm(cmd.Path, dir.path(), cmd.Factor);
        TFbDatabase* db = dm.UIBDB();
        auto exec = [db](const QString& SQL, const TLkParams& P = {}) { return LkExec(db, nullptr, SQL, P); };
        auto value = [db](const QString& SQL) { return LkInt64(LkValue(db, nullptr, SQL)); };
        // The parties with their MDLP places, the invoice of <rows> batches
        // of MDLP goods with <perRow> packs each.
        const int64_t storage = value("select id from orgs where code = 'ST1'");
        // Both parties get their MDLP identifiers, and the reason's MDLP fields are reset, so the
        // run does not depend on what the shop's data held in them. With --db these updates go to
        // the named database.
        exec("update orgs set mdlp_sys_id = '9b1f3c52-6d0e-4a77-8f21-5c0d2e7a0001', mdlp_storage_id = '00000000100001', "
             "id_parent_org = null where code = 'ST1'");
        exec("update orgs set mdlp_sys_id = '7e3d1a44-9c2b-4e6f-8d10-2b4a6c8e0003', mdlp_storage_id = '00000000300001', "
             "mdlp_sent_type = 0, mdlp_notregistered = 0 where code = 'CL1'");
        exec("update doc_reasons set mdlp_rr = 0, mdlp_withdrawal_type = null, mdlp_withdrawal_wo_kkt = 0, "
             "mdlp_destruction_type = null where code = 'OUT'");
        const int64_t group = LkInt64(exec("insert into goods_groups (name, is_mdlp) values ('МДЛП (замер)', 1) returning id"));
        const int64_t doc = LkInt64(exec(
            "insert into out_invoices (number_doc, date_doc, regdt_created, id_storage, id_doc_reasons, id_orgs, doc_status) "
            "values (990415, current_date, current_timestamp, :s, (select id from doc_reasons where code = 'OUT'), "
            "(select id from orgs where code = 'CL1'), 1) returning id",
            {{"s", Variant(storage)}}));
        // Takes the first batches by ID, each with a quantity of perRow, so that a row's quantity
        // equals its number of marks. A database with fewer batches than asked for gives a shorter
        // invoice.
        exec("insert into out_invoices_rows (id_out_invoices, id_in_invoices_rows, id_goods, quantity, quantity_dnmr, price, nds, "
             "summary_price_manual, summary_nds_manual) select first " + QString::number(rows) +
                 " :d, r.id, r.id_goods, " + QString::number(perRow) + ", 1, r.price_out, r.nds_out, 0, 0 from in_invoices_rows r "
                 "order by r.id",
             {{"d", Variant(doc)}});
        // Several batches may hold the same goods; "distinct" links each of them to the new MDLP
        // group once.
        exec("insert into goods_groups_ref (id_goods, id_goods_groups) select distinct r.id_goods, :g from out_invoices_rows r "
             "where r.id_out_invoices = :d and not exists (select 1 from goods_groups_ref x where x.id_goods = r.id_goods and "
             "x.id_goods_groups = :g)",
             {{"g", Variant(group)}, {"d", Variant(doc)}});
        // The counter i runs on across rows while n restarts for each, so no mark repeats: with 5
        // per row the second row gets 6 to 10. Each mark is 27 characters, a fixed 14-digit start
        // and the counter padded to 13, so the sixth ends in 0000000000006.
        exec("execute block (d bigint = :d, k integer = :k) as declare r bigint; declare n integer; declare i integer = 0; begin "
             "for select id from out_invoices_rows where id_out_invoices = :d order by id into :r do begin n = 0; "
             "while (n < k) do begin i = i + 1; insert into out_invoices_marks (id_out_invoices_rows, sgtin) values (:r, "
             "'04601234500210' || lpad(:i, 13, '0')); n = n + 1; end end end",
             {{"d", Variant(doc)}, {"k", perRow}});
        // Counted in the database instead of multiplying rows by perRow, because the insert above
        // may have found fewer batches. A full default run gives 1000 × 5 = 5000.
        const int64_t marks = value("select count(*) from out_invoices_marks m join out_invoices_rows r on r.id = "
                                    "m.id_out_invoices_rows where r.id_out_invoices = " + QString::number(doc));

        const std::unique_ptr<MdlpClient> own = stub.Client(cert);
        MdlpClient& client = *own;
        client.CreateToken(storage);  // the authorisation is no part of either
        const TMdlpOutSettings settings;
        // Both timings go through this one lambda, with the same client, connection and invoice,
        // so their difference is what the command adds around the builder. A new TMdlpOutDocs is
        // made on each call, so no state of that object carries over between passes.
        auto builder = [&](TWaitHandle* Wait) {
            TMdlpOutDocs docs(client, db, settings);
            return docs.Outcome415(doc, true, false, false, false, 0, Wait);
        };

        TOutInvoiceDocument model(dm.get());
        QString err;
        if (!model.OpenInvoice(0, doc, &err)) throw Exception(err);
        TOutStateUi ui;
        QString failure;
        // Answers at once, so no dialog holds up the timing.
        ui.Confirm = [](const QString&, const QString&) { return 1; };
        // The loop below does not look at a result of MdlpExchange; an alert is how a failure
        // becomes visible. Its text is kept here and thrown after the call, so a failed exchange
        // is never counted as a fast one.
        ui.Alert = [&failure](TMsgDlgType, const QString& Text, const QString&, int) { failure = Text; };
        TOutMdlpServices services;
        // Ignores the kind and document passed in and always builds the 415 for doc, which keeps
        // the work equal to the builder timed alone.
        services.Send = [&](TOutMdlpKind, int64_t, TWaitHandle* Wait) { return builder(Wait); };
        TOutInvoiceStateCommands command(model, ui);

        // A first send of each warms the caches; then the best of two.
        builder(nullptr);
        // Start values far above any real time, so the first counted pass replaces them.
        double alone = 1e18, whole = 1e18;
        QElapsedTimer t;
        // Pass 0 runs both parts but records neither. Of the other two the smaller time is kept,
        // since outside disturbance only makes a pass slower: 130 and 120 ms count as 120. The two
        // parts alternate within a pass, so a slow spell of the machine tends to touch both.
        for (int pass = 0; pass < 3; ++pass) {
            t.start();
            builder(nullptr);
            if (pass) alone = std::min(alone, t.nsecsElapsed() / 1e6);
            // Restarted here so that the builder's time is not counted into the exchange.
            t.restart();
            command.MdlpExchange(services, false);
            if (!failure.isEmpty()) throw Exception(failure);
            if (pass) whole = std::min(whole, t.nsecsElapsed() / 1e6);
        }
        // Checks the marks the model holds after the last exchange against the count in the
        // database; an incomplete reading would make the measured time too short.
        if (model.CDSMarks.RecordCount() != marks) throw Exception("марки накладной прочитаны не все");
        std::printf("Накладная: %d строк, %lld марок\n", model.TaThis.RecordCount(), static_cast<long long>(marks));
        std::printf("«МДЛП обмен» (415: выбор, документ, записи, марки заново): %9.1f мс\n", whole);
        std::printf("Построитель 415 отдельно (то же соединение):              %9.1f мс\n", alone);
        // At 120 ms for the exchange and 100 ms for the builder this prints 1.20, meaning the
        // command adds a fifth on top of the builder.
        std::printf("Отношение: %.2f (цель <= 1.5)\n", whole / alone);
        SetUserCertificateStore(QString());
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
