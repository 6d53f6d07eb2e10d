// The document reasons of the till's sales and returns by kind of operation.
#include "settings_pages/SettingsPages.h"

#include "refbooks/RefElementGoodsGroups.h"
#include "settings/MyDBIniFile.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>
#include "settings_pages/SettingsPagesHelpers.h"

using K = TKitKind;

namespace {
// Shared by the sale and return pages, so both offer the same filtered choice of reasons.
const QString kCashReasonFilter = QStringLiteral("FilterIsCashReason");

// One reason of the table below. C and P are the two variable parts of the stored key, put
// together by Reason and DisableFix. For cards, policies and orders C is the kind and P the way of
// paying, empty for cash; in the first four rows C itself holds the way of paying and P is empty.
struct TReasonRow {
    const char* Label;
    const char* Selector;
    const char* C;
    const char* P;
};
// The left column: plain payments, discount cards, pensioners; the right:
// VIP, insurance policies, accumulative discount, orders.
const TReasonRow kReasons[] = {
    {"Основание для наличного расчета:", "EditDEfaultOsnov", "Default", ""},
    {"Основание для безналичных чеков:", "EditBNOsnov", "BN", ""},
    {"Основание для банковских карт:", "EditBN1Osnov", "BN1", ""},
    {"Основание для сертификатов:", "EditSertOsnov", "Sert", ""},
    {"Основание для дисконтных карт (нал):", "EditDiskontOsnov", "Diskont", ""},
    {"Дисконтные карты (безнал):", "EditDiskontOsnovBN", "Diskont", "BN"},
    {"Дисконтные карты (банк. карта):", "EditDiskontOsnovBN1", "Diskont", "BN1"},
    {"Дисконтные карты (сертификаты):", "EditDiskontOsnovSert", "Diskont", "Sert"},
    {"Пенсионные удостоверения (нал):", "EditPensionOsnov", "Pension", ""},
    {"Пенсионные удостоверения (безнал):", "EditPensionOsnovBN", "Pension", "BN"},
    {"Пенсионные удостоверения (банк.карта):", "EditPensionOsnovBN1", "Pension", "BN1"},
    {"Пенсионные удостоверения (серт):", "EditPensionOsnovSert", "Pension", "Sert"},
    {"Основание для VIP (нал):", "EditVipOsnov", "VIP", ""},
    {"VIP (безнал):", "EditVipOsnovBN", "VIP", "BN"},
    {"VIP (банк.карта):", "EditVipOsnovBN1", "VIP", "BN1"},
    {"VIP (сертификат):", "EditVipOsnovSert", "VIP", "Sert"},
    {"Страховые полисы (нал):", "EditInsuranceOsnov", "Insurance", ""},
    {"Страховые полисы (безнал):", "EditInsuranceOsnovBN", "Insurance", "BN"},
    {"Страховые полисы (банк.карта):", "EditInsuranceOsnovBN1", "Insurance", "BN1"},
    {"Страховые полисы (сертификаты):", "EditInsuranceOsnovSert", "Insurance", "Sert"},
    {"Накопительный дисконт (нал):", "EditDiskont1Osnov", "Diskont1", ""},
    {"Накопительный дисконт (безнал):", "EditDiskont1OsnovBN", "Diskont1", "BN"},
    {"Накопительный дисконт (банк.карта):", "EditDiskont1OsnovBN1", "Diskont1", "BN1"},
    {"Накопительный дисконт (сертифик):", "EditDiskont1OsnovSert", "Diskont1", "Sert"},
    {"Заказы (нал):", "EditPreqOsnov", "Preq", ""},
    {"Заказы (безнал):", "EditPreqOsnovBN", "Preq", "BN"},
    {"Заказы (банк.карта):", "EditPreqOsnovBN1", "Preq", "BN1"},
    {"Заказы (сертификаты):", "EditPreqOsnovSert", "Preq", "Sert"},
};
// Three groups of four rows go left; index 12, the first VIP row, opens the right column with its
// 16 rows. A row added before it needs this number changed as well.
constexpr int kLeftRows = 12;

const QString kDisableFixHint = QStringLiteral(
    "Отключить фиксированные основания: \nОтключение оснований, указываемых\nв фиксированных скидках для данного типа чеков.\n"
    "Если установить флаг, то к товару будет применено основание, \nвыбранное здесь. Если снять флаг, то к товару будет "
    "применено\nфиксированное основание.");

// VIP with BN1 gives the key common/VIPosnovBN1, and Default with an empty P gives
// common/Defaultosnov. Both strings are captured by value because the setting outlives the call.
TKitSetting Reason(const QString& C, const QString& P) {
    return SharedAt([C, P](TMyDBIniFile& I) { return Variant(qint64(I.DocReasonFor(C, P))); },
                    [C, P](TMyDBIniFile& I, const Variant& V) { I.SetDocReasonFor(C, P, SettingAsInt64(V)); },
                    {QStringLiteral("common/") + C + QStringLiteral("osnov") + P});
}
// The key has Osnov with a capital here, as in common/DisableFixOsnForVIPOsnovBN1, unlike the key
// in Reason.
TKitSetting DisableFix(const QString& C, const QString& P) {
    return SharedAt([C, P](TMyDBIniFile& I) { return Variant(I.DisableFixDocReasonFor(C, P)); },
                    [C, P](TMyDBIniFile& I, const Variant& V) { I.SetDisableFixDocReasonFor(C, P, SettingAsBool(V)); },
                    {QStringLiteral("common/DisableFixOsnFor") + C + QStringLiteral("Osnov") + P});
}
// Here P stands before osnov: BN1 gives common/BN1osnovreturn. There is no C, as returns are told
// apart by the way of paying alone.
TKitSetting ReasonReturn(const QString& P) {
    return SharedAt([P](TMyDBIniFile& I) { return Variant(qint64(I.DocReasonReturnFor(P))); },
                    [P](TMyDBIniFile& I, const Variant& V) { I.SetDocReasonReturnFor(P, SettingAsInt64(V)); },
                    {QStringLiteral("common/") + P + QStringLiteral("osnovreturn")});
}
}  // namespace

