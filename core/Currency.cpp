#include "core/Currency.h"
#include "core/Exceptions.h"
#include <charconv>
#include <cmath>
#include <limits>

// The double is taken as the shortest decimal that reads back as it (the
// number it was written from: 0.00005, not the binary value just above it),
// and that decimal is rounded to a ten-thousandth, ties to even, exactly.
Currency Currency::FromDouble(double d)
{
    if (!std::isfinite(d)) throw EIntOverflow();
    // A whole number of ten-thousandths (prices, sums) is that number: the
    // decimal text below would give the same, as |d| is far below 10^11.
    const double scaled = d * 10000.0;
    if (std::fabs(scaled) < 1e15 && scaled == std::trunc(scaled)) return FromRaw(static_cast<int64_t>(scaled));
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    // "-d.ddde-05": the significant digits and the power of ten of the first.
    const char* p = buf;
    const bool negative = *p == '-';
    if (negative) ++p;
    int64_t digits = 0;
    int count = 0;
    for (; p < res.ptr && *p != 'e'; ++p) {
        if (*p == '.') continue;
        digits = digits * 10 + (*p - '0');
        ++count;
    }
    int exponent = 0;
    const char* e = p + 1;
    if (e < res.ptr && *e == '+') ++e;
    std::from_chars(e, res.ptr, exponent);
    // The value in ten-thousandths is digits * 10^shift.
    const int shift = exponent - (count - 1) + 4;
    __int128 raw;
    if (shift >= 0) {
        if (shift > 19) throw EIntOverflow();  // digits >= 1 makes it >= 10^20
        raw = digits;
        for (int i = 0; i < shift; ++i) raw *= 10;
    } else if (shift < -18) {
        raw = 0;  // digits < 10^17, far below half of 10^19
    } else {
        __int128 div = 1;
        for (int i = 0; i < -shift; ++i) div *= 10;
        raw = digits / div;
        const __int128 twice = digits % div * 2;
        if (twice > div || (twice == div && raw % 2 != 0)) ++raw;
    }
    if (negative) raw = -raw;
    if (raw > std::numeric_limits<int64_t>::max() || raw < std::numeric_limits<int64_t>::min()) throw EIntOverflow();
    return FromRaw(static_cast<int64_t>(raw));
}

Currency Currency::operator+(Currency o) const
{
    int64_t r;
    if (__builtin_add_overflow(value, o.value, &r)) throw EIntOverflow();
    return FromRaw(r);
}

Currency Currency::operator-(Currency o) const
{
    int64_t r;
    if (__builtin_sub_overflow(value, o.value, &r)) throw EIntOverflow();
    return FromRaw(r);
}

static int64_t roundHalfEvenDiv(__int128 num, __int128 den)
{
    if (den < 0) { num = -num; den = -den; }
    __int128 q = num / den;
    __int128 r = num % den;
    __int128 twice = (r < 0 ? -r : r) * 2;
    if (twice > den || (twice == den && (q % 2 != 0))) q += (num < 0 ? -1 : 1);
    if (q > std::numeric_limits<int64_t>::max() || q < std::numeric_limits<int64_t>::min())
        throw EIntOverflow();
    return static_cast<int64_t>(q);
}

Currency Currency::operator*(Currency o) const
{
    return FromRaw(roundHalfEvenDiv(static_cast<__int128>(value) * o.value, 10000));
}

Currency Currency::operator/(Currency o) const
{
    if (o.value == 0) throw EZeroDivide();
    return FromRaw(roundHalfEvenDiv(static_cast<__int128>(value) * 10000, o.value));
}
