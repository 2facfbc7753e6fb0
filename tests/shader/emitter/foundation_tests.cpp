// Typed values, immediates, bit casts, flags words and the insertion point.
#include "emitter_fixture.h"

namespace EmitterTest {
namespace {

using Foundation = EmitterTest;

TEST_F(Foundation, TypedValuesCheckTheirTypeAgainstTheSet) {
    EXPECT_EQ(MessageOf<InvalidArgument>([&] { (void)U32{ir.Imm32(1.0f)}; }),
              "Incompatible types U32 and F32");
    EXPECT_EQ(MessageOf<InvalidArgument>([&] { (void)U32{Value{}}; }),
              "Incompatible types U32 and Void");
    // A typed value that accepts several types lists them in the message, joined by a bar.
    EXPECT_EQ(MessageOf<InvalidArgument>([&] { (void)U32U64{ir.Imm1(true)}; }),
              "Incompatible types U32|U64 and U1");
    // Opaque names no type: an instruction reference is judged by its result.
    EXPECT_THROW(U32{Value{Reg{1}}}, InvalidArgument);
    EXPECT_NO_THROW(F16F32F64{Make(Opcode::FPAdd32, {Value{1.0f}, Value{2.0f}})});
    EXPECT_NO_THROW(U32{Make(Opcode::Identity, {Value{u32{7}}})});
    // A phi has no result type of its own; it is read from the flags, so they must be set before
    // the value is wrapped as U32.
    const Value phi{Make(Opcode::Phi)};
    phi.Inst()->SetFlags(Type::U32);
    EXPECT_NO_THROW(U32{phi});
    EXPECT_THROW(U32{Make(Opcode::Prologue)}, InvalidArgument); // a Void result
    // A default typed value is empty and not checked.
    EXPECT_TRUE(F32{}.IsEmpty());
}

TEST_F(Foundation, Immediates) {
    // Signed input is stored as its two's complement bits under the unsigned type: -1 becomes 2^32
    // - 1 here and 2^64 - 1 in the 64-bit form.
    EXPECT_EQ(ir.Imm32(-1).U32(), 4294967295U);
    EXPECT_EQ(ir.Imm32(-1).Type(), Type::U32);
    EXPECT_EQ(ir.Imm64(s64{-1}).U64(), 18446744073709551615ULL);
    EXPECT_EQ(ir.Imm64(2.5).Type(), Type::F64);
    EXPECT_EQ(ir.Imm32(1.0f).Type(), Type::F32);
    EXPECT_EQ(ir.Imm8(u8{200}).U8(), 200);
    EXPECT_EQ(ir.Imm16(u16{65535}).U16(), 65535);
    EXPECT_TRUE(ir.Imm1(true).U1());
    // Immediates are plain values, not instructions, so none of the calls above may append
    // anything.
    EXPECT_TRUE(block.empty());
}

TEST_F(Foundation, BitCastsAppendTheirOpcode) {
    const U32 bits{ir.BitCast<U32, F32>(ir.Imm32(1.0f))};
    ASSERT_EQ(Opcodes(), std::vector<Opcode>{Opcode::BitCastU32F32});
    EXPECT_EQ(InstOf(bits).Arg(0), Value{1.0f});
    EXPECT_EQ(bits.Type(), Type::U32);
    (void)ir.BitCast<F32, U32>(bits);
    (void)ir.BitCast<U64, F64>(ir.Imm64(1.0));
    (void)ir.BitCast<F64, U64>(ir.Imm64(u64{1}));
    (void)ir.BitCast<U16, F16>(F16{MakeF16()});
    (void)ir.BitCast<F16, U16>(ir.Imm16(u16{1}));
    EXPECT_EQ(Opcodes(), (std::vector<Opcode>{Opcode::BitCastU32F32, Opcode::BitCastF32U32,
                                               Opcode::BitCastU64F64, Opcode::BitCastF64U64,
                                               Opcode::BitCastU16F16, Opcode::BitCastF16U16}));
}

TEST_F(Foundation, InsertionsBeforeAnInstructionKeepCallOrder) {
    ir.Epilogue();
    // The insertion point is the epilogue itself and stays there. Each new instruction lands
    // directly before it and so after the previous one; a point that moved to the newest
    // instruction would reverse the order.
    IREmitter before_x{block, block.begin()};
    before_x.Barrier();
    before_x.Prologue();
    EXPECT_EQ(Opcodes(),
              (std::vector<Opcode>{Opcode::Barrier, Opcode::Prologue, Opcode::Epilogue}));
}

TEST_F(Foundation, ControlRecordFillsTheLowThreeBytes) {
    const FpControl control{true, FpRounding::RM, FmzMode::FMZ};
    const Value sum{ir.FPAdd(ir.Imm32(1.0f), ir.Imm32(2.0f), control)};
    // One byte for each field, lowest first: no_contraction gives 0x01, RM gives 2 in the second
    // byte and FMZ gives 2 in the third, which makes 0x00020201. Reordering the fields or changing
    // the enumerators' values changes this word.
    EXPECT_EQ(InstOf(sum).Flags<u32>(), 0x00020201U);
    // Reading the same word back as a record must undo the packing field by field.
    const FpControl back{InstOf(sum).Flags<FpControl>()};
    EXPECT_TRUE(back.no_contraction);
    EXPECT_EQ(back.rounding, FpRounding::RM);
    EXPECT_EQ(back.fmz_mode, FmzMode::FMZ);
    // An integer addition takes no control record, and its flags word stays zero.
    EXPECT_EQ(InstOf(ir.IAdd(ir.Imm32(1U), ir.Imm32(2U))).Flags<u32>(), 0U);
}

TEST_F(Foundation, InvalidTypeNamesTheType) {
    EXPECT_EQ(MessageOf<InvalidArgument>([] { ThrowInvalidType(Type::U64); }),
              "Invalid type U64");
}

} // namespace
} // namespace EmitterTest
