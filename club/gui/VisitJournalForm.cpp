/*
 * Shows the visits of club members over a period, with the services given to the current visitor
 * beside them. OpenVisits builds the query from the filter widgets and starts a background thread;
 * loadFinished then attaches the result to the grid and finds the row to stand on. From there each
 * move to another visit calls OpenDetail, which reads the services directly, without a thread.
 * FThread marks a load in progress, and FGridAttached tells a finished list from one being
 * replaced. The dates, sorting and pane width are kept in the settings between sessions.
 */
#include "club/gui/VisitJournalForm.h"

#include "club/ClubRefElements.h"
#include "club/VisitJournal.h"
#include "club/gui/ClubFormKit.h"
#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Timing.h"
#include "core/gui/FormUtils.h"
#include "core/gui/ToolbarHelper.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "datamodule/Statements.h"
#include "db/DBThread.h"
#include "docs_common/EmptyDateEdit.h"
#include "goods/gui/ListThread.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/gui/ComboEdit.h"
#include "reports/manager/RepoManager.h"
#include "settings/AppIniFile.h"
#include "settings/RightRows.h"
#include "settings/UserProgram.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDynamicPropertyChangeEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>
#include "club/gui/ClubGuiHelpers.h"

namespace {
// Serves as the object name, the settings section, the name in the thread's log and the name the
// form is registered under. Changing it loses the saved settings and breaks opening by name.
const char* const kVisitJournalFormClass = "TVisitJournalForm";
const char* const kVisitJournalFormRight = "JOURNAL:VISITJOURNAL";

// Adapts the data module's field list generator to the signature the query builders expect; note
// that the suffix and the alias change places.
TVisitFieldsSQL fieldsSQL()
{
    return [](const QString& Table, const QString& Alias, const QString& Suffix) {
        return DM()->GetFieldsSQL(Table, {}, false, Suffix, Alias);
    };
}

// Makes a read-only grid from pairs of field and title.
TznDBGrid* newGrid(QWidget* Parent, const char* Name, std::initializer_list<std::pair<const char*, const char*>> Columns)
{
    auto* g = new TznDBGrid(Parent);
    g->setObjectName(QString::fromLatin1(Name));
    g->SetReadOnly(true);
    for (const auto& [field, title] : Columns) {
        TznColumn* c = g->Columns().Add(QString::fromLatin1(field));
        c->Title.Caption = QString::fromUtf8(title);
        const QByteArray f = QByteArray(field).toLower();
        // The width follows the start of the field name in lower case: "name_orgs" gets 200,
        // "dt_start" 110, "time_start_cl" 60, and the rest, such as "BOX_NUMBER", 90.
        c->SetWidth(f.startsWith("name") ? 200 : f.startsWith("dt_") ? 110 : f.startsWith("time") ? 60 : 90);
    }
    // Called once, after the columns have their titles and widths.
    g->ColumnsChanged();
    return g;
}

}  // namespace

