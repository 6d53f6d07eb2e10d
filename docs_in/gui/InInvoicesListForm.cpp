/*
 * Shows the register of incoming invoices: filter pages are gathered into a filter, turned into
 * SQL and loaded by a background thread into an in-memory table behind the grid. Open starts the
 * load, rowsLoaded attaches the table once the first rows are there, and queryDone completes or
 * discards it; FThread is set in between and blocks a second start. The table, the marks in
 * Selection and the totals in thSummary are shared by the commands that sum, print, delete and
 * accept. Settings are read during construction and written once, on close or destruction.
 */
#include "docs_in/gui/InInvoicesListForm.h"

#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/DataFolder.h"
#include "core/DataSetUtils.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/LogFile.h"
#include "core/Parsers.h"
#include "core/Timing.h"
#include "core/Wait.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MenuUtils.h"
#include "core/gui/MessageForms.h"
#include "datamodule/Balances.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "datamodule/DocDateRules.h"
#include "docs_common/DocsListWidgets.h"
#include "docs_common/EmptyDateEdit.h"
#include "goods/PricingRules.h"
#include "goods/Summary.h"
#include "gridviews/IDArray.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/TreeViewHelper.h"
#include "gridviews/ZnDBGrid.h"
#include "marking/gui/ShowEgaisDocParamsForm.h"
#include "reports/manager/RepoManager.h"
#include "settings/Rights.h"
#include "settings/AppIniFile.h"
#include "settings/UserProgram.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Serves as the settings section and the object name as well as the registered form name's twin,
// so a change here cuts the form off from its stored settings.
const QString Section = QStringLiteral("TInInvoicesListForm");
// Besides the window title, this is the group name of the reports and part of the hints of the
// access rights.
const QString Caption = QStringLiteral("Реестр приходных накладных");
}  // namespace

TInInvoicesListForm::TInInvoicesListForm(QWidget* Parent) : QMainWindow(Parent)
{
    // Closing frees the form, so it has to be created on the heap, and pointers to it are dead
    // after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(Section);
    setWindowTitle(Caption);
    // Taken once and first: the summary, the query, the row totals and the rate columns all use
    // this list and have to agree on it.
    FRates = SummaryEnumRates();
    thSummary = new TSummary(this, Caption, FRates);
    try {
        // The order of these steps matters. The actions made here are needed by buildData, Pages
        // must exist before pages are added, loadSettings needs the controls, and addColumns needs
        // both Grid and the extra fields read by buildFilters. An exception is shown as a message
        // and leaves the window partly built; the later null tests on Grid and EditOrder allow for
        // that.
        buildCommands();
        Pages = new QTabWidget(this);
        setCentralWidget(Pages);
        buildFilters();
        buildData();
        loadSettings();
        addColumns();
        enableCommands();
        Pages->setCurrentWidget(PageMain);
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при открытии реестра приходных накладных"));
    }
}

TInInvoicesListForm::~TInInvoicesListForm()
{
    // The thread goes first, because it fills FMainTable and calls back into this form. Then the
    // grid lets go of the table, which is destroyed with the members.
    StopDBThread(FThread);
    if (Grid) Grid->SetDataSet(nullptr);
    // Covers a form destroyed without a close event; after a normal close FSaved is already true.
    if (!FSaved) saveSettings();
}

void TInInvoicesListForm::closeEvent(QCloseEvent* e)
{
    saveSettings();
    QMainWindow::closeEvent(e);
}

