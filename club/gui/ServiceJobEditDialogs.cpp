/*
 * Edits one service event or one participant of an event in a modal dialog and saves it. Each of
 * the two dialog functions fills its form, from the row or from its arguments, then shows it in a
 * loop: a missing field or a failed save gives a message and reopens it with the input kept, while
 * cancelling returns 0. For a new event the event form also gathers one participant in its FCl
 * fields, partly through the participant form, and both go into one save call. The fields are
 * linked by change callbacks, so the order in which values are set matters.
 */
#include "club/gui/ServiceJobEditDialogs.h"

#include "club/ClubRefElements.h"
#include "club/ClubServiceElements.h"
#include "club/Contracts.h"
#include "club/ServiceJobJournal.h"
#include "club/gui/ClubFormKit.h"
#include "club/gui/SelectContractOutForm.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "datamodule/Statements.h"
#include "docs_common/EmptyDateEdit.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/gui/ComboEdit.h"
#include "settings/MyDBIniFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include "club/gui/ClubGuiHelpers.h"
#include "core/Parsers.h"
#include "core/gui/Prompts.h"

namespace {

TznComboEdit* serviceJobEditDialogsRefEdit(QWidget* Parent, const char* Name)
{
    auto* e = new TznComboEdit(Parent);
    e->setObjectName(QString::fromLatin1(Name));
    e->setMinimumWidth(300);
    return e;
}

// A QTimeEdit cannot be empty, so the box beside it says whether there is a time. Both widgets are
// handed back through the reference parameters.
QWidget* timeRow(QWidget* Parent, QCheckBox*& Check, const char* CheckName, QTimeEdit*& Edit, const char* EditName)
{
    auto* w = new QWidget(Parent);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    Check = new QCheckBox(w);
    Check->setObjectName(QString::fromLatin1(CheckName));
    Edit = new QTimeEdit(w);
    Edit->setObjectName(QString::fromLatin1(EditName));
    Edit->setDisplayFormat(QStringLiteral("HH:mm"));
    Edit->setTime(QTime(0, 0));
    h->addWidget(Check);
    h->addWidget(Edit);
    h->addStretch(1);
    return w;
}

// Connects only the cancel button. The caller must connect Ok itself, because the event form
// checks the date before closing and the participant form does not.
void okCancel(QDialog* D, QVBoxLayout* Root, QPushButton*& Ok, QPushButton*& Cancel)
{
    auto* b = new QHBoxLayout;
    b->addStretch(1);
    Ok = new QPushButton(ClubGuiU("Принять"), D);
    Ok->setObjectName(QStringLiteral("BtnOk"));
    Ok->setDefault(true);
    Cancel = new QPushButton(ClubGuiU("Отмена"), D);
    Cancel->setObjectName(QStringLiteral("BtnCancel"));
    b->addWidget(Ok);
    b->addWidget(Cancel);
    Root->addLayout(b);
    QObject::connect(Cancel, &QPushButton::clicked, D, &QDialog::reject);
}

// A null time unticks its box and shows 00:00.
void showTime(const Variant& V, QCheckBox* Check, QTimeEdit* Edit)
{
    // The tick comes from the value, not from the clock face: a stored 00:00 is ticked, a null is
    // not. The forms' own time handlers tick a box only for a time other than 00:00, so a stored
    // midnight needs the tick set here.
    Check->setChecked(!V.IsEmptyOrNull());
    Edit->setTime(V.IsEmptyOrNull() ? QTime(0, 0) : TimeOfDayOf(V));
}

// An unticked box gives a null QTime, meaning no time, whatever the edit shows; a ticked 00:00 is
// a real midnight.
QTime tickedTime(const QCheckBox* Check, const QTimeEdit* Edit) { return Check->isChecked() ? Edit->time() : QTime(); }
Variant countOf(const QLineEdit* E) { return E->text().trimmed().isEmpty() ? Variant::Null() : Variant(E->text().trimmed().toInt()); }
// An invalid date passes without asking the limit. The event form can therefore close with an
// empty date, which the loop in EditServiceJobJournalDialog then refuses.
bool dateEditable(const QDate& D) { return !D.isValid() || TDMLookups(DM()).CheckMinDateDocsEdit(true, QDateToDateTime(D)); }
int64_t idOf(const Variant& V) { return V.IsEmptyOrNull() ? 0 : V.ToInt64(); }
int64_t templateClient(int64_t Template)
{
    return Template == 0 ? 0 : idOf(DM()->Statements().QueryValue(QStringLiteral("select id_orgs from service_job_tmpl where id=:id"), {Variant(Template)}));
}
}  // namespace

