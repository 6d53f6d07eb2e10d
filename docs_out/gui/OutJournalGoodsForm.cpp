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
const char* const kClass = "TOutJournalGoodsForm";
const char* const kNotOpen = "Таблица не открыта";

// The designed columns, in their order.
const std::pair<const char*, const char*> kColumns[] = {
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

bool searchChar(QChar c)
{
    return c.isLetterOrNumber() || QStringLiteral(" \"+,-=`").contains(c);
}

QString totalText(Currency c) { return FormatFloat(QStringLiteral(",0.00"), c.ToDouble()); }

}  // namespace

// ---- time edits

bool TCheckedTimeEdit::Checked() const { return Check && Check->isChecked(); }
void TCheckedTimeEdit::SetChecked(bool Value) const
{
    if (Check) Check->setChecked(Value);
}
QString TCheckedTimeEdit::Text() const { return Edit ? Edit->text() : QString(); }

// ---- the window

TOutJournalGoodsForm::TOutJournalGoodsForm(QWidget* Parent)
    : TSalesListForm(Parent, kClass, QStringLiteral("Журнал отпуска товаров"))
{
    AskQuantity = [](TRational& Quantity, const TRational& Max) {
        const TRational q = GetQuantityRational(Quantity, Max, false);
        if (!(q > TRational(0)))
            return false;
        Quantity = q;
        return true;
    };
    ChooseContract = [](int64_t Current, int64_t IDOrg) { return SelectContractOut(true, Current, IDOrg); };
    AskReportParams = [this](int& Choice, TDateTime& Date, QString& Comment) {
        return QueryBadSeriesReportParams(this, Choice, Date, Comment);
    };
    try {
        thSummary = std::make_unique<TSummary>(this, windowTitle());
        FSetFirstNacenType = FRules.Params().FirstNacenType;
        FSetFirstPercentFormulaGNVLS = FRules.Params().FirstPercentFormulaGNVLS;
        buildToolBar();
        buildPages();
        Pages->setCurrentIndex(1);
        if (TAppIniFile* ini = AppIniFile())
            EditOrder->setCurrentIndex(ini->ReadInteger(QString::fromLatin1(kClass), QStringLiteral("EditOrder"), 1));
        else
            EditOrder->setCurrentIndex(1);
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при создании формы"));
    }
    qApp->installEventFilter(this);
}

TOutJournalGoodsForm::~TOutJournalGoodsForm()
{
    qApp->removeEventFilter(this);
    for (TTreeViewHelper* h : {FParentOrgsHelper, FStoragesHelper, FDocReasonsHelper,
                               static_cast<TTreeViewHelper*>(FGoodsGroupsHelper)})
        if (h) {
            try {
                h->SaveCheckedList();
            } catch (...) {
            }
        }
    if (TAppIniFile* ini = AppIniFile()) {
        try {
            ini->WriteInteger(QString::fromLatin1(kClass), QStringLiteral("EditOrder"), EditOrder->currentIndex());
            if (PMExport) ini->WriteInteger(QString::fromLatin1(kClass), QStringLiteral("defaultPMExportIndex"),
                                            GetDefaultMenuIndex(PMExport, false));
        } catch (...) {
        }
    }
}

void TOutJournalGoodsForm::buildToolBar()
{
    auto* bar = addToolBar(QStringLiteral("Журнал"));
    bar->setObjectName(QStringLiteral("ToolBar"));
    bar->setMovable(false);
    ActionOpen = bar->addAction(QStringLiteral("Открыть"), this, [this] { Open(); });
    ActionOpen->setObjectName(QStringLiteral("SpButtonRefresh"));
    ActionDocument = bar->addAction(QStringLiteral("Накладная"), this, [this] { OpenDocument(); });
    ActionDocument->setObjectName(QStringLiteral("SpButtonChange"));
    ActionDocument->setVisible(FindProjectFormClass(QStringLiteral("TOutInvoiceForm")) &&
                               CheckAccessRight(QStringLiteral("OPER:OUT_INVOICES")));
    ActionPrint = bar->addAction(QStringLiteral("Печать"), this, [this] { Print(); });
    ActionPrint->setObjectName(QStringLiteral("SpButtonPrint"));
    ActionPrint->setEnabled(CheckAccessRight(QStringLiteral("REPORTS:OUTJOURNALGOODS:PRINT")));
    bar->addAction(QStringLiteral("Суммы"), this, [this] { thSummary->ShowSummary(true); })
        ->setObjectName(QStringLiteral("ToolButton1"));

    MenuBadSEries = new QMenu(QStringLiteral("Забраковка"), this);
    MenuBadSEries->setObjectName(QStringLiteral("MenuBadSEries"));
    MenuBadSEries->addAction(QStringLiteral("Забракованные серии по данному коду"), this, [this] { FindInBadSeries(false); })
        ->setObjectName(QStringLiteral("N5"));
    MenuBadSEries->addAction(QStringLiteral("Поиск в браке по выбранной серии"), this, [this] { FindInBadSeries(true); })
        ->setObjectName(QStringLiteral("NGetBadSeries"));
    NCheckBadSEries = MenuBadSEries->addAction(QStringLiteral("Просканировать список на забракованные серии"), this,
                                               [this] { ScanBadSeries(true); });
    NCheckBadSEries->setObjectName(QStringLiteral("NCheckBadSEries"));
    MenuBadSEries->addSeparator();
    NFilterAll = MenuBadSEries->addAction(QStringLiteral("Фильтровать все с браком"));
    NFilterAll->setObjectName(QStringLiteral("NFilterAll"));
    NFilterAll->setCheckable(true);
    connect(NFilterAll, &QAction::triggered, this, [this](bool on) { SetBadSeriesKindChecked(0, on); });
    QStringList kinds;
    try {
        kinds = BadSeriesKindCaptions(DM()->Statements());
    } catch (...) {
    }
    for (int i = 0; i < kinds.size(); ++i) {
        QAction* a = MenuBadSEries->addAction(kinds[i]);
        a->setCheckable(true);
        a->setObjectName(QStringLiteral("NBadSeriaKind%1").arg(i + 1));
        connect(a, &QAction::triggered, this, [this, i](bool on) { SetBadSeriesKindChecked(i + 1, on); });
        BadSeriesKindItems << a;
    }
    MenuBadSEries->addSeparator();
    MenuBadSEries->addAction(QStringLiteral("Разместить в отчете по выявленным забракованным сериям (ручной набор)"), this,
                             [this] { PlaceInBadSeriesReport(); })
        ->setObjectName(QStringLiteral("N9"));
    auto* bs = new QToolButton(bar);
    bs->setObjectName(QStringLiteral("BtnBadSeries"));
    bs->setText(QStringLiteral("Забраковка"));
    bs->setToolTip(QStringLiteral("Работа с забракованными сериями"));
    bs->setMenu(MenuBadSEries);
    bs->setPopupMode(QToolButton::InstantPopup);
    bar->addWidget(bs);
    // Export scripts of the shop's settings; the last one used is the default.
    BtnScripts = DocsListScriptsButton(bar, this, QStringLiteral("export_journaloutput_scripts"), QString::fromLatin1(kClass),
                                       QStringLiteral("BtnScripts"), QStringLiteral("Скрипты экспорта"),
                                       [this](QAction* Item) { RunExportScript(Item); }, PMExport);
    new TToolbarHelper(bar);
}

