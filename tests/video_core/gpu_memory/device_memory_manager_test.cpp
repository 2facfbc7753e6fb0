// The device memory manager over fake device memory: allocation, the
// reverse map with its chains, host-contiguous runs, block copies across
// runs and holes, the cached counters' marking calls and processes.
#include <cstring>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>

#include <gtest/gtest.h>

#include "fake_guest.h"
#include "log_capture.h"
#include "recording_rasterizer.h"
#include "video_core/host1x/gpu_device_memory_manager.h"

namespace {

using FakeGuest::kPage;
using FakeGuest::Mark;
using Tegra::MaxwellDeviceMemoryManager;

// Tests a new manager each time over a fake guest whose pages are placed by hand. Place ties guest
// pages to backing pages, Map then gives them device addresses, and the tests check the pointers,
// copied bytes, log lines and cache marks that result. Place has to come before Map, and Map needs
// the id that SetUp gets by registering the guest. The fake guest, its marks and the captured log
// are shared between tests, so SetUp resets them, and each Take call empties what it returns.
class DeviceMemoryManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeGuest::Reset();
        LogCapture::Take();
        dmm = std::make_unique<MaxwellDeviceMemoryManager>(FakeGuest::Device());
        dmm->BindInterface(&rasterizer);
        asid = dmm->RegisterProcess(&guest);
    }

    // Guest pages from `guest_address` on, placed on the given backing pages.
    void Place(u64 guest_address, std::initializer_list<u64> physical_pages) {
        u64 address = guest_address;
        // Each listed number is a backing page for the next 4 KiB of guest space: {20, 21, 40} at
        // 0x10000 covers 0x10000, 0x11000 and 0x12000.
        for (const u64 physical : physical_pages) {
            FakeGuest::Place(address, physical);
            address += kPage;
        }
    }
    u8* Physical(u64 page) { return FakeGuest::Backing() + page * kPage; }

    // The guest and the rasterizer are declared before the manager, which was given their
    // addresses, so they are destroyed after it.
    Core::Memory::Memory guest;
    RecordingRasterizer rasterizer;
    std::unique_ptr<MaxwellDeviceMemoryManager> dmm;
    Core::Asid asid{};
};

TEST_F(DeviceMemoryManagerTest, AllocationIsLinearAndFreedRangesAreNotReusedFirst) {
    EXPECT_EQ(dmm->Allocate(0x10000), 0x1000u);
    EXPECT_EQ(dmm->Allocate(0x10000), 0x11000u);
    dmm->Free(0x1000, 0x10000);
    // The freed range at 0x1000 would fit, yet the allocator goes on from where the last
    // allocation ended.
    EXPECT_EQ(dmm->Allocate(0x10000), 0x21000u);
}

TEST_F(DeviceMemoryManagerTest, OnePhysicalPageAtTwoDevicePagesFormsAChain) {
    Place(0x80000, {7});
    dmm->Map(0x5000, 0x80000, kPage, asid, true);
    // With one mapping, the reverse entry is the device page number itself: 0x5000 >> 12 = 5.
    EXPECT_EQ(dmm->PhysicalToDevice(7), 5u);
    dmm->Map(0x2000, 0x80000, kPage, asid, true);
    // The top bit marks an entry that leads to a chain instead of naming one device page.
    EXPECT_NE(dmm->PhysicalToDevice(7) & 0x80000000U, 0u);

    Common::ScratchBuffer<u32> pages;
    // The offset 0x10 inside the page makes no difference; the lookup works on whole pages.
    dmm->InnerGatherDeviceAddresses(pages, 7 * kPage + 0x10);
    EXPECT_EQ(std::vector<u32>(pages.begin(), pages.end()), (std::vector<u32>{5, 2})) << "in mapping order";

    // Either page unmapped first gives the other back as the direct entry.
    for (const u64 first : {0x5000u, 0x2000u}) {
        SCOPED_TRACE(first);
        const u64 second = first == 0x5000 ? 0x2000 : 0x5000;
        dmm->Unmap(first, kPage);
        EXPECT_EQ(dmm->PhysicalToDevice(7), second >> 12);
        dmm->InnerGatherDeviceAddresses(pages, 7 * kPage);
        EXPECT_EQ(std::vector<u32>(pages.begin(), pages.end()), std::vector<u32>{static_cast<u32>(second >> 12)});
        dmm->Unmap(second, kPage);
        // Zero stands for a backing page with no device page.
        EXPECT_EQ(dmm->PhysicalToDevice(7), 0u);
        // Both pages are mapped again in the original order, so the second pass starts from the
        // same chain of 5 and 2.
        dmm->Map(0x5000, 0x80000, kPage, asid, true);
        dmm->Map(0x2000, 0x80000, kPage, asid, true);
    }
    // Three device pages: the middle one leaves a chain of two.
    dmm->Map(0x9000, 0x80000, kPage, asid, true);
    dmm->Unmap(0x2000, kPage);
    dmm->InnerGatherDeviceAddresses(pages, 7 * kPage);
    EXPECT_EQ(std::vector<u32>(pages.begin(), pages.end()), (std::vector<u32>{5, 9}));
}

