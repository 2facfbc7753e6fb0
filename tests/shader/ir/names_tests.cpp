// Exceptions, the names of types, registers, predicates, attributes, patches,
// flow tests and conditions, and value equality.
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "message_of.h"
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/ir/attribute.h"
#include "shader_compiler/frontend/ir/condition.h"
#include "shader_compiler/frontend/ir/flow_test.h"
#include "shader_compiler/frontend/ir/patch.h"
#include "shader_compiler/frontend/ir/value.h"
#include "shader_compiler/varying_state.h"

namespace {

using namespace Shader;
using namespace Shader::IR;

using ShaderTest::MessageOf;

// Checks the text that exceptions and IR types turn into, and how Value and VaryingState store and
// compare their contents. The naming tests walk tables of raw numbers, cast each to its enum and
// compare NameOf or fmt::format with the expected string, taking values at both edges of a range
// and in the gaps between ranges. Errors raised while formatting or computing are caught by
// MessageOf, which returns their text. The remaining tests need no shared state: each builds its
// values or bit sets on the spot.
TEST(Exceptions, MessagesAreFormattedAndCaughtAsBaseAndStd) {
    EXPECT_EQ(InvalidArgument("Incompatible types {} and {}", Type::U32, Type::F32).what(),
              std::string{"Incompatible types U32 and F32"});
    EXPECT_EQ(LogicError("Cannot transition into Phi").what(),
              std::string{"Cannot transition into Phi"});
    // The suffix is appended to whatever text is given, so an empty message leaves its leading
    // space.
    EXPECT_EQ(NotImplementedException("").what(), std::string{" is not implemented"});
    EXPECT_EQ(NotImplementedException("Copying phi node").what(),
              std::string{"Copying phi node is not implemented"});
    // Formatting runs without arguments too: doubled braces become single.
    EXPECT_EQ(LogicError("{{Block}}").what(), std::string{"{Block}"});
    EXPECT_EQ(LogicError("{:016x}", u64{0xabc}).what(), std::string{"0000000000000abc"});

    // Lambdas without captures convert to plain function pointers, which lets one loop run all
    // four throw statements.
    const auto throwers = std::vector<void (*)()>{
        [] { throw Exception("plain"); },
        [] { throw LogicError("logic"); },
        [] { throw InvalidArgument("argument"); },
        [] { throw NotImplementedException("form"); },
    };
    for (const auto thrower : throwers) {
        // Each thrower runs twice, since one EXPECT_THROW tests for one type. Both bases must
        // work, so that callers can catch compiler errors alone or along with other standard
        // exceptions.
        EXPECT_THROW(thrower(), Shader::Exception);
        EXPECT_THROW(thrower(), std::exception);
    }
}

TEST(Names, RegistersAndPredicates) {
    EXPECT_EQ(fmt::format("{}", Reg{0}), "R0");
    EXPECT_EQ(fmt::format("{}", Reg{254}), "R254");
    EXPECT_EQ(fmt::format("{}", RZ), "RZ");
    // The formatter itself throws for a number that names no register, and the exception has to
    // pass through fmt::format unchanged.
    EXPECT_EQ(MessageOf<LogicError>([] { (void)fmt::format("{}", Reg{256}); }),
              "Invalid register with raw value 256");
    EXPECT_EQ(fmt::format("{}", Pred::P0), "P0");
    EXPECT_EQ(fmt::format("{}", Pred::PT), "PT");
    // Register arithmetic stays within R0..R254; RZ stays RZ.
    EXPECT_EQ(Reg{3} + 2, Reg{5});
    EXPECT_EQ(RZ + 7, RZ);
    // 250 + 5 is 255, one past R254, so the sum throws instead of yielding a register number
    // outside the general range.
    EXPECT_EQ(MessageOf<LogicError>([] { (void)(Reg{250} + 5); }),
              "Overflow on register arithmetic");
    EXPECT_EQ(MessageOf<LogicError>([] { (void)(Reg{1} - 2); }),
              "Underflow on register arithmetic");
}

TEST(Names, Types) {
    // A type is a bit mask, and its name joins the names of the set bits from lowest to highest.
    // For example 768 is 256 + 512, bits 8 and 9, which gives U32|U64; 7168 is bits 10 to 12. Zero
    // has no bit to name and is written Void.
    const struct {
        u32 bits;
        const char* name;
    } cases[]{
        {0, "Void"},
        {2, "Reg"},
        {16, "Patch"},
        {768, "U32|U64"},
        {7168, "F16|F32|F64"},
        {1U << 24, "F64x4"},
        {1U << 25, ""}, // bits above F64x4 are ignored
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NameOf(static_cast<Type>(c.bits)), c.name) << c.bits;
    }
    EXPECT_EQ(fmt::format("{}", Type::U32 | Type::U64), "U32|U64");
    EXPECT_TRUE(AreTypesCompatible(Type::U32, Type::U32));
    // Opaque matches on either side, so the check passes whichever argument has the unknown type.
    EXPECT_TRUE(AreTypesCompatible(Type::Opaque, Type::F32));
    EXPECT_TRUE(AreTypesCompatible(Type::U1, Type::Opaque));
    EXPECT_FALSE(AreTypesCompatible(Type::U32, Type::F32));
}

