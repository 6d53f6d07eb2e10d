// The general pages: folders and exchange, automation, limits on old
// documents, sounds, number and date formats, the head enterprise, taxes,
// user variables and notifications.
#include "settings_pages/SettingsPages.h"

#include "cash/gui/SpeakForms.h"
#include "core/DataFolder.h"
#include "core/StringList.h"
#include "datamodule/DataModule.h"
#include "datamodule/DbVarsAccess.h"
#include "refbooks/RefElementOrgs.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "settings/gui/ParamProgForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

using K = TKitKind;

namespace {
// A flag file beside the program, as a setting of the page.
TKitSetting FlagFile(bool (*Exists)(), void (*Set)(bool)) {
    // Only Read and Write are set, so the row keeps no copy of its own: Exists is asked at each
    // load and Set is called at each save. The two function pointers are captured by value and
    // stay valid after this function returns.
    TKitSetting s;
    s.Read = [Exists] { return Variant(Exists()); };
    s.Write = [Set](const Variant& V) { Set(SettingAsBool(V)); };
    return s;
}

// Gives each label of the page that stands for a control the hint.
void HintLabels(QWidget* Page, const QString& Hint) {
    // A label counts as standing for a control only if it has a buddy, so headings and other plain
    // text without one get no tooltip. Only labels that already exist are found, so call this
    // after the rows are added.
    for (QLabel* l : Page->findChildren<QLabel*>())
        if (l->buddy()) l->setToolTip(Hint);
}
}  // namespace

TParamsFrameMain::TParamsFrameMain(QWidget* AOwner) : TKitPage(AOwner) {
    // Rows appear on the page in the order of these calls. The settings mix two stores: LocalProp
    // values belong to this workplace, SharedProp values to everyone on the same database.
    Add(Row(K::Folder, "EditSharedDir", "Каталог общего доступа (печать, общие визуальные настройки):", LocalProp("SharedDir")));
    // This row and the next are not INI properties. Each goes through a pair of functions, because
    // the answer decides where the local settings themselves are kept. Save compares both boxes
    // with the same functions.
    Add(Row(K::Check, "CheckAppDataFolder", "Размещать локальные настройки в собственном каталоге пользователя",
            FlagFile(&DataFolderInAppData, &SetDataFolderInAppData)));
    Add(Row(K::Check, "CheckIniInRegistry", "Размещать локальные настройки пользователя в системном реестре ",
            FlagFile(&SettingsInRegistry, &SetSettingsInRegistry)));
    // The logging switch lives in the data module's variables, so the setting is built by hand and
    // Store is set explicitly to mark it as shared. DM() is called inside the lambdas, so the
    // module is looked up at each load and save, and it must already exist when Load runs at the
    // end of this constructor.
    TKitSetting logging;
    logging.Store = TSettingStore::Shared;
    logging.Read = [] { return Variant(DM()->Vars().DB_FILES_LOGGING()); };
    logging.Write = [](const Variant& V) { DM()->Vars().SetDB_FILES_LOGGING(SettingAsBool(V)); };
    Add(Row(K::Check, "CheckDBFilesLogging", "Встроенная файловая база: логгировать изменения в базе", logging));
    // The empty braces bind the row to no stored value, so the box is only shown.
    Add(Row(K::Check, "CheckOneConnect", "Потоки: подключение через один коннект (псевдо-мультипоточность доступа к базе)", {})
            .Obsolescent());
    Add(Row(K::Folder, "EditInOutDir", "Каталог обмена с другими программами:", SharedProp("InOutDir")));
    Add(Row(K::IntOrEmpty, "EditInOutDirCleanDays", "Чистка каталога каждые (дней)", LocalProp("InOutDirCleanDays")));
    Add(Row(K::Text, "EditInOutPackagePrefix", "- префикс имён файлов обмена данными с ТЗ", SharedProp("InOutPackagePrefix")));
    Add(Row(K::Text, "EditInOutPackagePrefixBDE", "- префикс имён файлов пакетов с ТЗ BDE", SharedProp("InOutPackagePrefixBDE")));
    Add(Row(K::Text, "EditInOutPackageMarksPrefixBDE", "- префикс имён файлов пакетов с марками с ТЗ BDE",
            SharedProp("InOutPackageMarksPrefixBDE")));
    Add(Row(K::Folder, "EditLocalTempDir",
            "Каталог для временных файлов данных (можно использовать переменную %USERNAME% в тексте каталога):",
            LocalProp("LocalTempDir")));
    // Load comes last because it fills the controls from their settings, and a row added after it
    // would miss this first reading.
    Load();
}

