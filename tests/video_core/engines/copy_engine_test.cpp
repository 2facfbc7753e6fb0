// The copy engine through command lists: pitch, block-linear and
// single-line copies checked byte for byte against the GOB layout written
// out in the test, constant fills, semaphore releases, and what is offered
// to the renderer's copy accelerator.
#include <algorithm>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "command_fixture.h"
#include "gob_reference.h"
#include "log_capture.h"
#include "video_core/engines/maxwell_dma.h"
#include "video_core/engines/pitch_lines.h"
#include "video_core/pte_kind.h"

namespace CopyEngineTest {

using CommandFixture::Words;
using Strings = std::vector<std::string>;
using Tegra::Engines::MaxwellDMA;

constexpr u32 kDma = 2; // subchannel
constexpr u32 kSrcPitch = 1U << 7;
constexpr u32 kDstPitch = 1U << 8;
constexpr u32 kMultiLine = 1U << 9;
constexpr u32 kRemap = 1U << 10;
constexpr u64 kRegionA = CommandFixture::kGpuBase + 0x10000; // contiguous backing
constexpr u64 kRegionB = CommandFixture::kScattered;          // scattered backing
constexpr u64 kRegionC = CommandFixture::kGpuBase + 0x30000;

struct CopyWorld : CommandFixture::World {
    explicit CopyWorld(CommandFixture::Renderer kind = CommandFixture::Renderer::Recording) : World(kind) {
        Run(Words{}.Inc(kDma, 0x0, {0xB0B5}));
        if (rasterizer != nullptr) {
            rasterizer->Take();
        }
        LogCapture::Take();
    }
    // Rasterizer calls of the copy engine, without the memory manager's.
    Strings Calls() {
        Strings calls = rasterizer->Take();
        std::erase_if(calls, [](const std::string& call) {
            return call.starts_with("ReleaseFences") || call.starts_with("InvalidateRegion") ||
                   call.starts_with("OnCacheInvalidation");
        });
        return calls;
    }
    std::vector<u8> Fill(u64 address, std::size_t size, u32 seed) {
        std::mt19937 random{seed};
        std::vector<u8> bytes(size);
        for (u8& byte : bytes) {
            byte = static_cast<u8>(random());
        }
        gmmu->WriteBlockUnsafe(address, bytes.data(), size);
        return bytes;
    }
};

struct Params {
    u32 block_height = 0;
    u32 block_depth = 0;
    u32 width = 0;
    u32 height = 0;
    u32 depth = 1;
    u32 layer = 0;
    u32 origin_x = 0;
    u32 origin_y = 0;

