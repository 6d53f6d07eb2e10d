#pragma once
// Money: a 64-bit count of ten-thousandths of a rouble (10000 = 1 rouble).
#include <cstdint>
#include <compare>

struct Currency {
    int64_t value = 0;  // ten-thousandths

    constexpr Currency() = default;
    static constexpr Currency FromRaw(int64_t raw) { Currency c; c.value = raw; return c; }
    // The shortest decimal that reads back as d, rounded to a ten-thousandth,
    // ties to even (0.00005 gives 0, 0.00015 gives 0.0002).
    static Currency FromDouble(double d);
    static constexpr Currency FromInt(int64_t units) { return FromRaw(units * 10000); }

    double ToDouble() const { return double(value) / 10000.0; }
    constexpr int64_t Raw() const { return value; }

    constexpr auto operator<=>(const Currency&) const = default;
    constexpr Currency operator-() const { return FromRaw(-value); }
    Currency operator+(Currency o) const;  // overflow raises EIntOverflow
    Currency operator-(Currency o) const;
    Currency& operator+=(Currency o) { return *this = *this + o; }
    Currency& operator-=(Currency o) { return *this = *this - o; }
    // Product and quotient rounded to a ten-thousandth, ties to even.
    Currency operator*(Currency o) const;
    Currency operator/(Currency o) const;  // by zero raises EZeroDivide
};
