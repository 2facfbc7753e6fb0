"""SIMD&FP load/store forms of the bench: single B/H/S/D/Q registers in every
addressing form, S/D/Q pairs, LD1-LD4/ST1-ST4 of multiple structures and of
single lanes, and LD1R-LD4R, without offset and post-indexed by an immediate
or a register.

As for the general-register forms (memory_forms.py), each form's `prepare`
points the base register into the state's memory window so that every byte
the word moves lies inside it; register lists start anywhere and wrap from
V31 to V0. Encodings whose result the architecture leaves open (a load pair
into one register) are not drawn.
"""
from memory_forms import extend_index, pick_address, reg, set_reg, sign_extend

# The states vary the base address and the memory: a word needs several, and
# fewer words keep the generated program small.
STATES_PER_WORD = 10

# Single-register widths: name -> (size, opc bit 1, bytes).
WIDTHS = {"b": (0, 0, 1), "h": (1, 0, 2), "s": (2, 0, 4), "d": (3, 0, 8), "q": (0, 1, 16)}


def single_word(width, load, base):
    size, high, _ = WIDTHS[width]
    return size << 30 | base | high << 23 | load << 22


def unsigned_offset(width, load):
    nbytes = WIDTHS[width][2]

    def make(rng):
        imm12 = rng.choice([0, 1, 4095, rng.getrandbits(12)])
        return single_word(width, load, 0x3d000000) | imm12 << 10 | reg(rng) << 5 | rng.randrange(32)

    def prepare(rng, word, fields):
        offset = ((word >> 10) & 0xfff) * nbytes
        set_reg(fields, (word >> 5) & 31, pick_address(rng, nbytes) - offset)
    return make, prepare


def indexed(width, load, kind):
    """Unscaled (0), post-indexed (1) and pre-indexed (3)."""
    nbytes = WIDTHS[width][2]

    def make(rng):
        imm9 = rng.choice([0, 1, 0x1ff, 0x100, 0xff, 0xf0, 0x10, rng.getrandbits(9)])
        return (single_word(width, load, 0x3c000000) | imm9 << 12 | kind << 10 | reg(rng) << 5 |
                rng.randrange(32))

    def prepare(rng, word, fields):
        offset = 0 if kind == 1 else sign_extend((word >> 12) & 0x1ff, 9)
        set_reg(fields, (word >> 5) & 31, pick_address(rng, nbytes) - offset)
    return make, prepare


def register_offset(width, load):
    nbytes = WIDTHS[width][2]
    shift = nbytes.bit_length() - 1

    def make(rng):
        rn = reg(rng)
        rm = reg(rng, avoid=(rn,))
        return (single_word(width, load, 0x3c200800) | rm << 16 | rng.choice([2, 3, 6, 7]) << 13 |
                rng.getrandbits(1) << 12 | rn << 5 | rng.randrange(32))

    def prepare(rng, word, fields):
        rn, rm = (word >> 5) & 31, (word >> 16) & 31
        option, scaled = (word >> 13) & 7, (word >> 12) & 1
        index = 0
        if rm != 31:
            value = rng.choice([rng.getrandbits(64), rng.randrange(-64, 64) & (2**64 - 1),
                                rng.getrandbits(32) << 32 | rng.randrange(64)])
            fields[rm] = value
            index = extend_index(value, option, shift if scaled else 0)
        set_reg(fields, rn, pick_address(rng, nbytes) - index)
    return make, prepare


def literal(opc):
    def make(rng):
        imm19 = rng.randrange(-8, 9) & 0x7ffff
        return opc << 30 | 0x1c000000 | imm19 << 5 | rng.randrange(32)
    return make, None


def pair(opc, load, kind):
    """LDP/STP of S (opc 0), D (1) or Q (2) registers."""
    nbytes = 4 << opc

    def make(rng):
        rt = rng.randrange(32)
        rt2 = rng.randrange(32)
        while load and rt2 == rt:
            rt2 = rng.randrange(32)
        imm7 = rng.choice([0, 1, 0x7f, 0x40, rng.getrandbits(7)])
        return (opc << 30 | 0x2c000000 | kind << 23 | load << 22 | imm7 << 15 | rt2 << 10 |
                reg(rng) << 5 | rt)

    def prepare(rng, word, fields):
        offset = 0 if kind == 1 else sign_extend((word >> 15) & 0x7f, 7) * nbytes
        set_reg(fields, (word >> 5) & 31, pick_address(rng, 2 * nbytes) - offset)
    return make, prepare


