/*
 * Builds the program's main window from one table of commands and opens the other windows inside
 * it. A triggered action goes by name to ExecuteAction, which checks the right and then runs a
 * registered operation, one of the window's own commands, or opens a form by its class name.
 * UpdateActions hides what is not registered and disables what the user may not do. The table's
 * order is the menus' order. RegisterShellRights and RegisterShellForms add this unit's share to
 * the registries those steps consult, and the about and support windows are defined at the end.
 */
#include "shell/MainForm.h"

#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/DataFolder.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/DesktopAlert.h"
#include "core/gui/FormUtils.h"
#include "core/gui/SmallComponents.h"
#include "core/gui/MessageForms.h"
#include "db/gui/SQLScripter.h"
#include "settings/Rights.h"
#include "core/gui/MenuOperations.h"
#include "core/gui/MenuUtils.h"
#include "core/gui/ShortcutRule.h"
#include "settings/UserProgram.h"
#include "shell/PowerOff.h"
#include "shell/ShellContext.h"
#include "core/gui/ToolbarHelper.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QUrl>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QSysInfo>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
using K = TMainActionDef;

// Turns the UTF-8 literals of the table into one record. Left out, the kind is a child window
// shown once and no separator precedes the entry. An empty class means that no form belongs to the
// command, and an empty right means that every user may run it.
TMainActionDef def(const char* name, const char* menu, const char* caption, const char* cls, const char* right,
                   TMainActionDef::TKind kind = K::kChild, bool sep = false)
{
    return {QString::fromUtf8(name), QString::fromUtf8(menu), QString::fromUtf8(caption), QString::fromUtf8(cls),
            QString::fromUtf8(right), kind, sep};
}

// The menu captions double as keys: buildActions compares them to decide where a menu begins, and
// finds the windows menu by mWindows. Entries of one menu should use the same constant.
const char* const mFile = "Файл";
const char* const mCash = "Касса";
const char* const mDocs = "Документы";
const char* const mRef = "Справочники";
const char* const mGoods = "Товары";
const char* const mReports = "Отчеты";
const char* const mMarks = "Маркировка";
const char* const mBad = "Забракованные серии";
const char* const mService = "Сервис";
const char* const mAdmin = "Администрирование";
const char* const mWindows = "Окна";
const char* const mHelp = "Справка";

// The access-right keys of the commands that no window unit registers.
// Every command that reaches the database or the machine past the program's
// own checks (SQL, the data viewer, backups, the file catalogue, program
// updates, the command line, the profiler), and the users and their rules,
// is denied unless the group is an administrators' one or an administrator
// allowed it in the rules editor.
struct RightCaption {
    const char* key;
    const char* caption;
    bool allowed = true;  // the answer for a group without a rule
};
// A row without a third value takes the default and is open to a group without a rule, as
// "REF:VALUTA" is; a row ending in false, as "REF:USERS" does, is closed to it. A new command with
// a key that no window unit registers needs a row here.
const RightCaption kShellRights[] = {
    {"REF:GOODSGROUPS", "Справочник товарных групп"},
    {"REF:GOODSGROUPSCAT", "Справочник категорий товарных групп"},
    {"REF:DOCREASONS", "Справочник оснований"},
    {"REF:PRODUCERS", "Справочник производителей"},
    {"REF:PRODUCERSBARCODES", "Справочник штрихкодов от производителей"},
    {"REF:VALUTA", "Справочник валют"},
    {"REF:ENUMS", "Множества"},
    {"REF:ORGS", "Справочник организаций"},
    {"REF:ORGCODES", "Справочник внешних кодов организаций"},
    {"REF:USERS", "Список пользователей", false},
    {"REF:NOTIFIES", "Уведомления"},
    {"REF:BADSERIES", "Справочник забракованных серий"},
    {"REF:LABLETTERS", "Письма о забракованных сериях"},
    {"OTHERREG:PRODUCERREESTR", "Реестр цен производителей"},
    {"REPORTS:DVIGNN", "Движение по коду"},
    {"REPORTS:SPEEDINFO", "Расчет скорости продаж"},
    {"INTEGRATION:BADSERIESREPORT", "Отчет по забракованным сериям (ручной набор)"},
    {"МАРКИРОВКА:CHECKMARKS", "Проверка марок в документах"},
    {"ADMIN", "Администрирование", false},
    {"ADMIN:SQLSCRIPTS", "SQL-скрипты", false},
    {"ADMIN:DBFILES", "Встроенный в базу каталог файлов", false},
    {"ADMIN:DATAPUMP", "Импорт данных из таблиц других форматов", false},
    {"ADMIN:TABLES", "Просмотр таблиц и структуры базы", false},
    {"ADMIN:BACKUP", "Резервные копии базы", false},
    {"ADMIN:BACKUPOPERATOR", "Пароль оператора резервного копирования", false},
    {"ADMIN:PROFILER", "Профайлер", false},
    {"ADMIN:COMMANDLINE", "Командная строка", false},
    {"ADMIN:STARTSCRIPTS", "Скрипты командной строки при запуске", false},
    {"ADMIN:UPDATE", "Обновление программы", false},
    {"УСТАНОВКИ", "Установки"},
    {"УСТАНОВКИ:ПРАВА ДОСТУПА", "Группы пользователей и правила доступа", false},
};
}  // namespace

