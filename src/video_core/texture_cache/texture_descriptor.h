// Reads of a texture descriptor (TIC entry) by the cache: its pixel format,
// whether it names mapped memory at all, and the view kind of a render
// target.
#pragma once

#include "common/common_types.h"
#include "video_core/surface.h"
#include "video_core/texture_cache/image_info.h"
#include "video_core/texture_cache/types.h"
#include "video_core/texture_cache/util.h"
#include "video_core/textures/texture.h"

namespace VideoCommon {

// Addresses of the GPU's 40-bit virtual address space.
inline constexpr u64 GPU_ADDRESS_LIMIT = u64{1} << 40;

[[nodiscard]] ZirerOvod::Surface::PixelFormat PixelFormatFromTIC(const Tegra::Texture::TICEntry& entry) noexcept;

[[nodiscard]] ImageViewType RenderTargetImageViewType(const ImageInfo& info) noexcept;

// A descriptor is valid when its address is inside the address space and
// some page of the image it describes is mapped. GpuMemory is the GPU
// memory manager (GpuToCpuAddress of an address, and of a range).
template <typename GpuMemory>
[[nodiscard]] bool IsValidEntry(const GpuMemory& gpu_memory, const Tegra::Texture::TICEntry& entry) {
    const GPUVAddr address = entry.Address();
    if (address == 0 || address >= GPU_ADDRESS_LIMIT) {
        return false;
    }
    if (gpu_memory.GpuToCpuAddress(address)) {
        return true;
    }
    const ImageInfo info{entry};
    const u64 size = CalculateGuestSizeInBytes(info);
    return gpu_memory.GpuToCpuAddress(address, static_cast<size_t>(size)).has_value();
}

} // namespace VideoCommon
