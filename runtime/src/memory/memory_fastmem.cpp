// The fast-memory page table that lifted code reads inline, and the counts
// of pages the emulated GPU caches, which keep those pages off the inline
// path.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <sys/mman.h>

#include "guest_abi.h"
#include "memory/memory.h"
#include "platform/posix.h"
#include "rt.h"

namespace rt {
namespace {

// The low three bits of an entry hold its page type. They are free because EnableFastmem insists
// on a window base with these bits clear.
constexpr uint64_t kTagBits = 3;
constexpr uint64_t kTableBytes = Memory::kFastmemEntries * sizeof(uint64_t); // 1 GiB
constexpr uint64_t kEntriesPerPage = kPageSize / sizeof(uint64_t);

std::atomic<bool> g_warned{false};

// The table is plain memory that lifted code may read while it is edited, so the accesses here go
// through atomic references.
std::atomic_ref<uint64_t> Entry(uint64_t* table, uint64_t page) { return std::atomic_ref<uint64_t>(table[page]); }

// Sets entries [first, last) to zero: partial table pages by stores, whole
// ones handed back to the system (they read as zero and cost nothing again).
void ClearEntries(uint64_t* table, uint64_t first, uint64_t last) {
    // Rounds first up and last down to table pages. With 512 entries per page, [100, 1200) becomes
    // stores for 100 to 511, madvise for 512 to 1023 and stores for 1024 to 1199. A range inside
    // one page, such as [100, 200), gives 200 for both bounds, and the first loop does it all.
    const uint64_t whole_first = std::min(last, (first + kEntriesPerPage - 1) / kEntriesPerPage * kEntriesPerPage);
    const uint64_t whole_last = std::max(whole_first, last / kEntriesPerPage * kEntriesPerPage);
    for (uint64_t i = first; i < whole_first; ++i) {
        Entry(table, i).store(0, std::memory_order_relaxed);
    }
    if (whole_last > whole_first) {
        // MADV_DONTNEED reads back as zero only on private anonymous memory, so the table has to
        // stay that kind of mapping.
        madvise(table + whole_first, (whole_last - whole_first) * sizeof(uint64_t), MADV_DONTNEED);
    }
    for (uint64_t i = std::max(whole_first, whole_last); i < last; ++i) {
        Entry(table, i).store(0, std::memory_order_relaxed);
    }
}

} // namespace

// Pages beyond the counted range and pages of a group not yet created count as zero; a query does
// not allocate.
uint16_t Memory::GpuCount(uint64_t page) const {
    if (page / kGpuGroupPages >= kGpuGroups) {
        return 0;
    }
    const GpuCounter* group = gpu_counts_[page / kGpuGroupPages].load(std::memory_order_acquire);
    return group != nullptr ? group[page % kGpuGroupPages].load() : 0;
}

// Does not check the page, so callers must keep it within the counted range. Groups stay in place
// once installed, which is why their counters can be used without a lock.
Memory::GpuCounter* Memory::GpuGroup(uint64_t page, bool create) {
    std::atomic<GpuCounter*>& slot = gpu_counts_[page / kGpuGroupPages];
    GpuCounter* group = slot.load(std::memory_order_acquire);
    if (group != nullptr || !create) {
        return group;
    }
    GpuCounter* fresh = new GpuCounter[kGpuGroupPages];
    for (size_t i = 0; i < kGpuGroupPages; ++i) {
        // Relaxed is enough, as the exchange below publishes the zeroed array with release order.
        fresh[i].store(0, std::memory_order_relaxed);
    }
    if (slot.compare_exchange_strong(group, fresh, std::memory_order_acq_rel)) {
        return fresh;
    }
    // Another thread installed its group first; the failed exchange has put that pointer into
    // group.
    delete[] fresh;
    return group;
}

// Each entry holds the base of the whole window, not the address of its page, matching window_ +
// address in Access. The range is cut to [lo, hi), whose ends callers pass page-aligned.
void Memory::SetEntriesLocked(const Region& region, uint64_t lo, uint64_t hi) {
    const uint64_t base = reinterpret_cast<uintptr_t>(window_);
    const uint64_t first = std::max(region.base / kPageSize, lo / kPageSize);
    const uint64_t last = std::min((region.end() + kPageSize - 1) / kPageSize, hi / kPageSize);
    for (uint64_t page = first; page < last; ++page) {
        // Reads the count afresh, so rebuilding an entry keeps a page the GPU caches off the
        // inline path.
        const uint64_t tag = GpuCount(page) != 0 ? kTagGpuCached : kTagMemory;
        Entry(fastmem_, page).store(base | tag, std::memory_order_relaxed);
    }
}

// Rebuilds the entries of a range from the region list, with lock_ held by the caller. Before
// EnableFastmem there is no table and nothing to do, since that call enters the existing regions
// itself.
void Memory::RefreshPagesLocked(uint64_t lo, uint64_t hi) {
    if (fastmem_ == nullptr || lo >= kWindowSize) {
        return;
    }
    const uint64_t start = lo / kPageSize * kPageSize;
    // The test on hi avoids an overflow in the rounding near the top of the 64-bit range. For lo
    // 0x1800 and hi 0x2001, the range becomes 0x1000 to 0x3000.
    const uint64_t end = std::min(kWindowSize, hi > kWindowSize - kPageSize ? kWindowSize
                                                                            : (hi + kPageSize - 1) / kPageSize * kPageSize);
    if (end <= start) {
        return;
    }
    // Cleared first, so that pages no readable region covers any longer are left at zero.
    ClearEntries(fastmem_, start / kPageSize, end / kPageSize);
    const auto [first, last] = OverlapLocked(start, end);
    for (size_t i = first; i < last; ++i) {
        if ((regions_[i].permissions & kRead) != 0) {
            SetEntriesLocked(regions_[i], start, end);
        }
    }
}

void Memory::EnableFastmem(DudoriHostMem* bridge) {
    std::unique_lock guard(lock_);
    if ((reinterpret_cast<uintptr_t>(window_) & kTagBits) != 0) {
        Fatal("guest window not page aligned");
    }
    if (fastmem_ == nullptr) {
        fastmem_ = static_cast<uint64_t*>(platform::AllocateSparseZeroed(kTableBytes));
        if (fastmem_ == nullptr) {
            Fatal("cannot reserve the fastmem page table");
        }
    }
    // Regions mapped before the table existed get their entries here. A second call keeps the
    // table and writes the entries again.
    for (const Region& region : regions_) {
        if ((region.permissions & kRead) != 0) {
            SetEntriesLocked(region, 0, kWindowSize);
        }
    }
    bridge->page_entries = fastmem_;
    bridge->page_entry_stride = sizeof(uint64_t);
    // Has to agree with kPageSize, by which this file indexes the table.
    bridge->page_bits = 12;
    bridge->pointer_mask = ~kTagBits;
    bridge->address_space_max = kWindowSize;
    bridge->guard_generation = nullptr;
    bridge->page_type_mask = kTagBits;
    bridge->page_type_memory = kTagMemory;
    bridge->page_type_debug = kTagDebug;
    bridge->page_type_rasterizer_cached = kTagGpuCached;
    bridge->counters = nullptr;
}

// Changes the tag only while it equals from, and keeps the pointer bits. A failed exchange reloads
// value, so an entry changed meanwhile is tested again rather than overwritten.
void Memory::Retag(uint64_t page, uint64_t from, uint64_t to) {
    if (fastmem_ == nullptr) {
        return;
    }
    std::atomic_ref<uint64_t> entry = Entry(fastmem_, page);
    uint64_t value = entry.load();
    while ((value & kTagBits) == from && !entry.compare_exchange_weak(value, (value & ~kTagBits) | to)) {
    }
}

// Counts how many times each page is marked, so overlapping ranges can be marked and unmarked
// independently. Of two marks and two unmarks of one page, only the first and the last change its
// tag.
void Memory::MarkGpuCached(uint64_t address, uint64_t size, bool cached) {
    const uint64_t last = std::min(kFastmemEntries, (address + size + kPageSize - 1) / kPageSize);
    for (uint64_t page = address / kPageSize; page < last; ++page) {
        // Only marking creates a group; unmarking pages that have none is a no-op.
        GpuCounter* group = GpuGroup(page, cached);
        if (group == nullptr) {
            continue;
        }
        GpuCounter& counter = group[page % kGpuGroupPages];
        if (cached) {
            if (counter.fetch_add(1) == 0) {
                if (g_direct_mem && !g_warned.exchange(true)) {
                    Log("memory: WARNING: video_core caches guest page 0x%llx, but the direct lift does not report "
                        "CPU writes to it (old_plans/FASTMEM_PLAN.md Phase 4)",
                        static_cast<unsigned long long>(page * kPageSize));
                }
                Retag(page, kTagMemory, kTagGpuCached);
            }
            continue;
        }
        uint16_t count = counter.load();
        // A plain subtraction would wrap a count of 0 to 65535 on a surplus unmark; this loop
        // leaves it at 0. Afterwards count holds the value before the decrement, so 1 means the
        // last mark is gone.
        while (count != 0 && !counter.compare_exchange_weak(count, static_cast<uint16_t>(count - 1))) {
        }
        if (count == 1) {
            Retag(page, kTagGpuCached, kTagMemory);
        }
    }
}

bool Memory::IsGpuCached(uint64_t address, uint64_t size) const {
    const uint64_t last = std::min(kFastmemEntries, (address + size + kPageSize - 1) / kPageSize);
    for (uint64_t page = address / kPageSize; page < last; ++page) {
        if (GpuCount(page) != 0) {
            return true;
        }
    }
    return false;
}

} // namespace rt
