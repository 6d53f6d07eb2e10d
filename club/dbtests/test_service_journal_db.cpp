// The service journal on a fresh database: the list for a table of filters,
// the participant's save refused for a client twice and for a services line
// without units left (checked again under the line's lock), a new event and
// its participant in one transaction, cancel and delete refused while a
// payment is joined, and the window used as a receptionist would: a
// participant booked on a contract's services line through "...", an event
// cancelled and greyed, the contracts journal's "Журнал услуг".
#include "club/ServiceJobJournal.h"
#include "club/dbtests/ClubDbFixture.h"
#include "club/gui/ContractsOutForm.h"
#include "club/gui/SelectContractOutForm.h"
#include "club/gui/ServiceJobEditDialogs.h"
#include "club/gui/ServiceJobJournalForm.h"
#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/gui/SmallComponents.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "docs_common/EmptyDateEdit.h"
#include "goods/ListRowRefresh.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/gui/ComboEdit.h"
#include "reports/manager/RepoManager.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QSpinBox>
#include <QTimeEdit>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace {
const QDate kDay(2026, 3, 10);

class ServiceJournalTest : public ClubDbTest {
public:
    static void SetUpTestSuite() {
        ClubDbTest::SetUpTestSuite();
        for (const char* sql : {
                 "insert into orgs (id, name, is_performer) values (8101, 'Тренер Первый', 1)",
                 "insert into orgs (id, name, is_performer) values (8102, 'Тренер Второй', 1)",
                 "insert into orgs (id, name, is_out_orgs) values (8111, 'Иванова Анна', 1)",
                 "insert into orgs (id, name, is_out_orgs) values (8112, 'Петров Борис', 1)",
                 "insert into orgs (id, name, is_out_orgs) values (8113, 'Сидорова Вера', 1)",
                 "insert into service_job_types (id, name) values (8121, 'Групповые')",
                 "insert into service_job_types (id, name) values (3000000001, 'Персональные')",
                 "insert into service_jobs (id, name, id_service_job_types, price, id_performer) values (8131, 'Йога', 8121, 500, 8101)",
                 "insert into service_jobs (id, name, id_service_job_types, price, id_performer, is_personal) values (8132, 'Бокс', 3000000001, 900, 8102, 1)",
                 "insert into service_job_tmpl (id, id_service_jobs, week_day, time_start, duration, id_orgs) values (8141, 8132, 2, '12:00', 60, 8113)",
                 "insert into out_orgs_contracts (id, id_orgs, date_doc, number_doc, date_start, days_end, summary, comments) values "
                 "(8151, 8111, '2026-03-01', 'А-1', '2026-03-02', 365, 10000, 'годовой')",
                 "insert into out_orgs_spec_sj (id, id_out_orgs_contracts, id_service_jobs, price, quantity) values (8161, 8151, 8131, 450, 2)",
                 "insert into out_orgs_spec_sj (id, id_out_orgs_contracts, id_service_jobs, price, quantity) values (8162, 8151, 8132, 800, 5)",
                 // Events: yoga on the 9th, 10th (cancelled) and 11th, boxing on the 10th.
                 "insert into service_job_journal (id, date_doc, time_start, id_service_jobs, id_performer, clients_count) values (8171, '2026-03-09', '09:00', 8131, 8101, 3)",
                 "insert into service_job_journal (id, date_doc, time_start, id_service_jobs, id_performer, cancelled_dt) values (8172, '2026-03-10', '09:00', 8131, 8101, '2026-03-01 10:00')",
                 "insert into service_job_journal (id, date_doc, time_start, id_service_jobs, id_performer) values (8173, '2026-03-10', '12:00', 8132, 8102)",
                 "insert into service_job_journal (id, date_doc, time_start, id_service_jobs, id_performer, fixed_clients_count) values (8174, '2026-03-11', '09:00', 8131, 8101, 5)",
                 "insert into service_job_journal_cl (id, id_service_job_journal, id_orgs, summary, id_out_orgs_contracts, id_out_orgs_spec_sj) values (8181, 8171, 8111, 450, 8151, 8161)",
                 "insert into service_job_journal_cl (id, id_service_job_journal, id_orgs, summary) values (8182, 8171, 8112, 500)",
                 "insert into service_job_journal_cl (id, id_service_job_journal, id_orgs, summary) values (8183, 8173, 8112, 900)",
             })
            Exec(S(sql));
    }

protected:
    TStatements& St() { return dm->Statements(); }

