/*
 * Joins the class names of settings pages to the code that builds them and to their places in the
 * settings tree. One table maps names to factories, another lists names with tree paths in display
 * order, and the two meet only through the spelling of the class name. RegisterSettingsPages walks
 * the path table once and hands each entry to the frame registry with its factory, or with an
 * empty one when no factory is found. CreateSettingsPage uses the same lookup to build a single
 * page directly. Factories also come from the automation and HTTP page groups, which keep maps of
 * their own.
 */
#include "settings_pages/SettingsPages.h"
#include "settings_pages/SettingsPagesHelpers.h"

#include "settings_pages/AutomationPages.h"
#include "settings_pages/DocumentPages.h"
#include "settings_pages/HttpPage.h"

#include "settings/gui/SettingsFrames.h"

#include <map>

namespace {
using TFactory = std::function<QWidget*(QWidget*)>;
// The pages built so far, by class name.
const std::map<QString, TFactory>& BuiltPages() {
    // Built on the first call and kept until the program ends, which is what lets FindPage return
    // pointers into it. The key is a plain string, and the compiler checks only the class in the
    // template argument: a misspelt key still compiles, but then the lookup by the real name
    // fails. Keys are compared with case, so "TParamsFrameMainVArs" needs its capital A. A new
    // page takes a line here, or in the map of its group, and another in SettingsPageEntries;
    // without the second it can be created by name but is not registered in the tree.
    static const std::map<QString, TFactory> pages{
        {QStringLiteral("TParamsFrameAUTOBarcodes"), SettingsPagesMake<TParamsFrameAUTOBarcodes>()},
        {QStringLiteral("TParamsFrameAUTOBarcodesScaner"), SettingsPagesMake<TParamsFrameAUTOBarcodesScaner>()},
        {QStringLiteral("TParamsFrameDocsInvoicesCash"), SettingsPagesMake<TParamsFrameDocsInvoicesCash>()},
        {QStringLiteral("TParamsFrameDocsInvoicesCashDiscounts"), SettingsPagesMake<TParamsFrameDocsInvoicesCashDiscounts>()},
        {QStringLiteral("TParamsFrameDocsInvoicesCashDiscounts1"), SettingsPagesMake<TParamsFrameDocsInvoicesCashDiscounts1>()},
        {QStringLiteral("TParamsFrameDocsInvoicesCashHardware"), SettingsPagesMake<TParamsFrameDocsInvoicesCashHardware>()},
        {QStringLiteral("TParamsFrameDocsInvoicesCashHardwareCreditCards"), SettingsPagesMake<TParamsFrameDocsInvoicesCashHardwareCreditCards>()},
        {QStringLiteral("TParamsFrameDocsInvoicesCashNotifies"), SettingsPagesMake<TParamsFrameDocsInvoicesCashNotifies>()},
        {QStringLiteral("TParamsFrameDocsInvoicesCashAnalogue"), SettingsPagesMake<TParamsFrameDocsInvoicesCashAnalogue>()},
        {QStringLiteral("TParamsFrameDocInvoicesCashDivide"), SettingsPagesMake<TParamsFrameDocInvoicesCashDivide>()},
        {QStringLiteral("TParamsFrameDocsInvoicesCashAnalogueColors"), SettingsPagesMake<TParamsFrameDocsInvoicesCashAnalogueColors>()},
        {QStringLiteral("TParamsFrameDocsInvoicesCashPrices"), SettingsPagesMake<TParamsFrameDocsInvoicesCashPrices>()},
        {QStringLiteral("TParamsFrameDocsInvoicesCashReasons"), SettingsPagesMake<TParamsFrameDocsInvoicesCashReasons>()},
        {QStringLiteral("TParamsFrameDocsInvoicesCashReasonsReturn"), SettingsPagesMake<TParamsFrameDocsInvoicesCashReasonsReturn>()},
        {QStringLiteral("TParamsFrameDocsInvoicesCashButtons"), SettingsPagesMake<TParamsFrameDocsInvoicesCashButtons>()},
        // documents, invoices, references and reports
        {QStringLiteral("TParamsFrameAccOper"), SettingsPagesMake<TParamsFrameAccOper>()},
        {QStringLiteral("TParamsFrameDocsDefect"), SettingsPagesMake<TParamsFrameDocsDefect>()},
        {QStringLiteral("TParamsFrameDocsManualDefect"), SettingsPagesMake<TParamsFrameDocsManualDefect>()},
        {QStringLiteral("TParamsFrameDocsInventoryScripts"), SettingsPagesMake<TParamsFrameDocsInventoryScripts>()},
        {QStringLiteral("TParamsFrameReferencesGoodsOutPlan"), SettingsPagesMake<TParamsFrameReferencesGoodsOutPlan>()},
        {QStringLiteral("TParamsFrameReportsCrossInStoragesReasons"), SettingsPagesMake<TParamsFrameReportsCrossInStoragesReasons>()},
        {QStringLiteral("TParamsFrameReportsCrossOutStoragesReasons"), SettingsPagesMake<TParamsFrameReportsCrossOutStoragesReasons>()},
        {QStringLiteral("TParamsFrameReportsExportJournal"), SettingsPagesMake<TParamsFrameReportsExportJournal>()},
        {QStringLiteral("TParamsFrameReportsAccMovement"), SettingsPagesMake<TParamsFrameReportsAccMovement>()},
        {QStringLiteral("TParamsFrameReportsExportPrihProd"), SettingsPagesMake<TParamsFrameReportsExportPrihProd>()},
        {QStringLiteral("TParamsFrameReportsInInvoicesScripts"), SettingsPagesMake<TParamsFrameReportsInInvoicesScripts>()},
        {QStringLiteral("TParamsFrameReportsJournalIn"), SettingsPagesMake<TParamsFrameReportsJournalIn>()},
        {QStringLiteral("TParamsFrameReportsOborot"), SettingsPagesMake<TParamsFrameReportsOborot>()},
        {QStringLiteral("TParamsFrameReportsOstat"), SettingsPagesMake<TParamsFrameReportsOstat>()},
        {QStringLiteral("TParamsFrameReferencesGoods"), SettingsPagesMake<TParamsFrameReferencesGoods>()},
        {QStringLiteral("TParamsFrameReferencesOrgs"), SettingsPagesMake<TParamsFrameReferencesOrgs>()},
        {QStringLiteral("TParamsFrameReportsOutInvoices"), SettingsPagesMake<TParamsFrameReportsOutInvoices>()},
        {QStringLiteral("TParamsFrameDocsInvoices"), SettingsPagesMake<TParamsFrameDocsInvoices>()},
        {QStringLiteral("TParamsFrameDocsInvoicesPerebros"), SettingsPagesMake<TParamsFrameDocsInvoicesPerebros>()},
        {QStringLiteral("TParamsFrameDocCurrentVisitors"), SettingsPagesMake<TParamsFrameDocCurrentVisitors>()},
        {QStringLiteral("TParamsFrameDocGetNNKol"), SettingsPagesMake<TParamsFrameDocGetNNKol>()},
        {QStringLiteral("TParamsFrameDocsContractsOut"), SettingsPagesMake<TParamsFrameDocsContractsOut>()},
        {QStringLiteral("TParamsFrameDocsServiceJobs"), SettingsPagesMake<TParamsFrameDocsServiceJobs>()},
        {QStringLiteral("TParamsFrameDocsWayBills"), SettingsPagesMake<TParamsFrameDocsWayBills>()},
        {QStringLiteral("TParamsFrameDocsInventory"), SettingsPagesMake<TParamsFrameDocsInventory>()},
        {QStringLiteral("TParamsFrameDocsDefecture"), SettingsPagesMake<TParamsFrameDocsDefecture>()},
        {QStringLiteral("TParamsFrameDocsExportPreq"), SettingsPagesMake<TParamsFrameDocsExportPreq>()},
        {QStringLiteral("TParamsFrameDocsImportPreq"), SettingsPagesMake<TParamsFrameDocsImportPreq>()},
        {QStringLiteral("TParamsFrameDocsInternalPreqs"), SettingsPagesMake<TParamsFrameDocsInternalPreqs>()},
        {QStringLiteral("TParamsFrameDocsMultiple"), SettingsPagesMake<TParamsFrameDocsMultiple>()},
        {QStringLiteral("TParamsFrameDocsSTDPreqs"), SettingsPagesMake<TParamsFrameDocsSTDPreqs>()},
        {QStringLiteral("TParamsFrameDocsInvoicesIn"), SettingsPagesMake<TParamsFrameDocsInvoicesIn>()},
        {QStringLiteral("TParamsFrameDocsInvoicesInImport"), SettingsPagesMake<TParamsFrameDocsInvoicesInImport>()},
        {QStringLiteral("TParamsFrameDocsInvoicesInPrices"), SettingsPagesMake<TParamsFrameDocsInvoicesInPrices>()},
        {QStringLiteral("TParamsFrameDocsInvoicesInPricesFirst"), SettingsPagesMake<TParamsFrameDocsInvoicesInPricesFirst>()},
        {QStringLiteral("TParamsFrameDocsInvoicesInPricesFirstIsLveneed"), SettingsPagesMake<TParamsFrameDocsInvoicesInPricesFirstIsLveneed>()},
        {QStringLiteral("TParamsFrameDocsInvoicesInPricesGroups"), SettingsPagesMake<TParamsFrameDocsInvoicesInPricesGroups>()},
        {QStringLiteral("TParamsFrameDocsInvoicesInPricesZ"), SettingsPagesMake<TParamsFrameDocsInvoicesInPricesZ>()},
        {QStringLiteral("TParamsFrameDocsInvoicesOut"), SettingsPagesMake<TParamsFrameDocsInvoicesOut>()},
        {QStringLiteral("TParamsFrameDocsInvoicesOutExport"), SettingsPagesMake<TParamsFrameDocsInvoicesOutExport>()},
        {QStringLiteral("TParamsFrameDocsInvoicesOutPrices"), SettingsPagesMake<TParamsFrameDocsInvoicesOutPrices>()},
        {QStringLiteral("TParamsFrameMain"), SettingsPagesMake<TParamsFrameMain>()},
        {QStringLiteral("TParamsFrameAUTO"), SettingsPagesMake<TParamsFrameAUTO>()},
        {QStringLiteral("TParamsFrameDocs"), SettingsPagesMake<TParamsFrameDocs>()},
        {QStringLiteral("TParamsFrameSound"), SettingsPagesMake<TParamsFrameSound>()},
        {QStringLiteral("TParamsFrameMainFormats"), SettingsPagesMake<TParamsFrameMainFormats>()},
        {QStringLiteral("TParamsFrameMainOrg"), SettingsPagesMake<TParamsFrameMainOrg>()},
        {QStringLiteral("TParamsFrameMainTax"), SettingsPagesMake<TParamsFrameMainTax>()},
        {QStringLiteral("TParamsFrameMainVArs"), SettingsPagesMake<TParamsFrameMainVArs>()},
        {QStringLiteral("TParamsFrameNotifications"), SettingsPagesMake<TParamsFrameNotifications>()},
        {QStringLiteral("TParamsFrameMainVisual"), SettingsPagesMake<TParamsFrameMainVisual>()},
        {QStringLiteral("TParamsFrameVisualGrids"), SettingsPagesMake<TParamsFrameVisualGrids>()},
        {QStringLiteral("TParamsFrameColorsStandard"), SettingsPagesMake<TParamsFrameColorsStandard>()},
        {QStringLiteral("TParamsFrameColorAccounts"), SettingsPagesMake<TParamsFrameColorAccounts>()},
        {QStringLiteral("TParamsFrameColorsABC"), SettingsPagesMake<TParamsFrameColorsABC>()},
        {QStringLiteral("TParamsFrameColorsBadSeries"), SettingsPagesMake<TParamsFrameColorsBadSeries>()},
        {QStringLiteral("TParamsFrameColorsBalances"), SettingsPagesMake<TParamsFrameColorsBalances>()},
        {QStringLiteral("TParamsFrameColorsCards"), SettingsPagesMake<TParamsFrameColorsCards>()},
        {QStringLiteral("TParamsFrameColorsGoods"), SettingsPagesMake<TParamsFrameColorsGoods>()},
        {QStringLiteral("TParamsFrameColorsInvoices"), SettingsPagesMake<TParamsFrameColorsInvoices>()},
        {QStringLiteral("TParamsFrameColorsMoneys"), SettingsPagesMake<TParamsFrameColorsMoneys>()},
        {QStringLiteral("TParamsFrameColorsPreq"), SettingsPagesMake<TParamsFrameColorsPreq>()},
        {QStringLiteral("TParamsFrameColorsPrices"), SettingsPagesMake<TParamsFrameColorsPrices>()},
        {QStringLiteral("TParamsFrameColorsPrices1"), SettingsPagesMake<TParamsFrameColorsPrices1>()},
    };
    return pages;
}
}  // namespace

