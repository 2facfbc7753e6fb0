// Constant propagation: the folds by opcode with their edge cases and
// messages, and the recognised translator sequences, with the IR interpreter
// as the oracle that a fold keeps the program's result.
#include <bit>
#include <functional>
#include <random>
#include <string>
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
using Shader::Test::Describe;
using Shader::Test::Interpreter;
using Shader::Test::PassEnvironment;
using Shader::Test::StructuredBuilder;
using Shader::Test::XmadMultiplyAdd;

using Build = std::function<IR::Value(IR::IREmitter&)>;

// A register read is an operand whose value the pass cannot know, so it survives in the expected
// strings as GetRegister(Rn) and shows which operand a fold has kept.
IR::U32 R(IR::IREmitter& ir, u32 index) {
    return ir.GetReg(IR::Reg{index});
}

// The offset counts bytes, so neighbouring words are 4 apart. Each call asks the emitter for
// another read: two calls with equal arguments give the pass two reads that it has to recognise as
// the same word by bank and offset.
IR::U32 Cbuf(IR::IREmitter& ir, u32 index, u32 offset) {
    return ir.GetCbuf(ir.Imm32(index), ir.Imm32(offset));
}

// Builds one expression, keeps it alive with a register write, folds the
// program and describes what the write stores.
std::string Fold(const Build& build, PassEnvironment& env) {
    StructuredBuilder b;
    IR::IREmitter ir{b.Emit()};
    const IR::Value value{build(ir)};
    ir.Reference(value);
    b.Return();
    // The program belongs to the builder and is only borrowed here, so b must live until the value
    // has been described.
    IR::Program& program{b.Finish()};
    Optimization::ConstantPropagationPass(env, program);
    // The handle was taken before the pass ran. Describing it afterwards shows what the folded
    // instruction now stands for, whether a constant, one of its operands or a rewritten
    // expression.
    return Describe(value);
}

// For folds that need no constant-buffer contents or replacements, a default environment is
// enough. It is new for each call, so no settings carry over between cases.
std::string Fold(const Build& build) {
    PassEnvironment env;
    return Fold(build, env);
}

// One expression and the exact text it must fold to. The text fixes the operand order as well as
// the values, so a fold that leaves a constant in first place fails the comparison.
struct FoldCase {
    const char* name;
    Build build;
    const char* expected;
};

void ExpectFolds(const std::vector<FoldCase>& cases) {
    // Each case is folded in its own program, and EXPECT lets the remaining cases run after a
    // mismatch. The name serves only to identify the failing row.
    for (const FoldCase& c : cases) {
        EXPECT_EQ(Fold(c.build), c.expected) << c.name;
    }
}