    // The IDs the statement lists for F, in its order.
    QString ListOf(const TServiceJobJournalFilter& F) {
        const TServiceJobSQL q = BuildServiceJobJournalSQL(F, dm->GetFieldsSQL(S("SERVICE_JOBS"), {}, false, S("SJ"), S("SJ")));
        TClientDataSet ds;
        St().ReadQueryByName(&ds, ListStatementFor(q.Text, 0, S("sjj")), q.Names, q.Values);
        QStringList ids;
        for (ds.First(); !ds.Eof(); ds.Next()) ids << ds.FieldByName(S("ID"))->AsString();
        return ids.join(u',');
    }
};
}  // namespace

TEST_F(ServiceJournalTest, TheListFollowsEveryFilter) {
    struct Case {
        const char* name;
        std::function<void(TServiceJobJournalFilter&)> set;
        const char* ids;
    };
    const Case cases[] = {
        {"all", [](TServiceJobJournalFilter& f) { f.Status = 0; }, "8171,8172,8173,8174"},
        {"active", [](TServiceJobJournalFilter&) {}, "8171,8173,8174"},
        {"cancelled", [](TServiceJobJournalFilter& f) { f.Status = 2; }, "8172"},
        {"reverse", [](TServiceJobJournalFilter& f) { f.Order = 1; }, "8174,8173,8171"},
        {"period", [](TServiceJobJournalFilter& f) { f.Status = 0; f.MinDate = kDay; f.MaxDate = kDay; }, "8172,8173"},
        {"client by ID", [](TServiceJobJournalFilter& f) { f.IDOrg = 8112; }, "8171,8173"},
        {"client by text", [](TServiceJobJournalFilter& f) { f.OrgText = S("иванова"); }, "8171"},
        {"contract", [](TServiceJobJournalFilter& f) { f.IDContract = 8151; }, "8171"},
        {"type past 32 bits", [](TServiceJobJournalFilter& f) { f.IDType = 3000000001LL; }, "8173"},
        {"type by text", [](TServiceJobJournalFilter& f) { f.TypeText = S("Групп"); }, "8171,8174"},
        {"service", [](TServiceJobJournalFilter& f) { f.IDServiceJob = 8131; f.Status = 0; }, "8171,8172,8174"},
        {"service by text", [](TServiceJobJournalFilter& f) { f.ServiceJobText = S("Бок"); }, "8173"},
        {"performer", [](TServiceJobJournalFilter& f) { f.IDPerformer = 8102; }, "8173"},
        {"performer by text", [](TServiceJobJournalFilter& f) { f.PerformerText = S("Первый"); }, "8171,8174"},
    };
    for (const Case& c : cases) {
        TServiceJobJournalFilter f;
        c.set(f);
        EXPECT_EQ(ListOf(f), QString::fromLatin1(c.ids)) << c.name;
    }
}

