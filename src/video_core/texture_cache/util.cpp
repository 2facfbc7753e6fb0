/*
 * Works out where the levels, layers and slices of an image lie in guest memory, and how many
 * bytes it takes there, unswizzled or converted. Block-linear results mostly follow one chain:
 * MakeLevelInfo gathers the inputs, BlocksOfLevel turns a level into format blocks, LevelTiles and
 * LevelRowAlignment settle its tiling, and LayoutOfLevel derives tile counts and bytes.
 * Pitch-linear and buffer images have short formulas of their own. Byte totals saturate, so an
 * oversized descriptor yields a huge size and not a small wrapped one.
 */
#include "video_core/texture_cache/util.h"

#include <algorithm>
#include <bit>

#include "common/assert.h"
#include "common/logging/log.h"
#include "common/settings.h"

namespace VideoCommon {

namespace {

using ZirerOvod::Surface::PixelFormat;

constexpr u32 GOB_SIZE_X_SHIFT = 6; // 64 bytes
constexpr u32 GOB_SIZE_Y_SHIFT = 3; // 8 rows
// Log2 of the bytes in a GOB: 6 + 3 = 9, so 512.
constexpr u32 GOB_SIZE_SHIFT = GOB_SIZE_X_SHIFT + GOB_SIZE_Y_SHIFT;
constexpr u64 SATURATED = std::numeric_limits<u64>::max();

// Saturating arithmetic: a result past the u64 range stays at its maximum,
// which no caller mistakes for a size that fits.
constexpr u64 SatAdd(u64 a, u64 b) {
    u64 result;
    return __builtin_add_overflow(a, b, &result) ? SATURATED : result;
}

constexpr u64 SatMul(u64 a, u64 b) {
    u64 result;
    return __builtin_mul_overflow(a, b, &result) ? SATURATED : result;
}

// Zero is handled first because it stays 0 for any shift. Shifts of 64 or more are undefined in
// C++ and must not reach the operator.
constexpr u64 SatShl(u64 value, u32 shift) {
    if (value == 0) {
        return 0;
    }
    if (shift >= 64 || value > (SATURATED >> shift)) {
        return SATURATED;
    }
    return value << shift;
}

// Rounds up without adding divisor - 1 first, a sum that could wrap near the u64 maximum. The
// divisor must not be 0.
constexpr u64 DivCeil(u64 value, u64 divisor) {
    return value / divisor + (value % divisor != 0 ? 1 : 0);
}

constexpr u64 DivCeilLog2(u64 value, u32 shift) {
    if (shift >= 64) {
        // A unit of 2^64 or more holds any u64, so one unit is enough for every non-zero value.
        return value != 0 ? 1 : 0;
    }
    return DivCeil(value, u64{1} << shift);
}

constexpr u64 AlignUpLog2(u64 value, u32 shift) {
    if (shift >= 64) {
        return value != 0 ? SATURATED : 0;
    }
    const u64 mask = (u64{1} << shift) - 1;
    // Tested before the addition, which would otherwise wrap to a small result. In the normal case
    // 513 with shift 9 becomes 1024.
    if (value > SATURATED - mask) {
        return SATURATED;
    }
    return (value + mask) & ~mask;
}

// Works for alignments that are not powers of two, such as block heights of 5: 12 becomes 15.
constexpr u64 AlignUp(u64 value, u64 alignment) {
    return SatMul(DivCeil(value, alignment), alignment);
}

// Reduces a block shift against an extent: while the block without its
// last halving (unit << (shift - 1)) still covers the extent, halve it.
// Extents stay below 2^40, so a larger shift reduces as one of 40 would.
constexpr u32 AdjustTileSize(u32 shift, u32 unit_factor, u64 dimension) {
    shift = std::min(shift, 40u);
    // With shift 4, a unit of 8 and 20 rows, 64 and 32 still cover the extent but 16 does not, so
    // the shift ends at 2, a block of 32 rows.
    while (shift > 0 && (u64{unit_factor} << (shift - 1)) >= dimension) {
        --shift;
    }
    return shift;
}

// The size is in texels, while block holds log2 shifts: GOBs across, GOBs down and slices deep.
// tile_size is the texel footprint of one format block.
struct LevelInfo {
    Extent3D size;
    Extent3D block;
    Extent2D tile_size;
    u32 bpp_log2;
    u32 tile_width_spacing;
    u32 num_levels;
};

u32 BytesPerBlockLog2(PixelFormat format) {
    // bit_width is one more than the log2 of a power of two: 8 bytes give 4 - 1 = 3.
    return static_cast<u32>(std::bit_width(ZirerOvod::Surface::BytesPerBlock(format))) - 1;
}

Extent2D DefaultBlockSize(PixelFormat format) {
    return {ZirerOvod::Surface::DefaultBlockWidth(format), ZirerOvod::Surface::DefaultBlockHeight(format)};
}

// Levels that take part in the layout: at most MAX_MIP_LEVELS.
u32 ComputedLevels(const ImageInfo& info) {
    // A negative level count becomes 0, which leaves the loops over levels with nothing to do.
    return static_cast<u32>(std::clamp<s32>(info.resources.levels, 0, static_cast<s32>(MAX_MIP_LEVELS)));
}

LevelInfo MakeLevelInfo(const ImageInfo& info) {
    return {
        .size = info.size,
        .block = info.block,
        .tile_size = DefaultBlockSize(info.format),
        .bpp_log2 = BytesPerBlockLog2(info.format),
        .tile_width_spacing = info.tile_width_spacing,
        .num_levels = static_cast<u32>(std::max(info.resources.levels, 0)),
    };
}

// One level's extent in blocks: blocks per row, rows of blocks, slices.
struct LevelBlocks {
    u64 width;
    u64 height;
    u64 depth;
};

// The level is shrunk in texels first and then rounded up to blocks: 100x50 with 4x4 blocks is
// 50x25 at level 1, so 13x7 blocks. Depth is not divided by the format block.
LevelBlocks BlocksOfLevel(const LevelInfo& info, u32 level) {
    const Extent3D mip = MipSize(info.size, level);
    return {
        .width = DivCeil(mip.width, info.tile_size.width),
        .height = DivCeil(mip.height, info.tile_size.height),
        .depth = mip.depth,
    };
}

// The tile shifts of a level: a single-level image keeps its whole block.
Extent3D LevelTiles(const LevelInfo& info, u32 level, const LevelBlocks& blocks) {
    if (level == 0 && info.num_levels == 1) {
        return info.block;
    }
    // A GOB is 64 bytes wide, so the row is compared in bytes.
    const u64 row_bytes = blocks.width << info.bpp_log2;
    return {
        .width = AdjustTileSize(info.block.width, 1u << GOB_SIZE_X_SHIFT, row_bytes),
        .height = AdjustTileSize(info.block.height, 1u << GOB_SIZE_Y_SHIFT, blocks.height),
        .depth = AdjustTileSize(info.block.depth, 1, blocks.depth),
    };
}

// Log2 of the GOB row alignment of a level: the tile width spacing, for
// levels that are not small against the unreduced block. The row is
// measured in blocks against the alignment in blocks, as the unswizzle,
// the aligned size and the level stride alignment measure it: the level's
// size is then the footprint its rows are read and written at.
u32 LevelRowAlignment(const LevelInfo& info, const LevelBlocks& blocks) {
    // Log2 of the blocks in an aligned row: 8-byte blocks with a spacing of 2 give 6 - 3 + 2 = 5,
    // or 32 blocks.
    const u32 shift = GOB_SIZE_X_SHIFT - info.bpp_log2 + info.tile_width_spacing;
    const bool wide = shift < 64 && blocks.width > (u64{1} << shift);
    const bool tall = blocks.height > (u64{1} << (GOB_SIZE_Y_SHIFT + info.block.height));
    const bool deep = info.block.depth < 64 && (blocks.depth >> info.block.depth) != 0;
    return wide && tall && deep ? info.tile_width_spacing : 0;
}

// Tile counts per axis and the bytes they take, padding included. A tile here is a block of GOBs,
// its shape given by the shifts in tiles.
struct LevelLayout {
    Extent3D tiles;  // the tile shifts actually used
    u64 tiles_x;
    u64 tiles_y;
    u64 tiles_z;
    u64 size;
};

// Counts GOBs, then tiles, each rounded up. A single-level 256x256 image at 4 bytes per texel with
// block shifts 0, 4, 0 has 16x32 GOBs, so 16x2 tiles of 8192 bytes, 262144 in all. At a height of
// 260 it needs 33 GOB rows, thus 3 tile rows and 393216 bytes.
LevelLayout LayoutOfLevel(const LevelInfo& info, u32 level) {
    const LevelBlocks blocks = BlocksOfLevel(info, level);
    const Extent3D tiles = LevelTiles(info, level, blocks);
    const u32 alignment = LevelRowAlignment(info, blocks);
    const u64 gobs_x = DivCeilLog2(blocks.width << info.bpp_log2, GOB_SIZE_X_SHIFT);
    const u64 gobs_y = DivCeilLog2(blocks.height, GOB_SIZE_Y_SHIFT);
    LevelLayout layout{};
    layout.tiles = tiles;
    layout.tiles_x = DivCeilLog2(AlignUpLog2(gobs_x, alignment), tiles.width);
    layout.tiles_y = DivCeilLog2(gobs_y, tiles.height);
    layout.tiles_z = DivCeilLog2(blocks.depth, tiles.depth);
    const u64 count = SatMul(SatMul(layout.tiles_x, layout.tiles_y), layout.tiles_z);
    layout.size = SatShl(count, GOB_SIZE_SHIFT + tiles.width + tiles.height + tiles.depth);
    return layout;
}

// Sizes of the first MAX_MIP_LEVELS levels.
LevelArray CalculateLevelSizes(const LevelInfo& info) {
    const u32 num_levels = info.num_levels;
    ASSERT(num_levels <= MAX_MIP_LEVELS);
    LevelArray sizes{};
    // Bounds the writes to the array even where the assertion does not stop execution. Entries
    // past the last level stay 0, so Sum can add the whole array.
    const u32 levels = std::min(num_levels, MAX_MIP_LEVELS);
    for (u32 level = 0; level < levels; ++level) {
        sizes[level] = LayoutOfLevel(info, level).size;
    }
    return sizes;
}

u64 Sum(const LevelArray& values) {
    u64 sum = 0;
    for (const u64 value : values) {
        sum = SatAdd(sum, value);
    }
    return sum;
}

u64 LinearGuestSize(const ImageInfo& info) {
    const u64 rows = DivCeil(info.size.height, ZirerOvod::Surface::DefaultBlockHeight(info.format));
    // The pitch is the byte length of a row of blocks, so the height counts in block rows: 130
    // texels of a 4x4 format are 33 rows.
    return SatMul(info.pitch, rows);
}

u64 BufferGuestSize(const ImageInfo& info) {
    return SatMul(info.size.width, ZirerOvod::Surface::BytesPerBlock(info.format));
}

u32 NumLayers(const ImageInfo& info) {
    return static_cast<u32>(std::max(info.resources.layers, 0));
}

} // namespace

// Halves with rounding down but never below 1: 5, 2, 1, 1. Levels from 32 on are answered apart,
// since shifting a u32 that far is undefined.
Extent3D MipSize(Extent3D size, u32 level) {
    const auto shrink = [level](u32 extent) { return level >= 32 ? 1u : std::max(extent >> level, 1u); };
    return {shrink(size.width), shrink(size.height), shrink(size.depth)};
}

Extent3D MipBlockSize(const ImageInfo& info, u32 level) {
    const LevelInfo level_info = MakeLevelInfo(info);
    const LevelBlocks blocks = BlocksOfLevel(level_info, level);
    // An image with a single level keeps its full block depth even if it has fewer slices than
    // that.
    const bool keeps_depth = level == 0 && level_info.num_levels == 1;
    return {
        .width = AdjustTileSize(info.block.width, 1u << GOB_SIZE_X_SHIFT, blocks.width),
        .height = AdjustTileSize(info.block.height, 1u << GOB_SIZE_Y_SHIFT, blocks.height),
        .depth = keeps_depth ? info.block.depth : AdjustTileSize(info.block.depth, 1, blocks.depth),
    };
}

LevelArray CalculateMipLevelSizes(const ImageInfo& info) noexcept {
    return CalculateLevelSizes(MakeLevelInfo(info));
}

LevelArray CalculateMipLevelOffsets(const ImageInfo& info) noexcept {
    if (info.type == ImageType::Linear) {
        return {};
    }
    // Has to come before the sizes are computed, because that step asserts the same limit.
    if (info.resources.levels > static_cast<s32>(MAX_MIP_LEVELS)) {
        LOG_ERROR(HW_GPU, "Image has too many mip levels={}, maximum supported is={}", info.resources.levels,
                  MAX_MIP_LEVELS);
        return {};
    }
    const LevelArray sizes = CalculateMipLevelSizes(info);
    LevelArray offsets{};
    u64 offset = 0;
    for (u32 level = 0; level < ComputedLevels(info); ++level) {
        // Each level starts where the previous ones end: sizes 4096, 1024 and 512 give offsets 0,
        // 4096 and 5120.
        offsets[level] = offset;
        offset = SatAdd(offset, sizes[level]);
    }
    return offsets;
}

u64 CalculateLayerSize(const ImageInfo& info) noexcept {
    ASSERT(info.type != ImageType::Linear);
    return Sum(CalculateMipLevelSizes(info));
}

// Rounds the layer size up to a whole block, so that the next layer starts on a block boundary.
// With a tile width spacing the block shifts count unreduced; otherwise they are first reduced
// against the base level. A height of 20 turns a block shift of 4 into 2, and with no depth shift
// the alignment is 2^11, so 5120 bytes become 6144.
u64 CalculateLayerStride(const ImageInfo& info) noexcept {
    ASSERT(info.type != ImageType::Linear);
    const u64 layer_size = CalculateLayerSize(info);
    const Extent3D block = info.block;
    if (info.tile_width_spacing > 0) {
        const u32 alignment = GOB_SIZE_SHIFT + block.height + block.depth + info.tile_width_spacing;
        return alignment >= 64 ? SATURATED : AlignUpLog2(layer_size, alignment);
    }
    const u32 tile_height = ZirerOvod::Surface::DefaultBlockHeight(info.format);
    const u64 aligned_height = AlignUp(info.size.height, tile_height);
    const u32 block_height = AdjustTileSize(block.height, 1u << GOB_SIZE_Y_SHIFT, aligned_height);
    const u32 block_depth = AdjustTileSize(block.depth, 1, info.size.depth);
    const u32 alignment = GOB_SIZE_SHIFT + block_height + block_depth;
    return alignment >= 64 ? SATURATED : AlignUpLog2(layer_size, alignment);
}

u64 CalculateGuestSizeInBytes(const ImageInfo& info) noexcept {
    if (info.type == ImageType::Buffer) {
        return BufferGuestSize(info);
    }
    if (info.type == ImageType::Linear) {
        return LinearGuestSize(info);
    }
    if (info.resources.layers > 1) {
        // The stride must be filled in before this call for layered images: a zero would make the
        // whole image 0 bytes. A single layer is counted without stride padding.
        ASSERT(info.layer_stride != 0);
        return SatMul(info.layer_stride, NumLayers(info));
    }
    return CalculateLayerSize(info);
}

// Size with the blocks packed tightly, free of GOB and tile padding. For 10x10 texels in 4x4
// blocks of 8 bytes, two levels hold 9 + 4 blocks, so 104 bytes.
u64 CalculateUnswizzledSizeBytes(const ImageInfo& info) noexcept {
    if (info.type == ImageType::Buffer) {
        return BufferGuestSize(info);
    }
    if (info.type == ImageType::Linear) {
        return LinearGuestSize(info);
    }
    const LevelInfo level_info = MakeLevelInfo(info);
    u64 blocks = 0;
    for (u32 level = 0; level < ComputedLevels(info); ++level) {
        const LevelBlocks level_blocks = BlocksOfLevel(level_info, level);
        blocks = SatAdd(blocks, SatMul(SatMul(level_blocks.width, level_blocks.height), level_blocks.depth));
    }
    const u64 bytes_per_block = ZirerOvod::Surface::BytesPerBlock(info.format);
    return SatMul(SatMul(bytes_per_block, NumLayers(info)), blocks);
}

u64 CalculateConvertedSizeBytes(const ImageInfo& info) noexcept {
    if (info.type == ImageType::Buffer) {
        return BufferGuestSize(info);
    }
    const auto astc_mode = Settings::values.astc_decompression.GetValue();
    if (ZirerOvod::Surface::IsPixelFormatASTC(info.format) &&
        astc_mode != Settings::AstcDecompression::Uncompressed) {
        // ASTC is recompressed here, to half a byte per texel for BC1 and one byte otherwise.
        // Extents round up to 4x4 blocks: 10x10 texels count as 144, so 72 or 144 bytes.
        const u64 divisor = astc_mode == Settings::AstcDecompression::Bc1 ? 2 : 1;
        u64 size = 0;
        for (u32 level = 0; level < ComputedLevels(info); ++level) {
            const Extent3D mip = MipSize(info.size, level);
            const u64 texels = SatMul(SatMul(SatMul(AlignUp(mip.width, 4), NumLayers(info)), info.size.depth),
                                      AlignUp(mip.height, 4));
            size = SatAdd(size, texels / divisor);
        }
        return size;
    }
    u64 texels = 0;
    for (u32 level = 0; level < ComputedLevels(info); ++level) {
        const Extent3D mip = MipSize(info.size, level);
        // The converted texels are uncompressed, so the level's exact extents count, with no
        // rounding to blocks.
        texels = SatAdd(texels, SatMul(SatMul(mip.width, mip.height), mip.depth));
    }
    return SatMul(SatMul(ConvertedBytesPerBlock(info.format), NumLayers(info)), texels);
}

// The result is multiplied by texels in CalculateConvertedSizeBytes, so it is the size of one
// decoded texel.
u32 ConvertedBytesPerBlock(PixelFormat format) noexcept {
    switch (format) {
    case PixelFormat::BC4_UNORM:
    case PixelFormat::BC4_SNORM:
        return 1; // R8
    case PixelFormat::BC5_UNORM:
    case PixelFormat::BC5_SNORM:
        return 2; // RG8
    case PixelFormat::BC6H_UFLOAT:
    case PixelFormat::BC6H_SFLOAT:
        return 8; // RGBA16F
    default:
        return 4; // RGBA8
    }
}

// Returns a log2 in blocks, not bytes. At 4 bytes per block the base is 4, or 16 blocks per GOB
// row; a spacing of 1 raises it to 32 blocks for levels large enough on all three axes.
u32 CalculateLevelStrideAlignment(const ImageInfo& info, u32 level) {
    const LevelInfo level_info = MakeLevelInfo(info);
    const LevelBlocks blocks = BlocksOfLevel(level_info, level);
    const Extent3D block = MipBlockSize(info, level);
    const u32 base = GOB_SIZE_X_SHIFT - level_info.bpp_log2;
    const u32 shift = base + info.tile_width_spacing;
    const bool wide = shift < 64 && (u64{1} << shift) < blocks.width;
    const bool tall = (u64{1} << (GOB_SIZE_Y_SHIFT + block.height)) < blocks.height;
    const bool deep = (blocks.depth >> block.depth) != 0;
    return wide && tall && deep ? shift : base;
}

// Counts the slices of all levels: a depth of 8 with three levels gives 8 + 4 + 2 = 14. The two
// slice lists below have one entry for each of them.
u32 NumSlices(const ImageInfo& info) noexcept {
    ASSERT(info.type == ImageType::e3D);
    u32 slices = 0;
    for (u32 level = 0; level < ComputedLevels(info); ++level) {
        slices += MipSize(info.size, level).depth;
    }
    return slices;
}

boost::container::small_vector<u64, 16> CalculateSliceOffsets(const ImageInfo& info) {
    ASSERT(info.type == ImageType::e3D);
    boost::container::small_vector<u64, 16> offsets;
    const LevelInfo level_info = MakeLevelInfo(info);
    u64 level_offset = 0;
    for (u32 level = 0; level < ComputedLevels(info); ++level) {
        const LevelLayout layout = LayoutOfLevel(level_info, level);
        const u32 row_shift = GOB_SIZE_SHIFT + layout.tiles.height;
        const u64 slice_size = SatShl(SatMul(layout.tiles_x, layout.tiles_y), row_shift);
        const u32 mask = (1u << layout.tiles.depth) - 1;
        const u32 depth = MipSize(info.size, level).depth;
        for (u32 slice = 0; slice < depth; ++slice) {
            // Slices are grouped by tile depth. With a depth shift of 2, slice 5 lies in the group
            // starting at slice 4, one slice further in. If slice_size is 6144 and the row shift
            // 10, it starts at 4 * 6144 + 1024 = 25600 within the level.
            const u64 block_start = SatMul(slice & ~mask, slice_size);
            offsets.push_back(SatAdd(level_offset, SatAdd(block_start, SatShl(slice & mask, row_shift))));
        }
        level_offset = SatAdd(level_offset, layout.size);
    }
    return offsets;
}

// Walks levels and slices in the same order as CalculateSliceOffsets, so an index found in one
// list is valid in the other. The layer field carries the slice number.
boost::container::small_vector<SubresourceBase, 16> CalculateSliceSubresources(const ImageInfo& info) {
    ASSERT(info.type == ImageType::e3D);
    boost::container::small_vector<SubresourceBase, 16> subresources;
    for (u32 level = 0; level < ComputedLevels(info); ++level) {
        const u32 depth = MipSize(info.size, level).depth;
        for (u32 slice = 0; slice < depth; ++slice) {
            subresources.push_back({.level = static_cast<s32>(level), .layer = static_cast<s32>(slice)});
        }
    }
    return subresources;
}

// Gives the padded extent of a level in blocks. At 4 bytes per block, 100 columns become 112
// without a spacing, and 100 rows with a block shift of 4 become 128.
Extent3D BlockLinearAlignedSize(const ImageInfo& info, u32 level) {
    ASSERT(info.type != ImageType::Linear);
    const LevelInfo level_info = MakeLevelInfo(info);
    const LevelBlocks blocks = BlocksOfLevel(level_info, level);
    const Extent3D block = info.block;
    u32 alignment = GOB_SIZE_X_SHIFT - level_info.bpp_log2 + info.tile_width_spacing;
    const bool small = alignment >= 64 || (u64{1} << alignment) >= blocks.width ||
                       (u64{1} << (GOB_SIZE_Y_SHIFT + block.height)) >= blocks.height ||
                       (blocks.depth >> block.depth) == 0;
    if (small) {
        // Small levels drop the tile width spacing and align to one GOB.
        alignment = GOB_SIZE_X_SHIFT - level_info.bpp_log2;
    }
    const u32 block_height = AdjustTileSize(block.height, 1u << GOB_SIZE_Y_SHIFT, blocks.height);
    const u32 block_depth =
        level_info.num_levels == 1 ? block.depth : AdjustTileSize(block.depth, 1, blocks.depth);
    return {
        .width = static_cast<u32>(AlignUpLog2(blocks.width, alignment)),
        .height = static_cast<u32>(AlignUpLog2(blocks.height, GOB_SIZE_Y_SHIFT + block_height)),
        .depth = static_cast<u32>(AlignUpLog2(blocks.depth, block_depth)),
    };
}

Extent2D PitchLinearAlignedSize(const ImageInfo& info) {
    ASSERT(info.type == ImageType::Linear);
    const Extent2D tile_size = DefaultBlockSize(info.format);
    const u32 bytes_per_block = ZirerOvod::Surface::BytesPerBlock(info.format);
    // Rows align to 32 bytes, expressed in blocks: at 4 bytes per block a width of 100 becomes
    // 104. Blocks must not exceed 32 bytes, or the alignment would be 0 and the division
    // undefined.
    return {
        .width = static_cast<u32>(AlignUp(DivCeil(info.size.width, tile_size.width), 32 / bytes_per_block)),
        .height = static_cast<u32>(DivCeil(info.size.height, tile_size.height)),
    };
}

} // namespace VideoCommon
