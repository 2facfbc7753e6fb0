// The query runtime on lavapipe: its streamer table, the predicate buffer,
// the barriers around result writes, the copy of values into the buffers
// backing guest memory, and host conditional rendering deciding whether
// draws write.
#include <cstring>

#include <gtest/gtest.h>

#include "query_runtime_fixture.h"
#include "video_core/query_cache/query_base.h"

namespace QueryRuntimeBench {
namespace {

using VideoCommon::QueryType;
// Starts on a 0x1000 boundary, so the offsets added below show directly which values share a page.
constexpr u64 kValues = GpuMemoryFixture::kDeviceBase + 0x5000;

// Walks the 32 type numbers and compares the streamer's presence and id with the table below.
TEST_F(QueryRuntimeTest, StreamerTableAndPredicateBuffer) {
    MakeQueryRuntime({}, false);
    for (u32 type = 0; type < 32; ++type) {
        SCOPED_TRACE(type);
        auto* const streamer = query_runtime->GetStreamerInterface(static_cast<QueryType>(type));
        std::optional<u64> expected;
        switch (type) {
        case 0: case 6: case 21: case 26:
            expected = type;
            break;
        // These three types share one streamer, which reports id 11 for each of them.
        case 11: case 13: case 18:
            expected = 11;
            break;
        default:
            break;
        }
        ASSERT_EQ(streamer != nullptr, expected.has_value());
        if (streamer != nullptr) {
            EXPECT_EQ(streamer->GetId(), *expected);
        }
    }
    // The masks hold one bit per streamer id, so the link is checked from both ends: one streamer
    // names 26 as what it depends on, the other names 11 as its dependent.
    EXPECT_EQ(Primitives().GetDependenceMask(), u64{1} << 26);
    EXPECT_EQ(Bytes().GetDependentMask(), u64{1} << 11);
    const auto& buffers = Seen().buffers;
    EXPECT_EQ(std::count_if(buffers.begin(), buffers.end(),
                            [](const auto& b) { return b.size == 4 && b.usage == 0x222; }),
              1);
}

// With the extension hidden, the 4-byte buffer still exists but lacks the 0x200 usage bit expected
// in the test above, and both compare calls report false.
TEST_F(QueryRuntimeTest, PredicateBufferWithoutConditionalRendering) {
    BufferRuntimeBench::RuntimeOptions options;
    options.hidden_extensions = {"VK_EXT_conditional_rendering"};
    MakeQueryRuntime(options, false);
    const auto& buffers = Seen().buffers;
    EXPECT_EQ(std::count_if(buffers.begin(), buffers.end(),
                            [](const auto& b) { return b.size == 4 && b.usage == 0x22; }),
              1);
    EXPECT_FALSE(query_runtime->HostConditionalRenderingCompareValue({kValues, nullptr}, false));
    EXPECT_FALSE(query_runtime->HostConditionalRenderingCompareValues({kValues, nullptr}, {kValues + 16, nullptr},
                                                                      true, true));
}

TEST_F(QueryRuntimeTest, BarriersAroundResultWrites) {
    MakeQueryRuntime({}, false);
    // Setup may have recorded barriers that have not run yet. Finishing before the clear keeps
    // them out of the log.
    FinishAll();
    Barriers().clear();
    query_runtime->Barriers(true);
    query_runtime->Barriers(false);
    FinishAll();
    // The final submission may add barriers of its own, so a larger count is accepted and the
    // first two are compared. The assertion also guards the iterator arithmetic below.
    ASSERT_GE(Barriers().size(), 2u);
    // The first barrier's destination stages, 0x1000, are the second's source stages, so the pair
    // encloses the work recorded between them.
    EXPECT_EQ(std::vector(Barriers().begin(), Barriers().begin() + 2),
              (std::vector<SeenBarrier>{{0x9800, 0x1000, 0x10000, 0x1800}, {0x1000, 0xd800, 0x1000, 0x18000}}));
}

TEST_F(QueryRuntimeTest, ValuesOnOnePageMakeOneRangeAndOneCopy) {
    MakeQueryRuntime({}, false);
    // The buffer over the pages exists and holds the guest bytes already.
    (void)cache->ObtainCPUBuffer(kValues, 0x4000, VideoCommon::ObtainBufferSynchronize::Full,
                                 VideoCommon::ObtainBufferOperation::None);
    FinishAll();
    Seen().copies.clear();
    // Address, value and size in bytes. The second value is 4 bytes long, so the sizes differ
    // within one copy.
    std::array<VideoCommon::SyncValuesStruct, 2> values{{{kValues + 0x10, 0x1122334455667788ULL, 8},
                                                         {kValues + 0x40, 0xAABBCCDD, 4}}};
    query_runtime->SyncValues(std::span(values));
    FinishAll();
    ASSERT_EQ(Seen().copies.size(), 1u);
    EXPECT_EQ(Seen().copies[0].regions.size(), 2u);
    EXPECT_EQ(GuestVisible64(kValues + 0x10), 0x1122334455667788ULL);
    EXPECT_EQ(GuestVisible32(kValues + 0x40), 0xAABBCCDDu);

    // Pages 1 and 3, then 2: the first range grows over page 2.
    Seen().copies.clear();
    std::array<VideoCommon::SyncValuesStruct, 3> spread{{{kValues + 0x1000, 1, 4},
                                                         {kValues + 0x3000, 3, 4},
                                                         {kValues + 0x2000, 2, 4}}};
    query_runtime->SyncValues(std::span(spread));
    FinishAll();
    // Page 2 touches both ranges but joins the first. That makes one copy with two regions, for
    // pages 1 and 2, and one copy with a single region for page 3; the two ranges are not merged.
    ASSERT_EQ(Seen().copies.size(), 2u);
    EXPECT_EQ(Seen().copies[0].regions.size(), 2u);
    EXPECT_EQ(Seen().copies[1].regions.size(), 1u);
    EXPECT_EQ(GuestVisible32(kValues + 0x2000), 2u);
    EXPECT_EQ(GuestVisible32(kValues + 0x3000), 3u);
    // An empty span records nothing.
    Seen().copies.clear();
    query_runtime->SyncValues(std::span<VideoCommon::SyncValuesStruct>{});
    FinishAll();
    EXPECT_TRUE(Seen().copies.empty());
}

// A predicate on a guest word: with the inverted flag (an equality test)
// draws run only while the word is 0; without it only while it is not.
TEST_F(QueryRuntimeTest, PredicateOnAGuestWordDecidesWhetherADrawWrites) {
    MakeQueryRuntime();
    const Rect rect{0, 0, 16, 16};
    struct Row {
        u32 word;
        bool is_equal;
        // Pixels expected in the target: the 16x16 rectangle gives 256 when the draw runs.
        u32 written;
    };
    for (const Row row : {Row{0, true, 256}, Row{1, true, 0}, Row{0, false, 0}, Row{1, false, 256}}) {
        SCOPED_TRACE(testing::Message() << row.word << " " << row.is_equal);
        const u64 value = row.word;
        // The word goes straight into guest memory and the buffer cache is then told of the write,
        // so that the predicate does not see the previous row's value.
        world.dmm->WriteBlockUnsafe(kValues, &value, sizeof(value));
        (void)cache->OnCPUWrite(kValues, 8);
        // The rows reuse one address, and comparing an address that is already armed changes
        // nothing. Without this the second row would keep the first row's flag.
        query_runtime->EndHostConditionalRendering();
        query_runtime->HostConditionalRenderingCompareValueImpl({kValues, nullptr}, row.is_equal);
        EXPECT_TRUE(query_runtime->IsHostConditionalRenderingArmed());
        EXPECT_EQ(query_runtime->HostConditionalRenderingInfo().flags,
                  row.is_equal ? VkConditionalRenderingFlagsEXT{VK_CONDITIONAL_RENDERING_INVERTED_BIT_EXT} : 0u);
        // Clears and binds without drawing. This has to precede the resume, because conditional
        // rendering discards attachment clears as well as draws, and a skipped clear would leave
        // old pixels to be counted.
        DrawRects(std::span(&rect, 1), false);
        query_runtime->ResumeHostConditionalRendering();
        EXPECT_TRUE(query_runtime->IsHostConditionalRenderingRunning());
        // Six vertices are the two triangles of the one rectangle bound above.
        scheduler->Record([](Vulkan::vk::CommandBuffer cmdbuf) { cmdbuf.Draw(6, 1, 0, 0); });
        // Conditional rendering begun inside a render pass must end inside it, and WrittenPixels
        // closes the pass.
        query_runtime->PauseHostConditionalRendering();
        EXPECT_EQ(WrittenPixels(), row.written);
    }
}

TEST_F(QueryRuntimeTest, ComparingTheSameLocationAgainChangesNothing) {
    MakeQueryRuntime({}, false);
    query_runtime->HostConditionalRenderingCompareValueImpl({kValues, nullptr}, true);
    const VkDeviceSize offset = query_runtime->HostConditionalRenderingInfo().offset;
    // Passing false would drop the inverted flag if the call were carried out. The flag and offset
    // staying as they were shows that the repeated address is recognised first.
    query_runtime->HostConditionalRenderingCompareValueImpl({kValues, nullptr}, false);
    EXPECT_EQ(query_runtime->HostConditionalRenderingInfo().flags, VK_CONDITIONAL_RENDERING_INVERTED_BIT_EXT);
    EXPECT_EQ(query_runtime->HostConditionalRenderingInfo().offset, offset);
}

// The resolve pass makes the predicate of a single-value test.
TEST_F(QueryRuntimeTest, ResolvedPredicateOfASingleValue) {
    MakeQueryRuntime();
    const Rect rect{0, 0, 16, 16};
    // The middle value has its set bits in the upper 32 bits alone. A predicate is a 32-bit word,
    // so reading the guest value directly would see 0; the resolve has to take both halves into
    // account.
    for (const u64 value : {u64{0}, u64{5} << 32, u64{7}}) {
        SCOPED_TRACE(value);
        world.dmm->WriteBlockUnsafe(kValues, &value, sizeof(value));
        (void)cache->OnCPUWrite(kValues, 8);
        EXPECT_TRUE(query_runtime->HostConditionalRenderingCompareValue({kValues, nullptr}, false));
        // Shows that the draw is decided by the resolved word and not by the guest value's own
        // buffer.
        EXPECT_EQ(query_runtime->HostConditionalRenderingInfo().buffer, query_runtime->ResolveResultBuffer());
        DrawRects(std::span(&rect, 1), false);
        query_runtime->ResumeHostConditionalRendering();
        scheduler->Record([](Vulkan::vk::CommandBuffer cmdbuf) { cmdbuf.Draw(6, 1, 0, 0); });
        query_runtime->PauseHostConditionalRendering();
        // A nonzero value lets the draw run, so 0 is the one row with no pixels.
        EXPECT_EQ(WrittenPixels(), value != 0 ? 256u : 0u);
    }
}

// An empty parameter leaves the reported driver as it is.
class DriverTest : public QueryRuntimeTest, public testing::WithParamInterface<std::optional<VkDriverId>> {};

// Object 1 holds a cached report; object 2 is outside both caches and
// reads 0, so on a driver not listed the predicate is armed on object 1.
TEST_P(DriverTest, SomeDriversEndHostConditionalRendering) {
    BufferRuntimeBench::RuntimeOptions options;
    options.driver = GetParam();
    MakeQueryRuntime(options, false);
    // Written explicitly, so that the uncached side of the comparison is known to be 0.
    const u64 zero = 0;
    world.dmm->WriteBlockUnsafe(kValues + 16, &zero, sizeof(zero));
    VideoCommon::GuestQuery cached(false, kValues, 1);
    EXPECT_TRUE(query_runtime->HostConditionalRenderingCompareValues({kValues, &cached}, {kValues + 16, nullptr},
                                                                     true, true));
    // The call returns true for each parameter. What differs is the state after it: the three
    // named drivers end with nothing armed, and the empty parameter ends armed.
    EXPECT_EQ(query_runtime->IsHostConditionalRenderingArmed(), !GetParam().has_value());
}

INSTANTIATE_TEST_SUITE_P(Drivers, DriverTest,
                         testing::Values(std::optional<VkDriverId>{VK_DRIVER_ID_QUALCOMM_PROPRIETARY},
                                         std::optional<VkDriverId>{VK_DRIVER_ID_ARM_PROPRIETARY},
                                         std::optional<VkDriverId>{VK_DRIVER_ID_MESA_TURNIP},
                                         std::optional<VkDriverId>{}),
                         [](const testing::TestParamInfo<std::optional<VkDriverId>>& info) -> std::string {
                             // The empty parameter has no driver id, so it is mapped to a value
                             // that no case lists and takes the default name.
                             switch (info.param.value_or(VK_DRIVER_ID_MAX_ENUM)) {
                             case VK_DRIVER_ID_QUALCOMM_PROPRIETARY: return "qualcomm";
                             case VK_DRIVER_ID_ARM_PROPRIETARY: return "arm";
                             case VK_DRIVER_ID_MESA_TURNIP: return "turnip";
                             default: return "lavapipe";
                             }
                         });

} // namespace
} // namespace QueryRuntimeBench
