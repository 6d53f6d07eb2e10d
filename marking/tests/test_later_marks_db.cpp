// Marks gathered from later documents, on a database: a batch moved from
// storage A to B to C, the buffer's merge rules, a chain that leads back to
// itself, and the unattended run with its lock, its stop and its errors.
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "datamodule/LookupSql.h"
#include "db/testing/DbTestFixture.h"
#include "db/znDBUnify.h"
#include "marking/marks/LaterMarks.h"

#include <gtest/gtest.h>

namespace {

// Seeds one supply chain and checks which marks come back when it is walked from a receipt row or
// an outgoing row. Marks found on the way gather in a TFoundMarksBuffer, and LoadMarksToInInvoices
// writes them to the receipt. The fixture rows are inserted once per suite, so the tests rely on
// the same fixed ids: receipt rows 100, 110 and 120, outgoing rows 200 and 210. The buffer's own
// merge rules are tested apart from the fixture, with no database. The tests compare rows and
// alert texts as plain string lists.
class LaterMarksTest : public DbTest {
public:
    static void SetUpTestSuite()
    {
        // This static function hides the base one, and GoogleTest calls only the one found through
        // the fixture, so the base setup must be called by hand.
        DbTest::SetUpTestSuite();
        // The documents carry today's date so that they stay inside the 30 days the unattended run
        // is given, whenever the test is run.
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        // Only storage A has is_auto_load_marks set, which is why the unattended run is expected
        // to report one receipt although three are seeded.
        for (const char* s : {
                 "insert into orgs (id, name, is_auto_load_marks) values (1, 'Склад A', 1)",
                 "insert into orgs (id, name, is_auto_load_marks) values (2, 'Склад B', 0)",
                 "insert into orgs (id, name, is_auto_load_marks) values (3, 'Склад C', 0)",
                 "insert into goods_groups (id, name, is_mdlp) values (5, 'Лекарства', 1)",
                 "insert into goods (id, name) values (6, 'Нурофен')",
                 "insert into goods_groups_ref (id, id_goods, id_goods_groups) values (7, 6, 5)",
             })
            Exec(QString::fromUtf8(s));
        // A -> B -> C: the receipt at A has no marks; the documents after it do.
        Exec(QStringLiteral("insert into in_invoices (id, number_doc, date_doc, id_storage) values (10, 1, '%1', 1)").arg(today));
        Exec(QStringLiteral("insert into in_invoices_rows (id, id_in_invoices, id_goods, quantity, quantity_dnmr) values (100, 10, 6, 4, 1)"));
        Exec(QStringLiteral("insert into out_invoices (id, number_doc, date_doc, id_storage, id_orgs) values (20, 1, '%1', 1, 2)").arg(today));
        // id_in_invoices_rows = 100 ties the outgoing row to the receipt row it was taken from.
        // This is the link from a receipt to the next outgoing document.
        Exec(QStringLiteral("insert into out_invoices_rows (id, id_out_invoices, id_in_invoices_rows, id_goods, quantity, quantity_dnmr) "
                            "values (200, 20, 100, 6, 4, 1)"));
        Exec(QStringLiteral("insert into out_invoices_marks (id_out_invoices_rows, sgtin, barcode) values (200, 'S1', 'B1')"));
        Exec(QStringLiteral("insert into out_invoices_marks (id_out_invoices_rows, sgtin) values (200, 'S2')"));
        Exec(QStringLiteral("insert into in_invoices (id, number_doc, date_doc, id_storage) values (11, 2, '%1', 2)").arg(today));
        Exec(QStringLiteral("insert into in_invoices_rows (id, id_in_invoices, id_goods, quantity, quantity_dnmr) values (110, 11, 6, 4, 1)"));
        // The join row is the other half of a step: outgoing row 200 arrives as receipt row 110.
        // The full path is 100, 200, 110, 210, 120.
        Exec(QStringLiteral("insert into in_invoices_rows_join (id_in_invoices_rows, id_out_invoices_rows) values (110, 200)"));
        // S2 left A without a barcode and gets B2 here, so a later document completes a mark
        // already found.
        Exec(QStringLiteral("insert into in_invoices_marks (id_in_invoices_rows, sgtin, barcode) values (110, 'S2', 'B2')"));
        // The reverse case: B3 is known here by its barcode alone and gets its SGTIN S3 from
        // outgoing row 210.
        Exec(QStringLiteral("insert into in_invoices_marks (id_in_invoices_rows, barcode) values (110, 'B3')"));
        Exec(QStringLiteral("insert into out_invoices (id, number_doc, date_doc, id_storage, id_orgs) values (21, 2, '%1', 2, 3)").arg(today));
        Exec(QStringLiteral("insert into out_invoices_rows (id, id_out_invoices, id_in_invoices_rows, id_goods, quantity, quantity_dnmr) "
                            "values (210, 21, 110, 6, 4, 1)"));
        Exec(QStringLiteral("insert into out_invoices_marks (id_out_invoices_rows, sgtin, barcode) values (210, 'S3', 'B3')"));
        Exec(QStringLiteral("insert into in_invoices (id, number_doc, date_doc, id_storage) values (12, 3, '%1', 3)").arg(today));
        Exec(QStringLiteral("insert into in_invoices_rows (id, id_in_invoices, id_goods, quantity, quantity_dnmr) values (120, 12, 6, 4, 1)"));
        Exec(QStringLiteral("insert into in_invoices_rows_join (id_in_invoices_rows, id_out_invoices_rows) values (120, 210)"));
        Exec(QStringLiteral("insert into in_invoices_marks (id_in_invoices_rows, sgtin) values (120, 'S4')"));
    }

protected:
    // Gives each row as key:SGTIN/barcode/isnew, so a mark without a barcode reads 100:S4//1. The
    // list is sorted, so callers don't depend on the order of the walk. Reading moves the buffer's
    // cursor to the end.
    static QStringList bufferRows(TFoundMarksBuffer& B)
    {
        QStringList r;
        for (B.Data.First(); !B.Data.Eof(); B.Data.Next())
            r << B.Data.FieldByName(QStringLiteral("IDPRIMARY"))->AsString() + QLatin1Char(':') +
                     B.Data.FieldByName(QStringLiteral("SGTIN"))->AsString() + QLatin1Char('/') +
                     B.Data.FieldByName(QStringLiteral("BARCODE"))->AsString() + QLatin1Char('/') +
                     B.Data.FieldByName(QStringLiteral("isnew"))->AsString();
        r.sort();
        return r;
    }
    static int marksOf(int64_t Row)
    {
        return int(LkInt64(LkValue(DB(), nullptr, QStringLiteral("select count(*) from in_invoices_marks where id_in_invoices_rows = :r"),
                                   {{QStringLiteral("r"), Variant(Row)}})));
    }
    // Alerts is captured by reference, so the list must outlive the run that is returned. Errors
    // get the prefix "error: ", which lets a test check text and severity in one comparison. Stop
    // stays unset; a test that needs it sets its own.
    static TLoadMarksRun run(QStringList& Alerts)
    {
        TLoadMarksRun r;
        r.DB = DB();
        r.Lock = DB();
        r.Alert = [&Alerts](const QString& Text, bool Error) { Alerts << (Error ? QStringLiteral("error: ") : QString()) + Text; };
        return r;
    }
};

}  // namespace

