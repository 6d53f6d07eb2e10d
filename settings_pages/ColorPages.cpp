// The colours with which lists, grids and documents mark rows of a kind: one
// family of pages, each a table of rows over local settings; a row is a
// caption, a font colour and mostly a background colour.
#include "settings_pages/SettingsPages.h"

#include "settings/AppIniFile.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

using K = TKitKind;

namespace {
// Builds the object name of a box from its property name: "ColorSelected" gives
// "EditColorSelected". The text goes through fromLatin1, so property names must stay within
// Latin-1; Cyrillic belongs in the captions, which are read as UTF-8.
QString BoxName(const char* Prop) { return QStringLiteral("Edit") + QString::fromLatin1(Prop); }

// One property name serves twice here, as the source of the control's name and as the key of the
// local setting. The row's own caption is left empty because AddColorRow puts a separate label in
// column 0.
TKitRow ColorRow(const char* Prop) { return Row(K::Color, BoxName(Prop), {}, LocalProp(Prop)); }
}  // namespace

// Builds the part common to the colour pages: a header in grid row 0, then one grid row per entry
// of Rows, in list order. It does not call Load; the derived constructors do that at their end,
// once their own extra controls have been made. Columns are 0 caption, 1 font colour, 2
// background, 3 extras of single pages.
TColorsPage::TColorsPage(QWidget* AOwner, const std::vector<TColorPageRow>& Rows, const char* FontHeader,
                         const char* BackHeader)
    : TKitPage(AOwner) {
    // The grid sits on a widget of its own, so the whole table is one item in the page's column
    // and derived pages can put titles or checks above it.
    auto* box = new QWidget;
    m_table = new QGridLayout(box);
    m_table->setContentsMargins(0, 0, 0, 0);
    m_table->addWidget(new QLabel(QString::fromUtf8(FontHeader)), 0, 1);
    m_table->addWidget(new QLabel(QString::fromUtf8(BackHeader)), 0, 2);
    // Nothing is placed in column 4. It takes the spare width, so the captions and colour boxes
    // stay together at the left instead of spreading over the page.
    m_table->setColumnStretch(4, 1);
    AddWidget(box);
    // Back has three forms: a null pointer for a row with no background box, "-" for a box that is
    // shown but disabled, and otherwise the name of the background's property.
    for (const TColorPageRow& r : Rows) {
        const QString caption = QString::fromUtf8(r.Caption);
        if (!r.Back) {
            AddColorRow(caption, ColorRow(r.Font), nullptr);
        } else if (QLatin1String(r.Back) == QLatin1String("-")) {
            // No setting holds this background: shown, not for editing.
            const TKitRow back = Row(K::Color, BoxName(r.Font) + QStringLiteral("BG"), {}, {}).Disable();
            // The disabled box has no property to be named after, so it takes the font's name plus
            // "BG": ColorNotKart gives "EditColorNotKartBG".
            AddColorRow(caption, ColorRow(r.Font), &back);
        } else {
            // The background's property is not derived from the font's, because the endings differ
            // between rows: BG, Bg, bg and Background all occur. A new row must therefore spell
            // out both names exactly.
            const TKitRow back = ColorRow(r.Back);
            AddColorRow(caption, ColorRow(r.Font), &back);
        }
    }
}

// Adds one line to the table at m_next. A null Back leaves column 2 of that line empty. Back is
// read only during the call, so callers may pass the address of a local row. Pages that build
// their rows by hand call this too, which keeps them in step with the rows from the list.
void TColorsPage::AddColorRow(const QString& Caption, const TKitRow& Font, const TKitRow* Back) {
    m_table->addWidget(new QLabel(Caption), m_next, 0);
    m_table->addWidget(Make(Font), m_next, 1);
    if (Back) m_table->addWidget(Make(*Back), m_next, 2);
    // After this, m_next is the first free grid row and m_next - 1 the line just added.
    // TParamsFrameColorsPrices1 relies on that to place its bold check.
    ++m_next;
}