// Builds the window without reading data; the list stays closed until OpenVisits is called.
TVisitJournalForm::TVisitJournalForm(QWidget* Parent)
    : QMainWindow(Parent), CDSClients(new TClientDataSet), FTable(new TClientDataSet)
{
    setObjectName(QString::fromLatin1(kVisitJournalFormClass));
    // The window deletes itself on closing, so a pointer to it must not be kept past that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Журнал посещений"));
    // Kept as a function object so that the run of the report can be replaced; ActionPrintExecute
    // fills the manager and calls it.
    RunReport = [](TRepoManager& M) { M.Execute(0); };

    auto* bar = addToolBar(QStringLiteral("Журнал посещений"));
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setMovable(false);
    ActionRefresh = bar->addAction(QStringLiteral("Открыть"), this, [this] { ActionRefreshExecute(); });
    ActionRefresh->setObjectName(QStringLiteral("ActionRefresh"));
    ActionRefresh->setShortcut(QKeySequence(Qt::Key_F3));
    ActionPrint = bar->addAction(QStringLiteral("Печать"), this, [this] { ActionPrintExecute(); });
    ActionPrint->setObjectName(QStringLiteral("ActionPrint"));
    new TToolbarHelper(bar);

    auto* central = new QWidget(this);
    auto* root = new QVBoxLayout(central);
    auto* top = new QWidget(central);
    top->setObjectName(QStringLiteral("PanelTop"));
    auto* topLay = new QHBoxLayout(top);
    topLay->setContentsMargins(0, 0, 0, 0);
    CheckFixMindate = new QCheckBox(top);
    CheckFixMindate->setObjectName(QStringLiteral("CheckFixMindate"));
    CheckFixMindate->setToolTip(QStringLiteral("Запомнить дату"));
    EditMindate = new TEmptyDateEdit(top);
    EditMindate->setObjectName(QStringLiteral("EditMindate"));
    CheckFixMaxDate = new QCheckBox(top);
    CheckFixMaxDate->setObjectName(QStringLiteral("CheckFixMaxDate"));
    CheckFixMaxDate->setToolTip(QStringLiteral("Запомнить дату"));
    EditMaxDate = new TEmptyDateEdit(top);
    EditMaxDate->setObjectName(QStringLiteral("EditMaxDate"));
    for (QWidget* w : {static_cast<QWidget*>(CheckFixMindate), static_cast<QWidget*>(EditMindate),
                       static_cast<QWidget*>(CheckFixMaxDate), static_cast<QWidget*>(EditMaxDate)})
        topLay->addWidget(w);
    topLay->addWidget(new QLabel(QStringLiteral("-период"), top));
    EditOrder = new QComboBox(top);
    EditOrder->setObjectName(QStringLiteral("EditOrder"));
    EditOrder->addItems({QStringLiteral("Дата/Время"), QStringLiteral("Дата/Время- обратное")});
    topLay->addWidget(EditOrder);
    topLay->addWidget(new QLabel(QStringLiteral("-сортировка"), top));
    EditOrg = new TznComboEdit(top);
    EditOrg->setObjectName(QStringLiteral("EditOrg"));
    EditOrg->setMinimumWidth(240);
    FOrg = InitComboEdit(EditOrg, &tk5RefElementClubMans::staticMetaObject);
    topLay->addWidget(EditOrg);
    topLay->addWidget(new QLabel(QStringLiteral("-клиент"), top));
    topLay->addStretch();
    root->addWidget(top);

    Splitter = new QSplitter(Qt::Horizontal, central);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    auto* left = new QWidget(Splitter);
    auto* leftLay = new QVBoxLayout(left);
    leftLay->setContentsMargins(0, 0, 0, 0);
    Grid = newGrid(left, "Grid",
                   {{"dt_start", "Вход"},
                    {"dt_end", "Выход"},
                    {"name_orgs", "Клиент"},
                    {"name_storage", "Внутр.предприятие /склад"},
                    {"name_db_user", "Исполнитель"},
                    {"BOX_NUMBER", "Ящик"}});
    leftLay->addWidget(Grid, 1);
    LabRecordCount = new QLabel(left);
    LabRecordCount->setObjectName(QStringLiteral("LabRecordCount"));
    leftLay->addWidget(LabRecordCount);
    PanelRight = new QWidget(Splitter);
    PanelRight->setObjectName(QStringLiteral("PanelRight"));
    auto* rightLay = new QVBoxLayout(PanelRight);
    rightLay->setContentsMargins(0, 0, 0, 0);
    rightLay->addWidget(new QLabel(QStringLiteral("Услуги посетителю в этот день:"), PanelRight));
    GridDetail = newGrid(PanelRight, "GridDetail",
                         {{"time_start", "Начало"},
                          {"time_end", "Конец"},
                          {"time_start_cl", "Прибыл"},
                          {"time_end_cl", "Убыл"},
                          {"name_type", "Услуга"},
                          {"INFO", "Информация"},
                          {"summary_cl", "Сумма"},
                          {"name_orgs", "Наименование (ФИО)"},
                          {"date_doc", "Дата"}});
    rightLay->addWidget(GridDetail, 1);
    LabDetailCount = new QLabel(PanelRight);
    LabDetailCount->setObjectName(QStringLiteral("LabDetailCount"));
    rightLay->addWidget(LabDetailCount);
    // Only the left pane has a stretch factor, so extra width of the window goes to the visits and
    // the services keep theirs.
    Splitter->setStretchFactor(0, 1);
    root->addWidget(Splitter, 1);
    setCentralWidget(central);

    // Needs the widgets above, and runs before the handler below is connected, so that restoring
    // the sorting is not taken for the user's choice.
    restoreSettings();
    // The sorting is part of the query, so a new choice reads the list again. With no list open it
    // just waits for the next opening.
    connect(EditOrder, &QComboBox::currentIndexChanged, this, [this](int) {
        if (tableOpen()) OpenVisits(0);
    });
    ActionRefresh->setEnabled(CheckAccessRight(QString::fromLatin1(kVisitJournalFormRight)));
    resize(1180, 640);
}

