/*
 * Shows a journal of service events next to the participants of the current event, and runs the
 * commands that add, edit, delete, cancel, print and generate them. The filter fields are turned
 * into SQL, which Open either hands to a background thread for the whole list or uses to re-read a
 * single row in place. When the thread ends, loadFinished attaches the table to its grid, sums the
 * totals and reads the participants; later row moves read the participants through the table's
 * AfterScroll handler. Commands pass through checks that the list is loaded and has a row, then
 * reload as much as the change needs. Filters, dates and the splitter position are restored when
 * the window is built and saved when it is destroyed.
 */
#include "club/gui/ServiceJobJournalForm.h"

#include "club/ClubRefElements.h"
#include "club/ClubServiceElements.h"
#include "club/gui/ClubFormKit.h"
#include "club/gui/SelectContractOutForm.h"
#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Timing.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/SmallComponents.h"
#include "core/gui/ToolbarHelper.h"
#include "core/gui/ShellUtils.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "datamodule/Statements.h"
#include "docs_common/EmptyDateEdit.h"
#include "docs_out/gui/ContractsOutForm.h"
#include "goods/ListRowRefresh.h"
#include "goods/gui/ListThread.h"
#include "gridviews/ShowColumnProperties.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/gui/ComboEdit.h"
#include "reports/manager/RepoManager.h"
#include "settings/AppIniFile.h"
#include "settings/RightRows.h"
#include "settings/UserProgram.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDynamicPropertyChangeEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>
#include "club/gui/ClubGuiHelpers.h"

namespace {
// This string serves as the window's object name, the settings section, the registration key and
// the name in the load-time log. Changing it makes the saved filters unreachable and breaks
// lookups of the form by class name.
const char* const kServiceJobJournalFormClass = "TServiceJobJournalForm";
const char* const kServiceJobJournalFormRight = "JOURNAL:SERVICEJOBJOURNAL";
const char* const kServiceJobJournalFormRightEdit = "JOURNAL:SERVICEJOBJOURNAL:EDIT";
const char* const kRightVisits = "JOURNAL:VISITJOURNAL";
const char* const kVisitClass = "TVisitJournalForm";
const char* const kAutoCreateClass = "TServiceJobJournalAutoCreateForm";
const char* const kServiceJobJournalFormMoneyFormat = ",#0.00##;; ;";

// Becomes null by itself when the window is deleted on closing, which lets ShowServiceJobJournal
// tell an open journal from a closed one.
QPointer<TServiceJobJournalForm> g_serviceJobJournalFormForm;

// The order here is the order in which buildGrids adds the columns. The field names mix upper and
// lower case, so code that compares them has to normalise the case first.
const std::pair<const char*, const char*> kServiceJobJournalFormColumns[] = {
    {"date_doc", "Дата"},
    {"time_start", "Время|старт"},
    {"time_end", "Время|окончание"},
    {"name_sj", "Наименование"},
    {"INFO", "Информация"},
    {"NAME_TYPE", "Тип услуги"},
    {"CANCELLED_DT", "Отменено (дата, время)"},
    {"is_personal_sj", "Персональная"},
    {"name_performer", "Исполнитель"},
    {"PRICE_SJ", "Стоимость услуги станд."},
    {"clients_count", "Количество клиентов|Заявлено"},
    {"real_clients_count", "Количество клиентов|Реальное"},
    {"fixed_clients_count", "Количество клиентов|Зафиксировано"},
    {"REAL_SUMMARY", "Итоговая сумма"},
    {"name_storage", "Внутр.предприятие /склад"},
};

TznComboEdit* serviceJobJournalFormRefEdit(QWidget* Parent, const char* Name, const char* Hint)
{
    auto* e = new TznComboEdit(Parent);
    e->setObjectName(QString::fromLatin1(Name));
    e->setToolTip(QString::fromUtf8(Hint));
    e->setMinimumWidth(150);
    return e;
}

// A column that the query did not return counts as null, so the totals can still be summed without
// it.
Variant serviceJobJournalFormFieldValue(TDataSet* DS, const char* Name)
{
    TField* f = DS->FindField(QString::fromLatin1(Name));
    return f ? f->AsVariant() : Variant::Null();
}

const QString kNotOpen = QStringLiteral("Необходимо открыть журнал");
const char* const kNoEventForDetail = "Необходимо указать услугу в журнале, к которой создается участник";
}  // namespace

// ============================================================ the window

TServiceJobJournalForm::TServiceJobJournalForm(QWidget* Parent)
    : QMainWindow(Parent), CDSClients(new TClientDataSet), FTable(new TClientDataSet)
{
    setObjectName(QString::fromLatin1(kServiceJobJournalFormClass));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(ClubGuiU("Услуги - журнал"));
    // The three hooks hold the interactive steps: the yes/no question, the report run and the
    // contract choice. They are called through these members, so a caller can replace them after
    // construction and drive the commands without modal windows.
    Confirm = [](const QString& Q) { return GetConfirm(Q) == 1; };
    RunReport = [](TRepoManager& M) { M.Execute(0); };
    ChooseContract = [](int64_t Contract, int64_t Org) { return SelectContractOut(true, Contract, Org); };
    // The order of these three calls matters. buildToolBar creates the actions and the filter
    // elements, buildGrids copies the enabled state of ActionInsert to the participant buttons,
    // and restoreSettings writes into both the filters and the splitter.
    buildToolBar();
    buildGrids();
    restoreSettings();
    // Each move to another event reads its participants. Moves made while the controls are
    // disabled are ignored; otherwise the walk in ShowSummary would run one participant query per
    // row, for example 500 queries for 500 events.
    FTable->AfterScroll = [this](TDataSet&) {
        if (!FTable->ControlsDisabled()) OpenDetail(0);
    };
    SetID_Contracts(0);
    resize(1300, 720);
}

