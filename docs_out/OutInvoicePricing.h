#pragma once
// "Расценка" of an outgoing invoice: new sale prices for the rows in bulk,
// by a markup over a base price (the markup dialog's values), by the fixed
// prices and alternative groups of the price list, by the fixed surcharges
// and discounts of the invoice's reason, or by a pricing script. Each run
// writes PRICE and lets the row's sums follow; the window only asks and
// shows.
#include "core/Currency.h"
#include "docs_in/InInvoicePricing.h"

#include <QString>
#include <functional>
#include <optional>

class TOutInvoiceDocument;

// Percent cut to the goods' maximum discount D (a negative percent): a
// deeper discount becomes D, a markup or a shallower discount stays.
double LimitDiscount(double Percent, std::optional<double> MaxDiscount);
// The price of Percent over Base, to kopecks, then by the rounding kind (Up:
// upward) with the goods divisor (0: none); a Base of 0 gives 0.
Currency MarkupPrice(Currency Base, double Percent, int Rounding, bool Up, int Divisor);

class TOutInvoicePricing {
public:
    explicit TOutInvoicePricing(TOutInvoiceDocument& Doc);

    // Whether a row takes part, by IDPRIMARY; unset: every row.
    std::function<bool(int64_t IdPrimary)> Chosen;

    // "Стандартный диалог" with the dialog's values; the rounding choices
    // become the document's. The number of rows priced.
    int PriceByMarkup(const TNacParams& P);
    // "Расценка по значениям фикс.цен и альт.групп", Variant 0 or 1.
    int PriceByAltGroups(int Variant);
    // The fixed surcharges and discounts of the invoice's reason over every
    // row; -1 (nothing changed) when the reason has none.
    int PriceByFixedDiscounts();
    // A pricing script over the rows; false with Error when it cannot run.
    bool PriceByScript(const QString& FileName, const QString& Name, QString& Error);

    // The goods' maximum discount as a negative percent: the smallest of its
    // own and its groups', and for a vital drug with a producer's price the
    // band of the state rules when that is smaller; none when neither is set.
    std::optional<double> MaxDiscount(int64_t Goods, bool IsLiveneed, Currency PriceFirst);

private:
    bool divRound() const;
    Currency round(Currency Price, bool IsLiveneed, int Divisor, bool Up) const;
    int64_t groupListParty();
    TOutInvoiceDocument& m_doc;
};