TEST(ConstantPropagation, IntegerAdditionAndSubtraction) {
    // Constants print as unsigned decimals, modulo the operand width: 0xffffffff + 2 gives 1, and
    // 3 - 5 gives 2^32 - 2 = 4294967294. Subtracting a constant-buffer word cancels only when the
    // sum is on the left, as (y + c) - c is simply y, while c - (y + c) would be -y, which is not
    // an existing operand.
    ExpectFolds({
        {"constants go second", [](IR::IREmitter& ir) { return ir.IAdd(ir.Imm32(5U), R(ir, 1)); },
         "IAdd32(GetRegister(R1), 5)"},
        {"nested constants combine",
         [](IR::IREmitter& ir) { return ir.IAdd(ir.IAdd(R(ir, 1), ir.Imm32(3U)), ir.Imm32(4U)); },
         "IAdd32(GetRegister(R1), 7)"},
        {"constant outside, nested inside",
         [](IR::IREmitter& ir) { return ir.IAdd(ir.Imm32(4U), ir.IAdd(R(ir, 1), ir.Imm32(3U))); },
         "IAdd32(GetRegister(R1), 7)"},
        {"adding zero", [](IR::IREmitter& ir) { return ir.IAdd(R(ir, 1), ir.Imm32(0U)); },
         "GetRegister(R1)"},
        {"wraps", [](IR::IREmitter& ir) { return ir.IAdd(ir.Imm32(0xffffffffU), ir.Imm32(2U)); }, "1"},
        {"64-bit chain",
         [](IR::IREmitter& ir) {
             // Register reads are 32 bits wide, so two of them are packed to get an unknown 64-bit
             // operand. The constants add up to 2^40 + 3 = 1099511627779, which a fold done in 32
             // bits would cut down to 3.
             const IR::U64 x{ir.PackUint2x32(ir.CompositeConstruct(R(ir, 1), R(ir, 2)))};
             return ir.IAdd(ir.IAdd(x, ir.Imm64(u64{1} << 40)), ir.Imm64(u64{3}));
         },
         "IAdd64(PackUint2x32(CompositeConstructU32x2(GetRegister(R1), GetRegister(R2))), "
         "1099511627779)"},
        {"same constant-buffer word",
         [](IR::IREmitter& ir) { return ir.ISub(Cbuf(ir, 0, 8), Cbuf(ir, 0, 8)); }, "0"},
        {"(y + c) - c",
         [](IR::IREmitter& ir) { return ir.ISub(ir.IAdd(R(ir, 1), Cbuf(ir, 0, 8)), Cbuf(ir, 0, 8)); },
         "GetRegister(R1)"},
        {"c - (y + c) stays",
         [](IR::IREmitter& ir) { return ir.ISub(Cbuf(ir, 0, 8), ir.IAdd(R(ir, 1), Cbuf(ir, 0, 8))); },
         "ISub32(GetCbufU32(0, 8), IAdd32(GetRegister(R1), GetCbufU32(0, 8)))"},
        {"different words stay",
         [](IR::IREmitter& ir) { return ir.ISub(Cbuf(ir, 0, 8), Cbuf(ir, 0, 12)); },
         "ISub32(GetCbufU32(0, 8), GetCbufU32(0, 12))"},
        {"constant difference", [](IR::IREmitter& ir) { return ir.ISub(ir.Imm32(3U), ir.Imm32(5U)); },
         "4294967294"},
        {"RZ reads zero", [](IR::IREmitter& ir) { return ir.IAdd(ir.GetReg(IR::RZ), R(ir, 1)); },
         "GetRegister(R1)"},
    });
}

TEST(ConstantPropagation, BitOperationsAndComparisons) {
    // Further results worked out: 0x80000000 shifted by 33 moves by 33 mod 32 = 1 and copies the
    // sign, giving 0xc0000000 = 3221225472. 0x10000 * 0x10001 is 0x100010000, whose low 32 bits
    // are 65536. The word for -1 is less than 0 only in the signed comparison, as unsigned it is
    // the largest value.
    ExpectFolds({
        {"full-width extract",
         [](IR::IREmitter& ir) {
             // A count of 32 must return the whole word. It is an edge case because building the
             // mask as (1 << count) - 1 would shift a 32-bit value by its full width, which C++
             // leaves undefined.
             return ir.BitFieldExtract(ir.Imm32(0x12345678U), ir.Imm32(0U), ir.Imm32(32U));
         },
         "305419896"},
        {"empty extract",
         [](IR::IREmitter& ir) {
             // An unsigned extract of no bits folds to 0. The signed form with a count of 0 throws
             // instead, as the test of undefined bit fields checks.
             return ir.BitFieldExtract(ir.Imm32(0x12345678U), ir.Imm32(4U), ir.Imm32(0U));
         },
         "0"},
        {"signed extract",
         [](IR::IREmitter& ir) {
             // The four bits taken from 0xf0 are 1111. The top one is the sign, so the result
             // extends to all ones, 4294967295.
             return ir.BitFieldExtract(ir.Imm32(0xf0U), ir.Imm32(4U), ir.Imm32(4U), true);
         },
         "4294967295"},
        {"insert keeps only count bits",
         [](IR::IREmitter& ir) {
             // Only the low 8 bits of 0x1ff go in: 0xff << 4 is 0xff0, and with the base this
             // makes 0xffff0ff0 = 4294905840. If the ninth bit leaked through, bit 12 would be set
             // too.
             return ir.BitFieldInsert(ir.Imm32(0xffff0000U), ir.Imm32(0x1ffU), ir.Imm32(4U),
                                      ir.Imm32(8U));
         },
         "4294905840"},
        {"arithmetic shift takes the count mod 32",
         [](IR::IREmitter& ir) { return ir.ShiftRightArithmetic(ir.Imm32(0x80000000U), ir.Imm32(33U)); },
         "3221225472"},
        {"multiply wraps", [](IR::IREmitter& ir) { return ir.IMul(ir.Imm32(0x10000U), ir.Imm32(0x10001U)); },
         "65536"},
        {"signed less", [](IR::IREmitter& ir) { return ir.ILessThan(ir.Imm32(-1), ir.Imm32(0U), true); },
         "true"},
        {"unsigned less",
         [](IR::IREmitter& ir) { return ir.ILessThan(ir.Imm32(-1), ir.Imm32(0U), false); }, "false"},
        {"xor", [](IR::IREmitter& ir) { return ir.BitwiseXor(ir.Imm32(0xf0U), ir.Imm32(0xffU)); }, "15"},
    });
}