// The list is built on the first call and lives until the program ends, so the returned reference
// and its records stay valid. Names must be unique, because Action and ExecuteAction take the
// first match.
const QList<TMainActionDef>& MainActionDefs()
{
    static const QList<TMainActionDef> defs = {
        def("ActionReconnect", mFile, "Подключиться к другой базе, сменить пользователя", "", "", K::kCustom),
        def("ActionUpdate", mFile, "Обновить программу", "", "ADMIN:UPDATE", K::kOperation),
        def("ActionExit", mFile, "Выход", "", "", K::kCustom, true),

        def("ActionCash", mCash, "Чек розницы", "TCashForm", "OPER:CASH_INVOICES"),
        def("ActionCashReturn", mCash, "Чек возврата товара", "TCashReturnForm", "OPER:CASH_INVOICES:CASH_RETURN"),
        def("ActionRosnSummary", mCash, "Итого по кассе", "TShowRosnSummaryForm", "OPER:CASH_INVOICES"),
        def("ActionInInvoice", mDocs, "Приходная накладная", "TInInvoiceForm", "OPER:IN_INVOICES"),
        def("ActionInInvoicesList", mDocs, "Реестр приходных накладных", "TInInvoicesListForm", "REPORTS:ININVOICESLIST",
            K::kNewChild),
        def("ActionImportInvoicesJournal", mDocs, "Реестр импортируемых накладных", "TImportInvoicesJournalForm",
            "IMPORTINVOICES"),
        def("ActionInInvoicesRowsBlock", mDocs, "Заблокированные для продажи приходы (Карантин)",
            "TInInvoicesRowsBlockForm", "REPORTS:ININVOICESROWSBLOCK"),

        def("ActionOutInvoice", mDocs, "Расходная накладная", "TOutInvoiceForm", "OPER:OUT_INVOICES", K::kNewChild),
        def("ActionOutInvoicesList", mDocs, "Реестр расходных накладных", "TOutInvoicesListForm", "REPORTS:OUTINVOICESLIST",
            K::kNewChild),
        def("ActionCheckNullIDPR", mDocs, "Непривязанные расходы", "TCheckNULLID_PRForm", "OPER:OUT_INVOICES", K::kNewChild),
        def("ActionInventory", mDocs, "Инвентаризация", "TInventarForm", "OPER:INVENTAR", K::kNewChild),
        def("ActionPReqs", mDocs, "Заявки поставщикам", "Tk5RefPReqsForm", "REPORTS:PREQLIST", K::kNewChild),
        def("ActionPreqIncomeList", mDocs, "Входящие заявки (от покупателей и торг.точек)", "TPreqIncomeListForm",
            "REPORTS:PREQINCOMELIST", K::kNewChild),
        def("ActionEPreqList", mDocs, "Интернет-заказы", "TEPreqListForm", "EPREQ:LIST", K::kNewChild),

        def("ActionRefGoodsGroups", mRef, "Товарные группы", "TK5RefGoodsGroupsForm", "REF:GOODSGROUPS"),
        def("ActionRefGoodsGroupsCat", mRef, "Категории товарных групп", "TK5RefGoodsGroupsCatForm", "REF:GOODSGROUPSCAT"),
        def("ActionRefDocReasons", mRef, "Справочник оснований", "TK5DocReasonsRefForm", "REF:DOCREASONS"),
        def("ActionRefProducers", mRef, "Производители", "TK5RefProducersForm", "REF:PRODUCERS", K::kChild, true),
        def("ActionRefProducerBarcodes", mRef, "Справочник штрихкодов от производителей", "Tk5RefProducerBarcodesForm",
            "REF:PRODUCERSBARCODES"),
        def("ActionRefValutes", mRef, "Справочник валют", "TK5RefValutesForm", "REF:VALUTA", K::kChild, true),
        def("ActionRefEnums", mRef, "Множества", "TEnumsForm", "REF:ENUMS"),
        def("ActionRefOrgs", mRef, "Организации", "tK5RefOrgsForm", "REF:ORGS", K::kChild, true),
        def("ActionRefOrgCodes", mRef, "Справочник внешних кодов организации", "Tk5RefOrgCodesForm", "REF:ORGCODES"),
        def("ActionProducerReestr", mRef, "Реестр цен производителей", "Tk5RefProducerReestrForm",
            "OTHERREG:PRODUCERREESTR", K::kChild, true),
        def("ActionAnalizeGlossaries", mRef, "Анализ глоссариев", "TAnalizeGlossariesForm", "REF:GLOSSARY", K::kChild, true),
        def("ActionRefClubMans", mRef, "Клиенты клуба", "tK5RefClubMansForm", "REF:CLUBMANS", K::kChild, true),
        def("ActionRefManagers", mRef, "Менеджеры", "tk5RefManagersForm", "REF:MANAGERS"),
        def("ActionRefPerformers", mRef, "Исполнители", "tk5RefPerformersForm", "REF:PERFORMERS"),
        def("ActionRefRanks", mRef, "Разряды", "tk5RefRanksForm", "REF:RANKS"),
        def("ActionRefContactTypes", mRef, "Типы контактов", "tk5RefContactTypesForm", "REF:CONTACTTYPES"),
        def("ActionRefServiceJobs", mRef, "Услуги", "tK5RefServiceJobsForm", "REF:SERVICEJOBS"),
        def("ActionRefServiceJobTypes", mRef, "Виды услуг", "tk5RefServiceJobTypesForm", "REF:SERVICEJOBTYPES"),
        def("ActionOrgsSpecGoodsOut", mRef, "Спецификации договоров с покупателями", "", "ORGSSPEC:GOODS", K::kOperation, true),
        def("ActionOrgsSpecGoodsIn", mRef, "Спецификации договоров с поставщиками", "", "ORGSSPEC:GOODS", K::kOperation),
        def("ActionRefOutOrgsContractTypes", mRef, "Типовые договоры с покупателями", "tK5RefOutOrgsContractTypesForm",
            "REF:CONTRACTSOUTTYPES", K::kChild, true),
        def("ActionRefOutOrgsContractTypeGroups", mRef, "Группы типовых договоров с покупателями",
            "tK5RefOutOrgsContractTypeGroupsForm", "REF:CONTRACTSOUTTYPEGROUPS"),
        def("ActionOrgsSpecSJ", mRef, "Спецификации договоров по услугам", "", "ORGSSPEC:SJ", K::kOperation),
        def("ActionNewContractIn", mRef, "Новый договор с поставщиком", "", "CONTRACTS:IN:EDIT", K::kOperation),

        def("ActionRefGoods", mGoods, "Справочник товаров", "tK5RefGoodsForm", "REF:GOODS", K::kChild, true),
        def("ActionCards", mGoods, "Картотека", "TCardsForm", "REPORTS:CARDS", K::kNewChild),
        def("ActionDvigNN", mGoods, "Движение по товарному коду", "TDvigNNForm", "REPORTS:DVIGNN"),
        def("ActionSpeedInfo", mGoods, "Расчет скорости продаж", "TSpeedInfoForm", "REPORTS:SPEEDINFO"),

        def("ActionOutJournalGoods", mReports, "Журнал продаж", "TOutJournalGoodsForm", "REPORTS:OUTJOURNALGOODS"),
        def("ActionInJournalGoods", mReports, "Журнал приходов", "TInJournalGoodsForm", "REPORTS:INJOURNALGOODS"),
        def("ActionOutSummaryGoods", mReports, "Ведомость реализации товаров", "TOutSummaryGoodsForm",
            "REPORTS:OUTSUMMARYGOODS"),
        // The statement of settlements with one counterparty.
        def("ActionMoneyOrgCard", mReports, "Карточка контрагента", "TMoneyOrgCardForm", "MONEYS:CARD"),
        // Incoming or outgoing payments of a period by day.
        def("ActionPaySumm", mReports, "Выплаты", "TPaySummForm", "MONEYS:PAYSUMM"),
        def("ActionContractsOut", mReports, "Договоры с клиентами", "TContractsOutForm", "JOURNAL:CONTRACTSOUT"),
        def("ActionServiceJobJournal", mReports, "Услуги - журнал", "TServiceJobJournalForm", "JOURNAL:SERVICEJOBJOURNAL"),
        def("ActionVisitJournal", mReports, "Журнал посещений", "TVisitJournalForm", "JOURNAL:VISITJOURNAL"),
        def("ActionContacts", mReports, "Контакты", "TContactsForm", "OPER:CONTACTS", K::kNewChild),

        // "Маркировка": the MDLP group, the GIS MT group, the EGAIS group and
        // the mark checks, in this order, each group opening with a
        // separator (those at the top or doubled are hidden).
        // -- MDLP
        def("ActionMDLPTokens", mMarks, "Получить токены МДЛП", "", "МАРКИРОВКА:MDLP:TOKENS", K::kOperation, true),
        def("ActionMDLPOutcomeDocs", mMarks, "Отправить документы в МДЛП", "", "МАРКИРОВКА:MDLP:SEND", K::kOperation),
        def("ActionMDLPLoadAndParseDocs", mMarks, "Загрузить и обработать документы МДЛП", "", "МАРКИРОВКА:MDLP:LOAD",
            K::kOperation),
        def("ActionMDLPLoadIncomeJournal", mMarks, "Обновить журнал входящих документов МДЛП", "", "МАРКИРОВКА:МДЛП",
            K::kOperation),
        def("ActionMDLPLoadOutcomeJournal", mMarks, "Обновить журнал исходящих документов МДЛП", "", "МАРКИРОВКА:МДЛП",
            K::kOperation),
        def("ActionMDLPLoadOutcomeJournalCash", mMarks, "Обновить журнал исходящих документов МДЛП (чеки ТЗ)", "",
            "МАРКИРОВКА:МДЛП", K::kOperation),
        def("ActionMDLPReloadIncomeJournal", mMarks, "Проверить все входящие документы МДЛП", "", "МАРКИРОВКА:МДЛП",
            K::kOperation),
        def("ActionMDLPReloadOutcomeJournal", mMarks, "Проверить все исходящие документы МДЛП", "", "МАРКИРОВКА:МДЛП",
            K::kOperation),
        def("ActionMDLPCheckMarkStatusSecondary", mMarks, "Проверить статусы марок во вторичных приходах", "",
            "МАРКИРОВКА:МДЛП", K::kOperation),
        def("ActionMDLPCheckRequestID", mMarks, "Исправить REQUEST_ID в журналах МДЛП", "", "МАРКИРОВКА:МДЛП",
            K::kOperation),
        def("ActionMDLPQuerySGTINPublic", mMarks, "Поиск SGTIN в МДЛП по общедоступному реестру", "TMDLPQuerySGTINPublicForm",
            "МАРКИРОВКА:МДЛП", K::kNewChild),
        def("ActionMDLPQuerySSCCPublic", mMarks, "Поиск SSCC в МДЛП по общедоступному реестру", "TMDLPQuerySSCCPublicForm",
            "МАРКИРОВКА:МДЛП", K::kNewChild),
        def("ActionMDLPQuerySSCC", mMarks, "Реестр наших SSCC в МДЛП", "TMDLPQuerySSCCForm", "МАРКИРОВКА:МДЛП", K::kNewChild),
        def("ActionMDLPSGTINS", mMarks, "МДЛП - реестр наших КИЗ", "TMDLPSGTINSForm", "МАРКИРОВКА:МДЛП", K::kChild),
        def("ActionMDLPIncomeDocs", mMarks, "МДЛП - входящие документы", "TMDLPIncomeForm", "МАРКИРОВКА:МДЛП", K::kChild),
        def("ActionMDLPOutcomeDocsList", mMarks, "МДЛП - исходящие документы", "TMDLPOutcomeForm", "МАРКИРОВКА:МДЛП",
            K::kChild),
        def("ActionMDLPIncomeOriginalDocs", mMarks, "МДЛП - входящие документы (оригинальные данные)",
            "TMDLPIncomeOriginalForm", "МАРКИРОВКА:МДЛП", K::kChild),
        def("ActionMDLPOutcomeOriginalDocs", mMarks, "МДЛП - исходящие документы (оригинальные данные с сервера)",
            "TMDLPOutcomeOriginalForm", "МАРКИРОВКА:МДЛП", K::kChild),
        def("ActionMDLPDocListForSGTIN", mMarks, "Запрос в МДЛП списка документов для SGTIN", "TMDLPDOCListForSGTINForm",
            "МАРКИРОВКА:МДЛП", K::kNewChild),
        // -- GIS MT
        def("ActionGisMTQueryMark", mMarks, "Проверка марки в ГИС МТ", "TGisMTQueryMarkForm",
            "МАРКИРОВКА:GISMT:QUERY_MARK", K::kChild, true),
        def("ActionGisMTCisInfo", mMarks, "Информация о КИЗ в ГИС МТ", "TGisMTCisInfoForm", "МАРКИРОВКА:GISMT:QUERY_MARK",
            K::kNewChild),
        def("ActionGisMTBoxInfo", mMarks, "Проверка групповой марки в ГИС-МТ", "TGisMTBoxInfoForm",
            "МАРКИРОВКА:GISMT:QUERY_BOXINFO", K::kNewChild),
        def("ActionGisMTCisHistory", mMarks, "Движение КИЗ в ГИС-МТ", "TGisMTCisHistoryForm", "МАРКИРОВКА:GISMT:QUERY_MARK",
            K::kNewChild),
        def("ActionGisMTSrvList", mMarks, "Сервера разрешительного режима", "TGisMTSrvListForm",
            "МАРКИРОВКА:GISMT:CASH_SRV"),
        def("ActionGisMTViewTokens", mMarks, "Токены ГИС МТ", "TGisMTViewTokensForm", "МАРКИРОВКА:GISMT:VIEW_TOKENS"),
        def("ActionGisMTRefreshAllTokens", mMarks, "Обновить токены ГИС МТ для всех головных предприятий", "",
            "МАРКИРОВКА:GISMT:VIEW_TOKENS", K::kOperation),
        def("ActionGisMTOfflineStatus", mMarks, "Проверка статуса оффлайн-модуля ЧЗ", "", "МАРКИРОВКА:GISMT:CASH_SRV",
            K::kOperation),
        // -- EGAIS
        def("ActionEgaisDocs", mMarks, "Список документов в ЕГАИС", "TShowEGAISDocsForm", "МАРКИРОВКА:ЕГАИС", K::kChild, true),
        def("ActionEgaisImport", mMarks, "Импорт документов из ЕГАИС", "", "МАРКИРОВКА:ЕГАИС", K::kOperation),
        // -- mark checks
        def("ActionCheckMarksInStorages", mMarks, "Марки в приходных документах", "TCheckMarksInStoragesForm",
            "МАРКИРОВКА:CHECKMARKS", K::kChild, true),
        def("ActionCheckMarksOutExternal", mMarks, "Марки в расходных документах", "TCheckMarksOutExternalForm",
            "МАРКИРОВКА:CHECKMARKS", K::kNewChild),
        def("ActionCheckCountMarks", mMarks, "Проверка количества марок в приходных накладных", "TCheckCountMarksInForm",
            "МАРКИРОВКА:CHECKMARKS", K::kChild, true),
        def("ActionCheckCountMarksOut", mMarks, "Проверка количества марок в расходных накладных",
            "TCheckCountMarksOutForm", "МАРКИРОВКА:CHECKMARKS"),

        def("ActionSpravBadSeries", mBad, "Справочник забракованных серий", "TbadseriesForm", "REF:BADSERIES"),
        def("ActionFindBadSeria", mBad, "Поиск забракованной серии", "TSearchInBadSeriesForm", "REF:BADSERIES",
            K::kWindow),
        def("ActionSpravLabLetter", mBad, "Письма", "tK5RefLabLettersForm", "REF:LABLETTERS"),
        def("ActionBadSeriesReport", mBad, "Отчет по выявленному браку (ручной набор)", "TBadSRepForm",
            "INTEGRATION:BADSERIESREPORT", K::kChild, true),
        def("ActionLoadBadSeriesFromRZND", mBad, "Скачать реестр забракованных серий с сайта Росздравнадзора", "",
            "REF:BADSERIES:Импорт", K::kOperation, true),

        def("ActionRefUsers", mService, "Список пользователей", "Tk5RefUsersForm", "REF:USERS"),
        def("ActionRefUserGroups", mService, "Группы пользователей и правила доступа", "Tk5RefUserGroupsForm",
            "УСТАНОВКИ:ПРАВА ДОСТУПА"),
        def("ActionRefNotifies", mService, "Уведомления", "Tk5RefNotifiesForm", "REF:NOTIFIES"),
        def("ActionSyncTrade", mService, "Синхронизация с торг. программой", "", "INTEGRATION:SYNCTRADE",
            K::kOperation, true),
        def("ActionCreatePackets", mService, "Создать обновления для всех организаций", "",
            "INTEGRATION:CREATEPACKETS", K::kOperation),
        def("ActionBarCodeForm", mService, "Генератор штрих-кода", "TBarCodeForm", "", K::kWindow),
        def("ActionReadTable", mService, "Прием файла", "TReadTableForm", "", K::kWindow),
        def("ActionWebBrowser", mService, "Встроенный web-браузер", "TMyWebBrowserForm", "", K::kWindow),
        def("ActionAdmin", mService, "Установки", "Tk5ParamProgForm", SettingsWindowRightKey, K::kWindow, true),

        def("ActionSQLScripts", mAdmin, "SQL-скрипты", "TSQLScripterForm", "ADMIN:SQLSCRIPTS"),
        def("ActionDBFiles", mAdmin, "Встроенный в базу каталог файлов", "TznDBFilesInterfaceDialogForm",
            "ADMIN:DBFILES", K::kCustom),
        def("ActionDATAPUMP", mAdmin, "Импорт данных из таблиц других форматов", "TImportTableForm", "ADMIN:DATAPUMP",
            K::kNewChild),
        def("ActionTableView", mAdmin, "Просмотр данных Firebird", "TFBtaSeeForm", "ADMIN:TABLES", K::kNewChild, true),
        def("ActionDataDictionary", mAdmin, "Структура базы (Data Dictionary)", "TMakeDDForm", "ADMIN:TABLES"),
        def("ActionBackup", mAdmin, "Резервные копии", "TRezervForm", "ADMIN:BACKUP", K::kChild, true),
        def("ActionBackupOperatorPassword", mAdmin, "Пароль оператора резервного копирования", "",
            "ADMIN:BACKUPOPERATOR", K::kOperation),
        def("ActionProfiler", mAdmin, "Профайлер", "TShowPointsForm", "ADMIN:PROFILER", K::kWindow, true),
        def("ActionCommandLine", mAdmin, "Командная строка", "TznShellForm", "ADMIN:COMMANDLINE", K::kWindow),
        def("ActionScriptEditor", mAdmin, "Редактор скриптов", "TFastScriptEditorForm", "ADMIN", K::kNewChild),
        def("ActionCheckOpenSSL", mAdmin, "Проверка OpenSSL на данном рабочем месте", "TCheckOpenSSLForm", "ADMIN",
            K::kWindow),
        def("ActionCheck7z", mAdmin, "Проверка 7z-dll на данном рабочем месте", "TCheck7zDLLForm", "ADMIN", K::kWindow),

        def("ActionCascade", mWindows, "Каскадом", "", "", K::kOperation),
        def("ActionTile", mWindows, "Мозаикой", "", "", K::kOperation),
        def("ActionCloseAll", mWindows, "Закрыть все окна", "", "", K::kOperation),

        def("ActionSupport", mHelp, "Поддержка", "TSupportForm", "", K::kWindow),
        def("ActionAbout", mHelp, "О программе", "TAboutForm", "", K::kWindow),
    };
    return defs;
}

