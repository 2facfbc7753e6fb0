"""The instruction forms the bench draws words from, by group.

A form makes random words of one instruction in one width with every field
drawn at random within the form's valid encodings (the LLVM disassembler
filters out what is still reserved). Destination 31 is left out where the
translator declines it on purpose (it is covered by the exact-text tests).
Special operand pairs are put into Rn and Rm for a share of the cases so that
edges such as INT64_MIN / -1, division by zero and shift amounts at and above
the width are always reached.
"""
from dataclasses import dataclass, field
from typing import Callable, Dict, List, Optional

import fp_forms
import memory_forms
import simd_memory_forms
import vector_data_forms
import vector_forms
import vfp_forms
from state import EDGE_VALUES, INT32_MIN_SX, INT64_MIN, MASK64


def reg(rng, allow_31=True):
    """A register number, with 31 (SP or ZR) more often than its share."""
    if allow_31 and rng.random() < 0.12:
        return 31
    return rng.randrange(31)


def rd_rn_rm(rng, rd31=True, rn31=True, rm31=True):
    return reg(rng, rd31), reg(rng, rn31), reg(rng, rm31)


@dataclass
class Form:
    name: str
    group: str
    make: Callable
    pairs: Optional[Callable] = None  # rng, width -> (value for Rn, value for Rm)
    coverage: Dict[str, Callable] = field(default_factory=dict)  # name -> (word, x) -> bool
    width: int = 64
    # (rng, word, state fields) -> None: adjusts a drawn state, for example so
    # that a base register points into the memory window.
    prepare: Optional[Callable] = None
    # (rng, word) -> (prefix words, suffix words) run around the word.
    around: Optional[Callable] = None
    qemu_cpu: Optional[str] = None  # the CPU qemu models for this form
    states_per_word: Optional[int] = None  # states drawn for each word (bench default when None)


def edge_pair(rng, width):
    return rng.choice(EDGE_VALUES), rng.choice(EDGE_VALUES)


def divide_pair(rng, width):
    any_value = rng.getrandbits(64)
    low_zero = any_value & ~0xFFFFFFFF & MASK64  # zero as a 32-bit divisor only
    choices = [
        (INT64_MIN, MASK64),
        (INT32_MIN_SX, MASK64),
        (0x80000000, 0xFFFFFFFF),
        (any_value, 0),
        (any_value, low_zero),
        (0, 0),
        (INT64_MIN, 1),
        (MASK64, MASK64),
    ]
    return rng.choice(choices)


def shift_pair(rng, width):
    amount = rng.choice([0, width - 1, width, width + 1, 2 * width - 1, 2 * width,
                         63, 64, 65, 127, 128, 255, MASK64, (1 << 32) + 1,
                         rng.getrandbits(64)])
    return rng.getrandbits(64), amount & MASK64


def fields(word):
    return word & 31, (word >> 5) & 31, (word >> 16) & 31


def divide_coverage(width):
    top = 1 << (width - 1)
    mask = (1 << width) - 1

    def min_by_minus_one(word, x):
        _, rn, rm = fields(word)
        return rn != 31 and rm != 31 and x[rn] & mask == top and x[rm] & mask == mask

    def by_zero(word, x):
        _, _, rm = fields(word)
        return rm == 31 or x[rm] & mask == 0

    return {"MIN/-1": min_by_minus_one, "divisor 0": by_zero}


def shift_coverage(width):
    def at_or_above(word, x):
        _, _, rm = fields(word)
        return rm != 31 and x[rm] >= width

    return {"amount >= width": at_or_above}


def sf_bit(width):
    return (1 << 31) if width == 64 else 0


def move_wide(opc, width):
    def make(rng):
        hw = rng.randrange(4 if width == 64 else 2)
        return (sf_bit(width) | opc << 29 | 0x12800000 | hw << 21 |
                rng.getrandbits(16) << 5 | reg(rng))
    return make


def add_sub_immediate(op, s, width):
    def make(rng):
        rd, rn, _ = rd_rn_rm(rng)
        imm = rng.choice([0, 1, 4095, rng.getrandbits(12)])
        return (sf_bit(width) | op << 30 | s << 29 | 0x11000000 | rng.getrandbits(1) << 22 |
                imm << 10 | rn << 5 | rd)
    return make


