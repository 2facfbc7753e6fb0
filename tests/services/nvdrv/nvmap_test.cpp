// "/dev/nvmap" through the service: handle ids, sizes, attaching memory,
// references, parameters and the guards on the guest's arguments.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/core.h"
#include "memory/memory.h"
#include "nvdrv_calls.h"
#include "memory/gpu_pin.h"
#include "services/nvdrv/nvmap.h"
#include "video_core/host1x/host1x.h"

namespace nvdrv_test {
namespace {

// Sends raw nvmap records and compares the reply bytes with the handle kept in the service's
// table. A handle is created, has guest memory attached once, may gain references, and leaves the
// table with its last free. The second fixture builds on the first and follows the same handles
// into the GPU's device address space, where pinning maps them and the last free unmaps them. The
// table is shared by all descriptors, so ids are compared with one another and not with fixed
// numbers.
constexpr uint32_t kCreate = 0xC0080101;
constexpr uint32_t kFromId = 0xC0080103;
constexpr uint32_t kAlloc = 0xC0200104;
constexpr uint32_t kFree = 0xC0180105;
constexpr uint32_t kParam = 0xC00C0109;
constexpr uint32_t kGetId = 0xC008010E;

// Exactly 32 bytes without padding, as in kAlloc's 0xC020: alignment at 12, kind at 0x10, reserved
// from 0x11, address at 0x18. Replies are read at these offsets, so the order and widths must
// stay.
struct AllocArgs {
    uint32_t handle, heap_mask, flags, alignment;
    uint8_t kind;
    uint8_t reserved[7];
    uint64_t address;
};

class NvMap : public NvdrvTest {
protected:
    void SetUp() override {
        NvdrvTest::SetUp();
        if (IsSkipped()) return;
        fd = Open("/dev/nvmap");
    }

    // The size goes in the first word and the new id comes back in the second. EXPECT is used
    // because ASSERT cannot return from a function with a value.
    uint32_t Create(uint32_t size) {
        const IoctlReply reply = Ioctl(fd, kCreate, Record(std::array<uint32_t, 2>{size, 0}), 8);
        EXPECT_EQ(reply.result, 0u);
        return At<uint32_t>(reply.out, 4);
    }
    // The default address is not zero because attaching at zero ends the process. The reserved
    // bytes count from 1 to 7 so that an echo can be told from zeros.
    IoctlReply Alloc(uint32_t handle, uint32_t alignment, uint64_t address = 0x80000000, uint32_t flags = 0) {
        AllocArgs args{handle, 0, flags, alignment, 7, {1, 2, 3, 4, 5, 6, 7}, address};
        return Ioctl(fd, kAlloc, Record(args), sizeof args);
    }
    // The third word is where the answer goes; it starts with a marker so that a refused query can
    // be seen to leave it alone.
    IoctlReply Param(uint32_t handle, uint32_t param) {
        return Ioctl(fd, kParam, Record(std::array<uint32_t, 3>{handle, param, 0x5A5A5A5A}), 12);
    }
    // 0x77 marks the second word, which must come back unchanged; the words after it are zero
    // unless the service fills them in.
    IoctlReply Free(uint32_t handle) { return Ioctl(fd, kFree, Record(std::array<uint32_t, 6>{handle, 0x77}), 24); }
    // Looks in the service's table directly, past the ioctls; null means the id is no longer
    // there.
    const rt::nvdrv::NvMapHandle* Handle(uint32_t id) { return rt::nvdrv::NvMapHandles().Find(id); }

