// The script-list family, the goods and organisation references and the
// report pages: each list is a grid over one shared section whose variants
// a window offers as extra commands.
#include "settings_pages/DocumentPages.h"

#include "core/ClientDataSet.h"
#include "core/DataSetModel.h"
#include "core/Exceptions.h"
#include "core/gui/ParamsGrid.h"
#include "datamodule/DataModule.h"
#include "datamodule/DbVarsAccess.h"
#include "refbooks/RefElementOrgs.h"
#include "settings/MyDBIniFile.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSpinBox>
#include <QTableView>
#include <QToolButton>
#include <limits>

using K = TKitKind;

// Default tooltip of the script grids, used by AddScriptList when the caller gives no hint. It
// tells the user why a path has to work at every workplace: the lists sit in the shared store, so
// one stored file name serves them all, and $(SHAREDDIR) may stand for the common folder.
QString ScriptListHint() {
    return QStringLiteral(
        "Варианты списка появляются дополнительным меню у кнопки окна (или по горячей клавише).\n"
        "Имена файлов хранятся одни для всех рабочих мест, поэтому путь к скрипту должен быть\n"
        "доступен на каждом рабочем месте (можно использовать $(SHAREDDIR) - общий каталог).");
}

namespace {
// Titles and visible columns of a list after each load (the load builds the table anew).
void ShapeScriptList(QTableView* Grid, TScriptListColumns Columns) {
    // A grid without a data set has no fields to title, so shaping ends here and the grid is left
    // as it is.
    TClientDataSet* ds = ParamsGridDataSet(Grid);
    if (!ds) return;
    struct C {
        const char* Field;
        const char* Title;
    };
    // The name column belongs to every layout; the rest depends on Columns. File gives name and
    // value, FileHotKey gives name, value and hotkey, and Template gives name, value and HINT. The
    // order of this list does not move columns, since the code below only sets visibility and
    // titles.
    std::vector<C> shown{{"name", "Имя варианта"}};
    if (Columns == TScriptListColumns::Template) {
        // The same field "value" gets a wider title here, because a template variant may hold
        // settings as well as the name of a script.
        shown.push_back({"value", "Скрипт или настройки"});
        shown.push_back({"HINT", "Подсказка"});
    } else {
        shown.push_back({"value", "Файл-скрипт"});
        if (Columns == TScriptListColumns::FileHotKey) shown.push_back({"hotkey", "Гор.клав."});
    }
    // Hide everything first and show the chosen fields afterwards. Any other field of the
    // section's table then stays out of sight, whatever visibility it had after the load.
    for (int i = 0; i < ds->FieldCount(); ++i) ds->Fields(i)->Visible = false;
    for (const C& c : shown) {
        TField* f = ds->FieldByName(QString::fromLatin1(c.Field));
        f->Visible = true;
        // The titles are UTF-8 Russian text, while the field names above are plain ASCII; reading
        // a title as Latin-1 would turn each of its bytes into a separate character.
        f->DisplayLabel = QString::fromUtf8(c.Title);
    }
    // The data set goes to the model again after the visibility and titles are final, so that the
    // view is built from them. A grid whose model is of another class is skipped by the cast.
    if (auto* m = qobject_cast<TDataSetModel*>(Grid->model())) m->SetDataSet(ds);
    Grid->horizontalHeader()->setStretchLastSection(true);
    // Widths come after the model has its data set: a header has no section to resize until the
    // model has columns, and a model reset would bring the default widths back. The last column
    // takes whatever space is left over.
    Grid->setColumnWidth(0, 200);
}
}  // namespace