def pc_relative(page):
    def make(rng):
        imm = rng.getrandbits(21)
        return page << 31 | (imm & 3) << 29 | 0x10000000 | (imm >> 2) << 5 | reg(rng)
    return make


def logical_immediate(opc, width):
    def make(rng):
        rd, rn, _ = rd_rn_rm(rng)
        n = rng.getrandbits(1) if width == 64 else 0
        return (sf_bit(width) | opc << 29 | 0x12000000 | n << 22 | rng.getrandbits(6) << 16 |
                rng.getrandbits(6) << 10 | rn << 5 | rd)
    return make


def bitfield(opc, width):
    def make(rng):
        rd, rn, _ = rd_rn_rm(rng, rd31=False)
        n = 1 if width == 64 else 0
        return (sf_bit(width) | opc << 29 | 0x13000000 | n << 22 | rng.randrange(width) << 16 |
                rng.randrange(width) << 10 | rn << 5 | rd)
    return make


def extract(width):
    def make(rng):
        rd, rn, rm = rd_rn_rm(rng)
        n = 1 if width == 64 else 0
        return (sf_bit(width) | 0x13800000 | n << 22 | rm << 16 | rng.randrange(width) << 10 |
                rn << 5 | rd)
    return make


def logical_shifted(opc, invert, width):
    def make(rng):
        rd, rn, rm = rd_rn_rm(rng)
        return (sf_bit(width) | opc << 29 | 0x0a000000 | rng.getrandbits(2) << 22 | invert << 21 |
                rm << 16 | rng.randrange(width) << 10 | rn << 5 | rd)
    return make


def add_sub_shifted(op, s, width):
    def make(rng):
        rd, rn, rm = rd_rn_rm(rng)
        return (sf_bit(width) | op << 30 | s << 29 | 0x0b000000 | rng.randrange(3) << 22 |
                rm << 16 | rng.randrange(width) << 10 | rn << 5 | rd)
    return make


def add_sub_extended(op, s, width):
    def make(rng):
        rd, rn, rm = rd_rn_rm(rng)
        return (sf_bit(width) | op << 30 | s << 29 | 0x0b200000 | rm << 16 | rng.getrandbits(3) << 13 |
                rng.randrange(5) << 10 | rn << 5 | rd)
    return make


def add_sub_carry(op, s, width):
    def make(rng):
        rd, rn, rm = rd_rn_rm(rng)
        return sf_bit(width) | op << 30 | s << 29 | 0x1a000000 | rm << 16 | rn << 5 | rd
    return make


def cond_compare(op, immediate, width):
    def make(rng):
        _, rn, rm = rd_rn_rm(rng)
        return (sf_bit(width) | op << 30 | 0x3a400000 | rm << 16 | rng.getrandbits(4) << 12 |
                immediate << 11 | rn << 5 | rng.getrandbits(4))
    return make


def cond_select(op, o2, width):
    def make(rng):
        rd, rn, rm = rd_rn_rm(rng, rd31=False)
        return (sf_bit(width) | op << 30 | 0x1a800000 | rm << 16 | rng.getrandbits(4) << 12 |
                o2 << 10 | rn << 5 | rd)
    return make


def multiply(op31, o0, width):
    def make(rng):
        rd, rn, rm = rd_rn_rm(rng, rd31=False)
        return (sf_bit(width) | 0x1b000000 | op31 << 21 | rm << 16 | o0 << 15 | reg(rng) << 10 |
                rn << 5 | rd)
    return make


def two_source(opcode, width):
    def make(rng):
        rd, rn, rm = rd_rn_rm(rng, rd31=False)
        return sf_bit(width) | 0x1ac00000 | rm << 16 | opcode << 10 | rn << 5 | rd
    return make


def crc32(castagnoli, size):
    def make(rng):
        rd, rn, rm = rd_rn_rm(rng, rd31=False)
        sf = (1 << 31) if size == 3 else 0
        return sf | 0x1ac04000 | rm << 16 | castagnoli << 12 | size << 10 | rn << 5 | rd
    return make


def one_source(opcode, width):
    def make(rng):
        rd, rn, _ = rd_rn_rm(rng, rd31=False)
        return sf_bit(width) | 0x5ac00000 | opcode << 10 | rn << 5 | rd
    return make


