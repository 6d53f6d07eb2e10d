// The sales journal over a shop of some thousands of sold rows, loaded in
// parts: the first rows are in the grid while the load still runs (a row's
// invoice opens from it then), the totals and the order come when it ends (in
// every order the same rows in the same order as the engine's), and a stop
// keeps the rows read, in that order; the
// register of outgoing documents keeps the engine's orders as well.
#include "docs_out/dbtests/OutInvoiceFormFixture.h"
#include "docs_common/dbtests/DocsDbFixture.h"
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/Wait.h"
#include "core/tests/TestEvents.h"
#include <QApplication>
#include "datamodule/Statements.h"
#include "db/DBThread.h"
#include "db/demo/DemoData.h"
#include "docs_common/EmptyDateEdit.h"
#include "docs_common/DocsListTotals.h"
#include "docs_out/OutInvoicesListQuery.h"
#include "docs_out/OutJournalGoodsQuery.h"
#include "goods/PricingRules.h"
#include "docs_out/gui/OutInvoiceForm.h"
#include "docs_out/gui/OutInvoicesListForm.h"
#include "docs_out/gui/OutJournalGoodsForm.h"
#include "goods/Summary.h"
#include "gridviews/ZnDBGrid.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QTabWidget>

class OutJournalPartsDbTest : public OutInvoiceFormFixture {
public:
    static void SetUpTestSuite()
    {
        OutInvoiceFormFixture::SetUpTestSuite();
        FillScaleData(DB(), 0.0005);  // 5000 sold rows more
    }

protected:
    struct TFirstShown {
        int Rows = -1;
        bool Running = false;
        QString Totals;
    };
    // A journal over every sale, shown, not yet opened.
    static TOutJournalGoodsForm* newJournal(int Order = 1)
    {
        auto* f = new TOutJournalGoodsForm;
        f->resize(1200, 600);
        f->show();
        f->EditMinDate->SetValue(Date() - 800);
        f->EditMaxDate->SetValue(Date() + 800);
        f->EditOrder->setCurrentIndex(Order);
        return f;
    }
    // Watches the grid's model from the command on.
    static void watchFirstRows(TOutJournalGoodsForm* F, TFirstShown& Seen, const std::function<void()>& Then = {})
    {
        auto look = [F, &Seen, Then] {
            QAbstractItemModel* m = F->Grid->model();
            if (Seen.Rows >= 0 || !m || m->rowCount() == 0) return;
            Seen.Rows = m->rowCount();
            Seen.Running = F->IsRunning();
            Seen.Totals = F->LabSumma->text();
            if (Then) Then();
        };
        QObject::connect(F->Grid->model(), &QAbstractItemModel::modelReset, F, look);
        QObject::connect(F->Grid->model(), &QAbstractItemModel::rowsInserted, F, look);
    }
    static bool waitDone(TOutJournalGoodsForm* f)
    {
        QElapsedTimer t;
        t.start();
        while (f->IsRunning() && t.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
        return !f->IsRunning();
    }
    Alerts alerts;
};

TEST_F(OutJournalPartsDbTest, TheFirstRowsShowWhileTheLoadRunsAndTheTotalsComeAtItsEnd)
{
    const int64_t all = id(QStringLiteral("select count(*) from out_invoices_rows"));
    ASSERT_GT(all, 5000);
    std::unique_ptr<TOutJournalGoodsForm> f(newJournal());
    TFirstShown seen;
    watchFirstRows(f.get(), seen);
    f->ActionOpen->trigger();
    ASSERT_TRUE(waitDone(f.get()));
    ASSERT_TRUE(f->TableOpen()) << alerts.texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(seen.Running);
    EXPECT_GT(seen.Rows, 0);
    EXPECT_LT(seen.Rows, all);
    EXPECT_EQ(seen.Totals, QStringLiteral("0"));
    TDataSet* t = f->Table();
    EXPECT_EQ(t->RecordCount(), all);
    EXPECT_EQ(f->Grid->DataSet(), t);
    EXPECT_EQ(f->Pages->currentIndex(), 0);
    QString previous;
    for (t->First(); !t->Eof(); t->Next()) {
        const QString name = t->FieldByName(QStringLiteral("NAME_GOODS"))->AsString();
        ASSERT_LE(previous.compare(name), 0) << "ordered by name";
        previous = name;
    }
    const double sales = value(QStringLiteral("select sum(summary_price) from out_invoices_rows")).ToDouble();
    EXPECT_NEAR(f->Summary()->GetSummaryOut().ToDouble(), sales, 0.01);
    EXPECT_NE(f->LabSumma->text(), QStringLiteral("0"));
}

TEST_F(OutJournalPartsDbTest, EveryOrderGivesTheRowsInTheEnginesOrder)
{
    for (int order = 0; order < OutJournalGoodsOrderItems().size(); ++order) {
        SCOPED_TRACE(OutJournalGoodsOrderItems()[order].toStdString());
        std::unique_ptr<TOutJournalGoodsForm> f(newJournal(order));
        f->ActionOpen->trigger();
        TDBThread* th = f->LoadingThread();
        ASSERT_NE(th, nullptr);
        // The statement the thread runs has no order of its own: the engine's
        // order is that statement with the journal's order clause.
        const QString sql = th->SQLText;
        EXPECT_FALSE(sql.trimmed().endsWith(OutJournalGoodsOrderClause(order)));
        const QMap<QString, Variant> params = th->Params();
        ASSERT_TRUE(waitDone(f.get()));
        ASSERT_TRUE(f->TableOpen()) << alerts.texts.join(QLatin1Char('\n')).toStdString();
        TClientDataSet engine;
        QStringList names;
        TVariantDynArray values;
        for (auto it = params.cbegin(); it != params.cend(); ++it) {
            if (!sql.contains(u':' + it.key(), Qt::CaseInsensitive)) continue;
            names << it.key();
            values.push_back(it.value());
        }
        DM()->Statements().ReadQueryByName(&engine, sql + u'\n' + OutJournalGoodsOrderClause(order), names, values);
        TDataSet* t = f->Table();
        ASSERT_EQ(t->RecordCount(), engine.RecordCount());
        ASSERT_GT(t->RecordCount(), 5000);
        TField* mine = t->FieldByName(QStringLiteral("ID"));
        TField* theirs = engine.FieldByName(QStringLiteral("ID"));
        for (int r = 0; r < engine.RecordCount(); ++r)
            ASSERT_EQ(t->ValueAt(r, mine).ToInt64(), engine.ValueAt(r, theirs).ToInt64()) << "row " << r;
    }
}

TEST_F(OutJournalPartsDbTest, AStopKeepsTheRowsReadAndGivesTheControlsBack)
{
    std::unique_ptr<TOutJournalGoodsForm> f(newJournal());
    TFirstShown seen;
    watchFirstRows(f.get(), seen, [&f] {
        if (TMyWait* wait = f->findChild<TMyWait*>()) wait->SetStopped(true);
    });
    f->ActionOpen->trigger();
    EXPECT_FALSE(f->Pages->widget(1)->isEnabled());
    ASSERT_TRUE(waitDone(f.get()));
    ASSERT_GT(seen.Rows, 0);
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Процедура остановлена"))) << alerts.texts.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(f->TableOpen());
    EXPECT_GE(f->Table()->RecordCount(), seen.Rows);
    EXPECT_EQ(f->Grid->DataSet(), f->Table());
    EXPECT_TRUE(f->Pages->widget(1)->isEnabled());
    EXPECT_TRUE(f->ActionOpen->isEnabled());
    // The rows kept stand in the order chosen (by name).
    TDataSet* t = f->Table();
    QString previous;
    for (t->First(); !t->Eof(); t->Next()) {
        const QString name = t->FieldByName(QStringLiteral("NAME_GOODS"))->AsString();
        ASSERT_LE(previous.compare(name), 0) << "ordered by name, row " << t->RecNo();
        previous = name;
    }
}

// "Накладная" on a row shown while the rest of the list loads opens that row's invoice.
TEST_F(OutJournalPartsDbTest, TheInvoiceOfARowShownOpensWhileTheRestLoads)
{
    RegisterOutInvoiceForm();
    std::unique_ptr<TOutJournalGoodsForm> f(newJournal());
    TFirstShown seen;
    int64_t wanted = 0;
    bool loading = false;
    // The user clicks once the first rows are on the screen.
    watchFirstRows(f.get(), seen, [&f, &wanted, &loading] {
        QMetaObject::invokeMethod(
            f.get(),
            [&f, &wanted, &loading] {
                loading = f->IsRunning();
                wanted = f->Table()->FieldByName(QStringLiteral("ID_OUT_INVOICES"))->AsLargeInt();
                f->ActionDocument->trigger();
            },
            Qt::QueuedConnection);
    });
    f->ActionOpen->trigger();
    ASSERT_TRUE(waitDone(f.get()));
    ASSERT_TRUE(loading);
    ASSERT_NE(wanted, 0);
    TOutInvoiceForm* invoice = nullptr;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* d = dynamic_cast<TOutInvoiceForm*>(w)) invoice = d;
    ASSERT_NE(invoice, nullptr) << alerts.texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(WaitUntil([invoice] { return invoice->IsOpened(); }));
    EXPECT_EQ(invoice->GetActiveID(), wanted);
    EXPECT_FALSE(alerts.texts.join(QLatin1Char('\n')).contains(QStringLiteral("Таблица не открыта")));
    invoice->CloseInvoice(true);
}

