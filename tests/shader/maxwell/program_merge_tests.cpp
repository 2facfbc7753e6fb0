// Dual-vertex merging, the generated pass-through geometry program and the
// conversion of legacy varyings to generics, run in the IR interpreter where
// the result is a program.
#include <bit>
#include <string>

#include <gtest/gtest.h>

#include "ir_interpreter.h"
#include "maxwell_encoder.h"
#include "shader_compiler/frontend/ir/ir_emitter.h"
#include "shader_compiler/frontend/maxwell/translate_program.h"
#include "shader_compiler/ir_opt/passes.h"
#include "structured_builder.h"

namespace {
using namespace Shader;
using Shader::Maxwell::Test::MockEnvironment;
using Shader::Test::Interpreter;
using Shader::Test::StructuredBuilder;

// Matches by prefix, so a caller ends the prefix with a space where a longer number could follow:
// "SetAttribute 28 " counts events for attribute 28 with whatever operands come after it.
size_t Count(const std::vector<std::string>& events, const std::string& prefix) {
    size_t count{0};
    for (const std::string& event : events) {
        count += event.starts_with(prefix) ? 1 : 0;
    }
    return count;
}

TEST(DualVertexMerge, VertexAFallsIntoVertexB) {
    StructuredBuilder a;
    {
        // The attribute masks and the memory size are set by hand next to the instruction, and the
        // two programs get different values. The merged info then shows which program each part
        // came from.
        IR::IREmitter ir{a.Emit()};
        ir.WriteGlobal32(ir.Imm64(u64{0x10}), ir.Imm32(1U));
        a.program.info.attribute_loads.Set(IR::Attribute::Generic0X);
        a.program.local_memory_size = 0x40;
    }
    a.Return();
    StructuredBuilder b;
    {
        IR::IREmitter ir{b.Emit()};
        ir.Prologue();
        ir.WriteGlobal32(ir.Imm64(u64{0x14}), ir.Imm32(2U));
        b.program.info.attribute_stores.Set(IR::Attribute::PositionX);
        b.program.local_memory_size = 0x20;
    }
    b.Return();
    // The results are references, and the merged program is later compared with them by block
    // pointer. The merge reuses the blocks of both builders, so a and b have to outlive it.
    IR::Program& vertex_a{a.Finish()};
    vertex_a.stage = Stage::VertexA;
    IR::Program& vertex_b{b.Finish()};
    MockEnvironment env;
    const IR::Program merged{Maxwell::MergeDualVertexPrograms(vertex_a, vertex_b, env)};

    EXPECT_EQ(merged.stage, Stage::VertexB);
    // The merge takes the larger of 0x40 and 0x20, not the sum: the two halves run one after the
    // other and can use the same local memory.
    EXPECT_EQ(merged.local_memory_size, 0x40U);
    EXPECT_TRUE(merged.info.attribute_loads[IR::Attribute::Generic0X]);
    EXPECT_TRUE(merged.info.attribute_stores[IR::Attribute::PositionX]);
    size_t returns{0};
    for (const IR::AbstractSyntaxNode& node : merged.syntax_list) {
        returns += node.type == IR::AbstractSyntaxNode::Type::Return ? 1 : 0;
    }
    EXPECT_EQ(returns, 1U) << "only VertexB returns";
    // In post order the entry block comes last. The front therefore has to be the front of
    // VertexB, where the merged program leaves, and the back has to be the entry of VertexA, where
    // it starts.
    EXPECT_EQ(merged.post_order_blocks.front(), vertex_b.post_order_blocks.front());
    EXPECT_EQ(merged.post_order_blocks.back(), vertex_a.post_order_blocks.back());
    // Block orders were numbered for each program on its own, so the merged list needs one
    // numbering that matches the position of each block.
    for (size_t i = 0; i < merged.blocks.size(); ++i) {
        EXPECT_EQ(merged.blocks[i]->GetOrder(), i);
    }
    ASSERT_NO_THROW(Optimization::VerificationPass(merged));

    Interpreter interp{merged};
    interp.Run();
    // The store of VertexA comes first, and the one Epilogue comes after the store of VertexB. An
    // Epilogue between the stores would mean that the first half still ends the shader.
    const std::vector<std::string> expected{"WriteGlobal32 10 1", "WriteGlobal32 14 2",
                                            "Epilogue"};
    EXPECT_EQ(interp.events, expected);
}

// A source that wrote generic 0, the X of generic 1 (its emulated layer) and
// the position.
IR::Program LayerSource() {
    IR::Program source;
    // Attributes number their components one by one: the position is 28 to 31, generic 0 is 32 to
    // 35 and generic 1 starts at 36. The test below uses these numbers in its event prefixes.
    for (u64 c = 0; c < 4; ++c) {
        source.info.attribute_stores.Set(IR::GenericAttribute(0, c));
        source.info.attribute_stores.Set(static_cast<IR::Attribute>(28 + c));
    }
    source.info.attribute_stores.Set(IR::GenericAttribute(1));
    source.info.needs_layer_emulation = true;
    source.info.emulated_layer_attribute = IR::GenericAttribute(1);
    return source;
}

TEST(GeometryPassthrough, CopiesEveryVertexAndWritesTheLayer) {
    struct Case {
        OutputTopology topology;
        u32 vertices;
    };
    // The output topology decides how many input vertices are copied: one for a point, two for a
    // line and three for a triangle.
    for (const Case c : {Case{OutputTopology::PointList, 1}, Case{OutputTopology::LineStrip, 2},
                         Case{OutputTopology::TriangleStrip, 3}}) {
        ObjectPool<IR::Inst> inst_pool{256};
        ObjectPool<IR::Block> block_pool{4};
        IR::Program source{LayerSource()};
        const IR::Program program{Maxwell::GenerateGeometryPassthrough(
            inst_pool, block_pool, HostTranslateInfo{}, source, c.topology)};
        EXPECT_EQ(program.stage, Stage::Geometry);
        EXPECT_TRUE(program.is_geometry_passthrough);
        EXPECT_EQ(program.output_vertices, c.vertices);
        EXPECT_TRUE(program.info.attribute_stores[IR::Attribute::Layer]);
        EXPECT_FALSE(program.info.attribute_stores[IR::GenericAttribute(1)]);
        EXPECT_TRUE(program.info.attribute_loads[IR::GenericAttribute(1)]);
        ASSERT_NO_THROW(Optimization::VerificationPass(program));

        Interpreter interp{program};
        // Each input value names its own source, attribute * 10 + vertex, so a value that turns up
        // in an output tells which component of which vertex was read. All three vertices are
        // filled even when the topology reads fewer.
        for (u32 vertex = 0; vertex < 3; ++vertex) {
            for (u64 attribute = 28; attribute < 40; ++attribute) {
                interp.input_attributes[{attribute, vertex}] =
                    static_cast<u32>(attribute * 10 + vertex);
            }
        }
        interp.Run();
        const auto& events{interp.events};
        EXPECT_EQ(Count(events, "EmitVertex 0"), c.vertices);
        EXPECT_EQ(Count(events, "EndPrimitive 0"), 1U);
        // Generic 0 and the position: four components a vertex each.
        EXPECT_EQ(Count(events, "SetAttribute 32 "), c.vertices);
        EXPECT_EQ(Count(events, "SetAttribute 28 "), c.vertices);
        EXPECT_EQ(Count(events, "SetAttribute 36 "), 0U) << "generic 1 only held the layer";
        // Events print values in hexadecimal: 36 * 10 + 0 is 360, which is 168. The layer is
        // written again for each emitted vertex, and the value comes from vertex 0 each time, so
        // the whole primitive lands on one layer.
        EXPECT_EQ(Count(events, "SetAttribute 25 0 168"), c.vertices)
            << "the layer comes from generic 1 of vertex 0 (36 * 10)";
        const u32 last{c.vertices - 1};
        // The map keeps the last value written to an output, here component 35 (the W of generic
        // 0) of the last vertex. For a triangle that is 35 * 10 + 2 = 352.
        EXPECT_EQ(interp.output_attributes.at({35, 0}), 35 * 10 + last);
    }
}

// A program writing (or reading) one component of each given attribute.
struct LegacyProgram {
    StructuredBuilder b;
    IR::Program* program{};

