// F2F, F2I and I2F against host conversions: rounding, the F2I clamp and NaN
// rules, I2F selectors and the least value's negation, illegal conversions.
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

// The conversions have no A: bits 8-15 hold their formats.
constexpr u64 ConvRegs(u64 rd = RD) {
    // Callers OR their own fields into this word, so they must not set bits 0-7 or 20-27 a second
    // time. Cases that read a register pair or write to R4 build the word by hand for that reason.
    return Field(rd, 0, 8) | Field(RB, 20, 8) | AlwaysGuard();
}

constexpr f32 INF{std::numeric_limits<f32>::infinity()};
constexpr f32 NAN_VALUE{std::numeric_limits<f32>::quiet_NaN()};

// The operand is passed as raw bits, so one helper serves single, packed half and integer inputs;
// float callers go through std::bit_cast.
MachineState Source(u32 bits) {
    MachineState state;
    state.regs[RB] = bits;
    return state;
}

TEST(FloatToFloat, RoundingWithinSinglePrecision) {
    // 2.5 and -2.5 are ties, which to-nearest sends to the even neighbours 2 and -2. 1e-39f is
    // subnormal and shows the flush, and INF shows that saturation ends at 1. 16777215 is 2^24 -
    // 1, already whole, so the rounding operations must leave it alone.
    const f32 values[]{2.5f, -2.5f, 3.7f, -0.2f, 1e-39f, 0.5f, INF, 16777215.0f};
    // Operation (bits 39, 40, 42): 0 pass, 8 nearest, 9 floor, 10 ceil, 11 trunc.
    const std::pair<u32, f32 (*)(f32)> operations[]{
        {0, [](f32 v) { return v + 0.0f; }},
        {8, [](f32 v) { return std::nearbyint(v); }},
        {9, [](f32 v) { return std::floor(v); }},
        {10, [](f32 v) { return std::ceil(v); }},
        {11, [](f32 v) { return std::trunc(v); }},
    };
    for (const auto& [operation, host] : operations) {
        for (u32 flags = 0; flags < 4; ++flags) {
            const bool ftz{(flags & 1) != 0}, sat{(flags & 2) != 0};
            // The operation number is split over two fields: its low two bits go to 39-40 and its
            // bit 3 to 42. Trunc, 11 = 0b1011, becomes 3 in bits 39-40 and 1 in bit 42. Bit 2 of
            // the number would be instruction bit 41 and is left out here.
            const u64 insn{Encode(Opcode::F2F_reg,
                                  ConvRegs() | Field(2, 8, 2) | Field(2, 10, 2) |
                                      Field(operation & 3, 39, 2) | Field(operation >> 3, 42, 1) |
                                      Field(ftz, 44, 1) | Field(sat, 50, 1))};
            for (f32 v : values) {
                // The flush has to come before the operation, not after it: ceil of 1e-39f is 1,
                // but with ftz the input is already 0 and the result is 0.
                const f32 input{ftz && std::fpclassify(v) == FP_SUBNORMAL ? 0.0f : v};
                f32 expected{host(input)};
                if (sat) {
                    expected = std::clamp(expected, 0.0f, 1.0f);
                }
                // Float equality treats -0 and +0 as equal, so the sign of a zero result, such as
                // ceil(-0.2f), is not checked here.
                ASSERT_EQ(Execute(insn, Source(std::bit_cast<u32>(v))).FloatReg(RD), expected)
                    << operation << " " << v;
            }
        }
    }
    // Bit 41 is the half selector, not part of the operation: 42+41 rounds.
    const u64 round{Encode(Opcode::F2F_reg, ConvRegs() | Field(2, 8, 2) | Field(2, 10, 2) |
                                                Field(1, 41, 1) | Field(1, 42, 1))};
    // With bits 39-40 at zero and bit 42 set, the operation is nearest, so the tie 2.5 goes to the
    // even 2. A plain pass would have returned 2.5.
    EXPECT_EQ(Execute(round, Source(std::bit_cast<u32>(2.5f))).FloatReg(RD), 2.0f);
    InstructionTest pass{Encode(Opcode::F2F_reg, ConvRegs() | Field(2, 8, 2) | Field(2, 10, 2) |
                                                     Field(1, 44, 1))};
    pass.Translate();
    // The whole opcode list is compared, so an added or dropped instruction fails the test. The
    // flush without rounding is expected as one addition, the counterpart of v + 0.0f in the host
    // table.
    EXPECT_EQ(pass.Opcodes(), (std::vector<std::string>{"GetRegister", "BitCastF32U32", "FPAdd32",
                                                        "BitCastU32F32", "SetRegister"}));
}

