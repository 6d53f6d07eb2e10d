#!/usr/bin/env python3
"""Quantity texts and rational sums worked out with fractions.Fraction,
written to quantity_cases.csv for the picker and totals tests.

Lines "text;<text>;<numerator>;<denominator>" give the value a typed text
stands for (mixed numbers "1 1/2" and "2+1/3" are a whole part plus a
fraction; "," is a decimal point), lines "sum;<a>;<b>;<numerator>;<denominator>"
the reduced sum of two quantities "n/d".

Run: python3 quantity_expected.py > quantity_cases.csv
"""
from fractions import Fraction
import re

TEXTS = ["3", "1/2", "1 1/2", "2+1/3", "1,5", "0.0123", "-2", "2 (1/3)", "10/4", "7:3", "0,001",
         "9223372036854775807", "-3 3/4", "000012", "5/1"]
SUMS = [("1/2", "1/3"), ("5/3", "-2/3"), ("3/10", "7/10"), ("123/10000", "1/2"), ("-1/6", "1/6"),
        ("999999999/1000000000", "1/1000000000"), ("7/12", "5/18")]


def value(text):
    t = text.strip().replace("(", "").replace(")", "").replace(",", ".").replace(":", "/")
    m = re.fullmatch(r"([+-]?)(?:(\d+)(?:\s+|\+))?(\d+)\s*/\s*(\d+)", t)
    if m:
        v = Fraction(int(m.group(2) or 0)) + Fraction(int(m.group(3)), int(m.group(4)))
        return -v if m.group(1) == "-" else v
    return Fraction(t)


print("# kind;a;b;numerator;denominator")
for t in TEXTS:
    v = value(t)
    print(f"text;{t};;{v.numerator};{v.denominator}")
for a, b in SUMS:
    v = Fraction(a) + Fraction(b)
    print(f"sum;{a};{b};{v.numerator};{v.denominator}")
