// The query cache over fake streamers, a fake tick source and a fake fence
// manager, on a channel with the real 3D engine and GPU memory: when
// reports reach guest memory under each fence setting, what they write,
// which later reports and invalidations change, flush order and host
// conditional rendering requests.
#include <array>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "common/settings.h"
#include "engines_fixture.h"
#include "log_capture.h"
#include "query_fakes.h"

namespace QueryCacheTests {

using namespace QueryCacheFakes;
using Settings::GpuAccuracy;
using Settings::GpuFenceBehavior;
using VideoCommon::QueryPropertiesFlags;
using Strings = std::vector<std::string>;

// The test writes reports here and engine commands elsewhere in the same memory, so neither
// overwrites the other.
constexpr u64 kReportOffset = 0x40000; // well past the command words
constexpr u64 kGpuReport = CommandFixture::kGpuBase + kReportOffset;
constexpr u64 kDeviceReport = CommandFixture::kDeviceBase + kReportOffset;
constexpr QueryPropertiesFlags kShort{0};
// A report with this flag writes 16 bytes: the value as 64 bits, then the 64-bit tick at offset 8.
// Without it only four bytes are written.
constexpr QueryPropertiesFlags kLong = QueryPropertiesFlags::HasTimestamp;
constexpr QueryPropertiesFlags kFence = QueryPropertiesFlags::IsFence;

// Opens the cache's protected query map to the tests, so they can tell a registered report from
// one that was written and dropped.
class CacheUnderTest : public TestQueryCache {
public:
    using TestQueryCache::TestQueryCache;
    // The map is keyed by 4 KiB page, then by the offset inside the page: address 0x12345 is
    // looked up as page 0x12, offset 0x345. The lock is the cache's own, as the map is shared
    // state.
    bool Cached(u64 device_address) {
        std::scoped_lock lock{cache_mutex};
        const auto page = cached_queries.find(device_address >> 12);
        return page != cached_queries.end() && page->second.contains(static_cast<u32>(device_address & 0xFFF));
    }
};

// One complete cache with its fakes, built afresh for each case so that query ids start at 0
// again. The cache is given references to ticks, fence and runtime, so these must outlive it.
struct CacheWorld : EnginesFixture::EngineWorld {
    explicit CacheWorld(GpuAccuracy accuracy = GpuAccuracy::High,
                        GpuFenceBehavior behavior = GpuFenceBehavior::Default, bool delayed = false) {
        // Both settings are process-wide, so they are set before the cache exists and put back by
        // the destructor. Otherwise one test's choice would leak into the next.
        Settings::values.current_gpu_accuracy = accuracy;
        Settings::values.gpu_fence_behavior.SetValue(behavior);
        fence.delayed = delayed;
        cache = std::make_unique<CacheUnderTest>(ticks, fence, host1x.MemoryManager(), runtime);
        // The cache needs the fence rasterizer to be constructed and the rasterizer needs the
        // cache to commit flushes, so this second link can only be made afterwards.
        fence.cache = cache.get();
        cache->CreateChannel(*channel);
        cache->BindToChannel(channel->bind_id);
        // Guest memory starts as a known pattern, so a word that still reads 0xAAAAAAAA was not
        // written by a report.
        Fill(0xAA);
        // Binding the channel already recorded an entry. Emptying the journal and the log here
        // lets a test compare whole lists against its own actions only.
        runtime.journal.Take();
        LogCapture::Take();
    }
    ~CacheWorld() {
        // The link is cut before the cache is destroyed, so the rasterizer is not left with a
        // dangling pointer.
        fence.cache = nullptr;
        cache.reset();
        Settings::values.current_gpu_accuracy = GpuAccuracy::High;
        Settings::values.gpu_fence_behavior.SetValue(GpuFenceBehavior::Default);
    }

