// Clears of the 3D engine's clear-surface register through the rasterizer
// into real framebuffers on lavapipe: the clear values, the masked paths
// through the blit helper and the clear rectangles.
#include <bit>

#include <gtest/gtest.h>

#include "rasterizer_fixture.h"
#include "video_core/surface.h"

namespace VkBench {
namespace RasterizerClearTests {

using namespace RasterizerFixture;
using ZirerOvod::Surface::PixelFormat;

// These are indices of 32-bit registers, as regs.Write takes them. CLEAR_COLOR is the first of
// four consecutive float registers, red to alpha.
constexpr std::size_t CLEAR_SURFACE = 0x674;
constexpr std::size_t CLEAR_COLOR = 0x360;
constexpr std::size_t CLEAR_STENCIL = 0x368;
constexpr std::size_t CLEAR_CONTROL = 0x43E;
constexpr std::size_t STENCIL_WRITE_MASK = 0x4E7;
constexpr std::size_t RT_FORMAT_0 = 0x204;
// One bit per channel, red in bit 2 up to alpha in bit 5, above DEPTH in bit 0 and STENCIL in bit
// 1. The tests below also put the render target index in from bit 6 and the first layer in from
// bit 10.
constexpr u32 RGBA = 0x3C;
constexpr u32 DEPTH = 1;
constexpr u32 STENCIL = 2;

TEST(ClearColor, IntegerFormatsScaleTheColourToTheirRange) {
    const std::array<f32, 4> ones{1.0f, 1.0f, 1.0f, 1.0f};
    // An f32 cannot hold 4294967295, its nearest value being 4294967296, so scaling in f32 alone
    // would leave the range of u32. The exact maximum is expected here.
    EXPECT_EQ(Vulkan::ConvertClearColor(PixelFormat::R32_UINT, ones).uint32[0], 4294967295u);
    // Red has ten bits in this format, so 1.0 becomes 2^10 - 1 = 1023.
    EXPECT_EQ(Vulkan::ConvertClearColor(PixelFormat::A2B10G10R10_UINT, ones).uint32[0], 1023u);
    // For a signed format 0 to 1 spans the whole symmetric range: 0.0 gives -127 (not -128), 0.5
    // the middle, 0, and 1.0 gives 127. An input of 2.0 would land at 381 and is held at 127.
    const VkClearColorValue sint =
        Vulkan::ConvertClearColor(PixelFormat::R8_SINT, {0.0f, 1.0f, 0.5f, 2.0f});
    EXPECT_EQ(sint.int32[0], -127);
    EXPECT_EQ(sint.int32[1], 127);
    EXPECT_EQ(sint.int32[2], 0);
    EXPECT_EQ(sint.int32[3], 127) << "clamped";
    // Normalised formats take the floats as they are, since Vulkan converts them itself.
    const VkClearColorValue unorm =
        Vulkan::ConvertClearColor(PixelFormat::A8B8G8R8_UNORM, {0.25f, 0.5f, 0.75f, 1.0f});
    EXPECT_EQ(unorm.float32[0], 0.25f);
    EXPECT_EQ(unorm.float32[2], 0.75f);
}

TEST(ClearRect, ScissorsAreClippedToTheRenderArea) {
    const VkExtent2D area{100, 50};
    const auto clip = [&](s32 x, s32 y, u32 width, u32 height) {
        return Vulkan::ClipClearRect({.offset{x, y}, .extent{width, height}}, area);
    };
    // The rectangle covers x from -10 up to 40, so cutting off the negative part moves the offset
    // to 0 and must also shorten the width from 50 to 40.
    const auto left = clip(-10, 0, 50, 50);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->offset.x, 0);
    EXPECT_EQ(left->extent.width, 40u);
    EXPECT_FALSE(clip(120, 0, 50, 50)) << "right of the target";
    // The right edge is exclusive: x = 100 lies outside a target 100 wide, while x = 99 below
    // still leaves one column.
    EXPECT_FALSE(clip(100, 0, 50, 50)) << "just right of the target";
    const auto last = clip(99, 0, 50, 50);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->extent.width, 1u) << "last column";
    // The largest extent a signed 32-bit value holds must come back as the size of the area.
    const auto whole = clip(0, 0, 0x7FFFFFFF, 0x7FFFFFFF);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->extent.width, 100u);
    EXPECT_EQ(whole->extent.height, 50u);
    // The rows run from -60 up to -10, so the rectangle ends before the target begins and there is
    // nothing to clear.
    EXPECT_FALSE(clip(0, -60, 10, 50)) << "above the target";
    // A render area without width yields no rectangle, even for a scissor that starts at its
    // origin.
    EXPECT_FALSE(Vulkan::ClipClearRect({.offset{0, 0}, .extent{10, 10}}, {0, 50}));
}

