// Double-precision forms against host double, half-precision pairs against
// host _Float16: promotion, merges, the FMZ rule on half lanes, HSET2 and
// the packed immediates.
#include <bit>
#include <cfenv>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "instruction_fixture.h"

namespace {
using namespace Shader::Maxwell;
using namespace Shader::Maxwell::Test;

using f16 = _Float16;

// Double operands live in aligned pairs: A = R2, B = R4, C = R6, D = R8.
constexpr u64 DA{2}, DB{4}, DC{6}, DD{8};
// Without C its field stays zero, which leaves bits 39-46 free for the rounding mode, predicate
// and modifiers of the two-operand forms. With C those bits are taken, and DFMA has its rounding
// at bit 50 instead.
constexpr u64 DoubleRegs(bool with_c = false) {
    return Field(DD, 0, 8) | Field(DA, 8, 8) | Field(DB, 20, 8) | Field(with_c ? DC : 0, 39, 8) |
           AlwaysGuard();
}

constexpr f64 INF{std::numeric_limits<f64>::infinity()};
constexpr f64 NAN_VALUE{std::numeric_limits<f64>::quiet_NaN()};

::testing::AssertionResult SameDouble(f64 actual, f64 expected) {
    // Comparing bits separates +0 from -0, which == would not. NaNs are matched as a class, since
    // their payload and sign are not part of the expectation.
    if ((std::isnan(actual) && std::isnan(expected)) ||
        std::bit_cast<u64>(actual) == std::bit_cast<u64>(expected)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << fmt::format("{} != {}", actual, expected);
}

// Each value fills a register pair, so A also occupies R3, B R5 and C R7.
MachineState DoubleOperands(f64 a, f64 b, f64 c = 0.0) {
    MachineState state;
    state.SetDoubleReg(DA, a);
    state.SetDoubleReg(DB, b);
    state.SetDoubleReg(DC, c);
    return state;
}

template <typename Operation>
f64 Rounded(u32 rounding, Operation&& operation) {
    // The index is the instruction's rounding field: nearest, down, up, toward zero.
    const int modes[]{FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
    const int old{std::fegetround()};
    // The arithmetic must happen inside the callable, because a value computed by the caller would
    // have been rounded in the old mode. The old mode is put back before returning so that later
    // host arithmetic is not affected; an operation that throws would skip that step.
    std::fesetround(modes[rounding]);
    const f64 result{operation()};
    std::fesetround(old);
    return result;
}

TEST(DoubleArithmetic, AddMultiplyFusedMultiplyAddWithRoundingAndModifiers) {
    // 1e-310 is a subnormal double, the infinities can cancel into a NaN, and 0.1, 3/7 and 1 +
    // 1e-15 give inexact results on which the four rounding modes can differ.
    const std::vector<f64> values{0.0,   -0.0, 1.0,  -2.5, 0.1, 1e-310, 1e300, -1e300,
                                  INF,   -INF, NAN_VALUE,    3.0 / 7.0, 1.0 + 1e-15};
    for (u32 rounding = 0; rounding < 4; ++rounding) {
        for (u32 bits = 0; bits < 16; ++bits) {
            const bool neg_a{(bits & 1) != 0}, abs_a{(bits & 2) != 0};
            const bool neg_b{(bits & 4) != 0}, abs_b{(bits & 8) != 0};
            const u64 dadd{Encode(Opcode::DADD_reg, DoubleRegs() | Field(rounding, 39, 2) |
                                                        Field(neg_b, 45, 1) | Field(abs_a, 46, 1) |
                                                        Field(neg_a, 48, 1) | Field(abs_b, 49, 1))};
            const u64 dmul{Encode(Opcode::DMUL_reg,
                                  DoubleRegs() | Field(rounding, 39, 2) | Field(neg_a, 48, 1))};
            // The modifier bits differ by opcode: bit 48 negates A in DADD and DMUL but B in DFMA,
            // where bit 49 negates C. The loop's neg_a therefore stands for the sign of C in this
            // word.
            const u64 dfma{Encode(Opcode::DFMA_reg, DoubleRegs(true) | Field(neg_b, 48, 1) |
                                                        Field(neg_a, 49, 1) |
                                                        Field(rounding, 50, 2))};
            for (f64 a : values) {
                for (f64 b : {1.0, 1e-310, -3.0, 0.1, INF}) {
                    // Abs is applied before neg, so with both set -2.5 becomes 2.5 and then -2.5
                    // again.
                    const auto modified = [](f64 v, bool abs, bool neg) {
                        const f64 m{abs ? std::fabs(v) : v};
                        return neg ? -m : m;
                    };
                    const f64 op_a{modified(a, abs_a, neg_a)}, op_b{modified(b, abs_b, neg_b)};
                    ASSERT_TRUE(SameDouble(Execute(dadd, DoubleOperands(a, b)).DoubleReg(DD),
                                           Rounded(rounding, [&] { return op_a + op_b; })))
                        << a << " + " << b;
                    ASSERT_TRUE(SameDouble(Execute(dmul, DoubleOperands(a, b)).DoubleReg(DD),
                                           Rounded(rounding, [&] { return (neg_a ? -a : a) * b; })));
                    const f64 c{0.3};
                    // std::fma rounds once, after the exact product and sum. Writing b * a + c on
                    // the host would round twice and could differ in the last bit.
                    ASSERT_TRUE(SameDouble(
                        Execute(dfma, DoubleOperands(a, b, c)).DoubleReg(DD),
                        Rounded(rounding, [&] {
                            return std::fma(a, neg_b ? -b : b, neg_a ? -c : c);
                        })));
                }
            }
        }
    }
    // A double constant-buffer operand: the high word at o + 4, the low at o.
    MachineState in{DoubleOperands(1.0, 0)};
    // 2.5 is 0x4004000000000000, so its high word is 0x40040000 and its low word zero. Swapping
    // the two words would make the operand a tiny subnormal, and the sum would no longer be 3.5.
    const u64 bits{std::bit_cast<u64>(2.5)};
    in.cbufs[{1, 0x10}] = static_cast<u32>(bits);
    in.cbufs[{1, 0x14}] = static_cast<u32>(bits >> 32);
    const u64 cbuf{Encode(Opcode::DADD_cbuf, Field(DD, 0, 8) | Field(DA, 8, 8) | AlwaysGuard() |
                                                 CbufOperand(1, 0x10))};
    EXPECT_EQ(Execute(cbuf, in).DoubleReg(DD), 3.5);
}

TEST(DoubleCompare, MinMaxSetAndSetPredicate) {
    const f64 values[]{-1.0, 0.0, 2.0, NAN_VALUE, INF};
    for (f64 a : values) {
        for (f64 b : values) {
            for (u32 pred = 0; pred < 2; ++pred) {
                MachineState in{DoubleOperands(a, b)};
                in.preds[0] = pred != 0;
                // The predicate field is 0, so P0 selects the operation: true for the minimum,
                // false for the maximum.
                const u64 dmnmx{Encode(Opcode::DMNMX_reg, DoubleRegs() | Field(0, 39, 3))};
                // fmin and fmax return the other operand when just one is NaN, which is the
                // expected rule here too; two NaNs give a NaN.
                EXPECT_TRUE(SameDouble(Execute(dmnmx, in).DoubleReg(DD),
                                       pred != 0 ? std::fmin(a, b) : std::fmax(a, b)));
            }
            for (u32 op = 0; op < 16; ++op) {
                const bool unordered{std::isnan(a) || std::isnan(b)};
                // Entries 1 to 6 are the ordered comparisons. Operations 9 to 14 repeat them but
                // also hold when an operand is NaN, hence the index op - 8. Operations 0, 7, 8 and
                // 15 are settled before the table is used, so the index stays within it.
                const bool base[]{false, a < b, a == b, a <= b, a > b, a != b, a >= b};
                // The explicit unordered test is needed because a != b is true in C++ for a NaN.
                // Operation 5 must be false there, while 13, its unordered twin, must be true.
                const bool holds{op == 15   ? true
                                 : op == 0  ? false
                                 : op == 7  ? !unordered
                                 : op == 8  ? unordered
                                 : op < 7   ? !unordered && base[op]
                                            : unordered || base[op - 8]};
                // Bit 52 asks for 1.0f (0x3f800000) as the true value. Predicate 7 is the constant
                // true one, so the comparison result comes through unchanged. Bit 47 also writes
                // the flags, and neither 0 nor 0x3f800000 has its top bit set, so the sign flag
                // stays clear.
                const u64 dset{Encode(Opcode::DSET_reg, DoubleRegs() | Field(7, 39, 3) |
                                                            Field(op, 48, 4) | Field(1, 52, 1) |
                                                            Field(1, 47, 1))};
                const MachineState set{Execute(dset, DoubleOperands(a, b))};
                ASSERT_EQ(set.regs[DD], holds ? 0x3f800000U : 0U);
                EXPECT_FALSE(set.sign);
                // Bits 3-5 name the predicate that receives the result and bits 0-2 the one that
                // receives its negation, here P1 and P2.
                const u64 dsetp{Encode(Opcode::DSETP_reg, Field(DA, 8, 8) | Field(DB, 20, 8) |
                                                              AlwaysGuard() | Field(1, 3, 3) |
                                                              Field(2, 0, 3) | Field(7, 39, 3) |
                                                              Field(op, 48, 4))};
                const MachineState setp{Execute(dsetp, DoubleOperands(a, b))};
                EXPECT_EQ(setp.preds[1], holds);
                EXPECT_EQ(setp.preds[2], !holds);
            }
        }
    }
}

u32 Pack(f16 low, f16 high) {
    // Each half goes through u32 before the shift; a u16 would be promoted to a signed int and
    // could overflow when shifted by 16.
    return u32{std::bit_cast<u16>(low)} | (u32{std::bit_cast<u16>(high)} << 16);
}
f16 Low(u32 value) {
    return std::bit_cast<f16>(static_cast<u16>(value));
}
f16 High(u32 value) {
    return std::bit_cast<f16>(static_cast<u16>(value >> 16));
}

// Lanes of a register by swizzle: H0_H1, F32, H0_H0, H1_H1.
std::array<float, 2> Lanes(u32 value, u32 swizzle) {
    // The result is in lane order, lane 0 first. Widening a half to float is exact, so the caller
    // can narrow a lane again without losing anything.
    switch (swizzle) {
    case 1:
        return {std::bit_cast<float>(value), std::bit_cast<float>(value)};
    case 2:
        return {static_cast<float>(Low(value)), static_cast<float>(Low(value))};
    case 3:
        return {static_cast<float>(High(value)), static_cast<float>(High(value))};
    default:
        return {static_cast<float>(Low(value)), static_cast<float>(High(value))};
    }
}

::testing::AssertionResult SameHalf(f16 actual, f16 expected) {
    // As with doubles, the bits are compared so that -0 and +0 differ, and a NaN matches any other
    // NaN.
    if ((std::isnan(static_cast<float>(actual)) && std::isnan(static_cast<float>(expected))) ||
        std::bit_cast<u16>(actual) == std::bit_cast<u16>(expected)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << fmt::format(
               "{} ({:#x}) != {} ({:#x})", static_cast<float>(actual), std::bit_cast<u16>(actual),
               static_cast<float>(expected), std::bit_cast<u16>(expected));
}

// 65504 is the largest finite half, so 1.5 times it overflows to infinity. 1e-5 is subnormal as a
// half, and 0.333 makes inexact products.
const f16 kHalves[]{f16(0.0f), f16(-0.0f), f16(1.0f), f16(-2.5f), f16(0.333f),
                    f16(65504.0f), f16(1e-5f), std::numeric_limits<f16>::infinity()};

TEST(HalfArithmetic, AddAndMultiplyPairsWithSwizzlesAndMerges) {
    for (u32 swizzle_a = 0; swizzle_a < 4; ++swizzle_a) {
        // Swizzle 1 is left out for B, so only A is ever read as a full single.
        for (u32 swizzle_b : {0U, 2U, 3U}) {
            for (u32 merge = 0; merge < 4; ++merge) {
                const u64 fields{Regs() | Field(merge, 49, 2) | Field(swizzle_a, 47, 2) |
                                 Field(swizzle_b, 28, 2)};
                for (const f16 x : kHalves) {
                    for (const f16 y : {f16(1.5f), f16(-0.0f), f16(3e-5f)}) {
                        // Under swizzle 1 the register must hold x as one single, which then feeds
                        // both lanes. In the other cases x and y are packed, and B gets them in
                        // the opposite order so that a wrong lane choice shows.
                        const u32 a{swizzle_a == 1 ? std::bit_cast<u32>(static_cast<float>(x))
                                                   : Pack(x, y)};
                        const u32 b{Pack(y, x)};
                        MachineState in;
                        in.regs[RA] = a;
                        in.regs[RB] = b;
                        // The old destination has two distinct halves, so the partial merges can
                        // prove that the half they do not write is preserved.
                        in.regs[RD] = 0xabcd1234;
                        const auto la{Lanes(a, swizzle_a)}, lb{Lanes(b, swizzle_b)};
                        const bool promoted{swizzle_a == 1};
                        for (int op = 0; op < 2; ++op) {
                            std::array<f16, 2> r;
                            for (size_t i = 0; i < 2; ++i) {
                                // A single operand makes the whole operation run in float, with
                                // one narrowing at the end. Otherwise both inputs are halves and
                                // the result is rounded to half.
                                if (promoted) {
                                    r[i] = f16(op == 0 ? la[i] + lb[i] : la[i] * lb[i]);
                                } else {
                                    const f16 ha{f16(la[i])}, hb{f16(lb[i])};
                                    r[i] = op == 0 ? f16(ha + hb) : f16(ha * hb);
                                }
                            }
                            const u64 insn{Encode(op == 0 ? Opcode::HADD2_reg : Opcode::HMUL2_reg,
                                                  fields)};
                            const u32 out{Execute(insn, in).regs[RD]};
                            // Merge 0 writes both lanes, 1 writes lane 0 as a single, 2 replaces
                            // only the low half and 3 only the high half.
                            switch (merge) {
                            case 0:
                                ASSERT_TRUE(SameHalf(Low(out), r[0]));
                                ASSERT_TRUE(SameHalf(High(out), r[1]));
                                break;
                            case 1:
                                // The register holds a single here. It is narrowed before
                                // comparing, so the check looks only at the value at half
                                // precision.
                                ASSERT_TRUE(SameHalf(f16(std::bit_cast<float>(out)), r[0]));
                                break;
                            case 2:
                                ASSERT_TRUE(SameHalf(Low(out), r[0]));
                                ASSERT_EQ(out >> 16, 0xabcdU);
                                break;
                            default:
                                ASSERT_TRUE(SameHalf(High(out), r[1]));
                                ASSERT_EQ(out & 0xffff, 0x1234U);
                                break;
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(HalfArithmetic, ConstantBufferPromotesToSinglePrecision) {
    // The constant-buffer operand is one single shared by both lanes, so the lanes of A must be
    // widened to it. The opcode checks confirm that the addition runs in single precision.
    InstructionTest test{Encode(Opcode::HADD2_cbuf, RegsA() | CbufOperand(0, 8))};
    MachineState in;
    in.regs[RA] = Pack(f16(1.0f), f16(2048.0f));
    in.cbufs[{0, 8}] = std::bit_cast<u32>(1.0f / 3.0f);
    const u32 out{test.Run(in).regs[RD]};
    EXPECT_TRUE(test.Contains("ConvertF32F16"));
    EXPECT_TRUE(test.Contains("FPAdd32"));
    EXPECT_TRUE(SameHalf(Low(out), f16(1.0f + 1.0f / 3.0f)));
    // Halves near 2048 are 2 apart, so the added third is rounded away in this lane, while in the
    // low lane it remains.
    EXPECT_TRUE(SameHalf(High(out), f16(2048.0f + 1.0f / 3.0f)));
}

TEST(HalfArithmetic, MultiplyByZeroRuleOnHalfLanes) {
    const f16 inf{std::numeric_limits<f16>::infinity()};
    const f16 nan{std::numeric_limits<f16>::quiet_NaN()};
    MachineState in;
    in.regs[RA] = Pack(f16(0.0f), f16(3.0f));
    in.regs[RB] = Pack(inf, f16(-2.0f));
    in.regs[RC] = Pack(f16(7.0f), f16(1.0f));
    // HMUL2 in the FMZ mode: 0 x inf is +0, the other lane multiplies.
    InstructionTest mul{Encode(Opcode::HMUL2_reg, Regs() | Field(2, 39, 2))};
    const u32 product{mul.Run(in).regs[RD]};
    EXPECT_TRUE(SameHalf(Low(product), f16(0.0f)));
    EXPECT_TRUE(SameHalf(High(product), f16(-6.0f)));
    EXPECT_FALSE(mul.Contains("FPMul32")); // no promotion was needed
    // HFMA2: a zero factor yields the addend exactly.
    const u64 fma{Encode(Opcode::HFMA2_reg, Regs() | RegC() | Field(2, 37, 2))};
    const u32 sum{Execute(fma, in).regs[RD]};
    EXPECT_TRUE(SameHalf(Low(sum), f16(7.0f)));
    // The high lane has no zero factor and is computed normally: 3 x -2 + 1 = -5. It shows that
    // the rule works lane by lane.
    EXPECT_TRUE(SameHalf(High(sum), f16(-5.0f)));
    // A NaN factor is no zero.
    in.regs[RA] = Pack(nan, f16(0.0f));
    in.regs[RB] = Pack(f16(0.0f), nan);
    const u32 nan_product{Execute(Encode(Opcode::HMUL2_reg, Regs() | Field(2, 39, 2)), in).regs[RD]};
    EXPECT_TRUE(SameHalf(Low(nan_product), nan));
    EXPECT_TRUE(SameHalf(High(nan_product), nan));
    // With saturation the rule is left out and the product saturates.
    in.regs[RA] = Pack(f16(0.0f), f16(0.25f));
    in.regs[RB] = Pack(inf, f16(8.0f));
    const u32 saturated{
        Execute(Encode(Opcode::HMUL2_reg, Regs() | Field(2, 39, 2) | Field(1, 32, 1)), in)
            .regs[RD]};
    EXPECT_TRUE(SameHalf(Low(saturated), f16(0.0f))); // NaN saturates to 0
    EXPECT_TRUE(SameHalf(High(saturated), f16(1.0f)));
}

TEST(HalfArithmetic, ImmediatesAndThirtyTwoBitForms) {
    // Packed immediate: 1.0 in the low half (bits 29-20 = 0b0011110000),
    // -2.0 in the high half (0xc000: bits 38-30 = 0x100, sign bit 56).
    const u64 imm{Field(0xf0, 20, 10) | Field(0x100, 30, 9) | Field(1, 56, 1)};
    MachineState in;
    in.regs[RA] = Pack(f16(0.5f), f16(4.0f));
    const u32 sum{Execute(Encode(Opcode::HADD2_imm, RegsA() | imm), in).regs[RD]};
    EXPECT_TRUE(SameHalf(Low(sum), f16(1.5f)));
    EXPECT_TRUE(SameHalf(High(sum), f16(2.0f)));
    // The 32-bit form has room for both halves in full, so any half value can be given. The lanes
    // are 0.5 x 3 = 1.5 and 4 x 0.5 = 2.
    const u64 hmul32i{Encode(Opcode::HMUL2_32I,
                             RegsA() | Field(Pack(f16(3.0f), f16(0.5f)), 20, 32))};
    const u32 product{Execute(hmul32i, in).regs[RD]};
    EXPECT_TRUE(SameHalf(Low(product), f16(1.5f)));
    EXPECT_TRUE(SameHalf(High(product), f16(2.0f)));
    // HFMA2_32I adds the destination's old value.
    in.regs[RD] = Pack(f16(1.0f), f16(-1.0f));
    const u64 hfma32i{Encode(Opcode::HFMA2_32I,
                             RegsA() | Field(Pack(f16(2.0f), f16(2.0f)), 20, 32))};
    const u32 fused{Execute(hfma32i, in).regs[RD]};
    EXPECT_TRUE(SameHalf(Low(fused), f16(2.0f)));
    EXPECT_TRUE(SameHalf(High(fused), f16(7.0f)));
}

TEST(HalfCompare, SetAndSetPredicatePerLane) {
    MachineState in;
    in.regs[RA] = Pack(f16(1.0f), f16(5.0f));
    in.regs[RB] = Pack(f16(2.0f), f16(2.0f));
    // LT (1) per lane: low 1 < 2 holds, high 5 < 2 does not.
    for (u32 bf = 0; bf < 2; ++bf) {
        const u64 hset2{Encode(Opcode::HSET2_reg, Regs() | Field(7, 39, 3) | Field(1, 35, 4) |
                                                      Field(bf, 49, 1))};
        // Bit 49 picks the true value of a lane: the half 1.0 (0x3c00) when set, all ones (0xffff)
        // when clear. The high lane is false and stays zero in both cases.
        EXPECT_EQ(Execute(hset2, in).regs[RD], bf != 0 ? 0x3c00U : 0xffffU);
    }
    // Comparison 6 is greater or equal: 1 >= 2 fails and 5 >= 2 holds, so only the upper half is
    // filled.
    const u64 ge{Encode(Opcode::HSET2_reg, Regs() | Field(7, 39, 3) | Field(6, 35, 4))};
    EXPECT_EQ(Execute(ge, in).regs[RD], 0xffff0000U);
    const auto hsetp2 = [](u32 h_and) {
        return Encode(Opcode::HSETP2_reg, Field(RA, 8, 8) | Field(RB, 20, 8) | AlwaysGuard() |
                                              Field(3, 3, 3) | Field(4, 0, 3) | Field(7, 39, 3) |
                                              Field(1, 35, 4) | Field(h_and, 49, 1));
    };
    const MachineState lanes{Execute(hsetp2(0), in)};
    EXPECT_TRUE(lanes.preds[3]);  // lane 0
    EXPECT_FALSE(lanes.preds[4]); // lane 1, not a negation
    // With bit 49 set the two lanes are joined by AND: true and false give false in P3, and P4
    // receives the negation. With the bit clear, P3 and P4 each report a lane of their own.
    const MachineState both{Execute(hsetp2(1), in)};
    EXPECT_FALSE(both.preds[3]);
    EXPECT_TRUE(both.preds[4]);
}

TEST(DoubleFailures, UnsupportedFormsNameThemselves) {
    // Bit 47 lies just above the C field (bits 39-46), so it can be set on the three-operand form
    // without changing a register. The last two cases use odd registers, which cannot start a
    // double's pair.
    const std::pair<u64, const char*> cases[]{
        {Encode(Opcode::DADD_reg, DoubleRegs() | Field(1, 47, 1)), "DADD CC"},
        {Encode(Opcode::DMUL_reg, DoubleRegs() | Field(1, 47, 1)), "DMUL CC"},
        {Encode(Opcode::DFMA_reg, DoubleRegs(true) | Field(1, 47, 1)), "DFMA CC"},
        {Encode(Opcode::DMNMX_reg, DoubleRegs() | Field(1, 47, 1)), "DMNMX CC"},
        {Encode(Opcode::DADD_reg, Field(DD, 0, 8) | Field(3, 8, 8) | Field(DB, 20, 8) |
                                      AlwaysGuard()),
         "Unaligned source register R3"},
        {Encode(Opcode::DADD_reg, Field(5, 0, 8) | Field(DA, 8, 8) | Field(DB, 20, 8) |
                                      AlwaysGuard()),
         "Unaligned destination register R5"},
    };
    for (const auto& [insn, text] : cases) {
        EXPECT_EQ(FailureOf(insn), fmt::format("{} is not implemented", text));
    }
}

} // namespace