    int32_t fd = 0;
};

TEST_F(NvMap, CreateGivesFreshIdsAndRoundsTheSize) {
    const uint32_t first = Create(0x1001);
    // A size of zero is accepted and still uses up an id.
    EXPECT_EQ(Create(0), first + 1);
    ASSERT_NE(Handle(first), nullptr);
    // The size is rounded up to whole 4 KiB pages, 0x1001 to 0x2000, while the size asked for is
    // kept beside it and is what parameter 1 answers.
    EXPECT_EQ(Handle(first)->size, 0x2000u);
    EXPECT_EQ(Handle(first)->requested_size, 0x1001u);
    EXPECT_EQ(At<uint32_t>(Param(first, 1).out, 8), 0x1001u);
    // Rounding up 0xFFFFFFFF gives 0x100000000, which would wrap to 0 in a 32-bit size.
    const uint32_t huge = Create(0xFFFFFFFF);
    EXPECT_EQ(Handle(huge)->size, 0x100000000u); // in 64 bits
    Free(first);
    EXPECT_EQ(Create(0x1000), huge + 1);        // ids are not reused
}

TEST_F(NvMap, AllocChecksTheAlignmentAndAttachesOnce) {
    struct Case {
        // An alignment must be zero or a power of two: 0x3000 and 0x80000001 have two bits set and
        // give 0xB. Accepted values below a page, zero included, become 0x1000.
        uint32_t size, alignment, result, stored_alignment;
        // The size rounded up to the stored alignment: 0x1000 at 0x20000 maps 0x20000, and an
        // empty handle stays at 0.
        uint64_t mapped_size;
    };
    const Case cases[] = {
        {0x1000, 0, 0, 0x1000, 0x1000},
        {0x1000, 0x200, 0, 0x1000, 0x1000},   // raised to a page
        {0x1000, 0x20000, 0, 0x20000, 0x20000},
        {0, 0, 0, 0x1000, 0},
        {0x1000, 0x3000, 0xB, 0, 0},
        {0x1000, 0x80000001, 0xB, 0, 0},
    };
    for (const Case& test : cases) {
        const uint32_t handle = Create(test.size);
        const IoctlReply reply = Alloc(handle, test.alignment, 0x80000000, 0x5);
        SCOPED_TRACE(testing::Message() << test.size << " align " << test.alignment);
        EXPECT_EQ(reply.result, test.result);
        EXPECT_EQ(Handle(handle)->allocated, test.result == 0);
        // A refused attach leaves the handle unallocated; the zeros in the last columns of those
        // rows are only fillers.
        if (test.result != 0) continue;
        EXPECT_EQ(At<uint32_t>(reply.out, 12), test.stored_alignment);
        EXPECT_EQ(At<uint8_t>(reply.out, 0x11), 1u); // reserved bytes echoed
        EXPECT_EQ(Handle(handle)->mapped_size, test.mapped_size);
        EXPECT_EQ(Handle(handle)->flags, 0x1u);     // bit 2 cleared
        EXPECT_EQ(Handle(handle)->kind, 7u);
    }
}

TEST_F(NvMap, AllocRefusesBadHandlesAndASecondAttach) {
    const uint32_t handle = Create(0x1000);
    EXPECT_EQ(Alloc(0, 0).result, 0xBu);
    EXPECT_EQ(Alloc(0x7FFFFFFF, 0).result, 0xBu);
    // The raised alignment goes back even when the handle is unknown.
    EXPECT_EQ(At<uint32_t>(Alloc(0x7FFFFFFF, 0x10).out, 12), 0x1000u);
    ASSERT_EQ(Alloc(handle, 0, 0x80000000).result, 0u);
    // The second attach is refused with 6 although its arguments are valid, and the first address
    // and alignment must survive it.
    EXPECT_EQ(Alloc(handle, 0x10000, 0x90000000).result, 0x6u);
    EXPECT_EQ(Handle(handle)->address, 0x80000000u);
    EXPECT_EQ(Handle(handle)->alignment, 0x1000u);
    const uint32_t other = Create(0x1000);
    // A zero address ends the process with code 70 instead of giving an error result. It runs in a
    // child process, so the test itself goes on.
    EXPECT_EXIT(Alloc(other, 0, 0), testing::ExitedWithCode(70),
                "nvmap Alloc without a CPU address \\(handle " + std::to_string(other) + "\\)");
}

TEST_F(NvMap, ParametersAnswerTheTable) {
    const uint32_t handle = Create(0x1800);
    // Parameter 4 answers 0 until memory is attached and 0x40000000 after that.
    EXPECT_EQ(At<uint32_t>(Param(handle, 4).out, 8), 0u);
    ASSERT_EQ(Alloc(handle, 0x4000).result, 0u);
    // Parameter 1 is the size asked for, not the 0x2000 it rounds to. Parameter 3 is a fixed
    // answer, -22 when read as signed, and 5 is the kind that Alloc() sends.
    const std::pair<uint32_t, uint32_t> expected[] = {{1, 0x1800}, {2, 0x4000}, {3, 0xFFFFFFEA},
                                                      {4, 0x40000000}, {5, 7}, {6, 0}};
    for (const auto& [param, value] : expected) {
        const IoctlReply reply = Param(handle, param);
        EXPECT_EQ(reply.result, 0u) << param;
        EXPECT_EQ(At<uint32_t>(reply.out, 8), value) << param;
    }
    // 0 and 7 lie just outside the known parameters 1 to 6.
    for (const uint32_t param : {0u, 7u}) {
        const IoctlReply reply = Param(handle, param);
        EXPECT_EQ(reply.result, 0xBu) << param;
        EXPECT_EQ(At<uint32_t>(reply.out, 8), 0x5A5A5A5Au) << param; // as it came in
    }
    EXPECT_EQ(Param(0, 1).result, 0xBu);
}

TEST_F(NvMap, ReferencesKeepAHandleUntilTheLastFree) {
    const uint32_t handle = Create(0x3000);
    ASSERT_EQ(Alloc(handle, 0, 0x81230000, 0x3).result, 0u);
    // Looking a handle up by id adds a reference, so two frees are now needed. The handle that
    // comes back is the same number as the id.
    const IoctlReply from_id = Ioctl(fd, kFromId, Record(std::array<uint32_t, 2>{handle, 0}), 8);
    EXPECT_EQ(from_id.result, 0u);
    EXPECT_EQ(At<uint32_t>(from_id.out, 4), handle);

    const IoctlReply first = Free(handle);
    EXPECT_EQ(first.result, 0u);
    EXPECT_EQ(At<uint64_t>(first.out, 8), 0u); // echoed: not the last reference
    ASSERT_NE(Handle(handle), nullptr);

    // The last free fills in the address at 8 and the size at 0x10, which the guest needs to take
    // its memory back; the word at 4 is still the echo.
    const IoctlReply last = Free(handle);
    EXPECT_EQ(At<uint32_t>(last.out, 4), 0x77u);
    EXPECT_EQ(At<uint64_t>(last.out, 8), 0x81230000u);
    EXPECT_EQ(At<uint32_t>(last.out, 0x10), 0x3000u);
    EXPECT_EQ(At<uint32_t>(last.out, 0x14), 1u);
    EXPECT_EQ(Handle(handle), nullptr);
    EXPECT_EQ(Free(handle).result, 0u); // already gone: echoed, 0

    // Here the handle is in the second word and the id comes back in the first, the reverse of
    // kFromId. A freed handle gives 0x30010, but zero gives 0xB.
    const IoctlReply freed_id = Ioctl(fd, kGetId, Record(std::array<uint32_t, 2>{0, handle}), 8);
    EXPECT_EQ(freed_id.result, 0x30010u);
    EXPECT_EQ(Ioctl(fd, kGetId, Record(std::array<uint32_t, 2>{0, 0}), 8).result, 0xBu);
    EXPECT_EQ(Ioctl(fd, kFromId, Record(std::array<uint32_t, 2>{0, 0}), 8).result, 0xBu);
    EXPECT_EQ(Ioctl(fd, kFromId, Record(std::array<uint32_t, 2>{handle, 0}), 8).result, 0xBu);
}

TEST_F(NvMap, HandlesAreSharedByEveryDescriptor) {
    const uint32_t handle = Create(0x1000);
    const int32_t other = Open("/dev/nvmap");
    const IoctlReply id = Ioctl(other, kGetId, Record(std::array<uint32_t, 2>{0, handle}), 8);
    EXPECT_EQ(id.result, 0u);
    EXPECT_EQ(At<uint32_t>(id.out, 0), handle);
}

} // namespace
} // namespace nvdrv_test

