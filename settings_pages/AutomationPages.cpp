// The pages of the automatic calculations: ABC weights and bounds, sales
// speed, binding of sales, numbering and seasons, rejected series and the
// price register, weight goods and contract reminders; with the services
// the automation pages ask and their factories.
#include "settings_pages/AutomationPages.h"
#include "settings_pages/SettingsPagesHelpers.h"

#include "club/ClubRefElements.h"
#include "core/gui/MessageForms.h"
#include "core/gui/ParamsGrid.h"
#include "core/gui/ShellUtils.h"
#include "datamodule/AdminTools.h"
#include "datamodule/DataModule.h"
#include "datamodule/DbVarsAccess.h"
#include "exchange/EmailSender.h"
#include "gridviews/TreeViewHelper.h"
#include "marking/GisMTCash.h"
#include "marking/gui/GisMTForms.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
using K = TKitKind;

// Builds the set anew on each call, so that first use and a reset get the same defaults. Building
// it opens nothing: the dialogs, the settings files and the outside modules are reached only when
// a member is called, and the program's objects are looked up at that moment.
TAutomationPagesServices DefaultServices() {
    TAutomationPagesServices s;
    // Only the answer 1 counts as yes. Any other result is a no, so a caller that asks before a
    // destructive step stops unless the user agreed.
    s.Confirm = [](const QString& Question) { return GetConfirm(Question) == 1; };
    s.Message = [](const QString& Text, const QString& Caption) { znMessage(Text, Caption); };
    s.ESMInfo = [](int Version) { return TGisMTCashUtils::ESMInfo(Version); };
    s.OfflineInit = [] { TGisMTCashUtils::OfflineInitDialog(); };
    s.OfflineStatus = [] { ShowGisMTOfflineStatus(); };
    // The folder is handed on as it is, the empty string included, and goes to the local settings
    // object, not to the database's.
    s.ApplySevenZipFolder = [](const QString& Folder) { AppIniFile()->SetSevenZipDLLPath(Folder); };
    s.EditMailParams = [](bool Shared) {
        // The cast gives both branches one pointer type, which the conditional operator needs.
        // Only the chosen branch is evaluated, so editing the local parameters never calls
        // PagesSharedIni and works without a database.
        TCustomIniFile* ini = Shared ? static_cast<TCustomIniFile*>(&PagesSharedIni()) : AppIniFile();
        EditMailParams(ini, mpServer | mpAddress | mpLogin | mpConnection);
    };
    return s;
}

// The database variables of the page, on the data module's connection.
TDBVarsAccess Vars() {
    // Called only for that check, its result is dropped. It must stay ahead of the next line,
    // which uses DM() without a test of its own.
    PagesSharedIni();  // raises without a database
    // The accessor is returned by value and made anew for each use, so the settings below take the
    // connection that is current when they are read or written, not the one from when the page was
    // built.
    return TDBVarsAccess(DM()->UIBDB());
}
}  // namespace

// The button and its line are made without a parent; adding the line to the page's column hands
// both to Qt's ownership, so the caller may keep the returned pointer but must not delete it. The
// stretch after the button takes up the spare width and keeps the button at the left at its own
// size. Name becomes the object name and is read as Latin-1, so keep it to plain ASCII. An empty
// Hint sets no tooltip.
QPushButton* AddPageButton(TKitPage* Page, const char* Name, const QString& Caption, const QString& Hint) {
    auto* b = new QPushButton(Caption);
    b->setObjectName(QString::fromLatin1(Name));
    if (!Hint.isEmpty()) b->setToolTip(Hint);
    auto* line = new QHBoxLayout;
    line->addWidget(b);
    line->addStretch();
    Page->Column()->addLayout(line);
    return b;
}

// The one set is made at the first call and lives to the end of the program. It is returned by
// reference, so a member replaced through it is what the pages get at their next call, pages
// already open included.
TAutomationPagesServices& AutomationPagesServices() {
    static TAutomationPagesServices s = DefaultServices();
    return s;
}

