"""The encoding space of the host-vector emitter, family by family.

Every family is a fixed bit pattern with its non-register fields; `words`
walks every combination of those fields once and draws the registers at
random (often a destination equal to a source, and register 31), so the
whole space of operations, arrangements, shifts and immediates is visited.
The emitter decides which of these words it covers; the bench runs exactly
those.
"""
import itertools
from dataclasses import dataclass
from typing import Dict, List, Tuple


@dataclass
class Family:
    name: str
    base: int
    fields: Dict[int, int]      # low bit -> width, walked exhaustively
    registers: Tuple[str, ...]  # which of rd, rn, rm the family has


def fam(name, base, fields, registers=("rd", "rn", "rm")):
    return Family(name, base, fields, registers)


Q, U, SIZE = 30, 29, 22

FAMILIES: List[Family] = [
    fam("copy", 0x0E000400, {Q: 1, U: 1, 16: 5, 11: 4}, ("rd", "rn")),
    fam("scalar-copy", 0x5E000400, {16: 5}, ("rd", "rn")),
    fam("permute", 0x0E000800, {Q: 1, SIZE: 2, 12: 3}),
    fam("ext", 0x2E000000, {Q: 1, 11: 4}),
    fam("modified-immediate", 0x0F000400, {Q: 1, U: 1, 12: 4, 16: 3, 5: 5}, ("rd",)),
    fam("three-same", 0x0E200400, {Q: 1, U: 1, SIZE: 2, 11: 5}),
    fam("three-different", 0x0E200000, {Q: 1, U: 1, SIZE: 2, 12: 4}),
    fam("two-register", 0x0E200800, {Q: 1, U: 1, SIZE: 2, 12: 5}, ("rd", "rn")),
    fam("across-lanes", 0x0E300800, {Q: 1, U: 1, SIZE: 2, 12: 5}, ("rd", "rn")),
    # immh:immb from 8 up; 0 to 7 are the modified immediates
    fam("shift-immediate", 0x0F000400, {Q: 1, U: 1, 16: 7, 11: 5}, ("rd", "rn")),
    # the scalar shifts, immh:immb from 8 up (0 to 7 are unallocated)
    fam("scalar-shift-immediate", 0x5F000400, {U: 1, 16: 7, 11: 5}, ("rd", "rn")),
    # ADD, SUB and the integer compares of D registers among the rest
    fam("scalar-three-same", 0x5E200400, {U: 1, SIZE: 2, 11: 5}),
    fam("fp-one-source", 0x1E204000, {SIZE: 2, 15: 6}, ("rd", "rn")),
    fam("fp-immediate", 0x1E201000, {SIZE: 2, 13: 8}, ("rd",)),
    fam("fp-select", 0x1E200C00, {SIZE: 2, 12: 4}),
    fam("fp-general-move", 0x1E200000, {31: 1, SIZE: 2, 19: 2, 16: 3}, ("rd", "rn")),
]

NAMES = [f.name for f in FAMILIES]


def select(names):
    if not names or "all" in names:
        return FAMILIES
    unknown = [n for n in names if n not in NAMES]
    if unknown:
        raise ValueError("unknown family %s (known: %s)" % (", ".join(unknown), " ".join(NAMES)))
    return [f for f in FAMILIES if f.name in names]


def _register(rng):
    return 31 if rng.random() < 0.1 else rng.randrange(31)


def registers(rng, wanted):
    """Register numbers rd, rn, rm; a destination often repeats a source."""
    rd, rn, rm = _register(rng), _register(rng), _register(rng)
    pick = rng.random()
    if pick < 0.2 and "rn" in wanted:
        rd = rn
    elif pick < 0.3 and "rm" in wanted:
        rd = rm
    elif pick < 0.4 and "rm" in wanted:
        rm = rn
    return rd, rn, rm


def words(family, rng):
    """One word for every combination of the family's fields."""
    positions = sorted(family.fields)
    ranges = [range(1 << family.fields[p]) for p in positions]
    result = []
    for values in itertools.product(*ranges):
        word = family.base
        for position, value in zip(positions, values):
            word |= value << position
        if family.name in ("shift-immediate", "scalar-shift-immediate") and (word >> 19) & 15 == 0:
            continue
        rd, rn, rm = registers(rng, family.registers)
        word |= rd
        if "rn" in family.registers:
            word |= rn << 5
        if "rm" in family.registers:
            word |= rm << 16
        result.append(word)
    return result
