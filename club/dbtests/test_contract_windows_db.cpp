// The contract windows used as a person would, offscreen on a fresh
// database: a contract type with a typical services line added in its
// directory, a member's client contract made from it (its lines, its
// reminders, and the outgoing invoice's contracts dialog offering it), a
// supplier contract with its bonus, the services lines window, and the
// freeze dialog.
#include "club/ContractTypeElements.h"
#include "club/dbtests/ClubDbFixture.h"
#include "club/gui/ContractEditForms.h"
#include "club/gui/ContractServicesLinesForm.h"
#include "club/gui/ContractTypeForms.h"
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "datamodule/DataModule.h"
#include "docs_common/ContractsForm.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/gui/ComboEdit.h"
#include "settings/MyDBIniFile.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>

namespace {
// The rows made here are shared by the tests below: 8001 is a manager, 8002 a client, 8003 a
// supplier, and 8011 and 8012 are services.
class ContractWindowsTest : public ClubDbTest {
public:
    static void SetUpTestSuite() {
        ClubDbTest::SetUpTestSuite();
        Exec(QStringLiteral("insert into orgs (id, name, is_agent) values (8001, 'Менеджер', 1)"));
        // The id_manager of 8001 is what the contract editor is later expected to fill in by
        // itself once this client is chosen.
        Exec(QStringLiteral("insert into orgs (id, name, is_out_orgs, id_manager) values (8002, 'Клиент клуба', 1, 8001)"));
        Exec(QStringLiteral("insert into orgs (id, name, is_in_orgs) values (8003, 'Поставщик тренажёров', 1)"));
        Exec(QStringLiteral("insert into service_jobs (id, name) values (8011, 'Йога')"));
        Exec(QStringLiteral("insert into service_jobs (id, name) values (8012, 'Сауна')"));
    }

protected:
    void TearDown() override {
        // The runner set by a test may hold references to that test's local variables. It has to
        // be cleared here, or a later contract editor would call it after those variables are
        // gone.
        SetContractEditorRunner({});
        ClubDbTest::TearDown();
    }
};
}  // namespace

