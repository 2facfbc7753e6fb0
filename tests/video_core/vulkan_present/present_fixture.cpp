/*
 * Puts guest framebuffers into fake device memory, draws them with a window pass and hands back
 * the target's bytes. A test places its pixels with PlaceFramebuffer, describes the window with
 * FullLayout, then calls Render for a single frame, or MakeLayers and RenderWith when the layers
 * must outlive one frame. The device, scheduler and memory world built by SetUp are shared by all
 * of these steps.
 */
#include "present_fixture.h"

#include <cstring>

#include "common/settings.h"
#include "video_core/renderer_vulkan/present/util.h"
#include "video_core/textures/decoders.h"
#include "video_core/vulkan_common/vulkan_device.h"
#include "video_core/vulkan_common/vulkan_memory_allocator.h"

namespace PresentFixture {

using namespace Vulkan;

Tegra::FramebufferConfig PlaceFramebuffer(GpuMemoryFixture::World& world, u64 address, const Pixels& pixels,
                                          u32 blending) {
    // The size and the swizzle must use the same block parameters (1, 4, 0), or the buffer would
    // not match the data. Whole blocks can make it larger than width * height * 4; the padding
    // stays zero.
    const u32 tiled_size = Tegra::Texture::CalculateSize(true, 4, pixels.width, pixels.height, 1, 4, 0);
    std::vector<u8> tiled(tiled_size);
    Tegra::Texture::SwizzleTexture(tiled, pixels.bytes, 4, pixels.width, pixels.height, 1, 4, 0, 1);
    world.dmm->WriteBlockUnsafe(address, tiled.data(), tiled.size());
    Tegra::FramebufferConfig config{};
    config.address = address;
    config.width = pixels.width;
    config.height = pixels.height;
    // The stride counts pixels, not bytes, and equals the width because the rows have no padding.
    config.stride = pixels.width;
    config.pixel_format = Service::android::PixelFormat::Rgba8888;
    config.blending = blending;
    return config;
}

Layout::FramebufferLayout FullLayout(u32 width, u32 height) {
    Layout::FramebufferLayout layout{};
    layout.width = width;
    layout.height = height;
    layout.screen = {0, 0, width, height};
    return layout;
}

void PresentTest::SetUp() {
    RendererTest::SetUp();
    if (IsSkipped()) return;
    Interpose();
    MakeDevice();
    scheduler.emplace(*device, state_tracker);
    world.emplace();
    // Settings are global to the process, so each test starts from bilinear scaling, no
    // anti-aliasing and a black background whatever ran before it.
    Settings::values.scaling_filter.SetValue(Settings::ScalingFilter::Bilinear);
    Settings::values.anti_aliasing.SetValue(Settings::AntiAliasing::None);
    Settings::values.bg_red.SetValue(0);
    Settings::values.bg_green.SetValue(0);
    Settings::values.bg_blue.SetValue(0);
}

void PresentTest::TearDown() {
    // Recorded work must end before the scheduler goes, and the device memory goes after the
    // scheduler.
    if (scheduler) scheduler->Finish();
    scheduler.reset();
    world.reset();
    RendererTest::TearDown();
}

std::list<Layer> PresentTest::MakeLayers(WindowAdaptPass& pass, std::size_t count, u64 slots,
                                         const Layout::FramebufferLayout& layout) {
    std::list<Layer> layers;
    // The layers are sized by the screen rectangle, not the window; under FullLayout the two are
    // equal.
    const VkExtent2D extent{layout.screen.GetWidth(), layout.screen.GetHeight()};
    for (std::size_t i = 0; i < count; ++i) {
        layers.emplace_back(*device, Allocator(), *scheduler, *world->dmm, slots, extent,
                            pass.GetDescriptorSetLayout(), PresentFiltersForDisplay);
    }
    return layers;
}

Pixels PresentTest::Render(WindowAdaptPass& pass, std::span<const Tegra::FramebufferConfig> framebuffers,
                           const Layout::FramebufferLayout& layout, VkFormat format) {
    std::list<Layer> layers = MakeLayers(pass, framebuffers.size(), 1, layout);
    Pixels pixels = RenderWith(pass, layers, 0, framebuffers, layout, format);
    // RenderWith has already waited for its own work; this wait comes before the local layers are
    // destroyed on return.
    scheduler->Finish();
    return pixels;
}

Pixels PresentTest::RenderWith(WindowAdaptPass& pass, std::list<Layer>& layers, u64 slot,
                               std::span<const Tegra::FramebufferConfig> framebuffers,
                               const Layout::FramebufferLayout& layout, VkFormat format,
                               const DisplayLookup& lookup) {
    const VkExtent2D extent{layout.width, layout.height};
    vk::Image target = CreateWrappedImage(Allocator(), extent, format);
    vk::ImageView view = CreateWrappedImageView(*device, target, format);
    const VkImageView attachment = *view;
    // The framebuffer is made against the pass's own render pass, so format must be one that
    // render pass is compatible with.
    vk::Framebuffer framebuffer = device->GetLogical().CreateFramebuffer({
        .sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .renderPass = pass.GetRenderPass(),
        .attachmentCount = 1,
        .pAttachments = &attachment,
        .width = extent.width,
        .height = extent.height,
        .layers = 1,
    });
    pass.Draw(*device, lookup, *scheduler, slot, layers, framebuffers, layout, *framebuffer, extent);
    // Four 32-bit floats take 16 bytes; any other format passed here must have 4-byte texels. A
    // 64x32 RGBA8 target thus downloads 8192 bytes. Pixels::At steps by 4 bytes, so it addresses
    // only the 4-byte case.
    const u32 texel_size = format == VK_FORMAT_R32G32B32A32_SFLOAT ? 16 : 4;
    vk::Buffer download =
        CreateWrappedBuffer(Allocator(), u64{extent.width} * extent.height * texel_size, MemoryUsage::Download);
    scheduler->RequestOutsideRenderPassOperationContext();
    // Raw handles are copied into the command; their owners stay alive in this function until
    // Finish returns.
    scheduler->Record([image = *target, buffer = *download, extent](vk::CommandBuffer cmdbuf) {
        DownloadColorImage(cmdbuf, image, buffer, {extent.width, extent.height, 1});
    });
    EXPECT_TRUE(scheduler->Finish());
    download.Invalidate();
    Pixels pixels{extent.width, extent.height, {}};
    pixels.bytes.assign(download.Mapped().begin(), download.Mapped().end());
    return pixels;
}

} // namespace PresentFixture
