/*
 * Builds and runs the goods sales summary: filter pages are read into one filter structure, turned
 * into SQL and run by a query thread, whose result fills a local table, the grid and the totals.
 * Open starts that path and threadDone ends it. Selection, ABC analysis, transfer to a sales plan,
 * scripts and printing then work on the same local table. The ABC run and the plan transfer detach
 * the grid while they go through the table and attach it again afterwards. Totals live in one
 * summary object, which is cleared before each query and copied for scripts and reports.
 */
#include "docs_out/gui/OutSummaryGoodsForm.h"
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
#include "core/Wait.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/MenuUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/ToolbarHelper.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "datamodule/SqlFragments.h"
#include "datamodule/Statements.h"
#include "datamodule/ValueLists.h"
#include "docs_common/EmptyDateEdit.h"
#include "docs_common/GoodsOutPlanHeader.h"
#include "docs_out/OutSummaryABC.h"
#include "docs_out/gui/ContractsOutForm.h"
#include "goods/PricingRules.h"
#include "goods/Summary.h"
#include "goods/gui/GridColumns.h"
#include "goods/gui/NNVariantsFrame.h"
#include "gridviews/IDArray.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/TreeViewHelper.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/RefElementProducers.h"
#include "reports/manager/RepoManager.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/gui/OrgsTools.h"
#include "refbooks/gui/RefTreeFollow.h"
#include "scripting/MyFastScript.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "settings/Rights.h"
#include "settings/UserProgram.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// This string is the registered window class, the section of the saved settings and a key given to
// the script menu. Changing it would make the window lose its stored settings and break callers
// that create it by name.
const char* const kOutSummaryGoodsFormClass = "TOutSummaryGoodsForm";
const char* const kRight = "REPORTS:OUTSUMMARYGOODS";

// The designed columns, in their order.
const std::pair<const char*, const char*> kOutSummaryGoodsFormColumns[] = {
    {"NAME_GOODS", "Товар|Наименование"}, {"CODE_GOODS", "Товар|Симв.код"}, {"UNITS_GOODS", "Товар|Ед.изм."},
    {"ID_CARDS", "№ карточки (партия)"}, {"QUANTITY_DBL", "Количество"}, {"PRICE", "Цена|Продажи"},
    {"PRICE_SUP", "Цена|Закупки"}, {"SUMMARY", "На сумму|В стоимости продажи"},
    {"SUMMARY_SUP", "На сумму|В стоимости закупки"}, {"SUMMARY_MARGIN", "На сумму|Наценка"},
    {"PERCENT", "На сумму|Наценка (%)"}, {"DISCOUNT_PERCENT", "Надбавка/скидка|% в док."},
    {"DISCOUNT_PERCENT_AVG", "Надбавка/скидка|% реальный"}, {"DISCOUNT_SUMMARY", "Надбавка/скидка|На сумму"},
    {"NAME_DOC_REASONS", "Основание"}, {"NAME_DOC_REASONS_SUP", "Основание в приходной накл."},
    {"NAME_STORAGE", "Склад (торговая точка)"}, {"NAME_ORGS", "Контрагент"},
    {"NAME_ORGS_CONSIGNEE", "Грузополучатель"}, {"NAME_SUPPLIER", "Поставщик"}, {"SERIA", "Серия"},
    {"NDS", "НДС|Прод.|%"}, {"SUMMARY_NDS", "НДС|Прод.|На сумму"}, {"NDS_SUP", "НДС|Закуп.|%"},
    {"SUMMARY_NDS_SUP", "НДС|Закуп.|На сумму"}, {"SUMMARY_NDS_DIFF", "НДС|В бюджет"},
    {"QUANTITY_SUP_DBL", "Количество прихода"}, {"DATE_DOC_SUP", "Приходная накладная|Дата"},
    {"NUMBER_DOC_SUP", "Приходная накладная|Номер"}, {"NUMBER_DOC_ORGS_SUP", "Приходная накладная|Номер накл.пост."},
    {"GOODS_GROUPS_CODE", "Кодовые группы"}, {"ARTICLE_GOODS", "Артикул"},
    {"MNN_GOODS", "Международное наименование"}, {"NAME_PRODUCERS", "Производитель"},
    {"MIN_DATE", "Диапазоны дат|Накладные|Мин.дата"}, {"MAX_DATE", "Диапазоны дат|Накладные|Макс.дата"},
    {"MIN_DATE_PAY", "Диапазоны дат|Оплата|Мин.дата"}, {"MAX_DATE_PAY", "Диапазоны дат|Оплата|Макс.дата"},
    {"ISLIVENEED_GOODS", "ЖНВЛС"}, {"ISNARCOTIC_GOODS", "Наркотич."}, {"ABC", "ABC|Текущий (общий)"},
    {"ABC_STORAGE", "ABC|Текущий (склад)"}, {"FullCoeff", "ABC|Общий рассчит.коэфф."},
    {"IncreasingCoeff", "ABC|Нараст. рассч.коэфф."}, {"ABCNew", "ABC|Рассчитанная"},
    {"BALANCE_STRING", "Текущий остаток|Общий"}, {"BALANCE_STORAGE_STRING", "Текущий остаток|На складе"},
    {"BARCODE", "Штрихкод"}, {"GTIN", ""}, {"SUMMARY_PDAY", "Сумма в день|Продажная"},
    {"SUMMARY_SUP_PDAY", "Сумма в день|Закупочная"}, {"SUMMARY_ForecastOfMonth", "Прогноз на 30 дней|Сумма продажи"},
    {"SUMMARY_SUP_ForecastOfMonth", "Прогноз на 30 дней|Сумма закупки"}, {"NAME_DB_USERS", "Пользователь"},
    {"ADDRESS_ORGS", "Адрес контрагента"}, {"ADDRESS_SUPPLIER", "Адрес поставщика"},
    {"OUT_CONTRACT_TEXT", "Договор с покупателем"}, {"INFO_PREQ", "Заявка"}, {"NAME_STORAGE_GROUP", "Склад|Группа"},
    {"NAME_STORAGE_GROUP1", "Склад|Группа 1"},
};

// Captions hold Cyrillic text, so they are decoded as UTF-8. Plain ASCII names elsewhere go
// through fromLatin1.
QString S(const char* Text) { return QString::fromUtf8(Text); }

// The object name is expected in ASCII and the optional hint in UTF-8. Without a hint no tooltip
// is set.
TEmptyDateEdit* dateEdit(QWidget* parent, const char* name, const char* hint = nullptr)
{
    auto* e = new TEmptyDateEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    if (hint) e->setToolTip(QString::fromUtf8(hint));
    return e;
}

}  // namespace

// Building order matters: loadSettings writes into controls, so it comes after the toolbar and the
// pages. The period is set last, from the first day of the current month to today, and is not
// among the saved settings. An error is shown as a hint and does not leave the constructor, so the
// window object still exists.
TOutSummaryGoodsForm::TOutSummaryGoodsForm(QWidget* Parent)
    : TJournalListForm(Parent, kOutSummaryGoodsFormClass, S("Ведомость реализации товаров"))
{
    resize(1150, 620);
    // DoABC and ToSalesPlan put their yes/no questions through this function, and only the answer
    // 1 counts as consent.
    Ask = [](const QString& Question) { return GetConfirm(Question) == 1; };
    // Returns the ID of the chosen plan header, or 0 when the dialog is cancelled. ToSalesPlan
    // stops on 0. A known buyer is filled into the dialog beforehand.
    AskPlanHeader = [this](int64_t IDOrg) -> int64_t {
        TEditRefGoodsOutPlanForm dlg(this);
        if (IDOrg != 0 && dlg.EditOrg()) dlg.EditOrg()->SetOrgID(IDOrg);
        return dlg.exec() == QDialog::Accepted ? dlg.ID() : 0;
    };
    try {
        thSummary = std::make_unique<TSummary>(this, windowTitle());
        buildToolBar();
        buildPages();
        // The data page is added first and has index 0, so index 1 is the first filter page. The
        // user starts with the filters, and threadDone switches to page 0 when there is something
        // to show.
        Pages->setCurrentIndex(1);
        loadSettings();
        EditMinData->SetValue(FirstDayOfMonth(Date()));
        EditMaxData->SetValue(Date());
    } catch (const Exception& e) {
        CreateHintE(e.Message(), S("Ошибка при открытии ведомости реализации"));
    }
}

