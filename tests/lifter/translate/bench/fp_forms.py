"""Scalar floating-point compare, select and conversion forms of the bench.

FCMP, FCMPE (register and zero), FCCMP, FCCMPE, FCSEL, FCVT[NPMZA][SU],
SCVTF, UCVTF (with and without a fixed-point scale), FMOV between general
and floating-point registers, FCVT between half, single and double, and
FRINT[NPMZAXI]. Each state runs under one of the 16 combinations of
FPCR.RMode, FZ and DN (AHP at random as well), and the operands are special
values (zeros, infinities, quiet and signalling NaNs, subnormals, the edges
of the normal range, halves and integer boundaries) most of the time and
random bits otherwise. The upper bits of every vector register stay random,
so a form that reads or keeps too much shows.
"""
import struct

import state
from state import MASK64

DOUBLE = 1 << 22
HALF = 3 << 22
FPCR_AHP = 1 << 26

# Operands by format: (bits, exponent bits, fraction bits).
FORMATS = {"h": (16, 5, 10), "s": (32, 8, 23), "d": (64, 11, 52)}


def encode(fmt, sign, exponent, fraction):
    bits, ebits, fbits = FORMATS[fmt]
    return sign << (bits - 1) | exponent << fbits | fraction


def from_float(fmt, value):
    """A Python number in the format, rounded to nearest; OverflowError or
    struct.error when it is out of range."""
    value = float(value)
    if fmt == "d":
        return struct.unpack("<Q", struct.pack("<d", value))[0]
    if fmt == "s":
        return struct.unpack("<I", struct.pack("<f", value))[0]
    return struct.unpack("<H", struct.pack("<e", value))[0]


def special_values(fmt):
    bits, ebits, fbits = FORMATS[fmt]
    emax = (1 << ebits) - 1
    bias = emax >> 1
    quiet = 1 << (fbits - 1)
    frac = (1 << fbits) - 1
    values = []
    for sign in (0, 1):
        values += [
            encode(fmt, sign, 0, 0), encode(fmt, sign, emax, 0),
            encode(fmt, sign, emax, quiet), encode(fmt, sign, emax, quiet | 1),
            encode(fmt, sign, emax, 1), encode(fmt, sign, emax, frac >> 1),
            encode(fmt, sign, emax, frac),
            encode(fmt, sign, 0, 1), encode(fmt, sign, 0, frac), encode(fmt, sign, 0, quiet),
            encode(fmt, sign, 1, 0), encode(fmt, sign, emax - 1, frac), encode(fmt, sign, emax - 1, 0),
            encode(fmt, sign, bias, 0), encode(fmt, sign, bias - 1, 0),  # 1.0, 0.5
            encode(fmt, sign, bias - 1, 1), encode(fmt, sign, bias - 2, frac),  # just above, below 0.5
            encode(fmt, sign, bias, quiet), encode(fmt, sign, bias + 1, quiet >> 1),  # 1.5, 2.5
            encode(fmt, sign, bias + 1, 0),
        ]
    return values


def boundary_values(fmt):
    """Integer boundaries of the conversions and the edges of the narrower
    formats."""
    _, ebits, fbits = FORMATS[fmt]
    bias = (1 << (ebits - 1)) - 1
    quiet = 1 << (fbits - 1)
    frac = (1 << fbits) - 1
    if fmt == "h":
        return special_values(fmt)
    values = []
    for e in (15, 16, 24, 31, 32, 52, 53, 63, 64, -14, -15, -24, -25, -126, -127, -149, -150):
        if -bias < e <= bias:
            for sign in (0, 1):
                for f in (0, 1, frac, frac - 1, quiet, quiet | 1):
                    values.append(encode(fmt, sign, e + bias, f))
    for v in (65504.0, 65519.0, 65520.0, 65536.0 + 64, 131008.0, 131072.0, 3.0e9, 2147483647.5,
              4294967295.5, 1e39, 2.0 ** -150, 3.4028235677973366e38, 0.25, 0.75, 1.25, 3.5):
        for sign in (1.0, -1.0):
            try:
                values.append(from_float(fmt, sign * v))
            except (OverflowError, struct.error):
                pass
    return values


SPECIALS = {fmt: special_values(fmt) for fmt in FORMATS}
BOUNDARIES = {fmt: boundary_values(fmt) for fmt in FORMATS}