// The load is stopped first, while everything it could touch still exists. The settings are saved
// while the child widgets are alive. The handler and both grids are then detached because the
// datasets are members and are destroyed before the child widgets, so an attached grid would be
// left pointing at a freed dataset.
TServiceJobJournalForm::~TServiceJobJournalForm()
{
    StopDBThread(FThread);
    saveSettings();
    FTable->AfterScroll = nullptr;
    GridMain->SetDataSet(nullptr);
    GridDetail->SetDataSet(nullptr);
}

bool TServiceJobJournalForm::event(QEvent* E)
{
    // The contracts journal's "Журнал услуг" sets the contract as a dynamic property.
    if (E->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent*>(E)->propertyName() == QByteArrayLiteral("ID_OUT_ORGS_CONTRACTS")) {
        // A property that was removed or is not a number converts to 0, which clears the contract
        // filter. Only the filter changes here; reading the list is a separate call to Open.
        SetID_Contracts(property("ID_OUT_ORGS_CONTRACTS").toLongLong());
        return true;
    }
    return QMainWindow::event(E);
}

void TServiceJobJournalForm::buildToolBar()
{
    auto* bar = addToolBar(ClubGuiU("Журнал"));
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setMovable(false);
    auto act = [&](const char* Caption, const char* Name, auto Slot) {
        QAction* a = bar->addAction(ClubGuiU(Caption), this, Slot);
        a->setObjectName(QString::fromLatin1(Name));
        return a;
    };
    ActionRefresh = act("Открыть", "ActionRefresh", [this] { ActionRefreshExecute(); });
    ActionRefresh->setShortcut(QKeySequence(Qt::Key_F3));
    ActionPrint = act("Печать", "ActionPrint", [this] { ActionPrintExecute(); });
    // Insert, F2 and Delete serve both grids. Focus is checked when the command runs: with the
    // focus in the participants grid the command applies to a participant, otherwise to the event.
    ActionInsert = act("Добавить", "ActionInsert", [this] { ActionInsertExecute(detailFocused()); });
    ActionInsert->setShortcut(QKeySequence(Qt::Key_Insert));
    ActionEdit = act("Изменить", "ActionEdit", [this] { ActionEditExecute(detailFocused()); });
    ActionEdit->setShortcut(QKeySequence(Qt::Key_F2));
    ActionDelete = act("Удалить", "ActionDelete", [this] { ActionDeleteExecute(detailFocused()); });
    ActionDelete->setShortcut(QKeySequence(Qt::Key_Delete));
    ActionDisable = act("Отменено", "ActionDisable", [this] { ActionDisableExecute(); });
    ActionAutoCreate = act("Автогенератор", "ActionAutoCreate", [this] { ActionAutoCreateExecute(); });
    ActionAutoCreate->setToolTip(ClubGuiU("Автоматическое создание по шаблонам"));
    ActionVisitorsJournal = act("Посещения", "ActionVisitorsJournal", [this] { ActionVisitorsJournalExecute(); });
    ActionVisitorsJournal->setToolTip(ClubGuiU("Список посещений в этот день"));
    // The generation and the visits come with their own windows: until those
    // are registered the commands are not shown.
    ActionAutoCreate->setVisible(FindProjectFormClass(QString::fromLatin1(kAutoCreateClass)) != nullptr);
    ActionVisitorsJournal->setVisible(FindProjectFormClass(QString::fromLatin1(kVisitClass)) != nullptr);
    ActionRefresh->setEnabled(CheckAccessRight(QString::fromLatin1(kServiceJobJournalFormRight)));
    const bool edit = CheckAccessRight(QString::fromLatin1(kServiceJobJournalFormRightEdit));
    // The edit right governs the changing commands together. ActionAutoCreate therefore needs both
    // its registered window to be visible and this right to be enabled.
    for (QAction* a : {ActionInsert, ActionEdit, ActionDelete, ActionDisable, ActionAutoCreate}) a->setEnabled(edit);
    ActionVisitorsJournal->setEnabled(CheckAccessRight(QString::fromLatin1(kRightVisits)));
    new TToolbarHelper(bar);
    addToolBarBreak();
    auto* filters = addToolBar(ClubGuiU("Фильтры"));
    filters->setObjectName(QStringLiteral("ToolBarFilters"));
    filters->setMovable(false);
    buildFilters(filters);
}

