"""Load/store and system forms of the bench.

Every access lands in the memory window of the state record (state.py): each
form's `prepare` sets the base register (and the index register) of a drawn
word so that the effective address falls inside the window, aligned where
the architecture asks for it. Encodings whose result the architecture leaves
open (a write-back base that is also a loaded or stored register, a load pair
into one register, a store-exclusive status register that is also a source)
are not drawn; the exact-text tests cover what the translator does with them.

Exclusive stores run after a prefix word on both sides: a load-exclusive of
the same address (the store succeeds) or CLREX (it fails). A write of
TPIDR_EL0 is followed by a read of it into a register, which the dump shows.
"""
import state
from state import MASK64, WINDOW_ADDRESS, WINDOW_BYTES

CLREX = 0xd503305f
MRS_TPIDR = 0xd53bd040  # mrs xt, tpidr_el0
A57 = "cortex-a57"  # DC ZVA zeroes 64 bytes on the guest's CPU


def reg(rng, allow_31=True, avoid=()):
    while True:
        n = 31 if allow_31 and rng.random() < 0.12 else rng.randrange(31)
        if n not in avoid:
            return n


def sign_extend(value, bits):
    sign = 1 << (bits - 1)
    return (value ^ sign) - sign


def set_reg(fields, n, value):
    """Register n of the state; 31 is the stack pointer here (a base)."""
    fields[state.SP if n == 31 else n] = value & MASK64


def pick_address(rng, span, align=1):
    """An address whose span bytes lie in the window, a multiple of align."""
    if align == 1 and rng.random() < 0.5:
        align = min(span, 8)  # natural alignment half of the time
    slots = (WINDOW_BYTES - span) // align + 1
    return WINDOW_ADDRESS + rng.randrange(slots) * align


def fields_of(word):
    return word & 31, (word >> 5) & 31, (word >> 10) & 31, (word >> 16) & 31


# Single register: (size, opc) pairs by kind of access.
STORES = [(s, 0) for s in range(4)]
LOADS = [(s, 1) for s in range(4)]
SIGNED = [(0, 2), (0, 3), (1, 2), (1, 3), (2, 2)]


def unsigned_offset(accesses):
    def make(rng):
        size, opc = rng.choice(accesses)
        rt, rn = reg(rng), reg(rng)
        imm12 = rng.choice([0, 1, 4095, rng.getrandbits(12)])
        return size << 30 | 0x39000000 | opc << 22 | imm12 << 10 | rn << 5 | rt

    def prepare(rng, word, fields):
        size, rn = word >> 30, (word >> 5) & 31
        offset = ((word >> 10) & 0xfff) << size
        set_reg(fields, rn, pick_address(rng, 1 << size) - offset)
    return make, prepare


def indexed(accesses, kind):
    """Unscaled (0), post-indexed (1), unprivileged (2), pre-indexed (3)."""
    write_back = kind in (1, 3)

    def make(rng):
        size, opc = rng.choice(accesses)
        rn = reg(rng)
        # A written-back base may not be the transfer register.
        rt = reg(rng, avoid=(rn,) if write_back and rn != 31 else ())
        imm9 = rng.choice([0, 1, 0x1ff, 0x100, 0xff, rng.getrandbits(9)])
        return size << 30 | 0x38000000 | opc << 22 | imm9 << 12 | kind << 10 | rn << 5 | rt

    def prepare(rng, word, fields):
        size, rn = word >> 30, (word >> 5) & 31
        offset = 0 if kind == 1 else sign_extend((word >> 12) & 0x1ff, 9)
        set_reg(fields, rn, pick_address(rng, 1 << size) - offset)
    return make, prepare


def extend_index(value, option, shift):
    if option == 2:
        value &= 0xffffffff
    elif option == 6:
        value = sign_extend(value & 0xffffffff, 32)
    return (value << shift) & MASK64


def register_offset(accesses):
    def make(rng):
        size, opc = rng.choice(accesses)
        rt, rn = reg(rng), reg(rng)
        rm = reg(rng, avoid=(rn,))
        option = rng.choice([2, 3, 6, 7])
        return (size << 30 | 0x38200800 | opc << 22 | rm << 16 | option << 13 |
                rng.getrandbits(1) << 12 | rn << 5 | rt)

    def prepare(rng, word, fields):
        size, rn, rm = word >> 30, (word >> 5) & 31, (word >> 16) & 31
        option, scaled = (word >> 13) & 7, (word >> 12) & 1
        index = 0
        if rm != 31:
            value = rng.choice([rng.getrandbits(64), rng.randrange(-64, 64) & MASK64,
                                rng.getrandbits(32) << 32 | rng.randrange(64)])
            fields[rm] = value
            index = extend_index(value, option, size if scaled else 0)
        set_reg(fields, rn, pick_address(rng, 1 << size) - index)
    return make, prepare


