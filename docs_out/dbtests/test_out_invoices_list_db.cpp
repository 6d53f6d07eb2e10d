// The journal's query on the demo shop: the thread fills the dataset and the
// totals by rate, the sums agree with the rows counted by the server on their
// own, the goods filter keeps the matching rows' sums, a stop leaves nothing.
#include "docs_common/dbtests/DocsDbFixture.h"
#include "core/ClientDataSet.h"
#include "db/demo/DemoData.h"
#include "docs_out/OutInvoicesListQuery.h"
#include "goods/Summary.h"

#include <QElapsedTimer>
#include <QThread>

class OutInvoicesListDbTest : public DocsDmTest {
public:
    static void SetUpTestSuite()
    {
        DocsDmTest::SetUpTestSuite();
        FillDemoShop(DB());
    }

protected:
    static Variant value(const QString& sql) { return DM()->Statements().QueryValue(sql); }
    // Runs the thread to its end handler; false on a timeout.
    static bool run(TDBOutInvoicesListThread* th, QString* err = nullptr, bool* stopped = nullptr)
    {
        bool ended = false;
        th->OnTerminate = [&](TDBThread* t) {
            if (err) *err = t->ExceptionMessage();
            if (stopped) *stopped = t->CheckProgressStopping();
            ended = true;
        };
        th->Start();
        QElapsedTimer t;
        t.start();
        while (!ended && t.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
        return ended;
    }
    static TDBOutInvoicesListThread* make(const TOutInvoicesListFilter& f, TClientDataSet& cds, TSummary& s, int* docs)
    {
        const QList<int> rates = SummaryEnumRates();
        auto* th = new TDBOutInvoicesListThread(rates, &s);
        const auto q = BuildOutInvoicesListSQL(f, rates, TPricingRules());
        th->AddSQL(q.SQL);
        for (auto it = q.Params.begin(); it != q.Params.end(); ++it) th->SetParam(it.key(), it.value());
        th->SetReturnData(&cds);
        auto prev = th->OnTerminate;
        (void)prev;
        if (docs) *docs = -1;
        return th;
    }
    Alerts alerts;
};

TEST_F(OutInvoicesListDbTest, LastWeekListsTheThreeDocumentsWithTheirSumsByRate)
{
    TOutInvoicesListFilter f;
    f.MinDate = QDate::currentDate().addDays(-7);
    f.MaxDate = QDate::currentDate();
    TClientDataSet cds;
    TSummary s(nullptr, QString(), SummaryEnumRates());
    auto* th = make(f, cds, s, nullptr);
    int docs = -1;
    QString err;
    bool stopped = true;
    auto body = [&](TDBThread* t) { docs = static_cast<TDBOutInvoicesListThread*>(t)->QNTDocs; };
    th->OnTerminate = body;
    {
        bool ended = false;
        th->OnTerminate = [&](TDBThread* t) {
            body(t);
            err = t->ExceptionMessage();
            stopped = t->CheckProgressStopping();
            ended = true;
        };
        th->Start();
        QElapsedTimer t;
        t.start();
        while (!ended && t.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(ended);
    }
    ASSERT_TRUE(err.isEmpty()) << err.toStdString();
    EXPECT_FALSE(stopped);
    ASSERT_EQ(cds.RecordCount(), 3);
    EXPECT_EQ(docs, 3);

    // Each row: the per-rate sale sums add up to the rows' price × quantity
    // counted by the server directly, and ROW_CNT to the number of rows.
    const QList<int> rates = SummaryEnumRates();
    double all = 0;
    for (cds.First(); !cds.Eof(); cds.Next()) {
        const int64_t id = cds.FieldByName(QStringLiteral("ID"))->AsLargeInt();
        double sum = cds.FieldByName(QStringLiteral("SUMMARY_GOODS_NDSX"))->AsFloat();
        for (int r : rates) sum += cds.FieldByName(QStringLiteral("SUMMARY_GOODS_NDS") + OutListRateName(r))->AsFloat();
        const double direct = value(QStringLiteral("select sum(price * cast(quantity as double precision) / "
                                                   "coalesce(quantity_dnmr,1)) from out_invoices_rows where id_out_invoices = %1")
                                        .arg(id))
                                  .ToDouble();
        EXPECT_NEAR(sum, direct, 0.01) << id;
        EXPECT_EQ(cds.FieldByName(QStringLiteral("ROW_CNT"))->AsInteger(),
                  value(QStringLiteral("select count(*) from out_invoices_rows where id_out_invoices = %1").arg(id)).ToInt());
        EXPECT_FALSE(cds.FieldByName(QStringLiteral("NAME_STORAGE"))->AsString().isEmpty());
        all += direct;
    }
    EXPECT_NEAR(s.GetSummaryOut().ToDouble(), all, 0.01);
    EXPECT_GT(s.GetSummarySup().ToDouble(), 0);
    EXPECT_GT(s.GetSummaryNDSOUT(10).ToDouble() + s.GetSummaryNDSOUT(20).ToDouble(), 0);

    // Recounting from the rows gives the thread's totals.
    TSummary again(nullptr, QString(), rates);
    for (cds.First(); !cds.Eof(); cds.Next()) AddOutListRowToSummary(&cds, again, rates);
    EXPECT_EQ(again.GetSummaryOut(), s.GetSummaryOut());
    EXPECT_EQ(again.GetSummaryMargin(), s.GetSummaryMargin());
}

TEST_F(OutInvoicesListDbTest, GoodsFilterKeepsTheMatchingRowsSums)
{
    const QString goods = value(QStringLiteral(
                                    "select first 1 g.name from out_invoices_rows r join goods g on g.id = r.id_goods "
                                    "order by r.id"))
                              .ToString();
    TOutInvoicesListFilter f;
    f.GoodsText = goods;
    TClientDataSet cds;
    TSummary s(nullptr, QString(), SummaryEnumRates());
    QString err;
    ASSERT_TRUE(run(make(f, cds, s, nullptr), &err));
    ASSERT_TRUE(err.isEmpty()) << err.toStdString();
    ASSERT_GE(cds.RecordCount(), 1);
    cds.First();
    const int64_t id = cds.FieldByName(QStringLiteral("ID"))->AsLargeInt();
    const double rows = value(QStringLiteral("select sum(r.price * cast(r.quantity as double precision) / coalesce(r.quantity_dnmr,1)) "
                                             "from out_invoices_rows r join goods g on g.id = r.id_goods "
                                             "where r.id_out_invoices = %1 and g.name = '%2'")
                                  .arg(id)
                                  .arg(QString(goods).replace(u'\'', QStringLiteral("''"))))
                            .ToDouble();
    EXPECT_NEAR(cds.FieldByName(QStringLiteral("SUMMARY_PRICE"))->AsFloat(), rows, 0.01);
    EXPECT_LT(cds.FieldByName(QStringLiteral("ROW_CNT"))->AsInteger(),
              value(QStringLiteral("select count(*) from out_invoices_rows where id_out_invoices = %1").arg(id)).ToInt());
}

TEST_F(OutInvoicesListDbTest, AStopLeavesNoRowsAndABadStatementReports)
{
    TOutInvoicesListFilter f;
    TClientDataSet cds;
    TSummary s(nullptr, QString(), SummaryEnumRates());
    auto* th = make(f, cds, s, nullptr);
    th->Terminate();
    bool stopped = false;
    ASSERT_TRUE(run(th, nullptr, &stopped));
    EXPECT_TRUE(stopped);
    EXPECT_EQ(cds.Active() ? cds.RecordCount() : 0, 0);
    EXPECT_EQ(s.GetSummaryOut(), Currency());

    auto* bad = new TDBOutInvoicesListThread(SummaryEnumRates(), &s);
    bad->AddSQL(QStringLiteral("select * from no_such_table"));
    bad->SetReturnData(&cds);
    QString err;
    ASSERT_TRUE(run(bad, &err));
    EXPECT_FALSE(err.isEmpty());
}
