// Exchange records of marks and the statuses they give, the carrying of
// statuses into internal receipts, and the repair of request ids.
#include "mdlp/dbtests/MdlpDbFixture.h"

#include "datamodule/LookupSql.h"
#include "db/FbClient.h"
#include "mdlp/MdlpJournals.h"
#include "mdlp/MdlpMarksIO.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using mdlpdb::MdlpDbTest;

// Fixture for the tests of marks and their exchange records. Its tables are emptied before each
// test, so tests may reuse small mark ids such as 1 or 10 and may expect exact counts over a whole
// table.
class MdlpMarksIOTest : public MdlpDbTest {
protected:
    void SetUp() override
    {
        MdlpDbTest::SetUp();
        // Exchange records are deleted before the incoming marks they point at, so no record
        // outlives its mark along the way. Outgoing marks are not in the list: a test that writes
        // them has to clear out_invoices_marks itself.
        for (const char* sql : {"delete from in_invoices_marks_io", "delete from out_invoices_marks_io",
                                "delete from in_invoices_marks", "delete from mdlp_income_docs", "delete from mdlp_outcome_docs"})
            Exec(sql);
    }
    static Variant Value(const QString& SQL) { return LkValue(DB(), nullptr, SQL); }
    // A mark inserted without a status reads as 0 here, as mark 7 does in
    // CarriesTheSuppliersStatus, so this helper does not tell an unset status from a stored 0.
    static int Status(int64_t Mark) { return int(LkInt64(Value("select io_status from in_invoices_marks where id = " + QString::number(Mark)))); }
    // Extra and Values are pasted into the SQL as they are. Each must begin with a comma, text
    // must bring its own quotes, and both must list the same number of items: ", boxnumber,
    // io_status" goes with ", 'B1', 2".
    static void Mark(int64_t ID, int64_t Row, const QString& Extra = {}, const QString& Values = {})
    {
        Exec("insert into in_invoices_marks (id, id_in_invoices_rows" + Extra + ") values (" + QString::number(ID) + ", " +
             QString::number(Row) + Values + ")");
    }
};

TEST_F(MdlpMarksIOTest, MarksWrittenInGroupsMatchThoseWrittenOneByOne)
{
    // The same new marks of a 601 (loose, boxed, in a box, without money)
    // through InsertInMarkRecorded and through the writer in groups of two.
    Mark(999999, 1, ", boxnumber", ", '146012345000000001'");
    // The order here fixes the meaning of the positions in each case below: the fifth value is the
    // price and the ninth the box the mark lies in. Both ways of writing use this same list.
    const QStringList columns = {"id_in_invoices_rows", "boxnumber", "sgtin", "sent_type", "price", "summary_nds", "seria", "gtin", "id_parent"};
    const Variant null = Variant::Null();
    const QList<QList<Variant>> cases = {
        {Variant(1), null, "046012345002105NUROF0000001", Variant(0), Variant(110.0), Variant(10.0), null, null, null},
        {Variant(1), "146012345000000002", null, Variant(1), null, null, "NF2207", "04601234500210", null},
        {Variant(1), null, "046012345002105NUROF0000002", Variant(0), Variant(99.5), null, null, null, Variant(999999)},
        {Variant(1), null, "046012345002105NUROF0000003", null, null, null, "S1", null, Variant(999999)},
        {Variant(1), null, "046012345002105NUROF0000004", Variant(2), Variant(1.25), Variant(0.11), null, null, null}};
    const TDateTime dt = QDateTimeToDateTime(QDateTime(QDate(2026, 12, 1), QTime(10, 0)));
    // Reads the marks back together with their exchange records, in order of mark id. The ids
    // themselves are left out, since the second pass gets new ones, and the inner join drops box
    // 999999, which has no record.
    const auto written = [] {
        QStringList out;
        for (const TLkRow& r : LkRows(DB(), nullptr,
                                      "select m.id_in_invoices_rows, m.boxnumber, m.sgtin, m.sent_type, m.price, m.summary_nds, m.seria, "
                                      "m.gtin, m.id_parent, m.io_status, m.io_status_dt, io.io_type, io.document_id, io.request_id, "
                                      "io.document_dt, io.doc_type, io.oper_dt from in_invoices_marks m join in_invoices_marks_io io on "
                                      "io.id_in_invoices_marks = m.id order by m.id")) {
            QStringList v;
            // A null becomes the word "null", so that a missing value keeps its place between the
            // separators and shows in a failed comparison.
            for (const Variant& x : r.Values) v << (x.IsEmptyOrNull() ? QString("null") : x.ToString());
            out << v.join('|');
        }
        return out;
    };
    TMdlpMarksIO io(DB());
    for (const QList<Variant>& c : cases) {
        TLkParams mark;
        for (int i = 0; i < columns.size(); ++i) mark.push_back({columns[i], c[i]});
        io.InsertInMarkRecorded(mark, 0, "doc-601", "req", dt, "601", dt);
    }
    const QStringList one = written();
    // Without this check two empty lists would compare equal at the end, and the test would pass
    // with nothing written.
    ASSERT_EQ(one.size(), cases.size());
    Exec("delete from in_invoices_marks_io");
    // Box 999999 has to stay, because the third and fourth cases name it as their id_parent in the
    // second pass too.
    Exec("delete from in_invoices_marks where id <> 999999");

    TFbTransaction tr(nullptr, DB());
    tr.StartTransaction();
    {
        // The last argument is the group size. Five cases in groups of two make 2 + 2 + 1, so the
        // flush also has to write an incomplete last group.
        TInMarksWriter w(&tr, columns, 0, "doc-601", "req", dt, "601", dt, 2);
        for (const QList<Variant>& c : cases) w.Add(c);
        // Pending is still 5 although two groups are full: adding a row does not send it to the
        // database, which happens in Flush.
        EXPECT_EQ(w.Pending(), cases.size());
        w.Flush();
        EXPECT_EQ(w.Pending(), 0);
        // One value for nine columns must be refused at once, or the values would move to the
        // wrong columns.
        EXPECT_THROW(w.Add({Variant(1)}), Exception);
    }
    // The commit comes before the comparison because written() reads without this transaction, and
    // uncommitted rows are visible to their own transaction alone.
    tr.Commit();
    EXPECT_EQ(written(), one);
}

