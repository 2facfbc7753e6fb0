// Video min/max, multiply-add and compare over byte, half and word lanes
// against host references.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "instruction_fixture.h"

namespace {
using namespace Shader::Maxwell;
using namespace Shader::Maxwell::Test;

// The lane of a video operand, sign- or zero-extended.
s64 VideoLane(u32 value, u32 width, u32 selector, bool is_signed) {
    // Width 3 is the whole word, so the selector plays no part in it.
    if (width == 3) {
        return is_signed ? s64{static_cast<s32>(value)} : s64{value};
    }
    // Width 2 selects among two halves; widths 0 and 1 both mean bytes, and the selector then
    // picks one of four.
    const u32 bits{width == 2 ? 16U : 8U};
    const u64 raw{(u64{value} >> (selector * bits)) & ((u64{1} << bits) - 1)};
    // Flipping the sign bit and subtracting it extends the lane without a branch: a byte of 0xf0
    // becomes 0x70 after the exclusive or with 0x80, and 0x70 - 0x80 is -16.
    const s64 sign{s64{1} << (bits - 1)};
    return is_signed ? (static_cast<s64>(raw) ^ sign) - sign : static_cast<s64>(raw);
}

struct Lanes {
    u32 width_a, selector_a, width_b, selector_b;
    bool sign_a, sign_b;
};

// The fields are simply combined with OR. The selector's high bit and the width's low bit land on
// the same position (37 for A, 29 for B), so a pair that disagrees there would encode a different
// lane than the one the reference computes. Bit 50 marks B as a register rather than an immediate.
u64 LaneFields(const Lanes& l) {
    return Field(l.selector_a, 36, 2) | Field(l.width_a, 37, 2) | Field(l.selector_b, 28, 2) |
           Field(l.width_b, 29, 2) | Field(l.sign_a, 48, 1) | Field(l.sign_b, 49, 1) |
           Field(1, 50, 1);
}

std::vector<Lanes> LaneCases() {
    // Selector and width share a bit: only consistent pairs are encodable.
    std::vector<Lanes> cases;
    // In each pair the low bit of the width equals the high bit of the selector. Bytes 0 and 1
    // therefore use width 0, and bytes 2 and 3 use width 1. Eight shapes for each operand and four
    // sign choices make 256 cases.
    const std::pair<u32, u32> shapes[]{{0, 0}, {0, 1}, {1, 2}, {1, 3},
                                       {2, 0}, {2, 1}, {3, 2}, {3, 3}};
    for (const auto& [width_a, selector_a] : shapes) {
        for (const auto& [width_b, selector_b] : shapes) {
            for (u32 signs = 0; signs < 4; ++signs) {
                cases.push_back({width_a, selector_a, width_b, selector_b, (signs & 1) != 0,
                                 (signs & 2) != 0});
            }
        }
    }
    return cases;
}

TEST(Video, MinMaxWithThirdOperand) {
    for (const Lanes& l : LaneCases()) {
        // The three bits run through first-step min or max, signedness of the second step, and
        // second-step min (op 5) or max (op 6).
        for (u32 bits = 0; bits < 8; ++bits) {
            const bool mx{(bits & 1) != 0}, dest_signed{(bits & 2) != 0};
            const u32 op{(bits & 4) != 0 ? 6U : 5U};
            const u64 insn{Encode(Opcode::VMNMX, Regs() | RegC() | LaneFields(l) |
                                                     Field(op, 51, 3) | Field(dest_signed, 54, 1) |
                                                     Field(mx, 56, 1))};
            for (u32 a : SampleWords(4)) {
                // B and C are computed from A, so a single loop over samples varies all three
                // operands.
                const u32 b{a * 0x9e3779b9U}, c{~a ^ 0x00ff00ff};
                MachineState in;
                in.regs[RA] = a;
                in.regs[RB] = b;
                in.regs[RC] = c;
                // The lanes compare with operand B's signedness alone.
                const s64 la{VideoLane(a, l.width_a, l.selector_a, l.sign_a)};
                const s64 lb{VideoLane(b, l.width_b, l.selector_b, l.sign_b)};
                const auto pick = [](u32 x, u32 y, bool is_signed, bool max) {
                    const bool less{is_signed ? static_cast<s32>(x) < static_cast<s32>(y) : x < y};
                    // For a minimum the smaller value is taken when less is true; for a maximum
                    // the test flips. With x = 3, y = 7 and max set, less equals max and y is
                    // returned. On a tie both choices are the same value.
                    return less != max ? x : y;
                };
                // The extended lanes are cut to 32 bits before comparing, so a lane of -1 is the
                // largest value when B is unsigned. The result then meets the whole word C under
                // the destination's signedness.
                const u32 r{pick(static_cast<u32>(la), static_cast<u32>(lb), l.sign_b, mx)};
                const u32 expected{pick(r, c, dest_signed, op == 6)};
                ASSERT_EQ(Execute(insn, in).regs[RD], expected)
                    << fmt::format("{:#x} {:#x} {:#x} lanes {} {} {} {} op {}", a, b, c, l.width_a,
                                   l.selector_a, l.width_b, l.selector_b, op);
            }
        }
    }
    // An immediate B is a 16-bit lane, extended by B's sign.
    const u64 imm{Encode(Opcode::VMNMX, RegsA() | RegC() | Field(0xfff0, 20, 16) |
                                            Field(3, 37, 2) | Field(1, 48, 1) | Field(1, 49, 1) |
                                            Field(5, 51, 3) | Field(1, 54, 1))};
    // Here bit 50 is clear, so the 16 bits at bit 20 are operand B, and 0xfff0 extends to -16. An
    // unsigned first compare would have kept 5 instead.
    MachineState in;
    in.regs[RA] = 5;
    in.regs[RC] = 100;
    EXPECT_EQ(Execute(imm, in).regs[RD], 0xfffffff0U); // min(min(5, -16), 100)
}

TEST(Video, MultiplyAddAndSetPredicate) {
    for (const Lanes& l : LaneCases()) {
        const u64 vmad{Encode(Opcode::VMAD, Regs() | RegC() | LaneFields(l))};
        for (u32 a : SampleWords(4)) {
            const u32 b{a * 0x9e3779b9U}, c{a ^ 0x12345678};
            MachineState in;
            in.regs[RA] = a;
            in.regs[RB] = b;
            in.regs[RC] = c;
            const s64 la{VideoLane(a, l.width_a, l.selector_a, l.sign_a)};
            const s64 lb{VideoLane(b, l.width_b, l.selector_b, l.sign_b)};
            // The low 32 bits of a product do not depend on signedness, so the lanes are
            // multiplied as unsigned words. This also keeps the reference free of signed overflow.
            ASSERT_EQ(Execute(vmad, in).regs[RD],
                      static_cast<u32>(la) * static_cast<u32>(lb) + c);
            // Pairs the encoded compare field with its row in the results table. The field's valid
            // values have a gap, 0 to 3 and then 16 to 19, which the table closes.
            const std::pair<u32, u32> compares[]{{0, 0}, {1, 1}, {2, 2}, {3, 3},
                                                 {16, 4}, {17, 5}, {18, 6}, {19, 7}};
            for (const auto& [field, op] : compares) {
                const u64 vsetp{Encode(Opcode::VSETP, Field(RA, 8, 8) | Field(RB, 20, 8) |
                                                          AlwaysGuard() | LaneFields(l) |
                                                          Field(1, 3, 3) | Field(2, 0, 3) |
                                                          Field(7, 39, 3) | Field(field, 43, 5))};
                const u32 x{static_cast<u32>(la)}, y{static_cast<u32>(lb)};
                // As with min/max, B's signedness alone decides how the two extended lanes are
                // compared.
                const bool lt{l.sign_b ? static_cast<s32>(x) < static_cast<s32>(y) : x < y};
                // The order is false, less, equal, less or equal, greater, not equal, greater or
                // equal, true, all derived from one less-than and one equality.
                const bool results[]{false, lt, x == y, lt || x == y, !lt && x != y, x != y,
                                     !lt, true};
                const MachineState out{Execute(vsetp, in)};
                // The instruction names predicate 1 for the result and predicate 2 for its
                // complement; the input predicate is 7, the constant true one.
                ASSERT_EQ(out.preds[1], results[op]) << field;
                ASSERT_EQ(out.preds[2], !results[op]);
            }
        }
    }
    // Each entry sets one unsupported field on an otherwise plain encoding. The two bits at 53
    // report PO when both are set and NEG when just the lower one is. Compare values 4 and 20 lie
    // directly past the two valid groups.
    const std::pair<u64, const char*> failures[]{
        {Encode(Opcode::VMNMX, Regs() | Field(1, 47, 1)), "VMNMX CC"},
        {Encode(Opcode::VMNMX, Regs() | Field(1, 55, 1)), "VMNMX SAT"},
        {Encode(Opcode::VMNMX, Regs() | Field(4, 51, 3)), "VMNMX op 4"},
        {Encode(Opcode::VMAD, Regs() | Field(1, 47, 1)), "VMAD CC"},
        {Encode(Opcode::VMAD, Regs() | Field(1, 55, 1)), "VMAD SAT"},
        {Encode(Opcode::VMAD, Regs() | Field(1, 51, 2)), "VMAD SCALE"},
        {Encode(Opcode::VMAD, Regs() | Field(3, 53, 2)), "VMAD PO"},
        {Encode(Opcode::VMAD, Regs() | Field(1, 53, 2)), "VMAD NEG"},
        {Encode(Opcode::VSETP, Regs() | Field(4, 43, 5)), "Invalid compare op 4"},
        {Encode(Opcode::VSETP, Regs() | Field(20, 43, 5)), "Invalid compare op 20"},
    };
    for (const auto& [insn, text] : failures) {
        EXPECT_EQ(FailureOf(insn), fmt::format("{} is not implemented", text));
    }
}

} // namespace
