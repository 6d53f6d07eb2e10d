#include "goods/gui/CardsForm.h"

#include "goods/CardIndexQuery.h"

#include "core/UserErrors.h"
#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/DataFolder.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/LogFile.h"
#include "core/Parsers.h"
#include "core/Timing.h"
#include "core/Wait.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/FlowLayout.h"
#include "core/gui/FormUtils.h"
#include "core/gui/Prompts.h"
#include "core/gui/GraphicsUtils.h"
#include "core/gui/MessageForms.h"
#include "datamodule/DataModule.h"
#include "db/ColumnCheck.h"
#include "datamodule/IncomingRows.h"
#include "datamodule/SqlFragments.h"
#include "datamodule/Statements.h"
#include "goods/BadSeriesScan.h"
#include "goods/BadSeriaColors.h"
#include "goods/gui/BadSeriaMenuItems.h"
#include "goods/CodeSets.h"
#include "goods/RefElementGoods.h"
#include "goods/Summary.h"
#include "goods/gui/BatchRowActions.h"
#include "goods/gui/GridColumns.h"
#include "goods/gui/GridSearch.h"
#include "goods/gui/ListThread.h"
#include "goods/gui/NNVariantsFrame.h"
#include "refbooks/gui/RefTreeFollow.h"
#include "goods/gui/SeeKartForm.h"
#include "goods/gui/QuantityDialogs.h"
#include "gridviews/IDArray.h"
#include "gridviews/SelectionRows.h"
#include "reports/gui/CennikBufferForm.h"
#include "gridviews/TreeViewHelper.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementOrgs.h"
#include "reports/manager/RepoManager.h"
#include "refbooks/RefElementProducers.h"
#include "refbooks/gui/ComboEdit.h"
#include "settings/AppIniFile.h"
#include "settings/Rights.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>


namespace {
const char* const kCardsFormClass = "TCardsForm";
const QDate kNoDate(1899, 12, 30);

QDateEdit* dateEdit(QWidget* Parent, const char* Name)
{
    auto* e = new TznDateEdit(Parent);
    e->setObjectName(QLatin1String(Name));
    e->setMinimumDate(kNoDate);
    e->setSpecialValueText(QStringLiteral(" "));
    e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    e->setDate(kNoDate);
    return e;
}

TDateTime dateOf(const QDateEdit* E) { return E->date() <= kNoDate ? 0 : QDateToDateTime(E->date()); }

QComboBox* combo(QWidget* Parent, const char* Name, const QStringList& Items)
{
    auto* c = new QComboBox(Parent);
    c->setObjectName(QLatin1String(Name));
    c->addItems(Items);
    return c;
}

QString money(Currency V) { return FormatFloat(QStringLiteral(",#0.00"), V.ToDouble()); }

int64_t refID(TznRefElement* R) { return R ? R->IDInt() : 0; }

TCardIndexRef refOf(TznRefElement* R, TznComboEdit* E)
{
    TCardIndexRef r;
    r.ID = refID(R);
    if (r.ID == 0 && E)
        r.Text = E->text().trimmed();
    return r;
}
}  // namespace

TCardsForm::TCardsForm(QWidget* Parent) : QMainWindow(Parent), thSummary(std::make_unique<TSummary>(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QString::fromLatin1(kCardsFormClass));
    setWindowTitle(QStringLiteral("Картотека"));
    resize(1100, 650);
    thSummary->SetCaption(QStringLiteral("Итого:"));

    auto* bar = addToolBar(QStringLiteral("ToolBarButtons"));
    bar->setObjectName(QStringLiteral("ToolBarButtons"));
    ActionOpen = bar->addAction(QStringLiteral("Открыть"), this, [this] { Open(0, 0); });
    ActionOpen->setObjectName(QStringLiteral("ActionOpen"));
    ActionInInvoice = bar->addAction(QStringLiteral("Накладная"), this, [this] { ShowInInvoice(); });
    ActionInInvoice->setObjectName(QStringLiteral("ActionInInvoice"));
    ActionInInvoice->setShortcut(QKeySequence(QStringLiteral("Ctrl+F6")));
    ActionInInvoice->setEnabled(FindProjectFormClass(QStringLiteral("TInInvoiceForm")) != nullptr &&
                                CheckAccessRight(QStringLiteral("OPER:IN_INVOICES")));
    ActionSumma = bar->addAction(QStringLiteral("Суммы"), this, [this] { thSummary->ShowSummary(true); });
    ActionSumma->setObjectName(QStringLiteral("ActionSumma"));
    ActionChoose = new QAction(QStringLiteral("Выбрать"), this);
    ActionChoose->setObjectName(QStringLiteral("ActionChoose"));
    connect(ActionChoose, &QAction::triggered, this, [this] { ChooseRow(); });

    ActionChecked = new QAction(QStringLiteral("Отметка об обработке"), this);
    ActionChecked->setObjectName(QStringLiteral("ActionChecked"));
    ActionChecked->setShortcut(QKeySequence(Qt::Key_F5));
    ActionChecked->setToolTip(QStringLiteral("Используется в фильтрации забракованных серий, чтобы отличить новые от тех, "
                                             "что уже были исследованы"));
    connect(ActionChecked, &QAction::triggered, this, [this] { ToggleChecked(); });
    ActionBlock = new QAction(QStringLiteral("Заблокировать/снять блок (Карантин)"), this);
    ActionBlock->setObjectName(QStringLiteral("ActionBlock"));
    ActionBlock->setEnabled(CheckAccessRight(QStringLiteral("REPORTS:ININVOICESROWSBLOCK:EDIT")));
    connect(ActionBlock, &QAction::triggered, this, [this] { ToggleBlock(); });
    ActionScanBadSeries = new QAction(QStringLiteral("Просканировать список на забракованные серии"), this);
    ActionScanBadSeries->setObjectName(QStringLiteral("ActionScanBadSeries"));
    connect(ActionScanBadSeries, &QAction::triggered, this, [this] { ScanBadSeries(true); });
    auto action = [this](QAction*& A, const char* Name, const QString& Text, const QKeySequence& Key,
                         std::function<void()> Run) {
        A = new QAction(Text, this);
        A->setObjectName(QLatin1String(Name));
        if (!Key.isEmpty())
            A->setShortcut(Key);
        connect(A, &QAction::triggered, this, Run);
        addAction(A);
    };
    action(ActionSelectOne, "ActionSelectOne", QStringLiteral("Выделить позицию"), QKeySequence(QStringLiteral("Alt+S")),
           [this] { SelectOne(); });
    action(ActionSelectAll, "ActionSelectAll", QStringLiteral("Выделить все"), QKeySequence(QStringLiteral("Ctrl+A")),
           [this] { SelectAll(0); });
    action(ActionSelectNone, "ActionSelectNone", QStringLiteral("Снять пометки с выделенных"), {}, [this] { SelectAll(1); });
    action(ActionSelectInvert, "ActionSelectInvert", QStringLiteral("Инвертировать выделенные"), {},
           [this] { SelectAll(2); });
    action(ActionFilterSelected, "ActionFilterSelected", QStringLiteral("Фильтровать выделенные"),
           QKeySequence(QStringLiteral("Ctrl+S")), [] {});
    ActionFilterSelected->setCheckable(true);
    connect(ActionFilterSelected, &QAction::toggled, this, [this](bool On) { SetFilterSelected(On); });
    action(ActionPrintList, "ActionPrintList", QStringLiteral("Печать списка"), {}, [this] { PrintList(); });
    ActionPrintList->setEnabled(CheckAccessRight(QStringLiteral("REPORTS:CARDS:PRINT")) &&
                                CheckAccessRight(QStringLiteral("УСТАНОВКИ:ПЕЧАТЬ")));
    action(ActionPrintCennik, "ActionPrintCennik", QStringLiteral("Печать карточки, ценника, штрихкода"),
           QKeySequence(Qt::Key_F10), [this] { PrintCennik(); });
    auto* print = new QMenu(QStringLiteral("Печать"), this);
    print->addAction(ActionPrintList);
    print->addAction(ActionPrintCennik);
    bar->addAction(print->menuAction());
    thSummary->OnNeedData = [this](const QString& Name, Variant& Value) { NeedData(Name, Value); };
    action(ActionSeeKart, "ActionSeeKart", QStringLiteral("Карт.доп."), {}, [] {});
    ActionSeeKart->setCheckable(true);
    ActionSeeKart->setToolTip(QStringLiteral("Дополнительная панель"));
    connect(ActionSeeKart, &QAction::toggled, this, [this](bool On) { SetSeeKart(On); });
    bar->addAction(ActionSeeKart);
    action(ActionDvig, "ActionDvig", QStringLiteral("Движение товара"), {}, [this] { ShowDvig(); });
    ActionDvig->setEnabled(CheckAccessRight(QStringLiteral("REPORTS:DVIGNN")) &&
                           FindProjectFormClass(QStringLiteral("TDvigNNForm")) != nullptr);
    bar->addAction(ActionDvig);
    auto* bad = new QMenu(QStringLiteral("Забраковка"), this);
    bad->setObjectName(QStringLiteral("MenuBadSeries"));
    bad->setToolTip(QStringLiteral("Работа с забракованными сериями"));
    const bool search = FindProjectFormClass(QStringLiteral("TSearchInBadSeriesForm")) != nullptr;
    auto current = [this](const char* Field) {
        return IsOpened() && !FTable->IsEmpty() ? FTable->FieldByName(QLatin1String(Field))->Value() : Variant();
    };
    action(ActionBadByCode, "ActionBadByCode", QStringLiteral("Забракованные серии по данному коду "),
           QKeySequence(QStringLiteral("Alt+F3")), [current] {
               if (!current("ID_GOODS").IsEmptyOrNull())
                   ShowSearchInBadSeries(TBadSeriesSearchCall().WithGoods(current("ID_GOODS").ToInt64()));
           });
    action(ActionBadBySeria, "ActionBadBySeria", QStringLiteral("Поиск в браке по выбранной серии"),
           QKeySequence(QStringLiteral("Alt+F4")), [current] {
               if (!current("ID_GOODS").IsEmptyOrNull())
                   ShowSearchInBadSeries(
                       TBadSeriesSearchCall().WithSeria(current("SERIA_CARDS").ToString()).WithGoods(current("ID_GOODS").ToInt64()));
           });
    ActionBadByCode->setVisible(search);
    ActionBadBySeria->setVisible(search);
    action(ActionBadReport, "ActionBadReport",
           QStringLiteral("Разместить в отчете по выявленным забракованным сериям (ручной набор)"), {},
           [this] { PlaceInBadSeriesReport(); });
    AskReportParams = [this](int& Choice, TDateTime& Date, QString& Comment) {
        return QueryBadSeriesReportParams(this, Choice, Date, Comment);
    };
    bad->addAction(ActionBadByCode);
    bad->addAction(ActionBadBySeria);
    bad->addAction(ActionScanBadSeries);
    buildBadSeriaKindItems(bad);
    bad->addSeparator();
    bad->addAction(ActionBadReport);
    bar->addAction(bad->menuAction());
    addAction(ActionChecked);

    Confirm = [](const QString& Q) { return GetConfirm(Q) == 1; };
    AskQuantity = [](const TRational& Value, const TRational& Max) { return GetQuantityRational(Value, Max, false); };
    buildPages();
    InstallBarcodeReceiver(this, [this](const QString& Code) { FindBarcode(Code); });
    Pages->setCurrentIndex(1);  // "Общие" first
}

