#!/usr/bin/env python3
"""Writes the reference tables that the numeric tests compare against.

The expected values come from Python's fractions and decimal modules, which
know nothing of our code: exact rational arithmetic, and decimal rounding of
values given as exact decimal strings. Run from this folder:

    python3 gen_numeric_cases.py

The output is deterministic (fixed seed); the tables are committed beside
this script.
"""
import random
from decimal import Decimal, ROUND_HALF_EVEN, ROUND_HALF_DOWN, ROUND_HALF_UP, ROUND_DOWN, ROUND_UP, getcontext
from fractions import Fraction

getcontext().prec = 60
rnd = random.Random(20261213)

# Our rounding-mode numbers and the decimal rule each stands for.
MODES = {-1: ROUND_HALF_DOWN, 0: ROUND_HALF_EVEN, 1: ROUND_HALF_UP, 2: ROUND_DOWN}


def rand_den():
    kind = rnd.random()
    if kind < 0.1:
        return 0  # read as 1
    if kind < 0.4:
        return rnd.randint(1, 12)
    return rnd.randint(1, 10000)


def rand_num():
    return rnd.randint(-10 ** rnd.randint(1, 7), 10 ** rnd.randint(1, 7))


def frac(n, d):
    return Fraction(n, d if d != 0 else 1)


def rational_cases(path, count=2000):
    # op n1 d1 n2 d2 -> reduced numerator and denominator of the exact result
    # ("range" when the operation raises the range error); for "cmp" the
    # sign of a - b.
    with open(path, "w") as out:
        for i in range(count):
            n1, d1 = rand_num(), rand_den()
            n2, d2 = rand_num(), rand_den()
            shape = rnd.random()
            if shape < 0.25 and d1 > 0:
                d2 = d1 * rnd.randint(1, 9)  # one denominator divides the other
            elif shape < 0.35:
                d2 = d1  # equal denominators
            elif shape < 0.4:
                n2 = 0  # division by zero, adding zero
            a, b = frac(n1, d1), frac(n2, d2)
            for op in ("+", "-", "*", "/", "cmp"):
                if op == "+":
                    r = a + b
                elif op == "-":
                    r = a - b
                elif op == "*":
                    r = a * b
                elif op == "/":
                    # The quotient's denominator is den(a) * |n2|; when even
                    # the reduced quotient's is past the 32-bit range, the
                    # division raises a range error.
                    r = a / b if b != 0 else Fraction(0)
                    if r.denominator > 2 ** 31 - 1:
                        out.write(f"/ {n1} {d1} {n2} {d2} range 0\n")
                        continue
                else:
                    c = (a > b) - (a < b)
                    out.write(f"cmp {n1} {d1} {n2} {d2} {c} 0\n")
                    continue
                out.write(f"{op} {n1} {d1} {n2} {d2} {r.numerator} {r.denominator}\n")


def rand_decimal(max_int_digits, max_frac_digits, tie_digit=None):
    """A random exact decimal string; with tie_digit, ends in 5 at that decimal."""
    int_part = rnd.randint(0, 10 ** rnd.randint(0, max_int_digits) - 1)
    if tie_digit is not None and tie_digit >= 0:
        nfrac = tie_digit + 1
        digits = "".join(str(rnd.randint(0, 9)) for _ in range(tie_digit)) + "5"
    else:
        nfrac = rnd.randint(0, max_frac_digits)
        digits = "".join(str(rnd.randint(0, 9)) for _ in range(nfrac))
    text = str(int_part) + ("." + digits if nfrac else "")
    if rnd.random() < 0.5:
        text = "-" + text
    return text


def quantize(value, adigit, rule):
    return Decimal(value).quantize(Decimal(1).scaleb(adigit), rounding=rule)