TEST(FloatToFloat, BetweenPrecisions) {
    // Single to half: the low half, +0 above it; rounding to nearest.
    const u64 to_half{Encode(Opcode::F2F_reg, ConvRegs() | Field(1, 8, 2) | Field(2, 10, 2))};
    // 1/3 has to be rounded, 70000 lies above the largest finite half (65504) and becomes
    // infinity, -2 is exact, and 1e-6 lands among the subnormal halves.
    for (f32 v : {1.0f / 3.0f, 70000.0f, -2.0f, 1e-6f}) {
        const u32 out{Execute(to_half, Source(std::bit_cast<u32>(v))).regs[RD]};
        EXPECT_EQ(out, u32{std::bit_cast<u16>(static_cast<f16>(v))}) << v;
    }
    // Half (upper, bit 41) to single.
    const u64 from_half{Encode(Opcode::F2F_reg, ConvRegs() | Field(2, 8, 2) | Field(1, 10, 2) |
                                                    Field(1, 41, 1))};
    // The two halves differ in value and sign, so reading the low one would give 5 instead of
    // -0.125.
    const u32 pair{u32{std::bit_cast<u16>(f16(5.0f))} |
                   (u32{std::bit_cast<u16>(f16(-0.125f))} << 16)};
    EXPECT_EQ(Execute(from_half, Source(pair)).FloatReg(RD), -0.125f);
    // Single to double with rounding toward zero ignored (exact), and back.
    const u64 to_double{Encode(Opcode::F2F_reg, Field(4, 0, 8) | Field(RB, 20, 8) |
                                                    AlwaysGuard() | Field(3, 8, 2) |
                                                    Field(2, 10, 2) | Field(1, 50, 1))};
    // The value is above 1, so getting 1.75 back also shows that bit 50, which clamps in the
    // single-precision loop, does not clamp a double result.
    EXPECT_EQ(Execute(to_double, Source(std::bit_cast<u32>(1.75f))).DoubleReg(4), 1.75);
    MachineState wide;
    // Singles just above 1 are 2^-23 apart, about 1.2e-7, so this value lies strictly between 1
    // and its successor. To nearest, down and toward zero all give 1; only rounding up (2) gives
    // the next single.
    wide.SetDoubleReg(2, 1.0 + 1e-12);
    for (u32 rounding = 0; rounding < 4; ++rounding) {
        const u64 to_single{Encode(Opcode::F2F_reg, Field(RD, 0, 8) | Field(2, 20, 8) |
                                                        AlwaysGuard() | Field(2, 8, 2) |
                                                        Field(3, 10, 2) | Field(rounding, 39, 2))};
        const f32 expected{rounding == 2 ? std::nextafter(1.0f, 2.0f) : 1.0f};
        EXPECT_EQ(Execute(to_single, wide).FloatReg(RD), expected) << rounding;
    }
    // In formats, 1 is F16, 2 is F32 and 3 is F64, with the destination in bits 8-9 and the source
    // in bits 10-11. Each word departs from an accepted form in the one respect that its message
    // names.
    const std::pair<u64, const char*> failures[]{
        {Encode(Opcode::F2F_reg, ConvRegs() | Field(3, 8, 2) | Field(1, 10, 2)),
         "Illegal conversion from F16 to F64"},
        {Encode(Opcode::F2F_reg, ConvRegs() | Field(1, 8, 2) | Field(3, 10, 2)),
         "Illegal conversion from F64 to F16"},
        {Encode(Opcode::F2F_reg, ConvRegs() | Field(2, 8, 2) | Field(2, 10, 2) | Field(1, 39, 2)),
         "Unimplemented rounding mode 1 is not implemented"},
        {Encode(Opcode::F2F_reg, ConvRegs() | Field(0, 8, 2) | Field(2, 10, 2)),
         "Invalid width 0 is not implemented"},
        {Encode(Opcode::F2F_reg, ConvRegs() | Field(2, 8, 2) | Field(2, 10, 2) | Field(1, 47, 1)),
         "F2F CC is not implemented"},
        {Encode(Opcode::F2F_imm, RegsA(RD, 0) | Field(2, 8, 2) | Field(1, 10, 2) | Field(1, 56, 1)),
         "Neg bit on F16 is not implemented"},
        {Encode(Opcode::F2F_reg, ConvRegs() | Field(2, 8, 2) | Field(0, 10, 2)),
         "Invalid F2F source format 0 is not implemented"},
    };
    for (const auto& [insn, text] : failures) {
        EXPECT_EQ(FailureOf(insn), text);
    }
}