TCardsForm::~TCardsForm()
{
    // A load still running writes nowhere once the window goes.
    StopDBThread(FThread.data());
    if (Grid)
        Grid->SetDataSet(nullptr);
    thSummary->CloseSummary();
}

void TCardsForm::buildPages()
{
    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    setCentralWidget(Pages);

    // ---- "Данные"
    auto* data = new QWidget(Pages);
    auto* dl = new QVBoxLayout(data);
    dl->setContentsMargins(2, 2, 2, 2);
    Grid = new TznDBGrid(data);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->SetReadOnly(true);
    Grid->OnDblClick = [this](TznDBGrid*) {
        if (!outInvoices().isEmpty())
            ChooseRow();
    };
    auto* menu = new QMenu(this);
    // "Выбрать" only while an outgoing invoice can take the batch
    connect(menu, &QMenu::aboutToShow, this, [this] {
        const bool serving = !outInvoices().isEmpty();
        ActionChoose->setVisible(serving);
        ActionChoose->setEnabled(serving);
    });
    menu->addAction(ActionChoose);
    menu->addAction(ActionChecked);
    menu->addAction(ActionBlock);
    menu->addSeparator();
    for (QAction* a : {ActionSelectOne, ActionSelectAll, ActionSelectNone, ActionSelectInvert, ActionFilterSelected})
        menu->addAction(a);
    menu->addSeparator();
    menu->addAction(ActionDvig);
    menu->addAction(ActionInInvoice);
    menu->addAction(ActionPrintCennik);
    Grid->SetPopupMenu(menu);
    FSelection = new TSelectionRowsHelper(Grid, QStringLiteral("ID"));
    registerColours();
    Grid->OnGetCellParams = [this](TznDBGrid*, TField* Field, TCellFont& Font, TColor& BG, bool) {
        paintCell(Field, Font, BG);
    };
    dl->addWidget(Grid, 1);
    // The totals: each caption with its value, the rows going on in a second
    // row where the window is too narrow for them, never cut.
    auto* sums = new QWidget(data);
    sums->setObjectName(QStringLiteral("PanelSum"));
    auto* sl = new TFlowLayout(sums);
    sl->setContentsMargins(4, 0, 4, 0);
    auto label = [&](QLabel*& L, const char* Name, const QString& Caption) { L = AddFlowPair(sl, Caption, Name, true); };
    label(LabSummaryOut, "LabSummaryOut", QStringLiteral("Остаток в ценах продажи:"));
    label(LabSummaryIn, "LabSummaryIn", QStringLiteral("в ценах закупки:"));
    label(LabSummaryInLast, "LabSummaryInLast", QStringLiteral("в учетных ценах:"));
    label(LabPercents, "LabPercents", QStringLiteral("Наценка:"));
    BufferText = new QLabel(sums);
    BufferText->setObjectName(QStringLiteral("BufferText"));
    sl->addWidget(BufferText);
    Search = new TGridSearchBuffer(Grid, BufferText);
    Search->Ready = [this] { return tableReady(); };
    LabRecordCount = new QLabel(sums);
    LabRecordCount->setObjectName(QStringLiteral("LabRecordCount"));
    sl->addWidget(LabRecordCount);
    dl->addWidget(sums);
    Pages->addTab(data, QStringLiteral("Данные"));

    // ---- "Общие"
    auto* common = new QWidget(Pages);
    auto* grid = new QGridLayout(common);
    auto* left = new QFormLayout;
    auto* right = new QFormLayout;
    grid->addLayout(left, 0, 0);
    grid->addLayout(right, 0, 1);
    grid->setRowStretch(1, 1);
    auto ref = [&](TznComboEdit*& E, const char* Name) {
        E = new TznComboEdit(common);
        E->setObjectName(QLatin1String(Name));
        E->setMinimumWidth(260);
        return E;
    };
    left->addRow(QStringLiteral("Склад"), ref(EditStorage, "EditStorage"));
    StorageRef = InitComboEdit(EditStorage, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsStorage"));
    left->addRow(QStringLiteral("Товар"), ref(EditGoods, "EditGoods"));
    GoodsRef = InitComboEdit(EditGoods, &Tk5RefElementGoods::staticMetaObject);
    left->addRow(QStringLiteral("Производитель"), ref(EditProducer, "EditProducer"));
    ProducerRef = InitComboEdit(EditProducer, &Tk5RefElementProducers::staticMetaObject);
    left->addRow(QStringLiteral("Поставщик (первичный)"), ref(EditOrgFirst, "EditOrgFirst"));
    OrgFirstRef = InitComboEdit(EditOrgFirst, &tk5RefElementOrgs::staticMetaObject,
                                QStringLiteral("FilterIsInOrgsOrStorage"));
    left->addRow(QStringLiteral("Поставщик (вторичный)"), ref(EditOrgLast, "EditOrgLast"));
    OrgLastRef = InitComboEdit(EditOrgLast, &tk5RefElementOrgs::staticMetaObject,
                               QStringLiteral("FilterIsInOrgsOrStorage"));
    EditFiltOstat = combo(common, "EditFiltOstat", {"Без фильтра", "Ненулевые", "Нулевые", "Отрицательные"});
    left->addRow(QStringLiteral("Остатки"), EditFiltOstat);
    EditOrder = combo(common, "EditOrder", CardIndexOrderItems());
    left->addRow(QStringLiteral("Сортировка"), EditOrder);
    EditMaxDate = dateEdit(common, "EditMaxDate");
    left->addRow(QStringLiteral("Остаток на дату"), EditMaxDate);
    auto likeRow = [&](QFormLayout* L, const QString& Caption, QLineEdit*& E, const char* Name, QCheckBox** Like,
                       const char* LikeName) {
        auto* row = new QHBoxLayout;
        E = new QLineEdit(common);
        E->setObjectName(QLatin1String(Name));
        row->addWidget(E, 1);
        if (Like) {
            *Like = new QCheckBox(QStringLiteral("Похожее"), common);
            (*Like)->setObjectName(QLatin1String(LikeName));
            row->addWidget(*Like);
        }
        L->addRow(Caption, row);
    };
    likeRow(left, QStringLiteral("Код товара"), EditCodeGoods, "EditCodeGoods", &CheckCodeGoodsLike,
            "CheckCodeGoodsLike");
    likeRow(left, QStringLiteral("Серия"), EditSeria, "EditSeria", &CheckSeriaLike, "CheckSeriaLike");
    likeRow(left, QStringLiteral("Штрих-код"), EditBarCode, "EditBarCode", &CheckBarcodeLike, "CheckBarcodeLike");
    likeRow(left, QStringLiteral("№ карточки"), EditCard, "EditCard", &CheckCardLike, "CheckCardLike");
    MinDataPrihType = combo(common, "MinDataPrihType", {"По внутренним номерам и датам", "По номерам и датам поставщика"});
    right->addRow(QStringLiteral("Приход"), MinDataPrihType);
    EditMinDataPrih = dateEdit(common, "EditMinDataPrih");
    EditMaxDataPrih = dateEdit(common, "EditMaxDataPrih");
    auto* dates = new QHBoxLayout;
    dates->addWidget(EditMinDataPrih);
    dates->addWidget(new QLabel(QStringLiteral("по"), common));
    dates->addWidget(EditMaxDataPrih);
    right->addRow(QStringLiteral("Дата прихода с"), dates);
    likeRow(right, QStringLiteral("Номер накладной"), EditNomerNakl, "EditNomerNakl", nullptr, nullptr);
    likeRow(right, QStringLiteral("Накладная (ID)"), EditIDInvoice, "EditIDInvoice", nullptr, nullptr);
    EditSrokFrom = dateEdit(common, "EditSrokFrom");
    EditSrokTo = dateEdit(common, "EditSrokTo");
    CheckNullSrok = new QCheckBox(QStringLiteral("Пустые"), common);
    CheckNullSrok->setObjectName(QStringLiteral("CheckNullSrok"));
    connect(CheckNullSrok, &QCheckBox::toggled, this, [this](bool On) {
        EditSrokFrom->setEnabled(!On);
        EditSrokTo->setEnabled(!On);
    });
    auto* srok = new QHBoxLayout;
    srok->addWidget(EditSrokFrom);
    srok->addWidget(new QLabel(QStringLiteral("по"), common));
    srok->addWidget(EditSrokTo);
    srok->addWidget(CheckNullSrok);
    right->addRow(QStringLiteral("Срок годности с"), srok);
    auto* prices = new QHBoxLayout;
    EditMinPrice = new QLineEdit(common);
    EditMinPrice->setObjectName(QStringLiteral("EditMinPrice"));
    EditMaxPrice = new QLineEdit(common);
    EditMaxPrice->setObjectName(QStringLiteral("EditMaxPrice"));
    prices->addWidget(EditMinPrice);
    prices->addWidget(new QLabel(QStringLiteral("по"), common));
    prices->addWidget(EditMaxPrice);
    right->addRow(QStringLiteral("Цена продажи с"), prices);
    EditInfoPreq = combo(common, "EditInfoPreq", {"Все", "Непустые", "Пустые"});
    right->addRow(QStringLiteral("Заявки"), EditInfoPreq);
    CheckNotPerebros = new QCheckBox(QStringLiteral("Без перебросок"), common);
    CheckNotPerebros->setObjectName(QStringLiteral("CheckNotPerebros"));
    right->addRow(QString(), CheckNotPerebros);
    CheckCalcMarks = new QCheckBox(QStringLiteral("Рассчитать информацию по маркам к каждой позиции (медленнее)"), common);
    CheckCalcMarks->setObjectName(QStringLiteral("CheckCalcMarks"));
    right->addRow(QString(), CheckCalcMarks);
    Pages->addTab(common, QStringLiteral("Общие"));

    // ---- "Фильтры атрибутов карточек"
    auto* attrs = new QWidget(Pages);
    auto* al = new QFormLayout(attrs);
    EditFiltSertif = combo(attrs, "EditFiltSertif", {"Все", "С сертификатом", "Без сертификата"});
    al->addRow(QStringLiteral("Сертификат"), EditFiltSertif);
    EditFiltAnalize = combo(attrs, "EditFiltAnalize", {"Все", "С анализом", "Без анализа"});
    al->addRow(QStringLiteral("Анализ"), EditFiltAnalize);
    EditFiltRegn = combo(attrs, "EditFiltRegn", {"Все", "С идент. номерами", "Без идент. номеров"});
    al->addRow(QStringLiteral("Идент. номер"), EditFiltRegn);
    EditIsLiveNeed = combo(attrs, "EditIsLiveNeed", {"Все", "Только ЖНВЛС", "Все, кроме ЖНВЛС"});
    al->addRow(QStringLiteral("ЖНВЛС"), EditIsLiveNeed);
    EditIsNarcotic = combo(attrs, "EditIsNarcotic", {"Все", "Наркотические", "Все, кроме наркотических"});
    al->addRow(QStringLiteral("Наркотические"), EditIsNarcotic);
    CheckIsRecepted = combo(attrs, "CheckIsRecepted", {"Все", "Рецептурные", "Нет"});
    al->addRow(QStringLiteral("Рецептурные"), CheckIsRecepted);
    EditFilterREestr = combo(attrs, "EditFilterREestr", {"Все", "С ценой реестра", "Не найдено в реестре"});
    al->addRow(QStringLiteral("Реестр цен"), EditFilterREestr);
    CheckIsMarking = combo(attrs, "CheckIsMarking", {"Все", "Маркируются", "Не помечены"});
    al->addRow(QStringLiteral("Маркировка"), CheckIsMarking);
    EditFilterDivNum = combo(attrs, "EditFilterDivNum", {"Все", "Товар фасуется", "НЕ фасуется"});
    al->addRow(QStringLiteral("Фасовка"), EditFilterDivNum);
    EditNNBox = combo(attrs, "EditNNBox", {"Без выбора", "Без ящиков"});
    try {
        std::unique_ptr<TClientDataSet> boxes(
            DM()->ReadQuery(QStringLiteral("select distinct box from goods_attributes where box is not null order by box"), {}));
        for (boxes->First(); !boxes->Eof(); boxes->Next())
            EditNNBox->addItem(boxes->Fields(0)->AsString());
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Картотека"));
    }
    al->addRow(QStringLiteral("Ящик"), EditNNBox);
    Pages->addTab(attrs, QStringLiteral("Фильтры атрибутов карточек"));

    // ---- checked lists and the code sets
    auto tree = [&](QTreeWidget*& T, const char* Name, const QString& Caption) {
        T = new QTreeWidget(Pages);
        T->setObjectName(QLatin1String(Name));
        T->setHeaderHidden(true);
        Pages->addTab(T, Caption);
    };
    tree(ListStorages, "ListStorages", QStringLiteral("Склады"));
    tree(ListParentOrgs, "ListParentOrgs", QStringLiteral("Головные предприятия"));
    tree(ListStoragesFirst, "ListStoragesFirst", QStringLiteral("Склады прихода (первичные)"));
    tree(ListGoodsGroups, "ListGoodsGroups", QStringLiteral("Товарные группы"));
    auto fill = [](TTreeViewHelper* H) {
        try {
            H->SetSettingsName(QString::fromLatin1(kCardsFormClass));
            H->GenerateList();
        } catch (const Exception& e) {
            CreateHintE(e.Message(), QStringLiteral("Картотека"));
        }
    };
    FStoragesHelper = new TTreeViewHelperStorages(ListStorages);
    fill(FStoragesHelper);
    FGoodsGroupsHelper = new TTreeViewHelperGoodsGroups(ListGoodsGroups);
    fill(FGoodsGroupsHelper);
    auto* codes = new QWidget(Pages);
    Pages->addTab(codes, QStringLiteral("Фильтры по кодам"));
    NNVars = CreateNNVars(codes);
    tree(ListOrgsFirst, "ListOrgsFirst", QStringLiteral("Поставщики товара (первичные)"));
    tree(ListOrgsLast, "ListOrgsLast", QStringLiteral("Поставщики (вторичные)"));
    tree(ListDocReasonsSup, "ListDocReasonsSup", QStringLiteral("Основания приходов (первичные)"));
    tree(ListDocReasonsLast, "ListDocReasonsLast", QStringLiteral("Основания приходов (вторичные)"));
    tree(ListAssortGroups, "ListAssortGroups", QStringLiteral("Асс.планы"));
    // lists with a "no value" entry select the rows without a value too
    auto helper = [&](TTreeViewHelper* H, bool UseNull) {
        H->SetUseNull(UseNull);
        fill(H);
        return H;
    };
    FParentOrgsHelper = helper(new TTreeViewHelperParentOrgs(ListParentOrgs), true);
    FStoragesFirstHelper = helper(new TTreeViewHelperStorages(ListStoragesFirst), true);
    FOrgsFirstHelper = helper(new TTreeViewHelperSuppliers(ListOrgsFirst), true);
    FOrgsLastHelper = helper(new TTreeViewHelperSuppliers(ListOrgsLast), false);
    FDocReasonsSupHelper = helper(new TTreeViewHelperDocReasons(ListDocReasonsSup), true);
    FDocReasonsLastHelper = helper(new TTreeViewHelperDocReasons(ListDocReasonsLast), false);
    FAssortGroupsHelper = helper(new TTreeViewHelperAssortGroups(ListAssortGroups), true);
    // a directory field and its list follow each other: choosing an element
    // checks it alone, checking one entry alone chooses it
    auto follow = [this](TznRefElement* Ref, TTreeViewHelper* H, QTreeWidget*) {
        FollowRefAndTree(this, Ref, H, &FSyncing);
    };
    follow(StorageRef, FStoragesHelper, ListStorages);
    follow(OrgFirstRef, FOrgsFirstHelper, ListOrgsFirst);
    follow(OrgLastRef, FOrgsLastHelper, ListOrgsLast);

    auto* bad = new QWidget(Pages);
    auto* bl = new QFormLayout(bad);
    FilterBadSeries = new QCheckBox(QStringLiteral("Запрос только по сериям с зафиксированным ранее браком"), bad);
    FilterBadSeries->setObjectName(QStringLiteral("FilterBadSeries"));
    bl->addRow(FilterBadSeries);
    EditDateType = combo(bad, "EditDateType", {"Дата забраковки", "Дата регистрации в базе"});
    bl->addRow(QStringLiteral("Дата"), EditDateType);
    EditMinDatabadseria = dateEdit(bad, "EditMinDatabadseria");
    EditMaxDataBadSEria = dateEdit(bad, "EditMaxDataBadSEria");
    auto* bd = new QHBoxLayout;
    bd->addWidget(EditMinDatabadseria);
    bd->addWidget(new QLabel(QStringLiteral("по"), bad));
    bd->addWidget(EditMaxDataBadSEria);
    bl->addRow(QStringLiteral("с"), bd);
    CheckIsChecked = combo(bad, "CheckIsChecked", {"Не фильтровать", "Все помеченные", "Все пустые"});
    bl->addRow(QStringLiteral("Отметка об обработке"), CheckIsChecked);
    EditFilterBadSeriesParam = new QLineEdit(bad);
    EditFilterBadSeriesParam->setObjectName(QStringLiteral("EditFilterBadSeriesParam"));
    bl->addRow(new QLabel(QStringLiteral("Исключить строки с основанием забраковки, содержащим текст (можно через ',' или "
                                         "';' перечислить несколько вариантов):"),
                          bad));
    bl->addRow(EditFilterBadSeriesParam);
    Pages->addTab(bad, QStringLiteral("Фильтр забракованных"));

    // a workstation bound to its storage sees only that storage
    if (TAppIniFile* ini = AppIniFile(); ini && ini->UseOnlyCurrentStorage() && ini->CurrentStorage() != 0) {
        if (StorageRef)
            StorageRef->SetIDInt(ini->CurrentStorage());
        EditStorage->setEnabled(false);
        ListStorages->setEnabled(false);
    }
    // the settings of the last window
    if (TAppIniFile* ini = AppIniFile()) {
        const QString s = QString::fromLatin1(kCardsFormClass);
        const int order = ini->ReadInteger(s, QStringLiteral("EditOrder"), 1);
        EditOrder->setCurrentIndex(order < 0 || order >= EditOrder->count() ? 0 : order);
        const int ostat = ini->ReadInteger(s, QStringLiteral("EditFiltOstat"), 1);
        EditFiltOstat->setCurrentIndex(ostat < 0 || ostat >= EditFiltOstat->count() ? 1 : ostat);
        MinDataPrihType->setCurrentIndex(ini->ReadInteger(s, QStringLiteral("mindataprihtype"), 0) == 1 ? 1 : 0);
        CheckCalcMarks->setChecked(ini->ReadInteger(s, QStringLiteral("CheckCalcMarks"), 0) != 0);
    } else {
        EditOrder->setCurrentIndex(1);
        EditFiltOstat->setCurrentIndex(1);
    }
}

void TCardsForm::saveSettings()
{
    if (NoSave)
        return;
    if (TAppIniFile* ini = AppIniFile()) {
        const QString s = QString::fromLatin1(kCardsFormClass);
        ini->WriteInteger(s, QStringLiteral("EditOrder"), EditOrder->currentIndex());
        ini->WriteInteger(s, QStringLiteral("EditFiltOstat"), EditFiltOstat->currentIndex());
        ini->WriteInteger(s, QStringLiteral("mindataprihtype"), MinDataPrihType->currentIndex());
        ini->WriteInteger(s, QStringLiteral("CheckCalcMarks"), CheckCalcMarks->isChecked() ? 1 : 0);
    }
}

void TCardsForm::closeEvent(QCloseEvent* e)
{
    try {
        saveSettings();
    } catch (const Exception& ex) {
        CreateHintE(ex.Message(), QStringLiteral("Ошибка при закрытии картотеки"));
    }
    QMainWindow::closeEvent(e);
}

TCardIndexFilter TCardsForm::Filter()
{
    TCardIndexFilter F;
    F.Pow10AsDecimal = GetPow10AsDecimal();
    F.MaxDate = dateOf(EditMaxDate);
    F.IDInvoice = FIDInvoice ? FIDInvoice : EditIDInvoice->text().trimmed().toLongLong();
    F.FiltOstat = EditFiltOstat->currentIndex();
    F.MinDataPrihType = MinDataPrihType->currentIndex();
    F.MinDataPrih = dateOf(EditMinDataPrih);
    F.MaxDataPrih = dateOf(EditMaxDataPrih);
    F.NomerNakl = EditNomerNakl->text();
    F.NotPerebros = CheckNotPerebros->isChecked();
    F.InfoPreq = EditInfoPreq->currentIndex();
    F.NullSrok = CheckNullSrok->isChecked();
    F.SrokFrom = dateOf(EditSrokFrom);
    F.SrokTo = dateOf(EditSrokTo);
    F.CodeGoods = EditCodeGoods->text();
    F.CodeGoodsLike = CheckCodeGoodsLike->isChecked();
    F.Goods = refOf(GoodsRef, EditGoods);
    F.Seria = EditSeria->text();
    F.SeriaLike = CheckSeriaLike->isChecked();
    F.Barcode = EditBarCode->text();
    F.BarcodeLike = CheckBarcodeLike->isChecked();
    F.Card = EditCard->text();
    F.CardLike = CheckCardLike->isChecked();
    F.NNBoxIndex = EditNNBox->currentIndex();
    F.NNBox = EditNNBox->currentText();
    F.FiltSertif = EditFiltSertif->currentIndex();
    F.FiltAnalize = EditFiltAnalize->currentIndex();
    F.FiltRegn = EditFiltRegn->currentIndex();
    F.IsLiveNeed = EditIsLiveNeed->currentIndex();
    F.IsNarcotic = EditIsNarcotic->currentIndex();
    F.IsRecepted = CheckIsRecepted->currentIndex();
    F.FilterReestr = EditFilterREestr->currentIndex();
    F.IsMarking = CheckIsMarking->currentIndex();
    F.FilterDivNum = EditFilterDivNum->currentIndex();
    F.MinPrice = EditMinPrice->text();
    F.MaxPrice = EditMaxPrice->text();
    F.CalcMarks = CheckCalcMarks->isChecked();
    F.RegistryPricesOn = !DM() || RegistryPriceLookupOn(DM()->GetRegistryPricesAlgorithm());
    F.FilterBadSeries = FilterBadSeries->isChecked();
    F.MinDateBadSeria = dateOf(EditMinDatabadseria);
    F.MaxDateBadSeria = dateOf(EditMaxDataBadSEria);
    F.DateType = EditDateType->currentIndex();
    F.IsChecked = CheckIsChecked->currentIndex();
    F.BadSeriesParam = EditFilterBadSeriesParam->text();
    F.Order = EditOrder->currentIndex();
    F.Storage = refOf(StorageRef, EditStorage);
    F.Producer = refOf(ProducerRef, EditProducer);
    F.OrgFirst = refOf(OrgFirstRef, EditOrgFirst);
    F.OrgLast = refOf(OrgLastRef, EditOrgLast);
    TIDArray ids;
    if (FStoragesHelper && FStoragesHelper->CheckedCount() > 0 && !FStoragesHelper->CheckedAll())
        F.StoragesCondition = FStoragesHelper->GenCheckedSQL(QStringLiteral("ii.id_storage"), &ids);
    auto any = [](TTreeViewHelper* H) { return H && H->CheckedCount() > 0; };
    auto some = [](TTreeViewHelper* H) { return H && H->CheckedCount() > 0 && !H->CheckedAll(); };
    if (any(FParentOrgsHelper))
        F.ParentOrgsCondition = FParentOrgsHelper->GenCheckedSQL(QStringLiteral("id_parent_org"), &ids);
    if (any(FStoragesFirstHelper))
        F.StoragesFirstCondition = FStoragesFirstHelper->GenCheckedSQL(QStringLiteral("cards.id_storage"), &ids);
    if (any(FOrgsFirstHelper))
        F.OrgsFirstCondition = FOrgsFirstHelper->GenCheckedSQL(QStringLiteral("cards.id_orgs"), &ids);
    if (some(FOrgsLastHelper))
        F.OrgsLastCondition = FOrgsLastHelper->GenCheckedSQL(QStringLiteral("ii.id_orgs"), &ids);
    if (any(FDocReasonsSupHelper))
        F.DocReasonsSupCondition = FDocReasonsSupHelper->GenCheckedSQL(QStringLiteral("ii_sup.id_doc_reasons"), &ids);
    if (some(FDocReasonsLastHelper))
        F.DocReasonsLastCondition = FDocReasonsLastHelper->GenCheckedSQL(QStringLiteral("ii.id_doc_reasons"), &ids);
    if (any(FAssortGroupsHelper))
        F.AssortGroupsCondition = FAssortGroupsHelper->GenCheckedSQL(
            QStringLiteral("exists(select id_assort_groups from assort_groups_goods where id_goods=goods.id and "
                           "id_assort_groups %s)"),
            &ids);
    if (FGoodsGroupsHelper && FGoodsGroupsHelper->CheckedCount() > 0)
        FGoodsGroupsHelper->GenCheckedSQL(QStringLiteral("goods.id"), QStringLiteral("goods.code"),
                                          F.GoodsGroupsCondition, &ids);
    if (NNVars)
        F.CodeSetCondition = NNVars->SQLFilter(QStringLiteral("iir.id_goods"), QStringLiteral("goods.code"),
                                               QStringLiteral("goods.name"));
    try {
        std::unique_ptr<TClientDataSet> cats(DM()->ReadQuery(QStringLiteral("select id from goods_groups_cat order by id"), {}));
        for (cats->First(); !cats->Eof(); cats->Next())
            F.GoodsGroupCategories << cats->Fields(0)->AsLargeInt();
    } catch (const Exception&) {
        F.GoodsGroupCategories.clear();
    }
    FilterIDLists = ids.Lists;
    return F;
}

TCardIndexStatement TCardsForm::Statement(const TCardIndexFilter& F, bool GoodsValuesOnce)
{
    return BuildCardIndexSQL(
        F,
        [](const QString& Table, const QStringList& Fields, const QString& Alias, const QString& Suffix) {
            return DM()->GetFieldsSQL(Table, Fields, false, Suffix, Alias);
        },
        GoodsValuesOnce);
}

void TCardsForm::Open(int64_t DocumentID, int64_t RowID)
{
    if (FRunning)
        return;
    FShowID = RowID ? RowID : DocumentID;
    FSelection->Clear();
    if (!FShowID && FTable && FTable->Active() && !FTable->IsEmpty())
        FShowID = FTable->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    TCardIndexStatement st;
    try {
        const TCardIndexFilter f = Filter();
        TFbDatabase* db = DM() ? DM()->FibDB() : nullptr;
        CheckColumnText(db, QStringLiteral("IN_INVOICES"), QStringLiteral("ID"), FIDInvoice ? QString() : EditIDInvoice->text().trimmed(),
                        QStringLiteral("Накладная (ID)"));
        CheckCardIndexFilter(db, f);
        st = Statement(f);
    } catch (const Exception& e) {
        ShowUserError(e, QStringLiteral("Ошибка при генерации запроса по картотеке"));
        return;
    }
    if (st.CheckFilterBadSeries)
        FilterBadSeries->setChecked(true);
    detachGrid();
    thSummary->Clear();
    FTable.reset(new TClientDataSet);
    auto* th = new TDBCardsThread(true);
    th->SetStatement(st, FilterIDLists);
    FStartTC = int64_t(GetTickCount64());
    setRunning(true);
    FThread = th;
    StartListThread(this, th, FTable.get(), QStringLiteral("Сбор данных по картотеке"), kCardsFormClass,
                    &TCardsForm::threadDone, &TCardsForm::rowsLoaded);
}

void TCardsForm::setRunning(bool Value)
{
    FRunning = Value;
    // The rows read so far stay in reach while the rest load; the filters
    // wait for the end.
    for (int i = 0; i < Pages->count(); ++i)
        if (QWidget* page = Pages->widget(i); !page->isAncestorOf(Grid))
            page->setEnabled(!Value);
    ActionOpen->setEnabled(!Value);
}

void TCardsForm::rowsLoaded(TDBCardsThread*, bool First)
{
    if (!FTable || !FTable->Active())
        return;
    if (First) {
        SetListDisplayFormats(FTable.get(),
                              {{"IsNarcotic_GOODS", "НАРКОТИЧ; ; ;"},
                               {"IsLiveneed_GOODS", "ЖНВЛС; ; ;"},
                               {"IsRecepted_GOODS", "РЕЦЕПТ; ; ;"},
                               {"IsFloatBarcode_GOODS", "ВЕС; ; ;"},
                               {"BlockIsEnabled", "V; ; ;"},
                               {"ismarking_cards", "+; ; ;"},
                               {"individual_order_cards", "+; ; ;"}},
                              QStringLiteral(",0.00##;; ;"));
        // Texts kept as memos (the list of marks) show their text, blank when there is none.
        for (int i = 0; i < FTable->FieldCount(); ++i)
            if (IsMemoType(FTable->Fields(i)->DataType())) FTable->Fields(i)->BlobDisplayFull = true;
        attachGrid();
        Pages->setCurrentIndex(0);
        Grid->setFocus();
        return;
    }
    LabRecordCount->setText(QStringLiteral("Записей: %1").arg(FTable->RecordCount()));
}

void TCardsForm::threadDone(TDBCardsThread* Th)
{
    try {
        setRunning(false);
        FThread = nullptr;
        LogListThreadTime(kCardsFormClass, FStartTC);
        // An error leaves no list; a stop keeps the rows read, with their totals.
        const bool failed = !Th->ExceptionMessage().isEmpty();
        if (failed || !FTable || !FTable->Active()) {
            detachGrid();
            if (FTable)
                FTable->Close();
            FTable.reset();
            ShowSummary(false, true);
            return;
        }
        TClientDataSet* t = FTable.get();
        if (!FGridAttached)
            rowsLoaded(Th, true);
        Th->Summary()->AssignTo(*thSummary);
        t->SetOnFilterRecord([this](TDataSet& DS, bool& Accept) {
            TField* id = DS.FindField(QStringLiteral("ID"));
            Accept = !ActionFilterSelected->isChecked() || (id && FSelection->GetIsSelected(id->AsString()));
            if (Accept && !FBadSeriaKinds.isEmpty()) {
                TField* kind = DS.FindField(QStringLiteral("TYPE_BS"));
                Accept = kind && FBadSeriaKinds.contains(kind->AsInteger());
            }
        });
        t->SetFiltered(rowFilterOn());
        t->AfterScroll = [this](TDataSet& DS) {
            if (FSeeKart)
                FSeeKart->ShowRow(&DS);
        };
        if (!FShowID || !t->Locate(QStringLiteral("ID"), Variant(FShowID)))
            t->First();
        LabRecordCount->setText(QStringLiteral("Записей: %1").arg(t->RecordCount()));
        ShowSummary(false, true);
        Pages->setCurrentIndex(0);
        Grid->setFocus();
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при завершении запроса по картотеке"));
    }
}

void TCardsForm::detachGrid()
{
    Grid->SetDataSet(nullptr);
    FGridAttached = false;
    LabRecordCount->clear();
}

void TCardsForm::attachGrid()
{
    Grid->SetDataSet(FTable.get());
    FGridAttached = true;
    // The columns the list shows, in their order, with their titles; the
    // result's other columns (keys, codes, the numbers behind the texts) are
    // the window's own and stay hidden.
    static const TGridColumnTitles kColumns = {
        {"NAME_GOODS", "Наименование товара"},
        {"ID_CARDS", "№ Карточки"},
        {"ID_GOODS", "Код товара"},
        {"CODE_GOODS", "Код товара симв."},
        {"NAME_STORAGE", "Склад -наименование"},
        {"UNITS_GOODS", "Ед. Изм."},
        {"DATE_DOC_II", "Дата"},
        {"TIME_DOC_II", "Время"},
        {"NUMBER_DOC_II", "№ док."},
        {"NUMBER_DOC_ORGS_II", "Номер в накладной поставщика"},
        {"CODE_DOC_REASONS", "Код осн."},
        {"CODE_DOC_REASONS_FIRST", "Код осн. первичн."},
        {"QUANTITY_STRING", "Приход"},
        {"BALANCE_STRING", "Остаток"},
        {"PRICE", "Цена учетная"},
        {"PRICE_CARDS", "Цена закупочная"},
        {"PRICE_OUT", "Цена продажи"},
        {"BALANCE_SUMMARY_IN", "Остаток на сумму|В учетных ценах"},
        {"BALANCE_SUMMARY_SUP", "Остаток на сумму|В ценах закупки"},
        {"BALANCE_SUMMARY_OUT", "Остаток на сумму|В ценах продажи"},
        {"PRICE_FIRST_CARDS", "Цена произв-ля"},
        {"PRICE_REGISTRY_CARDS", "Цена реестра в накл. поставщика"},
        {"PRICE_RP", "Цена реестра справочная"},
        {"SHELF_LIFE_CARDS", "Срок хран."},
        {"CERTIFICATE_CARDS", "Сертификат"},
        {"SERIA_CARDS", "Серия"},
        {"MAXPRICE_OUT", "Макс. цена"},
        {"ANALIZE_CARDS", "№ Анализа"},
        {"NAME_ORGS", "Организация - наименование"},
        {"NAME_ORGS_FIRST", "Поставщик -наименование"},
        {"ISFLOATBARCODE_GOODS", "ВЕСОВОЙ"},
        {"NAME_STORAGE_FIRST", "Склад первичный - наименование"},
        {"PERCENT_FIRST", "% нац.произв."},
        {"PERCENT", "% нац."},
        {"PERCENT_IN", "% нац. поставщика"},
        {"PERCENT_REGISTRY", "% нац. по реестру"},
        {"MAXPERCENT", "Макс.% нац."},
        {"MAXPERCENT_OPT", "Макс.% для оптовиков"},
        {"MAXPRICE_OUT_REG", "Макс.Цена от реестра"},
        {"DATE_DOC_CARDS", "Дата прихода -поставщик"},
        {"NAME_DOC_REASONS", "Основание"},
        {"NAME_DOC_REASONS_FIRST", "Основание первич."},
        {"NDS", "НДС %"},
        {"NDS_CARDS", "НДС % Закуп."},
        {"NDS_OUT", "НДС % Прод"},
        {"NAME_PRODUCERS", "Производитель"},
        {"NAME_COUNTRIES", "Страна-производитель"},
        {"SHELF_LIFE_CERTIFICATE_CARDS", "Срок действия сертификата"},
        {"NAME_CERTIFIERS", "Наим. серт. организ."},
        {"NAME_CERTIFIERS_ANALIZE", "Анализ. орган"},
        {"DATE_ANALIZE_CARDS", "Дата анализа"},
        {"DATE_CERTIFICATE_CARDS", "Дата сертификата"},
        {"CUSTOMS_DECLARATION_CARDS", "№ тамож.декл."},
        {"BARCODE_CARDS", "Штрих-код"},
        {"GTIN_CARDS", "GTIN"},
        {"NAME_SOURCE_OF_FINANCE", "Источник финансирования"},
        {"REG_NUMBER_CARDS", "Идент. номер"},
        {"BOX_GA_ALL", "Ящик"},
        {"BOX_GA", "Ящик - склад"},
        {"QUANTITY_DNMR", "Фасовка"},
        {"ARTICLE_GOODS", "Артикул"},
        {"INFO_ORG_II", "Доп. инфо (организация)"},
        {"INFO_STORAGE_II", "Доп.инфо (Склад)"},
        {"INFO_REASON_II", "Доп.инфо (основание)"},
        {"BOX_TYPE_NAME", "Тип выкладки"},
        {"ASSORT_GROUPS_LIST", "Асс. планы"},
        {"ABC", "АБС"},
        {"ABC_STORAGE", "АБС склад"},
        {"ID_STORAGE_II", "Склад №"},
        {"NAME_CONSIGNOR_FIRST", "Грузоотправитель первичный"},
        {"NAME_SOURCE_OF_FINANCE_FIRST", "Источник финансирования первич."},
        {"NAME_AGENT_FIRST", "Агент первичный"},
        {"GOODS_GROUPS_CODE", "Группы|Кодовые"},
        {"ISRECEPTED_GOODS", "Рецептурный товар"},
        {"ISNARCOTIC_GOODS", "Наркотические и психотропные"},
        {"ISLIVENEED_GOODS", "ЖНВЛС"},
        {"SERIA_BS", "Серия в браке"},
        {"DT_CARDS_CHECKED", "Отметка об обработке карточки (забраковка)"},
        {"NAME_BSL", "Забраковано в письме"},
        {"PARAM_BS", "Основание забраковки"},
        {"DATE_DOC_BSL", "Дата забраковки"},
        {"NAME_BS", "Наим. в забракованных"},
        {"NAME_PRODUCERS_BS", "Производитель в забракованных"},
        {"DESCR_BSL", "Информация в письме брака"},
        {"TYPENAME_BS", "Тип найденной записи в браке"},
        {"ADV_PRICES_IN", "Цепочка цен поставщиков"},
        {"INFO_PREQ_II", "Заявка|приход"},
        {"INFO_PREQ_II_SUP", "Заявка|первичный приход"},
        {"BLOCKISENABLED", "Блокировка (карантин)"},
        {"ISMARKING_CARDS", "Маркируется"},
        {"INDIVIDUAL_ORDER_CARDS", "Индивидуальный заказ"},
        {"NAME_STORAGE_GROUP", "Склад|Группа"},
        {"NAME_STORAGE_GROUP1", "Склад|Группа 1"},
        {"MARKS_COUNT", "Марки|Кол-во"},
        {"MARKS_LIST", "Марки|Список"},
    };
    LayGridColumns(Grid, kColumns, "NAME_GOODS");
    // One column per goods-group category after the code groups, titled by the category.
    int at = Grid->Columns().IndexOf(Grid->Columns().ColumnByFieldName(QStringLiteral("GOODS_GROUPS_CODE")));
    QStringList groups;
    try {
        std::unique_ptr<TClientDataSet> cats(DM()->ReadQuery(QStringLiteral("select id, name from goods_groups_cat order by id"), {}));
        const TznColumn* code = Grid->Columns().ColumnByFieldName(QStringLiteral("GOODS_GROUPS_CODE"));
        for (cats->First(); !cats->Eof(); cats->Next()) {
            const QString field = QStringLiteral("GOODS_GROUPS_") + cats->Fields(0)->AsString();
            if (TznColumn* c = Grid->Columns().ColumnByFieldName(field)) {
                c->Title.Caption = QStringLiteral("Группы|") + cats->Fields(1)->AsString().trimmed();
                if (code) c->SetWidth(code->Width());
                if (at >= 0) c->SetIndex(++at);
                groups << field;
            }
        }
    } catch (const Exception&) {
    }
    ShowOnlyColumns(Grid, kColumns, groups);
    LabRecordCount->setText(QStringLiteral("Записей: %1").arg(FTable->RecordCount()));
}

TDataSet* TCardsForm::MainDS() const { return FTable.get(); }

TDBThread* TCardsForm::LoadingThread() const { return FThread.data(); }

// While the rest of the rows load the list is shown but not yet open for
// the commands: they work on the whole list.
bool TCardsForm::IsOpened() { return FTable && FTable->Active() && FGridAttached && !FRunning; }

void TCardsForm::ShowSummary(bool DoCalc, bool DoShowResult)
{
    if (DoCalc)
        CardIndexSummaryFromTable(*thSummary, FTable.get());
    if (!DoShowResult)
        return;
    LabSummaryOut->setText(money(thSummary->GetSummaryOut()));
    LabSummaryIn->setText(money(thSummary->GetSummarySup()));
    LabSummaryInLast->setText(money(thSummary->GetSummaryIn()));
    LabPercents->setText(CardIndexPercentsText(thSummary->GetSummaryPercent(), thSummary->GetSummaryOut(),
                                               thSummary->GetSummarySup(), thSummary->GetSummaryMargin()));
    if (thSummary->Visible())
        thSummary->ShowSummary(true);
}

bool TCardsForm::FindBarcode(const QString& Code)
{
    if (!IsOpened())
        return false;
    if (FTable->Locate(QStringLiteral("BARCODE_CARDS"), Variant(Code)) ||
        FTable->Locate(QStringLiteral("GTIN_CARDS"), Variant(Code)))
        return true;
    CreateHintW(QStringLiteral("Штрихкод ") + Code + QStringLiteral(" не найден"));
    return false;
}

QList<IInterfaceIDInInvoicesRows*> TCardsForm::outInvoices() const
{
    QList<IInterfaceIDInInvoicesRows*> out;
    // The outgoing invoice window has no meta-object of its own: it is known
    // by the interface only it implements.
    for (QWidget* w : ScreenForms()) {
        IInterfaceOpen* open = nullptr;
        IInterfaceIDInInvoicesRows* rows = nullptr;
        if (SupportsInterfaceOpen(w, open) && open->IsOpened() && SupportsInterfaceIDInInvoicesRows(w, rows))
            out << rows;
    }
    return out;
}

void TCardsForm::ChooseRow()
{
    if (!IsOpened() || FTable->IsEmpty())
        return;
    const int64_t id = FTable->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    if (!id)
        return;
    try {
        const TRational incoming(FTable->FieldByName(QStringLiteral("QUANTITY_STRING"))->AsString());
        const Currency price =
            Currency::FromRaw(std::llround(FTable->FieldByName(QStringLiteral("PRICE"))->AsFloat() * 10000.0));
        for (IInterfaceIDInInvoicesRows* rows : outInvoices()) {
            const TRational q = AskQuantity(incoming, incoming);
            if (q > TRational(0))
                rows->AddIDInInvoicesRows(id, q, price);
        }
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при вставке строки в расходную накладную"));
    }
}

void TCardsForm::registerColours()
{
    TAppIniFile* l = AppIniFile();
    const QString marks = QStringLiteral("ID_GOODS;CODE_GOODS;NAME_GOODS;ID_CARDS");
    auto rule = [this](const char* Name, const QString& Fields, TColor Font, TColor BG, int Bold = 0) {
        Grid->SetShowColumnProperty(QLatin1String(Name), Fields, CellStyle{Font, BG, Bold});
    };
    if (!l) {
        rule("BALANCE_NEGATIVE", QString(), clRed, clNone);
        rule("ININVOICESROWSBLOCK", QString(), clNone, TColor(0x00C0C0FF));
    } else {
        rule("SELECTED", QString(), l->ColorSelected(), l->ColorSelectedBG());
        rule("ANALIZE_CLEAN", marks, l->ColorNotAnalize(), l->ColorNotAnalizeBG());
        rule("CERTIFICATE_CLEAN", marks, l->ColorNotSertif(), l->ColorNotSertifBG());
        rule("CERTIFICATE_OR_ANALIZE_CLEAN", marks, l->ColorNotSertifOrAnalize(), l->ColorNotSertifOrAnalizeBG());
        rule("REG_NUMBER_CLEAN", marks, l->ColorNotrEgN(), l->ColorNotrEgNBG());
        rule("RECEPTED", marks, l->ColorRecepted(), l->ColorReceptedBG());
        rule("ISLIVENEED", marks, l->ColorIsliveNeed(), l->ColorIsliveNeedbg());
        rule("DATE_SHIPPING_CLEAN", QString(), l->ColorNotShipped(), l->ColorNotShippedBG());
        rule("MAX_PERCENT", QString(), l->ColorCenaProducerToCenaReestr(), clNone);
        rule("BALANCE_NEGATIVE", QString(), l->ColorMinusOstat(), l->ColorMinusOstatBG());
        rule("BALANCE_NULL", QString(), l->ColorNullOstat(), l->ColorNullOstatBG());
        rule("ININVOICESROWSBLOCK", QString(), l->ColorInInvoicesRowsBlock(), l->ColorInInvoicesRowsBlockBG());
        rule("DOCREASONISDISABLED", QString(), l->ColorDisabledPrOsnov(), l->ColorDisabledPrOsnovBg());
    }
    rule("BAD_SERIES", QStringLiteral("SERIA_CARDS;SERIA_BS;ID_GOODS;NAME_GOODS;ID_PRODUCERS_CARDS;NAME_PRODUCERS;TYPENAME_BS"),
         clRed, clNone, 2);
    try {
        FDisabledReasons = DM()->GetAdvancedVar(QStringLiteral("DisabledPROsnov"), QString(), false, true)
                               .split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts);
    } catch (const Exception&) {
        FDisabledReasons.clear();
    }
}