def fp_value(rng, fmt):
    """Bits of an operand of the format, special most of the time."""
    bits = FORMATS[fmt][0]
    pick = rng.random()
    if pick < 0.3:
        return rng.choice(SPECIALS[fmt])
    if pick < 0.55:
        return rng.choice(BOUNDARIES[fmt])
    if pick < 0.7:
        # An integer plus a quarter step, within the integer conversions' range.
        value = rng.choice([1, -1]) * (rng.randrange(0, 1 << rng.choice([4, 20, 31, 33, 52, 63])) +
                                       rng.choice([0, 0.25, 0.5, 0.75]))
        try:
            return from_float(fmt, value)
        except (OverflowError, struct.error):
            return rng.getrandbits(bits)
    return rng.getrandbits(bits)


INT_EDGES = [0, 1, 2, 3, MASK64, MASK64 - 1, 1 << 63, (1 << 63) - 1, (1 << 63) + 1, 0x7FFFFFFF,
             0x80000000, 0x80000001, 0xFFFFFFFF, 0x7FFFFFFFFFFFFC00, (1 << 53) + 1, (1 << 24) + 1,
             (1 << 54) + 3, 0xFFFFFF, 0x1000001, 0xFFFFFFFF80000000, 0x123456789ABCDEF]


def int_value(rng):
    pick = rng.random()
    if pick < 0.5:
        value = rng.choice(INT_EDGES)
        return value if rng.random() < 0.7 else (value | rng.getrandbits(32) << 32) & MASK64
    if pick < 0.7:
        return (rng.getrandbits(rng.randrange(1, 65)) << rng.randrange(0, 12)) & MASK64
    return rng.getrandbits(64)


def set_vector_low(fields, n, bits, value):
    """The low `bits` of V<n>; the rest of the register keeps its random bits."""
    index = state.V0 + 2 * n
    mask = (1 << bits) - 1
    fields[index] = (fields[index] & ~mask & MASK64) | (value & mask)


def set_setting(rng, fields):
    """One of the 16 FPCR settings (RMode, FZ, DN), and AHP at random."""
    setting = rng.randrange(16)
    fpcr = (setting & 3) << 22 | ((setting >> 2) & 1) << 24 | ((setting >> 3) & 1) << 25
    if rng.random() < 0.3:
        fpcr |= FPCR_AHP
    fields[state.FPCR] = fpcr


def reg(rng):
    return 31 if rng.random() < 0.12 else rng.randrange(31)


def vreg(rng):
    return rng.randrange(32)


def fp_sources(fmt_n, fmt_m=None, general_source=False):
    """A prepare that puts operands into Rn (and Rm) and picks a setting."""
    def prepare(rng, word, fields):
        n, m = (word >> 5) & 31, (word >> 16) & 31
        set_setting(rng, fields)
        if general_source:
            if n != 31:
                fields[n] = int_value(rng)
        else:
            set_vector_low(fields, n, FORMATS[fmt_n][0], fp_value(rng, fmt_n))
        if fmt_m and m != n:
            # Often the same value, so that equality is reached.
            value = fp_value(rng, fmt_m)
            if rng.random() < 0.15:
                value = fields[state.V0 + 2 * n]
            set_vector_low(fields, m, FORMATS[fmt_m][0], value)
    return prepare


def type_bits(fmt):
    return {"s": 0, "d": DOUBLE, "h": HALF}[fmt]


def compare(fmt, signalling, with_zero):
    def make(rng):
        m = 0 if with_zero else vreg(rng)
        return (0x1e202000 | type_bits(fmt) | m << 16 | vreg(rng) << 5 | signalling << 4 |
                with_zero << 3)
    return make


def cond_compare(fmt, signalling):
    def make(rng):
        return (0x1e200400 | type_bits(fmt) | vreg(rng) << 16 | rng.getrandbits(4) << 12 |
                vreg(rng) << 5 | signalling << 4 | rng.getrandbits(4))
    return make


def cond_select(fmt):
    def make(rng):
        return (0x1e200c00 | type_bits(fmt) | vreg(rng) << 16 | rng.getrandbits(4) << 12 |
                vreg(rng) << 5 | vreg(rng))
    return make


def sf(width):
    return (1 << 31) if width == 64 else 0


def to_integer(rmode, opcode, fmt, width):
    def make(rng):
        return (sf(width) | 0x1e200000 | type_bits(fmt) | rmode << 19 | opcode << 16 |
                vreg(rng) << 5 | reg(rng))
    return make


def from_integer(opcode, fmt, width):
    def make(rng):
        return (sf(width) | 0x1e200000 | type_bits(fmt) | opcode << 16 | reg(rng) << 5 | vreg(rng))
    return make


def fixed(rmode, opcode, fmt, width, to_int):
    def make(rng):
        low = 32 if width == 32 else 0
        scale = rng.choice([low, 63, 62, rng.randrange(low, 64)])
        rd = reg(rng) if to_int else vreg(rng)
        rn = vreg(rng) if to_int else reg(rng)
        return (sf(width) | 0x1e000000 | type_bits(fmt) | rmode << 19 | opcode << 16 | scale << 10 |
                rn << 5 | rd)
    return make


