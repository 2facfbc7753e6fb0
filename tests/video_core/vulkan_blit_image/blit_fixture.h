// Images, views and framebuffers of the texture cache for the blit image
// helper's tests, with the helper itself.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "../vulkan_compute_pass/compute_pass_fixture.h"
#include "video_core/renderer_vulkan/texture_cache/vk_blit_image.h"

namespace VkBench {

// One 2D image of the texture cache with its view, moved out of
// VK_IMAGE_LAYOUT_UNDEFINED.
struct TestSurface {
    TestSurface(Vulkan::TextureCacheRuntime& runtime, ZirerOvod::Surface::PixelFormat format,
                u32 width, u32 height);

    Vulkan::Image image;
    Vulkan::ImageView view;
    u32 width;
    u32 height;
    VkImageAspectFlags aspect; // all aspects of the format
};

class BlitTest : public ComputePassTest {
protected:
    void TearDown() override;

    // The device (with the restrictions) and everything the helper needs.
    void MakeHelper(const DeviceRestrictions& restrictions = {});

    TestSurface& Surface(ZirerOvod::Surface::PixelFormat format, u32 width, u32 height);
    // A framebuffer over colour slots (null for an empty slot) and a depth
    // surface, sized like the first surface given.
    Vulkan::Framebuffer& MakeFramebuffer(std::vector<TestSurface*> colors, TestSurface* depth);

    void Fill(TestSurface& surface, VkImageAspectFlags aspect, std::span<const u8> texels) {
        FillImage(surface.image.Handle(), surface.aspect, aspect, surface.width, surface.height, texels);
    }
    std::vector<u8> Read(TestSurface& surface, VkImageAspectFlags aspect, u32 texel_size) {
        return ReadImage(surface.image.Handle(), surface.aspect, aspect, surface.width, surface.height,
                         texel_size);
    }

    std::optional<Vulkan::BlitImageHelper> helper;
    std::vector<std::unique_ptr<TestSurface>> surfaces;
    std::vector<std::unique_ptr<Vulkan::Framebuffer>> framebuffers;
};

// `count` copies of one texel's bytes.
std::vector<u8> Repeat(std::vector<u8> texel, std::size_t count);

} // namespace VkBench
