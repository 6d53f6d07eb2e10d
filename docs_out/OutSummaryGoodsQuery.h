#pragma once
// The summary of sold goods: one grouped select over the outgoing rows (or
// their payment joins) per goods and per each detailed dimension, built from
// a filter record; every typed value goes in as a parameter. The thread that
// runs it copies the groups into a local table with the nine ABC fields and
// totals them by VAT rate.
#include "core/DateTime.h"
#include "core/Variant.h"
#include "docs_common/JournalQuery.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <unordered_set>

class TPricingRules;
class TSummary;

// The detail boxes, in the order of the "Детализация" page.
enum TOutSummaryDetail {
    sdCena,           // "Цены продаж"
    sdCenaIn,         // "Цены закупки"
    sdPriceRegistry,  // "Цены реестра"
    sdPriceFirst,     // "Цены производителей"
    sdNDS,            // "Ставки НДС"
    sdProducer,       // "Производители"
    sdPostOsnov,      // "Основания приходов" (with the barcodes)
    sdBarcodes,       // "Штрихкоды"
    sdPost,           // "Поставщики"
    sdKart,           // "Карточки и их атрибуты" (with the batch attributes above)
    sdAgent,          // "Контрагенты"
    sdAgent2,         // "Грузополучатели"
    sdSklad,          // "Склады"
    sdOsnov,          // "Основания"
    sdUsers,          // "Пользователи"
    sdDogovor,        // "Договоры с покупателями"
    sdInfoPreq,       // "По полю \"заявка\""
    sdPlusMinus,      // "% надбавки/скидки в шапке расходного документа"
    sdCount
};

// The boxes' captions and their settings keys, by TOutSummaryDetail.
const QStringList& OutSummaryDetailCaptions();
const QStringList& OutSummaryDetailKeys();
// The sort captions, by index.
const QStringList& OutSummaryOrderItems();

// The filters of the window. A reference filter is an element ID (non-zero
// wins) or, without one, a text searched with "containing". Tree conditions
// come ready from the tree helpers (empty filters nothing; the window leaves
// them empty when all or none of the nodes are checked where that means no
// filter). Three-way lists: 0 all, then the items in their order.
struct TOutSummaryGoodsFilter {
    bool FullDetail = false;
    std::array<bool, sdCount> Detail{};
    bool Payment = false;  // "По факту оплаты (из документов оплаты)"
    TDateTime MinPayDate = 0, MaxPayDate = 0;
    int64_t IDContracts = 0;
    TDateTime MinDate = 0, MaxDate = 0;  // 0 = no bound
    bool MinTimeChecked = false, MaxTimeChecked = false;
    QString MinTime, MaxTime;
    TDateTime MinDatePrih = 0, MaxDatePrih = 0;
    int Shipping = 0;  // 1 shipped, 2 not shipped
    int64_t IDManager = 0;
    QString NameManager;
    bool ManagerAll = false;  // "все, где указано"
    int64_t IDFinance = 0;
    QString NameFinance;
    int DiscountPercent = 0;  // items 1..4
    int NacenPerc = 0;
    int LiveNeed = 0, IsNarcotic = 0, InfoPreq = 0, InfoPreqIn = 0;
    QString CashSerial, CashSession;
    QString NDS, NDSOut, NDSIn;
    int64_t IDSupplier = 0;
    QString NameSupplier;
    QString SuppliersCondition;  // on "cards.id_orgs"
    QString DocReasonsCondition;  // on "oi.id_doc_reasons"
    QString CodeSetCondition;
    QString GoodsGroupsCondition;
    int64_t IDStorage = 0;
    QString NameStorage;
    QString StoragesCondition;    // on "oi.id_storage"
    QString ParentOrgsCondition;  // on "id_parent_org"
    int64_t IDConsignee = 0;
    QString NameConsignee;
    int64_t IDOrg = 0;
    QString NameOrg;
    QString OrgsCondition;  // on "oi.id_orgs"
    QString OrgGroupsCondition, OrgGroups1Condition;  // on "id_orgs_groups", "id_orgs_groups1"
    int64_t IDProducer = 0;
    QString NameProducer;
    int64_t IDProducerParent = 0;
    QString NameProducerParent;
    QString DocReasonsFirstCondition;  // on "cards.id_doc_reasons"
    QString DocReasonsLastCondition;   // on "ii.id_doc_reasons"
    QString UsersCondition;            // on "oi.id_db_users"
    int Nacenka = 0;                   // items 1..5
    int IsMarking = 0, IndividualOrder = 0;
    int Order = 1;
    bool Pow10AsDecimal = false;
    QMap<QString, QList<qint64>> IDLists;

    // A box counts when it is checked, when full detail is on, or when the
    // batch box brings it along.
    bool Detailed(TOutSummaryDetail D) const;
};

using TOutSummaryGoodsSQL = TJournalSQL;

// Builds the query. GoodsGroupColumns: the per-category group columns
// (each starting with ","), empty for none. An unparsable checked time
// raises "Указано уточняющее минимальное (максимальное) время в недопустимом
// формате".
TOutSummaryGoodsSQL BuildOutSummaryGoodsSQL(const TOutSummaryGoodsFilter& F, const TPricingRules& Rules,
                                            const QString& GoodsGroupColumns = QString());

// The nine ABC fields the analysis writes.
const QStringList& OutSummaryABCFieldNames();

// The summary's query thread: copies the groups, numbers them, totals them
// into its own summary and counts the distinct goods (the assortment).
class TOutSummaryGoodsThread : public TJournalQueryThread {
public:
    explicit TOutSummaryGoodsThread(bool CreateSuspended = true);
    int64_t AssortmentCount() const { return FAssortment; }
    // Declares the nine ABC fields on the result.
    void AddABCFields();

protected:
    void DoGetRecord(TFbQuery* Sender, bool& CanAdd) override;
    // Numbers the copied rows (IDPRIMARY, from 1 in the order of the result).
    void DoPostRecord(TDataSet* Sender) override;
    // Writes the count of distinct goods into CNT_ID_GOODS of every row.
    void Execute() override;

private:
    int64_t FAssortment = 0;
    std::unordered_set<int64_t> FGoods;
    TField* FRowNumber = nullptr;
    int64_t FRows = 0;
};
