// The 2D engine through command lists: what each blit hands the renderer
// (rectangles, filter, when the texture cache must take it), the method
// forms that start blits, and a blit the renderer declines done by the
// software blitter.
#include <random>

#include <gtest/gtest.h>

#include "command_fixture.h"
#include "gob_reference.h"
#include "log_capture.h"
#include "video_core/engines/fermi_2d.h"

namespace Fermi2DTest {

using CommandFixture::Words;
using Tegra::RenderTargetFormat;
using Tegra::Engines::Fermi2D;

// Drives the 2D engine with register words and checks the blits it offers the renderer, or the
// guest memory when the renderer declines. BlitWords and SurfaceWords hold a blit in readable
// fields and turn it into method writes, the last of which starts the blit. BlitWorld binds the
// engine and accepts offers by default, so the software blitter has work only where a test turns
// that off. Offers() and Reports() both empty what they return, so tests call them to drop earlier
// results before an exact count.
constexpr u32 k2D = 3; // subchannel
// 1.0 in the 32.32 fixed point of the source origin and the steps.
constexpr s64 kOne = s64{1} << 32;
constexpr u64 kSource = CommandFixture::kGpuBase + 0x10000;
constexpr u64 kDestination = CommandFixture::kScattered;

struct SurfaceWords {
    RenderTargetFormat format = RenderTargetFormat::A8B8G8R8_UNORM;
    u32 layout = 1; // pitch
    u32 block_height = 0;
    u32 pitch = 256;
    u32 width = 64;
    u32 height = 64;
    u64 address = 0;

    // Ten consecutive registers from the surface's base. The order matters to tests that read them
    // back: word 6 is the width and word 9 the low half of the address. The address goes high half
    // first, and the block height sits at bit 4.
    std::vector<u32> Words() const {
        return {static_cast<u32>(format), layout, block_height << 4, 1, 0, pitch, width, height,
                static_cast<u32>(address >> 32), static_cast<u32>(address)};
    }
};

struct BlitWords {
    SurfaceWords src{.address = kSource};
    SurfaceWords dst{.address = kDestination};
    u32 sample_mode = 0;
    s32 dst_x0 = 0;
    s32 dst_y0 = 0;
    s32 dst_width = 16;
    s32 dst_height = 16;
    s64 du_dx = kOne;
    s64 dv_dy = kOne;
    s64 src_x0 = 0;
    s64 src_y0 = 0;

