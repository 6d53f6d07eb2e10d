// Incoming notifications: the header checks against the stored row, the
// matching of 601/612, 602 and 607 items to our invoices' marks (creating
// the missing ones), and the run over stored documents with its lock.
#include "mdlp/dbtests/MdlpDbFixture.h"
#include "mdlp/dbtests/NotifyFixtures.h"

#include "core/Wait.h"
#include "datamodule/DataModule.h"
#include "datamodule/LookupSql.h"
#include "db/znDBUnify.h"
#include "mdlp/MdlpIncomeDocs.h"

namespace {

using mdlpdb::MdlpDbTest;

// The fixed codes the tests build on. P(1) is the 14-digit GTIN, then 5NUROF, then 0000001, which
// makes 27 characters. Box(101) is 15 digits and 101, which makes 18. InMark tells the two kinds
// apart by that length of 18, so a box number of another length would land in the sgtin column.
const QString kGtin = "04601234500210";
QString P(int N) { return kGtin + "5NUROF" + QString::number(N).rightJustified(7, '0'); }
QString Box(int N) { return "146012345000000" + QString::number(N).rightJustified(3, '0'); }

// The directory rows are inserted once for the suite, while each test starts with empty invoice,
// mark and notification tables. The static helpers write rows straight into the tables, and the
// tests then read back what the processing left in them.
class MdlpIncomeDocsTest : public MdlpDbTest {
protected:
    // These rows live through the whole suite, because SetUp below deletes nothing from orgs,
    // goods, doc_reasons or cards. A test that changed them would change the start of the tests
    // after it.
    static void SetUpTestSuite()
    {
        MdlpDbTest::SetUpTestSuite();
        Exec("update orgs set mdlp_storage_id = '00000000100011' where id = 11");
        Exec("insert into orgs (id, name, is_storage, id_parent_org) values (16, 'Подсобка', 1, 11)");
        Exec("insert into orgs (id, name, mdlp_storage_id) values (300, 'ЗАО Катрен', '00000000200001')");
        Exec("insert into orgs (id, name, mdlp_storage_id) values (301, 'Больница', '00000000300001')");
        Exec("insert into goods (id, name) values (1, 'Нурофен')");
        Exec("insert into doc_reasons (id, name, invoice_type) values (601, 'Приход', 0)");
        Exec("insert into doc_reasons (id, name, invoice_type) values (604, 'Продажа', 0)");
        // Each string is a ready list of values for one card. Cards 3101, 3102 and 3201 share one
        // GTIN and differ only in series, so a pack's GTIN alone can't choose between their rows.
        // Card 3202 has a GTIN of its own.
        for (const char* c : {"3101, '04601234500210', 'XX1'", "3102, '04601234500210', 'NF2207'", "3201, '04601234500210', 'S1'",
                              "3202, '04601234500227', 'S2'"})
            Exec(QString("insert into cards (id, gtin, seria) values (") + c + ")");
    }
    void SetUp() override
    {
        MdlpDbTest::SetUp();
        // Deleted from the leaves up: exchange records before their marks, marks and joins before
        // the rows they name. The outgoing rows go before the incoming ones, since each outgoing
        // row names an incoming row as its batch.
        for (const char* sql : {"delete from in_invoices_marks_io", "delete from out_invoices_marks_io", "delete from in_invoices_marks",
                                "delete from out_invoices_marks", "delete from in_invoices_rows_join", "delete from out_invoices_rows",
                                "delete from out_invoices", "delete from in_invoices_rows", "delete from in_invoices",
                                "delete from mdlp_income_docs"})
            Exec(sql);
        // A new object for each test, so RegistryCalls counts from the start and a changed
        // AutoParse601Days doesn't reach the next test.
        docs = std::make_unique<TMdlpIncomeDocs>(*client, DB());
        // The callback gets the message first and the header second, but the list keeps them as
        // "header|message". The run test relies on this when it looks for text that begins with
        // "ID=5".
        docs->OnError = [this](const QString& M, const QString& H) { alerts << H + "|" + M; };
        alerts.clear();
    }
    // An incoming invoice with the supplier's number and date; rows (id, card, price).
    static void InInvoice(int64_t ID, const QString& Num, const QString& Date, std::initializer_list<std::tuple<int64_t, int64_t, int>> Rows,
                          int64_t Storage = 11, int64_t Org = 300)
    {
        // The invoice's own number is its id, while the supplier's number goes to number_doc_orgs.
        // The same date is written to both date columns.
        Exec("insert into in_invoices (id, number_doc, date_doc, id_storage, id_orgs, id_doc_reasons, number_doc_orgs, date_doc_orgs) "
             "values (" + QString::number(ID) + ", " + QString::number(ID) + ", '" + Date + "', " + QString::number(Storage) + ", " +
             QString::number(Org) + ", 601, '" + Num + "', '" + Date + "')");
        // Every row gets goods 1, whatever its card. What differs between rows is the card, with
        // its GTIN and series, and the price. Row ids are passed by hand and must be unique over
        // all invoices of a test.
        for (const auto& [row, card, price] : Rows)
            Exec("insert into in_invoices_rows (id, id_in_invoices, id_goods, id_cards, price) values (" + QString::number(row) + ", " +
                 QString::number(ID) + ", 1, " + QString::number(card) + ", " + QString::number(price) + ")");
    }
    static void OutInvoice(int64_t ID, int Num, const QString& Date, int64_t Storage, std::initializer_list<std::pair<int64_t, int64_t>> Rows)
    {
        // The number is passed apart from the id, so two invoices can carry the same number: 5001
        // and 5003 are both numbered 5001 in the 602 test.
        Exec("insert into out_invoices (id, number_doc, date_doc, id_storage, id_orgs, id_doc_reasons) values (" + QString::number(ID) +
             ", " + QString::number(Num) + ", '" + Date + "', " + QString::number(Storage) + ", 301, 604)");
        // The second value of each pair is the incoming row the goods were taken from, so that
        // incoming invoice must be inserted before this call. The price is 120 for every row.
        for (const auto& [row, batch] : Rows)
            Exec("insert into out_invoices_rows (id, id_out_invoices, id_goods, id_in_invoices_rows, price, quantity) values (" +
                 QString::number(row) + ", " + QString::number(ID) + ", 1, " + QString::number(batch) + ", 120, 1)");
    }
    static void InMark(int64_t ID, int64_t Row, const QString& Code, const QString& Extra = {}, const QString& Values = {})
    {
        // A code of 18 characters goes to boxnumber, any other to sgtin. Extra and Values are
        // matching fragments of the column list and the value list, and each must begin with its
        // own comma: ", sent_type, price" goes with ", 5, 77".
        Exec("insert into in_invoices_marks (id, id_in_invoices_rows, " + QString(Code.size() == 18 ? "boxnumber" : "sgtin") + Extra +
             ") values (" + QString::number(ID) + ", " + QString::number(Row) + ", '" + Code + "'" + Values + ")");
    }
    // A stored notification; sender and receiver as the journal keeps them.
    static void Stored(int64_t ID, const QString& Type, const QString& Text, const QString& Sender = "00000000200001",
                       const QString& Receiver = "00000000100011")
    {
        // The values are bound, so quotes in the XML need no escaping. An empty Text is stored as
        // NULL, which gives the case of a document without a body. The document id follows from
        // the row id: row 1 is doc-1.
        LkExec(DB(), nullptr,
               "insert into mdlp_income_docs (id, id_orgs, doc_type, document_id, request_id, date_mdlp, sender, receiver, document_data) "
               "values (:id, 100000000001, :t, :d, 'req', '2026-12-05 12:00:00', :s, :r, :x)",
               {{"id", Variant(ID)}, {"t", Type}, {"d", "doc-" + QString::number(ID)}, {"s", Sender}, {"r", Receiver},
                {"x", Text.isEmpty() ? Variant::Null() : Variant(Text)}});
    }
    static QString Outcome(int64_t ID)
    {
        // Gives "result|text", for example "1|" for a document processed without remarks. The row
        // has to exist, because the first element is read without a check.
        const std::vector<TLkRow> r =
            LkRows(DB(), nullptr, "select result_processed, result_processed_txt from mdlp_income_docs where id = " + QString::number(ID));
        return QString::number(LkInt64(r[0]["RESULT_PROCESSED"])) + "|" + LkStr(r[0]["RESULT_PROCESSED_TXT"]);
    }
    static int64_t Count(const QString& SQL) { return LkInt64(LkValue(DB(), nullptr, SQL)); }
    static QString Error(const std::function<void()>& F)
    {
        // Catches only the program's own Exception and returns its message. Any other exception
        // passes through and fails the test, and a run without an exception gives the fixed text
        // "no error".
        try {
            F();
        } catch (const Exception& e) {
            return e.Message();
        }
        return "no error";
    }

