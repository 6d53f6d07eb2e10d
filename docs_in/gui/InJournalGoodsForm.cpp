/*
 * Builds and runs the journal of incoming goods on top of TGoodsJournalForm, which supplies the
 * shared filters, grid handling and query start. The constructor creates the toolbar, the grid and
 * the filter pages; Open() reads the controls into a filter, builds the SQL and starts a
 * TInJournalGoodsThread, whose callbacks show rows in FTable. Commands on the current row,
 * printing and export scripts then use that table together with the filter controls. The reference
 * pointers and tree helpers set while the pages are built are shared by Filter(), Print() and
 * RunExportScript(), so the pages must exist before any of these is called.
 */
#include "docs_in/gui/InJournalGoodsForm.h"

#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "core/Rational.h"
#include "core/gui/MenuUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/PartnerForms.h"
#include "core/gui/Prompts.h"
#include "core/gui/ToolbarHelper.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "datamodule/SqlFragments.h"
#include "datamodule/Statements.h"
#include "docs_common/ContractsForm.h"
#include "docs_common/DocsListWidgets.h"
#include "docs_common/EmptyDateEdit.h"
#include "goods/Summary.h"
#include "goods/gui/BatchRowActions.h"
#include "goods/gui/GridColumns.h"
#include "goods/gui/NNVariantsFrame.h"
#include "goods/gui/QuantityDialogs.h"
#include "gridviews/IDArray.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/TreeViewHelper.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/RefElementUsers.h"
#include "refbooks/gui/ComboEdit.h"
#include "reports/manager/RepoManager.h"
#include "scripting/MyFastScript.h"
#include "settings/RightRows.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "settings/Rights.h"
#include "settings/UserProgram.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// The same string names the form for the base class, the export script button and the
// registration, so these change together.
const char* const kInJournalGoodsFormClass = "TInJournalGoodsForm";
const char* const kNotOpen = "Таблица не открыта";

// The designed columns, in their order.
const std::pair<const char*, const char*> kInJournalGoodsFormColumns[] = {
    {"CODE_GOODS", "Код"}, {"ID_CARDS", "№ Карт."}, {"DATE_DOC_II", "Дата"}, {"TIME_DOC_II", "Время"},
    {"NUMBER_DOC_II", "№ Накл."}, {"NUMBER_DOC_ORGS_II_SUP", "№ накл. поставщика"}, {"NAME_GOODS", "Наименование"},
    {"QUANTITY_STRING", "Кол-во"}, {"PRICE", "Цена|Учетная"}, {"PRICE_OUT", "Цена|Продажи"},
    {"PRICE_CARDS", "Цена|Закупки"}, {"NAME_STORAGE", "СКЛАД (торг.точка)|Наименование"},
    {"ID_STORAGE_II", "СКЛАД (торг.точка)|ID"}, {"NAME_ORG", "Контрагент|Наименование"},
    {"ID_ORGS_II", "Контрагент|ID"}, {"SUMMARY_PRICE", "На сумму|Учетная"}, {"SUMMARY_PRICE_OUT", "На сумму|Продажи"},
    {"SUMMARY_SUP", "На сумму|Закупки"}, {"NAME_DOC_REASON", "Основание"}, {"SERIA_CARDS", "Серия"},
    {"NAME_USER", "Пользователь"}, {"SHELF_LIFE_CARDS", "Срок годн."}, {"NDS", "НДС%|Учет."},
    {"NDS_OUT", "НДС%|Продажи"}, {"NDS_CARDS", "НДС%|Закуп."}, {"NAME_PRODUCER", "Производитель"},
    {"ARTICLE_GOODS", "Артикул"}, {"NAME_BSL", "Забраковка|Письмо"}, {"PARAM_BS", "Забраковка|Основание"},
    {"DATE_DOC_BSL", "Забраковка|Дата"}, {"NAME_BS", "Забраковка|Наим. в забракованных"},
    {"TYPENAME_BS", "Забраковка|Тип поиска"}, {"SERIA_BS", "Забраковка|Серия в браке"}, {"abc", "ABC"},
    {"abc_storage", "ABC - склад"}, {"NAME_CONSIGNOR", "Грузоотправитель"}, {"isliveneed_GOODS", "ЖНВЛС"},
    {"IsNarcotic_GOODS", "Наркотические"}, {"IsRECEPTED_GOODS", "Рецептурные"}, {"ISFLOATBARCODE_GOODS", "Весовые"},
    {"DATE_DOC_CARDS", "Дата поставки"}, {"PRICE_RP", "Цена реестра"},
    {"PRICE_REGISTRY_CARDS", "Цена реестра в накл.пост."}, {"PERCENT_FIRST", "% наценки от произв."},
    {"MAXPRICE_OUT", "Макс. цена"}, {"MAXPRICE_OUT_REG", "Макс.цена от реестра"}, {"INFO_ORG_II", "Кому -доп-но"},
    {"MNN_GOODS", "Международное наименование"}, {"GOODS_GROUPS_CODE", "Кодовые группы"},
    {"NAME_ORG_II_SUP", "Поставщик"}, {"INFO_REASON_II", "Основание - доп-но"},
    {"INFO_REASON_II_SUP", "Основание (поставщик) - доп-но"}, {"VCODE_GOODS", "Код вида продукции"},
    {"info_preq_ii", "Заявка|Данный документ"}, {"info_preq_ii_sup", "Заявка|первичный документ"},
    {"IN_CONTRACT_TEXT", "Договор с поставщиком"}, {"BlockIsEnabled", "Блокировка (карантин)"},
    {"BARCODE_CARDS", "Штрихкод в карточке"}, {"GTIN_CARDS", "GTIN в карточке"}, {"LITRES_GOODS", "Алкоголь|Литраж"},
    {"Litres_VOLUME", "Алкоголь|Объем"},
};