// The checks of the trees are saved in either case, while NotSave holds back only the settings
// written by saveSettings. Errors are caught here because an exception leaving a destructor would
// end the program.
TOutSummaryGoodsForm::~TOutSummaryGoodsForm()
{
    try {
        for (TTreeViewHelper* h : helpers()) h->SaveCheckedList();
        if (!NotSave) saveSettings();
    } catch (const Exception& e) {
        CreateHintE(e.Message(), S("Ошибка при закрытии формы \"Ведомость реализации товаров\""));
    }
}

// ---- settings: keys compared without regard to case

void TOutSummaryGoodsForm::loadSettings()
{
    // Without a settings store the sort order still gets its default, item 1, and the other
    // controls keep the state they were built with.
    TAppIniFile* ini = AppIniFile();
    if (!ini) {
        EditOrder->setCurrentIndex(1);
        return;
    }
    const QString section = QString::fromLatin1(kOutSummaryGoodsFormClass);
    EditShipping->setCurrentIndex(ini->ReadInteger(section, S("editshipping"), 0));
    // The key differs from the control's name and must stay the same as in saveSettings, otherwise
    // the stored choice is no longer found.
    EditFullDetail->setChecked(ini->ReadBool(section, S("detaileachnakl"), false));
    for (int i = 0; i < sdCount; ++i)
        DetailBoxes[size_t(i)]->setChecked(ini->ReadBool(section, OutSummaryDetailKeys()[i], false));
    EditOrder->setCurrentIndex(ini->ReadInteger(section, S("EditOrder"), 1));
    // Called directly because setChecked emits toggled only when the state changes. If the stored
    // value equals the current one, the signal does not come and the selective boxes would not be
    // brought into line.
    EditFullDetailClick();
}

// Mirrors loadSettings key by key. Combo boxes are stored by index, so inserting or moving an item
// in the sort or shipping list changes the meaning of values already saved by users.
void TOutSummaryGoodsForm::saveSettings()
{
    TAppIniFile* ini = AppIniFile();
    if (!ini) return;
    const QString section = QString::fromLatin1(kOutSummaryGoodsFormClass);
    ini->WriteInteger(section, S("EditOrder"), EditOrder->currentIndex());
    // The script menu may be absent, and then its default item is not written.
    if (PMExport) ini->WriteInteger(section, S("defaultPMExportIndex"), GetDefaultMenuIndex(PMExport, false));
    ini->WriteInteger(section, S("editshipping"), EditShipping->currentIndex());
    ini->WriteBool(section, S("detaileachnakl"), EditFullDetail->isChecked());
    for (int i = 0; i < sdCount; ++i)
        ini->WriteBool(section, OutSummaryDetailKeys()[i], DetailBoxes[size_t(i)]->isChecked());
}

// ---- building

void TOutSummaryGoodsForm::buildToolBar()
{
    auto* bar = addToolBar(S("Ведомость"));
    bar->setObjectName(S("ToolBar"));
    bar->setMovable(false);
    ActionOpen = bar->addAction(S("Открыть"), this, [this] { Open(); });
    ActionOpen->setObjectName(S("SpButtonRefresh"));
    ActionSumm = bar->addAction(S("Суммы"), this, [this] { thSummary->ShowSummary(true); });
    ActionSumm->setObjectName(S("CheckNDS"));
    ActionDvigNN = bar->addAction(S("Движение"), this, [this] { ShowMovement(); });
    ActionDvigNN->setObjectName(S("ActionDvigNN"));
    // Only the toolbar action is disabled here. The grid's popup menu reaches the same command, so
    // ShowMovement checks the right again itself.
    ActionDvigNN->setEnabled(CheckAccessRight(S("REPORTS:DVIGNN")));
    ActionPrint = bar->addAction(S("Печать"), this, [this] { Print(); });
    ActionPrint->setObjectName(S("SpButtonPrint"));
    ActionABC = bar->addAction(S("ABC"), this, [this] { DoABC(); });
    ActionABC->setObjectName(S("BtnDoABC"));
    ActionABC->setToolTip(S("Запустить анализ ABC"));
    ActionGoodsOutPlan = bar->addAction(S("В план продаж"), this, [this] { ToSalesPlan(); });
    ActionGoodsOutPlan->setObjectName(S("ActionGoodsOutPlan"));
    ActionGoodsOutPlan->setToolTip(S("Разместить данные из ведомости реализации в плане продаж пошучном"));
    FRunActions = {ActionABC, ActionGoodsOutPlan};
    // Automation scripts of the shop's settings; the last one used is the default.
    ToolButtonScripts = DocsListScriptsButton(bar, this, S("export_prihprod_scripts"), QString::fromLatin1(kOutSummaryGoodsFormClass),
                                              S("ToolButtonScripts"), S("Скрипты автоматизации"),
                                              [this](QAction* Item) { RunScript(Item); }, PMExport);
    new TToolbarHelper(bar);
}

// Gives the script the table, the period, the chosen filters and the totals. The variable names
// and their declared types are what the scripts of the shop rely on, so a renamed or retyped
// variable breaks scripts that read it. Missing references and trees are passed as 0 or as an
// empty string.
bool TOutSummaryGoodsForm::RunScript(QAction* Item)
{
    return runTableScript(Item, false, [&](TMyFastScript& script, QObject* owner) {
        const QString file = Item->toolTip();
        auto id = [](TznRefElement* r) { return Variant(int64_t(r ? r->IDInt() : 0)); };
        script.SetVariable(S("VariantName"), S("String"), Item->text());
        script.SetVariable(S("VariantFile"), S("String"), file);
        script.SetVariable(S("Dataset"), S("TObject"), Variant::FromObject(FTable.get()));
        script.SetVariable(S("VarOrder"), S("String"), EditOrder->currentText());
        script.SetVariable(S("VarMinDate"), S("TDateTime"), Variant::FromDateTime(EditMinData->Value()));
        script.SetVariable(S("VarMaxDate"), S("TDateTime"), Variant::FromDateTime(EditMaxData->Value()));
        script.SetVariable(S("VarUserIDList"), S("String"), FUsersHelper ? FUsersHelper->GetCheckedIDsAsString() : QString());
        script.SetVariable(S("VarUserNameList"), S("String"),
                           FUsersHelper ? FUsersHelper->GetCheckedNamesAsString() : QString());
        script.SetVariable(S("VarORG"), S("int64"), id(FOrgRef));
        script.SetVariable(S("VarOrgName"), S("String"), EditOrg->text());
        // The consignee's ID goes out as a string, while the buyer's and producers' IDs go out as
        // int64. Scripts that read it depend on this type.
        script.SetVariable(S("VarConsignee"), S("String"), QString::number(FConsigneeRef ? FConsigneeRef->IDInt() : 0));
        script.SetVariable(S("VarConsigneeName"), S("String"), EditConsignee->text());
        // The script gets its own copy of the totals, created with the script's owner. Changes
        // made by the script therefore do not reach the totals of the window, and a later Open
        // does not clear the copy.
        auto* copy = new TSummary(owner, thSummary->Caption(), thSummary->Rates());
        thSummary->AssignTo(*copy);
        script.SetVariable(S("VARSummary"), S("TObject"), Variant::FromObject(copy));
        script.SetVariable(S("VARSTORAGELIST"), S("String"),
                           FStoragesHelper ? FStoragesHelper->GetCheckedIDsAsString() : QString());
        script.SetVariable(S("VARPRODUCERID"), S("int64"), id(FProducerRef));
        script.SetVariable(S("VARPRODUCERNAME"), S("String"), EditProducer->text());
        script.SetVariable(S("VARPARENTPRODUCERID"), S("int64"), id(FProducerParentRef));
        script.SetVariable(S("VARPARENTPRODUCERNAME"), S("String"), EditProducerParent->text());
    });
}