// Adds the keys above that nobody has registered yet. It belongs after the registrations of the
// window units: a key already present is skipped and keeps its own caption and default.
void RegisterShellRights()
{
    for (const RightCaption& r : kShellRights) {
        const QString key = QString::fromUtf8(r.key);
        if (AccessRightRegistered(key))
            continue;  // the window's own unit registered it
        TAccessRightInfo info;
        info.Key = key;
        info.Caption = QString::fromUtf8(r.caption);
        // For "REF:VALUTA" the hint reads: Доступ к пункту меню "Справочник валют".
        info.Hint = QStringLiteral("Доступ к пункту меню \"%1\"").arg(info.Caption);
        info.DefaultValue = r.allowed;
        RegisterAccessRight(info);
    }
}

// ---- the main window ----------------------------------------------------------------------------

TMainOrvCashForm::TMainOrvCashForm(QWidget* Parent) : QMainWindow(Parent)
{
    setObjectName(QStringLiteral("MainOrvCashForm"));
    setWindowTitle(QStringLiteral("OrvCash - торговый зал"));
    setWindowIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    resize(1200, 760);
    FMdiArea = new QMdiArea(this);
    FMdiArea->setObjectName(QStringLiteral("MdiArea"));
    // Every child window is kept wholly inside the area: no scroll bars (one
    // would take its height off the area and leave the others under it), and
    // closing a window brings back the one worked in before, not the first
    // opened.
    FMdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FMdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FMdiArea->setActivationOrder(QMdiArea::ActivationHistoryOrder);
    setCentralWidget(FMdiArea);
    FToolBar = addToolBar(QStringLiteral("Панель инструментов"));
    FToolBar->setObjectName(QStringLiteral("ToolBarMain"));
    FToolBar->setMovable(false);
    FStatusUser = new QLabel(this);
    FStatusDB = new QLabel(this);
    statusBar()->addWidget(FStatusUser);
    statusBar()->addWidget(FStatusDB, 1);
    // The tool bar and the action manager must both exist before buildActions, which passes them
    // to AddActionsToToolBar.
    FActionManager = new TActionManager(this);
    // F2 opens the till, unless the window at work has its own F2.
    InstallNearestShortcutRule();
    buildActions();
    new TToolbarHelper(FToolBar);
    // A button per open window, like a task bar inside the program.
    auto* winBar = new QToolBar(QStringLiteral("Окна"), this);
    winBar->setObjectName(QStringLiteral("ToolBarWindows"));
    winBar->setMovable(false);
    FWinButtons = new QWidget(winBar);
    FWinButtons->setObjectName(QStringLiteral("WinButtons"));
    // The strip has a fixed height and takes whatever width the bar offers, so opening more
    // windows does not make the bottom bar taller.
    FWinButtons->setFixedHeight(24);
    FWinButtons->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    winBar->addWidget(FWinButtons);
    addToolBar(Qt::BottomToolBarArea, winBar);
    // From here on other units can reach this window through MainForm(). The destructor takes the
    // registration back.
    SetMainForm(this);
    CheckWinButtons(FWinButtons);
    // Comes last, when the menus and the tool bar are filled, and gives the actions their first
    // visible and enabled state.
    UpdateActions();
}