// Assigns into the existing set and does not make another one, so a reference taken earlier stays
// valid and sees the defaults again. All members are replaced together, those a test never touched
// too.
void ResetAutomationPagesServices() { AutomationPagesServices() = DefaultServices(); }

// Finds a page's maker by its class name; the table is built once, at the first call. The compiler
// does not compare the string with the template argument beside it, so renaming a class means
// changing both. Of two entries with the same key the map silently keeps one. The page
// constructors in this file finish with Load(), so calling one of their makers also reads the
// settings.
const std::map<QString, std::function<QWidget*(QWidget*)>>& AutomationPageFactories() {
    static const std::map<QString, std::function<QWidget*(QWidget*)>> pages{
        {QStringLiteral("TParamsFrameAUTOMarks"), SettingsPagesMake<TParamsFrameAUTOMarks>()},
        {QStringLiteral("TParamsFrameAUTOMDLPRR"), SettingsPagesMake<TParamsFrameAUTOMDLPRR>()},
        {QStringLiteral("TParamsFrameAUTOMarksGisMT"), SettingsPagesMake<TParamsFrameAUTOMarksGisMT>()},
        {QStringLiteral("TParamsFrameAUTOMarksGisMTOnline"), SettingsPagesMake<TParamsFrameAUTOMarksGisMTOnline>()},
        {QStringLiteral("TParamsFrameAUTOMarksGisMTESM"), SettingsPagesMake<TParamsFrameAUTOMarksGisMTESM>()},
        {QStringLiteral("TParamsFrameAUTOMarksGismtOffline"), SettingsPagesMake<TParamsFrameAUTOMarksGismtOffline>()},
        {QStringLiteral("TParamsFrameAUTOEGAIS"), SettingsPagesMake<TParamsFrameAUTOEGAIS>()},
        {QStringLiteral("TParamsFrameSignData"), SettingsPagesMake<TParamsFrameSignData>()},
        {QStringLiteral("TParamsFrameAUTOEDO"), SettingsPagesMake<TParamsFrameAUTOEDO>()},
        {QStringLiteral("TParamsFrameAUTOABC"), SettingsPagesMake<TParamsFrameAUTOABC>()},
        {QStringLiteral("TParamsFrameAutoSpeed"), SettingsPagesMake<TParamsFrameAutoSpeed>()},
        {QStringLiteral("TParamsFrameAUTOCards"), SettingsPagesMake<TParamsFrameAUTOCards>()},
        {QStringLiteral("TParamsFrameAUTOGenerators"), SettingsPagesMake<TParamsFrameAUTOGenerators>()},
        {QStringLiteral("TParamsFrameAUTORegistry"), SettingsPagesMake<TParamsFrameAUTORegistry>()},
        {QStringLiteral("TParamsFrameAUTOWeightGoods"), SettingsPagesMake<TParamsFrameAUTOWeightGoods>()},
        {QStringLiteral("TParamsFrameAUTOContactDog"), SettingsPagesMake<TParamsFrameAUTOContactDog>()},
        {QStringLiteral("TParamsFrameAUTOIntegration"), SettingsPagesMake<TParamsFrameAUTOIntegration>()},
        {QStringLiteral("TParamsFrameAUTOExternalBases"), SettingsPagesMake<TParamsFrameAUTOExternalBases>()},
        {QStringLiteral("TParamsFrameAUTOChannels"), SettingsPagesMake<TParamsFrameAUTOChannels>()},
        {QStringLiteral("TParamsFrameAUTOReplications"), SettingsPagesMake<TParamsFrameAUTOReplications>()},
        {QStringLiteral("TParamsFrameAUTOScanDir"), SettingsPagesMake<TParamsFrameAUTOScanDir>()},
    };
    return pages;
}

