#include "core/Rational.h"
#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "core/StrUtils.h"
#include "core/VarUtils.h"
#include "core/Variant.h"
#include <QRegularExpression>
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

using i128 = __int128;
using u128 = unsigned __int128;

u128 abs128(i128 v) { return v < 0 ? u128(0) - u128(v) : u128(v); }

u128 gcd128(u128 a, u128 b)
{
    while (b != 0) {
        const u128 t = a % b;
        a = b;
        b = t;
    }
    return a;
}

bool fits64(i128 v) { return v >= INT64_MIN && v <= INT64_MAX; }
bool fits32(i128 v) { return v >= INT32_MIN && v <= INT32_MAX; }

// The exact result n/d of an operation, computed in 128 bits: kept as it
// stands when it fits the record, else reduced; only a reduced result that
// still does not fit raises (EIntOverflow for the numerator, or for the
// denominator unless rangeForDenominator asks for ERangeError). Every
// intermediate of the operations stays below 2^127.
TRational result(i128 n, i128 d, bool rangeForDenominator = false)
{
    if (!fits64(n) || !fits32(d)) {
        const u128 g = n == 0 ? abs128(d) : gcd128(abs128(n), abs128(d));  // a zero reduces to 0/1
        if (g > 1) {
            n /= i128(g);
            d /= i128(g);
        }
        if (!fits64(n)) throw EIntOverflow();
        if (!fits32(d)) {
            if (rangeForDenominator) throw ERangeError();
            throw EIntOverflow();
        }
    }
    return TRational(int64_t(n), int32_t(d));
}

// -1, 0 or 1 as a < b, a = b, a > b. Exact in 128 bits, so it never raises;
// a negative denominator (only text gives one) counts with its sign.
int compare(const TRational& a, const TRational& b)
{
    i128 n1 = a.Numerator, d1 = den(a), n2 = b.Numerator, d2 = den(b);
    if (d1 < 0) { n1 = -n1; d1 = -d1; }
    if (d2 < 0) { n2 = -n2; d2 = -d2; }
    const i128 x = n1 * d2, y = n2 * d1;
    return x < y ? -1 : (x > y ? 1 : 0);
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
        const uint64_t g = uint64_t(gcd128(absU(Numerator), absU(Denominator)));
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
    return result(-i128(Numerator), Denominator);
}

namespace {

// n1/d1 + n2/d2 in the form of the shared denominator when one denominator
// divides the other, else over the product of both.
TRational sum(i128 n1, i128 d1, i128 n2, i128 d2)
{
    if (d1 == d2) return result(n1 + n2, d1);
    if (d1 > d2 && d1 % d2 == 0) return result(n1 + n2 * d1 / d2, d1);
    if (d2 > d1 && d2 % d1 == 0) return result(n2 + n1 * d2 / d1, d2);
    return result(n1 * d2 + n2 * d1, d1 * d2);
}

}  // namespace

TRational operator+(const TRational& a, const TRational& b)
{
    return sum(a.Numerator, den(a), b.Numerator, den(b));
}

// a + (-b), with -b in 128 bits: it need not fit when a - b does.
TRational operator-(const TRational& a, const TRational& b)
{
    return sum(a.Numerator, den(a), -i128(b.Numerator), den(b));
}

TRational operator*(const TRational& a, const TRational& b)
{
    return result(i128(a.Numerator) * b.Numerator, i128(den(a)) * den(b));
}

TRational operator/(const TRational& a, const TRational& b)
{
    const i128 n2 = b.Numerator;
    if (n2 == 0) return TRational(0, 0);
    const i128 s = n2 > 0 ? 1 : -1;
    const i128 n = i128(a.Numerator) * den(b) * s;
    const i128 d = i128(den(a)) * (n2 < 0 ? -n2 : n2);
    try {
        return result(n, d, true);
    } catch (const ERangeError&) {
        // Dividing by the smallest 64-bit value, whose magnitude has no
        // 64-bit form, is an overflow.
        if (b.Numerator == INT64_MIN) throw EIntOverflow();
        throw;
    }
}

bool operator==(const TRational& a, const TRational& b) { return compare(a, b) == 0; }
bool operator!=(const TRational& a, const TRational& b) { return compare(a, b) != 0; }
bool operator<(const TRational& a, const TRational& b) { return compare(a, b) < 0; }
bool operator<=(const TRational& a, const TRational& b) { return compare(a, b) <= 0; }
bool operator>(const TRational& a, const TRational& b) { return compare(a, b) > 0; }
bool operator>=(const TRational& a, const TRational& b) { return compare(a, b) >= 0; }

// ---- typed quantities

namespace {
[[noreturn]] void notAQuantity(const QString& t)
{
    throw EConvertError(QStringLiteral("\"%1\" не является количеством").arg(t));
}

int64_t digits(const QString& d, const QString& t)
{
    bool ok = false;
    const qlonglong v = d.toLongLong(&ok);
    if (!ok)
        throw EIntOverflow(QStringLiteral("Количество \"%1\" слишком велико").arg(t));
    return v;
}

int64_t checked(__int128 v, const QString& t)
{
    if (v > INT64_MAX || v < INT64_MIN)
        throw EIntOverflow(QStringLiteral("Количество \"%1\" слишком велико").arg(t));
    return int64_t(v);
}
}  // namespace

TRational ParseTypedQuantity(const QString& Text)
{
    QString t = Text.trimmed();
    t.remove(u'(').remove(u')');
    static const QRegularExpression dec(QStringLiteral("^([+-]?)(\\d+)(?:[.,](\\d+))?$"));
    static const QRegularExpression frac(QStringLiteral("^([+-]?)(?:(\\d+)(?:\\s+|\\+))?(\\d+)\\s*[/:]\\s*(\\d+)$"));
    QRegularExpressionMatch m = dec.match(t);
    if (m.hasMatch()) {
        const QString fr = m.captured(3);
        if (fr.size() > 9)
            notAQuantity(Text);
        const int64_t n = digits(m.captured(2) + fr, Text);
        int32_t d = 1;
        for (int i = 0; i < fr.size(); ++i)
            d *= 10;
        return TRational(m.captured(1) == QLatin1String("-") ? -n : n, d);
    }
    m = frac.match(t);
    if (!m.hasMatch())
        notAQuantity(Text);
    const int64_t d64 = digits(m.captured(4), Text);
    if (d64 == 0)
        throw EConvertError(QStringLiteral("Знаменатель количества \"%1\" равен нулю").arg(Text));
    if (d64 > INT32_MAX)
        throw EIntOverflow(QStringLiteral("Количество \"%1\" слишком велико").arg(Text));
    const int64_t whole = m.captured(2).isEmpty() ? 0 : digits(m.captured(2), Text);
    const int64_t n = checked(__int128(whole) * d64 + digits(m.captured(3), Text), Text);
    return TRational(m.captured(1) == QLatin1String("-") ? -n : n, int32_t(d64));
}
