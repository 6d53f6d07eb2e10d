// The journal of incoming goods' statement on the demo shop, checked against
// Firebird itself and isql-fb, and the producers' barcodes fixed in invoices
// collected and registered in their directory.
#include "docs_in/dbtests/InInvoiceDbFixture.h"
#include "core/ClientDataSet.h"
#include "datamodule/SqlFragments.h"
#include "datamodule/Statements.h"
#include "docs_in/InJournalGoodsQuery.h"
#include "docs_in/InvoiceBarcodes.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
// The first test runs the journal's statement for the last thirty days through the database
// client, adds up its money columns and compares them with a hand-written query and with isql-fb.
// The other two follow the barcode list through its life: it is collected from the batches or
// filled by hand, registered in the directory, then collected again or thinned out. monthSQL()
// builds the statement with parameters, and literalSQL() turns it into text that runs without
// them. The barcode tests change batches and directory entries in the demo database, so their
// expected counts depend on the order of the steps.
class InJournalDbTest : public InInvoiceDemoTest {
protected:
    static TJournalSQL monthSQL()
    {
        TInJournalGoodsFilter F;
        F.MinDate = Date() - 30;
        F.MaxDate = Date();
        // Two fragments are joined into one piece of column text: the groups found by the goods'
        // code and those found by the goods' ID.
        const QString groups = GetGoodsCodeGroupsNMSQL(QStringLiteral("goods.code"), QStringLiteral("goods_groups_code")) +
                               GetGoodsGroupsNMAllSQL(dm()->Statements().DB(), QStringLiteral("goods.id"),
                                                      QStringLiteral("goods_groups"), true);
        return BuildInJournalGoodsSQL(
            F,
            [](const QString& source, const QStringList& fields, const QString& alias) {
                // The builder asks for a table's columns through this callback. The alias is
                // passed twice, as the last two arguments.
                return dm()->GetFieldsSQL(source, fields, true, alias, alias);
            },
            groups);
    }
    // The statement with its dates written in, as isql-fb takes it.
    static QString literalSQL(const TJournalSQL& Q)
    {
        QString text = Q.Text();
        // Only these two parameters are replaced, each by a quoted ISO date, so the text is
        // complete only while the statement has no others.
        for (const char* p : {"p_mindate", "p_maxdate"}) {
            const QString date = DateToISO(Q.Params.value(QString::fromLatin1(p)).ToDateTime());
            text.replace(QStringLiteral(":") + QString::fromLatin1(p), QLatin1Char('\'') + date + QLatin1Char('\''));
        }
        return text;
    }
    // Day 0 of a TDateTime is 30 December 1899, so the value 2 gives 1900-01-01. The conversion to
    // qint64 drops the time of day.
    static QString DateToISO(TDateTime d) { return QDate(1899, 12, 30).addDays(qint64(d)).toString(Qt::ISODate); }
    TStatements& st() { return dm()->Statements(); }
};
}  // namespace

