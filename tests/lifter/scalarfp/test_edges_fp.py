"""Edge cases of the scalar floating-point compares, conversions and
roundings whose results the architecture fixes: each word runs from a set
state under qemu-aarch64 and as its translated text (through the translator
bench's programs), and both must give the expected registers, NZCV and FPSR.
"""
import os
import struct
import sys
import tempfile
import types
import unittest

import golden

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "translate", "bench"))

import bench  # noqa: E402
import state  # noqa: E402

test_golden = golden.translator()  # the translator's llvm-mc words and translate-words runner

RN, RP, RM, RZ = 0 << 22, 1 << 22, 2 << 22, 3 << 22
FZ, DN, AHP = 1 << 24, 1 << 25, 1 << 26
IOC, DZC, OFC, UFC, IXC, IDC = 1, 2, 4, 8, 16, 128


def s(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def d(value):
    return struct.unpack("<Q", struct.pack("<d", value))[0]


# (assembly, FPCR, inputs, expected). Inputs and expected name registers:
# "x<n>", "v<n>" (the low 64 bits; the high half is expected to be 0),
# "nzcv" (bits 31-28) and "fpsr". FPSR starts at 0 unless given.
EDGES = [
    # Compares.
    ("fcmp s1, s2", RN, {"v1": 0, "v2": 0x80000000}, {"nzcv": 0x60000000, "fpsr": 0}),
    ("fcmp s1, s2", RN, {"v1": 0x7fc00000, "v2": s(1.0)}, {"nzcv": 0x30000000, "fpsr": 0}),
    ("fcmpe s1, s2", RN, {"v1": 0x7fc00000, "v2": s(1.0)}, {"nzcv": 0x30000000, "fpsr": IOC}),
    ("fcmp d1, d2", RN, {"v1": 0x7ff0000000000001, "v2": 0}, {"nzcv": 0x30000000, "fpsr": IOC}),
    ("fcmp d1, #0.0", RN, {"v1": d(-0.0)}, {"nzcv": 0x60000000, "fpsr": 0}),
    ("fcmp s1, #0.0", FZ, {"v1": 1}, {"nzcv": 0x60000000, "fpsr": IDC}),
    ("fcmp s1, s2", RN, {"v1": s(-1.0), "v2": s(2.0)}, {"nzcv": 0x80000000, "fpsr": 0}),
    ("fcmp d1, d2", RN, {"v1": d(3.0), "v2": d(2.0)}, {"nzcv": 0x20000000, "fpsr": 0}),
    # A failed condition takes nzcv and leaves FPSR alone, even for NaNs.
    ("fccmpe s1, s2, #10, eq", RN, {"v1": 0x7f800001, "v2": 0x7f800001, "nzcv": 0},
     {"nzcv": 0xa0000000, "fpsr": 0}),
    ("fccmpe s1, s2, #10, ne", RN, {"v1": 0x7f800001, "v2": s(1.0), "nzcv": 0},
     {"nzcv": 0x30000000, "fpsr": IOC}),
    # FCSEL into V31 keeps only the single-precision bits of the source.
    ("fcsel s31, s1, s2, ne", RN, {"v1": 0xdeadbeef3f800000, "v2": s(2.0), "v31": 5, "nzcv": 0},
     {"v31": 0x3f800000}),
    # Floating point to integer.
    ("fcvtzs w0, s1", RN, {"v1": s(3.0e9)}, {"x0": 0x7fffffff, "fpsr": IOC}),
    ("fcvtzu w0, s1", RN, {"v1": s(-1.0)}, {"x0": 0, "fpsr": IOC}),
    ("fcvtzu w0, s1", RN, {"v1": s(-0.5)}, {"x0": 0, "fpsr": IXC}),
    ("fcvtns x0, d1", RN, {"v1": d(2.5)}, {"x0": 2, "fpsr": IXC}),
    ("fcvtas x0, d1", RN, {"v1": d(2.5)}, {"x0": 3, "fpsr": IXC}),
    ("fcvtms x0, s1", RN, {"v1": s(-0.5)}, {"x0": 0xffffffffffffffff, "fpsr": IXC}),
    ("fcvtms w0, s1", RN, {"v1": s(-0.5)}, {"x0": 0xffffffff, "fpsr": IXC}),
    ("fcvtpu w0, s1", RN, {"v1": 0x7fc00000}, {"x0": 0, "fpsr": IOC}),
    ("fcvtzs x0, d1", RN, {"v1": 0x7ff8000000000000}, {"x0": 0, "fpsr": IOC}),
    ("fcvtzs xzr, d1", RN, {"v1": 0x7ff8000000000000}, {"fpsr": IOC}),
    ("fcvtzs w0, s1", FZ, {"v1": 0x80000001}, {"x0": 0, "fpsr": IDC}),
    # Integer to floating point.
    ("scvtf s0, x1", RN, {"x1": (1 << 53) + 1}, {"v0": 0x5a000000, "fpsr": IXC}),
    ("scvtf s0, x1", RP, {"x1": (1 << 53) + 1}, {"v0": 0x5a000001, "fpsr": IXC}),
    ("scvtf d0, w1", RN, {"x1": 0x12345678ffffffff}, {"v0": d(-1.0), "fpsr": 0}),
    ("ucvtf s0, w1", RZ, {"x1": 0xffffffff}, {"v0": 0x4f7fffff, "fpsr": IXC}),
    ("fmov d0, xzr", RN, {"v0": 0x1234}, {"v0": 0}),
    ("fmov w0, s1", RN, {"v1": 0xffffffff80000001, "x0": 7}, {"x0": 0x80000001}),
    # Fixed point.
    ("fcvtzs w0, s1, #1", RN, {"v1": s(2.75)}, {"x0": 5, "fpsr": IXC}),
    ("fcvtzs w0, s1, #32", RN, {"v1": s(0.5)}, {"x0": 0x7fffffff, "fpsr": IOC}),
    ("fcvtzu x0, d1, #64", RN, {"v1": d(0.75)}, {"x0": 0xc000000000000000, "fpsr": 0}),
    ("scvtf d0, x1, #64", RN, {"x1": 1 << 63}, {"v0": d(-0.5), "fpsr": 0}),
    ("ucvtf s0, w1, #32", RN, {"x1": 0x80000000}, {"v0": s(0.5), "fpsr": 0}),
    # Rounding to integral.
    ("frintn d0, d1", RN, {"v1": d(2.5)}, {"v0": d(2.0), "fpsr": 0}),
    ("frinta s0, s1", RN, {"v1": s(2.5)}, {"v0": s(3.0), "fpsr": 0}),
    ("frintn s0, s1", RN, {"v1": s(0.5)}, {"v0": 0, "fpsr": 0}),
    ("frintp s0, s1", RN, {"v1": s(-0.5)}, {"v0": 0x80000000, "fpsr": 0}),
    ("frintm s0, s1", RN, {"v1": s(0.25)}, {"v0": 0, "fpsr": 0}),
    ("frintm d0, d1", RN, {"v1": d(-0.25)}, {"v0": d(-1.0), "fpsr": 0}),
    ("frintx s0, s1", RN, {"v1": s(1.5)}, {"v0": s(2.0), "fpsr": IXC}),
    ("frintx s0, s1", RN, {"v1": s(2.0)}, {"v0": s(2.0), "fpsr": 0}),
    ("frintx s0, s1", RN, {"v1": 0x7f800001}, {"v0": 0x7fc00001, "fpsr": IOC}),
    ("frintx d0, d1", DN, {"v1": 0xfff0000000000001}, {"v0": 0x7ff8000000000000, "fpsr": IOC}),
    ("frinti s0, s1", RN, {"v1": s(2.5)}, {"v0": s(2.0), "fpsr": 0}),
    ("frinti s0, s1", RP, {"v1": s(2.5)}, {"v0": s(3.0), "fpsr": 0}),
    ("frintz s0, s1", FZ, {"v1": 0x80000001}, {"v0": 0x80000000, "fpsr": IDC}),
    ("frintz d0, d1", RN, {"v1": d(-3.75)}, {"v0": d(-3.0), "fpsr": 0}),
    # Precision conversions.
    ("fcvt s0, d1", RN, {"v1": d(2.0 ** -150)}, {"v0": 0, "fpsr": UFC | IXC}),
    ("fcvt s0, d1", RN, {"v1": d(1e39)}, {"v0": 0x7f800000, "fpsr": OFC | IXC}),
    ("fcvt s0, d1", RZ, {"v1": d(1e39)}, {"v0": 0x7f7fffff, "fpsr": OFC | IXC}),
    ("fcvt s0, d1", FZ, {"v1": d(2.0 ** -127)}, {"v0": 0, "fpsr": UFC}),
    ("fcvt s0, d1", RN, {"v1": d(2.0 ** -127)}, {"v0": 0x00400000, "fpsr": 0}),
    ("fcvt h0, s1", AHP, {"v1": 0xffc00000}, {"v0": 0x8000, "fpsr": IOC}),
    ("fcvt h0, s1", AHP, {"v1": 0x7f800000}, {"v0": 0x7fff, "fpsr": IOC}),
    ("fcvt h0, s1", AHP, {"v1": s(131008.0)}, {"v0": 0x7fff, "fpsr": 0}),
    ("fcvt h0, s1", AHP, {"v1": s(131072.0)}, {"v0": 0x7fff, "fpsr": IOC}),
    ("fcvt h0, s1", RN, {"v1": 0x7f800001}, {"v0": 0x7e00, "fpsr": IOC}),
    ("fcvt h0, s1", RN, {"v1": s(65520.0)}, {"v0": 0x7c00, "fpsr": OFC | IXC}),
    ("fcvt s0, h1", RN, {"v1": 0x7c01}, {"v0": 0x7fc02000, "fpsr": IOC}),
    ("fcvt s0, h1", AHP, {"v1": 0x7c01}, {"v0": s(65536.0 + 64), "fpsr": 0}),
    ("fcvt d0, h1", FZ, {"v1": 0x8001}, {"v0": d(-(2.0 ** -24)), "fpsr": 0}),
    ("fcvt h0, s1", FZ, {"v1": 0x80000001}, {"v0": 0x8000, "fpsr": IDC}),
    ("fcvt h0, d1", FZ, {"v1": d(2.0 ** -20)}, {"v0": 0x0010, "fpsr": 0}),
    ("fcvt h0, d1", FZ, {"v1": d(2.0 ** -25)}, {"v0": 0, "fpsr": UFC | IXC}),
    ("fcvt d0, s1", RN, {"v1": 0xff800001}, {"v0": 0xfff8000020000000, "fpsr": IOC}),
    ("fcvt d0, s1", DN, {"v1": 0xff800001}, {"v0": 0x7ff8000000000000, "fpsr": IOC}),
]

FIELDS = {"nzcv": state.NZCV, "fpsr": state.FPSR}


def field_of(name):
    if name in FIELDS:
        return FIELDS[name]
    if name[0] == "x":
        return int(name[1:])
    return state.V0 + 2 * int(name[1:])


def edge_state(fpcr, inputs):
    fields = [0] * state.FIELDS
    fields[state.SP] = state.WINDOW_ADDRESS
    fields[state.FPCR] = fpcr
    fields[state.NZCV] = 0x20000000
    for name, value in inputs.items():
        fields[field_of(name)] = value
    return fields


class ScalarFpEdges(unittest.TestCase):
    def test_edges_under_qemu_and_lifted(self):
        words = test_golden.assemble([e[0] for e in EDGES])
        form = types.SimpleNamespace(name="edge", group="fp-edge", qemu_cpu=None, coverage={})
        cases = []
        for (asm, fpcr, inputs, _), word in zip(EDGES, words):
            case = bench.Case(form, word, asm)
            case.states.append(edge_state(fpcr, inputs))
            cases.append(case)
        with tempfile.TemporaryDirectory(prefix="scalarfp-edges-") as work:
            expected, got = bench.run_both(cases, work, None)
        failures = []
        for index, (case, (asm, fpcr, inputs, want)) in enumerate(zip(cases, EDGES)):
            qemu, lifted = state.unpack(expected, index), state.unpack(got, index)
            if case.unhandled:
                failures.append("%s: the translator gave the unhandled line" % asm)
            for side, result in (("qemu", qemu), ("lifted", lifted)):
                for name, value in want.items():
                    checks = [(name, field_of(name), value)]
                    if name[0] == "v":
                        checks.append((name + ".hi", field_of(name) + 1, 0))
                    for label, field, value in checks:
                        if result[field] != value:
                            failures.append("%s (fpcr 0x%x): %s %s 0x%x, expected 0x%x" % (
                                asm, fpcr, side, label, result[field], value))
            for i in range(state.FIELDS):
                if i != state.FLAG_BYTES and qemu[i] != lifted[i]:
                    failures.append("%s (fpcr 0x%x): %s qemu 0x%x, lifted 0x%x" % (
                        asm, fpcr, state.field_name(i), qemu[i], lifted[i]))
        self.assertFalse(failures, "\n".join(failures))


if __name__ == "__main__":
    unittest.main()
