// The index passes on lavapipe: 8-bit widening and quad expansion, read
// back and compared with host expansions of the same indices.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compute_pass_fixture.h"
#include "video_core/renderer_vulkan/vk_compute_pass.h"

namespace VkBench {
namespace IndexPassTests {

using IndexFormat = Tegra::Engines::Maxwell3D::Regs::IndexFormat;

// Runs the two index passes on the GPU and checks what they write against indices computed on the
// host. Each pass is built on first use from the runtime that SetUp makes, and torn down before
// that runtime. A test uploads its indices, has Assemble record the work, and takes the buffer and
// offset it returns to the read-back, which runs everything recorded. Quad results are compared
// with HostQuadExpansion, or with literal values where the rule itself is to be pinned down.
class IndexPassTest : public ComputePassTest {
protected:
    void SetUp() override {
        ComputePassTest::SetUp();
        MakeRuntime();
    }
    // The passes were built on the fixture's device, scheduler and pools, so they have to go
    // before the base class tears down.
    void TearDown() override {
        uint8_pass.reset();
        quad_pass.reset();
        ComputePassTest::TearDown();
    }

    // Built on the first call and kept, so a test that calls it twice assembles both runs with the
    // same pass.
    Vulkan::Uint8Pass& Uint8() {
        if (!uint8_pass) {
            uint8_pass.emplace(*device, *scheduler, *descriptor_pool, *staging_pool,
                               *update_queue);
        }
        return *uint8_pass;
    }
    Vulkan::QuadIndexedPass& Quads() {
        if (!quad_pass) {
            quad_pass.emplace(*device, *scheduler, *descriptor_pool, *staging_pool,
                              *update_queue);
        }
        return *quad_pass;
    }

    // Packs `indices` in the format's size, runs the pass and reads the
    // 32-bit triangle-list indices back.
    std::vector<u32> ExpandQuads(IndexFormat format, u32 format_size,
                                 const std::vector<u32>& indices, u32 base_vertex,
                                 bool is_strip) {
        // Keeps the low `format_size` bytes of each index, which takes a little-endian host: 1000
        // (0x03E8) in two bytes is E8 03. Indices must fit the format, since the host expansion
        // works on the uncut values.
        std::vector<u8> packed(indices.size() * format_size);
        for (std::size_t i = 0; i < indices.size(); ++i) {
            std::memcpy(packed.data() + i * format_size, &indices[i], format_size);
        }
        const auto src = UploadBytes(packed);
        const u32 count = static_cast<u32>(indices.size());
        const auto [buffer, offset] = Quads().Assemble(format, count, base_vertex, src.buffer,
                                                       static_cast<u32>(src.offset), is_strip);
        // The length comes from the pass's own formula, so a wrong count shows as a vector of
        // another size than the host's: 7 list indices must give 6.
        const u32 out_count = Vulkan::QuadIndexedPass::OutputIndexCount(count, is_strip);
        return ReadBackAs<u32>(buffer, offset, out_count);
    }

