#pragma once
// Decisions of the outgoing invoice window's commands that need no window:
// the pay period by season, the pay-by date, the cell formulas of prices and
// percents, the placement of a window opened from another one, automation
// templates, and the texts the header shows for accounts, contracts and the
// buyer's marking direction.
#include "docs_common/DocReasonFilters.h"
#include "core/Currency.h"
#include "core/Rational.h"
#include "core/Variant.h"
#include "docs_in/InvoiceTemplates.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QRect>
#include <QString>
#include <functional>

// The season begin dates of the shared settings (0: not set).
struct TSeasonBegins {
    int SummerDay = 0, SummerMonth = 0, WinterDay = 0, WinterMonth = 0;
};
// Summer: always without a winter begin, never without a summer begin,
// else from the summer begin date up to (not including) the winter begin date.
bool IsSummerSeason(const QDate& Today, const TSeasonBegins& S);
// The buyer's pay period for Today; -1 when both periods are 0 (the days stay).
int BuyerPayPeriodDays(int SummerDays, int WinterDays, const QDate& Today, const TSeasonBegins& S);
// The pay-by date for Days counted from the invoice date (today when empty).
QDate PayDeadlineFor(const QDate& DateDoc, const QDate& Today, int Days);

// The prices of a row the cell formulas read and write.
struct TOutCellRow {
    Currency Price, PriceOut, PriceRegistry, PriceRP, PriceFirst;
    int NDS = 0, NDSOut = 0, NDSSup = 0;
    TRational Quantity;  // QUANTITY / QUANTITY_DNMR
    int QuantityDnmr = 0;  // QUANTITY_DNMR as stored (0: none)
};
// The percent columns (PERCENT, PERCENT_RP, ADVPERCENT; PERCENT_FIRST through
// FirstPercentPrice): the price the column's percent V gives, rounded by
// GetRoundingMoney(type, up, divisor). False for another column.
bool ApplyPercentCell(const QString& Column, double V, int RoundingType, bool RoundUp, int DivNum, TOutCellRow& Row,
                      const std::function<Currency(double Percent)>& FirstPercentPrice = {});
// The price columns (SUMMARY, SUMMARY_WITHOUT_NDS, PRICE_WITHOUT_NDS,
// PRICE_OUT_WITHOUT_NDS, PRICE_FIRST_WITH_NDS, PRICE_OUT_DNMR). False for
// another column, and for the sums of a row without quantity (nothing changes).
bool ApplyPriceCell(const QString& Column, Currency V, bool IsNDSOut, TOutCellRow& Row);
// Whether the column is edited by the percent or price formulas, and for a
// sum column only with a quantity.
bool IsPercentColumn(const QString& Column);
bool IsPriceColumn(const QString& Column, const TRational& Quantity);


// "Прямой" for the buyer's mdlp_sent_type 0 or none, "Обратный" for 1, "-" else.
QString SentTypeText(const Variant& MdlpSentType);
// A bank account as the header shows it: "comments : account" or the account.
QString AccountText(const QString& Comments, const QString& Account);
// A contract: number, " (comments)" when there are any, " от " date.
QString ContractText(const QString& NumberDoc, const QString& Comments, const QString& DateDoc);
// The recipient's filter by the reason's invoice_type: an outgoing document
// goes the other way round from an incoming one, so a transfer (1) goes to an
// own storage, a return (2) back to a supplier and anything else to a buyer.
inline QString BuyerFilterForInvoiceType(int InvoiceType)
{
    switch (InvoiceType) {
        case 1: return CounterpartyFilterForInvoiceType(1);
        case 2: return CounterpartyFilterForInvoiceType(0);
        default: return CounterpartyFilterForInvoiceType(2);
    }
}

// The price a new row gets from its batch: a return takes the purchase
// price; else the base price with the invoice's markup Percent (only for
// goods of the markup's group, and with PartialOnly only for goods marked
// for partial discounts), rounded to kopecks; a buyer's contract price
// (ContractPriceID not 0) replaces either.
struct TNewRowPrice {
    Currency Base, Purchase;
    double Percent = 0;
    bool PartialOnly = false, GoodsPartial = false;
    bool InGroup = true;
    bool IsReturn = false;
    int64_t ContractPriceID = 0;
    Currency ContractPrice;
};
Currency OutNewRowPrice(const TNewRowPrice& P);