void TCardsForm::paintCell(TField* Field, TCellFont& Font, TColor& BG)
{
    TDataSet* ds = Field ? Field->DataSet() : nullptr;
    if (!ds)
        return;
    const TCellPaint cell(Grid->ShowColumnProperties(), Field, BG, Font);
    // colours count as set unless 0 or "none"
    auto set = [](const Variant& V) {
        const int64_t c = V.IsEmptyOrNull() ? 0 : V.ToInt64();
        return c != 0 && c != 0x1FFFFFFF;
    };
    const QString field = Field->FieldName().toUpper();
    if (!CheckCalcMarks->isChecked() && (field == QLatin1String("MARKS_COUNT") || field == QLatin1String("MARKS_LIST")))
        BG = clBtnFace;
    if (TField* id = cell.Field("ID"); id && FSelection->GetIsSelected(id->AsString()))
        cell.Apply("SELECTED");
    if (cell.Empty("DATE_SHIPPING_II"))
        cell.Apply("DATE_SHIPPING_CLEAN");
    const double rp = cell.Num("PRICE_RP"), reg = cell.Num("PRICE_REGISTRY_CARDS");
    if (rp != 0 || reg != 0) {
        const double lowest = rp > 0 && reg > 0 ? std::min(rp, reg) : rp > 0 ? rp : reg > 0 ? reg : 0;
        if (lowest < cell.Num("PRICE_FIRST_CARDS"))
            cell.Apply("MAX_PERCENT");
    }
    if (!cell.Empty("BALANCE_DBL")) {
        if (cell.Num("BALANCE_DBL") < 0)
            cell.Apply("BALANCE_NEGATIVE");
        else if (cell.Num("BALANCE_DBL") == 0)
            cell.Apply("BALANCE_NULL");
    }
    bool reasonColours = false;
    if (field == QLatin1String("NAME_ORGS_FIRST") || field == QLatin1String("NAME_ORGS")) {
        if (TField* c = cell.Field("IN_INVOICES_COLOR_FONT"); c && set(c->Value())) {
            Font.Color = TColor(c->AsLargeInt());
            reasonColours = true;
        }
        if (TField* c = cell.Field("IN_INVOICES_COLOR"); c && set(c->Value())) {
            BG = TColor(c->AsLargeInt());
            reasonColours = true;
        }
    }
    TAppIniFile* l = AppIniFile();
    if (!reasonColours && l && field == QLatin1String("SHELF_LIFE_CARDS") && cell.Num("SHELF_LIFE_CARDS") > 0) {
        const double shelf = Field->AsDateTime(), today = std::floor(Now());
        if (shelf < today) {
            Font.Color = l->ColorShelfLife();
            BG = l->ColorShelfLifeBG();
        } else if (l->ColorShelfLifeDaysC() > 0 && shelf < today + l->ColorShelfLifeDaysC()) {
            Font.Color = l->ColorShelfLifeDAys();
            BG = l->ColorShelfLifeDaysBG();
        }
    }
    static const QStringList prices = {"PRICE", "PRICE_OUT", "PRICE_FIRST_CARDS", "PRICE_REGISTRY_CARDS", "PRICE_RP",
                                       "PERCENT", "PERCENT_FIRST"};
    if (l && cell.Num("ISLIVENEED_GOODS") != 0 && prices.contains(field) && reg == 0) {
        Font.Color = rp == 0 ? l->ColorNullPriceRegAll() : l->ColorNullPriceReg();
        BG = rp == 0 ? l->ColorNullPriceRegAllBg() : l->ColorNullPriceRegBg();
    }
    if (TField* code = cell.Field("CODE_DOC_REASONS"); code && FDisabledReasons.contains(code->AsString().trimmed()))
        cell.Apply("DOCREASONISDISABLED");
    if (cell.Empty("ANALIZE_CARDS"))
        cell.Apply("ANALIZE_CLEAN");
    if (cell.Empty("CERTIFICATE_CARDS"))
        cell.Apply("CERTIFICATE_CLEAN");
    if (cell.Empty("ANALIZE_CARDS") || cell.Empty("CERTIFICATE_CARDS"))
        cell.Apply("CERTIFICATE_OR_ANALIZE_CLEAN");
    if (cell.Empty("REG_NUMBER_CARDS"))
        cell.Apply("REG_NUMBER_CLEAN");
    if (cell.Num("ISRECEPTED_GOODS") == 1)
        cell.Apply("RECEPTED");
    if (cell.Num("ISLIVENEED_GOODS") == 1)
        cell.Apply("ISLIVENEED");
    if (const int kind = int(cell.Num("TYPE_BS")); kind > 0)
        paintBadSeriaKind(cell, field, kind, Font, BG);
    if (cell.Num("BLOCKISENABLED") == 1)
        cell.Apply("ININVOICESROWSBLOCK");
}