    std::optional<Vulkan::Uint8Pass> uint8_pass;
    std::optional<Vulkan::QuadIndexedPass> quad_pass;
};

// Quad (a, b, c, d) is drawn as (a, b, c), (a, c, d); strip quad p over
// (2p, 2p+1, 2p+2, 2p+3) as (a, d, b), (a, c, d).
std::vector<u32> HostQuadExpansion(const std::vector<u32>& indices, u32 base_vertex,
                                   bool is_strip) {
    std::vector<u32> out;
    const auto emit = [&](std::size_t a, std::size_t b, std::size_t c) {
        for (const std::size_t i : {a, b, c}) {
            // The sum is in u32 and wraps, so index 0xFFFFFFFF with base vertex 1 becomes 0.
            out.push_back(indices[i] + base_vertex);
        }
    };
    if (is_strip) {
        // Adding on the left side keeps the bound right for short input, where size - 3 would
        // wrap. Six indices give p = 0 and p = 1, so 12 outputs; five give only p = 0.
        for (std::size_t p = 0; 2 * p + 3 < indices.size(); ++p) {
            emit(2 * p, 2 * p + 3, 2 * p + 1);
            emit(2 * p, 2 * p + 2, 2 * p + 3);
        }
    } else {
        for (std::size_t q = 0; 4 * q + 3 < indices.size(); ++q) {
            emit(4 * q, 4 * q + 1, 4 * q + 2);
            emit(4 * q, 4 * q + 2, 4 * q + 3);
        }
    }
    return out;
}

TEST_F(IndexPassTest, Uint8IndicesAreWidenedWithTheRestartIndex) {
    const std::vector<u8> small{0, 5, 0xFF};
    auto src = Upload(small);
    auto [buffer, offset] = Uint8().Assemble(3, src.buffer, static_cast<u32>(src.offset));
    EXPECT_EQ(ReadBackAs<u16>(buffer, offset, 3), (std::vector<u16>{0, 5, 0xFFFF}));

    // More than one workgroup of 1,024 invocations.
    std::vector<u8> many(2500);
    std::vector<u16> expected(many.size());
    for (std::size_t i = 0; i < many.size(); ++i) {
        // Stepping by 7 visits all 256 byte values before repeating, so the restart value recurs:
        // i = 73 gives 511, which is cut to 0xFF. The 2,500 entries make two full workgroups and
        // 452 more.
        many[i] = static_cast<u8>(i * 7);
        expected[i] = many[i] == 0xFF ? 0xFFFF : many[i];
    }
    src = Upload(many);
    std::tie(buffer, offset) =
        Uint8().Assemble(static_cast<u32>(many.size()), src.buffer, static_cast<u32>(src.offset));
    EXPECT_EQ(ReadBackAs<u16>(buffer, offset, many.size()), expected);
}

TEST_F(IndexPassTest, Uint8PassWithNoIndicesRecordsNothing) {
    // One byte is uploaded so that the source is a real range; only the count given to the pass is
    // zero.
    const std::vector<u8> none{0};
    const auto src = Upload(none);
    // A zero-sized descriptor range would be a validation error.
    (void)Uint8().Assemble(0, src.buffer, static_cast<u32>(src.offset));
    scheduler->Finish();
}

// The count is a static function, so no device is needed. A strip of 5 has one whole quad and its
// last vertex is dropped; a sixth vertex completes the second quad.
TEST(QuadIndexCount, StripsAndListsGiveSixIndicesPerWholeQuad) {
    struct Case {
        u32 count;
        bool is_strip;
        u32 expected;
    };
    for (const Case& c : {Case{4, true, 6}, Case{5, true, 6}, Case{6, true, 12},
                          Case{3, true, 0}, Case{2, true, 0}, Case{1, true, 0},
                          Case{0, true, 0}, Case{7, false, 6}, Case{8, false, 12},
                          Case{3, false, 0}}) {
        EXPECT_EQ(Vulkan::QuadIndexedPass::OutputIndexCount(c.count, c.is_strip), c.expected)
            << c.count << (c.is_strip ? " strip" : " list");
    }
}

TEST_F(IndexPassTest, QuadsBecomeTriangleListsWithTheBaseVertex) {
    // Literal values here, so the winding and the base vertex are checked without relying on
    // HostQuadExpansion.
    EXPECT_EQ(ExpandQuads(IndexFormat::UnsignedShort, 2, {10, 11, 12, 13}, 100, false),
              (std::vector<u32>{110, 111, 112, 110, 112, 113}));

    struct Case {
        const char* name;
        IndexFormat format;
        u32 size;
        std::vector<u32> indices;
        u32 base_vertex;
        bool is_strip;
    };
    std::vector<u32> long_list(4 * 300);
    for (std::size_t i = 0; i < long_list.size(); ++i) {
        // Scattered values make a misplaced index visible. From i = 2 on they pass 16 bits
        // (81006), so reading them at a narrower size would show too.
        long_list[i] = static_cast<u32>((i * 2654435761u) >> 16);
    }
    const std::vector<Case> cases{
        {"8-bit list, trailing vertices dropped", IndexFormat::UnsignedByte, 1,
         {1, 2, 3, 4, 5, 6, 7}, 0, false},
        {"8-bit strip of 6", IndexFormat::UnsignedByte, 1, {9, 8, 7, 6, 5, 4}, 3, true},
        {"16-bit strip of 5", IndexFormat::UnsignedShort, 2, {1000, 2000, 3000, 4000, 5000}, 1,
         true},
        {"32-bit list wraps with the base vertex", IndexFormat::UnsignedInt, 4,
         {0xFFFFFFFF, 0, 1, 2}, 1, false},
        {"32-bit list over two workgroups", IndexFormat::UnsignedInt, 4, long_list, 7, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExpandQuads(c.format, c.size, c.indices, c.base_vertex, c.is_strip),
                  HostQuadExpansion(c.indices, c.base_vertex, c.is_strip))
            << c.name;
    }
}

TEST_F(IndexPassTest, ShortStripsRecordNoDispatch) {
    // Under two vertices the strip formula would wrap to about 4e9 quads;
    // an empty output range would be a validation error.
    for (const u32 count : {0u, 1u, 2u, 3u}) {
        // Counts 2 and 3 do not wrap but still hold no whole quad, so they too must give an empty
        // result.
        EXPECT_TRUE(ExpandQuads(IndexFormat::UnsignedShort, 2,
                                std::vector<u32>(count, 1), 0, true)
                        .empty());
    }
}

TEST_F(IndexPassTest, UnknownIndexFormatIsReadAs32Bit) {
    const std::vector<u32> indices{4, 5, 6, 7};
    EXPECT_EQ(ExpandQuads(static_cast<IndexFormat>(3), 4, indices, 0, false),
              HostQuadExpansion(indices, 0, false));
    // The messages are taken after the pass has run, and the size is asserted first because the
    // next line indexes the list.
    const auto logged = TakeLoggedMessages();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("assert false"), std::string::npos) << logged[0];
}

} // namespace IndexPassTests
} // namespace VkBench
