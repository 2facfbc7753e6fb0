// Programs of the vertex, tessellation, geometry and fragment stages that
// read and write attributes, patches, fragment outputs and system values:
// each module passes spirv-val for SPIR-V 1.3, 1.4 and 1.6, and its
// declarations follow the interface rules.
#include <gtest/gtest.h>

#include <initializer_list>

#include "kernel_builder.h"
#include "shader_compiler/exception.h"
#include "spirv_text.h"

namespace ShaderTest {
namespace {

using Shader::IR::Attribute;
using Shader::IR::Patch;
using Shader::Stage;

// The major version sits in bits 16 to 23 and the minor in bits 8 to 15, so 0x10400 is 1.4.
constexpr std::initializer_list<u32> kVersions{0x10300, 0x10400, 0x10600};

// A one-block program of a stage; loads and stores mark the attribute sets.
struct StageProgram {
    // Must stay declared before block, whose initialiser calls b.NewBlock().
    ProgramBuilder b;
    Shader::IR::Block* block;

    StageProgram(Stage stage, u32 version) : b{stage, version}, block{b.NewBlock()} {
        b.program.invocations = 1;
        b.profile.max_clip_distances = 8;
    }

    // Appends to the block in call order and marks nothing in program.info. Tests that use it
    // directly for attributes, patches or fragment outputs set the matching info fields
    // themselves.
    Value Op(Opcode op, std::initializer_list<Value> args, u32 flags = 0) {
        return Value{&*block->PrependNewInst(block->end(), op, args, flags)};
    }

    // The mark and the instruction belong together: the mark drives the declaration of the input,
    // the instruction reads it. The vertex argument selects the element in stages whose inputs are
    // arrays over vertices.
    Value Load(Attribute attribute, u32 vertex = 0) {
        b.program.info.attribute_loads.Set(attribute);
        return Op(Opcode::GetAttribute, {Value{attribute}, Value{vertex}});
    }

    // A generic input the previous stage writes, of the given type.
    Value LoadGeneric(u32 index, u32 component, Shader::AttributeType type, u32 vertex = 0) {
        // A generic needs to be known as an upstream output as well as marked as loaded. The type
        // is kept per generic, not per component, so a second call with the same index and another
        // type replaces the first one for the whole vector.
        b.runtime_info.upstream_outputs.Set(Shader::IR::GenericAttribute(index, component));
        b.runtime_info.generic_in_types[index] = type;
        return Load(Shader::IR::GenericAttribute(index, component), vertex);
    }

    // Callers turn integer results into floats with BitCastF32U32 before passing them in, as the
    // tests do for VertexId and InvocationInfo.
    void Store(Attribute attribute, Value value) {
        b.program.info.attribute_stores.Set(attribute);
        Op(Opcode::SetAttribute, {Value{attribute}, value, Value{0u}});
    }