TEST_F(DeviceMemoryManagerTest, HostRunsDecideSpansAndBlockCopiesCrossThem) {
    // Guest pages 0x10000.. on backing pages 20, 21 (one run), then 40.
    Place(0x10000, {20, 21, 40});
    dmm->Map(0x4000, 0x10000, 3 * kPage, asid, true);
    // The length counts pages that are contiguous in the backing, from the given page on and
    // including it. Device page 4 sees 20 and 21, while page 5 stops at once because 40 does not
    // follow 21.
    EXPECT_EQ(dmm->RunLength(4), 2u);
    EXPECT_EQ(dmm->RunLength(5), 1u);
    EXPECT_EQ(dmm->RunLength(6), 1u);
    // The range 0x4F00 to 0x5100 crosses a page boundary, but both pages lie side by side in host
    // memory, so one pointer can serve it.
    EXPECT_EQ(dmm->GetSpan(0x4F00, 0x200), Physical(20) + 0xF00) << "inside the run";
    EXPECT_EQ(dmm->GetSpan(0x5F00, 0x200), nullptr) << "across the break";
    EXPECT_EQ(dmm->GetPointer(0x6010), Physical(40) + 0x10);
    EXPECT_EQ(dmm->GetPhysicalRawAddressFromDAddr(0x6010), 40 * kPage + 0x10);

    for (u64 i = 0; i < kPage; ++i) {
        // The two pages get opposite patterns, so a copy that took the second half from the wrong
        // page would not match.
        Physical(21)[i] = static_cast<u8>(i);
        Physical(40)[i] = static_cast<u8>(~i);
    }
    u8 read[0x200];
    // The first 0x100 bytes come from the end of page 21 and the rest from the start of page 40,
    // so the copy has to be split at the break.
    dmm->ReadBlockUnsafe(0x5F00, read, sizeof read);
    EXPECT_EQ(std::memcmp(read, Physical(21) + 0xF00, 0x100), 0);
    EXPECT_EQ(std::memcmp(read + 0x100, Physical(40), 0x100), 0);

    u8 written[0x200];
    std::iota(written, written + sizeof written, u8{3});
    dmm->WriteBlockUnsafe(0x5F00, written, sizeof written);
    EXPECT_EQ(std::memcmp(Physical(21) + 0xF00, written, 0x100), 0);
    EXPECT_EQ(std::memcmp(Physical(40), written + 0x100, 0x100), 0);
    EXPECT_TRUE(LogCapture::Take().empty());

    // The values count up from 3 and wrap after 256, so the byte at index 0x100, the first one on
    // page 40, is 3 again. Bytes 03 04 05 06 read as a little-endian word give 0x06050403.
    EXPECT_EQ(dmm->Read<u32>(0x6000), 0x06050403u) << "the bytes written above";
    dmm->Write<u16>(0x6002, 0xBEEF);
    EXPECT_EQ(dmm->Read<u16>(0x6002), 0xBEEF);
    EXPECT_EQ(dmm->Read<u64>(0x9000), 0u) << "unmapped reads 0";
}

TEST_F(DeviceMemoryManagerTest, AnUnmappedPageReadsZerosAndLogsOnce) {
    Place(0x10000, {20});
    Place(0x12000, {22});
    dmm->Map(0x4000, 0x10000, 3 * kPage, asid, true); // the middle guest page has no backing
    std::memset(Physical(20), 0x11, kPage);
    std::memset(Physical(22), 0x33, kPage);
    // Filling with 0xEE first shows that the hole is really written with zeros and not just
    // skipped.
    std::vector<u8> read(3 * kPage, 0xEE);
    dmm->ReadBlockUnsafe(0x4000, read.data(), read.size());
    EXPECT_EQ(read[kPage - 1], 0x11);
    EXPECT_EQ(read[kPage], 0x00);
    EXPECT_EQ(read[2 * kPage - 1], 0x00);
    EXPECT_EQ(read[2 * kPage], 0x33);
    // The message names the page where the copy met the hole, 0x5000, as well as the start and
    // size of the whole copy. The pages on either side are still copied.
    EXPECT_EQ(LogCapture::Take(),
              std::vector<std::string>{
                  "Error: Unmapped Device ReadBlock @ 0x0000000000005000 (start address = 0x0000000000004000, size = 12288)"});

    u8 one = 0x77;
    dmm->WriteBlockUnsafe(0x5004, &one, 1);
    EXPECT_EQ(LogCapture::Take(),
              std::vector<std::string>{
                  "Error: Unmapped Device WriteBlock @ 0x0000000000005004 (start address = 0x0000000000005004, size = 1)"});
}

