// The memory layer through a scripted device: memory-type choice, budget,
// flush ranges, the requests of each usage, debugging-tool heaps, commit
// retries and mappings, and many allocations at random and on threads.
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_memory_device.h"
#include "lavapipe_device.h"
#include "video_core/vulkan_common/vulkan_memory_allocator.h"

namespace {

using namespace Vulkan;
using VkBench::FakeMemoryDevice;

// Checks the two memory allocators against a fake device whose heaps, types, budget and failures
// are set by the test. The fixture tests describe the heaps and types first, then call Build,
// which stacks the sub-allocator on the device and the MemoryAllocator on the sub-allocator.
// Results are read back from the allocation info, the fake's call counts and its logs of flushed
// and invalidated ranges. TearDown takes the allocators down and then requires that no memory
// object is left. LiveRanges gives the random and threaded tests their own record of which bytes
// are taken.
constexpr VkDeviceSize MiB = VkDeviceSize{1} << 20;
constexpr VkMemoryPropertyFlags kLocal = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags kVisible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
constexpr VkMemoryPropertyFlags kCoherent = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr VkMemoryPropertyFlags kCached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;

// A fake with the three usual kinds of memory: device-local, host
// coherent, host coherent and cached.
class MemoryFake : public ::testing::Test {
protected:
    // The sub-allocator is made on the device, and the MemoryAllocator is given a reference to
    // that sub-allocator. The defaults mean no budget extension, no debugging tool and driver id
    // 0, which names no Vulkan driver.
    void Build(bool memory_budget = false, bool tool = false, VkDriverId driver = {}) {
        device = fake.MakeDevice();
        sub = std::make_unique<DeviceMemoryAllocator>(device, fake.Physical(), memory_budget);
        allocator = std::make_unique<MemoryAllocator>(
            device, *sub, MemoryAllocatorDeviceInfo{driver, tool});
    }
    // The order fixes the type indexes that the tests rely on: 0 is device-local, 1 coherent, 2
    // coherent and cached. A mask of 0b001 therefore means device-local memory only, and 0b010
    // plain coherent memory.
    void ThreeTypes() {
        const uint32_t vram = fake.AddHeap(2048 * MiB, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT);
        const uint32_t ram = fake.AddHeap(4096 * MiB);
        fake.AddType(kLocal, vram);
        fake.AddType(kVisible | kCoherent, ram);
        fake.AddType(kVisible | kCoherent | kCached, ram);
    }
    // The allocators go in reverse order of their making. Leaks are counted only after the
    // sub-allocator is gone, because it may keep empty blocks while it lives. Buffers and commits
    // local to a test body have been destroyed by then.
    void TearDown() override {
        allocator.reset();
        sub.reset();
        EXPECT_TRUE(fake.live.empty()) << fake.live.size() << " memory objects leaked";
        EXPECT_EQ(fake.errors, 0);
    }

