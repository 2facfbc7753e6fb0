// Inline-to-memory uploads through the inline engine: staged and bulk data,
// pitch lines through the rasterizer, block-linear destinations against two
// oracles (the swizzle function and a per-byte GOB formula written here),
// register range checks and uploads whose data falls short.
#include <gtest/gtest.h>

#include "command_fixture.h"
#include "log_capture.h"
#include "video_core/textures/decoders.h"

namespace {

using namespace CommandFixture;
using Strings = std::vector<std::string>;

constexpr u64 kDest = kGpuBase + 0x20000;

struct Upload {
    u32 line_length;
    u32 line_count;
    u64 address = kDest;
    u32 pitch = 0;
    u32 block_size = 0;
    u32 width = 0;
    u32 height = 0;
    u32 depth = 1;
    u32 x = 0;
    u32 y = 0;

    // Register writes and the exec word.
    Words Open(bool linear) const {
        return Words{}
            .Inc(0, 0x0, {0xA140})
            .Inc(0, 0x60, {line_length, line_count, static_cast<u32>(address >> 32), static_cast<u32>(address), pitch,
                           block_size, width, height, depth, 0, x, y})
            .Imm(0, 0x6C, linear ? 1 : 0);
    }
};

std::vector<u32> Pattern(std::size_t words, u32 seed) {
    std::vector<u32> data(words);
    for (std::size_t i = 0; i < words; ++i) {
        data[i] = seed * 0x01010101U + static_cast<u32>(i) * 0x04040404U + 0x03020100U;
    }
    return data;
}

// Byte offset of byte (x, y) in a one-slice block-linear surface, GOB by
// GOB: 64 x 8 bytes a GOB, 2^block_height GOBs a block.
u64 NaiveBlockLinearOffset(u32 x, u32 y, u32 width, u32 block_height) {
    const u32 block_rows = 8U << block_height;
    const u32 blocks_x = (width + 63) / 64;
    const u64 block = u64{y / block_rows} * blocks_x + x / 64;
    const u32 gob_in_block = (y % block_rows) / 8;
    const u32 gx = x % 64;
    const u32 gy = y % 8;
    const u32 in_gob = (gx / 32) * 256 + (gy / 2) * 64 + ((gx % 32) / 16) * 32 + (gy % 2) * 16 + gx % 16;
    return block * (512U << block_height) + gob_in_block * 512U + in_gob;
}

TEST(Upload, StagedWordsWriteOnlyTheUploadsBytes) {
    World world;
    world.Run(Upload{6, 1, kDest}.Open(true));
    auto& engine = world.Payload().engine_inline;
    engine.CallMethod(world.system, 0x6D, 0x44332211, false);
    EXPECT_TRUE(world.rasterizer->Take().empty());
    engine.CallMethod(world.system, 0x6D, 0x88776655, true);
    EXPECT_EQ(world.rasterizer->Take(), (Strings{fmt::format("Inline {:#x} 0x6 112233445566", kDest)}));
    EXPECT_EQ(LogCapture::SoftAssertCount(), 0);
}

TEST(Upload, ARunOfDataWordsWritesOnce) {
    World world;
    world.Run(Upload{64, 1, kDest}.Open(true).NonInc(0, 0x6D, Pattern(16, 0)));
    const Strings calls = world.rasterizer->Take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].starts_with(fmt::format("Inline {:#x} 0x40 00010203", kDest))) << calls[0];
    EXPECT_EQ(world.rasterizer->inline_sizes, (std::vector<std::size_t>{64}));
}

TEST(Upload, PitchLinesGoToTheRasterizerOnePitchApart) {
    World world;
    Upload upload{8, 3, kDest};
    upload.pitch = 256;
    world.Run(upload.Open(true).NonInc(0, 0x6D, {0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C, 0x13121110,
                                                 0x17161514}));
    EXPECT_EQ(world.rasterizer->Take(), (Strings{fmt::format("Inline {:#x} 0x8 0001020304050607", kDest),
                                                 fmt::format("Inline {:#x} 0x8 08090a0b0c0d0e0f", kDest + 256),
                                                 fmt::format("Inline {:#x} 0x8 1011121314151617", kDest + 512)}));
}

struct BlockCase {
    u32 x;
    u32 width;
    u32 line_length;
    u32 line_count;
    u32 y;
    u32 element; // the element size the engine picks
};