TMainOrvCashForm::~TMainOrvCashForm()
{
    // The global is cleared only while it still points here, so a main window registered later is
    // not unset by the end of this one.
    if (MainForm() == this)
        SetMainForm(nullptr);
}

// Looks an action up by the name from the command table, which buildActions stores as the object
// name. An unknown name gives null. buildActions uses the results for shortcuts and icons without
// testing them, so renaming or removing one of those commands in the table means changing it there
// as well.
QAction* TMainOrvCashForm::Action(const QString& Name) const
{
    for (QAction* a : FActions)
        if (a->objectName() == Name)
            return a;
    return nullptr;
}

// Makes one action for each record of the table, in order, and files it in its menu. It then sets
// the shortcuts and icons and fills the tool bar, which shares the same action objects, so a state
// set on an action shows in both places.
void TMainOrvCashForm::buildActions()
{
    QMenu* menu = nullptr;
    QString menuCaption;
    for (const TMainActionDef& d : MainActionDefs()) {
        // A menu begins whenever the caption differs from that of the record before. A "Касса"
        // command placed after the "Документы" ones would therefore open a second "Касса" menu
        // instead of joining the first.
        if (d.Menu != menuCaption) {
            menuCaption = d.Menu;
            menu = menuBar()->addMenu(d.Menu);
            // Menus are named by position: the first, "Файл", is Menu0 and "Касса" is Menu1.
            // Putting a new menu in between shifts the names of those after it.
            menu->setObjectName(QStringLiteral("Menu") + QString::number(FMenus.size()));
            FMenus << menu;
            // The state is worked out anew each time a menu opens, so a change of user or a later
            // registration shows without any notice to this window.
            connect(menu, &QMenu::aboutToShow, this, &TMainOrvCashForm::UpdateActions);
            if (d.Menu == QString::fromUtf8(mWindows)) {
                FWindowMenu = menu;
                // Slots run in the order they were connected, so the windows menu is rebuilt after
                // UpdateActions has done its part.
                connect(menu, &QMenu::aboutToShow, this, [menu] { RebuildWindowsMenu(menu); });
            }
        }
        if (d.Separator)
            menu->addSeparator();
        QAction* a = new QAction(d.Caption, this);
        a->setObjectName(d.Name);
        // Class, right and kind travel with the action as dynamic properties, so UpdateActions can
        // judge it without searching the table again.
        a->setProperty("FormClass", d.FormClass);
        a->setProperty("RightKey", d.RightKey);
        a->setProperty("Kind", int(d.Kind));
        a->setStatusTip(d.Caption);
        const QString name = d.Name;
        connect(a, &QAction::triggered, this, [this, name] {
            // Qt does not support exceptions leaving a slot, so each one is stopped here and
            // reported. HandleCurrentException works on the exception being handled and has to be
            // called inside the catch block.
            try {
                ExecuteAction(name);
            } catch (...) {
                HandleCurrentException(this);
            }
        });
        menu->addAction(a);
        FActions << a;
    }
    Action(QStringLiteral("ActionExit"))->setShortcut(QKeySequence(QStringLiteral("Alt+X")));
    Action(QStringLiteral("ActionCash"))->setShortcut(QKeySequence(QStringLiteral("F2")));
    QStyle* s = style();
    Action(QStringLiteral("ActionCash"))->setIcon(s->standardIcon(QStyle::SP_DialogApplyButton));
    Action(QStringLiteral("ActionRefOrgs"))->setIcon(s->standardIcon(QStyle::SP_DirHomeIcon));
    Action(QStringLiteral("ActionRefGoodsGroups"))->setIcon(s->standardIcon(QStyle::SP_DirIcon));
    Action(QStringLiteral("ActionRefNotifies"))->setIcon(s->standardIcon(QStyle::SP_MessageBoxInformation));
    Action(QStringLiteral("ActionSQLScripts"))->setIcon(s->standardIcon(QStyle::SP_FileDialogContentsView));
    Action(QStringLiteral("ActionAdmin"))->setIcon(s->standardIcon(QStyle::SP_FileDialogDetailedView));
    Action(QStringLiteral("ActionReconnect"))->setIcon(s->standardIcon(QStyle::SP_BrowserReload));
    Action(QStringLiteral("ActionExit"))->setIcon(s->standardIcon(QStyle::SP_DialogCloseButton));
    // A null entry stands for a separator. UpdateActions later hides those that end up at an edge
    // or next to each other because the commands between them are hidden.
    AddActionsToToolBar(FToolBar, FActionManager,
                        {Action(QStringLiteral("ActionCash")), nullptr, Action(QStringLiteral("ActionRefOrgs")),
                         Action(QStringLiteral("ActionRefGoodsGroups")), Action(QStringLiteral("ActionRefNotifies")),
                         nullptr, Action(QStringLiteral("ActionSQLScripts")), Action(QStringLiteral("ActionAdmin")),
                         Action(QStringLiteral("ActionReconnect")), nullptr, Action(QStringLiteral("ActionExit"))});
}