TParamsFrameAUTOABC::TParamsFrameAUTOABC(QWidget* AOwner) : TKitPage(AOwner) {
    // Weights first, then the bounds: the order of saving.
    AddHeading(QStringLiteral("Коэффициенты для расчета долей\n(вклад каждого показателя в расчет, в сумме должно получиться 1.0:"));
    // The three weights are parts of one whole: 0.5, 0.3 and 0.2, for example, add up to the 1.0
    // the heading asks for. Each has a property of its own, so changing one does not adjust the
    // other two.
    Add(Row(K::Float, "EditCoeffABCAmount", "Коэффициент по количеству", SharedProp("CoeffABCAmount")));
    Add(Row(K::Float, "EditCoeffABCSumm", "Коэффициент по выручке", SharedProp("CoeffABCSumm")));
    Add(Row(K::Float, "EditCoeffABCMargin", "Коэффициент по валовой прибыли", SharedProp("CoeffABCMargin")));
    AddHeading(QStringLiteral("Повышающий коэффициент для расчета групп:\n"
                              "(если необходим расчет только группы А целиком, то А2 и А3 оставить пустыми)"));
    Add(Row(K::Float, "EditCoeffABC_A1", "А (А1) (<=)", SharedProp("CoeffABC_A1")));
    Add(Row(K::Float, "EditCoeffABC_A2", "А2", SharedProp("CoeffABC_A2")));
    Add(Row(K::Float, "EditCoeffABC_A3", "А3", SharedProp("CoeffABC_A3")));
    Add(Row(K::Float, "EditCoeffABC_B", "B", SharedProp("CoeffABC_B")));
    // The last bound is a fixed text, not a row: no property stands behind it, and nothing is
    // loaded or saved for it.
    AddHeading(QStringLiteral("C: 100"));
    // Load() stands last in each constructor here because it fills what the page already holds; a
    // row or step added after it would miss this first load.
    Load();
}

TParamsFrameAutoSpeed::TParamsFrameAutoSpeed(QWidget* AOwner) : TKitPage(AOwner) {
    // The items are chained to the row inside the parentheses of Add, so the row is complete when
    // the page receives it. Keep WithItems, WithRange and the like inside that call.
    Add(Row(K::Combo, "EditSpeedFormula", "- формула расчета скорости продаж", SharedProp("SpeedInfoSpeedFormula"))
            .WithItems({"Считать в торговых днях", "Считать в календарных днях"}));
    AddHeading(QStringLiteral("Период   "));
    Add(Row(K::Int, "EditPeriodDays", "- расcчитать движение за период (в днях)", SharedProp("SpeedInfoPeriodDays")));
    Add(Row(K::Int, "EditMaxDateInterval", "- конечная дата - отступить от сегодня (в днях)",
            SharedProp("SpeedInfoMaxDateInterval")));
    Add(Row(K::Float, "EditMinOstat", "- минимальный значимый остаток (штук)", SharedProp("SpeedInfoMinBalance")));
    Add(Row(K::Int, "EditMinDays", "- минимальное значимое кол-во дней в торговле", SharedProp("SpeedInfoMinDays")));
    Add(Row(K::Int, "EditMinRetailCount", "- минимальное значимое кол-во чеков розницы", SharedProp("SpeedInfoMinRetailCount")));
    Add(Row(K::Float, "EditMaxPercentChange",
            "- максимально возможное отклонение результата расчета от текущего при сохранении (%)",
            SharedProp("SpeedInfoMaxPercentChange")));
    Column()->addWidget(MakeLabel(QStringLiteral("Основания расходных документов:"), true));
    // Made without a parent and given to the page by AddWidget below. The object name is set by
    // hand, since a member's name in C++ is not visible to Qt's lookup by name.
    ListDocReasons = new QTreeWidget;
    ListDocReasons->setObjectName(QStringLiteral("ListDocReasons"));
    ListDocReasons->setToolTip(QStringLiteral("Список оснований"));
    ListDocReasons->setHeaderHidden(true);
    ListDocReasons->setMinimumHeight(160);
    AddWidget(ListDocReasons);
    // Both functions of the step below keep this raw pointer, and the helper works on the tree, so
    // helper and tree must both stay alive for as long as the page can load or save.
    auto* helper = new TTreeViewHelperDocReasons(ListDocReasons);
    helper->SetUseNull(false);  // no node for an empty reason
    // A step joins a control that is no plain row to the page's loading and saving: the first
    // function loads, the second saves. Here both use the same string of reason IDs, so the form
    // that GetCheckedIDsAsString writes has to stay the one that SetChecked reads.
    AddStep(
        [helper] {
            // The order matters: the nodes must exist before they can be ticked, and all ticks are
            // cleared before the saved ones are set. If reason 7 was ticked and the saved list
            // holds 2 and 5, only 2 and 5 are ticked afterwards; without the clearing, 7 could
            // remain and be written at the next save.
            helper->GenerateList();
            helper->RestoreGrid();
            helper->SetCheckedAll(false);
            helper->SetChecked(PagesSharedIni().SpeedInfoDocReasonsOut());
        },
        [helper] { PagesSharedIni().SetSpeedInfoDocReasonsOut(helper->GetCheckedIDsAsString()); });
    Load();
}