    // Emits one access for each attribute in list order, so the n of Operand is the index into
    // this list. An input is read and then stored to Generic31W, which gives the read a use. The
    // info masks are filled by hand because the conversion consults them as well as the
    // instructions.
    LegacyProgram(std::initializer_list<IR::Attribute> attributes, bool outputs) {
        IR::IREmitter ir{b.Emit()};
        for (const IR::Attribute attribute : attributes) {
            if (outputs) {
                ir.SetAttribute(attribute, ir.Imm32(1.0f), ir.Imm32(0U));
                b.program.info.attribute_stores.Set(attribute);
            } else {
                ir.SetAttribute(IR::Attribute::Generic31W, ir.GetAttribute(attribute),
                                ir.Imm32(0U));
                b.program.info.attribute_loads.Set(attribute);
            }
        }
        b.Return();
        program = &b.Finish();
    }

    // The attribute operand of the n-th SetAttribute (outputs) or of the
    // n-th GetAttribute (inputs).
    IR::Attribute Operand(IR::Opcode op, size_t n) const {
        for (const IR::Inst& inst : *program->blocks.front()) {
            // The comparison order matters: n counts down only when the opcode matches, so other
            // instructions are not counted.
            if (inst.GetOpcode() == op && n-- == 0) {
                return inst.Arg(0).Attribute();
            }
        }
        // Reached when there are fewer than n + 1 matches. The tests expect generics, so this
        // value makes their comparison fail.
        return IR::Attribute::PrimitiveId;
    }
};

TEST(LegacyVaryings, OutputsTakeFreeGenericsAndInputsFollowThePreviousStage) {
    LegacyProgram vertex{{IR::Attribute::Generic0X, IR::GenericAttribute(1, 2),
                          IR::Attribute::ColorFrontDiffuseR, IR::Attribute::FixedFncTexture0S},
                         true};
    Maxwell::ConvertLegacyToGeneric(*vertex.program, RuntimeInfo{});
    const Info& out{vertex.program->info};
    // Generics 0 and 1 are in use. One written component, the Z of generic 1, is enough to make
    // the whole generic taken, so the colour moves to generic 2 and the texture coordinate to
    // generic 3.
    EXPECT_EQ(vertex.Operand(IR::Opcode::SetAttribute, 2), IR::GenericAttribute(2));
    EXPECT_EQ(vertex.Operand(IR::Opcode::SetAttribute, 3), IR::GenericAttribute(3));
    // The map holds two groups of four components, although the program writes just one component
    // of each. A later stage may read any component of a group, so its alpha must be found as
    // well.
    EXPECT_EQ(out.legacy_output_map.size(), 8U);
    EXPECT_EQ(out.legacy_output_map.at(IR::Attribute::ColorFrontDiffuseA),
              IR::GenericAttribute(2, 3));
    EXPECT_TRUE(out.attribute_stores[IR::GenericAttribute(3)]);
    EXPECT_TRUE(out.attribute_stores[IR::Attribute::FixedFncTexture0S]) << "legacy bits stay";

    // The fragment stage reads the texture coordinate first and has its own
    // generics free; it still reads where the vertex stage wrote.
    LegacyProgram fragment{{IR::Attribute::FixedFncTexture0S, IR::Attribute::ColorFrontDiffuseR},
                           false};
    // The stages agree through this map alone. Without it the fragment program would assign
    // generics by its own use, and its first read would no longer match generic 3 of the vertex
    // stage.
    RuntimeInfo runtime{};
    runtime.previous_stage_legacy_stores_mapping = out.legacy_output_map;
    runtime.upstream_outputs = out.attribute_stores;
    Maxwell::ConvertLegacyToGeneric(*fragment.program, runtime);
    EXPECT_EQ(fragment.Operand(IR::Opcode::GetAttribute, 0), IR::GenericAttribute(3));
    EXPECT_EQ(fragment.Operand(IR::Opcode::GetAttribute, 1), IR::GenericAttribute(2));
    EXPECT_TRUE(fragment.program->info.attribute_loads[IR::GenericAttribute(2)]);
    EXPECT_TRUE(fragment.program->info.legacy_output_map.empty()) << "inputs leave no map";
}

TEST(LegacyVaryings, FogTakesAWholeGenericAndProgramsWithoutLegacyStayUntouched) {
    LegacyProgram fog{{IR::Attribute::FogCoordinate}, true};
    Maxwell::ConvertLegacyToGeneric(*fog.program, RuntimeInfo{});
    // Unlike the colour and texture groups, which put four entries in the map, fog has a single
    // component and adds one entry.
    const std::map<IR::Attribute, IR::Attribute> expected{
        {IR::Attribute::FogCoordinate, IR::Attribute::Generic0X}};
    EXPECT_EQ(fog.program->info.legacy_output_map, expected);

    LegacyProgram plain{{IR::Attribute::Generic0X}, true};
    const std::string before{IR::DumpProgram(*plain.program)};
    Maxwell::ConvertLegacyToGeneric(*plain.program, RuntimeInfo{});
    EXPECT_EQ(IR::DumpProgram(*plain.program), before);
    EXPECT_TRUE(plain.program->info.legacy_output_map.empty());
}

TEST(LegacyVaryings, UnmappableVaryingsFailWithAMessage) {
    // Every generic written: no room for the colour.
    StructuredBuilder b;
    IR::IREmitter ir{b.Emit()};
    ir.SetAttribute(IR::Attribute::ColorFrontDiffuseR, ir.Imm32(1.0f), ir.Imm32(0U));
    b.Return();
    IR::Program& full{b.Finish()};
    // Components 32 to 159 are 128 attributes, or 32 generics of four. Setting the mask is enough
    // to use them up; no instruction has to write them.
    for (u64 attribute = 32; attribute <= 159; ++attribute) {
        full.info.attribute_stores.Set(static_cast<IR::Attribute>(attribute));
    }
    full.info.attribute_stores.Set(IR::Attribute::ColorFrontDiffuseR);
    try {
        Maxwell::ConvertLegacyToGeneric(full, RuntimeInfo{});
        // Reached when the conversion returns normally. An exception of another type passes the
        // handler and fails the test too.
        ADD_FAILURE() << "no error";
    } catch (const NotImplementedException& error) {
        EXPECT_STREQ(error.what(),
                     "Legacy varyings beyond the free generic attributes is not implemented");
    }

    // The previous stage's map holds the group only partly.
    LegacyProgram reader{{IR::Attribute::ColorFrontDiffuseR}, false};
    // The program reads only the red component, but the conversion looks up the whole group. Red
    // is found at generic 4, and green is the first one missing, which is why the message names
    // it.
    RuntimeInfo runtime{};
    runtime.previous_stage_legacy_stores_mapping = {
        {IR::Attribute::ColorFrontDiffuseR, IR::GenericAttribute(4)}};
    try {
        Maxwell::ConvertLegacyToGeneric(*reader.program, runtime);
        ADD_FAILURE() << "no error";
    } catch (const InvalidArgument& error) {
        EXPECT_STREQ(error.what(), "Legacy attribute ColorFrontDiffuseG has no generic attribute");
    }
}

} // namespace
