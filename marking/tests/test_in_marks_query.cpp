// The statement of "Марки в приходных документах": its text per filter (the
// input parameters, the join kinds, the where lines in their order, the row
// conditions after the look-ups) and its rows on a database for every filter,
// the look-ups of the last exchange record, of the outgoing invoice and of the
// transfer's incoming invoice, and the row count beside isql-fb.
#include "core/UserErrors.h"
#include "datamodule/LookupSql.h"
#include "db/testing/DbTestFixture.h"
#include "marking/marks/InMarksQuery.h"
#include "core/tests/TestEvents.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The six-digit endings aside, the sample codes are alike: they differ in the last character only,
// so the first 26 characters match all of them while the full 27 match one value.
const QString kS1 = QStringLiteral("046012345002155NUROF0000001");  // 27 characters
const QString kS2 = QStringLiteral("046012345002155NUROF0000002");
const QString kS3 = QStringLiteral("046012345002155NUROF0000003");
const QString kS4 = QStringLiteral("046012345002155NUROF0000004");
// The last digit follows the mark ID: 1006 carries this code. There is no code for 1005, because
// that mark is the box itself and has no SGTIN.
const QString kS6 = QStringLiteral("046012345002155NUROF0000006");
// Eighteen characters, the full length at which a box filter turns from a part search into an
// equality.
const QString kBox = QStringLiteral("146012345000000026");

// Turns null into an empty string, so columns that may be null can be compared and sorted as text.
QString str(const Variant& V) { return V.IsNull() ? QString() : V.ToString(); }
bool isNull(const Variant& V) { return V.IsNull(); }

// The comparison is case-sensitive. Parameter names are kept in upper case, although the where
// lines write them in lower case, so a test has to ask for P_SGTIN and not p_sgtin.
bool hasParam(const TInMarksSQL& Q, const QString& Name)
{
    for (const auto& p : Q.Params)
        if (p.first == Name) return true;
    return false;
}

}  // namespace

TEST(InMarksQueryText, DefaultListKeepsRowsWithoutMarksAndNeedsNoInputs)
{
    const TInMarksSQL q = BuildInMarksSQL(TInMarksFilter());
    // With no filter set there is no parameter list between "execute block" and "returns"; the
    // brackets with inputs appear only when there is something to pass.
    EXPECT_TRUE(q.SQL.startsWith(QStringLiteral("execute block\r\nreturns(ID varchar(50),")));
    EXPECT_TRUE(q.Params.empty());
    // The spaces are part of the expected text: the left join of the marks is written with two
    // spaces, and the inner one in the join test below is told from it by that text.
    EXPECT_TRUE(q.SQL.contains(QStringLiteral("left join cards on ir.id_cards = cards.id left  join in_invoices_marks im")));
    EXPECT_TRUE(q.SQL.contains(QStringLiteral(" left join goods g on ir.id_goods = g.id")));
    // Keeps a row if its card is marked or if it has a mark at all. In the database tests row 102
    // comes in by the first half, having no marks, and 103:1031 by the second, its card being
    // unmarked.
    EXPECT_TRUE(q.SQL.contains(QStringLiteral("and (cards.ismarking = 1 or im.id is not null)")));
    EXPECT_TRUE(q.SQL.contains(QStringLiteral("order by i.id desc")));
    EXPECT_FALSE(q.SQL.contains(QStringLiteral("from out_invoices i")));
    // Without conditions on looked-up values each row is handed out directly; an "if(" would mean
    // that rows are still filtered after the look-ups.
    EXPECT_FALSE(q.SQL.contains(QStringLiteral("if(")));
    EXPECT_TRUE(q.SQL.endsWith(QStringLiteral("suspend;\r\nend\r\nend")));
}

TEST(InMarksQueryText, JoinKindsFollowTheFilters)
{
    // The two flags say whether the marks and the goods are joined with a left join, which keeps
    // invoice rows without a match, or with a plain join, which drops them.
    struct TCase {
        const char* Name;
        std::function<void(TInMarksFilter&)> Set;
        bool OuterMarks, OuterGoods;
    };
    // A filter on a mark's own field needs a mark, so the marks join becomes inner, even for
    // IOStatus 1, which looks for an empty status of an existing mark. IsMarking 2 and 5 must
    // still list rows without marks, so they keep the left join. The goods filters change only the
    // goods join.
    const TCase cases[] = {
        {"supplier mark only", [](TInMarksFilter& f) { f.IsMarking = 2; }, true, true},
        {"mark", [](TInMarksFilter& f) { f.IsMarking = 1; }, false, true},
        {"no mark", [](TInMarksFilter& f) { f.IsMarking = 5; }, true, true},
        {"status", [](TInMarksFilter& f) { f.IOStatus = 1; }, false, true},
        {"acceptance", [](TInMarksFilter& f) { f.SentType = 2; }, false, true},
        {"sgtin", [](TInMarksFilter& f) { f.SGTIN = QStringLiteral("NUROF"); }, false, true},
        {"sscc", [](TInMarksFilter& f) { f.SSCC = QStringLiteral("1460"); }, false, true},
        {"goods code", [](TInMarksFilter& f) { f.CodeGoods = QStringLiteral("N6"); }, true, false},
        {"goods name", [](TInMarksFilter& f) { f.NameGoods = QStringLiteral("Нур"); }, true, false},
        {"goods id", [](TInMarksFilter& f) { f.GoodsID = QStringLiteral("6"); }, true, false},
    };
    for (const TCase& c : cases) {
        TInMarksFilter f;
        c.Set(f);
        const QString sql = BuildInMarksSQL(f).SQL;
        // The two checks on the marks join are opposites, so a change in the spacing of the
        // statement fails one of them and cannot pass unseen.
        EXPECT_EQ(sql.contains(QStringLiteral("cards.id left  join in_invoices_marks")), c.OuterMarks) << c.Name;
        EXPECT_EQ(sql.contains(QStringLiteral("cards.id join in_invoices_marks")), !c.OuterMarks) << c.Name;
        EXPECT_EQ(sql.contains(QStringLiteral(" left join goods g")), c.OuterGoods) << c.Name;
    }
}

