/*
 * Shows the list of client contracts, with the freezes of the current contract beside it and its
 * service or goods lines below. Open turns the filter controls into SQL and hands it to a
 * background thread, and loadFinished attaches the filled table to the grid. From then on each
 * move to another row runs TableAfterScroll, which rereads the lower panels. Commands write
 * through SQL statements or an editor dialog and then call Open with the contract's ID, which
 * rereads a single row when the list is already open. FThread allows one load at a time, and
 * FGridAttached tells the commands whether the table may be used.
 */
#include "club/gui/ContractsOutForm.h"

#include "club/ClubRefElements.h"
#include "club/ContractTypeElements.h"
#include "club/Contracts.h"
#include "club/gui/ClubFormKit.h"
#include "club/gui/ContractEditForms.h"
#include "club/gui/ContractGoodsForm.h"
#include "club/gui/ContractServicesLinesForm.h"
#include "club/gui/ContractTypeForms.h"
#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/ModuleKind.h"
#include "core/Rational.h"
#include "core/Timing.h"
#include "core/gui/FormUtils.h"
#include "core/gui/GraphicsUtils.h"
#include "core/gui/IniControls.h"
#include "core/gui/MenuUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/PartnerForms.h"
#include "core/gui/SmallComponents.h"
#include "core/gui/ToolbarHelper.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "datamodule/Statements.h"
#include "docs_common/EmptyDateEdit.h"
#include "goods/ListRowRefresh.h"
#include "goods/gui/ListThread.h"
#include "gridviews/ShowColumnProperties.h"
#include "gridviews/TreeViewHelper.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/gui/OrgsTools.h"
#include "reports/manager/RepoManager.h"
#include "scripting/MyFastScript.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "settings/RightRows.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include "club/gui/ClubGuiHelpers.h"

namespace {
// The name serves as the window's object name, as the key of its form registration and as the
// section of its stored settings. A changed name would lose the users' saved filters and panel
// sizes.
const char* const kContractsOutFormClass = "TContractsOutForm";
const char* const kContractsOutFormRight = "JOURNAL:CONTRACTSOUT";
// These two windows are known here by class name alone. buildToolBar looks the names up among the
// registered forms and hides the matching command when nothing is found.
const char* const kMoneyCardClass = "TMoneyOrgCardForm";
const char* const kServiceJournalClass = "TServiceJobJournalForm";
// The sections stand for positive, negative and zero numbers. The third one holds a single space,
// so a zero sum shows as a blank cell, while 12.5 shows with two decimals.
const char* const kContractsOutFormMoneyFormat = ",0.00##;; ;";

// The window deletes itself on closing, and QPointer then becomes null by itself. ShowContractsOut
// relies on this to tell a living window from a closed one.
QPointer<TContractsOutForm> g_contractsOutFormForm;

// Field names paired with column titles, in the order in which buildDataPage adds them to the
// grid. The letter case of the names is mixed, so code that compares them must bring them to one
// case first.
const std::pair<const char*, const char*> kContractsOutFormColumns[] = {
    {"name_org", "Организация"},
    {"date_doc", "Дата"},
    {"Number_doc", "Номер"},
    {"date_start", "Действие договора|Дата начала"},
    {"date_end", "Действие договора|Дата окончания"},
    {"days_end", "Действие договора|Срок действия"},
    {"last_dt", "Действие договора|Расчетная дата окончания действия "},
    {"comments", "Комментарии"},
    {"name_orgs_accounts", "Счет контрагента|Наименование"},
    {"account_orgs_accounts", "Счет контрагента|Счет"},
    {"Summary", "Сумма"},
    {"SUMMARY_BALANCE", "Остаток по оплате"},
    {"time_start", "Время|начало"},
    {"time_end", "Время|окончание"},
    {"discount", "Скидка"},
    {"name_out_orgs_contract_types", "Тип договора"},
    {"NAME_OUT_ORGS_CONTRACT_TYPES_GR", "Группа типовых договоров"},
    {"name_manager", "Менеджер"},
    {"days_sleep", "Заморозка|Дней"},
    {"max_sleep_days", "Заморозка|макс.дней"},
    {"count_sleep", "Заморозка|заморозок"},
    {"name_storage", "Внутр.предприятие /склад"},
    {"pay_deadline", "Срок оплаты"},
    {"SUMMARY_PAY", "Оплачено"},
    {"iscommon", "Общий тип контракта"},
    {"VISITORS_COUNT", "Макс. количество визитов|Ограничение"},
    {"VISITORS_COUNT_FIXED", "Макс. количество визитов|По факту"},
    {"VISITORS_COUNT_BALANCE", "Макс. количество визитов|Остаток"},
    {"MDLP_CONTRACT_TYPE_TEXT", "Тип договора в МДЛП"},
    {"MDLP_SOURCE_TYPE_TEXT", "Тип источника финансирования"},
    {"ID_PUBLIC", "Идентификатор госконтракта"},
    {"ID_PUBLIC1", "Реестровый номер контракта в ЕИС СЗ"},
    {"NAME_ORGS_ACCOUNTS_STORAGE", "Счет нашего предприятия (наим)"},
    {"ACCOUNT_ORGS_ACCOUNTS_STORAGE", "Счет нашего предприятия"},
};

TznComboEdit* contractsOutFormRefEdit(QWidget* Parent, const char* Name)
{
    auto* e = new TznComboEdit(Parent);
    e->setObjectName(QString::fromLatin1(Name));
    e->setMinimumWidth(240);
    return e;
}


const QString kForbidden = QStringLiteral("Запрещена операция для данной группы пользователей");
}  // namespace

// ============================================================ the thread

TContractsOutDBThread::TContractsOutDBThread() : TDBThread(true, enUIB), Today(QDate::currentDate()) {}

// Sums up the totals while the records are being read, so that the finished list needs no second
// pass. The query must return the four fields named here. Today is set once when the thread object
// is created, so a load running past midnight still judges every payment deadline by one date.
void TContractsOutDBThread::DoGetRecord(TFbQuery* Sender, bool& CanAdd)
{
    TDBThread::DoGetRecord(Sender, CanAdd);
    Totals.Add(Sender->FieldByName(QStringLiteral("SUMMARY")), Sender->FieldByName(QStringLiteral("SUMMARY_PAY")),
               Sender->FieldByName(QStringLiteral("SUMMARY_BALANCE")), Sender->FieldByName(QStringLiteral("PAY_DEADLINE")), Today);
}

// ============================================================ the window

TContractsOutForm::TContractsOutForm(QWidget* Parent)
    : QMainWindow(Parent), CDSSleep(new TClientDataSet), CDSSJ(new TClientDataSet), CDSGoods(new TClientDataSet),
      FTable(new TClientDataSet)
{
    setObjectName(QString::fromLatin1(kContractsOutFormClass));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(ClubGuiU("Договоры с клиентами "));
    // The questions and modal dialogs go through callable members, and the commands look just at
    // the result. True from Confirm or from an editor means go on, false means cancelled.
    // Replacing one of them changes how the user is asked without touching the command itself.
    Confirm = [](const QString& Q) { return GetConfirm(Q) == 1; };
    RunReport = [](TRepoManager& M) { M.Execute(0); };
    ShowSleepEditor = [](TEditOutOrgsSleepForm& F) { return F.exec() == QDialog::Accepted; };
    ShowSpecSJEditor = [](TEditOrgsSpecSJForm& F) { return F.exec() == QDialog::Accepted; };
    ShowSpecGoodsEditor = [](TEditOrgsSpecForm& F) { return F.exec() == QDialog::Accepted; };
    EditContract = [](bool Allow, int64_t Client, int64_t ID) { return EditContractOut(Allow, Client, ID); };
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    setCentralWidget(PageControl);
    // The order of these calls matters. The data page puts ActionServiceJobs, made by the toolbar,
    // into its popup menu, restoreSettings writes into controls of the toolbar and of the pages,
    // and GetColors needs both the grids and the colour controls. The data page must also be added
    // first, because the code selects it as tab 0 and the settings as tab 1.
    buildToolBar();
    buildDataPage();
    buildFilterPages();
    buildColorsPage();
    restoreSettings();
    GetColors();
    FTable->AfterScroll = [this](TDataSet&) { TableAfterScroll(); };
    PageControl->setCurrentIndex(1);  // "Настройки" first
    // No data set is open yet, so this disables the commands for freezes and lines until a row of
    // a loaded list is current.
    updateDetailActions();
    resize(1250, 720);
}

TContractsOutForm::~TContractsOutForm()
{
    // The thread is stopped first, because it was started to fill FTable, which is about to go.
    // The settings are written while the controls still exist.
    StopDBThread(FThread);
    saveSettings();
    FTable->AfterScroll = nullptr;
    // The data sets are members and are destroyed before the child widgets, which the base class
    // deletes later. Without this the grids would for a while point at deleted data sets.
    for (TznDBGrid* g : {Grid, GridSleep, GridSpecSJ, GridSpecGoods}) g->SetDataSet(nullptr);
}

