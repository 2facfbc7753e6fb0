"""Cases of the vector floating-point forms whose results the architecture
fixes: each word runs from a set state under qemu-aarch64 and as its
translated text (through the translator bench's programs); both must give
the expected registers and FPSR, and agree on every other field.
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
FZ, DN = 1 << 24, 1 << 25
IOC, DZC, OFC, UFC, IXC, IDC = 1, 2, 4, 8, 16, 128
QNAN_S, SNAN_S = 0x7fc00000, 0x7f800001


def s(*values):
    """Single lanes, lane 0 first, as (low 64 bits, high 64 bits)."""
    words = [v if isinstance(v, int) else struct.unpack("<I", struct.pack("<f", v))[0]
             for v in values]
    words += [0] * (4 - len(words))
    return (words[0] | words[1] << 32, words[2] | words[3] << 32)


def d(*values):
    words = [v if isinstance(v, int) else struct.unpack("<Q", struct.pack("<d", v))[0]
             for v in values]
    words += [0] * (2 - len(words))
    return (words[0], words[1])


# (assembly, FPCR, inputs, expected). Registers "v<n>" take (low, high)
# pairs; "fpsr" starts at 0.
CASES = [
    # Three-same and pairwise.
    ("fadd v0.4s, v1.4s, v2.4s", RN, {"v1": s(1.0, SNAN_S, 2.0, 3.0), "v2": s(0.5, 1.0, 2.0, 4.0)},
     {"v0": s(1.5, 0x7fc00001, 4.0, 7.0), "fpsr": IOC}),
    ("fadd v0.2s, v1.2s, v2.2s", RN, {"v0": s(9.0, 9.0, 9.0, 9.0), "v1": s(1.0, 2.0, 5.0, 5.0),
                                      "v2": s(1.0, 2.0, 5.0, 5.0)},
     {"v0": s(2.0, 4.0), "fpsr": 0}),
    ("fmul v0.2d, v1.2d, v2.2d", RN, {"v1": d(3.0, 0.5), "v2": d(0.5, -4.0)},
     {"v0": d(1.5, -2.0), "fpsr": 0}),
    ("faddp v0.4s, v1.4s, v2.4s", RN, {"v1": s(1.0, 2.0, 3.0, 4.0), "v2": s(5.0, 6.0, 7.0, 8.0)},
     {"v0": s(3.0, 7.0, 11.0, 15.0), "fpsr": 0}),
    ("faddp d0, v1.2d", RN, {"v1": d(1.25, 2.5)}, {"v0": d(3.75), "fpsr": 0}),
    ("fmaxp s0, v1.2s", RN, {"v1": s(-1.0, QNAN_S, 7.0, 8.0)}, {"v0": s(QNAN_S), "fpsr": 0}),
    ("fmaxnmv s0, v1.4s", RN, {"v1": s(QNAN_S, 1.0, 2.0, 3.0)}, {"v0": s(3.0), "fpsr": 0}),
    ("fmaxv s0, v1.4s", RN, {"v1": s(QNAN_S, 1.0, 2.0, 3.0)}, {"v0": s(QNAN_S), "fpsr": 0}),
    ("fminv s0, v1.4s", RN, {"v1": s(0.0, 0x80000000, 1.0, 1.0)}, {"v0": s(0x80000000), "fpsr": 0}),
    ("fminnmp v0.2d, v1.2d, v2.2d", RN, {"v1": d(4.0, -1.0), "v2": d(-0.0, 0.0)},
     {"v0": d(-1.0, -0.0), "fpsr": 0}),
    ("fabd v0.4s, v1.4s, v2.4s", RN, {"v1": s(1.0, 0xffc00001, 2.0, -3.0), "v2": s(4.0, 1.0, 2.0, 1.0)},
     {"v0": s(3.0, 0x7fc00001, 0.0, 4.0), "fpsr": 0}),
    ("fcmge v0.4s, v1.4s, v2.4s", RN, {"v1": s(QNAN_S, 1.0, 1.0, 0.0), "v2": s(1.0, 1.0, 2.0, -0.0)},
     {"v0": s(0, 0xffffffff, 0, 0xffffffff), "fpsr": IOC}),
    ("fcmeq v0.2s, v1.2s, v2.2s", RN, {"v1": s(QNAN_S, 0.0), "v2": s(QNAN_S, -0.0)},
     {"v0": s(0, 0xffffffff), "fpsr": 0}),
    ("fcmgt d0, d1, d2", RN, {"v1": d(2.0, 7.0), "v2": d(1.0)}, {"v0": d(0xffffffffffffffff), "fpsr": 0}),
    ("facgt v0.2s, v1.2s, v2.2s", RN, {"v1": s(-3.0, 1.0), "v2": s(2.0, 1.0)},
     {"v0": s(0xffffffff, 0), "fpsr": 0}),
    ("facge s0, s1, s2", FZ, {"v1": s(1), "v2": s(0.0)}, {"v0": s(0xffffffff), "fpsr": IDC}),
    ("frecps v0.2s, v1.2s, v2.2s", RN, {"v1": s(0x7f800000, 2.0), "v2": s(0.0, 0.5)},
     {"v0": s(2.0, 1.0), "fpsr": 0}),
    ("frsqrts d0, d1, d2", RN, {"v1": d(0.0), "v2": d(0x7ff0000000000000)},
     {"v0": d(1.5), "fpsr": 0}),
    ("fmls v0.2d, v1.2d, v2.2d", RN, {"v0": d(0x7ff8000000000000, 10.0), "v1": d(0x7ff0000000000000, 2.0),
                                      "v2": d(0.0, 3.0)},
     {"v0": d(0x7ff8000000000000, 4.0), "fpsr": IOC}),
    ("fmla v0.4s, v1.4s, v2.s[3]", RN, {"v0": s(1.0, 1.0, 1.0, 1.0), "v1": s(1.0, 2.0, 3.0, 4.0),
                                        "v2": s(9.0, 9.0, 9.0, 0.5)},
     {"v0": s(1.5, 2.0, 2.5, 3.0), "fpsr": 0}),
    ("fmul d0, d1, v2.d[1]", RN, {"v1": d(3.0, 5.0), "v2": d(1.0, 2.0)}, {"v0": d(6.0), "fpsr": 0}),
    ("fdiv v0.4s, v1.4s, v2.4s", RN, {"v1": s(1.0, 1.0, 0.0, 3.0), "v2": s(0.0, 3.0, 0.0, 1.0)},
     {"v0": s(0x7f800000, 0x3eaaaaab, 0x7fc00000, 3.0), "fpsr": DZC | IOC | IXC}),
    # Two-register forms.
    ("fabs v0.2s, v1.2s", RN, {"v0": s(1.0, 1.0, 1.0, 1.0), "v1": s(-1.0, 0xff800001, -5.0, -5.0)},
     {"v0": s(1.0, 0x7f800001), "fpsr": 0}),
    ("fneg v0.2d, v1.2d", RN, {"v1": d(0x7ff0000000000001, -2.0)},
     {"v0": d(0xfff0000000000001, 2.0), "fpsr": 0}),
    ("frinta v0.4s, v1.4s", RN, {"v1": s(0.5, 1.5, -2.5, 2.4)},
     {"v0": s(1.0, 2.0, -3.0, 2.0), "fpsr": 0}),
    ("frintx v0.2d, v1.2d", RP, {"v1": d(1.25, -1.25)}, {"v0": d(2.0, -1.0), "fpsr": IXC}),
    ("fcmlt v0.4s, v1.4s, #0.0", RN, {"v1": s(-0.0, -1.0, 1.0, QNAN_S)},
     {"v0": s(0, 0xffffffff, 0, 0), "fpsr": IOC}),
    ("fcmeq v0.2s, v1.2s, #0.0", RN, {"v1": s(-0.0, QNAN_S)}, {"v0": s(0xffffffff, 0), "fpsr": 0}),
    ("fcmge v0.2s, v1.2s, #0.0", RN, {"v1": s(QNAN_S, 0.0)}, {"v0": s(0, 0xffffffff), "fpsr": IOC}),
    ("fcvtns v0.4s, v1.4s", RN, {"v1": s(2.5, -2.5, 3.5, 1e10)},
     {"v0": s(2, 0xfffffffe, 4, 0x7fffffff), "fpsr": IOC | IXC}),
    ("fcvtas s0, s1", RN, {"v1": s(2.5)}, {"v0": s(3), "fpsr": IXC}),
    ("fcvtnu s0, s1", RN, {"v1": s(-0.4)}, {"v0": s(0), "fpsr": IXC}),
    ("fcvtnu v0.2s, v1.2s", RN, {"v1": s(-1.0, 4.5)}, {"v0": s(0, 4), "fpsr": IOC | IXC}),
    ("fcvtau v0.2d, v1.2d", RN, {"v1": d(2.5, 1e30)}, {"v0": d(3, 0xffffffffffffffff), "fpsr": IOC | IXC}),
    ("fcvtzs v0.2d, v1.2d", RN, {"v1": d(0x7ff8000000000000, -7.9)},
     {"v0": d(0, 0xfffffffffffffff9), "fpsr": IOC | IXC}),
    ("fcvtms d0, d1", RN, {"v1": d(-0.5)}, {"v0": d(0xffffffffffffffff), "fpsr": IXC}),
    ("scvtf v0.4s, v1.4s", RP, {"v1": s(1, 0xffffffff, 0x1000001, 0)},
     {"v0": s(1.0, -1.0, 0x4b800001, 0.0), "fpsr": IXC}),
    ("ucvtf v0.2d, v1.2d", RN, {"v1": d(0xffffffffffffffff, 3)},
     {"v0": d(2.0 ** 64, 3.0), "fpsr": IXC}),
    ("fcvtn v0.2s, v1.2d", RN, {"v0": s(7.0, 7.0, 7.0, 7.0), "v1": d(1.5, 1e39)},
     {"v0": s(1.5, 0x7f800000), "fpsr": OFC | IXC}),
    ("fcvtn2 v0.4s, v1.2d", RN, {"v0": s(7.0, 8.0, 9.0, 9.0), "v1": d(1.5, -2.0)},
     {"v0": s(7.0, 8.0, 1.5, -2.0), "fpsr": 0}),
    ("fcvtl2 v0.2d, v1.4s", RN, {"v1": s(1.0, 2.0, 3.0, 0xff800001)},
     {"v0": d(3.0, 0xfff8000020000000), "fpsr": IOC}),
    ("fcvtl v0.4s, v1.4h", RN, {"v1": (0x7c01 | 0x3c00 << 16, 0)},
     {"v0": s(0x7fc02000, 1.0, 0.0, 0.0), "fpsr": IOC}),
    ("fsqrt v0.4s, v1.4s", RN, {"v1": s(2.0, -0.0, -1.0, 0.25)},
     {"v0": s(0x3fb504f3, 0x80000000, 0x7fc00000, 0.5), "fpsr": IOC | IXC}),
    ("fsqrt v0.2s, v1.2s", RP, {"v0": s(9.0, 9.0, 9.0, 9.0), "v1": s(2.0, SNAN_S, 7.0, 7.0)},
     {"v0": s(0x3fb504f4, 0x7fc00001), "fpsr": IOC | IXC}),
    ("fsqrt v0.2d, v1.2d", FZ, {"v1": d(1, 0x7ff0000000000000)},
     {"v0": d(0.0, 0x7ff0000000000000), "fpsr": IDC}),
    ("frecpe v0.4s, v1.4s", RN, {"v1": s(0.0, -0.0, 2.0, QNAN_S)},
     {"v0": s(0x7f800000, 0xff800000, 0x3eff8000, QNAN_S), "fpsr": DZC}),
    ("frecpe s0, s1", RN, {"v0": s(1.0, 1.0, 1.0, 1.0), "v1": s(0.0, 1.0)},
     {"v0": s(0x7f800000), "fpsr": DZC}),
    # Beyond the normal range: a subnormal estimate, FZ's zero, an overflow.
    ("frecpe v0.2s, v1.2s", RN, {"v1": s(0x7f000000, 0x7f000000)},
     {"v0": s(0x003fe000, 0x003fe000), "fpsr": 0}),
    ("frecpe s0, s1", FZ, {"v1": s(0x7f000000)}, {"v0": s(0.0), "fpsr": UFC}),
    ("frecpe v0.2s, v1.2s", RZ, {"v1": s(1, 0x80000001)},
     {"v0": s(0x7f7fffff, 0xff7fffff), "fpsr": OFC | IXC}),
    ("frsqrte d0, d1", RN, {"v1": d(-1.0, 4.0)}, {"v0": d(0x7ff8000000000000), "fpsr": IOC}),
    ("frsqrte v0.2s, v1.2s", RN, {"v1": s(0x7f800000, 0.0)}, {"v0": s(0.0, 0x7f800000), "fpsr": DZC}),
    # Scalar two-register forms: one element written, every other bit zero.
    ("scvtf s0, s0", RN, {"v0": s(0xffffffff, 5)}, {"v0": s(-1.0), "fpsr": 0}),
    ("ucvtf s1, s1", RN, {"v1": s(0xffffffff, 5)}, {"v1": s(4294967296.0), "fpsr": IXC}),
    ("scvtf d2, d2", RZ, {"v2": d((1 << 53) + 1, 7)}, {"v2": d(2.0 ** 53), "fpsr": IXC}),
    ("fcvtzs s0, s0", RN, {"v0": s(3.0e9, 1.0)}, {"v0": s(0x7fffffff), "fpsr": IOC}),
    ("fcvtzs d0, d0", RN, {"v0": d(-7.9, 1.0)}, {"v0": d(0xfffffffffffffff9), "fpsr": IXC}),
    ("fcmle s0, s1, #0.0", RN, {"v0": s(5.0, 5.0, 5.0, 5.0), "v1": s(-0.0, 1.0)},
     {"v0": s(0xffffffff), "fpsr": 0}),
    ("fcmlt d0, d1, #0.0", RN, {"v1": d(0x7ff0000000000001)}, {"v0": d(0), "fpsr": IOC}),
    # Fixed point.
    ("fcvtzs v0.4s, v1.4s, #16", RN, {"v1": s(1.5, -0.00001, 0.0, -1.0)},
     {"v0": s(98304, 0, 0, 0xffff0000), "fpsr": IXC}),
    ("scvtf v0.2d, v1.2d, #32", RN, {"v1": d(1 << 32, 0xffffffffffffffff)},
     {"v0": d(1.0, -(2.0 ** -32)), "fpsr": 0}),
    ("ucvtf v0.2s, v1.2s, #1", RM, {"v1": s(0xffffffff, 3)},
     {"v0": s(2147483520.0, 1.5), "fpsr": IXC}),
]

# Words the translator refuses (the unhandled line).
REFUSED = [
    "fmulx v0.4s, v1.4s, v2.4s",
    "fmulx s0, s1, s2",
    "fmulx v0.2s, v1.2s, v2.s[1]",
    "fcvtps v0.4s, v1.4s",
    "fcvtpu d0, d1",
    "fcvtxn v0.2s, v1.2d",
    "frecpx s0, s1",
    "urecpe v0.4s, v1.4s",
    "fcvtzs s0, s1, #3",
]

# Reserved arrangements, as words (the assembler refuses to write them):
# FADD 1D (Q=0, sz=1), FMAXNMV 2S, FMLA by element 2D with L=1; and the
# half-precision FADD 4H, FRINT32Z 4S and FSQRT 1D.
REFUSED_WORDS = [0x0e62d420, 0x2e30c820, 0x4fe21020, 0x0e421420, 0x4e21e820, 0x2ee1f820]


def field_of(name):
    if name == "fpsr":
        return state.FPSR
    return state.V0 + 2 * int(name[1:])


def case_state(fpcr, inputs):
    fields = [0] * state.FIELDS
    fields[state.SP] = state.WINDOW_ADDRESS
    fields[state.FPCR] = fpcr
    fields[state.NZCV] = 0x20000000
    for name, value in inputs.items():
        field = field_of(name)
        if isinstance(value, tuple):
            fields[field], fields[field + 1] = value
        else:
            fields[field] = value
    return fields


class VectorFpCases(unittest.TestCase):
    def test_cases_under_qemu_and_lifted(self):
        words = test_golden.assemble([c[0] for c in CASES])
        form = types.SimpleNamespace(name="vfp", group="vfp-edge", qemu_cpu=None, coverage={})
        cases = []
        for (asm, fpcr, inputs, _), word in zip(CASES, words):
            case = bench.Case(form, word, asm)
            case.states.append(case_state(fpcr, inputs))
            cases.append(case)
        with tempfile.TemporaryDirectory(prefix="vfp-cases-") as work:
            expected, got = bench.run_both(cases, work, None)
        failures = []
        for index, (case, (asm, fpcr, inputs, want)) in enumerate(zip(cases, CASES)):
            qemu, lifted = state.unpack(expected, index), state.unpack(got, index)
            if case.unhandled:
                failures.append("%s: the translator gave the unhandled line" % asm)
            for side, result in (("qemu", qemu), ("lifted", lifted)):
                for name, value in want.items():
                    field = field_of(name)
                    pairs = [(name, field, value)] if name == "fpsr" else [
                        (name + ".lo", field, value[0]), (name + ".hi", field + 1, value[1])]
                    for label, at, v in pairs:
                        if result[at] != v:
                            failures.append("%s (fpcr 0x%x): %s %s 0x%x, expected 0x%x" % (
                                asm, fpcr, side, label, result[at], v))
            for i in range(state.FIELDS):
                if i != state.FLAG_BYTES and qemu[i] != lifted[i]:
                    failures.append("%s (fpcr 0x%x): %s qemu 0x%x, lifted 0x%x" % (
                        asm, fpcr, state.field_name(i), qemu[i], lifted[i]))
        self.assertFalse(failures, "\n".join(failures))

    def test_refused_forms_give_the_unhandled_line(self):
        words = test_golden.assemble(REFUSED) + REFUSED_WORDS
        results = test_golden.translate([(w, 0x1000) for w in words])
        for word, (lines, unhandled, _) in zip(words, results):
            self.assertTrue(unhandled, "0x%08x: %s" % (word, lines))
            self.assertIn("dudori_unhandled(c,0x%08xU" % word, "\n".join(lines))

    def test_vector_square_root_is_the_scalar_lane_frame_with_more_lanes(self):
        # Both words have n = 1, d = 0 and bits 20-16 = 1.
        words = test_golden.assemble(["fsqrt s0, s1", "fsqrt v0.4s, v1.4s", "fsqrt d0, d1",
                                      "fsqrt v0.2d, v1.2d", "fsqrt v0.2s, v1.2s"])
        texts = [[line[4:] for line in lines]
                 for lines, _, _ in test_golden.translate([(w, 0x1000) for w in words])]
        for scalar, vector, lanes in ((texts[0], texts[1], 4), (texts[2], texts[3], 2),
                                      (texts[0], texts[4], 2)):
            self.assertEqual(len(vector), 4)
            self.assertEqual(vector[0], scalar[0])
            self.assertTrue(vector[1].startswith(
                "for(unsigned _lane=0;_lane<%d;++_lane) { uint64_t _a=_n[_lane],_b=0,_v=0;" % lanes))
            self.assertEqual(vector[1:], [scalar[1].replace("_lane<1;", "_lane<%d;" % lanes, 1)]
                             + scalar[2:])
        self.assertEqual(texts[1][0], "{ uint32_t _n[4],_m[4],_r[4]={0}; memcpy(_n,c->vreg[1],16); "
                                      "memcpy(_m,c->vreg[1],16);")
        self.assertTrue(texts[1][3].endswith("_r[_lane]=(uint32_t)(_v); } memcpy(c->vreg[0],_r,16); }"))


if __name__ == "__main__":
    unittest.main()