// The base constructor has filled the table by the time the body runs, so the body only adds the
// two day counts in column 3. Three of the rows pass a null background and show a font colour
// alone.
TParamsFrameColorsStandard::TParamsFrameColorsStandard(QWidget* AOwner)
    : TColorsPage(AOwner, {
                              {"-превышение сроков годности", "ColorShelfLife", "ColorShelfLifeBG"},
                              {"-срок годности закончится через указанное количество дней", "ColorShelfLifeDAys",
                               "ColorShelfLifeDaysBG"},
                              {"-товар поступил ранее указанного количества дней", "ColorNelikvidDAys", "ColorNelikvidDaysBG"},
                              {"-цвет для записей, не прошедших фильтацию по исключению кодов\n(справочник исключений)",
                               "ColorMissTovar", nullptr},
                              {"-цвет для записей без согласований", "ColorNullcode", nullptr},
                              {"-цвет для записей с плохим ОТК", "ColorBadCode", nullptr},
                              {"-отключенный код/компонент", "ColorDisabledCode", "ColorDisabledCodeBG"},
                              {"-отмеченные  (выделенные) строки", "ColorSelected", "ColorSelectedBG"},
                              {"-незаполненные строки", "ColorBlankStr", "ColorBlankStrBG"},
                          }) {
    // The day counts of the second and the third row, beside them.
    m_table->addWidget(Make(Row(K::Spin, "EditColorShelfLifeDaysC", {}, LocalProp("ColorShelfLifeDaysC")).WithRange(0, 99999)), 2, 3);
    // Grid row 3 is the third entry of the list, since the header occupies row 0 and the first
    // entry row 1. The number is fixed: an entry inserted higher up in the list would leave this
    // spin box beside the wrong caption.
    m_table->addWidget(Make(Row(K::Spin, "EditColorNelikvidDaysC", {}, LocalProp("ColorNelikvidDaysC")).WithRange(0, 99999)), 3, 3);
    // Load is the last call, after the spin boxes as well as the colour rows have been made. New
    // controls belong above it.
    Load();
}

// A table with a single colour row, extended by a check for bold type. The check uses column 3,
// the column the base constructor leaves free.
TParamsFrameColorAccounts::TParamsFrameColorAccounts(QWidget* AOwner)
    : TColorsPage(AOwner, {{"-выделение синтетических групп", "ColorAccGroup", "ColorAccGroupBG"}}) {
    // The base writes headers over columns 1 and 2 only, so the heading of column 3 is added here,
    // in the header row 0. The check below it goes to row 1, beside the one colour row.
    m_table->addWidget(new QLabel(QStringLiteral("Жирн:")), 0, 3);
    m_table->addWidget(Make(Row(K::Check, "CheckColorAccGroupBold", {}, LocalProp("ColorAccGroupBold"))), 1, 3);
    Load();
}

TParamsFrameColorsABC::TParamsFrameColorsABC(QWidget* AOwner)
    : TColorsPage(AOwner, {
                              {"А", "ColorABC_A", "ColorABC_A_BG"},
                              {"А1", "ColorABC_A1", "ColorABC_A1_BG"},
                              {"А2", "ColorABC_A2", "ColorABC_A2_BG"},
                              {"А3", "ColorABC_A3", "ColorABC_A3_BG"},
                              {"B", "ColorABC_B", "ColorABC_B_BG"},
                              {"C", "ColorABC_C", "ColorABC_C_BG"},
                              {"X", "ColorABC_X", "ColorABC_X_BG"},
                          }) {
    // The base constructor has already added the table to the page, so the title is inserted at
    // index 0 to stand above it; appending would put it underneath.
    Column()->insertWidget(0, new QLabel(QStringLiteral("Расцветка ABC")));
    Load();
}