void TCardsForm::SelectOne()
{
    if (tableReady() && !FTable->IsEmpty())
        FSelection->InvertCurrent();
}

int TCardsForm::SelectedCount() const { return FSelection->SelectionCount(); }

void TCardsForm::PrintCennik()
{
    if (!IsOpened()) return;
    TCennikRowsSource rows;
    rows.DataSet = FTable.get();
    rows.IsInInvoice = true;
    rows.BalanceField = QStringLiteral("BALANCE");
    rows.ReceptedField = QStringLiteral("ISRECEPTED_GOODS");
    rows.HasSelection = [this] { return SelectedCount() > 0; };
    rows.CurrentSelected = [this] { return FSelection->GetIsSelected(FTable->FieldByName(QStringLiteral("ID"))->AsString()); };
    rows.WaitText = QStringLiteral("Идет вставка");
    PutRowsToCennikBuffer(rows, PrintKartResult, PrintOnlyNotREcepted);
}

void TCardsForm::SelectAll(int Mode)
{
    if (!tableReady())
        return;
    // the walk processes events: nothing else may start meanwhile
    const bool filtered = rowFilterOn();
    if (filtered) {
        FTable->SetFiltered(false);
    }
    const int rec = FTable->RecNo();
    setBusy(true);
    {
        TMyWaitOpening wait(QStringLiteral("Идет обработка списка"), this);
        FSelection->SetSelectionAll(Mode, QStringLiteral("ID"));
    }
    if (rec > 0 && rec <= FTable->RecordCount())
        FTable->SetRecNo(rec);
    if (filtered)
        applyRowFilter();
    setBusy(false);
    Grid->viewport()->update();
}