TEST(InMarksQueryText, InputsAndWhereLinesInTheirOrder)
{
    // Fills one filter of almost every kind at once, so that a single statement shows both the
    // order of the where lines and the order of the input parameters.
    TInMarksFilter f;
    f.MinDate = QDate(2026, 12, 1);
    f.MaxDate = QDate(2026, 12, 31);
    f.StorageName = QStringLiteral("Зал");
    // A chosen organisation is written into the text as a number, whereas values typed by the user
    // travel as input parameters.
    f.Org = 3;
    // The spaces around the number are accepted; the rule that the number must be numeric does not
    // reject them.
    f.NumberDoc = QStringLiteral(" 5 ");
    f.NumberDocOrg = QStringLiteral("A-1");
    f.InvoiceID = QStringLiteral("10");
    // This condition is ready SQL and goes into the statement as it stands after "and", so it must
    // be valid on its own and use the aliases of the statement.
    f.DocReasonsCondition = QStringLiteral("i.id_doc_reasons in (81)");
    f.GoodsID = QStringLiteral("6");
    f.CodeGoods = QStringLiteral("N6");
    f.NameGoods = QStringLiteral("Нур");
    // The full 27 characters give an equality, while the SSCC below has only 7 characters and
    // gives a "like" search.
    f.SGTIN = kS1;
    f.SSCC = QStringLiteral("0000026");
    // Filter values are positions in a list, not stored values: IOStatus 4 becomes io_status in
    // (5,6), and SentType 3 becomes sent_type = 1.
    f.IOStatus = 4;
    f.SentType = 3;
    f.MainOrg = 1;
    f.IsMarking = 4;
    f.MarksGroups = 1;
    f.MarksSSCC = 2;
    const TInMarksSQL q = BuildInMarksSQL(f);
    const QStringList order{QStringLiteral("and i.date_doc>=:p_min_date"),
                            QStringLiteral("and i.date_doc<=:p_max_date"),
                            QStringLiteral("and i.id_storage in (select id from orgs where name containing :p_name_storage)"),
                            QStringLiteral("and i.id_orgs = 3"),
                            QStringLiteral("and i.number_doc = :p_number_doc"),
                            QStringLiteral("and i.number_doc_orgs = :p_number_doc_orgs"),
                            QStringLiteral("and i.id = :p_id_invoice"),
                            QStringLiteral("and  i.id_doc_reasons in (81)"),
                            QStringLiteral("and ir.id_goods = :p_id_goods"),
                            QStringLiteral("and g.code = :p_code_goods"),
                            QStringLiteral("and g.name containing :p_name_goods"),
                            QStringLiteral("and im.sgtin = :p_sgtin"),
                            QStringLiteral("and im.boxnumber like :p_sscc"),
                            QStringLiteral("and im.io_status in (5,6)"),
                            QStringLiteral("and im.sent_type = 1"),
                            QStringLiteral("and st.id_parent_org = :p_id_main_org"),
                            QStringLiteral("and im.id is not null and cards.ismarking = 1"),
                            QStringLiteral("and exists(\r\n  select first 1 gg.id\r\n  from goods_groups gg\r\n  join goods_groups_ref ggr on "
                                           "ggr.id_goods_groups = gg.id\r\n  where ggr.id_goods =ir.id_goods    and gg.is_mdlp = 1\r\n   )"),
                            QStringLiteral("and (im.boxnumber is null or im.sgtin is not null)")};
    // Each search starts where the last match ended, so a line that is present but stands too
    // early is not found and the order is really checked.
    int at = 0;
    for (const QString& line : order) {
        const int pos = q.SQL.indexOf(line, at);
        // Has to stop the test: after a position of -1 the next start would be wrong and the later
        // lines would report misleading results.
        ASSERT_GE(pos, 0) << line.toStdString();
        at = pos + line.size();
    }
    // Every typed value and every identifier is an input parameter.
    EXPECT_TRUE(q.SQL.startsWith(QStringLiteral(
        "execute block(P_MIN_DATE DATE = :P_MIN_DATE,P_MAX_DATE DATE = :P_MAX_DATE,P_NUMBER_DOC INTEGER = :P_NUMBER_DOC,"
        "P_NUMBER_DOC_ORGS VARCHAR(200) = :P_NUMBER_DOC_ORGS,P_CODE_GOODS VARCHAR(200) = :P_CODE_GOODS,P_NAME_GOODS VARCHAR(200) = "
        ":P_NAME_GOODS,P_SGTIN VARCHAR(200) = :P_SGTIN,P_SSCC VARCHAR(200) = :P_SSCC,P_NAME_STORAGE TNAME_NULL = :P_NAME_STORAGE,"
        "P_ID_INVOICE BIGINT = :P_ID_INVOICE,P_ID_GOODS BIGINT = :P_ID_GOODS,P_ID_MAIN_ORG BIGINT = :P_ID_MAIN_ORG)")))
        << q.SQL.left(600).toStdString();
    EXPECT_FALSE(hasParam(q, QStringLiteral("P_NAME_ORG")));  // the supplier was chosen
    // A part of an SSCC gets a percent sign on both sides in the value, not in the statement, so
    // the text of the query does not depend on what was typed.
    for (const auto& p : q.Params)
        if (p.first == QStringLiteral("P_SSCC")) EXPECT_EQ(p.second.ToString(), QStringLiteral("%0000026%"));
}

