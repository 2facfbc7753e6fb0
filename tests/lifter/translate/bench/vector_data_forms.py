"""Advanced SIMD forms of the bench that widen, narrow, take an element or
move lanes, and the cryptographic forms: three-different (every accepted
opcode, U, size and Q, and the 64-bit PMULL), integer by element (every
index and element register), the copy group (DUP, INS, SMOV, UMOV, scalar
DUP), UZP/TRN/ZIP, EXT, TBL/TBX with one to four table registers, and
AES, SHA-1 and SHA-256.

Lanes come from vector_forms.py's preparer (edges of the lane width for a
share of the states, FPSR.QC preset to 0 or 1). Table lookups get index
bytes around the table size, so that in-range and out-of-range bytes mix.
"""
import state
from vector_forms import COVERAGE, STATES_PER_WORD, VECTOR_NAMES, fill_edges, preparer, registers

SIZES_0_2 = [(s, q) for s in range(3) for q in (0, 1)]

# name, opcode (bits 15-12), U, lanes twice as wide in Vn (and Vm)
THREE_DIFFERENT = [
    ("saddl", 0, 0, False), ("uaddl", 0, 1, False), ("saddw", 1, 0, True), ("uaddw", 1, 1, True),
    ("ssubl", 2, 0, False), ("usubl", 2, 1, False), ("ssubw", 3, 0, True), ("usubw", 3, 1, True),
    ("addhn", 4, 0, True), ("raddhn", 4, 1, True), ("sabal", 5, 0, False), ("uabal", 5, 1, False),
    ("subhn", 6, 0, True), ("rsubhn", 6, 1, True), ("sabdl", 7, 0, False), ("uabdl", 7, 1, False),
    ("smlal", 8, 0, False), ("umlal", 8, 1, False), ("smlsl", 10, 0, False), ("umlsl", 10, 1, False),
    ("smull", 12, 0, False), ("umull", 12, 1, False),
]


def three_different(opcode, u, size, q):
    base = 0x0e200000 | q << 30 | u << 29 | size << 22 | opcode << 12

    def make(rng):
        rd, rn, rm = registers(rng)
        return base | rm << 16 | rn << 5 | rd
    return make


# name, opcode, U, scalar form too
BY_ELEMENT = [
    ("mla-elem", 0, 1, False), ("mls-elem", 4, 1, False), ("mul-elem", 8, 0, False),
    ("smlal-elem", 2, 0, False), ("umlal-elem", 2, 1, False), ("smlsl-elem", 6, 0, False),
    ("umlsl-elem", 6, 1, False), ("smull-elem", 10, 0, False), ("umull-elem", 10, 1, False),
    ("sqdmulh-elem", 12, 0, True), ("sqrdmulh-elem", 13, 0, True),
]


def by_element(opcode, u, size, q, scalar):
    base = (0x5f000000 if scalar else 0x0f000000 | q << 30) | u << 29 | size << 22 | opcode << 12

    def make(rng):
        rd, rn, rm = registers(rng)
        if size == 1:
            rm &= 15  # V0-V15 only; M is the low bit of the index
        return base | rng.getrandbits(1) << 11 | rng.getrandbits(1) << 21 | rm << 16 | rn << 5 | rd
    return make


def element_preparer(bits):
    """Edge lanes everywhere, and often the most negative value in the
    element register, which saturates SQDMULH with a negative lane."""
    edges = preparer(bits)

    def prepare(rng, word, fields):
        edges(rng, word, fields)
        if rng.random() < 0.3:
            rm = (word >> 16) & (15 if bits == 16 else 31)
            sign = 1 << (bits - 1)
            fill_edges(rng, fields, rm, bits)
            lanes = 128 // bits
            value = sum(sign << (i * bits) for i in range(lanes))
            fields[state.V0 + 2 * rm] = value & (2**64 - 1)
            fields[state.V0 + 2 * rm + 1] = value >> 64
    return prepare


def copy(imm4, op, q, scalar, general_source=False, general_destination=False):
    base = (0x5e000400 if scalar else 0x0e000400 | q << 30) | op << 29 | imm4 << 11

    def make(rng):
        rd, rn, _ = registers(rng)
        if general_destination:
            rd = rng.randrange(31)
        elif general_source and rng.random() < 0.1:
            rn = 31  # the zero register
        size = rng.randrange(4)
        if general_destination:
            # SMOV: B, H (and S into X); UMOV: B, H, S into W, D into X.
            size = rng.randrange(2 + q) if imm4 == 5 else (3 if q else rng.randrange(3))
        imm5 = (rng.getrandbits(4 - size) << (size + 1) | 1 << size) & 31
        if op:  # INS (element): the source index in imm4
            return base & ~(15 << 11) | imm5 << 16 | (rng.getrandbits(4) << 11) | rn << 5 | rd
        return base | imm5 << 16 | rn << 5 | rd
    return make


PERMUTES = [("uzp1", 1), ("trn1", 2), ("zip1", 3), ("uzp2", 5), ("trn2", 6), ("zip2", 7)]


