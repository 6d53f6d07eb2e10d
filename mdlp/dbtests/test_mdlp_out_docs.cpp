// The shop's own MDLP documents against the stub: every scheme's text (a
// golden file, the operator's schemas), the signature and decoding by the
// stub, the records in the exchange tables; the errors that send nothing;
// the named locks; the automatic runs and the batch of outgoing documents.
#include "core/AnsiCodec.h"
#include "core/Exceptions.h"
#include "core/LogFile.h"
#include "core/Wait.h"
#include "core/XmlUtils.h"
#include "datamodule/LookupSql.h"
#include "db/znDBUnify.h"
#include "mdlp/MdlpOutDocs.h"
#include "mdlp/MdlpXml.h"
#include "mdlp/tests/MdlpXsd.h"
#include "mdlp/dbtests/MdlpDbFixture.h"
#include "core/tests/TestEvents.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QRegularExpression>

namespace {

using namespace mdlpdb;

const QString kOutGtin = "04601234500210";
// Builds a code of 27 characters: the 14 digits of the GTIN and a serial of 13, so Sgtin(7) ends
// in 5NUROF0000007. The padding to seven digits keeps the length right for the numbers used here.
QString Sgtin(int N) { return kOutGtin + "5NUROF" + QString::number(N).rightJustified(7, '0'); }
// The stub's boxes: the top one holds two boxes and no pack of its own.
const QString kTopBox = "146012345000000019";
const TDateTime kOper = 46000.5;               // the operation date passed to every builder

// Fixture for the shop's own documents. The reference rows are made once for a suite and shared by
// its tests, so tests take separate ranges of invoice ids (10xx, 11xx, 12xx and so on) and must
// undo changes that others would notice. Suites derived from this class run the same set-up again.
class MdlpOutDocsTest : public MdlpDbTest {
protected:
    static void SetUpTestSuite()
    {
        MdlpDbTest::SetUpTestSuite();
        // The place ids are what the builders put into documents as sender and receiver. Storages
        // 11 and 14 are used as two places of one organisation, so a move between them is
        // internal.
        Exec("update orgs set mdlp_storage_id = '00000000100011' where id = 11");
        Exec("update orgs set mdlp_storage_id = '00000000100012' where id = 12");
        Exec("insert into orgs (id, name, is_storage, id_parent_org, mdlp_storage_id) values (14, 'Склад 2', 1, "
             "100000000001, '00000000100014')");
        Exec("insert into orgs (id, name, mdlp_sys_id, mdlp_storage_id) values (300, 'ЗАО Катрен', 'sup-sys', "
             "'00000000200001')");
        Exec("insert into orgs (id, name, mdlp_sys_id, mdlp_storage_id) values (301, 'Больница', 'buy-sys', "
             "'00000000300001')");
        // This organisation has an INN but neither a participant id nor a place id. It serves as
        // the buyer outside the system for 441 and as the counterparty without a place in the bad
        // input test.
        Exec("insert into orgs (id, name, inn, mdlp_notregistered) values (302, 'ИП Иванов', '770123456789', 1)");
        Exec("insert into orgs (id, name, inn, kpp, fias_address) values (303, 'Утилизатор', '7701234567', '770101001', "
             "'0c5b2444-70a0-4932-980c-b4dc0d3f02b5')");
        Exec("insert into goods_groups (id, name, is_mdlp) values (1, 'МДЛП', 1)");
        Exec("insert into goods (id, name) values (1, 'Нурофен')");
        Exec("insert into goods (id, name) values (2, 'Вода')");
        // Goods 1 become subject to marking through their group, while goods 2 stay outside it and
        // are used to provoke the refusal of a 416.
        Exec("insert into goods_groups_ref (id_goods, id_goods_groups) values (1, 1)");
        // The four reasons differ by invoice_type: 0 for receipts and sales, 1 for moves, 2 for
        // returns. The builders and the automatic runs tell a move from a receipt by this value,
        // not by the name.
        Exec("insert into doc_reasons (id, name, invoice_type) values (601, 'Приход', 0)");
        Exec("insert into doc_reasons (id, name, invoice_type) values (602, 'Перемещение', 1)");
        Exec("insert into doc_reasons (id, name, invoice_type) values (603, 'Возврат', 2)");
        Exec("insert into doc_reasons (id, name, invoice_type) values (604, 'Продажа', 0)");
        // The write-off reason carries the parameters of 552, 541 and their like. Its destruction
        // reason starts as null, and a later step of the scheme test sets it to see the extra
        // element.
        Exec("insert into doc_reasons (id, name, invoice_type, mdlp_withdrawal_type, mdlp_rr, mdlp_destruction_type, "
             "mdlp_destruction_reason, mdlp_withdrawal_reason) values (605, 'Списание', 0, 10, 1, '1', null, 1)");
        Exec("insert into cards (id, ismarking) values (3001, 1)");
        Exec("insert into out_orgs_contracts (id, id_orgs, mdlp_source_type, mdlp_contract_type, id_public1, number_doc, "
             "date_doc) values (7001, 301, 0, 1, '', 'Д-1', '2026-11-01')");
        Exec("insert into out_orgs_contracts (id, id_orgs, mdlp_source_type, mdlp_contract_type, id_public1, number_doc, "
             "date_doc) values (7002, 303, 0, 1, 'Г-7', 'Д-5', '2026-11-02')");
        // The act's number and date are found by these names, so the texts must match what the
        // builder looks for. The bad input test expects the same name in its message.
        Exec("insert into out_invoices_adv_names (id, name) values (1, 'МДЛП: Номер акта')");
        Exec("insert into out_invoices_adv_names (id, name) values (2, 'МДЛП: Дата акта')");
    }

    // An invoice of one row with the given codes (a code of 18 characters is
    // a box); marks are numbered ID*100+1...
    static int64_t Invoice(bool Out, int64_t ID, int64_t Storage, int64_t Org, int64_t Reason, const QStringList& Codes,
                           const QString& Extra = {}, const QString& MarkExtra = {}, int64_t Goods = 1)
    {
        const QString side = Out ? "out" : "in";
        // Extra is one pair of column and value split at the first equals sign. The value is
        // pasted as SQL, so it may be an expression but has to bring its own quotes, and it may
        // hold further equals signs.
        Exec("insert into " + side + "_invoices (id, number_doc, date_doc, regdt_created, id_storage, id_orgs, "
             "id_doc_reasons" + (Extra.isEmpty() ? "" : ", " + Extra.section('=', 0, 0)) + ") values (" + QString::number(ID) +
             ", '" + QString::number(ID) + "', '2026-12-01', '2026-12-01 10:00:00', " + QString::number(Storage) + ", " +
             QString::number(Org) + ", " + QString::number(Reason) + (Extra.isEmpty() ? "" : ", " + Extra.section('=', 1)) + ")");
        // Both sides number the row ID * 10, but an incoming row also points at card 3001 and an
        // outgoing one has a quantity over quantity_dnmr, 1 of 1 by default.
        if (Out)
            Exec("insert into out_invoices_rows (id, id_out_invoices, id_goods, price, nds, quantity, quantity_dnmr) values (" +
                 QString::number(ID * 10) + ", " + QString::number(ID) + ", " + QString::number(Goods) + ", 110, 10, 1, 1)");
        else
            Exec("insert into in_invoices_rows (id, id_in_invoices, id_goods, id_cards, price, nds) values (" +
                 QString::number(ID * 10) + ", " + QString::number(ID) + ", " + QString::number(Goods) + ", 3001, 110, 10)");
        int n = 0;
        for (const QString& c : Codes) {
            // The length alone decides. The malformed "14601234500000001X" has 18 characters and
            // so lands in boxnumber, and a code cut to 26 characters lands in sgtin, which the
            // automatic runs' tests rely on.
            const bool box = c.size() == 18;
            // Marks count from 1 within the invoice: the third code of invoice 1001 becomes mark
            // 100103 of row 10010. The tests below name marks by this rule.
            Exec("insert into " + side + "_invoices_marks (id, id_" + side + "_invoices_rows, " +
                 (box ? "boxnumber" : "sgtin") + (MarkExtra.isEmpty() ? "" : ", " + MarkExtra.section('=', 0, 0)) +
                 ") values (" + QString::number(ID * 100 + ++n) + ", " + QString::number(ID * 10) + ", '" + c + "'" +
                 (MarkExtra.isEmpty() ? "" : ", " + MarkExtra.section('=', 1)) + ")");
        }
        return ID;
    }

