// Copy-engine, inline-memory and 2D-engine work done on the caches' host
// copies, and the display's lookup of a cached framebuffer. A false result
// sends the engine to its own path on guest memory.
#pragma once

#include <limits>
#include <mutex>
#include <optional>

#include "shader_compiler/shader_info.h"
#include "video_core/buffer_cache/buffer_cache_base.h"
#include "video_core/engines/maxwell_dma.h"
#include "video_core/renderer_vulkan/rasterizer/vk_rasterizer_core.h"
#include "video_core/surface.h"
#include "video_core/texture_cache/image_swizzle.h"
#include "video_core/texture_cache/types.h"

namespace Vulkan {

namespace RasterizerDetail {

// The texture cache answers the null image (slot 0) for "none".
inline bool IsNullImage(VideoCommon::ImageId id) {
    return !id || id == VideoCommon::ImageId{0};
}

// The bytes of a pitch-linear operand; none when no buffer can hold them.
inline std::optional<u32> OperandSize(const Tegra::DMA::BufferOperand& operand) {
    const u64 size = u64{operand.pitch} * operand.height;
    if (size > std::numeric_limits<u32>::max()) {
        return std::nullopt;
    }
    return static_cast<u32>(size);
}

// Whether the buffer the cache gave holds [offset, offset + size). The null
// buffer, given for an unmapped address or a range no buffer can hold, has
// no bytes (and on devices with null descriptors no handle): a transfer
// with it would touch memory past its end.
template <typename Buffer>
bool HoldsRange(const Buffer* buffer, u32 offset, u32 size) {
    return buffer != nullptr && u64{offset} + size <= buffer->SizeBytes();
}

} // namespace RasterizerDetail

template <typename BufferCache, typename TextureCache>
class AccelerateDMAOf final : public Tegra::Engines::AccelerateDMAInterface {
public:
    explicit AccelerateDMAOf(BufferCache& buffer_cache_, TextureCache& texture_cache_,
                             Scheduler& scheduler_)
        : buffer_cache{buffer_cache_}, texture_cache{texture_cache_}, scheduler{scheduler_} {}

    bool BufferCopy(u64 src_address, u64 dest_address, u64 amount) override {
        std::scoped_lock lock{buffer_cache.access_mutex};
        return buffer_cache.DMACopy(src_address, dest_address, amount);
    }

    bool BufferClear(u64 address, u64 count, u32 value) override {
        std::scoped_lock lock{buffer_cache.access_mutex};
        return buffer_cache.DMAClear(address, count, value);
    }

    bool ImageToBuffer(const Tegra::DMA::ImageCopy& copy_info,
                       const Tegra::DMA::ImageOperand& src,
                       const Tegra::DMA::BufferOperand& dst) override {
        using namespace VideoCommon;
        std::scoped_lock lock{buffer_cache.access_mutex, texture_cache.mutex};
        const ImageId image_id = texture_cache.DmaImageId(src, false);
        const std::optional<u32> size = RasterizerDetail::OperandSize(dst);
        if (RasterizerDetail::IsNullImage(image_id) || !size) {
            return false;
        }
        const auto [image, copy] = texture_cache.DmaBufferImageCopy(copy_info, dst, src,
                                                                    image_id, false);
        // The offset is checked before the range counts as written by the
        // GPU: a refused copy must leave the buffer's data to the engine's
        // software copy.
        const auto [found, found_offset] = buffer_cache.ObtainBuffer(
            dst.address, *size, ObtainBufferSynchronize::Full, ObtainBufferOperation::None);
        const u32 bytes_per_block = ZirerOvod::Surface::BytesPerBlock(image->info.format);
        if (!RasterizerDetail::HoldsRange(found, found_offset, *size) || bytes_per_block == 0 ||
            found_offset % bytes_per_block != 0) {
            return false;
        }
        const auto [buffer, offset] = buffer_cache.ObtainBuffer(
            dst.address, *size, ObtainBufferSynchronize::None, ObtainBufferOperation::MarkWritten);
        texture_cache.DownloadImageIntoBuffer(image, buffer->Handle(), offset,
                                              std::span<const BufferImageCopy>(&copy, 1),
                                              dst.address, *size);
        return true;
    }

