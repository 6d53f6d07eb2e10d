/*
 * Rounds numbers to decimal places and prices to cash steps, and supplies small lookup and
 * fallback helpers for numbers. Floating-point rounding turns a mode into a rule, scales the value
 * by a power of ten, picks an integer with a small relative tolerance, then scales back. Money
 * rounding avoids floating point and works on the raw ten-thousandths of Currency. The only
 * mutable state shared between calls is the default rounding mode, which is looked up when a call
 * resolves rpDefault, so changing it affects later calls only.
 */
#include "core/MathUtils.h"
#include "core/Exceptions.h"
#include "core/StringList.h"
#include <QStringList>
#include <atomic>
#include <climits>
#include <cmath>

namespace {

// Relaxed access is enough because the mode is a lone value: no other data is published through
// it.
std::atomic<int> g_defaultRoundMode{rpNearest};

// No mode maps to drAwayFromZero; that rule is reached only by passing it to DecimalRound
// directly.
TDecimalRoundRule ruleOf(int mode)
{
    switch (ResolveRoundMode(mode)) {
    case rpDown: return drHalfDown;
    case rpUp: return drHalfUp;
    case rpTruncate: return drTruncate;
    default: return drHalfEven;
    }
}

// Rounds Value * 10^Digits to an integer by the rule. Sets scale to 10^|Digits|
// (infinite when that does not fit). Returns false when Value is to be
// returned unchanged.
bool roundScaled(long double Value, int Digits, double MaxRelErr, TDecimalRoundRule Rule, long double& r, long double& scale)
{
    if (!std::isfinite(Value)) return false;
    // INT_MIN has no positive counterpart in int, so negating it on the next line would overflow.
    if (Digits == INT_MIN) throw EIntOverflow();
    const int n = Digits < 0 ? -Digits : Digits;
    long double m = 1;
    // Stops as soon as the power becomes infinite, so a huge Digits does not cost billions of
    // steps.
    for (int k = 0; k < n && std::isfinite(m); ++k) m *= 10;
    scale = m;
    if (!std::isfinite(m)) {
        if (Digits > 0) return false;  // more decimals than any value has
        r = 0;                          // a step far above any value
        return true;
    }
    const long double y = Digits >= 0 ? Value * m : Value / m;
    const long double a = std::fabs(y);
    // The tolerance grows with the scaled value, since the error of a binary fraction is relative
    // to its size.
    const long double tol = a * static_cast<long double>(MaxRelErr);
    if (tol >= 0.25L) {
        // Far from zero the tolerance would reach whole units of the scaled
        // value and shift the result; there the value is rounded as it stands.
        if (a == std::floor(a)) {
            r = a;
        } else {
            switch (Rule) {
            case drHalfEven: r = std::nearbyint(a); break;
            case drHalfDown: r = std::ceil(a - 0.5L); break;
            case drHalfUp: r = std::floor(a + 0.5L); break;
            case drTruncate: r = std::floor(a); break;
            case drAwayFromZero: r = std::ceil(a); break;
            }
        }
        if (Value < 0) r = -r;
        return true;
    }
    switch (Rule) {
    case drHalfEven:
        // Tries the lower edge of the tolerance first and keeps an even result; an odd one is
        // retried from the upper edge. 2.675 to two decimals scales to 267.49999999999998: the
        // lower edge gives 267, which is odd, and the upper edge passes 267.5 and gives 268. The
        // signed y works here because the parity test treats both signs alike.
        r = std::nearbyint(y - tol);
        if (std::fmod(r, 2.0L) != 0) r = std::nearbyint(y + tol);
        r += 0.0L;
        return true;
    case drHalfDown: r = std::nearbyint(a - tol); break;
    case drHalfUp: r = std::nearbyint(a + tol); break;
    // Shifting by a half turns nearest into floor, and the tolerance saves values just under an
    // integer: 0.29 scales to 28.999999999999998 and gives 29, not 28.
    case drTruncate: r = std::nearbyint(a + tol - 0.5L); break;
    case drAwayFromZero: r = std::nearbyint(a - tol + 0.5L); break;
    }
    if (Value < 0) r = -r;
    r += 0.0L;  // a zero result is +0, never -0
    return true;
}

// a / b rounded to the nearest integer, ties to even (b > 0).
int64_t divRoundEven(int64_t a, int64_t b)
{
    // The remainder takes the sign of a, so its magnitude is doubled as unsigned, which cannot
    // overflow. 5 / 2 stays 2, 7 / 2 becomes 4 and -7 / 2 becomes -4.
    int64_t q = a / b, rem = a % b;
    const uint64_t twice = (rem < 0 ? uint64_t(0) - uint64_t(rem) : uint64_t(rem)) * 2;
    if (twice > uint64_t(b) || (twice == uint64_t(b) && (q % 2 != 0))) q += a < 0 ? -1 : 1;
    return q;
}

}  // namespace

