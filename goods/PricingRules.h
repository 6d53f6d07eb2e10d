#pragma once
// The pricing rules: VAT split of a sum, row sums from price and quantity,
// the same sums as SQL expressions, the sale price from a markup over the
// producer's price (with the rules for vital and narcotic medicines), the
// reverse calculations, the highest sale price from the registry price and
// the markup and discount limits by price bands.
//
// Every rule reads one snapshot of the pricing settings and the two band
// tables, taken once (per row, per request): a reconnect that rewrites the
// settings meanwhile never mixes old and new values inside one calculation.
// The rules only read the snapshot, so any thread may use them.
#include "core/Currency.h"
#include "core/Rational.h"
#include "datamodule/Pricing.h"
#include "settings/MyDBIniFile.h"

#include <QList>
#include <QString>
#include <cstdint>

enum TSummaryType { stSummaryFull = 0, stSummaryNoNDS = 1, stNDS = 2 };

struct TPricingSnapshot {
    TTaxSummaryParams Params;
    QList<GNVLSREC> Bands;                              // ordered by MAXPRICE, 0 last
    QList<TIsLiveneedNarcoticPercentREC> Narcotic;      // in the settings' order
};
// The process-wide values as they are now.
TPricingSnapshot CurrentPricingSnapshot();

class TPricingRules {
public:
    TPricingRules() : S(CurrentPricingSnapshot()) {}
    explicit TPricingRules(TPricingSnapshot Snapshot) : S(std::move(Snapshot)) {}
    const TPricingSnapshot& Snapshot() const { return S; }
    const TTaxSummaryParams& Params() const { return S.Params; }

    Currency GetPriceRegistryByPriority(Currency PriceRegistry, Currency PriceRegistryInvoice) const;
    Currency PriceWithoutNDS(int Rate, Currency Price) const;
    Currency PriceWithNDS(int Rate, Currency Price) const;

    Currency GetSummary(TSummaryType ParType, Currency Summary, int NDSValue, int NDSGroup = -1,
                        int FilterNDSGroup = -1) const;
    Currency GetSummaryP(TSummaryType ParType, Currency Price, double QuantityDBL, int NDSValue, int NDSGroup = -1,
                         int FilterNDSGroup = -1) const;
    Currency GetSummaryP1(TSummaryType ParType, Currency Price, const TRational& Quantity, int NDSValue,
                          int NDSGroup = -1, int FilterNDSGroup = -1) const;
    QString GetSummarySQL(TSummaryType ParType, const QString& SummaryOrPriceField, const QString& QuantityDBLField,
                          const QString& NDSValueField, const QString& NDSGroupField,
                          const QString& FilterNDSGroupList = QString(),
                          const QString& FilterNDSGroupListExclude = QString()) const;

    Currency GetOutPriceFromFirstPercent(double Percent, Currency PriceIN, Currency PriceFirst, Currency PriceRegistry,
                                         Currency PriceRegistryInvoice, int NDS_OUT, int NDS_IN, int IsLiveNeed,
                                         int IsNarcotic, int ISWHSStorage, int pFirstNacenType,
                                         int pFirstPercentFormulaGNVLS) const;
    double GetFirstPercent(Currency PriceOut, Currency PriceIn, Currency PriceFirst, Currency PriceRegistry,
                           Currency PriceRegistryInvoice, int NDS_OUT, int NDS_IN, int IsLiveneed, int ISWHSStorage,
                           int pFirstNacenType, int pFirstPercentFormulaGNVLS) const;
    Currency GetFirstPriceFromPercent(double Percent, Currency PriceOut, Currency PriceIn, Currency PriceRegistry,
                                      Currency PriceRegistryInvoice, int NDS_OUT, int NDS_IN, int IsLiveNeed,
                                      int Unused, int FirstNacenType) const;
    Currency GetMaxPriceFromRegistry(double Percent, double PercentOpt, Currency PriceRegistry,
                                     Currency PriceRegistryInvoice, int NDS_OUT, int NDS_IN, int IsLiveNeed,
                                     int IsNarcotic, int pFirstNacenType) const;

    // The band that fits the producer price: of the organisation, else of the
    // main organisation (when another), else of every organisation; nullptr
    // when none fits.
    const GNVLSREC* FindPriceBand(Currency FirstPrice, int64_t ID_ORGS, int64_t ID_MAIN_ORG) const;
    const TIsLiveneedNarcoticPercentREC* FindNarcoticPercent(int64_t ID_ORGS, int64_t ID_MAIN_ORG) const;
    // 0 when no row fits.
    double GetMaxPercentOpt(Currency FirstPrice, bool IsLiveNeed, bool IsNarcotic, int64_t ID_ORGS = 0,
                            int64_t ID_MAIN_ORG = 0) const;
    // CurrMaxPercent when no row fits.
    double CheckMaxPercent(double CurrMaxPercent, Currency FirstPrice, bool IsLiveNeed, bool IsNarcotic,
                           bool IsWHSStorage = false, int64_t ID_ORGS = 0, int64_t ID_MAIN_ORG = 0) const;
    // MaxInt when no band fits.
    int GetGNVLSMaxDiscount(Currency FirstPrice, int64_t ID_ORGS, int64_t ID_MAIN_ORG) const;

    double GetNacenPercent(int NDS_OUT, int NDS_IN, Currency PriceOut, Currency PriceIn) const;
    QString GetMarginSQL(const QString& SummaryField, const QString& SupField, const QString& NDSField,
                         const QString& NDSSupField) const;

private:
    bool groupFiltered(int NDSValue, int NDSGroup, int FilterNDSGroup) const;
    bool vital(int IsLiveNeed) const { return IsLiveNeed == 1 && S.Params.IsLiveNeedPercEnabled; }
    // Base and addend of the vital branch (steps 1-3).
    void vitalBaseAndAddend(Currency PriceIN, Currency PriceFirst, Currency R, int NDS_IN, int ISWHSStorage, int nt,
                            int gf, Currency& B, Currency& A) const;
    // Base and producer price of the ordinary branch (step 2).
    void ordinaryBase(int ff, Currency PF, Currency R, Currency& B, Currency& PF1) const;
    Currency adjustAddend(Currency PI, int nt, int NDS_IN) const;

    TPricingSnapshot S;
};

// (MaxValue / MinValue - 1) x 100, 100 when MinValue is 0; rounded to the
// digit RoundN (-2: two decimals) unless RoundN is -100.
double GetPercent(double MaxValue, double MinValue, int RoundN = -100);

// A value taken to money: rounded to a ten-thousandth, ties to even;
// beyond the range of money the overflow error.
Currency ToMoney(long double Value);
