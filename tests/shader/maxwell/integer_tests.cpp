// Integer arithmetic forms against host references of their documented
// semantics, with the condition flags, the edge cases and failure texts.
#include <bit>
#include <optional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "instruction_fixture.h"

namespace {
using namespace Shader::Maxwell;
using namespace Shader::Maxwell::Test;

struct Flags {
    bool zero;
    bool sign;
    bool carry;
    bool overflow;
    bool operator==(const Flags&) const = default;
};

Flags FlagsOf(const MachineState& state) {
    return {state.zero, state.sign, state.carry, state.overflow};
}

// Reference flags of a 32-bit add. Carry comes from the unsigned 64-bit sum, overflow from a
// signed 64-bit sum that differs from the wrapped result. 0xffffffff + 1 sets zero and carry but
// not overflow; 0x7fffffff + 1 sets sign and overflow but not carry.
Flags AddFlags(u32 a, u32 b) {
    const u32 r{a + b};
    const s64 wide{s64{static_cast<s32>(a)} + s64{static_cast<s32>(b)}};
    return {r == 0, (r >> 31) != 0, u64{a} + u64{b} > 0xffffffffULL,
            wide != static_cast<s32>(r)};
}

// Flags preset to a pattern no rule produces alone, so untouched flags show.
MachineState Operands(u32 a, u32 b, u32 c = 0) {
    MachineState state;
    state.regs[RA] = a;
    state.regs[RB] = b;
    state.regs[RC] = c;
    state.zero = true;
    state.sign = false;
    state.carry = true;
    state.overflow = false;
    return state;
}

// I2I has no A: bits 8-15 hold its widths and signedness.
constexpr u64 I2IRegs() {
    return Field(RD, 0, 8) | Field(RB, 20, 8) | AlwaysGuard();
}

// Compares the register form of IADD with host arithmetic for a table of modifier sets. The second
// sample list uses another seed, so the random tails of A and B differ while the 13 edge values
// meet in every pairing.
TEST(IntegerAdd, RegisterFormsWithNegationPlusOneCarryAndFlags) {
    struct Case {
        bool neg_a;
        bool neg_b;
        bool x;
        bool cc;
        bool carry_in;
    };
    // The rows combine only modifiers the translator accepts: X with CC, X with both negations,
    // and CC with both negations are rejected, as IntegerFailures checks. A new row has to keep to
    // this.
    const Case cases[]{
        {false, false, false, true, false}, {true, false, false, true, false},
        {false, true, false, true, false},  {true, true, false, false, false},
        {false, false, true, false, true},  {false, false, true, false, false},
        {false, true, false, false, false},
    };
    for (const Case& c : cases) {
        const u64 insn{Encode(Opcode::IADD_reg, Regs() | Field(c.neg_b, 48, 1) |
                                                    Field(c.neg_a, 49, 1) | Field(c.x, 43, 1) |
                                                    Field(c.cc, 47, 1))};
        for (u32 a : SampleWords(8)) {
            for (u32 b : SampleWords(8, 2)) {
                MachineState in{Operands(a, b)};
                // Overrides the carry preset by Operands, so the X rows run once with carry-in set
                // and once with it clear.
                in.carry = c.carry_in;
                const MachineState out{Execute(insn, in)};
                // Both negation bits together do not negate anything; they select A + B + 1. The
                // two operands below are therefore left as they are when this is true.
                const bool po{c.neg_a && c.neg_b};
                // Unsigned subtraction wraps, so 0 stays 0 and 0x80000000 negates to itself
                // without signed overflow in the host code.
                const u32 op_a{c.neg_a && !po ? 0U - a : a};
                const u32 op_b{c.neg_b && !po ? 0U - b : b};
                const u32 expected{op_a + op_b + (po ? 1U : 0U) + (c.x && c.carry_in ? 1U : 0U)};
                ASSERT_EQ(out.regs[RD], expected) << fmt::format("{:#x} {:#x}", a, b);
                // Without CC the instruction must leave the flags as they came in: the preset
                // values, with carry taken from this row's carry_in.
                const Flags unchanged{true, false, c.carry_in, false};
                // AddFlags gets just the two operands. That is enough because no CC row also adds
                // a carry-in or the plus one.
                EXPECT_EQ(FlagsOf(out), c.cc ? AddFlags(op_a, op_b) : unchanged);
            }
        }
    }
}

TEST(IntegerAdd, OperandFormsAndThirtyTwoBitImmediate) {
    MachineState in{Operands(100, 0)};
    // The state's buffers are keyed by binding and byte offset, while CbufOperand encodes a word
    // offset: 0x40 becomes word 16. The sum is 100 + 23 = 123.
    in.cbufs[{3, 0x40}] = 23;
    EXPECT_EQ(Execute(Encode(Opcode::IADD_cbuf, RegsA() | CbufOperand(3, 0x40)), in).regs[RD],
              123U);
    // Bit 19 of 0xffffe moves to the sign position at bit 56, so the operand is -2 and the result
    // 100 - 2 = 98.
    EXPECT_EQ(Execute(Encode(Opcode::IADD_imm, RegsA() | Imm20(0xffffe)), in).regs[RD], 98U);
    // Places the two-bit mode at bits 55-56. Only mode 2 negates A; mode 3 adds one, like the pair
    // of negation bits in the register form.
    const auto iadd32i = [](u64 mode, u32 imm) {
        return Encode(Opcode::IADD32I, RegsA() | Field(imm, 20, 32) | Field(mode, 55, 2));
    };
    EXPECT_EQ(Execute(iadd32i(0, 5), in).regs[RD], 105U);
    EXPECT_EQ(Execute(iadd32i(1, 5), in).regs[RD], 105U); // neither negation
    // -100 + 5 is -95, which is 0xffffffa1 as the unsigned register value.
    EXPECT_EQ(Execute(iadd32i(2, 5), in).regs[RD], 0U - 100 + 5);
    EXPECT_EQ(Execute(iadd32i(3, 5), in).regs[RD], 106U); // plus one
    // Carry-in and flags of the 32I form.
    in.carry = true;
    // Bit 53 asks for the carry-in: 100 + 7 + 1 = 108.
    EXPECT_EQ(Execute(Encode(Opcode::IADD32I, RegsA() | Field(7, 20, 32) | Field(1, 53, 1)), in)
                  .regs[RD],
              108U);
    const MachineState flags{Execute(
        Encode(Opcode::IADD32I, RegsA() | Field(0xffffff9c, 20, 32) | Field(1, 52, 1)), in)};
    EXPECT_EQ(FlagsOf(flags), AddFlags(100, 0xffffff9c));
}

// Checks IADD3 as two adds in a row: A + B, an optional shift of that sum by 16, then + C. The
// reference follows the same order because the shift and the flags depend on the intermediate sum.
TEST(IntegerAdd, ThreeInputHalvesShiftsAndFlags) {
    enum Shift : u64 { None, Right, Left };
    struct Case {
        u64 half_a, half_b, half_c; // 0 all, 1 lower, 2 upper
        u64 shift;
        bool neg_a, neg_b, neg_c;
    };
    // The rows cover plain addition, mixed halves, each shift, a mix of halves, right shift and
    // two negations, and three negations at once. Each row is encoded with CC set, so its flags
    // are checked too.
    const Case cases[]{{0, 0, 0, None, false, false, false}, {2, 1, 0, None, false, false, false},
                       {0, 0, 0, Right, false, false, false}, {0, 0, 0, Left, false, false, false},
                       {1, 2, 1, Right, true, false, true},   {0, 0, 0, None, true, true, true}};
    // Halves are zero-extended. Selector 2 turns 0xffff0000 into 0x0000ffff, and selector 0 passes
    // the whole word.
    const auto half = [](u32 value, u64 which) {
        return which == 1 ? value & 0xffff : (which == 2 ? value >> 16 : value);
    };
    for (const Case& c : cases) {
        const u64 insn{Encode(Opcode::IADD3_reg,
                              Regs() | RegC() | Field(c.half_a, 35, 2) | Field(c.half_b, 33, 2) |
                                  Field(c.half_c, 31, 2) | Field(c.shift, 37, 2) |
                                  Field(c.neg_a, 51, 1) | Field(c.neg_b, 50, 1) |
                                  Field(c.neg_c, 49, 1) | Field(1, 47, 1))};
        for (u32 a : SampleWords(6)) {
            for (u32 b : SampleWords(6, 3)) {
                // C is derived from A and B, which varies the third operand without a third nested
                // loop.
                const u32 cv{a ^ (b * 3)};
                const MachineState out{Execute(insn, Operands(a, b, cv))};
                u32 op_a{half(a, c.half_a)};
                u32 op_b{half(b, c.half_b)};
                u32 op_c{half(cv, c.half_c)};
                // Negation follows the half selection, so the upper half of 0x00010000 becomes 1
                // and then 0xffffffff. Negating first would give 0x0000ffff instead.
                op_a = c.neg_a ? 0U - op_a : op_a;
                op_b = c.neg_b ? 0U - op_b : op_b;
                op_c = c.neg_c ? 0U - op_c : op_c;
                const u32 sum{op_a + op_b};
                // Kept apart from the sum because two later steps need it: the right shift and the
                // overflow flag.
                const bool first_carry{u64{op_a} + u64{op_b} > 0xffffffffULL};
                u32 shifted{sum};
                if (c.shift == Right) {
                    // The right shift works on the 33-bit sum, so the carry comes down to bit 16.
                    // For 0xffffffff + 1 the sum is 0 with a carry, and the shifted value is
                    // 0x10000.
                    shifted = (sum >> 16) | (first_carry ? 0x10000U : 0U);
                } else if (c.shift == Left) {
                    // The left shift drops the upper half of the sum, and the first carry does not
                    // enter the result.
                    shifted = sum << 16;
                }
                ASSERT_EQ(out.regs[RD], shifted + op_c)
                    << fmt::format("{:#x} {:#x} {:#x} case {}", a, b, cv, &c - cases);
                // Zero, sign and carry describe only the second add. A carry out of A + B is not
                // added to the carry flag but reported through overflow, hence the extra term on
                // the next line.
                Flags expected{AddFlags(shifted, op_c)};
                expected.overflow = expected.overflow || first_carry;
                EXPECT_EQ(FlagsOf(out), expected);
            }
        }
    }
    // The constant-buffer and immediate forms add whole registers.
    MachineState in{Operands(10, 0, 5)};
    // The buffer word takes the place of B while C stays in R3: 10 + 20 + 5 = 35. The immediate
    // form below gives 10 + 7 + 5 = 22.
    in.cbufs[{1, 8}] = 20;
    EXPECT_EQ(Execute(Encode(Opcode::IADD3_cbuf, RegsA() | RegC() | CbufOperand(1, 8)), in).regs[RD], 35U);
    EXPECT_EQ(Execute(Encode(Opcode::IADD3_imm, RegsA() | RegC() | Imm20(7)), in).regs[RD], 22U);
}

// Checks the shift-and-add forms against each other's arithmetic: ISCADD with a negated A and
// LEA.LO with a negated A must give the same value, while LEA.HI takes its addend from a 64-bit
// offset.
TEST(IntegerAdd, ScaledAddAndEffectiveAddress) {
    for (u32 a : SampleWords(10)) {
        for (u32 b : SampleWords(10, 4)) {
            for (u32 scale : {0U, 1U, 7U, 31U}) {
                // ISCADD with both negations: (A << s) + B + 1, C from either add.
                const u64 po{Encode(Opcode::ISCADD_reg, Regs() | Field(scale, 39, 5) |
                                                            Field(3, 48, 2) | Field(1, 47, 1))};
                const MachineState out{Execute(po, Operands(a, b))};
                const u32 shifted{a << scale};
                ASSERT_EQ(out.regs[RD], shifted + b + 1);
                // B + 1 is itself an add whose flags count. With B = 0xffffffff it wraps to 0, so
                // adding the shifted A cannot carry, yet the instruction must report a carry. B =
                // 0x7fffffff does the same for overflow, so the checks below OR in both cases.
                const Flags first{AddFlags(shifted, b + 1)};
                EXPECT_EQ(out.carry, first.carry || b == 0xffffffff);
                EXPECT_EQ(out.overflow, first.overflow || b == 0x7fffffff);
                const u64 neg_a{Encode(Opcode::ISCADD_reg,
                                       Regs() | Field(scale, 39, 5) | Field(1, 49, 1))};
                // A is negated before it is shifted and B is left alone: A = 3, scale 1, B = 10
                // gives -6 + 10 = 4.
                EXPECT_EQ(Execute(neg_a, Operands(a, b)).regs[RD], ((0U - a) << scale) + b);
                // Bits 48-50 hold a predicate field that has to be 7; IntegerFailures shows the
                // translator rejecting 0 there. Bit 45 negates A.
                const u64 lea_lo{Encode(Opcode::LEA_lo_reg, Regs() |
                                                                Field(7, 48, 3) |
                                                                Field(scale, 39, 5) |
                                                                Field(1, 45, 1))};
                EXPECT_EQ(Execute(lea_lo, Operands(a, b)).regs[RD], ((0U - a) << scale) + b);
                // LEA.HI keeps its scale at bit 28 instead of 39, and bit 37 negates the offset.
                // Tying that bit to the lowest bit of the scale negates for scales 1, 7 and 31 but
                // not for 0.
                const u64 lea_hi{Encode(Opcode::LEA_hi_reg, Regs() | RegC() | Field(7, 48, 3) |
                                                                Field(scale, 28, 5) |
                                                                Field(scale & 1, 37, 1))};
                // C is the upper word of the offset and A the lower. The negation covers all 64
                // bits, so a borrow from the lower word reaches the upper one; negating the words
                // separately would be off by one for a nonzero A.
                u64 offset{(u64{a ^ b} << 32) | a};
                offset = (scale & 1) != 0 ? 0 - offset : offset;
                // This is the upper word of offset << scale, taken by shifting right instead.
                // Scale 0 shifts by 32 and yields the upper word itself, which is well defined
                // because the offset is 64 bits wide.
                const u32 high_part{static_cast<u32>(offset >> (32 - scale))};
                EXPECT_EQ(Execute(lea_hi, Operands(a, b, a ^ b)).regs[RD], b + high_part);
            }
        }
    }
    // The scale sits at bits 53-57 here: (3 << 4) + 5 = 53.
    EXPECT_EQ(Execute(Encode(Opcode::ISCADD32I, RegsA() | Field(5, 20, 32) | Field(4, 53, 5)),
                      Operands(3, 0))
                  .regs[RD],
              53U);
}

// Reference for XMAD: multiplies one 16-bit half of A by one of B, optionally shifts the product
// left by 16, adds the value the mode selects, and optionally merges B into the upper half.
// Everything wraps at 32 bits. The mode indexes an array of five, so it must be 0 to 4.
u32 Xmad(u32 a, u32 b, u32 c, bool sa, bool sb, u32 ha, u32 hb, u32 mode, bool psl, bool mrg) {
    const auto lane = [](u32 value, u32 half, bool is_signed) {
        const u32 bits{(value >> (16 * half)) & 0xffff};
        // The cast through s16 extends the sign: 0xfffe becomes 0xfffffffe. The later unsigned
        // multiply still gives the right low 32 bits for signed halves.
        return is_signed ? static_cast<u32>(static_cast<s32>(static_cast<s16>(bits))) : bits;
    };
    u32 product{lane(a, ha, sa) * lane(b, hb, sb)};
    product = psl ? product << 16 : product;
    // Modes 0 to 4 in order: all of C, its lower half, its upper half, a zero that only fills the
    // slot of the rejected mode 3, and B shifted up plus C. The last one uses the whole B, not the
    // selected half.
    const u32 addend[]{c, c & 0xffff, c >> 16, 0, (b << 16) + c};
    u32 r{product + addend[mode]};
    // Merging keeps the low half of the sum and puts the low half of B above it, whichever half of
    // B was multiplied.
    return mrg ? (r & 0xffff) | (b << 16) : r;
}

// Runs the register form through the 32 combinations of signedness, halves and product shift in
// each mode, then spot-checks other operand forms. Mode 3 is left out because the translator
// rejects it.
TEST(IntegerMultiply, XmadFormsModesAndMerge) {
    for (u32 mode : {0U, 1U, 2U, 4U}) {
        for (u32 bits = 0; bits < 32; ++bits) {
            const bool sa{(bits & 1) != 0}, sb{(bits & 2) != 0}, ha{(bits & 4) != 0};
            const bool hb{(bits & 8) != 0}, psl{(bits & 16) != 0};
            // Merging is tried only in mode 0 and together with the shifted product, so it adds no
            // extra loop.
            const bool mrg{mode == 0 && psl};
            const u64 insn{Encode(Opcode::XMAD_reg,
                                  Regs() | RegC() | Field(mode, 50, 3) | Field(sa, 48, 1) |
                                      Field(sb, 49, 1) | Field(ha, 53, 1) | Field(hb, 35, 1) |
                                      Field(psl, 36, 1) | Field(mrg, 37, 1))};
            for (u32 a : SampleWords(3)) {
                // B and C are computed from A, so one loop varies the three operands. For A = 0
                // they are 7 and 0xffffffff.
                const u32 b{a * 2654435761U + 7};
                const u32 c{~a};
                ASSERT_EQ(Execute(insn, Operands(a, b, c)).regs[RD],
                          Xmad(a, b, c, sa, sb, ha, hb, mode, psl, mrg))
                    << mode << " " << bits << " " << fmt::format("{:#x} {:#x} {:#x}", a, b, c);
            }
        }
    }
    // The immediate form: a zero-extended 16-bit B, always its low half.
    const u64 imm{Encode(Opcode::XMAD_imm, RegsA() | RegC() | Field(0xfffe, 20, 16) | Field(1, 49, 1))};
    EXPECT_EQ(Execute(imm, Operands(3, 0, 10)).regs[RD], Xmad(3, 0xfffe, 10, false, true, 0, 0,
                                                              0, false, false));
    MachineState in{Operands(0x00020003, 0, 0x100)};
    in.cbufs[{2, 4}] = 0x00050007;
    // Here the buffer word is the addend and R3 is the factor. Bit 52 picks the upper half of R3,
    // so the factor is 9, and the product 27 plus 0x00050007 gives 0x00050022.
    const u64 rc{Encode(Opcode::XMAD_rc, RegsA() | RegC() | CbufOperand(2, 4) | Field(1, 52, 1))};
    in.regs[RC] = 0x00090000; // B of the rc form is the register at bits 39-46
    EXPECT_EQ(Execute(rc, in).regs[RD], 3U * 9 + 0x00050007);
    const u64 cr{Encode(Opcode::XMAD_cr, Regs() | CbufOperand(2, 4) | Field(1, 56, 1))};
    EXPECT_EQ(Execute(cr, Operands(3, 0, 1)).regs[RD], 0U); // cbuf read as 0: merge of 0
}

// Checks IMNMX for the eight combinations of signedness, predicate value and predicate negation,
// with predicate 0 as the selector.
TEST(IntegerMinMax, PredicateChoosesMinimumSignedAndUnsigned) {
    for (u32 a : SampleWords(6)) {
        for (u32 b : SampleWords(6, 5)) {
            for (u32 bits = 0; bits < 8; ++bits) {
                const bool is_signed{(bits & 1) != 0}, pred{(bits & 2) != 0};
                const bool neg{(bits & 4) != 0};
                const u64 insn{Encode(Opcode::IMNMX_reg, Regs() | Field(0, 39, 3) |
                                                             Field(neg, 42, 1) |
                                                             Field(is_signed, 48, 1))};
                MachineState in{Operands(a, b)};
                in.preds[0] = pred;
                // A true predicate picks the minimum, and the negation bit swaps the choice.
                const bool pick_min{pred != neg};
                // The s32 versions reinterpret the words before comparing. For 1 and 0xffffffff
                // the signed minimum is 0xffffffff, that is -1, and the unsigned minimum is 1.
                const u32 expected{is_signed ? static_cast<u32>(pick_min
                                                                    ? std::min<s32>(a, b)
                                                                    : std::max<s32>(a, b))
                                             : (pick_min ? std::min(a, b) : std::max(a, b))};
                ASSERT_EQ(Execute(insn, in).regs[RD], expected);
            }
        }
    }
}

// Reference for FLO: the position of the highest set bit, or its distance from bit 31 when shift
// is true. For 0x00010000 these are 16 and 15.
u32 FindLeadingOne(u32 value, bool is_signed, bool shift) {
    // A negative signed value is inverted, so the search finds the highest bit that differs from
    // the sign. 0xfffffffe becomes 1 and gives position 0.
    const u32 search{is_signed && static_cast<s32>(value) < 0 ? ~value : value};
    // Reached for 0 and, when signed, for 0xffffffff. The early return keeps the result the same
    // with and without shift; going on would turn it into 32 in the shift case.
    if (search == 0) {
        return 0xffffffff;
    }
    const u32 position{31U - static_cast<u32>(std::countl_zero(search))};
    return shift ? 31 - position : position;
}

TEST(IntegerBits, PopulationCountAndLeadingOne) {
    for (u32 b : SampleWords()) {
        EXPECT_EQ(Execute(Encode(Opcode::POPC_reg, Regs()), Operands(0, b)).regs[RD],
                  static_cast<u32>(std::popcount(b)));
        // Bit 40 inverts the operand before the count, so 0 gives 32.
        EXPECT_EQ(Execute(Encode(Opcode::POPC_reg, Regs() | Field(1, 40, 1)), Operands(0, b))
                      .regs[RD],
                  static_cast<u32>(std::popcount(~b)));
        for (u32 bits = 0; bits < 8; ++bits) {
            const bool invert{(bits & 1) != 0}, shift{(bits & 2) != 0};
            const bool is_signed{(bits & 4) != 0};
            const u64 insn{Encode(Opcode::FLO_reg, Regs() | Field(invert, 40, 1) |
                                                       Field(shift, 41, 1) |
                                                       Field(is_signed, 48, 1))};
            // The inversion happens before the sign is examined, so a signed search decides by the
            // sign of ~b and not of b.
            ASSERT_EQ(Execute(insn, Operands(0, b)).regs[RD],
                      FindLeadingOne(invert ? ~b : b, is_signed, shift));
        }
    }
    // FLO(0) is not found with and without SH; FLO(1) is 0, or 31 with SH.
    const u64 flo{Encode(Opcode::FLO_imm, RegsA() | Imm20(0))};
    EXPECT_EQ(Execute(flo, Operands(0, 0)).regs[RD], 0xffffffffU);
    EXPECT_EQ(Execute(flo | Field(1, 41, 1), Operands(0, 0)).regs[RD], 0xffffffffU);
    EXPECT_EQ(Execute(Encode(Opcode::FLO_imm, RegsA() | Imm20(1) | Field(1, 41, 1)), Operands(0, 0))
                  .regs[RD],
              31U);
}

// Checks BFE and BFI over fields that fit in the word, then pins down the edges by hand: length 0,
// positions past bit 31, fields that cross it, and bit reversal.
TEST(IntegerBits, BitFieldExtractAndInsert) {
    for (u32 base : SampleWords(12)) {
        for (u32 position : {0U, 4U, 8U, 15U, 31U}) {
            for (u32 length : {1U, 4U, 8U, 16U, 32U}) {
                // Fields that run past bit 31 follow other rules than the plain masks below, so
                // they are checked separately at the end of this test.
                if (position + length > 32) {
                    continue;
                }
                for (u32 is_signed = 0; is_signed < 2; ++is_signed) {
                    const u64 insn{Encode(Opcode::BFE_reg, Regs() | Field(is_signed, 48, 1) |
                                                               Field(1, 47, 1))};
                    // The second operand packs the position into its low byte and the length into
                    // the next: position 4 and length 8 make 0x0804.
                    const MachineState out{
                        Execute(insn, Operands(base, position | (length << 8)))};
                    // The mask is built in 64 bits because a length of 32 would otherwise shift a
                    // 32-bit one by its full width, which C++ leaves undefined.
                    const u64 field{(u64{base} >> position) & ((u64{1} << length) - 1)};
                    const u32 sign{u32{1} << (length - 1)};
                    // XOR followed by subtraction extends the sign from the top bit of the field.
                    // With length 4, field 0xc becomes 0xc ^ 8 = 4, then 4 - 8 = 0xfffffffc; field
                    // 5 becomes 13 - 8 = 5.
                    const u32 expected{is_signed != 0
                                           ? (static_cast<u32>(field) ^ sign) - sign
                                           : static_cast<u32>(field)};
                    ASSERT_EQ(out.regs[RD], expected);
                    // Zero and sign follow the extracted value. Carry starts out set in Operands,
                    // so this also proves that the instruction clears it.
                    EXPECT_EQ(FlagsOf(out),
                              (Flags{expected == 0, static_cast<s32>(expected) < 0, false, false}));
                }
                const u64 bfi{Encode(Opcode::BFI_reg, Regs() | RegC())};
                // Mixes the bits of the base, so the inserted value generally differs from what it
                // replaces.
                const u32 insert{~base * 3};
                const u64 mask{((u64{1} << length) - 1) << position};
                // Bits outside the mask come from the base in R3, those inside from A. Position 4
                // with length 8 gives the mask 0xff0.
                const u32 expected{static_cast<u32>((base & ~mask) | ((u64{insert} << position) & mask))};
                ASSERT_EQ(Execute(bfi, Operands(insert, position | (length << 8), base)).regs[RD],
                          expected);
            }
        }
    }
    // Passes the raw control word through, so the checks below can encode fields the loops above
    // skip. Bit 40 reverses the source before extraction.
    const auto bfe = [](u32 base, u32 field, bool is_signed, bool reverse = false) {
        return Execute(Encode(Opcode::BFE_reg, Regs() | Field(is_signed, 48, 1) |
                                                   Field(reverse, 40, 1)),
                       Operands(base, field))
            .regs[RD];
    };
    EXPECT_EQ(bfe(0xffffffff, 8 | (0 << 8), true), 0U);                 // length 0
    // A signed field that starts past bit 31 is filled with the sign of the source, so 0x80000000
    // gives all ones and 0x7fffffff on the next line gives 0.
    EXPECT_EQ(bfe(0x80000000, 40 | (8 << 8), true), 0xffffffffU);       // past bit 31
    EXPECT_EQ(bfe(0x7fffffff, 40 | (8 << 8), true), 0U);
    // The field starts at bit 28 and runs past the end of the word. Only the sign of the result is
    // checked here, not the other bits.
    EXPECT_EQ(bfe(0x80000000, 28 | (8 << 8), true) >> 31, 1U);          // keeps bit 31
    EXPECT_EQ(bfe(0x00000001, 0 | (4 << 8), false, true), 8U - 8U);     // reversed: bit 31
    // Reversal moves bit 0 to bit 31, which is bit 3 of a field starting at 28, hence 8.
    EXPECT_EQ(bfe(0x00000001, 28 | (4 << 8), false, true), 8U);
    const auto bfi = [](u32 insert, u32 field, u32 base) {
        return Execute(Encode(Opcode::BFI_reg, Regs() | RegC()), Operands(insert, field, base)).regs[RD];
    };
    // The length is cut off at the end of the word: from position 8 there is room for 32 - 8 = 24
    // bits.
    EXPECT_EQ(bfi(0xffffffff, 8 | (40 << 8), 0), 0xffffff00U); // 24 bits inserted
    EXPECT_EQ(bfi(0xffffffff, 32 | (8 << 8), 0x1234), 0x1234U); // base unchanged
}

// Checks SHL, SHR and the 64-bit funnel SHF around the word size, with shift amounts that are
// either clamped or wrapped.
TEST(IntegerShift, LeftRightAndFunnel) {
    for (u32 a : SampleWords(8)) {
        for (u32 shift : {0U, 1U, 5U, 16U, 31U, 32U, 33U, 40U, 64U, 0xffffffffU}) {
            for (u32 wrap = 0; wrap < 2; ++wrap) {
                const u64 shl{Encode(Opcode::SHL_reg, Regs() | Field(wrap, 39, 1))};
                // Wrapping uses the low five bits of the amount, so 33 shifts by 1. Without
                // wrapping, 32 and above give 0; the explicit test is needed because such a shift
                // is undefined in C++.
                const u32 expected_left{wrap != 0 ? a << (shift & 31)
                                                  : (shift >= 32 ? 0 : a << shift)};
                ASSERT_EQ(Execute(shl, Operands(a, shift)).regs[RD], expected_left);
                for (u32 is_signed = 0; is_signed < 2; ++is_signed) {
                    const u64 shr{Encode(Opcode::SHR_reg, Regs() | Field(wrap, 39, 1) |
                                                              Field(is_signed, 48, 1))};
                    const u32 amount{wrap != 0 ? shift & 31 : shift};
                    u32 expected{};
                    if (amount >= 32) {
                        // Shifting everything out leaves copies of the sign for a negative signed
                        // value and 0 otherwise.
                        expected = is_signed != 0 && static_cast<s32>(a) < 0 ? 0xffffffff : 0;
                    } else {
                        expected = is_signed != 0 ? static_cast<u32>(static_cast<s32>(a) >>
                                                                     amount)
                                                  : a >> amount;
                    }
                    ASSERT_EQ(Execute(shr, Operands(a, shift)).regs[RD], expected)
                        << fmt::format("{:#x} >> {}", a, shift);
                }
                // Value 0 selects the 32-bit mode, 2 the unsigned and 3 the signed 64-bit mode.
                // Value 1 is missing because the translator rejects it.
                for (u32 max_shift : {0U, 2U, 3U}) {
                    const u32 high{~a ^ 0x5a5a5a5a};
                    const u64 value{(u64{high} << 32) | a};
                    const bool is_32{max_shift == 0};
                    // Unwrapped amounts stop at 32 in the 32-bit mode and at 63 in the others, so
                    // 64 becomes 63 without wrapping and 0 with it. The result stays below 64,
                    // which keeps the host shifts defined.
                    const u32 amount{wrap != 0 ? shift & (is_32 ? 31U : 63U)
                                               : std::min(shift, is_32 ? 32U : 63U)};
                    const u64 fields{Regs() | RegC() | Field(max_shift, 37, 2) | Field(wrap, 50, 1)};
                    // Only mode 3 shifts in copies of the top bit; the others fill with zeros.
                    const u64 right{max_shift == 3
                                        ? static_cast<u64>(static_cast<s64>(value) >> amount)
                                        : value >> amount};
                    // The right funnel returns the lower word and the left funnel the upper one.
                    // At amount 32 the right form returns C and the left form returns A.
                    ASSERT_EQ(Execute(Encode(Opcode::SHF_r_reg, fields), Operands(a, shift, high))
                                  .regs[RD],
                              static_cast<u32>(right));
                    ASSERT_EQ(Execute(Encode(Opcode::SHF_l_reg, fields), Operands(a, shift, high))
                                  .regs[RD],
                              static_cast<u32>((value << amount) >> 32));
                }
            }
        }
    }
    // SHL by 32: 0 without wrap, A unchanged with it.
    EXPECT_EQ(Execute(Encode(Opcode::SHL_imm, RegsA() | Imm20(32)), Operands(7, 0)).regs[RD], 0U);
    EXPECT_EQ(Execute(Encode(Opcode::SHL_imm, RegsA() | Imm20(32) | Field(1, 39, 1)),
                      Operands(7, 0))
                  .regs[RD],
              7U);
    // SHF wraps 65 to 1 in the 64-bit mode.
    EXPECT_EQ(Execute(Encode(Opcode::SHF_l_imm, RegsA() | RegC() | Imm20(65) | Field(2, 37, 2) |
                                                    Field(1, 50, 1)),
                      Operands(0x80000001, 0, 0))
                  .regs[RD],
              1U);
}

// One I2I setup. Widths are codes where 0, 1 and 2 mean 8, 16 and 32 bits, and the selector counts
// bytes from the bottom of the source. Cases are built by position, so the member order matters to
// the test below.
struct I2ICase {
    u64 dest_width, src_width;
    bool dest_signed, src_signed;
    u32 selector;
    bool abs, neg, sat;
};

// Reference for I2I. The order is fixed: extract, extend, absolute value, negation, and finally
// saturate or truncate to the destination width. Changing it would alter results, since abs
// followed by neg gives -|v|.
u32 IntegerToInteger(u32 b, const I2ICase& c) {
    const u32 src_bits{8U << c.src_width};
    // B is widened first so that the mask for a 32-bit source can be formed. Selector 2 with a
    // 16-bit source takes bits 16-31.
    const u64 raw{(u64{b} >> (c.selector * 8)) & ((u64{1} << src_bits) - 1)};
    const u32 sign{u32{1} << (src_bits - 1)};
    u32 v{c.src_signed ? (static_cast<u32>(raw) ^ sign) - sign : static_cast<u32>(raw)};
    // 0x80000000 has no positive counterpart and stays as it is, because the subtraction wraps.
    if (c.abs && static_cast<s32>(v) < 0) {
        v = 0U - v;
    }
    if (c.neg) {
        v = 0U - v;
    }
    const u32 dest_bits{8U << c.dest_width};
    // The limits are 64-bit so that the unsigned 32-bit maximum fits. A byte destination gets -128
    // to 127 when signed and 0 to 255 when not.
    const s64 dest_max{c.dest_signed ? (s64{1} << (dest_bits - 1)) - 1 : (s64{1} << dest_bits) - 1};
    const s64 dest_min{c.dest_signed ? -(s64{1} << (dest_bits - 1)) : 0};
    if (!c.sat) {
        // Truncation does not extend the sign again: -1 into a signed byte gives 0xff, whereas
        // saturation would give 0xffffffff.
        return static_cast<u32>(u64{v} & ((u64{1} << dest_bits) - 1));
    }
    // The signedness of the source decides how the value is read for clamping. A signed -5
    // saturates to 0 in an unsigned destination.
    if (c.src_signed) {
        const s64 value{static_cast<s32>(v)};
        return static_cast<u32>(std::clamp<s64>(value, c.dest_signed ? dest_min : 0, dest_max));
    }
    // An unsigned source is compared as unsigned even after a negation: negating 1 gives
    // 0xffffffff, which saturates to the maximum, not to the minimum.
    return static_cast<u32>(std::min<s64>(v, dest_max));
}

// Runs 3 * 3 * 32 = 288 setups against the reference, then checks a few results by hand and one
// extraction offset in the IR.
TEST(IntegerConversion, WidthsSelectorsSaturationAndFlags) {
    std::vector<I2ICase> cases;
    for (u64 dest = 0; dest < 3; ++dest) {
        for (u64 src = 0; src < 3; ++src) {
            for (u32 bits = 0; bits < 32; ++bits) {
                // The selector reuses the low flag bits instead of adding a loop. Bytes get 0 to
                // 3, shorts 0 or 2, words 0, so the chosen source lies within the 32-bit register
                // and the translator accepts it.
                const u32 selector{src == 0 ? (bits % 4) : (src == 1 ? (bits % 2) * 2 : 0)};
                cases.push_back({dest, src, (bits & 1) != 0, (bits & 2) != 0, selector,
                                 (bits & 4) != 0, (bits & 8) != 0, (bits & 16) != 0});
            }
        }
    }
    for (const I2ICase& c : cases) {
        const u64 insn{Encode(Opcode::I2I_reg,
                              I2IRegs() | Field(c.dest_width, 8, 2) | Field(c.src_width, 10, 2) |
                                  Field(c.dest_signed, 12, 1) | Field(c.src_signed, 13, 1) |
                                  Field(c.selector, 41, 3) | Field(c.neg, 45, 1) |
                                  Field(c.abs, 49, 1) | Field(c.sat, 50, 1) | Field(1, 47, 1))};
        for (u32 b : SampleWords(6)) {
            const MachineState out{Execute(insn, Operands(0, b))};
            const u32 expected{IntegerToInteger(b, c)};
            ASSERT_EQ(out.regs[RD], expected)
                << fmt::format("{:#x} d{} s{} ds{} ss{} sel{} abs{} neg{} sat{}", b, c.dest_width,
                               c.src_width, c.dest_signed, c.src_signed, c.selector, c.abs, c.neg,
                               c.sat);
            // The flags describe the converted 32-bit value. A truncated 0x80 in a byte therefore
            // does not set sign, while a saturated 0xffffff80 does.
            EXPECT_EQ(FlagsOf(out),
                      (Flags{expected == 0, static_cast<s32>(expected) < 0, false, false}));
        }
    }
    // A signed short from bits 16-31 into a signed byte: clamped, or truncated.
    const u64 insn{Encode(Opcode::I2I_reg, I2IRegs() | Field(0, 8, 2) | Field(1, 10, 2) |
                                               Field(1, 12, 1) | Field(1, 13, 1) |
                                               Field(2, 41, 3))};
    EXPECT_EQ(Execute(insn | Field(1, 50, 1), Operands(0, 0x80000000)).regs[RD], 0xffffff80U);
    EXPECT_EQ(Execute(insn | Field(1, 50, 1), Operands(0, 0x7fff0000)).regs[RD], 0x7fU);
    // Without saturation only the low byte of 0x8123 remains.
    EXPECT_EQ(Execute(insn, Operands(0, 0x81230000)).regs[RD], 0x23U);
    // A byte source accepts selector 5: the extraction starts at bit 40.
    InstructionTest byte5{Encode(Opcode::I2I_reg, I2IRegs() | Field(2, 8, 2) | Field(5, 41, 3))};
    byte5.Translate();
    // The second IR instruction is expected to be the extraction, with the bit offset as argument
    // 1: 5 * 8 = 40. This reads the IR rather than a result, so it depends on what the translator
    // emits before it.
    const auto& extract{*std::next(byte5.block.begin())};
    EXPECT_EQ(extract.Arg(1).U32(), 40U);
}

// Checks that rejected encodings fail during translation with a text naming the offending form.
// Nothing is evaluated here.
TEST(IntegerFailures, UnsupportedFormsNameThemselves) {
    // Each row adds the rejected field to an otherwise ordinary encoding. Some fields fail only in
    // combination: X works for IADD alone but not with CC or with both negations. Others fail on a
    // value, such as half selector 3 or width 3.
    const std::pair<u64, const char*> cases[]{
        {Encode(Opcode::IADD_reg, Regs() | Field(1, 50, 1)), "IADD SAT"},
        {Encode(Opcode::IADD_reg, Regs() | Field(3, 48, 2) | Field(1, 43, 1)), "IADD X+PO"},
        {Encode(Opcode::IADD_reg, Regs() | Field(1, 43, 1) | Field(1, 47, 1)), "IADD X+CC"},
        {Encode(Opcode::IADD_reg, Regs() | Field(3, 48, 2) | Field(1, 47, 1)), "IADD CC+PO"},
        {Encode(Opcode::IADD3_reg, Regs() | RegC() | Field(1, 48, 1) | Field(1, 37, 2)), "IADD3 X+RS"},
        {Encode(Opcode::IADD3_reg, Regs() | RegC() | Field(3, 37, 2)), "Invalid shift"},
        {Encode(Opcode::IADD3_reg, Regs() | RegC() | Field(1, 48, 1) | Field(1, 47, 1)), "IADD3 X+CC"},
        {Encode(Opcode::IADD3_reg, Regs() | RegC() | Field(3, 35, 2)), "Invalid half"},
        {Encode(Opcode::LEA_hi_reg, Regs() | RegC() | Field(7, 48, 3) | Field(1, 38, 1)), "LEA.HI X"},
        {Encode(Opcode::LEA_hi_cbuf, RegsA() | RegC() | Field(2, 48, 3)), "LEA.HI Pred"},
        {Encode(Opcode::LEA_hi_reg, Regs() | RegC() | Field(7, 48, 3) | Field(1, 47, 1)), "LEA.HI CC"},
        {Encode(Opcode::LEA_lo_imm, RegsA() | Field(7, 48, 3) | Field(1, 46, 1)), "LEA.LO X"},
        {Encode(Opcode::LEA_lo_reg, Regs() | Field(0, 48, 3)), "LEA.LO Pred"},
        {Encode(Opcode::LEA_lo_reg, Regs() | Field(7, 48, 3) | Field(1, 47, 1)), "LEA.LO CC"},
        {Encode(Opcode::XMAD_reg, Regs() | RegC() | Field(1, 38, 1)), "XMAD X"},
        {Encode(Opcode::XMAD_reg, Regs() | RegC() | Field(3, 50, 3)), "XMAD CSFU"},
        {Encode(Opcode::XMAD_reg, Regs() | RegC() | Field(6, 50, 3)), "Invalid XMAD select mode 6"},
        {Encode(Opcode::XMAD_imm, RegsA() | RegC() | Field(1, 47, 1)), "XMAD CC"},
        {Encode(Opcode::IMNMX_reg, Regs() | Field(1, 47, 1)), "IMNMX CC"},
        {Encode(Opcode::IMNMX_imm, RegsA() | Field(1, 43, 2)), "IMNMX.MODE"},
        {Encode(Opcode::FLO_reg, Regs() | Field(1, 47, 1)), "CC"},
        {Encode(Opcode::SHL_reg, Regs() | Field(1, 43, 1)), "SHL.X"},
        {Encode(Opcode::SHL_reg, Regs() | Field(1, 47, 1)), "SHL.CC"},
        {Encode(Opcode::SHR_reg, Regs() | Field(1, 43, 1)), "SHR.XMODE"},
        {Encode(Opcode::SHR_imm, RegsA() | Field(1, 47, 1)), "SHR.CC"},
        {Encode(Opcode::SHF_l_reg, Regs() | RegC() | Field(1, 47, 1)), "SHF CC"},
        {Encode(Opcode::SHF_r_reg, Regs() | RegC() | Field(1, 48, 2)), "SHF X Mode"},
        {Encode(Opcode::SHF_r_imm, RegsA() | RegC() | Field(1, 37, 2)), "SHF Use of undefined MaxShift value"},
        {Encode(Opcode::I2I_reg, I2IRegs() | Field(1, 10, 2) | Field(3, 41, 3)),
         "16-bit source format incompatible with selector 3"},
        {Encode(Opcode::I2I_reg, I2IRegs() | Field(2, 10, 2) | Field(2, 41, 3)),
         "32-bit source format incompatible with selector 2"},
        {Encode(Opcode::I2I_reg, I2IRegs() | Field(3, 8, 2)), "Invalid width 3"},
        {Encode(Opcode::I2I_reg, I2IRegs() | Field(3, 10, 2)), "Invalid width 3"},
    };
    for (const auto& [insn, text] : cases) {
        // The table holds only the distinctive part of each text; the common ending is added here.
        // An encoding that translates after all yields "no exception" and fails the comparison.
        EXPECT_EQ(FailureOf(insn), fmt::format("{} is not implemented", text));
    }
}

// The IR builders' own order is part of the contract with later passes:
// spot-check one form whose order the text fixes.
TEST(IntegerAdd, ThreeInputOverflowComparesFirstSumWithA) {
    InstructionTest test{Encode(Opcode::IADD3_reg, Regs() | RegC() | Field(1, 47, 1))};
    test.Translate();
    const std::vector<std::string> opcodes{test.Opcodes()};
    // Only the last six names are compared, so the operand reads and adds before them may change
    // freely. The block must hold at least six instructions for this range to exist.
    const std::vector<std::string> tail{opcodes.end() - 6, opcodes.end()};
    EXPECT_EQ(tail, (std::vector<std::string>{"GetCarryFromOp", "SetCFlag", "ULessThan",
                                              "GetOverflowFromOp", "LogicalOr", "SetOFlag"}));
}

} // namespace