TEST(FoundMarksBuffer, MergesBySgtinAndCodeAndKeeps64BitKeys)
{
    TFoundMarksBuffer b;
    // The value doesn't fit in 32 bits: cut to them it would become 705032704, and the comparison
    // of IDPRIMARY below would fail.
    const int64_t big = 5000000000LL;  // a row of a database of several shops
    AddFoundMark(QStringLiteral("S1"), QString(), b, big);
    // Key 7 must not replace the key of the first find: the row is still expected to hold big,
    // while its isnew goes from 1 to 2.
    AddFoundMark(QStringLiteral("S1"), QStringLiteral("C1"), b, 7);   // the code joins the known SGTIN
    AddFoundMark(QString(), QStringLiteral("C2"), b, 7);
    AddFoundMark(QStringLiteral("S2"), QStringLiteral("C2"), b, 8);   // the SGTIN joins the known code
    AddFoundMark(QString(), QStringLiteral("C2"), b, 9);              // known code: nothing
    AddFoundMark(QStringLiteral("S3"), QStringLiteral("C3"), b, 9);
    // A mark with neither SGTIN nor barcode must add no row, so the count stays at 3.
    AddFoundMark(QString(), QString(), b, 9);
    EXPECT_EQ(b.Count(), 3);
    b.Data.First();
    EXPECT_EQ(b.Data.FieldByName(QStringLiteral("IDPRIMARY"))->AsLargeInt(), big);
    QStringList rows;
    for (b.Data.First(); !b.Data.Eof(); b.Data.Next())
        rows << b.Data.FieldByName(QStringLiteral("SGTIN"))->AsString() + QLatin1Char('/') + b.Data.FieldByName(QStringLiteral("BARCODE"))->AsString() +
                    QLatin1Char('/') + b.Data.FieldByName(QStringLiteral("isnew"))->AsString();
    // The list isn't sorted here, so the order of first insertion is checked too. isnew is 1 for a
    // mark left as added, 2 when a barcode joined it and 3 when an SGTIN did.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("S1/C1/2"), QStringLiteral("S2/C2/3"), QStringLiteral("S3/C3/1")}));
}

