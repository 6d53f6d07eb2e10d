/*
 * Shows a journal of goods sold, with pages of filters, a grid of rows with totals, and commands
 * that print the rows, run scripts over them or pass one to another window. Open reads the
 * controls into a filter record, builds the query text from it and starts a background thread,
 * whose partial and final results go to the grid in the same formats. Much of the machinery, such
 * as the table, the selection and the common filters, is reached through the base class
 * TGoodsJournalForm. The tool bar and pages are built once in the constructor, and registration
 * refuses to create the window for a user without the right to it.
 */
#include "docs_out/gui/OutJournalGoodsForm.h"
#include "docs_common/DocsListWidgets.h"

#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/DataFolder.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/LogFile.h"
#include "core/Parsers.h"
#include "core/StrUtils.h"
#include "core/Timing.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/GraphicsUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/Prompts.h"
#include "core/gui/ToolbarHelper.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "datamodule/SqlFragments.h"
#include "datamodule/Statements.h"
#include "docs_common/EmptyDateEdit.h"
#include "goods/Summary.h"
#include "goods/gui/BatchRowActions.h"
#include "goods/gui/GridColumns.h"
#include "goods/gui/NNVariantsFrame.h"
#include "docs_out/gui/ContractsOutForm.h"
#include "goods/gui/QuantityDialogs.h"
#include "gridviews/IDArray.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/TreeViewHelper.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/RefElementUsers.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/gui/OrgsTools.h"
#include "scripting/MyFastScript.h"
#include "core/gui/MenuUtils.h"
#include "settings/RightRows.h"
#include "settings/MyDBIniFile.h"
#include "reports/manager/RepoManager.h"
#include "settings/AppIniFile.h"
#include "settings/Rights.h"
#include "settings/UserProgram.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Serves as the name under which the window is registered, the name given to the base class and
// the one passed to the script button. These uses must agree, so it is kept in one place.
const char* const kOutJournalGoodsFormClass = "TOutJournalGoodsForm";
const char* const kNotOpen = "Таблица не открыта";