TEST_F(InJournalDbTest, FirebirdPreparesTheStatementAndItsTotalsMatchAHandWrittenQuery)
{
    const TJournalSQL Q = monthSQL();
    TFbTransaction tr(nullptr, DB());
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(Q.Text());
    for (auto it = Q.Params.cbegin(); it != Q.Params.cend(); ++it) q.SetParamByName(it.key(), it.value());
    q.ExecQuery();  // every named column exists and every alias fits the 31 characters
    int rows = 0;
    double purchase = 0, sale = 0, first = 0;
    QStringList names;
    for (int i = 0; i < q.FieldCount(); ++i) names << q.FieldInfo(i).Name.toUpper();
    // A sample of columns from different parts of the statement. ID_ORGS_SOURCE_OF_FINANCE_II_SU
    // is exactly 31 characters long, so it stands right at the limit checked below.
    for (const char* n : {"SHELF_LIFE_CERTIFICATE_CARDS", "ID_ORGS_SOURCE_OF_FINANCE_II_SU", "PRICE_RP", "BLOCKISENABLED",
                          "NUMBER_DOC_ORGS_II_SUP", "QUANTITY_STRING", "TYPE_BS", "GOODS_GROUPS_CODE"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(n))) << n;
    for (const QString& n : names) EXPECT_LE(n.size(), 31) << n.toStdString();
    for (; !q.Eof(); q.Next()) {
        ++rows;
        purchase += q.FieldByName(QStringLiteral("SUMMARY_PRICE")).ToDouble();
        sale += q.FieldByName(QStringLiteral("SUMMARY_PRICE_OUT")).ToDouble();
        first += q.FieldByName(QStringLiteral("SUMMARY_SUP")).ToDouble();
    }
    q.Close();
    tr.Commit();
    ASSERT_GT(rows, 0);
    // The three totals by hand over the rows, their batches and the first receipts.
    const TVariantDynArray hand = st().QueryValues(QStringLiteral(
        "select count(*), sum(r.summary_price), sum(r.summary_price_out), "
        "sum(cast(r.quantity as double precision) / coalesce(r.quantity_dnmr, 1) * c.price) "
        "from in_invoices_rows r join in_invoices h on h.id = r.id_in_invoices left join cards c on c.id = r.id_cards "
        "where h.date_doc between dateadd(-30 day to current_date) and current_date"));
    EXPECT_EQ(rows, hand[0].ToInt());
    EXPECT_NEAR(purchase, hand[1].ToDouble(), 0.005);
    EXPECT_NEAR(sale, hand[2].ToDouble(), 0.005);
    // The sum is NULL when no row of the period has a batch price, and then the statement's total
    // must be 0.
    EXPECT_NEAR(first, hand[3].IsNull() ? 0 : hand[3].ToDouble(), 0.005);

    // isql-fb, run on the same statement, returns the same rows and sums.
    QString text = literalSQL(Q);
    // Cuts the outer sorting, which a sum doesn't need. The last " order by" is taken, so sorting
    // inside subqueries stays.
    text = text.left(text.lastIndexOf(QStringLiteral(" order by")));
    // The casts make isql-fb print plain numbers with two decimals, which the pattern below can
    // read whole; it would stop at the exponent of a floating-point value.
    const QString out = Isql(QStringLiteral("select count(*) as N, cast(sum(SUMMARY_PRICE) as numeric(18,2)) as S1, "
                                            "cast(sum(SUMMARY_PRICE_OUT) as numeric(18,2)) as S2 from (\n") +
                             text + QStringLiteral("\n);\n"));
    if (out.isEmpty()) GTEST_SKIP() << "isql-fb is not at hand";
    // Finds a column's name followed by its number. Without a match the result is empty and reads
    // as 0, which fails against a row count already known to be above zero.
    auto field = [&](const char* name) {
        const QRegularExpression re(QString::fromLatin1(name) + QStringLiteral("\\s+([-0-9.]+)"));
        return re.match(out).captured(1);
    };
    EXPECT_EQ(field("N").toInt(), rows) << out.toStdString();
    EXPECT_NEAR(field("S1").toDouble(), purchase, 0.01) << out.toStdString();
    EXPECT_NEAR(field("S2").toDouble(), sale, 0.01) << out.toStdString();
}

TEST_F(InJournalDbTest, TheFixedBarcodesOfInvoicesAreListedOncePerBarcodeAndRegistered)
{
    // Of the demo batches only the shampoo's barcode is missing from the directory.
    TClientDataSet list;
    CollectInvoiceBarcodes(st(), list, QString(), 0);
    const int before = list.RecordCount();
    EXPECT_EQ(before, 1);
    // Two receipts of one goods with a producer's barcode, a short one, one of
    // the program's own ("29..."), and one registered under another producer.
    const QStringList rows = {QStringLiteral("4607000000017"), QStringLiteral("12345678901"),
                              QStringLiteral("2900000000123"), QStringLiteral("4607000000024")};
    // The newest invoices come first, so cards[0] belongs to the latest receipt; the date check
    // further down depends on this order.
    const TVariantDynArray cards = st().QueryValuesRows(
        QStringLiteral("select first 5 r.id_cards from in_invoices_rows r join in_invoices h on h.id = r.id_in_invoices "
                       "order by h.date_doc desc, r.id"));
    ASSERT_GE(cards.size(), 5);
    auto setBarcode = [&](int i, const QString& bc) {
        st().ExecSQL(QStringLiteral("update cards set barcode = ? where id = ?"), {bc, cards[i]});
    };
    setBarcode(0, rows[0]);  // the latest receipt
    setBarcode(1, rows[0]);
    setBarcode(2, rows[1]);
    setBarcode(3, rows[2]);
    setBarcode(4, rows[3]);
    // Any producer other than the fifth batch's own, so that the directory and the batch disagree
    // about the barcode.
    const int64_t otherProducer =
        Id(QStringLiteral("select first 1 id from producers where id <> (select id_producers from cards where id = ?)"), cards[4]);
    const int64_t goods4 = Id(QStringLiteral("select id_goods from in_invoices_rows where id_cards = ?"), cards[4]);
    st().ExecSQL(QStringLiteral("insert into producers_barcodes (barcode, id_goods, id_producers) values (?, ?, ?)"),
                 {rows[3], Variant(goods4), Variant(otherProducer)});
    // One barcode on two batches makes one listed row, and that row has to carry the date of the
    // later receipt.
    const QDate latest = QDate(1899, 12, 30).addDays(
        Value(QStringLiteral("select h.date_doc from in_invoices h join in_invoices_rows r on r.id_in_invoices = h.id "
                             "where r.id_cards = ?"), cards[0]).ToDateTime());

    CollectInvoiceBarcodes(st(), list, QStringLiteral("29"), 0);
    QStringList listed;
    for (list.First(); !list.Eof(); list.Next()) listed << list.FieldByName(QStringLiteral("barcode"))->AsString();
    // Of the four barcodes set above, two qualify: the one shared by two batches, counted once,
    // and the one registered under another producer. With the shampoo's that makes 1 + 2 = 3.
    EXPECT_EQ(list.RecordCount(), before + 2) << listed.join(' ').toStdString();
    EXPECT_TRUE(listed.contains(rows[0]));
    EXPECT_FALSE(listed.contains(rows[1]));  // shorter than 12
    EXPECT_FALSE(listed.contains(rows[2]));  // the program's own prefix
    ASSERT_TRUE(list.Locate(QStringLiteral("barcode"), Variant(rows[0])));
    EXPECT_EQ(QDate(1899, 12, 30).addDays(qint64(list.FieldByName(QStringLiteral("date_doc"))->AsDateTime())), latest);
    ASSERT_TRUE(list.Locate(QStringLiteral("barcode"), Variant(rows[3])));
    EXPECT_EQ(list.FieldByName(QStringLiteral("id_producers_curr"))->AsLargeInt(), otherProducer);
    EXPECT_FALSE(list.FieldByName(QStringLiteral("name_producer_curr"))->AsString().isEmpty());
    // Without the prefix setting the program's own barcode is listed too.
    TClientDataSet all;
    CollectInvoiceBarcodes(st(), all, QString(), 0);
    // Without the prefix the list grows from 3 to 4; the short barcode still stays out.
    EXPECT_EQ(all.RecordCount(), list.RecordCount() + 1);

    // Registering inserts the new one and moves the other to the batch's producer.
    EXPECT_EQ(RegisterInvoiceBarcodes(st(), list), list.RecordCount());
    EXPECT_EQ(Id(QStringLiteral("select count(*) from producers_barcodes where barcode = ?"), rows[0]), 1);
    EXPECT_NE(Id(QStringLiteral("select id_producers from producers_barcodes where barcode = ?"), rows[3]), otherProducer);
    // Once registered under the batch's producer, a barcode is no longer collected, so the second
    // run finds nothing, the shampoo's included.
    CollectInvoiceBarcodes(st(), list, QStringLiteral("29"), 0);
    EXPECT_EQ(list.RecordCount(), 0);
}