    std::vector<u32> Words() const {
        return {block_height << 4 | block_depth << 8, width, height, depth, layer, origin_x | origin_y << 16};
    }
};

struct Copy {
    u64 in = 0;
    u64 out = 0;
    s32 pitch_in = 0;
    s32 pitch_out = 0;
    u32 length = 0;
    u32 lines = 1;
    Params src;
    Params dst;
    u32 remap_components = 0;
    u32 remap_const_a = 0;
    u32 launch = 0;
};

Words CopyWords(const Copy& copy) {
    return Words{}
        .Inc(kDma, 0x100,
             {static_cast<u32>(copy.in >> 32), static_cast<u32>(copy.in), static_cast<u32>(copy.out >> 32),
              static_cast<u32>(copy.out), static_cast<u32>(copy.pitch_in), static_cast<u32>(copy.pitch_out),
              copy.length, copy.lines})
        .Inc(kDma, 0x1C0, {copy.remap_const_a, 0, copy.remap_components})
        .Inc(kDma, 0x1C3, copy.dst.Words())
        .Inc(kDma, 0x1CA, copy.src.Words())
        .Inc(kDma, 0xC0, {copy.launch});
}

TEST(CopyEngine, ElementSizeFollowsTheAlignmentOfEveryValue) {
    struct Case {
        std::vector<u32> values;
        u32 bytes;
    };
    const Case cases[] = {
        {{256, 64, 48, 0x10000}, 16}, // width 256, line 64, origin 48: x offset 3, 4 elements
        {{256, 64, 0, 0x10000}, 16},  // a zero origin does not count
        {{256, 64, 48, 0x10008}, 8},
        {{100, 37, 3, 0x10000}, 1},
        {{0, 0, 0, 0}, 16},
    };
    for (const Case& c : cases) {
        const MaxwellDMA::Elements elements =
            MaxwellDMA::DeduceElements(false, 0, {c.values[0], c.values[1], c.values[2], c.values[3]});
        EXPECT_EQ(elements.bytes_per_element, c.bytes) << c.values[0] << " " << c.values[1];
        EXPECT_EQ(1U << elements.shift, c.bytes);
    }
    const MaxwellDMA::Elements first = MaxwellDMA::DeduceElements(false, 0, {256, 64, 48, 0x10000});
    EXPECT_EQ(48U >> first.shift, 3U);
    EXPECT_EQ(64U >> first.shift, 4U);
    // With remap the element is the remap element and counts stay.
    const MaxwellDMA::Elements remap = MaxwellDMA::DeduceElements(true, 4 * 3, {256, 64, 48, 0x10000});
    EXPECT_EQ(remap.bytes_per_element, 12U);
    EXPECT_EQ(remap.shift, 0U);
}

// Every surface copy, multi-line both ways and block-linear to block-linear,
// block heights 0-5, odd and aligned widths and origins, equals the byte
// formula.
TEST(CopyEngine, SurfaceCopiesMatchTheGobFormula) {
    enum class Kind { BlockLinearToPitch, PitchToBlockLinear, BlockLinearToBlockLinear };
    struct Shape {
        u32 width;
        u32 origin_x;
        u32 length;
        s32 pitch;
        u32 dst_width;
        u32 dst_origin_x;
    };
    // Odd values move single bytes; aligned ones 16-byte elements.
    const Shape shapes[] = {{100, 3, 37, 45, 107, 4}, {256, 48, 64, 64, 320, 64}, {193, 17, 150, 151, 200, 18}};
    for (const Kind kind : {Kind::BlockLinearToPitch, Kind::PitchToBlockLinear, Kind::BlockLinearToBlockLinear}) {
        for (u32 block_height = 0; block_height <= 5; ++block_height) {
            for (const Shape& shape : shapes) {
                SCOPED_TRACE(::testing::Message() << "kind " << static_cast<int>(kind) << " block height "
                                                  << block_height << " width " << shape.width);
                CopyWorld world;
                Copy copy;
                copy.in = kRegionA;
                copy.out = kRegionB;
                copy.length = shape.length;
                copy.lines = 10;
                copy.launch = kMultiLine;
                const bool src_bl = kind != Kind::PitchToBlockLinear;
                const bool dst_bl = kind != Kind::BlockLinearToPitch;
                copy.src = {block_height, 0, shape.width, 20, 1, 0, shape.origin_x, 3};
                copy.dst = {(block_height + 2) % 6, 0, shape.dst_width, 25, 1, 0, shape.dst_origin_x, 5};
                if (!src_bl) {
                    copy.launch |= kSrcPitch;
                    copy.pitch_in = shape.pitch;
                }
                if (!dst_bl) {
                    copy.launch |= kDstPitch;
                    copy.pitch_out = shape.pitch;
                }
                const auto size_of = [&](bool block_linear, const Params& params, s32 pitch) {
                    return block_linear ? GobReference::Size(params.width, params.height, 1, params.block_height, 0)
                                        : u64(pitch) * copy.lines;
                };
                const std::vector<u8> source = world.Fill(copy.in, size_of(src_bl, copy.src, copy.pitch_in), 1);
                std::vector<u8> expected = world.Fill(copy.out, size_of(dst_bl, copy.dst, copy.pitch_out), 2);
                for (u32 line = 0; line < copy.lines; ++line) {
                    for (u32 i = 0; i < copy.length; ++i) {
                        const u64 from = src_bl ? GobReference::Offset(copy.src.origin_x + i, copy.src.origin_y + line,
                                                                       0, copy.src.width, copy.src.height,
                                                                       copy.src.block_height, 0)
                                                : u64{line} * copy.pitch_in + i;
                        const u64 to = dst_bl ? GobReference::Offset(copy.dst.origin_x + i, copy.dst.origin_y + line,
                                                                     0, copy.dst.width, copy.dst.height,
                                                                     copy.dst.block_height, 0)
                                              : u64{line} * copy.pitch_out + i;
                        expected[to] = source[from];
                    }
                }
                world.Run(CopyWords(copy));
                EXPECT_EQ(world.ReadBytes(copy.out, expected.size()), expected);
                EXPECT_EQ(LogCapture::SoftAssertCount(), 0);
            }
        }
    }
}

TEST(CopyEngine, ImageCopiesAreOfferedToTheAcceleratorFirst) {
    CopyWorld world;
    world.rasterizer->dma.accept_images = true;
    const std::vector<u8> before = world.Fill(kRegionB, 0x1000, 3);
    Copy copy;
    copy.in = kRegionA;
    copy.out = kRegionB;
    copy.length = 64;
    copy.lines = 4;
    copy.pitch_out = -128;
    copy.src = {0, 0, 256, 8};
    copy.launch = kMultiLine | kDstPitch;
    world.Run(CopyWords(copy));
    copy.launch = kMultiLine | kSrcPitch;
    copy.pitch_in = 96;
    copy.in = kRegionB;
    copy.out = kRegionA;
    copy.dst = copy.src;
    world.Fill(kRegionA, 0x1000, 4);
    const std::vector<u8> block_before = world.ReadBytes(kRegionA, 0x1000);
    world.Run(CopyWords(copy));
    EXPECT_EQ(world.Calls(), (Strings{fmt::format("ImageToBuffer 64x4 {:#x} pitch 128 -> {:#x}", kRegionA, kRegionB),
                                      fmt::format("BufferToImage 64x4 {:#x} pitch 96 -> {:#x}", kRegionB, kRegionA)}));
    EXPECT_EQ(world.ReadBytes(kRegionB, 0x1000), before);
    EXPECT_EQ(world.ReadBytes(kRegionA, 0x1000), block_before);
}

TEST(CopyEngine, ANegativeSourcePitchWalksDownThroughMemory) {
    CopyWorld world;
    const std::vector<u8> source = world.Fill(kRegionA, 0x1000, 5);
    // Pitch to pitch: line i at offset_in - 256 i.
    Copy copy;
    copy.in = kRegionA + 0x800;
    copy.out = kRegionB;
    copy.pitch_in = -256;
    copy.pitch_out = 64;
    copy.length = 40;
    copy.lines = 3;
    copy.launch = kMultiLine | kSrcPitch | kDstPitch;
    std::vector<u8> expected = world.Fill(kRegionB, 0x200, 6);
    for (u32 line = 0; line < copy.lines; ++line) {
        std::copy_n(source.begin() + 0x800 - 256 * line, copy.length, expected.begin() + 64 * line);
    }
    world.Run(CopyWords(copy));
    EXPECT_EQ(world.ReadBytes(kRegionB, 0x200), expected);

    // Pitch to block linear reads the same lines and nothing else.
    copy.launch = kMultiLine | kSrcPitch;
    copy.dst = {1, 0, 128, 16, 1, 0, 8, 2};
    expected = world.Fill(kRegionB, GobReference::Size(128, 16, 1, 1, 0), 7);
    for (u32 line = 0; line < copy.lines; ++line) {
        for (u32 i = 0; i < copy.length; ++i) {
            expected[GobReference::Offset(8 + i, 2 + line, 0, 128, 16, 1, 0)] = source[0x800 - 256 * line + i];
        }
    }
    world.Run(CopyWords(copy));
    EXPECT_EQ(world.ReadBytes(kRegionB, expected.size()), expected);
    EXPECT_EQ(LogCapture::SoftAssertCount(), 0);
}

// Single lines go by the kinds of their pages: like kinds to BufferCopy,
// block linear to pitch 16 bytes at a time through the GOB shuffle.
TEST(CopyEngine, SingleLinesFollowThePageKinds) {
    CopyWorld world;
    using Tegra::PTEKind;
    const auto remap = [&](u64 address, PTEKind kind) {
        world.gmmu->Map(address, CommandFixture::kDeviceBase + (address - CommandFixture::kGpuBase), 0x10000, kind);
    };
    remap(kRegionA, PTEKind::PITCH_NO_SWIZZLE);
    remap(kRegionC, PTEKind::PITCH);
    const std::vector<u8> pitch_source = world.Fill(kRegionA, 0x200, 8);
    const std::vector<u8> untouched = world.Fill(kRegionC, 0x200, 9);
    Copy copy;
    copy.in = kRegionA;
    copy.out = kRegionC;
    copy.length = 0x80;
    world.Run(CopyWords(copy));
    EXPECT_EQ(world.Calls(), (Strings{fmt::format("BufferCopy {:#x} {:#x} 0x80", kRegionA, kRegionC)}));
    EXPECT_EQ(world.ReadBytes(kRegionC, 0x200), untouched); // the accelerator took it

    // Declined: the engine copies the line itself.
    world.rasterizer->dma.accept_buffer_copy = false;
    world.Run(CopyWords(copy));
    std::vector<u8> expected = untouched;
    std::copy_n(pitch_source.begin(), 0x80, expected.begin());
    EXPECT_EQ(world.ReadBytes(kRegionC, 0x200), expected);
    world.Calls();

    // Block linear (the default kind of the world's pages) to pitch.
    const std::vector<u8> gob = world.Fill(kRegionB, 0x200, 10);
    const std::vector<u8> pitch_before = world.Fill(kRegionC, 0x200, 11);
    copy.in = kRegionB;
    copy.length = 0x200;
    world.Run(CopyWords(copy));
    const std::vector<u8> linear = world.ReadBytes(kRegionC, 0x200);
    EXPECT_TRUE(std::equal(linear.begin() + 0x40, linear.begin() + 0x50, gob.begin() + 0x10));
    EXPECT_TRUE(std::equal(linear.begin() + 0x10, linear.begin() + 0x20, gob.begin() + 0x20));
    for (u32 i = 0; i < 0x200; ++i) {
        const u32 x = i % 64;
        const u32 y = i / 64;
        ASSERT_EQ(linear[i], gob[GobReference::InGob(x, y)]) << i;
    }
    EXPECT_TRUE(world.Calls().empty());

    // A 40-byte line moves its 40 bytes: the rest of the last unit stays.
    const std::vector<u8> before = world.Fill(kRegionC, 0x200, 12);
    copy.length = 40;
    world.Run(CopyWords(copy));
    const std::vector<u8> after = world.ReadBytes(kRegionC, 0x200);
    for (u32 i = 0; i < 0x200; ++i) {
        ASSERT_EQ(after[i], i < 40 ? gob[GobReference::InGob(i % 64, i / 64)] : before[i]) << i;
    }
    const Strings logged = LogCapture::Take();
    ASSERT_EQ(logged.size(), 1U);
    EXPECT_NE(logged[0].find("(!(regs.line_length_in % 16 != 0)) && \"Unimplemented!\""), std::string::npos)
        << logged[0];

    // Pitch to block linear: the same shuffle the other way, 40 bytes only.
    const std::vector<u8> linear_source = world.Fill(kRegionC, 0x200, 13);
    const std::vector<u8> gob_before = world.Fill(kRegionB, 0x200, 14);
    copy.in = kRegionC;
    copy.out = kRegionB;
    world.Run(CopyWords(copy));
    expected = gob_before;
    for (u32 i = 0; i < 40; ++i) {
        expected[GobReference::InGob(i % 64, i / 64)] = linear_source[i];
    }
    EXPECT_EQ(world.ReadBytes(kRegionB, 0x200), expected);
}

// A line longer than the copy's piece between ranges that share no device
// memory moves piece by piece: the destination's mapped tail gets the
// source's mapped tail, its mapped head the zeros of the unmapped source
// there, as a copy of the whole line gives (and no 3 MiB host buffer).
TEST(CopyEngine, LongLinesMoveTheBytesOfAWholeCopy) {
    constexpr u32 kLength = 3U << 20;
    constexpr u64 kTail = 0x20000;
    constexpr u64 kIn = 0x10000000;
    constexpr u64 kOut = 0x20000000;
    for (const u32 launch : {0U, kMultiLine | kSrcPitch | kDstPitch}) {
        SCOPED_TRACE(launch == 0 ? "single line" : "pitch lines");
        CopyWorld world;
        world.rasterizer->dma.accept_buffer_copy = false;
        world.gmmu->Map(kIn + kLength - kTail, CommandFixture::kDeviceBase + 0x40000, kTail);
        world.gmmu->Map(kOut + kLength - kTail, CommandFixture::kDeviceBase + 0x60000, kTail);
        world.gmmu->Map(kOut, CommandFixture::kDeviceBase + 0x20000, 0x1000);
        const std::vector<u8> source = world.Fill(kIn + kLength - kTail, kTail, 21);
        world.Fill(kOut + kLength - kTail, kTail, 22);
        world.Fill(kOut, 0x1000, 23);
        Copy copy;
        copy.in = kIn;
        copy.out = kOut;
        copy.length = kLength;
        copy.launch = launch;
        world.Run(CopyWords(copy));
        EXPECT_EQ(world.ReadBytes(kOut + kLength - kTail, kTail), source);
        EXPECT_EQ(world.ReadBytes(kOut, 0x1000), std::vector<u8>(0x1000, 0));
    }
}

// A block-linear side of a surface copy, 256 bytes wide and one GOB high a
// block, ending at `end` with only its last 8 KiB mapped (scattered device
// memory, so never one host span); a pitch side, 64 lines of 256 bytes in
// contiguous memory.
struct SurfaceSide {
    static constexpr u32 kWidth = 256;
    static constexpr u32 kLines = 64;
    static constexpr u64 kTail = 0x2000;
    bool block_linear;
    u64 end;     // block linear: where the surface ends
    u64 device;  // block linear: device memory of its tail; pitch: its GPU address
    u32 height;

