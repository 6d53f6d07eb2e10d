// The pages of the marking clients (MDLP, the withdrawal registrar, GIS MT
// with the permissive mode, its online servers and offline module), EGAIS,
// the signing method and the EDO script.
#include "settings_pages/AutomationPages.h"

#include "marking/GisMTCash.h"
#include "scripting/EventScripts.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
using K = TKitKind;

// Saves the page first when the user wants it; the check runs either way.
void SaveFirstIfAsked(TKitPage* Page, const QString& Question) {
    // Answering no skips only the save. Nothing is returned, so the callers cannot tell the two
    // answers apart and go on in both cases; a step that must be cancellable needs its own
    // Confirm, as in Button13Click.
    if (AutomationPagesServices().Confirm(Question)) Page->Save();
}

// Matched as a part of the module's answer, ignoring case, in ButtonESMInfoClick. It is text that
// comes from the module and not a caption, so it must not be translated along with the labels.
const QString kMethodNotAllowed = QStringLiteral("method not allowed");
}  // namespace

// Each Row ties a widget name and a caption to one setting, and Add puts it on the page. LocalProp
// or SharedProp decides which settings store holds the value, so swapping one for the other makes
// the page read and write a different place. Load stands last in this and the other constructors,
// after all the rows have been added.
TParamsFrameAUTOMarks::TParamsFrameAUTOMarks(QWidget* AOwner) : TKitPage(AOwner) {
    Add(Row(K::Combo, "EditCHZEngine", "- метод доступа к ЧЗ", LocalProp("CHZEngine"))
            .WithItems({"WinHttp.WinHttpRequest.5.1 COM", "Synapse"}));
    Add(Row(K::Int, "EditMDLPTicketTimeout", "- период ожидания тикета (сек)", LocalProp("MDLPTicketTimeout")));
    Add(Row(K::Int, "EditMDLPTimeout", "- период ожидания данных (сек)", LocalProp("MDLPTimeout")));
    Add(Row(K::Folder, "EditMDLPXsdFolder",
            "Папка схем XSD МДЛП (документы проверяются перед отправкой; пусто - не проверять)",
            LocalProp("MDLPXsdFolder")));
    // A heading captions what is added after it, so the order of these calls carries meaning: this
    // one belongs to the 431 check box and the next one to the import from the buffer. A new row
    // put in between would read as part of the wrong group.
    AddHeading(QStringLiteral("Запросы на внутреннее перемещение в МДЛП: "));
    Add(Row(K::Check, "CheckMDLP431DefaultIn", "по-умолчанию - от прихода", SharedProp("MDLP431DefaultIn")));
    AddHeading(QStringLiteral("Импорт в приходную накладную из буфера:"));
    Add(Row(K::Check, "CheckMDLPImportFromBufferOnlyIsMarking", "только для товаров, помеченных как маркированные",
            SharedProp("MDLPImportFromBufferOnlyIsMarking")));
    // This row and the next are a pair with separate keys, one for outgoing and one for incoming
    // documents, so the current date and time can be turned on for one direction alone.
    Add(Row(K::Check, "CheckMDLPOperDTNOWOut",
            "Расходы: Все запросы и подтверждения делают с указанием текущих даты  и времени", SharedProp("MDLPOperDTNowOut")));
    Add(Row(K::Check, "CheckMDLPOperDTNOWIn",
            "Приходы: Все запросы и подтверждения делают с указанием текущих даты  и времени", SharedProp("MDLPOperDTNowIn")));
    Add(Row(K::Check, "CheckNeedCheckMarksOutInvoices", "Расходная накладная: проверять наличие марки в приходе",
            SharedProp("MDLPNeedCheckMarksOutInvoices")));
    Add(Row(K::Check, "CheckMDLPIsMarkingIfHasMarks", "Товар с марками в приходе считается маркируемым",
            SharedProp("MDLPIsMarkingIfHasMarks")));
    Add(Row(K::Check, "CheckMDLP10511Auto",
            "Чеки ТЗ (схемы 10511 (ККМ) и 10531 (РВ)) - автоматически забирать вместе с другими исходящими документами",
            SharedProp("MDLPLoadOutDocCashAuto")));
    Add(Row(K::Check, "CheckMDLPCashOnlyOurMarks",
            "Розница: разрешать торговлю только марками с подвержденным статусом перехода на нашу организацию",
            SharedProp("MDLPCashOnlyOurMarks")));
    // IntOrEmpty and not Int, because an empty field is a value of its own here: the caption gives
    // it the meaning that failed 601 acceptances are not processed again.
    Add(Row(K::IntOrEmpty, "EditMDLPAutoParse601Days",
            "- количество в днях для повтора автоматической обработки прямых акцептов (601) в случае ошибок (пусто - не "
            "повторять):",
            SharedProp("MDLPAutoParse601Days")));
    Add(Row(K::Check, "CheckMDLPNoDivide", "Запрет на на дробление марки (с 1.03.22 - и для ранее не  дробившихся товаров)",
            SharedProp("MDLPNoDivide")));
    // Exceptions to the ban set by the check box just above, given as product codes split by ","
    // or ";", for example "101;205". The list has its own key, so clearing the box does not clear
    // the list.
    Add(Row(K::Text, "EditMDLPNoDivideExcl", "Исключить из запрета коды товаров (через ',' или ';')",
            SharedProp("MDLPNoDivideExcl")));
    Add(Row(K::Check, "CheckBlockInputCleanSGTIN",
            "Запретить ввод  со сканера марок c \"чистым СГТИН\" (длиной 31 символ, содержит SGTIN  и не содержит "
            "крипто-хвоста (в чеках розницы и в приходной накладной)",
            SharedProp("BlockInputCleanSGTIN")));
    Add(Row(K::Combo, "EditMDLP416CheckOwner",
            "- автоматические запросы обратной схемой 416:  пропускать марки, не принадлежащие поставщику",
            SharedProp("MDLP416CheckOwner"))
            .WithItems({"Не указано", "Не принадлежащие поставщику не отправлять"}));
    // Empty means the reverse of what it means for the 601 row: there it stops the repeats, here
    // it lifts the limit on their number of days. Keep the two captions distinct when changing
    // either.
    Add(Row(K::IntOrEmpty, "EditMDLPAuto416Days",
            "- ограничение в днях для повтора автоматических запросов обратным акцептом (416) в случае ошибок  "
            "принадлежности марки другим контрагентам (пусто - без ограничений)",
            SharedProp("MDLPAuto416Days")));
    Load();
}