TEST_F(DeviceMemoryManagerTest, SinglePageReadsThroughTheLookupCacheSeeUnmaps) {
    Place(0x10000, {20});
    dmm->Map(0x4000, 0x10000, kPage, asid, true);
    Physical(20)[8] = 0x5A;
    u8 value = 0;
    dmm->ReadBlockUnsafe(0x4008, &value, 1);
    EXPECT_EQ(value, 0x5A);
    dmm->ReadBlockUnsafe(0x4008, &value, 1);
    EXPECT_EQ(value, 0x5A) << "served from the cache";
    dmm->Unmap(0x4000, kPage);
    // Drops earlier messages, so the count below covers only the read after the unmap.
    LogCapture::Take();
    dmm->ReadBlockUnsafe(0x4008, &value, 1);
    EXPECT_EQ(value, 0) << "the unmap cleared the cache";
    EXPECT_EQ(LogCapture::Take().size(), 1u);
}

TEST_F(DeviceMemoryManagerTest, SafeCopiesAndUnmapReachTheRasterizer) {
    Place(0x10000, {20});
    dmm->Map(0x4000, 0x10000, kPage, asid, true);
    u8 data[4] = {};
    dmm->ReadBlock(0x4000, data, 4);
    dmm->WriteBlock(0x4000, data, 4);
    dmm->Unmap(0x4000, kPage);
    // A safe read flushes the copied range first and a safe write invalidates it. Unmap
    // invalidates the whole page, not just the bytes that were used.
    EXPECT_EQ(rasterizer.Take(), (std::vector<std::string>{"FlushRegion 0x4000 0x4 15", "InvalidateRegion 0x4000 0x4 15",
                                                          "InvalidateRegion 0x4000 0x1000 15"}));
}

TEST_F(DeviceMemoryManagerTest, CountersMarkOneRunOfGuestPagesAtEachEnd) {
    Place(0x30000, {50, 51, 52});
    dmm->Map(0x8000, 0x30000, 3 * kPage, asid, true);
    dmm->UpdatePagesCachedCount(0x8000, 0, 1);
    EXPECT_TRUE(FakeGuest::TakeMarks().empty()) << "size 0";

    // Guest pages are marked only when their counter leaves or reaches 0, and neighbouring guest
    // pages are joined into one mark.
    dmm->UpdatePagesCachedCount(0x8000, 3 * kPage, 1);
    EXPECT_EQ(FakeGuest::TakeMarks(), (std::vector<Mark>{{0x30000, 3 * kPage, true}}));
    // Sixteen bytes count for the whole page, so device page 8 goes from 1 to 2 and needs no new
    // mark.
    dmm->UpdatePagesCachedCount(0x8100, 0x10, 1);
    EXPECT_TRUE(FakeGuest::TakeMarks().empty()) << "1 to 2";
    // Page 8 drops from 2 to 1 and stays marked. Pages 9 and 10 reach 0, so the mark starts at
    // guest address 0x31000 and covers two pages.
    dmm->UpdatePagesCachedCount(0x8000, 3 * kPage, -1);
    EXPECT_EQ(FakeGuest::TakeMarks(), (std::vector<Mark>{{0x31000, 2 * kPage, false}})) << "page 0 stays at 1";
    dmm->UpdatePagesCachedCount(0x8000, 1, -1);
    EXPECT_EQ(FakeGuest::TakeMarks(), (std::vector<Mark>{{0x30000, kPage, false}}));
}

TEST_F(DeviceMemoryManagerTest, APageWithoutCpuBackingSplitsTheMarking) {
    Place(0x30000, {50});
    Place(0x32000, {52});
    dmm->Map(0x8000, 0x30000, kPage, asid, true);
    dmm->Map(0xA000, 0x32000, kPage, asid, true); // device page 9 is never mapped
    // The range spans the unmapped device page 9, which has no guest address to mark and so ends
    // the first run.
    dmm->UpdatePagesCachedCount(0x8000, 3 * kPage, 1);
    EXPECT_EQ(FakeGuest::TakeMarks(), (std::vector<Mark>{{0x30000, kPage, true}, {0x32000, kPage, true}}));
}

