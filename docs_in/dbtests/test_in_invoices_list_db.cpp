// The register's query on the demo shop: the thread's per-invoice sums and
// totals agree with a GROUP BY the server makes on its own, the goods filter
// counts only that goods' rows; deleting listed invoices follows the save's
// checks and refuses sold goods by name; acceptance stamps the open ones.
#include "InInvoiceDbFixture.h"
#include "core/ClientDataSet.h"
#include "docs_in/InInvoicesListQuery.h"
#include "goods/PricingRules.h"
#include "goods/Summary.h"
#include "core/tests/TestEvents.h"

#include <QElapsedTimer>
#include <QThread>
#include <cmath>

// The tests drive the register's code against the demo database and then check its answers with
// plain SQL of their own. Three of them go through load(), which turns a filter into a statement,
// gives it to a worker thread and processes events until the thread's end callback has run.
// Deletion and acceptance are called directly with host(), whose answers depend on the denied list
// and the admin flag, so a test changes the user's rights by changing these between two calls.
// Those two tests work on invoices made by CopyInvoice and commit their own changes before calling
// the code under test.
class InInvoicesListDbTest : public InInvoiceDemoTest {
protected:
    // Runs the query to its end; the thread's error text.
    static QString load(const TInInvoicesListFilter& f, TClientDataSet& cds, TSummary& s, int& docs)
    {
        // One list of rates serves both the thread and the statement builder, so the per-rate
        // columns in the SQL are the ones the thread is told about. The callers build their
        // TSummary from the same enumeration.
        const QList<int> rates = SummaryEnumRates();
        auto* th = new TDBInInvoicesListThread(rates, &s);
        const auto q = BuildInInvoicesListSQL(f, rates, TPricingRules());
        th->AddSQL(q.SQL);
        for (auto it = q.Params.begin(); it != q.Params.end(); ++it) th->SetParam(it.key(), it.value());
        th->IDArr = f.IDArr;
        // The thread gets pointers to the caller's dataset and summary, so both have to live until
        // it has ended.
        th->SetReturnData(&cds);
        bool ended = false;
        QString err;
        // Everything needed from the thread object is copied out here, and load() does not touch
        // th after Start(). The flag is set last, when the error text and the count are already in
        // place.
        th->OnTerminate = [&](TDBThread* t) {
            err = t->ExceptionMessage();
            docs = static_cast<TDBInInvoicesListThread*>(t)->QNTDocs;
            ended = true;
        };
        th->Start();
        QElapsedTimer t;
        t.start();
        // The wait processes events instead of blocking and is bounded by kTestEventWaitMs; a
        // thread that has not reported by then fails the expectation below.
        while (!ended && t.elapsed() < kTestEventWaitMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
        EXPECT_TRUE(ended);
        return err;
    }
    static double money(TDataSet& ds, const char* f) { return ds.FieldByName(QString::fromLatin1(f))->Value().ToDouble(); }
    // The lambdas read denied and admin at the moment of the call, not when the host is made. A
    // right is granted unless its key is in the denied list.
    TInListHost host()
    {
        TInListHost h;
        h.HasRight = [this](const QString& k) { return !denied.contains(k); };
        h.IsAdmin = [this] { return admin; };
        return h;
    }
};

TEST_F(InInvoicesListDbTest, SumsPerInvoiceAndTotalsMatchTheServersOwnGrouping)
{
    TInInvoicesListFilter f;
    f.MinDate = QDate::currentDate().addDays(-30);
    f.MaxDate = QDate::currentDate();
    TClientDataSet cds;
    TSummary s(nullptr, QString(), SummaryEnumRates());
    // Starts at -1, which can't equal the expected count, so a count that was not filled in fails
    // the test.
    int docs = -1;
    ASSERT_EQ(load(f, cds, s, docs), QString());
    // Invoices without rows are left out of the expected count. It has only the lower date bound,
    // so it matches the filter as long as the demo shop has no invoice dated after today.
    const int64_t expected = Id(QStringLiteral("select count(*) from in_invoices i where i.date_doc >= dateadd(-30 day to current_date) "
                                               "and exists(select 1 from in_invoices_rows r where r.id_in_invoices = i.id)"));
    ASSERT_GT(expected, 0);
    EXPECT_EQ(cds.RecordCount(), expected);
    EXPECT_EQ(docs, expected);
    double sup = 0, out = 0;
    for (cds.First(); !cds.Eof(); cds.Next()) {
        const int64_t id = cds.FieldByName(QStringLiteral("ID"))->AsLargeInt();
        // The quantity is a fraction with an optional denominator: 3 over 2 is 1.5 units, and a
        // missing denominator counts as 1. The cast keeps the fraction, which integer division
        // would cut to 1. The supplier price comes from the batch, so a row without a card adds
        // nothing to the sum.
        const double hand = Value(QStringLiteral("select sum(c.price * cast(r.quantity as double precision) / coalesce(r.quantity_dnmr,1)) "
                                                 "from in_invoices_rows r left join cards c on c.id = r.id_cards where r.id_in_invoices = ?"),
                                  Variant(id)).ToDouble();
        // The sale price is stored in the row itself, so this sum needs no join with the batches.
        const double handOut = Value(QStringLiteral("select sum(r.price_out * cast(r.quantity as double precision) / coalesce(r.quantity_dnmr,1)) "
                                                    "from in_invoices_rows r where r.id_in_invoices = ?"),
                                     Variant(id)).ToDouble();
        const int64_t rows = Id(QStringLiteral("select count(*) from in_invoices_rows where id_in_invoices = ?"), Variant(id));
        EXPECT_NEAR(money(cds, "SUMMARY_PRICE_SUP"), hand, 0.01) << id;
        EXPECT_EQ(cds.FieldByName(QStringLiteral("ROW_CNT"))->AsLargeInt(), rows);
        EXPECT_FALSE(cds.FieldByName(QStringLiteral("NAME_STORAGE"))->AsString().isEmpty());
        sup += hand;
        out += handOut;
    }
    // The tolerance grows with the list, one hundredth per invoice: 40 invoices may differ by 0.40
    // in total.
    EXPECT_NEAR(s.GetSummarySup().ToDouble(), sup, 0.01 * expected);
    EXPECT_NEAR(s.GetSummaryOut().ToDouble(), out, 0.01 * expected);
}

TEST_F(InInvoicesListDbTest, GoodsFilterCountsOnlyThatGoodsRows)
{
    // Takes the goods with the most rows, which gives the filter as much data as the shop has for
    // one goods.
    const int64_t goods = Id(QStringLiteral("select first 1 r.id_goods from in_invoices_rows r group by r.id_goods order by count(*) desc"));
    TInInvoicesListFilter f;
    f.IDGoods = goods;
    TClientDataSet cds;
    TSummary s(nullptr, QString(), SummaryEnumRates());
    int docs = -1;
    ASSERT_EQ(load(f, cds, s, docs), QString());
    ASSERT_GT(cds.RecordCount(), 0);
    for (cds.First(); !cds.Eof(); cds.Next()) {
        const int64_t id = cds.FieldByName(QStringLiteral("ID"))->AsLargeInt();
        // The invoice's ID is written into the text and only the goods is bound. The count covers
        // this goods' rows alone, so an invoice that also has other goods shows fewer rows than it
        // holds.
        EXPECT_EQ(cds.FieldByName(QStringLiteral("ROW_CNT"))->AsLargeInt(),
                  Id(QStringLiteral("select count(*) from in_invoices_rows where id_in_invoices = ") + QString::number(id) +
                     QStringLiteral(" and id_goods = ?"), Variant(goods)));
        const double handOut = Value(QStringLiteral("select sum(r.price_out * cast(r.quantity as double precision) / coalesce(r.quantity_dnmr,1)) "
                                                    "from in_invoices_rows r where r.id_goods = ") + QString::number(goods) +
                                         QStringLiteral(" and r.id_in_invoices = ?"),
                                     Variant(id)).ToDouble();
        // The money column has to be narrowed by the same filter as the row count, not taken from
        // the whole invoice.
        EXPECT_NEAR(money(cds, "SUMMARY_PRICE_OUT"), handOut, 0.01);
    }
}

TEST_F(InInvoicesListDbTest, DeletionFollowsTheSavesChecks)
{
    const int64_t copy = CopyInvoice(1);
    ASSERT_NE(copy, 0);
    // Without the edit right nothing goes.
    denied = {QStringLiteral("OPER:IN_INVOICES:EDIT")};
    EXPECT_EQ(DeleteInInvoices(DB(), {copy}, host()), QStringLiteral("У данного пользователя нет доступа к данной операции"));
    denied.clear();
    // An invoice of another day needs the right for old dates.
    admin = false;
    // The date is moved three days back in a transaction of its own and committed, because
    // DeleteInInvoices gets only the database and would not see an uncommitted change.
    TFbTransaction tr(nullptr, DB());
    tr.StartTransaction();
    TFbQuery up(nullptr, &tr);
    up.SetSQL(QStringLiteral("update in_invoices set date_doc = current_date - 3 where id = ?"));
    up.SetParam(0, Variant(copy));
    up.ExecQuery();
    tr.Commit();
    denied = {QStringLiteral("OPER:IN_INVOICES:EDIT:OLD_DATE")};
    EXPECT_TRUE(DeleteInInvoices(DB(), {copy}, host()).startsWith(QStringLiteral("Ограничение доступа к старым документам")));
    denied.clear();
    // An invoice whose goods were sold stays, named in the refusal; nothing of the list goes.
    const int64_t sold = Id(QStringLiteral("select first 1 r.id_in_invoices from in_invoices_rows r "
                                           "where exists(select 1 from out_invoices_rows o where o.id_in_invoices_rows = r.id)"));
    ASSERT_NE(sold, 0);
    // The deletable copy stands before the sold invoice, so the count below shows that a refusal
    // for a later invoice also keeps an earlier one.
    const QString err = DeleteInInvoices(DB(), {copy, sold}, host());
    EXPECT_TRUE(err.contains(QStringLiteral("удалить накладную нельзя"))) << err.toStdString();
    EXPECT_TRUE(err.startsWith(QStringLiteral("В накладной №"))) << err.toStdString();
    EXPECT_EQ(Id(QStringLiteral("select count(*) from in_invoices where id = ?"), Variant(copy)), 1);
    // Alone, the same copy goes without an error, so the sold invoice was the only obstacle. The
    // user is still not an administrator here; the old date passes because its right is no longer
    // denied.
    EXPECT_EQ(DeleteInInvoices(DB(), {copy}, host()), QString());
    EXPECT_EQ(Id(QStringLiteral("select count(*) from in_invoices where id = ?"), Variant(copy)), 0);
    admin = true;
}

TEST_F(InInvoicesListDbTest, AcceptanceStampsOnlyTheOpenOnesOfALongList)
{
    // Two copies of one invoice: a stays open, b gets an old acceptance date below.
    const int64_t a = CopyInvoice(1), b = CopyInvoice(1);
    TFbTransaction tr(nullptr, DB());
    tr.StartTransaction();
    TFbQuery up(nullptr, &tr);
    up.SetSQL(QStringLiteral("update in_invoices set dt_accepted = date '2020-01-02' where id = ?"));
    up.SetParam(0, Variant(b));
    up.ExecQuery();
    tr.Commit();
    QList<qint64> ids{a, b};
    // These IDs must belong to no invoice, or the count of one stamped invoice below would not
    // hold.
    for (int i = 0; i < 5000; ++i) ids << 900000000 + i;  // past the literal list limit
    int n = -1;
    // Filled beforehand, so the comparison with {a} also shows that the call replaces the list's
    // contents and does not append to them.
    QList<qint64> stamped{42};
    TDateTime when = 0;
    EXPECT_EQ(AcceptInInvoices(DB(), ids, host(), &n, &stamped, &when), QString());
    EXPECT_EQ(n, 1);
    EXPECT_EQ(stamped, QList<qint64>{a});  // the accepted one keeps its date and is not returned
    EXPECT_EQ(when, Date());
    EXPECT_EQ(Value(QStringLiteral("select dt_accepted from in_invoices where id = ?"), Variant(a)).ToDateTime(), Date());
    EXPECT_EQ(DateTimeToQDate(Value(QStringLiteral("select dt_accepted from in_invoices where id = ?"), Variant(b)).ToDateTime()),
              QDate(2020, 1, 2));
    denied = {QStringLiteral("OPER:IN_INVOICES:EDIT:DT_ACCEPTED")};
    EXPECT_FALSE(AcceptInInvoices(DB(), {a}, host()).isEmpty());
    denied.clear();
}

TEST_F(InInvoicesListDbTest, IsqlRunsTheSameStatementAndAGroupByPerRateGivesTheTotals)
{
    TInInvoicesListFilter f;  // no bounds: a statement without parameters
    TClientDataSet cds;
    TSummary s(nullptr, QString(), SummaryEnumRates());
    int docs = -1;
    ASSERT_EQ(load(f, cds, s, docs), QString());
    ASSERT_GT(cds.RecordCount(), 0);
    QMap<qint64, double> ours;
    for (cds.First(); !cds.Eof(); cds.Next())
        ours[cds.FieldByName(QStringLiteral("ID"))->AsLargeInt()] = money(cds, "SUMMARY_PRICE_SUP");

    // Per rate, written by hand over the rows and their batches.
    for (int r : SummaryEnumRates()) {
        // A rate that no row uses gives 0 through the coalesce, so it is compared like the others.
        const double hand = Value(QStringLiteral("select coalesce(sum(c.price * cast(r.quantity as double precision) / coalesce(r.quantity_dnmr,1)),0) "
                                                 "from in_invoices_rows r left join cards c on c.id = r.id_cards where r.nds_out = ?"),
                                  Variant(r)).ToDouble();
        EXPECT_NEAR(s.GetSummarySup(r).ToDouble(), hand, 0.05) << r;
    }

    const QString sql = BuildInInvoicesListSQL(f, SummaryEnumRates(), TPricingRules()).SQL;
    const QString out = Isql(sql + QStringLiteral(";\n"));
    if (out.isEmpty()) GTEST_SKIP() << "isql-fb is not at hand";
    QMap<qint64, double> theirs;
    // Each record names ID twice (the sums' and the header's): the first one counts.
    qint64 id = 0;
    int idLines = 0;
    for (const QString& line : out.split(u'\n')) {
        const QStringList p = line.simplified().split(u' ');
        // Only lines of a name and a single word are used; empty lines and values with spaces drop
        // out here.
        if (p.size() != 2) continue;
        if (p[0] == QStringLiteral("ID") && idLines++ % 2 == 0) id = p[1].toLongLong();
        // Relies on the record's ID line coming before its sum, as id still holds the last one
        // read. A NULL sum is taken as 0.
        if (p[0] == QStringLiteral("SUMMARY_PRICE_SUP")) theirs[id] = p[1] == QStringLiteral("<null>") ? 0.0 : p[1].toDouble();
    }
    // Equal sizes are required first, since value() gives 0 for an ID that is absent and could
    // hide a lost invoice whose sum is 0.
    ASSERT_EQ(theirs.size(), ours.size()) << out.left(2000).toStdString();
    for (auto it = ours.cbegin(); it != ours.cend(); ++it) EXPECT_NEAR(theirs.value(it.key()), it.value(), 0.01) << it.key();
}