TEST(InMarksQueryText, CodeFiltersAndGroups)
{
    // An output that each call below overwrites with the value to bind, so it is checked directly
    // after the call it belongs to.
    QString v;
    EXPECT_EQ(MarkCodeCondition(QStringLiteral("im.sgtin"), QStringLiteral("p_sgtin"), kS1, 27, v), QStringLiteral("and im.sgtin = :p_sgtin"));
    EXPECT_EQ(v, kS1);
    // One character short of 27 is treated as a part of a code: the condition changes to "like"
    // and the value is wrapped in percent signs.
    EXPECT_EQ(MarkCodeCondition(QStringLiteral("im.sgtin"), QStringLiteral("p_sgtin"), kS1.left(26), 27, v),
              QStringLiteral("and im.sgtin like :p_sgtin"));
    EXPECT_EQ(v, u'%' + kS1.left(26) + u'%');
    EXPECT_EQ(MarkCodeCondition(QStringLiteral("im.sgtin"), QStringLiteral("p_sgtin"), QStringLiteral("0460%01"), 27, v),
              QStringLiteral("and im.sgtin like :p_sgtin"));
    // A percent sign typed by the user makes the text a pattern, which is bound unchanged: 0460%01
    // matches from the start to the end of the code.
    EXPECT_EQ(v, QStringLiteral("0460%01"));
    EXPECT_EQ(MarkCodeCondition(QStringLiteral("im.boxnumber"), QStringLiteral("p_sscc"), kBox, 18, v), QStringLiteral("and im.boxnumber = :p_sscc"));

    // Plain text uses "containing", which ignores case by itself. Once the text has a percent
    // sign, "like" is needed, and upper on both sides keeps the search independent of case.
    EXPECT_EQ(LastResultTextCondition(QStringLiteral("Отказ"), v), QStringLiteral(":IO_LAST_OPER_RESULT_TEXT containing :P_IO_LAST_OPER_RESULT_TEXT"));
    EXPECT_EQ(LastResultTextCondition(QStringLiteral("Отказ%код"), v),
              QStringLiteral("upper(:IO_LAST_OPER_RESULT_TEXT) like upper(:P_IO_LAST_OPER_RESULT_TEXT)"));
    // Unlike a code pattern, a text pattern is still wrapped, so Отказ%код finds the words
    // anywhere in the message and not only when they start and end it.
    EXPECT_EQ(v, QStringLiteral("%Отказ%код%"));

    TInMarksFilter f;
    // Group 3 is the denial of group 2: the same subquery on gismt_group, wrapped in "not (...)",
    // so goods in no group at all also pass.
    f.MarksGroups = 3;
    EXPECT_TRUE(BuildInMarksSQL(f).SQL.contains(QStringLiteral(
        "and not (exists(\r\n  select first 1 gg.id\r\n  from goods_groups gg\r\n  join goods_groups_ref ggr on ggr.id_goods_groups = "
        "gg.id\r\n  where ggr.id_goods =ir.id_goods    and gg.gismt_group is not null\r\n  ))")));
    f.MarksGroups = 2;
    EXPECT_TRUE(BuildInMarksSQL(f).SQL.contains(QStringLiteral("and gg.gismt_group is not null\r\n  )")));
}

