/*
 * Builds a window that gathers filter values from several pages, runs them as one background query
 * and shows the outgoing invoices found in a read-only grid with totals. Open turns the controls
 * into a filter, has the SQL built from it and starts a thread that fills FMainTable; rowsLoaded
 * binds the grid to the first batch, and queryDone finishes the run on success or failure. FThread
 * marks a running query and keeps a second one from starting. The grid must let go of a table
 * before that table is replaced or destroyed. Deletion works on the marked rows, or on the current
 * row when none is marked.
 */
#include "docs_out/gui/OutInvoicesListForm.h"

#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/DataFolder.h"
#include "core/DataSetUtils.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/LogFile.h"
#include "core/Parsers.h"
#include "core/Timing.h"
#include "core/Wait.h"
#include "core/gui/BarCodeScanerReceiver.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/MessageForms.h"
#include "core/gui/PartnerForms.h"
#include "datamodule/Balances.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "datamodule/DocDateRules.h"
#include "docs_common/DocsListWidgets.h"
#include "docs_common/EmptyDateEdit.h"
#include "goods/Summary.h"
#include "gridviews/IDArray.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/TreeViewHelper.h"
#include "gridviews/ZnDBGrid.h"
#include "marking/gui/ShowEgaisDocParamsForm.h"
#include "settings/AppIniFile.h"
#include "settings/UserProgram.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Serves as the object name, the settings section and the prefix of the tree keys, so a changed
// value no longer matches the settings already stored under it.
const QString OutInvoicesListFormSection = QStringLiteral("TOutInvoicesListForm");

// Short local names for the shared list helpers; being function pointers, they carry no default
// arguments, so each call passes the full parameter list.
constexpr auto combo = &DocsListCombo;
constexpr auto timeEdit = &DocsListTimeEdit;
constexpr auto idOrZero = &DocsListEditID;
constexpr auto textIfNoID = &DocsListEditText;
constexpr auto treeCondition = &DocsListTreeCondition;
}  // namespace

TOutInvoicesListForm::TOutInvoicesListForm(QWidget* Parent) : QMainWindow(Parent)
{
    // Closing destroys the window, so a pointer to it must not be used after close.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(OutInvoicesListFormSection);
    setWindowTitle(QStringLiteral("Реестр расходных накладных"));
    try {
        // Read once and then shared by the summary, the SQL, the loading thread and the rate
        // columns; these must work from the same list, or the grid would ask for columns the query
        // does not produce.
        FRates = SummaryEnumRates();
        thSummary = new TSummary(this, windowTitle(), FRates);
        auto* bar = addToolBar(QStringLiteral("Команды"));
        bar->setObjectName(QStringLiteral("ToolBar"));
        ActionRefresh = bar->addAction(QStringLiteral("Открыть"), this, [this] { Open(); });
        ActionOpenDoc = bar->addAction(QStringLiteral("Накладная"), this, [this] { OpenCurrentDocument(); });
        ActionDelete = bar->addAction(QStringLiteral("Удалить документы"), this, [this] { DeleteDocuments(); });
        ActionSums = bar->addAction(QStringLiteral("Суммы"), this, [this] { thSummary->ShowSummary(true); });
        // The marks and the table are handed over as getters, not as pointers: Selection is
        // created later, in buildData, and FMainTable is replaced by each Open, so a pointer taken
        // here would be empty or stale.
        DocsListMarkCommands(bar, this, {ActionSelect, ActionSelectAll, ActionInvert, ActionUnselect, ActionFilterSelected},
                             [this] { return Selection; }, [this] { return FMainTable.get(); },
                             [this] { ShowSummary(true, true); });
        // Kept on the tool bar without behaviour for now.
        ActionMerge = bar->addAction(QStringLiteral("Слияние накладных"));
        ActionLabels = bar->addAction(QStringLiteral("Ценники, стеллажные карточки, штрихкоды"));
        ActionOpenDoc->setShortcut(QKeySequence(Qt::Key_F2));
        for (auto [a, name] : {std::pair{ActionRefresh, "ActionRefresh"}, {ActionOpenDoc, "ActionOpenDoc"},
                               {ActionDelete, "ActionDelete"}, {ActionSums, "ActionSums"},
                               {ActionSelect, "ActionSelect"}, {ActionSelectAll, "ActionSelectAll"},
                               {ActionInvert, "ActionInvert"}, {ActionUnselect, "ActionUnselect"},
                               {ActionFilterSelected, "ActionFilterSelected"}, {ActionMerge, "ActionMerge"},
                               {ActionLabels, "ActionLabels"}})
            a->setObjectName(QString::fromLatin1(name));

        buildCommands();
        Pages = new QTabWidget(this);
        setCentralWidget(Pages);
        buildFilters();
        buildData();
        // A scanned code looks its document up among the rows; it is consumed
        // whether found or not.
        Scanner = new TznBarCodeScanerReceiver(this);
        // The code comes by reference, and clearing it is how the receiver is told that it has
        // been used.
        Scanner->OnBarCode = [this](QString& Code) {
            // Without loaded rows there is nothing to search, so the code is left untouched.
            if (!FMainTable || !FMainTable->Active() || FMainTable->IsEmpty()) return;
            FindByBarcode(Code);
            Code.clear();
        };
        // Runs after the pages are built, because it writes straight into their controls.
        loadSettings();
        enableCommands();
        Pages->setCurrentWidget(PageMain);
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при открытии реестра расходных накладных"));
    }
}

