/*
 * Shows the contact list: a grid filled by a background query, with a filter panel above and tabs
 * for settings and colours. The filter widgets are the source of the query: Filter() reads them,
 * buildSQL() turns them into text with parameters, and both the full load and the single-row
 * refresh run on that. Open() starts a load and loadFinished() attaches the grid; in between, the
 * table counts as not open. The commands take the current row, run a dialog, write through the
 * data module's statements and call Open() with the contact's ID to show the result.
 */
#include "club/gui/ContactsForm.h"

#include "club/ClubRefElements.h"
#include "club/gui/ClubFormKit.h"
#include "club/gui/ContactEditForms.h"
#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Timing.h"
#include "core/ComponentUtils.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MenuUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/Prompts.h"
#include "core/gui/SmallComponents.h"
#include "core/gui/ToolbarHelper.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "datamodule/Statements.h"
#include "docs_common/EmptyDateEdit.h"
#include "goods/ListRowRefresh.h"
#include "goods/gui/ListThread.h"
#include "gridviews/ShowColumnProperties.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElements.h"
#include "refbooks/gui/ComboEdit.h"
#include "reports/manager/RepoManager.h"
#include "settings/AppIniFile.h"
#include "settings/RightRows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include "club/gui/ClubGuiHelpers.h"

namespace {
// This string is the object name, the settings section and the registration name at once, so
// changing it loses the saved filter as well as the registered form.
const char* const kContactsFormClass = "TContactsForm";
const char* const kContactsFormRight = "OPER:CONTACTS";
const char* const kContactsFormRightEdit = "OPER:CONTACTS:EDIT";

// Field names here are in mixed case, so buildDataPage() converts them to upper case before
// comparing. The captions hold Cyrillic and must be read as UTF-8, the field names as Latin-1.
const std::pair<const char*, const char*> kContactsFormColumns[] = {
    {"date_doc", "Дата"},
    {"Time_Doc", "Время"},
    {"name_org", "Клиент"},
    {"name_contact_type", "Тип контакта"},
    {"INFO", "Информация"},
    {"NAME_MANAGER", "Менеджер|В контакте"},
    {"name_manager_org", "Менеджер|У клиента"},
    {"name_curator", "Куратор"},
    {"regdt_result", "Выполнено|дата/время"},
    {"info_result", "Выполнено|результат"},
    {"TEXT_PARENT", "Создано из контакта"},
    {"date_doc_contract", "Договор|Дата"},
    {"date_start_contract", "Договор|Начало действия"},
    {"date_end_contract_txt", "Договор|Окончание действия"},
    {"time_contract", "Договор|Время"},
    {"summary_contract", "Договор|Сумма"},
    {"comments_contract", "Договор|Комментарии"},
    {"days_start_contract1", "Договор|Прошло дней со старта"},
    {"days_end_contract1", "Договор|Осталось дней до окончания"},
    {"IsCommon_Contract_Type", "Договор|Общий тип"},
    {"telephone", "Телефон"},
    {"telephone_home", "Телефон домашний"},
    {"telephone_mobile", "Телефон мобильный"},
};

// The object name is not the settings key for these edits: saveSettings() uses its own literals,
// such as "manager" and "contact_type".
TznComboEdit* contactsFormRefEdit(QWidget* Parent, const char* Name)
{
    auto* e = new TznComboEdit(Parent);
    e->setObjectName(QString::fromLatin1(Name));
    e->setMinimumWidth(200);
    return e;
}

// For EditOrder and EditStatus the object name is also the settings key, so renaming one drops its
// saved index.
QComboBox* newCombo(QWidget* Parent, const char* Name, const QStringList& Items)
{
    auto* c = new QComboBox(Parent);
    c->setObjectName(QString::fromLatin1(Name));
    c->addItems(Items);
    return c;
}

// The two filter dates are saved under the object name given here. setDates() and saveSettings()
// must therefore see the same name.
TEmptyDateEdit* dateEdit(QWidget* Parent, const char* Name)
{
    auto* e = new TEmptyDateEdit(Parent);
    e->setObjectName(QString::fromLatin1(Name));
    e->setMinimumWidth(110);
    return e;
}


// A missing dataset or column gives Null, the same as an empty value, so a misspelt field name
// shows up as empty data and not as an error.
Variant contactsFormFieldValue(TDataSet* DS, const char* Name)
{
    TField* f = DS ? DS->FindField(QString::fromLatin1(Name)) : nullptr;
    return f ? f->AsVariant() : Variant::Null();
}

// Returns 0 for a missing dataset, a missing column or a null value. The form treats 0 as "no ID"
// throughout, for example in Open() and SetOrgFilter().
int64_t fieldID(TDataSet* DS, const char* Name)
{
    TField* f = DS ? DS->FindField(QString::fromLatin1(Name)) : nullptr;
    return f && !f->IsNull() ? f->AsLargeInt() : 0;
}

// Reference text typed without a pick.
QString typedText(TznRefElement* R, const TznComboEdit* E) { return clubGuiRefID(R) == 0 ? E->text() : QString(); }

// The filter as "Фильтр" saved it: settings names of the dates and boxes.
const QString kDefaultOrg = QStringLiteral("DefaultOrg");
}  // namespace