void TServiceJobJournalForm::buildFilters(QToolBar* Bar)
{
    auto* panel = new QWidget(Bar);
    panel->setObjectName(QStringLiteral("PanelTop"));
    auto* rows = new QVBoxLayout(panel);
    rows->setContentsMargins(2, 2, 2, 2);
    auto* r1 = new QHBoxLayout;
    auto* r2 = new QHBoxLayout;
    rows->addLayout(r1);
    rows->addLayout(r2);
    auto label = [&](QHBoxLayout* L, const char* T) { L->addWidget(new QLabel(ClubGuiU(T), panel)); };
    label(r1, "период");
    EditMindate = new TEmptyDateEdit(panel);
    EditMindate->setObjectName(QStringLiteral("EditMindate"));
    CheckFixMindate = new QCheckBox(ClubGuiU("фикс."), panel);
    CheckFixMindate->setObjectName(QStringLiteral("CheckFixMindate"));
    EditMaxDate = new TEmptyDateEdit(panel);
    EditMaxDate->setObjectName(QStringLiteral("EditMaxDate"));
    CheckFixMaxDate = new QCheckBox(ClubGuiU("фикс."), panel);
    CheckFixMaxDate->setObjectName(QStringLiteral("CheckFixMaxDate"));
    for (QWidget* w : std::initializer_list<QWidget*>{EditMindate, CheckFixMindate, EditMaxDate, CheckFixMaxDate}) r1->addWidget(w);
    label(r1, "сортировка");
    EditOrder = new QComboBox(panel);
    // The object names of the sorting list, the dates and their check boxes are also their keys in
    // the settings, so renaming one loses its saved value.
    EditOrder->setObjectName(QStringLiteral("EditOrder"));
    EditOrder->addItems({ClubGuiU("Дата/Время"), ClubGuiU("Дата/Время- обратное")});
    r1->addWidget(EditOrder);
    label(r1, "статус");
    EditStatus = new QComboBox(panel);
    EditStatus->setObjectName(QStringLiteral("EditStatus"));
    // The item positions are the values passed on as Filter().Status and saved in the settings: 0
    // all, 1 active, 2 cancelled. New items must not shift the existing ones.
    EditStatus->addItems({ClubGuiU("Все"), ClubGuiU("Активные"), ClubGuiU("Отмененные")});
    r1->addWidget(EditStatus);
    label(r1, "-договор");
    EditOutContract = new QLineEdit(panel);
    EditOutContract->setObjectName(QStringLiteral("EditOutContract"));
    // The field only displays the contract's text. The filter itself is the ID in FID_Contracts,
    // changed through SetID_Contracts, so free typing here would have no effect on the query.
    EditOutContract->setReadOnly(true);
    EditOutContract->setMinimumWidth(220);
    QAction* ellipsis = EditOutContract->addAction(QIcon(), QLineEdit::TrailingPosition);
    ellipsis->setText(QStringLiteral("..."));
    ellipsis->setObjectName(QStringLiteral("EditOutContractButton"));
    connect(ellipsis, &QAction::triggered, this, [this] { EditOutContractButtonClick(); });
    r1->addWidget(EditOutContract, 1);
    // The edit is taken by reference to the pointer because the lambda fills the member field
    // itself and returns the reference element bound to it. Both are needed later: the element for
    // the chosen ID, the edit for the typed text.
    auto filter = [&](const char* Label, TznComboEdit*& Edit, const char* Name, const char* Hint, const QMetaObject* Element) {
        label(r2, Label);
        Edit = serviceJobJournalFormRefEdit(panel, Name, Hint);
        r2->addWidget(Edit, 1);
        return InitComboEdit(Edit, Element);
    };
    FType = filter("-тип", EditType, "EditType", "Фильтр по типу услуг", &tk5RefElementServiceJobTypes::staticMetaObject);
    FPerformer = filter("-исполнитель", EditPerformer, "EditPerformer", "Фильтр по исполнителю", &tk5RefElementPerformers::staticMetaObject);
    FServiceJob = filter("-услуга", EditServiceJob, "EditServiceJob", "Фильтр по услуге", &tk5RefElementServiceJobs::staticMetaObject);
    FOrg = filter("-клиент", EditOrg, "EditOrg", "Фильтр по клиенту", &tk5RefElementClubMans::staticMetaObject);
    Bar->addWidget(panel);
}

void TServiceJobJournalForm::buildGrids()
{
    SplitterRight = new QSplitter(Qt::Horizontal, this);
    SplitterRight->setObjectName(QStringLiteral("SplitterRight"));
    auto* left = new QWidget(SplitterRight);
    auto* ll = new QVBoxLayout(left);
    ll->setContentsMargins(0, 0, 0, 0);
    GridMain = new TznDBGrid(left);
    GridMain->setObjectName(QStringLiteral("GridMain"));
    GridMain->SetReadOnly(true);
    for (const auto& [field, title] : kServiceJobJournalFormColumns) {
        TznColumn* c = GridMain->Columns().Add(QString::fromLatin1(field));
        c->Title.Caption = QString::fromUtf8(title);
        // Upper-casing makes the width rule independent of the case used in the column table. For
        // instance name_performer gets 170, INFO gets 120 and date_doc gets 80.
        const QString f = QString::fromLatin1(field).toUpper();
        c->SetWidth(f.startsWith(QLatin1String("NAME")) ? 170 : f == QLatin1String("INFO") ? 120 : 80);
    }
    GridMain->ColumnsChanged();
    // A double click names its target directly instead of asking for the focus, so this grid opens
    // the event and the other grid opens the participant.
    GridMain->OnDblClick = [this](TznDBGrid*) { ActionEditExecute(false); };
    // Runs for cells being drawn, so it first makes sure there is a loaded row. The cancellation
    // time is taken from the dataset of the cell's own field, and a non-null value gives the cell
    // the DISABLED look registered below.
    GridMain->OnGetCellParams = [this](TznDBGrid*, TField* f, TCellFont& font, TColor& bg, bool) {
        if (!f || !tableHasRow()) return;
        TField* c = f->DataSet()->FindField(QStringLiteral("CANCELLED_DT"));
        if (c && !c->IsNull()) TCellPaint(GridMain->ShowColumnProperties(), f, bg, font).Apply("DISABLED");
    };
    TAppIniFile* ini = AppIniFile();
    // Registers the look that the cell handler applies by the same name. Without a settings object
    // a fixed colour replaces the configured one.
    GridMain->SetShowColumnProperty(QStringLiteral("DISABLED"), QString(), ini ? ini->ColorDisabledCode() : TColor(0x808080), clNone, false);
    ll->addWidget(GridMain, 1);
    auto* totals = new QHBoxLayout;
    LabRecordCount = new QLabel(left);
    LabRecordCount->setObjectName(QStringLiteral("LabRecordCount"));
    totals->addWidget(LabRecordCount);
    auto number = [&](const char* Caption, const char* Name, const char* Format) {
        totals->addWidget(new QLabel(ClubGuiU(Caption), left));
        auto* l = new TZNCurrencyLabel(left);
        l->setObjectName(QString::fromLatin1(Name));
        l->SetDisplayFormat(QString::fromLatin1(Format));
        totals->addWidget(l);
        return l;
    };
    LabSummary = number("Итоговая сумма:", "LabSummary", ",0.00");
    LabPrice = number("По стоимости услуг:", "LabPrice", ",0.00");
    LabCNT = number("Заявлено:", "LabCNT", "0");
    LabCNTReal = number("Реально:", "LabCNTReal", "0");
    totals->addStretch(1);
    ll->addLayout(totals);

    PanelRight = new QWidget(SplitterRight);
    PanelRight->setObjectName(QStringLiteral("PanelRight"));
    auto* rl = new QVBoxLayout(PanelRight);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->addWidget(new QLabel(ClubGuiU("Участники:"), PanelRight));
    auto* bar = new QToolBar(PanelRight);
    bar->setObjectName(QStringLiteral("ToolBarDetail"));
    rl->addWidget(bar);
    GridDetail = new TznDBGrid(PanelRight);
    GridDetail->setObjectName(QStringLiteral("GridDetail"));
    GridDetail->SetReadOnly(true);
    for (auto [field, title] : {std::pair{"name_org", "Наименование (ФИО)"}, {"time_start", "Прибыл"}, {"time_end", "Убыл"},
                                {"INFO", "Информация"}, {"summary", "Сумма"}, {"pay_deadline", "Срок оплаты"}})
        GridDetail->Columns().Add(QString::fromLatin1(field))->Title.Caption = QString::fromUtf8(title);
    GridDetail->ColumnsChanged();
    GridDetail->OnDblClick = [this](TznDBGrid*) { ActionEditExecute(true); };
    auto detail = [&](const char* Caption, const char* Name, auto Run) {
        QAction* a = bar->addAction(ClubGuiU(Caption), this, Run);
        a->setObjectName(QString::fromLatin1(Name));
        return a;
    };
    BtnInsDetail = detail("Добавить", "BtnInsDetail", [this] { ActionInsertExecute(true); });
    BtnEditDetail = detail("Изменить", "BtnEditDetail", [this] { ActionEditExecute(true); });
    BtnDelDetail = detail("Удалить", "BtnDelDetail", [this] { ActionDeleteExecute(true); });
    // The right was already evaluated for the toolbar, so the participant buttons take their state
    // from ActionInsert and cannot disagree with it.
    for (QAction* a : {BtnInsDetail, BtnEditDetail, BtnDelDetail}) a->setEnabled(ActionInsert->isEnabled());
    new TToolbarHelper(bar);
    rl->addWidget(GridDetail, 1);
    auto* dt = new QHBoxLayout;
    LabRecordCountCl = new QLabel(PanelRight);
    LabRecordCountCl->setObjectName(QStringLiteral("LabRecordCountCl"));
    dt->addWidget(LabRecordCountCl);
    dt->addStretch(1);
    dt->addWidget(new QLabel(ClubGuiU("Итого:"), PanelRight));
    LabSummaryCl = new TZNCurrencyLabel(PanelRight);
    LabSummaryCl->setObjectName(QStringLiteral("LabSummaryCl"));
    LabSummaryCl->SetDisplayFormat(QStringLiteral(",0.00"));
    dt->addWidget(LabSummaryCl);
    rl->addLayout(dt);
    SplitterRight->addWidget(left);
    SplitterRight->addWidget(PanelRight);
    // Extra width goes to the events pane when the window grows, while the participants pane tends
    // to keep its size.
    SplitterRight->setStretchFactor(0, 1);
    setCentralWidget(SplitterRight);
}

