// The depth/colour reinterpretations of the blit image helper, read back
// from the images they drew into.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "blit_fixture.h"

namespace VkBench {
namespace ConvertTests {

using PixelFormat = ZirerOvod::Surface::PixelFormat;

constexpr VkImageAspectFlags COLOR = VK_IMAGE_ASPECT_COLOR_BIT;
constexpr VkImageAspectFlags DEPTH = VK_IMAGE_ASPECT_DEPTH_BIT;
constexpr VkImageAspectFlags STENCIL = VK_IMAGE_ASPECT_STENCIL_BIT;

// Gives the float's bytes in host order, so depth and R32 texels are compared exactly, without a
// tolerance.
std::vector<u8> FloatBytes(float value) {
    std::vector<u8> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// The 24 depth bits of each packed D24 texel read back.
std::vector<u32> Depth24(const std::vector<u8>& bytes) {
    // Four bytes make one texel; an incomplete texel at the end would be dropped by the division.
    std::vector<u32> values(bytes.size() / 4);
    std::memcpy(values.data(), bytes.data(), values.size() * 4);
    for (u32& value : values) {
        // Vulkan leaves the top byte undefined when the depth aspect of a D24 image is copied to a
        // buffer, so it must not take part in a comparison.
        value &= 0xFFFFFF;
    }
    return values;
}

class ConvertTest : public BlitTest {};

// Follows one texel to depth-stencil and back. Four different bytes are used so that any swap of
// channels changes the result.
TEST_F(ConvertTest, Abgr8AndD24S8AreInversesOnTheBytes) {
    MakeHelper();
    TestSurface& color = Surface(PixelFormat::A8B8G8R8_UNORM, 4, 4);
    TestSurface& depth = Surface(PixelFormat::D24_UNORM_S8_UINT, 4, 4);
    Fill(color, COLOR, Repeat({0x11, 0x22, 0x33, 0x44}, 16));
    helper->ConvertABGR8ToD24S8(&MakeFramebuffer({}, &depth), color.view);
    // Red is the lowest depth byte: 11 22 33 read as a little-endian number is 0x332211. Alpha,
    // 0x44, becomes the stencil value.
    EXPECT_EQ(Depth24(Read(depth, DEPTH, 4)), std::vector<u32>(16, 0x332211));
    EXPECT_EQ(Read(depth, STENCIL, 1), Repeat({0x44}, 16));

    TestSurface& back = Surface(PixelFormat::A8B8G8R8_UNORM, 4, 4);
    // Reads the depth image the first conversion wrote, so this half depends on that one having
    // worked.
    helper->ConvertD24S8ToABGR8(&MakeFramebuffer({&back}, nullptr), depth.view);
    EXPECT_EQ(Read(back, COLOR, 4), Repeat({0x11, 0x22, 0x33, 0x44}, 16));

    // S8D24 puts the depth bytes the other way round.
    helper->ConvertS8D24ToABGR8(&MakeFramebuffer({&back}, nullptr), depth.view);
    // `back` held 11 22 33 44 before this draw, so the new order also shows that it was
    // overwritten. Stencil still ends up in alpha; only the three depth bytes are reversed.
    EXPECT_EQ(Read(back, COLOR, 4), Repeat({0x33, 0x22, 0x11, 0x44}, 16));
}

TEST_F(ConvertTest, DepthOfOneSaturatesInTheAbgr8Bytes) {
    MakeHelper();
    TestSurface& depth = Surface(PixelFormat::D24_UNORM_S8_UINT, 4, 4);
    // The low 24 bits are all set, which is a depth of exactly 1.0. The fourth byte is padding,
    // not stencil; that aspect is filled separately below.
    Fill(depth, DEPTH, Repeat({0xFF, 0xFF, 0xFF, 0x00}, 16));
    Fill(depth, STENCIL, Repeat({0x12}, 16));
    TestSurface& color = Surface(PixelFormat::A8B8G8R8_UNORM, 4, 4);
    helper->ConvertD24S8ToABGR8(&MakeFramebuffer({&color}, nullptr), depth.view);
    // Each depth byte has to stay at 0xFF. A conversion that scaled 1.0 up to 2^24 would wrap the
    // bytes to zero.
    EXPECT_EQ(Read(color, COLOR, 4), Repeat({0xFF, 0xFF, 0xFF, 0x12}, 16));
}

TEST_F(ConvertTest, SingleChannelReinterpretations) {
    using Convert = void (Vulkan::BlitImageHelper::*)(const Vulkan::Framebuffer*,
                                                      const Vulkan::ImageView&);
    struct Case {
        const char* name;
        // The conversions share one signature, so a member pointer lets the table drive them all
        // through the same loop.
        Convert convert;
        PixelFormat src_format;
        VkImageAspectFlags src_aspect;
        std::vector<u8> src_texel;
        PixelFormat dst_format;
        VkImageAspectFlags dst_aspect;
        std::vector<u8> dst_texel;
    };
    // 0.375 and 0.625 are exact in binary, so their bytes must survive unchanged. The 16-bit
    // texels are written low byte first, so {0x34, 0x12} is 0x1234. They use two different bytes
    // to expose a swap.
    const std::vector<Case> cases{
        {"D32 to R32", &Vulkan::BlitImageHelper::ConvertD32ToR32, PixelFormat::D32_FLOAT, DEPTH,
         FloatBytes(0.375f), PixelFormat::R32_FLOAT, COLOR, FloatBytes(0.375f)},
        {"R32 to D32", &Vulkan::BlitImageHelper::ConvertR32ToD32, PixelFormat::R32_FLOAT, COLOR,
         FloatBytes(0.625f), PixelFormat::D32_FLOAT, DEPTH, FloatBytes(0.625f)},
        {"D16 to R16", &Vulkan::BlitImageHelper::ConvertD16ToR16, PixelFormat::D16_UNORM, DEPTH,
         {0x34, 0x12}, PixelFormat::R16_UNORM, COLOR, {0x34, 0x12}},
        {"R16 to D16", &Vulkan::BlitImageHelper::ConvertR16ToD16, PixelFormat::R16_UNORM, COLOR,
         {0xCD, 0xAB}, PixelFormat::D16_UNORM, DEPTH, {0xCD, 0xAB}},
        // r × (a + b + g) / 3 = 1 × (0 + 1 + 0.5...) / 3.
        {"ABGR8 to D32F", &Vulkan::BlitImageHelper::ConvertABGR8ToD32F,
         PixelFormat::A8B8G8R8_UNORM, COLOR, {255, 0, 255, 0}, PixelFormat::D32_FLOAT, DEPTH,
         FloatBytes(1.0f / 3.0f)},
    };
    MakeHelper();
    for (const Case& c : cases) {
        TestSurface& src = Surface(c.src_format, 4, 4);
        TestSurface& dst = Surface(c.dst_format, 4, 4);
        Fill(src, c.src_aspect, Repeat(c.src_texel, 16));
        // A depth result must be drawn into the depth attachment and a colour result into slot 0,
        // so the destination's aspect decides which framebuffer is built.
        const bool depth_target = c.dst_aspect == DEPTH;
        Vulkan::Framebuffer& framebuffer = depth_target ? MakeFramebuffer({}, &dst)
                                                        : MakeFramebuffer({&dst}, nullptr);
        // Applies the member pointer to the helper held in the fixture's optional, which
        // MakeHelper must have filled.
        std::invoke(c.convert, *helper, &framebuffer, src.view);
        // The expected texel also sets the readback size: two bytes for the 16-bit formats, four
        // for the others.
        const auto size = static_cast<u32>(c.dst_texel.size());
        EXPECT_EQ(Read(dst, c.dst_aspect, size), Repeat(c.dst_texel, 16)) << c.name;
    }
}

// A depth of 1.0 must fill all four channels, alpha included, although the source has no stencil
// aspect.
TEST_F(ConvertTest, D32FToAbgr8SpreadsTheDepth) {
    MakeHelper();
    TestSurface& depth = Surface(PixelFormat::D32_FLOAT, 4, 4);
    TestSurface& color = Surface(PixelFormat::A8B8G8R8_UNORM, 4, 4);
    Fill(depth, DEPTH, Repeat(FloatBytes(1.0f), 16));
    helper->ConvertD32FToABGR8(&MakeFramebuffer({&color}, nullptr), depth.view);
    EXPECT_EQ(Read(color, COLOR, 4), Repeat({255, 255, 255, 255}, 16));
}

TEST_F(ConvertTest, Abgr8ToD24S8WithoutStencilExportWarnsOnEveryCall) {
    MakeHelper({.hidden_extensions = {"VK_EXT_shader_stencil_export"}});
    TestSurface& color = Surface(PixelFormat::A8B8G8R8_UNORM, 4, 4);
    TestSurface& depth = Surface(PixelFormat::D24_UNORM_S8_UINT, 4, 4);
    // Gives the stencil a known value that a skipped conversion has to leave alone. The colour
    // surface needs no contents, since nothing should be read from it.
    Fill(depth, STENCIL, Repeat({0x5A}, 16));
    Vulkan::Framebuffer& framebuffer = MakeFramebuffer({}, &depth);
    helper->ConvertABGR8ToD24S8(&framebuffer, color.view);
    // The same call again, on the same framebuffer, shows that the warning is not limited to the
    // first time.
    helper->ConvertABGR8ToD24S8(&framebuffer, color.view);
    // Reading back also comes before the log check, so both conversions are finished when their
    // messages are counted.
    EXPECT_EQ(Read(depth, STENCIL, 1), Repeat({0x5A}, 16));
    EXPECT_EQ(TakeLoggedMessages(),
              std::vector<std::string>(2, "ConvertABGR8ToD24S8 requires shader_stencil_export, "
                                          "skipping"));
}

} // namespace ConvertTests
} // namespace VkBench