# Multiple structures: opcode -> (name, registers, interleaved).
MULTIPLE = {0: ("4", 4, True), 2: ("1x4", 4, False), 4: ("3", 3, True), 6: ("1x3", 3, False),
            7: ("1", 1, False), 8: ("2", 2, True), 10: ("1x2", 2, False)}


def post_register(rng, rn):
    """Rm of a post-indexed form: 31 (the immediate form) or a register."""
    return 31 if rng.random() < 0.5 else reg(rng, allow_31=False, avoid=(rn,))


def multiple(opcode, load, post):
    _, registers, interleaved = MULTIPLE[opcode]

    def make(rng):
        q = rng.getrandbits(1)
        size = rng.randrange(3 if interleaved and not q else 4)
        rn = reg(rng)
        rm = post_register(rng, rn) if post else 0
        return (q << 30 | 0x0c000000 | post << 23 | load << 22 | rm << 16 | opcode << 12 | size << 10 |
                rn << 5 | rng.randrange(32))

    def prepare(rng, word, fields):
        span = registers * (16 if (word >> 30) & 1 else 8)
        set_reg(fields, (word >> 5) & 31, pick_address(rng, span))
    return make, prepare


def single(kind, load, selem, post):
    """One lane of 1 to 4 registers; kind "b", "h", "s", "d" or "r" (replicate)."""
    nbytes = {"b": 1, "h": 2, "s": 4, "d": 8}.get(kind)

    def make(rng):
        q, s = rng.getrandbits(1), rng.getrandbits(1)
        high, r = (selem - 1) >> 1, (selem - 1) & 1
        if kind == "b":
            opcode, size = high, rng.randrange(4)
        elif kind == "h":
            opcode, size = 2 | high, rng.randrange(2) << 1
        elif kind == "s":
            opcode, size = 4 | high, 0
        elif kind == "d":
            opcode, size, s = 4 | high, 1, 0
        else:
            opcode, size, s = 6 | high, rng.randrange(4), 0
        rn = reg(rng)
        rm = post_register(rng, rn) if post else 0
        return (q << 30 | 0x0d000000 | post << 23 | load << 22 | r << 21 | rm << 16 | opcode << 13 |
                s << 12 | size << 10 | rn << 5 | rng.randrange(32))

    def prepare(rng, word, fields):
        element = nbytes or 1 << ((word >> 10) & 3)
        set_reg(fields, (word >> 5) & 31, pick_address(rng, selem * element))
    return make, prepare


def build(form_class):
    """The forms of this file as instances of the bench's Form."""
    forms = []

    def add(name, group, made):
        make, prepare = made
        forms.append(form_class(name, group, make, None, {}, 64, prepare=prepare, states_per_word=STATES_PER_WORD))

    for width in WIDTHS:
        for load, op in ((0, "str"), (1, "ldr")):
            add("%s-%s-uimm" % (op, width), "simd-load-store", unsigned_offset(width, load))
            for mode, kind in (("unscaled", 0), ("post", 1), ("pre", 3)):
                add("%s-%s-%s" % (op, width, mode), "simd-load-store", indexed(width, load, kind))
            add("%s-%s-reg" % (op, width), "simd-load-store", register_offset(width, load))
    for opc, width in enumerate("sdq"):
        add("ldr-%s-literal" % width, "simd-load-store", literal(opc))
        for load, op in ((0, "stp"), (1, "ldp")):
            for mode, kind in (("post", 1), ("offset", 2), ("pre", 3)):
                add("%s-%s-%s" % (op, width, mode), "simd-load-store-pair", pair(opc, load, kind))
    for opcode, (name, _, _) in MULTIPLE.items():
        for load, op in ((0, "st"), (1, "ld")):
            for post in (0, 1):
                add("%s%s%s" % (op, name, "-post" if post else ""), "simd-structure", multiple(opcode, load, post))
    for kind in "bhsdr":
        for selem in range(1, 5):
            for load, op in ((0, "st"), (1, "ld")):
                if kind == "r" and not load:
                    continue
                for post in (0, 1):
                    name = "%s%d%s-%s%s" % (op, selem, "r" if kind == "r" else "", kind if kind != "r" else "all",
                                            "-post" if post else "")
                    add(name, "simd-structure", single(kind, load, selem, post))
    return forms