// Passes an empty list, so the base makes just the header. These colours are reached through
// accessors that take a number, not through named properties, so ColorRow does not fit and the
// rows are built in the loop.
TParamsFrameColorsBadSeries::TParamsFrameColorsBadSeries(QWidget* AOwner) : TColorsPage(AOwner, {}) {
    // The order is significant: the caption at index 0 describes factor 1, the one at index 6
    // factor 7. Moving a caption ties it to another stored colour, and a change in their count
    // needs the same change in the loop bound.
    static const char* const captions[] = {
        "Серия найдена в забракованных",
        "Серия в браке у одного из производителей",
        "Похожая серия в браке у данного производителя",
        "Похожая серия в браке у одного из производителей",
        "Все серии данного товара и производителя в браке",
        "Cерия в браке у товаров с похожим наименованием",
        "Штрихкод в браке",
    };
    // One row per kind of match, over the indexed colours the lists read.
    for (int i = 1; i <= 7; ++i) {
        // For i = 3 the key is "colors/ColorBadSeriaFactor3", and the background's is the same
        // with "BG" added. The accessors below capture i by value, because they are kept in the
        // row and must hold their own number after the loop has moved on.
        const QString key = QStringLiteral("colors/ColorBadSeriaFactor%1").arg(i);
        // The colour travels as a plain int inside the Variant when read; on the way back
        // SettingAsColor turns the edited value into a colour before the setter gets it.
        const TKitRow font = Row(K::Color, QStringLiteral("EditColorBadSeriaFactor%1").arg(i), {},
                                 LocalAt([i](TAppIniFile& I) { return Variant(int(I.ColorBadSeriaFactor(i))); },
                                         [i](TAppIniFile& I, const Variant& V) { I.SetColorBadSeriaFactor(i, SettingAsColor(V)); },
                                         {key}));
        const TKitRow back = Row(K::Color, QStringLiteral("EditColorBadSeriaFactor%1BG").arg(i), {},
                                 LocalAt([i](TAppIniFile& I) { return Variant(int(I.ColorBadSeriaFactorBG(i))); },
                                         [i](TAppIniFile& I, const Variant& V) { I.SetColorBadSeriaFactorBG(i, SettingAsColor(V)); },
                                         {key + QStringLiteral("BG")}));
        // Factors count from 1 and the array from 0, hence i - 1: factor 7 takes captions[6]. The
        // caption is shown in quotation marks.
        AddColorRow(QStringLiteral("\"%1\"").arg(QString::fromUtf8(captions[i - 1])), font, &back);
    }
    Load();
}

// Each of the four rows has both colours. A line break inside a caption makes a two-line label and
// does not start a new table row.
TParamsFrameColorsBalances::TParamsFrameColorsBalances(QWidget* AOwner)
    : TColorsPage(AOwner, {
                              {"Нулевые остатки", "ColorNullOstat", "ColorNullOstatBG"},
                              {"Отрицательные остатки:", "ColorMinusOstat", "ColorMinusOstatBG"},
                              {"Отрицательные остатки\nс учетом неотгруж. товара", "ColorFreeMinusOstat", "ColorFreeMinusOstatBG"},
                              {"Остаток меньше минимального", "ColorMinKol", "ColorMinKolBG"},
                          }) {
    Load();
}

// The first row is the one that uses "-": its background box appears but is disabled, and its font
// colour can still be set. The other rows name a background property, with endings that vary
// between BG, Bg and bg.
TParamsFrameColorsCards::TParamsFrameColorsCards(QWidget* AOwner)
    : TColorsPage(AOwner, {
                              {"-не найдена карточка на товар", "ColorNotKart", "-"},
                              {"-пропущено поле \"протокол анализа\"", "ColorNotAnalize", "ColorNotAnalizeBG"},
                              {"-пропущено поле \"сертификат\"", "ColorNotSertif", "ColorNotSertifBG"},
                              {"-пропущены оба поля:  \"сертификат\" или \"протокол анализа\"", "ColorNotSertifOrAnalize",
                               "ColorNotSertifOrAnalizeBG"},
                              {"-пропущено поле \"идентифик. номер\"", "ColorNotrEgN", "ColorNotrEgNBG"},
                              {"-выделение рецептурного товара:", "ColorRecepted", "ColorReceptedBG"},
                              {"-несовпадение НДС закуп. и прод. в накладной:", "ColorNDSDiffer", "ColorNDSDifferBG"},
                              {"-принадлежность к ассорт. плану:", "ColorAccPlan", "ColorAccPlanBG"},
                              {"-розница: фиксированная скидка:", "ColorFixedDiscounts", "ColorFixedDiscountsBG"},
                              {"-товар запрещен к продаже через приходное основание", "ColorDisabledPrOsnov",
                               "ColorDisabledPrOsnovBg"},
                              {"-у товара есть отметка поставщика:", "ColorAction_Lab", "ColorAction_LabBg"},
                              {"-отсутствие заводского штрихкода", "ColorNoProducerBarcode", "ColorNoProducerBarcodeBG"},
                              {"-отсутствие цены реестра", "ColorNullPriceReg", "ColorNullPriceRegBg"},
                              {"-отсутствие цены реестра и цены реестра от пост-ка", "ColorNullPriceRegAll",
                               "ColorNullPriceRegAllBg"},
                              {"-заблокировано для продажи (карантин)", "ColorInInvoicesRowsBlock", "ColorInInvoicesRowsBlockBG"},
                              {"- требуется марка", "ColorNeedMark", "ColorNeedMarkBG"},
                              {"- жизненно важные товары", "ColorIsliveNeed", "ColorIsliveNeedbg"},
                          }) {
    Load();
}