TParamsFrameAUTOCards::TParamsFrameAUTOCards(QWidget* AOwner) : TKitPage(AOwner) {
    Add(Row(K::Combo, "EditPeresParamKart", "Авторасчет несписанных продаж:", SharedProp("PeresParamKart"))
            .WithItems({"Связывать все", "Связывать только при совпадении цен продажи",
                        "Не связывать потерянные продажи с карточками автоматически",
                        "Связывать только при отклонении цен вниз до 25%"}));
    // A prohibition: ticked means that binding to later cards is off. The property has the same
    // sense, so nothing is inverted between the screen and the setting.
    Add(Row(K::Check, "EditPeresParamFutureKartDisable",
            "Запретить привязывать продажи к карточкам, \nпоступившим позже, при авторасчете.",
            SharedProp("PeresParamFutureKartDisable")));
    Add(Row(K::Check, "EditPeresParamKartCheckCens",
            "Пересчитать цены продажи во всех непроданных карточках по последнему приходу",
            SharedProp("PeresParamKartCheckCens")));
    Add(Row(K::Int, "EditAVGPricesDays", "Период расчета средневзвешенной розничной цены в приходах (в днях)",
            SharedProp("AVGPricesDays")));
    Load();
}

TParamsFrameAUTOGenerators::TParamsFrameAUTOGenerators(QWidget* AOwner) : TKitPage(AOwner) {
    // One list serves the three numbering combos below (invoices, facturas, receipt orders), so a
    // change to its texts or their order affects all three at once.
    const QStringList refresh{"Каждый день", "Раз в месяц", "Ежеквартально", "Раз в год"};
    Add(Row(K::Combo, "EditNaklRefresh", "Обновление номеров накладных:", SharedProp("RefrNakladNomer")).WithItems(refresh));
    Add(Row(K::Check, "SkvozNaklNomSkladEdit", "Сквозной номер через склады в накладных", SharedProp("SkvozNakladNomerSklad")));
    Add(Row(K::Check, "SkvozNaklNomOsnovEdit", "Сквозной номер через основания в накладных",
            SharedProp("SkvozNakladNomerOsnov")));
    Add(Row(K::Combo, "EditFacturaRefresh", "Обновление номеров счет-фактур", SharedProp("RefrfacturaNomer")).WithItems(refresh));
    Add(Row(K::Check, "SkvozFacturaNomEdit", "Сквозной номер в счет-фактурах", SharedProp("SkvozfacturaNomer")));
    Add(Row(K::Check, "CheckParallelFactura", "Номерация счет-фактур = № накладных", SharedProp("ParallelFactura")));
    Add(Row(K::Check, "CheckAutoGenerateFactura", "Автоматически генерировать номер счет-фактуры в накладной",
            SharedProp("AutoGenFactura")));
    Add(Row(K::Combo, "EditPrihOrdRefresh", "Обновление номеров приходных ордеров:", SharedProp("RefrPrihOrdNomer"))
            .WithItems(refresh));
    Add(Row(K::Check, "SkvozPrihOrdEdit", "Сквозной номер в прих. ордерах", SharedProp("SkvozPrihOrdNomer")));
    // Ticked means that no numbers are generated, the reverse of the factura box above, where a
    // tick turns generation on.
    Add(Row(K::Check, "CheckPrihOrdNotNum", "НЕ генерировать номера приходников", SharedProp("PrihOrdNotNum")));
    Add(Row(K::Check, "CheckDisableGensInDocs",
            "отключить счетчики номеров документов,\nпроверять по текущим документам\n(медленно, и есть опасность "
            "дублирования \nих номеров)",
            SharedProp("DisableGensInDocs")));
    AddHeading(QStringLiteral("Сезонные акции:"));
    // A season's start is kept as two settings, a day and a month, and the month's row has no
    // caption because it continues the day's. The ranges begin at 0, which is no calendar day or
    // month, so code that reads the pair must expect 0 as well as a real date.
    Add(Row(K::Spin, "EditSummerBeginDay", "Начало летнего сезона", SharedProp("SummerBeginDay")).WithRange(0, 31));
    Add(Row(K::Spin, "EditSummerBeginMonth", "", SharedProp("SummerBeginMonth")).WithRange(0, 12));
    Add(Row(K::Spin, "EditWinterBeginDay", "Начало зимнего сезона", SharedProp("WinterBeginDay")).WithRange(0, 31));
    Add(Row(K::Spin, "EditWinterBeginMonth", "", SharedProp("WinterBeginMonth")).WithRange(0, 12));
    Button2 = AddPageButton(this, "Button2", QStringLiteral("Обнулить счетчики номеров"),
                            QStringLiteral("Если обнулить счетчики номеров, \nто при последующих запросах номеров программа \n"
                                           "перепроверит текущие их значения."));
    // Passing this as the context ends the connection together with the page, so the captured
    // pointer is not used after the page is gone. Going through a lambda, Button2Click can stay an
    // ordinary public method that may also be called directly.
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    Load();
}

