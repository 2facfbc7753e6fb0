"""Every word of the floating-point groups next to the fast path, decoded by
llvm-objdump: the text that EmitFp appends must be the one the disassembly
calls for (operation, precision, registers, lanes, element index, zero
operand), and nothing for every other instruction of those groups."""
import itertools
import os
import random
import re
import sys
import tempfile
import unittest

import golden

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "translate", "bench"))

import tools  # noqa: E402

FPX_WORDS = os.environ["FPX_WORDS"]

# Families: a base word and the fields walked exhaustively (low bit: width);
# registers are drawn at random.
FAMILIES = [
    ("scalar two-source", 0x1E200800, {31: 1, 29: 1, 22: 2, 12: 4}, "dnm"),
    ("compare", 0x1E202000, {22: 2, 14: 2, 3: 2, 0: 3}, "nm"),
    ("three-same", 0x0E200400, {30: 1, 29: 1, 22: 2, 11: 5}, "dnm"),
    ("scalar three-same", 0x5E200400, {29: 1, 22: 2, 11: 5}, "dnm"),
    ("two-register", 0x0E200800, {30: 1, 29: 1, 22: 2, 17: 4, 12: 5}, "dn"),
    ("by element", 0x0F000000, {30: 1, 29: 1, 22: 2, 21: 1, 11: 1, 12: 4, 10: 1}, "dnm"),
    ("scalar by element", 0x5F000000, {29: 1, 22: 2, 21: 1, 11: 1, 12: 4, 10: 1}, "dnm"),
    ("scalar three-source", 0x1F000000, {22: 2, 21: 1, 15: 1}, "dnma"),
    ("scalar one-source", 0x1E204000, {22: 2, 15: 6}, "dn"),
    ("scalar pairwise", 0x5E300800, {29: 1, 23: 1, 22: 1, 12: 5}, "dn"),
    ("scalar two-register", 0x5E200800, {29: 1, 22: 2, 12: 5}, "dn"),
    ("with a general register", 0x1E200000, {31: 1, 22: 2, 19: 2, 16: 3}, "dn"),
]
# The first argument of every native call (the gate state).
G = "ZRV_FPX_STATE(c), "
SIGN = {"32": " ^ 0x80000000ULL", "64": " ^ 0x8000000000000000ULL"}
# Scalar fused forms: (negate n, negate a).
FUSED = {"fmadd": (0, 0), "fmsub": (1, 0), "fnmadd": (1, 1), "fnmsub": (0, 1)}

SCALAR_OPS = {"fmul": "FMUL", "fdiv": "FDIV", "fadd": "FADD", "fsub": "FSUB", "fmax": "FMAX",
              "fmin": "FMIN", "fmaxnm": "FMAX", "fminnm": "FMIN"}
VECTOR_OPS = {"fmaxnm": "FMAX", "fminnm": "FMIN", "fadd": "FADD", "fsub": "FSUB",
              "faddp": "FADDP", "fabd": "FABD", "fmul": "FMUL", "fcmeq": "FCMEQ",
              "fcmge": "FCMGE", "fcmgt": "FCMGT", "facge": "FACGE", "facgt": "FACGT",
              "fmax": "FMAX", "fmin": "FMIN", "frecps": "FRECPS", "frsqrts": "FRSQRTS",
              "fdiv": "FDIV"}
# Compares with zero: operation and whether the zero is the first operand.
ZERO_OPS = {"fcmgt": ("FCMGT", 0), "fcmge": ("FCMGE", 0), "fcmeq": ("FCMEQ", 0),
            "fcmle": ("FCMGE", 1), "fcmlt": ("FCMGT", 1)}
LANES = {"2s": (32, 2), "4s": (32, 4), "2d": (64, 2)}


def walk(rng):
    words = []
    for _, base, fields, registers in FAMILIES:
        positions = sorted(fields)
        for values in itertools.product(*[range(1 << fields[p]) for p in positions]):
            word = base
            for position, value in zip(positions, values):
                word |= value << position
            if "d" in registers:
                word |= rng.randrange(32)
            word |= rng.randrange(32) << 5
            # The compares with zero keep their should-be-zero Rm field clear.
            if "m" in registers and not (base == 0x1E202000 and word & 8):
                word |= rng.randrange(32) << 16
            if "a" in registers:
                word |= rng.randrange(32) << 10
            words.append(word)
    return words