def build_forms():
    forms: List[Form] = []

    def add(name, group, make, width, pairs=edge_pair, coverage=None):
        forms.append(Form("%s/%d" % (name, width), group, make, pairs, coverage or {}, width))

    for width in (32, 64):
        for name, opc in (("movn", 0), ("movz", 2), ("movk", 3)):
            add(name, "move-wide", move_wide(opc, width), width)
        for name, op, s in (("add-imm", 0, 0), ("adds-imm", 0, 1), ("sub-imm", 1, 0), ("subs-imm", 1, 1)):
            add(name, "add-sub-immediate", add_sub_immediate(op, s, width), width)
        for name, opc in (("and-imm", 0), ("orr-imm", 1), ("eor-imm", 2), ("ands-imm", 3)):
            add(name, "logical-immediate", logical_immediate(opc, width), width)
        for name, opc in (("sbfm", 0), ("bfm", 1), ("ubfm", 2)):
            add(name, "bitfield", bitfield(opc, width), width)
        add("extr", "extract", extract(width), width)
        for name, opc, n in (("and", 0, 0), ("bic", 0, 1), ("orr", 1, 0), ("orn", 1, 1),
                             ("eor", 2, 0), ("eon", 2, 1), ("ands", 3, 0), ("bics", 3, 1)):
            add(name, "logical-shifted", logical_shifted(opc, n, width), width)
        for name, op, s in (("add", 0, 0), ("adds", 0, 1), ("sub", 1, 0), ("subs", 1, 1)):
            add(name + "-shifted", "add-sub-shifted", add_sub_shifted(op, s, width), width)
            add(name + "-extended", "add-sub-extended", add_sub_extended(op, s, width), width)
        for name, op, s in (("adc", 0, 0), ("adcs", 0, 1), ("sbc", 1, 0), ("sbcs", 1, 1)):
            add(name, "carry", add_sub_carry(op, s, width), width)
        for name, op, imm in (("ccmn", 0, 0), ("ccmn-imm", 0, 1), ("ccmp", 1, 0), ("ccmp-imm", 1, 1)):
            add(name, "cond-compare", cond_compare(op, imm, width), width)
        for name, op, o2 in (("csel", 0, 0), ("csinc", 0, 1), ("csinv", 1, 0), ("csneg", 1, 1)):
            add(name, "cond-select", cond_select(op, o2, width), width)
        for name, o0 in (("madd", 0), ("msub", 1)):
            add(name, "multiply", multiply(0, o0, width), width)
        for name, opcode in (("udiv", 2), ("sdiv", 3)):
            add(name, "divide", two_source(opcode, width), width, divide_pair, divide_coverage(width))
        for name, opcode in (("lslv", 8), ("lsrv", 9), ("asrv", 10), ("rorv", 11)):
            add(name, "shift", two_source(opcode, width), width, shift_pair, shift_coverage(width))
        one = [("rbit", 0), ("rev16", 1), ("clz", 4), ("cls", 5)]
        one += [("rev32", 2), ("rev", 3)] if width == 64 else [("rev", 2)]
        for name, opcode in one:
            add(name, "one-source", one_source(opcode, width), width)
    add("adr", "pc-relative", pc_relative(0), 64)
    add("adrp", "pc-relative", pc_relative(1), 64)
    for name, op31, o0 in (("smaddl", 1, 0), ("smsubl", 1, 1), ("umaddl", 5, 0), ("umsubl", 5, 1),
                           ("smulh", 2, 0), ("umulh", 6, 0)):
        add(name, "multiply", multiply(op31, o0, 64), 64)
    for castagnoli in (0, 1):
        for size, suffix in enumerate("bhwx"):
            name = "crc32%s%s" % ("c" if castagnoli else "", suffix)
            add(name, "crc", crc32(castagnoli, size), 64 if size == 3 else 32)
    return forms


FORMS = (build_forms() + memory_forms.build(Form) + vector_forms.build(Form) +
         fp_forms.build(Form) + simd_memory_forms.build(Form) +
         vector_data_forms.build(Form) + vfp_forms.build(Form))
GROUPS = sorted({f.group for f in FORMS})


def select(names):
    """The forms named by group or form names ("all" for every form)."""
    chosen = []
    for name in names:
        matched = [f for f in FORMS if name in ("all", f.group, f.name, f.name.split("/")[0])]
        if not matched:
            raise ValueError("unknown group or form: %s" % name)
        chosen += [f for f in matched if f not in chosen]
    return chosen
