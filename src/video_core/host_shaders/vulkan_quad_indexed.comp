#version 450
// Expands indexed quads (or quad strips) into triangle lists of 32-bit
// indices with the base vertex applied. The source indices are read packed
// from 32-bit words; the bytes of a trailing partial word (8- and 16-bit
// indices) are read one by one, inside the bound range.
#extension GL_EXT_shader_8bit_storage : require

layout(local_size_x = 1024) in;

layout(std430, set = 0, binding = 0) readonly buffer InputBuffer {
    uint input_indexes[];
};

layout(std430, set = 0, binding = 0) readonly buffer InputBytes {
    uint8_t input_bytes[];
};

layout(std430, set = 0, binding = 1) writeonly buffer OutputBuffer {
    uint output_indexes[];
};

layout(push_constant) uniform PushConstants {
    uint base_vertex;
    int index_shift; // 0: 8-bit, 1: 16-bit, 2: 32-bit
    int is_strip;    // 0 or 1
};

uint ReadWord(int index) {
    if (index < input_indexes.length()) {
        return input_indexes[index];
    }
    uint word = 0;
    for (int byte = 0; byte < 4; ++byte) {
        const int byte_index = index * 4 + byte;
        if (byte_index < input_bytes.length()) {
            word |= uint(input_bytes[byte_index]) << (byte * 8);
        }
    }
    return word;
}

void main() {
    const uint primitive = gl_GlobalInvocationID.x;
    if (primitive * 6 >= output_indexes.length()) {
        return;
    }

    const int index_size = 8 << index_shift;
    const int flipped_shift = 2 - index_shift;
    const int mask = (1 << flipped_shift) - 1;

    const int quad_swizzle[6] = int[](0, 1, 2, 0, 2, 3);
    const int strip_swizzle[6] = int[](0, 3, 1, 0, 2, 3);
    for (uint vertex = 0; vertex < 6; ++vertex) {
        const int offset = is_strip == 0 ? int(primitive) * 4 + quad_swizzle[vertex]
                                         : int(primitive) * 2 + strip_swizzle[vertex];
        const int int_offset = offset >> flipped_shift;
        const int bit_offset = (offset & mask) * index_size;
        const uint packed_input = ReadWord(int_offset);
        const uint index = bitfieldExtract(packed_input, bit_offset, index_size);
        output_indexes[primitive * 6 + vertex] = index + base_vertex;
    }
}
