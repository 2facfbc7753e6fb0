// The software blitter on guest memory: pass-through, nearest and bilinear
// resampling against references of the test's own (std::lerp for the
// bilinear weights), block-linear surfaces against the GOB formula,
// overlapping rectangles, an empty destination, and rectangles that cannot
// be used.
#include <cmath>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "command_fixture.h"
#include "gob_reference.h"
#include "log_capture.h"
#include "video_core/engines/sw_blitter/blitter.h"

namespace SoftwareBlitterTest {

using Tegra::RenderTargetFormat;
using Tegra::Engines::Fermi2D;
using Tegra::Engines::Blitter::SoftwareBlitEngine;

// Each test describes two surfaces and a pair of rectangles, fills guest memory with known bytes,
// runs one or more blits and compares what memory then holds with an expectation worked out
// separately. PitchSurface and Rects build the descriptions, and BlitterWorld supplies the memory,
// the blitter and a cleared log. Where whole surfaces are compared, the expectation starts from
// the destination's earlier bytes, so a stray write outside the rectangle fails too. Memory has to
// be filled before the blit, since the bytes returned by Fill are the reference.
constexpr u64 kSource = CommandFixture::kGpuBase + 0x10000;
constexpr u64 kDestination = CommandFixture::kScattered;

// Describes a surface stored row after row. The pitch is in bytes and the width in pixels, so 16
// pixels of 4 bytes need a pitch of 64. Fields not named here stay zero, and the address is split
// into its two 32-bit halves.
Fermi2D::Surface PitchSurface(RenderTargetFormat format, u32 pitch, u32 width, u32 height, u64 address) {
    Fermi2D::Surface surface{};
    surface.format = format;
    surface.linear = Fermi2D::MemoryLayout::Pitch;
    surface.depth = 1;
    surface.pitch = pitch;
    surface.width = width;
    surface.height = height;
    surface.address_high = static_cast<u32>(address >> 32);
    surface.address_low = static_cast<u32>(address);
    return surface;
}

// Both arrays are x0, y0, x1, y1 in whole pixels with the far edges exclusive: {1, 2, 6, 7} is 5
// by 5. Nothing is checked or reordered, so reversed and negative rectangles reach the blitter as
// written.
Fermi2D::Config Rects(std::array<s32, 4> src, std::array<s32, 4> dst,
                      Fermi2D::Filter filter = Fermi2D::Filter::Point) {
    Fermi2D::Config config{};
    config.operation = Fermi2D::Operation::SrcCopy;
    config.filter = filter;
    config.src_x0 = src[0];
    config.src_y0 = src[1];
    config.src_x1 = src[2];
    config.src_y1 = src[3];
    config.dst_x0 = dst[0];
    config.dst_y0 = dst[1];
    config.dst_x1 = dst[2];
    config.dst_y1 = dst[3];
    return config;
}

struct BlitterWorld : CommandFixture::World {
    // Drops log lines left from building the world, so a test sees only those of its own blits.
    BlitterWorld() { LogCapture::Take(); }
    // Writes seeded random bytes to guest memory and returns the same bytes as the reference. A
    // seed always gives the same sequence, so failures repeat; tests use different seeds for
    // source and destination so that unchanged bytes do not pass for copied ones.
    std::vector<u8> Fill(u64 address, std::size_t size, u32 seed) {
        std::mt19937 random{seed};
        std::vector<u8> bytes(size);
        for (u8& byte : bytes) {
            byte = static_cast<u8>(random());
        }
        gmmu->WriteBlockUnsafe(address, bytes.data(), size);
        return bytes;
    }
    // Uses the memory manager of the base class, which is constructed before this member.
    SoftwareBlitEngine blitter{*gmmu};
};

TEST(SoftwareBlitter, SameFormatAndSizeIsBitExactEvenWithTheFilter) {
    BlitterWorld world;
    const auto src = PitchSurface(RenderTargetFormat::A8B8G8R8_UNORM, 64, 16, 8, kSource);
    const auto dst = PitchSurface(RenderTargetFormat::A8B8G8R8_UNORM, 48, 12, 8, kDestination);
    const std::vector<u8> source = world.Fill(kSource, 64 * 8, 1);
    std::vector<u8> expected = world.Fill(kDestination, 48 * 8, 2);
    // Both rectangles are 5 by 5 and the formats match, so the bilinear filter must not alter a
    // single byte.
    EXPECT_TRUE(world.blitter.Blit(src, dst, Rects({1, 2, 6, 7}, {3, 1, 8, 6}, Fermi2D::Filter::Bilinear)));
    for (u32 y = 0; y < 5; ++y) {
        // The first row copies 20 bytes from source offset 2 * 64 + 4 = 132 to destination offset
        // 1 * 48 + 12 = 60. The two pitches differ, so a copy that used one for both would go
        // wrong from the second row on.
        std::memcpy(&expected[(1 + y) * 48 + 3 * 4], &source[(2 + y) * 64 + 1 * 4], 5 * 4);
    }
    EXPECT_EQ(world.ReadBytes(kDestination, 48 * 8), expected);
}

TEST(SoftwareBlitter, PointFilteringTakesEveryOtherPixelWhenHalving) {
    BlitterWorld world;
    const auto src = PitchSurface(RenderTargetFormat::A8B8G8R8_UNORM, 16, 4, 4, kSource);
    const auto dst = PitchSurface(RenderTargetFormat::A8B8G8R8_UNORM, 8, 2, 2, kDestination);
    const std::vector<u8> source = world.Fill(kSource, 64, 3);
    world.Fill(kDestination, 16, 4);
    world.blitter.Blit(src, dst, Rects({0, 0, 4, 4}, {0, 0, 2, 2}));
    const std::vector<u8> out = world.ReadBytes(kDestination, 16);
    for (u32 y = 0; y < 2; ++y) {
        for (u32 x = 0; x < 2; ++x) {
            // Destination pixel (1, 1) must equal source pixel (2, 2), which starts at byte 40.
            EXPECT_TRUE(std::equal(&out[(y * 2 + x) * 4], &out[(y * 2 + x) * 4 + 4], &source[(2 * y * 4 + 2 * x) * 4]))
                << x << "," << y;
        }
    }
    // Doubling repeats each pixel; three rows from two take rows 0, 0, 1.
    world.blitter.Blit(dst, src, Rects({0, 0, 2, 2}, {0, 0, 4, 3}));
    const std::vector<u8> doubled = world.ReadBytes(kSource, 48);
    // Two rows over three advance by 2/3 each: 0, 0.67 and 1.33 round down to 0, 0 and 1. Columns
    // advance by 1/2, hence x / 2 below.
    const u32 rows[] = {0, 0, 1};
    for (u32 y = 0; y < 3; ++y) {
        for (u32 x = 0; x < 4; ++x) {
            EXPECT_TRUE(std::equal(&doubled[(y * 4 + x) * 4], &doubled[(y * 4 + x) * 4 + 4],
                                   &out[(rows[y] * 2 + x / 2) * 4]))
                << x << "," << y;
        }
    }
}

// 2x2 to 3x3: weights 0.5 apart, the centre the average of the four,
// (2, 2) the source's (1, 1); the reference interpolates with std::lerp.
TEST(SoftwareBlitter, BilinearUpscaleMatchesTheLerpReference) {
    BlitterWorld world;
    constexpr auto kFloat4 = RenderTargetFormat::R32G32B32A32_FLOAT;
    const auto src = PitchSurface(kFloat4, 32, 2, 2, kSource);
    const auto dst = PitchSurface(kFloat4, 48, 3, 3, kDestination);
    const std::array<f32, 16> pixels{0.1f, 2.0f, -1.0f, 1.0f, 0.7f, -3.0f, 5.5f, 0.0f,
                                     0.3f, 1.0f, 0.25f, 0.5f, 0.9f, 4.0f, -2.5f, 1.0f};
    world.gmmu->WriteBlockUnsafe(kSource, pixels.data(), sizeof(pixels));
    world.blitter.Blit(src, dst, Rects({0, 0, 2, 2}, {0, 0, 3, 3}, Fermi2D::Filter::Bilinear));
    std::array<f32, 36> out{};
    world.gmmu->ReadBlockUnsafe(kDestination, out.data(), sizeof(out));
    // Reads one channel of a source pixel: two pixels per row, four floats per pixel.
    const auto tap = [&](u32 x, u32 y, u32 c) { return pixels[(y * 2 + x) * 4 + c]; };
    for (u32 y = 0; y < 3; ++y) {
        for (u32 x = 0; x < 3; ++x) {
            // The step is (2 - 1) / (3 - 1), so the corners of the destination fall exactly on the
            // corners of the source.
            const f32 u = static_cast<f32>(x) * 0.5f;
            const f32 v = static_cast<f32>(y) * 0.5f;
            const u32 x0 = static_cast<u32>(std::floor(u));
            // At a whole coordinate floor and ceil agree, so both taps are the same pixel. For x =
            // 2, u is 1 and x1 stays 1, inside the source.
            const u32 x1 = static_cast<u32>(std::ceil(u));
            const u32 y0 = static_cast<u32>(std::floor(v));
            const u32 y1 = static_cast<u32>(std::ceil(v));
            for (u32 c = 0; c < 4; ++c) {
                const f32 top = std::lerp(tap(x0, y0, c), tap(x1, y0, c), u - std::floor(u));
                const f32 bottom = std::lerp(tap(x0, y1, c), tap(x1, y1, c), u - std::floor(u));
                // Compared exactly, so the order counts: along x first, then between the two rows.
                // Interpolating the other way round may differ in the last bit.
                EXPECT_EQ(out[(y * 3 + x) * 4 + c], std::lerp(top, bottom, v - std::floor(v)))
                    << x << "," << y << "," << c;
            }
        }
    }
    for (u32 c = 0; c < 4; ++c) {
        // Summing and dividing rounds differently from nested interpolation, so the centre is
        // compared with a tolerance while the corner, a plain copy, is exact.
        EXPECT_FLOAT_EQ(out[(1 * 3 + 1) * 4 + c], (tap(0, 0, c) + tap(1, 0, c) + tap(0, 1, c) + tap(1, 1, c)) / 4);
        EXPECT_EQ(out[(2 * 3 + 2) * 4 + c], tap(1, 1, c));
    }
}

TEST(SoftwareBlitter, ConversionGoesThroughFloats) {
    BlitterWorld world;
    const auto src = PitchSurface(RenderTargetFormat::A8B8G8R8_UNORM, 16, 4, 1, kSource);
    const auto dst = PitchSurface(RenderTargetFormat::R16_UNORM, 8, 4, 1, kDestination);
    // The result follows the fourth byte of each pixel: 0x00, 0xFF, 0x80 and 0x01. The first two
    // pixels share their other three bytes, so a conversion that took the wrong channel would give
    // them equal results.
    const std::array<u8, 16> pixels{0x44, 0x33, 0x22, 0x00, 0x44, 0x33, 0x22, 0xFF,
                                    0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x01};
    world.gmmu->WriteBlockUnsafe(kSource, pixels.data(), pixels.size());
    world.blitter.Blit(src, dst, Rects({0, 0, 4, 1}, {0, 0, 4, 1}));
    std::array<u16, 4> out{};
    world.gmmu->ReadBlockUnsafe(kDestination, out.data(), sizeof(out));
    // Repeats the conversion in f32 with the cast cutting off the fraction. An integer formula or
    // rounding to nearest could be one unit off.
    const auto widen = [](u32 red) {
        return static_cast<u16>(static_cast<f32>(red) / 255.0f * 65535.0f);
    };
    EXPECT_EQ(out, (std::array<u16, 4>{0, 0xFFFF, widen(0x80), widen(0x01)}));
}

TEST(SoftwareBlitter, BlockLinearSurfacesFollowTheGobFormula) {
    BlitterWorld world;
    Fermi2D::Surface src{};
    src.format = RenderTargetFormat::R16G16_UNORM;
    src.linear = Fermi2D::MemoryLayout::BlockLinear;
    src.block_height = 3;
    src.depth = 1;
    src.width = 50;
    src.height = 70;
    src.address_low = static_cast<u32>(kSource);
    // Rows are 200 bytes and there are 70 of them, so neither direction ends on a whole GOB of 64
    // bytes by 8 rows. The reference size includes that padding, and all of it is filled.
    const u64 src_size = GobReference::Size(50 * 4, 70, 1, 3, 0);
    const std::vector<u8> source = world.Fill(kSource, src_size, 5);
    const auto dst = PitchSurface(RenderTargetFormat::R16G16_UNORM, 128, 32, 40, kDestination);
    std::vector<u8> expected = world.Fill(kDestination, 128 * 40, 6);
    world.blitter.Blit(src, dst, Rects({13, 21, 43, 61}, {1, 0, 31, 40}));
    for (u32 y = 0; y < 40; ++y) {
        for (u32 x = 0; x < 30 * 4; ++x) {
            // Looked up byte by byte, because neighbouring bytes of a row can lie in different
            // GOBs. The rectangle starts at byte 52 of row 21 in the source and at byte 4 of row 0
            // in the destination.
            expected[y * 128 + 4 + x] = source[GobReference::Offset(13 * 4 + x, 21 + y, 0, 50 * 4, 70, 3, 0)];
        }
    }
    EXPECT_EQ(world.ReadBytes(kDestination, 128 * 40), expected);
}

TEST(SoftwareBlitter, OverlappingRectanglesTakeTheOldPixels) {
    BlitterWorld world;
    const auto surface = PitchSurface(RenderTargetFormat::A8B8G8R8_UNORM, 64, 16, 4, kSource);
    const std::vector<u8> before = world.Fill(kSource, 64 * 4, 7);
    // Columns 0 to 7 move to 4 to 11, so columns 4 to 7 are both read and written. Copying in
    // place from left to right would repeat the first four pixels.
    world.blitter.Blit(surface, surface, Rects({0, 0, 8, 4}, {4, 0, 12, 4}));
    std::vector<u8> expected = before;
    for (u32 y = 0; y < 4; ++y) {
        // Takes its pixels from the untouched copy and not from expected, which this loop is
        // changing. Four pixels make the offset of 16 bytes, eight make the 32 copied.
        std::memcpy(&expected[y * 64 + 16], &before[y * 64], 32);
    }
    EXPECT_EQ(world.ReadBytes(kSource, 64 * 4), expected);
}

// An empty destination rectangle resamples nothing, but the surface is
// still read and put back whole.
TEST(SoftwareBlitter, AnEmptyDestinationStillWritesItsSurfaceBack) {
    // Two addresses, so that the surface is reached once through the direct view and once through
    // a copy that is written back.
    for (const u64 address : {kDestination, kSource + 0x4000}) {
        SCOPED_TRACE(address);
        BlitterWorld world;
        const auto src = PitchSurface(RenderTargetFormat::A8B8G8R8_UNORM, 64, 16, 4, kSource);
        const auto dst = PitchSurface(RenderTargetFormat::A8B8G8R8_UNORM, 64, 16, 4, address);
        const std::vector<u8> before = world.Fill(address, 256, 8);
        // Discards the calls recorded while filling memory, so an invalidation found later belongs
        // to the blit.
        world.rasterizer->Take();
        // Both rectangles have zero width but a height of two rows.
        world.blitter.Blit(src, dst, Rects({2, 1, 2, 3}, {5, 1, 5, 3}));
        EXPECT_EQ(world.ReadBytes(address, 256), before);
        const auto calls = world.rasterizer->Take();
        // The whole surface is invalidated: through the direct view or by
        // the write-back of the copy.
        EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const std::string& call) {
            // 0x100 is 64 * 4, the whole surface. The spaces around it keep a longer number such
            // as 0x1000 from matching.
            return call.starts_with("InvalidateRegion") && call.find(" 0x100 ") != std::string::npos;
        })) << fmt::format("{}", fmt::join(calls, "; "));
        // An empty rectangle on both sides is accepted silently, unlike an empty source with a
        // destination to fill, which the next test expects to be refused.
        EXPECT_TRUE(LogCapture::Take().empty());
    }
}