// Sets two separate things for each action: visible says whether the program has the command at
// all, enabled says whether the current user may run it. A command refused by the rights thus
// stays in the menu greyed out, while one without an implementation disappears.
void TMainOrvCashForm::UpdateActions()
{
    for (QAction* a : FActions) {
        const QString name = a->objectName();
        const QString cls = a->property("FormClass").toString();
        const bool operation = a->property("Kind").toInt() == K::kOperation;
        bool visible = true;
        // An operation needs a registered handler, reconnecting needs its callback, and a command
        // with a class needs a registered form. The rest stay visible: "ActionExit" is a custom
        // command without a class, so none of the tests applies to it. "ActionDBFiles" is custom
        // too, but has a class and is tested by it.
        if (operation)
            visible = FindMenuOperation(name) != nullptr;
        else if (name == QLatin1String("ActionReconnect"))
            visible = bool(OnReconnect);
        else if (!cls.isEmpty())
            visible = FindProjectFormClass(cls) != nullptr;
        a->setVisible(visible);
        const QString key = a->property("RightKey").toString();
        // An empty key passes the first test. An operation must also pass MenuOperationAllowed, so
        // it can be greyed out even when its key in the table is granted.
        a->setEnabled((key.isEmpty() || CheckAccessRight(key)) && (!operation || MenuOperationAllowed(name)));
    }
    for (QMenu* m : FMenus) {
        // Each menu is made visible before its separators are tidied, so one hidden during an
        // earlier pass can come back once it has something to show.
        m->menuAction()->setVisible(true);
        HideExtraSeparators(m);
    }
    // This menu is filled when it opens. Hidden while empty, it could not be opened and so would
    // not be filled, hence it is shown whatever the loop decided.
    if (FWindowMenu)
        FWindowMenu->menuAction()->setVisible(true);
    // The tool bar: no separator at either end or next to another.
    QAction* lastSeparator = nullptr;
    bool itemBefore = false;
    // A separator is shown only after a visible button and when no other separator is waiting.
    // Suppose SQL, settings and reconnect are hidden: the separator before them is shown and
    // remembered, the one after them finds it waiting and is hidden, and the exit button then
    // clears the memory.
    for (QAction* a : FToolBar->actions()) {
        if (a->isSeparator()) {
            a->setVisible(itemBefore && !lastSeparator);
            if (a->isVisible())
                lastSeparator = a;
        } else if (a->isVisible()) {
            itemBefore = true;
            lastSeparator = nullptr;
        }
    }
    // A separator still waiting after the loop has no visible button behind it, so it is the
    // trailing one.
    if (lastSeparator)
        lastSeparator->setVisible(false);
}

