#pragma once
// Rounding of floating-point values to decimals, money rounding of prices,
// the markup percent and small numeric helpers.
#include "core/Currency.h"
#include <QChar>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

class TStrings;

// Rounding modes. Any value other than these rounds like rpNearest.
constexpr int rpDown = -1;     // nearest, a tie goes toward zero
constexpr int rpNearest = 0;   // nearest, a tie goes to the even neighbour
constexpr int rpUp = 1;        // nearest, a tie goes away from zero
constexpr int rpTruncate = 2;  // toward zero
constexpr int rpDefault = 100; // the program-wide default mode

// The program-wide default mode: rpNearest at start; the data module sets it
// after each connection. Read from any thread without a lock.
int DefaultRoundMode();
void SetDefaultRoundMode(int mode);
// The mode that rpDefault (or an unknown value) stands for at this moment.
int ResolveRoundMode(int mode);

// Rules of DecimalRound.
enum TDecimalRoundRule {
    drHalfEven,      // rpNearest
    drHalfDown,      // rpDown
    drHalfUp,        // rpUp
    drTruncate,      // rpTruncate
    drAwayFromZero,  // any remainder rounds away from zero
};

// Relative tolerances that let values binary floating point cannot hold
// exactly (1.005, 2.675) round as the decimal value they stand for.
constexpr double DoubleRoundRelErr = 5.481726184209375e-16;
constexpr double ExtendedRoundRelErr = 2.676624113359375e-19;

// Rounds Value to Digits decimals (negative Digits round to tens, hundreds...).
long double DecimalRound(long double Value, int Digits, double MaxRelErr, TDecimalRoundRule Rule);

// Rounds Value to a multiple of 10^ADigit (-2: two decimals, 0: whole, 2: hundreds).
double znRoundTo(double Value, int ADigit = 0, int RoundTo = rpDefault);
long double znRoundToExt(int ADigit, int RoundTo, long double Value);

// Price rounding by one of the kinds listed by GetRoundingMoneyVariants.
// TrimValue does not change the result.
Currency GetRoundingMoney(Currency Cena, int RoundingType, bool GetRoundingMoneyUp = false,
                          bool TrimValue = false, int DivNum = 0);
void GetRoundingMoneyVariants(TStrings* Items);
// Captions of the price-rounding kinds, in kind order.
const QStringList& RoundingMoneyCaptions();

// (Price / BasePrice - 1) * 100, 100 when BasePrice is 0; rounded to Digits
// unless Digits is 2147483647.
double CalcMarkupPercent(double BasePrice, double Price, int Digits);

// First non-zero value.
int CoalesceInt(int A, int B);
int64_t CoalesceInt64(int64_t A, int64_t B);
double CoalesceDouble(double A, double B);
long double CoalesceExt(long double A, long double B);
int Coalesce_Integer(const std::vector<int>& Values);
int64_t Coalesce_Int64(const std::vector<int64_t>& Values);
double Coalesce_Double(const std::vector<double>& Values);
long double Coalesce_Float(const std::vector<long double>& Values);

// The smallest element greater than MinVal; MinVal when none is.
long double MinMoreThan(const std::vector<long double>& ValArray, long double MinVal);
// The first element greater than MinVal; MinVal when none is.
long double FirstMoreThan(const std::vector<long double>& ValArray, long double MinVal);
double MaxFloat(double A, double B);

// Smallest (largest) element; an empty array raises ERangeError.
int64_t MinInt64Value(const std::vector<int64_t>& Data);
int64_t MaxInt64Value(const std::vector<int64_t>& Data);

int IndexOfInt64Array(const std::vector<int64_t>& Values, int64_t Value);
int IndexOfInt64(const std::vector<int64_t>& Values, int64_t Value);
bool Int64InArray(int64_t Value, const std::vector<int64_t>& Values);
bool Int64InRange(int64_t Value, int64_t Min, int64_t Max);

// 10, 100, 1000...; 1 only when AcceptOne; never for Value <= 0.
bool IsPowerOfTen(int64_t Value, bool AcceptOne);

// Base-36 digits 0-9, A-Z (any case). Overflow raises EIntOverflow; a
// character outside the alphabet raises EConvertError.
int64_t Base36ToInt64(const QString& Text);

// Zero-based position of the first Ch in the zero-terminated Text, -1 when absent.
int CharIndex(QChar Ch, const QChar* Text);
int CharIndex(QChar Ch, const QString& Text);
