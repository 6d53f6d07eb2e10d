// The till's discount pages: time-limited discounts, and the discounts by
// kind of receipt operation.
#include "settings_pages/SettingsPages.h"

#include "scripting/EventScripts.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include "settings_pages/SettingsPagesHelpers.h"

using K = TKitKind;

namespace {
// Binds one weekday check box to the shared settings. Fixed picks the accessors while Section
// forms the key, so callers must keep the two in step: Days("SkidkiDays", 3, false) uses
// SkidkiDays(3) and the key "SkidkiDays/3". The lambdas capture by value because they are called
// long after this function has returned.
TKitSetting Days(const char* Section, int Day, bool Fixed) {
    return SharedAt([Day, Fixed](TMyDBIniFile& I) { return Variant(Fixed ? I.FixedDiscountsDays(Day) : I.SkidkiDays(Day)); },
                    [Day, Fixed](TMyDBIniFile& I, const Variant& V) {
                        if (Fixed)
                            I.SetFixedDiscountsDays(Day, SettingAsBool(V));
                        else
                            I.SetSkidkiDays(Day, SettingAsBool(V));
                    },
                    {QString::fromLatin1(Section) + u'/' + QString::number(Day)});
}
// Monday is at index 0, while the settings number days from 1, hence the d - 1 wherever a name is
// picked.
const char* const kDayNames[7] = {"Понедельник", "Вторник", "Среда", "Четверг", "Пятница", "Суббота", "Воскресенье"};
}  // namespace