// ============================================================ the participant editor

TEditServiceJobJournalClientForm::TEditServiceJobJournalClientForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TEditServiceJobJournalClientForm"));
    setWindowTitle(ClubGuiU("Участник:"));
    auto* root = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    EditOrg = serviceJobEditDialogsRefEdit(this, "EditOrg");
    // A contract and its line are chosen for one person, so choosing a person drops both; an
    // emptied field leaves them. The callback writes to LabDogovor and LabSpec, which are created
    // further down, so no ID may be set on FOrg before they exist.
    FOrg = InitComboEdit(EditOrg, &tk5RefElementClubMans::staticMetaObject, QString(), [this](TznRefElement* E) {
        if (E->IDInt() != 0) {
            SetID_CONTRACT(0);
            SetID_SPEC_SJ(0);
        }
    });
    form->addRow(ClubGuiU("Наименование (ФИО):"), EditOrg);
    EditSummary = new QLineEdit(this);
    EditSummary->setObjectName(QStringLiteral("EditSummary"));
    QValidator* money = NumberValidator(2, EditSummary);
    EditSummary->setValidator(money);
    form->addRow(ClubGuiU("стоимость"), EditSummary);
    auto* times = new QWidget(this);
    auto* th = new QHBoxLayout(times);
    th->setContentsMargins(0, 0, 0, 0);
    th->addWidget(timeRow(times, CheckStartTime, "CheckStartTime", EditStartTime, "EditStartTime"));
    th->addWidget(timeRow(times, CheckEndTime, "CheckEndTime", EditEndTime, "EditEndTime"));
    form->addRow(ClubGuiU("прибытие/убытие"), times);
    // Entering a time ticks its box. Returning to 00:00 does not untick it, so midnight can be
    // stated by ticking by hand. The capture c = c is needed because C++17 does not let a lambda
    // capture a structured binding by name.
    for (auto [c, e] : {std::pair{CheckStartTime, EditStartTime}, std::pair{CheckEndTime, EditEndTime}})
        connect(e, &QTimeEdit::timeChanged, this, [c = c](const QTime& T) {
            if (T != QTime(0, 0)) c->setChecked(true);
        });
    EditPayDeadline = new TEmptyDateEdit(this);
    EditPayDeadline->setObjectName(QStringLiteral("EditPayDeadline"));
    EditPayDeadline->SetValue(0);
    form->addRow(ClubGuiU("срок оплаты"), EditPayDeadline);
    EditComments = new QLineEdit(this);
    EditComments->setObjectName(QStringLiteral("EditComments"));
    form->addRow(ClubGuiU("Комментарий:"), EditComments);
    auto* contract = new QWidget(this);
    auto* ch = new QVBoxLayout(contract);
    ch->setContentsMargins(0, 0, 0, 0);
    auto* line1 = new QHBoxLayout;
    LabDogovor = new QLabel(contract);
    LabDogovor->setObjectName(QStringLiteral("LabDogovor"));
    SpeedButton1 = new QToolButton(contract);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("..."));
    SpeedButton1->setToolTip(ClubGuiU("Выбрать договор и/или спецификацию"));
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    line1->addWidget(LabDogovor, 1);
    line1->addWidget(SpeedButton1);
    ch->addLayout(line1);
    LabSpec = new QLabel(contract);
    LabSpec->setObjectName(QStringLiteral("LabSpec"));
    ch->addWidget(LabSpec);
    form->addRow(ClubGuiU("По договору:"), contract);
    root->addLayout(form);
    okCancel(this, root, BtnOk, BtnCancel);
    // Closes without checks. EditServiceJobJournalClientDialog checks the person afterwards, while
    // BtnOrgAdvClick takes the form as it is, so a new event may have no participant.
    connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
}

int64_t TEditServiceJobJournalClientForm::ID_ORG() const { return FOrg ? FOrg->IDInt() : 0; }
void TEditServiceJobJournalClientForm::SetID_ORG(int64_t Value)
{
    if (FOrg) FOrg->SetIDInt(Value);
}