    // The twelve words from 0x22C end at 0x237, and writing that one starts the blit. Surfaces,
    // operation and sample mode must therefore be written before them. The 64-bit steps and
    // origins go low half first, unlike the surface address.
    Words Get() const {
        const auto lo = [](s64 v) { return static_cast<u32>(v); };
        const auto hi = [](s64 v) { return static_cast<u32>(static_cast<u64>(v) >> 32); };
        return Words{}
            .Inc(k2D, 0x80, dst.Words())
            .Inc(k2D, 0x8C, src.Words())
            .Inc(k2D, 0xAB, {3})
            .Inc(k2D, 0x223, {sample_mode})
            .Inc(k2D, 0x22C,
                 {static_cast<u32>(dst_x0), static_cast<u32>(dst_y0), static_cast<u32>(dst_width),
                  static_cast<u32>(dst_height), lo(du_dx), hi(du_dx), lo(dv_dy), hi(dv_dy), lo(src_x0), hi(src_x0),
                  lo(src_y0), hi(src_y0)});
    }
};

// The soft assertions logged since the last call (each blit also logs a
// Debug line with its addresses).
std::vector<std::string> Reports() {
    std::vector<std::string> lines = LogCapture::Take();
    std::erase_if(lines, [](const std::string& line) { return !line.starts_with("Critical"); });
    return lines;
}

struct BlitWorld : CommandFixture::World {
    BlitWorld() {
        Run(Words{}.Inc(k2D, 0x0, {0x902D}));
        // With offers accepted, the tests see the config without the software blitter touching
        // memory.
        rasterizer->accept_surface_copy = true;
        rasterizer->Take();
        LogCapture::Take();
    }
    Fermi2D& Engine() { return *Payload().fermi_2d; }
    // The blits offered to the renderer since the last call.
    std::vector<CommandFixture::CommandRasterizer::SurfaceCopy> Offers() {
        return std::exchange(rasterizer->surface_copies, {});
    }
    // Earlier offers must have been taken already, or the count is not 1. The check is an EXPECT
    // because ASSERT cannot be used in a function that returns a value; the empty case gets a
    // default config instead of an out-of-range read.
    Fermi2D::Config Only(const BlitWords& blit) {
        Run(blit.Get());
        auto offers = Offers();
        EXPECT_EQ(offers.size(), 1U);
        return offers.empty() ? Fermi2D::Config{} : offers[0].config;
    }
};

TEST(Fermi2D, TheTextureCacheMustTakeScaledAndDelegatedBlits) {
    struct Case {
        const char* name;
        s64 du_dx;
        s64 dv_dy;
        u32 src_width;
        u32 src_height;
        RenderTargetFormat dst_format;
        bool force;
    };
    // Either step differing from 1.0 is enough to force. With unit steps it takes a format change
    // and a source above 512 in both directions: 600x600 forces, 512x600 and 600x512 do not.
    const Case cases[] = {
        {"unit steps, one format", kOne, kOne, 64, 64, RenderTargetFormat::A8B8G8R8_UNORM, false},
        {"dv/dy 2.0", kOne, 2 * kOne, 64, 64, RenderTargetFormat::A8B8G8R8_UNORM, true},
        {"du/dx 1.5", kOne + kOne / 2, kOne, 64, 64, RenderTargetFormat::A8B8G8R8_UNORM, true},
        {"600x600 into another format", kOne, kOne, 600, 600, RenderTargetFormat::R16G16B16A16_FLOAT, true},
        {"512x600 into another format", kOne, kOne, 512, 600, RenderTargetFormat::R16G16B16A16_FLOAT, false},
        {"600x512 into another format", kOne, kOne, 600, 512, RenderTargetFormat::R16G16B16A16_FLOAT, false},
        {"600x600, one format", kOne, kOne, 600, 600, RenderTargetFormat::A8B8G8R8_UNORM, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlitWorld world;
        BlitWords blit;
        blit.du_dx = c.du_dx;
        blit.dv_dy = c.dv_dy;
        blit.src.width = c.src_width;
        blit.src.height = c.src_height;
        // Keeps the pitch at exactly one row of four-byte pixels, so that the case of a source
        // wider than its pitch stays out of this test.
        blit.src.pitch = c.src_width * 4;
        blit.dst.format = c.dst_format;
        EXPECT_EQ(world.Only(blit).force_accelerate, c.force);
    }
}

TEST(Fermi2D, RectanglesFilterAndOriginShift) {
    BlitWorld world;
    BlitWords blit;
    blit.dst_x0 = 3;
    blit.dst_y0 = 4;
    blit.dst_width = 10;
    blit.dst_height = 6;
    blit.du_dx = 2 * kOne;
    blit.dv_dy = kOne / 2;
    blit.src_x0 = 5 * kOne + kOne / 4;
    blit.src_y0 = 7 * kOne;
    Fermi2D::Config config = world.Only(blit);
    EXPECT_EQ(config.filter, Fermi2D::Filter::Point);
    EXPECT_EQ(config.operation, Fermi2D::Operation::SrcCopy);
    // The far corner is origin plus size: 3 + 10 = 13 and 4 + 6 = 10.
    EXPECT_EQ((std::array{config.dst_x0, config.dst_y0, config.dst_x1, config.dst_y1}), (std::array{3, 4, 13, 10}));
    // The source end is origin plus step times destination size, with the fraction dropped: 5.25 +
    // 2.0 * 10 = 25.25 gives 25, and 7 + 0.5 * 6 = 10.
    EXPECT_EQ((std::array{config.src_x0, config.src_y0, config.src_x1, config.src_y1}), (std::array{5, 7, 25, 10}));

    // Sample-mode bit 0 moves the origin back by the whole part of half a
    // step: one texel for du/dx 2.0, none for dv/dy 0.5; bit 4 filters.
    blit.sample_mode = 0x11;
    config = world.Only(blit);
    EXPECT_EQ(config.filter, Fermi2D::Filter::Bilinear);
    // 5.25 - 1 = 4.25, which gives 4.
    EXPECT_EQ(config.src_x0, 4);
    EXPECT_EQ(config.src_y0, 7);

    // Destination width 0: both rectangles are empty in x.
    blit.sample_mode = 0;
    blit.dst_width = 0;
    config = world.Only(blit);
    EXPECT_EQ(config.dst_x1, config.dst_x0);
    EXPECT_EQ(config.src_x1, config.src_x0);
}

TEST(Fermi2D, APitchSourceWiderThanItsPitchStartsAtItsFirstTexel) {
    BlitWorld world;
    BlitWords blit;
    blit.src.width = 80; // 256-byte pitch holds 64 four-byte pixels
    blit.src.pitch = 256;
    blit.dst_width = 64;
    // The blit reads texels 16 to 80, past the 64 that one pitch row holds.
    blit.src_x0 = 16 * kOne;
    world.Run(blit.Get());
    auto offers = world.Offers();
    ASSERT_EQ(offers.size(), 1U);
    // The 16 texels move from the origin into the address, 16 * 4 = 64 bytes, so the rectangle
    // becomes 0 to 64 and fits the row.
    EXPECT_EQ(offers[0].src.Address(), kSource + 64);
    EXPECT_EQ(offers[0].src.width, 64U);
    EXPECT_EQ(offers[0].config.src_x0, 0);
    EXPECT_EQ(offers[0].config.src_x1, 64);
    // The registers keep what the guest wrote.
    EXPECT_EQ(world.Engine().Reg(0x8C + 9), static_cast<u32>(kSource));
    EXPECT_EQ(world.Engine().Reg(0x8C + 6), 80U);

    // Less than one texel in: nothing moves.
    blit.src_x0 = kOne / 2;
    blit.src.width = 64;
    blit.dst_width = 64;
    world.Run(blit.Get());
    offers = world.Offers();
    ASSERT_EQ(offers.size(), 1U);
    EXPECT_EQ(offers[0].src.Address(), kSource);
}

TEST(Fermi2D, EveryWordToTheLastOriginRegisterBlitsButDeferredOnesDoNot) {
    BlitWorld world;
    world.Run(BlitWords{}.Get());
    world.Offers();
    // A non-incrementing write sends all three words to 0x237, and each starts a blit with the
    // registers left by the first run.
    world.Run(Words{}.NonInc(k2D, 0x237, {0, 0, 0}));
    EXPECT_EQ(world.Offers().size(), 3U);
    // The same register, placed in the sink by hand: consuming it stores the values without
    // blitting.
    world.Engine().method_sink = {{0x237, 0}, {0x237, 0}, {0x237, 0}, {600, 1}};
    world.Engine().ConsumeSinkImpl(world.system);
    EXPECT_TRUE(world.Offers().empty());
    // Drops whatever the sink logged above, so that the count below covers the next run only.
    Reports();
    // 0x257 is 599, the last register that is accepted; 600 is one past it and gives the single
    // report.
    world.Run(Words{}.Inc(k2D, 0x257, {9}).Inc(k2D, 600, {1}));
    world.Engine().ConsumeSinkImpl(world.system); // neither method runs at once
    EXPECT_EQ(world.Engine().Reg(0x257), 9U);
    const auto logged = Reports();
    ASSERT_EQ(logged.size(), 1U);
    EXPECT_TRUE(logged[0].ends_with("assert Invalid Fermi2D register, increase the size of the Regs structure"))
        << logged[0];
}

TEST(Fermi2D, UnsupportedSettingsAreReportedAndTheBlitGoesOn) {
    BlitWorld world;
    BlitWords blit;
    // The clip setting stays on for both blits that follow.
    world.Run(Words{}.Inc(k2D, 0xA4, {1}));
    Words words = blit.Get();
    // The second blit starts from 0x237 alone and reuses every register except the operation, now
    // 1.
    words.Inc(k2D, 0xAB, {1}).Inc(k2D, 0x237, {0});
    world.Run(words);
    EXPECT_EQ(world.Offers().size(), 2U);
    const auto logged = Reports();
    // The first blit reports the clip; the second reports the operation and then the clip. Neither
    // report stops its blit.
    ASSERT_EQ(logged.size(), 3U);
    EXPECT_TRUE(logged[0].ends_with("assert Clipped blit enabled")) << logged[0];
    EXPECT_TRUE(logged[1].ends_with("assert Operation is not copy")) << logged[1];
    EXPECT_TRUE(logged[2].ends_with("assert Clipped blit enabled")) << logged[2];
}

// Declined by the renderer: the software blitter copies a pitch rectangle
// into a block-linear surface.
TEST(Fermi2D, ADeclinedBlitIsDoneInGuestMemory) {
    BlitWorld world;
    world.rasterizer->accept_surface_copy = false;
    // A fixed seed makes the source bytes the same on each run.
    std::mt19937 random{3};
    std::vector<u8> source(256 * 32);
    for (u8& byte : source) {
        byte = static_cast<u8>(random());
    }
    world.gmmu->WriteBlockUnsafe(kSource, source.data(), source.size());
    const u64 dst_size = GobReference::Size(128 * 4, 40, 1, 2, 0);
    // The filler covers the whole surface, so a byte written outside the rectangle shows up in the
    // final comparison.
    std::vector<u8> expected(dst_size, 0x5A);
    world.gmmu->WriteBlockUnsafe(kDestination, expected.data(), expected.size());
    BlitWords blit;
    blit.src.height = 32;
    // Layout 0 is block-linear. The format is not named and keeps its four-byte default, the same
    // as the source, so the bytes are copied unconverted.
    blit.dst = {.layout = 0, .block_height = 2, .pitch = 0, .width = 128, .height = 40, .address = kDestination};
    blit.dst_x0 = 33;
    blit.dst_y0 = 5;
    blit.dst_width = 20;
    blit.dst_height = 9;
    blit.src_x0 = 7 * kOne;
    blit.src_y0 = 11 * kOne;
    world.Run(blit.Get());
    for (u32 y = 0; y < 9; ++y) {
        for (u32 x = 0; x < 20 * 4; ++x) {
            // x counts bytes, so pixel columns are multiplied by 4. For x = 0, y = 0, source byte
            // 11 * 256 + 28 = 2844 lands at byte column 132 of row 5.
            expected[GobReference::Offset(33 * 4 + x, 5 + y, 0, 128 * 4, 40, 2, 0)] = source[(11 + y) * 256 + 7 * 4 + x];
        }
    }
    EXPECT_EQ(world.ReadBytes(kDestination, dst_size), expected);
    // The renderer is still asked first, once, before the software path does the work.
    EXPECT_EQ(world.Offers().size(), 1U);
}

} // namespace Fermi2DTest
