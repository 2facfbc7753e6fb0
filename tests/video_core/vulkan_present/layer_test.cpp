// Display layers on lavapipe: slot layout of the upload buffer, guest
// framebuffers unswizzled and drawn, render targets the lookup finds drawn
// instead, unknown formats, and the refusal (logged once) of framebuffers
// whose sizes or memory cannot be read safely.
#include <cstring>
#include <list>

#include "common/settings.h"
#include "cpu_filters.h"
#include "log_capture.h"
#include "present_fixture.h"
#include "video_core/renderer_vulkan/present/filters.h"
#include "video_core/renderer_vulkan/present/util.h"
#include "video_core/textures/decoders.h"

namespace layer_test {

using namespace Vulkan;
using PresentFixture::FullLayout;
using PresentFixture::Pixels;
using PresentFixture::PlaceFramebuffer;

constexpr u64 kFrameAddress = GpuMemoryFixture::kDeviceBase;

// A pattern where every texel differs from its neighbours.
Pixels Pattern(u32 width, u32 height, u8 seed) {
    Pixels pixels{width, height, std::vector<u8>(size_t{width} * height * 4)};
    for (u32 y = 0; y < height; ++y) {
        for (u32 x = 0; x < width; ++x) {
            u8* p = &pixels.bytes[(size_t{y} * width + x) * 4];
            p[0] = static_cast<u8>(x * 7 + seed);
            p[1] = static_cast<u8>(y * 11 + seed);
            p[2] = static_cast<u8>((x ^ y) * 13 + seed);
            p[3] = 255;
        }
    }
    return pixels;
}

class LayerTest : public PresentFixture::PresentTest {};

TEST_F(LayerTest, UploadBufferHoldsOneStrideSizedRegionPerSlot) {
    auto pass = MakeBilinear(*device, VK_FORMAT_R8G8B8A8_UNORM);
    Layer layer(*device, Allocator(), *scheduler, *world->dmm, 3, {1280, 720}, pass->GetDescriptorSetLayout(),
                PresentFiltersForDisplay);
    Tegra::FramebufferConfig framebuffer{};
    framebuffer.width = 1280;
    framebuffer.height = 720;
    framebuffer.stride = 1280;
    framebuffer.pixel_format = Service::android::PixelFormat::Bgra8888;
    EXPECT_EQ(layer.CalculateBufferSize(framebuffer), 11'059'200u);
    EXPECT_EQ(layer.GetRawImageOffset(framebuffer, 2), 7'372'800u);
    framebuffer.pixel_format = Service::android::PixelFormat::Rgb565;
    EXPECT_EQ(layer.CalculateBufferSize(framebuffer), 5'529'600u);
}

// The block-linear frame made by the swizzler comes out of the window pass
// as its linear source, through each of three slots in turn.
TEST_F(LayerTest, BlockLinearFramebufferReadsBackAsItsLinearSource) {
    auto pass = MakeNearestNeighbor(*device, VK_FORMAT_R8G8B8A8_UNORM);
    const auto layout = FullLayout(96, 40);
    std::list<Layer> layers = MakeLayers(*pass, 1, 3, layout);
    for (u64 slot = 0; slot < 3; ++slot) {
        const Pixels source = Pattern(96, 40, static_cast<u8>(slot * 50));
        const Tegra::FramebufferConfig framebuffer = PlaceFramebuffer(*world, kFrameAddress, source);
        const Pixels drawn = RenderWith(*pass, layers, slot, {&framebuffer, 1}, layout);
        EXPECT_EQ(drawn.bytes, source.bytes) << "slot " << slot;
    }
}

// The stride pads the guest rows; the image is only the width wide.
TEST_F(LayerTest, StrideWiderThanWidthUploadsTheWidth) {
    const Pixels wide = Pattern(128, 16, 3);
    Tegra::FramebufferConfig framebuffer = PlaceFramebuffer(*world, kFrameAddress, wide);
    framebuffer.width = 100;
    auto pass = MakeNearestNeighbor(*device, VK_FORMAT_R8G8B8A8_UNORM);
    const Pixels drawn = Render(*pass, {&framebuffer, 1}, FullLayout(100, 16));
    for (u32 y = 0; y < 16; ++y) {
        ASSERT_EQ(std::memcmp(drawn.At(0, y), wide.At(0, y), 100 * 4), 0) << "row " << y;
    }
}

TEST_F(LayerTest, UnknownPixelFormatIsReportedAndDrawnAsRgba) {
    const Pixels source = Pattern(32, 16, 9);
    Tegra::FramebufferConfig framebuffer = PlaceFramebuffer(*world, kFrameAddress, source);
    framebuffer.pixel_format = static_cast<Service::android::PixelFormat>(3);
    auto pass = MakeNearestNeighbor(*device, VK_FORMAT_R8G8B8A8_UNORM);
    const Pixels drawn = Render(*pass, {&framebuffer, 1}, FullLayout(32, 16));
    EXPECT_EQ(drawn.bytes, source.bytes);
    EXPECT_FALSE(VkBench::LinesContaining("Unknown framebuffer pixel format: 3").empty());
    VkBench::ClearCapturedLines();
}

struct RefusalCase {
    const char* name;
    u32 width;
    u32 stride;
    u64 address; // of a 64 x 128 frame (one block row: stride x 4 x 128 bytes)
    bool accepted;
};

// A refused frame leaves the slot's previous image; an accepted one
// replaces it. Each guard has a case just inside and just outside.
TEST_F(LayerTest, FramebufferChecksKeepThePreviousImage) {
    constexpr u64 end = GpuMemoryFixture::kDeviceBase + GpuMemoryFixture::kDeviceSize;
    constexpr u64 frame_bytes = 64 * 4 * 128;
    const RefusalCase cases[] = {
        {"width equal to the stride", 64, 64, kFrameAddress, true},
        {"width above the stride", 65, 64, kFrameAddress, false},
        {"zero width", 0, 64, kFrameAddress, false},
        {"zero stride", 64, 0, kFrameAddress, false},
        {"ends at the mapping's end", 64, 64, end - frame_bytes, true},
        {"one page past the mapping", 64, 64, end - frame_bytes + 4096, false},
    };
    auto pass = MakeNearestNeighbor(*device, VK_FORMAT_R8G8B8A8_UNORM);
    const auto layout = FullLayout(64, 128);
    for (const RefusalCase& c : cases) {
        std::list<Layer> layers = MakeLayers(*pass, 1, 1, layout);
        const Pixels before = Pattern(64, 128, 1);
        const Tegra::FramebufferConfig first = PlaceFramebuffer(*world, kFrameAddress, before);
        ASSERT_EQ(RenderWith(*pass, layers, 0, {&first, 1}, layout).bytes, before.bytes) << c.name;

        const Pixels after = Pattern(64, 128, 77);
        Tegra::FramebufferConfig second = first;
        if (c.address + frame_bytes <= end) {
            second = PlaceFramebuffer(*world, c.address, after);
        } else {
            PlaceFramebuffer(*world, end - frame_bytes, after);
            second.address = c.address;
        }
        second.width = c.width;
        second.stride = c.stride;
        const Pixels drawn = RenderWith(*pass, layers, 0, {&second, 1}, layout);
        EXPECT_EQ(drawn.bytes, c.accepted ? after.bytes : before.bytes) << c.name;
        const bool logged = !VkBench::LinesContaining("keeping the previous image").empty();
        EXPECT_EQ(logged, !c.accepted) << c.name;
        VkBench::ClearCapturedLines();
        scheduler->Finish();
    }
}

// A layer says once why it refuses a framebuffer, however often it comes,
// and keeps its previous image each time.
TEST_F(LayerTest, RepeatedRefusalsAreLoggedOnce) {
    constexpr u64 end = GpuMemoryFixture::kDeviceBase + GpuMemoryFixture::kDeviceSize;
    const struct {
        const char* name;
        u32 width;
        u64 address;
        const char* line;
    } cases[] = {
        {"width above the stride", 65, kFrameAddress, "Refusing display framebuffer"},
        {"past the mapping", 64, end - 4096, "is not wholly in mapped memory"},
    };
    auto pass = MakeNearestNeighbor(*device, VK_FORMAT_R8G8B8A8_UNORM);
    const auto layout = FullLayout(64, 128);
    for (const auto& c : cases) {
        std::list<Layer> layers = MakeLayers(*pass, 1, 1, layout);
        const Pixels before = Pattern(64, 128, 1);
        const Tegra::FramebufferConfig first = PlaceFramebuffer(*world, kFrameAddress, before);
        ASSERT_EQ(RenderWith(*pass, layers, 0, {&first, 1}, layout).bytes, before.bytes) << c.name;
        Tegra::FramebufferConfig refused = first;
        refused.width = c.width;
        refused.address = c.address;
        for (int frame = 0; frame < 3; ++frame) {
            EXPECT_EQ(RenderWith(*pass, layers, 0, {&refused, 1}, layout).bytes, before.bytes)
                << c.name << ", frame " << frame;
        }
        EXPECT_EQ(VkBench::LinesContaining(c.line).size(), 1u) << c.name;
        EXPECT_EQ(VkBench::LinesContaining("keeping the previous image").size(), 1u) << c.name;
        VkBench::ClearCapturedLines();
        scheduler->Finish();
    }
}

// A framebuffer the lookup finds as a render target is drawn from it: the
// guest memory at its address is not read, and no size check applies.
TEST_F(LayerTest, CachedRenderTargetIsDrawnInsteadOfGuestMemory) {
    const Pixels rendered = Pattern(32, 16, 40);
    vk::Image target = CreateWrappedImage(Allocator(), {32, 16}, VK_FORMAT_R8G8B8A8_UNORM);
    vk::ImageView target_view = CreateWrappedImageView(*device, target, VK_FORMAT_R8G8B8A8_UNORM);
    UploadImage(*device, Allocator(), *scheduler, target, {32, 16}, VK_FORMAT_R8G8B8A8_UNORM, rendered.bytes);
    Tegra::FramebufferConfig framebuffer = PlaceFramebuffer(*world, kFrameAddress, Pattern(32, 16, 3));
    framebuffer.offset = 0x100;
    std::vector<std::pair<u64, u32>> asked;
    const DisplayLookup lookup = [&](const Tegra::FramebufferConfig&, u64 address,
                                     u32 stride) -> std::optional<DisplaySource> {
        asked.emplace_back(address, stride);
        return DisplaySource{*target, *target_view, 32, 16, 32, 16};
    };
    auto pass = MakeNearestNeighbor(*device, VK_FORMAT_R8G8B8A8_UNORM);
    const auto layout = FullLayout(32, 16);
    std::list<Layer> layers = MakeLayers(*pass, 1, 1, layout);
    EXPECT_EQ(RenderWith(*pass, layers, 0, {&framebuffer, 1}, layout, VK_FORMAT_R8G8B8A8_UNORM, lookup).bytes,
              rendered.bytes);
    EXPECT_TRUE(layers.front().UploadBytes().empty()) << "nothing uploaded";

    framebuffer.stride = 31; // below the width: the guest memory would be refused
    EXPECT_EQ(RenderWith(*pass, layers, 0, {&framebuffer, 1}, layout, VK_FORMAT_R8G8B8A8_UNORM, lookup).bytes,
              rendered.bytes);
    EXPECT_TRUE(VkBench::LinesContaining("Refusing").empty());
    const std::vector<std::pair<u64, u32>> expected{{kFrameAddress + 0x100, 32}, {kFrameAddress + 0x100, 31}};
    EXPECT_EQ(asked, expected);
    scheduler->Finish();
}

// A refused framebuffer on a layer that never had an image draws nothing:
// the window shows the background.
TEST_F(LayerTest, RefusedFirstFramebufferDrawsOnlyTheBackground) {
    Tegra::FramebufferConfig framebuffer = PlaceFramebuffer(*world, kFrameAddress, Pattern(16, 16, 5));
    framebuffer.width = 17;
    auto pass = MakeBilinear(*device, VK_FORMAT_R8G8B8A8_UNORM);
    Settings::values.bg_green.SetValue(200);
    const Pixels drawn = Render(*pass, {&framebuffer, 1}, FullLayout(16, 16));
    for (u32 i = 0; i < 16 * 16; ++i) {
        ASSERT_EQ(drawn.bytes[i * 4 + 1], 200) << i;
        ASSERT_EQ(drawn.bytes[i * 4 + 0], 0) << i;
    }
    VkBench::ClearCapturedLines();
}

} // namespace layer_test