// The build order matters. The toolbar comes first because the data page uses its popup menu, and
// restoreSettings() and GetColors() come after the pages because they fill EditOrder and paint the
// grid created there.
TContactsForm::TContactsForm(QWidget* Parent) : QMainWindow(Parent), FTable(new TClientDataSet)
{
    setObjectName(QString::fromLatin1(kContactsFormClass));
    // Closing the window destroys it, and the destructor is what saves the settings.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(ClubGuiU("Контакты"));
    // The steps that wait for the user are held in replaceable functions. The commands call these
    // and never run the dialogs directly; the defaults below show the real ones.
    ShowEditor = [](TEditContactForm& F) { return F.exec(); };
    ShowCheckEditor = [](TEditContactCheckForm& F) { return F.exec(); };
    Confirm = [](const QString& Q) { return GetConfirm(Q) == 1; };
    RunReport = [](TRepoManager& M) { M.Execute(0); };
    // Places a one-line editor at the current grid cell. Text changes only on acceptance, so after
    // a cancel the caller still has the old string.
    AskCellText = [this](QString& Text) {
        TGetValStringForm dlg(Grid);
        dlg.Edit->setText(Text);
        dlg.SetCoord(Grid->viewport(), Grid->visualRect(Grid->currentIndex()), true, false);
        if (dlg.exec() != QDialog::Accepted) return false;
        Text = dlg.Edit->text();
        return true;
    };
    auto* central = new QWidget(this);
    auto* root = new QVBoxLayout(central);
    root->setContentsMargins(2, 2, 2, 2);
    setCentralWidget(central);
    buildToolBar();
    auto* top = new QWidget(central);
    top->setObjectName(QStringLiteral("PanelTop"));
    buildFilterPanel(top);
    root->addWidget(top);
    PageControl = new QTabWidget(central);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    root->addWidget(PageControl, 1);
    buildDataPage();
    buildSettingsPage();
    buildColorsPage();
    restoreSettings();
    GetColors();
    // Editing follows the right to add.
    const bool edit = CheckAccessRight(QString::fromLatin1(kContactsFormRightEdit));
    for (QAction* a : {ActionInsert, ActionEdit, ActionDelete, ActionCheck, ActionCopy}) a->setEnabled(edit);
    resize(1250, 720);
}

TContactsForm::~TContactsForm()
{
    // The load was given FTable and this form's loadFinished(), so it has to be stopped before
    // either of them goes away.
    StopDBThread(FThread);
    saveSettings();
    // FTable is a member and is freed before the base class deletes the child widgets. Without
    // this the grid would outlive its dataset and keep a pointer to it.
    Grid->SetDataSet(nullptr);
}

void TContactsForm::buildToolBar()
{
    auto* bar = addToolBar(ClubGuiU("Контакты"));
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setMovable(false);
    // Adds an action to the bar and returns it, so that the caller can keep it in a member. The
    // object name is Latin-1, while caption and hint are converted from UTF-8.
    auto act = [&](const char* Caption, const char* Name, const char* Hint, auto Slot) {
        QAction* a = bar->addAction(ClubGuiU(Caption), this, Slot);
        a->setObjectName(QString::fromLatin1(Name));
        a->setToolTip(ClubGuiU(Hint));
        return a;
    };
    ActionRefresh = act("Открыть", "ActionRefresh", "Открыть/обновить информацию", [this] { ActionRefreshExecute(); });
    ActionRefresh->setShortcut(QKeySequence(Qt::Key_F3));
    ActionFilter = new QAction(ClubGuiU("Фильтр"), this);
    ActionFilter->setObjectName(QStringLiteral("ActionFilter"));
    ActionFilter->setToolTip(ClubGuiU("Открыть окно с фильтрацией только по данному клиенту"));
    ActionFilter->setCheckable(true);
    // Triggering switches the toggle; the command then acts on its new state.
    connect(ActionFilter, &QAction::triggered, this, [this] {
        SetDefaultMenuItem(ActionFilter);
        ActionFilterExecute();
    });
    ActionFilter1 = new QAction(ClubGuiU("Фильтр1"), this);
    ActionFilter1->setObjectName(QStringLiteral("ActionFilter1"));
    ActionFilter1->setToolTip(ClubGuiU("Фильтр организации в отдельном окне"));
    connect(ActionFilter1, &QAction::triggered, this, [this] {
        SetDefaultMenuItem(ActionFilter1);
        ActionFilter1Execute();
    });
    // The toolbar and the grid's menu share the same two action objects, so the check mark of
    // ActionFilter is the same in both places.
    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu->addAction(ActionFilter);
    PopupMenu->addAction(ActionFilter1);
    PopupMenu->setDefaultAction(ActionFilter);
    bar->addAction(ActionFilter);
    bar->addAction(ActionFilter1);
    ActionPrint = act("Печать", "ActionPrint", "Печать списка", [this] { ActionPrintExecute(); });
    bar->addSeparator();
    ActionInsert = act("Добавить", "ActionInsert", "Добавить контакт", [this] { ActionInsertExecute(); });
    ActionEdit = act("Изменить", "ActionEdit", "Изменить контакт", [this] { ActionEditExecute(); });
    ActionDelete = act("Удалить", "ActionDelete", "Удалить контакт", [this] { ActionDeleteExecute(); });
    ActionCheck = act("Выполнение", "ActionCheck", "Пометка о выполнении контакта (установить/снять)",
                      [this] { ActionCheckExecute(); });
    ActionCopy = act("Копия", "ActionCopy", "Создать новый контакт из выбранного", [this] { ActionCopyExecute(); });
    new TToolbarHelper(bar);
}