// Runs a command by its table name and returns the window it opened or brought forward. Null comes
// back for an unknown name, a refused right, an operation, and custom commands that open nothing,
// so a caller cannot read null as failure.
QWidget* TMainOrvCashForm::ExecuteAction(const QString& Name)
{
    for (const TMainActionDef& d : MainActionDefs())
        if (d.Name == Name) {
            // The right is tested again although a forbidden action is disabled: the enabled state
            // is only as fresh as the last UpdateActions, and callers that pass a name do not go
            // through the action.
            if (!d.RightKey.isEmpty() && !CheckAccessRight(d.RightKey)) {
                znMessageWarning(QStringLiteral("Запрещена операция для данной группы пользователей"));
                return nullptr;
            }
            if (d.Kind == K::kOperation) {
                runOperation(d);
                return nullptr;
            }
            return d.Kind == K::kCustom ? runCustom(d) : openForm(d);
        }
    return nullptr;
}

// An open window of the class: opened by name here, or of that class.
static QWidget* findOpenForm(const QString& cls)
{
    // openForm stamps each window it creates with orvFormClass, and that stamp is tried first. The
    // search by class name serves windows that were opened some other way.
    for (QWidget* f : ScreenForms())
        if (f->property("orvFormClass").toString() == cls)
            return f;
    return FindFormByClassName(cls);
}

// Window classes of which a user with the right opens one more window each
// time instead of showing the open one.
static bool multiOpenAllowed(const QString& cls)
{
    static const QHash<QString, QString> rights = {
        {QStringLiteral("TCashForm"), QStringLiteral("OPER:CASH_INVOICES:MULTIOPEN")},
    };
    // A class missing from the table gives an empty right, which the next line takes as a refusal.
    // Without that test, a class without an entry would be judged by an empty key.
    const QString right = rights.value(cls);
    return !right.isEmpty() && CheckAccessRight(right);
}