// Rectangles are used only when ordered and inside their surfaces; the
// others are reported and nothing is written.
TEST(SoftwareBlitter, RectanglesOutsideTheirSurfacesAreRefused) {
    struct Case {
        const char* name;
        std::array<s32, 4> src;
        std::array<s32, 4> dst;
        // Whether pixels are expected to move. This is not what Blit returns, which is true for
        // refused rectangles as well.
        bool done;
    };
    // Far edges are exclusive, so 16 and 8 are still inside a 16 by 8 surface and 17 or 9 is not.
    // The cases one past the edge shift a full-size rectangle by one along one axis of one
    // surface, so each bound is tested by itself.
    const Case cases[] = {
        {"inside to the last pixel", {0, 0, 16, 8}, {0, 0, 16, 8}, true},
        {"source one column past", {1, 0, 17, 8}, {0, 0, 16, 8}, false},
        {"source one row past", {0, 1, 16, 9}, {0, 0, 16, 8}, false},
        {"destination one column past", {0, 0, 16, 8}, {1, 0, 17, 8}, false},
        {"destination one row past", {0, 0, 16, 8}, {0, 1, 16, 9}, false},
        {"reversed source", {8, 0, 4, 8}, {0, 0, 4, 8}, false},
        {"reversed destination", {0, 0, 4, 8}, {0, 8, 4, 0}, false},
        {"negative source", {-1, 0, 3, 4}, {0, 0, 4, 4}, false},
        {"negative destination", {0, 0, 4, 4}, {0, -2, 4, 2}, false},
        {"huge", {0, 0, 0x7FFFFFFF, 0x7FFFFFFF}, {0, 0, 16, 8}, false},
        {"empty source, some destination", {3, 3, 3, 3}, {0, 0, 4, 4}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlitterWorld world;
        const auto src = PitchSurface(RenderTargetFormat::A8B8G8R8_UNORM, 64, 16, 8, kSource);
        const auto dst = PitchSurface(RenderTargetFormat::A8B8G8R8_UNORM, 64, 16, 8, kDestination);
        const std::vector<u8> source = world.Fill(kSource, 512, 9);
        const std::vector<u8> before = world.Fill(kDestination, 512, 10);
        EXPECT_TRUE(world.blitter.Blit(src, dst, Rects(c.src, c.dst, Fermi2D::Filter::Bilinear)));
        // The one accepted case covers both surfaces completely with equal formats and pitches, so
        // the destination becomes a byte copy of the source.
        EXPECT_EQ(world.ReadBytes(kDestination, 512), c.done ? source : before);
        const auto logged = LogCapture::Take();
        EXPECT_EQ(logged.size(), c.done ? 0U : 1U);
        // EXPECT_EQ lets the test go on after a failure, so the log must be known to hold a line
        // before the first is read.
        if (!c.done && !logged.empty()) {
            EXPECT_TRUE(logged[0].starts_with("Error: Software blit skipped")) << logged[0];
        }
    }
}

} // namespace SoftwareBlitterTest