// Works out whether a restart is needed, then leaves the writing of all rows to the base class.
void TParamsFrameMain::Save() {
    // Where the local settings live changes with the next start only.
    auto* inAppData = static_cast<QCheckBox*>(Control(QStringLiteral("CheckAppDataFolder")));
    // Controls are found by the name given to Add in the constructor. Renaming a row there without
    // changing it here would break the lookup, and the cast relies on the row being a check box.
    auto* inRegistry = static_cast<QCheckBox*>(Control(QStringLiteral("CheckIniInRegistry")));
    // This must run before TKitPage::Save, which writes the flags. Afterwards both sides would
    // agree and the change would go unnoticed. For example, a ticked box while
    // DataFolderInAppData() is still false gives true != false, so m_restart becomes true. One
    // differing box is enough.
    m_restart = inAppData->isChecked() != DataFolderInAppData() || inRegistry->isChecked() != SettingsInRegistry();
    TKitPage::Save();
}

TParamsFrameAUTO::TParamsFrameAUTO(QWidget* AOwner) : TKitPage(AOwner) {
    // The interval is entered in minutes and the spin box limits it to 0 to 100000.
    Add(Row(K::Spin, "EditReconnectInterval", "периодический сброс подключения к базе (в минутах)", LocalProp("ReconnectInterval"))
            .WithRange(0, 100000));
    Add(Row(K::Check, "CheckAutoOpenDvig",
            "Форма \"движение товаров\": при открытии автоматически запрашивать данные. \n"
            "В противном случае нужно будет нажимать \"Открыть/обновить\"",
            LocalProp("AutoOpenDvig")));
    Load();
}

TParamsFrameDocs::TParamsFrameDocs(QWidget* AOwner) : TKitPage(AOwner) {
    AddHeading(QStringLiteral("Ограничение на изменение документов за предыдущие периоды:"));
    Add(Row(K::Date, "EditMindateDocsedit", "- минимальная дата", SharedProp("MinDateDocsEdit")));
    Add(Row(K::IntOrEmpty, "EditMinDaysDocsEdit", "- минимальный период в днях", SharedProp("MinDaysDocsEdit")));
    AddHeading(QStringLiteral("Ограничение на просмотр любых данных "));
    Add(Row(K::Date, "EditMinDateSeeDoc", "- минимальная дата ", SharedProp("MinDateSeeDoc")));
    Add(Row(K::IntOrEmpty, "EditMinDaysSeeDoc", "-минимальный период в днях", SharedProp("MinDAysSeeDoc")));
    // Called after all four rows are added, since HintLabels sees only existing labels. The two
    // headings are meant to stay without the hint, as it goes only to labels tied to a control.
    HintLabels(this, QStringLiteral("Ограничение редактирования накладных по дате\nдействует только на пользователей из групп, в "
                                    "которых\nуказано данное ограничение."));
    Load();
}

TParamsFrameSound::TParamsFrameSound(QWidget* AOwner) : TKitPage(AOwner) {
    struct S {
        const char* Name;
        const char* Caption;
        const char* Key;
    };
    // One entry per sound row: the control's name, its caption and the key passed to Sound and
    // SetSound. A further invoice sound needs only another line here.
    static const S sounds[] = {
        {"EditSoundInvoiceMarkInserted", "- марка успешно вставлена", "InvoiceMarkInserted"},
        {"EditSoundInvoiceMarkDoubleError", "- ошибка: марка уже есть в накладной", "InvoiceMarkDoubleError"},
        {"EditSoundInvoiceMarkError", "- ошибка: иная ошибка", "InvoiceMarkError"},
        {"EditSoundInvoiceMarkConfirm", "- ошибка: требуется подтверждение", "InvoiceMarkConfirm"},
    };
    AddHeading(QStringLiteral("Накладная:"));
    for (const S& s : sounds) {
        // Made a QString inside the loop so that each pair of lambdas captures its own copy. They
        // run at load and save, long after the loop variable is gone.
        const QString key = QString::fromLatin1(s.Key);
        // These sounds are reached through the Sound and SetSound accessors rather than a named
        // property, hence LocalAt with two lambdas. Its last argument names the key behind them,
        // for example "sound/InvoiceMarkError" for the third row.
        Add(Row(K::File, s.Name, QString::fromUtf8(s.Caption),
                LocalAt([key](TAppIniFile& I) { return Variant(I.Sound(key)); },
                        [key](TAppIniFile& I, const Variant& V) { I.SetSound(key, SettingAsStr(V)); },
                        {QStringLiteral("sound/") + key}))
                .WithFilter(QStringLiteral("Звуковые файлы|*.wav;*.mp3;*.ogg|Все файлы (*.*)|*.*")));
    }
    AddHeading(QStringLiteral("Чек розницы:"));
    ButtonSpeak = new QPushButton(QStringLiteral("Аудиоэффекты"));
    ButtonSpeak->setObjectName(QStringLiteral("ButtonSpeak"));
    // The dialog is modal and lives on the stack, so it is destroyed as soon as exec returns. It
    // is not a row of this page: nothing here loads or saves what it edits.
    connect(ButtonSpeak, &QPushButton::clicked, this, [this] {
        TSpeakForm f(this);
        f.exec();
    });
    auto* line = new QHBoxLayout;
    line->addWidget(ButtonSpeak);
    // The stretch takes up the rest of the line, so the button keeps its natural width at the
    // left.
    line->addStretch();
    Column()->addLayout(line);
    Load();
}

