"""Advanced SIMD integer forms of the bench: one form per instruction and
accepted arrangement (opcode, size, Q, U), vector and scalar.

Each form's `prepare` fills the word's registers (Vd, Vn, Vm) with lanes at
the edges of its lane width for part of the states: zero, one, all ones, the
sign bit and its neighbours, powers of two and their neighbours (the limits
of the narrowing forms), small numbers of both signs, and for the shifts by
register counts around plus and minus the lane width in each lane's low
byte. FPSR.QC is preset to 0 or 1 at random; the coverage columns show how
many states had each. A share of the words use one register for two or
three operands.
"""
import state
from state import MASK64

QC = 1 << 27
STATES_PER_WORD = 20  # few words, many lane patterns per form
EDGE_SHARE = 0.6

# Arrangement names by (size, Q) and scalar register names by size.
VECTOR_NAMES = {(0, 0): "8b", (0, 1): "16b", (1, 0): "4h", (1, 1): "8h",
                (2, 0): "2s", (2, 1): "4s", (3, 0): "1d", (3, 1): "2d"}
SCALAR_NAMES = "bhsd"

SIZES_0_2 = [(s, q) for s in range(3) for q in (0, 1)]
ALL_BUT_1D = SIZES_0_2 + [(3, 1)]


def registers(rng):
    """Rd, Rn, Rm: independent, or with a share of aliased operands."""
    rd, rn, rm = rng.randrange(32), rng.randrange(32), rng.randrange(32)
    pick = rng.random()
    if pick < 0.1:
        rn = rd
    elif pick < 0.2:
        rm = rn
    elif pick < 0.25:
        rn = rm = rd
    return rd, rn, rm


def edge_lane(rng, bits):
    """One lane value of the given width at an edge, as an unsigned number."""
    mask = (1 << bits) - 1
    pick = rng.randrange(9)
    if pick == 0:
        return rng.choice([0, 1, mask, mask - 1])
    if pick == 1:
        sign = 1 << (bits - 1)
        return rng.choice([sign, sign - 1, sign + 1, sign - 2])
    if pick in (2, 3):
        power = 1 << rng.randrange(bits)
        return (power + rng.choice([-1, 0, 1])) & mask
    if pick == 4:
        power = 1 << rng.randrange(bits)
        return (-(power + rng.choice([-1, 0, 1]))) & mask
    if pick == 5:
        return rng.randrange(-bits - 2, bits + 3) & mask
    return rng.getrandbits(bits)


def count_lane(rng, bits, count_bits):
    """A lane whose low byte is a shift count near plus or minus count_bits."""
    count = rng.choice([rng.randrange(-count_bits - 2, count_bits + 3), -128, 127, -64, 63, 64, -65,
                        rng.randrange(-128, 128)]) & 0xFF
    return (rng.getrandbits(bits) & ~0xFF | count) if bits > 8 else count


def set_vector(fields, n, lanes, bits):
    value = 0
    for i, lane in enumerate(lanes):
        value |= lane << (i * bits)
    fields[state.V0 + 2 * n] = value & MASK64
    fields[state.V0 + 2 * n + 1] = (value >> 64) & MASK64