def round_cases(path, count=3000):
    # value adigit mode expected: znRoundTo on the double nearest to value.
    with open(path, "w") as out:
        for i in range(count):
            adigit = rnd.randint(-4, 2)
            decimals = -adigit
            tie = decimals if rnd.random() < 0.5 else None
            # At most 12 significant digits, so a value that is no tie lies far
            # outside the representation error of a double.
            frac_digits = 4 if tie is None or tie < 0 else tie + 1
            value = rand_decimal(12 - frac_digits, 4, tie if tie is None or tie >= 0 else None)
            if tie is not None and tie < 0:
                # A tie at tens or hundreds: ...5 followed by zeros.
                value = str(rnd.randint(0, 10 ** 6)) + "5" + "0" * (-tie - 1)
                if rnd.random() < 0.5:
                    value = "-" + value
            mode = rnd.choice(list(MODES))
            exp = quantize(value, adigit, MODES[mode])
            out.write(f"{value} {adigit} {mode} {repr(float(exp))}\n")


def round_ext_cases(path, count=1000):
    # value adigit mode expected (as an exact decimal): znRoundToExt on the
    # long double nearest to value; up to 16 significant digits.
    with open(path, "w") as out:
        for i in range(count):
            adigit = rnd.randint(-6, 0)
            decimals = -adigit
            tie = decimals if rnd.random() < 0.5 else None
            value = rand_decimal(10, 7, tie)
            mode = rnd.choice(list(MODES))
            exp = quantize(value, adigit, MODES[mode])
            out.write(f"{value} {adigit} {mode} {exp}\n")


def parse_expected(value, scale, rule):
    """Numerator and denominator of a quantity read from a number: the
    fraction rounded to -scale decimals, the denominator the power of ten of
    the significant decimals; a fraction that rounds up to 1 keeps one decimal
    (so 2.9999999999 at nine places reads as 30/10)."""
    d = Decimal(value)
    sign = -1 if d < 0 else 1
    whole = int(abs(d))
    f = abs(d) - whole
    if f == 0:
        return sign * whole, 1
    fq = f.quantize(Decimal(1).scaleb(scale), rounding=rule)
    if fq == 0:
        return sign * whole, 1
    if fq == 1:
        return sign * (whole * 10 + 10), 10
    text = format(fq, "f").rstrip("0")  # "0.125"
    k = len(text) - 2
    return sign * (whole * 10 ** k + int(text[2:])), 10 ** k


def parse_cases(path, count=1500):
    # value scale mode numerator denominator
    with open(path, "w") as out:
        for i in range(count):
            scale = -rnd.randint(1, 9)
            decimals = -scale
            r = rnd.random()
            # At most 14 significant digits: a double holds such a decimal
            # well inside the rounding tolerance.
            if r < 0.3:
                value = rand_decimal(4, 0, decimals)
            elif r < 0.4:
                nines = decimals + rnd.randint(1, 3)
                value = str(rnd.randint(0, 10 ** max(0, 14 - nines) - 1)) + "." + "9" * nines
                if rnd.random() < 0.5:
                    value = "-" + value
            else:
                value = rand_decimal(4, 10)
            mode = rnd.choice(list(MODES))
            n, d = parse_expected(value, scale, MODES[mode])
            out.write(f"{value} {scale} {mode} {n} {d}\n")


BANDS = {
    9: [(500000, 2), (1000000, 3)],
    10: [(100000, 1), (500000, 2), (1000000, 3)],
    11: [(100000, 2), (300000, 3)],
    12: [(500000, 3)],
    13: [(500000, 2), (5000000, 3)],
}


def money_expected(raw, kind, up, divnum):
    p = raw
    if divnum >= 2:
        p = int((Decimal(raw) / divnum).quantize(Decimal(1), rounding=ROUND_HALF_EVEN))
    if kind <= 0:
        res = p
    else:
        if kind in BANDS:
            step_kind = 4
            for bound, k in BANDS[kind]:
                if p < bound:
                    step_kind = k
                    break
        else:
            step_kind = kind
        half = step_kind // 2
        step = 2 ** half * 5 ** (step_kind - half - 1) * 500
        q = (Decimal(p) / step).quantize(Decimal(1), rounding=ROUND_UP if up else ROUND_DOWN)
        res = int(q) * step
    if divnum >= 2:
        res *= divnum
    return res