// Resets the document number counters after a confirmation. A no, or an absent data module, ends
// the method with nothing changed and no message. The administrator flag is worked out at the
// click: an unset OnIsAdmin callback gives false, the same as a user who is not an administrator.
// The callback passed last answers yes at once, so the user is not asked a second time.
void TParamsFrameAUTOGenerators::Button2Click() {
    // Asked through the replaceable services and not by a direct call of the box, so a test can
    // answer without a window.
    if (!AutomationPagesServices().Confirm(QStringLiteral("Переинициализировать счетчики номеров?"))) return;
    TDM* dm = DM();
    if (!dm) return;
    // Created only after the question, so the wait cursor does not cover the dialog; as a local
    // object it lasts until the method ends, by an exception too.
    TWaitCursor hourglass(this);
    // The question is answered; the data module refuses anyone but an administrator.
    ::ClearGens(dm->UIBDB(), dm->OnIsAdmin && dm->OnIsAdmin(), [](const QString&) { return true; });
}

TParamsFrameAUTORegistry::TParamsFrameAUTORegistry(QWidget* AOwner) : TKitPage(AOwner) {
    Add(Row(K::Check, "CheckAutoScanBadSeries", "Автоматическое сканирование прихода на наличие брака",
            SharedProp("AutoScanBadSeries")));
    Add(Row(K::Check, "CheckConfirmBadSeriaInInvoice", "Предупреждать о забракованных товарах при сохранении накладной",
            SharedProp("ConfirmBadSeriaInInvoice")));
    Add(Row(K::Check, "CheckAutoScanBadSeriesRosn", "Автоматическое сканирование чека розницы на наличие брака",
            SharedProp("AutoScanBadSeriesRosn")));
    // The one row of this page in the local settings: showing the information is chosen for each
    // workstation, while the scanning above is set for the whole database.
    Add(Row(K::Check, "CheckAutoShowBadSeriesRosn", "Автоматическое отображение информации о браке в чеке розницы",
            LocalProp("AutoShowBadSeriesRosn")));
    // This value is a database variable and no property of the shared settings, so its setting is
    // put together by hand: the store it belongs to, a reader and a writer. Each calls Vars()
    // anew, which raises when there is no database.
    TKitSetting repeal;
    repeal.Store = TSettingStore::Shared;
    repeal.Read = [] { return Variant(Vars().BS_REPEAL_NEED_CONFIRM()); };
    repeal.Write = [](const Variant& V) { Vars().SetBS_REPEAL_NEED_CONFIRM(SettingAsBool(V)); };
    Add(Row(K::Check, "CheckBadSeriesRepealNeedConfirm", "Для активации письма отмены брака требуется наше подтверждение", repeal));
    TKitSetting percent;
    percent.Store = TSettingStore::Shared;
    percent.Read = [] { return Variant(Vars().GetBadSeriesFindPercent()); };
    percent.Write = [](const Variant& V) { Vars().SetBadSeriesFindPercent(SettingAsInt(V)); };
    // The range keeps the value a percentage. 0 is a valid choice with a meaning of its own: it
    // turns the comparison by words off and leaves the older one by the first word.
    Add(Row(K::Spin, "EditBadSeriesFindPercent",
            "- минимальный процент совпадения слов в сравниваемых наименованиях \n(0 - выключено, работает старый механизм "
            "сверки по совпадению первого слова)",
            percent)
            .WithRange(0, 100));
    TKitSetting algorithm;
    algorithm.Store = TSettingStore::Shared;
    algorithm.Read = [] { return Variant(Vars().GetRegistryPricesAlgorithm()); };
    algorithm.Write = [](const Variant& V) { Vars().SetRegistryPricesAlgorithm(SettingAsInt(V)); };
    // The value is written as a whole number, and the captions carry the numbers 0 to 4 in the
    // order of the list. Keep place and number equal and add a new algorithm at the end, or values
    // already saved would select another one.
    Add(Row(K::Combo, "EditRegistryPricesAlgorithm", "Алгоритм поиска цен реестра:", algorithm)
            .WithItems({"0) Не искать цену реестра", "1) Согласованные коды", "2) Штрихкоды", "3) (1), потом (2)",
                        "4) (2), потом (1)"}));
    Add(Row(K::Check, "EditCheckReestrOnlyForLiveneed", "Поиск в реестре - только для жизненно-важных препаратов",
            SharedProp("CheckReestrOnlyForLiveneed")));
    Add(Row(K::Check, "CheckAllowChangeReestrManually", "Разрешить редактирование реестра цен вручную",
            SharedProp("AllowChangeReestrManually")));
    // This row is bound to no setting, so it has nothing to read or write. It is disabled and,
    // through the pointer that Add returns, hidden as well.
    QWidget* hidden = Add(Row(K::Check, "CheckImportRegistryAutoAddRefs",
                              "Импорт реестров цен и забракованных \n- автоматически пополнять справочники для несогласованных "
                              "позиций",
                              {})
                              .Disable());
    hidden->setVisible(false);
    Load();
}