TEST(ConstantPropagation, UndefinedBitFieldsThrowWithOperands) {
    // The message must carry the operands in decimal, so 0x1234 appears as 4660.
    struct Case {
        Build build;
        const char* message;
    };
    const Case cases[]{
        {[](IR::IREmitter& ir) {
             // The field would end at bit 20 + 16 = 36, past the 32-bit word.
             return ir.BitFieldExtract(ir.Imm32(0x1234U), ir.Imm32(20U), ir.Imm32(16U));
         },
         "Undefined result in BitFieldUExtract(4660, 20, 16)"},
        {[](IR::IREmitter& ir) {
             return ir.BitFieldExtract(ir.Imm32(0x1234U), ir.Imm32(4U), ir.Imm32(0U), true);
         },
         "Undefined result in BitFieldSExtract(4660, 4, 0)"},
        {[](IR::IREmitter& ir) {
             // An offset of 32 already lies outside the word, even with a count of one.
             return ir.BitFieldInsert(ir.Imm32(1U), ir.Imm32(2U), ir.Imm32(32U), ir.Imm32(1U));
         },
         "Undefined result in BitFieldInsert(1, 2, 32, 1)"},
    };
    for (const Case& c : cases) {
        try {
            static_cast<void>(Fold(c.build));
            // Reached only if the fold did not throw. The failure is recorded and the loop goes on
            // to the next case.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const LogicError& error) {
            // Both sides are C strings, so STREQ compares their text where EXPECT_EQ would compare
            // pointers.
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(ConstantPropagation, FloatsSelectsLogicAndCasts) {
    // An added zero of either sign disappears, on either side of the addition. The logical folds
    // need just one constant operand: false decides an AND whatever the predicate holds, while in
    // an OR it leaves the predicate itself.
    ExpectFolds({
        {"x + -0", [](IR::IREmitter& ir) { return ir.FPAdd(ir.GetAttribute(IR::Attribute::PositionX),
                                                  ir.Imm32(-0.0f)); },
         "GetAttribute(PositionX, 0)"},
        {"+0 + x", [](IR::IREmitter& ir) { return ir.FPAdd(ir.Imm32(0.0f),
                                                  ir.GetAttribute(IR::Attribute::PositionX)); },
         "GetAttribute(PositionX, 0)"},
        {"float constants", [](IR::IREmitter& ir) { return ir.FPMul(ir.Imm32(1.5f), ir.Imm32(-2.0f)); },
         "-3f"},
        {"negation", [](IR::IREmitter& ir) { return ir.FPNeg(ir.Imm32(2.5f)); }, "-2.5f"},
        {"select on a constant",
         [](IR::IREmitter& ir) { return ir.Select(ir.Imm1(false), R(ir, 1), R(ir, 2)); },
         "GetRegister(R2)"},
        {"select on a computed condition stays",
         [](IR::IREmitter& ir) {
             // Both arms are the constant 4, yet the select stays, because the fold looks at the
             // condition and not at whether the arms agree.
             return ir.Select(ir.GetPred(IR::Pred{0}), ir.Imm32(4U), ir.Imm32(4U));
         },
         "SelectU32(GetPred(P0), 4, 4)"},
        {"and false",
         [](IR::IREmitter& ir) { return ir.LogicalAnd(ir.Imm1(false), ir.GetPred(IR::Pred{0})); },
         "false"},
        {"or false",
         [](IR::IREmitter& ir) { return ir.LogicalOr(ir.GetPred(IR::Pred{0}), ir.Imm1(false)); },
         "GetPred(P0)"},
        {"not not", [](IR::IREmitter& ir) { return ir.LogicalNot(ir.LogicalNot(ir.GetPred(IR::Pred{1}))); },
         "GetPred(P1)"},
        {"PT", [](IR::IREmitter& ir) { return ir.LogicalAnd(ir.GetPred(IR::Pred::PT), ir.Imm1(true)); },
         "true"},
        {"cast round trip",
         [](IR::IREmitter& ir) {
             const IR::F32 x{ir.GetAttribute(IR::Attribute::PositionX)};
             // The two casts are inverses, so the outer one resolves to the source of the inner
             // one.
             return ir.BitCast<IR::F32, IR::U32>(ir.BitCast<IR::U32, IR::F32>(x));
         },
         "GetAttribute(PositionX, 0)"},
        {"integer attribute read",
         [](IR::IREmitter& ir) { return ir.BitCast<IR::U32, IR::F32>(ir.GetAttribute(IR::Attribute::InstanceId)); },
         "GetAttributeU32(InstanceId, 0)"},
        {"float constant-buffer read",
         [](IR::IREmitter& ir) { return ir.BitCast<IR::F32, IR::U32>(Cbuf(ir, 3, 16)); },
         "GetCbufF32(3, 16)"},
        {"extract through inserts",
         [](IR::IREmitter& ir) {
             const IR::Value v{ir.CompositeConstruct(R(ir, 1), R(ir, 2), R(ir, 3))};
             const IR::Value w{ir.CompositeInsert(ir.CompositeInsert(v, R(ir, 4), 2), R(ir, 5), 0)};
             // Element 1 is written by neither insert, one of which sets index 0 and the other
             // index 2. The search therefore walks back through both to the construct, whose
             // element 1 is R2.
             return ir.CompositeExtract(w, 1);
         },
         "GetRegister(R2)"},
    });
}

TEST(ConstantPropagation, LogicalNotOfAnIntegerIsRefused) {
    StructuredBuilder b;
    IR::IREmitter ir{b.Emit()};
    const IR::U32 word{R(ir, 1)};
    IR::Block& block{*b.program.syntax_list.front().data.block};
    // The instruction is inserted directly with an integer argument, because the emitter's
    // LogicalNot is typed for a U1. Passing block.end() places it after the register read it uses.
    block.PrependNewInst(block.end(), IR::Opcode::LogicalNot, {word});
    b.Return();
    PassEnvironment env;
    try {
        // The malformed instruction is built before the try block, so the expected error has to
        // come from finishing the program or from the pass.
        Optimization::ConstantPropagationPass(env, b.Finish());
        ADD_FAILURE() << "no error";
    } catch (const InvalidArgument& error) {
        EXPECT_STREQ(error.what(), "Incompatible types U32 and U1");
    }
}

TEST(ConstantPropagation, ConstantBufferFoldsAndReplacements) {
    PassEnvironment env;
    // The environment is shared by all the folds below, so the order of the setters matters. Bank
    // 2 also gets a word, to show that having a value is not enough: only bank 1 is folded.
    env.SetFoldsCbuf1(true);
    env.SetCbuf(1, 0xfffe, 0x3f800000);
    env.SetCbuf(1, 0xffff, 7);
    env.SetCbuf(2, 0, 9);
    // 0x3f800000 is 1065353216 as an integer and 1.0 as a float, so the same word must fold
    // according to the type of the read. The highest offset that folds here is 0xfffe; the read at
    // 0xffff stays although a value is set for it.
    EXPECT_EQ(Fold([](IR::IREmitter& ir) { return Cbuf(ir, 1, 0xfffe); }, env), "1065353216");
    EXPECT_EQ(Fold([](IR::IREmitter& ir) { return ir.GetFloatCbuf(ir.Imm32(1U), ir.Imm32(0xfffeU)); }, env),
              "1f");
    EXPECT_EQ(Fold([](IR::IREmitter& ir) { return Cbuf(ir, 1, 0xffff); }, env), "GetCbufU32(1, 65535)");
    EXPECT_EQ(Fold([](IR::IREmitter& ir) { return Cbuf(ir, 2, 0); }, env), "GetCbufU32(2, 0)");
    env.SetFoldsCbuf1(false);
    // The same read that folded above must stay once folding of bank 1 is switched off.
    EXPECT_EQ(Fold([](IR::IREmitter& ir) { return Cbuf(ir, 1, 0xfffe); }, env), "GetCbufU32(1, 65534)");

    env.hle_macro_state = true;
    // Replacements are keyed by bank and byte offset. A matching read turns into an attribute read
    // of the same type, so the integer form gives GetAttributeU32 and the float form GetAttribute.
    env.replacements[{0, 0x640}] = ReplaceConstant::BaseVertex;
    // The cast produces a replacement the pass has no attribute for. It must report the number
    // instead of leaving the read in place.
    env.replacements[{0, 0x644}] = static_cast<ReplaceConstant>(3);
    EXPECT_EQ(Fold([](IR::IREmitter& ir) { return Cbuf(ir, 0, 0x640); }, env),
              "GetAttributeU32(BaseVertex, 0)");
    EXPECT_EQ(Fold([](IR::IREmitter& ir) { return ir.GetFloatCbuf(ir.Imm32(0U), ir.Imm32(0x640U)); }, env),
              "GetAttribute(BaseVertex, 0)");
    try {
        static_cast<void>(Fold([](IR::IREmitter& ir) { return Cbuf(ir, 0, 0x644); }, env));
        ADD_FAILURE() << "no error";
    } catch (const NotImplementedException& error) {
        EXPECT_STREQ(error.what(), "Not implemented replacement variable 3 is not implemented");
    }
}

TEST(ConstantPropagation, ReversePostOrderFoldsAChainAcrossBlocksInOnePass) {
    StructuredBuilder b;
    // Both values are declared outside the blocks that compute them: the second uses the first
    // across a block boundary, and is described after the pass.
    IR::U32 first;
    IR::U32 second;
    {
        IR::IREmitter ir{b.Emit()};
        first = ir.IAdd(ir.Imm32(1U), ir.Imm32(2U));
    }
    b.If([](IR::IREmitter& ir) { return ir.GetPred(IR::Pred{0}); },
         [&] {
             IR::IREmitter ir{b.Emit()};
             // The first sum folds to 3, so this one becomes 3 + 3 = 6, but only if the defining
             // block is visited before this one. In the opposite order the operand would still be
             // an unfolded addition, and a single pass would leave this instruction standing.
             second = ir.IAdd(first, ir.Imm32(3U));
             ir.SetReg(IR::Reg{0}, ir.IAdd(second, second));
         });
    b.Return();
    PassEnvironment env;
    Optimization::ConstantPropagationPass(env, b.Finish());
    EXPECT_EQ(Describe(second), "6");
}

// The two-XMAD expansion of x * f.
IR::U32 XmadMultiply(IR::IREmitter& ir, const IR::U32& x, const IR::U32& f) {
    // Splits x into halves: x * f = ((x >> 16) * f << 16) + (x & 0xffff) * f, modulo 2^32. With x
    // = 0x20003 and f = 5 the partial products are 10 and 15, and (10 << 16) + 15 = 0xa000f, the
    // same as x * 5.
    const IR::U32 high{ir.IMul(ir.BitFieldExtract(x, ir.Imm32(16U), ir.Imm32(16U)), f)};
    const IR::U32 low{ir.IMul(ir.BitFieldExtract(x, ir.Imm32(0U), ir.Imm32(16U)), f)};
    return ir.IAdd(ir.ShiftLeftLogical(high, ir.Imm32(16U)), low);
}

// The number of 32-bit multiplies after folding and clean-up tells whether the sequence was
// recognised: 1 means it collapsed into a single multiply, 3 that a multiply-add expansion was
// left alone.
struct XmadCase {
    const char* name;
    std::function<IR::U32(IR::IREmitter&)> build;
    size_t multiplies_left;
};

// Where the program under test stores its result and where the interpreter run reads it back.
constexpr u64 RESULT_ADDRESS{0x100};

// Runs the program on random registers R1..R3 (and the same words in
// c0[0..8]) before and after the pass and dead-code elimination.
void ExpectSameResults(IR::Program& program, const XmadCase& c) {
    // The fixed seed makes each run use the same inputs, so a failing input index can be
    // reproduced.
    std::mt19937 rng{1234};
    std::vector<std::array<u32, 3>> inputs(10'000);
    std::vector<u32> before;
    // The program is captured by reference, so the same lambda runs the original form before the
    // pass and the rewritten form after it. Each call uses a new interpreter, so nothing is left
    // over from the previous input.
    const auto run = [&](const std::array<u32, 3>& in) {
        Interpreter interp{program};
        std::vector<u8> cbuf(12);
        // The three words go both to R1..R3 and to byte offsets 0, 4 and 8 of bank 0, so cases
        // reading from either place get the same inputs.
        for (u32 i = 0; i < 3; ++i) {
            interp.state.regs[1 + i] = in[i];
            std::memcpy(cbuf.data() + i * 4, &in[i], 4);
        }
        interp.cbufs[0] = cbuf;
        interp.Run();
        u32 result{0};
        for (u32 i = 0; i < 4; ++i) {
            // Global memory is held as bytes, and the word is put together with the lowest address
            // as the least significant byte.
            result |= u32{interp.global_memory[RESULT_ADDRESS + i]} << (i * 8);
        }
        return result;
    };
    for (auto& in : inputs) {
        in = {static_cast<u32>(rng()), static_cast<u32>(rng()), static_cast<u32>(rng())};
        // The reference results have to be collected before the pass, which changes the program in
        // place and leaves no original to run later.
        before.push_back(run(in));
    }
    PassEnvironment env;
    Optimization::ConstantPropagationPass(env, program);
    // Folding replaces the final value but can leave the old partial products behind without
    // users. They have to be removed before counting, or they would still be counted as
    // multiplies.
    Optimization::DeadCodeEliminationPass(program);
    EXPECT_EQ(CountOpcode(program, IR::Opcode::IMul32), c.multiplies_left) << c.name;
    for (size_t i = 0; i < inputs.size(); ++i) {
        // ASSERT stops at the first differing input, which avoids thousands of messages for one
        // bad fold. It returns only from this function, so the caller goes on with its remaining
        // cases.
        ASSERT_EQ(run(inputs[i]), before[i]) << c.name << " input " << i;
    }
}

TEST(ConstantPropagation, XmadExpansionsFoldAndKeepTheirResult) {
    // The last case is a near miss. With a shift of 15 the sum is no longer a product, so all
    // three multiplies must remain, and the comparison of results still applies.
    const XmadCase cases[]{
        {"a * b + c", [](IR::IREmitter& ir) { return XmadMultiplyAdd(ir, R(ir, 1), R(ir, 2), R(ir, 3)); },
         1},
        {"a * b + c from constant-buffer reads",
         [](IR::IREmitter& ir) {
             // Each factor is read anew at every use, as the translator does.
             const auto a = [&] { return Cbuf(ir, 0, 0); };
             const auto lo = [&](const IR::U32& v) { return ir.BitFieldExtract(v, ir.Imm32(0U), ir.Imm32(16U)); };
             const auto hi = [&](const IR::U32& v) { return ir.BitFieldExtract(v, ir.Imm32(16U), ir.Imm32(16U)); };
             const IR::U32 b{R(ir, 2)};
             // The low partial product plus the addend. With a = 0x10002, b = 0x30004 and c = 5,
             // this is 2 * 4 + 5 = 13. Every a() emits another read, so the pass must match the
             // factor by bank and offset, not by instruction.
             const IR::U32 t0{ir.IAdd(ir.IMul(lo(a()), lo(b)), R(ir, 3))};
             // Packs two things into one word: the low 16 bits of lo(a) * hi(b), and lo(b) above
             // them for the next step to pick up. In the example this is 2 * 3 = 6 with 4 on top,
             // 0x40006.
             const IR::U32 t1{ir.BitFieldInsert(ir.IMul(lo(a()), hi(b)), lo(b), ir.Imm32(16U),
                                                ir.Imm32(16U))};
             // The upper half of t1 is lo(b), so this is hi(a) * lo(b) moved up by 16, or 0x40000
             // in the example.
             const IR::U32 high{ir.ShiftLeftLogical(ir.IMul(hi(a()), hi(t1)), ir.Imm32(16U))};
             // Shifting t1 drops the packed lo(b) and leaves 0x60000. The total is 0x40000 +
             // 0x60000 + 13 = 0xa000d, which equals a * b + c modulo 2^32. The product hi(a) *
             // hi(b) is absent because it would only affect bits above 31.
             return IR::U32{ir.IAdd(high, ir.IAdd(ir.ShiftLeftLogical(t1, ir.Imm32(16U)), t0))};
         },
         1},
        {"x * f", [](IR::IREmitter& ir) { return XmadMultiply(ir, R(ir, 1), R(ir, 2)); }, 1},
        {"a shift of 15 is no multiply-add",
         [](IR::IREmitter& ir) { return XmadMultiplyAdd(ir, R(ir, 1), R(ir, 2), R(ir, 3), 15); }, 3},
    };
    for (const XmadCase& c : cases) {
        StructuredBuilder b;
        IR::IREmitter ir{b.Emit()};
        // The global write is the side effect that keeps the expression alive through dead-code
        // elimination, and it gives the interpreter a result to read.
        ir.WriteGlobal32(ir.Imm64(RESULT_ADDRESS), c.build(ir));
        b.Return();
        IR::Program& program{b.Finish()};
        ExpectSameResults(program, c);
        // The passes have already run inside ExpectSameResults. A recognised sequence multiplies
        // whole words, so no 16-bit extracts may remain, while the near miss still needs its own.
        if (c.multiplies_left == 1) {
            EXPECT_EQ(CountOpcode(program, IR::Opcode::BitFieldUExtract), 0U) << c.name;
        }
    }
}

// FSwizzleAdd(BitCast(ShuffleButterfly(BitCast(v), index, 3, 0x1c)), v, swizzle).
std::string FoldSwizzle(u32 swizzle, u32 index) {
    return Fold([=](IR::IREmitter& ir) {
        // One read serves as both the shuffle source and the second operand, since a derivative is
        // a difference between the same value in two lanes.
        const IR::F32 v{ir.GetAttribute(IR::Attribute::Generic0X)};
        const IR::U32 shuffled{ir.ShuffleButterfly(ir.BitCast<IR::U32, IR::F32>(v),
                                                   ir.Imm32(index), ir.Imm32(3U),
                                                   ir.Imm32(0x1cU))};
        return ir.FSwizzleAdd(ir.BitCast<IR::F32, IR::U32>(shuffled), v, ir.Imm32(swizzle));
    });
}

TEST(ConstantPropagation, SwizzleAddOverAButterflyShuffleIsADerivative) {
    // Swizzle and index have to match as a pair: 0x99 with index 1 for x, 0xA5 with index 2 for y.
    // Mixing them, or changing one bit of the swizzle to 0x98, must leave the swizzle add in
    // place.
    EXPECT_EQ(FoldSwizzle(0x99, 1), "DPdxFine(GetAttribute(Generic0X, 0))");
    EXPECT_EQ(FoldSwizzle(0xA5, 2), "DPdyFine(GetAttribute(Generic0X, 0))");
    EXPECT_TRUE(FoldSwizzle(0x99, 2).starts_with("FSwizzleAdd")) << "index 2 is no x derivative";
    EXPECT_TRUE(FoldSwizzle(0x98, 1).starts_with("FSwizzleAdd"));
}

// A quad shuffle whose source is `v`: BitCast(ShuffleIndex(BitCast(v), 3, 3, 0x1c)).
IR::F32 QuadShuffle(IR::IREmitter& ir, const IR::F32& v) {
    return ir.BitCast<IR::F32, IR::U32>(ir.ShuffleIndex(ir.BitCast<IR::U32, IR::F32>(v),
                                                        ir.Imm32(3U), ir.Imm32(3U),
                                                        ir.Imm32(0x1cU)));
}

// A component computed as FSwizzleAdd of a pair node and a shuffle.
IR::F32 HandDerivedComponent(IR::IREmitter& ir, u32 base, bool pair_first, u32 s, u32 t) {
    // The base picks the generic attribute, one per coordinate. Its component 0 is the coordinate
    // itself, and components 1 and 2 are the sources of its two derivatives.
    const auto attr = [&](u32 n) { return ir.GetAttribute(IR::GenericAttribute(base, n)); };
    const IR::F32 pair{ir.FSwizzleAdd(QuadShuffle(ir, attr(1)), QuadShuffle(ir, attr(2)),
                                      ir.Imm32(t))};
    const IR::F32 shuffle{QuadShuffle(ir, attr(0))};
    // The order of the operands matters to the pass as well as the masks: the t mask chooses
    // within the pair, the s mask between the pair and the coordinate's shuffle.
    return pair_first ? ir.FSwizzleAdd(pair, shuffle, ir.Imm32(s))
                      : ir.FSwizzleAdd(shuffle, pair, ir.Imm32(s));
}

std::string FoldGradient(bool pair_first, u32 s, u32 t) {
    return Fold([=](IR::IREmitter& ir) {
        // All three coordinates are built with the same masks and operand order, so a rejected
        // combination is rejected in each of them.
        const IR::Value coords{ir.CompositeConstruct(HandDerivedComponent(ir, 0, pair_first, s, t),
                                                     HandDerivedComponent(ir, 1, pair_first, s, t),
                                                     HandDerivedComponent(ir, 2, pair_first, s, t))};
        IR::TextureInstInfo info{};
        info.texture_type = static_cast<u32>(TextureType::Tex3D);
        info.ndv = 1;
        // The empty values stand for optional operands that are absent. In the expected gradient
        // text such an operand prints as an underscore.
        return ir.ImageSampleImplicitLod(ir.Imm32(8U), coords, IR::F32{}, IR::Value{},
                                         IR::F32{}, info);
    });
}

TEST(ConstantPropagation, HandBuiltThreeDimensionalGradientsBecomeExplicit) {
    // s selects 3 at {0, 1}, t at the alternating {0, 2}.
    const std::string folded{FoldGradient(true, 0x0f, 0x33)};
    const auto g = [](u32 generic, u32 n) {
        return fmt::format("GetAttribute({}, 0)", IR::GenericAttribute(generic, n));
    };
    // The shuffles disappear and the attributes are used directly. The derivatives are interleaved
    // by coordinate: both of the first, then both of the second in the four-component vector, and
    // both of the third in the two-component one.
    EXPECT_EQ(folded, fmt::format("BoundImageGradient(8, CompositeConstructF32x3({}, {}, {}), "
                                  "CompositeConstructF32x4({}, {}, {}, {}), "
                                  "CompositeConstructF32x2({}, {}), _)",
                                  g(0, 0), g(1, 0), g(2, 0), g(0, 1), g(0, 2), g(1, 1), g(1, 2),
                                  g(2, 1), g(2, 2)));
    // Pair second with both sets alternating would put both derivatives in
    // one slot: the sample stays as it is.
    EXPECT_TRUE(FoldGradient(false, 0x33, 0xcc).starts_with("BoundImageSampleImplicitLod"));
    // A selector of 2 is no quad derivative.
    EXPECT_TRUE(FoldGradient(true, 0x0e, 0x33).starts_with("BoundImageSampleImplicitLod"));
}

} // namespace