void TContactsForm::buildFilterPanel(QWidget* Top)
{
    auto* g = new QGridLayout(Top);
    g->setContentsMargins(2, 2, 2, 2);
    EditManager = contactsFormRefEdit(Top, "EditManager");
    FManager = InitComboEdit(EditManager, &tk5RefElementManagers::staticMetaObject, QStringLiteral("FilterIsAgent"));
    CheckManager = new QCheckBox(ClubGuiU("в контакте"), Top);
    CheckManager->setObjectName(QStringLiteral("CheckManager"));
    CheckManager->setToolTip(ClubGuiU("Фильтр по менеджеру в контактах"));
    CheckManagerOrg = new QCheckBox(ClubGuiU("у клиента"), Top);
    CheckManagerOrg->setObjectName(QStringLiteral("CheckManagerOrg"));
    CheckManagerOrg->setToolTip(ClubGuiU("Фильтр по менеджеру, указанному для члена клуба"));
    // Both flags start on, matching the fallbacks in restoreSettings(), so the form behaves alike
    // when there is no settings file.
    CheckManager->setChecked(true);
    CheckManagerOrg->setChecked(true);
    EditCurator = contactsFormRefEdit(Top, "EditCurator");
    FCurator = InitComboEdit(EditCurator, &tk5RefElementCurators::staticMetaObject, QStringLiteral("FilterIsCurator"));
    EditMindate = dateEdit(Top, "EditMindate");
    EditMaxDate = dateEdit(Top, "EditMaxDate");
    CheckFixMindate = new QCheckBox(ClubGuiU("фикс."), Top);
    CheckFixMindate->setObjectName(QStringLiteral("CheckFixMindate"));
    CheckFixMaxDate = new QCheckBox(ClubGuiU("фикс."), Top);
    CheckFixMaxDate->setObjectName(QStringLiteral("CheckFixMaxDate"));
    EditStatus = newCombo(Top, "EditStatus", ContactStatusNames());
    // Index 1 is the normal status: it is also the fallback in restoreSettings() and the value set
    // when the one-member filter is switched off. Filtering by one member uses index 0.
    EditStatus->setCurrentIndex(1);
    EditContactType = contactsFormRefEdit(Top, "EditContactType");
    FContactType = InitComboEdit(EditContactType, &tk5RefElementContactTypes::staticMetaObject);
    EditOrg = contactsFormRefEdit(Top, "EditOrg");
    // The member is not among the values saveSettings() stores, unlike the manager, the curator
    // and the contact type.
    FOrg = InitComboEdit(EditOrg, &tk5RefElementClubMans::staticMetaObject);
    // Each call fills two grid columns: the label at C and the controls at C + 1. With C = 2 the
    // controls land in column 3, which leaves column 4 for the row counter.
    auto row = [&](int R, int C, const char* Label, std::initializer_list<QWidget*> Ws) {
        auto* h = new QHBoxLayout;
        h->setContentsMargins(0, 0, 0, 0);
        for (QWidget* w : Ws) h->addWidget(w);
        h->addStretch(1);
        g->addWidget(new QLabel(ClubGuiU(Label), Top), R, C);
        g->addLayout(h, R, C + 1);
    };
    row(0, 0, "менеджер", {EditManager, CheckManager, CheckManagerOrg});
    row(1, 0, "куратор", {EditCurator});
    row(2, 0, "клиент", {EditOrg});
    row(0, 2, "период", {EditMindate, CheckFixMindate, new QLabel(ClubGuiU("по"), Top), EditMaxDate, CheckFixMaxDate});
    row(1, 2, "статус выполнения", {EditStatus});
    row(2, 2, "тип контакта", {EditContactType});
    DBStatusLabel = new QLabel(Top);
    DBStatusLabel->setObjectName(QStringLiteral("DBStatusLabel"));
    g->addWidget(DBStatusLabel, 2, 4, Qt::AlignRight | Qt::AlignBottom);
    // The spare width goes to the counter's column, so the filter controls stay together on the
    // left.
    g->setColumnStretch(4, 1);
}

void TContactsForm::buildDataPage()
{
    Grid = new TznDBGrid(PageControl);
    Grid->setObjectName(QStringLiteral("Grid"));
    // Cells are not edited in place. GridEnter() asks for the new text, writes it to the database
    // and refreshes the row.
    Grid->SetReadOnly(true);
    for (const auto& [field, title] : kContactsFormColumns) {
        TznColumn* c = Grid->Columns().Add(QString::fromLatin1(field));
        c->Title.Caption = QString::fromUtf8(title);
        const QString f = QString::fromLatin1(field).toUpper();
        // Long text columns get 190 and the rest 90. For example, "name_org" becomes NAME_ORG,
        // matches the NAME_ prefix and gets 190, while "date_doc" gets 90.
        c->SetWidth(f.startsWith(QLatin1String("NAME_")) || f == QLatin1String("INFO") || f == QLatin1String("INFO_RESULT") ||
                            f == QLatin1String("TEXT_PARENT")
                        ? 190
                        : 90);
        if (f == QLatin1String("ISCOMMON_CONTRACT_TYPE")) c->Alignment = taCenter;
    }
    Grid->ColumnsChanged();
    Grid->OnDblClick = [this](TznDBGrid*) {
        // The handler calls the method and not the action, so it must check for itself that
        // editing is enabled. Otherwise a double click would get round the access right.
        if (ActionEdit->isEnabled()) ActionEditExecute();
    };
    // A contact with a value in REGDT_RESULT is painted as "NotActive" and one without as
    // "Active". The check runs for each cell, so the whole row takes the same style.
    Grid->OnGetCellParams = [this](TznDBGrid*, TField* f, TCellFont& font, TColor& bg, bool) {
        if (!f || !tableHasRow()) return;
        TField* done = f->DataSet()->FindField(QStringLiteral("REGDT_RESULT"));
        TCellPaint(Grid->ShowColumnProperties(), f, bg, font).Apply(done && !done->IsNull() ? "NotActive" : "Active");
    };
    Grid->SetPopupMenu(PopupMenu);
    // Sends the grid's key presses to eventFilter() first, which is how Enter reaches GridEnter().
    Grid->installEventFilter(this);
    PageControl->addTab(Grid, ClubGuiU("Данные"));
}

void TContactsForm::buildSettingsPage()
{
    auto* page = new QWidget(PageControl);
    auto* f = new QFormLayout(page);
    EditOrder = newCombo(page, "EditOrder", ContactOrderNames());
    f->addRow(ClubGuiU("сортировка"), EditOrder);
    auto* period = new QHBoxLayout;
    // The completion period goes into the query through Filter(), but it is neither saved nor
    // restored, so it does not carry over to the next window.
    EditMinDateCC = dateEdit(page, "EditMinDateCC");
    EditMaxDateCC = dateEdit(page, "EditMaxDateCC");
    period->addWidget(EditMinDateCC);
    period->addWidget(new QLabel(ClubGuiU("по"), page));
    period->addWidget(EditMaxDateCC);
    period->addStretch(1);
    f->addRow(ClubGuiU("период выполнения"), period);
    f->addRow(new QLabel(ClubGuiU("Период дат выполнения работает только со статусом\n\"Все\" или \"Выполненные\""), page));
    PageControl->addTab(page, ClubGuiU("Настройки"));
}