def register(operand):
    """(kind, number, arrangement or element) of s3, d4, v5.4s or v6.s[2]."""
    m = re.fullmatch(r"([sd])(\d+)", operand)
    if m:
        return m.group(1), int(m.group(2)), None
    m = re.fullmatch(r"([wx])(\d+|zr)", operand)
    if m:
        return m.group(1), 31 if m.group(2) == "zr" else int(m.group(2)), None
    m = re.fullmatch(r"v(\d+)\.(\w+)", operand)
    if m:
        return "v", int(m.group(1)), m.group(2)
    m = re.fullmatch(r"v(\d+)\.([sd])\[(\d)\]", operand)
    if m:
        return "e", int(m.group(1)), (m.group(2), int(m.group(3)))
    return None, None, None


def low(n):
    return "c->vreg[%d][0]" % n


def whole(n):
    """A register given whole, as the address of its 16 bytes."""
    return "c->vreg[%d]" % n


def lane32(n, index):
    return "zrv_fpx_lane32(%s, %d)" % (whole(n), index)


def scalar_conversion(mnemonic, regs):
    """SCVTF, UCVTF, FCVTZS and FCVTZU between a general or scalar register
    and a scalar register: the integer's kind is 0 signed 32-bit, 1 unsigned
    32-bit, 2 signed 64-bit, 3 unsigned 64-bit."""
    to_float = mnemonic.endswith("cvtf")
    (value_kind, value, _), (int_kind, integer, _) = regs if to_float else reversed(regs)
    if value_kind not in ("s", "d") or int_kind not in ("w", "x", "s", "d"):
        return None
    if int_kind in ("s", "d") and int_kind != value_kind:
        return None
    wide = int_kind in ("x", "d")
    kind = 2 * wide + (1 if mnemonic in ("ucvtf", "fcvtzu") else 0)
    bits = "64" if value_kind == "d" else "32"
    if to_float:
        source = low(integer) if int_kind in ("s", "d") else "0" if integer == 31 else "c->x[%d]" % integer
        return "zrv_fpx_icvtf%s(%s%s, %s, %d)" % (bits, G, whole(value), source, kind)
    if int_kind in ("s", "d"):
        return "zrv_fpx_vfcvtz%s(%s%s, %s, %d)" % (bits, G, whole(integer), low(value), kind)
    if integer == 31:
        return None  # the zero register: the exact code alone
    return "zrv_fpx_fcvtz%s(%s&c->x[%d], %s, %d)" % (bits, G, integer, low(value), kind)


