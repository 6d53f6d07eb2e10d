// The invoice pages: incoming invoices and their import, pricing on income
// with the vital-medicine markup bands, outgoing invoices, their export and
// prices.
#include "settings_pages/DocumentPages.h"

#include "core/ClientDataSet.h"
#include "core/DataSetModel.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/IniFile.h"
#include "core/MathUtils.h"
#include "core/Parsers.h"
#include "core/StringList.h"
#include "core/gui/ParamsGrid.h"
#include "datamodule/LookupHooks.h"
#include "datamodule/OrgLookups.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <algorithm>

using K = TKitKind;

namespace {
const QString kTemplateHint = QStringLiteral(
    "Строка шаблона - это скрипт, применяемый к накладной, или поля, устанавливаемые в накладной.\n"
    "Доп.поле шапки накладной записывается с префиксом \"Доп:\", затем имя поля, \"=\" и значение\n"
    "(поле устанавливается, только если у накладной есть доп.поле с таким именем).");
const QString kImportHint = QStringLiteral(
    "Скрипту передаются: Dataset (таблица, принимающая данные, с полями таблицы импорта), datedoc (дата документа),\n"
    "numberdoc (номер документа), datefactura и numberfactura (дата и номер счета-фактуры),\n"
    "id_org (код организации в справочнике).");
const QString kPricingHint = QStringLiteral(
    "Имена файлов хранятся одни для всех рабочих мест, $(SHAREDDIR) - общий каталог.\n"
    "Скрипту передаются: Dataset (таблица накладной), EqualPercentFormula, ReestrDop60, FirstPercentType,\n"
    "IsOutput (true для расходной накладной).");

// A number edit with one decimal that may stay empty; stored as its text.
void OneDecimal(QWidget* W) {
    // The cast is unchecked, so W must be the QLineEdit of a Text row, as it is in both callers.
    auto* e = static_cast<QLineEdit*>(W);
    // Allows an optional minus, digits, and a comma or point with at most one digit after it.
    // "12,5", "-3" and an empty field are accepted, while the second decimal of "1,25" can't be
    // typed. The edit owns the validator.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]*([.,][0-9]?)?")), e));
}

// A rounding list with its "#" button, which leaves it without a choice;
// the chosen index is stored, -1 for none.
QComboBox* AddRounding(TKitPage* Page, const QString& Name, const QString& Caption, const char* Prop) {
    auto* box = new QComboBox;
    box->setObjectName(Name);
    box->addItems(RoundingMoneyCaptions());
    auto* clear = new QToolButton;
    clear->setObjectName(Name + QStringLiteral("Clear"));
    clear->setText(QStringLiteral("#"));
    clear->setToolTip(QStringLiteral("Очистить (оставить без выбора)"));
    // Index -1 is how QComboBox expresses "nothing chosen"; the saving function below stores it
    // like any other index.
    QObject::connect(clear, &QToolButton::clicked, box, [box] { box->setCurrentIndex(-1); });
    auto* line = new QHBoxLayout;
    line->addWidget(Page->MakeLabel(Caption, true));
    line->addWidget(box);
    line->addWidget(clear);
    line->addStretch();
    Page->Column()->addLayout(line);
    // The two functions run after this one has returned, so they hold their own copy of the
    // property name.
    const QString prop = QString::fromLatin1(Prop);
    Page->AddStep(
        [box, prop] {
            const int i = SettingAsInt(PagesSharedIni().GetProperty(prop));
            // An index outside the present list is shown as no choice, which protects against a
            // value written for a longer list. The next save stores what is shown, so such a value
            // becomes -1.
            box->setCurrentIndex(i >= 0 && i < box->count() ? i : -1);
        },
        [box, prop] { PagesSharedIni().SetProperty(prop, Variant(box->currentIndex())); });
    return box;
}

QTableWidget* InvoicePagesMakeTable(const QString& Name, const QStringList& Titles) {
    auto* t = new QTableWidget(0, Titles.size());
    t->setObjectName(Name);
    t->setHorizontalHeaderLabels(Titles);
    t->horizontalHeader()->setStretchLastSection(true);
    // The last column is left out because it stretches over the remaining width. The others get
    // the width of their title plus 24 pixels, so with five titles columns 0 to 3 are set.
    for (int c = 0; c + 1 < Titles.size(); ++c) t->setColumnWidth(c, t->fontMetrics().horizontalAdvance(Titles[c]) + 24);
    t->setMinimumHeight(140);
    return t;
}
// A missing item reads as empty, and spaces around the text are dropped, so a cell holding nothing
// but spaces counts as blank when rows are saved.
QString InvoicePagesCell(QTableWidget* T, int R, int C) {
    QTableWidgetItem* it = T->item(R, C);
    return it ? it->text().trimmed() : QString();
}
// The table takes ownership of the new item and deletes the one it replaces. The row must exist
// already, so callers set the row count or insert a row first.
void InvoicePagesSetCell(QTableWidget* T, int R, int C, const QString& V) { T->setItem(R, C, new QTableWidgetItem(V)); }
QString Num(double V) { return znFloatToStr(V); }
// At most 100 characters are looked at, and 0 is passed as the value for text that can't be read
// as a number.
double ParseNum(const QString& S) { return StrToFloatProtected(S.trimmed().left(100), 0); }
// Gives 0 for empty text, for text that isn't a whole number and for one too large for 64 bits. 0
// is the mark for "no organisation" in the tables below, so a mistyped id acts like an empty one.
int64_t ParseId(const QString& S) {
    bool ok = false;
    const qlonglong v = S.trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

// Collects the keys now in the section, writes every row (a later row of
// the same key wins), deletes the keys no row wrote.
void SaveKeyedRows(TCustomIniFile& Ini, const QString& Section, const std::vector<std::pair<QString, QString>>& Rows) {
    TStringList old;
    Ini.ReadSection(Section, old);
    // The keys are compared without regard to case, so a stored "percent" counts as written when a
    // row writes "PERCENT" and isn't deleted at the end.
    old.SetCaseSensitive(false);
    for (const auto& [key, value] : Rows) {
        Ini.WriteString(Section, key, value);
        // Takes out all matches, in case the section holds the key more than once. What remains in
        // the list are the keys that no row has written. With stored keys 100, 500 and 0 and rows
        // for 100 and 0, 500 is left over.
        for (int at = old.IndexOf(key); at >= 0; at = old.IndexOf(key)) old.Delete(at);
    }
    // Deleting comes after writing, so a section with rows to keep isn't emptied in between.
    for (int i = 0; i < old.Count(); ++i) Ini.DeleteKey(Section, old[i]);
}
}  // namespace

// ---- incoming invoices

TParamsFrameDocsInvoicesIn::TParamsFrameDocsInvoicesIn(QWidget* AOwner) : TKitPage(AOwner) {
    AddHeading(QStringLiteral("Расходные накладные и чеки розницы, отметка о заявке:"));
    Add(Row(K::Check, "CheckBlockNotInfoPreqFromInfoPreqIn",
            "Запретить выбор в расходы без пометки \"Заявка\"\nтоваров, поступивших С пометкой \"ЗАЯВКА\"",
            SharedProp("BlockNotInfoPreqFromInfoPreqIn")));
    Add(Row(K::Check, "CheckBlockInfoPreqFromNotInfoPreqIn",
            "Запретить выбор в расходы с пометкой \"Заявка\"\nтоваров, поступивших БЕЗ пометки \"ЗАЯВКА\"",
            SharedProp("BlockInfoPreqFromNotInfoPreqIn")));
    Add(Row(K::Check, "CheckBlockDifferentInfoPreq",
            "Запретить выбор в расходы с пометкой \"Заявка\" товаров с несовпадающим номером заявки",
            SharedProp("BlockDifferentInfoPreq")));
    Add(Row(K::Text, "EditNotShippingInDocReasons",
            "Список оснований (через ; или ,) приходных накладных, \nкоторые будут  сгенерированы не отгруженными:",
            SharedProp("NotShippingInDocReasons")));
    Add(Row(K::Check, "EditNotShippingInDoc", "Сгенерированные приходные накладные по-умолчанию - не отгружены",
            SharedProp("NotShippingInDoc")));
    Add(Row(K::Check, "EditNotShippingInDocStorages", "Только на складах, имеющих соответствующую отметку в справочнике",
            SharedProp("NotShippingInDocStorages")));
    Add(Row(K::Check, "CheckGenericVozvKart", "Генерировать новые карточки на возвраты от покупателей",
            SharedProp("GenericVozvKart")));
    // The grid brings a list of its own, identified by "in_invoices_templates". The page for
    // outgoing invoices uses the same column kind and hint with "out_invoices_templates", so the
    // two lists stay apart.
    GridInInvoiceTemplates = AddScriptList(this, QStringLiteral("GridInInvoiceTemplates"),
                                           QStringLiteral("Шаблоны автоматизации для приходных накладных:"),
                                           QStringLiteral("in_invoices_templates"), TScriptListColumns::Template, kTemplateHint);
    Add(Row(K::Check, "CheckEqualNDS",
            "Приходы: НДС для продажи установить =  НДС закупки (иначе - брать из справочника товаров)", SharedProp("EqualNDS")));
    Load();
}

TParamsFrameDocsInvoicesInImport::TParamsFrameDocsInvoicesInImport(QWidget* AOwner) : TKitPage(AOwner) {
    // Created here but added to the page further down, after the script list, so that the red mark
    // stands directly above the import options it warns about.
    auto* mark = new QLabel(QStringLiteral("!"));
    mark->setObjectName(QStringLiteral("LabelAttention"));
    mark->setStyleSheet(QStringLiteral("color: red; font-weight: bold; font-size: 16pt;"));
    mark->setToolTip(QStringLiteral("Внимание! Меняйте эти опции с осторожностью!\nЧитайте подксказку и обращайтесь в техподдержку!"));
    Add(Row(K::Combo, "EditAutoPricesAfterImportInvoice", "Расценка после импорта накладной:",
            SharedProp("AutoPricesAfterImportInvoice"))
            .WithItems({"Не выбрано", "Предложить расценить по альт.группам (вариант 1)"}));
    // Both choosers take the filter for incoming documents, so that reasons meant for other
    // documents aren't offered.
    AddReasonChooser(this, QStringLiteral("EditInfoPreqInDocReason"), QStringLiteral("Основание для интернет-заказов в приходах:"),
                     "InfoPreqInDocReason", QStringLiteral("FilterIsInDocReason"));
    AddReasonChooser(this, QStringLiteral("EditAutoGenInDocReason"),
                     QStringLiteral("Основание для генератора приходов (обычные накладные):"), "AutoGenInDocReason",
                     QStringLiteral("FilterIsInDocReason"));
    GridImportInvoices = AddScriptList(this, QStringLiteral("GridImportInvoices"), QStringLiteral("Скрипты импорта накладных"),
                                       QStringLiteral("import_invoice_scripts"), TScriptListColumns::File, kImportHint);
    AddWidget(mark);
    Add(Row(K::Check, "CheckDublicateStr", "Пропущенные параметры брать из предыщущей строки", SharedProp("ImportDuplicateRows")));
    Add(Row(K::Check, "CheckFirstCena", "Если цена произв.=0, то =цене закупки", SharedProp("ImportFirstPrice")));
    Add(Row(K::Check, "CheckAutoCheckNumDocAfterImport", "После импорта накладной проверить ее номер на повторы",
            SharedProp("AutoCheckNumDocAfterImport")));
    // Hidden and disabled, yet read and saved as it always was.
    QWidget* codes = Add(Row(K::Check, "CheckAddCodesAuto",
                             "Если указан код и он не найден в справочнике,\nто добавить в справочник автоматически.",
                             SharedProp("ImportAddCodesAuto")));
    codes->setEnabled(false);
    codes->setVisible(false);
    Add(Row(K::Check, "CheckAddNAMESAuto",
            "Если НЕ указан код: автоматически добавлять элементы справочников, если они не найдены при регистрации",
            SharedProp("ImportAddNamesAuto")));
    Add(Row(K::Check, "CheckImportInvoiceCheckMNN", "Если заполнено поле МНН, и оно пусто в нашем справочнике, то выставить в справочнике",
            SharedProp("ImportInvoiceCheckMNN")));
    Add(Row(K::Check, "CheckImportInvoiceUseDefaultStorage",
            "При импорте накладной всегда использовать склад по-умолчанию, если он не выбран",
            SharedProp("ImportInvoiceUseDefaultStorage")));
    Add(Row(K::Check, "CheckImportInvoiceAutoGoodsDivide",
            "Автоматически делить товар после импорта накладной согласно справочнику деления товаров в приходах",
            SharedProp("ImportInvoiceAutoGoodsDivide")));
    Add(Row(K::Check, "CheckImportInvoiceCheckFacturaNumber",
            "Автоматически заполнять поля \"дата счет-фактуры\" и \"номер счет-фактуры\" равными дате и номеру накладной "
            "поставщика, если они не указаны явно",
            SharedProp("ImportInvoiceCheckFacturaNumber")));
    Add(Row(K::Check, "CheckImportInvoiceSetIsMarkingForGTIN", "Автоматически устанавливать метку \"маркируется\" для позиций, имеющих GTIN",
            SharedProp("ImportInvoiceSetIsMarkingForGTIN")));
    Load();
}

// ---- pricing on income

TParamsFrameDocsInvoicesInPrices::TParamsFrameDocsInvoicesInPrices(QWidget* AOwner) : TKitPage(AOwner) {
    GridPricesInScripts = AddScriptList(this, QStringLiteral("GridPricesInScripts"),
                                        QStringLiteral("Общие скрипты расценки в приходной накладной:"),
                                        QStringLiteral("pricescripts"), TScriptListColumns::File, kPricingHint);
    Add(Row(K::Check, "CheckNoDefaultRSCens", "Не подставлять цену продажи по умолчанию", SharedProp("NoDefaultRSCens")));
    Add(Row(K::Check, "CheckALLWAYEQUALCENS", "Цена продажи всегда равна цене закупки", SharedProp("AllwaysEqualCens")));
    Add(Row(K::Check, "CheckEqualRSCens", "По умолчанию - цена продажи = закуп.цене", SharedProp("EqualRSCens")));
    // The range starts below zero, so a percentage that lowers the price can be entered too.
    Add(Row(K::FloatSpin, "EditEqualRSCensPercent", "%", SharedProp("EqualRSCensPercent")).WithRange(-1000, 100000, 2));
    Add(Row(K::File, "EditEqualRSCensScript", "- использовать скрипт расценки", SharedProp("EqualRSCensScript"))
            .WithFilter(CashScriptFileFilter())
            .WithHint(QStringLiteral("Скрипту передаются: Result, EqualPricesPercent, FirstPercentFormula, ReestrDop60, "
                                     "FirstPercentType,\nPrice, FirstPrice, NDS и NN; скрипт возвращает Result.")));
    // There are two independent roundings, the general one and the one for vital medicines. Both
    // go through AddRounding(), which registers their reading and saving, and each has its own
    // "round up" check after it.
    EditDefaultInvoiceRound = AddRounding(this, QStringLiteral("EditDefaultInvoiceRound"), QStringLiteral("- округление по умолчанию"),
                                          "DefaultInvoiceRound");
    Add(Row(K::Check, "EditDefaultInvoiceRoundUp", "Округлять всегда вверх (иначе - до ближайшего значения)",
            SharedProp("DefaultInvoiceRoundUp")));
    EditDefaultInvoiceRoundIsLiveneed = AddRounding(this, QStringLiteral("EditDefaultInvoiceRoundIsLiveneed"),
                                                    QStringLiteral("- для ЖНВЛС"), "DefaultInvoiceRoundIsLiveneed");
    Add(Row(K::Check, "EditDefaultInvoiceRoundUpIsLiveneed", "Округлять всегда вверх (иначе - до ближайшего значения)",
            SharedProp("DefaultInvoiceRoundUpIsLiveneed")));
    Add(Row(K::FloatSpin, "EditValue1470", "Предел минимума наценки для пользователей, \nу которых есть ограничение.",
            SharedProp("Value1470"))
            .WithRange(-1000, 100000, 2));
    Add(Row(K::Check, "CheckCensFromSpec", "Использовать при расценках в накладной цены из спецификаций", SharedProp("CensFromSpec")));
    Add(Row(K::Check, "CheckConfirmNullPricesInInvoice", "Предупреждать о нулевых ценах продажи при сохранении накладных",
            SharedProp("ConfirmNullPricesInInvoice")));
    Add(Row(K::Check, "CheckConfirmPriceRegInInvoice",
            "Предупреждать о расхождении цены реестра и цены реестра в накладной поставщика", SharedProp("ConfirmPriceRegInInvoice")));
    Add(Row(K::Check, "CheckConfirmPriceRegInInvoice1",
            "Предупреждать, когда цена реестра в накладной поставщика\nбольше цены реестра справочной",
            SharedProp("ConfirmPriceRegInInvoice1")));
    // A text row and not a number spin box, because an empty field must stay distinct from 0: a
    // spin box would turn "no limit given" into a number.
    OneDecimal(Add(Row(K::Text, "EditConfirmSmallPercentInInInvoice",
                       "предупреждать при сохранении приходных накладных о наценке, равной или меньше указанного значения",
                       SharedProp("ConfirmSmallPercentInInInvoice"))));
    Load();
}

TParamsFrameDocsInvoicesInPricesFirst::TParamsFrameDocsInvoicesInPricesFirst(QWidget* AOwner) : TKitPage(AOwner) {
    // The number at the start of each item equals its position in the list, 0 to 5. Inserting or
    // moving an item would break that match.
    Add(Row(K::Combo, "CheckFirstPercentFormula", "Формула расчета наценки от цены произв-ля", SharedProp("FirstPercentFormula"))
            .WithItems({"0) ЦП  + %нац", "1) ЦП + ЦР * %нац", "2) ЦП + min(ЦП,ЦР) * %нац", "3) ЦЗ + ЦП * %нац",
                        "4) мин(ЦП,ЦР) + %нац", "5) ЦЗ + %нац"}));
    Add(Row(K::Combo, "EditFirstNacenType", "Расчет налогов в наценке от цены произв-ля", SharedProp("FirstNacenType"))
            .WithItems({"0) ЦП( или ЦР) без НДС, ЦЗ и ЦРоз  с НДС", "1) Все цены изначально без НДС, ЦРозн итоговая + НДС прод.",
                        "2) Все цены изначально с НДС закуп в т.ч. ", "3) Наценка от цены без НДС, базовая цена - с НДС"})
            .WithHint(QStringLiteral("ЦП - цена производителя, ЦР - цена реестра, ЦЗ - цена закупки, ЦРоз - цена розничная,\n"
                                     "%нац - процент наценки, НДС - налог на добавленную стоимость")));
    Add(Row(K::Check, "CheckConfirmMaxPricesInInvoice", "Предупреждать о превышении процента наценки при сохранении накладной",
            SharedProp("ConfirmMaxPricesInInvoice")));
    Add(Row(K::Check, "CheckConfirmMaxPricesRegInInvoice",
            "Предупреждать о превышении процента наценки от реестра при сохранении накладной",
            SharedProp("ConfirmMaxPricesRegInInvoice")));
    Add(Row(K::File, "EditMaxPriceScript", "Расчет макс.цены: доп-но\nиспользовать скрипт:", {}).Disable());
    Load();
}

QString GnvlsBandKey(const TGnvlsBand& B) {
    // The key identifies a band by its maximum price and, when there is one, its organisation:
    // maximum 500 gives "500", and the same band for organisation 12 gives "500_12". Two rows with
    // the same pair share a key, so just one of them can be stored.
    return Num(B.MaxPrice) + (B.Org ? QStringLiteral("_") + QString::number(B.Org) : QString());
}
QString GnvlsBandValue(const TGnvlsBand& B) {
    // The three numbers stand in a fixed order, which GnvlsBandFromIni() depends on: 20 percent,
    // 10 percent for wholesale and a discount of 5 become "20;10;5".
    return Num(B.Percent) + u';' + Num(B.PercentOpt) + u';' + QString::number(B.MaxDiscount);
}
TGnvlsBand GnvlsBandFromIni(const QString& Key, const QString& Value) {
    // Reverses GnvlsBandKey() and GnvlsBandValue(), and also accepts shorter values. For "20" just
    // Percent is set, for "20;10" PercentOpt as well; what isn't given keeps the default of the
    // structure.
    TGnvlsBand b;
    // For the key "500_12" the underscore is at 3, so the maximum is "500" and the organisation is
    // "12". Without an underscore the whole key is the maximum.
    const int us = Key.indexOf(u'_');
    b.MaxPrice = ParseNum(us >= 0 ? Key.left(us) : Key);
    if (us >= 0) b.Org = ParseId(Key.mid(us + 1));
    const int s1 = Value.indexOf(u';');
    // The second separator is looked for after the first and not at all when the first is missing,
    // so s2 >= 0 implies s1 >= 0.
    const int s2 = s1 >= 0 ? Value.indexOf(u';', s1 + 1) : -1;
    b.Percent = ParseNum(s1 >= 0 ? Value.left(s1) : Value);
    // For "20;10;5" s1 is 2 and s2 is 5, so two characters from position 3 are taken: "10".
    // Without a second separator the rest of the value is used.
    if (s1 >= 0) b.PercentOpt = ParseNum(s2 >= 0 ? Value.mid(s1 + 1, s2 - s1 - 1) : Value.mid(s1 + 1));
    if (s2 >= 0) {
        const QString rest = Value.mid(s2 + 1).left(100).trimmed();
        // An empty third part leaves the default discount in place. Text that is present but isn't
        // a whole number is read as 0 by ParseId().
        if (!rest.isEmpty()) b.MaxDiscount = int(ParseId(rest));
    }
    return b;
}

namespace {
// Column numbers of the two grids. They must follow the order of the titles given to
// InvoicePagesMakeTable() in the constructor below, since rows are read and written by these
// numbers.
enum { gPrice, gPercent, gPercentOpt, gDiscount, gOrg };
enum { nPercent, nPercentOpt, nOrg };

// Blank cells become 0, and 0 has a meaning of its own here: no upper limit in the price column,
// all organisations in the last one. A completely empty row therefore has to be filtered out by
// the caller.
TGnvlsBand BandOfRow(QTableWidget* T, int R) {
    TGnvlsBand b;
    b.MaxPrice = ParseNum(InvoicePagesCell(T, R, gPrice));
    b.Percent = ParseNum(InvoicePagesCell(T, R, gPercent));
    b.PercentOpt = ParseNum(InvoicePagesCell(T, R, gPercentOpt));
    b.MaxDiscount = int(ParseId(InvoicePagesCell(T, R, gDiscount)));
    b.Org = ParseId(InvoicePagesCell(T, R, gOrg));
    return b;
}
// Shows organisation 0 as an empty cell, which BandOfRow() reads back as 0, so the round trip
// keeps the value.
void SetBandRow(QTableWidget* T, int R, const TGnvlsBand& B) {
    InvoicePagesSetCell(T, R, gPrice, Num(B.MaxPrice));
    InvoicePagesSetCell(T, R, gPercent, Num(B.Percent));
    InvoicePagesSetCell(T, R, gPercentOpt, Num(B.PercentOpt));
    InvoicePagesSetCell(T, R, gDiscount, QString::number(B.MaxDiscount));
    InvoicePagesSetCell(T, R, gOrg, B.Org ? QString::number(B.Org) : QString());
}
// By organisation, then the open band (maximum 0) last, then by maximum.
void SortBands(std::vector<TGnvlsBand>& Bands) {
    // Keys 0, 500, 100 and 50_12 come out as 100, 500, 0, 50_12. Organisation 0 sorts first, so
    // the common bands stand above those of single organisations. The stable sort keeps rows with
    // equal keys in the order they had.
    std::stable_sort(Bands.begin(), Bands.end(), [](const TGnvlsBand& a, const TGnvlsBand& b) {
        // 1 marks the band without an upper limit. Comparing this mark before the price is what
        // moves 0 behind the real maximums.
        const int ta = a.MaxPrice == 0, tb = b.MaxPrice == 0;
        if (a.Org != b.Org) return a.Org < b.Org;
        if (ta != tb) return ta < tb;
        return a.MaxPrice < b.MaxPrice;
    });
}
}  // namespace

TParamsFrameDocsInvoicesInPricesFirstIsLveneed::TParamsFrameDocsInvoicesInPricesFirstIsLveneed(QWidget* AOwner)
    : TKitPage(AOwner) {
    // The two tables of this page are kept in ini sections with one key per row, so besides the
    // ordinary rows the page registers two steps of its own. Both end in SaveKeyedRows(), but they
    // write their values in different formats.
    Add(Row(K::Check, "CheckIsLiveNeedPercEnabled", "Включить отдельный учет ЖНВЛС", SharedProp("IsLiveNeedPercEnabled")));
    Add(Row(K::Check, "CheckIsLiveNeedPercWHSStorages",
            "Склады, помеченные как оптовые - макс.% брать из колонки  \"%нац. опт.звена\"", SharedProp("IsLiveNeedPercWHSStorages")));
    AddWidget(MakeLabel(QStringLiteral("Таблица процентов для ЖНВЛС"), true));
    GridGNVLS = InvoicePagesMakeTable(QStringLiteral("GridGNVLS"), {QStringLiteral("Макс.цена (включит.)"), QStringLiteral("% наценки"),
                                                        QStringLiteral("% нац. опт.звена"), QStringLiteral("Макс. скидка в рознице"),
                                                        QStringLiteral("Организация")});
    GridGNVLS->setToolTip(QStringLiteral("Макс.цена 0 - без верхней границы; пустая организация - для всех организаций.\n"
                                         "Двойной щелчок в колонке \"Организация\" - выбор склада."));
    AddWidget(GridGNVLS);
    AddWidget(MakeLabel(QStringLiteral("Наркотические и психотропные ЖНВЛС:"), true));
    GridIsLiveNeedNarcoticPercent = InvoicePagesMakeTable(QStringLiteral("GridIsLiveNeedNarcoticPercent"),
                                              {QStringLiteral("% наценки"), QStringLiteral("% нац. опт.звена"), QStringLiteral("Организация")});
    AddWidget(GridIsLiveNeedNarcoticPercent);
    // Double clicks in other columns are ignored here and leave the cell to normal editing.
    connect(GridGNVLS, &QTableWidget::cellDoubleClicked, this, [this](int R, int C) {
        if (C == gOrg) ChooseOrg(GridGNVLS, R);
    });
    connect(GridIsLiveNeedNarcoticPercent, &QTableWidget::cellDoubleClicked, this, [this](int R, int C) {
        if (C == nOrg) ChooseOrg(GridIsLiveNeedNarcoticPercent, R);
    });
    AddStep(
        [this] {
            TStringList lines;
            // Gives the section as name=value lines. The names are data here, being the maximum
            // price and organisation, so they can't be asked for one by one.
            PagesSharedIni().FIniFile()->ReadSectionValues(QStringLiteral("gnvlspercent"), lines);
            std::vector<TGnvlsBand> bands;
            // Lines without a name carry no band and are passed over.
            for (int i = 0; i < lines.Count(); ++i)
                if (!lines.Names(i).isEmpty()) bands.push_back(GnvlsBandFromIni(lines.Names(i), lines.ValueFromIndex(i)));
            SortBands(bands);
            // The rows have to exist before their cells are set. This also drops surplus rows left
            // from an earlier load.
            GridGNVLS->setRowCount(int(bands.size()));
            for (size_t i = 0; i < bands.size(); ++i) SetBandRow(GridGNVLS, int(i), bands[i]);
        },
        [this] {
            std::vector<std::pair<QString, QString>> rows;
            std::vector<TGnvlsBand> bands;
            for (int r = 0; r < GridGNVLS->rowCount(); ++r) {
                // All five cells must be empty for a row to be skipped. Without this test an empty
                // row would be parsed as maximum 0 for all organisations, and would be written
                // over the real band without an upper limit.
                bool blank = true;
                for (int c = 0; c < GridGNVLS->columnCount(); ++c) blank = blank && InvoicePagesCell(GridGNVLS, r, c).isEmpty();
                if (blank) continue;  // a row added and left empty
                const TGnvlsBand b = BandOfRow(GridGNVLS, r);
                rows.emplace_back(GnvlsBandKey(b), GnvlsBandValue(b));
                bands.push_back(b);
            }
            // The rows are passed in the order of the grid, before sorting, because that order
            // decides which of two rows with the same key is kept.
            SaveKeyedRows(*PagesSharedIni().FIniFile(), QStringLiteral("gnvlspercent"), rows);
            SortBands(bands);
            // The grid is refilled from the parsed bands, so the user sees the values as they were
            // understood: blank rows vanish, numbers get their standard form and the order is the
            // one a fresh load gives.
            GridGNVLS->setRowCount(int(bands.size()));
            for (size_t i = 0; i < bands.size(); ++i) SetBandRow(GridGNVLS, int(i), bands[i]);
        });
    AddStep(
        [this] {
            TStringList lines;
            PagesSharedIni().FIniFile()->ReadSectionValues(QStringLiteral("IsliveneedNarcoticPercents"), lines);
            // One row while loading. P and PO are the two percentages still as text, turned into
            // numbers when the cells are filled.
            struct N {
                QString P, PO;
                int64_t Org;
            };
            std::vector<N> rows;
            for (int i = 0; i < lines.Count(); ++i) {
                const QString key = lines.Names(i);
                if (key.isEmpty()) continue;
                // An underscore divides both the key and the value here. "PERCENT_12" with the
                // value "15_10" gives organisation 12, markup 15 and wholesale markup 10. A key
                // without an underscore applies to all organisations, and a value without one has
                // no wholesale part. The word before the underscore in the key isn't checked.
                const int us = key.indexOf(u'_');
                const QString v = lines.ValueFromIndex(i);
                const int vs = v.indexOf(u'_');
                rows.push_back({vs >= 0 ? v.left(vs).trimmed() : v.trimmed(), vs >= 0 ? v.mid(vs + 1).trimmed() : QString(),
                                us >= 0 ? ParseId(key.mid(us + 1)) : 0});
            }
            // The row without an organisation has 0 and so comes first.
            std::stable_sort(rows.begin(), rows.end(), [](const N& a, const N& b) { return a.Org < b.Org; });
            GridIsLiveNeedNarcoticPercent->setRowCount(int(rows.size()));
            for (size_t i = 0; i < rows.size(); ++i) {
                // Passing the text through a number and back gives both percentages one form, and
                // a missing wholesale part appears as 0.
                InvoicePagesSetCell(GridIsLiveNeedNarcoticPercent, int(i), nPercent, Num(ParseNum(rows[i].P)));
                InvoicePagesSetCell(GridIsLiveNeedNarcoticPercent, int(i), nPercentOpt, Num(ParseNum(rows[i].PO)));
                InvoicePagesSetCell(GridIsLiveNeedNarcoticPercent, int(i), nOrg, rows[i].Org ? QString::number(rows[i].Org) : QString());
            }
        },
        [this] {
            QTableWidget* t = GridIsLiveNeedNarcoticPercent;
            std::vector<std::pair<QString, QString>> rows;
            for (int r = 0; r < t->rowCount(); ++r) {
                // Skipped only when the three cells are blank. A row with nothing but an
                // organisation is kept and stored with both percentages 0.
                if (InvoicePagesCell(t, r, nPercent).isEmpty() && InvoicePagesCell(t, r, nPercentOpt).isEmpty() && InvoicePagesCell(t, r, nOrg).isEmpty()) continue;
                const int64_t org = ParseId(InvoicePagesCell(t, r, nOrg));
                // Organisation 12 with 15 and 10 is written as PERCENT_12=15_10, and without an
                // organisation the key is plain PERCENT. There is room for one row per
                // organisation, and the lowest of several in the grid is the one that stays.
                rows.emplace_back(QStringLiteral("PERCENT") + (org ? QStringLiteral("_") + QString::number(org) : QString()),
                                  Num(ParseNum(InvoicePagesCell(t, r, nPercent))) + u'_' + Num(ParseNum(InvoicePagesCell(t, r, nPercentOpt))));
            }
            // Unlike the table of bands, this grid isn't sorted or refilled after saving.
            SaveKeyedRows(*PagesSharedIni().FIniFile(), QStringLiteral("IsliveneedNarcoticPercents"), rows);
        });
    Add(Row(K::Combo, "CheckFirstPercentFormulaGNVLS", "Формула расчета наценки от производителя для ЖНВЛС:",
            SharedProp("FirstPercentFormulaGNVLS"))
            .WithItems({"0) ЦЗ +  ЦП * %нац", "1) ЦЗ +  мин(ЦП,ЦР) * %нац", "2) ЦП * (1 +  %нац)", "3) мин(ЦП,ЦР) * ( 1 + %нац)",
                        "4) мин(ЦП, ЦЗ)+min(ЦП,ЦР)*%нац", "5) ЦЗ +  мин(ЦП,ЦР,ЦЗ) * %нац"}));
    // These captions count from 1, unlike those of the formulas above, so the number shown is one
    // more than the position in the list.
    Add(Row(K::Combo, "CheckMaxOutPriceFromReestrPriority", "Расчет максимальной цены \nот цены реестра, приоритеты:",
            SharedProp("MaxOutPriceFromRegistryPriority"))
            .WithItems({"1) ЦРНП, ЦРС", "2) ЦРС,ЦРНП"}));
    Load();
}

void TParamsFrameDocsInvoicesInPricesFirstIsLveneed::ChooseOrg(QTableWidget* Grid, int Row) {
    // The organisation is the last column in both grids but under different numbers, 4 and 2, so
    // the column depends on the grid passed in.
    const int col = Grid == GridGNVLS ? int(gOrg) : int(nOrg);
    TSelectOrgRequest q;
    q.Kind = atStorage;  // the directory's "FilterIsStorage"
    q.Caption = QStringLiteral("Выберите организацию:");
    // The id already in the cell is handed over as the current one. A row outside the grid or an
    // empty cell gives 0, meaning no current organisation.
    q.CurrID = Row >= 0 && Row < Grid->rowCount() ? ParseId(InvoicePagesCell(Grid, Row, col)) : 0;
    const int64_t id = SelectOrg(q);
    if (!id) return;  // cancelled
    // A row number outside the grid asks for a new row at the end. It is added after the choice is
    // made, so that cancelling leaves no empty row behind. Its other cells stay blank and are read
    // as 0 when the page is saved.
    if (Row < 0 || Row >= Grid->rowCount()) {
        Row = Grid->rowCount();
        Grid->insertRow(Row);
    }
    InvoicePagesSetCell(Grid, Row, col, QString::number(id));
}

TParamsFrameDocsInvoicesInPricesGroups::TParamsFrameDocsInvoicesInPricesGroups(QWidget* AOwner) : TKitPage(AOwner) {
    Add(Row(K::Check, "CheckRsCensFromAdvGr", "Использовать расценки из товарных групп", SharedProp("RSCensFromAdvGr")));
    Add(Row(K::Check, "CheckRsCensFromAdvGr1", "Задействовать альтернативные расценки из  товарных групп",
            SharedProp("RSCensFromAdvGr1")));
    Add(Row(K::Check, "CheckRSCensFromAVGPrices", "Использовать в расценках средневзвешенные цены прихода",
            SharedProp("RSCensFromAvgPRices")));
    Add(Row(K::Text, "EditRsCensFromAdvGrOrder", "Порядок проверки категорий групп для\nопределения наценки (через запятую)",
            SharedProp("RSCensFromAdvGrOrderList"))
            .WithHint(QStringLiteral("Идентификаторы категорий групп через запятую (категория кодов - 0);\n"
                                     "пусто - все категории по возрастанию идентификатора")));
    Add(Row(K::Check, "CheckCheckDivNRound",
            "Фасованные товары: при расценке товара в приходной накладной - округлять конечную цену ", SharedProp("CheckDivnRound")));
    Add(Row(K::Combo, "EditNacAltGrControl",
            "Накладные, если не произведена\n\"расценка по значениям фикс.цен и товарных групп\":", SharedProp("NacAltGrControl"))
            .WithItems({"Не определено", "Предупредить при сохранении накладной", "Запретить сохранение накладной"}));
    // The two lists of reasons belong to the control chosen above, one for incoming and one for
    // outgoing documents.
    Add(Row(K::Text, "EditNacAltGrControlOsnIn", "Основания в приходах", SharedProp("NacAltGrControlOsnIn")));
    Add(Row(K::Text, "EditNacAltGrControlOsnOut", "Основания в расходах", SharedProp("NacAltGrCOntrolOsnOut")));
    Load();
}

TParamsFrameDocsInvoicesInPricesZ::TParamsFrameDocsInvoicesInPricesZ(QWidget* AOwner) : TKitPage(AOwner) {
    Add(Row(K::Check, "CheckNoDefaultZCens", "Не подставлять цену закупки по умолчанию", SharedProp("NoDefaultZCens")));
    Add(Row(K::Check, "CheckEqualCens", "По умолчанию - закуп.цена = цене произв-ля", SharedProp("EqualCens")));
    Add(Row(K::FloatSpin, "EditEqualCensPercent", "%", SharedProp("EqualCensPercent")).WithRange(-1000, 100000, 2));
    Add(Row(K::File, "EditEqualCensScript", "Использовать скрипт\nрасценки цены произв-ля:", SharedProp("EqualCensScript"))
            .WithFilter(CashScriptFileFilter())
            .WithHint(QStringLiteral("Скрипту передаются: Result, EqualPricesPercent, Price, NDS и NN; скрипт возвращает Result.")));
    Load();
}

// ---- outgoing invoices

TParamsFrameDocsInvoicesOut::TParamsFrameDocsInvoicesOut(QWidget* AOwner) : TKitPage(AOwner) {
    Add(Row(K::Check, "CheckCannotMinusOstat", "Запретить отрицательные остатки в картотеке при выборе в расходных накладных",
            SharedProp("CannotMinusOstat")));
    Add(Row(K::Check, "CheckEMFROMKART", "Емкость выбирать из карточки", SharedProp("EmFromKart")));
    Add(Row(K::Check, "CheckCanChooseNotOtgrus", "Разрешить выбор неотгруженного по приходу товара в расход",
            SharedProp("CanChooseNotOtgrus")));
    Add(Row(K::Check, "EditNotDoubleKartInNakl", "Запрещать двойной набор карточки в накл. ", SharedProp("NotDoubleKartInNakl")));
    Add(Row(K::Check, "CheckCanChooseWithoutKart", " Разрешить выбор товара без карточки", SharedProp("CanChooseWithoutKart")));
    // One column of free text: a cell may hold a group or a product code, and the step below
    // stores it as text without checking which it is.
    GridMinusGroups = InvoicePagesMakeTable(QStringLiteral("GridMinusGroups"), {QStringLiteral("Группа/код")});
    GridMinusGroups->setToolTip(QStringLiteral("Группу можно выбрать из списка групп кнопкой ячейки или ввести код товара вручную."));
    GridMinusGroups->setMaximumHeight(160);
    auto* line = new QHBoxLayout;
    line->addWidget(MakeLabel(QStringLiteral("Только \nдля \nгрупп"), true));
    line->addWidget(GridMinusGroups, 1);
    Column()->addLayout(line);
    // The groups are a list and not a single property, so the grid loads and saves them by a step
    // of its own, one group per row and at most 100 characters of each.
    AddStep(
        [this] {
            const QStringList groups = PagesSharedIni().MinusGroups();
            GridMinusGroups->setRowCount(int(groups.size()));
            for (int i = 0; i < groups.size(); ++i) InvoicePagesSetCell(GridMinusGroups, i, 0, groups[i].left(100));
        },
        [this] {
            TMyDBIniFile& ini = PagesSharedIni();
            // Must be a reference: the list inside the ini object is changed in place, and
            // SaveMinusGroups() then writes that list. A copy would leave the stored groups as
            // they were.
            QStringList& list = ini.MinusGroupsList();
            list.clear();
            // Blank cells are left out and the rest keep their order, so clearing a cell is enough
            // to remove a group.
            for (int r = 0; r < GridMinusGroups->rowCount(); ++r)
                if (!InvoicePagesCell(GridMinusGroups, r, 0).isEmpty()) list << InvoicePagesCell(GridMinusGroups, r, 0).left(100);
            ini.SaveMinusGroups();
        });
    // Belongs to this workstation, while the other check boxes of the page are shared. It lets one
    // workstation have the permission that CheckCanChooseWithoutKart gives in common.
    Add(Row(K::Check, "CheckCanChooseWithoutKartCurrent", "Данному рабочему месту разрешить выбор товара без карточки",
            LocalProp("CanChooseWithoutKartCurrent")));
    Add(Row(K::Combo, "CheckControlMarksCntOnSaveInvoice", "- проверять количество марок в расходной накладной при сохранении",
            SharedProp("ControlMarksCntOnSaveInvoice"))
            .WithItems({"Отключено", "Предупреждение и запрос действий", "Запрещать полностью"}));
    Add(Row(K::Check, "CheckAutoManagers",
            "Накладная: автоматически сохранять устанавливать менеджера в поле \"Менеджер\" по данным контрагента",
            SharedProp("AutoManagers")));
    GridOutInvoiceTemplates = AddScriptList(this, QStringLiteral("GridOutInvoiceTemplates"),
                                            QStringLiteral("Шаблоны автоматизации для расходных накладных:"),
                                            QStringLiteral("out_invoices_templates"), TScriptListColumns::Template, kTemplateHint);
    Load();
}

TParamsFrameDocsInvoicesOutExport::TParamsFrameDocsInvoicesOutExport(QWidget* AOwner) : TKitPage(AOwner) {
    GridExportInvoices = AddScriptList(this, QStringLiteral("GridExportInvoices"), QStringLiteral("Скрипты экспорта накладных"),
                                       QStringLiteral("export_invoice_scripts"), TScriptListColumns::File,
                                       QStringLiteral("Имена файлов хранятся одни для всех рабочих мест, $(SHAREDDIR) - общий каталог.\n") +
                                           kImportHint);
    Add(Row(K::Combo, "EditExportINvoicesOrder", "Сортировка в накладных при экспорте", SharedProp("ExportInvoicesOrder"))
            .WithItems({"Как есть (по факту внесения в накладную)", "По наименованию"}));
    Load();
}

TParamsFrameDocsInvoicesOutPrices::TParamsFrameDocsInvoicesOutPrices(QWidget* AOwner) : TKitPage(AOwner) {
    // The name "pricesoutcripts" must stay spelled as it is, since it tells which list the grid
    // shows; another spelling would point to a different list.
    GridPricesOutScripts = AddScriptList(this, QStringLiteral("GridPricesOutScripts"),
                                         QStringLiteral("Общие скрипты расценки в расходной накладной:"),
                                         QStringLiteral("pricesoutcripts"), TScriptListColumns::File, kPricingHint);
    // This grid has a file chooser of its own in place of the family's.
    GridPricesOutScripts->setProperty("orvParamsEditButton", true);
    // Only the column is passed on. The row isn't needed, because the handler works on the current
    // record of the data set behind the grid.
    connect(GridPricesOutScripts, &QTableView::doubleClicked, this,
            [this](const QModelIndex& I) { GridPricesOutScriptsEditButtonClick(I.column()); });
    OneDecimal(Add(Row(K::Text, "EditConfirmSmallPercentInOutInvoice",
                       "предупреждать при сохранении расходных накладных о наценке, равной или меньше указанного значения",
                       SharedProp("ConfirmSmallPercentInOutInvoice"))));
    Load();
}

void TParamsFrameDocsInvoicesOutPrices::GridPricesOutScriptsEditButtonClick(int Column) {
    TClientDataSet* ds = ParamsGridDataSet(GridPricesOutScripts);
    auto* model = qobject_cast<TDataSetModel*>(GridPricesOutScripts->model());
    // Both are needed: the data set takes the chosen file, and the model tells which field a
    // column shows.
    if (!ds || !model) return;
    TField* f = model->FieldOfColumn(Column);
    // The choice depends on the field and not on a fixed column number, so it survives a change in
    // the column order. The name is compared in capitals, so its case doesn't matter.
    if (!f || f->FieldName().toUpper() != QStringLiteral("VALUE")) return;
    QString start;
    if (!ds->IsEmpty()) {
        // The present value merely gives the dialog a place to start. If it can't be read, the
        // dialog opens without one and the choice goes on.
        try {
            start = ds->FieldByName(QStringLiteral("value"))->AsString();
        } catch (const std::exception&) {
        }
    }
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("Укажите файл:"), start,
        QStringLiteral("Скрипты (VBS, JS, PAS) (*.vbs *.js *.pas);;Программы (EXE) (*.exe *.bat)"));
    // Left before the data set is touched, so cancelling neither appends a record nor starts an
    // edit.
    if (file.isEmpty()) return;
    // A value can be set just while a record is being edited or inserted. An empty table gets a
    // new record; otherwise the current one is put into edit mode, unless the user has already
    // begun, in which case the other changes in it are kept and posted together with the file.
    if (ds->IsEmpty()) ds->Append();
    else if (ds->State() != dsEdit && ds->State() != dsInsert) ds->Edit();
    ds->FieldByName(QStringLiteral("value"))->SetAsString(file);
    ds->Post();
}