// Pairs each class name with its path in the tree, whose levels are divided by colons: "Общие:
// Цвета: Счета" stands under "Общие: Цвета". A page may come before the one that its path names as
// parent, as the external bases page does before the integration page, so code that walks the
// table cannot count on parents coming first. An entry needs no factory in this file:
// "TParamsFrameHTTP", for one, is absent from BuiltPages. Class names are ASCII and paths are
// UTF-8, and readers of the table have to convert them accordingly.
const std::vector<TSettingsPageEntry>& SettingsPageEntries() {
    // In this order the tree shows its nodes as the program always did.
    static const std::vector<TSettingsPageEntry> entries{
        {"TParamsFrameMain", "Общие"},
        {"TParamsFrameAUTO", "Автоматизация"},
        {"TParamsFrameDocs", "Документы"},
        {"TParamsFrameReferencesGoods", "Справочники: Товары"},
        {"TParamsFrameReportsCrossInStoragesReasons", "Отчеты: Кросс-отчеты: Склады и основания в приходных документах"},
        {"TParamsFrameReportsCrossOutStoragesReasons", "Отчеты: Кросс-отчеты: Склады и основания в расходных документах"},
        {"TParamsFrameAccOper", "Документы: Операции со счетами"},
        {"TParamsFrameHTTP", "Общие: HTTP"},
        {"TParamsFrameSound", "Общие: Звуки"},
        {"TParamsFrameAUTOABC", "Автоматизация: Дефектура: ABC-анализ"},
        {"TParamsFrameAutoSpeed", "Автоматизация: Дефектура: Расчет скорости продаж"},
        {"TParamsFrameAUTOBarcodes", "Автоматизация: Штрихкоды"},
        {"TParamsFrameAUTOBarcodesScaner", "Автоматизация: Штрихкоды: Оборудование"},
        {"TParamsFrameAUTOCards", "Автоматизация: Авторасчеты"},
        {"TParamsFrameAUTOContactDog", "Автоматизация: Напоминания в контактах для редактируемых договоров"},
        {"TParamsFrameAUTOEDO", "Автоматизация: ЭДО"},
        {"TParamsFrameAUTOEGAIS", "Автоматизация: Маркировка: ЕГАИС"},
        {"TParamsFrameAUTOExternalBases", "Автоматизация: Интеграция с программами: Внешние базы"},
        {"TParamsFrameAUTOGenerators", "Автоматизация: Генераторы"},
        {"TParamsFrameAUTOIntegration", "Автоматизация: Интеграция с программами"},
        {"TParamsFrameAUTOChannels", "Автоматизация: Каналы связи"},
        {"TParamsFrameSignData", "Автоматизация: Цифровые подписи"},
        {"TParamsFrameAUTOMarks", "Автоматизация: Маркировка: МДЛП"},
        {"TParamsFrameAUTOMarksGisMT", "Автоматизация: Маркировка: ГИС МТ"},
        {"TParamsFrameAUTOMarksGisMTOnline", "Автоматизация: Маркировка: ГИС МТ: Разрешительный режим"},
        {"TParamsFrameAUTOMarksGisMTESM", "Автоматизация: Маркировка: ГИС МТ: Разрешительный режим: Онлайн-сервера"},
        {"TParamsFrameAUTOMarksGismtOffline", "Автоматизация: Маркировка: ГИС МТ: Разрешительный режим: Оффлайн-режим"},
        {"TParamsFrameAUTOMDLPRR", "Автоматизация:Маркировка:МДЛП:Регистратор выбытия"},
        {"TParamsFrameAUTORegistry", "Автоматизация: Реестры цен и забраковка"},
        {"TParamsFrameAUTOReplications", "Автоматизация: Репликации"},
        {"TParamsFrameAUTOScanDir", "Автоматизация: Сканирование каталогов"},
        {"TParamsFrameAUTOWeightGoods", "Автоматизация: Весовые товары"},
        {"TParamsFrameColorsStandard", "Общие: Цвета"},
        {"TParamsFrameColorAccounts", "Общие: Цвета: Счета"},
        {"TParamsFrameColorsABC", "Общие: Цвета: ABC-анализ"},
        {"TParamsFrameColorsBadSeries", "Общие: Цвета: Забракованные серии"},
        {"TParamsFrameColorsBalances", "Общие: Цвета: Остатки"},
        {"TParamsFrameColorsCards", "Общие: Цвета: Атрибуты карточек"},
        {"TParamsFrameColorsGoods", "Общие: Цвета: Товары"},
        {"TParamsFrameColorsInvoices", "Общие: Цвета: Накладные"},
        {"TParamsFrameColorsMoneys", "Общие: Цвета: Взаиморасчеты"},
        {"TParamsFrameColorsPreq", "Общие: Цвета: Заявки"},
        {"TParamsFrameColorsPrices", "Общие: Цвета: Прайс-листы"},
        {"TParamsFrameColorsPrices1", "Общие: Цвета: Цены"},
        {"TParamsFrameDocsInvoices", "Документы: Накладные"},
        {"TParamsFrameDocCurrentVisitors", "Документы: Текущие посетители"},
        {"TParamsFrameDocGetNNKol", "Документы: Окно выбора карточки"},
        {"TParamsFrameDocsContractsOut", "Документы: Договоры с покупателями"},
        {"TParamsFrameDocsInventory", "Документы: Инвентаризация"},
        {"TParamsFrameDocsDefect", "Документы: Дефектура, заявка на центральный склад"},
        {"TParamsFrameDocsDefecture", "Документы: Сводный прайс-лист: Внутренняя дефектура торговой программы"},
        {"TParamsFrameDocsExportPreq", "Документы: Заявки поставщикам"},
        {"TParamsFrameDocsImportPreq", "Документы: Форма импорта заявки от покупателя"},
        {"TParamsFrameDocsInternalPreqs", "Документы: Стандартные входящие заявки"},
        {"TParamsFrameDocsInventoryScripts", "Документы: Инвентаризация: Скрипты"},
        {"TParamsFrameDocsInvoicesCash", "Документы: Накладные: Чеки ТЗ"},
        {"TParamsFrameDocsInvoicesCashDiscounts", "Документы: Накладные: Чеки ТЗ: Скидки"},
        {"TParamsFrameDocsInvoicesCashDiscounts1", "Документы: Накладные: Чеки ТЗ: Скидки по типам операций"},
        {"TParamsFrameDocsInvoicesCashHardware", "Документы: Накладные: Чеки ТЗ: Периферия"},
        {"TParamsFrameDocsInvoicesCashHardwareCreditCards", "Документы: Накладные: Чеки ТЗ: Дополнительные скрипты"},
        {"TParamsFrameDocsInvoicesCashNotifies", "Документы: Накладные: Чеки ТЗ: Уведомления"},
        {"TParamsFrameDocsInvoicesCashAnalogue", "Документы: Накладные: Чеки ТЗ: Аналоги"},
        {"TParamsFrameDocInvoicesCashDivide", "Документы: Накладные: Чеки ТЗ: Деление чеков"},
        {"TParamsFrameDocsInvoicesCashAnalogueColors", "Документы: Накладные: Чеки ТЗ: Аналоги: Цвета"},
        {"TParamsFrameDocsInvoicesCashPrices", "Документы: Накладные: Чеки ТЗ: Цены"},
        {"TParamsFrameDocsInvoicesCashReasons", "Документы: Накладные: Чеки ТЗ: Основания для основных операций"},
        {"TParamsFrameDocsInvoicesCashReasonsReturn", "Документы: Накладные: Чеки ТЗ: Основания для основных операций в чеке возврата"},
        {"TParamsFrameDocsInvoicesCashButtons", "Документы: Накладные: Чеки ТЗ: Наименования кнопок модификаторов чека"},
        {"TParamsFrameDocsInvoicesIn", "Документы: Накладные: Приходные накладные"},
        {"TParamsFrameDocsInvoicesInImport", "Документы: Накладные: Приходные накладные: Импорт накладных"},
        {"TParamsFrameDocsInvoicesInPrices", "Документы: Накладные: Приходные накладные: Расценки"},
        {"TParamsFrameDocsInvoicesInPricesFirst", "Документы: Расценки: Цены производителей"},
        {"TParamsFrameDocsInvoicesInPricesFirstIsLveneed", "Документы: Расценки: Цены производителей: ЖНВЛС"},
        {"TParamsFrameDocsInvoicesInPricesGroups", "Документы: Накладные: Приходные накладные: Расценки: Товарные группы и фикс.цены"},
        {"TParamsFrameDocsInvoicesInPricesZ", "Документы: Накладные: Приходные накладные: Расценки: Цены закупки"},
        {"TParamsFrameDocsInvoicesOut", "Документы: Накладные: Расходные накладные"},
        {"TParamsFrameDocsInvoicesOutExport", "Документы: Накладные: Расходные накладные: Экспорт накладных"},
        {"TParamsFrameDocsInvoicesOutPrices", "Документы: Накладные: Расходные накладные: Цены"},
        {"TParamsFrameDocsInvoicesPerebros", "Документы: Накладные: Внутренние перемещения"},
        {"TParamsFrameDocsManualDefect", "Документы: Дефектура, набираемая вручную"},
        {"TParamsFrameDocsMultiple", "Документы: Сводный прайс-лист"},
        {"TParamsFrameDocsServiceJobs", "Документы: Услуги"},
        {"TParamsFrameDocsSTDPreqs", "Документы: Стандартные исходящие заявки"},
        {"TParamsFrameDocsWayBills", "Документы: Путевые листы"},
        {"TParamsFrameMainFormats", "Общие: Форматы"},
        {"TParamsFrameMainOrg", "Общие: Организация"},
        {"TParamsFrameMainTax", "Общие: Налоги"},
        {"TParamsFrameMainVArs", "Общие: Переменные"},
        {"TParamsFrameMainVisual", "Общие: Визуальные"},
        {"TParamsFrameNotifications", "Общие: Уведомления"},
        {"TParamsFrameReferencesGoodsOutPlan", "Справочники: Планы продаж поштучно"},
        {"TParamsFrameReferencesOrgs", "Справочники: Организации"},
        {"TParamsFrameReportsExportJournal", "Отчеты: Журнал отпуска товаров"},
        {"TParamsFrameReportsAccMovement", "Отчеты: Дв.учет - Движение по коду (карточка счета)"},
        {"TParamsFrameReportsExportPrihProd", "Отчеты: Ведомость реализации"},
        {"TParamsFrameReportsInInvoicesScripts", "Отчеты: Реестр приходных накладных"},
        {"TParamsFrameReportsJournalIn", "Отчеты: Журнал приходов"},
        {"TParamsFrameReportsOborot", "Отчеты: Оборотная ведомость"},
        {"TParamsFrameReportsOstat", "Отчеты: Номенклатурные остатки"},
        {"TParamsFrameReportsOutInvoices", "Отчеты: Реестр расходных накладных"},
        {"TParamsFrameVisualGrids", "Общие: Визуальные: Вид таблиц"},
    };
    // The caller gets the one static table, not a copy, so references to its entries stay good for
    // the rest of the run.
    return entries;
}