TEST_F(LaterMarksTest, ChainOfTwoMovesGivesEveryLaterMarkOnce)
{
    TFoundMarksBuffer b;
    EXPECT_TRUE(LoadMarksFromLaterInvoicesForInRow(DB(), nullptr, b, {}, 100, 100));
    // S3 came with the code B3, which the buffer held already without an SGTIN.
    EXPECT_EQ(bufferRows(b), (QStringList{QStringLiteral("100:S1/B1/1"), QStringLiteral("100:S2/B2/2"), QStringLiteral("100:S3/B3/3"),
                                          QStringLiteral("100:S4//1")}));
    // From the outgoing row the walk starts at the next receipt.
    TFoundMarksBuffer o;
    // Key 9 is only what the found rows are labelled with; the walk starts from outgoing row 210.
    // Its own mark S3 is left out, and receipt row 120 gives S4.
    EXPECT_TRUE(LoadMarksFromLaterInvoicesForOutRow(DB(), nullptr, o, {}, 9, 210));
    EXPECT_EQ(bufferRows(o), QStringList{QStringLiteral("9:S4//1")});
    // A stop after the first mark.
    TFoundMarksBuffer s;
    EXPECT_FALSE(LoadMarksFromLaterInvoicesForInRow(DB(), nullptr, s, [] { return true; }, 100, 100));
    EXPECT_EQ(s.Count(), 1);
}