TEST_F(DeviceMemoryManagerTest, NonConsecutiveGuestPagesMarkSeparately) {
    Place(0x30000, {50});
    Place(0x50000, {51});
    dmm->Map(0x8000, 0x30000, kPage, asid, true);
    dmm->Map(0x9000, 0x50000, kPage, asid, true);
    // Device pages 8 and 9 and backing pages 50 and 51 are neighbours, but the guest addresses are
    // not, and the marks follow guest addresses.
    dmm->UpdatePagesCachedCount(0x8000, 2 * kPage, 1);
    EXPECT_EQ(FakeGuest::TakeMarks(), (std::vector<Mark>{{0x30000, kPage, true}, {0x50000, kPage, true}}));
}

TEST_F(DeviceMemoryManagerTest, TheBatchCountsOverlappingRangesOnce) {
    Place(0x1000, {1, 2, 3});
    dmm->Map(0x1000, 0x1000, 3 * kPage, asid, true);
    // The ranges are out of order and both cover page 0x2000. Counted one by one, that page would
    // reach 2 and stay marked after the single decrement below.
    const std::pair<u64, std::size_t> ranges[] = {{0x2000, 0x2000}, {0x1000, 0x2000}};
    dmm->UpdatePagesCachedBatch(ranges, 1);
    EXPECT_EQ(FakeGuest::TakeMarks(), (std::vector<Mark>{{0x1000, 3 * kPage, true}}));
    // Each page is at 1: one decrement of the hull brings all three to 0.
    dmm->UpdatePagesCachedCount(0x1000, 3 * kPage, -1);
    EXPECT_EQ(FakeGuest::TakeMarks(), (std::vector<Mark>{{0x1000, 3 * kPage, false}}));
}

TEST_F(DeviceMemoryManagerTest, ACounterWalkPastTheDeviceSpaceThrowsAfterCountingWhatCame) {
    // The last page of the 34-bit device space, at 0x3FFFFF000. A two-page range from here has its
    // second page outside.
    constexpr u64 kLast = (u64{1} << 34) - kPage;
    Place(0x70000, {9});
    dmm->Map(kLast, 0x70000, kPage, asid, true);
    EXPECT_THROW(dmm->UpdatePagesCachedCount(kLast, 2 * kPage, 1), std::out_of_range);
    // The mark for the valid page is still delivered although the call throws, so a caller that
    // catches the exception has to expect that page to be counted.
    EXPECT_EQ(FakeGuest::TakeMarks(), (std::vector<Mark>{{0x70000, kPage, true}}));
}

TEST_F(DeviceMemoryManagerTest, AHostPageBeyondThePhysicalTableStaysUnmapped) {
    // Page 1 << 20 times 4 KiB is exactly 4 GiB, the first page number past the end of the table.
    // It is skipped alone, and the next page of the same Map call still works.
    Place(0x10000, {u64{1} << 20, 5}); // the first is past the 4 GiB table
    dmm->Map(0x4000, 0x10000, 2 * kPage, asid, true);
    EXPECT_EQ(dmm->GetPointer(0x4000), nullptr);
    EXPECT_EQ(dmm->GetPointer(0x5000), Physical(5));
}

TEST_F(DeviceMemoryManagerTest, ProcessIdsAreReusedAndBackingsKept) {
    Core::Memory::Memory other;
    EXPECT_EQ(asid.id, 0u);
    EXPECT_EQ(dmm->RegisterProcess(&other).id, 1u);
    dmm->UnregisterProcess(asid);
    // The freed id 0 is handed out again before a new id 2 would be. The same guest object may be
    // registered twice and then holds both ids.
    EXPECT_EQ(dmm->RegisterProcess(&other).id, 0u);
    // The id 3 was never registered: the backing entry stores the address and id as given and
    // returns both unchanged.
    dmm->InsertCPUBacking(12, 0x7654321000, Core::Asid{3});
    const auto [id, address] = dmm->ExtractCPUBacking(12);
    EXPECT_EQ(id.id, 3u);
    EXPECT_EQ(address, 0x7654321000u);
}

// Reads the resident size that Linux reports for this process. stoull skips the blanks after
// "VmRSS:" and stops at the unit; without such a line the result is 0.
u64 ResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stoull(line.substr(6));
        }
    }
    return 0;
}

TEST(DeviceMemoryManagerFootprint, ConstructionTakesUnder16MiB) {
    const u64 before = ResidentKiB();
    MaxwellDeviceMemoryManager dmm(FakeGuest::Device());
    EXPECT_EQ(dmm.RunLength(12345), 1u) << "a zero record is a run of one";
    // Large tables may be reserved but not touched, since only touched pages become resident; a
    // constructor that filled them would exceed the limit. The subtraction is unsigned, so a
    // resident size that shrank in between would wrap to a huge value and fail.
    EXPECT_LT(ResidentKiB() - before, 16u * 1024);
}

} // namespace
