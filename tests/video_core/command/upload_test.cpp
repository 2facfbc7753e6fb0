// Inline-to-memory uploads through the inline engine: staged and bulk data,
// pitch lines through the rasterizer, block-linear destinations against two
// oracles (the swizzle function and a per-byte GOB formula written here),
// register range checks and uploads whose data falls short (against the
// whole-padding, whole-surface writes they replaced) and their bounds.
#include <numeric>
#include <random>

#include <gtest/gtest.h>

#include "command_fixture.h"
#include "log_capture.h"
#include "video_core/engines/engine_upload.h"
#include "video_core/textures/decoders.h"

namespace {

using namespace CommandFixture;
using Strings = std::vector<std::string>;

// Uploads are driven at two levels here and checked by what reaches memory or the rasterizer. The
// first tests push register writes, an exec word and data through a World, so the words take the
// channel's path to its inline engine. The later ones set the registers of an UploadWorld by hand
// and feed its upload state directly, with a rasterizer that writes pitch data into guest memory.
// In both, registers come first, then the exec, then the data, and the call flagged last ends the
// staged words. The log capture outlives a single World, so tests drain it before the step whose
// messages or soft asserts they count.
constexpr u64 kDest = kGpuBase + 0x20000;

// Tests build this as {line_length, line_count, address} and set the rest by name, so the first
// three fields must keep their order. Widths, x and line lengths are in bytes. The defaults suit a
// single line or a pitch upload; a block-linear one also needs width and height.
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
        // The second Inc fills consecutive registers from 0x60, so the position in the list picks
        // the register: address high and low land in 0x62 and 0x63, x and y in 0x6A and 0x6B. The
        // exec at 0x6C has to come after them because it starts the upload that they describe;
        // data for 0x6D is appended by the caller.
        return Words{}
            .Inc(0, 0x0, {0xA140})
            .Inc(0, 0x60, {line_length, line_count, static_cast<u32>(address >> 32), static_cast<u32>(address), pitch,
                           block_size, width, height, depth, 0, x, y})
            .Imm(0, 0x6C, linear ? 1 : 0);
    }
};

// In memory the bytes count up from the seed: seed 0 gives 00 01 02 03, 04 05 06 07, and seed 1
// starts 01 02 03 04. Past 64 words the sums carry from one byte into the next and the plain count
// ends, which does no harm where a test compares against the same words.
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
    // Traced for x 100, y 11, width 256, block_height 1: blocks are 16 rows tall and 4 fit across,
    // so this is block 1, GOB 1 in it, at column 36 and row 3 of that GOB. The offset is 1 * 1024
    // + 1 * 512 + 340 = 1876.
    const u32 block_rows = 8U << block_height;
    // A block is one GOB wide, and a partly used column still takes a whole one: width 100 gives
    // 2.
    const u32 blocks_x = (width + 63) / 64;
    const u64 block = u64{y / block_rows} * blocks_x + x / 64;
    const u32 gob_in_block = (y % block_rows) / 8;
    const u32 gx = x % 64;
    const u32 gy = y % 8;
    // Inside a GOB the 32-byte halves lie 256 bytes apart, pairs of rows 64, 16-byte columns 32
    // and the odd row of a pair 16. Column 36, row 3 gives 256 + 64 + 0 + 16 + 4 = 340.
    const u32 in_gob = (gx / 32) * 256 + (gy / 2) * 64 + ((gx % 32) / 16) * 32 + (gy % 2) * 16 + gx % 16;
    return block * (512U << block_height) + gob_in_block * 512U + in_gob;
}

TEST(Upload, StagedWordsWriteOnlyTheUploadsBytes) {
    World world;
    world.Run(Upload{6, 1, kDest}.Open(true));
    auto& engine = world.Payload().engine_inline;
    // This word is not flagged last, so it must stay staged and produce no rasterizer call.
    engine.CallMethod(world.system, 0x6D, 0x44332211, false);
    EXPECT_TRUE(world.rasterizer->Take().empty());
    engine.CallMethod(world.system, 0x6D, 0x88776655, true);
    // Eight bytes are staged by now but the upload is 6 x 1, so 77 and 88 must not be written.
    EXPECT_EQ(world.rasterizer->Take(), (Strings{fmt::format("Inline {:#x} 0x6 112233445566", kDest)}));
    EXPECT_EQ(LogCapture::SoftAssertCount(), 0);
}

