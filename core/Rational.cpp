#include "core/Rational.h"
#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "core/StrUtils.h"
#include "core/VarUtils.h"
#include "core/Variant.h"
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

std::atomic<bool> g_pow10AsDecimal{false};

int64_t den(const TRational& x) { return x.Denominator == 0 ? 1 : x.Denominator; }

int64_t add64(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_add_overflow(a, b, &r)) throw EIntOverflow();
    return r;
}

int64_t mul64(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r)) throw EIntOverflow();
    return r;
}

int64_t div64(int64_t a, int64_t b)
{
    if (b == -1 && a == INT64_MIN) throw EIntOverflow();
    return a / b;
}

int32_t mul32(int64_t a, int64_t b)
{
    const int64_t p = a * b;  // both factors fit 32 bits, so the product fits 64
    if (p < INT32_MIN || p > INT32_MAX) throw EIntOverflow();
    return int32_t(p);
}

// -1, 0 or 1 as a < b, a = b, a > b.
int compare(const TRational& a, const TRational& b)
{
    const int64_t d1 = den(a), d2 = den(b);
    int64_t x = a.Numerator, y = b.Numerator;
    if (d1 != d2) {
        x = mul64(a.Numerator, d2);
        y = mul64(b.Numerator, d1);
    }
    return x < y ? -1 : (x > y ? 1 : 0);
}

uint64_t gcd(uint64_t a, uint64_t b)
{
    while (b != 0) {
        const uint64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

uint64_t absU(int64_t v) { return v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v); }

// The characters between two positions (empty when the
// range is empty or reversed).
QString between(const QString& s, qsizetype from, qsizetype to)
{
    return to > from ? s.mid(from, to - from) : QString();
}

}  // namespace

bool GetPow10AsDecimal() { return g_pow10AsDecimal.load(std::memory_order_relaxed); }
void SetPow10AsDecimal(bool value) { g_pow10AsDecimal.store(value, std::memory_order_relaxed); }

TRational::TRational(double value) { Parse(value, -9, rpDefault); }
TRational::TRational(const char* text) { Parse(QString::fromUtf8(text)); }

TRational TRational::Create(double Value, int Scale)
{
    TRational r;
    r.Parse(Value, Scale, rpDefault);
    return r;
}

// ---- conversions ------------------------------------------------------------

double TRational::AsFloat(int ADigit, int RoundMode)
{
    if (Denominator == 0) Denominator = 1;
    return std::as_const(*this).AsFloat(ADigit, RoundMode);
}

double TRational::AsFloat(int ADigit, int RoundMode) const
{
    const double v = double(static_cast<long double>(Numerator) / static_cast<long double>(den(*this)));
    if (ADigit == INT_MAX) return v;
    return znRoundTo(v, ADigit, RoundMode);
}

QString TRational::AsNormString(int Pow10AsDecimal, bool EmptyIf0)
{
    if (Denominator <= 0) Denominator = 1;
    return std::as_const(*this).AsNormString(Pow10AsDecimal, EmptyIf0);
}

QString TRational::AsNormString(int Pow10AsDecimal, bool EmptyIf0) const
{
    const int64_t d = Denominator <= 0 ? 1 : Denominator;
    const int64_t q = Numerator / d;
    const int64_t r = Numerator % d;
    QString text;
    if (r == 0) {
        text = QString::number(q);
    } else {
        const bool decimal = Pow10AsDecimal == 1 || (Pow10AsDecimal != 0 && GetPow10AsDecimal());
        if (decimal && IsPowerOfTen(d, false)) {
            const int zeros = int(QString::number(d).size()) - 1;
            text = (Numerator < 0 ? QStringLiteral("-") : QString()) + QString::number(absU(q)) + QLatin1Char('.')
                + QString::number(absU(r)).rightJustified(zeros, QLatin1Char('0'));
        } else if (q != 0) {
            text = QString::number(q) + QStringLiteral(" (") + QString::number(absU(r)) + QLatin1Char('/')
                + QString::number(d) + QLatin1Char(')');
        } else {
            text = QString::number(r) + QLatin1Char('/') + QString::number(d);
        }
    }
    if (EmptyIf0 && text == QLatin1String("0")) return QString();
    return text;
}

