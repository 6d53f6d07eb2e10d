// The journal's query on the demo shop: the thread fills the dataset and the
// totals by rate, the sums agree with the rows counted by the server on their
// own, the goods filter keeps the matching rows' sums, a stop leaves nothing.
#include "docs_common/dbtests/DocsDbFixture.h"
#include "core/ClientDataSet.h"
#include "db/demo/DemoData.h"
#include "db/FbClient.h"
#include "docs_out/OutInvoicesListQuery.h"
#include "goods/Summary.h"
#include "core/tests/TestEvents.h"

#include <QElapsedTimer>
#include <QThread>

// Each test builds a query thread with make(), waits for its end handler while events are
// processed, and then compares the dataset and the summary with figures asked from the server
// through value(). The thread writes into the caller's dataset and summary through pointers, so
// both have to outlive it.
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
        // Set before Start(), so even a thread that ends at once finds its handler. It replaces
        // any handler assigned earlier, and the error text and stop flag are read here, while the
        // thread object is at hand.
        th->OnTerminate = [&](TDBThread* t) {
            if (err) *err = t->ExceptionMessage();
            if (stopped) *stopped = t->CheckProgressStopping();
            ended = true;
        };
        th->Start();
        QElapsedTimer t;
        t.start();
        // Events are processed during the wait so that calls queued to this thread can run; simply
        // sleeping would hold them up. The loop gives up after kTestEventWaitMs and the function
        // then returns false.
        while (!ended && t.elapsed() < kTestEventWaitMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
        return ended;
    }
    static TDBOutInvoicesListThread* make(const TOutInvoicesListFilter& f, TClientDataSet& cds, TSummary& s, int* docs)
    {
        // The same list of rates goes to the thread and to the SQL builder, because the query's
        // columns are made per rate and the totals are collected by the same rates.
        const QList<int> rates = SummaryEnumRates();
        auto* th = new TDBOutInvoicesListThread(rates, &s);
        const auto q = BuildOutInvoicesListSQL(f, rates, TPricingRules());
        th->AddSQL(q.SQL);
        // The filter's values travel as named parameters, set after the statement's text has been
        // added.
        for (auto it = q.Params.begin(); it != q.Params.end(); ++it) th->SetParam(it.key(), it.value());
        th->SetReturnData(&cds);
        auto prev = th->OnTerminate;
        (void)prev;
        // Only a preset: the number of documents is not filled in here. A test that needs it reads
        // QNTDocs in its own end handler.
        if (docs) *docs = -1;
        return th;
    }
    Alerts alerts;
};