namespace {
// A format of the program written only when the edit changed it; a
// separator also keeps the old one when the edit is empty (its first
// character is the new one).
TKitSetting ChangedFormat(const char* Prop, bool Separator) {
    // Starts from LocalProp to keep the rest of the local setting's description, then replaces
    // both accessors. The property name is copied into a QString for the lambdas to hold by value.
    TKitSetting s = LocalProp(Prop);
    const QString prop = s.Prop;
    s.Read = [prop] { return AppIniFile()->GetProperty(prop); };
    s.Write = [prop, Separator](const Variant& V) {
        // The current value is read again at the moment of saving, so the comparison is with what
        // is stored now and not with what was loaded when the page opened.
        const Variant now = AppIniFile()->GetProperty(prop);
        // A value that is not text comes from the spin box and is compared as an integer, so
        // separator handling never applies to it.
        if (!V.IsText()) {  // the number of decimals
            if (SettingAsInt(V) != SettingAsInt(now)) AppIniFile()->SetProperty(prop, V);
            return;
        }
        const QString text = SettingAsStr(V);
        // The whole text is compared before it is cut. An empty edit keeps the old value only for
        // a separator; for a date format or the currency sign, empty text is written if it differs
        // from the stored one.
        if (text == SettingAsStr(now) || (Separator && text.isEmpty())) return;
        // With "," stored and ".;" typed into a separator row, the texts differ and only "." is
        // written. The same text in a row that is not a separator would be stored whole.
        AppIniFile()->SetProperty(prop, Variant(Separator ? text.left(1) : text));
    };
    return s;
}
}  // namespace

TParamsFrameMainFormats::TParamsFrameMainFormats(QWidget* AOwner) : TKitPage(AOwner) {
    Add(Row(K::Text, "EditShortDateFormat", "- малый формат даты", ChangedFormat("MyShortDateFormat", false)));
    Add(Row(K::Text, "EditLongDateFormat", "- большой формат даты", ChangedFormat("MyLongDateFormat", false)));
    // The only numeric row among the changed formats, so its value takes the integer branch of
    // ChangedFormat. The range allows 0 to 6 decimals.
    Add(Row(K::Spin, "EditCurrDecimals", "- число символов после запятой в денежн.единицах",
            ChangedFormat("MyCurrencyDecimals", false))
            .WithRange(0, 6));
    Add(Row(K::Text, "EditThousandSeparator", "- разделитель тысяч в числах", ChangedFormat("MyThousandSeparator", true)));
    Add(Row(K::Text, "EditDecimalSeparator", "- разделитель дробной части", ChangedFormat("MyDecimalSeparator", true)));
    Add(Row(K::Text, "EditCurrencyString", "- обозначение валюты", ChangedFormat("MyCurrencyString", false)));
    Add(Row(K::Text, "EditDateSeparator", "Разделитель в датах", ChangedFormat("MyDateSeparator", true)));
    Add(Row(K::Check, "CheckSummaNaklad4Decimals", "- в суммах  накладной отображать до 4 знаков после запятой, если они есть.",
            SharedProp("SummaNaklad4Decimals")));
    // An empty separator of balances is put back to its default, shown in the edit.
    TKitSetting ostat = LocalProp("OstatDelimiter");
    ostat.Read = [] { return AppIniFile()->GetProperty(QStringLiteral("OstatDelimiter")); };
    // Captures the page because the lambda may have to correct the edit on screen. The edit is
    // looked up only when saving, so it does not matter that its row is added further down.
    ostat.Write = [this](const Variant& V) {
        QString t = SettingAsStr(V);
        // Trimming is used for the test alone. Three spaces count as empty and become " /", while
        // " - " is stored with both of its spaces. The edit is updated too, so the screen shows
        // what was saved.
        if (t.trimmed().isEmpty()) {
            t = QStringLiteral(" /");
            static_cast<QLineEdit*>(Control(QStringLiteral("EditOstatDelimiter")))->setText(t);
        }
        AppIniFile()->SetProperty(QStringLiteral("OstatDelimiter"), Variant(t));
    };
    Add(Row(K::Text, "EditOstatDelimiter", "- разделитель в остатках", ostat));
    Add(Row(K::Check, "CheckPow10AsDecimal",
            "- отображать десятичную дробь в количествах единиц товара в виде десятичного числа (по-умолчанию, то есть "
            "только там, где это не указано явно)",
            LocalProp("Pow10AsDecimal")));
    ButtonSummText = new QPushButton(QStringLiteral("Параметры для сумм прописью"));
    ButtonSummText->setObjectName(QStringLiteral("ButtonSummText"));
    connect(ButtonSummText, &QPushButton::clicked, this, [this] { SetupSummText(this); });
    auto* line = new QHBoxLayout;
    line->addWidget(ButtonSummText);
    line->addStretch();
    Column()->addLayout(line);
    Load();
}