// Puts a caption and a grid into the page's column and adds one step to its load and save order.
// Nothing is read yet: the grid fills when the page calls Load, so call this before Load. The
// returned pointer lets a page keep the grid in a field of its own; the page's column holds the
// widget.
QTableView* AddScriptList(TKitPage* Page, const QString& Name, const QString& Caption, const QString& Section,
                          TScriptListColumns Columns, const QString& Hint) {
    // The caption is always made as that of a shared setting, because both halves of the step
    // below work on the shared store.
    Page->AddWidget(Page->MakeLabel(Caption, true));
    auto* grid = new QTableView;
    grid->setObjectName(Name);
    grid->setMinimumHeight(140);
    grid->setToolTip(Hint.isEmpty() ? ScriptListHint() : Hint);
    Page->AddWidget(grid);
    // Both functions run long after this one has returned, so Section and Columns are captured by
    // value. The grid is captured as a bare pointer and has to live as long as the page's steps.
    // The shared store is looked up on each run instead of being remembered. Load and save name
    // the same Section, so edited variants return to where they came from.
    Page->AddStep(
        [grid, Section, Columns] {
            LoadParamsGridFromIni(*PagesSharedIni().FIniFile(), Section, grid);
            ShapeScriptList(grid, Columns);
        },
        [grid, Section] { SaveParamsGridToIni(*PagesSharedIni().FIniFile(), Section, grid); });
    return grid;
}

// Adds the lists in the order given and loads once at the end, when all their steps are in place.
// The strings of Lists are converted here and not kept. Because Load runs inside this constructor,
// a list added in the body of a derived constructor would miss it; pages that mix a list with
// ordinary rows derive from TKitPage and call Load themselves.
TScriptListPage::TScriptListPage(QWidget* AOwner, std::initializer_list<TList> Lists) : TKitPage(AOwner) {
    for (const TList& l : Lists)
        AddScriptList(this, QString::fromLatin1(l.Name), QString::fromUtf8(l.Caption), QString::fromLatin1(l.Section),
                      l.Columns);
    Load();
}

using C = TScriptListColumns;

// This page and the similar ones below are pure data: object name, caption, section and columns,
// with an empty body. The section string is the place where the variants are stored, so changing
// it makes the page read another section and the variants already entered no longer show up.
TParamsFrameAccOper::TParamsFrameAccOper(QWidget* AOwner)
    : TScriptListPage(AOwner, {{"GridScripts", "Скрипты экспорта операции со счетами:", "export_accoper_scripts", C::File}}) {}
TParamsFrameDocsDefect::TParamsFrameDocsDefect(QWidget* AOwner)
    : TScriptListPage(AOwner, {{"GridScripts", "Скрипты импорта внутренних заявок со складов:", "import_preq_scripts", C::File}}) {}
TParamsFrameDocsManualDefect::TParamsFrameDocsManualDefect(QWidget* AOwner)
    : TScriptListPage(AOwner, {{"GridScripts", "Скрипты экспорта ручной дефектуры", "export_manual_defect_scripts", C::File}}) {}
// Two lists on one page need different object names, as Control finds a widget by that name.
// "GridScripts" may repeat between pages, because it has to be unique only within its own page.
TParamsFrameDocsInventoryScripts::TParamsFrameDocsInventoryScripts(QWidget* AOwner)
    : TScriptListPage(AOwner, {{"GridInventoryImport", "Скрипты импорта инвентаризаций", "importinventarscripts", C::File},
                               {"GridInventoryExport", "Скрипты экспорта инвентаризации", "exportinventarscripts", C::File}}) {}
// FileHotKey adds the hot key column to the grid, so a variant of this list can show its key
// beside the script file.
TParamsFrameReferencesGoodsOutPlan::TParamsFrameReferencesGoodsOutPlan(QWidget* AOwner)
    : TScriptListPage(AOwner, {{"GridScripts", "Скрипты автоматизации", "goods_out_plan_scripts", C::FileHotKey}}) {}
TParamsFrameReportsCrossInStoragesReasons::TParamsFrameReportsCrossInStoragesReasons(QWidget* AOwner)
    : TScriptListPage(AOwner, {{"GridScripts", "Скрипты для отчета:", "SumPRStorageUnitScriptsSection", C::File}}) {}
TParamsFrameReportsCrossOutStoragesReasons::TParamsFrameReportsCrossOutStoragesReasons(QWidget* AOwner)
    : TScriptListPage(AOwner, {{"GridScripts", "Скрипты для отчета:", "SumRSStorageUnitScriptsSection", C::File}}) {}