// Sixteen words sent by one NonInc must become a single 64-byte write, not one write for each
// word. The call's text is checked up to its first four bytes and inline_sizes confirms the
// length.
TEST(Upload, ARunOfDataWordsWritesOnce) {
    World world;
    world.Run(Upload{64, 1, kDest}.Open(true).NonInc(0, 0x6D, Pattern(16, 0)));
    const Strings calls = world.rasterizer->Take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].starts_with(fmt::format("Inline {:#x} 0x40 00010203", kDest))) << calls[0];
    EXPECT_EQ(world.rasterizer->inline_sizes, (std::vector<std::size_t>{64}));
}

// The 24 bytes are cut into lines of 8, one call each, and the destination advances by the pitch
// of 256, not by the line length.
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

// The swizzle function takes x, width and line length in elements, so the element size has to
// divide all three. In the second case 4-byte elements turn 4, 256 and 12 into 1, 64 and 3.
struct BlockCase {
    u32 x;
    u32 width;
    u32 line_length;
    u32 line_count;
    u32 y;
    u32 element; // the element size the engine picks
};

TEST(Upload, BlockLinearUploadsMatchTheSwizzleAndTheGobLayout) {
    // The first case runs from byte 32 to 95 and so crosses a GOB column at 64. The second starts
    // at row 9, in the lower GOB of a 16-row block. The third has odd sizes and a width that ends
    // inside a GOB.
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
        // The block height sits in bits 4 and up of block_size, as a power of two of GOBs.
        upload.block_size = kBlockHeight << 4;
        upload.width = test.width;
        upload.height = kHeight;
        upload.x = test.x;
        upload.y = test.y;
        // Rounded up to whole words: 7 x 2 = 14 bytes need 4 words, and the last two bytes are
        // beyond the upload and must not land.
        const std::vector<u32> words = Pattern((test.line_length * test.line_count + 3) / 4, 1);
        world.Run(upload.Open(false).NonInc(0, 0x6D, words));

        // With one byte per element this is the size of the whole surface. Comparing all of it,
        // with untouched bytes expected to be zero, also catches writes outside the rectangle.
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
        // The same bytes go through the swizzle in elements of the size the engine should pick,
        // with line_length as the distance between input lines.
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
    // 0x7E is still inside the register file and keeps its value; 0x7F is the first one past it.
    EXPECT_EQ(world.Payload().engine_inline.Reg(0x7E), 1u);
    // Taking the log here also means that the count below covers just the direct call, which must
    // report the bad register as the deferred write did.
    const Strings log = LogCapture::Take();
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.back().ends_with(": assert Invalid KeplerMemory register, increase the size of the Regs structure"))
        << log.back();
    world.Payload().engine_inline.CallMethod(world.system, 0x7F, 3, true);
    EXPECT_EQ(LogCapture::SoftAssertCount(), 1);
}

TEST(Upload, AShortLastCallCompletesItsLineWithZerosNotAnEarlierUploadsBytes) {
    World world;
    // Leaves sixteen nonzero bytes behind, so stale data in the next upload's line would show up
    // as bbbbbbbb.
    world.Run(Upload{8, 2, kDest}.Open(true).NonInc(0, 0x6D, {0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC, 0xDDDDDDDD}));
    world.rasterizer->Take();
    LogCapture::Take();
    world.Run(Upload{8, 2, kDest}.Open(true));
    world.Payload().engine_inline.CallMethod(world.system, 0x6D, 0x11111111, true);
    // The line it reaches, completed with zeros; the line it lacks, not written.
    EXPECT_EQ(world.rasterizer->Take(), (Strings{fmt::format("Inline {:#x} 0x8 1111111100000000", kDest)}));
    EXPECT_EQ(LogCapture::SoftAssertCount(), 1);
}

// 0x10000 lines of 0x10000 bytes make 4 GiB, a product that wraps to 0 in 32 bits, while only 64
// and then 4 bytes of data arrive. Both uploads must be reported as short and stay within what
// they were given.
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
            // Each short upload completes the one line it reaches, so two writes of a full line
            // appear and nothing for the other lines.
            EXPECT_EQ(world.rasterizer->inline_sizes, (std::vector<std::size_t>{0x10000, 0x10000}));
        } else {
            // The first row of the surface holds the start of the last upload.
            EXPECT_EQ(world.ReadBytes(kDest, 4), (std::vector<u8>{0x78, 0x56, 0x34, 0x12}));
        }
    }
}

