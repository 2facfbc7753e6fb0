// Draws the display layers of one composite into a target frame: owns the
// window pass of its filter and one presentation layer per guest layer,
// and rebuilds them, or the frame, only when the filter, the frame format
// or size or the slot count changed, after all work using them is done.
#pragma once

#include <list>
#include <memory>
#include <span>

#include "common/common_types.h"
#include "common/settings_enums.h"
#include "core/frontend/framebuffer_layout.h"
#include "video_core/framebuffer_config.h"
#include "video_core/host1x/gpu_device_memory_manager.h"
#include "video_core/renderer_vulkan/present/layer.h"
#include "video_core/renderer_vulkan/present/present_filters.h"
#include "video_core/renderer_vulkan/present/window_adapt_pass.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {

class Device;
class MemoryAllocator;
class PresentManager;
class Scheduler;
struct Frame;

class BlitScreen final {
public:
    // `present_manager` may be null (no window to present to); then every
    // frame handed to DrawToFrame must already have the layout's size.
    explicit BlitScreen(Tegra::MaxwellDeviceMemoryManager& device_memory, const Device& device,
                        MemoryAllocator& memory_allocator, PresentManager* present_manager, Scheduler& scheduler,
                        const PresentFilters& filters);
    ~BlitScreen();
    BlitScreen(const BlitScreen&) = delete;
    BlitScreen& operator=(const BlitScreen&) = delete;

    // Records the drawing of every layer into the frame; the caller submits.
    void DrawToFrame(const Device& device, const DisplayLookup& lookup, Frame* frame,
                     std::span<const Tegra::FramebufferConfig> framebuffers, const Layout::FramebufferLayout& layout,
                     u64 image_count, VkFormat view_format);

    // A framebuffer over the view for the pass of this format and filter.
    vk::Framebuffer CreateFramebuffer(const Device& device, const Layout::FramebufferLayout& layout,
                                      VkImageView image_view, VkFormat format);
    vk::Framebuffer CreateFramebuffer(const Device& device, const VkImageView& image_view, VkExtent2D extent,
                                      VkRenderPass render_pass);

private:
    // Presentation drained, scheduler finished, device idle.
    void WaitIdle(const Device& device);
    void SetWindowAdaptPass(const Device& device);

    Tegra::MaxwellDeviceMemoryManager& device_memory;
    MemoryAllocator& memory_allocator;
    PresentManager* present_manager;
    Scheduler& scheduler;
    const PresentFilters& filters;
    u64 image_count = 1;
    u64 image_index = 0;
    VkFormat swapchain_view_format = VK_FORMAT_B8G8R8A8_UNORM;
    Settings::ScalingFilter scaling_filter = Settings::ScalingFilter::NearestNeighbor;
    std::unique_ptr<WindowAdaptPass> window_adapt;
    std::list<Layer> layers;
};

} // namespace Vulkan
