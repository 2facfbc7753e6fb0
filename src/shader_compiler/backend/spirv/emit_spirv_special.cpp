// Stage framing: outputs start from defined values, a fixed point size is
// imposed, clip-space depth is converted to the host's range, the fragment
// alpha test is emulated, and geometry vertices and primitives are emitted on
// a stream.
#include <algorithm>
#include <optional>
#include <vector>

#include "common/logging/log.h"
#include "shader_compiler/backend/spirv/emit_spirv_instructions.h"
#include "shader_compiler/exception.h"

namespace Shader::Backend::SPIRV {

namespace {

// Brackets a shader stage with the stores and tests its body does not contain. EmitPrologue gives
// outputs their starting values, and EmitEpilogue reworks what the body left in them. Geometry
// shaders hand over their outputs at every emitted vertex, so EmitEmitVertex does the depth
// conversion and repeats the point size there instead. The state shared by these steps is the set
// of output ids in the context, where an id of zero means there is no such output and the step is
// skipped.
Id FloatConstant(EmitContext& ctx, f32 value) {
    return ctx.Constant(ctx.F32[1], value);
}

// (0, 0, 0, 1) cut to a variable of `width` components starting at
// component `first`.
Id GenericDefault(EmitContext& ctx, u32 first, u32 width) {
    std::vector<Id> components;
    for (u32 component = first; component < first + width; ++component) {
        components.push_back(FloatConstant(ctx, component == 3 ? 1.0f : 0.0f));
    }
    // SPIR-V has no one-component vector, so width 1 returns the bare scalar. With first 2 and
    // width 2 the result is the composite (0, 1).
    return width == 1 ? components.front() : ctx.ConstantComposite(ctx.F32[width], components);
}

void StoreGenericDefaults(EmitContext& ctx) {
    for (const auto& slices : ctx.out_generic_vars) {
        // An empty first slice marks an attribute the stage does not write.
        if (slices[0].num_components == 0) {
            continue;
        }
        u32 component = 0;
        while (component < 4) {
            const GenericOutputSlice& slice = slices[component];
            // Slices are looked up by their first component and must tile all four: sizes 3 and 1
            // use entries 0 and 3, storing (0, 0, 0) and then 1. Refusing a size of zero also
            // keeps the loop advancing.
            if (slice.id.value == 0 || slice.num_components < 1 || slice.num_components > 4 - component) {
                throw InvalidArgument("Bad element");
            }
            ctx.OpStore(slice.id, GenericDefault(ctx, component, slice.num_components));
            component += slice.num_components;
        }
    }
}

void StoreClipDistanceDefaults(EmitContext& ctx) {
    if (ctx.out_clip_distance.value == 0 || ctx.profile.max_clip_distances == 0) {
        return;
    }
    // The count never passes eight, and a lower host limit shortens it: a limit of 6 clears
    // elements 0 to 5.
    const u32 count = std::min(ctx.profile.max_clip_distances, 8u);
    for (u32 index = 0; index < count; ++index) {
        const Id pointer = ctx.OpAccessChain(ctx.ptr_out_f32, ctx.out_clip_distance, ctx.Const(index));
        ctx.OpStore(pointer, ctx.c_f32_zero);
    }
}

void StorePointSizeOverride(EmitContext& ctx) {
    if (ctx.pipeline_info.point_size_override && ctx.out_point_size.value != 0) {
        ctx.OpStore(ctx.out_point_size, FloatConstant(ctx, *ctx.pipeline_info.point_size_override));
    }
}

bool NeedsDepthConversion(const EmitContext& ctx) {
    return ctx.pipeline_info.remap_depth && !ctx.profile.has_native_ndc && ctx.out_position.value != 0;
}

// z = (z + w) / 2: the guest's -w..w depth range onto the host's 0..w.
void ConvertDepthMode(EmitContext& ctx) {
    // Works before the division by w: with w = 2, z = -2 becomes 0 and z = 2 stays 2. A second run
    // on the same position would shift depth again (0 would become 1), so it must run once for
    // each position written.
    const Id position = ctx.OpLoad(ctx.F32[4], ctx.out_position);
    const Id z = ctx.OpCompositeExtract(ctx.F32[1], position, 2u);
    const Id w = ctx.OpCompositeExtract(ctx.F32[1], position, 3u);
    const Id depth = ctx.OpFMul(ctx.F32[1], ctx.OpFAdd(ctx.F32[1], z, w), FloatConstant(ctx, 0.5f));
    ctx.OpStore(ctx.out_position, ctx.OpCompositeInsert(ctx.F32[4], depth, position, 2u));
}

// The comparisons are ordered, so a NaN alpha fails each of them, NotEqual included. Always emits
// no comparison; AlphaTest returns before calling for it, and here it ends in the throw.
Id AlphaTestPasses(EmitContext& ctx, CompareFunction function, Id alpha, Id reference) {
    switch (function) {
    case CompareFunction::Never:
        return ctx.c_false;
    case CompareFunction::Less:
        return ctx.OpFOrdLessThan(ctx.U1, alpha, reference);
    case CompareFunction::Equal:
        return ctx.OpFOrdEqual(ctx.U1, alpha, reference);
    case CompareFunction::LessThanEqual:
        return ctx.OpFOrdLessThanEqual(ctx.U1, alpha, reference);
    case CompareFunction::Greater:
        return ctx.OpFOrdGreaterThan(ctx.U1, alpha, reference);
    case CompareFunction::NotEqual:
        return ctx.OpFOrdNotEqual(ctx.U1, alpha, reference);
    case CompareFunction::GreaterThanEqual:
        return ctx.OpFOrdGreaterThanEqual(ctx.U1, alpha, reference);
    case CompareFunction::Always:
        break;
    }
    throw InvalidArgument("Comparison function {}", static_cast<u32>(function));
}

void AlphaTest(EmitContext& ctx) {
    const std::optional<CompareFunction> function = ctx.pipeline_info.alpha_compare;
    if (!function || *function == CompareFunction::Always || ctx.out_frag_color[0].value == 0) {
        return;
    }
    // Values past the last function are refused before any instruction has been emitted.
    if (static_cast<u32>(*function) > static_cast<u32>(CompareFunction::Always)) {
        throw InvalidArgument("Comparison function {}", static_cast<u32>(*function));
    }
    const Id color = ctx.OpLoad(ctx.F32[4], ctx.out_frag_color[0]);
    const Id alpha = ctx.OpCompositeExtract(ctx.F32[1], color, 3u);
    const Id keep = ctx.OpLabel();
    const Id discard = ctx.OpLabel();
    const Id reference = FloatConstant(ctx, ctx.pipeline_info.alpha_ref);
    const Id passes = AlphaTestPasses(ctx, *function, alpha, reference);
    // SPIR-V wants the merge instruction directly before the branch, so the comparison is emitted
    // ahead of both.
    ctx.OpSelectionMerge(keep, spv::SelectionControlMask::MaskNone);
    ctx.OpBranchConditional(passes, keep, discard);
    ctx.AddLabel(discard);
    // OpKill ends its block, so the discard path needs no branch to the merge label. The keep
    // block is left open for whatever is emitted next.
    ctx.OpKill();
    ctx.AddLabel(keep);
}

// The stream of a vertex or primitive: an immediate, else stream 0.
Id StreamId(EmitContext& ctx, const IR::Value& stream) {
    // Checked first, so even an immediate stream 0 throws on a host without geometry streams.
    if (!ctx.profile.has_geometry_streams) {
        throw NotImplementedException("Geometry streams");
    }
    if (stream.IsImmediate()) {
        return ctx.Const(stream.U32());
    }
    LOG_WARNING(Shader_SPIRV, "Stream is not immediate");
    // The stream operand has to be a constant in SPIR-V, so a computed stream cannot be passed on.
    return ctx.c_u32_zero;
}

}  // namespace

void EmitPrologue(EmitContext& ctx) {
    switch (ctx.stage) {
    case Stage::Fragment:
        if (ctx.pipeline_info.dual_source) {
            for (u32 index = 0; index < 2; ++index) {
                if (ctx.out_frag_color[index].value == 0) {
                    continue;
                }
                // Integer outputs take the same bits.
                const Id type = GetAttributeType(ctx, ctx.pipeline_info.frag_output_types[index]);
                const Id value = GenericDefault(ctx, 0, 4);
                // For an integer output the fourth component becomes 0x3F800000, the bits of 1.0,
                // and not the integer 1.
                ctx.OpStore(ctx.out_frag_color[index], type == ctx.F32[4] ? value : ctx.OpBitcast(type, value));
            }
        }
        break;
    case Stage::VertexB:
        if (ctx.out_position.value != 0) {
            ctx.OpStore(ctx.out_position, GenericDefault(ctx, 0, 4));
        }
        StoreGenericDefaults(ctx);
        StoreClipDistanceDefaults(ctx);
        StorePointSizeOverride(ctx);
        break;
    case Stage::Geometry:
        // Covers the first vertex; EmitEmitVertex stores the size again for the ones after it.
        StorePointSizeOverride(ctx);
        break;
    default:
        break;
    }
}

void EmitEpilogue(EmitContext& ctx) {
    if (ctx.stage == Stage::VertexB && NeedsDepthConversion(ctx)) {
        ConvertDepthMode(ctx);
    }
    if (ctx.stage == Stage::Fragment) {
        AlphaTest(ctx);
    }
}

void EmitEmitVertex(EmitContext& ctx, const IR::Value& stream) {
    // Must come before the emission, which captures the outputs as they stand.
    if (NeedsDepthConversion(ctx)) {
        ConvertDepthMode(ctx);
    }
    ctx.OpEmitStreamVertex(StreamId(ctx, stream));
    // Outputs are undefined after a vertex is emitted.
    StorePointSizeOverride(ctx);
}

void EmitEndPrimitive(EmitContext& ctx, const IR::Value& stream) {
    ctx.OpEndStreamPrimitive(StreamId(ctx, stream));
}

}  // namespace Shader::Backend::SPIRV