void TInInvoicesListForm::buildCommands()
{
    auto* bar = addToolBar(QStringLiteral("Команды"));
    bar->setObjectName(QStringLiteral("ToolBar"));
    // Passes false, so the click returns at once and the rows arrive through the callbacks.
    ActionRefresh = bar->addAction(QStringLiteral("Открыть"), this, [this] { Open(false); });
    ActionSums = bar->addAction(QStringLiteral("Суммы"), this, [this] { thSummary->ShowSummary(true); });
    ActionOpenDoc = bar->addAction(QStringLiteral("Накладная"), this, [this] { OpenCurrentDocument(); });
    ActionAccepted = bar->addAction(QStringLiteral("Принято"), this, [this] { AcceptDocuments(); });
    ActionAccepted->setToolTip(QStringLiteral("Выставить статус \"принято\" в выделенных накладных"));
    ActionDelete = bar->addAction(QStringLiteral("Удалить документы"), this, [this] { DeleteDocuments(); });
    // Selection and the table are handed over as getters, not values: buildData creates Selection
    // later, and each Open replaces the table.
    DocsListMarkCommands(bar, this, {ActionSelect, ActionSelectAll, ActionInvert, ActionUnselect, ActionFilterSelected},
                         [this] { return Selection; }, [this] { return FMainTable.get(); }, [this] { ShowSummary(true, true); });
    PMPrint = new QMenu(this);
    ActionPrint = PMPrint->addAction(QStringLiteral("Печать списка накладных"), this, [this] { ActionPrintExecute(); });
    NPrintPacket = PMPrint->addAction(QStringLiteral("Пакетная печать для выделенных документов"), this,
                                      [this] { NPrintPacketClick(); });
    NPrintPacket->setObjectName(QStringLiteral("NPrintPacket"));
    SpButtonPrint = new QToolButton(this);
    SpButtonPrint->setText(QStringLiteral("Печать"));
    SpButtonPrint->setPopupMode(QToolButton::InstantPopup);
    SpButtonPrint->setMenu(PMPrint);
    bar->addWidget(SpButtonPrint);
    BtnAutomation = DocsListAutomationButton(
        bar, this, QStringLiteral("in_invoices_auto_scripts"), [this](QAction* a) { AutomationItemClick(a); },
        [this] { NAddToWayBillsClick(); }, pmAutomationList, NAddToWayBills);
    NAddToWayBills->setShortcut(QKeySequence(Qt::Key_F6));
    // The action sits in a menu; adding it to the window as well lets F6 work while the menu is
    // closed.
    addAction(NAddToWayBills);
    // The default item can be set just after DocsListAutomationButton has filled the menu. The
    // index is -1 when nothing is stored; saveSettings writes it back under the same key.
    if (TAppIniFile* ini = AppIniFile())
        SetDefaultMenuIndex(pmAutomationList, ini->ReadInteger(Section, QStringLiteral("defaultInExportListIndex"), -1), false);
    connect(BtnAutomation, &QToolButton::clicked, this, [this] { AskDefaultScriptItem(BtnAutomation, [this](QAction* Item) { AutomationItemClick(Item); }); });
    ActionOpenDoc->setShortcut(QKeySequence(Qt::Key_F2));
    // The first entry spells out std::pair so that the element type can be deduced; the braced
    // entries after it take that type.
    for (auto [a, name] : {std::pair{ActionRefresh, "ActionRefresh"}, {ActionSums, "ActionSums"},
                           {ActionOpenDoc, "ActionOpenDoc"}, {ActionAccepted, "ActionAccepted"},
                           {ActionDelete, "ActionDelete"}, {ActionSelect, "ActionSelect"},
                           {ActionSelectAll, "ActionSelectAll"}, {ActionInvert, "ActionInvert"},
                           {ActionUnselect, "ActionUnselect"}, {ActionFilterSelected, "ActionFilterSelected"},
                           {ActionPrint, "ActionPrint"}})
        a->setObjectName(QString::fromLatin1(name));
    SpButtonPrint->setObjectName(QStringLiteral("SpButtonPrint"));
}