int DefaultRoundMode() { return g_defaultRoundMode.load(std::memory_order_relaxed); }
void SetDefaultRoundMode(int mode) { g_defaultRoundMode.store(mode, std::memory_order_relaxed); }

// The result is never rpDefault: if the stored default is itself rpDefault or unknown, the switch
// falls to rpNearest.
int ResolveRoundMode(int mode)
{
    if (mode == rpDefault) mode = DefaultRoundMode();
    switch (mode) {
    case rpDown:
    case rpUp:
    case rpTruncate: return mode;
    default: return rpNearest;
    }
}

long double DecimalRound(long double Value, int Digits, double MaxRelErr, TDecimalRoundRule Rule)
{
    long double r = 0, m = 1;
    if (!roundScaled(Value, Digits, MaxRelErr, Rule, r, m)) return Value;
    // With an infinite scale r is 0, and 0 times infinity would be NaN, so zero is returned before
    // scaling back.
    if (!std::isfinite(m)) return 0;
    return Digits >= 0 ? r / m : r * m;
}

double znRoundTo(double Value, int ADigit, int RoundTo)
{
    if (ADigit == INT_MIN) throw EIntOverflow();
    // ADigit is an exponent, the opposite sign of a count of decimals. With ADigit 2, 1250 scales
    // to 12.5 and gives 1200 under rpNearest and 1300 under rpUp.
    const int digits = -ADigit;
    long double r = 0, m = 1;
    if (!roundScaled(Value, digits, DoubleRoundRelErr, ruleOf(RoundTo), r, m)) return Value;
    if (!std::isfinite(m)) return 0;
    // Divide in double where both parts are exact there, so the result is the
    // double nearest to the decimal value.
    if (digits >= 0) {
        // 10^22 is the last power of ten a double holds exactly, and integers up to 2^53 are exact
        // too. One division then rounds once, while dividing in long double and narrowing would
        // round twice.
        if (digits <= 22 && std::fabs(r) <= 9007199254740992.0L) return double(r) / double(m);
        return double(r / m);
    }
    return double(r * m);
}

long double znRoundToExt(int ADigit, int RoundTo, long double Value)
{
    if (ADigit == INT_MIN) throw EIntOverflow();
    return DecimalRound(Value, -ADigit, ExtendedRoundRelErr, ruleOf(RoundTo));
}

// ---- money ------------------------------------------------------------------

const QStringList& RoundingMoneyCaptions()
{
    // The position of a caption is the RoundingType that GetRoundingMoney takes, so the order here
    // must match its step formula and its bands 9 to 13.
    static const QStringList captions = {
        QStringLiteral("Без округления"),
        QStringLiteral("5к"),
        QStringLiteral("10к"),
        QStringLiteral("50к"),
        QStringLiteral("1р"),
        QStringLiteral("5р"),
        QStringLiteral("10р"),
        QStringLiteral("50р"),
        QStringLiteral("100 руб."),
        QStringLiteral("<50р-10к, <100р-50к, иначе-1р"),
        QStringLiteral("<10р-5к,<50р-10к,<100р-50к,ин.-1р"),
        QStringLiteral("<10р-10к, <30р-50к, иначе-1р"),
        QStringLiteral("<50р-50к, иначе-1р"),
        QStringLiteral("<50р-10к, <500р-50к, иначе-1р"),
    };
    return captions;
}

