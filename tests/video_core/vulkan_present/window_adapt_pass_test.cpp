// The window pass on lavapipe: the background clear, the screen rectangle,
// and opaque, premultiplied and coverage blending of stacked layers.
#include <cmath>
#include <cstring>

#include "common/settings.h"
#include "log_capture.h"
#include "present_fixture.h"
#include "video_core/renderer_vulkan/present/filters.h"

namespace window_adapt_pass_test {

using namespace Vulkan;
using PresentFixture::FullLayout;
using PresentFixture::Pixels;
using PresentFixture::PlaceFramebuffer;

// Appends the four colour bytes once per texel, so the rows are packed with no padding: 16x16
// gives 1024 bytes.
Pixels Solid(u32 width, u32 height, std::array<u8, 4> colour) {
    Pixels pixels{width, height, {}};
    for (u32 i = 0; i < width * height; ++i) {
        pixels.bytes.insert(pixels.bytes.end(), colour.begin(), colour.end());
    }
    return pixels;
}

class WindowAdaptPassTest : public PresentFixture::PresentTest {};

TEST_F(WindowAdaptPassTest, NoLayersClearToTheBackgroundColour) {
    Settings::values.bg_red.SetValue(255);
    Settings::values.bg_green.SetValue(0);
    Settings::values.bg_blue.SetValue(128);
    // A float target keeps the background unrounded by an 8-bit store, so blue can be checked
    // closely: 128 / 255 = 0.50196.
    auto pass = MakeBilinear(*device, VK_FORMAT_R32G32B32A32_SFLOAT);
    const Pixels drawn = Render(*pass, {}, FullLayout(8, 4), VK_FORMAT_R32G32B32A32_SFLOAT);
    std::vector<float> texels(drawn.bytes.size() / 4);
    std::memcpy(texels.data(), drawn.bytes.data(), drawn.bytes.size());
    for (std::size_t i = 0; i < texels.size(); i += 4) {
        EXPECT_FLOAT_EQ(texels[i + 0], 1.0f);
        EXPECT_FLOAT_EQ(texels[i + 1], 0.0f);
        EXPECT_NEAR(texels[i + 2], 0.50196f, 1e-5f);
        EXPECT_FLOAT_EQ(texels[i + 3], 1.0f);
    }
}

// The layer covers the layout's screen rectangle and nothing else.
TEST_F(WindowAdaptPassTest, LayerFillsTheScreenRectangle) {
    // The border expected below, (0, 0, 255), also relies on red and green being 0 here.
    Settings::values.bg_blue.SetValue(255);
    const Tegra::FramebufferConfig layer =
        PlaceFramebuffer(*world, GpuMemoryFixture::kDeviceBase, Solid(16, 16, {255, 0, 0, 255}));
    auto layout = FullLayout(40, 30);
    // Left, top, right, bottom, with right and bottom exclusive: a 24x20 area. The 16x16 layer is
    // stretched to it, and its single colour makes the scaling filter irrelevant to the result.
    layout.screen = {8, 6, 32, 26};
    auto pass = MakeNearestNeighbor(*device, VK_FORMAT_R8G8B8A8_UNORM);
    const Pixels drawn = Render(*pass, {&layer, 1}, layout);
    for (u32 y = 0; y < 30; ++y) {
        for (u32 x = 0; x < 40; ++x) {
            const bool inside = x >= 8 && x < 32 && y >= 6 && y < 26;
            const std::array<u8, 4> expected = inside ? std::array<u8, 4>{255, 0, 0, 255}
                                                      : std::array<u8, 4>{0, 0, 255, 255};
            // ASSERT stops at the first wrong pixel instead of reporting up to 1200 of them.
            ASSERT_EQ(std::memcmp(drawn.At(x, y), expected.data(), 4), 0) << x << "," << y;
        }
    }
}

struct BlendCase {
    const char* name;
    u32 blending;
    std::array<u8, 4> top;
    std::array<float, 4> expected; // over an opaque (200, 100, 0) layer
};

// The top alpha is 128 / 255, about 0.502. For green, coverage gives 50 * 0.502 + 100 * 0.498 =
// 74.9, and premultiplied gives 25 + 100 * 0.498 = 74.8. The expected alpha is the top layer's own
// 128 in the four cases, even over an opaque layer.
TEST_F(WindowAdaptPassTest, SecondLayerBlendsByItsMode) {
    const BlendCase cases[] = {
        {"coverage averages at alpha 0.5", 2, {0, 50, 254, 128}, {100.0f, 75.0f, 127.5f, 128.0f}},
        {"premultiplied adds the source", 1, {0, 25, 127, 128}, {100.0f, 75.0f, 127.0f, 128.0f}},
        {"opaque replaces", 0, {0, 50, 254, 128}, {0.0f, 50.0f, 254.0f, 128.0f}},
        {"unknown mode is opaque", 7, {0, 50, 254, 128}, {0.0f, 50.0f, 254.0f, 128.0f}},
    };
    // One pass serves the four cases, so the mode has to be picked up from the layers at each
    // render.
    auto pass = MakeBilinear(*device, VK_FORMAT_R8G8B8A8_UNORM);
    for (const BlendCase& c : cases) {
        // The bottom layer comes first in the array. The second image sits 0x10000 further on so
        // that the two do not overlap.
        const std::array<Tegra::FramebufferConfig, 2> layers{
            PlaceFramebuffer(*world, GpuMemoryFixture::kDeviceBase, Solid(16, 16, {200, 100, 0, 255})),
            PlaceFramebuffer(*world, GpuMemoryFixture::kDeviceBase + 0x10000, Solid(16, 16, c.top), c.blending),
        };
        const Pixels drawn = Render(*pass, layers, FullLayout(16, 16));
        for (int channel = 0; channel < 4; ++channel) {
            // One step of tolerance absorbs rounding, as 127.5 has no 8-bit value.
            EXPECT_NEAR(drawn.At(7, 7)[channel], c.expected[channel], 1.0f) << c.name << " channel " << channel;
        }
    }
}

} // namespace window_adapt_pass_test
