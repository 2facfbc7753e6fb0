// Framebuffers of render-target sets on lavapipe with the validation
// layers: render-pass keys, slot maps, the render area and rescaling.
#include <array>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "texture_cache_fixture.h"

namespace {

using namespace Vulkan;
using VkBench::SeenBarrier;
using VkBench::SeenImage;
using VkBench::SeenSampler;
using VkBench::SeenView;
using VideoCommon::ImageType;
using VideoCommon::ImageViewInfo;
using VideoCommon::ImageViewType;
using ZirerOvod::Surface::PixelFormat;

// Builds framebuffers from sets of render-target views and compares what they report with the
// render-pass cache and with the create calls the fixture recorded. Target makes an image and a
// view of it, and the fixture owns both. A test puts pointers to such views in the eight colour
// slots, adds an optional depth view and a RenderTargets size, and constructs a Framebuffer.
// MakeRuntime has to come before Target, which uses the runtime. The views and images are released
// before the base fixture tears down.
class FramebufferTest : public VkBench::TextureCacheTest {
protected:
    // A single-level render target of its own image.
    ImageView& Target(PixelFormat format, u32 width, u32 height,
                      ImageType type = ImageType::e2D, u32 depth = 1, s32 base_layer = 0) {
        // The objects are held by pointer, so references returned earlier stay valid when the
        // vectors grow.
        images.push_back(std::make_unique<Image>(
            *runtime, VkBench::MakeInfo(format, type, width, height, depth), 0, 0));
        // The view covers one level and one layer. For a 3D image base_layer selects the depth
        // slice.
        const ImageViewInfo info(ImageViewType::e2D, format,
                                 {.base = {0, base_layer}, .extent = {1, 1}});
        views.push_back(std::make_unique<ImageView>(*runtime, info, ImageId{1}, *images.back()));
        return *views.back();
    }

    RenderPassKey Key(std::array<PixelFormat, 8> colors, PixelFormat depth) {
        return RenderPassKey{colors, depth, VK_SAMPLE_COUNT_1_BIT};
    }

    void TearDown() override {
        // Views go before the images they refer to, and both go before the base class tears down
        // what they were created from.
        views.clear();
        images.clear();
        VkBench::TextureCacheTest::TearDown();
    }