// Settings of the withdrawal registrar. They use local storage, since the connection belongs to
// the particular workstation, as the first check box says. The certificate path goes through a
// hand-made setting with its own reader and writer, and the last row is bound to no setting.
TParamsFrameAUTOMDLPRR::TParamsFrameAUTOMDLPRR(QWidget* AOwner) : TKitPage(AOwner) {
    Add(Row(K::Check, "CheckMDLPRRActive", "С данного рабочего места есть подключение к регистратору выбытия",
            LocalProp("MDLPRRActive")));
    Add(Row(K::Text, "EditMDLPRRAddress", "-регистратор выбытия \n(адрес:порт)", LocalProp("MDLPRRAddress")));
    // No account is built in: the administrator enters the one the registrar was set up with.
    Add(Row(K::Password, "EditMDLPRRUser", "-регистратор выбытия \n(логин:пароль)", LocalProp("MDLPRRUser"))
            .WithHint(QStringLiteral("Логин и пароль учетной записи регистратора выбытия, заданные при его настройке "
                                     "(см. документацию регистратора выбытия)")));
    // The registrar's own certificate: its TLS answer is trusted by this file
    // (a self-signed certificate is what the registrar comes with).
    const TKitSetting certFile = LocalAt(
        [](TAppIniFile& I) { return Variant(I.ReadString(QStringLiteral("mdlp"), QStringLiteral("RRCERTFILE"), QString())); },
        [](TAppIniFile& I, const Variant& V) {
            // Blanks around the path are cut on saving, so " C:\rr.pem " is stored as "C:\rr.pem".
            // The section and key are spelled out in the reader, in this writer and in the name
            // list below; all three have to change together.
            I.WriteString(QStringLiteral("mdlp"), QStringLiteral("RRCERTFILE"), SettingAsStr(V).trimmed());
        },
        {QStringLiteral("mdlp/RRCERTFILE")});
    // The filter is a chain of pairs split by "|", a title and then its masks, with the masks
    // split by ";". A title without its mask part would shift all the pairs after it.
    Add(Row(K::File, "EditMDLPRRCertFile", "-регистратор выбытия \n(файл сертификата)", certFile)
            .WithFilter(QStringLiteral("Сертификаты (*.pem, *.crt, *.cer)|*.pem;*.crt;*.cer|Все файлы (*.*)|*.*"))
            .WithHint(QStringLiteral("Файл сертификата регистратора выбытия, которому доверяет соединение с ним")));
    // Shown hidden as always; neither read nor saved.
    QWidget* reasons = Add(Row(K::Text, "EditMDLPRROsnov", "-основания в расходах \nдля регистратора выбытия", {}).Disable());
    // Add returns the widget of the row, which lets it be hidden once it is on the page.
    reasons->setVisible(false);
    Load();
}