TEST_F(ServiceJournalTest, AParticipantIsRefusedTwiceAndOnASpentLine) {
    TServiceJobParticipant p;
    p.Event = 8171;
    p.Org = 8112;
    p.OrgText = S("Петров Борис");
    try {
        SaveServiceJobParticipant(St(), 0, p);
        ADD_FAILURE() << "a client twice";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), S("Данный участник Петров Борис уже присутствует в списке!\r\nСохранение невозможно."));
    }
    // The same client kept on its own row; an empty sum stored as Null, 0 as 0.
    EXPECT_EQ(SaveServiceJobParticipant(St(), 8182, p), 8182);
    EXPECT_EQ(Row(S("select summary from service_job_journal_cl where id = 8182")), S("<null>"));
    p.Summary = Variant(Currency());
    SaveServiceJobParticipant(St(), 8182, p);
    EXPECT_EQ(Row(S("select summary from service_job_journal_cl where id = 8182")), S("0"));

    // The yoga line has 2 units: one booked; a second booking takes the last one, a third is refused.
    TServiceJobParticipant q;
    q.Event = 8174;
    q.Org = 8111;
    q.Contract = 8151;
    q.SpecSJ = 8161;
    q.Summary = Variant(Currency::FromInt(450));
    const int64_t booked = SaveServiceJobParticipant(St(), 0, q);
    EXPECT_NE(booked, 0);
    // Its own line kept on a later save.
    EXPECT_EQ(SaveServiceJobParticipant(St(), booked, q), booked);
    q.Event = 8173;
    try {
        SaveServiceJobParticipant(St(), 0, q);
        ADD_FAILURE() << "a spent line";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), S("Остаток единиц по спецификации не позволяет ее выбрать"));
    }
    EXPECT_EQ(Row(S("select count(*) from service_job_journal_cl where id_out_orgs_spec_sj = 8161")), S("2"));
    Exec(S("delete from service_job_journal_cl where id = %1").arg(booked));
    Exec(S("update service_job_journal_cl set summary = 500 where id = 8182"));
}

TEST_F(ServiceJournalTest, ANewEventAndItsParticipantAreOneTransaction) {
    const QString events = S("select count(*) from service_job_journal");
    const QString before = Row(events);
    TServiceJobEvent e;
    e.ServiceJob = 8131;
    e.Date = kDay;
    e.TimeStart = QTime(10, 0);
    e.ClientsCount = Variant(7);
    TServiceJobParticipant p;
    p.Org = 8113;
    p.Contract = 999999;  // no such contract: the participant fails, so does the event
    EXPECT_THROW(SaveServiceJobEvent(St(), 0, e, p), Exception);
    EXPECT_EQ(Row(events), before);
    // A template's client becomes the participant when none is given; the counts are stored.
    e.ServiceJob = 8132;
    e.Template = 8141;
    const int64_t id = SaveServiceJobEvent(St(), 0, e, TServiceJobParticipant());
    EXPECT_EQ(Row(S("select clients_count from service_job_journal where id = %1").arg(id)), S("7"));
    EXPECT_EQ(Row(S("select list(id_orgs) from service_job_journal_cl where id_service_job_journal = %1").arg(id)), S("8113"));
    DeleteServiceJobEvent(St(), id);
    EXPECT_EQ(Row(events), before);
}

TEST_F(ServiceJournalTest, CancelAndDeleteAreRefusedWhileAPaymentIsJoined) {
    Exec(S("insert into in_payments (id, id_orgs, date_doc, summary) values (8191, 8112, '2026-03-10', 900)"));
    Exec(S("insert into in_payment_joins (id, id_in_payments, id_service_job_journal_cl, summary) values (8192, 8191, 8183, 900)"));
    for (auto run : std::initializer_list<std::function<void()>>{[&] { SetServiceJobCancelled(St(), 8173, true); },
                                                                  [&] { DeleteServiceJobEvent(St(), 8173); },
                                                                  [&] { DeleteServiceJobParticipant(St(), 8183); }}) {
        try {
            run();
            ADD_FAILURE() << "done with a payment joined";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), PaymentJoinsRefusal());
        }
    }
    EXPECT_EQ(Row(S("select count(*) from in_payment_joins where id = 8192")), S("1"));
    EXPECT_EQ(Row(S("select cancelled_dt from service_job_journal where id = 8173")), S("<null>"));
    // Resuming is never refused; without the join the cancel goes through.
    SetServiceJobCancelled(St(), 8173, false);
    Exec(S("delete from in_payments where id = 8191"));
    SetServiceJobCancelled(St(), 8173, true);
    EXPECT_NE(Row(S("select cancelled_dt from service_job_journal where id = 8173")), S("<null>"));
    SetServiceJobCancelled(St(), 8173, false);
}