// Sets up two time windows, each with a start, an end and two percents, and two independent sets
// of weekdays. Controls are kept in local pointers until the layout part, so that the sequence of
// saving does not depend on the look of the page.
TParamsFrameDocsInvoicesCashDiscounts::TParamsFrameDocsInvoicesCashDiscounts(QWidget* AOwner) : TKitPage(AOwner) {
    // Made in the order of loading and saving, placed as the page shows them.
    QWidget* checkSkidki = Make(Row(K::Check, "CheckSkidki", "Активизировать временные скидки ", SharedProp("CheckSkidki")));
    QWidget* partial = Make(Row(K::Check, "CheckPartialDiscount", "Скидки выборочные (по умолч)", SharedProp("CheckPartialDiscount"))
                                .WithHint("Скидки действуют только на товары, отмеченные в справочнике товаров как "
                                          "участвующие в скидках"));
    QWidget* pension = Make(Row(K::Check, "CheckSkidkiPensionAdd", "Пенсионеры - скидки прибавлять", SharedProp("CheckSkidkiPensionAdd")));
    QWidget* diskont = Make(Row(K::Check, "CheckSkidkiDiskontAdd", "Ди - скидки прибавлять", SharedProp("CheckSkidkiDiskontAdd")));
    QWidget* notBn = Make(Row(K::Check, "CheckSkidkiNotBNorBK", "Не распространяется на БК или БН", SharedProp("CheckSkidkiNotBNOrBK")));
    // The messages for the second window carry "(1)", which lets the user tell which of the two
    // windows holds the wrong time.
    const QString loadFrom = QStringLiteral("Временные скидки: Неправильно указано время с..");
    const QString loadFrom1 = QStringLiteral("Временные скидки (1): Неправильно указано время с..");
    const QString loadTo = QStringLiteral("Временные скидки: Неправильно указано время по..");
    const QString loadTo1 = QStringLiteral("Временные скидки (1): Неправильно указано время по..");
    // Both starts are made before both ends, so the times are processed across the windows,
    // although the grid below shows each window as a column.
    QWidget* min0 = Make(Row(K::Time, "SkidkiMinTime", "С:", SharedProp("SkidkiMinTime"))
                             .WithAlerts(loadFrom, QStringLiteral("Временные скидки: неправильно указано время с..")));
    QWidget* min1 = Make(Row(K::Time, "SkidkiMinTime1", "С:", SharedProp("SkidkiMinTime1"))
                             .WithAlerts(loadFrom1, QStringLiteral("Временные скидки (1): неправильно указано время с..")));
    QWidget* max0 = Make(Row(K::Time, "SkidkiMaxTime", "ПО:", SharedProp("SkidkiMaxTime"))
                             .WithAlerts(loadTo, QStringLiteral("Временные скидки: неправильно указано время..")));
    QWidget* max1 = Make(Row(K::Time, "SkidkiMaxTime1", "ПО:", SharedProp("SkidkiMaxTime1"))
                             .WithAlerts(loadTo1, QStringLiteral("Временные скидки (1): неправильно указано время..")));
    // Each window has a general percent and a separate one for ЖНВЛС goods, and all four fields
    // accept 0 to 90.
    QWidget* pct0 = Make(Row(K::FloatSpin, "EditSkidkiProcent", "Скидки:", SharedProp("SkidkiProcent")).WithRange(0, 90));
    QWidget* live0 = Make(Row(K::FloatSpin, "EditSkidkiProcentIsLiveNeed", "для ЖНВЛС:", SharedProp("SkidkiProcentIsLiveneed")).WithRange(0, 90));
    QWidget* pct1 = Make(Row(K::FloatSpin, "EditSkidkiProcent1", "Скидки:", SharedProp("SkidkiProcent1")).WithRange(0, 90));
    QWidget* live1 = Make(Row(K::FloatSpin, "EditSkidkiProcent1IsLiveNeed", "для ЖНВЛС:", SharedProp("SkidkiProcent1IsLiveneed")).WithRange(0, 90));
    QWidget* fixed = Make(Row(K::Check, "CheckFixedDiscounts",
                              "Активизировать фиксированные скидки по списку \"фиксированные надбавки/скидки\"",
                              SharedProp("CheckFixedDiscounts")));
    // Day d from 1 to 7 is stored at d - 1. Both arrays are completely filled by the loops below
    // before the layout reads them.
    QWidget* days[7];
    QWidget* fixedDays[7];
    for (int d = 1; d <= 7; ++d) {
        // Day 4 has a lower-case "day" in its control name: CheckSkidki4day stands beside
        // CheckSkidki3Day and CheckSkidki5Day. A search by exact name has to allow for that.
        const QString name = d == 4 ? QStringLiteral("CheckSkidki4day") : QStringLiteral("CheckSkidki%1Day").arg(d);
        days[d - 1] = Make(Row(K::Check, name, QString::fromUtf8(kDayNames[d - 1]), Days("SkidkiDays", d, false)));
    }
    // A loop of its own, so that all seven days of the timed discounts are handled before the
    // first day of the fixed ones.
    for (int d = 1; d <= 7; ++d)
        fixedDays[d - 1] = Make(Row(K::Check, QStringLiteral("CheckFixedDiscounts%1Day").arg(d), QString::fromUtf8(kDayNames[d - 1]),
                                    Days("FixedDiscountsDays", d, true)));
    QWidget* minSum = Make(Row(K::Float, "EditMinRosnSummaryForDiscount",
                               "минимальная сумма чека при которой разрешены модификаторы и скидки:",
                               SharedProp("MinRosnSummaryForDiscount")));

    Column()->addWidget(checkSkidki);
    Column()->addWidget(partial);
    auto* windows = new QGridLayout;
    const char* rowCaptions[4] = {"С:", "ПО:", "Скидки:", "для ЖНВЛС:"};
    // The arrays run parallel to rowCaptions: entry r of each belongs to caption r. Reordering one
    // of the three without the others would put a field beside the wrong caption.
    QWidget* col0[4] = {min0, max0, pct0, live0};
    QWidget* col1[4] = {min1, max1, pct1, live1};
    for (int r = 0; r < 4; ++r) {
        // The caption is repeated for the second window, so columns 0 and 2 hold text and columns
        // 1 and 3 hold fields.
        windows->addWidget(MakeLabel(QString::fromUtf8(rowCaptions[r]), true), r, 0);
        windows->addWidget(col0[r], r, 1);
        windows->addWidget(MakeLabel(QString::fromUtf8(rowCaptions[r]), true), r, 2);
        windows->addWidget(col1[r], r, 3);
    }
    // Column 4 holds nothing and takes the spare width, which keeps the four used columns together
    // on the left.
    windows->setColumnStretch(4, 1);
    Column()->addLayout(windows);
    Column()->addWidget(pension);
    Column()->addWidget(diskont);
    Column()->addWidget(notBn);
    auto* dayBox = new QHBoxLayout;
    auto* g1 = new QGroupBox;
    auto* l1 = new QVBoxLayout(g1);
    for (QWidget* w : days) l1->addWidget(w);
    auto* g2 = new QGroupBox;
    auto* l2 = new QVBoxLayout(g2);
    // The switch for fixed discounts stands above its own weekdays in the second box, while the
    // switch for timed discounts is at the top of the page.
    l2->addWidget(fixed);
    for (QWidget* w : fixedDays) l2->addWidget(w);
    dayBox->addWidget(g1);
    dayBox->addWidget(g2);
    Column()->addLayout(dayBox);
    auto* sumLine = new QHBoxLayout;
    sumLine->addWidget(MakeLabel(QStringLiteral("минимальная сумма чека при которой разрешены модификаторы и скидки:"), true));
    sumLine->addWidget(minSum);
    sumLine->addStretch();
    Column()->addLayout(sumLine);
    // Runs after all rows are made, so each control receives its stored value on this first fill.
    Load();
}