def money_cases(path, count=1500):
    # raw kind up divnum expected_raw (ten-thousandths of a rouble)
    with open(path, "w") as out:
        for i in range(count):
            r = rnd.random()
            if r < 0.4:
                raw = rnd.randint(0, 10 ** rnd.randint(2, 9))
            elif r < 0.7:
                raw = rnd.randint(0, 100000) * 100  # whole kopecks
            else:
                bound = rnd.choice([100000, 300000, 500000, 1000000, 5000000])
                raw = bound + rnd.randint(-2, 2) * rnd.choice([1, 100])
            if rnd.random() < 0.1:
                raw = -raw
            kind = rnd.randint(0, 14)
            up = rnd.random() < 0.5
            divnum = rnd.choice([0, 0, 0, 1, 2, 3, 7, 10])
            out.write(f"{raw} {kind} {int(up)} {divnum} {money_expected(raw, kind, up, divnum)}\n")


INT64 = (-2 ** 63, 2 ** 63 - 1)
INT32 = (-2 ** 31, 2 ** 31 - 1)


def fits(n, d):
    return INT64[0] <= n <= INT64[1] and INT32[0] <= d <= INT32[1]


def unreduced(op, n1, d1, n2, d2):
    """The record an operation gives when it fits: sums over the shared
    denominator when one divides the other, else over the product; products
    and quotients as they come, not reduced."""
    d1, d2 = d1 or 1, d2 or 1
    if op == "-":
        op, n2 = "+", -n2
    if op == "+":
        if d1 == d2:
            return n1 + n2, d1
        if d1 > d2 and d1 % d2 == 0:
            return n1 + n2 * d1 // d2, d1
        if d2 > d1 and d2 % d1 == 0:
            return n2 + n1 * d2 // d1, d2
        return n1 * d2 + n2 * d1, d1 * d2
    if op == "*":
        return n1 * n2, d1 * d2
    if n2 == 0:
        return 0, 0
    s = 1 if n2 > 0 else -1
    return n1 * d2 * s, d1 * abs(n2)