void TContactsForm::buildColorsPage()
{
    Colors.Build(PageControl, ClubGuiU("Активные (не выполненные) контакты"), ClubGuiU("Неактивные (выполненные) контакты"), [this] {
        // Saving has to come first, because GetColors() reads the settings back. In the other
        // order the old colours would replace the ones just chosen.
        SaveColors();
        GetColors();
        Grid->viewport()->update();
    });
}

void TContactsForm::GetColors()
{
    Colors.Read(QStringLiteral("contact_colors"));
    Colors.Apply(Grid);
}

void TContactsForm::SaveColors() { Colors.Write(QStringLiteral("contact_colors")); }

// Sets the period from the "fixed" flags. A fixed date comes from the settings; otherwise the
// start is today and the end is empty. Opened on 10 May with neither flag set, the form shows
// contacts from 10 May on. It also runs when the one-member filter is switched off, to bring the
// usual period back.
void TContactsForm::setDates()
{
    TAppIniFile* ini = AppIniFile();
    const QString s = QString::fromLatin1(kContactsFormClass);
    auto date = [&](TEmptyDateEdit* E) { return ini ? ini->ReadDate(s, E->objectName(), 0) : TDateTime(0); };
    if (ini) CheckFixMindate->setChecked(ini->ReadBool(s, CheckFixMindate->objectName(), false));
    EditMindate->SetValue(CheckFixMindate->isChecked() ? date(EditMindate) : Date());
    // The start may be moved by the data module's limit. This must happen before the end date is
    // handled, since the end is compared with the final start.
    if (DM()) {
        const TDateTime min = TDMLookups(DM()).CorrectMinDateSeeDoc(EditMindate->Value());
        if (min != EditMindate->Value()) EditMindate->SetValue(min);
    }
    if (ini) CheckFixMaxDate->setChecked(ini->ReadBool(s, CheckFixMaxDate->objectName(), false));
    EditMaxDate->SetValue(CheckFixMaxDate->isChecked() ? date(EditMaxDate) : 0);
    // An end before the start is raised to it: a saved end of 1 March with a start of 10 March
    // becomes 10 March. A value of 0 means an empty end and stays as it is.
    if (EditMaxDate->Value() != 0 && EditMaxDate->Value() < EditMindate->Value()) EditMaxDate->SetValue(EditMindate->Value());
}

// Needs the filter panel and the settings page to exist already, as it writes straight into their
// widgets.
void TContactsForm::restoreSettings()
{
    TAppIniFile* ini = AppIniFile();
    const QString s = QString::fromLatin1(kContactsFormClass);
    if (ini) {
        FManager->SetIDInt(ini->ReadInt64(s, QStringLiteral("manager"), 0));
        FCurator->SetIDInt(ini->ReadInt64(s, QStringLiteral("Curator"), 0));
        FContactType->SetIDInt(ini->ReadInt64(s, QStringLiteral("contact_type"), 0));
        CheckManager->setChecked(ini->ReadBool(s, CheckManager->objectName(), true));
        CheckManagerOrg->setChecked(ini->ReadBool(s, CheckManagerOrg->objectName(), true));
        for (QComboBox* c : {EditOrder, EditStatus}) {
            const int def = c == EditStatus ? 1 : 0;
            const int i = ini->ReadInteger(s, c->objectName(), def);
            // A stored index may not fit the present list. With three items a stored 7 or -1 falls
            // back to the default instead of leaving the box without a selection.
            c->setCurrentIndex(i >= 0 && i < c->count() ? i : def);
        }
        PopupMenu->setDefaultAction(ini->ReadBool(s, kDefaultOrg, true) ? ActionFilter : ActionFilter1);
    }
    // Runs even without a settings file, because the period still needs its starting values.
    setDates();
}

void TContactsForm::saveSettings()
{
    TAppIniFile* ini = AppIniFile();
    if (!ini) return;
    const QString s = QString::fromLatin1(kContactsFormClass);
    ini->WriteInteger(s, EditOrder->objectName(), EditOrder->currentIndex());
    ini->WriteInteger(s, EditStatus->objectName(), EditStatus->currentIndex());
    ini->WriteBool(s, CheckManager->objectName(), CheckManager->isChecked());
    ini->WriteBool(s, CheckManagerOrg->objectName(), CheckManagerOrg->isChecked());
    // Only the picked ID is kept. Text typed without a pick is saved as 0 and is gone at the next
    // start.
    ini->WriteInt64(s, QStringLiteral("manager"), clubGuiRefID(FManager));
    ini->WriteInt64(s, QStringLiteral("Curator"), clubGuiRefID(FCurator));
    ini->WriteInt64(s, QStringLiteral("contact_type"), clubGuiRefID(FContactType));
    // A window filtered to one member keeps the dates it had before.
    if (!ActionFilter->isChecked()) {
        ini->WriteBool(s, CheckFixMindate->objectName(), CheckFixMindate->isChecked());
        ini->WriteBool(s, CheckFixMaxDate->objectName(), CheckFixMaxDate->isChecked());
        ini->WriteDate(s, EditMindate->objectName(), EditMindate->Value());
        ini->WriteDate(s, EditMaxDate->objectName(), EditMaxDate->Value());
    }
    // Any default entry other than ActionFilter1, even none, is saved as true, and
    // restoreSettings() turns true into ActionFilter.
    ini->WriteBool(s, kDefaultOrg, PopupMenu->defaultAction() != ActionFilter1);
}