void TEditServiceJobJournalClientForm::SetID_CONTRACT(int64_t Value)
{
    FContract = Value;
    LabDogovor->setText(Value == 0 || !DM() ? QString() : ParticipantContractText(DM()->Statements(), Value));
}

void TEditServiceJobJournalClientForm::SetID_SPEC_SJ(int64_t Value)
{
    FSpecSJ = Value;
    LabSpec->setText(Value == 0 || !DM() ? QString() : ParticipantSpecLineText(DM()->Statements(), Value));
}

void TEditServiceJobJournalClientForm::SpeedButton1Click()
{
    // The chooser gets copies of the contract, line and person, so cancelling it leaves those
    // three as they were.
    int64_t contract = FContract, line = FSpecSJ, org = ID_ORG();
    Currency price;
    if (!SelectContractOutSpecSJ(contract, line, org, price, ID_SERVICE_JOBS, SelectContractRun)) return;
    // The person goes first because its callback clears the contract and line. The comparisons
    // below then see the cleared fields: with contract 5 kept and person 1 replaced by 2,
    // FContract is 0, 5 differs from it, and SetID_CONTRACT(5) puts it back.
    if (org != ID_ORG()) SetID_ORG(org);
    if (contract != FContract) SetID_CONTRACT(contract);
    if (line != FSpecSJ) {
        SetID_SPEC_SJ(line);
        // A service already known is kept; only a form without one takes it from the chosen line.
        // BtnOrgAdvClick later copies it to the event.
        if (ID_SERVICE_JOBS == 0 && line != 0)
            ID_SERVICE_JOBS =
                idOf(DM()->Statements().QueryValue(QStringLiteral("select id_service_jobs from out_orgs_spec_sj where id =:id"), {Variant(line)}));
    }
    if (price.Raw() != 0) EditSummary->setText(FormatFloat(QStringLiteral("0.00"), price.ToDouble()));
}