// Takes things apart in order: the thread first, since it loads into FTable, then the scroll
// handler, then the links from grids to data. The grids are child widgets and outlive the data
// sets, which go with the form's members, so they must let go of them here.
TVisitJournalForm::~TVisitJournalForm()
{
    StopDBThread(FThread);
    FTable->AfterScroll = nullptr;
    Grid->SetDataSet(nullptr);
    GridDetail->SetDataSet(nullptr);
    // An exception leaving a destructor would end the program, so a failed save is dropped.
    try {
        saveSettings();
    } catch (...) {
    }
}

// Restores the filter and the panes. Without settings it falls back to the first sorting, today as
// the start, no end date and the designed width.
void TVisitJournalForm::restoreSettings()
{
    TAppIniFile* ini = AppIniFile();
    const QString s = QString::fromLatin1(kVisitJournalFormClass);
    const int order = ini ? ini->ReadInteger(s, EditOrder->objectName(), 0) : 0;
    // Only 1 selects the reverse order; any other stored number gives the direct one.
    EditOrder->setCurrentIndex(order == 1 ? 1 : 0);
    CheckFixMindate->setChecked(ini && ini->ReadBool(s, CheckFixMindate->objectName(), false));
    // A stored date is used only with its fix box ticked, otherwise the period starts today. The
    // box cannot be ticked when ini is null, so ini is not touched then.
    EditMindate->SetValue(CheckFixMindate->isChecked() ? ini->ReadDate(s, EditMindate->objectName(), 0) : Date());
    if (DM()) {
        // The data module may move the start date; the field is changed only when the result
        // differs. OpenVisits repeats this, as the date can be edited in between.
        const TDateTime min = TDMLookups(DM()).CorrectMinDateSeeDoc(EditMindate->Value());
        if (min != EditMindate->Value()) EditMindate->SetValue(min);
    }
    CheckFixMaxDate->setChecked(ini && ini->ReadBool(s, CheckFixMaxDate->objectName(), false));
    EditMaxDate->SetValue(CheckFixMaxDate->isChecked() ? ini->ReadDate(s, EditMaxDate->objectName(), 0) : 0);
    // Keeps the period from ending before it starts: a start of 10 March with a stored end of 5
    // March gives an end of 10 March. Zero means an empty date and is left alone. This comes after
    // the correction above, so it compares with the final start.
    if (EditMaxDate->Value() != 0 && EditMindate->Value() != 0 && EditMaxDate->Value() < EditMindate->Value())
        EditMaxDate->SetValue(EditMindate->Value());
    const int designed = 460;
    const int right = ini ? ini->ReadInteger(s, QStringLiteral("splitter_right"), designed) : designed;
    // 1180 is the width the constructor gives the window. The designed 460 leaves 720 for the
    // visits, and the right pane gets at least 100.
    Splitter->setSizes({1180 - qMax(right, 100), qMax(right, 100)});
}

void TVisitJournalForm::saveSettings()
{
    TAppIniFile* ini = AppIniFile();
    if (!ini) return;
    const QString s = QString::fromLatin1(kVisitJournalFormClass);
    ini->WriteInteger(s, EditOrder->objectName(), EditOrder->currentIndex());
    // Dates an opener set for one look (SaveDt off) are not kept, nor are
    // the fix boxes it unticked.
    for (auto [c, e] : {std::pair{CheckFixMindate, EditMindate}, std::pair{CheckFixMaxDate, EditMaxDate}}) {
        // With FSaveDt off a pair is written only if its box is ticked, which means it was ticked
        // after SetSaveDt cleared it. With FSaveDt on both pairs are written, including an
        // unticked box, so that turning the fix off is remembered.
        if (!FSaveDt && !c->isChecked()) continue;
        ini->WriteBool(s, c->objectName(), c->isChecked());
        ini->WriteDate(s, e->objectName(), e->Value());
    }
    const QList<int> sizes = Splitter->sizes();
    if (sizes.size() == 2) ini->WriteInteger(s, QStringLiteral("splitter_right"), sizes[1]);
}

