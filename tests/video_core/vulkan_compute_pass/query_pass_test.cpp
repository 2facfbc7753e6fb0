// The query passes on lavapipe: the prefix scan against std::inclusive_scan
// and the resolve's dependence on conditional rendering.
#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <numeric>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "compute_pass_fixture.h"
#include "video_core/renderer_vulkan/vk_compute_pass.h"

namespace VkBench {
namespace QueryPassTests {

std::mutex g_push_mutex;
std::vector<std::array<u32, 4>> g_scan_pushes;
PFN_vkCmdPushConstants g_real_push_constants = nullptr;

VKAPI_ATTR void VKAPI_CALL SpyPushConstants(VkCommandBuffer cmdbuf, VkPipelineLayout layout,
                                            VkShaderStageFlags stages, u32 offset, u32 size,
                                            const void* values) {
    if (size == 16 && stages == VK_SHADER_STAGE_COMPUTE_BIT) {
        std::array<u32, 4> words{};
        std::memcpy(words.data(), values, sizeof(words));
        std::scoped_lock lock{g_push_mutex};
        g_scan_pushes.push_back(words);
    }
    g_real_push_constants(cmdbuf, layout, stages, offset, size, values);
}

class QueryPassTest : public ComputePassTest {
protected:
    // The device (with the restrictions) with push constants spied on.
    void Make(const DeviceRestrictions& restrictions = {}) {
        interposer->Override("vkCmdPushConstants", &SpyPushConstants);
        MakeRuntime(restrictions);
        g_real_push_constants = reinterpret_cast<PFN_vkCmdPushConstants>(
            interposer->Real(*instance, "vkCmdPushConstants"));
        g_scan_pushes.clear();
    }
    void TearDown() override {
        scan_pass.reset();
        resolve_pass.reset();
        ComputePassTest::TearDown();
    }

    // A host-visible buffer of its own (the passes bind whole buffers from
    // offset 0) holding `bytes`.
    template <typename T>
    Vulkan::vk::Buffer OwnBuffer(const std::vector<T>& values) {
        const VkDeviceSize size = std::max<VkDeviceSize>(values.size() * sizeof(T), 4);
        Vulkan::vk::Buffer buffer = Allocator().CreateBuffer(
            VkBufferCreateInfo{
                .sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
                .pNext = nullptr,
                .flags = 0,
                .size = size,
                .usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT |
                         VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
                .queueFamilyIndexCount = 0,
                .pQueueFamilyIndices = nullptr,
            },
            Vulkan::MemoryUsage::Upload);
        if (!values.empty()) {
            std::memcpy(buffer.Mapped().data(), values.data(), values.size() * sizeof(T));
        }
        buffer.Flush();
        return buffer;
    }

    // Scans `values` in one run carrying from `start`; returns the sums and
    // the carried value after the run.
    std::pair<std::vector<u64>, u64> Scan(const std::vector<u64>& values, u64 start,
                                          u32 min_base = 0xFFFFFFFF, u32 max_base = 0xFFFFFFFF) {
        if (!scan_pass) {
            scan_pass.emplace(*device, *scheduler, *descriptor_pool, *update_queue);
        }
        const auto src = OwnBuffer(values);
        const auto accumulation = OwnBuffer(std::vector<u64>{start});
        const auto dst = OwnBuffer(std::vector<u64>(values.size()));
        scan_pass->Run(*accumulation, *dst, *src, values.size(), min_base, max_base);
        std::vector<u64> sums = ReadBackAs<u64>(*dst, 0, values.size());
        const u64 carried = ReadBackAs<u64>(*accumulation, 0, 1)[0];
        return {std::move(sums), carried};
    }

    // Scans the entries from `first` to the end of `values` as the sample
    // counter scans a span that begins after a reset: nothing carried in and
    // every entry below the base. Returns the whole output buffer (zeros
    // before `first`) and the carried value.
    std::pair<std::vector<u64>, u64> ScanFrom(const std::vector<u64>& values, std::size_t first) {
        if (!scan_pass) {
            scan_pass.emplace(*device, *scheduler, *descriptor_pool, *update_queue);
        }
        const auto src = OwnBuffer(values);
        const auto accumulation = OwnBuffer(std::vector<u64>{0});
        const auto dst = OwnBuffer(std::vector<u64>(values.size()));
        scan_pass->RunFrom(*accumulation, *dst, *src, first, values.size() - first, values.size(), 0);
        std::vector<u64> sums = ReadBackAs<u64>(*dst, 0, values.size());
        const u64 carried = ReadBackAs<u64>(*accumulation, 0, 1)[0];
        return {std::move(sums), carried};
    }
    // Runs from an entry, inside one dispatch and across dispatches from an
    // entry that is not a multiple of 2048: each holds the running sums of
    // its own entries only, and the output before it is left alone.
    void ExpectRunsFromAnEntryScanOnlyTheirEntries() {
        struct Case {
            std::size_t first;
            std::size_t count;
        };
        for (const Case c : {Case{1, 2}, Case{2047, 1}, Case{300, 5000}, Case{2048, 2049}}) {
            std::vector<u64> values(c.first + c.count);
            for (std::size_t i = 0; i < values.size(); ++i) {
                values[i] = 0xF000'0000ull + (i * 2654435761u) % 1000;
            }
            std::vector<u64> expected(values.size(), 0);
            std::inclusive_scan(values.begin() + c.first, values.end(), expected.begin() + c.first);
            const auto [sums, carried] = ScanFrom(values, c.first);
            EXPECT_EQ(sums, expected) << c.first << " " << c.count;
            EXPECT_EQ(carried, expected.back()) << c.first << " " << c.count;
        }
    }