// With ID 0 a participant is added to EventID, with Org, Price and DateDoc giving the starting
// values. With another ID those arguments are not used: the row supplies the event, person and
// sum. Returns what SaveServiceJobParticipant gives, or 0 on cancel.
int64_t EditServiceJobJournalClientDialog(int64_t ID, int64_t EventID, int64_t Org, Currency Price, TDateTime DateDoc,
                                          const TParticipantEditorRun& Run)
{
    TEditServiceJobJournalClientForm d(QApplication::activeWindow());
    TStatements& st = DM()->Statements();
    int64_t event = EventID;
    int64_t stamp = 0;  // the participant's change stamp as read
    if (ID != 0) {
        const TVariantDynArray r = st.QueryValues(
            QStringLiteral("select a.id_service_job_journal, a.id_orgs, a.time_start, a.time_end, a.summary, a.info, a.id_out_orgs_contracts, "
                           "a.id_out_orgs_spec_sj, a.pay_deadline, (select date_doc from service_job_journal where id = "
                           "a.id_service_job_journal) as date_doc, a.sid from service_job_journal_cl a where id = :id"),
            {Variant(ID)});
        // Outside the try below, so a missing row goes to the caller instead of opening an empty
        // form.
        if (r.empty()) RaiseRowNotFound(ID);
        event = idOf(r[0]);
        // The person must be set before the contract and line below, as the EditOrg callback
        // clears both.
        d.SetID_ORG(idOf(r[1]));
        showTime(r[2], d.CheckStartTime, d.EditStartTime);
        showTime(r[3], d.CheckEndTime, d.EditEndTime);
        if (!r[4].IsEmptyOrNull()) d.EditSummary->setText(FormatFloat(QStringLiteral("0.00"), r[4].ToCurrency().ToDouble()));
        d.EditComments->setText(r[5].IsEmptyOrNull() ? QString() : r[5].ToString());
        d.SetID_CONTRACT(idOf(r[6]));
        d.SetID_SPEC_SJ(idOf(r[7]));
        d.EditPayDeadline->SetValue(r[8].IsEmptyOrNull() ? 0 : r[8].ToDateTime());
        // A date outside the edit limit only disables the Ok button; the row can still be looked
        // at.
        d.BtnOk->setEnabled(dateEditable(r[9].IsEmptyOrNull() ? QDate() : DateTimeToQDate(r[9].ToDateTime())));
        stamp = idOf(r[10]);
    } else {
        d.EditSummary->setText(FormatFloat(QStringLiteral("0.00"), Price.ToDouble()));
        d.SetID_ORG(Org);
        // -1 means no default deadline and is also used when there is no ini file. TDateTime
        // counts in days, so DateDoc + 10 is ten days after DateDoc.
        const int days = DM()->Ini() ? DM()->Ini()->ServiceJobsDefaultDaysPayDeadline() : -1;
        if (DateDoc != 0 && days != -1) d.EditPayDeadline->SetValue(DateDoc + days);
        const Variant date = st.QueryValue(QStringLiteral("select date_doc from service_job_journal where id = :id"), {Variant(EventID)});
        d.BtnOk->setEnabled(dateEditable(date.IsEmptyOrNull() ? QDate() : DateTimeToQDate(date.ToDateTime())));
    }
    const int64_t service = idOf(st.QueryValue(QStringLiteral("select id_service_jobs from service_job_journal where id = :id"), {Variant(event)}));
    d.ID_SERVICE_JOBS = service;
    // Run takes the place of exec when given. The form lives outside the loop, so continue or a
    // caught error shows it again with the input intact.
    while (Run ? Run(d) : d.exec() == QDialog::Accepted) {
        if (d.ID_ORG() == 0) {
            CreateHintW(ClubGuiU("Необходимо указать участника"));
            continue;
        }
        TServiceJobParticipant p;
        p.Event = event;
        p.Org = d.ID_ORG();
        p.OrgText = d.EditOrg->text();
        p.Info = d.EditComments->text();
        const QString sum = d.EditSummary->text().trimmed();
        // Comma and dot both work: "12,50" becomes "12.50" and is read in the C locale, whatever
        // the system uses. A blank sum is saved as null, a typed 0 as zero.
        p.Summary = sum.isEmpty() ? Variant::Null() : Variant(Currency::FromDouble(QLocale::c().toDouble(QString(sum).replace(u',', u'.'))));
        p.TimeStart = tickedTime(d.CheckStartTime, d.EditStartTime);
        p.TimeEnd = tickedTime(d.CheckEndTime, d.EditEndTime);
        p.Contract = d.ID_CONTRACT();
        p.SpecSJ = d.ID_SPEC_SJ();
        p.PayDeadline = DateOfEdit(d.EditPayDeadline);
        p.Stamp = stamp;
        try {
            return SaveServiceJobParticipant(st, ID, p);
        } catch (const Exception& e) {
            CreateHintE(e.Message(), ClubGuiU("Ошибка"));
        }
    }
    return 0;
}

// ============================================================ the event editor

