// Contracts on the demo club from the main menu, as the merchandiser:
// "Справочники → Типовые договоры с покупателями" adds a type with two
// typical services lines; "Новый" of "Отчеты → Договоры с клиентами" makes a
// member's contract of that type (its lines and the reminders planned with
// it), which the outgoing invoice's contracts dialog then offers;
// "…Новый договор с поставщиком" saves a supplier contract with a bonus of
// 2.5 %; "…Спецификации договоров по услугам" shows the member's lines.
#include "club/ContractTypeElements.h"
#include "club/gui/ContractEditForms.h"
#include "club/gui/ContractServicesLinesForm.h"
#include "club/gui/ContractTypeForms.h"
#include "club/gui/ContractsOutForm.h"
#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "docs_common/ContractsForm.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/gui/RefForm.h"
#include "shell/MainForm.h"
#include "shell/Startup.h"
#include "shell/dbtests/DemoProgram.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>

namespace {
using namespace demotest;

// Follows contract data through the windows that create and use it, signed in as the club manager
// on a database filled once with the demo shop and club. A new contract type with two lines is the
// source of a member's contract, and that contract is then looked for in the invoice's dialog and
// in the services lines window. Results are mostly read back from the database with Row, while the
// type and contract ids found on the way feed the later queries. Editors are modal, so their
// handlers are registered before the command that opens them.
class MenuContractsTest : public TDemoMenuTest {
protected:
    // The club is the club manager's.
    QString User() const override { return QStringLiteral("Менеджер клуба"); }
    static void SetUpTestSuite() {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoClub(DB());
    }
    // An empty or missing value becomes "<null>", so a row that was not saved shows clearly in a
    // failure. Queries that join columns with || give null as soon as one of them is null, so they
    // come out as "<null>" too.
    static QString Row(const QString& Sql) {
        const Variant v = DM()->Statements().QueryValue(Sql);
        return v.IsEmptyOrNull() ? QStringLiteral("<null>") : v.ToString();
    }
    // Checks what a user needs in order to choose the command, as triggering an action from code
    // would not show that it is hidden from the menu. A failed check is recorded and the test goes
    // on.
    QAction* Command(const char* Name) {
        QAction* a = Main->Action(QString::fromLatin1(Name));
        EXPECT_TRUE(a && a->isVisible() && a->isEnabled()) << Name;
        return a;
    }
    // A typical services line added to the current type through its editor.
    void AddLine(tK5RefOutOrgsContractTypesForm* F, int64_t Service, double Price, int Quantity) {
        // The values are captured by copy, since the handler runs later, when DoAdd opens the
        // editor.
        OnModal<QDialog>([=](QDialog* d) {
            auto* e = dynamic_cast<TEditOrgsSpecSJForm*>(d);
            ASSERT_NE(e, nullptr);
            e->SetID_SERVICE_JOBS(Service);
            e->EditPrice->setValue(Price);
            e->EditQuantity->setText(QString::number(Quantity));
            e->findChild<QPushButton*>(QStringLiteral("BitBtnOk"))->click();
        });
        // The same DoAdd also adds a contract type, so the focus has to be on GridDetail for it to
        // add a line. The wait is there because focus may arrive only after events have been
        // processed.
        QMetaObject::invokeMethod(F, [F] { F->GridDetail->setFocus(); });
        ASSERT_TRUE(WaitFor([F] { return F->focusWidget() == F->GridDetail; }, 3000));
        F->DoAdd();
    }
};
}  // namespace