    u64 Size() const { return GobReference::Size(kWidth, height, 1, 0, 0); }
    u64 Address() const { return block_linear ? end - Size() : device; }
    // Maps and fills the bytes a copy can reach, returned as the side holds them.
    std::vector<u8> Prepare(CopyWorld& world, u32 seed) const {
        if (!block_linear) {
            return world.Fill(device, u64{kWidth} * kLines, seed);
        }
        world.gmmu->Map(end - kTail, CommandFixture::kDeviceBase + device, kTail);
        return world.Fill(end - kTail, kTail, seed);
    }
    // Index in Prepare's bytes of byte i of copied line `line`, if reachable.
    std::optional<u64> Index(u32 line, u32 i) const {
        if (!block_linear) {
            return u64{line} * kWidth + i;
        }
        const u64 offset = GobReference::Offset(i, height - kLines + line, 0, kWidth, height, 0, 0);
        return offset >= Size() - kTail ? std::optional<u64>{offset - (Size() - kTail)} : std::nullopt;
    }
    void Describe(Copy& copy, bool source) const {
        Params& params = source ? copy.src : copy.dst;
        params = {0, 0, kWidth, height, 1, 0, 0, height - kLines};
        if (!block_linear) {
            copy.launch |= source ? kSrcPitch : kDstPitch;
            (source ? copy.pitch_in : copy.pitch_out) = kWidth;
        }
        (source ? copy.in : copy.out) = Address();
    }
    // The kLines lines of kWidth bytes from one side to the other.
    static Copy CopyOf(const SurfaceSide& in, const SurfaceSide& out) {
        Copy copy;
        copy.length = kWidth;
        copy.lines = kLines;
        copy.launch = kMultiLine;
        in.Describe(copy, true);
        out.Describe(copy, false);
        return copy;
    }
};

// Surface copies whose block-linear sides are exactly the copy's 1 MiB piece
// (one host buffer) and one GOB row past it (pieces): the bytes of the GOB
// formula either way, the 32 unmapped source rows reading as zero.
TEST(CopyEngine, SurfacesPastThePieceMoveTheBytesOfTheFormula) {
    for (const u32 height : {4096U, 4104U}) {
        const SurfaceSide bl_in{true, 0x10200000, 0x40000, height};
        const SurfaceSide bl_out{true, 0x20200000, 0x60000, height};
        const SurfaceSide pitch_in{false, 0, kRegionA, height};
        const SurfaceSide pitch_out{false, 0, kRegionC, height};
        const std::pair<SurfaceSide, SurfaceSide> kinds[] = {
            {bl_in, pitch_out}, {pitch_in, bl_out}, {bl_in, bl_out}};
        for (const auto& [in, out] : kinds) {
            SCOPED_TRACE(::testing::Message() << "height " << height << " source block linear "
                                              << in.block_linear << " destination " << out.block_linear);
            CopyWorld world;
            const std::vector<u8> source = in.Prepare(world, 1);
            std::vector<u8> expected = out.Prepare(world, 2);
            const Copy copy = SurfaceSide::CopyOf(in, out);
            for (u32 line = 0; line < copy.lines; ++line) {
                for (u32 i = 0; i < copy.length; ++i) {
                    const std::optional<u64> from = in.Index(line, i);
                    if (const std::optional<u64> to = out.Index(line, i)) {
                        expected[*to] = from ? source[*from] : 0;
                    }
                }
            }
            world.Run(CopyWords(copy));
            const u64 reach = out.block_linear ? out.end - SurfaceSide::kTail : out.device;
            EXPECT_EQ(world.ReadBytes(reach, expected.size()), expected);
        }
    }
}

u64 ResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stoull(line.substr(6));
        }
    }
    return 0;
}

