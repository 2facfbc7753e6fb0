#version 450
// Widens 8-bit indices to 16 bits; the primitive-restart index 0xFF becomes
// 0xFFFF so restarts survive the widening.
#extension GL_EXT_shader_16bit_storage : require
#extension GL_EXT_shader_8bit_storage : require

layout(local_size_x = 1024) in;

layout(std430, set = 0, binding = 0) readonly buffer InputBuffer {
    uint8_t input_indexes[];
};

layout(std430, set = 0, binding = 1) writeonly buffer OutputBuffer {
    uint16_t output_indexes[];
};

void main() {
    const uint id = gl_GlobalInvocationID.x;
    if (id < input_indexes.length()) {
        const uint value = uint(input_indexes[id]);
        output_indexes[id] = uint16_t(value == 0xFFu ? 0xFFFFu : value);
    }
}
