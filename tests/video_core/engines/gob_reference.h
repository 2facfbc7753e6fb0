// The block-linear layout written out byte by byte, apart from the
// swizzle code: a GOB is 64 bytes by 8 rows (x bits 0-3 stay, y bit 0 is
// offset bit 4, x bit 4 bit 5, y bits 1-2 bits 6-7, x bit 5 bit 8); GOBs
// stack 2^block_height high and 2^block_depth deep into blocks, and blocks
// follow each other along a row, then down, then through the slices.
#pragma once

#include "common/common_types.h"

namespace GobReference {

inline u64 InGob(u32 x, u32 y) {
    const u32 xb = x % 64;
    const u32 yb = y % 8;
    return (xb / 32) * 256 + (yb / 2) * 64 + ((xb % 32) / 16) * 32 + (yb % 2) * 16 + (xb % 16);
}

// Offset of byte x of row y of slice z in a surface width_bytes wide and
// height rows high.
inline u64 Offset(u32 x, u32 y, u32 z, u32 width_bytes, u32 height, u32 block_height, u32 block_depth) {
    const u32 gobs_high = 1U << block_height;
    const u32 gobs_deep = 1U << block_depth;
    const u64 blocks_x = (width_bytes + 63) / 64;
    const u64 blocks_y = (height + 8 * gobs_high - 1) / (8 * gobs_high);
    const u64 block_bytes = u64{512} * gobs_high * gobs_deep;
    const u64 block = (u64{z / gobs_deep} * blocks_y + y / (8 * gobs_high)) * blocks_x + x / 64;
    const u64 gob = u64{z % gobs_deep} * gobs_high + (y / 8) % gobs_high;
    return block * block_bytes + gob * 512 + InGob(x, y);
}

// Bytes of such a surface.
inline u64 Size(u32 width_bytes, u32 height, u32 depth, u32 block_height, u32 block_depth) {
    const u32 gobs_high = 1U << block_height;
    const u32 gobs_deep = 1U << block_depth;
    const u64 blocks_x = (width_bytes + 63) / 64;
    const u64 blocks_y = (height + 8 * gobs_high - 1) / (8 * gobs_high);
    const u64 blocks_z = (depth + gobs_deep - 1) / gobs_deep;
    return blocks_x * blocks_y * blocks_z * 512 * gobs_high * gobs_deep;
}

} // namespace GobReference