def move(to_general, fmt, width):
    def make(rng):
        if to_general:  # FMOV to general register 31 is refused on purpose
            return sf(width) | 0x1e260000 | type_bits(fmt) | vreg(rng) << 5 | rng.randrange(31)
        return sf(width) | 0x1e270000 | type_bits(fmt) | reg(rng) << 5 | vreg(rng)
    return make


def one_source(fmt, opcode):
    def make(rng):
        return 0x1e204000 | type_bits(fmt) | opcode << 15 | vreg(rng) << 5 | vreg(rng)
    return make


def is_nan_operand(fmt):
    bits, ebits, fbits = FORMATS[fmt]

    def reached(word, x):
        value = x[state.V0 + 2 * ((word >> 5) & 31)] & ((1 << bits) - 1)
        exp = (value >> fbits) & ((1 << ebits) - 1)
        return exp == (1 << ebits) - 1 and value & ((1 << fbits) - 1) != 0
    return reached


def fz_subnormal(fmt):
    bits, ebits, fbits = FORMATS[fmt]

    def reached(word, x):
        value = x[state.V0 + 2 * ((word >> 5) & 31)] & ((1 << bits) - 1)
        return (x[state.FPCR] >> 24) & 1 and (value >> fbits) & ((1 << ebits) - 1) == 0 and \
            value & ((1 << fbits) - 1) != 0
    return reached


def coverage(fmt):
    return {"NaN": is_nan_operand(fmt), "FZ+subnormal": fz_subnormal(fmt)}


ROUNDINGS = (("n", 0), ("p", 1), ("m", 2), ("z", 3))


def build(form_class):
    """The forms of this file as instances of the bench's Form."""
    forms = []

    def add(name, make, prepare, fmt="s", general_source=False):
        checks = {} if general_source else coverage(fmt)
        forms.append(form_class(name, "fp-convert", make, None, checks, 64, prepare=prepare))

    for fmt in "sd":
        for name, e, z in (("fcmp", 0, 0), ("fcmpe", 1, 0), ("fcmp-zero", 0, 1), ("fcmpe-zero", 1, 1)):
            add("%s/%s" % (name, fmt), compare(fmt, e, z), fp_sources(fmt, None if z else fmt), fmt)
        add("fccmp/" + fmt, cond_compare(fmt, 0), fp_sources(fmt, fmt), fmt)
        add("fccmpe/" + fmt, cond_compare(fmt, 1), fp_sources(fmt, fmt), fmt)
        add("fcsel/" + fmt, cond_select(fmt), fp_sources(fmt, fmt), fmt)
        for width in (32, 64):
            suffix = "%s-%s" % (fmt, "w" if width == 32 else "x")
            for letter, rmode in ROUNDINGS:
                for sign, opcode in (("s", 0), ("u", 1)):
                    add("fcvt%s%s/%s" % (letter, sign, suffix), to_integer(rmode, opcode, fmt, width),
                        fp_sources(fmt), fmt)
            for sign, opcode in (("s", 4), ("u", 5)):
                add("fcvta%s/%s" % (sign, suffix), to_integer(0, opcode, fmt, width), fp_sources(fmt), fmt)
            for name, opcode in (("scvtf", 2), ("ucvtf", 3)):
                add("%s/%s" % (name, suffix), from_integer(opcode, fmt, width),
                    fp_sources(fmt, general_source=True), fmt, True)
            for name, rmode, opcode, to_int in (("fcvtzs-fixed", 3, 0, True), ("fcvtzu-fixed", 3, 1, True),
                                                ("scvtf-fixed", 0, 2, False), ("ucvtf-fixed", 0, 3, False)):
                add("%s/%s" % (name, suffix), fixed(rmode, opcode, fmt, width, to_int),
                    fp_sources(fmt, general_source=not to_int), fmt, not to_int)
        width = 32 if fmt == "s" else 64
        add("fmov-to-general/" + fmt, move(True, fmt, width), fp_sources(fmt), fmt)
        add("fmov-from-general/" + fmt, move(False, fmt, width), fp_sources(fmt, general_source=True),
            fmt, True)
        for letter, opcode in (("n", 8), ("p", 9), ("m", 10), ("z", 11), ("a", 12), ("x", 14), ("i", 15)):
            add("frint%s/%s" % (letter, fmt), one_source(fmt, opcode), fp_sources(fmt), fmt)
    for source in "hsd":
        for dest, opcode in (("s", 4), ("d", 5), ("h", 7)):
            if source != dest:
                add("fcvt/%s-%s" % (source, dest), one_source(source, opcode), fp_sources(source), source)
    return forms