// The designed columns, in their order.
const std::pair<const char*, const char*> kOutJournalGoodsFormColumns[] = {
    {"CODE_GOODS", "Код"}, {"ID_CARDS", "№ Карт."}, {"DATE_DOC_OI", "Дата"}, {"TIME_DOC_OI", "Время"},
    {"NUMBER_DOC_OI", "№ Накл."}, {"NAME_GOODS", "Наименование"}, {"QUANTITY_STRING", "Кол-во"},
    {"PRICE", "Цена|Прод."}, {"PRICE_OUT_IIR", "Цена|Прод. в карточке"}, {"PRICE_IIR", "Цена|Учетная"},
    {"PRICE_CARDS", "Цена|Закуп."}, {"NAME_STORAGE", "СКЛАД (торг.точка)|Наименование"},
    {"ID_STORAGE_II", "СКЛАД (торг.точка)|ID"}, {"NAME_ORG", "Контрагент|Наименование"},
    {"ID_ORGS_OI", "Контрагент|ID"}, {"SUMMARY_PRICE", "На сумму|Прод."}, {"SUMMARY_OUT", "На сумму|Прод. в карточке"},
    {"SUMMARY_IN", "На сумму|Учетн."}, {"SUMMARY_SUP", "На сумму|Закуп."}, {"NAME_DOC_REASON", "Основание"},
    {"SERIA_CARDS", "Серия"}, {"NAME_USER", "Пользователь"}, {"SHELF_LIFE_CARDS", "Срок годн."},
    {"NDS", "НДС%|факт."}, {"NDS_OUT_IIR", "НДС%|прод. в приходе"}, {"NDS_IIR", "НДС%|приход."},
    {"NDS_CARDS", "НДС%|закуп."}, {"NAME_PRODUCER", "Производитель"}, {"ARTICLE_GOODS", "Артикул"},
    {"NAME_BSL", "Забраковка|Письмо"}, {"PARAM_BS", "Забраковка|Основание"}, {"DATE_DOC_BSL", "Забраковка|Дата"},
    {"NAME_BS", "Забраковка|Наим. в забракованных"}, {"TYPENAME_BS", "Забраковка|Тип поиска"},
    {"SERIA_BS", "Забраковка|Серия в браке"}, {"abc", "ABC"}, {"abc_storage", "ABC - склад"},
    {"NUMBER_DOC_ORGS_II_SUP", "№ накл. поставщика"}, {"NAME_CONSIGNEE", "Грузополучатель"},
    {"isliveneed_GOODS", "ЖНВЛС"}, {"ISNARCOTIC_GOODS", "Наркотические"}, {"ISRECEPTED_GOODS", "Рецептурные"},
    {"ISFLOATBARCODE_GOODS", "Весовые"}, {"DATE_DOC_CARDS", "Дата поставки"}, {"PRICE_RP", "Цена реестра"},
    {"PRICE_REGISTRY_CARDS", "Цена реестра в накл.пост."}, {"PERCENT_FIRST", "% наценки от произв."},
    {"MAXPRICE_OUT", "Макс. цена"}, {"MAXPRICE_OUT_REG", "Макс.цена от реестра"},
    {"MAXPERCENT", "Макс. % наценки (справ.)"}, {"INFO_ORG_II_SUP", "Кому -доп-но"},
    {"MNN_GOODS", "Международное наименование"}, {"GOODS_GROUPS_CODE", "Кодовые группы"},
    {"NAME_ORG_II", "Поставщик"}, {"INFO_REASON_II", "Основание - доп-но"},
    {"INFO_REASON_II_SUP", "Основание (поставщик)- доп-но"}, {"VCODE_GOODS", "Код вида продукции"},
    {"info_preq_oi", "Заявка|в расходе"}, {"info_preq_ii", "Заявка|в приходе"},
    {"info_preq_ii_sup", "Заявка|в первичном приходе"}, {"OUT_CONTRACT_TEXT", "Договор с покупателем"},
    {"ISMARKING_CARDS", "Маркируется"}, {"INDIVIDUAL_ORDER_CARDS", "Индивидуальный заказ"},
    {"BARCODE_CARDS", "Штрихкод в карточке"}, {"GTIN_CARDS", "GTIN"}, {"CASH_SESSION_OI", "Касса|Сессия"},
    {"CASH_SERIAL_NUM_OI", "Касса|Серийный номер"}, {"CASH_NUMBER_DOC_OI", "Касса|№ чека"},
    {"LITRES_GOODS", "Алкоголь|Литраж"}, {"Litres_VOLUME", "Алкоголь|Объем"},
};

}  // namespace

// ---- the window

TOutJournalGoodsForm::TOutJournalGoodsForm(QWidget* Parent)
    : TGoodsJournalForm(Parent, kOutJournalGoodsFormClass, QStringLiteral("Журнал отпуска товаров"), "DATE_SHIPPING_OI", "PRICE_OUT_IIR",
                        "NDS_OUT_IIR")
{
    // The contract chooser is a replaceable function. The one set here opens the list of
    // contracts, passing the contract now chosen and the organisation from the filter.
    ChooseContract = [](int64_t Current, int64_t IDOrg) { return SelectContractOut(true, Current, IDOrg); };
    // An error while building is shown as a message and does not leave the constructor, so the
    // window object exists even then, possibly without some of its controls.
    try {
        // Made before the tool bar and the pages, because the action that shows the sums uses it
        // without a null test.
        thSummary = std::make_unique<TSummary>(this, windowTitle());
        buildToolBar();
        buildPages();
        // The number depends on the order in buildPages, where the data page is added first and
        // the general filters second. The window thus starts on the filters, and a page inserted
        // between them would change that.
        Pages->setCurrentIndex(1);
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при создании формы"));
    }
}

TOutJournalGoodsForm::~TOutJournalGoodsForm() = default;

