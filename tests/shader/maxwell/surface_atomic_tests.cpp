// Surface loads, stores and atomics, and global and shared atomics: the IR
// operation each form appends, its operands and its register write-back.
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

// The surface type in bits 33-35 decides how many registers from Ra on make up the coordinate.
// With Ra = R1 the rows below expect R1 alone for type 1, (R1, R2) for type 3, and a layer in the
// low half of R3 for type 4. Leaving the field out means type 0, and 6 and 7 are the values the
// failure cases use.
constexpr u64 SurfaceType(u64 type) {
    return Field(type, 33, 3);
}
// For SULD, SUST and SURED this bit takes the handle from CBUF, and clear it means a handle
// register in bits 39-46. That register field lies inside the CBUF field, so a word carries one or
// the other. SUATOM must not use this constant: its bits 51-53 are the size, so it would read as
// size 1.
constexpr u64 BOUND{Field(1, 51, 1)};
// Changes the meaning of the bits from 20 up: set, bits 20-22 are a size; clear, bits 20-23 are a
// component mask.
constexpr u64 TYPED{Field(1, 52, 1)};

// Fields are combined with OR, so giving one field twice merges the values instead of replacing
// the first. The guard is added here so that the instruction is unconditional in every row.
u64 Make(Opcode opcode, u64 fields) {
    return Encode(opcode, AlwaysGuard() | fields);
}

// Returns the first match as a reference into the block, so the fixture that owns the block has to
// outlive it.
const IR::Inst& AtomicOf(const IR::Block& block) {
    for (const IR::Inst& inst : block) {
        if (IR::NameOf(inst.GetOpcode()).starts_with("GlobalAtomic")) {
            return inst;
        }
    }
    // Throwing turns a missing atomic into a test failure, where falling off the end would leave
    // the caller with no valid reference.
    throw std::runtime_error("no global atomic");
}

// The flags are returned by value because the fixture, and the instruction they are read from, are
// gone when this returns. Translate has to run first, since it fills the block that ImageInst
// searches.
IR::TextureInstInfo ImageFlags(u64 insn) {
    InstructionTest test{insn};
    test.Translate();
    return ImageInst(test.block).Flags<IR::TextureInstInfo>();
}

TEST(SurfaceLoadStore, TypedUntypedAndHandles) {
    // In the last column cN is component N of the result. Selected components are packed into
    // consecutive registers: mask 0b1010 puts c1 in R4 and c3 in R5, leaving no gap. With RZ as
    // destination the number does not advance, so three components give three writes to RZ. Stores
    // have an empty last column, and their data starts at the D register: size 5 supplies R4 and
    // R5 and fills the other two components with zero.
    const std::vector<Form> forms{
        {"typed 128 bits", Make(Opcode::SULD, TYPED | BOUND | CBUF | D(4) | A(1) | Field(6, 20, 3) | SurfaceType(3)),
         "BoundImageRead", {"u32 64", "(R1, R2)"}, {"R4 = c0", "R5 = c1", "R6 = c2", "R7 = c3"}},
        {"untyped RGB", Make(Opcode::SULD, BOUND | CBUF | D(4) | A(1) | Field(0b0111, 20, 4)),
         "BoundImageRead", {"u32 64", "R1"}, {"R4 = c0", "R5 = c1", "R6 = c2"}},
        {"untyped RGB into RZ", Make(Opcode::SULD, BOUND | CBUF | D(255) | A(1) | Field(0b0111, 20, 4)),
         "BoundImageRead", {"u32 64", "R1"}, {"RZ = c0", "RZ = c1", "RZ = c2"}},
        {"untyped G and A", Make(Opcode::SULD, BOUND | CBUF | D(4) | A(1) | Field(0b1010, 20, 4)),
         "BoundImageRead", {"u32 64", "R1"}, {"R4 = c1", "R5 = c3"}},
        {"2D array: 16-bit layer last", Make(Opcode::SULD, BOUND | CBUF | D(4) | A(1) | Field(1, 20, 4) | SurfaceType(4)),
         "BoundImageRead", {"u32 64", "(R1, R2, lo16(R3))"}, {"R4 = c0"}},
        {"bindless handle register", Make(Opcode::SULD, Field(9, 39, 8) | D(4) | A(1) | Field(1, 20, 4)),
         "BindlessImageRead", {"R9", "R1"}, {"R4 = c0"}},
        {"typed 64-bit store pads with zeros",
         Make(Opcode::SUST, TYPED | BOUND | CBUF | D(4) | A(1) | Field(5, 20, 3) | SurfaceType(3)),
         "BoundImageWrite", {"u32 64", "(R1, R2)", "(R4, R5, u32 0, u32 0)"}, {}},
        {"untyped full store", Make(Opcode::SUST, BOUND | CBUF | D(4) | A(1) | Field(15, 20, 4) | SurfaceType(1)),
         "BoundImageWrite", {"u32 64", "R1", "(R4, R5, R6, R7)"}, {}},
    };
    CheckForms("", forms);
    // The format number in the flags is not the size field itself: size 6 is recorded as 7.
    const IR::TextureInstInfo typed{
        ImageFlags(Make(Opcode::SULD, TYPED | BOUND | CBUF | D(4) | A(1) | Field(6, 20, 3) | SurfaceType(5)))};
    EXPECT_EQ(typed.storage_format, 7U);
    EXPECT_EQ(typed.Type(), Shader::TextureType::Tex3D);
    // An untyped access records format 0 even though its mask bits hold 15, so the mask must not
    // leak into the format. The data register is left at R0.
    const IR::TextureInstInfo untyped{
        ImageFlags(Make(Opcode::SUST, BOUND | CBUF | A(1) | Field(15, 20, 4) | SurfaceType(1)))};
    EXPECT_EQ(untyped.storage_format, 0U);
    EXPECT_EQ(untyped.Type(), Shader::TextureType::TexBuffer);
}