TParamsFrameDocsInvoicesCashReasons::TParamsFrameDocsInvoicesCashReasons(QWidget* AOwner) : TKitPage(AOwner) {
    auto* grid = new QGridLayout;
    // The grid has four columns: flags in 0 and 2, labels and selectors in 1 and 3. Row 0 holds
    // the heads.
    for (int col = 0; col < 2; ++col) {
        auto* head = new QLabel(QStringLiteral("Отключить \nфиксиров.\nоснования:"));
        grid->addWidget(head, 0, col * 2);
    }
    // The 28 reasons first, then the 27 flags: the order of loading and saving.
    QWidget* selectors[std::size(kReasons)];
    for (size_t i = 0; i < std::size(kReasons); ++i) {
        const TReasonRow& r = kReasons[i];
        selectors[i] = Make(Row(K::RefId, SettingsPagesL1(r.Selector), QString::fromUtf8(r.Label), Reason(SettingsPagesL1(r.C), SettingsPagesL1(r.P)))
                                .WithElement(&Tk5RefElementDocReasons::staticMetaObject, kCashReasonFilter));
    }
    // A second pass over the same table, since making a flag right after its selector would mix
    // the two in the order of saving.
    for (size_t i = 0; i < std::size(kReasons); ++i) {
        const TReasonRow& r = kReasons[i];
        const int col = i < kLeftRows ? 0 : 1;
        // Each reason takes two rows, label and then selector, below the head. Index 11 gives
        // column 0 and row 23; index 12 starts column 1 at row 1; index 27 has its label in row 31
        // and its selector in row 32.
        const int row = 1 + 2 * int(i < kLeftRows ? i : i - kLeftRows);
        grid->addWidget(MakeLabel(QString::fromUtf8(r.Label), true), row, col * 2 + 1);
        grid->addWidget(selectors[i], row + 1, col * 2 + 1);
        if (i == 0) continue;  // the plain sale has no flag of its own
        // mid(4) drops Edit, so EditVipOsnovBN gives CheckDisableFixOsnForVipOsnovBN. That is only
        // the widget's name; the stored key is built from C and P. A selector name without that
        // four-letter start would lose part of itself.
        const QString check = QStringLiteral("CheckDisableFixOsnFor") + SettingsPagesL1(r.Selector).mid(4);
        grid->addWidget(Make(Row(K::Check, check, {}, DisableFix(SettingsPagesL1(r.C), SettingsPagesL1(r.P))).WithHint(kDisableFixHint)), row + 1, col * 2);
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    Column()->addLayout(grid);
    Load();
}

// Offers a reason for each of four ways of paying, without kinds of receipt or flags. Load comes
// once all four rows are added.
TParamsFrameDocsInvoicesCashReasonsReturn::TParamsFrameDocsInvoicesCashReasonsReturn(QWidget* AOwner) : TKitPage(AOwner) {
    struct R {
        const char* Label;
        const char* Selector;
        const char* P;
    };
    static const R rows[] = {
        {"Основание для наличного расчета:", "EditDefaultOsnovReturn", "Default"},
        {"Основание для безналичных чеков:", "EditBNOsnovReturn", "BN"},
        {"Основание для кредитных карт:", "EditBN1OsnovReturn", "BN1"},
        {"Основание для сертификатов:", "EditSertOsnovReturn", "Sert"},
    };
    for (const R& r : rows)
        Add(Row(K::RefId, SettingsPagesL1(r.Selector), QString::fromUtf8(r.Label), ReasonReturn(SettingsPagesL1(r.P)))
                .WithElement(&Tk5RefElementDocReasons::staticMetaObject, kCashReasonFilter));
    Load();
}
