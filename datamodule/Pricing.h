#pragma once
// Sale prices: the registry price, fixed prices and group markups, prices
// from the price scripts, the vital-medicines markup tables, rounding to a
// divisor, average incoming prices.
#include "core/Currency.h"
#include "core/DateTime.h"
#include "datamodule/LookupSql.h"
#include "db/FbClient.h"

#include <QList>
#include <QString>

class TMyDBIniFile;
class TCustomIniFile;
class TMyWait;

// ---- vital-medicines markups (sections "gnvlspercent" and
// "IsliveneedNarcoticPercents" of the shared settings)
struct GNVLSREC {
    double MAXPRICE = 0;
    int64_t ID_ORG = 0;
    double PERCENT = 0;
    double PERCENTOPT = 0;
    int MAXDISCOUNT = 2147483647;
    bool operator==(const GNVLSREC&) const = default;
};
struct TIsLiveneedNarcoticPercentREC {
    double PERCENT = 0;
    int64_t ID_ORG = 0;
    double Percent = 0;
    double PercentOpt = 0;
    bool operator==(const TIsLiveneedNarcoticPercentREC&) const = default;
};
// Lines "MAXPRICE[_org]=PERCENT;PERCENTOPT[;MAXDISCOUNT]", sorted by MAXPRICE
// with 0 after every price. Lines that do not parse are left out.
QList<GNVLSREC> ParseGNVLSLines(const QStringList& NameValueLines);
// Lines "PERCENT[_org]=Percent_PercentOpt", in the order read.
QList<TIsLiveneedNarcoticPercentREC> ParseIsLiveneedNarcoticLines(const QStringList& NameValueLines);
// The process-wide tables.
QList<GNVLSREC> GNVLSTable();
QList<TIsLiveneedNarcoticPercentREC> IsLiveneedNarcoticTable();
// Re-reads both tables from the shared settings.
void UpdateGNVLS(TCustomIniFile* Ini);

// The first of InInvoice and PriceRegistry that is > 0 (PriceRegistry first
// when Priority is not 0); else 0.
Currency CheckPriceRegistry(Currency PriceRegistry, Currency InInvoice, int Priority);
// For N > 1, N x (Price / N rounded to kopecks); else Price.
Currency RoundPriceByDivNum(int N, Currency Price);

struct TRegistryPriceRequest {
    int64_t GoodsID = 0;
    int64_t ProducerID = 0;
    QString Barcode;
    QString GTIN;
    TDateTime Date = 0;  // 0: today
    bool IsLiveneed = false;
};
struct RegistryPriceREC {
    Currency Price;
    int64_t ID = 0;
    QString NAME, MNN, FORM, NAME_PRODUCER, CODE, REG_NUMBER, ORDER_NUMBER;
    int PLACE_CAP = 0;
    TDateTime REG_DATE = 0, DATE_START = 0, DATE_END = 0;
};

struct TOutPriceRequest {
    int64_t GoodsID = 0;
    Currency CurrValue;
    Currency InPrice;
    int64_t StorageID = 0;
    int VarNum = 0;  // 1: the second set of percents
    TDateTime Today = 0;  // 0: today
};

class TPricing {
public:
    explicit TPricing(TFbDatabase* DB, TMyDBIniFile* Ini = nullptr, TFbTransaction* TR = nullptr)
        : m_db(DB), m_ini(Ini), m_tr(TR) {}

    RegistryPriceREC GetRegistryPrice(const TRegistryPriceRequest& Request);
    Currency CheckPriceRegistry(Currency PriceRegistry, Currency InInvoice);
    // A fixed price valid today, else the goods group markup on InPrice,
    // else CurrValue.
    Currency GetOutPricesFromGroupList(const TOutPriceRequest& Request);
    // The markup percent of the group's first band that covers the price
    // (storage rows first); nullopt-like -1 when none.
    double GetGroupMarkup(int64_t GroupID, int64_t StorageID, Currency Price, int VarNum = 0);
    // The price scripts; CurrValue without a script or on a failure.
    Currency GetEqualPricesFromScript(int64_t GoodsID, Currency CurrValue, Currency Price, int NDS);
    Currency GetEqualOutPricesFromScript(int64_t GoodsID, Currency CurrValue, Currency Price, int NDS,
                                         Currency FirstPrice, int64_t StorageID);
    // Average incoming price per goods and storage since today - Days
    // (AVGPricesDays when 0) into goods_registries; the rows written.
    int CheckAVGPrices(int Days, TMyWait* WF = nullptr, TDateTime Today = 0);

private:
    std::vector<TLkRow> rows(const QString& SQL, const TLkParams& Params, int MaxRows = -1);
    Variant value(const QString& SQL, const TLkParams& Params);
    TFbDatabase* m_db;
    TMyDBIniFile* m_ini;
    TFbTransaction* m_tr;
};