void TContractsOutForm::buildToolBar()
{
    auto* bar = addToolBar(ClubGuiU("Договоры"));
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setMovable(false);
    auto act = [&](const char* Caption, const char* Name, auto Slot) {
        QAction* a = bar->addAction(ClubGuiU(Caption), this, Slot);
        a->setObjectName(QString::fromLatin1(Name));
        return a;
    };
    ActionRefresh = act("Открыть", "ActionRefresh", [this] { ActionRefreshExecute(); });
    ActionRefresh->setShortcut(QKeySequence(Qt::Key_F3));
    ActionInsert = act("Новый", "ActionInsert", [this] { ActionInsertExecute(); });
    ActionEdit = act("Редактировать", "ActionEdit", [this] { ActionEditExecute(); });
    ActionDelete = act("Удалить", "ActionDelete", [this] { ActionDeleteExecute(); });
    ActionMoney = act("Взаиморасчеты", "ActionMoney", [this] { ActionMoneyExecute(); });
    ActionPay = act("Оплата", "ActionPay", [this] { ActionPayExecute(); });
    // The money card and the payment editor come with their own windows:
    // until those are there the commands are not shown.
    ActionMoney->setVisible(FindProjectFormClass(QString::fromLatin1(kMoneyCardClass)) != nullptr);
    ActionPay->setVisible(bool(ContractsOutPayEditor()));
    // Being visible tells that the target window exists, being enabled tells that the user holds
    // the right. Both commands check the right once more when they run.
    ActionMoney->setEnabled(CheckAccessRight(QStringLiteral("MONEYS:CARD")));
    ActionPay->setEnabled(CheckAccessRight(QStringLiteral("MONEYS:PAY")));

    pmSpec = new QMenu(this);
    // Picking an item also makes it the default one, so the next click on the toolbar button
    // repeats the last choice. saveSettings keeps that choice as "actionspec", 1 for the services
    // and 0 for the goods.
    ActionSpecGoods = pmSpec->addAction(ClubGuiU("Товарная спецификация к договору"), this, [this] {
        SetDefaultMenuItem(ActionSpecGoods);
        ActionSpecGoodsExecute();
    });
    ActionSpecGoods->setObjectName(QStringLiteral("ActionSpecGoods"));
    ActionSpecSJ = pmSpec->addAction(ClubGuiU("Спецификация по услугам (окном)"), this, [this] {
        SetDefaultMenuItem(ActionSpecSJ);
        ActionSpecSJExecute();
    });
    ActionSpecSJ->setObjectName(QStringLiteral("ActionSpecSJ"));
    pmSpec->addSeparator();
    NAutoSelectSpec = pmSpec->addAction(ClubGuiU("Автоматический переход на спецификации выбранного клиента"));
    NAutoSelectSpec->setObjectName(QStringLiteral("NAutoSelectSpec"));
    NAutoSelectSpec->setCheckable(true);
    pmSpec->setDefaultAction(ActionSpecGoods);
    ActionSpec = act("Спецификации", "ToolButton3", [this] {
        if (QAction* d = pmSpec->defaultAction()) d->trigger();
    });
    ActionSpec->setMenu(pmSpec);
    // In this mode the arrow opens the menu, while a click on the button itself triggers
    // ActionSpec, which passes it on to the default item of pmSpec.
    if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(ActionSpec))) b->setPopupMode(QToolButton::MenuButtonPopup);
    ActionPrint = act("Печать", "ActionPrint", [this] { ActionPrintExecute(); });
    ActionPrintDogovor = act("Печать дог.", "ActionPrintDogovor", [this] { ActionPrintDogovorExecute(); });

    PMExport = new QMenu(this);
    PMExport->setObjectName(QStringLiteral("PMExport"));
    // The export commands come from a section of the database settings. If reading them throws,
    // the menu keeps whatever was added so far and the window still opens.
    if (DM() && DM()->Ini()) {
        try {
            AddIniMenuItems(DM()->Ini(), QStringLiteral("export_contractsout_scripts"), PMExport, nullptr,
                            [this](QObject* Sender) { exportItemClick(qobject_cast<QAction*>(Sender)); });
        } catch (const Exception&) {
        }
    }
    ActionExport = act("Экспорт", "BtnExportList", [this] {
        const int i = GetDefaultMenuIndex(PMExport, true);
        // The index is checked against the actual items, since the menu may be empty and the
        // stored default may be -1 or point past its end.
        const QList<QAction*> items = PMExport->actions();
        if (i >= 0 && i < items.size()) items[i]->trigger();
    });
    ActionExport->setMenu(PMExport);
    if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(ActionExport))) b->setPopupMode(QToolButton::MenuButtonPopup);
    ActionServiceJobs = act("Журнал услуг", "ActionServiceJobs", [this] { ActionServiceJobsExecute(); });
    ActionServiceJobs->setVisible(FindProjectFormClass(QString::fromLatin1(kServiceJournalClass)) != nullptr);
    bar->addSeparator();
    LabRecordCount = new QLabel(bar);
    LabRecordCount->setObjectName(QStringLiteral("DBStatusLabel"));
    bar->addWidget(LabRecordCount);
    bar->addWidget(new QLabel(ClubGuiU(" - покупатель/организация "), bar));
    EditOrg = contractsOutFormRefEdit(bar, "EditOrg");
    // The module kind decides where a client is picked from: the club's people for kind 5,
    // otherwise organizations narrowed by FilterIsOutOrgs. The rest of the window just reads the
    // ID from FOrg and does not depend on which directory is behind it.
    FOrg = ModuleKind() == 5 ? InitComboEdit(EditOrg, &tk5RefElementClubMans::staticMetaObject)
                             : InitComboEdit(EditOrg, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsOutOrgs"));
    bar->addWidget(EditOrg);
    new TToolbarHelper(bar);
}