def rational_big_cases(path, count=3000):
    # op n1 d1 n2 d2 -> the record expected (the unreduced form when it fits,
    # else the reduced one), or "overflow"/"range" when even the reduced
    # result does not fit; for "cmp" the sign of a - b. Large numerators and
    # denominators with common factors, so that many results fit only reduced.
    rb = random.Random(20261214)
    smooth_primes = [2, 3, 5, 7, 11, 13]

    def smooth(limit):
        v = 1
        while True:
            p = rb.choice(smooth_primes)
            if v * p > limit:
                return v
            v *= p
            if rb.random() < 0.15:
                return v

    def big_num(factor=1):
        k = rb.random()
        if k < 0.15:
            v = rb.choice([INT64[1] - rb.randint(0, 3), INT64[0] + rb.randint(0, 3)])
        elif k < 0.3:
            v = rb.randint(*INT64)
        else:
            v = factor * rb.randint(-(2 ** 63) // factor, (2 ** 63 - 1) // factor)
            if rb.random() < 0.5:
                v //= 2 ** rb.randint(0, 60)
        return max(INT64[0], min(INT64[1], v))

    def big_den():
        k = rb.random()
        if k < 0.1:
            return rb.choice([0, 1, 2 ** 31 - 1, 2 ** 30, 65536])
        if k < 0.3:
            return rb.randint(1, 2 ** 31 - 1)
        return smooth(2 ** 31 - 1)

    tally = {}
    with open(path, "w") as out:
        for i in range(count):
            d1, d2 = big_den(), big_den()
            shape = rb.random()
            if shape < 0.3:
                d2 = d1
            elif shape < 0.5 and d1 > 0 and d1 * 8 < 2 ** 31:
                d2 = d1 * rb.choice([2, 3, 4, 5, 8])
            # Numerators sharing factors with the other operand's denominator,
            # so products and quotients reduce.
            n1 = big_num(max(1, (d2 or 1) if rb.random() < 0.5 else 1))
            n2 = big_num(max(1, (d1 or 1) if rb.random() < 0.5 else 1))
            if rb.random() < 0.05:
                n2 = 0
            a, b = frac(n1, d1), frac(n2, d2)
            for op in ("+", "-", "*", "/", "cmp"):
                if op == "cmp":
                    c = (a > b) - (a < b)
                    out.write(f"cmp {n1} {d1} {n2} {d2} {c} 0\n")
                    continue
                n, d = unreduced(op, n1, d1, n2, d2)
                if fits(n, d):
                    kind = "as is"
                else:
                    r = Fraction(n, d) if d != 0 else Fraction(0)
                    n, d = r.numerator, r.denominator
                    if fits(n, d):
                        kind = "reduced"
                    elif op != "/" or not INT64[0] <= n <= INT64[1] or n2 == INT64[0]:
                        n, d, kind = "overflow", 0, "overflow"
                    else:
                        n, d, kind = "range", 0, "range"
                tally[kind] = tally.get(kind, 0) + 1
                out.write(f"{op} {n1} {d1} {n2} {d2} {n} {d}\n")
    print(path, tally)


def currency_cases(path, count=3000):
    # value raw: money from a double, the shortest decimal that reads back as
    # the double rounded to a ten-thousandth, ties to even; "overflow" past
    # the 64-bit range of ten-thousandths.
    rb = random.Random(20261215)
    q = Decimal("0.0001")
    differs = 0
    with open(path, "w") as out:
        for i in range(count):
            k = rb.random()
            if k < 0.5:
                # A tie at the fifth decimal.
                whole = rb.randint(0, 10 ** rb.randint(0, 9))
                text = f"{whole}.{rb.randint(0, 9999):04d}5"
            elif k < 0.8:
                whole = rb.randint(0, 10 ** rb.randint(0, 9))
                nfrac = rb.randint(1, 6)
                text = f"{whole}.{rb.randint(0, 10 ** nfrac - 1):0{nfrac}d}"
            elif k < 0.95:
                whole = rb.randint(10 ** 11, 922337203685477)
                nfrac = rb.randint(0, 3)
                text = str(whole) + (f".{rb.randint(0, 10 ** nfrac - 1):0{nfrac}d}" if nfrac else "")
            else:
                text = rb.choice(["922337203685477.5", "922337203685478", "1e15", "5e-05", "1.5e-05",
                                  "2.5e-05", "0.00004999", "9.2233720368547e14"])
            if rb.random() < 0.5:
                text = "-" + text
            shortest = Decimal(repr(float(text)))
            raw = int(shortest.quantize(q, rounding=ROUND_HALF_EVEN).scaleb(4))
            if not INT64[0] <= raw <= INT64[1]:
                out.write(f"{text} overflow\n")
                continue
            if int(Decimal(float(text)).quantize(q, rounding=ROUND_HALF_EVEN).scaleb(4)) != raw:
                differs += 1
            out.write(f"{text} {raw}\n")
    print(path, "cases where the binary value rounds the other way:", differs)


def money_big_cases(path, count=1500):
    # raw kind up divnum expected_raw at amounts of 10^11 roubles and more
    # (up to the end of the 64-bit range), "overflow" when the result does not fit.
    rb = random.Random(20261216)
    with open(path, "w") as out:
        for i in range(count):
            raw = rb.randint(10 ** 15, INT64[1])
            if rb.random() < 0.3:
                raw -= raw % rb.choice([500, 1000, 10000, 1000000])  # a multiple of a step
            if rb.random() < 0.2:
                raw = -raw
            kind = rb.randint(0, 16) if rb.random() < 0.95 else rb.randint(17, 40)
            up = rb.random() < 0.5
            divnum = rb.choice([0, 0, 0, 1, 2, 3, 7, 10])
            res = money_expected(raw, kind, up, divnum)
            out.write(f"{raw} {kind} {int(up)} {divnum} {res if INT64[0] <= res <= INT64[1] else 'overflow'}\n")


if __name__ == "__main__":
    rational_cases("rational_cases.txt")
    round_cases("round_cases.txt")
    round_ext_cases("round_ext_cases.txt")
    parse_cases("rational_parse_cases.txt")
    money_cases("money_cases.txt")
    rational_big_cases("rational_big_cases.txt")
    currency_cases("currency_cases.txt")
    money_big_cases("money_big_cases.txt")
