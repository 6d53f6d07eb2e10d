// The statement of the mark count checks on a database: every count filter
// of the incoming rows, the reason boxes of the outgoing ones, the counts of a
// box, a fractional quantity, and the row numbers against hand-written SQL
// run by isql-fb.
#include "datamodule/LookupSql.h"
#include "db/testing/DbTestFixture.h"
#include "marking/marks/CountMarksQuery.h"
#include "core/tests/TestEvents.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Fixture whose rows are inserted once for the suite. The tests only read them, so they can run in
// any order, but a row added here changes the expected id lists below.
class CountMarksQueryTest : public DbTest {
public:
    // This hides the static method of the base class, so the base version has to be called
    // explicitly, and before the first Exec.
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        // Referenced records go in before the rows that name their ids. Of the four reasons, 71
        // has invoice_type 1, 72 has 2, 73 has the cash flag and 74 has none of these, so each
        // reason box can be tested on its own.
        for (const char* s : {
                 "insert into orgs (id, name) values (1, 'Склад')",
                 "insert into orgs (id, name) values (2, 'Покупатель')",
                 "insert into goods (id, name) values (6, 'Нурофен')",
                 "insert into doc_reasons (id, name, invoice_type, is_cash_reason) values (71, 'Переброс', 1, 0)",
                 "insert into doc_reasons (id, name, invoice_type, is_cash_reason) values (72, 'Возврат', 2, 0)",
                 "insert into doc_reasons (id, name, invoice_type, is_cash_reason) values (73, 'Чек', 0, 1)",
                 "insert into doc_reasons (id, name, invoice_type, is_cash_reason) values (74, 'Продажа', 0, 0)",
                 "insert into in_invoices (id, number_doc, date_doc, id_storage, id_doc_reasons) values (10, 1, '2026-12-01', 1, 74)",
                 // 10 units without marks, 10 with 10 SGTIN, 2.5 with 3 marks, 1 in a box.
                 "insert into in_invoices_rows (id, id_in_invoices, id_goods, quantity, quantity_dnmr) values (101, 10, 6, 10, 1)",
                 "insert into in_invoices_rows (id, id_in_invoices, id_goods, quantity, quantity_dnmr) values (102, 10, 6, 10, 1)",
                 "insert into in_invoices_rows (id, id_in_invoices, id_goods, quantity, quantity_dnmr) values (103, 10, 6, 5, 2)",
                 "insert into in_invoices_rows (id, id_in_invoices, id_goods, quantity, quantity_dnmr) values (104, 10, 6, 1, 1)",
                 "insert into in_invoices_marks (id_in_invoices_rows, boxnumber) values (104, '146012340000000017')",
                 "insert into in_invoices_marks (id_in_invoices_rows, sgtin) values (103, 'F1')",
                 "insert into in_invoices_marks (id_in_invoices_rows, sgtin) values (103, 'F2')",
                 "insert into in_invoices_marks (id_in_invoices_rows, barcode) values (103, 'F3')",
             })
            Exec(QString::fromUtf8(s));
        // Ten marks against quantity 10 / 1 make row 102 the one whose marks and SGTINs both match
        // its quantity exactly.
        for (int i = 0; i < 10; ++i)
            Exec(QStringLiteral("insert into in_invoices_marks (id_in_invoices_rows, sgtin) values (102, 'S%1')").arg(i));
        // One outgoing invoice per reason, with the reason's id as its own id. Its single row gets
        // that id times ten, so reason 71 gives row 710. These rows get no marks.
        for (int r = 71; r <= 74; ++r) {
            Exec(QStringLiteral("insert into out_invoices (id, number_doc, date_doc, id_storage, id_orgs, id_doc_reasons) values (%1, %1, "
                                "'2026-12-02', 1, 2, %1)")
                     .arg(r));
            Exec(QStringLiteral("insert into out_invoices_rows (id, id_out_invoices, id_in_invoices_rows, id_goods, quantity, quantity_dnmr) "
                                "values (%1, %2, 101, 6, 1, 1)")
                     .arg(r * 10)
                     .arg(r));
        }
    }

protected:
    // Runs the built statement with its parameters and returns the ids sorted, so comparisons
    // don't depend on row order. Repeated ids are kept, so a row returned twice fails the test.
    static QList<int64_t> ids(const TCountMarksFilter& F)
    {
        const TCountMarksSQL q = BuildCountMarksSQL(F);
        QList<int64_t> r;
        for (const TLkRow& row : LkRows(DB(), nullptr, q.SQL, q.Params)) r << LkInt64(row[QStringLiteral("ID")]);
        std::sort(r.begin(), r.end());
        return r;
    }
};

}  // namespace

