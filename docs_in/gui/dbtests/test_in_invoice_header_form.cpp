// The second half of the incoming invoice header on the demo shop: the
// supplier's seasonal payment term, the term in days against the deadline,
// the consignor's manager, the supplier contract, the source of financing
// kept by the save, and the choice of an invoice from the register.
#include "core/ClientDataSet.h"
#include "core/Currency.h"
#include "core/DateTime.h"
#include "docs_common/ContractsForm.h"
#include "docs_common/EmptyDateEdit.h"
#include "docs_in/gui/dbtests/InInvoiceFormFixture.h"
#include "docs_in/gui/InInvoiceForm.h"
#include "refbooks/gui/ComboEdit.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

TEST(InInvoiceSeasonTerm, SummerFromItsStartUpToTheWinterStart)
{
    struct Case {
        QDate Today;
        int WD, WM, SD, SM;
        int Expected;
    };
    // Summer term 30, winter term 45.
    const Case cases[] = {
        {QDate(2026, 1, 10), 0, 0, 0, 0, 30},   // no seasons: summer
        {QDate(2026, 1, 10), 0, 10, 1, 4, 30},  // no winter day: summer
        {QDate(2026, 7, 10), 1, 10, 0, 4, 45},  // no summer day: winter
        {QDate(2026, 4, 1), 1, 10, 1, 4, 30},   // the summer's first day
        {QDate(2026, 3, 31), 1, 10, 1, 4, 45},
        {QDate(2026, 9, 30), 1, 10, 1, 4, 30},
        {QDate(2026, 10, 1), 1, 10, 1, 4, 45},  // the winter's first day
        {QDate(2026, 4, 14), 20, 10, 15, 4, 45},
        {QDate(2026, 10, 19), 20, 10, 15, 4, 30},
        {QDate(2026, 12, 31), 1, 10, 1, 4, 45},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TInInvoiceForm::SeasonPayTerm(c.Today, 30, 45, c.WD, c.WM, c.SD, c.SM), c.Expected)
            << c.Today.toString(Qt::ISODate).toStdString() << " " << c.WD << "." << c.WM << " " << c.SD << "." << c.SM;
}

class InInvoiceHeaderTest : public InInvoiceFormTest {
protected:
    int64_t Org(const char* Code) { return Id(QStringLiteral("select id from orgs where code = '%1'").arg(QLatin1String(Code))); }
    std::unique_ptr<TInInvoiceForm> NewInvoice()
    {
        std::unique_ptr<TInInvoiceForm> f(NewForm());
        f->Action("ActionNew")->trigger();
        EXPECT_TRUE(f->IsOpened()) << prompt.Alerts.join('\n').toStdString();
        f->SetIDDocReason(Id(QStringLiteral("select id from doc_reasons where code = 'IN'")));
        return f;
    }
};

TEST_F(InInvoiceHeaderTest, PaymentTermInDaysAndDeadlineFollowEachOther)
{
    auto f = NewInvoice();
    f->EditDateDoc->setDate(QDate(2026, 3, 1));
    f->editSrokDays->setText(QStringLiteral("30"));
    EXPECT_EQ(DateTimeToQDate(f->SROKEdit->Value()), QDate(2026, 3, 31));
    EXPECT_TRUE(f->DocIsChanged());
    // A new document date moves the deadline with it.
    f->EditDateDoc->setDate(QDate(2026, 3, 2));
    EXPECT_EQ(DateTimeToQDate(f->SROKEdit->Value()), QDate(2026, 4, 1));
    // A deadline before the document gives negative days.
    f->SROKEdit->SetValue(QDateToDateTime(QDate(2026, 2, 25)));
    EXPECT_EQ(f->editSrokDays->text(), QStringLiteral("-5"));
    f->SROKEdit->SetValue(0);
    EXPECT_TRUE(f->editSrokDays->text().isEmpty());
    f->editSrokDays->setText(QStringLiteral("10"));
    f->editSrokDays->clear();
    EXPECT_EQ(f->SROKEdit->Value(), 0);
}