// ---- The engine against the writes it replaced ----

namespace UploadEngine = Tegra::Engines::Upload;

constexpr u64 kSurface = kGpuBase + 0x1000;
// The tests compare this whole region, so a surface and its address offset must fit in it.
constexpr std::size_t kSurfaceRegion = 0x10000;

// Pitch uploads written into guest memory, each call's size kept.
struct WritingRasterizer : CommandRasterizer {
    explicit WritingRasterizer(Tegra::MemoryManager& gmmu_) : gmmu{gmmu_} {}
    void AccelerateInlineToMemory(u64 address, std::size_t size, std::span<const u8> data) override {
        EXPECT_EQ(size, data.size());
        // Storing the bytes lets pitch uploads be compared through guest memory in the same way as
        // block-linear ones.
        gmmu.WriteBlockUnsafe(address, data.data(), data.size());
        sizes.push_back(size);
    }
    Tegra::MemoryManager& gmmu;
    std::vector<std::size_t> sizes;
};

// The upload as it was written before: the data completed with zeros to
// whole lines, block-linear lines swizzled into a copy of the whole surface.
void WriteUploadWhole(std::vector<u8>& region, const UploadEngine::Registers& regs, bool linear, std::vector<u8> data) {
    // Kept in 64 bits so that the products below cannot wrap.
    const u64 line_length = regs.line_length_in;
    u64 lines = regs.line_count;
    // A partly filled line counts as a line: 14 bytes for 3 lines of 10 give 2 lines and 20 bytes,
    // and the third is not written. Surplus data leaves the count alone and is ignored.
    if (data.size() < line_length * lines) {
        lines = (data.size() + line_length - 1) / line_length;
        data.resize(lines * line_length, 0);
    }
    const u64 base = regs.dest.Address() - kSurface;
    if (linear) {
        // Lines are copied in ascending order, so where the pitch is smaller than the line, later
        // lines overwrite the tails of earlier ones.
        for (u64 line = 0; line < lines; ++line) {
            std::copy_n(data.begin() + line * line_length, line_length,
                        region.begin() + base + line * regs.dest.pitch);
        }
        return;
    }
    // Finds the largest element, up to 16 bytes, that divides width, line length, x and address. A
    // width of 200 is 8 x 25 and limits the shift to 3. Zero is a multiple of any size and sets no
    // limit.
    u32 shift = 4;
    for (const u32 value : {regs.dest.width, regs.line_length_in, regs.dest.x, regs.dest.address_low}) {
        shift = value == 0 ? shift : std::min<u32>(shift, std::countr_zero(value));
    }
    const u32 size = Tegra::Texture::CalculateSize(true, 1U << shift, regs.dest.width >> shift, regs.dest.height,
                                                   regs.dest.depth, regs.dest.BlockHeight(),
                                                   regs.dest.BlockDepth());
    // Swizzles straight into the expected region, so bytes between the upload's lines keep their
    // earlier contents. The caller has to make sure that base plus size stays inside the region.
    Tegra::Texture::SwizzleSubrect(std::span(region).subspan(base, size), data, 1U << shift,
                                   regs.dest.width >> shift, regs.dest.height, regs.dest.depth,
                                   regs.dest.x >> shift, regs.dest.y, regs.line_length_in >> shift,
                                   static_cast<u32>(lines), regs.dest.BlockHeight(), regs.dest.BlockDepth(),
                                   regs.line_length_in);
}

struct UploadWorld : World {
    // The state reads regs at each upload, so tests change regs and then call Send. It is declared
    // after regs and writer and is therefore destroyed before them.
    UploadWorld() : writer{*gmmu}, state{*gmmu, regs} { state.BindRasterizer(&writer); }
    // Sends the data as single words (staged up to the upload's size) or
    // as one run (taken whole).
    void Send(bool linear, const std::vector<u8>& data, bool as_run) {
        // Rounded up to whole words with a zero tail: 5 bytes become 2 words, the second with
        // three zero bytes.
        std::vector<u32> words((data.size() + 3) / 4);
        std::memcpy(words.data(), data.data(), data.size());
        state.ProcessExec(linear);
        if (as_run) {
            state.ProcessData(words.data(), words.size());
            return;
        }
        for (std::size_t i = 0; i < words.size(); ++i) {
            state.ProcessData(words[i], i + 1 == words.size());
        }
    }
    UploadEngine::Registers regs{};
    WritingRasterizer writer;
    UploadEngine::State state;
};