// Turning it off also unticks both fix boxes, which is what lets saveSettings skip the dates.
// Turning it on again does not tick them back.
void TVisitJournalForm::SetSaveDt(bool Value)
{
    FSaveDt = Value;
    if (!Value) {
        CheckFixMindate->setChecked(false);
        CheckFixMaxDate->setChecked(false);
    }
}

// Lets an opener that knows the window only as a QObject switch the saving of dates, by setting
// the dynamic property "SaveDt". Removing the property also raises this event, with an invalid
// value, and is ignored. The base class gets the event in either case.
bool TVisitJournalForm::event(QEvent* E)
{
    if (E->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent*>(E)->propertyName() == QByteArrayLiteral("SaveDt")) {
        const QVariant v = property("SaveDt");
        if (v.isValid()) SetSaveDt(v.toBool());
    }
    return QMainWindow::event(E);
}

// A snapshot of the filter widgets for the query builder. It carries both the chosen client's ID,
// 0 when none is chosen, and the text of the field.
TVisitJournalFilter TVisitJournalForm::Filter() const
{
    TVisitJournalFilter f;
    f.IDOrg = FOrg ? FOrg->IDInt() : 0;
    f.OrgText = EditOrg->text();
    f.MinDate = clubGuiQdate(EditMindate);
    f.MaxDate = clubGuiQdate(EditMaxDate);
    f.Order = EditOrder->currentIndex();
    return f;
}

// An active table is not enough: from the start of a load until loadFinished attaches the grid,
// the list counts as closed even if FTable is active.
bool TVisitJournalForm::tableOpen() const { return FTable->Active() && FGridAttached; }
bool TVisitJournalForm::IsOpened() { return tableOpen(); }

// Returns 0 when there is no usable row: the list is closed or empty, or the ID is absent or Null.
// The callers take 0 as "no visit".
int64_t TVisitJournalForm::CurrentID() const
{
    if (!tableOpen() || FTable->IsEmpty()) return 0;
    TField* f = FTable->FindField(QStringLiteral("ID"));
    return f && !f->IsNull() ? f->AsLargeInt() : 0;
}

// Both arguments are ignored: the whole list is read under the current filter.
void TVisitJournalForm::Open(int64_t, int64_t) { OpenVisits(0); }

// Starts a background read of the list; ID is the visit to stand on afterwards, 0 meaning the
// current one. It returns before the data arrive, and loadFinished does the rest.
void TVisitJournalForm::OpenVisits(int64_t ID)
{
    // One load at a time: a call during a running load is dropped, not queued.
    if (FThread) return;
    if (!CheckAccessRight(QString::fromLatin1(kVisitJournalFormRight))) {
        CurrentUser().ShowWarning();
        return;
    }
    if (DM()) {
        const TDateTime min = TDMLookups(DM()).CorrectMinDateSeeDoc(EditMindate->Value());
        if (min != EditMindate->Value()) EditMindate->SetValue(min);
    }
    // Must come before FGridAttached is cleared below, because CurrentID returns 0 for a detached
    // list and the place would be lost.
    if (ID == 0) ID = CurrentID();
    TDBThread* th = nullptr;
    try {
        const TVisitJournalSQL q = BuildVisitJournalSQL(Filter(), fieldsSQL());
        th = new TDBThread(true, enUIB);
        th->AddSQL(q.Text);
        // Names and values are parallel lists, matched by index.
        for (int i = 0; i < q.Names.size(); ++i) th->SetParam(q.Names[i], q.Values[size_t(i)]);
    } catch (const Exception& e) {
        // The thread has not been started yet, so it is still ours to delete. If building the
        // query failed, th is null and the delete does nothing. The old list stays attached, as it
        // has not been touched so far.
        delete th;
        CreateHintE(e.Message(), QStringLiteral("Ошибка при генерации запроса по журналу посещений"));
        return;
    }
    FLocateID = ID;
    // Switched off so that the moves through rows during the load do not read services;
    // loadFinished sets the handler again.
    FTable->AfterScroll = nullptr;
    FGridAttached = false;
    StartListLoad(this, th, FThread, FStartTC, FTable.get(), {Grid}, QStringLiteral("Просмотр журнала посещений"), kVisitJournalFormClass,
                  &TVisitJournalForm::loadFinished);
}

