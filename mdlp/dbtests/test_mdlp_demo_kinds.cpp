// Every kind of document the builders send, made on the demo shop against
// the service stub in its demo mode: each is signed, decoded by the stub and
// accepted by the operator's schemas. The write-off, the return to the
// supplier, the destruction and the acceptance of a shipment are entered on
// the demo's goods as a user enters them; what each kind writes is printed.
#include "core/XmlUtils.h"
#include "datamodule/LookupSql.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "mdlp/CertificateEngine.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/MdlpOutDocs.h"
#include "mdlp/MdlpXml.h"
#include "mdlp/tests/MdlpXsd.h"
#include "mdlp/tests/MdlpDemoStub.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <cstdio>

namespace {


// Builds one document of each kind on the demo shop, sends it to the stub, fetches it back as the
// stub decoded it and validates it against the schemas. The suite setup fills the demo database
// once; the test then adds the invoices the demo lacks and looks up those it has. A table of
// builder calls drives a single loop, and the labels of the successful ones are finally compared
// with the list of kinds the program can send. All the builders work on the same database, one
// after another.
class MdlpDemoKindsTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        // The test finds organisations, reasons, invoices and marks by the demo's codes and
        // numbers, so all these fills must be complete before it starts. The shop comes before the
        // marks.
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoMarks(DB());
        FillDemoLaterMarks(DB());
        FillDemoOutMarksUnregistered(DB());
        FillDemoInMarkStatuses(DB());
        FillDemoOwnRegistry(DB());
    }
    // The text runs as it stands, without parameters; callers splice in only ids and SGTINs
    // produced in this test.
    static int64_t Id(const QString& SQL) { return LkInt64(LkValue(DB(), nullptr, SQL)); }
    static QString Sgtin(int N)
    {
        // The SGTIN is cut out of the mark as characters 2 to 15 and 18 to 30, which gives 14 + 13
        // = 27 characters. The two characters at 0 and the two at 16 are left out.
        const QString m = DemoMark(0, N, false);
        return m.mid(2, 14) + m.mid(18, 13);
    }
    // An outgoing invoice of the trading floor with one pack of the
    // medicine's first batch, as the invoice window enters it.
    static int64_t OutInvoice(const QString& Reason, const QString& Org, int Pack, const QString& MarkExtra = {})
    {
        // Reason and Org are codes, turned into ids by subqueries; a code missing from its table
        // gives null instead of an id. The number is one above the highest so far, or 1 when there
        // are no invoices.
        const int64_t id = LkInt64(LkExec(
            DB(), nullptr,
            "insert into out_invoices (number_doc, date_doc, time_doc, id_storage, id_doc_reasons, id_orgs) values ((select "
            "coalesce(max(number_doc), 0) + 1 from out_invoices), current_date, '12:00', (select id from orgs where code = "
            "'ST1'), (select id from doc_reasons where code = :r), (select id from orgs where code = :o)) returning id",
            {{"r", Reason}, {"o", Org}}));
        // Goods, price and VAT are copied from the incoming row that holds pack 1, whatever Pack
        // is. The insert selects from that mark, so it writes no row at all unless pack 1 is among
        // the incoming marks.
        const int64_t row = LkInt64(LkExec(
            DB(), nullptr,
            "insert into out_invoices_rows (id_out_invoices, id_in_invoices_rows, id_goods, quantity, quantity_dnmr, price, nds, "
            "summary_price_manual, summary_nds_manual) select :d, m.id_in_invoices_rows, r.id_goods, 1, 1, r.price_out, r.nds_out, "
            "0, 0 from in_invoices_marks m join in_invoices_rows r on r.id = m.id_in_invoices_rows where m.sgtin = :s returning id",
            {{"d", Variant(id)}, {"s", Sgtin(1)}}));
        // MarkExtra is SQL text for the io_status column, not a bound value: "1" makes the list
        // end in ":s, 1". When it is empty the column is left out of the statement and gets its
        // default. Barcode and SGTIN are both made from Pack, so they name the same pack.
        LkExec(DB(), nullptr,
               "insert into out_invoices_marks (id_out_invoices_rows, barcode, sgtin" + QString(MarkExtra.isEmpty() ? "" : ", io_status") +
                   ") values (:r, :b, :s" + QString(MarkExtra.isEmpty() ? "" : ", " + MarkExtra) + ")",
               {{"r", Variant(row)}, {"b", DemoMark(0, Pack, true)}, {"s", Sgtin(Pack)}});
        return id;
    }
};