// Block-linear sides of 2 GiB with 8 KiB mapped hold no host buffer of
// their guest size: resident memory grows by far less than one.
TEST(CopyEngine, HugeSurfacesHoldOnlyBoundedPieces) {
    constexpr u32 kHeight = 1U << 23; // 256 bytes x 8 Mi rows: 2 GiB
    const SurfaceSide bl_in{true, 0x190000000, 0x40000, kHeight};
    const SurfaceSide bl_out{true, 0x290000000, 0x60000, kHeight};
    const SurfaceSide pitch_in{false, 0, kRegionA, kHeight};
    const SurfaceSide pitch_out{false, 0, kRegionC, kHeight};
    const std::pair<SurfaceSide, SurfaceSide> kinds[] = {{bl_in, pitch_out}, {pitch_in, bl_out}, {bl_in, bl_out}};
    for (const auto& [in, out] : kinds) {
        SCOPED_TRACE(::testing::Message() << "source block linear " << in.block_linear);
        CopyWorld world;
        in.Prepare(world, 1);
        out.Prepare(world, 2);
        const Copy copy = SurfaceSide::CopyOf(in, out);
        const u64 before = ResidentKiB();
        world.Run(CopyWords(copy));
        EXPECT_LT(ResidentKiB() - std::min(before, ResidentKiB()), 64U * 1024);
    }
}