TEST(InMarksQueryText, RowConditionsAfterTheLookups)
{
    TInMarksFilter f;
    // These filters test values that the block looks up separately for each row, so they cannot go
    // into the where part; they are joined by "and" in one "if" before the row is handed out.
    f.LastOperResult = 2;
    f.LastOperResultText = QStringLiteral("код");
    f.FindOutInvoice = true;
    f.StatusOutInvoice = 1;
    f.FindInTransferInvoice = true;
    f.StatusInTransferInvoice = 4;
    const TInMarksSQL q = BuildInMarksSQL(f);
    // Status 1 asks for an outgoing invoice and status 4 for neither invoice, so no row could meet
    // both. Only the text matters here: each chosen condition must appear once, in this order.
    EXPECT_TRUE(q.SQL.contains(QStringLiteral(
        "if(:IO_LAST_OPER_RESULT = 2 and :IO_LAST_OPER_RESULT_TEXT containing :P_IO_LAST_OPER_RESULT_TEXT and (:id_out_invoices is  not  "
        "null) and (:id_in_tr_invoices is null and :id_out_invoices is null)) then\r\nsuspend;")));
    // Switching the look-ups on brings their own queries into the block; the transfer's incoming
    // invoice is reached through the table that joins incoming and outgoing rows.
    EXPECT_TRUE(q.SQL.contains(QStringLiteral("from out_invoices i")));
    EXPECT_TRUE(q.SQL.contains(QStringLiteral("join in_invoices_rows_join j on j.id_in_invoices_rows = ir.id")));
    EXPECT_TRUE(hasParam(q, QStringLiteral("P_IO_LAST_OPER_RESULT_TEXT")));
    // A status of the outgoing look-up without the look-up is no condition.
    TInMarksFilter g;
    // With the look-up switched off its variable would never be filled, so a condition on it would
    // judge a null; the status is therefore ignored.
    g.StatusOutInvoice = 2;
    EXPECT_FALSE(BuildInMarksSQL(g).SQL.contains(QStringLiteral(":id_out_invoices is")));
}

TEST(InMarksQueryText, TypedNumbersThatAreNoNumbersStopBeforeTheQuery)
{
    struct TCase {
        std::function<void(TInMarksFilter&)> Set;
        const char* Message;
    };
    // The whole text has to be a number: 12а ends in a letter, and 10 or 1=1 only begins with
    // digits. 99999999999 is all digits but exceeds 2147483647, the limit of the INTEGER parameter
    // for the document number.
    const TCase cases[] = {
        {[](TInMarksFilter& f) { f.NumberDoc = QStringLiteral("12а"); }, "Номер накладной должен быть числом"},
        {[](TInMarksFilter& f) { f.NumberDoc = QStringLiteral("99999999999"); }, "Номер накладной должен быть числом"},
        {[](TInMarksFilter& f) { f.InvoiceID = QStringLiteral("10 or 1=1"); }, "ID накладной должен быть числом"},
        {[](TInMarksFilter& f) { f.GoodsID = QStringLiteral("6)"); }, "Товарный код (ID) должен быть числом"},
    };
    for (const TCase& c : cases) {
        TInMarksFilter f;
        c.Set(f);
        try {
            BuildInMarksSQL(f);
            // Reached only if building the statement did not throw; the message names the case
            // that was let through.
            ADD_FAILURE() << c.Message;
        } catch (const EInputError& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.Message));
        }
    }
}