TParamsFrameReportsExportJournal::TParamsFrameReportsExportJournal(QWidget* AOwner)
    : TScriptListPage(AOwner, {{"GridScripts", "Скрипты автоматизации в журнале отпуска товаров",
                                "export_journaloutput_scripts", C::File}}) {}
TParamsFrameReportsAccMovement::TParamsFrameReportsAccMovement(QWidget* AOwner)
    : TScriptListPage(AOwner,
                      {{"GridScripts", "Скрипты автоматизации журналов расходов", "export_acc_movement_scripts", C::File}}) {}
TParamsFrameReportsExportPrihProd::TParamsFrameReportsExportPrihProd(QWidget* AOwner)
    : TScriptListPage(AOwner,
                      {{"GridScripts", "Скрипты автоматизации ведомости реализации", "export_prihprod_scripts", C::File}}) {}
TParamsFrameReportsInInvoicesScripts::TParamsFrameReportsInInvoicesScripts(QWidget* AOwner)
    : TScriptListPage(AOwner, {{"GridScripts", "Скрипты автоматизации  реестра приходных накладных", "in_invoices_auto_scripts",
                                C::File}}) {}
TParamsFrameReportsJournalIn::TParamsFrameReportsJournalIn(QWidget* AOwner)
    : TScriptListPage(AOwner,
                      {{"GridScripts", "Скрипты автоматизации журналов приходов", "export_journalinput_scripts", C::File}}) {}
TParamsFrameReportsOborot::TParamsFrameReportsOborot(QWidget* AOwner)
    : TScriptListPage(AOwner, {{"GridScripts", "Скрипты автоматизации формы \"оборотная ведомость\"", "export_oborot2_scripts",
                                C::FileHotKey}}) {}
TParamsFrameReportsOstat::TParamsFrameReportsOstat(QWidget* AOwner)
    : TScriptListPage(AOwner, {{"GridScripts", "Скрипты для формы \"Номенклатурные остатки\"", "ostatform_scripts",
                                C::FileHotKey}}) {}

namespace {
// A variable of the database through the data module.
TKitSetting DbVar(std::function<Variant(TDBVarsAccess&)> Read, std::function<void(TDBVarsAccess&, const Variant&)> Write,
                  const char* Name) {
    // Builds an accessor setting: Prop stays empty and IsSet holds through Read. Store is Shared,
    // which makes the kit underline the caption. DM() is called inside the functions, so making
    // the row does not touch the data module; loading and saving do. Keys records what may be
    // written, for example "db_vars/GOODS_REGISTRIES_AUTO".
    TKitSetting s;
    s.Store = TSettingStore::Shared;
    s.Read = [Read] { return Read(DM()->Vars()); };
    s.Write = [Write](const Variant& V) { Write(DM()->Vars(), V); };
    s.Keys << QStringLiteral("db_vars/") + QString::fromLatin1(Name);
    return s;
}
}  // namespace

