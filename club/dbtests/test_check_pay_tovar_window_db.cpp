// The check of payment joins on the demo shop, as the hospital's money card
// ("Отчеты → Карточка контрагента") opens it with "Сверка": the payment joined
// to a club member's contract and the one joined short are listed with their
// totals, "Привяз.все" repairs both and the list empties, and closing the
// window refreshes the card. The commands on a closed or empty list and the
// card without its right answer with their messages.
#include "club/CheckPayTovar.h"
#include "club/dbtests/ClubDbFixture.h"
#include "club/gui/CheckPayTovarForm.h"
#include "club/gui/MoneyOrgCardForm.h"
#include "core/ClientDataSet.h"
#include "core/gui/SmallComponents.h"
#include "gridviews/ZnDBGrid.h"
#include "settings/Rights.h"
#include "db/demo/DemoData.h"
#include "core/tests/TestEvents.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>

namespace {

// Drives the payment check window against a demo database filled once for the suite, through the
// same actions a user triggers. A list is opened, either from the money card or by calling Open,
// and WaitLoaded must return before rows or totals are read, again after each command that reloads
// it. The helpers find the visible window and turn its rows into text, while the repaired joins
// are also read straight from the tables by SQL. Messages are collected in g_alerts, which is
// cleared before each group of commands whose answers are compared.
class CheckPayWindowTest : public ClubDbTest {
public:
    static void SetUpTestSuite() {
        ClubDbTest::SetUpTestSuite();
        // The base set-up is called by name because this static function hides it, and it has to
        // come first: the demo payments go into the database it prepares.
        FillDemoClubPayments(DB());
    }

protected:
    static TCheckPayTovarForm* Shown() {
        // topLevelWidgets also returns hidden windows, so the visibility test passes over a check
        // form that was closed but still exists. The result is null when none is shown.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = dynamic_cast<TCheckPayTovarForm*>(w); f && f->isVisible()) return f;
        return nullptr;
    }
    // Gives one string per row: number, amount left unjoined, amount joined wrongly, with two
    // decimals so that the text compares exactly, as in "ПП-140 3000.00 0.00". The walk leaves the
    // data set at its end, so a caller that needs a current row must position it again.
    static QStringList Numbers(TCheckPayTovarForm* F) {
        QStringList out;
        TClientDataSet* q = F->MainDS();
        for (q->First(); !q->Eof(); q->Next())
            out << q->FieldByName(S("NUMBER_DOC"))->AsString() + u' ' +
                       QString::number(q->FieldByName(S("SUMMARY_BAD"))->AsCurrency().ToDouble(), 'f', 2) + u' ' +
                       QString::number(q->FieldByName(S("SUMMARY_JOIN1"))->AsCurrency().ToDouble(), 'f', 2);
        return out;
    }
};
}  // namespace