// Takes a snapshot of the widgets. A reference field gives either an ID or text, never both: with
// manager 5 picked, IDManager is 5 and ManagerText is empty; with "Iv" typed and nothing picked,
// the ID is 0 and the text is "Iv".
TContactsFilter TContactsForm::Filter() const
{
    TContactsFilter f;
    f.MinDate = clubGuiQdate(EditMindate);
    f.MaxDate = clubGuiQdate(EditMaxDate);
    f.IDManager = clubGuiRefID(FManager);
    f.ManagerText = typedText(FManager, EditManager);
    f.CheckManager = CheckManager->isChecked();
    f.CheckManagerOrg = CheckManagerOrg->isChecked();
    f.IDOrg = clubGuiRefID(FOrg);
    f.OrgText = typedText(FOrg, EditOrg);
    f.IDCurator = clubGuiRefID(FCurator);
    f.CuratorText = typedText(FCurator, EditCurator);
    f.IDContactType = clubGuiRefID(FContactType);
    f.ContactTypeText = typedText(FContactType, EditContactType);
    f.Status = EditStatus->currentIndex();
    f.MinDateCC = clubGuiQdate(EditMinDateCC);
    f.MaxDateCC = clubGuiQdate(EditMaxDateCC);
    f.Order = EditOrder->currentIndex();
    return f;
}

void TContactsForm::SetOrgFilter(int64_t ID)
{
    FOrg->SetIDInt(ID);
    // With the ID at 0, text left in the box would be taken by typedText() for a typed filter, so
    // removing the member has to clear it too.
    if (ID == 0) EditOrg->clear();
}

// Reads the filter widgets afresh on each call, so the result follows what the panel shows now and
// not what the last load used.
TContactsSQL TContactsForm::buildSQL()
{
    return BuildContactsSQL(Filter(), [](const QString& Table, const QString& Alias, const QString& Suffix) {
        return DM()->GetFieldsSQL(Table, {}, true, Suffix, Alias);
    });
}

// An active table is not enough. Open() clears FGridAttached and only loadFinished() sets it
// again, so during a load the commands see a closed table.
bool TContactsForm::tableOpen() const { return FTable->Active() && FGridAttached; }
bool TContactsForm::IsOpened() const { return tableOpen(); }
bool TContactsForm::tableHasRow() const { return tableOpen() && !FTable->IsEmpty(); }
// Gives 0 when there is no row. Open() then has no contact to look for and goes to the newest one.
int64_t TContactsForm::CurrentID() const { return tableHasRow() ? fieldID(FTable.get(), "ID") : 0; }

// For commands that cannot work without a row: it tells the user why nothing happens.
// tableHasRow() makes the same test silently.
bool TContactsForm::needRow() const
{
    if (!tableOpen()) {
        CreateHintW(ClubGuiU("Необходимо сначала открыть таблицу"));
        return false;
    }
    if (FTable->IsEmpty()) {
        CreateHintW(ClubGuiU("Таблица пуста"));
        return false;
    }
    return true;
}

void TContactsForm::updateCount()
{
    // Shows position and total, such as "3 / 120". It depends on tableOpen(), so it is blank while
    // a load runs or after one has failed.
    DBStatusLabel->setText(tableOpen() ? QStringLiteral("%1 / %2").arg(FTable->RecNo()).arg(FTable->RecordCount()) : QString());
}

// With an ID and an open table, re-reads just that row unless RefreshFull is set. In the other
// cases it starts a full load, after which loadFinished() moves to the ID, or to the newest
// contact when ID is 0. The load goes on after this method returns, so callers cannot use the new
// rows right away.
void TContactsForm::Open(int64_t ID, bool RefreshFull)
{
    // One load at a time, since both would fill the same table. A request made during a load is
    // dropped, not queued.
    if (FThread) return;
    if (ID != 0 && tableOpen() && !RefreshFull) {
        refreshRow(ID);
        return;
    }
    TDBThread* th = nullptr;
    try {
        if (DM()) {
            // The user may have changed the start date since setDates(), so the limit is applied
            // again just before the query is built. The corrected date is put back into the box,
            // so the panel shows what is really queried.
            const TDateTime min = TDMLookups(DM()).CorrectMinDateSeeDoc(EditMindate->Value());
            if (min != EditMindate->Value()) EditMindate->SetValue(min);
        }
        const TContactsSQL q = buildSQL();
        th = new TDBThread(true, enUIB);
        th->AddSQL(ListStatementFor(q.Text, 0, QStringLiteral("c")));
        // Names and Values run in parallel: entry i of one belongs to entry i of the other.
        for (int i = 0; i < q.Names.size(); ++i) th->SetParam(q.Names[i], q.Values[size_t(i)]);
    } catch (const Exception& e) {
        // Nothing has been started yet, so the thread object is still ours to free. If the failure
        // came before it was created, the pointer is null and the delete does nothing.
        delete th;
        CreateHintE(e.Message(), ClubGuiU("Ошибка при генерации запроса по контактам"));
        return;
    }
    // Kept in a member because the row can be looked up only when the load has ended.
    FLocateID = ID;
    // Turns off the row counter while the table is refilled. loadFinished() sets the handler again
    // once the rows are in place.
    FTable->AfterScroll = nullptr;
    FGridAttached = false;
    StartListLoad(this, th, FThread, FStartTC, FTable.get(), {Grid}, ClubGuiU("Просмотр новых контактов"), kContactsFormClass,
                  &TContactsForm::loadFinished);
}