void TInInvoicesListForm::buildFilters()
{
    PageMain = new QWidget;
    auto* form = new QFormLayout(PageMain);
    DocsListMainRows(form, PageMain, *this);
    EditDTAccepted = DocsListCombo(PageMain, {QStringLiteral("Все"), QStringLiteral("Только принятые"),
                                              QStringLiteral("Только не подтвержденные")});
    form->addRow(QStringLiteral("-принятие"), EditDTAccepted);
    CheckFiltAitWithOR = new QCheckBox(QStringLiteral("Фильтровать сложением условий"), PageMain);
    form->addRow(QString(), CheckFiltAitWithOR);
    // The extra fields are optional. If they cannot be read, ArrAIT ends up empty, the label below
    // is hidden, and the form opens without these filters and columns.
    try {
        LoadAdvInfoTypes(QStringLiteral("in_invoices_adv_names"), false, ArrAIT);
    } catch (const Exception&) {
        ArrAIT.clear();
    }
    auto* advLabel = new QLabel(QStringLiteral("Фильтрация по дополнительным полям: "), PageMain);
    advLabel->setVisible(!ArrAIT.empty());
    form->addRow(advLabel);
    for (const TAdvInfoTypes& t : ArrAIT) {
        // Fields of other types get no combo here, but they stay in ArrAIT and so still reach the
        // query and the grid columns.
        if (t.TypeID != aitBool) continue;
        auto* c = DocsListAdvCombo(PageMain, t);
        auto* l = new QLabel(QStringLiteral(":") + t.Name, PageMain);
        l->setObjectName(QStringLiteral("LabAdvInfo") + QString::number(t.ID));
        auto* row = new QHBoxLayout;
        row->addWidget(c);
        row->addSpacing(5);
        row->addWidget(l);
        row->addStretch();
        form->addRow(row);
        AdvInfoLists << c;
    }
    Pages->addTab(PageMain, QStringLiteral("Общие настройки"));

    PageAdv = new QWidget;
    auto* adv = new QFormLayout(PageAdv);
    EditCashRosnSN = new QLineEdit(PageAdv);
    adv->addRow(QStringLiteral("Серийный номер кассы:"), EditCashRosnSN);
    EditCashRosnSession = new QLineEdit(PageAdv);
    adv->addRow(QStringLiteral("Номер сессии в кассе:"), EditCashRosnSession);
    EditGoodsFilter = new QLineEdit(PageAdv);
    adv->addRow(QStringLiteral("-товар"), EditGoodsFilter);
    EditFactura = DocsListCombo(PageAdv, {QStringLiteral("Все"), QStringLiteral("Только со счет-фактурами"),
                                          QStringLiteral("Все без счет-фактур")});
    adv->addRow(QStringLiteral("-фильтр счет-фактур"), EditFactura);
    EditFinance = new QLineEdit(PageAdv);
    adv->addRow(QStringLiteral("-источник финансирования"), EditFinance);
    EditInfoPreq = DocsListCombo(PageAdv, {QStringLiteral("Все"), QStringLiteral("Непустые"), QStringLiteral("Пустые")});
    adv->addRow(QStringLiteral("- информация о заявке:"), EditInfoPreq);
    Pages->addTab(PageAdv, QStringLiteral("Доп.Фильтры"));

    // A page with a reference edit (none for the parent organisations) over its tree.
    auto treePage = [this](const QString& caption, const QString& name, QLineEdit** edit, QTreeWidget*& tree,
                           auto makeHelper) {
        auto* page = new QWidget;
        auto* l = new QVBoxLayout(page);
        if (edit) {
            *edit = new QLineEdit(page);
            (*edit)->setPlaceholderText(QStringLiteral("часть наименования"));
            l->addWidget(*edit);
        }
        // The tree is returned through a reference to the member and the edit through its address,
        // so one lambda can fill different members of the form.
        tree = DocsListTree(page, name, Section + u'.' + name, caption, makeHelper);
        l->addWidget(tree);
        Pages->addTab(page, caption);
    };
    // Returns the base pointer, which gives the lambdas below one return type for different helper
    // classes. The storages tree is the one that does not use it.
    auto withNull = [](auto* h) -> TTreeViewHelper* {
        h->SetUseNull(true);
        return h;
    };
    treePage(QStringLiteral("Склады"), QStringLiteral("ListStorages"), &EditStorage, ListStorages,
             [](QTreeWidget* t) -> TTreeViewHelper* { return new TTreeViewHelperStorages(t); });
    treePage(QStringLiteral("Головные предприятия"), QStringLiteral("ListParentOrgs"), nullptr, ListParentOrgs,
             [&](QTreeWidget* t) { return withNull(new TTreeViewHelperParentOrgs(t)); });
    treePage(QStringLiteral("Контрагенты"), QStringLiteral("ListOrgs"), &EditOrg, ListOrgs,
             [&](QTreeWidget* t) { return withNull(new TTreeViewHelperSuppliers(t)); });
    treePage(QStringLiteral("Грузоотправители"), QStringLiteral("ListConsignors"), &EditConsignor, ListConsignors,
             [&](QTreeWidget* t) { return withNull(new TTreeViewHelperSuppliers(t)); });
    treePage(QStringLiteral("Основания"), QStringLiteral("ListDocReasons"), &EditDocReason, ListDocReasons,
             [&](QTreeWidget* t) { return withNull(new TTreeViewHelperDocReasons(t)); });
    // A name typed into an edit unticks its tree, so the two never filter at once.
    for (auto [e, t] : {std::pair{EditStorage, ListStorages}, {EditOrg, ListOrgs}, {EditConsignor, ListConsignors},
                        {EditDocReason, ListDocReasons}})
        connect(e, &QLineEdit::textEdited, this, [t](const QString& s) {
            // Blank text is ignored, so clearing an edit does not untick the tree. The signal used
            // is textEdited, which fires on typing and not on setText, so text set by the program
            // leaves the ticks alone.
            if (auto* h = TTreeViewHelper::GetHelper(t, false); h && !s.trimmed().isEmpty()) h->SetCheckedAll(false);
        });

    // The names the settings, the till and scripts find the controls by.
    for (auto [w, name] : std::initializer_list<std::pair<QWidget*, const char*>>{
             {CheckFiltAitWithOR, "CheckFiltAitWithOR"}, {EditDTAccepted, "EditDTAccepted"},
             {EditCashRosnSN, "EditCashRosnSN"}, {EditCashRosnSession, "EditCashRosnSession"},
             {EditGoodsFilter, "EditGoodsFilter"}, {EditFactura, "EditFactura"}, {EditFinance, "EditFinance"},
             {EditInfoPreq, "EditInfoPreq"}, {EditStorage, "EditStorage"}, {EditOrg, "EditOrg"},
             {EditConsignor, "EditConsignor"}, {EditDocReason, "EditDocReason"}})
        w->setObjectName(QString::fromLatin1(name));

    auto* act = new QWidget;
    auto* al = new QFormLayout(act);
    EditDBLClickFunc = DocsListCombo(act, {QStringLiteral("Открыть документ"), QStringLiteral("Выделить строку")});
    EditDBLClickFunc->setObjectName(QStringLiteral("EditDBLClickFunc"));
    al->addRow(QStringLiteral("Двойной щелчок:"), EditDBLClickFunc);
    Pages->addTab(act, QStringLiteral("Действия"));
}

void TInInvoicesListForm::buildData()
{
    PageData = new QWidget;
    auto* l = new QVBoxLayout(PageData);
    Grid = new TznDBGrid(PageData);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->SetReadOnly(true);
    l->addWidget(Grid, 1);
    // The combo is read at each double click, so a new choice works at once: index 1 inverts the
    // mark of the current row, anything else opens the document.
    Grid->OnDblClick = [this](TznDBGrid*) {
        if (EditDBLClickFunc->currentIndex() == 1)
            Selection->InvertCurrent();
        else
            OpenCurrentDocument();
    };
    // Read once and copied into the paint handler, so changed colours show in forms opened
    // afterwards, not in this one.
    const TDocsListColours colours = DocsListReadColours(QStringLiteral("colorNotShipped"));
    Grid->OnGetCellParams = [colours](TznDBGrid* g, TField* cell, TCellFont& font, TColor& bg, bool) {
        if (TDataSet* ds = g->DataSet(); ds && cell) DocsListPaintCell(colours, ds, cell, font, bg);
    };
    // Receives the addresses of the label members to fill them in. It has to come before
    // DocsListMarks, which takes BtnAutoPeresOstat.
    auto* sums = DocsListSumsPanel(PageData, {{QStringLiteral("На сумму:"), &LabSummary},
                                              {QStringLiteral("На сумму (закуп):"), &LabSummaryIn},
                                              {QStringLiteral("Сумма с наценкой:"), &LabSummaryOut},
                                              {QStringLiteral("Наценка:"), &LabSummaryMargin},
                                              {QStringLiteral("Документов:"), &LabQNTDocs},
                                              {QStringLiteral("Средняя.сумма:"), &LabAdvSummary}}, BtnAutoPeresOstat, BitBtnRefresh,
                                   [this] { ShowSummary(true, true); });
    Selection = DocsListMarks(Grid, BtnAutoPeresOstat, ActionFilterSelected, [this] { return FMainTable.get(); },
                              [this] { ShowSummary(true, true); });
    // A return receipt saved here keeps its EGAIS record in in_invoices_egais.
    AddEgaisDocParamsMenuItem(Grid, itIncoming);
    l->addLayout(sums);
    Pages->addTab(PageData, QStringLiteral("Данные"));
}