TParamsFrameAUTOMarksGisMT::TParamsFrameAUTOMarksGisMT(QWidget* AOwner) : TKitPage(AOwner) {
    // GisMTEngineType is a key apart from CHZEngine on the MDLP page, so changing the engine on
    // one page leaves the other as it was.
    Add(Row(K::Combo, "EditHTTPEngineType", "- тип движка для работы с ГИС МТ", LocalProp("GisMTEngineType"))
            .WithItems({"WinHTTPRequest", "Synapse", "Indy"}));
    Load();
}

// Holds the choice of how mark errors are handled in the permissive mode and the ESM connection
// with its rules for falling back to the online and offline checks. The timeouts and refresh
// period of the online servers are on TParamsFrameAUTOMarksGisMTESM, and the offline module has a
// page of its own.
TParamsFrameAUTOMarksGisMTOnline::TParamsFrameAUTOMarksGisMTOnline(QWidget* AOwner) : TKitPage(AOwner) {
    Add(Row(K::Combo, "EditGISMT_CHECKMethod",
            "- метод обработки ошибок с марками для разрешительного режима\n"
            "(при выборе варианта \"Выключить\" разрешительный режим отключается)",
            SharedProp("GISMT_CHECK_METHOD"))
            .WithItems({"Выключить", "Предупреждения (хинты)", "Запрос действий оператора", "Полный запрет"}));
    Add(Row(K::Check, "EditGismtCheckMarksAfterSelect", "Проверять марки сразу после их выбора в чек",
            SharedProp("CheckMarksAfterSelect")));
    Add(Row(K::Check, "EditGisMTCheckMarksAfterSelectDelOnError", "Удалять марку, если проверка не удалась",
            SharedProp("CheckMarksAfterSelectDelOnError")));
    AddHeading(QStringLiteral("ESM (ТС ПИОТ)"));
    // By its caption, a filled address hands all the work to ESM, and the settings of the online
    // servers and the offline module are then ignored. The address is local while the ESM rules
    // below it are shared.
    Add(Row(K::Text, "EditGisMT_ESMAddress",
            "- адрес для обращения к ESM  (ТС ПИОТ) (например: http://127.0.0.1:5995)\n"
            "(при указании этого адреса предполагается вся работа c ESM и настройки онлайн серверов \n"
            "и оффлайн модуля игнорируются)",
            LocalProp("ESMAddress")));
    // Zero is a meaningful value: one request with no repeats. A positive number is the time in
    // seconds during which requests answered with error 514 are repeated.
    Add(Row(K::Int, "EditESMErrorsTimeout",
            "- период (сек) ожидания повторных запросов к модулю ESM при ответе модуля, содержащем коды ошибок подключения "
            "514 (Если повторы не нужны ,и требуется один запрос, то устанавливать 0)",
            SharedProp("ESMErrorsTimeout")));
    Add(Row(K::Check, "CheckESMNotBlockOldMethods",
            "Если при обращении к ESM возникли ошибки доступа, или ошибки типа 514, то включить проверку онлайн и оффлайн",
            SharedProp("ESMESMNotBlockOldMethods")));
    // Narrows the row above: that one allows the online and offline checks after access errors or
    // 514, while this one rules them out for error 203, the emergency mode.
    Add(Row(K::Check, "CheckESMBlockOn203",
            "НЕ пытаться проводить проверку онлайн и оффлайн в случае  ошибки 203 (аварийный режим работы)",
            SharedProp("ESMBlockOn203")));
    ButtonESMInfo = AddPageButton(this, "ButtonESMInfo", QStringLiteral("Проверка статуса"),
                              QStringLiteral("Проверить доступ ESM (ТС ПИОТ)"));
    // Passing this as the context object ties the connection to the page: Qt drops it when the
    // page is destroyed, so the lambda cannot run on a dead page.
    connect(ButtonESMInfo, &QPushButton::clicked, this, [this] { ButtonESMInfoClick(); });
    Load();
}