    // Declared first and so destroyed last, after the device that was made from it.
    FakeMemoryDevice fake;
    vk::Device device;
    std::unique_ptr<DeviceMemoryAllocator> sub;
    std::unique_ptr<MemoryAllocator> allocator;
};

TEST_F(MemoryFake, EachUsageLandsInItsMemoryType) {
    ThreeTypes();
    Build();
    // The type column holds the indexes given by ThreeTypes. Upload and Stream settle on plain
    // coherent memory, while Download takes the cached kind.
    const struct {
        MemoryUsage usage;
        uint32_t type;
        bool mapped;
    } cases[] = {
        {MemoryUsage::DeviceLocal, 0, false},
        {MemoryUsage::Upload, 1, true},
        {MemoryUsage::Download, 2, true},
        {MemoryUsage::Stream, 1, true},
    };
    for (const auto& c : cases) {
        const vk::Buffer buffer = allocator->CreateBuffer(VkBench::TransferSourceBuffer(65536), c.usage);
        EXPECT_EQ(sub->GetAllocationInfo(buffer.GetAllocation()).memory_type, c.type)
            << static_cast<int>(c.usage);
        // Device-local memory has no host mapping here, so its span is empty; the other usages map
        // the full 65536 bytes.
        EXPECT_EQ(buffer.Mapped().size(), c.mapped ? 65536u : 0u);
        // Type 0 is the one type of the three without the coherent bit.
        EXPECT_EQ(buffer.IsHostCoherent(), c.type != 0);
    }
}

// Download's wish for cached memory is a preference and not a requirement, so with just a
// device-local type 0 and a coherent type 1 it still succeeds, in type 1.
TEST_F(MemoryFake, DownloadFallsBackToCoherentWithoutCachedMemory) {
    fake.AddType(kLocal, fake.AddHeap(1024 * MiB));
    fake.AddType(kVisible | kCoherent, fake.AddHeap(1024 * MiB));
    Build();
    const vk::Buffer buffer = allocator->CreateBuffer(VkBench::TransferSourceBuffer(4096), MemoryUsage::Download);
    EXPECT_EQ(sub->GetAllocationInfo(buffer.GetAllocation()).memory_type, 1u);
}

TEST_F(MemoryFake, StreamPrefersCachedMemoryOnlyOnIntelMesa) {
    const uint32_t ram = fake.AddHeap(1024 * MiB);
    fake.AddType(kVisible | kCoherent, ram);
    fake.AddType(kVisible | kCoherent | kCached, ram);
    // The two types differ only in the cached bit, so the index shows whether the driver id
    // changed the choice: 1 for Intel's Mesa driver, 0 for RADV.
    for (const auto& [driver, type] :
         {std::pair{VK_DRIVER_ID_INTEL_OPEN_SOURCE_MESA, 1u}, std::pair{VK_DRIVER_ID_MESA_RADV, 0u}}) {
        Build(false, false, driver);
        // The buffer ends with the pass, before the next Build replaces the allocators it came
        // from.
        const vk::Buffer buffer = allocator->CreateBuffer(VkBench::TransferSourceBuffer(4096), MemoryUsage::Stream);
        EXPECT_EQ(sub->GetAllocationInfo(buffer.GetAllocation()).memory_type, type);
    }
}

TEST(MemoryRequests, TableOfTheFourUsages) {
    // The numbers are spelled out so that a change to a flag constant shows up here too. In the
    // last column 0x4 is kCoherent and 0xC is kCoherent | kCached. The value 7 lies outside the
    // four usages: it gets the same usage and flags as DeviceLocal, but still prefers coherent
    // memory.
    const struct {
        MemoryUsage usage;
        AllocationMemoryUsage memory_usage;
        u32 flags;
        VkMemoryPropertyFlags preferred;
    } cases[] = {
        {MemoryUsage::DeviceLocal, AllocationMemoryUsage::AutoPreferDevice, 0x100, 0},
        {MemoryUsage::Upload, AllocationMemoryUsage::AutoPreferHost, 0x100 | 0x4 | 0x400, 0x4},
        {MemoryUsage::Download, AllocationMemoryUsage::AutoPreferHost, 0x100 | 0x4 | 0x800, 0xC},
        {MemoryUsage::Stream, AllocationMemoryUsage::AutoPreferDevice, 0x100 | 0x4 | 0x400, 0x4},
        {static_cast<MemoryUsage>(7), AllocationMemoryUsage::AutoPreferDevice, 0x100, 0x4},
    };
    for (const auto& c : cases) {
        const AllocationCreateInfo info = MemoryAllocator::RequestFor(c.usage);
        EXPECT_EQ(info.usage, c.memory_usage);
        EXPECT_EQ(info.flags, c.flags);
        EXPECT_EQ(info.preferred_flags, c.preferred);
        // Nothing is required and no type mask is set, so the property flags act as preferences
        // only. Tests that need a certain type fill in memory_type_bits themselves.
        EXPECT_EQ(info.required_flags, 0u);
        EXPECT_EQ(info.memory_type_bits, 0u);
    }
}

TEST_F(MemoryFake, ZeroBudgetFailsWithinBudgetRequestsAndCommitsRetryOutsideIt) {
    ThreeTypes();
    // One entry for each of the two heaps that ThreeTypes adds.
    fake.heap_budget = {0, 0};
    Build(true);
    try {
        (void)allocator->CreateBuffer(VkBench::TransferSourceBuffer(4096), MemoryUsage::Upload);
        ADD_FAILURE() << "no exception";
    } catch (const vk::Exception& e) {
        EXPECT_EQ(e.GetResult(), VK_ERROR_OUT_OF_DEVICE_MEMORY);
    }
    // The request was refused on the budget alone, before it got to the driver.
    EXPECT_EQ(fake.calls["vkAllocateMemory"], 0);
    // A commit tries once more without the budget flag, and that works.
    const MemoryCommit commit =
        allocator->Commit(VkMemoryRequirements{4096, 256, 0b001}, MemoryUsage::DeviceLocal);
    // The mask 0b001 left just the device-local type, whose heap has no budget either, so only the
    // attempt without the budget flag can have succeeded.
    EXPECT_TRUE(commit);
    EXPECT_EQ(fake.calls["vkAllocateMemory"], 1);
}

TEST_F(MemoryFake, AFailedCommitIsRetriedOnceAndThrowsTheSecondResult) {
    ThreeTypes();
    fake.heap_budget = {0, 0};
    Build(true);
    // Far more than the calls one commit makes, so the smaller block sizes tried after the first
    // fail as well.
    fake.failing_allocations = 1000;
    // Differs from the out-of-device-memory result that a budget refusal gives, so the exception
    // tells which of the two attempts it reports.
    fake.allocate_failure = VK_ERROR_OUT_OF_HOST_MEMORY;
    try {
        (void)allocator->Commit(VkMemoryRequirements{4096, 256, 0b001}, MemoryUsage::DeviceLocal);
        ADD_FAILURE() << "no exception";
    } catch (const vk::Exception& e) {
        EXPECT_EQ(e.GetResult(), VK_ERROR_OUT_OF_HOST_MEMORY);
    }
    // The first attempt stopped at the budget; only the second reached
    // the driver (its block sizes, halving).
    EXPECT_GE(fake.calls["vkAllocateMemory"], 1);
    // The upper bound also catches a commit that would go on retrying.
    EXPECT_LE(fake.calls["vkAllocateMemory"], 4);
    fake.failing_allocations = 0;
}

TEST_F(MemoryFake, NonCoherentMemoryFlushesAtomRoundedRangesCoherentMakesNoCall) {
    const uint32_t ram = fake.AddHeap(1024 * MiB);
    fake.AddType(kVisible, ram);
    fake.AddType(kVisible | kCoherent, ram);
    Build();
    Allocation first = nullptr;
    Allocation second = nullptr;
    AllocationCreateInfo info = MemoryAllocator::RequestFor(MemoryUsage::Upload);
    // Allows only type 0, the one without the coherent bit. Left alone, Upload would prefer the
    // coherent type 1, as the last part of this test shows.
    info.memory_type_bits = 0b01;
    ASSERT_EQ(sub->AllocateMemory({1000, 16, ~0u}, info, ResourceKind::Linear, &first), VK_SUCCESS);
    ASSERT_EQ(sub->AllocateMemory({1000, 16, ~0u}, info, ResourceKind::Linear, &second),
              VK_SUCCESS);
    const AllocationInfo where = sub->GetAllocationInfo(second);
    ASSERT_EQ(where.offset, 1008u); // 1000 rounded to the 16-byte alignment
    // Offsets are relative to the allocation, so this asks for bytes 1018 to 1118 of the memory
    // object. Widened to 64-byte atoms, the range starts at 960 and so takes in the last bytes of
    // the first allocation, which ends at 1000.
    EXPECT_EQ(sub->FlushAllocation(second, 10, 100), VK_SUCCESS);
    // VK_WHOLE_SIZE stands for the rest of the allocation, not of the block: the end is 1008 +
    // 1000 = 2008 before rounding.
    EXPECT_EQ(sub->InvalidateAllocation(second, 0, VK_WHOLE_SIZE), VK_SUCCESS);
    ASSERT_EQ(fake.flushed.size(), 1u);
    EXPECT_EQ(fake.flushed[0].offset, 960u);           // 1018 down to 64
    EXPECT_EQ(fake.flushed[0].size, 1152u - 960u);     // 1118 up to 64
    ASSERT_EQ(fake.invalidated.size(), 1u);
    EXPECT_EQ(fake.invalidated[0].offset, 960u);
    EXPECT_EQ(fake.invalidated[0].size, 2048u - 960u); // 2008 up to 64
    // Raw allocations are not freed by a destructor, so they must be handed back here.
    sub->FreeMemory(first);
    sub->FreeMemory(second);

    const vk::Buffer coherent = allocator->CreateBuffer(VkBench::TransferSourceBuffer(4096), MemoryUsage::Upload);
    ASSERT_EQ(sub->GetAllocationInfo(coherent.GetAllocation()).memory_type, 1u);
    coherent.Flush();
    coherent.Invalidate();
    // The count of one comes from the explicit flush above; the coherent buffer added none. The
    // same goes for the invalidate.
    EXPECT_EQ(fake.calls["vkFlushMappedMemoryRanges"], 1);
    EXPECT_EQ(fake.calls["vkInvalidateMappedMemoryRanges"], 1);
}

// A dedicated block of 1000 bytes with 64-byte atoms: each widened range
// follows the mapped-range rules (atom-aligned start; whole atoms, or up to
// the end of the memory, never past it) and covers what was asked.
TEST_F(MemoryFake, OddSizedDedicatedMemorySyncsNoByteBeyondItsEnd) {
    // Not a multiple of 64: the last whole atom ends at 960, and rounding an end up would give
    // 1024, 24 bytes past the memory.
    constexpr VkDeviceSize kSize = 1000;
    fake.AddType(kVisible, fake.AddHeap(1024 * MiB));
    Build();
    AllocationCreateInfo info = MemoryAllocator::RequestFor(MemoryUsage::Upload);
    // With memory of its own, the allocation ends where the memory object ends. In a shared block
    // the rounded range could run on into the rest of the block.
    info.flags |= ALLOCATION_CREATE_DEDICATED_MEMORY_BIT;
    Allocation dedicated = nullptr;
    ASSERT_EQ(sub->AllocateMemory({kSize, 16, ~0u}, info, ResourceKind::Linear, &dedicated), VK_SUCCESS);
    ASSERT_EQ(fake.live.at(reinterpret_cast<uint64_t>(sub->GetAllocationInfo(dedicated).device_memory)).size,
              kSize);
    // In turn: the whole memory, a range whose end rounds to 960, one that crosses into the last
    // partial atom, the last byte alone, and a size that runs past the end. For {950, 40} the
    // start goes down to 896 and the end, 990, may go no further than 1000.
    const struct {
        VkDeviceSize offset, size;
    } requests[] = {{0, VK_WHOLE_SIZE}, {900, 50}, {950, 40}, {999, 1}, {10, 2000}};
    for (const auto& request : requests) {
        EXPECT_EQ(sub->FlushAllocation(dedicated, request.offset, request.size), VK_SUCCESS);
        EXPECT_EQ(sub->InvalidateAllocation(dedicated, request.offset, request.size), VK_SUCCESS);
    }
    ASSERT_EQ(fake.flushed.size(), std::size(requests));
    ASSERT_EQ(fake.invalidated.size(), std::size(requests));
    for (std::size_t i = 0; i < std::size(requests); ++i) {
        // The sum must not wrap: VK_WHOLE_SIZE is the largest 64-bit value, so it can be paired
        // only with offset 0 in the table. The minimum then brings it down to 1000.
        const VkDeviceSize asked_end = std::min(requests[i].offset + requests[i].size, kSize);
        // Both logs hold one range per request in the order of the calls, so index i matches in
        // all three lists.
        for (const VkMappedMemoryRange& range : {fake.flushed[i], fake.invalidated[i]}) {
            SCOPED_TRACE(::testing::Message() << requests[i].offset << " + " << requests[i].size << ": "
                                              << range.offset << " + " << range.size);
            const VkDeviceSize end = range.size == VK_WHOLE_SIZE ? kSize : range.offset + range.size;
            EXPECT_EQ(range.offset % 64, 0u);
            EXPECT_LE(end, kSize);
            EXPECT_TRUE(range.size == VK_WHOLE_SIZE || range.size % 64 == 0 || end == kSize);
            EXPECT_LE(range.offset, requests[i].offset);
            EXPECT_GE(end, asked_end);
        }
    }
    sub->FreeMemory(dedicated);
}

// A freed hole is taken by a request of exactly its size even though the
// block's tail has room; one byte more goes to the tail.
TEST_F(MemoryFake, AHoleOfExactlyTheRequestedSizeIsReused) {
    ThreeTypes();
    Build();
    const AllocationCreateInfo info = MemoryAllocator::RequestFor(MemoryUsage::DeviceLocal);
    const auto allocate = [&](VkDeviceSize size) {
        Allocation allocation = nullptr;
        EXPECT_EQ(sub->AllocateMemory({size, 256, ~0u}, info, ResourceKind::Unknown, &allocation),
                  VK_SUCCESS);
        return allocation;
    };
    std::vector<Allocation> row;
    // Four allocations side by side, at 0, 4096, 8192 and 12288.
    for (int i = 0; i < 4; ++i) {
        row.push_back(allocate(4096));
    }
    // Taken before the free, since the handle cannot be asked afterwards.
    const AllocationInfo hole = sub->GetAllocationInfo(row[1]);
    ASSERT_EQ(hole.offset, 4096u);
    sub->FreeMemory(row[1]);
    // The larger request must come while the hole is still open. The hole spans 4096 to 8192, so
    // 4097 bytes do not fit and go after the fourth allocation, at 16384.
    row[1] = allocate(4097);
    EXPECT_EQ(sub->GetAllocationInfo(row[1]).offset, 4u * 4096u) << "one byte more than the hole";
    row.push_back(allocate(4096));
    const AllocationInfo reused = sub->GetAllocationInfo(row.back());
    EXPECT_EQ(reused.device_memory, hole.device_memory);
    EXPECT_EQ(reused.offset, hole.offset);
    EXPECT_EQ(sub->BlockCount(), 1u);
    for (const Allocation allocation : row) {
        sub->FreeMemory(allocation);
    }
}

// A debugging tool keeps small shared device-local host-visible heaps.
TEST_F(MemoryFake, ToolHeapOf256MiBIsLeftAloneAndOf257MiBIsUsed) {
    for (const VkDeviceSize heap_size : {256 * MiB, 257 * MiB}) {
        SCOPED_TRACE(heap_size);
        // Empties the heap and type tables so that the second pass numbers its types from 0 again
        // and the shared type is index 1 both times.
        FakeMemoryDevice::Current().memory = {};
        fake.heap_budget.clear();
        fake.heap_usage.clear();
        fake.AddType(kLocal, fake.AddHeap(2048 * MiB, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT));
        fake.AddType(kLocal | kVisible | kCoherent,
                     fake.AddHeap(heap_size, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT));
        fake.AddType(kVisible | kCoherent, fake.AddHeap(4096 * MiB));
        Build(false, true);
        const bool small = heap_size == 256 * MiB;
        // With the small heap, bit 1 is cleared from the mask, which leaves types 0 and 2 usable.
        EXPECT_EQ(allocator->UsableMemoryTypes(), small ? ~0b010u : ~0u);
        // Upload prefers host memory; restricted to the shared type by the
        // resource, it fails on the small heap and succeeds on the large.
        fake.buffer_requirements.memoryTypeBits = 0b010;
        // The resource allows 0b010 and the small heap leaves ~0b010 usable. The two have no bit
        // in common, so buffers and commits both throw.
        for (const MemoryUsage usage :
             {MemoryUsage::Upload, MemoryUsage::Download, MemoryUsage::DeviceLocal}) {
            if (small) {
                EXPECT_THROW((void)allocator->CreateBuffer(VkBench::TransferSourceBuffer(4096), usage),
                             vk::Exception);
                EXPECT_THROW((void)allocator->Commit({4096, 256, 0b010}, usage), vk::Exception);
            } else {
                const vk::Buffer buffer = allocator->CreateBuffer(VkBench::TransferSourceBuffer(4096), usage);
                EXPECT_EQ(sub->GetAllocationInfo(buffer.GetAllocation()).memory_type, 1u);
            }
        }
        // Stream buffers take any type.
        const vk::Buffer stream = allocator->CreateBuffer(VkBench::TransferSourceBuffer(4096), MemoryUsage::Stream);
        EXPECT_EQ(sub->GetAllocationInfo(stream.GetAllocation()).memory_type, 1u);
        fake.buffer_requirements.memoryTypeBits = ~0u;
    }
}

TEST_F(MemoryFake, CommitUnmapNeverUndoesTheMappingMadeAtAllocation) {
    ThreeTypes();
    Build();
    // Upload memory is mapped when it is allocated, so Map has only to hand out the existing
    // pointer and Unmap must leave it alone.
    MemoryCommit upload = allocator->Commit({4096, 256, ~0u}, MemoryUsage::Upload);
    const std::span<u8> persistent = upload.Map();
    ASSERT_FALSE(persistent.empty());
    upload.Unmap();
    EXPECT_EQ(fake.calls["vkUnmapMemory"], 0);
    // Still mapped: the same pointer, and writable.
    EXPECT_EQ(upload.Map().data(), persistent.data());
    // The last byte of the commit, read again below after the other commit has unmapped.
    persistent[4095] = 0x5a;

    // A second commit in the same block maps and unmaps on its own; the
    // block stays mapped for the first.
    AllocationCreateInfo plain = MemoryAllocator::RequestFor(MemoryUsage::DeviceLocal);
    // Forces the request into type 1, the type of the upload, so that it can share its block. The
    // device-local request itself asks for no mapping.
    plain.memory_type_bits = 0b010;
    Allocation raw = nullptr;
    ASSERT_EQ(sub->AllocateMemory({4096, 256, ~0u}, plain, ResourceKind::Unknown, &raw),
              VK_SUCCESS);
    // The commit takes over the raw allocation; Release below gives it back, so there is no
    // FreeMemory call for it.
    MemoryCommit other(*sub, raw, sub->GetAllocationInfo(raw));
    ASSERT_EQ(other.Memory(), upload.Memory());
    ASSERT_FALSE(other.Map().empty());
    other.Unmap();
    // One more Unmap than Map. If it were counted, it would take away the mapping that the upload
    // still uses.
    other.Unmap();
    EXPECT_EQ(fake.calls["vkUnmapMemory"], 0);
    EXPECT_EQ(persistent[4095], 0x5a);
    other.Release();
    other.Release(); // a second release does nothing
    upload.Release();
    EXPECT_TRUE(upload.Map().empty());
}

TEST_F(MemoryFake, DeviceLocalCommitMapsOnFirstUseAndUnmaps) {
    const uint32_t heap = fake.AddHeap(1024 * MiB);
    fake.AddType(kLocal | kVisible | kCoherent, heap);
    Build();
    // The only type is both device-local and host-visible, so the memory can be mapped, but
    // nothing maps it until Map is called.
    MemoryCommit commit = allocator->Commit({4096, 256, ~0u}, MemoryUsage::DeviceLocal);
    EXPECT_EQ(fake.calls["vkMapMemory"], 0);
    EXPECT_FALSE(commit.Map().empty());
    EXPECT_FALSE(commit.Map().empty());
    // The second Map reuses the first mapping; Vulkan does not allow mapping a memory object that
    // is already mapped.
    EXPECT_EQ(fake.calls["vkMapMemory"], 1);
    commit.Unmap();
    EXPECT_EQ(fake.calls["vkUnmapMemory"], 1);
    MemoryCommit moved = std::move(commit);
    // The moved-from commit must be empty, or both would free the same allocation, which the fake
    // counts as an error.
    EXPECT_FALSE(commit);
    EXPECT_TRUE(moved);
    EXPECT_TRUE(MemoryCommit{}.Map().empty());
}

TEST_F(MemoryFake, LargeRequestsGetMemoryOfTheirOwn) {
    ThreeTypes();
    Build();
    const MemoryCommit large = allocator->Commit({200 * MiB, 256, ~0u}, MemoryUsage::DeviceLocal);
    EXPECT_EQ(large.Offset(), 0u);
    // BlockCount covers the shared blocks, so memory made for a single request does not appear in
    // it.
    EXPECT_EQ(sub->BlockCount(), 0u);
    EXPECT_EQ(fake.live.at(reinterpret_cast<uint64_t>(large.Memory())).size, 200 * MiB);
}

TEST_F(MemoryFake, FreeingEveryOtherAllocationAndAllocatingAgainKeepsTheBlockCount) {
    ThreeTypes();
    Build();
    std::vector<MemoryCommit> commits;
    // 1000 times 64 KiB is 62.5 MiB in all.
    for (int i = 0; i < 1000; ++i) {
        commits.push_back(allocator->Commit({65536, 4096, ~0u}, MemoryUsage::DeviceLocal));
    }
    const std::size_t blocks = sub->BlockCount();
    for (std::size_t i = 0; i < commits.size(); i += 2) {
        // Release empties the commit but leaves it in the vector, so the even indexes can be
        // filled again below.
        commits[i].Release();
    }
    for (std::size_t i = 0; i < commits.size(); i += 2) {
        commits[i] = allocator->Commit({65536, 4096, ~0u}, MemoryUsage::DeviceLocal);
    }
    // The 500 new requests have the size and alignment of the 500 holes, so they need no new
    // block.
    EXPECT_EQ(sub->BlockCount(), blocks);
}

// Live ranges per memory object: an allocation that overlaps one still
// live is refused.
class LiveRanges {
public:
    // Since the stored ranges never overlap, checking the neighbour on either side of the new
    // start is enough. With 4096 to 8192 taken, a range at 8192 is accepted, as touching ends do
    // not overlap, while one at 8191 is refused.
    bool Add(const AllocationInfo& info) {
        std::scoped_lock lock{mutex};
        // Finds the first stored range at or after the new start. A range with the same start is
        // found here too, and the next check refuses it.
        const auto next = ranges.lower_bound({info.device_memory, info.offset});
        if (next != ranges.end() && next->first.first == info.device_memory &&
            next->first.second < info.offset + info.size) {
            return false;
        }
        if (next != ranges.begin()) {
            const auto previous = std::prev(next);
            if (previous->first.first == info.device_memory &&
                previous->first.second + previous->second > info.offset) {
                return false;
            }
        }
        ranges[{info.device_memory, info.offset}] = info.size;
        return true;
    }
    // Looks the range up by its start alone. Call it before the memory is freed: once freed, the
    // same place may be given to another thread, whose Add would then be refused wrongly.
    void Remove(const AllocationInfo& info) {
        std::scoped_lock lock{mutex};
        ranges.erase({info.device_memory, info.offset});
    }

private:
    std::mutex mutex;
    // The key is the memory object and the start offset, the value is the size, so ranges of one
    // object lie next to each other in offset order.
    std::map<std::pair<VkDeviceMemory, VkDeviceSize>, VkDeviceSize> ranges;
};

TEST_F(MemoryFake, RandomAllocationsAndFreesNeverOverlap) {
    ThreeTypes();
    Build();
    // The fixed seed gives the same sequence on each run, so a step number in a failure message
    // can be reproduced.
    std::mt19937 random{1234};
    std::vector<Allocation> live;
    LiveRanges ranges;
    const MemoryUsage usages[] = {MemoryUsage::DeviceLocal, MemoryUsage::Upload,
                                  MemoryUsage::Download, MemoryUsage::Stream};
    for (int step = 0; step < 100000; ++step) {
        // Allocating in 52 of 100 steps and freeing in the rest makes the live set grow by about 4
        // in 100 steps, to some 4000 at the end.
        if (live.empty() || random() % 100 < 52) {
            const VkDeviceSize size = 1 + random() % (256 * 1024);
            // Powers of two from 1 to 4096.
            const VkDeviceSize alignment = VkDeviceSize{1} << (random() % 13);
            const AllocationCreateInfo info = MemoryAllocator::RequestFor(usages[random() % 4]);
            Allocation allocation = nullptr;
            ASSERT_EQ(sub->AllocateMemory({size, alignment, ~0u}, info, ResourceKind::Unknown,
                                          &allocation),
                      VK_SUCCESS);
            const AllocationInfo where = sub->GetAllocationInfo(allocation);
            ASSERT_EQ(where.offset % alignment, 0u);
            ASSERT_TRUE(ranges.Add(where)) << "overlap at step " << step;
            live.push_back(allocation);
        } else {
            const std::size_t index = random() % live.size();
            // The info has to be read and the range removed while the allocation is still live.
            ranges.Remove(sub->GetAllocationInfo(live[index]));
            sub->FreeMemory(live[index]);
            // The last entry fills the gap, which avoids shifting the vector; its order does not
            // matter here.
            live[index] = live.back();
            live.pop_back();
        }
    }
    for (const Allocation allocation : live) {
        sub->FreeMemory(allocation);
    }
    // Only the one kept empty block per type remains.
    EXPECT_LE(sub->BlockCount(), 3u);
}

TEST_F(MemoryFake, EightThreadsAllocateAtOnce) {
    ThreeTypes();
    Build();
    LiveRanges ranges;
    std::atomic<int> overlaps{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([this, t, &ranges, &overlaps] {
            // Seeding by thread number gives the threads different but repeatable sequences; how
            // they interleave still varies.
            std::mt19937 random(static_cast<unsigned>(t));
            std::vector<std::pair<MemoryCommit, AllocationInfo>> mine;
            // The range is removed first, because erasing the pair frees the memory and another
            // thread may get it at once.
            const auto release = [&](std::size_t index) {
                ranges.Remove(mine[index].second);
                mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(index));
            };
            for (int i = 0; i < 2000; ++i) {
                // A thread holds at most 64 commits. When it is full, or on about one draw in
                // three, it releases one at random instead.
                if (mine.size() < 64 && random() % 3 != 0) {
                    const VkDeviceSize size = 4096u + random() % 65536;
                    MemoryCommit commit = allocator->Commit({size, 256, ~0u}, MemoryUsage::Upload);
                    AllocationInfo where;
                    where.device_memory = commit.Memory();
                    where.offset = commit.Offset();
                    where.size = size;
                    // Overlaps are only counted here and checked after the join.
                    overlaps += ranges.Add(where) ? 0 : 1;
                    commit.Map()[0] = static_cast<u8>(t);
                    mine.emplace_back(std::move(commit), where);
                } else if (!mine.empty()) {
                    release(random() % mine.size());
                }
            }
            while (!mine.empty()) {
                // Going from the back, erase has no later elements to move.
                release(mine.size() - 1);
            }
        });
    }
    // The threads use ranges and overlaps by reference, so they must finish before these go out of
    // scope and before the totals are read.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(overlaps.load(), 0);
    // Allocated bytes must come back to zero in all heaps, even if empty blocks are still kept.
    for (const HeapBudget& heap : sub->GetHeapBudgets()) {
        EXPECT_EQ(heap.allocation_bytes, 0u);
    }
}

} // namespace