void GetRoundingMoneyVariants(TStrings* Items)
{
    if (!Items) return;
    Items->BeginUpdate();
    try {
        for (const QString& caption : RoundingMoneyCaptions()) Items->Add(caption);
    } catch (...) {
        // Closes the update begun above before passing the exception on, so Items is not left in
        // the updating state.
        Items->EndUpdate();
        throw;
    }
    Items->EndUpdate();
}

// With DivNum of 2 or more the price of one part is rounded and multiplied back, so the total is a
// multiple of the step times DivNum. 100.00 with DivNum 3 and kind 1 (step 0.05) goes 33.3333,
// 33.30, 99.90.
Currency GetRoundingMoney(Currency Cena, int RoundingType, bool GetRoundingMoneyUp, bool TrimValue, int DivNum)
{
    int64_t p = Cena.value;
    if (DivNum >= 2) p = divRoundEven(p, DivNum);
    int64_t result;
    if (RoundingType <= 0) {
        result = p;
    } else if (RoundingType >= 9 && RoundingType <= 13) {
        // Bands by the price in ten-thousandths; "below", so a band's bound
        // takes the next band.
        int kind;
        // The bands look at the price after division by DivNum. Negative prices fall in the lowest
        // band.
        switch (RoundingType) {
        case 9: kind = p < 500000 ? 2 : p < 1000000 ? 3 : 4; break;
        case 10: kind = p < 100000 ? 1 : p < 500000 ? 2 : p < 1000000 ? 3 : 4; break;
        case 11: kind = p < 100000 ? 2 : p < 300000 ? 3 : 4; break;
        case 12: kind = p < 500000 ? 3 : 4; break;
        default: kind = p < 500000 ? 2 : p < 5000000 ? 3 : 4; break;
        }
        // DivNum is passed as 0 because p is already divided; multiplying back happens once, at
        // the end.
        result = GetRoundingMoney(Currency::FromRaw(p), kind, GetRoundingMoneyUp, TrimValue, 0).value;
    } else {
        // Step of kind m: 2^(m div 2) * 5^(m - m div 2 - 1) * 0.05 rouble, in
        // ten-thousandths; all in integers, so no amount rounds a step short.
        // A step beyond any amount makes the truncated quotient 0.
        const int half = RoundingType / 2;
        // The loops stop once the step exceeds int64, which keeps it and q * step within 128 bits.
        // Kind 3 has half 1, so 500 * 2 * 5 = 5000, or 0.50.
        __int128 step = 500;
        for (int i = 0; i < half && step <= INT64_MAX; ++i) step *= 2;
        for (int i = 0; i < RoundingType - half - 1 && step <= INT64_MAX; ++i) step *= 5;
        __int128 q = p / step;  // toward zero
        // Moves away from zero, so a negative price grows in magnitude. With kind 3, 12.34 gives
        // 12.00 without the flag and 12.50 with it.
        if (GetRoundingMoneyUp && p % step != 0) q += p < 0 ? -1 : 1;
        const __int128 r = q * step;
        if (r > INT64_MAX || r < INT64_MIN) throw EIntOverflow();
        result = int64_t(r);
    }
    if (DivNum >= 2) {
        int64_t r;
        if (__builtin_mul_overflow(result, int64_t(DivNum), &r)) throw EIntOverflow();
        result = r;
    }
    return Currency::FromRaw(result);
}

double CalcMarkupPercent(double BasePrice, double Price, int Digits)
{
    const double v = BasePrice == 0 ? 100.0 : (Price / BasePrice - 1) * 100;
    // Digits goes to znRoundTo as an exponent, so -2 keeps two decimals: from 3 to 4 the markup is
    // 33.33.
    return Digits == INT_MAX ? v : znRoundTo(v, Digits, rpDefault);
}

// ---- first non-zero, minimum and maximum --------------------------------------

int CoalesceInt(int A, int B) { return A != 0 ? A : B; }
int64_t CoalesceInt64(int64_t A, int64_t B) { return A != 0 ? A : B; }
double CoalesceDouble(double A, double B) { return A != 0 ? A : B; }
long double CoalesceExt(long double A, long double B) { return A != 0 ? A : B; }