bool TOutJournalGoodsForm::RunExportScript(QAction* Item)
{
    return runTableScript(Item, true, [&](TMyFastScript& script, QObject*) {
        const QString file = Item->toolTip();
        auto id = [](TznRefElement* r) { return Variant(r ? r->IDInt() : int64_t(0)); };
        script.SetVariable(QStringLiteral("VariantName"), QStringLiteral("String"), Item->text());
        script.SetVariable(QStringLiteral("VariantFile"), QStringLiteral("String"), file);
        script.SetVariable(QStringLiteral("Dataset"), QStringLiteral("TObject"), Variant::FromObject(FTable.get()));
        script.SetVariable(QStringLiteral("VarOrder"), QStringLiteral("String"), EditOrder->currentText());
        script.SetVariable(QStringLiteral("VarMinDate"), QStringLiteral("TDateTime"), Variant::FromDateTime(EditMinDate->Value()));
        script.SetVariable(QStringLiteral("VarMaxDate"), QStringLiteral("TDateTime"), Variant::FromDateTime(EditMaxDate->Value()));
        script.SetVariable(QStringLiteral("VarUser"), QStringLiteral("int64"), id(FUserRef));
        script.SetVariable(QStringLiteral("VarUserNAME"), QStringLiteral("String"), EditUser->text());
        script.SetVariable(QStringLiteral("VarCard"), QStringLiteral("String"), EditKart->text());
        script.SetVariable(QStringLiteral("VarStatus"), QStringLiteral("String"), StatusCheck->currentText());
        for (const char* n : {"VarAgent", "VarOrg"}) script.SetVariable(QString::fromLatin1(n), QStringLiteral("int64"), id(FOrgRef));
        for (const char* n : {"VarAgentName", "VarOrgtName"})
            script.SetVariable(QString::fromLatin1(n), QStringLiteral("String"), EditOrg->text());
        for (const char* n : {"VarAgent2", "VarConsignee"})
            script.SetVariable(QString::fromLatin1(n), QStringLiteral("int64"), id(FConsigneeRef));
        for (const char* n : {"VarAgent2Name", "VarConsigneeName"})
            script.SetVariable(QString::fromLatin1(n), QStringLiteral("String"), EditConsignee->text());
        script.SetVariable(QStringLiteral("VARStorageList"), QStringLiteral("String"), FStoragesHelper->GetCheckedIDsAsString());
        script.SetVariable(QStringLiteral("VARStorageNameList"), QStringLiteral("String"), FStoragesHelper->GetCheckedNamesAsString());
        script.SetVariable(QStringLiteral("VARDocReasonList"), QStringLiteral("String"), FDocReasonsHelper->GetCheckedIDsAsString());
        script.SetVariable(QStringLiteral("VARDocReasonNameList"), QStringLiteral("String"), FDocReasonsHelper->GetCheckedNamesAsString());
        script.SetVariable(QStringLiteral("VARPRODUCERID"), QStringLiteral("int64"), Variant(int64_t(0)));
        script.SetVariable(QStringLiteral("VARPRODUCERNAME"), QStringLiteral("String"), EditProducer->text());
        script.SetVariable(QStringLiteral("VARPARENTPRODUCERID"), QStringLiteral("int64"), Variant(int64_t(0)));
        script.SetVariable(QStringLiteral("VARPARENTPRODUCERNAME"), QStringLiteral("String"), EditProducerParent->text());
    });
}