    std::vector<std::unique_ptr<Image>> images;
    std::vector<std::unique_ptr<ImageView>> views;
};

// Marks an unused colour or depth slot in a render-pass key.
constexpr auto NONE = PixelFormat::Invalid;

VideoCommon::RenderTargets Targets(u32 width, u32 height) {
    VideoCommon::RenderTargets targets{};
    targets.size = {width, height};
    return targets;
}

TEST_F(FramebufferTest, EmptySlotsAreSkippedAndKeyedInvalid) {
    MakeRuntime();
    ImageView& first = Target(PixelFormat::A8B8G8R8_UNORM, 64, 64);
    ImageView& third = Target(PixelFormat::R16G16B16A16_FLOAT, 64, 64);
    // The five elements not listed are null, so slots 3 to 7 are empty like slot 1.
    std::array<ImageView*, 8> colors{&first, nullptr, &third};
    VideoCommon::RenderTargets targets{};
    targets.size = {64, 64};
    // Forgets earlier calls, so that the list checked at the end holds just this framebuffer's
    // creation.
    ResetSpies();
    const Framebuffer framebuffer(*runtime, colors, nullptr, targets);
    const RenderPassKey key = Key({PixelFormat::A8B8G8R8_UNORM, NONE,
                                   PixelFormat::R16G16B16A16_FLOAT, NONE, NONE, NONE, NONE, NONE},
                                  NONE);
    // Equal keys give the same cached handle, so comparing handles checks the key the framebuffer
    // built from its views.
    EXPECT_EQ(framebuffer.RenderPass(), render_pass_cache->Get(key));
    EXPECT_EQ(framebuffer.NumColorBuffers(), 2u);
    EXPECT_EQ(framebuffer.NumImages(), 2u);
    EXPECT_EQ(framebuffer.ColorSlotToImage(0), 0u);
    // Images are packed without gaps, so slot 2 maps to image 1. The empty slot 1 maps to 0, the
    // same as slot 0, so the map alone can't tell whether a slot is in use.
    EXPECT_EQ(framebuffer.ColorSlotToImage(1), 0u);
    EXPECT_EQ(framebuffer.ColorSlotToImage(2), 1u);
    EXPECT_EQ(framebuffer.Images()[0], first.ImageHandle());
    EXPECT_EQ(framebuffer.Images()[1], third.ImageHandle());
    EXPECT_FALSE(framebuffer.HasAspectDepthBit());
    ASSERT_EQ(CreatedFramebuffers().size(), 1u);
    EXPECT_EQ(CreatedFramebuffers()[0].attachmentCount, 2u);
}

TEST_F(FramebufferTest, RenderAreaIsWhatEveryTargetHolds) {
    MakeRuntime();
    ImageView& view = Target(PixelFormat::A8B8G8R8_UNORM, 1024, 1024);
    std::array<ImageView*, 8> colors{&view};
    VideoCommon::RenderTargets targets{};
    targets.size = {1280, 720};
    const Framebuffer framebuffer(*runtime, colors, nullptr, targets);
    // Each dimension is the smaller of the requested size and the view: min(1280, 1024) = 1024 and
    // min(720, 1024) = 720.
    EXPECT_EQ(framebuffer.RenderArea().width, 1024u);
    EXPECT_EQ(framebuffer.RenderArea().height, 720u);
}

TEST_F(FramebufferTest, RescaledViewsCountAtTheScaledSize) {
    MakeRuntime();
    // Together these scale by 3 / 2: 100 * 3 >> 1 = 150 and 50 * 3 >> 1 = 75.
    Settings::values.resolution_info.up_scale = 3;
    Settings::values.resolution_info.down_shift = 1;
    // A guest 100 x 50 target whose host image is already scaled.
    ImageView& view = Target(PixelFormat::A8B8G8R8_UNORM, 150, 75);
    // Target gave the view the host size, so the guest size is put back by hand.
    view.size = {100, 50, 1};
    std::array<ImageView*, 8> colors{&view};
    VideoCommon::RenderTargets targets{};
    // Larger than the view in both dimensions, so the view alone decides the area. Without scaling
    // the result would be 100 x 50.
    targets.size = {1000, 1000};
    targets.is_rescaled = true;
    const Framebuffer framebuffer(*runtime, colors, nullptr, targets);
    EXPECT_TRUE(framebuffer.IsRescaled());
    EXPECT_EQ(framebuffer.RenderArea().width, 150u);
    EXPECT_EQ(framebuffer.RenderArea().height, 75u);
}

TEST_F(FramebufferTest, DepthOnly) {
    MakeRuntime();
    ImageView& depth = Target(PixelFormat::D32_FLOAT, 32, 32);
    // Every colour slot is null; the depth view is passed separately.
    std::array<ImageView*, 8> colors{};
    const Framebuffer framebuffer(*runtime, colors, &depth, Targets(32, 32));
    EXPECT_EQ(framebuffer.RenderPass(),
              render_pass_cache->Get(Key({NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},
                                         PixelFormat::D32_FLOAT)));
    EXPECT_EQ(framebuffer.NumColorBuffers(), 0u);
    // The depth image counts as an image but not as a colour buffer.
    EXPECT_EQ(framebuffer.NumImages(), 1u);
    EXPECT_TRUE(framebuffer.HasAspectDepthBit());
    EXPECT_FALSE(framebuffer.HasAspectStencilBit());
    // The value 2 is VK_IMAGE_ASPECT_DEPTH_BIT; D32_FLOAT has no stencil to add.
    EXPECT_EQ(framebuffer.ImageRanges()[0].aspectMask, VkImageAspectFlags{2});
}

TEST_F(FramebufferTest, SliceOfAVolumeIsOneLayerFromZero) {
    MakeRuntime();
    // The view is of slice 2 in a volume of depth 4.
    ImageView& slice = Target(PixelFormat::A8B8G8R8_UNORM, 16, 16, ImageType::e3D, 4, 2);
    std::array<ImageView*, 8> colors{&slice};
    const Framebuffer framebuffer(*runtime, colors, nullptr, Targets(16, 16));
    // A Vulkan 3D image has a single array layer, so the range has to name layer 0 even though
    // slice 2 is drawn to; a base layer of 2 would be outside the image.
    EXPECT_EQ(framebuffer.ImageRanges()[0].baseArrayLayer, 0u);
    EXPECT_EQ(framebuffer.ImageRanges()[0].layerCount, 1u);
}

TEST_F(FramebufferTest, NoViewsTakeTheGivenSize) {
    MakeRuntime();
    std::array<ImageView*, 8> colors{};
    ResetSpies();
    const Framebuffer framebuffer(*runtime, colors, nullptr,
                                  Targets(320, 240));
    // A key with every slot invalid still has a render pass of its own, without attachments.
    EXPECT_EQ(framebuffer.RenderPass(),
              render_pass_cache->Get(Key({NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE}, NONE)));
    EXPECT_EQ(framebuffer.NumImages(), 0u);
    // With no view to limit it, the area is the size in the render targets.
    EXPECT_EQ(framebuffer.RenderArea().width, 320u);
    EXPECT_EQ(framebuffer.RenderArea().height, 240u);
    ASSERT_EQ(CreatedFramebuffers().size(), 1u);
    // Vulkan needs at least one layer even when there are no attachments.
    EXPECT_EQ(CreatedFramebuffers()[0].layers, 1u);
}

TEST_F(FramebufferTest, SchedulerBeginsItsRenderPass) {
    MakeRuntime();
    ImageView& view = Target(PixelFormat::A8B8G8R8_UNORM, 64, 64);
    // A new image starts in the undefined layout, so the one Target just made is transitioned
    // before the render pass uses it.
    runtime->TransitionImageLayout(*images.back());
    std::array<ImageView*, 8> colors{&view};
    const Framebuffer framebuffer(*runtime, colors, nullptr,
                                  Targets(64, 64));
    interposer->StartCallLog();
    scheduler->RequestRenderpass(&framebuffer);
    // Leaving the render-pass context is what ends the pass, giving the one end call counted
    // below.
    scheduler->RequestOutsideRenderPassOperationContext();
    // Recorded commands reach Vulkan later than the requests, so the counts are read after this.
    Finish();
    EXPECT_EQ(interposer->Count("vkCmdBeginRenderPass"), 1u);
    EXPECT_EQ(interposer->Count("vkCmdEndRenderPass"), 1u);
}

} // namespace
