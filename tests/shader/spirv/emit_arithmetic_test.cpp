// Integer, logic, select, bit-cast, composite, conversion and float
// emitters, run on lavapipe against host references of their edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "kernel_builder.h"
#include "spirv_text.h"

namespace ShaderTest {
namespace {

struct AddFlags {
    u32 result;
    bool carry;
    bool zero;
    bool sign;
    bool overflow;
};

// Carry and signed overflow are found separately. An unsigned sum wrapped exactly when it is below
// an operand: 0xFFFFFFFF + 1 gives 0. Signed overflow shows when the exact 64-bit sum differs from
// the 32-bit one: 0x7FFFFFFF + 1 is 2147483648 exactly but reads back as -2147483648.
AddFlags HostAdd(u32 a, u32 b) {
    const u32 result = a + b;
    const s64 wide = static_cast<s64>(static_cast<s32>(a)) + static_cast<s32>(b);
    return {result, result < a, result == 0, static_cast<s32>(result) < 0,
            wide != static_cast<s32>(result)};
}

TEST(EmitInteger, IAdd32DefinesCarryZeroSignAndSignedOverflow) {
    // The pairs mix the flags so that none can stand in for another: the first sets carry and zero
    // without overflow, the second overflow and sign without carry, 5 + 6 sets nothing, and
    // 0x80000000 twice sets carry, zero and overflow together.
    const struct {
        u32 a;
        u32 b;
    } cases[]{{0xFFFFFFFFu, 1},           {0x7FFFFFFFu, 1},           {5, 6},
              {0xFFFFFFFEu, 0x80000000u}, {0xFFFFFFFFu, 0x80000000u}, {0x80000000u, 0x80000000u},
              {0u, 0x80000000u},          {0x80000000u, 0xFFFFFFFFu}};
    for (const auto& test : cases) {
        Kernel k;
        const Value sum = k.Op(Opcode::IAdd32, {k.In(0), k.In(1)});
        // The flag operations take the sum itself as their argument, so the emitter has to derive
        // them from that addition and not from a value of their own.
        const Value carry = k.Op(Opcode::GetCarryFromOp, {sum});
        const Value zero = k.Op(Opcode::GetZeroFromOp, {sum});
        const Value sign = k.Op(Opcode::GetSignFromOp, {sum});
        const Value overflow = k.Op(Opcode::GetOverflowFromOp, {sum});
        k.Out(0, sum);
        k.OutBool(1, carry);
        k.OutBool(2, zero);
        k.OutBool(3, sign);
        k.OutBool(4, overflow);
        const std::vector<u32> out = k.Run({test.a, test.b});
        const AddFlags want = HostAdd(test.a, test.b);
        SCOPED_TRACE(::testing::Message() << std::hex << test.a << " + " << test.b);
        EXPECT_EQ(out[0], want.result);
        EXPECT_EQ(out[1], want.carry ? 1u : 0u);
        EXPECT_EQ(out[2], want.zero ? 1u : 0u);
        EXPECT_EQ(out[3], want.sign ? 1u : 0u);
        EXPECT_EQ(out[4], want.overflow ? 1u : 0u);
    }
}

TEST(EmitInteger, IAdd32WithoutFlagsIsOneAdd) {
    Kernel k;
    k.Out(0, k.Op(Opcode::IAdd32, {k.In(0), k.In(1)}));
    std::string text;
    EXPECT_EQ(k.Run({40, 2}, &text)[0], 42u);
    // With no flag read from the sum, one plain add is enough. The second check rules out the
    // carry form, which would yield the same number and so go unnoticed in the output.
    EXPECT_EQ(Instructions(text, {"*", "=", "OpIAdd", "*", "*", "*"}).size(), 1u) << text;
    EXPECT_FALSE(Has(text, "OpIAddCarry")) << text;
}

TEST(EmitInteger, ClampsOnBothPaths) {
    // SClamp to [-10, 10] of values below, at, inside and above each end,
    // against std::clamp on the host (inputs 4 and 5 are the ends).
    constexpr s32 kMin = -10;
    constexpr s32 kMax = 10;
    const s32 values[]{std::numeric_limits<s32>::min(), -11, -10, -9, 0, 9, 10, 11,
                       std::numeric_limits<s32>::max()};
    for (const bool min_max : {false, true}) {
        Kernel k;
        // This profile switch chooses between a single clamp instruction and a min/max pair; the
        // numeric results must be the same either way.
        k.b.profile.clamp_as_min_max = min_max;
        const Value clamped = k.Op(Opcode::SClamp32, {k.In(0), k.In(1), k.In(2)});
        // Input 0 is -5 and is clamped to 0, so the zero flag must describe the clamped result and
        // not the input.
        const Value zero = k.Op(Opcode::GetZeroFromOp, {clamped});
        k.Out(0, clamped);
        k.OutBool(1, zero);
        k.Out(2, k.Op(Opcode::UClamp32, {k.In(3), k.In(1), k.In(2)}));
        // The order has to match the In indices: 0 to 3 feed the first signed and unsigned clamps,
        // 4 and 5 are the two ends, and the table values follow from 6 on.
        std::vector<u32> inputs{static_cast<u32>(-5), 0, 10, 0xFFFFFFFFu, static_cast<u32>(kMin),
                                static_cast<u32>(kMax)};
        for (u32 index = 0; index < std::size(values); ++index) {
            inputs.push_back(static_cast<u32>(values[index]));
            // Outputs 0 to 2 are taken, so table results start at 3, while their inputs start at
            // 6.
            k.Out(3 + index, k.Op(Opcode::SClamp32, {k.In(6 + index), k.In(4), k.In(5)}));
        }
        std::string text;
        const std::vector<u32> out = k.Run(inputs, &text);
        SCOPED_TRACE(min_max);
        EXPECT_EQ(out[0], 0u);
        EXPECT_EQ(out[1], 1u);
        EXPECT_EQ(out[2], 10u);
        for (u32 index = 0; index < std::size(values); ++index) {
            EXPECT_EQ(static_cast<s32>(out[3 + index]), std::clamp(values[index], kMin, kMax))
                << values[index];
        }
        // The text checks show that the switch really changed the emitted code; equal results
        // alone could not tell the two paths apart.
        EXPECT_EQ(Has(text, "SClamp"), !min_max) << text;
        EXPECT_EQ(Has(text, "SMin") && Has(text, "SMax"), min_max) << text;
        // The signed min/max path casts around each clamp. There are ten signed clamps, the first
        // one and nine from the table, so 40 casts are expected and the unsigned clamp must add
        // none.
        if (min_max) {
            // Three operands in and the result out, per clamp.
            EXPECT_EQ(Instructions(text, {"*", "=", "OpBitcast", "*", "*"}).size(),
                      4u * (1 + std::size(values))) << text;
        }
    }
}

TEST(EmitInteger, BitOperationsAndComparisons) {
    Kernel k;
    const Value a = k.In(0);
    const Value b = k.In(1);
    // The trailing operands are offset and count: the low 8 bits of b replace bits 4 to 11 of a.
    k.Out(0, k.Op(Opcode::BitFieldInsert, {a, b, Value{4u}, Value{8u}}));
    k.Out(1, k.Op(Opcode::BitFieldSExtract, {a, Value{4u}, Value{8u}}));
    k.Out(2, k.Op(Opcode::BitFieldUExtract, {a, Value{4u}, Value{8u}}));
    k.Out(3, k.Op(Opcode::FindSMsb32, {b}));
    k.Out(4, k.Op(Opcode::BitCount32, {a}));
    k.Out(5, k.Op(Opcode::ShiftRightArithmetic32, {a, Value{4u}}));
    k.OutBool(6, k.Op(Opcode::SLessThan, {a, b}));
    k.OutBool(7, k.Op(Opcode::ULessThan, {a, b}));
    k.OutBool(8, k.Op(Opcode::LogicalXor, {k.Op(Opcode::SLessThan, {a, b}), k.Op(Opcode::ULessThan, {a, b})}));
    k.Out(9, k.Op(Opcode::IAbs32, {a}));
    k.Out(10, k.Op(Opcode::SDiv32, {a, Value{16u}}));
    // Bits 4 to 11 of this value are all ones, so the same field reads as -1 signed and 0xFF
    // unsigned. Its top bit makes it less than b as a signed number but greater as an unsigned
    // one, which makes the exclusive or true. It has 1 + 8 set bits.
    const u32 av = 0x80000FF0u;
    const u32 bv = 0x0000ABCDu;
    std::string text;
    const std::vector<u32> out = k.Run({av, bv}, &text);
    EXPECT_EQ(out[0], (av & ~0xFF0u) | ((bv & 0xFFu) << 4));
    EXPECT_EQ(out[1], 0xFFFFFFFFu);
    EXPECT_EQ(out[2], 0xFFu);
    EXPECT_EQ(out[3], 15u);
    EXPECT_EQ(out[4], 9u);
    EXPECT_EQ(out[5], static_cast<u32>(static_cast<s32>(av) >> 4));
    EXPECT_EQ(out[6], 1u);
    EXPECT_EQ(out[7], 0u);
    EXPECT_EQ(out[8], 1u);
    // The value is negative but not the smallest s32, so negating it on the host does not
    // overflow.
    EXPECT_EQ(out[9], static_cast<u32>(-static_cast<s32>(av)));
    // The value is a multiple of 16, so dividing and shifting right by 4 agree here; truncation
    // and rounding down would differ on other negative values.
    EXPECT_EQ(out[10], static_cast<u32>(static_cast<s32>(av) / 16));
    // SPIR-V has no exclusive or for booleans; inequality of the two serves instead.
    EXPECT_TRUE(Has(text, "OpLogicalNotEqual")) << text;
}

TEST(EmitBitCast, PackHalfAndComposites) {
    Kernel k;
    const Value pair = k.Op(Opcode::CompositeConstructF32x2, {k.InFloat(0), k.InFloat(1)});
    k.Out(0, k.Op(Opcode::PackHalf2x16, {pair}));
    const Value unpacked = k.Op(Opcode::UnpackHalf2x16, {k.In(3)});
    k.OutFloat(1, k.Op(Opcode::CompositeExtractF32x2, {unpacked, Value{1u}}));
    const Value vector = k.Op(Opcode::CompositeConstructU32x3, {Value{7u}, Value{8u}, Value{9u}});
    // The last operand is the element index, so input 2 (99) replaces the 9 while 7 and 8 must
    // come through unchanged.
    const Value changed = k.Op(Opcode::CompositeInsertU32x3, {vector, k.In(2), Value{2u}});
    for (u32 element = 0; element < 3; ++element) {
        k.Out(2 + element, k.Op(Opcode::CompositeExtractU32x3, {changed, Value{element}}));
    }
    // The barriers produce nothing to compare; they are covered by the kernel still building and
    // running with them in it.
    k.Op(Opcode::Barrier, {});
    k.Op(Opcode::WorkgroupMemoryBarrier, {});
    k.Op(Opcode::DeviceMemoryBarrier, {});
    // The first component goes to the low half: 1.0 is 0x3C00 and -2.0 is 0xC000 as half floats,
    // giving 0xC0003C00. Input 3 is that same word, so unpacking its element 1 must return -2.0.
    const std::vector<u32> out = k.Run({Bits(1.0f), Bits(-2.0f), 99, 0xC0003C00u});
    EXPECT_EQ(out[0], 0xC0003C00u);
    EXPECT_EQ(Float(out[1]), -2.0f);
    EXPECT_EQ(out[2], 7u);
    EXPECT_EQ(out[3], 8u);
    EXPECT_EQ(out[4], 99u);
}

TEST(EmitBitCast, UnpackUint2x32GivesLowThenHigh) {
    Kernel k;
    k.b.program.info.uses_int64 = true;
    k.b.profile.has_int64 = true;
    const Value wide = k.Op(Opcode::PackUint2x32, {k.Op(Opcode::CompositeConstructU32x2, {k.In(0), k.In(1)})});
    // The shift carries a bit across the word boundary, so lost or swapped halves would show:
    // 0x2'10000001 shifted left by 4 is 0x21'00000010.
    const Value shifted = k.Op(Opcode::ShiftLeftLogical64, {wide, Value{4u}});
    const Value pair = k.Op(Opcode::UnpackUint2x32, {shifted});
    k.Out(0, k.Op(Opcode::CompositeExtractU32x2, {pair, Value{0u}}));
    k.Out(1, k.Op(Opcode::CompositeExtractU32x2, {pair, Value{1u}}));
    const std::vector<u32> out = k.Run({0x10000001u, 2});
    EXPECT_EQ(out[0], 0x00000010u);
    EXPECT_EQ(out[1], 0x21u);
}

// One conversion of one input word; float results are stored as their bits.
struct ConversionCase {
    const char* name;
    Opcode op;
    u32 input;
    u32 expected;
    bool float_input;
    bool float_output;
};

TEST(EmitConvert, ConversionTableOnBothIntegerForms) {
    // Inputs are picked for their edges. Float to integer cuts toward zero, so -1.5 becomes -1 and
    // is sign-extended to a full word. 70000 does not fit 16 bits and keeps 70000 - 65536 = 4464.
    // The integer sources carry set sign bits or extra upper bits, which the narrow conversions
    // must interpret or ignore: the low half of 0x12345678 is 22136.
    const ConversionCase cases[]{
        {"S16F32(-1.5)", Opcode::ConvertS16F32, Bits(-1.5f), 0xFFFFFFFFu, true, false},
        {"U16F32(70000)", Opcode::ConvertU16F32, Bits(70000.0f), 4464u, true, false},
        {"S32F32(-7.9)", Opcode::ConvertS32F32, Bits(-7.9f), static_cast<u32>(-7), true, false},
        {"F32S8(0xFF)", Opcode::ConvertF32S8, 0xFFu, Bits(-1.0f), false, true},
        {"F32U8(0xFF)", Opcode::ConvertF32U8, 0xFFu, Bits(255.0f), false, true},
        {"F32S16(0x8000)", Opcode::ConvertF32S16, 0x8000u, Bits(-32768.0f), false, true},
        {"F32U16(0x12345678)", Opcode::ConvertF32U16, 0x12345678u, Bits(22136.0f), false, true},
        {"F32S32(-3)", Opcode::ConvertF32S32, static_cast<u32>(-3), Bits(-3.0f), false, true},
    };
    // Both the program's use of 8- and 16-bit types and the profile's support for them are toggled
    // together. Without them the emitter has to reach the same results on wider integers.
    for (const bool narrow_types : {false, true}) {
        for (const ConversionCase& test : cases) {
            Kernel k;
            k.b.program.info.uses_int8 = narrow_types;
            k.b.program.info.uses_int16 = narrow_types;
            k.b.profile.has_int8 = narrow_types;
            k.b.profile.has_int16 = narrow_types;
            const Value input = test.float_input ? k.InFloat(0) : k.In(0);
            const Value result = k.Op(test.op, {input});
            test.float_output ? k.OutFloat(0, result) : k.Out(0, result);
            EXPECT_EQ(k.Run({test.input})[0], test.expected) << test.name << " narrow types " << narrow_types;
        }
    }
}

TEST(EmitConvert, IntegerWidthsOnBothForms) {
    for (const bool narrow_types : {false, true}) {
        Kernel k;
        k.b.program.info.uses_int16 = narrow_types;
        k.b.profile.has_int16 = narrow_types;
        k.b.program.info.uses_int8 = narrow_types;
        k.b.profile.has_int8 = narrow_types;
        // Narrowing has to drop the upper bits even when no narrow type holds the value:
        // 0x12345678 must widen back to 0x5678, and to 0x78 through 8 bits.
        const Value narrow16 = k.Op(Opcode::ConvertU16U32, {k.In(0)});
        k.Out(0, k.Op(Opcode::ConvertU32U16, {narrow16}));
        // The signed widening has to take its sign from bit 15 of the narrowed value, turning
        // 0x8000 into 0xFFFF8000; the 8-bit case below does the same from bit 7.
        k.Out(1, k.Op(Opcode::ConvertS32S16, {k.Op(Opcode::ConvertU16U32, {k.In(1)})}));
        const Value narrow8 = k.Op(Opcode::ConvertU8U32, {k.In(0)});
        k.Out(2, k.Op(Opcode::ConvertU32U8, {narrow8}));
        k.Out(3, k.Op(Opcode::ConvertS32S8, {k.Op(Opcode::ConvertU8U32, {k.In(2)})}));
        const std::vector<u32> out = k.Run({0x12345678u, 0x8000u, 0x80u});
        SCOPED_TRACE(narrow_types);
        EXPECT_EQ(out[0], 0x5678u);
        EXPECT_EQ(out[1], 0xFFFF8000u);
        EXPECT_EQ(out[2], 0x78u);
        EXPECT_EQ(out[3], 0xFFFFFF80u);
    }
}

TEST(EmitConvert, HalfNarrowingTurnsNaNIntoPositiveZero) {
    // The first three are NaNs: a plain quiet one, a negative one with a payload and a signalling
    // one. 1.0 and -0.5 are exact as half floats, so they must survive the round trip unchanged.
    const u32 inputs[]{0x7FC00000u, 0xFFC00001u, 0x7F800001u, Bits(1.0f), Bits(-0.5f)};
    const u32 expected[]{0, 0, 0, Bits(1.0f), Bits(-0.5f)};
    Kernel k;
    k.b.program.info.uses_fp16 = true;
    for (u32 index = 0; index < std::size(inputs); ++index) {
        const Value half = k.Op(Opcode::ConvertF16F32, {k.InFloat(index)});
        k.OutFloat(index, k.Op(Opcode::ConvertF32F16, {half}));
    }
    const std::vector<u32> out = k.Run({std::begin(inputs), std::end(inputs)});
    for (u32 index = 0; index < std::size(inputs); ++index) {
        // Raw words are compared, since a float comparison would accept negative zero and could
        // never match a NaN.
        EXPECT_EQ(out[index], expected[index]) << std::hex << inputs[index];
    }
}

TEST(EmitFloat, SaturateAndClampOnBothForms) {
    for (const bool min_max : {false, true}) {
        Kernel k;
        k.b.program.info.uses_fp16 = true;
        k.b.profile.clamp_as_min_max = min_max;
        // One value below, one above and one inside both ranges. Saturation to [0, 1] gives 0, 1
        // and 0.25, while the clamp to [-1, 0.5] gives -1, 0.5 and 0.25.
        const f32 inputs[]{-2.0f, 2.0f, 0.25f};
        for (u32 index = 0; index < 3; ++index) {
            // Inputs and outputs are 32-bit, so the 16-bit saturation is reached by converting on
            // the way in and out.
            const Value half = k.Op(Opcode::ConvertF16F32, {k.InFloat(index)});
            const Value saturated = k.Op(Opcode::FPSaturate16, {half});
            k.OutFloat(index, k.Op(Opcode::ConvertF32F16, {saturated}));
            k.OutFloat(3 + index, k.Op(Opcode::FPClamp32, {k.InFloat(index), Value{-1.0f}, Value{0.5f}}));
        }
        std::string text;
        const std::vector<u32> out = k.Run({Bits(inputs[0]), Bits(inputs[1]), Bits(inputs[2])}, &text);
        SCOPED_TRACE(min_max);
        EXPECT_EQ(Float(out[0]), 0.0f);
        EXPECT_EQ(Float(out[1]), 1.0f);
        EXPECT_EQ(Float(out[2]), 0.25f);
        EXPECT_EQ(Float(out[3]), -1.0f);
        EXPECT_EQ(Float(out[4]), 0.5f);
        EXPECT_EQ(Float(out[5]), 0.25f);
        // The text holds both the saturations and the clamps, so a single FClamp left over from
        // either would fail the min/max round.
        EXPECT_EQ(Has(text, "FClamp"), !min_max) << text;
    }
}

TEST(EmitFloat, NoContractionOnlyWhenAsked) {
    Kernel k;
    const Value a = k.InFloat(0);
    const Value b = k.InFloat(1);
    const Value plain = k.Op(Opcode::FPAdd32, {a, b});
    // The trailing 1u is the instruction's flags and asks for NoContraction; the addition above
    // leaves it out.
    const Value exact = k.Op(Opcode::FPMul32, {a, b}, 1u);
    k.OutFloat(0, plain);
    k.OutFloat(1, exact);
    // A fused multiply-add can carry the request too: 4 * 0.5 + 1 = 3.
    k.OutFloat(2, k.Op(Opcode::FPFma32, {a, b, Value{1.0f}}, 1u));
    k.OutFloat(3, k.Op(Opcode::FPRecip32, {a}));
    // 0x7FC00000 is a NaN, so the ordered comparison must be false and the unordered one below
    // must be true for the same operands.
    k.OutBool(4, k.Op(Opcode::FPOrdLessThan32, {k.Op(Opcode::BitCastF32U32, {Value{0x7FC00000u}}), a}));
    k.OutBool(5, k.Op(Opcode::FPUnordLessThan32, {k.Op(Opcode::BitCastF32U32, {Value{0x7FC00000u}}), a}));
    std::string text;
    const std::vector<u32> out = k.Run({Bits(4.0f), Bits(0.5f)}, &text);
    EXPECT_EQ(Float(out[0]), 4.5f);
    EXPECT_EQ(Float(out[1]), 2.0f);
    EXPECT_EQ(Float(out[2]), 3.0f);
    EXPECT_EQ(Float(out[3]), 0.25f);
    EXPECT_EQ(out[4], 0u);
    EXPECT_EQ(out[5], 1u);
    // The decoration refers to its target by result id, so the ids are looked up in the text first
    // instead of being fixed in the test.
    const std::string add = Results(text, {"OpFAdd", "*", "*", "*"}).at(0);
    const std::string mul = Results(text, {"OpFMul", "*", "*", "*"}).at(0);
    EXPECT_FALSE(Has(text, "OpDecorate " + add + " NoContraction")) << text;
    EXPECT_TRUE(Has(text, "OpDecorate " + mul + " NoContraction")) << text;
    // Exactly two are expected, for the multiplication and the fused multiply-add, so a decoration
    // on any other operation fails as well.
    EXPECT_EQ(Instructions(text, {"OpDecorate", "*", "NoContraction"}).size(), 2u) << text;
}

}  // namespace
}  // namespace ShaderTest