void TInInvoicesListForm::loadSettings()
{
    TAppIniFile* ini = AppIniFile();
    if (ini) {
        // A stored value outside the two entries is forced to 0 or 1.
        EditDBLClickFunc->setCurrentIndex(qBound(0, ini->ReadInteger(Section, QStringLiteral("EditDBLClickFunc"), 0), 1));
        CheckFiltAitWithOR->setChecked(ini->ReadBool(Section, QStringLiteral("CheckFiltAitWithOR"), false));
    }
    // Called outside the test above, so the helper also receives a null ini when there are no
    // settings.
    DocsListLoadMain(ini, Section, *this);
}

void TInInvoicesListForm::saveSettings()
{
    if (FSaved) return;
    // Set before anything is written, so the call from the destructor after a normal close does
    // nothing.
    FSaved = true;
    TAppIniFile* ini = AppIniFile();
    // A null EditOrder means the filter controls were not built; writing then would read widgets
    // that do not exist.
    if (!ini || !EditOrder) return;
    DocsListSaveMain(ini, Section, *this);
    ini->WriteInteger(Section, QStringLiteral("EditDBLClickFunc"), EditDBLClickFunc->currentIndex());
    ini->WriteBool(Section, QStringLiteral("CheckFiltAitWithOR"), CheckFiltAitWithOR->isChecked());
    ini->WriteInteger(Section, QStringLiteral("defaultInExportListIndex"), GetDefaultMenuIndex(pmAutomationList, false));
    // Each tree's ticks are saved through its helper, and a tree without one is skipped.
    for (QTreeWidget* t : {ListStorages, ListParentOrgs, ListOrgs, ListConsignors, ListDocReasons})
        if (auto* h = TTreeViewHelper::GetHelper(t, false)) h->SaveCheckedList();
}

// The date edits themselves hold the period, so a new value changes the list with the next Open
// and not before.
void TInInvoicesListForm::SetMinDate(TDateTime Value) { EditMinDate->SetValue(Value); }
void TInInvoicesListForm::SetMaxDate(TDateTime Value) { EditMaxDate->SetValue(Value); }
TDateTime TInInvoicesListForm::GetMinDate() { return EditMinDate->Value(); }
TDateTime TInInvoicesListForm::GetMaxDate() { return EditMaxDate->Value(); }
// True as soon as the table is active, which can be while the thread is still adding rows.
bool TInInvoicesListForm::IsOpened() { return FMainTable && FMainTable->Active(); }

// Reads the controls and changes nothing, so the result describes the filter at the moment of the
// call. Open runs it inside a try block.
TInInvoicesListFilter TInInvoicesListForm::MakeFilter()
{
    TInInvoicesListFilter f;
    DocsListReadMain(*this, f);
    f.CashSerialNum = EditCashRosnSN->text().trimmed();
    f.CashSession = EditCashRosnSession->text().trimmed();
    f.Factura = EditFactura->currentIndex();
    f.InfoPreq = EditInfoPreq->currentIndex();
    // For a reference edit both the id and the text go into the filter; which of them applies is
    // left to the query builder.
    f.IDFinance = DocsListEditID(EditFinance);
    f.FinanceText = DocsListEditText(EditFinance);
    f.IDGoods = DocsListEditID(EditGoodsFilter);
    f.GoodsText = DocsListEditText(EditGoodsFilter);
    // One array collects the id lists of all five trees. Each DocsListTreeCondition call gets it
    // by name along with its own column, so IDArr may be taken just after the last tree, or lists
    // would be lacking.
    TIDArray ids;
    f.ParentOrgsTree = DocsListTreeCondition(ListParentOrgs, QStringLiteral("id_parent_org"), ids);
    f.IDStorage = DocsListEditID(EditStorage);
    f.StorageText = DocsListEditText(EditStorage);
    f.StoragesTree = DocsListTreeCondition(ListStorages, QStringLiteral("i.id_storage"), ids);
    f.IDOrg = DocsListEditID(EditOrg);
    f.OrgText = DocsListEditText(EditOrg);
    f.OrgsTree = DocsListTreeCondition(ListOrgs, QStringLiteral("i.id_orgs"), ids);
    f.IDConsignor = DocsListEditID(EditConsignor);
    f.ConsignorText = DocsListEditText(EditConsignor);
    f.ConsignorsTree = DocsListTreeCondition(ListConsignors, QStringLiteral("i.id_orgs_consignor"), ids);
    f.IDDocReason = DocsListEditID(EditDocReason);
    f.DocReasonText = DocsListEditText(EditDocReason);
    f.DocReasonsTree = DocsListTreeCondition(ListDocReasons, QStringLiteral("i.id_doc_reasons"), ids);
    f.IDArr = ids.Lists;
    f.Accepted = EditDTAccepted->currentIndex();
    // Index 0, or -1 for no selection, adds no condition; 1 and 2 are passed on as they are. The
    // field's id travels as a property of the combo.
    for (QComboBox* c : AdvInfoLists)
        if (c->currentIndex() == 1 || c->currentIndex() == 2)
            f.AdvFilters.append({c->property("AdvInfoID").toLongLong(), c->currentIndex()});
    f.AdvFiltersOr = CheckFiltAitWithOR->isChecked();
    // All extra fields are passed, not just those with a combo, because addColumns gives the grid
    // columns from the same ArrAIT.
    for (const TAdvInfoTypes& t : ArrAIT) f.AdvInfoIDs << t.ID;
    return f;
}

