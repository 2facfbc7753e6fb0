// Stage framing: start values of vertex outputs, the fixed point size, the
// depth conversion, the fragment alpha test and geometry streams. Every
// module passes spirv-val.
#include <gtest/gtest.h>

#include "kernel_builder.h"
#include "shader_compiler/exception.h"
#include "spirv_text.h"

namespace ShaderTest {
namespace {

using Shader::IR::Attribute;
using Shader::Stage;

// A program made of the prologue, the given body and the epilogue.
struct FramedProgram {
    // Must stay declared before block: members are initialised in declaration order, and block
    // comes from b.NewBlock().
    ProgramBuilder b;
    Shader::IR::Block* block;

    // The Prologue is appended here, so every later Op lands after it, and Emit closes the same
    // block with the Epilogue.
    explicit FramedProgram(Stage stage) : b{stage, 0x10400}, block{b.NewBlock()} {
        b.program.invocations = 1;
        b.program.output_vertices = 3;
        b.program.output_topology = Shader::OutputTopology::TriangleStrip;
        Op(Opcode::Prologue, {});
    }

    // Inserting at end() keeps instructions in call order. The returned Value refers to the new
    // instruction, so it can be an argument of later ones.
    Value Op(Opcode op, std::initializer_list<Value> args) {
        return Value{&*block->PrependNewInst(block->end(), op, args, 0)};
    }

    // Call once per program, since each call appends another Epilogue and adds the block again. A
    // validator failure is recorded without stopping, so the text is still returned.
    std::string Emit() {
        Op(Opcode::Epilogue, {});
        b.AddBlock(block);
        b.AddReturn();
        const std::vector<u32> words = b.Emit();
        EXPECT_TRUE(PassesValidator(words, b.TargetEnv()));
        return Disassembly(words);
    }

    // The failure text of emitting, or "" when it succeeds.
    std::string Failure() {
        try {
            Emit();
        } catch (const Shader::Exception& e) {
            return e.what();
        }
        return {};
    }
};

size_t CountOps(const std::string& text, const std::string& op) {
    return Instructions(text, {op}).size();
}

TEST(EmitStageFraming, VertexOutputsStartFromDefaults) {
    FramedProgram p{Stage::VertexB};
    // Set above 8 on purpose: the store count below expects 8 clip distances, not 12.
    p.b.profile.max_clip_distances = 12;
    // Accounts for one store although PointSize is not in attribute_stores.
    p.b.runtime_info.point_size_override = 4.0f;
    // Generic 1 split by transform feedback into xy, z and w.
    p.b.runtime_info.feedback_varying_count = 256;
    auto& feedback = p.b.runtime_info.feedback_varyings;
    // The last two numbers are byte offset and component count: xy covers bytes 0 to 7, z starts
    // at 8 and w at 12, filling 16 bytes.
    feedback[static_cast<size_t>(Shader::IR::GenericAttribute(1, 0))] = {0, 0, 16, 0, 2};
    feedback[static_cast<size_t>(Shader::IR::GenericAttribute(1, 2))] = {0, 0, 16, 8, 1};
    feedback[static_cast<size_t>(Shader::IR::GenericAttribute(1, 3))] = {0, 0, 16, 12, 1};
    p.b.program.info.attribute_stores.Set(Shader::IR::GenericAttribute(0, 0));
    // Only component 0 is marked, yet the z and w parts must get their start values too.
    p.b.program.info.attribute_stores.Set(Shader::IR::GenericAttribute(1, 0));
    p.b.program.info.attribute_stores.Set(Attribute::ClipDistance0);
    const std::string text = p.Emit();
    // Position, generic 0, generic 1's three parts, 8 clip distances and the
    // point size.
    EXPECT_EQ(CountOps(text, "OpStore"), 1u + 1u + 3u + 8u + 1u) << text;
    // Checks each part by itself, because the total of 14 could hide one part stored twice and
    // another left out. An undeclared name counts as 0 stores, which avoids front() on an empty
    // vector.
    const auto stores_of = [&](const std::string& name) {
        const std::vector<std::string> ids = IdsNamed(text, name);
        return ids.empty() ? 0u : Instructions(text, {"OpStore", ids.front()}).size();
    };
    EXPECT_EQ(stores_of("out_attr1_xy"), 1u);
    EXPECT_EQ(stores_of("out_attr1_z"), 1u);
    EXPECT_EQ(stores_of("out_attr1_w"), 1u);
}

TEST(EmitStageFraming, DepthConversionOnlyWithoutNativeRange) {
    for (const bool native : {false, true}) {
        FramedProgram p{Stage::VertexB};
        p.b.runtime_info.remap_depth = true;
        p.b.profile.has_native_ndc = native;
        const std::string text = p.Emit();
        // The body is empty and remap_depth is on in both runs, so an OpCompositeInsert can only
        // come from the framing, and has_native_ndc alone decides.
        EXPECT_EQ(Has(text, "OpCompositeInsert"), !native) << text;
    }
}

TEST(EmitStageFraming, AlphaTestDiscardsByItsFunction) {
    // Builds a fresh program for each case, because Emit can't be repeated on one.
    const auto kills = [](std::optional<Shader::CompareFunction> function, bool has_color) {
        FramedProgram p{Stage::Fragment};
        p.b.runtime_info.alpha_compare = function;
        p.b.runtime_info.alpha_ref = 0.5f;
        p.b.program.info.writes_frag_color[0] = has_color;
        return CountOps(p.Emit(), "OpKill");
    };
    EXPECT_EQ(kills(Shader::CompareFunction::Never, true), 1u);
    EXPECT_EQ(kills(Shader::CompareFunction::GreaterThanEqual, true), 1u);
    EXPECT_EQ(kills(Shader::CompareFunction::Always, true), 0u);
    // Without colour output 0 there is no alpha to compare, so even a set function discards
    // nothing.
    EXPECT_EQ(kills(Shader::CompareFunction::Less, false), 0u);
    EXPECT_EQ(kills(std::nullopt, true), 0u);
    FramedProgram bad{Stage::Fragment};
    bad.b.runtime_info.alpha_compare = static_cast<Shader::CompareFunction>(9);
    // Needed to reach the comparison at all; without a colour the test is skipped, as in the Less
    // case.
    bad.b.program.info.writes_frag_color[0] = true;
    EXPECT_EQ(bad.Failure(), "Comparison function 9");
}

TEST(EmitStageFraming, GeometryStreams) {
    FramedProgram p{Stage::Geometry};
    p.b.profile.has_geometry_streams = true;
    // Emitting a vertex leaves the outputs undefined, so the size has to be stored again for the
    // next one.
    p.b.runtime_info.point_size_override = 2.0f;
    p.Op(Opcode::EmitVertex, {Value{2u}});
    p.Op(Opcode::EndPrimitive, {Value{2u}});
    const std::string text = p.Emit();
    // The stream operand is the id of a constant, not a literal, so the id holding 2 is looked up
    // first.
    const std::string two = U32Constant(text, 2);
    EXPECT_EQ(Instructions(text, {"OpEmitStreamVertex", two}).size(), 1u) << text;
    EXPECT_EQ(Instructions(text, {"OpEndStreamPrimitive", two}).size(), 1u) << text;
    // The point size at the start and again after the vertex.
    EXPECT_EQ(CountOps(text, "OpStore"), 2u) << text;

    // The profile keeps its default here, and then even stream 0 is refused.
    FramedProgram without{Stage::Geometry};
    without.Op(Opcode::EmitVertex, {Value{0u}});
    EXPECT_EQ(without.Failure(), "Geometry streams is not implemented");
}

}  // namespace
}  // namespace ShaderTest