    bool BufferToImage(const Tegra::DMA::ImageCopy& copy_info,
                       const Tegra::DMA::BufferOperand& src,
                       const Tegra::DMA::ImageOperand& dst) override {
        using namespace VideoCommon;
        std::scoped_lock lock{buffer_cache.access_mutex, texture_cache.mutex};
        const ImageId image_id = texture_cache.DmaImageId(dst, true);
        const std::optional<u32> size = RasterizerDetail::OperandSize(src);
        if (RasterizerDetail::IsNullImage(image_id) || !size) {
            return false;
        }
        // An unmapped address gives the null buffer, which holds nothing to
        // upload: the engine copies from guest memory itself.
        const auto [buffer, offset] = buffer_cache.ObtainBuffer(
            src.address, *size, ObtainBufferSynchronize::Full, ObtainBufferOperation::None);
        if (!RasterizerDetail::HoldsRange(buffer, offset, *size)) {
            return false;
        }
        const auto [image, copy] = texture_cache.DmaBufferImageCopy(copy_info, src, dst,
                                                                    image_id, true);
        texture_cache.PrepareImage(image_id, true, false);
        image->UploadMemory(buffer->Handle(), offset, std::span<const BufferImageCopy>(&copy, 1));
        return true;
    }

private:
    BufferCache& buffer_cache;
    TextureCache& texture_cache;
    [[maybe_unused]] Scheduler& scheduler;
};

template <typename P>
Tegra::Engines::AccelerateDMAInterface& RasterizerVulkanOf<P>::AccessAccelerateDMA() {
    return objects.accelerate_dma;
}

template <typename P>
void RasterizerVulkanOf<P>::AccelerateInlineToMemory(GPUVAddr address, std::size_t copy_size,
                                                     std::span<const u8> memory) {
    if (gpu_memory == nullptr) {
        return;
    }
    // The engine's byte count comes from the guest: never past the data.
    const std::size_t size = std::min(copy_size, memory.size());
    const std::optional<DAddr> device_addr = gpu_memory->GpuToCpuAddress(address);
    if (!device_addr) {
        gpu_memory->WriteBlock(address, memory.data(), size, VideoCommon::CacheType::All);
        return;
    }
    gpu_memory->WriteBlockUnsafe(address, memory.data(), size);
    {
        std::scoped_lock lock{objects.buffer_cache.access_mutex};
        if (!objects.buffer_cache.InlineMemory(*device_addr, size, memory.first(size))) {
            objects.buffer_cache.WriteMemory(*device_addr, size);
        }
    }
    {
        std::scoped_lock lock{objects.texture_cache.mutex};
        objects.texture_cache.WriteMemory(*device_addr, size);
    }
    objects.pipeline_cache.InvalidateRegion(*device_addr, size);
    objects.query_cache.InvalidateRegion(*device_addr, size);
}

template <typename P>
bool RasterizerVulkanOf<P>::AccelerateSurfaceCopy(const Tegra::Engines::Fermi2D::Surface& src,
                                                  const Tegra::Engines::Fermi2D::Surface& dst,
                                                  const Tegra::Engines::Fermi2D::Config& copy_config) {
    std::scoped_lock lock{objects.texture_cache.mutex};
    return objects.texture_cache.BlitImage(dst, src, copy_config);
}

template <typename P>
std::optional<AcceleratedDisplayInfo> RasterizerVulkanOf<P>::AccelerateDisplay(
    const Tegra::FramebufferConfig& config, DAddr framebuffer_addr, u32) {
    if (framebuffer_addr == 0) {
        return std::nullopt;
    }
    std::scoped_lock lock{objects.texture_cache.mutex};
    const auto [image_view, is_rescaled] =
        objects.texture_cache.TryFindFramebufferImageView(config, framebuffer_addr);
    // A plain copy for the lambda below: clang before 16 cannot capture a
    // structured binding.
    const bool scaled = is_rescaled;
    if (image_view == nullptr) {
        return std::nullopt;
    }
    objects.query_cache.NotifySegment(false);
    const u32 up_scale = Settings::values.resolution_info.up_scale;
    const u32 down_shift = Settings::values.resolution_info.down_shift;
    const auto scale = [&](u32 value) -> u32 {
        if (!scaled || value == 0) {
            return value;
        }
        return std::max((value * up_scale) >> down_shift, 1U);
    };
    return AcceleratedDisplayInfo{
        .image = image_view->ImageHandle(),
        .image_view = image_view->Handle(Shader::TextureType::Tex2D),
        .width = image_view->size.width,
        .height = image_view->size.height,
        .scaled_width = scale(image_view->size.width),
        .scaled_height = scale(image_view->size.height),
    };
}

} // namespace Vulkan
