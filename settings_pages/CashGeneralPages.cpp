// The till's general pages: the receipt, prices, division, analogues,
// button captions and notices.
#include "settings_pages/SettingsPages.h"

#include "core/gui/ParamsGrid.h"
#include "refbooks/RefElements.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

using K = TKitKind;

// Adds one row per setting, from the reserve journal to the VAT rate of advances, and loads them
// once all are in place. Each row joins a kind of editor, a widget name, a label and a stored
// property. LocalProp and SharedProp choose between two stores, so moving a row from one to the
// other leaves the values already saved behind.
TParamsFrameDocsInvoicesCash::TParamsFrameDocsInvoicesCash(QWidget* AOwner) : TKitPage(AOwner) {
    // The label is left empty because every choice already names the journal. The items are bare
    // texts with no codes beside them, so inserting or reordering one can change what an already
    // saved choice means.
    Add(Row(K::Combo, "CheckRosnJournal", {}, LocalProp("CheckRosnJournal"))
            .WithItems({"Резервный журнал не ведется", "Резервный журнал - в момент сохранения состава чека",
                        "Резервный журнал - до состава чека", "Резервный журнал - до чека",
                        "Резервный журнал - сразу после печати чека", "Резервный журнал - перед печатью чека"})
            .WithHint("Когда записывается резервный журнал чеков: в момент сохранения состава чека журнал хранит "
                      "готовый состав; до состава чека или до чека он хранит и чеки, не дошедшие до базы; после "
                      "печати или перед ней - только напечатанные или отправленные на печать чеки."));
    Add(Row(K::Check, "CheckRosnUserLog", "Вести лог изменений и удалений в чеке", LocalProp("CheckRosnUserLog")));
    // The widget name and the property name are separate strings and need not match: CheckF3Altern
    // edits F3Alternative. Renaming one must not be carried over to the other without looking at
    // who uses it.
    Add(Row(K::Check, "CheckF3Altern", "Разрешить в качестве F3 кнопку *", LocalProp("F3Alternative")));
    Add(Row(K::Check, "CheckRosnEnterAfterScaner", "После поиска по сканеру - перевести курсор на след.новую строку",
            LocalProp("RosnEnterAfterScaner")));
    Add(Row(K::Check, "CheckSaveInCashAfterSaveInBase", "Чек кассы пробить после сохранения документа",
            SharedProp("SaveInCashAfterSaveInBase")));
    Add(Row(K::Check, "CheckRosnOnlyIntegerKOL", "Запретить дроби в количестве", SharedProp("RosnOnlyIntegerKOL")));
    // Narrows the ban of the row above and, by its hint, has meaning only with it: goods with
    // packing data or sold by weight keep fractions. Nothing here ties the two boxes, so this one
    // can be ticked while the ban is off.
    Add(Row(K::Check, "CheckRosnOnlyIntegerDivNum", "Только для нефасуемых  и не весовых товаров",
            SharedProp("RosnOnlyIntegerDivNum"))
            .WithHint("Запрет на дроби будет работать только для товаров,\nне имеющих данных по фасовке и не помеченных, как весовые."));
    Add(Row(K::Spin, "EditCashPrintDelay", "- интервал между печатаемыми чеками не менее (сек.)", LocalProp("CashPrintDelay"))
            .WithRange(0, 3600));
    Add(Row(K::Check, "CheckCenaCheckAfterSaveDoc", "Пересчет цены в списке товаров при сохранении чека",
            SharedProp("CenaCheckAfterSaveDoc")));
    // The choices grow stricter from first to last: no limit, a warning, a ban on expired goods
    // with a warning for those about to expire, and a ban that already covers goods expiring the
    // next day.
    Add(Row(K::Combo, "CheckRosnBadSrok", "Ограничение продаж для товаров\nс исходящим сроком годности:", SharedProp("RosnBadSrok"))
            .WithItems({"Нет ограничений", "Предупреждать об исходящем сроке годности",
                        "Запрет просроченных, предупреждение об исходящих", "Запрет исходящих на след. день"}));
    Add(Row(K::Text, "EditAdvStorages", "Дополнительные склады для чека розницы \n(номера складов через запятую):",
            LocalProp("AdvStorages")));
    Add(Row(K::Spin, "EditRosnSummaDelay", "Задержка суммы на экране после сохранения чека (в сек.)", LocalProp("RosnSummaDelay"))
            .WithRange(0, 3600));
    Add(Row(K::Float, "EditRosnAdvSumPerc", "Отобразить в чеке дополнительную сумму (+ %)", SharedProp("RosnAdvSumPerc")));
    // The accepted separators are told to the user in the hint only; no check is attached to the
    // row here. The codes listed bar goods received under them from both outgoing invoices and
    // till receipts.
    Add(Row(K::Text, "EditDisabledPROsnov", "Приходные основания с запретом на продажу:", SharedProp("DisabledPROsnov"))
            .WithHint("Список символьных кодов оснований (через запятую или точку с запятой),\nтовар которых не может быть "
                      "отгружен в расходные накладные \nили в чеках  торгового зала."));
    Add(Row(K::Text, "EditKKMNullCheckname", "общее наименование для товаров, когда нет детализации в чеках",
            LocalProp("KKMNullCheckName")));
    Add(Row(K::Check, "EditCheckActionPreqAfterLoadCashDocFromInvoice",
            "Чек розницы: при загрузке данных из приходной накладной автоматически включать опцию \"Заказ\"",
            SharedProp("CheckActionPreqAfterLoadCashDocFromInvoice")));
    Add(Row(K::Combo, "EditRTLCreditCardMode", "- модификатор для карт оплаты", LocalProp("RTLCreditCardMode"))
            .WithItems({"Бн (безнал)", "БК (карта)"}));
    // Lists card before cashless, while the combo above lists cashless before card. Cashless is
    // position 0 there and position 2 here, so one item list can't serve both.
    Add(Row(K::Combo, "EditRTLDefaultPayMode", "- модификатор по-умолчанию", LocalProp("RTLDefaultPayMode"))
            .WithItems({"Наличный расчет", "БК (Карта)", "Бн (Безналичный)"}));
    Add(Row(K::Int, "EditCashAddMoneyNDS", "- ставка НДС в выплатах /предварительных оплатах в чеках розницы",
            SharedProp("CashAddMoneyNDS")));
    // Comes after the last row, so that each editor exists when its stored value is read into it.
    Load();
}

