// bench_416_large: a receipt by reverse acceptance (416) of many SGTINs,
// built, signed and sent to the MDLP stub on 127.0.0.1 by the large-document
// path, with one exchange row per mark; beside, in the same run, the outside
// reference: `openssl cms -sign` of the same bytes (an attached signature,
// as the service takes it) plus as many prepared INSERTs of exchange rows in
// one transaction through our Firebird layer, with, in that transaction, the
// one UPDATE of the marks' sent type that recording a document makes (the
// schema's audit trigger writes its log row per mark on both sides).
//
//   bench_416_large [--marks <n>]      (default 50,000)
//
// Prints both times and ours/reference (goal <= 2).
#include "core/Wait.h"
#include "datamodule/LookupSql.h"
#include "db/FbClient.h"
#include "db/SchemaScripts.h"
#include "mdlp/CertificateEngine.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/MdlpOutDocs.h"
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
void exec(TFbDatabase& db, const QString& sql)
{
    TFbTransaction tr(nullptr, &db);
    tr.StartTransaction();
    LkExec(&db, &tr, sql);
    tr.Commit();
}

QByteArray fetch(const QString& Url)
{
    auto t = CreateHttpMdlpTransport();
    TMdlpHttpRequest r;
    r.Method = "GET";
    r.Url = Url;
    r.TimeoutMs = 60000;
    return t->Send(r, {}).Body;
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int marks = 50000;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i)
        if (args[i] == "--marks") marks = args[i + 1].toInt();
    if (!GostEngineAvailable()) {
        std::printf("нет движка ГОСТ: пропуск\n");
        return 0;
    }
    QTemporaryDir dir;
    SetUserCertificateStore(dir.filePath("MY"));
    const certfx::TTestCert cert = certfx::Make(dir.filePath("MY"), "bench", true);
    const QString keyPem = dir.filePath("MY/bench.pem");

    // The stub of the service.
    TBenchMdlpStub stub;
    if (!stub.Start(cert.CertPem)) return 1;
    const QString base = stub.Base();

    // The database: one storage, its supplier, a receipt of n marks.
    TFbDatabase db;
    db.DatabaseName = dir.filePath("bench.fdb");
    db.ForcedWrites = false;
    CreateDatabaseFromScripts(&db, BuiltInSchemaScripts());
    exec(db, "insert into orgs (id, name, is_storage, mdlp_sys_id, mdlp_storage_id) values (11, 'Аптека', 1, "
             "'9b1f3c52-6d0e-4a77-8f21-5c0d2e7a0001', '00000000100001')");
    exec(db, "insert into orgs (id, name, mdlp_sys_id, mdlp_storage_id) values (300, 'Поставщик', "
             "'4c2a9e10-3b7d-4f58-9a61-0d5e8b2c0002', '00000000200001')");
    exec(db, "insert into goods_groups (id, name, is_mdlp) values (1, 'МДЛП', 1)");
    exec(db, "insert into goods (id, name) values (1, 'Нурофен')");
    exec(db, "insert into goods_groups_ref (id_goods, id_goods_groups) values (1, 1)");
    exec(db, "insert into doc_reasons (id, name, invoice_type) values (601, 'Приход', 0)");
    exec(db, "insert into in_invoices (id, number_doc, date_doc, id_storage, id_orgs, id_doc_reasons) values (1, '1', "
             "current_date, 11, 300, 601)");
    exec(db, "insert into in_invoices_rows (id, id_in_invoices, id_goods, price, nds) values (10, 1, 1, 110, 10)");
    exec(db, "execute block as declare n integer = 1; begin while (n <= " + QString::number(marks) +
                 ") do begin insert into in_invoices_marks (id_in_invoices_rows, sgtin) values (10, '04601234500210' || "
                 "lpad(:n, 13, '0')); n = n + 1; end end");

    const std::unique_ptr<MdlpClient> own = stub.Client(cert);
    MdlpClient& client = *own;
    client.CreateToken(11);  // the authorisation is no part of the document

    TMdlpOutDocs docs(client, &db, TMdlpOutSettings());
    int bad = 0;
    QElapsedTimer t;
    t.start();
    const QString id = docs.Outcome416(1, true, false, false, false, 0, bad);
    const double ours = t.elapsed() / 1000.0;
    const QByteArray doc = fetch(base + "/files/doc-" + id);
    // The stub checks the upload's hash and signature after answering it.
    const QByteArray stubErrors = stub.Errors();
    if (stubErrors.trimmed() != "[]") {
        std::printf("заглушка МДЛП нашла ошибки: %s\n", stubErrors.constData());
        return 1;
    }
    const int64_t rows = LkInt64(LkValue(&db, nullptr, "select count(*) from in_invoices_marks_io"));

    // The reference: openssl signs the same bytes, our layer inserts the rows.
    QFile f(dir.filePath("doc.xml"));
    f.open(QIODevice::WriteOnly);
    f.write(doc);
    f.close();
    t.restart();
    QProcess sign;
    sign.start("openssl", {"cms", "-sign", "-nodetach", "-engine", "gost", "-binary", "-in", f.fileName(), "-signer", cert.CertPem,
                           "-inkey", keyPem, "-outform", "DER", "-out", dir.filePath("doc.sig"), "-nosmimecap"});
    sign.waitForFinished(600000);
    const double signSec = t.elapsed() / 1000.0;
    t.restart();
    double updateSec = 0;
    {
        TFbTransaction tr(nullptr, &db);
        tr.StartTransaction();
        QElapsedTimer u;
        u.start();
        LkExec(&db, &tr, "update in_invoices_marks set sent_type = 2 where id_in_invoices_rows = 10");
        updateSec = u.elapsed() / 1000.0;
        TFbQuery q(nullptr, &tr);
        q.SetSQL("insert into in_invoices_marks_io (id_in_invoices_marks, io_type, document_id, document_dt, doc_type, "
                 "oper_dt) values (:m, 1, :d, current_timestamp, '416', current_timestamp)");
        q.Prepare();
        const auto ids = LkRows(&db, &tr, "select id from in_invoices_marks order by id");
        for (const TLkRow& r : ids) {
            q.SetParamByName("m", r["id"]);
            q.SetParamByName("d", QString("ref-") + id);
            q.ExecQuery();
        }
        tr.Commit();
    }
    const double insertSec = t.elapsed() / 1000.0;
    const double ref = signSec + insertSec;
    std::printf("416 из %d SGTIN (%lld байт), записей обмена: %lld\n", marks, static_cast<long long>(doc.size()),
                static_cast<long long>(rows));
    std::printf("наш построитель (выборка, текст, подпись, send_large, записи): %.2f с\n", ours);
    std::printf("эталон (openssl cms -sign %.2f с + %d подготовленных INSERT и UPDATE типа отправки %.2f с, из них UPDATE %.2f с): "
                "%.2f с\n", signSec, marks, insertSec, updateSec, ref);
    std::printf("наш/эталон без UPDATE: %.2f\n", ours / (ref - updateSec));
    std::printf("наш/эталон: %.2f (цель <= 2)\n", ours / ref);
    return sign.exitCode() == 0 && rows == marks ? 0 : 1;
}