TEditServiceJobJournalForm::TEditServiceJobJournalForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TEditServiceJobJournalForm"));
    setWindowTitle(ClubGuiU("Услуга:"));
    auto* root = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    EditServiceJob = serviceJobEditDialogsRefEdit(this, "EditServiceJob");
    FServiceJob = InitComboEdit(
        EditServiceJob, &tk5RefElementServiceJobs::staticMetaObject, QString(), [this](TznRefElement*) { EditServiceJobSetID(); },
        [this](TznRefElement*) { EditServiceJobSetIDDetail(); });
    form->addRow(ClubGuiU("Наименование:"), EditServiceJob);
    EditDate_Doc = new TEmptyDateEdit(this);
    EditDate_Doc->setObjectName(QStringLiteral("EditDate_Doc"));
    form->addRow(ClubGuiU("дата"), EditDate_Doc);
    auto* times = new QWidget(this);
    auto* th = new QHBoxLayout(times);
    th->setContentsMargins(0, 0, 0, 0);
    th->addWidget(timeRow(times, CheckStartTime, "CheckStartTime", EditStartTime, "EditStartTime"));
    th->addWidget(timeRow(times, CheckEndTime, "CheckEndTime", EditEndTime, "EditEndTime"));
    form->addRow(ClubGuiU("время"), times);
    EditDuration = new QSpinBox(this);
    EditDuration->setObjectName(QStringLiteral("EditDuration"));
    EditDuration->setRange(0, 100000);
    // Qt shows this text at the minimum, so a duration of 0 looks blank. It has to be a space: an
    // empty string turns the feature off.
    EditDuration->setSpecialValueText(QStringLiteral(" "));
    form->addRow(ClubGuiU("продолжительность в минутах"), EditDuration);
    EditPerformer = serviceJobEditDialogsRefEdit(this, "EditPerformer");
    FPerformer = InitComboEdit(EditPerformer, &tk5RefElementPerformers::staticMetaObject);
    form->addRow(ClubGuiU("Исполнитель:"), EditPerformer);
    EditClientsCount = new QLineEdit(this);
    EditClientsCount->setObjectName(QStringLiteral("EditClientsCount"));
    EditFixedClientsCount = new QLineEdit(this);
    EditFixedClientsCount->setObjectName(QStringLiteral("EditFixedClientsCount"));
    for (QLineEdit* e : {EditClientsCount, EditFixedClientsCount}) e->setValidator(new QIntValidator(0, 1000000, e));
    form->addRow(ClubGuiU("заявленное количество клиентов"), EditClientsCount);
    form->addRow(ClubGuiU("итоговое фиксированное количество клиентов"), EditFixedClientsCount);
    EditStorage = serviceJobEditDialogsRefEdit(this, "EditStorage");
    FStorage = InitComboEdit(EditStorage, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsStorage"));
    form->addRow(ClubGuiU("Внутр.предприятие /склад:"), EditStorage);
    EditComments = new QPlainTextEdit(this);
    EditComments->setObjectName(QStringLiteral("EditComments"));
    EditComments->setMaximumHeight(70);
    form->addRow(ClubGuiU("Информация:"), EditComments);
    root->addLayout(form);
    LabOrg = new QLabel(ClubGuiU("Добавить автоматически одного участника:"), this);
    LabOrg->setObjectName(QStringLiteral("LabOrg"));
    root->addWidget(LabOrg);
    auto* orgRow = new QHBoxLayout;
    EditOrg = serviceJobEditDialogsRefEdit(this, "EditOrg");
    FOrg = InitComboEdit(EditOrg, &tk5RefElementClubMans::staticMetaObject, QString(), [this](TznRefElement*) { EditOrgSetID(); });
    BtnOrgAdv = new QPushButton(ClubGuiU("Доп-но"), this);
    BtnOrgAdv->setObjectName(QStringLiteral("BtnOrgAdv"));
    connect(BtnOrgAdv, &QPushButton::clicked, this, [this] { BtnOrgAdvClick(); });
    orgRow->addWidget(EditOrg, 1);
    orgRow->addWidget(BtnOrgAdv);
    root->addLayout(orgRow);
    okCancel(this, root, BtnOk, BtnCancel);
    // "Принять" closes only for a date within the edit limit (which warns).
    connect(BtnOk, &QPushButton::clicked, this, [this] {
        if (dateEditable(DateOfEdit(EditDate_Doc))) accept();
    });
    ClearParticipant(false);
    // Set before the time handlers are connected. Otherwise opening at 14:30 with duration 0 would
    // run EditStartTimeChange and also tick an end of 14:30.
    EditStartTime->setTime(QTime::currentTime());
    CheckStartTime->setChecked(true);
    connect(EditStartTime, &QTimeEdit::timeChanged, this, [this] { EditStartTimeChange(); });
    connect(EditEndTime, &QTimeEdit::timeChanged, this, [this] { EditEndTimeChange(); });
    connect(EditDuration, &QSpinBox::valueChanged, this, [this] { EditDurationChange(); });
}

int64_t TEditServiceJobJournalForm::ServiceJobID() const { return FServiceJob->IDInt(); }
int64_t TEditServiceJobJournalForm::TemplateID() const { return FServiceJob->IDIntDetail(); }
int64_t TEditServiceJobJournalForm::PerformerID() const { return FPerformer->IDInt(); }
int64_t TEditServiceJobJournalForm::StorageID() const { return FStorage->IDInt(); }
int64_t TEditServiceJobJournalForm::OrgID() const { return FOrg->IDInt(); }
void TEditServiceJobJournalForm::SetServiceJob(int64_t ID, int64_t Template)
{
    FServiceJob->SetIDInt(ID);
    // The template is the detail of the service, so the service goes first. Template 0 leaves the
    // detail alone rather than clearing it.
    if (Template != 0) FServiceJob->SetIDIntDetail(Template);
}
void TEditServiceJobJournalForm::SetPerformer(int64_t ID) { FPerformer->SetIDInt(ID); }
void TEditServiceJobJournalForm::SetOrg(int64_t ID) { FOrg->SetIDInt(ID); }
void TEditServiceJobJournalForm::SetStorage(int64_t ID) { FStorage->SetIDInt(ID); }

