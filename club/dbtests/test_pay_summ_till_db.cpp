// The till's "Выплаты" with the club's windows registered: the command shows
// and opens the journal of today's incoming payments as a child window,
// loaded at once, its direction and money card locked.
#include "cash/dbtests/CashTestShop.h"
#include "cash/gui/CashForm.h"
#include "club/ClubModule.h"
#include "club/gui/ClubForms.h"
#include "club/gui/PaySummForm.h"
#include "core/ComponentUtils.h"
#include "core/DateTime.h"
#include "docs_common/EmptyDateEdit.h"
#include "refbooks/gui/RefbooksForms.h"
#include "club/dbtests/ClubDbFixture.h"
#include "core/tests/TestEvents.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Follows one trigger of the till's payments command from database rows to the finished journal
// window. The suite setup makes the window classes known, then the test writes payments, opens the
// cash form, triggers its action and looks for the journal among the application's top-level
// widgets. The checks come in two groups, before and after the load, because the row count and
// total can be read only once opening has ended.
class PaySummTillTest : public CashDMWindowTest {
public:
    static void SetUpTestSuite()
    {
        CashDMWindowTest::SetUpTestSuite();
        // Registration is skipped when the class is already known, so a suite that ran earlier in
        // the same process does not lead to a second one.
        if (!FindProjectFormClass(S("TPaySummForm"))) {
            RegisterRefbooksForms();
            RegisterClubModule();
            RegisterClubForms();
        }
    }
};
}  // namespace

TEST_F(PaySummTillTest, PaymentsCommandOpensTodaysIncomingPaymentsLoaded)
{
    LkExec(DB(), nullptr, S("insert into in_payments (date_doc, number_doc, summary, nm_org) values (current_date, 'ПКО-1', 120.50, 'Иванов')"));
    LkExec(DB(), nullptr, S("insert into in_payments (date_doc, number_doc, summary, nm_org) values (current_date, 'ПКО-2', 79.50, 'Сидоров')"));
    // Yesterday's 1000 and the outgoing 500 below are decoys: either would change the count of 2
    // or the total if the journal took it in.
    LkExec(DB(), nullptr, S("insert into in_payments (date_doc, number_doc, summary, nm_org) values (current_date - 1, 'ПКО-0', 1000, 'Вчерашний')"));
    LkExec(DB(), nullptr, S("insert into out_payments (date_doc, number_doc, summary, nm_org) values (current_date, 'РКО-1', 500, 'Поставщик')"));
    auto* f = new TCashForm(nullptr, DB(), ini.get(), local.get());
    f->Model().SessionFolder = dir.filePath("cashtmp");
    f->Model().HasRight = [](const QString&) { return true; };
    ASSERT_TRUE(f->NewOpen());
    f->UpdateState();
    QAction* a = f->Action("ActionPaymentSummary");
    EXPECT_TRUE(a->isVisible());
    ASSERT_TRUE(a->isEnabled());
    a->trigger();
    TPaySummForm* j = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = dynamic_cast<TPaySummForm*>(w)) j = p;
    ASSERT_NE(j, nullptr);
    EXPECT_TRUE(j->isVisible());
    EXPECT_EQ(j->EditPO->currentIndex(), 0);
    EXPECT_EQ(j->EditPO->currentText(), S("Входящие выплаты"));
    EXPECT_FALSE(j->EditPO->isEnabled());
    EXPECT_EQ(j->EditMinData->Value(), QDateToDateTime(QDate::currentDate()));
    // The end of opening alone does not prove success, hence the separate IsOpened check before
    // any row is read.
    WaitUntil([&] { return !j->IsOpening(); });
    ASSERT_TRUE(j->IsOpened());
    EXPECT_FALSE(j->SpButtonKart->isEnabled()) << "the till locks the money card";
    EXPECT_FALSE(j->EditPO->isEnabled()) << "the load gives the controls their states back";
    ASSERT_EQ(j->Days()->RecordCount(), 1);
    EXPECT_EQ(j->Days()->FieldByName(S("CNT"))->AsInteger(), 2);
    // Raw units are ten-thousandths: 120.50 + 79.50 = 200.00, which is 2000000 raw.
    EXPECT_EQ(j->Total(), Currency::FromRaw(2000000));
    EXPECT_EQ(j->windowTitle(), S("Выплаты покупателей"));
    Shot(j, "till_payments.png");
    j->close();
    delete f;
}
