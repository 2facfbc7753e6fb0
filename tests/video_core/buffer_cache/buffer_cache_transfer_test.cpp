/*
 * Drives the buffer cache through DMA copies and clears, obtain operations, inline writes and
 * asynchronous flushes, over a fake runtime whose buffers are plain host bytes. A test builds a
 * Fixture, registers a buffer, often marks part of it GPU-written through GpuWrite, runs an
 * operation and compares the buffer's bytes, guest memory and gpu_written_ranges. Guest memory
 * stays behind the buffer until a download or a pop, so the two are checked separately. A flush
 * runs in a fixed order: a mark, then a commit that captures the marked bytes, then a pop that
 * writes the oldest commit to guest memory.
 */
#include <cstring>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "buffer_cache_fixture.h"
#include "log_capture.h"

namespace {

using namespace FakeBufferCache;
using VideoCommon::BufferId;
using VideoCommon::NULL_BUFFER_ID;
using VideoCommon::ObtainBufferOperation;
using VideoCommon::ObtainBufferSynchronize;
using Ranges = std::vector<std::pair<u64, u64>>;

// The 64 KiB step on which buffers start here; the tracking of CPU and GPU writes works on smaller
// pages, as the flush area test shows.
constexpr u64 kPage = 0x10000;

// Ranges are half-open and come out in the order ForEach visits them, so a test can compare the
// whole set at once. A stray or missing range fails the comparison just as a wrong bound does.
Ranges All(const Common::RangeSet<u64>& set) {
    Ranges ranges;
    set.ForEach([&](u64 start, u64 end) { ranges.emplace_back(start, end); });
    return ranges;
}

// Holds only inside the window where the fixture maps GPU addresses onto device addresses at one
// constant distance.
u64 Gpu(u64 device_address) {
    return device_address - kDeviceBase + kGpuBase;
}

// A buffer over [address, +size) with the guest bytes uploaded, and the GPU
// writing `fill` over [written, +written_size) of it.
BufferId GpuWrite(Fixture& f, u64 address, u32 size, u64 written, u32 written_size, u8 fill) {
    // Full synchronisation uploads the guest bytes first, so whatever the fill below leaves alone
    // matches guest memory.
    const auto [buffer, offset] =
        f.cache->ObtainCPUBuffer(address, size, ObtainBufferSynchronize::Full, ObtainBufferOperation::None);
    f.cache->ObtainCPUBuffer(written, written_size, ObtainBufferSynchronize::Full, ObtainBufferOperation::MarkWritten);
    // MarkWritten only records the range, so the bytes are set by hand. The pointer from the first
    // call is still good here because the written range lies inside [address, address + size) and
    // needs no larger buffer.
    std::memset(buffer->bytes->data() + (written - buffer->DeviceAddress()), fill, written_size);
    return f.cache->PageBuffer(address);
}

// Source and destination are 64 bytes each and 16 apart, so they share 48 bytes. The copy must act
// as if the source were read whole before anything is written: a plain forward byte loop would
// repeat the first 16 bytes, leaving 0 instead of 16 at dst + 16.
TEST(BufferCacheDma, AnOverlappingCopyMirrorsTheGpuWrittenBytes) {
    Fixture f;
    const u64 src = kDeviceBase + 0x1000;
    const u64 dst = src + 16;
    const BufferId id = GpuWrite(f, src, 0x1000, src, 64, 0x5A);
    Buffer& buffer = f.cache->GetBuffer(id);
    // A counting pattern replaces the uniform fill, since a shifted or repeated copy of equal
    // bytes would go unnoticed.
    for (u64 i = 0; i < 64; ++i) {
        (*buffer.bytes)[src - buffer.DeviceAddress() + i] = static_cast<u8>(i);
    }
    ASSERT_TRUE(f.cache->DMACopy(Gpu(src), Gpu(dst), 64));
    // The old mark [src, src + 64) and the mirrored one [src + 16, src + 80) merge into a single
    // range of 80 bytes.
    EXPECT_EQ(All(f.cache->gpu_written_ranges), (Ranges{{src, dst + 64}}));
    for (u64 i = 0; i < 64; ++i) {
        ASSERT_EQ((*buffer.bytes)[dst - buffer.DeviceAddress() + i], i) << i;
    }
    // The download brings the moved bytes to guest memory.
    f.cache->DownloadMemory(src, 0x1000);
    EXPECT_EQ(*f.world.DeviceByte(src), 0);
    EXPECT_EQ(*f.world.DeviceByte(dst), 0);
    // dst + 63 is src + 79, past the range first marked, so it reaches guest memory only if the
    // copy marked it too.
    EXPECT_EQ(*f.world.DeviceByte(dst + 63), 63);
}

// The destination starts with [0x100, 0x200) marked. Copying 0x180 unmarked bytes over it replaces
// the GPU data up to 0x180, so only [0x180, 0x200) may stay marked; a mark left lower down would
// let a later download treat the copied bytes as GPU output.
TEST(BufferCacheDma, ACopyWithoutGpuWrittenBytesClearsTheDestinationMarks) {
    Fixture f;
    const u64 src = kDeviceBase + 0x20000;
    const u64 dst = kDeviceBase + 0x30000;
    GpuWrite(f, dst, 0x1000, dst + 0x100, 0x100, 0x33);
    const std::vector<u8> guest(0x200, 0x44);
    f.world.dmm->WriteBlockUnsafe(src, guest.data(), guest.size());
    // Registers the source without uploading it, so the copy itself has to bring in the 0x44
    // bytes.
    f.cache->ObtainCPUBuffer(src, 0x1000, ObtainBufferSynchronize::None, ObtainBufferOperation::None);
    ASSERT_TRUE(f.cache->DMACopy(Gpu(src), Gpu(dst), 0x180));
    EXPECT_EQ(All(f.cache->gpu_written_ranges), (Ranges{{dst + 0x180, dst + 0x200}}));
    EXPECT_EQ(*f.world.DeviceByte(dst + 0x17F), 0x44); // the guest copy too
    // One byte past the copy guest memory still holds 0: the 0x33 there exists only in the buffer
    // until a download.
    EXPECT_EQ(*f.world.DeviceByte(dst + 0x180), 0);
}

TEST(BufferCacheDma, AnUnregisteredSourceStillCopiesOnTheGpuAndInGuestMemory) {
    Fixture f;
    const u64 src = kDeviceBase + 0x200000;
    const u64 dst = kDeviceBase + 0x300000;
    // Only the destination is registered. One known side is enough for the copy to be taken on.
    f.cache->FindBuffer(dst, 0x100);
    const std::vector<u8> guest(0x100, 0x66);
    f.world.dmm->WriteBlockUnsafe(src, guest.data(), guest.size());
    ASSERT_TRUE(f.cache->DMACopy(Gpu(src), Gpu(dst), 0x100));
    EXPECT_EQ((*f.cache->GetBuffer(f.cache->PageBuffer(dst)).bytes)[0x80], 0x66);
    EXPECT_EQ(*f.world.DeviceByte(dst + 0x80), 0x66);
    // No GPU-written bytes moved: the destination is not GPU-written.
    EXPECT_FALSE(f.cache->tracker.AnyGpuWritten(dst, 0x100));
}

// False tells the caller that the cache did nothing. The count at the end shows that a refused
// transfer does not create buffers as a side effect.
TEST(BufferCacheDma, NothingRegisteredOrNothingMappedIsLeftToTheEngine) {
    Fixture f;
    EXPECT_FALSE(f.cache->DMACopy(Gpu(kDeviceBase), Gpu(kDeviceBase + 0x1000), 0x100));
    EXPECT_FALSE(f.cache->DMACopy(0x1000, Gpu(kDeviceBase), 0x100)); // unmapped source
    EXPECT_FALSE(f.cache->DMAClear(0x1000, 4, 0));
    EXPECT_FALSE(f.cache->DMAClear(Gpu(kDeviceBase), 4, 0));
    EXPECT_EQ(f.runtime.buffers_created, 0);
}

// The size is in 32-bit words: 1024 words are 4096 bytes, from 1024 bytes below the boundary to
// 3072 above it. The start page has no buffer, so a lookup of the first address alone would
// wrongly refuse the clear.
TEST(BufferCacheDma, AClearReachingABufferOnTheNextPageIsDone) {
    Fixture f;
    const u64 boundary = kDeviceBase + 0x50000;
    f.cache->FindBuffer(boundary, 0x100);
    ASSERT_TRUE(f.cache->DMAClear(Gpu(boundary - 1024), 1024, 0xA1B2C3D4));
    Buffer& buffer = f.cache->GetBuffer(f.cache->PageBuffer(boundary));
    // The buffer was enlarged downwards by one 64 KiB page to take in the start of the clear,
    // which puts the clear at offset 0xFC00.
    EXPECT_EQ(buffer.DeviceAddress(), boundary - kPage);
    const u64 offset = boundary - 1024 - buffer.DeviceAddress();
    // The value is laid down little-endian, so 0xA1B2C3D4 begins with 0xD4 and its last byte, 4095
    // bytes on, is 0xA1.
    EXPECT_EQ((*buffer.bytes)[offset], 0xD4);
    EXPECT_EQ((*buffer.bytes)[offset + 4095], 0xA1);
    EXPECT_EQ((*buffer.bytes)[offset + 4096], 0);
    EXPECT_EQ(*f.world.DeviceByte(boundary - 1024), 0); // guest memory is the engine's

    // The same clear with no buffer registered is refused, so it was the neighbour on the next
    // page that made the first one succeed.
    Fixture empty;
    EXPECT_FALSE(empty.cache->DMAClear(Gpu(boundary - 1024), 1024, 1));
    EXPECT_EQ(empty.runtime.buffers_created, 0);
}

TEST(BufferCacheDma, TransfersOfFourGigabytesOrPastTheDeviceSpaceAreRefused) {
    Fixture f;
    f.cache->FindBuffer(kDeviceBase, 0x100);
    // A GPU page mapped onto the last device page.
    constexpr u64 kLastDevicePage = VideoCommon::DEVICE_ADDRESS_SPACE - 0x1000;
    constexpr u64 kHighGpu = 0x40000000;
    // The mapping runs past the end of the device space, so the GPU addresses used below translate
    // and the refusal has to come from the device limit.
    f.world.gmmu->Map(kHighGpu, kLastDevicePage, 0x10000);
    // Counted after the setup, so that only work done by the refused transfers would show.
    const int copies = f.runtime.copy_calls;
    const int created = f.runtime.buffers_created;
    // 2^30 words are 4 GiB; one word fewer still rounds up to a 4 GiB
    // buffer. Neither allocates anything.
    EXPECT_FALSE(f.cache->DMAClear(Gpu(kDeviceBase), u64{1} << 30, 0));
    EXPECT_FALSE(f.cache->DMAClear(Gpu(kDeviceBase), (u64{1} << 30) - 1, 0));
    EXPECT_FALSE(f.cache->DMACopy(Gpu(kDeviceBase), Gpu(kDeviceBase), u64{4} << 30));
    EXPECT_EQ(f.runtime.buffers_created, created);
    // The last device page: a clear of it is done, one word more is not.
    f.cache->FindBuffer(kLastDevicePage, 0x1000);
    // The page holds 0x1000 / 4 = 1024 words; 1025 would end 4 bytes past the device space. The
    // copy below oversteps it by a single byte.
    EXPECT_FALSE(f.cache->DMAClear(kHighGpu, 0x1000 / 4 + 1, 0));
    EXPECT_FALSE(f.cache->DMACopy(Gpu(kDeviceBase), kHighGpu, 0x1001));
    EXPECT_EQ(f.runtime.copy_calls, copies);
    EXPECT_TRUE(f.cache->DMAClear(kHighGpu, 0x1000 / 4, 0));
    LogCapture::Take();
}

// Bytes 5 to 14 lie in the first 64-byte block, so the discard drops [base, base + 0x40) and
// splits the mark [base - 0x100, base + 0x100) in two.
TEST(BufferCacheObtain, DiscardingWrittenDataClearsWhole64ByteBlocks) {
    Fixture f;
    const u64 base = kDeviceBase + 0x1000;
    GpuWrite(f, base - 0x1000, 0x3000, base - 0x100, 0x200, 0x12);
    const auto [buffer, offset] = f.cache->ObtainBuffer(Gpu(base + 5), 10, ObtainBufferSynchronize::Full,
                                                        ObtainBufferOperation::DiscardWritten);
    EXPECT_EQ(offset, base + 5 - buffer->DeviceAddress());
    EXPECT_EQ(All(f.cache->gpu_written_ranges), (Ranges{{base - 0x100, base}, {base + 0x40, base + 0x100}}));
    // The discard has to leave both sets, or the next commit would still download bytes whose
    // contents were given up.
    EXPECT_EQ(All(f.cache->uncommitted_written_ranges), All(f.cache->gpu_written_ranges));
}

TEST(BufferCacheObtain, AnUnmappedAddressGivesTheNullBufferAndDoesNothing) {
    Fixture f;
    const auto [buffer, offset] =
        f.cache->ObtainBuffer(0x1000, 0x100, ObtainBufferSynchronize::Full, ObtainBufferOperation::MarkWritten);
    EXPECT_EQ(buffer, &f.cache->GetBuffer(NULL_BUFFER_ID));
    EXPECT_EQ(offset, 0u);
    // Device address 0 is the null buffer too: nothing is marked there.
    const auto [null_buffer, null_offset] =
        f.cache->ObtainCPUBuffer(0, 0x100, ObtainBufferSynchronize::Full, ObtainBufferOperation::MarkWritten);
    EXPECT_EQ(null_buffer, &f.cache->GetBuffer(NULL_BUFFER_ID));
    EXPECT_EQ(null_offset, 0u);
    // MarkWritten on the null buffer must leave nothing behind to flush, as no guest memory stands
    // behind it.
    EXPECT_FALSE(f.cache->HasUncommittedFlushes());
    EXPECT_EQ(f.runtime.copy_calls, 0);
}

TEST(BufferCacheInline, OnlyGpuWrittenPagesTakeInlineData) {
    Fixture f;
    const u64 base = kDeviceBase + 0x60000;
    const std::vector<u8> data(0x20, 0x9C);
    f.cache->FindBuffer(base, 0x2000);
    // The page has no GPU-written bytes yet, so the call declines and copies nothing.
    EXPECT_FALSE(f.cache->InlineMemory(base + 0x10, data.size(), data));
    EXPECT_EQ(f.runtime.copy_calls, 0);

    // The GPU's bytes at 0x800 do not overlap the inline data at 0x10 but share its 4 KiB page,
    // and that is enough for the data to be taken.
    const BufferId id = GpuWrite(f, base, 0x2000, base + 0x800, 0x10, 0x01);
    EXPECT_TRUE(f.cache->InlineMemory(base + 0x10, data.size(), data));
    // Offset 0x2F is the last of the 0x20 bytes written from 0x10. The inline data itself does not
    // become GPU-written.
    EXPECT_EQ((*f.cache->GetBuffer(id).bytes)[0x2F], 0x9C);
    EXPECT_EQ(All(f.cache->gpu_written_ranges), (Ranges{{base + 0x800, base + 0x810}}));
    // Data shorter than the size is refused.
    LogCapture::Take();
    EXPECT_FALSE(f.cache->InlineMemory(base + 0x10, data.size() + 1, data));
    EXPECT_EQ(LogCapture::SoftAssertCount(), 1);
    LogCapture::Take();
}

// The address is rounded out to 4 KiB pages. Asking changes state: the first query over
// GPU-written bytes answers false and the same query repeated answers true, so the order of the
// two calls matters.
TEST(BufferCacheFlush, AFlushAreaCoversWholePagesAndIsPreemptiveTheSecondTime) {
    Fixture f;
    const auto first = f.cache->GetFlushArea(0x12345, 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->start_address, 0x12000u);
    EXPECT_EQ(first->end_address, 0x13000u);
    EXPECT_TRUE(first->preemptive); // nothing GPU-written there

    const u64 base = kDeviceBase + 0x70000;
    GpuWrite(f, base, 0x1000, base + 0x10, 0x10, 0x7);
    EXPECT_FALSE(f.cache->GetFlushArea(base + 0x10, 4)->preemptive);
    EXPECT_TRUE(f.cache->GetFlushArea(base + 0x10, 4)->preemptive);
}

// Commits and pops are paired one to one, so a commit with nothing to flush still takes its place
// in the queue, though it gives no reason to wait. A pop on an empty queue does nothing.
TEST(BufferCacheFlush, AnEmptyCommitPushesAnEmptyEntry) {
    Fixture f;
    EXPECT_FALSE(f.cache->HasUncommittedFlushes());
    f.cache->CommitAsyncFlushes();
    EXPECT_FALSE(f.cache->ShouldWaitAsyncFlushes());
    f.cache->PopAsyncFlushes();
    EXPECT_FALSE(f.cache->ShouldWaitAsyncFlushes());
    f.cache->PopAsyncFlushes(); // nothing queued
}

TEST(BufferCacheFlush, APopWritesTheCommittedBytesInPiecesOf64ByteAlignment) {
    Fixture f;
    const u64 base = kDeviceBase + 0x90000;
    GpuWrite(f, base, 0x2000, base + 0x3, 5, 0xA5);
    f.cache->ObtainCPUBuffer(base + 0x1001, 3, ObtainBufferSynchronize::Full, ObtainBufferOperation::MarkWritten);
    EXPECT_TRUE(f.cache->HasUncommittedFlushes());
    f.cache->CommitAsyncFlushes();
    EXPECT_TRUE(f.cache->ShouldWaitAsyncFlushes());
    ASSERT_EQ(f.runtime.deferred_stagings.size(), 1u);
    // [3, 8) and [0x1001, 0x1004) each fall in one 64-byte block, so the staging holds two blocks,
    // 128 bytes, after its starting offset.
    EXPECT_EQ(f.runtime.deferred_stagings.begin()->second->size(), kStagingOffset + 128);
    EXPECT_EQ(*f.world.DeviceByte(base + 3), 0); // nothing before the pop
    f.cache->PopAsyncFlushes();
    EXPECT_EQ(*f.world.DeviceByte(base + 3), 0xA5);
    // Only the marked bytes are written back. The rest of the 64-byte block is padding in the
    // staging and must not touch guest memory.
    EXPECT_EQ(*f.world.DeviceByte(base + 8), 0);
    EXPECT_FALSE(f.cache->IsRegionGpuModified(base, 0x2000));
    // The staging buffer goes back at the next frame.
    f.cache->TickFrame();
    EXPECT_TRUE(f.runtime.deferred_stagings.empty());
}

TEST(BufferCacheFlush, ACpuWriteBetweenCommitAndPopSurvives) {
    Fixture f;
    const u64 base = kDeviceBase + 0xA0000;
    GpuWrite(f, base, 0x1000, base, 0x100, 0xBB);
    f.cache->CommitAsyncFlushes();
    const std::vector<u8> cpu(0x10, 0xC1);
    f.world.dmm->WriteBlockUnsafe(base + 0x20, cpu.data(), cpu.size());
    // The call carries no data, only the range, so the guest bytes are stored first. It takes
    // [0x20, 0x30) out of the pending write-back, which would otherwise put the older 0xBB over
    // the CPU's 0xC1.
    f.cache->CachedWriteMemory(base + 0x20, cpu.size());
    f.cache->PopAsyncFlushes();
    EXPECT_EQ(*f.world.DeviceByte(base + 0x1F), 0xBB);
    EXPECT_EQ(*f.world.DeviceByte(base + 0x20), 0xC1);
    EXPECT_EQ(*f.world.DeviceByte(base + 0x2F), 0xC1);
    EXPECT_EQ(*f.world.DeviceByte(base + 0x30), 0xBB);
}

// The GPU writes 0x01 over [base, +16), a fence commits it, and the GPU
// writes 0x02 there again.
void WriteCommitAndRewrite(Fixture& f, u64 base) {
    const BufferId id = GpuWrite(f, base, 0x1000, base, 0x10, 0x01);
    f.cache->CommitAsyncFlushes();
    f.cache->ObtainCPUBuffer(base, 0x10, ObtainBufferSynchronize::Full, ObtainBufferOperation::MarkWritten);
    // The commit has already captured 0x01, so this changes only what a later commit will see. It
    // writes from the buffer's start, so base must be where the buffer begins.
    std::memset(f.cache->GetBuffer(id).bytes->data(), 0x02, 0x10);
}

// Both commits are queued before the first pop. That pop writes 0x01 but keeps the mark, because
// the second commit still covers the same bytes; the second writes 0x02 and ends it.
TEST(BufferCacheFlush, TwoCommitsOfAByteEachWriteItAndTheSecondEndsTheMark) {
    Fixture f;
    const u64 base = kDeviceBase + 0xB0000;
    WriteCommitAndRewrite(f, base);
    f.cache->CommitAsyncFlushes();
    f.cache->PopAsyncFlushes();
    EXPECT_EQ(*f.world.DeviceByte(base), 0x01);
    EXPECT_TRUE(f.cache->IsRegionGpuModified(base, 0x10));
    f.cache->PopAsyncFlushes();
    EXPECT_EQ(*f.world.DeviceByte(base), 0x02);
    EXPECT_FALSE(f.cache->IsRegionGpuModified(base, 0x10));
}

// Here the second write is still uncommitted at the first pop. Its mark must survive, or the 0x02
// bytes would never be committed and guest memory would keep 0x01.
TEST(BufferCacheFlush, AGpuWriteBetweenCommitAndPopWaitsForTheNextFence) {
    Fixture f;
    const u64 base = kDeviceBase + 0xC0000;
    WriteCommitAndRewrite(f, base);
    f.cache->PopAsyncFlushes();
    EXPECT_EQ(*f.world.DeviceByte(base), 0x01);
    EXPECT_TRUE(f.cache->IsRegionGpuModified(base, 0x10));
    f.cache->CommitAsyncFlushes();
    f.cache->PopAsyncFlushes();
    EXPECT_EQ(*f.world.DeviceByte(base), 0x02);
}

} // namespace