    void Fill(u8 byte) {
        // 64 bytes cover the furthest report used here, at offset 0x28 with eight bytes, which
        // ends at 48.
        std::array<u8, 64> bytes;
        bytes.fill(byte);
        host1x.MemoryManager().WriteBlockUnsafe(kDeviceReport, bytes.data(), bytes.size());
    }
    template <typename T>
    T Guest(u64 offset = 0) {
        T value{};
        host1x.MemoryManager().ReadBlockUnsafe(kDeviceReport + offset, &value, sizeof(T));
        return value;
    }
    void Report(QueryType type, QueryPropertiesFlags flags, u32 payload, u64 offset = 0, u32 subreport = 0) {
        // The report goes in by GPU address, while Guest() and Cached() use the device address of
        // the same bytes.
        cache->CounterReport(kGpuReport + offset, type, flags, payload, subreport);
    }
    // A fence without an operation of its own.
    void Fence() {
        fence.SignalFence([] {});
    }

    FakeTicks ticks;
    FenceRasterizer fence;
    FakeRuntime runtime;
    std::unique_ptr<CacheUnderTest> cache;
};

// `delayed` is both the expected result and the mode given to the fake fence manager, so it has to
// agree with the other two fields.
struct FenceRow {
    GpuFenceBehavior behavior;
    GpuAccuracy accuracy;
    bool delayed;
};

// Only the Default behavior depends on accuracy: it delays at High and not at Low. Immediate does
// not delay at either level, and the other three delay at both.
TEST(QueryCache, FenceReportsWaitForTheFenceWhenFencesAreDelayed) {
    const std::array<FenceRow, 10> rows{{
        {GpuFenceBehavior::Default, GpuAccuracy::Low, false},
        {GpuFenceBehavior::Default, GpuAccuracy::High, true},
        {GpuFenceBehavior::Immediate, GpuAccuracy::Low, false},
        {GpuFenceBehavior::Immediate, GpuAccuracy::High, false},
        {GpuFenceBehavior::Balanced, GpuAccuracy::Low, true},
        {GpuFenceBehavior::Balanced, GpuAccuracy::High, true},
        {GpuFenceBehavior::Accurate, GpuAccuracy::Low, true},
        {GpuFenceBehavior::Accurate, GpuAccuracy::High, true},
        {GpuFenceBehavior::Strict, GpuAccuracy::Low, true},
        {GpuFenceBehavior::Strict, GpuAccuracy::High, true},
    }};
    for (const FenceRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "behavior " << static_cast<u32>(row.behavior) << " accuracy "
                                        << static_cast<u32>(row.accuracy));
        CacheWorld world(row.accuracy, row.behavior, row.delayed);
        world.Report(QueryType::Payload, kFence, 0x77);
        // Written at once unless delayed; only a delayed report is cached.
        EXPECT_EQ(world.Guest<u32>(), row.delayed ? 0xAAAAAAAAu : 0x77u);
        EXPECT_EQ(world.cache->Cached(kDeviceReport), row.delayed);
        // Releasing with no fence queued does nothing, so rows without delay can share this step.
        world.fence.Release();
        EXPECT_EQ(world.Guest<u32>(), 0x77u);
        EXPECT_EQ(world.Guest<u32>(4), 0xAAAAAAAAu);
        // The next commit unregisters it.
        world.cache->CommitAsyncFlushes();
        // The commit only queues the unregister operation. It takes a signalled and released fence
        // to run it, which is why the entry is checked after both.
        world.Fence();
        world.fence.Release();
        EXPECT_FALSE(world.cache->Cached(kDeviceReport));
    }
}

TEST(QueryCache, PayloadsBelowHighAccuracyAreWrittenAtOnce) {
    CacheWorld world(GpuAccuracy::Low);
    world.Report(QueryType::Payload, kLong, 0x12345678);
    // The 32-bit payload is widened to 64 bits, so bytes 4 to 7 become zero.
    EXPECT_EQ(world.Guest<u64>(0), 0x12345678u);
    EXPECT_EQ(world.Guest<u64>(8), world.ticks.ticks);
    EXPECT_EQ(world.Guest<u32>(16), 0xAAAAAAAAu);
    EXPECT_FALSE(world.cache->Cached(kDeviceReport));

    // The long report left zeros in the second word. Refilling makes it visible that the short one
    // writes four bytes and no more.
    world.Fill(0xAA);
    world.Report(QueryType::Payload, kShort, 0x1234);
    EXPECT_EQ(world.Guest<u32>(0), 0x1234u);
    EXPECT_EQ(world.Guest<u32>(4), 0xAAAAAAAAu);

    // A code without a streamer writes 1.
    world.Report(QueryType::PrimitivesGenerated, kShort, 99);
    EXPECT_EQ(world.Guest<u32>(0), 1u);
    // Each query was freed: the next report reuses id 0.
    EXPECT_EQ(world.runtime.guest.NumQueriesBuilt(), 1u);
}

