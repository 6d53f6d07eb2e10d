// bench_601: one incoming 601 notification of many SGTINs processed onto a
// 10-row receipt (the packs placed by the series the stub's public registry
// gives), beside, in the same run, the outside reference: as many indexed
// mark lookups plus prepared INSERTs of marks through our Firebird layer.
//
//   bench_601 [--marks <n>]      (default 10,000)
//
// Prints both times and ours/reference (goal <= 3).
#include "datamodule/LookupSql.h"
#include "db/FbClient.h"
#include "db/SchemaScripts.h"
#include "mdlp/CertificateEngine.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/MdlpIncomeDocs.h"
#include "mdlp/bench/BenchMdlpStub.h"
#include "mdlp/tests/cert_fixture.h"
#include "settings/SettingsCatalog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {
// Runs one statement in its own transaction and commits it, so the prepared rows are visible to
// the transactions that follow. If LkExec throws, the commit is not reached.
void exec(TFbDatabase& db, const QString& sql)
{
    TFbTransaction tr(nullptr, &db);
    tr.StartTransaction();
    LkExec(&db, &tr, sql);
    tr.Commit();
}
// A 14-digit GTIN, the same one the cards carry, plus N padded with zeros to 13 digits: sgtin(7)
// ends in 0000000000007 and is 27 characters long.
QString sgtin(int N) { return "04601234500210" + QString::number(N).rightJustified(13, '0'); }
}  // namespace