void TCardsForm::applyRowFilter()
{
    if (!FTable || !FTable->Active())
        return;
    FTable->SetFiltered(false);
    FTable->SetFiltered(rowFilterOn());
    ShowSummary(true, true);
    LabRecordCount->setText(QStringLiteral("Записей: %1").arg(FTable->RecordCount()));
}

void TCardsForm::SetFilterSelected(bool Value)
{
    if (ActionFilterSelected->isChecked() != Value) {
        ActionFilterSelected->setChecked(Value);  // comes back here through toggled
        return;
    }
    applyRowFilter();
    if (FTable && FTable->Active())
        FTable->First();
}

void TCardsForm::ShowDvig()
{
    if (!IsOpened() || FTable->IsEmpty() || !ActionDvig->isEnabled())
        return;
    ShowDvigNNForm(FTable->FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt(),
                   FTable->FieldByName(QStringLiteral("ID_CARDS"))->AsLargeInt(), refID(StorageRef), EditSeria->text());
}

void TCardsForm::NeedData(const QString& VarName, Variant& Value)
{
    const QString n = VarName.toUpper();
    auto id = [](TznRefElement* R) { return Variant(refID(R)); };
    auto elementName = [](TznRefElement* R) {
        return Variant(R && R->IDInt() ? R->AsString(QStringLiteral("NAME")) : QString());
    };
    auto list = [](TTreeViewHelper* H, bool Names) {
        return Variant(H ? (Names ? H->GetCheckedNamesAsString() : H->GetCheckedIDsAsString()) : QString());
    };
    auto text = [](QDateEdit* E) { return Variant(dateOf(E) != 0 ? E->text() : QString()); };
    if (n == QLatin1String("VARSTORAGE")) Value = id(StorageRef);
    else if (n == QLatin1String("VARSTORAGENAME")) Value = elementName(StorageRef);
    else if (n == QLatin1String("VARORGFIRST")) Value = id(OrgFirstRef);
    else if (n == QLatin1String("VARORGFIRSTNAME")) Value = elementName(OrgFirstRef);
    else if (n == QLatin1String("VARORGLAST")) Value = id(OrgLastRef);
    else if (n == QLatin1String("VARORGLASTNAME")) Value = elementName(OrgLastRef);
    else if (n == QLatin1String("VARPRODUCERID")) Value = id(ProducerRef);
    else if (n == QLatin1String("VARPRODUCERNAME")) Value = Variant(EditProducer->text());
    else if (n == QLatin1String("VARGOODSID")) Value = id(GoodsRef);
    else if (n == QLatin1String("VARGOODSNAME")) Value = Variant(EditGoods->text());
    else if (n == QLatin1String("VARSTORAGELIST")) Value = list(FStoragesHelper, false);
    else if (n == QLatin1String("VARSTORAGENAMELIST")) Value = list(FStoragesHelper, true);
    else if (n == QLatin1String("VARSTORAGEFIRSTLIST")) Value = list(FStoragesFirstHelper, false);
    else if (n == QLatin1String("VARSTORAGENAMEFIRSTLIST")) Value = list(FStoragesFirstHelper, true);
    else if (n == QLatin1String("VARPARENTORGLIST")) Value = list(FParentOrgsHelper, false);
    else if (n == QLatin1String("VARPARENTORGNAMELIST")) Value = list(FParentOrgsHelper, true);
    else if (n == QLatin1String("VARORGSFIRSTNAMELIST")) Value = list(FOrgsFirstHelper, true);
    else if (n == QLatin1String("VARORGSLASTNAMELIST")) Value = list(FOrgsLastHelper, true);
    else if (n == QLatin1String("VARFILTERBALANCES")) Value = Variant(EditFiltOstat->currentText());
    else if (n == QLatin1String("VARSORT")) Value = Variant(EditOrder->currentText());
    else if (n == QLatin1String("VARINFOPREQ")) Value = Variant(EditInfoPreq->currentText());
    else if (n == QLatin1String("VARFILTERCARD")) Value = Variant(EditCard->text());
    else if (n == QLatin1String("VARFILTERSERIA")) Value = Variant(EditSeria->text());
    else if (n == QLatin1String("VARFILTERSHELFLIFEFROM")) Value = text(EditSrokFrom);
    else if (n == QLatin1String("VARFILTERSHELFLIFETO")) Value = text(EditSrokTo);
    else if (n == QLatin1String("VARFILTERSHELFLIFENULL")) Value = Variant(CheckNullSrok->isChecked());
}