// At High accuracy the write is queued as a fence operation. This world does not delay fences, so
// Fence() runs it on the spot.
TEST(QueryCache, PayloadsAtHighAccuracyWaitForTheNextFence) {
    CacheWorld world(GpuAccuracy::High);
    world.Report(QueryType::Payload, kShort, 0x55);
    EXPECT_EQ(world.Guest<u32>(), 0xAAAAAAAAu);
    EXPECT_TRUE(world.cache->Cached(kDeviceReport));
    world.Fence();
    EXPECT_EQ(world.Guest<u32>(), 0x55u);
}

// Both queries are alive at once, with ids 0 and 1. The unregister queued for the first runs after
// the second has taken over the address, so it must not remove an entry that is no longer its own.
TEST(QueryCache, ASecondReportToAnAddressRewritesTheFirst) {
    CacheWorld world(GpuAccuracy::High);
    world.Report(QueryType::Payload, kShort, 1);
    world.cache->CommitAsyncFlushes(); // queues an unregister after the first write
    world.Report(QueryType::Payload, kShort, 2);
    EXPECT_TRUE(world.runtime.guest.GetQuery(0)->Has(QueryFlagBits::IsRewritten));
    EXPECT_FALSE(world.runtime.guest.GetQuery(1)->Has(QueryFlagBits::IsRewritten));
    world.Fence();
    EXPECT_EQ(world.Guest<u32>(), 2u);
    // Unregistering the first left the second's entry.
    EXPECT_TRUE(world.cache->Cached(kDeviceReport));
}

// Ranges are half-open and compared with bytes 0 to 3 of the report. Offset -4 with size 4 ends at
// 0 and misses, while size 5 ends at 1 and hits. A long report follows the same rule: touching
// only its bytes 4 to 7 does not invalidate it.
TEST(QueryCache, InvalidationReachesReportsOverlappingTheirFirstFourBytes) {
    struct Case {
        s64 offset; // from the report's first byte
        u64 size;
        bool reached;
    };
    const Case cases[] = {
        {4, 4, false},  // starts right after the four bytes
        {-4, 4, false}, // ends right at the first byte
        {3, 1, true},   // the last of the four
        {-4, 5, true},  // ends one byte into them
    };
    for (const QueryPropertiesFlags flags : {kShort, kLong}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.offset << "+" << c.size);
            // A new world per case makes the report query 0, which the flag check below relies on.
            CacheWorld world(GpuAccuracy::High);
            world.Report(QueryType::Payload, flags, 0x99);
            // A negative offset wraps in the unsigned addition and so still gives the address
            // below the report.
            world.cache->InvalidateRegion(kDeviceReport + c.offset, c.size);
            EXPECT_EQ(world.cache->Cached(kDeviceReport), !c.reached);
            EXPECT_EQ(world.runtime.guest.GetQuery(0)->Has(QueryFlagBits::IsInvalidated), c.reached);
            world.Fence();
            // The queued operation still runs at the fence, but an invalidated report leaves
            // memory as it was.
            EXPECT_EQ(world.Guest<u32>(), c.reached ? 0xAAAAAAAAu : 0x99u);
        }
    }
}