// The order of the Add calls is the order on the page as well as the order in which Load reads and
// Save writes. The spin box is kept in a field because its limits change after Load and Save looks
// at its value.
TParamsFrameReferencesGoods::TParamsFrameReferencesGoods(QWidget* AOwner) : TKitPage(AOwner) {
    Add(Row(K::Check, "EditNeedUniqueArticle", "Проверять уникальность артикула в справочнике товаров при сохранении",
            SharedProp("NeedUniqueArticle")));
    Add(Row(K::Check, "CheckNeedUniqueNN",
            "Требовать уникальность символьного кода в справочнике товаров, а также создавать симв.код, если он не указан "
            "(требуется для совместимости с версией Orvanta-BDE в торговых точках)",
            SharedProp("NeedUniqueNN")));
    // The row holds a 64-bit ID, hence qint64 on reading and SettingAsInt64 on writing; 0 means
    // that no storage is chosen. The element class makes the edit pick from the organisations
    // directory.
    Add(Row(K::RefId, "EditGoodsPricesOnlyStorage",
            "Фильтрация цены и сроков годности в справочнике товаров только по складу\n"
            "(если заметно значительное замедление расчета остатков, и если у нас много торговых точек, \n"
            "то следует выбрать здесь какой-нибудь склад):",
            DbVar([](TDBVarsAccess& V) { return Variant(qint64(V.GOODS_PRICES_ONLY_STORAGE())); },
                  [](TDBVarsAccess& V, const Variant& X) { V.SetGOODS_PRICES_ONLY_STORAGE(SettingAsInt64(X)); },
                  "GOODS_PRICES_ONLY_STORAGE"))
            .WithElement(&tk5RefElementOrgs::staticMetaObject));
    // The stored value is the index of the item: 0 for FIFO, 1 for LIFO, 2 for the lowest price
    // and 3 for the highest. Reordering the items would change the meaning of values already
    // stored; a new one belongs at the end.
    Add(Row(K::Combo, "EditGoodsPricesCardsPriority", "Приоритет цен в справочнике товаров",
            DbVar([](TDBVarsAccess& V) { return Variant(V.GOODS_PRICES_CARDS_PRIORITY()); },
                  [](TDBVarsAccess& V, const Variant& X) { V.SetGOODS_PRICES_CARDS_PRIORITY(SettingAsInt(X)); },
                  "GOODS_PRICES_CARDS_PRIORITY"))
            .WithItems({"По первому приходу (FIFO)", "По последнему приходу (LIFO)", "По минимальной цене",
                        "По максимальной цене"}));
    // Starting from SharedProp keeps the store and the catalogue property on the row, while the
    // two functions below replace the plain reading and writing to convert between stored
    // milliseconds and shown seconds.
    TKitSetting interval = SharedProp("AutoRefreshGoodsInterval");
    // Integer division drops the part below a second: a stored 4500 shows as 4, and saving it
    // writes 4000.
    interval.Read = [] { return Variant(SettingAsInt(PagesSharedIni().GetProperty(QStringLiteral("AutoRefreshGoodsInterval"))) / 1000); };
    interval.Write = [](const Variant& V) {
        // The product is formed in 64 bits and then narrowed to int. The check at the top of Save
        // runs before this function, so a value that does not fit never reaches the cast there.
        PagesSharedIni().SetProperty(QStringLiteral("AutoRefreshGoodsInterval"), Variant(int(SettingAsInt64(V) * 1000)));
    };
    // The interval is read before its limits are set, as stored; shown in seconds.
    EditAutoRefreshGoodsInterval = static_cast<QSpinBox*>(
        Add(Row(K::Spin, "EditAutoRefreshGoodsInterval",
                "Интервал (сек) автоматического обновления справочника товаров \n"
                "(требуется для своевременного обновления остатков в справочнике)",
                interval)
                .WithRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max())));
    // The variable is a number shown as a flag: any value but 0 checks the box, and saving writes
    // exactly 1 or 0.
    Add(Row(K::Check, "EditGoodsRegistriesAuto",
            "Автоматически пересчитывать цены и сроки годности для справочника товаров (если убратьь эту опцию, то пересчет "
            "остатков сильно ускорится, но  цены и сроки годности в справочнике не будут выставлены в текущие значения, "
            "согласно настройкам приоритетов, и тогда восстанавливать их можно будет с помощью процедуры пересчета атрибутов "
            "справочников в меню \"Администратор\")",
            DbVar([](TDBVarsAccess& V) { return Variant(V.GOODS_REGISTRIES_AUTO() != 0); },
                  [](TDBVarsAccess& V, const Variant& X) { V.SetGOODS_REGISTRIES_AUTO(SettingAsBool(X) ? 1 : 0); },
                  "GOODS_REGISTRIES_AUTO")));
    // Stored as the item's index, 0 for the table on disk and 1 for the table in memory, so the
    // two items have to keep their order.
    Add(Row(K::Combo, "EditRefGoodsTableEngine", " Для отображения справочников товаров использовать движок: ",
            SharedProp("RefGoodsTableEngine"))
            .WithItems({"Таблица на диске (TDBF)",
                        "Таблица в памяти (TClientDataSet - большой расход памяти, использовать в случае проблем с TDBF)"}));
    Load();
    // Comes after Load, which needs the full int range to take the stored number unclamped.
    // Setting the limits moves a value outside them to the nearest one: a stored 30000 loads as 30
    // and becomes 10, and a stored 1000 loads as 1 and becomes 2. A later save writes the adjusted
    // value.
    EditAutoRefreshGoodsInterval->setRange(2, 10);
}

