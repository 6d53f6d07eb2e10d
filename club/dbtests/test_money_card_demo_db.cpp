// The money card on the demo shop, as "Отчеты → Карточка контрагента" shows
// it for the hospital: its two contracts, its payment and invoices between
// the opening and closing rows; a payment of 1000 joined to the oldest open
// contract, the other contract paid by "Опл.док.", the payment deleted again.
#include "club/MoneyCard.h"
#include "club/dbtests/ClubDbFixture.h"
#include "club/gui/MoneyOrgCardForm.h"
#include "club/gui/PaymentEditForms.h"
#include "core/ClientDataSet.h"
#include "db/demo/DemoData.h"
#include "core/tests/TestEvents.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDateEdit>
#include <QDoubleSpinBox>

namespace {

class MoneyCardDemoTest : public ClubDbTest {
public:
    static void SetUpTestSuite() {
        ClubDbTest::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoContractGoods(DB());
        FillDemoInvoiceExport(DB());
        FillDemoMoneyCard(DB());
    }

protected:
    void TearDown() override {
        SetPaymentEditorRunner({});
        ClubDbTest::TearDown();
    }
    static void Wait(TMoneyOrgCardForm* F) {
        WaitUntil([&] { return !F->InRefresh(); });
    }
    static QString Row(TMoneyOrgCardForm* F) {
        return QStringLiteral("%1:%2").arg(F->CurrentKind()).arg(F->Table()->FieldByName(S("NUMBER_DOC"))->AsString());
    }
};
}  // namespace

TEST_F(MoneyCardDemoTest, TheHospitalsCardOnTheDemoShop) {
    const int64_t hospital = One(S("select id from orgs where code = 'CL1'")).ToInt64();
    auto* f = dynamic_cast<TMoneyOrgCardForm*>(FindProjectFormClass(S("TMoneyOrgCardForm"))->Create(nullptr));
    f->show();
    f->EditMindate->setDate(QDate(2025, 1, 1));
    f->SetActiveID(hospital);
    Wait(f);
    QStringList rows;
    for (f->Table()->First(); !f->Table()->Eof(); f->Table()->Next()) rows << Row(f);
    ASSERT_GE(rows.size(), 6);
    EXPECT_EQ(rows.first(), S("0:"));
    EXPECT_EQ(rows.last(), S("1:"));
    EXPECT_TRUE(rows.contains(S("300:Д-4/25")));
    EXPECT_TRUE(rows.contains(S("300:Д-17/26")));
    EXPECT_TRUE(rows.contains(S("200:ПП-118")));
    EXPECT_GE(rows.filter(QRegularExpression(S("^500:"))).size(), 2);
    const Currency open17 = One(S("select 60000 - coalesce(sum(j.summary), 0) from in_payment_joins j join out_orgs_contracts c "
                                  "on c.id = j.id_out_orgs_contracts where c.number_doc = 'Д-17/26'")).ToCurrency();

    // "Оплата нам" of 1000: Д-4/25 is paid, so the oldest open contract is Д-17/26.
    SetPaymentEditorRunner([](TEditPayForm& E) {
        E.EditSumma->setValue(1000);
        return true;
    });
    f->SpButtonAddKredit->trigger();
    Wait(f);
    const int64_t pay = f->CurrentID();
    EXPECT_EQ(Row(f), S("200:"));
    EXPECT_EQ(One(QStringLiteral("select sum(j.summary) from in_payment_joins j join out_orgs_contracts c on c.id = j.id_out_orgs_contracts "
                                 "where j.id_in_payments = %1 and c.number_doc = 'Д-17/26'").arg(pay)).ToCurrency(),
              Currency::FromInt(1000));

    // "Опл.док." on Д-17/26 pays its remainder.
    for (f->Table()->First(); !f->Table()->Eof() && Row(f) != S("300:Д-17/26");) f->Table()->Next();
    ASSERT_EQ(f->Table()->FieldByName(S("DOC_BALANCE"))->AsCurrency(), open17 - Currency::FromInt(1000));
    SetPaymentEditorRunner([](TEditPayForm&) { return true; });
    f->UpdateButtons();
    f->SpButtonDoNakl->trigger();
    Wait(f);
    EXPECT_EQ(Row(f), S("300:Д-17/26"));
    EXPECT_EQ(f->Table()->FieldByName(S("DOC_BALANCE"))->AsCurrency(), Currency());

    // "Удалить" on the new payment: the card reloads on the row before it.
    for (f->Table()->First(); !f->Table()->Eof() && !(f->CurrentKind() == 200 && f->CurrentID() == pay);) f->Table()->Next();
    ASSERT_FALSE(f->Table()->Eof());
    f->Table()->Prior();
    const QString before = Row(f);
    const int64_t beforeId = f->CurrentID();
    f->Table()->Next();
    f->Confirm = [](const QString&) { return true; };
    f->SpButtonDel->trigger();
    Wait(f);
    EXPECT_EQ(Row(f), before);
    EXPECT_EQ(f->CurrentID(), beforeId);
    EXPECT_EQ(One(QStringLiteral("select count(*) from in_payments where id = %1").arg(pay)).ToInt64(), 0);
    f->close();
}