Variant TRational::AsNormStringVar(int Pow10AsDecimal) const
{
    return AsVarNull_String(AsNormString(Pow10AsDecimal, true), true);
}

Variant TRational::NUM_VAR() const
{
    return Numerator == 0 ? Variant::Null() : Variant(Numerator);
}

Variant TRational::DNMR_VAR() const
{
    return Denominator == 0 || Denominator == 1 ? Variant::Null() : Variant(int(Denominator));
}

bool TRational::HasFrac() const
{
    return Denominator > 1 && Numerator != 0 && Numerator % Denominator != 0;
}

TRational TRational::Min(const TRational& Value1, const TRational& Value2)
{
    return Value1 < Value2 ? Value1 : Value2;
}

TRational TRational::Max(const TRational& Value1, const TRational& Value2)
{
    return Value1 < Value2 ? Value2 : Value1;
}

TRational TRational::Normalize()
{
    if (Denominator != 0 && Numerator != 0) {
        const uint64_t g = gcd(absU(Numerator), absU(Denominator));
        if (g > 1) {
            // g divides |Denominator| <= 2^31, so both quotients are exact.
            Numerator = Numerator / int64_t(g);
            Denominator = int32_t(Denominator / int64_t(g));
        }
    }
    return *this;
}

// ---- parsing ----------------------------------------------------------------

void TRational::Parse(double Value, int Scale, int RoundMode)
{
    if (Scale > 0) Scale = -Scale;
    if (!std::isfinite(Value) || Value >= 9223372036854775808.0 || Value < -9223372036854775808.0) throw EIntOverflow();
    const int64_t whole = static_cast<int64_t>(std::trunc(Value));
    Numerator = whole;
    Denominator = 1;
    // The value is rounded as the decimal it stands for (8.705 is a tie at two
    // places, though its binary form lies just below), then split.
    const double absValue = std::fabs(Value);
    const long double absWhole = std::fabs(static_cast<long double>(whole));
    const long double f = static_cast<long double>(znRoundTo(absValue, Scale, RoundMode)) - absWhole;
    if (f == 0) return;
    // The significant decimals of the rounded fraction give the denominator;
    // a fraction that rounds up to 1 reads as "1." and gives ten.
    const int decimals = Scale < -18 ? 18 : -Scale;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*Lf", decimals, f);
    QByteArray text(buf);
    while (text.startsWith('0')) text.remove(0, 1);
    while (text.endsWith('0')) text.chop(1);
    const int k = int(text.size()) - 1;
    if (k > 9) throw ERangeError();
    int64_t d = 1;
    for (int i = 0; i < k; ++i) d *= 10;
    Denominator = int32_t(d);
    const int64_t part = static_cast<int64_t>(std::nearbyint(static_cast<long double>(d) * f));
    if (whole == INT64_MIN) throw EIntOverflow();
    const int64_t n = add64(mul64(whole < 0 ? -whole : whole, d), part);
    Numerator = Value < 0 ? -n : n;
}

void TRational::Parse(double Value, int Scale, int RoundMode, int Mode)
{
    (void)Mode;
    Parse(Value, Scale, RoundMode);
}