def expected_call(disassembly):
    """The native call the instruction calls for, or None."""
    if disassembly is None:
        return None
    parts = disassembly.split(None, 1)
    mnemonic, operands = parts[0], [o.strip() for o in parts[1].split(",")] if len(parts) > 1 else []
    regs = [register(o) for o in operands]
    kinds = [r[0] for r in regs]
    if mnemonic in ("fcmp", "fcmpe") and kinds[0] in ("s", "d"):
        width = "64" if kinds[0] == "d" else "32"
        b = "0" if operands[1] == "#0.0" else low(regs[1][1])
        return "zrv_fpx_fcmp%s(%s%s, %s)" % (width, G, low(regs[0][1]), b)
    if mnemonic == "fsqrt" and len(operands) == 2:
        if kinds == ["s", "s"] or kinds == ["d", "d"]:
            return "zrv_fpx_sqrt%s(%s%s, %s)" % ("64" if kinds[0] == "d" else "32", G, whole(regs[0][1]),
                                                low(regs[1][1]))
        if kinds == ["v", "v"] and regs[0][2] in LANES:
            bits, lanes = LANES[regs[0][2]]
            tail = "" if bits == 64 else ", %d" % lanes
            return "zrv_fpx_vsqrt%d(%s%s, %s%s)" % (bits, G, whole(regs[0][1]), whole(regs[1][1]), tail)
        return None
    if mnemonic in FUSED and len(operands) == 4 and kinds[0] in ("s", "d") and kinds == [kinds[0]] * 4:
        width = "64" if kinds[0] == "d" else "32"
        negate_n, negate_a = FUSED[mnemonic]
        return "zrv_fpx_fma%s(%s%s, %s, %s, %s)" % (
            width, G, whole(regs[0][1]), low(regs[1][1]) + (SIGN[width] if negate_n else ""), low(regs[2][1]),
            low(regs[3][1]) + (SIGN[width] if negate_a else ""))
    if mnemonic in ("scvtf", "ucvtf", "fcvtzs", "fcvtzu") and len(operands) == 2 and kinds == ["v", "v"]:
        if regs[0][2] not in LANES or regs[1][2] != regs[0][2]:
            return None
        bits, lanes = LANES[regs[0][2]]
        tail = "" if bits == 64 else ", %d" % lanes
        unsigned = 1 if mnemonic in ("ucvtf", "fcvtzu") else 0
        return "zrv_fpx_cvt%s%d(%s%s, %s, %d%s)" % ("f" if mnemonic.endswith("cvtf") else "z", bits, G,
                                                  whole(regs[0][1]), whole(regs[1][1]), unsigned, tail)
    if mnemonic in ("scvtf", "ucvtf", "fcvtzs", "fcvtzu") and len(operands) == 2:
        return scalar_conversion(mnemonic, regs)
    if mnemonic == "faddp" and len(operands) == 2 and kinds[0] in ("s", "d") and kinds[1] == "v":
        if (kinds[0], regs[1][2]) == ("s", "2s"):
            return "zrv_fpx_s32(%sZRV_FADD, %s, %s, %s)" % (
                G, whole(regs[0][1]), low(regs[1][1]), lane32(regs[1][1], 1))
        if (kinds[0], regs[1][2]) == ("d", "2d"):
            return "zrv_fpx_s64(%sZRV_FADD, %s, %s, c->vreg[%d][1])" % (G, whole(regs[0][1]), low(regs[1][1]),
                                                                      regs[1][1])
        return None
    if len(operands) != 3:
        return None
    if mnemonic in ("fmla", "fmls") and kinds[2] == "e":
        kind, index = regs[2][2]
        negate = 1 if mnemonic == "fmls" else 0
        if kinds[0] in ("s", "d"):
            width = "64" if kind == "d" else "32"
            element = ("c->vreg[%d][%d]" % (regs[2][1], index) if kind == "d"
                       else lane32(regs[2][1], index))
            return "zrv_fpx_fma%s(%s%s, %s, %s, %s)" % (
                width, G, whole(regs[0][1]), low(regs[1][1]) + (SIGN[width] if negate else ""), element,
                low(regs[0][1]))
        if regs[0][2] not in LANES:
            return None
        bits, lanes = LANES[regs[0][2]]
        tail = "" if bits == 64 else ", %d" % lanes
        return "zrv_fpx_vfma%dx(%s%s, %s, %s, %d, %d%s)" % (
            bits, G, whole(regs[0][1]), whole(regs[1][1]), whole(regs[2][1]), index, negate, tail)
    if mnemonic in ("fmla", "fmls") and kinds == ["v", "v", "v"] and regs[0][2] in LANES:
        bits, lanes = LANES[regs[0][2]]
        tail = "" if bits == 64 else ", %d" % lanes
        return "zrv_fpx_vfma%d(%s%s, %s, %s, %d%s)" % (
            bits, G, whole(regs[0][1]), whole(regs[1][1]), whole(regs[2][1]), 1 if mnemonic == "fmls" else 0, tail)
    if mnemonic in SCALAR_OPS and kinds[0] in ("s", "d") and kinds == [kinds[0]] * 3:
        width = "64" if kinds[0] == "d" else "32"
        return "zrv_fpx_s%s(%sZRV_%s, %s, %s, %s)" % (width, G, SCALAR_OPS[mnemonic], whole(regs[0][1]),
                                                       low(regs[1][1]), low(regs[2][1]))
    # FNMUL: the product of the first operand negated.
    if mnemonic == "fnmul" and kinds[0] in ("s", "d") and kinds == [kinds[0]] * 3:
        width = "64" if kinds[0] == "d" else "32"
        return "zrv_fpx_s%s(%sZRV_FMUL, %s, %s, %s)" % (width, G, whole(regs[0][1]),
                                                     low(regs[1][1]) + SIGN[width], low(regs[2][1]))
    if mnemonic == "fmul" and kinds[2] == "e":
        kind, index = regs[2][2]
        if kinds[0] in ("s", "d"):
            if kind == "s":
                return "zrv_fpx_s32(%sZRV_FMUL, %s, %s, %s)" % (
                    G, whole(regs[0][1]), low(regs[1][1]), lane32(regs[2][1], index))
            return "zrv_fpx_s64(%sZRV_FMUL, %s, %s, c->vreg[%d][%d])" % (
                G, whole(regs[0][1]), low(regs[1][1]), regs[2][1], index)
        if regs[0][2] not in LANES:
            return None
        bits, lanes = LANES[regs[0][2]]
        return "zrv_fpx_v%dx(%sZRV_FMUL, %s, %s, %s, %d, %d)" % (
            bits, G, whole(regs[0][1]), whole(regs[1][1]), whole(regs[2][1]), index, lanes)
    if kinds[:2] != ["v", "v"] or regs[0][2] not in LANES:
        return None
    bits, lanes = LANES[regs[0][2]]
    if operands[2] == "#0.0" and mnemonic in ZERO_OPS:
        op, swap = ZERO_OPS[mnemonic]
        return "zrv_fpx_v%dz(%sZRV_%s, %s, %s, %d, %d)" % (bits, G, op, whole(regs[0][1]), whole(regs[1][1]),
                                                           swap, lanes)
    if kinds[2] == "v" and mnemonic in VECTOR_OPS:
        if bits == 64 and mnemonic in ("frecps", "frsqrts"):
            return None
        return "zrv_fpx_v%d(%sZRV_%s, %s, %s, %s, %d)" % (bits, G, VECTOR_OPS[mnemonic], whole(regs[0][1]),
                                                          whole(regs[1][1]), whole(regs[2][1]), lanes)
    return None