TEST(InlineUpload, ShortDataWritesWhatTheWholePaddingAndWholeSurfaceDid) {
    UploadWorld world;
    // The fixed seed repeats the same random sequence on each run.
    std::mt19937 random(126);
    const auto pick = [&](u32 low, u32 high) { return std::uniform_int_distribution<u32>(low, high)(random); };
    std::vector<u8> region(kSurfaceRegion);
    int block_linear_cases = 0;
    for (int round = 0; round < 1000; ++round) {
        UploadEngine::Registers& regs = world.regs;
        // One round in three is linear and, further down, every other round sends a run, so each
        // pairing of the two comes up within six rounds.
        const bool linear = round % 3 == 0;
        // A quarter of the rounds use multiples of 16, which gives large elements a chance;
        // arbitrary lengths would mostly force small ones.
        regs.line_length_in = pick(1, 4) == 1 ? pick(1, 8) * 16 : pick(1, 96);
        regs.line_count = pick(1, 12);
        const u64 address = kSurface + (pick(0, 1) ? pick(0, 16) : 0);
        regs.dest.address_high = static_cast<u32>(address >> 32);
        regs.dest.address_low = static_cast<u32>(address);
        regs.dest.pitch = pick(0, 128);
        // Mostly blocks the swizzle takes, sometimes taller or deeper ones.
        const u32 block_height = pick(1, 10) == 1 ? pick(6, 7) : pick(0, 3);
        const u32 block_depth = pick(1, 10) == 1 ? 6 : pick(0, 2);
        regs.dest.block_size = block_height << 4 | block_depth << 8;
        regs.dest.width = pick(1, 4) == 1 ? pick(1, 3) * 64 : pick(1, 200);
        regs.dest.height = pick(1, 40);
        regs.dest.depth = pick(0, 4);
        // Now and then x goes up to three times the width, and y may pass the last row, so lines
        // that leave the surface are covered too.
        regs.dest.x = pick(1, 4) == 1 ? pick(0, regs.dest.width * 3) : pick(0, regs.dest.width);
        regs.dest.y = pick(0, regs.dest.height + 1);
        const u64 upload = u64{regs.line_length_in} * regs.line_count;
        const u64 surface = Tegra::Texture::CalculateSize(true, 1, regs.dest.width, regs.dest.height,
                                                          regs.dest.depth, block_height, block_depth);
        // The 64 spare bytes cover the address offset of up to 16. Larger surfaces would not fit
        // the compared region.
        if (!linear && surface + 64 > kSurfaceRegion) {
            continue;
        }
        if (!linear) {
            ++block_linear_cases;
        }
        // Short most of the time, the last line partial; sometimes whole or
        // longer.
        std::vector<u8> data(pick(0, 3) == 0 ? upload + pick(0, 8) : pick(1, static_cast<u32>(upload)));
        std::ranges::generate(data, [&] { return static_cast<u8>(random()); });
        // Memory and the expected region start out equal, with a count that begins at the round
        // number, so stray writes and leftovers of the previous round show.
        std::iota(region.begin(), region.end(), static_cast<u8>(round));
        world.gmmu->WriteBlockUnsafe(kSurface, region.data(), region.size());
        const bool as_run = round % 2 == 0;
        world.Send(linear, data, as_run);
        // Staged words stop at the upload's size; a run is taken whole.
        if (!as_run) {
            // With 29 bytes for an upload of 30, eight words carry 32 bytes and staging keeps 30,
            // the last of them a zero. As a run, all 32 count.
            data.resize(std::min<u64>((data.size() + 3) & ~std::size_t{3}, upload));
        } else {
            data.resize((data.size() + 3) & ~std::size_t{3}, 0);
        }
        WriteUploadWhole(region, regs, linear, data);
        ASSERT_EQ(world.ReadBytes(kSurface, region.size()), region)
            << "round " << round << (linear ? " linear" : " block-linear") << " line " << regs.line_length_in
            << " x " << regs.line_count << " data " << data.size() << " surface " << regs.dest.width << " x "
            << regs.dest.height << " x " << regs.dest.depth << " at " << regs.dest.x << ", " << regs.dest.y
            << " blocks " << block_height << ", " << block_depth;
        for (const std::size_t size : world.writer.sizes) {
            ASSERT_LE(size, 0x10000u);
        }
        world.writer.sizes.clear();
    }
    // Of the 1000 rounds 666 are block-linear, so this fails if the size check above skips more
    // than 165 of them.
    EXPECT_GT(block_linear_cases, 500);
    LogCapture::Take();
}