void TOutJournalGoodsForm::buildPages()
{
    // "Данные"
    makeGrid();
    QVBoxLayout* dl = addDataPage();
    QWidget* data = dl->parentWidget();
    auto* bottom = new QHBoxLayout;
    BufferText = new QLabel(data);
    BufferText->setObjectName(QStringLiteral("BufferText"));
    auto lab = [&](QLabel*& l, const char* name, const char* caption) {
        bottom->addWidget(new QLabel(QString::fromUtf8(caption), data));
        l = new QLabel(QStringLiteral("0"), data);
        l->setObjectName(QString::fromLatin1(name));
        bottom->addWidget(l);
    };
    bottom->addWidget(BufferText);
    bottom->addWidget(LabRecordCount);
    bottom->addStretch(1);
    lab(LabSumma, "LabSumma", "Итого:");
    lab(LabInpSumma, "LabInpSumma", "Итого (первичные приходы):");
    lab(LabInpLastSumma, "LabInpLastSumma", "Итого (вторичные приходы):");
    dl->addLayout(bottom);

    // "Общие"
    const TFilterColumns general = addFilterPage(QStringLiteral("Общие"));
    QWidget* common = general.Page;
    QFormLayout *left = general.Left, *right = general.Right;
    auto* period = new QHBoxLayout;
    EditMinDate = new TEmptyDateEdit(common);
    EditMinDate->setObjectName(QStringLiteral("EditMinDate"));
    EditMinDate->setToolTip(QStringLiteral("Чтобы убрать фильтр по минимальной дате,\r\nсотрите здесь все,что написано!"));
    EditMaxDate = new TEmptyDateEdit(common);
    EditMaxDate->setObjectName(QStringLiteral("EditMaxDate"));
    EditMaxDate->setToolTip(QStringLiteral("Чтобы убрать фильтр по максимальной дате,\r\nсотрите здесь все,что написано!"));
    EditMinDate->SetValue(Date());
    EditMaxDate->SetValue(Date());
    period->addWidget(EditMinDate);
    period->addWidget(EditMaxDate);
    left->addRow(QStringLiteral("-период"), period);
    auto timeEdit = [&](TCheckedTimeEdit& t, const char* name) {
        t.Check = new QCheckBox(common);
        t.Check->setObjectName(QString::fromLatin1(name) + QStringLiteral("Check"));
        t.Edit = new QLineEdit(common);
        t.Edit->setObjectName(QString::fromLatin1(name));
        t.Edit->setInputMask(QStringLiteral("90:00;_"));
        t.Edit->setMaximumWidth(60);
        t.Edit->setEnabled(false);
        connect(t.Check, &QCheckBox::toggled, t.Edit, &QWidget::setEnabled);
        auto* h = new QHBoxLayout;
        h->addWidget(t.Check);
        h->addWidget(t.Edit);
        return h;
    };
    auto* exact = new QHBoxLayout;
    exact->addLayout(timeEdit(EditMinTime, "EditMinTime"));
    exact->addLayout(timeEdit(EditMaxTime, "EditMaxTime"));
    left->addRow(QStringLiteral("-точнее"), exact);
    auto* hours = new QHBoxLayout;
    hours->addLayout(timeEdit(EditMinTimeInterval, "EditMinTimeInterval"));
    hours->addLayout(timeEdit(EditMaxTimeInterval, "EditMaxTimeInterval"));
    left->addRow(QStringLiteral("-почасовой интервал"), hours);
    // A date emptied drops its bound and its time.
    connect(EditMinDate, &QDateTimeEdit::dateChanged, this, [this] { EditMinTime.Check->setEnabled(!EditMinDate->IsEmpty()); });
    connect(EditMaxDate, &QDateTimeEdit::dateChanged, this, [this] { EditMaxTime.Check->setEnabled(!EditMaxDate->IsEmpty()); });
    EditOrder = new QComboBox(common);
    EditOrder->setObjectName(QStringLiteral("EditOrder"));
    EditOrder->addItems(OutJournalGoodsOrderItems());
    left->addRow(QStringLiteral("-cортировка"), EditOrder);
    StatusCheck = newCombo(common, "StatusCheck", {"Все накладные", "Только отгруженные", "Только не отгруженные"});
    left->addRow(QStringLiteral("-статус отгрузки"), StatusCheck);
    EditKart = new QLineEdit(common);
    EditKart->setObjectName(QStringLiteral("EditKart"));
    EditKart->setValidator(new QIntValidator(0, INT_MAX, EditKart));
    left->addRow(QStringLiteral("-№ карточки"), EditKart);
    auto ref = [&](TznComboEdit*& e, const char* name) {
        e = new TznComboEdit(common);
        e->setObjectName(QString::fromLatin1(name));
        e->setMinimumWidth(240);
        return e;
    };
    left->addRow(QStringLiteral("-контрагент"), ref(EditOrg, "EditOrg"));
    FOrgRef = InitComboEdit(EditOrg, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsOutOrgs"));
    left->addRow(QStringLiteral("-грузополучатель"), ref(EditConsignee, "EditConsignee"));
    FConsigneeRef = InitComboEdit(EditConsignee, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsOutOrgs"));
    left->addRow(QStringLiteral("-пользователь"), ref(EditUser, "EditUser"));
    FUserRef = InitComboEdit(EditUser, &tk5RefElementusers::staticMetaObject, QString());
    auto line = [&](QLineEdit*& e, const char* name) {
        e = new QLineEdit(common);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    left->addRow(QStringLiteral("-производитель"), line(EditProducer, "EditProducer"));
    left->addRow(QStringLiteral("-производитель \r\n- головное предпр.\r\n(концерн)"),
                 line(EditProducerParent, "EditProducerParent"));
    auto* contract = new QHBoxLayout;
    contract->addWidget(line(EditOutContract, "EditOutContract"));
    EditOutContract->setReadOnly(true);
    EditOutContract->setToolTip(QStringLiteral("Отобразить только товары, где участвует выбранный договор"));
    BtnOutContract = new QToolButton(common);
    BtnOutContract->setObjectName(QStringLiteral("BtnOutContract"));
    BtnOutContract->setText(QStringLiteral("..."));
    BtnOutContract->setToolTip(EditOutContract->toolTip());
    connect(BtnOutContract, &QToolButton::clicked, this, [this] { ChooseOutContract(); });
    contract->addWidget(BtnOutContract);
    left->addRow(QStringLiteral("-договор"), contract);
    EditDivNum = newCombo(common, "EditDivNum", {"Все", "Без деления", "Делимые товары"});
    right->addRow(QStringLiteral("-делимые товары"), EditDivNum);
    EditInfoPreqIn = newCombo(common, "EditInfoPreqIn", {"Все", "Непустые", "Пустые"});
    right->addRow(QStringLiteral("-заявка в прих. накладной"), EditInfoPreqIn);
    EditInfoPreq = newCombo(common, "EditInfoPreq", {"Все", "Непустые", "Пустые"});
    right->addRow(QStringLiteral("-заявка в расх. накладной:"), EditInfoPreq);
    CheckIsLiveneed = newCombo(common, "CheckIsLiveneed", {"Все товары", "Только ЖНВЛС", "НЕ ЖНВЛС"});
    right->addRow(QStringLiteral("-фильтр ЖНВЛС"), CheckIsLiveneed);
    CheckIsNarcotic = newCombo(common, "CheckIsNarcotic", {"Все товары", "Только наркотические", "Остальные"});
    right->addRow(QStringLiteral("-фильтр наркотических"), CheckIsNarcotic);
    EditFloatBarcode = newCombo(common, "EditFloatBarcode", {"Все товары", "Только весовые", "Остальные"});
    right->addRow(QStringLiteral("-весовые"), EditFloatBarcode);
    EditIsRecepted = newCombo(common, "EditIsRecepted", {"Все товары", "Только рецептурные", "Остальные"});
    right->addRow(QStringLiteral("-рецептурные"), EditIsRecepted);
    EditIsNeedRecept = newCombo(common, "EditIsNeedRecept", {"Все товары", "Требуется", "Остальные"});
    right->addRow(QStringLiteral("-розница -требуется рецепт"), EditIsNeedRecept);
    CheckIsMarking = newCombo(common, "CheckIsMarking", {"Все", "Маркируются", "Не помечены"});
    right->addRow(QStringLiteral("-пометка о маркировке (от поставщика)"), CheckIsMarking);
    CheckIndividualOrder = newCombo(common, "CheckIndividualOrder", {"Все", "Индивидуальные заказы", "Нет пометки"});
    right->addRow(QStringLiteral("-индивидуальные заказы"), CheckIndividualOrder);
    EditFilterLitres = newCombo(common, "EditFilterLitres", {"Все", "Имеется литраж", "Литраж не указан"});
    right->addRow(QStringLiteral("- литраж в справочнике товаров"), EditFilterLitres);
    right->addRow(QStringLiteral("-НДС фактический"), line(EditFiltNDS, "EditFiltNDS"));
    right->addRow(QStringLiteral("-НДС продажи в приходной накл."), line(EditFiltNDSOut, "EditFiltNDSOut"));
    right->addRow(QStringLiteral("-НДС закупочный"), line(EditFiltNDSIn, "EditFiltNDSIn"));

    // "Склады"
    auto* stor = new QWidget(Pages);
    auto* sl = new QFormLayout(stor);
    EditStorage = new TznComboEdit(stor);
    EditStorage->setObjectName(QStringLiteral("EditStorage"));
    EditStorage->setMinimumWidth(260);
    sl->addRow(QStringLiteral("Склад"), EditStorage);
    FStorageRef = InitComboEdit(EditStorage, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsStorage"));
    auto tree = &TSalesListForm::newTree;
    sl->addRow(tree(ListStorages, "ListStorages", stor));
    Pages->addTab(stor, QStringLiteral("Склады"));

    // "Головные предприятия"
    auto* parents = new QWidget(Pages);
    (new QVBoxLayout(parents))->addWidget(tree(ListParentOrgs, "ListParentOrgs", parents));
    Pages->addTab(parents, QStringLiteral("Головные предприятия"));

    // "Основания"
    auto* reasons = new QWidget(Pages);
    auto* rl = new QFormLayout(reasons);
    rl->addRow(QStringLiteral("Основание"), line(EditDocReason, "EditDocReason"));
    rl->addRow(tree(ListDocReasons, "ListDocReasons", reasons));
    Pages->addTab(reasons, QStringLiteral("Основания"));

    // "Товарные группы"
    auto* groups = new QWidget(Pages);
    (new QVBoxLayout(groups))->addWidget(tree(ListGoodsGroups, "ListGoodsGroups", groups));
    Pages->addTab(groups, QStringLiteral("Товарные группы"));

    // "Фильтры по кодам": the goods code sets.
    auto* codes = new QWidget(Pages);
    codes->setObjectName(QStringLiteral("PageCodes"));
    new QVBoxLayout(codes);
    Pages->addTab(codes, QStringLiteral("Фильтры по кодам"));
    try {
        NNVars = CreateNNVars(codes);
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при создании формы"));
    }

    // The trees, each with its saved checks.
    const QString failed = QStringLiteral("Ошибка при создании формы");
    FParentOrgsHelper = fillTree(new TTreeViewHelperParentOrgs(ListParentOrgs), true, failed);
    FStoragesHelper = fillTree(new TTreeViewHelperStorages(ListStorages), false, failed);
    FDocReasonsHelper = fillTree(new TTreeViewHelperDocReasons(ListDocReasons), true, failed);
    FGoodsGroupsHelper = new TTreeViewHelperGoodsGroups(ListGoodsGroups);
    fillTree(FGoodsGroupsHelper, false, failed);
    lockToCurrentStorage(FStorageRef, EditStorage, ListStorages);
    // Without the right to see others' documents the user sees his own.
    if (!CheckAccessRight(QStringLiteral("УСТАНОВКИ:ПОЛЬЗОВАТЕЛИ:OTHERUSERS")) && CurrentUser().ID() != 0) {
        FUserRef->SetIDInt(CurrentUser().ID());
        EditUser->setEnabled(false);
    }
}

void TOutJournalGoodsForm::makeGrid()
{
    buildGrid(kColumns,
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
    Grid->OnGetCellParams = [this](TznDBGrid*, TField* f, TCellFont& font, TColor& bg, bool) { getCellParams(f, font, bg); };
    auto* popup = new QMenu(Grid);
    ActionEnter = popup->addAction(QStringLiteral("Выбрать"), this, [this] { ActionEnterExecute(); });
    ActionEnter->setObjectName(QStringLiteral("NViborNakl"));
    ActionEnter->setShortcut(QKeySequence(Qt::Key_F2));
    ActionReturn = popup->addAction(QStringLiteral("Вернуться"), this, [this] { ActionReturnExecute(); });
    ActionReturn->setObjectName(QStringLiteral("N2"));
    ActionReturn->setShortcut(QKeySequence(Qt::Key_F6));
    popup->addAction(QStringLiteral("Открыть данный документ"), this, [this] { OpenDocument(); })
        ->setObjectName(QStringLiteral("NNaklad"));
    popup->addAction(QStringLiteral("Фильтр периода"), QKeySequence(Qt::CTRL | Qt::Key_D), this, [this] { PeriodFilter(); });
    popup->addSeparator();
    popup->addAction(QStringLiteral("Выделить позицию"), QKeySequence(Qt::ALT | Qt::Key_S), this, [this] { SelectOne(); });
    popup->addAction(QStringLiteral("Выделить все"), QKeySequence(Qt::CTRL | Qt::Key_A), this, [this] { SelectAll(stAll); });
    popup->addAction(QStringLiteral("Снять пометки с выделенных"), this, [this] { SelectAll(stNone); });
    popup->addAction(QStringLiteral("Инвертировать выделенные"), this, [this] { SelectAll(stInvert); });
    NFilterSelected = popup->addAction(QStringLiteral("Фильтровать выделенные"));
    NFilterSelected->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    NFilterSelected->setCheckable(true);
    connect(NFilterSelected, &QAction::triggered, this, [this](bool on) { SetFilterSelected(on); });
    setGridPopup(popup);
    Grid->OnDblClick = [this](TznDBGrid*) { ActionEnterExecute(); };
}

// ---- filters and the query

TOutJournalGoodsFilter TOutJournalGoodsForm::Filter() const
{
    TOutJournalGoodsFilter F;
    auto refFilter = [](TznRefElement* ref, TznComboEdit* edit, int64_t& id, QString& name) {
        id = ref ? ref->IDInt() : 0;
        if (id == 0 && edit) name = edit->text().trimmed();
    };
    F.NDS = EditFiltNDS->text();
    F.NDSOut = EditFiltNDSOut->text();
    F.NDSIn = EditFiltNDSIn->text();
    F.IDContracts = FID_Contracts;
    refFilter(FOrgRef, EditOrg, F.IDOrg, F.NameOrg);
    refFilter(FConsigneeRef, EditConsignee, F.IDConsignee, F.NameConsignee);
    refFilter(FStorageRef, EditStorage, F.IDStorage, F.NameStorage);
    refFilter(FUserRef, EditUser, F.IDUser, F.NameUser);
    F.InfoPreq = EditInfoPreq->currentIndex();
    F.InfoPreqIn = EditInfoPreqIn->currentIndex();
    F.MinDate = EditMinDate->Value();
    F.MaxDate = EditMaxDate->Value();
    F.MinTimeChecked = EditMinTime.Checked();
    F.MaxTimeChecked = EditMaxTime.Checked();
    F.MinTimeIntervalChecked = EditMinTimeInterval.Checked();
    F.MaxTimeIntervalChecked = EditMaxTimeInterval.Checked();
    F.MinTime = EditMinTime.Text();
    F.MaxTime = EditMaxTime.Text();
    F.MinTimeInterval = EditMinTimeInterval.Text();
    F.MaxTimeInterval = EditMaxTimeInterval.Text();
    F.Status = StatusCheck->currentIndex();
    F.Kart = EditKart->text().toLongLong();
    F.IsLiveneed = CheckIsLiveneed->currentIndex();
    F.IsNarcotic = CheckIsNarcotic->currentIndex();
    F.DivNum = EditDivNum->currentIndex();
    F.IsRecepted = EditIsRecepted->currentIndex();
    F.IsNeedRecept = EditIsNeedRecept->currentIndex();
    F.FloatBarcode = EditFloatBarcode->currentIndex();
    F.IsMarking = CheckIsMarking->currentIndex();
    F.IndividualOrder = CheckIndividualOrder->currentIndex();
    F.Litres = EditFilterLitres->currentIndex();
    F.NameDocReason = EditDocReason->text().trimmed();
    F.NameProducer = EditProducer->text().trimmed();
    F.NameProducerParent = EditProducerParent->text().trimmed();
    F.Order = EditOrder->currentIndex();
    F.Pow10AsDecimal = GetPow10AsDecimal();
    // The trees: parent organisations and reasons when any node is checked,
    // storages when some but not all are.
    TIDArray ids;
    if (FParentOrgsHelper && FParentOrgsHelper->CheckedCount() > 0)
        F.ParentOrgsCondition = FParentOrgsHelper->GenCheckedSQL(QStringLiteral("id_parent_org"), &ids);
    if (FStoragesHelper && FStoragesHelper->CheckedCount() > 0 && !FStoragesHelper->CheckedAll())
        F.StoragesCondition = FStoragesHelper->GenCheckedSQL(QStringLiteral("oi.id_storage"), &ids);
    if (FDocReasonsHelper && FDocReasonsHelper->CheckedCount() > 0)
        F.DocReasonsCondition = FDocReasonsHelper->GenCheckedSQL(QStringLiteral("oi.id_doc_reasons"), &ids);
    if (FGoodsGroupsHelper && FGoodsGroupsHelper->CheckedCount() > 0)
        FGoodsGroupsHelper->GenCheckedSQL(QStringLiteral("goods.id"), QStringLiteral("goods.code"), F.GoodsGroupsCondition, &ids);
    F.IDLists = ids.Lists;
    if (NNVars)
        F.CodeSetCondition = NNVars->SQLFilter(QStringLiteral("goods.id"), QStringLiteral("goods.code"), QStringLiteral("goods.name"));
    return F;
}

void TOutJournalGoodsForm::Open()
{
    if (FRunning) return;
    FSelection->Clear();
    TOutJournalGoodsFilter F;
    TOutJournalGoodsSQL Q;
    try {
        F = Filter();
        if (F.MinDate != 0) F.MinDate = TDMLookups(DM()).CorrectMinDateSeeDoc(F.MinDate);
        QString groups;
        try {
            groups = GetGoodsCodeGroupsNMSQL(QStringLiteral("goods.code"), QStringLiteral("goods_groups_code")) +
                     GetGoodsGroupsNMAllSQL(DM()->Statements().DB(), QStringLiteral("goods.id"), QStringLiteral("goods_groups"), true);
        } catch (...) {
            groups.clear();
        }
        Q = BuildOutJournalGoodsSQL(
            F,
            [](const QString& source, const QStringList& fields, const QString& alias) {
                return DM()->GetFieldsSQL(source, fields, true, alias, alias);
            },
            groups);
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при генерации запроса по журналу продаж"));
        return;
    } catch (const std::exception& e) {
        CreateHintE(QString::fromUtf8(e.what()), QStringLiteral("Ошибка при генерации запроса по журналу продаж"));
        return;
    }
    auto* th = new TOutJournalGoodsThread(true);
    th->AddCalcFields();
    th->SetQuery(Q, F.IDLists);
    startQuery(th, QStringLiteral("Просмотр журнала продаж"),
               [this](TSalesQueryThread* t) { threadDone(static_cast<TOutJournalGoodsThread*>(t)); });
}

void TOutJournalGoodsForm::threadDone(TOutJournalGoodsThread* Th)
{
    try {
        LabSumma->setText(QStringLiteral("0"));
        LabInpSumma->setText(QStringLiteral("0"));
        LabInpLastSumma->setText(QStringLiteral("0"));
        if (!queryDone(Th)) return;
        TClientDataSet* t = FTable.get();
        t->OnCalcFields = [this](TDataSet& ds) { tableCalcFields(ds); };
        t->SetOnFilterRecord([this](TDataSet& ds, bool& accept) { tableFilterRecord(ds, accept); });
        SetListDisplayFormats(t,
                              {{"IsNarcotic_GOODS", "НАРКОТИЧ; ; ;"},
                               {"IsLiveneed_GOODS", "ЖНВЛС; ; ;"},
                               {"IsRecepted_GOODS", "РЕЦЕПТ; ; ;"},
                               {"IsNeedRecept_GOODS", "V; ; ;"},
                               {"IsFloatBarcode_GOODS", "ВЕС; ; ;"}},
                              QStringLiteral(",#0.00;; ;"));
        if (TField* f = t->FindField(QStringLiteral("ismarking_cards"))) f->DisplayFormat = QStringLiteral("+; ; ;");
        if (TField* f = t->FindField(QStringLiteral("individual_order_cards"))) f->DisplayFormat = QStringLiteral("+; ; ;");
        if (TField* f = t->FindField(QStringLiteral("LITRES_VOLUME"))) f->DisplayFormat = QStringLiteral(",0.######;; ;");
        t->First();
        Th->Summary()->AssignTo(*thSummary);
        LabSumma->setText(totalText(thSummary->GetSummaryOut()));
        LabInpSumma->setText(totalText(thSummary->GetSummarySup()));
        LabInpLastSumma->setText(totalText(thSummary->GetSummaryIn()));
        attachGrid();
        Pages->setCurrentIndex(0);
        Grid->setFocus();
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при завершении запроса по картотеке"));
    }
}

bool TOutJournalGoodsForm::tableReady() const { return TableOpen() && !FTable->ControlsDisabled(); }

// ---- calculated fields, row filter, colours

void TOutJournalGoodsForm::tableCalcFields(TDataSet& DS)
{
    if (!FGridAttached || DS.ControlsDisabled()) return;
    TOutJournalRowPrices R = ReadOutJournalRowPrices(&DS);
    R.SettingFirstNacenType = FSetFirstNacenType;
    R.SettingFirstPercentFormulaGNVLS = FSetFirstPercentFormulaGNVLS;
    try {
        WriteOutJournalRowCalc(&DS, CalcOutJournalRow(R, FRules));
    } catch (...) {
    }
}

void TOutJournalGoodsForm::tableFilterRecord(TDataSet& DS, bool& Accept)
{
    Accept = true;
    if (!FCheckedKinds.isEmpty()) {
        TField* f = DS.FindField(QStringLiteral("TYPE_BS"));
        Accept = f && !f->IsNull() && FCheckedKinds.contains(f->AsInteger());
    }
    if (Accept && NFilterSelected->isChecked()) {
        TField* id = DS.FindField(QStringLiteral("ID"));
        Accept = id && FSelection->GetIsSelected(id->AsString());
    }
}

void TOutJournalGoodsForm::ApplyRowFilter()
{
    if (!FTable || !FTable->Active()) return;
    FCheckedKinds.clear();
    QStringList terms;
    for (int i = 0; i < BadSeriesKindItems.size(); ++i)
        if (BadSeriesKindItems[i]->isChecked()) {
            FCheckedKinds << i + 1;
            terms << QStringLiteral(" type_bs=%1").arg(i + 1);
        }
    FRowFilter = terms.isEmpty() ? QString() : QLatin1Char('(') + terms.join(QStringLiteral(" or ")) + QLatin1Char(')');
    FTable->SetFiltered(false);
    FTable->SetFiltered(!FRowFilter.isEmpty() || NFilterSelected->isChecked());
    if (FGridAttached) LabRecordCount->setText(QStringLiteral("Записей: %1").arg(FTable->RecordCount()));
}

void TOutJournalGoodsForm::SetBadSeriesKindChecked(int Kind, bool Value)
{
    if (Kind == 0) {
        NFilterAll->setChecked(Value);
        for (QAction* a : BadSeriesKindItems) a->setChecked(Value);
    } else if (Kind <= BadSeriesKindItems.size()) {
        BadSeriesKindItems[Kind - 1]->setChecked(Value);
        if (!Value) NFilterAll->setChecked(false);
    }
    ApplyRowFilter();
}

void TOutJournalGoodsForm::getCellParams(TField* Field, TCellFont& Font, TColor& Background)
{
    if (!Field || !tableReady()) return;
    TDataSet* ds = FTable.get();
    auto val = [&](const char* n) { TField* f = ds->FindField(QString::fromLatin1(n)); return f ? f->Value() : Variant::Null(); };
    const QString name = Field->FieldName().toUpper();
    if (val("DATE_SHIPPING_OI").IsNull()) {
        Background = 0xE0E0E0;
        Font.Color = clGray;
    }
    if (TField* id = ds->FindField(QStringLiteral("ID")); id && FSelection->GetIsSelected(id->AsString()))
        Grid->ShowColumnProperties().GetValue(QStringLiteral("SELECTED"), Field, Background, Font);
    const Variant type = val("TYPE_BS");
    static const QStringList bsFields = {QStringLiteral("SERIA_CARDS"), QStringLiteral("SERIA_BS"), QStringLiteral("ID_GOODS"),
                                         QStringLiteral("NAME_GOODS"), QStringLiteral("ID_PRODUCERS_CARDS"),
                                         QStringLiteral("TYPENAME_BS"), QStringLiteral("NAME_PRODUCER")};
    if (!type.IsNull() && type.ToInt() >= 1 && bsFields.contains(name)) {
        // A kind's colour counts when set (0 and clNone stand for none); a
        // kind without colours shows red text.
        TAppIniFile* ini = AppIniFile();
        const TColor fc = ini ? ini->ColorBadSeriaFactor(type.ToInt()) : 0;
        const TColor bg = ini ? ini->ColorBadSeriaFactorBG(type.ToInt()) : 0;
        const bool hasFc = fc != 0 && fc != clNone, hasBg = bg != 0 && bg != clNone;
        if (hasFc) Font.Color = fc;
        if (hasBg) Background = bg;
        if (!hasFc && !hasBg) Font.Color = clRed;
        if (name == QLatin1String("SERIA_CARDS")) Font.Font.setBold(true);
    }
    const double rp = val("PRICE_RP").IsNull() ? 0 : val("PRICE_RP").ToDouble();
    const double rc = val("PRICE_REGISTRY_CARDS").IsNull() ? 0 : val("PRICE_REGISTRY_CARDS").ToDouble();
    const double first = val("PRICE_FIRST_CARDS").IsNull() ? 0 : val("PRICE_FIRST_CARDS").ToDouble();
    if (rp != 0 || rc != 0) {
        const double m = rp > 0 && rc > 0 ? std::min(rp, rc) : std::max(rp, rc);
        if (m > 0 && m < first) Grid->ShowColumnProperties().GetValue(QStringLiteral("MAX_PERCENT"), Field, Background, Font);
    }
}

// ---- incremental search

QString TOutJournalGoodsForm::ThSearchBuffer() const { return BufferText->text(); }
void TOutJournalGoodsForm::SetThSearchBuffer(const QString& Value) { BufferText->setText(Value); }

bool TOutJournalGoodsForm::searchKey(const QString& Text)
{
    if (!tableReady() || Pages->currentIndex() != 0) return false;
    TField* sel = Grid->SelectedField();
    if (!sel || sel->FieldName().compare(QLatin1String("NAME_GOODS"), Qt::CaseInsensitive) != 0) return false;
    if (Text.size() != 1 || !searchChar(Text[0])) {
        SetThSearchBuffer(QString());
        return false;
    }
    const QString buf = ThSearchBuffer() + Text;
    SetThSearchBuffer(buf);
    TField* name = FTable->FindField(QStringLiteral("NAME_GOODS"));
    if (name && !name->AsString().toUpper().startsWith(buf.toUpper()))
        FTable->Locate(QStringLiteral("NAME_GOODS"), Variant(buf), loCaseInsensitive | loPartialKey);
    return true;
}

bool TOutJournalGoodsForm::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() == QEvent::KeyPress) {
        auto* w = qobject_cast<QWidget*>(Watched);
        if (w && (w == this || isAncestorOf(w))) {
            auto* k = static_cast<QKeyEvent*>(Event);
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) return QMainWindow::eventFilter(Watched, Event);
            if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return QMainWindow::eventFilter(Watched, Event);
            if (searchKey(k->text())) return true;
        }
    }
    return QMainWindow::eventFilter(Watched, Event);
}

void TOutJournalGoodsForm::keyPressEvent(QKeyEvent* e)
{
    if (searchKey(e->text())) return;
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && TableOpen()) {
        ActionEnterExecute();
        return;
    }
    QMainWindow::keyPressEvent(e);
}

// ---- selection

void TOutJournalGoodsForm::SelectOne()
{
    if (!TableOpen() || FTable->IsEmpty()) return;
    FSelection->InvertCurrent();
}

void TOutJournalGoodsForm::SelectAll(int Mode)
{
    if (!TableOpen()) return;
    const bool filtered = NFilterSelected->isChecked();
    if (filtered) {
        NFilterSelected->setChecked(false);
        ApplyRowFilter();
    }
    const int rec = FTable->RecNo();
    detachGrid();
    {
        TMyWaitOpening wait(QStringLiteral("Идет обработка списка"), this);
        FTable->DisableControls();
        try {
            Grid->SetDataSet(FTable.get());
            FSelection->SetSelectionAll(Mode, QStringLiteral("ID"));
        } catch (...) {
        }
        FTable->EnableControls();
    }
    if (rec > 0 && rec <= FTable->RecordCount()) FTable->SetRecNo(rec);
    if (filtered) {
        NFilterSelected->setChecked(true);
        ApplyRowFilter();
    }
    attachGrid();
}

void TOutJournalGoodsForm::SetFilterSelected(bool Value)
{
    NFilterSelected->setChecked(Value);
    ApplyRowFilter();
    if (FTable && FTable->Active()) FTable->First();
}

// ---- commands

void TOutJournalGoodsForm::ActionEnterExecute()
{
    if (!TableOpen() || FTable->IsEmpty()) {
        CreateHintW(QStringLiteral("Таблица в журнале продаж не открыта или пуста"));
        return;
    }
    IInterfaceOutJournalGoodsRowDestination* dest = nullptr;
    FindOutJournalGoodsRowDestination(dest);
    if (!dest) {
        CreateHintW(QStringLiteral("Не найдена форма, в которую можно поместить данные из журнала продаж"));
        return;
    }
    const int64_t q = FTable->FieldByName(QStringLiteral("QUANTITY"))->AsLargeInt();
    TField* d = FTable->FieldByName(QStringLiteral("QUANTITY_DNMR"));
    const int64_t dn = d->IsNull() || d->AsLargeInt() == 0 ? 1 : d->AsLargeInt();
    const TRational sold(q, dn);
    TRational quantity = sold;
    if (!AskQuantity || !AskQuantity(quantity, sold)) return;
    if (!(quantity > TRational(0)) || quantity > sold) return;
    dest->SetRowFromOutJournalGoods(FTable->FieldByName(QStringLiteral("ID"))->AsLargeInt(), quantity);
}

void TOutJournalGoodsForm::ActionReturnExecute()
{
    IInterfaceOutJournalGoodsRowDestination* dest = nullptr;
    FindOutJournalGoodsRowDestination(dest);
    if (dest) dest->ShowForm();
}

void TOutJournalGoodsForm::OpenDocument()
{
    if (!TableOpen()) {
        CreateHintW(QString::fromUtf8(kNotOpen));
        return;
    }
    const int64_t id = FTable->FieldByName(QStringLiteral("ID_OUT_INVOICES"))->AsLargeInt();
    QWidget* w = CreateProjectForm(QStringLiteral("TOutInvoiceForm"));
    IInterfaceID* intf = nullptr;
    if (w && SupportsInterfaceID(w, intf)) intf->SetActiveID(id);
}

void TOutJournalGoodsForm::PeriodFilter()
{
    TDateTime mn = EditMinDate->Value(), mx = EditMaxDate->Value();
    if (!QueryDateInterval(mn, mx, QStringLiteral("?"), QStringLiteral("?"))) return;
    EditMinDate->SetValue(mn);
    EditMaxDate->SetValue(mx);
    Open();
}

void TOutJournalGoodsForm::SetID_Contracts(int64_t Value)
{
    FID_Contracts = Value;
    EditOutContract->clear();
    if (Value == 0) return;
    const TVariantDynArray row = DM()->Statements().QueryValues(
        QStringLiteral("select date_doc, number_doc, comments from out_orgs_contracts where id = ?"), {Variant(Value)});
    if (row.size() < 3) return;
    QString text = QStringLiteral("Дата: ") + row[0].ToString() + QStringLiteral(", Номер: ") + row[1].ToString();
    if (!row[2].ToString().isEmpty()) text += QStringLiteral(" (") + row[2].ToString() + QLatin1Char(')');
    EditOutContract->setText(text);
}

void TOutJournalGoodsForm::ChooseOutContract()
{
    if (!ChooseContract) return;
    const int64_t id = ChooseContract(FID_Contracts, FOrgRef ? FOrgRef->IDInt() : 0);
    try {
        SetID_Contracts(id);
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
}

void TOutJournalGoodsForm::Print()
{
    if (!TableOpen()) {
        CreateHintW(QString::fromUtf8(kNotOpen));
        return;
    }
    TRepoManager rm(this);
    rm.GroupName = QStringLiteral("Журнал продаж");
    rm.DataSet = FTable.get();
    rm.OnNeedData = [this](TRepoManager* m) {
        m->SetVariable(QStringLiteral("VARMINDATE"), Variant::FromDateTime(EditMinDate->Value()));
        m->SetVariable(QStringLiteral("VARMAXDATE"), Variant::FromDateTime(EditMaxDate->Value()));
        m->SetVariable(QStringLiteral("VARMINTIME"), EditMinTime.Text());
        m->SetVariable(QStringLiteral("VARMAXTIME"), EditMaxTime.Text());
        m->SetVariable(QStringLiteral("VARMINTIME_CHECKED"), EditMinTime.Checked());
        m->SetVariable(QStringLiteral("VARMAXTIME_CHECKED"), EditMaxTime.Checked());
        m->SetVariable(QStringLiteral("VARMINTIMEINTERVAL_CHECKED"), EditMinTimeInterval.Checked());
        m->SetVariable(QStringLiteral("VARMAXTIMEINTERVAL_CHECKED"), EditMaxTimeInterval.Checked());
        m->SetVariable(QStringLiteral("VARMINTIMEINTERVAL"), EditMinTimeInterval.Text());
        m->SetVariable(QStringLiteral("VARMAXTIMEINTERVAL"), EditMaxTimeInterval.Text());
        m->SetVariable(QStringLiteral("VARORDER"), EditOrder->currentIndex());
        m->SetVariable(QStringLiteral("VARORDER_TEXT"), EditOrder->currentText());
        m->SetVariable(QStringLiteral("VARSTATUS"), StatusCheck->currentIndex());
        m->SetVariable(QStringLiteral("VARSTATUS_TEXT"), StatusCheck->currentText());
        m->SetVariable(QStringLiteral("VARCARD"), EditKart->text());
        m->SetVariable(QStringLiteral("VARORG"), Variant(FOrgRef ? FOrgRef->IDInt() : int64_t(0)));
        m->SetVariable(QStringLiteral("VARORG_NAME"), EditOrg->text());
        m->SetVariable(QStringLiteral("VARCONSIGNEE"), Variant(FConsigneeRef ? FConsigneeRef->IDInt() : int64_t(0)));
        m->SetVariable(QStringLiteral("VARCONSIGNEE_NAME"), EditConsignee->text());
        m->SetVariable(QStringLiteral("VARUSER"), Variant(FUserRef ? FUserRef->IDInt() : int64_t(0)));
        m->SetVariable(QStringLiteral("VARUSER_NAME"), EditUser->text());
        m->SetVariable(QStringLiteral("VARPRODUCERID"), Variant(int64_t(0)));
        m->SetVariable(QStringLiteral("VARPRODUCERNAME"), EditProducer->text());
        m->SetVariable(QStringLiteral("VARPARENTPRODUCERID"), Variant(int64_t(0)));
        m->SetVariable(QStringLiteral("VARPEARENTPRODUCERNAME"), EditProducerParent->text());
        auto* copy = new TSummary(m, thSummary->Caption(), thSummary->Rates());
        thSummary->AssignTo(*copy);
        m->SetVariable(QStringLiteral("VARSummary"), Variant::FromObject(copy));
    };
    rm.Execute(0);
}

// ---- rejected series

TBadSeriesScanResult TOutJournalGoodsForm::ScanBadSeries(bool ShowResult)
{
    TBadSeriesScanResult R;
    if (!TableOpen()) {
        CreateHintW(QStringLiteral("Необходимо сначала открыть данные, по которым будет проходить запрос"));
        return R;
    }
    const QStringList kinds = BadSeriesKindCaptions(DM()->Statements());
    const int rec = FTable->RecNo();
    detachGrid();
    FTable->DisableControls();
    QString error;
    R = ScanBadSeriesWithWait(this, FTable.get(), int(kinds.size()), error);
    if (!error.isEmpty()) {
        FTable->EnableControls();
        attachGrid();
        CreateHintE(error, QStringLiteral("Ошибка при сканировании забракованных серий"));
        return R;
    }
    FTable->EnableControls();
    if (rec > 0 && rec <= FTable->RecordCount()) FTable->SetRecNo(rec);
    attachGrid();
    if (ShowResult && !R.Stopped) znMessageWarning(R.Text(kinds), QStringLiteral("!"));
    return R;
}

void TOutJournalGoodsForm::FindInBadSeries(bool WithSeria)
{
    if (!TableOpen() || FTable->IsEmpty()) return;
    const int64_t goods = FTable->FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt();
    const QString seria = FTable->FieldByName(QStringLiteral("SERIA_CARDS"))->AsString();
    ShowBadSeriesSearch(goods, WithSeria ? seria : QString());
}

void TOutJournalGoodsForm::PlaceInBadSeriesReport()
{
    if (!TableOpen()) {
        CreateHintW(QStringLiteral("Данные не открыты"));
        return;
    }
    int choice = bsCheckRec;
    TDateTime date = BSDate_doc;
    QString comment = bsComments;
    if (!AskReportParams || !AskReportParams(choice, date, comment)) return;
    bsCheckRec = choice;
    BSDate_doc = date;
    bsComments = comment;
    const int rec = FTable->RecNo();
    detachGrid();
    FTable->DisableControls();
    try {
        TMyWaitOpening wait(QStringLiteral("Идет сохранение данных"), this);
        AddOutJournalBadSeriesReportRows(DM()->Statements(), FTable.get(), choice, date, comment, [this](TDataSet* ds) {
            TField* id = ds->FindField(QStringLiteral("ID"));
            return id && FSelection->GetIsSelected(id->AsString());
        });
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
    FTable->EnableControls();
    if (rec > 0 && rec <= FTable->RecordCount()) FTable->SetRecNo(rec);
    attachGrid();
    CreateHintI(QStringLiteral("Операция завершена"));
}

// ---- date interval partner

void TOutJournalGoodsForm::SetMinDate(TDateTime Value) { EditMinDate->SetValue(Value); }
void TOutJournalGoodsForm::SetMaxDate(TDateTime Value) { EditMaxDate->SetValue(Value); }
TDateTime TOutJournalGoodsForm::GetMinDate() { return EditMinDate->Value(); }
TDateTime TOutJournalGoodsForm::GetMaxDate() { return EditMaxDate->Value(); }

// ---- registration

void RegisterOutJournalGoodsForm()
{
    struct R { const char* key; const char* caption; const char* hint; bool allowed; };
    static const R rights[] = {
        {"REPORTS:OUTJOURNALGOODS", "Журнал продаж", "Доступ к аналитической форме \"Журнал продаж\"", false},
        {"REPORTS:OUTJOURNALGOODS:PRINT", "Журнал продаж: печать", "Доступ к печати из формы \"Журнал продаж\"", false},
        // Consulted by the journal's user filter; registered here unless the
        // settings' own list did it first.
        {"УСТАНОВКИ:ПОЛЬЗОВАТЕЛИ:OTHERUSERS", "Документы других пользователей",
         "Доступ к просмотру документов, оформленных другими пользователями", true},
    };
    for (const R& r : rights) {
        TAccessRightInfo info;
        info.Key = QString::fromUtf8(r.key);
        info.Caption = QString::fromUtf8(r.caption);
        info.Hint = QString::fromUtf8(r.hint);
        info.DefaultValue = r.allowed;
        if (!AccessRightRegistered(info.Key)) RegisterAccessRight(info);
    }
    // The window checks its right itself: a caller that forgot gets the
    // user's warning and no window.
    RegisterProjectForm(
        QString::fromLatin1(kClass),
        [](QObject* owner) -> QObject* {
            if (!CheckAccessRight(QStringLiteral("REPORTS:OUTJOURNALGOODS"))) {
                CurrentUser().ShowWarning();
                return nullptr;
            }
            return new TOutJournalGoodsForm(qobject_cast<QWidget*>(owner));
        },
        QStringLiteral("REPORTS:OUTJOURNALGOODS"));
}
