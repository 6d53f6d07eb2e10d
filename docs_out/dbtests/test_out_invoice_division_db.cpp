// Division of a saved outgoing invoice on a database: a part of a row and a
// whole row move into a new invoice with its own number, the source keeps
// the rest with sums from price x quantity, a quantity above the row's is
// refused before anything is written, and a choice matching nothing still
// makes an empty invoice.
#include "docs_common/dbtests/DocsDbFixture.h"
#include "db/demo/DemoData.h"
#include "docs_out/OutInvoiceBadSeries.h"
#include "docs_out/OutInvoiceDivision.h"
#include "docs_out/OutInvoiceDocument.h"
#include "core/tests/TestEvents.h"

#include <QProcess>

class OutInvoiceDivisionDbTest : public DocsDmTest {
public:
    static void SetUpTestSuite()
    {
        DocsDmTest::SetUpTestSuite();
        FillDemoShop(DB());
    }

protected:
    static Variant value(const QString& sql, const TVariantDynArray& v = {}) { return DM()->Statements().QueryValue(sql, v); }
    static int64_t id(const QString& sql, const TVariantDynArray& v = {}) { return value(sql, v).ToInt64(); }
    // A saved invoice of the demo shop with one unit of each of the first two batches.
    int64_t savedInvoice(QList<int64_t>& Rows)
    {
        TOutInvoiceHost h;
        h.Ask = [](const QString&) { return true; };
        h.HasRight = [](const QString&) { return true; };
        h.IsAdmin = [] { return true; };
        TOutInvoiceDocument d(DM(), h);
        d.Header.IdStorage = id(QStringLiteral("select id from orgs where code = 'ST1'"));
        d.Header.IdDocReasons = id(QStringLiteral("select id from doc_reasons where code = 'OUT'"));
        EXPECT_TRUE(d.OpenInvoice(0, -1));
        d.Header.IdOrgs = id(QStringLiteral("select id from orgs where code = 'CL1'"));
        for (int n : {1, 2}) {
            const int64_t batch = id(QStringLiteral("select id from in_invoices_rows order by id rows %1 to %1").arg(n));
            EXPECT_TRUE(d.AddIDInInvoicesRows(batch, TRational(1), Currency::FromInt(10 * n))) << d.MSGResult.toStdString();
        }
        EXPECT_TRUE(d.SaveInvoice()) << d.MSGResult.toStdString();
        const int64_t doc = d.ActiveID();
        TClientDataSet rows;
        DM()->Statements().ReadQuery(&rows, QStringLiteral("select id from out_invoices_rows where id_out_invoices = %1 order by id").arg(doc));
        for (rows.First(); !rows.Eof(); rows.Next()) Rows << rows.Fields(0)->AsLargeInt();
        return doc;
    }
    static int64_t rowsOf(int64_t Doc)
    {
        return id(QStringLiteral("select count(*) from out_invoices_rows where id_out_invoices = :id"), {Variant(Doc)});
    }
};