// Not symmetric: false also switches the row commands off, but true does not switch them back on.
// That depends on rows and access rights, so enableCommands has to follow once the load has ended.
void TInInvoicesListForm::setControlsEnabled(bool Value)
{
    DocsListEnablePages(Pages, PageData, Value);
    ActionRefresh->setEnabled(Value);
    if (!Value)
        for (QAction* a : {ActionOpenDoc, ActionDelete, ActionAccepted, ActionSelect, ActionSelectAll, ActionInvert,
                           ActionUnselect, ActionFilterSelected})
            a->setEnabled(false);
}

void TInInvoicesListForm::Open(bool WaitFor)
{
    // A running query wins. The second call is dropped, and even with WaitFor set it returns
    // without waiting for that query.
    if (FThread) return;
    TInInvoicesListFilter f;
    TInInvoicesListSQL q;
    // Filter and SQL are built before the old list is touched, so a failure here leaves the
    // present rows, marks and totals as they were.
    try {
        f = MakeFilter();
        q = BuildInInvoicesListSQL(f, FRates, TPricingRules());
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при генерации запроса по приходным накладным"));
        return;
    }
    Selection->Clear();
    ActionFilterSelected->setChecked(false);
    // The current invoice's id is remembered before its table goes; it travels with the thread as
    // CurrID, and queryDone puts the cursor back on it.
    QVariant currID;
    if (FMainTable && FMainTable->Active() && !FMainTable->IsEmpty())
        currID = QVariant::fromValue<qlonglong>(FMainTable->FieldByName(QStringLiteral("ID"))->AsLargeInt());
    // The grid has to let go first, because the next line destroys the table it is showing.
    Grid->SetDataSet(nullptr);
    FMainTable = std::make_unique<TClientDataSet>();
    thSummary->Clear();
    QNTDocs = 0;
    LastSQL = q.SQL;
    auto* th = new TDBInInvoicesListThread(FRates, thSummary);
    if (currID.isValid()) th->SetParam(QStringLiteral("CurrID"), Variant(int64_t(currID.toLongLong())));
    // The thread gets a bare pointer to the table, which therefore has to outlive it. The FThread
    // test above keeps Open from replacing the table during a load, and the destructor stops the
    // thread first.
    DocsListStartQuery(this, th, FMainTable.get(), Selection, q.SQL, q.Params, f.IDArr,
                       QStringLiteral("Сбор данных по реестру приходных документов"), Section,
                       [this](TDBThread* t) { queryDone(t); }, [this](TDBThread*, bool First) { rowsLoaded(First); },
                       q.OrderFields);
    setControlsEnabled(false);
    // Set before Start, so that LoadingThread and the guard at the top of Open see the load from
    // its beginning.
    FThread = th;
    th->Start();
    if (WaitFor && FThread) {
        // The end event comes through the event loop: wait in one of our own.
        QEventLoop waiter;
        // Takes the place of the end handler given with the query, so queryDone has to be called
        // here too. Capturing the local loop by reference works because exec returns after this
        // handler has told it to quit.
        th->OnTerminate = [this, &waiter](TDBThread* t) {
            queryDone(t);
            waiter.quit();
        };
        // The window keeps handling events during this loop; the controls disabled above stop the
        // user from starting work on a half-loaded list.
        waiter.exec();
    }
}

TDBThread* TInInvoicesListForm::LoadingThread() const { return FThread; }

void TInInvoicesListForm::rowsLoaded(bool First)
{
    // Later portions go into the table the grid already shows, so attaching it once is enough.
    if (!First || !FMainTable || !FMainTable->Active()) return;
    // The formats are set before the grid gets the table, so the first paint already uses them.
    DocsListFormatFields(FMainTable.get());
    Grid->SetDataSet(FMainTable.get());
    Pages->setCurrentWidget(PageData);
    Grid->setFocus();
}