TEST(Upload, BlockLinearUploadsMatchTheSwizzleAndTheGobLayout) {
    const std::vector<BlockCase> cases{
        {32, 256, 64, 5, 3, 16}, // 16-byte elements: x offset 2, 4 per line
        {4, 256, 12, 4, 9, 4},
        {1, 100, 7, 2, 0, 1},
    };
    constexpr u32 kHeight = 16;
    constexpr u32 kBlockHeight = 1;
    for (const auto& test : cases) {
        World world;
        Upload upload{test.line_length, test.line_count, kDest};
        upload.block_size = kBlockHeight << 4;
        upload.width = test.width;
        upload.height = kHeight;
        upload.x = test.x;
        upload.y = test.y;
        const std::vector<u32> words = Pattern((test.line_length * test.line_count + 3) / 4, 1);
        world.Run(upload.Open(false).NonInc(0, 0x6D, words));

        const u32 size = Tegra::Texture::CalculateSize(true, 1, test.width, kHeight, 1, kBlockHeight, 0);
        const std::vector<u8> memory = world.ReadBytes(kDest, size);
        const auto* const data = reinterpret_cast<const u8*>(words.data());
        std::vector<u8> naive(size);
        for (u32 line = 0; line < test.line_count; ++line) {
            for (u32 byte = 0; byte < test.line_length; ++byte) {
                naive[NaiveBlockLinearOffset(test.x + byte, test.y + line, test.width, kBlockHeight)] =
                    data[line * test.line_length + byte];
            }
        }
        EXPECT_EQ(memory, naive) << "x " << test.x;
        std::vector<u8> swizzled(size);
        const u32 e = test.element;
        Tegra::Texture::SwizzleSubrect(swizzled, {data, test.line_length * test.line_count}, e, test.width / e,
                                       kHeight, 1, test.x / e, test.y, test.line_length / e, test.line_count,
                                       kBlockHeight, 0, test.line_length);
        EXPECT_EQ(memory, swizzled) << "x " << test.x;
    }
}

TEST(Upload, RegistersPastTheFileAreReportedAndDropped) {
    World world;
    LogCapture::Take();
    // Both are deferred and stored when the exec word consumes the sink.
    world.Run(Words{}.Inc(0, 0x0, {0xA140}).Inc(0, 0x7E, {1}).Inc(0, 0x7F, {2}).Imm(0, 0x6C, 1));
    EXPECT_EQ(world.Payload().engine_inline.Reg(0x7E), 1u);
    const Strings log = LogCapture::Take();
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.back().ends_with(": assert Invalid KeplerMemory register, increase the size of the Regs structure"))
        << log.back();
    world.Payload().engine_inline.CallMethod(world.system, 0x7F, 3, true);
    EXPECT_EQ(LogCapture::SoftAssertCount(), 1);
}

TEST(Upload, AShortLastCallCompletesItsLineWithZerosNotAnEarlierUploadsBytes) {
    World world;
    world.Run(Upload{8, 2, kDest}.Open(true).NonInc(0, 0x6D, {0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC, 0xDDDDDDDD}));
    world.rasterizer->Take();
    LogCapture::Take();
    world.Run(Upload{8, 2, kDest}.Open(true));
    world.Payload().engine_inline.CallMethod(world.system, 0x6D, 0x11111111, true);
    // The line it reaches, completed with zeros; the line it lacks, not written.
    EXPECT_EQ(world.rasterizer->Take(), (Strings{fmt::format("Inline {:#x} 0x8 1111111100000000", kDest)}));
    EXPECT_EQ(LogCapture::SoftAssertCount(), 1);
}

TEST(Upload, AHugeUploadReadsNothingPastItsData) {
    for (const bool linear : {true, false}) {
        World world;
        Upload upload{0x10000, 0x10000, kDest};
        upload.pitch = 0x10000;
        upload.width = 256;
        upload.height = 8;
        LogCapture::Take();
        // A run of 16 words, then a single last word: one line each at most.
        world.Run(upload.Open(linear).NonInc(0, 0x6D, Pattern(16, 2)));
        world.Payload().engine_inline.CallMethod(world.system, 0x6D, 0x12345678, true);
        EXPECT_EQ(LogCapture::SoftAssertCount(), 2) << linear;
        if (linear) {
            EXPECT_EQ(world.rasterizer->inline_sizes, (std::vector<std::size_t>{0x10000, 0x10000}));
        } else {
            // The first row of the surface holds the start of the last upload.
            EXPECT_EQ(world.ReadBytes(kDest, 4), (std::vector<u8>{0x78, 0x56, 0x34, 0x12}));
        }
    }
}

} // namespace
