#!/usr/bin/env python3
"""Reference for the descriptor-layout hash: argv[1] is 1 for push
descriptors, then one "binding,type,count,stages" per binding."""
import sys

MASK, PRIME = (1 << 64) - 1, 0x100000001B3


def mix(h, value):
    return ((h ^ value) * PRIME) & MASK


h = 0x9E3779B97F4A7C15 if sys.argv[1] == "1" else 0xCBF29CE484222325
bindings = [[int(v) for v in b.split(",")] for b in sys.argv[2:]]
h = mix(h, len(bindings))
for binding in bindings:
    for value in binding:
        h = mix(h, value)
print(f"{h:016x}")