    std::unique_ptr<TMdlpIncomeDocs> docs;
    QStringList alerts;
};

TEST_F(MdlpIncomeDocsTest, PacksOf601AreConfirmedOrCreatedByTheRegistrysSeries)
{
    // Both rows have the same GTIN and the price 110, so neither can place P2. Only the series
    // decides: XX1 on row 11001, NF2207 on row 11002.
    InInvoice(1100, "КТ-100", "2026-12-01", {{11001, 3101, 110}, {11002, 3102, 110}});
    // P1 starts with kind 5 and price 77, values that differ from the 0 and 110 a created mark
    // gets. The checks can so tell a confirmed mark from a rewritten one.
    InMark(9001, 11001, P(1), ", sent_type, price", ", 5, 77");
    Stored(1, "601", notifyfx::Doc("601_packs.xml"));
    EXPECT_EQ(docs->ParseIncomeDoc(1), 1);
    EXPECT_EQ(Outcome(1), "1|");
    // P1 kept on its row with kind 0 (its money untouched); P2 created on the
    // row of the series the registry gave, with the item's money.
    EXPECT_EQ(Count("select count(*) from in_invoices_marks where id = 9001 and sent_type = 0 and price = 77"), 1);
    EXPECT_EQ(Count("select count(*) from in_invoices_marks where sgtin = '" + P(2) + "' and id_in_invoices_rows = 11002 and "
                    "sent_type = 0 and price = 110 and summary_nds = 10"),
              1);
    // One request for the document: P1 is found by its mark and needs no series, P2 does.
    EXPECT_EQ(docs->RegistryCalls, 1);
    // One record for the confirmed pack and one for the created pack. The request id is the 'req'
    // that Stored wrote, so it is carried over from the notification row.
    EXPECT_EQ(Count("select count(*) from in_invoices_marks_io where document_id = 'doc-1' and doc_type = '601' and io_type = 0 and "
                    "request_id = 'req' and oper_dt is not null"),
              2);
    // The same document again: no second mark, no second record, no request.
    EXPECT_EQ(docs->ParseIncomeDoc(1), 1);
    EXPECT_EQ(Count("select count(*) from in_invoices_marks"), 2);
    EXPECT_EQ(Count("select count(*) from in_invoices_marks_io"), 2);
    EXPECT_EQ(docs->RegistryCalls, 1);
}

TEST_F(MdlpIncomeDocsTest, AFailingItemIsUndoneAloneAndTheItemsBeforeItStay)
{
    // P1 is confirmed without the registry; P2 needs its series, and the
    // registry fails: the document stays unprocessed, P1's writes stay.
    InInvoice(1100, "КТ-100", "2026-12-01", {{11001, 3101, 110}, {11002, 3102, 110}});
    InMark(9001, 11001, P(1), ", sent_type, price", ", 5, 77");
    Stored(1, "601", notifyfx::Doc("601_packs.xml"));
    // The fault is spent by the first run: the second run below succeeds although nothing resets
    // the stub in between.
    Control("fault/500/1/public");
    // A failing registry leaves ParseIncomeDoc as an exception, not as result 2. Result 2 would
    // mark the document as handled, whereas here result_processed stays null.
    EXPECT_TRUE(Error([&] { docs->ParseIncomeDoc(1); }).contains("500")) << Error([] {}).toStdString();
    EXPECT_EQ(Count("select count(*) from mdlp_income_docs where id = 1 and result_processed is null"), 1);
    EXPECT_EQ(Count("select count(*) from in_invoices_marks where id = 9001 and sent_type = 0"), 1);
    EXPECT_EQ(Count("select count(*) from in_invoices_marks_io where document_id = 'doc-1' and id_in_invoices_marks = 9001"), 1);
    EXPECT_EQ(Count("select count(*) from in_invoices_marks where sgtin = '" + P(2) + "'"), 0);
    // Run again once the registry answers: P2 is created with its record and status.
    EXPECT_EQ(docs->ParseIncomeDoc(1), 1);
    // The join counts P2 only if both its mark and its exchange record were written, so a mark
    // left without a record would give 0.
    EXPECT_EQ(Count("select count(*) from in_invoices_marks m join in_invoices_marks_io io on io.id_in_invoices_marks = m.id where "
                    "m.sgtin = '" + P(2) + "' and m.io_status = 1 and io.document_id = 'doc-1'"),
              1);
    // Still two in all: the second run finds P1's record from the failed run and adds no other.
    EXPECT_EQ(Count("select count(*) from in_invoices_marks_io"), 2);
}

TEST_F(MdlpIncomeDocsTest, ManyNewPacksAreWrittenInGroupsAsOneByOne)
{
    // 120 packs onto a one-row receipt (more than a group, and a last group
    // that is not full), P5 named twice: its second line finds the mark the
    // first created. Then a pack whose insert fails: the packs before it
    // stay with their records, the rest wait for the next run.
    InInvoice(1100, "КТ-100", "2026-12-01", {{11001, 3101, 110}});
    QString units;
    for (int i = 1; i <= 120; ++i)
        units += "<union><sgtin>" + P(i) + "</sgtin><cost>110.00</cost><vat_value>10.00</vat_value></union>";
    units += "<union><sgtin>" + P(5) + "</sgtin><cost>110.00</cost><vat_value>10.00</vat_value></union>";
    const QString doc = notifyfx::Doc("601_packs.xml");
    // "<order_details>" is 15 characters long, so left() keeps the opening tag and mid() goes on
    // from the closing one. Everything between them is replaced by the generated packs, while the
    // header of the sample stays as it was.
    const QString text = doc.left(doc.indexOf("<order_details>") + 15) + units + doc.mid(doc.indexOf("</order_details>"));
    // Counts a pack only when its mark and its record both hold the full set of values. A pack
    // with two records would be joined twice and push the count over 120, so one query checks for
    // missing and for doubled records.
    const QString sameRecords = "select count(*) from in_invoices_marks m join in_invoices_marks_io io on io.id_in_invoices_marks = m.id "
                                "where m.id_in_invoices_rows = 11001 and m.sent_type = 0 and m.price = 110 and m.summary_nds = 10 and "
                                "m.io_status = 1 and m.boxnumber is null and m.seria is null and io.document_id = 'doc-%1' and "
                                "io.doc_type = '601' and io.io_type = 0 and io.request_id = 'req'";

    Stored(1, "601", text);
    EXPECT_EQ(docs->ParseIncomeDoc(1), 1);
    EXPECT_EQ(Outcome(1), "1|");
    // The document has 121 lines but 120 different packs, since P5 stands in it twice.
    EXPECT_EQ(Count("select count(*) from in_invoices_marks"), 120);
    EXPECT_EQ(Count(sameRecords.arg(1)), 120);
    EXPECT_EQ(Count("select count(*) from in_invoices_marks_io"), 120);

    // Called by hand in the middle of the test to empty the tables and make a new processing
    // object. That is why the second half can use the ids 1100 and 11001 again.
    SetUp();
    InInvoice(1100, "КТ-100", "2026-12-01", {{11001, 3101, 110}});
    Stored(2, "601", text);
    // The division by zero is reached only for P77, so one chosen insert fails in the middle of
    // the packs and the others aren't touched.
    Exec("create or alter trigger test_fail_pack for in_invoices_marks before insert position 99 as begin "
         "if (new.sgtin = '" + P(77) + "') then new.price = 1 / 0; end");
    EXPECT_NE(Error([&] { docs->ParseIncomeDoc(2); }), "no error");
    // Dropped before the second run, which has to insert P77. The check above is an EXPECT, so
    // this line is reached even when that check fails, and the trigger doesn't stay for later
    // tests.
    Exec("drop trigger test_fail_pack");
    EXPECT_EQ(Count("select count(*) from mdlp_income_docs where id = 2 and result_processed is null"), 1);
    // Exactly packs 1 to 76, the same as if each pack were written alone. If the whole group that
    // holds P77 were lost, the count would be lower.
    EXPECT_EQ(Count("select count(*) from in_invoices_marks"), 76);
    EXPECT_EQ(Count(sameRecords.arg(2)), 76);
    EXPECT_EQ(Count("select count(*) from in_invoices_marks where sgtin = '" + P(76) + "'"), 1);
    EXPECT_EQ(Count("select count(*) from in_invoices_marks where sgtin = '" + P(77) + "'"), 0);
    // The second run finds 76 packs and creates the other 44, which gives 120. The total of 120
    // records below shows that the packs found again got no second record.
    EXPECT_EQ(docs->ParseIncomeDoc(2), 1);
    EXPECT_EQ(Count(sameRecords.arg(2)), 120);
    EXPECT_EQ(Count("select count(*) from in_invoices_marks_io"), 120);
}

TEST_F(MdlpIncomeDocsTest, SeriesOfManyPacksComeInPartsWhileThePacksArePlaced)
{
    // 1,100 packs onto two rows of different series: the registry is asked
    // in three parts, once per document, and every pack lands on its series' row.
    InInvoice(1100, "КТ-100", "2026-12-01", {{11001, 3101, 110}, {11002, 3102, 110}});
    QString units;
    for (int i = 1; i <= 1100; ++i)
        units += "<union><sgtin>" + P(i) + "</sgtin><cost>110.00</cost><vat_value>10.00</vat_value></union>";
    const QString doc = notifyfx::Doc("601_packs.xml");
    Stored(1, "601", doc.left(doc.indexOf("<order_details>") + 15) + units + doc.mid(doc.indexOf("</order_details>")));
    EXPECT_EQ(docs->ParseIncomeDoc(1), 1);
    EXPECT_EQ(Outcome(1), "1|");
    // The counter is expected to be 1 for the whole document, not one for each part of the
    // request.
    EXPECT_EQ(docs->RegistryCalls, 1);
    // All packs belong on row 11002, whose card has the series NF2207. Row 11001 has the same GTIN
    // and price, so a pack placed before its series was known could end up there and lower this
    // count.
    EXPECT_EQ(Count("select count(*) from in_invoices_marks m join in_invoices_marks_io io on io.id_in_invoices_marks = m.id "
                    "where m.id_in_invoices_rows = 11002 and io.document_id = 'doc-1'"),
              1100);
}

TEST_F(MdlpIncomeDocsTest, BoxesOf601AndThe612)
{
    InInvoice(1101, "КТ-101", "2026-12-02", {{11011, 3201, 100}, {11012, 3202, 200}});
    Stored(2, "601", notifyfx::Doc("601_boxes.xml"));
    // Returns 2, although both boxes get a mark: one of box 102's goods fits no row, and that is
    // enough for the box to be named in the text.
    EXPECT_EQ(docs->ParseIncomeDoc(2), 2);
    // Box 101 lies on the row of its price; of box 102's three goods, the
    // first fits no row, the second places the box, the third finds it.
    EXPECT_EQ(Outcome(2), "2|Не все позиции обработаны: " + Box(102));
    // The tax of 9.09 is 10/110 of the price 100. The mark carries neither sgtin nor barcode,
    // since it stands for the box as a whole.
    EXPECT_EQ(Count("select count(*) from in_invoices_marks where boxnumber = '" + Box(101) + "' and id_in_invoices_rows = 11011 "
                    "and sgtin is null and barcode is null and price = 100 and summary_nds = 9.09"),
              1);
    EXPECT_EQ(Count("select count(*) from in_invoices_marks where boxnumber = '" + Box(102) + "' and id_in_invoices_rows = 11011 "
                    "and seria = 'S1' and gtin = '04601234500210' and price = 100"),
              1);
    // A second run creates no second box.
    docs->ParseIncomeDoc(2);
    EXPECT_EQ(Count("select count(*) from in_invoices_marks"), 2);

    InInvoice(1102, "КТ-102", "2026-12-03", {{11021, 3101, 110}});
    Stored(3, "612", notifyfx::Doc("612.xml"));
    EXPECT_EQ(docs->ParseIncomeDoc(3), 1);
    EXPECT_EQ(Count("select count(*) from in_invoices_marks where id_in_invoices_rows = 11021"), 2);
    EXPECT_EQ(Count("select count(*) from in_invoices_marks_io where document_id = 'doc-3' and doc_type = '612'"), 2);
}

TEST_F(MdlpIncomeDocsTest, ItemsOf602AreFoundOnOurOutgoingInvoices)
{
    // These incoming rows serve as batches for the outgoing rows below. Marks put on them decide
    // which outgoing row a code can be traced to.
    InInvoice(1100, "КТ-100", "2026-12-01", {{11001, 3101, 110}, {11012, 3102, 110}});
    InInvoice(1101, "КТ-101", "2026-12-02", {{11011, 3201, 100}, {11098, 3201, 100}, {11099, 3202, 100}});
    InMark(9010, 11012, P(32));
    InMark(9011, 11011, Box(133));
    InMark(9012, 11098, P(99));
    InMark(9013, 11001, P(98));
    // Invoice 5001 in the storage that is the place; 5003 in a branch without a place of its own.
    OutInvoice(5001, 5001, "2026-12-04", 11, {{50011, 11001}});
    // Has the same number and date as 5001 but lies in storage 16, whose parent is 11. P32 and the
    // box are expected on rows of this invoice, so the search has to reach the child storage as
    // well.
    OutInvoice(5003, 5001, "2026-12-04", 16, {{50031, 11012}, {50033, 11099}, {50034, 11098}});
    // An older invoice with another number. Its rows serve only as links that lead from a batch
    // back to an earlier batch.
    OutInvoice(5099, 9999, "2026-11-01", 11, {{50099, 11011}, {50098, 11098}});
    // Inserted without kind or price, so the values checked later can only come from the
    // confirmation.
    Exec("insert into out_invoices_marks (id, id_out_invoices_rows, sgtin) values (20, 50011, '" + P(31) + "')");
    // 11099 was formed from 50099 (whose batch holds the box); 11098 from 50098, whose batch is 11098 itself.
    Exec("insert into in_invoices_rows_join (id_in_invoices_rows, id_out_invoices_rows) values (11099, 50099)");
    // Closes a circle: batch 11098 leads to outgoing row 50098, whose batch is 11098 again. A walk
    // that didn't remember where it had been would never end.
    Exec("insert into in_invoices_rows_join (id_in_invoices_rows, id_out_invoices_rows) values (11098, 50098)");
    // The sender is the place of organisation 301, the buyer that OutInvoice writes on every
    // outgoing invoice.
    Stored(4, "602", notifyfx::Doc("602.xml"), "00000000300001");
    EXPECT_EQ(docs->ParseIncomeDoc(4), 2);
    // P31 confirmed (kind 1 and money); P32 created on the row whose batch
    // holds it; the box found by walking back along the batch rows; P34's
    // walk comes back to its start and ends without a row.
    EXPECT_EQ(Outcome(4), "2|Не все позиции обработаны: " + P(34));
    EXPECT_EQ(Count("select count(*) from out_invoices_marks where id = 20 and sent_type = 1 and price = 120 and summary_nds = 10.91"), 1);
    EXPECT_EQ(Count("select count(*) from out_invoices_marks where sgtin = '" + P(32) + "' and id_out_invoices_rows = 50031 and sent_type = 1"), 1);
    // The path of the box: row 50033 has batch 11099, which holds no box; 11099 comes from row
    // 50099, whose batch 11011 holds it. The mark goes to 50033, the row of the notified invoice,
    // not to the row where the walk ended.
    EXPECT_EQ(Count("select count(*) from out_invoices_marks where boxnumber = '" + Box(133) + "' and id_out_invoices_rows = 50033 and price = 240"), 1);
    // Three records for P31, P32 and the box. P34 found no row and so has none.
    EXPECT_EQ(Count("select count(*) from out_invoices_marks_io where document_id = 'doc-4' and doc_type = '602'"), 3);
    // Again: a code already on a row of the found invoice is left alone.
    docs->ParseIncomeDoc(4);
    EXPECT_EQ(Count("select count(*) from out_invoices_marks"), 3);
    EXPECT_EQ(Count("select count(*) from out_invoices_marks_io"), 3);

    // Not a full acceptance: no item is matched.
    Stored(5, "602", notifyfx::Doc("602_partial.xml"), "00000000300001");
    EXPECT_EQ(docs->ParseIncomeDoc(5), 2);
    // The text ends without a list of codes, unlike the one above that names P34.
    EXPECT_EQ(Outcome(5), "2|Не все позиции обработаны");
}

TEST_F(MdlpIncomeDocsTest, A607ConfirmsWithoutCreating)
{
    InInvoice(1100, "КТ-100", "2026-12-01", {{11001, 3101, 110}});
    // The same mark of kind 5 is turned to kind 0 by a 601, but a 607 has to leave it alone.
    InMark(9001, 11001, P(1), ", sent_type, price", ", 5, 77");
    InMark(9002, 11001, Box(101), ", sent_type", ", 3");
    Stored(6, "607", notifyfx::Doc("607.xml"));
    EXPECT_EQ(docs->ParseIncomeDoc(6), 1);
    // The pack keeps its kind and money; the box takes kind 0.
    EXPECT_EQ(Count("select count(*) from in_invoices_marks where id = 9001 and sent_type = 5 and price = 77"), 1);
    EXPECT_EQ(Count("select count(*) from in_invoices_marks where id = 9002 and sent_type = 0"), 1);
    EXPECT_EQ(Count("select count(*) from in_invoices_marks_io where document_id = 'doc-6'"), 2);
    // Another storage: nothing matches and nothing is created.
    Exec("update in_invoices set id_storage = 16");
    Stored(7, "607", notifyfx::Doc("607.xml"));
    EXPECT_EQ(docs->ParseIncomeDoc(7), 2);
    // The codes that weren't found are listed with a comma and a space between them, the pack
    // before the box.
    EXPECT_EQ(Outcome(7), "2|Не все позиции обработаны: " + P(1) + ", " + Box(101));
    EXPECT_EQ(Count("select count(*) from in_invoices_marks"), 2);
}

TEST_F(MdlpIncomeDocsTest, HeaderChecksGiveResult2WithTheText)
{
    const QString t601 = notifyfx::Doc("601_packs.xml");
    const QString t607 = notifyfx::Doc("607.xml");
    const QString t602 = notifyfx::Doc("602.xml");
    // Takes the text by value, so the shared samples stay unchanged. It replaces every occurrence,
    // and a From that isn't in the sample would quietly give back the unchanged document.
    const auto with = [](QString T, const QString& From, const QString& To) { return T.replace(From, To); };
    struct Case {
        QString type, text, sender, receiver, expected;
    };
    const QString r = "move_order_notification";
    // Each case spoils one thing, and its expected text is a part of the stored message. A number
    // of one space counts as empty, and a date that can't be read is reported as an empty date. A
    // missing closing tag gives the parser's own message, worded differently for 601 and 602. The
    // double space after "отправителя" belongs to the expected text and must stay.
    const std::vector<Case> cases = {
        {"601", t601, "00000000200009", "00000000100011",
         "Адрес отправителя  не совпадает с адресом, указанном в содержимом документа (" + r + ";subject_id)\r\n"},
        {"601", t601, "00000000200001", "00000000100019",
         "Адрес получателя не совпадает с адресом, указанном в содержимом документа (" + r + ";receiver_id)\r\n"},
        {"601", with(t601, "action_id=\"601\"", "action_id=\"612\""), "00000000200001", "00000000100011",
         "Тип документа не совпадает с типом, указанным в его содержимом"},
        {"601", with(t601, "<doc_num>КТ-100</doc_num>", ""), "00000000200001", "00000000100011", "Не найден элемент " + r + ";doc_num\r\n"},
        {"601", with(t601, "<doc_num>КТ-100</doc_num>", "<doc_num> </doc_num>"), "00000000200001", "00000000100011",
         "Пустой номер накладной (" + r + ";doc_num)\r\n"},
        {"601", with(t601, "01.12.2026", "когда-то"), "00000000200001", "00000000100011", "Пустая дата накладной (" + r + ";doc_date)\r\n"},
        {"601", with(t601, "2026-12-01T10:00:00+03:00", "нет"), "00000000200001", "00000000100011", "Пустая дата-время в operation_date\r\n"},
        {"601", with(t601, "</documents>", ""), "00000000200001", "00000000100011", "\r\nтекст: "},
        {"601", "<!DOCTYPE documents [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>" + with(t601, "КТ-100", "&e;"), "00000000200001",
         "00000000100011", "DTD"},
        {"607", t607, "00000000200009", "00000000100011",
         "Адрес отправителя  не совпадает с адресом, указанном в содержимом документа (accept_notification;subject_id)\r\n"},
        {"607", with(t607, "<subject_id>00000000200001</subject_id>", ""), "00000000200001", "00000000100011",
         "Не найден элемент accept_notification;subject_id\r\n"},
        {"607", with(t607, "<sscc>", "<foo/><sscc>"), "00000000200001", "00000000100011", "Неожиданный элемент foo\r\n"},
        {"602", with(t602, "<receive_type>1</receive_type>", "<receive_type></receive_type>"), "00000000300001", "00000000100011",
         "Пустой параметр receive_order_notification;receive_type\r\n"},
        {"602", with(t602, "</documents>", ""), "00000000300001", "00000000100011", "\r\nстрока: "},
        {"602", with(t602, "<union><sscc_detail>", "<union><x/></union><union><sscc_detail>"), "00000000300001", "00000000100011", "Неожиданный элемент union\r\n"},
        {"603", t601, "00000000200001", "00000000100011", "Неизвестный тип документа: 603"},
        {"601", QString(), "00000000200001", "00000000100011", "Пустой документ"},
    };
    // Starts at 100 and grows by one with each case, which keeps these rows apart from 200 and 201
    // below.
    int64_t id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        Stored(id, c.type, c.text, c.sender, c.receiver);
        EXPECT_EQ(docs->ParseIncomeDoc(id), 2);
        const QString out = Outcome(id);
        EXPECT_TRUE(out.startsWith("2|")) << out.toStdString();
        EXPECT_TRUE(out.contains(c.expected)) << out.toStdString();
        EXPECT_FALSE(out.contains("\n" + QString("localhost"))) << "an entity was expanded";
        ++id;
    }
    // Errors that are not the document's leave the row as it was.
    Stored(200, "602", with(t602, "<doc_num>5001</doc_num>", "<doc_num></doc_num>"), "00000000300001");
    EXPECT_TRUE(Error([&] { docs->ParseIncomeDoc(200); }).startsWith("Пустой номер накладной (receive_order_notification;doc_num)"));
    Stored(201, "601", with(t601, "<union>", "<foo/><union>"));
    EXPECT_TRUE(Error([&] { docs->ParseIncomeDoc(201); }).startsWith("Неожиданный элемент foo\r\n"));
    EXPECT_EQ(Error([&] { docs->ParseIncomeDoc(999); }), "Не найдена в базе входящих документов запись с ID = 999");
    // Both rows stay unprocessed, so a later run over the stored documents can take them again.
    EXPECT_EQ(Count("select count(*) from mdlp_income_docs where id in (200, 201) and regdt_processed is null"), 2);
}