// Pitch lines stop at the first that starts past the address space: 2^32 - 1
// lines 1 GiB apart in a 128 GiB space end after line 127, which is copied.
TEST(CopyEngine, PitchLinesPastTheAddressSpaceAreNotWalked) {
    constexpr u64 kPitch = u64{1} << 30;
    constexpr u64 kLastLine = kRegionC + 127 * kPitch;
    CopyWorld world;
    world.gmmu->Map(kLastLine & ~u64{0xFFF}, CommandFixture::kDeviceBase + 0x70000, 0x1000);
    const std::vector<u8> source = world.Fill(kRegionA, 32, 5);
    Copy copy;
    copy.in = kRegionA;
    copy.out = kRegionC;
    copy.pitch_in = 0;
    copy.pitch_out = static_cast<s32>(kPitch);
    copy.length = 32; // 2^32 - 1 lines of it fit in the space
    copy.lines = 0xFFFFFFFF;
    copy.launch = kMultiLine | kSrcPitch | kDstPitch;
    world.Run(CopyWords(copy));
    EXPECT_EQ(world.ReadBytes(kLastLine, 32), source);
    EXPECT_EQ(world.ReadBytes(kRegionC, 32), source);
}

// Pitch lines moving more bytes than the 128 GiB address space are skipped
// with a log line: 32 lines of 2^32 - 1 bytes run (the unmapped source
// zeroes the destination), 33 do not.
TEST(CopyEngine, PitchCopiesMovingMoreThanTheAddressSpaceAreSkipped) {
    for (const u32 lines : {32U, 33U}) {
        SCOPED_TRACE(lines);
        CopyWorld world;
        const std::vector<u8> before = world.Fill(kRegionC, 0x100, 6);
        Copy copy;
        copy.in = 0x1000000000;
        copy.out = kRegionC;
        copy.length = 0xFFFFFFFF;
        copy.lines = lines;
        copy.launch = kMultiLine | kSrcPitch | kDstPitch;
        world.Run(CopyWords(copy));
        const bool skipped = lines == 33;
        EXPECT_EQ(world.ReadBytes(kRegionC, 0x100), skipped ? before : std::vector<u8>(0x100, 0));
        const Strings logged = LogCapture::Take();
        const bool reported = std::any_of(logged.begin(), logged.end(), [](const std::string& line) {
            return line.find("address space; copy skipped") != std::string::npos;
        });
        EXPECT_EQ(reported, skipped);
    }
}

// The plain walk of pitch lines: each line read whole, then written, up to
// the first line starting past the address space.
void WalkEveryLine(Tegra::MemoryManager& memory, const Tegra::Engines::PitchLines::Lines& lines) {
    const u64 space_end = u64{1} << memory.AddressSpaceBits();
    for (u64 line = 0; line < lines.count; ++line) {
        const u64 dst = lines.out + static_cast<u64>(static_cast<s64>(line) * lines.pitch_out);
        if (dst >= space_end) {
            break;
        }
        const u64 src = lines.in + static_cast<u64>(static_cast<s64>(line) * lines.pitch_in);
        memory.CopyBlock(dst, src, lines.length);
    }
}