TEST_F(ServiceJournalTest, TheWindowAsAReceptionistUsesIt) {
    auto w = std::make_unique<TServiceJobJournalForm>();
    w->resize(1400, 800);
    w->show();
    QStringList questions, reports;
    w->Confirm = [&](const QString& Q) {
        questions << Q;
        return true;
    };
    w->RunReport = [&](TRepoManager& M) { reports << M.GroupName + (M.SubDataSet == w->CDSClients.get() ? "" : " no participants"); };
    w->ActionPrintExecute();
    w->ActionInsertExecute(true);
    EXPECT_EQ(g_alerts.join(u'\n'), S(" |Данные не открыты\n |Необходимо открыть журнал"));
    g_alerts.clear();

    // "Все", the whole period: the latest event current; the cancelled one greyed.
    w->EditMindate->SetValue(QDateToDateTime(QDate(2026, 3, 9)));
    w->EditMaxDate->SetValue(QDateToDateTime(QDate(2026, 3, 11)));
    w->EditStatus->setCurrentIndex(2);  // a change of the status reloads
    ASSERT_TRUE(WaitFor([&] { return !w->IsOpening() && w->IsOpened(); }));
    EXPECT_EQ(w->Table()->RecordCount(), 1);
    w->EditStatus->setCurrentIndex(0);
    ASSERT_TRUE(WaitFor([&] { return !w->IsOpening() && w->IsOpened(); }));
    w->ActionRefresh->trigger();
    ASSERT_TRUE(WaitFor([&] { return !w->IsOpening() && w->IsOpened(); }));
    EXPECT_EQ(w->Table()->RecordCount(), 4) << g_alerts.join(u'\n').toStdString();
    EXPECT_EQ(w->CurrentID(), 8174);
    EXPECT_EQ(w->LabCNT->Value(), 3);
    EXPECT_EQ(w->LabCNTReal->Value(), 5 + 2 + 1);
    EXPECT_EQ(w->LabSummary->Value(), 450 + 500 + 900);
    const TColor grey = AppIniFile()->ColorDisabledCode();
    // The row's own colour, read while another row is current (the current
    // row's text is made readable on the highlight whatever its colour).
    auto fontOf = [&](int64_t ID) {
        EXPECT_TRUE(w->Table()->Locate(S("ID"), Variant(ID)));
        const int row = w->Table()->RecNo() - 1;
        if (row == 0)
            w->Table()->Next();
        else
            w->Table()->First();
        TCellFont font;
        TColor bg = clNone;
        bool hl = false;
        w->GridMain->GetCellParams(row, 0, font, bg, hl);
        EXPECT_TRUE(w->Table()->Locate(S("ID"), Variant(ID)));
        return font.Color;
    };
    EXPECT_EQ(fontOf(8172), grey);
    EXPECT_NE(fontOf(8171), grey);

    // "Добавить" on the participants side: "..." picks the contract's yoga line; saved with the line's price.
    ASSERT_TRUE(w->Table()->Locate(S("ID"), Variant(8174)));
    EXPECT_EQ(w->CDSClients->RecordCount(), 0);
    int chooser = 0;
    w->ShowParticipantEditor = [&](TEditServiceJobJournalClientForm& F) {
        EXPECT_EQ(F.EditSummary->text(), S("500,00"));  // the service's standard price first
        F.SetID_ORG(8111);
        F.SelectContractRun = [&](TSelectContractOutForm& C) {
            ++chooser;
            EXPECT_TRUE(WaitFor([&] { return !C.IsOpening(); }));
            EXPECT_EQ(C.ID_SERVICE_JOBS, 8131);
            // The period starts today: the contract of March shows once it is cleared.
            EXPECT_FALSE(C.CDS->Locate(S("ID"), Variant(8151)));
            C.EditMindate->SetValue(0);
            C.Open();
            EXPECT_TRUE(WaitFor([&] { return !C.IsOpening(); }));
            EXPECT_TRUE(C.CDS->Locate(S("ID"), Variant(8151)));
            C.LoadSpecSJ();
            EXPECT_TRUE(C.CDSSJ->Active());
            // The boxing line is of another service: refused.
            EXPECT_TRUE(C.CDSSJ->Locate(S("ID"), Variant(8162)));
            C.Accept();
            EXPECT_EQ(g_alerts.value(0), S(" |Необходимо выбирать только данные, связанные с услугой: Йога"));
            EXPECT_TRUE(C.CDSSJ->Locate(S("ID"), Variant(8161)));
            C.Accept();
            return C.result();
        };
        F.SpeedButton1->click();
        EXPECT_EQ(F.ID_CONTRACT(), 8151);
        EXPECT_EQ(F.ID_SPEC_SJ(), 8161);
        EXPECT_EQ(F.LabDogovor->text(), S("А-1 от 01.03.2026 (старт: 02.03.2026)"));
        EXPECT_EQ(F.LabSpec->text(), S("Йога (стоимость: 450,00)"));
        EXPECT_EQ(F.EditSummary->text(), S("450,00"));
        return true;
    };
    w->BtnInsDetail->trigger();
    EXPECT_EQ(chooser, 1);
    ASSERT_EQ(w->CDSClients->RecordCount(), 1);
    EXPECT_EQ(Row(S("select summary||'/'||id_out_orgs_contracts||'/'||id_out_orgs_spec_sj from service_job_journal_cl "
                    "where id_service_job_journal = 8174")),
              S("450.0000/8151/8161"));
    EXPECT_EQ(w->LabSummaryCl->Value(), 450);
    g_alerts.clear();

    // "Отменено" on an event without payments: after the question it is greyed and stays current.
    ASSERT_TRUE(w->Table()->Locate(S("ID"), Variant(8171)));
    w->ActionDisable->trigger();
    ASSERT_TRUE(WaitFor([&] { return !w->IsOpening() && w->IsOpened(); }));
    EXPECT_TRUE(questions.contains(S("Отменить данное мероприятие?")));
    EXPECT_EQ(w->CurrentID(), 8171);
    EXPECT_EQ(fontOf(8171), grey);
    // And resumed.
    w->ActionDisable->trigger();
    ASSERT_TRUE(WaitFor([&] { return !w->IsOpening() && w->IsOpened(); }));
    EXPECT_TRUE(questions.contains(S("Возобновить данное мероприятие?")));
    EXPECT_NE(fontOf(8171), grey);

    // Deleting a participant refreshes its event's row at once.
    ASSERT_TRUE(w->Table()->Locate(S("ID"), Variant(8174)));
    w->ActionDeleteExecute(true);
    EXPECT_TRUE(questions.contains(S("Удалить участника из списка?")));
    EXPECT_EQ(w->CDSClients->RecordCount(), 0);
    EXPECT_TRUE(w->Table()->FieldByName(S("REAL_SUMMARY"))->IsNull());

    // Printing hands the events and their participants.
    w->ActionPrintExecute();
    EXPECT_EQ(reports, QStringList{S("ЖурналУслуг")});
    EXPECT_TRUE(g_alerts.isEmpty()) << g_alerts.join(u'\n').toStdString();

    // The type filter past 32 bits survives the window's next opening.
    GetElement(w->EditType)->SetIDInt(3000000001LL);
    w.reset();
    TServiceJobJournalForm again;
    EXPECT_EQ(GetElement(again.EditType)->IDInt(), 3000000001LL);
    GetElement(again.EditType)->SetIDInt(0);
}