TEST_F(MdlpMarksIOTest, RecordsOnceAndDerivesTheStatus)
{
    Mark(1, 1);
    TMdlpMarksIO io(DB());
    const TDateTime dt = QDateTimeToDateTime(QDateTime(QDate(2026, 12, 1), QTime(10, 0)));
    // A result other than zero means that a record was made. A second call for the same mark,
    // document and type returns 0, and callers can tell the two apart by that.
    EXPECT_NE(io.CheckMarksIO(false, 0, 1, "doc-601", "", dt, "601", dt, "", 0, ""), 0);
    EXPECT_EQ(Status(1), 1);
    // The same document again: nothing recorded, the status is not derived again.
    Exec("update in_invoices_marks set io_status = 3 where id = 1");
    // The status was set to 3 by hand just before. If the repeated document were applied again, it
    // would fall back to 1, the value a 601 gave above.
    EXPECT_EQ(io.CheckMarksIO(false, 0, 1, "doc-601", "", dt, "601", dt, "", 0, ""), 0);
    EXPECT_EQ(Status(1), 3);
    EXPECT_EQ(LkInt64(Value("select count(*) from in_invoices_marks_io")), 1);
    // Empty texts and result 0 are stored as nulls; the moment is the document's.
    EXPECT_EQ(LkInt64(Value("select count(*) from in_invoices_marks_io where request_id is null and oper_text is null "
                            "and oper_result is null and oper_result_text is null")),
              1);
    EXPECT_EQ(LkInt64(Value("select count(*) from in_invoices_marks where io_status_dt = '2026-12-01 10:00:00'")), 1);

    // The service's result: 701 accepted raises 5 to 6.
    Exec("update in_invoices_marks set io_status = 5 where id = 1");
    // Sending a 701 with result 0 leaves the status at 5. The rise to 6 waits for the service's
    // answer, which CheckOperResult finds by the document id alone.
    io.CheckMarksIO(false, 1, 1, "doc-701", "req", dt, "701", dt, "", 0, "");
    EXPECT_EQ(Status(1), 5);
    io.CheckOperResult("doc-701", 1, "Принят");
    EXPECT_EQ(Status(1), 6);
    EXPECT_EQ(LkStr(Value("select oper_result_text from in_invoices_marks_io where document_id = 'doc-701'")), "Принят");
}

