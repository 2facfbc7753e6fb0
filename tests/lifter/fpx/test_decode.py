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
]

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
            words.append(word)
    return words


def register(operand):
    """(kind, number, arrangement or element) of s3, d4, v5.4s or v6.s[2]."""
    m = re.fullmatch(r"([sd])(\d+)", operand)
    if m:
        return m.group(1), int(m.group(2)), None
    m = re.fullmatch(r"v(\d+)\.(\w+)", operand)
    if m:
        return "v", int(m.group(1)), m.group(2)
    m = re.fullmatch(r"v(\d+)\.([sd])\[(\d)\]", operand)
    if m:
        return "e", int(m.group(1)), (m.group(2), int(m.group(3)))
    return None, None, None


def low(n):
    return "c->vreg[%d][0]" % n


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
        return "zrv_fpx_fcmp%s(c, %s, %s)" % (width, low(regs[0][1]), b)
    if len(operands) != 3:
        return None
    if mnemonic in SCALAR_OPS and kinds[0] in ("s", "d") and kinds == [kinds[0]] * 3:
        width = "64" if kinds[0] == "d" else "32"
        return "zrv_fpx_s%s(c, ZRV_%s, %d, %s, %s)" % (width, SCALAR_OPS[mnemonic], regs[0][1],
                                                       low(regs[1][1]), low(regs[2][1]))
    if mnemonic == "fmul" and kinds[2] == "e":
        kind, index = regs[2][2]
        if kinds[0] in ("s", "d"):
            if kind == "s":
                return "zrv_fpx_s32(c, ZRV_FMUL, %d, %s, zrv_fpx_lane32(c, %d, %d))" % (
                    regs[0][1], low(regs[1][1]), regs[2][1], index)
            return "zrv_fpx_s64(c, ZRV_FMUL, %d, %s, c->vreg[%d][%d])" % (
                regs[0][1], low(regs[1][1]), regs[2][1], index)
        if regs[0][2] not in LANES:
            return None
        bits, lanes = LANES[regs[0][2]]
        return "zrv_fpx_v%dx(c, ZRV_FMUL, %d, %d, %d, %d, %d)" % (
            bits, regs[0][1], regs[1][1], regs[2][1], index, lanes)
    if kinds[:2] != ["v", "v"] or regs[0][2] not in LANES:
        return None
    bits, lanes = LANES[regs[0][2]]
    if operands[2] == "#0.0" and mnemonic in ZERO_OPS:
        op, swap = ZERO_OPS[mnemonic]
        return "zrv_fpx_v%dz(c, ZRV_%s, %d, %d, %d, %d)" % (bits, op, regs[0][1], regs[1][1], swap,
                                                           lanes)
    if kinds[2] == "v" and mnemonic in VECTOR_OPS:
        if bits == 64 and mnemonic in ("frecps", "frsqrts"):
            return None
        return "zrv_fpx_v%d(c, ZRV_%s, %d, %d, %d, %d)" % (bits, VECTOR_OPS[mnemonic], regs[0][1],
                                                          regs[1][1], regs[2][1], lanes)
    return None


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
            want = "{ if (!%s) { fp_%08x(c); } }\n" % (call, word) if call else ""
            covered += is_covered
            if got != want or is_covered != bool(want):
                failures.append("0x%08x %s\n  expected: %r\n  got:      %r" % (word, text, want, got))
        self.assertFalse(failures, "%d words differ:\n%s" % (len(failures), "\n".join(failures[:30])))
        # The walk meets each form once: 16 scalar two-source, 8 compares,
        # 49 three-same, 15 compares with zero and 16 by-element forms.
        self.assertEqual(covered, 104)


if __name__ == "__main__":
    unittest.main()