    TMdlpOutDocs Docs()
    {
        TMdlpOutSettings s;
        TMdlpOutDocs d(*client, DB(), s);
        // The clock is fixed so that a document comes out with the same text on every run and can
        // be compared with its golden file.
        d.Now = [] { return 46010.25; };
        return d;
    }

    // The document as the stub decoded it after checking its signature.
    static QString Served(const QString& ID)
    {
        // A transport of its own is used here, so that fetching the document does not enter the
        // request list of the shared transport, whose counts the tests check.
        auto t = CreateHttpMdlpTransport();
        TMdlpHttpRequest r;
        r.Method = "GET";
        r.Url = Base() + "/files/doc-" + ID;
        r.TimeoutMs = kTestEventWaitMs;
        return QString::fromUtf8(t->Send(r, {}).Body);
    }

    // Reads any whole number, not just a count: the scheme test also takes the invoice's change
    // stamp through it.
    static int64_t Count(const QString& SQL) { return LkInt64(LkValue(DB(), nullptr, SQL)); }

    // The golden text: the session token and the operation date put back.
    static QString Normalized(QString Doc)
    {
        // The token differs from one session to the next, so it is turned back into its
        // placeholder before the comparison. The pattern stops at the next quote and leaves the
        // other attributes alone.
        Doc.replace(QRegularExpression("session_ui=\"[^\"]*\""), "session_ui=\"{SESSION_UI}\"");
        Doc.replace(QRegularExpression("<operation_date>[^<]*</operation_date>"), "<operation_date>{OPER_DT}</operation_date>");
        return Doc;
    }

