// The card index over a shop of a few hundred batches, loaded in parts: its
// first rows are in the grid while the load still runs, the order and the
// totals come when it ends, and a stop keeps the rows read.
#include "goods/dbtests/GoodsWindowTest.h"

#include "core/ClientDataSet.h"
#include "core/Wait.h"
#include "db/demo/DemoData.h"
#include "goods/Summary.h"
#include "goods/gui/CardsForm.h"
#include "gridviews/ZnDBGrid.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

class CardIndexPartsTest : public GoodsWindowTest {
public:
    static void SetUpTestSuite() {
        GoodsWindowTest::SetUpTestSuite();
        FillScaleData(DB(), 0.0005);  // 500 batches more
    }

protected:
    // What the grid showed the first time it had rows.
    struct TFirstShown {
        int Rows = -1;
        bool Running = false;
        QString Totals;
    };
    // Watches the grid's model from the command on.
    static void WatchFirstRows(TCardsForm* F, TFirstShown& Seen, const std::function<void()>& Then = {}) {
        auto look = [F, &Seen, Then] {
            QAbstractItemModel* m = F->Grid->model();
            if (Seen.Rows >= 0 || !m || m->rowCount() == 0) return;
            Seen.Rows = m->rowCount();
            Seen.Running = F->IsRunning();
            Seen.Totals = F->LabSummaryOut->text();
            if (Then) Then();
        };
        QObject::connect(F->Grid->model(), &QAbstractItemModel::modelReset, F, look);
        QObject::connect(F->Grid->model(), &QAbstractItemModel::rowsInserted, F, look);
    }
    static TCardsForm* NewForm() {
        auto* f = new TCardsForm;
        f->NoSave = true;
        f->EditFiltOstat->setCurrentIndex(0);  // every balance
        f->EditOrder->setCurrentIndex(1);      // "Наименование"
        f->show();
        return f;
    }
};

TEST_F(CardIndexPartsTest, TheFirstRowsShowWhileTheLoadRunsAndTheOrderAndTotalsAtItsEnd) {
    const int64_t all = Int(QStringLiteral("select count(*) from in_invoices_rows"));
    ASSERT_GT(all, 500);
    std::unique_ptr<TCardsForm> f(NewForm());
    TFirstShown seen;
    WatchFirstRows(f.get(), seen);
    const QString totalsBefore = f->LabSummaryOut->text();
    f->Open(0, 0);
    ASSERT_TRUE(WaitFor([&f] { return !f->IsRunning(); }));
    ASSERT_TRUE(g_alerts.isEmpty()) << g_alerts.join(u'\n').toStdString();
    // The first screen came with the first part, before the end.
    EXPECT_TRUE(seen.Running);
    EXPECT_GT(seen.Rows, 0);
    EXPECT_LT(seen.Rows, all);
    EXPECT_EQ(seen.Totals, totalsBefore);
    // Then every row, in the order of names, and the totals of all of them.
    ASSERT_TRUE(f->IsOpened());
    TDataSet* t = f->MainDS();
    EXPECT_EQ(t->RecordCount(), all);
    EXPECT_EQ(f->Grid->DataSet(), t);
    EXPECT_EQ(f->Pages->currentIndex(), 0);
    QString previous;
    double sumOut = 0;
    for (t->First(); !t->Eof(); t->Next()) {
        const QString name = t->FieldByName(QStringLiteral("NAME_GOODS"))->AsString();
        ASSERT_LE(previous.compare(name), 0) << "ordered by name";
        previous = name;
        sumOut += t->FieldByName(QStringLiteral("BALANCE_DBL"))->AsFloat() * t->FieldByName(QStringLiteral("PRICE_OUT"))->AsFloat();
    }
    EXPECT_NEAR(f->Summary()->GetSummaryOut().ToDouble(), sumOut, 0.01);
    EXPECT_NE(f->LabSummaryOut->text(), totalsBefore);
}

TEST_F(CardIndexPartsTest, AStopKeepsTheRowsReadAndGivesTheControlsBack) {
    std::unique_ptr<TCardsForm> f(NewForm());
    TFirstShown seen;
    // The stop is asked as soon as the first rows are there.
    WatchFirstRows(f.get(), seen, [&f] {
        if (TMyWait* wait = f->findChild<TMyWait*>()) wait->SetStopped(true);
    });
    f->Open(0, 0);
    // While it runs the filters wait; the rows read so far stay in reach.
    EXPECT_FALSE(f->Pages->widget(1)->isEnabled());
    EXPECT_FALSE(f->ActionOpen->isEnabled());
    ASSERT_TRUE(WaitFor([&f] { return !f->IsRunning(); }));
    ASSERT_GT(seen.Rows, 0);
    EXPECT_TRUE(g_alerts.contains(QStringLiteral(" |Процедура остановлена"))) << g_alerts.join(u'\n').toStdString();
    ASSERT_TRUE(f->IsOpened());
    EXPECT_GE(f->MainDS()->RecordCount(), seen.Rows);
    EXPECT_EQ(f->Grid->DataSet(), f->MainDS());
    EXPECT_TRUE(f->Pages->widget(1)->isEnabled());
    EXPECT_TRUE(f->ActionOpen->isEnabled());
}

}  // namespace