TEST_F(MenuContractsTest, ATypeAMembersContractFromItASupplierContractAndTheLines) {
    // Справочники → Типовые договоры с покупателями: "Добавить".
    Command("ActionRefOutOrgsContractTypes");
    auto* types = qobject_cast<tK5RefOutOrgsContractTypesForm*>(Main->ExecuteAction(QStringLiteral("ActionRefOutOrgsContractTypes")));
    ASSERT_NE(types, nullptr);
    // Not opening alone would also be true before loading has begun, so at least one finished read
    // is required as well.
    ASSERT_TRUE(WaitFor([&] { return types->ReadCount() > 0 && !types->IsOpening(); }));
    EXPECT_EQ(types->Table()->RecordCount(), 2);  // the demo's two types
    OnModal<TEditOutOrgsContractTypesForm>([](TEditOutOrgsContractTypesForm* e) {
        qobject_cast<QLineEdit*>(e->Control(QStringLiteral("NAME")))->setText(QStringLiteral("Полгода"));
        qobject_cast<QLineEdit*>(e->Control(QStringLiteral("DAYS")))->setText(QStringLiteral("182"));
        qobject_cast<QLineEdit*>(e->Control(QStringLiteral("SUMMARY")))->setText(QStringLiteral("19000"));
        qobject_cast<QLineEdit*>(e->Control(QStringLiteral("VISITORS_COUNT")))->setText(QStringLiteral("80"));
        GetElement(e->Control(QStringLiteral("ID_OUT_ORGS_CONTRACT_TYPES_GR")))->SetID(QStringLiteral("9751"));
        Shot(e, QStringLiteral("contract_type_editor.png"));
        e->OkButton()->click();
    });
    types->DoAdd();
    // Kept as text, because it is appended to SQL and passed to SetID as it is.
    const QString type = Row(QStringLiteral("select id from out_orgs_contract_types where name = 'Полгода'"));
    ASSERT_NE(type, QStringLiteral("<null>")) << alerts.join(u'\n').toStdString();
    ASSERT_TRUE(WaitFor([&] { return !types->IsOpening(); }));
    // Makes the new type current after the reload. AddLine adds to the current type, so without
    // this the lines could go to one of the demo's types.
    ASSERT_TRUE(types->Table()->Locate(QStringLiteral("ID"), Variant(type)));
    // Multiplied out, the lines give 1100 × 12 + 950 × 6 = 18900, not the type's 19000. The
    // contract is later expected to hold 19000, so its sum has to come from the type and not from
    // its lines.
    AddLine(types, 9741, 1100, 12);
    AddLine(types, 9742, 950, 6);
    EXPECT_EQ(Row(QStringLiteral("select count(*) from out_orgs_ctypes_spec_sj where id_out_orgs_contract_types = ") + type), QStringLiteral("2"));
    ASSERT_TRUE(WaitFor([&] { return types->TableDetail()->Active() && types->TableDetail()->RecordCount() == 2; }));
    Shot(types, QStringLiteral("contract_types.png"));
    types->close();

    // Отчеты → Договоры с клиентами, "Новый", for Борисов with that type.
    const int64_t member = 9722;
    OnModal<TEditContractOutForm>([&](TEditContractOutForm* e) {
        GetElement(e->EditOrg)->SetID(QString::number(member));
        // Checked before the test touches the field, so the editor must have filled in the manager
        // itself.
        EXPECT_EQ(GetElement(e->EditManager)->ID(), QStringLiteral("9701"));
        // The reminder dates checked below follow from this date. 1 December plus 5 and 15 days
        // gives the 6th and the 16th; plus 182 days it gives 1 June 2027, and 7 days earlier is 25
        // May.
        e->EditDateDoc->setDate(QDate(2026, 12, 1));
        e->Button1->click();
        GetElement(e->EditContractType)->SetID(type);
        // Nobody typed this number here: it must arrive from the type chosen on the line before.
        EXPECT_EQ(e->EditDaysEnd->text(), QStringLiteral("182"));
        e->EditNumberDoc->setText(QStringLiteral("К-2026/7"));
        Shot(e, QStringLiteral("contract_out_editor.png"));
        e->BtnOk->click();
    });
    Command("ActionContractsOut")->trigger();
    TContractsOutForm* journal = nullptr;
    // Triggering the action returns no window, so the journal is found among all widgets.
    for (QWidget* w : QApplication::allWidgets())
        if (auto* j = dynamic_cast<TContractsOutForm*>(w)) journal = j;
    ASSERT_NE(journal, nullptr);
    journal->ActionInsert->trigger();
    ASSERT_TRUE(WaitFor([journal] { return !journal->IsOpening(); }));
    const QString contract = Row(QStringLiteral("select id from out_orgs_contracts where number_doc = 'К-2026/7'"));
    ASSERT_NE(contract, QStringLiteral("<null>")) << alerts.join(u'\n').toStdString();
    // Six columns are joined into one string, so a single comparison covers them, here
    // 9722/9701/182/19000/80 and the type's id. The cast drops the decimals of the sum.
    EXPECT_EQ(Row(QStringLiteral("select id_orgs||'/'||id_manager||'/'||days_end||'/'||cast(summary as integer)||'/'||visitors_count||'/'||"
                                 "id_out_orgs_contract_types from out_orgs_contracts where id = ") + contract),
              QStringLiteral("%1/9701/182/19000/80/%2").arg(member).arg(type));
    // The inner query sorts by id, so the expected list also checks that the lines were copied in
    // the order they were added to the type.
    EXPECT_EQ(Row(QStringLiteral("select list(id_service_jobs, ',') from (select id_service_jobs from out_orgs_spec_sj "
                                 "where id_out_orgs_contracts = %1 order by id)").arg(contract)),
              QStringLiteral("9741,9742"));
    // The demo's reminders: the 5th and 15th day, the birthday (3 November),
    // every month, 7 days before the end (1 December + 182 days).
    EXPECT_EQ(Row(QStringLiteral("select list(code||' '||date_doc, '; ') from (select code, date_doc from contacts where "
                                 "id_out_orgs_contracts = %1 and code in ('DATESTART5','DATESTART15','DATEEND') order by date_doc)")
                      .arg(contract)),
              QStringLiteral("DATESTART5 2026-12-06; DATESTART15 2026-12-16; DATEEND 2027-05-25"));
    // The outgoing invoice's contracts dialog offers it.
    TGetContractsForm offer(false);
    // The dialog is never shown; choosing the client is enough to fill its list, in which the
    // contract must then be found.
    offer.SetOrg(member);
    EXPECT_TRUE(offer.Locate(contract.toLongLong()));

    // Справочники → Новый договор с поставщиком with a bonus of 2.5 %.
    const QString supplier = Row(QStringLiteral("select first 1 id from orgs where is_in_orgs = 1 order by id"));
    // The supplier is the first organisation marked as one, so no particular id is needed here.
    OnModal<TEditContractInForm>([&](TEditContractInForm* e) {
        GetElement(e->EditOrg)->SetID(supplier);
        e->EditNumberDoc->setText(QStringLiteral("П-2026/3"));
        e->EditBonusPercent->setValue(2.5);
        Shot(e, QStringLiteral("contract_in_editor.png"));
        e->BtnOk->click();
    });
    Command("ActionNewContractIn")->trigger();
    // The 2.5 entered comes back as "2.50", since the database writes the column with two
    // decimals.
    EXPECT_EQ(Row(QStringLiteral("select id_orgs||'/'||bonus_percent from in_orgs_contracts where number_doc = 'П-2026/3'")),
              supplier + QStringLiteral("/2.50"));

    // Справочники → Спецификации договоров по услугам: the member's contract.
    OnModal<TGetContractsForm>([&](TGetContractsForm* d) {
        // The client is chosen first, because the contract is looked up among that client's
        // contracts.
        d->SetOrg(member);
        ASSERT_TRUE(d->Locate(contract.toLongLong()));
        d->BtnOK->click();
    });
    Command("ActionOrgsSpecSJ")->trigger();
    TOrgsSpecSJForm* lines = nullptr;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* s = dynamic_cast<TOrgsSpecSJForm*>(w)) lines = s;
    ASSERT_NE(lines, nullptr);
    ASSERT_TRUE(WaitFor([lines] { return !lines->IsOpening() && lines->MainDS()->Active(); }));
    EXPECT_EQ(lines->windowTitle(), QStringLiteral("Спецификация: Борисов Константин Сергеевич (покупатель)"));
    // These are the two lines the contract took from its type.
    EXPECT_EQ(lines->MainDS()->RecordCount(), 2);
    Shot(lines, QStringLiteral("contract_services_lines.png"));
    lines->close();
    journal->close();
}
