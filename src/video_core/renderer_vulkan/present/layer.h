// One display layer of a composed frame made ready for the window pass:
// its image (a render target the rasterizer still holds, or the guest
// framebuffer unswizzled and uploaded into one of the layer's slots),
// anti-aliased when asked, with the push constants and descriptor set that
// draw it into the window's screen rectangle.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "common/common_types.h"
#include "common/math_util.h"
#include "common/settings_enums.h"
#include "core/frontend/framebuffer_layout.h"
#include "video_core/framebuffer_config.h"
#include "video_core/host1x/gpu_device_memory_manager.h"
#include "video_core/renderer_vulkan/present/anti_alias_pass.h"
#include "video_core/renderer_vulkan/present/fsr.h"
#include "video_core/renderer_vulkan/present/sgsr.h"
#include "video_core/renderer_vulkan/present/present_filters.h"
#include "video_core/renderer_vulkan/present/present_push_constants.h"
#include "video_core/vulkan_common/vulkan_resources.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {

class Device;
class MemoryAllocator;
class Scheduler;

// A render target standing for a display framebuffer: its image and view
// in GENERAL, its size and its size after resolution scaling.
struct DisplaySource {
    VkImage image{};
    VkImageView view{};
    u32 width{};
    u32 height{};
    u32 scaled_width{};
    u32 scaled_height{};
};

// Finds the render target for a framebuffer at (address + offset) with the
// given stride; none sends the layer to guest memory. The renderer answers
// it with the rasterizer's display lookup.
using DisplayLookup =
    std::function<std::optional<DisplaySource>(const Tegra::FramebufferConfig&, u64 address, u32 stride)>;

class Layer final {
public:
    explicit Layer(const Device& device, MemoryAllocator& allocator, Scheduler& scheduler,
                   Tegra::MaxwellDeviceMemoryManager& device_memory, u64 slot_count, VkExtent2D output_size,
                   VkDescriptorSetLayout layout, const PresentFilters& filters);
    ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // Prepares the layer for one frame in `slot`: fills the push constants
    // and hands back the slot's descriptor set. False when there is nothing
    // to draw (a refused framebuffer and no earlier image).
    bool ConfigureDraw(const Device& device, PresentPushConstants* out_push_constants,
                       VkDescriptorSet* out_descriptor_set, const DisplayLookup& lookup, VkSampler sampler,
                       u64 slot, const Tegra::FramebufferConfig& framebuffer,
                       const Layout::FramebufferLayout& layout);

    // Upload buffer bytes for all slots, and the offset of a slot's region.
    u64 CalculateBufferSize(const Tegra::FramebufferConfig& framebuffer) const;
    u64 GetRawImageOffset(const Tegra::FramebufferConfig& framebuffer, u64 slot) const;

    // The bytes of the upload buffer (for inspection by tests).
    std::span<const u8> UploadBytes() const;

private:
    void CreateDescriptorPool(const Device& device);
    void CreateDescriptorSets(const Device& device, VkDescriptorSetLayout layout);
    void CreateStagingBuffer(const Device& device, const Tegra::FramebufferConfig& framebuffer);
    void CreateRawImages(const Device& device, const Tegra::FramebufferConfig& framebuffer);
    void ReleaseRawImages();
    // Makes sure a slot that is drawn without an upload has defined contents.
    void KeepSlotImage(u64 slot);
    void RefreshResources(const Device& device, const Tegra::FramebufferConfig& framebuffer);
    void SetAntiAliasPass(const Device& device);
    void WaitForSlot(u64 slot);
    // Waits for every frame in flight that drew this layer.
    void WaitForSlots();
    // False when the guest memory was refused; the slot keeps its image.
    bool UpdateRawImage(const Tegra::FramebufferConfig& framebuffer, u64 slot);
    // Copies the block-linear framebuffer into `out` when its whole range
    // is mapped.
    bool ReadGuestFramebuffer(u64 address, std::span<u8> out);
    void SetMatrixData(PresentPushConstants& data, const Layout::FramebufferLayout& layout) const;
    void SetVertexData(PresentPushConstants& data, const Layout::FramebufferLayout& layout,
                       const Common::Rectangle<f32>& crop) const;
    void UpdateDescriptorSet(const Device& device, VkImageView view, VkSampler sampler, u64 slot);

    MemoryAllocator& allocator;
    Scheduler& scheduler;
    Tegra::MaxwellDeviceMemoryManager& gpu_memory;
    const PresentFilters& present_filters;
    const u64 slot_count;
    vk::DescriptorPool set_pool;
    vk::DescriptorSets slot_sets;
    vk::Buffer upload_buffer;
    std::vector<vk::Image> slot_images;
    std::vector<vk::ImageView> slot_views;
    Tegra::FramebufferConfig last_accepted{}; // the framebuffer the slot images hold
    u32 frame_width{};
    u32 frame_height{};
    Service::android::PixelFormat frame_format{};
    Settings::AntiAliasing aa_mode{};
    std::unique_ptr<AntiAliasPass> aa_pass;
    std::variant<std::monostate, SGSR, FSR> upscaler; // fixed for the layer's life
    std::vector<u64> slot_ticks;
    std::vector<bool> slot_written; // per slot: uploaded or cleared since creation
    std::vector<u8> scratch; // a framebuffer gathered from scattered pages
    bool logged_refused_framebuffer = false;
    bool logged_unmapped_framebuffer = false;
};

} // namespace Vulkan