// Resets the details held for the participant of a new event, but not the person in FOrg.
// KeepSummary is for a change of template: the price set by EditServiceJobSetID still applies
// then.
void TEditServiceJobJournalForm::ClearParticipant(bool KeepSummary)
{
    FClCheckStartTime = FClCheckEndTime = false;
    FClStartTime = FClEndTime = QTime(0, 0);
    if (!KeepSummary) FClSummary = Currency();
    FClPayDeadline = QDate();
    FClContract = FClSpecSJ = 0;
    FClComment.clear();
}

// Moves the end so that the duration holds: start 10:00 with 45 minutes gives 10:45. Setting the
// end fires EditEndTimeChange, which works out 45 again; the spin box does not signal an unchanged
// value, so the chain stops. A start of 00:00 counts as not entered and moves nothing.
void TEditServiceJobJournalForm::EditStartTimeChange()
{
    const QTime start = EditStartTime->time();
    if (start != QTime(0, 0)) CheckStartTime->setChecked(true);
    const QTime end = TimePlusMinutes(start, EditDuration->value());
    if (start != QTime(0, 0) && EditEndTime->time() != end) {
        EditEndTime->setTime(end);
        CheckEndTime->setChecked(true);
    }
}

void TEditServiceJobJournalForm::EditDurationChange()
{
    const QTime start = EditStartTime->time();
    const QTime end = TimePlusMinutes(start, EditDuration->value());
    // When EditEndTimeChange has set the duration, the end worked out here already matches, and
    // the comparison stops the handlers from calling each other on.
    if (start != QTime(0, 0) && EditEndTime->time() != end) {
        EditEndTime->setTime(end);
        CheckEndTime->setChecked(true);
    }
}

void TEditServiceJobJournalForm::EditEndTimeChange()
{
    const QTime end = EditEndTime->time();
    if (end != QTime(0, 0)) CheckEndTime->setChecked(true);
    // Here the duration follows the end: start 10:00 and end 11:30 give 90. A start of 00:00 gives
    // nothing to measure from, so the duration stays.
    if (EditStartTime->time() != QTime(0, 0)) EditDuration->setValue(DurationMinutes(EditStartTime->time(), end));
}

void TEditServiceJobJournalForm::EditServiceJobSetID()
{
    // Cleared before the early return, so emptying the service does not leave the old price
    // behind.
    FClSummary = Currency();
    if (FServiceJob->IDInt() == 0) return;
    const int64_t performer = FServiceJob->AsInt64(QStringLiteral("ID_PERFORMER"));
    if (performer != 0) FPerformer->SetIDInt(performer);
    FClSummary = FServiceJob->AsCurrency(QStringLiteral("PRICE"));
}

void TEditServiceJobJournalForm::EditServiceJobSetIDDetail()
{
    // A template fills in only a new event whose person can still be chosen. Without this test,
    // loading a saved event or picking a template for a fixed person could replace the performer
    // and the person.
    if (EditedID != 0 || !EditOrg->isEnabled()) return;
    ClearParticipant(true);
    const int64_t tmpl = FServiceJob->IDIntDetail();
    if (tmpl == 0) return;
    const Variant performer = FServiceJob->GetValueDetail(QStringLiteral("ID_PERFORMER"));
    if (!performer.IsEmptyOrNull() && performer.ToInt64() != 0) FPerformer->SetIDInt(performer.ToInt64());
    const Variant start = FServiceJob->GetValueDetail(QStringLiteral("TIME_START"));
    const Variant end = FServiceJob->GetValueDetail(QStringLiteral("TIME_END"));
    const Variant duration = FServiceJob->GetValueDetail(QStringLiteral("DURATION"));
    // Taken only while the box is unticked. The constructor ticks the start, so a new form keeps
    // its own start time until the user unticks it.
    if (!CheckStartTime->isChecked() && !start.IsEmptyOrNull()) EditStartTime->setTime(TimeOfDayOf(start));
    if (!CheckEndTime->isChecked() && !end.IsEmptyOrNull())
        EditEndTime->setTime(TimeOfDayOf(end));
    else if (!duration.IsEmptyOrNull())
        EditDuration->setValue(int(duration.ToInt64()));
    const int64_t client = templateClient(tmpl);
    // Setting the person runs EditOrgSetID, which keeps the template because its client is this
    // same person.
    if (client != 0) FOrg->SetIDInt(client);
}