namespace {

// One database filled once for the whole suite. The tests only read from it, so the expected keys
// hold in whatever order the tests run.
class InMarksQueryDb : public DbTest {
public:
    // The base class goes first, because Exec needs the database it prepares. The inserts then run
    // from referenced tables to referring ones: organisations, reasons and goods, then invoices,
    // their rows and last the marks.
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        // Invoice 10 comes from supplier 3 into store 1, and invoice 11 is a transfer from store 1
        // into store 2. Row 102 has a marked card but gets no marks, and row 103 has an unmarked
        // card but gets one, which separates the card filter from the mark filter. Outgoing row
        // 301 takes goods from row 101 and is joined to row 111, the link the transfer look-up
        // follows.
        const char* const sql[] = {
            "insert into orgs (id, name, mdlp_sys_id, mdlp_storage_id) values (1, 'Зал', 'OUR-SYS', '00000000100001')",
            "insert into orgs (id, name, id_parent_org, mdlp_storage_id) values (2, 'Склад', 1, '00000000100002')",
            "insert into orgs (id, name, mdlp_sys_id, mdlp_storage_id) values (3, 'Поставщик', 'SUP-SYS', '00000000200001')",
            "insert into doc_reasons (id, name, code, invoice_type) values (81, 'Приход', 'IN', 0)",
            "insert into doc_reasons (id, name, code, invoice_type) values (82, 'Переброс', 'MOVE', 1)",
            "insert into goods_groups (id, name, is_mdlp) values (91, 'МДЛП', 1)",
            "insert into goods_groups (id, name, gismt_group) values (92, 'Вода', 'water')",
            "insert into goods (id, code, name) values (6, 'N6', 'Нурофен')",
            "insert into goods (id, code, name) values (7, 'W7', 'Вода')",
            "insert into goods (id, code, name) values (8, 'V8', 'Вино')",
            "insert into goods_groups_ref (id_goods, id_goods_groups) values (6, 91)",
            "insert into goods_groups_ref (id_goods, id_goods_groups) values (7, 92)",
            "insert into cards (id, ismarking) values (201, 1)",
            "insert into cards (id, ismarking) values (202, 1)",
            "insert into cards (id, ismarking) values (203, 0)",
            "insert into in_invoices (id, number_doc, number_doc_orgs, date_doc, id_storage, id_orgs, id_doc_reasons) "
            "values (10, 5, 'A-1', '2026-12-01', 1, 3, 81)",
            "insert into in_invoices (id, number_doc, date_doc, id_storage, id_orgs, id_doc_reasons) values (11, 6, '2026-12-05', 2, 1, 82)",
            "insert into in_invoices_rows (id, id_in_invoices, id_goods, id_cards, quantity, quantity_dnmr) values (101, 10, 6, 201, 6, 1)",
            "insert into in_invoices_rows (id, id_in_invoices, id_goods, id_cards, quantity, quantity_dnmr) values (102, 10, 8, 202, 2, 1)",
            "insert into in_invoices_rows (id, id_in_invoices, id_goods, id_cards, quantity, quantity_dnmr) values (103, 10, 7, 203, 1, 1)",
            "insert into in_invoices_rows (id, id_in_invoices, id_goods, id_cards, quantity, quantity_dnmr) values (111, 11, 6, 201, 1, 1)",
            "insert into out_invoices (id, number_doc, date_doc, id_storage, id_orgs, id_doc_reasons) values (20, 7, '2026-12-04', 1, 2, 82)",
            "insert into out_invoices_rows (id, id_out_invoices, id_in_invoices_rows, id_goods, quantity, quantity_dnmr) "
            "values (301, 20, 101, 6, 1, 1)",
            "insert into in_invoices_rows_join (id_in_invoices_rows, id_out_invoices_rows) values (111, 301)",
        };
        for (const char* s : sql) Exec(QString::fromUtf8(s));
        // Empty strings, negative statuses and parent 0 stand for null; the insert below turns
        // them into it.
        struct TMark {
            int Id, Row;
            QString Sgtin, Box, Barcode;
            int Status;  // -1 null
            int Sent;    // -1 null
            int Parent;
        };
        // Marks 1001 to 1004 and 1006 are units of row 101, and 1005 is a box. 1006 lies in that
        // box, so it has both an SGTIN and the box number. 1031 has just a barcode. 1111 repeats
        // the SGTIN of 1004, as the same pack received in the transfer.
        const TMark marks[] = {
            {1001, 101, kS1, {}, {}, -1, -1, 0},       {1002, 101, kS2, {}, {}, 2, 0, 0},      {1003, 101, kS3, {}, {}, 4, 1, 0},
            {1004, 101, kS4, {}, {}, 6, -1, 0},        {1005, 101, {}, kBox, {}, 6, -1, 0},    {1006, 101, kS6, kBox, {}, 8, -1, 1005},
            {1031, 103, {}, {}, QStringLiteral("0104601234500222215WATER0000001"), -1, -1, 0},
            {1111, 111, kS4, {}, {}, -1, -1, 0},
        };
        for (const TMark& m : marks) {
            // An empty value must be written as null and not as '', because the filters test "is
            // null": the plain-marks filter keeps a mark whose box number is null, and an empty
            // string would not be.
            Exec(QStringLiteral("insert into in_invoices_marks (id, id_in_invoices_rows, sgtin, boxnumber, barcode, io_status, sent_type, "
                                "id_parent) values (%1, %2, %3, %4, %5, %6, %7, %8)")
                     .arg(m.Id)
                     .arg(m.Row)
                     .arg(m.Sgtin.isEmpty() ? QStringLiteral("null") : u'\'' + m.Sgtin + u'\'')
                     .arg(m.Box.isEmpty() ? QStringLiteral("null") : u'\'' + m.Box + u'\'')
                     .arg(m.Barcode.isEmpty() ? QStringLiteral("null") : u'\'' + m.Barcode + u'\'')
                     .arg(m.Status < 0 ? QStringLiteral("null") : QString::number(m.Status))
                     .arg(m.Sent < 0 ? QStringLiteral("null") : QString::number(m.Sent))
                     .arg(m.Parent ? QString::number(m.Parent) : QStringLiteral("null")));
        }
        // The outgoing invoice of the transfer carries 1004 on; so does the
        // transfer's incoming row (1111).
        Exec(QStringLiteral("insert into out_invoices_marks (id_out_invoices_rows, sgtin) values (301, '") + kS4 + QStringLiteral("')"));
        // The exchange of 1004: the supplier's notice, then our acceptance refused.
        Exec(QStringLiteral("insert into in_invoices_marks_io (id, id_in_invoices_marks, io_type, document_id, doc_type, oper_result) "
                            "values (501, 1004, 0, 'doc-601', '601', 1)"));
        // Added after 501 and with a higher ID, so this is the last exchange of mark 1004. The
        // accepted notice before it must not count: the filter on the last result finds 1004 as
        // refused and finds nothing as accepted.
        Exec(QStringLiteral("insert into in_invoices_marks_io (id, id_in_invoices_marks, io_type, document_id, doc_type, oper_result, "
                            "oper_result_text) values (502, 1004, 1, 'doc-416', '416', 2, 'Отказ: неверный код')"));
    }

protected:
    // Runs the statement for a filter and returns the keys of its rows, so a case needs to list
    // only the keys it expects.
    static QStringList keys(const TInMarksFilter& F)
    {
        const TInMarksSQL q = BuildInMarksSQL(F);
        QStringList r;
        for (const TLkRow& row : LkRows(DB(), nullptr, q.SQL, q.Params)) r << str(row[QStringLiteral("ID")]);
        // The statement orders by invoice only, so the keys are sorted here as text. Expected
        // lists must follow the same order, with 102 after 101:1006 and before 103:1031.
        r.sort();
        return r;
    }
};

}  // namespace

