// Render targets, framebuffers, resolution scaling of target sets, 2D
// blits and display layers over the fake host side, with the 3D engine's
// real register file.
#include <gtest/gtest.h>

#include "fake_texture_cache.h"
#include "log_capture.h"

namespace FakeTextureCache::TargetTests {

using Regs = Tegra::Engines::Maxwell3D::Regs;
using ZirerOvod::Surface::PixelFormat;

// Targets lie apart inside the mapped 8 MiB.
constexpr GPUVAddr kColor = kGpuBase + 0x100000;
constexpr GPUVAddr kColor2 = kGpuBase + 0x500000;
constexpr GPUVAddr kDepth = kGpuBase + 0x600000;
// 32 MiB above the base, well past the mapped 8 MiB.
constexpr GPUVAddr kUnmapped = kGpuBase + 0x2000000;
constexpr GPUVAddr kBlitDst = kGpuBase + 0x200000; // mapped: found again by later blits

// Sets the resolution scaling for one test and switches it off afterwards.
struct Scaling {
    // The factor is up divided by 2 to the power of down: {3, 1} scales by 1.5 and {2, 0} by 2.
    // The tests declare this object before the fixture, so scaling is set when the cache is built
    // and is reset only after the cache is gone.
    Scaling(u32 up, u32 down) {
        Settings::values.resolution_info.up_scale = up;
        Settings::values.resolution_info.down_shift = down;
        Settings::values.resolution_info.active = true;
    }
    // Puts back fixed values, not the ones found at construction, so two of these objects must not
    // be nested.
    ~Scaling() {
        Settings::values.resolution_info.active = false;
        Settings::values.resolution_info.up_scale = 1;
        Settings::values.resolution_info.down_shift = 0;
    }
};

// The extent goes into the upper 16 bits of each register and the lower half stays zero: 64 is
// written as 0x400000. Values above 65535 would lose their top bits.
void SetClip(EngineFixture& f, u32 width, u32 height) {
    f.Write3D(0x3FD, width << 16);
    f.Write3D(0x3FE, height << 16);
}

TEST(TextureCacheTargets, UnchangedRegistersKeepTheSerialAndTheFramebuffer) {
    EngineFixture f;
    f.SetColorCount(2);
    f.SetColorTarget(0, kColor, 64, 64);
    f.SetColorTarget(1, kColor + 0x10000, 64, 64);
    f.SetColorTarget(3, kColor + 0x20000, 64, 64);
    // The low bits hold the count, 2, and the target maps follow in fields of three bits from bit
    // 4: slot 0 goes to target 1, slot 1 to target 0, slot 2 to target 3. The draw_buffers check
    // below expects these same numbers.
    f.Write3D(Regs::RtControl, 2 | (1u << 4) | (0u << 7) | (3u << 10));
    SetClip(f, 64, 64);
    f.cache->UpdateRenderTargets(false);
    const RenderTargets& targets = f.cache->render_targets;
    EXPECT_TRUE(targets.color_buffer_ids[0]);
    EXPECT_TRUE(targets.color_buffer_ids[1]);
    EXPECT_FALSE(targets.color_buffer_ids[3]) << "beyond the count";
    EXPECT_FALSE(targets.depth_buffer_id);
    EXPECT_EQ(targets.draw_buffers, (std::array<u8, 8>{1, 0, 3, 0, 0, 0, 0, 0}));
    EXPECT_EQ(targets.size, (Extent2D{64, 64}));
    // Bits 0 and 1 stand for the two counted targets. Target 3 was set up but leaves no bit.
    EXPECT_EQ(f.cache->bound_target_mask, 0x3u);
    const u64 serial = f.cache->render_targets_serial;
    Framebuffer* const framebuffer = f.cache->GetFramebuffer();
    EXPECT_EQ(f.runtime.framebuffers_made, 1);
    EXPECT_TRUE(f.Flags()[VideoCommon::Dirty::DepthBiasGlobal]);

    // No register was written since the last update, so the serial must stand still, and the
    // unchanged key must find the existing framebuffer instead of making another.
    f.cache->UpdateRenderTargets(false);
    EXPECT_EQ(f.cache->render_targets_serial, serial);
    EXPECT_EQ(f.cache->GetFramebuffer(), framebuffer);
    EXPECT_EQ(f.runtime.framebuffers_made, 1);

    // A change bumps the serial and makes a framebuffer for the new key.
    SetClip(f, 32, 64);
    f.cache->UpdateRenderTargets(false);
    // The images are the same as before, but the clip size is part of the key, so a new clip alone
    // is enough for a new framebuffer.
    EXPECT_EQ(f.cache->render_targets_serial, serial + 1);
    EXPECT_NE(f.cache->GetFramebuffer(), framebuffer);
    EXPECT_EQ(f.runtime.framebuffers_made, 2);
}

TEST(TextureCacheTargets, ATargetThatCannotBeCachedIsTheNullView) {
    EngineFixture f;
    f.SetColorCount(1);
    f.SetColorTarget(0, kColor, 65535, 65535, Tegra::RenderTargetFormat::R32G32B32A32_FLOAT); // 64 GiB
    SetClip(f, 64, 64);
    f.cache->UpdateRenderTargets(true); // prepares the null view: nothing to prepare
    EXPECT_EQ(f.cache->render_targets.color_buffer_ids[0], NULL_IMAGE_VIEW_ID);
    // The slot still counts as bound: its bit is set although nothing but the null view stands
    // behind it.
    EXPECT_EQ(f.cache->bound_target_mask, 1u);
    // The one remaining slot is the null image, so the refused target left no image behind.
    EXPECT_EQ(f.cache->image_slots.size(), 1u);
}

TEST(TextureCacheTargets, AScaledTargetSetMakesAScaledKey) {
    Scaling scaling{3, 1};
    EngineFixture f;
    f.SetColorCount(1);
    f.SetColorTarget(0, kColor, 640, 480);
    f.SetDepthTarget(kDepth, 640, 480);
    SetClip(f, 1280, 720);
    f.cache->UpdateRenderTargets(false);
    EXPECT_TRUE(f.cache->targets_rescaled);
    // The size comes from the clip, not from the 640x480 targets: 1280 * 3 >> 1 = 1920 and 720 * 3
    // >> 1 = 1080.
    EXPECT_EQ(f.cache->render_targets.size, (Extent2D{1920, 1080}));
    EXPECT_TRUE(f.cache->render_targets.is_rescaled);
    EXPECT_TRUE(f.Flags()[VideoCommon::Dirty::RescaleViewports]);
    EXPECT_TRUE(f.Flags()[VideoCommon::Dirty::RescaleScissors]);
    // Slots 0 to 7 are the colour targets and slot 8 is the depth target, so this looks at both
    // bound images.
    for (const size_t slot : {size_t{0}, size_t{8}}) {
        EXPECT_TRUE(f.cache->image_slots[f.cache->bound_target_images[slot]].HasFlag(ImageFlagBits::Rescaled));
    }
}

TEST(TextureCacheTargets, ATargetWithoutGuestMemoryDoesNotHangTheScaling) {
    Scaling scaling{2, 0};
    EngineFixture f;
    f.SetColorCount(1);
    f.SetColorTarget(0, kColor, 640, 480);
    f.SetDepthTarget(kUnmapped, 640, 480); // found anew, and scaled anew, by every pass
    SetClip(f, 640, 480);
    LogCapture::Take();
    f.cache->UpdateRenderTargets(false);
    // A log line has to equal the whole text, the "Warning: " prefix and the number of passes
    // included. The count converts to true when it is not zero.
    EXPECT_TRUE(std::ranges::count(LogCapture::Take(),
                                   std::string{"Warning: Render targets did not settle after 8 passes; left as they are"}));
}

TEST(TextureCacheTargets, ColourTargetsScaleFromTheirSecondFrameAndOneFixedTargetDownsTheSet) {
    Scaling scaling{2, 0};
    EngineFixture f;
    f.SetColorCount(1);
    f.SetColorTarget(0, kColor, 1280, 720);
    SetClip(f, 1280, 720);
    f.cache->UpdateRenderTargets(false);
    const ImageId color = f.cache->bound_target_images[0];
    EXPECT_FALSE(f.cache->targets_rescaled);
    // With unchanged registers the update would keep its earlier result, so the flag is set by
    // hand to make it look at the targets again.
    f.Flags().set(VideoCommon::Dirty::RenderTargets); // another draw in the same frame
    f.cache->UpdateRenderTargets(false);
    EXPECT_FALSE(f.cache->targets_rescaled);
    // The frame tick makes the difference: a second draw within one frame left the set unscaled,
    // while the same draw after the tick scales it.
    f.cache->TickFrame();
    f.Flags().set(VideoCommon::Dirty::RenderTargets);
    f.cache->UpdateRenderTargets(false);
    EXPECT_TRUE(f.cache->targets_rescaled);
    EXPECT_TRUE(f.cache->image_slots[color].HasFlag(ImageFlagBits::Rescaled));
    EXPECT_EQ(f.cache->render_targets.size, (Extent2D{2560, 1440}));

    // A target too short to rescale joins: the whole set goes to guest size.
    f.SetColorCount(2);
    // The register writes mark the targets dirty on their own here, so no flag is set by hand.
    f.SetColorTarget(1, kColor2, 1280, 200);
    f.cache->UpdateRenderTargets(false);
    EXPECT_FALSE(f.cache->targets_rescaled);
    // Members of a set must share one scale, so the colour image that was already scaled is
    // brought back to guest size, and the key returns from 2560x1440 to 1280x720.
    EXPECT_FALSE(f.cache->image_slots[color].HasFlag(ImageFlagBits::Rescaled));
    EXPECT_EQ(f.cache->image_slots[color].rescale_rating, 1u);
    EXPECT_EQ(f.cache->render_targets.size, (Extent2D{1280, 720}));
}

TEST(TextureCacheTargets, AFullClearCoversTheWholeSingleLevelImage) {
    EngineFixture f;
    const ImageId single = f.cache->InsertImage(BlockInfo(PixelFormat::A8B8G8R8_UNORM, 64, 32), kColor, {});
    const ImageId levels = f.cache->InsertImage(BlockInfo(PixelFormat::A8B8G8R8_UNORM, 64, 32, 2), kColor2, {});
    // Both images get a view of one level and one layer, so the differing answers come from the
    // image's level count and not from the view.
    const auto view_of = [&](ImageId id) {
        return f.cache->FindOrEmplaceImageView(
            id, ImageViewInfo(ImageViewType::e2D, PixelFormat::A8B8G8R8_UNORM, {.base = {}, .extent = {1, 1}}));
    };
    const ImageViewId view = view_of(single);
    // The maximum edges are exclusive: 64 and 32 cover texels 0 to 63 and 0 to 31. In the first
    // row the rectangle is empty but must be ignored, as the scissor is off.
    const struct {
        const char* name;
        bool scissored;
        u32 max_x;
        u32 max_y;
        u32 min;
        bool full;
    } cases[] = {
        {"scissor off", false, 0, 0, 0, true},
        {"scissor covering", true, 64, 32, 0, true},
        {"scissor larger", true, 4096, 4096, 0, true},
        {"one pixel short in x", true, 63, 32, 0, false},
        {"one pixel short in y", true, 64, 31, 0, false},
        {"not from the origin", true, 64, 32, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Bit 8 of the clear control makes clears obey the scissor. Each scissor register holds
        // the minimum in its lower half and the maximum in its upper half, so min 1 and max 64
        // give 0x400001.
        f.Write3D(Regs::ClearControl, c.scissored ? 1u << 8 : 0);
        f.Write3D(0x381, c.min | (c.max_x << 16));
        f.Write3D(0x382, c.min | (c.max_y << 16));
        EXPECT_EQ(f.cache->IsFullClear(view), c.full);
    }
    f.Write3D(Regs::ClearControl, 0);
    // Even with the scissor off, a clear of one level leaves the other level's contents alive, so
    // it is not a full clear.
    EXPECT_FALSE(f.cache->IsFullClear(view_of(levels)));
    // An empty view id counts as fully cleared.
    EXPECT_TRUE(f.cache->IsFullClear(ImageViewId{}));
}

TEST(TextureCacheTargets, AMultisampledDepthImageMakesADepthOnlyKeyAtSampleSize) {
    Fixture f;
    ImageInfo info = BlockInfo(PixelFormat::D32_FLOAT, 64, 32);
    info.samples = 4;
    const ImageId id = f.cache->InsertImage(info, kDepth, {});
    const auto [framebuffer_id, view_id] = f.cache->RenderTargetFromImage(
        id, ImageViewInfo(ImageViewType::e2D, PixelFormat::D32_FLOAT, {.base = {}, .extent = {1, 1}}));
    // The key is read back from the stored framebuffer, so the checks see what was really used to
    // make it.
    const RenderTargets& key = f.cache->framebuffer_slots[framebuffer_id].key;
    EXPECT_EQ(key.depth_buffer_id, view_id);
    EXPECT_TRUE(std::ranges::none_of(key.color_buffer_ids, [](ImageViewId v) { return static_cast<bool>(v); }));
    // Four samples are two along each axis, so the 64x32 image in samples becomes 32x16 in pixels.
    EXPECT_EQ(key.size, (Extent2D{32, 16}));
    EXPECT_EQ(key.draw_buffers, (std::array<u8, 8>{}));
}

TEST(TextureCacheTargets, AFramebufferThatCannotBeMadeLeavesNoEntry) {
    Fixture f;
    const ImageId id = f.cache->InsertImage(BlockInfo(PixelFormat::A8B8G8R8_UNORM, 64, 64), kColor, {});
    const ImageViewInfo view_info(ImageViewType::e2D, PixelFormat::A8B8G8R8_UNORM, {.base = {}, .extent = {1, 1}});
    f.runtime.fail_framebuffers = true;
    // The exception has to reach the caller and must not leave a map entry for this key. The retry
    // below would otherwise find that entry and never make the framebuffer.
    EXPECT_THROW(void(f.cache->RenderTargetFromImage(id, view_info)), std::runtime_error);
    EXPECT_TRUE(f.cache->framebuffers.empty());
    f.runtime.fail_framebuffers = false;
    const auto [framebuffer_id, view_id] = f.cache->RenderTargetFromImage(id, view_info);
    EXPECT_EQ(f.cache->framebuffers.size(), 1u);
    // The fake counts attempts: the one that threw and the one that succeeded.
    EXPECT_EQ(f.runtime.framebuffers_made, 2);
    (void)framebuffer_id;
    (void)view_id;
}

// Describes a 64x64 block linear RGBA8 surface. The 64-bit address is split over two 32-bit
// registers, and the fields not set here stay zero.
Tegra::Engines::Fermi2D::Surface Surface(GPUVAddr addr) {
    Tegra::Engines::Fermi2D::Surface surface{};
    surface.format = Tegra::RenderTargetFormat::A8B8G8R8_UNORM;
    surface.linear = Tegra::Engines::Fermi2D::MemoryLayout::BlockLinear;
    surface.depth = 1;
    surface.width = 64;
    surface.height = 64;
    surface.address_high = static_cast<u32>(addr >> 32);
    surface.address_low = static_cast<u32>(addr);
    return surface;
}

// Copies a 32x32 square from (8, 8) to the origin without stretching. The end coordinates are
// exclusive: 40 - 8 = 32. With force false, the cache may turn the blit down.
Tegra::Engines::Fermi2D::Config Blit(bool force) {
    return {.operation = Tegra::Engines::Fermi2D::Operation::SrcCopy,
            .filter = Tegra::Engines::Fermi2D::Filter::Point,
            .force_accelerate = force,
            .dst_x0 = 0, .dst_y0 = 0, .dst_x1 = 32, .dst_y1 = 32,
            .src_x0 = 8, .src_y0 = 8, .src_x1 = 40, .src_y1 = 40};
}

TEST(TextureCacheTargets, BlitsOfUncachedSurfacesGoToSoftwareUnlessForced) {
    Fixture f;
    EXPECT_FALSE(f.cache->BlitImage(Surface(kBlitDst), Surface(kColor), Blit(false)));
    EXPECT_EQ(f.cache->image_slots.size(), 1u) << "nothing was made";
    EXPECT_TRUE(f.runtime.blits.empty());

    EXPECT_TRUE(f.cache->BlitImage(Surface(kBlitDst), Surface(kColor), Blit(true)));
    // The null image, the source and the destination: a forced blit caches both surfaces.
    EXPECT_EQ(f.cache->image_slots.size(), 3u);
    ASSERT_EQ(f.runtime.blits.size(), 1u);
    // This refers into the recorded blits, so read it before the next blit adds an entry.
    const auto& blit = f.runtime.blits.front();
    EXPECT_EQ(f.cache->image_slots[blit.dst_image].gpu_addr, kBlitDst);
    EXPECT_EQ(f.cache->image_slots[blit.src_image].gpu_addr, kColor);
    EXPECT_EQ(blit.src_region, (Region2D{{8, 8}, {40, 40}}));
    EXPECT_EQ(blit.dst_region, (Region2D{{0, 0}, {32, 32}}));
    EXPECT_TRUE(f.cache->image_slots[blit.dst_image].HasFlag(ImageFlagBits::GpuDirty));

    // A GPU-written destination takes an unforced blit too.
    EXPECT_TRUE(f.cache->BlitImage(Surface(kBlitDst), Surface(kColor), Blit(false)));
    // Neither blit on its own proves this: the unforced one was refused while nothing was cached,
    // and is accepted now that the destination is marked GpuDirty.
    EXPECT_EQ(f.runtime.blits.size(), 2u);
}

TEST(TextureCacheTargets, ADisplayLayerFindsItsImageAsBgraWithOpaqueAlpha) {
    Fixture f;
    const ImageId older = f.cache->InsertImage(BlockInfo(PixelFormat::A8B8G8R8_UNORM, 64, 64), kColor, {});
    // The image already has a view in its own format. The lookup below must still return one in
    // the layer's format.
    void(f.cache->FindOrEmplaceImageView(
        older, ImageViewInfo(ImageViewType::e2D, PixelFormat::A8B8G8R8_UNORM, {.base = {}, .extent = {1, 1}})));
    Tegra::FramebufferConfig layer{};
    layer.pixel_format = Service::android::PixelFormat::Bgra8888;
    layer.blending = 0;
    const VAddr device_addr = kColor; // GPU and device addresses are equal here
    // The image takes 64 * 64 * 4 = 0x4000 bytes, so this address lies inside it. A layer is
    // matched by the image's start address, so it finds nothing.
    EXPECT_EQ(f.cache->TryFindFramebufferImageView(layer, device_addr + 0x1000).first, nullptr);
    const auto [view, rescaled] = f.cache->TryFindFramebufferImageView(layer, device_addr);
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(rescaled);
    EXPECT_EQ(view->format, PixelFormat::B8G8R8A8_UNORM);
    EXPECT_EQ(view->image_id, older);
    using Tegra::Texture::SwizzleSource;
    // With blending off the alpha component reads as one, whatever the image holds there.
    EXPECT_EQ(view->swizzle, (std::array<u8, 4>{static_cast<u8>(SwizzleSource::R), static_cast<u8>(SwizzleSource::G),
                                                static_cast<u8>(SwizzleSource::B),
                                                static_cast<u8>(SwizzleSource::OneFloat)}));
    layer.blending = 1;
    layer.pixel_format = Service::android::PixelFormat::Rgb565;
    const auto [blended, unused] = f.cache->TryFindFramebufferImageView(layer, device_addr);
    // The address is the same, yet the format follows the layer and not the RGBA8 image cached
    // there. With blending on, alpha is no longer forced to one.
    EXPECT_EQ(blended->format, PixelFormat::R5G6B5_UNORM);
    EXPECT_EQ(blended->swizzle, (std::array<u8, 4>{0xFF, 0xFF, 0xFF, 0xFF}));
    (void)unused;
}

} // namespace FakeTextureCache::TargetTests
