// The GPU virtual memory manager's edge cases over fake device memory.
#include <cstring>
#include <numeric>

#include <gtest/gtest.h>

#include "gpu_memory_fixture.h"
#include "log_capture.h"
#include "video_core/host1x/host1x.h"

namespace {

using namespace GpuMemoryFixture;
using Tegra::PTEKind;
constexpr u64 kBig = 0x10000;
constexpr u64 kSmall = 0x1000;

class MemoryManagerTest : public ::testing::Test {
protected:
    // Building the world may already have recorded calls and log lines; dropping them lets tests
    // compare complete lists and counts.
    void SetUp() override {
        world.rasterizer.Take();
        LogCapture::Take();
    }
    // Fills device memory with a pattern distinct per device byte.
    void Pattern() {
        // Multiplying by an odd number is one-to-one modulo 2^32, so no two 4-byte words of the
        // range hold the same value.
        for (u64 a = kDeviceBase; a < kDeviceBase + kDeviceSize; a += 4) {
            const u32 value = static_cast<u32>(a * 2654435761u);
            std::memcpy(world.DeviceByte(a), &value, 4);
        }
    }
    World world;
    Tegra::MemoryManager& gmmu = *world.gmmu;
};

TEST_F(MemoryManagerTest, SizeZeroDoesNothing) {
    gmmu.Map(0x10000, kDeviceBase, kBig, PTEKind::PITCH, true);
    world.rasterizer.Take();
    u8 byte = 0x42;
    gmmu.ReadBlock(0x10000, &byte, 0);
    gmmu.WriteBlock(0x10000, &byte, 0);
    EXPECT_EQ(byte, 0x42);
    EXPECT_TRUE(gmmu.IsContinuousRange(0x10000, 0));
    EXPECT_TRUE(gmmu.IsContinuousRange(0x900000, 0)) << "even where nothing is mapped";
    EXPECT_EQ(gmmu.MaxContinuousRange(0x10000, 0), 0u);
    // The address is mapped, so the translation checked at the end shows that an empty unmap
    // removes nothing.
    gmmu.Unmap(0x10000, 0);
    EXPECT_TRUE(world.rasterizer.Take().empty());
    EXPECT_TRUE(gmmu.GpuToCpuAddress(0x10000).has_value());
}

// A walk passes over free small pages a table word (32 pages) at a time:
// one small page mapped at each edge of a word or of its half, and a
// reserved one, is still found, in a walk starting anywhere before it.
TEST_F(MemoryManagerTest, OneSmallPageIsFoundAmongFreeOnes) {
    constexpr u64 kBase = 0x4000000; // a 32-page table word starts here
    // Pages 15 and 16 sit on either side of the middle of the first word, 31 and 32 on either side
    // of the border between two words. Each is tried with a walk from the word's start and with
    // one starting on the page itself.
    for (const u64 page : {0, 15, 16, 31, 32, 47}) {
        for (const u64 start : {u64{0}, page}) {
            SCOPED_TRACE(::testing::Message() << "page " << page << " walk from " << start);
            const u64 address = kBase + page * kSmall;
            gmmu.Map(address, kDeviceBase, kSmall, PTEKind::PITCH, false);
            const u64 from = kBase + start * kSmall;
            // Both walks end at page 64, so there are also free pages to pass after the mapped
            // one.
            const u64 size = 64 * kSmall - start * kSmall;
            EXPECT_TRUE(gmmu.IsAnyMapped(from, size));
            EXPECT_EQ(gmmu.GetSubmappedRange(from, size),
                      (Tegra::MemoryManager::RangeList{{address, kSmall}}));
            // Has to go before the next round, which expects its own page to be the only one
            // mapped.
            gmmu.Unmap(address, kSmall);
            EXPECT_FALSE(gmmu.IsAnyMapped(from, size));
        }
    }
    gmmu.MapSparse(kBase + 31 * kSmall, kSmall, false);
    // The other 31 pages are free, so the range fails although its last page counts as mapped by
    // itself.
    EXPECT_FALSE(gmmu.IsFullyMappedRange(kBase, 32 * kSmall));
    EXPECT_TRUE(gmmu.IsFullyMappedRange(kBase + 31 * kSmall, kSmall)) << "a reserved small page counts";
}

TEST_F(MemoryManagerTest, ABigPageHidesTheSmallMappingUnderItAndUnmapRemovesBoth) {
    gmmu.Map(0x20000, kDeviceBase + 0x80000, 4 * kSmall, PTEKind::PITCH, false);
    gmmu.Map(0x20000, kDeviceBase, kBig, PTEKind::PITCH, true);
    // The small mapping covers this address too and would give kDeviceBase + 0x81234, so the
    // expected result can come only from the big page.
    EXPECT_EQ(gmmu.GpuToCpuAddress(0x21234), kDeviceBase + 0x1234);
    gmmu.Unmap(0x20000, kBig);
    // Inside the former small mapping: it would translate again if the unmap had cleared the big
    // entry alone.
    EXPECT_FALSE(gmmu.GpuToCpuAddress(0x21234).has_value());
    EXPECT_FALSE(gmmu.GpuToCpuAddress(0x20000).has_value());
}

TEST_F(MemoryManagerTest, ASparseBigPageReadsZerosOverASmallMapping) {
    Pattern();
    gmmu.Map(0x30000, kDeviceBase + 0x4000, kSmall, PTEKind::PITCH, false);
    gmmu.MapSparse(0x30000, kBig, true);
    // Neither this start value nor the pattern word below the small mapping is zero, so a zero
    // result shows that the read filled the buffer without reaching that mapping.
    u32 value = 1;
    gmmu.ReadBlock(0x30010, &value, 4);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(gmmu.GpuToCpuAddress(0x30010), kDeviceBase + 0x4010) << "translation still sees the small entry";
    EXPECT_FALSE(gmmu.IsFullyMappedRange(0x30000, 4));
    EXPECT_EQ(gmmu.GetPageKind(0x30000), PTEKind::INVALID);
}

TEST_F(MemoryManagerTest, StateChangesAloneReachModifyGpuMemory) {
    gmmu.Map(0x40000, kDeviceBase, kBig, PTEKind::PITCH, true);
    gmmu.Map(0x40000, kDeviceBase + kBig, kBig, PTEKind::PITCH, true);
    // One call for two maps: the second changed the device address of a page that was already
    // mapped, which is no change of state.
    EXPECT_EQ(world.rasterizer.Take(), std::vector<std::string>{"ModifyGPUMemory 0x40000 0x10000"});
    gmmu.Unmap(0x400000, 3 * kBig);
    EXPECT_TRUE(world.rasterizer.Take().empty()) << "a never-mapped range";
    gmmu.Unmap(0x40000, kBig);
    // The device address 0x110000 is that of the second map, kDeviceBase + 0x10000, so the silent
    // remapping did take effect. The unmap notice must come before the state change.
    EXPECT_EQ(world.rasterizer.Take(), (std::vector<std::string>{"UnmapMemory 0x110000 0x10000",
                                                                 "ModifyGPUMemory 0x40000 0x10000"}));
}

TEST_F(MemoryManagerTest, ABigPageOverTwoHostRunsIsCopiedPageByPage) {
    Pattern();
    // Find a big-aligned device offset whose 16 pages are not one host run.
    u64 device = kDeviceBase;
    // Backing numbers rise with the device page, so the 16th being the first plus 15 means no gap
    // between them. The world's runs are at most 6 pages long, so a split big page is certain to
    // be found.
    while (world.physical_of[(device - kDeviceBase) / kSmall + 15] ==
           world.physical_of[(device - kDeviceBase) / kSmall] + 15) {
        device += kBig;
    }
    gmmu.Map(0x50000, device, kBig, PTEKind::PITCH, true);
    EXPECT_FALSE(gmmu.IsGranularRange(0x50000, 2 * kSmall)) << "continuity bit clear";
    EXPECT_TRUE(gmmu.IsGranularRange(0x50000, kSmall));
    // 200 bytes around each page boundary of the big page.
    for (u64 boundary = kSmall; boundary < kBig; boundary += kSmall) {
        u8 read[200];
        // 100 bytes on each side of the boundary. The expected bytes are looked up one by one,
        // since the two pages may lie apart in the host.
        gmmu.ReadBlockUnsafe(0x50000 + boundary - 100, read, sizeof read);
        for (u64 i = 0; i < sizeof read; ++i) {
            ASSERT_EQ(read[i], *world.DeviceByte(device + boundary - 100 + i)) << boundary << " " << i;
        }
    }
}

TEST_F(MemoryManagerTest, CachedWritesMergeIntoLinesAndFlushAsOneList) {
    gmmu.Map(0x0, kDeviceBase, 8 * kSmall, PTEKind::PITCH, false);
    const u8 data[32] = {};
    gmmu.WriteBlockCached(0x1000, data, 32);
    gmmu.WriteBlockCached(0x1020, data, 32);
    gmmu.WriteBlockCached(0x5000, data, 32);
    gmmu.FlushCaching();
    ASSERT_EQ(world.rasterizer.inner_invalidations.size(), 1u);
    // The first two writes touch, 0x1000 to 0x101F and 0x1020 to 0x103F, and become one entry of
    // 0x40 bytes. The third stays an entry of its own, and both arrive in a single call with
    // device addresses.
    EXPECT_EQ(world.rasterizer.inner_invalidations[0],
              (std::vector<std::pair<u64, std::size_t>>{{kDeviceBase + 0x1000, 0x40}, {kDeviceBase + 0x5000, 0x20}}));
    gmmu.FlushCaching();
    EXPECT_EQ(world.rasterizer.inner_invalidations.size(), 1u) << "nothing recorded since";

    // A write inside a line is invalidated with its whole line.
    gmmu.WriteBlockCached(0x1010, data, 16);
    gmmu.FlushCaching();
    ASSERT_EQ(world.rasterizer.inner_invalidations.size(), 2u);
    // The 16 bytes at 0x1010 lie in the 32-byte line from 0x1000 to 0x101F, so the entry starts
    // before the write and is twice its size.
    EXPECT_EQ(world.rasterizer.inner_invalidations[1],
              (std::vector<std::pair<u64, std::size_t>>{{kDeviceBase + 0x1000, 0x20}}));
}

TEST_F(MemoryManagerTest, KindsHoldFromTheirKeyToTheNext) {
    gmmu.Map(0x10000, kDeviceBase, 0x20000, PTEKind::PITCH, true);
    EXPECT_EQ(gmmu.GetMemoryLayoutSize(0x10000), 0x20000u);
    // The size counts from the queried address to the end of the stretch of one kind: 0x30000 -
    // 0x20000.
    EXPECT_EQ(gmmu.GetMemoryLayoutSize(0x20000), 0x10000u);
    EXPECT_EQ(gmmu.GetMemoryLayoutSize(0x30000), 0u);
    EXPECT_EQ(gmmu.GetPageKind(0x1FFFF), PTEKind::PITCH);
    EXPECT_EQ(gmmu.GetPageKind(0x30000), PTEKind::INVALID);
    EXPECT_EQ(gmmu.GetPageKind(0xFFFFFFFFFFFF0000ULL), PTEKind::INVALID) << "negative as a signed address";
    // A neighbour of the same kind shares the entry.
    gmmu.Map(0x30000, kDeviceBase, 0x10000, PTEKind::PITCH, true);
    EXPECT_EQ(gmmu.GetMemoryLayoutSize(0x10000), 0x30000u);
    // Changing the middle of the stretch from 0x10000 to 0x40000 splits it into three parts of
    // 0x10000 bytes. The last must get its old kind back at 0x30000, which the final check shows.
    gmmu.Map(0x20000, kDeviceBase, 0x10000, static_cast<PTEKind>(0xDB), true);
    EXPECT_EQ(gmmu.GetMemoryLayoutSize(0x10000), 0x10000u);
    EXPECT_EQ(gmmu.GetPageKind(0x28000), static_cast<PTEKind>(0xDB));
    EXPECT_EQ(gmmu.GetMemoryLayoutSize(0x30000), 0x10000u);
}

TEST_F(MemoryManagerTest, TypedAccessOfAnUnmappedAddressAssertsOnce) {
    EXPECT_EQ(gmmu.Read<u32>(0x700000), 0u);
    EXPECT_EQ(LogCapture::SoftAssertCount(), 1);
    // Clears the count, so that the write is measured separately from the read.
    LogCapture::Take();
    gmmu.Write<u32>(0x700000, 5);
    EXPECT_EQ(LogCapture::SoftAssertCount(), 1);
}

TEST_F(MemoryManagerTest, TypedAccessAcrossAPageBoundaryFollowsBothPages) {
    gmmu.Map(0x60000, kDeviceBase + 0x10000, kSmall, PTEKind::PITCH, false);
    gmmu.Map(0x61000, kDeviceBase + 0x40000, kSmall, PTEKind::PITCH, false);
    // Four bytes go to each page. In little-endian order they are 88 77 66 55, then 44 33 22 11,
    // so the first page ends with 0x55 and the second begins with 0x44, on device pages that are
    // far apart.
    gmmu.Write<u64>(0x60FFC, 0x1122334455667788ULL);
    EXPECT_EQ(*world.DeviceByte(kDeviceBase + 0x10FFF), 0x55);
    EXPECT_EQ(*world.DeviceByte(kDeviceBase + 0x40000), 0x44);
    EXPECT_EQ(gmmu.Read<u64>(0x60FFC), 0x1122334455667788ULL);
}

TEST_F(MemoryManagerTest, AnOverlappingCopyMovesTheSourceAsItWas) {
    gmmu.Map(0x80000, kDeviceBase, kBig, PTEKind::PITCH, true);
    std::vector<u8> data(0x300);
    std::iota(data.begin(), data.end(), u8{0});
    gmmu.WriteBlockUnsafe(0x80000, data.data(), data.size());
    // Source and destination share 0x1F0 bytes. A plain forward copy in small pieces would read
    // bytes it had already overwritten and repeat the first 0x10 of them.
    gmmu.CopyBlock(0x80010, 0x80000, 0x200);
    std::vector<u8> read(0x200);
    gmmu.ReadBlockUnsafe(0x80010, read.data(), read.size());
    EXPECT_TRUE(std::equal(read.begin(), read.end(), data.begin()));
}

TEST_F(MemoryManagerTest, ADevicePageWithoutBackingReadsZerosInsteadOfFaulting) {
    constexpr u64 kUnbacked = kDeviceBase + kDeviceSize + 0x10000; // no device mapping there
    // The GPU page is mapped, but the device address behind it has no guest page, so the failure
    // arises one level lower than for an unmapped GPU address.
    gmmu.Map(0x90000, kUnbacked, kSmall, PTEKind::PITCH, false);
    // Preset to ones, so the zero below must have been written by the read.
    u32 value = 0xFFFFFFFF;
    gmmu.ReadBlockUnsafe(0x90010, &value, 4);
    EXPECT_EQ(value, 0u);
    gmmu.WriteBlockUnsafe(0x90010, &value, 4);
    EXPECT_EQ(LogCapture::Take().size(), 2u) << "one unmapped read and one unmapped write line";
}

TEST(Host1x, ItsOwnAddressSpaceMapsSmallPagesAndItStartsEmpty) {
    FakeGuest::Reset();
    // The chain checked at the end is GPU 0x5000 to device 0x1000 to guest 0x9000 to backing page
    // 3.
    FakeGuest::Place(0x9000, 3);
    Core::System system;
    Core::Memory::Memory guest;
    Tegra::Host1x::Host1x host1x(system, FakeGuest::Device());
    for (u32 id = 0; id < Tegra::Host1x::SyncpointManager::num_syncpoints; ++id) {
        ASSERT_EQ(host1x.GetSyncpointManager().GetGuestSyncpointValue(id), 0u);
        ASSERT_EQ(host1x.GetSyncpointManager().GetHostSyncpointValue(id), 0u);
    }
    auto& dmm = host1x.MemoryManager();
    EXPECT_EQ(dmm.GetPointer(0x1000), nullptr) << "no mappings";
    dmm.Map(0x1000, 0x9000, 0x1000, dmm.RegisterProcess(&guest), true);

    auto& gmmu = host1x.GMMU();
    EXPECT_EQ(gmmu.AddressSpaceBits(), 32u);
    gmmu.Map(0x5000, 0x1000, 0x1000, PTEKind::PITCH, false);
    gmmu.Write<u32>(0x5008, 0xCAFEF00D);
    EXPECT_EQ(gmmu.Read<u32>(0x5008), 0xCAFEF00Du);
    u32 direct = 0;
    // The write at 0x5008 must show up at byte 0x3008 of the backing; reading it there bypasses
    // both managers.
    std::memcpy(&direct, FakeGuest::Backing() + 3 * FakeGuest::kPage + 8, 4);
    EXPECT_EQ(direct, 0xCAFEF00Du);
}

} // namespace
