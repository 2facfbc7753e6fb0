/*
 * Lays out guest images for transfer and converts block-linear data to and from packed host data.
 * One layer of a guest image holds its levels one after another, and layers follow at a fixed
 * stride; host data instead groups the layers of each level together. Uploads walk the levels with
 * one running offset per side and return the copies that describe the result. Downloads go one
 * copy at a time: a plan is made first, then each layer's host bytes are picked and swizzled with
 * that plan. Padding of rows is decided by one shared test, so both directions agree on which
 * levels have it.
 */
#include "video_core/texture_cache/image_swizzle.h"

#include <bit>

#include "video_core/surface.h"
#include "video_core/texture_cache/util.h"
#include "video_core/textures/decoders.h"

namespace VideoCommon {

namespace {

using ZirerOvod::Surface::BytesPerBlock;
using ZirerOvod::Surface::DefaultBlockHeight;
using ZirerOvod::Surface::DefaultBlockWidth;

constexpr u32 GOB_SIZE_X_SHIFT = 6;

// Exact for power-of-two sizes: 16 bytes has a bit width of 5 and gives 4. Other sizes round down,
// and the size must not be zero, or the subtraction wraps.
u32 BytesPerBlockLog2(ZirerOvod::Surface::PixelFormat format) {
    return static_cast<u32>(std::bit_width(BytesPerBlock(format))) - 1;
}

// Divides before rounding up, so large values cannot wrap as value + divisor - 1 could. The
// divisor must not be zero. 10 texels in blocks 4 wide give 2 + 1 = 3 blocks.
u32 DivCeil(u32 value, u32 divisor) {
    return value / divisor + (value % divisor != 0 ? 1 : 0);
}

u32 AlignUp(u32 value, u32 alignment) {
    return DivCeil(value, alignment) * alignment;
}

// The count is signed in the image info; a negative one becomes 0 instead of a huge unsigned
// value, and the layer loops then do nothing.
u32 Layers(const ImageInfo& info) {
    return static_cast<u32>(std::max(info.resources.layers, 0));
}

// Clamped at both ends, which keeps the level loops finite and their indices below MAX_MIP_LEVELS
// whatever the image info says.
u32 ComputedLevels(const ImageInfo& info) {
    return std::min(static_cast<u32>(std::max(info.resources.levels, 0)), MAX_MIP_LEVELS);
}

// Width and height round up because a partly covered block is still stored whole; depth stays in
// slices.
Extent3D LevelBlocks(const ImageInfo& info, u32 level) {
    const Extent3D mip = MipSize(info.size, level);
    return {
        .width = DivCeil(mip.width, DefaultBlockWidth(info.format)),
        .height = DivCeil(mip.height, DefaultBlockHeight(info.format)),
        .depth = mip.depth,
    };
}

// A subspan clipped to the span: empty when offset is past its end.
template <typename T>
std::span<T> Clip(std::span<T> span, u64 offset, u64 size) {
    // Testing this first keeps the subtraction below from wrapping, so an offset past the end
    // cannot turn into a huge size.
    if (offset >= span.size()) {
        return {};
    }
    return span.subspan(static_cast<size_t>(offset), static_cast<size_t>(std::min<u64>(size, span.size() - offset)));
}

// Whether a level's rows are padded by the tile width spacing: levels that
// are not small against the unadjusted block, the width counted in blocks
// as the level sizes count it.
bool PaddedLevel(const ImageInfo& info, const Extent3D& blocks, u32 bpp_log2) {
    // Log2 of the spaced row width in blocks. With 4-byte blocks and a spacing of 1 it is 6 - 2 +
    // 1 = 5, so a level 32 blocks wide is small and one of 33 passes the width test.
    const u32 spaced = GOB_SIZE_X_SHIFT - bpp_log2 + info.tile_width_spacing;
    // Being small in any one dimension is enough. The comparisons use the image's own block shape,
    // not the shape reduced for the level, and the limits of 32 keep each shift within its type.
    const bool small = spaced >= 32 || (u64{1} << spaced) >= blocks.width ||
                       (u64{8} << std::min(info.block.height, 32u)) >= blocks.height ||
                       info.block.depth >= 32 || (blocks.depth >> info.block.depth) == 0;
    return info.tile_width_spacing > 0 && !small;
}

// Log2 of the row alignment, in blocks, of a level's unswizzle: a whole
// GOB, or 2^tile_width_spacing GOBs for a padded level.
u32 UploadStrideAlignment(const ImageInfo& info, const Extent3D& blocks, u32 bpp_log2) {
    const u32 base = GOB_SIZE_X_SHIFT - bpp_log2;
    return PaddedLevel(info, blocks, bpp_log2) ? base + info.tile_width_spacing : base;
}

} // namespace

// Offsets are relative to the start of one layer, so the layer count does not appear here. A
// linear image has a single entry with no block shape.
SwizzleParametersList FullUploadSwizzles(const ImageInfo& info) {
    if (info.type == ImageType::Linear) {
        return {SwizzleParameters{
            .num_tiles = {DivCeil(info.size.width, DefaultBlockWidth(info.format)),
                          DivCeil(info.size.height, DefaultBlockHeight(info.format)), info.size.depth},
            .block = {0, 0, 0},
            .buffer_offset = 0,
            .level = 0,
        }};
    }
    const LevelArray level_sizes = CalculateMipLevelSizes(info);
    SwizzleParametersList params;
    u64 guest_offset = 0;
    for (u32 level = 0; level < ComputedLevels(info); ++level) {
        params.push_back({
            .num_tiles = LevelBlocks(info, level),
            .block = MipBlockSize(info, level),
            .buffer_offset = guest_offset,
            .level = static_cast<s32>(level),
        });
        // Advances by the guest size of the level, not its packed size: levels of 4096 and 1024
        // bytes start at 0 and 4096.
        guest_offset += level_sizes[level];
    }
    return params;
}

BufferImageCopies FullDownloadCopies(const ImageInfo& info) {
    const u32 bytes_per_block = BytesPerBlock(info.format);
    if (info.type == ImageType::Linear) {
        // The row length below is the pitch divided by the block size, which is exact only for a
        // whole number of blocks: 256 bytes at 4 per block give 64.
        ASSERT(info.pitch % bytes_per_block == 0);
        return {BufferImageCopy{
            .buffer_offset = 0,
            .buffer_size = u64{info.pitch} * info.size.height,
            .buffer_row_length = info.pitch / bytes_per_block,
            .buffer_image_height = info.size.height,
            .image_subresource = {.base_level = 0, .base_layer = 0, .num_layers = 1},
            .image_offset = {0, 0, 0},
            .image_extent = info.size,
        }};
    }
    BufferImageCopies copies;
    u64 host_offset = 0;
    for (u32 level = 0; level < ComputedLevels(info); ++level) {
        const Extent3D mip = MipSize(info.size, level);
        const Extent3D blocks = LevelBlocks(info, level);
        // Covers every layer of the level, so the next level starts after all of them. The 64-bit
        // factors keep the product from wrapping at 32 bits.
        const u64 size = u64{blocks.width} * (u64{blocks.depth} * bytes_per_block * Layers(info)) * blocks.height;
        copies.push_back({
            .buffer_offset = host_offset,
            .buffer_size = size,
            .buffer_row_length = mip.width,
            .buffer_image_height = mip.height,
            .image_subresource = {.base_level = static_cast<s32>(level), .base_layer = 0,
                                  .num_layers = info.resources.layers},
            .image_offset = {0, 0, 0},
            .image_extent = mip,
        });
        host_offset += size;
    }
    return copies;
}

namespace detail {

// Turns the pitch from bytes into texels, multiplying by the block width before the shift: 256
// bytes of 8-byte blocks 4 texels wide are 4 * 256 / 8 = 128 texels.
BufferImageCopy PitchLinearUploadCopy(const ImageInfo& info, u64 guest_size_bytes) {
    const u32 bpp_log2 = BytesPerBlockLog2(info.format);
    ASSERT((info.pitch >> bpp_log2) << bpp_log2 == info.pitch);
    return {
        .buffer_offset = 0,
        .buffer_size = guest_size_bytes,
        .buffer_row_length = (DefaultBlockWidth(info.format) * info.pitch) >> bpp_log2,
        .buffer_image_height = info.size.height,
        .image_subresource = {.base_level = 0, .base_layer = 0, .num_layers = 1},
        .image_offset = {0, 0, 0},
        .image_extent = info.size,
    };
}

BufferImageCopies UnswizzleBlockLinear(const ImageInfo& info, std::span<const u8> input, std::span<u8> output) {
    const u32 bpp_log2 = BytesPerBlockLog2(info.format);
    const LevelArray level_sizes = CalculateMipLevelSizes(info);
    const u64 layer_stride = CalculateLayerStride(info);
    const u32 layers = Layers(info);
    const u32 tile_width = DefaultBlockWidth(info.format);
    const u32 tile_height = DefaultBlockHeight(info.format);
    BufferImageCopies copies;
    u64 host_offset = 0;
    u64 guest_offset = 0;
    for (u32 level = 0; level < ComputedLevels(info); ++level) {
        const Extent3D mip = MipSize(info.size, level);
        const Extent3D blocks = LevelBlocks(info, level);
        const u64 host_layer_size = (u64{blocks.width} * blocks.height * blocks.depth) << bpp_log2;
        // Must be recorded before the layer loop moves host_offset. Row length and height are
        // rounded up to whole blocks, as the buffer stores them, while the extent keeps the true
        // size: a mip 2 texels wide in 4-wide blocks has a row length of 4.
        copies.push_back({
            .buffer_offset = host_offset,
            .buffer_size = host_layer_size * layers,
            .buffer_row_length = AlignUp(mip.width, tile_width),
            .buffer_image_height = AlignUp(mip.height, tile_height),
            .image_subresource = {.base_level = static_cast<s32>(level), .base_layer = 0,
                                  .num_layers = static_cast<s32>(layers)},
            .image_offset = {0, 0, 0},
            .image_extent = mip,
        });
        const Extent3D block = MipBlockSize(info, level);
        const u32 stride_alignment = UploadStrideAlignment(info, blocks, bpp_log2);
        for (u32 layer = 0; layer < layers; ++layer) {
            // Each level reads only its own guest range.
            const std::span<const u8> level_input =
                Clip(input, guest_offset + u64{layer} * layer_stride, level_sizes[level]);
            const std::span<u8> level_output = Clip(output, host_offset, host_layer_size);
            Tegra::Texture::UnswizzleTexture(level_output, level_input, 1u << bpp_log2, blocks.width,
                                             blocks.height, blocks.depth, block.height, block.depth,
                                             stride_alignment);
            host_offset += host_layer_size;
        }
        // Once per level, outside the layer loop, since the layer stride already separates the
        // layers; host_offset advances for each layer instead.
        guest_offset += level_sizes[level];
    }
    return copies;
}

BlockLinearDownload PlanBlockLinearDownload(const ImageInfo& info, const BufferImageCopy& copy) {
    const s32 level = copy.image_subresource.base_level;
    // The sign is tested before the cast. The default plan returned here has valid unset, which
    // makes the caller leave guest memory untouched.
    if (level < 0 || static_cast<u32>(level) >= ComputedLevels(info)) {
        ASSERT_MSG(false, "Download copy of level {} of an image with {} levels", level, info.resources.levels);
        return {};
    }
    const auto level_index = static_cast<u32>(level);
    const Extent3D level_size = MipSize(info.size, level_index);
    // The plan describes the whole level from its origin and takes nothing from the copy's offset
    // or extent, so a partial copy is reported here.
    UNIMPLEMENTED_IF(copy.image_offset.x != 0);
    UNIMPLEMENTED_IF(copy.image_offset.y != 0);
    UNIMPLEMENTED_IF(copy.image_offset.z != 0);
    UNIMPLEMENTED_IF(copy.image_extent != level_size);
    const LevelArray level_sizes = CalculateMipLevelSizes(info);
    BlockLinearDownload plan;
    plan.valid = true;
    // Sums the guest sizes of the levels before this one; level 0 stays at offset 0.
    for (u32 index = 0; index < level_index; ++index) {
        plan.guest_offset += level_sizes[index];
    }
    plan.layer_stride = CalculateLayerStride(info);
    plan.subresource_size = level_sizes[level_index];
    plan.blocks = LevelBlocks(info, level_index);
    plan.block = MipBlockSize(info, level_index);
    plan.bytes_per_block = BytesPerBlock(info.format);
    // Rows go back where the unswizzle read them: padded levels at the tile
    // width spacing's alignment.
    const u32 bpp_log2 = BytesPerBlockLog2(info.format);
    plan.stride_alignment =
        PaddedLevel(info, plan.blocks, bpp_log2) ? GOB_SIZE_X_SHIFT - bpp_log2 + info.tile_width_spacing : 1;
    plan.host_layer_size = u64{plan.blocks.depth} * plan.bytes_per_block * plan.blocks.width * plan.blocks.height;
    plan.layers = Layers(info);
    return plan;
}

// Clips twice, first to the copy's range and then to the layer, so a layer never reads bytes of a
// neighbouring copy. With an offset of 100, a size of 80 and layers of 40 bytes, layer 1 gets
// bytes 140 to 179 and layer 2 gets an empty span.
std::span<const u8> DownloadLayerInput(std::span<const u8> input, const BufferImageCopy& copy,
                                       const BlockLinearDownload& plan, u32 layer) {
    const std::span<const u8> copy_input = Clip(input, copy.buffer_offset, copy.buffer_size);
    return Clip(copy_input, u64{layer} * plan.host_layer_size, plan.host_layer_size);
}

// The host span may be short or empty after clipping. The guest span must already hold the level's
// current bytes, because whatever the swizzle does not write is stored back as it was.
void SwizzleLayer(std::span<u8> guest, std::span<const u8> host, const BlockLinearDownload& plan) {
    Tegra::Texture::SwizzleTexture(guest, host, plan.bytes_per_block, plan.blocks.width, plan.blocks.height,
                                   plan.blocks.depth, plan.block.height, plan.block.depth, plan.stride_alignment);
}

// The pitch-linear write loop uses just the x and y offsets, width and height of a copy, so
// anything beyond one slice of level 0, layer 0 would be ignored there.
void CheckPitchLinearDownload(const BufferImageCopy& copy) {
    ASSERT(copy.image_offset.z == 0);
    ASSERT(copy.image_extent.depth == 1);
    ASSERT(copy.image_subresource.base_level == 0);
    ASSERT(copy.image_subresource.base_layer == 0);
    ASSERT(copy.image_subresource.num_layers == 1);
}

} // namespace detail

} // namespace VideoCommon