TEST(SurfaceAtomic, OperationsSizesAndHandles) {
    // BOUND is absent on purpose. SUATOM marks a bindless handle with bit 54, and with that bit
    // clear the handle comes from CBUF. The operation is in bits 29-32, right below the surface
    // type, and the size in bits 51-53 picks signedness: operation 1 is SMin32 with size 1 and
    // UMin32 with size 6.
    const u64 suatom{CBUF | D(4) | A(1) | B(3) | SurfaceType(3)};
    CheckForms("", {
        {"signed minimum", Make(Opcode::SUATOM, suatom | Field(1, 29, 4) | Field(1, 51, 3)),
         "BoundImageAtomicSMin32", {"u32 64", "(R1, R2)", "R3"}, {"R4 = result"}},
        {"size 6 is unsigned", Make(Opcode::SUATOM, suatom | Field(1, 29, 4) | Field(6, 51, 3)),
         "BoundImageAtomicUMin32", {"u32 64", "(R1, R2)", "R3"}, {"R4 = result"}},
        {"exchange", Make(Opcode::SUATOM, suatom | Field(8, 29, 4)), "BoundImageAtomicExchange32",
         {"u32 64", "(R1, R2)", "R3"}, {"R4 = result"}},
    });
    // The two opcodes flag a bindless handle in opposite ways: SUATOM sets bit 54, SURED leaves
    // bit 51 clear. They also differ in the data register. SUATOM reads Rb and writes its result
    // to Rd, while SURED has no result and uses the D field for its data, hence R5 as an operand
    // and no write-back.
    CheckForms("", {
        {"SUATOM bindless flag", Make(Opcode::SUATOM, Field(1, 54, 1) | Field(9, 39, 8) | D(4) | A(1) | B(3)),
         "BindlessImageAtomicIAdd32", {"R9", "R1", "R3"}, {"R4 = result"}},
        {"SURED without the bound flag: no result",
         Make(Opcode::SURED, Field(9, 39, 8) | D(5) | A(1) | Field(3, 24, 3)),
         "BindlessImageAtomicInc32", {"R9", "R1", "R5"}, {}},
    });
    // With the size field left at 0 an atomic still records a format, unlike an untyped store.
    EXPECT_EQ(ImageFlags(Make(Opcode::SUATOM, suatom)).storage_format, 5U);
}

TEST(SurfaceFailures, Messages) {
    // The text no exception is what FailureOf gives when translation succeeds, so the row with
    // cache mode 1 checks that this mode is accepted while mode 2 is not. R6 fails on alignment
    // for a three-component load. R252 is a multiple of four and gets past that check, but its
    // fourth register would be 252 + 3 = 255, which is the number of RZ.
    const struct {
        u64 insn;
        const char* message;
    } cases[]{
        {Make(Opcode::SULD, BOUND | Field(1, 49, 2) | Field(1, 20, 4)), "Clamp 1 is not implemented"},
        {Make(Opcode::SULD, BOUND | Field(2, 24, 2) | Field(1, 20, 4)), "Cache 2 is not implemented"},
        {Make(Opcode::SULD, BOUND | Field(1, 24, 2) | Field(1, 20, 4)), "no exception"},
        {Make(Opcode::SULD, BOUND | TYPED | Field(1, 23, 1)), "BA is not implemented"},
        {Make(Opcode::SULD, BOUND | TYPED | Field(7, 20, 3)), "Invalid size 7 is not implemented"},
        {Make(Opcode::SULD, BOUND | Field(1, 20, 4) | SurfaceType(6)), "Invalid type 6 is not implemented"},
        {Make(Opcode::SULD, BOUND), "Invalid swizzle 0 is not implemented"},
        {Make(Opcode::SULD, BOUND | D(6) | Field(0b0111, 20, 4)),
         "Unaligned destination register is not implemented"},
        {Make(Opcode::SULD, BOUND | TYPED | D(252) | Field(6, 20, 3)), "Overflow on register arithmetic"},
        {Make(Opcode::SUST, BOUND | Field(7, 20, 4)), "Non-full mask is not implemented"},
        {Make(Opcode::SUST, BOUND), "Invalid swizzle 0 is not implemented"},
        {Make(Opcode::SUATOM, Field(2, 51, 3)), "Size 2 is not implemented"},
        {Make(Opcode::SUATOM, Field(9, 29, 4)), "Atomic Operation 9 is not implemented"},
        {Make(Opcode::SUATOM, Field(1, 49, 2)), "Clamp 1 is not implemented"},
        {Make(Opcode::SURED, BOUND | SurfaceType(7)), "Invalid type 7 is not implemented"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FailureOf(c.insn), c.message) << std::hex << c.insn;
    }
}