TParamsFrameAUTOWeightGoods::TParamsFrameAUTOWeightGoods(QWidget* AOwner) : TKitPage(AOwner) {
    Column()->addWidget(MakeLabel(QStringLiteral("Варианты загрузок:"), true));
    GridWeightScripts = new QTableView;
    GridWeightScripts->setObjectName(QStringLiteral("GridWeightScripts"));
    GridWeightScripts->setMinimumHeight(160);
    AddWidget(GridWeightScripts);
    // Captured by value in both functions below, because they also run after this constructor has
    // returned and its locals are gone. Sharing one name keeps loading and saving on the same
    // section.
    const QString section = QStringLiteral("weightscripts");
    AddStep(
        [this, section] {
            // Loading comes first because the titles and hidden columns are then applied to the
            // model the grid has afterwards. They are set again at each load, and skipped if the
            // grid has no model.
            LoadParamsGridFromIni(*PagesSharedIni().FIniFile(), section, GridWeightScripts);
            // A variant is a name and its script file.
            if (QAbstractItemModel* m = GridWeightScripts->model()) {
                m->setHeaderData(0, Qt::Horizontal, QStringLiteral("Имя варианта"));
                m->setHeaderData(1, Qt::Horizontal, QStringLiteral("Файл-скрипт"));
                // Only the name and the script file are shown: with four columns, 2 and 3 are
                // hidden. Hiding concerns the view alone; the model keeps these columns and their
                // contents.
                for (int c = 2; c < m->columnCount(); ++c) GridWeightScripts->setColumnHidden(c, true);
            }
        },
        [this, section] { SaveParamsGridToIni(*PagesSharedIni().FIniFile(), section, GridWeightScripts); });
    Add(Row(K::Check, "CheckloadWeightFromGoods", "Набирать из справочника товаров", SharedProp("LoadWeightFromGoods")));
    Add(Row(K::Check, "CheckLoadWeightFromKart", "Набирать из картотеки", SharedProp("LoadWeightFromKart")));
    Load();
}

