// The interpreter against host arithmetic, and its control flow over the
// shapes of structured programs.
#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "interpreter_ops.h"
#include "ir_interpreter.h"
#include "structured_builder.h"

namespace {
using namespace Shader;
using Shader::Test::InterpValue;
using Shader::Test::Interpreter;
using Shader::Test::Outcome;
using Shader::Test::StructuredBuilder;

// Only element 0 is set; the other elements keep their defaults, which is what a scalar operand
// looks like to the interpreter.
InterpValue V(u64 raw) {
    InterpValue value;
    value.elements[0] = raw;
    return value;
}

// Runs one pure operation on scalar operands. An opcode that EvaluatePure declines is recorded as
// a test failure and yields 0, so the calling test carries on to its other checks. The integer
// side flags are dropped here.
u64 Eval(IR::Opcode op, std::initializer_list<u64> args, u32 flags_word = 0) {
    std::vector<InterpValue> values;
    for (const u64 arg : args) {
        values.push_back(V(arg));
    }
    Shader::Test::OpFlags flags;
    const auto result{Shader::Test::EvaluatePure(op, values, flags_word, flags)};
    if (!result) {
        ADD_FAILURE() << IR::NameOf(op) << " is not a pure operation";
        return 0;
    }
    return result->Raw();
}

// Floats are compared as bit patterns, so denormals, NaN and the last mantissa bit are checked
// exactly.
u32 Bits(f32 value) {
    return std::bit_cast<u32>(value);
}

TEST(InterpreterOps, IntegerOperationsMatchTheHost) {
    // The fixed seed gives the same operands on each run, so a failing pair can be reproduced.
    std::mt19937 rng{7};
    for (int i = 0; i < 2000; ++i) {
        const u32 a{static_cast<u32>(rng())};
        const u32 b{static_cast<u32>(rng())};
        // Amounts run from 0 to 39. Those from 32 up are undefined for a C++ shift of a 32-bit
        // value, so the expectations below spell out their results: zero for a left shift, and a
        // shift by 31, which leaves only sign bits, for an arithmetic right shift.
        const u32 shift{b % 40};
        EXPECT_EQ(Eval(IR::Opcode::IAdd32, {a, b}), static_cast<u32>(a + b));
        EXPECT_EQ(Eval(IR::Opcode::ISub32, {a, b}), static_cast<u32>(a - b));
        EXPECT_EQ(Eval(IR::Opcode::IMul32, {a, b}), static_cast<u32>(a * b));
        EXPECT_EQ(Eval(IR::Opcode::ShiftLeftLogical32, {a, shift}), shift < 32 ? a << shift : 0);
        EXPECT_EQ(Eval(IR::Opcode::ShiftRightArithmetic32, {a, shift}),
                  static_cast<u32>(static_cast<s32>(a) >> std::min(shift, 31U)));
        EXPECT_EQ(Eval(IR::Opcode::SLessThan, {a, b}), static_cast<s32>(a) < static_cast<s32>(b));
        EXPECT_EQ(Eval(IR::Opcode::UMin32, {a, b}), std::min(a, b));
        EXPECT_EQ(Eval(IR::Opcode::BitCount32, {a}), static_cast<u32>(std::popcount(a)));
        // Adding this value to itself carries out of the low word whenever the top bit of b is
        // set, so the 64-bit sum depends on both halves.
        const u64 wide{(static_cast<u64>(a) << 32) | b};
        EXPECT_EQ(Eval(IR::Opcode::IAdd64, {wide, wide}), wide + wide);
    }
    // The operands are base, offset and count: 0xabcd1234 >> 8 is 0xabcd12, and its low 12 bits
    // are 0xd12.
    EXPECT_EQ(Eval(IR::Opcode::BitFieldUExtract, {0xabcd1234, 8, 12}), 0xd12U);
    // Bits 12 to 19 are 0xd1; the top bit of that field is set, so the result is filled with ones
    // above it.
    EXPECT_EQ(Eval(IR::Opcode::BitFieldSExtract, {0xabcd1234, 12, 8}), 0xffffffd1U);
    // Offset 4 and count 8 replace bits 4 to 11 with zeros and keep the rest of the base.
    EXPECT_EQ(Eval(IR::Opcode::BitFieldInsert, {0xffffffff, 0, 4, 8}), 0xfffff00fU);
    // With no bit set there is no position to report, and the result is all ones.
    EXPECT_EQ(Eval(IR::Opcode::FindUMsb32, {0}), 0xffffffffU);
    // For a negative input the search is for the highest bit that differs from the sign, which in
    // 0xfffffff0 is bit 3.
    EXPECT_EQ(Eval(IR::Opcode::FindSMsb32, {0xfffffff0}), 3U);
    EXPECT_EQ(Eval(IR::Opcode::BitReverse32, {1}), 0x80000000U);
}

TEST(InterpreterOps, FloatOperationsAndControls) {
    const u32 one{Bits(1.0f)};
    const u32 denormal{0x00000001};
    EXPECT_EQ(Eval(IR::Opcode::FPAdd32, {one, Bits(2.0f)}), Bits(3.0f));
    // Flush-to-zero: a denormal input counts as zero and a denormal result
    // is flushed (fmz_mode FTZ is byte 2 of the flags word).
    EXPECT_EQ(Eval(IR::Opcode::FPAdd32, {denormal, 0}), denormal);
    EXPECT_EQ(Eval(IR::Opcode::FPAdd32, {denormal, 0}, 1U << 16), 0U);
    // Rounding toward zero and toward +inf on an inexact sum.
    const u32 tiny{Bits(0x1p-30f)};
    // 2^-30 is far below the 2^-23 spacing of floats just above 1, so the exact sum lies strictly
    // between 1 and the next float. Byte 1 of the flags word picks the neighbour; adding 1 to the
    // bit pattern names the upper one.
    EXPECT_EQ(Eval(IR::Opcode::FPAdd32, {one, tiny}, 4U << 8), one);
    EXPECT_EQ(Eval(IR::Opcode::FPAdd32, {one, tiny}, 3U << 8), one + 1);
    const u32 nan{0x7fc00000};
    // A NaN operand makes an ordered comparison false and an unordered one true.
    EXPECT_EQ(Eval(IR::Opcode::FPOrdLessThan32, {nan, one}), 0U);
    EXPECT_EQ(Eval(IR::Opcode::FPUnordLessThan32, {nan, one}), 1U);
    EXPECT_EQ(Eval(IR::Opcode::FPOrdGreaterThanEqual32, {one, one}), 1U);
    // Float to integer conversions turn NaN into 0 and clamp to the range of the target: 3e9
    // exceeds the largest s32, and -5 is below zero for an unsigned result.
    EXPECT_EQ(Eval(IR::Opcode::ConvertS32F32, {nan}), 0U);
    EXPECT_EQ(Eval(IR::Opcode::ConvertS32F32, {Bits(3e9f)}), 0x7fffffffU);
    EXPECT_EQ(Eval(IR::Opcode::ConvertU16F32, {Bits(-5.0f)}), 0U);
    EXPECT_EQ(Eval(IR::Opcode::ConvertF32S32, {0xfffffffe}), Bits(-2.0f));
    // Only the low 8 bits of the operand count, so 0x1ff converts as 0xff.
    EXPECT_EQ(Eval(IR::Opcode::ConvertF32U8, {0x1ff}), Bits(255.0f));
    EXPECT_EQ(Eval(IR::Opcode::ConvertF16F32, {Bits(1.5f)}), 0x3e00U);
    EXPECT_EQ(Eval(IR::Opcode::ConvertF32F16, {0x3e00}), Bits(1.5f));
    // The largest finite half float is 65504, so 1e6 becomes infinity, while 2^-24 is the smallest
    // half denormal and encodes as 1.
    EXPECT_EQ(Eval(IR::Opcode::ConvertF16F32, {Bits(1e6f)}), 0x7c00U);
    EXPECT_EQ(Eval(IR::Opcode::ConvertF16F32, {Bits(0x1p-24f)}), 1U);
    EXPECT_EQ(Eval(IR::Opcode::ConvertF64F32, {Bits(0.5f)}), std::bit_cast<u64>(0.5));
}

// Eval passes scalars only, so the cases with a vector operand or a vector result call
// EvaluatePure directly.
TEST(InterpreterOps, CompositesPackingAndSelects) {
    InterpValue pair;
    pair.elements = {0x11111111, 0x22222222, 0, 0};
    Shader::Test::OpFlags flags;
    const std::array<InterpValue, 1> packed_args{pair};
    EXPECT_EQ(Shader::Test::EvaluatePure(IR::Opcode::PackUint2x32, packed_args, 0, flags)->Raw(),
              0x2222222211111111ULL);
    const std::array<InterpValue, 1> unpack_args{V(0x2222222211111111ULL)};
    // The whole value is compared, so elements 2 and 3 of the result must be zero too.
    EXPECT_EQ(*Shader::Test::EvaluatePure(IR::Opcode::UnpackUint2x32, unpack_args, 0, flags),
              pair);
    const std::array<InterpValue, 2> extract_args{pair, V(1)};
    EXPECT_EQ(
        Shader::Test::EvaluatePure(IR::Opcode::CompositeExtractU32x2, extract_args, 0, flags)
            ->Raw(),
        0x22222222U);
    // The condition comes first; 0 picks the last operand.
    EXPECT_EQ(Eval(IR::Opcode::SelectU32, {0, 5, 6}), 6U);
    EXPECT_EQ(Eval(IR::Opcode::LogicalXor, {1, 1}), 0U);
    EXPECT_EQ(Eval(IR::Opcode::BitCastF32U32, {Bits(1.0f)}), Bits(1.0f));
}

// A loop summing 1..n from a constant buffer, with a break at a limit, the
// IAdd carry read through its pseudo-operation and the results stored.
TEST(Interpreter, RunsStructuredProgramsWithMachineState) {
    // Register 0 holds the running sum and register 1 the next number to add.
    StructuredBuilder b;
    {
        IR::IREmitter ir{b.Emit()};
        ir.SetReg(IR::Reg{0}, ir.Imm32(0U));
        ir.SetReg(IR::Reg{1}, ir.Imm32(1U));
    }
    b.Loop(
        [&] {
            IR::IREmitter ir{b.Emit()};
            ir.SetReg(IR::Reg{0}, ir.IAdd(ir.GetReg(IR::Reg{0}), ir.GetReg(IR::Reg{1})));
            ir.SetReg(IR::Reg{1}, ir.IAdd(ir.GetReg(IR::Reg{1}), ir.Imm32(1U)));
            // The test reads register 0 after this pass has added to it, so the loop leaves with
            // the first sum above 100, not the last one below it.
            b.Break([](IR::IREmitter& e) {
                return e.IGreaterThan(e.GetReg(IR::Reg{0}), e.Imm32(100U), false);
            });
        },
        [](IR::IREmitter& ir) {
            // The limit n is the word at byte 4 of constant buffer 0, compared unsigned. The
            // condition is tested after the body and continues the loop while true.
            return ir.ILessThanEqual(ir.GetReg(IR::Reg{1}), ir.GetCbuf(ir.Imm32(0U), ir.Imm32(4U)),
                                     false);
        });
    {
        IR::IREmitter ir{b.Emit()};
        const IR::U32 sum{ir.IAdd(ir.GetReg(IR::Reg{0}), ir.Imm32(0xffffffffU))};
        ir.SetPred(IR::Pred::P0, ir.GetCarryFromOp(sum));
        ir.WriteGlobal32(ir.Imm64(u64{0x1000}), ir.GetReg(IR::Reg{0}));
    }
    b.Return();
    const IR::Program& program{b.Finish()};

    struct Case {
        u32 n;
        u32 sum;
    };
    // With n = 1000 the sums reach 91 after 13 and 105 after 14, where the break fires. With n = 0
    // the body has already run once before the condition is tested, so the sum is 1.
    for (const Case c : {Case{4, 10}, Case{10, 55}, Case{1000, 105}, Case{0, 1}}) {
        // A new interpreter for each case keeps registers, events and memory from carrying over.
        Interpreter interp{program};
        // The word is little-endian: 1000 is 0x3e8, stored as 0xe8 and 0x03.
        interp.cbufs[0] = {0, 0, 0, 0, static_cast<u8>(c.n), static_cast<u8>(c.n >> 8), 0, 0};
        EXPECT_EQ(interp.Run(), Outcome::Returned);
        EXPECT_EQ(interp.state.regs[0], c.sum) << c.n;
        EXPECT_TRUE(interp.state.preds[0]); // sum + 0xffffffff carries for sum > 0
        // This must stop the test, because front() and back() need a non-empty list.
        ASSERT_FALSE(interp.events.empty());
        EXPECT_EQ(interp.events.front(), fmt::format("WriteGlobal32 1000 {:x}", c.sum));
        EXPECT_EQ(interp.events.back(), "Epilogue");
    }
}

// Attributes, local, shared and global memory, and fragment outputs.
TEST(Interpreter, MemoryArraysAndAttributes) {
    StructuredBuilder b;
    IR::IREmitter ir{b.Emit()};
    const IR::F32 x{ir.GetAttribute(IR::Attribute::PositionX)};
    ir.SetAttribute(IR::GenericAttribute(1, 2), ir.FPAdd(x, ir.Imm32(1.0f)), ir.Imm32(0U));
    ir.WriteLocal(ir.Imm32(3U), ir.Imm32(0xaabbccddU));
    // The 16-bit store puts 0x34 at byte 6 and 0x12 at byte 7; the 8-bit load below reads the
    // second of them.
    ir.WriteShared(16, ir.Imm32(6U), ir.Imm32(0x1234U));
    const IR::Value shared{ir.LoadShared(8, true, ir.Imm32(7U))};
    ir.WriteGlobal32(ir.Imm64(u64{0x2000}), IR::U32{shared});
    // Local memory is indexed by word, so index 3 names the same word that was written above.
    ir.WriteGlobal32(ir.Imm64(u64{0x2004}), ir.LoadLocal(ir.Imm32(3U)));
    ir.SetFragColor(0, 2, x);
    b.Return();
    Interpreter interp{b.Finish()};
    // Inputs are keyed by attribute and vertex, and must be in place before Run.
    interp.input_attributes[{static_cast<u64>(IR::Attribute::PositionX), 0}] = Bits(2.5f);
    EXPECT_EQ(interp.Run(), Outcome::Returned);
    EXPECT_EQ((interp.output_attributes[{static_cast<u64>(IR::GenericAttribute(1, 2)), 0}]),
              Bits(3.5f));
    EXPECT_EQ(interp.local_memory.at(3), 0xaabbccddU);
    EXPECT_EQ(interp.shared_memory.at(6), 0x34U);
    EXPECT_EQ(interp.global_memory.at(0x2000), 0x12U); // sign-extended byte 0x12
    EXPECT_EQ(interp.global_memory.at(0x2004), 0xddU);
    EXPECT_EQ((interp.frag_colors[{0, 2}]), Bits(2.5f));
}

// Storage-buffer accesses go to global memory at the buffer's address; a
// buffer without one is an error.
TEST(Interpreter, StorageBuffersStandInGlobalMemory) {
    StructuredBuilder b;
    IR::IREmitter ir{b.Emit()};
    // Appends an instruction to the end of the block and returns a value naming it, so that it can
    // serve as an operand of later ones.
    const auto op{[&](IR::Opcode opcode, std::initializer_list<IR::Value> args) {
        return IR::Value{&*ir.block->PrependNewInst(ir.block->end(), opcode, args)};
    }};
    // The operands are binding, byte offset and value. Stored low byte first, offset 8 holds 0xf1
    // and offset 9 holds 0xf0.
    op(IR::Opcode::WriteStorage32, {IR::Value{1U}, IR::Value{8U}, IR::Value{0x8081f0f1U}});
    const IR::Value quad{op(IR::Opcode::CompositeConstructU32x4,
                            {IR::Value{1U}, IR::Value{2U}, IR::Value{3U}, IR::Value{4U}})};
    op(IR::Opcode::WriteStorage128, {IR::Value{1U}, IR::Value{0x10U}, quad});
    const IR::Value byte{op(IR::Opcode::LoadStorageS8, {IR::Value{1U}, IR::Value{9U}})};
    // Offset 0x18 is halfway into the 128-bit store at 0x10, so this pair is (3, 4) and its
    // element 1 is 4.
    const IR::Value pair{op(IR::Opcode::LoadStorage64, {IR::Value{1U}, IR::Value{0x18U}})};
    op(IR::Opcode::WriteGlobal32, {IR::Value{u64{0x2000}}, byte});
    op(IR::Opcode::WriteGlobal32,
       {IR::Value{u64{0x2004}}, op(IR::Opcode::CompositeExtractU32x2, {pair, IR::Value{1U}})});
    b.Return();
    const IR::Program& program{b.Finish()};

    Interpreter interp{program};
    interp.storage_buffer_addresses[1] = 0x3000;
    EXPECT_EQ(interp.Run(), Outcome::Returned);
    EXPECT_EQ(interp.global_memory.at(0x3008), 0xf1U);
    EXPECT_EQ(interp.global_memory.at(0x301c), 4U); // the last word of the 128-bit store
    EXPECT_EQ(interp.global_memory.at(0x2000), 0xf0U); // sign-extended 0xf0
    EXPECT_EQ(interp.global_memory.at(0x2003), 0xffU);
    EXPECT_EQ(interp.global_memory.at(0x2004), 4U);

    // Without an address the 32-bit store still succeeds, going to the interpreter's word buffers;
    // it is the 128-bit store after it that throws.
    Interpreter unmapped{program};
    EXPECT_THROW(static_cast<void>(unmapped.Run()), Shader::Test::InterpreterError);
}

TEST(Interpreter, ReportsWhatItCannotRun) {
    StructuredBuilder b;
    // An empty body with a constant true condition never ends, so the step limit has to stop it.
    b.Loop([] {}, [](IR::IREmitter& ir) { return ir.Imm1(true); });
    b.Return();
    Interpreter endless{b.Finish()};
    EXPECT_THROW(static_cast<void>(endless.Run(1000)), Shader::Test::InterpreterError);

    StructuredBuilder image;
    static_cast<void>(image.Emit().ImageRead(image.Emit().Imm32(0U), image.Emit().Imm32(0U),
                                            IR::TextureInstInfo{}));
    image.Return();
    Interpreter unsupported{image.Finish()};
    // The constructor only resolves jumps, so an instruction that cannot be run is reported when
    // execution reaches it.
    EXPECT_THROW(static_cast<void>(unsupported.Run()), Shader::Test::InterpreterError);
}

} // namespace