// Opens the form of a command or brings forward the one already open. The kinds kChild and kWindow
// reuse an open window, while kNewChild makes another each time, so a second click on "Расходная
// накладная" gives a second invoice. The right in multiOpenAllowed lifts the reuse for the receipt
// window.
QWidget* TMainOrvCashForm::openForm(const TMainActionDef& Def)
{
    if ((Def.Kind == K::kChild || Def.Kind == K::kWindow) && !multiOpenAllowed(Def.FormClass))
        if (QWidget* open = findOpenForm(Def.FormClass)) {
            ActivateForm(open);
            return open;
        }
    if (!FindProjectFormClass(Def.FormClass)) {
        CreateProjectForm(Def.FormClass);  // the notice "Функция недоступна в данном проекте."
        return nullptr;
    }
    // Name and kind are copied so that the lambda holds its own values. Def may be a local of the
    // caller, as it is for the file catalogue in runCustom.
    const QString cls = Def.FormClass;
    const bool child = Def.Kind != K::kWindow;
    QWidget* shown = ShowChildForm([cls, child]() -> QWidget* {
        QWidget* w = CreateProjectForm(cls, nullptr, true);
        if (!w)
            throw Exception(QStringLiteral("Окно \"%1\" не создано").arg(cls));
        // The mark by which findOpenForm recognises this window next time. Without it the reuse
        // would rest on the class name alone.
        w->setProperty("orvFormClass", cls);
        // Everything but kWindow goes into the window area. A form that has already made itself an
        // MDI child is left as it is.
        if (child && !IsMDIChild(w))
            ApplyChildFormStyle(w);
        return w;
    });
    // A window that starts its work on a command (the receipt window's new
    // receipt) declares NewOpen; it runs once the window is shown.
    if (shown && shown->metaObject()->indexOfMethod("NewOpen()") >= 0)
        QMetaObject::invokeMethod(shown, "NewOpen", Qt::DirectConnection);
    return shown;
}

// Runs the handler registered under the command's name. ExecuteAction has checked the key from the
// table; the handler may carry a key of its own, which is checked here, so both must be granted
// when both are set.
void TMainOrvCashForm::runOperation(const TMainActionDef& Def)
{
    const TMenuOperation* registered = FindMenuOperation(Def.Name);
    // The menu hides such a command, but it can still be reached by name or when a registration
    // has gone since the last update. The user gets a notice instead of silence.
    if (!registered) {
        ShowDesktopAlert(QStringLiteral("Функция недоступна в данном проекте."), QStringLiteral(" "), -1, QString(),
                         mtWarning);
        return;
    }
    const TMenuOperation op = *registered;  // the run may register operations anew
    if (!op.RightKey.isEmpty() && !CheckAccessRight(op.RightKey)) {
        znMessageWarning(QStringLiteral("Запрещена операция для данной группы пользователей"));
        return;
    }
    // The record goes both ways: the name and the parent window go in, and the handler may set
    // EndProgram to ask for the program to end.
    TMenuOperationCall call;
    call.Name = Def.Name;
    call.Parent = this;
    try {
        if (op.Run)
            op.Run(call);
    } catch (...) {
        // The error is reported here and the method returns, so an operation that failed halfway
        // does not end the program even if it had already set EndProgram.
        HandleCurrentException(this);
        return;
    }
    if (call.EndProgram) {
        // Turning the question off lets the program close without asking the user to confirm.
        // closeEvent still asks the child windows, so one with unsaved changes can keep the
        // program running.
        ConfirmExit = false;
        close();
    }
}

// The main window's own commands: leaving, logging on again and the file
// catalogue, which needs the program's connection.
QWidget* TMainOrvCashForm::runCustom(const TMainActionDef& Def)
{
    const QString& n = Def.Name;
    if (n == QLatin1String("ActionExit")) {
        // Goes through closeEvent, so leaving by the menu asks the same questions as closing the
        // window by its frame.
        close();
        return nullptr;
    }
    if (n == QLatin1String("ActionReconnect")) {
        if (OnReconnect)
            OnReconnect();
        return nullptr;
    }
    if (n == QLatin1String("ActionDBFiles")) {
        // Two things are needed: a connection that offers the catalogue and a registered form for
        // it. UpdateActions looks only at the form, so the command can be visible while the
        // connection is missing.
        if (!ShellHasDBFilesInterface() || !FindProjectFormClass(Def.FormClass)) {
            znMessageWarning(QStringLiteral("В приложении не найден интерфейс для работы с базой!"));
            return nullptr;
        }
        TMainActionDef d = Def;
        // openForm reuses an open window for kChild but not for kCustom. With the original kind,
        // each click would open one more catalogue.
        d.Kind = K::kChild;
        return openForm(d);
    }
    return nullptr;
}

// Shows who is logged on and to which database. To be called again after each log-on, since
// nothing here follows the connection by itself. The tray hint gets the window title and the user
// on two lines, provided the icon has been made.
void TMainOrvCashForm::UpdateStatus(const QString& UserName, const QString& Database)
{
    FStatusUser->setText(QStringLiteral("Пользователь: ") + UserName);
    FStatusDB->setText(QStringLiteral("База: ") + Database);
    if (FTray)
        FTray->setToolTip(windowTitle() + QStringLiteral("\n") + UserName);
}

// Shows or hides the tray icon. It is made on first use and kept afterwards, so switching it off
// and on again neither builds a second menu nor connects the signal twice. Switching off before it
// was ever on does nothing.
void TMainOrvCashForm::SetTrayActive(bool Active)
{
    if (!Active) {
        if (FTray)
            FTray->hide();
        return;
    }
    if (!FTray) {
        FTray = new QSystemTrayIcon(windowIcon(), this);
        FTray->setObjectName(QStringLiteral("TrayIcon"));
        FTray->setToolTip(windowTitle());
        // setContextMenu does not take ownership of the menu, so this window is its parent and
        // frees it.
        auto* menu = new QMenu(this);
        menu->addAction(QStringLiteral("Показать главное окно"), this, [this] {
            showNormal();
            raise();
            activateWindow();
        });
        // These are the same action objects as in the menu bar, so their rights, visibility and
        // handlers hold here as well.
        menu->addAction(Action(QStringLiteral("ActionAbout")));
        menu->addSeparator();
        menu->addAction(Action(QStringLiteral("ActionExit")));
        FTray->setContextMenu(menu);
        connect(FTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            // A single or a double click brings the window back. Other reasons are ignored, among
            // them the right click, which opens the context menu.
            if (r == QSystemTrayIcon::DoubleClick || r == QSystemTrayIcon::Trigger) {
                showNormal();
                raise();
                activateWindow();
            }
        });
    }
    FTray->show();
}