TParamsFrameAUTOContactDog::TParamsFrameAUTOContactDog(QWidget* AOwner) : TKitPage(AOwner) {
    AddHeading(QStringLiteral("При создании/редактировании автоматически прописать в контактах для  менеджера события:"));
    AddHeading(QStringLiteral("Стандартное сообщение (%s - вставка параметра):"));
    // One reminder: the control that turns it on with its property, and the message text with its
    // own. Heading is null when the reminder belongs under the heading before it.
    struct E {
        const char* Heading;
        K Kind;
        const char* Name;
        const char* Caption;
        const char* Prop;
        const char* TextName;
        const char* TextProp;
    };
    // The order here is the order on the page. Each entry gives two rows, so the six entries make
    // twelve rows under two headings. To add a reminder, add an entry with both properties; the
    // loop needs no change.
    static const E events[] = {
        {"День рождения клиента:", K::Check, "EditAddContactBirthday", "В день рождения", "AddContactBirthday",
         "EditAddContactBirthdayText", "AddContactBirthdayText"},
        {nullptr, K::Check, "EditAddContactBirthday3", "За 3 дня до дня рождения", "AddContactBirthDay3",
         "EditAddContactBirthDay3Text", "AddContactBirthDay3Text"},
        {"Уведомления о сроках договора:", K::Check, "EditAddContactDogDay5", "Через 5 дней после даты начала действия договора",
         "AddContactDogDay5", "EditAddContactDogDay5Text", "AddContactDogDay5Text"},
        {nullptr, K::Check, "EditAddContactDogDay15", "Через 15 дней после даты начала действия договора", "AddContactDogDay15",
         "EditAddContactDogDay15Text", "AddContactDogDay15Text"},
        {nullptr, K::Check, "EditAddContactDogEveryMonth", "Каждый месяц вплоть до окончания", "AddContactDogEveryMonth",
         "EditAddContactDogEveryMonthText", "AddContactDogEveryMonthText"},
        // The number of days is kept as typed; an empty field writes no reminder.
        {nullptr, K::Digits, "EditAddContactDogDayEnd", "дней до окончания договора", "AddContactDogDayEnd",
         "EditAddContactDogDayEndText", "AddContactDogDayEndText"},
    };
    for (const E& e : events) {
        // Without this test a null heading would become an empty string and put a blank heading
        // between reminders of one group.
        if (e.Heading) AddHeading(QString::fromUtf8(e.Heading));
        Add(Row(e.Kind, e.Name, QString::fromUtf8(e.Caption), SharedProp(e.Prop)));
        // The message row is added whatever the state of the control above it, so a text can be
        // edited and kept while its reminder is off.
        Add(Row(K::Text, e.TextName, QStringLiteral("- сообщение"), SharedProp(e.TextProp)));
    }
    // The row gets the class description of the reference element, not an object. A
    // staticMetaObject lives as long as the program, so the pointer stays valid for the page. The
    // chosen contact type is one setting for all the reminders above.
    Add(Row(K::RefId, "EditAddContactType", "использовать тип контакта", SharedProp("AddContactType"))
            .WithElement(&tk5RefElementContactTypes::staticMetaObject));
    Load();
}