// A world whose 512 KiB of memory are also seen at three more places, 64
// KiB each: the last 64 KiB again right after them (kAlias), some of the
// contiguous half at GPU address 0 and at the top of the 128 GiB address
// space.
struct AliasedWorld : CopyWorld {
    static constexpr u64 kAlias = CommandFixture::kGpuBase + 0x80000;
    static constexpr u64 kSpaceEnd = u64{1} << 37;
    static constexpr u64 kTop = kSpaceEnd - 0x10000;
    static constexpr u64 kBytes = CommandFixture::kPages * CommandFixture::kPage;
    AliasedWorld() : CopyWorld(CommandFixture::Renderer::Null) {
        gmmu->Map(kAlias, CommandFixture::kDeviceBase + 0x70000, 0x10000);
        gmmu->Map(0, CommandFixture::kDeviceBase + 0x10000, 0x10000);
        gmmu->Map(kTop, CommandFixture::kDeviceBase + 0x28000, 0x10000);
    }
    // Into a buffer kept from round to round: a fresh one each time would cost
    // the sanitizer build more than the copies.
    void Memory(std::vector<u8>& bytes) { gmmu->ReadBlockUnsafe(CommandFixture::kGpuBase, bytes.data(), kBytes); }
    void Restore(const std::vector<u8>& bytes) {
        gmmu->WriteBlockUnsafe(CommandFixture::kGpuBase, bytes.data(), bytes.size());
    }
};

std::string Describe(const Tegra::Engines::PitchLines::Lines& lines) {
    return fmt::format("in {:#x} out {:#x} pitches {} {} length {} lines {}", lines.in, lines.out, lines.pitch_in,
                       lines.pitch_out, lines.length, lines.count);
}

// Random small pitch copies leave every byte as the plain line-by-line walk
// does: pitches of zero, one, about a line and beyond, negative ones
// running below zero, sources and destinations overlapping each other
// directly and through shared memory, lines past the top of the space.
TEST(CopyEngine, PitchLinesMatchTheWalkOfEveryLine) {
    AliasedWorld world;
    std::mt19937 random{126};
    const auto pick = [&](u64 bound) { return std::uniform_int_distribution<u64>{0, bound - 1}(random); };
    const auto address = [&]() -> u64 {
        switch (pick(6)) {
        case 0:
            return CommandFixture::kGpuBase + pick(AliasedWorld::kBytes);
        case 1:
            return CommandFixture::kGpuBase + 0x10000 + pick(0x10000); // seen at 0 too
        case 2:
            return AliasedWorld::kAlias - 0x1000 + pick(0x12000); // around the seam
        case 3:
            return AliasedWorld::kTop + pick(0x10000 + 0x100); // a little past the space too
        case 4:
            return pick(0x12000); // negative pitches run below zero from here
        default:
            return CommandFixture::kScattered + pick(0x1000);
        }
    };
    const auto pitch = [&](u64 length) -> s64 {
        const s64 line = static_cast<s64>(length);
        const s64 sign = pick(2) == 0 ? 1 : -1;
        switch (pick(7)) {
        case 0:
            return 0;
        case 1:
            return sign;
        case 2:
            return sign * line;
        case 3:
            return sign * (line + static_cast<s64>(pick(3)) - 1);
        case 4:
            return sign * static_cast<s64>(pick(2 * length + 3));
        case 5:
            return sign * static_cast<s64>(pick(0x20000));
        default:
            return sign * static_cast<s64>(pick(16));
        }
    };
    std::vector<u8> start(AliasedWorld::kBytes);
    for (u8& byte : start) {
        byte = static_cast<u8>(pick(256));
    }
    // Cases found telling: lines running down across the seam onto the
    // memory they saw just before; sources wrapping below zero whose later
    // parts would land in mapped memory again; a source two bytes before
    // its destination; a destination running below zero.
    const Tegra::Engines::PitchLines::Lines table[] = {
        {0x41a162, 0x48bd2e, -121, -121, 121, 1369},
        {0x49b9, 0x1fffffc028, -48989, -48989, 48989, 19},
        {0x42828f, 0x428291, 1, 0, 1, 3},
        {0x426903, 0x62ff, -68528, -68528, 8741, 21},
    };
    std::vector<u8> moved(AliasedWorld::kBytes);
    std::vector<u8> walked(AliasedWorld::kBytes);
    for (std::size_t round = 0; round < std::size(table) + 2000; ++round) {
        Tegra::Engines::PitchLines::Lines lines{};
        const u64 lengths[] = {0, 1, 1 + pick(8), 1 + pick(64), 1 + pick(600), 4095 + pick(3), 1 + pick(70000)};
        lines.length = lengths[pick(std::size(lengths))];
        lines.count = pick(5) == 0 ? 100 + pick(2000) : pick(40);
        if (lines.count * lines.length > (u64{1} << 24)) {
            lines.count = 1 + pick(8);
        }
        lines.out = address();
        // Half the sources start just beside the destination.
        lines.in = pick(2) == 0 ? address() : lines.out + pick(2 * lines.length + 2) - lines.length - 1;
        lines.in &= (u64{1} << 40) - 1;
        lines.pitch_out = pitch(lines.length);
        lines.pitch_in = pick(3) == 0 ? lines.pitch_out : pitch(lines.length);
        if (round < std::size(table)) {
            lines = table[round];
        }
        SCOPED_TRACE(Describe(lines));
        world.Restore(start);
        Tegra::Engines::PitchLines::Copy(*world.gmmu, lines);
        world.Memory(moved);
        world.Restore(start);
        WalkEveryLine(*world.gmmu, lines);
        world.Memory(walked);
        ASSERT_TRUE(moved == walked) << "first difference at " << std::hex
                                     << (std::mismatch(moved.begin(), moved.end(), walked.begin()).first -
                                         moved.begin());
    }
    EXPECT_TRUE(LogCapture::Take().empty());
}

