// The Vulkan renderer of the emulated GPU: owns the whole Vulkan stack of
// the path (instance, surface, device, allocator, scheduler, swapchain,
// present manager, screen blits, rasterizer), composes the guest's display
// layers once per frame and presents them, or, for a headless window,
// renders them into host memory. It also serves screenshots and keeps the
// guest's applet capture.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/common_types.h"
#include "common/dynamic_library.h"
#include "video_core/host1x/gpu_device_memory_manager.h"
#include "video_core/renderer_base.h"
#include "video_core/renderer_vulkan/present/vk_blit_screen.h"
#include "video_core/renderer_vulkan/present/vk_present_manager.h"
#include "video_core/renderer_vulkan/rasterizer/vk_rasterizer.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_state_tracker.h"
#include "video_core/renderer_vulkan/present/vk_swapchain.h"
#include "video_core/renderer_vulkan/vk_turbo_mode.h"
#include "video_core/vulkan_common/vulkan_device.h"
#include "video_core/vulkan_common/vulkan_memory_allocator.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Tegra {
class GPU;
}

namespace Vulkan {

class RendererVulkan final : public ZirerOvod::RendererBase {
public:
    // Throws std::runtime_error "Vulkan initialization error ..." when
    // Vulkan cannot be brought up.
    explicit RendererVulkan(Core::Frontend::EmuWindow& window, Tegra::MaxwellDeviceMemoryManager& device_memory,
                            Tegra::GPU& gpu, std::unique_ptr<Core::Frontend::GraphicsContext> context);
    ~RendererVulkan() override;

    void Composite(std::span<const Tegra::FramebufferConfig> framebuffers) override;
    // The last applet capture, block-linear; zero before the first composite.
    std::vector<u8> GetAppletCaptureBuffer() override;
    ZirerOvod::RasterizerInterface* ReadRasterizer() override { return &rasterizer; }
    std::string GetDeviceVendor() const override { return device.GetDriverName(); }
    bool IsHeadless() const override { return is_headless; }
    const std::vector<u8>& GetLastRenderedFrame() const override { return last_rendered_frame; }
    u32 GetHeadlessWidth() const override { return headless_width; }
    u32 GetHeadlessHeight() const override { return headless_height; }

    // Logs the device report.
    void Report() const;

    // Draws the layers into an image of the layout's size in `format` and
    // returns a host-readable buffer of `buffer_size` bytes holding it.
    vk::Buffer RenderToBuffer(std::span<const Tegra::FramebufferConfig> framebuffers,
                              const Layout::FramebufferLayout& layout, VkFormat format, u64 buffer_size);

private:
    void CompositeHeadless(std::span<const Tegra::FramebufferConfig> framebuffers);
    void CompositeWindowed(std::span<const Tegra::FramebufferConfig> framebuffers);
    void RenderScreenshot(std::span<const Tegra::FramebufferConfig> framebuffers);
    void RenderAppletCaptureLayer(std::span<const Tegra::FramebufferConfig> framebuffers);
    // The rasterizer's render target for a display framebuffer, if cached.
    DisplayLookup Lookup();
    void EndFrame();

    Tegra::MaxwellDeviceMemoryManager& device_memory;
    Tegra::GPU& gpu;

    std::shared_ptr<Common::DynamicLibrary> library;
    vk::InstanceDispatch dld;

    vk::Instance instance;
    vk::DebugUtilsMessenger debug_messenger;
    vk::SurfaceKHR surface;

    Device device;
    MemoryAllocator memory_allocator;
    StateTracker state_tracker;
    Scheduler scheduler;
    // Both empty without a surface (a headless window): nothing to present to.
    std::unique_ptr<Swapchain> swapchain;
    std::unique_ptr<PresentManager> present_manager;
    BlitScreen blit_swapchain;
    BlitScreen blit_capture;
    BlitScreen blit_applet;
    RasterizerVulkan rasterizer;
    std::optional<TurboMode> turbo_mode;

    Frame applet_frame;

    bool is_headless = false;
    std::vector<u8> last_rendered_frame;
    u32 headless_width = 1280;
    u32 headless_height = 720;
};

} // namespace Vulkan
