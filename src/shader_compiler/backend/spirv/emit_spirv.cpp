// The module driver (the main function, its structured control flow, the
// entry point, execution modes, float controls and program-dependent
// capabilities) and the instruction dispatch with the phi, alias and empty
// emitters.
#include "shader_compiler/backend/spirv/emit_spirv.h"

#include <cstddef>
#include <span>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>

#include <boost/container/small_vector.hpp>

#include "common/logging/log.h"
#include "common/settings.h"
#include "shader_compiler/backend/spirv/emit_spirv_instructions.h"
#include "shader_compiler/exception.h"

namespace Shader::Backend::SPIRV {

namespace {

// Back edges of one loop allowed in one invocation.
constexpr u32 kLoopSafetyIterations = 0x2000;

// Declared without a body, so a type that the specialization below does not match fails to
// compile.
template <typename>
struct FunctionTraits;

// Splits a function pointer type into its return and parameter types, from which Invoke works out
// at compile time how many IR arguments to fetch and how to convert each one.
template <typename Return, typename... Args>
struct FunctionTraits<Return (*)(Args...)> {
    using ReturnType = Return;
    using ArgTypes = std::tuple<Args...>;
    static constexpr size_t NUM_ARGS = sizeof...(Args);
};

// Converts one IR argument to what the emitter's parameter takes.
template <typename Param>
auto ConvertArg(EmitContext& ctx, const IR::Value& arg) {
    using Type = std::remove_cvref_t<Param>;
    // An Id parameter takes the SPIR-V id of the argument, whether that is an immediate or the
    // result of an earlier instruction. The branches after it hand over the raw IR value or an
    // immediate that the emitter reads while it generates code.
    if constexpr (std::is_same_v<Type, Id>) {
        return ctx.Def(arg);
    } else if constexpr (std::is_same_v<Type, IR::Value>) {
        return arg;
    } else if constexpr (std::is_same_v<Type, u32>) {
        return arg.U32();
    } else if constexpr (std::is_same_v<Type, IR::Attribute>) {
        return arg.Attribute();
    } else if constexpr (std::is_same_v<Type, IR::Patch>) {
        return arg.Patch();
    } else if constexpr (std::is_same_v<Type, IR::Reg>) {
        return arg.Reg();
    } else {
        // The condition depends on the template parameter, so it is checked only when this branch
        // is instantiated. No parameter has type void, so an emitter with an unsupported parameter
        // type stops the build here.
        static_assert(std::is_same_v<Type, void>, "emitter parameter type without a conversion");
    }
}

// Calls the emitter with the converted arguments (converted left to right,
// so constants are declared in argument order whatever the compiler) and
// stores a returned id as the instruction's definition.
template <auto func, bool pass_inst, size_t... I>
void Invoke(EmitContext& ctx, IR::Inst* inst, std::index_sequence<I...>) {
    using Traits = FunctionTraits<decltype(func)>;
    // Index of the first emitter parameter that comes from an IR argument: the context, and the
    // instruction if it is passed, stand before it. For an emitter taking (ctx, inst, Id, Id) it
    // is 2, so IR arguments 0 and 1 are converted for parameters 2 and 3.
    constexpr size_t first = pass_inst ? 2 : 1;
    // The braces matter: a braced initializer list is evaluated left to right, while the order of
    // ordinary function call arguments is unspecified. Converting directly inside the call could
    // number the ids differently from one compiler to another.
    std::tuple<decltype(ConvertArg<std::tuple_element_t<first + I, typename Traits::ArgTypes>>(
        ctx, inst->Arg(I)))...>
        args{ConvertArg<std::tuple_element_t<first + I, typename Traits::ArgTypes>>(ctx, inst->Arg(I))...};
    const auto call = [&](auto&&... converted) {
        if constexpr (pass_inst) {
            return func(ctx, inst, converted...);
        } else {
            return func(ctx, converted...);
        }
    };
    // A void emitter leaves the instruction without a definition, so nothing later may use its
    // result as an id.
    if constexpr (std::is_same_v<typename Traits::ReturnType, void>) {
        std::apply(call, args);
    } else {
        inst->SetDefinition<Id>(std::apply(call, args));
    }
}

template <auto func>
void Invoke(EmitContext& ctx, IR::Inst* inst) {
    using Traits = FunctionTraits<decltype(func)>;
    // An emitter that takes only the context is handled apart because it has no parameter 1, and
    // asking the tuple for that type would not compile.
    if constexpr (Traits::NUM_ARGS == 1) {
        Invoke<func, false>(ctx, inst, std::index_sequence<>{});
    } else {
        // Whether the emitter wants the instruction itself is read from its second parameter.
        // EmitPhi does and gets no converted arguments; EmitIdentity has an IR::Value there
        // instead and gets argument 0.
        constexpr bool pass_inst =
            std::is_same_v<std::tuple_element_t<1, typename Traits::ArgTypes>, IR::Inst*>;
        Invoke<func, pass_inst>(ctx, inst, std::make_index_sequence<Traits::NUM_ARGS - (pass_inst ? 2 : 1)>{});
    }
}

template <IR::Opcode op>
void EmitOpcode(EmitContext& ctx, IR::Inst* inst) {
    // The choice is made for each opcode at compile time, so an opcode without an emitter still
    // builds and fails only when a program that contains it is emitted.
    if constexpr (Emitter<op>::provided) {
        Invoke<Emitter<op>::function>(ctx, inst);
    } else {
        throw NotImplementedException("SPIR-V Instruction {}", IR::NameOf(op));
    }
}

// Gives the label id that EmitSPIRV stored on the block. It is meaningful only after the labels
// were assigned there, which happens before the walk because branches, merges and phis name blocks
// that come later.
Id Label(const IR::Block* block) {
    return block->Definition<Id>();
}

// A new Private counter whose decrement limits the back edges of one loop;
// the returned condition is false once the counter passed zero.
Id LoopSafetyCondition(EmitContext& ctx, Id condition) {
    // The counter is a global initialised once per invocation and not reset when the loop is
    // entered again. An inner loop therefore spends one budget over all its entries, not a new one
    // for each pass of the outer loop.
    const Id pointer_type = ctx.TypePointer(spv::StorageClass::Private, ctx.U32[1]);
    const Id counter = ctx.AddGlobalVariable(pointer_type, spv::StorageClass::Private, ctx.Const(kLoopSafetyIterations));
    // From SPIR-V 1.4 on, the entry point must list every global variable it uses, not only inputs
    // and outputs. EmitSPIRV reads this list after the walk, so counters added here are still
    // included.
    if (ctx.profile.spirv_version > 0x103FF) {
        ctx.interface_ids.push_back(counter);
    }
    const Id old_value = ctx.OpLoad(ctx.U32[1], counter);
    const Id new_value = ctx.OpISub(ctx.U32[1], old_value, ctx.Const(1u));
    ctx.OpStore(counter, new_value);
    // The comparison is signed because the decrement takes the unsigned counter from 0 to
    // 0xFFFFFFFF, which has to read as -1. Starting at 8192, the first check sees 8191, the 8192nd
    // sees 0 and still passes, and the next sees -1 and ends the loop.
    const Id in_budget = ctx.OpSGreaterThanEqual(ctx.U1, new_value, ctx.c_u32_zero);
    return ctx.OpLogicalAnd(ctx.U1, condition, in_budget);
}

// Walks the structured syntax list and writes the function body in one pass. SPIR-V wants each
// block to begin with a label and end with exactly one terminator; current_block is the block that
// still lacks its terminator, or null when the last node already wrote one.
void Traverse(EmitContext& ctx, IR::Program& program) {
    IR::Block* current_block{};
    for (const IR::AbstractSyntaxNode& node : program.syntax_list) {
        switch (node.type) {
        case IR::AbstractSyntaxNode::Type::Block: {
            IR::Block* const block = node.data.block;
            // Two block nodes in a row mean that the first simply falls through, which SPIR-V has
            // no notion of, so the jump is written out. After any other node there is no open
            // block and a branch here would be a second terminator.
            if (current_block) {
                ctx.OpBranch(Label(block));
            }
            current_block = block;
            ctx.AddLabel(Label(block));
            for (IR::Inst& inst : block->Instructions()) {
                EmitInst(ctx, &inst);
            }
            break;
        }
        case IR::AbstractSyntaxNode::Type::If:
            // The merge instruction must stand directly before the branch it describes. The false
            // side goes straight to the merge block, so an If node has a body but no else part.
            ctx.OpSelectionMerge(Label(node.data.if_node.merge), spv::SelectionControlMask::MaskNone);
            ctx.OpBranchConditional(ctx.Def(node.data.if_node.cond), Label(node.data.if_node.body),
                                    Label(node.data.if_node.merge));
            break;
        case IR::AbstractSyntaxNode::Type::EndIf:
            // No block is open when the body already ended in a Break, Return or similar node, and
            // then the jump to the merge block must be left out.
            if (current_block) {
                ctx.OpBranch(Label(node.data.end_if.merge));
            }
            break;
        case IR::AbstractSyntaxNode::Type::Loop:
            // Declares the block just emitted as the loop header and names its exit and continue
            // blocks; the branch then enters the body. The back edge itself is written by the
            // matching Repeat node.
            ctx.OpLoopMerge(Label(node.data.loop.merge), Label(node.data.loop.continue_block),
                            spv::LoopControlMask::MaskNone);
            ctx.OpBranch(Label(node.data.loop.body));
            break;
        case IR::AbstractSyntaxNode::Type::Repeat: {
            // The condition is resolved before the terminator, since the safety check adds a load,
            // a subtraction and a store that must still belong to this block. A true result
            // returns to the header, a false one leaves through the merge block.
            Id condition = ctx.Def(node.data.repeat.cond);
            if (!Settings::values.disable_shader_loop_safety_checks.GetValue()) {
                condition = LoopSafetyCondition(ctx, condition);
            }
            ctx.OpBranchConditional(condition, Label(node.data.repeat.loop_header), Label(node.data.repeat.merge));
            break;
        }
        // Leaves the loop when the condition holds and otherwise continues at the skip block. No
        // merge instruction is needed, as the target is the merge block that the loop header
        // declared.
        case IR::AbstractSyntaxNode::Type::Break:
            ctx.OpBranchConditional(ctx.Def(node.data.break_node.cond), Label(node.data.break_node.merge),
                                    Label(node.data.break_node.skip));
            break;
        case IR::AbstractSyntaxNode::Type::Return:
            ctx.OpReturn();
            break;
        case IR::AbstractSyntaxNode::Type::Unreachable:
            ctx.OpUnreachable();
            break;
        }
        // Each node other than a block has closed the open block by now, so the next block must
        // not get a fall-through branch from it.
        if (node.type != IR::AbstractSyntaxNode::Type::Block) {
            current_block = nullptr;
        }
    }
}

spv::ExecutionMode TessPrimitiveMode(TessPrimitive primitive) {
    switch (primitive) {
    case TessPrimitive::Isolines:
        return spv::ExecutionMode::Isolines;
    case TessPrimitive::Triangles:
        return spv::ExecutionMode::Triangles;
    case TessPrimitive::Quads:
        return spv::ExecutionMode::Quads;
    }
    // Reached only by a value outside the enumerators, as each of them returns above.
    throw InvalidArgument("Tessellation primitive {}", static_cast<u32>(primitive));
}

spv::ExecutionMode TessSpacingMode(TessSpacing spacing) {
    switch (spacing) {
    case TessSpacing::Equal:
        return spv::ExecutionMode::SpacingEqual;
    case TessSpacing::FractionalOdd:
        return spv::ExecutionMode::SpacingFractionalOdd;
    case TessSpacing::FractionalEven:
        return spv::ExecutionMode::SpacingFractionalEven;
    }
    throw InvalidArgument("Tessellation spacing {}", static_cast<u32>(spacing));
}

// Declares the input primitive from the pipeline state and the output primitive, vertex limit and
// invocation count from the program. The input side depends on the draw, so the same guest shader
// can need a different module for another input topology.
void DefineGeometryModes(EmitContext& ctx, const IR::Program& program, Id main) {
    ctx.AddCapability(spv::Capability::Geometry);
    if (ctx.profile.has_geometry_streams) {
        ctx.AddCapability(spv::Capability::GeometryStreams);
    }
    switch (ctx.pipeline_info.geometry_input) {
    case InputTopology::Points:
        ctx.AddExecutionMode(main, spv::ExecutionMode::InputPoints);
        break;
    case InputTopology::Lines:
        ctx.AddExecutionMode(main, spv::ExecutionMode::InputLines);
        break;
    case InputTopology::LinesAdjacency:
        ctx.AddExecutionMode(main, spv::ExecutionMode::InputLinesAdjacency);
        break;
    case InputTopology::Triangles:
        // SPIR-V has no separate input mode for plain triangles; geometry and tessellation stages
        // share this one.
        ctx.AddExecutionMode(main, spv::ExecutionMode::Triangles);
        break;
    case InputTopology::TrianglesAdjacency:
        ctx.AddExecutionMode(main, spv::ExecutionMode::InputTrianglesAdjacency);
        break;
    }
    switch (program.output_topology) {
    case OutputTopology::PointList:
        ctx.AddExecutionMode(main, spv::ExecutionMode::OutputPoints);
        break;
    case OutputTopology::LineStrip:
        ctx.AddExecutionMode(main, spv::ExecutionMode::OutputLineStrip);
        break;
    case OutputTopology::TriangleStrip:
        ctx.AddExecutionMode(main, spv::ExecutionMode::OutputTriangleStrip);
        break;
    }
    // Writing the point size from a geometry shader needs a capability of its own, so it is
    // requested only when the program stores that attribute.
    if (program.info.attribute_stores[IR::Attribute::PointSize]) {
        ctx.AddCapability(spv::Capability::GeometryPointSize);
    }
    ctx.AddExecutionMode(main, spv::ExecutionMode::OutputVertices, program.output_vertices);
    ctx.AddExecutionMode(main, spv::ExecutionMode::Invocations, program.invocations);
    if (program.is_geometry_passthrough) {
        if (ctx.profile.has_geometry_passthrough) {
            ctx.AddExtension("SPV_NV_geometry_shader_passthrough");
            ctx.AddCapability(spv::Capability::GeometryShaderPassthroughNV);
        } else {
            // Without host support the module is still built, only without the passthrough
            // capability.
            LOG_WARNING(Shader_SPIRV, "Geometry shader passthrough used with no support");
        }
    }
}

// Execution modes of the stage, then the entry point over the interface.
void DefineEntryPoint(EmitContext& ctx, const IR::Program& program, Id main, std::span<const Id> interfaces) {
    spv::ExecutionModel model{};
    switch (program.stage) {
    case Stage::VertexB:
        model = spv::ExecutionModel::Vertex;
        break;
    case Stage::TessellationControl:
        model = spv::ExecutionModel::TessellationControl;
        ctx.AddCapability(spv::Capability::Tessellation);
        // In a tessellation control shader each invocation produces one output control point, so
        // the invocation count is also the output patch size.
        ctx.AddExecutionMode(main, spv::ExecutionMode::OutputVertices, program.invocations);
        break;
    case Stage::TessellationEval:
        model = spv::ExecutionModel::TessellationEvaluation;
        ctx.AddCapability(spv::Capability::Tessellation);
        // Domain, spacing and winding come from the pipeline state, not from the program, so they
        // must be set in the runtime info before emission.
        ctx.AddExecutionMode(main, TessPrimitiveMode(ctx.pipeline_info.tess_domain));
        ctx.AddExecutionMode(main, TessSpacingMode(ctx.pipeline_info.tess_partitioning));
        ctx.AddExecutionMode(main, ctx.pipeline_info.tess_cw ? spv::ExecutionMode::VertexOrderCw
                                                             : spv::ExecutionMode::VertexOrderCcw);
        break;
    case Stage::Geometry:
        model = spv::ExecutionModel::Geometry;
        DefineGeometryModes(ctx, program, main);
        break;
    case Stage::Fragment:
        model = spv::ExecutionModel::Fragment;
        ctx.AddExecutionMode(main, spv::ExecutionMode::OriginUpperLeft);
        // The depth output takes effect only when this mode is declared, so it follows the
        // program's own use of it.
        if (program.info.writes_frag_depth) {
            ctx.AddExecutionMode(main, spv::ExecutionMode::DepthReplacing);
        }
        if (ctx.pipeline_info.early_fragment_tests) {
            ctx.AddExecutionMode(main, spv::ExecutionMode::EarlyFragmentTests);
        }
        break;
    case Stage::Compute: {
        model = spv::ExecutionModel::GLCompute;
        const auto& size = program.workgroup_size;
        ctx.AddExecutionMode(main, spv::ExecutionMode::LocalSize, size[0], size[1], size[2]);
        break;
    }
    // Stages without an execution model here stop the emission with an exception, so no partial
    // module is returned.
    default:
        throw NotImplementedException("Stage {}", static_cast<u32>(program.stage));
    }
    ctx.AddEntryPoint(model, main, "main", interfaces);
}

// Denormal modes of one width: flush, preserve, or neither when both are
// asked.
void SetupDenormControl(EmitContext& ctx, Id main, bool flush, bool preserve, bool host_flush,
                        bool host_preserve, u32 width, const char* conflict, const char* no_preserve) {
    // Conflicting requests declare nothing and leave the choice to the host. A flush the host
    // cannot do is dropped silently, while an unsupported preserve is logged. For example, width
    // 32 with only flush set and supported yields DenormFlushToZero 32.
    if (flush && preserve) {
        LOG_DEBUG(Shader_SPIRV, "{}", conflict);
    } else if (flush) {
        if (host_flush) {
            ctx.AddCapability(spv::Capability::DenormFlushToZero);
            ctx.AddExecutionMode(main, spv::ExecutionMode::DenormFlushToZero, width);
        }
    } else if (preserve) {
        if (host_preserve) {
            ctx.AddCapability(spv::Capability::DenormPreserve);
            ctx.AddExecutionMode(main, spv::ExecutionMode::DenormPreserve, width);
        } else {
            LOG_DEBUG(Shader_SPIRV, "{}", no_preserve);
        }
    }
}

void SetupSignedNanCapabilities(EmitContext& ctx, const Info& info, Id main) {
    const Profile& profile = ctx.profile;
    // This return covers all widths: a shader that uses 16-bit floats on such a host also gets no
    // 32-bit or 64-bit signed zero and NaN mode.
    if (profile.skip_fp16_float_controls && info.uses_fp16) {
        return;
    }
    if (info.uses_fp16 && profile.has_fp16_signed_zero_nan_preserve) {
        ctx.AddCapability(spv::Capability::SignedZeroInfNanPreserve);
        ctx.AddExecutionMode(main, spv::ExecutionMode::SignedZeroInfNanPreserve, 16u);
    }
    // Unlike the 16-bit and 64-bit modes, this one does not ask whether the program uses the
    // width; host support alone decides.
    if (profile.has_fp32_signed_zero_nan_preserve) {
        ctx.AddCapability(spv::Capability::SignedZeroInfNanPreserve);
        ctx.AddExecutionMode(main, spv::ExecutionMode::SignedZeroInfNanPreserve, 32u);
    }
    if (info.uses_fp64 && profile.has_fp64_signed_zero_nan_preserve) {
        ctx.AddCapability(spv::Capability::SignedZeroInfNanPreserve);
        ctx.AddExecutionMode(main, spv::ExecutionMode::SignedZeroInfNanPreserve, 64u);
    }
}

void SetupFloatControls(EmitContext& ctx, const Info& info, Id main) {
    const Profile& profile = ctx.profile;
    // Everything below relies on the extension, so without it no denormal, signed zero or NaN mode
    // may be declared.
    if (!profile.has_float_controls) {
        return;
    }
    ctx.AddExtension("SPV_KHR_float_controls");
    SetupDenormControl(ctx, main, info.uses_fp32_denorm_flush, info.uses_fp32_denorm_preserve,
                       profile.has_fp32_denorm_flush, profile.has_fp32_denorm_preserve, 32,
                       "Fp32 denorm flush and preserve on the same shader",
                       "Fp32 denorm preserve used in shader without host support");
    // 16-bit modes are declared only where the host lets them differ from the 32-bit ones, since
    // the two requests are made independently and may disagree.
    if (profile.has_separate_denorm_behavior && !profile.skip_fp16_float_controls) {
        SetupDenormControl(ctx, main, info.uses_fp16_denorm_flush, info.uses_fp16_denorm_preserve,
                           profile.has_fp16_denorm_flush, profile.has_fp16_denorm_preserve, 16,
                           "Fp16 denorm flush and preserve on the same shader",
                           "Fp16 denorm preserve used in shader without host support");
    }
    SetupSignedNanCapabilities(ctx, info, main);
}

// Turns the usage flags gathered in the program info into capabilities and extensions, because a
// module may only use features it declares. Where a profile flag is also tested, an unsupported
// feature is left undeclared without an error, so the emitters must avoid the matching
// instructions on such hosts.
void SetupCapabilities(EmitContext& ctx, const IR::Program& program, Id main) {
    const Profile& profile = ctx.profile;
    const Info& info = program.info;
    if (info.uses_sampled_image_1d) {
        ctx.AddCapability(spv::Capability::Sampled1D);
    }
    if (info.uses_storage_image_1d) {
        ctx.AddCapability(spv::Capability::Image1D);
    }
    if (info.uses_sparse_residency) {
        ctx.AddCapability(spv::Capability::SparseResidency);
    }
    if (info.uses_demote_to_helper && profile.has_demote_to_helper) {
        // Demotion is part of core SPIR-V from version 1.6 (0x10600), so only older modules name
        // the extension; the capability is needed either way.
        if (profile.spirv_version < 0x10600) {
            ctx.AddExtension("SPV_EXT_demote_to_helper_invocation");
        }
        ctx.AddCapability(spv::Capability::DemoteToHelperInvocation);
    }
    const VaryingState& stores = info.attribute_stores;
    if (stores[IR::Attribute::ViewportIndex] && profile.has_multi_viewport) {
        ctx.AddCapability(spv::Capability::MultiViewport);
    }
    if (stores[IR::Attribute::ViewportMask] && profile.has_viewport_mask) {
        ctx.AddExtension("SPV_NV_viewport_array2");
        ctx.AddCapability(spv::Capability::ShaderViewportMaskNV);
    }
    // Geometry shaders can write the layer and viewport index through their own capabilities.
    // Other stages need this extension, hence the stage test.
    if ((stores[IR::Attribute::Layer] || stores[IR::Attribute::ViewportIndex]) && profile.has_viewport_index_layer &&
        program.stage != Stage::Geometry) {
        ctx.AddExtension("SPV_EXT_shader_viewport_index_layer");
        ctx.AddCapability(spv::Capability::ShaderViewportIndexLayerEXT);
    }
    // Draw parameters give access to the base vertex and base instance of a draw, and loading
    // either attribute requests them.
    if (info.attribute_loads[IR::Attribute::InstanceId] || info.attribute_loads[IR::Attribute::VertexId]) {
        ctx.AddExtension("SPV_KHR_shader_draw_parameters");
        ctx.AddCapability(spv::Capability::DrawParameters);
    }
    const bool stage_has_subgroups = ctx.HasWarpSubgroups();
    // Any one of the three uses requests both the ballot and the shuffle capability. The vote
    // capability is left out when a host subgroup is wider than a warp, as a vote over the
    // subgroup would then also count invocations outside the warp.
    if ((info.uses_subgroup_vote || info.uses_lane_id || info.uses_shuffles) && stage_has_subgroups) {
        ctx.AddCapability(spv::Capability::GroupNonUniformBallot);
        ctx.AddCapability(spv::Capability::GroupNonUniformShuffle);
        if (!profile.subgroup_wider_than_warp) {
            ctx.AddCapability(spv::Capability::GroupNonUniformVote);
        }
    }
    if (info.uses_int64_atomics && profile.has_int64_atomics) {
        ctx.AddCapability(spv::Capability::Int64Atomics);
    }
    // Reads without a declared format depend on host support, while writes without one are
    // declared whenever the program uses them.
    if (info.uses_typeless_image_reads && profile.has_typeless_image_loads) {
        ctx.AddCapability(spv::Capability::StorageImageReadWithoutFormat);
    }
    if (info.uses_typeless_image_writes) {
        ctx.AddCapability(spv::Capability::StorageImageWriteWithoutFormat);
    }
    if (info.uses_image_buffers) {
        ctx.AddCapability(spv::Capability::ImageBuffer);
    }
    if (info.uses_sample_id) {
        ctx.AddCapability(spv::Capability::SampleRateShading);
    }
    if (info.uses_derivatives) {
        ctx.AddCapability(spv::Capability::DerivativeControl);
    }
    // These three are requested for every module, whether or not the program uses them.
    ctx.AddCapability(spv::Capability::ImageGatherExtended);
    ctx.AddCapability(spv::Capability::ImageQuery);
    ctx.AddCapability(spv::Capability::SampledBuffer);
    if (profile.has_descriptor_indexing) {
        // Descriptor indexing became core in SPIR-V 1.5 (0x10500), so the extension is named only
        // below that version.
        if (profile.spirv_version < 0x10500) {
            ctx.AddExtension("SPV_EXT_descriptor_indexing");
        }
        ctx.AddCapability(spv::Capability::ShaderNonUniform);
        ctx.AddCapability(spv::Capability::SampledImageArrayNonUniformIndexing);
    }
    if (ctx.pipeline_info.feedback_varying_count != 0) {
        ctx.AddCapability(spv::Capability::TransformFeedback);
        ctx.AddExecutionMode(main, spv::ExecutionMode::Xfb);
    }
}

// Phis stand at the head of their blocks, and the walk created them in block
// order, so this list is in the order of the deferred phis.
void PatchPhiNodes(EmitContext& ctx, IR::Program& program) {
    // Operands are filled in after the walk because a phi in a loop header can take a value that
    // is defined further down in the loop and had no id when the phi was emitted.
    std::vector<IR::Inst*> phis;
    for (IR::Block* const block : program.blocks) {
        for (IR::Inst& inst : block->Instructions()) {
            if (inst.GetOpcode() != IR::Opcode::Phi) {
                // Phis come first in a block, so the first other instruction ends the search.
                break;
            }
            phis.push_back(&inst);
        }
    }
    if (phis.empty()) {
        return;
    }
    // The callback receives only an operand index, so index 0 marks the start of the next phi.
    // Starting at the maximum makes the first increment wrap to 0; two phis with two operands each
    // give indices 0, 1, 0, 1 and cursors 0, 0, 1, 1.
    size_t cursor = std::numeric_limits<size_t>::max();
    ctx.PatchDeferredPhi([&](size_t index) {
        if (index == 0) {
            ++cursor;
        }
        return ctx.Def(phis[cursor]->Arg(index));
    });
}

}  // namespace

// The opcode list expands to one case per opcode, each returning from its own EmitOpcode
// instantiation. A new entry in the list is therefore dispatched without a change here, and the
// throw is reached only by a value outside the list.
void EmitInst(EmitContext& ctx, IR::Inst* inst) {
    switch (inst->GetOpcode()) {
#define OPCODE(name, ...)                                                                                    \
    case IR::Opcode::name:                                                                                   \
        return EmitOpcode<IR::Opcode::name>(ctx, inst);
#include "shader_compiler/frontend/ir/opcodes.inc"
#undef OPCODE
    }
    throw LogicError("Invalid opcode {}", static_cast<u32>(inst->GetOpcode()));
}

namespace {

// Emission writes ids into the program and consumes its flag
// pseudo-operations, so a program can be emitted once; a second emission
// would read stale ids and miss the consumed flags.
void RequireFreshProgram(const IR::Program& program) {
    for (const IR::Block* const block : program.blocks) {
        // EmitSPIRV gives each block a label, so a nonzero definition on any block shows that an
        // emission has already begun, even one that ended in an exception after the labels were
        // set.
        if (block->Definition<Id>().value != 0) {
            throw LogicError("Program was already emitted; translate it again for another module");
        }
    }
}

}  // namespace

// Builds one module from one program. Labels are assigned first, the walk then emits the body, and
// the steps after it use what the walk collected. The bindings record is passed on to the context,
// so stages of one pipeline must be emitted with the same record, one after another.
std::vector<u32> EmitSPIRV(const Profile& profile, const RuntimeInfo& runtime_info, IR::Program& program,
                           Bindings& bindings) {
    RequireFreshProgram(program);
    EmitContext ctx{profile, runtime_info, program, bindings};
    const Id main = ctx.OpFunction(ctx.t_void, spv::FunctionControlMask::MaskNone, ctx.TypeFunction(ctx.t_void));
    for (IR::Block* const block : program.blocks) {
        // Creates a label id for each block without placing it; Traverse places it when it reaches
        // the block. This lets a branch name a block that has not been emitted yet.
        block->SetDefinition<Id>(ctx.OpLabel());
    }
    Traverse(ctx, program);
    ctx.OpFunctionEnd();
    // Taken after the walk, since loop counters join the interface list while the body is being
    // emitted.
    const std::vector<Id> interfaces = ctx.interface_ids;
    DefineEntryPoint(ctx, program, main, interfaces);
    SetupFloatControls(ctx, program.info, main);
    SetupCapabilities(ctx, program, main);
    // Runs after the walk, when the values that phis refer to have their ids, and before assembly,
    // which needs the operands in place.
    PatchPhiNodes(ctx, program);
    return ctx.Assemble();
}

// Emits a phi with its predecessor labels but without its values, which PatchPhiNodes supplies
// later. Position counts: the label at one index belongs to the argument at the same index, so
// both must follow the instruction's own order.
Id EmitPhi(EmitContext& ctx, IR::Inst* inst) {
    const size_t num_args = inst->NumArgs();
    boost::container::small_vector<Id, 32> blocks;
    blocks.reserve(num_args);
    for (size_t index = 0; index < num_args; ++index) {
        blocks.push_back(Label(inst->PhiBlock(index)));
    }
    // The result type is kept in the instruction's flags, because the operands may not be emitted
    // yet and cannot be asked for theirs. Only U1 and 32-bit integers are accepted; other types
    // throw.
    const IR::Type type = inst->Flags<IR::Type>();
    Id result_type{};
    if (type == IR::Type::U1) {
        result_type = ctx.U1;
    } else if (type == IR::Type::U32) {
        result_type = ctx.U32[1];
    } else {
        throw NotImplementedException("Phi node type {}", type);
    }
    return ctx.DeferredOpPhi(result_type, std::span<const Id>(blocks.data(), blocks.size()));
}

// Emits nothing and, as it returns void, leaves the instruction without an id.
void EmitVoid(EmitContext&) {}

void EmitReference(EmitContext&) {}

// Adds no instruction: the result becomes another name for the id of its source. A zero id means
// the source has not been emitted yet, and unlike a phi an alias cannot be filled in later, so
// this throws.
Id EmitIdentity(EmitContext& ctx, const IR::Value& value) {
    const Id id = ctx.Def(value);
    if (id.value == 0) {
        throw NotImplementedException("Forward identity declaration");
    }
    return id;
}

// Gives a condition an instruction to refer to, with the same rule that its source must already be
// emitted.
Id EmitConditionRef(EmitContext& ctx, const IR::Value& value) {
    return EmitIdentity(ctx, value);
}

// Pseudo-operations are consumed by the emitter of the instruction they
// belong to; phi moves are removed by the passes.
void EmitPhiMove(EmitContext&) {
    // Throwing here abandons the whole module, so a leftover phi move cannot pass unnoticed into
    // the result.
    throw LogicError("Unreachable instruction");
}

void EmitGetZeroFromOp(EmitContext&) {
    throw LogicError("Unreachable instruction");
}

void EmitGetSignFromOp(EmitContext&) {
    throw LogicError("Unreachable instruction");
}

void EmitGetCarryFromOp(EmitContext&) {
    throw LogicError("Unreachable instruction");
}

void EmitGetOverflowFromOp(EmitContext&) {
    throw LogicError("Unreachable instruction");
}

void EmitGetSparseFromOp(EmitContext&) {
    throw LogicError("Unreachable instruction");
}

void EmitGetInBoundsFromOp(EmitContext&) {
    throw LogicError("Unreachable instruction");
}

}  // namespace Shader::Backend::SPIRV
