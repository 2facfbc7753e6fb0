// Attribute, patch and fragment-output accesses and system values. Inputs of
// the arrayed stages take the vertex before the component; outputs of the
// tessellation control stage are indexed by the invocation first.
#include <optional>
#include <utility>

#include "common/logging/log.h"
#include "shader_compiler/backend/spirv/emit_spirv_instructions.h"
#include "shader_compiler/exception.h"

namespace Shader::Backend::SPIRV {

namespace {

// Generic attributes are numbered in fours, one for each component, starting at Generic0X. The
// number Generic0X + 6 gives 6 / 4 = 1, the second vector. The subtraction is unsigned, so callers
// check IR::IsGeneric first; a smaller attribute would wrap to a huge index.
u32 GenericIndex(IR::Attribute attribute) {
    return static_cast<u32>((static_cast<u64>(attribute) - static_cast<u64>(IR::Attribute::Generic0X)) / 4);
}

// Works for generics and for the position alike, as long as the X component of each vector has a
// number divisible by 4.
u32 Component(IR::Attribute attribute) {
    return static_cast<u32>(static_cast<u64>(attribute) % 4);
}

// Both ends are included, and the test relies on the attributes in between being numbered in
// sequence.
bool Between(IR::Attribute attribute, IR::Attribute first, IR::Attribute last) {
    return attribute >= first && attribute <= last;
}

// An input element: (vertex, component) in arrayed stages, else (component).
Id AttrPointer(EmitContext& ctx, Id pointer_type, Id vertex, Id variable, Id component) {
    // Outside the arrayed stages the vertex is ignored, so callers may pass it along without
    // checking the stage.
    if (IsArrayedStage(ctx.stage)) {
        return ctx.OpAccessChain(pointer_type, variable, vertex, component);
    }
    return ctx.OpAccessChain(pointer_type, variable, component);
}

// Keeps the bits and does not convert the number: an integer 1 becomes the float whose bits are
// 0x00000001, not 1.0. The reader gets the integer back by another bitcast.
Id LoadAsFloat(EmitContext& ctx, Id variable) {
    return ctx.OpBitcast(ctx.F32[1], ctx.OpLoad(ctx.U32[1], variable));
}

// When the position sits inside a block, one more index, the zero, selects the block's first
// member. It comes after the vertex, because the blocks are what is arrayed.
Id PositionPointer(EmitContext& ctx, Id vertex, u32 component) {
    const Id index = ctx.Const(component);
    if (ctx.in_position_block) {
        return IsArrayedStage(ctx.stage)
                   ? ctx.OpAccessChain(ctx.ptr_in_f32, ctx.in_position, vertex, ctx.c_u32_zero, index)
                   : ctx.OpAccessChain(ctx.ptr_in_f32, ctx.in_position, ctx.c_u32_zero, index);
    }
    return AttrPointer(ctx, ctx.ptr_in_f32, vertex, ctx.in_position, index);
}

Id GetGeneric(EmitContext& ctx, IR::Attribute attribute, Id vertex) {
    const u32 component = Component(attribute);
    const GenericInputVar& input = ctx.in_generic_vars[GenericIndex(attribute)];
    if (input.id.value == 0) {
        // An input the previous stage does not write reads (0, 0, 0, 1).
        return ctx.Constant(ctx.F32[1], component == 3 ? 1.0f : 0.0f);
    }
    // The pointer and component types come from the input itself, since not every input need hold
    // floats. The load has to use the declared type, and only then is the value converted.
    const Id pointer = AttrPointer(ctx, input.pointer_type, vertex, input.id, ctx.Const(component));
    return ConvertGenericInput(ctx, input, ctx.OpLoad(input.component_type, pointer));
}

// The integer system values that GetAttributeU32 reads, or nothing.
std::optional<Id> IntegerSystemValue(EmitContext& ctx, IR::Attribute attribute) {
    // Shared by both getters: EmitGetAttributeU32 returns the integer as it is, while
    // EmitGetAttribute casts it to a float.
    switch (attribute) {
    case IR::Attribute::PrimitiveId:
        return ctx.OpLoad(ctx.U32[1], ctx.in_primitive_id);
    case IR::Attribute::InstanceId:
        // The host's instance index already includes the base instance, so it is taken off to
        // count from zero. With a base of 10, index 12 gives instance 2.
        return ctx.OpISub(ctx.U32[1], ctx.OpLoad(ctx.U32[1], ctx.in_instance_index),
                          ctx.OpLoad(ctx.U32[1], ctx.in_base_instance));
    case IR::Attribute::VertexId:
        return ctx.OpLoad(ctx.U32[1], ctx.in_vertex_index);
    case IR::Attribute::BaseInstance:
        return ctx.OpLoad(ctx.U32[1], ctx.in_base_instance);
    case IR::Attribute::BaseVertex:
        return ctx.OpLoad(ctx.U32[1], ctx.in_base_vertex);
    case IR::Attribute::DrawID:
        return ctx.OpLoad(ctx.U32[1], ctx.in_draw_index);
    default:
        return std::nullopt;
    }
}

// Where a store of the attribute goes: the pointer and the type to
// reinterpret the value as (none for a float), or nothing when it is dropped.
std::optional<std::pair<Id, Id>> OutputAttrPointer(EmitContext& ctx, IR::Attribute attribute) {
    // An id of zero stands for no cast; EmitSetAttribute tests for exactly that.
    const Id no_cast{};
    if (IR::IsGeneric(attribute)) {
        const u32 component = Component(attribute);
        // A generic output vector may be split over several variables, so each component looks up
        // the slice that holds it.
        const GenericOutputSlice& slice = ctx.out_generic_vars[GenericIndex(attribute)][component];
        if (slice.id.value == 0) {
            throw NotImplementedException("Storing attribute {} without an output", attribute);
        }
        // A slice of one component is a scalar, and indexing into it would be invalid. The empty
        // id asks for the variable itself.
        if (slice.num_components == 1) {
            return std::pair{ctx.OutputAccessChain(ctx.ptr_out_f32, slice.id, Id{}), no_cast};
        }
        // The index counts from the start of the slice and not of the vector: component 3 in a
        // slice that begins at 2 is element 1.
        const Id index = ctx.Const(component - slice.first_element);
        return std::pair{ctx.OutputAccessChain(ctx.ptr_out_f32, slice.id, index), no_cast};
    }
    if (Between(attribute, IR::Attribute::PositionX, IR::Attribute::PositionW)) {
        const Id index = ctx.Const(Component(attribute));
        return std::pair{ctx.OutputAccessChain(ctx.ptr_out_f32, ctx.out_position, index), no_cast};
    }
    if (Between(attribute, IR::Attribute::ClipDistance0, IR::Attribute::ClipDistance7)) {
        const u32 index =
            static_cast<u32>(static_cast<u64>(attribute) - static_cast<u64>(IR::Attribute::ClipDistance0));
        // Stores beyond the host's limit are dropped and do not fail the shader. With a limit of
        // 6, distances 0 to 5 are kept and 6 and 7 are ignored.
        if (index >= ctx.profile.max_clip_distances || ctx.out_clip_distance.value == 0) {
            LOG_WARNING(Shader, "Ignoring clip distance store {} >= {} supported", index,
                        ctx.profile.max_clip_distances);
            return std::nullopt;
        }
        return std::pair{ctx.OutputAccessChain(ctx.ptr_out_f32, ctx.out_clip_distance, ctx.Const(index)), no_cast};
    }
    // A geometry shader may write the layer and viewport index on any host; other stages need the
    // profile's support.
    const bool layer_output = ctx.profile.has_viewport_index_layer || ctx.stage == Stage::Geometry;
    switch (attribute) {
    case IR::Attribute::PointSize:
        return std::pair{ctx.OutputAccessChain(ctx.ptr_out_f32, ctx.out_point_size, Id{}), no_cast};
    case IR::Attribute::Layer:
        if (!layer_output || ctx.var_layer.value == 0) {
            return std::nullopt;
        }
        // The value arrives as a float that carries integer bits, so the U32 in the pair makes
        // EmitSetAttribute reinterpret it before the store.
        return std::pair{ctx.OutputAccessChain(ctx.ptr_out_u32, ctx.var_layer, Id{}), ctx.U32[1]};
    case IR::Attribute::ViewportIndex:
        if (!ctx.profile.has_multi_viewport) {
            LOG_WARNING(Shader, "Ignoring viewport index store on non-supporting driver");
            return std::nullopt;
        }
        if (!layer_output || ctx.out_viewport_index.value == 0) {
            return std::nullopt;
        }
        return std::pair{ctx.OutputAccessChain(ctx.ptr_out_u32, ctx.out_viewport_index, Id{}), ctx.U32[1]};
    case IR::Attribute::ViewportMask:
        if (!ctx.profile.has_viewport_mask || ctx.out_viewport_mask.value == 0) {
            return std::nullopt;
        }
        // The mask is an array, so its first element is addressed, here with a plain access chain.
        return std::pair{ctx.OpAccessChain(ctx.ptr_out_u32, ctx.out_viewport_mask, ctx.c_u32_zero), ctx.U32[1]};
    default:
        throw NotImplementedException("Storing attribute {}", attribute);
    }
}

}  // namespace

Id EmitGetAttribute(EmitContext& ctx, IR::Attribute attribute, Id vertex) {
    if (IR::IsGeneric(attribute)) {
        return GetGeneric(ctx, attribute, vertex);
    }
    // Without a declared position input this falls through to the switch, which has no case for
    // the position and throws.
    if (Between(attribute, IR::Attribute::PositionX, IR::Attribute::PositionW) && ctx.in_position.value != 0) {
        return ctx.OpLoad(ctx.F32[1], PositionPointer(ctx, vertex, Component(attribute)));
    }
    switch (attribute) {
    case IR::Attribute::PrimitiveId:
        return LoadAsFloat(ctx, ctx.in_primitive_id);
    case IR::Attribute::Layer:
        return LoadAsFloat(ctx, ctx.var_layer);
    case IR::Attribute::PointSpriteS:
    case IR::Attribute::PointSpriteT: {
        const u32 index = attribute == IR::Attribute::PointSpriteS ? 0 : 1;
        return ctx.OpLoad(ctx.F32[1], ctx.OpAccessChain(ctx.ptr_in_f32, ctx.in_point_coord, ctx.Const(index)));
    }
    case IR::Attribute::TessellationEvaluationPointU:
    case IR::Attribute::TessellationEvaluationPointV: {
        const u32 index = attribute == IR::Attribute::TessellationEvaluationPointU ? 0 : 1;
        return ctx.OpLoad(ctx.F32[1], ctx.OpAccessChain(ctx.ptr_in_f32, ctx.in_tess_coord, ctx.Const(index)));
    }
    // Yields a bit pattern and not a number: all ones for a front face and zero for a back face,
    // so that an integer view of the result works as a mask.
    case IR::Attribute::FrontFace:
        return ctx.OpSelect(ctx.F32[1], ctx.OpLoad(ctx.U1, ctx.in_front_facing),
                            ctx.Constant(ctx.F32[1], 0xFFFFFFFFu), ctx.c_f32_zero);
    case IR::Attribute::InstanceId:
    case IR::Attribute::VertexId:
    case IR::Attribute::BaseInstance:
    case IR::Attribute::BaseVertex:
    case IR::Attribute::DrawID:
        // The optional is read unchecked because IntegerSystemValue handles all five of these
        // cases. A case added here must be added there too.
        return ctx.OpBitcast(ctx.F32[1], *IntegerSystemValue(ctx, attribute));
    default:
        throw NotImplementedException("Read attribute {}", attribute);
    }
}

Id EmitGetAttributeU32(EmitContext& ctx, IR::Attribute attribute, Id) {
    if (const std::optional<Id> value = IntegerSystemValue(ctx, attribute)) {
        return *value;
    }
    throw NotImplementedException("Read U32 attribute {}", attribute);
}

void EmitSetAttribute(EmitContext& ctx, IR::Attribute attribute, Id value, Id) {
    // An empty result means the host cannot take the output, and then no store is emitted.
    // Attributes that are not handled at all throw inside the call.
    const std::optional<std::pair<Id, Id>> output = OutputAttrPointer(ctx, attribute);
    if (!output) {
        return;
    }
    const auto [pointer, cast_type] = *output;
    ctx.OpStore(pointer, cast_type.value != 0 ? ctx.OpBitcast(cast_type, value) : value);
}

Id EmitGetAttributeIndexed(EmitContext& ctx, Id offset, Id vertex) {
    // The function is declared with a vertex parameter only in arrayed stages, and the number of
    // arguments must match it.
    if (IsArrayedStage(ctx.stage)) {
        return ctx.OpFunctionCall(ctx.F32[1], ctx.proc_load_attribute_at, offset, vertex);
    }
    return ctx.OpFunctionCall(ctx.F32[1], ctx.proc_load_attribute_at, offset);
}

void EmitSetAttributeIndexed(EmitContext& ctx, Id offset, Id value, Id) {
    ctx.OpFunctionCall(ctx.t_void, ctx.proc_store_attribute_at, offset, value);
}

Id EmitGetPatch(EmitContext& ctx, IR::Patch patch) {
    if (!IR::IsGeneric(patch)) {
        throw NotImplementedException("Non-generic patch load");
    }
    // The control stage reads back patch values that it writes itself, so they are outputs there
    // and inputs elsewhere. The pointer's storage class has to match the variable's.
    const Id pointer_type = ctx.stage == Stage::TessellationControl ? ctx.ptr_out_f32 : ctx.ptr_in_f32;
    const Id variable = ctx.patch_vars.at(IR::GenericPatchIndex(patch));
    const Id element = ctx.Const(IR::GenericPatchElement(patch));
    return ctx.OpLoad(ctx.F32[1], ctx.OpAccessChain(pointer_type, variable, element));
}

void EmitSetPatch(EmitContext& ctx, IR::Patch patch, Id value) {
    Id pointer{};
    // Numbers 0 to 3 are the outer tessellation levels and 4 and 5 the inner ones, so 5 becomes
    // element 1 of the inner array. Anything else that is not generic is refused.
    const u64 number = static_cast<u64>(patch);
    if (IR::IsGeneric(patch)) {
        const Id variable = ctx.patch_vars.at(IR::GenericPatchIndex(patch));
        pointer = ctx.OpAccessChain(ctx.ptr_out_f32, variable, ctx.Const(IR::GenericPatchElement(patch)));
    } else if (number <= 3) {
        pointer = ctx.OpAccessChain(ctx.ptr_out_f32, ctx.out_tess_outer, ctx.Const(static_cast<u32>(number)));
    } else if (number <= 5) {
        pointer = ctx.OpAccessChain(ctx.ptr_out_f32, ctx.out_tess_inner, ctx.Const(static_cast<u32>(number - 4)));
    } else {
        throw NotImplementedException("Patch {}", patch);
    }
    ctx.OpStore(pointer, value);
}

void EmitSetFragColor(EmitContext& ctx, u32 index, u32 component, Id value) {
    if (index >= ctx.out_frag_color.size() || ctx.out_frag_color[index].value == 0) {
        throw InvalidArgument("Fragment colour output {} is not declared", index);
    }
    const Id variable = ctx.out_frag_color[index];
    const Id element = ctx.Const(component);
    // The variable has the type of the render target, while the value arrives as a float. For
    // integer targets its bits are reinterpreted, not converted, because the shader has already
    // put integer bits there.
    switch (ctx.pipeline_info.frag_output_types[index]) {
    case AttributeType::SignedInt: {
        const Id pointer_type = ctx.TypePointer(spv::StorageClass::Output, ctx.S32[1]);
        ctx.OpStore(ctx.OpAccessChain(pointer_type, variable, element), ctx.OpBitcast(ctx.S32[1], value));
        break;
    }
    case AttributeType::UnsignedInt:
        ctx.OpStore(ctx.OpAccessChain(ctx.ptr_out_u32, variable, element), ctx.OpBitcast(ctx.U32[1], value));
        break;
    default:
        ctx.OpStore(ctx.OpAccessChain(ctx.ptr_out_f32, variable, element), value);
        break;
    }
}

void EmitSetSampleMask(EmitContext& ctx, Id value) {
    // The mask is an array of 32-bit words, of which only the first is written, covering samples 0
    // to 31.
    ctx.OpStore(ctx.OpAccessChain(ctx.ptr_out_u32, ctx.out_sample_mask, ctx.c_u32_zero), value);
}

void EmitSetFragDepth(EmitContext& ctx, Id value) {
    // The remap is emitted only if the pipeline asks for it and the host cannot use the -1..1
    // range itself. It computes z * 0.5 + 0.5, so -1 becomes 0, 0 becomes 0.5 and 1 stays 1.
    if (ctx.pipeline_info.remap_depth && !ctx.profile.has_native_ndc) {
        // From the -1..1 convention to 0..1.
        const Id half = ctx.Constant(ctx.F32[1], 0.5f);
        value = ctx.OpFma(ctx.F32[1], value, half, half);
    }
    ctx.OpStore(ctx.out_frag_depth, value);
}

Id EmitWorkgroupId(EmitContext& ctx) {
    return ctx.OpLoad(ctx.U32[3], ctx.in_workgroup_id);
}

Id EmitLocalInvocationId(EmitContext& ctx) {
    return ctx.OpLoad(ctx.U32[3], ctx.in_local_invocation_id);
}

Id EmitInvocationId(EmitContext& ctx) {
    return ctx.OpLoad(ctx.U32[1], ctx.in_invocation_id);
}

Id EmitSampleId(EmitContext& ctx) {
    return ctx.OpLoad(ctx.U32[1], ctx.in_sample_id);
}

Id EmitIsHelperInvocation(EmitContext& ctx) {
    return ctx.OpLoad(ctx.U1, ctx.in_helper_invocation);
}

// The number of input vertices in bits 16 and up.
Id EmitInvocationInfo(EmitContext& ctx) {
    switch (ctx.stage) {
    case Stage::TessellationControl:
    case Stage::TessellationEval:
        // The patch size is only known when the shader runs, so the shift is emitted as code: 3
        // vertices give 0x00030000.
        return ctx.OpShiftLeftLogical(ctx.U32[1], ctx.OpLoad(ctx.U32[1], ctx.in_patch_vertices), ctx.Const(16u));
    case Stage::Geometry: {
        const u32 topology = static_cast<u32>(ctx.pipeline_info.geometry_input);
        // The geometry topology is known now, so the result is a constant; triangles with 3
        // vertices give 0x00030000. NumVertices is asked only for topology numbers up to 4, and
        // larger ones count as one vertex.
        const u32 vertices = topology <= 4 ? NumVertices(ctx.pipeline_info.geometry_input) : 1;
        return ctx.Const(vertices << 16);
    }
    default:
        LOG_WARNING(Shader, "(STUBBED) called");
        return ctx.Const(0x00FF0000u);
    }
}

Id EmitSR_WScaleFactorXY(EmitContext& ctx) {
    LOG_WARNING(Shader, "(STUBBED) called");
    return ctx.Const(0x00FF0000u);
}

Id EmitSR_WScaleFactorZ(EmitContext& ctx) {
    LOG_WARNING(Shader, "(STUBBED) called");
    return ctx.Const(0x00FF0000u);
}

Id EmitYDirection(EmitContext& ctx) {
    // The direction is fixed in the module as a constant, so a pipeline with the other flip_y
    // needs a module of its own.
    return ctx.Constant(ctx.F32[1], ctx.pipeline_info.flip_y ? -1.0f : 1.0f);
}

Id EmitResolutionDownFactor(EmitContext& ctx) {
    const Id pointer_type = ctx.TypePointer(spv::StorageClass::PushConstant, ctx.F32[1]);
    // The member of a push constant block has to be chosen by a constant index, which the context
    // recorded when it laid out the block.
    const Id member = ctx.Const(ctx.scale_member_down_factor);
    return ctx.OpLoad(ctx.F32[1], ctx.OpAccessChain(pointer_type, ctx.scale_block, member));
}

Id EmitRenderArea(EmitContext& ctx) {
    const Id pointer_type = ctx.TypePointer(spv::StorageClass::PushConstant, ctx.F32[4]);
    const Id member = ctx.Const(ctx.area_member);
    // Loads all four components at once and leaves it to the user of the result to pick from them.
    return ctx.OpLoad(ctx.F32[4], ctx.OpAccessChain(pointer_type, ctx.area_block, member));
}

}  // namespace Shader::Backend::SPIRV