// Our processing and the reference run one after the other on the same database. Exit code 0 means
// the expected result or a skip without the GOST engine, 1 a stub that did not start or a wrong
// result.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int marks = 10000;
    const QStringList args = app.arguments();
    // Stopping one short of the end keeps args[i + 1] in range; a trailing --marks without a value
    // leaves the default.
    for (int i = 1; i + 1 < args.size(); ++i)
        if (args[i] == "--marks") marks = args[i + 1].toInt();
    if (!GostEngineAvailable()) {
        std::printf("нет движка ГОСТ: пропуск\n");
        return 0;
    }
    QTemporaryDir dir;
    SetUserCertificateStore(dir.filePath("MY"));
    const certfx::TTestCert cert = certfx::Make(dir.filePath("MY"), "bench", true);

    // Declared after dir, so it is destroyed first: the stub process is killed before the
    // temporary directory goes.
    TBenchMdlpStub stub;
    if (!stub.Start(cert.CertPem)) return 1;

    // Our storage, the supplier, a receipt of ten rows of the same goods in
    // ten series (the stub's registry names the last one).
    TFbDatabase db;
    db.DatabaseName = dir.filePath("bench.fdb");
    db.ForcedWrites = false;
    CreateDatabaseFromScripts(&db, BuiltInSchemaScripts());
    // The place ids of the two organisations must equal receiver_id and subject_id of the
    // notification built below, and the receipt's supplier number and date its doc_num and
    // doc_date.
    exec(db, "insert into orgs (id, name, is_storage, mdlp_sys_id, mdlp_storage_id) values (11, 'Аптека', 1, "
             "'9b1f3c52-6d0e-4a77-8f21-5c0d2e7a0001', '00000000100002')");
    exec(db, "insert into orgs (id, name, mdlp_storage_id) values (300, 'Поставщик', '00000000100001')");
    exec(db, "insert into goods (id, name) values (1, 'Нурофен')");
    exec(db, "insert into doc_reasons (id, name, invoice_type) values (601, 'Приход', 0)");
    exec(db, "insert into in_invoices (id, number_doc, date_doc, id_storage, id_orgs, id_doc_reasons, number_doc_orgs, "
             "date_doc_orgs) values (1, 1, '2026-12-01', 11, 300, 601, 'N-1', '2026-12-01')");
    // Card and row share the id r. Rows 1 to 9 get series AB1 to AB9 and row 10 gets NF2207, so
    // every pack is expected on row 10.
    for (int r = 1; r <= 10; ++r) {
        exec(db, QString("insert into cards (id, gtin, seria) values (%1, '04601234500210', '%2')")
                     .arg(r)
                     .arg(r == 10 ? QString("NF2207") : "AB" + QString::number(r)));
        exec(db, QString("insert into in_invoices_rows (id, id_in_invoices, id_goods, id_cards, price) values (%1, 1, 1, %1, 110)").arg(r));
    }
    QString units;
    for (int n = 1; n <= marks; ++n)
        units += "<union><sgtin>" + sgtin(n) + "</sgtin><cost>110.00</cost><vat_value>10.00</vat_value></union>";
    const QString doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<documents version=\"1.35\"><move_order_notification "
                        "action_id=\"601\"><subject_id>00000000100001</subject_id><receiver_id>00000000100002</receiver_id>"
                        "<operation_date>2026-12-01T10:00:00+03:00</operation_date><doc_num>N-1</doc_num><doc_date>01.12.2026"
                        "</doc_date><turnover_type>1</turnover_type><source>1</source><contract_type>1</contract_type>"
                        "<order_details>" + units + "</order_details></move_order_notification></documents>";
    // The text is bound as a parameter: at 104 characters per union, 10,000 marks make over a
    // million characters, too long for an SQL literal.
    LkExec(&db, nullptr,
           "insert into mdlp_income_docs (id, id_orgs, doc_type, document_id, date_mdlp, sender, receiver, document_data) "
           "values (1, 11, '601', 'bench-601', current_timestamp, '00000000100001', '00000000100002', :x)",
           {{"x", doc}});

    const std::unique_ptr<MdlpClient> own = stub.Client(cert);
    MdlpClient& client = *own;
    client.CreateToken(11);  // the authorisation is no part of the processing

    TMdlpIncomeDocs docs(client, &db);
    QElapsedTimer t;
    t.start();
    const int result = docs.ParseIncomeDoc(1);
    const double ours = t.elapsed() / 1000.0;
    // Counts row 10 only, so a pack placed on another row makes the run fail. It is read after the
    // clock and before the reference adds its own marks.
    const int64_t created = LkInt64(LkValue(&db, nullptr, "select count(*) from in_invoices_marks where id_in_invoices_rows = 10"));

    // The reference: an indexed lookup and a prepared INSERT per pack, in one transaction.
    t.restart();
    {
        TFbTransaction tr(nullptr, &db);
        tr.StartTransaction();
        TFbQuery find(nullptr, &tr), ins(nullptr, &tr);
        find.SetSQL("select id from in_invoices_marks where sgtin = :s");
        find.Prepare();
        // The reference marks go to row 9, apart from those just counted.
        ins.SetSQL("insert into in_invoices_marks (id_in_invoices_rows, sgtin, sent_type, price, summary_nds) values (9, :s, 0, 110, 10)");
        ins.Prepare();
        for (int n = 1; n <= marks; ++n) {
            // REF replaces the first three digits, keeping the length at 27. The code matches none
            // of our marks, so each lookup misses, yet it searches a table that already holds
            // them.
            const QString code = "REF" + sgtin(n).mid(3);
            find.SetParamByName("s", code);
            find.ExecQuery();
            find.Close();
            ins.SetParamByName("s", code);
            ins.ExecQuery();
        }
        // The commit falls inside the timed part, as the clock is read after this block.
        tr.Commit();
    }
    const double ref = t.elapsed() / 1000.0;
    std::printf("601 из %d SGTIN на приход из 10 строк: результат %d, создано марок: %lld, запросов реестра: %d\n", marks, result,
                static_cast<long long>(created), docs.RegistryCalls);
    std::printf("наша обработка (разбор, поиск, серии из реестра, марки, записи обмена): %.2f с\n", ours);
    std::printf("эталон (%d индексных поисков + %d подготовленных INSERT): %.2f с\n", marks, marks, ref);
    std::printf("наш/эталон: %.2f (цель <= 3)\n", ours / ref);
    // The ratio is only printed; missing the goal does not change the exit code.
    return result == 1 && created == marks ? 0 : 1;
}
