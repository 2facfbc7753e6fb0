#version 450
// Running sums of up to 2048 64-bit query values (two words, low first) in
// one workgroup with subgroup shuffles, continuing from the accumulated
// value of earlier dispatches. Each invocation owns 8 consecutive slots.
// The subgroup totals are scanned by one subgroup, so the subgroup must
// have at least 256 / subgroup size lanes (16 lanes and up).
#extension GL_KHR_shader_subgroup_basic : require
#extension GL_KHR_shader_subgroup_shuffle : require
#extension GL_KHR_shader_subgroup_shuffle_relative : require

layout(local_size_x = 256) in;

layout(std430, binding = 0) readonly buffer InputBuffer {
    uvec2 input_data[];
};

layout(std430, binding = 1) writeonly buffer OutputBuffer {
    uvec2 output_data[];
};

layout(std430, binding = 2) coherent buffer AccumulatedBuffer {
    uvec2 accumulated_data;
};

layout(push_constant) uniform PushConstants {
    uint min_accumulation_base;
    uint max_accumulation_base;
    uint accumulation_limit;
    uint buffer_offset;
};

const uint SLOTS = 2048;
const uint SLOTS_PER_INVOCATION = 8;

// The inclusive totals of the subgroups, by subgroup index.
shared uvec2 shared_data[128];
// The result of slot max_accumulation_base - 1 of this dispatch.
shared uvec2 reset_value;

uvec2 Add(uvec2 a, uvec2 b) {
    uint carry;
    const uint low = uaddCarry(a.x, b.x, carry);
    return uvec2(low, a.y + b.y + carry);
}

uvec2 Subtract(uvec2 a, uvec2 b) {
    uint borrow;
    const uint low = usubBorrow(a.x, b.x, borrow);
    return uvec2(low, a.y - b.y - borrow);
}

// Inclusive sum over the lanes up to this one.
uvec2 SubgroupInclusiveAdd(uvec2 value) {
    for (uint distance = 1; distance < gl_SubgroupSize; distance *= 2) {
        const uvec2 other = subgroupShuffleUp(value, distance);
        if (distance <= gl_SubgroupInvocationID) {
            value = Add(value, other);
        }
    }
    return value;
}

void main() {
    const uint id = gl_LocalInvocationID.x;
    const uint lane = gl_SubgroupInvocationID;
    const uvec2 base = accumulated_data;
    uvec2 sums[SLOTS_PER_INVOCATION];
    for (uint k = 0; k < SLOTS_PER_INVOCATION; ++k) {
        const uint slot = id * SLOTS_PER_INVOCATION + k;
        const uint index = buffer_offset + slot;
        const bool counted = slot <= accumulation_limit && index < input_data.length();
        sums[k] = counted ? input_data[index] : uvec2(0);
        if (k > 0) {
            sums[k] = Add(sums[k], sums[k - 1]);
        }
    }
    const uvec2 total = SubgroupInclusiveAdd(sums[SLOTS_PER_INVOCATION - 1]);
    const uvec2 before = subgroupShuffleUp(total, 1);
    if (lane > 0) {
        for (uint k = 0; k < SLOTS_PER_INVOCATION; ++k) {
            sums[k] = Add(sums[k], before);
        }
    }
    // Slots past the first subgroup add the totals of the subgroups before.
    if (accumulation_limit >= gl_SubgroupSize * SLOTS_PER_INVOCATION) {
        if (lane == gl_SubgroupSize - 1) {
            shared_data[gl_SubgroupID] = total;
        }
        barrier();
        if (gl_SubgroupID > 0) {
            const uvec2 subgroup_total =
                lane < gl_NumSubgroups ? shared_data[lane] : uvec2(0);
            const uvec2 scanned = SubgroupInclusiveAdd(subgroup_total);
            const uvec2 previous = subgroupShuffle(scanned, gl_SubgroupID - 1);
            for (uint k = 0; k < SLOTS_PER_INVOCATION; ++k) {
                sums[k] = Add(sums[k], previous);
            }
        }
    }
    const bool has_reset = max_accumulation_base != 0 &&
                           max_accumulation_base - 1 <= accumulation_limit;
    for (uint k = 0; k < SLOTS_PER_INVOCATION; ++k) {
        const uint slot = id * SLOTS_PER_INVOCATION + k;
        const uint index = buffer_offset + slot;
        if (slot > accumulation_limit || index >= output_data.length()) {
            continue;
        }
        // The accumulation continues below a run index.
        if (index < min_accumulation_base) {
            sums[k] = Add(sums[k], base);
        }
        output_data[index] = sums[k];
        if (has_reset && slot == max_accumulation_base - 1) {
            reset_value = sums[k];
        }
    }
    barrier();
    const uint last_owner = accumulation_limit / SLOTS_PER_INVOCATION;
    if (id == last_owner && accumulation_limit < SLOTS) {
        const uvec2 last = sums[accumulation_limit % SLOTS_PER_INVOCATION];
        if (min_accumulation_base >= accumulation_limit + 1) {
            accumulated_data = last;
        } else {
            accumulated_data = Subtract(last, has_reset ? reset_value : uvec2(0));
        }
    }
}