void TContactsForm::loadFinished(TDBThread* Th)
{
    // Cleared before anything that may fail, because Open() refuses to work while it is set.
    FThread = nullptr;
    RestoreListControls(this);
    LogListThreadTime(kContactsFormClass, FStartTC);
    try {
        // A stop counts as a failure, but it is a quiet one: an error message that arrives
        // together with a stop is not shown.
        const bool failed = !Th->ExceptionMessage().isEmpty() || Th->CheckProgressStopping();
        if (!Th->ExceptionMessage().isEmpty() && !Th->CheckProgressStopping())
            CreateHintE(Th->ExceptionMessage(), ClubGuiU("Ошибка при завершении запроса по контактам"));
        if (failed || !FTable->Active()) {
            // Leaves no partial result open. FGridAttached is still false here, so updateCount()
            // blanks the counter and the row commands stay out of action.
            FTable->Close();
            FTable->EnableControls();
            updateCount();
            return;
        }
        formatFields();
        // The newest contact: first in the descending order, last otherwise.
        if (FLocateID == 0 || !FTable->Locate(QStringLiteral("ID"), Variant(FLocateID))) {
            // Also reached when the wanted contact is not in the result, for example when a new
            // contact's date lies outside the chosen period.
            if (EditOrder->currentIndex() == 1)
                FTable->First();
            else
                FTable->Last();
        }
        FTable->EnableControls();
        // Set after the positioning above, so that First(), Last() and Locate() do not update the
        // counter on the way.
        FTable->AfterScroll = [this](TDataSet&) { updateCount(); };
        Grid->SetDataSet(FTable.get());
        // Must come before updateCount(), which shows nothing until the table counts as open.
        FGridAttached = true;
        updateCount();
        // Brings the user back to the list if the load was started from the settings or colours
        // tab.
        PageControl->setCurrentIndex(0);
    } catch (const Exception& e) {
        FTable->EnableControls();
        CreateHintE(e.Message(), ClubGuiU("Ошибка при завершении запроса по контактам"));
    }
}

void TContactsForm::formatFields()
{
    // Formats are chosen by field name, so a new SUMMA... or PRICE... column is covered without
    // further code. SUMMARY_CONTRACT matches the SUMMA prefix as well. The third section of the
    // format is a space, so a zero amount shows as blank.
    for (int i = 0; i < FTable->FieldCount(); ++i) {
        TField* f = FTable->Fields(i);
        const QString n = f->FieldName().toUpper();
        if (n.startsWith(QLatin1String("SUMMA")) || n.startsWith(QLatin1String("PRICE"))) f->DisplayFormat = QStringLiteral(",#0.00;; ;");
    }
    // In this Delphi-style format "nn" stands for minutes; "mm" would mean the month.
    if (TField* f = FTable->FindField(QStringLiteral("TIME_DOC"))) f->DisplayFormat = QStringLiteral("hh:nn");
    if (TField* f = FTable->FindField(QStringLiteral("ISCOMMON_CONTRACT_TYPE"))) f->DisplayFormat = QStringLiteral("V;; ;");
    // The text is put together from the parent's other columns whenever the cell is drawn; the
    // field's own value is not used. The handler takes the dataset from the field, so it needs
    // nothing from the form.
    if (TField* f = FTable->FindField(QStringLiteral("TEXT_PARENT")))
        f->OnGetText = [](TField& F, QString& Text, bool) {
            TDataSet* d = F.DataSet();
            Text = ContactParentText(contactsFormFieldValue(d, "ID_PARENT"), contactsFormFieldValue(d, "DATE_DOC_PARENT"), contactsFormFieldValue(d, "TIME_DOC_PARENT"),
                                     contactsFormFieldValue(d, "INFO_PARENT"));
        };
    // Works the same way: one column shows the contract's start and end times together.
    if (TField* f = FTable->FindField(QStringLiteral("TIME_CONTRACT")))
        f->OnGetText = [](TField& F, QString& Text, bool) {
            TDataSet* d = F.DataSet();
            Text = ContactContractTimeText(contactsFormFieldValue(d, "TIME_START_CONTRACT"), contactsFormFieldValue(d, "TIME_END_CONTRACT"));
        };
}

// Re-reads one row with the query built from the panel as it stands now. If the filter was changed
// after the last load, the row is read under the new conditions while the others remain from the
// old ones.
void TContactsForm::refreshRow(int64_t ID)
{
    try {
        const TContactsSQL q = buildSQL();
        FTable->AfterScroll = nullptr;
        RefreshListRow(DM()->Statements(), *FTable, q.Text, q.Names, q.Values, ID, QStringLiteral("c"));
    } catch (const Exception& e) {
        CreateHintE(e.Message(), ClubGuiU("Ошибка при генерации запроса по контактам"));
    }
    // Runs after a failure too. Otherwise the counter would stop following the cursor until the
    // next full load.
    FTable->AfterScroll = [this](TDataSet&) { updateCount(); };
    formatFields();
    updateCount();
    Grid->viewport()->update();
}

// ---- commands

void TContactsForm::ActionRefreshExecute() { Open(0, true); }

// Collects the editor's values from the current row. A missing date becomes today, while the time
// stays a Variant so that "no time" is not turned into midnight. SID travels along as Stamp and
// goes on to UpdateContact().
TContactValues TContactsForm::rowValues() const
{
    TContactValues v;
    TDataSet* d = FTable.get();
    const Variant date = contactsFormFieldValue(d, "DATE_DOC");
    v.Date = date.IsEmptyOrNull() ? QDate::currentDate() : DateTimeToQDate(date.ToDateTime());
    v.Time = contactsFormFieldValue(d, "TIME_DOC");
    v.IDOrg = fieldID(d, "ID_ORGS");
    v.IDManager = fieldID(d, "ID_MANAGER");
    v.IDContactType = fieldID(d, "ID_CONTACT_TYPES");
    const Variant info = contactsFormFieldValue(d, "INFO");
    v.Info = info.IsEmptyOrNull() ? QString() : info.ToString();
    v.Stamp = fieldID(d, "SID");
    return v;
}