TOutInvoicesListForm::~TOutInvoicesListForm()
{
    // The thread works with raw pointers to the table and the summary, so it is stopped before the
    // members are released.
    StopDBThread(FThread);
    // The grid is a child widget and is destroyed by the base class, after FMainTable has already
    // gone; unbinding it here keeps it from touching a freed table.
    if (Grid) Grid->SetDataSet(nullptr);
}

void TOutInvoicesListForm::closeEvent(QCloseEvent* e)
{
    // With NotSave set, the window closes and leaves the stored settings as they were.
    if (!NotSave) {
        saveSettings();
        saveMenuDefaults();
    }
    QMainWindow::closeEvent(e);
}

void TOutInvoicesListForm::buildFilters()
{
    PageMain = new QWidget;
    auto* form = new QFormLayout(PageMain);
    DocsListMainRows(form, PageMain, *this);
    CheckFiltAitWithOR = new QCheckBox(QStringLiteral("Фильтровать сложением условий"), PageMain);
    form->addRow(QString(), CheckFiltAitWithOR);
    CheckShowGeneratedInInvoices = new QCheckBox(
        QStringLiteral("Показать информацию о сгенерированных с этого расхода приходах\r\n( в колонке "
                       "\"сгенерированы приходы\")"),
        PageMain);
    form->addRow(QString(), CheckShowGeneratedInInvoices);
    // One yes/no list per additional-information type of that kind.
    try {
        LoadAdvInfoTypes(QStringLiteral("out_invoices_adv_names"), false, ArrAIT);
    } catch (const Exception&) {
        // The additional information is optional: if its types cannot be loaded, the list stays
        // empty and the form opens without those filters and columns.
        ArrAIT.clear();
    }
    for (const TAdvInfoTypes& t : ArrAIT) {
        // Other kinds get no filter list here, but they stay in ArrAIT, so MakeFilter still passes
        // their IDs and addRateColumns still hands them over for columns.
        if (t.TypeID != aitBool) continue;
        auto* c = DocsListAdvCombo(PageMain, t);
        AdvInfoLists << c;
        form->addRow(QStringLiteral(":") + t.Name, c);
    }
    Pages->addTab(PageMain, QStringLiteral("Общие настройки"));

    PageAdv = new QWidget;
    auto* adv = new QFormLayout(PageAdv);
    EditGoodsFilter = new QLineEdit(PageAdv);
    adv->addRow(QStringLiteral("-товар"), EditGoodsFilter);
    // The position in the list is the value passed on: MakeFilter stores currentIndex, so the
    // third entry, with a mark-up above zero, gives FilterNacen = 2. Reordering or inserting
    // entries changes what the SQL builder receives; the same holds for the other lists on this
    // page.
    const QStringList nacen{QStringLiteral("Все"), QStringLiteral("Все с наценкой/скидкой"),
                            QStringLiteral("Все с наценкой (>0)"), QStringLiteral("Все со скидкой (<0)"),
                            QStringLiteral("Все без наценки/скидки")};
    EditFilterNacen = combo(PageAdv, nacen);
    adv->addRow(QStringLiteral("Фикс. надбавка/скидка"), EditFilterNacen);
    EditFilterNacenPerc = new QLineEdit(QStringLiteral("0"), PageAdv);
    adv->addRow(QStringLiteral("% надб/скидки"), EditFilterNacenPerc);
    EditUR = combo(PageAdv, {QStringLiteral("Все"), QStringLiteral("Только на юр.лица"),
                             QStringLiteral("Только на частные лица")});
    adv->addRow(QStringLiteral("-юр.лица"), EditUR);
    EditCashRosnSN = new QLineEdit(PageAdv);
    adv->addRow(QStringLiteral("Серийный номер кассы:"), EditCashRosnSN);
    EditCashRosnSession = new QLineEdit(PageAdv);
    adv->addRow(QStringLiteral("Номер сессии в кассе:"), EditCashRosnSession);
    EditFactura = combo(PageAdv, {QStringLiteral("Все"), QStringLiteral("Только со счет-фактурами"),
                                  QStringLiteral("Все без счет-фактур")});
    adv->addRow(QStringLiteral("-фильтр счет-фактур"), EditFactura);
    EditInfoPreq = combo(PageAdv, {QStringLiteral("Все"), QStringLiteral("Непустые"), QStringLiteral("Пустые")});
    adv->addRow(QStringLiteral("- информация о заявке в расходной накладной:"), EditInfoPreq);
    Pages->addTab(PageAdv, QStringLiteral("Доп.Фильтры"));

    // A page with its tree, under a reference edit when the page has one.
    auto makeTree = [](const QString& caption, const char* name, QWidget* page, auto makeHelper) {
        // The key joins the form section, a dot and the caption, which differs from page to page,
        // so the trees do not share one key.
        QTreeWidget* tree = DocsListTree(page, QString::fromLatin1(name), OutInvoicesListFormSection + u'.' + caption, caption, makeHelper);
        tree->setHeaderHidden(true);
        return tree;
    };
    // The edit and the tree are taken by reference because the call fills the form's own members
    // with the new widgets.
    auto treePage = [this, makeTree](const QString& caption, const char* name, QLineEdit*& edit, QTreeWidget*& tree,
                                     auto makeHelper) {
        auto* page = new QWidget;
        auto* l = new QVBoxLayout(page);
        edit = new QLineEdit(page);
        edit->setPlaceholderText(QStringLiteral("часть наименования"));
        l->addWidget(edit);
        tree = makeTree(caption, name, page, makeHelper);
        l->addWidget(tree);
        Pages->addTab(page, caption);
    };
    treePage(QStringLiteral("Склады"), "ListStorages", EditStorage, ListStorages,
             [](QTreeWidget* t) -> TTreeViewHelper* { return new TTreeViewHelperStorages(t); });
    {
        auto* page = new QWidget;
        // The tree is made with the page as its parent before the page has a layout; the layout is
        // attached once the tree exists.
        ListParentOrgs = makeTree(QStringLiteral("Головные предприятия"), "ListParentOrgs", page,
                                  [](QTreeWidget* t) -> TTreeViewHelper* {
                                      auto* h = new TTreeViewHelperParentOrgs(t);
                                      h->SetUseNull(true);
                                      return h;
                                  });
        (new QVBoxLayout(page))->addWidget(ListParentOrgs);
        Pages->addTab(page, QStringLiteral("Головные предприятия"));
    }
    treePage(QStringLiteral("Контрагенты"), "ListOrgs", EditOrg, ListOrgs, [](QTreeWidget* t) -> TTreeViewHelper* {
        auto* h = new TTreeViewHelperClients(t);
        h->SetUseNull(true);
        return h;
    });
    treePage(QStringLiteral("Грузополучатели"), "ListConsignees", EditConsignee, ListConsignees, [](QTreeWidget* t) -> TTreeViewHelper* {
        auto* h = new TTreeViewHelperClients(t);
        h->SetUseNull(true);
        return h;
    });
    treePage(QStringLiteral("Основания"), "ListDocReasons", EditDocReason, ListDocReasons,
             [](QTreeWidget* t) -> TTreeViewHelper* {
                 auto* h = new TTreeViewHelperDocReasons(t);
                 h->SetUseNull(true);
                 return h;
             });
    // The goods groups whose rows fill SUMMARY_ADV_GOODS_GROUPS, with a range
    // for that sum (0: no bound).
    {
        auto* page = new QWidget;
        auto* l = new QVBoxLayout(page);
        ListAdvGoodsGroups = makeTree(QStringLiteral("Доп.выборка по группам"), "ListAdvGoodsGroups", page,
                                      [](QTreeWidget* t) -> TTreeViewHelper* { return new TTreeViewHelperGoodsGroups(t); });
        l->addWidget(ListAdvGoodsGroups);
        auto* range = new QHBoxLayout;
        EditMinGoodsGroupFilterSummary = new QLineEdit(QStringLiteral("0"), page);
        EditMinGoodsGroupFilterSummary->setObjectName(QStringLiteral("EditMinGoodsGroupFilterSummary"));
        EditMaxGoodsGroupFilterSummary = new QLineEdit(QStringLiteral("0"), page);
        EditMaxGoodsGroupFilterSummary->setObjectName(QStringLiteral("EditMaxGoodsGroupFilterSummary"));
        range->addWidget(new QLabel(QStringLiteral("Сумма по группам от"), page));
        range->addWidget(EditMinGoodsGroupFilterSummary);
        range->addWidget(new QLabel(QStringLiteral("до"), page));
        range->addWidget(EditMaxGoodsGroupFilterSummary);
        range->addStretch();
        l->addLayout(range);
        Pages->addTab(page, QStringLiteral("Доп.выборка по группам"));
    }
    // A workstation bound to its storage sees only that storage.
    if (TAppIniFile* ini = AppIniFile(); ini && ini->UseOnlyCurrentStorage() && ini->CurrentStorage() != 0) {
        // The ID is written as text, since MakeFilter reads this edit like a typed one. Disabling
        // the edit stops the user from changing the value but does not take it out of the filter.
        EditStorage->setText(QString::number(ini->CurrentStorage()));
        EditStorage->setEnabled(false);
        ListStorages->setEnabled(false);
    }
}