// The fuzzer's slow shape: 2^27 lines of 1 KiB onto one destination line.
// The last line alone is seen, unless it reads what earlier lines wrote; a
// line copied onto itself shifted by a byte settles, so 2^27 such lines
// leave what 2,048 do.
TEST(CopyEngine, LinesOntoOneLineMoveOnlyWhatIsSeen) {
    using Tegra::Engines::PitchLines::Lines;
    constexpr u64 kLines = u64{1} << 27; // x 1 KiB: the whole 128 GiB space
    struct Case {
        const char* name;
        Lines lines;
        u64 settled_lines; // the last lines, walked alone, leave the same bytes
    };
    const Case cases[] = {
        // Sources walking down 16 bytes a line through the destination to kRegionA.
        {"sources passing over the destination", {kRegionA + (kLines - 1) * 16, kRegionC, -16, 0, 1024, kLines}, 1},
        // The last lines' sources run into the destination.
        // From line 2^27 - 812 on the sources, walking down to 600 bytes
        // below the destination, read it.
        {"the last sources reading it", {kRegionC - 600 + (kLines - 1) * 2, kRegionC, -2, 0, 1024, kLines}, 813},
        {"one line shifted onto itself", {kRegionC + 1, kRegionC, 0, 0, 1024, kLines}, 2048},
        {"shifted the other way", {kRegionC - 3, kRegionC, 0, 0, 1024, kLines}, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CopyWorld world(CommandFixture::Renderer::Null);
        const std::vector<u8> start = world.Fill(CommandFixture::kGpuBase, 0x80000, 31);
        Tegra::Engines::PitchLines::Copy(*world.gmmu, c.lines);
        const std::vector<u8> moved = world.ReadBytes(CommandFixture::kGpuBase, 0x80000);
        world.gmmu->WriteBlockUnsafe(CommandFixture::kGpuBase, start.data(), start.size());
        Lines reference = c.lines;
        reference.in += static_cast<u64>(static_cast<s64>(c.lines.count - c.settled_lines) * c.lines.pitch_in);
        reference.count = c.settled_lines;
        WalkEveryLine(*world.gmmu, reference);
        EXPECT_EQ(moved, world.ReadBytes(CommandFixture::kGpuBase, 0x80000));
        EXPECT_TRUE(LogCapture::Take().empty());
    }
}

// Lines the walk would still have to move one by one, past the bound of
// work, are reported and skipped: 2^19 - 1 lines of 256 KiB onto one line,
// each source a byte further and every one from the second on reading
// what earlier lines wrote. The same shape with 16 lines runs.
TEST(CopyEngine, PitchLinesPastTheWorkBoundAreSkipped) {
    constexpr u64 kLength = 0x40000;
    for (const u64 count : {u64{16}, (u64{1} << 19) - 1}) {
        SCOPED_TRACE(count);
        CopyWorld world(CommandFixture::Renderer::Null);
        const std::vector<u8> start = world.Fill(CommandFixture::kGpuBase, 0x80000, 32);
        const Tegra::Engines::PitchLines::Lines lines{CommandFixture::kGpuBase - kLength, CommandFixture::kGpuBase, 1,
                                                      0, kLength, count};
        Tegra::Engines::PitchLines::Copy(*world.gmmu, lines);
        const bool skipped = count > 16;
        const Strings logged = LogCapture::Take();
        EXPECT_EQ(logged.size(), skipped ? 1U : 0U);
        if (skipped) {
            EXPECT_NE(logged[0].find("copy skipped"), std::string::npos) << logged[0];
            EXPECT_EQ(world.ReadBytes(CommandFixture::kGpuBase, 0x80000), start);
        } else {
            const std::vector<u8> moved = world.ReadBytes(CommandFixture::kGpuBase, 0x80000);
            world.gmmu->WriteBlockUnsafe(CommandFixture::kGpuBase, start.data(), start.size());
            WalkEveryLine(*world.gmmu, lines);
            EXPECT_EQ(moved, world.ReadBytes(CommandFixture::kGpuBase, 0x80000));
        }
    }
}

TEST(CopyEngine, ConstantFillsWriteComponentSizeTimesLineBytes) {
    struct Case {
        u32 component_size_minus_one;
        u32 bytes;
        bool clear;
    };
    for (const Case c : {Case{3, 32, true}, Case{1, 16, false}, Case{0, 8, false}}) {
        SCOPED_TRACE(c.bytes);
        CopyWorld world;
        const std::vector<u8> before = world.Fill(kRegionA, 64, 15);
        Copy copy;
        copy.out = kRegionA;
        copy.length = 8;
        copy.remap_const_a = 0x44332211;
        copy.remap_components = 4 | c.component_size_minus_one << 16;
        copy.launch = kRemap;
        world.Run(CopyWords(copy));
        const std::vector<u8> after = world.ReadBytes(kRegionA, 64);
        for (u32 i = 0; i < 64; ++i) {
            ASSERT_EQ(after[i], i < c.bytes ? 0x11 + 0x11 * (i % 4) : before[i]) << i;
        }
        EXPECT_EQ(world.Calls(), c.clear ? Strings{fmt::format("BufferClear {:#x} 0x8 0x44332211", kRegionA)}
                                         : Strings{});
    }
}

TEST(CopyEngine, SemaphoreModesReleaseOrReport) {
    struct Case {
        u32 mode;
        Strings calls;
        bool reported;
    };
    const u64 semaphore = kRegionA + 0x100;
    const Case cases[] = {
        {0, {}, false},
        {1, {fmt::format("Query {:#x} flags 2 payload 77", semaphore)}, false},
        {2, {fmt::format("Query {:#x} flags 3 payload 77", semaphore)}, false},
        {3, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CopyWorld world;
        Copy copy;
        copy.in = copy.out = kRegionB;
        copy.launch = c.mode << 3 | kMultiLine | kSrcPitch | kDstPitch; // no lines
        copy.lines = 0;
        world.Run(Words{}.Inc(kDma, 0x90, {static_cast<u32>(semaphore >> 32), static_cast<u32>(semaphore), 77}));
        world.Run(CopyWords(copy));
        EXPECT_EQ(world.Calls(), c.calls);
        const Strings logged = LogCapture::Take();
        EXPECT_EQ(logged.size(), c.reported ? 1U : 0U);
        if (c.reported) {
            EXPECT_TRUE(logged[0].ends_with("assert Unknown semaphore type: 3")) << logged[0];
        }
    }
}

TEST(CopyEngine, RegistersPastTheFileAreRefusedAndDeferredWritesDoNotLaunch) {
    CopyWorld world;
    world.Run(Words{}.Inc(kDma, 0x7FF, {5}).Inc(kDma, 0x800, {6}));
    MaxwellDMA& engine = *world.Payload().maxwell_dma;
    engine.ConsumeSinkImpl(world.system); // neither method runs at once
    EXPECT_EQ(engine.Reg(0x7FF), 5U);
    const Strings logged = LogCapture::Take();
    ASSERT_EQ(logged.size(), 1U);
    EXPECT_TRUE(logged[0].ends_with("assert Invalid MaxwellDMA register")) << logged[0];
    // A deferred launch is stored only; a deferred pair past the file dropped.
    engine.method_sink = {{0x90, 0}, {0x91, 0x1000}, {0xC0, 1U << 3}, {0x900, 1}};
    engine.ConsumeSinkImpl(world.system);
    EXPECT_EQ(engine.Reg(0xC0), 1U << 3);
    EXPECT_TRUE(world.Calls().empty());
    EXPECT_EQ(LogCapture::Take().size(), 1U);
}

TEST(CopyEngine, CopiesLargerThanFourGibibytesAreReported) {
    CopyWorld world;
    const std::vector<u8> before = world.Fill(kRegionB, 0x1000, 16);
    Copy copy;
    copy.in = kRegionA;
    copy.out = kRegionB;
    copy.length = 64;
    copy.src = {0, 0, 256, 8};
    copy.launch = kMultiLine | kDstPitch;
    copy.pitch_out = 0x10000;
    copy.lines = 0x10000; // 2^32 bytes: one past the limit
    world.Run(CopyWords(copy));
    EXPECT_EQ(world.ReadBytes(kRegionB, 0x1000), before);
    const Strings logged = LogCapture::Take();
    ASSERT_EQ(logged.size(), 1U);
    EXPECT_NE(logged[0].find("pitch destination of 4294967296 bytes is larger than 4 GiB"), std::string::npos)
        << logged[0];
}

TEST(CopyEngine, WithTheNullRendererBufferCopiesWriteNothingAndSurfaceCopiesRun) {
    CopyWorld world(CommandFixture::Renderer::Null);
    const std::vector<u8> source = world.Fill(kRegionA, 0x1000, 17);
    const std::vector<u8> before = world.Fill(kRegionB, 0x1000, 18);
    Copy copy;
    copy.in = kRegionA;
    copy.out = kRegionB;
    copy.length = 64;
    world.Run(CopyWords(copy)); // both pages of one kind
    EXPECT_EQ(world.ReadBytes(kRegionB, 0x1000), before);
    copy.lines = 2;
    copy.pitch_out = 64;
    copy.src = {0, 0, 64, 8};
    copy.launch = kMultiLine | kDstPitch;
    world.Run(CopyWords(copy));
    std::vector<u8> expected = before;
    for (u32 i = 0; i < 128; ++i) {
        expected[i] = source[GobReference::InGob(i % 64, i / 64)];
    }
    EXPECT_EQ(world.ReadBytes(kRegionB, 0x1000), expected);
}

} // namespace CopyEngineTest
