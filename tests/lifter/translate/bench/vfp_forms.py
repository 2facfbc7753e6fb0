"""Advanced SIMD floating-point forms of the bench.

The three-same forms (vector and scalar), the scalar pairwise forms, the
reductions across lanes, the by-element forms, the two-register forms and
the fixed-point conversions of the shift-by-immediate group, for every
accepted arrangement. Each state runs under one of the 16 combinations of
FPCR.RMode, FZ and DN; every lane of the sources is a special value most of
the time, so that NaNs, subnormals under FZ and rounding ties reach each
lane, and the destination starts with random bits.
"""
import fp_forms
import state


def lanes_value(rng, fmt):
    """128 bits of lanes of the format."""
    bits = fp_forms.FORMATS[fmt][0]
    value = 0
    for i in range(128 // bits):
        value |= fp_forms.fp_value(rng, fmt) << (i * bits)
    return value


def vector_sources(fmt, extra=()):
    """Rn, Rm and the old Rd filled with lanes, under one FPCR setting."""
    def prepare(rng, word, fields):
        fp_forms.set_setting(rng, fields)
        for shift in (5, 16) + tuple(extra):
            n = (word >> shift) & 31
            value = lanes_value(rng, fmt)
            if shift == 16 and rng.random() < 0.15:
                first = state.V0 + 2 * ((word >> 5) & 31)
                value = fields[first] | fields[first + 1] << 64
            fields[state.V0 + 2 * n] = value & state.MASK64
            fields[state.V0 + 2 * n + 1] = value >> 64
    return prepare


def integer_sources(rng, word, fields):
    fp_forms.set_setting(rng, fields)
    n = (word >> 5) & 31
    fields[state.V0 + 2 * n] = fp_forms.int_value(rng)
    fields[state.V0 + 2 * n + 1] = fp_forms.int_value(rng)


def word_of(base, rng, m=True):
    r = fp_forms.vreg
    return base | (r(rng) << 16 if m else 0) | r(rng) << 5 | r(rng)


def maker(base, m=True):
    def make(rng):
        return word_of(base, rng, m)
    return make


def by_element_maker(base, is_double):
    def make(rng):
        index = rng.randrange(2 if is_double else 4)
        h, low = (index, 0) if is_double else (index >> 1, index & 1)
        return word_of(base, rng) | h << 11 | low << 21
    return make


def fixed_maker(base, is_double):
    def make(rng):
        fbits = rng.randrange(1, 65 if is_double else 33)
        immhb = (128 if is_double else 64) - fbits
        return base | immhb << 16 | fp_forms.vreg(rng) << 5 | fp_forms.vreg(rng)
    return make


# Three-same: (name, U, bit 23, opcode), accepted for 2S, 4S and 2D.
THREE_SAME = [
    ("fadd", 0, 0, 0x1a), ("fsub", 0, 1, 0x1a), ("faddp", 1, 0, 0x1a), ("fabd", 1, 1, 0x1a),
    ("fmaxnm", 0, 0, 0x18), ("fminnm", 0, 1, 0x18), ("fmax", 0, 0, 0x1e), ("fmin", 0, 1, 0x1e),
    ("fmaxnmp", 1, 0, 0x18), ("fminnmp", 1, 1, 0x18), ("fmaxp", 1, 0, 0x1e), ("fminp", 1, 1, 0x1e),
    ("fcmeq", 0, 0, 0x1c), ("fcmge", 1, 0, 0x1c), ("fcmgt", 1, 1, 0x1c), ("facge", 1, 0, 0x1d),
    ("facgt", 1, 1, 0x1d), ("frecps", 0, 0, 0x1f), ("frsqrts", 0, 1, 0x1f),
    ("fmla", 0, 0, 0x19), ("fmls", 0, 1, 0x19), ("fmul", 1, 0, 0x1b), ("fdiv", 1, 0, 0x1f),
]
PRODUCTS = {"fmla", "fmls", "fmul", "fdiv"}
SCALAR_THREE_SAME = {"fabd", "fcmeq", "fcmge", "fcmgt", "facge", "facgt", "frecps", "frsqrts"}

# Two-register: (name, U, bit 23, opcode, scalar form, one double lane).
TWO_REG = [
    ("fabs", 0, 1, 0x0f, False, False), ("fneg", 1, 1, 0x0f, False, False),
    ("frintn", 0, 0, 0x18, False, False), ("frintm", 0, 0, 0x19, False, False),
    ("frinta", 1, 0, 0x18, False, False), ("frintx", 1, 0, 0x19, False, False),
    ("frintp", 0, 1, 0x18, False, False), ("frintz", 0, 1, 0x19, False, False),
    ("frinti", 1, 1, 0x19, False, False),
    ("fcmgt-zero", 0, 1, 0x0c, True, True), ("fcmge-zero", 1, 1, 0x0c, True, True),
    ("fcmeq-zero", 0, 1, 0x0d, True, True), ("fcmle-zero", 1, 1, 0x0d, True, True),
    ("fcmlt-zero", 0, 1, 0x0e, True, True),
    ("fcvtns", 0, 0, 0x1a, True, False), ("fcvtnu", 1, 0, 0x1a, True, False),
    ("fcvtas", 0, 0, 0x1c, True, False), ("fcvtau", 1, 0, 0x1c, True, False),
    ("fcvtms", 0, 0, 0x1b, True, True), ("fcvtmu", 1, 0, 0x1b, True, True),
    ("fcvtzs", 0, 1, 0x1b, True, True), ("fcvtzu", 1, 1, 0x1b, True, True),
    ("fsqrt", 1, 1, 0x1f, False, False),
    ("frecpe", 0, 1, 0x1d, True, False), ("frsqrte", 1, 1, 0x1d, True, False),
]
INTEGER_SOURCE = [("scvtf", 0, 0, 0x1d), ("ucvtf", 1, 0, 0x1d)]


def arrangements(one_double=False):
    """(suffix, Q, sz) of the accepted vector arrangements. The single double
    lane (Q=0) that some forms translate is a reserved encoding that the
    disassembler and qemu-aarch64 reject, so the bench has no oracle for it."""
    del one_double
    return [("2s", 0, 0), ("4s", 1, 0), ("2d", 1, 1)]


def build(form_class):
    forms = []

    def add(name, group, make, fmt, prepare):
        forms.append(form_class(name, group, make, None, fp_forms.coverage(fmt), 64,
                                prepare=prepare))

    for name, u, a, opcode in THREE_SAME:
        for suffix, q, sz in arrangements(name in PRODUCTS):
            fmt = "d" if sz else "s"
            base = 0x0e200400 | q << 30 | u << 29 | a << 23 | sz << 22 | opcode << 11
            add("%s/%s" % (name, suffix), "vfp-three-same", maker(base), fmt, vector_sources(fmt, (0,)))
        if name in SCALAR_THREE_SAME:
            for fmt, sz in (("s", 0), ("d", 1)):
                base = 0x5e200400 | u << 29 | a << 23 | sz << 22 | opcode << 11
                add("%s/%s" % (name, fmt), "vfp-three-same", maker(base), fmt, vector_sources(fmt))
    for name, a, opcode in (("faddp", 0, 0x0d), ("fmaxnmp", 0, 0x0c), ("fminnmp", 1, 0x0c),
                            ("fmaxp", 0, 0x0f), ("fminp", 1, 0x0f)):
        for fmt, sz in (("s", 0), ("d", 1)):
            base = 0x7e300800 | a << 23 | sz << 22 | opcode << 12
            add("%s/scalar-%s" % (name, fmt), "vfp-pairwise", maker(base, False), fmt, vector_sources(fmt))
        if opcode != 0x0d:
            base = 0x6e300800 | a << 23 | opcode << 12
            add("%sv/4s" % name[:-1], "vfp-pairwise", maker(base, False), "s", vector_sources("s"))
    for name, op in (("fmla", 1), ("fmls", 5), ("fmul", 9)):
        for suffix, q, sz in arrangements(True):
            fmt = "d" if sz else "s"
            base = 0x0f800000 | q << 30 | sz << 22 | op << 12
            add("%s-element/%s" % (name, suffix), "vfp-by-element", by_element_maker(base, sz),
                fmt, vector_sources(fmt, (0,)))
        for fmt, sz in (("s", 0), ("d", 1)):
            base = 0x5f800000 | sz << 22 | op << 12
            add("%s-element/%s" % (name, fmt), "vfp-by-element", by_element_maker(base, sz),
                fmt, vector_sources(fmt, (0,)))
    for name, u, a, opcode, scalar, one_double in TWO_REG:
        for suffix, q, sz in arrangements(one_double):
            fmt = "d" if sz else "s"
            base = 0x0e200800 | 0x10 << 17 | q << 30 | u << 29 | a << 23 | sz << 22 | opcode << 12
            add("%s/%s" % (name, suffix), "vfp-two-reg", maker(base, False), fmt, vector_sources(fmt))
        if scalar:
            for fmt, sz in (("s", 0), ("d", 1)):
                base = 0x5e200800 | 0x10 << 17 | u << 29 | a << 23 | sz << 22 | opcode << 12
                add("%s/%s" % (name, fmt), "vfp-two-reg", maker(base, False), fmt, vector_sources(fmt))
    for name, u, a, opcode in INTEGER_SOURCE:
        for suffix, q, sz in arrangements(True):
            base = 0x0e200800 | 0x10 << 17 | q << 30 | u << 29 | a << 23 | sz << 22 | opcode << 12
            add("%s/%s" % (name, suffix), "vfp-two-reg", maker(base, False), "d", integer_sources)
        for fmt, sz in (("s", 0), ("d", 1)):
            base = 0x5e200800 | 0x10 << 17 | u << 29 | a << 23 | sz << 22 | opcode << 12
            add("%s/%s" % (name, fmt), "vfp-two-reg", maker(base, False), fmt, integer_sources)
    for name, n, fmt_in in (("fcvtn", 0x16, "d"), ("fcvtl", 0x17, "s")):
        for q in (0, 1):
            for sz, fmt in ((0, "s" if n == 0x16 else "h"), (1, fmt_in)):
                base = 0x0e200800 | 0x10 << 17 | q << 30 | sz << 22 | n << 12
                suffix = "%s%s-%s" % (name, "2" if q else "", "sz%d" % sz)
                add(suffix, "vfp-two-reg", maker(base, False), fmt, vector_sources(fmt))
    for name, u, opcode in (("fcvtzs-fixed", 0, 0x1f), ("fcvtzu-fixed", 1, 0x1f),
                            ("scvtf-fixed", 0, 0x1c), ("ucvtf-fixed", 1, 0x1c)):
        for suffix, q, is_double in (("2s", 0, 0), ("4s", 1, 0), ("2d", 1, 1)):
            fmt = "d" if is_double else "s"
            base = 0x0f000400 | q << 30 | u << 29 | opcode << 11
            prepare = vector_sources(fmt) if opcode == 0x1f else integer_sources
            add("%s/%s" % (name, suffix), "vfp-fixed", fixed_maker(base, is_double), fmt, prepare)
    return forms