TEST_F(ContractWindowsTest, ATypeWithALineThenAMembersContractFromIt) {
    // "Справочники → Типовые договоры с покупателями": a type, then its line.
    auto* types = OpenWindow<tK5RefOutOrgsContractTypesForm>("tK5RefOutOrgsContractTypesForm");
    // The handler must be in place before DoAdd(), since it is what fills and accepts the dialog
    // that DoAdd() opens.
    OnNextModal([](QWidget* w) {
        Fill(w, QStringLiteral("NAME"), QStringLiteral("Квартал"));
        Fill(w, QStringLiteral("DAYS"), QStringLiteral("90"));
        Fill(w, QStringLiteral("SUMMARY"), QStringLiteral("9000"));
        Fill(w, QStringLiteral("VISITORS_COUNT"), QStringLiteral("40"));
        // A typed 0 must be stored as 0, while the minimum, which is not touched, must stay null.
        // The query below tells them apart as "0" and "-".
        Fill(w, QStringLiteral("MAX_SLEEP_DAYS"), QStringLiteral("0"));
        w->findChild<QTimeEdit*>(QStringLiteral("EditStartTime"))->setTime(QTime(8, 0));
        static_cast<QDialog*>(w)->accept();
    }, "TEditOutOrgsContractTypesForm");
    types->DoAdd();
    const QString type = Row(QStringLiteral("select id from out_orgs_contract_types where name = 'Квартал'"));
    ASSERT_NE(type, QStringLiteral("<null>"));
    // In SQL, joining a null makes the whole text null, so the two columns expected to be empty go
    // through coalesce.
    EXPECT_EQ(Row(QStringLiteral("select days||'/'||cast(summary as integer)||'/'||visitors_count||'/'||max_sleep_days||'/'||"
                                 "coalesce(min_sleep_days,'-')||'/'||time_start||'/'||coalesce(time_end,'-') from out_orgs_contract_types where id = ") + type),
              QStringLiteral("90/9000/40/0/-/08:00:00.0000/-"));
    // The window loads its list in the background, so the new type can be looked up only after
    // loading has ended.
    ASSERT_TRUE(WaitFor([&] { return !types->IsOpening(); }));
    ASSERT_TRUE(types->Table()->Locate(QStringLiteral("ID"), Variant(type)));
    // DoUpdate() acts on the grid that has the focus. Without moving it to the detail grid, and
    // waiting until it is there, the call would not reach the services lines.
    types->GridDetail->setFocus();
    types->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return types->focusWidget() == types->GridDetail; }, 2000));
    // A line without a service is refused and the editor shown again.
    int shown = 0;
    // A std::function is used because the handler refers to itself: it has to register again for
    // the second showing of the editor.
    std::function<void(QWidget*)> line = [&](QWidget* w) {
        auto* e = dynamic_cast<TEditOrgsSpecSJForm*>(w);
        ASSERT_NE(e, nullptr);
        // The first showing is accepted with nothing filled in and is refused. The second sets the
        // service, price and quantity and goes through.
        if (++shown == 2) {
            e->SetID_SERVICE_JOBS(8011);
            e->EditPrice->setValue(650);
            e->EditQuantity->setText(QStringLiteral("12"));
        }
        // Registered before accept(), so that the handler is ready when the editor comes up again
        // after the refusal.
        if (shown == 1) OnNextModal(line);
        e->accept();
    };
    OnNextModal(line);
    types->DoUpdate();  // with no line yet: the add dialog
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(g_alerts.join(u'\n').contains(QStringLiteral("Необходимо указать услугу")));
    // A single entry in the list also shows that the refused attempt left no row behind.
    EXPECT_EQ(Row(QStringLiteral("select list(id_service_jobs||':'||cast(price as integer)||':'||quantity) from out_orgs_ctypes_spec_sj "
                                 "where id_out_orgs_contract_types = ") + type),
              QStringLiteral("8011:650:12"));
    // A second line straight in the table: the type now has two.
    Exec(QStringLiteral("insert into out_orgs_ctypes_spec_sj (id_out_orgs_contract_types, id_service_jobs, price, quantity) values (%1, 8012, 300, 0)").arg(type));
    types->close();

    // The member's contract of that type: first without a date (refused,
    // shown again), then with the type chosen, which fills term, sum, visits
    // and hours; the client's manager comes with the client.
    dm->Ini()->SetAddContactDogDay5(true);
    // Reminder settings are switched on before the contract is saved, because the reminders are
    // made along with it. Only the one for day 5 is checked below.
    dm->Ini()->SetAddContactDogEveryMonth(true);
    int runs = 0;
    // The runner takes the place of the user at the contract editor: it receives the form, fills
    // it, and returns true for accept or false for cancel. It is called again when the accepted
    // data are refused.
    SetContractEditorRunner([&](TEditContractBaseForm& f) {
        auto& out = static_cast<TEditContractOutForm&>(f);
        if (++runs == 1) {
            GetElement(out.EditOrg)->SetID(QStringLiteral("8002"));
            // 1 January 1900 stands for an empty date here, so accepting the form must bring the
            // warning about the contract date.
            out.EditDateDoc->setDate(QDate(1900, 1, 1));
            return true;
        }
        // The client was set in the first run, so this also shows that the form keeps its values
        // after a refusal.
        EXPECT_EQ(GetElement(out.EditManager)->ID(), QStringLiteral("8001"));
        out.EditDateDoc->setDate(QDate(2026, 3, 2));
        // The button copies the contract date into the start date, from which the reminder date is
        // counted.
        out.Button1->click();
        EXPECT_EQ(out.EditDateStart->date(), QDate(2026, 3, 2));
        // Choosing the type fills the fields at once, so the checks follow directly: 90 days, sum
        // 9000, 40 visits. The type has a start time but no end time, hence one box is ticked and
        // the other is not.
        GetElement(out.EditContractType)->SetID(type);
        EXPECT_EQ(out.EditDaysEnd->text(), QStringLiteral("90"));
        EXPECT_EQ(out.EditSummary->text(), QStringLiteral("9000,00"));
        EXPECT_EQ(out.EditVisitorsCount->text(), QStringLiteral("40"));
        EXPECT_TRUE(out.StartTime.Check->isChecked());
        EXPECT_FALSE(out.EndTime.Check->isChecked());
        out.EditNumberDoc->setText(QStringLiteral("К-1"));
        return true;
    });
    const int64_t id = EditContractOut(true, 0, 0);
    ASSERT_NE(id, 0);
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(g_alerts.join(u'\n').contains(QStringLiteral("Необходимо указать дату договора")));
    const QString w = QString::number(id);
    EXPECT_EQ(Row(QStringLiteral("select id_orgs||'/'||id_manager||'/'||days_end||'/'||cast(summary as integer)||'/'||visitors_count||'/'||"
                                 "time_start||'/'||date_start from out_orgs_contracts where id = ") + w),
              QStringLiteral("8002/8001/90/9000/40/08:00:00.0000/2026-03-02"));
    // Both lines of the type, the one typed in the editor and the one inserted by SQL, must have
    // been copied into the contract.
    EXPECT_EQ(Row(QStringLiteral("select count(*) from out_orgs_spec_sj where id_out_orgs_contracts = ") + w), QStringLiteral("2"));
    // Five days after the start on 2 March is 7 March.
    EXPECT_EQ(Row(QStringLiteral("select count(*) from contacts where id_out_orgs_contracts = %1 and code = 'DATESTART5' and date_doc = '2026-03-07'").arg(id)),
              QStringLiteral("1"));
    // The outgoing invoice's contracts dialog offers it.
    TGetContractsForm choose(false);
    choose.SetOrg(8002);
    EXPECT_TRUE(choose.Locate(id));

    // Opened again: the stored values stay although the type is set.
    Exec(QStringLiteral("update out_orgs_contracts set days_end = 45, summary = 100 where id = ") + w);
    // The row now holds 45 and 100, unlike the type's 90 and 9000, so an editor that applied the
    // type again on opening would be noticed.
    SetContractEditorRunner([&](TEditContractBaseForm& f) {
        auto& out = static_cast<TEditContractOutForm&>(f);
        EXPECT_EQ(out.EditDaysEnd->text(), QStringLiteral("45"));
        EXPECT_EQ(out.EditSummary->text(), QStringLiteral("100,00"));
        // The client of a stored contract cannot be changed.
        EXPECT_FALSE(out.EditOrg->isEnabled());
        return false;
    });
    // Cancelling gives 0 instead of the contract's id.
    EXPECT_EQ(EditContractOut(false, 8002, id), 0);

    // The services lines window: one added, one changed, one deleted.
    auto* lines = new TOrgsSpecSJForm;
    // The side and the contract are set before Open(), which loads the lines for them.
    lines->SetIsIn(false);
    lines->SetID(id);
    EXPECT_TRUE(lines->windowTitle().startsWith(QStringLiteral("Спецификация: Клиент клуба (покупатель)")));
    lines->Open(0, 0);
    ASSERT_TRUE(WaitFor([&] { return !lines->IsOpening(); }));
    ASSERT_EQ(lines->MainDS()->RecordCount(), 2);
    // ShowEditor replaces the modal dialog; returning true accepts what was entered.
    lines->ShowEditor = [](TEditOrgsSpecSJForm& e) {
        e.SetID_SERVICE_JOBS(8012);
        e.EditPrice->setValue(250);
        e.EditQuantity->setText(QStringLiteral("0"));
        return true;
    };
    lines->ActionInsertExecute();
    EXPECT_EQ(lines->MainDS()->RecordCount(), 3);
    // After the insert the new line is the current one, so its id can be read from the data set,
    // and the edit and delete below act on the same line.
    const int64_t added = lines->MainDS()->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    // A quantity entered as 0 is stored as null, which the query shows as "-".
    EXPECT_EQ(Row(QStringLiteral("select coalesce(quantity,'-')||'/'||cast(price as integer) from out_orgs_spec_sj where id = %1").arg(added)),
              QStringLiteral("-/250"));
    lines->ShowEditor = [](TEditOrgsSpecSJForm& e) {
        // Finding service 8012 with the editor just opened shows that it was loaded from the line
        // added above.
        EXPECT_EQ(e.ID_SERVICE_JOBS(), 8012);
        e.EditQuantity->setText(QStringLiteral("5"));
        return true;
    };
    lines->ActionEditExecute();
    EXPECT_EQ(lines->MainDS()->RecordCount(), 3);
    EXPECT_EQ(lines->MainDS()->FieldByName(QStringLiteral("QUANTITY"))->AsInteger(), 5);
    // The answer is yes only to this exact question; with any other wording the line would stay
    // and the count below would fail.
    lines->Confirm = [](const QString& q) { return q == QStringLiteral("Удалить запись?"); };
    // Emptied first, so that the message checked next can only come from this deletion.
    g_alerts.clear();
    lines->ActionDeleteExecute();
    EXPECT_EQ(lines->MainDS()->RecordCount(), 2);
    EXPECT_TRUE(g_alerts.join(u'\n').contains(QStringLiteral("Позиция удалена")));
    EXPECT_EQ(Row(QStringLiteral("select count(*) from out_orgs_spec_sj where id = %1").arg(added)), QStringLiteral("0"));
    lines->close();
}

