// A lavapipe fixture for the present passes: uploads a frame as a sampled
// 16-bit float image in GENERAL and reads any sampled view back as floats
// (through a nearest-texel copy draw, since the passes' images are not
// transfer sources).
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "../vulkan_scheduler/renderer_fixture.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_state_tracker.h"

namespace present_pass_fixture {

using Pixel = std::array<float, 4>;

// Pixels row by row, first row first.
struct Picture {
    VkExtent2D extent{};
    std::vector<Pixel> pixels;

    Pixel& At(u32 x, u32 y) { return pixels[size_t{y} * extent.width + x]; }
    const Pixel& At(u32 x, u32 y) const { return pixels[size_t{y} * extent.width + x]; }
};

// A float as the nearest 16-bit half and back.
float RoundToHalf(float value);

class PassTest : public VkBench::RendererTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Overrides of Vulkan entry points, made before the device exists.
    virtual void Interpose() {}

    // Uploads the picture (rounded to halves) as a new source frame.
    void Upload(const Picture& picture);
    // Reads a view of a 2D image in GENERAL of the given extent.
    Picture Read(VkImageView view, VkExtent2D extent);

    Vulkan::StateTracker state_tracker;
    std::optional<Vulkan::Scheduler> scheduler;
    Vulkan::vk::Image source;
    Vulkan::vk::ImageView source_view;
};

} // namespace present_pass_fixture