void TCardsForm::SetSeeKart(bool Value)
{
    if (ActionSeeKart->isChecked() != Value) {
        ActionSeeKart->setChecked(Value);  // comes back here through toggled
        return;
    }
    if (!Value) {
        delete FSeeKart.data();
        return;
    }
    if (!FSeeKart) {
        FSeeKart = new TSeeKartForm(this);
        // closed some other way: the button comes up again
        connect(FSeeKart, &QObject::destroyed, this, [this] {
            if (ActionSeeKart->isChecked()) {
                QSignalBlocker block(ActionSeeKart);
                ActionSeeKart->setChecked(false);
            }
        });
    }
    FSeeKart->ShowRow(IsOpened() ? FTable.get() : nullptr);
    FSeeKart->show();
    FSeeKart->raise();
    FSeeKart->activateWindow();
}

void TCardsForm::PrintList()
{
    if (!IsOpened()) {
        CreateHintW(QStringLiteral("Таблица не открыта!"));
        return;
    }
    TRepoManager rm(this);
    rm.GroupName = QStringLiteral("Картотека");
    rm.DataSet = FTable.get();
    rm.OnNeedData = [this](TRepoManager* M) {
        for (const char* name :
             {"VARSTORAGE", "VARStorageFirst", "VAROrgFirst", "VAROrgLast", "VARPRODUCERID", "VARGOODSID",
              "VarStorageName", "VAROrgFirstName", "VAROrgLastName", "VARPRODUCERNAME", "VARGOODSNAME",
              "VARStorageList", "VARStorageNameList", "VARStorageFirstList", "VARStorageNameFirstList",
              "VARParentOrgList", "VARParentORgNameList", "VarOrgsFirstNameList", "VarOrgsLastNameList",
              "VArFilterBalances", "VARSort", "VARInfoPreq", "VARFilterCard", "VARFilterSeria",
              "VARFilterShelfLifeFrom", "VARFilterShelfLifeTo", "VARFilterShelfLifeNull"}) {
            Variant v;
            NeedData(QString::fromLatin1(name), v);
            M->SetVariable(QString::fromLatin1(name), v);
        }
        auto* copy = new TSummary(M, thSummary->Caption(), thSummary->Rates());
        thSummary->AssignTo(*copy);
        M->SetVariable(QStringLiteral("VARSummary"), Variant::FromObject(copy));
    };
    rm.Execute(0);
}