TEST_F(InMarksQueryDb, EveryFilterOnTheDatabase)
{
    // A key is the row ID and the mark ID, or just the row ID for a row without marks, as for 102.
    // The first eight belong to invoice 10, so mid(0, 8) means that invoice, and mid(0, 3) +
    // mid(4) means everything except 101:1004.
    const QStringList all{QStringLiteral("101:1001"), QStringLiteral("101:1002"), QStringLiteral("101:1003"), QStringLiteral("101:1004"),
                          QStringLiteral("101:1005"), QStringLiteral("101:1006"), QStringLiteral("102"),      QStringLiteral("103:1031"),
                          QStringLiteral("111:1111")};
    EXPECT_EQ(keys(TInMarksFilter()), all);
    struct TCase {
        const char* Name;
        std::function<void(TInMarksFilter&)> Set;
        QStringList Keys;
    };
    // Some results need tracing. The box number finds 1005 and also 1006, which repeats it. "Group
    // codes" finds 1005 alone, because 1006 has an SGTIN of its own. MainOrg 1 finds only
    // 111:1111, since store 2 has organisation 1 as its parent while store 1 has no parent. "Has
    // outgoing" finds 1004 and not 1001 to 1003 of the same row: the look-up goes by the mark's
    // code, and only that code is on the outgoing row.
    const TCase cases[] = {
        {"min date", [](TInMarksFilter& f) { f.MinDate = QDate(2026, 12, 2); }, {"111:1111"}},
        {"max date", [](TInMarksFilter& f) { f.MaxDate = QDate(2026, 12, 1); }, all.mid(0, 8)},
        {"storage", [](TInMarksFilter& f) { f.Storage = 2; }, {"111:1111"}},
        {"storage name", [](TInMarksFilter& f) { f.StorageName = QStringLiteral("клад"); }, {"111:1111"}},
        {"supplier", [](TInMarksFilter& f) { f.Org = 1; }, {"111:1111"}},
        {"supplier name", [](TInMarksFilter& f) { f.OrgName = QStringLiteral("Постав"); }, all.mid(0, 8)},
        {"number", [](TInMarksFilter& f) { f.NumberDoc = QStringLiteral("6"); }, {"111:1111"}},
        {"supplier's number", [](TInMarksFilter& f) { f.NumberDocOrg = QStringLiteral("A-1"); }, all.mid(0, 8)},
        {"invoice id", [](TInMarksFilter& f) { f.InvoiceID = QStringLiteral("11"); }, {"111:1111"}},
        {"reasons", [](TInMarksFilter& f) { f.DocReasonsCondition = QStringLiteral("i.id_doc_reasons in (82)"); }, {"111:1111"}},
        {"goods id", [](TInMarksFilter& f) { f.GoodsID = QStringLiteral("7"); }, {"103:1031"}},
        {"goods code", [](TInMarksFilter& f) { f.CodeGoods = QStringLiteral("V8"); }, {"102"}},
        {"goods name", [](TInMarksFilter& f) { f.NameGoods = QStringLiteral("од"); }, {"103:1031"}},
        {"sgtin exact", [](TInMarksFilter& f) { f.SGTIN = kS4; }, {"101:1004", "111:1111"}},
        {"sgtin part", [](TInMarksFilter& f) { f.SGTIN = kS1.left(26); }, {"101:1001", "101:1002", "101:1003", "101:1004", "101:1006", "111:1111"}},
        {"sgtin pattern", [](TInMarksFilter& f) { f.SGTIN = QStringLiteral("%0000003"); }, {"101:1003"}},
        {"sscc", [](TInMarksFilter& f) { f.SSCC = kBox; }, {"101:1005", "101:1006"}},
        {"status empty", [](TInMarksFilter& f) { f.IOStatus = 1; }, {"101:1001", "103:1031", "111:1111"}},
        {"status request", [](TInMarksFilter& f) { f.IOStatus = 2; }, {"101:1002"}},
        {"status refusal", [](TInMarksFilter& f) { f.IOStatus = 3; }, {"101:1003"}},
        {"status confirmed", [](TInMarksFilter& f) { f.IOStatus = 4; }, {"101:1004", "101:1005"}},
        {"status unpacked", [](TInMarksFilter& f) { f.IOStatus = 5; }, {"101:1006"}},
        {"boxes not unpacked", [](TInMarksFilter& f) { f.IOStatus = 6; }, {"101:1005"}},
        {"acceptance empty", [](TInMarksFilter& f) { f.SentType = 1; }, {"101:1001", "101:1004", "101:1005", "101:1006", "103:1031", "111:1111"}},
        {"direct", [](TInMarksFilter& f) { f.SentType = 2; }, {"101:1002"}},
        {"reverse", [](TInMarksFilter& f) { f.SentType = 3; }, {"101:1003"}},
        {"our organisation", [](TInMarksFilter& f) { f.MainOrg = 1; }, {"111:1111"}},
        {"mark", [](TInMarksFilter& f) { f.IsMarking = 1; }, {"101:1001", "101:1002", "101:1003", "101:1004", "101:1005", "101:1006", "103:1031", "111:1111"}},
        {"supplier's label", [](TInMarksFilter& f) { f.IsMarking = 2; }, {"101:1001", "101:1002", "101:1003", "101:1004", "101:1005", "101:1006", "102", "111:1111"}},
        {"mark without label", [](TInMarksFilter& f) { f.IsMarking = 3; }, {"103:1031"}},
        {"mark and label", [](TInMarksFilter& f) { f.IsMarking = 4; }, {"101:1001", "101:1002", "101:1003", "101:1004", "101:1005", "101:1006", "111:1111"}},
        {"label without mark", [](TInMarksFilter& f) { f.IsMarking = 5; }, {"102"}},
        {"mdlp groups", [](TInMarksFilter& f) { f.MarksGroups = 1; }, {"101:1001", "101:1002", "101:1003", "101:1004", "101:1005", "101:1006", "111:1111"}},
        {"gismt groups", [](TInMarksFilter& f) { f.MarksGroups = 2; }, {"103:1031"}},
        {"not gismt", [](TInMarksFilter& f) { f.MarksGroups = 3; }, {"101:1001", "101:1002", "101:1003", "101:1004", "101:1005", "101:1006", "102", "111:1111"}},
        {"group codes", [](TInMarksFilter& f) { f.MarksSSCC = 1; }, {"101:1005"}},
        {"plain marks", [](TInMarksFilter& f) { f.MarksSSCC = 2; }, {"101:1001", "101:1002", "101:1003", "101:1004", "101:1006", "102", "103:1031", "111:1111"}},
        {"last refused", [](TInMarksFilter& f) { f.LastOperResult = 2; }, {"101:1004"}},
        {"last accepted", [](TInMarksFilter& f) { f.LastOperResult = 1; }, {}},
        {"last text", [](TInMarksFilter& f) { f.LastOperResultText = QStringLiteral("неверный"); }, {"101:1004"}},
        {"last text pattern", [](TInMarksFilter& f) { f.LastOperResultText = QStringLiteral("отказ%КОД"); }, {"101:1004"}},
        {"has outgoing", [](TInMarksFilter& f) { f.FindOutInvoice = true; f.StatusOutInvoice = 1; }, {"101:1004"}},
        {"no outgoing", [](TInMarksFilter& f) { f.FindOutInvoice = true; f.StatusOutInvoice = 2; }, all.mid(0, 3) + all.mid(4)},
        {"in transfer", [](TInMarksFilter& f) { f.FindInTransferInvoice = true; f.StatusInTransferInvoice = 1; }, {"101:1004"}},
        {"not in transfer", [](TInMarksFilter& f) { f.FindInTransferInvoice = true; f.StatusInTransferInvoice = 2; }, all.mid(0, 3) + all.mid(4)},
        // The outgoing look-up switched off: exactly the rows found in the transfer.
        {"either, outgoing off", [](TInMarksFilter& f) { f.FindInTransferInvoice = true; f.StatusInTransferInvoice = 3; }, {"101:1004"}},
        {"neither", [](TInMarksFilter& f) { f.FindOutInvoice = true; f.FindInTransferInvoice = true; f.StatusInTransferInvoice = 4; },
         all.mid(0, 3) + all.mid(4)},
    };
    for (const TCase& c : cases) {
        TInMarksFilter f;
        c.Set(f);
        // The name is printed on a failure, since the key lists alone do not tell which filter
        // went wrong.
        EXPECT_EQ(keys(f), c.Keys) << c.Name;
    }
}