// Maxwell's F2I: round, then saturate to the destination range.
template <typename Int>
Int Saturated(f64 rounded) {
    // Comparing in f64 before the cast matters, because converting an out-of-range double to an
    // integer is undefined in C++. For unsigned types the least value is 0, so negative inputs end
    // here: -3 as u16 gives 0.
    if (rounded <= static_cast<f64>(std::numeric_limits<Int>::min())) {
        return std::numeric_limits<Int>::min();
    }
    // The test needs >= and not >. The greatest s64, 2^63 - 1, is not representable as f64 and
    // becomes 2^63, so an input of exactly 2^63 would slip past > into an undefined cast.
    if (rounded >= static_cast<f64>(std::numeric_limits<Int>::max())) {
        return std::numeric_limits<Int>::max();
    }
    // A NaN fails both comparisons and would reach this cast, so callers must not pass one; the
    // NaN cases are tested apart with literal results.
    return static_cast<Int>(rounded);
}

TEST(FloatToInteger, RoundingClampsAndNaN) {
    // The magnitudes are picked per width: 40000 fits u16 but not s16, -40000 saturates both, and
    // 1e10 exceeds 32 bits but fits 64. The infinities must reach the limits of every width.
    const f64 values[]{2.5, -2.5, 3.7, -3.7, 0.0, 1e10, -1e10, 4294967295.5, 40000.0, -40000.0,
                       static_cast<f64>(INF), -static_cast<f64>(INF)};
    // The index is the value of the rounding field in bits 39-40. nearbyint follows the host's
    // current rounding mode, so entry 0 relies on the default, to nearest.
    f64 (*const round[])(f64){[](f64 v) { return std::nearbyint(v); },
                              [](f64 v) { return std::floor(v); },
                              [](f64 v) { return std::ceil(v); },
                              [](f64 v) { return std::trunc(v); }};
    // Destination formats 1, 2 and 3 are 16, 32 and 64 bits wide; 0 is rejected and appears among
    // the failures.
    for (u32 dest = 1; dest < 4; ++dest) {
        for (u32 is_signed = 0; is_signed < 2; ++is_signed) {
            for (u32 rounding = 0; rounding < 4; ++rounding) {
                // R4 is the destination so that a 64-bit result can fill the pair R4 and R5.
                const u64 insn{Encode(Opcode::F2I_reg,
                                      Field(4, 0, 8) | Field(RB, 20, 8) | AlwaysGuard() |
                                          Field(dest, 8, 2) | Field(2, 10, 2) |
                                          Field(is_signed, 12, 1) | Field(rounding, 39, 2))};
                for (f64 v : values) {
                    // The instruction sees only a single, so the expected value must start from
                    // the narrowed one. 4294967295.5 turns into 4294967296 here, which then
                    // saturates u32 to 0xffffffff.
                    const f32 single{static_cast<f32>(v)};
                    const f64 r{round[rounding](static_cast<f64>(single))};
                    u64 expected{};
                    if (dest == 1) {
                        // A signed 16-bit result is sign-extended over the whole register: -40000
                        // saturates to -32768, and the register must hold 0xffff8000. The unsigned
                        // result is zero-extended.
                        expected = is_signed != 0 ? static_cast<u32>(s32{Saturated<s16>(r)})
                                                  : Saturated<u16>(r);
                    } else if (dest == 2) {
                        expected = is_signed != 0 ? static_cast<u32>(Saturated<s32>(r))
                                                  : Saturated<u32>(r);
                    } else {
                        expected = is_signed != 0 ? static_cast<u64>(Saturated<s64>(r))
                                                  : Saturated<u64>(r);
                    }
                    const MachineState out{Execute(insn, Source(std::bit_cast<u32>(single)))};
                    // The widening to u64 must precede the shift, as a 32-bit value cannot be
                    // shifted by 32. For narrower destinations R5 is not looked at.
                    const u64 actual{dest == 3 ? (u64{out.regs[5]} << 32) | out.regs[4]
                                               : u64{out.regs[4]}};
                    ASSERT_EQ(actual, expected)
                        << fmt::format("{} dest {} signed {} rounding {}", single, dest, is_signed,
                                       rounding);
                }
            }
        }
    }
    // NaN: single to signed 32-bit gives 0, to 64-bit the least value also
    // unsigned; double to 32-bit gives 0x80000000, to signed 64-bit 0.
    const auto f2i = [](u32 dest, u32 src, u32 is_signed, const MachineState& in) {
        // The source starts at R2, so the same word layout reads a single from R2 or a double from
        // R2 and R3. The rounding field stays 0, to nearest.
        const MachineState out{Execute(Encode(Opcode::F2I_reg, Field(4, 0, 8) | Field(2, 20, 8) |
                                                                   AlwaysGuard() | Field(dest, 8, 2) |
                                                                   Field(src, 10, 2) |
                                                                   Field(is_signed, 12, 1)),
                                       in)};
        return dest == 3 ? (u64{out.regs[5]} << 32) | out.regs[4] : u64{out.regs[4]};
    };
    MachineState single_nan;
    single_nan.SetFloatReg(2, NAN_VALUE);
    MachineState double_nan;
    double_nan.SetDoubleReg(2, std::numeric_limits<f64>::quiet_NaN());
    EXPECT_EQ(f2i(2, 2, 1, single_nan), 0U);
    EXPECT_EQ(f2i(3, 2, 1, single_nan), 0x8000000000000000ULL);
    EXPECT_EQ(f2i(3, 2, 0, single_nan), 0x8000000000000000ULL);
    EXPECT_EQ(f2i(2, 3, 1, double_nan), 0x80000000U);
    EXPECT_EQ(f2i(2, 3, 0, double_nan), 0x80000000U);
    EXPECT_EQ(f2i(3, 3, 1, double_nan), 0U);
    // A large single clamps at 2^31 before converting, a double at 2^31 - 1.
    InstructionTest clamp{Encode(Opcode::F2I_reg, ConvRegs() | Field(2, 8, 2) | Field(2, 10, 2) |
                                                      Field(1, 12, 1))};
    clamp.Translate();
    const auto clamp_inst{std::find_if(clamp.block.begin(), clamp.block.end(), [](auto& inst) {
        return inst.GetOpcode() == Shader::IR::Opcode::FPClamp32;
    })};
    // This must stop the test when no clamp was emitted, since the next line dereferences the
    // iterator. The opcode list is printed to show what was emitted instead.
    ASSERT_NE(clamp_inst, clamp.block.end()) << ::testing::PrintToString(clamp.Opcodes());
    // 2^31 - 1 needs 31 significant bits and a single has 24, so the nearest single bound is 2^31
    // itself. A double can hold 2^31 - 1 exactly, which is why 3e9 below ends at 0x7fffffff.
    EXPECT_EQ(clamp_inst->Arg(2).F32(), 2147483648.0f);
    MachineState big;
    big.SetDoubleReg(2, 3e9);
    EXPECT_EQ(f2i(2, 3, 1, big), 0x7fffffffU);
    // A double from the constant buffer: only the high word, at offset + 4.
    MachineState cbuf;
    // The high word of -7.0 is 0xc01c0000 and its low word is zero, so the value survives with the
    // high word alone. Had the word at 0x10 been taken as the high one, 0xffffffff there would
    // make a NaN, not -7.
    cbuf.cbufs[{1, 0x14}] = static_cast<u32>(std::bit_cast<u64>(-7.0) >> 32);
    cbuf.cbufs[{1, 0x10}] = 0xffffffff; // never read
    const u64 f2i_cbuf{Encode(Opcode::F2I_cbuf, Field(RD, 0, 8) | AlwaysGuard() | Field(2, 8, 2) |
                                                    Field(3, 10, 2) | Field(1, 12, 1) |
                                                    CbufOperand(1, 0x10))};
    EXPECT_EQ(Execute(f2i_cbuf, cbuf).regs[RD], static_cast<u32>(-7));
    // The offset field counts 32-bit words and is signed: 0x3ffe in 14 bits is -2, hence -8 bytes.
    // An F64 operand needs an offset that is a multiple of 8, so 4 is refused. A pair that starts
    // at R254 would need R255 for its high word.
    const std::pair<u64, const char*> failures[]{
        {Encode(Opcode::F2I_imm, AlwaysGuard()), "F2I (imm) is not implemented"},
        {Encode(Opcode::F2I_reg, ConvRegs() | Field(2, 8, 2)),
         "Invalid F2I source format 0 is not implemented"},
        {Encode(Opcode::F2I_reg, ConvRegs() | Field(0, 8, 2) | Field(2, 10, 2)),
         "Invalid destination format 0 is not implemented"},
        {Encode(Opcode::F2I_cbuf, Field(RD, 0, 8) | AlwaysGuard() | Field(2, 8, 2) |
                                      Field(3, 10, 2) | CbufOperand(1, 4)),
         "Unaligned F64 constant buffer offset 4 is not implemented"},
        {Encode(Opcode::F2I_cbuf, Field(RD, 0, 8) | AlwaysGuard() | Field(2, 8, 2) |
                                      Field(3, 10, 2) | Field(0x3ffe, 20, 14)),
         "Out of bounds constant buffer offset -8 is not implemented"},
        {Encode(Opcode::F2I_reg, ConvRegs() | Field(2, 8, 2) | Field(2, 10, 2) | Field(1, 47, 1)),
         "F2I CC is not implemented"},
        {Encode(Opcode::F2I_reg, Field(RD, 0, 8) | Field(254, 20, 8) | AlwaysGuard() |
                                     Field(2, 8, 2) | Field(3, 10, 2)),
         "Overflow on register arithmetic"},
    };
    for (const auto& [insn, text] : failures) {
        EXPECT_EQ(FailureOf(insn), text);
    }
}