void TOutInvoicesListForm::buildData()
{
    PageData = new QWidget;
    auto* l = new QVBoxLayout(PageData);
    Grid = new TznDBGrid(PageData);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->SetReadOnly(true);
    l->addWidget(Grid, 1);
    // A double click does not go through ActionOpenDoc, so the disabled state of that action does
    // not stop it; OpenCurrentDocument therefore checks the rows and the access right itself.
    Grid->OnDblClick = [this](TznDBGrid*) { OpenCurrentDocument(); };
    AddEgaisDocParamsMenuItem(Grid, itOutgoing);
    // Cell colours: documents not yet shipped, overdue payment dates, buyers
    // written by name only, and the presence in a waybill.
    auto colour = [](const char* key, int def) {
        // Without an ini object the default is used. Here 0 means that no colour is set, not
        // black.
        return TColor(AppIniFile() ? AppIniFile()->ReadInteger(QStringLiteral("Colors"), QString::fromLatin1(key), def) : def);
    };
    // Colours are read once, while the window is being built, and copied into the paint handler; a
    // changed setting shows up in a window opened afterwards.
    const TDocsListColours colours = DocsListReadColours(QStringLiteral("ColorNotShipped"));
    const TColor inWb = colour("ColorInvoiceInWaybillBackground", 0), notInWb = colour("ColorInvoiceNotInWaybillBackground", 0);
    // The order of the steps decides the result: the shared colours come first, and the waybill
    // background, applied last, replaces theirs. The field lookup returns null for a column the
    // query did not produce, and that step is then skipped.
    Grid->OnGetCellParams = [=](TznDBGrid* g, TField* cell, TCellFont& font, TColor& bg, bool) {
        TDataSet* ds = g->DataSet();
        if (!ds || !cell) return;
        auto field = [ds](const char* n) { return ds->FindField(QString::fromLatin1(n)); };
        DocsListPaintCell(colours, ds, cell, font, bg);
        if (cell->FieldName().compare(QStringLiteral("NAME_ORG"), Qt::CaseInsensitive) == 0)
            if (TField* o = field("ID_ORGS"); o && o->IsNull()) font.Font.setItalic(true);
        // The test does not look at which cell is being painted, so the background covers the
        // whole row. A null ID_WAYBILL_ROWS selects the not-in-waybill colour; when the selected
        // colour is 0, the background set earlier stays.
        if (TField* w = field("ID_WAYBILL_ROWS")) {
            const TColor c = w->IsNull() ? notInWb : inWb;
            if (c != 0) bg = c;
        }
    };
    // The totals in two lines of three, so that long sums stay whole.
    auto* sums = DocsListSumsPanel(PageData, {{QStringLiteral("На сумму:"), &LabSummary},
                                              {QStringLiteral("Закуп.стоимость:"), &LabSummaryIn},
                                              {QStringLiteral("Наценка:"), &LabSummaryMargin},
                                              {QStringLiteral("Документов:"), &LabQNTDocs},
                                              {QStringLiteral("Средняя.сумма:"), &LabAdvSummary},
                                              {QStringLiteral("Надбавка /скидка:"), &LabSummarySurcharge}}, BtnAutoPeresOstat, BitBtnRefresh,
                                   [this] { ShowSummary(true, true); });
    // After the colours: the marks paint over them.
    Selection = DocsListMarks(Grid, BtnAutoPeresOstat, ActionFilterSelected, [this] { return FMainTable.get(); },
                              [this] { ShowSummary(true, true); });
    // The totals go below the grid, which was added with stretch 1 and so takes the spare height.
    l->addLayout(sums);
    Pages->addTab(PageData, QStringLiteral("Данные"));
}