TEST_F(MdlpIncomeDocsTest, RunSelectsRetriesAndIsHeldByItsLock)
{
    // Well-formed XML with no notification element in it, so the header check fails for a 601 as
    // well as for a 607.
    const QString bad = "<documents><x/></documents>";
    Stored(1, "601", bad);                   // fails: result 2
    Stored(2, "607", bad);                   // fails: result 2, never retried
    Stored(3, "601", bad);
    Exec("update mdlp_income_docs set regdt_ignore = current_timestamp where id = 3");  // ignored even with CheckAll
    Stored(4, "601", "<documents><move_order_notification action_id=\"601\"><order_details><foo/></order_details>"
                     "</move_order_notification></documents>");  // the header fails first: result 2
    TMdlpPassCounts c;
    docs->ParseIncomeDocs(0, false, 0, nullptr, c);
    // Documents 1, 2 and 4; the ignored 3 isn't counted. All three end with result 2, so they
    // count as bad and none as processed.
    EXPECT_EQ(c.CNTTOTAL, 3);
    EXPECT_EQ(c.CNT, 0);
    EXPECT_EQ(c.CNTBadDoc, 3);
    // Without the retry setting nothing is taken again; with it, the failed
    // 601 stored within the days is.
    docs->ParseIncomeDocs(0, false, 0, nullptr, c);
    // Zero and not three: the counters start again with each run, so the same struct can be passed
    // every time.
    EXPECT_EQ(c.CNTTOTAL, 0);
    docs->Settings.AutoParse601Days = 3;
    docs->ParseIncomeDocs(0, false, 0, nullptr, c);
    // Documents 1 and 4. Document 2 failed too, but it is a 607 and the setting concerns only type
    // 601.
    EXPECT_EQ(c.CNTTOTAL, 2);
    Exec("update mdlp_income_docs set regdt_created = '2020-01-01 00:00:00' where id = 1");
    docs->ParseIncomeDocs(0, false, 0, nullptr, c);
    // Document 1 is now older than the three days, which leaves document 4.
    EXPECT_EQ(c.CNTTOTAL, 1);
    docs->ParseIncomeDocs(0, true, 0, nullptr, c);
    // With CheckAll neither the age nor the type matters: 1, 2 and 4 are taken, and only the
    // ignored 3 stays out.
    EXPECT_EQ(c.CNTTOTAL, 3);
    // Stored writes organisation 100000000001 into every row, so a run for another organisation
    // finds nothing even with CheckAll.
    docs->ParseIncomeDocs(100000000002, true, 0, nullptr, c);
    EXPECT_EQ(c.CNTTOTAL, 0);
    // Switched off again, so that the failed 601 is not retried and the next run sees only
    // document 5.
    docs->Settings.AutoParse601Days = 0;
    // An error outside the document is alerted, counted and leaves its row.
    InInvoice(1100, "КТ-100", "2026-12-01", {{11001, 3101, 110}});
    Stored(5, "601", notifyfx::Doc("601_packs.xml").replace("<union>", "<bar/><union>"));
    // The error of one document doesn't leave this call. It goes to OnError and into the count of
    // errors, and the run still reports that it has finished.
    const TMdlpPassReport rep = RunIncomeDocs(*docs, false, 0, nullptr);
    EXPECT_EQ(rep.Message, "Обработка входящих документов завершена\r\nОбработано: 0 из 1, ошибок: 1");
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].startsWith("ID=5,DOCUMENT_ID=doc-5|Неожиданный элемент bar")) << alerts[0].toStdString();

    // The lock is taken through a second connection, as another workstation would hold it. It has
    // the same name that ParseIncomeDocs asks for.
    std::unique_ptr<TFbDatabase> other = NewConnection();
    ASSERT_TRUE(TDBUnify::LockParam(other.get(), "ParseIncomeDocs"));
    // The same refusal is seen in two ways: ParseIncomeDocs raises it as an error, while
    // RunIncomeDocs turns it into the outcome mpoLocked.
    EXPECT_EQ(Error([&] { docs->ParseIncomeDocs(0, true, 0, nullptr, c); }), "Ошибка в ParseIncomeDocs: Операция уже проводится");
    EXPECT_EQ(RunIncomeDocs(*docs, false, 0, nullptr).Outcome, mpoLocked);
    // Released through the connection that took it, before that connection goes away with the
    // test.
    TDBUnify::UnLockparam(other.get(), "ParseIncomeDocs", false);
}

}  // namespace
