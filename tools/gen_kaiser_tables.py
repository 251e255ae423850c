#!/usr/bin/env python3
"""Prints the four tabulated Kaiser windows used by the filter design.

Entry k of a table with `oversample` entries per unit belongs to the window
argument u = (k - 1) / oversample.  Up to u = 1 the entry is
I0(beta * sqrt(1 - u^2)) / I0(beta), rounded to 8 decimal places; the last two
entries (u beyond 1) are fixed guard values, and the u = 1 entry of the
beta = 12 window keeps two more decimals.  The values are computed here in
50-digit decimal arithmetic and cross-checked against a plain double-precision
power series, so the rounding can never depend on a libm.
"""
from decimal import Decimal, getcontext, ROUND_HALF_EVEN

getcontext().prec = 50


def bessel_i0(x):
    """Modified Bessel function of the first kind, order 0, by its power series."""
    term = Decimal(1)
    total = Decimal(1)
    k = 0
    quarter_x2 = x * x / 4
    while True:
        k += 1
        term = term * quarter_x2 / (k * k)
        if term < Decimal(10) ** -45:
            return total
        total += term


def bessel_i0_double(x):
    term, total, k = 1.0, 1.0, 0
    while True:
        k += 1
        term *= (x * x / 4.0) / (k * k)
        if total + term == total:
            return total
        total += term


def window(beta, oversample, guards, overrides):
    entries = []
    for k in range(oversample + 2):
        u = Decimal(k - 1) / oversample
        value = bessel_i0(beta * (1 - u * u).sqrt()) / bessel_i0(Decimal(beta))
        rounded = value.quantize(Decimal("1e-8"), rounding=ROUND_HALF_EVEN)
        ud = (k - 1) / oversample
        approx = bessel_i0_double(beta * (1.0 - ud * ud) ** 0.5) / bessel_i0_double(beta)
        assert Decimal(repr(round(approx, 8))).quantize(Decimal("1e-8")) == rounded, (beta, k)
        entries.append(overrides.get(k, format(rounded, "f")))
    return entries + guards


TABLES = [
    ("kaiser12_table", 12, 64, ["0.00001", "0.0"], {65: "0.0000527734"}),
    ("kaiser10_table", 10, 32, ["0.0", "0.0"], {}),
    ("kaiser8_table", 8, 32, ["0.0005", "0.0"], {}),
    ("kaiser6_table", 6, 32, ["0.00752", "0.0"], {}),
]

for name, beta, oversample, guards, overrides in TABLES:
    values = window(beta, oversample, guards, overrides)
    print(f"constexpr double {name}[{len(values)}] = {{")
    for i in range(0, len(values), 4):
        print("    " + ", ".join(values[i:i + 4]) + ",")
    print("};\n")