// Decides whether the program may end. The user is asked first, then each child window; either can
// stop the closing by having the event ignored. Only when both agree is the tray icon hidden and
// the application told to quit.
void TMainOrvCashForm::closeEvent(QCloseEvent* Event)
{
    // FClosing marks a closing under way, so a second close event arriving meanwhile does not ask
    // the question again.
    if (ConfirmExit && !FClosing) {
        const int r = GetConfirm(QStringLiteral("Завершить работу с программой?"), QStringLiteral("Выключить компьютер"),
                                 QStringLiteral("Выход"), QStringLiteral("Отмена"), QStringLiteral("Выход из программы"));
        // 1 means leave and 5 means leave and switch the computer off. Every other answer,
        // cancelling included, keeps the program running.
        if (r != 1 && r != 5) {
            Event->ignore();
            return;
        }
        // Set on each confirmed closing, to false as well. If a child window stops a closing
        // answered with 5, a later plain exit must not switch the computer off.
        SetExitWinOnTerminate(r == 5);
    }
    FClosing = true;
    // Every window with unsaved changes asks first; one kept open keeps the program running.
    if (!CloseAllChildForms()) {
        // Cleared because the program goes on, so the next attempt to close asks the question
        // again.
        FClosing = false;
        Event->ignore();
        return;
    }
    if (FTray)
        FTray->hide();
    Event->accept();
    // By default Qt ends the event loop when the last window closes. Quitting outright also ends
    // it when some other top-level window is still open.
    QApplication::quit();
}

// ---- about and support ------------------------------------------------------------------------------

TAboutForm::TAboutForm(QWidget* Parent) : QWidget(Parent, Qt::Window)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("О программе"));
    // The form registry creates this window without a parent, so deletion on closing is what frees
    // it. The next opening makes a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* lay = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("<h2>OrvCash - торговый зал</h2>"), this);
    // The three values are passed to one arg call, which fills all places in a single pass.
    // Chained calls would treat a percent sign followed by a digit inside the first value as
    // another place to fill.
    auto* text = new QLabel(QStringLiteral("Версия %1\n\nРозничная продажа, приход и расход товара, учет партий и марок "
                                           "для магазинов и аптек.\n\nQt %2, %3")
                                .arg(QCoreApplication::applicationVersion(), QString::fromLatin1(qVersion()), QSysInfo::prettyProductName()),
                            this);
    text->setWordWrap(true);
    auto* ok = new QPushButton(QStringLiteral("Закрыть"), this);
    connect(ok, &QPushButton::clicked, this, &QWidget::close);
    lay->addWidget(title);
    lay->addWidget(text);
    lay->addWidget(ok, 0, Qt::AlignRight);
    resize(420, 220);
}

// Collects the facts as plain text, one to a line, so that they can be pasted into a message. The
// values are those at the moment of the call; a window already open does not follow a later change
// of user or database. The text includes the computer's name and the data folder's path.
QString TSupportForm::SupportInfo()
{
    QStringList l;
    l << QStringLiteral("Программа: OrvCash - торговый зал ") + QCoreApplication::applicationVersion();
    l << QStringLiteral("Файл программы: ") + AppFileName();
    l << QStringLiteral("Папка данных: ") + GetAppDataFolder();
    l << QStringLiteral("Пользователь: ") + ShellUserName();
    l << QStringLiteral("База данных: ") + ShellDatabaseName();
    l << QStringLiteral("Qt: ") + QString::fromLatin1(qVersion());
    l << QStringLiteral("Система: ") + QSysInfo::prettyProductName() + QStringLiteral(", ") + QSysInfo::machineHostName();
    return l.join(QLatin1Char('\n'));
}

TSupportForm::TSupportForm(QWidget* Parent) : QWidget(Parent, Qt::Window)
{
    setObjectName(QStringLiteral("SupportForm"));
    setWindowTitle(QStringLiteral("Поддержка"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(new QLabel(QStringLiteral("Сведения для службы поддержки:"), this));
    auto* memo = new QPlainTextEdit(SupportInfo(), this);
    memo->setReadOnly(true);
    lay->addWidget(memo);
    auto* row = new QHBoxLayout;
    auto* copy = new QPushButton(QStringLiteral("Скопировать сведения"), this);
    // Copies the text on display and does not collect it anew, so the clipboard holds just what
    // the user sees.
    connect(copy, &QPushButton::clicked, this, [memo] { QGuiApplication::clipboard()->setText(memo->toPlainText()); });
    auto* logs = new QPushButton(QStringLiteral("Открыть папку данных"), this);
    // fromLocalFile makes a proper file address from a path with spaces or a drive letter, which a
    // plain QUrl would misread.
    connect(logs, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(QUrl::fromLocalFile(GetAppDataFolder())); });
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    row->addWidget(copy);
    row->addWidget(logs);
    row->addStretch();
    row->addWidget(close);
    lay->addLayout(row);
    resize(520, 300);
}

// Registers the factories by which openForm creates this unit's windows. Until it has run,
// UpdateActions hides the matching commands, because it finds no form of their class. The owner
// argument is ignored: the windows stand without a parent and delete themselves on closing.
void RegisterShellForms()
{
    // The SQL window of the database layer, on the program's connection.
    RegisterProjectForm(QStringLiteral("TSQLScripterForm"), [](QObject*) -> QObject* {
        auto* f = new TSQLScripterForm();
        f->setAttribute(Qt::WA_DeleteOnClose);
        // The connection is read when the window is created, not at registration, so forms can be
        // registered before the program has logged on. A window opened after a new log-on gets the
        // connection of that moment.
        f->FDB = ShellFibDB();
        // The window gets a transaction made for it, apart from the work of other windows, with
        // the form passed as its owner. The key given at the end of this registration is the one
        // the menu command uses, and the table of rights denies it by default.
        f->FTR = ShellCreateFibTransaction(f);
        return f;
    }, QStringLiteral("ADMIN:SQLSCRIPTS"));
    RegisterProjectForm(QStringLiteral("TAboutForm"), [](QObject*) -> QObject* { return new TAboutForm(); });
    RegisterProjectForm(QStringLiteral("TSupportForm"), [](QObject*) -> QObject* { return new TSupportForm(); });
}
