#pragma once
// Making an incoming invoice from the import table: the storage and supplier
// from the header list, every matched row an invoice row with its prices, VAT
// rates, producer's price, quantity less the refused one and marks. The
// invoice is left unsaved in the document for the user (or the automatic
// saver) to check and save.
#include "core/Currency.h"

#include <QString>
#include <cstdint>
#include <functional>

class TImportInvoiceModel;
class TInInvoiceDoc;
struct TSelectOrgRequest;

// What the invoice window adds to the headless steps; every hook may be empty.
struct TImportMakeHooks {
    bool NoDialog = true;
    // A yes/no question (dialog mode); empty: "no".
    std::function<bool(const QString& Text)> Confirm;
    // The storage chooser (dialog mode); 0 when nothing was chosen.
    std::function<int64_t(const TSelectOrgRequest& Request)> SelectStorage;
    // Starts a new invoice on the storage in the window; empty: the document alone.
    std::function<void(int64_t Storage)> NewInvoice;
    // Presses the window's goods-divide button when it is enabled.
    std::function<void()> GoodsDivide;
    // Told the header and rows changed (the window shows them again).
    std::function<void()> Filled;
    // A plain alert (dialog mode).
    std::function<void(const QString& Text, const QString& Header)> Inform;
};

// The VAT rate a file gives as a figure: a value between 0 and 1 exclusive
// is a fraction (one fifth is 20); the result is a whole percent.
int ImportNdsToPercent(double Value);
// The supplier's price of an imported row by the first source it has (see
// the invoice maker); Rate is the row's VAT rate.
struct TImportPriceSource {
    double Price = 0, PriceWoNds = 0, PriceWNds = 0, SummaryWoNds = 0, Summary = 0, Quantity = 0;
};
Currency ImportRowPrice(const TImportPriceSource& Row, int Rate, bool IsNDSOut);
// The VAT rate of a row without its own rate, from its VAT sum and a price
// (see the invoice maker); 0 when it cannot be found.
int ImportRateFromVatSum(const TImportPriceSource& Row, double SummaryNds, bool IsNDSOut);

// Fills Doc from the model's header and matched rows (Doc's invoice is kept
// when it is open on the chosen storage, else a new one is started). Every
// refusal under NoDialog raises with its message; otherwise questions are
// asked through the hooks and a "no" ends quietly (false).
bool RegisterImportedInvoice(TImportInvoiceModel& Model, TInInvoiceDoc& Doc, const TImportMakeHooks& Hooks = {});