namespace nvdrv_test {
namespace {

// Pinning brings the GPU up (null renderer) and maps the handle's guest
// memory into the device address space of the GPU's device memory manager.
class NvMapPins : public NvMap {
protected:
    void SetUp() override {
        NvMap::SetUp();
        if (IsSkipped()) return;
        guest = (bench->Reserve(0x3000) + 0xFFF) & ~uint64_t{0xFFF};
    }
    // The tests ask its GetPointer whether a device address is mapped: null means it is not.
    Tegra::MaxwellDeviceMemoryManager& Device() { return Core::System::GetInstance().Host1x().MemoryManager(); }
    uint64_t guest = 0;
};

TEST_F(NvMapPins, APinMapsOnceAndTheLastFreeUnmapsWhateverThePins) {
    const uint32_t id = Create(0x1800);
    ASSERT_EQ(Alloc(id, 0x1000, guest).result, 0u);
    rt::nvdrv::NvMapHandle& handle = *rt::nvdrv::NvMapHandles().Find(id);
    const uint64_t device = rt::nvdrv::PinHandle(handle);
    ASSERT_NE(device, 0u);
    EXPECT_EQ(rt::nvdrv::PinHandle(handle), device); // mapped once
    EXPECT_EQ(handle.pins, 2);

    // The device address reaches the guest bytes.
    const uint32_t word = 0xC0FFEE11;
    // Offset 0x1004 is in the second page, so this also shows that the mapping goes beyond the
    // first.
    Device().WriteBlock(device + 0x1004, &word, sizeof word);
    EXPECT_EQ(At<uint32_t>(bench->Read(guest + 0x1004, 4), 0), word);

    // A second reference keeps the mapping; the last Free removes it.
    ASSERT_EQ(Ioctl(fd, kFromId, Record(std::array<uint32_t, 2>{id, 0}), 8).result, 0u);
    Free(id);
    EXPECT_NE(Device().GetPointer<uint8_t>(device + 0x1000), nullptr);
    // Two pins are still counted at this point; the reference count alone decides when the mapping
    // goes.
    Free(id);
    EXPECT_EQ(Device().GetPointer<uint8_t>(device + 0x1000), nullptr);
    // A new handle over the same memory is mapped afresh.
    const uint32_t next = Create(0x1000);
    ASSERT_EQ(Alloc(next, 0x1000, guest).result, 0u);
    const uint64_t again = rt::nvdrv::PinHandle(*rt::nvdrv::NvMapHandles().Find(next));
    Device().WriteBlock(again + 4, &word, sizeof word);
    EXPECT_EQ(At<uint32_t>(bench->Read(guest + 4, 4), 0), word);
    Free(next);
}

// The display service's calls: lookups, pins counted and unpins that never
// go below zero or unmap, and a freed handle that is gone for both.
TEST_F(NvMapPins, TheDisplayServiceFindsPinsAndUnpinsHandlesById) {
    // Both start at 1 so that the zero address below is seen to be written by the lookup.
    uint64_t address = 1, size = 1;
    const uint32_t empty = Create(0x1800);
    EXPECT_TRUE(rt::NvMapLookup(empty, &address, &size));
    EXPECT_EQ(address, 0u); // created, no memory yet
    EXPECT_EQ(size, 0x2000u);
    // A handle without memory has nothing to map, so pinning it answers 0.
    EXPECT_EQ(rt::NvMapPin(empty), 0u);

    const uint32_t id = Create(0x1000);
    ASSERT_EQ(Alloc(id, 0x1000, guest).result, 0u);
    const uint64_t device = rt::NvMapPin(id);
    ASSERT_NE(device, 0u);
    EXPECT_EQ(rt::NvMapPin(id), device);
    // Two pins and three unpins: the count goes 2, 1, 0 and stays at 0.
    for (int i = 0; i < 3; ++i) rt::NvMapUnpin(id);
    EXPECT_EQ(rt::nvdrv::NvMapHandles().Find(id)->pins, 0);
    EXPECT_NE(Device().GetPointer<uint8_t>(device), nullptr); // unpinning never unmaps
    rt::NvMapUnpin(999);                                     // unknown: nothing

    Free(id);
    EXPECT_EQ(Device().GetPointer<uint8_t>(device), nullptr);
    EXPECT_EQ(rt::NvMapPin(id), 0u);
    EXPECT_FALSE(rt::NvMapLookup(id, &address, &size));
    EXPECT_EQ(address, 0u); // untouched
}

// The runtime's own ranges (the overlay's surface) reach the same device
// memory through rt::PinHostRegion, each at a range of its own.
TEST_F(NvMapPins, HostRegionsGetFreshRoundedDeviceRangesOverTheGuestBytes) {
    // 0x1800 bytes are rounded up to two pages, so offset 0x1004 is mapped and 0x2000 is the first
    // address that is not.
    const uint64_t first = rt::PinHostRegion(guest, 0x1800);
    const uint64_t second = rt::PinHostRegion(guest + 0x2000, 0x1000);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    // Either range may lie lower, and an unsigned difference taken the wrong way round would wrap
    // to a huge value and pass.
    EXPECT_GE(std::max(first, second) - std::min(first, second), 0x10000u); // 64 KiB ranges
    const uint32_t words[2] = {0xAB12CD34, 0x5566EEFF};
    Device().WriteBlock(first + 0x1004, &words[0], 4);
    // The last word of the second region's only page: 0x2000 + 0xFFC is guest offset 0x2FFC.
    Device().WriteBlock(second + 0xFFC, &words[1], 4);
    EXPECT_EQ(At<uint32_t>(bench->Read(guest + 0x1004, 4), 0), words[0]);
    EXPECT_EQ(At<uint32_t>(bench->Read(guest + 0x2FFC, 4), 0), words[1]);
    EXPECT_EQ(Device().GetPointer<uint8_t>(first + 0x2000), nullptr); // the rest of the 64 KiB stays unmapped
}

TEST_F(NvMapPins, TheProcessIsRegisteredOnce) {
    // Asking twice must give the same id, not register the process again.
    EXPECT_EQ(rt::nvdrv::ProcessAsid().id, rt::nvdrv::ProcessAsid().id);
}

} // namespace
} // namespace nvdrv_test
