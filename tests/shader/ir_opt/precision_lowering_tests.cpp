// Precision lowering: the 64-bit integer expansions against host uint64_t
// arithmetic, the double-to-float bit conversion against the host's
// truncating conversion, and the opcode tables of the float passes.
#include <bit>
#include <cfenv>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "ir_interpreter.h"
#include "pass_test_support.h"
#include "shader_compiler/frontend/ir/ir_emitter.h"
#include "shader_compiler/ir_opt/passes.h"
#include "structured_builder.h"

namespace {
using namespace Shader;
using Shader::Test::CountOpcode;
using Shader::Test::Interpreter;
using Shader::Test::StructuredBuilder;

constexpr u64 RESULT_ADDRESS{0x200};

// Assembles the value from single bytes, lowest address first. Bytes the program never wrote count
// as zero, so a missing store looks like a zero result.
u64 ReadResult(const Interpreter& interp, size_t bytes) {
    u64 result{0};
    for (size_t i = 0; i < bytes; ++i) {
        const auto it{interp.global_memory.find(RESULT_ADDRESS + i)};
        result |= u64{it != interp.global_memory.end() ? it->second : u8{0}} << (i * 8);
    }
    return result;
}

// Builds a 64-bit value from two registers, low word first. Register reads keep the operands
// unknown to the pass, so it has to emit the full expansion.
IR::U64 Pair(IR::IREmitter& ir, u32 low_reg, u32 high_reg) {
    return ir.PackUint2x32(ir.CompositeConstruct(ir.GetReg(IR::Reg{low_reg}),
                                                 ir.GetReg(IR::Reg{high_reg})));
}

// Pairs the IR form of an operation with its host equivalent. Both callbacks take the same
// operands, and an operation ignores the ones it has no use for; is_shift asks for the extra shift
// counts.
struct Int64Op {
    const char* name;
    std::function<IR::U64(IR::IREmitter&, const IR::U64&, const IR::U64&, const IR::U32&)> build;
    std::function<u64(u64, u64, u32)> host;
    bool is_shift;
};

// Clamping to 63 gives the result wanted for counts past the width, copies of the sign bit, and
// avoids a host shift by 64 or more, which is undefined. 0x8000000000000001 shifted by 100 gives
// all ones, 0x7000000000000001 gives 0.
u64 HostShiftRightArithmetic(u64 a, u32 count) {
    return static_cast<u64>(static_cast<s64>(a) >> std::min(count, 63U));
}

// The logical shifts test for counts of 64 and up before shifting, since C++ leaves such shifts
// undefined while the expansion must give 0. INeg64 is written as 0 - a to stay in wrapping
// unsigned arithmetic.
const Int64Op INT64_OPS[]{
    {"IAdd64", [](IR::IREmitter& ir, const IR::U64& a, const IR::U64& b, const IR::U32&) { return IR::U64{ir.IAdd(a, b)}; },
     [](u64 a, u64 b, u32) { return a + b; }, false},
    {"ISub64", [](IR::IREmitter& ir, const IR::U64& a, const IR::U64& b, const IR::U32&) { return IR::U64{ir.ISub(a, b)}; },
     [](u64 a, u64 b, u32) { return a - b; }, false},
    {"INeg64", [](IR::IREmitter& ir, const IR::U64& a, const IR::U64&, const IR::U32&) { return IR::U64{ir.INeg(a)}; },
     [](u64 a, u64, u32) { return 0 - a; }, false},
    {"ShiftLeftLogical64",
     [](IR::IREmitter& ir, const IR::U64& a, const IR::U64&, const IR::U32& s) { return IR::U64{ir.ShiftLeftLogical(a, s)}; },
     [](u64 a, u64, u32 s) { return s >= 64 ? 0 : a << s; }, true},
    {"ShiftRightLogical64",
     [](IR::IREmitter& ir, const IR::U64& a, const IR::U64&, const IR::U32& s) { return IR::U64{ir.ShiftRightLogical(a, s)}; },
     [](u64 a, u64, u32 s) { return s >= 64 ? 0 : a >> s; }, true},
    {"ShiftRightArithmetic64",
     [](IR::IREmitter& ir, const IR::U64& a, const IR::U64&, const IR::U32& s) {
         return IR::U64{ir.ShiftRightArithmetic(a, s)};
     },
     [](u64 a, u64, u32 s) { return HostShiftRightArithmetic(a, s); }, true},
};

struct Int64Input {
    u64 a;
    u64 b;
    u32 count;
};

std::vector<Int64Input> Int64Inputs(bool is_shift) {
    // The fixed seed makes a failing input come back on the next run.
    std::mt19937_64 rng{99};
    std::vector<Int64Input> inputs;
    // Values around the word boundary, used in all 36 pairs. 0xffffffff + 1 must carry into the
    // high word, and 0x100000000 - 1 must borrow from it.
    const u64 edges[]{0, 1, 0xffffffff, 0x100000000, 0x8000000000000000, ~u64{0}};
    for (const u64 a : edges) {
        for (const u64 b : edges) {
            inputs.push_back({a, b, 0});
        }
    }
    for (int i = 0; i < 10'000; ++i) {
        inputs.push_back({rng(), rng(), static_cast<u32>(rng() % 64)});
    }
    if (is_shift) {
        // Every count, and counts past the width (all bits shifted out).
        for (u32 count = 0; count < 64; ++count) {
            for (int i = 0; i < 20; ++i) {
                inputs.push_back({rng(), 0, count});
            }
        }
        for (const u32 count : {64U, 65U, 100U, 0x80000000U, 0xffffffffU}) {
            // One value has the top bit set and the other has it clear, so an arithmetic shift
            // past the width must give all ones for the first and 0 for the second, while the
            // logical shifts give 0 for both.
            inputs.push_back({0x8000000000000001, 0, count});
            inputs.push_back({0x7000000000000001, 0, count});
        }
    }
    return inputs;
}

TEST(LowerInt64, ExpansionsMatchHostArithmetic) {
    for (const Int64Op& op : INT64_OPS) {
        StructuredBuilder b;
        IR::IREmitter ir{b.Emit()};
        // Registers 1 and 2 hold a, 3 and 4 hold b, and 5 holds the count; the input loop below
        // fills them in the same layout.
        const IR::U64 result{op.build(ir, Pair(ir, 1, 2), Pair(ir, 3, 4), ir.GetReg(IR::Reg{5}))};
        ir.WriteGlobal64(ir.Imm64(RESULT_ADDRESS), ir.UnpackUint2x32(result));
        b.Return();
        IR::Program& program{b.Finish()};
        Optimization::LowerInt64ToInt32(program);
        // The pack and unpack opcodes must vanish too: after lowering, a 64-bit value is simply a
        // pair of 32-bit words, so nothing is left to convert.
        for (const IR::Opcode gone : {IR::Opcode::IAdd64, IR::Opcode::ISub64, IR::Opcode::INeg64,
                                      IR::Opcode::ShiftLeftLogical64,
                                      IR::Opcode::ShiftRightLogical64,
                                      IR::Opcode::ShiftRightArithmetic64,
                                      IR::Opcode::PackUint2x32, IR::Opcode::UnpackUint2x32}) {
            ASSERT_EQ(CountOpcode(program, gone), 0U) << op.name;
        }
        for (const Int64Input& in : Int64Inputs(op.is_shift)) {
            // The program is lowered once, but each input gets a fresh interpreter, so no result
            // bytes from the previous run can satisfy the comparison.
            Interpreter interp{program};
            interp.state.regs[1] = static_cast<u32>(in.a);
            interp.state.regs[2] = static_cast<u32>(in.a >> 32);
            interp.state.regs[3] = static_cast<u32>(in.b);
            interp.state.regs[4] = static_cast<u32>(in.b >> 32);
            interp.state.regs[5] = in.count;
            interp.Run();
            ASSERT_EQ(ReadResult(interp, 8), op.host(in.a, in.b, in.count))
                << op.name << std::hex << " a=" << in.a << " b=" << in.b << " count=" << in.count;
        }
    }
}

TEST(LowerInt64, ConstantOperandsSplitWithoutExtracts) {
    StructuredBuilder b;
    IR::IREmitter ir{b.Emit()};
    // The constant splits into the words 7 and 5 at lowering time. The two extracts counted below
    // are the low and high word of the register pair; extracting from the constant as well would
    // make four.
    const IR::U64 sum{ir.IAdd(Pair(ir, 1, 2), ir.Imm64(u64{0x0000000500000007}))};
    ir.WriteGlobal64(ir.Imm64(RESULT_ADDRESS), ir.UnpackUint2x32(sum));
    b.Return();
    IR::Program& program{b.Finish()};
    Optimization::LowerInt64ToInt32(program);
    EXPECT_EQ(CountOpcode(program, IR::Opcode::CompositeExtractU32x2), 2U)
        << "only the computed operand is split";
}

TEST(LowerInt64, FlagReadsOfA64BitResultAreRefused) {
    StructuredBuilder b;
    IR::IREmitter ir{b.Emit()};
    const IR::U64 sum{ir.IAdd(Pair(ir, 1, 2), Pair(ir, 3, 4))};
    // Asking for the carry ties a pseudo instruction to the 64-bit add. The pass has to throw
    // here, as lowering the add quietly would leave the flag without its source.
    ir.SetPred(IR::Pred{0}, ir.GetCarryFromOp(sum));
    b.Return();
    try {
        Optimization::LowerInt64ToInt32(b.Finish());
        ADD_FAILURE() << "no error";
    } catch (const NotImplementedException& error) {
        EXPECT_STREQ(error.what(), "IAdd64 emulation with pseudo instructions is not implemented");
    }
}

// Takes raw bits so that NaN patterns and signed zeros reach the conversion unchanged. Rounding
// toward zero also decides overflow: 1e39 becomes the largest float, 0x7f7fffff, and not infinity.
// The volatile variables keep the conversion between the two mode changes, and the caller's mode
// is restored afterwards.
u32 HostTruncatingFloat(u64 bits) {
    const int previous{std::fegetround()};
    std::fesetround(FE_TOWARDZERO);
    volatile const double d{std::bit_cast<double>(bits)};
    volatile const float f{static_cast<float>(d)};
    std::fesetround(previous);
    return std::bit_cast<u32>(static_cast<float>(f));
}

std::vector<u64> DoubleInputs() {
    std::mt19937_64 rng{7};
    // Edge values where truncation shows. 0x1.fffffep-127 lies halfway between the largest
    // denormal float and 0x1p-126 and must become the denormal 0x007fffff, where rounding to
    // nearest would go up. 0x1p-150 is half the smallest denormal and must become 0.
    std::vector<u64> inputs{
        std::bit_cast<u64>(1.0), std::bit_cast<u64>(-2.5), std::bit_cast<u64>(0.0),
        std::bit_cast<u64>(-0.0), std::bit_cast<u64>(std::numeric_limits<double>::infinity()),
        std::bit_cast<u64>(-std::numeric_limits<double>::infinity()),
        std::bit_cast<u64>(std::numeric_limits<double>::quiet_NaN()),
        0x7ff0000000000001, // a NaN whose top mantissa bits are clear
        std::bit_cast<u64>(static_cast<double>(std::numeric_limits<float>::max())),
        std::bit_cast<u64>(1e39), std::bit_cast<u64>(1e-39), std::bit_cast<u64>(1e-46),
        std::bit_cast<u64>(0x1p-126), std::bit_cast<u64>(0x1.fffffep-127),
        std::bit_cast<u64>(0x1p-149), std::bit_cast<u64>(0x1p-150),
        std::bit_cast<u64>(std::numeric_limits<double>::denorm_min()),
    };
    for (int i = 0; i < 10'000; ++i) {
        // Half anywhere, half with exponents around the float range.
        u64 bits{rng()};
        if (i % 2 == 1) {
            // Biased exponents 860 to 1159 stand for 2^-163 to 2^136. That reaches past both ends
            // of the float range, below the smallest denormal at 2^-149 and above the largest
            // exponent of 127.
            const u64 exponent{860 + rng() % 300};
            bits = (bits & 0x800fffffffffffff) | (exponent << 52);
        }
        inputs.push_back(bits);
    }
    return inputs;
}

TEST(LowerFp64, PackDoubleMatchesTheHostTruncatingConversion) {
    StructuredBuilder b;
    IR::IREmitter ir{b.Emit()};
    const IR::F64 d{ir.PackDouble2x32(
        ir.CompositeConstruct(ir.GetReg(IR::Reg{1}), ir.GetReg(IR::Reg{2})))};
    // Once doubles are lowered, the pack itself yields a 32-bit float and this conversion has
    // nothing left to do, so the test measures the bit conversion done for the pack.
    const IR::F32 f{ir.FPConvert(32, d)};
    ir.WriteGlobal32(ir.Imm64(RESULT_ADDRESS), ir.BitCast<IR::U32, IR::F32>(f));
    b.Return();
    IR::Program& program{b.Finish()};
    Optimization::LowerFp64ToFp32(program);
    ASSERT_EQ(CountOpcode(program, IR::Opcode::PackDouble2x32), 0U);
    for (const u64 bits : DoubleInputs()) {
        Interpreter interp{program};
        interp.state.regs[1] = static_cast<u32>(bits);
        interp.state.regs[2] = static_cast<u32>(bits >> 32);
        interp.Run();
        ASSERT_EQ(ReadResult(interp, 4), HostTruncatingFloat(bits))
            << std::hex << "double bits " << bits;
    }
}

TEST(LowerFp64, UnpackDoubleGivesTheWordsOfTheSameValue) {
    StructuredBuilder b;
    IR::IREmitter ir{b.Emit()};
    const IR::F32 f{ir.BitCast<IR::F32, IR::U32>(ir.GetReg(IR::Reg{1}))};
    // Widening a float to a double is exact, so the reference needs no rounding mode. Denormals
    // are the hard inputs: 0x1p-149 is a normal double with biased exponent 1023 - 149 = 874, so
    // the expansion has to renormalise the mantissa.
    ir.WriteGlobal64(ir.Imm64(RESULT_ADDRESS), ir.UnpackDouble2x32(ir.FPConvert(64, f)));
    b.Return();
    IR::Program& program{b.Finish()};
    Optimization::LowerFp64ToFp32(program);
    std::mt19937 rng{3};
    std::vector<f32> inputs{1.0f,
                            -2.5f,
                            0.0f,
                            -0.0f,
                            std::numeric_limits<f32>::infinity(),
                            std::numeric_limits<f32>::max(),
                            std::numeric_limits<f32>::min(),
                            std::numeric_limits<f32>::denorm_min(),
                            -std::bit_cast<f32>(0x007fffffU)};
    for (int i = 0; i < 2'000; ++i) {
        // Every exponent but 255; a quarter of them denormals.
        const u32 exponent{i % 4 == 0 ? 0U : static_cast<u32>(1 + rng() % 254)};
        const u32 bits{static_cast<u32>(rng() & 0x807fffff) | (exponent << 23)};
        inputs.push_back(std::bit_cast<f32>(bits));
    }
    for (const f32 value : inputs) {
        Interpreter interp{program};
        interp.state.regs[1] = std::bit_cast<u32>(value);
        interp.Run();
        // Compares all 64 bits, which also tells -0.0 from 0.0.
        ASSERT_EQ(ReadResult(interp, 8), std::bit_cast<u64>(static_cast<f64>(value))) << value;
    }
}

// An instruction of `op` with empty operands: only its opcode is looked at.
IR::Inst* BareInst(IR::Block& block, IR::Opcode op) {
    const IR::Value e{};
    // The number of operands passed has to match what the opcode declares, hence one case per
    // count. Counts outside one to four get an empty list.
    switch (IR::ArgCountOf(op)) {
    case 1:
        return &*block.PrependNewInst(block.end(), op, {e});
    case 2:
        return &*block.PrependNewInst(block.end(), op, {e, e});
    case 3:
        return &*block.PrependNewInst(block.end(), op, {e, e, e});
    case 4:
        return &*block.PrependNewInst(block.end(), op, {e, e, e, e});
    default:
        return &*block.PrependNewInst(block.end(), op, {});
    }
}

// Puts one bare instruction per table row into a single block, runs the pass once and compares the
// opcodes in row order.
void ExpectOpcodeTable(void (*pass)(IR::Program&),
                       std::initializer_list<std::pair<IR::Opcode, IR::Opcode>> table) {
    StructuredBuilder b;
    // Called only for its effect of opening the first block, which the next line takes from the
    // syntax list.
    static_cast<void>(b.Emit());
    IR::Block& block{*b.program.syntax_list.front().data.block};
    // The pointers are kept across the pass, which works because it rewrites opcodes in place; a
    // pass that replaced the instructions would break this check.
    std::vector<IR::Inst*> insts;
    for (const auto& entry : table) {
        insts.push_back(BareInst(block, entry.first));
    }
    b.Return();
    pass(b.Finish());
    size_t index{0};
    for (const auto& [from, to] : table) {
        EXPECT_EQ(insts[index++]->GetOpcode(), to) << IR::NameOf(from);
    }
}

TEST(LowerFloats, OpcodeTables) {
    using IR::Opcode;
    // Rows with the same opcode on both sides pin down what the pass leaves alone, here SelectF16
    // and the 64-bit add. ConvertF16F32 turns into Identity because source and result have the
    // same type after lowering.
    ExpectOpcodeTable(Optimization::LowerFp16ToFp32,
                      {{Opcode::FPAdd16, Opcode::FPAdd32},
                       {Opcode::FPUnordGreaterThanEqual16, Opcode::FPUnordGreaterThanEqual32},
                       {Opcode::CompositeInsertF16x3, Opcode::CompositeInsertF32x3},
                       {Opcode::PackFloat2x16, Opcode::PackHalf2x16},
                       {Opcode::UnpackFloat2x16, Opcode::UnpackHalf2x16},
                       {Opcode::StorageAtomicMaxF16x2, Opcode::StorageAtomicMaxF32x2},
                       {Opcode::ConvertU64F16, Opcode::ConvertU64F32},
                       {Opcode::ConvertF16S8, Opcode::ConvertF32S8},
                       {Opcode::ConvertF16F32, Opcode::Identity},
                       {Opcode::SelectF16, Opcode::SelectF16},
                       {Opcode::FPAdd64, Opcode::FPAdd64}});
    // The same scheme for doubles: FPMax64 and BitCastU64F64 must come through unchanged, and
    // ConvertF32F64 collapses to Identity.
    ExpectOpcodeTable(Optimization::LowerFp64ToFp32,
                      {{Opcode::FPFma64, Opcode::FPFma32},
                       {Opcode::FPIsNan64, Opcode::FPIsNan32},
                       {Opcode::CompositeExtractF64x4, Opcode::CompositeExtractF32x4},
                       {Opcode::ConvertS16F64, Opcode::ConvertS16F32},
                       {Opcode::ConvertF64U64, Opcode::ConvertF32U64},
                       {Opcode::ConvertF32F64, Opcode::Identity},
                       {Opcode::FPMax64, Opcode::FPMax64},
                       {Opcode::BitCastU64F64, Opcode::BitCastU64F64}});
}

TEST(LowerFloats, APhiCannotBeRetyped) {
    StructuredBuilder b;
    static_cast<void>(b.Emit());
    IR::Block& block{*b.program.syntax_list.front().data.block};
    // The phi has no operands, so its presence alone must be enough to make the pass throw.
    block.PrependNewInst(block.end(), IR::Opcode::Phi, {});
    b.Return();
    IR::Program& program{b.Finish()};
    try {
        Optimization::LowerFp16ToFp32(program);
        ADD_FAILURE() << "no error";
    } catch (const LogicError& error) {
        EXPECT_STREQ(error.what(), "Cannot transition into Phi");
    }
}

} // namespace