void TOutJournalGoodsForm::buildToolBar()
{
    auto* bar = addToolBar(QStringLiteral("Журнал"));
    bar->setObjectName(QStringLiteral("ToolBar"));
    bar->setMovable(false);
    ActionOpen = bar->addAction(QStringLiteral("Открыть"), this, [this] { Open(); });
    ActionOpen->setObjectName(QStringLiteral("SpButtonRefresh"));
    ActionDocument = bar->addAction(QStringLiteral("Накладная"), this, [this] { OpenDocument(); });
    ActionDocument->setObjectName(QStringLiteral("SpButtonChange"));
    // The action is hidden unless the invoice window is registered and the user may work with
    // outgoing invoices. Both are checked once, when the bar is built, so the window class has to
    // be registered earlier.
    ActionDocument->setVisible(FindProjectFormClass(QStringLiteral("TOutInvoiceForm")) &&
                               CheckAccessRight(QStringLiteral("OPER:OUT_INVOICES")));
    ActionPrint = bar->addAction(QStringLiteral("Печать"), this, [this] { Print(); });
    ActionPrint->setObjectName(QStringLiteral("SpButtonPrint"));
    // Without the printing right the button stays visible but disabled, unlike the invoice action
    // above, which disappears.
    ActionPrint->setEnabled(CheckAccessRight(QStringLiteral("REPORTS:OUTJOURNALGOODS:PRINT")));
    bar->addAction(QStringLiteral("Суммы"), this, [this] { thSummary->ShowSummary(true); })
        ->setObjectName(QStringLiteral("ToolButton1"));

    addBadSeriesButton(bar);
    // Export scripts of the shop's settings; the last one used is the default.
    BtnScripts = DocsListScriptsButton(bar, this, QStringLiteral("export_journaloutput_scripts"), QString::fromLatin1(kOutJournalGoodsFormClass),
                                       QStringLiteral("BtnScripts"), QStringLiteral("Скрипты экспорта"),
                                       [this](QAction* Item) { RunExportScript(Item); }, PMExport);
    new TToolbarHelper(bar);
}

// The base method runs the script and supplies the result, while this lambda adds variables: first
// those common to the journals, then the organisation and the consignee of this one.
bool TOutJournalGoodsForm::RunExportScript(QAction* Item)
{
    return runTableScript(Item, true, [&](TMyFastScript& script, QObject*) {
        setCommonScriptVariables(script, Item);
        // A filter without a reference element gives ID 0, so a script can read these variables
        // whatever the state of the controls.
        auto id = [](TznRefElement* r) { return Variant(r ? r->IDInt() : int64_t(0)); };
        // The same value is published under two names, here and in the loops below. Scripts find
        // the variables by these exact spellings, so they must be kept as they are.
        for (const char* n : {"VarAgent", "VarOrg"}) script.SetVariable(QString::fromLatin1(n), QStringLiteral("int64"), id(FOrgRef));
        for (const char* n : {"VarAgentName", "VarOrgtName"})
            script.SetVariable(QString::fromLatin1(n), QStringLiteral("String"), EditOrg->text());
        for (const char* n : {"VarAgent2", "VarConsignee"})
            script.SetVariable(QString::fromLatin1(n), QStringLiteral("int64"), id(FConsigneeRef));
        for (const char* n : {"VarAgent2Name", "VarConsigneeName"})
            script.SetVariable(QString::fromLatin1(n), QStringLiteral("String"), EditConsignee->text());
    });
}