TEST_F(InMarksQueryDb, LookedUpColumns)
{
    TInMarksFilter f;
    f.FindOutInvoice = true;
    f.FindInTransferInvoice = true;
    // This code belongs to both 1004 and 1111, so the filter gives two rows: one with a full set
    // of looked-up values and one with hardly any.
    f.SGTIN = kS4;
    const TInMarksSQL q = BuildInMarksSQL(f);
    const auto rows = LkRows(DB(), nullptr, q.SQL, q.Params);
    // Stops the test if the count is wrong, because both rows are read by index below.
    ASSERT_EQ(rows.size(), 2u);
    // Picks the row of mark 1004 by its key, so the test does not depend on which of the two rows
    // comes first.
    const TLkRow& r = str(rows[0][QStringLiteral("ID")]) == QStringLiteral("111:1111") ? rows[1] : rows[0];
    // Exchange 502 and not 501: the columns that follow must all come from this one record, with
    // its type, document and refused result.
    EXPECT_EQ(LkInt64(r[QStringLiteral("IO_LAST_ID")]), 502);
    EXPECT_EQ(str(r[QStringLiteral("IO_LAST_DOC_TYPE")]), QStringLiteral("416"));
    EXPECT_EQ(str(r[QStringLiteral("IO_LAST_DOCUMENT_ID")]), QStringLiteral("doc-416"));
    EXPECT_EQ(str(r[QStringLiteral("IO_LAST_IO_TYPE_NAME")]), QStringLiteral("Исходящий"));
    EXPECT_EQ(str(r[QStringLiteral("IO_LAST_OPER_RESULT_NAME")]), QStringLiteral("Отказано"));
    EXPECT_EQ(str(r[QStringLiteral("IO_STATUS_TEXT")]), QStringLiteral("Подтверждено нами"));
    EXPECT_EQ(LkInt64(r[QStringLiteral("ID_OUT_INVOICES")]), 20);
    // Only the number is compared; the date after it is left open, so its format may change
    // without breaking the test.
    EXPECT_TRUE(str(r[QStringLiteral("OUT_INVOICE_TEXT")]).startsWith(QStringLiteral("№ 7 от ")));
    // Found in steps: the code of 1004 is on outgoing row 301, that row is joined to incoming row
    // 111, and there mark 1111 of invoice 11 has the same code.
    EXPECT_EQ(LkInt64(r[QStringLiteral("ID_IN_TR_INVOICES")]), 11);
    EXPECT_EQ(LkInt64(r[QStringLiteral("ID_IN_TR_INVOICES_MARKS")]), 1111);
    EXPECT_EQ(str(r[QStringLiteral("SENDER_STORAGE_ID")]), QStringLiteral("00000000200001"));
    EXPECT_EQ(str(r[QStringLiteral("RECEIVER_ID")]), QStringLiteral("OUR-SYS"));
    // Store 1 has no parent organisation, so its own ID is given as the parent.
    EXPECT_EQ(LkInt64(r[QStringLiteral("ID_PARENT_ORG")]), 1);
    // The transfer's receiving store takes its head's system ID.
    const TLkRow& t = str(rows[0][QStringLiteral("ID")]) == QStringLiteral("111:1111") ? rows[0] : rows[1];
    EXPECT_EQ(str(t[QStringLiteral("RECEIVER_ID")]), QStringLiteral("OUR-SYS"));
    EXPECT_EQ(str(t[QStringLiteral("RECEIVER_STORAGE_ID")]), QStringLiteral("00000000100002"));
    // Mark 1111 has no exchange records, so the look-up must leave null and not carry over the
    // values of the row handled before it.
    EXPECT_TRUE(isNull(t[QStringLiteral("IO_LAST_ID")]));
    EXPECT_EQ(MarksLastDocTypeName(QStringLiteral("416")), QStringLiteral("Приемка ЛП на склад"));
    EXPECT_EQ(MarksLastDocTypeName(QStringLiteral("601")), QStringLiteral("Уведомление об отгрузке"));
    // An unknown document type gives an empty name and no error, so a new type can still be
    // listed.
    EXPECT_EQ(MarksLastDocTypeName(QStringLiteral("999")), QString());
}