// Starts from an empty table and fills it by hand, because the page mixes checks, a size and
// colours. The order of the calls on m_table is the order of the lines on the page.
TParamsFrameColorsGoods::TParamsFrameColorsGoods(QWidget* AOwner) : TColorsPage(AOwner, {}) {
    auto* checks = new QVBoxLayout;
    checks->addWidget(Make(Row(K::Check, "CheckDoGroupColors",
                               "Активизировать раскладку цветов по группам (цвета указываются в справочнике групп)",
                               LocalProp("DoGroupColors"))));
    checks->addWidget(Make(Row(K::Check, "CheckFontTovarDivide", "Товары - разделять наименования и формы шрифтами",
                               LocalProp("FontTovarDivide"))));
    // Index 0 puts both checks above the table, which the base constructor has already added.
    Column()->insertLayout(0, checks);
    // This line is not made by AddColorRow, so it places its label and box at m_next itself and
    // must advance m_next afterwards; without that, the first colour row would land in the same
    // cells. The size is relative to that of the name, so the range runs from -20 to 20 and a
    // negative value is allowed.
    m_table->addWidget(new QLabel(QStringLiteral("Размер отн-но наименования")), m_next, 0);
    m_table->addWidget(Make(Row(K::Spin, "EditFontTovarFormSize", {}, LocalProp("FontTovarFormSize")).WithRange(-20, 20)), m_next, 1);
    ++m_next;
    struct C {
        const char* Name;
        const char* Caption;
        const char* Prop;
    };
    // The control's name is listed apart from the property because BoxName would not give it in
    // every case: "ColorvAlute" belongs to the box "EditColorValute". Keep both spellings as they
    // are.
    static const C colors[] = {
        {"EditFontTovarFormColor", "Шрифт для части \"форма\"", "FontTovarFormColor"},
        {"EditColorActiveGroup", "Выделить активную группу товаров", "ColorActiveGroup"},
        {"EditColorValute", "Валютный товар", "ColorvAlute"},
        {"EditColorFloatBarcode", "Весовой товар (штрихкоды - вес.)", "ColorFloatBarcode"},
        {"EditColorHasDivNum", "Товар фасуется", "ColorHasDivNum"},
    };
    for (const C& c : colors)
        AddColorRow(QString::fromUtf8(c.Caption), Row(K::Color, c.Name, {}, LocalProp(c.Prop)), nullptr);
    // Held in a variable because AddColorRow takes the background by pointer and needs an object
    // to point at.
    const TKitRow negativeBg = Row(K::Color, "EditColorNegativeBalanceBG", {}, LocalProp("ColorNegativeBalanceBG"));
    AddColorRow(QStringLiteral("Отрицательные остатки"), Row(K::Color, "EditColorNegativeBalance", {}, LocalProp("ColorNegativeBalance")),
                &negativeBg);
    AddColorRow(QStringLiteral("-дефектура по ск/продаж"), Row(K::Color, "EditColorSpeedKol", {}, LocalProp("ColorSpeedKol")), nullptr);
    Load();
}

