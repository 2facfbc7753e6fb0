// Single-precision forms against host float arithmetic with the flush of
// denormals and the rounding mode emulated, the FMZ rules and failure texts.
#include <bit>
#include <cfenv>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "instruction_fixture.h"
#include "log_capture.h"

// The host references run under fesetround: without this clang computes
// them in the mode in force before the call (it hoisted an add above it at
// -O2). gcc has no such pragma; the volatile in Host keeps it from moving
// a result past the restoring call.
#ifdef __clang__
#pragma STDC FENV_ACCESS ON
#endif

namespace {
using namespace Shader::Maxwell;
using namespace Shader::Maxwell::Test;

constexpr f32 INF{std::numeric_limits<f32>::infinity()};
constexpr f32 NAN_VALUE{std::numeric_limits<f32>::quiet_NaN()};

// Chosen for the edges: both zeros, two denormals (3e-39 and -1e-40), the smallest normal number,
// values near the largest finite one, both infinities and NaN. 1e-20 squared is 1e-40, a denormal
// result from normal inputs, and 3.4e38 times 2 overflows.
std::vector<f32> SampleFloats() {
    return {0.0f,  -0.0f,         1.0f,     -1.0f, 1.5f,    0.1f,      -7.25f,
            3e-39f, -1e-40f,      1.17549435e-38f, 3.4e38f, -3.4e38f, INF,
            -INF,   NAN_VALUE,    0.5f,     2.0f,  1e-20f,  123456.7f};
}

// Replaces a denormal by a zero of the same sign: 3e-39 becomes +0 and -1e-40 becomes -0. Normal
// numbers, infinities and NaN pass through unchanged, as does everything when ftz is off.
f32 Flush(f32 value, bool ftz) {
    if (ftz && std::fpclassify(value) == FP_SUBNORMAL) {
        // The sign has to be kept because SameFloat tells -0 from +0.
        return std::signbit(value) ? -0.0f : 0.0f;
    }
    return value;
}

// Runs `operation` on flushed inputs under a rounding mode and flushes the
// result, as the flush-to-zero and rounding fields ask. The compiler does
// not tie floating-point arithmetic to fesetround (it moved a product past
// the restoring call): the result is stored to a volatile before that call.
template <typename Operation>
f32 Host(u32 rounding, bool ftz, Operation&& operation) {
    // Indexed by the instruction's two-bit rounding field, so the order of the entries is part of
    // the encoding: 0 nearest, 1 down, 2 up, 3 toward zero. Callers must pass a value below 4.
    const int modes[]{FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
    const int old{std::fegetround()};
    // The operation arrives as a callable so that it is evaluated here, under the new mode; a
    // plain argument would already have been rounded by the caller.
    std::fesetround(modes[rounding]);
    const volatile f32 result{operation()};
    std::fesetround(old);
    // Flush only classifies and replaces, it does no arithmetic, so it can run after the old mode
    // is back.
    return Flush(result, ftz);
}

// NaN is handled first because std::clamp would hand it back: its comparisons with the bounds are
// false. For the same reason -0 stays -0, since it does not compare below 0.
f32 Saturate(f32 value) {
    return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
}

// Equal bits, or both NaN.
::testing::AssertionResult SameFloat(f32 actual, f32 expected) {
    // Comparing with == would accept -0 for +0 and reject NaN against NaN. Bits settle the first,
    // the isnan test the second; the payload of a NaN does not matter.
    if ((std::isnan(actual) && std::isnan(expected)) ||
        std::bit_cast<u32>(actual) == std::bit_cast<u32>(expected)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << fmt::format("{} ({:#x}) != {} ({:#x})", actual, std::bit_cast<u32>(actual), expected,
                          std::bit_cast<u32>(expected));
}

// Puts the values in the registers that Regs() and RegC() name in the encodings. Forms without a
// third operand leave c at 0.
MachineState FloatOperands(f32 a, f32 b, f32 c = 0.0f) {
    MachineState state;
    state.SetFloatReg(RA, a);
    state.SetFloatReg(RB, b);
    state.SetFloatReg(RC, c);
    return state;
}

TEST(FloatAdd, RoundingFlushModifiersAndSaturation) {
    // Runs 4 rounding modes by 64 modifier sets by 19 by 6 operands, which makes 29184 executions.
    for (u32 rounding = 0; rounding < 4; ++rounding) {
        for (u32 bits = 0; bits < 64; ++bits) {
            // Each bit of the counter switches one modifier, so all combinations occur; the value
            // printed on failure can be decoded with these masks.
            const bool ftz{(bits & 1) != 0}, neg_a{(bits & 2) != 0}, abs_a{(bits & 4) != 0};
            const bool neg_b{(bits & 8) != 0}, abs_b{(bits & 16) != 0}, sat{(bits & 32) != 0};
            const u64 insn{Encode(Opcode::FADD_reg,
                                  Regs() | Field(rounding, 39, 2) | Field(ftz, 44, 1) |
                                      Field(neg_b, 45, 1) | Field(abs_a, 46, 1) |
                                      Field(neg_a, 48, 1) | Field(abs_b, 49, 1) | Field(sat, 50, 1))};
            for (f32 a : SampleFloats()) {
                for (f32 b : {1.0f, -0.0f, 3e-39f, 1e-8f, -INF, 0.3f}) {
                    // The absolute value comes before the negation and the flush comes last: with
                    // both modifiers -7.25 becomes -(7.25) = -7.25, and with abs alone it becomes
                    // 7.25.
                    const f32 op_a{Flush(neg_a ? -(abs_a ? std::fabs(a) : a) : (abs_a ? std::fabs(a) : a), ftz)};
                    const f32 op_b{Flush(neg_b ? -(abs_b ? std::fabs(b) : b) : (abs_b ? std::fabs(b) : b), ftz)};
                    f32 expected{Host(rounding, ftz, [&] { return op_a + op_b; })};
                    // Saturation applies to the result already rounded and flushed, so an infinite
                    // sum ends at 1 or 0 and a NaN at 0.
                    expected = sat ? Saturate(expected) : expected;
                    // ASSERT ends the test at the first mismatch instead of reporting thousands of
                    // them.
                    ASSERT_TRUE(SameFloat(Execute(insn, FloatOperands(a, b)).FloatReg(RD), expected))
                        << fmt::format("{} + {} rounding {} bits {}", a, b, rounding, bits);
                }
            }
        }
    }
    // The 32-bit immediate form always rounds to nearest and never saturates.
    const u64 fadd32i{Encode(Opcode::FADD32I, RegsA() | Field(std::bit_cast<u32>(0.25f), 20, 32) |
                                                  Field(1, 56, 1))};
    // Bit 56 negates the register operand: -2 + 0.25 = -1.75. Had it negated the immediate, the
    // sum would be +1.75.
    EXPECT_TRUE(SameFloat(Execute(fadd32i, FloatOperands(2.0f, 0)).FloatReg(RD), -1.75f));
}

TEST(FloatMultiply, FlushModesMultiplyByZeroAndScale) {
    // The field has two bits, but mode 3 is refused; FloatFailures covers it.
    for (u32 fmz = 0; fmz < 3; ++fmz) {
        for (u32 bits = 0; bits < 8; ++bits) {
            const bool sat{(bits & 1) != 0}, neg_b{(bits & 2) != 0};
            // Only nearest and toward zero are tried here. They already differ on overflow: 3.4e38
            // squared is infinite in the first and the largest finite number in the second.
            const u32 rounding{(bits & 4) != 0 ? 3U : 0U};
            const u64 insn{Encode(Opcode::FMUL_reg, Regs() | Field(rounding, 39, 2) |
                                                        Field(fmz, 44, 2) | Field(neg_b, 48, 1) |
                                                        Field(sat, 50, 1))};
            // Modes 1 and 2 both flush; mode 2 adds the zero rule below.
            const bool ftz{fmz != 0};
            for (f32 a : SampleFloats()) {
                for (f32 b : SampleFloats()) {
                    const f32 op_b{neg_b ? -b : b};
                    f32 expected{Host(rounding, ftz, [&] { return Flush(a, ftz) * Flush(op_b, ftz); })};
                    // The rule looks at the unflushed operands. 3e-39 is not equal to 0 here even
                    // though it is flushed for the product, so against infinity the expected
                    // result stays NaN. With saturation the rule is left out: 0 times infinity is
                    // NaN, which Saturate turns into 0 anyway.
                    if (fmz == 2 && !sat && (a == 0.0f || op_b == 0.0f)) {
                        expected = 0.0f; // +0 also against infinity or NaN
                    }
                    expected = sat ? Saturate(expected) : expected;
                    ASSERT_TRUE(SameFloat(Execute(insn, FloatOperands(a, b)).FloatReg(RD), expected))
                        << fmt::format("{} * {} fmz {} bits {}", a, b, fmz, bits);
                }
            }
        }
    }
    // Indexed by the scale field: 1 to 3 divide by 2, 4 and 8, and 4 to 6 multiply by 8, 4 and 2.
    // Entry 0 is the unscaled case, which the loop above has covered.
    const f32 factors[]{1.0f, 0.5f, 0.25f, 0.125f, 8.0f, 4.0f, 2.0f};
    for (u32 scale = 1; scale < 7; ++scale) {
        // Flush mode 1 is set because a scale is refused without a flush mode or with a rounding
        // other than nearest.
        InstructionTest test{
            Encode(Opcode::FMUL_reg, Regs() | Field(scale, 41, 3) | Field(1, 44, 2))};
        // Small integers times powers of two are exact, so the order of the two products cannot
        // matter: scale 4 gives 3 * 8 * 5 = 120.
        EXPECT_TRUE(SameFloat(test.Run(FloatOperands(3.0f, 5.0f)).FloatReg(RD),
                              3.0f * factors[scale] * 5.0f));
        const std::vector<std::string> ops{test.Opcodes()};
        // One multiplication for the scale and one for the product; the value alone would not show
        // how it was reached.
        EXPECT_EQ(std::count(ops.begin(), ops.end(), "FPMul32"), 2);
    }
    // The multiply-by-zero rule compares ordered: a NaN factor is no zero.
    const u64 fmz{Encode(Opcode::FMUL_reg, Regs() | Field(2, 44, 2))};
    EXPECT_TRUE(SameFloat(Execute(fmz, FloatOperands(0.0f, INF)).FloatReg(RD), 0.0f));
    EXPECT_TRUE(SameFloat(Execute(fmz, FloatOperands(NAN_VALUE, 2.0f)).FloatReg(RD), NAN_VALUE));
    // The 32I form: no scale, no negation; fmz at 53-54, sat at 55.
    const u64 fmul32i{Encode(Opcode::FMUL32I, RegsA() | Field(std::bit_cast<u32>(-0.0f), 20, 32) |
                                                  Field(2, 53, 2))};
    // The immediate -0 compares equal to 0, so the rule applies and infinity times -0 gives +0,
    // not NaN and not -0.
    EXPECT_TRUE(SameFloat(Execute(fmul32i, FloatOperands(INF, 0)).FloatReg(RD), 0.0f));
}

TEST(FloatFusedMultiplyAdd, FormsFlushAndZeroFactorGivesAddend) {
    for (u32 fmz = 0; fmz < 3; ++fmz) {
        for (u32 bits = 0; bits < 8; ++bits) {
            const bool neg_b{(bits & 1) != 0}, neg_c{(bits & 2) != 0}, sat{(bits & 4) != 0};
            const u64 insn{Encode(Opcode::FFMA_reg, Regs() | RegC() | Field(neg_b, 48, 1) |
                                                        Field(neg_c, 49, 1) | Field(sat, 50, 1) |
                                                        Field(fmz, 53, 2))};
            const bool ftz{fmz != 0};
            for (f32 a : SampleFloats()) {
                for (f32 b : {0.0f, 2.5f, -INF, 3e-39f}) {
                    const f32 c{0.75f};
                    const f32 op_b{neg_b ? -b : b}, op_c{neg_c ? -c : c};
                    f32 expected{Host(0, ftz, [&] {
                        // std::fma rounds once, as a fused operation must; a * b + c could round
                        // twice. Rounding field 0 stands for nearest.
                        return std::fma(Flush(a, ftz), Flush(op_b, ftz), Flush(op_c, ftz));
                    })};
                    if (fmz == 2 && !sat && (a == 0.0f || op_b == 0.0f)) {
                        // A zero factor returns the addend itself, negated if asked: 0 * -INF +
                        // 0.75 gives 0.75 where plain arithmetic gives NaN. With saturation the
                        // rule is skipped, so the same operands go through NaN to 0.
                        expected = op_c;
                    } else if (sat) {
                        expected = Saturate(expected);
                    }
                    ASSERT_TRUE(
                        SameFloat(Execute(insn, FloatOperands(a, b, c)).FloatReg(RD), expected))
                        << fmt::format("fma({}, {}, {}) fmz {} bits {}", a, b, c, fmz, bits);
                }
            }
        }
    }
    // FFMA32I adds the destination's old value.
    MachineState in{FloatOperands(2.0f, 0)};
    // The destination serves as the third operand, so it needs a known value before the run. Bit
    // 57 negates it: 2 * 3 - 10 = -4.
    in.SetFloatReg(RD, 10.0f);
    const u64 ffma32i{Encode(Opcode::FFMA32I, RegsA() | Field(std::bit_cast<u32>(3.0f), 20, 32) |
                                                  Field(1, 57, 1))};
    EXPECT_TRUE(SameFloat(Execute(ffma32i, in).FloatReg(RD), 2.0f * 3.0f - 10.0f));
}

TEST(FloatMinMax, PredicatePicksMinimumAndNaNLoses) {
    for (u32 bits = 0; bits < 4; ++bits) {
        const bool pred{(bits & 1) != 0}, neg{(bits & 2) != 0};
        // Predicate 1 is the selector and bit 42 inverts it.
        const u64 insn{Encode(Opcode::FMNMX_reg, Regs() | Field(1, 39, 3) | Field(neg, 42, 1))};
        for (f32 a : SampleFloats()) {
            for (f32 b : {-1.0f, 0.0f, NAN_VALUE, 1e30f}) {
                MachineState in{FloatOperands(a, b)};
                in.preds[1] = pred;
                // Minimum when the selector, after inversion, is true. std::fmin and std::fmax
                // return the other operand when one is NaN, so NaN against -1 gives -1 both ways;
                // only two NaNs give NaN.
                const f32 expected{pred != neg ? std::fmin(a, b) : std::fmax(a, b)};
                const f32 actual{Execute(insn, in).FloatReg(RD)};
                // Which zero the minimum of +0 and -0 is stays open.
                if (a == 0.0f && b == 0.0f) {
                    // Compares with ==, which accepts either sign of zero; SameFloat would insist
                    // on one.
                    ASSERT_EQ(actual, 0.0f);
                    continue;
                }
                ASSERT_TRUE(SameFloat(actual, expected));
            }
        }
    }
}

// The host's version of the 16 comparison codes. 0 is never and 15 always; 1 to 6 need ordered
// operands; 7 tests for ordered and 8 for unordered; 9 to 14 repeat 1 to 6 but also hold when an
// operand is NaN.
bool HostFloatCompare(u32 op, f32 a, f32 b) {
    const bool unordered{std::isnan(a) || std::isnan(b)};
    // The index is the code, so entry 0 only fills the place of "never". With a NaN, a != b is
    // true, which is why the ordered codes check for NaN separately.
    const bool ordered_results[]{false, a < b, a == b, a <= b, a > b, a != b, a >= b};
    if (op == 0 || op == 15) {
        return op == 15;
    }
    if (op == 7 || op == 8) {
        // Code 8 holds exactly when the operands are unordered, code 7 exactly when they are not.
        return (op == 8) == unordered;
    }
    if (op < 7) {
        return !unordered && ordered_results[op];
    }
    // Codes 9 to 14 remain here, so the index is 1 to 6. Code 9 holds for 0.5 and 1 through a < b,
    // and for NaN and 1 through the unordered test.
    return unordered || ordered_results[op - 8];
}

TEST(FloatCompare, SetSetPredicateAndCompareWithZero) {
    for (u32 op = 0; op < 16; ++op) {
        for (u32 ftz = 0; ftz < 2; ++ftz) {
            // Bit 52 asks for a float result and is tied to the code's lowest bit, so both result
            // formats are covered without another loop. Bit 47 requests the condition flags
            // checked below.
            const u64 fset{Encode(Opcode::FSET_reg, Regs() | Field(7, 39, 3) | Field(1, 47, 1) |
                                                        Field(op, 48, 4) | Field(op & 1, 52, 1) |
                                                        Field(ftz, 55, 1))};
            // Regs() is not used because the low bits name two destination predicates here: 3
            // receives the result and 4 its complement.
            const u64 fsetp{Encode(Opcode::FSETP_reg, Field(RA, 8, 8) | Field(RB, 20, 8) |
                                                          AlwaysGuard() | Field(3, 3, 3) |
                                                          Field(4, 0, 3) | Field(7, 39, 3) |
                                                          Field(ftz, 47, 1) | Field(op, 48, 4))};
            const u64 fcmp{Encode(Opcode::FCMP_reg, Regs() | RegC() | Field(ftz, 47, 1) |
                                                        Field(op, 48, 4))};
            for (f32 a : SampleFloats()) {
                for (f32 b : {1.0f, -0.0f, NAN_VALUE, 3e-39f, INF}) {
                    // Flushing can change the answer: 3e-39 equals -0 with it and is greater
                    // without it.
                    const bool holds{HostFloatCompare(op, Flush(a, ftz != 0), Flush(b, ftz != 0))};
                    const MachineState set{Execute(fset, FloatOperands(a, b))};
                    // Odd codes return 1.0f as bits, even ones an integer with all bits set.
                    const u32 true_value{(op & 1) != 0 ? 0x3f800000U : 0xffffffffU};
                    ASSERT_EQ(set.regs[RD], holds ? true_value : 0U) << op << " " << a << " " << b;
                    EXPECT_EQ(set.zero, !holds);
                    // The sign flag follows bit 31 of the result, which is set in 0xffffffff but
                    // not in 0x3f800000.
                    EXPECT_EQ(set.sign, holds && (op & 1) == 0);
                    const MachineState setp{Execute(fsetp, FloatOperands(a, b))};
                    EXPECT_EQ(setp.preds[3], holds);
                    EXPECT_EQ(setp.preds[4], !holds);
                    // FCMP: A when the float in Rc compares true with 0, else Rb.
                    MachineState in{FloatOperands(a, b, a)};
                    // A recognisable pattern, overwriting the float in Rb. FCMP only selects this
                    // register and does not compare it, so the bits must arrive unchanged. A
                    // selected operand A is expected unflushed as well, even when ftz is on.
                    in.regs[RB] = 0xbbbb;
                    const bool zero_holds{HostFloatCompare(op, Flush(a, ftz != 0), 0.0f)};
                    EXPECT_EQ(Execute(fcmp, in).regs[RD], zero_holds ? std::bit_cast<u32>(a)
                                                                     : 0xbbbbU);
                }
            }
        }
    }
    // The immediate form passes the float immediate's raw bits as the value.
    const u64 fcmp_imm{Encode(Opcode::FCMP_imm, RegsA() | RegC() | Imm20(0x3f800) |
                                                    Field(1, 48, 4))}; // LT
    // 5 < 0 is false, so the second operand is chosen: the 20-bit immediate 0x3f800 moved up by 12
    // bits, which reads as 1.0f.
    EXPECT_EQ(Execute(fcmp_imm, FloatOperands(0, 0, 5.0f)).regs[RD], 0x3f800000U);
}

TEST(FloatMultiFunction, OperationsRangeReductionAndSwizzledAdd) {
    // Indexed by the operation field. The two empty entries, 6 and 7, are the 64-bit forms whose
    // refusal is checked after the loop.
    const char* operations[]{"FPCos", "FPSin", "FPExp2", "FPLog2", "FPRecip32", "FPRecipSqrt32",
                             nullptr, nullptr, "FPSqrt"};
    for (u32 op = 0; op < 9; ++op) {
        const u64 insn{Encode(Opcode::MUFU, RegsA() | Field(op, 20, 4) | Field(1, 48, 1) |
                                                Field(1, 50, 1))};
        if (operations[op] == nullptr) {
            continue;
        }
        InstructionTest test{insn};
        const MachineState out{test.Run(FloatOperands(-4.0f, 0))};
        // Operations are recognised by the instruction they emit. Only the square root is also
        // checked by value: -4 is negated to 4, its root 2 saturates to 1, and a missing negation
        // would give NaN and so 0.
        EXPECT_TRUE(test.Contains(operations[op]));
        EXPECT_TRUE(test.Contains("FPSaturate32"));
        if (op == 8) {
            EXPECT_TRUE(SameFloat(out.FloatReg(RD), 1.0f)); // sat(sqrt(-(-4)))
        }
    }
    EXPECT_EQ(FailureOf(Encode(Opcode::MUFU, RegsA() | Field(6, 20, 4))),
              "MUFU.RCP64H is not implemented");
    EXPECT_EQ(FailureOf(Encode(Opcode::MUFU, RegsA() | Field(7, 20, 4))),
              "MUFU.RSQ64H is not implemented");
    // Codes 9 to 15 name no operation, and the message carries the number.
    for (u32 op = 9; op < 16; ++op) {
        EXPECT_EQ(FailureOf(Encode(Opcode::MUFU, RegsA() | Field(op, 20, 4))),
                  fmt::format("Invalid MUFU operation {} is not implemented", op));
    }
    // RRO copies its modified operand.
    const u64 rro{Encode(Opcode::RRO_reg, Regs() | Field(1, 45, 1) | Field(1, 49, 1))};
    // Both modifiers are set, so the result is -|2.5| = -2.5, with no range reduction applied to
    // the value.
    EXPECT_TRUE(SameFloat(Execute(rro, FloatOperands(0, 2.5f)).FloatReg(RD), -2.5f));
    EXPECT_EQ(FailureOf(Encode(Opcode::RRO_imm, RegsA())), "RRO (imm) is not implemented");

    // Messages left by earlier translations would break the count of exactly one entry below.
    ClearCapturedLog();
    InstructionTest swizzle{Encode(Opcode::FSWZADD, Regs() | Field(0x1b, 28, 8) | Field(1, 38, 1))};
    // Translated but not executed; the test looks only at the emitted instruction and the warning
    // that bit 38 causes.
    swizzle.Translate();
    EXPECT_TRUE(swizzle.Contains("FSwizzleAdd"));
    ASSERT_EQ(CapturedLog().size(), 1U);
    EXPECT_EQ(CapturedLog()[0].message, "(STUBBED) FSWZADD - NDV mode");
    EXPECT_EQ(CapturedLog()[0].level, Common::Log::Level::Warning);
    InstructionTest with_cc{Encode(Opcode::FSWZADD, Regs() | Field(1, 47, 1))};
    // This form of FailureOf takes a callable, so the test object is still there after the
    // exception and its partial output can be inspected.
    EXPECT_EQ(FailureOf([&] { with_cc.Translate(); }), "FSWZADD CC is not implemented");
    EXPECT_EQ(with_cc.Opcodes().back(), "SetRegister"); // the result was written first
}

TEST(FloatFailures, UnsupportedFormsNameThemselves) {
    // Each entry holds only the part of the message that differs. A scale fails once for flush
    // mode 0 and once for a rounding other than nearest; scale 7 passes both conditions and is
    // then refused for its own value.
    const std::pair<u64, const char*> cases[]{
        {Encode(Opcode::FADD_reg, Regs() | Field(1, 47, 1)), "FADD CC"},
        {Encode(Opcode::FADD32I, RegsA() | Field(1, 52, 1)), "FADD CC"},
        {Encode(Opcode::FMUL_reg, Regs() | Field(1, 47, 1)), "FMUL CC"},
        {Encode(Opcode::FMUL_reg, Regs() | Field(4, 41, 3)),
         "FMUL scale with non-FMZ or non-RN modifiers"},
        {Encode(Opcode::FMUL_reg, Regs() | Field(4, 41, 3) | Field(1, 44, 2) | Field(1, 39, 2)),
         "FMUL scale with non-FMZ or non-RN modifiers"},
        {Encode(Opcode::FMUL_reg, Regs() | Field(7, 41, 3) | Field(1, 44, 2)),
         "Invalid FMUL scale 7"},
        {Encode(Opcode::FMUL_reg, Regs() | Field(3, 44, 2)), "Invalid FMZ mode 3"},
        {Encode(Opcode::FFMA_reg, Regs() | RegC() | Field(3, 53, 2)), "Invalid FMZ mode 3"},
        {Encode(Opcode::FFMA_reg, Regs() | RegC() | Field(1, 47, 1)), "FFMA CC"},
        {Encode(Opcode::FMNMX_reg, Regs() | Field(1, 47, 1)), "FMNMX CC"},
    };
    for (const auto& [insn, text] : cases) {
        EXPECT_EQ(FailureOf(insn), fmt::format("{} is not implemented", text));
    }
}

} // namespace