    // The three validators of the operator's schemas; "" when all accept.
    static QString Validate(const QString& Scheme, const QString& Doc)
    {
        // The folder and the document in it vanish when the function returns, so both outside
        // programs have to finish before that.
        QTemporaryDir dir;
        const QString file = dir.filePath(Scheme + ".xml");
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(Doc.toUtf8());
        // The file is closed before the validators start, since buffered text would otherwise be
        // missing from what they read.
        f.close();
        const QString xsd = MdlpXsdFolder() + "/documents.xsd";
        QStringList errors;
        // The client's own check runs beside two independent validators. Their complaints are
        // collected rather than stopping at the first, so a failure shows whether the three
        // disagree.
        const QString own = MdlpSchemaRefusal(MdlpXsdFolder(), Doc);  // the check the client runs before signing
        if (!own.isEmpty()) errors << "MdlpSchemaRefusal: " + own;
        TTestProcess lint;
        lint.start("xmllint", {"--noout", "--schema", xsd, file});
        lint.waitForFinished(60000);
        if (lint.exitCode() != 0) errors << "xmllint: " + QString::fromUtf8(lint.readAllStandardError());
        TTestProcess py;
        py.start(QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3", {"-c", "import sys, xmlschema; xmlschema.XMLSchema(sys.argv[1]).validate(sys.argv[2])", xsd, file});
        py.waitForFinished(120000);
        // Only the end of the output is kept, because Python prints the actual error after the
        // call trace.
        if (py.exitCode() != 0) errors << "xmlschema: " + QString::fromUtf8(py.readAllStandardError()).right(600);
        return errors.join("\n");
    }
};

// One case per scheme: the builder's call and where its records go.
struct TSchemeCase {
    // The first three characters are also the document type in the exchange records. The suffixes
    // in 701in, 701out, 431in and 431out keep the golden files of the two sides apart.
    QString Scheme;        // golden file name
    bool Out;              // the side of the records
    int Marks;             // records expected
    std::function<QString(TMdlpOutDocs&)> Build;
};

TEST_F(MdlpOutDocsTest, EverySchemeValidatesRoundTripsAndIsRecorded)
{
    if (MdlpXsdFolder().isEmpty()) GTEST_SKIP() << "mdlp-xsd-1.35: the operator's schemas are absent";
    // The supplier's number carries what must stay text.
    Invoice(false, 1001, 11, 300, 601, {Sgtin(1), Sgtin(2), "146012345000000064"},
            "number_doc_orgs='КТ-1 & <{SESSION_UI}>'");
    // A return from the buyer for 391. The row in in_invoices_rows_join ties its row 10020 to row
    // 40010 of the outgoing invoice 4001, which was written off under reason 605.
    Invoice(false, 1002, 11, 301, 603, {Sgtin(5), Sgtin(6)});
    Invoice(true, 4001, 11, 301, 605, {Sgtin(90)});
    Exec("insert into in_invoices_rows_join (id_in_invoices_rows, id_out_invoices_rows) values (10020, 40010)");
    Invoice(true, 4002, 11, 301, 604, {Sgtin(7)});
    Invoice(true, 4003, 11, 301, 604, {Sgtin(8), Sgtin(9), "146012345000000033"}, "id_out_orgs_contracts=7001");
    Invoice(true, 4004, 11, 300, 603, {Sgtin(10)});
    Invoice(true, 4005, 11, 302, 604, {Sgtin(11)});
    Invoice(false, 1003, 11, 300, 601, {Sgtin(12)});
    Invoice(true, 4006, 11, 301, 605, {Sgtin(13), "146012345000000040"});
    Invoice(true, 4007, 11, 301, 604, {Sgtin(14)});
    // The 512 case gets quantity 1 over quantity_dnmr 2 in place of the 1 over 1 that Invoice
    // writes.
    Exec("update out_invoices_rows set quantity = 1, quantity_dnmr = 2 where id = 40070");
    Invoice(true, 4008, 11, 303, 605, {Sgtin(15)}, "id_out_orgs_contracts=7002");
    Exec("insert into out_invoices_adv_values (id_out_invoices_adv_names, id_out_invoices, fvalue) values (1, 4008, 'А-12')");
    // The date is given as day.month.year here and as year-month-day for invoice 4012 below. The
    // builder takes both forms, and both documents have to validate.
    Exec("insert into out_invoices_adv_values (id_out_invoices_adv_names, id_out_invoices, fvalue) values (2, 4008, "
         "'05.12.2026')");
    Invoice(true, 4009, 11, 301, 605, {Sgtin(16)});
    // Status 1 makes these marks wait for a confirmation by 701. This receipt names consignor 301
    // beside supplier 300, while the outgoing invoice 4010 names no consignee.
    Invoice(false, 1004, 11, 300, 601, {Sgtin(17)}, "id_orgs_consignor=301", "io_status=1");
    Invoice(true, 4010, 11, 301, 604, {Sgtin(18)}, {}, "io_status=1");
    Invoice(false, 1005, 11, 300, 601, {Sgtin(19)}, {}, "io_status=2");
    // The two sides of one move with the same codes: invoice 4011 leaves storage 11 and 1006
    // arrives at 14. The cases 431out and 431in send them separately and are recorded on different
    // sides.
    Invoice(true, 4011, 11, 14, 602, {Sgtin(21), Sgtin(22)});
    Invoice(false, 1006, 14, 11, 602, {Sgtin(21), Sgtin(22)});
    // The box is accepted already (status 5), and its mark gets the id 100701, which the checks of
    // the rebuilt content and of the change stamp use.
    Invoice(false, 1007, 11, 300, 601, {kTopBox}, {}, "io_status=5");
    Invoice(true, 4013, 11, 301, 605, {Sgtin(24)});

    // Starts at -1 so that the check for 0 at the end proves that the 416 builder has really set
    // it.
    int bad = -1;
    // The order matters where cases share a mark: the 416 for invoice 1001 precedes the 252 for
    // its first mark, which therefore ends with two records. Some calls take an invoice id and
    // others a mark id: 1001 is an invoice, while 100101 and 400201 are marks.
    const QList<TSchemeCase> cases = {
        {"416", false, 3, [&](TMdlpOutDocs& d) { return d.Outcome416(1001, true, false, false, false, 0, bad, kOper); }},
        {"391", false, 2, [](TMdlpOutDocs& d) { return d.Outcome391(1002, true, "", false, false, false, kOper); }},
        {"252", false, 1, [](TMdlpOutDocs& d) { return d.Outcome252(100101, "Пересорт <{OPER_DT}> & брак", kOper); }},
        {"251", true, 1, [](TMdlpOutDocs& d) { return d.Outcome251(400201, "Ошибка отгрузки", kOper); }},
        {"415", true, 3, [](TMdlpOutDocs& d) { return d.Outcome415(4003, true, false, false, false, kOper); }},
        {"417", true, 1, [](TMdlpOutDocs& d) { return d.Outcome417(4004, true, false, false, false, kOper); }},
        {"441", true, 1, [](TMdlpOutDocs& d) { return d.Outcome441(4005, true, false, false, false, kOper); }},
        {"442", false, 1, [](TMdlpOutDocs& d) { return d.Outcome442(1003, true, false, false, false, kOper); }},
        {"552", true, 2, [](TMdlpOutDocs& d) { return d.Outcome552(4006, true, false, false, false, kOper); }},
        {"512", true, 1, [](TMdlpOutDocs& d) { return d.Outcome512(4007, true, false, false, false, kOper); }},
        {"541", true, 1, [](TMdlpOutDocs& d) { return d.Outcome541(4008, true, false, false, false, kOper); }},
        {"531", true, 1, [](TMdlpOutDocs& d) { return d.Outcome531(4009, true, false, false, false, kOper); }},
        {"705", true, 1,
         [](TMdlpOutDocs& d) { return d.Send705(100000000001, {Sgtin(20)}, {400901}, true, "00000000100011", kOper); }},
        {"511", true, 1,
         [](TMdlpOutDocs& d) { return d.Send511(100000000001, {Sgtin(24)}, {401301}, true, "00000000100011", kOper); }},
        {"701in", false, 1, [](TMdlpOutDocs& d) { return d.Outcome701In(1004, true, false, true, false, kOper); }},
        {"701out", true, 1, [](TMdlpOutDocs& d) { return d.Outcome701Out(4010, true, false, true, false, false, kOper); }},
        {"702", false, 1,
         [](TMdlpOutDocs& d) { return d.Outcome702(1005, true, false, true, false, false, 0, 0, kOper); }},
        {"431out", true, 2, [](TMdlpOutDocs& d) { return d.Outcome431(4011, false, true, false, false, false, kOper); }},
        {"431in", false, 2, [](TMdlpOutDocs& d) { return d.Outcome431(1006, true, true, false, false, false, kOper); }},
        {"912", false, 1, [](TMdlpOutDocs& d) { return d.Unpack912(100000000001, kTopBox, false, kOper); }},
    };
    const QString boxInvoiceStamp = "select i.sid from in_invoices i join in_invoices_rows r on r.id_in_invoices = i.id"
                                    " join in_invoices_marks m on m.id_in_invoices_rows = r.id where m.id = 100701";
    // Taken before any document is built, since the 912 case changes the stamp when it rebuilds
    // the box's content.
    const int64_t stampBefore = Count(boxInvoiceStamp);
    // With this variable set the run writes the golden files instead of comparing with them. The
    // schema checks and the record counts still apply, so a new golden text is validated as well.
    const bool update = qEnvironmentVariableIsSet("ORV_UPDATE_GOLDEN");
    for (const TSchemeCase& c : cases) {
        SCOPED_TRACE(c.Scheme.toStdString());
        TMdlpOutDocs d = Docs();
        QString id;
        try {
            id = c.Build(d);
        } catch (const Exception& e) {
            // A builder that throws fails its own case and the loop goes on, so one run shows the
            // state of all schemes.
            ADD_FAILURE() << e.Message().toStdString();
            continue;
        }
        const QString doc = Served(id);
        ASSERT_TRUE(doc.startsWith("<?xml")) << doc.toStdString();
        // No brace may remain. This catches a template place left unfilled and also the values of
        // 416 and 252, which hold placeholder names of their own: these must neither be filled in
        // nor appear with a raw brace.
        EXPECT_FALSE(doc.contains('{')) << doc.toStdString();
        const QString errors = Validate(c.Scheme, doc);
        EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
        const QString golden = QString(ORV_SOURCE_DIR) + "/mdlp/dbtests/data/out/" + c.Scheme + ".xml";
        QFile g(golden);
        if (update) {
            QDir().mkpath(QFileInfo(golden).path());
            g.open(QIODevice::WriteOnly);
            g.write(Normalized(doc).toUtf8());
        } else {
            // A missing golden file ends the test here, as an empty text would give a misleading
            // difference.
            ASSERT_TRUE(g.open(QIODevice::ReadOnly)) << golden.toStdString();
            EXPECT_EQ(Normalized(doc), QString::fromUtf8(g.readAll()));
        }
        const QString side = c.Out ? "out" : "in";
        const QString scheme = c.Scheme.left(3);
        // Counting by document id keeps apart the cases that use the same mark, such as 531 and
        // 705 on 400901. The result must still be null, because the service has only taken the
        // document and not yet judged it.
        EXPECT_EQ(Count("select count(*) from " + side + "_invoices_marks_io where document_id = '" + id +
                        "' and doc_type = '" + scheme + "' and io_type = 1 and oper_result is null"),
                  c.Marks);
    }
    // Every kind the builders send is among the cases: a new kind is checked
    // against the operator's schemas as soon as it is listed.
    for (const TMdlpSentKind& k : MdlpSentKinds())
        EXPECT_TRUE(std::any_of(cases.begin(), cases.end(), [&](const TSchemeCase& c) { return c.Scheme.startsWith(k.Recorded); }))
            << k.Recorded.toStdString();
    // The send kinds: reverse acceptance for 416, direct for 415, 252 keeps none.
    EXPECT_EQ(Count("select count(*) from in_invoices_marks where id in (100101, 100102, 100103) and sent_type = 1"), 3);
    // The 415 stores 0 where the 416 above stores 1, so the sent type of a mark tells by which
    // scheme it was last offered.
    EXPECT_EQ(Count("select count(*) from out_invoices_marks where id in (400301, 400302, 400303) and sent_type = 0"), 3);
    EXPECT_EQ(Count("select count(*) from in_invoices_marks_io where id_in_invoices_marks = 100101"), 2);  // 416 and 252
    EXPECT_EQ(bad, 0);
    // 912 rebuilt the box's content below the box mark: the two inner boxes.
    EXPECT_EQ(Count("select count(*) from in_invoices_marks where id_parent = 100701 and sgtin is null"), 2);
    // ...and gave the invoice a new change stamp: a window holding its older marks is refused at its save.
    EXPECT_NE(Count(boxInvoiceStamp), stampBefore);
    // The destruction reason goes under the element name the operator's schema
    // knows ("reason_for_destruction"), or the service refuses the document.
    Exec("update doc_reasons set mdlp_destruction_reason = '2' where id = 605");
    // The reason now has a destruction reason, so a fresh invoice is sent with it: the optional
    // element has to come right after the type, in the order the schema asks for.
    Invoice(true, 4012, 11, 303, 605, {Sgtin(23)}, "id_out_orgs_contracts=7002");
    Exec("insert into out_invoices_adv_values (id_out_invoices_adv_names, id_out_invoices, fvalue) values (1, 4012, 'А-13')");
    Exec("insert into out_invoices_adv_values (id_out_invoices_adv_names, id_out_invoices, fvalue) values (2, 4012, "
         "'2026-12-05')");
    TMdlpOutDocs d = Docs();
    const QString doc = Served(d.Outcome541(4012, true, false, false, false, kOper));
    EXPECT_TRUE(doc.contains("<destruction_type>1</destruction_type><reason_for_destruction>2</reason_for_destruction>"));
    const QString errors = Validate("541", doc);
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
}

// Bad input: the Part's text with the builder's prefix; nothing sent, nothing written.
TEST_F(MdlpOutDocsTest, BadInputSendsAndWritesNothing)
{
    Invoice(false, 1101, 12, 300, 601, {Sgtin(31)});
    // Storage 12 loses its place id after its invoice is made. The 416 for invoice 1101 then has
    // no address of our own side to name.
    Exec("update orgs set mdlp_storage_id = null where id = 12");
    Invoice(false, 1102, 11, 300, 602, {Sgtin(32)});
    Invoice(false, 1103, 11, 300, 601, {Sgtin(33)}, {}, {}, 2);
    // A mark with a parent lies in a box and is not offered by itself, so asking for this one
    // finds no suitable mark.
    Invoice(false, 1104, 11, 300, 601, {Sgtin(34)}, {}, "id_parent=1");
    Invoice(false, 1105, 11, 300, 601, {"146012345000000057"}, {}, "gtin='0460123450021'");
    // The flag mdlp_416_sscc_adv makes the 416 to this supplier describe a box by its GTIN. The
    // one stored on the mark has 13 digits where 14 are needed, which gives the length error.
    Exec("insert into orgs (id, name, mdlp_sys_id, mdlp_storage_id, mdlp_416_sscc_adv) values (304, 'Пульс', 'p-sys', "
         "'00000000400001', 1)");
    Exec("update in_invoices set id_orgs = 304 where id = 1105");
    Invoice(true, 4101, 11, 301, 605, {Sgtin(35)});
    Invoice(true, 4102, 11, 303, 605, {Sgtin(36)}, "id_out_orgs_contracts=7002");
    Invoice(true, 4103, 11, 302, 604, {Sgtin(37)});
    // The INN has ten characters, but the third is a letter. A test of the length alone would let
    // it through.
    Exec("insert into orgs (id, name, inn, mdlp_notregistered) values (305, 'ООО Б', '77O1234567', 1)");
    Exec("update out_invoices set id_orgs = 305 where id = 4103");
    // Takes away the type that 552 needs. The change lies on the shared reason 605, so a value is
    // put back after the cases.
    Exec("update doc_reasons set mdlp_withdrawal_type = null where id = 605");
    // The acceptances' counterparty: a consignor (consignee) without a place
    // falls back to the invoice's organisation, and that without one fails.
    Invoice(false, 1107, 11, 302, 601, {Sgtin(39)}, "id_orgs_consignor=302", "io_status=1");
    Invoice(true, 4105, 11, 302, 604, {Sgtin(43)}, "id_orgs_consignee=302", "io_status=1");
    // The destroyer is named by INN and KPP even when it has a participant id.
    Exec("insert into orgs (id, name, inn, mdlp_sys_id, fias_address) values (306, 'Утилизатор 2', '7701234568', "
         "'u-sys', '0c5b2444-70a0-4932-980c-b4dc0d3f02b5')");
    // The act's number and date are filled in for this invoice, so that the builder gets past
    // those checks and stops at the missing KPP.
    Invoice(true, 4106, 11, 306, 605, {Sgtin(44)}, "id_out_orgs_contracts=7002");
    Exec("insert into out_invoices_adv_values (id_out_invoices_adv_names, id_out_invoices, fvalue) values (1, 4106, 'А-14')");
    Exec("insert into out_invoices_adv_values (id_out_invoices_adv_names, id_out_invoices, fvalue) values (2, 4106, "
         "'2026-12-05')");
    // The text is compared whole, prefix included, so each case also fixes the name under which
    // its builder reports an error.
    struct Case {
        std::function<void(TMdlpOutDocs&)> Call;
        QString Text;
    };
    // The second argument of these calls says what the first one is: true for an invoice id, false
    // for a mark id. So 1103 is asked for through its mark 110301.
    int bad = 0;
    const QList<Case> cases = {
        {[&](TMdlpOutDocs& d) { d.Outcome416(1101, true, false, false, false, 0, bad); },
         "Ошибка (OutCome416): Невозможно послать запрос на обратный акцепт, поскольку не найден ID НАШЕГО адреса"},
        {[&](TMdlpOutDocs& d) { d.Outcome416(1102, true, false, false, false, 0, bad); },
         "Ошибка (OutCome416): Невозможно послать запрос на обратный акцепт, поскольку это товар накладной возврата или "
         "переброса"},
        {[&](TMdlpOutDocs& d) { d.Outcome416(110301, false, false, false, false, 0, bad); },
         "Ошибка (OutCome416): Указанный товар (2) не является МДЛП-товаром"},
        {[&](TMdlpOutDocs& d) { d.Outcome416(110401, false, false, false, false, 0, bad); },
         "Ошибка (OutCome416): Не найдено подходящих марок для указанной строки с ID=110401"},
        {[&](TMdlpOutDocs& d) { d.Outcome416(999, false, false, false, false, 0, bad); },
         "Ошибка (OutCome416): Не найденa в марках запись с ID = 999"},
        {[&](TMdlpOutDocs& d) { d.Outcome416(1105, true, false, false, false, 0, bad); },
         "Ошибка (OutCome416): Указанный GTIN для SSCC имеет неверную длину (13)"},
        {[&](TMdlpOutDocs& d) { d.Outcome552(4101, true, false, false, false); },
         "Ошибка (OutCome552): Не указан тип списания для основания: 605"},
        {[&](TMdlpOutDocs& d) { d.Outcome541(4102, true, false, false, false); },
         "Ошибка (OutCome541): Не найдено доп.поле \"Номер акта\" в накладной (или оно пусто). Доп.поле должно называться: "
         "МДЛП: Номер акта"},
        {[&](TMdlpOutDocs& d) { d.Outcome541(4106, true, false, false, false); },
         "Ошибка (OutCome541): Не указан КПП для юр.лица с ИНН: 7701234568"},
        {[&](TMdlpOutDocs& d) { d.Outcome441(4103, true, false, false, false); },
         "Ошибка (OutCome441): Некорректный ИНН: 77O1234567"},
        {[&](TMdlpOutDocs& d) { d.Outcome701In(1107, true, false, true, false); },
         "Ошибка (MDLPOutCome701): Невозможно послать подтверждение прямого акцепта, поскольку не найден ID адреса для "
         "нашего контрагента в системе МДЛП"},
        {[&](TMdlpOutDocs& d) { d.Outcome701Out(4105, true, false, true, false, false); },
         "Ошибка (MDLPOutcome701Out): Невозможно послать подтверждение обратного акцепта, поскольку не найден ID адреса "
         "для нашего контрагента в системе МДЛП"},
        {[&](TMdlpOutDocs& d) { d.Outcome252(110201, " \t\r\n"); }, "Ошибка (MDLPOutCome252): Не указано основание отказа"},
        {[&](TMdlpOutDocs& d) { d.Send552(100000000001, {}, {}, {1}, true, 0, "1", "1", "x"); },
         "Ошибка (OutCome552): Список марок пуст"},
    };
    const int64_t rows = Count("select count(*) from in_invoices_marks_io") + Count("select count(*) from out_invoices_marks_io");
    // The count before the cases, to be compared afterwards. It covers sends that earlier tests
    // may have made through the same transport.
    const int sends = transport->Count("documents/send");
    for (const Case& c : cases) {
        TMdlpOutDocs d = Docs();
        try {
            c.Call(d);
            // Reached when the builder accepts the bad input. It marks a failure without throwing,
            // so the handler below does not catch it.
            ADD_FAILURE() << "no error: " << c.Text.toStdString();
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.Text);
        }
    }
    Exec("update doc_reasons set mdlp_withdrawal_type = 1 where id = 605");
    EXPECT_EQ(transport->Count("documents/send"), sends);
    EXPECT_EQ(Count("select count(*) from in_invoices_marks_io") + Count("select count(*) from out_invoices_marks_io"), rows);
}

TEST_F(MdlpOutDocsTest, FailedSendWritesNoRecordAndKeepsTheBoxMarks)
{
    Invoice(true, 4201, 11, 301, 604, {Sgtin(41)});
    Invoice(false, 1201, 11, 300, 601, {"146012345000000019"}, {}, "io_status=5");
    // Two sends are to fail: the first is used up by the 415 and the second by the unpacking.
    Control("fault/400/2/documents/send");
    TMdlpOutDocs d = Docs();
    EXPECT_THROW(d.Outcome415(4201, true, false, false, false, kOper), EMDLP);
    EXPECT_EQ(Count("select count(*) from out_invoices_marks_io where id_out_invoices_marks = 420101"), 0);
    // Unpack912 rebuilds the content of the box before it sends. The total number of marks is
    // noted here to show that the refusal also undoes that rebuild.
    const int64_t marks = Count("select count(*) from in_invoices_marks");
    try {
        d.Unpack912(100000000001, "146012345000000019", false, kOper);
        ADD_FAILURE() << "sent";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith("Ошибка (MDLPUnpack912): Ошибка в MDLPSendDocument: ")) << e.Message().toStdString();
    }
    EXPECT_EQ(Count("select count(*) from in_invoices_marks"), marks);  // the rebuild was rolled back
    // A count of 0 removes the fault, so that it cannot hit the sends of later tests.
    Control("fault/400/0/documents/send");
}