// The two waybill rows are the two answers to one question, yes and no, and each has its own pair
// of colours. Their background properties end in "Background" in full, unlike the rows around
// them.
TParamsFrameColorsInvoices::TParamsFrameColorsInvoices(QWidget* AOwner)
    : TColorsPage(AOwner, {
                              {"-цвет для не отгруженных товаров", "ColorNotShipped", "ColorNotShippedBG"},
                              {"-размещение накладной в путевых листах: -да", "ColorInvoiceInWaybill",
                               "ColorInvoiceInWaybillBackground"},
                              {"-размещение накладной в путевых листах: -нет", "ColorInvoiceNotInWaybill",
                               "ColorInvoiceNotInWaybillBackground"},
                              {"- различия в режиме сверки накладной", "ColorInvoiceCheckQNT", "ColorInvoiceCheckQNTBg"},
                          }) {
    Load();
}

// The one page that passes its own column headers; the other pages here use the constructor's
// defaults.
TParamsFrameColorsMoneys::TParamsFrameColorsMoneys(QWidget* AOwner)
    : TColorsPage(AOwner,
                  {
                      {"- превышен срок оплаты документа", "ColorPayDeadline", "ColorPayDeadlineBG"},
                      {"- к данной выплате не требуется связка с документами", "ColorWithoutTovar", "ColorWithoutTovarBG"},
                      {"- расхождения в суммах оплат и связках их с товарами или услугами", "ColorBadSummaryJoin",
                       "ColorBadSummaryJoinBG"},
                  },
                  "Шрифт", "на фоне") {
    Load();
}

// In the first row the background is "ColorBKPreqEdited", which no suffix rule would produce from
// "ColorPreqEdited". Its box is accordingly named "EditColorBKPreqEdited".
TParamsFrameColorsPreq::TParamsFrameColorsPreq(QWidget* AOwner)
    : TColorsPage(AOwner, {
                              {"Цвет для заявок, находящихся в режиме редактирования", "ColorPreqEdited", "ColorBKPreqEdited"},
                              {"Цвет для отправленных заявок", "ColorPreqIsExported", "ColorPreqIsExportedBG"},
                          }) {
    Load();
}

// Both rows set a font colour only, so the column under the background header stays empty.
TParamsFrameColorsPrices::TParamsFrameColorsPrices(QWidget* AOwner)
    : TColorsPage(AOwner, {
                              {"Цвет для прайс-листов, предназн. для одного пользователя", "ColorPriceOneClient", nullptr},
                              {"Цвет для прайс-листов, предназначенных для группы пользователей", "ColorPriceGroup", nullptr},
                          }) {
    Load();
}

// The first nine rows set a font colour only; the last two have a background as well. The price
// difference row must remain the last of the list, because the bold check is placed relative to
// the end of the table.
TParamsFrameColorsPrices1::TParamsFrameColorsPrices1(QWidget* AOwner)
    : TColorsPage(AOwner, {
                              {"Превышение % наценки", "ColorMaxPercent", nullptr},
                              {"Превышение суммарного % наценки относительно цены реестра", "ColorMaxPercentRegistry", nullptr},
                              {"Превышение оптовиком своего % наценки", "colorMaxPercentOpt", nullptr},
                              {"Не указана цена!", "ColorNullcena", nullptr},
                              {"Отрицательная коммерческая наценка", "ColorMinusNacen", nullptr},
                              {"Цена производителя выше цены реестра", "ColorCenaProducerToCenaReestr", nullptr},
                              {"Цена меньше минимальной\nпо номенклатурному справочнику", "ColorMincena", nullptr},
                              {"Цена больше максимальной \nпо номенклатуре", "ColorMaxCena", nullptr},
                              {"Наличие нескольких цен", "ColorMultiKart", nullptr},
                              {"\"Не найден в реестре цен\"", "ColorNotInReestr", "ColorNotInReestrBG"},
                              {"- цена рестра в накладной <>\nцене реестра справочной", "ColorDiffPricesReg",
                               "ColorDiffPricesRegBG"},
                          }) {
    // m_next - 1 is the last line the base added, here the row for differing registry prices. An
    // entry appended after that row would draw this check down beside itself.
    m_table->addWidget(Make(Row(K::Check, "CheckColorDiffPricesRegBold", "жирн.", LocalProp("ColorDiffPricesRegBold"))
                                .WithHint(QStringLiteral("Выделить жирным шрифтом"))),
                       m_next - 1, 3);
    Load();
}
