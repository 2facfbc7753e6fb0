// The guest's address space: a 512 GiB window of host address space at a
// fixed host address (guest address A lives at host 0x400000000000 + A), the
// sorted list of mapped guest regions with their guest permissions, the
// guarded access path of the runtime's own code, the fast-memory page table
// of lifted code, and the pages the emulated GPU caches.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

struct DudoriHostMem;

namespace rt {

inline constexpr uint64_t kWindowSize = 0x8000000000;        // 2^39 bytes of guest space
inline constexpr uintptr_t kHostWindowBase = 0x400000000000; // host address of guest 0
inline constexpr uint64_t kPageSize = 4096;

// Guest permission bits of a region, and the modes of Access.
inline constexpr uint32_t kRead = 1;
inline constexpr uint32_t kWrite = 2;
inline constexpr uint32_t kExecute = 4;

// The console memory types the guest's memory query reports.
namespace kind {
inline constexpr uint32_t kCode = 3;
inline constexpr uint32_t kCodeData = 4;
inline constexpr uint32_t kNormal = 5;
inline constexpr uint32_t kShared = 6;
inline constexpr uint32_t kStack = 11;
inline constexpr uint32_t kThreadLocal = 12;
inline constexpr uint32_t kInaccessible = 16;
} // namespace kind

struct Region {
    uint64_t base = 0;
    uint64_t size = 0;
    uint32_t permissions = 0;
    uint32_t kind = 0;
    std::string name;

    uint64_t end() const { return base + size; }
};

class Memory {
public:
    // Fast-memory entry tags (the low two bits of an entry).
    static constexpr uint64_t kTagNone = 0;
    static constexpr uint64_t kTagMemory = 1;
    static constexpr uint64_t kTagDebug = 2;
    static constexpr uint64_t kTagGpuCached = 3;
    static constexpr uint64_t kFastmemEntries = kWindowSize / kPageSize; // 2^27

    struct DeviceExtent {
        uint64_t size = 0;
        uint64_t offset = 0; // in the device backing
    };

    Memory();
    ~Memory();
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;

    // Reserves the window; fatal when it cannot be placed.
    void Init();

    // ---- Regions ----
    void Map(uint64_t base, uint64_t size, uint32_t permissions, uint32_t kind, const std::string& name);
    // Map, then merge with neighbours of equal permissions, kind and name.
    void MapMerged(uint64_t base, uint64_t size, uint32_t permissions, uint32_t kind, const std::string& name);
    // New permissions for a wholly mapped range; false (nothing changes)
    // when a part of it is not mapped.
    bool Protect(uint64_t base, uint64_t size, uint32_t permissions);
    // Removes the regions that start at base; their pages read as zero when
    // mapped again.
    void Unmap(uint64_t base);
    // Removes [base, base + size) from every region and releases its pages.
    void UnmapRange(uint64_t base, uint64_t size);
    // New size for every region of that name (the heap).
    void Resize(const std::string& name, uint64_t size);
    std::optional<Region> Find(uint64_t address) const;
    // The same, for a caller that holds the lock (either mode).
    const Region* FindLocked(uint64_t address) const;
    // Indices [first, last) of the regions overlapping [lo, hi).
    std::pair<size_t, size_t> OverlapLocked(uint64_t lo, uint64_t hi) const;
    // The region at an index of the sorted list; the caller holds the lock.
    const Region& RegionLocked(size_t index) const { return regions_[index]; }
    // Base of the first region above address, or the window size.
    uint64_t NextRegionBase(uint64_t address) const;

    // A snapshot of the region list (tests and diagnostics).
    std::vector<Region> Regions() const;
    uint64_t Generation() const { return generation_.load(); }
    uint8_t* WindowBase() const { return window_; }
    std::shared_mutex& Lock() const { return lock_; }

    // ---- Access path ----
    // Host pointer of size bytes at a guest address, checked against the
    // regions and the mode's permissions; a violation is fatal.
    uint8_t* Access(uint64_t address, uint64_t size, uint32_t mode);
    void Read(uint64_t address, void* destination, uint64_t size);
    void Write(uint64_t address, const void* source, uint64_t size);
    std::string ReadString(uint64_t address, uint64_t max);

    // ---- Fast memory ----
    void EnableFastmem(DudoriHostMem* bridge);
    // Rebuilds the table entries of [lo, hi); the caller holds the write lock.
    void RefreshPagesLocked(uint64_t lo, uint64_t hi);
    const uint64_t* FastmemTable() const { return fastmem_; }

    // ---- Pages the emulated GPU caches ----
    void MarkGpuCached(uint64_t address, uint64_t size, bool cached);
    bool IsGpuCached(uint64_t address, uint64_t size) const;

    // ---- Device-visible memory ----
    // The 4 GiB shared backing the emulated GPU addresses, made on first use.
    uint8_t* DeviceBacking();
    // Aliases the mapped pages of a range onto the backing (once per page).
    void MakeDeviceVisible(uint64_t address, uint64_t size);
    // Where a guest byte lives in the backing, or 0 when it is not aliased.
    uintptr_t DevicePointer(uint64_t address) const;
    // Drops the device aliases inside a range; the caller holds the write lock.
    void ReleaseDeviceVisibleLocked(uint64_t base, uint64_t size);

private:
    static constexpr size_t kGpuGroups = 2048;     // one per 65536 pages
    static constexpr size_t kGpuGroupPages = 65536;
    using GpuCounter = std::atomic<uint16_t>;

    void InsertLocked(Region region);
    void AliasGapLocked(uint64_t lo, uint64_t hi);
    // Removes regions [first, last) and puts pieces in their place.
    void ReplaceLocked(size_t first, size_t last, std::vector<Region> pieces);
    void SetEntriesLocked(const Region& region, uint64_t lo, uint64_t hi);
    uint16_t GpuCount(uint64_t page) const;
    GpuCounter* GpuGroup(uint64_t page, bool create);
    void Retag(uint64_t page, uint64_t from, uint64_t to);
    [[noreturn]] void Violation(uint64_t address, uint64_t size, uint32_t mode) const;
    void CheckedRange(uint64_t address, uint64_t size, uint32_t mode);

    std::atomic<GpuCounter*>* gpu_counts_;
    std::map<uint64_t, DeviceExtent> device_extents_;
    uint8_t* device_backing_ = nullptr;
    uint64_t backing_next_ = 0;
    uint64_t* fastmem_ = nullptr;
    uint8_t* window_ = nullptr;
    std::vector<Region> regions_;
    mutable std::shared_mutex lock_;
    std::atomic<uint64_t> generation_{1};
};

// The guest's one address space.
extern Memory g_mem;

// True when the module was lifted for direct memory (set at start-up).
extern bool g_direct_mem;

// The eight callbacks of the host memory bridge (load, store, the exclusive
// monitor and the counter); every other field is left as it is.
void SetMemoryCallbacks(DudoriHostMem* bridge);

// The guest counter: 19.2 MHz since the host's monotonic clock started.
uint64_t CounterFromNanoseconds(uint64_t ns);

} // namespace rt
