// "Итого по кассе:" as the manager uses it: the period's query in the
// background thread, the totals panel, the warning for ticked reasons
// without a setting, and "Приходник" opening an order for the row's sum that
// saves once however often it is saved.
#include "cash/PrihOrd.h"
#include "cash/dbtests/CashTestShop.h"
#include "cash/gui/PrihOrdForm.h"
#include "cash/gui/RosnSummaryForm.h"
#include "refbooks/RefElement.h"
#include "refbooks/gui/ComboEdit.h"
#include "reports/manager/RepoManager.h"
#include "settings/UserProgram.h"
#include "core/CommandLine.h"
#include "core/tests/TestEvents.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const TDateTime kWindowDay = EncodeDate(2019, 5, 6);

class RosnSummaryWindowTest : public CashDMWindowTest {
protected:
    void SetUp() override
    {
        CashDMWindowTest::SetUp();
        SetAppIniFile(local.get());
        if (!seeded) {
            seeded = true;
            const int64_t storage = local->CurrentStorage();
            const int64_t doc = LkInt64(LkExec(DB(), nullptr,
                                               QStringLiteral("insert into out_invoices (date_doc, time_doc, id_storage, id_doc_reasons, doc_status) "
                                                              "values (:d, '10:00', :s, (select id from doc_reasons where code = 'CASH'), 0) returning id"),
                                               {{QStringLiteral("d"), Variant::FromDateTime(kWindowDay)}, {QStringLiteral("s"), Variant(storage)}}));
            LkExec(DB(), nullptr,
                   QStringLiteral("insert into out_invoices_rows (id_out_invoices, id_in_invoices_rows, id_goods, quantity, price, summary_price, nds) "
                                  "select first 1 :d, id, id_goods, 2, 40, 80, nds_out from in_invoices_rows order by id"),
                   {{QStringLiteral("d"), Variant(doc)}});
            LkExec(DB(), nullptr, QStringLiteral("update out_invoices set doc_status = 1 where id = :d"), {{QStringLiteral("d"), Variant(doc)}});
        }
    }
    void TearDown() override
    {
        SetAppIniFile(nullptr);
        CashDMWindowTest::TearDown();
    }
    // The window on the seeded day, for all users.
    TShowRosnSummaryForm* open()
    {
        auto* w = new TShowRosnSummaryForm;
        SetEmptyDateValue(w->EditMinDate, kWindowDay);
        SetEmptyDateValue(w->EditMaxDate, kWindowDay);
        GetElement(w->EditUser)->SetIDInt(0);
        return w;
    }
    static void run(TShowRosnSummaryForm* w)
    {
        w->Open();
        WaitUntil([&] { return !w->IsRunning(); });
        ASSERT_FALSE(w->IsRunning());
    }
    static inline bool seeded = false;
};

TEST_F(RosnSummaryWindowTest, TheTotalsPanelShowsTheDaysTakings)
{
    TShowRosnSummaryForm* w = open();
    run(w);
    ASSERT_TRUE(w->Result() && w->Result()->Active()) << alerts.join("\n").toStdString();
    EXPECT_EQ(w->LabItog->text(), local->MyCurrToStr(Currency::FromInt(80)));
    EXPECT_EQ(w->LabVoz->text(), local->MyCurrToStr(Currency()));
    EXPECT_EQ(w->LabTotal->text(), local->MyCurrToStr(Currency::FromInt(80)));
    EXPECT_EQ(w->LabCount->text(), "1");
    Shot(w, "rosn_summary.png");

    // Ticked reasons without a setting are named and left out.
    alerts.clear();
    w->ReasonBoxes[3]->setChecked(true);  // "Се": no reason in the demo
    run(w);
    EXPECT_TRUE(saw("Не настроены основания для отмеченных видов оплаты: Се")) << alerts.join("\n").toStdString();
    EXPECT_EQ(w->LabItog->text(), local->MyCurrToStr(Currency::FromInt(80)));
    delete w;
}