TEST_F(OutInvoicesListDbTest, LastWeekListsTheThreeDocumentsWithTheirSumsByRate)
{
    TOutInvoicesListFilter f;
    // If today is the 15th, the filter runs from the 8th to the 15th, and the demo shop is
    // expected to have exactly three documents there.
    f.MinDate = QDate::currentDate().addDays(-7);
    f.MaxDate = QDate::currentDate();
    TClientDataSet cds;
    TSummary s(nullptr, QString(), SummaryEnumRates());
    auto* th = make(f, cds, s, nullptr);
    int docs = -1;
    QString err;
    // Starts as true, and the document count as -1, so the expectations below can pass only if the
    // end handler really wrote both.
    bool stopped = true;
    auto body = [&](TDBThread* t) { docs = static_cast<TDBOutInvoicesListThread*>(t)->QNTDocs; };
    th->OnTerminate = body;
    {
        bool ended = false;
        // This assignment takes the place of the handler set just above, which is why it calls
        // body itself.
        th->OnTerminate = [&](TDBThread* t) {
            body(t);
            err = t->ExceptionMessage();
            stopped = t->CheckProgressStopping();
            ended = true;
        };
        th->Start();
        QElapsedTimer t;
        t.start();
        while (!ended && t.elapsed() < kTestEventWaitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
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
        // The NDSX column stands outside the list of rates, so it is taken first and the columns
        // of the listed rates are added to it.
        double sum = cds.FieldByName(QStringLiteral("SUMMARY_GOODS_NDSX"))->AsFloat();
        for (int r : rates) sum += cds.FieldByName(QStringLiteral("SUMMARY_GOODS_NDS") + OutListRateName(r))->AsFloat();
        // A quantity may be a fraction: price 50, quantity 3 and denominator 10 give 50 × 3 / 10 =
        // 15. A null denominator counts as 1. The cast makes the server calculate in double
        // precision, without rounding to the column's decimal places.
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
    // The summary covers all listed documents, so it is compared with the server's sums added up
    // over the loop.
    EXPECT_NEAR(s.GetSummaryOut().ToDouble(), all, 0.01);
    EXPECT_GT(s.GetSummarySup().ToDouble(), 0);
    // The two rates are added together, so the check does not depend on which of them the demo
    // goods use.
    EXPECT_GT(s.GetSummaryNDSOUT(10).ToDouble() + s.GetSummaryNDSOUT(20).ToDouble(), 0);

    // Recounting from the rows gives the thread's totals.
    TSummary again(nullptr, QString(), rates);
    for (cds.First(); !cds.Eof(); cds.Next()) AddOutListRowToSummary(&cds, again, rates);
    // Compared exactly, with no tolerance, so a row that was missed or added twice would show up.
    EXPECT_EQ(again.GetSummaryOut(), s.GetSummaryOut());
    EXPECT_EQ(again.GetSummaryMargin(), s.GetSummaryMargin());
}

TEST_F(OutInvoicesListDbTest, GoodsFilterKeepsTheMatchingRowsSums)
{
    // Taken from the existing invoice row with the lowest id, so the filter is sure to have at
    // least one document to find.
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
    // The name becomes part of the SQL text, so each apostrophe in it is doubled. The id is
    // substituted first and the name last, so a percent sign in the name is not taken for a
    // placeholder.
    const double rows = value(QStringLiteral("select sum(r.price * cast(r.quantity as double precision) / coalesce(r.quantity_dnmr,1)) "
                                             "from out_invoices_rows r join goods g on g.id = r.id_goods "
                                             "where r.id_out_invoices = %1 and g.name = '%2'")
                                  .arg(id)
                                  .arg(QString(goods).replace(u'\'', QStringLiteral("''"))))
                            .ToDouble();
    EXPECT_NEAR(cds.FieldByName(QStringLiteral("SUMMARY_PRICE"))->AsFloat(), rows, 0.01);
    // Strictly less: the document must also hold other goods, which proves that ROW_CNT counts the
    // matching rows and not the whole invoice.
    EXPECT_LT(cds.FieldByName(QStringLiteral("ROW_CNT"))->AsInteger(),
              value(QStringLiteral("select count(*) from out_invoices_rows where id_out_invoices = %1").arg(id)).ToInt());
}

TEST_F(OutInvoicesListDbTest, AStopLeavesNoRowsAndABadStatementReports)
{
    TOutInvoicesListFilter f;
    TClientDataSet cds;
    TSummary s(nullptr, QString(), SummaryEnumRates());
    auto* th = make(f, cds, s, nullptr);
    // The stop is requested before the thread starts, so the outcome does not depend on how fast
    // the query runs.
    th->Terminate();
    bool stopped = false;
    ASSERT_TRUE(run(th, nullptr, &stopped));
    EXPECT_TRUE(stopped);
    // A stopped thread may leave the dataset closed, so the record count is asked only when it is
    // active; closed and empty both pass.
    EXPECT_EQ(cds.Active() ? cds.RecordCount() : 0, 0);
    EXPECT_EQ(s.GetSummaryOut(), Currency());

    // The dataset and summary can be used again because the first thread has already ended. A
    // failing statement does not throw here: its text arrives through the end handler.
    auto* bad = new TDBOutInvoicesListThread(SummaryEnumRates(), &s);
    bad->AddSQL(QStringLiteral("select * from no_such_table"));
    bad->SetReturnData(&cds);
    QString err;
    ASSERT_TRUE(run(bad, &err));
    EXPECT_FALSE(err.isEmpty());
}

TEST_F(OutInvoicesListDbTest, DeletionAppliesTheSaveRulesAndDeletesAllOrNothing)
{
    // A document of its own, two days old, with one row copied from the demo.
    TFbTransaction tr(nullptr, DB());
    tr.SetParams(true, false, false);
    tr.StartTransaction();
    DB()->ExecuteImmediate(QStringLiteral(
                               "insert into out_invoices (number_doc, date_doc, id_storage, id_doc_reasons, doc_status) "
                               "select 901, dateadd(-2 day to current_date), id_storage, id_doc_reasons, 0 from out_invoices "
                               "where number_doc = 3"),
                           &tr);
    // Committed before the lookup below, because value() runs its query without being given this
    // transaction.
    tr.Commit();
    const int64_t id = value(QStringLiteral("select id from out_invoices where number_doc = 901")).ToInt64();
    ASSERT_NE(id, 0);
    // Answers the two rights under test as told and grants every other one. The user is not an
    // administrator, so the refusals below depend on these rights alone.
    auto host = [](bool edit, bool oldDate) {
        TOutListDeleteHost h;
        h.HasRight = [edit, oldDate](const QString& k) {
            if (k == QStringLiteral("OPER:OUT_INVOICES:EDIT")) return edit;
            if (k == QStringLiteral("OPER:OUT_INVOICES:EDIT:OLD_DATE")) return oldDate;
            return true;
        };
        h.IsAdmin = [] { return false; };
        return h;
    };
    // The right to edit is missing, so the deletion is refused although old dates are allowed.
    EXPECT_EQ(DeleteOutInvoices(DB(), {id}, host(false, true)),
              QStringLiteral("У данного пользователя нет доступа к данной операции"));
    // Now editing is allowed but old dates are not, and the document's age of two days is enough
    // for a refusal.
    EXPECT_TRUE(DeleteOutInvoices(DB(), {id}, host(true, false)).startsWith(QStringLiteral("Ограничение доступа к старым документам")));
    // A fiscal receipt refuses the whole choice.
    tr.StartTransaction();
    DB()->ExecuteImmediate(QStringLiteral("update out_invoices set cash_number_doc_fn = '17' where id = %1").arg(id), &tr);
    tr.Commit();
    EXPECT_TRUE(DeleteOutInvoices(DB(), {id}, host(true, true)).contains(QStringLiteral("пробит фискальным чеком")));
    // The refusal is more than a message: the row is still in the table.
    EXPECT_EQ(value(QStringLiteral("select count(*) from out_invoices where id = %1").arg(id)).ToInt(), 1);
    tr.StartTransaction();
    // The receipt number is cleared again, otherwise the final deletion would be refused for the
    // same reason.
    DB()->ExecuteImmediate(QStringLiteral("update out_invoices set cash_number_doc_fn = null where id = %1").arg(id), &tr);
    tr.Commit();
    // Far more IDs than one "in (...)" list takes.
    QList<qint64> ids;
    // These 2000 ids, 900000000 to 900001999, are not expected to exist. The real one is added
    // last, so it is deleted only if the whole list is worked through, and the absent ids must not
    // cause a refusal.
    for (int i = 0; i < 2000; ++i) ids << 900000000 + i;
    ids << id;
    // An empty text is the sign of success; each refusal above came back as a message.
    EXPECT_EQ(DeleteOutInvoices(DB(), ids, host(true, true)), QString());
    EXPECT_EQ(value(QStringLiteral("select count(*) from out_invoices where id = %1").arg(id)).ToInt(), 0);
}
