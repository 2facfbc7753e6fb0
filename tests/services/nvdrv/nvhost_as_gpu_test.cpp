// "/dev/nvhost-as-gpu" through the service: the layout and its guards, the
// regions, reservations, buffer mappings into the GPU's page tables,
// remaps, and channels bound to the space.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "core/core.h"
#include "memory/memory.h"
#include "nvdrv_calls.h"
#include "services/nvdrv/nvdrv_service.h"
#include "services/nvdrv/nvhost_as_gpu.h"
#include "services/nvdrv/nvhost_gpu.h"
#include "services/nvdrv/nvmap.h"
#include "video_core/control/channel_state.h"
#include "video_core/host1x/host1x.h"
#include "video_core/memory_manager.h"

namespace nvdrv_test {
namespace {

constexpr uint32_t kBindChannel = 0x40044101;
constexpr uint32_t kAllocSpace = 0xC0184102;
constexpr uint32_t kFreeSpace = 0xC0104103;
constexpr uint32_t kUnmapBuffer = 0xC0084105;
constexpr uint32_t kMapBufferEx = 0xC0284106;
constexpr uint32_t kVaRegions = 0xC0404108;
constexpr uint32_t kAllocAsEx = 0x40284109;
constexpr uint32_t kRemap = 0xC0004114;

struct AllocAsEx {
    uint32_t unused0;
    int32_t unused1;
    uint32_t big_page_size;
    uint32_t unused2;
    uint64_t va_start, va_end, va_split;
};
struct AllocSpaceArgs {
    uint32_t pages, page_size, flags, unused;
    uint64_t address;
};
struct MapArgs {
    uint32_t flags, kind, handle, unused;
    uint64_t offset, size, address;
};
struct RemapEntry {
    uint16_t unused, kind;
    uint32_t handle, buffer_offset, gpu_offset, pages;
};

using Region = std::array<uint64_t, 3>; // offset, page size, pages

class AddressSpace : public NvdrvTest {
protected:
    void SetUp() override {
        NvdrvTest::SetUp();
        if (IsSkipped()) return;
        fd = Open("/dev/nvhost-as-gpu");
        nvmap = Open("/dev/nvmap");
    }
    uint32_t Init(uint32_t big = 0, uint64_t start = 0, uint64_t end = 0, uint64_t split = 0) {
        return Ioctl(fd, kAllocAsEx, Record(AllocAsEx{0, 0, big, 0, start, end, split}), 40).result;
    }
    std::array<Region, 2> Regions() {
        const IoctlReply reply = Ioctl(fd, kVaRegions, Record(std::array<uint8_t, 64>{}), 64);
        EXPECT_EQ(reply.result, 0u);
        EXPECT_EQ(At<uint32_t>(reply.out, 8), 48u);
        std::array<Region, 2> regions{};
        for (size_t i = 0; i < 2; ++i) {
            regions[i] = {At<uint64_t>(reply.out, 16 + 24 * i), At<uint32_t>(reply.out, 24 + 24 * i),
                          At<uint64_t>(reply.out, 32 + 24 * i)};
        }
        return regions;
    }
    std::pair<uint32_t, uint64_t> Reserve(uint32_t pages, uint32_t page_size, uint32_t flags = 0, uint64_t at = 0) {
        const IoctlReply reply = Ioctl(fd, kAllocSpace, Record(AllocSpaceArgs{pages, page_size, flags, 0, at}), 24);
        return {reply.result, At<uint64_t>(reply.out, 16)};
    }
    // An nvmap handle over fresh guest memory.
    uint32_t Buffer(uint32_t size, uint32_t alignment) {
        const IoctlReply created = Ioctl(nvmap, 0xC0080101, Record(std::array<uint32_t, 2>{size, 0}), 8);
        const uint32_t handle = At<uint32_t>(created.out, 4);
        const uint64_t guest = (bench->Reserve(size + 0x1000) + 0xFFF) & ~uint64_t{0xFFF};
        struct {
            uint32_t handle, heap, flags, alignment;
            uint8_t kind, reserved[7];
            uint64_t address;
        } alloc{handle, 0, 0, alignment, 0, {}, guest};
        EXPECT_EQ(Ioctl(nvmap, 0xC0200104, Record(alloc), 32).result, 0u);
        return handle;
    }
    std::pair<uint32_t, uint64_t> Map(uint32_t handle, uint64_t size, uint32_t flags = 0, uint64_t at = 0) {
        const IoctlReply reply = Ioctl(fd, kMapBufferEx, Record(MapArgs{flags, 0, handle, 0, 0, size, at}), 40);
        return {reply.result, At<uint64_t>(reply.out, 32)};
    }
    std::shared_ptr<rt::nvdrv::NvHostAsGpu> Space() {
        return std::dynamic_pointer_cast<rt::nvdrv::NvHostAsGpu>(rt::nvdrv::DeviceOf(fd));
    }