void TOutInvoicesListForm::loadSettings()
{
    TAppIniFile* ini = AppIniFile();
    if (ini) {
        CheckFiltAitWithOR->setChecked(ini->ReadBool(OutInvoicesListFormSection, QStringLiteral("CheckFiltAitWithOR"), false));
        CheckShowGeneratedInInvoices->setChecked(ini->ReadBool(OutInvoicesListFormSection, QStringLiteral("CheckShowGeneratedInInvoices"), false));
    }
    // Called even when there is no ini object, so the shared loader receives a null pointer in
    // that case.
    DocsListLoadMain(ini, OutInvoicesListFormSection, *this);
}

void TOutInvoicesListForm::saveSettings()
{
    TAppIniFile* ini = AppIniFile();
    if (!ini) return;
    DocsListSaveMain(ini, OutInvoicesListFormSection, *this);
    ini->WriteBool(OutInvoicesListFormSection, QStringLiteral("CheckFiltAitWithOR"), CheckFiltAitWithOR->isChecked());
    ini->WriteBool(OutInvoicesListFormSection, QStringLiteral("CheckShowGeneratedInInvoices"), CheckShowGeneratedInInvoices->isChecked());
    // Each tree keeps its own checked list through its helper; a tree that has no helper is
    // skipped.
    for (QTreeWidget* t : {ListStorages, ListParentOrgs, ListOrgs, ListConsignees, ListDocReasons, ListAdvGoodsGroups})
        if (auto* h = TTreeViewHelper::GetHelper(t, false)) h->SaveCheckedList();
}