TEST_F(OutJournalPartsDbTest, WithoutRegistryLookupsTheStatementReadsTheSameRowsWithoutCallingIt)
{
    std::unique_ptr<TOutJournalGoodsForm> f(newJournal(7));
    TOutJournalGoodsFilter filter = f->Filter();
    EXPECT_FALSE(filter.RegistryPricesOn);  // the demo shop looks up no registry prices
    const auto fieldsSQL = [](const QString& s, const QStringList& fl, const QString& a) {
        return DM()->GetFieldsSQL(s, fl, true, a, a);
    };
    filter.RegistryPricesOn = true;
    const TOutJournalGoodsSQL with = BuildOutJournalGoodsSQL(filter, fieldsSQL);
    filter.RegistryPricesOn = false;
    const TOutJournalGoodsSQL without = BuildOutJournalGoodsSQL(filter, fieldsSQL);
    EXPECT_FALSE(without.Text().contains(QStringLiteral("Get_Registry_price"), Qt::CaseInsensitive));
    auto read = [](const TOutJournalGoodsSQL& Q, TClientDataSet& Into) {
        QStringList names;
        TVariantDynArray values;
        for (auto it = Q.Params.cbegin(); it != Q.Params.cend(); ++it) {
            names << it.key();
            values.push_back(it.value());
        }
        DM()->Statements().ReadQueryByName(&Into, Q.Text(), names, values);
    };
    TClientDataSet a, b;
    read(with, a);
    read(without, b);
    ASSERT_GT(a.RecordCount(), 5000);
    ASSERT_EQ(a.RecordCount(), b.RecordCount());
    ASSERT_EQ(a.FieldCount(), b.FieldCount());
    for (int c = 0; c < a.FieldCount(); ++c) {
        TField* x = a.Fields(c);
        TField* y = b.Fields(c);
        ASSERT_EQ(x->FieldName(), y->FieldName());
        EXPECT_EQ(x->DataType(), y->DataType()) << x->FieldName().toStdString();
        for (int r = 0; r < a.RecordCount(); ++r)
            ASSERT_TRUE(a.ValueAt(r, x).Identical(b.ValueAt(r, y))) << x->FieldName().toStdString() << " row " << r;
    }
}

