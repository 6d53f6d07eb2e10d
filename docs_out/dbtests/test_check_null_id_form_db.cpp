// "Непривязанные расходы" on the demo shop: an unbound row is listed, bound
// with "Разделить" (the row turns grey with auto-refresh off and refuses a
// second binding), and with auto-refresh on the rest shows as a new row.
#include "docs_out/dbtests/OutInvoiceFormFixture.h"
#include "docs_common/dbtests/DocsDbFixture.h"
#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "db/FbClient.h"
#include "db/demo/DemoData.h"
#include "docs_out/gui/CheckNullIDForm.h"
#include "gridviews/ZnDBGrid.h"
#include "settings/UserProgram.h"
#include "core/tests/TestEvents.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>

// Takes one invoice row that names no batch through the whole life of the list window against the
// demo database. The row is inserted straight by SQL, found in the window's table, bound through
// two replaced dialogs, and looked for again after a refresh. Between the steps value() reads the
// database back, so the window's table and the stored rows are checked against each other. The
// steps share one window and one row, so their order matters.
class CheckNullIDFormDbTest : public OutInvoiceFormFixture {
protected:
    static Variant value(const QString& sql) { return DM()->Statements().QueryValue(sql); }
    static bool waitIdle(TCheckNULLID_PRForm* f)
    {
        // Turns the event loop while the window is busy, but at most kTestEventWaitMs, so a load
        // that never ends gives false instead of hanging the test.
        QElapsedTimer t;
        t.start();
        while (f->Busy() && t.elapsed() < kTestEventWaitMs) QApplication::processEvents(QEventLoop::AllEvents, 20);
        QApplication::processEvents();
        return !f->Busy();
    }
    Alerts alerts;
};

TEST_F(CheckNullIDFormDbTest, ListsBindsWithSplitAndGreysTheRow)
{
    {
        TFbTransaction tr(nullptr, DB());
        tr.SetParams(true, false, false);
        tr.StartTransaction();
        // No batch column is named in the insert, which is what leaves the row unbound. Goods,
        // price and tax rate are copied from a real row, and the quantity is 5 over 1.
        DB()->ExecuteImmediate(QStringLiteral(
                                   "insert into out_invoices_rows (id_out_invoices, id_goods, quantity, quantity_dnmr, price, nds) "
                                   "select first 1 id_out_invoices, id_goods, 5, 1, price, nds from out_invoices_rows "
                                   "where id_out_invoices = (select id from out_invoices where number_doc = 2) order by id"),
                               &tr);
        tr.Commit();
    }
    const int64_t row = value(QStringLiteral("select max(id) from out_invoices_rows")).ToInt64();
    const int64_t batch = value(QStringLiteral("select first 1 r.id from in_invoices_rows r join out_invoices_rows o on "
                                               "o.id_goods = r.id_goods where o.id = %1 order by r.id")
                                    .arg(row))
                              .ToInt64();
    auto* f = new TCheckNULLID_PRForm;
    f->resize(1100, 500);
    f->show();
    // Reads as "an administrator must find the action enabled"; for another user the check passes
    // and the next line enables it.
    ASSERT_TRUE(f->ActionJoin->isEnabled() || !CurrentUser().IsAdmin());
    f->ActionJoin->setEnabled(true);  // the demo's administrator
    f->CheckNoAutoRefresh->setChecked(true);
    f->SpButtonRefresh->trigger();
    ASSERT_TRUE(waitIdle(f));
    ASSERT_TRUE(f->MainTable());
    ASSERT_TRUE(f->MainTable()->Locate(QStringLiteral("ID"), Variant(row), {}));
    EXPECT_EQ(f->MainTable()->FieldByName(QStringLiteral("QUANTITY_STRING"))->AsString(), QStringLiteral("5"));
    // Without a discount the price stands as it is, to the kopeck.
    EXPECT_NEAR(f->MainTable()->FieldByName(QStringLiteral("PRICE_WITHOUT_PERCENT"))->AsFloat(),
                f->MainTable()->FieldByName(QStringLiteral("PRICE"))->AsFloat(), 0.001);

    // The picked batch reports a balance of 3 against the 5 required, which leads to the shortage
    // question below.
    f->PickBatch = [batch](int64_t, int64_t, int64_t& b, TRational& bal) {
        b = batch;
        bal = TRational(3);
        return true;
    };
    QString asked;
    f->AskShortage = [&asked](const QString& q) {
        asked = q;
        return 5;  // "Разделить"
    };
    f->Join();
    EXPECT_TRUE(asked.startsWith(QStringLiteral("Остаток на карте меньше требуемого!")));
    // The bound row keeps the 3 that the batch can cover; the other 2 are looked for after the
    // refresh.
    EXPECT_EQ(value(QStringLiteral("select quantity from out_invoices_rows where id = %1").arg(row)).ToInt(), 3);
    EXPECT_EQ(f->MainTable()->FieldByName(QStringLiteral("CHECK_TAG"))->AsInteger(), 1);
    // The picture is taken only when ORV_SHOT_DIR is set, so an ordinary run writes no files.
    const QString dir = qEnvironmentVariable("ORV_SHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        f->grab().save(dir + QStringLiteral("/check_null_id.png"));
    }
    alerts.texts.clear();
    f->Join();
    EXPECT_TRUE(alerts.texts.join(u'\n').contains(QStringLiteral("Нельзя дважды провести это действие на одной строке")));

    // With auto-refresh the list is read again: the bound row has gone, the rest of 2 is there.
    f->CheckNoAutoRefresh->setChecked(false);
    f->SpButtonRefresh->trigger();
    ASSERT_TRUE(waitIdle(f));
    EXPECT_FALSE(f->MainTable()->Locate(QStringLiteral("ID"), Variant(row), {}));
    // The split adds the remainder as a new row, so it now has the highest id: 5 - 3 = 2.
    const int64_t rest = value(QStringLiteral("select max(id) from out_invoices_rows")).ToInt64();
    ASSERT_TRUE(f->MainTable()->Locate(QStringLiteral("ID"), Variant(rest), {}));
    EXPECT_EQ(f->MainTable()->FieldByName(QStringLiteral("QUANTITY"))->AsInteger(), 2);
    f->close();
    QApplication::processEvents();
}
