// Passing samples counted by occlusion queries over depth-tested draws on
// lavapipe, against the pixel counts of the rectangles drawn: values
// resolved on the GPU into the buffers backing guest memory, and read back
// on the CPU for an asynchronous flush.
#include <optional>

#include <gtest/gtest.h>

#include "query_runtime_fixture.h"

namespace QueryRuntimeBench {
namespace {

using VideoCommon::QueryFlagBits;

constexpr u64 kReport = GpuMemoryFixture::kDeviceBase + 0x3000;
constexpr Rect k16{8, 8, 24, 24};   // 256 pixels
constexpr Rect k10{40, 40, 50, 50}; // 100 pixels
constexpr Rect k8{0, 40, 8, 48};    // 64 pixels

// The scheduler's calls on the sample counter, forwarded to the streamer as
// the query cache does.
class SampleCounterControls final : public VideoCommon::QueryCounterControls {
public:
    explicit SampleCounterControls(Vulkan::SamplesStreamer& samples_) : samples{samples_} {}
    void CounterEnable(VideoCommon::QueryType, bool enabled) override {
        enabled ? samples.StartCounter() : samples.PauseCounter();
    }
    void CounterReset(VideoCommon::QueryType) override {
        samples.ResetCounter();
    }
    void CounterClose(VideoCommon::QueryType) override {}
    void NotifySegment(bool) override {}

private:
    Vulkan::SamplesStreamer& samples;
};

class SamplesTest : public QueryRuntimeTest {
protected:
    // One counting segment around the rectangles (none: an empty segment).
    void Segment(std::initializer_list<Rect> rects = {}) {
        Samples().StartCounter();
        if (rects.size() != 0) {
            DrawRects(std::span(rects.begin(), rects.size()));
        }
        scheduler->RequestOutsideRenderPassOperationContext();
        Samples().PauseCounter();
    }
    // The report's value by both paths: resolved on the GPU into the guest
    // buffer, and read back on the CPU.
    std::pair<u64, u64> Resolve(u64 query_id, u64 address = kReport) {
        SyncOnGpu(Samples());
        Samples().PushUnsyncedQueries();
        FinishAll();
        Samples().PopUnsyncedQueries();
        operations.RunAll();
        return {GuestVisible64(address), Samples().GetQuery(query_id)->value};
    }
    void TearDown() override {
        if (scheduler) {
            scheduler->SetQueryCache(nullptr); // the streamer goes first
        }
        QueryRuntimeTest::TearDown();
    }
    std::optional<SampleCounterControls> controls;
};

TEST_F(SamplesTest, ReportsCountThePixelsDrawnSinceTheLastReset) {
    MakeQueryRuntime();
    Segment({k16});
    const u64 one = Samples().WriteCounter(kReport, true, 0, {});
    EXPECT_EQ(Resolve(one), std::make_pair(u64{256}, u64{256}));
    EXPECT_TRUE(Samples().GetQuery(one)->Has(QueryFlagBits::IsFinalValueSynced));

    // Two segments make a span of two slots, summed by the prefix scan.
    Segment({k16});
    Segment({k10});
    const u64 two = Samples().WriteCounter(kReport + 8, true, 0, {});
    EXPECT_EQ(Samples().GetQuery(two)->Flags() & 0xFF, 0x11u); // long, host-managed
    EXPECT_EQ(Resolve(two, kReport + 8), std::make_pair(u64{356}, u64{356}));

    // After a reset only the later segments count.
    Segment({k16});
    Samples().ResetCounter();
    Segment({k10});
    Segment({k8});
    EXPECT_EQ(Samples().FirstCheckpoint(), 1u);
    EXPECT_EQ(Samples().LastCheckpoint(), 1u);
    const u64 three = Samples().WriteCounter(kReport + 16, false, 0, {});
    EXPECT_EQ(Resolve(three, kReport + 16), std::make_pair(u64{164}, u64{164}));
}

// Submissions the guest never sees, one while a query counts and one
// between segments, between its reset and its report: the occlusion query
// ends with each command buffer, and the report still holds every pixel
// drawn since the reset.
TEST_F(SamplesTest, SubmissionsKeepTheCountSinceTheLastReset) {
    MakeQueryRuntime();
    controls.emplace(Samples());
    scheduler->SetQueryCache(&*controls);
    Samples().ResetCounter();
    Samples().StartCounter();
    DrawRects(std::span(&k16, 1));
    (void)scheduler->Flush(); // ends the render pass and the query
    Segment({k10});
    (void)scheduler->Flush();
    Segment({k8});
    const u64 id = Samples().WriteCounter(kReport, true, 0, {});
    EXPECT_EQ(Samples().GetQuery(id)->size_slots, 3u);
    EXPECT_EQ(Resolve(id), std::make_pair(u64{420}, u64{420}));
}

// Reports on both sides of guest resets resolved together: the running
// sums restart at each report's first slot, so a report after a reset does
// not take in the slots of an earlier report before it. The last span
// starts at the last slot of bank 0, after slots of abandoned segments that
// the copy of the bank's range takes in, and runs into bank 1.
TEST_F(SamplesTest, ReportsAfterAResetInOneResolveCountOnlyTheirOwnSlots) {
    MakeQueryRuntime();
    Segment({k16});
    const u64 a = Samples().WriteCounter(kReport, true, 0, {});
    Samples().ResetCounter();
    Segment({k10});
    Segment({k8});
    const u64 b = Samples().WriteCounter(kReport + 8, true, 0, {});
    Segment({k16});
    const u64 b_later = Samples().WriteCounter(kReport + 16, true, 0, {});
    Samples().ResetCounter();
    for (int i = 4; i < 255; ++i) {
        Segment();
    }
    Samples().ResetCounter();
    Segment({k8});  // the last slot of bank 0
    Segment({k10}); // bank 1
    const u64 c = Samples().WriteCounter(kReport + 24, true, 0, {});
    ASSERT_EQ(Samples().GetQuery(c)->size_banks, 2u);
    EXPECT_EQ(Resolve(c, kReport + 24), std::make_pair(u64{164}, u64{164}));
    const std::pair<u64, u64> expected[]{{a, 256}, {b, 164}, {b_later, 420}};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto [id, value] = expected[i];
        EXPECT_EQ(GuestVisible64(kReport + 8 * i), value) << "report " << i;
        EXPECT_EQ(Samples().GetQuery(id)->value, value) << "report " << i;
    }
}

TEST_F(SamplesTest, AReportWithNothingCountedIsFinalAtZero) {
    MakeQueryRuntime();
    const u64 id = Samples().WriteCounter(kReport, false, 0, {});
    EXPECT_TRUE(Samples().GetQuery(id)->Has(QueryFlagBits::IsFinalValueSynced));
    EXPECT_FALSE(Samples().HasPendingSync());
    EXPECT_FALSE(Samples().HasUnsyncedQueries());
}

TEST_F(SamplesTest, TwoHundredFiftySevenSegmentsSpanTwoBanks) {
    MakeQueryRuntime();
    Segment({k16});
    for (int i = 1; i < 256; ++i) {
        Segment();
    }
    Segment({k10});
    const u64 id = Samples().WriteCounter(kReport, true, 0, {});
    const auto* query = Samples().GetQuery(id);
    EXPECT_EQ(query->size_banks, 2u);
    EXPECT_EQ(query->size_slots, 257u);
    EXPECT_EQ(Samples().Bank(0).next_bank, 2u);
    EXPECT_EQ(Resolve(id), std::make_pair(u64{356}, u64{356}));
    // 257 slots fit the smallest resolve and scan buffers (2048 slots).
    EXPECT_EQ(Samples().ScratchSizes(), (std::vector<u64>{16384, 16384}));
}

// A span that starts in bank 1 and continues into bank 0, reused, and a
// later report one slot further: the resolve lays the banks out in the
// order they were taken, so each span's slots are contiguous and its last
// running sum holds exactly its own slots.
TEST_F(SamplesTest, ASpanIntoAReusedLowerBankSumsRight) {
    MakeQueryRuntime();
    for (int i = 0; i < 257; ++i) { // bank 0 full, one slot of bank 1
        Segment();
    }
    Samples().ResetCounter(); // bank 0 loses its references
    FinishAll();              // and the GPU passes its last use
    Segment({k10});           // bank 1, slot 1: the spans' start
    for (int i = 2; i < 256; ++i) {
        Segment();
    }
    Segment({k16}); // bank 0 again, slot 0
    ASSERT_EQ(Samples().NumBanks(), 2u);
    EXPECT_EQ(Samples().Bank(1).next_bank, 1u);
    const u64 first = Samples().WriteCounter(kReport, true, 0, {});
    Segment({k8}); // bank 0, slot 1
    const u64 second = Samples().WriteCounter(kReport + 8, true, 0, {});
    const auto* query = Samples().GetQuery(first);
    EXPECT_EQ(query->start_bank_id, 1u);
    EXPECT_EQ(query->size_banks, 2u);
    EXPECT_EQ(query->size_slots, 256u);
    EXPECT_EQ(Resolve(first), std::make_pair(u64{356}, u64{356}));
    EXPECT_EQ(GuestVisible64(kReport + 8), 420u);
    EXPECT_EQ(Samples().GetQuery(second)->value, 420u);
}

TEST_F(SamplesTest, StartingTwiceBeginsOneQuery) {
    MakeQueryRuntime();
    interposer->ResetCounts();
    Samples().StartCounter();
    Samples().StartCounter();
    Samples().PauseCounter();
    FinishAll();
    EXPECT_EQ(interposer->Count("vkCmdBeginQuery"), 1u);
    EXPECT_EQ(interposer->Count("vkCmdEndQuery"), 1u);
}

} // namespace
} // namespace QueryRuntimeBench
