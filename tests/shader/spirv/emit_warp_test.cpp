// Warp operations on lavapipe. Its subgroups hold 8 invocations, narrower
// than a 32-lane warp, so a profile that says so takes the single-lane path;
// the shuffle arithmetic (sources, clamps, segments, in-bounds flags) is
// checked on the host's subgroup against a host reference.
#include <gtest/gtest.h>

#include "kernel_builder.h"
#include "spirv_text.h"

namespace ShaderTest {
namespace {

using Shader::IR::Type;

// Both the number of invocations and the host's subgroup width, so one dispatch fills one
// subgroup. The results are read back on that assumption.
constexpr u32 kLanes = 8;
// Stage masks have one bit per stage, at the position of the stage's enum value.
constexpr u32 kComputeStageBit = 1u << static_cast<u32>(Shader::Stage::Compute);

// Output word `slot` of invocation `lane`, eight slots each.
void OutLane(Kernel& k, const Value& lane, u32 slot, const Value& value) {
    // Lane 2, slot 5 is word 2 * 8 + 5 = 21. The second step adds the start of the outputs and
    // turns words into bytes.
    const Value word = k.Op(Opcode::IAdd32, {k.Op(Opcode::ShiftLeftLogical32, {lane, Value{3u}}), Value{slot}});
    const Value offset =
        k.Op(Opcode::ShiftLeftLogical32, {k.Op(Opcode::IAdd32, {word, Value{Kernel::kFirstOutput}}), Value{2u}});
    k.Op(Opcode::WriteStorage32, {Value{0u}, offset, value});
}

Value Flag(Kernel& k, const Value& condition) {
    // A boolean has no layout in a storage buffer, so it is written as 1 or 0.
    return k.Op(Opcode::SelectU32, {condition, Value{1u}, Value{0u}});
}

TEST(EmitWarp, NarrowHostSubgroupsTakeTheSingleLanePath) {
    Kernel k;
    k.b.profile.subgroup_stage_mask = kComputeStageBit;
    k.b.profile.has_subgroup_vote = true;
    // The stage and the vote are declared as supported, so it is this width, below the 32 lanes of
    // a warp, that leads to the single-lane path.
    k.b.profile.min_subgroup_size = kLanes;
    Shader::Info& info = k.b.program.info;
    info.uses_subgroup_vote = info.uses_lane_id = info.uses_shuffles = info.uses_subgroup_mask = true;
    info.uses_fswizzle_add = true;
    k.SetInvocations(kLanes);
    k.output_words = kLanes * 8;
    const Value invocation = k.Invocation();
    // Differs between neighbouring invocations. A vote across the real subgroup would be false
    // everywhere, while a single lane just gets its own condition back.
    const Value odd = k.Op(Opcode::INotEqual, {k.Op(Opcode::BitwiseAnd32, {invocation, Value{1u}}), Value{0u}});
    OutLane(k, invocation, 0, k.Op(Opcode::LaneId, {}));
    OutLane(k, invocation, 1, Flag(k, k.Op(Opcode::VoteAll, {odd})));
    OutLane(k, invocation, 2, Flag(k, k.Op(Opcode::VoteEqual, {odd})));
    OutLane(k, invocation, 3, k.Op(Opcode::SubgroupBallot, {odd}));
    // With one lane the equal mask is 1 and the greater mask is empty. The shift moves the greater
    // mask off bit 0, where a stray bit would hide under the equal mask.
    const Value masks = k.Op(Opcode::BitwiseOr32,
                             {k.Op(Opcode::SubgroupEqMask, {}),
                              k.Op(Opcode::ShiftLeftLogical32, {k.Op(Opcode::SubgroupGtMask, {}), Value{1u}})});
    OutLane(k, invocation, 4, masks);
    const Value value = k.Op(Opcode::IAdd32, {invocation, Value{100u}});
    // Exchanging with lane 1 leads outside the single lane, so the invocation keeps its own value.
    OutLane(k, invocation, 5, k.Op(Opcode::ShuffleButterfly, {value, Value{1u}, Value{31u}, Value{0u}}));
    // 0xE4 holds the two-bit fields 0, 1, 2 and 3 from the low end, a different sign choice for
    // each lane of a quad. Since every invocation gets the same result, all must have used field
    // 0.
    const Value swizzled = k.Op(Opcode::FSwizzleAdd, {Value{2.0f}, Value{3.0f}, Value{0xE4u}});
    OutLane(k, invocation, 6, k.Op(Opcode::BitCastU32F32, {swizzled}));
    std::string text;
    const std::vector<u32> out = k.Run({}, &text);
    // Looks for the prefix that the subgroup instructions and capabilities share, so one search
    // rules out all of them.
    EXPECT_FALSE(Has(text, "GroupNonUniform")) << text;
    for (u32 lane = 0; lane < kLanes; ++lane) {
        SCOPED_TRACE(lane);
        const u32* slots = &out[lane * 8];
        const bool is_odd = (lane & 1) != 0;
        EXPECT_EQ(slots[0], 0u);
        EXPECT_EQ(slots[1], is_odd ? 1u : 0u);
        EXPECT_EQ(slots[2], 1u);
        EXPECT_EQ(slots[3], is_odd ? 1u : 0u);
        EXPECT_EQ(slots[4], 1u);
        EXPECT_EQ(slots[5], lane + 100);
        // Every invocation is lane 0 of its quad: -a - b.
        EXPECT_EQ(Float(slots[6]), -5.0f);
    }
}

// The operand is a lane index, a distance or an XOR mask, depending on the opcode. Lane bits set
// in segmentation are fixed by the reading lane, and clamp supplies the remaining bits of the
// bound.
struct ShuffleCase {
    Opcode opcode;
    u32 operand;
    u32 clamp;
    u32 segmentation;
};

// The guest's shuffle rules for lane `lane`: the source lane and whether it
// is in range.
std::pair<s32, bool> ReferenceShuffle(const ShuffleCase& c, u32 lane) {
    const u32 not_seg = ~c.segmentation;
    // The limit inside the lane's own segment. For lane 5 with segmentation 0x1C and clamp 3 it is
    // 4 | 3 = 7, the last lane of the segment 4 to 7.
    const s32 bound = static_cast<s32>((lane & c.segmentation) | (c.clamp & not_seg));
    s32 source = 0;
    switch (c.opcode) {
    case Opcode::ShuffleIndex:
        // The index picks a lane within the reader's segment: index 2 read by lane 5 under 0x1C is
        // 2 | 4 = 6.
        source = static_cast<s32>((c.operand & not_seg) | (lane & c.segmentation));
        return {source, source <= bound};
    case Opcode::ShuffleUp:
        // Here the bound is the lower limit. Lane 0 minus 1 wraps as u32 and becomes -1 after the
        // cast, so the signed comparison finds it out of range.
        source = static_cast<s32>(lane - c.operand);
        return {source, source >= bound};
    case Opcode::ShuffleDown:
        source = static_cast<s32>(lane + c.operand);
        return {source, source <= bound};
    default:
        // Stands for the butterfly, the only other opcode in the table. With operand 4 and clamp
        // 3, lane 4 reads lane 0, while lane 0 would need lane 4 and is out of range.
        source = static_cast<s32>(lane ^ c.operand);
        return {source, source <= bound};
    }
}

TEST(EmitWarp, ShufflesFollowTheGuestRulesOnTheHostSubgroup) {
    // Sources within the 8 host lanes; clamps and segments cut them.
    const std::vector<ShuffleCase> cases{
        {Opcode::ShuffleIndex, 3, 7, 0},       {Opcode::ShuffleIndex, 2, 3, 0x1C},
        {Opcode::ShuffleIndex, 5, 3, 0x1C},    {Opcode::ShuffleIndex, 6, 4, 0},
        {Opcode::ShuffleUp, 1, 0, 0},          {Opcode::ShuffleUp, 2, 0x4, 0x1C},
        {Opcode::ShuffleDown, 1, 7, 0},        {Opcode::ShuffleDown, 1, 3, 0x1C},
        {Opcode::ShuffleButterfly, 1, 7, 0},   {Opcode::ShuffleButterfly, 4, 3, 0},
    };
    Kernel k;
    k.b.profile.subgroup_stage_mask = kComputeStageBit;
    k.b.profile.has_subgroup_vote = true;
    k.b.program.info.uses_shuffles = k.b.program.info.uses_lane_id = true;
    k.b.program.info.uses_subgroup_vote = true;
    k.SetInvocations(kLanes);
    // 24 words per lane. Ten cases take two words each, and a table of more than twelve would run
    // into the next lane's row.
    k.output_words = kLanes * 8 * 3;
    const Value invocation = k.Invocation();
    const Value value = k.Op(Opcode::IAdd32, {invocation, Value{100u}});
    for (u32 index = 0; index < cases.size(); ++index) {
        const ShuffleCase& c = cases[index];
        const Value shuffled =
            k.Op(c.opcode, {value, Value{c.operand}, Value{c.clamp}, Value{c.segmentation}});
        // Takes the shuffle's own result as argument, because the flag belongs to that one
        // instruction.
        const Value in_bounds = k.Op(Opcode::GetInBoundsFromOp, {shuffled});
        // Two slots per case, lanes' rows of 24 words.
        const Value row = k.Op(Opcode::IMul32, {invocation, Value{24u}});
        const auto out = [&](u32 slot, const Value& result) {
            // The case and slot are known while building and go into one constant. Lane 1, case 2,
            // slot 1 is word 24 + 5 = 29 of the outputs.
            const Value word = k.Op(Opcode::IAdd32, {row, Value{Kernel::kFirstOutput + index * 2 + slot}});
            k.Op(Opcode::WriteStorage32, {Value{0u}, k.Op(Opcode::ShiftLeftLogical32, {word, Value{2u}}), result});
        };
        out(0, shuffled);
        out(1, Flag(k, in_bounds));
    }
    const std::vector<u32> result = k.Run({});
    for (u32 index = 0; index < cases.size(); ++index) {
        for (u32 lane = 0; lane < kLanes; ++lane) {
            const auto [source, in_range] = ReferenceShuffle(cases[index], lane);
            SCOPED_TRACE(testing::Message() << "case " << index << " lane " << lane);
            EXPECT_EQ(result[lane * 24 + index * 2 + 1], in_range ? 1u : 0u);
            // The flag is checked for every lane, the value only where it is defined: an in-range
            // source must also exist among the eight host lanes.
            if (!in_range || (source >= 0 && source < static_cast<s32>(kLanes))) {
                // The values are lane + 100, so the number read back names the lane it came from.
                // An out-of-range lane keeps its own.
                EXPECT_EQ(result[lane * 24 + index * 2], in_range ? static_cast<u32>(source) + 100 : lane + 100);
            }
        }
    }
}

}  // namespace
}  // namespace ShaderTest