TEST_F(MdlpMarksIOTest, UnpackingABoxRefreshesItsExtractedMarks)
{
    Mark(10, 1, ", boxnumber, io_status", ", '000000000000000001', 7");
    // Marks 11 and 12 lie in the same box 10 and differ in status, 8 against 1. This shows that
    // unpacking picks the marks inside a box by their status and not by their parent alone.
    Mark(11, 1, ", id_parent, sgtin, io_status", ", 10, 'S11', 8");
    Mark(12, 1, ", id_parent, sgtin, io_status", ", 10, 'S12', 1");
    TMdlpMarksIO io(DB());
    const TDateTime dt = QDateTimeToDateTime(QDateTime(QDate(2026, 12, 2), QTime(9, 30)));
    io.CheckMarksIO(false, 1, 10, "doc-912", "", dt, "912", dt, "", 1, "");
    EXPECT_EQ(Status(10), 7);  // left as it was
    // The mark with status 8 takes the moment of the 912 document. Mark 12 keeps its null moment.
    EXPECT_EQ(LkInt64(Value("select count(*) from in_invoices_marks where id = 11 and io_status_dt = '2026-12-02 09:30:00'")), 1);
    EXPECT_EQ(LkInt64(Value("select count(*) from in_invoices_marks where id = 12 and io_status_dt is null")), 1);
}

TEST_F(MdlpMarksIOTest, AdvancedParametersOnlyWhenGiven)
{
    Mark(20, 1, ", price", ", 12.5");
    TMdlpMarksIO io(DB());
    // Every write takes a new SID: none is made when nothing is given or all is equal.
    const int64_t sid = LkInt64(Value("select sid from in_invoices_marks where id = 20"));
    // Here -1 stands for a sent type that is not given, and an empty Currency for a sum that is
    // not given. The next call gives a price, but the one already stored, 12.5, so it must not
    // write either.
    io.CheckMarkAdvParams(false, 20, -1, Currency(), Currency());
    io.CheckMarkAdvParams(false, 20, -1, Currency::FromDouble(12.5), Currency());
    EXPECT_EQ(LkInt64(Value("select sid from in_invoices_marks where id = 20")), sid);
    // The price is equal again, but the sent type and the tax are new, so this call does write the
    // mark.
    io.CheckMarkAdvParams(false, 20, 1, Currency::FromDouble(12.5), Currency::FromDouble(1.14));
    EXPECT_EQ(LkInt64(Value("select count(*) from in_invoices_marks where sent_type = 1 and summary_nds = 1.14")), 1);
    try {
        // Mark 99 does not exist. The message has to name the outgoing table, which shows that the
        // first argument chooses the side.
        io.CheckMarkAdvParams(true, 99, 1, Currency(), Currency());
        FAIL();
    } catch (const EMDLP& e) {
        EXPECT_EQ(e.Message(), "Не могу найти запись с ID = 99 в таблице out_invoices_marks");
    }
}