def literal(opc):
    """Loads from the words around the instruction itself."""
    def make(rng):
        imm19 = rng.randrange(-8, 9) & 0x7ffff
        return opc << 30 | 0x18000000 | imm19 << 5 | reg(rng)
    return make, None


def pair(load, kind):
    """LDP/STP of W or X registers; kind 0 is LDNP/STNP."""
    write_back = kind in (1, 3)

    def make(rng):
        rn = reg(rng)
        avoid = (rn,) if write_back and rn != 31 else ()
        rt = reg(rng, avoid=avoid)
        rt2 = reg(rng, avoid=avoid + ((rt,) if load else ()))
        opc = rng.choice([0, 2])
        imm7 = rng.choice([0, 1, 0x7f, 0x40, rng.getrandbits(7)])
        return (opc << 30 | 0x28000000 | kind << 23 | load << 22 | imm7 << 15 | rt2 << 10 |
                rn << 5 | rt)

    def prepare(rng, word, fields):
        scale = 8 if word >> 31 else 4
        rn = (word >> 5) & 31
        offset = 0 if kind == 1 else sign_extend((word >> 15) & 0x7f, 7) * scale
        set_reg(fields, rn, pick_address(rng, 2 * scale) - offset)
    return make, prepare


def load_pair_signed_word(kind):
    def make(rng):
        rn = reg(rng)
        avoid = (rn,) if kind != 2 and rn != 31 else ()
        rt = reg(rng, avoid=avoid)
        rt2 = reg(rng, avoid=avoid + (rt,))
        imm7 = rng.choice([0, 0x7f, 0x40, rng.getrandbits(7)])
        return 0x68400000 | kind << 23 | imm7 << 15 | rt2 << 10 | rn << 5 | rt

    def prepare(rng, word, fields):
        rn = (word >> 5) & 31
        offset = 0 if kind == 1 else sign_extend((word >> 15) & 0x7f, 7) * 4
        set_reg(fields, rn, pick_address(rng, 8) - offset)
    return make, prepare


def exclusive_word(size, o2, load, o1, rs, o0, rt2, rn, rt):
    return (size << 30 | 0x08000000 | o2 << 23 | load << 22 | o1 << 21 | rs << 16 | o0 << 15 |
            rt2 << 10 | rn << 5 | rt)


def exclusive_prepare(pair_form):
    def prepare(rng, word, fields):
        size, rn = word >> 30, (word >> 5) & 31
        span = (2 if pair_form else 1) << size
        set_reg(fields, rn, pick_address(rng, span, align=span))
    return prepare


def load_exclusive(pair_form):
    def make(rng):
        rn = reg(rng)
        if pair_form:
            rt = reg(rng)
            rt2 = reg(rng, avoid=(rt,))
            return exclusive_word(rng.choice([2, 3]), 0, 1, 1, 31, rng.getrandbits(1), rt2, rn, rt)
        return exclusive_word(rng.randrange(4), 0, 1, 0, 31, rng.getrandbits(1), 31, rn, reg(rng))
    return make, exclusive_prepare(pair_form)


def store_exclusive(pair_form):
    def make(rng):
        rn = reg(rng)
        rt = reg(rng)
        rt2 = reg(rng) if pair_form else 31
        rs = reg(rng, avoid=(rt, rt2, rn) if pair_form else (rt, rn))
        size = rng.choice([2, 3]) if pair_form else rng.randrange(4)
        return exclusive_word(size, 0, 0, int(pair_form), rs, rng.getrandbits(1), rt2, rn, rt)
    return make, exclusive_prepare(pair_form)


def store_exclusive_prefix(pair_form):
    """A load-exclusive of the same address (success) or CLREX (failure)."""
    def around(rng, word):
        if rng.random() < 0.25:
            return [CLREX], []
        size, rn, rt2, rs = word >> 30, (word >> 5) & 31, (word >> 10) & 31, (word >> 16) & 31
        if not pair_form:
            return [exclusive_word(size, 0, 1, 0, 31, rng.getrandbits(1), 31, rn, 31)], []
        # The pair prefix loads two registers the store does not read.
        busy = (word & 31, rt2, rn, rs)
        first = reg(rng, allow_31=False, avoid=busy)
        second = reg(rng, allow_31=False, avoid=busy + (first,))
        return [exclusive_word(size, 0, 1, 1, 31, rng.getrandbits(1), second, rn, first)], []
    return around