void TServiceJobJournalForm::restoreSettings()
{
    TAppIniFile* ini = AppIniFile();
    const QString s = QString::fromLatin1(kServiceJobJournalFormClass);
    if (!ini) {
        // With no settings object the journal starts from today and shows active events.
        EditMindate->SetValue(Date());
        EditStatus->setCurrentIndex(1);
        return;
    }
    // The three filters' IDs are 64-bit: kept as text.
    for (auto [el, key] : {std::pair{FType, "edittype"}, {FPerformer, "editperformer"}, {FServiceJob, "editservicejob"}}) {
        const int64_t id = FilterIDFromText(ini->ReadString(s, QString::fromLatin1(key), QString()));
        // An ID of 0 stands for no filter, so the element is left untouched in that case.
        if (id != 0) el->SetIDInt(id);
    }
    const int order = ini->ReadInteger(s, EditOrder->objectName(), 0);
    // Anything other than 1 in the settings falls back to the ascending order, so a damaged value
    // cannot leave the list without a selection.
    EditOrder->setCurrentIndex(order == 1 ? 1 : 0);
    CheckFixMindate->setChecked(ini->ReadBool(s, CheckFixMindate->objectName(), false));
    // The saved start date is used only when its check box was on; otherwise the period starts
    // today each time the window is opened.
    EditMindate->SetValue(CheckFixMindate->isChecked() ? ini->ReadDate(s, EditMindate->objectName(), Date()) : Date());
    CheckFixMaxDate->setChecked(ini->ReadBool(s, CheckFixMaxDate->objectName(), false));
    if (CheckFixMaxDate->isChecked()) {
        TDateTime mx = ini->ReadDate(s, EditMaxDate->objectName(), 0);
        // Keeps the period from ending before it starts. If the end was fixed at 5 May and the
        // start, not fixed, is now 10 May, the end becomes 10 May. A value of 0 is an empty date
        // and leaves the period open.
        if (mx != 0 && mx < EditMindate->Value()) mx = EditMindate->Value();
        EditMaxDate->SetValue(mx);
    } else {
        EditMaxDate->SetValue(0);
    }
    // The pane gets at least 100, so a saved size of 0 from a collapsed pane does not hide the
    // participants at the next start.
    const int right = qMax(100, ini->ReadInteger(s, QStringLiteral("splitter_right"), 420));
    SplitterRight->setSizes({880, right});
    const int status = ini->ReadInteger(s, QStringLiteral("status"), 1);
    EditStatus->setCurrentIndex(status >= 0 && status <= 2 ? status : 1);
    // Connected only after the saved indexes are set. Connected earlier, restoring them would
    // start a load from inside the constructor.
    connect(EditOrder, &QComboBox::currentIndexChanged, this, [this] { Open(0, true); });
    connect(EditStatus, &QComboBox::currentIndexChanged, this, [this] { Open(0, true); });
}