// ATOM: Rd, Ra, Rb, offset 28-47, extended 48, size 49-51, operation 52-55.
u64 Atom(u64 size, u64 op, u64 ra = 2, u32 offset = 0x10) {
    // The extended bit stays clear, so the address is the single register Ra widened to 64 bits.
    // Data comes from R6, or from the pair R6 and R7 for 64-bit sizes.
    return Make(Opcode::ATOM, D(4) | A(ra) | B(6) | Field(offset, 28, 20) | Field(size, 49, 3) |
                                  Field(op, 52, 4));
}

TEST(GlobalAtomic, OperationsAddressesAndResults) {
    // The address expected for the defaults of Atom: R2 zero-extended, then the byte offset 0x10
    // added in 64 bits.
    const std::string address{"IAdd64(ConvertU64U32(R2), u64 0x10)"};
    // A 64-bit result is split into two words, the low one for Rd and the high one for Rd + 1.
    const std::string wide_result0{"CompositeExtractU32x2(UnpackUint2x32(result), u32 0)"};
    const std::string wide_result1{"CompositeExtractU32x2(UnpackUint2x32(result), u32 1)"};
    // The 20-bit offset 0xfffff is read in two ways. With RZ as base it is the absolute address
    // 0xfffff; with R2 it is sign-extended to -1, which shows as sixteen f digits. RED holds its
    // data register in the D field, its size in bits 20-22 and its operation in bits 23-25, and
    // its result goes to RZ.
    CheckForms("GlobalAtomic", {
        {"U32 add", Atom(0, 0), "GlobalAtomicIAdd32", {address, "R6"}, {"R4 = result"}},
        {"S32 minimum", Atom(1, 1), "GlobalAtomicSMin32", {address, "R6"}, {"R4 = result"}},
        {"U32 increment is an atomic", Atom(0, 3), "GlobalAtomicInc32", {address, "R6"}, {"R4 = result"}},
        {"S32 decrement is an atomic", Atom(1, 4), "GlobalAtomicDec32", {address, "R6"}, {"R4 = result"}},
        {"S64 add is a 64-bit add", Atom(5, 0), "GlobalAtomicIAdd64",
         {address, "PackUint2x32((R6, R7))"}, {"R4 = " + wide_result0, "R5 = " + wide_result1}},
        {"U64 exchange", Atom(2, 8), "GlobalAtomicExchange64", {address, "PackUint2x32((R6, R7))"},
         {"R4 = " + wide_result0, "R5 = " + wide_result1}},
        {"F32 add", Atom(3, 0), "GlobalAtomicAddF32", {address, "fR6"}, {"R4 = result"}},
        {"F16x2 maximum", Atom(4, 2), "GlobalAtomicMaxF16x2", {address, "UnpackFloat2x16(R6)"},
         {"R4 = result"}},
        {"from RZ the offset is absolute", Atom(0, 0, 255, 0xfffff), "GlobalAtomicIAdd32",
         {"IAdd64(ConvertU64U32(RZ), u64 0xfffff)", "R6"}, {"R4 = result"}},
        {"from a register the offset is signed", Atom(0, 0, 2, 0xfffff), "GlobalAtomicIAdd32",
         {"IAdd64(ConvertU64U32(R2), u64 0xffffffffffffffff)", "R6"}, {"R4 = result"}},
        {"RED keeps no result",
         Make(Opcode::RED, D(6) | A(2) | Field(0x10, 28, 20) | Field(0, 20, 3) | Field(5, 23, 3)),
         "GlobalAtomicAnd32", {address, "R6"}, {"RZ = result"}},
    });
    InstructionTest f32{Atom(3, 0)};
    f32.Translate();
    // Floating-point atomics carry their rounding and denormal handling in the flags word, which
    // the operand strings above do not show.
    const IR::FpControl control{AtomicOf(f32.block).Flags<IR::FpControl>()};
    EXPECT_EQ(control.fmz_mode, IR::FmzMode::FTZ);
    EXPECT_EQ(control.rounding, IR::FpRounding::RN);
    InstructionTest f16{Atom(4, 0)};
    f16.Translate();
    EXPECT_EQ(AtomicOf(f16.block).Flags<IR::FpControl>().fmz_mode, IR::FmzMode::DontCare);
}

