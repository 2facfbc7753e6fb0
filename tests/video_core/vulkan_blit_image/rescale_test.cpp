// An image's switch between resolutions: the blit of every level when the
// format can be blitted, the helper's draw otherwise.
#include <mutex>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "blit_fixture.h"

namespace VkBench {
namespace RescaleTests {

using PixelFormat = ZirerOvod::Surface::PixelFormat;

struct SeenBlit {
    std::vector<VkImageBlit> regions;
    VkFilter filter;
};

std::mutex g_mutex;
std::vector<SeenBlit> g_blits;
PFN_vkCmdBlitImage g_real_blit = nullptr;

VKAPI_ATTR void VKAPI_CALL SpyBlit(VkCommandBuffer cmdbuf, VkImage src, VkImageLayout src_layout,
                                   VkImage dst, VkImageLayout dst_layout, u32 count,
                                   const VkImageBlit* regions, VkFilter filter) {
    {
        std::scoped_lock lock{g_mutex};
        g_blits.push_back({{regions, regions + count}, filter});
    }
    g_real_blit(cmdbuf, src, src_layout, dst, dst_layout, count, regions, filter);
}

class RescaleTest : public BlitTest {
protected:
    // Multiplier 3, shift 1 (1.5x), with the blits spied on.
    void Make(const DeviceRestrictions& restrictions = {}) {
        g_blits.clear();
        interposer->Override("vkCmdBlitImage", &SpyBlit);
        Settings::values.resolution_info.up_scale = 3;
        Settings::values.resolution_info.down_shift = 1;
        Settings::values.resolution_info.active = true;
        MakeHelper(restrictions);
        g_real_blit =
            reinterpret_cast<PFN_vkCmdBlitImage>(interposer->Real(*instance, "vkCmdBlitImage"));
    }
    void TearDown() override {
        BlitTest::TearDown();
        Settings::values.resolution_info.active = false;
    }
};

TEST_F(RescaleTest, ScaleUpBlitsEveryLevelToTheScaledSize) {
    Make();
    Vulkan::Image image(*runtime, MakeInfo(PixelFormat::A8B8G8R8_UNORM,
                                           VideoCommon::ImageType::e2D, 1280, 720, 1, 2),
                        0, 0);
    runtime->TransitionImageLayout(image);
    ASSERT_TRUE(image.ScaleUp(false));
    EXPECT_TRUE(image.IsRescaled());
    EXPECT_TRUE(image.was_rescaled);
    Finish();
    ASSERT_EQ(g_blits.size(), 1u);
    const auto& regions = g_blits[0].regions;
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[0].srcOffsets[1].x, 1280);
    EXPECT_EQ(regions[0].srcOffsets[1].y, 720);
    EXPECT_EQ(regions[0].dstOffsets[1].x, 1920);
    EXPECT_EQ(regions[0].dstOffsets[1].y, 1080);
    EXPECT_EQ(regions[1].srcOffsets[1].x, 640);
    EXPECT_EQ(regions[1].srcOffsets[1].y, 360);
    EXPECT_EQ(regions[1].dstOffsets[1].x, 960);
    EXPECT_EQ(regions[1].dstOffsets[1].y, 540);
    EXPECT_EQ(g_blits[0].filter, VK_FILTER_LINEAR);
    bool made_scaled = false;
    for (const SeenImage& created : CreatedImages()) {
        made_scaled |= created.info.extent.width == 1920 && created.info.extent.height == 1080;
    }
    EXPECT_TRUE(made_scaled);

    // A second scale-up is refused; down and up again with `ignore` only
    // switch.
    EXPECT_FALSE(image.ScaleUp(false));
    EXPECT_TRUE(image.ScaleDown(true));
    EXPECT_TRUE(image.ScaleUp(true));
    Finish();
    EXPECT_EQ(g_blits.size(), 1u);
}

TEST_F(RescaleTest, FilterFollowsTheFormat) {
    struct Case {
        PixelFormat format;
        VkFilter filter;
    };
    Make();
    for (const Case& c : {Case{PixelFormat::R32_UINT, VK_FILTER_NEAREST},
                          Case{PixelFormat::R32_FLOAT, VK_FILTER_LINEAR}}) {
        g_blits.clear();
        Vulkan::Image image(*runtime, MakeInfo(c.format, VideoCommon::ImageType::e2D, 64, 64), 0,
                            0);
        runtime->TransitionImageLayout(image);
        ASSERT_TRUE(image.ScaleUp(false));
        Finish();
        ASSERT_EQ(g_blits.size(), 1u);
        EXPECT_EQ(g_blits[0].filter, c.filter);
    }
}

TEST_F(RescaleTest, InactiveScalingChangesNothing) {
    Make();
    Settings::values.resolution_info.active = false;
    Vulkan::Image image(*runtime, MakeInfo(PixelFormat::A8B8G8R8_UNORM,
                                           VideoCommon::ImageType::e2D, 64, 64),
                        0, 0);
    EXPECT_FALSE(image.ScaleUp(false));
    EXPECT_FALSE(image.IsRescaled());
    EXPECT_FALSE(image.ScaleDown(false));
}

} // namespace RescaleTests
} // namespace VkBench
