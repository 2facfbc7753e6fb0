// Warp operations: the guest's 32-lane warps on the host's subgroups. The
// host subgroup stands for the warp, or is cut into partitions of 32 when it
// may be wider; where the host cannot stand for a warp (no subgroup
// operations in the stage, or subgroups narrower than 32) every invocation is
// lane 0 of a warp of its own. Also the screen-space derivatives.
#include "shader_compiler/backend/spirv/emit_spirv_instructions.h"

namespace Shader::Backend::SPIRV {

namespace {

// Emits the SPIR-V for votes, ballots, lane masks and shuffles. Two conditions steer it:
// HasWarpSubgroups() decides whether group instructions may be emitted, and
// subgroup_wider_than_warp decides whether their results must be narrowed to one partition. The
// helpers in the anonymous namespace do the narrowing, by taking one word of a four-word mask or
// by adding a partition's base to a lane number. The four shuffle emitters feed one shared
// routine, in which the kind selects how the source lane is found and checked.
constexpr u32 kScopeSubgroup = 3;

Id SubgroupScope(EmitContext& ctx) {
    return ctx.Const(kScopeSubgroup);
}

// The invocation's index in the host subgroup; 0 on the single-lane path.
Id SubgroupLocalId(EmitContext& ctx) {
    // An id of value 0 means that the lane input was not declared, so there is no variable to
    // load.
    if (!ctx.HasWarpSubgroups() || ctx.in_subgroup_lane.value == 0) {
        return ctx.c_u32_zero;
    }
    return ctx.OpLoad(ctx.U32[1], ctx.in_subgroup_lane);
}

// The word of a subgroup mask that holds this invocation's warp.
Id WarpExtract(EmitContext& ctx, Id mask) {
    // Each mask word covers 32 invocations, so invocation 37 reads word 1.
    const Id word = ctx.OpShiftRightArithmetic(ctx.U32[1], SubgroupLocalId(ctx), ctx.Const(5u));
    return ctx.OpVectorExtractDynamic(ctx.U32[1], mask, word);
}

// This invocation's warp's word of a 4-word subgroup mask.
Id WarpWord(EmitContext& ctx, Id mask) {
    return ctx.profile.subgroup_wider_than_warp ? WarpExtract(ctx, mask) : ctx.OpCompositeExtract(ctx.U32[1], mask, 0u);
}

// Lane n of this invocation's warp as a host subgroup index.
Id AddPartitionBase(EmitContext& ctx, Id lane) {
    // Shifting right and then left by 5 clears the low bits: invocation 37 is in partition 1 with
    // base 32, so lane 4 becomes index 36.
    const Id partition = ctx.OpShiftRightLogical(ctx.U32[1], SubgroupLocalId(ctx), ctx.Const(5u));
    const Id base = ctx.OpShiftLeftLogical(ctx.U32[1], partition, ctx.Const(5u));
    return ctx.OpIAdd(ctx.U32[1], lane, base);
}

// The index follows the order Eq, Lt, Le, Gt, Ge used by the emitters below.
Id LoadMask(EmitContext& ctx, size_t index, u32 single_lane_value) {
    if (!ctx.HasWarpSubgroups() || ctx.in_lane_mask[index].value == 0) {
        return ctx.Const(single_lane_value);
    }
    return WarpWord(ctx, ctx.OpLoad(ctx.U32[4], ctx.in_lane_mask[index]));
}

// (ballot of the predicate, ballot of the active lanes) of this warp.
std::pair<Id, Id> WarpBallots(EmitContext& ctx, Id predicate) {
    // Balloting a constant true sets one bit per active invocation; both ballots span the whole
    // host subgroup until one word is taken.
    const Id active = WarpExtract(ctx, ctx.OpGroupNonUniformBallot(ctx.U32[4], SubgroupScope(ctx), ctx.c_true));
    const Id ballot = WarpExtract(ctx, ctx.OpGroupNonUniformBallot(ctx.U32[4], SubgroupScope(ctx), predicate));
    return {ctx.OpBitwiseAnd(ctx.U32[1], ballot, active), active};
}

enum class ShuffleKind { Index, Up, Down, Butterfly };

// Works in warp lane numbers until the range check is done. The bound joins the lane's own
// segmentation bits with the clamp's remaining bits: lane 13, segmentation 0x18 and clamp 7 give 8
// | 7 = 15.
Id Shuffle(EmitContext& ctx, IR::Inst* inst, ShuffleKind kind, Id value, Id operand, Id clamp, Id segmentation) {
    const Id lane = EmitLaneId(ctx);
    const Id not_seg = ctx.OpNot(ctx.U32[1], segmentation);
    const Id bound = ctx.OpBitwiseOr(ctx.U32[1], ctx.OpBitwiseAnd(ctx.U32[1], lane, segmentation),
                                     ctx.OpBitwiseAnd(ctx.U32[1], clamp, not_seg));
    Id source{};
    Id in_range{};
    switch (kind) {
    case ShuffleKind::Index:
        // The operand selects within the caller's segment: lane 13, segmentation 0x18 and operand
        // 2 give 2 | 8 = 10.
        source = ctx.OpBitwiseOr(ctx.U32[1], ctx.OpBitwiseAnd(ctx.U32[1], operand, not_seg),
                                 ctx.OpBitwiseAnd(ctx.U32[1], lane, segmentation));
        in_range = ctx.OpSLessThanEqual(ctx.U1, source, bound);
        break;
    case ShuffleKind::Up:
        source = ctx.OpISub(ctx.U32[1], lane, operand);
        // Here the bound is a lower limit. The comparison is signed because the subtraction can
        // pass below zero: lane 2 minus 5 is -3, which fails against a bound of 0.
        in_range = ctx.OpSGreaterThanEqual(ctx.U1, source, bound);
        break;
    case ShuffleKind::Down:
        source = ctx.OpIAdd(ctx.U32[1], lane, operand);
        in_range = ctx.OpSLessThanEqual(ctx.U1, source, bound);
        break;
    case ShuffleKind::Butterfly:
        source = ctx.OpBitwiseXor(ctx.U32[1], lane, operand);
        in_range = ctx.OpSLessThanEqual(ctx.U1, source, bound);
        break;
    }
    // The base is added after the range check, since the bound is a warp lane and not a host
    // index.
    if (ctx.profile.subgroup_wider_than_warp) {
        source = AddPartitionBase(ctx, source);
    }
    // The flag is defined before the early return below, so its users find an id on both paths.
    if (IR::Inst* const in_bounds = inst->GetAssociatedPseudoOperation(IR::Opcode::GetInBoundsFromOp)) {
        in_bounds->SetDefinition(in_range);
        in_bounds->Invalidate();
    }
    if (!ctx.HasWarpSubgroups()) {
        return value;
    }
    const Id shuffled = ctx.OpGroupNonUniformShuffle(ctx.U32[1], SubgroupScope(ctx), value, source);
    // An out-of-range source leaves the invocation with its own value; the shuffle still runs and
    // the select drops its result.
    return ctx.OpSelect(ctx.U32[1], in_range, shuffled, value);
}

}  // namespace

Id EmitLaneId(EmitContext& ctx) {
    const Id id = SubgroupLocalId(ctx);
    return ctx.profile.subgroup_wider_than_warp ? ctx.OpBitwiseAnd(ctx.U32[1], id, ctx.Const(31u)) : id;
}

Id EmitVoteAll(EmitContext& ctx, Id predicate) {
    if (!ctx.HasWarpSubgroups()) {
        return predicate;
    }
    if (!ctx.profile.subgroup_wider_than_warp) {
        return ctx.OpGroupNonUniformAll(ctx.U1, SubgroupScope(ctx), predicate);
    }
    // A group vote would also count the other warps of a wide subgroup, so the words of this warp
    // are compared instead.
    const auto [ballot, active] = WarpBallots(ctx, predicate);
    return ctx.OpIEqual(ctx.U1, ballot, active);
}

Id EmitVoteAny(EmitContext& ctx, Id predicate) {
    if (!ctx.HasWarpSubgroups()) {
        return predicate;
    }
    if (!ctx.profile.subgroup_wider_than_warp) {
        return ctx.OpGroupNonUniformAny(ctx.U1, SubgroupScope(ctx), predicate);
    }
    const Id ballot = WarpBallots(ctx, predicate).first;
    return ctx.OpINotEqual(ctx.U1, ballot, ctx.c_u32_zero);
}

Id EmitVoteEqual(EmitContext& ctx, Id predicate) {
    if (!ctx.HasWarpSubgroups()) {
        return ctx.c_true;
    }
    if (!ctx.profile.subgroup_wider_than_warp) {
        return ctx.OpGroupNonUniformAllEqual(ctx.U1, SubgroupScope(ctx), predicate);
    }
    const auto [ballot, active] = WarpBallots(ctx, predicate);
    // The XOR leaves the active lanes that voted false. Zero means all voted true, and the full
    // active word means all voted false. Active 1011 with ballot 0001 leaves 1010, which is
    // neither, so the result is false.
    const Id difference = ctx.OpBitwiseXor(ctx.U32[1], ballot, active);
    return ctx.OpLogicalOr(ctx.U1, ctx.OpIEqual(ctx.U1, difference, ctx.c_u32_zero),
                           ctx.OpIEqual(ctx.U1, difference, active));
}

Id EmitSubgroupBallot(EmitContext& ctx, Id predicate) {
    if (!ctx.HasWarpSubgroups()) {
        return ctx.OpSelect(ctx.U32[1], predicate, ctx.Const(1u), ctx.c_u32_zero);
    }
    return WarpWord(ctx, ctx.OpGroupNonUniformBallot(ctx.U32[4], SubgroupScope(ctx), predicate));
}

// The single lane of the unsupported path is lane 0.
Id EmitSubgroupEqMask(EmitContext& ctx) {
    return LoadMask(ctx, 0, 1);
}

Id EmitSubgroupLtMask(EmitContext& ctx) {
    return LoadMask(ctx, 1, 0);
}

Id EmitSubgroupLeMask(EmitContext& ctx) {
    return LoadMask(ctx, 2, 1);
}

Id EmitSubgroupGtMask(EmitContext& ctx) {
    return LoadMask(ctx, 3, 0);
}

Id EmitSubgroupGeMask(EmitContext& ctx) {
    return LoadMask(ctx, 4, 1);
}

Id EmitShuffleIndex(EmitContext& ctx, IR::Inst* inst, Id value, Id index, Id clamp, Id segmentation) {
    return Shuffle(ctx, inst, ShuffleKind::Index, value, index, clamp, segmentation);
}

Id EmitShuffleUp(EmitContext& ctx, IR::Inst* inst, Id value, Id delta, Id clamp, Id segmentation) {
    return Shuffle(ctx, inst, ShuffleKind::Up, value, delta, clamp, segmentation);
}

Id EmitShuffleDown(EmitContext& ctx, IR::Inst* inst, Id value, Id delta, Id clamp, Id segmentation) {
    return Shuffle(ctx, inst, ShuffleKind::Down, value, delta, clamp, segmentation);
}

Id EmitShuffleButterfly(EmitContext& ctx, IR::Inst* inst, Id value, Id mask, Id clamp, Id segmentation) {
    return Shuffle(ctx, inst, ShuffleKind::Butterfly, value, mask, clamp, segmentation);
}

// a * table_a[s] + b * table_b[s], s being the 2-bit field of the swizzle
// that belongs to the invocation's place in its quad.
Id EmitFSwizzleAdd(EmitContext& ctx, Id a, Id b, Id swizzle) {
    const Id quad_position = ctx.OpBitwiseAnd(ctx.U32[1], SubgroupLocalId(ctx), ctx.Const(3u));
    // Each quad position owns two bits: invocation 6 is at position 2, so the shift is 4, and
    // swizzle 0x1B gives selector 1.
    const Id shift = ctx.OpShiftLeftLogical(ctx.U32[1], quad_position, ctx.Const(1u));
    const Id selector =
        ctx.OpBitwiseAnd(ctx.U32[1], ctx.OpShiftRightLogical(ctx.U32[1], swizzle, shift), ctx.Const(3u));
    const Id factor_a = ctx.OpVectorExtractDynamic(ctx.F32[1], ctx.swizzle_add_factors_a, selector);
    const Id factor_b = ctx.OpVectorExtractDynamic(ctx.F32[1], ctx.swizzle_add_factors_b, selector);
    return ctx.OpFAdd(ctx.F32[1], ctx.OpFMul(ctx.F32[1], a, factor_a), ctx.OpFMul(ctx.F32[1], b, factor_b));
}

Id EmitDPdxFine(EmitContext& ctx, Id value) {
    return ctx.OpDPdxFine(ctx.F32[1], value);
}

Id EmitDPdyFine(EmitContext& ctx, Id value) {
    return ctx.OpDPdyFine(ctx.F32[1], value);
}

Id EmitDPdxCoarse(EmitContext& ctx, Id value) {
    return ctx.OpDPdxCoarse(ctx.F32[1], value);
}

Id EmitDPdyCoarse(EmitContext& ctx, Id value) {
    return ctx.OpDPdyCoarse(ctx.F32[1], value);
}

}  // namespace Shader::Backend::SPIRV
