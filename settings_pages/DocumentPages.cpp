// The document pages: invoices in general, internal moves, current visitors,
// the batch choice window, contracts, services, waybills, inventory,
// defecture and requests.
#include "settings_pages/DocumentPages.h"

#include "core/Exceptions.h"
#include "cash/gui/SpeakForms.h"
#include "inventory/gui/InventarForm.h"
#include "refbooks/RefElementGoodsGroups.h"
#include "refbooks/gui/ComboEdit.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <limits>

using K = TKitKind;

namespace {
// An integer setting edited as digits: an empty edit stores EmptyValue, a
// stored value for which ShowEmpty holds is shown empty; a number beyond
// 32 bits ends the save pass.
TKitSetting EmptyAs(TKitSetting S, int EmptyValue, std::function<bool(int)> ShowEmpty, const QString& Caption) {
    // The original setting is copied before Read and Write are replaced. The new functions work
    // through this copy; if they went through S they would end up calling themselves.
    const TKitSetting base = S;
    S.Read = [base, ShowEmpty] {
        // The source is chosen in a fixed order: the setting's own Read if it has one, and only
        // otherwise the local or shared store named by Store. Write follows the same order, so a
        // value is read from the place it is written to.
        const int v = base.Read                              ? SettingAsInt(base.Read())
                      : base.Store == TSettingStore::Local ? SettingAsInt(AppIniFile()->GetProperty(base.Prop))
                                                           : SettingAsInt(PagesSharedIni().GetProperty(base.Prop));
        // With Negative as ShowEmpty, a stored -1 or -5 appears as an empty edit and 0 as "0".
        // Writing that empty edit stores EmptyValue, so a stored -5 becomes -1 once it is written
        // back.
        return Variant(ShowEmpty(v) ? QString() : QString::number(v));
    };
    S.Write = [base, EmptyValue, Caption](const Variant& V) {
        const QString t = SettingAsStr(V).trimmed();
        // Starts as EmptyValue, so text that is empty or consists of spaces skips the parsing and
        // stores that value.
        int n = EmptyValue;
        if (!t.isEmpty()) {
            bool ok = false;
            // Parsing in 64 bits lets the range be tested before narrowing: 3000000000 parses,
            // exceeds 2147483647 and is refused instead of wrapping round. Text too long even for
            // 64 bits, or not a number, clears ok and ends in the same exception. Nothing has been
            // written for this setting at that point.
            const qlonglong v = t.toLongLong(&ok);
            if (!ok || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
                throw Exception(QStringLiteral("\"%1\": значение \"%2\" вне допустимого диапазона целых чисел").arg(Caption.trimmed(), t));
            n = int(v);
        }
        // An own Write takes precedence over Store, the counterpart of the choice made in Read.
        // The contracts page depends on this.
        if (base.Write) return base.Write(Variant(n));
        if (base.Store == TSettingStore::Local) return AppIniFile()->SetProperty(base.Prop, Variant(n));
        PagesSharedIni().SetProperty(base.Prop, Variant(n));
    };
    // Store and Prop are handed back as they came; only the two functions have changed.
    return S;
}
// The caption is converted once and used twice, as the label of the row and inside the exception
// text, so a refused number can be traced to its edit.
TKitRow EmptyAsRow(const char* Name, const char* Caption, TKitSetting S, int EmptyValue, std::function<bool(int)> ShowEmpty) {
    const QString caption = QString::fromUtf8(Caption);
    return Row(K::Digits, Name, caption, EmptyAs(std::move(S), EmptyValue, std::move(ShowEmpty), caption));
}
// For settings where any number below zero means "not set"; 0 remains a visible value.
bool Negative(int V) { return V < 0; }
// Stricter than Negative: only -1 counts as empty, so a stored -2 would be shown as a number.
bool MinusOne(int V) { return V == -1; }

// Holds the one sound player shared by the inventory pages, created on first use and empty until
// SetInventarSoundPlayer fills it. It returns a reference, so the same function serves for setting
// and for reading.
std::function<void(const TInventarSound&)>& soundPlayer() {
    static std::function<void(const TInventarSound&)> p;
    return p;
}
}  // namespace

// ---- reasons by ID or by code

namespace {
// The reason's ID for a stored text: the text itself when it is an ID of
// the directory, else the ID of the reason of that code; 0 when neither.
int64_t ReasonIdFromStored(const QString& Stored) {
    const QString t = Stored.trimmed();
    // An empty setting means no reason is chosen, and it is answered without a lookup in the
    // directory.
    if (t.isEmpty()) return 0;
    Tk5RefElementDocReasons el;
    bool numeric = false;
    // Only the flag is of interest here. Digits may be an ID or a code made of digits, so a number
    // still has to be checked against the directory.
    t.toLongLong(&numeric);
    if (numeric) {
        // An exception from the ID check is treated like the answer "no such ID": the search goes
        // on by code, and the page can still be filled.
        try {
            if (el.IsValidID(t)) return t.toLongLong();
        } catch (const Exception&) {
        }
    }
    // Reached by text that is not a number and by numbers that are not IDs. For a stored "15",
    // reason number 15 wins if it exists; otherwise the reason whose CODE is "15" is taken.
    if (el.Locate(QStringLiteral("CODE"), Variant(t))) return el.ID().toLongLong();
    return 0;
}
}  // namespace

// Adds a chooser of document reasons over a shared setting that may hold either an ID or a code.
// Reading resolves both to an ID through ReasonIdFromStored, while writing stores the ID. A
// setting that held a code therefore holds an ID after it has been written once.
QWidget* AddReasonChooser(TKitPage* Page, const QString& Name, const QString& Caption, const char* Prop, const QString& Filter) {
    TKitSetting s = SharedProp(Prop);
    // A copy for the two functions below, which outlive this call and so must own the property's
    // name.
    const QString prop = s.Prop;
    s.Read = [prop] { return Variant(qint64(ReasonIdFromStored(SettingAsStr(PagesSharedIni().GetProperty(prop))))); };
    // No choice arrives as 0 and is stored as empty text, not as "0". ReasonIdFromStored answers
    // empty text with 0 straight away, whereas "0" would be looked up as an ID and then as a code.
    s.Write = [prop](const Variant& V) {
        const int64_t id = SettingAsInt64(V);
        PagesSharedIni().SetProperty(prop, Variant(id ? QString::number(id) : QString()));
    };
    return Page->Add(Row(K::RefId, Name, Caption, s).WithElement(&Tk5RefElementDocReasons::staticMetaObject, Filter));
}

// ---- pages

TParamsFrameDocsInvoices::TParamsFrameDocsInvoices(QWidget* AOwner) : TKitPage(AOwner) {
    // One file filter serves the four script rows of the page.
    const QString filter = CashScriptFileFilter();
    // These names are what a script's author has to go by; the page only displays them. If the
    // variables given to the scripts change, this text has to be changed with them.
    const QString varsHint = QStringLiteral(
        "Скрипту доступны переменные: VArInvoiceType (0 - приход, 1 - расход), VarIsInInvoice, VarIsOutInvoice,\n"
        "VARID (накладная), VARID_STORAGE, VARForm (окно накладной).\n"
        "Скрипт может вернуть VARDATE, VARTIME, VARNUMBER_DOC, VARAdvInfo_XX (XX - идентификатор доп.поля),\n"
        "они будут приняты в накладную, если скрипт установит VarNeedChangeParams в true.");
    // Extends the common text, so the print script's hint shows both the invoice variables and the
    // printing ones. The row for the script after a cash receipt has no hint.
    const QString printHint = varsHint + QStringLiteral(
        "\nПри печати: VarPacketPrinting (0 - одиночная печать, больше 0 - пакетная), VarRepoManager (менеджер отчетов),\n"
        "VarSender (объект отчета); VarNeedSave = true сохраняет накладную сразу после печати.");
    Add(Row(K::Check, "CheckInOrgAdv", "Поставщик - вставить поле \"Договор\" в доп. строку", SharedProp("CheckInOrgAdv")));
    Add(Row(K::Check, "CheckOutOrgAdv", "Покупатель - вставить поле \"Договор\" в доп.строку", SharedProp("CheckOutOrgAdv")));
    Add(Row(K::File, "EditScriptInInvoiceAfterSave", "Скрипт, исполняемый после сохранения приходной накладной:",
            SharedProp("ScriptInInvoiceAfterSave"))
            .WithFilter(filter)
            .WithHint(varsHint));
    Add(Row(K::File, "EditScriptOutInvoiceAfterSave", "Скрипт, исполняемый после сохранения расходной накладной:",
            SharedProp("ScriptOutInvoiceAfterSave"))
            .WithFilter(filter)
            .WithHint(varsHint));
    Add(Row(K::File, "EditScriptInvoiceAfterPrint", "Скрипт, исполняемый после печати накладной:",
            SharedProp("ScriptInvoiceAfterPrint"))
            .WithFilter(filter)
            .WithHint(printHint));
    Add(Row(K::File, "EditScriptInvoiceAfterPrintCash", "Скрипт, исполняемый после печати чека в накладной:",
            SharedProp("ScriptInvoiceAfterPrintCash"))
            .WithFilter(filter));
    Add(Row(K::Check, "CheckInInvoicesNoDefaultDocReason", "При создании приходной накладной основание по-умолчанию - пусто",
            SharedProp("InInvoicesNoDefaultDocReason")));
    Add(Row(K::Check, "CheckOutInvoicesNoDefaultDocReason", "При создании расходной накладной основание по-умолчанию - пусто",
            SharedProp("OutInvoicesNoDefaultDocReason")));
    // An empty edit stores -1, and any negative value is shown empty. That keeps "no rate given"
    // apart from a rate of 0, which is shown as "0".
    Add(EmptyAsRow("EditNDSOut", "- ставка НДС в ценах продажи", SharedProp("NDSValueOut"), -1, Negative));
    // The rules are stored as typed; nothing on this page checks their form. By the hint,
    // "20=22;10,18=20" turns a rate of 20 into 22, and both 10 and 18 into 20.
    Add(Row(K::Text, "EditFixNDSOut", "Правила переопределения НДС продажи:", SharedProp("FixNDSOut"))
            .WithHint(QStringLiteral("Правила разделяются знаком \";\", правило записывается через \"=\",\n"
                                     "несколько ставок через запятую слева дают одно правило для всех них.\n"
                                     "Например: 20=22;10,18=20")));
    auto* print = new QCheckBox(QStringLiteral("Печать накладной и др. форм документа разрешить только после сохранения (disabled)"));
    print->setObjectName(QStringLiteral("CheckPrintOnlyAfterSave"));
    print->setEnabled(false);
    AddWidget(print);
    Load();
}

// The rows are all over shared settings and independent of one another: no choice here enables or
// disables another control.
TParamsFrameDocsInvoicesPerebros::TParamsFrameDocsInvoicesPerebros(QWidget* AOwner) : TKitPage(AOwner) {
    Add(Row(K::Combo, "CheckP2P", "Генерация парных накладных для перебросов:", SharedProp("P2PType"))
            .WithItems({"Проверки производятся вручную (запроса нет)", "Запрашивать проверку пар",
                        "Проверка автоматическая (без запроса)"}));
    Add(Row(K::Check, "CheckGenerateInInvoicesForExternalDocReasons",
            "Генерировать приходы для расходных накладных по внешним основаниям на собственные склады (торговые точки)",
            SharedProp("GenerateInInvoicesForExternalDocReasons")));
    // This refines the check above it, which turns on the generating of incoming invoices. It is
    // stored by itself, so it keeps its state while the other is off.
    Add(Row(K::Check, "CheckGenerateInInvoicesForExternalDocReasonsWithoutParamDialog",
            "Не запрашивать параметры для приходных накладных (брать в полном соответствии с расходной накладной)",
            SharedProp("GenerateInInvoicesForExternalDocReasonsWithoutParamDialog")));
    // The two price checks compare different pairs and may both be on: this one sets the transfer
    // price in the outgoing invoice against the selling price in the incoming one, the next sets
    // the incoming price against the purchase price.
    Add(Row(K::Check, "CheckPerebrosEquCens",
            "В приходе по перебросу отслеживать: \n\"цена переброса в расходе = цена продажи в приходе\"",
            SharedProp("PerebrosEquCens")));
    Add(Row(K::Check, "CheckPerebrosPostCens", "В приходе по перебросу отслеживать: \n\"цена прихода = цене закупки\"",
            SharedProp("PerebrosPostCens")));
    Load();
}

// Saves to both stores: the refresh interval is a local setting, the six warning flags are shared.
TParamsFrameDocCurrentVisitors::TParamsFrameDocCurrentVisitors(QWidget* AOwner) : TKitPage(AOwner) {
    // The value is in seconds. 0 turns the refresh off, and the upper limit of 86400 is 24 hours.
    Add(Row(K::Spin, "EditCurrentVisitorsAutoRefreshInterval",
            "Интервал (сек) автоматического обновления списка текущих посетителей (0 - отключить). Требуется лишь, если не "
            "срабатывают уведомления сервера об изменениях.",
            LocalProp("CurrentVisitorsAutoRefreshInterval"))
            .WithRange(0, 86400));
    struct F {
        const char* Name;
        const char* Caption;
        const char* Prop;
    };
    // Three conditions, no active contract, a debt and an overdue debt, come with two flags each,
    // one for a pop-up and one for a dialog. The flags are separate, so a condition can have both,
    // one or neither.
    static const F flags[] = {
        {"CheckCurrentVisiterNoContractsHint",
         "При отсутствии активных договоров общего плана (без спецификаций) вывести всплывающее окно с предупреждением",
         "CurrentVisiterNoContractsHint"},
        {"CheckCurrentVisiterNoContractsDialog",
         "При отсутствии активных договоров общего плана (без спецификаций) вывести диалоговое окно",
         "CurrentVisiterNoContractsDialog"},
        {"CheckCurrentVisiterBalanceHint", "При наличии задолженности вывести всплывающее окно с предупреждением",
         "CurrentVisiterBalanceHint"},
        {"CheckCurrentVisiterBalanceDialog", "При наличии задолженности вывести диалоговое окно", "CurrentVisiterBalanceDialog"},
        {"CheckCurrentVisiterPayDeadlineHint", "При наличии ПРОСРОЧЕННОЙ задолженности вывести всплывающее окно с предупреждением",
         "CurrentVisiterPayDeadlineHint"},
        {"CheckCurrentVisiterPayDeadlineDialog", "При наличии ПРОСРОЧЕННОЙ задолженности  вывести диалоговое окно",
         "CurrentVisiterPayDeadlineDialog"},
    };
    for (const F& f : flags) Add(Row(K::Check, f.Name, QString::fromUtf8(f.Caption), SharedProp(f.Prop)));
    Load();
}

// Two shared choices for the card window: which key confirms, and whether the quantity may be left
// out. In the first variant of the second choice an omitted quantity counts as 1.
TParamsFrameDocGetNNKol::TParamsFrameDocGetNNKol(QWidget* AOwner) : TKitPage(AOwner) {
    Add(Row(K::Combo, "EditChooseCardShortCut", "Горячая клавиша подтверждения выбора:", SharedProp("ChooseCardShortCut"))
            .WithItems({"Нажатие клавиши ENTER", "Нажатие клавиши \"Пробел\""}));
    Add(Row(K::Combo, "EditChooseCardOne", "Автовыбор одной единицы:", SharedProp("ChooseCardOne"))
            .WithItems({"Разрешено не указывать количество (по-умолчанию =1)", "Обязательно должно быть указано количество"}));
    Load();
}

TParamsFrameDocsContractsOut::TParamsFrameDocsContractsOut(QWidget* AOwner) : TKitPage(AOwner) {
    // The scripts are a list of their own under the key "export_contractsout_scripts", apart from
    // the single values below.
    AddScriptList(this, QStringLiteral("GridScripts"), QStringLiteral("Скрипты экспорта реестра договоров с покупателями:"),
                  QStringLiteral("export_contractsout_scripts"));
    // Plain captions: the page has always shown them so, though the values are shared.
    auto plain = [](TKitSetting S) {
        S.Store = TSettingStore::Local;  // the caption only; the value goes to the shared store below
        return S;
    };
    // Gives the setting its own Read and Write, bound to the shared store. EmptyAs prefers these
    // to Store, so plain may afterwards mark the setting as local without moving the value. With
    // SharedProp alone, whether the number went to the shared store could depend on the mark that
    // plain changes.
    auto shared = [](const char* Prop) {
        TKitSetting s = SharedProp(Prop);
        const QString p = s.Prop;
        s.Read = [p] { return PagesSharedIni().GetProperty(p); };
        s.Write = [p](const Variant& V) { PagesSharedIni().SetProperty(p, V); };
        return s;
    };
    // The wrapping works from the inside out: shared binds the value to the shared store, plain
    // changes the mark that affects the caption, and EmptyAsRow adds the handling of the empty
    // edit on top. An empty edit stores -1 here and in the next two rows.
    Add(EmptyAsRow("EditOutOrgsContractsDefaultDaysSleep", "количество дней заморозки по-умолчанию",
                   plain(shared("OutOrgsContractsDefaultDaysSleep")), -1, Negative));
    Add(EmptyAsRow("EditOutOrgsContractsMaxCountSleep", "максимальное количество заморозок на один документ",
                   plain(shared("OutOrgsContractsMaxCountSleep")), -1, Negative));
    Add(EmptyAsRow("EditOutOrgsContractsMaxDaysSleep", "максимальное количество дней заморозки на один документ",
                   plain(shared("OutOrgsContractsMaxDaysSleep")), -1, Negative));
    // Here an empty edit stores 0 and any value up to 0 is shown empty, so 0 and "not set" are the
    // same thing. In the rows above, 0 is a value of its own and is displayed.
    Add(EmptyAsRow("EditOutOrgsContractsMinDaysSleep", "минимальное количество дней заморозки на один документ",
                   plain(shared("OutOrgsContractsMinDaysSleep")), 0, [](int V) { return V <= 0; }));
    // Only -1 stands for an empty edit, so a term of 0 days is kept and shown as "0".
    Add(EmptyAsRow("EditOutOrgsContractsDefaultDaysPayDeadline", "срок оплаты  договора по-умолчанию",
                   plain(shared("OutOrgsContractsDefaultDaysPayDeadline")), -1, MinusOne));
    Load();
}

// An empty edit means that no payment term is inserted and is stored as -1. A 0 is a real entry
// and comes back as "0", which is why MinusOne is used and not a test for values up to zero.
TParamsFrameDocsServiceJobs::TParamsFrameDocsServiceJobs(QWidget* AOwner) : TKitPage(AOwner) {
    Add(EmptyAsRow("EditServiceJobsDefaultDaysPayDeadline",
                   "срок оплаты  договора по-умолчанию в днях  (пусто - не вставлять срок оплаты)",
                   SharedProp("ServiceJobsDefaultDaysPayDeadline"), -1, MinusOne));
    Load();
}

// The settings are numbered: index 0 is the invoice as a whole, 1 to 3 are the calculation groups.
// Counts and header fields exist for 0 to 3, group templates for 1 to 3 only. The controls are
// made first and laid out afterwards, as two separate passes.
TParamsFrameDocsWayBills::TParamsFrameDocsWayBills(QWidget* AOwner) : TKitPage(AOwner) {
    // Returns the setting for one group. The number is captured by value, so the accessors keep it
    // after this call has ended; for group 2 the key is "common/WayBillsGr2".
    auto gr = [](int I) {
        return SharedAt([I](TMyDBIniFile& F) { return Variant(F.WayBillsGr(I)); },
                        [I](TMyDBIniFile& F, const Variant& V) { F.SetWayBillsGr(I, SettingAsStr(V)); },
                        {QStringLiteral("common/WayBillsGr%1").arg(I)});
    };
    // The same pattern for the flag that takes the number of packages from the invoice's contents.
    // Index 0 is valid here and stands for the total.
    auto cnt = [](int I) {
        return SharedAt([I](TMyDBIniFile& F) { return Variant(F.WayBillsUseCnt(I)); },
                        [I](TMyDBIniFile& F, const Variant& V) { F.SetWayBillsUseCnt(I, SettingAsBool(V)); },
                        {QStringLiteral("common/WayBillsUseCnt%1").arg(I)});
    };
    // Holds the name of an additional field of the invoice header as text, again for 0 to 3.
    auto adv = [](int I) {
        return SharedAt([I](TMyDBIniFile& F) { return Variant(F.WayBillsUseCntFromAdvField(I)); },
                        [I](TMyDBIniFile& F, const Variant& V) { F.SetWayBillsUseCntFromAdvField(I, SettingAsStr(V)); },
                        {QStringLiteral("common/WayBillsUseCntFromAdvField%1").arg(I)});
    };
    const QString grHint = QStringLiteral("Код товара или шаблон группы товаров, через знак \"%\",\n"
                                          "используемых при расчете сумм и количеств мест по группам");
    const char* const cntCaptions[] = {"Общее кол-во мест - брать из состава накладной", "Кол-во мест гр1. - брать из состава накладной",
                                       "Кол-во мест гр2.- брать из состава накладной", "Кол-во мест гр3.- брать из состава накладной"};
    // The names are listed and not built from the index, because their letter case differs:
    // "EditWayBillsUseCnt1" stands next to "EditWayBillsUseCNT2". The position in the array is the
    // index of the setting.
    const char* const cntNames[] = {"EditWayBillsUseCNT", "EditWayBillsUseCnt1", "EditWayBillsUseCNT2", "EditWayBillsUseCNT3"};
    const char* const advNames[] = {"EditWayBillsUseCNTFromAdvField", "EditWayBillsUseCNTFromAdvField1",
                                    "EditWayBillsUseCNTFromAdvField2", "EditWayBillsUseCNTFromAdvField3"};
    const QString advCaption = QStringLiteral("- брать из шапки накладной (имя доп.поля в шапке)");
    // Made in the order of saving, placed in the order of the page.
    QWidget* grW[4] = {};
    QWidget* cntW[4] = {};
    QWidget* advW[4] = {};
    // Starts at 1, so grW[0] stays null. The layout below uses grW[i] only for i above 0 and must
    // go on doing so.
    for (int i = 1; i <= 3; ++i)
        grW[i] = Make(Row(K::Text, QStringLiteral("EditWayBillsGr%1").arg(i), QStringLiteral("-расчетная группа %1").arg(i), gr(i))
                          .WithHint(grHint));
    for (int i = 0; i <= 3; ++i)
        cntW[i] = Make(Row(K::Check, cntNames[i], QString::fromUtf8(cntCaptions[i]), cnt(i)));
    // Made between the flags and the header fields although it stands at the top of the page; its
    // place in the grid is decided further down.
    QWidget* filter = Make(Row(K::Combo, "EditWayBillsInvoicesTypes", "- фильтрация документов", SharedProp("WayBillsInvoicesTypes"))
                               .WithItems({"Приходные накладные", "Расходные накладные", "Все типы накладных"}));
    for (int i = 0; i <= 3; ++i) advW[i] = Make(Row(K::Text, advNames[i], advCaption, adv(i)));
    QWidget* order = Make(Row(K::Check, "CheckBoxWaybillsAutoOrder",
                              "Автоматическая сортировка накладных по точке отправки при вставке накладных и доп. заданий в путевой лист",
                              SharedProp("WayBillsAutoOrder")));
    auto* grid = new QGridLayout;
    // The next free grid row. Where a label and a control share a line, the label uses r and the
    // control r++, so the line is counted once. The filter takes row 0 and the order check row 1;
    // the total takes rows 2 and 3, the bold heading row 4, group 1 rows 5 to 7, group 2 rows 8 to
    // 10 and group 3 rows 11 to 13.
    int r = 0;
    grid->addWidget(MakeLabel(QStringLiteral("- фильтрация документов"), true), r, 0);
    grid->addWidget(filter, r++, 1);
    grid->addWidget(order, r++, 0, 1, 2);
    for (int i = 0; i <= 3; ++i) {
        // The heading goes in once, before group 1, and so parts the total at index 0 from the
        // three groups.
        if (i == 1) {
            QLabel* h = MakeLabel(QStringLiteral("Дополнительные расчеты по товарным группам:"), false);
            QFont f = h->font();
            f.setBold(true);
            h->setFont(f);
            grid->addWidget(h, r++, 0, 1, 2);
        }
        // The total has no group template, so it takes two lines where a group takes three.
        if (i > 0) {
            grid->addWidget(MakeLabel(QStringLiteral("-расчетная группа %1").arg(i), true), r, 0);
            grid->addWidget(grW[i], r++, 1);
        }
        grid->addWidget(cntW[i], r++, 0, 1, 2);
        grid->addWidget(MakeLabel(advCaption, true), r, 0);
        grid->addWidget(advW[i], r++, 1);
    }
    Column()->addLayout(grid);
    Load();
}

// Replaces the player for every inventory page at once. An empty function brings back the built-in
// sounds, since BtnSoundTestClick tests the player before using it.
void SetInventarSoundPlayer(std::function<void(const TInventarSound&)> Player) { soundPlayer() = std::move(Player); }

TParamsFrameDocsInventory::TParamsFrameDocsInventory(QWidget* AOwner) : TKitPage(AOwner) {
    auto* box = new QGroupBox(QStringLiteral("Реакция на остаток больше расчетного (излишки):"));
    auto* v = new QVBoxLayout(box);
    SoundInventarWindows = new QRadioButton(QStringLiteral("Звук Windows"));
    SoundInventarWindows->setObjectName(QStringLiteral("SoundInventarWindows"));
    SoundInventarSpeaker = new QRadioButton(QStringLiteral("Системный динамик"));
    SoundInventarSpeaker->setObjectName(QStringLiteral("SoundInventarSpeaker"));
    InventarMinusDenied = new QRadioButton(QStringLiteral("Запретить"));
    InventarMinusDenied->setObjectName(QStringLiteral("InventarMinusDenied"));
    // The group makes the three buttons exclusive, so the loading step has to check just one of
    // them and the others clear themselves. It is a child of the box and goes away with it.
    auto* group = new QButtonGroup(box);
    for (QRadioButton* b : {SoundInventarWindows, SoundInventarSpeaker, InventarMinusDenied}) group->addButton(b);
    // Step 1: the reaction as 1 (system sound), 0 (speaker) or 2 (refuse);
    // then the speaker's two numbers and the system sound's choice.
    AddStep(
        [this] {
            // Any stored number other than 1 and 0 selects the refusing button, so one of the
            // three is checked after loading whatever the setting holds.
            const int i = SettingAsInt(AppIniFile()->GetProperty(QStringLiteral("InventarIndex")));
            (i == 1 ? SoundInventarWindows : i == 0 ? SoundInventarSpeaker : InventarMinusDenied)->setChecked(true);
        },
        [this] {
            // The reverse of the loading step; the two must use the same numbers, and so must
            // BtnSoundTestClick.
            AppIniFile()->SetProperty(QStringLiteral("InventarIndex"),
                                      Variant(SoundInventarWindows->isChecked() ? 1 : SoundInventarSpeaker->isChecked() ? 0 : 2));
        });
    QWidget* hz = Make(Row(K::Int, "SoundInventarSpeakerHz", QStringLiteral("частота (гц)"), LocalProp("InventarSpeakerHz")));
    QWidget* ms = Make(Row(K::Int, "SoundInventarSpeakerMs", QStringLiteral("длительность (мс)"), LocalProp("InventarSpeakerMs")));
    // The order of the items carries meaning: the test button passes the current index on as the
    // number of the sound, from 0 for the plain beep to 5 for information. New items belong at the
    // end.
    QWidget* windowsN = Make(Row(K::Combo, "SoundInventarWindowsN", QString(), LocalProp("InventarWindowsN"))
                                 .WithItems({"Простой биип", "Ok", "Ошибка, предупреждение, стоп", "Вопрос",
                                             "Восклицание, предупреждение", "Информация"}));
    auto* l1 = new QHBoxLayout;
    l1->addWidget(SoundInventarWindows);
    l1->addWidget(windowsN);
    l1->addStretch();
    v->addLayout(l1);
    auto* l2 = new QHBoxLayout;
    l2->addWidget(SoundInventarSpeaker);
    l2->addWidget(new QLabel(QStringLiteral("частота (гц)")));
    l2->addWidget(hz);
    l2->addWidget(new QLabel(QStringLiteral("длительность (мс)")));
    l2->addWidget(ms);
    l2->addStretch();
    v->addLayout(l2);
    v->addWidget(InventarMinusDenied);
    BtnSoundTest = new QPushButton(QStringLiteral("тест звука"));
    BtnSoundTest->setObjectName(QStringLiteral("BtnSoundTest"));
    connect(BtnSoundTest, &QPushButton::clicked, this, [this] { BtnSoundTestClick(); });
    v->addWidget(BtnSoundTest, 0, Qt::AlignLeft);
    AddWidget(box);
    Add(Row(K::Check, "CheckInventarFindInVedom", "Штрихкод: осуществлять поиск штрихкода в ведомости",
            SharedProp("InventarFindInVedom")));
    Add(Row(K::Check, "CheckInventarCanAddBarCode", "Штрихкод: если не найдено в ведомости, то произвести поиск в картотеке",
            SharedProp("InventarCanAddBarcode")));
    // The last stage of a search that widens by steps: the inventory sheet, then the card file,
    // then the barcode register. This choice decides whether the last stage is skipped, proposes
    // its find or inserts it unasked.
    Add(Row(K::Combo, "EditInventarCanAddBarCodeFromRef",
            "Поиск в реестре штрихкодов и вставка в инвентарку, если не найдено в ведомости и в картотеке:",
            SharedProp("InventarCanAddBarcodeFromRef"))
            .WithItems({"Не искать", "Искать и предлагать вставить", "Вставлять автоматом, если найдено"}));
    Add(Row(K::Check, "CheckInventarAutoGetProducer",
            "Прямая вставка товара в инвентарку: предлагать добавить производителя\nсразу после вставки кода товара",
            SharedProp("InventarAutoGetProducer")));
    Add(Row(K::Check, "CheckInventarZakupInPR", "Генерация излишков - использовать в качестве приходной цены цену закупки",
            SharedProp("InventarZakupINPR")));
    // Surpluses lead to incoming invoices and shortages to outgoing ones, so there are two
    // choosers, each with the filter for its own direction. Both accept a stored ID or code.
    AddReasonChooser(this, QStringLiteral("EditInventarPrOsnov"),
                     QStringLiteral("Основание для приходных накладных по результатам инвентаризации:"), "InventarPROsnov",
                     QStringLiteral("FilterIsInDocReason"));
    AddReasonChooser(this, QStringLiteral("EditInventarRSOsnov"),
                     QStringLiteral("Основание для расходных накладных по результатам инвентаризации:"), "InventarrsOsnov",
                     QStringLiteral("FilterIsOutDocReason"));
    Load();
}

// Plays what the controls show at the moment, not what is stored, so a sound can be tried before
// the settings are saved.
void TParamsFrameDocsInventory::BtnSoundTestClick() {
    TInventarSound s;
    // The same numbers as in the page's first step: 1 system sound, 0 speaker, 2 refuse.
    s.Reaction = SoundInventarWindows->isChecked() ? 1 : SoundInventarSpeaker->isChecked() ? 0 : 2;
    if (s.Reaction == 2) return;  // "Запретить": nothing plays
    // The casts are unchecked, so the names and kinds must match the rows made in the constructor:
    // a combo box for the sound, line edits for the two numbers. Changing the kind of one of those
    // rows means changing its cast here.
    s.WindowsN = static_cast<QComboBox*>(Control(QStringLiteral("SoundInventarWindowsN")))->currentIndex();
    // toInt gives 0 for an empty or unreadable text, so an empty edit is passed on as 0 Hz, and
    // likewise as 0 ms below.
    s.Hz = static_cast<QLineEdit*>(Control(QStringLiteral("SoundInventarSpeakerHz")))->text().trimmed().toInt();
    s.Ms = static_cast<QLineEdit*>(Control(QStringLiteral("SoundInventarSpeakerMs")))->text().trimmed().toInt();
    // An installed player takes over completely: it gets the whole description of the sound, and
    // the built-in way below is not used.
    if (soundPlayer()) return soundPlayer()(s);
    PlayInventarSound(s.Reaction, s.WindowsN, s.Hz, s.Ms, [](const QString& File) { PlaySoundFile(File, false, false, false); });
}

// A single shared text, stored as typed; the page does not check that it names an existing script
// or command.
TParamsFrameDocsDefecture::TParamsFrameDocsDefecture(QWidget* AOwner) : TKitPage(AOwner) {
    Add(Row(K::Text, "EditIntegrationExtDefectScript", "Командная строка, скрипт", SharedProp("IntegrationExtDefectScript")));
    Load();
}

// Two scripts with different roles. The standard one stands in for contractors that have no script
// of their own; the additional one runs after whichever of the two was used.
TParamsFrameDocsExportPreq::TParamsFrameDocsExportPreq(QWidget* AOwner) : TKitPage(AOwner) {
    Add(Row(K::File, "EditExport_out_preq_filename",
            "Стандартнй скрипт экспорта заявок поставщикам \n(для контрагентов, где не указан свой вариант):",
            SharedProp("ExportOutPreqFilename"))
            .WithFilter(CashScriptFileFilter()));
    Add(Row(K::Check, "EditExportOutPreqOriginalPrices", "Передавать оригинальную цену в заявке",
            SharedProp("ExportOutPreqOriginalPrices"))
            .WithHint(QStringLiteral("Скриптам экспорта передается переменная VARExportOutPreqOriginalPrices:\n"
                                     "false - цена заявки, true - оригинальная цена прайс-листа")));
    Add(Row(K::File, "EditExport_out_preq_adv_filename",
            "Дополнительный скрипт экспорта заявок поставщикам\n(выполняется после частного или стандартного):",
            SharedProp("ExportOutPreqAdvFilename"))
            .WithFilter(CashScriptFileFilter()));
    Load();
}

// Two separate script lists, for importing requests and for exporting refusals. Their grid names
// and storage keys differ, so neither list overwrites the other.
TParamsFrameDocsImportPreq::TParamsFrameDocsImportPreq(QWidget* AOwner) : TKitPage(AOwner) {
    AddScriptList(this, QStringLiteral("GridPreqScripts"), QStringLiteral("Скрипты импорта заявок от покупателей"),
                  QStringLiteral("preqscripts"));
    AddScriptList(this, QStringLiteral("GridRefusalScripts"), QStringLiteral("Скрипты экспорта отказов"),
                  QStringLiteral("refusalscripts"));
    Add(Row(K::Check, "CheckImportPreqGetPreqPrice",
            "Импорт заявки от покупателя:\nпри генерации накладной использовать цену в заявке", SharedProp("ImportPreqGetPreqPrice"))
            .WithHint(QStringLiteral("С флагом накладная берет цену из заявки, иначе - цену карточки")));
    Load();
}

TParamsFrameDocsInternalPreqs::TParamsFrameDocsInternalPreqs(QWidget* AOwner) : TKitPage(AOwner) {
    Add(Row(K::Check, "CheckPreqUseDefaultStorage", "Заявки разрешены только от текущего склада", LocalProp("PreqUseDefaultStorage")));
    Load();
}

// Mixes the two stores: whether a new request is ready for sending is shared, while opening the
// price window, adding to an open request and offering to send are local settings.
TParamsFrameDocsMultiple::TParamsFrameDocsMultiple(QWidget* AOwner) : TKitPage(AOwner) {
    Add(Row(K::Check, "cbMultiPriceAutoOpen", "Автоматически открывать мультипрайс при старте программы",
            LocalProp("auto_multiprice_open")));
    Add(Row(K::Check, "cbPreqReady", "Набранная заявка сразу готова к отправке", SharedProp("PreqReady"))
            .WithHint(QStringLiteral("По умолчанию новая заявка находится в режиме редактирования (ее строки можно менять,\n"
                                     "и она не отправляется поставщику, пока режим длится). С опцией заявка отправляется,\n"
                                     "как только поставщику уходит обновление.")));
    Add(Row(K::Check, "cbAddToEditablePreq", "Добавлять заказ к редактируемой заявке, если таковая имеется",
            LocalProp("AddToEditablePreq")));
    Add(Row(K::Check, "cbRequestToSendAfterPreq", "Предлагать отправить заявки сразу после их генерации",
            LocalProp("RequestToSendAfterPreq")));
    Load();
}

// The export folder is a local setting, in contrast to the request export scripts, which are
// shared.
TParamsFrameDocsSTDPreqs::TParamsFrameDocsSTDPreqs(QWidget* AOwner) : TKitPage(AOwner) {
    Add(Row(K::Folder, "EditExportPreqPath", "Каталог экспорта для стандартного пакета заявок в офис:", LocalProp("ExportPreqPath")));
    Load();
}