TEST_F(OutJournalPartsDbTest, TheRowsDocumentShowsAtOnceAndAnEmptyListSaysSo)
{
    RegisterOutInvoiceForm();
    // A till receipt of a hundred rows, as the scale shop's are.
    const int64_t receipt = id(QStringLiteral("select first 1 id_out_invoices from out_invoices_rows group by id_out_invoices "
                                              "having count(*) = 100 order by id_out_invoices desc"));
    ASSERT_NE(receipt, 0);
    std::unique_ptr<TOutJournalGoodsForm> f(newJournal(7));
    f->ActionOpen->trigger();
    ASSERT_TRUE(waitDone(f.get()));
    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("ID_OUT_INVOICES"), Variant(receipt)));
    const QList<QWidget*> before = QApplication::topLevelWidgets();
    f->OpenDocument();
    TOutInvoiceForm* doc = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<TOutInvoiceForm*>(w); d && !before.contains(w)) doc = d;
    ASSERT_NE(doc, nullptr) << alerts.texts.join(QLatin1Char('\n')).toStdString();
    std::unique_ptr<TOutInvoiceForm> owned(doc);
    EXPECT_TRUE(doc->isVisible());
    ASSERT_TRUE(doc->IsOpened()) << alerts.texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(doc->Document().ActiveID(), receipt);
    EXPECT_EQ(doc->Document().TaThis.RecordCount(), 100);

    // A list with no row opens nothing and says so.
    f->EditKart->setText(QStringLiteral("999999999"));
    f->ActionOpen->trigger();
    ASSERT_TRUE(waitDone(f.get()));
    ASSERT_TRUE(f->TableOpen());
    ASSERT_EQ(f->Table()->RecordCount(), 0);
    alerts.texts.clear();
    f->OpenDocument();
    EXPECT_EQ(alerts.texts, QStringList{QStringLiteral("Таблица пуста")});
}

