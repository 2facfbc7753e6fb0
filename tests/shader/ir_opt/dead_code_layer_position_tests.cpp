// Dead-code elimination, the dual-vertex halves, the layer emulation and the
// window-to-device position conversion.
#include <bit>
#include <string>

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
using Shader::Test::PassEnvironment;
using Shader::Test::StructuredBuilder;

// Adds up the instruction list length of each block. The test compares this total before and after
// a second run of the pass, so it measures whether anything removable was left behind.
size_t InstructionCount(const IR::Program& program) {
    size_t count{0};
    for (const IR::Block* const block : program.blocks) {
        count += block->size();
    }
    return count;
}

TEST(DeadCodeElimination, RemovesDeadChainsInOneRunAndKeepsStores) {
    StructuredBuilder b;
    IR::U32 early;
    {
        IR::IREmitter ir{b.Emit()};
        // Defined in the first block while its one user goes into the If body further on. The add
        // and its register read become dead only once that shift is gone, so a single run has to
        // drop the later block's shift before it judges this one.
        early = ir.IAdd(ir.GetReg(IR::Reg{1}), ir.Imm32(1U));
        const IR::U32 a{ir.IMul(ir.GetReg(IR::Reg{2}), ir.Imm32(3U))};
        // The result is thrown away, which makes the xor dead, then the multiply that feeds it,
        // then the read of R2: a chain of three that has to fall in one run.
        static_cast<void>(ir.BitwiseXor(a, ir.Imm32(5U)));
        ir.WriteGlobal32(ir.Imm64(u64{0x100}), ir.Imm32(7U));
        ir.SetAttribute(IR::Attribute::Generic0X, ir.Imm32(1.0f), ir.Imm32(0U));
    }
    // The early value's only user is dead and sits in a later block.
    b.If([](IR::IREmitter& ir) { return ir.GetPred(IR::Pred{0}); },
         [&] { static_cast<void>(b.Emit().ShiftLeftLogical(early, b.Emit().Imm32(2U))); });
    b.Return();
    IR::Program& program{b.Finish()};
    Optimization::DeadCodeEliminationPass(program);
    // What is left: the stores, the branch condition and its reference.
    EXPECT_EQ(CountOpcode(program, IR::Opcode::WriteGlobal32), 1U);
    EXPECT_EQ(CountOpcode(program, IR::Opcode::SetAttribute), 1U);
    // GetRegister can be expected at zero because both register reads feed only dead arithmetic,
    // and the branch condition reads a predicate instead.
    for (const IR::Opcode gone : {IR::Opcode::IAdd32, IR::Opcode::IMul32, IR::Opcode::BitwiseXor32,
                                  IR::Opcode::ShiftLeftLogical32, IR::Opcode::GetRegister}) {
        EXPECT_EQ(CountOpcode(program, gone), 0U) << IR::NameOf(gone);
    }
    // The remaining total is the reference for the second run. A pass that needed several runs to
    // clear a chain would shrink it further.
    const size_t left{InstructionCount(program)};
    Optimization::DeadCodeEliminationPass(program);
    EXPECT_EQ(InstructionCount(program), left) << "one run removed everything dead";
}

TEST(DualVertexTransforms, RemoveOnlyTheFirstEpilogueOrPrologue) {
    StructuredBuilder b;
    {
        // Two of each opcode are written so that removing just the first one can be told apart
        // from removing them all.
        IR::IREmitter ir{b.Emit()};
        ir.Prologue();
        ir.Epilogue();
        ir.Prologue();
        ir.Epilogue();
    }
    b.Return();
    IR::Program& program{b.Finish()};
    // Epilogues are counted in the finished program and compared relatively, while the prologue
    // checks below use the literal two written above. The test therefore relies on the builder
    // adding no prologue of its own.
    const size_t epilogues{CountOpcode(program, IR::Opcode::Epilogue)};
    Optimization::VertexATransformPass(program);
    EXPECT_EQ(CountOpcode(program, IR::Opcode::Epilogue), epilogues - 1);
    EXPECT_EQ(CountOpcode(program, IR::Opcode::Prologue), 2U);
    // Runs on the program the first pass has already changed, so the epilogue count must stay
    // where that pass left it while one prologue disappears.
    Optimization::VertexBTransformPass(program);
    EXPECT_EQ(CountOpcode(program, IR::Opcode::Epilogue), epilogues - 1);
    EXPECT_EQ(CountOpcode(program, IR::Opcode::Prologue), 1U);
    // The removed prologue stays in the list as a Void instruction. Finding it at the very front
    // shows that the first prologue went and not the second.
    EXPECT_EQ(program.blocks.front()->front().GetOpcode(), IR::Opcode::Void);
}