void TInInvoicesListForm::queryDone(TDBThread* Th)
{
    // Cleared before anything else, so that a new Open is possible whichever way this query ended.
    FThread = nullptr;
    setControlsEnabled(true);
    if (!DocsListQueryDone(Th, Section)) {
        // A failed query leaves no partial list. The grid is detached before the table is freed;
        // ShowSummary then finds no table and shows zeros, and enableCommands switches the
        // commands off.
        Grid->SetDataSet(nullptr);
        FMainTable.reset();
        ShowSummary(true, true);
        enableCommands();
        return;
    }
    try {
        // The cast relies on Open, which creates threads of this one type.
        QNTDocs = static_cast<TDBInInvoicesListThread*>(Th)->QNTDocs;
        // Usually rowsLoaded has attached the table already; this covers a query that ended
        // without doing so.
        if (Grid->DataSet() != FMainTable.get()) {
            DocsListFormatFields(FMainTable.get());
            Grid->SetDataSet(FMainTable.get());
        }
        const Variant curr = Th->GetParam(QStringLiteral("CurrID"));
        // Returns to the invoice that was current before the reload, or to the first row if there
        // was none or the new list does not contain it.
        if (curr.IsEmptyOrNull() || !FMainTable->Locate(QStringLiteral("ID"), curr, {})) FMainTable->First();
        // No recount is needed: the thread was given thSummary and brings its own document count,
        // so just the labels are refreshed.
        ShowSummary(false, true);
        enableCommands();
        Pages->setCurrentWidget(PageData);
        Grid->setFocus();
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при завершении запроса по реестру приходных накладных"));
    }
}

void TInInvoicesListForm::addColumns()
{
    // The bar in a title separates a group heading from the column's own caption; columns of one
    // group are kept next to each other.
    DocsListAddColumns(Grid, {{"DATE_DOC", "Дата", 80},
                      {"DATE_SHIPPING", "Дата отгрузки", 80},
                      {"TIME_DOC", "Время", 50},
                      {"NUMBER_DOC", "Номер", 60},
                      {"NUMBER_DOC_ORGS", "№ накл. поставщика", 90},
                      {"NUMBER_FACT_ORGS", "№ счет-фактуры", 90},
                      {"CODE_DOC_REASON", "Основание|Симв.код", 50},
                      {"NAME_DOC_REASON", "Основание|Наименование", 140},
                      {"INFO_REASON", "Основание|доп-но", 80},
                      {"ID_ORGS", "Контрагент|ID", 50},
                      {"NAME_ORGS", "Контрагент|Наименование", 160},
                      {"INFO_ORG", "Контрагент|Доп-но", 80},
                      {"ID_STORAGE", "Получатель/склад|ID", 50},
                      {"NAME_STORAGE", "Получатель/склад|Наименование", 160},
                      {"INFO_STORAGE", "Получатель/склад|Доп-но", 80},
                      {"SUMMARY_PRICE", "Сумма|Учетная", 90},
                      {"SUMMARY_PRICE_SUP", "Сумма|Закупочная", 90},
                      {"SUMMARY_PRICE_OUT", "Сумма|В ценах продажи", 90},
                      {"SUMMARY_MARGIN", "Наценка|Сумма", 80},
                      {"PERCENT", "Наценка|%", 50},
                      {"SUMMARY_NDS", "Сумма НДС|Учетная", 80},
                      {"SUMMARY_NDS_SUP", "Сумма НДС|Закупочная", 80},
                      {"SUMMARY_NDS_OUT", "Сумма НДС|Прод.", 80},
                      {"INN_STORAGE", "ИНН склада", 90},
                      {"ROW_CNT", "Строк в документе", 50},
                      {"ID", "ID", 60},
                      {"PAY_DEADLINE", "Срок оплаты", 80},
                      {"INN_ORG", "ИНН контрагента", 90},
                      {"INFO_PREQ", "Заявка", 80},
                      {"NAME_DB_USER", "Пользователь", 100},
                      {"NAME_ORGS_AGENT", "Агент /менеджер", 100},
                      {"NAME_SOURCE_OF_FINANCE", "Источник финансирования", 100},
                      {"CASH_SERIAL_NUM", "Кассовый аппарат|Серийный номер", 90},
                      {"CASH_SESSION", "Кассовый аппарат|Сессия", 60},
                      {"CASH_NUMBER_DOC", "Кассовый аппарат|Номер чека", 60},
                      {"NAME_CONSIGNOR", "Грузоотправитель", 120},
                      {"DATE_DOC_CONTRACT", "Договор|Дата", 80},
                      {"NUMBER_DOC_CONTRACT", "Договор|Номер", 60},
                      {"SMALLNAME_ORGS", "Контрагент - укороч.", 100},
                      {"DATE_DOC_WAYBILL", "Путевой лист|дата", 80},
                      {"NUMBER_DOC_WAYBILL", "Путевой лист|номер", 60},
                      {"NAME_STD_WAYBILL", "Путевой лист|Станд. маршрут", 100},
                      {"DT_ACCEPTED", "Принято", 80}});
    // For rate 10 the title starts as "НДС 10" and the tail "%|Закупочный" makes it "НДС
    // 10%|Закупочный". The field name gets DocsListRateName of the rate in place of %1. The rates
    // are those the query was built with, so the columns match its fields.
    for (int r : FRates) {
        const QString n = DocsListRateName(r);
        const QString t = QStringLiteral("НДС ") + QString::number(r);
        const std::pair<const char*, const char*> cols[] = {
            {"SUMMARY_NDS%1_SUP", "%|Закупочный"},
            {"SUMMARY_NDS%1_OUT", "%|Продажный"},
            {"SUMMARY_NDS%1_DIFF", "%|В бюджет"},
            {"SUMMARY_GOODS_NDS%1_SUP", "%|Стоимость итого|Закупочная"},
            {"SUMMARY_GOODS_NDS%1_OUT", "%|Стоимость итого|Продажная"},
            {"SUMMARY_GOODS_WO_NDS%1_SUP", "%|Стоимость без НДС|Закупочная"},
            {"SUMMARY_GOODS_WO_NDS%1_OUT", "%|Стоимость без НДС|Продажная"}};
        for (const auto& [field, tail] : cols)
            DocsListAddRateColumn(Grid, QString::fromLatin1(field).arg(n), t + QString::fromUtf8(tail));
    }
    DocsListAddAdvColumns(Grid, ArrAIT);
}

