// The display crop as texture coordinates.
#include <gtest/gtest.h>

#include "video_core/framebuffer_config.h"

namespace crop_test {

// One table row: crop edges and flag bits going in, the rectangle NormalizeCrop must return, and a
// name printed if the row fails.
struct CropCase {
    const char* name;
    u32 crop_left, crop_top, crop_right, crop_bottom;
    u32 transform_flags;
    Common::Rectangle<f32> expected;
};

TEST(NormalizeCrop, CropsFlipsAndEmptyRectangles) {
    // Edges are divided by 1280 and 720, so 640 and 360 both give 0.5. A crop with zero height
    // counts as no crop. Flag 1 swaps left and right, 2 swaps top and bottom, and 3 does both.
    const CropCase cases[] = {
        {"empty crop is the whole frame", 0, 0, 0, 0, 0, {0.0f, 0.0f, 1.0f, 1.0f}},
        {"empty in one direction only", 0, 0, 640, 0, 0, {0.0f, 0.0f, 1.0f, 1.0f}},
        {"top-left quarter", 0, 0, 640, 360, 0, {0.0f, 0.0f, 0.5f, 0.5f}},
        {"flipped horizontally", 0, 0, 640, 360, 1, {0.5f, 0.0f, 0.0f, 0.5f}},
        {"flipped vertically", 0, 0, 640, 360, 2, {0.0f, 0.5f, 0.5f, 0.0f}},
        {"flipped both ways", 0, 0, 0, 0, 3, {1.0f, 1.0f, 0.0f, 0.0f}},
    };
    for (const CropCase& c : cases) {
        Tegra::FramebufferConfig framebuffer{};
        framebuffer.width = 1280;
        framebuffer.height = 720;
        framebuffer.crop_left = c.crop_left;
        framebuffer.crop_top = c.crop_top;
        framebuffer.crop_right = c.crop_right;
        framebuffer.crop_bottom = c.crop_bottom;
        framebuffer.transform_flags = c.transform_flags;
        EXPECT_EQ(Tegra::NormalizeCrop(framebuffer, 1280, 720), c.expected) << c.name;
    }
}

// With no crop set the framebuffer's own size is used: 640 / 1280 = 0.5. Dividing by the
// framebuffer's width would give 1.
TEST(NormalizeCrop, DividesByTheTextureNotTheFramebuffer) {
    // A render target twice the framebuffer's size (a rescaled target).
    Tegra::FramebufferConfig framebuffer{};
    framebuffer.width = 640;
    framebuffer.height = 360;
    EXPECT_EQ(Tegra::NormalizeCrop(framebuffer, 1280, 720), (Common::Rectangle<f32>{0.0f, 0.0f, 0.5f, 0.5f}));
}

} // namespace crop_test