// Asks ESM for its status and shows the last answer received. At most three requests are made:
// version 0 first, then 2 and 1, each of the later two only after a refusal and the user's
// consent.
void TParamsFrameAUTOMarksGisMTOnline::ButtonESMInfoClick() {
    TAutomationPagesServices& s = AutomationPagesServices();
    SaveFirstIfAsked(this, QStringLiteral("Сохранить все настройки перед процедурой проверки?"));
    const QString first = s.ESMInfo(0);
    QString answer = first;
    // An older module refuses the current protocol: offer the older versions.
    for (int version : {2, 1}) {
        // Tests the latest answer, not the first one. If version 0 is refused and version 2
        // answers properly, the pass for version 1 stops here and the answer of version 2 is
        // shown.
        if (!answer.contains(kMethodNotAllowed, Qt::CaseInsensitive)) break;
        // Declining keeps the refusal as the answer to show. The arg call applies to the last
        // literal only, so a "%1" that happens to be in the module's answer is left alone.
        if (!s.Confirm(answer + QStringLiteral("\r\r") + QStringLiteral("Проверить версией %1?").arg(version))) break;
        answer = s.ESMInfo(version);
    }
    s.Message(QStringLiteral("Ответ: ") + answer, QStringLiteral("Проверка ПИОТ"));
}

// The rows here govern the list of GIS MT servers; the ESM address and its repeat rules are on
// TParamsFrameAUTOMarksGisMTOnline.
TParamsFrameAUTOMarksGisMTESM::TParamsFrameAUTOMarksGisMTESM(QWidget* AOwner) : TKitPage(AOwner) {
    Add(Row(K::Check, "EditGisMTCheckServersOnStart",
            "Обновлять список серверов ГИС МТ для разрешительного режима при открытии окна розницы в программе",
            SharedProp("GisMTCheckHostsOnStart")));
    // The three numbers on this page have different units: a 2 means two hours here, two seconds
    // for the server timeout and two minutes for the blocking of a failed server.
    Add(Row(K::Int, "EditRefreshServersInterval", "- период обновления серверов (часы)",
            SharedProp("GisMTRefreshServersInterval")));
    Add(Row(K::Int, "EditGisMTConnectionTimeout", "- период ожидания ответов серверов (сек)", SharedProp("GisMTServerTimeout")));
    Add(Row(K::Int, "EditGisMTAutobanInterval", "- период блокировки сервера  в случае ошибок (мин)",
            SharedProp("GisMTAutobanInterval")));
    Load();
}