// Builds the data page first, then the general filters, then the standard pages. The constructor
// selects a page by its number, so the order of these calls matters.
void TOutJournalGoodsForm::buildPages()
{
    // "Данные"
    makeGrid();
    addDataPageWithTotals("Итого:");

    // "Общие"
    const TFilterColumns general = addFilterPage(QStringLiteral("Общие"));
    QWidget* common = general.Page;
    QFormLayout *left = general.Left, *right = general.Right;
    addPeriodRows(common, left, OutJournalGoodsOrderItems());
    // Creates the edit, stores it in the member passed by reference and returns it, so that one
    // addRow call both fills the member and places the control.
    auto ref = [&](TznComboEdit*& e, const char* name) {
        e = new TznComboEdit(common);
        e->setObjectName(QString::fromLatin1(name));
        e->setMinimumWidth(240);
        return e;
    };
    left->addRow(QStringLiteral("-контрагент"), ref(EditOrg, "EditOrg"));
    // Binds the edit to the reference book of organisations and returns the element that holds the
    // chosen ID. The edit has to exist by then, so the row above must come first. The consignee
    // below uses the same reference book with the same filter name.
    FOrgRef = InitComboEdit(EditOrg, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsOutOrgs"));
    left->addRow(QStringLiteral("-грузополучатель"), ref(EditConsignee, "EditConsignee"));
    FConsigneeRef = InitComboEdit(EditConsignee, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsOutOrgs"));
    addUserAndProducerRows(common, left);
    // This row shows only the text of the contract. The ID is kept in FID_Contracts and changes
    // through SetID_Contracts.
    EditOutContract = addContractRow(common, left, "EditOutContract", "BtnOutContract", [this] { ChooseOutContract(); });
    // Filter passes on the position of the chosen item, not its text, so the order of the items is
    // part of the contract with the query builder. Here "Все" is 0, "Без деления" 1 and "Делимые
    // товары" 2. The same holds for the other combos on this page that Filter reads by index.
    EditDivNum = newCombo(common, "EditDivNum", {"Все", "Без деления", "Делимые товары"});
    right->addRow(QStringLiteral("-делимые товары"), EditDivNum);
    EditInfoPreqIn = newCombo(common, "EditInfoPreqIn", {"Все", "Непустые", "Пустые"});
    right->addRow(QStringLiteral("-заявка в прих. накладной"), EditInfoPreqIn);
    EditInfoPreq = newCombo(common, "EditInfoPreq", {"Все", "Непустые", "Пустые"});
    right->addRow(QStringLiteral("-заявка в расх. накладной:"), EditInfoPreq);
    addGoodsFlagRows(common, right);
    CheckIsMarking = newCombo(common, "CheckIsMarking", {"Все", "Маркируются", "Не помечены"});
    right->addRow(QStringLiteral("-пометка о маркировке (от поставщика)"), CheckIsMarking);
    CheckIndividualOrder = newCombo(common, "CheckIndividualOrder", {"Все", "Индивидуальные заказы", "Нет пометки"});
    right->addRow(QStringLiteral("-индивидуальные заказы"), CheckIndividualOrder);
    EditFilterLitres = newCombo(common, "EditFilterLitres", {"Все", "Имеется литраж", "Литраж не указан"});
    right->addRow(QStringLiteral("- литраж в справочнике товаров"), EditFilterLitres);
    // Same pattern as ref above, for plain text fields. What the user types in the three VAT
    // fields goes into the filter as text, with no conversion here.
    auto line = [&](QLineEdit*& e, const char* name) {
        e = new QLineEdit(common);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    right->addRow(QStringLiteral("-НДС фактический"), line(EditFiltNDS, "EditFiltNDS"));
    right->addRow(QStringLiteral("-НДС продажи в приходной накл."), line(EditFiltNDSOut, "EditFiltNDSOut"));
    right->addRow(QStringLiteral("-НДС закупочный"), line(EditFiltNDSIn, "EditFiltNDSIn"));

    addStandardPages(QStringLiteral("FilterIsOutDocReason"));
}

void TOutJournalGoodsForm::makeGrid()
{
    // The first matching test sets the width, so NAME_GOODS gets 260 before the NAME prefix could
    // give it 180. ID_CARDS and NDS_IIR get 50 and PRICE gets 80. The tests are case-sensitive:
    // INFO_ORG_II_SUP gets 180, but the lower-case info_preq_oi falls through to 80.
    buildGrid(kOutJournalGoodsFormColumns,
              [](const QString& f) {
                  return f == QLatin1String("NAME_GOODS")                                               ? 260
                         : f.startsWith(QLatin1String("NAME")) || f.contains(QLatin1String("INFO"))    ? 180
                         : f.startsWith(QLatin1String("ID_")) || f.startsWith(QLatin1String("NDS"))    ? 50
                                                                                                        : 80;
              },
              QStringLiteral("ID"));
    const TColor selFont = 0x800000, selBG = 0xC8FFFF;
    Grid->SetShowColumnProperty(QStringLiteral("SELECTED"), QString(), selFont, selBG, false);
    Grid->SetShowColumnProperty(QStringLiteral("MAX_PERCENT"), QString(), clRed, clNone, false);
    // The colours of single cells are decided by getCellParams, which receives the font and
    // background by reference and changes them in place.
    Grid->OnGetCellParams = [this](TznDBGrid*, TField* f, TCellFont& font, TColor& bg, bool) { getCellParams(f, font, bg); };
    auto* popup = new QMenu(Grid);
    ActionEnter = popup->addAction(QStringLiteral("Выбрать"), this, [this] { ActionEnterExecute(); });
    ActionEnter->setObjectName(QStringLiteral("NViborNakl"));
    // F2, a double click and, through keyPressEvent, the Enter key lead to the same
    // ActionEnterExecute, so a change there affects all three.
    ActionEnter->setShortcut(QKeySequence(Qt::Key_F2));
    ActionReturn = popup->addAction(QStringLiteral("Вернуться"), this, [this] { ActionReturnExecute(); });
    ActionReturn->setObjectName(QStringLiteral("N2"));
    ActionReturn->setShortcut(QKeySequence(Qt::Key_F6));
    popup->addAction(QStringLiteral("Открыть данный документ"), this, [this] { OpenDocument(); })
        ->setObjectName(QStringLiteral("NNaklad"));
    popup->addAction(QStringLiteral("Фильтр периода"), QKeySequence(Qt::CTRL | Qt::Key_D), this, [this] { PeriodFilter(); });
    popup->addSeparator();
    addSelectionItems(popup);
    // Handed to the grid after the last item has been added. The grid is also the parent of the
    // menu and deletes it.
    setGridPopup(popup);
    Grid->OnDblClick = [this](TznDBGrid*) { ActionEnterExecute(); };
}

// ---- filters and the query

namespace {
// The journal's own display formats beside the goods flags.
const TGridColumnTitles kOutJournalFormats = {{"ismarking_cards", "+; ; ;"}, {"individual_order_cards", "+; ; ;"}};
}  // namespace

// Copies the state of the controls into a plain record, so the query can be built and run without
// touching widgets from the background thread. The combos contribute their index, with 0 for
// "Все".
TOutJournalGoodsFilter TOutJournalGoodsForm::Filter() const
{
    TOutJournalGoodsFilter F;
    readCommonFilter(F);
    F.NDS = EditFiltNDS->text();
    F.NDSOut = EditFiltNDSOut->text();
    F.NDSIn = EditFiltNDSIn->text();
    // Fills both the ID and the name from a reference element and its edit. The consignee follows
    // the same path with its own pair of fields.
    refFilter(FOrgRef, EditOrg, F.IDOrg, F.NameOrg);
    refFilter(FConsigneeRef, EditConsignee, F.IDConsignee, F.NameConsignee);
    F.InfoPreq = EditInfoPreq->currentIndex();
    F.InfoPreqIn = EditInfoPreqIn->currentIndex();
    F.DivNum = EditDivNum->currentIndex();
    F.IsMarking = CheckIsMarking->currentIndex();
    F.IndividualOrder = CheckIndividualOrder->currentIndex();
    F.Litres = EditFilterLitres->currentIndex();
    // Without a data module the registry prices count as switched on. With one, the algorithm it
    // returns decides.
    F.RegistryPricesOn = !DM() || RegistryPriceLookupOn(DM()->GetRegistryPricesAlgorithm());
    TIDArray ids;
    // The two column names carry the alias oi, so they work only while the query built from this
    // record uses that alias for the table holding the storage and the reason.
    readTreeFilter(F, ids, "oi.id_storage", "oi.id_doc_reasons");
    return F;
}

void TOutJournalGoodsForm::Open()
{
    // While a load is running another call is ignored: it is neither queued nor does it restart
    // the query with changed filters.
    if (FRunning) return;
    // The selection belongs to the rows shown so far, so it is dropped before new ones are asked
    // for.
    FSelection->Clear();
    TOutJournalGoodsFilter F;
    TOutJournalGoodsSQL Q;
    try {
        // Reading the filters is inside the try as well, because both bad input and a failure in
        // building the text have to end in a message and not in a started thread.
        F = Filter();
        // A zero start date means that no lower limit was given, and it is left alone. Any other
        // date goes through the lookups, which may replace it, so the query can start from a
        // different day than the control shows.
        if (F.MinDate != 0) F.MinDate = TDMLookups(DM()).CorrectMinDateSeeDoc(F.MinDate);
        Q = BuildOutJournalGoodsSQL(F, &TGoodsJournalForm::fieldsSQL, goodsGroupColumns());
    } catch (const Exception& e) {
        // Either handler returns before a thread is created, so after an error no load is running
        // and the user can correct the filters and open again. The second handler covers standard
        // exceptions, whose text is read as UTF-8.
        CreateHintE(e.Message(), QStringLiteral("Ошибка при генерации запроса по журналу продаж"));
        return;
    } catch (const std::exception& e) {
        CreateHintE(QString::fromUtf8(e.what()), QStringLiteral("Ошибка при генерации запроса по журналу продаж"));
        return;
    }
    // Created only once the query is complete, so the error paths above have no thread to clean
    // up.
    auto* th = new TOutJournalGoodsThread(true);
    // The calculated fields and the query are given to the thread before startQuery, since it
    // needs both for its work.
    th->AddCalcFields();
    th->SetQuery(Q, F.IDLists);
    // Two callbacks are passed: the first handles the finished thread, the second each part of the
    // rows, with First marking the opening part. The cast to TOutJournalGoodsThread holds because
    // th, created just above, is of that class.
    startQuery(
        th, QStringLiteral("Просмотр журнала продаж"),
        [this](TJournalQueryThread* t) { threadDone(static_cast<TOutJournalGoodsThread*>(t)); },
        [this](TJournalQueryThread*, bool First) { showRows(First, kOutJournalFormats, QStringLiteral(",#0.00;; ;")); });
}

void TOutJournalGoodsForm::threadDone(TOutJournalGoodsThread* Th)
{
    try {
        // Uses the same formats as the partial display in Open. If the two differed, the columns
        // could change their look when the load ends.
        showLoad(Th, kOutJournalFormats, QStringLiteral(",#0.00;; ;"));
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при завершении запроса по картотеке"));
    }
}

// ---- keys

void TOutJournalGoodsForm::keyPressEvent(QKeyEvent* e)
{
    // Incremental search gets each key first, and a true result means that it has used the key.
    // Enter also has a text, a carriage return, so the search must decline it for the test below
    // to be reached.
    if (searchKey(e->text())) return;
    // Both the main and the keypad Enter choose the row, but only while the table is open.
    // Otherwise the key gets the default handling.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && TableOpen()) {
        ActionEnterExecute();
        return;
    }
    QMainWindow::keyPressEvent(e);
}

// ---- commands

void TOutJournalGoodsForm::ActionEnterExecute()
{
    // Stays null until the search callback below fills it, and is used only when chooseRowQuantity
    // has returned true.
    IInterfaceOutJournalGoodsRowDestination* dest = nullptr;
    TRational quantity;
    // The base method receives the two warning texts, a callback that looks for a receiving window
    // and the variable for the quantity. Passing the search as a callback leaves it to that method
    // when to look, and the false result tells it that no window can take the row.
    if (chooseRowQuantity(QStringLiteral("Таблица в журнале продаж не открыта или пуста"),
                          QStringLiteral("Не найдена форма, в которую можно поместить данные из журнала продаж"),
                          [&] {
                              FindOutJournalGoodsRowDestination(dest);
                              return dest != nullptr;
                          },
                          quantity))
        dest->SetRowFromOutJournalGoods(FTable->FieldByName(QStringLiteral("ID"))->AsLargeInt(), quantity);
}

void TOutJournalGoodsForm::ActionReturnExecute()
{
    // The destination is searched for on each call and not remembered from the last choice, so a
    // window closed since then is not touched. When none is found, nothing happens and no message
    // appears.
    IInterfaceOutJournalGoodsRowDestination* dest = nullptr;
    FindOutJournalGoodsRowDestination(dest);
    if (dest) dest->ShowForm();
}

// The document is found by ID_OUT_INVOICES, not by ID, which identifies the row of the journal.
// The column is not among the designed ones, but the query has to deliver it for this command to
// work.
void TOutJournalGoodsForm::OpenDocument() { openRowDocument("TOutInvoiceForm", "ID_OUT_INVOICES"); }

// Keeps the ID and the displayed text together. Changing FID_Contracts directly would leave the
// edit showing another contract.
void TOutJournalGoodsForm::SetID_Contracts(int64_t Value)
{
    FID_Contracts = Value;
    EditOutContract->setText(contractText("out_orgs_contracts", Value));
}

void TOutJournalGoodsForm::ChooseOutContract()
{
    if (!ChooseContract) return;
    // With no organisation chosen the chooser gets 0. Whatever ID it returns is applied as it is,
    // so a cancelled choice keeps the contract only if the chooser returns the current ID.
    const int64_t id = ChooseContract(FID_Contracts, FOrgRef ? FOrgRef->IDInt() : 0);
    // Setting the contract also looks up its text, and an error from that is shown here and does
    // not leave the button's handler.
    try {
        SetID_Contracts(id);
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
}

void TOutJournalGoodsForm::Print()
{
    // Checked before the manager is made, because the report works directly on FTable and needs it
    // open.
    if (!TableOpen()) {
        CreateHintW(QString::fromUtf8(kNotOpen));
        return;
    }
    TRepoManager rm(this);
    rm.GroupName = QStringLiteral("Журнал продаж");
    rm.DataSet = FTable.get();
    // Called when the manager wants its variables. They are taken from the controls at that
    // moment, so filters changed since the last load appear in the report although the rows do not
    // reflect them.
    rm.OnNeedData = [this](TRepoManager* m) {
        setCommonPrintVariables(m);
        m->SetVariable(QStringLiteral("VARORG"), Variant(FOrgRef ? FOrgRef->IDInt() : int64_t(0)));
        m->SetVariable(QStringLiteral("VARORG_NAME"), EditOrg->text());
        m->SetVariable(QStringLiteral("VARCONSIGNEE"), Variant(FConsigneeRef ? FConsigneeRef->IDInt() : int64_t(0)));
        m->SetVariable(QStringLiteral("VARCONSIGNEE_NAME"), EditConsignee->text());
    };
    rm.Execute(0);
}

// ---- registration

void RegisterOutJournalGoodsForm()
{
    // The codes must match those tested elsewhere: the first guards the creation of the window
    // below, the second enables the print button in buildToolBar.
    static const TRightRow rights[] = {
        {"REPORTS:OUTJOURNALGOODS", "Журнал продаж", "Доступ к аналитической форме \"Журнал продаж\"", false},
        {"REPORTS:OUTJOURNALGOODS:PRINT", "Журнал продаж: печать", "Доступ к печати из формы \"Журнал продаж\"", false},
        // Consulted by the journal's user filter; registered here unless the
        // settings' own list did it first.
        {"УСТАНОВКИ:ПОЛЬЗОВАТЕЛИ:OTHERUSERS", "Документы других пользователей",
         "Доступ к просмотру документов, оформленных другими пользователями", true},
    };
    RegisterRightRows(rights);
    // The window checks its right itself: a caller that forgot gets the
    // user's warning and no window.
    RegisterProjectForm(
        QString::fromLatin1(kOutJournalGoodsFormClass),
        [](QObject* owner) -> QObject* {
            // Tested before the constructor runs, so a refused user causes no building of
            // controls. The factory then returns null, and code that creates this window by its
            // name has to be ready for that.
            if (!CheckAccessRight(QStringLiteral("REPORTS:OUTJOURNALGOODS"))) {
                CurrentUser().ShowWarning();
                return nullptr;
            }
            // An owner that is not a widget becomes null in the cast, and the window is then
            // created without a parent.
            return new TOutJournalGoodsForm(qobject_cast<QWidget*>(owner));
        },
        QStringLiteral("REPORTS:OUTJOURNALGOODS"));
}