TEST_F(MdlpDemoKindsTest, EveryKindIsMadeOnTheDemoShopAndValidates)
{
    // Validation is the point of the test, so without the schemas it is skipped rather than
    // passed.
    if (MdlpXsdFolder().isEmpty()) GTEST_SKIP() << "mdlp-xsd-1.35: the operator's schemas are absent";
    TMdlpDemoStub stub;
    ASSERT_TRUE(stub.Start(QString(), {"--demo"}));
    TMdlpConfig c;
    c.ProductionAddress = "http://127.0.0.1:" + QString::number(stub.Stub.port) + "/api/v1/";
    c.Timeout = 10;
    const QString thumb = stub.Cert.ThumbPrint;
    // The client gets its organisations straight from the database through this reader. The
    // thumbprint is captured by value, and an unknown id gives an empty optional.
    MdlpClient client(c, CreateHttpMdlpTransport(), std::make_unique<TCertificateSigner>(), [thumb](int64_t ID) {
        const std::vector<TLkRow> r = LkRows(DB(), nullptr,
                                             "select name, mdlp_sys_id, mdlp_client_id, mdlp_client_secret from orgs where id = :id",
                                             {{"id", Variant(ID)}}, 1);
        if (r.empty()) return std::optional<TMdlpOrg>();
        // A null or empty column becomes an absent setting, so the client can tell it from a value
        // that was filled in.
        const auto opt = [&r](const char* Col) {
            const Variant v = r[0][Col];
            return v.IsEmptyOrNull() ? std::optional<QString>() : std::optional<QString>(v.ToString());
        };
        TMdlpOrg o;
        o.ID = ID;
        o.Name = LkStr(r[0]["NAME"]);
        o.SysID = opt("MDLP_SYS_ID");
        o.ClientID = opt("MDLP_CLIENT_ID");
        o.ClientSecret = opt("MDLP_CLIENT_SECRET");
        // The thumbprint does not come from the row: every organisation signs with the certificate
        // of the stub.
        o.ThumbPrint = thumb;
        // The optional is spelled out because the return type is deduced, and both return
        // statements must give the same type.
        return std::optional<TMdlpOrg>(o);
    });

    // The documents a user enters for the kinds the demo's own documents
    // do not cover: a write-off, a withdrawal to the hospital, a return to
    // the supplier, a destruction by contract, and a shipment waiting for
    // the hospital's acceptance.
    const int64_t hall = Id("select id from orgs where code = 'ST1'");
    // Each invoice takes its own pack, 51 to 56, so no mark stands in two of them. The first three
    // have the same reason and customer: what separates the write-off, the retail and the hospital
    // document is the builder called on them below.
    const int64_t writeOff = OutInvoice("OFF", "CL1", 51);
    const int64_t retail = OutInvoice("OFF", "CL1", 52);
    const int64_t health = OutInvoice("OFF", "CL1", 53);
    const int64_t toSupplier = OutInvoice("RET", "SUP2", 54);
    // This is the one invoice whose mark gets an io_status, here 1. It shares reason and customer
    // with the demo's own sale, which is why the search for that sale has to exclude it.
    const int64_t awaiting = OutInvoice("OUT", "CL1", 55, "1");
    const int64_t destroyer = LkInt64(LkExec(DB(), nullptr,
                                             "insert into orgs (code, name, inn, kpp, fias_address, is_out_orgs) values ('UTL', "
                                             "'ООО Утилизация', '7701234567', '770101001', "
                                             "'0c5b2444-70a0-4932-980c-b4dc0d3f02b5', 1) returning id"));
    // The contract is dated 30 days back, so it is older than the invoice, which carries the
    // current date.
    const int64_t contract = LkInt64(LkExec(DB(), nullptr,
                                            "insert into out_orgs_contracts (id_orgs, mdlp_source_type, mdlp_contract_type, "
                                            "number_doc, date_doc) values (:o, 0, 1, 'У-12', current_date - 30) returning id",
                                            {{"o", Variant(destroyer)}}));
    const int64_t destruction = OutInvoice("OFF", "UTL", 56);
    // OutInvoice knows nothing of contracts, so the link is added afterwards; it must be in place
    // before the 541 is built.
    LkExec(DB(), nullptr, "update out_invoices set id_out_orgs_contracts = :c where id = :d",
           {{"c", Variant(contract)}, {"d", Variant(destruction)}});
    // The number and date of the act are additional fields of the invoice: a row for the field's
    // name comes first, then a value row that joins its id to the invoice. The date is stored as
    // text like the number.
    for (const auto& [name, value] : {std::pair{"МДЛП: Номер акта", "А-7"}, std::pair{"МДЛП: Дата акта", "01.12.2026"}}) {
        const int64_t field = LkInt64(LkExec(DB(), nullptr, "insert into out_invoices_adv_names (name) values (:n) returning id",
                                             {{"n", QString::fromUtf8(name)}}));
        LkExec(DB(), nullptr,
               "insert into out_invoices_adv_values (id_out_invoices_adv_names, id_out_invoices, fvalue) values (:n, :d, :v)",
               {{"n", Variant(field)}, {"d", Variant(destruction)}, {"v", QString::fromUtf8(value)}});
    }

    // The demo's own documents.
    const int64_t fresh = Id("select id from in_invoices where number_doc_orgs = 'КТ-90114'");
    const int64_t freshPack = Id("select id from in_invoices_marks where sgtin = '" + Sgtin(21) + "'");
    // The largest id stands for the newest sale. The invoice made above as awaiting also matches
    // the reason and the customer, so it is left out by its id.
    const int64_t sale = Id("select max(o.id) from out_invoices o join doc_reasons r on r.id = o.id_doc_reasons join orgs g on "
                            "g.id = o.id_orgs where r.code = 'OUT' and g.code = 'CL1' and o.id <> " + QString::number(awaiting));
    const int64_t salePack = Id("select min(m.id) from out_invoices_marks m join out_invoices_rows r on r.id = "
                                "m.id_out_invoices_rows where r.id_out_invoices = " + QString::number(sale));
    const int64_t station = Id("select max(o.id) from out_invoices o join orgs g on g.id = o.id_orgs where g.code = 'CL2'");
    const int64_t moveOut = Id("select max(o.id) from out_invoices o join doc_reasons r on r.id = o.id_doc_reasons where r.code = "
                               "'MOVE' and o.id_storage = " + QString::number(hall));
    // A move into ST2 counts only if at least one of its rows has a mark; without the exists
    // condition the largest id could be a move with nothing to report.
    const int64_t moveIn = Id("select max(i.id) from in_invoices i join doc_reasons r on r.id = i.id_doc_reasons where r.code = "
                              "'MOVE' and i.id_storage = (select id from orgs where code = 'ST2') and exists (select 1 from "
                              "in_invoices_rows w join in_invoices_marks m on m.id_in_invoices_rows = w.id where w.id_in_invoices = i.id)");
    // For 705 and 511 the packs and the mark ids are parallel lists: entry 0 of each names the
    // same pack, once by SGTIN and once by its row in out_invoices_marks. The rows are those
    // OutInvoice wrote for packs 51 and 52.
    const QStringList packs705 = {Sgtin(51)}, packs511 = {Sgtin(52)};
    const QList<int64_t> marks705 = {Id("select id from out_invoices_marks where sgtin = '" + Sgtin(51) + "'")};
    const QList<int64_t> marks511 = {Id("select id from out_invoices_marks where sgtin = '" + Sgtin(52) + "'")};

    TMdlpOutSettings settings;
    // The 416 builder takes this counter as its last argument; the lambdas capture it by
    // reference, so it must outlive the table.
    int bad = 0;
    // The label names the kind, the file written for it and the line printed. A suffix such as in
    // or out separates two uses of one number, and the last check compares by prefix so that
    // "431out" still counts for 431. The calls run in table order on shared documents: the same
    // incoming invoice serves 416, 391, 442, 701in and 702.
    const struct {
        QString kind;
        std::function<QString(TMdlpOutDocs&)> build;
    } cases[] = {
        {"416", [&](TMdlpOutDocs& d) { return d.Outcome416(fresh, true, false, false, false, 0, bad); }},
        {"252", [&](TMdlpOutDocs& d) { return d.Outcome252(freshPack, "Пересорт"); }},
        {"391", [&](TMdlpOutDocs& d) { return d.Outcome391(fresh, true, "1", false, false, false); }},
        {"442", [&](TMdlpOutDocs& d) { return d.Outcome442(fresh, true, false, false, false); }},
        {"701in", [&](TMdlpOutDocs& d) { return d.Outcome701In(fresh, true, false, true, false); }},
        {"702", [&](TMdlpOutDocs& d) { return d.Outcome702(fresh, true, false, true, false, false, 0, 0); }},
        {"415", [&](TMdlpOutDocs& d) { return d.Outcome415(sale, true, false, false, false); }},
        {"251", [&](TMdlpOutDocs& d) { return d.Outcome251(salePack, "Ошибка отгрузки"); }},
        {"441", [&](TMdlpOutDocs& d) { return d.Outcome441(station, true, false, false, false); }},
        {"417", [&](TMdlpOutDocs& d) { return d.Outcome417(toSupplier, true, false, false, false); }},
        {"701out", [&](TMdlpOutDocs& d) { return d.Outcome701Out(awaiting, true, false, true, false, false); }},
        {"552", [&](TMdlpOutDocs& d) { return d.Outcome552(writeOff, true, false, false, false); }},
        {"512", [&](TMdlpOutDocs& d) { return d.Outcome512(retail, true, false, false, false); }},
        {"531", [&](TMdlpOutDocs& d) { return d.Outcome531(health, true, false, false, false); }},
        {"541", [&](TMdlpOutDocs& d) { return d.Outcome541(destruction, true, false, false, false); }},
        {"705", [&](TMdlpOutDocs& d) { return d.Send705(hall, packs705, marks705, true, "00000000100001"); }},
        {"511", [&](TMdlpOutDocs& d) { return d.Send511(hall, packs511, marks511, true, "00000000100001"); }},
        {"431out", [&](TMdlpOutDocs& d) { return d.Outcome431(moveOut, false, true, false, false, false); }},
        {"431in", [&](TMdlpOutDocs& d) { return d.Outcome431(moveIn, true, true, false, false, false); }},
        {"912", [&](TMdlpOutDocs& d) { return d.Unpack912(hall, DemoMarkSscc(), false); }},
    };
    QTemporaryDir dir;
    const QString xsd = MdlpXsdFolder() + "/documents.xsd";
    QStringList made;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind.toStdString());
        // Each kind gets a new builder object, so nothing kept in the object passes to the next
        // one; the client, the settings and the database are shared.
        TMdlpOutDocs d(client, DB(), settings);
        QString id;
        try {
            id = c.build(d);
        } catch (const Exception& e) {
            // A builder that throws is recorded as a failure and the loop goes on, so one refused
            // kind does not hide the others. Its label is not added to made.
            ADD_FAILURE() << e.Message().toStdString();
            continue;
        }
        // The document as the stub decoded it after checking its signature.
        TMdlpHttpRequest get;
        get.Method = "GET";
        // The id returned by the builder is also the name under which the stub serves the decoded
        // document.
        get.Url = "http://127.0.0.1:" + QString::number(stub.Stub.port) + "/files/doc-" + id;
        get.TimeoutMs = kTestEventWaitMs;
        const QByteArray doc = CreateHttpMdlpTransport()->Send(get, {}).Body;
        const QString file = dir.filePath(c.kind + ".xml");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(doc);
        // Closing flushes the buffered bytes to disk; the validator opens the file by its path and
        // would otherwise read it incomplete.
        f.close();
        // The document is checked twice, as a file and as text. The messages are joined, so a
        // complaint from either check fails the kind.
        const QString errors = ValidateXMLFileWithXSD(file, xsd) + MdlpSchemaRefusal(MdlpXsdFolder(), QString::fromUtf8(doc));
        EXPECT_TRUE(errors.isEmpty()) << errors.toStdString() << "\n" << doc.toStdString();
        // What the kind writes: its root and the elements below it.
        QStringList names;
        // Collects each element name once, in order of first appearance, without the documents
        // wrapper. The reader also reports the end after a parse error, so a broken document
        // cannot keep the loop running.
        QXmlStreamReader r(doc);
        while (!r.atEnd())
            if (r.readNext() == QXmlStreamReader::StartElement && r.name() != QLatin1String("documents") &&
                !names.contains(r.name().toString()))
                names << r.name().toString();
        std::printf("%-7s %s\n", qPrintable(c.kind), qPrintable(names.join(' ')));
        made << c.kind;
    }
    // Every kind the builders send was made.
    for (const TMdlpSentKind& k : MdlpSentKinds())
        EXPECT_TRUE(std::any_of(made.begin(), made.end(), [&](const QString& m) { return m.startsWith(k.Recorded); }))
            << k.Recorded.toStdString();
}

}  // namespace