TEST(Names, Attributes) {
    // Generics start at 32 with four components each: 94 - 32 = 62 = 15 * 4 + 2, so 94 is
    // component Z of generic 15. The fixed-function textures follow the same scheme from 192: 231
    // - 192 = 39 = 9 * 4 + 3, hence 9Q. Numbers in the gaps, such as 187 and 233, get the reserved
    // form with the number in it.
    const struct {
        u64 value;
        const char* name;
    } cases[]{
        {24, "PrimitiveId"},
        {26, "ViewportIndex"},
        {30, "PositionZ"},
        {32, "Generic0X"},
        {52, "Generic5X"},
        {94, "Generic15Z"},
        {159, "Generic31W"},
        {160, "ColorFrontDiffuseR"},
        {167, "ColorFrontSpecularA"},
        {170, "ColorBackDiffuseB"},
        {175, "ColorBackSpecularA"},
        {176, "ClipDistance0"},
        {183, "ClipDistance7"},
        {184, "PointSpriteS"},
        {186, "FogCoordinate"},
        {188, "TessellationEvaluationPointU"},
        {191, "VertexId"},
        {192, "FixedFncTexture0S"},
        {231, "FixedFncTexture9Q"},
        {232, "ViewportMask"},
        {255, "FrontFace"},
        {256, "BaseInstance"},
        {257, "BaseVertex"},
        {258, "DrawID"},
        {0, "<reserved attribute 0>"},
        {23, "<reserved attribute 23>"},
        {187, "<reserved attribute 187>"},
        {233, "<reserved attribute 233>"},
        {254, "<reserved attribute 254>"},
        {259, "<reserved attribute 259>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NameOf(static_cast<Attribute>(c.value)), c.name) << c.value;
    }
    EXPECT_EQ(fmt::format("{}", Attribute::PositionW), "PositionW");
}

TEST(Names, Patches) {
    // The generic patches are 6 to 125, which is 120 numbers or 30 patches of four elements. The
    // checks sit on both sides of each end.
    EXPECT_FALSE(IsGeneric(Patch{5}));
    EXPECT_TRUE(IsGeneric(Patch{6}));
    EXPECT_TRUE(IsGeneric(Patch{125}));
    EXPECT_FALSE(IsGeneric(Patch{126}));
    EXPECT_EQ(GenericPatchIndex(Patch{6}), 0U);
    // (125 - 6) / 4 = 29, the last index. The element is the remainder: 9 - 6 = 3 is the last
    // element of patch 0, and 10 - 6 = 4 wraps to element 0 of the next.
    EXPECT_EQ(GenericPatchIndex(Patch{125}), 29U);
    EXPECT_EQ(GenericPatchElement(Patch{9}), 3U);
    EXPECT_EQ(GenericPatchElement(Patch{10}), 0U);
    EXPECT_EQ(MessageOf<InvalidArgument>([] { (void)GenericPatchIndex(Patch{4}); }),
              "Patch 4 is not generic");
    EXPECT_EQ(MessageOf<InvalidArgument>([] { (void)GenericPatchElement(Patch{126}); }),
              "Patch 126 is not generic");
    EXPECT_EQ(fmt::format("{}", Patch{17}), "17");
}

TEST(Names, FlowTestsAndConditions) {
    // The position in this array is the enum value, so the order matters: "EQ" at index 2 is the
    // name of flow test 2.
    const char* const names[]{
        "F",      "LT",     "EQ",     "LE",      "GT",      "NE",      "GE",  "NUM",
        "NaN",    "LTU",    "EQU",    "LEU",     "GTU",     "NEU",     "GEU", "T",
        "OFF",    "LO",     "SFF",    "LS",      "HI",      "SFT",     "HS",  "OFT",
        "CSM_TA", "CSM_TR", "CSM_MX", "FCSM_TA", "FCSM_TR", "FCSM_MX", "RLE", "RGT",
    };
    for (u64 value = 0; value < 32; ++value) {
        EXPECT_EQ(NameOf(static_cast<FlowTest>(value)), names[value]);
    }
    // 32 is the first number past the table and must give the fallback text without reading beyond
    // the names.
    EXPECT_EQ(NameOf(FlowTest{32}), "<invalid flow test 32>");
    EXPECT_EQ(fmt::format("{}", FlowTest{40}), "<invalid flow test 40>");

    // A flow test of T is left out of the name, so a default condition is just its predicate. With
    // any other test both parts appear, even when the predicate is PT, as in NE&PT.
    EXPECT_EQ(NameOf(Condition{}), "PT");
    EXPECT_EQ(NameOf(Condition{true}), "PT");
    EXPECT_EQ(NameOf(Condition{false}), "!PT");
    EXPECT_EQ(NameOf(Condition{FlowTest::T, Pred::P0, true}), "!P0");
    EXPECT_EQ(NameOf(Condition{FlowTest::NE, Pred::PT}), "NE&PT");
    EXPECT_EQ(NameOf(Condition{FlowTest::LT, Pred::P3, true}), "LT&!P3");
    EXPECT_EQ(fmt::format("{}", Condition{FlowTest::EQ, Pred::P2, true}), "EQ&!P2");
    // Packed word: test in bits 0-15, predicate 16-23, any non-zero negation byte.
    EXPECT_EQ(Condition(FlowTest::EQ, Pred::P2, true).Raw(), 0x01020002U);
    EXPECT_EQ(NameOf(Condition::FromRaw(0x80020002U)), "EQ&!P2");
}

TEST(Values, EqualityComparesTagAndPayloadBytes) {
    // As floats these two compare equal, but their sign bits differ, and it is the bytes that
    // count here.
    EXPECT_NE(Value{0.0f}, Value{-0.0f});
    EXPECT_EQ(Value{true}, Value{true});
    // The payload bits are the same, 0x3f800000; the tags U32 and F32 keep the values apart.
    EXPECT_NE(Value{u32{0x3f800000}}, Value{1.0f});
    EXPECT_NE(Value{u32{5}}, Value{u64{5}});
    EXPECT_EQ(Value{}, Value{});
    // A float comparison would call NaN unequal to itself. Comparing bytes makes two identical
    // NaNs the same value.
    EXPECT_EQ(Value{std::numeric_limits<f32>::quiet_NaN()},
              Value{std::numeric_limits<f32>::quiet_NaN()});
    EXPECT_EQ(Value{Reg{4}}, Value{Reg{4}});
    EXPECT_NE(Value{Reg{4}}, Value{Pred{4}});
}

TEST(Values, ImmediatesKeepTheirTagAndPayload) {
    EXPECT_EQ(Value{}.Type(), Type::Void);
    // An empty value counts as an immediate, so a test for immediates alone does not prove that
    // there is a payload.
    EXPECT_TRUE(Value{}.IsImmediate());
    EXPECT_EQ(Value{u8{200}}.U8(), 200);
    EXPECT_EQ(Value{u16{60000}}.U16(), 60000);
    EXPECT_EQ(Value{u32{42}}.U32(), 42U);
    // Bit 40 lies outside the low 32 bits, so a payload cut to 32 bits would read as 0.
    EXPECT_EQ(Value{u64{1} << 40}.U64(), u64{1} << 40);
    EXPECT_EQ(Value{2.5}.F64(), 2.5);
    EXPECT_EQ(Value{1.5f}.Type(), Type::F32);
    EXPECT_EQ(Value{Attribute::Layer}.Attribute(), Attribute::Layer);
    EXPECT_EQ(Value{Patch{9}}.Type(), Type::Patch);
    // The payload read without a type check: the bits of an F32.
    EXPECT_EQ(Value{1.0f}.U32(), 0x3f800000U);
}

TEST(VaryingStates, GenericAndLegacyQueries) {
    VaryingState state;
    // 35 is 32 + 3, component W of generic 0. One component is enough for Generic(0) to answer
    // true.
    state.Set(static_cast<Attribute>(35));
    EXPECT_TRUE(state.Generic(0));
    EXPECT_FALSE(state.Generic(1));

    // 160 to 175 are the colours, 186 is the fog coordinate and 231 the last fixed-function
    // texture component. 159 and 232 lie just outside those ranges and must not count as legacy.
    const struct {
        u64 attribute;
        bool legacy;
    } cases[]{{186, true}, {231, true}, {160, true}, {175, true}, {232, false}, {159, false}};
    for (const auto& c : cases) {
        // A new state for each case, since a bit left from an earlier one would keep Legacy()
        // true.
        VaryingState single;
        single.Set(static_cast<Attribute>(c.attribute));
        EXPECT_EQ(single.Legacy(), c.legacy) << c.attribute;
    }
    // The draw parameters past FrontFace have bits of their own.
    VaryingState draw;
    draw.Set(Attribute::BaseInstance);
    draw.Set(Attribute::DrawID);
    EXPECT_TRUE(draw[Attribute::BaseInstance]);
    EXPECT_TRUE(draw[Attribute::DrawID]);
    EXPECT_FALSE(draw[Attribute::BaseVertex]);
    EXPECT_FALSE(draw[Attribute::PrimitiveId]);
    // NUM_BITS is the first index without a bit, so setting it throws instead of writing past the
    // end.
    EXPECT_THROW(draw.Set(static_cast<Attribute>(VaryingState::NUM_BITS)), std::out_of_range);
}

} // namespace