TParamsFrameDocsInvoicesCashPrices::TParamsFrameDocsInvoicesCashPrices(QWidget* AOwner) : TKitPage(AOwner) {
    Column()->addWidget(MakeLabel(QStringLiteral("Общие скрипты расценки в чеке:"), true));
    GridCashPriceScripts = new QTableView;
    GridCashPriceScripts->setObjectName(QStringLiteral("GridCashPriceScripts"));
    GridCashPriceScripts->setToolTip(QStringLiteral(
        "Скрипту передаются переменные: Dataset (таблица чека), EqualPercentFormula, ReestrDop60, FirstPercentType, "
        "IsOutput (true),\nCurrentDocPercent (текущая скидка документа, скрипт может ее изменить) и CurrentOsnov "
        "(основание по умолчанию, скрипт может его изменить для обычного чека)."));
    GridCashPriceScripts->setMinimumHeight(140);
    AddWidget(GridCashPriceScripts);
    // Captured by value, as the steps can run after this local is gone. The shared ini file is
    // fetched anew on each call and not kept, so load and save work on whatever PagesSharedIni
    // gives at that moment.
    const QString section = QStringLiteral("pricecashscripts");
    AddStep([this, section] { LoadParamsGridFromIni(*PagesSharedIni().FIniFile(), section, GridCashPriceScripts); },
            [this, section] { SaveParamsGridToIni(*PagesSharedIni().FIniFile(), section, GridCashPriceScripts); });
    Add(Row(K::Check, "CheckRosnCanChangePrice", "Разрешить прямое редактирование цены", SharedProp("RosnCanChangePrice")));
    Add(Row(K::Check, "CheckRosnCanChangePriceIfNullIDPR", "Разрешить прямое редактирование цены, если товар без ссылки на карточку",
            SharedProp("RosnCanChangePriceIfNullIDPR")));
    Add(Row(K::Combo, "CheckRosnBadFirstPercent", "Ограничение продаж для товаров\nс превышением процента наценки:",
            SharedProp("RosnbadFirstPercent"))
            .WithItems({"Нет ограничений", "Предупреждать о превышении", "Запрет продажи"}));
    // The three limits: on exactly when the field is not empty.
    Add(Row(K::IntOrEmpty, "EditDiscountsPositiveNacenVal", "Минимальная допустимая коммерческая наценка при скидках",
            SharedProp("DiscountsPositiveNacenval"))
            .WithFlag(SharedProp("DiscountsPositiveNacen")));
    // Each limit is a pair of properties, the number and its switch. Entering 15 saves 15 and
    // turns the limit on; 0 is also a limit that is on, and only an empty field turns it off.
    Add(Row(K::IntOrEmpty, "EditMaxRosndiscounts", "Максимальная допустимая скидка для товаров", SharedProp("MaxRosnDiscountsval"))
            .WithFlag(SharedProp("MaxRosnDiscounts")));
    // The short label reads as a continuation of the row above, the same maximum discount for this
    // class of goods, so the two rows have to stay together.
    Add(Row(K::IntOrEmpty, "EditMaxRosnDiscountsIsLiveneed", "ЖВНЛС", SharedProp("MaxRosnDiscountsIsliveneedval"))
            .WithFlag(SharedProp("MaxRosnDiscountsIsliveneed")));
    Add(Row(K::Check, "CheckDefaultSkRovn", "Округлять сумму до 10 копеек при скидках", SharedProp("DefaultSkRovn")));
    Add(Row(K::Spin, "EditCenaDigits", "Округление цены при скидках (знаков)", SharedProp("CenaDigits")).WithRange(2, 4));
    Add(Row(K::Check, "CheckDisableRoundForCashPay", "Запрет всех округлений чеках не за наличный расчет",
            SharedProp("DisableRoundForCashPay")));
    Load();
}