TEST_F(ServiceJournalTest, TheContractsJournalOpensItOnItsContract) {
    ASSERT_NE(FindProjectFormClass(S("TServiceJobJournalForm")), nullptr);
    TContractsOutForm c;
    EXPECT_TRUE(c.ActionServiceJobs->isVisible());
    auto* j = new TServiceJobJournalForm();
    j->setProperty("ID_OUT_ORGS_CONTRACTS", QVariant::fromValue<qint64>(8151));
    EXPECT_EQ(j->ID_Contracts(), 8151);
    EXPECT_EQ(j->EditOutContract->text(), S("Дата: 01.03.2026, Номер: А-1 (годовой)"));
    j->EditMindate->SetValue(0);
    j->Open(0, true);
    ASSERT_TRUE(WaitFor([&] { return !j->IsOpening() && j->IsOpened(); }));
    EXPECT_EQ(j->Table()->RecordCount(), 1);
    EXPECT_EQ(j->CurrentID(), 8171);
    // The contract filter's "...": the choice is shown, "Без выбора" clears it; the list waits for the next opening.
    j->ChooseContract = [](int64_t Contract, int64_t) { return Contract == 0 ? int64_t(8151) : int64_t(0); };
    j->EditOutContractButtonClick();
    EXPECT_EQ(j->ID_Contracts(), 0);
    EXPECT_TRUE(j->EditOutContract->text().isEmpty());
    EXPECT_EQ(j->Table()->RecordCount(), 1);
    j->EditOutContractButtonClick();
    EXPECT_EQ(j->EditOutContract->text(), S("Дата: 01.03.2026, Номер: А-1 (годовой)"));
    delete j;
}

