#pragma once
// Whole-invoice operations on the rows of an incoming invoice that change
// the window only (the save writes them): the pricing runs ("Расценка": by
// a markup, by fixed prices and alternative groups, by a pricing script) and
// the conversion of quantities (a row multiplied or divided by hand, every
// row by the goods-division rules).
#include "core/Currency.h"
#include "core/Rational.h"

#include <QSet>
#include <QString>
#include <cstdint>

#include <functional>

class TDataSet;
class TInInvoiceDoc;
class TFbDatabase;
class TMyDBIniFile;

// The values of the markup dialog, in its parameter order.
struct TNacParams {
    double Nacen = 0;
    bool Partial = false;
    int Rovn = 0;
    bool RovnUp = false;
    int RovnIsLiveneed = 0;
    bool RovnUpIsLiveneed = false;
    int CenaIndex = 1;  // 0 from the base price, 1 from the purchase price, 2 from the producer's price
    int64_t NacGroup = 0;
    bool CheckMaxCena = false;
    bool CheckMaxCenaIsLiveneed = false;
    bool ForNullCens = false;
    int ForNotBlankAltGr = -1;  // -1 none, 0 blank, 1 skip, 2 own rules, 3 own rules (second set)
};

// The variables a pricing script of the "pricescripts" menu sees beside
// "Dataset" (the invoice's rows).
struct TPricingScriptVars {
    QString FirstPercentFormula;
    int FirstPercentType = 0;
    int FirstPercentFormulaGNVLS = 0;
    bool IsOutput = false;
    int64_t Storage = 0;
};
// Loads, names and compiles a pricing script over Rows, then runs it through
// Around (which disables the rows' controls, calls Execute and brings the
// rows' sums into step). False with Error when the file cannot be read, the
// script does not compile (Around is not called then) or it reported an error.
bool RunPricingScript(TDataSet& Rows, const QString& FileName, const QString& Name, const TPricingScriptVars& Vars,
                      const std::function<void(const std::function<void()>& Execute)>& Around, QString& Error);

// A goods-division rule; ID 0 when none applies.
struct TGoodsDivideRule {
    int64_t ID = 0;
    int QntMultiple = 0;
    int64_t IDGoodsTo = 0;
};
// The most specific rule for the goods of a producer from a supplier: with
// producer and supplier, producer only, supplier only, the goods alone (an
// id 0 is looked up as NULL).
TGoodsDivideRule GetGoodsDivideRule(TFbDatabase* DB, int64_t IDGoods, int64_t IDProducers, int64_t IDOrgs);

// Q × N on the numerator alone (the denominator stays); an overflow raises.
TRational MultiplyNumerator(const TRational& Q, int64_t N);

class TInInvoicePricing {
public:
    explicit TInInvoicePricing(TInInvoiceDoc& Doc);

    // The rows to work on by IDPRIMARY; empty: every row.
    QSet<int64_t> Rows;

    // "Стандартный диалог" with the dialog's values; the rounding choices
    // become the document's.
    void PriceByMarkup(const TNacParams& P);
    // "Расценка по значениям фикс.цен и альт.групп", Variant 0 or 1.
    void PriceByAltGroups(int Variant);
    // A pricing script with the rows as "Dataset" and the markup settings;
    // false with Error when it does not compile or fails (rows as they were
    // when it does not compile).
    bool PriceByScript(const QString& FileName, const QString& Name, QString& Error);

    // A sale price rounded by the row's rounding choice (vital drugs their
    // own), with the pack divisor when "checkdivnround" is on; Up false
    // rounds never upward.
    Currency RoundPrice(Currency Price, bool IsLiveneed, int GoodsDnmr, bool Up) const;
    // The price made a multiple of the part price when "checkdivnround" is on.
    Currency FitToParts(Currency Price, int GoodsDnmr) const;

    // ---- quantities
    // Action 0 multiplies the current row's quantity by N and divides its
    // prices; 1 the other way. A goods id not 0 and different replaces the
    // row's goods. N below 1 is refused.
    void DivideAmount(int Action, int N, int64_t IDGoodsTo);
    // Every row with a division rule for its goods, producer and the
    // supplier; the rows changed.
    int DivideByRules();

private:
    bool rowTaken() const;
    bool divRound() const;
    TInInvoiceDoc& m_doc;
};