// One row of the layer test: the stage, the host capability and the outputs the shader writes,
// followed by the expected emulation flag and the attribute the layer write must target after the
// pass.
struct LayerCase {
    const char* name;
    Stage stage;
    bool host_writes_layer;
    size_t generics_written; // generic vectors 0..n-1 have their X written
    bool writes_layer;
    bool emulated;
    IR::Attribute expected;
};

TEST(LayerPass, MovesTheLayerToTheFirstFreeGeneric) {
    // With generic 0 written the first free vector is 1, and with 0..2 written it is 3. With all
    // 32 taken no vector is left, so the write keeps Layer as its target although the emulation
    // flag is still set.
    const LayerCase cases[]{
        {"generic 0 taken", Stage::VertexB, false, 1, true, true, IR::GenericAttribute(1)},
        {"no generic written", Stage::VertexB, false, 0, true, true, IR::Attribute::Generic0X},
        {"tessellation", Stage::TessellationEval, false, 3, true, true, IR::GenericAttribute(3)},
        {"all 32 taken", Stage::VertexB, false, 32, true, true, IR::Attribute::Layer},
        {"geometry writes it", Stage::Geometry, false, 0, true, false, IR::Attribute::Layer},
        {"host writes it", Stage::VertexB, true, 0, true, false, IR::Attribute::Layer},
        {"no layer write", Stage::VertexB, false, 0, false, false, IR::Attribute::Layer},
    };
    for (const LayerCase& c : cases) {
        StructuredBuilder b;
        IR::IREmitter ir{b.Emit()};
        for (size_t g = 0; g < c.generics_written; ++g) {
            ir.SetAttribute(IR::GenericAttribute(g), ir.Imm32(1.0f), ir.Imm32(0U));
            // The store mask is filled by hand next to each write, so that the program info and
            // the instructions handed to the pass agree.
            b.program.info.attribute_stores.Set(IR::GenericAttribute(g));
        }
        if (c.writes_layer) {
            // Must stay the last instruction emitted, because the check after the pass finds the
            // layer write as the back of the first block.
            ir.SetAttribute(IR::Attribute::Layer, ir.Imm32(2.0f), ir.Imm32(0U));
            b.program.info.attribute_stores.Set(IR::Attribute::Layer);
        }
        b.Return();
        IR::Program& program{b.Finish()};
        program.stage = c.stage;
        HostTranslateInfo host{};
        host.support_viewport_index_layer = c.host_writes_layer;
        Optimization::LayerPass(program, host);

        EXPECT_EQ(program.info.needs_layer_emulation, c.emulated) << c.name;
        // The row without a layer write has no generic writes either, so there is no store to
        // inspect and its expected attribute is not compared.
        if (!c.writes_layer) {
            continue;
        }
        const IR::Inst& layer_write{program.blocks.front()->back()};
        EXPECT_EQ(layer_write.Arg(0).Attribute(), c.expected) << c.name;
        if (c.emulated) {
            // After a move the mask must contain the generic and no longer contain Layer. In the
            // row with all 32 taken the expected attribute is Layer itself, so the same checks
            // demand that its bit stays set.
            EXPECT_EQ(program.info.emulated_layer_attribute, c.expected) << c.name;
            EXPECT_TRUE(program.info.attribute_stores[c.expected]) << c.name;
            EXPECT_EQ(program.info.attribute_stores[IR::Attribute::Layer],
                      c.expected == IR::Attribute::Layer)
                << c.name;
        }
    }
}