TEST_F(InInvoiceHeaderTest, SupplierGivesItsSeasonTermAndManagerConsignorItsOwn)
{
    dm()->FIni()->WriteInteger(QStringLiteral("common"), QStringLiteral("winterbeginday"), 0);
    auto f = NewInvoice();
    // Протек: 14 days in summer, 21 in winter; with no seasons set, summer.
    f->SetIDOrg(Org("SUP1"));
    EXPECT_EQ(f->editSrokDays->text(), QStringLiteral("14"));
    EXPECT_EQ(DateTimeToQDate(f->SROKEdit->Value()), f->EditDateDoc->date().addDays(14));
    // A consignor without a manager keeps the manager; Катрен brings Иванова.
    const int64_t ivanova = Org("CC1");
    f->Doc().Header.IDOrgsAgent = 0;
    f->EditConsignorUserVibor();
    EXPECT_EQ(f->Doc().Header.IDOrgsAgent, 0);
    ASSERT_TRUE(f->EditConsignor->isEnabled());
    // Choose the consignor through its element, as the directory does.
    TznRefElement* consignor = GetElement(f->EditConsignor);
    ASSERT_NE(consignor, nullptr);
    consignor->SetIDInt(Org("SUP2"));
    EXPECT_EQ(f->Doc().Header.IDOrgsConsignor, Org("SUP2"));
    EXPECT_EQ(f->Doc().Header.IDOrgsAgent, ivanova);
    EXPECT_EQ(f->EditManager->text(), QStringLiteral("Иванова Мария Петровна"));

    // The source of financing, the consignor, the manager and the deadline are saved and read back.
    GetElement(f->EditFinance)->SetIDInt(Org("CL1"));
    AddRow(f.get(), "0101001", "2", 12);
    TDataSet& ds = f->Doc().TaThis;
    ASSERT_TRUE(f->SaveInvoice()) << prompt.Alerts.join('\n').toStdString();
    const int64_t id = f->GetActiveID();
    TClientDataSet row;
    dm()->Statements().ReadQuery(&row, QStringLiteral("select id_orgs_source_of_finance, id_orgs_consignor, id_orgs_agent, pay_deadline "
                                                      "from in_invoices where id = :id"),
                                 {Variant(id)});
    ASSERT_FALSE(row.IsEmpty());
    EXPECT_EQ(row.Fields(0)->AsLargeInt(), Org("CL1"));
    EXPECT_EQ(row.Fields(1)->AsLargeInt(), Org("SUP2"));
    EXPECT_EQ(row.Fields(2)->AsLargeInt(), ivanova);
    EXPECT_EQ(DateTimeToQDate(row.Fields(3)->AsDateTime()), f->EditDateDoc->date().addDays(14));
    EXPECT_EQ(f->editSrokDays->text(), QStringLiteral("14"));
    EXPECT_EQ(f->EditFinance->text(), QStringLiteral("ГБУЗ «Городская больница №3»"));
    // A stored invoice keeps its term when its supplier changes.
    f->SetIDOrg(Org("SUP2"));
    EXPECT_EQ(f->editSrokDays->text(), QStringLiteral("14"));
    f->CloseInvoice(true);
    EXPECT_TRUE(f->EditFinance->text().isEmpty());
    EXPECT_TRUE(f->editSrokDays->text().isEmpty());
    EXPECT_FALSE(f->EditManager->isEnabled());
}

TEST_F(InInvoiceHeaderTest, ShippingAndAcceptanceFollowTheirCheckMarksAndAreSaved)
{
    Exec(QStringLiteral("update orgs set mdlp_sent_type = 1 where code = 'SUP2'"));
    auto f = NewInvoice();
    f->EditDateDoc->setDate(QDate(2026, 3, 1));
    ASSERT_TRUE(f->CheckShipping->isEnabled());
    // Not shipped: no date; shipped again: the document date, which it then follows.
    if (f->CheckShipping->isChecked()) f->CheckShipping->click();
    EXPECT_EQ(f->EditDateShipping->Value(), 0);
    EXPECT_EQ(f->Doc().Header.DateShipping, 0);
    f->CheckShipping->click();
    EXPECT_EQ(DateTimeToQDate(f->EditDateShipping->Value()), QDate(2026, 3, 1));
    f->EditDateDoc->setDate(QDate(2026, 3, 3));
    EXPECT_EQ(DateTimeToQDate(f->Doc().Header.DateShipping), QDate(2026, 3, 3));
    // Accepted today; unchecked: no date.
    f->CheckDTAccepted->click();
    EXPECT_EQ(DateTimeToQDate(f->EditDTAccepted->Value()), QDate::currentDate());
    f->CheckDTAccepted->click();
    EXPECT_EQ(f->EditDTAccepted->Value(), 0);
    f->EditDTAccepted->SetValue(QDateToDateTime(QDate(2026, 3, 4)));
    EXPECT_TRUE(f->CheckDTAccepted->isChecked());
    // The supplier's acceptance of marked goods.
    f->SetIDOrg(Org("SUP2"));
    EXPECT_EQ(f->LabSentTypeORG->text(), QStringLiteral("Обратный"));
    AddRow(f.get(), "0101001", "1", 3);
    TDataSet& ds = f->Doc().TaThis;
    ASSERT_TRUE(f->SaveInvoice()) << prompt.Alerts.join('\n').toStdString();
    TClientDataSet row;
    dm()->Statements().ReadQuery(&row, QStringLiteral("select date_shipping, dt_accepted from in_invoices where id = :id"),
                                 {Variant(f->GetActiveID())});
    EXPECT_EQ(DateTimeToQDate(row.Fields(0)->AsDateTime()), QDate(2026, 3, 3));
    EXPECT_EQ(DateTimeToQDate(row.Fields(1)->AsDateTime()), QDate(2026, 3, 4));
    EXPECT_TRUE(f->CheckShipping->isChecked());
    EXPECT_EQ(f->LabSentTypeORG->text(), QStringLiteral("Обратный"));
    Exec(QStringLiteral("update orgs set mdlp_sent_type = null where code = 'SUP2'"));
}