// Checks the interval before the base class writes anything, so a failure leaves all rows of the
// page unsaved instead of a part of them. With the limits 2..10 the product lies in 2000..10000;
// the check matters if the limits are widened. The largest value that fits is 2147483 seconds, as
// 2147484 * 1000 exceeds 2147483647.
void TParamsFrameReferencesGoods::Save() {
    const qint64 ms = qint64(EditAutoRefreshGoodsInterval->value()) * 1000;
    if (ms < std::numeric_limits<int>::min() || ms > std::numeric_limits<int>::max())
        throw Exception(QStringLiteral("Переполнение: интервал %1 сек. не помещается в целое число миллисекунд")
                            .arg(EditAutoRefreshGoodsInterval->value()));
    TKitPage::Save();
}

// Derives from TKitPage directly, since a script list, ordinary rows and a hand-made line have to
// be in place before the single Load at the end.
TParamsFrameReferencesOrgs::TParamsFrameReferencesOrgs(QWidget* AOwner) : TKitPage(AOwner) {
    GridOrgScripts = AddScriptList(this, QStringLiteral("GridScripts"), QStringLiteral("Скрипты для справочника организаций"),
                                   QStringLiteral("org_scripts"), TScriptListColumns::FileHotKey);
    Add(Row(K::Check, "CheckOrgsAutoCreateBarcode",
            "Штрихкоды (коды карт): генерировать автоматически из кода карты, если не определено.",
            DbVar([](TDBVarsAccess& V) { return Variant(V.ORGS_AUTO_CREATE_BARCODE()); },
                  [](TDBVarsAccess& V, const Variant& X) { V.SetORGS_AUTO_CREATE_BARCODE(SettingAsBool(X)); },
                  "ORGS_AUTO_CREATE_BARCODE")));
    // The next row is built with Make, which leaves the placing to the page, so its caption is
    // made here by hand and the row's own caption is empty. The flag true matches SharedProp of
    // that row and has to follow it if the setting moves to the local store.
    AddWidget(MakeLabel(QStringLiteral("имя скрипта или имя печ.формы \nанкеты клиента (в справочнике организаций)"), true));
    QWidget* edit = Make(Row(K::Text, "EditOrgsAnketaVarName", QString(), SharedProp("OrgsAnketaScript")));
    auto* line = new QHBoxLayout;
    // Stretch 1 gives the edit all the spare width, and the button keeps its natural size.
    line->addWidget(edit, 1);
    auto* more = new QToolButton;
    more->setObjectName(QStringLiteral("ButtonOrgsAnketaEdit"));
    more->setText(QStringLiteral("..."));
    more->setToolTip(QStringLiteral("Редактировать"));
    more->setEnabled(false);
    line->addWidget(more);
    // AddWidget takes widgets only, so the line of edit and button goes straight into the page's
    // column as a nested layout.
    Column()->addLayout(line);
    Load();
}

// Mixes two stores: the script list is shared by all workplaces, while the double-click reaction
// is a local property and its caption is not underlined. The reaction is stored as the item's
// index, 0 to open the document and 1 to select the row.
TParamsFrameReportsOutInvoices::TParamsFrameReportsOutInvoices(QWidget* AOwner) : TKitPage(AOwner) {
    GridScripts = AddScriptList(this, QStringLiteral("GridScripts"),
                                QStringLiteral("Скрипты автоматизации  реестра расходных накладных"),
                                QStringLiteral("out_invoices_auto_scripts"));
    Add(Row(K::Combo, "EditDBLClickFunc", "Реакция на двойной клик мышкой:", LocalProp("OutInvoicesListDblClickFunc"))
            .WithItems({"Открыть документ", "Выделить строку"}));
    Load();
}
