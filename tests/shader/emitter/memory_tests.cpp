// Constant buffers, attributes, memory, atomics, composites and selection.
#include "emitter_fixture.h"

namespace EmitterTest {
namespace {

using Memory = EmitterTest;

TEST_F(Memory, ConstantBufferReadsBySize) {
    // Signedness matters only below 32 bits, where the value must be widened: 8 and 16 bits have
    // separate U and S opcodes, while 32 bits gives GetCbufU32 for both. A 64-bit read comes back
    // as a pair of U32, not as one U64.
    const struct {
        size_t bitsize;
        bool is_signed;
        Opcode opcode;
    } cases[]{
        {8, false, Opcode::GetCbufU8},   {8, true, Opcode::GetCbufS8},
        {16, false, Opcode::GetCbufU16}, {16, true, Opcode::GetCbufS16},
        {32, false, Opcode::GetCbufU32}, {32, true, Opcode::GetCbufU32},
        {64, false, Opcode::GetCbufU32x2}, {64, true, Opcode::GetCbufU32x2},
    };
    for (const auto& c : cases) {
        const Value value{ir.GetCbuf(ir.Imm32(1U), ir.Imm32(16U), c.bitsize, c.is_signed)};
        EXPECT_EQ(InstOf(value).GetOpcode(), c.opcode) << c.bitsize << c.is_signed;
        EXPECT_EQ(InstOf(value).Arg(0), Value{u32{1}});
        EXPECT_EQ(InstOf(value).Arg(1), Value{u32{16}});
    }
    // The size is taken before the failing call and compared after it: a rejected bit size must
    // throw before anything is appended, or the block would keep a stray instruction.
    const size_t size{block.size()};
    EXPECT_EQ(MessageOf<InvalidArgument>(
                  [&] { (void)ir.GetCbuf(ir.Imm32(0U), ir.Imm32(0U), 24, false); }),
              "Invalid bit size 24");
    EXPECT_EQ(block.size(), size);
    EXPECT_EQ(ir.GetFloatCbuf(ir.Imm32(0U), ir.Imm32(4U)).Type(), Type::F32);
}

TEST_F(Memory, SharedMemoryBySize) {
    // The sign picks the opcode only for loads of 8 and 16 bits, since only a load has to extend
    // the value. A write keeps just the low bits, so the signed rows expect the same unsigned
    // write opcode as the others.
    const struct {
        int bit_size;
        bool is_signed;
        Opcode load;
        Opcode write;
    } cases[]{
        {8, false, Opcode::LoadSharedU8, Opcode::WriteSharedU8},
        {8, true, Opcode::LoadSharedS8, Opcode::WriteSharedU8},
        {16, false, Opcode::LoadSharedU16, Opcode::WriteSharedU16},
        {16, true, Opcode::LoadSharedS16, Opcode::WriteSharedU16},
        {32, true, Opcode::LoadSharedU32, Opcode::WriteSharedU32},
        {64, true, Opcode::LoadSharedU64, Opcode::WriteSharedU64},
        {128, false, Opcode::LoadSharedU128, Opcode::WriteSharedU128},
    };
    const U32 offset{ir.Imm32(64U)};
    for (const auto& c : cases) {
        const Value loaded{ir.LoadShared(c.bit_size, c.is_signed, offset)};
        EXPECT_EQ(InstOf(loaded).GetOpcode(), c.load) << c.bit_size;
        // The loaded value is written straight back, which gives each write an operand of the
        // matching size without a table of operands.
        ir.WriteShared(c.bit_size, offset, loaded);
        EXPECT_EQ(block.back().GetOpcode(), c.write) << c.bit_size;
        EXPECT_EQ(block.back().Arg(0), Value{offset});
        EXPECT_EQ(block.back().Arg(1), loaded);
    }
    const size_t size{block.size()};
    // The offset stands in for the value as well; the size of 12 is rejected whatever is being
    // written.
    EXPECT_EQ(MessageOf<InvalidArgument>([&] { ir.WriteShared(12, offset, offset); }),
              "Invalid bit size 12");
    EXPECT_EQ(MessageOf<InvalidArgument>([&] { (void)ir.LoadShared(24, false, offset); }),
              "Invalid bit size 24");
    EXPECT_EQ(block.size(), size);
}

TEST_F(Memory, AttributesAndOutputs) {
    const F32 x{ir.GetAttribute(Attribute::PositionX)};
    EXPECT_EQ(InstOf(x).Arg(0), Value{Attribute::PositionX});
    // When no vertex is given, the builder still fills the second operand, with an immediate 0, so
    // the instruction has the same number of operands in both forms.
    EXPECT_EQ(InstOf(x).Arg(1), Value{u32{0}});
    // The two plain integers become U32 immediates in call order, followed by the colour value.
    ir.SetFragColor(2, 3, x);
    EXPECT_EQ(block.back().GetOpcode(), Opcode::SetFragColor);
    EXPECT_EQ(block.back().Arg(0), Value{u32{2}});
    EXPECT_EQ(block.back().Arg(1), Value{u32{3}});
    EXPECT_EQ(block.back().Arg(2), Value{x});
    const U32 vertex{ir.Imm32(2U)};
    EXPECT_EQ(InstOf(ir.GetAttributeU32(Attribute::Layer, vertex)).Arg(1), Value{vertex});
    // The indexed read fills in vertex 0 in the same way.
    EXPECT_EQ(InstOf(ir.GetAttributeIndexed(ir.Imm32(0x80U))).Arg(1), Value{u32{0}});
    EXPECT_EQ(InstOf(ir.GetPatch(Patch{7})).Arg(0), Value{Patch{7}});
}

TEST_F(Memory, AtomicsChooseByWidthAndSign) {
    const U64 address{ir.Imm64(u64{0x1000})};
    // Two independent choices make the opcode: the type of the value gives the width, and the flag
    // gives S or U. A U64 value with the flag set has to yield SMin64 and SMax64.
    const struct {
        bool wide;
        bool is_signed;
        Opcode min;
        Opcode max;
    } cases[]{
        {false, false, Opcode::GlobalAtomicUMin32, Opcode::GlobalAtomicUMax32},
        {false, true, Opcode::GlobalAtomicSMin32, Opcode::GlobalAtomicSMax32},
        {true, false, Opcode::GlobalAtomicUMin64, Opcode::GlobalAtomicUMax64},
        {true, true, Opcode::GlobalAtomicSMin64, Opcode::GlobalAtomicSMax64},
    };
    for (const auto& c : cases) {
        // Both arms are wrapped as U32U64 because the conditional operator needs a common type,
        // and U32 and U64 are separate ones.
        const U32U64 value{c.wide ? U32U64{ir.Imm64(u64{5})} : U32U64{ir.Imm32(5U)}};
        const U32U64 min{ir.GlobalAtomicIMin(address, value, c.is_signed)};
        EXPECT_EQ(InstOf(min).GetOpcode(), c.min);
        // The result has the width of the operand, so a 64-bit atomic must not come back typed as
        // U32.
        EXPECT_EQ(min.Type(), c.wide ? Type::U64 : Type::U32);
        EXPECT_EQ(InstOf(ir.GlobalAtomicIMax(address, value, c.is_signed)).GetOpcode(), c.max);
    }
    EXPECT_EQ(InstOf(ir.GlobalAtomicExchange(address, ir.Imm64(u64{1}))).GetOpcode(),
              Opcode::GlobalAtomicExchange64);
    EXPECT_EQ(InstOf(ir.SharedAtomicIMax(ir.Imm32(0U), ir.Imm32(1U), false)).GetOpcode(),
              Opcode::SharedAtomicUMax32);
    EXPECT_EQ(InstOf(ir.SharedAtomicExchange(ir.Imm32(0U), ir.Imm64(u64{1}))).GetOpcode(),
              Opcode::SharedAtomicExchange64);

    const size_t size{block.size()};
    // A default typed value is empty and passes the type check unseen, so the builder itself has
    // to reject it, by its Void type and before appending.
    EXPECT_EQ(MessageOf<InvalidArgument>([&] { (void)ir.GlobalAtomicIAdd(address, U32U64{}); }),
              "Invalid type Void");
    EXPECT_EQ(block.size(), size);

    const FpControl control{false, FpRounding::RZ, FmzMode::FTZ};
    // The operand is an F16x2 vector, but the result is a U32, as checked below; callers need to
    // unpack it before using its halves.
    const Value max{ir.GlobalAtomicF16x2Max(address, Make(Opcode::UnpackFloat2x16, {Value{1U}}),
                                            control)};
    EXPECT_EQ(InstOf(max).GetOpcode(), Opcode::GlobalAtomicMaxF16x2);
    // With no_contraction false the low byte is 0; RZ gives 4 in the second byte and FTZ gives 1
    // in the third.
    EXPECT_EQ(InstOf(max).Flags<u32>(), 0x00010400U);
    EXPECT_EQ(max.Type(), Type::U32);
}

TEST_F(Memory, CompositeExtractAndInsert) {
    const Value vector{Make(Opcode::WorkgroupId)}; // U32x3
    const Value element{ir.CompositeExtract(vector, 2)};
    EXPECT_EQ(InstOf(element).GetOpcode(), Opcode::CompositeExtractU32x3);
    EXPECT_EQ(InstOf(element).Arg(0), vector);
    EXPECT_EQ(InstOf(element).Arg(1), Value{u32{2}});
    const Value inserted{ir.CompositeInsert(vector, ir.Imm32(9U), 0)};
    EXPECT_EQ(InstOf(inserted).GetOpcode(), Opcode::CompositeInsertU32x3);
    // The index is the last operand of an insertion, after the vector and the new element.
    EXPECT_EQ(InstOf(inserted).Arg(2), Value{u32{0}});

    const size_t size{block.size()};
    // A three-element vector accepts 0 to 2, so 3 is the first index out of bounds. The bound
    // comes from the vector's type, not from a fixed maximum of four.
    EXPECT_EQ(MessageOf<InvalidArgument>([&] { (void)ir.CompositeExtract(vector, 3); }),
              "Out of bounds element 3");
    // The object is a whole vector here, yet the message is about the index: that is what gets
    // reported first.
    EXPECT_EQ(MessageOf<InvalidArgument>([&] { (void)ir.CompositeInsert(vector, vector, 5); }),
              "Out of bounds element 5");
    // A scalar has no elements, so even index 0 fails, and the message names the type.
    EXPECT_EQ(MessageOf<InvalidArgument>([&] { (void)ir.CompositeExtract(ir.Imm32(1.0f), 0); }),
              "Invalid type F32");
    EXPECT_EQ(block.size(), size);

    // Each row pairs an opcode that yields a vector with the extraction its result type calls for,
    // covering two and four elements.
    const struct {
        Opcode source;
        Opcode extract;
    } vectors[]{
        {Opcode::UnpackUint2x32, Opcode::CompositeExtractU32x2},
        {Opcode::LoadGlobal128, Opcode::CompositeExtractU32x4},
        {Opcode::UnpackFloat2x16, Opcode::CompositeExtractF16x2},
        {Opcode::UnpackHalf2x16, Opcode::CompositeExtractF32x2},
        {Opcode::RenderArea, Opcode::CompositeExtractF32x4},
    };
    for (const auto& v : vectors) {
        // Some of these opcodes take no operand, and the count passed must match the opcode. The
        // choice handles none or one; a row whose opcode needs two would need more here.
        const size_t args{ArgCountOf(v.source)};
        const Value source_vector{args == 0 ? Make(v.source) : Make(v.source, {Value{1U}})};
        // Element 1 exists in every vector of the table, whatever its size.
        EXPECT_EQ(InstOf(ir.CompositeExtract(source_vector, 1)).GetOpcode(), v.extract);
    }
}

TEST_F(Memory, CompositeConstruct) {
    // The conversion that makes this F16 lives in the operand block, so the block under test holds
    // only the constructions.
    const Value f16{MakeF16()};
    const Value four{ir.CompositeConstruct(f16, f16, f16, f16)};
    EXPECT_EQ(InstOf(four).GetOpcode(), Opcode::CompositeConstructF16x4);
    EXPECT_EQ(four.Type(), Type::F16x4);
    EXPECT_EQ(InstOf(ir.CompositeConstruct(ir.Imm32(1U), ir.Imm32(2U), ir.Imm32(3U))).GetOpcode(),
              Opcode::CompositeConstructU32x3);
    EXPECT_EQ(InstOf(ir.CompositeConstruct(ir.Imm64(1.0), ir.Imm64(2.0))).GetOpcode(),
              Opcode::CompositeConstructF64x2);

    const size_t size{block.size()};
    // Elements must agree in type exactly, without conversion between U32 and F32. The message
    // lists the types of all the arguments in order, not just the odd one, and its wording follows
    // their number.
    EXPECT_EQ(MessageOf<InvalidArgument>(
                  [&] { (void)ir.CompositeConstruct(ir.Imm32(1U), ir.Imm32(1.0f)); }),
              "Mismatching types U32 and F32");
    EXPECT_EQ(MessageOf<InvalidArgument>([&] {
                  (void)ir.CompositeConstruct(ir.Imm32(1U), ir.Imm32(1U), ir.Imm32(1.0f),
                                              ir.Imm32(1U));
              }),
              "Mismatching types U32, U32, F32, and U32");
    EXPECT_EQ(MessageOf<InvalidArgument>([&] {
                  (void)ir.CompositeConstruct(ir.Imm32(1.0f), ir.Imm32(1U), ir.Imm32(1.0f));
              }),
              "Mismatching types F32, U32, and F32");
    // Here the types agree but there is no vector of U1, nor of U8 below, so the failure names one
    // type instead of a mismatch.
    EXPECT_EQ(MessageOf<InvalidArgument>(
                  [&] { (void)ir.CompositeConstruct(ir.Imm1(true), ir.Imm1(false)); }),
              "Invalid type U1");
    EXPECT_EQ(MessageOf<InvalidArgument>(
                  [&] { (void)ir.CompositeConstruct(ir.Imm8(u8{1}), ir.Imm8(u8{2})); }),
              "Invalid type U8");
    // None of the five rejected calls may leave an instruction behind.
    EXPECT_EQ(block.size(), size);
}

TEST_F(Memory, Select) {
    const U1 condition{MakeU1()};
    // The opcode follows from the type of the values being selected, not from the condition, which
    // is a U1 in every row.
    const struct {
        Value value;
        Opcode opcode;
    } cases[]{
        {ir.Imm1(true), Opcode::SelectU1},   {ir.Imm8(u8{1}), Opcode::SelectU8},
        {ir.Imm16(u16{1}), Opcode::SelectU16}, {ir.Imm32(1U), Opcode::SelectU32},
        {ir.Imm64(u64{1}), Opcode::SelectU64}, {ir.Imm32(1.0f), Opcode::SelectF32},
        {ir.Imm64(1.0), Opcode::SelectF64},
    };
    for (const auto& c : cases) {
        // Using one value for both arms is enough, as only the opcode and the position of the
        // condition are checked.
        const Value selected{ir.Select(condition, c.value, c.value)};
        EXPECT_EQ(InstOf(selected).GetOpcode(), c.opcode);
        EXPECT_EQ(InstOf(selected).Arg(0), Value{condition});
    }
    const size_t size{block.size()};
    // Made after the size was taken, but in the operand block, so it does not disturb the
    // comparison at the end.
    const Value f16{MakeF16()};
    EXPECT_EQ(MessageOf<InvalidArgument>([&] { (void)ir.Select(condition, f16, f16); }),
              "Invalid type F16");
    // Both arms must have the same type, although each of these types could be selected by itself.
    EXPECT_EQ(MessageOf<InvalidArgument>(
                  [&] { (void)ir.Select(condition, ir.Imm32(1U), ir.Imm32(1.0f)); }),
              "Mismatching types U32 and F32");
    EXPECT_EQ(block.size(), size);
}

} // namespace
} // namespace EmitterTest