TEST(QueryCache, AValueNotFinalWhenWrittenIsReported) {
    CacheWorld world(GpuAccuracy::High);
    world.runtime.samples.result = 4096;
    // With no cache attached, SignalFence neither commits nor pops a flush. The fake streamer
    // marks values final only when popped, so the write operation meets an unfinished value.
    world.Report(QueryType::ZPassPixelCount64, kLong, 0);
    // A fence that does not commit the flush: the value is not final yet.
    world.fence.cache = nullptr;
    world.Fence();
    EXPECT_EQ(LogCapture::Take(), Strings{"Error: Query report value not synchronized. Consider increasing GPU "
                                          "accuracy."});
    EXPECT_EQ(world.Guest<u32>(), 0xAAAAAAAAu);

    world.fence.cache = world.cache.get();
    // Now the fence commits, and the pop comes before the operations, so the value is final when
    // the write runs. A second offset keeps this result apart from the first report.
    world.Report(QueryType::ZPassPixelCount64, kLong, 0, 0x20);
    world.Fence();
    EXPECT_EQ(world.Guest<u64>(0x20), 4096u);
    EXPECT_EQ(world.Guest<u64>(0x28), world.ticks.ticks);
    EXPECT_TRUE(LogCapture::Take().empty());
}

TEST(QueryCache, FlushingAHostReportWaitsForItsFenceOnlyWhileItIsNotFinal) {
    CacheWorld world(GpuAccuracy::High, GpuFenceBehavior::Default, true);
    world.runtime.samples.result = 1234;
    world.Report(QueryType::ZPassPixelCount64, kShort, 0);
    // Drops what the rasterizer recorded during the report, so the later check for an empty list
    // covers FlushRegion alone.
    world.fence.Take();
    EXPECT_TRUE(world.cache->IsRegionGpuModified(kDeviceReport, 4));
    // Pushing and popping by hand makes the value final without any fence, while the write
    // operation is still queued.
    world.runtime.samples.PushUnsyncedQueries();
    world.runtime.samples.PopUnsyncedQueries();
    // Final but not written: written now, no fence waited for.
    world.cache->FlushRegion(kDeviceReport, 4);
    EXPECT_EQ(world.Guest<u32>(), 1234u);
    EXPECT_TRUE(world.fence.Take().empty());

    world.Report(QueryType::ZPassPixelCount64, kShort, 0, 0x10);
    // This value is still pending, so the flush has to force the fences. The fake then signals
    // one, pops the flush and runs the write before returning.
    world.cache->FlushRegion(kDeviceReport + 0x10, 4);
    EXPECT_EQ(world.fence.Take(), Strings{"ReleaseFences true"});
    EXPECT_EQ(world.Guest<u32>(0x10), 1234u);
}

// Id 11 depends on id 26, and id 21 is independent. So 11 is pushed before 26 and popped after it,
// although the byte count was reported first.
TEST(QueryCache, StreamersPushDependentsFirstAndPopDependenciesFirst) {
    CacheWorld world(GpuAccuracy::High, GpuFenceBehavior::Default, true);
    world.Report(QueryType::StreamingByteCount, kShort, 0, 0x0);
    world.Report(QueryType::StreamingPrimitivesSucceeded, kShort, 0, 0x10);
    world.Report(QueryType::ZPassPixelCount64, kShort, 0, 0x20);
    EXPECT_TRUE(world.cache->HasUncommittedFlushes());
    // Signalling pushes the streamers at once; the pops wait for the release because this world
    // delays fences.
    world.Fence();
    EXPECT_EQ(world.runtime.journal.Take(), (Strings{"push 11", "push 21", "push 26"}));
    EXPECT_TRUE(world.cache->ShouldWaitAsyncFlushes());
    world.fence.Release();
    EXPECT_EQ(world.runtime.journal.Take(), (Strings{"pop 21", "pop 26", "pop 11"}));
    // A commit with nothing to flush leaves a zero mask that only goes away.
    world.cache->CommitAsyncFlushes();
    EXPECT_FALSE(world.cache->ShouldWaitAsyncFlushes());
    world.cache->PopAsyncFlushes();
    EXPECT_TRUE(world.runtime.journal.Take().empty());
}