void TInInvoicesListForm::enableCommands()
{
    // Marking, opening, deleting and accepting need at least one row. Printing, sums and
    // automation below ask just for a table, so they stay available for an empty list.
    const bool rows = FMainTable && FMainTable->Active() && FMainTable->RecordCount() > 0;
    for (QAction* a : {ActionSelect, ActionSelectAll, ActionInvert, ActionUnselect, ActionFilterSelected})
        a->setEnabled(rows);
    ActionOpenDoc->setEnabled(rows && CheckAccessRight(QStringLiteral("OPER:IN_INVOICES")));
    ActionDelete->setEnabled(rows && CheckAccessRight(QStringLiteral("OPER:IN_INVOICES:EDIT")));
    ActionAccepted->setEnabled(rows && CheckAccessRight(QStringLiteral("OPER:IN_INVOICES:EDIT:DT_ACCEPTED")));
    const bool print = CheckAccessRight(QStringLiteral("REPORTS:ININVOICESLIST:PRINT"));
    SpButtonPrint->setEnabled(print && FMainTable);
    ActionPrint->setEnabled(print && FMainTable);
    NPrintPacket->setEnabled(print && FMainTable);
    ActionSums->setEnabled(FMainTable != nullptr);
    BtnAutomation->setEnabled(FMainTable != nullptr);
}

// The two flags are independent: DoCalc counts the totals anew from the table, DoShowResult puts
// the present totals on the labels. After a load just the second is needed.
void TInInvoicesListForm::ShowSummary(bool DoCalc, bool DoShowResult)
{
    if (DoCalc) {
        // Cleared before the table is tested, so with no table the totals come out as zeros and
        // not as those of the previous list.
        thSummary->Clear();
        QNTDocs = 0;
        if (FMainTable && FMainTable->Active()) {
            TDocsListRowTotals totals(FMainTable.get(), FRates, InListLayout);
            QNTDocs = DocsListRecount(FMainTable.get(), Selection, Grid, totals, *thSummary);
        }
    }
    if (!DoShowResult) return;
    const auto fmt = [](const Currency& c) { return FormatFloat(QStringLiteral(",#0.00"), c.ToDouble()); };
    const Currency out = thSummary->GetSummaryOut(), sup = thSummary->GetSummarySup(), in = thSummary->GetSummaryIn();
    LabSummaryOut->setText(fmt(out));
    // Label and getter names do not run in parallel: LabSummaryIn shows the purchase total from
    // GetSummarySup, while LabSummary shows GetSummaryIn.
    LabSummaryIn->setText(fmt(sup));
    LabSummary->setText(fmt(in));
    QString m = fmt(thSummary->GetSummaryMargin());
    // The percentage is put in front just when both sums are nonzero, as in "(25%) 250.00";
    // otherwise the margin stands alone.
    if (out != Currency() && sup != Currency())
        m = u'(' + FormatFloat(QStringLiteral("#.##"), thSummary->GetSummaryPercent().ToDouble()) + QStringLiteral("%) ") + m;
    LabSummaryMargin->setText(m);
    // Refreshes the summary window if it is open, without popping up a closed one.
    if (thSummary->Visible()) thSummary->ShowSummary(true);
    LabQNTDocs->setText(QString::number(QNTDocs));
    // With no documents the average is shown as zero and not divided; a total of 1000 over 4
    // documents gives 250.
    LabAdvSummary->setText(fmt(QNTDocs ? Currency::FromDouble(in.ToDouble() / QNTDocs) : Currency()));
}

bool TInInvoicesListForm::checkRows() { return DocsListCheckRows(FMainTable.get(), windowTitle()); }

QList<qint64> TInInvoicesListForm::Documents() { return DocsListDocuments(FMainTable.get(), Selection); }

QWidget* TInInvoicesListForm::OpenCurrentDocument()
{
    // The right is tested here as well, because a double click in the grid arrives without passing
    // through ActionOpenDoc.
    if (!checkRows() || !CheckAccessRight(QStringLiteral("OPER:IN_INVOICES"))) return nullptr;
    const int64_t id = FMainTable->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    // The invoice form is created by its registered name, so its class is not needed here.
    QWidget* w = CreateProjectForm(QStringLiteral("TInInvoiceForm"), nullptr);
    ApplyChildFormStyle(w);
    IInterfaceID* intf = nullptr;
    // The id is handed over before the window is shown. A form that does not support the interface
    // is still opened, but without an invoice set.
    if (w && SupportsInterfaceID(w, intf)) intf->SetActiveID(id);
    if (w) {
        // An MDI child sits inside a sub-window, and showing the child alone would leave that
        // wrapper hidden.
        if (IsMDIChild(w)) w->parentWidget()->show();
        w->show();
        w->activateWindow();
    }
    return w;
}

