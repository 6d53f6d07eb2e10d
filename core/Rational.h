#pragma once
// TRational: a quantity as a fraction, a 64-bit numerator over a 32-bit
// denominator (0 is read as 1). Goods are sold in whole packs and in parts
// of a pack; quantities and balances are stored as such pairs of columns.
// Results of arithmetic are not reduced (Normalize reduces on request) as
// long as they fit; a result that does not is reduced, and only one that
// still does not fit raises EIntOverflow (a quotient's denominator:
// ERangeError). Comparisons are exact and never raise.
#include "core/MathUtils.h"
#include <QString>
#include <cstdint>

class Variant;

// Whether AsNormString shows a fraction whose denominator is a power of ten
// as a decimal when it is not told explicitly. False until the settings are
// read; the settings store sets it.
bool GetPow10AsDecimal();
void SetPow10AsDecimal(bool value);

struct TRational {
    int64_t Numerator = 0;
    int32_t Denominator = 0;

    TRational() = default;
    TRational(int value) : Numerator(value), Denominator(1) {}
    TRational(long value) : Numerator(value), Denominator(1) {}
    TRational(long long value) : Numerator(value), Denominator(1) {}
    // Nine decimal places, the default rounding mode.
    TRational(double value);
    TRational(const QString& text) { Parse(text); }
    TRational(const char* text);
    // Numerator and denominator as given, not reduced.
    TRational(int64_t numerator, int32_t denominator) : Numerator(numerator), Denominator(denominator) {}

    // Value rounded to -Scale (or Scale) decimal places with the default mode.
    static TRational Create(double Value, int Scale);

    // Conversions to double and text are explicit: implicit ones would make
    // mixed expressions such as r + 1 ambiguous.
    explicit operator double() const { return AsFloat(); }
    explicit operator QString() const { return AsNormString(-1, false); }
    double ToDouble() const { return AsFloat(); }
    QString ToString() const { return AsNormString(-1, false); }

    // Numerator / Denominator; rounded by znRoundTo(value, ADigit, RoundMode)
    // unless ADigit is 2147483647. The non-const form sets a 0 denominator
    // to 1 in the record itself.
    double AsFloat(int ADigit = 2147483647, int RoundMode = rpDefault);
    double AsFloat(int ADigit = 2147483647, int RoundMode = rpDefault) const;

    // Display text: "3", "2 (1/3)", "-1/3", or with the decimal form for a
    // power-of-ten denominator "1.234". Pow10AsDecimal 1 asks for the decimal
    // form, 0 refuses it, any other value follows GetPow10AsDecimal(). The
    // non-const form sets a denominator <= 0 to 1 in the record itself.
    QString AsNormString(int Pow10AsDecimal = -1, bool EmptyIf0 = false);
    QString AsNormString(int Pow10AsDecimal = -1, bool EmptyIf0 = false) const;
    // The display text with EmptyIf0 as a string variant, Null when empty.
    Variant AsNormStringVar(int Pow10AsDecimal = -1) const;

    // The numerator as a 64-bit variant, Null when 0.
    Variant NUM_VAR() const;
    // The denominator as an Integer variant, Null when 0 or 1.
    Variant DNMR_VAR() const;

    bool HasFrac() const;

    // The smaller (larger) by <; for equal values Min gives Value2, Max Value1.
    static TRational Min(const TRational& Value1, const TRational& Value2);
    static TRational Max(const TRational& Value1, const TRational& Value2);

    // Reduces the record in place by the greatest common divisor.
    TRational Normalize();

    // Text: decimal numbers ("1,5", "1.5"), fractions ("1/2", "1:3") and mixed
    // numbers ("1 1/2", "1+1/2", "1,1/2"). A part that is no number reads as 0.
    void Parse(const QString& Value);
    // Value rounded to -Scale decimal places (a positive Scale is negated)
    // by RoundMode; the denominator is the power of ten of the decimals kept.
    void Parse(double Value, int Scale, int RoundMode);
    // The same; Mode is accepted for the callers that pass it and not used.
    void Parse(double Value, int Scale, int RoundMode, int Mode);

    TRational operator-() const;
    TRational& operator+=(const TRational& b) { return *this = *this + b; }
    TRational& operator-=(const TRational& b) { return *this = *this - b; }
    TRational& operator*=(const TRational& b) { return *this = *this * b; }
    TRational& operator/=(const TRational& b) { return *this = *this / b; }

    friend TRational operator+(const TRational& a, const TRational& b);
    friend TRational operator-(const TRational& a, const TRational& b);
    friend TRational operator*(const TRational& a, const TRational& b);
    // Dividing by zero gives zero (0 over 0).
    friend TRational operator/(const TRational& a, const TRational& b);
    friend bool operator==(const TRational& a, const TRational& b);
    friend bool operator!=(const TRational& a, const TRational& b);
    friend bool operator<(const TRational& a, const TRational& b);
    friend bool operator<=(const TRational& a, const TRational& b);
    friend bool operator>(const TRational& a, const TRational& b);
    friend bool operator>=(const TRational& a, const TRational& b);
};

// A quantity typed by the user: whole and decimal numbers ("," or "."),
// fractions "1/2" and mixed numbers "1 1/2" (brackets left out). Raises
// EConvertError for anything else or a zero denominator, EIntOverflow for a
// value beyond 64 bits.
TRational ParseTypedQuantity(const QString& Text);