// A reference that was not set counts as 0, the id that stands for "nothing chosen" in scripts and
// print variables.
int64_t refID(TznRefElement* r) { return r ? r->IDInt() : 0; }
}  // namespace

TInJournalGoodsForm::TInJournalGoodsForm(QWidget* Parent)
    : TGoodsJournalForm(Parent, kInJournalGoodsFormClass, QStringLiteral("Журнал регистрации приходов"), "DATE_SHIPPING_II", "PRICE_OUT",
                        "NDS_OUT")
{
    FNotOpenReport = QString::fromUtf8(kNotOpen);
    // Contract choice and the yes/no question are kept as functions, so the dialogs can be
    // replaced without touching the commands. The leading true is fixed here; the callers give
    // only the current contract and the counterparty.
    ChooseContract = [](int64_t Current, int64_t IDOrg) { return SelectContractIn(true, IDOrg, Current); };
    Confirm = [](const QString& Question) { return GetConfirm(Question) == 1; };
    // A failure while building is shown as a message and does not leave the constructor, so the
    // code that creates the window gets an object and no exception.
    try {
        thSummary = std::make_unique<TSummary>(this, windowTitle());
        buildToolBar();
        buildPages();
        Pages->setCurrentIndex(1);
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при создании формы"));
    }
}

TInJournalGoodsForm::~TInJournalGoodsForm() = default;

