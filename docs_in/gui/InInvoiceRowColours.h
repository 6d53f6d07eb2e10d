#pragma once
// The colours of the incoming invoice's rows grid: which named colour rules
// a painted cell takes, worked out from the row's values alone, in the order
// they apply (a later rule overrides an earlier one for the same cell). The
// window registers the rules in its grid and paints them through the grid's
// rule table, so a rule changes only the columns it was registered for.
#include "core/DateTime.h"
#include "core/Currency.h"
#include "core/Rational.h"
#include "gridviews/ShowColumnProperties.h"
#include "cash/CashRowColours.h"

#include <functional>
#include <vector>

class TDataSet;
class TAppIniFile;
class TznDBGrid;

// The row values the colours depend on.
struct TInInvoiceColourRow {
    QString ActionLab;
    TColor Color = clNone, FontColor = clNone;  // the row's own colours, when it has them
    Currency GoodsMaxPrice, GoodsMinPrice;
    Currency Price, PriceOut, PriceFirst, PriceRegistry, PriceRP;
    Currency MaxPriceOut, MaxPriceOutReg;
    double MaxPercentOpt = 0, PercentIn = 0;
    int NDS = 0, NDSOut = 0;
    int TypeBS = 0;
    int GoodsDnmr = 1;
    bool AnalizeNull = false, CertificateNull = false, RegNumberNull = false;
    int IsRecepted = 0, IsLiveNeed = 0, IsFloatBarcode = 0, IsMarking = 0;
    TRational Quantity, QuantityRS, QuantityCheck;
    bool HasQuantityCheck = false;
    int64_t IDGoods = 0;  // 0: no goods
    TRational Balance, BalanceCards, BalanceFuture, BalanceFutureCards;
    TDateTime ShelfLife = 0;  // 0: not set
    QString BarCode;
    bool HasBarcodeCheck = false;
    QString BarcodeCheck;
    int MarksCount = 0;
};

// What the colours depend on besides the row.
struct TInInvoiceColourEnv {
    TDateTime DateDoc = 0;
    int ShelfLifeDays = 0;        // days of warning before expiry
    QString PrefixBarCodeGoods;   // the program's own barcodes begin with it
    bool NDSControl0 = false, NDSControl10 = false, NDSControl18 = false;
    bool CheckMode = false;       // quantities and barcodes are being checked
    bool Selected = false;        // the row is marked in the grid
    // Whether the goods is marked goods (filters and marking groups); none: no.
    std::function<bool(int64_t IDGoods, bool IsMarkingFlag)> GoodsIsMarked;
    // The colours of a rejected-series kind; none: the kinds have no colours.
    std::function<TBadSeriaColors(int Kind)> BadSeriaColours;
};

// One step of a cell's colouring: a named rule, or colours set directly.
struct TCellColourStep {
    QString Rule;  // empty: Direct
    CellStyle Direct;
    bool operator==(const TCellColourStep&) const = default;
};

// The steps for the cell of FieldName (upper case) of the row, in order.
std::vector<TCellColourStep> InInvoiceCellColourSteps(const TInInvoiceColourRow& Row, const QString& FieldName,
                                                      const TInInvoiceColourEnv& Env);
// Applies the steps to the cell through the registered rules.
void ApplyCellColourSteps(const std::vector<TCellColourStep>& Steps, const TShowColumnProperties& Rules,
                          const QString& FieldName, TColor& Background, TCellFont& Font);
// The one style the steps come to for the field: applying it does what
// applying the steps one after another does.
CellStyle NetCellStyle(const std::vector<TCellColourStep>& Steps, const TShowColumnProperties& Rules,
                       const QString& FieldName);
// Reads the colour-relevant values of the dataset's current (or read) record.
TInInvoiceColourRow ReadInInvoiceColourRow(TDataSet& Rows);
// Registers the invoice grid's colour rules with the workstation's colours
// (built-in colours without settings).
void RegisterInInvoiceColourRules(TShowColumnProperties& Rules, TAppIniFile* Local);