void TServiceJobJournalForm::saveSettings()
{
    TAppIniFile* ini = AppIniFile();
    if (!ini) return;
    const QString s = QString::fromLatin1(kServiceJobJournalFormClass);
    // The keys must match those in restoreSettings. The client and contract filters are not among
    // them, so they do not survive closing the window.
    for (auto [el, key] : {std::pair{FType, "edittype"}, {FPerformer, "editperformer"}, {FServiceJob, "editservicejob"}})
        ini->WriteString(s, QString::fromLatin1(key), FilterIDText(clubGuiRefID(el)));
    ini->WriteInteger(s, EditOrder->objectName(), EditOrder->currentIndex());
    // Dates are written even when their box is off; restoreSettings then ignores them and uses its
    // defaults.
    for (auto [c, e] : {std::pair{CheckFixMindate, EditMindate}, std::pair{CheckFixMaxDate, EditMaxDate}}) {
        ini->WriteBool(s, c->objectName(), c->isChecked());
        ini->WriteDate(s, e->objectName(), e->Value());
    }
    const QList<int> r = SplitterRight->sizes();
    if (r.size() == 2) ini->WriteInteger(s, QStringLiteral("splitter_right"), r[1]);
    ini->WriteInteger(s, QStringLiteral("status"), EditStatus->currentIndex());
}

// Sets or, with 0, removes the contract filter. The text is cleared first, so the old contract's
// text never stays beside a new ID, even when there is no data module to supply the new text.
void TServiceJobJournalForm::SetID_Contracts(int64_t Value)
{
    FID_Contracts = Value;
    EditOutContract->clear();
    if (Value != 0 && DM()) EditOutContract->setText(ServiceJournalContractText(DM()->Statements(), Value));
}

// Takes a snapshot of the filter fields. For the reference filters both the ID and the visible
// text are passed, so the SQL builder can also work with text typed without choosing an element.
TServiceJobJournalFilter TServiceJobJournalForm::Filter() const
{
    TServiceJobJournalFilter f;
    f.IDOrg = clubGuiRefID(FOrg);
    f.OrgText = EditOrg->text();
    f.IDContract = FID_Contracts;
    f.MinDate = DateOfEdit(EditMindate);
    f.MaxDate = DateOfEdit(EditMaxDate);
    f.IDType = clubGuiRefID(FType);
    f.TypeText = EditType->text();
    f.IDServiceJob = clubGuiRefID(FServiceJob);
    f.ServiceJobText = EditServiceJob->text();
    f.IDPerformer = clubGuiRefID(FPerformer);
    f.PerformerText = EditPerformer->text();
    f.Status = EditStatus->currentIndex();
    f.Order = EditOrder->currentIndex();
    return f;
}

// The full load and the single-row refresh both take their SQL from here, so a refreshed row is
// read with the same columns and filters as the rest of the list.
TServiceJobSQL TServiceJobJournalForm::statement() const
{
    return BuildServiceJobJournalSQL(
        Filter(), DM()->GetFieldsSQL(QStringLiteral("SERVICE_JOBS"), {}, false, QStringLiteral("SJ"), QStringLiteral("SJ")));
}

// An active table is not enough: FGridAttached is false from the start of a load until it
// succeeds. Commands thus treat a list that is loading, or whose load was stopped or failed, as
// not open.
bool TServiceJobJournalForm::tableOpen() const { return FTable->Active() && FGridAttached; }
bool TServiceJobJournalForm::tableHasRow() const { return tableOpen() && !FTable->IsEmpty(); }
// Returns 0 when the list is closed, loading or empty, and callers use that 0 as "no event".
int64_t TServiceJobJournalForm::CurrentID() const { return tableHasRow() ? CurrentRowID(FTable.get(), "ID") : 0; }
bool TServiceJobJournalForm::detailFocused() const { return GridDetail->hasFocus(); }

// Tells a list that is not open from one that is open but empty, with a different hint for each.
// The caller supplies the second text because it depends on the command.
bool TServiceJobJournalForm::needEvent(const char* NoEvent) const
{
    if (!tableOpen()) {
        CreateHintW(kNotOpen);
        return false;
    }
    if (FTable->IsEmpty()) {
        CreateHintW(ClubGuiU(NoEvent));
        return false;
    }
    return true;
}

// Asks for more than needEvent: the participants dataset must be open too. It may still be empty,
// which editing and deleting handle differently.
bool TServiceJobJournalForm::needParticipants() const
{
    if (!needEvent(kNoEventForDetail)) return false;
    if (!CDSClients->Active()) {
        CreateHintW(ClubGuiU("Не открыт список участников, обратитесь в техподдержку"));
        return false;
    }
    return true;
}

// Reads the list again and makes event ID current, where 0 means no particular event. With an ID,
// an open list and RefreshFULL false only that row is re-read; in other cases a background load
// starts and this method returns before the data arrives, so callers must not rely on the rows
// right after the call.
void TServiceJobJournalForm::Open(int64_t ID, bool RefreshFULL)
{
    // One load at a time: a request that comes during a load, such as a change of the sorting, is
    // dropped rather than queued.
    if (FThread) return;
    if (!CheckAccessRight(QString::fromLatin1(kServiceJobJournalFormRight))) {
        CurrentUser().ShowWarning();
        return;
    }
    if (DM()) {
        // The permitted start date may differ from the one entered. It is written back before
        // statement() reads the field, so the query and the screen show the same period.
        const TDateTime min = TDMLookups(DM()).CorrectMinDateSeeDoc(EditMindate->Value());
        if (min != EditMindate->Value()) EditMindate->SetValue(min);
    }
    if (ID != 0 && tableOpen() && !RefreshFULL) {
        // Built before the controls are disabled, so an exception here cannot leave them disabled.
        const TServiceJobSQL q = statement();
        FTable->DisableControls();
        try {
            RefreshListRow(DM()->Statements(), *FTable, q.Text, q.Names, q.Values, ID, QStringLiteral("sjj"));
        } catch (...) {
            FTable->EnableControls();
            throw;
        }
        formatFields();
        // The refreshed row may carry new amounts, so the totals are summed again. The controls
        // are still disabled here, and ShowSummary leaves them so.
        ShowSummary();
        FTable->EnableControls();
        LabRecordCount->setText(QStringLiteral("Записей: %1").arg(FTable->RecordCount()));
        GridMain->viewport()->update();
        // Moves under disabled controls do not reach the AfterScroll handler, so the participants
        // are read explicitly.
        OpenDetail(0);
        return;
    }
    // Declared outside the try block so that the handler can delete a thread object that was
    // created but never started, for example when setting a parameter fails.
    TDBThread* th = nullptr;
    try {
        const TServiceJobSQL q = statement();
        th = new TDBThread(true, enUIB);
        th->AddSQL(ListStatementFor(q.Text, 0, QStringLiteral("sjj")));
        // Names and values are parallel lists: the value at position i belongs to the name at
        // position i.
        for (int i = 0; i < q.Names.size(); ++i) th->SetParam(q.Names[i], q.Values[size_t(i)]);
    } catch (const Exception& e) {
        delete th;
        FTable->EnableControls();
        CreateHintE(e.Message(), ClubGuiU("Ошибка при генерации запроса по журналу услуг"));
        return;
    }
    // The load ends later in loadFinished, which takes the event to look for from this field.
    FLocateID = ID;
    FGridAttached = false;
    StartListLoad(this, th, FThread, FStartTC, FTable.get(), {GridMain, GridDetail}, ClubGuiU("Просмотр расписания"), kServiceJobJournalFormClass,
                  &TServiceJobJournalForm::loadFinished);
    CDSClients->Close();  // its grid detached above
}