TEST_F(RosnSummaryWindowTest, PrihodnikOpensAnOrderForTheRowAndSavesItOnce)
{
    TShowRosnSummaryForm* w = open();
    w->PrihOrdExecute();
    EXPECT_TRUE(saw("Нет итогов для приходного ордера: откройте итоги за период с продажами"));
    EXPECT_FALSE(saw("Пока не реализовано"));
    run(w);
    w->PrihOrdExecute();
    auto* order = w->findChild<TPrihOrdForm*>();
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->Data().Summa, Currency::FromInt(80));
    EXPECT_EQ(order->Section, "TShowRosnSummaryForm");
    EXPECT_FALSE(order->LabSumStr->text().isEmpty());
    const int64_t before = LkInt64(LkValue(DB(), nullptr, QStringLiteral("select count(*) from in_payments")));
    ASSERT_TRUE(order->BtnSaveClick()) << alerts.join("\n").toStdString();
    const int64_t id = order->ThisID();
    EXPECT_NE(id, 0);
    EXPECT_FALSE(order->EditNomer->text().isEmpty());  // numbered at saving
    ASSERT_TRUE(order->BtnSaveClick());
    EXPECT_EQ(order->ThisID(), id);
    EXPECT_EQ(LkInt64(LkValue(DB(), nullptr, QStringLiteral("select count(*) from in_payments"))), before + 1);

    // A picker closed without a row changes nothing.
    order->PickDocument = [](int, int64_t) { return int64_t(0); };
    order->TakeFromOutInvoice();
    EXPECT_EQ(order->Data().Summa, Currency::FromInt(80));
    // A sum that cannot be read keeps the words and says so.
    const QString words = order->LabSumStr->text();
    order->EditSumma->setText(QStringLiteral("12x"));
    emit order->EditSumma->editingFinished();
    EXPECT_EQ(order->LabSumStr->text(), words);
    EXPECT_TRUE(saw("Неправильный формат суммы\nили слишком большое число!"));
    delete w;
}

TEST_F(RosnSummaryWindowTest, AnotherUserNeedsTheRightElseTheUsersOwnFigures)
{
    const int64_t saved = CurrentUser().FID;
    CurrentUser().FID = 2;
    SetAccessRightCheck([](const QString& Key) { return Key != QLatin1String("УСТАНОВКИ:ПОЛЬЗОВАТЕЛИ:OTHERUSERS"); });
    auto* w = new TShowRosnSummaryForm;
    TznRefElement* user = GetElement(w->EditUser);
    EXPECT_EQ(user->IDInt(), 2);  // preset to the user
    user->SetIDInt(1);
    EXPECT_TRUE(saw("Настройками программы разрешено выбирать либо всех пользователей, либо самого себя."));
    EXPECT_EQ(user->IDInt(), 2);
    SetEmptyDateValue(w->EditMinDate, kWindowDay);
    SetEmptyDateValue(w->EditMaxDate, kWindowDay);
    run(w);
    // The seeded receipt is nobody's: the user's own figures are empty.
    EXPECT_EQ(w->LabItog->text(), local->MyCurrToStr(Currency()));
    user->SetIDInt(0);  // all users is allowed
    EXPECT_EQ(user->IDInt(), 0);
    delete w;
    SetAccessRightCheck({});
    CurrentUser().FID = saved;
}

// "Печать" hands the report group "Итог по кассе" the result with the
// period, the user, one boolean per reason box and the storage.
TEST_F(RosnSummaryWindowTest, PrintGivesTheGroupTheResultAndTheFilters)
{
    TShowRosnSummaryForm* w = open();
    int runs = 0;
    w->PrintExecute([&](TRepoManager&) { ++runs; });
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(saw("Данные не открыты"));
    run(w);
    w->PrintExecute([&](TRepoManager& m) {
        ++runs;
        EXPECT_EQ(m.GroupName, QStringLiteral("Итог по кассе"));
        EXPECT_EQ(m.DataSet, w->Result());
        const QString vars = m.VarList().Text();
        for (const char* v : {"VarMinData=", "VarMaxData=", "VarUserName=", "VarOsnNal=", "VarOsnBN1=", "VarOsnSert=",
                              "VarOsnDiskont=", "VarOsnDiskont1BN=", "VarOsnPensionSert=", "VarOsnVIPBN=", "VarOsnInsuranceBN1=",
                              "VarOsnPreqSert=", "VarStorageID=", "VarStorageNAME=", "VarStorageADDRESS="})
            EXPECT_TRUE(vars.contains(QLatin1String(v))) << v;
        EXPECT_EQ(m.VarList().Count(), 3 + 28 + 3);
    });
    EXPECT_EQ(runs, 1);
    delete w;
}

}  // namespace
