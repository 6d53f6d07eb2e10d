// Документы → Интернет-заказы on the demo shop: the command opens the list of
// the supplier's orders; two deliveries are marked accepted, their receipt
// statuses go to the supplier's stub script and show in the rows and the
// journal; the till reports the sale of one of them; the scheduled script
// procedure reports the rest.
#include "cash/CashClose.h"
#include "cash/gui/CashForm.h"
#include "core/ClientDataSet.h"
#include "core/gui/FormUtils.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "gridviews/SelectionRows.h"
#include "inventory/gui/EPreqForms.h"
#include "scripting/MyFastScript.h"
#include "shell/MainForm.h"
#include "shell/Startup.h"
#include "shell/dbtests/DemoProgram.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QTemporaryDir>
#include <memory>

namespace {
class MenuEPreqTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoEPreq(DB());
    }
    static Variant value(const QString& Sql, const TVariantDynArray& P = {}) { return DM()->Statements().QueryValue(Sql, P); }
    static int64_t order(const char* Prefix)
    {
        return value(QStringLiteral("select id from in_invoices where info_preq starting with :p"), {Variant(QString::fromUtf8(Prefix))})
            .ToInt64();
    }
    static Variant status(int64_t ID, const char* Column)
    {
        return value(QStringLiteral("select ") + QLatin1String(Column) + QStringLiteral(" from in_invoices_epreq where id = :id"), {Variant(ID)});
    }
    void SetUp() override
    {
        ASSERT_TRUE(Run.Start(Database()->Path()));
        Main = Run.Main;
    }
    void TearDown() override { Run.Stop(); }
    TDemoProgramRun Run;
    TMainOrvCashForm* Main = nullptr;
};
}  // namespace

TEST_F(MenuEPreqTest, OrdersAreAcceptedReportedFromTheListTheTillAndTheSchedule)
{
    QAction* a = Main->Action(QStringLiteral("ActionEPreqList"));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->isVisible() && a->isEnabled());
    EXPECT_EQ(a->text(), QStringLiteral("Интернет-заказы"));
    auto* f = dynamic_cast<TEPreqListForm*>(Main->ExecuteAction(QStringLiteral("ActionEPreqList")));
    ASSERT_NE(f, nullptr);
    QList<int> answers;
    f->Confirm = [&answers](const QString&, const QString&, const QString&, const QString&) {
        return answers.isEmpty() ? 2 : answers.takeFirst();
    };
    f->ActionOpen->trigger();
    ASSERT_NE(f->List(), nullptr);
    ASSERT_EQ(f->List()->RecordCount(), 3);
    const int64_t first = order("ИМ-24001"), second = order("ИМ-24002"), third = order("ИМ-24003");

    // The two new deliveries: accepted, then their receipt statuses sent.
    for (int64_t id : {first, second}) f->Selection->SetIsSelected(QString::number(id), true);
    answers = {1};
    f->ActionSetDTAccepted->trigger();
    EXPECT_FALSE(value(QStringLiteral("select dt_accepted from in_invoices where id = :id"), {Variant(second)}).IsEmptyOrNull());
    answers = {1};
    f->ActionExportStatusIn->trigger();
    for (int64_t id : {first, second}) {
        ASSERT_TRUE(f->List()->Locate(QStringLiteral("ID"), Variant(id)));
        EXPECT_EQ(f->List()->FieldByName(QStringLiteral("IN_STATUS_RESULT_NAME"))->AsString(), QStringLiteral("Успешно"));
        EXPECT_EQ(f->List()->FieldByName(QStringLiteral("IN_STATUS_RESULT_TEXT"))->AsString(), QStringLiteral("Поставка получена аптекой"));
    }
    ASSERT_TRUE(f->List()->Locate(QStringLiteral("ID"), Variant(first)));
    f->ActionDocJournal->trigger();
    auto* j = FindFormByClass<TEPreqShowDocJournalForm>();
    ASSERT_NE(j, nullptr);
    ASSERT_NE(j->Journal(), nullptr);
    EXPECT_EQ(j->Journal()->RecordCount(), 1);
    j->close();

    // The till's receipt from the first order's invoice reports the sale.
    auto* till = dynamic_cast<TCashForm*>(Main->ExecuteAction(QStringLiteral("ActionCash")));
    ASSERT_NE(till, nullptr);
    ASSERT_TRUE(bool(CashInInvoiceSaleHook()));
    CashInInvoiceSaleHook()(till->Model(), first);
    EXPECT_EQ(status(first, "out_status_type").ToInt(), 2);
    EXPECT_EQ(status(first, "out_status_result_text").ToString(), QStringLiteral("Заказ выдан покупателю"));
    till->close();

    // The schedule's script: the sold-out third order gets its sale status.
    TMyFastScript s;
    s.Lines = QStringList{QStringLiteral("begin"), QStringLiteral("  EPREQ_AutoExportStatusAll(False, '');"), QStringLiteral("end.")};
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg.toStdString();
    s.Execute();
    EXPECT_TRUE(s.ErrorMsg.isEmpty()) << s.ErrorMsg.toStdString();
    EXPECT_EQ(status(third, "out_status_type").ToInt(), 2);
    EXPECT_EQ(status(third, "out_status_result").ToInt(), 1);
    f->close();
}