void TServiceJobJournalForm::loadFinished(TDBThread* Th)
{
    // Cleared before anything else, so a new Open is accepted again whatever happens below.
    FThread = nullptr;
    RestoreListControls(this);
    LogListThreadTime(kServiceJobJournalFormClass, FStartTC);
    try {
        // A load stopped by the user may also end with an exception text. That is not reported as
        // an error, though the list is still treated as not loaded below.
        if (!Th->ExceptionMessage().isEmpty() && !Th->CheckProgressStopping())
            CreateHintE(Th->ExceptionMessage(), ClubGuiU("Ошибка при генерации запроса по журналу услуг"));
        if (!Th->ExceptionMessage().isEmpty() || Th->CheckProgressStopping() || !FTable->Active()) {
            // A stopped or failed load leaves the grid detached.
            FTable->EnableControls();
            LabRecordCount->clear();
            return;
        }
        GridMain->SetDataSet(FTable.get());
        // Must be set before ShowSummary: tableHasRow depends on it, and with false the totals
        // would come out as those of an empty list.
        FGridAttached = true;
        ShowSummary();
        // The event may be absent, for instance when it was just saved with a date outside the
        // period. The latest event then becomes current.
        if (FLocateID == 0 || !FTable->Locate(QStringLiteral("ID"), Variant(FLocateID))) {
            // The latest events current in either order.
            if (EditOrder->currentIndex() == 1)
                FTable->First();
            else
                FTable->Last();
        }
        formatFields();
        FTable->EnableControls();
        LabRecordCount->setText(QStringLiteral("Записей: %1").arg(FTable->RecordCount()));
        OpenDetail(0);
        // Returns the keyboard to the events, so Insert, F2 and Delete apply to an event after a
        // load.
        GridMain->setFocus();
    } catch (const Exception& e) {
        FTable->EnableControls();
        CreateHintE(e.Message(), ClubGuiU("Ошибка при завершении запроса по журналу услуг"));
    }
}

// Columns that are absent from the result are skipped, so the query may vary without breaking the
// display.
void TServiceJobJournalForm::formatFields()
{
    auto fmt = [this](const char* Name, const QString& Format) {
        if (TField* f = FTable->FindField(QString::fromLatin1(Name))) f->DisplayFormat = Format;
    };
    fmt("TIME_START", QStringLiteral("hh:nn"));
    fmt("TIME_END", QStringLiteral("hh:nn"));
    fmt("IS_PERSONAL_SJ", QStringLiteral("V;; ;"));
    fmt("CANCELLED_DT", QStringLiteral("dd/mm/yyyy hh:nn"));
    for (const char* n : {"PRICE_SJ", "PRICE_MIN_SJ", "REAL_SUMMARY"}) fmt(n, QString::fromLatin1(kServiceJobJournalFormMoneyFormat));
}

// Sums the loaded rows by walking the table, then returns to the row that was current. With no
// rows the labels are set from an untouched totals object.
void TServiceJobJournalForm::ShowSummary()
{
    TServiceJobJournalTotals t;
    if (tableHasRow()) {
        const int rec = FTable->RecNo();
        // Callers such as Open may already have disabled the controls. They are re-enabled only if
        // they were disabled here, so the caller's state is kept and the walk does not trigger the
        // participant query.
        const bool wasDisabled = FTable->ControlsDisabled();
        if (!wasDisabled) FTable->DisableControls();
        for (FTable->First(); !FTable->Eof(); FTable->Next())
            t.Add(serviceJobJournalFormFieldValue(FTable.get(), "REAL_SUMMARY"), serviceJobJournalFormFieldValue(FTable.get(), "PRICE_SJ"), serviceJobJournalFormFieldValue(FTable.get(), "CLIENTS_COUNT"),
                  serviceJobJournalFormFieldValue(FTable.get(), "FIXED_CLIENTS_COUNT"), serviceJobJournalFormFieldValue(FTable.get(), "REAL_CLIENTS_COUNT"));
        if (rec > 0 && rec <= FTable->RecordCount()) FTable->SetRecNo(rec);
        if (!wasDisabled) FTable->EnableControls();
    }
    LabSummary->SetValue(t.Summary.ToDouble());
    LabPrice->SetValue(t.Price.ToDouble());
    LabCNT->SetValue(double(t.Declared));
    LabCNTReal->SetValue(double(t.Real));
}

