// Clears and blits of the blit image helper, read back from the images.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "blit_fixture.h"

namespace VkBench {
namespace BlitImageTests {

using PixelFormat = ZirerOvod::Surface::PixelFormat;
using Filter = Tegra::Engines::Fermi2D::Filter;
using Operation = Tegra::Engines::Fermi2D::Operation;
using VideoCommon::Region2D;

constexpr VkImageAspectFlags COLOR = VK_IMAGE_ASPECT_COLOR_BIT;
constexpr VkImageAspectFlags DEPTH = VK_IMAGE_ASPECT_DEPTH_BIT;
constexpr VkImageAspectFlags STENCIL = VK_IMAGE_ASPECT_STENCIL_BIT;

// Copies the float's object representation, so the result compares bit for bit with a 32-bit float
// depth texel. For 0.5f on a little-endian host that is 00 00 00 3F.
std::vector<u8> FloatBytes(float value) {
    std::vector<u8> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// RGBA8 texels whose red byte is the column and green byte the row.
std::vector<u8> CoordinateTexels(u32 width, u32 height) {
    std::vector<u8> texels;
    for (u32 y = 0; y < height; ++y) {
        for (u32 x = 0; x < width; ++x) {
            // Rows are appended top to bottom, which gives the tightly packed layout that Texel
            // indexes. Coordinates are cut to a byte, so they stay distinct only up to 256 columns
            // or rows.
            texels.insert(texels.end(), {static_cast<u8>(x), static_cast<u8>(y), 0, 255});
        }
    }
    return texels;
}

// Picks one four-byte texel out of tightly packed rows. In a 4-wide image, x = 1 and y = 2 start
// at byte (2 × 4 + 1) × 4 = 36. The coordinates must lie inside the image, as nothing checks them.
std::vector<u8> Texel(const std::vector<u8>& bytes, u32 width, u32 x, u32 y) {
    const std::size_t at = (std::size_t{y} * width + x) * 4;
    return {bytes.begin() + static_cast<std::ptrdiff_t>(at),
            bytes.begin() + static_cast<std::ptrdiff_t>(at + 4)};
}

class BlitImageTest : public BlitTest {};

// Clears the middle of a 4x4 image once per channel mask and checks all sixteen texels, so both a
// wrong channel and a wrong border show up.
TEST_F(BlitImageTest, ColorClearWritesOnlyTheMaskedChannelsInsideTheRegion) {
    struct Case {
        // Bit 0 is red, bit 1 green, bit 2 blue and bit 3 alpha. Mask 0xA therefore replaces green
        // and alpha only, turning {10, 20, 30, 40} into {10, 128, 30, 0}.
        u8 mask;
        std::vector<u8> inside;
    };
    const std::vector<u8> old_texel{10, 20, 30, 40};
    // As 8-bit values these are 255, 128 (from 127.5), 64 (from 63.75) and 0. None equals the old
    // byte of its channel, so every written channel is visible.
    const std::array<f32, 4> clear_color{1.0f, 0.5f, 0.25f, 0.0f};
    MakeHelper();
    for (const Case& c : {Case{0xF, {255, 128, 64, 0}}, Case{0x0, old_texel},
                          Case{0x1, {255, 20, 30, 40}}, Case{0xA, {10, 128, 30, 0}}}) {
        TestSurface& target = Surface(PixelFormat::A8B8G8R8_UNORM, 4, 4);
        Fill(target, COLOR, Repeat(old_texel, 16));
        helper->ClearColor(&MakeFramebuffer({&target}, nullptr), 0, c.mask, clear_color,
                           Region2D{{1, 1}, {3, 3}});
        const std::vector<u8> texels = Read(target, COLOR, 4);
        for (u32 y = 0; y < 4; ++y) {
            for (u32 x = 0; x < 4; ++x) {
                // The region's end corner is exclusive: {1, 1} to {3, 3} covers columns and rows 1
                // and 2, which is four texels.
                const bool inside = x >= 1 && x < 3 && y >= 1 && y < 3;
                EXPECT_EQ(Texel(texels, 4, x, y), inside ? c.inside : old_texel)
                    << "mask " << int{c.mask} << " at " << x << "," << y;
            }
        }
    }
}

// Every attachment starts with its own values, so a clear that reaches the wrong attachment or
// aspect changes a readback that should have stayed the same.
TEST_F(BlitImageTest, ColorClearOfOneTargetLeavesTheOthersAndDepthStencil) {
    MakeHelper();
    TestSurface& target0 = Surface(PixelFormat::A8B8G8R8_UNORM, 4, 4);
    TestSurface& target1 = Surface(PixelFormat::A8B8G8R8_UNORM, 4, 4);
    TestSurface& depth = Surface(PixelFormat::D32_FLOAT_S8_UINT, 4, 4);
    Fill(target0, COLOR, Repeat({1, 2, 3, 4}, 16));
    Fill(target1, COLOR, Repeat({5, 6, 7, 8}, 16));
    Fill(depth, DEPTH, Repeat(FloatBytes(0.75f), 16));
    Fill(depth, STENCIL, Repeat({9}, 16));
    // Index 1 selects the second colour slot. The region covers the whole image, so nothing but
    // the choice of attachment protects the other surfaces.
    helper->ClearColor(&MakeFramebuffer({&target0, &target1}, &depth), 1, 0xF,
                       {1.0f, 0.0f, 1.0f, 1.0f}, Region2D{{0, 0}, {4, 4}});
    EXPECT_EQ(Read(target1, COLOR, 4), Repeat({255, 0, 255, 255}, 16));
    EXPECT_EQ(Read(target0, COLOR, 4), Repeat({1, 2, 3, 4}, 16));
    EXPECT_EQ(Read(depth, DEPTH, 4), Repeat(FloatBytes(0.75f), 16));
    EXPECT_EQ(Read(depth, STENCIL, 1), Repeat({9}, 16));
}

TEST_F(BlitImageTest, ClearOfAnEmptyRegionOrAMissingTargetDrawsNothing) {
    MakeHelper();
    TestSurface& target = Surface(PixelFormat::A8B8G8R8_UNORM, 4, 4);
    Fill(target, COLOR, Repeat({1, 2, 3, 4}, 16));
    Vulkan::Framebuffer& framebuffer = MakeFramebuffer({&target}, nullptr);
    // A zero-sized viewport would be invalid Vulkan (the layers would say).
    helper->ClearColor(&framebuffer, 0, 0xF, {1.0f, 1.0f, 1.0f, 1.0f}, Region2D{{2, 0}, {2, 4}});
    // This region is empty in height (3 to 3), where the one before is empty in width (2 to 2).
    // Both dimensions have to be tested for zero.
    helper->ClearColor(&framebuffer, 0, 0xF, {1.0f, 1.0f, 1.0f, 1.0f}, Region2D{{0, 3}, {4, 3}});
    // The region is valid here, but the framebuffer has a surface in slot 0 only, so slot 1 has
    // nothing to clear.
    helper->ClearColor(&framebuffer, 1, 0xF, {1.0f, 1.0f, 1.0f, 1.0f}, Region2D{{0, 0}, {4, 4}});
    EXPECT_EQ(Read(target, COLOR, 4), Repeat({1, 2, 3, 4}, 16));
}

// Both reversals swap the x coordinates only, so rows must stay in place in every case. The source
// texels carry their own coordinates, which makes the direction of the copy readable from the
// result.
TEST_F(BlitImageTest, ReversedDestinationIsNotMirroredAndReversedSourceIs) {
    struct Case {
        const char* name;
        Region2D dst;
        Region2D src;
        bool mirrored;
    };
    MakeHelper();
    for (const Case& c : {Case{"plain", {{0, 0}, {4, 4}}, {{0, 0}, {4, 4}}, false},
                          Case{"reversed destination", {{4, 0}, {0, 4}}, {{0, 0}, {4, 4}}, false},
                          Case{"reversed source", {{0, 0}, {4, 4}}, {{4, 0}, {0, 4}}, true}}) {
        TestSurface& src = Surface(PixelFormat::A8B8G8R8_UNORM, 4, 4);
        TestSurface& dst = Surface(PixelFormat::A8B8G8R8_UNORM, 4, 4);
        Fill(src, COLOR, CoordinateTexels(4, 4));
        helper->BlitColor(&MakeFramebuffer({&dst}, nullptr), src.view, c.dst, c.src,
                          Filter::Point, Operation::SrcCopy);
        const std::vector<u8> texels = Read(dst, COLOR, 4);
        for (u32 y = 0; y < 4; ++y) {
            for (u32 x = 0; x < 4; ++x) {
                // A mirrored row of four reads column 3 - x, so destination column 0 holds source
                // column 3.
                const u8 from_x = static_cast<u8>(c.mirrored ? 3 - x : x);
                EXPECT_EQ(Texel(texels, 4, x, y), (std::vector<u8>{from_x, static_cast<u8>(y), 0, 255}))
                    << c.name << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(BlitImageTest, ColorBlitScalesTheSourceRegion) {
    MakeHelper();
    TestSurface& src = Surface(PixelFormat::A8B8G8R8_UNORM, 4, 4);
    TestSurface& dst = Surface(PixelFormat::A8B8G8R8_UNORM, 8, 8);
    Fill(src, COLOR, CoordinateTexels(4, 4));
    // Clears the destination to a value no source texel has (their alpha is 255), so texels
    // outside the blit can be told from written ones.
    Fill(dst, COLOR, Repeat({0, 0, 0, 0}, 64));
    // Texels (2..3, 0..1) of the source doubled into the destination's
    // top-left quarter; the rest stays.
    helper->BlitColor(&MakeFramebuffer({&dst}, nullptr), src.view, Region2D{{0, 0}, {4, 4}},
                      Region2D{{2, 0}, {4, 2}}, Filter::Point, Operation::SrcCopy);
    const std::vector<u8> texels = Read(dst, COLOR, 4);
    for (u32 y = 0; y < 8; ++y) {
        for (u32 x = 0; x < 8; ++x) {
            // Integer division maps two destination texels to one source texel: x = 3 gives column
            // 2 + 3 / 2 = 3, and y = 3 gives row 3 / 2 = 1.
            const std::vector<u8> expected =
                x < 4 && y < 4
                    ? std::vector<u8>{static_cast<u8>(2 + x / 2), static_cast<u8>(y / 2), 0, 255}
                    : std::vector<u8>{0, 0, 0, 0};
            EXPECT_EQ(Texel(texels, 8, x, y), expected) << x << "," << y;
        }
    }
}

TEST_F(BlitImageTest, DepthStencilBlitCopiesBothAspects) {
    MakeHelper();
    TestSurface& src = Surface(PixelFormat::D32_FLOAT_S8_UINT, 4, 4);
    TestSurface& dst = Surface(PixelFormat::D32_FLOAT_S8_UINT, 4, 4);
    Fill(src, DEPTH, Repeat(FloatBytes(0.5f), 16));
    Fill(src, STENCIL, Repeat({7}, 16));
    Fill(dst, DEPTH, Repeat(FloatBytes(0.0f), 16));
    Fill(dst, STENCIL, Repeat({0}, 16));
    // The framebuffer has no colour slots, so its size comes from the depth surface.
    helper->BlitDepthStencil(&MakeFramebuffer({}, &dst), src.view, Region2D{{0, 0}, {4, 4}},
                             Region2D{{0, 0}, {4, 4}}, Filter::Point, Operation::SrcCopy);
    EXPECT_EQ(Read(dst, DEPTH, 4), Repeat(FloatBytes(0.5f), 16));
    EXPECT_EQ(Read(dst, STENCIL, 1), Repeat({7}, 16));

    // A bilinear filter is reported and the blit still samples nearest.
    Fill(dst, STENCIL, Repeat({0}, 16));
    // The stencil was zeroed just before, so the 7 read back afterwards must come from this second
    // blit.
    helper->BlitDepthStencil(&MakeFramebuffer({}, &dst), src.view, Region2D{{0, 0}, {4, 4}},
                             Region2D{{0, 0}, {4, 4}}, Filter::Bilinear, Operation::SrcCopy);
    EXPECT_EQ(Read(dst, STENCIL, 1), Repeat({7}, 16));
    const auto logged = TakeLoggedMessages();
    // The log covers both blits. A single message means the first one, with the point filter,
    // reported nothing.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("filter == Tegra::Engines::Fermi2D::Filter::Point"),
              std::string::npos)
        << logged[0];
}

// Writing stencil from a fragment shader needs the hidden extension. Without it the whole blit is
// dropped, depth included, instead of copying one aspect alone.
TEST_F(BlitImageTest, DepthStencilBlitWithoutStencilExportRecordsNothing) {
    MakeHelper({.hidden_extensions = {"VK_EXT_shader_stencil_export"}});
    ASSERT_FALSE(device->Extensions().shader_stencil_export);
    TestSurface& src = Surface(PixelFormat::D32_FLOAT_S8_UINT, 4, 4);
    TestSurface& dst = Surface(PixelFormat::D32_FLOAT_S8_UINT, 4, 4);
    Fill(src, DEPTH, Repeat(FloatBytes(0.5f), 16));
    Fill(dst, DEPTH, Repeat(FloatBytes(0.25f), 16));
    // Passes the bilinear filter that the previous test sees reported. The empty log expected
    // below means the call must return before it looks at the filter.
    helper->BlitDepthStencil(&MakeFramebuffer({}, &dst), src.view, Region2D{{0, 0}, {4, 4}},
                             Region2D{{0, 0}, {4, 4}}, Filter::Bilinear, Operation::SrcCopy);
    // 0.25 is the destination's own fill; a depth-only blit would have left the source's 0.5.
    EXPECT_EQ(Read(dst, DEPTH, 4), Repeat(FloatBytes(0.25f), 16));
    EXPECT_TRUE(TakeLoggedMessages().empty());
}

TEST_F(BlitImageTest, DepthStencilClearWritesTheMaskedStencilAndTheDepth) {
    MakeHelper();
    TestSurface& color = Surface(PixelFormat::A8B8G8R8_UNORM, 4, 4);
    TestSurface& depth = Surface(PixelFormat::D32_FLOAT_S8_UINT, 4, 4);
    Fill(color, COLOR, Repeat({1, 2, 3, 4}, 16));
    Fill(depth, DEPTH, Repeat(FloatBytes(0.5f), 16));
    Fill(depth, STENCIL, Repeat({0xF0}, 16));
    // The stencil write mask is 0x0F and the value 0x3C. The old 0xF0 keeps its high four bits and
    // takes the low four of 0x3C: 0xF0 | 0x0C = 0xFC. Depth has no such mask and is replaced by
    // 0.25.
    helper->ClearDepthStencil(&MakeFramebuffer({&color}, &depth), true, 0.25f, 0x0F, 0x3C, 0xFF,
                              Region2D{{0, 0}, {4, 4}});
    EXPECT_EQ(Read(depth, DEPTH, 4), Repeat(FloatBytes(0.25f), 16));
    EXPECT_EQ(Read(depth, STENCIL, 1), Repeat({0xFC}, 16));
    // The framebuffer also holds a colour surface, which a depth-stencil clear must not touch.
    EXPECT_EQ(Read(color, COLOR, 4), Repeat({1, 2, 3, 4}, 16));
}

} // namespace BlitImageTests
} // namespace VkBench