// Bad answers of the service to a builder's document: a Russian message with
// the service's reason after a bounded number of requests, nothing recorded.
TEST_F(MdlpOutDocsTest, BadAnswersToASendRecordNothing)
{
    Invoice(false, 1301, 11, 300, 601, {Sgtin(51)});
    const struct {
        const char* name;
        // The fault is written as kind, number of answers and request path:
        // "401/1000/documents/send" refuses a thousand sends, far more than the client may try.
        QString fault, reason;
        int sends;  // documents/send requests at most
    } cases[] = {
        {"401 storm", "401/1000/documents/send", "401: Требуется авторизация (NOT_AUTHORIZED).", 2},
        {"429 storm", "429/1000/documents/send", "429: Нарушено ограничение", 3},
        {"400 with a JSON reason", "json400/1/documents/send", "Ответ сервиса: Неверный формат документа: doc_num", 1},
        {"500 with an XML reason", "xml500/1/documents/send", "Ответ сервиса: Документ не соответствует схеме", 1},
    };
    int bad = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Control("fault/" + c.fault);
        // The request list is emptied for each case, so the limits below count this case alone.
        transport->Requests.clear();
        TMdlpOutDocs d = Docs();
        // Stays empty if nothing is thrown, and then the check of the message's beginning fails.
        QString m;
        try {
            d.Outcome416(1301, true, false, false, false, 0, bad, kOper);
        } catch (const EMDLP& e) {
            m = e.Message();
        }
        // Rebuilds the same fault with a count of 0: "429/1000/documents/send" becomes
        // "fault/429/0/documents/send". This happens before the checks, so the stub is clean for
        // the next case whatever they find.
        Control("fault/" + c.fault.section('/', 0, 0) + "/0/" + c.fault.section('/', 2));
        EXPECT_TRUE(m.startsWith("Ошибка (OutCome416): Ошибка в MDLPSendDocument: Ошибка в QueryData: ")) << m.toStdString();
        EXPECT_TRUE(m.contains(c.reason)) << m.toStdString();
        EXPECT_LE(transport->Count("documents/send"), c.sends);
        EXPECT_LE(transport->Count("api/v1/auth"), 2);  // the first token, and one new one after a 401
        EXPECT_EQ(Count("select count(*) from in_invoices_marks_io where id_in_invoices_marks = 130101"), 0);
        // The four cases use one and the same mark, so a sent type or a record left by one of them
        // would also show in those after it.
        EXPECT_EQ(Count("select count(*) from in_invoices_marks where id = 130101 and sent_type is not null"), 0);
    }
}