bool TCardsForm::tableReady() { return IsOpened() && !FTable->ControlsDisabled(); }

void TCardsForm::setBusy(bool Value)
{
    // the walks over the list process events: nothing else may start meanwhile
    Pages->setEnabled(!Value);
    ActionOpen->setEnabled(!Value);
    ActionScanBadSeries->setEnabled(!Value);
}

bool TCardsForm::ToggleChecked()
{
    if (!tableReady() || FTable->IsEmpty())
        return false;
    try {
        const int64_t card = FTable->FieldByName(QStringLiteral("ID_CARDS"))->AsLargeInt();
        TField* checked = FTable->FieldByName(QStringLiteral("ID_CARDS_CHECKED"));
        TField* when = FTable->FieldByName(QStringLiteral("DT_CARDS_CHECKED"));
        Variant none;
        const bool set = checked->IsNull();
        if (set)
            DM()->ExecSQL(QStringLiteral("insert into cards_checked (id) values (:ID)"), {Variant(card)}, none);
        else
            DM()->ExecSQL(QStringLiteral("delete from  cards_checked where id =:ID"), {Variant(card)}, none);
        FTable->Edit();
        checked->SetValue(set ? Variant(card) : Variant::Null());
        when->SetValue(set ? Variant::FromDateTime(Now()) : Variant::Null());
        FTable->Post();
        CreateHintI(set ? QStringLiteral("Отметка об обработке установлена") : QStringLiteral("Отметка об обработке снята"));
        return true;
    } catch (const Exception& e) {
        CreateHintE(e.Message());
        return false;
    }
}