void TInJournalGoodsForm::buildToolBar()
{
    auto* bar = addToolBar(QStringLiteral("Журнал"));
    bar->setObjectName(QStringLiteral("ToolBar"));
    bar->setMovable(false);
    ActionOpen = bar->addAction(QStringLiteral("Открыть"), this, [this] { Open(); });
    ActionOpen->setObjectName(QStringLiteral("SpButtonRefresh"));
    ActionOpen->setToolTip(QStringLiteral("Открыть/обновить"));
    ActionDocument = bar->addAction(QStringLiteral("Накладная"), this, [this] { OpenDocument(); });
    ActionDocument->setObjectName(QStringLiteral("SpButtonChange"));
    ActionDocument->setToolTip(QStringLiteral("Открыть документ"));
    // Both conditions are evaluated once, while the toolbar is built: TInInvoiceForm has to be
    // registered by then, and the user needs the right to invoices. Otherwise the button is
    // hidden, whereas printing without its right is only greyed out.
    ActionDocument->setVisible(FindProjectFormClass(QStringLiteral("TInInvoiceForm")) &&
                               CheckAccessRight(QStringLiteral("OPER:IN_INVOICES")));
    ActionPrint = bar->addAction(QStringLiteral("Печать"), this, [this] { Print(); });
    ActionPrint->setObjectName(QStringLiteral("SpButtonPrint"));
    ActionPrint->setEnabled(CheckAccessRight(QStringLiteral("REPORTS:INJOURNALGOODS:PRINT")));
    QAction* sums = bar->addAction(QStringLiteral("Суммы"), this, [this] { thSummary->ShowSummary(true); });
    sums->setObjectName(QStringLiteral("ToolButton1"));
    sums->setToolTip(QStringLiteral("Дополнительные суммы"));
    // Export scripts of the shop's settings; the last one used is the default.
    BtnScripts = DocsListScriptsButton(bar, this, QStringLiteral("export_journalinput_scripts"), QString::fromLatin1(kInJournalGoodsFormClass),
                                       QStringLiteral("BtnScripts"), QStringLiteral("Скрипты экспорта"),
                                       [this](QAction* Item) { RunExportScript(Item); }, PMExport);
    addBadSeriesButton(bar);
    // Created last, when the bar already holds its buttons.
    new TToolbarHelper(bar);
}

// Runs one export script on the loaded table and returns what runTableScript reports. The base
// class sets the common variables first, and this method adds the filters that only this journal
// has.
bool TInJournalGoodsForm::RunExportScript(QAction* Item)
{
    return runTableScript(Item, true, [&](TMyFastScript& script, QObject*) {
        setCommonScriptVariables(script, Item);
        auto str = [&](const char* n, const QString& v) { script.SetVariable(QString::fromLatin1(n), QStringLiteral("String"), v); };
        auto id = [&](const char* n, TznRefElement* r) {
            script.SetVariable(QString::fromLatin1(n), QStringLiteral("int64"), Variant(refID(r)));
        };
        // Two names carry one value, so a script may use either. With counterparty 42 chosen,
        // VarAgent and VarOrg are both 42; with none chosen both are 0.
        for (const char* n : {"VarAgent", "VarOrg"}) id(n, FOrgRef);
        for (const char* n : {"VarAgentName", "VarOrgName"}) str(n, EditOrg->text());
        for (const char* n : {"VarAgent2", "VarConsignor"}) id(n, FConsignorRef);
        for (const char* n : {"VarAgent2Name", "VarConsignorName"}) str(n, EditConsignor->text());
        str("VARParentOrgList", FParentOrgsHelper->GetCheckedIDsAsString());
        str("VARParentOrgNameList", FParentOrgsHelper->GetCheckedNamesAsString());
    });
}