TEST_F(InInvoiceHeaderTest, SupplierListFollowsTheReasonsInvoiceType)
{
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    TznRefElement* org = GetElement(f->EditOrg);
    ASSERT_NE(org, nullptr);
    for (const auto& [reason, filter] : {std::pair{"MOVE", "FILTERISSTORAGE"}, std::pair{"RETIN", "FILTERISOUTORGS"},
                                         std::pair{"IN", "FILTERISINORGS"}}) {
        f->SetIDDocReason(Id(QStringLiteral("select id from doc_reasons where code = '%1'").arg(QLatin1String(reason))));
        EXPECT_EQ(org->GetDefaultSelectFilterActions(), QStringList{QString::fromLatin1(filter)}) << reason;
    }
}

TEST_F(InInvoiceHeaderTest, ContractNeedsASupplierAndShowsTheChosenOne)
{
    auto f = NewInvoice();
    int asked = 0;
    const int64_t contract = Id(QStringLiteral("select first 1 id from in_orgs_contracts where number_doc = 'П-3/26'"));
    ASSERT_NE(contract, 0);
    f->SelectContract = [&](int64_t Org, int64_t Current) {
        ++asked;
        EXPECT_EQ(Org, this->Org("SUP1"));
        EXPECT_EQ(Current, 0);
        return contract;
    };
    f->Action(QStringLiteral("EditContractsButton"))->trigger();
    EXPECT_TRUE(Alerted(QStringLiteral("Не указан контрагент")));
    EXPECT_EQ(asked, 0);
    f->SetIDOrg(Org("SUP1"));
    f->Action(QStringLiteral("EditContractsButton"))->trigger();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(f->Doc().Header.IDContracts, contract);
    EXPECT_EQ(f->EditContracts->text(), QStringLiteral("П-3/26 (поставка лекарственных средств) от 15.01.2026"));

    // The dialog lists the supplier's contracts only, and the current one is made current.
    TGetContractsInForm dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Договоры с поставщиками"));
    dlg.SetOrg(Org("SUP1"));
    ASSERT_EQ(dlg.Query.RecordCount(), 1);
    EXPECT_TRUE(dlg.Locate(contract));
    dlg.SetOrg(Org("SUP3"));
    EXPECT_TRUE(dlg.Query.IsEmpty());
}

TEST_F(InInvoiceHeaderTest, RegisterPickAsksToSaveFirstAndOpensTheChosenInvoice)
{
    const int64_t stored = Id(QStringLiteral("select first 1 id from in_invoices order by id"));
    ASSERT_NE(stored, 0);
    auto f = NewInvoice();
    f->SetIDOrg(Org("SUP1"));
    ASSERT_TRUE(f->DocIsChanged());
    int64_t chosen = 0;
    f->SelectFromRegister = [&](int64_t Storage, TDateTime, int64_t Current) {
        EXPECT_EQ(Storage, this->Storage());
        EXPECT_EQ(Current, 0);
        return chosen;
    };
    // Nothing chosen: nothing happens.
    f->Action(QStringLiteral("EditNumberDocButton"))->trigger();
    EXPECT_TRUE(f->IsOpened());
    EXPECT_EQ(f->GetActiveID(), 0);
    // "Отменить" on the save question keeps the new invoice.
    chosen = stored;
    saveAnswer = 5;
    f->Action(QStringLiteral("EditNumberDocButton"))->trigger();
    EXPECT_EQ(prompt.Questions.last(), QStringLiteral("Сохранить изменения в накладной?"));
    EXPECT_EQ(f->GetActiveID(), 0);
    EXPECT_TRUE(f->DocIsChanged());
    // Dropping the changes opens the chosen one.
    saveAnswer = 2;
    f->Action(QStringLiteral("EditNumberDocButton"))->trigger();
    EXPECT_EQ(f->GetActiveID(), stored);
    EXPECT_FALSE(f->DocIsChanged());
    // Closed: the button still picks.
    f->CloseInvoice(true);
    f->Action(QStringLiteral("EditNumberDocButton"))->trigger();
    EXPECT_EQ(f->GetActiveID(), stored);
}

}  // namespace