TParamsFrameAUTOMarksGismtOffline::TParamsFrameAUTOMarksGismtOffline(QWidget* AOwner) : TKitPage(AOwner) {
    TKitSetting address = SharedProp("GisMTOfflineAddress");
    // Only Write is replaced, to trim the address; Read stays the one SharedProp supplied.
    address.Write = [](const Variant& V) { PagesSharedIni().SetGisMTOfflineAddress(SettingAsStr(V).trimmed()); };
    Add(Row(K::Text, "EditGisMTOfflineAddress", "- адрес оффлайн-модуля Честного Знака", address));
    // The account is kept enciphered; one stored in clear by an older version
    // is read as it is and goes back enciphered with the next save.
    TKitSetting account = SharedProp("GisMTOfflineLoginAndPassword");
    // Reading goes through the cash utilities, because the field needs the login and password in
    // readable form and the store holds them enciphered. Read and Write are replaced as a pair:
    // with the plain reader, the enciphered text would land in the field and be taken for the
    // account at the next save.
    account.Read = [] { return Variant(TGisMTCashUtils::GetOfflineLoginAndPassword()); };
    account.Write = [](const Variant& V) { PagesSharedIni().SetGisMTOfflineLoginAndPassword(SettingAsStr(V).trimmed()); };
    Add(Row(K::Password, "EditGisMTOfflineLoginAndPassword", "- логин:пароль", account));
    Add(Row(K::Int, "EditGisMTMaxServersToOffline",
            "- максимальное количество серверов для опроса перед тем, \n  как запрашивать оффлайн-модуль",
            SharedProp("GisMTOfflineMaxServers")));
    Button13 = AddPageButton(this, "Button13", QStringLiteral("Инициализация модуля"));
    Button1 = AddPageButton(this, "Button1", QStringLiteral("Проверка статуса"));
    connect(Button13, &QPushButton::clicked, this, [this] { Button13Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    Load();
}

// Two questions with different weight: the first decides only about saving, the second about the
// initialization itself. The save comes first, so refusing the second question leaves the new
// settings stored.
void TParamsFrameAUTOMarksGismtOffline::Button13Click() {
    TAutomationPagesServices& s = AutomationPagesServices();
    SaveFirstIfAsked(this, QStringLiteral("Сохранить все настройки перед процедурой инициализации?"));
    // The last point at which the user can back out. By its text, initialization empties all the
    // bases of the module and refilling them takes time, so this question must stay ahead of
    // OfflineInit.
    if (!s.Confirm(QStringLiteral("Инициализация модуля приведет к обнулению всех баз, на обновление которых потребуется время.") +
                   QStringLiteral("\n\nВЫ уверены?")))
        return;
    s.OfflineInit();
}

// Unlike initialization, the status check has no question of its own: it runs after either answer
// about saving.
void TParamsFrameAUTOMarksGismtOffline::Button1Click() {
    SaveFirstIfAsked(this, QStringLiteral("Сохранить все настройки перед процедурой проверки?"));
    AutomationPagesServices().OfflineStatus();
}

TParamsFrameAUTOEGAIS::TParamsFrameAUTOEGAIS(QWidget* AOwner) : TKitPage(AOwner) {
    Add(Row(K::Text, "EditEGAISURL", "URL для доступа к ЕГАИС:", LocalProp("EgaisUrl")));
    // The EGAIS item of the main menu depends on this value and appears only after the program is
    // restarted, as the heading below tells the user.
    Add(Row(K::Text, "EditEgaisFSRAR_ID", "FSRAR на данной точке:", SharedProp("EgaisFSRAR_ID")));
    AddHeading(QStringLiteral("- пункт главного меню \"ЕГАИС\" в программе \nстанет доступен после указания FSRAR \n"
                              "и перезагрузки программы"));
    // The box says "do not delete": the stored flag is its opposite.
    TKitSetting keep = SharedProp("EgaisDeleteDocsFromSiteAfterRead");
    // Read and Write both negate. A stored true, delete after reading, shows an empty box; ticking
    // the box gives true and stores false. If only one side negated, every load followed by a save
    // would flip the flag.
    keep.Read = [] { return Variant(!PagesSharedIni().EgaisDeleteDocsFromSiteAfterRead()); };
    keep.Write = [](const Variant& V) { PagesSharedIni().SetEgaisDeleteDocsFromSiteAfterRead(!SettingAsBool(V)); };
    Add(Row(K::Check, "CheckEGAISNotDeleteDocs",
            "НЕ удалять автоматически документы из списка в транспортном модуле, удаление вручную (используется при "
            "тестировании системы, рекомендуется отключать в рабочем режиме)",
            keep));
    Add(Row(K::Check, "CheckEGAISVolumeAddToName", "Импорт накладных из ЕГАИС: включить объем в наименование товара",
            SharedProp("EgaisVolumeAddToName")));
    Add(Row(K::Check, "CheckEGAISRTL", "Активизировать продажу товаров через ЕГАИС в чеке розницы", SharedProp("EgaisRTL")));
    // Group codes are split by commas or semicolons. A code group is given with a "%" or "*" mask,
    // as in "01%", and a numeric group code is written as the bare number.
    Add(Row(K::Text, "EditEgaisFilterNN",
            "Фильтр кодовых групп, на которых требуется фиксация в ЕГАИС (через запятую или точку с запятой):",
            SharedProp("FilterNNEgais"))
            .WithHint(QStringLiteral("Кодовая группа указывается с \"%\" или \"*\" (например ЛК%, 01%), "
                                     "числовой код группы - просто числом")));
    Add(Row(K::Text, "EditEgaisFilterNNBeer", "Пивные кодовые группы :", SharedProp("FilterNNEgaisBeer")));
    Add(Row(K::Text, "EditEgaisFilterProductCODEBeer", "Пивные группы в ЕГАИС:", SharedProp("EgaisFilterProductCodeBeer")));
    Add(Row(K::File, "EditEgaisQRPrintScript", "Скрипт печати QR-кода чека ЕГАИС:", LocalProp("EgaisQRPrintScript"))
            .WithFilter(CashScriptFileFilter()));
    Button7 = AddPageButton(this, "Button7", QStringLiteral("#"), QStringLiteral("Сбросить загруженный скрипт"));
    // The lambda captures nothing, as the reset takes no data from the page: a path typed in the
    // field but not yet saved is not passed to it.
    connect(Button7, &QPushButton::clicked, this, [] { ResetEgaisQRPrintScript(); });
    Add(Row(K::Check, "CheckEGAISRTLLogs", "Вести логи XML-файлов в локальных каталогах \n(для тестирования)",
            SharedProp("EgaisRTLLogs")));
    Add(Row(K::Time, "EditEgaisMinTime", "время действия", SharedProp("EgaisMinTime")));
    // The end of the time range that the row above begins, which is why its caption is just "...".
    // The two rows have to stay next to each other.
    Add(Row(K::Time, "EditEgaisMaxTime", "...", SharedProp("EgaisMaxTime")));
    Load();
}

TParamsFrameSignData::TParamsFrameSignData(QWidget* AOwner) : TKitPage(AOwner) {
    // Kept in the local settings, so the signing method is chosen apart from the shared ones.
    Add(Row(K::Combo, "EditSignDataEngine", "- метод подписывания данных", LocalProp("SignDataEngine"))
            .WithItems({"CryptoAPI", "Capicom COM", "Capicom OLE", "CryptoPro CSPTest"}));
    Load();
}

TParamsFrameAUTOEDO::TParamsFrameAUTOEDO(QWidget* AOwner) : TKitPage(AOwner) {
    // Uses the same file filter as the EGAIS QR script, but the path is a shared setting, whereas
    // the QR script path is local.
    Add(Row(K::File, "EditEdoScript", "Скрипт для работы с ЭДО:", SharedProp("EDOScript")).WithFilter(CashScriptFileFilter()));
    Load();
}