void TContractsOutForm::buildDataPage()
{
    auto* page = new QWidget(PageControl);
    auto* root = new QVBoxLayout(page);
    SplitterBottom = new QSplitter(Qt::Vertical, page);
    SplitterBottom->setObjectName(QStringLiteral("SplitterBottom"));
    SplitterRight = new QSplitter(Qt::Horizontal, SplitterBottom);
    SplitterRight->setObjectName(QStringLiteral("SplitterRight"));

    // The list with its totals.
    auto* listBox = new QWidget(SplitterRight);
    auto* listLay = new QVBoxLayout(listBox);
    listLay->setContentsMargins(0, 0, 0, 0);
    Grid = new TznDBGrid(listBox);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->SetReadOnly(true);
    for (const auto& [field, title] : kContractsOutFormColumns) {
        TznColumn* c = Grid->Columns().Add(QString::fromLatin1(field));
        c->Title.Caption = QString::fromUtf8(title);
        // The width follows from the upper-cased name, so "name_org" and
        // "NAME_ORGS_ACCOUNTS_STORAGE" both get 200. "date_start" and "last_dt" get 85, while
        // "days_end" does not begin with DATE and falls to 95.
        const QString f = QString::fromLatin1(field).toUpper();
        c->SetWidth(f == QLatin1String("NAME_ORG") || f.startsWith(QLatin1String("NAME_")) ? 200
                    : f.startsWith(QLatin1String("DATE")) || f == QLatin1String("LAST_DT") || f == QLatin1String("PAY_DEADLINE") ? 85
                                                                                                                               : 95);
    }
    Grid->ColumnsChanged();
    Grid->OnDblClick = [this](TznDBGrid*) { ActionEditExecute(); };
    // The colours of an active or finished contract are applied first and the visits rule after
    // them, so the rule works on an already coloured cell. A balance of 0 or less is marked. A
    // null balance is passed over, as there is no number to judge.
    Grid->OnGetCellParams = [this](TznDBGrid*, TField* f, TCellFont& font, TColor& bg, bool) {
        if (!f || !tableHasRow()) return;
        PaintContractRow(Grid, f, font, bg);
        TCellPaint p(Grid->ShowColumnProperties(), f, bg, font);
        TField* vb = f->DataSet()->FindField(QStringLiteral("VISITORS_COUNT_BALANCE"));
        if (vb && !vb->IsNull() && vb->AsFloat() <= 0) p.Apply("VISITORS_COUNT_BALANCE");
    };
    auto* popup = new QMenu(this);
    for (auto [caption, key, run] : {std::tuple{"Новый", QKeySequence(Qt::Key_Insert), &TContractsOutForm::ActionInsertExecute},
                                     std::tuple{"Редактировать", QKeySequence(Qt::Key_F2), &TContractsOutForm::ActionEditExecute},
                                     std::tuple{"Удалить", QKeySequence(Qt::Key_Delete), &TContractsOutForm::ActionDeleteExecute}}) {
        // The member pointer is copied into the lambda under its own name, because a structured
        // binding cannot be captured directly in C++17 and the loop variable is gone by the time
        // the action runs.
        QAction* a = popup->addAction(ClubGuiU(caption), this, [this, run = run] { (this->*run)(); });
        a->setShortcut(key);
        // Insert, F2 and Delete are also used by the grids of freezes and lines. With the widget
        // context a key reaches the action of the grid that has the focus, and a wider context
        // would make the same keys ambiguous.
        a->setShortcutContext(Qt::WidgetShortcut);
        Grid->addAction(a);
    }
    popup->addAction(ActionServiceJobs);
    Grid->SetPopupMenu(popup);
    listLay->addWidget(Grid, 1);
    auto* totals = new QHBoxLayout;
    auto money = [&](const char* Caption, const char* Name) {
        totals->addWidget(new QLabel(ClubGuiU(Caption), listBox));
        auto* l = new TZNCurrencyLabel(listBox);
        l->setObjectName(QString::fromLatin1(Name));
        l->SetDisplayFormat(QStringLiteral(",0.00"));
        totals->addWidget(l);
        return l;
    };
    LabSummary = money("Итого на сумму:", "LabSummary");
    LabSummaryPay = money("Оплачено:", "LabSummaryPay");
    LabSummaryBalance = money("Остаток:", "LabSummaryBalance");
    LabSummaryExpired = money("Просрочено:", "LabSummaryExpired");
    totals->addStretch(1);
    listLay->addLayout(totals);

    // The freezes of the current contract.
    PanelSleep = new QWidget(SplitterRight);
    PanelSleep->setObjectName(QStringLiteral("PanelSleep"));
    auto* sleepLay = new QVBoxLayout(PanelSleep);
    sleepLay->setContentsMargins(0, 0, 0, 0);
    sleepLay->addWidget(new QLabel(ClubGuiU(" Заморозки по контракту:"), PanelSleep));
    auto* sleepBar = new QToolBar(PanelSleep);
    sleepBar->setObjectName(QStringLiteral("ToolBarSleep"));
    sleepLay->addWidget(sleepBar);
    GridSleep = NewListGrid(PanelSleep, "GridSleep",
                        {{"date_start", "Дата начала заморозки"}, {"days", "Период"}, {"name_db_user", "Пользователь"},
                         {"DATE_END", "Дата разморозки"}});
    sleepLay->addWidget(GridSleep, 1);
    // Makes a command that sits on a panel's toolbar and also answers its key inside Target.
    // Adding the action to Target is what binds the key there, since the shortcut is limited to
    // widgets that own the action.
    auto detail = [this](QToolBar* Bar, const char* Caption, const char* Name, const char* Hint, QKeySequence Key, QWidget* Target,
                         auto Run) {
        QAction* a = Bar->addAction(ClubGuiU(Caption), this, Run);
        a->setObjectName(QString::fromLatin1(Name));
        a->setToolTip(ClubGuiU(Hint));
        a->setShortcut(Key);
        a->setShortcutContext(Qt::WidgetShortcut);
        Target->addAction(a);
        return a;
    };
    ActionAddSleep = detail(sleepBar, "Добавить", "ActionAddSleep", "Добавить заморозку", QKeySequence(Qt::Key_Insert), GridSleep,
                            [this] { ActionAddSleepExecute(); });
    ActionEditSleep = detail(sleepBar, "Изменить", "ActionEditSleep", "Изменить параметры заморозки", QKeySequence(Qt::Key_F2),
                             GridSleep, [] {});
    ActionDelSleep = detail(sleepBar, "Удалить", "ActionDelSleep", "Удалить заморозку", QKeySequence(Qt::Key_Delete), GridSleep,
                            [this] { ActionDelSleepExecute(); });
    // Freezes are added and deleted here, never changed.
    ActionEditSleep->setVisible(false);
    ActionEditSleep->setEnabled(false);
    auto* sleepMenu = new QMenu(this);
    sleepMenu->addActions({ActionAddSleep, ActionDelSleep});
    GridSleep->SetPopupMenu(sleepMenu);
    auto* sleepTotals = new QFormLayout;
    auto days = [&](const char* Caption, const char* Name) {
        auto* l = new TZNCurrencyLabel(PanelSleep);
        l->setObjectName(QString::fromLatin1(Name));
        l->SetDisplayFormat(QStringLiteral("0"));
        sleepTotals->addRow(ClubGuiU(Caption), l);
        return l;
    };
    LabDaysCount = days("дней заморозки", "LabDaysCount");
    LabMaxDaysCount = days("максимум", "LabMaxDaysCount");
    LabBalanceDaysCount = days("остаток", "LabBalanceDaysCount");
    sleepLay->addLayout(sleepTotals);
    SplitterRight->addWidget(listBox);
    SplitterRight->addWidget(PanelSleep);
    SplitterRight->setStretchFactor(0, 1);

    // The services and goods lines of the current contract.
    PanelSpec = new QWidget(SplitterBottom);
    PanelSpec->setObjectName(QStringLiteral("PanelSpec"));
    auto* specLay = new QVBoxLayout(PanelSpec);
    specLay->setContentsMargins(0, 0, 0, 0);
    auto* specBar = new QToolBar(PanelSpec);
    specBar->setObjectName(QStringLiteral("ToolBarSpec"));
    specLay->addWidget(specBar);
    PageControlBottom = new QTabWidget(PanelSpec);
    PageControlBottom->setObjectName(QStringLiteral("PageControlBottom"));
    GridSpecSJ = NewListGrid(PageControlBottom, "GridSpecSJ",
                         {{"ID", "ID"}, {"ID_SERVICE_JOBS", "ID услуги"}, {"Name", "Наименование услуги"}, {"price", "Цена"},
                          {"QUANTITY", "Количество единиц"}, {"quantity_journal", "Единиц отпущено"}, {"balance", "Единиц осталось"}});
    GridSpecGoods = NewListGrid(PageControlBottom, "GridSpecGoods",
                            {{"ID", "ID"}, {"ID_GOODS", "ID товара"}, {"Name", "Наименование товара"}, {"price", "Цена"},
                             {"ID_PRODUCERS", "Код произв."}, {"name_producer", "Производитель"}, {"barcode", "Штрихкод"},
                             {"QUANTITY_STRING", "Количество"}});
    PageControlBottom->addTab(GridSpecSJ, ClubGuiU("Спецификация по услугам"));
    PageControlBottom->addTab(GridSpecGoods, ClubGuiU("Спецификация по товарам"));
    specLay->addWidget(PageControlBottom, 1);
    ActionAddSpec = detail(specBar, "Добавить", "ActionAddSpec", "Добавить строку в спецификацию", QKeySequence(Qt::Key_Insert),
                           GridSpecSJ, [this] { ActionAddSpecExecute(true); });
    ActionEditSpec = detail(specBar, "Изменить", "ActionEditSpec", "Редактировать строку спецификации", QKeySequence(Qt::Key_F2),
                            GridSpecSJ, [this] { ActionAddSpecExecute(false); });
    ActionDelSpec = detail(specBar, "Удалить", "ActionDelSpec", "Удалить строку из спецификации", QKeySequence(Qt::Key_Delete),
                           GridSpecSJ, [this] { ActionDelSpecExecute(); });
    // The three line commands were bound to the services grid by the helper above. Adding them
    // here makes the same keys work in the goods grid, and the commands themselves find out from
    // the current tab which lines are meant.
    GridSpecGoods->addActions({ActionAddSpec, ActionEditSpec, ActionDelSpec});
    for (TznDBGrid* g : {GridSpecSJ, GridSpecGoods}) {
        auto* m = new QMenu(this);
        m->addActions({ActionAddSpec, ActionEditSpec, ActionDelSpec});
        g->SetPopupMenu(m);
        g->OnDblClick = [this](TznDBGrid*) {
            // The command is disabled when there is no line to edit. Without this test a double
            // click on an empty grid would open a blank editor and go on as if a new line had been
            // asked for.
            if (ActionEditSpec->isEnabled()) ActionAddSpecExecute(false);
        };
    }
    GridSpecSJ->OnGetCellParams = [this](TznDBGrid*, TField* f, TCellFont& font, TColor& bg, bool) {
        if (!f) return;
        TField* b = f->DataSet()->FindField(QStringLiteral("BALANCE"));
        // Marks a services line whose units are used up, for example 10 ordered and 10 issued with
        // a balance of 0. The name must match the rule that SetNullBalanceRule puts into the grid.
        if (b && !b->IsNull() && b->AsFloat() == 0) TCellPaint(GridSpecSJ->ShowColumnProperties(), f, bg, font).Apply("NULL_BALANCE");
    };
    // TableAfterScroll reads just the lines of the current tab, so a change of tab has to run it
    // again. The test keeps it quiet while the window is being set up and the list is not open.
    connect(PageControlBottom, &QTabWidget::currentChanged, this, [this] {
        if (tableOpen()) TableAfterScroll();
    });
    SplitterBottom->addWidget(SplitterRight);
    SplitterBottom->addWidget(PanelSpec);
    SplitterBottom->setStretchFactor(0, 1);
    root->addWidget(SplitterBottom, 1);
    PageControl->addTab(page, ClubGuiU("Данные"));
}