// A supplier's number holding control characters: each becomes a blank in
// the document (with a warning naming the field), which then validates.
TEST_F(MdlpOutDocsTest, ControlCharactersInValuesBecomeBlanks)
{
    if (MdlpXsdFolder().isEmpty()) GTEST_SKIP() << "mdlp-xsd-1.35: the operator's schemas are absent";
    // The value is an SQL expression, since these two characters could not be typed readably.
    // Neither 31 nor 11 is allowed in an XML 1.0 document, not even as a character reference.
    Invoice(false, 1302, 11, 300, 601, {Sgtin(52)}, "number_doc_orgs='КТ-' || ascii_char(31) || '7' || ascii_char(11)");
    TMdlpOutDocs d = Docs();
    int bad = 0;
    const QString doc = Served(d.Outcome416(1302, true, false, false, false, 0, bad, kOper));
    // Character 31 shows as the blank between the dash and the 7. Character 11 stood at the end,
    // and no blank is left there in the element.
    EXPECT_TRUE(doc.contains("<doc_num>КТ- 7</doc_num>")) << doc.toStdString();
    const QString errors = Validate("416", doc);
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
}

// With the folder of the operator's schemas set, a builder's document that
// breaks them is refused with its first error before any request, and no
// exchange row is written; a valid one goes out and is recorded.
TEST_F(MdlpOutDocsTest, SchemaFolderRefusesABrokenDocumentBeforeAnyRequest)
{
    if (MdlpXsdFolder().isEmpty()) GTEST_SKIP() << "mdlp-xsd-1.35: the operator's schemas are absent";
    // The place id has 5 characters where the schema wants 14, and this length error is the one
    // the message has to quote.
    Exec("insert into orgs (id, name, mdlp_sys_id, mdlp_storage_id) values (314, 'Аптека', 'bad-sys', '12345')");
    Invoice(true, 4401, 11, 314, 604, {Sgtin(61)});
    Invoice(true, 4402, 11, 301, 604, {Sgtin(62)});
    client->Config().XsdFolder = MdlpXsdFolder();
    // The client is shared by the tests of the suite. The guard clears the folder however this
    // test ends, or the others would run with schema checks switched on.
    const auto restore = qScopeGuard([&] { client->Config().XsdFolder.clear(); });
    transport->Requests.clear();
    TMdlpOutDocs d = Docs();
    QString m;
    try {
        d.Outcome415(4401, true, false, false, false, kOper);
    } catch (const EMDLP& e) {
        m = e.Message();
    }
    EXPECT_TRUE(m.startsWith("Ошибка (MDLPOutcome415): Ошибка в MDLPSendDocument: Документ не соответствует схеме "
                             "415-move_order.xsd и не отправлен (строка ")) << m.toStdString();
    EXPECT_TRUE(m.contains("Ошибка проверки: элемент «receiver_id»: длина значения 5, а должна быть 14")) << m.toStdString();
    // Not even a token was asked for: the document is checked before the client turns to the
    // service.
    EXPECT_EQ(transport->Requests.size(), 0);
    EXPECT_EQ(Count("select count(*) from out_invoices_marks_io where id_out_invoices_marks = 440101"), 0);
    EXPECT_EQ(Count("select count(*) from out_invoices_marks where id = 440101 and sent_type is not null"), 0);
    // The same builder object goes on after the refusal, which shows that the failed attempt left
    // no lock or open transaction in its way.
    EXPECT_FALSE(d.Outcome415(4402, true, false, false, false, kOper).isEmpty());
    EXPECT_EQ(transport->Count("documents/send"), 1);
    EXPECT_EQ(Count("select count(*) from out_invoices_marks_io where id_out_invoices_marks = 440201"), 1);
}