// Writes x and y as the position; returns what the program stores.
std::pair<f32, f32> RunPosition(u32 viewport_transform, f32 x, f32 y, bool& uses_render_area) {
    StructuredBuilder b;
    IR::IREmitter ir{b.Emit()};
    ir.SetAttribute(IR::Attribute::PositionX, ir.Imm32(x), ir.Imm32(0U));
    ir.SetAttribute(IR::Attribute::PositionY, ir.Imm32(y), ir.Imm32(0U));
    b.Return();
    IR::Program& program{b.Finish()};
    PassEnvironment env{Stage::VertexB};
    env.viewport_transform = viewport_transform;
    Optimization::PositionPass(env, program);
    uses_render_area = program.info.uses_render_area;
    Interpreter interp{program};
    interp.invocation.render_area = {1280.0f, 720.0f};
    interp.Run();
    // The at lookup throws when the program stored nothing for the attribute, so a lost position
    // write fails the test instead of reading as zero.
    const auto read = [&](IR::Attribute attribute) {
        return std::bit_cast<f32>(interp.output_attributes.at({static_cast<u64>(attribute), 0}));
    };
    return {read(IR::Attribute::PositionX), read(IR::Attribute::PositionY)};
}

TEST(PositionPass, WindowCoordinatesBecomeDeviceCoordinatesWithoutTheViewportTransform) {
    struct Case {
        f32 x, y;
        f32 ndc_x, ndc_y;
    };
    // The expected values follow 2 * v / size - 1: x = 640 gives 2 * 640 / 1280 - 1 = 0, and y =
    // 720 gives 2 * 720 / 720 - 1 = 1. Window y = 0 maps to -1, so the axis is not flipped.
    for (const Case c : {Case{640.0f, 360.0f, 0.0f, 0.0f}, Case{0.0f, 720.0f, -1.0f, 1.0f},
                         Case{1280.0f, 0.0f, 1.0f, -1.0f}}) {
        bool uses_render_area{};
        const auto [x, y] = RunPosition(0, c.x, c.y, uses_render_area);
        // 1 / width is rounded to a float, as on the host GPU.
        EXPECT_NEAR(x, c.ndc_x, 1e-6) << c.x;
        EXPECT_NEAR(y, c.ndc_y, 1e-6) << c.y;
        EXPECT_TRUE(uses_render_area);
    }
    // With the viewport transform on, the pass must leave the writes alone, which is why the
    // comparison is exact here and the render area must stay unused.
    bool uses_render_area{};
    const auto [x, y] = RunPosition(1, 640.0f, 360.0f, uses_render_area);
    EXPECT_EQ(x, 640.0f);
    EXPECT_EQ(y, 360.0f);
    EXPECT_FALSE(uses_render_area);
}

TEST(PositionPass, RefusesAPositionThatIsNoFloat) {
    StructuredBuilder b;
    IR::IREmitter ir{b.Emit()};
    const IR::U32 word{ir.GetReg(IR::Reg{1})};
    // The store is built directly in the block so that a U32 register read can sit in the value
    // operand. Emit has to come first, since it is what provides the front block used here.
    IR::Block& block{*b.program.syntax_list.front().data.block};
    block.PrependNewInst(block.end(), IR::Opcode::SetAttribute,
                         {IR::Value{IR::Attribute::PositionX}, word, IR::Value{0U}});
    b.Return();
    PassEnvironment env{Stage::VertexB};
    // The transform must be off, or the pass would leave the position alone and never look at the
    // operand's type.
    env.viewport_transform = 0;
    try {
        Optimization::PositionPass(env, b.Finish());
        ADD_FAILURE() << "no error";
    } catch (const InvalidArgument& error) {
        EXPECT_STREQ(error.what(), "Incompatible types F32 and U32");
    }
}

} // namespace
