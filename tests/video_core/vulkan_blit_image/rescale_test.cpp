// An image's switch between resolutions: the blit of every level when the
// format can be blitted, the helper's draw otherwise.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <dlfcn.h>

#include <gtest/gtest.h>

#include "blit_fixture.h"

namespace VkBench {
namespace RescaleTests {

using PixelFormat = ZirerOvod::Surface::PixelFormat;

// One vkCmdBlitImage call. The regions are copied because the caller's array need only live for
// the length of the call.
struct SeenBlit {
    std::vector<VkImageBlit> regions;
    VkFilter filter;
};

// SpyBlit appends to g_blits under this lock, but the tests read the list without it, so no blit
// may still be recording at that point.
std::mutex g_mutex;
std::vector<SeenBlit> g_blits;
// Filled at the end of Make(). SpyBlit calls through it without a check, so no blit may be
// recorded before then.
PFN_vkCmdBlitImage g_real_blit = nullptr;

// Notes the regions and filter, then forwards the call unchanged, so the image contents are still
// what the driver makes of them.
VKAPI_ATTR void VKAPI_CALL SpyBlit(VkCommandBuffer cmdbuf, VkImage src, VkImageLayout src_layout,
                                   VkImage dst, VkImageLayout dst_layout, u32 count,
                                   const VkImageBlit* regions, VkFilter filter) {
    {
        // The inner scope releases the lock before the driver is called.
        std::scoped_lock lock{g_mutex};
        g_blits.push_back({{regions, regions + count}, filter});
    }
    g_real_blit(cmdbuf, src, src_layout, dst, dst_layout, count, regions, filter);
}

// Formats the device is made to report without BLIT_SRC and BLIT_DST.
std::set<VkFormat> g_unblittable;

// Lets the real query fill the properties, then takes the blit bits away for the formats in
// g_unblittable. RTLD_NOLOAD yields a handle only for a library already in the process, so the
// Vulkan loader has to be loaded before the first call; the looked-up pointer is then kept for
// later calls.
VKAPI_ATTR void VKAPI_CALL SpyFormatProperties(VkPhysicalDevice physical, VkFormat format,
                                               VkFormatProperties* properties) {
    // The loader's own entry point dispatches any of its physical devices.
    static const auto real = reinterpret_cast<PFN_vkGetPhysicalDeviceFormatProperties>(
        ::dlsym(::dlopen("libvulkan.so.1", RTLD_NOW | RTLD_NOLOAD),
                "vkGetPhysicalDeviceFormatProperties"));
    real(physical, format, properties);
    if (g_unblittable.contains(format)) {
        // Just the two blit bits of optimal tiling go. The other features stay as reported, so the
        // format can still be used in the other ways the device allows.
        properties->optimalTilingFeatures &=
            ~VkFormatFeatureFlags{VK_FORMAT_FEATURE_BLIT_SRC_BIT | VK_FORMAT_FEATURE_BLIT_DST_BIT};
    }
}

class RescaleTest : public BlitTest {
protected:
    // Multiplier 3, shift 1 (1.5x), with the blits spied on.
    void Make(const DeviceRestrictions& restrictions = {}) {
        // The list is a global and would otherwise still hold the blits of the test before.
        g_blits.clear();
        interposer->Override("vkCmdBlitImage", &SpyBlit);
        // A size becomes size * 3 >> 1: 1280 gives 1920, 720 gives 1080 and 16 gives 24.
        Settings::values.resolution_info.up_scale = 3;
        Settings::values.resolution_info.down_shift = 1;
        Settings::values.resolution_info.active = true;
        MakeHelper(restrictions);
        // Real() takes the instance, so this lookup follows MakeHelper(), while the override has
        // to be in place ahead of it.
        g_real_blit =
            reinterpret_cast<PFN_vkCmdBlitImage>(interposer->Real(*instance, "vkCmdBlitImage"));
    }
    // The same with the device unable to blit `formats`.
    void MakeUnblittable(std::set<VkFormat> formats, const DeviceRestrictions& restrictions = {}) {
        // The set and the override come before Make(), so that the restricted answers are already
        // there when the device is set up.
        g_unblittable = std::move(formats);
        interposer->Override("vkGetPhysicalDeviceFormatProperties", &SpyFormatProperties);
        Make(restrictions);
    }
    // The scaling switch and g_unblittable outlive the fixture, so they are put back for the next
    // test. The multiplier and shift keep their values.
    void TearDown() override {
        BlitTest::TearDown();
        Settings::values.resolution_info.active = false;
        g_unblittable.clear();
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
    // Waits until the recorded blit has gone through SpyBlit, so that the list can be read.
    Finish();
    ASSERT_EQ(g_blits.size(), 1u);
    const auto& regions = g_blits[0].regions;
    // One command carries both levels, with one region for each.
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[0].srcOffsets[1].x, 1280);
    EXPECT_EQ(regions[0].srcOffsets[1].y, 720);
    EXPECT_EQ(regions[0].dstOffsets[1].x, 1920);
    EXPECT_EQ(regions[0].dstOffsets[1].y, 1080);
    // Level 1 is half of level 0 on both sides of the blit: 640x360 goes to 960x540, which is also
    // 640 * 3 >> 1 by 360 * 3 >> 1.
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
    // The list was not cleared since the first scale-up, so a count of one shows that none of the
    // three later calls blitted.
    EXPECT_EQ(g_blits.size(), 1u);
}

// Vulkan allows no linear filtering of integer formats, so R32_UINT has to be blitted with the
// nearest filter.
TEST_F(RescaleTest, FilterFollowsTheFormat) {
    struct Case {
        PixelFormat format;
        VkFilter filter;
    };
    Make();
    for (const Case& c : {Case{PixelFormat::R32_UINT, VK_FILTER_NEAREST},
                          Case{PixelFormat::R32_FLOAT, VK_FILTER_LINEAR}}) {
        // Cleared for each format, so that the single blit expected below belongs to this image.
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
    // Make() switches scaling on, so it is switched off after that and before the image is made.
    Settings::values.resolution_info.active = false;
    Vulkan::Image image(*runtime, MakeInfo(PixelFormat::A8B8G8R8_UNORM,
                                           VideoCommon::ImageType::e2D, 64, 64),
                        0, 0);
    EXPECT_FALSE(image.ScaleUp(false));
    EXPECT_FALSE(image.IsRescaled());
    EXPECT_FALSE(image.ScaleDown(false));
}

// Without blits the helper draws level 0 into the scaled image; a format it
// cannot draw is refused with the unscaled image current.
TEST_F(RescaleTest, UnblittableColourIsDrawnAndUndrawableDepthIsRefused) {
    MakeUnblittable({VK_FORMAT_A8B8G8R8_UNORM_PACK32, VK_FORMAT_D32_SFLOAT});
    Vulkan::Image color(*runtime, MakeInfo(PixelFormat::A8B8G8R8_UNORM,
                                           VideoCommon::ImageType::e2D, 16, 16),
                        0, 0);
    runtime->TransitionImageLayout(color);
    FillImage(color.Handle(), VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_ASPECT_COLOR_BIT, 16, 16,
              Repeat({10, 20, 30, 40}, 16 * 16));
    ASSERT_TRUE(color.ScaleUp(false));
    EXPECT_TRUE(color.IsRescaled());
    // The helper samples with its border (opaque white) past the source
    // edge, so only the inner texels are compared.
    const std::vector<u8> scaled = ReadImage(color.Handle(), VK_IMAGE_ASPECT_COLOR_BIT,
                                             VK_IMAGE_ASPECT_COLOR_BIT, 24, 24, 4);
    // The scaled image is 24 texels wide and high (16 * 3 >> 1); rows and columns 0 and 23 are
    // left out.
    for (u32 y = 1; y < 23; ++y) {
        for (u32 x = 1; x < 23; ++x) {
            // Rows are tightly packed at four bytes a texel: texel (1, 1) starts at byte (24 + 1)
            // * 4 = 100.
            const u8* const texel = &scaled[(y * 24 + x) * 4];
            EXPECT_EQ(std::vector<u8>(texel, texel + 4), (std::vector<u8>{10, 20, 30, 40}))
                << x << ", " << y;
        }
    }
    // With no blit seen, the colours compared above can only have come from the draw.
    EXPECT_TRUE(g_blits.empty());

    Vulkan::Image depth(*runtime, MakeInfo(PixelFormat::D32_FLOAT, VideoCommon::ImageType::e2D,
                                           16, 16),
                        0, 0);
    runtime->TransitionImageLayout(depth);
    // Kept to show that a refused scale-up leaves the same image current.
    const VkImage unscaled = depth.Handle();
    EXPECT_FALSE(depth.ScaleUp(false));
    EXPECT_EQ(TakeLoggedMessages(),
              std::vector<std::string>{"Device does not support scaling format D32_FLOAT"});
    EXPECT_FALSE(depth.IsRescaled());
    EXPECT_EQ(depth.Handle(), unscaled);
    Finish();
    EXPECT_TRUE(g_blits.empty());
}

TEST_F(RescaleTest, DepthStencilWithoutStencilExportKeepsTheUnscaledImage) {
    // A fragment shader can write stencil values only through this extension. With it hidden and
    // the blit bits cleared, neither way of scaling is left.
    MakeUnblittable({VK_FORMAT_D32_SFLOAT_S8_UINT},
                    {.hidden_extensions = {"VK_EXT_shader_stencil_export"}});
    Vulkan::Image image(*runtime, MakeInfo(PixelFormat::D32_FLOAT_S8_UINT,
                                           VideoCommon::ImageType::e2D, 16, 16),
                        0, 0);
    runtime->TransitionImageLayout(image);
    const VkImage unscaled = image.Handle();
    EXPECT_FALSE(image.ScaleUp(false));
    EXPECT_EQ(TakeLoggedMessages(), std::vector<std::string>{
                                        "Device does not support scaling format D32_FLOAT_S8_UINT"});
    EXPECT_FALSE(image.IsRescaled());
    EXPECT_EQ(image.Handle(), unscaled);
    Finish();
}

} // namespace RescaleTests
} // namespace VkBench