    // Adds the block and its return each time, so it may run only once per program. Tests that
    // expect emission to fail add both by hand and call b.Emit() directly, which skips validation
    // and disassembly.
    std::string Emit() {
        b.AddBlock(block);
        b.AddReturn();
        const std::vector<u32> words = b.Emit();
        EXPECT_TRUE(PassesValidator(words, b.TargetEnv()));
        return Disassembly(words);
    }
};

TEST(EmitStageInterface, VertexProgramsValidate) {
    for (const u32 version : kVersions) {
        StageProgram p{Stage::VertexB, version};
        // Layer and ViewportIndex are written below from a vertex program, which SPIR-V allows
        // only with capabilities beyond those of a geometry program.
        p.b.profile.has_viewport_index_layer = true;
        p.b.profile.has_multi_viewport = true;
        const Value x = p.LoadGeneric(0, 0, Shader::AttributeType::Float);
        // Reaches the last component of generic 31, while the three loads together cover a float,
        // a scaled and an integer input type.
        const Value w = p.LoadGeneric(31, 3, Shader::AttributeType::UnsignedScaled);
        const Value i = p.LoadGeneric(1, 2, Shader::AttributeType::SignedInt);
        const Value instance = p.Load(Attribute::InstanceId);
        const Value vertex = p.Op(Opcode::GetAttributeU32, {Value{Attribute::VertexId}, Value{0u}});
        // GetAttributeU32 went in through Op, which leaves the sets alone, so VertexId is marked
        // by hand. Doing it after the instruction is fine, because the sets are only read at
        // emission.
        p.b.program.info.attribute_loads.Set(Attribute::VertexId);
        const Value base = p.Load(Attribute::BaseVertex);
        const Value draw = p.Load(Attribute::DrawID);
        p.Store(Attribute::PositionX, x);
        p.Store(Attribute::PositionW, w);
        p.Store(Shader::IR::GenericAttribute(0, 1), i);
        p.Store(Shader::IR::GenericAttribute(31, 3), instance);
        p.Store(Attribute::ClipDistance0, base);
        p.Store(Attribute::PointSize, draw);
        p.Store(Attribute::Layer, p.Op(Opcode::BitCastF32U32, {vertex}));
        p.Store(Attribute::ViewportIndex, x);
        SCOPED_TRACE(version);
        const std::string text = p.Emit();
        // BaseVertex and DrawID are the built-ins that call for this capability; the ClipDistance
        // one below follows from the store to ClipDistance0.
        EXPECT_TRUE(Has(text, "OpCapability DrawParameters")) << text;
        EXPECT_TRUE(Has(text, "OpCapability ClipDistance")) << text;
        EXPECT_TRUE(Has(text, "OpDecorate %" ) && Has(text, "BuiltIn BaseVertex")) << text;
        // Only component 3 is used, yet the generic is declared once under its plain name.
        // Component suffixes appear only when transform feedback splits an output.
        EXPECT_EQ(IdsNamed(text, "in_attr31").size(), 1u);
        EXPECT_EQ(IdsNamed(text, "out_attr31").size(), 1u);
    }
}

TEST(EmitStageInterface, TessellationProgramsValidate) {
    for (const u32 version : kVersions) {
        StageProgram control{Stage::TessellationControl, version};
        // Replaces the single invocation set by the constructor; in a control program this is also
        // the number of output vertices.
        control.b.program.invocations = 4;
        Shader::Info& info = control.b.program.info;
        // SetPatch goes through Op, so the outer levels, the inner levels and generic patch 0 have
        // to be flagged here before emission.
        info.writes_tess_level_outer = info.writes_tess_level_inner = true;
        info.used_generic_patches[0] = true;
        info.uses_invocation_info = true;
        // Reads vertex 2 of the input patch, and the generic below reads vertex 1, so both loads
        // index the per-vertex input arrays with something other than 0.
        const Value position = control.Load(Attribute::PositionY, 2);
        const Value generic = control.LoadGeneric(3, 0, Shader::AttributeType::Float, 1);
        control.Store(Attribute::PositionX, position);
        control.Store(Shader::IR::GenericAttribute(5, 2), generic);
        // Runs through the tessellation levels and on to patch 6, so one program exercises every
        // flag set above.
        for (u64 level = 0; level <= 6; ++level) {
            control.Op(Opcode::SetPatch, {Value{static_cast<Patch>(level)}, position});
        }
        const Value vertices = control.Op(Opcode::InvocationInfo, {});
        control.Store(Shader::IR::GenericAttribute(5, 3), control.Op(Opcode::BitCastF32U32, {vertices}));
        SCOPED_TRACE(version);
        const std::string control_text = control.Emit();
        // A control program writes its per-vertex outputs at its own invocation index, so the two
        // stores need InvocationId even though the body never asks for it.
        EXPECT_TRUE(Has(control_text, "BuiltIn InvocationId")) << control_text;
        // Comes from InvocationInfo: the size of the input patch is not known at emission and has
        // to be read from the built-in.
        EXPECT_TRUE(Has(control_text, "BuiltIn PatchVertices")) << control_text;

        StageProgram evaluation{Stage::TessellationEval, version};
        evaluation.b.program.info.used_generic_patches[0] = true;
        const Value u = evaluation.Load(Attribute::TessellationEvaluationPointU);
        // Patch 7 belongs to generic patch 0, flagged above. A lower one such as 2 is refused by
        // GetPatch, as AttributeFailuresNameTheirCase shows.
        const Value patch = evaluation.Op(Opcode::GetPatch, {Value{static_cast<Patch>(7)}});
        evaluation.Store(Attribute::PositionX, u);
        evaluation.Store(Attribute::PositionY, patch);
        // The text is dropped because validation inside Emit is the whole check for this stage.
        evaluation.Emit();
    }
}

TEST(EmitStageInterface, GeometryProgramsValidateForEveryInputTopology) {
    for (const u32 version : kVersions) {
        for (u32 topology = 0; topology <= 4; ++topology) {
            StageProgram p{Stage::Geometry, version};
            p.b.runtime_info.geometry_input = static_cast<Shader::InputTopology>(topology);
            p.b.program.output_topology = Shader::OutputTopology::TriangleStrip;
            p.b.program.output_vertices = 3;
            p.b.program.info.uses_invocation_info = true;
            // Topology 0 has a single input vertex, so only index 0 exists there. The others have
            // at least two, which lets index 1 test real array access.
            const Value position = p.Load(Attribute::PositionZ, topology == 0 ? 0 : 1);
            const Value generic = p.LoadGeneric(0, 1, Shader::AttributeType::UnsignedInt, 0);
            p.Store(Attribute::PositionZ, position);
            p.Store(Attribute::Layer, generic);
            const Value info = p.Op(Opcode::InvocationInfo, {});
            p.Store(Shader::IR::GenericAttribute(1, 0), p.Op(Opcode::BitCastF32U32, {info}));
            SCOPED_TRACE(topology);
            const std::string text = p.Emit();
            // Triangles have 3 vertices: InvocationInfo is 3 << 16.
            if (topology == 3) {
                // The input topology fixes the vertex count, so it appears as a constant: 3 << 16
                // is 196608. U32Constant gives an empty id when the module has no such constant.
                EXPECT_FALSE(U32Constant(text, 3u << 16).empty()) << text;
            }
        }
    }
}

TEST(EmitStageInterface, FragmentProgramsValidate) {
    for (const u32 version : kVersions) {
        for (const bool dual_source : {false, true}) {
            StageProgram p{Stage::Fragment, version};
            Shader::Info& info = p.b.program.info;
            p.b.runtime_info.dual_source = dual_source;
            p.b.runtime_info.remap_depth = true;
            // Outputs 1 and 2 are integer vectors while the values written below are floats, so
            // each store has to convert to the component type or validation fails.
            p.b.runtime_info.frag_output_types[1] = Shader::AttributeType::UnsignedInt;
            p.b.runtime_info.frag_output_types[2] = Shader::AttributeType::SignedInt;
            // Op does not set these flags, and SetFragColor to an output without one throws "is
            // not declared".
            info.writes_frag_color[1] = info.writes_frag_color[2] = true;
            info.writes_frag_depth = info.writes_sample_mask = true;
            info.interpolation[0] = Shader::InterpolationMode::Flat;
            info.interpolation[1] = Shader::InterpolationMode::NoPerspective;
            const Value x = p.Load(Attribute::PositionX);
            const Value flat = p.LoadGeneric(0, 0, Shader::AttributeType::Float);
            const Value no_perspective = p.LoadGeneric(1, 3, Shader::AttributeType::Float);
            const Value primitive = p.Load(Attribute::PrimitiveId);
            const Value face = p.Load(Attribute::FrontFace);
            const Value sprite = p.Load(Attribute::PointSpriteT);
            // Layer, like PrimitiveId above, is a built-in a fragment program may read only with
            // an extra capability, which is why Geometry is expected below.
            const Value layer = p.Load(Attribute::Layer);
            p.Op(Opcode::SetFragColor, {Value{1u}, Value{0u}, x});
            // Writes only component 3 of output 2, while the calls around it fill all four
            // components of output 1, so both partial and full writes are covered.
            p.Op(Opcode::SetFragColor, {Value{2u}, Value{3u}, flat});
            p.Op(Opcode::SetFragColor, {Value{1u}, Value{1u}, primitive});
            p.Op(Opcode::SetFragColor, {Value{1u}, Value{2u}, face});
            p.Op(Opcode::SetFragColor, {Value{1u}, Value{3u}, layer});
            p.Op(Opcode::SetFragDepth, {no_perspective});
            // The mask is an integer, so the bits of the float are reinterpreted rather than
            // converted.
            p.Op(Opcode::SetSampleMask, {p.Op(Opcode::BitCastU32F32, {sprite})});
            SCOPED_TRACE(dual_source);
            const std::string text = p.Emit();
            EXPECT_TRUE(Has(text, "OpCapability Geometry")) << text;
            EXPECT_TRUE(Has(text, "OpExtInst %") && Has(text, "Fma")) << text;
            // The second output depends on dual_source alone: it is expected even though
            // writes_frag_color[0] is never set here.
            EXPECT_EQ(IdsNamed(text, "frag_color0_secondary").size(), dual_source ? 1u : 0u);
            const std::vector<std::string> flat_inputs = IdsNamed(text, "in_attr0");
            // ASSERT rather than EXPECT, because the next line indexes element 0 and must not run
            // on an empty vector.
            ASSERT_EQ(flat_inputs.size(), 1u);
            EXPECT_EQ(Instructions(text, {"OpDecorate", flat_inputs[0], "Flat"}).size(), 1u);
            const std::vector<std::string> smooth = IdsNamed(text, "in_attr1");
            ASSERT_EQ(smooth.size(), 1u);
            EXPECT_EQ(Instructions(text, {"OpDecorate", smooth[0], "NoPerspective"}).size(), 1u);
        }
    }
}

// Transform feedback splits generic 2 into x and yzw at one location.
TEST(EmitStageInterface, TransformFeedbackSplitsGenericOutputs) {
    StageProgram p{Stage::VertexB, 0x10400};
    p.b.runtime_info.feedback_varying_count = 256;
    p.b.runtime_info.feedback_varyings[static_cast<size_t>(Shader::IR::GenericAttribute(2, 0))] = {0, 0, 16, 0, 1};
    // Starts at byte 4 with 3 components, so it covers bytes 4 to 15 right after x. The offset and
    // the first component are checked in the decorations below.
    p.b.runtime_info.feedback_varyings[static_cast<size_t>(Shader::IR::GenericAttribute(2, 1))] = {0, 0, 16, 4, 3};
    p.Store(Shader::IR::GenericAttribute(2, 0), Value{1.0f});
    // Component 2 has no table entry of its own; it falls in the part starting at component 1,
    // where it is element 2 - 1 = 1.
    p.Store(Shader::IR::GenericAttribute(2, 2), Value{2.0f});
    const std::string text = p.Emit();
    const std::vector<std::string> x = IdsNamed(text, "out_attr2_x");
    const std::vector<std::string> yzw = IdsNamed(text, "out_attr2_yzw");
    ASSERT_EQ(x.size(), 1u);
    ASSERT_EQ(yzw.size(), 1u);
    // Both parts share location 2, which is valid only because the Component decoration keeps them
    // from overlapping.
    EXPECT_EQ(Instructions(text, {"OpDecorate", yzw[0], "Component", "1"}).size(), 1u);
    EXPECT_EQ(Instructions(text, {"OpDecorate", x[0], "Location", "2"}).size(), 1u);
    EXPECT_EQ(Instructions(text, {"OpDecorate", yzw[0], "Offset", "4"}).size(), 1u);
    // An indexed store cannot address a split generic.
    StageProgram indexed{Stage::VertexB, 0x10400};
    // Takes over the same split of generic 2, so the indexed store flag is what makes this program
    // fail.
    indexed.b.runtime_info = p.b.runtime_info;
    indexed.b.program.info.writes_indexed_attributes = true;
    // Marking is enough: the block stays empty, so the failure doesn't depend on a
    // SetAttributeIndexed instruction.
    indexed.b.program.info.attribute_stores.Set(Shader::IR::GenericAttribute(2, 0));
    indexed.b.AddBlock(indexed.block);
    indexed.b.AddReturn();
    // The outer macro checks the exception type and the inner catch its text. The catch has to
    // rethrow, or the macro would see no exception and fail.
    EXPECT_THROW(
        {
            try {
                (void)indexed.b.Emit();
            } catch (const Shader::NotImplementedException& e) {
                EXPECT_STREQ(e.what(), "Physical stores and transform feedbacks is not implemented");
                throw;
            }
        },
        Shader::NotImplementedException);
}

// Indexed attribute access: the load switches over the position and the
// generics read, the store over those written.
TEST(EmitStageInterface, IndexedAttributesValidateInEveryStage) {
    for (const Stage stage : {Stage::VertexB, Stage::TessellationControl, Stage::TessellationEval, Stage::Geometry}) {
        StageProgram p{stage, 0x10300};
        p.b.program.output_topology = Shader::OutputTopology::PointList;
        Shader::Info& info = p.b.program.info;
        info.reads_indexed_attributes = info.writes_indexed_attributes = true;
        // A vertex program has no position input.
        if (stage != Stage::VertexB) {
            info.attribute_loads.Set(Attribute::PositionX);
        }
        p.b.runtime_info.upstream_outputs.Set(Shader::IR::GenericAttribute(4, 0));
        // Marked by hand instead of through LoadGeneric, which would also add a direct load.
        // Generic 4 is then reachable only through the indexed one.
        info.attribute_loads.Set(Shader::IR::GenericAttribute(4, 0));
        info.attribute_stores.Set(Shader::IR::GenericAttribute(6, 0));
        info.attribute_stores.Set(Attribute::PositionY);
        info.attribute_stores.Set(Attribute::ClipDistance0);
        // The offset comes from an input, so its value is unknown at emission and the access has
        // to stay a switch. This load also puts generic 7 in the load set: in a vertex program the
        // indexed load can meet generics 4 and 7.
        const Value offset =
            p.Op(Opcode::BitCastU32F32, {p.LoadGeneric(7, 0, Shader::AttributeType::Float)});
        const Value loaded = p.Op(Opcode::GetAttributeIndexed, {offset, Value{1u}});
        p.Op(Opcode::SetAttributeIndexed, {offset, loaded, Value{0u}});
        SCOPED_TRACE(static_cast<u32>(stage));
        const std::string text = p.Emit();
        // One switch for the indexed load and one for the indexed store.
        EXPECT_EQ(Instructions(text, {"OpSwitch"}).size(), 2u) << text;
    }
}

TEST(EmitStageInterface, AttributeFailuresNameTheirCase) {
    // Emits a fragment program filled in by build and returns the exception text. Only emission is
    // inside the try, so an exception thrown by build itself reaches the test framework. The fixed
    // text for success makes a missing failure show up as a plain string mismatch.
    const auto message = [](auto&& build) -> std::string {
        StageProgram p{Stage::Fragment, 0x10300};
        build(p);
        p.b.AddBlock(p.block);
        p.b.AddReturn();
        try {
            (void)p.b.Emit();
        } catch (const Shader::Exception& e) {
            return e.what();
        }
        return "no failure";
    };
    EXPECT_EQ(message([](StageProgram& p) { p.Load(Attribute::FogCoordinate); }),
              "Read attribute FogCoordinate is not implemented");
    EXPECT_EQ(message([](StageProgram& p) {
                  // PositionX is not marked as loaded, so this failure comes from the instruction
                  // itself.
                  p.Op(Opcode::GetAttributeU32, {Value{Attribute::PositionX}, Value{0u}});
              }),
              "Read U32 attribute PositionX is not implemented");
    EXPECT_EQ(message([](StageProgram& p) { p.Op(Opcode::GetPatch, {Value{static_cast<Patch>(2)}}); }),
              "Non-generic patch load is not implemented");
    EXPECT_EQ(message([](StageProgram& p) {
                  // No instruction is added here: marking the store is enough, since the failure
                  // comes from the set of stored attributes.
                  p.b.program.info.attribute_stores.Set(Attribute::PointSize);
              }),
              "Storing PointSize in fragment stage is not implemented");
    // Colour outputs past 7 and undeclared ones fail as the compiler's own
    // exception, not as an out-of-range access.
    EXPECT_EQ(message([](StageProgram& p) { p.Op(Opcode::SetFragColor, {Value{9u}, Value{0u}, Value{1.0f}}); }),
              "Fragment colour output 9 is not declared");
    // Index 3 is in range, but its writes_frag_color flag is unset; 9 above has no slot at all.
    // Both must end in the same message.
    EXPECT_EQ(message([](StageProgram& p) { p.Op(Opcode::SetFragColor, {Value{3u}, Value{0u}, Value{1.0f}}); }),
              "Fragment colour output 3 is not declared");
}

}  // namespace
}  // namespace ShaderTest