// A document for a list of marks at once gives what one mark after another
// gives: two copies of the same marks, one recorded each way.
TEST_F(MdlpMarksIOTest, RecordingAListAgreesWithOneMarkAtATime)
{
    // SetUp leaves outgoing marks alone, and the cases 415 and 251 insert theirs under fixed ids
    // from 5001 on, so the table is emptied here.
    Exec("delete from out_invoices_marks");
    const TDateTime dt = QDateTimeToDateTime(QDateTime(QDate(2026, 12, 3), QTime(8, 15)));
    struct Case {
        QString Type;
        bool Out;
        int Result, SentType;
    };
    // Each mark: its status (-1 null), whether it lies in a box, its sent type (-1 null).
    struct M {
        int Status;
        bool InBox;
        int Sent;
    };
    // The statuses, the place in a box and the sent types are mixed, so that the rules of a
    // document type meet marks they change as well as marks they leave alone.
    const QList<M> marks = {{-1, false, -1}, {0, false, 1}, {1, false, 0}, {2, false, -1}, {3, true, 1},
                            {5, false, -1},  {6, true, -1}, {7, false, 1}, {-1, true, 0}};
    const QList<Case> cases = {{"416", false, 0, 1},  {"431", false, 2, -1}, {"912", false, 1, -1},
                               {"701", false, 1, 0},  {"415", true, 1, 0},   {"251", true, 1, -1}};
    // Each case takes a block of 1000 ids. In the first one copy a is 1001 to 1009, copy b 1101 to
    // 1109, the boxes are 1050 and 1150, and the extracted marks 1070 and 1170.
    int64_t base = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Type.toStdString() + (c.Out ? " out" : " in"));
        const QString side = c.Out ? "out" : "in";
        // Copy a from base+1, copy b from base+101; a box of each copy at +50
        // and +150 holds an extracted mark (status 8) that 912 refreshes.
        QList<int64_t> a, b;
        // k is both the shift of the ids and the number of the document: copy a is recorded under
        // doc-0 and copy b under doc-100.
        for (int k : {0, 100}) {
            const int64_t box = base + 50 + k;
            Exec("insert into " + side + "_invoices_marks (id, id_" + side + "_invoices_rows) values (" + QString::number(box) +
                 ", 1)");
            for (int i = 0; i < marks.size(); ++i) {
                const M& m = marks[i];
                const int64_t id = base + 1 + i + k;
                Exec("insert into " + side + "_invoices_marks (id, id_" + side + "_invoices_rows, io_status, sent_type" +
                     (c.Out ? "" : ", id_parent") + ") values (" + QString::number(id) + ", 1, " +
                     (m.Status < 0 ? "null" : QString::number(m.Status)) + ", " +
                     (m.Sent < 0 ? "null" : QString::number(m.Sent)) +
                     (c.Out ? "" : ", " + (m.InBox ? QString::number(box) : "null")) + ")");
                (k ? b : a) << id;
            }
            // The extracted mark hangs below the first mark of its copy, since that mark is in the
            // recorded list and a 912 recorded for it has something to refresh. Outgoing inserts
            // here have no id_parent, so their cases go without it.
            if (!c.Out)
                Exec("insert into in_invoices_marks (id, id_in_invoices_rows, id_parent, io_status) values (" +
                     QString::number(box + 20) + ", 1, " + QString::number(base + 1 + k) + ", 8)");
            // The third mark is recorded for the document already.
            Exec("insert into " + side + "_invoices_marks_io (id_" + side + "_invoices_marks, io_type, document_id, "
                 "doc_type) values (" + QString::number(base + 3 + k) + ", 1, 'doc-" + QString::number(k) + "', '" + c.Type + "')");
        }
        b << b[0];  // a mark twice in the list is recorded once
        TFbTransaction tr(nullptr, DB());
        tr.SetParams(true, false, true);
        tr.StartTransaction();
        TMdlpMarksIO one(DB(), &tr);
        // For one mark the parameters are set first and the record is made second. RecordMarksIO
        // has to give the same end state for a list with a single call.
        for (const int64_t id : a) {
            one.CheckMarkAdvParams(c.Out, id, c.SentType, Currency(), Currency());
            one.CheckMarksIO(c.Out, 1, id, "doc-0", "", dt, c.Type, dt, "", c.Result, "");
        }
        // The list has ten entries for nine marks. The repeated one counts once and the third mark
        // has its record already, so 8 new records are expected.
        EXPECT_EQ(TMdlpMarksIO(DB(), &tr).RecordMarksIO(c.Out, 1, b, c.SentType, "doc-100", "", dt, c.Type, dt, "", c.Result,
                                                        ""),
                  marks.size() - 1);
        tr.Commit();
        // Puts the status, its moment, the sent type and the records of one document into a single
        // text. The coalesce calls are needed because joining a null in SQL makes the whole text
        // null; the count would show a mark recorded twice.
        const auto state = [&](int64_t ID, const QString& Doc) {
            return LkStr(Value("select coalesce(io_status, -1) || ' ' || coalesce(io_status_dt, '-') || ' ' || "
                               "coalesce(sent_type, -1) || ' ' || (select count(*) || ' ' || max(io_type) || max(doc_type) "
                               "|| coalesce(max(oper_result), 0) from " + side + "_invoices_marks_io io where io.id_" + side +
                               "_invoices_marks = m.id and io.document_id = '" + Doc + "') from " + side +
                               "_invoices_marks m where m.id = " + QString::number(ID)));
        };
        QStringList stateA, stateB;
        // The loop runs to the size of a, which is nine, so the repeated tenth entry of b is left
        // out of the comparison.
        for (int i = 0; i < a.size(); ++i) {
            stateA << state(a[i], "doc-0");
            stateB << state(b[i], "doc-100");
        }
        // The extracted marks are compared as well, though no call named them. For the outgoing
        // cases these rows do not exist and both sides read the same nothing.
        stateA << state(base + 70, "doc-0");
        stateB << state(base + 170, "doc-100");
        EXPECT_EQ(stateB.join("\n").toStdString(), stateA.join("\n").toStdString());
        base += 1000;
    }
    // A mark that is not there fails the list, and nothing of it is written.
    const int64_t rows = LkInt64(Value("select count(*) from in_invoices_marks_io"));
    try {
        // Mark 1001 exists from the first case and 999 does not. The good mark comes first, so the
        // unchanged count below proves that the list is written whole or not at all.
        TMdlpMarksIO(DB()).RecordMarksIO(false, 1, {1001, 999}, 1, "doc-x", "", dt, "416", dt, "", 0, "");
        FAIL();
    } catch (const EMDLP& e) {
        EXPECT_EQ(e.Message(), "Не могу найти запись с ID = 999 в таблице in_invoices_marks");
    }
    EXPECT_EQ(LkInt64(Value("select count(*) from in_invoices_marks_io")), rows);
}