// Ends a load, successful or not. The busy mark is cleared first, so an early return below cannot
// block the next opening.
void TVisitJournalForm::loadFinished(TDBThread* Th)
{
    FThread = nullptr;
    RestoreListControls(this);
    ActionRefresh->setEnabled(CheckAccessRight(QString::fromLatin1(kVisitJournalFormRight)));
    LogListThreadTime(kVisitJournalFormClass, FStartTC);
    try {
        const bool stopped = Th->CheckProgressStopping();
        // A stop asked for by the user is not reported as an error, even if the thread carries a
        // message.
        if (!Th->ExceptionMessage().isEmpty() && !stopped)
            CreateHintE(Th->ExceptionMessage(), QStringLiteral("Ошибка при генерации запроса по журналу посещений"));
        if (!Th->ExceptionMessage().isEmpty() || stopped || !FTable->Active()) {
            // The list stays detached.
            FTable->EnableControls();
            LabRecordCount->clear();
            CDSClients->Close();
            return;
        }
        Grid->SetDataSet(FTable.get());
        FGridAttached = true;
        // Goes back to the remembered visit. If there was none, or the new filter leaves it out,
        // the latest visit is chosen: for 1, 2 and 3 March the reverse order has 3 March first and
        // the direct order has it last.
        if (FLocateID == 0 || !FTable->Locate(QStringLiteral("ID"), Variant(FLocateID))) {
            if (EditOrder->currentIndex() == 1) FTable->First();
            else
                FTable->Last();
        }
        for (const char* n : {"DT_START", "DT_END"})
            if (TField* f = FTable->FindField(QString::fromLatin1(n))) f->DisplayFormat = QStringLiteral("dd/mm/yy hh:nn");
        FTable->EnableControls();
        // Set only after the row has been found, so the positioning above reads no services. The
        // explicit OpenDetail(0) below then does it once.
        FTable->AfterScroll = [this](TDataSet&) { tableAfterScroll(); };
        LabRecordCount->setText(QStringLiteral("Записей: %1").arg(FTable->RecordCount()));
        OpenDetail(0);
    } catch (const Exception& e) {
        // The error may have come while the controls were still disabled, so they are enabled here
        // before the message.
        FTable->EnableControls();
        CreateHintE(e.Message(), QStringLiteral("Ошибка при завершении запроса по журналу посещений"));
    }
}

// Passes over moves made while the controls are disabled, so that a run through the table by code
// does not query the services for every row.
void TVisitJournalForm::tableAfterScroll()
{
    if (!FTable->ControlsDisabled()) OpenDetail(0);
}

