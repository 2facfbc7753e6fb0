// The block-linear swizzle against its definition, written out again here
// byte by byte: every element size from 1 to 16 bytes, every block height
// and depth from 0 to 5 and every stride alignment from 0 to 6, for whole
// images in both directions and for rectangles placed across GOB columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <span>
#include <vector>

#include "video_core/textures/decoders.h"

namespace {

using namespace Tegra::Texture;

// Byte offset of byte x of row y of slice z, from the layout's definition.
size_t ReferenceOffset(u32 x, u32 y, u32 z, u32 stride, u32 height, u32 block_height, u32 block_depth) {
    const u32 gobs_in_x = (stride + 63) / 64;
    const u32 block_size = gobs_in_x << (9 + block_height + block_depth);
    const u32 block_rows = 8u << block_height;
    const u32 slice_size = (height + block_rows - 1) / block_rows * block_size;
    const u32 offset_z = (z >> block_depth) * slice_size + ((z & ((1u << block_depth) - 1)) << (9 + block_height));
    const u32 block_y = y >> 3;
    const u32 offset_y = (block_y >> block_height) * block_size + ((block_y & ((1u << block_height) - 1)) << 9);
    const u32 offset_x = (x >> 6) << (9 + block_height + block_depth);
    u32 in_gob = 0;
    for (u32 bit = 0; bit < 6; ++bit) {
        const u32 x_positions[] = {0, 1, 2, 3, 5, 8};
        in_gob |= ((x >> bit) & 1) << x_positions[bit];
    }
    for (u32 bit = 0; bit < 3; ++bit) {
        const u32 y_positions[] = {4, 6, 7};
        in_gob |= ((y >> bit) & 1) << y_positions[bit];
    }
    return size_t{offset_z} + offset_y + offset_x + in_gob;
}

u8 PatternByte(size_t index) {
    return static_cast<u8>(index * 131 + (index >> 8) + 1);
}

struct Shape {
    u32 bpp, width, height, depth, block_height, block_depth, stride_alignment;

