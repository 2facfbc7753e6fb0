#version 450
// The predicate of host conditional rendering from guest query values:
// the 64-bit value nonzero (either word), or the 64-bit values at bytes 0
// and 16 equal.

layout(local_size_x = 1) in;

layout(std430, binding = 0) readonly buffer Query {
    uint data[];
};

layout(std430, binding = 1) writeonly buffer Result {
    uint result;
};

layout(push_constant) uniform PushConstants {
    uint compare_to_zero;
};

void main() {
    if (compare_to_zero != 0) {
        result = (data[0] | data[1]) != 0 ? 1 : 0;
    } else {
        result = (data[0] == data[4] && data[1] == data[5]) ? 1 : 0;
    }
}