// Reads the participants of the current event and selects participant ID, or the best match for
// the client filter when ID is 0 or not found.
void TServiceJobJournalForm::OpenDetail(int64_t ID)
{
    TWaitCursor wait;
    // Detached while the rows are read and summed, so the grid does not follow each step. It is
    // attached again only after the right row is current; a failed read leaves it detached.
    GridDetail->SetDataSet(nullptr);
    const int64_t event = CurrentID();
    if (event == 0) {
        CDSClients->Close();
        LabRecordCountCl->clear();
        return;
    }
    try {
        // The name comes from a subquery rather than a join, so a participant without a matching
        // row in orgs is still listed, with an empty name.
        DM()->Statements().ReadQuery(CDSClients.get(),
                                     QStringLiteral("select a.*,(select name from orgs where id = a.id_orgs) as name_org from "
                                                    "service_job_journal_cl a where a.id_service_job_journal = :ID"),
                                     {Variant(event)});
    } catch (const Exception& e) {
        CreateHintE(e.Message());
        return;
    }
    for (const char* n : {"TIME_START", "TIME_END"})
        if (TField* f = CDSClients->FindField(QString::fromLatin1(n))) f->DisplayFormat = QStringLiteral("hh:nn");
    if (TField* f = CDSClients->FindField(QStringLiteral("SUMMARY"))) f->DisplayFormat = QString::fromLatin1(kServiceJobJournalFormMoneyFormat);
    Currency sum;
    for (CDSClients->First(); !CDSClients->Eof(); CDSClients->Next()) {
        TField* f = CDSClients->FieldByName(QStringLiteral("SUMMARY"));
        // Empty amounts add nothing, and adding in Currency avoids the drift of binary fractions.
        // Rows of 100.50, null and 200 give 300.50.
        if (!f->IsNull()) sum += Currency::FromDouble(f->AsFloat());
    }
    LabSummaryCl->SetValue(sum.ToDouble());
    const int64_t org = clubGuiRefID(FOrg);
    // The row is sought in falling order of precision: the given participant, the client chosen in
    // the filter, then a client whose name begins with the filter text regardless of case. If none
    // fits, the first row is taken.
    bool found = ID != 0 && CDSClients->Locate(QStringLiteral("ID"), Variant(ID));
    if (!found && org != 0) found = CDSClients->Locate(QStringLiteral("ID_ORGS"), Variant(org));
    if (!found && !EditOrg->text().isEmpty())
        found = CDSClients->Locate(QStringLiteral("NAME_ORG"), Variant(EditOrg->text()), loCaseInsensitive | loPartialKey);
    if (!found) CDSClients->First();
    GridDetail->SetDataSet(CDSClients.get());
    LabRecordCountCl->setText(QStringLiteral("Записей: %1").arg(CDSClients->RecordCount()));
}

// ---- commands

void TServiceJobJournalForm::ActionRefreshExecute() { Open(tableOpen() ? CurrentID() : 0, true); }

// Adds an event, or a participant of the current event when Detail is true.
void TServiceJobJournalForm::ActionInsertExecute(bool Detail)
{
    if (!Detail) {
        // A new event is proposed with the service, client and performer of the filters, so it
        // tends to fit the list being viewed. The zeros mean no preset contract or services line.
        const int64_t id = EditServiceJobJournalDialog(0, clubGuiRefID(FServiceJob), clubGuiRefID(FOrg), 0, 0, clubGuiRefID(FPerformer), ShowEventEditor);
        // The new event has no row in the table yet, so the whole list is loaded and the event is
        // located afterwards.
        if (id != 0) Open(id, true);
        return;
    }
    if (!needEvent(kNoEventForDetail)) return;
    TField* price = FTable->FindField(QStringLiteral("PRICE_SJ"));
    // An event without a price proposes zero to the new participant.
    const Currency p = price && !price->IsNull() ? Currency::FromDouble(price->AsFloat()) : Currency();
    const int64_t id = EditServiceJobJournalClientDialog(0, CurrentID(), clubGuiRefID(FOrg), p,
                                                         FTable->FieldByName(QStringLiteral("DATE_DOC"))->AsDateTime(), ShowParticipantEditor);
    if (id != 0) OpenDetail(id);
}

void TServiceJobJournalForm::ActionEditExecute(bool Detail)
{
    if (!Detail) {
        if (!needEvent("Необходимо выбрать услугу")) return;
        const int64_t id = EditServiceJobJournalDialog(CurrentID(), 0, 0, 0, 0, 0, ShowEventEditor);
        // The event is already in the table, so re-reading its row is enough and the list keeps
        // its place.
        if (id != 0) Open(id, false);
        return;
    }
    if (!needParticipants()) return;
    // With no participant to edit, the command turns into adding one, so a double click in the
    // empty grid starts a new participant.
    if (CDSClients->IsEmpty()) {
        ActionInsertExecute(true);
        return;
    }
    const int64_t id = EditServiceJobJournalClientDialog(CurrentRowID(CDSClients.get(), "ID"), CurrentID(), 0, Currency(), 0, ShowParticipantEditor);
    if (id != 0) OpenDetail(id);
}

// Deletes the current event or participant. The date check comes before the question, so the user
// is not asked to confirm something that would then be refused; both kinds use the event's date.
void TServiceJobJournalForm::ActionDeleteExecute(bool Detail)
{
    if (!Detail) {
        if (!needEvent("Необходимо указать удаляемую услугу в журнале")) return;
        if (!TDMLookups(DM()).CheckMinDateDocsEdit(true, FTable->FieldByName(QStringLiteral("DATE_DOC"))->AsDateTime())) return;
        if (!Confirm(ClubGuiU("Удалить мероприятие из списка?"))) return;
        try {
            DeleteServiceJobEvent(DM()->Statements(), CurrentID());
        } catch (const Exception& e) {
            CreateHintE(e.Message(), ClubGuiU("Ошибка"));
            return;
        }
        // The deleted event cannot be located, so 0 is passed and the latest event becomes
        // current.
        Open(0, true);
        return;
    }
    if (!needParticipants()) return;
    if (CDSClients->IsEmpty()) {
        CreateHintW(ClubGuiU("Таблица участников пуста"));
        return;
    }
    if (!TDMLookups(DM()).CheckMinDateDocsEdit(true, FTable->FieldByName(QStringLiteral("DATE_DOC"))->AsDateTime())) return;
    if (!Confirm(ClubGuiU("Удалить участника из списка?"))) return;
    // Taken before the deletion, since the event is needed afterwards to refresh its row. That
    // refresh also reads the totals and the participants again.
    const int64_t event = CurrentID();
    try {
        DeleteServiceJobParticipant(DM()->Statements(), CurrentRowID(CDSClients.get(), "ID"));
    } catch (const Exception& e) {
        CreateHintE(e.Message(), ClubGuiU("Ошибка"));
        return;
    }
    Open(event, false);
}

