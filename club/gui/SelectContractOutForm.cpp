/*
 * Lets the user pick a client contract and, if wanted, one of its services lines, and hands back
 * their IDs with the line's price. Open turns the boxes into a filter and a thread fills CDS;
 * loadFinished attaches the grid and calls LoadSpecSJ, which reads the current contract's lines
 * into CDSSJ without a thread. Scrolling CDS repeats that last step. FThread blocks a second load,
 * and FLoaded holds back the lines until the contracts are in. Accept checks the line and copies
 * the choice into the ID fields, from which SelectContractOutSpecSJ fills the caller's variables.
 */
#include "club/gui/SelectContractOutForm.h"

#include "club/ClubRefElements.h"
#include "club/gui/ClubFormKit.h"
#include "club/gui/ContractsOutForm.h"
#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/ModuleKind.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "datamodule/Statements.h"
#include "docs_common/EmptyDateEdit.h"
#include "goods/gui/ListThread.h"
#include "gridviews/ShowColumnProperties.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/gui/ComboEdit.h"
#include "settings/AppIniFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include "club/gui/ClubGuiHelpers.h"

namespace {
const char* const kSelectContractOutFormClass = "TSelectContractOutForm";

}  // namespace

TSelectContractOutForm::TSelectContractOutForm(QWidget* Parent)
    : QDialog(Parent), CDS(new TClientDataSet), CDSSJ(new TClientDataSet)
{
    setObjectName(QString::fromLatin1(kSelectContractOutFormClass));
    setWindowTitle(ClubGuiU("Выбор договора/спецификации"));
    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(ClubGuiU("период"), this));
    EditMindate = new TEmptyDateEdit(this);
    EditMindate->setObjectName(QStringLiteral("EditMindate"));
    CheckFixMindate = new QCheckBox(ClubGuiU("фикс."), this);
    CheckFixMindate->setObjectName(QStringLiteral("CheckFixMindate"));
    EditMaxDate = new TEmptyDateEdit(this);
    EditMaxDate->setObjectName(QStringLiteral("EditMaxDate"));
    CheckFixMaxDate = new QCheckBox(ClubGuiU("фикс."), this);
    CheckFixMaxDate->setObjectName(QStringLiteral("CheckFixMaxDate"));
    for (QWidget* w : std::initializer_list<QWidget*>{EditMindate, CheckFixMindate, EditMaxDate, CheckFixMaxDate}) top->addWidget(w);
    top->addWidget(new QLabel(ClubGuiU("клиент"), this));
    EditOrg = new TznComboEdit(this);
    EditOrg->setObjectName(QStringLiteral("EditOrg"));
    EditOrg->setMinimumWidth(240);
    // Module kind 5 picks clients from tk5RefElementClubMans, other kinds from tk5RefElementOrgs
    // under the FilterIsOutOrgs filter. FOrg is the element behind the box, and Open reads the
    // client ID from it.
    FOrg = ModuleKind() == 5 ? InitComboEdit(EditOrg, &tk5RefElementClubMans::staticMetaObject)
                             : InitComboEdit(EditOrg, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsOutOrgs"));
    top->addWidget(EditOrg, 1);
    auto* refresh = new QToolButton(this);
    refresh->setObjectName(QStringLiteral("BtnRefresh"));
    refresh->setText(ClubGuiU("Обновить"));
    connect(refresh, &QToolButton::clicked, this, [this] { Open(); });
    top->addWidget(refresh);
    root->addLayout(top);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    SplitterBottom = new QSplitter(Qt::Vertical, PageControl);
    SplitterBottom->setObjectName(QStringLiteral("SplitterBottom"));
    Grid = NewListGrid(SplitterBottom, "Grid",
                   {{"name_org", "Организация"},
                    {"date_doc", "Дата"},
                    {"Number_doc", "Номер"},
                    {"date_start", "Дата начала действия"},
                    {"date_end", "Дата окончания действия"},
                    {"days_end", "Срок действия"},
                    {"comments", "Комментарии"},
                    {"name_orgs_accounts", "Счет контрагента (наим)"},
                    {"account_orgs_accounts", "Счет контрагента"},
                    {"Summary", "Сумма"},
                    {"time_start", "Время начала"},
                    {"time_end", "Время окончания"},
                    {"discount", "Скидка"},
                    {"name_out_orgs_contract_types", "Тип договора"},
                    {"name_manager", "Менеджер"},
                    {"days_sleep", "Дней заморожено"},
                    {"count_sleep", "Заморозок"},
                    {"last_dt", "Расчетная дата окончания действия "},
                    {"MDLP_CONTRACT_TYPE_TEXT", "Тип контракта"},
                    {"MDLP_SOURCE_TYPE_TEXT", "Тип источника финансирования"}});
    PageControlBottom = new QTabWidget(SplitterBottom);
    PageControlBottom->setObjectName(QStringLiteral("PageControlBottom"));
    GridSpecSJ = NewListGrid(PageControlBottom, "GridSpecSJ",
                         {{"ID", "ID"}, {"ID_SERVICE_JOBS", "ID услуги"}, {"Name", "Наименование услуги"}, {"price", "Цена"},
                          {"QUANTITY", "Количество единиц"}, {"quantity_journal", "Единиц отпущено"}, {"balance", "Единиц осталось"}});
    PageControlBottom->addTab(GridSpecSJ, ClubGuiU("Спецификация по услугам"));
    // The order fixes the indexes used later: sizes()[0] is the contracts pane and sizes()[1] the
    // lines pane, whose height saveSettings stores and LoadSpecSJ tests.
    SplitterBottom->addWidget(Grid);
    SplitterBottom->addWidget(PageControlBottom);
    PageControl->addTab(SplitterBottom, ClubGuiU("Данные"));
    auto* settings = new QWidget(PageControl);
    auto* form = new QFormLayout(settings);
    // The item indexes of these lists go straight into the query builders, status and order
    // through the filter in Open and the third list in LoadSpecSJ. Reordering or inserting items
    // therefore changes what a choice means there and in the saved settings.
    EditStatus = NewComboList(settings, "EditStatus", {"Все", "Активные", "Завершенные"});
    EditOrder = NewComboList(settings, "EditOrder", {"Дата-Номер", "Дата-Номер (по убыванию)"});
    EditOrderSpecSJ = NewComboList(settings, "EditOrderSpecSJ", {"Порядок ввода", "Наименование услуги"});
    form->addRow(ClubGuiU("статус"), EditStatus);
    form->addRow(ClubGuiU("сортировка"), EditOrder);
    form->addRow(ClubGuiU("порядок спецификации по услугам"), EditOrderSpecSJ);
    PageControl->addTab(settings, ClubGuiU("Настройки"));
    // The journal's colour controls; their "Принять" does nothing here: the
    // colours are read, never written, by this window.
    TActiveColorsPage colorsPage;
    colorsPage.Build(PageControl, ClubGuiU("Активные договоры"), ClubGuiU("Завершенные договоры"), [] {});
    root->addWidget(PageControl, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(ClubGuiU("Принять"), this);
    ok->setObjectName(QStringLiteral("BtnOk"));
    ok->setDefault(true);
    auto* none = new QPushButton(ClubGuiU("Без выбора"), this);
    none->setObjectName(QStringLiteral("BtnNone"));
    auto* cancel = new QPushButton(ClubGuiU("Отмена"), this);
    cancel->setObjectName(QStringLiteral("BtnCancel"));
    buttons->addWidget(ok);
    buttons->addWidget(none);
    buttons->addWidget(cancel);
    root->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { Accept(); });
    // Accepted is 1 in Qt, so this closes with 2, a code of its own by which
    // SelectContractOutSpecSJ tells this button from a choice (1) and from cancel (0).
    connect(none, &QPushButton::clicked, this, [this] { done(int(QDialog::Accepted) + 1); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    Grid->OnDblClick = [this](TznDBGrid*) { Accept(); };
    GridSpecSJ->OnDblClick = [this](TznDBGrid*) { Accept(); };

    // The colours of the contracts journal, read only here.
    colorsPage.Read(QString::fromLatin1(kContractColorsSection));
    colorsPage.Apply(Grid);
    SetNullBalanceRule(GridSpecSJ);
    Grid->OnGetCellParams = [this](TznDBGrid*, TField* f, TCellFont& font, TColor& bg, bool) {
        if (f && CDS->Active() && !CDS->IsEmpty()) PaintContractRow(Grid, f, font, bg);
    };
    GridSpecSJ->OnGetCellParams = [this](TznDBGrid*, TField* f, TCellFont& font, TColor& bg, bool) {
        if (!f) return;
        TField* b = f->DataSet()->FindField(QStringLiteral("BALANCE"));
        TField* s = f->DataSet()->FindField(QStringLiteral("ID_SERVICE_JOBS"));
        // With ID_SERVICE_JOBS 7, a line of service 9 or with no service (taken as 0) is painted
        // like a used-up one; with ID_SERVICE_JOBS 0 no line counts as foreign. A balance of
        // exactly 0 also triggers the colour, a null balance does not.
        const bool other = ID_SERVICE_JOBS != 0 && s && (s->IsNull() ? 0 : s->AsLargeInt()) != ID_SERVICE_JOBS;
        if (other || (b && !b->IsNull() && b->AsFloat() == 0)) TCellPaint(GridSpecSJ->ShowColumnProperties(), f, bg, font).Apply("NULL_BALANCE");
    };
    // Moving to another contract reloads the lines. Moves made while CDS has its controls
    // disabled, as in loadFinished, return at once in LoadSpecSJ.
    CDS->AfterScroll = [this](TDataSet&) { LoadSpecSJ(); };
    connect(EditOrderSpecSJ, &QComboBox::currentIndexChanged, this, [this] { LoadSpecSJ(); });
    // Restoring the line order may fire the signal connected above; LoadSpecSJ then returns,
    // because FLoaded is still false.
    restoreSettings();
    PageControl->setCurrentIndex(1);  // "Настройки" first
    resize(1100, 640);
}

TSelectContractOutForm::~TSelectContractOutForm()
{
    // The thread writes into CDS, so it is stopped before anything is taken apart.
    StopDBThread(FThread);
    saveSettings();
    // The datasets are members and are destroyed before the base class deletes the child grids, so
    // both grids must be detached here. Dropping the handler keeps a late scroll from calling
    // LoadSpecSJ on a window being torn down.
    CDS->AfterScroll = nullptr;
    Grid->SetDataSet(nullptr);
    GridSpecSJ->SetDataSet(nullptr);
}

// Open filters by the client in the box, while ID_ORG returns FIDOrg. A client picked by hand
// changes just the box; Accept later sets FIDOrg from the chosen contract.
void TSelectContractOutForm::SetID_ORG(int64_t Value)
{
    FIDOrg = Value;
    if (FOrg) FOrg->SetIDInt(Value);
}

// Reads the line on which CDSSJ stands, so the result follows the cursor and can still be read
// after the dialog has closed, as long as the window object exists. A null price also gives 0.
Currency TSelectContractOutForm::Price() const
{
    TField* p = CDSSJ->Active() && !CDSSJ->IsEmpty() ? CDSSJ->FindField(QStringLiteral("PRICE")) : nullptr;
    return p && !p->IsNull() ? Currency::FromDouble(p->AsFloat()) : Currency();
}

void TSelectContractOutForm::restoreSettings()
{
    TAppIniFile* ini = AppIniFile();
    const QString s = QString::fromLatin1(kSelectContractOutFormClass);
    if (!ini) {
        EditMindate->SetValue(Date());
        return;
    }
    for (QComboBox* c : {EditStatus, EditOrder, EditOrderSpecSJ}) {
        const int i = ini->ReadInteger(s, c->objectName(), 0);
        // A stored index outside the list falls back to the first item: 5 in the three-item status
        // list becomes 0.
        c->setCurrentIndex(i >= 0 && i < c->count() ? i : 0);
    }
    // The lower height alone is stored. 380 is just a weight for the upper pane, as QSplitter
    // shares out the real height in proportion.
    SplitterBottom->setSizes({380, ini->ReadInteger(s, QStringLiteral("splitterbottom1"), 200)});
    // Clamped to an existing page: with the single page here, a stored 3 and a stored -1 both give
    // 0.
    PageControlBottom->setCurrentIndex(qMax(0, qMin(ini->ReadInteger(s, QStringLiteral("pagebottomindex"), 0), PageControlBottom->count() - 1)));
    CheckFixMindate->setChecked(ini->ReadBool(s, CheckFixMindate->objectName(), false));
    CheckFixMaxDate->setChecked(ini->ReadBool(s, CheckFixMaxDate->objectName(), false));
    // The stored start date counts when its tick was saved as set; otherwise the window begins
    // from today. The ticks are restored first because these lines read them.
    EditMindate->SetValue(CheckFixMindate->isChecked() ? ini->ReadDate(s, EditMindate->objectName(), Date()) : Date());
    if (CheckFixMaxDate->isChecked()) {
        TDateTime mx = ini->ReadDate(s, EditMaxDate->objectName(), 0);
        // A fixed end date that has passed is moved up to today: saved as the 10th and opened on
        // the 12th, it becomes the 12th. Zero is the empty date and stays empty.
        if (mx != 0 && mx < Date()) mx = Date();
        EditMaxDate->SetValue(mx);
    } else {
        EditMaxDate->SetValue(0);
    }
}

void TSelectContractOutForm::saveSettings()
{
    TAppIniFile* ini = AppIniFile();
    if (!ini) return;
    const QString s = QString::fromLatin1(kSelectContractOutFormClass);
    for (QComboBox* c : {EditStatus, EditOrder, EditOrderSpecSJ}) ini->WriteInteger(s, c->objectName(), c->currentIndex());
    const QList<int> b = SplitterBottom->sizes();
    if (b.size() == 2) ini->WriteInteger(s, QStringLiteral("splitterbottom1"), b[1]);
    ini->WriteInteger(s, QStringLiteral("pagebottomindex"), PageControlBottom->currentIndex());
    for (auto [c, e] : {std::pair{CheckFixMindate, EditMindate}, std::pair{CheckFixMaxDate, EditMaxDate}}) {
        ini->WriteBool(s, c->objectName(), c->isChecked());
        // The date is written even with the tick off; restoreSettings then ignores it.
        ini->WriteDate(s, e->objectName(), e->Value());
    }
}

void TSelectContractOutForm::Open()
{
    // A refresh during a load is dropped, not queued. The button works again once loadFinished has
    // cleared FThread.
    if (FThread) return;
    TDBThread* th = nullptr;
    try {
        if (DM()) {
            const TDateTime min = TDMLookups(DM()).CorrectMinDateSeeDoc(EditMindate->Value());
            // The lookups may correct the start date; the box is changed along with it, so the
            // user sees the date that the query uses.
            if (min != EditMindate->Value()) EditMindate->SetValue(min);
        }
        TSelectContractOutFilter f;
        f.IDServiceJob = ID_SERVICE_JOBS;
        f.IDOrg = FOrg ? FOrg->IDInt() : 0;
        f.MinDate = DateOfEdit(EditMindate);
        f.MaxDate = DateOfEdit(EditMaxDate);
        f.Status = EditStatus->currentIndex();
        f.Order = EditOrder->currentIndex();
        const TServiceJobSQL q = BuildSelectContractOutSQL(f);
        th = new TDBThread(true, enUIB);
        th->AddSQL(q.Text);
        // Names and Values run in parallel, so entry i of one must belong to entry i of the other.
        for (int i = 0; i < q.Names.size(); ++i) th->SetParam(q.Names[i], q.Values[size_t(i)]);
    } catch (const Exception& e) {
        // The thread has not been started, so it is still owned here; it is null if the failure
        // came before it was made, and deleting null does nothing. The old list stays on screen.
        delete th;
        CreateHintE(e.Message(), ClubGuiU("Ошибка при генерации запроса по списку договоров"));
        return;
    }
    DisableListControls(this);
    // Stays in force past the end of this method: loadFinished enables the controls again. Until
    // then LoadSpecSJ returns at once.
    CDS->DisableControls();
    // The grids let go before their tables close. The lines are dropped together with the
    // contracts, so a line from the earlier list cannot be accepted with a contract from the new
    // one.
    Grid->SetDataSet(nullptr);
    GridSpecSJ->SetDataSet(nullptr);
    CDS->Close();
    CDSSJ->Close();
    CDS->IndexDefs.clear();
    FLoaded = false;
    FThread = th;
    StartListThread(this, th, CDS.get(), ClubGuiU("Просмотр списка договоров"), kSelectContractOutFormClass, &TSelectContractOutForm::loadFinished);
}

void TSelectContractOutForm::loadFinished(TDBThread* Th)
{
    FThread = nullptr;
    RestoreListControls(this);
    try {
        // A load stopped through its progress is not reported as an error.
        if (!Th->ExceptionMessage().isEmpty() && !Th->CheckProgressStopping())
            CreateHintE(Th->ExceptionMessage(), ClubGuiU("Ошибка при генерации запроса по списку договоров"));
        if (!CDS->Active()) {
            // No table came back: the controls are released, FLoaded stays false so no lines are
            // read, and the current page is kept.
            CDS->EnableControls();
            return;
        }
        for (int i = 0; i < CDS->FieldCount(); ++i) {
            TField* f = CDS->Fields(i);
            const QString n = f->FieldName().toUpper();
            if (n.contains(QLatin1String("SUMMARY"))) f->DisplayFormat = QStringLiteral(",0.00##;; ;");
            if (n.startsWith(QLatin1String("TIME_"))) f->DisplayFormat = QStringLiteral("hh:nn");
        }
        // The contract in ID becomes current again after a refresh. If ID is 0 or the filter has
        // left that contract out, the first row is taken.
        if (ID == 0 || !CDS->Locate(QStringLiteral("ID"), Variant(ID))) CDS->First();
        CDS->EnableControls();
        Grid->SetDataSet(CDS.get());
        // Raised after the positioning, so the lines are read by the explicit call below and not
        // for the moves before it.
        FLoaded = true;
        LoadSpecSJ();
        PageControl->setCurrentIndex(0);
    } catch (const Exception& e) {
        CDS->EnableControls();
        CreateHintE(e.Message(), ClubGuiU("Ошибка при завершении запроса по картотеке"));
    }
}

void TSelectContractOutForm::LoadSpecSJ()
{
    if (!FLoaded || CDS->ControlsDisabled()) return;
    GridSpecSJ->SetDataSet(nullptr);
    CDSSJ->Close();
    const QList<int> s = SplitterBottom->sizes();
    const int64_t contract = CurrentRowID(CDS.get(), "ID");
    // The lines table is already closed at this point, so each of these cases leaves no line:
    // Price gives 0 and Accept takes the contract alone. With pane heights 380 and 200 the query
    // runs; with 580 and 0 the lower pane is folded and it is skipped.
    if (s.size() < 2 || s[1] <= 10 || contract == 0 || PageControlBottom->currentIndex() != 0) return;
    try {
        DM()->Statements().ReadQuery(CDSSJ.get(), SelectContractSpecSJSQL(EditOrderSpecSJ->currentIndex()), {Variant(contract)});
        if (TField* f = CDSSJ->FindField(QStringLiteral("PRICE"))) f->DisplayFormat = QStringLiteral(",0.00##;; ;");
        // Returns to the line in ID_SpecSJ. A line of a different contract is not found among
        // these, and the cursor stays where it was.
        if (ID_SpecSJ != 0) CDSSJ->Locate(QStringLiteral("ID"), Variant(ID_SpecSJ));
        GridSpecSJ->SetDataSet(CDSSJ.get());
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
}

void TSelectContractOutForm::Accept()
{
    if (!CDS->Active()) {
        CreateHintW(ClubGuiU("Таблица не открыта"));
        return;
    }
    if (CDS->IsEmpty()) {
        CreateHint(ClubGuiU("Таблица пуста! Необходимо выбрать договор"));
        return;
    }
    // A contract without a loaded line is a valid choice, so the line checks apply just when CDSSJ
    // has a current row.
    const bool line = CDSSJ->Active() && !CDSSJ->IsEmpty();
    if (line) {
        QString name;
        // The wanted service's name is read when the line belongs to another service; a matching
        // line saves the query.
        if (ID_SERVICE_JOBS != 0 && CurrentRowID(CDSSJ.get(), "ID_SERVICE_JOBS") != ID_SERVICE_JOBS)
            name = DM()->Statements().QueryValue(QStringLiteral("select name from service_jobs where id = :id"), {Variant(ID_SERVICE_JOBS)}).ToString();
        const QString refusal = CheckSpecLineChoice(CDSSJ->FieldByName(QStringLiteral("BALANCE"))->AsVariant(),
                                                    CurrentRowID(CDSSJ.get(), "ID_SERVICE_JOBS"), ID_SERVICE_JOBS, name);
        if (!refusal.isEmpty()) {
            CreateHint(refusal);
            return;
        }
    }
    // Written after the checks, so a refused choice leaves the earlier IDs intact and the window
    // open. The client comes from the contract row, not from the box, which may be empty or
    // changed since the load.
    ID = CurrentRowID(CDS.get(), "ID");
    FIDOrg = CurrentRowID(CDS.get(), "ID_ORGS");
    // 0 tells the caller that the contract was taken without a line.
    ID_SpecSJ = line ? CurrentRowID(CDSSJ.get(), "ID") : 0;
    accept();
}

bool SelectContractOutSpecSJ(int64_t& ContractID, int64_t& SpecSJID, int64_t& OrgID, Currency& Price, int64_t ServiceID,
                             const std::function<int(TSelectContractOutForm&)>& Run)
{
    TSelectContractOutForm f(QApplication::activeWindow());
    // These fields are set before Open, which builds its filter from the service and the client;
    // the contract and line IDs serve later to place the two cursors.
    f.ID = ContractID;
    f.ID_SpecSJ = SpecSJID;
    f.ID_SERVICE_JOBS = ServiceID;
    f.SetID_ORG(OrgID);
    Price = Currency();
    f.Open();
    const int r = Run ? Run(f) : f.exec();
    if (r == QDialog::Accepted) {
        ContractID = f.ID;
        SpecSJID = f.ID_SpecSJ;
        OrgID = f.ID_ORG();
        // The window and its tables still exist here, so this is the price of the line just
        // accepted.
        Price = f.Price();
        return true;
    }
    if (r == QDialog::Accepted + 1) {  // "Без выбора"
        ContractID = 0;
        SpecSJID = 0;
        return true;
    }
    return false;
}

void RegisterSelectContractOutForms()
{
    // The factory ignores the object passed to it and makes a window without a parent.
    RegisterProjectForm(QString::fromLatin1(kSelectContractOutFormClass), [](QObject*) -> QObject* { return new TSelectContractOutForm(); });
}
