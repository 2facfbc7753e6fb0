#!/usr/bin/env python3
"""Builds a tANS decoding table the way the array layout describes it and
prints one line per state: symbol, bits to read, base.

    tans_table.py L SYMBOL:WEIGHT ...   (symbols in table order)
"""
import sys


def build(log2, weights):
    n = 1 << log2
    ones = [s for s, w in weights if w == 1]
    many = [(s, w) for s, w in weights if w > 1]
    table = [None] * n
    spread = n - len(ones)
    for i, s in enumerate(ones):
        table[spread + i] = (s, log2, 0)
    q, r = spread >> 2, spread & 3
    lane = [0] * 4
    for j in range(1, 4):
        lane[j] = lane[j - 1] + q + (1 if r > j - 1 else 0)
    total = 0
    for s, w in many:
        if w <= 4:
            lanes = sorted((total + i) % 4 for i in range(w))
        else:
            lanes = []
            for j in range(4):
                lanes += [j] * ((((total - 1 - j) % 4) + w) >> 2)
        for i, j in enumerate(lanes):
            x = w + i
            nbits = log2 - (x.bit_length() - 1)
            table[lane[j]] = (s, nbits, (x << nbits) - n)
            lane[j] += 1
        total += w
    return table


def main():
    log2 = int(sys.argv[1])
    weights = [tuple(int(v) for v in a.split(":")) for a in sys.argv[2:]]
    for entry in build(log2, weights):
        print(*entry)


if __name__ == "__main__":
    main()