namespace ShaderTest {
namespace {

// Emission consumes the program's flag pseudo-operations, so a second
// emission of one program is refused instead of producing a broken module.
TEST(EmitStageInterface, ASecondEmissionOfOneProgramIsRefused) {
    StageProgram p{Stage::Fragment, 0x10300};
    p.b.program.info.writes_frag_color[0] = true;
    const Value sum = p.Op(Opcode::IAdd32, {Value{1u}, Value{2u}});
    // The carry is tied to the addition and its result is not used. It is here to give the program
    // a flag pseudo-operation, which the first emission consumes.
    p.Op(Opcode::GetCarryFromOp, {sum});
    p.Op(Opcode::SetFragColor, {Value{0u}, Value{0u}, p.Op(Opcode::BitCastF32U32, {sum})});
    // The first emission must succeed and validate. The second goes straight to b.Emit(), because
    // the helper would add the block and return again and change the program.
    p.Emit();
    try {
        (void)p.b.Emit();
        // Reached only when nothing is thrown; without it the test would pass silently. An
        // exception of another type is not caught and also fails the test.
        ADD_FAILURE() << "emitted twice";
    } catch (const Shader::LogicError& e) {
        EXPECT_STREQ(e.what(), "Program was already emitted; translate it again for another module");
    }
}

}  // namespace
}  // namespace ShaderTest
