// bench_egais_import: one supplier waybill of 1,000 positions and 20,000
// excise marks imported from the stub transport module into a fresh embedded
// database, beside the same rows inserted by prepared statements in one
// transaction through the program's Firebird layer. Prints both times and
// their ratio (goal: at most 2).
//   bench_egais_import [--positions N] [--marks-per-position M]
#include "core/DataFolder.h"
#include "datamodule/LookupSql.h"
#include "db/FbClient.h"
#include "db/testing/DbTestFixture.h"
#include "marking/EgaisImport.h"
#include "settings/MyDBIniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Looks for the stub by a relative path, first beside the executable and then up through five
// parent directories, so the benchmark runs from a nested build tree without being told where the
// sources are. An empty result means not found, and main ends on it before anything is created.
QString findStub()
{
    QDir d(QCoreApplication::applicationDirPath());
    for (int i = 0; i < 6; ++i) {
        if (d.exists(QStringLiteral("marking/tests/egais_stub.py")))
            return d.filePath(QStringLiteral("marking/tests/egais_stub.py"));
        // At the root cdUp fails and leaves the directory as it was, so the remaining rounds
        // repeat the same test and the loop still ends.
        d.cdUp();
    }
    return QString();
}

// Builds the whole document in memory as UTF-8 bytes. Its names, codes, form numbers and boxes
// follow from the position number alone, which lets main insert matching values in the reference
// without parsing the XML.
QByteArray waybill(int Positions, int Marks)
{
    // The Cyrillic text goes in as the bytes of this source, so the source must stay in UTF-8 to
    // agree with the encoding the XML header declares.
    QByteArray x =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ns:Documents xmlns:ns=\"http://fsrar.ru/WEGAIS/WB_DOC_SINGLE_01\" "
        "xmlns:wb=\"http://fsrar.ru/WEGAIS/TTNSingle_v4\" xmlns:oref=\"http://fsrar.ru/WEGAIS/ClientRef_v2\" "
        "xmlns:pref=\"http://fsrar.ru/WEGAIS/ProductRef_v2\" xmlns:ce=\"http://fsrar.ru/WEGAIS/CommonV3\"><ns:Document>"
        "<ns:WayBill_v4><wb:Identity>BENCH-1</wb:Identity><wb:Header><wb:NUMBER>1</wb:NUMBER><wb:Date>2026-12-01</wb:Date>"
        "<wb:Shipper><oref:UL><oref:ClientRegId>010000000001</oref:ClientRegId><oref:INN>7701000001</oref:INN>"
        "<oref:ShortName>Поставщик</oref:ShortName></oref:UL></wb:Shipper></wb:Header><wb:Content>\n";
    for (int p = 1; p <= Positions; ++p) {
        // The product code is padded with zeros to 19 characters: position 7 gives eighteen zeros
        // and a 7. The quantity equals the number of marks, and all marks of a position lie in its
        // one box.
        x += "<wb:Position><wb:Product><pref:Type>АП</pref:Type><pref:FullName>Товар " + QByteArray::number(p) +
             "</pref:FullName><pref:AlcCode>" + QByteArray::number(p).rightJustified(19, '0') +
             "</pref:AlcCode><pref:Capacity>0.5</pref:Capacity><pref:AlcVolume>40</pref:AlcVolume>"
             "<pref:ProductVCode>200</pref:ProductVCode><pref:Producer><oref:UL><oref:ClientRegId>020000000001"
             "</oref:ClientRegId><oref:ShortName>Завод</oref:ShortName></oref:UL></pref:Producer></wb:Product>"
             "<wb:Quantity>" + QByteArray::number(Marks) + "</wb:Quantity><wb:Price>123.45</wb:Price><wb:FARegId>FA-" +
             QByteArray::number(p) + "</wb:FARegId><wb:Identity>" + QByteArray::number(p) +
             "</wb:Identity><wb:InformF2><ce:F2RegId>FB-" + QByteArray::number(p) +
             "</ce:F2RegId><ce:MarkInfo><ce:boxpos><ce:boxnumber>BOX-" + QByteArray::number(p) + "</ce:boxnumber><ce:amclist>";
        // The number behind a mark is the position times 100000 plus its index, so position 2,
        // index 5 gives 200005, filled from the left with ones to 68 characters. The reference
        // builds its barcodes by the same formula.
        for (int m = 0; m < Marks; ++m)
            x += "<ce:amc>" + QByteArray::number(p * 100000 + m).rightJustified(68, '1') + "</ce:amc>";
        x += "</ce:amclist></ce:boxpos></ce:MarkInfo></wb:InformF2></wb:Position>\n";
    }
    return x + "</wb:Content></ns:WayBill_v4></ns:Document></ns:Documents>\n";
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int positions = 1000, marks = 20;
    // The bound keeps argv[i + 1] valid, so an option standing last without a value is ignored and
    // its default stays. A value that is no number becomes 0.
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--positions") positions = QByteArray(argv[i + 1]).toInt();
        if (QByteArray(argv[i]) == "--marks-per-position") marks = QByteArray(argv[i + 1]).toInt();
    }
    const QString stub = findStub();
    if (stub.isEmpty()) {
        std::fprintf(stderr, "marking/tests/egais_stub.py not found\n");
        return 1;
    }
    QTemporaryDir folder;
    QDir().mkpath(folder.filePath(QStringLiteral("out/WayBill_v4")));
    const QByteArray doc = waybill(positions, marks);
    {
        // The inner scope closes the file, which flushes it to disk before the module is started
        // on the folder.
        QFile f(folder.filePath(QStringLiteral("out/WayBill_v4/1.xml")));
        f.open(QIODevice::WriteOnly);
        f.write(doc);
    }
    QProcess module;
    module.start(QStringLiteral("python3"), {stub, folder.path()});
    // Waiting for output as well as for the start matters, because the first line the module
    // prints is its port, needed for the address below.
    if (!module.waitForStarted(5000) || !module.waitForReadyRead(10000)) {
        std::fprintf(stderr, "the stub module did not start\n");
        return 1;
    }
    const QString url = QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(module.readLine()).trimmed();
    SetAppFileName(folder.filePath(QStringLiteral("orvcash")));

    TestDatabase db;
    TMyDBIniFile ini(db.DB());
    ini.SetEgaisDeleteDocsFromSiteAfterRead(false);
    // The clock starts after the document, the module and the database are ready, so none of that
    // preparation counts as import time.
    QElapsedTimer t;
    t.start();
    QString report;
    ImportEgaisDocuments(db.DB(), &ini, url, report);
    const double importMs = double(t.nsecsElapsed()) / 1e6;
    // Counted after the time is taken, so the query stays out of it. With the defaults 20,000
    // marks are expected; any other count ends the run with the import's report instead of a
    // meaningless ratio.
    const int64_t marksIn = LkInt64(LkValue(db.DB(), nullptr, QStringLiteral("select count(*) from import_invoices_marks")));
    if (marksIn != int64_t(positions) * marks) {
        std::fprintf(stderr, "import failed: %s\n", report.toUtf8().constData());
        return 1;
    }

    // The reference: the same rows through prepared statements, one transaction.
    t.restart();
    {
        TFbTransaction tr(nullptr, db.DB());
        tr.SetParams(true, false, false);
        tr.StartTransaction();
        TLkStatementCache cache(&tr);
        // The full XML is stored here too, so the reference also bears the cost of writing the
        // document. The returned id ties the rows to it.
        const int64_t id = LkInt64(LkExec(db.DB(), &tr,
                                          QStringLiteral("insert into import_invoices (systag, id_extern, date_doc, packdata) "
                                                         "values ('REF', 'REF-1', current_date, :p) returning id"),
                                          {{QStringLiteral("p"), Variant::FromBytes(doc)}}));
        for (int p = 1; p <= positions; ++p) {
            const int64_t row = LkInt64(LkExec(
                db.DB(), &tr,
                QStringLiteral("insert into import_invoices_rows (id_import_invoices, quantity, price, name, code, capacity, "
                               "egais_regid, egais_bregid) values (:i, :q, :p, :n, :c, :cap, :r, :b) returning id"),
                {{QStringLiteral("i"), Variant(id)}, {QStringLiteral("q"), Variant(double(marks))},
                 {QStringLiteral("p"), Variant(123.45)}, {QStringLiteral("n"), Variant(QStringLiteral("Товар %1 /0.5").arg(p))},
                 {QStringLiteral("c"), Variant(QString::number(p).rightJustified(19, u'0'))}, {QStringLiteral("cap"), Variant(0.5)},
                 {QStringLiteral("r"), Variant(QStringLiteral("FA-%1").arg(p))}, {QStringLiteral("b"), Variant(QStringLiteral("FB-%1").arg(p))}}));
            // One execution per mark: with the defaults 20,000 here, besides 1,000 rows and one
            // header.
            for (int m = 0; m < marks; ++m)
                LkExec(db.DB(), &tr,
                       QStringLiteral("insert into import_invoices_marks (id_import_invoices_rows, barcode, boxnumber) values "
                                      "(:r, :b, :x)"),
                       {{QStringLiteral("r"), Variant(row)},
                        {QStringLiteral("b"), Variant(QString::number(p * 100000 + m).rightJustified(68, u'1'))},
                        {QStringLiteral("x"), Variant(QStringLiteral("BOX-%1").arg(p))}});
        }
        // The cache was built on this transaction, so it is emptied while the transaction is still
        // open.
        cache.Clear();
        tr.Commit();
    }
    // Read after the block, so the reference time includes the commit.
    const double refMs = double(t.nsecsElapsed()) / 1e6;
    module.kill();
    // Waits for the killed process to end before its QProcess object and the temporary folder are
    // destroyed.
    module.waitForFinished(3000);
    std::printf("waybill: %d positions, %d marks, %lld bytes\n", positions, positions * marks, (long long)doc.size());
    std::printf("import from the module:                  %.0f ms\n", importMs);
    std::printf("reference (prepared inserts, one trans.): %.0f ms\n", refMs);
    // Above 1 the import is the slower one: 3000 ms against 2000 ms prints 1.50. The goal is only
    // printed; missing it doesn't change the exit code.
    std::printf("ratio: %.2f (goal <= 2)\n", importMs / refMs);
    return 0;
}