TEST(IntegerToFloat, SelectorsSignsRoundingAndNegation) {
    for (u32 format = 0; format < 3; ++format) {
        for (u32 selector = 0; selector < 4; ++selector) {
            // The selector counts bytes, so a 16-bit source may start only at byte 0 or 2 and a
            // 32-bit source only at 0. The skipped combinations are rejected by the translator, as
            // the failures at the end show.
            if ((format == 1 && (selector & 1) != 0) || (format == 2 && selector != 0)) {
                continue;
            }
            for (u32 bits = 0; bits < 8; ++bits) {
                const bool is_signed{(bits & 1) != 0}, abs{(bits & 2) != 0};
                const bool neg{(bits & 4) != 0};
                const u64 insn{Encode(Opcode::I2F_reg,
                                      ConvRegs() | Field(2, 8, 2) | Field(format, 10, 2) |
                                          Field(is_signed, 13, 1) | Field(selector, 41, 2) |
                                          Field(neg, 45, 1) | Field(abs, 49, 1))};
                for (u32 word : SampleWords(8)) {
                    const u32 width{8U << format};
                    // For the word 0x12345678 with format 1 and selector 2, the shift is 16 and
                    // the mask 0xffff, which gives 0x1234. The mask is built in 64 bits because
                    // the width can be 32.
                    const u64 raw{(u64{word} >> (selector * 8)) & ((u64{1} << width) - 1)};
                    s64 value{static_cast<s64>(raw)};
                    // Subtracting 2^width when the top bit is set is the sign extension: the byte
                    // 0x80 is 128, and 128 - 256 gives -128.
                    if (is_signed && (raw >> (width - 1)) != 0) {
                        value -= s64{1} << width;
                    }
                    const s64 least{-(s64{1} << (width - 1))};
                    // The least value has no positive counterpart in its own width, so abs leaves
                    // it negative. Without the signed flag abs has nothing to do.
                    if (abs && is_signed && value != least) {
                        value = value < 0 ? -value : value;
                    }
                    f32 expected{static_cast<f32>(value)};
                    // The least signed value is not negated without abs.
                    const bool keep{is_signed && !abs && value == least};
                    // For the byte 0x80, neg alone keeps -128, abs alone also gives -128, and both
                    // together give 128, because abs leaves -128 and neg then flips it.
                    if (neg && !keep) {
                        expected = -expected;
                    }
                    ASSERT_EQ(Execute(insn, Source(word)).FloatReg(RD), expected)
                        << fmt::format("{:#x} format {} sel {} bits {}", word, format, selector,
                                       bits);
                }
            }
        }
    }
    // -128 as a signed byte: kept by neg alone, 128 with abs and neg... negated.
    const u64 byte{Encode(Opcode::I2F_reg, ConvRegs() | Field(2, 8, 2) | Field(0, 10, 2) |
                                               Field(1, 13, 1) | Field(1, 45, 1))};
    EXPECT_EQ(Execute(byte, Source(0x80)).FloatReg(RD), -128.0f);
    EXPECT_EQ(Execute(byte | Field(1, 49, 1), Source(0x80)).FloatReg(RD), 128.0f);
    // Rounding of a 32-bit integer that single precision cannot hold.
    for (u32 rounding = 0; rounding < 4; ++rounding) {
        const u64 insn{Encode(Opcode::I2F_reg, ConvRegs() | Field(2, 8, 2) | Field(2, 10, 2) |
                                                   Field(rounding, 39, 2))};
        // 16777217 is 2^24 + 1, halfway between the singles 16777216 and 16777218. To nearest
        // takes the even significand, 16777216, and down and toward zero agree with it; only
        // rounding up differs.
        const f32 expected{rounding == 2 ? 16777218.0f : 16777216.0f};
        EXPECT_EQ(Execute(insn, Source(16777217)).FloatReg(RD), expected) << rounding;
    }
    // 64-bit integers from a register pair into a double and a half.
    MachineState wide;
    wide.regs[2] = 0;
    wide.regs[3] = 0x80000000; // -2^63
    // Neg (bit 45) is set without abs, so this checks at 64 bits that the least value keeps its
    // sign. The double -2^63 is exact, so rounding plays no part.
    const u64 to_double{Encode(Opcode::I2F_reg, Field(4, 0, 8) | Field(2, 20, 8) | AlwaysGuard() |
                                                    Field(3, 8, 2) | Field(3, 10, 2) |
                                                    Field(1, 13, 1) | Field(1, 45, 1))};
    EXPECT_EQ(Execute(to_double, wide).DoubleReg(4), -9223372036854775808.0);
    const u64 to_half{Encode(Opcode::I2F_reg, ConvRegs() | Field(1, 8, 2) | Field(2, 10, 2))};
    // Comparing the whole register also requires the upper 16 bits to be zero: 3.0 as a half is
    // 0x4200, and nothing else may be set.
    EXPECT_EQ(Execute(to_half, Source(3)).regs[RD], u32{std::bit_cast<u16>(f16(3.0f))});
    // A double destination must start at an even register, hence the refusal of R5. The selector
    // cases are two of the combinations skipped in the loop above.
    const std::pair<u64, const char*> failures[]{
        {Encode(Opcode::I2F_reg, Field(5, 0, 8) | Field(2, 20, 8) | AlwaysGuard() |
                                     Field(3, 8, 2) | Field(3, 10, 2)),
         "Unaligned destination R5 is not implemented"},
        {Encode(Opcode::I2F_reg, ConvRegs() | Field(2, 8, 2) | Field(1, 10, 2) | Field(1, 41, 2)),
         "Invalid U16 selector 1 is not implemented"},
        {Encode(Opcode::I2F_reg, ConvRegs() | Field(2, 8, 2) | Field(2, 10, 2) | Field(2, 41, 2)),
         "Unexpected selector 2 is not implemented"},
        {Encode(Opcode::I2F_reg, ConvRegs() | Field(0, 8, 2) | Field(2, 10, 2)),
         "Invalid float format 0 is not implemented"},
        {Encode(Opcode::I2F_reg, ConvRegs() | Field(2, 8, 2) | Field(1, 47, 1)),
         "I2F CC is not implemented"},
    };
    for (const auto& [insn, text] : failures) {
        EXPECT_EQ(FailureOf(insn), text);
    }
}

} // namespace