TEST_F(InJournalDbTest, AStoppedRegistrationKeepsWhatWasCommitted)
{
    // 250 listed barcodes of one batch; the run stops after 150 rows.
    TClientDataSet list;
    CreateInvoiceBarcodesList(list);
    const int64_t goods = Goods("0101001");
    const int64_t producer = Id(QStringLiteral("select id_producers from goods where id = ?"), Variant(goods));
    for (int i = 0; i < 250; ++i) {
        list.Append();
        // The prefix 4699 and the index padded to nine digits make 13 digits: 7 gives
        // 4699000000007. All are different, and the prefix finds them again in the count below.
        list.FieldByName(QStringLiteral("barcode"))->SetAsString(QStringLiteral("4699%1").arg(i, 9, 10, QLatin1Char('0')));
        list.FieldByName(QStringLiteral("id_goods"))->SetValue(Variant(goods));
        list.FieldByName(QStringLiteral("id_producers"))->SetValue(Variant(producer));
        // No row is marked at the start, so the number of rows deleted later comes from
        // SelectDigitBarcodes alone.
        list.FieldByName(QStringLiteral("isselected"))->SetValue(Variant(0));
        list.Post();
    }
    // The callback gets the number of rows done and stops the run by returning false: at 150 the
    // test 150 < 150 fails, and 100 rows stay unregistered.
    const int done = RegisterInvoiceBarcodes(st(), list, [](int Done) { return Done < 150; });
    EXPECT_EQ(done, 150);
    EXPECT_EQ(Id(QStringLiteral("select count(*) from producers_barcodes where barcode starting with '4699'")), 150);

    // Marking digits only and deleting the marked rows.
    list.First();
    // One barcode gets a letter, so 249 of the 250 count as digits only and this row is the one
    // left after the deletion.
    list.Edit();
    list.FieldByName(QStringLiteral("barcode"))->SetAsString(QStringLiteral("46A9"));
    list.Post();
    EXPECT_EQ(SelectDigitBarcodes(list), 249);
    EXPECT_EQ(DeleteInvoiceBarcodes(list), 249);
    EXPECT_EQ(list.RecordCount(), 1);
    // With none marked only the current row goes.
    EXPECT_EQ(DeleteInvoiceBarcodes(list), 1);
    // On an empty list the call returns 0 and does not fail.
    EXPECT_EQ(DeleteInvoiceBarcodes(list), 0);
}