TOutInvoicesListFilter TOutInvoicesListForm::MakeFilter()
{
    // Reads the controls without changing them and runs no query, so Open can call it before it
    // touches the rows on screen.
    TOutInvoicesListFilter f;
    DocsListReadMain(*this, f);
    f.CashSerialNum = EditCashRosnSN->text().trimmed();
    f.CashSession = EditCashRosnSession->text().trimmed();
    f.Factura = EditFactura->currentIndex();
    f.InfoPreq = EditInfoPreq->currentIndex();
    // A reference edit is read twice, once as an ID and once as text, so that the filter can work
    // by an exact record or by part of a name. The other reference edits below follow the same
    // pattern.
    f.IDGoods = idOrZero(EditGoodsFilter);
    f.GoodsText = textIfNoID(EditGoodsFilter);
    f.FilterNacen = EditFilterNacen->currentIndex();
    f.FilterNacenPerc = EditFilterNacenPerc->text().trimmed().replace(u',', u'.').toDouble();
    f.UR = EditUR->currentIndex();
    // One collector serves all the trees: each condition below is built with the same ids object,
    // whose lists travel with the query.
    TIDArray ids;
    f.IDStorage = idOrZero(EditStorage);
    f.StorageText = textIfNoID(EditStorage);
    f.StoragesTree = treeCondition(ListStorages, QStringLiteral("i.id_storage"), ids);
    f.IDOrg = idOrZero(EditOrg);
    f.OrgText = textIfNoID(EditOrg);
    f.OrgsTree = treeCondition(ListOrgs, QStringLiteral("i.id_orgs"), ids);
    f.IDConsignee = idOrZero(EditConsignee);
    f.ConsigneeText = textIfNoID(EditConsignee);
    f.ConsigneesTree = treeCondition(ListConsignees, QStringLiteral("i.id_orgs_consignee"), ids);
    f.IDDocReason = idOrZero(EditDocReason);
    f.DocReasonText = textIfNoID(EditDocReason);
    f.DocReasonsTree = treeCondition(ListDocReasons, QStringLiteral("i.id_doc_reasons"), ids);
    // Parent organisations filter whenever any node is checked.
    if (auto* h = TTreeViewHelper::GetHelper(ListParentOrgs, false); h && h->CheckedCount() > 0)
        f.ParentOrgsTree = h->GenCheckedSQL(QStringLiteral("id_parent_org"), &ids);
    // Goods groups need two columns, the goods ID and the goods code, and the condition is written
    // straight into GoodsGroupsCond. With nothing checked the field keeps its initial value.
    if (auto* h = TTreeViewHelper::GetHelperOf<TTreeViewHelperGoodsGroups>(ListAdvGoodsGroups, false);
        h && h->CheckedCount() > 0)
        h->GenCheckedSQL(QStringLiteral("goods.id"), QStringLiteral("goods.code"), f.GoodsGroupsCond, &ids);
    // Reads a bound the same way as the percentage above: "1500,50" gives 1500.5, while an empty
    // or unreadable field gives 0, which stands for no bound.
    auto number = [](QLineEdit* e) { return e->text().trimmed().replace(u',', u'.').toDouble(); };
    f.MinGoodsGroupSummary = number(EditMinGoodsGroupFilterSummary);
    f.MaxGoodsGroupSummary = number(EditMaxGoodsGroupFilterSummary);
    // Must stay after the last tree condition; lists collected later would not reach the query
    // that Open starts.
    f.IDArr = ids.Lists;
    // Index 0 means no restriction, so such a list adds nothing. A list set to its second entry
    // adds the pair of its type ID and 1.
    for (QComboBox* c : AdvInfoLists)
        if (c->currentIndex() > 0) f.AdvFilters.append({c->property("AdvInfoID").toLongLong(), c->currentIndex()});
    f.AdvFiltersOr = CheckFiltAitWithOR->isChecked();
    // Takes the types of each kind, not just the yes/no ones that have a filter list.
    for (const TAdvInfoTypes& t : ArrAIT) f.AdvInfoIDs << t.ID;
    f.ShowGeneratedInInvoices = CheckShowGeneratedInInvoices->isChecked();
    return f;
}

// Switches the form between searching and idle. The row commands are only switched off here;
// turning them on again depends on rows and access rights and is left to enableCommands, which
// must be called afterwards.
void TOutInvoicesListForm::setControlsEnabled(bool Value)
{
    DocsListEnablePages(Pages, PageData, Value);
    ActionRefresh->setEnabled(Value);
    if (!Value)
        for (QAction* a : {ActionOpenDoc, ActionDelete, ActionSelect, ActionSelectAll, ActionInvert, ActionUnselect,
                           ActionFilterSelected})
            a->setEnabled(false);
}