// Returns false and leaves V untouched when the user cancels. Copying shows the "close old" box
// and remembers its last state; CloseOld is written only in that case and may be null. CheckDate
// disables the OK button when the contact's date may no longer be edited.
bool TContactsForm::runEditor(TContactValues& V, bool Copying, bool* CloseOld, bool CheckDate)
{
    TEditContactForm e(this);
    e.Show(V);
    e.CheckCloseOld->setVisible(Copying);
    TAppIniFile* ini = AppIniFile();
    if (Copying) e.CheckCloseOld->setChecked(ini && ini->ReadBool(QStringLiteral("TEditContactForm"), QStringLiteral("closeold"), false));
    // Insert and copy skip this check: both start from today's date and not from the date of a
    // stored contact.
    if (CheckDate && DM()) e.BtnOk->setEnabled(TDMLookups(DM()).CheckMinDateDocsEdit(true, QDateToDateTime(V.Date)));
    if (ShowEditor(e) != QDialog::Accepted) return false;
    const int64_t stamp = V.Stamp;  // the editor shows the values; the stamp is the row's
    V = e.Values();
    V.Stamp = stamp;
    if (Copying) {
        if (ini) ini->WriteBool(QStringLiteral("TEditContactForm"), QStringLiteral("closeold"), e.CheckCloseOld->isChecked());
        if (CloseOld) *CloseOld = e.CheckCloseOld->isChecked();
    }
    return true;
}

// The new contact starts with the picks of the filter. With the list narrowed to one manager, that
// manager is already filled in.
void TContactsForm::ActionInsertExecute()
{
    TContactValues v;
    v.Date = QDate::currentDate();
    v.IDOrg = clubGuiRefID(FOrg);
    v.IDManager = clubGuiRefID(FManager);
    v.IDContactType = clubGuiRefID(FContactType);
    if (!runEditor(v, false, nullptr, false)) return;
    try {
        const int64_t id = InsertContact(DM()->Statements(), v);
        // If the list is open, only the new row is fetched; otherwise this starts a full load.
        Open(id, !tableOpen());
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
}

void TContactsForm::ActionEditExecute()
{
    if (!tableHasRow()) {
        // With nothing to edit, Enter or a double click on the action leads to adding a contact
        // instead of a message.
        ActionInsertExecute();
        return;
    }
    const int64_t id = CurrentID();
    TContactValues v = rowValues();
    if (!runEditor(v, false, nullptr, true)) return;
    try {
        UpdateContact(DM()->Statements(), id, v);
        Open(id, !tableOpen());
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
}

void TContactsForm::ActionCopyExecute()
{
    if (!needRow()) return;
    const int64_t old = CurrentID();
    // Member, manager, type, time and text are taken from the old contact; only the date is moved
    // to today before the editor opens.
    TContactValues v = rowValues();
    v.Date = QDate::currentDate();
    bool closeOld = false;
    if (!runEditor(v, true, &closeOld, false)) return;
    try {
        // The old contact is closed and the copy made in one transaction.
        const int64_t id = CopyContact(DM()->Statements(), old, v, closeOld);
        // Needs the full reload, because two contacts may have changed: the new one and the old
        // one, if it was closed. The single-row path would bring in just one of them.
        Open(id, true);
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
}

void TContactsForm::ActionCheckExecute()
{
    if (!needRow()) return;
    const int64_t id = CurrentID();
    TEditContactCheckForm d(this);
    const Variant result = contactsFormFieldValue(FTable.get(), "INFO_RESULT");
    // Shows the stored result, so accepting the dialog without changes writes the same text again.
    d.EditInfo->setPlainText(result.IsEmptyOrNull() ? QString() : result.ToString());
    // Three outcomes follow: Accepted stores the text, kRemoveContactMark takes the mark away, and
    // anything else leaves without touching the database or the list. The value 2 keeps the
    // removal apart from QDialog's own 0 and 1.
    const int r = ShowCheckEditor(d);
    try {
        if (r == QDialog::Accepted)
            SetContactResult(DM()->Statements(), id, d.EditInfo->toPlainText());
        else if (r == TEditContactCheckForm::kRemoveContactMark)
            RemoveContactResult(DM()->Statements(), id);
        else
            return;
    } catch (const Exception& e) {
        CreateHintE(e.Message());
        return;
    }
    Open(id, false);
}

// The date check comes before the question, so the user is not asked to confirm a deletion that
// would be refused. A contact without a date skips the check.
void TContactsForm::ActionDeleteExecute()
{
    if (!needRow()) return;
    const Variant date = contactsFormFieldValue(FTable.get(), "DATE_DOC");
    if (DM() && !date.IsEmptyOrNull() && !TDMLookups(DM()).CheckMinDateDocsEdit(true, date.ToDateTime())) return;
    if (!Confirm(ClubGuiU("Удалить выделенную запись?"))) return;
    // The ID is read while the row is still there; after the deletion it serves to update that
    // row's place in the list.
    const int64_t id = CurrentID();
    try {
        DeleteContact(DM()->Statements(), id);
    } catch (const Exception& e) {
        CreateHintE(e.Message());
        return;
    }
    Open(id, false);
}

// Returns true when the key has been dealt with, which includes a cancelled input and a failed
// write, so the grid does not act on the same Enter again. False hands the key on.
bool TContactsForm::GridEnter()
{
    if (!Grid->isEnabled() || !tableHasRow()) return false;
    TField* f = Grid->SelectedField();
    if (!f) return false;
    const QString name = f->FieldName().toUpper();
    // INFO and INFO_RESULT are the two columns that can be changed this way; they are stored by
    // different statements.
    const bool result = name == QLatin1String("INFO_RESULT");
    if (!result && name != QLatin1String("INFO")) return false;
    QString text = f->IsNull() ? QString() : f->AsString();
    if (!AskCellText(text)) return true;
    const int64_t id = CurrentID();
    try {
        // The result text has its own table with the contact's ID as key. Firebird's "update or
        // insert ... matching (ID)" changes the row if it exists and adds it if not, so a contact
        // without a result needs no separate case.
        if (result)
            DM()->Statements().ExecSQL(
                QStringLiteral("update or insert into contacts_check (info_result,id) values (:info_result,:ID) matching (ID)"),
                {Variant(text), Variant(id)});
        else
            SetContactInfo(DM()->Statements(), id, text);
    } catch (const Exception& e) {
        CreateHintE(e.Message());
        return true;
    }
    Open(id, false);
    return true;
}

bool TContactsForm::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == Grid && Event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(Event);
        // The key is swallowed only if GridEnter() used it. Enter on other columns, or with a
        // modifier held, goes on to the normal handling.
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && k->modifiers() == Qt::NoModifier && GridEnter()) return true;
    }
    return QMainWindow::eventFilter(Watched, Event);
}