void TEditServiceJobJournalForm::EditOrgSetID()
{
    const int64_t client = FOrg->IDInt();
    const int64_t tmpl = FServiceJob->IDIntDetail();
    // A template made out to somebody else cannot stay with this person. One without a client is
    // dropped too, as 0 differs from the person's ID. The service itself remains.
    if (client != 0 && tmpl != 0 && templateClient(tmpl) != client) FServiceJob->SetIDIntDetail(0);
}

// Edits the FCl fields in a participant form. Nothing is written to the database here; the details
// wait for the event to be saved, and cancelling leaves them unchanged.
void TEditServiceJobJournalForm::BtnOrgAdvClick()
{
    TEditServiceJobJournalClientForm p(this);
    p.SetID_ORG(OrgID());
    p.EditOrg->setEnabled(EditOrg->isEnabled());
    if (FClCheckStartTime) {
        p.EditStartTime->setTime(FClStartTime);
        // Ticked explicitly, because the form's own handler ignores 00:00 and a midnight would be
        // lost.
        p.CheckStartTime->setChecked(true);
    }
    if (FClCheckEndTime) {
        p.EditEndTime->setTime(FClEndTime);
        p.CheckEndTime->setChecked(true);
    }
    p.EditSummary->setText(FormatFloat(QStringLiteral("0.00"), FClSummary.ToDouble()));
    p.EditPayDeadline->SetValue(FClPayDeadline.isValid() ? QDateToDateTime(FClPayDeadline) : 0);
    p.EditComments->setText(FClComment);
    p.SetID_CONTRACT(FClContract);
    p.SetID_SPEC_SJ(FClSpecSJ);
    p.ID_SERVICE_JOBS = ServiceJobID();
    if (!(ShowParticipant ? ShowParticipant(p) : p.exec() == QDialog::Accepted)) return;
    // The person is copied back first: one who does not fit the template makes EditOrgSetID drop
    // it, and EditServiceJobSetIDDetail then clears FCl fields that are filled below.
    FOrg->SetIDInt(p.ID_ORG());
    FClCheckStartTime = p.CheckStartTime->isChecked();
    FClStartTime = p.EditStartTime->time();
    FClCheckEndTime = p.CheckEndTime->isChecked();
    FClEndTime = p.EditEndTime->time();
    FClPayDeadline = DateOfEdit(p.EditPayDeadline);
    FClComment = p.EditComments->text();
    FClContract = p.ID_CONTRACT();
    FClSpecSJ = p.ID_SPEC_SJ();
    if (p.ID_SERVICE_JOBS != ServiceJobID()) FServiceJob->SetIDInt(p.ID_SERVICE_JOBS);
    // Copied last, since changing the service just above makes EditServiceJobSetID replace
    // FClSummary with the service's price. An empty sum becomes 0.
    FClSummary = Currency::FromDouble(QLocale::c().toDouble(p.EditSummary->text().trimmed().replace(u',', u'.')));
}