namespace layer_test {

// With an upscaler the crop is applied by the upscaler: the window shows
// only the cropped quarter (red), none of the blue around it. FXAA keeps a
// flat frame flat.
TEST_F(LayerTest, UpscalersCropAndAntiAliasingRuns) {
    Pixels quarter{64, 64, std::vector<u8>(64 * 64 * 4)};
    for (u32 y = 0; y < 64; ++y) {
        for (u32 x = 0; x < 64; ++x) {
            u8* p = &quarter.bytes[(y * 64 + x) * 4];
            const bool red = x < 32 && y < 32;
            p[0] = red ? 255 : 0;
            p[2] = red ? 0 : 255;
            p[3] = 255;
        }
    }
    Tegra::FramebufferConfig framebuffer = PlaceFramebuffer(*world, kFrameAddress, quarter);
    framebuffer.crop_right = 32;
    framebuffer.crop_bottom = 32;
    for (const auto filter : {Settings::ScalingFilter::Fsr, Settings::ScalingFilter::Sgsr,
                              Settings::ScalingFilter::SgsrEdge}) {
        Settings::values.scaling_filter.SetValue(filter);
        auto pass = MakeWindowAdaptPass(*device, VK_FORMAT_R8G8B8A8_UNORM, filter);
        const Pixels drawn = Render(*pass, {&framebuffer, 1}, FullLayout(96, 96));
        for (u32 y = 8; y < 88; ++y) {
            for (u32 x = 8; x < 88; ++x) {
                ASSERT_GT(drawn.At(x, y)[0], 240) << static_cast<int>(filter) << " at " << x << "," << y;
                ASSERT_LT(drawn.At(x, y)[2], 15) << static_cast<int>(filter) << " at " << x << "," << y;
            }
        }
    }
    Settings::values.scaling_filter.SetValue(Settings::ScalingFilter::Bilinear);
    Settings::values.anti_aliasing.SetValue(Settings::AntiAliasing::Fxaa);
    const Pixels flat = Pattern(1, 1, 0); // one texel, stretched
    const Tegra::FramebufferConfig one = PlaceFramebuffer(*world, kFrameAddress, flat);
    auto pass = MakeNearestNeighbor(*device, VK_FORMAT_R8G8B8A8_UNORM);
    const Pixels drawn = Render(*pass, {&one, 1}, FullLayout(8, 8));
    for (u32 i = 0; i < 64; ++i) {
        ASSERT_EQ(std::memcmp(&drawn.bytes[i * 4], flat.bytes.data(), 4), 0) << i;
    }
    Settings::values.anti_aliasing.SetValue(Settings::AntiAliasing::None);
}

// The anti-aliasing setting switched between frames, and a framebuffer that
// changes size, while the earlier frames are still in flight: a pass goes
// only after the frames that use it (the validation layers report an image
// or descriptor set destroyed while a submitted frame uses it).
TEST_F(LayerTest, AntiAliasingPassesOutliveTheFramesInFlight) {
    auto pass = MakeNearestNeighbor(*device, VK_FORMAT_R8G8B8A8_UNORM);
    const Layout::FramebufferLayout layout = FullLayout(16, 16);
    std::list<Layer> layers = MakeLayers(*pass, 1, 3, layout);
    const VkExtent2D extent{layout.width, layout.height};
    vk::Image target = CreateWrappedImage(Allocator(), extent, VK_FORMAT_R8G8B8A8_UNORM);
    vk::ImageView view = CreateWrappedImageView(*device, target, VK_FORMAT_R8G8B8A8_UNORM);
    const VkImageView attachment = *view;
    vk::Framebuffer framebuffer = device->GetLogical().CreateFramebuffer({
        .sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .renderPass = pass->GetRenderPass(),
        .attachmentCount = 1,
        .pAttachments = &attachment,
        .width = extent.width,
        .height = extent.height,
        .layers = 1,
    });
    const Tegra::FramebufferConfig small = PlaceFramebuffer(*world, kFrameAddress, Pattern(16, 16, 1));
    const Tegra::FramebufferConfig large =
        PlaceFramebuffer(*world, kFrameAddress + 0x10000, Pattern(32, 32, 2));
    using Settings::AntiAliasing;
    const std::vector<std::pair<AntiAliasing, const Tegra::FramebufferConfig*>> frames{
        {AntiAliasing::Fxaa, &small}, {AntiAliasing::Smaa, &small}, {AntiAliasing::None, &small},
        {AntiAliasing::Smaa, &small}, {AntiAliasing::Smaa, &large}, {AntiAliasing::Fxaa, &large},
        {AntiAliasing::Fxaa, &small},
    };
    u64 slot = 0;
    for (const auto& [mode, shown] : frames) {
        Settings::values.anti_aliasing.SetValue(mode);
        pass->Draw(*device, {}, *scheduler, slot, layers, {shown, 1}, layout, *framebuffer, extent);
        scheduler->Flush(); // submitted, not waited for
        slot = (slot + 1) % 3;
    }
    EXPECT_TRUE(scheduler->Finish());
    Settings::values.anti_aliasing.SetValue(AntiAliasing::None);
}

} // namespace layer_test