TEST_F(CountMarksQueryTest, IncomingCountFilters)
{
    TCountMarksFilter f;
    // Indexed by MarksCount. Row 103 has 5 / 2 = 2.5 units and three marks: rounded to 3 they
    // agree, so filter 2 leaves it out, but its two SGTINs put it in filter 4. Row 104 is there
    // too, as its only mark is a box number.
    const QList<QList<int64_t>> expected{{101, 102, 103, 104}, {101}, {101}, {}, {101, 103, 104}, {103}};
    for (int i = 0; i < 6; ++i) {
        f.MarksCount = i;
        EXPECT_EQ(ids(f), expected[i]) << CountMarksFilterItems()[i].toStdString();
    }
    // The counts of the box row and the fractional row.
    TCountMarksFilter all;
    all.MarksCount = 0;
    const TCountMarksSQL q = BuildCountMarksSQL(all);
    // Filter 0 was just shown to return rows 103 and 104, so both branches are reached.
    for (const TLkRow& row : LkRows(DB(), nullptr, q.SQL, q.Params)) {
        const int64_t id = LkInt64(row[QStringLiteral("ID")]);
        if (id == 104) {
            EXPECT_EQ(LkInt64(row[QStringLiteral("COUNT_MARKS")]), 1);
            EXPECT_EQ(LkInt64(row[QStringLiteral("COUNT_SGTIN")]), 0);
            EXPECT_EQ(LkInt64(row[QStringLiteral("COUNT_SSCC")]), 1);
        }
        if (id == 103) {
            EXPECT_DOUBLE_EQ(LkDouble(row[QStringLiteral("QUANTITY_DBL")]), 2.5);
        }
    }
    // Typed values are parameters: a quote in a number finds nothing and breaks nothing.
    f.MarksCount = 0;
    f.NumberDoc = QStringLiteral("1' or '1'='1");
    EXPECT_TRUE(ids(f).isEmpty());
    f.NumberDoc.clear();
    // The text begins with the existing id 10 but must still match nothing as a whole.
    f.InvoiceID = QStringLiteral("10 or 1=1");
    EXPECT_TRUE(ids(f).isEmpty());
    f.InvoiceID = QStringLiteral("10");
    // One day after the document's date, so the lower bound alone must exclude all four rows.
    f.MinDate = QDate(2026, 12, 2);
    EXPECT_TRUE(ids(f).isEmpty());
    // Both bounds equal the document's date, which shows that they are inclusive.
    f.MinDate = QDate(2026, 12, 1);
    f.MaxDate = QDate(2026, 12, 1);
    f.Storage = 1;
    EXPECT_EQ(ids(f).size(), 4);
}

// With no box ticked every reason passes; ticked boxes add up, so three of them give the union of
// their rows.
TEST_F(CountMarksQueryTest, OutgoingReasonBoxes)
{
    TCountMarksFilter f;
    f.Outgoing = true;
    f.MarksCount = 0;
    EXPECT_EQ(ids(f), (QList<int64_t>{710, 720, 730, 740}));
    f.Transfers = true;
    EXPECT_EQ(ids(f), QList<int64_t>{710});
    f.Returns = true;
    f.CashReceipts = true;
    EXPECT_EQ(ids(f), (QList<int64_t>{710, 720, 730}));
    // The reset clears the ticked boxes and Outgoing as well, so Outgoing is set again.
    f = TCountMarksFilter();
    f.Outgoing = true;
    f.OtherReasons = true;
    f.Org = 2;
    f.MarksCount = 1;
    EXPECT_EQ(ids(f), QList<int64_t>{740});
}

TEST_F(CountMarksQueryTest, RowNumbersAgreeWithHandWrittenSqlByIsql)
{
    const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    if (isql.isEmpty() || TestServer::Enabled()) GTEST_SKIP() << "no isql-fb";
    QList<int> ours;
    // Filters 1, 2 and 4 have a hand-written counterpart, in the order of the columns no_marks,
    // marks_differ and sgtin_differ. Only the number of rows is compared: 1, 1 and 3 with this
    // data.
    for (int i : {1, 2, 4}) {
        TCountMarksFilter f;
        f.MarksCount = i;
        ours << int(ids(f).size());
    }
    QTemporaryDir dir;
    QFile sql(dir.filePath(QStringLiteral("q.sql")));
    ASSERT_TRUE(sql.open(QIODevice::WriteOnly));
    // List mode prints each column as a name and value on a line of its own, which the pattern
    // below relies on. The cast to double keeps the half of 5 / 2 before rounding.
    sql.write("set list on;\n"
              "select (select count(*) from in_invoices_rows r where not exists (select 1 from in_invoices_marks m where "
              "m.id_in_invoices_rows = r.id)) as no_marks,\n"
              "(select count(*) from in_invoices_rows r where (select count(*) from in_invoices_marks m where m.id_in_invoices_rows = "
              "r.id) <> round(cast(r.quantity as double precision) / r.quantity_dnmr)) as marks_differ,\n"
              "(select count(*) from in_invoices_rows r where (select count(*) from in_invoices_marks m where m.id_in_invoices_rows = "
              "r.id and m.sgtin is not null) <> round(cast(r.quantity as double precision) / r.quantity_dnmr)) as sgtin_differ\n"
              "from rdb$database;\n");
    // Closing flushes the script to disk before isql reads it.
    sql.close();
    // The test's own connection is closed while isql works on the same database, and opened again
    // afterwards.
    DB()->Close();
    TTestProcess p;
    p.start(isql, {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-i"), sql.fileName(), Database()->Path()});
    ASSERT_TRUE(p.waitForFinished(60000));
    DB()->Open();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // A column missing from the output gives -1, which no row count can equal, so a failed isql
    // run can't pass as agreement.
    const auto value = [&out](const char* Col) {
        const auto m = QRegularExpression(QStringLiteral("(?mi)^%1\\s+(\\d+)").arg(QLatin1String(Col))).match(out);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    EXPECT_EQ(ours, (QList<int>{value("NO_MARKS"), value("MARKS_DIFFER"), value("SGTIN_DIFFER")})) << out.toStdString();
}