// With nothing pending, a wait for idle records nothing, not even barriers. With a long payload,
// the sync entry shows address, value 7 and size 8.
TEST(QueryCache, WaitForIdleSyncsGuestValuesBetweenTheBarriers) {
    CacheWorld world(GpuAccuracy::High);
    world.cache->NotifyWFI();
    EXPECT_TRUE(world.runtime.journal.Take().empty());
    world.Report(QueryType::Payload, kLong, 7);
    world.cache->NotifyWFI();
    EXPECT_EQ(world.runtime.journal.Take(),
              (Strings{"barriers true", fmt::format("sync {:#x} 7 8", kDeviceReport), "barriers false"}));
}

TEST(QueryCache, CountersAndSegmentsReachTheirStreamers) {
    CacheWorld world;
    world.cache->CounterEnable(QueryType::ZPassPixelCount64, true);
    world.cache->CounterEnable(QueryType::ZPassPixelCount64, false);
    world.cache->CounterReset(QueryType::StreamingByteCount);
    world.cache->CounterClose(QueryType::StreamingByteCount);
    world.cache->NotifySegment(true);
    world.cache->NotifySegment(false);
    EXPECT_EQ(world.runtime.journal.Take(),
              (Strings{"start 21", "pause 21", "reset 26", "close 26", "resume hcr", "pause hcr"}));
    // The fake runtime has no streamer for this type. A reset then raises one soft assertion and
    // carries on, unlike an enable, which aborts.
    world.cache->CounterReset(QueryType::PrimitivesGenerated);
    EXPECT_EQ(LogCapture::SoftAssertCount(), 1);
    LogCapture::Take();
    // An unmapped report address records nothing.
    world.cache->CounterReport(0x7000000000, QueryType::Payload, kFence, 1, 0);
    EXPECT_EQ(world.runtime.guest.NumQueriesBuilt(), 0u);
}

TEST(QueryCacheDeath, EnablingACounterWithoutAStreamerAborts) {
    // This style runs the test again from its start in a new process rather than only forking, so
    // the world is rebuilt there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CacheWorld world;
    EXPECT_DEATH(world.cache->CounterEnable(QueryType::PrimitivesGenerated, true), "Critical: .*CounterEnable");
}

TEST(QueryCache, ConditionalRenderingLooksUpTheReportsOfItsAddresses) {
    CacheWorld world(GpuAccuracy::High, GpuFenceBehavior::Default, true);
    auto& regs = world.M().regs;
    // The address is split over two registers, high word first; the second cast keeps the low 32
    // bits.
    regs.Write(0x554, static_cast<u32>(kGpuReport >> 32));
    regs.Write(0x555, static_cast<u32>(kGpuReport));
    // The first value has no report at its address but one 4 bytes on.
    world.Report(QueryType::ZPassPixelCount64, kShort, 0, 4);
    // `calls` holds the full journal for one row, so an empty list also proves that the runtime
    // was not asked anything.
    struct Row {
        u32 override_value;
        u32 mode;
        bool result;
        Strings calls;
    };
    // Override 1 ends conditional rendering whatever the mode. Mode 2 looks up one value and mode
    // 3 two, 16 bytes apart: the first finds the report four bytes on, the second finds none,
    // hence true and then false. Mode 5 returns false without a call.
    const std::array<Row, 6> rows{{
        {1, 3, false, {"end hcr"}},
        {0, 0, false, {"end hcr"}},
        {0, 1, false, {"end hcr"}},
        {0, 2, true, {fmt::format("compare {:#x} true true", kDeviceReport)}},
        {0, 3, true, {fmt::format("compare {:#x} true {:#x} false true true", kDeviceReport, kDeviceReport + 16)}},
        {0, 5, false, {}},
    }};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        regs.Write(0x651, row.override_value);
        regs.Write(0x556, row.mode);
        EXPECT_EQ(world.cache->AccelerateHostConditionalRendering(), row.result);
        EXPECT_EQ(world.runtime.journal.Take(), row.calls);
    }
}

TEST(QueryCache, BindingAChannelBindsItsEngine) {
    CacheWorld world;
    // The constructor has bound this channel once and emptied the journal, so the entry comes from
    // this second binding.
    world.cache->BindToChannel(world.channel->bind_id);
    EXPECT_EQ(world.runtime.journal.Take(), Strings{"bind engine true"});
}

} // namespace QueryCacheTests