namespace {
// Binds a percent to the shared settings, with Live choosing the ЖНВЛС value. The key is joined
// from the parts: "Pension" and "BN" with Live set give "common/PensionProcentBNIsLiveneed", and
// "Sert" with an empty second part gives "common/SertProcent". The accessors receive the parts,
// not this key, so the two must continue to describe the same value.
TKitSetting Percent(const QString& C, const QString& P, bool Live) {
    const QString key = C + QStringLiteral("Procent") + P + (Live ? QStringLiteral("IsLiveneed") : QString());
    return SharedAt(
        [C, P, Live](TMyDBIniFile& I) { return Variant(Live ? I.DocReasonPercentIsLiveneed(C, P) : I.DocReasonPercent(C, P)); },
        [C, P, Live](TMyDBIniFile& I, const Variant& V) {
            if (Live)
                I.SetDocReasonPercentIsLiveneed(C, P, SettingAsFloat(V));
            else
                I.SetDocReasonPercent(C, P, SettingAsFloat(V));
        },
        {QStringLiteral("common/") + key});
}
// Binds one end of a time window, the later one when Max is set. "Pension" gives
// "common/TimeMinPensiondiscount" or "common/TimeMaxPensiondiscount". The time is passed to the
// store as a floating-point number, not as text.
TKitSetting TimeFor(const QString& C, bool Max) {
    return SharedAt([C, Max](TMyDBIniFile& I) { return Variant(Max ? I.TimeMaxDiscountFor(C) : I.TimeMinDiscountFor(C)); },
                    [C, Max](TMyDBIniFile& I, const Variant& V) {
                        if (Max)
                            I.SetTimeMaxDiscountFor(C, SettingAsFloat(V));
                        else
                            I.SetTimeMinDiscountFor(C, SettingAsFloat(V));
                    },
                    {QStringLiteral("common/Time") + (Max ? QStringLiteral("Max") : QStringLiteral("Min")) + C + QStringLiteral("discount")});
}
// The department is kept in the workstation's own ini file, unlike the percents, times and
// barcodes of the same row, so each till can have its own. "Pension" and "BN" give the key
// "common/OtdelPensionBN".
TKitSetting Otdel(const QString& C, const QString& P) {
    return LocalAt([C, P](TAppIniFile& I) { return Variant(I.OtdelFor(C, P)); },
                   [C, P](TAppIniFile& I, const Variant& V) { I.SetOtdelFor(C, P, SettingAsInt(V)); },
                   {QStringLiteral("common/Otdel") + C + P});
}
// The barcode is handled as text, so leading zeros survive a save. "Pension" and "BN" give the key
// "common/cashPensionbarcodeBN".
TKitSetting Barcode(const QString& C, const QString& P) {
    return SharedAt([C, P](TMyDBIniFile& I) { return Variant(I.CashDocReasonBarcodeFor(C, P)); },
                    [C, P](TMyDBIniFile& I, const Variant& V) { I.SetCashDocReasonBarcodeFor(C, P, SettingAsStr(V)); },
                    {QStringLiteral("common/cash") + C + QStringLiteral("barcode") + P});
}

// One row of the operations grid: its words and the names of its controls
// (empty: the row has no such control).
struct TOpRow {
    // Holds its own line breaks and Cyrillic text, so it is read as UTF-8, while the names below
    // go through SettingsPagesL1.
    const char* Label;
    // First part of the setting keys, shared by a main row and the sub-rows under it. Changing it
    // makes the row read and write other settings.
    const char* C;
    // Second part of the setting keys: empty on main rows, and BN, BN1 or Sert on the sub-rows.
    const char* P;
    // The twin's control name is built by appending to this one, so a single entry yields two
    // fields. Empty on the Diskont1 rows, which show no percents.
    const char* Percent;    // with its "IsLiveneed" twin
    // Equals C on the main rows except the first, where the times are filed under "Main" but the
    // department and barcode under "Default".
    const char* TimeWord;   // the client word of the time window, on main rows
    // Filled or empty together with TimeMax: the page tests this name alone before it makes both
    // fields.
    const char* TimeMin;
    const char* TimeMax;
    // Must be filled in every row, since the department pass makes its list without testing for an
    // empty name.
    const char* Otdel;
    // Empty on the Diskont1 rows, whose barcode cell stays blank.
    const char* Barcode;
    // Has no effect on the department and barcode, which stay editable on these rows.
    bool Disabled;          // the order row: percents and times shown, untouched
};
// The position in the table fixes the grid row, and the first entry is also treated specially by
// its index, so it must stay first. Control names differ in letter case from row to row, as in
// EditotdelBN and EditOtdelBN1, and are used exactly as written.
const TOpRow kOpRows[] = {
    {"Основная постоян-\nная скидка:", "Default", "", "EditMainDiscountPercent", "Main", "EditTimeMinMainDiscount", "EditTimeMaxMainDiscount", "EditOtdelDefault", "EditDefaultBarcode", false},
    {"Скидка на кнопке \n\"Жесткая скидка\"", "DefaultSK", "", "EditDefaultSkPercent", "DefaultSK", "EditTimeMinDefaultSKDiscount", "EditTimeMaxDefaultSKDiscount", "EditOtdelDEfaultSk", "EditDefaultSKBarcode", false},
    {"Размер скидки \nдля безнал.чеков", "BN", "", "EditBNProcent", "BN", "EditTimeMinBNDiscount", "EditTimeMaxBNDiscount", "EditotdelBN", "EditBNBarcode", false},
    {"Размер скидки для \nкредитных карт", "BN1", "", "EditBN1Procent", "BN1", "EditTimeMinBN1Discount", "EditTimeMaxBN1Discount", "EditOtdelBN1", "EditBN1Barcode", false},
    {"Размер скидки \nдля сертификатов", "Sert", "", "EditSertProcent", "Sert", "EditTimeMinSertDiscount", "EditTimeMaxSertDiscount", "EditOtdelSert", "EditSertBarcode", false},
    {"Размер скидки \nдля пенсионеров", "Pension", "", "EditPensionProcent", "Pension", "EditTimeMinPensionDiscount", "EditTimeMaxPensionDiscount", "EditOtdelPension", "EditPensionBarcode", false},
    {"- безнал", "Pension", "BN", "EditPensionProcentBN", "", "", "", "EditOtdelPensionBN", "EditPensionBarcodeBN", false},
    {"- кредитные карты", "Pension", "BN1", "EditPensionProcentBN1", "", "", "", "EditOtdelPensionBN1", "EditPensionBarcodeBN1", false},
    {"- сертификаты", "Pension", "Sert", "EditPensionProcentSert", "", "", "", "EditOtdelPensionSert", "EditPensionBarcodeSert", false},
    {"Размер скидки \nдля VIP", "VIP", "", "EDITVIPPROCENT", "VIP", "EditTimeMinVIPDiscount", "EditTimeMaxVIPDiscount", "EditOtdelVIP", "EditVipBarcode", false},
    {"- безнал", "VIP", "BN", "EDITVIPPROCENTBN", "", "", "", "EditOtdelVIPBN", "EditVipBarcodeBN", false},
    {"- кредитные карты", "VIP", "BN1", "EDITVIPPROCENTBN1", "", "", "", "EditOtdelVIPBN1", "EditVipBarcodeBN1", false},
    {"- сертификаты", "VIP", "Sert", "EDITVIPPROCENTSErt", "", "", "", "EditOtdelVIPSErt", "EditVipBarcodeSert", false},
    {"Скидки для \nдисконтных карт", "Diskont", "", "EditDiskontProcent", "Diskont", "EditTimeMinDiskontDiscount", "EditTimeMaxDiskontDiscount", "EditOtdelDiskont", "EditDiskontBarcode", false},
    {"- безнал", "Diskont", "BN", "EditDiskontProcentBN", "", "", "", "EditOtdelDiskontBN", "EditDiskontBarcodeBN", false},
    {"- кредитные карты", "Diskont", "BN1", "EditDiskontProcentBN1", "", "", "", "EditOtdelDiskontBN1", "EditDiskontBarcodeBN1", false},
    {"- сертификаты", "Diskont", "Sert", "EditDiskontProcentSert", "", "", "", "EditOtdelDiskontSErt", "EditDiskontBarcodeSert", false},
    {"Накопительный \nдисконт", "Diskont1", "", "", "Diskont1", "EditTimeMinDiskont1Discount", "EditTimeMaxDiskont1Discount", "EditOtdelDiskont1", "", false},
    {"- безнал", "Diskont1", "BN", "", "", "", "", "EditOtdelDiskont1BN", "", false},
    {"- кредитные карты", "Diskont1", "BN1", "", "", "", "", "EditOtdelDiskont1BN1", "", false},
    {"- сертификаты", "Diskont1", "Sert", "", "", "", "", "EditOtdelDiskont1Sert", "", false},
    {"Размер скидки \nдля страх.полисов", "Insurance", "", "EditInsuranceProcent", "Insurance", "EditTimeMinInsuranceDiscount", "EditTimeMaxInsuranceDiscount", "EditOtdelInsurance", "EditInsuranceBarcode", false},
    {"- безнал", "Insurance", "BN", "EditInsuranceProcentBN", "", "", "", "EditOtdelInsuranceBN", "EditInsuranceBarcodeBN", false},
    {"- кредитные карты", "Insurance", "BN1", "EditInsuranceProcentBN1", "", "", "", "EditOtdelInsuranceBN1", "EditInsuranceBarcodeBN1", false},
    {"- сертификаты", "Insurance", "Sert", "EditInsuranceProcentSert", "", "", "", "EditOtdelInsuranceSert", "EditInsuranceBarcodeSert", false},
    {"Размер скидки \nдля заказов", "Preq", "", "EditPreqProcent", "Preq", "EditTimeMinPreqDiscount", "EditTimeMaxPreqDiscount", "EditOtdelPreq", "EditPreqBarcode", true},
    {"- безнал", "Preq", "BN", "EditPreqProcentBN", "", "", "", "EditOtdelPreqBN", "EditPreqBarcodeBN", true},
    {"- кредитные карты", "Preq", "BN1", "EditPreqProcentBN1", "", "", "", "EditOtdelPreqBN1", "EditPreqBarcodeBN1", true},
    {"- сертификаты", "Preq", "Sert", "EditPreqProcentSert", "", "", "", "EditOtdelPreqSert", "EditPreqBarcodeSert", true},
};
}  // namespace