TEST(InlineUpload, APartialPitchLineIsCompletedWithZerosInPieces) {
    UploadWorld world;
    // Four bytes of data leave 0x30004 zeros to write in the line, which take three pieces of
    // 0x10000 and one of 4.
    world.regs.line_length_in = 0x30008;
    world.regs.line_count = 2;
    // address_high stays 0, so kSurface has to fit in 32 bits.
    world.regs.dest.address_low = static_cast<u32>(kSurface);
    // The 8 bytes after the line stay 0xFF only if the second line, for which there is no data, is
    // not written.
    const std::vector<u8> ones(world.regs.line_length_in + 8, 0xFF);
    world.gmmu->WriteBlockUnsafe(kSurface, ones.data(), ones.size());
    world.Send(true, std::vector<u8>(4, 0xAB), false);
    EXPECT_EQ(world.writer.sizes, (std::vector<std::size_t>{4, 0x10000, 0x10000, 0x10000, 4}));
    std::vector<u8> expected(world.regs.line_length_in, 0);
    std::fill_n(expected.begin(), 4, 0xAB);
    expected.insert(expected.end(), 8, 0xFF);
    EXPECT_EQ(world.ReadBytes(kSurface, expected.size()), expected);
    LogCapture::Take();
}

// A block-linear upload rewrites at most kMaxScopeBytes of the surface:
// the rows of blocks its lines reach, or the whole surface where they go
// past its first slice or its blocks are beyond what the swizzle takes.
TEST(InlineUpload, BlockLinearScopeIsBounded) {
    // 4096 x 65536 bytes is 256 MiB, the largest scope expected to be written. One more row starts
    // another row of GOBs, 32 KiB more; 64 more bytes of width add a GOB column of 4 MiB.
    struct Case {
        const char* name;
        u32 width;
        u32 height;
        u32 block_height;
        u32 line_length;
        bool written;
    };
    // A line of 1 GiB given 16 bytes reaches every GOB column of a surface
    // 4096 bytes wide: its scope is the surface.
    const Case cases[] = {
        {"lines' scope at the bound", 4096, 65536, 0, 1U << 30, true},
        {"lines' scope past the bound", 4096, 65537, 0, 1U << 30, false},
        {"whole surface at the bound", 4096, 65536, 6, 64, true},
        {"whole surface past the bound", 4096 + 64, 65536, 6, 64, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UploadWorld world;
        world.regs.line_length_in = c.line_length;
        world.regs.line_count = 1;
        world.regs.dest.address_low = static_cast<u32>(kSurface);
        world.regs.dest.block_size = c.block_height << 4;
        world.regs.dest.width = c.width;
        world.regs.dest.height = c.height;
        world.regs.dest.depth = 1;
        // Ones make a written zero distinguishable from a byte left alone.
        const std::vector<u8> ones(48, 0xFF);
        world.gmmu->WriteBlockUnsafe(kSurface, ones.data(), ones.size());
        LogCapture::Take();
        std::vector<u8> data(16);
        std::iota(data.begin(), data.end(), u8{1});
        world.Send(false, data, true);
        // Bytes 16-31 hold row 1, 32-47 the line's bytes 16-31 (zeros).
        std::vector<u8> expected = c.written ? data : std::vector<u8>(16, 0xFF);
        expected.insert(expected.end(), 16, 0xFF);
        expected.insert(expected.end(), 16, c.written ? 0 : 0xFF);
        EXPECT_EQ(world.ReadBytes(kSurface, 48), expected);
        bool skipped = false;
        for (const auto& line : LogCapture::Take()) {
            skipped |= line.find("upload skipped") != std::string::npos;
        }
        // A skipped upload must say so in the log, and one that was written must not.
        EXPECT_EQ(skipped, !c.written);
    }
}

} // namespace