// The register of outgoing documents loads in parts too: in each of its
// orders the rows come in the order the engine gives them (keys compared,
// equal keys in any order), the totals those of all rows.
TEST_F(OutJournalPartsDbTest, TheRegisterInEveryOrderGivesTheEnginesOrderOfItsRows)
{
    for (int order = 0; order < DocsListOrders().size(); ++order) {
        SCOPED_TRACE(DocsListOrders()[order].toStdString());
        auto f = std::make_unique<TOutInvoicesListForm>();
        f->SetMinDate(Date() - 800);
        f->SetMaxDate(Date() + 800);
        f->EditOrder->setCurrentIndex(order);
        const TOutInvoicesListSQL q = BuildOutInvoicesListSQL(f->MakeFilter(), SummaryEnumRates(), TPricingRules());
        f->Open();
        QElapsedTimer t;
        t.start();
        while (f->Busy() && t.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(f->Busy());
        ASSERT_TRUE(f->MainTable() && f->MainTable()->Active()) << alerts.texts.join(QLatin1Char('\n')).toStdString();
        TClientDataSet engine;
        QStringList names;
        TVariantDynArray values;
        for (auto it = q.Params.cbegin(); it != q.Params.cend(); ++it) {
            names << it.key();
            values.push_back(it.value());
        }
        DM()->Statements().ReadQueryByName(&engine, q.SQL, names, values);
        TClientDataSet* mine = f->MainTable();
        ASSERT_GT(engine.RecordCount(), 50);
        ASSERT_EQ(mine->RecordCount(), engine.RecordCount());
        const QStringList keys = q.OrderFields.isEmpty()
                                     ? QStringList{QStringLiteral("SUMMARY_PRICE")}
                                     : QString(q.OrderFields).remove(QStringLiteral(" DESC")).split(u';');
        for (int r = 0; r < engine.RecordCount(); ++r)
            for (const QString& k : keys) {
                // sums read as money by the one and as a number by the other
                const Variant a = mine->ValueAt(r, mine->FieldByName(k)), b = engine.ValueAt(r, engine.FieldByName(k));
                if (IsNumericType(mine->FieldByName(k)->DataType()) && !a.IsNull() && !b.IsNull())
                    ASSERT_NEAR(a.ToDouble(), b.ToDouble(), 1e-6) << k.toStdString() << " row " << r;
                else
                    ASSERT_EQ(a.ToString(), b.ToString()) << k.toStdString() << " row " << r;
            }
        double sum = 0;
        for (int r = 0; r < engine.RecordCount(); ++r) sum += engine.ValueAt(r, engine.FieldByName(QStringLiteral("SUMMARY_PRICE"))).ToDouble();
        EXPECT_NEAR(f->thSummary->GetSummaryOut().ToDouble(), sum, 0.01);
    }
}
