/*
 * Converts ASTC and BCn texture data on the CPU, one copy record at a time. Each pass reads a
 * level at its old buffer offset, writes it at a running output offset and rewrites the copy to
 * point there. ASTC is decoded straight into the output, or into a scratch buffer first when it is
 * encoded again as BC1 or BC3; other formats go to DecompressBCn.
 */
#include "video_core/texture_cache/image_convert.h"

#include <vector>

#include "common/assert.h"
#include "common/settings.h"
#include "video_core/surface.h"
#include "video_core/texture_cache/decode_bc.h"
#include "video_core/texture_cache/util.h"
#include "video_core/textures/astc.h"
#include "video_core/textures/bcn.h"

namespace VideoCommon {

namespace {

using ZirerOvod::Surface::PixelFormat;

// The span from `offset` on; empty past its end (the callees then report
// the short span).
template <typename T>
std::span<T> Tail(std::span<T> span, u64 offset) {
    return offset <= span.size() ? span.subspan(static_cast<size_t>(offset)) : std::span<T>{};
}

// Uses division rather than a mask because ASTC block sizes need not be powers of two: 13 aligned
// to 5 gives 15.
constexpr u32 AlignUp(u32 value, u32 alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Conversion handles whole levels only: zero offset, first layer, full extent, and rows and
// columns padded to whole blocks.
void CheckCopy(const BufferImageCopy& copy, const Extent3D& mip_size, const Extent2D& tile_size) {
    ASSERT(copy.image_offset == Offset3D{});
    ASSERT(copy.image_subresource.base_layer == 0);
    ASSERT(copy.image_extent == mip_size);
    ASSERT(copy.buffer_row_length == AlignUp(mip_size.width, tile_size.width));
    ASSERT(copy.buffer_image_height == AlignUp(mip_size.height, tile_size.height));
}

} // namespace

void ConvertImage(std::span<const u8> input, const ImageInfo& info, std::span<u8> output,
                  std::span<BufferImageCopy> copies) {
    const Extent2D tile_size{ZirerOvod::Surface::DefaultBlockWidth(info.format),
                             ZirerOvod::Surface::DefaultBlockHeight(info.format)};
    const bool is_astc = ZirerOvod::Surface::IsPixelFormatASTC(info.format);
    std::vector<u8> decode_buffer; // ASTC re-encoding: the largest level decoded so far
    u64 output_offset = 0;
    for (BufferImageCopy& copy : copies) {
        const u32 level = static_cast<u32>(copy.image_subresource.base_level);
        const Extent3D mip_size = MipSize(info.size, level);
        CheckCopy(copy, mip_size, tile_size);

        // The input offset has to be read before the next line replaces it with the output offset.
        const std::span<const u8> data = Tail(input, copy.buffer_offset);
        copy.buffer_offset = output_offset;
        const u32 width = copy.image_extent.width;
        const u32 height = copy.image_extent.height;
        const u32 depth = copy.image_extent.depth;
        // Layers and depth slices are treated alike, as consecutive 2D slices.
        const u32 slices = depth * static_cast<u32>(std::max(copy.image_subresource.num_layers, 0));
        const u64 texels = u64{width} * height * slices;
        const auto astc_mode = Settings::values.astc_decompression.GetValue();
        if (is_astc && astc_mode == Settings::AstcDecompression::Uncompressed) {
            Tegra::Texture::ASTC::Decompress(data, width, height, slices, tile_size.width, tile_size.height,
                                             Tail(output, output_offset));
            output_offset += texels * 4;
        } else if (is_astc) {
            // The buffer never shrinks between levels; the span below limits each level to its own
            // bytes.
            if (decode_buffer.size() < texels * 4) {
                decode_buffer.resize(static_cast<size_t>(texels * 4));
            }
            const std::span<u8> decoded(decode_buffer.data(), static_cast<size_t>(texels * 4));
            Tegra::Texture::ASTC::Decompress(data, width, height, slices, tile_size.width, tile_size.height,
                                             decoded);
            const bool bc1 = astc_mode == Settings::AstcDecompression::Bc1;
            if (bc1) {
                Tegra::Texture::BCN::CompressBC1(decoded, width, height, slices, Tail(output, output_offset));
            } else {
                Tegra::Texture::BCN::CompressBC3(decoded, width, height, slices, Tail(output, output_offset));
            }
            // A 4x4 block takes 16 bytes in BC3 and 8 in BC1, so BC3 costs one byte per padded
            // texel. A 10x10 slice pads to 12x12, which is 144 bytes in BC3 and 72 in BC1.
            copy.buffer_size = u64{AlignUp(width, 4)} * AlignUp(height, 4) * slices / (bc1 ? 2 : 1);
            output_offset += copy.buffer_size;
        } else {
            DecompressBCn(data, Tail(output, output_offset), copy, info.format);
            output_offset += texels * ConvertedBytesPerBlock(info.format);
        }
        // Changed last, because CheckCopy expects the block-aligned row length and DecompressBCn
        // is handed the copy with those values still in it.
        copy.buffer_row_length = mip_size.width;
        copy.buffer_image_height = mip_size.height;
    }
}

} // namespace VideoCommon