def permute(opcode, size, q):
    base = 0x0e000800 | q << 30 | size << 22 | opcode << 12

    def make(rng):
        rd, rn, rm = registers(rng)
        return base | rm << 16 | rn << 5 | rd
    return make


def extract(q):
    def make(rng):
        rd, rn, rm = registers(rng)
        return 0x2e000000 | q << 30 | rm << 16 | rng.randrange(16 if q else 8) << 11 | rn << 5 | rd
    return make


def table(length, extension, q):
    base = 0x0e000000 | q << 30 | (length - 1) << 13 | extension << 12

    def make(rng):
        rd, rn, rm = registers(rng)
        return base | rm << 16 | rn << 5 | rd

    def prepare(rng, word, fields):
        rm = (word >> 16) & 31
        size = 16 * length
        lanes = [rng.choice([rng.randrange(size), rng.randrange(256), size - 1, size, size + 1, 255, 0])
                 for _ in range(16)]
        value = sum(b << (8 * i) for i, b in enumerate(lanes))
        fields[state.V0 + 2 * rm] = value & (2**64 - 1)
        fields[state.V0 + 2 * rm + 1] = value >> 64
    return make, prepare


# name, word without registers, uses Rm
CRYPTO = [
    ("aese", 0x4e284800, False), ("aesd", 0x4e285800, False), ("aesmc", 0x4e286800, False),
    ("aesimc", 0x4e287800, False),
    ("sha1c", 0x5e000000, True), ("sha1p", 0x5e001000, True), ("sha1m", 0x5e002000, True),
    ("sha1su0", 0x5e003000, True), ("sha256h", 0x5e004000, True), ("sha256h2", 0x5e005000, True),
    ("sha256su1", 0x5e006000, True),
    ("sha1h", 0x5e280800, False), ("sha1su1", 0x5e281800, False), ("sha256su0", 0x5e282800, False),
]


def crypto(base, uses_rm):
    def make(rng):
        rd, rn, rm = registers(rng)
        return base | (rm << 16 if uses_rm else 0) | rn << 5 | rd
    return make


def build(form_class):
    """The forms of this file as instances of the bench's Form."""
    forms = []

    def add(name, group, made, prepare=None):
        make, made_prepare = made if isinstance(made, tuple) else (made, None)
        forms.append(form_class(name, group, make, None, dict(COVERAGE), 64, prepare=made_prepare or prepare,
                                states_per_word=STATES_PER_WORD))

    for name, opcode, u, wide in THREE_DIFFERENT:
        for size, q in SIZES_0_2:
            bits = 8 << size
            add("%s%s/%s" % (name, "2" if q else "", VECTOR_NAMES[size, q]), "vector-three-different",
                three_different(opcode, u, size, q), preparer(2 * bits if wide else bits))
    for q in (0, 1):
        add("pmull%s/1q" % ("2" if q else ""), "vector-three-different", three_different(14, 0, 3, q), preparer(64))
    for name, opcode, u, has_scalar in BY_ELEMENT:
        for size in (1, 2):
            bits = 8 << size
            for q in (0, 1):
                add("%s/%s" % (name, VECTOR_NAMES[size, q]), "vector-by-element",
                    by_element(opcode, u, size, q, False), element_preparer(bits))
            if has_scalar:
                add("%s/%s" % (name, "hs"[size - 1]), "vector-by-element", by_element(opcode, u, size, 1, True),
                    element_preparer(bits))
    for q in (0, 1):
        suffix = "/q%d" % q
        add("dup-elem" + suffix, "vector-permute", copy(0, 0, q, False), preparer(8))
        add("dup-general" + suffix, "vector-permute", copy(1, 0, q, False, general_source=True), preparer(8))
        add("smov" + suffix, "vector-permute", copy(5, 0, q, False, general_destination=True), preparer(8))
        add("umov" + suffix, "vector-permute", copy(7, 0, q, False, general_destination=True), preparer(8))
        add("ext" + suffix, "vector-permute", extract(q), preparer(8))
        for length in range(1, 5):
            for extension, name in ((0, "tbl"), (1, "tbx")):
                add("%s%d%s" % (name, length, suffix), "vector-permute", table(length, extension, q))
    add("ins-general", "vector-permute", copy(3, 0, 1, False, general_source=True), preparer(8))
    add("ins-elem", "vector-permute", copy(0, 1, 1, False), preparer(8))
    add("dup-scalar", "vector-permute", copy(0, 0, 1, True), preparer(8))
    for name, opcode in PERMUTES:
        for size in range(4):
            for q in (0, 1) if size < 3 else (1,):
                add("%s/%s" % (name, VECTOR_NAMES[size, q]), "vector-permute", permute(opcode, size, q),
                    preparer(8 << size))
    for name, base, uses_rm in CRYPTO:
        add(name, "vector-crypto", crypto(base, uses_rm), preparer(32))
    return forms
