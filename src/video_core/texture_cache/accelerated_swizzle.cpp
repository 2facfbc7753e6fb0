/*
 * Derives the constants that GPU unswizzle passes use to address one level of a block-linear
 * image. MakeCommon turns the level's tile count, block shape and format into the size of a row of
 * blocks, and both public builders copy that result. The 2D record adds the layer stride, the 3D
 * one a slice size and the depth fields.
 */
#include "video_core/texture_cache/accelerated_swizzle.h"

#include <bit>

#include "video_core/surface.h"
#include "video_core/texture_cache/util.h"

namespace VideoCommon::Accelerated {

namespace {

struct CommonParams {
    u32 bytes_per_block_log2;
    u32 block_size;
    u32 x_shift;
    u32 block_height;
    u32 block_height_mask;
};

CommonParams MakeCommon(const SwizzleParameters& swizzle, const ImageInfo& info) {
    const u32 alignment = CalculateLevelStrideAlignment(info, static_cast<u32>(swizzle.level));
    const u32 bytes_per_block = ZirerOvod::Surface::BytesPerBlock(info.format);
    const u32 block_height = swizzle.block.height;
    const u32 block_depth = swizzle.block.depth;
    // A GOB is 64 bytes by 8 rows, so 1 << 9 bytes; block height and depth are log2 counts of
    // GOBs. Height 4 and depth 0 give a shift of 13, or 8192 bytes per block.
    const u32 x_shift = 9 + block_height + block_depth;
    // Rounds up to a multiple of 1 << alignment, in 64 bits so the sum cannot wrap. 100 tiles at
    // alignment 4 become 112; at 4 bytes each that is 448 bytes, or 7 GOBs.
    const u64 aligned_width = (u64{swizzle.num_tiles.width} + (u64{1} << alignment) - 1) >> alignment << alignment;
    const u64 gobs = (u64{bytes_per_block} * aligned_width + 63) / 64;
    return {
        .bytes_per_block_log2 = static_cast<u32>(std::countr_zero(bytes_per_block)),
        .block_size = static_cast<u32>(gobs << x_shift),
        .x_shift = x_shift,
        .block_height = block_height,
        .block_height_mask = (1u << block_height) - 1,
    };
}

} // namespace

BlockLinearSwizzle2DParams MakeBlockLinearSwizzle2DParams(const SwizzleParameters& swizzle, const ImageInfo& info) {
    const CommonParams common = MakeCommon(swizzle, info);
    return {
        .origin = {0, 0, 0},
        .destination = {0, 0, 0},
        .bytes_per_block_log2 = common.bytes_per_block_log2,
        .layer_stride = static_cast<u32>(info.layer_stride),
        .block_size = common.block_size,
        .x_shift = common.x_shift,
        .block_height = common.block_height,
        .block_height_mask = common.block_height_mask,
    };
}

BlockLinearSwizzle3DParams MakeBlockLinearSwizzle3DParams(const SwizzleParameters& swizzle, const ImageInfo& info) {
    const CommonParams common = MakeCommon(swizzle, info);
    const u32 block_depth = swizzle.block.depth;
    const u32 gob_rows_shift = 3 + common.block_height;
    // A partly filled row of blocks still takes its full size: at block_height 4 a block is 128
    // rows tall, so 200 rows need 2.
    const u64 block_rows = (u64{swizzle.num_tiles.height} + (u64{1} << gob_rows_shift) - 1) >> gob_rows_shift;
    return {
        .origin = {0, 0, 0},
        .destination = {0, 0, 0},
        .bytes_per_block_log2 = common.bytes_per_block_log2,
        .slice_size = static_cast<u32>(common.block_size * block_rows),
        .block_size = common.block_size,
        .x_shift = common.x_shift,
        .block_height = common.block_height,
        .block_height_mask = common.block_height_mask,
        .block_depth = block_depth,
        .block_depth_mask = (1u << block_depth) - 1,
    };
}

} // namespace VideoCommon::Accelerated