void TServiceJobJournalForm::ActionDisableExecute()
{
    if (!needEvent(kNoEventForDetail)) return;
    if (!TDMLookups(DM()).CheckMinDateDocsEdit(true, FTable->FieldByName(QStringLiteral("DATE_DOC"))->AsDateTime())) return;
    const int64_t id = CurrentID();
    if (id == 0) {
        CreateHintW(ClubGuiU("ID строки не указан. обратитесь в техподдержку"));
        return;
    }
    // One command works both ways: an empty cancellation time means the event is active and will
    // be cancelled, a filled one means it will be resumed.
    const bool active = FTable->FieldByName(QStringLiteral("CANCELLED_DT"))->IsNull();
    if (!Confirm(active ? ClubGuiU("Отменить данное мероприятие?") : ClubGuiU("Возобновить данное мероприятие?"))) return;
    try {
        SetServiceJobCancelled(DM()->Statements(), id, active);
    } catch (const Exception& e) {
        CreateHintE(e.Message(), ClubGuiU("Ошибка"));
        return;
    }
    // A full load is needed because the status filter may no longer admit the event. With active
    // events shown, one just cancelled drops out of the list.
    Open(id, true);
}

void TServiceJobJournalForm::ActionAutoCreateExecute()
{
    // The period dialog runs the generation itself (its IInterfaceOpen) and
    // tells whether it ran; then the list is read again.
    const TProjectFormClass* c = FindProjectFormClass(QString::fromLatin1(kAutoCreateClass));
    if (!c) return;
    std::unique_ptr<QObject> dialog(c->Create(this));
    IInterfaceOpen* run = nullptr;
    if (!SupportsInterfaceOpen(dialog.get(), run)) return;
    run->Open(0, 0);
    // The answer is read before the dialog is destroyed, because run points into the dialog
    // object.
    const bool generated = run->IsOpened();
    dialog.reset();
    if (generated) Open(0, true);
}

void TServiceJobJournalForm::ActionVisitorsJournalExecute()
{
    // The visits are shown for the day of the current event, or for today when there is none.
    const QDate day = tableHasRow() ? DateTimeToQDate(FTable->FieldByName(QStringLiteral("DATE_DOC"))->AsDateTime()) : QDate::currentDate();
    QWidget* v = ShowRegisteredChild(kVisitClass);
    if (!v) return;
    // Dates set here are not kept by the visit journal.
    v->setProperty("SaveDt", false);
    IInterfaceDateInterval* dates = nullptr;
    if (SupportsInterfaceDateInterval(v, dates)) {
        dates->SetMinDate(QDateToDateTime(day));
        dates->SetMaxDate(QDateToDateTime(day));
    }
    // The client filter is handed over when the visit window has a matching field; otherwise the
    // step is skipped.
    if (clubGuiRefID(FOrg) != 0)
        if (auto* e = v->findChild<TznComboEdit*>(QStringLiteral("EditOrg")))
            if (TznRefElement* el = GetElement(e, false)) el->SetIDInt(clubGuiRefID(FOrg));
    IInterfaceOpen* open = nullptr;
    // Comes last, so the visits are read with the dates and client set above.
    if (SupportsInterfaceOpen(v, open)) open->Open(0, 0);
}

void TServiceJobJournalForm::ActionPrintExecute()
{
    if (!tableOpen()) {
        CreateHintW(ClubGuiU("Данные не открыты"));
        return;
    }
    // The manager lives only until this method returns, so a replacement for RunReport must finish
    // its work with it before returning. The second dataset holds the participants of the current
    // event only.
    TRepoManager m(this);
    m.GroupName = ClubGuiU("ЖурналУслуг");
    m.DataSet = FTable.get();
    m.SubDataSet = CDSClients.get();
    RunReport(m);
}

void TServiceJobJournalForm::EditOutContractButtonClick()
{
    // The chooser starts from the present contract and client. Its result becomes the new filter,
    // and 0 removes the filter.
    SetID_Contracts(ChooseContract(FID_Contracts, clubGuiRefID(FOrg)));
}

// ============================================================ registration

TServiceJobJournalForm* ShowServiceJobJournal()
{
    // Keeps one journal window for calls made through this function: an open one is activated, and
    // after closing, when the pointer has become null, a new one is created.
    if (!g_serviceJobJournalFormForm)
        g_serviceJobJournalFormForm = static_cast<TServiceJobJournalForm*>(ShowChildForm([] { return static_cast<QWidget*>(new TServiceJobJournalForm()); }));
    else
        g_serviceJobJournalFormForm->activateWindow();
    return g_serviceJobJournalFormForm;
}

void RegisterServiceJobJournalForms()
{
    // The visits right is listed here too, because this window checks it for its own command.
    static const TRightRow rights[] = {
        {kServiceJobJournalFormRight, "Журнал услуг", "Доступ к журналу услуг"},
        {kServiceJobJournalFormRightEdit, "Журнал услуг: изменение", "Добавление, изменение, отмена и удаление услуг и участников в журнале услуг"},
        {kRightVisits, "Журнал посещений", "Доступ к журналу посещений"},
    };
    RegisterRightRows(rights);
    // The factory ignores the object passed to it and creates the window without a parent.
    RegisterProjectForm(QString::fromLatin1(kServiceJobJournalFormClass), [](QObject*) -> QObject* { return new TServiceJobJournalForm(); },
                        QString::fromLatin1(kServiceJobJournalFormRight));
    RegisterSelectContractOutForms();
}