TEST(ClearLayers, TheGuestsLayersAreCutToTheFramebuffers) {
    // An empty expected means that the clear is skipped, which is distinct from a pair with a
    // count of 0.
    struct Case {
        u32 first;
        u32 count;
        u32 layers;
        std::optional<std::pair<u32, u32>> expected;
    };
    // Layers 2+9 of 6 keep 6 - 2 = 4, and a first layer of 6 is already past the end. In the last
    // case first + count wraps to 0xFFFE in 32 bits, and the answer must still be none.
    const std::vector<Case> cases{
        {0, 1, 1, std::pair{0u, 1u}},   {0, 6, 6, std::pair{0u, 6u}},
        {5, 1, 6, std::pair{5u, 1u}},   {6, 1, 6, std::nullopt},
        {2, 9, 6, std::pair{2u, 4u}},   {0, 0, 6, std::nullopt},
        {0xFFFF, 0xFFFFFFFF, 6, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Vulkan::ClearLayers> layers =
            Vulkan::ClipClearLayers(c.first, c.count, c.layers);
        SCOPED_TRACE(testing::Message() << c.first << "+" << c.count << " of " << c.layers);
        // Agreement on whether there is a result has to be settled first, because the comparison
        // below dereferences expected whenever layers holds a value.
        ASSERT_EQ(layers.has_value(), c.expected.has_value());
        if (layers) {
            EXPECT_EQ(std::pair(layers->first, layers->count), *c.expected);
        }
    }
}

// The arguments are depth wanted, stencil wanted, depth present, stencil present and the stencil
// write mask. An aspect is returned when it is both wanted and present, and the stencil also needs
// a mask other than 0.
TEST(ClearAspect, AStencilMaskOfZeroLeavesTheStencilAlone) {
    EXPECT_EQ(Vulkan::ClearDepthStencilAspect(true, true, true, true, 0xFF),
              VkImageAspectFlags{VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT});
    EXPECT_EQ(Vulkan::ClearDepthStencilAspect(true, true, true, true, 0),
              VkImageAspectFlags{VK_IMAGE_ASPECT_DEPTH_BIT});
    EXPECT_EQ(Vulkan::ClearDepthStencilAspect(false, true, true, true, 0), 0u);
    EXPECT_EQ(Vulkan::ClearDepthStencilAspect(true, true, true, false, 0xFF),
              VkImageAspectFlags{VK_IMAGE_ASPECT_DEPTH_BIT})
        << "depth-only target";
    // A partial mask still selects the stencil aspect; which path then performs the clear is
    // covered by StencilMasksChooseTheirPath.
    EXPECT_EQ(Vulkan::ClearDepthStencilAspect(false, true, false, true, 0x0F),
              VkImageAspectFlags{VK_IMAGE_ASPECT_STENCIL_BIT});
}

class RasterizerClearTest : public RasterizerTest {
protected:
    void SetColor(f32 r, f32 g, f32 b, f32 a) {
        auto& regs = Engine().regs;
        const f32 values[]{r, g, b, a};
        for (std::size_t i = 0; i < 4; ++i) {
            regs.WriteFloat(CLEAR_COLOR + i, values[i]);
        }
    }
    // Runs one clear and gathers what it did. The render pass state is read before Finish, so that
    // it shows what the clear itself left behind, and the recorded commands are taken after
    // Finish. The calls member is replaced on each run, so a test has to look at it before
    // clearing again.
    Recorded Clear(u32 clear_surface, u32 layers = 1) {
        Engine().regs.Write(CLEAR_SURFACE, clear_surface);
        rasterizer->Clear(layers);
        calls = TakeCalls();
        in_render_pass = scheduler->IsRenderPassActive();
        scheduler->Finish();
        return TakeRecorded();
    }
    // Filters a copy, so that calls keeps the complete log.
    std::vector<std::string> BlitCalls() {
        std::vector<std::string> blits = calls;
        std::erase_if(blits, [](const std::string& call) { return !call.starts_with("blit."); });
        return blits;
    }
    // The caches' calls of the last clear, and whether it left a render
    // pass open.
    std::vector<std::string> calls;
    bool in_render_pass = false;
};

TEST_F(RasterizerClearTest, NothingWantedTakesNoLockAndStartsNoRenderPass) {
    Make();
    MakeFramebuffer(PixelFormat::A8B8G8R8_UNORM, 64, 32);
    Engine().regs.Write(RT_FORMAT_0, 0xD5); // A8B8G8R8_UNORM
    const Recorded recorded = Clear(0);
    EXPECT_TRUE(recorded.commands.empty());
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(in_render_pass);
    // The same set-up with the colour bits set does clear, which shows that the empty results
    // above come from the register value of 0 and not from the set-up.
    Clear(RGBA);
    EXPECT_TRUE(in_render_pass) << "a clear that clears starts the render pass";
}

TEST_F(RasterizerClearTest, FullMaskClearsTheWholeTargetWithTheConvertedValue) {
    Make();
    MakeFramebuffer(PixelFormat::R32_UINT, 64, 32);
    // The guest's register and the framebuffer are set separately, and here both are given the
    // same format.
    Engine().regs.Write(RT_FORMAT_0, 0xE4); // R32_UINT
    SetColor(1.0f, 0.0f, 0.0f, 1.0f);
    const Recorded recorded = Clear(RGBA);
    ASSERT_EQ(recorded.clear_attachments.size(), 1u);
    EXPECT_EQ(recorded.clear_attachments[0].aspectMask, u32{VK_IMAGE_ASPECT_COLOR_BIT});
    EXPECT_EQ(recorded.clear_attachments[0].colorAttachment, 0u);
    // Red 1.0 arrives as the integer maximum of R32_UINT, already converted when it reaches the
    // command.
    EXPECT_EQ(recorded.clear_attachments[0].clearValue.color.uint32[0], 4294967295u);
    ASSERT_EQ(recorded.clear_rects.size(), 1u);
    EXPECT_EQ(recorded.clear_rects[0].rect.extent.width, 64u);
    EXPECT_EQ(recorded.clear_rects[0].rect.extent.height, 32u);
    EXPECT_EQ(recorded.clear_rects[0].layerCount, 1u);
}

TEST_F(RasterizerClearTest, RedAndAlphaGoToTheHelperWithTheNamedTarget) {
    Make();
    MakeFramebuffer(PixelFormat::R32_UINT, 64, 32);
    SetColor(1.0f, 0.5f, 0.25f, 0.75f);
    // Red, alpha and target 1 give 4 + 32 + 64 = 0x64. Green and blue are missing, and
    // vkCmdClearAttachments cannot leave out channels, so the clear has to go to the blit helper.
    const u32 red_alpha_target_1 = (1u << 2) | (1u << 5) | (1u << 6);
    const Recorded recorded = Clear(red_alpha_target_1);
    EXPECT_TRUE(recorded.clear_attachments.empty());
    // The mask 0b1001 is the register's channel bits moved down by two: red in bit 0, alpha in bit
    // 3. The last four numbers are the rectangle, here the whole 64x32 target.
    const std::vector<std::string> expected{
        "blit.ClearColor(1, 0b1001, 1, 0.5, 0.25, 0.75, 0, 0, 64, 32)"};
    EXPECT_EQ(BlitCalls(), expected) << "the floats unconverted, the target passed on";
}

TEST_F(RasterizerClearTest, StencilMasksChooseTheirPath) {
    Make();
    MakeFramebuffer(PixelFormat::A8B8G8R8_UNORM, 64, 32, PixelFormat::D24_UNORM_S8_UINT);
    Engine().regs.Write(CLEAR_STENCIL, 0x5A);
    // This mask differs from the write mask of 0xFF used further down, so taking one for the other
    // would send that clear to the helper.
    Engine().regs.Write(0x4E6, 0x0F); // compare mask

    Engine().regs.Write(STENCIL_WRITE_MASK, 0x0F);
    Recorded recorded = Clear(STENCIL);
    EXPECT_TRUE(recorded.clear_attachments.empty());
    // The stencil value 0x5A is logged in decimal as 90, and the leading false says that depth is
    // not cleared.
    const std::vector<std::string> drawn{"blit.ClearDepthStencil(false, 0, 0xf, 90, 0xf)"};
    EXPECT_EQ(BlitCalls(), drawn);

    // With all eight bits writable the attachment clear gives the same result as a masked draw, so
    // no helper is needed.
    Engine().regs.Write(STENCIL_WRITE_MASK, 0xFF);
    recorded = Clear(STENCIL);
    ASSERT_EQ(recorded.clear_attachments.size(), 1u);
    EXPECT_EQ(recorded.clear_attachments[0].aspectMask, u32{VK_IMAGE_ASPECT_STENCIL_BIT});
    EXPECT_EQ(recorded.clear_attachments[0].clearValue.depthStencil.stencil, 0x5Au);
    EXPECT_TRUE(BlitCalls().empty());

    Engine().regs.Write(STENCIL_WRITE_MASK, 0);
    recorded = Clear(STENCIL);
    EXPECT_TRUE(recorded.clear_attachments.empty()) << "a mask of 0 leaves the stencil alone";
    EXPECT_TRUE(BlitCalls().empty());
    // Depth is still cleared when the stencil drops out of a combined clear.
    recorded = Clear(DEPTH | STENCIL);
    ASSERT_EQ(recorded.clear_attachments.size(), 1u);
    EXPECT_EQ(recorded.clear_attachments[0].aspectMask, u32{VK_IMAGE_ASPECT_DEPTH_BIT});
}

TEST_F(RasterizerClearTest, ScissorZeroLimitsTheClear) {
    Make();
    MakeFramebuffer(PixelFormat::A8B8G8R8_UNORM, 100, 32);
    auto& regs = Engine().regs;
    regs.Write(RT_FORMAT_0, 0xD5); // A8B8G8R8_UNORM
    regs.Write(CLEAR_CONTROL, 0x100);
    regs.Write(0x380, 1);                     // scissor 0 enabled
    // The low half holds the start and the high half the exclusive end. The target is 100 wide, so
    // 10 to 200 is cut to 10 to 100, a width of 90; the rows 4 to 20 fit and stay 16 high.
    regs.Write(0x381, 10u | (200u << 16));    // x 10 to 200
    regs.Write(0x382, 4u | (20u << 16));      // y 4 to 20
    Recorded recorded = Clear(RGBA);
    ASSERT_EQ(recorded.clear_rects.size(), 1u);
    EXPECT_EQ(recorded.clear_rects[0].rect.offset.x, 10);
    EXPECT_EQ(recorded.clear_rects[0].rect.extent.width, 90u);
    EXPECT_EQ(recorded.clear_rects[0].rect.offset.y, 4);
    EXPECT_EQ(recorded.clear_rects[0].rect.extent.height, 16u);

    regs.Write(0x381, 120u | (170u << 16));
    recorded = Clear(RGBA);
    EXPECT_TRUE(recorded.clear_rects.empty()) << "outside the target";
}

// Layers past the framebuffer's are not passed to the driver: a count is
// cut to them, a first layer past them skips the clear.
TEST_F(RasterizerClearTest, LayersPastTheFramebufferAreCutOrSkipped) {
    Make();
    MakeFramebuffer(PixelFormat::A8B8G8R8_UNORM, 64, 32);
    Engine().regs.Write(RT_FORMAT_0, 0xD5); // A8B8G8R8_UNORM
    // Six layers are asked for and the framebuffer has one, so the count comes down to 1 and the
    // clear still happens.
    Recorded recorded = Clear(RGBA, 6);
    ASSERT_EQ(recorded.clear_rects.size(), 1u);
    EXPECT_EQ(recorded.clear_rects[0].baseArrayLayer, 0u);
    EXPECT_EQ(recorded.clear_rects[0].layerCount, 1u);
    // Bit 10 makes layer 1 the first layer, which is just past the single layer 0.
    recorded = Clear(RGBA | (1u << 10));
    EXPECT_TRUE(recorded.clear_rects.empty());
    EXPECT_EQ(LinesContaining("Clear of layers 1+1 skipped: the framebuffer has 1").size(), 1u);
    ClearCapturedLines();
}

TEST_F(RasterizerClearTest, ARenderTargetIndexPastEightIsRefused) {
    Make();
    MakeFramebuffer(PixelFormat::A8B8G8R8_UNORM, 64, 32);
    // The index sits between bit 6 and the layer at bit 10, so a guest can write 9 although there
    // are eight targets. The clear is dropped with a log line.
    const Recorded recorded = Clear(RGBA | (9u << 6));
    EXPECT_TRUE(recorded.clear_attachments.empty());
    EXPECT_EQ(LinesContaining("Clear of render target 9 outside the eight").size(), 1u);
    ClearCapturedLines();
}

} // namespace RasterizerClearTests
} // namespace VkBench