// Expects the action to be switched already: checked means narrow the list to the current row's
// member, unchecked means go back to the usual list.
void TContactsForm::ActionFilterExecute()
{
    const int64_t id = CurrentID();
    if (!ActionFilter->isChecked()) {
        SetOrgFilter(0);
        EditStatus->setCurrentIndex(1);
        // Reads back the period stored when the filter was switched on. Only dates marked as fixed
        // return; otherwise the start is today and the end is empty.
        setDates();
        // Uses the ID taken at the top, so the wider list opens on the contact the user was
        // looking at.
        Open(id, true);
        return;
    }
    if (!tableHasRow()) {
        // Undoes the switch made by the click. setChecked() does not emit triggered, so this
        // method is not entered again.
        ActionFilter->setChecked(false);
        CreateHintW(ClubGuiU("Таблица пуста"));
        return;
    }
    // The dates of the unfiltered window are kept for its return.
    if (TAppIniFile* ini = AppIniFile()) {
        const QString s = QString::fromLatin1(kContactsFormClass);
        ini->WriteBool(s, CheckFixMindate->objectName(), CheckFixMindate->isChecked());
        ini->WriteBool(s, CheckFixMaxDate->objectName(), CheckFixMaxDate->isChecked());
        ini->WriteDate(s, EditMindate->objectName(), EditMindate->Value());
        ini->WriteDate(s, EditMaxDate->objectName(), EditMaxDate->Value());
    }
    // The member is read from the current row, so this has to happen before Open() starts to
    // replace the table.
    SetOrgFilter(fieldID(FTable.get(), "ID_ORGS"));
    EditStatus->setCurrentIndex(0);
    Open(id, true);
}

void TContactsForm::ActionFilter1Execute()
{
    // Without a row this is 0, and the new window opens with no member filter.
    const int64_t org = tableHasRow() ? fieldID(FTable.get(), "ID_ORGS") : 0;
    auto* w = static_cast<TContactsForm*>(ShowChildForm([] { return static_cast<QWidget*>(new TContactsForm()); }));
    if (!w) return;
    // The panel of the new window must be filled before its Open(), which builds the query from
    // those widgets.
    w->SetOrgFilter(org);
    w->EditStatus->setCurrentIndex(0);
    w->EditMindate->SetValue(EditMindate->Value());
    w->EditMaxDate->SetValue(EditMaxDate->Value());
    w->Open(0, true);
}

void TContactsForm::ActionPrintExecute()
{
    if (!tableOpen()) {
        CreateHintW(ClubGuiU("Данные не открыты"));
        return;
    }
    TRepoManager m(this);
    m.GroupName = ClubGuiU("Контакты");
    // The report works on the list's own table, so it prints the rows as loaded, while the
    // variables below describe the panel as it stands now.
    m.DataSet = FTable.get();
    // Choices are handed over both as an index or ID and as text, so a report can test the one and
    // print the other.
    auto set = [&m](const char* N, const Variant& V) { m.SetVariable(QString::fromLatin1(N), V); };
    set("VAR_ID_MANAGER", Variant(clubGuiRefID(FManager)));
    set("VAR_NAME_MANAGER", Variant(EditManager->text()));
    set("VAR_CHECK_MANAGER", Variant(CheckManager->isChecked()));
    set("VAR_CHECK_MANAGER_ORG", Variant(CheckManagerOrg->isChecked()));
    set("VAR_ID_CURATOR", Variant(clubGuiRefID(FCurator)));
    set("VAR_NAME_CURATOR", Variant(EditCurator->text()));
    set("VAR_ID_CONTACT_TYPE", Variant(clubGuiRefID(FContactType)));
    set("VAR_NAME_CONTACT_TYPE", Variant(EditContactType->text()));
    set("VAR_ORDER", Variant(EditOrder->currentIndex()));
    set("VAR_ORDER_NAME", Variant(EditOrder->currentText()));
    set("VAR_STATUS", Variant(EditStatus->currentIndex()));
    set("VAR_STATUS_NAME", Variant(EditStatus->currentText()));
    set("VAR_MINDATE", clubGuiDateVar(EditMindate));
    set("VAR_FIXMINDATE", Variant(CheckFixMindate->isChecked()));
    set("VAR_MAXDATE", clubGuiDateVar(EditMaxDate));
    set("VAR_FIXMAXDATE", Variant(CheckFixMaxDate->isChecked()));
    // The manager is a local object, so the report must be done with it by the time this call
    // returns.
    RunReport(m);
}

// Opens the window and starts loading at once. Gives null if no window was made, which callers
// have to allow for.
TContactsForm* ShowContacts()
{
    auto* w = static_cast<TContactsForm*>(ShowChildForm([] { return static_cast<QWidget*>(new TContactsForm()); }));
    if (w) w->Open(0, true);
    return w;
}

// Makes the two rights known and registers the form under the viewing right. The editing right is
// checked apart from that, in the constructor. The registered factory just creates the window;
// unlike ShowContacts() it does not start a load.
void RegisterContactsForms()
{
    static const TRightRow rights[] = {
        {kContactsFormRight, "Контакты", "Операционная форма \"Контакты\""},
        {kContactsFormRightEdit, "Редактирование", "Редактирование контактов"},
    };
    RegisterRightRows(rights);
    RegisterProjectForm(QString::fromLatin1(kContactsFormClass), [](QObject*) -> QObject* { return new TContactsForm(); },
                        QString::fromLatin1(kContactsFormRight));
}