TParamsFrameDocInvoicesCashDivide::TParamsFrameDocInvoicesCashDivide(QWidget* AOwner) : TKitPage(AOwner) {
    // Covers receipts paid by certificates that fall short: for a sum of 1000 and certificates for
    // 700, the missing 300 either forbids the sale, splits the receipt into two invoices or is
    // added as a further payment. Other payment modifiers are governed by the next box.
    Add(Row(K::Combo, "EditCashDivideSertMethod",
            "- чеки розницы с модификатором оплаты \"Сертификаты\":\n  метод для чеков, суммы которых превышают сумму оплаты",
            SharedProp("CashDivideSertMethod"))
            .WithItems({"Запретить", "Деление чека на две накладные", "Добавлять оплату к чеку на данного покупателя"}));
    Add(Row(K::Check, "CheckCashCanDivideOther",
            "Чеки розницы с модификатором оплаты, отличным от \"сертификаты\": разрешать и предлагать деление чека, "
            "если сумма \"оплачено\" меньше суммы чека",
            SharedProp("CashCanDivideOther")));
    Add(Row(K::Check, "CheckRosnDivideByOsn", "Чек розницы: делить чек по фиксированным основаниям и типам налогов",
            SharedProp("RosnDivideByOsn")));
    Load();
}

TParamsFrameDocsInvoicesCashAnalogue::TParamsFrameDocsInvoicesCashAnalogue(QWidget* AOwner) : TKitPage(AOwner) {
    // Hands over the meta object of the reference class, not an instance, so no reference object
    // is created or owned here.
    Add(Row(K::RefId, "EditCashAnalogueGroupCategory",
            "- предлагать вместе с выбранным товаров аналоги, имеющие ту же группу в категории",
            SharedProp("CashAnalogueGroupCategory"))
            .WithElement(&Tk5RefElementGoodsGroupCat::staticMetaObject));
    Add(Row(K::Check, "EditCashUseContracts",
            "Включить расчет наличия данного товара в спецификациях контрактов с поставщиками (по штрихкоду) (для всех товаров)",
            SharedProp("CashUseContracts")));
    // With goods A and B and their analogues a and b, the first choice lists A, B, a, b and the
    // second A, a, B, b.
    Add(Row(K::Combo, "EditCashAnalogueOrder", "- метод сортировки аналогов в окне предложения позиций",
            SharedProp("CashAnalogueOrder"))
            .WithItems({"Аналоги в конце списка", "После каждого товара - его аналог"}));
    Load();
}

TParamsFrameDocsInvoicesCashAnalogueColors::TParamsFrameDocsInvoicesCashAnalogueColors(QWidget* AOwner) : TKitPage(AOwner) {
    AddHeading(QStringLiteral("- выделение аналогов в предложениях"));
    Add(Row(K::Color, "EditCashAnalogueColor", "Шрифт", LocalProp("ColorCashAnalogue")));
    Add(Row(K::Color, "EditCashAnalogueColorBG", "Фон", LocalProp("ColorCashAnalogueBG")));
    Add(Row(K::Check, "EditCashAnalogueColorBold", "Выделить жирным", LocalProp("ColorCashAnalogueBold")));
    Load();
}