TEST_F(LaterMarksTest, ChainThatLeadsBackToItselfEnds)
{
    // The old date and storage 2, which isn't marked for loading, keep this receipt apart from
    // those the unattended run is meant to pick up.
    Exec(QStringLiteral("insert into in_invoices (id, number_doc, date_doc, id_storage) values (30, 30, '2020-01-01', 2)"));
    Exec(QStringLiteral("insert into in_invoices_rows (id, id_in_invoices, id_goods, quantity, quantity_dnmr) values (300, 30, 6, 1, 1)"));
    Exec(QStringLiteral("insert into out_invoices (id, number_doc, date_doc, id_storage, id_orgs) values (40, 40, '2020-01-01', 2, 2)"));
    Exec(QStringLiteral("insert into out_invoices_rows (id, id_out_invoices, id_in_invoices_rows, id_goods, quantity, quantity_dnmr) "
                        "values (400, 40, 300, 6, 1, 1)"));
    Exec(QStringLiteral("insert into out_invoices_marks (id_out_invoices_rows, sgtin) values (400, 'LOOP')"));
    // Closes the circle: receipt row 300 feeds outgoing row 400, which arrives as row 300 again.
    // Without a check for rows already visited the walk would go round forever.
    Exec(QStringLiteral("insert into in_invoices_rows_join (id_in_invoices_rows, id_out_invoices_rows) values (300, 400)"));
    TFoundMarksBuffer b;
    // No stop function is given, so true means that the walk came to its own end.
    EXPECT_TRUE(LoadMarksFromLaterInvoicesForInRow(DB(), nullptr, b, {}, 300, 300));
    EXPECT_EQ(bufferRows(b), QStringList{QStringLiteral("300:LOOP//1")});
}

TEST_F(LaterMarksTest, UnattendedRunFillsTheReceiptOnceUnderItsLock)
{
    QStringList alerts;
    // Held by another workstation: refused at once, nothing written.
    auto other = NewConnection();
    ASSERT_TRUE(TDBUnify::LockParam(other.get(), QStringLiteral("LoadMarksToInInvoices")));
    TLoadMarksResult r = LoadMarksToInInvoices(30, run(alerts));
    EXPECT_TRUE(r.Failed);
    EXPECT_EQ(alerts, QStringList{QStringLiteral("error: Процедура LoadMarksToInInvoices уже идет")});
    // The lock has to be released before the next runs, which would otherwise be refused in the
    // same way.
    TDBUnify::UnLockparam(other.get(), QStringLiteral("LoadMarksToInInvoices"), false);
    other.reset();
    // No storage marked: the error, nothing written.
    Exec(QStringLiteral("update orgs set is_auto_load_marks = 0 where id = 1"));
    alerts.clear();
    r = LoadMarksToInInvoices(30, run(alerts));
    EXPECT_TRUE(r.Failed);
    // An assertion that ends the test, since alerts[0] is read next.
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("error: Не найдено контрагентов с установленной опцией "))) << alerts[0].toStdString();
    Exec(QStringLiteral("update orgs set is_auto_load_marks = 1 where id = 1"));
    // A stop while the marks are written leaves the receipt as it was.
    int asked = 0;
    TLoadMarksRun stopping = run(alerts);
    // Calls 1 to 6 are S1, S2, S2/B2, B3, S3/B3 and S4, counted before merging into four rows.
    // Call 7 is the row's end, call 8 lets the first insert through and call 9 stops the second.
    // One mark is thus already written when the stop comes, and the zero count below shows it was
    // undone. Adding or removing seeded marks shifts the number 9.
    stopping.Stop = [&asked] { return ++asked == 9; };  // six marks read, the row's end, then the second insert
    alerts.clear();
    r = LoadMarksToInInvoices(30, stopping);
    // A stop isn't counted as a failure: the run reports no receipts and gives the same message as
    // when nothing was found.
    EXPECT_FALSE(r.Failed);
    EXPECT_EQ(r.Invoices, 0);
    EXPECT_EQ(marksOf(100), 0);
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Операция завершена, новых накладных и марок не найдено")});
    // Days count back the same either way; the receipt gets its four marks once.
    alerts.clear();
    r = LoadMarksToInInvoices(-30, run(alerts));
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Операция завершена, новых накладных: 1 марок: 4")});
    EXPECT_EQ(marksOf(100), 4);
    alerts.clear();
    // The same period again: the count must stay at 4, so a repeated run doesn't write the marks
    // twice.
    r = LoadMarksToInInvoices(30, run(alerts));
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Операция завершена, новых накладных и марок не найдено")});
    EXPECT_EQ(marksOf(100), 4);
}