void TContractsOutForm::buildFilterPages()
{
    auto* page = new QWidget(PageControl);
    auto* cols = new QHBoxLayout(page);
    auto* left = new QFormLayout;
    auto* right = new QFormLayout;
    cols->addLayout(left);
    cols->addLayout(right);
    cols->addStretch(1);
    EditStatus = NewComboList(page, "EditStatus", {"Все", "Активные", "Завершенные"});
    EditOrder = NewComboList(page, "EditOrder", {"Дата-Номер", "Дата-Номер (по убыванию)"});
    EditContractType = contractsOutFormRefEdit(page, "EditContractType");
    FContractType = InitComboEdit(EditContractType, &Tk5RefElementOutOrgsContractTypes::staticMetaObject, QString(),
                                  [this](TznRefElement*) {
                                      // The type field and the tree of types mirror each other,
                                      // and FSyncTypes stops the change made here from coming back
                                      // through the tree's itemChanged handler. The helper is null
                                      // until the tree's page has been built further down.
                                      // Clearing the field gives ID 0 and leaves the checks in the
                                      // tree as they are.
                                      if (FSyncTypes || !FTypesHelper) return;
                                      FSyncTypes = true;
                                      if (FContractType->IDInt() != 0) FTypesHelper->SetSingleCheck(nullptr, FContractType->IDInt());
                                      FSyncTypes = false;
                                  });
    EditManager = contractsOutFormRefEdit(page, "EditManager");
    FManager = InitComboEdit(EditManager, &tk5RefElementManagers::staticMetaObject);
    EditStorage = contractsOutFormRefEdit(page, "EditStorage");
    FStorage = InitComboEdit(EditStorage, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsStorage"));
    EditContractTypeGroup = contractsOutFormRefEdit(page, "EditContractTypeGroup");
    FContractTypeGroup = InitComboEdit(EditContractTypeGroup, &Tk5RefElementOutOrgsContractTypeGroups::staticMetaObject);
    EditIsCommon = NewComboList(page, "EditIsCommon", {"Все", "Общий тип", "Все, кроме общих"});
    EditStatusContractType = NewComboList(page, "EditStatusContractType", {"Все", "Активные", "Деактивированные"});
    EditOrderSpecSJ = NewComboList(page, "EditOrderSpecSJ", {"Порядок ввода", "Наименование услуги"});
    EditOrderSpecGoods = NewComboList(page, "EditOrderSpecGoods",
                                  {"Порядок ввода", "Код товара, код производителя", "Наименование товара, наименование производителя",
                                   "Штрихкод"});
    // The longest choice does not widen the window past the main window.
    EditOrderSpecGoods->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    EditOrderSpecGoods->setMinimumContentsLength(24);
    // Builds one "from - to" row and hands the four controls back through the references to the
    // member pointers. The object names are more than labels: restoreSettings and saveSettings use
    // them as the keys of the stored values.
    auto period = [&](TEmptyDateEdit*& A, const char* AN, QCheckBox*& CA, const char* CAN, TEmptyDateEdit*& B, const char* BN,
                      QCheckBox*& CB, const char* CBN) {
        auto* w = new QWidget(page);
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        A = new TEmptyDateEdit(w);
        A->setObjectName(QString::fromLatin1(AN));
        CA = new QCheckBox(ClubGuiU("фикс."), w);
        CA->setObjectName(QString::fromLatin1(CAN));
        B = new TEmptyDateEdit(w);
        B->setObjectName(QString::fromLatin1(BN));
        CB = new QCheckBox(ClubGuiU("фикс."), w);
        CB->setObjectName(QString::fromLatin1(CBN));
        for (TEmptyDateEdit* e : {A, B}) e->setMinimumWidth(110);
        for (QWidget* x : {static_cast<QWidget*>(A), static_cast<QWidget*>(CA), static_cast<QWidget*>(new QLabel(ClubGuiU("по"), w)),
                           static_cast<QWidget*>(B), static_cast<QWidget*>(CB)})
            h->addWidget(x);
        return w;
    };
    left->addRow(ClubGuiU("-статус"), EditStatus);
    left->addRow(ClubGuiU("-период"), period(EditMindate, "EditMindate", CheckFixMindate, "CheckFixMindate", EditMaxDate, "EditMaxDate",
                                      CheckFixMaxDate, "CheckFixMaxDate"));
    left->addRow(ClubGuiU("-период начала действия"), period(EditMinDateStart, "EditMinDateStart", CheckFixMinDateStart, "CheckFixMinDateStart",
                                                      EditMaxDateStart, "EditMaxDateStart", CheckFixMaxDateStart,
                                                      "CheckFixMaxDateStart"));
    left->addRow(ClubGuiU("-период окончания действия"), period(EditMinDateEnd, "EditMinDateEnd", CheckFixMinDateEnd, "CheckFixMinDateEnd",
                                                         EditMaxDateEnd, "EditMaxDateEnd", CheckFixMaxDateEnd, "CheckFixMaxDateEnd"));
    left->addRow(ClubGuiU("-внутр.предприятие /склад"), EditStorage);
    left->addRow(ClubGuiU("-менеджер"), EditManager);
    left->addRow(ClubGuiU("-сортировка"), EditOrder);
    right->addRow(ClubGuiU("-тип договора"), EditContractType);
    right->addRow(ClubGuiU("-группа типовых договоров"), EditContractTypeGroup);
    right->addRow(ClubGuiU("-общий тип"), EditIsCommon);
    right->addRow(ClubGuiU("-статус типа договора"), EditStatusContractType);
    right->addRow(ClubGuiU("-порядок спецификации по услугам"), EditOrderSpecSJ);
    right->addRow(ClubGuiU("-порядок спецификации по товарам"), EditOrderSpecGoods);
    PageControl->addTab(page, ClubGuiU("Настройки"));

    auto* typesPage = new QWidget(PageControl);
    auto* typesLay = new QVBoxLayout(typesPage);
    ListContractTypes = new QTreeWidget(typesPage);
    ListContractTypes->setObjectName(QStringLiteral("ListContractTypes"));
    ListContractTypes->setHeaderHidden(true);
    typesLay->addWidget(ListContractTypes);
    PageControl->addTab(typesPage, ClubGuiU("Типовые договора"));
    FTypesHelper = new TTreeViewHelperOutOrgsContractTypes(ListContractTypes, DM() ? DM()->GetFibDB() : nullptr);
    FTypesHelper->SetSettingsName(QStringLiteral("TreeViewHelper.") + QString::fromLatin1(kContractsOutFormClass) + QStringLiteral(".ListContractTypes"));
    // The tree needs the database. If reading the types fails, the message is shown and the window
    // goes on opening, with the tree left as far as it got.
    try {
        FTypesHelper->GenerateList();
        FTypesHelper->RestoreCheckedList();
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
    // Connected after the stored checks have been restored, so restoring them does not write into
    // the type field.
    connect(ListContractTypes, &QTreeWidget::itemChanged, this, [this] {
        if (FSyncTypes) return;
        FSyncTypes = true;
        const QList<qint64> ids = FTypesHelper->GetCheckedIDsArr();
        // The field can show one type at most. With just type 7 checked it shows 7. With 7 and 9
        // checked, or with none, it is set to 0 and cleared, and the tree alone describes the
        // choice.
        FContractType->SetIDInt(ids.size() == 1 ? ids.first() : 0);
        if (ids.size() != 1) EditContractType->clear();
        FSyncTypes = false;
    });
}

void TContractsOutForm::buildColorsPage()
{
    TActiveColorsPage p;
    p.Build(PageControl, ClubGuiU("Активные договоры"), ClubGuiU("Завершенные договоры"), [this] {
        // The new colours must be stored before GetColors runs, because it reads them back from
        // the stored settings and would otherwise bring the former ones into the grid.
        SaveColors();
        GetColors();
        Grid->viewport()->update();
    });
    EditActiveColor = p.ActiveColor;
    EditActiveColorBG = p.ActiveColorBG;
    EditActiveFields = p.ActiveFields;
    CheckActiveBold = p.ActiveBold;
    EditNotActiveColor = p.NotActiveColor;
    EditNotActiveColorBG = p.NotActiveColorBG;
    EditNotActiveFields = p.NotActiveFields;
    CheckNotActiveBold = p.NotActiveBold;
}

// Puts the page's controls back together from the members filled by buildColorsPage. The values
// are positional and several neighbours share a type, so a swapped pair would still compile. The
// order must follow the fields of TActiveColorsPage.
TActiveColorsPage TContractsOutForm::colors() const
{
    return {EditActiveColor, EditActiveColorBG, EditNotActiveColor, EditNotActiveColorBG,
            EditActiveFields, EditNotActiveFields, CheckActiveBold, CheckNotActiveBold};
}

// ---- the colours of active and finished contracts, shared by every list of client contracts

void PaintContractRow(TznDBGrid* Grid, TField* Cell, TCellFont& Font, TColor& Background)
{
    // The contract's state is taken from LAST_DT in the cell's own data set, compared with the
    // current date. A list without that field passes null on, and ContractOutIsActive decides what
    // this means. The result picks one of two named rules, which the grid's column properties have
    // to hold.
    if (!Cell) return;
    TField* last = Cell->DataSet()->FindField(QStringLiteral("LAST_DT"));
    TCellPaint(Grid->ShowColumnProperties(), Cell, Background, Font)
        .Apply(ContractOutIsActive(last ? last->AsVariant() : Variant::Null(), QDate::currentDate()) ? "Active" : "NotActive");
}

void SetNullBalanceRule(TznDBGrid* Grid)
{
    // Without the application settings a fixed text colour and no background are used, so the rule
    // exists under its name in either case.
    TAppIniFile* ini = AppIniFile();
    Grid->SetShowColumnProperty(QStringLiteral("NULL_BALANCE"), QString(), ini ? ini->ColorNullOstat() : TColor(0x808080),
                                ini ? ini->ColorNullOstatBG() : clNone, false);
}

void TContractsOutForm::GetColors()
{
    TActiveColorsPage page = colors();
    // Reads the stored colours of the shared section and applies them to the contracts grid. The
    // rule for visits is added afterwards under the name that the grid's cell handler asks for.
    page.Read(QString::fromLatin1(kContractColorsSection));
    page.Apply(Grid);
    TAppIniFile* ini = AppIniFile();
    Grid->SetShowColumnProperty(QStringLiteral("VISITORS_COUNT_BALANCE"), QStringLiteral("VISITORS_COUNT_BALANCE"),
                                ini ? ini->ColorNegativeBalance() : TColor(0x0000FF), ini ? ini->ColorNegativeBalanceBG() : clNone,
                                true);
    SetNullBalanceRule(GridSpecSJ);
}

void TContractsOutForm::SaveColors() { colors().Write(QString::fromLatin1(kContractColorsSection)); }

void TContractsOutForm::restoreSettings()
{
    TAppIniFile* ini = AppIniFile();
    const QString s = QString::fromLatin1(kContractsOutFormClass);
    auto combo = [&](QComboBox* C, int Def = 0) {
        // A stored index is accepted only if the list has such an entry. A stored 5 in a list of
        // two choices gives the default 0 instead of leaving nothing selected.
        const int i = ini ? ini->ReadInteger(s, C->objectName(), Def) : Def;
        C->setCurrentIndex(i >= 0 && i < C->count() ? i : Def);
    };
    for (QComboBox* c : {EditStatus, EditOrder, EditOrderSpecSJ, EditOrderSpecGoods, EditIsCommon}) combo(c);
    // With no settings to read, the period starts today and the remaining controls stay as they
    // were built.
    if (!ini) {
        EditMindate->SetValue(Date());
        return;
    }
    pmSpec->setDefaultAction(ini->ReadInteger(s, QStringLiteral("actionspec"), 0) == 1 ? ActionSpecSJ : ActionSpecGoods);
    for (QCheckBox* c : {CheckFixMindate, CheckFixMaxDate, CheckFixMinDateStart, CheckFixMaxDateStart, CheckFixMinDateEnd,
                         CheckFixMaxDateEnd})
        c->setChecked(ini->ReadBool(s, c->objectName(), false));
    NAutoSelectSpec->setChecked(ini->ReadBool(s, QStringLiteral("autoselectspec"), false));
    PageControlBottom->setCurrentIndex(qBound(0, ini->ReadInteger(s, QStringLiteral("pagebottomindex"), 0), 1));
    // Just the size of the side panel and of the lower panel is stored. The splitter shares its
    // real space out in proportion to the numbers given, so 900 and 420 serve as weights for the
    // list. A stored 0 brings a closed panel back closed.
    const int right = ini->ReadInteger(s, QStringLiteral("splitterright"), 260);
    const int bottom = ini->ReadInteger(s, QStringLiteral("splitterbottom1"), 200);
    SplitterRight->setSizes({900, right});
    SplitterBottom->setSizes({420, bottom});
    SetDefaultMenuIndex(PMExport, ini->ReadInteger(s, QStringLiteral("defaultExportPopupIndex"), -1), false);
    auto date = [&](TEmptyDateEdit* E) { return ini->ReadDate(s, E->objectName(), 0); };
    // A stored date comes back only if its "фикс." box was checked. Otherwise the period starts
    // today, and the end is 0, which is an empty date. The start is then passed through
    // CorrectMinDateSeeDoc, which may replace it with another date.
    EditMindate->SetValue(CheckFixMindate->isChecked() ? date(EditMindate) : Date());
    if (DM()) {
        const TDateTime min = TDMLookups(DM()).CorrectMinDateSeeDoc(EditMindate->Value());
        if (min != EditMindate->Value()) EditMindate->SetValue(min);
    }
    EditMaxDate->SetValue(CheckFixMaxDate->isChecked() ? date(EditMaxDate) : 0);
    // Keeps the period from ending before it starts, which can happen when one end is fixed and
    // the other is not. With a fixed end of 1 March and a start reset to 10 March the end becomes
    // 10 March. An empty end, held as 0, means no limit and is left alone.
    if (EditMaxDate->Value() != 0 && EditMindate->Value() != 0 && EditMaxDate->Value() < EditMindate->Value())
        EditMaxDate->SetValue(EditMindate->Value());
    EditMinDateStart->SetValue(CheckFixMinDateStart->isChecked() ? date(EditMinDateStart) : 0);
    EditMinDateEnd->SetValue(CheckFixMinDateEnd->isChecked() ? date(EditMinDateEnd) : 0);
    EditMaxDateStart->SetValue(CheckFixMaxDateStart->isChecked() ? date(EditMaxDateStart) : 0);
    EditMaxDateEnd->SetValue(CheckFixMaxDateEnd->isChecked() ? date(EditMaxDateEnd) : 0);
    // The periods of the contract's start and end follow the same rule, after all four dates have
    // been set.
    for (auto [mn, mx] : {std::pair{EditMinDateStart, EditMaxDateStart}, std::pair{EditMinDateEnd, EditMaxDateEnd}})
        if (mx->Value() != 0 && mn->Value() != 0 && mx->Value() < mn->Value()) mx->SetValue(mn->Value());
}

void TContractsOutForm::saveSettings()
{
    TAppIniFile* ini = AppIniFile();
    if (!ini) return;
    const QString s = QString::fromLatin1(kContractsOutFormClass);
    for (QComboBox* c : {EditStatus, EditOrder, EditOrderSpecSJ, EditOrderSpecGoods, EditIsCommon})
        ini->WriteInteger(s, c->objectName(), c->currentIndex());
    ini->WriteInteger(s, QStringLiteral("actionspec"), pmSpec->defaultAction() == ActionSpecSJ ? 1 : 0);
    // A splitter reports one size for each of its widgets, so two are expected here. The second is
    // the panel's and is the one restoreSettings reads.
    const QList<int> r = SplitterRight->sizes(), b = SplitterBottom->sizes();
    if (r.size() == 2) ini->WriteInteger(s, QStringLiteral("splitterright"), r[1]);
    if (b.size() == 2) ini->WriteInteger(s, QStringLiteral("splitterbottom1"), b[1]);
    ini->WriteBool(s, QStringLiteral("autoselectspec"), NAutoSelectSpec->isChecked());
    ini->WriteInteger(s, QStringLiteral("pagebottomindex"), PageControlBottom->currentIndex());
    // The date is written whether or not its box is checked. restoreSettings looks at the box
    // first and ignores the date of an unchecked one.
    for (auto [c, e] : {std::pair{CheckFixMindate, EditMindate}, std::pair{CheckFixMaxDate, EditMaxDate},
                        std::pair{CheckFixMinDateStart, EditMinDateStart}, std::pair{CheckFixMaxDateStart, EditMaxDateStart},
                        std::pair{CheckFixMinDateEnd, EditMinDateEnd}, std::pair{CheckFixMaxDateEnd, EditMaxDateEnd}}) {
        ini->WriteBool(s, c->objectName(), c->isChecked());
        ini->WriteDate(s, e->objectName(), e->Value());
    }
    ini->WriteInteger(s, QStringLiteral("defaultExportPopupIndex"), GetDefaultMenuIndex(PMExport, false));
    if (FTypesHelper) FTypesHelper->SaveCheckedList();
}

// Takes a snapshot of the filter controls. The full load and the reread of a single row both build
// their SQL from it, so the controls are read at the time of each call and not remembered from the
// last load.
TContractsOutFilter TContractsOutForm::Filter() const
{
    TContractsOutFilter f;
    f.IsCommon = EditIsCommon->currentIndex();
    f.IDOrg = clubGuiRefID(FOrg);
    f.OrgText = EditOrg->text();
    f.IDStorage = clubGuiRefID(FStorage);
    f.StorageText = EditStorage->text();
    f.IDManager = clubGuiRefID(FManager);
    f.ManagerText = EditManager->text();
    f.IDContractType = clubGuiRefID(FContractType);
    f.ContractTypeText = EditContractType->text();
    const int checked = FTypesHelper ? FTypesHelper->CheckedCount() : 0;
    // The tree narrows the list only when some of the types are checked but not all. With 3 of 10
    // checked a condition is made, with 0 or 10 of 10 there is none. The prefix "a." has to match
    // the alias of the contracts table in the text made by BuildContractsOutSQL.
    if (checked > 0 && !FTypesHelper->CheckedAll())
        f.ContractTypesCondition = FTypesHelper->GenCheckedSQL(QStringLiteral("a.id_out_orgs_contract_types"));
    f.IDContractTypeGroup = clubGuiRefID(FContractTypeGroup);
    f.ContractTypeGroupText = EditContractTypeGroup->text();
    f.MinDate = DateOfEdit(EditMindate);
    f.MaxDate = DateOfEdit(EditMaxDate);
    f.MinDateStart = DateOfEdit(EditMinDateStart);
    f.MaxDateStart = DateOfEdit(EditMaxDateStart);
    f.MinDateEnd = DateOfEdit(EditMinDateEnd);
    f.MaxDateEnd = DateOfEdit(EditMaxDateEnd);
    f.Status = EditStatus->currentIndex();
    f.StatusContractType = EditStatusContractType->currentIndex();
    f.Order = EditOrder->currentIndex();
    return f;
}

// Stops a command that needs a current contract, with one message for a list that is not open and
// another for an empty one. After true, the caller may read fields of the current row.
bool TContractsOutForm::needRow(const char* Closed, const char* Empty) const
{
    if (!tableOpen()) {
        CreateHintW(ClubGuiU(Closed));
        return false;
    }
    if (FTable->IsEmpty()) {
        CreateHintW(ClubGuiU(Empty));
        return false;
    }
    return true;
}

// An active table is not enough, because it may become active while the thread is still filling
// it. FGridAttached is cleared when a load starts and set when loadFinished is done with the
// table, so in between the commands treat the list as closed.
bool TContractsOutForm::tableOpen() const { return FTable->Active() && FGridAttached; }
bool TContractsOutForm::IsOpened() const { return tableOpen(); }
bool TContractsOutForm::tableHasRow() const { return tableOpen() && !FTable->IsEmpty(); }
// Returns 0 when there is no current row, and callers take 0 as "no contract".
int64_t TContractsOutForm::CurrentID() const { return tableHasRow() ? CurrentRowID(FTable.get(), "ID") : 0; }

// Does nothing while a load is running. With an ID, an open list and no demand for a full reload,
// just that row is reread: Open(15, false) refreshes contract 15 in place. Open(15, true) loads
// the list anew and then returns to 15, and Open(0, false) loads it anew and stops at the first
// row.
void TContractsOutForm::Open(int64_t ID, bool RefreshFull)
{
    if (FThread) return;
    if (ID != 0 && tableOpen() && !RefreshFull) {
        refreshRow(ID);
        return;
    }
    TContractsOutDBThread* th = nullptr;
    try {
        if (DM()) {
            const TDateTime min = TDMLookups(DM()).CorrectMinDateSeeDoc(EditMindate->Value());
            if (min != EditMindate->Value()) EditMindate->SetValue(min);
        }
        const TContractsOutSQL q = BuildContractsOutSQL(Filter());
        th = new TContractsOutDBThread;
        th->AddSQL(ListStatementFor(q.Text, 0));
        // Names and Values run in parallel, so the two must have the same length and order.
        for (int i = 0; i < q.Names.size(); ++i) th->SetParam(q.Names[i], q.Values[size_t(i)]);
    } catch (const Exception& e) {
        // Until it is handed to StartListLoad the thread object belongs to this function, and an
        // error in building the query has to free it. If the error came before its creation the
        // pointer is null, and deleting that does nothing.
        delete th;
        CreateHintE(e.Message(), ClubGuiU("Ошибка при генерации запроса по списку договоров"));
        return;
    }
    FLocateID = ID;
    // Filling the table moves its current row. With the handler removed these moves do not query
    // the lower panels, and loadFinished puts it back.
    FTable->AfterScroll = nullptr;
    FGridAttached = false;
    StartListLoad(this, th, FThread, FStartTC, FTable.get(), {Grid}, ClubGuiU("Просмотр списка договоров"), kContractsOutFormClass,
                  &TContractsOutForm::loadFinished);
}

void TContractsOutForm::loadFinished(TContractsOutDBThread* Th)
{
    // Cleared before anything else and on every outcome, because Open refuses to start while it is
    // set.
    FThread = nullptr;
    RestoreListControls(this);
    LogListThreadTime(kContractsOutFormClass, FStartTC);
    try {
        // A load stopped by the user ends like a failed one, but without an error message, since
        // it was the user's own wish.
        const bool failed = !Th->ExceptionMessage().isEmpty() || Th->CheckProgressStopping();
        if (!Th->ExceptionMessage().isEmpty() && !Th->CheckProgressStopping())
            CreateHintE(Th->ExceptionMessage(), ClubGuiU("Ошибка при генерации запроса по списку договоров"));
        if (failed || !FTable->Active()) {
            // The list stays empty and detached; the totals keep their values.
            FTable->Close();
            FTable->EnableControls();
            LabRecordCount->clear();
            updateDetailActions();
            return;
        }
        FTotals = Th->Totals;
        setTotalLabels();
        formatFields();
        // Returns to the contract that was current or has just been edited. If the new filter no
        // longer includes it, the list starts at its first row. The scroll handler is still off,
        // so finding the row does not read the lower panels.
        if (FLocateID == 0 || !FTable->Locate(QStringLiteral("ID"), Variant(FLocateID))) FTable->First();
        // Must come before TableAfterScroll below, which returns at once while the table's
        // controls are disabled.
        FTable->EnableControls();
        FTable->AfterScroll = [this](TDataSet&) { TableAfterScroll(); };
        Grid->SetDataSet(FTable.get());
        // Must also be set before TableAfterScroll, because CurrentID goes through tableOpen and
        // would give 0 without it. That one call then reads the panels for the row chosen above.
        FGridAttached = true;
        LabRecordCount->setText(QStringLiteral("Записей: %1").arg(FTable->RecordCount()));
        TableAfterScroll();
        PageControl->setCurrentIndex(0);
    } catch (const Exception& e) {
        FTable->EnableControls();
        CreateHintE(e.Message(), ClubGuiU("Ошибка при завершении запроса по исходящим контрактам"));
    }
}

void TContractsOutForm::setTotalLabels()
{
    LabSummary->SetValue(FTotals.Summary.ToDouble());
    LabSummaryPay->SetValue(FTotals.SummaryPay.ToDouble());
    LabSummaryBalance->SetValue(FTotals.SummaryBalance.ToDouble());
    LabSummaryExpired->SetValue(FTotals.SummaryExpired.ToDouble());
}

void TContractsOutForm::formatFields()
{
    // Fields are looked up with FindField, so one missing from the query is passed over. The
    // formats belong to the field objects of the open table, which is why they are set again after
    // a load and after a row refresh.
    for (const char* n : {"SUMMARY", "SUMMARY_PAY", "SUMMARY_BALANCE"})
        if (TField* f = FTable->FindField(QString::fromLatin1(n))) f->DisplayFormat = QString::fromLatin1(kContractsOutFormMoneyFormat);
    for (const char* n : {"TIME_START", "TIME_END"})
        if (TField* f = FTable->FindField(QString::fromLatin1(n))) f->DisplayFormat = QStringLiteral("hh:nn");
    // A value of 1 shows as V, and a zero takes the blank third section, so the column reads like
    // a check mark.
    if (TField* f = FTable->FindField(QStringLiteral("ISCOMMON"))) f->DisplayFormat = QStringLiteral("V;; ;");
}

void TContractsOutForm::refreshRow(int64_t ID)
{
    const TContractsOutSQL q = BuildContractsOutSQL(Filter());
    // The handler is off while the row is exchanged and is put back on both ways out. After
    // success the panels are read once by the direct call at the end, not for each move made
    // inside.
    FTable->AfterScroll = nullptr;
    try {
        RefreshListRow(DM()->Statements(), *FTable, q.Text, q.Names, q.Values, ID);
    } catch (const Exception& e) {
        FTable->AfterScroll = [this](TDataSet&) { TableAfterScroll(); };
        CreateHintE(e.Message());
        return;
    }
    FTable->AfterScroll = [this](TDataSet&) { TableAfterScroll(); };
    formatFields();
    LabRecordCount->setText(QStringLiteral("Записей: %1").arg(FTable->RecordCount()));
    Grid->viewport()->update();
    TableAfterScroll();
}

// ---- commands on contracts

void TContractsOutForm::ActionRefreshExecute()
{
    // The current ID is read before Open detaches the table, so the reload can come back to the
    // same contract. The list's page is shown at once, without waiting for the load to end.
    Open(CurrentID(), true);
    PageControl->setCurrentIndex(0);
}

void TContractsOutForm::ActionInsertExecute()
{
    const int64_t org = clubGuiRefID(FOrg);
    // A contract ID of 0 asks the editor for a new contract. It returns the ID of the contract to
    // show, and with 0 the list is left as it is.
    const int64_t id = EditContract(org == 0, tableOpen() ? org : 0, 0);
    if (id != 0) Open(id, false);
}

void TContractsOutForm::ActionEditExecute()
{
    if (!tableOpen()) {
        CreateHintW(ClubGuiU("Таблица не открыта"));
        return;
    }
    // On an empty list there is nothing to edit, so the command offers a new contract instead.
    if (FTable->IsEmpty()) {
        ActionInsertExecute();
        return;
    }
    const int64_t id = EditContract(false, CurrentRowID(FTable.get(), "ID_ORGS"), CurrentID());
    if (id != 0) Open(id, false);
}

void TContractsOutForm::ActionDeleteExecute()
{
    if (!needRow("Необходимо сначала открыть таблицу", "Таблица пуста")) return;
    TField* date = FTable->FindField(QStringLiteral("DATE_DOC"));
    // The contract's own date decides whether it may still be deleted. This is asked before the
    // confirmation, so the user is not asked about something that would be refused.
    if (date && !TDMLookups(DM()).CheckMinDateDocsEdit(true, date->AsDateTime())) return;
    if (!Confirm(ClubGuiU("Удалить договор?"))) return;
    // Taken before the deletion, as the reread below needs the ID of the row that was removed.
    const int64_t id = CurrentID();
    try {
        DM()->Statements().ExecSQL(QStringLiteral("delete from out_orgs_contracts where id = :ID"), {Variant(id)});
    } catch (const Exception& e) {
        // Turns a database error it knows into a readable message. An empty result means the error
        // is not one of those, and the database's own text is shown.
        const QString m = ContractOutDeleteMessage(e.Message());
        if (!m.isEmpty())
            CreateHintE(m, ClubGuiU("Ошибка"));
        else
            CreateHintE(e.Message());
        return;
    }
    Open(id, false);
}

void TContractsOutForm::ActionMoneyExecute()
{
    if (!CheckAccessRight(QStringLiteral("MONEYS:CARD"))) {
        CreateHintW(kForbidden);
        return;
    }
    if (!tableHasRow()) {
        CreateHintW(ClubGuiU("Таблица пуста"));
        return;
    }
    QWidget* card = ShowRegisteredChild(kMoneyCardClass);
    if (!card) return;
    IInterfaceIDOrg* org = nullptr;
    // The card is reached through interfaces, so its class need not be known here. The client must
    // be set before Open, which then loads the card for that client.
    if (SupportsInterface(card, org)) org->SetIDORG(CurrentRowID(FTable.get(), "ID_ORGS"));
    IInterfaceOpen* open = nullptr;
    if (SupportsInterfaceOpen(card, open)) open->Open(0, 0);
}

void TContractsOutForm::ActionPayExecute()
{
    if (!CheckAccessRight(QStringLiteral("MONEYS:PAY"))) {
        CreateHintW(kForbidden);
        return;
    }
    if (!tableHasRow()) {
        CreateHintW(ClubGuiU("Необходимо указать договор, который будет оплачиваться"));
        return;
    }
    TField* b = FTable->FindField(QStringLiteral("SUMMARY_BALANCE"));
    // A null balance becomes zero and is refused below like one already paid. So 0 and -50 both
    // stop here, and the payment editor receives a positive amount.
    const Currency balance = b && !b->IsNull() ? Currency::FromDouble(b->AsFloat()) : Currency();
    if (balance.Raw() <= 0) {
        CreateHintW(ClubGuiU("Остаток уже оплачен"));
        return;
    }
    const int64_t id = CurrentID();
    if (!ContractsOutPayEditor()) return;
    ContractsOutPayEditor()(CurrentRowID(FTable.get(), "ID_ORGS"), id, balance);
    // A full reload, because a payment changes the paid, remaining and overdue sums under the
    // list, and those are taken over when a whole load ends.
    Open(id, true);
}

// Gives the report the filter as it stands in the controls now, mostly as pairs of ID and shown
// text. Report templates refer to these names, so renaming one here would leave them without the
// value.
void TContractsOutForm::setReportVariables(TRepoManager& M)
{
    auto set = [&M](const char* N, const Variant& V) { M.SetVariable(QString::fromLatin1(N), V); };
    set("VarORG_ID", Variant(clubGuiRefID(FOrg)));
    set("VarORG_NAME", Variant(EditOrg->text()));
    set("VarSTORAGE_ID", Variant(clubGuiRefID(FStorage)));
    set("VarSTORAGE_NAME", Variant(EditStorage->text()));
    set("VarContractType_ID", Variant(clubGuiRefID(FContractType)));
    set("VarContractType_NAME", Variant(EditContractType->text()));
    set("VARContractTypeList", Variant(FTypesHelper ? FTypesHelper->GetCheckedIDsAsString() : QString()));
    set("VARContractTypeNameList", Variant(FTypesHelper ? FTypesHelper->GetCheckedNamesAsString() : QString()));
    set("VarContractTypeGroup_ID", Variant(clubGuiRefID(FContractTypeGroup)));
    set("VarContractTypeGroup_NAME", Variant(EditContractTypeGroup->text()));
    set("VarManager_ID", Variant(clubGuiRefID(FManager)));
    set("VarManager_NAME", Variant(EditManager->text()));
    set("VarMinDate", clubGuiDateVar(EditMindate));
    set("VarMaxDate", clubGuiDateVar(EditMaxDate));
    set("VarMinDateStart", clubGuiDateVar(EditMinDateStart));
    set("VarMaxDateStart", clubGuiDateVar(EditMaxDateStart));
    set("VarMinDateEnd", clubGuiDateVar(EditMinDateEnd));
    set("VarMaxDateEnd", clubGuiDateVar(EditMaxDateEnd));
    set("VarStatus", Variant(EditStatus->currentIndex()));
    set("VarStatusName", Variant(EditStatus->currentText()));
    set("VarOrder", Variant(EditOrder->currentIndex()));
    set("VarOrderName", Variant(EditOrder->currentText()));
}

void TContractsOutForm::ActionPrintExecute()
{
    if (!tableOpen()) {
        CreateHintW(ClubGuiU("Данные не открыты"));
        return;
    }
    TRepoManager m(this);
    m.GroupName = ClubGuiU("СписокИсхДоговоров");
    // The report works on the window's own table, not on a copy, and an empty list may be printed
    // too. The contract form below differs: it gets just the contract's ID in VARID and needs a
    // current row.
    m.DataSet = FTable.get();
    setReportVariables(m);
    RunReport(m);
}

void TContractsOutForm::ActionPrintDogovorExecute()
{
    if (!needRow("Данные не открыты", "Таблица с договорами пуста")) return;
    TRepoManager m(this);
    m.GroupName = ClubGuiU("ДоговорПокупатель");
    m.SetVariable(QStringLiteral("VARID"), Variant(CurrentID()));
    RunReport(m);
}

void TContractsOutForm::ActionSpecGoodsExecute()
{
    if (!needRow("Не открыт справочник договоров", "Сначала необходимо создать договор")) return;
    ShowOrgsSpecGoods(false, CurrentID());
}

void TContractsOutForm::ActionSpecSJExecute()
{
    if (!needRow("Не открыт справочник договоров", "Сначала необходимо создать договор")) return;
    ShowOrgsSpecSJ(false, CurrentID());
}

void TContractsOutForm::ActionServiceJobsExecute()
{
    if (!needRow("Список договоров не открыт", "Список договоров пуст")) return;
    QWidget* j = ShowRegisteredChild(kServiceJournalClass);
    if (!j) return;
    // The contract is passed as a property of the journal window and has to be set before Open,
    // which is where the journal is asked to load.
    j->setProperty("ID_OUT_ORGS_CONTRACTS", QVariant::fromValue<qint64>(CurrentID()));
    IInterfaceOpen* open = nullptr;
    if (SupportsInterfaceOpen(j, open)) open->Open(0, 0);
}

void TContractsOutForm::setScriptVariables(TMyFastScript& Script)
{
    auto i64 = [&](const char* N, int64_t V) { Script.SetVariable(QString::fromLatin1(N), QStringLiteral("int64"), Variant(V)); };
    auto str = [&](const char* N, const QString& V) { Script.SetVariable(QString::fromLatin1(N), QStringLiteral("String"), Variant(V)); };
    auto date = [&](const char* N, const TEmptyDateEdit* E) { Script.SetVariable(QString::fromLatin1(N), QStringLiteral("TDate"), clubGuiDateVar(E)); };
    auto integer = [&](const char* N, int V) { Script.SetVariable(QString::fromLatin1(N), QStringLiteral("Integer"), Variant(V)); };
    // The data sets are handed over by reference and remain the window's own. The three lower ones
    // are passed as they stand, so the one behind a closed panel or a tab not shown is closed when
    // the script sees it.
    auto ds = [&](const char* N, TDataSet* D) {
        Script.SetVariable(QString::fromLatin1(N), QStringLiteral("TDataset"), Variant::FromObject(D));
    };
    i64("VarID_Detail", CurrentID());
    i64("VarORG_ID", clubGuiRefID(FOrg));
    str("VarORG_NAME", EditOrg->text());
    i64("VarSTORAGE_ID", clubGuiRefID(FStorage));
    str("VarSTORAGE_NAME", EditStorage->text());
    i64("VarContractType_ID", clubGuiRefID(FContractType));
    str("VarContractType_NAME", EditContractType->text());
    i64("VarManager_ID", clubGuiRefID(FManager));
    str("VarManager_NAME", EditManager->text());
    date("VarMinDate", EditMindate);
    date("VarMaxDate", EditMaxDate);
    date("VarMinDateStart", EditMinDateStart);
    date("VarMaxDateStart", EditMaxDateStart);
    date("VarMinDateEnd", EditMinDateEnd);
    date("VarMaxDateEnd", EditMaxDateEnd);
    integer("VarStatus", EditStatus->currentIndex());
    str("VarStatusName", EditStatus->currentText());
    integer("VarOrder", EditOrder->currentIndex());
    str("VarOrderName", EditOrder->currentText());
    ds("Dataset", FTable.get());
    ds("DatasetGoods", CDSGoods.get());
    ds("DatasetSSJ", CDSSJ.get());
    ds("DatasetSLEEP", CDSSleep.get());
}

void TContractsOutForm::exportItemClick(QAction* Item)
{
    if (!Item) return;
    // The chosen script becomes the default of the export button even if the list turns out not to
    // be open, so the next click on the button repeats it.
    SetDefaultMenuItem(Item);
    if (!tableOpen()) {
        CreateHintW(ClubGuiU("Реестр не открыт."));
        return;
    }
    // The file named by the shared settings runs only from the scripts'
    // folder: RunScriptFile refuses any other name.
    RunScriptFile(Item->toolTip(), Item->text(), [this](TMyFastScript& S) { setScriptVariables(S); });
}

// ---- the lower panels

bool TContractsOutForm::sleepShown() const
{
    const QList<int> s = SplitterRight->sizes();
    // A panel squeezed to 10 pixels or less counts as closed, so sizes of 990 and 0 give false.
    // TableAfterScroll then spares the query for freezes nobody can see. specShown applies the
    // same limit to the height of the lower panel.
    return PanelSleep->isVisibleTo(this) && s.size() == 2 && s[1] > 10;
}

bool TContractsOutForm::specShown() const
{
    const QList<int> s = SplitterBottom->sizes();
    return PanelSpec->isVisibleTo(this) && s.size() == 2 && s[1] > 10;
}

void TContractsOutForm::TableAfterScroll()
{
    // While the controls are disabled the table is being worked through in code, and a query for
    // each passing row would be wasted.
    if (FTable->ControlsDisabled()) return;
    TFreezeLimits limits;
    if (DM() && DM()->Ini()) limits = ReadFreezeLimits(*DM()->Ini());
    LabDaysCount->SetValue(0);
    TField* maxDays = tableHasRow() ? FTable->FindField(QStringLiteral("MAX_SLEEP_DAYS")) : nullptr;
    // A limit stored with the contract's row wins. If it is null, or there is no row, the general
    // limit from the settings is shown.
    LabMaxDaysCount->SetValue(maxDays && !maxDays->IsNull() ? maxDays->AsFloat() : double(limits.MaxDays));
    // The grids are detached before their data sets are closed and refilled, so they never show a
    // half-read state. Each is attached again after its query has succeeded.
    for (TznDBGrid* g : {GridSleep, GridSpecSJ, GridSpecGoods}) g->SetDataSet(nullptr);
    CDSSleep->Close();
    CDSSJ->Close();
    CDSGoods->Close();
    const int64_t id = CurrentID();
    try {
        if (sleepShown() && id != 0) {
            DM()->Statements().ReadQuery(CDSSleep.get(), ContractFreezesSQL(), {Variant(id)});
            double days = 0;
            // The days are summed before the grid is attached, so the walk through the rows is not
            // seen. Freezes of 5 and 10 days under a limit of 30 give 15 used and, further down,
            // 15 left.
            for (CDSSleep->First(); !CDSSleep->Eof(); CDSSleep->Next()) days += CDSSleep->FieldByName(QStringLiteral("DAYS"))->AsFloat();
            LabDaysCount->SetValue(days);
            CDSSleep->First();
            GridSleep->SetDataSet(CDSSleep.get());
        }
        if (specShown() && id != 0) {
            // Just the lines on the current tab are read, and the other data set stays closed
            // until its tab is chosen. The position in the order list goes straight into the SQL
            // builder, so the entries of the combo box and the builder's cases must keep the same
            // order.
            if (PageControlBottom->currentIndex() == 1) {
                DM()->Statements().ReadQuery(CDSGoods.get(), ContractGoodsLinesSQL(EditOrderSpecGoods->currentIndex(), GetPow10AsDecimal()),
                                             {Variant(id)});
                if (TField* f = CDSGoods->FindField(QStringLiteral("PRICE"))) f->DisplayFormat = QString::fromLatin1(kContractsOutFormMoneyFormat);
                GridSpecGoods->SetDataSet(CDSGoods.get());
            } else {
                DM()->Statements().ReadQuery(CDSSJ.get(), ContractServicesLinesSQL(EditOrderSpecSJ->currentIndex()), {Variant(id)});
                if (TField* f = CDSSJ->FindField(QStringLiteral("PRICE"))) f->DisplayFormat = QString::fromLatin1(kContractsOutFormMoneyFormat);
                GridSpecSJ->SetDataSet(CDSSJ.get());
            }
        }
    } catch (const Exception& e) {
        // A failed query shows its message and the method goes on. updateDetailActions then looks
        // at which data sets really are open and disables the commands for the rest.
        CreateHintE(e.Message());
    }
    LabBalanceDaysCount->SetValue(LabMaxDaysCount->Value() - LabDaysCount->Value());
    updateDetailActions();
    // The lines' windows that are open follow the current contract.
    if (NAutoSelectSpec->isChecked() && id != 0) {
        // Looks for a window already on screen by its object name. Only such windows are moved to
        // the new contract, so scrolling through the list opens no new ones.
        auto open = [](const char* Name) {
            return FindScreenForm([Name](QWidget* W) { return W->objectName() == QLatin1String(Name); }) != nullptr;
        };
        if (open("TOrgsSpecGOODSForm")) ShowOrgsSpecGoods(false, id);
        if (open("TOrgsSpecSJForm")) ShowOrgsSpecSJ(false, id);
    }
}

// Sets the commands from the state of the data sets. Adding needs a current contract and a data
// set that has been read, so it is off while the panel is closed. Changing and deleting also need
// at least one line. It has to be called after every change of these data sets.
void TContractsOutForm::updateDetailActions()
{
    const bool row = tableHasRow();
    ActionAddSleep->setEnabled(CDSSleep->Active() && row);
    ActionDelSleep->setEnabled(CDSSleep->Active() && !CDSSleep->IsEmpty());
    TClientDataSet* ds = PageControlBottom->currentIndex() == 1 ? CDSGoods.get() : CDSSJ.get();
    ActionAddSpec->setEnabled(row && ds->Active());
    ActionEditSpec->setEnabled(ds->Active() && !ds->IsEmpty());
    ActionDelSpec->setEnabled(ActionEditSpec->isEnabled());
}

void TContractsOutForm::ActionAddSleepExecute()
{
    if (!needRow("Необходимо открыть отчет и выбрать договор.", "Не выбрано ни одного договора.")) return;
    const TFreezeLimits limits = DM() && DM()->Ini() ? ReadFreezeLimits(*DM()->Ini()) : TFreezeLimits();
    // Refuses at once when the contract already has as many freezes as allowed, before any dialog
    // opens. A data set that is not open counts as having none.
    const QString tooMany = CheckFreezeCount(limits, CDSSleep->Active() ? CDSSleep->RecordCount() : 0);
    if (!tooMany.isEmpty()) {
        CreateHintW(tooMany);
        return;
    }
    const int64_t id = CurrentID();
    TField* used = FTable->FindField(QStringLiteral("DAYS_SLEEP"));
    TField* tmin = FTable->FindField(QStringLiteral("MIN_SLEEP_DAYS"));
    TField* tmax = FTable->FindField(QStringLiteral("MAX_SLEEP_DAYS"));
    const int usedDays = used && !used->IsNull() ? used->AsInteger() : 0;
    // The type's limits are passed on as variants so that a null, meaning no value, stays
    // different from a limit of 0 when CheckFreeze looks at them.
    const Variant typeMin = tmin ? tmin->AsVariant() : Variant::Null();
    const Variant typeMax = tmax ? tmax->AsVariant() : Variant::Null();
    TEditOutOrgsSleepForm dialog(this);
    const TField* number = FTable->FindField(QStringLiteral("NUMBER_DOC"));
    const TField* client = FTable->FindField(QStringLiteral("NAME_ORG"));
    dialog.SetContract(number ? number->AsString() : QString(), client ? client->AsString() : QString());
    // A negative default means that none is set, and the dialog keeps its own number of days.
    if (limits.DefaultDays >= 0) dialog.EditDays->setValue(limits.DefaultDays);
    // The same dialog object is shown again after a refusal, so the date and days typed in are
    // still there to be corrected. The loop ends with a successful save or when the user cancels.
    // An error from the save is shown in the same way as a broken limit.
    while (ShowSleepEditor(dialog)) {
        const QDate date = dialog.EditDAte->date();
        const int days = dialog.EditDays->value();
        QString refusal = CheckFreeze(limits, usedDays, typeMin, typeMax, date, days);
        if (refusal.isEmpty()) {
            try {
                // The save checks the limits again under a lock on the contract.
                const int64_t sleep = SaveContractFreeze(DM()->Statements(), limits, id, date, days);
                // Rereading the row also rereads the freezes, so the new one can be found only
                // after this call.
                Open(id, false);
                if (CDSSleep->Active()) CDSSleep->Locate(QStringLiteral("ID"), Variant(sleep));
                return;
            } catch (const Exception& e) {
                refusal = e.Message();
            }
        }
        CreateHintW(refusal);
    }
}

void TContractsOutForm::ActionDelSleepExecute()
{
    if (!CDSSleep->Active() || CDSSleep->IsEmpty()) return;
    const int64_t sleep = CurrentRowID(CDSSleep.get(), "ID");
    // An ID of 0 means there is no stored record to delete. It is tested first, so that in this
    // case no question is asked.
    if (sleep == 0 || !Confirm(ClubGuiU("Удалить данную запись о заморозке?"))) return;
    try {
        DM()->Statements().ExecSQL(QStringLiteral("delete from out_orgs_contracts_sleep where id = :id"), {Variant(sleep)});
    } catch (const Exception& e) {
        CreateHintE(e.Message());
        return;
    }
    // Rereads the contract's row, which carries the number of freeze days, and through
    // TableAfterScroll the list of freezes with its totals.
    Open(CurrentID(), false);
}

void TContractsOutForm::afterSpecSaved(int64_t ContractID, TClientDataSet* DS, int64_t LineID)
{
    // The order matters: rereading the contract refills the lines, and only then can the saved
    // line be found by its ID. The lines may be closed if their panel is, hence the test. Finally
    // the commands are set for the refilled lines.
    Open(ContractID, false);
    if (DS->Active()) DS->Locate(QStringLiteral("ID"), Variant(LineID));
    updateDetailActions();
}

void TContractsOutForm::ActionAddSpecExecute(bool Inserting)
{
    if (!needRow("Необходимо открыть отчет и выбрать договор.", "Не выбрано ни одного договора.")) return;
    TField* date = FTable->FindField(QStringLiteral("DATE_DOC"));
    // Lines are bound by the date of their contract: if documents of that date may no longer be
    // edited, its lines cannot be added or changed here either.
    if (date && !TDMLookups(DM()).CheckMinDateDocsEdit(true, date->AsDateTime())) return;
    const int64_t contract = CurrentID();
    if (PageControlBottom->currentIndex() == 1) {
        // Null in place of the data set tells the line editor that there is no line to start from.
        // This is so when adding, and also when there is no current line to change.
        const bool current = !Inserting && CDSGoods->Active() && !CDSGoods->IsEmpty();
        const int64_t id = EditOrgsSpecLine(this, false, contract, current ? CDSGoods.get() : nullptr, true, ShowSpecGoodsEditor);
        if (id != 0) afterSpecSaved(contract, CDSGoods.get(), id);
        return;
    }
    TEditOrgsSpecSJForm editor(this);
    TOrgsSpecSJLine line;
    // For a change the editor is filled from the current line, and ID and Stamp travel with it to
    // the save. For a new line both keep their initial values. A null price is shown as 0, and a
    // null quantity as an empty field.
    if (!Inserting && CDSSJ->Active() && !CDSSJ->IsEmpty()) {
        line.ID = CurrentRowID(CDSSJ.get(), "ID");
        line.Stamp = CurrentRowID(CDSSJ.get(), "SID");
        editor.SetID_SERVICE_JOBS(CurrentRowID(CDSSJ.get(), "ID_SERVICE_JOBS"));
        TField* p = CDSSJ->FieldByName(QStringLiteral("PRICE"));
        editor.EditPrice->setValue(p->IsNull() ? 0.0 : p->AsFloat());
        TField* q = CDSSJ->FieldByName(QStringLiteral("QUANTITY"));
        editor.EditQuantity->setText(q->IsNull() ? QString() : q->AsString());
    }
    // The editor is shown again with its entries kept when no service has been chosen or the save
    // has failed. A successful save or a cancel ends the loop.
    while (ShowSpecSJEditor(editor)) {
        line.IdServiceJobs = editor.ID_SERVICE_JOBS();
        line.Price = editor.EditPrice->value();
        line.Quantity = editor.Quantity();
        if (line.IdServiceJobs == 0) {
            CreateHintW(ClubGuiU("Необходимо указать услугу"));
            continue;
        }
        if (contract == 0) {
            CreateHint(ClubGuiU("Не указан контракт, обратитесь в техподдержку"));
            return;
        }
        try {
            const int64_t id = SaveOrgsSpecSJLine(DM()->Statements(), false, contract, line);
            afterSpecSaved(contract, CDSSJ.get(), id);
            return;
        } catch (const Exception& e) {
            CreateHintE(e.Message());
        }
    }
}

void TContractsOutForm::ActionDelSpecExecute()
{
    // Goods and services lines are stored in different tables, so the tab decides the data set,
    // the question and the statement together. The tab is read once, which keeps the three in
    // agreement.
    const bool goods = PageControlBottom->currentIndex() == 1;
    TClientDataSet* ds = goods ? CDSGoods.get() : CDSSJ.get();
    if (!ds->Active() || ds->IsEmpty()) return;
    const int64_t line = CurrentRowID(ds, "ID");
    if (line == 0) return;
    if (!Confirm(goods ? ClubGuiU("Удалить данную запись в спецификации по товарам?") : ClubGuiU("Удалить данную запись в спецификации по услугам?")))
        return;
    try {
        DM()->Statements().ExecSQL(goods ? QStringLiteral("delete from out_orgs_spec where id = :id")
                                         : QStringLiteral("delete from out_orgs_spec_sj where id = :id"),
                                   {Variant(line)});
    } catch (const Exception& e) {
        // Readable texts for known database errors exist for the services lines. For goods the
        // text stays empty and the database's own message is shown.
        const QString m = goods ? QString() : ServicesLineDeleteMessage(e.Message());
        if (!m.isEmpty())
            CreateHintE(m, ClubGuiU("Ошибка"));
        else
            CreateHintE(e.Message());
        return;
    }
    Open(CurrentID(), false);
}

// ============================================================ registration

namespace {
// Held inside a function, the editor is created at first use, so it can be set from start-up code
// of any other module regardless of the order in which modules are initialized.
TContractsOutPayEditor& payEditor()
{
    static TContractsOutPayEditor e;
    return e;
}
}  // namespace

// Takes over the payment editor from outside. It has to be set before the window is created,
// because buildToolBar looks just once whether it is there and hides the payment command if not.
void SetContractsOutPayEditor(TContractsOutPayEditor Editor) { payEditor() = std::move(Editor); }
const TContractsOutPayEditor& ContractsOutPayEditor() { return payEditor(); }

TContractsOutForm* ShowContractsOut()
{
    // Keeps to one window through this function: the first call creates it, and later calls bring
    // it to the front. After it has been closed the pointer is null again and the next call makes
    // a new one.
    if (!g_contractsOutFormForm) g_contractsOutFormForm = static_cast<TContractsOutForm*>(ShowChildForm([] { return static_cast<QWidget*>(new TContractsOutForm()); }));
    else
        g_contractsOutFormForm->activateWindow();
    return g_contractsOutFormForm;
}

// Registers the access right and the window's class. The class is registered together with the
// same right, so both must use one constant. It has to run before anything looks the window up by
// name.
void RegisterContractsOutForms()
{
    static const TRightRow rights[] = {
        {kContractsOutFormRight, "Договоры с покупателями", "Реестр договоров с покупателями"},
    };
    RegisterRightRows(rights);
    RegisterProjectForm(QString::fromLatin1(kContractsOutFormClass), [](QObject*) -> QObject* { return new TContractsOutForm(); },
                        QString::fromLatin1(kContractsOutFormRight));
}
