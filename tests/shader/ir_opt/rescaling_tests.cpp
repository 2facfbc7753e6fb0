// The rescaling pass: texel coordinates of fetches and reads, size queries,
// fragment coordinates, shuffled fragment coordinates and point sizes, run
// through the interpreter with textures marked scaled or not.
#include <bit>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ir_interpreter.h"
#include "pass_test_support.h"
#include "shader_compiler/frontend/ir/ir_emitter.h"
#include "shader_compiler/frontend/ir/modifiers.h"
#include "shader_compiler/ir_opt/passes.h"
#include "structured_builder.h"

namespace {
using namespace Shader;
using Shader::Test::CountOpcode;
using Shader::Test::Describe;
using Shader::Test::Interpreter;
using Shader::Test::StructuredBuilder;

// Checks the rescaling pass by the behaviour of the rewritten shader rather than by its exact IR,
// apart from a few opcode counts and expression strings. Most tests build a small program, set its
// stage, and pass it to a helper that applies the pass once and interprets the result twice, with
// the texture marked scaled and then unmarked. Expected values are compared with the interpreter's
// event strings and its raw output attributes. Builders, events and interpreter must agree on one
// descriptor index, which is why it is a shared constant. The last test inspects the IR directly
// and never runs it.
constexpr u32 DESCRIPTOR{3};

IR::TextureInstInfo Info(TextureType type) {
    IR::TextureInstInfo info{};
    info.descriptor_slot = DESCRIPTOR;
    info.texture_type = static_cast<u32>(type);
    return info;
}

// A fetch, read or size query as the texture pass leaves it: the plain
// opcode with the descriptor index in its flags.
IR::Value ImageInst(IR::IREmitter& ir, IR::Opcode op, std::initializer_list<IR::Value> args,
                    TextureType type) {
    IR::Block& block{*ir.block};
    // Inserting before end() appends, so instructions land in the order the test emits them. The
    // bit_cast compiles only while TextureInstInfo is trivially copyable and exactly as wide as
    // the u32 flags.
    return IR::Value{
        &*block.PrependNewInst(block.end(), op, args, std::bit_cast<u32>(Info(type)))};
}

// Takes two or three components; any count other than two goes to the three-component constructor,
// which reads values[2].
IR::Value Vector(IR::IREmitter& ir, std::initializer_list<u32> components) {
    std::vector<IR::Value> values;
    for (const u32 component : components) {
        values.push_back(ir.Imm32(component));
    }
    if (values.size() == 2) {
        return ir.CompositeConstruct(values[0], values[1]);
    }
    return ir.CompositeConstruct(values[0], values[1], values[2]);
}

// The integer ratio is up_scale / 2^down_shift, so Scale(3, 1) means 1.5. The float factors are
// not derived from it: a test that depends on fragment coordinates or point sizes has to pass
// matching ones, as in Scale(2, 0, 2.0f, 0.5f).
TranslationSettings Scale(u32 up_scale, u32 down_shift, f32 up_factor = 1.0f,
                          f32 down_factor = 1.0f) {
    TranslationSettings settings{};
    settings.resolution_scaling_active = true;
    settings.up_scale = up_scale;
    settings.down_shift = down_shift;
    settings.up_factor = up_factor;
    settings.down_factor = down_factor;
    return settings;
}

// Outputs are keyed by attribute number and a second index that is 0 throughout these tests, and
// hold raw 32-bit patterns, so float results need a bit_cast before comparison.
struct RunResult {
    std::vector<std::string> events;
    std::map<std::pair<u64, u32>, u32> outputs;
};

// Rescales `program` and runs it once with the texture scaled and once not.
std::pair<RunResult, RunResult> RescaleAndRun(IR::Program& program, const TranslationSettings& settings,
                                  const std::map<std::pair<u64, u32>, u32>& inputs = {}) {
    // The pass changes the program in place and runs only once. Both interpretations therefore
    // share the same code, and any difference between them comes from the scale query made at run
    // time.
    Optimization::RescalingPass(program, settings);
    Optimization::VerificationPass(program);
    // Each call builds a fresh interpreter, so no events or outputs carry over from the scaled run
    // to the unscaled one.
    const auto run = [&](bool scaled) {
        Interpreter interp{program};
        interp.input_attributes = inputs;
        // Set in both runs: the down factor belongs to the whole invocation and does not depend on
        // whether this texture is marked.
        interp.invocation.resolution_down_factor = settings.down_factor;
        // The same size is reported in both runs, so in the scaled run 300x200 plays the part of
        // the already enlarged texture.
        interp.texture_sizes[DESCRIPTOR] = {300, 200, 1, 1};
        if (scaled) {
            // Marked both as texture and as image so that one helper covers fetches and image
            // reads alike.
            interp.scaled_textures.insert(DESCRIPTOR);
            interp.scaled_images.insert(DESCRIPTOR);
        }
        interp.Run();
        return RunResult{interp.events, interp.output_attributes};
    };
    return {run(true), run(false)};
}

// The two strings are the complete expected first events: opcode, descriptor index, coordinates
// and, for fetches, the offset. An empty operand prints as ().
struct FetchCase {
    const char* name;
    Stage stage;
    IR::Opcode op;
    TextureType type;
    bool has_coords;
    const char* scaled;
    const char* unscaled;
};

TEST(Rescaling, TexelCoordinatesOfFetchesAndReads) {
    // With a ratio of 3/2, x becomes 10 * 3 >> 1 = 15, y becomes 4 * 3 >> 1 = 6, and the offset 2
    // becomes 3. A 7 in third place has to come through unchanged.
    const FetchCase cases[]{
        {"2D fetch", Stage::Compute, IR::Opcode::ImageFetch, TextureType::Tex2D, true,
         "ImageFetch 3 (15,6) (3,0)", "ImageFetch 3 (10,4) (2,0)"},
        {"2D array keeps its layer", Stage::VertexB, IR::Opcode::ImageFetch,
         TextureType::Tex2DArray, true, "ImageFetch 3 (15,6,7) (3,0)",
         "ImageFetch 3 (10,4,7) (2,0)"},
        {"no coordinates: only the offset", Stage::Compute, IR::Opcode::ImageFetch,
         TextureType::Tex2D, false, "ImageFetch 3 () (3,0)", "ImageFetch 3 () (2,0)"},
        {"3D is not scaled", Stage::Compute, IR::Opcode::ImageFetch, TextureType::Tex3D, true,
         "ImageFetch 3 (10,4,7) (2,0)", "ImageFetch 3 (10,4,7) (2,0)"},
        {"cube is not scaled", Stage::Compute, IR::Opcode::ImageFetch, TextureType::TexCube,
         true, "ImageFetch 3 (10,4,7) (2,0)", "ImageFetch 3 (10,4,7) (2,0)"},
        {"2D read", Stage::Compute, IR::Opcode::ImageRead, TextureType::Tex2D, true,
         "ImageRead 3 (15,6)", "ImageRead 3 (10,4)"},
        {"1D read is not scaled", Stage::Compute, IR::Opcode::ImageRead, TextureType::Tex1D,
         true, "ImageRead 3 (10,4)", "ImageRead 3 (10,4)"},
    };
    for (const FetchCase& c : cases) {
        StructuredBuilder b;
        IR::IREmitter ir{b.Emit()};
        // Types not listed here get two components, including the 1D read, whose expected event
        // therefore still shows (10,4).
        const bool three{c.type == TextureType::Tex2DArray || c.type == TextureType::Tex3D ||
                         c.type == TextureType::TexCube};
        const IR::Value coords{!c.has_coords ? IR::Value{}
                               : three       ? Vector(ir, {10, 4, 7})
                                             : Vector(ir, {10, 4})};
        // The two opcodes take different operand lists; the fetch's third operand is the offset,
        // which the read does not have.
        if (c.op == IR::Opcode::ImageFetch) {
            static_cast<void>(ImageInst(ir, c.op,
                                        {ir.Imm32(0U), coords, Vector(ir, {2, 0}), ir.Imm32(0U),
                                         IR::Value{}},
                                        c.type));
        } else {
            static_cast<void>(ImageInst(ir, c.op, {ir.Imm32(0U), coords}, c.type));
        }
        b.Return();
        IR::Program& program{b.Finish()};
        // Has to be set before the pass runs, because fragment programs have their fetch
        // coordinates computed differently.
        program.stage = c.stage;
        const auto [scaled, unscaled] = RescaleAndRun(program, Scale(3, 1));
        // Stops the test before front() is called on an empty vector.
        ASSERT_FALSE(scaled.events.empty()) << c.name;
        EXPECT_EQ(scaled.events.front(), c.scaled) << c.name;
        EXPECT_EQ(unscaled.events.front(), c.unscaled) << c.name;
    }
}

TEST(Rescaling, UnitScaleSelectsWithoutArithmetic) {
    StructuredBuilder b;
    IR::IREmitter ir{b.Emit()};
    static_cast<void>(ImageInst(ir, IR::Opcode::ImageFetch,
                                {ir.Imm32(0U), Vector(ir, {10, 4}), Vector(ir, {2, 0}),
                                 ir.Imm32(0U), IR::Value{}},
                                TextureType::Tex2D));
    b.Return();
    IR::Program& program{b.Finish()};
    program.stage = Stage::Compute;
    const auto [scaled, unscaled] = RescaleAndRun(program, Scale(1, 0));
    EXPECT_EQ(scaled.events.front(), "ImageFetch 3 (10,4) (2,0)");
    // One select for each of the two coordinates and the two offset components. The scaled and
    // unscaled choices are equal here, but the selection is still emitted; only the multiply and
    // the shift drop out.
    EXPECT_EQ(CountOpcode(program, IR::Opcode::SelectU32), 4U);
    EXPECT_EQ(CountOpcode(program, IR::Opcode::IMul32), 0U);
    EXPECT_EQ(CountOpcode(program, IR::Opcode::ShiftRightArithmetic32), 0U);
}

TEST(Rescaling, SizeQueriesReportGuestSizes) {
    for (const TextureType type : {TextureType::Tex2D, TextureType::Tex3D}) {
        StructuredBuilder b;
        IR::IREmitter ir{b.Emit()};
        const IR::Value size{ImageInst(ir, IR::Opcode::ImageQueryDimensions,
                                       {ir.Imm32(0U), ir.Imm32(0U), ir.Imm1(false)}, type)};
        for (u32 i = 0; i < 4; ++i) {
            const IR::U32 component{ir.CompositeExtract(size, i)};
            // Attributes are stored as floats, so the integer size is bit-cast rather than
            // converted; the map then returns the same integer bits.
            ir.SetAttribute(IR::GenericAttribute(0, i), ir.BitCast<IR::F32, IR::U32>(component),
                            ir.Imm32(0U));
        }
        b.Return();
        IR::Program& program{b.Finish()};
        program.stage = Stage::Compute;
        const auto [scaled, unscaled] = RescaleAndRun(program, Scale(3, 1));
        const auto width = [](const RunResult& run) { return run.outputs.at({32, 0}); };
        const auto height = [](const RunResult& run) { return run.outputs.at({33, 0}); };
        const bool rescaled{type == TextureType::Tex2D};
        EXPECT_EQ(width(scaled), rescaled ? 200U : 300U) << "300 * 2 / 3";
        // 200 * 2 / 3 is 133.3, and the integer division drops the fraction. For the 3D texture
        // the scale query is present but the size stays as reported.
        EXPECT_EQ(height(scaled), rescaled ? 133U : 200U);
        EXPECT_EQ(width(unscaled), 300U);
        EXPECT_EQ(scaled.outputs.at({34, 0}), 1U);
        EXPECT_EQ(CountOpcode(program, IR::Opcode::IsTextureScaled), 1U)
            << "the scale query is emitted for every type";
    }
}

// Runs a fragment program reading PositionX/Y at (21.5, 9.0).
std::pair<RunResult, RunResult> RunFragment(IR::Program& program, const TranslationSettings& settings) {
    program.stage = Stage::Fragment;
    // Keys 28 and 29 are PositionX and PositionY, given as float bit patterns.
    return RescaleAndRun(program, settings,
                         {{{28, 0}, std::bit_cast<u32>(21.5f)}, {{29, 0}, std::bit_cast<u32>(9.0f)}});
}

// Plain scaling would send every fragment of a 2x2 block to texel (20,8). Adding the fragment's
// position within its block, here 1.5 and 1, lets neighbouring fragments read different texels.
TEST(Rescaling, FragmentFetchesReadTheTexelTheFragmentCovers) {
    StructuredBuilder b;
    IR::IREmitter ir{b.Emit()};
    static_cast<void>(ImageInst(ir, IR::Opcode::ImageFetch,
                                {ir.Imm32(0U), Vector(ir, {10, 4}), IR::Value{}, ir.Imm32(0U),
                                 IR::Value{}},
                                TextureType::Tex2D));
    b.Return();
    // x: 10 * 2 + (21.5 - 2 * floor(10.75)) = 21.5; y: 4 * 2 + (9 - 2 * floor(4.5)) = 9.
    const auto [scaled, unscaled] = RunFragment(b.Finish(), Scale(2, 0, 2.0f, 0.5f));
    // The x of 21.5 loses its fraction when it becomes a texel index, giving 21.
    EXPECT_EQ(scaled.events.front(), "ImageFetch 3 (21,9) ()");
    EXPECT_EQ(unscaled.events.front(), "ImageFetch 3 (10,4) ()");
}

TEST(Rescaling, FragmentCoordinatesAndPointSizes) {
    for (const Stage stage : {Stage::Fragment, Stage::VertexB}) {
        StructuredBuilder b;
        IR::IREmitter ir{b.Emit()};
        ir.SetAttribute(IR::Attribute::Generic0X, ir.GetAttribute(IR::Attribute::PositionX),
                        ir.Imm32(0U));
        ir.SetAttribute(IR::Attribute::PointSize, ir.Imm32(4.0f), ir.Imm32(0U));
        b.Return();
        IR::Program& program{b.Finish()};
        program.stage = stage;
        // Neither result checked below depends on the texture mark, so looking at the scaled run
        // is enough.
        const auto [scaled, unscaled] =
            RescaleAndRun(program, Scale(2, 0, 2.0f, 0.5f),
                          {{{28, 0}, std::bit_cast<u32>(21.5f)}});
        const f32 x{std::bit_cast<f32>(scaled.outputs.at({32, 0}))};
        // Only the fragment stage multiplies the position by the down factor: 21.5 * 0.5 = 10.75.
        // The vertex stage reads it untouched, while the point size becomes 4 * 2 = 8 in both.
        EXPECT_EQ(x, stage == Stage::Fragment ? 10.75f : 21.5f);
        EXPECT_EQ(std::bit_cast<f32>(scaled.outputs.at({27, 0})), 8.0f)
            << "point size grows in every stage";
    }
}

// A fragment program that shuffles PositionX and also reads it directly.
IR::Program& ShuffledPositionProgram(StructuredBuilder& b, IR::Value& shuffled_use,
                                     IR::Inst*& position_read) {
    IR::IREmitter ir{b.Emit()};
    const IR::F32 x{ir.GetAttribute(IR::Attribute::PositionX)};
    position_read = x.InstRecursive();
    const IR::U32 shuffled{ir.ShuffleButterfly(ir.BitCast<IR::U32, IR::F32>(x), ir.Imm32(1U),
                                               ir.Imm32(3U), ir.Imm32(0x1cU))};
    shuffled_use = ir.BitCast<IR::F32, IR::U32>(shuffled);
    ir.SetAttribute(IR::Attribute::Generic0X, IR::F32{shuffled_use}, ir.Imm32(0U));
    // Emits a second, separate attribute read, so the pass must treat two reads of one attribute
    // differently.
    ir.SetAttribute(IR::GenericAttribute(0, 1), ir.GetAttribute(IR::Attribute::PositionX),
                    ir.Imm32(0U));
    b.Return();
    IR::Program& program{b.Finish()};
    program.stage = Stage::Fragment;
    return program;
}

TEST(Rescaling, ShuffledFragmentCoordinatesAreRescaledAfterTheShuffle) {
    for (const bool rescale_hack : {false, true}) {
        StructuredBuilder b;
        IR::Value shuffled_use;
        IR::Inst* position_read{};
        IR::Program& program{ShuffledPositionProgram(b, shuffled_use, position_read)};
        TranslationSettings settings{Scale(2, 0, 2.0f, 0.5f)};
        settings.rescale_hack = rescale_hack;
        // The pass is called directly, since this test examines the resulting expressions and
        // needs no interpreter run.
        ASSERT_NO_THROW(Optimization::RescalingPass(program, settings)) << rescale_hack;
        ASSERT_NO_THROW(Optimization::VerificationPass(program)) << rescale_hack;
        EXPECT_EQ(position_read->Flags<u32>(), 0xdeadbeefU) << "the shuffled read stays unscaled";
        const std::string use{Describe(shuffled_use)};
        EXPECT_NE(use.find("FPRecip32(ResolutionDownFactor())"), std::string::npos) << use;
        // The shuffle's operand must be the bare attribute read, with no multiplication in
        // between; the factor found above therefore lies outside the shuffle.
        EXPECT_NE(use.find("ShuffleButterfly(BitCastU32F32(GetAttribute(PositionX, 0))"),
                  std::string::npos)
            << use;
        // With this setting the multiplication sits inside an extra pair of bit casts, beneath the
        // cast the program already had.
        if (rescale_hack) {
            EXPECT_TRUE(use.starts_with("BitCastF32U32(BitCastU32F32(FPMul32(BitCastF32U32("))
                << use;
        }
        // The direct read of the coordinate is still downscaled.
        EXPECT_EQ(CountOpcode(program, IR::Opcode::ResolutionDownFactor), 2U);
    }
}

} // namespace