// With ID 0 the arguments prefill a new event. With another ID the row is loaded and, of the
// prefill arguments, only Org still matters: a non-zero one locks the service. Returns what
// SaveServiceJobEvent gives, or 0 on cancel.
int64_t EditServiceJobJournalDialog(int64_t ID, int64_t ServiceJob, int64_t Org, int64_t Contract, int64_t SpecSJ, int64_t Performer,
                                    const TEventEditorRun& Run)
{
    TEditServiceJobJournalForm d(QApplication::activeWindow());
    // Must precede SetServiceJob: EditServiceJobSetIDDetail checks it to leave a saved event
    // alone.
    d.EditedID = ID;
    TStatements& st = DM()->Statements();
    int64_t stamp = 0;  // the event's change stamp as read
    if (ID != 0) {
        const TVariantDynArray r = st.QueryValues(
            QStringLiteral("select date_doc, id_service_jobs, id_service_job_tmpl, id_performer, time_start, time_end, info, id_storage, "
                           "clients_count, fixed_clients_count, sid from service_job_journal where id = :id"),
            {Variant(ID)});
        if (r.empty()) RaiseRowNotFound(ID);
        stamp = idOf(r[10]);
        d.EditDate_Doc->SetValue(r[0].ToDateTime());
        d.BtnOk->setEnabled(dateEditable(DateTimeToQDate(r[0].ToDateTime())));
        // Comes before SetPerformer, because the service callback puts in the service's own
        // performer; the stored one, or none, must win.
        d.SetServiceJob(idOf(r[1]), idOf(r[2]));
        d.EditServiceJob->setEnabled(Org == 0);
        d.SetPerformer(idOf(r[3]));
        for (QWidget* w : std::initializer_list<QWidget*>{d.EditOrg, d.LabOrg, d.BtnOrgAdv}) w->setEnabled(false);
        // Start before end: a new start moves the end by the duration, and the stored end then
        // corrects it.
        showTime(r[4], d.CheckStartTime, d.EditStartTime);
        showTime(r[5], d.CheckEndTime, d.EditEndTime);
        d.EditComments->setPlainText(r[6].IsEmptyOrNull() ? QString() : r[6].ToString());
        d.SetStorage(idOf(r[7]));
        if (!r[8].IsEmptyOrNull()) d.EditClientsCount->setText(r[8].ToString());
        if (!r[9].IsEmptyOrNull()) d.EditFixedClientsCount->setText(r[9].ToString());
    } else {
        d.EditDate_Doc->SetValue(Date());
        d.FClContract = Contract;
        d.FClSpecSJ = SpecSJ;
        if (ServiceJob != 0) d.SetServiceJob(ServiceJob);
        if (Performer != 0) d.SetPerformer(Performer);
        if (Org != 0) {
            d.SetOrg(Org);
            // Disabled after the person is set. From now on EditServiceJobSetIDDetail ignores
            // templates, so a template's client cannot replace this person.
            d.EditOrg->setEnabled(false);
        }
    }
    while (Run ? Run(d) : d.exec() == QDialog::Accepted) {
        if (d.ServiceJobID() == 0) {
            CreateHintW(ClubGuiU("Необходимо указать услугу"));
            continue;
        }
        const QDate date = DateOfEdit(d.EditDate_Doc);
        if (!date.isValid()) {
            CreateHintW(ClubGuiU("Необходимо указать дату"));
            continue;
        }
        TServiceJobEvent e;
        e.ServiceJob = d.ServiceJobID();
        e.Template = d.TemplateID();
        e.Performer = d.PerformerID();
        e.Storage = d.StorageID();
        e.Info = d.EditComments->toPlainText();
        e.Date = date;
        e.TimeStart = tickedTime(d.CheckStartTime, d.EditStartTime);
        e.TimeEnd = tickedTime(d.CheckEndTime, d.EditEndTime);
        e.ClientsCount = countOf(d.EditClientsCount);
        e.FixedClientsCount = countOf(d.EditFixedClientsCount);
        e.Stamp = stamp;
        TServiceJobParticipant p;
        if (ID == 0) {
            p.Org = d.OrgID();
            p.Info = d.FClComment;
            // A zero price is saved as null here, unlike in the participant dialog, where a typed
            // 0 stays zero.
            p.Summary = d.FClSummary.Raw() == 0 ? Variant::Null() : Variant(d.FClSummary);
            p.TimeStart = d.FClCheckStartTime ? d.FClStartTime : QTime();
            p.TimeEnd = d.FClCheckEndTime ? d.FClEndTime : QTime();
            p.Contract = d.FClContract;
            p.SpecSJ = d.FClSpecSJ;
            p.PayDeadline = d.FClPayDeadline;
            // The participant added with a new event gets the default deadline too.
            const int days = DM()->Ini() ? DM()->Ini()->ServiceJobsDefaultDaysPayDeadline() : -1;
            // Counted from the date just entered and held only in p, so a retry with another date
            // counts again: 10 March and 14 days give 24 March.
            if (!p.PayDeadline.isValid() && days != -1) p.PayDeadline = date.addDays(days);
        }
        try {
            // Both structures are built anew on each pass, so a retry sends the form as it stands
            // then.
            return SaveServiceJobEvent(st, ID, e, p);
        } catch (const Exception& ex) {
            CreateHintE(ex.Message(), ClubGuiU("Ошибка"));
        }
    }
    return 0;
}