// Gives 0 for an empty list as well as for one of zeros. A NaN compares unequal to 0 and so counts
// as a value.
template <typename T> static T firstNonZero(const std::vector<T>& values)
{
    for (const T& v : values)
        if (v != 0) return v;
    return 0;
}

int Coalesce_Integer(const std::vector<int>& Values) { return firstNonZero(Values); }
int64_t Coalesce_Int64(const std::vector<int64_t>& Values) { return firstNonZero(Values); }
double Coalesce_Double(const std::vector<double>& Values) { return firstNonZero(Values); }
long double Coalesce_Float(const std::vector<long double>& Values) { return firstNonZero(Values); }

long double MinMoreThan(const std::vector<long double>& ValArray, long double MinVal)
{
    bool found = false;
    long double best = MinVal;
    for (long double v : ValArray) {
        // The found flag is needed because best starts at MinVal, and no candidate could be below
        // that. For {9, 5} and 3 the result is 5, while FirstMoreThan gives 9.
        if (v > MinVal && (!found || v < best)) {
            best = v;
            found = true;
        }
    }
    return best;
}

long double FirstMoreThan(const std::vector<long double>& ValArray, long double MinVal)
{
    for (long double v : ValArray)
        if (v > MinVal) return v;
    return MinVal;
}

double MaxFloat(double A, double B) { return A > B ? A : B; }

int64_t MinInt64Value(const std::vector<int64_t>& Data)
{
    if (Data.empty()) throw ERangeError();
    int64_t r = Data.front();
    for (int64_t v : Data)
        if (v < r) r = v;
    return r;
}

int64_t MaxInt64Value(const std::vector<int64_t>& Data)
{
    if (Data.empty()) throw ERangeError();
    int64_t r = Data.front();
    for (int64_t v : Data)
        if (v > r) r = v;
    return r;
}

// ---- search in arrays of 64-bit integers ------------------------------------

int IndexOfInt64Array(const std::vector<int64_t>& Values, int64_t Value)
{
    // A linear scan, so the values need no order; among duplicates the first position is returned.
    for (size_t i = 0; i < Values.size(); ++i)
        if (Values[i] == Value) return int(i);
    return -1;
}

int IndexOfInt64(const std::vector<int64_t>& Values, int64_t Value) { return IndexOfInt64Array(Values, Value); }
bool Int64InArray(int64_t Value, const std::vector<int64_t>& Values) { return IndexOfInt64Array(Values, Value) >= 0; }
// Both bounds are included; with Min above Max no value is in range.
bool Int64InRange(int64_t Value, int64_t Min, int64_t Max) { return Min <= Value && Value <= Max; }

// ---- numbers ----------------------------------------------------------------

bool IsPowerOfTen(int64_t Value, bool AcceptOne)
{
    // Zero must be turned away before the loop, since 0 % 10 is 0 and the division would never
    // end. 1000 is reduced to 1 and accepted, 200 stops at 2.
    if (Value <= 0) return false;
    if (Value == 1) return AcceptOne;
    while (Value % 10 == 0) Value /= 10;
    return Value == 1;
}

int64_t Base36ToInt64(const QString& Text)
{
    static const QString digits = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const QString s = Text.toUpper();
    // Each digit shifts the sum by one base-36 place: "1Z" is 1 * 36 + 35 = 71. Empty text gives
    // 0, and a sign is refused as a character outside the alphabet.
    int64_t result = 0;
    for (QChar c : s) {
        const int d = digits.indexOf(c);
        if (d < 0) throw EConvertError(QStringLiteral("\"%1\" не является числом в системе счисления с основанием 36").arg(Text));
        if (__builtin_mul_overflow(result, int64_t(36), &result) || __builtin_add_overflow(result, int64_t(d), &result))
            throw EIntOverflow();
    }
    return result;
}

int CharIndex(QChar Ch, const QChar* Text)
{
    if (!Text) return -1;
    // The terminator ends the search before it is compared, so looking for a null character gives
    // -1.
    for (int i = 0; !Text[i].isNull(); ++i)
        if (Text[i] == Ch) return i;
    return -1;
}

int CharIndex(QChar Ch, const QString& Text) { return int(Text.indexOf(Ch)); }