def fill_edges(rng, fields, n, bits, count_bits=None):
    lanes = [count_lane(rng, bits, count_bits) if count_bits else edge_lane(rng, bits)
             for _ in range(128 // bits)]
    set_vector(fields, n, lanes, bits)


def preparer(source_bits, count_bits=None):
    """Sets QC and, for a share of the states, edge lanes in Vd, Vn and Vm.

    Vm holds shift counts when count_bits is given (shifts by register)."""
    def prepare(rng, word, fields):
        fields[state.FPSR] = (fields[state.FPSR] & ~QC) | (QC if rng.random() < 0.5 else 0)
        rd, rn, rm = word & 31, (word >> 5) & 31, (word >> 16) & 31
        for n in (rd, rn):
            if rng.random() < EDGE_SHARE:
                fill_edges(rng, fields, n, source_bits)
        if count_bits and rng.random() < 0.8:
            fill_edges(rng, fields, rm, source_bits, count_bits)
        elif rng.random() < EDGE_SHARE:
            fill_edges(rng, fields, rm, source_bits)
        # Equal lanes in Vn and Vm reach the equality and zero-difference edges.
        if rng.random() < 0.1:
            fields[state.V0 + 2 * rm] = fields[state.V0 + 2 * rn]
            fields[state.V0 + 2 * rm + 1] = fields[state.V0 + 2 * rn + 1]
    return prepare


COVERAGE = {
    "QC=0": lambda word, x: not x[state.FPSR] & QC,
    "QC=1": lambda word, x: bool(x[state.FPSR] & QC),
}


# --- three-same, vector and scalar ---------------------------------------

def three_same(opcode, u, size, q, scalar):
    base = (0x5e200400 if scalar else 0x0e200400 | q << 30) | u << 29 | size << 22 | opcode << 11

    def make(rng):
        rd, rn, rm = registers(rng)
        return base | rm << 16 | rn << 5 | rd
    return make


# name, opcode, U, vector arrangements, scalar sizes
THREE_SAME = [
    ("shadd", 0x00, 0, SIZES_0_2, []), ("uhadd", 0x00, 1, SIZES_0_2, []),
    ("srhadd", 0x02, 0, SIZES_0_2, []), ("urhadd", 0x02, 1, SIZES_0_2, []),
    ("shsub", 0x04, 0, SIZES_0_2, []), ("uhsub", 0x04, 1, SIZES_0_2, []),
    ("cmgt", 0x06, 0, ALL_BUT_1D, [3]), ("cmhi", 0x06, 1, ALL_BUT_1D, [3]),
    ("cmge", 0x07, 0, ALL_BUT_1D, [3]), ("cmhs", 0x07, 1, ALL_BUT_1D, [3]),
    ("smax", 0x0c, 0, SIZES_0_2, []), ("umax", 0x0c, 1, SIZES_0_2, []),
    ("smin", 0x0d, 0, SIZES_0_2, []), ("umin", 0x0d, 1, SIZES_0_2, []),
    ("sabd", 0x0e, 0, SIZES_0_2, []), ("uabd", 0x0e, 1, SIZES_0_2, []),
    ("saba", 0x0f, 0, SIZES_0_2, []), ("uaba", 0x0f, 1, SIZES_0_2, []),
    ("add", 0x10, 0, ALL_BUT_1D, [3]), ("sub", 0x10, 1, ALL_BUT_1D, [3]),
    ("cmtst", 0x11, 0, ALL_BUT_1D, [3]), ("cmeq", 0x11, 1, ALL_BUT_1D, [3]),
    ("mla", 0x12, 0, SIZES_0_2, []), ("mls", 0x12, 1, SIZES_0_2, []),
    ("mul", 0x13, 0, SIZES_0_2, []),
    ("smaxp", 0x14, 0, SIZES_0_2, []), ("umaxp", 0x14, 1, SIZES_0_2, []),
    ("sminp", 0x15, 0, SIZES_0_2, []), ("uminp", 0x15, 1, SIZES_0_2, []),
    ("addp", 0x17, 0, ALL_BUT_1D, []),
    # Saturating arithmetic and shifts by register.
    ("sqadd", 0x01, 0, ALL_BUT_1D, [0, 1, 2, 3]), ("uqadd", 0x01, 1, ALL_BUT_1D, [0, 1, 2, 3]),
    ("sqsub", 0x05, 0, ALL_BUT_1D, [0, 1, 2, 3]), ("uqsub", 0x05, 1, ALL_BUT_1D, [0, 1, 2, 3]),
    ("sshl", 0x08, 0, ALL_BUT_1D, [3]), ("ushl", 0x08, 1, ALL_BUT_1D, [3]),
    ("sqshl", 0x09, 0, ALL_BUT_1D, [0, 1, 2, 3]), ("uqshl", 0x09, 1, ALL_BUT_1D, [0, 1, 2, 3]),
    ("srshl", 0x0a, 0, ALL_BUT_1D, [3]), ("urshl", 0x0a, 1, ALL_BUT_1D, [3]),
    ("sqrshl", 0x0b, 0, ALL_BUT_1D, [0, 1, 2, 3]), ("uqrshl", 0x0b, 1, ALL_BUT_1D, [0, 1, 2, 3]),
    ("sqdmulh", 0x16, 0, [(1, 0), (1, 1), (2, 0), (2, 1)], [1, 2]),
    ("sqrdmulh", 0x16, 1, [(1, 0), (1, 1), (2, 0), (2, 1)], [1, 2]),
]

BITWISE = [("and", 0, 0), ("bic", 0, 1), ("orr", 0, 2), ("orn", 0, 3),
           ("eor", 1, 0), ("bsl", 1, 1), ("bit", 1, 2), ("bif", 1, 3)]


# --- shift by immediate --------------------------------------------------

def shift_immediate(opcode, u, bits, q, scalar, right):
    """A word with a random shift amount, the edges of the range favoured."""
    base = (0x5f000400 if scalar else 0x0f000400 | q << 30) | u << 29 | opcode << 11

    def make(rng):
        rd, rn, _ = registers(rng)
        if right:
            amount = rng.choice([1, bits, bits - 1, 2, rng.randrange(1, bits + 1)])
            immhb = 2 * bits - amount
        else:
            amount = rng.choice([0, bits - 1, 1, rng.randrange(bits)])
            immhb = bits + amount
        return base | immhb << 16 | rn << 5 | rd
    return make


SAME_WIDTH = [("sshr", 0x00, 0, True), ("ushr", 0x00, 1, True), ("ssra", 0x02, 0, True),
              ("usra", 0x02, 1, True), ("srshr", 0x04, 0, True), ("urshr", 0x04, 1, True),
              ("srsra", 0x06, 0, True), ("ursra", 0x06, 1, True), ("sri", 0x08, 1, True),
              ("shl", 0x0a, 0, False), ("sli", 0x0a, 1, False)]
# name, opcode, U, scalar forms too
NARROWING = [("shrn", 0x10, 0, False), ("rshrn", 0x11, 0, False),
             ("sqshrun", 0x10, 1, True), ("sqrshrun", 0x11, 1, True),
             ("sqshrn", 0x12, 0, True), ("uqshrn", 0x12, 1, True),
             ("sqrshrn", 0x13, 0, True), ("uqrshrn", 0x13, 1, True)]


# --- modified immediate --------------------------------------------------

def modified_immediate(cmode, op, q):
    base = 0x0f000400 | q << 30 | op << 29 | cmode << 12

    def make(rng):
        imm8 = rng.choice([0, 0xff, 0x80, 0x7f, 0x70, rng.getrandbits(8)])
        return base | (imm8 >> 5) << 16 | (imm8 & 31) << 5 | rng.randrange(32)
    return make


def modified_immediate_name(cmode, op):
    if cmode == 0xf:
        return "fmov-d" if op else "fmov-s"
    if cmode == 0xe:
        return "movi-bytemask" if op else "movi-8"
    if cmode >= 0xc:
        return ("mvni" if op else "movi") + "-msl%d" % (8 if cmode == 0xc else 16)
    kind = ("bic" if op else "orr") if cmode & 1 else ("mvni" if op else "movi")
    if cmode < 8:
        return "%s-32-lsl%d" % (kind, 8 * (cmode >> 1))
    return "%s-16-lsl%d" % (kind, 8 * ((cmode >> 1) & 1))


# --- two-register miscellaneous ------------------------------------------

def two_reg(opcode, u, size, q, scalar):
    base = (0x5e200800 if scalar else 0x0e200800 | q << 30) | u << 29 | size << 22 | opcode << 12

    def make(rng):
        rd, rn, _ = registers(rng)
        return base | rn << 5 | rd
    return make


V_0_2 = SIZES_0_2
# name, opcode, U, vector arrangements, scalar sizes, source lanes twice as wide
TWO_REG = [
    ("rev64", 0x00, 0, V_0_2, [], False), ("rev32", 0x00, 1, [(0, 0), (0, 1), (1, 0), (1, 1)], [], False),
    ("rev16", 0x01, 0, [(0, 0), (0, 1)], [], False),
    ("saddlp", 0x02, 0, V_0_2, [], False), ("uaddlp", 0x02, 1, V_0_2, [], False),
    ("cls", 0x04, 0, V_0_2, [], False), ("clz", 0x04, 1, V_0_2, [], False),
    ("cnt", 0x05, 0, [(0, 0), (0, 1)], [], False), ("not", 0x05, 1, [(0, 0), (0, 1)], [], False),
    ("rbit", 0x05, 1, [(1, 0), (1, 1)], [], False),
    ("sadalp", 0x06, 0, V_0_2, [], False), ("uadalp", 0x06, 1, V_0_2, [], False),
    ("sqabs", 0x07, 0, ALL_BUT_1D, [0, 1, 2, 3], False), ("sqneg", 0x07, 1, ALL_BUT_1D, [0, 1, 2, 3], False),
    ("cmgt0", 0x08, 0, ALL_BUT_1D, [3], False), ("cmge0", 0x08, 1, ALL_BUT_1D, [3], False),
    ("cmeq0", 0x09, 0, ALL_BUT_1D, [3], False), ("cmle0", 0x09, 1, ALL_BUT_1D, [3], False),
    ("cmlt0", 0x0a, 0, ALL_BUT_1D, [3], False),
    ("abs", 0x0b, 0, ALL_BUT_1D, [3], False), ("neg", 0x0b, 1, ALL_BUT_1D, [3], False),
    ("xtn", 0x12, 0, V_0_2, [], True), ("sqxtun", 0x12, 1, V_0_2, [0, 1, 2], True),
    ("shll", 0x13, 1, V_0_2, [], False),
    ("sqxtn", 0x14, 0, V_0_2, [0, 1, 2], True), ("uqxtn", 0x14, 1, V_0_2, [0, 1, 2], True),
]


# --- across lanes and scalar pairwise -------------------------------------

def across(opcode, u, size, q):
    base = 0x0e300800 | q << 30 | u << 29 | size << 22 | opcode << 12

    def make(rng):
        rd, rn, _ = registers(rng)
        return base | rn << 5 | rd
    return make


def scalar_addp(rng):
    rd, rn, _ = registers(rng)
    return 0x5ef1b800 | rn << 5 | rd


ACROSS = [("saddlv", 0x03, 0), ("uaddlv", 0x03, 1), ("smaxv", 0x0a, 0), ("umaxv", 0x0a, 1),
          ("sminv", 0x1a, 0), ("uminv", 0x1a, 1), ("addv", 0x1b, 0)]
ACROSS_ARRANGEMENTS = [(0, 0), (0, 1), (1, 0), (1, 1), (2, 1)]


def build(form_class):
    """The forms of this file as instances of the bench's Form."""
    forms = []

    def add(name, group, make, prepare):
        forms.append(form_class(name, group, make, None, dict(COVERAGE), 64, prepare=prepare,
                                states_per_word=STATES_PER_WORD))

    for name, opcode, u, arrangements, scalar_sizes in THREE_SAME:
        counts = opcode in (0x08, 0x09, 0x0a, 0x0b)
        group = "vector-saturating" if opcode in (0x01, 0x05, 0x08, 0x09, 0x0a, 0x0b, 0x16) else "vector-three-same"
        for size, q in arrangements:
            bits = 8 << size
            add("%s/%s" % (name, VECTOR_NAMES[size, q]), group, three_same(opcode, u, size, q, False),
                preparer(bits, bits if counts else None))
        for size in scalar_sizes:
            bits = 8 << size
            add("%s/%s" % (name, SCALAR_NAMES[size]), group, three_same(opcode, u, size, 1, True),
                preparer(bits, bits if counts else None))
    for name, u, size in BITWISE:
        for q in (0, 1):
            add("%s/%s" % (name, "16b" if q else "8b"), "vector-three-same", three_same(0x03, u, size, q, False),
                preparer(64))
    for name, opcode, u, right in SAME_WIDTH:
        for size, q in ALL_BUT_1D:
            bits = 8 << size
            add("%s/%s" % (name, VECTOR_NAMES[size, q]), "vector-shift-immediate",
                shift_immediate(opcode, u, bits, q, False, right), preparer(bits))
        add("%s/d" % name, "vector-shift-immediate", shift_immediate(opcode, u, 64, 1, True, right), preparer(64))
    for name, opcode, u, has_scalar in NARROWING:
        for size, q in SIZES_0_2:
            bits = 8 << size
            add("%s/%s" % (name, VECTOR_NAMES[size, q]), "vector-shift-immediate",
                shift_immediate(opcode, u, bits, q, False, True), preparer(2 * bits))
        for size in (range(3) if has_scalar else []):
            bits = 8 << size
            add("%s/%s" % (name, SCALAR_NAMES[size]), "vector-shift-immediate",
                shift_immediate(opcode, u, bits, 1, True, True), preparer(2 * bits))
    for name, u in (("sshll", 0), ("ushll", 1)):
        for size, q in SIZES_0_2:
            bits = 8 << size
            add("%s/%s" % (name, VECTOR_NAMES[size, q]), "vector-shift-immediate",
                shift_immediate(0x14, u, bits, q, False, False), preparer(bits))
    for cmode in range(16):
        for op in (0, 1):
            for q in (0, 1):
                if cmode == 0xf and op and not q:
                    continue  # FMOV (double) needs Q set
                add("%s/q%d" % (modified_immediate_name(cmode, op), q), "vector-modified-immediate",
                    modified_immediate(cmode, op, q), preparer(64))
    for name, opcode, u, arrangements, scalar_sizes, narrowing in TWO_REG:
        for size, q in arrangements:
            bits = 8 << size
            add("%s/%s" % (name, VECTOR_NAMES[size, q]), "vector-two-reg", two_reg(opcode, u, size, q, False),
                preparer(2 * bits if narrowing else bits))
        for size in scalar_sizes:
            bits = 8 << size
            add("%s/%s" % (name, SCALAR_NAMES[size]), "vector-two-reg", two_reg(opcode, u, size, 1, True),
                preparer(2 * bits if narrowing else bits))
    for name, opcode, u in ACROSS:
        for size, q in ACROSS_ARRANGEMENTS:
            add("%s/%s" % (name, VECTOR_NAMES[size, q]), "vector-across", across(opcode, u, size, q),
                preparer(8 << size))
    add("addp/d", "vector-across", scalar_addp, preparer(64))
    return forms
