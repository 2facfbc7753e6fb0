// Texture instructions: for each form, the IR image opcode (bound or
// bindless), its operands in order, its flags word and the register
// write-back, read back from the translated block.
#include <bit>
#include <cstdio>
#include <memory>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "instruction_fixture.h"
#include "ir_describe.h"
#include "texture_fields.h"
#include "shader_compiler/frontend/ir/modifiers.h"

namespace {
using namespace Shader::Maxwell;
using namespace Shader::Maxwell::Test;
namespace IR = Shader::IR;
using Strings = std::vector<std::string>;

// Predicate 7 is the constant true predicate, so no sparse result is written. Leaving the field at
// 0 would name P0 instead. The compact forms use bits 51-53 for other fields and must not include
// this.
constexpr u64 NO_SPARSE{Field(7, 51, 3)};

// Bits 28-30. The values used below are 0 for 1D, 2 for 2D, 3 for 2D array, 6 for cube and 7 for
// cube array.
constexpr u64 Type(u64 type) {
    return Field(type, 28, 3);
}
// Bit N of the mask selects component N. The selected components go to consecutive registers, so
// 0b0101 writes c0 to R4 and c2 to R5.
constexpr u64 Mask(u64 mask) {
    return Field(mask, 31, 4);
}
// Depth compare for TEX_b, TLD4_b and TLD4S. The bit is not shared by every opcode: TLD reads it
// as the request for a sample index, TXD as a clamp, and in TEXS it is the lowest bit of the mask
// index.
constexpr u64 DC{Field(1, 50, 1)};

// Fields are joined with OR, so a field given twice is merged: Type(2) | Type(5) would read as
// type 7.
u64 Tex(Opcode opcode, u64 fields) {
    return Encode(opcode, AlwaysGuard() | fields);
}

// Keeps the fixture alive next to a pointer into it. The fixture is on the heap so that moving
// this struct does not move the block the pointer refers to.
struct Translated {
    std::unique_ptr<InstructionTest> test;
    // Not owned; valid only as long as test is.
    const IR::Inst* image;
};

// The pointer starts out null because the instruction exists only after Translate has filled the
// block.
Translated TranslateOne(u64 insn) {
    Translated result{std::make_unique<InstructionTest>(insn), nullptr};
    result.test->Translate();
    result.image = &ImageInst(result.test->block);
    return result;
}

// The temporary lives until the end of the return expression, so the flags are copied out before
// the fixture is destroyed.
IR::TextureInstInfo FlagsOf(u64 insn) {
    return TranslateOne(insn).image->Flags<IR::TextureInstInfo>();
}

// The write-back for destination R4 with four separate components.
const Strings ALL_FOUR{"R4 = c0", "R5 = c1", "R6 = c2", "R7 = c3"};

TEST(TextureFetch, FormsOperandsAndWriteBack) {
    // The blod field, bits 55-57 in TEX, is left at 0 so that rows can add a mode with OR. Rb is
    // also left out, and the rows that read it add their own.
    const u64 tex2d{NO_SPARSE | D(4) | A(1) | Type(2) | Mask(0xf) | CBUF};
    // TEX_b: AOFFI bit 36, blod 37-39.
    const u64 bindless_lb_aoffi_dc{NO_SPARSE | D(4) | A(1) | B(8) | Type(2) | Mask(0xf) | DC |
                                   Field(1, 36, 1) | Field(2, 37, 3)};
    // Optional operands are taken from Rb upwards, one register each, in a fixed order. For the
    // TEX_b row with Rb = R8 that is handle R8, bias R9, offsets R10 and reference R11, while the
    // IR lists the reference before the bias. A depth compare yields a single value, repeated in
    // the first three components, with 1 in the fourth. For array types Ra holds the layer, which
    // moves the coordinates up to R2.
    CheckForms("", {
        {"blod 0: implicit with bias 0", Tex(Opcode::TEX, tex2d), "BoundImageSampleImplicitLod",
         {"u32 64", "(fR1, fR2)", "f32 0", "-"}, ALL_FOUR},
        {"blod 1: explicit level 0", Tex(Opcode::TEX, tex2d | Field(1, 55, 3)),
         "BoundImageSampleExplicitLod", {"u32 64", "(fR1, fR2)", "f32 0", "-"}, ALL_FOUR},
        {"blod 3: level from Rb", Tex(Opcode::TEX, tex2d | B(8) | Field(3, 55, 3)),
         "BoundImageSampleExplicitLod", {"u32 64", "(fR1, fR2)", "fR8", "-"}, ALL_FOUR},
        {"handle, bias, offsets and reference from Rb on", Tex(Opcode::TEX_b, bindless_lb_aoffi_dc),
         "BindlessImageSampleDrefImplicitLod",
         {"R8", "(fR1, fR2)", "fR11", "fR9", "(s4@0(R10), s4@4(R10))"},
         {"R4 = result", "R5 = result", "R6 = result", "R7 = f32 1"}},
        {"mask 0b0101 packs the written components",
         Tex(Opcode::TEX, NO_SPARSE | D(4) | A(1) | Type(2) | Mask(0b0101) | CBUF),
         "BoundImageSampleImplicitLod", {"u32 64", "(fR1, fR2)", "f32 0", "-"},
         {"R4 = c0", "R5 = c2"}},
        {"2D array: layer from Ra", Tex(Opcode::TEX, NO_SPARSE | D(4) | A(1) | Type(3) | Mask(1) | CBUF),
         "BoundImageSampleImplicitLod", {"u32 64", "(fR2, fR3, layer(R1))", "f32 0", "-"},
         {"R4 = c0"}},
        {"1D: a scalar coordinate, 1D AOFFI a scalar offset",
         Tex(Opcode::TEX, NO_SPARSE | D(4) | A(1) | B(6) | Type(0) | Mask(1) | CBUF | Field(1, 54, 1)),
         "BoundImageSampleImplicitLod", {"u32 64", "fR1", "f32 0", "s4@0(R6)"}, {"R4 = c0"}},
        {"cube array: three coordinates after the layer",
         Tex(Opcode::TEX, NO_SPARSE | D(4) | A(1) | Type(7) | Mask(1) | CBUF),
         "BoundImageSampleImplicitLod", {"u32 64", "(fR2, fR3, fR4, layer(R1))", "f32 0", "-"},
         {"R4 = c0"}},
        {"sparse predicate", Tex(Opcode::TEX, D(4) | A(1) | Type(2) | Mask(1) | CBUF | Field(2, 51, 3)),
         "BoundImageSampleImplicitLod", {"u32 64", "(fR1, fR2)", "f32 0", "-"},
         {"R4 = c0", "P2 = LogicalNot(GetSparseFromOp(result))"}},
        {"destination RZ: the sample stays, writes are dropped",
         Tex(Opcode::TEX, NO_SPARSE | D(255) | A(1) | Type(2) | Mask(0b11) | CBUF),
         "BoundImageSampleImplicitLod", {"u32 64", "(fR1, fR2)", "f32 0", "-"},
         {"RZ = c0", "RZ = c1"}},
    });
    // The same word as the row with bias, offsets and reference, now checked for what the operand
    // list cannot show.
    const IR::TextureInstInfo bias{FlagsOf(Tex(Opcode::TEX_b, bindless_lb_aoffi_dc))};
    EXPECT_EQ(bias.Type(), Shader::TextureType::Tex2D);
    EXPECT_EQ(bias.bias_present, 1U);
    EXPECT_EQ(bias.depth_compare, 1U);
    EXPECT_EQ(bias.descriptor_slot, 0U);
    // With blod 0 the IR call still has a bias operand of 0, but bias_present stays clear because
    // the instruction supplied none.
    const IR::TextureInstInfo ndv{FlagsOf(Tex(Opcode::TEX, tex2d | Field(1, 35, 1)))};
    EXPECT_EQ(ndv.ndv, 1U);
    EXPECT_EQ(ndv.bias_present, 0U);
    // Only the fields this form sets: type 2 at bits 16-18, ndv at bit 30.
    EXPECT_EQ(std::bit_cast<u32>(ndv), (2U << 16) | (1U << 30));
}

TEST(TextureGather, OffsetsComponentAndReference) {
    // The rows add the offset mode, bits 54-55 in TLD4 and bits 36-37 in TLD4_b. Mode 2 reads two
    // registers with four signed 6-bit offsets each, one per byte, so eight values in total. Mode
    // 1 reads one register and uses its first two bytes. In the bindless row the registers from Rb
    // on are handle R6, offsets R7 and reference R8. A gather with a reference still returns four
    // separate components, unlike a sample with one.
    const u64 gather{NO_SPARSE | D(4) | A(1) | B(6) | Type(2) | Mask(0xf) | CBUF};
    CheckForms("", {
        {"two offset registers", Tex(Opcode::TLD4, gather | Field(2, 54, 2)), "BoundImageGather",
         {"u32 64", "(fR1, fR2)", "(s6@0(R6), s6@8(R6), s6@16(R6), s6@24(R6))",
          "(s6@0(R7), s6@8(R7), s6@16(R7), s6@24(R7))"},
         ALL_FOUR},
        {"bindless with one offset and a reference",
         Tex(Opcode::TLD4_b, NO_SPARSE | D(4) | A(1) | B(6) | Type(2) | Mask(0xf) | DC |
                                 Field(1, 36, 2) | Field(3, 38, 2)),
         "BindlessImageGatherDref", {"R6", "(fR1, fR2)", "(s6@0(R7), s6@8(R7))", "-", "fR8"},
         ALL_FOUR},
    });
    // The component to gather is in bits 56-57 of TLD4.
    EXPECT_EQ(FlagsOf(Tex(Opcode::TLD4, gather | Field(2, 56, 2))).gather_channel, 2U);
}

TEST(TextureGradient, DerivativesLayerAndOffsets) {
    // TXD_b takes its handle from Ra, so the coordinates start at R2. The register after them, R4,
    // has the layer in its low half and the 4-bit offsets from bit 16 up. The derivatives start at
    // Rb with two registers per coordinate: R8 to R11 for 2D, R8 and R9 for 1D.
    CheckForms("", {
        {"bindless 2D array: handle in Ra, layer and offsets share a register",
         Tex(Opcode::TXD_b, NO_SPARSE | D(4) | A(1) | B(8) | Type(3) | Mask(0xf) | Field(1, 35, 1)),
         "BindlessImageGradient",
         {"R1", "(fR2, fR3, layer(lo16(R4)))", "(fR8, fR9, fR10, fR11)", "(s4@16(R4), s4@20(R4))",
          "-"},
         ALL_FOUR},
        {"bound 1D: one derivative pair",
         Tex(Opcode::TXD, NO_SPARSE | D(4) | A(1) | B(8) | Type(0) | Mask(1) | CBUF),
         "BoundImageGradient", {"u32 64", "fR1", "(fR8, fR9)", "-", "-"}, {"R4 = c0"}},
    });
    // The count is of coordinates, not registers: 2 for a 2D texture whose derivatives fill four
    // registers.
    EXPECT_EQ(FlagsOf(Tex(Opcode::TXD, NO_SPARSE | A(1) | Type(2) | Mask(1))).derivative_count, 2U);
}

TEST(TextureLoad, OperandCursorAndIntegerCoordinates) {
    // Bits 55, 35 and 50 ask for a level, offsets and a sample index, which are taken from R8, R9
    // and R10 in that order; the IR operands place the offsets before the level. Without bit 55
    // the level is the constant 0. Coordinates here are integer registers, so they carry no f
    // prefix, and the layer is the low 16 bits of R1.
    CheckForms("", {
        {"level, offsets and sample index from Rb on",
         Tex(Opcode::TLD, NO_SPARSE | D(4) | A(1) | B(8) | Type(2) | Mask(0xf) | CBUF |
                              Field(1, 55, 1) | Field(1, 35, 1) | Field(1, 50, 1)),
         "BoundImageFetch", {"u32 64", "(R1, R2)", "(s4@0(R9), s4@4(R9))", "R8", "R10"}, ALL_FOUR},
        {"bindless 2D array: level 0, integer layer",
         Tex(Opcode::TLD_b, NO_SPARSE | D(4) | A(1) | B(8) | Type(3) | Mask(1)),
         "BindlessImageFetch", {"R8", "(R2, R3, lo16(R1))", "-", "u32 0", "-"}, {"R4 = c0"}},
    });
}

TEST(TextureQueries, LevelOfDetailAndDimensions) {
    // TMML converts a level to an integer and shifts it left by 8, so a level of 2.0 is written as
    // 2 * 256 = 512. For a 2D array the layer register R1 is skipped, not passed on. The last
    // operand of TXQ tells whether the mip count can be left out: it is true for mask 0b0111 and
    // false once bit 3 is set. TXQ_b finds its handle in Ra, which moves the level to R2.
    CheckForms("", {
        {"TMML: fixed-point levels", Tex(Opcode::TMML, D(4) | A(1) | Type(2) | Mask(0b11) | CBUF),
         "BoundImageQueryLod", {"u32 64", "(fR1, fR2)"},
         {"R4 = ShiftLeftLogical32(ConvertU32F32(c0), u32 8)",
          "R5 = ShiftLeftLogical32(ConvertU32F32(c1), u32 8)"}},
        {"TMML 2D array reads no layer", Tex(Opcode::TMML_b, D(4) | A(1) | B(9) | Type(3) | Mask(1)),
         "BindlessImageQueryLod", {"R9", "(fR2, fR3)"},
         {"R4 = ShiftLeftLogical32(ConvertU32F32(c0), u32 8)"}},
        {"TXQ without the mip count", Tex(Opcode::TXQ, D(4) | A(1) | Mask(0b0111) | CBUF | Field(1, 22, 3)),
         "BoundImageQueryDimensions", {"u32 64", "R1", "true"}, {"R4 = c0", "R5 = c1", "R6 = c2"}},
        {"TXQ_b: the mip count asked for, level after the handle",
         Tex(Opcode::TXQ_b, D(4) | A(1) | Mask(0b1000) | Field(1, 22, 3)),
         "BindlessImageQueryDimensions", {"R1", "R2", "false"}, {"R4 = c3"}},
    });
}

// TEXS, TLDS and TLD4S: the compact forms.
constexpr u64 DB(u64 reg) {
    // The second destination, in bits 28-35. It covers the bits that Type and Mask use in the full
    // forms, so those helpers cannot be mixed with this one.
    return Field(reg, 28, 8);
}
// What an index selects depends on Rd_b. Index 4 means red and green when Rd_b is RZ, but all four
// components when it is a real register; likewise index 0 is one component or three.
constexpr u64 MaskIndex(u64 index) {
    return Field(index, 50, 3);
}
// One number stands for texture type, level mode and depth compare together. TEXS and TLDS number
// their combinations separately: a 2D array is 7 in TEXS and 8 in TLDS.
constexpr u64 Encoding(u64 encoding) {
    return Field(encoding, 53, 4);
}
// Set, a component fills a whole register; clear, two half floats share one. TLD4S does not use
// this bit: it has its own in bit 55, with the opposite sense, where 1 means halves.
constexpr u64 F32_RESULT{Field(1, 59, 1)};

TEST(TextureCompact, EncodingsComponentsAndRegisters) {
    // Results go to two destinations: the first two components to Rd_a, the rest to Rd_b. As full
    // floats that is R4, R5, R8 and R9; as halves it is one word in R4 and one in R8, with zero
    // filling the unused half when there are three components. Encoding 5 reads the level from R4
    // and the reference from R5, yet the IR lists the reference first. In encoding 7 the
    // coordinates are split, x from Ra + 1 and y from Rb, because Ra holds the layer.
    CheckForms("", {
        {"TEXS 5: depth explicit, level Rb, reference Rb + 1",
         Tex(Opcode::TEXS, F32_RESULT | D(4) | A(2) | B(4) | DB(255) | CBUF | Encoding(5)),
         "BoundImageSampleDrefExplicitLod", {"u32 64", "(fR2, fR3)", "fR5", "fR4", "-"},
         {"R4 = result"}},
        {"TEXS RG mask 4 with Rd_b RZ",
         Tex(Opcode::TEXS, F32_RESULT | D(4) | A(2) | B(3) | DB(255) | CBUF | Encoding(1) | MaskIndex(4)),
         "BoundImageSampleImplicitLod", {"u32 64", "(fR2, fR3)", "-", "-"}, {"R4 = c0", "R5 = c1"}},
        {"TEXS RGBA mask 4: two pairs",
         Tex(Opcode::TEXS, F32_RESULT | D(4) | A(2) | B(3) | DB(8) | CBUF | Encoding(1) | MaskIndex(4)),
         "BoundImageSampleImplicitLod", {"u32 64", "(fR2, fR3)", "-", "-"},
         {"R4 = c0", "R5 = c1", "R8 = c2", "R9 = c3"}},
        {"TEXS half precision, three components",
         Tex(Opcode::TEXS, D(4) | A(2) | B(3) | DB(8) | CBUF | Encoding(1) | MaskIndex(0)),
         "BoundImageSampleImplicitLod", {"u32 64", "(fR2, fR3)", "-", "-"},
         {"R4 = pack(c0, c1)", "R8 = pack(c2, f32 0)"}},
        {"TEXS depth compare with RGBA mask",
         Tex(Opcode::TEXS, F32_RESULT | D(4) | A(2) | B(6) | DB(8) | CBUF | Encoding(4) | MaskIndex(4)),
         "BoundImageSampleDrefImplicitLod", {"u32 64", "(fR2, fR3)", "fR6", "-", "-"},
         {"R4 = result", "R5 = result", "R8 = result", "R9 = f32 1"}},
        {"TEXS 7: 2D array, layer from Ra",
         Tex(Opcode::TEXS, F32_RESULT | D(4) | A(2) | B(6) | DB(255) | CBUF | Encoding(7)),
         "BoundImageSampleImplicitLod", {"u32 64", "(fR3, fR6, layer(lo16(R2)))", "-", "-"},
         {"R4 = c0"}},
        {"TLDS 8: coordinates from Rb, layer from Ra",
         Tex(Opcode::TLDS, F32_RESULT | D(4) | A(1) | B(2) | DB(255) | CBUF | Encoding(8)),
         "BoundImageFetch", {"u32 64", "(R2, R3, lo16(R1))", "-", "u32 0", "-"}, {"R4 = c0"}},
        {"TLDS 12: level Rb, offsets Rb + 1",
         Tex(Opcode::TLDS, F32_RESULT | D(4) | A(2) | B(4) | DB(255) | CBUF | Encoding(12)),
         "BoundImageFetch", {"u32 64", "(R2, R3)", "(s4@0(R5), s4@4(R5))", "R4", "-"}, {"R4 = c0"}},
        {"TLD4S: all four components as floats",
         Tex(Opcode::TLD4S, Field(0, 55, 1) | D(4) | A(1) | B(2) | DB(8) | CBUF),
         "BoundImageGather", {"u32 64", "(fR1, fR2)", "-", "-"},
         {"R4 = c0", "R5 = c1", "R8 = c2", "R9 = c3"}},
        {"TLD4S half precision: odd Rd_a is fine",
         Tex(Opcode::TLD4S, Field(1, 55, 1) | D(5) | A(1) | B(2) | DB(8) | CBUF),
         "BoundImageGather", {"u32 64", "(fR1, fR2)", "-", "-"},
         {"R5 = pack(c0, c1)", "R8 = pack(c2, c3)"}},
        {"TLD4S AOFFI with reference",
         Tex(Opcode::TLD4S, Field(1, 55, 1) | D(4) | A(2) | B(6) | DB(8) | CBUF | DC | Field(1, 51, 1)),
         "BoundImageGatherDref", {"u32 64", "(fR2, fR3)", "(s6@0(R6), s6@8(R6))", "-", "fR7"},
         {"R4 = pack(c0, c1)", "R8 = pack(c2, c3)"}},
    });
    // F32_RESULT is missing, which is what sets low_precision; the array type comes from encoding
    // 7.
    const IR::TextureInstInfo half{
        FlagsOf(Tex(Opcode::TEXS, D(4) | A(2) | B(3) | DB(8) | CBUF | Encoding(7)))};
    EXPECT_EQ(half.low_precision, 1U);
    EXPECT_EQ(half.Type(), Shader::TextureType::Tex2DArray);
    // TLD4S keeps its gather component in bits 52-53, unlike TLD4.
    EXPECT_EQ(FlagsOf(Tex(Opcode::TLD4S, DC | D(4) | A(2) | Field(3, 52, 2))).gather_channel, 3U);
}

TEST(TextureFailures, MessagesNameWhatIsUnsupported) {
    // The type is left out because fields are joined with OR, and the rows for types 4, 5 and 6
    // need to set it cleanly.
    const u64 any_type{NO_SPARSE | D(4) | A(1) | Mask(0xf) | CBUF};
    const u64 tex2d{any_type | Type(2)};
    // Alignment depends on how a register is used. Encoding 5 reads a pair from Rb, so R5 is
    // refused although Ra is even. Two full floats need an even Rd_a, so R5 fails for TEXS and
    // TLD4S here, while the half precision TLD4S above accepts it because it writes just one
    // register there.
    const struct {
        u64 insn;
        const char* message;
    } cases[]{
        {Tex(Opcode::TEX, tex2d | Field(1, 58, 1)), "LC is not implemented"},
        {Tex(Opcode::TEX, tex2d | Field(4, 55, 3)), "Invalid blod 4 is not implemented"},
        {Tex(Opcode::TEX, any_type | Type(5)), "3D array texture type is not implemented"},
        {Tex(Opcode::TEX, any_type | Type(6) | Field(1, 54, 1)),
         "Illegal offset on CUBE sample is not implemented"},
        {Tex(Opcode::TEX, NO_SPARSE | D(253) | A(1) | Type(2) | Mask(0b11) | CBUF),
         "Overflow on register arithmetic"},
        {Tex(Opcode::TLD4, tex2d | Field(3, 54, 2)), "Invalid offset type 3 is not implemented"},
        {Tex(Opcode::TXD, tex2d | Field(1, 50, 1)), "TXD.LC - CLAMP is not implemented"},
        {Tex(Opcode::TXD, any_type | Type(4)), "Invalid texture type is not implemented"},
        {Tex(Opcode::TLD, tex2d | Field(1, 54, 1)), "TLD.CL - CLAMP is not implemented"},
        {Tex(Opcode::TMML, tex2d), "TMML BA results are not implemented"},
        {Tex(Opcode::TXQ, tex2d | Field(2, 22, 3)), "Mode 2 is not implemented"},
        {Tex(Opcode::TEXS, Encoding(14)), "Illegal encoding 14 is not implemented"},
        {Tex(Opcode::TEXS, DB(8) | MaskIndex(5)), "Illegal RGBA encoding 5 is not implemented"},
        {Tex(Opcode::TEXS, A(2) | B(5) | Encoding(5)), "Unaligned source register R5 is not implemented"},
        {Tex(Opcode::TEXS, F32_RESULT | D(5) | DB(255) | MaskIndex(4)),
         "Unaligned source register R5 is not implemented"},
        {Tex(Opcode::TLDS, Encoding(3)), "Illegal encoding 3 is not implemented"},
        {Tex(Opcode::TLDS, Encoding(9)), "Illegal encoding 9 is not implemented"},
        {Tex(Opcode::TLD4S, Field(0, 55, 1) | D(5) | DB(8)),
         "Unaligned source register R5 is not implemented"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FailureOf(c.insn), c.message) << std::hex << c.insn;
    }
    // TMML checks its mask before reading anything.
    InstructionTest tmml{Tex(Opcode::TMML, tex2d)};
    // A successful translation would give this text, so the check makes sure that the empty block
    // below is the result of a rejection.
    EXPECT_NE(FailureOf([&] { tmml.Translate(); }), "no exception");
    EXPECT_TRUE(tmml.block.empty());
}

// The bit pattern python3's struct module gives for `expression`.
u32 PythonBits(const std::string& expression) {
    // The expression is placed inside a single-quoted shell argument, so it must not contain
    // single quotes itself; callers use double quotes. It has to produce exactly four bytes, which
    // are read as one little-endian unsigned word.
    const std::string command{
        fmt::format("python3 -c 'import struct; print(struct.unpack(\"<I\", {})[0])'", expression)};
    // pclose as the deleter closes the pipe on every return path, and a unique_ptr does not call
    // its deleter for a null pointer.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe{popen(command.c_str(), "r"), pclose};
    if (!pipe) {
        return 0;
    }
    unsigned long value{};
    // popen can succeed even when python3 is not installed, since it only starts a shell. The
    // missing output is then noticed here. Returning 0 makes the comparison fail, because none of
    // the expected words in this test is zero.
    if (std::fscanf(pipe.get(), "%lu", &value) != 1) {
        return 0;
    }
    return static_cast<u32>(value);
}

TEST(TextureCompact, HalfResultsMatchIeeeHalves) {
    MachineState in;
    // Values that halves represent exactly, so rounding plays no part. 65504 is the largest finite
    // half.
    in.texel = {std::bit_cast<u32>(1.0f), std::bit_cast<u32>(0.5f), std::bit_cast<u32>(-2.0f),
                std::bit_cast<u32>(65504.0f)};
    const MachineState texs{
        Execute(Tex(Opcode::TEXS, D(4) | A(2) | B(3) | DB(8) | CBUF | Encoding(1) | MaskIndex(4)),
                in)};
    // The first component goes in the low half: 1.0 is 0x3c00 and 0.5 is 0x3800, giving
    // 0x38003c00.
    EXPECT_EQ(texs.regs[4], PythonBits("struct.pack(\"<ee\", 1.0, 0.5)"));
    // Checks the order of the halves against a literal, without relying on python3.
    EXPECT_EQ(texs.regs[4] & 0xffff, 0x3c00U);
    // -2.0 is 0xc000 and 65504.0 is 0x7bff, so the word is 0x7bffc000.
    EXPECT_EQ(texs.regs[8], PythonBits("struct.pack(\"<ee\", -2.0, 65504.0)"));
    // Three components: the second word holds the third and zero.
    const MachineState three{
        Execute(Tex(Opcode::TEXS, D(4) | A(2) | B(3) | DB(8) | CBUF | Encoding(1) | MaskIndex(0)),
                in)};
    // The upper half is cleared, not left over from the fourth texel component: the word is
    // 0x0000c000.
    EXPECT_EQ(three.regs[8], PythonBits("struct.pack(\"<ee\", -2.0, 0.0)"));
    const MachineState gather{
        Execute(Tex(Opcode::TLD4S, Field(1, 55, 1) | D(4) | A(1) | B(2) | DB(8) | CBUF), in)};
    // TLD4S with bit 55 set has to pack the same texel into the same two words as TEXS.
    EXPECT_EQ(gather.regs[4], texs.regs[4]);
    EXPECT_EQ(gather.regs[8], texs.regs[8]);
}

} // namespace