def expected_text(call, word):
    """The text EmitFp appends for a native call with the fallback
    fp_<word>(c): a compare sets the flags where its test passes."""
    fallback = "fp_%08x(c);" % word
    compare = re.match(r"zrv_fpx_fcmp(32|64)\(%s(.*)\)$" % re.escape(G), call)
    if not compare:
        return "{ if (!%s) { %s } }\n" % (call, fallback)
    operands = "%s(%s)" % (compare.group(1), compare.group(2))
    return ("{ if (%s) { c->n=zrv_fpx_lt%s; c->z=zrv_fpx_eq%s; c->c=(uint8_t)!zrv_fpx_lt%s; c->v=0; } "
            "else { %s } }\n" % (call, operands, operands, operands, fallback))


class DecodingAgainstTheDisassembler(unittest.TestCase):
    def test_every_word_of_the_groups(self):
        rng = random.Random(20240612)
        words = walk(rng)
        with tempfile.TemporaryDirectory() as work:
            disassembly = tools.disassemble(words, work)
        failures, covered = [], 0
        emitted = golden.covered_texts(FPX_WORDS, words)
        for word, text, (got, is_covered) in zip(words, disassembly, emitted):
            call = expected_call(text)
            want = expected_text(call, word) if call else ""
            covered += is_covered
            if got != want or is_covered != bool(want):
                failures.append("0x%08x %s\n  expected: %r\n  got:      %r" % (word, text, want, got))
        self.assertFalse(failures, "%d words differ:\n%s" % (len(failures), "\n".join(failures[:30])))
        # The walk meets each form once: 18 scalar two-source (FNMUL's two
        # among them), 8 compares,
        # 55 three-same (6 of them FMLA and FMLS), 15 compares with zero,
        # 3 vector and 2 scalar square roots, 48 by-element forms (32 of
        # them FMLA and FMLS), 8 scalar fused forms, 2 scalar FADDP, 12
        # vector conversions, 8 scalar conversions and 16 between general
        # and scalar registers (none of them, with this seed, into the zero
        # register, which has no fast path).
        self.assertEqual(covered, 195)


if __name__ == "__main__":
    unittest.main()