// Creates the grid, the data page and then the filter pages, filling the member pointers on the
// way. Filter() reads these controls without null checks, so a control removed here must be
// removed there as well.
void TInJournalGoodsForm::buildPages()
{
    makeGrid();
    addDataPageWithTotals("Итого в стоимости продажи:");

    // "Общие"
    const TFilterColumns general = addFilterPage(QStringLiteral("Общие"));
    QWidget* common = general.Page;
    QFormLayout *left = general.Left, *right = general.Right;
    addPeriodRows(common, left, InJournalGoodsOrderItems());
    // Stores the new editor in the member passed by reference and also returns it, so one addRow
    // call both creates and places it. InitComboEdit may be called for that member only
    // afterwards.
    auto ref = [&](TznComboEdit*& e, const char* name, QWidget* parent) {
        e = new TznComboEdit(parent);
        e->setObjectName(QString::fromLatin1(name));
        e->setMinimumWidth(240);
        return e;
    };
    left->addRow(QStringLiteral("-грузоотправитель"), ref(EditConsignor, "EditConsignor", common));
    FConsignorRef = InitComboEdit(EditConsignor, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsInOrgs"));
    addUserAndProducerRows(common, left);
    EditInContract = addContractRow(common, left, "EditInContract", "EditInContractButton", [this] { ChooseInContract(); });
    // For this and the other combos the item position is the filter value: Filter() reads 0 for
    // "Все", 1 and 2 for the rest. New items belong at the end unless the query builder changes
    // too.
    EditDivNum = newCombo(common, "EditDivNum", {"Все", "Без деления", "Делимые товары"});
    right->addRow(QStringLiteral("-делимые товары"), EditDivNum);
    EditInfoPreq = newCombo(common, "EditInfoPreq", {"Все", "Непустые", "Пустые"});
    right->addRow(QStringLiteral("-заявка"), EditInfoPreq);
    addGoodsFlagRows(common, right);
    EditFilterIsMarking = newCombo(common, "EditFilterIsMarking", {"Все", "Маркируемые", "Все, кроме маркируемых"});
    right->addRow(QStringLiteral("-маркировка"), EditFilterIsMarking);
    EditFilterLitres = newCombo(common, "EditFilterLitres", {"Все", "Имеется литраж", "Литраж не указан"});
    right->addRow(QStringLiteral("- литраж в справочнике товаров"), EditFilterLitres);

    // "Контрагенты", "Поставщики"
    auto orgPage = [&](TznComboEdit*& edit, const char* editName, QTreeWidget*& list, const char* listName,
                       const char* title, TznRefElement*& r) {
        // Builds one page with a reference editor above a check tree and hands back three results
        // through its reference parameters: the editor, the tree and the reference object. The
        // page is not yet a tab; the caller adds it later.
        auto* page = new QWidget(Pages);
        auto* fl = new QFormLayout(page);
        fl->addRow(QString::fromUtf8(title), ref(edit, editName, page));
        r = InitComboEdit(edit, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsInOrgs"));
        fl->addRow(newTree(list, listName, page));
        return page;
    };
    QWidget* orgs = orgPage(EditOrg, "EditOrg", ListOrgs, "ListOrgs", "Контрагенты", FOrgRef);
    QWidget* suppliers = orgPage(EditSupplier, "EditSupplier", ListSuppliers, "ListSuppliers", "Поставщики", FSupplierRef);
    // The helpers wrap the trees, so they can be made only after orgPage has created them.
    FOrgsHelper = new TTreeViewHelperSuppliers(ListOrgs);
    FSuppliersHelper = new TTreeViewHelperSuppliers(ListSuppliers);
    addStandardPages(QStringLiteral("FilterIsInDocReason"), {FOrgsHelper, FSuppliersHelper});
    // The two pages were built earlier but become tabs only now, which puts them behind the pages
    // that addStandardPages adds.
    Pages->addTab(orgs, QStringLiteral("Контрагенты"));
    Pages->addTab(suppliers, QStringLiteral("Поставщики"));
}

// Builds the grid with its columns, row colours and context menu. Some menu actions are kept in
// members because other methods or outside callers change their state later.
void TInJournalGoodsForm::makeGrid()
{
    buildGrid(kInJournalGoodsFormColumns,
              [](const QString& f) {
                  // The first match wins, so the exact name has to precede the prefix that also
                  // fits it: NAME_GOODS gets 260, NAME_ORG 180, INFO_ORG_II 180, ID_CARDS and
                  // NDS_OUT 50, and PRICE falls through to 80.
                  return f == QLatin1String("NAME_GOODS")                                            ? 260
                         : f.startsWith(QLatin1String("NAME")) || f.contains(QLatin1String("INFO")) ? 180
                         : f.startsWith(QLatin1String("ID_")) || f.startsWith(QLatin1String("NDS")) ? 50
                                                                                                     : 80;
              },
              QStringLiteral("ID"));
    // The settings may be absent, so each colour below has a fixed fallback for a null pointer.
    TAppIniFile* l = AppIniFile();
    Grid->SetShowColumnProperty(QStringLiteral("SELECTED"), QString(), l ? l->ColorSelected() : TColor(0x800000),
                                l ? l->ColorSelectedBG() : TColor(0xC8FFFF), false);
    Grid->SetShowColumnProperty(QStringLiteral("MAX_PERCENT"), QString(),
                                l ? l->ColorCenaProducerToCenaReestr() : TColor(0x808000), clNone, false);
    // The key is looked up again by the cell handler below; both spellings must stay equal or
    // blocked rows lose their colours.
    Grid->SetShowColumnProperty(QStringLiteral("ININVOICESROWSBLOCK"), QString(),
                                l ? l->ColorInInvoicesRowsBlock() : clNone,
                                l ? l->ColorInInvoicesRowsBlockBG() : TColor(0xC0C0C0), false);
    // Replaces the grid's cell handler. The common colours are applied first and the quarantine
    // colours after them, so a blocked row shows the latter where both set a value. The block
    // field is looked up softly: a missing or null field, or a value other than 1, leaves the cell
    // as it was.
    Grid->OnGetCellParams = [this](TznDBGrid*, TField* f, TCellFont& font, TColor& bg, bool) {
        getCellParams(f, font, bg);
        if (f && tableReady())
            if (TField* b = FTable->FindField(QStringLiteral("BLOCKISENABLED")); b && !b->IsNull() && b->AsInteger() == 1)
                Grid->ShowColumnProperties().GetValue(QStringLiteral("ININVOICESROWSBLOCK"), f, bg, font);
    };
    auto* popup = new QMenu(Grid);
    // "Выбрать" works only once a caller shows and enables it.
    NViborNakl = popup->addAction(QStringLiteral("Выбрать"), this, [this] { ChooseRow(); });
    NViborNakl->setObjectName(QStringLiteral("NViborNakl"));
    NViborNakl->setShortcut(QKeySequence(Qt::Key_F2));
    NViborNakl->setVisible(false);
    // Hiding and disabling go together, and keyPressEvent tests both before it lets Enter choose a
    // row. A caller that wants the choice has to switch on both.
    NViborNakl->setEnabled(false);
    NviborNaklDEC = popup->addSeparator();
    NviborNaklDEC->setVisible(false);
    popup->addAction(QStringLiteral("Открыть данный документ"), this, [this] { OpenDocument(); })
        ->setObjectName(QStringLiteral("NNaklad"));
    ActionInInvoicesRowsBlock = popup->addAction(QStringLiteral("Заблокировать/снять блок (Карантин)"), this,
                                                 [this] { ToggleBlock(); });
    ActionInInvoicesRowsBlock->setObjectName(QStringLiteral("ActionInInvoicesRowsBlock"));
    ActionInInvoicesRowsBlock->setToolTip(ActionInInvoicesRowsBlock->text());
    // The right is read once, when the menu is built; ToggleBlock itself does not test it again.
    ActionInInvoicesRowsBlock->setEnabled(CheckAccessRight(QStringLiteral("REPORTS:ININVOICESROWSBLOCK:EDIT")));
    popup->addSeparator();
    popup->addAction(QStringLiteral("Фильтр периода"), QKeySequence(Qt::CTRL | Qt::Key_D), this, [this] { PeriodFilter(); });
    popup->addSeparator();
    addSelectionItems(popup);
    setGridPopup(popup);
}

// ---- filters and the query

TInJournalGoodsFilter TInJournalGoodsForm::Filter() const
{
    TInJournalGoodsFilter F;
    // The base class fills the filters common to the goods journals; the lines below add those
    // that exist only here.
    readCommonFilter(F);
    F.IsMarking = EditFilterIsMarking->currentIndex();
    // Without a data module or its settings the flag is true; otherwise the stored setting
    // decides.
    F.MarkingIfHasMarks = !DM() || !DM()->Ini() || DM()->Ini()->MDLPIsMarkingIfHasMarks();
    F.InfoPreq = EditInfoPreq->currentIndex();
    F.DivNum = EditDivNum->currentIndex();
    F.Litres = EditFilterLitres->currentIndex();
    refFilter(FOrgRef, EditOrg, F.IDOrg, F.NameOrg);
    refFilter(FSupplierRef, EditSupplier, F.IDSupplier, F.NameSupplier);
    refFilter(FConsignorRef, EditConsignor, F.IDConsignor, F.NameConsignor);
    // Counterparties and suppliers filter when some but not all are checked.
    TIDArray ids;
    // A tree with nothing checked and a tree with everything checked both mean "no restriction".
    // Of five suppliers, two checked give a condition, while none or all five give no SQL text.
    auto some = [](TTreeViewHelper* h) { return h && h->CheckedCount() > 0 && !h->CheckedAll(); };
    // Counterparties are matched against the invoice's organisation and suppliers against that of
    // the goods card, so the two trees can restrict the same row independently. One ids object is
    // passed to both calls and on to readTreeFilter, so all three must go on sharing it.
    if (some(FOrgsHelper)) F.OrgsCondition = FOrgsHelper->GenCheckedSQL(QStringLiteral("ii.id_orgs"), &ids);
    if (some(FSuppliersHelper)) F.SuppliersCondition = FSuppliersHelper->GenCheckedSQL(QStringLiteral("cards.id_orgs"), &ids);
    readTreeFilter(F, ids, "ii.id_storage", "ii.id_doc_reasons");
    return F;
}

void TInJournalGoodsForm::Open()
{
    // A second call during a load does nothing, which keeps one query at a time working for this
    // window.
    if (FRunning) return;
    // Cleared before the query is built, so the old selection is gone even when building the SQL
    // fails below.
    FSelection->Clear();
    TInJournalGoodsFilter F;
    TJournalSQL Q;
    try {
        F = Filter();
        // A zero date means no lower limit and is left alone. Any other date may be moved by
        // CorrectMinDateSeeDoc, and the result is written back to the editor so that the user sees
        // the period really queried.
        if (F.MinDate != 0) {
            F.MinDate = TDMLookups(DM()).CorrectMinDateSeeDoc(F.MinDate);
            EditMinDate->SetValue(F.MinDate);
        }
        // Uses the corrected F, so this has to stay after the date adjustment. The old rows are
        // still untouched here, and an error ends the method before a thread exists.
        Q = BuildInJournalGoodsSQL(F, &TGoodsJournalForm::fieldsSQL, goodsGroupColumns());
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при генерации запроса по журналу приходов"));
        return;
    }
    auto* th = new TInJournalGoodsThread(true);
    th->AddCalcFields();
    th->SetQuery(Q, F.IDLists);
    // Two callbacks follow the thread: one for its end and one for rows to show, where First tells
    // the first call from later ones. The downcast holds because the thread passed here is the
    // TInJournalGoodsThread created above.
    startQuery(
        th, QStringLiteral("Просмотр журнала приходов"),
        [this](TJournalQueryThread* t) { threadDone(static_cast<TInJournalGoodsThread*>(t)); },
        [this](TJournalQueryThread*, bool First) { showRows(First, {{"BlockIsEnabled", "V; ; ;"}}, QStringLiteral(",0.00;; ;")); });
}

void TInJournalGoodsForm::threadDone(TInJournalGoodsThread* Th)
{
    try {
        // The formats repeat those of the row callback in Open(). Change both together, or the
        // columns would look different once the load ends.
        showLoad(Th, {{"BlockIsEnabled", "V; ; ;"}}, QStringLiteral(",0.00;; ;"));
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при завершении запроса по картотеке"));
    }
}

// ---- keys

void TInJournalGoodsForm::keyPressEvent(QKeyEvent* e)
{
    // Typed text is offered to the search first; a key it takes goes no further, so Enter reaches
    // the row choice only when the search declines it.
    if (searchKey(e->text())) return;
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && NViborNakl->isVisible() && NViborNakl->isEnabled()) {
        ChooseRow();
        return;
    }
    QMainWindow::keyPressEvent(e);
}

// ---- commands

void TInJournalGoodsForm::ChooseRow()
{
    // Filled by the lambda below as a side effect, while its return value says whether a receiver
    // was found. dest and quantity are used only after chooseRowQuantity has returned true.
    IInterfaceInJournalGoodsRowDestination* dest = nullptr;
    TRational quantity;
    if (chooseRowQuantity(QStringLiteral("Таблица в журнале приходов не открыта или пуста"),
                          QStringLiteral("Не найдена форма, в которую можно поместить данные из журнала приходов"),
                          [&] {
                              FindInJournalGoodsRowDestination(dest);
                              return dest != nullptr;
                          },
                          quantity))
        dest->SetRowFromInJournalGoods(quantity, FTable->FieldByName(QStringLiteral("ID"))->AsLargeInt());
}

// The document is opened by the invoice id in ID_IN_INVOICES, not by the row's own ID, which
// ChooseRow sends.
void TInJournalGoodsForm::OpenDocument() { openRowDocument("TInInvoiceForm", "ID_IN_INVOICES"); }

void TInJournalGoodsForm::ToggleBlock()
{
    // Closed and empty tables are told apart for the message, and neither reaches the switch,
    // which needs a current row.
    if (!TableOpen()) {
        CreateHintW(QString::fromUtf8(kNotOpen));
        return;
    }
    if (FTable->IsEmpty()) {
        CreateHint(QStringLiteral("Таблица пуста"));
        return;
    }
    ToggleInInvoicesRowBlock(FTable.get(), Confirm);
}

// Keeps the contract id and its readable text in step, so code that changes the contract should go
// through here and not assign FID_Contracts directly.
void TInJournalGoodsForm::SetID_Contracts(int64_t Value)
{
    FID_Contracts = Value;
    EditInContract->setText(contractText("in_orgs_contracts", Value));
}

void TInJournalGoodsForm::ChooseInContract()
{
    if (!ChooseContract) return;
    // Offers contracts for the counterparty chosen on its own page; with none chosen the dialog
    // receives 0.
    const int64_t id = ChooseContract(FID_Contracts, refID(FOrgRef));
    try {
        SetID_Contracts(id);
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
}

void TInJournalGoodsForm::Print()
{
    // Asks only for an open table, so a journal that loaded without rows can be printed.
    if (!TableOpen()) {
        CreateHintW(QStringLiteral("Данные не открыты"));
        return;
    }
    TRepoManager rm(this);
    rm.GroupName = QStringLiteral("Журнал регистрации приходов");
    rm.DataSet = FTable.get();
    // Must be set before Execute, since the manager calls back for the variables. They are read
    // from the controls at that moment, so filters edited since the last Open() are printed as
    // they now stand.
    rm.OnNeedData = [this](TRepoManager* m) {
        setCommonPrintVariables(m);
        auto set = [m](const char* n, const Variant& v) { m->SetVariable(QString::fromLatin1(n), v); };
        // Writes a tree as a pair of variables, checked ids and checked names. A missing helper
        // gives two empty strings, so both variables are still defined for the report.
        auto tree = [&](const char* ids, const char* names, TTreeViewHelper* h) {
            set(ids, h ? h->GetCheckedIDsAsString() : QString());
            set(names, h ? h->GetCheckedNamesAsString() : QString());
        };
        set("VARORG", Variant(refID(FOrgRef)));
        set("VARORG_NAME", EditOrg->text());
        tree("VARORGLIST", "VARORGNameList", FOrgsHelper);
        set("VARSUPPLIER", Variant(refID(FSupplierRef)));
        set("VARSUPPLIER_NAME", EditSupplier->text());
        tree("VARSUPPLIERLIST", "VARSUPPLIERNameList", FSuppliersHelper);
        set("VARCONSIGNOR", Variant(refID(FConsignorRef)));
        set("VARCONSIGNOR_NAME", EditConsignor->text());
        tree("VARParentOrgList", "VARParentORgNameList", FParentOrgsHelper);
    };
    rm.Execute(0);
}

// ---- registration

void RegisterInJournalGoodsForm()
{
    static const TRightRow rights[] = {
        {"REPORTS:INJOURNALGOODS", "Журнал приходов", "Доступ к аналитической форме \"Журнал приходов\""},
        {"REPORTS:INJOURNALGOODS:PRINT", "Журнал приходов: печать", "Доступ к печати из формы \"Журнал приходов\""},
    };
    // The rights are registered beside the form, and their keys must match the strings tested in
    // the factory below and in buildToolBar.
    RegisterRightRows(rights);
    // The window checks its right itself: a caller that forgot gets the
    // user's warning and no window.
    RegisterProjectForm(
        QString::fromLatin1(kInJournalGoodsFormClass),
        [](QObject* owner) -> QObject* {
            if (!CheckAccessRight(QStringLiteral("REPORTS:INJOURNALGOODS"))) {
                CurrentUser().ShowWarning();
                return nullptr;
            }
            // An owner that is not a widget turns into null here, and the window is then created
            // without a parent.
            return new TInJournalGoodsForm(qobject_cast<QWidget*>(owner));
        },
        QStringLiteral("REPORTS:INJOURNALGOODS"));
}
