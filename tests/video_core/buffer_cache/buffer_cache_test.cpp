/*
 * Checks the rules of the buffer cache one by one on fresh fixtures. Lookups create or join host
 * buffers in 64 KiB steps, synchronising moves CPU-written pages into them, marking records what
 * the GPU wrote, and a download takes that back to guest memory. The fake runtime's counters and
 * the device bytes tell whether work was done or skipped. Settings and the captured log outlive a
 * fixture, so a test that changes a setting puts it back, and one that counts log lines empties
 * the log first.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "buffer_cache_fixture.h"
#include "common/settings.h"
#include "log_capture.h"
#include "param_names.h"

namespace {

using namespace FakeBufferCache;
using VideoCommon::BufferId;
using VideoCommon::NULL_BUFFER_ID;

constexpr u64 kPage = 0x10000;
constexpr u64 kSpace = VideoCommon::DEVICE_ADDRESS_SPACE;

// The step of 7 is odd, so 256 neighbouring bytes all differ and a shifted copy shows up. Seed 3
// gives 3, 10, 17.
std::vector<u8> Pattern(size_t size, u8 seed) {
    std::vector<u8> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<u8>(seed + i * 7);
    }
    return bytes;
}

TEST(BufferCache, AddressZeroIsTheNullBuffer) {
    Fixture f;
    EXPECT_EQ(f.cache->FindBuffer(0, 0x1000), NULL_BUFFER_ID);
    EXPECT_EQ(f.runtime.buffers_created, 0);
    EXPECT_EQ(f.cache->GetBuffer(NULL_BUFFER_ID).SizeBytes(), 0u);
}

// The first range is widened to its whole 64 KiB page, so asking for that page finds the same
// buffer. The second range ends at base + 0x10001, one byte over, and the rebuilt buffer takes two
// pages.
TEST(BufferCache, OneBytePastABufferRebuildsItOverTheHull) {
    Fixture f;
    const u64 base = kDeviceBase + 0x20000;
    const BufferId first = f.cache->FindBuffer(base + 0x100, 0x200);
    Buffer& old_buffer = f.cache->GetBuffer(first);
    EXPECT_EQ(old_buffer.DeviceAddress(), base);
    EXPECT_EQ(old_buffer.SizeBytes(), kPage);
    EXPECT_EQ(*old_buffer.bytes, std::vector<u8>(kPage, 0)); // cleared at creation
    EXPECT_EQ(f.cache->FindBuffer(base, static_cast<u32>(kPage)), first);
    EXPECT_EQ(f.runtime.buffers_created, 1);

    // The pattern is put only in the host buffer, so the new one can get it only through a
    // buffer-to-buffer copy. The join deletes the old buffer, hence the comparison with data.
    const std::vector<u8> data = Pattern(kPage, 3);
    *old_buffer.bytes = data;
    const int copies_before = f.runtime.copy_calls;
    const BufferId joined = f.cache->FindBuffer(base + 0x8000, 0x8001);
    Buffer& new_buffer = f.cache->GetBuffer(joined);
    EXPECT_EQ(new_buffer.DeviceAddress(), base);
    EXPECT_EQ(new_buffer.SizeBytes(), 2 * kPage);
    EXPECT_EQ(f.runtime.copy_calls - copies_before, 1);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), new_buffer.bytes->begin()));
    EXPECT_EQ(f.cache->PageBuffer(base), joined);
    EXPECT_EQ(f.cache->PageBuffer(base + kPage), joined);
    EXPECT_EQ(f.cache->UsedMemory(), 2 * kPage);

    // The old host buffer lives on in the retire ring for 8 frames.
    EXPECT_EQ(Buffer::live, 2);
    for (int frame = 0; frame < 7; ++frame) {
        f.cache->TickFrame();
    }
    EXPECT_EQ(Buffer::live, 2);
    f.cache->TickFrame();
    EXPECT_EQ(Buffer::live, 1);
}

struct LeapCase {
    const char* what;
    u64 old_begin; // the buffer with a stream score of 17
    u64 old_end;
    u64 request;
    u64 request_size;
    u64 begin; // of the new buffer
    u64 end;
};

class StreamLeap : public ::testing::TestWithParam<LeapCase> {};

// A buffer with a high stream score is taken for one that keeps growing, so a join adds 8 MiB for
// later lookups to land in. The new buffer's score starts again at 0.
TEST_P(StreamLeap, AddsEightMegabytesOnTheSideAwayFromTheGrowth) {
    const LeapCase& c = GetParam();
    Fixture f;
    const BufferId old_id = f.cache->FindBuffer(c.old_begin, static_cast<u32>(c.old_end - c.old_begin));
    f.cache->GetBuffer(old_id).stream_score = 17;
    const BufferId id = f.cache->FindBuffer(c.request, static_cast<u32>(c.request_size));
    const Buffer& buffer = f.cache->GetBuffer(id);
    EXPECT_EQ(buffer.DeviceAddress(), c.begin);
    EXPECT_EQ(buffer.EndAddress(), c.end);
    EXPECT_EQ(buffer.stream_score, 0);
}

constexpr u64 kMiB = 1 << 20;
// In the first case 0x2000000 - 0x800000 gives 0x1800000. From 0x400000 the full leap would go
// below zero, so it stops at 0x11000; a begin of 0x10000 is already under that and stays. Going
// up, the request ends at 0x2020000, and 8 MiB are added unless the device space ends first.
const LeapCase leap_cases[] = {
    // The old buffer sticks out above the scanned range: the begin leaps down.
    {"down", 0x2010000, 0x2030000, 0x2000000, 0x10001, 0x2000000 - 8 * kMiB, 0x2030000},
    {"down_to_the_lowest_target", 0x410000, 0x430000, 0x400000, 0x10001, 0x11000, 0x430000},
    {"begin_on_page_one_unmoved", 0x20000, 0x40000, 0x10000, 0x10001, 0x10000, 0x40000},
    // It sticks out below: the end leaps up, never past the device space.
    {"up", 0x1FE0000, 0x2010000, 0x2000000, 0x20000, 0x1FE0000, 0x2020000 + 8 * kMiB},
    {"up_to_the_end", kSpace - 0x30000, kSpace - 0x10000, kSpace - 0x20000, 0x20000, kSpace - 0x30000, kSpace},
};
INSTANTIATE_TEST_SUITE_P(BufferCache, StreamLeap, ::testing::ValuesIn(leap_cases), TestNames::ByWhat());

struct FenceCase {
    const char* what;
    Settings::GpuFenceBehavior behavior;
    u64 write_tick;
    bool waits;
};

class FenceWaits : public ::testing::TestWithParam<FenceCase> {};

// known_tick stands for the last tick the GPU is known to have reached. The second lookup waits
// when the buffer's write tick is too far ahead of it: under Accurate, 13 - 10 = 3 passes and 4
// waits; under Strict, 1 already waits.
TEST_P(FenceWaits, FollowTheFenceBehaviour) {
    const FenceCase& c = GetParam();
    Settings::values.gpu_fence_behavior.SetValue(c.behavior);
    Fixture f;
    f.runtime.known_tick = 10;
    const BufferId id = f.cache->FindBuffer(kDeviceBase, 0x100);
    f.cache->GetBuffer(id).gpu_write_tick = c.write_tick;
    EXPECT_EQ(f.cache->FindBuffer(kDeviceBase, 0x100), id);
    EXPECT_EQ(f.runtime.waits, c.waits ? std::vector<u64>{c.write_tick} : std::vector<u64>{});
    // The setting is global, and later tests run with the default.
    Settings::values.gpu_fence_behavior.SetValue(Settings::GpuFenceBehavior::Default);
}

using Behavior = Settings::GpuFenceBehavior;
const FenceCase fence_cases[] = {
    {"default", Behavior::Default, 100, false},      {"immediate", Behavior::Immediate, 100, false},
    {"balanced", Behavior::Balanced, 100, false},    {"accurate_three_ahead", Behavior::Accurate, 13, false},
    {"accurate_four_ahead", Behavior::Accurate, 14, true}, {"strict_even", Behavior::Strict, 10, false},
    {"strict_one_ahead", Behavior::Strict, 11, true},
};
INSTANTIATE_TEST_SUITE_P(BufferCache, FenceWaits, ::testing::ValuesIn(fence_cases), TestNames::ByWhat());

// With usage reported, 8 GiB gives 70 and 90 percent, rounded up, and 2 GiB gives 40 and 75
// percent. Without it, 8 GiB gives 512 MiB and 1 GiB.
TEST(BufferCache, ThresholdsFollowTheDeviceMemory) {
    struct Case {
        bool report;
        u64 local;
        u64 collect;
        u64 aggressive;
    };
    for (const Case& c : {Case{true, 8ULL << 30, 6012954215, 7730941133}, Case{true, 2ULL << 30, 858993460, 1610612736},
                          Case{false, 8ULL << 30, 536870912, 1073741824}}) {
        Fixture f;
        f.runtime.report_usage = c.report;
        f.runtime.device_local_memory = c.local;
        TestCache cache{*f.world.dmm, f.runtime};
        EXPECT_EQ(cache.CollectThreshold(), c.collect);
        EXPECT_EQ(cache.AggressiveThreshold(), c.aggressive);
    }
}

struct CollectCase {
    const char* what;
    u64 usage; // the device's figure each frame
    int buffers;
    int quiet_frames; // ticks before the first collection
    int first_batch;
};

class Collection : public ::testing::TestWithParam<CollectCase> {};

TEST_P(Collection, TakesTheOldestWithinTheBudget) {
    const CollectCase& c = GetParam();
    Fixture f;
    f.runtime.report_usage = true;
    f.runtime.device_local_memory = 8ULL << 30;
    // The fixture's cache was built before these figures were set, so it is replaced by one that
    // sees them. The new cache knows no channels, so channel 0 is created and bound again.
    f.cache = std::make_unique<TestCache>(*f.world.dmm, f.runtime);
    f.cache->CreateChannel(f.channel);
    f.cache->BindToChannel(0);
    f.runtime.device_memory_usage = c.usage;
    for (int i = 0; i < c.buffers; ++i) {
        // Each buffer gets a 64 KiB page of its own, so none are joined and counting pages counts
        // buffers.
        f.cache->FindBuffer(kDeviceBase + static_cast<u64>(i) * kPage, 0x100);
    }
    const auto registered = [&] {
        int count = 0;
        for (int i = 0; i < c.buffers; ++i) {
            count += f.cache->PageBuffer(kDeviceBase + static_cast<u64>(i) * kPage) ? 1 : 0;
        }
        return count;
    };
    // All buffers outlast the quiet frames, then one tick takes a whole batch: 32 of 40 on tick
    // 121 in the normal case, 64 of 70 on tick 61 in the aggressive one.
    for (int frame = 0; frame < c.quiet_frames; ++frame) {
        f.cache->TickFrame();
    }
    EXPECT_EQ(registered(), c.buffers);
    f.cache->TickFrame();
    EXPECT_EQ(registered(), c.buffers - c.first_batch);
}

// The usage figures equal the 8 GiB thresholds tested above, so reaching a threshold is enough to
// collect.
const CollectCase collect_cases[] = {
    {"below_the_threshold", 0, 40, 300, 0},
    {"normal", 6012954215, 40, 120, 32},
    {"aggressive", 7730941133, 70, 60, 64},
};
INSTANTIATE_TEST_SUITE_P(BufferCache, Collection, ::testing::ValuesIn(collect_cases),
                         TestNames::ByWhat());

// Skipping stays on at 250 hits of 256 and goes off at 251. Having no shots turns it off, while
// one shot without a hit turns it on. The tick also moves the history one slot along and clears
// slot 0.
TEST(BufferCache, UniformSkipSizeFollowsTheHitRatio) {
    struct Case {
        u32 hits;
        u32 shots;
        u32 skip;
    };
    for (const Case& c : {Case{250, 256, 4096}, Case{251, 256, 0}, Case{256, 256, 0}, Case{0, 0, 0}, Case{0, 1, 4096}}) {
        Fixture f;
        auto& channel = *f.cache->channel_state;
        channel.uniform_hit_history[0] = c.hits;
        channel.uniform_shot_history[0] = c.shots;
        f.cache->TickFrame();
        EXPECT_EQ(channel.uniform_skip_size, c.skip) << c.hits << "/" << c.shots;
        EXPECT_EQ(channel.uniform_hit_history[1], c.hits);
        EXPECT_EQ(channel.uniform_hit_history[0], 0u);
    }
}

TEST(BufferCache, TickFrameWithoutAChannelDoesNothing) {
    Fixture f;
    f.cache->EraseChannel(0);
    f.cache->TickFrame();
    EXPECT_EQ(f.runtime.frames, 0);
}

TEST(BufferCache, SynchronizingUploadsCpuWrittenPagesOnce) {
    // A new buffer's pages count as CPU-written, so the first call uploads and returns false; true
    // means that nothing had to be copied.
    Fixture f;
    const u64 base = kDeviceBase + 0x3000;
    const std::vector<u8> data = Pattern(0x3000, 9);
    f.world.dmm->WriteBlockUnsafe(base, data.data(), data.size());
    const BufferId id = f.cache->FindBuffer(base, 0x3000);
    Buffer& buffer = f.cache->GetBuffer(id);
    EXPECT_FALSE(f.cache->SynchronizeBuffer(buffer, base, 0x3000));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.bytes->begin() + 0x3000));
    const int copies = f.runtime.copy_calls;
    EXPECT_TRUE(f.cache->SynchronizeBuffer(buffer, base, 0x3000));
    EXPECT_EQ(f.runtime.copy_calls, copies);

    // A CPU write makes just its page stale again.
    f.cache->WriteMemory(base + 0x1010, 4);
    // The write at base + 0x1010 falls in the second 4 KiB page, so the page before it stays up to
    // date.
    EXPECT_TRUE(f.cache->IsRegionCpuModified(base + 0x1000, 1));
    EXPECT_FALSE(f.cache->IsRegionCpuModified(base, 0x1000));
}

TEST(BufferCache, CpuWritesDropGpuWrittenData) {
    Fixture f;
    const u64 base = kDeviceBase + 0x10000;
    const BufferId id = f.cache->FindBuffer(base, 0x2000);
    f.cache->SynchronizeBuffer(f.cache->GetBuffer(id), base, 0x2000);
    f.cache->MarkWrittenBuffer(id, base + 0x100, 0x100);
    EXPECT_TRUE(f.cache->IsRegionGpuModified(base, 0x1000));
    // True tells the caller to download the page before writing. The GPU-written mark has to
    // survive the call, or that download would find nothing to copy.
    EXPECT_TRUE(f.cache->OnCPUWrite(base + 0x180, 4)); // GPU-written: nothing changes
    EXPECT_TRUE(f.cache->IsRegionGpuModified(base + 0x180, 4));

    // WriteMemory does not ask: the mark goes, and with it the flush waiting for a commit, which
    // would otherwise bring old GPU bytes over the CPU's.
    f.cache->WriteMemory(base + 0x100, 0x100);
    EXPECT_FALSE(f.cache->IsRegionGpuModified(base, 0x1000));
    EXPECT_FALSE(f.cache->HasUncommittedFlushes());

    // Memory no buffer covers.
    EXPECT_FALSE(f.cache->OnCPUWrite(kDeviceBase + 0x400000, 0x100));
    EXPECT_FALSE(f.cache->IsRegionRegistered(kDeviceBase + 0x400000, 0x100));
}

TEST(BufferCache, MarkingAnEmptyRangeOnlyStampsTheTick) {
    Fixture f;
    const BufferId id = f.cache->FindBuffer(kDeviceBase, 0x100);
    f.runtime.current_tick = 42;
    // No bytes are marked, so no flush is queued, but the tick that lookups compare for their
    // waits still moves.
    f.cache->MarkWrittenBuffer(id, kDeviceBase, 0);
    EXPECT_EQ(f.cache->GetBuffer(id).gpu_write_tick, 42u);
    EXPECT_FALSE(f.cache->HasUncommittedFlushes());
    EXPECT_FALSE(f.cache->IsRegionGpuModified(kDeviceBase, 0x100));
}

TEST(BufferCache, DownloadsCopyOnlyGpuWrittenBytesAndWaitOnlyThen) {
    Fixture f;
    const u64 base = kDeviceBase + 0x40000;
    const BufferId id = f.cache->FindBuffer(base, 0x4000);
    Buffer& buffer = f.cache->GetBuffer(id);
    f.cache->SynchronizeBuffer(buffer, base, 0x4000);
    f.cache->DownloadMemory(base, 0x4000);
    EXPECT_EQ(f.runtime.finishes, 0);

    // Five bytes, 0x1003 to 0x1007. The whole host buffer is then set to 0x77, so one byte too
    // many on either side would show in guest memory.
    f.cache->MarkWrittenBuffer(id, base + 0x1003, 5);
    std::memset(buffer.bytes->data(), 0x77, buffer.SizeBytes());
    f.cache->DownloadMemory(base, 0x4000);
    EXPECT_EQ(f.runtime.finishes, 1);
    EXPECT_EQ(*f.world.DeviceByte(base + 0x1002), 0);
    EXPECT_EQ(*f.world.DeviceByte(base + 0x1003), 0x77);
    EXPECT_EQ(*f.world.DeviceByte(base + 0x1007), 0x77);
    EXPECT_EQ(*f.world.DeviceByte(base + 0x1008), 0);
    EXPECT_FALSE(f.cache->IsRegionGpuModified(base, 0x4000));
}

TEST(BufferCache, ADownloadOverTwoBuffersTakesEachBuffersOwnBytes) {
    Fixture f;
    const u64 base = kDeviceBase + 0x80000;
    const BufferId low = f.cache->FindBuffer(base, 0x100);
    const BufferId high = f.cache->FindBuffer(base + kPage, 0x100);
    ASSERT_NE(low, high);
    // The marked offset is the same in both buffers, so bytes taken from the wrong one show the
    // wrong fill. The checks read the first marked byte of one and the last of the other.
    for (const auto& [id, fill] : {std::pair{low, u8{0x11}}, std::pair{high, u8{0x22}}}) {
        Buffer& buffer = f.cache->GetBuffer(id);
        f.cache->SynchronizeBuffer(buffer, buffer.DeviceAddress(), 0x1000);
        f.cache->MarkWrittenBuffer(id, buffer.DeviceAddress() + 0x10, 0x10);
        std::memset(buffer.bytes->data(), fill, buffer.SizeBytes());
    }
    f.cache->DownloadMemory(base, 2 * kPage);
    EXPECT_EQ(*f.world.DeviceByte(base + 0x10), 0x11);
    EXPECT_EQ(*f.world.DeviceByte(base + kPage + 0x1F), 0x22);
    EXPECT_FALSE(f.cache->IsRegionGpuModified(base, 2 * kPage));
}

TEST(BufferCache, DeletingABufferResetsTheBindingsOfEveryChannel) {
    Fixture f;
    Tegra::Control::ChannelState other{1};
    other.memory_manager = f.world.gmmu.get();
    f.cache->CreateChannel(other);
    auto& current = *f.cache->channel_state;
    const BufferId old_id = f.cache->FindBuffer(kDeviceBase, 0x100);

    // Both channel records are made to name the buffer about to be deleted. The vertex slot holds
    // the binding a second time, so it has to be cleared along with the record.
    current.index_binding = {kDeviceBase, 0x100, old_id};
    current.vertex_bindings[3] = {kDeviceBase, 0x100, old_id};
    f.cache->UpdateVertexBufferSlot(3, current.vertex_bindings[3]);
    f.cache->BindToChannel(1);
    auto& second = *f.cache->channel_state;
    second.uniform_bindings[4][17] = {kDeviceBase, 0x100, old_id};
    second.vertex_bindings[5] = {kDeviceBase, 0x100, old_id};
    second.texture_bindings[0][0].buffer_id = old_id; // texel bindings stay
    f.cache->BindToChannel(0);
    // Flags are lowered here so that those found raised below come from the deletion.
    current.dirty.flags.reset();
    second.dirty.flags.reset();

    // Growing the buffer deletes the old one.
    f.cache->FindBuffer(kDeviceBase, 0x10001);
    EXPECT_FALSE(current.index_binding.buffer_id);
    EXPECT_FALSE(current.vertex_bindings[3].buffer_id);
    EXPECT_FALSE(f.cache->VertexBufferSlot(3).buffer_id);
    EXPECT_TRUE(current.dirty.flags[VideoCommon::Dirty::IndexBuffer]);
    EXPECT_TRUE(current.dirty.flags[VideoCommon::Dirty::VertexBuffer0 + 3]);
    EXPECT_TRUE(current.dirty.flags[VideoCommon::Dirty::VertexBuffers]);
    EXPECT_TRUE(current.buffers_deleted);

    // Channel 1 is not bound at this point, yet its bindings are reset too, or it would use a
    // deleted id after the next switch. Its index flag stays down, since its index binding did not
    // name the buffer.
    EXPECT_FALSE(second.uniform_bindings[4][17].buffer_id);
    EXPECT_FALSE(second.vertex_bindings[5].buffer_id);
    EXPECT_EQ(second.texture_bindings[0][0].buffer_id, old_id);
    EXPECT_TRUE(second.dirty.flags[VideoCommon::Dirty::VertexBuffer0 + 5]);
    EXPECT_FALSE(second.dirty.flags[VideoCommon::Dirty::IndexBuffer]);
    EXPECT_TRUE(second.buffers_deleted);
}

TEST(BufferCache, AFreshChannelRecordIsUnbound) {
    Fixture f;
    const auto& record = *f.cache->channel_state;
    EXPECT_EQ(record.index_binding.address, 0u);
    EXPECT_FALSE(record.index_binding.buffer_id);
    EXPECT_FALSE(record.compute_texture_bindings[31].buffer_id);
    EXPECT_EQ(record.uniform_size_table, nullptr);
    EXPECT_EQ(record.uniform_skip_size, 4096u);
    EXPECT_FALSE(record.buffers_deleted);
    EXPECT_EQ(VideoCommon::NULL_BINDING.buffer_id, NULL_BUFFER_ID);
}

struct RefusalCase {
    const char* what;
    u64 address;
    u32 size;
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

// A refusal leaves one warning and creates nothing. The log is emptied after the fixture is built,
// so the single line belongs to this lookup.
TEST_P(Refusal, RangesPastTheDeviceSpaceGetTheNullBuffer) {
    const RefusalCase& c = GetParam();
    Fixture f;
    LogCapture::Take();
    EXPECT_EQ(f.cache->FindBuffer(c.address, c.size), NULL_BUFFER_ID);
    EXPECT_EQ(f.runtime.buffers_created, 0);
    const auto lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Warning"), std::string::npos);
}

// The second case ends one byte past the space. In the third, rounding the end up to 64 KiB would
// wrap to 0 in 64 bits, so a check on the rounded end would let it through.
const RefusalCase refusal_cases[] = {
    {"starts_past_the_end", kSpace, 0x100},
    {"ends_past_the_end", kSpace - 0x100, 0x101},
    {"far_past_the_end", ~u64{0} - 0x1000, 0x100},
};
INSTANTIATE_TEST_SUITE_P(BufferCache, Refusal, ::testing::ValuesIn(refusal_cases),
                         TestNames::ByWhat());

TEST(BufferCache, RangesEndingAtTheDeviceSpaceEndStillGetBuffers) {
    Fixture f;
    const BufferId id = f.cache->FindBuffer(kSpace - 0x100, 0x100);
    ASSERT_NE(id, NULL_BUFFER_ID);
    EXPECT_EQ(f.cache->GetBuffer(id).EndAddress(), kSpace);
    // Start plus size wraps round in 64 bits to an end below the start, yet the buffer at the top
    // of the space must still be found.
    EXPECT_TRUE(f.cache->IsRegionRegistered(kSpace - 0x10, ~u64{0}));
}

TEST(BufferCache, AJoinOfFourGigabytesOrMoreIsRefusedAndLeavesTheBuffersFindable) {
    Fixture f;
    // Two buffers 4 GiB apart: their hull does not fit a buffer.
    const BufferId low = f.cache->CreateBuffer(0x100000, 0x10000);
    f.cache->GetBuffer(low).stream_score = 0;
    const BufferId high = f.cache->CreateBuffer(0x100000 + (4ULL << 30) - 0x10000, 0x10000);
    ASSERT_NE(low, NULL_BUFFER_ID);
    ASSERT_NE(high, NULL_BUFFER_ID);
    LogCapture::Take();
    // The request's last byte falls in the page of high, so the hull runs from 0x100000 to
    // 0x100000 + 4 GiB. Its size, 2^32, is one more than a u32 holds.
    EXPECT_EQ(f.cache->FindBuffer(0x100000, 0xFFFFFFFF), NULL_BUFFER_ID);
    EXPECT_EQ(LogCapture::Take().size(), 1u);
    EXPECT_EQ(f.cache->FindBuffer(0x100000, 0x100), low);
    EXPECT_EQ(f.cache->FindBuffer(0x100000 + (4ULL << 30) - 0x100, 0x100), high);
    // Both stay visible to later joins.
    const auto scan = f.cache->ResolveOverlaps(0x100000, 0x20000);
    // The scan covers 0x100000 to 0x120000, where just low lies. If the refused join had left low
    // marked as already taken, it would be absent from this list.
    EXPECT_EQ(scan.ids.size(), 1u);
}

} // namespace