void TOutInvoicesListForm::Open()
{
    // A request made while a query is running is dropped, not queued; queryDone clears the pointer
    // and so allows the next one.
    if (FThread) return;
    TOutInvoicesListFilter f;
    TOutInvoicesListSQL q;
    // The filter and the SQL are prepared before anything is cleared, so when this fails the
    // previous rows, marks and totals stay on screen.
    try {
        f = MakeFilter();
        q = BuildOutInvoicesListSQL(f, FRates, TPricingRules());
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при генерации запроса по расходным накладным"));
        return;
    }
    // Marks belong to the rows of the previous result and must not carry over to the new one.
    Selection->Clear();
    ActionFilterSelected->setChecked(false);
    // The next assignment destroys the old table, so the grid has to be unbound first.
    Grid->SetDataSet(nullptr);
    FMainTable = std::make_unique<TClientDataSet>();
    thSummary->Clear();
    QNTDocs = 0;
    LastSQL = q.SQL;
    // The thread gets the summary object and adds up the totals while it loads, which is why
    // queryDone shows them without a recount.
    auto* th = new TDBOutInvoicesListThread(FRates, thSummary);
    // The thread fills the table created above. It reports back through two callbacks, rowsLoaded
    // for arriving rows and queryDone for the end of the run.
    DocsListStartQuery(this, th, FMainTable.get(), Selection, q.SQL, q.Params, f.IDArr,
                       QStringLiteral("Сбор данных по реестру расходных документов"), OutInvoicesListFormSection,
                       [this](TDBThread* t) { queryDone(t); }, [this](TDBThread*, bool First) { rowsLoaded(First); },
                       q.OrderFields);
    setControlsEnabled(false);
    // Set before Start, so that the guard at the top sees the query from its first moment and the
    // reset in queryDone cannot be overwritten by a later assignment.
    FThread = th;
    th->Start();
}

TDBThread* TOutInvoicesListForm::LoadingThread() const { return FThread; }

void TOutInvoicesListForm::rowsLoaded(bool First)
{
    // Later batches land in a table that is already bound, so only the first one needs work;
    // repeating it would also pull the user back to the data page.
    if (!First || !FMainTable || !FMainTable->Active()) return;
    DocsListFormatFields(FMainTable.get());
    // Columns are added only while the grid has none, otherwise each new search would append the
    // same set again.
    if (Grid->Columns().Count() == 0) addRateColumns();
    Grid->SetDataSet(FMainTable.get());
    Pages->setCurrentWidget(PageData);
    Grid->setFocus();
}

void TOutInvoicesListForm::queryDone(TDBThread* Th)
{
    // Cleared before anything else, so that a new search is possible even when this one failed.
    FThread = nullptr;
    setControlsEnabled(true);
    if (!DocsListQueryDone(Th, OutInvoicesListFormSection)) {
        // After a failed query the partly filled table is dropped, the grid being unbound first;
        // ShowSummary then finds no table and resets the totals to zero.
        Grid->SetDataSet(nullptr);
        FMainTable.reset();
        ShowSummary(true, true);
        enableCommands();
        return;
    }
    try {
        // The cast relies on Open, which creates this thread class and no other for the callback.
        QNTDocs = static_cast<TDBOutInvoicesListThread*>(Th)->QNTDocs;
        // If rowsLoaded has not bound this table, the grid is set up here with the same steps, so
        // the result is still shown.
        if (Grid->DataSet() != FMainTable.get()) {
            DocsListFormatFields(FMainTable.get());
            if (Grid->Columns().Count() == 0) addRateColumns();
            Grid->SetDataSet(FMainTable.get());
        }
        FMainTable->First();
        // No recount is needed: the totals came from the thread together with the document count
        // taken above.
        ShowSummary(false, true);
        enableCommands();
        Pages->setCurrentWidget(PageData);
        Grid->setFocus();
    } catch (const Exception& e) {
        CreateHintE(e.Message(), windowTitle());
    }
}

void TOutInvoicesListForm::addRateColumns()
{
    DocsListAddColumns(Grid, {{"NUMBER_DOC", "Номер", 60},          {"DATE_DOC", "Дата", 80},
                      {"TIME_DOC", "Время", 50},            {"NAME_DOC_REASON", "Основание", 140},
                      {"NAME_STORAGE", "Склад", 160},       {"NAME_ORGS", "Контрагент", 160},
                      {"SUMMARY_PRICE", "Сумма", 90},       {"SUMMARY_NDS", "НДС", 80},
                      {"SUMMARY_PRICE_SUP", "Закуп.сумма", 90}, {"SUMMARY_MARGIN", "Наценка", 80},
                      {"PERCENT", "% наценки", 60},         {"SUMMARY_SURCHARGE", "Надбавка", 80},
                      {"ROW_CNT", "Строк", 50},             {"DATE_SHIPPING", "Дата отгрузки", 80},
                      {"PAY_DEADLINE", "Оплатить до", 80},  {"NAME_DB_USER", "Пользователь", 100}});
    // A negative rate stands for goods without VAT and is captioned "НДС без"; a rate of 10 gives
    // "НДС 10%".
    for (int r : FRates) {
        const QString n = OutListRateName(r);
        const QString t = QStringLiteral("НДС ") + (r < 0 ? QStringLiteral("без") : QString::number(r) + u'%');
        // Seven columns per rate, so two rates add fourteen. The marker %1 takes the name from
        // OutListRateName, and the results must match the field names of the query. In the
        // captions the bar separates title levels, as in "НДС 10%|Стоимость итого|Закупочная".
        const std::pair<QString, QString> cols[] = {
            {QStringLiteral("SUMMARY_NDS%1_SUP"), QStringLiteral("|Закупочный")},
            {QStringLiteral("SUMMARY_NDS%1"), QStringLiteral("|Продажный")},
            {QStringLiteral("SUMMARY_NDS%1_DIFF"), QStringLiteral("|В бюджет")},
            {QStringLiteral("SUMMARY_GOODS_NDS%1_SUP"), QStringLiteral("|Стоимость итого|Закупочная")},
            {QStringLiteral("SUMMARY_GOODS_NDS%1"), QStringLiteral("|Стоимость итого|Продажная")},
            {QStringLiteral("SUMMARY_GOODS_WO_NDS%1_SUP"), QStringLiteral("|Стоимость без НДС|Закупочная")},
            {QStringLiteral("SUMMARY_GOODS_WO_NDS%1"), QStringLiteral("|Стоимость без НДС|Продажная")}};
        for (const auto& c : cols) DocsListAddRateColumn(Grid, c.first.arg(n), t + c.second);
    }
    DocsListAddAdvColumns(Grid, ArrAIT);
}