TEST_F(OutInvoiceDivisionDbTest, PartOfARowAndAWholeRowMoveIntoANewInvoice)
{
    QList<int64_t> rows;
    const int64_t source = savedInvoice(rows);
    ASSERT_EQ(rows.size(), 2);
    const int64_t sourceNumber = id(QStringLiteral("select number_doc from out_invoices where id = :id"), {Variant(source)});
    TDivideRequest r;
    r.Kind = dkQuantityDiv;
    QList<TDivideRowState> states = {{rows[0], false, TRational(1, 3), 0}, {rows[1], false, TRational(1), 0}, {0, true, TRational(1), 0}};
    QString err;
    const QList<int64_t> made = DivideOutInvoice(DM(), source, states, r, err);
    ASSERT_TRUE(err.isEmpty()) << err.toStdString();
    ASSERT_EQ(made.size(), 1);
    const int64_t target = made[0];
    EXPECT_EQ(rowsOf(source), 1);  // the whole row left
    EXPECT_EQ(rowsOf(target), 2);
    EXPECT_EQ(id(QStringLiteral("select doc_status from out_invoices where id = :id"), {Variant(source)}), 1);
    EXPECT_EQ(id(QStringLiteral("select doc_status from out_invoices where id = :id"), {Variant(target)}), 1);
    EXPECT_NE(id(QStringLiteral("select number_doc from out_invoices where id = :id"), {Variant(target)}), sourceNumber);
    EXPECT_EQ(id(QStringLiteral("select id_orgs from out_invoices where id = :id"), {Variant(target)}),
              id(QStringLiteral("select id_orgs from out_invoices where id = :id"), {Variant(source)}));
    // The source keeps 2/3 at 10.00 (6.6667), the new row 1/3 (3.3333).
    EXPECT_EQ(value(QStringLiteral("select quantity || '/' || coalesce(quantity_dnmr, 1) || ' ' || summary_price from out_invoices_rows where id = :id"),
                    {Variant(rows[0])}).ToString(), QStringLiteral("2/3 6.6667"));

    // isql-fb, which nobody here wrote, reads both parts; Python's fractions adds them up to the one unit.
    TTestProcess isql;
    QStringList args = {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8")};
    if (TestServer::Enabled()) args << QStringLiteral("-u") << TestServer::User() << QStringLiteral("-p") << TestServer::Password();
    else args << QStringLiteral("-u") << QStringLiteral("SYSDBA");
    args << Database()->ConnectString();
    isql.start(QStringLiteral("isql-fb"), args);
    if (!isql.waitForStarted(kTestEventWaitMs)) return;
    isql.write(QStringLiteral("set list on; select quantity, coalesce(quantity_dnmr, 1) d, summary_price from out_invoices_rows "
                              "where id_out_invoices in (%1, %2) and id_goods = (select id_goods from out_invoices_rows where id = %3);\n")
                   .arg(source).arg(target).arg(rows[0]).toUtf8());
    isql.closeWriteChannel();
    isql.waitForFinished(kTestEventWaitMs);
    const QString out = QString::fromUtf8(isql.readAllStandardOutput());
    // It may attach beside this process only on a server, or where the embedded engine shares the file.
    if (const QByteArray e = isql.readAllStandardError(); !e.isEmpty()) {
        std::printf("isql-fb could not attach: %s\n", e.left(200).constData());
        return;
    }
    TTestProcess py;
    py.start(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral(
        "import sys,re\nfrom fractions import Fraction as F\nfrom decimal import Decimal as D\n"
        "v=re.findall(r'^(QUANTITY|D|SUMMARY_PRICE)\\s+(\\S+)',sys.stdin.read(),re.M)\n"
        "q=[int(x) for k,x in v if k=='QUANTITY'];d=[int(x) for k,x in v if k=='D'];s=[D(x) for k,x in v if k=='SUMMARY_PRICE']\n"
        "t=sum(F(a,b) for a,b in zip(q,d))\nprint(t, sum(s))")});
    py.write(out.toUtf8());
    py.closeWriteChannel();
    ASSERT_TRUE(py.waitForFinished(kTestEventWaitMs));
    EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()).trimmed(), QStringLiteral("1 10.0000")) << out.toStdString();
}

TEST_F(OutInvoiceDivisionDbTest, RefusalsChangeNothingAndAnEmptyChoiceMakesAnEmptyInvoice)
{
    QList<int64_t> rows;
    const int64_t source = savedInvoice(rows);
    const int64_t docs = id(QStringLiteral("select count(*) from out_invoices"));
    TDivideRequest r;
    r.Kind = dkQuantityDiv;
    QString err;
    // More than the row holds: refused before the transaction, naming the row.
    EXPECT_TRUE(DivideOutInvoice(DM(), source, {{rows[0], false, TRational(3, 2), 0}}, r, err).isEmpty());
    EXPECT_TRUE(err.startsWith(QStringLiteral("Количество на разделение (1 (1/2)) больше количества в строке (1): "))) << err.toStdString();
    EXPECT_EQ(id(QStringLiteral("select count(*) from out_invoices")), docs);
    EXPECT_EQ(rowsOf(source), 2);
    // An unsaved invoice.
    EXPECT_TRUE(DivideOutInvoice(DM(), 0, {}, r, err).isEmpty());
    EXPECT_EQ(err, QStringLiteral("Не найдена данная накладная в реестре накладных!"));
    // Nothing selected: a new, empty invoice.
    r.Kind = dkSelected;
    const QList<int64_t> made = DivideOutInvoice(DM(), source, {{rows[0], false, TRational(), 0}}, r, err);
    ASSERT_EQ(made.size(), 1) << err.toStdString();
    EXPECT_EQ(rowsOf(made[0]), 0);
    EXPECT_EQ(rowsOf(source), 2);

    // The window read the invoice before another workstation saved it: its rows are stale.
    const int64_t read = id(QStringLiteral("select sid from out_invoices where id = :id"), {Variant(source)});
    auto ws2 = OtherWorkstation();
    TOutInvoiceHost h;
    h.Ask = [](const QString&) { return true; };
    h.IsAdmin = [] { return true; };
    TOutInvoiceDocument b(ws2.get(), h);
    ASSERT_TRUE(b.OpenInvoice(0, source));
    b.Header.InfoOrg = QStringLiteral("другое рабочее место");
    ASSERT_TRUE(b.SaveInvoice()) << b.MSGResult.toStdString();
    r.Stamp = read;
    r.What = QStringLiteral("расходная накладная (ID = ") + QString::number(source) + QLatin1Char(')');
    const int64_t before = id(QStringLiteral("select count(*) from out_invoices"));
    EXPECT_TRUE(DivideOutInvoice(DM(), source, {{rows[0], true, TRational(), 0}}, r, err).isEmpty());
    EXPECT_TRUE(err.startsWith(QStringLiteral("Документ изменён на другом рабочем месте после того, как вы его открыли: расходная накладная")))
        << err.toStdString();
    EXPECT_EQ(id(QStringLiteral("select count(*) from out_invoices")), before);
    EXPECT_EQ(rowsOf(source), 2);
}