TEST_F(MdlpOutDocsTest, SecondSenderOfTheSameDocumentIsRefused)
{
    Invoice(true, 4301, 11, 301, 604, {Sgtin(51)});
    auto other = NewConnection();
    // The name is made of the scheme, the side and the invoice id. It is held through a second
    // connection, as another workstation sending invoice 4301 would hold it.
    ASSERT_TRUE(TDBUnify::LockParam(other.get(), "MDLPOut415-out-doc-4301"));
    TMdlpOutDocs d = Docs();
    try {
        d.Outcome415(4301, true, false, false, false, kOper);
        ADD_FAILURE() << "sent";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Ошибка (MDLPOutcome415): Операция уже проводится");
    }
    TDBUnify::UnLockparam(other.get(), "MDLPOut415-out-doc-4301", true);
    // Once the lock is free the same call succeeds, so the refusal was due to the lock and left
    // nothing behind.
    EXPECT_FALSE(d.Outcome415(4301, true, false, false, false, kOper).isEmpty());
}

}  // namespace

namespace {

// The automatic runs on a database of their own.
class MdlpAutoRunsTest : public MdlpOutDocsTest {
protected:
    // Makes the runs with default settings and a fixed clock. Errors that a run reports by itself
    // are gathered in the fixture's list, while those it throws go to the caller, and the tests
    // tell the two ways apart.
    TMdlpAutoRuns Runs()
    {
        TMdlpOutSettings s;
        TMdlpAutoRuns r(*client, DB(), s);
        r.Now = [] { return 46010.25; };
        r.OnError = [this](const QString& Title, const QString& Text) { errors << Title + ": " + Text; };
        return r;
    }
    QStringList errors;
};

TEST_F(MdlpAutoRunsTest, RoundRobinMissRulesLocksAndTheFollowingRuns)
{
    // Organisation A (storages 11 and 14) waits with three invoices, B (12) with one.
    for (int64_t id : {2101, 2102, 2103}) Invoice(false, id, 11, 300, 601, {Sgtin(int(id))});
    // This invoice has two marks, a pack and a box, so the records below outnumber the documents:
    // four documents sent by 416 give five records.
    Invoice(false, 2201, 12, 300, 601, {Sgtin(2201), "146012345000000071"});
    Invoice(false, 2104, 11, 300, 601, {Sgtin(2104)});  // requested already: its newest exchange is a 416
    // The record alone keeps invoice 2104 out of the 416 run, though its mark looks like the
    // others. The 702 run later picks it up for the same reason.
    Exec("insert into in_invoices_marks_io (id_in_invoices_marks, io_type, document_id, document_dt, doc_type) values "
         "(210401, 1, 'd-2104', '2026-12-01 11:00:00', '416')");
    Invoice(false, 2105, 11, 300, 601, {Sgtin(2105).left(26)});  // a malformed SGTIN
    Invoice(false, 2106, 11, 14, 602, {Sgtin(2106)});            // a move, not a receipt

    auto other = NewConnection();
    // The run takes a lock under its own name, so two workstations cannot send the same requests
    // twice. Held by another connection, it makes this run throw.
    ASSERT_TRUE(TDBUnify::LockParam(other.get(), "MDLPOutcome416Auto"));
    TMdlpAutoRuns runs = Runs();
    TMdlpRunCounts c;
    try {
        runs.Outcome416Auto(0, c);
        ADD_FAILURE() << "ran under a held lock";
    } catch (const EMDLP& e) {
        EXPECT_EQ(e.Message(), "Процедура автогенерации запросов по обратной схеме (416) в данный момент уже выполняется "
                               "(MDLPOutcome416auto)");
    }
    TDBUnify::UnLockparam(other.get(), "MDLPOutcome416Auto", false);

    runs.Outcome416Auto(0, c);
    // The organisations take turns, one document each: A gives 2101, B gives 2201, and then A,
    // alone with work left, gives 2102 and 2103. The malformed code of 2105 and the move 2106 are
    // passed over without counting as errors.
    EXPECT_EQ(runs.Sent, (QList<int64_t>{2101, 2201, 2102, 2103}));
    EXPECT_EQ(c.CNT, 4);
    EXPECT_EQ(c.CNTTotal, 4);
    EXPECT_EQ(c.cntErr, 0);
    EXPECT_EQ(Count("select count(*) from in_invoices_marks_io where doc_type = '416' and document_id <> 'd-2104'"), 5);
    // Only one organisation.
    runs.Outcome416Auto(100000000002, c);
    // B's one invoice went out in the run before, so there is nothing due. The counters were reset
    // too, or the 4 from that run would still stand.
    EXPECT_EQ(c.CNTTotal, 0);

    // The confirmations by 702 follow exactly the marks whose last exchange is a 416.
    Exec("update in_invoices_marks set io_status = 2 where id in (210101, 210201, 210301, 220101, 220102, 210401)");
    // Status 2 makes the marks ready for confirmation. Mark 210401 is among them, as its earlier
    // 416 is its newest exchange.
    runs.Outcome702Auto(0, 0, c);
    // This run goes through one organisation after the other and does not take turns, so 2201
    // comes last. Its two marks make six records out of five documents.
    EXPECT_EQ(runs.Sent, (QList<int64_t>{2101, 2102, 2103, 2104, 2201}));
    EXPECT_EQ(c.CNT, 5);
    EXPECT_EQ(Count("select count(*) from in_invoices_marks_io where doc_type = '702'"), 6);

    // A run that shows its own alert keeps its lock conflict to itself.
    ASSERT_TRUE(TDBUnify::LockParam(other.get(), "MDLPOutcome701InAuto"));
    runs.Outcome701InAuto(0, c);
    TDBUnify::UnLockparam(other.get(), "MDLPOutcome701InAuto", false);
    // The earlier runs left nothing in this list, although the 416 run was refused by its lock:
    // that one is thrown, this one is reported.
    EXPECT_EQ(errors, QStringList{"Ошибка выполнения MDLPOutcome701InAuto: Процедура автогенерации ответов на запросы "
                                  "прямого акцепта (701-415) в данный момент уже выполняется"});
}

// The runs of moves and of box unpacking on a database of their own.
class MdlpMoveAndUnpackRunsTest : public MdlpAutoRunsTest {
protected:
    // A run's log.
    static QString LogOf(const QString& Run)
    {
        QFile f(QDir(GetLogFilesDir()).filePath(Run + ".log"));
        // A log that cannot be opened reads as empty text, so a run that wrote none fails the
        // checks on its content.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

TEST_F(MdlpMoveAndUnpackRunsTest, MovesFromOutgoingInvoicesSkipWhatIsDoneAndStopWithTheirCounters)
{
    // Moves from storage 11 to storage 14 of the same organisation.
    Invoice(true, 5001, 11, 14, 602, {Sgtin(5001), "146012345000000026"});
    Invoice(true, 5002, 11, 14, 602, {Sgtin(5002)});
    // Two different signs of a finished move: here the status of the mark, in the next invoice a
    // 431 as its newest exchange although the status is not set.
    Invoice(true, 5003, 11, 14, 602, {Sgtin(5003)}, {}, "io_status=5");  // moved already
    Invoice(true, 5004, 11, 14, 602, {Sgtin(5004)});                      // its newest exchange is a 431
    Exec("insert into out_invoices_marks_io (id_out_invoices_marks, io_type, document_id, document_dt, doc_type) values "
         "(500401, 1, 'd-5004', '2026-12-01 11:00:00', '431')");
    Invoice(true, 5005, 11, 301, 604, {Sgtin(5005)});  // a sale, not a move
    Invoice(true, 5006, 11, 14, 602, {Sgtin(5006)});

    // A stop asked while the second document is sent: that one is finished
    // and counted, the run ends there and still writes its final line.
    TMdlpRunCounts c;
    c.CNT = 7;  // the counters start from zero
    TMyWait wait("test", nullptr, nullptr, true);
    transport->Wait = wait.Handle().get();
    transport->StopOn = "documents/send";
    // The limit counts from the sends made so far, so the stop falls on the second one of this run
    // and not of the whole suite.
    transport->StopAfter = transport->Count("documents/send") + 2;
    TMdlpAutoRuns runs = Runs();
    // Lines from an earlier run would spoil the checks on what the log does and does not contain.
    QFile::remove(QDir(GetLogFilesDir()).filePath("MDLPOutcome431Auto.log"));
    runs.Outcome431Auto(0, c, false, wait.Handle().get());
    // The pointer is taken back before the wait object goes out of scope, and so that the second
    // run is not stopped by it.
    transport->Wait = nullptr;
    EXPECT_EQ(runs.Sent, (QList<int64_t>{5001, 5002}));
    EXPECT_EQ(c.CNT, 2);
    // The total counts the documents due, 5001, 5002 and 5006, including the one the stop left
    // over.
    EXPECT_EQ(c.CNTTotal, 3);
    EXPECT_EQ(c.cntErr, 0);
    const QString log = LogOf("MDLPOutcome431Auto");
    EXPECT_TRUE(log.contains("Документ: 5002")) << log.toStdString();
    EXPECT_FALSE(log.contains("Документ: 5006")) << log.toStdString();
    EXPECT_TRUE(log.contains("  Остановлено пользователем")) << log.toStdString();
    EXPECT_TRUE(log.trimmed().endsWith("Обработано документов: 2 из 3, ошибок: 0")) << log.toStdString();
    // Two marks of 5001 and one of 5002. The records belong to the outgoing side, as the next
    // check confirms.
    EXPECT_EQ(Count("select count(*) from out_invoices_marks_io where doc_type = '431' and document_id <> 'd-5004'"), 3);
    EXPECT_EQ(Count("select count(*) from in_invoices_marks_io where doc_type = '431'"), 0);

    // Again without a stop: only the document left over is due.
    runs.Outcome431Auto(0, c, false);
    EXPECT_EQ(runs.Sent, QList<int64_t>{5006});
    EXPECT_EQ(c.CNT, 1);
    EXPECT_EQ(c.CNTTotal, 1);
    // A held lock: the run's own message, raised to the caller.
    auto other = NewConnection();
    ASSERT_TRUE(TDBUnify::LockParam(other.get(), "MDLPOutcome431Auto"));
    try {
        // The lock is the same whichever side the third argument chooses, so the two kinds of this
        // run exclude each other.
        runs.Outcome431Auto(0, c, true);
        ADD_FAILURE() << "ran under a held lock";
    } catch (const EMDLP& e) {
        EXPECT_EQ(e.Message(), "Процедура автогенерации запросов на перебросы (431) в данный момент уже выполняется");
    }
    TDBUnify::UnLockparam(other.get(), "MDLPOutcome431Auto", false);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(MdlpMoveAndUnpackRunsTest, UnpacksReceivedBoxesOnceAndGoesOnAfterAFailingOne)
{
    // Storage 15 of organisation A has no place id; storage 12 belongs to B.
    Exec("insert into orgs (id, name, is_storage, id_parent_org) values (15, 'Склад без МДЛП', 1, 100000000001)");
    // The mark ids follow from the invoices: 6001 has mark 600101. The boxes differ in one
    // condition each, so a box sent or left out by mistake points at the rule that failed.
    Invoice(false, 6001, 11, 300, 601, {"146012345000000026"}, {}, "io_status=5");  // the box of five packs
    Invoice(false, 6002, 11, 300, 601, {"146012345000000033"}, {}, "io_status=6");  // the inner box of two
    Invoice(false, 6003, 11, 300, 601, {"146012345000000095"}, {}, "io_status=5");  // unknown to the service
    Invoice(false, 6004, 11, 300, 601, {"146012345000000019"}, {}, "io_status=2");  // not accepted yet
    Invoice(false, 6005, 15, 300, 601, {"146012345000000019"}, {}, "io_status=5");  // no place of the storage
    Invoice(false, 6006, 11, 300, 601, {"14601234500000001X"}, {}, "io_status=5");  // not a box number
    Invoice(false, 6007, 12, 300, 601, {"146012345000000019"}, {}, "io_status=5");  // organisation B
    Invoice(false, 6008, 11, 300, 601, {"146012345000000019"}, {}, "io_status=5");  // unpacked already
    // Box 600801 has the right status, and this record of a 912 is what keeps it from being
    // unpacked a second time.
    Exec("insert into in_invoices_marks_io (id_in_invoices_marks, io_type, document_id, document_dt, doc_type) values "
         "(600801, 1, 'd-6008', '2026-12-01 11:00:00', '912')");

    // A held lock: this run shows its own error alert and raises nothing.
    auto other = NewConnection();
    ASSERT_TRUE(TDBUnify::LockParam(other.get(), "MDLPUnpack912Auto"));
    TMdlpAutoRuns runs = Runs();
    TMdlpRunCounts c;
    // Nothing is thrown in spite of the held lock. The message arrives through OnError and the
    // counters stay at zero.
    runs.Unpack912Auto(100000000001, c);
    TDBUnify::UnLockparam(other.get(), "MDLPUnpack912Auto", false);
    EXPECT_EQ(errors, QStringList{"Ошибка выполнения MDLPUnpack912Auto: Процедура автоматической разукомплектации SSCC "
                                  "(912) в данный момент уже выполняется"});
    EXPECT_EQ(c.CNTTotal, 0);

    QFile::remove(QDir(GetLogFilesDir()).filePath("MDLPUnpack912Auto.log"));
    TMyWait wait("test", nullptr, nullptr, true);
    runs.Unpack912Auto(100000000001, c, wait.Handle().get());
    // For this run the list holds mark ids, as a box is sent by itself and not with its invoice.
    // The failed box is missing here and is counted in cntErr.
    EXPECT_EQ(runs.Sent, (QList<int64_t>{600101, 600201}));
    EXPECT_EQ(c.CNT, 2);
    // Due are 600101, 600201 and 600301. The others fall out by status, by the storage without a
    // place, by the box number, by the organisation or by the 912 they have.
    EXPECT_EQ(c.CNTTotal, 3);
    EXPECT_EQ(c.cntErr, 1);
    EXPECT_EQ(wait.Handle()->Text(), "Разукомплектации: 2 из 3, ошибок:1");
    const QString log = LogOf("MDLPUnpack912Auto");
    EXPECT_TRUE(log.contains("ID: 600301")) << log.toStdString();
    EXPECT_TRUE(log.contains(", ID=600301")) << log.toStdString();
    EXPECT_TRUE(log.trimmed().endsWith("Отправлено на разукомплектацию: 2 из 3, ошибок: 1")) << log.toStdString();
    // Each sent box has its 912 record, and its content became its marks.
    EXPECT_EQ(Count("select count(*) from in_invoices_marks_io where doc_type = '912' and id_in_invoices_marks in "
                    "(600101, 600201)"),
              2);
    EXPECT_EQ(Count("select count(*) from in_invoices_marks where id_parent = 600101"), 6);  // five packs, the inner box
    EXPECT_EQ(Count("select count(*) from in_invoices_marks where id_parent = 600201"), 2);
    // The failed box has no record either, which is why the next run takes it up again.
    EXPECT_EQ(Count("select count(*) from in_invoices_marks_io where doc_type = '912' and id_in_invoices_marks in "
                    "(600301, 600401, 600501, 600601, 600701)"),
              0);

    // Once more: only the box that failed is due again.
    runs.Unpack912Auto(0, c);
    EXPECT_EQ(c.CNTTotal, 2);  // with organisation B's box now
    EXPECT_EQ(c.cntErr, 1);
    // Organisation 0 stands for all of them, so B's box 600701 is sent now, while 600301 fails
    // once more. The two sent before are not due again.
    EXPECT_EQ(runs.Sent, QList<int64_t>{600701});
}

// The batch on a database of its own.
class MdlpOutcomeDocsTest : public MdlpAutoRunsTest {};

// A document the operator's schemas refuse fails alone: the step's closing
// alert, an error, names its reason, one line a failed document, not only
// the count.
TEST_F(MdlpOutcomeDocsTest, EachFailedDocumentIsNamedOnTheScreen)
{
    if (MdlpXsdFolder().isEmpty()) GTEST_SKIP() << "mdlp-xsd-1.35: the operator's schemas are absent";
    Exec("insert into orgs (id, name, is_storage, id_parent_org, mdlp_storage_id) values (15, 'Склад 3', 1, "
         "100000000001, '12345')");
    // The move is seen from the receiving storage 15, whose place id has 5 characters. The
    // document is therefore built without trouble and fails at the schema check.
    Invoice(false, 2401, 15, 11, 602, {Sgtin(2401)});  // a move whose storage's place id is short
    client->Config().XsdFolder = MdlpXsdFolder();
    // The rows go from the records up to the organisation, children first. They must not stay: the
    // other test of this suite expects exactly one move to be due.
    const auto restore = qScopeGuard([&] {
        client->Config().XsdFolder.clear();
        for (const char* sql : {"delete from in_invoices_marks_io where id_in_invoices_marks = 240101",
                                "delete from in_invoices_marks where id = 240101", "delete from in_invoices_rows where id = 24010",
                                "delete from in_invoices where id = 2401", "delete from orgs where id = 15"})
            Exec(sql);
    });
    QStringList alerts;
    OutcomeDocs(*client, DB(), nullptr, [&](int Kind, const QString& Text) { alerts << QString::number(Kind) + ":" + Text; });
    // Each alert starts with its kind, 0 for information, 1 for a warning and 2 for an error. If
    // the step gave no alert, value(0) is an empty text and the next check fails cleanly.
    const QString moves = alerts.filter("Отправка внутренних перемещений завершена").value(0);
    EXPECT_TRUE(moves.startsWith("2:")) << "the summary of a failed document shows the error icon";
    const QStringList lines = moves.mid(2).split('\r');
    // One line for the title, one for the counts and one for the single failed document. The test
    // stops here if one is missing, since the lines are read by index below.
    ASSERT_EQ(lines.size(), 3) << moves.toStdString();
    EXPECT_EQ(lines[1], "Документов: 0 из всего: 1, ошибок: 1");
    EXPECT_TRUE(lines[2].contains("Документ не соответствует схеме 431-")) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].contains("Ошибка проверки: элемент «")) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].contains("длина значения 5, а должна быть 14")) << lines[2].toStdString();
    // The line closes with the document's number, so the user can find the invoice without opening
    // the log.
    EXPECT_TRUE(lines[2].endsWith("2401")) << lines[2].toStdString();
}