namespace {
// A button caption of the till, trimmed on saving.
TKitSetting ButtonCaption(const QString& Word) {
    // Word is copied into both lambdas because the setting outlives this call. Only the setter
    // trims, so a caption of spaces is saved as an empty text. For the word BN1 the key is
    // CASHBTNCAPTION/BN1.
    return SharedAt([Word](TMyDBIniFile& I) { return Variant(I.CashBtnCaption(Word)); },
                    [Word](TMyDBIniFile& I, const Variant& V) { I.SetCashBtnCaption(Word, SettingAsStr(V).trimmed()); },
                    {QStringLiteral("CASHBTNCAPTION/") + Word});
}
}  // namespace

TParamsFrameDocsInvoicesCashButtons::TParamsFrameDocsInvoicesCashButtons(QWidget* AOwner) : TKitPage(AOwner) {
    struct B {
        const char* Name;
        const char* Label;
        const char* Word;
    };
    // The words, not the widget names, pick the stored caption: cash is Default, BN is cashless
    // and BN1 is the bank card. The same words key the document reasons of the till, so they
    // should be spelled alike there.
    static const B pay[] = {
        {"EditCaptionNal", "- наличный расчет (НАЛ)", "Default"},
        {"EditCaptionBN1", "- банковская карта (БК)", "BN1"},
        {"EditCaptionBn", "- безналичный расчет (БН)", "BN"},
        {"EditCaptionSert", "- сертификаты (СЕ)", "Sert"},
    };
    static const B kind[] = {
        {"EditCaptionDiskont", "- дисконтная карта (ДИ)", "Diskont"},
        {"EditCaptionDiskont1", "- накопительный дисконт (ДИ1)", "Diskont1"},
        {"EditCaptionPension", "- пенсионные удостоверения (ПН)", "Pension"},
        {"EditCaptionVIP", "- VIP - карты (VIP)", "VIP"},
        {"EditCaptionInsurance", "- страховые полисы (СТ.)", "Insurance"},
        {"EditCaptionPreq", "- заказы (ЗАК)", "Preq"},
    };
    AddHeading(QStringLiteral("Переопределение названий кнопок модификаторов оплаты в чеке розницы:"));
    // Labels are Cyrillic and need fromUtf8; the words are plain ASCII, for which fromLatin1 is
    // enough.
    for (const B& b : pay)
        Add(Row(K::Text, b.Name, QString::fromUtf8(b.Label), ButtonCaption(QString::fromLatin1(b.Word))));
    AddHeading(QStringLiteral("Переопределение названий кнопок модификаторов типа чека в чеке розницы:"));
    for (const B& b : kind)
        Add(Row(K::Text, b.Name, QString::fromUtf8(b.Label), ButtonCaption(QString::fromLatin1(b.Word))));
    Load();
}

TParamsFrameDocsInvoicesCashNotifies::TParamsFrameDocsInvoicesCashNotifies(QWidget* AOwner) : TKitPage(AOwner) {
    Add(Row(K::Memo, "CheckReceptWarning", "сообщение при выборе рецептурного товара", SharedProp("CheckReceptWarning")));
    Add(Row(K::Memo, "CheckMinQuantityWarning", "сообщение об остатке <= минимального", SharedProp("CheckMinQuantityWarning")));
    Add(Row(K::Memo, "CheckRequiredWarning", "сообщение о заканчивающемся товаре из обязательного ассортимента",
            SharedProp("CheckRequiredWarning")));
    // A threshold for the notice in the row above; the blocking text below is a message of its
    // own, for sales that would bring the stock to zero.
    Add(Row(K::Int, "CheckRequiredMinValue", "минимальный остаток для активации уведомления", SharedProp("CheckRequiredMinValue")));
    Add(Row(K::Memo, "CheckRequiredBlock", "сообщение для блокировки продажи в нуль товаров из обязательного ассортимента",
            SharedProp("CheckRequiredBlock")));
    // Only switches the automatic notices on; by its label their settings are kept in a reference
    // book and not on this page.
    Add(Row(K::Check, "CheckCashMessagesAuto",
            "Автоматические уведомления в чеке розницы при пробитии чека\n(по настройкам в справочнике \"Уведомления в чеках розницы\")",
            SharedProp("CashMessagesAuto")));
    Load();
}
