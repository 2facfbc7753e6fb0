/*
 * Expands BCn blocks to plain texels on the CPU. FindBcFormat maps the pixel format to a decoder
 * and its block and texel sizes, and DecompressBCn uses these to size both buffers, check them,
 * and then walk images, block rows and blocks. Nothing is written until the checks have passed,
 * and no state is kept between calls.
 */
#include "video_core/texture_cache/decode_bc.h"

#include <algorithm>

#include "common/logging/log.h"
#include "video_core/bc_decoder/bc_decoder.h"
#include "video_core/texture_cache/formatter.h"

namespace VideoCommon {

namespace {

using ZirerOvod::Surface::PixelFormat;

using BlockDecoder = void (*)(const u8* src, u8* dst, size_t x, size_t y, size_t width, size_t height,
                              bool is_signed);

// Sizes for one 4x4 block in and one texel out. The default value, with a null decode, stands for
// a format that has no decoder.
struct BcFormat {
    BlockDecoder decode = nullptr;
    u32 block_bytes = 0;
    u32 texel_bytes = 0;
    bool is_signed = false;
};

// Gives decoders without a sign flag the BlockDecoder signature by dropping the last argument. As
// Decode is a template argument, each instance is a plain function that fits the pointer.
template <void (*Decode)(const u8*, u8*, size_t, size_t, size_t, size_t)>
void Unsigned(const u8* src, u8* dst, size_t x, size_t y, size_t width, size_t height, bool) {
    Decode(src, dst, x, y, width, height);
}

BcFormat FindBcFormat(PixelFormat format) {
    switch (format) {
    case PixelFormat::BC1_RGBA_UNORM:
    case PixelFormat::BC1_RGBA_SRGB:
        return {Unsigned<bcn::DecodeBc1>, 8, 4, false};
    case PixelFormat::BC2_UNORM:
    case PixelFormat::BC2_SRGB:
        return {Unsigned<bcn::DecodeBc2>, 16, 4, false};
    case PixelFormat::BC3_UNORM:
    case PixelFormat::BC3_SRGB:
        return {Unsigned<bcn::DecodeBc3>, 16, 4, false};
    case PixelFormat::BC4_UNORM:
    case PixelFormat::BC4_SNORM:
        // BC4, BC5 and BC6H share one decoder per pair of formats, so the signedness has to travel
        // with the entry.
        return {bcn::DecodeBc4, 8, 1, format == PixelFormat::BC4_SNORM};
    case PixelFormat::BC5_UNORM:
    case PixelFormat::BC5_SNORM:
        return {bcn::DecodeBc5, 16, 2, format == PixelFormat::BC5_SNORM};
    case PixelFormat::BC7_UNORM:
    case PixelFormat::BC7_SRGB:
        return {Unsigned<bcn::DecodeBc7>, 16, 4, false};
    case PixelFormat::BC6H_UFLOAT:
    case PixelFormat::BC6H_SFLOAT:
        return {bcn::DecodeBc6, 16, 8, format == PixelFormat::BC6H_SFLOAT};
    default:
        return {};
    }
}

} // namespace

void DecompressBCn(std::span<const u8> input, std::span<u8> output, BufferImageCopy& copy, PixelFormat format) {
    const BcFormat bc = FindBcFormat(format);
    if (bc.decode == nullptr) {
        LOG_WARNING(HW_GPU, "Unimplemented BCn decompression {}", format);
        return;
    }
    const u64 width = copy.image_extent.width;
    const u64 height = copy.image_extent.height;
    // Each layer (and each 3D slice) is an image of its own: its block rows
    // never run on into the next layer's.
    const u64 images = u64{copy.image_extent.depth} * static_cast<u32>(std::max(copy.image_subresource.num_layers, 0));
    const u64 block_rows = (height + 3) / 4;
    // The row length is in texels and may exceed the width, so input rows can carry padding. A row
    // length of 16 with 8-byte blocks gives 32 bytes per block row.
    const u64 row_bytes = u64{copy.buffer_row_length / 4} * bc.block_bytes;
    // Rounds up so a partial block at the edge is decoded too: a width of 10 takes 3 blocks.
    const u64 blocks_per_row = (width + 3) / 4;
    const u64 image_input = block_rows * row_bytes;
    const u64 image_output = width * height * bc.texel_bytes;
    // An empty level ends here silently, before the size check could log an error about it.
    if (images == 0 || height == 0 || width == 0) {
        return;
    }
    // The first test keeps a row's blocks inside its stride; the other two keep the last image
    // inside both spans, which the raw pointers below rely on.
    if (blocks_per_row * bc.block_bytes > row_bytes || input.size() < images * image_input ||
        output.size() < images * image_output) {
        LOG_ERROR(HW_GPU, "BCn decompression of {} {}x{}x{}: {} input and {} output bytes do not hold it", format,
                  width, height, images, input.size(), output.size());
        return;
    }
    for (u64 image = 0; image < images; ++image) {
        const u8* const image_in = input.data() + image * image_input;
        u8* const image_out = output.data() + image * image_output;
        for (u64 row = 0; row < block_rows; ++row) {
            const u64 y = row * 4;
            for (u64 column = 0; column < blocks_per_row; ++column) {
                const u64 x = column * 4;
                // The output pointer is the block's top left texel: at width 10 with 4-byte
                // texels, row 1 and column 2 start at (4 * 10 + 8) * 4 = 192. Only 2 texels of
                // that block's width lie inside the image, so the position and image size are
                // passed along.
                bc.decode(image_in + row * row_bytes + column * bc.block_bytes,
                          image_out + (y * width + x) * bc.texel_bytes, x, y, width, height, bc.is_signed);
            }
        }
    }
}

} // namespace VideoCommon