TEST_F(MdlpOutcomeDocsTest, RunsTheFourStepsAndStopsBetweenThem)
{
    Invoice(false, 2301, 14, 11, 602, {Sgtin(2301)});  // a move between own storages, on the receiving side
    // Status 3 and no move, so none of the four steps may take this invoice. It guards the zeros
    // in the summaries below.
    Invoice(false, 2302, 11, 300, 601, {Sgtin(2302)}, {}, "io_status=3");  // refused: nothing due
    QStringList alerts;
    const auto alert = [&](int Kind, const QString& Text) { alerts << QString::number(Kind) + ":" + Text; };
    const QList<TMdlpOutcomeStep> steps = OutcomeDocs(*client, DB(), nullptr, alert);
    ASSERT_EQ(steps.size(), 4);
    // The steps have a fixed order: requests by 416, moves, confirmations of the reverse scheme,
    // confirmations of the direct one. A step with nothing to do still gives its summary. The
    // lists are joined into one text so that a difference prints readably.
    EXPECT_EQ(alerts.join("\n").toStdString(), (QStringList{"0:Отправка обратных акцептов завершена\rДокументов: 0 из 0, ошибок: 0",
                                   "0:Отправка внутренних перемещений завершена\rДокументов: 1 из всего: 1, ошибок: 0",
                                   "0:Отправка подтверждений обратных акцептов завершена\rДокументов: 0 из всего: 0, ошибок: 0",
                                   "0:Отправка подтверждений прямых акцептов завершена\rДокументов: 0 из всего: 0, ошибок: 0"}).join("\n").toStdString());
    EXPECT_EQ(Count("select count(*) from in_invoices_marks_io where id_in_invoices_marks = 230101 and doc_type = '431'"), 1);

    // A stop: the step's warning and summary, then no further step.
    alerts.clear();
    TMyWait wait("test", nullptr, nullptr, true);
    // The stop is set before the call, so it already applies in the first step. That step still
    // reports its warning and its summary with zeros, and only then does EAbort end the batch.
    wait.Handle()->SetStopped(true);
    EXPECT_THROW(OutcomeDocs(*client, DB(), wait.Handle().get(), alert), EAbort);
    EXPECT_EQ(alerts.join("\n").toStdString(), (QStringList{"1:Операция остановлена пользователем",
                                   "0:Отправка обратных акцептов завершена\rДокументов: 0 из 0, ошибок: 0"}).join("\n").toStdString());
}

}  // namespace
