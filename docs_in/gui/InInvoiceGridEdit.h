#pragma once
// The in-cell editing of the incoming invoice grid: which value window a key
// on a column opens, and what the typed markup or amount makes of the row's
// prices. The window opens the editors and writes the results.
#include "core/Currency.h"
#include "core/DateTime.h"
#include "core/Rational.h"

#include <QChar>
#include <QString>
#include <functional>

// The editor a key opens on a column.
enum class TInCellEditor {
    None,
    Markup,       // PERCENT_IN, PERCENT_FIRST, PERCENT, PERCENT_RP: number with rounding mode
    Amount,       // net prices, sums, the producer's price with VAT, the price of a part
    Barcode,      // text with the barcode editor button
    GTIN,         // text with the button; a long text is a mark
    CodeGoods,    // text; adds the goods of that code
    IDGoods,      // digits; adds the goods of that id
    Quantity,     // text read as a rational number
    Producer,     // directory choices filtered by the typed letter
    Country,
    Certifier,
    AnalizeCertifier,
    Date,             // SHELF_LIFE, SHELF_LIFE_CERTIFICATE, DATE_CERTIFICATE, DATE_ANALIZE: text read as a date
    IndividualOrder,  // text: empty or a zero stores 0, anything else 1
};

// How a key reached the editor.
struct TInCellKey {
    QChar Char;              // the typed character; null for the menu item and Enter
    bool Backspace = false;
    bool IsEmpty() const { return Char.isNull() || Char == QChar(13); }
    bool IsDigit() const { return !Char.isNull() && Char.isDigit(); }
};

// The editor for Column (upper case) and Key; HasQuantity: the row's
// quantity is not 0 (the sums are editable only then).
TInCellEditor InInvoiceCellEditor(const QString& Column, const TInCellKey& Key, bool HasQuantity);

// The prices of a row the formulas read and write.
struct TInCellPrices {
    Currency Price, PriceOut, PriceFirst, PriceRegistry, PriceRP;
    Currency PriceNoNDS;  // PRICE without VAT, for the supplier's markup
    int NDS = 0, NDSOut = 0;
    TRational Quantity;   // QUANTITY / QUANTITY_DNMR
    int QuantityDnmr = 0; // as stored (0: none)
};

// The markup P typed on Column, the rounding mode and up flag of the value
// window and the divisor D handed to the rounding. FirstPercentPrice gives
// the sale price of the producer's markup; FirstPercentFormula is the shared
// setting. False for another column.
bool ApplyInMarkupCell(const QString& Column, double P, int Mode, bool Up, int D, int FirstPercentFormula,
                       TInCellPrices& Row, const std::function<Currency(double)>& FirstPercentPrice = {});
// The amount V typed on an amount column; IsNDSOut: prices are typed
// without VAT. False for another column and for sums of a row without
// quantity.
bool ApplyInAmountCell(const QString& Column, double V, bool IsNDSOut, TInCellPrices& Row);
// The VAT rate of a code as the typed prices use it: the "no VAT" code -100 counts as 0.
int TypedPriceRate(int NDS);
// The GTIN typed into its cell: a text of 27 or more characters is a
// medicine mark and gives its GTIN (the text itself when it does not decode).
QString InInvoiceGTINFromText(const QString& Text);

// A date typed into a date cell: any separators, Russian month names and the
// month-and-year form ("05.2024" is 1 May 2024). An empty text clears the
// date; a text that is no date (or no such day, "31.02.2024") gives Error,
// the alert's text after "Неправильно указана дата!\r\n".
struct TTypedDate {
    bool Ok = false;
    bool Empty = false;
    TDateTime Value = 0;
    QString Error;
};
TTypedDate InInvoiceDateFromText(const QString& Text);
// The individual-order flag typed as text.
int InInvoiceIndividualOrderFromText(const QString& Text);