bool TCardsForm::ToggleBlock()
{
    if (!ActionBlock->isEnabled())
        return false;
    if (!IsOpened()) {
        CreateHintW(QStringLiteral("Таблица не открыта"));
        return false;
    }
    if (FTable->IsEmpty()) {
        CreateHint(QStringLiteral("Таблица пуста"));
        return false;
    }
    return ToggleInInvoicesRowBlock(FTable.get(), Confirm);
}

TBadSeriesScanResult TCardsForm::ScanBadSeries(bool ShowResult)
{
    TBadSeriesScanResult R;
    if (!tableReady()) {
        CreateHintW(QStringLiteral("Необходимо сначала открыть данные, по которым будет проходить запрос"));
        return R;
    }
    QStringList kinds;
    try {
        kinds = BadSeriesKindCaptions(DM()->Statements());
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при сканировании забракованных серий"));
        return R;
    }
    const int rec = FTable->RecNo();
    detachGrid();
    setBusy(true);
    FTable->DisableControls();
    QString error;
    R = ScanBadSeriesWithWait(this, FTable.get(), int(kinds.size()), error);
    FTable->EnableControls();
    if (rec > 0 && rec <= FTable->RecordCount())
        FTable->SetRecNo(rec);
    attachGrid();
    setBusy(false);
    if (!error.isEmpty()) {
        CreateHintE(error, QStringLiteral("Ошибка при сканировании забракованных серий"));
        return R;
    }
    if (ShowResult && !R.Stopped)
        znMessageWarning(R.Text(kinds), QStringLiteral("!"));
    return R;
}

int TCardsForm::PlaceInBadSeriesReport()
{
    if (!tableReady()) {
        CreateHintW(QStringLiteral("Таблица не открыта"));
        return 0;
    }
    int choice = bsCheckRec;
    TDateTime date = BSDate_doc;
    QString comment = bsComments;
    if (!AskReportParams || !AskReportParams(choice, date, comment))
        return 0;
    bsCheckRec = choice;
    BSDate_doc = date;
    bsComments = comment;
    int added = 0;
    const int rec = FTable->RecNo();
    detachGrid();
    setBusy(true);
    FTable->DisableControls();
    try {
        TMyWaitOpening wait(QStringLiteral("Идет сохранение данных"), this);
        added = AddBadSeriesReportRows(DM()->Statements(), FTable.get(), choice, date, comment, [this](TDataSet* DS) {
            TField* id = DS->FindField(QStringLiteral("ID"));
            return id && FSelection->GetIsSelected(id->AsString());
        });
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
    FTable->EnableControls();
    if (rec > 0 && rec <= FTable->RecordCount())
        FTable->SetRecNo(rec);
    attachGrid();
    setBusy(false);
    CreateHintI(QStringLiteral("Операция завершена"));
    return added;
}

void TCardsForm::ShowInInvoice()
{
    if (!IsOpened()) {
        CreateHintW(QStringLiteral("Таблица не открыта"));
        return;
    }
    QWidget* w = CreateProjectForm(QStringLiteral("TInInvoiceForm"), nullptr);
    if (!w)
        return;
    IInterfaceID* doc = nullptr;
    if (SupportsInterfaceID(w, doc))
        doc->SetActiveID(FTable->FieldByName(QStringLiteral("ID_IN_INVOICES"))->AsLargeInt());
    IInterfaceOpen* open = nullptr;
    if (SupportsInterfaceOpen(w, open) && !open->IsOpened())
        open->Open(0, FTable->FieldByName(QStringLiteral("ID"))->AsLargeInt());
    w->show();
}

void TCardsForm::SetIDStorage(int64_t Value)
{
    if (StorageRef)
        StorageRef->SetIDInt(Value);
}
int64_t TCardsForm::GetIDStorage() { return refID(StorageRef); }
void TCardsForm::SetIDGoods(int64_t Value)
{
    if (GoodsRef)
        GoodsRef->SetIDInt(Value);
}
int64_t TCardsForm::GetIDGoods() { return refID(GoodsRef); }
void TCardsForm::SetIDInInvoice(int64_t Value)
{
    FIDInvoice = Value;
    EditIDInvoice->setText(Value ? QString::number(Value) : QString());
}
int64_t TCardsForm::GetIDInInvoice() { return EditIDInvoice->text().trimmed().toLongLong(); }

void RegisterCardsForm()
{
    for (const TAccessRightInfo& r :
         {TAccessRightInfo{QStringLiteral("REPORTS:CARDS"), QStringLiteral("Картотека"),
                           QStringLiteral("Доступ к аналитической форме \"Картотека\""), true, false, 1},
          TAccessRightInfo{QStringLiteral("REPORTS:CARDS:PRINT"), QStringLiteral("Картотека: печать"),
                           QStringLiteral("Доступ к печати из формы \"Картотека\""), true, false, 1},
          TAccessRightInfo{QStringLiteral("REPORTS:ININVOICESROWSBLOCK:EDIT"),
                           QStringLiteral("Заблокировать/снять блок (Карантин)"),
                           QStringLiteral("Заблокировать/снять блок (Карантин)"), true, true, 0}})
        if (!AccessRightRegistered(r.Key))
            RegisterAccessRight(r);
    RegisterProjectForm(
        QStringLiteral("TCardsForm"),
        [](QObject* Owner) -> QObject* { return new TCardsForm(qobject_cast<QWidget*>(Owner)); },
        QStringLiteral("REPORTS:CARDS"));
}

void TCardsForm::buildBadSeriaKindItems(QMenu* Menu)
{
    NFilterBadSeriesAll = Menu->addAction(QStringLiteral("Фильтровать все с браком"));
    NFilterBadSeriesAll->setObjectName(QStringLiteral("NFilterBadSeriesAll"));
    NFilterBadSeriesAll->setCheckable(true);
    connect(NFilterBadSeriesAll, &QAction::triggered, this, [this, Menu](bool On) {
        SetBadSeriaMenuItemChecked(Menu, 0, On);
        applyBadSeriaKinds(Menu);
    });
    Menu->addSeparator();
    AddBadSeriaMenuItems(Menu, int(Menu->actions().size()) - 1, BadSeriaMenuCaptions(), [this, Menu](int, bool On) {
        if (!On)
            NFilterBadSeriesAll->setChecked(false);
        applyBadSeriaKinds(Menu);
    });
    MenuBadSeries = Menu;
}

void TCardsForm::applyBadSeriaKinds(QMenu* Menu)
{
    FBadSeriaKinds = CheckedBadSeriaKinds(Menu);
    applyRowFilter();
    if (FTable && FTable->Active())
        FTable->First();
}

bool TCardsForm::rowFilterOn() const { return ActionFilterSelected->isChecked() || !FBadSeriaKinds.isEmpty(); }

void TCardsForm::paintBadSeriaKind(const TCellPaint& Cell, const QString& Field, int Kind, TCellFont& Font, TColor& BG)
{
    static const QStringList columns = {"SERIA_CARDS",        "SERIA_BS",       "ID_GOODS",   "NAME_GOODS",
                                        "ID_PRODUCERS_CARDS", "NAME_PRODUCERS", "TYPENAME_BS"};
    const TBadSeriaColors c = GetBadSeriaColors(AppIniFile(), Kind);
    if (!c.HasFont && !c.HasBackground) {
        // a kind without colours of its own keeps the common rejected-series rule
        Cell.Apply("BAD_SERIES");
        return;
    }
    if (!columns.contains(Field))
        return;
    if (c.HasFont) {
        Font.Color = c.Font;
        if (Field == QLatin1String("SERIA_CARDS"))
            Font.Font.setBold(true);
    }
    if (c.HasBackground)
        BG = c.Background;
}
