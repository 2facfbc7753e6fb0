// Upload and download of whole block-linear images against an address
// formula of this test's own: the GOB interleave written from its
// definition, blocks of GOBs stacked row by row, level starts and the
// layer stride from the layout rules. UnswizzleImage must gather exactly
// the bytes the formula names, and SwizzleImage must put every byte a
// texel covers back.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <vector>

#include "common/scratch_buffer.h"
#include "fake_gpu_memory.h"
#include "log_capture.h"
#include "video_core/texture_cache/image_swizzle.h"
#include "video_core/texture_cache/util.h"

namespace {

using namespace VideoCommon;
using ZirerOvod::Surface::PixelFormat;

std::span<const BufferImageCopy> AsSpan(const BufferImageCopies& copies) {
    return {copies.data(), copies.size()};
}

constexpr GPUVAddr GPU_ADDR = 0x20000000;

// Byte (x, y) of a GOB (64 bytes x 8 rows): 16-byte sectors of two rows,
// two sector columns of 32 bytes, four row pairs, two 256-byte halves.
u64 GobOffset(u32 x, u32 y) {
    return ((x / 32) * 256) + ((y / 2) * 64) + (((x / 16) % 2) * 32) + ((y % 2) * 16) + (x % 16);
}

u32 Ceil(u64 value, u64 divisor) {
    return static_cast<u32>((value + divisor - 1) / divisor);
}

// Halves a block shift while the smaller block still covers the extent.
u32 Reduce(u32 shift, u32 unit, u32 extent) {
    while (shift > 0 && (unit << (shift - 1)) >= extent) {
        --shift;
    }
    return shift;
}

struct Level {
    u32 width;  // blocks per row
    u32 height; // rows of blocks
    u32 depth;
    u32 block_height; // the shifts the level's swizzle uses
    u32 block_depth;
    u32 gobs_per_row; // padded to 2^tile_width_spacing GOBs on wide levels
    u64 start; // inside a layer
    u64 size;
};

struct Layout {
    std::vector<Level> levels;
    u64 layer_stride;
    u64 guest_size;
};

Layout LayoutOf(const ImageInfo& info) {
    const u32 tile_width = ZirerOvod::Surface::DefaultBlockWidth(info.format);
    const u32 tile_height = ZirerOvod::Surface::DefaultBlockHeight(info.format);
    const u32 bytes = ZirerOvod::Surface::BytesPerBlock(info.format);
    const bool single = info.resources.levels == 1;
    Layout layout{};
    u64 start = 0;
    for (s32 l = 0; l < info.resources.levels; ++l) {
        Level level{};
        level.width = Ceil(std::max(info.size.width >> l, 1u), tile_width);
        level.height = Ceil(std::max(info.size.height >> l, 1u), tile_height);
        level.depth = std::max(info.size.depth >> l, 1u);
        // The level's size counts a single level's whole block.
        const u32 size_by = single ? info.block.height : Reduce(info.block.height, 8, level.height);
        const u32 size_bz = single ? info.block.depth : Reduce(info.block.depth, 1, level.depth);
        level.block_height = Reduce(info.block.height, 8, level.height);
        level.block_depth = single ? info.block.depth : Reduce(info.block.depth, 1, level.depth);
        // Padding: a level wider than 2^tile_width_spacing GOBs' worth of
        // blocks, taller than its unreduced block and as deep, has its row of
        // GOBs rounded up to a multiple of 2^tile_width_spacing.
        const u32 bpp_log2 = static_cast<u32>(std::bit_width(bytes)) - 1;
        const u32 spaced = 6 - bpp_log2 + info.tile_width_spacing;
        const bool padded = info.tile_width_spacing > 0 && level.width > (1u << spaced) &&
                            level.height > (8u << info.block.height) && (level.depth >> info.block.depth) != 0;
        const u64 row_unit = padded ? u64{1} << info.tile_width_spacing : 1;
        const u64 gobs_x = Ceil(Ceil(u64{level.width} * bytes, 64), row_unit) * row_unit;
        level.gobs_per_row = static_cast<u32>(gobs_x);
        const u64 gobs_y = Ceil(level.height, 8);
        level.size = (gobs_x * Ceil(gobs_y, u64{1} << size_by) * Ceil(level.depth, u64{1} << size_bz))
                     << (9 + size_by + size_bz);
        level.start = start;
        start += level.size;
        layout.levels.push_back(level);
    }
    const u32 aligned_height = Ceil(info.size.height, tile_height) * tile_height;
    const u32 stride_shift = info.tile_width_spacing > 0
                                 ? 9 + info.block.height + info.block.depth + info.tile_width_spacing
                                 : 9 + Reduce(info.block.height, 8, aligned_height) +
                                       Reduce(info.block.depth, 1, info.size.depth);
    const u64 alignment = u64{1} << stride_shift;
    layout.layer_stride = (start + alignment - 1) / alignment * alignment;
    layout.guest_size = info.resources.layers > 1 ? layout.layer_stride * info.resources.layers : start;
    return layout;
}

// Byte b of block (x, y, z) of a level, from the start of the level.
u64 BlockLinearAddress(const Level& level, u32 bytes, u32 x, u32 y, u32 z, u32 b) {
    const u32 row_x = x * bytes + b;
    const u32 gobs_per_row = level.gobs_per_row;
    const u32 block_rows = 8u << level.block_height;
    const u32 blocks_y = Ceil(level.height, block_rows);
    const u32 block_slices = 1u << level.block_depth;
    const u64 block = (u64{z / block_slices} * blocks_y + y / block_rows) * gobs_per_row + row_x / 64;
    const u64 gob = (u64{z % block_slices} << level.block_height) + (y / 8) % (1u << level.block_height);
    return (block << (9 + level.block_height + level.block_depth)) + gob * 512 + GobOffset(row_x % 64, y % 8);
}

// Calls visit(guest offset, host offset) for every byte of every texel.
template <typename Visit>
void ForEachTexelByte(const ImageInfo& info, const Layout& layout, Visit&& visit) {
    const u32 bytes = ZirerOvod::Surface::BytesPerBlock(info.format);
    u64 host = 0;
    for (const Level& level : layout.levels) {
        for (s32 layer = 0; layer < info.resources.layers; ++layer) {
            const u64 layer_start = u64(layer) * layout.layer_stride + level.start;
            for (u32 z = 0; z < level.depth; ++z) {
                for (u32 y = 0; y < level.height; ++y) {
                    for (u32 x = 0; x < level.width; ++x) {
                        for (u32 b = 0; b < bytes; ++b) {
                            visit(layer_start + BlockLinearAddress(level, bytes, x, y, z, b), host++);
                        }
                    }
                }
            }
        }
    }
}

ImageInfo RandomImage(std::mt19937& rng) {
    static constexpr PixelFormat FORMATS[] = {
        PixelFormat::R8_UNORM,          PixelFormat::R8G8_UNORM,     PixelFormat::R32_UINT,
        PixelFormat::R32G32_UINT,       PixelFormat::R32G32B32A32_UINT, PixelFormat::BC1_RGBA_UNORM,
        PixelFormat::BC3_UNORM,
    };
    const auto pick = [&rng](u32 low, u32 high) { return std::uniform_int_distribution<u32>(low, high)(rng); };
    const auto extent = [&](u32 max_log2) { return pick(1, 1u << pick(0, max_log2)); };
    ImageInfo info;
    info.format = FORMATS[pick(0, std::size(FORMATS) - 1)];
    const bool volume = pick(0, 3) == 0;
    info.type = volume ? ImageType::e3D : ImageType::e2D;
    info.size = {extent(8), extent(8), volume ? extent(5) : 1};
    info.block = {0, pick(0, 5), volume ? pick(0, 5) : 0};
    info.resources = {.levels = static_cast<s32>(pick(1, 16)), .layers = volume ? 1 : static_cast<s32>(pick(1, 8))};
    return info;
}

struct Mapping {
    u64 piece; // 0: one contiguous run
    const char* name;
};

// Unswizzles a random image against the formula, then swizzles it back
// into guest memory cleared to zero, contiguous or split into runs of a
// few pages.
void CheckRoundTrip(ImageInfo info, int iteration, std::mt19937& rng, Common::ScratchBuffer<u8>& scratch) {
    const Layout layout = LayoutOf(info);
    info.layer_stride = layout.layer_stride;
    SCOPED_TRACE(testing::Message() << "image " << iteration << ": " << info.size.width << "x" << info.size.height
                                    << "x" << info.size.depth << " format "
                                    << static_cast<int>(info.format) << " levels " << info.resources.levels
                                    << " layers " << info.resources.layers << " block " << info.block.height
                                    << "," << info.block.depth);
    ASSERT_EQ(CalculateGuestSizeInBytes(info), layout.guest_size);
    // Every fourth image one byte short on both sides (input and output).
    const bool short_spans = iteration % 4 == 3;
    const u64 unswizzled_size = CalculateUnswizzledSizeBytes(info);

    std::vector<u8> guest(layout.guest_size);
    std::uniform_int_distribution<int> byte(0, 255);
    std::ranges::generate(guest, [&] { return static_cast<u8>(byte(rng)); });
    const std::span<const u8> input(guest.data(), guest.size() - (short_spans ? 1 : 0));
    std::vector<u8> host(unswizzled_size - (short_spans ? 1 : 0), 0xCD);
    TextureCacheTest::FakeGpuMemory unused;
    const BufferImageCopies copies = UnswizzleImage(unused, GPU_ADDR, info, input, host);
    ASSERT_EQ(copies.size(), layout.levels.size());
    EXPECT_EQ(copies.back().buffer_offset + copies.back().buffer_size, unswizzled_size);

    const u32 bytes = ZirerOvod::Surface::BytesPerBlock(info.format);
    u64 mismatches = 0;
    ForEachTexelByte(info, layout, [&](u64 guest_offset, u64 host_offset) {
        if (host_offset >= host.size() || guest_offset >= input.size()) {
            return;
        }
        const bool near_end = host_offset + 16 >= host.size() || guest_offset + 16 >= input.size();
        if (host[host_offset] != guest[guest_offset] && !(short_spans && near_end)) {
            ++mismatches;
        }
    });
    ASSERT_EQ(mismatches, 0u);

    const Mapping mapping = iteration % 2 == 0 ? Mapping{0, "contiguous"} : Mapping{0x1000u << (iteration % 3), "split"};
    SCOPED_TRACE(mapping.name);
    TextureCacheTest::FakeGpuMemory memory;
    memory.Map(GPU_ADDR, layout.guest_size, mapping.piece);
    SwizzleImage(memory, GPU_ADDR, info, AsSpan(copies), std::span<const u8>(host), scratch);
    const std::vector<u8> written = memory.Bytes(GPU_ADDR, layout.guest_size);
    ForEachTexelByte(info, layout, [&](u64 guest_offset, u64 host_offset) {
        const bool near_end = host_offset + 16 >= host.size() || guest_offset + 16 >= input.size();
        if (written[guest_offset] != guest[guest_offset] && !(short_spans && near_end)) {
            ++mismatches;
        }
    });
    ASSERT_EQ(mismatches, 0u) << bytes;
    // Short spans report the short output and the uncovered copy only.
    LogCapture::Take();
}

TEST(SwizzleOracle, RandomBlockLinearImages) {
    std::mt19937 rng(92);
    Common::ScratchBuffer<u8> scratch;
    for (int iteration = 0; iteration < 1000; ++iteration) {
        CheckRoundTrip(RandomImage(rng), iteration, rng, scratch);
    }
}

// Rows padded by the tile width spacing: the level sizes, the unswizzle
// and the swizzle back follow one rule, so every texel is read inside the
// guest size (none is left to the staging buffer's old bytes) and written
// back where it was read.
TEST(SwizzleOracle, RandomPaddedBlockLinearImages) {
    std::mt19937 rng(93);
    Common::ScratchBuffer<u8> scratch;
    for (int iteration = 0; iteration < 400; ++iteration) {
        ImageInfo info = RandomImage(rng);
        info.tile_width_spacing = std::uniform_int_distribution<u32>(1, 3)(rng);
        CheckRoundTrip(info, iteration, rng, scratch);
    }
}


} // namespace