// Builds the operations grid from kOpRows in separate passes over the table, one for each group of
// settings. A single pass by row would give the same picture but would mix percents, times,
// departments and barcodes in the save sequence.
TParamsFrameDocsInvoicesCashDiscounts1::TParamsFrameDocsInvoicesCashDiscounts1(QWidget* AOwner) : TKitPage(AOwner) {
    auto* top = new QHBoxLayout;
    // Made before the grid, so the script path is handled ahead of all the operation settings.
    QWidget* script = Make(Row(K::File, "EditCashDiscountPercentScript", "- cкрипт дополнительной обработки процента скидки",
                               SharedProp("CashDiscountPercentScript"))
                               .WithFilter(CashScriptFileFilter())
                               .WithHint("Скрипту передаются: переключатели оплаты и типа клиента, поля строки чека, "
                                         "организация и текст поля \"номер дисконта, имя покупателя\", поле "
                                         "\"дополнительная информация\" и склад; в Result (Double) - найденный процент "
                                         "скидки, который скрипт может изменить."));
    top->addWidget(script, 1);
    Button5 = new QPushButton(QStringLiteral("#"));
    Button5->setObjectName(QStringLiteral("Button5"));
    Button5->setToolTip(QStringLiteral("Выгрузить скрипт из памяти сейчас, если загружен"));
    Button5->setMaximumWidth(30);
    // The page is the context object, so the connection ends together with it.
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    top->addWidget(Button5);
    top->addWidget(MakeLabel(QStringLiteral("- cкрипт дополнительной обработки процента скидки"), true));
    Column()->addLayout(top);

    auto* grid = new QGridLayout;
    // The loop below counts to a fixed 7, so an added column needs both this list and that bound
    // changed, and the stretch column at the end moved.
    const char* heads[] = {"", "%", "ЖНВЛС:", "Время действия: с:", "по:", "Отделы:", "Штрихкоды:"};
    for (int c = 0; c < 7; ++c) grid->addWidget(new QLabel(QString::fromUtf8(heads[c])), 0, c);
    const int n = int(std::size(kOpRows));
    for (int i = 0; i < n; ++i) {
        const TOpRow& r = kOpRows[i];
        // Row 0 holds the headings, so table entry i goes to grid row i + 1 here and in each later
        // pass.
        grid->addWidget(MakeLabel(QString::fromUtf8(r.Label), true), i + 1, 0);
    }
    // Made in the order of loading and saving: percents, times, departments, barcodes.
    for (int i = 0; i < n; ++i) {
        const TOpRow& r = kOpRows[i];
        // Tests for an empty name by its first character, so an unused name in the table must be
        // "" and not a null pointer. Skipping leaves both percent cells of the row blank.
        if (!*r.Percent) continue;
        const QString name = SettingsPagesL1(r.Percent);
        TKitRow pct, live;
        // The main discount lives in two named properties, outside the key scheme of Percent,
        // which would have given "common/DefaultProcent" for this row.
        if (i == 0) {
            pct = Row(K::FloatSpin, name, {}, SharedProp("MainDiscountPercent"));
            live = Row(K::FloatSpin, name + QStringLiteral("IsLiveneed"), {}, SharedProp("MainDiscountPercentIsLiveneed"));
        } else {
            pct = Row(K::FloatSpin, name, {}, Percent(SettingsPagesL1(r.C), SettingsPagesL1(r.P), false));
            live = Row(K::FloatSpin, name + QStringLiteral("IsLiveneed"), {}, Percent(SettingsPagesL1(r.C), SettingsPagesL1(r.P), true));
        }
        // The general percent may reach 100, the ЖНВЛС percent stops at 90.
        pct.WithRange(0, 100);
        live.WithRange(0, 90);
        // Has to come before Make, which builds the control from the row as it stands at that
        // moment.
        if (r.Disabled) {
            pct.Disable();
            live.Disable();
        }
        QWidget* a = Make(pct);
        QWidget* b = Make(live);
        // The boxes exist only after Make, so their numbers are set here. Load runs later, and 10
        // and 5 stay on screen only as long as disabled rows are left out of it.
        if (r.Disabled) {  // the designed values
            static_cast<QDoubleSpinBox*>(a)->setValue(10);
            static_cast<QDoubleSpinBox*>(b)->setValue(5);
        }
        grid->addWidget(a, i + 1, 1);
        grid->addWidget(b, i + 1, 2);
    }
    for (int i = 0; i < n; ++i) {
        const TOpRow& r = kOpRows[i];
        // Sub-rows have no window of their own, and their two time cells stay blank.
        if (!*r.TimeMin) continue;
        // The same word serves both ends and the flag alone separates them: false is the start,
        // true the end. For the first row this gives "common/TimeMinMaindiscount" and
        // "common/TimeMaxMaindiscount".
        TKitRow tmin = Row(K::Time, SettingsPagesL1(r.TimeMin), {}, TimeFor(SettingsPagesL1(r.TimeWord), false));
        TKitRow tmax = Row(K::Time, SettingsPagesL1(r.TimeMax), {}, TimeFor(SettingsPagesL1(r.TimeWord), true));
        if (r.Disabled) {
            tmin.Disable();
            tmax.Disable();
        }
        // Start before end within a row, so the two times of one operation are handled next to
        // each other.
        grid->addWidget(Make(tmin), i + 1, 3);
        grid->addWidget(Make(tmax), i + 1, 4);
    }
    for (int i = 0; i < n; ++i) {
        const TOpRow& r = kOpRows[i];
        // Every row gets a department list, including the disabled order rows. The value is saved
        // as an integer through Otdel, separately for each sub-row: Pension with BN does not share
        // the department of Pension alone.
        grid->addWidget(Make(Row(K::Combo, SettingsPagesL1(r.Otdel), {}, Otdel(SettingsPagesL1(r.C), SettingsPagesL1(r.P))).WithItems(DepartmentItems())), i + 1, 5);
    }
    for (int i = 0; i < n; ++i) {
        const TOpRow& r = kOpRows[i];
        // Skips the rows without a barcode control; the order rows do have one and it can be
        // edited.
        if (!*r.Barcode) continue;
        grid->addWidget(Make(Row(K::Text, SettingsPagesL1(r.Barcode), {}, Barcode(SettingsPagesL1(r.C), SettingsPagesL1(r.P)))), i + 1, 6);
    }
    // The grid uses columns 0 to 6, and the empty column 7 takes the spare width so that the
    // fields do not spread apart.
    grid->setColumnStretch(7, 1);
    Column()->addLayout(grid);
    // Stands after all four passes, because controls made later would stay without their stored
    // values.
    Load();
}

// Takes effect immediately and leaves the page unsaved, so a changed script path is not stored by
// this button.
void TParamsFrameDocsInvoicesCashDiscounts1::Button5Click() { ResetCashDiscountPercentScript(); }