TEST_F(CheckPayWindowTest, TheHospitalsCardOpensTheCheckAndJoinAllEmptiesIt) {
    ASSERT_TRUE(AccessRightRegistered(S("MONEYS:CHECKPAYSUMMARIES")));
    const int64_t hospital = One(S("select id from orgs where code = 'CL1'")).ToInt64();
    auto* card = dynamic_cast<TMoneyOrgCardForm*>(FindProjectFormClass(S("TMoneyOrgCardForm"))->Create(nullptr));
    card->show();
    card->EditMindate->setDate(QDate(2025, 1, 1));
    card->SetActiveID(hospital);
    // The card loads after SetActiveID returns; the check is opened only once InRefresh has gone
    // false.
    WaitUntil([&] { return !card->InRefresh(); });
    ASSERT_TRUE(card->SpButtonCheckPayTovar->isVisible());
    card->SpButtonCheckPayTovar->trigger();
    TCheckPayTovarForm* f = Shown();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->windowTitle(), S("Проверка согласованности привязок в приходных или расходных платежных документах"));
    EXPECT_EQ(f->GetIDORG(), hospital);
    ASSERT_TRUE(f->WaitLoaded());
    // The two seeded faults, and this month's advance not joined yet.
    EXPECT_EQ(Numbers(f), (QStringList{S("ПП-131 0.00 3000.00"), S("ПП-140 3000.00 0.00"), S("ПП-204 3000.00 0.00")}));
    // The totals agree with the rows: 11000 paid less 5000 joined leaves 6000, which is 0 + 3000 +
    // 3000 over the three payments. The wrongly joined total of 3000 comes from ПП-131 alone.
    EXPECT_DOUBLE_EQ(f->LabMonSumma->Value(), 11000);
    EXPECT_DOUBLE_EQ(f->LabTovSumma->Value(), 5000);
    EXPECT_DOUBLE_EQ(f->LabBadSumma->Value(), 6000);
    EXPECT_DOUBLE_EQ(f->LabTovSumma1->Value(), 3000);
    // No command that deletes a payment from here.
    for (QAction* a : f->DBGrid->actions()) EXPECT_NE(a->text(), S("Удалить оплату"));

    f->SpButtonJoinAll->trigger();
    ASSERT_TRUE(f->WaitLoaded());
    EXPECT_EQ(Numbers(f), QStringList());
    EXPECT_DOUBLE_EQ(f->LabBadSumma->Value(), 0);
    // An empty list does not show where the money went, so the joins are summed on the contract
    // itself: 11000 in all less the 3000 of ПП-204 leaves 8000 for these two payments.
    EXPECT_EQ(Row(S("select sum(j.summary) from in_payment_joins j join in_payments p on p.id = j.id_in_payments "
                    "join out_orgs_contracts c on c.id = j.id_out_orgs_contracts where p.number_doc in ('ПП-131', 'ПП-140') "
                    "and c.number_doc = 'Д-17/26'")),
              S("8000"));
    // An empty list: nothing to repair, nothing to open.
    g_alerts.clear();
    f->SpButtonJoinAll->trigger();
    f->SpButtonKart->trigger();
    EXPECT_EQ(g_alerts, (QStringList{S(" |Таблица пуста"), S(" |Таблица пуста, выбрать неоткуда")}));

    // Closing the check refreshes the card.
    card->Table()->Close();
    // The card's table was closed by hand just before, so finding it active again proves that
    // closing the check reloaded it.
    f->close();
    // Either state is accepted, since the refresh may still be running or may already have
    // finished.
    EXPECT_TRUE(card->InRefresh() || card->Table()->Active());
    WaitUntil([&] { return !card->InRefresh(); });
    EXPECT_TRUE(card->Table()->Active());
    card->close();
}

TEST_F(CheckPayWindowTest, CommandsOnAClosedListAndTheCardWithoutItsRight) {
    auto* f = dynamic_cast<TCheckPayTovarForm*>(FindProjectFormClass(S("TCheckPayTovarForm"))->Create(nullptr));
    f->show();
    g_alerts.clear();
    // The window is shown but Open has not been called. The expected messages below follow the
    // order of these triggers, and printing and the card each have their own wording.
    f->SpButtonJoin->trigger();
    f->SpButtonJoinAll->trigger();
    f->SpButtonClear->trigger();
    f->SpButtonPayDoc->trigger();
    f->SpButtonPrint->trigger();
    f->SpButtonKart->trigger();
    EXPECT_EQ(g_alerts, (QStringList{S(" |Таблица не открыта!"), S(" |Таблица не открыта!"), S(" |Таблица не открыта!"),
                                     S(" |Таблица не открыта!"), S(" |Данные не открыты"), S(" |Таблица не открыта, выбрать неоткуда")}));
    // The whole demo shop, incoming only: every row incoming.
    Exec(S("insert into in_payments (id_orgs, date_doc, number_doc, summary) select id, '2026-04-01', 'ПП-150', 10 from orgs where code = 'CL1'"));
    // An outgoing payment with the same organisation, date and sum gives the direction filter a
    // row to leave out.
    Exec(S("insert into out_payments (id_orgs, date_doc, number_doc, summary) select id, '2026-04-01', 'РП-150', 10 from orgs where code = 'CL1'"));
    f->EditPO->setCurrentIndex(cpIncoming);
    f->Open(0, 0);
    ASSERT_TRUE(f->WaitLoaded());
    // Without this check the loop below would pass on an empty list.
    ASSERT_GT(f->MainDS()->RecordCount(), 0);
    for (f->MainDS()->First(); !f->MainDS()->Eof(); f->MainDS()->Next())
        EXPECT_EQ(f->MainDS()->FieldByName(S("TYPE_PAY_NAME"))->AsString(), S("Входящая выплата"));
    // Another direction closes the list.
    f->EditPO->setCurrentIndex(cpOutgoing);
    EXPECT_FALSE(f->IsOpened());
    f->close();

    // The replaced check refuses only MONEYS:CARD and is installed before the form is created,
    // because the button's state is examined straight after creation.
    SetAccessRightCheck([](const QString& Key) { return Key != QLatin1String("MONEYS:CARD"); });
    auto* g = dynamic_cast<TCheckPayTovarForm*>(FindProjectFormClass(S("TCheckPayTovarForm"))->Create(nullptr));
    EXPECT_FALSE(g->SpButtonKart->isEnabled());
    g_alerts.clear();
    // Called directly because a disabled action ignores trigger(); this shows that ShowCard tests
    // the right itself.
    g->ShowCard();
    EXPECT_EQ(g_alerts, QStringList{S(" |Запрос картотеки контрагента закрыт для данной группы пользователей")});
    delete g;
}

