"""The register state record the bench loads before a word and dumps after it.

Layout (800 bytes, little-endian 64-bit fields): X0-X30 at 0, SP at 248, NZCV
(bits 31-28) at 256, FPCR at 264, FPSR at 272, a check field at 280 (the host
side stores its four flag bytes there; the guest leaves it 0), V0-V31 at 288
as low and high halves, TPIDR_EL0 at 800 (loaded before the word; the dump
keeps the value loaded), a zero field at 808, and the memory window at 816:
WINDOW_BYTES bytes that the guest sees at WINDOW_ADDRESS, loaded before the
word and dumped after it.
"""
import struct

SP, NZCV, FPCR, FPSR, FLAG_BYTES, V0 = 31, 32, 33, 34, 35, 36
TPIDR, PAD, MEMORY = 100, 101, 102
WINDOW_ADDRESS = 0x4000000000  # far above the program, whose dump area grows with the cases
WINDOW_BYTES = 256
FIELDS = MEMORY + WINDOW_BYTES // 8  # 64-bit words in a record
SIZE = FIELDS * 8

# Control bits a random state may set: FPCR AHP, DN, FZ, RMode; FPSR IOC, DZC,
# OFC, UFC, IXC, IDC and QC.
FPCR_BITS = 0x07C00000
FPSR_BITS = 0x0800009F

MASK64 = (1 << 64) - 1
INT64_MIN = 1 << 63
INT64_MAX = INT64_MIN - 1
INT32_MIN_SX = 0xFFFFFFFF80000000

# Values that sit at the edges of 32- and 64-bit arithmetic.
EDGE_VALUES = [
    0, 1, 2, MASK64, MASK64 - 1, INT64_MIN, INT64_MAX, INT64_MIN + 1,
    0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 0x100000000, INT32_MIN_SX,
    0xFFFFFFFF7FFFFFFF, 0x00000000FFFFFFFF, 0xFFFFFFFF00000000, 0x8000000080000000,
    31, 32, 33, 63, 64, 65, 127, 128, 255,
]


def field_name(index):
    if index < 31:
        return "x%d" % index
    if index >= MEMORY:
        return "mem+0x%02x" % ((index - MEMORY) * 8)
    if index == TPIDR:
        return "tpidr"
    if index == PAD:
        return "pad"
    if index >= V0:
        lane = index - V0
        return "v%d.%s" % (lane // 2, "lo" if lane % 2 == 0 else "hi")
    return {SP: "sp", NZCV: "nzcv", FPCR: "fpcr", FPSR: "fpsr", FLAG_BYTES: "flag bytes"}[index]


def random_value(rng):
    """A register value: mostly random bits, often an edge or a small number."""
    pick = rng.random()
    if pick < 0.5:
        return rng.getrandbits(64)
    if pick < 0.75:
        return rng.choice(EDGE_VALUES)
    if pick < 0.9:
        return rng.randrange(0, 300)
    return (-rng.randrange(1, 300)) & MASK64


def random_state(rng):
    """One state as a list of FIELDS integers."""
    fields = [random_value(rng) for _ in range(31)]
    fields.append(rng.getrandbits(64) if rng.random() < 0.7 else random_value(rng))  # SP
    fields.append(rng.getrandbits(4) << 28)
    fields.append(rng.getrandbits(64) & FPCR_BITS)
    fields.append(rng.getrandbits(64) & FPSR_BITS)
    fields.append(0)
    fields.extend(rng.getrandbits(64) for _ in range(64))
    fields.append(random_value(rng))  # TPIDR_EL0
    fields.append(0)
    fields.extend(rng.getrandbits(64) for _ in range(WINDOW_BYTES // 8))
    return fields


def pack(fields):
    return struct.pack("<%dQ" % FIELDS, *fields)


def unpack(data, index):
    return list(struct.unpack_from("<%dQ" % FIELDS, data, index * SIZE))