TParamsFrameMainOrg::TParamsFrameMainOrg(QWidget* AOwner) : TKitPage(AOwner) {
    // Identifiers pass through the catalogue's writer as integer text.
    Add(Row(K::RefId, "EditMainOrg", "- головное предприятие", SharedProp("MainOrg"))
            .WithElement(&tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsStorage")));
    Add(Row(K::RefId, "EditCurrentStorage", "- активный на данном рабочем месте склад", LocalProp("CurrentStorage"))
            .WithElement(&tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsStorage")));
    Add(Row(K::Check, "CheckUseOnlyCurrentStorage", "Активизирован только один склад", LocalProp("UseOnlyCurrentStorage")));
    Add(Row(K::Text, "EditDirector", "- директор", SharedProp("Director")));
    Add(Row(K::Text, "EditPostDirector", "- директор - должность", SharedProp("DirectorPost")));
    Add(Row(K::Text, "EditBuhgalter", "- бухгалтер", SharedProp("Buhgalter")));
    Load();
}

TParamsFrameMainTax::TParamsFrameMainTax(QWidget* AOwner) : TKitPage(AOwner) {
    // One list serves two combos, the tax rounding that is saved and the sum rounding that is only
    // shown, so a change of its texts or order affects both.
    const QStringList rounding{"Без округления", "Округление от суммы в строке", "Округление от цены"};
    // Made in the order of saving, shown in the page's order.
    QWidget* nacen = Make(Row(K::Combo, "EditNacenType", "Расчет коммерческой наценки", SharedProp("NacenType"))
                              .WithItems({"Разница между ценами", "Цена продажи - Цена закупки с налогами",
                                          "Цена продажи без налогов - Цена закупки с налогами"}));
    QWidget* round = Make(Row(K::Combo, "EditDefaultRoundparam", "Глобальные правила округления:", SharedProp("DefaultRoundParam"))
                              .WithItems({"Вниз (по умолчанию в орванте)", "До ближайшего четного (Бухгалтерское округл.)",
                                          "Вверх (математическое округление)", "Обрезание лишних символов"}));
    QWidget* nds = Make(Row(K::Combo, "EditNDSStatus", "Расчет НДС", SharedProp("IsNDSOut"))
                            .WithItems({"НДС внутри цены", "НДС поверх цены"}));
    QWidget* roundNds = Make(Row(K::Combo, "CheckRoundNDS", "Округление налоговой суммы", SharedProp("RoundNDS")).WithItems(rounding));
    auto* form = new QFormLayout;
    // The second argument of MakeLabel marks the label as belonging to a shared setting, matching
    // the SharedProp of all four controls. The labels are written out again because the captions
    // given to Make are not what this form shows.
    form->addRow(MakeLabel(QStringLiteral("Округление налоговой суммы"), true), roundNds);
    form->addRow(MakeLabel(QStringLiteral("Расчет НДС"), true), nds);
    form->addRow(MakeLabel(QStringLiteral("Расчет коммерческой наценки"), true), nacen);
    form->addRow(MakeLabel(QStringLiteral("Глобальные правила округления:"), true), round);
    Column()->addLayout(form);
    // Shown as they always were; neither read nor saved.
    Add(Row(K::Text, "EditAkcizPercent", "Ставка акциза \n(в процентах к основной)", {}).Disable());
    Add(Row(K::Combo, "EditNDSGroupOut", "Налоговая группа товара в расходной накладной", {})
            .WithItems({"НДС продажи в приходной накладной", "НДС фактический в расходной накладной"})
            .Disable());
    Add(Row(K::Combo, "EditRoundSumma", "Округление суммы", {}).WithItems(rounding).Disable());
    Add(Row(K::Combo, "EditNDSGroup", "Принадлежность товара к налоговой  группе", {})
            .WithItems({"НДС продажи в приходе", "НДС фактический в накладной", "НДС прихода и расхода считаются отдельно"})
            .Obsolescent());
    Load();
}

namespace {
const QString kAdvanced = QStringLiteral("ADVANCED");
// A comment is stored under the same key as its variable but in a section of its own, so scripts
// reading the variables get the plain value.
const QString kAdvancedComments = QStringLiteral("ADVANCED_COMMENTS");

// The column order of name, value and comment is a contract with LoadVars and SaveVars, which
// address the cells by the numbers 0, 1 and 2.
QTableWidget* VarsGrid(const char* Name) {
    auto* g = new QTableWidget(0, 3);
    g->setObjectName(QString::fromLatin1(Name));
    g->setHorizontalHeaderLabels({QStringLiteral("Наименование"), QStringLiteral("Значение"), QStringLiteral("Комментарий")});
    g->horizontalHeader()->setStretchLastSection(true);
    g->setMinimumHeight(80);
    return g;
}

// A table cell that was never filled has no item and item() gives null, for example in a new row.
// Such a cell reads as empty text.
QString GeneralPagesCell(QTableWidget* G, int R, int C) {
    QTableWidgetItem* i = G->item(R, C);
    return i ? i->text() : QString();
}

void LoadVars(TCustomIniFile& Ini, QTableWidget* Grid) {
    TStringList names;
    // The rows come from the value section only. A comment whose key has no variable is not shown,
    // and SaveVars does not touch it either.
    Ini.ReadSection(kAdvanced, names);
    // Emptying the grid first lets the page load again without doubling its rows.
    Grid->setRowCount(0);
    for (int i = 0; i < names.Count(); ++i) {
        const QString n = names[i];
        const int r = Grid->rowCount();
        Grid->insertRow(r);
        // Only the shown name is cut; the lookups below use the full one. A stored name of 120
        // characters appears as its first 100, and the next save writes it under that short key
        // and deletes the long one.
        Grid->setItem(r, 0, new QTableWidgetItem(n.left(100)));
        Grid->setItem(r, 1, new QTableWidgetItem(Ini.ReadString(kAdvanced, n, {}).left(1000)));
        Grid->setItem(r, 2, new QTableWidgetItem(Ini.ReadString(kAdvancedComments, n, {}).left(1000)));
    }
}

// Every row into both sections; a name no row has any more leaves both.
void SaveVars(TCustomIniFile& Ini, QTableWidget* Grid) {
    TStringList names;
    // The names are taken before anything is written, so the set starts with exactly the keys that
    // existed before this save.
    Ini.ReadSection(kAdvanced, names);
    std::set<QString> gone;
    for (int i = 0; i < names.Count(); ++i) gone.insert(names[i]);
    for (int r = 0; r < Grid->rowCount(); ++r) {
        const QString n = GeneralPagesCell(Grid, r, 0).trimmed().left(100);
        // Skipping a row also leaves its old name in the set, so clearing the name of a stored
        // variable deletes it. If two rows carry the same name, the lower one is written last and
        // wins.
        if (n.isEmpty()) continue;  // a key needs a name
        Ini.WriteString(kAdvanced, n, GeneralPagesCell(Grid, r, 1).left(1000));
        Ini.WriteString(kAdvancedComments, n, GeneralPagesCell(Grid, r, 2).left(1000));
        // What remains after the loop is what the user removed or renamed. With A and B stored and
        // rows A and C in the grid, A and C are written, A is struck off and B is deleted from
        // both sections. A rename is therefore a write followed by a delete.
        gone.erase(n);
    }
    for (const QString& n : gone) {
        Ini.DeleteKey(kAdvanced, n);
        Ini.DeleteKey(kAdvancedComments, n);
    }
}
}  // namespace

TParamsFrameMainVArs::TParamsFrameMainVArs(QWidget* AOwner) : TKitPage(AOwner) {
    auto caption = [this](const char* Text, bool Shared) {
        QLabel* l = MakeLabel(QString::fromUtf8(Text), Shared);
        l->setWordWrap(true);
        return l;
    };
    GridAdvancedVars = VarsGrid("GridAdvancedVars");
    GridAdvancedVarsLocal = VarsGrid("GridAdvancedVarsLocal");
    // Builds one half of the splitter, a caption above its grid. It holds the caption lambda by
    // reference, which is fine only while both are used inside this constructor. The new widget
    // has no parent until the splitter takes it over.
    auto part = [&caption](const char* Text, bool Shared, QTableWidget* Grid) {
        auto* w = new QWidget;
        auto* v = new QVBoxLayout(w);
        v->setContentsMargins(0, 0, 0, 0);
        v->addWidget(caption(Text, Shared));
        v->addWidget(Grid);
        return w;
    };
    QWidget* upper = part("Список переменных, определяемых пользователем ГЛОБАЛЬНО в рамках подключения к одной базе\n"
                          "(могут быть использованы в скриптах и печатных формах через компоненту DBINIFile, секция 'Advanced':\n"
                          "DBIniFile.ReadString('Advanced','ПЕРЕМЕННАЯ','Значение по-умолчанию') )",
                          true, GridAdvancedVars);
    QWidget* lower = part("Список переменных, определяемых пользователем ЛОКАЛЬНО для данного рабочего места \n"
                          "(могут быть использованы в скриптах и печатных формах через компоненту AppINIFile, секция 'Advanced':\n"
                          "AppIniFile.ReadString('Advanced','ПЕРЕМЕННАЯ','Значение по-умолчанию') )",
                          false, GridAdvancedVarsLocal);
    Splitter1 = new QSplitter(Qt::Vertical);
    Splitter1->setObjectName(QStringLiteral("splitter1"));
    Splitter1->addWidget(upper);
    Splitter1->addWidget(lower);
    Splitter1->setMinimumHeight(420);
    // Only the height of the lower part is remembered. It is 300 when nothing is stored and at
    // least 100 otherwise, so a stored 40 opens as 100 and the local grid stays visible.
    const int height = std::max(100, AppIniFile()->ReadInteger(QStringLiteral("TParamsFrameMainVArs"), QStringLiteral("splitter1"), 300));
    // Qt fits these two numbers to the space available, so they act as proportions rather than
    // exact heights.
    Splitter1->setSizes({300, height});
    AddWidget(Splitter1);
    // The grids are not ordinary rows, so each joins the page's load and save as a step of its
    // own. Both use the same pair of functions and differ only in the store: shared here, this
    // workplace's own file in the next step.
    AddStep([this] { LoadVars(PagesSharedIni(), GridAdvancedVars); }, [this] { SaveVars(PagesSharedIni(), GridAdvancedVars); });
    AddStep([this] { LoadVars(*AppIniFile(), GridAdvancedVarsLocal); },
            [this] { SaveVars(*AppIniFile(), GridAdvancedVarsLocal); });
    Load();
}

// The splitter position is written when the page is destroyed and not in Save, so it is kept even
// if the user leaves without saving. The splitter still exists here, because child widgets are
// deleted later by the base destructor.
TParamsFrameMainVArs::~TParamsFrameMainVArs() {
    const QList<int> sizes = Splitter1->sizes();
    // A height of zero means the lower part is collapsed or was never laid out, and it must not
    // replace the remembered one. The settings file is checked as well, since the page may be
    // destroyed after it is gone. A height of 60 is stored as 100, the same minimum the
    // constructor applies.
    if (sizes.size() == 2 && sizes[1] > 0 && AppIniFile())
        AppIniFile()->WriteInteger(QStringLiteral("TParamsFrameMainVArs"), QStringLiteral("splitter1"), std::max(100, sizes[1]));
}

TParamsFrameNotifications::TParamsFrameNotifications(QWidget* AOwner) : TKitPage(AOwner) {
    // Both notification switches are local, so each workplace decides for itself.
    Add(Row(K::Check, "CheckShowNotify", "Отображать уведомления системы для данного рабочего места", LocalProp("ShowNotify")));
    Add(Row(K::Check, "CheckShowNotifyOnlyErrors", "Отображать только уведомления об ошибках или предупреждения",
            LocalProp("ShowNotifyOnlyErrors")));
    Load();
}
