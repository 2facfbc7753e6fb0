// The format table and the storage rules of textures: every worked example
// in one table, the error texts, and the once-only note of unchecked rules.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "../bench.h"
#include "nvn/objects/formats.h"
#include "nvn/objects/texture_layout.h"

namespace {

using rt::nvn::ComputeLayout;
using rt::nvn::TextureBuilder;

TEST(Formats, TableOverEveryNumber) {
    struct Row {
        uint32_t first, last, bytes, width, height, ds;
    };
    const std::vector<Row> rows = {
        {1, 4, 1, 1, 1, 0},      {5, 9, 2, 1, 1, 0},      {10, 12, 4, 1, 1, 0},    {13, 16, 2, 1, 1, 0},
        {17, 21, 4, 1, 1, 0},    {22, 24, 8, 1, 1, 0},    {25, 28, 3, 1, 1, 0},    {29, 33, 6, 1, 1, 0},
        {34, 36, 12, 1, 1, 0},   {37, 40, 4, 1, 1, 0},    {41, 45, 8, 1, 1, 0},    {46, 48, 16, 1, 1, 0},
        {49, 49, 1, 1, 1, 1},    {50, 50, 2, 1, 1, 1},    {51, 53, 4, 1, 1, 1},    {54, 54, 8, 1, 1, 1},
        {55, 56, 4, 1, 1, 0},    {57, 60, 2, 1, 1, 0},    {61, 64, 4, 1, 1, 0},    {65, 66, 8, 4, 4, 0},
        {67, 68, 16, 4, 4, 0},   {69, 70, 8, 4, 4, 0},    {71, 72, 16, 4, 4, 0},   {73, 74, 8, 4, 4, 0},
        {75, 80, 16, 4, 4, 0},   {81, 82, 1, 1, 1, 0},    {83, 84, 2, 1, 1, 0},    {85, 86, 4, 1, 1, 0},
        {87, 88, 2, 1, 1, 0},    {89, 90, 4, 1, 1, 0},    {91, 92, 8, 1, 1, 0},    {93, 94, 3, 1, 1, 0},
        {95, 96, 6, 1, 1, 0},    {97, 98, 12, 1, 1, 0},   {99, 100, 4, 1, 1, 0},   {101, 102, 8, 1, 1, 0},
        {103, 104, 16, 1, 1, 0}, {105, 112, 4, 1, 1, 0},  {113, 117, 8, 1, 1, 0},  {118, 120, 16, 1, 1, 0},
        {149, 152, 2, 1, 1, 0},  {153, 156, 4, 1, 1, 0},
    };
    const uint32_t astc[14][2] = {{4, 4}, {5, 4}, {5, 5}, {6, 5}, {6, 6}, {8, 5}, {8, 6},
                                  {8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};
    std::vector<Row> expected(157, Row{0, 0, 0, 0, 0, 0});
    for (const Row& row : rows) {
        for (uint32_t f = row.first; f <= row.last; ++f) expected[f] = row;
    }
    for (uint32_t i = 0; i < 14; ++i) {
        expected[121 + i] = {0, 0, 16, astc[i][0], astc[i][1], 0};
        expected[135 + i] = {0, 0, 16, astc[i][0], astc[i][1], 0};
    }
    for (uint32_t format = 0; format <= 157; ++format) {
        SCOPED_TRACE(format);
        const auto* info = rt::nvn::FindFormat(format);
        if (format == 0 || format == 157) {
            EXPECT_EQ(info, nullptr);
            continue;
        }
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->bytes, expected[format].bytes);
        EXPECT_EQ(info->block_width, expected[format].width);
        EXPECT_EQ(info->block_height, expected[format].height);
        EXPECT_EQ(info->depth_stencil, expected[format].ds);
    }
    EXPECT_EQ(rt::nvn::FindFormat(0xffffffffu), nullptr);
}

constexpr uint32_t kRgba8 = 37;   // 4 bytes
constexpr uint32_t kDepth16 = 50; // 2 bytes, depth
constexpr uint32_t kDepth32 = 51;
constexpr uint32_t kRgb32 = 36; // 12 bytes

TextureBuilder Builder(uint32_t target, uint32_t width, uint32_t height, uint32_t depth, uint32_t format,
                       uint32_t levels = 1, uint32_t flags = 0) {
    TextureBuilder b{};
    b.target = target;
    b.width = width;
    b.height = height;
    b.depth = depth;
    b.format = format;
    b.levels = levels;
    b.flags = flags;
    return b;
}

TEST(TextureLayout, WorkedExamples) {
    struct Case {
        const char* name;
        TextureBuilder builder;
        uint64_t size;
        uint32_t alignment;
        std::vector<uint64_t> offsets; // leading entries, or all
        uint64_t layer_stride;         // 0: not checked
    };
    TextureBuilder linear = Builder(1, 100, 3, 1, kRgba8, 1, 0x10);
    linear.stride = 100;
    TextureBuilder linear128 = linear;
    linear128.flags = 0x40;
    const std::vector<Case> cases = {
        {"2D 1024 one level", Builder(1, 1024, 1024, 1, kRgba8), 4194304, 512, {0, 4194304}, 0},
        {"2D 1024 11 levels", Builder(1, 1024, 1024, 1, kRgba8, 11), 0, 512, {0, 4194304, 5242880, 5505024, 5570560}, 0},
        {"2D 100x60", Builder(1, 100, 60, 1, kRgba8), 28672, 512, {0, 28672}, 0},
        {"2D array 256x256x3", Builder(4, 256, 256, 3, kRgba8), 786432, 512, {}, 262144},
        {"cube 128", Builder(8, 128, 128, 1, kRgba8), 393216, 512, {}, 65536},
        {"3D 64x64x16", Builder(2, 64, 64, 16, kRgba8), 262144, 512, {0, 262144}, 0},
        {"depth 64 flag 8", Builder(1, 64, 64, 1, kDepth16, 1, 0x8), 65536, 65536, {0, 8192}, 0},
        {"depth 64", Builder(1, 64, 64, 1, kDepth16), 8192, 512, {0, 8192}, 0},
        {"linear flag 0x10", linear, 320, 32, {0, 300}, 300},
        {"linear flag 0x40", linear128, 384, 128, {0, 300}, 300},
        {"buffer of 12-byte texels", Builder(10, 10, 1, 1, kRgb32), 120, 4, {0, 120}, 120},
        {"levels 0 as one", Builder(1, 100, 60, 1, kRgba8, 0), 28672, 512, {0, 28672}, 0},
        {"sparse 200x200", Builder(1, 200, 200, 1, kRgba8, 2, 0x20), 319488, 512, {0, 262144, 319488}, 0},
        {"200x200 not sparse", Builder(1, 200, 200, 1, kRgba8, 2), 270336, 512, {0, 212992, 270336}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const auto layout = ComputeLayout(c.builder, error);
        ASSERT_TRUE(layout) << error;
        if (c.size != 0) {
            EXPECT_EQ(layout->size, c.size);
        }
        EXPECT_EQ(layout->alignment, c.alignment);
        ASSERT_GE(layout->level_offsets.size(), c.offsets.size());
        for (size_t i = 0; i < c.offsets.size(); ++i) EXPECT_EQ(layout->level_offsets[i], c.offsets[i]) << i;
        if (c.layer_stride != 0) {
            EXPECT_EQ(layout->layer_stride, c.layer_stride);
        }
    }
}

TEST(TextureLayout, ErrorTexts) {
    TextureBuilder multisample = Builder(5, 64, 64, 1, kRgba8);
    multisample.samples = 4;
    TextureBuilder packaged = Builder(1, 64, 64, 1, kRgba8);
    packaged.has_packaged_layout = 1;
    struct Case {
        TextureBuilder builder;
        const char* error;
    };
    const std::vector<Case> cases = {
        {Builder(1, 64, 64, 1, 0), "texture format 0x0 is not known to the layer yet"},
        {Builder(1, 64, 64, 1, 157), "texture format 0x9d is not known to the layer yet"},
        {multisample, "multisample texture storage is not implemented yet (4 samples)"},
        {packaged, "packaged texture layouts are not implemented yet"},
        {Builder(1, 64, 64, 1, kRgb32, 1, 0x20), "a sparse texture with 3-, 6- or 12-byte blocks"},
        {Builder(1, 64, 64, 1, kRgba8, 33), "33 texture levels (at most 32)"},
        {Builder(1, 64, 64, 1, kRgba8, 0xffffffffu), "4294967295 texture levels (at most 32)"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ComputeLayout(c.builder, error));
        EXPECT_EQ(error, c.error);
    }
    std::string error;
    const auto most = ComputeLayout(Builder(1, 64, 64, 1, kRgba8, 32), error);
    ASSERT_TRUE(most) << error;
    EXPECT_EQ(most->level_offsets.size(), 33u);
}

// Storage that passes 2^64 bytes is refused, never wrapped: 16-byte texels
// a GOB short of 2^32 bytes a row, 2^32 - 1 rows, are 2^64 - 2^38 bytes; a
// row of exactly 2^32 bytes makes 2^64 (once answered 0). Arrays of 2^52
// bytes a layer pass at layer 4096.
TEST(TextureLayout, StoragePastTwoToTheSixtyFourStops) {
    constexpr uint32_t kRgba32F = 46; // 16 bytes
    struct Case {
        TextureBuilder builder;
        uint64_t size; // 0: refused
        const char* error;
    };
    const std::vector<Case> cases = {
        {Builder(1, (1u << 28) - 4, 0xffffffffu, 1, kRgba32F), 0xffffffc000000000ull, nullptr},
        {Builder(1, 1u << 28, 0xffffffffu, 1, kRgba32F), 0,
         "texture storage of 268435456 x 4294967295 x 1 texels, 1 levels, format 0x2e passes 2^64 bytes"},
        {Builder(4, 1u << 28, 1u << 20, 4095, kRgba32F), 0xfff0000000000000ull, nullptr},
        {Builder(4, 1u << 28, 1u << 20, 4096, kRgba32F), 0,
         "texture storage of 268435456 x 1048576 x 4096 texels, 1 levels, format 0x2e passes 2^64 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.builder.depth);
        std::string error;
        const auto layout = ComputeLayout(c.builder, error);
        if (c.error != nullptr) {
            EXPECT_FALSE(layout);
            EXPECT_EQ(error, c.error);
        } else {
            ASSERT_TRUE(layout) << error;
            EXPECT_EQ(layout->size, c.size);
        }
    }
}

TEST(TextureLayout, ViewOffsets) {
    const TextureBuilder two_levels = Builder(1, 1024, 1024, 1, kRgba8, 2);
    const TextureBuilder volume = Builder(2, 64, 64, 16, kRgba8, 2);
    const TextureBuilder array = Builder(4, 256, 256, 3, kRgba8);
    struct Case {
        TextureBuilder builder;
        uint32_t level, layer;
        uint64_t offset;
        const char* error;
    };
    const std::vector<Case> cases = {
        {two_levels, 1, 0, 4194304, nullptr},
        {two_levels, 2, 0, 5242880, nullptr}, // the end of the last level
        {two_levels, 3, 0, 0, "view level 3 of 3"},
        {array, 0, 2, 524288, nullptr},
        {volume, 1, 0, 262144, nullptr}, // slice 0 is the level offset
        {volume, 1, 1, 0, "a 3D slice offset of a level > 0"},
        // 64x64x16 4-byte: k 0, kd 4: slices 1 and 15 inside the first block
        // of 16 slices, one GOB apart.
        {volume, 0, 1, 512, nullptr},
        {volume, 0, 15, 15 * 512, nullptr},
        {Builder(2, 256, 256, 4, kRgba8, 1, 0x20), 0, 1, 0, "a 3D slice in sparse tiles"},
        // Layers and slices past the texture's own.
        {array, 0, 3, 0, "view layer 3 of 3"},
        {volume, 0, 16, 0, "view layer 16 of 16"},
        {two_levels, 0, 1, 0, "view layer 1 of 1"},
        {two_levels, 0, 0xffffffffu, 0, "view layer 4294967295 of 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << "/" << c.layer);
        std::string error;
        const auto offset = rt::nvn::ViewOffset(c.builder, c.level, c.layer, error);
        if (c.error != nullptr) {
            EXPECT_FALSE(offset);
            EXPECT_EQ(error, c.error);
        } else {
            ASSERT_TRUE(offset) << error;
            EXPECT_EQ(*offset, c.offset);
        }
    }
}

TEST(TextureLayout, ZCull) {
    std::string error;
    EXPECT_EQ(rt::nvn::ZCullStorageSize(Builder(1, 1280, 720, 1, kDepth32), error), 29664u);
    EXPECT_FALSE(rt::nvn::ZCullStorageSize(Builder(1, 1280, 720, 1, kRgba8), error));
    EXPECT_EQ(error, "format 0x25, 0 samples");
    TextureBuilder multisample = Builder(1, 64, 64, 1, kDepth32);
    multisample.samples = 2;
    EXPECT_FALSE(rt::nvn::ZCullStorageSize(multisample, error));
    EXPECT_EQ(error, "format 0x33, 2 samples");
}

TEST(TextureLayout, UncheckedRulesAreToldOncePerText) {
    nvn_test::InstallLayer();
    const auto lines = nvn_test::LogOf([] {
        std::string error;
        for (int i = 0; i < 3; ++i) {
            ComputeLayout(Builder(9, 64, 64, 6, kRgba8), error);
            ComputeLayout(Builder(3, 64, 4, 1, kRgba8), error);
        }
    });
    const std::vector<std::string> expected = {
        "[rt] nvn: texture storage of cube map arrays computed by a rule no game has checked yet (RT_NVN_TAP compares it)",
        "[rt] nvn: texture storage of 1D arrays computed by a rule no game has checked yet (RT_NVN_TAP compares it)",
    };
    EXPECT_EQ(lines, expected);
}

} // namespace