TEST(OutInvoiceDivisionRules, WhichRowsMove)
{
    TDivideRowFacts f;
    TDivideRowState s;
    TDivideRequest r;
    r.Kind = dkNarcotic;
    EXPECT_FALSE(DivideRowMatches(r, 0, s, f));
    f.Precursor = true;
    EXPECT_TRUE(DivideRowMatches(r, 0, s, f));
    r.Kind = dkMarking;
    s.MarksCountIn = 2;
    EXPECT_FALSE(DivideRowMatches(r, 0, s, f));
    r.MarkingIfHasMarks = true;
    EXPECT_TRUE(DivideRowMatches(r, 0, s, f));
    r.Kind = dkReasons;
    r.Reasons = {5, 7};
    f.IdReasonSup = 7;
    EXPECT_TRUE(DivideRowMatches(r, 0, s, f));  // any chosen reason
    r.ManyNakl = true;
    EXPECT_FALSE(DivideRowMatches(r, 0, s, f));  // one invoice per reason
    EXPECT_TRUE(DivideRowMatches(r, 1, s, f));
}

TEST_F(OutInvoiceDivisionDbTest, WholeDocumentScanStoresTheRejectedSeriesOfTheCards)
{
    QList<int64_t> rows;
    const int64_t source = savedInvoice(rows);
    TOutInvoiceHost h;
    h.HasRight = [](const QString&) { return true; };
    TOutInvoiceDocument d(DM(), h);
    ASSERT_TRUE(d.OpenInvoice(0, source));
    d.TaThis.First();
    const QString barcode = d.TaThis.FieldByName(QStringLiteral("BarCode"))->AsString();
    ASSERT_FALSE(barcode.isEmpty());
    // Every series of that bar code is rejected (and nothing else: the demo
    // shop's own letter is taken away).
    DM()->Statements().ExecSQLByName(QStringLiteral("delete from bad_series"), {}, {});
    DM()->Statements().ExecSQLByName(QStringLiteral("insert into bad_series (barcode, seria, serianorm, name) values (:b, '-', '-', 'Тест')"),
                                     {QStringLiteral("b")}, {Variant(barcode)});
    int progress = 0;
    const TBadSeriesScan scan = ScanBadSeries(DM(), d, [&](int, const QString&) { return ++progress > 0; });
    EXPECT_EQ(progress, 2);
    EXPECT_FALSE(scan.Stopped);
    EXPECT_EQ(scan.Counts.value(8), 1);
    EXPECT_EQ(scan.Added, 1);
    const int64_t card = d.TaThis.Locate(QStringLiteral("BarCode"), Variant(barcode)) ? d.TaThis.FieldByName(QStringLiteral("ID_CARDS"))->AsLargeInt() : 0;
    EXPECT_EQ(value(QStringLiteral("select count(*) from cards_bs where id_cards = :c"), {Variant(card)}).ToInt(), 1);
    EXPECT_EQ(d.TaThis.FieldByName(QStringLiteral("TYPE_BS"))->AsInteger(), 8);
    EXPECT_TRUE(BadSeriesReport(scan).endsWith(QStringLiteral(", Всего : 1 позиций.")));
    // A second scan finds the same and stores nothing new; a stop ends it at once.
    const TBadSeriesScan again = ScanBadSeries(DM(), d, [](int, const QString&) { return false; });
    EXPECT_TRUE(again.Stopped);
    EXPECT_EQ(again.Added, 0);
    DM()->Statements().ExecSQL(QStringLiteral("delete from bad_series where name = 'Тест'"));
}
