// The device (SMMU) address space through which the emulated GPU sees guest
// memory: 4 KiB device pages mapped onto pages of the device backing, the
// reverse map from backing pages to device pages (with chains for pages
// mapped more than once), runs of host-contiguous pages for block copies,
// and per-page counts of the GPU caches' objects that keep guest pages
// marked GPU-cached. The body is in device_memory_manager.inc and is
// instantiated once per traits type.
//
// Traits give device_virtual_bits, the DeviceInterface told about
// invalidations and flushes (a rasterizer) and the DeviceMethods that mark
// guest pages cached.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "common/common_types.h"
#include "common/range_mutex.h"
#include "common/scratch_buffer.h"

namespace Core {

namespace Memory {
class Memory;
}
class DeviceMemory;
template <typename Traits>
class DeviceMemoryManagerAllocator;

// A process registered with the manager.
struct Asid {
    std::size_t id;
};

template <typename Traits>
class DeviceMemoryManager {
    using DeviceInterface = typename Traits::DeviceInterface;
    using DeviceMethods = typename Traits::DeviceMethods;

public:
    using DAddr = u64;
    using VAddr = u64;
    using PAddr = u64;

    static constexpr std::size_t device_virtual_bits = Traits::device_virtual_bits;
    static constexpr std::size_t device_as_size = std::size_t{1} << device_virtual_bits;
    static constexpr std::size_t page_bits = 12;
    static constexpr std::size_t page_size = std::size_t{1} << page_bits;
    static constexpr std::size_t page_mask = page_size - 1;
    static constexpr std::size_t device_pages = device_as_size >> page_bits;
    static constexpr std::size_t guest_address_bits = 39;
    static constexpr u64 guest_address_mask = (u64{1} << guest_address_bits) - 1;
    static constexpr std::size_t counter_entries = device_pages / 8;

    explicit DeviceMemoryManager(const DeviceMemory& device_memory);
    ~DeviceMemoryManager();
    DeviceMemoryManager(const DeviceMemoryManager&) = delete;
    DeviceMemoryManager& operator=(const DeviceMemoryManager&) = delete;

    void BindInterface(DeviceInterface* device_interface);

    // 0 when no range fits.
    DAddr Allocate(std::size_t size);
    void AllocateFixed(DAddr start, std::size_t size);
    void Free(DAddr start, std::size_t size);

    void Map(DAddr address, VAddr virtual_address, std::size_t size, Asid asid, bool track = false);
    void Unmap(DAddr address, std::size_t size);
    void TrackContinuity(DAddr address, VAddr virtual_address, std::size_t size, Asid asid);

    Asid RegisterProcess(Memory::Memory* memory);
    void UnregisterProcess(Asid id);

    template <typename T = u8>
    T* GetPointer(DAddr address) {
        return reinterpret_cast<T*>(HostPointer(address));
    }
    template <typename T = u8>
    const T* GetPointer(DAddr address) const {
        return reinterpret_cast<const T*>(HostPointer(address));
    }
    u8* GetSpan(DAddr address, std::size_t size);
    const u8* GetSpan(DAddr address, std::size_t size) const;
    PAddr GetPhysicalRawAddressFromDAddr(DAddr address) const;

    template <typename T>
    T Read(DAddr address) const;
    template <typename T>
    void Write(DAddr address, T value);

    void ReadBlock(DAddr address, void* dest_pointer, std::size_t size);
    void ReadBlockUnsafe(DAddr address, void* dest_pointer, std::size_t size);
    void WriteBlock(DAddr address, const void* src_pointer, std::size_t size);
    void WriteBlockUnsafe(DAddr address, const void* src_pointer, std::size_t size);

    // Adds delta to the cached count of every device page of the range;
    // pages going 0 -> 1 are marked cached in guest memory, pages going back
    // to 0 uncached. Throws std::out_of_range past the device space.
    void UpdatePagesCachedCount(DAddr address, std::size_t size, s32 delta);
    // The same for many ranges; overlapping and touching ones count once.
    void UpdatePagesCachedBatch(std::span<const std::pair<DAddr, std::size_t>> ranges, s32 delta);

    // Every device page mapping the physical page of the address, in
    // mapping order.
    void InnerGatherDeviceAddresses(Common::ScratchBuffer<u32>& buffer, PAddr address);

    std::pair<Asid, VAddr> ExtractCPUBacking(std::size_t page_index) const;
    void InsertCPUBacking(std::size_t page_index, VAddr address, Asid asid);

    // The reverse entry of a physical page: 0 none, a device page number,
    // or (bit 31 set) a chain. Readable without the lock.
    u32 PhysicalToDevice(std::size_t physical_page) const;
    u8* BackingBase() const { return physical_base; }
    std::size_t PhysicalPages() const { return physical_pages; }
    // The page's run of host-contiguous pages (at least 1).
    u32 RunLength(std::size_t page_index) const;

private:
    // One device page: (asid << 39) | guest address, the number of pages in
    // its host-contiguous run minus one (zero-filled pages read as run 1),
    // and the backing page + 1 (0: unmapped).
    struct DevicePageRecord {
        u64 cpu_backing;
        u32 extra_run;
        u32 physical_page;
    };
    // A chain of device pages mapping one physical page; indices are 1-based.
    struct ChainEntry {
        u32 next;
        u32 device_page;
    };
    // One pending marking of guest pages (start page, bytes).
    struct MarkRun {
        u64 start_page = 0;
        u64 bytes = 0;
    };
    struct MarkState;

    u8* HostPointer(DAddr address) const;
    u32 PhysicalPage(std::size_t page) const;
    void SetPhysicalPage(std::size_t page, u32 value);
    u64 CpuBacking(std::size_t page) const;
    void SetCpuBacking(std::size_t page, u64 value);
    void SetRunLength(std::size_t page, u32 run);

    template <typename Copy, typename Missing>
    void WalkBlock(DAddr address, std::size_t size, Copy&& copy, Missing&& missing) const;
    bool TryLookupCache(DAddr address, void* dest_pointer, std::size_t size);

    void TrackContinuityLocked(DAddr address, std::size_t size);
    void LinkPhysicalLocked(std::size_t physical, u32 device_page);
    void UnlinkPhysicalLocked(std::size_t physical, u32 device_page);
    u32 NewChainEntryLocked(u32 device_page);
    void ClearLookupCacheLocked();

    Memory::Memory* ProcessMemory(std::size_t id);
    void CounterWalk(DAddr address, std::size_t size, s32 delta);
    void FlushRun(MarkState& state, MarkRun& run, bool cached);
    void FlushMarks(MarkState& state);

    std::unique_ptr<DeviceMemoryManagerAllocator<Traits>> allocator;
    u8* const physical_base;
    DeviceInterface* device_inter = nullptr;

    std::size_t physical_pages;
    u32* compressed_physical_ptr;
    DevicePageRecord* page_records;

    std::deque<std::size_t> free_process_ids;
    std::deque<Memory::Memory*> processes;
    std::mutex process_lock;

    // Single-page translations: (device page << 32) | (physical page + 1);
    // 0 is empty. Fill and clear race with each other only through the
    // generation, which every clear bumps first.
    std::array<std::atomic<u64>, 4> lookup_cache{};
    std::atomic<u32> lookup_cache_next{0};
    std::atomic<u64> lookup_generation{0};

    std::vector<ChainEntry> chain_entries;
    std::deque<u32> free_chain_entries;

    u8* cached_counters;
    Common::RangeMutex counter_lock;
    std::mutex mapping_lock;
};

} // namespace Core