void TOutInvoicesListForm::enableCommands()
{
    // The order of the tests matters: there is no table before the first search or after a failed
    // one, and RecordCount is asked only of an open table.
    const bool rows = FMainTable && FMainTable->Active() && FMainTable->RecordCount() > 0;
    for (QAction* a : {ActionSelect, ActionSelectAll, ActionInvert, ActionUnselect, ActionFilterSelected})
        a->setEnabled(rows);
    // Having rows is not enough here: opening and deleting each need their own access right as
    // well.
    ActionOpenDoc->setEnabled(rows && CheckAccessRight(QStringLiteral("OPER:OUT_INVOICES")));
    ActionDelete->setEnabled(rows && CheckAccessRight(QStringLiteral("OPER:OUT_INVOICES:EDIT")));
    ActionSums->setEnabled(true);
    ActionMerge->setEnabled(false);
    ActionLabels->setEnabled(false);
    // These buttons may be absent, so each is tested before use.
    if (SpButtonPrint) SpButtonPrint->setEnabled(CheckAccessRight(QStringLiteral("REPORTS:OUTINVOICESLIST:PRINT")));
    if (BtnCashCheck) BtnCashCheck->setEnabled(rows && CurrentUser().IsAdmin());
    if (BtnExport) BtnExport->setEnabled(rows);
    if (BtnAutomation) BtnAutomation->setEnabled(rows);
}

void TOutInvoicesListForm::ShowSummary(bool DoCalc, bool DoShowResult)
{
    // DoCalc adds up the totals again from the table, as is needed after the marks change; without
    // it the sums already held by thSummary are used. Clearing comes first, so without an open
    // table everything shows as zero.
    if (DoCalc) {
        thSummary->Clear();
        QNTDocs = 0;
        if (FMainTable && FMainTable->Active()) {
            TOutListRowTotals totals(FMainTable.get(), FRates);
            QNTDocs = DocsListRecount(FMainTable.get(), Selection, Grid, totals, *thSummary);
        }
    }
    if (!DoShowResult) return;
    const Currency out = thSummary->GetSummaryOut(), sup = thSummary->GetSummarySup();
    const Currency margin = thSummary->GetSummaryMargin(), surcharge = thSummary->GetSummarySurcharge();
    LabSummary->setText(FormatFloat(QStringLiteral(",#0.00"), out.ToDouble()));
    LabSummaryIn->setText(FormatFloat(QStringLiteral(",#0.00"), sup.ToDouble()));
    QString m = FormatFloat(QStringLiteral(",#0.00"), margin.ToDouble());
    // The percentage is put in front only when both the sale and the purchase sums are non-zero;
    // otherwise the margin stands alone. A margin with a percentage of 25 starts with "(25%)".
    if (out != Currency() && sup != Currency())
        m = u'(' + FormatFloat(QStringLiteral(",0.##"), thSummary->GetSummaryPercent().ToDouble()) + QStringLiteral("%)  ") + m;
    LabSummaryMargin->setText(m);
    QString s = FormatFloat(QStringLiteral(",#0.00"), surcharge.ToDouble());
    if (surcharge != Currency())
        s = u'(' + FormatFloat(QStringLiteral("#.##"), thSummary->GetSummarySurchargePercent().ToDouble()) +
            QStringLiteral("%)  ") + s;
    LabSummarySurcharge->setText(s);
    // Refreshes the detailed summary window if it is already open, but does not bring it up by
    // itself.
    if (thSummary->Visible()) thSummary->ShowSummary(true);
    LabQNTDocs->setText(QString::number(QNTDocs));
    // The average per document: 1000 over 4 documents gives 250. With no documents the division is
    // skipped and zero is shown.
    LabAdvSummary->setText(FormatFloat(QStringLiteral(",#0.00"),
                                       QNTDocs ? Currency::FromDouble(out.ToDouble() / QNTDocs).ToDouble() : 0.0));
}

