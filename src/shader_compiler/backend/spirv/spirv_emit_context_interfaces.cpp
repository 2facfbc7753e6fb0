// The emit context's stage interface: built-in and generic inputs, built-in,
// generic, patch and fragment outputs. Every one of these variables is
// listed on the entry point, whatever the SPIR-V version.
#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "shader_compiler/backend/spirv/spirv_emit_context.h"
#include "shader_compiler/exception.h"

namespace Shader::Backend::SPIRV {

namespace {

// The union of two attribute sets.
VaryingState Union(const VaryingState& a, const VaryingState& b) {
    VaryingState result;
    result.mask = a.mask | b.mask;
    return result;
}

}  // namespace

// The geometry stage sizes its input arrays with this count, so it must equal what the declared
// input primitive delivers, adjacent vertices included. A value outside the enumeration throws
// instead of producing an array of a wrong length.
u32 NumVertices(InputTopology topology) {
    switch (topology) {
    case InputTopology::Points:
        return 1;
    case InputTopology::Lines:
        return 2;
    case InputTopology::LinesAdjacency:
        return 4;
    case InputTopology::Triangles:
        return 3;
    case InputTopology::TrianglesAdjacency:
        return 6;
    }
    throw InvalidArgument("Invalid input topology {}", static_cast<u32>(topology));
}

// Serves both generic inputs and fragment colour outputs, always with four components. Disabled
// throws, so callers have to skip disabled attributes first, as DefineGenericInput does.
Id GetAttributeType(EmitContext& ctx, AttributeType type) {
    switch (type) {
    case AttributeType::Float:
        return ctx.F32[4];
    case AttributeType::SignedInt:
        return ctx.TypeVector(ctx.TypeInt(32, true), 4);
    case AttributeType::UnsignedInt:
        return ctx.U32[4];
    case AttributeType::SignedScaled:
        // Without host support for scaled formats the variable is declared as integers, and the
        // conversion to float moves to the load. DefineGenericInput picks its load operation from
        // the same profile flag, and the two must agree.
        return ctx.profile.has_scaled_attributes ? ctx.F32[4] : ctx.TypeVector(ctx.TypeInt(32, true), 4);
    case AttributeType::UnsignedScaled:
        return ctx.profile.has_scaled_attributes ? ctx.F32[4] : ctx.U32[4];
    case AttributeType::Disabled:
        break;
    }
    throw InvalidArgument("Invalid attribute type {}", static_cast<u32>(type));
}

// The subgroup capabilities come with has_subgroup_vote, so a stage without
// it takes the single-lane path too.
bool EmitContext::HasWarpSubgroups() const {
    constexpr u32 warp_size = 32;
    // The mask has one bit per stage, at the position given by the stage's enum value, so a stage
    // with value 4 is tested by bit 4.
    const bool stage_bit = ((profile.subgroup_stage_mask >> static_cast<u32>(stage)) & 1) != 0;
    // A minimum size of 0 is accepted like a sufficient one. A minimum of 16 is refused, since a
    // subgroup could then hold fewer than the 32 lanes of a warp.
    return stage_bit && profile.has_subgroup_vote &&
           (profile.min_subgroup_size == 0 || profile.min_subgroup_size >= warp_size);
}

// Common end point of DefineInput and DefineOutput. A variable created without passing through
// here would be absent from interface_ids and so from the entry point's list.
Id EmitContext::DefineVariable(Id type, std::optional<spv::BuiltIn> builtin, spv::StorageClass storage_class,
                               std::optional<Id> initializer) {
    const Id pointer = TypePointer(storage_class, type);
    const Id variable = AddGlobalVariable(pointer, storage_class, initializer);
    if (builtin) {
        Decorate(variable, spv::Decoration::BuiltIn, *builtin);
    }
    interface_ids.push_back(variable);
    return variable;
}

Id EmitContext::DefineInput(Id type, bool per_invocation, std::optional<spv::BuiltIn> builtin) {
    // Stages that see several vertices at once get an array with one element per vertex. The flag
    // is ignored in other stages, so callers may set it for any per-vertex input without checking
    // the stage.
    if (per_invocation) {
        switch (stage) {
        case Stage::TessellationControl:
        case Stage::TessellationEval:
            // A fixed upper bound, independent of the patch size in use. The actual number of
            // vertices is what the PatchVertices input reports.
            type = TypeArray(type, Const(32u));
            break;
        case Stage::Geometry:
            type = TypeArray(type, Const(NumVertices(pipeline_info.geometry_input)));
            break;
        default:
            break;
        }
    }
    return DefineVariable(type, builtin, spv::StorageClass::Input);
}

Id EmitContext::DefineOutput(Id type, std::optional<u32> invocations, std::optional<spv::BuiltIn> builtin,
                             std::optional<Id> initializer) {
    // Callers pass the invocation count in every stage, but only tessellation control has one
    // output element per invocation. Per-patch outputs must not be wrapped this way and go to
    // DefineVariable directly.
    if (invocations && stage == Stage::TessellationControl) {
        type = TypeArray(type, Const(*invocations));
        // The per-vertex initializer does not fit the array; outputs start
        // undefined there, as the stage writes them per invocation anyway.
        initializer = std::nullopt;
    }
    return DefineVariable(type, builtin, spv::StorageClass::Output, initializer);
}

// Both halves are driven by the program's usage info, and what it does not need is left undeclared
// with a null id. Inputs come first, and they fill patch_vars in the evaluation stage where
// outputs fill it in the control stage.
void EmitContext::DefineInterfaces(const IR::Program& program) {
    DefineInputs(program);
    DefineOutputs(program);
}

void EmitContext::DefineInputs(const IR::Program& program) {
    const Info& info = program.info;
    // Passthrough attributes count as loads: the program may never read them, yet they need an
    // input variable to carry the decoration.
    const VaryingState loads = Union(info.attribute_loads, info.attribute_passthrough);
    const bool fragment = stage == Stage::Fragment;
    // Integer inputs cannot be interpolated, and a fragment stage must declare them Flat. In other
    // stages the variable is returned undecorated.
    const auto flat_in_fragment = [&](Id variable) {
        if (fragment) {
            Decorate(variable, spv::Decoration::Flat);
        }
        return variable;
    };
    if (info.uses_workgroup_id) {
        in_workgroup_id = DefineInput(U32[3], false, spv::BuiltIn::WorkgroupId);
    }
    if (info.uses_local_invocation_id) {
        in_local_invocation_id = DefineInput(U32[3], false, spv::BuiltIn::LocalInvocationId);
    }
    // The tessellation control stage indexes its per-vertex outputs by the
    // invocation id, so it always has the input.
    if (info.uses_invocation_id || stage == Stage::TessellationControl) {
        in_invocation_id = DefineInput(U32[1], false, spv::BuiltIn::InvocationId);
    }
    // The built-in exists only in the two tessellation stages, so other stages using the
    // invocation info get no variable for it.
    if (info.uses_invocation_info &&
        (stage == Stage::TessellationControl || stage == Stage::TessellationEval)) {
        in_patch_vertices = DefineInput(U32[1], false, spv::BuiltIn::PatchVertices);
    }
    if (info.uses_sample_id) {
        in_sample_id = flat_in_fragment(DefineInput(U32[1], false, spv::BuiltIn::SampleId));
    }
    if (info.uses_is_helper_invocation) {
        in_helper_invocation = DefineInput(U1, false, spv::BuiltIn::HelperInvocation);
    }
    const bool stage_has_subgroups = HasWarpSubgroups();
    if (info.uses_subgroup_mask && stage_has_subgroups) {
        // The mask built-ins need the ballot capability.
        AddCapability(spv::Capability::GroupNonUniformBallot);
        // The order fixes the meaning of in_lane_mask: equal, less, less or equal, greater,
        // greater or equal at 0 to 4. Code that indexes the array depends on it.
        const std::array builtins{spv::BuiltIn::SubgroupEqMask, spv::BuiltIn::SubgroupLtMask,
                                  spv::BuiltIn::SubgroupLeMask, spv::BuiltIn::SubgroupGtMask,
                                  spv::BuiltIn::SubgroupGeMask};
        for (size_t index = 0; index < builtins.size(); ++index) {
            in_lane_mask[index] = flat_in_fragment(DefineInput(U32[4], false, builtins[index]));
        }
    }
    // Votes and masks need the lane number only where a subgroup can be wider than a warp. There
    // it tells which group of 32 the invocation belongs to: lane 40 is in the second, as 40 / 32 =
    // 1.
    if (stage_has_subgroups &&
        (info.uses_fswizzle_add || info.uses_lane_id || info.uses_shuffles ||
         (profile.subgroup_wider_than_warp && (info.uses_subgroup_vote || info.uses_subgroup_mask)))) {
        AddCapability(spv::Capability::GroupNonUniform);
        in_subgroup_lane = flat_in_fragment(DefineInput(U32[1], false, spv::BuiltIn::SubgroupLocalInvocationId));
    }
    // These are plain constants, so they are made even where the subgroup path is unavailable.
    // Read by position, the two vectors give the factor pairs (-1, -1), (1, -1), (-1, 1) and (0,
    // -1).
    if (info.uses_fswizzle_add) {
        const Id minus_one = Constant(F32[1], -1.0f);
        const Id one = Constant(F32[1], 1.0f);
        swizzle_add_factors_a = ConstantComposite(F32[4], minus_one, one, minus_one, c_f32_zero);
        swizzle_add_factors_b = ConstantComposite(F32[4], minus_one, minus_one, one, minus_one);
    }
    if (loads[IR::Attribute::PrimitiveId]) {
        // A fragment reading the primitive id needs the geometry capability.
        if (fragment) {
            AddCapability(spv::Capability::Geometry);
        }
        in_primitive_id = flat_in_fragment(DefineInput(U32[1], false, spv::BuiltIn::PrimitiveId));
    }
    if (loads[IR::Attribute::Layer]) {
        AddCapability(spv::Capability::Geometry);
        var_layer = DefineInput(U32[1], false, spv::BuiltIn::Layer);
        Decorate(var_layer, spv::Decoration::Flat);
    }
    if (AnyPosition(loads)) {
        // Some hosts take the position only as a member of a block. The fragment stage is
        // excluded, because its position is the FragCoord built-in, a plain vector.
        if (!fragment && profile.position_input_as_block) {
            const Id block = TypeStruct(F32[4]);
            MemberDecorate(block, 0, spv::Decoration::BuiltIn, spv::BuiltIn::Position);
            Decorate(block, spv::Decoration::Block);
            // No built-in is passed, as the decoration already sits on the struct member. The flag
            // set next records that a load needs the extra member index.
            in_position = DefineInput(block, true);
            in_position_block = true;
        } else {
            in_position = DefineInput(F32[4], true, fragment ? spv::BuiltIn::FragCoord : spv::BuiltIn::Position);
            if (profile.has_geometry_passthrough && AnyPosition(info.attribute_passthrough)) {
                Decorate(in_position, spv::Decoration::PassthroughNV);
            }
        }
    }
    // In Vulkan InstanceIndex includes the base instance, so a zero-based id takes both inputs:
    // with a base of 10 the third instance has index 12, and 12 - 10 = 2. The else branch keeps
    // the base from being declared twice.
    if (loads[IR::Attribute::InstanceId]) {
        in_instance_index = DefineInput(U32[1], true, spv::BuiltIn::InstanceIndex);
        in_base_instance = DefineInput(U32[1], false, spv::BuiltIn::BaseInstance);
    } else if (loads[IR::Attribute::BaseInstance]) {
        in_base_instance = DefineInput(U32[1], false, spv::BuiltIn::BaseInstance);
    }
    // VertexIndex likewise includes the base vertex, so the pair is declared together.
    if (loads[IR::Attribute::VertexId]) {
        in_vertex_index = DefineInput(U32[1], true, spv::BuiltIn::VertexIndex);
        in_base_vertex = DefineInput(U32[1], false, spv::BuiltIn::BaseVertex);
    } else if (loads[IR::Attribute::BaseVertex]) {
        in_base_vertex = DefineInput(U32[1], false, spv::BuiltIn::BaseVertex);
    }
    if (loads[IR::Attribute::DrawID]) {
        in_draw_index = DefineInput(U32[1], false, spv::BuiltIn::DrawIndex);
    }
    // BaseInstance, BaseVertex and DrawIndex need the draw parameters.
    if (in_base_instance.value != 0 || in_base_vertex.value != 0 || in_draw_index.value != 0) {
        AddExtension("SPV_KHR_shader_draw_parameters");
        AddCapability(spv::Capability::DrawParameters);
    }
    if (loads[IR::Attribute::FrontFace]) {
        in_front_facing = DefineInput(U1, false, spv::BuiltIn::FrontFacing);
    }
    // One vector holds both coordinates, so reading either of them declares the whole input.
    if (loads[IR::Attribute::PointSpriteS] || loads[IR::Attribute::PointSpriteT]) {
        in_point_coord = DefineInput(F32[2], false, spv::BuiltIn::PointCoord);
    }
    if (loads[IR::Attribute::TessellationEvaluationPointU] || loads[IR::Attribute::TessellationEvaluationPointV]) {
        in_tess_coord = DefineInput(F32[3], false, spv::BuiltIn::TessCoord);
    }
    for (size_t index = 0; index < IR::NUM_GENERICS; ++index) {
        DefineGenericInput(info, index);
    }
    // Patch inputs hold one value for the whole patch, hence no per-vertex array. Their locations
    // use the same index as the control stage's patch outputs, which is how the two stages match
    // up.
    if (stage == Stage::TessellationEval) {
        for (size_t index = 0; index < info.used_generic_patches.size(); ++index) {
            if (!info.used_generic_patches[index]) {
                continue;
            }
            const Id variable = DefineInput(F32[4], false);
            Decorate(variable, spv::Decoration::Patch);
            Decorate(variable, spv::Decoration::Location, static_cast<u32>(index));
            patch_vars[index] = variable;
        }
    }
}

void EmitContext::DefineGenericInput(const Info& info, size_t index) {
    const VaryingState loads = Union(info.attribute_loads, info.attribute_passthrough);
    const AttributeType type = pipeline_info.generic_in_types[index];
    // An attribute that the previous stage does not write gets no variable, even if this program
    // loads it. Its in_generic_vars entry then keeps its initial state, so loads must be prepared
    // for that.
    if (!pipeline_info.upstream_outputs.Generic(index) || !loads.Generic(index) || type == AttributeType::Disabled) {
        return;
    }
    const Id variable = DefineInput(GetAttributeType(*this, type), true);
    Decorate(variable, spv::Decoration::Location, static_cast<u32>(index));
    Name(variable, fmt::format("in_attr{}", index));
    GenericInputVar& input = in_generic_vars[index];
    const bool scaled_as_float = profile.has_scaled_attributes;
    // Each record holds the variable, the pointer type and type of one component, and the step
    // that turns a loaded component into a float. Both must fit the type chosen by
    // GetAttributeType, or the access chain would be invalid.
    switch (type) {
    case AttributeType::Float:
        input = {variable, ptr_in_f32, F32[1], GenericInputVar::LoadOp::None};
        break;
    case AttributeType::SignedInt:
        // A bit cast keeps the integer's pattern, so the program sees the raw bits. The scaled
        // types instead need the numeric value: integer 5 has to become 5.0, which is why their
        // fallback converts.
        input = {variable, ptr_in_s32, S32[1], GenericInputVar::LoadOp::Bitcast};
        break;
    case AttributeType::UnsignedInt:
        input = {variable, ptr_in_u32, U32[1], GenericInputVar::LoadOp::Bitcast};
        break;
    case AttributeType::SignedScaled:
        input = scaled_as_float ? GenericInputVar{variable, ptr_in_f32, F32[1], GenericInputVar::LoadOp::None}
                                : GenericInputVar{variable, ptr_in_s32, S32[1], GenericInputVar::LoadOp::SToF};
        break;
    case AttributeType::UnsignedScaled:
        input = scaled_as_float ? GenericInputVar{variable, ptr_in_f32, F32[1], GenericInputVar::LoadOp::None}
                                : GenericInputVar{variable, ptr_in_u32, U32[1], GenericInputVar::LoadOp::UToF};
        break;
    // Not reached, since disabled attributes returned at the top. The case keeps the switch
    // complete.
    case AttributeType::Disabled:
        break;
    }
    if (profile.has_geometry_passthrough && info.attribute_passthrough.Generic(index)) {
        Decorate(variable, spv::Decoration::PassthroughNV);
    }
    if (stage != Stage::Fragment) {
        return;
    }
    const InterpolationMode mode = info.interpolation[index];
    // Integer types must be Flat whatever mode the program asks for, so they are tested before the
    // mode. An attribute that meets neither condition keeps SPIR-V's default, perspective-correct
    // interpolation.
    if (type == AttributeType::SignedInt || type == AttributeType::UnsignedInt || mode == InterpolationMode::Flat) {
        Decorate(variable, spv::Decoration::Flat);
    } else if (mode == InterpolationMode::NoPerspective) {
        Decorate(variable, spv::Decoration::NoPerspective);
    }
}

void EmitContext::DefineOutputs(const IR::Program& program) {
    const Info& info = program.info;
    const VaryingState& stores = info.attribute_stores;
    const u32 invocations = program.invocations;
    const bool fragment = stage == Stage::Fragment;
    // The position is declared without a store when depth is remapped, and always for VertexB.
    if (pipeline_info.remap_depth || AnyPosition(stores) || stage == Stage::VertexB) {
        out_position = DefineOutput(F32[4], invocations, spv::BuiltIn::Position);
    }
    if (stores[IR::Attribute::PointSize] || pipeline_info.point_size_override) {
        if (fragment) {
            throw NotImplementedException("Storing PointSize in fragment stage");
        }
        // Tessellation stages need their own capability for the point size.
        if (stage == Stage::TessellationControl || stage == Stage::TessellationEval) {
            AddCapability(spv::Capability::TessellationPointSize);
        }
        out_point_size = DefineOutput(F32[1], invocations, spv::BuiltIn::PointSize);
    }
    if (AnyClipDistance(stores)) {
        if (fragment) {
            throw NotImplementedException("Storing ClipDistance in fragment stage");
        }
        if (profile.max_clip_distances != 0) {
            // The array has at most eight entries and fewer when the host allows fewer, so a limit
            // of 6 gives six elements. With a limit of 0 no output is declared at all.
            const u32 count = std::min(profile.max_clip_distances, 8u);
            const Id type = TypeArray(F32[1], Const(count));
            const std::vector<Id> zeros(count, c_f32_zero);
            AddCapability(spv::Capability::ClipDistance);
            // Zero is a distance that clips nothing, since only negative distances cut a primitive
            // away. Elements the program never stores are therefore harmless wherever the
            // initializer is kept.
            out_clip_distance =
                DefineOutput(type, invocations, spv::BuiltIn::ClipDistance, ConstantComposite(type, zeros));
        }
    }
    // Outside the geometry stage, writing the layer takes an extra host feature. Without it no
    // variable is declared.
    if (stores[IR::Attribute::Layer] && (profile.has_viewport_index_layer || stage == Stage::Geometry)) {
        if (fragment) {
            throw NotImplementedException("Storing Layer in fragment stage");
        }
        var_layer = DefineOutput(U32[1], invocations, spv::BuiltIn::Layer);
    }
    // Without multi-viewport support the stores are dropped, and a declared
    // ViewportIndex output would need the capability the host lacks.
    if (stores[IR::Attribute::ViewportIndex] && (profile.has_viewport_index_layer || stage == Stage::Geometry)) {
        if (fragment) {
            throw NotImplementedException("Storing ViewportIndex in fragment stage");
        }
        if (profile.has_multi_viewport) {
            out_viewport_index = DefineOutput(U32[1], invocations, spv::BuiltIn::ViewportIndex);
        }
    }
    if (stores[IR::Attribute::ViewportMask] && profile.has_viewport_mask) {
        // The built-in is defined as an array of words, so a single mask still needs an array of
        // length one. It skips DefineOutput and is therefore never wrapped per invocation.
        out_viewport_mask =
            DefineVariable(TypeArray(U32[1], Const(1u)), spv::BuiltIn::ViewportMaskNV, spv::StorageClass::Output);
    }
    for (size_t index = 0; index < IR::NUM_GENERICS; ++index) {
        if (stores.Generic(index)) {
            DefineGenericOutput(index, invocations);
        }
    }
    if (stage == Stage::TessellationControl) {
        if (info.writes_tess_level_outer) {
            // The lengths 4 and 2 are those of the built-ins and apply to every patch domain,
            // including those that use fewer levels.
            out_tess_outer = DefineVariable(TypeArray(F32[1], Const(4u)), spv::BuiltIn::TessLevelOuter,
                                            spv::StorageClass::Output);
            Decorate(out_tess_outer, spv::Decoration::Patch);
        }
        if (info.writes_tess_level_inner) {
            out_tess_inner = DefineVariable(TypeArray(F32[1], Const(2u)), spv::BuiltIn::TessLevelInner,
                                            spv::StorageClass::Output);
            Decorate(out_tess_inner, spv::Decoration::Patch);
        }
        for (size_t index = 0; index < info.used_generic_patches.size(); ++index) {
            if (!info.used_generic_patches[index]) {
                continue;
            }
            // A patch output exists once per patch. DefineOutput would turn it into a
            // per-invocation array in this stage, so the variable is made directly.
            const Id variable = DefineVariable(F32[4], std::nullopt, spv::StorageClass::Output);
            Decorate(variable, spv::Decoration::Patch);
            Decorate(variable, spv::Decoration::Location, static_cast<u32>(index));
            patch_vars[index] = variable;
        }
    }
    if (fragment) {
        DefineFragmentOutputs(info);
    }
}

void EmitContext::DefineGenericOutput(size_t index, u32 invocations) {
    static constexpr std::string_view swizzle = "xyzw";
    const u32 location = static_cast<u32>(index);
    u32 element = 0;
    // Splits the attribute's four components into one or more variables, because transform
    // feedback decorations apply to a whole variable. If a record covers two components from x and
    // none starts at z, the first round declares xy and the second declares zw at component 2.
    while (element < 4) {
        u32 num_components = 4 - element;
        const TransformFeedbackVarying* xfb = nullptr;
        const size_t attribute = static_cast<size_t>(IR::GenericAttribute(index, element));
        // The count is checked before the table is read. A record with zero components means no
        // capture, and the variable then takes all the components that are left.
        if (attribute < pipeline_info.feedback_varying_count &&
            pipeline_info.feedback_varyings[attribute].components != 0) {
            xfb = &pipeline_info.feedback_varyings[attribute];
            // A record never reaches past component w.
            num_components = std::min(xfb->components, 4 - element);
        }
        const Id type = num_components == 1 ? F32[1] : F32[num_components];
        const Id variable = DefineOutput(type, invocations);
        Decorate(variable, spv::Decoration::Location, location);
        // Component 0 is the default, so only later pieces say where in the location they start.
        // Without it they would overlap the first piece.
        if (element != 0) {
            Decorate(variable, spv::Decoration::Component, element);
        }
        if (xfb) {
            Decorate(variable, spv::Decoration::XfbBuffer, xfb->buffer);
            Decorate(variable, spv::Decoration::XfbStride, xfb->stride);
            Decorate(variable, spv::Decoration::Offset, xfb->offset);
            // Only a geometry shader can emit to several vertex streams, and stream 0 is what an
            // undecorated output uses.
            if (stage == Stage::Geometry && xfb->stream != 0) {
                Decorate(variable, spv::Decoration::Stream, xfb->stream);
            }
        }
        if (element != 0 || num_components <= 3) {
            Name(variable, fmt::format("out_attr{}_{}", index, swizzle.substr(element, num_components)));
        } else {
            Name(variable, fmt::format("out_attr{}", index));
        }
        // Every component records its variable, that variable's first component and its width.
        // With a zw piece, w maps to {variable, 2, 2}, so its index inside the variable is 3 - 2 =
        // 1. The width tells a scalar, which takes no index, from a vector.
        for (u32 component = element; component < element + num_components; ++component) {
            out_generic_vars[index][component] = {variable, element, num_components};
        }
        // num_components is at least 1 here, as records with zero components were ignored above,
        // so the loop always advances and ends at exactly 4.
        element += num_components;
    }
}

void EmitContext::DefineFragmentOutputs(const Info& info) {
    const bool dual_source = pipeline_info.dual_source;
    for (u32 index = 0; index < 8; ++index) {
        // Dual-source blending uses both of the first two slots, so they are declared even if the
        // program writes just one. Slots from 2 up still depend on what is written.
        const bool dual_slot = dual_source && index < 2;
        if (!dual_slot && !info.writes_frag_color[index]) {
            continue;
        }
        const Id type = GetAttributeType(*this, pipeline_info.frag_output_types[index]);
        const Id variable = DefineVariable(type, std::nullopt, spv::StorageClass::Output);
        if (dual_slot) {
            // The two blend sources share location 0 and differ only in Index: slot 0 is the first
            // source and slot 1 the second. Without dual source, slot 1 is an ordinary colour at
            // location 1.
            Decorate(variable, spv::Decoration::Location, 0u);
            Decorate(variable, spv::Decoration::Index, index);
            Name(variable, index == 0 ? "frag_color0" : "frag_color0_secondary");
        } else {
            Decorate(variable, spv::Decoration::Location, index);
            Name(variable, fmt::format("frag_color{}", index));
        }
        out_frag_color[index] = variable;
    }
    if (info.writes_frag_depth) {
        out_frag_depth = DefineVariable(F32[1], spv::BuiltIn::FragDepth, spv::StorageClass::Output);
    }
    if (info.writes_sample_mask) {
        // SampleMask is an array of 32-bit words, and a single word covers up to 32 samples.
        out_sample_mask =
            DefineVariable(TypeArray(U32[1], Const(1u)), spv::BuiltIn::SampleMask, spv::StorageClass::Output);
    }
}

}  // namespace Shader::Backend::SPIRV