TEST_F(ContractWindowsTest, ASupplierContractWithItsBonus) {
    SetContractEditorRunner([](TEditContractBaseForm& f) {
        auto& in = static_cast<TEditContractInForm&>(f);
        EXPECT_FALSE(in.EditOrg->isEnabled());
        // The leading space is deliberate: the number is stored as typed, and the brackets in the
        // query make the space visible.
        in.EditNumberDoc->setText(QStringLiteral(" ПТ-5"));
        in.EditDateEnd->setDate(QDate(2026, 12, 31));
        // An end date and a number of days are both given, and both must be stored as entered,
        // neither worked out from the other.
        in.EditDaysEnd->setText(QStringLiteral("30"));
        in.EditBonusPercent->setValue(2.5);
        in.EditMDLP_CONTRACT_TYPE->setCurrentIndex(1);
        return true;
    });
    // The supplier is passed in with contract id 0, which makes a new contract for a fixed
    // supplier. That is why the runner finds the supplier field disabled.
    const int64_t id = EditContractIn(false, 8003, 0);
    ASSERT_NE(id, 0);
    EXPECT_EQ(Row(QStringLiteral("select '['||number_doc||']'||bonus_percent||'/'||date_end||'/'||days_end||'/'||mdlp_contract_type||'/'||id_orgs "
                                 "from in_orgs_contracts where id = %1").arg(id)),
              QStringLiteral("[ ПТ-5]2.50/2026-12-31/30/1/8003"));
    // The account buttons without a supplier or a storage warn.
    TEditContractInForm f;
    g_alerts.clear();
    f.EditShetAccountsButtonClick();
    f.EditShetAccountsStorageButtonClick();
    // The whole list is compared, so exactly these two warnings must appear, in the order of the
    // two calls.
    EXPECT_EQ(g_alerts, (QStringList{QStringLiteral(" |Не указан контрагент"), QStringLiteral(" |Не указан наш склад/внутр.предприятие")}));
    // A contract dated before the edit limit: "Принять" disabled when opened.
    dm->Ini()->SetMinDateDocsEdit(Now() + 10);
    // The limit lies ten days after now, which puts the contract made above before it. The runner
    // only looks at the button and cancels.
    SetContractEditorRunner([](TEditContractBaseForm& f) {
        EXPECT_FALSE(f.BtnOk->isEnabled());
        return false;
    });
    EXPECT_EQ(EditContractIn(false, 8003, id), 0);
    // The limit is put back to 0 so that it does not carry over into later contract editing.
    dm->Ini()->SetMinDateDocsEdit(0);
}

TEST_F(ContractWindowsTest, TheFreezeDialogKeepsItsDatesInStep) {
    TEditOutOrgsSleepForm f;
    f.EditDAte->setDate(QDate(2026, 3, 10));
    f.EditDays->setValue(7);
    // Both the first and the last day count: 10 March plus 7 days minus 1 is 16 March.
    EXPECT_EQ(f.EditMaxDate->date(), QDate(2026, 3, 16));
    f.EditMaxDate->setDate(QDate(2026, 3, 20));
    // Counted the other way, from the 10th to the 20th inclusive is 11 days.
    EXPECT_EQ(f.EditDays->value(), 11);
    f.EditMaxDate->setDate(QDate(2026, 3, 5));
    // An end before the start would give 5 - 10 + 1 = -4 days, which is held at 0. The end date is
    // then worked out again from 0 days and lands on 9 March, the day before the start.
    EXPECT_EQ(f.EditDays->value(), 0);
    EXPECT_EQ(f.EditMaxDate->date(), QDate(2026, 3, 9));
}