TEST_F(InMarksQueryDb, RowCountsAgreeWithIsql)
{
    const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    // The comparison is an extra check that needs the tool on this machine, so the test is skipped
    // and not failed where it cannot run.
    if (isql.isEmpty() || TestServer::Enabled()) GTEST_SKIP() << "no isql-fb";
    // Filters without input parameters: isql runs the block as it is.
    std::vector<TInMarksFilter> filters(4);
    // Only filters written into the text as numbers or conditions are used; a typed value would
    // need an input parameter. The first entry stays untouched and stands for the default list.
    filters[1].IOStatus = 4;
    filters[2].FindOutInvoice = filters[2].FindInTransferInvoice = true;
    filters[2].StatusInTransferInvoice = 4;
    filters[3].MarksGroups = 3;
    QTemporaryDir dir;
    QFile sql(dir.filePath(QStringLiteral("q.sql")));
    ASSERT_TRUE(sql.open(QIODevice::WriteOnly));
    QList<int> ours;
    // List mode prints every column on a line of its own, which makes rows countable by their ID
    // line. The terminator is changed because the block has semicolons inside, and isql would
    // otherwise cut it at the first one.
    sql.write("set list on;\nset term ^;\n");
    for (const TInMarksFilter& f : filters) {
        // Our count and the statement for isql are produced in the same pass, so both lists have
        // the same order and can be compared by position.
        ours << int(keys(f).size());
        sql.write(BuildInMarksSQL(f).SQL.toUtf8());
        // Prints a known line after each block, by which the output is later cut into one part per
        // filter; a filter with no rows still gets its part.
        sql.write("^\nselect 'END' as SEPARATOR from rdb$database^\n");
    }
    // Closing writes out what is still buffered, so isql reads the complete script.
    sql.close();
    // The tool opens the same database by its path, so our connection is closed for that time and
    // opened again after it for whatever runs next.
    DB()->Close();
    TTestProcess p;
    p.start(isql, {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-i"), sql.fileName(), Database()->Path()});
    ASSERT_TRUE(p.waitForFinished(60000));
    DB()->Open();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QList<int> theirs;
    for (const QString& part : out.split(QRegularExpression(QStringLiteral("(?m)^SEPARATOR\\s+END")), Qt::SkipEmptyParts)) {
        // The output after the last separator is one more part but belongs to no filter, so
        // counting stops once there is a number for each.
        if (theirs.size() == ours.size()) break;
        // The blank after ID matters: it counts the key column once per row and leaves out columns
        // such as ID_OUT_INVOICES, which also begin with ID.
        theirs << int(part.count(QRegularExpression(QStringLiteral("(?m)^ID\\s"))));
    }
    // On a difference the start of the isql output and its errors are shown, since a statement
    // that isql rejects also ends up as a wrong count.
    EXPECT_EQ(ours, theirs) << out.left(2000).toStdString() << QString::fromUtf8(p.readAllStandardError()).toStdString();
}
