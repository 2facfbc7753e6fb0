// Whole guest images moved between their guest layout (block-linear or
// pitch-linear) and tightly packed linear host data: the upload
// (UnswizzleImage), the download (SwizzleImage) and the copy and parameter
// lists that describe the host data.
//
// Guest memory is reached through the GPU memory manager, any type with
// GetSpan (a direct view of a contiguous range, else null),
// ReadBlockUnsafe and WriteBlockUnsafe.
//
// Every copy moves only what lies inside both of its spans: a short output
// or input is reported and then filled or read as far as it goes, never
// past its end.
#pragma once

#include <algorithm>
#include <span>

#include <boost/container/small_vector.hpp>

#include "common/assert.h"
#include "common/common_types.h"
#include "common/scratch_buffer.h"
#include "video_core/surface.h"
#include "video_core/texture_cache/image_info.h"
#include "video_core/texture_cache/types.h"

namespace VideoCommon {

// One buffer-image copy of host data.
struct BufferImageCopy {
    u64 buffer_offset = 0;
    u64 buffer_size = 0;
    u32 buffer_row_length = 0;   // texels per row of the host data
    u32 buffer_image_height = 0; // rows per image of the host data
    SubresourceLayers image_subresource{.base_level = 0, .base_layer = 0, .num_layers = 1};
    Offset3D image_offset;
    Extent3D image_extent;
};

// One level of a swizzled upload done by the GPU passes.
struct SwizzleParameters {
    Extent3D num_tiles; // the level in blocks
    Extent3D block;     // the level's block shape, log2 GOBs
    u64 buffer_offset = 0; // the level's offset inside one guest layer
    s32 level = 0;
};

using BufferImageCopies = boost::container::small_vector<BufferImageCopy, 16>;
using SwizzleParametersList = boost::container::small_vector<SwizzleParameters, 16>;

[[nodiscard]] SwizzleParametersList FullUploadSwizzles(const ImageInfo& info);
[[nodiscard]] BufferImageCopies FullDownloadCopies(const ImageInfo& info);

namespace detail {

// The copy describing a pitch-linear upload of guest_size_bytes.
[[nodiscard]] BufferImageCopy PitchLinearUploadCopy(const ImageInfo& info, u64 guest_size_bytes);

// Unswizzles the guest bytes of a block-linear image, each level from its
// own range of input, into output.
[[nodiscard]] BufferImageCopies UnswizzleBlockLinear(const ImageInfo& info, std::span<const u8> input,
                                                     std::span<u8> output);

// What the download of one block-linear copy touches.
struct BlockLinearDownload {
    bool valid = false;
    u64 guest_offset = 0;     // the level's offset inside a layer
    u64 layer_stride = 0;
    u64 subresource_size = 0; // the level's guest bytes in one layer
    u64 host_layer_size = 0;  // the level's host bytes in one layer
    u32 layers = 0;
    Extent3D blocks;          // the level in blocks
    Extent3D block;           // the level's block shape, log2 GOBs
    u32 bytes_per_block = 0;
    u32 stride_alignment = 1; // log2 of the row alignment in blocks
};

// Checks the copy (logging what is not implemented) and lays out its
// level; invalid when the copy names no level of the image.
[[nodiscard]] BlockLinearDownload PlanBlockLinearDownload(const ImageInfo& info, const BufferImageCopy& copy);

// The host data of one layer of a copy: its share of the copy's range,
// clipped to the input.
[[nodiscard]] std::span<const u8> DownloadLayerInput(std::span<const u8> input, const BufferImageCopy& copy,
                                                     const BlockLinearDownload& plan, u32 layer);

// Swizzles one layer of the copy's level into the level's guest bytes.
void SwizzleLayer(std::span<u8> guest, std::span<const u8> host, const BlockLinearDownload& plan);

// Checks a pitch-linear download copy, logging what is not implemented.
void CheckPitchLinearDownload(const BufferImageCopy& copy);

} // namespace detail

template <typename GpuMemory>
BufferImageCopies UnswizzleImage(GpuMemory& gpu_memory, GPUVAddr gpu_addr, const ImageInfo& info,
                                 std::span<const u8> input, std::span<u8> output) {
    if (info.type != ImageType::Linear) {
        return detail::UnswizzleBlockLinear(info, input, output);
    }
    const u64 guest_size_bytes = input.size_bytes();
    ASSERT(output.size_bytes() >= guest_size_bytes);
    gpu_memory.ReadBlockUnsafe(gpu_addr, output.data(), std::min<size_t>(output.size_bytes(), guest_size_bytes));
    return {detail::PitchLinearUploadCopy(info, guest_size_bytes)};
}

template <typename GpuMemory>
void SwizzlePitchLinearImage(GpuMemory& gpu_memory, GPUVAddr gpu_addr, const ImageInfo& info,
                             const BufferImageCopy& copy, std::span<const u8> input) {
    detail::CheckPitchLinearDownload(copy);
    const u32 bytes_per_block = ZirerOvod::Surface::BytesPerBlock(info.format);
    const u64 row_size = u64{bytes_per_block} * copy.image_extent.width;
    const u32 x_offset = static_cast<u32>(copy.image_offset.x) * bytes_per_block;
    for (u32 row = 0; row < copy.image_extent.height; ++row) {
        const u64 host_offset = u64{row} * info.pitch;
        if (host_offset >= input.size()) {
            break;
        }
        const u32 guest_offset = (static_cast<u32>(copy.image_offset.y) + row) * info.pitch + x_offset;
        const u64 size = std::min<u64>(row_size, input.size() - host_offset);
        gpu_memory.WriteBlockUnsafe(gpu_addr + guest_offset, input.data() + host_offset, size);
    }
}

template <typename GpuMemory>
void SwizzleBlockLinearImage(GpuMemory& gpu_memory, GPUVAddr gpu_addr, const ImageInfo& info,
                             const BufferImageCopy& copy, std::span<const u8> input,
                             Common::ScratchBuffer<u8>& scratch) {
    const detail::BlockLinearDownload plan = detail::PlanBlockLinearDownload(info, copy);
    if (!plan.valid) {
        return;
    }
    u64 host_offset = copy.buffer_offset;
    for (u32 layer = 0; layer < plan.layers; ++layer) {
        const GPUVAddr addr = gpu_addr + plan.guest_offset + u64{layer} * plan.layer_stride;
        const size_t size = static_cast<size_t>(plan.subresource_size);
        const std::span<const u8> host = detail::DownloadLayerInput(input, copy, plan, layer);
        if (u8* const direct = gpu_memory.GetSpan(addr, size)) {
            detail::SwizzleLayer({direct, size}, host, plan);
        } else {
            // A range over several device runs goes through the scratch
            // buffer and back.
            scratch.resize_destructive(size);
            gpu_memory.ReadBlockUnsafe(addr, scratch.data(), size);
            detail::SwizzleLayer(scratch.span(), host, plan);
            gpu_memory.WriteBlockUnsafe(addr, scratch.data(), size);
        }
        host_offset += plan.host_layer_size;
    }
    ASSERT(host_offset - copy.buffer_offset == copy.buffer_size);
}

template <typename GpuMemory>
void SwizzleImage(GpuMemory& gpu_memory, GPUVAddr gpu_addr, const ImageInfo& info,
                  std::span<const BufferImageCopy> copies, std::span<const u8> input,
                  Common::ScratchBuffer<u8>& scratch) {
    for (const BufferImageCopy& copy : copies) {
        if (info.type == ImageType::Linear) {
            SwizzlePitchLinearImage(gpu_memory, gpu_addr, info, copy, input);
        } else {
            SwizzleBlockLinearImage(gpu_memory, gpu_addr, info, copy, input, scratch);
        }
    }
}

} // namespace VideoCommon
