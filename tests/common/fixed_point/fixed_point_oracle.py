#!/usr/bin/env python3
"""Checks Common::FixedPoint against exact Python integers: conversion from
float (truncation) and integer, rounding and flooring to integers at 14 and
15 fraction bits, 128-bit products and quotients near +-2^62."""
import random
import subprocess
import sys


def wrap64(v):
    v &= (1 << 64) - 1
    return v - (1 << 64) if v >= 1 << 63 else v


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def expected(op, f, a, b):
    if op == "float":
        from fractions import Fraction
        v = Fraction(a) * (1 << f)
        return str(int(v))  # int() truncates toward zero
    if op == "int":
        return str(wrap64(int(a) << f))
    if op == "round":
        a = int(a)
        return str((a + ((a & ((1 << f) - 1)) >> 1)) >> f)
    if op == "floor":
        return str(int(a) >> f)
    if op == "mul":
        return str(wrap64((int(a) * b) >> f))
    if op == "div":
        return "0" if b == 0 else str(wrap64(trunc_div(int(a) << f, b)))
    raise ValueError(op)


def cases():
    rng = random.Random(78)
    out = []
    for f in (14, 15):
        one = 1 << f
        for frac in (0.25, 0.5, 0.75, -0.25, -0.5, -0.75, 1.25, -1.5, 2.75):
            raw = int(frac * one)
            out.append(("round", f, raw, 0))
            out.append(("floor", f, raw, 0))
            out.append(("float", f, repr(frac), 0))
        for v in (0.1, -0.1, 3.999969482421875, -12345.678, 1e-9):
            out.append(("float", f, repr(v), 0))
        for v in (0, 1, -1, 1000, -32768, 1 << 40):
            out.append(("int", f, v, 0))
        big = 1 << 62
        for a, b in ((big, one), (-big, one), (big, 3 * one), (-big, -one // 2), (big, big >> 20),
                     (-big, big >> 30), (big - 1, -(big - 1) >> 40)):
            out.append(("mul", f, a, b))
        for a, b in ((big >> f, one), (-(big >> f), 3 * one), (one, 3 * one), (-one, 7), (5 * one, 0)):
            out.append(("div", f, a, b))
        for _ in range(200):
            a = rng.randrange(-(1 << 63), 1 << 63)
            b = rng.randrange(-(1 << 40), 1 << 40)
            out.append(("mul", f, a, b))
            out.append(("round", f, a, 0))
            out.append(("div", f, a >> 20, b or 1))
    return out


def main():
    tool = sys.argv[1]
    all_cases = cases()
    text = "".join(f"{op} {f} {a} {b}\n" for op, f, a, b in all_cases)
    result = subprocess.run([tool], input=text, capture_output=True, text=True, check=True)
    lines = result.stdout.split("\n")
    failures = 0
    for (op, f, a, b), got in zip(all_cases, lines):
        want = expected(op, f, float(a) if op == "float" else int(a), b)
        if got != want:
            failures += 1
            print(f"{op} Q{f} {a} {b}: got {got}, expected {want}")
    print(f"{len(all_cases)} cases, {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
