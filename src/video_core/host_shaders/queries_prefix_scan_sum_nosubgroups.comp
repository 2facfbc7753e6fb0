#version 450
// Running sums of up to 2048 64-bit query values (two words, low first) in
// one workgroup, continuing from the accumulated value of earlier
// dispatches. Slots past accumulation_limit are neither read nor written.

layout(local_size_x = 512) in;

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
const uint SLOTS_PER_INVOCATION = 4;

shared uvec2 shared_data[SLOTS];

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

void main() {
    const uint id = gl_LocalInvocationID.x;
    const uvec2 base = accumulated_data;
    for (uint k = 0; k < SLOTS_PER_INVOCATION; ++k) {
        const uint slot = id * SLOTS_PER_INVOCATION + k;
        const uint index = buffer_offset + slot;
        const bool counted = slot <= accumulation_limit && index < input_data.length();
        shared_data[slot] = counted ? input_data[index] : uvec2(0);
    }
    barrier();
    // Step s: every slot of the upper half of a block of 2^(s+1) adds the
    // last slot of the lower half.
    for (uint step = 0; step < 11; ++step) {
        const uint half_size = 1u << step;
        for (uint k = 0; k < SLOTS_PER_INVOCATION; ++k) {
            const uint slot = id * SLOTS_PER_INVOCATION + k;
            if ((slot & half_size) != 0) {
                const uint source = (slot & ~(half_size * 2 - 1)) + half_size - 1;
                shared_data[slot] = Add(shared_data[slot], shared_data[source]);
            }
        }
        barrier();
    }
    for (uint k = 0; k < SLOTS_PER_INVOCATION; ++k) {
        const uint slot = id * SLOTS_PER_INVOCATION + k;
        const uint index = buffer_offset + slot;
        if (slot > accumulation_limit || index >= output_data.length()) {
            continue;
        }
        uvec2 value = shared_data[slot];
        if (index < min_accumulation_base) {
            value = Add(value, base);
        }
        output_data[index] = value;
        shared_data[slot] = value;
    }
    barrier();
    if (id == 0 && accumulation_limit < SLOTS) {
        const uvec2 last = shared_data[accumulation_limit];
        if (min_accumulation_base >= accumulation_limit + 1) {
            accumulated_data = last;
        } else {
            const bool has_reset = max_accumulation_base != 0 &&
                                   max_accumulation_base - 1 <= accumulation_limit;
            const uvec2 reset = has_reset ? shared_data[max_accumulation_base - 1] : uvec2(0);
            accumulated_data = Subtract(last, reset);
        }
    }
}