    std::optional<Vulkan::QueriesPrefixScanPass> scan_pass;
    std::optional<Vulkan::ConditionalRenderingResolvePass> resolve_pass;
};

TEST_F(QueryPassTest, RunsAreCutIntoDispatchesOf2048Values) {
    Make();
    (void)Scan(std::vector<u64>(5000, 1), 0);
    EXPECT_EQ(g_scan_pushes, (std::vector<std::array<u32, 4>>{{0xFFFFFFFF, 0xFFFFFFFF, 2047, 0},
                                                              {0xFFFFFFFF, 0xFFFFFFFF, 2047, 2048},
                                                              {0xFFFFFFFF, 0xFFFFFFFF, 903, 4096}}));
}

TEST_F(QueryPassTest, ScansEqualTheHostInclusiveScan) {
    Make();
    for (const std::size_t count : {std::size_t{1}, std::size_t{2048}, std::size_t{5000},
                                    std::size_t{1'000'000}}) {
        std::vector<u64> values(count);
        for (std::size_t i = 0; i < count; ++i) {
            // Sums pass 2^32 early, so carries into the high word are used.
            values[i] = 0xF000'0000ull + (i * 2654435761u) % 1000;
        }
        std::vector<u64> expected(count);
        std::inclusive_scan(values.begin(), values.end(), expected.begin());
        const auto [sums, carried] = Scan(values, 0);
        EXPECT_EQ(sums, expected) << count << " values";
        EXPECT_EQ(carried, expected.back()) << count << " values";
    }
}

TEST_F(QueryPassTest, ScanContinuesFromTheCarriedValueAndWrapsAt2To64) {
    Make();
    const std::vector<u64> values{5, 0xFFFF'FFFF'FFFF'FFF0ull, 20};
    const u64 start = 100;
    std::vector<u64> expected(values.size());
    std::inclusive_scan(values.begin(), values.end(), expected.begin(), std::plus<>{}, start);
    const auto [sums, carried] = Scan(values, start);
    EXPECT_EQ(sums, expected);
    EXPECT_EQ(carried, expected.back());
}

TEST_F(QueryPassTest, RunsFromAnEntryScanOnlyTheirEntries) {
    Make();
    ExpectRunsFromAnEntryScanOnlyTheirEntries();
}

TEST_F(QueryPassTest, ResolveComparesToZeroOrComparesTwoValues) {
    Make();
    ASSERT_TRUE(device->Extensions().conditional_rendering);
    resolve_pass.emplace(*device, *scheduler, *descriptor_pool, *update_queue);
    struct Case {
        std::vector<u32> words;
        bool compare_to_zero;
        u32 expected;
    };
    for (const Case& c : {Case{{5, 7}, true, 1}, Case{{5, 0}, true, 1}, Case{{0, 7}, true, 1}, Case{{0, 0}, true, 0},
                          Case{{5, 7, 0, 0, 5, 7}, false, 1}, Case{{5, 7, 0, 0, 5, 8}, false, 0},
                          Case{{5, 7, 0, 0, 6, 7}, false, 0}}) {
        const auto src = OwnBuffer(c.words);
        const auto dst = OwnBuffer(std::vector<u32>{0xABCD});
        resolve_pass->Resolve(*dst, *src, 0, c.compare_to_zero);
        EXPECT_EQ(ReadBackAs<u32>(*dst, 0, 1)[0], c.expected)
            << c.words[0] << "," << c.words[1] << (c.compare_to_zero ? " to zero" : "");
    }
}

TEST_F(QueryPassTest, ResolveRecordsNothingWithoutConditionalRendering) {
    Make({.hidden_extensions = {"VK_EXT_conditional_rendering"}});
    ASSERT_FALSE(device->Extensions().conditional_rendering);
    resolve_pass.emplace(*device, *scheduler, *descriptor_pool, *update_queue);
    const auto src = OwnBuffer(std::vector<u32>{5, 7});
    const auto dst = OwnBuffer(std::vector<u32>{0xABCD});
    resolve_pass->Resolve(*dst, *src, 0, true);
    EXPECT_EQ(ReadBackAs<u32>(*dst, 0, 1)[0], 0xABCDu);
}

// The scan's definition, one dispatch of 2,048 values after the other: a
// value continues the carried sum below the run index `min_base`; the
// carried value becomes the dispatch's last output, less the output of its
// slot max_base - 1 when the dispatch does not continue throughout.
std::pair<std::vector<u64>, u64> HostScan(const std::vector<u64>& values, u64 start, u32 min_base,
                                          u32 max_base) {
    constexpr std::size_t DISPATCH = Vulkan::QueriesPrefixScanPass::VALUES_PER_DISPATCH;
    std::vector<u64> sums(values.size());
    u64 carried = start;
    for (std::size_t offset = 0; offset < values.size(); offset += DISPATCH) {
        const std::size_t count = std::min(DISPATCH, values.size() - offset);
        u64 running = 0;
        for (std::size_t slot = 0; slot < count; ++slot) {
            running += values[offset + slot];
            sums[offset + slot] = running + (offset + slot < min_base ? carried : 0);
        }
        const u64 last = sums[offset + count - 1];
        const bool has_reset = max_base != 0 && max_base - 1 <= count - 1;
        carried = min_base >= count ? last : last - (has_reset ? sums[offset + max_base - 1] : 0);
    }
    return {sums, carried};
}

std::vector<u64> QueryValues(std::size_t count) {
    std::vector<u64> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Sums pass 2^32 early, so carries into the high word are used.
        values[i] = 0xF000'0000ull + (i * 2654435761u) % 1000;
    }
    return values;
}

// Bases inside the run: the accumulation continues below a run index (in
// the second dispatch here) and the reset slot is taken from the dispatch.
TEST_F(QueryPassTest, AccumulationBasesAreRunIndices) {
    Make();
    struct Case {
        std::size_t count;
        u32 min_base;
        u32 max_base;
    };
    for (const Case c : {Case{5000, 3000, 0}, Case{5000, 100, 50}, Case{2048, 0, 2048},
                         Case{300, 299, 300}, Case{300, 300, 301}}) {
        const std::vector<u64> values = QueryValues(c.count);
        const auto expected = HostScan(values, 77, c.min_base, c.max_base);
        const auto [sums, carried] = Scan(values, 77, c.min_base, c.max_base);
        EXPECT_EQ(sums, expected.first) << c.count << " " << c.min_base << " " << c.max_base;
        EXPECT_EQ(carried, expected.second) << c.count << " " << c.min_base << " " << c.max_base;
    }
}

// Lavapipe with 512-bit vectors (LP_NATIVE_VECTOR_WIDTH=512, read when the
// driver is loaded) has 16-lane subgroups: the subgroup variant runs and
// gives the same results. The test "vulkan.WideSubgroupScan" runs this one
// in such a process; elsewhere it is skipped.
using WideSubgroupQueryPassTest = QueryPassTest;

TEST_F(QueryPassTest, EightLaneSubgroupsTakeTheScanWithoutSubgroups) {
    Make();
    if (device->Properties().subgroup_properties.subgroupSize != 8) {
        GTEST_SKIP() << "lavapipe runs with other vectors in this process";
    }
    EXPECT_FALSE(Vulkan::QueriesPrefixScanPass::UsesSubgroupScan(*device));
}

TEST_F(WideSubgroupQueryPassTest, SixteenLaneSubgroupsScanLikeTheHost) {
    Make();
    if (device->Properties().subgroup_properties.subgroupSize != 16) {
        GTEST_SKIP() << "lavapipe runs with narrower vectors in this process";
    }
    ASSERT_TRUE(Vulkan::QueriesPrefixScanPass::UsesSubgroupScan(*device));
    struct Case {
        std::size_t count;
        u64 start;
        u32 min_base;
        u32 max_base;
    };
    for (const Case c : {Case{1, 0, 0xFFFFFFFF, 0xFFFFFFFF}, Case{127, 3, 0xFFFFFFFF, 0xFFFFFFFF},
                         Case{128, 0, 0xFFFFFFFF, 0xFFFFFFFF}, Case{2048, 0, 0xFFFFFFFF, 0xFFFFFFFF},
                         Case{5000, 9, 0xFFFFFFFF, 0xFFFFFFFF},
                         Case{1'000'000, 0, 0xFFFFFFFF, 0xFFFFFFFF}, Case{5000, 77, 3000, 0},
                         Case{5000, 77, 100, 50}, Case{300, 77, 300, 301}}) {
        const std::vector<u64> values = QueryValues(c.count);
        const auto expected = HostScan(values, c.start, c.min_base, c.max_base);
        const auto [sums, carried] = Scan(values, c.start, c.min_base, c.max_base);
        EXPECT_EQ(sums, expected.first) << c.count << " " << c.min_base << " " << c.max_base;
        EXPECT_EQ(carried, expected.second) << c.count << " " << c.min_base << " " << c.max_base;
    }
    // Past 2^64 the sums wrap.
    const std::vector<u64> wrapping{5, 0xFFFF'FFFF'FFFF'FFF0ull, 20};
    EXPECT_EQ(Scan(wrapping, 100).first, HostScan(wrapping, 100, 0xFFFFFFFF, 0xFFFFFFFF).first);
    ExpectRunsFromAnEntryScanOnlyTheirEntries();
}

} // namespace QueryPassTests
} // namespace VkBench