def acquire_release(load):
    def make(rng):
        return exclusive_word(rng.randrange(4), 1, load, 0, 31, 1, 31, reg(rng), reg(rng))
    return make, exclusive_prepare(False)


def system_register(base, write, mask=MASK64):
    """MRS or MSR of one register; MSR sources are drawn within mask."""
    def make(rng):
        return base | reg(rng)

    def prepare(rng, word, fields):
        rt = word & 31
        if write and rt != 31:
            fields[rt] = fields[rt] & mask
    return make, prepare if mask != MASK64 else None


def tpidr_read_back(rng, word):
    return [], [MRS_TPIDR | reg(rng, allow_31=False)]


def dc_zva():
    def make(rng):
        return 0xd50b7420 | reg(rng, allow_31=False)

    def prepare(rng, word, fields):
        fields[word & 31] = pick_address(rng, 1)
    return make, prepare


def hint(rng):
    while True:
        crm_op2 = rng.randrange(128)
        if crm_op2 != 3:  # WFI would wait for an interrupt
            return 0xd503201f | crm_op2 << 5


def barrier(rng):
    return 0xd503301f | rng.getrandbits(4) << 8 | rng.choice([2, 4, 5]) << 5


def prefetch(rng):
    prfop = rng.getrandbits(5)
    which = rng.randrange(4)
    if which == 0:
        return 0xf9800000 | rng.getrandbits(12) << 10 | reg(rng) << 5 | prfop
    if which == 1:
        return 0xf8800000 | rng.getrandbits(9) << 12 | reg(rng) << 5 | prfop
    if which == 2:
        return (0xf8a00800 | reg(rng) << 16 | rng.choice([2, 3, 6, 7]) << 13 |
                rng.getrandbits(1) << 12 | reg(rng) << 5 | prfop)
    return 0xd8000000 | rng.getrandbits(19) << 5 | prfop


def build(form_class):
    """The forms of this file as instances of the bench's Form."""
    forms = []

    def add(name, group, made, width=64, **extra):
        make, prepare = made if isinstance(made, tuple) else (made, None)
        forms.append(form_class(name, group, make, None, {}, width, prepare=prepare, **extra))

    for kind_name, accesses in (("str", STORES), ("ldr", LOADS), ("ldrs", SIGNED)):
        add(kind_name + "-uimm", "load-store", unsigned_offset(accesses))
        for mode, kind in (("unscaled", 0), ("post", 1), ("unpriv", 2), ("pre", 3)):
            add("%s-%s" % (kind_name, mode), "load-store", indexed(accesses, kind))
        add(kind_name + "-reg", "load-store", register_offset(accesses))
    for name, opc in (("ldr-literal/32", 0), ("ldr-literal/64", 1), ("ldrsw-literal", 2)):
        add(name, "load-store", literal(opc))
    for load, op in ((0, "stp"), (1, "ldp")):
        for mode, kind in (("nt", 0), ("post", 1), ("offset", 2), ("pre", 3)):
            add("%s-%s" % (op, mode), "load-store-pair", pair(load, kind))
    for mode, kind in (("post", 1), ("offset", 2), ("pre", 3)):
        add("ldpsw-" + mode, "load-store-pair", load_pair_signed_word(kind))
    add("ldxr", "exclusive", load_exclusive(False))
    add("ldxp", "exclusive", load_exclusive(True))
    add("stxr", "exclusive", store_exclusive(False), around=store_exclusive_prefix(False))
    add("stxp", "exclusive", store_exclusive(True), around=store_exclusive_prefix(True))
    add("ldar", "exclusive", acquire_release(1))
    add("stlr", "exclusive", acquire_release(0))
    for name, base, write, mask in (
            ("mrs-nzcv", 0xd53b4200, False, MASK64), ("msr-nzcv", 0xd51b4200, True, MASK64),
            ("mrs-fpcr", 0xd53b4400, False, MASK64), ("msr-fpcr", 0xd51b4400, True, state.FPCR_BITS),
            ("mrs-fpsr", 0xd53b4420, False, MASK64), ("msr-fpsr", 0xd51b4420, True, state.FPSR_BITS),
            ("mrs-tpidr", 0xd53bd040, False, MASK64)):
        add(name, "system", system_register(base, write, mask))
    add("msr-tpidr", "system", system_register(0xd51bd040, True), around=tpidr_read_back)
    add("dc-zva", "system", dc_zva(), qemu_cpu=A57)
    add("hint", "system", hint)
    add("barrier", "system", barrier)
    add("prefetch", "system", prefetch)
    return forms
