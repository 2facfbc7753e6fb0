#version 450
// Reads the blocks of a batch of depth slices of a block-linear 3D texture
// and writes them in linear order (x, then y, then slice).
#extension GL_EXT_shader_16bit_storage : require
#extension GL_EXT_shader_8bit_storage : require

layout(local_size_x = 8, local_size_y = 8, local_size_z = 4) in;

layout(std430, binding = 0) readonly buffer InputU8 { uint8_t u8data[]; };
layout(std430, binding = 0) readonly buffer InputU16 { uint16_t u16data[]; };
layout(std430, binding = 0) readonly buffer InputU32 { uint u32data[]; };
layout(std430, binding = 0) readonly buffer InputU64 { uvec2 u64data[]; };
layout(std430, binding = 0) readonly buffer InputU128 { uvec4 u128data[]; };

layout(std430, binding = 1) writeonly buffer OutputBuffer { uint out_u32[]; };

layout(push_constant) uniform PushConstants {
    uvec3 blocks_dim;
    uint bytes_per_block_log2;
    uvec3 origin;
    uint slice_size;
    uint block_size;
    uint x_shift;
    uint block_height;
    uint block_height_mask;
    uint block_depth;
    uint block_depth_mask;
    int _pad;
    ivec3 destination;
};

// Byte (x, y) of a 64 x 8 byte GOB.
uint GobOffset(uint x, uint y) {
    return ((x & 32) << 3) | ((y & 6) << 5) | ((x & 16) << 1) | ((y & 1) << 4) | (x & 15);
}

// One block of 2^bytes_per_block_log2 bytes at a byte offset; zero past the
// bound data.
uvec4 ReadBlock(uint offset) {
    switch (bytes_per_block_log2) {
    case 0:
        return offset < u8data.length() ? uvec4(u8data[offset], 0, 0, 0) : uvec4(0);
    case 1:
        return offset / 2 < u16data.length() ? uvec4(u16data[offset / 2], 0, 0, 0) : uvec4(0);
    case 2:
        return offset / 4 < u32data.length() ? uvec4(u32data[offset / 4], 0, 0, 0) : uvec4(0);
    case 3:
        return offset / 8 < u64data.length() ? uvec4(u64data[offset / 8], 0, 0) : uvec4(0);
    case 4:
        return offset / 16 < u128data.length() ? u128data[offset / 16] : uvec4(0);
    default:
        return uvec4(0);
    }
}

void main() {
    const uvec3 block = gl_GlobalInvocationID;
    if (any(greaterThanEqual(block, blocks_dim))) {
        return;
    }
    const uint bytes_per_block = 1u << bytes_per_block_log2;
    const uint x = (block.x + (origin.x >> 2)) * bytes_per_block;
    const uint y = block.y + (origin.y >> 2);
    const uint z = block.z + origin.z;

    const uint offset = (z >> block_depth) * slice_size +
                        ((z & block_depth_mask) << (9 + block_height)) +
                        ((y >> 3) >> block_height) * block_size +
                        (((y >> 3) & block_height_mask) << 9) + ((x >> 6) << x_shift) +
                        GobOffset(x & 63, y & 7);
    const uvec4 value = ReadBlock(offset);

    const uint index = block.x + block.y * blocks_dim.x + block.z * blocks_dim.x * blocks_dim.y;
    const uint word = index * max(bytes_per_block / 4, 1u);
    if (word + 1 >= out_u32.length()) {
        return;
    }
    out_u32[word] = value.x;
    out_u32[word + 1] = value.y;
    if (bytes_per_block == 16 && word + 3 < out_u32.length()) {
        out_u32[word + 2] = value.z;
        out_u32[word + 3] = value.w;
    }
}