    u32 Pitch() const { return bpp * width; }
    u32 Stride() const {
        const u32 alignment = 1u << stride_alignment;
        return (width + alignment - 1) / alignment * alignment * bpp;
    }
    size_t TiledSize() const {
        return CalculateSize(true, 1, Stride(), height, depth, block_height, block_depth);
    }
};

// Unswizzling reads each byte from its defined offset; swizzling writes it
// there and leaves every other byte of the surface untouched.
// A patterned surface of the given size (one pattern, made once).
std::span<const u8> PatternedSurface(size_t size) {
    static std::vector<u8> pattern;
    if (pattern.size() < size) {
        pattern.resize(size);
        for (size_t i = 0; i < size; ++i) {
            pattern[i] = PatternByte(i);
        }
    }
    return std::span<const u8>(pattern).first(size);
}

void CheckWholeImage(const Shape& s) {
    const std::span<const u8> tiled = PatternedSurface(s.TiledSize());
    const size_t linear_size = size_t{s.Pitch()} * s.height * s.depth;
    std::vector<u8> linear(linear_size);
    UnswizzleTexture(linear, tiled, s.bpp, s.width, s.height, s.depth, s.block_height, s.block_depth,
                     s.stride_alignment);
    // The swizzled surface must hold each byte at its offset and 0xEE
    // everywhere else: check the bytes, put 0xEE back, then check the rest.
    static std::vector<u8> swizzled;
    swizzled.assign(tiled.size(), 0xEE);
    SwizzleTexture(swizzled, linear, s.bpp, s.width, s.height, s.depth, s.block_height, s.block_depth,
                   s.stride_alignment);
    size_t index = 0;
    for (u32 z = 0; z < s.depth; ++z) {
        for (u32 y = 0; y < s.height; ++y) {
            for (u32 x = 0; x < s.Pitch(); ++x, ++index) {
                const size_t at = ReferenceOffset(x, y, z, s.Stride(), s.height, s.block_height, s.block_depth);
                ASSERT_EQ(linear[index], tiled[at]) << "unswizzled byte " << x << "," << y << "," << z;
                ASSERT_EQ(swizzled[at], linear[index]) << "swizzled byte " << x << "," << y << "," << z;
                swizzled[at] = 0xEE;
            }
        }
    }
    ASSERT_EQ(std::count(swizzled.begin(), swizzled.end(), u8{0xEE}), static_cast<std::ptrdiff_t>(swizzled.size()));
}

TEST(SwizzleBruteForce, WholeImages) {
    for (u32 bpp = 1; bpp <= 16; ++bpp) {
        for (u32 block_height = 0; block_height <= 5; ++block_height) {
            for (u32 block_depth = 0; block_depth <= 5; ++block_depth) {
                for (u32 stride_alignment = 0; stride_alignment <= 6; ++stride_alignment) {
                    // Rows of more than one GOB, a partial block in height
                    // and a partial block in depth.
                    const Shape shape{bpp, 70 / bpp + 3, 11, 3, block_height, block_depth, stride_alignment};
                    SCOPED_TRACE(testing::Message() << "bpp " << bpp << " block " << block_height << ","
                                                    << block_depth << " alignment " << stride_alignment);
                    CheckWholeImage(shape);
                    if (HasFatalFailure()) {
                        return;
                    }
                }
            }
        }
    }
}

// Every element of the rectangle lands as one run at the defined offset of
// its first byte, for origins on and off GOB columns.
TEST(SwizzleBruteForce, Rectangles) {
    for (u32 bpp : {1u, 2u, 3u, 4u, 6u, 8u, 12u, 16u}) {
        for (u32 block_height = 0; block_height <= 5; ++block_height) {
            for (u32 block_depth = 0; block_depth <= 5; ++block_depth) {
                const u32 width = 150 / bpp + 5;
                const u32 height = 13;
                const u32 depth = 2;
                const u32 origin_x = (bpp * 7) % width;
                const u32 extent = width - origin_x;
                const u32 pitch = extent * bpp + 3;
                SCOPED_TRACE(testing::Message() << "bpp " << bpp << " block " << block_height << "," << block_depth);
                const u32 stride = width * bpp;
                std::vector<u8> surface(CalculateSize(true, bpp, width, height, depth, block_height, block_depth),
                                        0xEE);
                std::vector<u8> expected = surface;
                std::vector<u8> rect(size_t{pitch} * height * depth);
                for (size_t i = 0; i < rect.size(); ++i) {
                    rect[i] = PatternByte(i);
                }
                // From row 2, continuing into the next slice.
                const u32 lines = height;
                SwizzleSubrect(surface, rect, bpp, width, height, depth, origin_x, 2, extent, lines, block_height,
                               block_depth, pitch);
                u32 remaining = lines;
                for (u32 z = 0; z < depth && remaining > 0; ++z) {
                    const u32 count = std::min(remaining, height - 2);
                    for (u32 line = 0; line < count; ++line) {
                        for (u32 column = 0; column < extent; ++column) {
                            const size_t at = ReferenceOffset((origin_x + column) * bpp, 2 + line, z, stride, height,
                                                              block_height, block_depth);
                            const size_t from = size_t{z} * height * pitch + size_t{line} * pitch + size_t{column} * bpp;
                            if (at + bpp <= expected.size()) {
                                std::memcpy(&expected[at], &rect[from], bpp);
                            }
                        }
                    }
                    remaining -= count;
                }
                ASSERT_TRUE(surface == expected);
                std::vector<u8> back(rect.size(), 0);
                UnswizzleSubrect(back, surface, bpp, width, height, depth, origin_x, 2, extent, lines, block_height,
                                 block_depth, pitch);
                for (u32 line = 0; line < height - 2; ++line) {
                    for (u32 column = 0; column < extent; ++column) {
                        const size_t at = ReferenceOffset((origin_x + column) * bpp, 2 + line, 0, stride, height,
                                                          block_height, block_depth);
                        ASSERT_EQ(0, std::memcmp(&back[size_t{line} * pitch + size_t{column} * bpp], &surface[at], bpp));
                    }
                }
            }
        }
    }
}

// A guest's extent and line count far past the linear side move exactly
// what the largest useful ones move (every element of that side), and
// return at once instead of walking four billion columns and lines.
TEST(SwizzleBruteForce, RectanglesPastTheLinearSideEndWithIt) {
    for (u32 bpp : {1u, 4u, 12u}) {
        const u32 width = 64 / bpp + 9;
        const u32 height = 11;
        const u32 depth = 2;
        const u32 pitch = width * bpp / 2 + 1;
        std::vector<u8> rect(size_t{pitch} * 5);
        for (size_t i = 0; i < rect.size(); ++i) {
            rect[i] = PatternByte(i);
        }
        const u32 useful_columns = static_cast<u32>(rect.size() / bpp);
        const u32 useful_lines = height * depth;
        std::vector<u8> bounded(CalculateSize(true, bpp, width, height, depth, 1, 0), 0xEE);
        std::vector<u8> huge = bounded;
        SCOPED_TRACE(testing::Message() << "bpp " << bpp);
        SwizzleSubrect(bounded, rect, bpp, width, height, depth, 1, 0, useful_columns, useful_lines, 1, 0, pitch);
        SwizzleSubrect(huge, rect, bpp, width, height, depth, 1, 0, ~0u, ~0u, 1, 0, pitch);
        EXPECT_TRUE(huge == bounded);
        std::vector<u8> back_bounded(rect.size(), 0);
        std::vector<u8> back_huge(rect.size(), 0);
        UnswizzleSubrect(back_bounded, bounded, bpp, width, height, depth, 1, 0, useful_columns, useful_lines, 1, 0,
                         pitch);
        UnswizzleSubrect(back_huge, bounded, bpp, width, height, depth, 1, 0, ~0u, ~0u, 1, 0, pitch);
        EXPECT_TRUE(back_huge == back_bounded);
    }
}

// A side of a rectangle over part of a shared memory, holding at most two
// 4 KiB pages: read on first use, written back when evicted (round robin)
// or at the end, as the copy engine's guest-page sides do.
class CachedSide final : public SubrectSide {
public:
    CachedSide(std::vector<u8>& memory_, size_t base_, size_t size_) : memory{memory_}, base{base_}, size{size_} {}
    size_t Size() const override { return size; }
    void Read(size_t offset, u8* out, size_t count) override {
        for (size_t done = 0, run = 0; done < count; done += run) {
            run = std::min(count - done, kPage - (offset + done) % kPage);
            std::memcpy(out + done, Page(offset + done, false) + (offset + done) % kPage, run);
        }
    }
    void Write(size_t offset, const u8* in, size_t count) override {
        for (size_t done = 0, run = 0; done < count; done += run) {
            run = std::min(count - done, kPage - (offset + done) % kPage);
            std::memcpy(Page(offset + done, true) + (offset + done) % kPage, in + done, run);
        }
    }
    void Finish() {
        for (Slot& slot : slots) {
            Evict(slot);
        }
    }

private:
    static constexpr size_t kPage = 4096;
    struct Slot {
        size_t index = ~size_t{0};
        bool dirty = false;
        std::array<u8, kPage> bytes{};
    };
    u8* Page(size_t offset, bool dirty) {
        const size_t index = offset / kPage;
        auto found = std::find_if(slots.begin(), slots.end(), [&](const Slot& slot) { return slot.index == index; });
        if (found == slots.end()) {
            found = slots.begin() + static_cast<std::ptrdiff_t>(next_victim);
            next_victim = (next_victim + 1) % slots.size();
            Evict(*found);
            found->index = index;
            std::memcpy(found->bytes.data(), &memory[base + index * kPage], std::min(kPage, size - index * kPage));
        }
        found->dirty |= dirty;
        return found->bytes.data();
    }
    void Evict(Slot& slot) {
        if (slot.dirty) {
            std::memcpy(&memory[base + slot.index * kPage], slot.bytes.data(),
                        std::min(kPage, size - slot.index * kPage));
            slot.dirty = false;
        }
    }

