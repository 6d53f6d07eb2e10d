#!/usr/bin/env python3
"""Expected sale prices, markups and registry limits, worked out in exact
decimal arithmetic (standard library only) and written to pricing_cases.csv,
which the pricing tests read.

Money: every product or quotient is brought to 1/10000, ties to even;
sale prices are cut to kopecks (ROUND_DOWN); the default rounding of the
program is to the nearest, ties to even.

Run: python3 pricing_expected.py > pricing_cases.csv
"""
import itertools
import sys
from decimal import Decimal as D, ROUND_HALF_EVEN, ROUND_DOWN, getcontext

getcontext().prec = 50
M4 = D("0.0001")
M2 = D("0.01")


def money(x):
    return x.quantize(M4, rounding=ROUND_HALF_EVEN)


def trunc2(x):
    return x.quantize(M2, rounding=ROUND_DOWN)


def round2(x):
    return x.quantize(M2, rounding=ROUND_HALF_EVEN)


def min_pos(*v):
    p = [x for x in v if x > 0]
    return min(p) if p else D(0)


def first_pos(*v):
    for x in v:
        if x > 0:
            return x
    return D(0)


class Settings:
    def __init__(self, ff=0, ndsout=False, vital_on=True, whs=False, priority=0):
        self.ff = ff
        self.ndsout = ndsout
        self.vital_on = vital_on
        self.whs = whs
        self.priority = priority


def registry(s, pr, pri):
    return first_pos(pri, pr) if s.priority == 0 else first_pos(pr, pri)


def adjust(s, a, nt, nds_in):
    vin = 1 + D(nds_in) / 100
    if nt == 1 and not s.ndsout:
        return money(a / vin)
    if nt == 2 and s.ndsout:
        return money(a * vin)
    return a


def vital_b_a(s, pi, pf, r, nds_in, whsflag, nt, gf):
    vin = 1 + D(nds_in) / 100
    b = min_pos(pf, r) if gf in (1, 3, 4) else pf
    if nt == 2:
        b = money(b * vin)
    w = s.whs and whsflag != 0
    if gf in (0, 1, 4) and not w:
        a = min_pos(pi, money(pf * vin)) if gf == 4 else pi
        a = adjust(s, a, nt, nds_in)
    else:
        a = b
        if nt == 3 or w:
            a = money(b * vin)
    return b, a


def ordinary_base(ff, pf, r):
    pf1 = pf
    if r == 0:
        return pf, pf1
    if ff in (0, 3):
        return pf, pf1
    if ff == 2:
        return (pf if r > pf else r), pf1
    if ff == 4:
        if r != pf:
            b = min_pos(pf, r)
            return b, b
        return r, pf1
    return r, pf1


def out_price(s, p, pi, pf, pr, pri, nds_out, nds_in, live, whsflag, nt, gf):
    r = registry(s, pr, pri)
    vout = 1 + D(nds_out) / 100
    if live == 1 and s.vital_on:
        b, a = vital_b_a(s, pi, pf, r, nds_in, whsflag, nt, gf)
        sm = money(b * p / 100) + a
        if nt == 1 and not s.ndsout:
            sm = money(sm * vout)
        return trunc2(sm)
    ff = s.ff
    if ff == 5:
        return D(0) if p == 0 else trunc2(money(pi * (1 + p / 100)))
    b, pf1 = ordinary_base(ff, pf, r)
    if nt == 2 and nds_in != 0:
        vin = 1 + D(nds_in) / 100
        b = money(b * vin)
        pf1 = money(pf1 * vin)
    if p == 0:
        return D(0)
    m = money(b * p / 100)
    if ff in (3, 6):
        sm = adjust(s, pi, nt, nds_in) + m
    else:
        sm = (pf1 if pf1 != 0 else b) + m
    if nt == 1 and nds_out != 0:
        sm = money(sm * vout)
    return trunc2(sm)


def first_percent(s, po, pi, pf, pr, pri, nds_out, nds_in, live, whsflag, nt, gf):
    vout = 1 + D(nds_out) / 100
    if live == 1 and s.vital_on:
        r = registry(s, pr, pri)
        o = po / vout if (nt == 1 and not s.ndsout) else po
        b, a = vital_b_a(s, pi, pf, r, nds_in, whsflag, nt, gf)
        return D(100) if b == 0 else (o - a) / b * 100
    ff = s.ff
    if ff == 5:
        return D(100) if pi == 0 else (po / pi - 1) * 100
    r = pr if pr != 0 else pf
    b, pf1 = ordinary_base(ff, pf, r)
    if nt == 2 and nds_in != 0:
        vin = 1 + D(nds_in) / 100
        pf1 = money(pf1 * vin)
        b = money(b * vin)
    o = money(po / vout) if (nt == 1 and not s.ndsout) else po
    if b == 0:
        return D(100)
    if ff == 3:
        return (o - adjust(s, pi, nt, nds_in)) / b * 100
    return (o - pf1) / b * 100