namespace {
// The factory of a built page, from this file's list or a page group's own.
const TFactory* FindPage(const QString& ClassName) {
    // The maps are searched in this order and the first hit wins, so a name present in two of them
    // is served by the earlier one. "TParamsFrameMain" is found in BuiltPages and the other two
    // are not searched. A further page group with a map of its own has to be added to this list,
    // or its pages count as having no factory.
    for (const std::map<QString, TFactory>* pages : {&BuiltPages(), &AutomationPageFactories(), &HttpPageFactories()}) {
        const auto it = pages->find(ClassName);
        // Gives the address of the factory inside the map instead of a copy. It stays good while
        // the map lives and the element is not erased, since a std::map does not move its elements
        // when others are inserted.
        if (it != pages->end()) return &it->second;
    }
    // Null is an ordinary answer here, meaning a page without a factory; both callers test for it
    // before they use the pointer.
    return nullptr;
}
}  // namespace

// Builds one page by class name, going straight to the factories without looking at
// SettingsPageEntries, so a name missing from the tree still works if it has a factory. An unknown
// name gives nullptr, which the caller has to expect. Page constructors may read their settings at
// once, as the script list pages do through Load, and nothing is caught here: an exception from
// the constructor passes on to the caller.
QWidget* CreateSettingsPage(const QString& ClassName, QWidget* Owner) {
    const TFactory* f = FindPage(ClassName);
    // The first pair of parentheses fetches the factory behind the pointer and the second calls it
    // with Owner.
    return f ? (*f)(Owner) : nullptr;
}

// Registers the whole tree without building a page: factories are looked up and handed over but
// not called, so no page constructor runs and no page reads its settings here. Entries are passed
// in table order, and that order decides how the tree shows its nodes.
void RegisterSettingsPages() {
    for (const TSettingsPageEntry& e : SettingsPageEntries()) {
        const QString cls = QString::fromLatin1(e.ClassName);
        // The lookup is made once per entry and its result serves both the test and the value in
        // the next statement.
        const TFactory* f = FindPage(cls);
        // An entry without a factory is registered as well, with a default-constructed
        // TParamsFrameClass, so the registry receives its name and path like those of the others.
        // Skipping such entries would drop their paths from what the registry is given. The path
        // is read as UTF-8 because it holds Cyrillic text; the class name above is ASCII, for
        // which Latin-1 is enough.
        RegisterSettingsFrame(cls, f ? TParamsFrameClass(*f) : TParamsFrameClass(), QString::fromUtf8(e.Path));
    }
}
