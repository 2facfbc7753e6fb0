"""Every arrangement of the Advanced SIMD integer classes that is not
translated ends as the unhandled line, and every translated one does not.

The words of each class are enumerated over opcode, U, size (or immh), Q and
the scalar bit, with fixed registers; the tables below say which of them are
translated. Opcodes of the floating-point forms sharing these classes belong
to other groups and are left out. The translated arrangements are checked
for their values by the translator bench (tests/lifter/translate/bench).
"""
import unittest

import golden

shared = golden.translator()
REGISTERS = 0 | 1 << 5 | 2 << 16  # Rd 0, Rn 1, Rm 2
TWO_REGISTERS = 3 | 4 << 5  # Rd 3, Rn 4: the forms without Rm


def all_but_1d(size, q):
    return size < 3 or q == 1


# --- integer three-same -----------------------------------------------------

def three_same_translated(opcode, u, size, q, scalar):
    if scalar:
        if opcode in (0x06, 0x07, 0x10, 0x11, 0x08, 0x0a):
            return size == 3
        if opcode in (0x01, 0x05, 0x09, 0x0b):
            return True
        if opcode == 0x16:
            return size in (1, 2)
        return False
    if opcode == 0x03:
        return True
    if opcode in (0x06, 0x07, 0x10, 0x11, 0x01, 0x05, 0x08, 0x09, 0x0a, 0x0b):
        return all_but_1d(size, q)
    if opcode == 0x17:
        return u == 0 and all_but_1d(size, q)
    if opcode == 0x13:
        return u == 0 and size < 3
    if opcode == 0x16:
        return size in (1, 2)
    return size < 3


def three_same_words():
    for scalar in (0, 1):
        for q in ((1,) if scalar else (0, 1)):
            for u in (0, 1):
                for size in range(4):
                    for opcode in range(0x18):
                        word = ((0x5e200400 if scalar else 0x0e200400 | q << 30) | u << 29 | size << 22 |
                                opcode << 11 | REGISTERS)
                        yield word, three_same_translated(opcode, u, size, q, scalar)


# --- shift by immediate -----------------------------------------------------

def shift_translated(opcode, u, bits, q, scalar):
    if opcode in (0x00, 0x02, 0x04, 0x06, 0x0a) or (opcode == 0x08 and u):
        return bits == 64 if scalar else (bits < 64 or q == 1)
    if opcode in (0x10, 0x11) and not u:  # SHRN, RSHRN
        return not scalar and bits < 64
    if opcode in (0x10, 0x11, 0x12, 0x13):  # the saturating narrowing shifts
        return bits < 64
    if opcode == 0x14:
        return not scalar and bits < 64
    return False


def shift_words():
    for scalar in (0, 1):
        for q in ((1,) if scalar else (0, 1)):
            for u in (0, 1):
                for immh in range(1, 16):
                    bits = 64 if immh & 8 else 32 if immh & 4 else 16 if immh & 2 else 8
                    for opcode in range(32):
                        if opcode in (0x1c, 0x1f):  # fixed-point conversions
                            continue
                        word = ((0x5f000400 if scalar else 0x0f000400 | q << 30) | u << 29 | immh << 19 |
                                opcode << 11 | TWO_REGISTERS)
                        yield word, shift_translated(opcode, u, bits, q, scalar)


# --- modified immediate -----------------------------------------------------

def modified_immediate_words():
    for q in (0, 1):
        for op in (0, 1):
            for cmode in range(16):
                for o2 in (0, 1):
                    word = 0x0f000400 | q << 30 | op << 29 | 0x5 << 16 | cmode << 12 | o2 << 11 | 0xd << 5 | 3
                    yield word, not o2 and not (op and cmode == 0xf and not q)


# --- two-register miscellaneous ---------------------------------------------

def two_reg_translated(opcode, u, size, q, scalar):
    if scalar:
        if opcode == 0x07:
            return True
        if opcode in (0x08, 0x09, 0x0b) or (opcode == 0x0a and not u):
            return size == 3
        if opcode == 0x12:
            return u == 1 and size < 3
        if opcode == 0x14:
            return size < 3
        return False
    table = {
        0x00: size < (2 if u else 3),
        0x01: not u and size == 0,
        0x02: size < 3, 0x04: size < 3, 0x06: size < 3, 0x12: size < 3, 0x14: size < 3,
        0x05: size < 2 if u else size == 0,
        0x07: all_but_1d(size, q), 0x08: all_but_1d(size, q), 0x09: all_but_1d(size, q),
        0x0b: all_but_1d(size, q),
        0x0a: not u and all_but_1d(size, q),
        0x13: u == 1 and size < 3,
    }
    return table.get(opcode, False)


def two_reg_words():
    integer_opcodes = list(range(0x0c)) + list(range(0x10, 0x16))
    for scalar in (0, 1):
        for q in ((1,) if scalar else (0, 1)):
            for u in (0, 1):
                for size in range(4):
                    for opcode in integer_opcodes:
                        word = ((0x5e200800 if scalar else 0x0e200800 | q << 30) | u << 29 | size << 22 |
                                opcode << 12 | TWO_REGISTERS)
                        yield word, two_reg_translated(opcode, u, size, q, scalar)


# --- across lanes and scalar pairwise ---------------------------------------

def across_words():
    for q in (0, 1):
        for u in (0, 1):
            for size in range(4):
                for opcode in (0x03, 0x0a, 0x1a, 0x1b):
                    word = 0x0e300800 | q << 30 | u << 29 | size << 22 | opcode << 12 | TWO_REGISTERS
                    lanes_ok = size < 2 or (size == 2 and q == 1)
                    yield word, lanes_ok and not (opcode == 0x1b and u)
    for size in range(4):
        yield 0x5e31b800 | size << 22 | TWO_REGISTERS, size == 3


class RefusedArrangements(unittest.TestCase):
    def check(self, cases):
        cases = list(cases)
        got = shared.translate([(word, 0x2000) for word, _ in cases])
        self.assertEqual(len(got), len(cases))
        wrong = []
        for (word, translated), (lines, unhandled, result) in zip(cases, got):
            unhandled_line = "    dudori_unhandled(c,0x%08xU,g_module_base+0x2000ULL); if(c->halted) return;" % word
            if translated:
                ok = not unhandled and len(lines) == 1 and result
            else:
                ok = unhandled and lines == [unhandled_line] and result
            if not ok:
                wrong.append("0x%08x: expected %s, got %s" % (
                    word, "a translation" if translated else "the unhandled line", lines))
        self.assertFalse(wrong, "\n".join(wrong[:40]) + "\n(%d words)" % len(wrong))
        return cases

    def test_three_same(self):
        cases = self.check(three_same_words())
        self.assertGreater(sum(1 for _, t in cases if not t), 200)

    def test_shift_by_immediate(self):
        self.check(shift_words())

    def test_modified_immediate(self):
        self.check(modified_immediate_words())

    def test_two_register(self):
        self.check(two_reg_words())

    def test_across_lanes(self):
        self.check(across_words())


if __name__ == "__main__":
    unittest.main()