def max_price_registry(s, p, popt, pr, pri, nds_out, nds_in, nt):
    r = registry(s, pr, pri)
    if r == 0:
        return D(0)
    vin = 1 + D(nds_in) / 100
    vout = 1 + D(nds_out) / 100
    opt = 1 + popt / 100
    if nt in (0, 3):
        x = money(r * vin * opt) + money(r * p / 100)
    elif nt == 1:
        x = money((money(r * opt) + money(r * p / 100)) * vout)
    else:
        r1 = money(r * vin)
        x = money(r1 * opt) + money(r1 * p / 100)
    return trunc2(x)


PRICES = [
    # PI, PF, PR, PRI
    ("95.37", "80.13", "90.00", "0"),
    ("95.37", "80.13", "0", "0"),
    ("120.45", "101.99", "99.50", "105.10"),
    ("12.34", "0", "0", "0"),
    ("0", "57.77", "57.77", "0"),
]
PERCENTS = ["17.5"]


def main():
    w = sys.stdout
    w.write("kind;ff;gf;nt;ndsout;vital;whs;whsflag;priority;live;p;popt;pi;pf;pr;pri;nds_out;nds_in;po;expected\n")
    for (pi, pf, pr, pri), p, nt, ndsout in itertools.product(PRICES, PERCENTS, range(4), (False, True)):
        pi, pf, pr, pri, pd = D(pi), D(pf), D(pr), D(pri), D(p)
        for nds_out, nds_in in ((20, 10),):
            # ordinary goods, formulas 0-5, both registry priorities
            for ff, prio in ((ff, ff % 2) for ff in range(6)):
                s = Settings(ff=ff, ndsout=ndsout, priority=prio)
                v = out_price(s, pd, pi, pf, pr, pri, nds_out, nds_in, 0, 0, nt, 0)
                w.write(f"out;{ff};0;{nt};{int(ndsout)};1;0;0;{prio};0;{p};0;{pi};{pf};{pr};{pri};{nds_out};{nds_in};0;{v}\n")
                po = D("133.33")
                v = first_percent(s, po, pi, pf, pr, pri, nds_out, nds_in, 0, 0, nt, 0)
                w.write(f"first;{ff};0;{nt};{int(ndsout)};1;0;0;{prio};0;0;0;{pi};{pf};{pr};{pri};{nds_out};{nds_in};{po};{v:.12f}\n")
            # vital goods, formulas 0-5, retail and wholesale storages
            for gf, (whs, flag) in itertools.product(range(6), ((False, 0), (True, 1), (True, 0))):
                s = Settings(ff=1, ndsout=ndsout, whs=whs)
                v = out_price(s, pd, pi, pf, pr, pri, nds_out, nds_in, 1, flag, nt, gf)
                w.write(f"out;1;{gf};{nt};{int(ndsout)};1;{int(whs)};{flag};0;1;{p};0;{pi};{pf};{pr};{pri};{nds_out};{nds_in};0;{v}\n")
                po = D("140.01")
                v = first_percent(s, po, pi, pf, pr, pri, nds_out, nds_in, 1, flag, nt, gf)
                w.write(f"first;1;{gf};{nt};{int(ndsout)};1;{int(whs)};{flag};0;1;0;0;{pi};{pf};{pr};{pri};{nds_out};{nds_in};{po};{v:.12f}\n")
            # vital goods with the separate rules off follow the ordinary branch
            s = Settings(ff=2, ndsout=ndsout, vital_on=False)
            v = out_price(s, pd, pi, pf, pr, pri, nds_out, nds_in, 1, 0, nt, 3)
            w.write(f"out;2;3;{nt};{int(ndsout)};0;0;0;0;1;{p};0;{pi};{pf};{pr};{pri};{nds_out};{nds_in};0;{v}\n")
            for popt in ("0", "10"):
                for prio in (0, 1):
                    s = Settings(priority=prio)
                    v = max_price_registry(s, pd, D(popt), pr, pri, nds_out, nds_in, nt)
                    w.write(f"maxreg;0;0;{nt};{int(ndsout)};1;0;0;{prio};0;{p};{popt};{pi};{pf};{pr};{pri};{nds_out};{nds_in};0;{v}\n")


if __name__ == "__main__":
    main()