// The grid test makes this false between the start of a search and its first rows, when the table
// exists but is not bound yet.
bool TOutInvoicesListForm::IsOpened() { return FMainTable && FMainTable->Active() && Grid->DataSet(); }
// The date setters only fill in the filter; the rows stay as they are until Open runs.
void TOutInvoicesListForm::SetMinDate(TDateTime Value) { EditMinDate->SetValue(Value); }
void TOutInvoicesListForm::SetMaxDate(TDateTime Value) { EditMaxDate->SetValue(Value); }
TDateTime TOutInvoicesListForm::GetMinDate() { return EditMinDate->Value(); }
TDateTime TOutInvoicesListForm::GetMaxDate() { return EditMaxDate->Value(); }

// Shows today's cash documents: both dates are set to the current day and the reasons are narrowed
// to the cash ones. The other filters keep their values and still apply.
void TOutInvoicesListForm::OpenCashJournal()
{
    EditMinDate->SetValue(Date());
    EditMaxDate->SetValue(Date());
    if (auto* h = TTreeViewHelper::GetHelperOf<TTreeViewHelperDocReasons>(ListDocReasons, false)) {
        // Earlier checks are removed first, otherwise they would widen the selection beyond the
        // cash reasons.
        h->SetCheckedAll(false);
        h->SelectCashReasons();
    }
    Open();
}

void TOutInvoicesListForm::OpenCurrentDocument()
{
    if (!FMainTable || !FMainTable->Active()) {
        CreateHintW(QStringLiteral("Таблица не открыта"), windowTitle());
        return;
    }
    if (FMainTable->IsEmpty()) return;
    if (!CheckAccessRight(QStringLiteral("OPER:OUT_INVOICES"))) return;
    const int64_t id = FMainTable->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    // Created without a parent, so the document window does not depend on this list and can
    // outlive it.
    QWidget* w = CreateProjectForm(QStringLiteral("TOutInvoiceForm"), nullptr);
    // The document window is reached through its interface, so this code does not need its class;
    // if creation gave nothing, the cast also yields null and the call is skipped.
    if (auto* o = dynamic_cast<IInterfaceOpen*>(w)) o->Open(0, id);
    if (w) {
        w->show();
        w->activateWindow();
    }
}

// Returns true only after a successful deletion; having no rows, a refusal or an error gives
// false. With Confirm off the question is skipped.
bool TOutInvoicesListForm::DeleteDocuments(bool Confirm)
{
    if (!DocsListCheckRows(FMainTable.get(), windowTitle())) return false;
    QList<qint64> ids = Selection->GetSelectionIDInt64Arr();
    if (Confirm) {
        QString q = QStringLiteral("Вы хотите удалить ");
        if (!ids.isEmpty())
            q += QStringLiteral(" расходные накладные");
        else
            q += QStringLiteral(" расходную накладную\r\n от ") + FMainTable->FieldByName(QStringLiteral("DATE_DOC"))->DisplayText() +
                 QStringLiteral(" № ") + FMainTable->FieldByName(QStringLiteral("NUMBER_DOC"))->AsString() +
                 QStringLiteral("\r\nСклад: ") + FMainTable->FieldByName(QStringLiteral("NAME_STORAGE"))->AsString() + u'?';
        if (GetConfirm(q) != 1) return false;
    }
    // Filled in after the question, because an empty list is what selects the wording for a single
    // document. With no marks the current row is deleted.
    if (ids.isEmpty()) ids << FMainTable->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    const TOutListDeleteHost host = DocsListProgramHost();
    QString err;
    {
        // The inner block ends the wait notice before any message is shown.
        TMyWaitOpening wait(QStringLiteral("Идет удаление"), this, this);
        err = DeleteOutInvoices(DM()->FibDB(), ids, host);
    }
    if (!err.isEmpty()) {
        CreateHintE(err, QStringLiteral("Ошибка при удалении расходной накладной!"));
        return false;
    }
    // qint64 and int64_t can be different types on some platforms, and a QList of one does not
    // convert to a QList of the other, so the IDs are copied one by one.
    QList<int64_t> docs;
    for (qint64 id : ids) docs << id;
    // Reached only when the deletion reported no error; the balances are requested for just these
    // documents.
    SetGoodsBalancesThreaded(DM()->FibDB(), {}, false, docs);
    // The deleted rows stay in the loaded table and in the totals until the search is run again,
    // hence the advice in the message.
    CreateHintI(QStringLiteral("Накладная удалена!\rДля обновления информации нажмите кнопку \"Обновить\"!"), windowTitle());
    return true;
}

bool TOutInvoicesListForm::FindByBarcode(const QString& Code)
{
    // The document kind passed here limits the lookup to outgoing invoices.
    return DocsListFindByBarcode(FMainTable.get(), Code, idtOutInvoices, windowTitle());
}

void RegisterOutInvoicesListForm()
{
    RegisterProjectForm(
        QStringLiteral("TOutInvoicesListForm"),
        [](QObject* owner) -> QObject* { return new TOutInvoicesListForm(qobject_cast<QWidget*>(owner)); },
        QStringLiteral("REPORTS:OUTINVOICESLIST"));
}