bool TInInvoicesListForm::DeleteDocuments(bool Confirm)
{
    if (!checkRows()) return false;
    QList<qint64> ids = Selection->GetSelectionIDInt64Arr();
    // With marks the question gives their number, otherwise it describes the current invoice by
    // date, number and storage. Passing Confirm as false skips it.
    if (Confirm) {
        QString q = QStringLiteral("Вы хотите удалить ");
        if (!ids.isEmpty())
            q += QStringLiteral("выделенные приходные накладные (") + QString::number(ids.size()) + QStringLiteral(")?");
        else
            q += QStringLiteral("приходную накладную\r\n от ") + FMainTable->FieldByName(QStringLiteral("DATE_DOC"))->DisplayText() +
                 QStringLiteral(" № ") + FMainTable->FieldByName(QStringLiteral("NUMBER_DOC"))->AsString() +
                 QStringLiteral("\r\nСклад: ") + FMainTable->FieldByName(QStringLiteral("NAME_STORAGE"))->AsString() + u'?';
        if (GetConfirm(q) != 1) return false;
    }
    // Asked anew through Documents, because the list of marks is empty when the question was about
    // the current row.
    ids = Documents();
    const TInListHost host = DocsListProgramHost();
    QString err;
    {
        // The inner block ends the wait window before an error message is shown.
        TMyWaitOpening wait(QStringLiteral("Идет удаление"), this, this);
        err = DeleteInInvoices(DM()->FibDB(), ids, host);
    }
    if (!err.isEmpty()) {
        CreateHintE(err, QStringLiteral("Ошибка при удалении приходной накладной!"));
        return false;
    }
    // Copied one by one because int64_t and qint64 are different types on some platforms, which
    // makes the two lists incompatible even at equal width.
    QList<int64_t> docs;
    for (qint64 id : ids) docs << id;
    // Reached just after a successful deletion, so balances are not recounted for invoices that
    // are still there.
    SetGoodsBalancesThreaded(DM()->FibDB(), docs, false);
    // The list is not reloaded, so deleted rows stay in the grid until the user opens it again;
    // the message asks for that.
    CreateHintI(QStringLiteral("Накладная удалена!\rДля обновления информации нажмите кнопку \"Открыть\"!"), windowTitle());
    return true;
}

bool TInInvoicesListForm::AcceptDocuments(bool Confirm)
{
    if (!checkRows()) return false;
    const QList<qint64> ids = Documents();
    if (Confirm && GetConfirm(QStringLiteral("Выставить статус \"принято\" в выделенных накладных (") +
                              QString::number(ids.size()) + QStringLiteral(")?")) != 1)
        return false;
    const TInListHost host = DocsListProgramHost();
    int n = 0;
    // Failure comes back as text and ends the method before the reload. On success n, not the
    // number of ids, is what the user is told.
    const QString err = AcceptInInvoices(DM()->FibDB(), ids, host, &n);
    if (!err.isEmpty()) {
        CreateHintE(err, windowTitle());
        return false;
    }
    // Waits for the reload, so the new state is on the screen before the count is reported. The
    // reload also clears the marks.
    Open(true);
    CreateHintI(QStringLiteral("Принято накладных: ") + QString::number(n), windowTitle());
    return true;
}

bool TInInvoicesListForm::FindByBarcode(const QString& Code)
{
    return DocsListFindByBarcode(FMainTable.get(), Code, idtInInvoices, windowTitle());
}

void TInInvoicesListForm::ActionPrintExecute()
{
    // Tested here as well as in enableCommands, so a direct call is bound by the same right.
    if (!CheckAccessRight(QStringLiteral("REPORTS:ININVOICESLIST:PRINT"))) return;
    if (!checkRows()) return;
    TRepoManager m(this);
    m.GroupName = Caption;
    m.DataSet = FMainTable.get();
    m.OnNeedData = [this](TRepoManager* r) { RepoManager1NeedData(r); };
    // When RunReport is set, it gets the prepared manager in place of Execute, so a caller can
    // decide how the report is run.
    if (RunReport)
        RunReport(m);
    else
        m.Execute(0);
}

void RegisterInInvoicesListForm()
{
    static bool done = false;
    // Repeated calls return at once, so the rights and the form are registered a single time.
    if (done) return;
    done = true;
    const auto right = [](const char* key, const char* caption) {
        TAccessRightInfo info;
        info.Key = QString::fromLatin1(key);
        info.Caption = QString::fromUtf8(caption);
        info.Hint = QStringLiteral("Доступ к аналитической форме \"") + Caption + u'"';
        info.Checking = true;
        info.DefaultValue = true;
        info.Order = 0;
        RegisterAccessRight(info);
    };
    right("REPORTS:ININVOICESLIST", "Реестр приходных накладных");
    right("REPORTS:ININVOICESLIST:PRINT", "Реестр приходных накладных: печать");
    // The last argument ties the form to its access right. An owner that is not a widget becomes a
    // null parent through the cast, and the form is then a top-level window.
    RegisterProjectForm(
        QStringLiteral("TInInvoicesListForm"),
        [](QObject* owner) -> QObject* { return new TInInvoicesListForm(qobject_cast<QWidget*>(owner)); },
        QStringLiteral("REPORTS:ININVOICESLIST"));
}
