// Barriers inside conditional control flow or after a conditional return
// become identities; two 16-bit halves joined by IAdd32 become an OR.
#include <gtest/gtest.h>

#include "ir_interpreter.h"
#include "pass_test_support.h"
#include "shader_compiler/ir_opt/passes.h"
#include "structured_builder.h"

namespace {
using namespace Shader;
using Shader::Test::CountOpcode;
using Shader::Test::StructuredBuilder;

// Runs ConditionalBarrierPass and VendorWorkaroundPass over small programs and counts opcodes
// afterwards. Each case gets its own StructuredBuilder, emits its body, ends with a return and
// calls Finish to obtain the program the pass then changes in place. Pred0 supplies the run-time
// condition for the branches and loops. The second test also interprets the program before and
// after the pass, to show that the result register keeps its value.
IR::U1 Pred0(IR::IREmitter& ir) {
    return ir.GetPred(IR::Pred::P0);
}

TEST(ConditionalBarrier, RemovesBarriersNotEveryInvocationReaches) {
    struct Case {
        const char* name;
        // A plain function pointer, so the outer lambdas capture nothing; the inner ones may
        // capture the builder they are handed.
        void (*build)(StructuredBuilder&);
        size_t barriers_left;
    };
    const Case cases[]{
        {"inside an if",
         [](StructuredBuilder& b) { b.If(Pred0, [&] { b.Emit().Barrier(); }); }, 0},
        {"after an if with a return inside",
         [](StructuredBuilder& b) {
             // Invocations with P0 set leave here, so the barrier that follows is not reached by
             // all of them although it stands outside the if.
             b.If(Pred0, [&] { b.Return(); });
             b.Emit().Barrier();
         },
         0},
        {"before an early return", [](StructuredBuilder& b) {
             // At this point no invocation has had a chance to leave, so the later return does not
             // matter.
             b.Emit().Barrier();
             b.If(Pred0, [&] { b.Return(); });
         },
         1},
        {"after a complete if", [](StructuredBuilder& b) {
             // Both paths meet again after the if and none returned, so the barrier is kept.
             b.If(Pred0, [&] { b.Emit().SetReg(IR::Reg{0}, b.Emit().Imm32(1U)); });
             b.Emit().Barrier();
         },
         1},
        {"inside a loop", [](StructuredBuilder& b) {
             // The number of iterations depends on P0, so a barrier in the body counts as
             // conditional.
             b.Loop([&] { b.Emit().Barrier(); }, Pred0);
         },
         0},
    };
    for (const Case& c : cases) {
        StructuredBuilder b;
        c.build(b);
        b.Return();
        IR::Program& program{b.Finish()};
        Optimization::ConditionalBarrierPass(program);
        EXPECT_EQ(CountOpcode(program, IR::Opcode::Barrier), c.barriers_left) << c.name;
        // Each program holds one barrier. A removed one stays in its block as an identity, so the
        // two counts add up to 1.
        const size_t removed{1 - c.barriers_left};
        EXPECT_EQ(CountOpcode(program, IR::Opcode::Identity), removed) << c.name;
    }
}

TEST(VendorWorkaround, JoinedHalvesBecomeAnOr) {
    struct Case {
        const char* name;
        u32 shift;
        bool multiply;
        bool rewritten;
    };
    for (const Case c : {Case{"extract", 16, false, true}, Case{"multiplied", 16, true, true},
                         Case{"shift by 8", 8, false, false}}) {
        StructuredBuilder b;
        IR::IREmitter ir{b.Emit()};
        const IR::U32 a{ir.GetReg(IR::Reg{0})};
        const IR::U32 other{ir.GetReg(IR::Reg{1})};
        IR::U32 low{ir.BitFieldExtract(a, ir.Imm32(0U), ir.Imm32(16U))};
        // An operation between the extract and the shift must not stop the rewrite: the shift by
        // 16 alone clears the low half, whatever was multiplied.
        if (c.multiply) {
            low = ir.IMul(low, ir.Imm32(3U));
        }
        // With 16, 0xabcd becomes 0xabcd0000 and shares no bit with the high half 0x8765, so
        // adding and OR both give 0xabcd8765. With 8, 0xabcd00 and 0x8765 overlap: the sum is
        // 0xac5465 but the OR would be 0xabcf65, so that case must stay an addition.
        const IR::U32 shifted{ir.ShiftLeftLogical(low, ir.Imm32(c.shift))};
        // The high half comes from another register: only the shape counts.
        const IR::U32 high{ir.BitFieldExtract(other, ir.Imm32(16U), ir.Imm32(16U))};
        ir.SetReg(IR::Reg{2}, ir.IAdd(shifted, high));
        b.Return();
        IR::Program& program{b.Finish()};

        // Has to run before the pass, because the pass rewrites this same program and the original
        // result could not be had later.
        Shader::Test::Interpreter before{program};
        before.state.regs[0] = 0x1234abcd;
        before.state.regs[1] = 0x8765fedc;
        before.Run();
        Optimization::VendorWorkaroundPass(program);
        EXPECT_EQ(CountOpcode(program, IR::Opcode::BitwiseOr32), c.rewritten ? 1U : 0U) << c.name;
        Shader::Test::Interpreter after{program};
        after.state.regs[0] = 0x1234abcd;
        after.state.regs[1] = 0x8765fedc;
        after.Run();
        // Both runs start from the same registers, so a difference in R2 can come from the rewrite
        // alone.
        EXPECT_EQ(after.state.regs[2], before.state.regs[2]) << c.name;
    }
}

} // namespace