TEST_F(ServiceJournalTest, TheEventEditorCouplesTimesAndFollowsServiceAndTemplate) {
    {
        TEditServiceJobJournalForm d;
        EXPECT_TRUE(d.CheckStartTime->isChecked());
        d.EditStartTime->setTime(QTime(10, 0));
        d.EditDuration->setValue(45);
        EXPECT_EQ(d.EditEndTime->time(), QTime(10, 45));
        EXPECT_TRUE(d.CheckEndTime->isChecked());
        d.EditStartTime->setTime(QTime(22, 0));
        d.EditEndTime->setTime(QTime(1, 0));
        EXPECT_EQ(d.EditDuration->value(), 180);
        // The service: its performer and price; then its template: unticked start taken, its client the participant.
        d.SetServiceJob(8132);
        EXPECT_EQ(d.PerformerID(), 8102);
        EXPECT_EQ(d.FClSummary, Currency::FromInt(900));
        d.CheckStartTime->setChecked(false);
        d.CheckEndTime->setChecked(false);
        d.SetServiceJob(8132, 8141);
        EXPECT_EQ(d.EditStartTime->time(), QTime(12, 0));
        EXPECT_EQ(d.EditDuration->value(), 60);
        EXPECT_EQ(d.EditEndTime->time(), QTime(13, 0));
        EXPECT_EQ(d.OrgID(), 8113);
        EXPECT_EQ(d.FClSummary, Currency::FromInt(900));
        // Another client detaches the template.
        d.SetOrg(8111);
        EXPECT_EQ(d.TemplateID(), 0);
    }
    // A new event with a client in "Добавить автоматически одного участника:": one participant
    // with the service's price and the default deadline of the shared settings.
    dm->Ini()->SetServiceJobsDefaultDaysPayDeadline(3);
    int shown = 0;
    const int64_t id = EditServiceJobJournalDialog(0, 8131, 0, 0, 0, 0, [&](TEditServiceJobJournalForm& D) {
        if (++shown == 1) {
            D.SetServiceJob(0);
            return true;  // no service: warned, shown again
        }
        D.SetServiceJob(8131);
        D.EditDate_Doc->SetValue(QDateToDateTime(kDay));
        D.SetOrg(8112);
        D.EditClientsCount->setText(S("6"));
        return true;
    });
    dm->Ini()->SetServiceJobsDefaultDaysPayDeadline(-1);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(g_alerts.value(0), S(" |Необходимо указать услугу"));
    ASSERT_NE(id, 0);
    EXPECT_EQ(Row(S("select clients_count||'/'||id_service_jobs from service_job_journal where id = %1").arg(id)), S("6/8131"));
    EXPECT_EQ(Row(S("select id_orgs||'/'||summary||'/'||pay_deadline||'/'||coalesce(time_start,'-')||'/'||coalesce(id_out_orgs_contracts,0) "
                    "from service_job_journal_cl where id_service_job_journal = %1").arg(id)),
              S("8112/500.0000/2026-03-13/-/0"));
    // A row that no longer exists.
    try {
        EditServiceJobJournalDialog(999999, 0, 0, 0, 0, 0, [](TEditServiceJobJournalForm&) { return false; });
        ADD_FAILURE() << "no row";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), S("Не могу найти редактируемую запись (999999)"));
    }
    DeleteServiceJobEvent(St(), id);
}