// Reads the services for the client and the days of the current visit, then stands on service ID,
// or on the first one if ID is 0 or not found. Without a current visit it closes the services and
// clears their count.
void TVisitJournalForm::OpenDetail(int64_t ID)
{
    // Detached for the time of the read and attached again at the end, so the grid does not follow
    // the data set while it is being refilled.
    GridDetail->SetDataSet(nullptr);
    if (CurrentID() == 0) {
        CDSClients->Close();
        LabDetailCount->clear();
        return;
    }
    try {
        TField* start = FTable->FindField(QStringLiteral("DT_START"));
        TField* end = FTable->FindField(QStringLiteral("DT_END"));
        TField* org = FTable->FindField(QStringLiteral("ID_ORGS"));
        QDate d1, d2;
        // VisitDays sets d1 and d2, the days the query is bound to. A visit without an exit time
        // is passed with a Null end, and today's date is given as well.
        VisitDays(start && !start->IsNull() ? start->AsDateTime() : 0, end ? end->AsVariant() : Variant::Null(),
                  QDate::currentDate(), d1, d2);
        DM()->Statements().ReadQueryByName(
            CDSClients.get(), VisitServicesSQL(fieldsSQL()),
            {QStringLiteral("DT1"), QStringLiteral("dt2"), QStringLiteral("id_org")},
            {Variant::FromDateTime(QDateToDateTime(d1)), Variant::FromDateTime(QDateToDateTime(d2)),
             org && !org->IsNull() ? Variant(org->AsLargeInt()) : Variant::Null()});
        for (const char* n : {"TIME_START", "TIME_END", "TIME_START_CL", "TIME_END_CL"})
            if (TField* f = CDSClients->FindField(QString::fromLatin1(n))) f->DisplayFormat = QStringLiteral("hh:nn");
        if (TField* f = CDSClients->FindField(QStringLiteral("SUMMARY_CL"))) f->DisplayFormat = QStringLiteral(",0.00;; ;");
        if (ID == 0 || !CDSClients->Locate(QStringLiteral("ID"), Variant(ID))) CDSClients->First();
    } catch (const Exception& e) {
        // Closing leaves no partly prepared list behind; the lines after the catch then show an
        // empty grid and an empty count.
        CDSClients->Close();
        CreateHintE(e.Message());
    }
    GridDetail->SetDataSet(CDSClients.get());
    LabDetailCount->setText(CDSClients->Active() ? QStringLiteral("Записей: %1").arg(CDSClients->RecordCount()) : QString());
}

void TVisitJournalForm::ActionRefreshExecute() { OpenVisits(0); }

// Needs an open list. The report gets the visits as its main data and the services of the current
// visit as the subordinate set, plus the filter as it stands in the widgets.
void TVisitJournalForm::ActionPrintExecute()
{
    if (!tableOpen()) {
        CreateHintW(QStringLiteral("Данные не открыты"));
        return;
    }
    TRepoManager m(this);
    m.GroupName = QStringLiteral("ЖурналПосещений");
    m.DataSet = FTable.get();
    m.SubDataSet = CDSClients.get();
    m.SetVariable(QStringLiteral("VAR_MINDATE"), Variant::FromDateTime(EditMindate->Value()));
    // An empty end date goes to the report as 0, and VAR_ID_ORG is 0 when no client is chosen.
    m.SetVariable(QStringLiteral("VAR_MAXDATE"), Variant::FromDateTime(EditMaxDate->Value()));
    m.SetVariable(QStringLiteral("VAR_ID_ORG"), Variant(int64_t(FOrg ? FOrg->IDInt() : 0)));
    m.SetVariable(QStringLiteral("VAR_NAME_ORG"), Variant(EditOrg->text()));
    m.SetVariable(QStringLiteral("VAR_ORDER"), Variant(EditOrder->currentIndex()));
    m.SetVariable(QStringLiteral("VAR_ORDER_NAME"), Variant(EditOrder->currentText()));
    RunReport(m);
}

// The setters only fill the fields; the list changes at the next OpenVisits, which may still
// correct the start date. An opener therefore sets the dates before it opens the list.
void TVisitJournalForm::SetMinDate(TDateTime Value) { EditMindate->SetValue(Value); }
void TVisitJournalForm::SetMaxDate(TDateTime Value) { EditMaxDate->SetValue(Value); }
TDateTime TVisitJournalForm::GetMinDate() { return EditMindate->Value(); }
TDateTime TVisitJournalForm::GetMaxDate() { return EditMaxDate->Value(); }

// Registers the access right together with the window that it guards.
void RegisterVisitJournalForms()
{
    static const TRightRow rights[] = {
        {kVisitJournalFormRight, "Журнал посещений", "Журнал посещений членов клуба"},
    };
    RegisterRightRows(rights);
    // The owner passed in is not used: the form is made without a parent and frees itself on
    // closing.
    RegisterProjectForm(QString::fromLatin1(kVisitJournalFormClass), [](QObject*) -> QObject* { return new TVisitJournalForm(); },
                        QString::fromLatin1(kVisitJournalFormRight));
}