    std::vector<u8>& memory;
    size_t base;
    size_t size;
    std::array<Slot, 2> slots;
    size_t next_victim = 0;
};

// A side reading and writing the shared memory at once, as the copy
// engine's side of negative-pitch lines reads.
class DirectSide final : public SubrectSide {
public:
    DirectSide(std::vector<u8>& memory_, size_t base_, size_t size_) : memory{memory_}, base{base_}, size{size_} {}
    size_t Size() const override { return size; }
    void Read(size_t offset, u8* out, size_t count) override { std::memcpy(out, &memory[base + offset], count); }
    void Write(size_t offset, const u8* in, size_t count) override { std::memcpy(&memory[base + offset], in, count); }
    void Finish() {}

private:
    std::vector<u8>& memory;
    size_t base;
    size_t size;
};

// Rectangles between a cached block-linear side and a cached or direct
// linear side sharing memory with it (so reads see what evicted pages put
// back), or apart and told so, leave memory as moving each element in turn
// does: a read of the element, then its write, in the walk order, both
// wholly inside their sides.
TEST(SwizzleBruteForce, SidesSharingMemoryMoveAsElementByElement) {
    std::mt19937 random{126};
    const auto pick = [&](u32 bound) { return std::uniform_int_distribution<u32>{0, bound - 1}(random); };
    constexpr size_t kMemory = 96 * 1024;
    std::vector<u8> start(kMemory);
    for (u8& byte : start) {
        byte = static_cast<u8>(pick(256));
    }
    const u32 sizes[] = {1, 2, 3, 4, 6, 8, 12, 16};
    for (int round = 0; round < 1500; ++round) {
        const u32 bpp = sizes[pick(8)];
        const u32 width = 1 + pick(600 / bpp);
        const u32 height = 1 + pick(40);
        const u32 depth = 1 + pick(2);
        const u32 block_height = pick(4);
        const u32 block_depth = pick(2);
        const u32 origin_x = pick(width);
        const u32 origin_y = pick(height);
        const u32 extent = 1 + pick(width + 4);
        const u32 lines = 1 + pick(height * depth + 3);
        const u32 pitch = pick(4) == 0 ? 1 + pick(extent * bpp) : extent * bpp + pick(9);
        const bool to_linear = pick(2) == 0;
        const size_t tiled_size = CalculateSize(true, bpp, width, height, depth, block_height, block_depth);
        const size_t linear_size = std::min<size_t>(size_t{pitch} * lines, kMemory / 2);
        if (tiled_size > kMemory / 2) {
            continue;
        }
        // Often overlapping each other, half the time closely.
        const size_t tiled_base = pick(static_cast<u32>(kMemory - tiled_size));
        const size_t near = std::min<size_t>(tiled_base + pick(4096), kMemory - linear_size);
        const size_t linear_base = pick(2) == 0 ? near : pick(static_cast<u32>(kMemory - linear_size));
        SCOPED_TRACE(testing::Message() << "round " << round << " bpp " << bpp << " " << width << "x" << height
                                        << "x" << depth << " to linear " << to_linear);
        const bool direct = pick(2) == 0;
        // Sides sharing no memory may also say so.
        const bool apart = (tiled_base + tiled_size <= linear_base || linear_base + linear_size <= tiled_base) &&
                           pick(2) == 0;
        std::vector<u8> memory = start;
        {
            CachedSide tiled(memory, tiled_base, tiled_size);
            CachedSide cached(memory, linear_base, linear_size);
            DirectSide uncached(memory, linear_base, linear_size);
            SubrectSide& linear = direct ? static_cast<SubrectSide&>(uncached) : cached;
            if (to_linear) {
                UnswizzleSubrect(linear, tiled, bpp, width, height, depth, origin_x, origin_y, extent, lines,
                                 block_height, block_depth, pitch, apart);
                cached.Finish();
            } else {
                SwizzleSubrect(tiled, linear, bpp, width, height, depth, origin_x, origin_y, extent, lines,
                               block_height, block_depth, pitch, apart);
                tiled.Finish();
            }
        }
        std::vector<u8> expected = start;
        CachedSide tiled(expected, tiled_base, tiled_size);
        CachedSide cached(expected, linear_base, linear_size);
        DirectSide uncached(expected, linear_base, linear_size);
        SubrectSide& linear = direct ? static_cast<SubrectSide&>(uncached) : cached;
        SubrectSide& output = to_linear ? static_cast<SubrectSide&>(linear) : tiled;
        SubrectSide& input = to_linear ? static_cast<SubrectSide&>(tiled) : linear;
        const u32 per_slice = std::min(lines, height - origin_y);
        u32 remaining = lines;
        bool done = false;
        for (u32 z = 0; z < depth && remaining > 0 && !done; ++z) {
            const u32 count = std::min(remaining, per_slice);
            for (u32 line = 0; line < count && !done; ++line) {
                const size_t row = size_t{z} * height * pitch + size_t{line} * pitch;
                done = row >= linear_size;
                for (u32 column = 0; column < extent && !done; ++column) {
                    const size_t at = BlockLinearOffset((origin_x + column) * bpp, origin_y + line, z, width * bpp,
                                                        height, block_height, block_depth);
                    const size_t flat = row + size_t{column} * bpp;
                    const size_t to = to_linear ? flat : at;
                    const size_t from = to_linear ? at : flat;
                    if (to + bpp <= output.Size() && from + bpp <= input.Size()) {
                        u8 element[16];
                        input.Read(from, element, bpp);
                        output.Write(to, element, bpp);
                    }
                }
            }
            remaining -= count;
        }
        tiled.Finish();
        cached.Finish();
        ASSERT_TRUE(memory == expected);
    }
}

// A side of Size() bytes reading as zero and counting what is written.
class CountingSide final : public SubrectSide {
public:
    explicit CountingSide(size_t size_) : size{size_} {}
    size_t Size() const override { return size; }
    void Read(size_t, u8* out, size_t count) override { std::memset(out, 0, count); }
    void Write(size_t, const u8*, size_t count) override { written += count; }
    u64 written = 0;

private:
    size_t size;
};

// A rectangle between sides reached through calls moves kMaxSideBytes at
// most, kMaxSharedSideBytes between sides sharing memory: lines of 4096
// bytes up to the bound move whole, one line more stops the walk with the
// bound moved. (The case just inside the larger bound costs as much again
// as the one outside, so only that one runs.)
TEST(SwizzleBruteForce, SideRectanglesStopAtTheirBound) {
    constexpr u32 kWidth = 256; // 16-byte elements: 4096 bytes a row
    struct Case {
        bool apart;
        u64 bound;
        u32 lines;
    };
    constexpr u32 kShared = static_cast<u32>(SubrectSide::kMaxSharedSideBytes / 4096);
    const Case cases[] = {{false, SubrectSide::kMaxSharedSideBytes, kShared},
                          {false, SubrectSide::kMaxSharedSideBytes, kShared + 1},
                          {true, SubrectSide::kMaxSideBytes, static_cast<u32>(SubrectSide::kMaxSideBytes / 4096) + 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "apart " << c.apart << " lines " << c.lines);
        CountingSide tiled(CalculateSize(true, 16, kWidth, c.lines, 1, 0, 0));
        CountingSide linear(size_t{4096} * c.lines);
        const bool whole = c.lines * u64{4096} <= c.bound;
        EXPECT_EQ(UnswizzleSubrect(linear, tiled, 16, kWidth, c.lines, 1, 0, 0, kWidth, c.lines, 0, 0, 4096, c.apart),
                  whole);
        EXPECT_EQ(linear.written, std::min<u64>(c.bound, c.lines * u64{4096}));
    }
}

// Spans shorter than the image (sized by a caller that got it wrong) are
// never read or written past their ends (the vectors are exactly as long as
// the spans, so ASan sees any stray byte); what fits still moves.
// Block sizes past 32 GOBs (the engines' 4-bit fields allow 15) lay out as
// 32 GOBs instead of shifting offsets past 32 bits.
TEST(SwizzleBruteForce, BlocksPastThirtyTwoGobsAreThirtyTwo) {
    for (const auto [x, y, z] : {std::array<u32, 3>{0, 0, 0}, {70, 300, 40}, {1000, 9, 63}}) {
        EXPECT_EQ(Tegra::Texture::BlockLinearOffset(x, y, z, 1024, 512, 15, 15),
                  Tegra::Texture::BlockLinearOffset(x, y, z, 1024, 512, 5, 5));
    }
    std::vector<u8> rect(64 * 8, 1);
    std::vector<u8> surface(CalculateSize(true, 1, 64, 8, 1, 5, 5), 0);
    SwizzleSubrect(surface, rect, 1, 64, 8, 1, 0, 0, 64, 8, 15, 15, 64);
    EXPECT_EQ(std::count(surface.begin(), surface.end(), 1), 64 * 8);
}

TEST(SwizzleBruteForce, ShortSpansStayInside) {
    const Shape shape{4, 100, 40, 2, 2, 1, 0};
    const std::span<const u8> full = PatternedSurface(shape.TiledSize());
    const size_t linear_size = size_t{shape.Pitch()} * shape.height * shape.depth;
    for (const size_t cut : {size_t{1}, size_t{512}, shape.TiledSize() / 2}) {
        const std::vector<u8> tiled(full.begin(), full.end() - static_cast<std::ptrdiff_t>(cut));
        std::vector<u8> linear(linear_size - cut % linear_size, 0);
        UnswizzleTexture(linear, tiled, shape.bpp, shape.width, shape.height, shape.depth, shape.block_height,
                         shape.block_depth, shape.stride_alignment);
        EXPECT_EQ(linear[0], tiled[0]);
        std::vector<u8> out(tiled.size(), 0);
        SwizzleTexture(out, linear, shape.bpp, shape.width, shape.height, shape.depth, shape.block_height,
                       shape.block_depth, shape.stride_alignment);
        EXPECT_EQ(out[0], linear[0]);
    }
}

} // namespace