void TRational::Parse(const QString& Value)
{
    Numerator = 0;
    Denominator = 0;
    QString s = DeleteSpaces(Value);
    // The display text puts the fraction of a mixed number in brackets,
    // "2 (1/3)"; read it as "2 1/3" so the text reads back.
    if (s.contains(QLatin1Char('(')) || s.contains(QLatin1Char(')'))) {
        s.remove(QLatin1Char('('));
        s.remove(QLatin1Char(')'));
        s = DeleteSpaces(s);
    }
    if (s.isEmpty()) return;

    // The fraction sign: the first "/", else the first ":".
    qsizetype frac = s.indexOf(QLatin1Char('/'));
    if (frac < 0) frac = s.indexOf(QLatin1Char(':'));
    // The whole-part separator: the first blank, else the first "+" that is
    // not a leading sign, else a "," when there is a fraction sign.
    qsizetype sep = s.indexOf(QLatin1Char(' '));
    bool blank = sep >= 0;
    if (sep < 0) sep = s.indexOf(QLatin1Char('+'), s.startsWith(QLatin1Char('+')) ? 1 : 0);
    if (sep < 0 && frac >= 0) sep = s.indexOf(QLatin1Char(','));
    // A blank next to the fraction sign ("2 / 3", "2/ 3") separates nothing.
    if (blank && frac >= 0 && (sep + 1 == frac || sep == frac + 1)) sep = -1;

    if (sep < 0 && frac < 0) {
        Parse(StrToFloatProtected(s, 0), -9, rpDefault);
        return;
    }
    if (sep < 0) {
        Numerator = StrToInt64Protected(s.left(frac).trimmed(), 0);
        Denominator = StrToIntProtected(s.mid(frac + 1).trimmed(), 0);
        return;
    }
    if (frac < 0) return;  // "12 345": no quantity

    const int64_t w = StrToInt64Protected(s.left(sep).trimmed(), 0);
    const int64_t n = StrToInt64Protected(between(s, sep + 1, frac).trimmed(), 0);
    const int32_t d = StrToIntProtected(s.mid(frac + 1).trimmed(), 0);
    const int64_t m = d != 0 ? d : 1;
    if (w == INT64_MIN) throw EIntOverflow();
    const int64_t value = add64(mul64(w < 0 ? -w : w, m), n);
    Numerator = w < 0 ? -value : value;
    Denominator = d;
}

// ---- arithmetic and comparison ----------------------------------------------

TRational TRational::operator-() const
{
    if (Numerator == INT64_MIN) throw EIntOverflow();
    return TRational(-Numerator, Denominator);
}

TRational operator+(const TRational& a, const TRational& b)
{
    const int64_t d1 = den(a), d2 = den(b);
    const int64_t n1 = a.Numerator, n2 = b.Numerator;
    if (d1 == d2) return TRational(add64(n1, n2), int32_t(d1));
    if (d1 > d2 && d1 % d2 == 0) return TRational(add64(n1, div64(mul64(n2, d1), d2)), int32_t(d1));
    if (d2 > d1 && d2 % d1 == 0) return TRational(add64(n2, div64(mul64(n1, d2), d1)), int32_t(d2));
    const int64_t x = mul64(n1, d2);
    const int64_t y = mul64(n2, d1);
    return TRational(add64(x, y), mul32(d1, d2));
}

TRational operator-(const TRational& a, const TRational& b) { return a + (-b); }

TRational operator*(const TRational& a, const TRational& b)
{
    const int64_t n = mul64(a.Numerator, b.Numerator);
    return TRational(n, mul32(den(a), den(b)));
}

TRational operator/(const TRational& a, const TRational& b)
{
    const int64_t n2 = b.Numerator;
    const int64_t s = n2 > 0 ? 1 : (n2 < 0 ? -1 : 0);
    const int64_t n = mul64(mul64(a.Numerator, den(b)), s);
    if (n2 == INT64_MIN) throw EIntOverflow();
    const __int128 d = static_cast<__int128>(den(a)) * (n2 < 0 ? -n2 : n2);
    if (d < INT32_MIN || d > INT32_MAX) throw ERangeError();
    return TRational(n, int32_t(d));
}

bool operator==(const TRational& a, const TRational& b) { return compare(a, b) == 0; }
bool operator!=(const TRational& a, const TRational& b) { return compare(a, b) != 0; }
bool operator<(const TRational& a, const TRational& b) { return compare(a, b) < 0; }
bool operator<=(const TRational& a, const TRational& b) { return compare(a, b) <= 0; }
bool operator>(const TRational& a, const TRational& b) { return compare(a, b) > 0; }
bool operator>=(const TRational& a, const TRational& b) { return compare(a, b) >= 0; }