TEST_F(CheckPayWindowTest, ClearRemovesWrongJoinsAndJoinRepairsTheCurrentPayment) {
    const int64_t hospital = One(S("select id from orgs where code = 'CL1'")).ToInt64();
    Exec(S("insert into in_payments (id_orgs, date_doc, number_doc, summary) select id, '2026-04-02', 'ПП-160', 100 from orgs where code = 'CL1'"));
    // The full 100 is joined to К-2026/2, so nothing is left unjoined and the payment is listed
    // for its wrong contract, like ПП-131.
    Exec(S("insert into in_payment_joins (id_in_payments, id_out_orgs_contracts, summary) select p.id, c.id, 100 from in_payments p, "
           "out_orgs_contracts c where p.number_doc = 'ПП-160' and c.number_doc = 'К-2026/2'"));
    auto* f = dynamic_cast<TCheckPayTovarForm*>(FindProjectFormClass(S("TCheckPayTovarForm"))->Create(nullptr));
    f->show();
    f->EditPO->setCurrentIndex(cpIncoming);
    f->SetIDORG(hospital);
    f->Open(0, 0);
    ASSERT_TRUE(f->WaitLoaded());
    // On success the data set stays on ПП-160, and the field reads and commands that follow work
    // on that current row. It has to be run again after each reload.
    auto find = [&] {
        for (f->MainDS()->First(); !f->MainDS()->Eof(); f->MainDS()->Next())
            if (f->MainDS()->FieldByName(S("NUMBER_DOC"))->AsString() == S("ПП-160")) return true;
        return false;
    };
    ASSERT_TRUE(find());
    EXPECT_EQ(f->MainDS()->FieldByName(S("SUMMARY_JOIN1"))->AsCurrency(), Currency::FromInt(100));
    // "Картотека": the hospital's card, loaded, on this payment (kind 200 + type 0), its period reaching back to it.
    const int64_t pay = f->MainDS()->FieldByName(S("ID"))->AsLargeInt();
    f->SpButtonKart->trigger();
    TMoneyOrgCardForm* card = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* c = dynamic_cast<TMoneyOrgCardForm*>(w); c && c->isVisible()) card = c;
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->OrgID(), hospital);
    EXPECT_EQ(card->CurrentID(), pay);
    EXPECT_EQ(card->CurrentKind(), 200);
    card->close();
    // Clearing removes the wrong join without making a new one: SUMMARY_JOIN1 goes from 100 to 0
    // and SUMMARY_BAD becomes 100, so the payment remains listed, now as unjoined.
    f->SpButtonClear->trigger();
    ASSERT_TRUE(f->WaitLoaded());
    ASSERT_TRUE(find());
    EXPECT_EQ(f->MainDS()->FieldByName(S("SUMMARY_JOIN1"))->AsCurrency(), Currency());
    EXPECT_EQ(f->MainDS()->FieldByName(S("SUMMARY_BAD"))->AsCurrency(), Currency::FromInt(100));
    // "Привязать" on it: joined to the hospital's open contract, gone from the list.
    f->SpButtonJoin->trigger();
    ASSERT_TRUE(f->WaitLoaded());
    EXPECT_FALSE(find());
    // Leaving the list only shows that the payment is no longer at fault; the query confirms that
    // the new join is on Д-17/26 and not on К-2026/2.
    EXPECT_EQ(Row(S("select c.number_doc from in_payment_joins j join in_payments p on p.id = j.id_in_payments "
                    "join out_orgs_contracts c on c.id = j.id_out_orgs_contracts where p.number_doc = 'ПП-160'")),
              S("Д-17/26"));
    f->close();
}