// Operations with no atomic of their size fail instead of becoming a plain
// load: a counter built on them would never change.
TEST(GlobalAtomic, UnsupportedCombinationsFail) {
    // The wording tells which check fired: a known size without that operation, an unknown size,
    // or an operation number unknown to integers. In the last row bit 48 asks for a 64-bit address
    // in a register pair, which has to start at an even register, so R3 is refused.
    const struct {
        u64 insn;
        const char* message;
    } cases[]{
        {Atom(2, 3), "Atom Operation 3 with size 2 is not implemented"},
        {Atom(5, 4), "Atom Operation 4 with size 5 is not implemented"},
        {Atom(3, 2), "Atom Operation 2 with size 3 is not implemented"},
        {Atom(4, 5), "Atom Operation 5 with size 4 is not implemented"},
        {Atom(6, 0), "Atom Size 6 is not implemented"},
        {Atom(0, 9), "Integer Atom Operation 9 is not implemented"},
        {Make(Opcode::ATOM, D(4) | A(3) | Field(1, 48, 1)), "Unaligned source register R3 is not implemented"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FailureOf(c.insn), c.message) << std::hex << c.insn;
        // The call above gives only the message, so the word is translated again in a fixture
        // whose block can be inspected after the exception.
        InstructionTest test{c.insn};
        (void)FailureOf([&] { test.Translate(); });
        EXPECT_FALSE(test.Contains("LoadGlobal32")) << c.message;
        EXPECT_FALSE(test.Contains("LoadGlobal64")) << c.message;
    }
}

// ATOMS: Rd, Ra, Rb, size 28-29, offset 30-51 in words, operation 52-55.
u64 Atoms(u64 size, u64 op, u64 ra = 1, u32 offset = 4) {
    // The offset counts words, so the default of 4 becomes 16 bytes in the expected address.
    return Make(Opcode::ATOMS, D(4) | A(ra) | B(6) | Field(size, 28, 2) | Field(offset, 30, 22) |
                                   Field(op, 52, 4));
}

TEST(SharedAtomic, OperationsAddressesAndResults) {
    // The largest offset field, 0x3fffff, shows both readings. From RZ it is 4194303 * 4 =
    // 16777212 and the address is a plain immediate with no addition. From R1 the 22 bits are
    // sign-extended to -1, and -1 * 4 = -4 appears as 4294967292.
    CheckForms("SharedAtomic", {
        {"unsigned minimum", Atoms(0, 1), "SharedAtomicUMin32", {"IAdd32(R1, u32 16)", "R6"}, {"R4 = result"}},
        {"signed maximum", Atoms(1, 2), "SharedAtomicSMax32", {"IAdd32(R1, u32 16)", "R6"}, {"R4 = result"}},
        {"size 3 keeps no result", Atoms(3, 3), "SharedAtomicInc32", {"IAdd32(R1, u32 16)", "R6"}, {}},
        {"from RZ the offset is absolute", Atoms(0, 0, 255, 0x3fffff), "SharedAtomicIAdd32",
         {"u32 16777212", "R6"}, {"R4 = result"}},
        {"from a register it is signed", Atoms(0, 0, 1, 0x3fffff), "SharedAtomicIAdd32",
         {"IAdd32(R1, u32 4294967292)", "R6"}, {"R4 = result"}},
        {"64-bit exchange", Atoms(2, 8), "SharedAtomicExchange64",
         {"IAdd32(R1, u32 16)", "PackUint2x32((R6, R7))"},
         {"R4 = CompositeExtractU32x2(UnpackUint2x32(result), u32 0)",
          "R5 = CompositeExtractU32x2(UnpackUint2x32(result), u32 1)"}},
    });
    // Size 2 selects the 64-bit path, which accepts exchange in the table above but not operation
    // 0. Its message differs from the integer one below.
    EXPECT_EQ(FailureOf(Atoms(2, 0)), "64-bit Atoms Operation 0 is not implemented");
    EXPECT_EQ(FailureOf(Atoms(0, 9)), "Integer Atoms Operation 9 is not implemented");
}

} // namespace