class MdlpSecondaryTest : public MdlpMarksIOTest {
protected:
    void SetUp() override
    {
        MdlpMarksIOTest::SetUp();
        // These reference rows are not cleared between tests, so they are inserted once, and
        // reason 501 serves as the sign that they are there.
        if (LkInt64(Value("select count(*) from doc_reasons where id = 501")) == 0) {
            Exec("insert into doc_reasons (id, name, invoice_type) values (501, 'Приход', 0)");
            Exec("insert into doc_reasons (id, name, invoice_type) values (502, 'Перемещение', 1)");
            Exec("insert into orgs (id, name, is_in_orgs) values (200, 'Поставщик', 1)");
            Exec("insert into goods (id, name) values (1, 'Аспирин')");
            Exec("insert into in_invoices (id, date_doc, id_storage, id_orgs, id_doc_reasons) values (1001, '2026-12-01', 11, 200, 501)");
            Exec("insert into in_invoices (id, date_doc, id_storage, id_orgs, id_doc_reasons) values (1002, '2026-12-02', 11, 11, 502)");
            Exec("insert into in_invoices_rows (id, id_in_invoices, id_goods) values (2001, 1001, 1)");
            Exec("insert into cards (id, id_in_invoices_rows) values (3001, 2001)");
            // This closes the chain from the moved goods to the supplier: row 2002 has card 3001,
            // and that card names row 2001 of the supplier's receipt.
            Exec("insert into in_invoices_rows (id, id_in_invoices, id_goods, id_cards) values (2002, 1002, 1, 3001)");
            Exec("update or insert into in_invoices_rows_reg (id_in_invoices_rows, id_goods, id_storage, balance) "
                 "values (2002, 1, 11, 5) matching (id_in_invoices_rows)");
        }
        // The supplier's marks and the same marks moved inside the shop.
        Mark(1, 2001, ", sgtin, io_status, io_status_dt", ", 'S1', 5, '2026-12-01 12:00:00'");
        // Marks 1 to 3 belong to the supplier's row and 4 to 7 to the moved one. Pairs are 1 and 4
        // by sgtin, 2 and 5 by box number, 3 and 6 by barcode with its hash. Mark 7 has no
        // partner.
        Mark(2, 2001, ", boxnumber, io_status", ", 'B1', 2");
        Mark(3, 2001, ", barcode, barcode_hash, io_status", ", 'X', 7, 6");
        Mark(4, 2002, ", sgtin", ", 'S1'");
        Mark(5, 2002, ", boxnumber", ", 'B1'");
        Mark(6, 2002, ", barcode, barcode_hash, io_status", ", 'X', 7, 6");
        Mark(7, 2002, ", sgtin", ", 'S9'");
    }
};

