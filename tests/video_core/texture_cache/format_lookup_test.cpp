// The texture descriptor format lookup against the design's table: every
// key of the table, the neighbours of every key (one component or the sRGB
// flag changed), and the message of a miss.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "fixtures.h"
#include "log_capture.h"
#include "video_core/texture_cache/format_lookup_table.h"
#include "video_core/texture_cache/formatter.h"

namespace {

using Tegra::Texture::ComponentType;
using Tegra::Texture::TextureFormat;
using TextureCacheTest::LookupRow;
using ZirerOvod::Surface::PixelFormat;

// Takes plain numbers, so the tests can pass table columns and arbitrary component codes without
// naming enumerators.
PixelFormat Lookup(u32 format, u32 red, u32 green, u32 blue, u32 alpha, bool srgb) {
    return VideoCommon::PixelFormatFromTextureInfo(
        static_cast<TextureFormat>(format), static_cast<ComponentType>(red), static_cast<ComponentType>(green),
        static_cast<ComponentType>(blue), static_cast<ComponentType>(alpha), srgb);
}

using Key = std::tuple<u32, u32, u32, u32, u32, bool>;

Key KeyOf(const LookupRow& row) {
    return {row.format, row.red, row.green, row.blue, row.alpha, row.srgb};
}

TEST(FormatLookup, EveryKeyOfTheTable) {
    const auto rows = TextureCacheTest::ReadLookupTable();
    ASSERT_EQ(rows.size(), 111u);
    std::set<u32> formats;
    // Drops whatever was logged before, so the empty check at the end speaks for this loop's
    // lookups alone.
    LogCapture::Take();
    for (const LookupRow& row : rows) {
        EXPECT_EQ(Lookup(row.format, row.red, row.green, row.blue, row.alpha, row.srgb),
                  TextureCacheTest::FormatNamed(row.name))
            << row.name;
        formats.insert(row.format);
    }
    // The 111 keys share 53 format codes: one code appears with several component or sRGB
    // combinations.
    EXPECT_EQ(formats.size(), 53u);
    EXPECT_TRUE(LogCapture::Take().empty());
}

// A key one step away from a table key is a miss unless the table has it.
TEST(FormatLookup, NeighboursOfTableKeysMiss) {
    const auto rows = TextureCacheTest::ReadLookupTable();
    std::set<Key> keys;
    for (const LookupRow& row : rows) {
        keys.insert(KeyOf(row));
    }
    int misses = 0;
    for (const LookupRow& row : rows) {
        // Each row yields 21 candidates: one with the sRGB flag flipped, and five codes for each
        // of the four components. A candidate that repeats the row's own code is the row itself
        // and is skipped below with the other known keys.
        std::vector<Key> neighbours{{row.format, row.red, row.green, row.blue, row.alpha, !row.srgb}};
        for (u32 code : {1u, 2u, 3u, 4u, 7u}) {
            neighbours.emplace_back(row.format, code, row.green, row.blue, row.alpha, row.srgb);
            neighbours.emplace_back(row.format, row.red, code, row.blue, row.alpha, row.srgb);
            neighbours.emplace_back(row.format, row.red, row.green, code, row.alpha, row.srgb);
            neighbours.emplace_back(row.format, row.red, row.green, row.blue, code, row.srgb);
        }
        for (const Key& key : neighbours) {
            if (keys.contains(key)) {
                continue;
            }
            // A miss returns A8B8G8R8_UNORM, which is also a valid answer, so the result alone
            // cannot prove a miss. The capture is emptied before each lookup so that the count of
            // one soft assertion belongs to this key.
            LogCapture::Take();
            const auto [format, red, green, blue, alpha, srgb] = key;
            ASSERT_EQ(Lookup(format, red, green, blue, alpha, srgb), PixelFormat::A8B8G8R8_UNORM);
            ASSERT_EQ(LogCapture::SoftAssertCount(), 1) << format << " " << red << green << blue << alpha;
            ++misses;
        }
    }
    // 111 rows give 2331 candidates. The bound catches a run in which nearly all of them were
    // skipped and the loop proved little.
    EXPECT_GT(misses, 1000);
}

TEST(FormatLookup, DesignCases) {
    LogCapture::Take();
    EXPECT_EQ(Lookup(0x08, 2, 2, 2, 2, false), PixelFormat::A8B8G8R8_UNORM);
    EXPECT_EQ(Lookup(0x08, 2, 2, 2, 2, true), PixelFormat::A8B8G8R8_SRGB);
    EXPECT_EQ(Lookup(0x10, 7, 7, 7, 7, false), PixelFormat::BC6H_SFLOAT);
    EXPECT_EQ(Lookup(0x11, 7, 7, 7, 7, false), PixelFormat::BC6H_UFLOAT);
    EXPECT_EQ(Lookup(0x29, 4, 2, 2, 2, false), PixelFormat::S8_UINT_D24_UNORM);
    // The same format code maps to one pixel format under two component sets, 4 2 2 2 and 4 2 4 4.
    EXPECT_EQ(Lookup(0x29, 4, 2, 4, 4, false), PixelFormat::S8_UINT_D24_UNORM);
    EXPECT_EQ(Lookup(0x0E, 4, 2, 2, 2, false), PixelFormat::S8_UINT_D24_UNORM);
    EXPECT_EQ(Lookup(0x05, 7, 4, 2, 2, false), PixelFormat::D32_FLOAT_S8_UINT);
    EXPECT_EQ(Lookup(0x30, 7, 4, 2, 2, false), PixelFormat::D32_FLOAT_S8_UINT);
    EXPECT_TRUE(LogCapture::Take().empty());

    // 0x1D is printed in decimal in the message, hence format=29 below.
    EXPECT_EQ(Lookup(0x1D, 2, 2, 2, 2, true), PixelFormat::A8B8G8R8_UNORM);
    auto lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("assert texture format=29 srgb=true components={2 2 2 2}")) << lines[0];
    EXPECT_TRUE(lines[0].starts_with("Critical: ")) << lines[0];

    // Two more misses, each logging one line: the first differs from the hit on 0x08 above only in
    // its alpha component.
    EXPECT_EQ(Lookup(0x08, 2, 2, 2, 4, false), PixelFormat::A8B8G8R8_UNORM);
    EXPECT_EQ(Lookup(0x2F, 7, 2, 2, 2, false), PixelFormat::A8B8G8R8_UNORM);
    EXPECT_EQ(LogCapture::Take().size(), 2u);
}

} // namespace
