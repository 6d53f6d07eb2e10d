#include "core/Currency.h"
#include "core/Exceptions.h"
#include <cmath>
#include <limits>

Currency Currency::FromDouble(double d)
{
    const double scaled = d * 10000.0;
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2233720368547758e18)
        throw EIntOverflow();
    return FromRaw(static_cast<int64_t>(std::nearbyint(scaled)));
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