TEST_F(MdlpSecondaryTest, CarriesTheSuppliersStatus)
{
    const TSecondaryCheckResult r = CheckMarkStatusSecondary(DB());
    EXPECT_FALSE(r.Failed) << r.Error.toStdString();
    // Marks 4 to 7 are checked. Only 4 and 5 change: 6 has its partner's status already and 7
    // finds no partner, so it stays without one.
    EXPECT_EQ(r.CheckedCNT, 4);
    EXPECT_EQ(r.ChangedCNT, 2);
    EXPECT_EQ(Status(4), 5);
    EXPECT_EQ(Status(5), 2);
    EXPECT_EQ(Status(7), 0);
    EXPECT_EQ(LkInt64(Value("select count(*) from in_invoices_marks where id = 4 and io_status_dt = '2026-12-01 12:00:00'")), 1);
    // No balance, no check.
    Exec("update in_invoices_rows_reg set balance = 0 where id_in_invoices_rows = 2002");
    EXPECT_EQ(CheckMarkStatusSecondary(DB()).CheckedCNT, 0);
    // The balance is put back because SetUp does not write this row again once reason 501 exists,
    // and another test of the suite needs it above zero.
    Exec("update in_invoices_rows_reg set balance = 5 where id_in_invoices_rows = 2002");
}

TEST_F(MdlpSecondaryTest, AnErrorReleasesItsLocksAtOnce)
{
    std::unique_ptr<TFbDatabase> other = NewConnection();
    // Declared after its connection, so it is destroyed before it. Its uncommitted update of mark
    // 7 is what the check below runs into.
    TFbTransaction holder(nullptr, other.get());
    holder.SetParams(true, false, false);
    holder.StartTransaction();
    LkExec(other.get(), &holder, "update in_invoices_marks set io_status = 1 where id = 7");
    // The conflict comes back in Failed and Error and is not thrown, so a caller has to look at
    // the result.
    const TSecondaryCheckResult r = CheckMarkStatusSecondary(DB());
    EXPECT_TRUE(r.Failed);
    EXPECT_FALSE(r.Error.isEmpty());
    // Whatever it locked before the conflict is free again.
    LkExec(other.get(), &holder, "update in_invoices_marks set io_status = 1 where id in (4, 5, 6)");
    holder.Rollback();
    // Both the check and the second connection wrote nothing lasting: the check gave up its
    // changes and the holder was rolled back.
    EXPECT_EQ(Status(4), 0);
}

TEST_F(MdlpMarksIOTest, RequestIdsAreRepaired)
{
    TMdlpJournals j(*client, DB());
    TMdlpJournalCounts c;
    j.LoadIncomeJournal(100000000001, c, nullptr);
    j.LoadOutcomeJournal(100000000001, c, odtCash, nullptr);
    j.LoadOutcomeJournal(100000000001, c, odtAllExceptCash, nullptr);
    // The incoming side gets a wrong id on part of the rows and the outgoing side loses it on the
    // whole table, so the repair is tried on a wrong value and on a missing one.
    Exec("update mdlp_income_docs set request_id = 'old' where document_id starting with '1000000'");
    Exec("update mdlp_outcome_docs set request_id = null");
    QStringList alerts;
    CheckRequestID(*client, DB(), nullptr, [&](const QString& H, const QString& T) { alerts << H + ": " + T; });
    // Two organisations: the second finds nothing left to repair.
    EXPECT_EQ(alerts, (QStringList{"Входящие: Исправлено: 12", "Входящие: Исправлено: 0", "Исходящие: Исправлено: 6",
                                   "Исходящие: Исправлено: 0"}));
    EXPECT_EQ(LkInt64(Value("select count(*) from mdlp_income_docs where request_id = 'old'")), 0);
    // The stub spoils one answer to the list of incoming documents. This call passes no alert
    // function, and the failure has to reach the caller as an exception.
    Control("fault/badjson/1/documents/income");
    try {
        CheckRequestID(*client, DB(), nullptr);
        FAIL();
    } catch (const EMDLP& e) {
        EXPECT_TRUE(e.Message().startsWith("Ошибка в CHECKREQUESTID: Неожиданный ответ сервера МДЛП:\r\n")) << e.Message().toStdString();
    }
}

}  // namespace