    int32_t fd = 0, nvmap = 0;
};

TEST_F(AddressSpace, LayoutsAndTheirRegions) {
    EXPECT_EQ(Ioctl(fd, kVaRegions, Record(std::array<uint8_t, 64>{}), 64).result, 0xBu); // not initialised
    EXPECT_EQ(Reserve(1, 0x1000).first, 0xBu);
    EXPECT_EQ(Init(0x30000), 0xBu);
    EXPECT_EQ(Init(0x40000), 0xBu);
    ASSERT_EQ(Init(), 0u);
    EXPECT_EQ(Regions(), (std::array<Region, 2>{Region{0x8000000, 0x1000, 0x3F8000},
                                                Region{0x400000000, 0x20000, 0xC0000}}));
    // The inline variant copies as many regions as fit.
    const IoctlReply inline_reply =
        Ioctl(fd, kVaRegions, Record(std::array<uint8_t, 64>{}), 64, 3, {}, 24);
    EXPECT_EQ(At<uint64_t>(inline_reply.inline_out, 0), 0x8000000u);
    EXPECT_EQ(At<uint64_t>(inline_reply.inline_out, 16), 0x3F8000u);
}

TEST_F(AddressSpace, SmallerBigPagesMoveTheStart) {
    ASSERT_EQ(Init(0x10000), 0u);
    const auto regions = Regions();
    EXPECT_EQ(regions[0][0], 0x4000000u);
    EXPECT_EQ(regions[1][1], 0x10000u);
}

TEST_F(AddressSpace, LayoutsOutOfOrderOrPastFortyBitsAreRefusedBeforeAnythingChanges) {
    EXPECT_EQ(Init(0, 0x8000000, (uint64_t{1} << 40) + 0x20000, 0x400000000), 0xBu); // just past 2^40
    EXPECT_EQ(Init(0, 0x8000000, uint64_t{1} << 48, 0x400000000), 0xBu);
    EXPECT_EQ(Init(0, 0x500000000, 0x2000000000, 0x400000000), 0xBu); // start above split
    EXPECT_EQ(Init(0, 0x8000000, 0x300000000, 0x400000000), 0xBu);    // split above end
    EXPECT_EQ(Reserve(1, 0x1000).first, 0xBu); // still not initialised
    ASSERT_EQ(Init(0, 0x8000000, uint64_t{1} << 40, 0x400000000), 0u); // 2^40 itself
    EXPECT_EQ(Regions()[0][0], 0x8000000u);
}

TEST_F(AddressSpace, ReservationsAndMappings) {
    ASSERT_EQ(Init(), 0u);
    const auto first = Reserve(4, 0x1000);
    const auto second = Reserve(4, 0x1000);
    EXPECT_EQ(first, (std::pair<uint32_t, uint64_t>{0, 0x8000000}));
    EXPECT_EQ(second.second, 0x8004000u); // first fit follows
    EXPECT_EQ(Reserve(1, 0x10000).first, 0xBu);
    EXPECT_EQ(Ioctl(fd, kFreeSpace, Record(std::array<uint32_t, 4>{0x8000000, 0, 3, 0x1000}), 16).result, 0xBu);
    EXPECT_EQ(Ioctl(fd, kFreeSpace, Record(std::array<uint32_t, 4>{0x8000000, 0, 4, 0x1000}), 16).result, 0u);

    // A big-aligned buffer takes one big page; the GPU maps it.
    const uint32_t big = Buffer(0x1000, 0x20000);
    const auto mapped = Map(big, 0x1000);
    EXPECT_EQ(mapped, (std::pair<uint32_t, uint64_t>{0, 0x400000000}));
    EXPECT_NE(Space()->AddressSpace()->GpuToCpuAddress(mapped.second), std::nullopt);
    EXPECT_EQ(Ioctl(fd, kUnmapBuffer, Record(mapped.second), 8).result, 0u);
    EXPECT_EQ(Space()->AddressSpace()->GpuToCpuAddress(mapped.second), std::nullopt);
    EXPECT_EQ(Map(big, 0x1000).second, 0x400000000u); // the big page came back
    EXPECT_EQ(Ioctl(fd, kUnmapBuffer, Record(uint64_t{0x123000}), 8).result, 0u); // no mapping: nothing

    // Small pages for a 4 KiB-aligned buffer; size 0 maps the requested size.
    const uint32_t small = Buffer(0x1800, 0x1000);
    EXPECT_EQ(Map(small, 0).second, 0x8000000u);
    EXPECT_EQ(Map(small, 0, 0x100, 0x9000000).first, 0xBu); // remap of nothing
    EXPECT_EQ(Map(99, 0x1000).first, 0xBu);                  // unknown handle
}

// Sizes past the GPU's 40-bit range are refused before the handle is
// pinned: a fixed map's end would wrap past its reservation's check, a
// first-fit map's page count past 32 bits.
TEST_F(AddressSpace, MapSizesPastTheAddressRangeAreRefusedBeforePinning) {
    ASSERT_EQ(Init(), 0u);
    const auto reserved = Reserve(4, 0x1000, 0);
    ASSERT_EQ(reserved.first, 0u);
    const uint32_t handle = Buffer(0x1000, 0x1000);
    const uint64_t limit = uint64_t{1} << 40;
    struct Case {
        uint64_t size;
        uint32_t flags;
        uint64_t at;
        uint32_t result;
        uint32_t pins; // after the call
    };
    const std::vector<Case> cases{
        {limit + 1, 0, 0, 0xB, 0},                     // first fit, just past
        {~uint64_t{0} - 0xFFF, 1, reserved.second + 0x1000, 0xB, 0}, // fixed, would wrap
        {limit + 1, 1, reserved.second, 0xB, 0},       // fixed, just past
        {limit, 0, 0, 0x6, 1},                         // first fit, no such range
        {0x3000, 1, reserved.second + 0x1000, 0, 2},   // fixed, to the reservation's end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "size 0x" << c.size << " flags " << c.flags);
        EXPECT_EQ(Map(handle, c.size, c.flags, c.at).first, c.result);
        EXPECT_EQ(rt::nvdrv::NvMapHandles().Find(handle)->pins, c.pins);
    }
}

// The guest's Alloc raises every alignment to at least 0x1000, so the
// handle's alignment is set directly.
TEST_F(AddressSpace, AHandleAlignedBelowASmallPageCannotBeMapped) {
    ASSERT_EQ(Init(), 0u);
    const uint32_t handle = Buffer(0x1000, 0x1000);
    rt::nvdrv::NvMapHandles().Find(handle)->alignment = 0x800;
    EXPECT_DEATH(Map(handle, 0x1000), "nvdrv as MapBufferEx: handle [0-9]+ alignment 0x800");
}

TEST_F(AddressSpace, RemapStopsAtTheFirstBadEntry) {
    ASSERT_EQ(Init(), 0u);
    EXPECT_EQ(Ioctl(fd, kRemap, {}, 0).result, 0u);
    const auto sparse = Reserve(2, 0x20000, 0x2);
    ASSERT_EQ(sparse.first, 0u);
    const uint32_t page = static_cast<uint32_t>(sparse.second >> 17);
    const uint32_t buffer = Buffer(0x20000, 0x20000);
    const std::vector<RemapEntry> entries = {{0, 0, buffer, 0, page, 1},
                                             {0, 0, 0, 0, page + 5, 1}, // outside the reservation
                                             {0, 0, buffer, 0, page + 1, 1}};
    std::vector<uint8_t> in(entries.size() * sizeof(RemapEntry));
    std::memcpy(in.data(), entries.data(), in.size());
    EXPECT_EQ(Ioctl(fd, kRemap, in, in.size()).result, 0xBu);
    EXPECT_NE(Space()->AddressSpace()->GpuToCpuAddress(sparse.second), std::nullopt);
    EXPECT_EQ(Space()->AddressSpace()->GpuToCpuAddress(sparse.second + 0x20000), std::nullopt);
}

// A fixed map (flag 1) lies wholly inside the allocation it starts in:
// the whole allocation, an offset inside it to its end and its last page
// are mapped; a byte or a page past the end, or a start below it, stop the
// run.
TEST_F(AddressSpace, FixedMapsStayInsideTheirAllocation) {
    ASSERT_EQ(Init(), 0u);
    const auto reserved = Reserve(4, 0x1000, 0);
    ASSERT_EQ(reserved.first, 0u);
    const uint64_t start = reserved.second;
    ASSERT_EQ(start, 0x8000000u); // the first small page: nothing below it
    const uint32_t handle = Buffer(0x5000, 0x1000);
    struct Case {
        int64_t offset; // of the map, from the allocation's start
        uint64_t size;
        const char* death;     // null: mapped
    };
    const Case cases[] = {
        {0, 0x4000, nullptr},
        {0x1000, 0x3000, nullptr},
        {0x3000, 0x1000, nullptr},
        {0x3000, 0x1001, "fixed map past its allocation"},
        {0x1000, 0x4000, "fixed map past its allocation"},
        {0x4000, 0x1000, "fixed map past its allocation"},
        {-0x1000, 0x1000, "fixed map outside any allocation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "offset " << c.offset << " size 0x" << c.size);
        const uint64_t at = start + static_cast<uint64_t>(c.offset);
        if (c.death != nullptr) {
            EXPECT_DEATH(Map(handle, c.size, 1, at), c.death);
            continue;
        }
        ASSERT_EQ(Map(handle, c.size, 1, at).first, 0u);
        const auto& gmmu = *Space()->AddressSpace();
        EXPECT_NE(gmmu.GpuToCpuAddress(at), std::nullopt);
        EXPECT_NE(gmmu.GpuToCpuAddress(at + c.size - 1), std::nullopt);
        EXPECT_EQ(Ioctl(fd, kUnmapBuffer, Record(at), 8).result, 0u);
    }
}

// Remaps reach the last page of a sparse reservation and no further; a
// reservation that is not sparse takes none.
TEST_F(AddressSpace, RemapsStayInsideTheirSparseReservation) {
    ASSERT_EQ(Init(), 0u);
    const auto sparse = Reserve(2, 0x20000, 0x2);
    const auto plain = Reserve(2, 0x20000, 0);
    ASSERT_EQ(sparse.first | plain.first, 0u);
    const uint32_t page = static_cast<uint32_t>(sparse.second >> 17);
    const uint32_t buffer = Buffer(0x40000, 0x20000);
    struct Case {
        const char* what;
        uint32_t gpu_page, pages;
        uint32_t result;
    };
    const Case cases[] = {
        {"the last page", page + 1, 1, 0},
        {"both pages", page, 2, 0},
        {"the last page and one past", page + 1, 2, 0xB},
        {"not sparse", static_cast<uint32_t>(plain.second >> 17), 1, 0xB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RemapEntry entry{0, 0, buffer, 0, c.gpu_page, c.pages};
        std::vector<uint8_t> in(sizeof entry);
        std::memcpy(in.data(), &entry, in.size());
        EXPECT_EQ(Ioctl(fd, kRemap, in, in.size()).result, c.result);
        const uint64_t last = (uint64_t{c.gpu_page} << 17) + (uint64_t{c.pages} << 17) - 1;
        if (c.result == 0) {
            EXPECT_NE(Space()->AddressSpace()->GpuToCpuAddress(last), std::nullopt);
        }
    }
}

TEST_F(AddressSpace, BoundChannelsRunInTheSpace) {
    const int32_t channel_fd = Open("/dev/nvhost-gpu");
    ASSERT_EQ(Init(), 0u);
    EXPECT_EQ(Ioctl(fd, kBindChannel, Record(channel_fd), 4).result, 0u);
    const auto channel = std::dynamic_pointer_cast<rt::nvdrv::NvHostGpu>(rt::nvdrv::DeviceOf(channel_fd));
    EXPECT_EQ(channel->Channel().memory_manager, Space()->AddressSpace().get());
    EXPECT_EQ(Ioctl(channel_fd, 0xC0204818, Record(std::array<uint32_t, 8>{64}), 32).result, 0u);
    EXPECT_TRUE(channel->Channel().initialized.load());
    EXPECT_EQ(Ioctl(channel_fd, 0xC0204818, Record(std::array<uint32_t, 8>{64}), 32).result, 0xDu);
    Close(channel_fd);
}

TEST_F(AddressSpace, BindingSomethingElseStops) {
    EXPECT_DEATH(Ioctl(fd, kBindChannel, Record(nvmap), 4), "nvdrv as BindChannel: fd [0-9]+ is not a GPU channel");
}

} // namespace
} // namespace nvdrv_test

namespace nvdrv_test {
namespace {

uint32_t Method(uint32_t mode, uint32_t count, uint32_t subchannel, uint32_t method) {
    return mode << 29 | count << 16 | subchannel << 13 | method;
}

// The whole path on the emulated GPU: two nvmap buffers mapped into a space,
// a channel bound to it, a push buffer that binds the inline-to-memory engine
// and uploads eight bytes block-linear into the other buffer, and the channel's fence
// reached once the GPU thread has run it.
TEST_F(AddressSpace, ASubmittedUploadLandsInGuestMemoryAndReachesItsFence) {
    ASSERT_EQ(Init(), 0u);
    const int32_t channel_fd = Open("/dev/nvhost-gpu");
    ASSERT_EQ(Ioctl(fd, kBindChannel, Record(channel_fd), 4).result, 0u);
    ASSERT_EQ(Ioctl(channel_fd, 0xC0204818, Record(std::array<uint32_t, 8>{64}), 32).result, 0u);

    const uint32_t target = Buffer(0x1000, 0x1000), commands = Buffer(0x1000, 0x1000);
    const uint64_t target_gpu = Map(target, 0x1000).second, commands_gpu = Map(commands, 0x1000).second;
    const uint64_t target_guest = rt::nvdrv::NvMapHandles().Find(target)->address;
    const uint64_t commands_guest = rt::nvdrv::NvMapHandles().Find(commands)->address;

    const std::vector<uint32_t> words = {
        Method(1, 1, 1, 0), 0xA140, // the inline-to-memory engine on subchannel 1
        // One line of 8 bytes into a block-linear surface of one 64 x 8 GOB
        // at +0x200: address, pitch, block size, width, height, depth, layer, x, y.
        Method(1, 12, 1, 0x60), 8, 1, static_cast<uint32_t>(target_gpu >> 32),
        static_cast<uint32_t>(target_gpu + 0x200), 0, 0, 64, 8, 1, 0, 0, 0,
        Method(1, 1, 1, 0x6C), 0, // open a block-linear upload
        Method(3, 2, 1, 0x6D), 0xCAFEBABE, 0x12345678,
    };
    rt::g_mem.Write(commands_guest, words.data(), words.size() * 4);
    const uint64_t entry = commands_gpu | uint64_t{words.size()} << 42;

    rt::nvdrv::NvHostGpu::SubmitGpfifo record{0, 1, 0x2, 0, 0};
    std::vector<uint8_t> in = Record(record);
    const std::vector<uint8_t> entry_bytes = Bytes(entry);
    in.insert(in.end(), entry_bytes.begin(), entry_bytes.end());
    const IoctlReply reply = Ioctl(channel_fd, 0xC0184808, in, 24);
    ASSERT_EQ(reply.result, 0u);
    const uint32_t fence_id = At<uint32_t>(reply.out, 16), fence_value = At<uint32_t>(reply.out, 20);

    auto& syncpoints = Core::System::GetInstance().Host1x().GetSyncpointManager();
    for (int i = 0; i < 1000 && !syncpoints.IsReadyHost(fence_id, fence_value); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(syncpoints.IsReadyHost(fence_id, fence_value));
    EXPECT_EQ(At<uint64_t>(bench->Read(target_guest + 0x200, 8), 0), 0x12345678CAFEBABEull);
    EXPECT_EQ(At<uint32_t>(bench->Read(target_guest + 0x208, 4), 0), 0u);
}

} // namespace
} // namespace nvdrv_test