// Creates all pages in tab order, then fills the trees, then links fields with their trees. The
// later steps need the widgets and references made by the earlier ones. Most combo boxes pass
// their index straight to the filter, where item 0 is the unfiltered choice in the lists starting
// with "Все", so the order of their items is part of the query's contract.
void TOutSummaryGoodsForm::buildPages()
{
    // "Данные"
    makeGrid();
    QVBoxLayout* dl = addDataPage();
    QWidget* data = dl->parentWidget();
    auto* totals = new QGridLayout;
    int cell = 0;
    // Places four caption and value pairs in a row, each pair taking two columns. For example,
    // cell 5 goes to row 5 / 4 = 1, with the caption in column (5 % 4) * 2 = 2 and the value in
    // column 3.
    auto lab = [&](QLabel*& l, const char* name, const char* caption) {
        totals->addWidget(new QLabel(S(caption), data), cell / 4, (cell % 4) * 2);
        l = new QLabel(S("0"), data);
        l->setObjectName(QString::fromLatin1(name));
        totals->addWidget(l, cell / 4, (cell % 4) * 2 + 1);
        ++cell;
    };
    lab(LabCNTCodes, "LabCNTCodes", "Ассортимент:");
    lab(LabQNT, "LabQNT", "Количество:");
    lab(LabSummary, "LabSummary", "Итого в стоимости продажи:");
    lab(LabSummaryIn, "LabSummaryIn", "Итого в стоимости закупки:");
    lab(LabSummaryInLast, "LabSummaryInLast", "Итого (вторичные приходы):");
    lab(LabNacenka, "LabNacenka", "Наценка:");
    lab(LabPercent, "LabPercent", "Наценка, %:");
    lab(LabDiscountSumma, "LabDiscountSumma", "Надбавка/скидка:");
    lab(LabDiscountPercent, "LabDiscountPercent", "Надбавка/скидка, %:");
    LabCNTCodes->setToolTip(S("Ассортимент - количество уникальных товарных кодов"));
    // The record count goes below the totals. Nine pairs were placed, so cell is 9 and the row is
    // 9 / 4 + 1 = 3, while the pairs occupy rows 0 to 2.
    totals->addWidget(LabRecordCount, cell / 4 + 1, 0, 1, 2);
    dl->addLayout(totals);

    // "Общие"
    const TFilterColumns general = addFilterPage(S("Общие"));
    QWidget* common = general.Page;
    QFormLayout *left = general.Left, *right = general.Right;
    auto pair = [](QWidget* a, QWidget* b) {
        auto* h = new QHBoxLayout;
        h->addWidget(a);
        h->addWidget(b);
        return h;
    };
    EditMinData = dateEdit(common, "EditMinData", "Фильтр по минимальной дате расходных документов");
    EditMaxData = dateEdit(common, "EditMaxData", "Фильтр по максимальной дате расходных документов");
    left->addRow(S("-период документов "), pair(EditMinData, EditMaxData));
    // Makes a check box with a time field that is enabled only while the box is checked. The two
    // are read separately: Filter passes both the check and the text, so the text of a disabled
    // field must be ignored by whoever uses it.
    auto timeEdit = [&](QCheckBox*& check, QLineEdit*& edit, const char* name) {
        check = new QCheckBox(common);
        check->setObjectName(QString::fromLatin1(name) + S("Check"));
        edit = new QLineEdit(common);
        edit->setObjectName(QString::fromLatin1(name));
        // The mask keeps the colon in the field, so an empty field does not return an empty text.
        // Whether a time was given is told by the check box, not by the text.
        edit->setInputMask(S("90:00;_"));
        edit->setMaximumWidth(60);
        edit->setEnabled(false);
        connect(check, &QCheckBox::toggled, edit, &QWidget::setEnabled);
        auto* h = new QHBoxLayout;
        h->addWidget(check);
        h->addWidget(edit);
        return h;
    };
    auto* exact = new QHBoxLayout;
    exact->addLayout(timeEdit(EditMinTimeCheck, EditMinTime, "EditMinTime"));
    exact->addLayout(timeEdit(EditMaxTimeCheck, EditMaxTime, "EditMaxTime"));
    left->addRow(S("-точнее"), exact);
    EditMinDataPrih = dateEdit(common, "EditMinDataPrih");
    EditMaxDataPrih = dateEdit(common, "EditMaxDataPrih");
    left->addRow(S("-фильтр по периоду \r\n в приходах"), pair(EditMinDataPrih, EditMaxDataPrih));
    EditOrder = new QComboBox(common);
    EditOrder->setObjectName(S("EditOrder"));
    EditOrder->addItems(OutSummaryOrderItems());
    left->addRow(S("-сортировка"), EditOrder);
    EditShipping = newCombo(common, "EditShipping", {"Все", "Отгруженные", "Не отгруженные"});
    left->addRow(S("-статус отгрузки (проводки)"), EditShipping);
    // Creates a reference field and stores both the edit and its element through the reference
    // parameters. Organisations are the default directory, and the producer fields pass their own.
    // The returned edit lets the call stand inside addRow.
    auto ref = [&](TznComboEdit*& e, const char* name, const char* filter, TznRefElement*& r,
                   const QMetaObject* element = &tk5RefElementOrgs::staticMetaObject) {
        e = new TznComboEdit(common);
        e->setObjectName(QString::fromLatin1(name));
        e->setMinimumWidth(240);
        r = InitComboEdit(e, element, QString::fromLatin1(filter));
        return e;
    };
    left->addRow(S("-менеджер/торг.агент"), ref(EditManager, "EditManager", "FilterIsAgent", FManagerRef));
    EditManager->setToolTip(S("Через кого"));
    CheckManager = new QCheckBox(S("все, где указано"), common);
    CheckManager->setObjectName(S("CheckManager"));
    left->addRow(QString(), CheckManager);
    left->addRow(S("-источник финансирования"), ref(EditFinance, "EditFinance", "FilterIsSourceFinance", FFinanceRef));
    // The item index goes to the filter as Nacenka. A new item belongs at the end unless the query
    // builder is changed together with the list.
    EditFilterNacenka = newCombo(common, "EditFilterNacenka",
                              {"Все", "С наценкой >0", "C наценкой <0", "C наценкой =0", "С наценкой <>0",
                               "С наценкой <>0  и контраг.<>поставщик"});
    left->addRow(S("-наценка"), EditFilterNacenka);
    EditFilterDiscountPercent =
        newCombo(common, "EditFilterDiscountPercent",
              {"Все", "Все с наценкой/скидкой", "Все с наценкой (>0)", "Все со скидкой (<0)", "Все без наценки/скидки"});
    left->addRow(S("-фикс. надбавка/скидка \r\n (отмечается в шапке чека)"), EditFilterDiscountPercent);
    EditFilterNacenPerc = new QSpinBox(common);
    EditFilterNacenPerc->setObjectName(S("EditFilterNacenPerc"));
    // The range admits a full discount of -100 percent and surcharges up to 1000 percent. Values
    // outside it cannot be typed, so Filter passes the number on without a check.
    EditFilterNacenPerc->setRange(-100, 1000);
    left->addRow(S("-% надбавки/скидки"), EditFilterNacenPerc);
    auto line = [&](QLineEdit*& e, const char* name) {
        e = new QLineEdit(common);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    auto* contract = new QHBoxLayout;
    contract->addWidget(line(EditOutContract, "EditOutContract"));
    // The text is only a caption of the chosen contract. The filter uses FID_Contracts, so typing
    // here would have no effect and the field is changed through SetID_Contracts alone.
    EditOutContract->setReadOnly(true);
    auto* pick = new QToolButton(common);
    pick->setObjectName(S("BtnOutContract"));
    pick->setText(S("..."));
    connect(pick, &QToolButton::clicked, this, [this] {
        // The buyer field is created later, on its own page. The handler reads FOrgRef at the
        // moment of the click, and passes 0 when there is no buyer reference.
        SetID_Contracts(SelectContractOut(true, FID_Contracts, FOrgRef ? FOrgRef->IDInt() : 0));
    });
    contract->addWidget(pick);
    left->addRow(S("-договор"), contract);
    EditFilterLiveNeed = newCombo(common, "EditFilterLiveNeed", {"Все", "Жизненно важные", "Все, кроме жизненно важных"});
    right->addRow(S("-фильтрация жизненно-важных"), EditFilterLiveNeed);
    EditFilterIsNarcotic = newCombo(common, "EditFilterIsNarcotic", {"Все", "Наркотические", "Все, кроме наркотических"});
    right->addRow(S("-фильтрация наркотических"), EditFilterIsNarcotic);
    EditInfoPreqIn = newCombo(common, "EditInfoPreqIn", {"Все", "Непустые", "Пустые"});
    right->addRow(S("-информация о заявке в прих. накладной"), EditInfoPreqIn);
    EditInfoPreq = newCombo(common, "EditInfoPreq", {"Все", "Непустые", "Пустые"});
    right->addRow(S("-информация о заявке в расх. накладной"), EditInfoPreq);
    CheckIsMarking = newCombo(common, "CheckIsMarking", {"Все", "Маркируются", "Не помечены"});
    right->addRow(S("-пометка о маркировке (от поставщика)"), CheckIsMarking);
    CheckIndividualOrder = newCombo(common, "CheckIndividualOrder", {"Все", "Индивидуальные заказы", "Нет пометки"});
    right->addRow(S("-индивидуальные заказы"), CheckIndividualOrder);
    // The producers are chosen from their directory and filter by their IDs;
    // a typed name that names no element filters by the name.
    right->addRow(S("-производитель"),
                  ref(EditProducer, "EditProducer", "", FProducerRef, &Tk5RefElementProducers::staticMetaObject));
    right->addRow(S("-производитель \r\n- головное предпр.\r\n(концерн)"),
                  ref(EditProducerParent, "EditProducerParent", "", FProducerParentRef,
                      &Tk5RefElementParentProducers::staticMetaObject));
    right->addRow(S("-серийный номер кассы"), line(EditCashRosnSN, "EditCashRosnSN"));
    right->addRow(S("-номер сессии в кассе"), line(EditCashSession, "EditCashSession"));
    right->addRow(S("-НДС фактический"), line(EditFiltNDS, "EditFiltNDS"));
    right->addRow(S("-НДС продажи в приходной накл."), line(EditFiltNDSOut, "EditFiltNDSOut"));
    right->addRow(S("-НДС закупочный"), line(EditFiltNDSIn, "EditFiltNDSIn"));

    // "Детализация"
    auto* detail = new QWidget(Pages);
    auto* dv = new QVBoxLayout(detail);
    EditFullDetail = new QCheckBox(S("Полная максимальная детализация"), detail);
    EditFullDetail->setObjectName(S("EditFullDetail"));
    // The handler is connected before loadSettings runs, so a stored full detail setting already
    // switches the selective boxes when it is loaded.
    connect(EditFullDetail, &QCheckBox::toggled, this, [this] { EditFullDetailClick(); });
    dv->addWidget(EditFullDetail);
    LabSelectiveDetail = new QLabel(S("Выборочная детализация:"), detail);
    dv->addWidget(LabSelectiveDetail);
    // The position in this list is the detail constant used as the index of DetailBoxes, and the
    // captions and settings keys are taken by the same index. A new kind of detail must be added
    // at the same place in all of them, or a box would carry the caption or setting of another.
    static const char* const boxNames[sdCount] = {
        "EditDetailCena",     "EditDetailCenaIn",  "EditDetailPriceRegistry", "EditDetailPriceFirst",
        "EditDetailNDS",      "EditDetailProducer", "EditDetailPostOsnov",    "EditDetailBarcodes",
        "EditDetailPost",     "EditDetailKart",    "EditDetailAgent",         "EditDetailAgent2",
        "EditDetailSklad",    "EditDetailOsnov",   "EditDetailUsers",         "EditDetailDogovor",
        "EditDetailInfoPreq", "EditDetailPlusMinus"};
    for (int i = 0; i < sdCount; ++i) {
        auto* b = new QCheckBox(OutSummaryDetailCaptions()[i], detail);
        b->setObjectName(QString::fromLatin1(boxNames[i]));
        DetailBoxes[size_t(i)] = b;
        dv->addWidget(b);
    }
    dv->addStretch(1);
    Pages->addTab(detail, S("Детализация"));

    auto tree = &TJournalListForm::newTree;
    // "Склады"
    auto* stor = new QWidget(Pages);
    auto* sl = new QFormLayout(stor);
    sl->addRow(S("Склад"), ref(EditStorage, "EditStorage", "FilterIsStorage", FStorageRef));
    sl->addRow(tree(ListStorages, "ListStorages", stor));
    Pages->addTab(stor, S("Склады"));
    // "Головные предприятия"
    auto* parents = new QWidget(Pages);
    (new QVBoxLayout(parents))->addWidget(tree(ListParentOrgs, "ListParentOrgs", parents));
    Pages->addTab(parents, S("Головные предприятия"));
    // "Поставщики"
    auto* sup = new QWidget(Pages);
    auto* supl = new QFormLayout(sup);
    supl->addRow(S("Поставщик"), ref(EditSupplier, "EditSupplier", "FilterIsInOrgsOrStorage", FSupplierRef));
    EditSupplier->setToolTip(S("Поставщики товара в первичных накладных"));
    Pages->addTab(sup, S("Поставщики"));
    supl->addRow(tree(ListSuppliers, "ListSuppliers", sup));
    // One page with one tree.
    auto treePage = [&](QTreeWidget*& t, const char* name, const char* caption) {
        auto* page = new QWidget(Pages);
        (new QVBoxLayout(page))->addWidget(tree(t, name, page));
        Pages->addTab(page, S(caption));
    };
    treePage(ListDocReasons, "ListDocReasons", "Основания");
    // "Фильтры по кодам"
    auto* codes = new QWidget(Pages);
    new QVBoxLayout(codes);
    Pages->addTab(codes, S("Фильтры по кодам"));
    try {
        // A failure here costs only this page. The rest of the window is still built, and Filter
        // tests NNVars before using it.
        NNVars = CreateNNVars(codes);
    } catch (const Exception& e) {
        CreateHintE(e.Message(), S("Ошибка при открытии ведомости реализации"));
    }
    treePage(ListGoodsGroups, "ListGoodsGroups", "Товарные группы");
    // "Покупатели"
    auto* buyers = new QWidget(Pages);
    auto* bl = new QFormLayout(buyers);
    bl->addRow(S("-покупатель"), ref(EditOrg, "EditOrg", "FilterIsOutOrgsOrStorage", FOrgRef));
    bl->addRow(S("-грузополучатель"), ref(EditConsignee, "EditConsignee", "FilterIsOutOrgsOrStorage", FConsigneeRef));
    bl->addRow(tree(ListOrgs, "ListOrgs", buyers));
    Pages->addTab(buyers, S("Покупатели"));
    treePage(ListOrgGroups, "ListOrgGroups", "Группы покупателей");
    treePage(ListDocReasonsFirst, "ListDocReasonsFirst", "Основания приходов (первичных)");
    treePage(ListDocReasonsLast, "ListDocReasonsLast", "Основания приходов (вторичных)");
    treePage(ListUsers, "ListUsers", "Пользователи");
    // "Оплата товара"
    auto* pay = new QWidget(Pages);
    auto* pl = new QFormLayout(pay);
    // Filter compares the index with 1 to choose counting by payment, so the two items must keep
    // this order.
    CheckOplat = newCombo(pay, "CheckOplat",
                       {"По факту отгрузки (из расходных документов)", "По факту оплаты (из документов оплаты)"});
    pl->addRow(S("-расчет количества\r\n в расходных документах"), CheckOplat);
    MinOplatDate = dateEdit(pay, "MinOplatDate");
    MaxOplatDate = dateEdit(pay, "MaxOplatDate");
    pl->addRow(S("-фильтрация периода \r\n документов оплаты"), pair(MinOplatDate, MaxOplatDate));
    Pages->addTab(pay, S("Оплата товара"));

    // The checks are kept under this window's name.
    const QString failed = S("Ошибка при открытии ведомости реализации");
    // Most trees are filled with the second argument true, while storages and goods groups are
    // filled with false. The helpers kept here are the ones that Filter, the reports and the
    // destructor read later.
    auto withNull = [&](TTreeViewHelper* h) { return fillTree(h, true, failed, true); };
    FStoragesHelper = fillTree(new TTreeViewHelperStorages(ListStorages), false, failed, true);
    FParentOrgsHelper = withNull(new TTreeViewHelperParentOrgs(ListParentOrgs));
    FDocReasonsHelper = withNull(new TTreeViewHelperDocReasons(ListDocReasons));
    // Stored in its own typed pointer before filling, because Filter calls the overload of
    // GenCheckedSQL that belongs to goods groups and takes both the ID and the code column.
    FGoodsGroupsHelper = new TTreeViewHelperGoodsGroups(ListGoodsGroups);
    fillTree(FGoodsGroupsHelper, false, failed, true);
    FSuppliersHelper = withNull(new TTreeViewHelperSuppliers(ListSuppliers));
    FOrgsHelper = withNull(new TTreeViewHelperClients(ListOrgs));
    FOrgGroupsHelper = withNull(new TTreeViewHelperORGGroups(ListOrgGroups));
    FDocReasonsFirstHelper = withNull(new TTreeViewHelperDocReasons(ListDocReasonsFirst));
    FDocReasonsLastHelper = withNull(new TTreeViewHelperDocReasons(ListDocReasonsLast));
    FUsersHelper = withNull(new TTreeViewHelperDBUsers(ListUsers));

    // The buyer, supplier and storage fields and their trees follow each other.
    FollowRefAndTree(this, FOrgRef, FOrgsHelper, &FSyncing);
    FollowRefAndTree(this, FSupplierRef, FSuppliersHelper, &FSyncing);
    FollowRefAndTree(this, FStorageRef, FStoragesHelper, &FSyncing);
    // Comes after the storage tree is filled and linked to its field, so it works on both in their
    // final state.
    lockToCurrentStorage(FStorageRef, EditStorage, ListStorages);
}

// Builds the columns from the table at the top, with IDPRIMARY as the row key, the same key by
// which rows are selected and highlighted. In a caption the bar separates header levels:
// "НДС|Прод.|%" is a column under two nested group headers.
void TOutSummaryGoodsForm::makeGrid()
{
    buildGrid(kOutSummaryGoodsFormColumns,
              [](const QString& f) {
                  // The first match wins, so NAME_GOODS must be tested before the general NAME
                  // prefix, or it would get 160 instead of 240. The tests look at the beginning of
                  // the name: NDS_SUP gets 50, but SUMMARY_NDS gets 80.
                  return f == QLatin1String("NAME_GOODS")                                                 ? 240
                         : f.startsWith(QLatin1String("NAME")) || f.startsWith(QLatin1String("ADDRESS")) ? 160
                         : f.startsWith(QLatin1String("NDS")) || f.startsWith(QLatin1String("ABC"))      ? 50
                                                                                                          : 80;
              },
              S("IDPRIMARY"));
    Grid->SetShowColumnProperty(S("SELECTED"), QString(), 0x800000, 0xC8FFFF, true);
    // Called while the grid paints, so it only looks at the current record. The checks let it
    // return early when the grid is detached or no table exists. A selected row gets its colours
    // through Bg and Font, which are changed in place.
    Grid->OnGetCellParams = [this](TznDBGrid*, TField* Field, TCellFont& Font, TColor& Bg, bool) {
        if (!Field || !FGridAttached || !FTable) return;
        TField* id = FTable->FindField(S("IDPRIMARY"));
        if (id && FSelection->GetIsSelected(id->AsString()))
            Grid->ShowColumnProperties().GetValue(S("SELECTED"), Field, Bg, Font);
    };
    auto* popup = new QMenu(Grid);
    QAction* sel = popup->addAction(S("Выделение"), QKeySequence(Qt::ALT | Qt::Key_S), this, [this] { SelectOne(); });
    popup->setDefaultAction(sel);
    popup->addAction(S("Выделить всё"), QKeySequence(Qt::CTRL | Qt::Key_A), this, [this] { SelectAll(stAll); });
    popup->addAction(S("Снять все пометки"), this, [this] { SelectAll(stNone); });
    popup->addAction(S("Инвертировать выделение"), this, [this] { SelectAll(stInvert); });
    popup->addSeparator();
    popup->addAction(S("Движение"), this, [this] { ShowMovement(); });
    setGridPopup(popup);
}

// The destructor goes through this list to save the checks, so a new tree must be added here to be
// remembered. Trees that were not created are left out, and callers need no null check.
QList<TTreeViewHelper*> TOutSummaryGoodsForm::helpers() const
{
    QList<TTreeViewHelper*> all;
    // The cast gives the goods groups helper the same type as the others, which a braced list in a
    // range loop requires.
    for (TTreeViewHelper* h : {FStoragesHelper, FParentOrgsHelper, FDocReasonsHelper,
                               static_cast<TTreeViewHelper*>(FGoodsGroupsHelper), FSuppliersHelper, FOrgsHelper,
                               FOrgGroupsHelper, FDocReasonsFirstHelper, FDocReasonsLastHelper, FUsersHelper})
        if (h) all << h;
    return all;
}

// Full detail makes the selective boxes unavailable but does not clear them. The earlier choice
// comes back when full detail is switched off, and until then Filter still reports those boxes as
// checked, next to FullDetail.
void TOutSummaryGoodsForm::EditFullDetailClick()
{
    const bool full = EditFullDetail->isChecked();
    LabSelectiveDetail->setEnabled(!full);
    for (QCheckBox* b : DetailBoxes) b->setEnabled(!full);
}

// ---- filters and the query

TOutSummaryGoodsFilter TOutSummaryGoodsForm::Filter() const
{
    // Collects the state of all filter pages into one value without changing the controls. Open
    // uses the SQL conditions and the ID lists of the same result, and the two belong together, so
    // they must not be mixed from separate calls.
    TOutSummaryGoodsFilter F;
    // An element chosen from the directory filters by its ID, and the name is then left empty.
    // Only with ID 0 does the trimmed text count: ID 15 gives 15 and no name, while ID 0 with the
    // text " abc " gives 0 and "abc".
    auto refFilter = [](TznRefElement* ref, TznComboEdit* edit, int64_t& id, QString& name) {
        id = ref ? ref->IDInt() : 0;
        if (id == 0 && edit) name = edit->text().trimmed();
    };
    F.FullDetail = EditFullDetail->isChecked();
    for (int i = 0; i < sdCount; ++i) F.Detail[size_t(i)] = DetailBoxes[size_t(i)]->isChecked();
    F.Payment = CheckOplat->currentIndex() == 1;
    F.MinPayDate = MinOplatDate->Value();
    F.MaxPayDate = MaxOplatDate->Value();
    F.IDContracts = FID_Contracts;
    F.MinDate = EditMinData->Value();
    F.MaxDate = EditMaxData->Value();
    F.MinTimeChecked = EditMinTimeCheck->isChecked();
    F.MaxTimeChecked = EditMaxTimeCheck->isChecked();
    F.MinTime = EditMinTime->text();
    F.MaxTime = EditMaxTime->text();
    F.MinDatePrih = EditMinDataPrih->Value();
    F.MaxDatePrih = EditMaxDataPrih->Value();
    F.Shipping = EditShipping->currentIndex();
    refFilter(FManagerRef, EditManager, F.IDManager, F.NameManager);
    F.ManagerAll = CheckManager->isChecked();
    refFilter(FFinanceRef, EditFinance, F.IDFinance, F.NameFinance);
    F.DiscountPercent = EditFilterDiscountPercent->currentIndex();
    F.NacenPerc = EditFilterNacenPerc->value();
    F.LiveNeed = EditFilterLiveNeed->currentIndex();
    F.IsNarcotic = EditFilterIsNarcotic->currentIndex();
    F.InfoPreq = EditInfoPreq->currentIndex();
    F.InfoPreqIn = EditInfoPreqIn->currentIndex();
    F.CashSerial = EditCashRosnSN->text();
    F.CashSession = EditCashSession->text();
    F.NDS = EditFiltNDS->text();
    F.NDSOut = EditFiltNDSOut->text();
    F.NDSIn = EditFiltNDSIn->text();
    refFilter(FSupplierRef, EditSupplier, F.IDSupplier, F.NameSupplier);
    refFilter(FStorageRef, EditStorage, F.IDStorage, F.NameStorage);
    refFilter(FConsigneeRef, EditConsignee, F.IDConsignee, F.NameConsignee);
    refFilter(FOrgRef, EditOrg, F.IDOrg, F.NameOrg);
    refFilter(FProducerRef, EditProducer, F.IDProducer, F.NameProducer);
    refFilter(FProducerParentRef, EditProducerParent, F.IDProducerParent, F.NameProducerParent);
    F.Nacenka = EditFilterNacenka->currentIndex();
    F.IsMarking = CheckIsMarking->currentIndex();
    F.IndividualOrder = CheckIndividualOrder->currentIndex();
    F.Order = EditOrder->currentIndex();
    F.Pow10AsDecimal = GetPow10AsDecimal();
    // One collector is passed to all the calls of GenCheckedSQL below and is copied to the result
    // after the last of them. A new tree condition must be added before that copy.
    TIDArray ids;
    // Here one checked node is enough, and the condition is added even when the whole tree is
    // checked. The same holds for goods groups, parent organisations and the reasons of the first
    // receipts.
    if (FDocReasonsHelper && FDocReasonsHelper->CheckedCount() > 0)
        F.DocReasonsCondition = FDocReasonsHelper->GenCheckedSQL(S("oi.id_doc_reasons"), &ids);
    if (FGoodsGroupsHelper && FGoodsGroupsHelper->CheckedCount() > 0)
        FGoodsGroupsHelper->GenCheckedSQL(S("goods.id"), S("goods.code"), F.GoodsGroupsCondition, &ids);
    // With every storage checked the condition is left out, so a complete selection gives the same
    // query as an empty one.
    if (FStoragesHelper && FStoragesHelper->CheckedCount() > 0 && !FStoragesHelper->CheckedAll())
        F.StoragesCondition = FStoragesHelper->GenCheckedSQL(S("oi.id_storage"), &ids);
    if (FParentOrgsHelper && FParentOrgsHelper->CheckedCount() > 0)
        F.ParentOrgsCondition = FParentOrgsHelper->GenCheckedSQL(S("id_parent_org"), &ids);
    // Trees that filter when some but not all of their nodes are checked.
    auto some = [](TTreeViewHelper* h) { return h && h->CheckedCount() > 0 && !h->CheckedAll(); };
    if (some(FSuppliersHelper)) F.SuppliersCondition = FSuppliersHelper->GenCheckedSQL(S("cards.id_orgs"), &ids);
    if (some(FOrgsHelper)) F.OrgsCondition = FOrgsHelper->GenCheckedSQL(S("oi.id_orgs"), &ids);
    // A buyer can be matched through either of two group columns, so the same checks are turned
    // into two conditions, one per column.
    if (some(FOrgGroupsHelper)) {
        F.OrgGroupsCondition = FOrgGroupsHelper->GenCheckedSQL(S("id_orgs_groups"), &ids);
        F.OrgGroups1Condition = FOrgGroupsHelper->GenCheckedSQL(S("id_orgs_groups1"), &ids);
    }
    if (FDocReasonsFirstHelper && FDocReasonsFirstHelper->CheckedCount() > 0)
        F.DocReasonsFirstCondition = FDocReasonsFirstHelper->GenCheckedSQL(S("cards.id_doc_reasons"), &ids);
    if (some(FDocReasonsLastHelper))
        F.DocReasonsLastCondition = FDocReasonsLastHelper->GenCheckedSQL(S("ii.id_doc_reasons"), &ids);
    if (some(FUsersHelper)) F.UsersCondition = FUsersHelper->GenCheckedSQL(S("oi.id_db_users"), &ids);
    if (NNVars) F.CodeSetCondition = NNVars->SQLFilter(S("oir.id_goods"), S("goods.code"), S("goods.name"));
    F.IDLists = ids.Lists;
    return F;
}

// Prepares the query in this method and leaves the data reading to the thread. A call during a
// running query does nothing. If the SQL cannot be built, the error is shown and the old totals
// stay, because they are cleared only after that step.
void TOutSummaryGoodsForm::Open()
{
    if (FRunning) return;
    const QString failHeader = S("Ошибка при генерации запроса по ведомости реализации товаров");
    // The selection holds keys of the table that is about to be replaced, so it is dropped before
    // the new query.
    FSelection->Clear();
    TOutSummaryGoodsFilter F = Filter();
    TOutSummaryGoodsSQL Q;
    try {
        // 0 means that no start date was given, and it is left alone. The correction changes only
        // the local filter, so the date field keeps what the user entered.
        if (F.MinDate != 0) F.MinDate = TDMLookups(DM()).CorrectMinDateSeeDoc(F.MinDate);
        QString groups;
        try {
            groups = GetGoodsGroupsNMAllSQL(DM()->Statements().DB(), S("goods.id"), S("goods_groups"), true);
        } catch (...) {
            // The goods groups part is optional: if it cannot be made, the query is built with an
            // empty text in its place instead of failing.
            groups.clear();
        }
        Q = BuildOutSummaryGoodsSQL(F, TPricingRules(), groups);
    } catch (const Exception& e) {
        CreateHintE(e.Message(), failHeader);
        return;
    } catch (const std::exception& e) {
        CreateHintE(QString::fromUtf8(e.what()), failHeader);
        return;
    }
    thSummary->Clear();
    auto* th = new TOutSummaryGoodsThread(true);
    // The ABC fields are requested before the thread starts, so that the result table already has
    // them when DoABC works on it later.
    th->AddABCFields();
    th->SetQuery(Q, F.IDLists);
    // The callback gets the base type. The cast is valid because the thread passed here is the one
    // created above as TOutSummaryGoodsThread.
    startQuery(th, S("Сбор данных"), [this](TJournalQueryThread* t) { threadDone(static_cast<TOutSummaryGoodsThread*>(t)); });
}

// Takes over a finished query: totals first, then display formats, then the grid. When queryDone
// reports false, nothing below runs and the labels keep their values.
void TOutSummaryGoodsForm::threadDone(TOutSummaryGoodsThread* Th)
{
    try {
        if (!queryDone(Th)) return;
        // The totals are copied into the window's own object, because scripts, reports and the
        // totals command read that one and not the thread's.
        Th->Summary()->AssignTo(*thSummary);
        const TSummary& sm = *thSummary;
        auto money = [](Currency c) { return FormatFloat(S(",0.00"), c.ToDouble()); };
        LabCNTCodes->setText(QString::number(Th->AssortmentCount()));
        LabQNT->setText(FormatFloat(S(",0.######"), sm.GetQuantity().ToDouble()));
        LabSummary->setText(money(sm.GetSummaryOut()));
        // The label names and the getters do not match by name. The purchase total comes from
        // GetSummarySup, and GetSummaryIn fills the line for secondary receipts.
        LabSummaryInLast->setText(money(sm.GetSummaryIn()));
        LabSummaryIn->setText(money(sm.GetSummarySup()));
        LabNacenka->setText(money(sm.GetSummaryMargin()));
        LabDiscountSumma->setText(money(sm.GetSummarySurcharge()));
        LabPercent->setText(FormatFloat(S("0.##"), sm.GetSummaryPercent().ToDouble()) + S("%"));
        LabDiscountPercent->setText(FormatFloat(S("0.##"), sm.GetSummarySurchargePercent().ToDouble()) + S("%"));
        TClientDataSet* t = FTable.get();
        // The parts of a format stand for positive, negative and zero values. A flag of 1
        // therefore shows its word and 0 shows a blank. The last argument is the money format, two
        // decimals with zero left blank.
        SetListDisplayFormats(t,
                              {{"IsNarcotic_GOODS", "НАРКОТИЧ; ; ;"},
                               {"IsLiveneed_GOODS", "ЖНВЛС; ; ;"},
                               {"IsRecepted_GOODS", "РЕЦЕПТ; ; ;"},
                               {"IsNeedRecept_GOODS", "V; ; ;"},
                               {"IsFloatBarcode_GOODS", "ВЕС; ; ;"}},
                              S(",0.00;; ;"));
        // Replaces the money format for the other numeric fields. Names with PRICE or SUMMA are
        // skipped first and keep two decimals, so SUMMARY_PDAY is untouched while QUANTITY_DBL
        // gets up to three. The name is compared in upper case because fields such as FullCoeff
        // are written in mixed case.
        for (int i = 0; i < t->FieldCount(); ++i) {
            TField* f = t->Fields(i);
            const QString n = f->FieldName().toUpper();
            if (!IsNumericType(f->DataType()) || n.contains(S("PRICE")) || n.contains(S("SUMMA"))) continue;
            if (n.contains(S("QUANTITY"))) f->DisplayFormat = S(",0.###;; ;");
            else if (n.contains(S("PERCENT"))) f->DisplayFormat = S(",0.#;; ;");
            else if (n.contains(S("COEFF"))) f->DisplayFormat = S(",0.##;; ;");
        }
        // The cursor is put on the first record before the grid is attached, so the list opens at
        // its top.
        t->First();
        attachGrid();
        Pages->setCurrentIndex(0);
        Grid->setFocus();
        const TOutSummaryGoodsFilter F = Filter();
        // The hint appears only if none of the three kinds of detail is on. For example, detail by
        // storage alone brings it up, while detail by cards alone does not.
        if (!F.FullDetail && !F.Detailed(sdNDS) && !F.Detailed(sdKart))
            CreateHintI(S("Ставки и суммарные раскладки по НДС  не отображаются, так как выключена детализация по "
                          "ставкам НДС (или по карточкам, или общая)"));
    } catch (const Exception& e) {
        CreateHintE(e.Message(), S("Ошибка при завершении запроса по картотеке"));
    }
}

// Stores the ID first and then looks up the caption, so the filter uses the contract even when its
// text cannot be read. 0 removes the contract and clears the field without a query.
void TOutSummaryGoodsForm::SetID_Contracts(int64_t Value)
{
    FID_Contracts = Value;
    QString text;
    if (Value != 0) {
        try {
            TClientDataSet c;
            DM()->Statements().ReadQuery(&c, S("select a.* from out_orgs_contracts a where id = :id"),
                                         {Variant(qint64(Value))});
            if (!c.IsEmpty())
                text = c.FieldByName(S("NUMBER_DOC"))->AsString() + S(" от ") + c.FieldByName(S("DATE_DOC"))->AsString();
        } catch (...) {
        }
    }
    EditOutContract->setText(text);
}

// ---- selection

void TOutSummaryGoodsForm::SelectOne()
{
    // The comma with void() lets the hint and the return stand in one statement of a void method,
    // whatever type the hint function returns.
    if (!TableOpen()) return CreateHintW(S("Таблица не открыта")), void();
    if (FTable->IsEmpty()) return CreateHintW(S("Таблица пуста")), void();
    // Rows are remembered by their key as text, not by position, so the marks stay with their rows
    // when the order changes.
    FSelection->InvertSelection(FTable->FieldByName(S("IDPRIMARY"))->AsString());
}

// Mode is one of stAll, stNone and stInvert, as passed by the popup menu. The key field must be
// the one used by SelectOne and by the cell painting, or the marks would not match.
void TOutSummaryGoodsForm::SelectAll(int Mode)
{
    if (!TableOpen()) return CreateHintW(S("Таблица не открыта")), void();
    if (FTable->IsEmpty()) return CreateHintW(S("Таблица пуста")), void();
    FSelection->SetSelectionAll(Mode, S("IDPRIMARY"));
}

// ---- movement, ABC, sales plan

void TOutSummaryGoodsForm::ShowMovement()
{
    if (!TableOpen() || FTable->IsEmpty() || !CheckAccessRight(S("REPORTS:DVIGNN"))) return;
    QWidget* w = CreateProjectForm(S("TDvigNNForm"));
    if (!w) return;
    IInterfaceIDGoods* goods = nullptr;
    if (SupportsInterfaceIDGoods(w, goods)) goods->SetIDGoods(FTable->FieldByName(S("ID_GOODS"))->AsLargeInt());
    IInterfaceIDStorage* storage = nullptr;
    // Only a storage chosen from the directory is passed on. A typed name without an ID, or checks
    // in the storage tree, do not reach the movement window.
    if (FStorageRef && FStorageRef->IDInt() != 0 && SupportsInterfaceIDStorage(w, storage))
        storage->SetIDStorage(FStorageRef->IDInt());
    IInterfaceOpen* open = nullptr;
    TAppIniFile* ini = AppIniFile();
    // Without a settings store, without the automatic opening option or without an Open interface,
    // the user is asked to start the query by hand.
    if (ini && ini->AutoOpenDvig() && SupportsInterfaceOpen(w, open))
        open->Open(0, 0);
    else
        CreateHintI(S("Уточните параметры и нажмите кнопку \"открыть/обновить\""));
}

// Calculates the ABC groups over the whole local table and writes them into it, after a
// confirmation. The selection plays no part here.
void TOutSummaryGoodsForm::DoABC()
{
    if (!TableOpen()) {
        CreateHintW(S("Не открыта таблица. Сделайте расчет данных, над которыми будут проводиться требуемые действия"));
        return;
    }
    if (!Ask(S("Начать расчет ABC-групп по текущему списку?\r\rРезультаты смотреть в колонках ABC-рассчитанный,\rОбщий "
               "рассчитанный коэфф. и Нарастающий рассчитанный коэфф")))
        return;
    TMyDBIniFile* ini = DM() ? DM()->Ini() : nullptr;
    const TABCWeights w = ABCWeightsFrom(ini);
    const TABCCoeffs c = ABCCoeffsFrom(ini);
    // The calculation moves through the table, so the grid is taken off for that time and does not
    // follow every step. Each way out below this line has to reach attachGrid.
    detachGrid();
    {
        // The inner block closes the progress window before the grid is attached again.
        TMyWaitOpening wait(S("Идет анализ данных"), this, this, true);
        wait.SetVisibleProgress(true);
        wait.SetProgressBarMax(100);
        try {
            RunOutSummaryABC(FTable.get(), w, c, [&](const QString& Stage, int Percent) {
                wait.SetAdvancedText(Stage);
                wait.SetProgressBarPosition(Percent);
                // Lets the windows repaint during the run but holds back mouse and keyboard
                // events, so the user cannot start another command on the table meanwhile.
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                // The returned value tells the calculation whether to go on: false once the
                // progress window reports a stop.
                return !wait.Stopped();
            });
        } catch (const Exception& e) {
            // The error is shown here and not passed on, so the code goes on to attach the grid.
            CreateHintE(e.Message());
        }
    }
    attachGrid();
    Grid->viewport()->update();
}

// Copies the rows of the table into a sales plan. The checks, the question and the choice of the
// plan header all come before the grid is detached, so leaving early needs no clean-up.
void TOutSummaryGoodsForm::ToSalesPlan()
{
    if (!FTable || !FTable->Active()) {
        CreateHintW(S("Не открыты данные"));
        return;
    }
    if (FTable->IsEmpty()) {
        CreateHintW(S("Данные пусты"));
        return;
    }
    QString q = S("Разместить данные в новом плане выручек поштучном?");
    if (FSelection->SelectionCount() > 0) q += S("\r\nБудут отобраны только выделенные позиции");
    if (!Ask(q)) return;
    const int64_t header = AskPlanHeader(FOrgRef ? FOrgRef->IDInt() : 0);
    // 0 means that no plan was chosen, and nothing is written.
    if (header == 0) return;
    // The selection keeps its keys as text, while the insertion expects numbers, so they are
    // converted here. With no marked rows the set stays empty, and the question above then does
    // not speak of a restriction.
    QSet<qint64> selected;
    for (const QString& k : FSelection->GetSelectionIDArray()) selected.insert(k.toLongLong());
    detachGrid();
    try {
        TMyWaitOpening wait(S("Идет заполнение данных"), this, this, false);
        wait.SetVisibleProgress(true);
        wait.SetProgressBarMax(FTable->RecordCount());
        InsertOutSummaryPlanRows(DM()->Statements().DB(), FTable.get(), header, selected,
                                 [&](int Row) { wait.SetProgressBarPosition(Row); });
    } catch (...) {
        // The grid is attached again for any kind of exception, and the error then goes on to the
        // caller. The progress window is already closed here, since it was created inside the try
        // block.
        attachGrid();
        throw;
    }
    attachGrid();
    CreateHint(S("Данные сохранены.\r\nЕсли открыты планы выручек, то обновите там данные."));
}

// ---- report

void TOutSummaryGoodsForm::ReportVariables(const std::function<void(const QString&, const Variant&)>& Set,
                                           QObject* Owner) const
{
    // Hands the filter values to a report one by one through Set, so this method does not depend
    // on the report manager. Reports read the values by these names, so the spelling must stay as
    // it is even where it looks uneven.
    auto date = [](TEmptyDateEdit* e) { return Variant::FromDateTime(e->Value()); };
    auto time = [](QCheckBox* c, QLineEdit* e) {
        // The time counts only when its box is checked, otherwise the report gets 0, whatever the
        // field contains.
        return Variant::FromDateTime(c->isChecked() ? StrToTimeProtected(e->text(), 0) : 0);
    };
    auto id = [](TznRefElement* r) { return Variant(int64_t(r ? r->IDInt() : 0)); };
    // Each tree gives two variables, the IDs and the names of the checked nodes. Unlike in Filter,
    // a completely checked tree is passed as well. A missing tree gives two empty strings, so the
    // variables are always defined.
    auto tree = [&](TTreeViewHelper* h, const char* ids, const char* names) {
        Set(S(ids), h ? h->GetCheckedIDsAsString() : QString());
        Set(S(names), h ? h->GetCheckedNamesAsString() : QString());
    };
    Set(S("VARMINDATA"), date(EditMinData));
    Set(S("VARMAXDATA"), date(EditMaxData));
    Set(S("VARMINTIME"), time(EditMinTimeCheck, EditMinTime));
    Set(S("VARMAXTIME"), time(EditMaxTimeCheck, EditMaxTime));
    Set(S("VARMINDATAOPLAT"), date(MinOplatDate));
    Set(S("VARMAXDATAOPLAT"), date(MaxOplatDate));
    // The detail boxes in the order of the report's variables.
    static const char* const names[] = {"VARDETAILFULL", "VARDETAILPRICES", "VARDETAILPRICESIN",
                                        "VARDETAILPRICESFIRST", "VARDETAILPRICESREGISTRY", "VARDETAILNDS",
                                        "VARDETAILCARDS", "VARDETAILORGS", "VARDETAILORGS2", "VARDETAILUSERS",
                                        "VARDETAILSTORAGES", "VARDETAILSUPPLIERS", "VARDETAILPRODUCERS",
                                        "VARDETAILREASONS", "VARDETAILDISCOUNTS", "VARDETAILIN_REASONS",
                                        "VARDETAILDOGOVOR", "VARDETAILINFOPREQ"};
    // Pairs with the names above by position, and this order differs from the order of the detail
    // constants. Index 3 is the first price and index 4 the registry price, so the two arrays must
    // be changed together.
    const QCheckBox* boxes[] = {EditFullDetail, DetailBoxes[sdCena], DetailBoxes[sdCenaIn], DetailBoxes[sdPriceFirst],
                                DetailBoxes[sdPriceRegistry], DetailBoxes[sdNDS], DetailBoxes[sdKart],
                                DetailBoxes[sdAgent], DetailBoxes[sdAgent2], DetailBoxes[sdUsers],
                                DetailBoxes[sdSklad], DetailBoxes[sdPost], DetailBoxes[sdProducer],
                                DetailBoxes[sdOsnov], DetailBoxes[sdPlusMinus], DetailBoxes[sdPostOsnov],
                                DetailBoxes[sdDogovor], DetailBoxes[sdInfoPreq]};
    // Both arrays have 18 entries, the full detail box and 17 selective ones. The number is
    // written out, so it must be raised when a pair is added, or the new one is not passed.
    for (int i = 0; i < 18; ++i) Set(S(names[i]), boxes[i]->isChecked());
    Set(S("VARCASHSERIALNUMBER"), EditCashRosnSN->text());
    Set(S("VARCASHSESSION"), EditCashSession->text());
    tree(FStoragesHelper, "VARSTORAGELIST", "VARSTORAGENAMELIST");
    Set(S("VARMANAGER"), id(FManagerRef));
    tree(FSuppliersHelper, "VARSUPPLIERLIST", "VARSUPPLIERNAMELIST");
    tree(FOrgsHelper, "VARORGLIST", "VARORGNAMELIST");
    Set(S("VARCONSIGNEE"), id(FConsigneeRef));
    Set(S("VARORDER"), EditOrder->currentText());
    Set(S("VARPAY"), CheckOplat->currentText());
    tree(FUsersHelper, "VARUSERLIST", "VARUSERNAMELIST");
    Set(S("VARFINANCEID"), id(FFinanceRef));
    Set(S("VARFINANCENAME"), EditFinance->text());
    Set(S("VARINFOPREQ"), EditInfoPreq->currentText());
    Set(S("VARINFOPREQIN"), EditInfoPreqIn->currentText());
    tree(FDocReasonsHelper, "VARDOCREASONLIST", "VARDOCREASONNAMELIST");
    tree(FParentOrgsHelper, "VARParentOrgList", "VARParentORgNameList");
    // The report gets a copy made with the given owner, so it does not share the totals object
    // that Open clears.
    auto* copy = new TSummary(Owner, thSummary->Caption(), thSummary->Rates());
    thSummary->AssignTo(*copy);
    Set(S("VARSummary"), Variant::FromObject(copy));
    Set(S("VARPRODUCERID"), id(FProducerRef));
    Set(S("VARPRODUCERNAME"), EditProducer->text());
    Set(S("VARPARENTPRODUCERID"), id(FProducerParentRef));
    Set(S("VARPEARENTPRODUCERNAME"), EditProducerParent->text());
}

// Prints the rows of the local table as they are loaded. Filters changed since the last Open
// affect the variables but not the rows.
void TOutSummaryGoodsForm::Print()
{
    if (!TableOpen()) {
        CreateHintW(S("Данные не открыты"));
        return;
    }
    TRepoManager rm(this);
    rm.GroupName = S("ВедомостьРеализацииТоваров");
    rm.DataSet = FTable.get();
    // The variables are supplied when the manager asks for them. The manager itself is the owner
    // of the totals copy made for the report.
    rm.OnNeedData = [this](TRepoManager* m) {
        ReportVariables([m](const QString& Name, const Variant& Value) { m->SetVariable(Name, Value); }, m);
    };
    rm.Execute(0);
}

// ---- partner interfaces

void TOutSummaryGoodsForm::SetMinDate(TDateTime Value) { EditMinData->SetValue(Value); }
// The partner interface works on the date fields directly. A new date does not start a query and
// takes effect at the next Open.
void TOutSummaryGoodsForm::SetMaxDate(TDateTime Value) { EditMaxData->SetValue(Value); }
TDateTime TOutSummaryGoodsForm::GetMinDate() { return EditMinData->Value(); }
TDateTime TOutSummaryGoodsForm::GetMaxDate() { return EditMaxData->Value(); }

// Registers the right and then the window, which is created by its class name. The right is
// registered only if its key is not yet known, so a repeated call does not add it twice.
void RegisterOutSummaryGoodsForm()
{
    TAccessRightInfo info;
    info.Key = QString::fromLatin1(kRight);
    info.Caption = S("Ведомость реализации товаров");
    info.Hint = S("Доступ к аналитической форме \"Ведомость реализации товаров\"");
    // The right is off by default, so access has to be granted explicitly.
    info.DefaultValue = false;
    if (!AccessRightRegistered(info.Key)) RegisterAccessRight(info);
    RegisterProjectForm(
        QString::fromLatin1(kOutSummaryGoodsFormClass),
        [](QObject* owner) -> QObject* {
            // The check is made at every creation. Without the right the user sees a warning and
            // the caller receives null, so callers must test the result.
            if (!CheckAccessRight(QString::fromLatin1(kRight))) {
                CurrentUser().ShowWarning();
                return nullptr;
            }
            // An owner that is not a widget turns into a null parent, and the window is then
            // created without one.
            return new TOutSummaryGoodsForm(qobject_cast<QWidget*>(owner));
        },
        QString::fromLatin1(kRight));
}
