// A device, a scheduler and fake device memory for the presentation tests:
// guest framebuffers are written block-linear into device memory, layers
// are drawn by a window pass into a target image, and the target is read
// back as RGBA bytes.
#pragma once

#include <list>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "gpu_memory_fixture.h"
#include "renderer_fixture.h"
#include "video_core/framebuffer_config.h"
#include "video_core/renderer_vulkan/present/layer.h"
#include "video_core/renderer_vulkan/present/window_adapt_pass.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_state_tracker.h"

namespace PresentFixture {

// RGBA bytes, row after row.
struct Pixels {
    u32 width{};
    u32 height{};
    std::vector<u8> bytes;
    const u8* At(u32 x, u32 y) const { return &bytes[(size_t{y} * width + x) * 4]; }
};

// A linear RGBA8888 framebuffer, block-linear in device memory.
Tegra::FramebufferConfig PlaceFramebuffer(GpuMemoryFixture::World& world, u64 address, const Pixels& pixels,
                                          u32 blending = 0);

// A layout of the given window size with the screen filling it.
Layout::FramebufferLayout FullLayout(u32 width, u32 height);

class PresentTest : public VkBench::RendererTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Overrides of Vulkan entry points, made before the device exists.
    virtual void Interpose() {}

    // One layer per framebuffer, drawn by `pass` into a fresh target of the
    // layout's size; the target read back.
    Pixels Render(Vulkan::WindowAdaptPass& pass, std::span<const Tegra::FramebufferConfig> framebuffers,
                  const Layout::FramebufferLayout& layout, VkFormat format = VK_FORMAT_R8G8B8A8_UNORM);
    // The same with layers the test keeps (for several frames), and the
    // render targets a lookup finds for them.
    Pixels RenderWith(Vulkan::WindowAdaptPass& pass, std::list<Vulkan::Layer>& layers, u64 slot,
                      std::span<const Tegra::FramebufferConfig> framebuffers, const Layout::FramebufferLayout& layout,
                      VkFormat format = VK_FORMAT_R8G8B8A8_UNORM, const Vulkan::DisplayLookup& lookup = {});
    std::list<Vulkan::Layer> MakeLayers(Vulkan::WindowAdaptPass& pass, std::size_t count, u64 slots,
                                        const Layout::FramebufferLayout& layout);

    Vulkan::StateTracker state_tracker;
    std::optional<Vulkan::Scheduler> scheduler;
    std::optional<GpuMemoryFixture::World> world;
};

} // namespace PresentFixture
